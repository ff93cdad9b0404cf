// The sifting record and its working problem: creation, the maps between the
// sifted problem's columns and the working positions, moving held values in
// and out of the working right-hand side, adding and removing columns,
// restoring the true objective and bounds, the working solve with its
// classification, the bound perturbation, and the record's release.
#include <cmath>
#include <cstring>

#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/detclock.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "simplex/sift_int.h"
#include "util/check.h"

#pragma weak barrier_crossover_drive

namespace {

constexpr int PARAM_SIMPLEX_LOG = 1043;
constexpr double DRIFT_LIMIT = 1e6;

}  // namespace

// ---------------------------------------------------------------- small helpers

int sift_auto_method(int method) {
  if (method == 0 || method == 5 || method == KLV_ALG_BARRIER)
    return barrier_crossover_drive ? KLV_ALG_BARRIER : KLV_ALG_PRIMAL;
  return method;
}

void sift_set_param_int(klvenv *env, int number, int value) {
  if (const param_desc *d = param_lookup(number)) *param_int_slot(env, d) = value;
}

void sift_set_param_dbl(klvenv *env, int number, double value) {
  if (const param_desc *d = param_lookup(number)) *param_dbl_slot(env, d) = value;
}

void sift_set_param_long(klvenv *env, int number, int64_t value) {
  if (const param_desc *d = param_lookup(number)) *param_long_slot(env, d) = value;
}

double sift_held_value(const sift_work *sift, int j) {
  const lp_data *d = sift->sifted_lp->data;
  switch (sift->col_state[j]) {
    case SIFT_AT_LOWER: return sift->pert_lb ? sift->pert_lb[j] : d->lb[j];
    case SIFT_AT_UPPER: return sift->pert_ub ? sift->pert_ub[j] : d->ub[j];
    default: return 0.0;
  }
}

// ---------------------------------------------------------------- basis of a solve

int sift_basis_of(const klvlp *lp, int *cstat, int *rstat) {
  const lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (lp_has_basis(lp)) {
    if (cstat) std::memcpy(cstat, lp->warmstart->cstat, sizeof(int) * (size_t)n);
    if (rstat) std::memcpy(rstat, lp->warmstart->rstat, sizeof(int) * (size_t)m);
    return 0;
  }
  // The simplex state's statuses of all variables: the structural columns
  // as they are, a row basic when one of its logicals is, a ranged row at
  // the bound its range column is at.
  const splx_state *s = lp->splx;
  if (!s || !s->soln_present || !s->cstatus || !s->head) return 1;
  if (cstat) std::memcpy(cstat, s->cstatus, sizeof(int) * (size_t)n);
  if (!rstat) return 0;
  for (int i = 0; i < m; i++) rstat[i] = KLV_AT_LOWER;
  for (int j = n; j < d->ncols_work; j++) {
    int row;
    if (j < d->ncols_rng)
      row = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    else
      row = d->slack_row ? d->slack_row[j - d->ncols_rng] : -1;
    if (row < 0 || row >= m) continue;
    const int st = s->cstatus[j];
    if (st == KLV_BASIC)
      rstat[row] = KLV_BASIC;
    else if (j < d->ncols_rng && rstat[row] != KLV_BASIC)
      rstat[row] = st == KLV_AT_UPPER ? KLV_AT_UPPER : KLV_AT_LOWER;
  }
  return 0;
}

// ---------------------------------------------------------------- record

sift_work *sift_record_create(klvenv *env, klvlp *lp, int start_mode, int *status) {
  auto *s = (sift_work *)env_calloc(env, 1, sizeof(sift_work));
  if (!s) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  s->self = s;
  s->sifted_lp = lp;
  s->start_mode = start_mode;
  s->fix_col = -1;
  s->fix_lb = -LP_INFBOUND;
  s->fix_ub = LP_INFBOUND;
  s->sift_phase = 0;
  s->sift_status = SIFT_STOPPED;
  sift_pert_init(env, &s->pert_rec, s);
  s->work_method = sift_auto_method(param_int(env, KLV_PARAM_SIFTALG));
  s->saved_crossover = param_int(env, KLV_PARAM_BARCROSSALG);
  *status = sift_set_callback(env, s, nullptr, nullptr);
  return s;
}

void sift_record_free(klvenv *env, sift_work **holder) {
  if (!holder || !*holder) return;
  sift_work *s = *holder;
  sift_set_callback(env, s, sift_placeholder_callback, nullptr);
  sift_pert_free(env, &s->pert_rec);
  env_free_and_null(env, s->work_col);
  s->col_pos = s->col_state = nullptr;
  env_free_and_null(env, s->row_beg);
  env_free_and_null(env, s->row_end);
  env_free_and_null(env, s->row_ind);
  if (s->work_lp) lp_free(env, &s->work_lp);
  s->self = nullptr;
  env_free(env, s);
  *holder = nullptr;
}

void sift_free_work(klvenv *env, klvlp *lp) {
  if (!lp || !lp->sift) return;
  sift_work *s = lp->sift;
  lp->sift = nullptr;
  sift_record_free(env, &s);
}

int64_t lp_get_sift_itcnt(klvenv *env, klvlp *lp, int *status) {
  if (!lp || !lp->splx) {
    if (status) *status = KLVERR_NO_SOLN;
    return 0;
  }
  if (status) *status = 0;
  return lp->splx->siftitcnt;
}

int64_t lp_get_sift_phase1cnt(const klvlp *lp) { return lp->splx->siftphase1cnt; }

int sift_grow_maps(klvenv *env, sift_work *sift) {
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows;
  const int64_t need = (int64_t)m + d->ncols;
  if (need <= sift->map_capacity) return 0;
  if (need > 2100000000) return KLVERR_NO_MEMORY;
  int *block = env_alloc_array<int>(env, 3 * need);
  if (!block) return KLVERR_NO_MEMORY;
  int *work_col = block, *col_pos = block + need, *col_state = block + 2 * need;
  const int old = sift->map_capacity;
  if (old > 0) {
    std::memcpy(work_col, sift->work_col, sizeof(int) * (size_t)old);
    std::memcpy(col_pos, sift->col_pos, sizeof(int) * (size_t)old);
    std::memcpy(col_state, sift->col_state, sizeof(int) * (size_t)old);
  }
  for (int64_t k = old; k < need; k++) {
    work_col[k] = (int)(k - m);
    col_pos[k] = -1;
    col_state[k] = SIFT_AT_LOWER;
  }
  env_free(env, sift->work_col);
  sift->work_col = work_col;
  sift->col_pos = col_pos;
  sift->col_state = col_state;
  sift->map_capacity = (int)need;
  detclock_charge(env_clock(env), (uint64_t)need);
  return 0;
}

// ---------------------------------------------------------------- held values and the rhs

// Moves the held values of the listed columns into (dir +1) or out of (dir
// -1) the working right-hand side and the objective offset.
static int move_held(klvenv *env, sift_work *sift, const int *list, int n, int dir) {
  if (!sift->work_lp) return 0;
  if (sift->rhs_drift > DRIFT_LIMIT && !(sift->rhs_drift < 0)) return sift_reset_rhs(env, sift);
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows;
  if (m == 0) return 0;
  sift_buf<double> rhs(env, m);
  sift_buf<int> rows(env, m);
  if (!rhs.p || !rows.p) return KLVERR_NO_MEMORY;
  int st = lp_get_rhs(env, sift->work_lp, rhs.p, 0, m - 1);
  if (st) return st;
  double drift = sift->rhs_drift;
  double offset = sift->obj_offset;
  bool moved = false;
  uint64_t work = (uint64_t)n;
  for (int k = 0; k < n; k++) {
    const int j = list[k];
    if (j < 0) continue;
    const double v = sift_held_value(sift, j);
    if (v == 0.0) continue;
    double largest = 0.0;
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t p = beg; p < end; p++) {
      const double a = d->matval[p] * v;
      rhs.p[d->matind[p]] += dir * a;
      if (std::fabs(a) > largest) largest = std::fabs(a);
    }
    work += (uint64_t)(end - beg);
    drift += largest;
    offset -= dir * d->obj[j] * v;
    moved = true;
  }
  detclock_charge(env_clock(env), 2 * work);
  if (!(drift <= DRIFT_LIMIT) && !(sift->rhs_drift < 0)) return sift_reset_rhs(env, sift);
  sift->rhs_drift = drift;
  if (moved) {
    for (int i = 0; i < m; i++) rows.p[i] = i;
    if ((st = lp_chg_rhs(env, sift->work_lp, m, rows.p, rhs.p))) return st;
    sift->obj_offset = offset;
  }
  return 0;
}

int sift_reset_rhs(klvenv *env, sift_work *sift) {
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows, n = d->ncols;
  int st = 0;
  if (m > 0) {
    sift_buf<int> rows(env, m);
    if (!rows.p) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) rows.p[i] = i;
    if ((st = lp_chg_rhs(env, sift->work_lp, m, rows.p, d->rhs))) return st;
  }
  sift->obj_offset = d->objoffset;
  sift_buf<int> out(env, n);
  if (!out.p) return KLVERR_NO_MEMORY;
  int count = 0;
  for (int j = 0; j < n; j++)
    if (sift->col_pos[j] < 0) out.p[count++] = j;
  detclock_charge(env_clock(env), (uint64_t)n + (uint64_t)m);
  sift->rhs_drift = -1.0;
  st = move_held(env, sift, out.p, count, -1);
  if (!st) sift->rhs_drift += 1.0;
  return st;
}

// ---------------------------------------------------------------- building

int sift_build_work_problem(klvenv *env, sift_work *sift) {
  klvlp *lp = sift->sifted_lp;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  for (int j = 0; j < n; j++) {
    sift->col_pos[j] = -1;
    if (d->lb[j] > -LP_INFBOUND)
      sift->col_state[j] = SIFT_AT_LOWER;
    else
      sift->col_state[j] = d->ub[j] < LP_INFBOUND ? SIFT_AT_UPPER : SIFT_FREE_ZERO;
  }
  sift->work_count = 0;
  int st = 0;
  klvlp *work = lp_create(env, &st, d->name ? d->name : "");
  if (!work) return st ? st : KLVERR_NO_MEMORY;
  // The working problem belongs to the record alone: it is on no object list,
  // so only the record's release frees it.
  lp_unlink(env, work);
  work->probtype = lp->probtype == LPTYPE_NODELP ? LPTYPE_NODELP : LPTYPE_LP;
  sift->work_lp = work;
  sift_buf<double> rng(env, d->rngval ? m : 0);
  if (d->rngval) {
    if (!rng.p) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) {
      double r = d->rngval[i];
      if (d->rowscale && r > -LP_INFBOUND && r < LP_INFBOUND) r /= d->rowscale[i];
      rng.p[i] = r;
    }
  }
  if (m > 0 && (st = lp_new_rows(env, work, m, d->rhs, d->sense, d->rngval ? rng.p : nullptr,
                                 nullptr)))
    return st;
  sift_buf<int> arts(env, m);
  if (!arts.p) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) arts.p[i] = -(i + 1);
  if ((st = sift_add_columns(env, sift, arts.p, m))) return st;
  if ((st = lp_chg_objsen(env, work, d->objsen))) return st;
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)m));
  return sift_reset_rhs(env, sift);
}

int sift_add_columns(klvenv *env, sift_work *sift, const int *list, int n) {
  if (n <= 0) return 0;
  const lp_data *d = sift->sifted_lp->data;
  const int first = sift->work_count;
  if ((int64_t)first + n > sift->map_capacity) return KLVERR_BAD_ARGUMENT;
  for (int k = 0; k < n; k++) {
    sift->work_col[first + k] = list[k];
    if (list[k] >= 0) sift->col_pos[list[k]] = first + k;
  }
  sift->work_count += n;
  int st = move_held(env, sift, list, n, +1);
  if (st) return st;
  if (!sift->work_lp) {
    for (int k = 0; k < n; k++)
      if (list[k] >= 0) sift->col_state[list[k]] = SIFT_INSIDE;
    return 0;
  }
  int64_t nz = 0;
  for (int k = 0; k < n; k++) nz += list[k] >= 0 ? d->matcnt[list[k]] : 1;
  sift_buf<double> obj(env, n), lb(env, n), ub(env, n), val(env, nz);
  sift_buf<int64_t> beg(env, n);
  sift_buf<int> ind(env, nz);
  if (!obj.p || !lb.p || !ub.p || !val.p || !beg.p || !ind.p) return KLVERR_NO_MEMORY;
  const double mult = sift->sift_phase == 1 ? 0.0 : 1.0;
  int64_t pos = 0;
  for (int k = 0; k < n; k++) {
    const int j = list[k];
    beg.p[k] = pos;
    if (j < 0) {
      obj.p[k] = 0.0;
      ind.p[pos] = -j - 1;
      val.p[pos++] = 1.0;
      continue;
    }
    obj.p[k] = d->obj[j] * mult;
    for (int64_t p = d->matbeg[j], e = p + d->matcnt[j]; p < e; p++) {
      ind.p[pos] = d->matind[p];
      val.p[pos++] = d->matval[p];
    }
  }
  sift_pert_entering_bounds(env, &sift->pert_rec, n, list, lb.p, ub.p);
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)nz));
  const int old_cols = sift->work_lp->data->ncols;
  st = lp_add_cols(env, sift->work_lp, n, nz, obj.p, beg.p, ind.p, val.p, lb.p, ub.p, nullptr);
  if (st) return st;
  // Columns the problem only queued reach its data (and the warm start its
  // room for them) before their statuses are written.
  if ((st = problem_check(env, sift->work_lp))) return st;
  // A stored working basis takes the entering columns nonbasic at the value
  // they were held at outside (the right-hand side above assumes it): at
  // their upper bound when they were held there, else at a bound they have,
  // free ones at zero.  A column taken at its lower bound while it was held
  // at its upper one would leave the working basis infeasible.
  klvlp *work = sift->work_lp;
  if (work->data->ncols >= old_cols + n) {
    lp_warmstart *ws = work->warmstart;
    splx_state *ss = work->splx;
    for (int k = 0; k < n; k++) {
      const int j = list[k];
      int status = lb.p[k] > -LP_INFBOUND   ? KLV_AT_LOWER
                   : ub.p[k] < LP_INFBOUND ? KLV_AT_UPPER
                                           : KLV_FREE_SUPER;
      if (j >= 0 && sift->col_state[j] == SIFT_AT_UPPER && ub.p[k] < LP_INFBOUND)
        status = KLV_AT_UPPER;
      if (ws && ws->cstat) ws->cstat[old_cols + k] = status;
      if (ss && ss->cstatus && status == KLV_AT_UPPER && ss->cstatus[old_cols + k] == KLV_AT_LOWER)
        ss->cstatus[old_cols + k] = KLV_AT_UPPER;
    }
  }
  for (int k = 0; k < n; k++)
    if (list[k] >= 0) sift->col_state[list[k]] = SIFT_INSIDE;
  return 0;
}

// ---------------------------------------------------------------- removing

int sift_remove_columns(klvenv *env, sift_work *sift, int *cols, int count) {
  const lp_data *d = sift->sifted_lp->data;
  // Only columns that entered in the current phase leave; the boundary is a
  // working position.
  int k = 0;
  for (int q = 0; q < count; q++) {
    const int j = cols[q];
    if (j < 0 || sift->col_pos[j] >= sift->phase_start) cols[k++] = j;
  }
  if (k == 0) return 0;
  const int w = sift->work_count;
  sift_buf<int> marks(env, w);
  sift_buf<double> x(env, w);
  if (!marks.p || !x.p) return KLVERR_NO_MEMORY;
  int st = lp_get_x(env, sift->work_lp, x.p, 0, w - 1);
  if (st) return st;
  sift_buf<int> stat(env, w);
  if (!stat.p) return KLVERR_NO_MEMORY;
  const int *cstat = sift_basis_of(sift->work_lp, stat.p, nullptr) == 0 ? stat.p : nullptr;
  std::memset(marks.p, 0, sizeof(int) * (size_t)w);
  int removed = 0;
  for (int q = 0; q < k; q++) {
    const int j = cols[q];
    if (j < 0) continue;  // artificial columns always stay
    const int p = sift->col_pos[j];
    if (p < 0 || p >= w || marks.p[p]) continue;
    int state;
    if (cstat && cstat[p] != KLV_BASIC) {
      state = cstat[p] == KLV_AT_UPPER ? SIFT_AT_UPPER
              : cstat[p] == KLV_FREE_SUPER ? SIFT_FREE_ZERO : SIFT_AT_LOWER;
    } else {
      const double lb = d->lb[j], ub = d->ub[j], v = x.p[p];
      if (lb <= -LP_INFBOUND)
        state = ub >= LP_INFBOUND ? SIFT_FREE_ZERO : SIFT_AT_UPPER;
      else
        state = (ub >= LP_INFBOUND || ub - v >= v - lb) ? SIFT_AT_LOWER : SIFT_AT_UPPER;
    }
    sift->col_state[j] = state;
    sift->col_pos[j] = -1;
    marks.p[p] = 1;
    cols[removed++] = j;
  }
  sift->work_count -= removed;
  if ((st = lp_del_setcols(env, sift->work_lp, marks.p))) return st;
  for (int q = 0; q < w; q++) {
    const int t = marks.p[q];
    if (t == -1) continue;
    const int j = sift->work_col[q];
    sift->work_col[t] = j;
    if (j >= 0) sift->col_pos[j] = t;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)w + (uint64_t)count);
  return move_held(env, sift, cols, removed, -1);
}

// ---------------------------------------------------------------- restoring

int sift_restore_work_problem(klvenv *env, sift_work *sift) {
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows, w = sift->work_count;
  klvlp *work = sift->work_lp;
  sift_buf<int> ind(env, w);
  sift_buf<double> val(env, w);
  sift_buf<char> lu(env, w);
  if (!ind.p || !val.p || !lu.p) return KLVERR_NO_MEMORY;
  for (int p = 0; p < w; p++) {
    const int j = sift->work_col[p];
    ind.p[p] = p;
    val.p[p] = j >= 0 ? d->obj[j] : 0.0;
  }
  int st = lp_chg_obj(env, work, w, ind.p, val.p);
  if (st) return st > 0 ? -st : st;
  if ((st = lp_chg_objsen(env, work, d->objsen))) return st;
  if (sift->sift_phase != 1 && m > 0) {
    for (int i = 0; i < m; i++) {
      val.p[i] = 0.0;
      lu.p[i] = 'B';
    }
    if ((st = lp_chg_bds(env, work, m, ind.p, lu.p, val.p))) return st;
  }
  const int ns = w - m;
  if (ns > 0) {
    for (int p = m; p < w; p++) {
      val.p[p - m] = d->lb[sift->work_col[p]];
      lu.p[p - m] = 'L';
    }
    if ((st = lp_chg_bds(env, work, ns, ind.p + m, lu.p, val.p))) return st;
    for (int p = m; p < w; p++) {
      val.p[p - m] = d->ub[sift->work_col[p]];
      lu.p[p - m] = 'U';
    }
    if ((st = lp_chg_bds(env, work, ns, ind.p + m, lu.p, val.p))) return st;
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)w);
  return sift_reset_rhs(env, sift);
}

// ---------------------------------------------------------------- the working solve

int sift_classify_status(klvenv *env, sift_work *sift, int stat) {
  switch (stat) {
    case KLV_STAT_OPTIMAL:
    case KLV_STAT_OPTIMAL_INFEAS: return SIFT_OPTIMAL;
    case KLV_STAT_UNBOUNDED: return SIFT_UNBOUNDED;
    case KLV_STAT_INFEASIBLE: return SIFT_INFEASIBLE;
    case KLV_STAT_NUM_BEST: {
      int pf = 0, df = 0;
      lp_solninfo(env, sift->work_lp, nullptr, nullptr, &pf, &df);
      if (pf && df) return SIFT_OPTIMAL;
      if (pf) return SIFT_UNBOUNDED;
      if (df) return SIFT_INFEASIBLE;
      return SIFT_STOPPED;
    }
    case KLV_STAT_ABORT_TIME_LIM:
    case KLV_STAT_ABORT_DETTIME_LIM: return SIFT_STOPPED;
    case KLV_STAT_ABORT_OBJ_LIM:
    case KLV_STAT_ABORT_PRIM_OBJ_LIM:
    case KLV_STAT_ABORT_DUAL_OBJ_LIM: return sift->sift_phase == 1 ? SIFT_OPTIMAL : SIFT_STOPPED;
    default:
      if (param_int(env, KLV_PARAM_SIFTDISPLAY) > 0 && sift->sifted_lp->self == sift->sifted_lp)
        msg_printf(env, env->chan_results, "Failure to solve work LP\n");
      return SIFT_STOPPED;
  }
}

int sift_solve_work(klvenv *env, sift_work *sift) {
  const int saved_log = param_int(env, PARAM_SIMPLEX_LOG);
  sift_set_param_int(env, PARAM_SIMPLEX_LOG, 0);
  if (sift->work_method == -1) {
    sift->sift_status = SIFT_STOPPED;
    sift_set_param_int(env, PARAM_SIMPLEX_LOG, saved_log);
    return 0;
  }
  const int method = sift_auto_method(sift->work_method);
  const int saved_method = param_int(env, KLV_PARAM_LPMETHOD);
  sift_set_param_int(env, KLV_PARAM_LPMETHOD, method);
  klvlp *work = sift->work_lp;
  int st = opt_lpopt(env, work, nullptr);
  if (!st) {
    const int term = env_check_terminate(env);
    if (err_is_code(term))
      st = term;
    else if (term)
      work->solstat = term;
  }
  if (!st && method == KLV_ALG_DUAL && work->solstat == KLV_STAT_INForUNBD) {
    // The dual simplex can end its phase 1 from the advanced working basis
    // without dual feasibility although the working problem has an optimum
    // (seen on large degenerate models); taken as it is, that verdict would
    // end the sifting with a wrong status.  The working problem is solved
    // once more from no start, whose verdict stands.
    const int advind = param_int(env, KLV_PARAM_ADVIND);
    sift_set_param_int(env, KLV_PARAM_ADVIND, 0);
    st = opt_lpopt(env, work, nullptr);
    sift_set_param_int(env, KLV_PARAM_ADVIND, advind);
  }
  if (!st && method == KLV_ALG_BARRIER) {
    switch (work->solstat) {
      case 1: case 10: case 11: case 12: case 13: case 25: break;
      default:
        st = opt_primopt(env, work, nullptr);
        break;
    }
  }
  if (!st) sift->sift_status = sift_classify_status(env, sift, work->solstat);
  sift_set_param_int(env, KLV_PARAM_LPMETHOD, saved_method);
  sift_set_param_int(env, PARAM_SIMPLEX_LOG, saved_log);
  return st;
}

// ---------------------------------------------------------------- perturbation

void sift_pert_init(klvenv *env, sift_pert *pert, sift_work *sift) {
  (void)env;
  pert->owner = sift;
  pert->stall_limit = 2;
  pert->step = 1e-6;
  pert->stall_count = 2;
  pert->last_phase = -1;
  pert->last_objective = 1e75;
}

void sift_pert_free(klvenv *env, sift_pert *pert) {
  sift_work *s = pert->owner;
  if (!s) return;
  env_free_and_null(env, s->pert_lb);
  s->pert_ub = nullptr;
}

int sift_pert_active(const sift_pert *pert) { return pert->owner && pert->owner->pert_lb ? 1 : 0; }

int sift_pert_track(klvenv *env, sift_pert *pert) {
  if (sift_pert_active(pert)) return 0;
  sift_work *s = pert->owner;
  if (s->sift_phase != pert->last_phase) {
    pert->last_phase = s->sift_phase;
    pert->last_objective = 1e75;
    pert->stall_count = 0;
    return 0;
  }
  double obj = 0.0;
  int st = sift_get_objval(env, s, &obj);
  if (st) return st;
  if (std::fabs(pert->last_objective - obj) > pert->step) {
    pert->last_phase = s->sift_phase;
    pert->last_objective = obj;
    pert->stall_count = 0;
  } else if (pert->stall_count < pert->stall_limit) {
    pert->stall_count++;
    pert->last_phase = s->sift_phase;
    pert->last_objective = obj;
  }
  return 0;
}

int sift_pert_apply(klvenv *env, sift_pert *pert) {
  if (sift_pert_active(pert) || pert->stall_count < pert->stall_limit) return 0;
  sift_work *s = pert->owner;
  const lp_data *d = s->sifted_lp->data;
  const int n = d->ncols;
  if (n & (1 << 30)) return KLVERR_NO_MEMORY;
  double *block = env_alloc_array<double>(env, 2 * (int64_t)n);
  if (!block) return KLVERR_NO_MEMORY;
  s->pert_lb = block;
  s->pert_ub = block + n;
  for (int j = 0; j < n; j++) {
    const bool inside = s->col_pos[j] >= 0;
    double l = d->lb[j], u = d->ub[j];
    if (inside && l > -LP_INFBOUND) l -= random_next(env) * pert->step;
    s->pert_lb[j] = l;
    if (inside && u < LP_INFBOUND) u += random_next(env) * pert->step;
    s->pert_ub[j] = u;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)n);
  if (s->work_lp) {
    const int w = s->work_count;
    sift_buf<int> ind(env, w);
    sift_buf<double> val(env, w);
    sift_buf<char> lu(env, w);
    if (!ind.p || !val.p || !lu.p) return KLVERR_NO_MEMORY;
    int c = 0;
    for (int p = 0; p < w; p++)
      if (s->work_col[p] >= 0) ind.p[c++] = p;
    for (int q = 0; q < c; q++) {
      val.p[q] = s->pert_lb[s->work_col[ind.p[q]]];
      lu.p[q] = 'L';
    }
    int st = c ? lp_chg_bds(env, s->work_lp, c, ind.p, lu.p, val.p) : 0;
    if (st) return st;
    for (int q = 0; q < c; q++) {
      val.p[q] = s->pert_ub[s->work_col[ind.p[q]]];
      lu.p[q] = 'U';
    }
    st = c ? lp_chg_bds(env, s->work_lp, c, ind.p, lu.p, val.p) : 0;
    if (st) return st;
  }
  pert->step *= 0.5;
  pert->stall_limit *= 2;
  pert->last_phase = s->sift_phase;
  pert->last_objective = 1e75;
  pert->stall_count = 0;
  if (s->work_method != KLV_ALG_BARRIER && param_int(env, KLV_PARAM_SIFTALG) == 0)
    s->work_method = sift_auto_method(KLV_ALG_BARRIER);
  if (param_int(env, KLV_PARAM_SIFTDISPLAY) != 0)
    msg_printf(env, env->chan_results, "Sifting perturbation started\n");
  return 0;
}

void sift_pert_entering_bounds(klvenv *env, sift_pert *pert, int count, const int *cols,
                               double *lb, double *ub) {
  sift_work *s = pert->owner;
  const lp_data *d = s->sifted_lp->data;
  if (!sift_pert_active(pert)) {
    for (int k = 0; k < count; k++) {
      const int j = cols[k];
      lb[k] = j >= 0 ? d->lb[j] : 0.0;
      ub[k] = j >= 0 ? d->ub[j] : 0.0;
    }
    return;
  }
  for (int k = 0; k < count; k++) {
    const int j = cols[k];
    if (j < 0) {
      lb[k] = 0.0;
      continue;
    }
    double v = s->pert_lb[j];
    if (v == d->lb[j] && v > -LP_INFBOUND) {
      v = s->pert_lb[j] - random_next(env) * pert->step;
      s->pert_lb[j] = v;
    }
    lb[k] = v;
  }
  for (int k = 0; k < count; k++) {
    const int j = cols[k];
    if (j < 0) {
      ub[k] = 0.0;
      continue;
    }
    double v = s->pert_ub[j];
    if (v == d->ub[j] && v < LP_INFBOUND) {
      v = s->pert_ub[j] + random_next(env) * pert->step;
      s->pert_ub[j] = v;
    }
    ub[k] = v;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)count);
}

int sift_pert_remove(klvenv *env, sift_pert *pert) {
  if (!sift_pert_active(pert)) return 0;
  sift_pert_free(env, pert);
  pert->step *= 0.5;
  pert->stall_limit *= 2;
  if (param_int(env, KLV_PARAM_SIFTDISPLAY) != 0)
    msg_printf(env, env->chan_results, "Removing sifting perturbation\n");
  return sift_restore_work_problem(env, pert->owner);
}
