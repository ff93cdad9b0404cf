// Changing bounds, right-hand sides, senses and range values in place.  The
// factor, the simplex state and the warm-start basis survive a bound change
// (nonbasic columns are moved to a bound that still exists); a kept presolved
// problem follows bound and rhs changes when its reductions allow it.
#include <cmath>

#include "env/detclock.h"
#include "env/params.h"
#include "lp/lpmodify.h"
#include "lp/lpstate.h"
#include "mip/mipext.h"
#include "simplex/disabled.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/lputil.h"

// Provided by presolve (presolve/presolve.h).  Without it no column state
// map can be built, and a bound change under dual reductions drops the
// presolved problem.
#pragma weak pre_get_column_map

namespace {

using namespace lpmod;

constexpr double ZERO_TOL = 1e-10;

const char *const WARN_BOUNDS = "Warning: Changing bounds of the presolved model fails.\n";
const char *const WARN_RHS = "Warning: Changing rhs of the presolved model fails.\n";

bool is_bound_letter(char c) { return c == 'L' || c == 'U' || c == 'B'; }

// ---------------------------------------------------------------- presolved problem

// Column map of the record for the reduction in force, or null.
const int *presolve_column_map(klvenv *env, klvlp *lp, pre_record *pre) {
  if (pre->reduction == PRE_REDUCE_PRIMAL_ONLY) return pre->col_map;
  if (pre->reduction != PRE_REDUCE_DUAL_ONLY) return nullptr;
  if (pre->col_state) return pre->col_state;
  const int *map = nullptr;
  if (!pre_get_column_map || pre_get_column_map(env, lp, &map, nullptr)) return nullptr;
  return map;
}

// Only tightening passes under primal reductions, only loosening under dual ones.
bool bound_change_passes(int reduction, char c, double v, double lo, double up) {
  if (reduction == PRE_REDUCE_PRIMAL_ONLY) {
    if (c == 'L') return v >= lo;
    if (c == 'U') return v <= up;
    return lo <= v && v <= up;
  }
  if (c == 'L') return v <= lo;
  if (c == 'U') return v >= up;
  return up <= v && v <= lo;
}

// The entry as it applies to the presolved column with bounds lo, up; 0 drops it.
char translate_bound(int reduction, char c, double v, double lo, double up) {
  if (reduction == PRE_REDUCE_PRIMAL_ONLY) {
    if (c == 'L') return v > lo ? 'L' : 0;
    if (c == 'U') return v < up ? 'U' : 0;
    if (lo < v && v < up) return 'B';
    if (v > lo && v >= up) return 'L';
    if (v <= lo && v < up) return 'U';
    return 0;
  }
  if (c == 'L') return v < lo ? 'L' : 0;
  if (c == 'U') return v > up ? 'U' : 0;
  if (v < lo && v > up) return 'B';
  if (v < lo && v <= up) return 'L';
  if (v >= lo && v > up) return 'U';
  return 0;
}

// Passes the bound changes on to the kept presolved problem, or drops it.
// A failure of the passed-on change is returned with the original untouched.
int mirror_bounds(klvenv *env, klvlp *lp, pre_record *pre, int64_t cnt, const int *ind,
                  const char *lu, const double *bd) {
  klvlp *P = pre->presolved;
  const int *map = nullptr;
  bool ok = P && lp_is_valid(P) && lp_is_single(P);
  if (ok) map = presolve_column_map(env, lp, pre);
  ok = ok && map;
  int n = lp->data->ncols < pre->orig_ncols ? lp->data->ncols : pre->orig_ncols;
  int pcols = ok ? P->data->ncols : 0;
  for (int64_t k = 0; ok && k < cnt; k++) {
    int j = ind[k];
    ok = j >= 0 && j < n && map[j] >= 0 && map[j] < pcols && is_bound_letter(lu[k]) &&
         bound_change_passes(pre->reduction, lu[k], bd[k], user_lb(lp, j), user_ub(lp, j));
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  if (!ok) {
    drop_presolved(env, lp, WARN_BOUNDS);
    return 0;
  }
  pre->state = PRE_STATE_KEEP;
  work_array<int> qind(env);
  work_array<char> qlu(env);
  work_array<double> qbd(env);
  if (!qind.alloc(cnt) || !qlu.alloc(cnt) || !qbd.alloc(cnt)) {
    pre->state = PRE_STATE_NONE;
    return KLVERR_NO_MEMORY;
  }
  int64_t m = 0;
  for (int64_t k = 0; k < cnt; k++) {
    int q = map[ind[k]];
    char c = translate_bound(pre->reduction, lu[k], bd[k], user_lb(P, q), user_ub(P, q));
    if (!c) continue;
    qind[m] = q;
    qlu[m] = c;
    qbd[m] = bd[k];
    m++;
  }
  detclock_charge(env_clock(env), 5 * (uint64_t)cnt);
  int st = m > 0 ? lp_chg_bds(env, P, m, qind.data, qlu.data, qbd.data) : 0;
  if (st) pre->state = PRE_STATE_NONE;
  return st;
}

// ---------------------------------------------------------------- one bound

// Status of a nonbasic column once its bounds are known: a bound that no
// longer exists cannot hold it.
int settle_status(int s, double lb, double ub) {
  bool lo_inf = lb <= -LP_INFBOUND, up_inf = ub >= LP_INFBOUND;
  if (lo_inf && up_inf) return 3;
  if (s == 0 && lo_inf) return 2;
  if (s == 2 && up_inf) return 0;
  if (s == 3 && !lo_inf) return 0;
  if (s == 3 && !up_inf) return 2;
  return s;
}

struct bound_context {
  klvenv *env;
  klvlp *lp;
  double epopt;
};

void bound_kinds_before(klvlp *lp, int j) {
  if (!lp_has_bound_kinds(lp)) return;
  splx_work *w = lp->splx_work;
  lp_data *d = lp->data;
  if (!w->colmarks || j >= w->ncolmarks) {
    lp_invalidate_bound_kinds(lp);
    return;
  }
  if (w->colmarks[j] == 2) {
    w->active_nonzeros += d->matcnt[j];
    w->fixed_count--;
  } else if (d->lb[j] <= -LP_INFBOUND && d->ub[j] >= LP_INFBOUND) {
    w->free_count--;
  }
  w->colmarks[j] = 0;
}

void bound_kinds_after(klvlp *lp, int j) {
  if (!lp_has_bound_kinds(lp)) return;
  splx_work *w = lp->splx_work;
  lp_data *d = lp->data;
  if (d->lb[j] <= -LP_INFBOUND && d->ub[j] >= LP_INFBOUND) {
    w->free_count++;
    return;
  }
  double gap = d->ub[j] - d->lb[j];
  if (gap < -ZERO_TOL) {
    lp_invalidate_bound_kinds(lp);
  } else if (gap < ZERO_TOL) {
    w->colmarks[j] = 2;
    w->fixed_count++;
    w->active_nonzeros -= d->matcnt[j];
  }
}

void change_bound(const bound_context &cx, int j, char c, double v) {
  klvlp *lp = cx.lp;
  lp_data *d = lp->data;
  bound_kinds_before(lp, j);
  bool was_fixed = std::fabs(d->ub[j] - d->lb[j]) < ZERO_TOL;
  double f = col_factor(lp, j);
  if (c == 'L' || c == 'B') {
    if (v >= LP_INFBOUND)
      msg_printf(cx.env, cx.env->chan_warning, "Warning:  Infinity lower bound ignored.\n");
    else if (v <= -LP_INFBOUND)
      d->lb[j] = -LP_INFBOUND;
    else
      d->lb[j] = std::fabs(v) < ZERO_TOL ? 0.0 : v * f;
  }
  if (c == 'U' || c == 'B') {
    if (v <= -LP_INFBOUND)
      msg_printf(cx.env, cx.env->chan_warning, "Warning:  -Infinity upper bound ignored.\n");
    else if (v >= LP_INFBOUND)
      d->ub[j] = LP_INFBOUND;
    else
      d->ub[j] = std::fabs(v) < ZERO_TOL ? 0.0 : v * f;
  }
  bound_kinds_after(lp, j);
  bool fixed_now = std::fabs(d->ub[j] - d->lb[j]) < ZERO_TOL;
  splx_state *s = lp->splx;
  bool soln = lp_has_simplex_soln(lp) && s->d;
  bool freed = soln && was_fixed && !fixed_now;
  double dj = soln ? std::fabs(s->d[j]) : 0.0;
  int by_letter = c == 'L' ? 2 : 0;
  if (lp_has_factor(lp) && s && s->cstatus && s->cstatus[j] != 1) {
    int st = s->cstatus[j];
    if (freed && dj <= cx.epopt) {
      st = by_letter;
    } else if (st == 3 && (d->lb[j] > -LP_INFBOUND || d->ub[j] < LP_INFBOUND)) {
      splx_indexset_remove(&s->psuper, j);
    }
    s->cstatus[j] = settle_status(st, d->lb[j], d->ub[j]);
  }
  if (lp_has_basis(lp) && lp->warmstart->cstat[j] != 1) {
    int st = lp->warmstart->cstat[j];
    if (freed && dj < cx.epopt) st = by_letter;
    lp->warmstart->cstat[j] = settle_status(st, d->lb[j], d->ub[j]);
  }
}

// Range columns were rebuilt while a solution or factor exists: their
// nonbasic statuses follow the new bounds.
void settle_range_statuses(klvlp *lp) {
  splx_state *s = lp->splx;
  if (!s || !s->cstatus) return;
  const lp_data *d = lp->data;
  for (int j = d->ncols; j < d->ncols_rng; j++) {
    int st = s->cstatus[j];
    if (st == 1) continue;
    bool lo_inf = d->lb[j] <= -LP_INFBOUND, up_inf = d->ub[j] >= LP_INFBOUND;
    if (lo_inf && up_inf)
      st = 3;
    else if (st == 0 && lo_inf)
      st = 2;
    else if (st == 2 && up_inf)
      st = 0;
    s->cstatus[j] = st;
  }
}

// The range-value array (row capacity, zero for the stored rows) when missing.
int ensure_range_array(klvenv *env, lp_data *d) {
  if (d->rngval) return 0;
  if (d->rowspace < 0) return KLVERR_NO_MEMORY;
  d->rngval = env_calloc_array<double>(env, d->rowspace);
  if (!d->rngval) return KLVERR_NO_MEMORY;
  detclock_charge(env_clock(env), (uint64_t)d->nrows);
  return 0;
}

// Common start of the row changes: checks and the data check of the indices.
int row_change_start(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const void *values) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!ind || !values) return KLVERR_NULL_POINTER;
  int nrows = lp_get_numrows(env, lp);
  if ((st = check_index_range(env, CHECK_KIND_ROW, nrows, cnt, ind))) return st;
  if (check_data_enabled(env)) st = check_index_list(env, CHECK_KIND_ROW, nrows, cnt, ind);
  return st;
}

}  // namespace

// ---------------------------------------------------------------- bounds

int lp_chg_bds(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const char *lu,
               const double *bd) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!ind || !lu || !bd) return KLVERR_NULL_POINTER;
  if ((st = check_index_range(env, CHECK_KIND_COL, lp_get_numcols(env, lp), cnt, ind))) return st;
  if (check_data_enabled(env) &&
      ((st = check_bound_types(env, cnt, lu)) || (st = check_doubles_nan(env, cnt, bd))))
    return st;
  solpool_note_change(env, lp, 1);
  if (pre_record *pre = kept_presolve(lp)) {
    if (lp_get_numcols(env, lp) != lp->data->ncols && (st = problem_check(env, lp))) return st;
    if ((st = mirror_bounds(env, lp, pre, cnt, ind, lu, bd))) return st;
  }
  lp_data *d = lp->data;
  bound_context cx{env, lp, param_dbl(env, KLV_PARAM_EPOPT)};
  bool signalled = false;
  for (int64_t k = 0; k < cnt; k++) {
    int j = ind[k];
    if (j >= d->ncols) {
      cache_set_bounds(d->pending, j, lu[k], bd[k]);
      continue;
    }
    if (!signalled) {
      lp_discard_derived(env, lp, LPCHG_BOUNDS);
      signalled = true;
    }
    change_bound(cx, j, lu[k], bd[k]);
  }
  detclock_charge(env_clock(env), 12 * (uint64_t)cnt);
  finish_presolve(env, lp, 0);
  return 0;
}

int lp_tighten_bds(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const char *lu,
                   const double *bd) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if ((st = problem_check(env, lp))) return st;
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!ind || !lu || !bd) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  if ((st = check_index_range(env, CHECK_KIND_COL, d->ncols, cnt, ind))) return st;
  solpool_note_change(env, lp, 1);
  int restore = 0;
  const splx_state *s = lp->splx;
  if (s && s->cstatus && lp->price_rowmat && lp->price_rowmat->valid) {
    restore = lp->price_rowmat->valid;
    for (int64_t k = 0; k < cnt && restore; k++) {
      int j = ind[k];
      if (s->cstatus[j] != 1 || std::fabs(d->ub[j] - d->lb[j]) < ZERO_TOL) restore = 0;
    }
    detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  }
  st = lp_chg_bds(env, lp, cnt, ind, lu, bd);
  if (!st && lp->price_rowmat) lp->price_rowmat->valid = restore;
  return st;
}

void lp_load_bounds(klvlp *lp, int n, const double *lb, const double *ub, detclock *clock) {
  if (!lp_is_valid(lp) || n <= 0) return;
  lp_data *d = lp->data;
  if (n > d->ncols) n = d->ncols;
  const double *c = lp_is_scaled(lp) ? d->colscale_act : nullptr;
  uint64_t work = 0;
  for (int j = 0; j < n; j++) {
    if (lb) {
      double v = lb[j];
      if (c && v > -LP_INFBOUND) v *= c[j];
      d->lb[j] = v;
    }
    if (ub) {
      double v = ub[j];
      if (c && v < LP_INFBOUND) v *= c[j];
      d->ub[j] = v;
    }
    work += c ? 3 : 2;
  }
  if (clock) detclock_charge(clock, work);
}

// ---------------------------------------------------------------- right-hand sides

int lp_chg_rhs(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const double *values) {
  int st = row_change_start(env, lp, cnt, ind, values);
  if (st || cnt == 0) return st;
  if (check_data_enabled(env) && (st = check_doubles_finite(env, cnt, values))) return st;
  splx_disabled_rows_drop_saved(env, lp);
  solpool_note_change(env, lp, 1);
  if (pre_record *pre = kept_presolve(lp)) {
    klvlp *P = pre->presolved;
    if (P && lp_is_valid(P) && pre->reduction == PRE_REDUCE_DUAL_ONLY &&
        lp_get_numrows(env, P) == lp_get_numrows(env, lp)) {
      if ((st = lp_chg_rhs(env, P, cnt, ind, values))) {
        pre->state = PRE_STATE_NONE;
        return st;
      }
      pre->state = PRE_STATE_KEEP;
    } else {
      drop_presolved(env, lp, WARN_RHS);
    }
  }
  lp_data *d = lp->data;
  bool signalled = false;
  for (int64_t k = 0; k < cnt; k++) {
    int i = ind[k];
    if (i >= d->nrows) {
      cache_set_rhs(d->pending, i, values[k]);
      continue;
    }
    if (!signalled) {
      lp_discard_derived(env, lp, LPCHG_RHS);
      signalled = true;
    }
    double old = d->rhs[i];
    double now = values[k] / row_factor(lp, i);
    d->rhs[i] = now;
    if (lp_has_primal_start(lp)) {
      char s = d->sense[i];
      lp->warmstart->slack[i] += (s == 'E' || s == 'L') ? now - old : old - now;
    }
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  finish_presolve(env, lp, 0);
  return 0;
}

// ---------------------------------------------------------------- senses

int lp_chg_sense(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const char *sense) {
  int st = row_change_start(env, lp, cnt, ind, sense);
  if (st || cnt == 0) return st;
  if (check_data_enabled(env) && (st = check_senses(env, cnt, sense))) return st;
  solpool_note_change(env, lp, 1);
  splx_disabled_rows_drop_saved(env, lp);
  lp_data *d = lp->data;
  // Count pass: ranged rows entering and leaving.
  int64_t n_in = 0, n_out = 0;
  bool stored = false;
  for (int64_t k = 0; k < cnt; k++) {
    if (sense[k] == 'R' && (st = ensure_range_array(env, d))) return st;
    int i = ind[k];
    if (i >= d->nrows) continue;
    stored = true;
    char old = d->sense[i];
    if (old != 'R' && sense[k] == 'R') n_in++;
    if (old == 'R' && sense[k] != 'R') n_out++;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  if (stored) lp_discard_derived(env, lp, LPCHG_SENSE);
  int64_t more = n_in - n_out + d->rng_pending;
  if (more > 0) {
    int64_t ranged = n_in > n_out ? n_in - n_out : 0;
    if (ranged > 2147483647) return KLVERR_OVERFLOW;
    st = lp_reserve_space(env, lp, 0, 0, (int)ranged, 0, nullptr, nullptr, nullptr);
    if (st) return st;
  }
  // Entries one at a time: basis status, start values, then the sense.
  for (int64_t k = 0; k < cnt; k++) {
    int i = ind[k];
    char now = sense[k];
    if (i >= d->nrows) {
      cache_set_sense(d->pending, i, now);
      continue;
    }
    char old = d->sense[i];
    if (lp_has_basis(lp) && lp->warmstart->rstat[i] != 1 && old != 'R')
      lp->warmstart->rstat[i] = 0;
    bool old_g = old == 'G' || old == 'R', now_g = now == 'G' || now == 'R';
    if (old_g != now_g) {
      if (lp_has_primal_start(lp)) lp->warmstart->slack[i] = -lp->warmstart->slack[i];
      if (lp_has_dual_start(lp)) lp->warmstart->pi[i] = -lp->warmstart->pi[i];
    }
    d->sense[i] = now;
  }
  detclock_charge(env_clock(env), 10 * (uint64_t)cnt);
  if (stored) {
    if (n_in || n_out) lp_drop_range_cols(lp, (int)(n_in + n_out));
    lp_invalidate_slack_list(lp);
  }
  return 0;
}

// ---------------------------------------------------------------- range values

int lp_chg_rngval(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const double *values) {
  int st = row_change_start(env, lp, cnt, ind, values);
  if (st || cnt == 0) return st;
  if (check_data_enabled(env) && (st = check_doubles_finite(env, cnt, values))) return st;
  splx_disabled_rows_drop_saved(env, lp);
  solpool_note_change(env, lp, 1);
  lp_data *d = lp->data;
  if ((st = ensure_range_array(env, d))) return st;
  bool signalled = false;
  for (int64_t k = 0; k < cnt; k++) {
    int i = ind[k];
    if (i >= d->nrows) {
      cache_set_rngval(d->pending, i, values[k]);
      continue;
    }
    if (!signalled) {
      lp_discard_derived(env, lp, LPCHG_RNGVAL);
      signalled = true;
    }
    d->rngval[i] = values[k];
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)cnt);
  if (!signalled) return 0;
  if (lp_has_simplex_soln(lp) || lp_has_factor(lp)) {
    if ((st = lp_build_range_cols(env, lp))) return st;
    settle_range_statuses(lp);
    detclock_charge(env_clock(env), 2 * (uint64_t)(d->ncols_rng - d->ncols));
  } else {
    lp_drop_range_cols(lp, 0);
  }
  return 0;
}
