// The primal simplex's working record and the routines it repeats around its
// iterations: limits and tolerances, working bounds, the basic solution and
// the phases of the composite method, duals and reduced costs, the
// refactorization, and the pricing rules (partial, devex, steepest edge,
// full) with their automatic choice.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/ratio.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/heap.h"
#include "util/sort.h"

namespace {

inline price_primal_ext *ext_of(const klvlp *lp) { return lp->price_primal->ext; }

int rule_part_setup(klvenv *env, klvlp *lp, int kind, int rule, int weights);

// Phase-2 cost of a variable (objective times its sense; logicals 0).
inline double cost2(const lp_data *d, int j) {
  return j < d->ncols ? (d->objsen == 1 ? d->obj[j] : -d->obj[j]) : 0.0;
}

inline bool is_artificial(const lp_data *d, int j) { return j >= d->ncols_slk; }

int size_class_multi(int m) {
  if (m < 100) return 5;
  if (m < 500) return 10;
  if (m < 1000) return 15;
  if (m <= 4999) return 20;
  if (m <= 9999) return 25;
  if (m <= 99999) return 30;
  return 35;
}

int size_class_sing(klvenv *env, int m) {
  int c = m <= 9 ? 0 : m <= 99 ? 1 : m <= 999 ? 2 : m <= 9999 ? 3 : 4;
  int lim = param_int(env, KLV_PARAM_SINGLIM);
  if (lim != 0 && c >= lim) c = lim - 1;
  return c;
}

// Builds the row-wise copy of the matrix columns.
int build_rowwise(klvenv *env, klvlp *lp, price_primal_ext *x) {
  const lp_data *d = lp->data;
  const int m = d->nrows, nmat = d->ncols_rng;
  env_free_and_null(env, x->rbeg);
  env_free_and_null(env, x->rind);
  env_free_and_null(env, x->rval);
  int64_t nz = 0;
  for (int j = 0; j < nmat; j++) nz += d->matcnt[j];
  x->rbeg = env_alloc_array<int64_t>(env, (int64_t)m + 1);
  x->rind = env_alloc_array<int>(env, nz > 0 ? nz : 1);
  x->rval = env_alloc_array<double>(env, nz > 0 ? nz : 1);
  if (!x->rbeg || !x->rind || !x->rval) return KLVERR_NO_MEMORY;
  for (int i = 0; i <= m; i++) x->rbeg[i] = 0;
  for (int j = 0; j < nmat; j++) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) x->rbeg[d->matind[k] + 1]++;
  }
  for (int i = 0; i < m; i++) x->rbeg[i + 1] += x->rbeg[i];
  for (int j = 0; j < nmat; j++) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) {
      int64_t p = x->rbeg[d->matind[k]]++;
      x->rind[p] = j;
      x->rval[p] = d->matval[k];
    }
  }
  for (int i = m; i > 0; i--) x->rbeg[i] = x->rbeg[i - 1];
  x->rbeg[0] = 0;
  detclock_charge(env_clock(env), 4 * (uint64_t)nz + 2 * (uint64_t)nmat + (uint64_t)m);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- record

void price_primal_ext_free(klvenv *env, price_primal_ext **holder) {
  if (!holder || !*holder) return;
  price_primal_ext *x = *holder;
  env_free_and_null(env, x->dj);
  env_free_and_null(env, x->weight);
  env_free_and_null(env, x->lb);
  env_free_and_null(env, x->ub);
  env_free_and_null(env, x->dense_m);
  env_free_and_null(env, x->dense_m2);
  env_free_and_null(env, x->acc);
  env_free_and_null(env, x->touched);
  env_free_and_null(env, x->mark);
  env_free_and_null(env, x->rbeg);
  env_free_and_null(env, x->rind);
  env_free_and_null(env, x->rval);
  env_free_and_null(env, x->bias_block);
  ratio_work_free(env, &x->ratio);
  svec_indexed_free(env, &x->col);
  svec_indexed_free(env, &x->aux);
  svec_packed_free(env, &x->rho);
  svec_packed_free(env, &x->unit);
  svec_packed_free(env, &x->deferred);
  env_free_and_null(env, *holder);
}

int price_primal_work_create(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  const int nvars = d->ncols_rng + (d->rowspace > m ? d->rowspace : m);
  if (!lp->price_primal) {
    lp->price_primal = (price_primal_work *)env_calloc(env, 1, sizeof(price_primal_work));
    if (!lp->price_primal) return KLVERR_NO_MEMORY;
  }
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  if (x && (x->nrows != m || x->nvars != nvars)) price_primal_ext_free(env, &pp->ext);
  if (!pp->ext) {
    x = (price_primal_ext *)env_calloc(env, 1, sizeof(price_primal_ext));
    if (!x) return KLVERR_NO_MEMORY;
    pp->ext = x;
    x->nrows = m;
    x->nvars = nvars;
    const int mm = m > 0 ? m : 1;
    x->dj = env_alloc_array<double>(env, nvars);
    x->weight = env_alloc_array<double>(env, nvars);
    x->lb = env_alloc_array<double>(env, nvars);
    x->ub = env_alloc_array<double>(env, nvars);
    x->acc = (double *)env_calloc(env, (size_t)nvars, sizeof(double));
    x->touched = env_alloc_array<int>(env, nvars);
    x->mark = (char *)env_calloc(env, (size_t)nvars, 1);
    x->dense_m = (double *)env_calloc(env, (size_t)mm, sizeof(double));
    x->dense_m2 = (double *)env_calloc(env, (size_t)mm, sizeof(double));
    const int64_t bias_bytes = price_bias_size(nvars);
    x->bias_block = bias_bytes > 0 ? env_alloc(env, (size_t)bias_bytes) : nullptr;
    int st = ratio_work_create(env, &x->ratio, nvars > mm ? nvars : mm);
    if (!st) st = svec_indexed_alloc(env, &x->col, mm);
    if (!st) st = svec_indexed_alloc(env, &x->aux, mm);
    if (!st) st = svec_packed_alloc(env, &x->rho, mm);
    if (!st) st = svec_packed_alloc(env, &x->unit, mm);
    if (!st) st = svec_packed_alloc(env, &x->deferred, mm);
    if (st || !x->dj || !x->weight || !x->lb || !x->ub || !x->acc || !x->touched || !x->mark ||
        !x->dense_m || !x->dense_m2 || !x->bias_block) {
      price_primal_ext_free(env, &pp->ext);
      return KLVERR_NO_MEMORY;
    }
  }
  x = pp->ext;
  pp->phase = 0;
  pp->dj_stale = 1;
  pp->marker = SPLX_BI;
  pp->nrejected = 0;
  pp->rejected_len = 0;
  x->ntouched = 0;
  x->rule = 0;
  x->weights_on = 0;
  x->no_switch = 0;
  x->ppriind = param_int(env, KLV_PARAM_PPRIIND);
  x->tol_changes = 0;
  x->perturbed = 0;
  x->degen_iters = 0;
  x->last_obj = 1e75;
  x->in_iteration = 0;
  x->stat_a_count = x->stat_b_count = x->stat_c_count = 0;
  x->stat_a1 = x->stat_a2 = x->stat_b1 = x->stat_c1 = x->stat_c2 = 0.0;
  x->last_select_work = 0;
  x->stop_in_phase1 = 0;
  splx_progress_init(&x->progress, env, lp, SPLX_METHOD_PRIMAL);
  splx_perturb_init(&x->perturb, env);
  ratio_init_primal_record(env, x->ratio, lp);
  // Bias weights: off for small problems and when hidden parameter 1054 is
  // 0; otherwise the first factorization computes them.
  price_bias_init(&x->bias, x->bias_block, nvars, m, d->ncols, splx_param_int(env, 1054) == 0,
                  env_clock(env));
  for (int j = 0; j < nvars; j++) {
    x->dj[j] = 0.0;
    x->weight[j] = 1.0;
  }
  int st = build_rowwise(env, lp, x);
  if (st) {
    price_primal_ext_free(env, &pp->ext);
    return st;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)nvars);
  return 0;
}

void price_primal_setup_limits(klvenv *env, klvlp *lp, int rule) {
  price_primal_ext *x = ext_of(lp);
  splx_work *w = lp->splx_work;
  const int m = lp->data->nrows;
  w->itlim = param_long(env, KLV_PARAM_ITLIM);
  x->opt_tol = param_dbl(env, KLV_PARAM_EPOPT);
  x->feas_tol = param_dbl(env, KLV_PARAM_EPRHS);
  double p1 = lp->data->ptol > 0 ? std::fmin(lp->data->ptol, x->feas_tol) : x->feas_tol;
  x->p1_tol = x->p1_tol2 = p1;
  x->p1_opt_tol = 1e-7;
  x->multi_price = size_class_multi(m);
  w->reject_limit = x->multi_price;
  x->perturb_adaptive = 1;
  x->shift_count = 0;
  x->perturb_interval = PRIMAL_INTERVAL_NEVER;
  x->feas_check_iter = -1;
  x->stuck_candidate = -1;
  w->timelim = param_dbl(env, KLV_PARAM_TILIM);
  w->sing_tol = param_dbl(env, KLV_PARAM_SINGTOL);
  w->sing_limit = param_int(env, KLV_PARAM_SINGLIM);
  w->sing_fix_after = size_class_sing(env, m);
  w->objlim = lp->data->objsen < 0 ? -param_dbl(env, KLV_PARAM_OBJULIM)
                                   : param_dbl(env, KLV_PARAM_OBJLLIM);
  x->rule = rule;
}

// ---------------------------------------------------------------- rejected candidates

void price_rejected_attach(klvlp *lp, int *list, int room) {
  if (!lp || !lp->price_primal) return;
  price_primal_work *pp = lp->price_primal;
  const splx_work *w = lp->splx_work;
  int limit = w ? w->reject_limit : 0;
  if (limit > room) limit = room;
  if (limit < 0) limit = 0;
  // A part set up again keeps what its list holds (within the new limit).
  const int kept = pp->rejected == list ? std::min(pp->rejected_len, limit) : 0;
  pp->rejected = list;
  pp->rejected_limit = limit;
  pp->rejected_len = kept;
}

void price_rejected_note(klvlp *lp, int j) {
  if (!lp || !lp->price_primal) return;
  price_primal_work *pp = lp->price_primal;
  pp->nrejected++;
  if (pp->rejected && pp->rejected_len < pp->rejected_limit) pp->rejected[pp->rejected_len++] = j;
}

uint64_t price_rejected_keep_marked(klvlp *lp, const int *marks, int n) {
  if (!lp || !lp->price_primal || !marks) return 0;
  price_primal_work *pp = lp->price_primal;
  if (!pp->rejected) return 0;
  const bool all_listed = pp->nrejected <= pp->rejected_len;
  const int len = pp->rejected_len;
  int kept = 0;
  for (int k = 0; k < len; k++) {
    const int c = pp->rejected[k];
    if (c >= 0 && c < n && marks[c] == SPLX_MARK_REJECTED) pp->rejected[kept++] = c;
  }
  pp->rejected_len = kept;
  if (all_listed) pp->nrejected = kept;
  return 2 * (uint64_t)len;
}

int price_rejected_readmit(klvlp *lp, int *marks, int n, detclock *clock) {
  if (!lp || !lp->price_primal) return 0;
  price_primal_work *pp = lp->price_primal;
  int cleared = 0;
  uint64_t units = 0;
  auto readmit = [&](int j) {
    if (j >= 0 && j < n && marks[j] == SPLX_MARK_REJECTED) {
      marks[j] = 0;
      cleared++;
    }
  };
  if (marks && n > 0) {
    if (pp->rejected && pp->nrejected <= pp->rejected_len) {
      for (int k = 0; k < pp->rejected_len; k++) readmit(pp->rejected[k]);
      units += (uint64_t)pp->rejected_len;
    } else if (pp->nrejected > 0) {
      // More rejections than the list holds: every mark is looked at.
      for (int j = 0; j < n; j++) readmit(j);
      units += (uint64_t)n;
    }
  }
  pp->nrejected = 0;
  pp->rejected_len = 0;
  if (clock) detclock_charge(clock, units);
  return cleared;
}

int price_basis_primal_feasible(const klvlp *lp, detclock *clock, double tol) {
  if (!lp || !lp->data || !lp->splx || !lp->splx->head || !lp->splx->xB) return 0;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const price_primal_ext *x = lp->price_primal ? lp->price_primal->ext : nullptr;
  const int m = d->nrows;
  const int nmat = d->ncols_rng;
  int feasible = 1;
  int i = 0;
  for (; i < m && feasible; i++) {
    const int j = s->head[i];
    const double v = s->xB[i];
    if (j >= d->ncols_slk) {
      feasible = std::fabs(v) <= tol;  // artificial
    } else if (j >= nmat) {
      feasible = v >= -tol;  // slack
    } else if (x && x->lb && x->ub && j >= 0 && j < x->nvars) {
      feasible = v >= x->lb[j] - tol && v <= x->ub[j] + tol;
    } else if (s->basic_lb && s->basic_ub) {
      feasible = v >= s->basic_lb[i] - tol && v <= s->basic_ub[i] + tol;
    }
  }
  if (clock) detclock_charge(clock, 2 * (uint64_t)i);
  return feasible;
}

// ---------------------------------------------------------------- working bounds

namespace {
void load_working_bounds(klvlp *lp) {
  const lp_data *d = lp->data;
  price_primal_ext *x = ext_of(lp);
  for (int j = 0; j < d->ncols_rng; j++) {
    x->lb[j] = d->lb[j];
    x->ub[j] = d->ub[j];
  }
  for (int j = d->ncols_rng; j < d->ncols_slk; j++) {
    x->lb[j] = 0.0;
    x->ub[j] = SPLX_INF;
  }
  for (int j = d->ncols_slk; j < x->nvars; j++) x->lb[j] = x->ub[j] = 0.0;
}
}  // namespace

void splx_primal_load_bounds(klvlp *lp) { load_working_bounds(lp); }

void splx_primal_unperturb(klvenv *env, klvlp *lp) {
  price_primal_ext *x = ext_of(lp);
  detclock *clock = env_clock(env);
  load_working_bounds(lp);
  x->perturbed = 0;
  splx_perturb_cleared(&x->perturb);
  x->degen_iters = 0;
  splx_primal_basic_values(lp, clock);
  splx_set_phase(lp, 1, x->feas_tol, clock);
  if (param_int(env, KLV_PARAM_SIMDISPLAY) > 0)
    msg_printf(env, env->chan_results, "Removing perturbation.\n");
}

// ---------------------------------------------------------------- basic solution

void splx_primal_basic_values(klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_ext *x = ext_of(lp);
  const int m = d->nrows, nmat = d->ncols_rng;
  double *rhs = w->rhs_work;
  std::memcpy(rhs, d->rhs, sizeof(double) * (size_t)m);
  uint64_t units = (uint64_t)m;
  for (int j = 0; j < d->ncols_work; j++) {
    if (s->cstatus[j] == 1) continue;
    const double v = primal_nonbasic_value(lp, x, j);
    if (v == 0) continue;
    if (j < nmat) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) rhs[d->matind[k]] -= d->matval[k] * v;
      units += 3 * (uint64_t)(e - b);
    } else {
      rhs[d->slack_row[j - nmat]] -= d->slack_val[j - nmat] * v;
    }
  }
  units += 2 * (uint64_t)d->ncols_work;
  detclock_charge(clock, units);
  lu_ftran_dense(lp->factor, s->xB, rhs, clock);
}

bool splx_basic_feasible(klvlp *lp, double tol, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  const int m = d->nrows;
  bool ok = true;
  int i = 0;
  for (; i < m && ok; i++) {
    const int j = s->head[i];
    const double v = s->xB[i];
    if (is_artificial(d, j)) {
      ok = std::fabs(v) <= tol;
    } else {
      if (x->lb[j] > -SPLX_INF && v < x->lb[j] - tol) ok = false;
      if (x->ub[j] < SPLX_INF && v > x->ub[j] + tol) ok = false;
    }
  }
  detclock_charge(clock, 2 * (uint64_t)i);
  return ok;
}

int splx_phase1_row(klvlp *lp, int pos) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  const double t = x->p1_tol2;
  const int j = s->head[pos];
  const double v = s->xB[pos];
  double c, lo, up;
  if (is_artificial(d, j)) {
    if (v < -t) {
      c = -1;
      lo = -SPLX_INF;
      up = 0;
    } else {
      c = 1;
      lo = 0;
      up = SPLX_INF;
    }
  } else {
    const double l = x->lb[j], u = x->ub[j];
    if (l > -SPLX_INF && v < l - t) {
      c = -1;
      lo = -SPLX_INF;
      up = l;
    } else if (u < SPLX_INF && v > u + t) {
      c = 1;
      lo = u;
      up = SPLX_INF;
    } else {
      c = 0;
      lo = l;
      up = u;
    }
  }
  const int changed = s->cB[pos] != c;
  s->cB[pos] = c;
  s->basic_lb[pos] = lo;
  s->basic_ub[pos] = up;
  return changed;
}

namespace {
void phase2_row(klvlp *lp, int pos) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  const int j = s->head[pos];
  s->cB[pos] = cost2(d, j);
  s->basic_lb[pos] = x->lb[j];
  s->basic_ub[pos] = x->ub[j];
}
}  // namespace

void splx_primal_basic_row(klvlp *lp, int pos) {
  if (lp->price_primal->phase == 1)
    splx_phase1_row(lp, pos);
  else
    phase2_row(lp, pos);
}

void splx_set_phase2_costs(klvlp *lp, detclock *clock) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) phase2_row(lp, i);
  // The caller charges the pass over the positions.  A dual superbasic
  // position carries a cost adjustment of its own.
  splx_indexset_subtract_from(&s->dsuper, s->cB, clock);
  lp->price_primal->phase = 2;
}

void splx_set_phase(klvlp *lp, int flag, double tol, detclock *clock) {
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  const int m = lp->data->nrows;
  const int old_phase = pp->phase;
  if (splx_basic_feasible(lp, tol, clock)) {
    splx_set_phase2_costs(lp, clock);
  } else {
    if (pp->phase == 2 && flag == 0) {
      splx_tol_tighten(&x->p1_tol);
      x->p1_tol2 = x->p1_tol;
    }
    pp->phase = 1;
    for (int i = 0; i < m; i++) splx_phase1_row(lp, i);
  }
  if (pp->phase != old_phase) price_partial_reset_target(lp);
  pp->marker = SPLX_BI;
  detclock_charge(clock, 3 * (uint64_t)m);
  lp->splx->objective[0] = splx_primal_objective(lp, clock);
}

double splx_primal_objective(klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  const int m = d->nrows;
  if (lp->price_primal->phase == 1) {
    double sum = 0;
    for (int i = 0; i < m; i++) {
      const int j = s->head[i];
      const double v = s->xB[i];
      if (is_artificial(d, j))
        sum += std::fabs(v);
      else if (x->lb[j] > -SPLX_INF && v < x->lb[j])
        sum += x->lb[j] - v;
      else if (x->ub[j] < SPLX_INF && v > x->ub[j])
        sum += v - x->ub[j];
    }
    detclock_charge(clock, 2 * (uint64_t)m);
    return sum;
  }
  double z = 0;
  for (int j = 0; j < d->ncols; j++) {
    const int st = s->cstatus[j];
    if (st != 1) z += d->obj[j] * primal_nonbasic_value(lp, x, j);
  }
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    if (j < d->ncols) z += d->obj[j] * s->xB[i];
  }
  detclock_charge(clock, 2 * (uint64_t)d->ncols + 2 * (uint64_t)m);
  const double c0 = lp->splx_work ? lp->splx_work->objective_offset : d->objoffset;
  return z + c0;
}

// ---------------------------------------------------------------- duals and reduced costs

double price_primal_exact_dj(const klvlp *lp, int j) {
  const lp_data *d = lp->data;
  const double c = lp->price_primal->phase == 2 ? cost2(d, j) : 0.0;
  return c - splx_col_dot(lp, j, lp->splx->y);
}

void price_compute_duals(klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  lu_btran_dense(lp->factor, s->y, s->cB, clock);
  uint64_t units = 0;
  const int nmat = d->ncols_rng;
  const bool p2 = pp->phase == 2;
  // Under a weighted rule the costs come from its part's signed working
  // costs (filled afresh: statuses, marks and the phase may have changed
  // since); excluded variables (marked, artificial) take the phase's cost.
  const double *t = nullptr;
  for (int k : {PRICE_PART_DEVEX, PRICE_PART_FULL, PRICE_PART_STEEP}) {
    const auto *pt = (const price_rule_part *)pp->parts[k];
    if (pt && pt->nvars >= d->ncols_work) {
      price_init_primal_signed_costs(lp, clock);
      t = pt->signed_costs;
      break;
    }
  }
  for (int j = 0; j < d->ncols_work; j++) {
    if (s->cstatus[j] == 1) {
      x->dj[j] = 0.0;
      continue;
    }
    double v;
    if (t && t[j] < SPLX_EXCLUDED)
      v = s->cstatus[j] == 2 ? -t[j] : t[j];
    else
      v = p2 ? cost2(d, j) : 0.0;
    if (j < nmat) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) v -= s->y[d->matind[k]] * d->matval[k];
      units += 3 * (uint64_t)(e - b);
    } else {
      v -= s->y[d->slack_row[j - nmat]] * d->slack_val[j - nmat];
    }
    x->dj[j] = v;
  }
  units += 2 * (uint64_t)d->ncols_work;
  detclock_charge(clock, units);
  pp->marker = 0;
  pp->dj_stale = 0;
  price_primal_invalidate(lp);
}

void splx_store_signed_djs(klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  for (int j = 0; j < d->ncols_work; j++) {
    const int st = s->cstatus[j];
    s->d[j] = st == 1 ? 0.0 : st == 2 ? -x->dj[j] : x->dj[j];
  }
  detclock_charge(clock, 2 * (uint64_t)d->ncols_work);
}

int splx_abort_status(klvlp *lp, int code) {
  if (code != 10 && code != 11 && code != 13 && code != 25) return code;
  lp->solstat = code;
  if (lp->price_primal && lp->splx) {
    lp->splx->pfeas = lp->price_primal->phase == 1 ? 0 : 1;
    lp->splx->dfeas = 0;
  }
  return 0;
}

// ---------------------------------------------------------------- refactorization

int splx_refactor_primal(klvenv *env, klvlp *lp) {
  splx_work *w = lp->splx_work;
  detclock *clock = env_clock(env);
  int st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, w->sing_tol);
  if (st == LUSTAT_REPAIRED && param_int(env, 1093) == 0 && !lp->factor->is_extended) {
    int s2 = lu_switch_to_extended(env, lp);
    if (s2) return s2;
    s2 = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, w->sing_tol);
    if (s2 != 0 && s2 != LUSTAT_REPAIRED) return s2;
  } else if (st != 0 && st != LUSTAT_REPAIRED) {
    return st;
  }
  w->factor_count++;
  // A repair may have appended artificial columns: they are fixed at zero.
  price_primal_ext *x = ext_of(lp);
  price_bias_init_primal(&x->bias, lp, clock);
  for (int j = lp->data->ncols_slk; j < x->nvars; j++) x->lb[j] = x->ub[j] = 0.0;
  splx_primal_basic_values(lp, clock);
  price_primal_work *pp = lp->price_primal;
  if (st == LUSTAT_REPAIRED || pp->phase == 0)
    splx_set_phase(lp, 1, x->feas_tol, clock);
  else
    for (int i = 0; i < lp->data->nrows; i++) splx_primal_basic_row(lp, i);
  pp->marker = SPLX_BI;
  return 0;
}

// ---------------------------------------------------------------- pricing rules

int price_primal_phase(const klvlp *lp) {
  return lp && lp->price_primal ? lp->price_primal->phase : 0;
}

int price_primal_setup_rule(klvenv *env, klvlp *lp, int rule) {
  switch (rule) {
    case PRIMAL_RULE_PARTIAL:
    case PRIMAL_RULE_AUTO:
      return price_partial_setup(env, lp, rule);
    case PRIMAL_RULE_DEVEX:
      return price_devex_setup(env, lp);
    case PRIMAL_RULE_STEEP:
    case PRIMAL_RULE_STEEPQSTART:
      return price_steep_setup(env, lp, rule);
    case PRIMAL_RULE_FULL:
      return price_full_setup(env, lp);
    default:
      return KLVERR_PRIIND;
  }
}

bool price_primal_is_partial(const klvlp *lp) {
  const price_primal_ext *x = ext_of(lp);
  return x->rule == PRIMAL_RULE_PARTIAL || (x->rule == PRIMAL_RULE_AUTO && x->weights_on == 0);
}

namespace {

// Infeasibility of variable j for entering: >0 when attractive.
inline double dj_infeas(int status, double d) {
  switch (status) {
    case 0:
      return -d;
    case 2:
      return d;
    case 3:
      return std::fabs(d);
    default:
      return 0.0;
  }
}

// Bias weight of variable j (1 while the bias is off or not usable).
inline double bias_of(const price_primal_ext *x, int j) {
  if (!x->bias.weights || j >= x->bias.count) return 1.0;
  const double b = x->bias.weights[j];
  return b > 0 ? b : 1.0;
}

inline bool priceable(const klvlp *lp, const price_primal_ext *x, const int *marks, int nmarks,
                      int j) {
  const int st = lp->splx->cstatus[j];
  if (st == 1) return false;
  if (j < nmarks && marks[j] != 0) return false;
  if (j >= lp->data->ncols_slk) return false;
  if (st != 3 && x->ub[j] - x->lb[j] <= 0 && x->ub[j] < SPLX_INF) return false;
  return true;
}


// Score of variable j as an entering candidate under the rule's weights
// (0 = plain reduced cost, 1 = devex, 2 = steepest edge) before the bias,
// with the precedence of free variables; 0 when j is no candidate.
double unbiased_score(const klvlp *lp, const price_primal_ext *x, const int *marks, int nmarks,
                      int mode, double tol, int j) {
  if (!priceable(lp, x, marks, nmarks, j)) return 0.0;
  const int st = lp->splx->cstatus[j];
  const double v = dj_infeas(st, x->dj[j]);
  if (v <= tol) return 0.0;
  double score;
  if (mode == 0)
    score = v;
  else if (mode == 1)
    score = v / x->weight[j];
  else
    score = v * v / x->weight[j];
  // Free variables go first.
  if (st == 3 && v > 1e-5) score *= 1e3;
  return score;
}

// The same with the bias weight applied.
double candidate_score(const klvlp *lp, const price_primal_ext *x, const int *marks, int nmarks,
                       int mode, double tol, int j) {
  return unbiased_score(lp, x, marks, nmarks, mode, tol, j) * bias_of(x, j);
}

// The part of the weighted rule in use: devex, steepest edge, or full
// pricing (null under partial pricing or when its part is missing).
price_rule_part *active_part(const klvlp *lp) {
  const price_primal_work *pp = lp->price_primal;
  const price_primal_ext *x = pp->ext;
  if (x->rule == PRIMAL_RULE_PARTIAL || (x->rule == PRIMAL_RULE_AUTO && x->weights_on == 0))
    return nullptr;
  const int slot = x->weights_on == 1   ? PRICE_PART_DEVEX
                   : x->weights_on == 2 ? PRICE_PART_STEEP
                                        : PRICE_PART_FULL;
  auto *pt = (price_rule_part *)pp->parts[slot];
  return pt && pt->nvars == x->nvars ? pt : nullptr;
}

// Variables the selector covers now (artificial columns may have been
// appended since the keys were made).
inline int selector_dim(const klvlp *lp, const price_rule_part *pt) {
  const int n = lp->data->ncols_work;
  return n < pt->nvars ? n : pt->nvars;
}

// The rule's score of j as stored for the candidate heap (minus the
// candidate score before the bias, which the heap applies; 0 for no
// candidate).
double part_score(const klvlp *lp, const price_primal_ext *x, int mode, double tol, int j) {
  const splx_work *w = lp->splx_work;
  const int *marks = w->colmarks;
  const int nmarks = marks ? w->ncolmarks : 0;
  return -unbiased_score(lp, x, marks, nmarks, mode, tol, j);
}

// Every score afresh for the scoring `mode` and `tol`; the heap is emptied
// (it rebuilds itself from the scores at its next choice).
void rebuild_scores(klvenv *env, klvlp *lp, price_rule_part *pt, int mode, double tol) {
  const price_primal_ext *x = ext_of(lp);
  const int dim = selector_dim(lp, pt);
  pt->score_mode = mode;
  pt->score_tol = tol;
  for (int j = 0; j < dim; j++) pt->scores[j] = part_score(lp, x, mode, tol, j);
  for (int j = dim; j < pt->nvars; j++) pt->scores[j] = 0.0;
  price_candheap_invalidate(&pt->heap);
  detclock_charge(env_clock(env), 3 * (uint64_t)dim);
  pt->stale = 0;
}

// The candidate with the best key (score times bias weight; the lowest
// variable among equal keys when the heap scans).  The answer is re-scored
// when its score went out of date (a change made without a report); no
// candidate is confirmed from freshly computed scores before -1 is returned.
int heap_choose(klvenv *env, klvlp *lp, price_rule_part *pt, int mode, double tol) {
  const price_primal_ext *x = ext_of(lp);
  bool fresh = false;
  if (pt->stale || pt->score_mode != mode || pt->score_tol != tol) {
    rebuild_scores(env, lp, pt, mode, tol);
    fresh = true;
  }
  const int dim = selector_dim(lp, pt);
  for (int tries = 0; tries <= dim; tries++) {
    const int j = price_candheap_select(env, &pt->heap, pt->scores);
    if (j < 0 || j >= dim) {
      if (fresh) return -1;
      rebuild_scores(env, lp, pt, mode, tol);
      fresh = true;
      continue;
    }
    const double sc = part_score(lp, x, mode, tol, j);
    if (sc == pt->scores[j]) return j;
    pt->scores[j] = sc;
    price_candheap_update(env, &pt->heap, pt->scores, 1, &j);
  }
  return -1;
}

}  // namespace

void price_primal_invalidate(klvlp *lp) {
  if (!lp || !lp->price_primal) return;
  for (int k = PRICE_PART_FULL; k <= PRICE_PART_STEEP; k++)
    if (auto *pt = (price_rule_part *)lp->price_primal->parts[k]) pt->stale = 1;
  price_partial_invalidate(lp);
}

void price_devex_invalidate(klvlp *lp) { price_primal_invalidate(lp); }
void price_steep_invalidate(klvlp *lp) { price_primal_invalidate(lp); }
void price_full_invalidate(klvlp *lp) { price_primal_invalidate(lp); }

void price_primal_note_changed(klvenv *env, klvlp *lp, int count, const int *list) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext || !lp->data) return;
  if (price_primal_is_partial(lp)) {
    price_partial_note_changed(lp);
    return;
  }
  price_rule_part *pt = active_part(lp);
  if (!pt || pt->stale || count <= 0 || !list) return;  // a stale part rebuilds every score
  const price_primal_ext *x = ext_of(lp);
  const int dim = selector_dim(lp, pt);
  if (3 * (int64_t)count > 2 * (int64_t)dim) {
    pt->stale = 1;
    return;
  }
  int kept = 0;
  for (int k = 0; k < count; k++) {
    const int j = list[k];
    if (j < 0 || j >= dim) continue;
    pt->scores[j] = part_score(lp, x, pt->score_mode, pt->score_tol, j);
    kept++;
  }
  price_candheap_update(env, &pt->heap, pt->scores, count, list);
  detclock_charge(env_clock(env), 3 * (uint64_t)kept);
}

namespace {
// Work units charged to a clock so far.
uint64_t clock_units(const detclock *c) {
  return __atomic_load_n(&c->counter, __ATOMIC_RELAXED) >> (c->shift & 63);
}

// The weighted choice (0 plain reduced costs, 1 devex, 2 steepest edge):
// free nonbasic variables first (the first one of the part's free list whose
// reduced cost exceeds 1e-5 in magnitude enters at once; a smaller one only
// when the heap offers nothing), then the candidate heap.
int weighted_select(klvenv *env, klvlp *lp, int mode, double tol) {
  price_primal_ext *x = ext_of(lp);
  const splx_work *w = lp->splx_work;
  const int *marks = w->colmarks;
  const int nmarks = marks ? w->ncolmarks : 0;
  const int nv = lp->data->ncols_work;
  detclock *clock = env_clock(env);
  const uint64_t before = clock_units(clock);
  int best = -1;
  price_rule_part *pt = active_part(lp);
  if (pt) {
    const int *status = lp->splx->cstatus;
    int free_best = -1;
    double free_v = 0.0;
    int k = 0;
    while (k < pt->nfree) {
      const int j = pt->free_list[k];
      if (j >= nv || status[j] != 3) {
        pt->free_list[k] = pt->free_list[--pt->nfree];
        continue;
      }
      k++;
      if (!priceable(lp, x, marks, nmarks, j)) continue;
      const double v = std::fabs(x->dj[j]);
      if (v > free_v) {
        free_v = v;
        free_best = j;
        if (v > 1e-5) break;
      }
    }
    detclock_charge(clock, 2 * (uint64_t)k + 1);
    if (free_best >= 0 && free_v > 1e-5) {
      best = free_best;
    } else {
      best = heap_choose(env, lp, pt, mode, tol);
      if ((best < 0 || dj_infeas(status[best], x->dj[best]) <= tol) && free_best >= 0 &&
          free_v > tol)
        best = free_best;
    }
  } else {
    double bests = 0.0;
    for (int j = 0; j < nv; j++) {
      const double score = candidate_score(lp, x, marks, nmarks, mode, tol, j);
      if (score > bests) {
        bests = score;
        best = j;
      }
    }
    detclock_charge(clock, 3 * (uint64_t)nv);
  }
  x->last_select_work = (int64_t)(clock_units(clock) - before);
  return best;
}
}  // namespace

int price_devex_select(klvenv *env, klvlp *lp, double tol) {
  return weighted_select(env, lp, 1, tol);
}
int price_steep_select(klvenv *env, klvlp *lp, double tol) {
  return weighted_select(env, lp, 2, tol);
}
int price_full_select(klvenv *env, klvlp *lp, double tol) {
  return weighted_select(env, lp, 0, tol);
}

int price_primal_select(klvenv *env, klvlp *lp, double tol) {
  price_primal_ext *x = ext_of(lp);
  const splx_state *s = lp->splx;
  if (price_primal_is_partial(lp) && !lp->price_primal->parts[0] &&
      price_partial_setup(env, lp, x->rule) != 0) {
    // Without room for the candidate list the plain scan serves.
    return price_full_select(env, lp, tol);
  }
  if (price_primal_is_partial(lp)) {
    // The partial choice computed its candidate's value from the current
    // duals; a value that fails the test switches the bias off for good and
    // the list is scored afresh.
    for (int tries = 0; tries <= lp->data->ncols_work; tries++) {
      const int j = price_partial_select(env, lp, tol);
      if (j < 0) return -1;
      const int st = s->cstatus[j];
      const double sj = price_partial_chosen_dj(lp);
      x->dj[j] = st == 2 ? -sj : sj;
      const double v = st == 3 ? -std::fabs(sj) : sj;
      if (v < -0.9999999999999 * tol) return j;
      price_bias_set_mode(&x->bias, 4, env_clock(env));
      price_partial_invalidate(lp);
    }
    return -1;
  }
  int best;
  if (x->rule == PRIMAL_RULE_FULL || x->weights_on == 0)
    best = price_full_select(env, lp, tol);
  else if (x->weights_on == 1)
    best = price_devex_select(env, lp, tol);
  else
    best = price_steep_select(env, lp, tol);
  if (best >= 0) {
    // Checked against the exact value from the duals.
    const double d = price_primal_exact_dj(lp, best);
    x->dj[best] = d;
    if (active_part(lp)) price_primal_note_changed(env, lp, 1, &best);
    if (dj_infeas(s->cstatus[best], d) <= 0.9999999999999 * tol) {
      lp->price_primal->marker = SPLX_BI;
      return -2;
    }
  }
  return best;
}

// ---------------------------------------------------------------- pricing choice

namespace {
// Window of the statistics of the automatic choice.
int stat_window(const klvlp *lp) {
  const price_primal_ext *x = ext_of(lp);
  const double T = (double)lp->data->ncols_rng + lp->data->nrows + 1e-10;
  const int h = T < 1000 ? 4 : T < 10000 ? 8 : T < 100000 ? 12 : 16;
  return x->weights_on == 2 ? 4 * h : h;
}

void clear_stats(price_primal_ext *x) {
  x->stat_a_count = x->stat_b_count = x->stat_c_count = 0;
  x->stat_a1 = x->stat_a2 = x->stat_b1 = x->stat_c1 = x->stat_c2 = 0.0;
}
}  // namespace

void price_stat_a(price_primal_ext *x, double v1, double v2) {
  x->stat_a_count++;
  x->stat_a1 += v1;
  x->stat_a2 += v2;
}

void price_stat_fill(price_primal_ext *x, double fill) {
  x->stat_b_count++;
  x->stat_b1 += fill;
}

void price_stat_c(price_primal_ext *x, double v1, double v2) {
  x->stat_c_count++;
  x->stat_c1 += v1;
  x->stat_c2 += v2;
}

bool price_density_sample_due(const klvlp *lp) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext || !lp->splx) return false;
  const price_primal_ext *x = ext_of(lp);
  if (x->ppriind != PRIMAL_RULE_AUTO) return false;
  const int64_t n = lp->splx->itcnt;
  return (x->weights_on == 2 && n % 23 == 0) || (x->weights_on == 1 && n % 101 == 0);
}

namespace {
// Automatic rule: partial pricing moves to devex or steepest edge when the
// basis factor is cheap compared with the matrix or iterations pile up;
// devex moves to steepest edge when the measured cost of the norms is small
// beside the cost of an iteration.  Returns 1 when the rule changed;
// *status receives the error of the partial set-up a refused switch fell
// back to (0 otherwise).
int auto_switch(klvenv *env, klvlp *lp, int *status) {
  *status = 0;
  if (!lp_is_valid(lp) || !lp->price_primal || !lp->price_primal->ext) return 0;
  price_primal_ext *x = ext_of(lp);
  if (x->rule != PRIMAL_RULE_AUTO || x->no_switch) return 0;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  if (!lp_has_factor(lp) || !s || !w) return 0;
  const double T = (double)d->ncols_rng + d->nrows + 1e-10;
  const double e = (double)(s->itcnt - x->iter_at_setup) / T;
  const double W = (double)w->active_nonzeros;
  const int old_weights = x->weights_on;
  int want = 0;
  if (x->weights_on == 0) {
    const double a = (double)lu_get_lu_nnz(lp->factor);
    const double f = a + (double)lu_eta_entries(lp->factor) + 1e-10;
    const double D = W - a;
    const double g = D / f;
    const int m = d->nrows;
    const bool devex = (lp->price_primal->phase == 2 && 11 * f > 4 * D) ||
                       (m >= 1000 && 2 * f > 3 * D) || 2.5 * e > g;
    if (e * 1.5 > g)
      want = 2;
    else if (devex)
      want = 1;
    else
      return 0;
  } else if (x->weights_on == 1) {
    // Devex in use: steepest edge when its extra work per iteration (a
    // column product per pivot-row entry and the pivot-row work) stays
    // below what the iteration costs anyway, scaled by how many iterations
    // the run has made for its size.
    const int h = stat_window(lp);
    if (!(h < x->stat_a_count && h < x->stat_b_count && h < x->stat_c_count)) return 0;
    const double nA = (double)x->stat_a_count, nC = (double)x->stat_c_count;
    const double wcost = 3 * x->stat_a1 / nA + 6 * x->stat_b1 / nC + 6 * x->stat_c1 / nC;
    const double fse =
        W / ((double)d->ncols_rng + 1) * x->stat_a2 / nA + 6 * x->stat_c2 / nC + wcost;
    double E = 0.8 + e;
    if (lp->price_primal->pricing_stored && param_int(env, KLV_PARAM_PERIND) == 0) E *= 1.4;
    // Old observations fade: the sums count as h observations from now on.
    const double sa = h / nA, sb = h / (double)x->stat_b_count, sc = h / nC;
    x->stat_a1 *= sa;
    x->stat_a2 *= sa;
    x->stat_b1 *= sb;
    x->stat_c1 *= sc;
    x->stat_c2 *= sc;
    x->stat_a_count = x->stat_b_count = x->stat_c_count = h;
    if (!(fse < wcost * E)) return 0;
    want = 2;
  } else {
    return 0;
  }
  clear_stats(x);
  auto say = [env](const char *text) {
    detclock_pause_scope quiet(env);
    msg_printf(env, env->chan_warning, "%s", text);
  };
  int st = want == 2 ? price_steep_setup(env, lp, PRIMAL_RULE_STEEPQSTART)
                     : rule_part_setup(env, lp, PRICE_PART_DEVEX, PRIMAL_RULE_AUTO, 1);
  if (st) {
    // Out of memory: the choice freezes on a rule that needs less.  From
    // partial pricing it stays there (rule -1); from devex it keeps devex
    // and, when even that is refused, goes back to partial pricing.
    if (st == KLVERR_NO_MEMORY) {
      x->no_switch = 1;
      say(want == 2 ? "Not enough memory for steepest-edge.\n" : "Not enough memory for devex.\n");
    }
    price_steep_free(env, lp);
    price_devex_free(env, lp);
    int fallback = KLVERR_NO_MEMORY;
    if (old_weights == 1) {
      fallback = price_devex_setup(env, lp);
      if (fallback == KLVERR_NO_MEMORY) say("Not enough memory for devex.\n");
      if (!fallback) price_reset_devex_weights(lp, env_clock(env));
    }
    if (fallback) {
      price_devex_free(env, lp);
      price_free_row_matrix(env, lp);
      *status = price_partial_setup(env, lp, PRIMAL_RULE_PARTIAL);
      if (*status == KLVERR_NO_MEMORY) say("Not enough memory for partial.\n");
    }
    price_primal_invalidate(lp);
    lp->price_primal->marker = SPLX_BI;
    return old_weights != x->weights_on;
  }
  if (x->weights_on == 2)
    price_init_primal_norms(env, lp);
  else
    price_reset_devex_weights(lp, env_clock(env));
  price_primal_invalidate(lp);
  lp->price_primal->marker = SPLX_BI;
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    const bool started = s->itcnt > x->iter_at_setup;
    const char *what = x->weights_on == 1 ? (started ? "Switched to devex.\n" : "Using devex.\n")
                                          : (started ? "Switched to steepest-edge.\n"
                                                     : "Using steepest-edge.\n");
    msg_printf(env, env->chan_results, "%s", what);
  }
  return old_weights != x->weights_on;
}

}  // namespace

int price_primal_auto_switch(klvenv *env, klvlp *lp) {
  int status = 0;
  return auto_switch(env, lp, &status);
}

int price_switch_primal(klvenv *env, klvlp *lp) {
  int status = 0;
  auto_switch(env, lp, &status);
  return status;
}

int price_choose_primal(klvenv *env, klvlp *lp) {
  splx_state *s = lp->splx;
  if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
    int st = splx_refactor_primal(env, lp);
    if (st) return st;
  } else {
    splx_primal_basic_values(lp, env_clock(env));
  }
  splx_set_phase(lp, 1, ext_of(lp)->feas_tol, env_clock(env));
  (void)s;
  return price_switch_primal(env, lp);
}

int price_reset_tolerances(klvenv *env, klvlp *lp, int *counter, int pending) {
  if (pending || !lp->price_primal || !counter || *counter > 0) return 0;
  price_primal_ext *x = ext_of(lp);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
  const double epopt = param_dbl(env, KLV_PARAM_EPOPT);
  if (lp->solstat == KLV_STAT_INFEASIBLE) {
    if (!(x->p1_opt_tol > 1e-7)) return 0;
  } else if (lp->solstat == KLV_STAT_OPTIMAL) {
    if (!(x->feas_tol > eprhs || x->opt_tol > epopt)) return 0;
  } else {
    return 0;
  }
  x->feas_tol = eprhs;
  x->p1_tol = std::fmin(eprhs, x->p1_tol);
  x->opt_tol = epopt;
  x->p1_opt_tol = std::fmin(1e-7, x->p1_opt_tol);
  x->p1_tol2 = std::fmin(x->p1_tol, x->p1_tol2);
  lp->price_primal->marker = SPLX_BI;
  lp->solstat = 0;
  if (lp->splx) lp->splx->pfeas = lp->splx->dfeas = 0;
  ++*counter;
  return 1;
}

// ---------------------------------------------------------------- preparation for the dual driver

int price_primal_prepare(klvenv *env, klvlp *lp, int rule) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx_work) return KLVERR_NO_PROBLEM;
  if (rule < PRIMAL_RULE_PARTIAL || rule > PRIMAL_RULE_FULL) return KLVERR_PRIIND;
  int st = price_primal_work_create(env, lp);
  if (st) return st;
  price_primal_setup_limits(env, lp, rule);
  splx_primal_load_bounds(lp);
  price_primal_ext *x = ext_of(lp);
  st = price_primal_setup_rule(env, lp, rule);
  if (st) return st;
  ratio_work_reset(env, x->ratio, lp, x->feas_tol);
  x->iter_at_setup = lp->splx->itcnt;
  x->recheck_iter = -1;
  // One unit per two 64-bit words copied (bounds of every variable).
  detclock_charge(env_clock(env), (uint64_t)x->nvars);
  return 0;
}

// ---------------------------------------------------------------- updates after an iteration

// Accumulates the pivot row rho^T A over the nonbasic columns from the
// row-wise copy (the rows rho reaches) and over the logicals up to slack_end:
// the touched columns go to touched[], their values to acc[] (zero on entry),
// marks[] flags them. Returns the count; *split gets the count of structural
// entries.
template <class Mark>
static int accumulate_pivot_row(klvlp *lp, const svec_packed *rho, int *touched, double *acc,
                                Mark *marks, int slack_end, int *split, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  price_primal_ext *x = ext_of(lp);
  int nt = 0;
  uint64_t units = 0;
  double *rd = x->dense_m;
  for (int k = 0; k < rho->len; k++) {
    const int i = rho->ind[k];
    const double r = rho->val[k];
    rd[i] = r;
    const int64_t b = x->rbeg[i], e = x->rbeg[i + 1];
    units += 2 * (uint64_t)(e - b);
    for (int64_t p = b; p < e; p++) {
      const int j = x->rind[p];
      if (s->cstatus[j] == 1) continue;
      if (!marks[j]) {
        marks[j] = 1;
        touched[nt++] = j;
      }
      acc[j] += r * x->rval[p];
    }
  }
  if (split) *split = nt;
  const int nmat = d->ncols_rng;
  for (int j = nmat; j < slack_end; j++) {
    if (s->cstatus[j] == 1) continue;
    const double r = rd[d->slack_row[j - nmat]];
    if (r != 0.0) {
      marks[j] = 1;
      touched[nt++] = j;
      acc[j] = r * d->slack_val[j - nmat];
    }
  }
  for (int k = 0; k < rho->len; k++) rd[rho->ind[k]] = 0.0;
  detclock_charge(clock, units + 2 * (uint64_t)(slack_end - nmat) + 2 * (uint64_t)nt);
  return nt;
}

void price_primal_pivot_row(klvlp *lp, const svec_packed *rho, detclock *clock) {
  price_primal_ext *x = ext_of(lp);
  x->ntouched = accumulate_pivot_row(lp, rho, x->touched, x->acc, x->mark,
                                     lp->data->ncols_work, nullptr, clock);
}
svec_indexed price_primal_pivot_row_view(const price_primal_ext *x) {
  svec_indexed v{};
  v.dim = x->nvars;
  v.nnz = x->ntouched;
  v.ind = x->touched;
  v.val = x->acc;
  return v;
}

void price_primal_pivot_row_clear(price_primal_ext *x) {
  for (int k = 0; k < x->ntouched; k++) {
    x->acc[x->touched[k]] = 0.0;
    x->mark[x->touched[k]] = 0;
  }
}

namespace {
// y += B^-T v for the deferred vector v (emptied); the row vector of the
// change goes to the record's pivot row.  Returns 1 when y changed.
int apply_deferred(klvlp *lp, svec_packed *deferred, double *y, detclock *clock) {
  price_primal_ext *x = ext_of(lp);
  if (!deferred || deferred->len <= 0) return 0;
  const int m = lp->data->nrows;
  double *in = x->dense_m2, *out = x->dense_m;
  for (int i = 0; i < m; i++) in[i] = 0.0;  // the norm update leaves it in use
  for (int k = 0; k < deferred->len; k++) {
    const int i = deferred->ind[k];
    if (i >= 0 && i < m) in[i] += deferred->val[k];
  }
  svec_packed_clear(deferred);
  lu_btran_dense(lp->factor, out, in, clock);
  svec_packed_clear(&x->unit);
  for (int i = 0; i < m; i++) {
    in[i] = 0.0;
    if (out[i] != 0.0) {
      svec_packed_append(&x->unit, i, out[i]);
      y[i] += out[i];
    }
    out[i] = 0.0;
  }
  detclock_charge(clock, 4 * (uint64_t)m);
  return 1;
}
}  // namespace

void price_primal_update_djs(klvenv *env, price_primal_work *pp, int q, int r, int p, int q_status,
                             double theta_d, double d_leave, double theta_unit,
                             svec_packed *deferred, klvlp *lp, double *y, const svec_packed *rho,
                             double *dj, const svec_indexed *alpha_r) {
  (void)q_status;
  (void)d_leave;
  if (!lp_is_valid(lp) || !pp || !pp->ext) return;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  const int nv = lp->data->ncols_work;
  if (!deferred) {
    deferred = &x->deferred;
    svec_packed_clear(deferred);
  }
  if (price_primal_is_partial(lp)) {
    price_partial_update(env, lp, q, r, p, deferred, theta_d, theta_unit, y, rho, clock);
    if (!pp->parts[0] && r >= 0 && q >= 0) {
      // The section scan of the automatic start reads the record's values.
      if (q < nv) dj[q] = 0.0;
      if (p >= 0 && p < nv) dj[p] = price_primal_exact_dj(lp, p);
    }
    return;
  }
  if (q >= 0) {
    if (r < 0) {
      // Bound flip: the plain reduced cost stays; its sign follows the status.
      if (q < nv) price_primal_note_changed(env, lp, 1, &q);
    } else if (!rho || !alpha_r) {
      svec_packed_append(deferred, r, theta_unit);
    } else {
      svec_packed_axpy(y, rho, clock, theta_d);
      uint64_t units = 0;
      if (alpha_r->nnz >= 0) {
        for (int k = 0; k < alpha_r->nnz; k++) {
          const int j = alpha_r->ind[k];
          dj[j] -= theta_d * alpha_r->val[j];
        }
        units = 2 * (uint64_t)alpha_r->nnz;
        price_primal_pivot_row_clear(x);
        if (alpha_r->nnz > 0) price_primal_note_changed(env, lp, alpha_r->nnz, alpha_r->ind);
        x->ntouched = 0;
      } else {
        for (int j = 0; j < nv; j++) dj[j] -= theta_d * alpha_r->val[j];
        units = 2 * (uint64_t)nv;
        price_primal_invalidate(lp);
      }
      detclock_charge(clock, units);
    }
  }
  if (deferred->len > 0) {
    price_primal_pivot_row_clear(x);
    x->ntouched = 0;
    apply_deferred(lp, deferred, y, clock);
    price_primal_pivot_row(lp, &x->unit, clock);
    for (int k = 0; k < x->ntouched; k++) dj[x->touched[k]] -= x->acc[x->touched[k]];
    detclock_charge(clock, 2 * (uint64_t)x->ntouched);
    price_primal_pivot_row_clear(x);
    if (x->ntouched > 0) price_primal_note_changed(env, lp, x->ntouched, x->touched);
    x->ntouched = 0;
  }
  if (r >= 0 && q >= 0) {
    // The entering variable is basic; the leaving one takes its exact value
    // from the duals (1e37 never: the plain form keeps 0 for basic variables
    // and a fixed mark keeps a variable out of every choice).
    if (q < nv) dj[q] = 0.0;
    if (p >= 0 && p < nv) dj[p] = price_primal_exact_dj(lp, p);
    const int pq[2] = {p, q};
    if (p >= 0 && p < nv)
      price_primal_note_changed(env, lp, 2, pq);
    else if (q < nv)
      price_primal_note_changed(env, lp, 1, &q);
  }
}

namespace {
// Pivot row alpha_r = rho' N over the nonbasic variables into an indexed
// vector (values by variable, list of the touched variables, matrix columns
// first) with membership marks; returns the number of matrix-column entries.
int pivot_row_into(klvlp *lp, const svec_packed *rho, svec_indexed *out, int *marks,
                   detclock *clock) {
  int split = 0;
  out->nnz = accumulate_pivot_row(lp, rho, out->ind, out->val, marks, lp->data->ncols_slk, &split,
                                  clock);
  return split;
}

void pivot_row_clear(svec_indexed *row, int *marks) {
  if (row->nnz < 0) return;
  for (int k = 0; k < row->nnz; k++) {
    row->val[row->ind[k]] = 0.0;
    marks[row->ind[k]] = 0;
  }
  row->nnz = 0;
}

// Vectors of a weight update.  alpha_r: the alpha_r slot's, else the pivot
// row of the rho slot's vector, else rho = e_r' B^-1 first.  With `v`
// (steepest edge) v = B^-T (second) as well, in one joint BTRAN with rho
// when rho had to be computed.  On a sampling iteration of the automatic
// rule the joint BTRAN counts its work for each vector (devex BTRANs its
// entering column into scratch only for that) and the counts go to the
// statistics.  Filled slots are handed on to the next user.
const svec_indexed *update_vectors(klvenv *env, klvlp *lp, price_rule_part *pt, int r,
                                   const svec_indexed *second, double *v,
                                   const svec_packed **rho_slot,
                                   const svec_indexed **alpha_r_slot) {
  detclock *clock = env_clock(env);
  lu_factor *f = lp->factor;
  const svec_indexed *alpha_r = alpha_r_slot ? *alpha_r_slot : nullptr;
  const svec_packed *rho = rho_slot ? *rho_slot : nullptr;
  if (alpha_r || rho) {
    if (v) lu_btran_dense(f, v, second->val, clock);
    if (alpha_r) return alpha_r;
    pivot_row_clear(&pt->pivot_row, pt->marks);
    pt->pivot_split = pivot_row_into(lp, rho, &pt->pivot_row, pt->marks, clock);
    if (alpha_r_slot) *alpha_r_slot = &pt->pivot_row;
    return &pt->pivot_row;
  }
  const bool sample = price_work_sample_due(lp) != 0;
  uint64_t c1 = 0, c2 = 0;
  bool counted = false;
  if (v) {
    if (sample) {
      lu_btran_row_pair_count(f, &pt->rho, r, v, second, &c1, &c2, clock);
      counted = true;
    } else {
      lu_btran_row_pair(f, &pt->rho, r, v, second, clock);
    }
  } else if (sample) {
    const int mm = pt->nrows > 0 ? pt->nrows : 1;
    double *scratch = env_alloc_array<double>(env, mm);
    if (scratch) {
      lu_btran_row_pair_count(f, &pt->rho, r, scratch, second, &c1, &c2, clock);
      counted = true;
      env_free_and_null(env, scratch);
    } else {
      lu_btran_pivot_row(f, &pt->rho, r, clock);
    }
  } else {
    lu_btran_pivot_row(f, &pt->rho, r, clock);
  }
  if (rho_slot) *rho_slot = &pt->rho;
  pivot_row_clear(&pt->pivot_row, pt->marks);
  const uint64_t before = clock_units(clock);
  pt->pivot_split = pivot_row_into(lp, &pt->rho, &pt->pivot_row, pt->marks, clock);
  const uint64_t row_work = clock_units(clock) - before;
  if (sample) {
    // Without the counting BTRAN only the pivot row is counted.
    price_work_note_btran(lp, counted ? c1 : 0, counted ? c2 : 0);
    price_work_note_row(lp, row_work, pt->pivot_row.nnz);
  }
  if (alpha_r_slot) *alpha_r_slot = &pt->pivot_row;
  return &pt->pivot_row;
}
}  // namespace

void price_work_note_btran(klvlp *lp, uint64_t work1, uint64_t work2) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return;
  price_primal_ext *x = lp->price_primal->ext;
  // One sample of statistics C: the BTRAN work of the pivot row (with
  // steepest edge the entering column's share too, which it needs for its
  // norms); the pivot row's work follows through price_work_note_row.
  price_stat_c(x, (double)work1 + (x->weights_on == 2 ? (double)work2 : 0.0), 0.0);
}

void price_work_note_row(klvlp *lp, uint64_t work, int64_t length) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return;
  price_primal_ext *x = lp->price_primal->ext;
  if (x->stat_c_count > 0) x->stat_c2 += (double)work;
  // Statistics A under steepest edge: the choice's work and the row length.
  if (x->weights_on == 2) price_stat_a(x, x->last_select_work / 3.0, (double)length);
}

void price_devex_update_weights(klvenv *env, klvlp *lp, int r, int p, int q,
                                const svec_indexed *alpha_q, const svec_packed **rho_slot,
                                const svec_indexed **alpha_r_slot) {
  price_primal_ext *x = ext_of(lp);
  detclock *clock = env_clock(env);
  auto *pt = (price_rule_part *)lp->price_primal->parts[PRICE_PART_DEVEX];
  if (x->weights_on != 1 || !pt || r < 0 || r >= lp->data->nrows || !alpha_q) return;
  const svec_indexed *alpha_r =
      update_vectors(env, lp, pt, r, alpha_q, nullptr, rho_slot, alpha_r_slot);
  double e = std::sqrt(svec_indexed_sumsq(alpha_q, clock));
  const double wq = q >= 0 && q < x->nvars ? x->weight[q] : 1.0;
  if (q >= 0 && q < lp->data->ncols_work && ((e < 1 && wq > 3) || (e >= 1 && wq > 3 * e))) {
    price_reset_devex_weights(lp, clock);
    return;
  }
  e = e / std::fmax(std::fabs(alpha_q->val[r]), 1e-10);
  if (alpha_r && alpha_r->nnz >= 0) {
    for (int k = 0; k < alpha_r->nnz; k++) {
      const int j = alpha_r->ind[k];
      const double u = std::fabs(alpha_r->val[j]) * e;
      if (u > x->weight[j]) x->weight[j] = u;
    }
    detclock_charge(clock, 2 * (uint64_t)alpha_r->nnz);
  }
  if (p >= 0 && p < x->nvars) x->weight[p] = std::fmax(1.0, e);
}

void price_steep_update_norms(klvenv *env, klvlp *lp, int r, int p, int q,
                              const svec_indexed *alpha_q, const svec_packed **rho_slot,
                              const svec_indexed **alpha_r_slot) {
  price_primal_ext *x = ext_of(lp);
  detclock *clock = env_clock(env);
  auto *pt = (price_rule_part *)lp->price_primal->parts[PRICE_PART_STEEP];
  if (x->weights_on != 2 || !pt || r < 0 || r >= lp->data->nrows || !alpha_q) return;
  const splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  double *gamma = x->weight;
  // With a reference framework only the framework positions of alpha_q
  // count: their copy goes into the column work vector.
  const svec_indexed *aq = alpha_q;
  double gq;
  uint64_t units = 0;
  if (pt->fw_var) {
    svec_indexed *cw = &pt->colwork;
    cw->nnz = 0;
    double sum = 0.0;
    if (alpha_q->nnz >= 0) {
      for (int k = 0; k < alpha_q->nnz; k++) {
        const int i = alpha_q->ind[k];
        if (i < m && pt->fw_pos[i] && alpha_q->val[i] != 0.0) {
          svec_indexed_append(cw, i, alpha_q->val[i]);
          sum += alpha_q->val[i] * alpha_q->val[i];
        }
      }
      units += 2 * (uint64_t)alpha_q->nnz;
    } else {
      for (int i = 0; i < m; i++)
        if (pt->fw_pos[i] && alpha_q->val[i] != 0.0) {
          svec_indexed_append(cw, i, alpha_q->val[i]);
          sum += alpha_q->val[i] * alpha_q->val[i];
        }
      units += 2 * (uint64_t)m;
    }
    gq = (q >= 0 && q < pt->nvars ? pt->fw_var[q] : 0) + sum;
    pt->fw_pos[r] = q >= 0 && q < pt->nvars ? pt->fw_var[q] : 0;
    aq = cw;
  } else {
    gq = 1.0 + svec_indexed_sumsq(alpha_q, clock);
  }
  const svec_indexed *alpha_r = update_vectors(env, lp, pt, r, aq, pt->v, rho_slot, alpha_r_slot);
  double alpha_rq = alpha_q->val[r];
  if (std::fabs(alpha_rq) < 1e-10) alpha_rq = alpha_rq < 0 ? -1e-10 : 1e-10;
  if (aq != alpha_q) {
    // The framework copy is no longer needed.
    for (int k = 0; k < pt->colwork.nnz; k++) pt->colwork.val[pt->colwork.ind[k]] = 0.0;
    pt->colwork.nnz = 0;
  }
  if (alpha_r && alpha_r->nnz >= 0) {
    for (int k = 0; k < alpha_r->nnz; k++) {
      const int j = alpha_r->ind[k];
      if (j == q || s->cstatus[j] == 1) continue;
      const double arj = alpha_r->val[j];
      const double ratio = arj / alpha_rq;
      const double aw = splx_col_dot(lp, j, pt->v);
      double g = gamma[j] - 2.0 * ratio * aw + ratio * ratio * gq;
      if (pt->fw_var) {
        const double mark = j < pt->nvars ? pt->fw_var[j] : 0;
        if (g < 1e-4 || g < mark) g = std::fmax(1e-4, arj * arj + mark);
      } else if (g < 1.0) {
        g = 1.0 + arj * arj;
      }
      gamma[j] = g;
      units += 8;
    }
  }
  if (p >= 0 && p < x->nvars) gamma[p] = std::fmax(1e-4, gq / (alpha_rq * alpha_rq));
  detclock_charge(clock, units);
}

void price_reset_devex_weights(klvlp *lp, detclock *clock) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return;
  price_primal_ext *x = ext_of(lp);
  if (x->weights_on != 1 || !lp->price_primal->parts[PRICE_PART_DEVEX]) return;
  for (int j = 0; j < x->nvars; j++) x->weight[j] = 1.0;
  detclock_charge(clock, (uint64_t)x->nvars);
  price_primal_invalidate(lp);
}

namespace {
inline bool fixed_mark(const klvlp *lp, int j) {
  const splx_work *w = lp->splx_work;
  return w && w->colmarks && j < w->ncolmarks && w->colmarks[j] == SPLX_MARK_FIXED;
}

// One computed norm: 1 + ||B^-1 a_j||^2, or with a reference framework
// mark_j plus the squares at the framework positions.
double computed_norm(klvlp *lp, price_rule_part *pt, int j, detclock *clock) {
  svec_packed col{};
  lp_column_view(lp, j, &col);
  svec_indexed *cw = &pt->colwork;
  lu_ftran_sparse(lp->factor, cw, &col, clock);
  if (!pt->fw_var) return 1.0 + svec_indexed_sumsq(cw, clock);
  double g = pt->fw_var[j];
  const int m = lp->data->nrows;
  if (cw->nnz >= 0) {
    for (int k = 0; k < cw->nnz; k++) {
      const int i = cw->ind[k];
      if (i < m && pt->fw_pos[i]) g += cw->val[i] * cw->val[i];
    }
  } else {
    for (int i = 0; i < m; i++)
      if (pt->fw_pos[i]) g += cw->val[i] * cw->val[i];
  }
  detclock_charge(clock, 2 * (uint64_t)(cw->nnz >= 0 ? cw->nnz : m));
  return g;
}

bool display_on(klvenv *env) { return param_int(env, KLV_PARAM_SIMDISPLAY) != 0; }

// Norms of the first structural columns from stored warm-start norms;
// working columns beyond the user's take the stored norm of the row of their
// first nonzero, slack columns that of their row; user columns the store
// does not cover are computed.  Returns the number computed.
int64_t stored_norms(klvenv *env, klvlp *lp, price_rule_part *pt, int *stop, detclock *clock) {
  const lp_data *d = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  const splx_state *s = lp->splx;
  double *gamma = ext_of(lp)->weight;
  const int n = d->ncols, m = d->nrows;
  const int K = ws->npnorm < n ? (ws->npnorm > 0 ? ws->npnorm : 0) : n;
  const int nt = selector_dim(lp, pt);
  int64_t computed = 0;
  auto usable = [](double v) { return std::isfinite(v) && v > 0.0; };
  for (int j = 0; j < K; j++) gamma[j] = usable(ws->cpnorm[j]) ? ws->cpnorm[j] : 1.0;
  for (int j = n; j < nt && j < d->ncols_slk; j++) {
    int i = -1;
    if (j < d->ncols_rng)
      i = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    else
      i = d->slack_row[j - d->ncols_rng];
    gamma[j] = (i >= 0 && i < m && usable(ws->rpnorm[i])) ? ws->rpnorm[i] : 1.0;
  }
  for (int j = K; j < n; j++) {
    if (stop && *stop) break;
    if (fixed_mark(lp, j) || s->cstatus[j] == 1) {
      gamma[j] = 1.0;
      continue;
    }
    gamma[j] = computed_norm(lp, pt, j, clock);
    computed++;
    if (stop && env_check_terminate(env)) *stop = 1;
  }
  detclock_charge(clock, 2 * (uint64_t)nt);
  return computed;
}
}  // namespace

int price_steep_init_norms_rowwise(klvenv *env, klvlp *lp, double *norms, int *stop) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  price_primal_ext *x = ext_of(lp);
  auto *pt = (price_rule_part *)lp->price_primal->parts[PRICE_PART_STEEP];
  if (!pt) return 0;
  detclock *clock = env_clock(env);
  const int m = d->nrows, nmat = d->ncols_rng, nt = selector_dim(lp, pt);
  if (display_on(env)) msg_printf(env, env->chan_results, "Initializing primal norms rowwise . . .\n");
  const int mm = m > 0 ? m : 1;
  int *count = env_alloc_array<int>(env, mm);
  int *single = env_alloc_array<int>(env, mm);
  double *scale = env_alloc_array<double>(env, mm);
  int *slack_of = env_alloc_array<int>(env, mm);
  if (!count || !single || !scale || !slack_of) {
    env_free_and_null(env, count);
    env_free_and_null(env, single);
    env_free_and_null(env, scale);
    env_free_and_null(env, slack_of);
    return KLVERR_NO_MEMORY;
  }
  uint64_t units = 4 * (uint64_t)m;
  for (int i = 0; i < m; i++) {
    count[i] = 0;
    slack_of[i] = -1;
  }
  for (int j = nmat; j < d->ncols_slk; j++) {
    const int i = d->slack_row[j - nmat];
    if (i >= 0 && i < m) slack_of[i] = j;
  }
  // Basic nonzeros per row.
  for (int h = 0; h < m; h++) {
    svec_packed col{};
    lp_column_view(lp, s->head[h], &col);
    for (int k = 0; k < col.len; k++)
      if (col.ind[k] >= 0 && col.ind[k] < m) count[col.ind[k]]++;
    units += (uint64_t)col.len;
  }
  // A position whose column has an entry alone in its row: that row of B
  // is a multiple of e_h, so row h of B^-1 is e_i' / a_ib.
  for (int h = 0; h < m; h++) {
    single[h] = -1;
    svec_packed col{};
    lp_column_view(lp, s->head[h], &col);
    for (int k = 0; k < col.len; k++) {
      const int i = col.ind[k];
      if (i >= 0 && i < m && count[i] == 1 && col.val[k] != 0.0) {
        single[h] = i;
        scale[h] = 1.0 / (col.val[k] * col.val[k]);
        break;
      }
    }
    units += (uint64_t)col.len;
  }
  for (int j = 0; j < nt; j++) norms[j] = 1.0;
  svec_indexed *row = &pt->pivot_row;
  pivot_row_clear(row, pt->marks);
  for (int h = 0; h < m; h++) {
    if (stop && *stop) break;
    const int i = single[h];
    if (i >= 0) {
      for (int64_t p = x->rbeg[i]; p < x->rbeg[i + 1]; p++) {
        const int j = x->rind[p];
        if (s->cstatus[j] != 1) norms[j] += scale[h] * x->rval[p] * x->rval[p];
      }
      const int k = slack_of[i];
      if (k >= 0 && s->cstatus[k] != 1) norms[k] += scale[h] * d->slack_val[k - nmat] * d->slack_val[k - nmat];
      units += 3 * (uint64_t)(x->rbeg[i + 1] - x->rbeg[i]) + 2;
      continue;
    }
    lu_btran_unit(lp->factor, &pt->rho, h, clock);
    pivot_row_into(lp, &pt->rho, row, pt->marks, clock);
    for (int k = 0; k < row->nnz; k++) {
      const int j = row->ind[k];
      norms[j] += row->val[j] * row->val[j];
    }
    units += 2 * (uint64_t)row->nnz;
    pivot_row_clear(row, pt->marks);
    if (stop && env_check_terminate(env)) *stop = 1;
  }
  svec_packed_clear(&pt->rho);
  env_free_and_null(env, count);
  env_free_and_null(env, single);
  env_free_and_null(env, scale);
  env_free_and_null(env, slack_of);
  detclock_charge(clock, units);
  return 0;
}

void price_steep_init_norms(klvenv *env, klvlp *lp, int *stop, int use_stored) {
  if (!lp_is_valid(lp) || !lp->price_primal || !lp->price_primal->ext || !lp->splx ||
      !lp->splx->head || !lp_has_factor(lp))
    return;
  price_primal_ext *x = ext_of(lp);
  auto *pt = (price_rule_part *)lp->price_primal->parts[PRICE_PART_STEEP];
  if (!pt || x->weights_on != 2) return;
  price_primal_invalidate(lp);
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  double *gamma = x->weight;
  const int m = d->nrows, nt = selector_dim(lp, pt);
  for (int j = nt; j < x->nvars; j++) gamma[j] = 1.0;
  if (x->rule == PRIMAL_RULE_STEEPQSTART) {
    // Unit norms over the reference framework of the nonbasic variables.
    if (price_steep_alloc_framework(env, lp) != 0) return;
    for (int j = 0; j < nt; j++) gamma[j] = s->cstatus[j] == 1 ? 0.0 : 1.0;
    detclock_charge(clock, (uint64_t)nt);
    return;
  }
  pt->fw_var = pt->fw_pos = nullptr;
  bool slack_basis = true;
  for (int i = 0; i < m && slack_basis; i++)
    if (s->head[i] < d->ncols_rng) slack_basis = false;
  if (use_stored && lp_has_pnorms(lp) && lp->warmstart->cpnorm && lp->warmstart->rpnorm) {
    if (display_on(env)) msg_printf(env, env->chan_results, "Reinitializing primal norms . . .\n");
    const int64_t computed = stored_norms(env, lp, pt, stop, clock);
    if (computed > 0 && display_on(env))
      msg_printf(env, env->chan_results, "Computed %lld new norms.\n", (long long)computed);
  } else if (slack_basis) {
    // B is diagonal with unit magnitudes: the norm of the column itself.
    uint64_t units = (uint64_t)nt;
    for (int j = 0; j < nt; j++) {
      if (s->cstatus[j] == 1 || (j < d->ncols_rng && fixed_mark(lp, j))) {
        gamma[j] = 1.0;
        continue;
      }
      svec_packed col{};
      lp_column_view(lp, j, &col);
      double g = 1.0;
      for (int k = 0; k < col.len; k++) g += col.val[k] * col.val[k];
      units += 2 * (uint64_t)col.len;
      gamma[j] = g;
    }
    detclock_charge(clock, units);
  } else if (2 * (int64_t)m >= nt || price_steep_init_norms_rowwise(env, lp, gamma, stop) != 0) {
    if (display_on(env)) msg_printf(env, env->chan_results, "Initializing primal norms . . .\n");
    for (int j = 0; j < nt; j++) gamma[j] = 1.0;
    for (int j = 0; j < nt; j++) {
      if (stop && *stop) break;
      if (s->cstatus[j] == 1 || fixed_mark(lp, j)) continue;
      gamma[j] = computed_norm(lp, pt, j, clock);
      if (stop && env_check_terminate(env)) *stop = 1;
    }
  }
  for (int j = 0; j < nt; j++)
    if (gamma[j] > 1e8) gamma[j] = 1e8;
  svec_indexed_clear(&pt->colwork, clock);
  detclock_charge(clock, (uint64_t)nt);
}

int price_init_primal_norms(klvenv *env, klvlp *lp) {
  price_steep_init_norms(env, lp, nullptr, 0);
  return 0;
}

void price_primal_update_weights(klvenv *env, price_primal_work *pp, klvlp *lp, int r, int p, int q,
                                 const svec_indexed *alpha_q, const svec_packed **rho_slot,
                                 const svec_indexed **alpha_r_slot) {
  if (!lp_is_valid(lp) || !pp || !pp->ext || pp != lp->price_primal) return;
  if (pp->ext->weights_on == 2) price_steep_update_norms(env, lp, r, p, q, alpha_q, rho_slot, alpha_r_slot);
  if (pp->ext->weights_on == 1)
    price_devex_update_weights(env, lp, r, p, q, alpha_q, rho_slot, alpha_r_slot);
}

// ---------------------------------------------------------------- partial pricing

namespace {

price_partial_part *partial_of(const klvlp *lp) {
  return lp && lp->price_primal ? (price_partial_part *)lp->price_primal->parts[0] : nullptr;
}

// Candidate-list size by the working column count n and the row count m.
int partial_list_size(int n, int m) {
  if (20.0 * m > n) {
    static const int lim[] = {100, 500, 1000, 2000, 5000};
    static const int val[] = {5, 10, 15, 20, 30};
    for (int k = 0; k < 5; k++)
      if (n < lim[k]) return val[k];
    return 60;
  }
  static const int lim[] = {1000, 10000, 20000, 30000, 40000, 60000, 80000, 120000, 160000, 200000};
  static const int val[] = {5, 10, 20, 25, 30, 35, 40, 45, 50, 55};
  for (int k = 0; k < 10; k++)
    if (n < lim[k]) return val[k];
  return 60;
}

// Score of variable j with reduced cost d (plain form): negative when j is
// attractive, with its direction letter; 0 otherwise.
double partial_score(const klvlp *lp, const price_primal_ext *x, int j, double d, double tol,
                     char *letter) {
  const double b = bias_of(x, j);
  switch (lp->splx->cstatus[j]) {
    case 0:
      if (d < -tol) {
        *letter = 'I';
        return d * b;
      }
      return 0.0;
    case 2:
      if (d > tol) {
        *letter = 'D';
        return -d * b;
      }
      return 0.0;
    case 3:
      if (std::fabs(d) > tol) {
        *letter = d > 0 ? 'D' : 'I';
        const double v = std::fabs(d * b);
        return std::fabs(d) > 1e-5 ? -1e10 - v : -v;
      }
      return 0.0;
    default:
      return 0.0;
  }
}

void partial_drop(price_partial_part *pt, int k) {
  pt->in_list[pt->cand[k]] = 0;
  pt->len--;
  pt->cand[k] = pt->cand[pt->len];
  pt->dir[k] = pt->dir[pt->len];
  pt->score[k] = pt->score[pt->len];
}

void partial_clear_list(price_partial_part *pt) {
  for (int k = 0; k < pt->len; k++) pt->in_list[pt->cand[k]] = 0;
  pt->len = 0;
}

}  // namespace

namespace {
// The record's rejected-candidate list goes with the part that holds it
// (the marks and the count stay).
void rejected_detach(price_primal_work *pp, const int *list) {
  if (!list || pp->rejected != list) return;
  pp->rejected = nullptr;
  pp->rejected_limit = 0;
  pp->rejected_len = 0;
}
}  // namespace

void price_partial_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_primal) return;
  if (auto *pt = (price_partial_part *)lp->price_primal->parts[0])
    rejected_detach(lp->price_primal, pt->rejected_list);
  env_free_and_null(env, lp->price_primal->parts[0]);
}

namespace {
void free_rule_part(klvenv *env, klvlp *lp, int slot) {
  if (!lp || !lp->price_primal) return;
  if (auto *pt = (price_rule_part *)lp->price_primal->parts[slot])
    rejected_detach(lp->price_primal, pt->rejected_list);
  env_free_and_null(env, lp->price_primal->parts[slot]);
}

// Rebuilds the free list of a part: the nonbasic free variables in index order.
void collect_free(const klvlp *lp, price_rule_part *pt) {
  const int n = selector_dim(lp, pt);
  const int *status = lp->splx ? lp->splx->cstatus : nullptr;
  pt->nfree = 0;
  if (!status) return;
  for (int j = 0; j < n; j++)
    if (status[j] == 3) pt->free_list[pt->nfree++] = j;
}

// One block for a weighted rule's part: header, free list (nvars + 1),
// rejected list (PRICE_REJECTED_ROOM), pivot-row marks (nvars), rho (m),
// pivot row (nvars), the signed working costs and the scores (nvars each),
// the candidate heap's arrays, and for steepest edge the column work vector
// and v (max(m, nvars) each) and room for the reference framework (nvars + m
// marks).  Null when the sizes overflow or memory is short.
price_rule_part *alloc_rule_part(klvenv *env, int kind, int nvars, int m, double *const *bias) {
  const int64_t n = nvars, mm = m > 0 ? m : 1;
  const int64_t big = n > mm ? n : mm;
  const bool steep = kind == PRICE_PART_STEEP;
  uint64_t total = 0;
  if (!mem_size_add(&total, {{sizeof(price_rule_part), 1},
                             {4, n + 1},
                             {4, PRICE_REJECTED_ROOM},
                             {4, n},
                             {1, svec_packed_size((int)mm)},
                             {1, svec_indexed_size(nvars)},
                             {8, n},
                             {8, n},
                             {1, price_candheap_size(nvars)},
                             {1, steep ? svec_indexed_size((int)big) : 0},
                             {8, steep ? big : 0},
                             {4, steep ? n + mm : 0}}))
    return nullptr;
  auto *block = (unsigned char *)env_alloc(env, (size_t)total);
  if (!block) return nullptr;
  auto *pt = (price_rule_part *)block;
  std::memset(pt, 0, sizeof(*pt));
  unsigned char *at = block + mem_round16(sizeof(price_rule_part));
  auto take = [&](uint64_t bytes) {
    unsigned char *p = at;
    at += mem_round16(bytes);
    return p;
  };
  pt->kind = kind;
  pt->nvars = nvars;
  pt->nrows = m;
  pt->free_list = (int *)take(4 * (uint64_t)(n + 1));
  pt->rejected_list = (int *)take(4 * (uint64_t)PRICE_REJECTED_ROOM);
  pt->marks = (int *)take(4 * (uint64_t)n);
  svec_packed_init(&pt->rho, take((uint64_t)svec_packed_size((int)mm)), (int)mm);
  svec_indexed_init(&pt->pivot_row, take((uint64_t)svec_indexed_size(nvars)), nvars);
  pt->signed_costs = (double *)take(8 * (uint64_t)n);
  pt->scores = (double *)take(8 * (uint64_t)n);
  price_candheap_init(&pt->heap, take((uint64_t)price_candheap_size(nvars)), nvars, bias);
  pt->heap.ordered = 1;  // equal keys go to the lowest variable in either form
  if (steep) {
    svec_indexed_init(&pt->colwork, take((uint64_t)svec_indexed_size((int)big)), (int)big);
    std::memset(pt->colwork.val, 0, sizeof(double) * (size_t)big);
    pt->colwork.nnz = 0;
    pt->v = (double *)take(8 * (uint64_t)big);
    std::memset(pt->v, 0, sizeof(double) * (size_t)big);
  }
  std::memset(pt->marks, 0, 4 * (size_t)n);
  std::memset(pt->pivot_row.val, 0, sizeof(double) * (size_t)n);
  pt->pivot_row.nnz = 0;
  for (int64_t j = 0; j < n; j++) {
    pt->scores[j] = 0.0;
    pt->signed_costs[j] = SPLX_EXCLUDED;
  }
  pt->score_mode = -1;
  pt->stale = 1;
  return pt;
}

// Room of the reference framework inside a steepest-edge block.
int *framework_room(price_rule_part *pt) {
  const int64_t big = pt->nvars > (pt->nrows > 0 ? pt->nrows : 1) ? pt->nvars
                                                                 : (pt->nrows > 0 ? pt->nrows : 1);
  return (int *)((unsigned char *)pt->v + mem_round16(8 * (uint64_t)big));
}

// Set-up of a weighted rule's part (devex, steepest edge, full): the other
// parts go, the part is made or reused (its selector statistics carry over
// unless KLV_PARAM_ADVIND is 0), its free list is collected and its scores
// start stale.  The weights are not touched.
int rule_part_setup(klvenv *env, klvlp *lp, int kind, int rule, int weights) {
  if (!env || !lp_is_valid(lp) || !lp->price_primal || !lp->price_primal->ext)
    return KLVERR_NO_PROBLEM;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  price_partial_free(env, lp);
  for (int k = PRICE_PART_FULL; k <= PRICE_PART_STEEP; k++)
    if (k != kind) free_rule_part(env, lp, k);
  auto *pt = (price_rule_part *)pp->parts[kind];
  if (pt && (pt->nvars != x->nvars || pt->nrows != x->nrows)) {
    free_rule_part(env, lp, kind);
    pt = nullptr;
  }
  if (!pt) {
    pt = alloc_rule_part(env, kind, x->nvars, x->nrows, &x->bias.weights);
    if (!pt) {
      x->weights_on = 0;
      return KLVERR_NO_MEMORY;
    }
    pp->parts[kind] = pt;
  } else {
    // The heap's statistics and form carry over unless advanced starts are off.
    if (param_int(env, KLV_PARAM_ADVIND) == 0) price_candheap_reset(&pt->heap);
    for (int k = 0; k < pt->pivot_row.nnz; k++) {
      pt->pivot_row.val[pt->pivot_row.ind[k]] = 0.0;
      pt->marks[pt->pivot_row.ind[k]] = 0;
    }
  }
  x->rule = rule;
  x->weights_on = weights;
  pt->weights = weights ? x->weight : nullptr;
  pt->heap.weights = &x->bias.weights;  // the record may have been made afresh
  svec_packed_clear(&pt->rho);
  pt->pivot_row.nnz = 0;
  pt->pivot_split = 0;
  pt->stale = 1;
  collect_free(lp, pt);
  price_rejected_attach(lp, pt->rejected_list, PRICE_REJECTED_ROOM);
  pt->fw_var = pt->fw_pos = nullptr;
  int st = 0;
  if (kind == PRICE_PART_STEEP && rule == PRIMAL_RULE_STEEPQSTART)
    st = price_steep_alloc_framework(env, lp);
  // The row-wise matrix of the nonbasic columns, kept in step with the
  // basis by the basis update.
  if (!st) st = price_row_matrix_ensure(env, lp);
  if (st) {
    free_rule_part(env, lp, kind);
    price_free_row_matrix(env, lp);
    x->weights_on = 0;
    return st;
  }
  price_init_primal_signed_costs(lp, env_clock(env));
  price_primal_invalidate(lp);
  detclock_charge(env_clock(env), 2 * (uint64_t)x->nvars);
  return 0;
}
}  // namespace

void price_full_free(klvenv *env, klvlp *lp) { free_rule_part(env, lp, PRICE_PART_FULL); }

void price_devex_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_primal) return;
  free_rule_part(env, lp, PRICE_PART_DEVEX);
  if (lp->price_primal->ext && lp->price_primal->ext->weights_on == 1)
    lp->price_primal->ext->weights_on = 0;
}

void price_steep_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_primal) return;
  free_rule_part(env, lp, PRICE_PART_STEEP);
  if (lp->price_primal->ext && lp->price_primal->ext->weights_on == 2)
    lp->price_primal->ext->weights_on = 0;
}

int price_steep_alloc_framework(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return KLVERR_NO_PROBLEM;
  auto *pt = (price_rule_part *)lp->price_primal->parts[PRICE_PART_STEEP];
  if (!pt) return 0;
  const int64_t total = (int64_t)pt->nvars + (pt->nrows > 0 ? pt->nrows : 1);
  if (total > INT32_MAX) return KLVERR_NO_MEMORY;
  const splx_state *s = lp->splx;
  const int n = selector_dim(lp, pt);
  pt->fw_var = framework_room(pt);
  pt->fw_pos = pt->fw_var + pt->nvars;
  for (int j = 0; j < pt->nvars; j++)
    pt->fw_var[j] = (j < n && s && s->cstatus && s->cstatus[j] != 1) ? 1 : 0;
  for (int i = 0; i < pt->nrows; i++) pt->fw_pos[i] = 0;
  detclock_charge(env_clock(env), (uint64_t)total);
  return 0;
}

int price_partial_setup(klvenv *env, klvlp *lp, int rule) {
  if (!env || !lp_is_valid(lp) || !lp->price_primal || !lp->price_primal->ext)
    return KLVERR_NO_PROBLEM;
  price_primal_ext *x = ext_of(lp);
  // Partial pricing prices column by column from the duals; the row-wise
  // matrix is kept only for a dual record that uses it.
  if (!lp->dual_work) price_free_row_matrix(env, lp);
  price_full_free(env, lp);
  price_devex_free(env, lp);
  price_steep_free(env, lp);
  x->rule = rule == PRIMAL_RULE_AUTO ? PRIMAL_RULE_AUTO : PRIMAL_RULE_PARTIAL;
  x->weights_on = 0;
  const lp_data *d = lp->data;
  const int nv = d->ncols_work > 0 ? d->ncols_work : 0;
  const int n = d->ncols_rng;
  int c;
  const int lim = param_int(env, KLV_PARAM_PRICELIM);
  if (lim != 0)
    c = lim < nv ? lim : nv;
  else
    c = partial_list_size(n, d->nrows);
  if (c < 1) c = 1;
  int sections = n / c;
  if (sections < 1) sections = 1;
  const int64_t cap64 = (int64_t)c + nv / sections + 2;
  price_partial_part *pt = partial_of(lp);
  if (pt && (pt->capacity < cap64 || pt->nvars != x->nvars)) {
    price_partial_free(env, lp);
    pt = nullptr;
  }
  if (!pt) {
    uint64_t total = 0;
    if (!mem_size_add(&total, {{sizeof(price_partial_part), 1},
                               {4, PRICE_PARTIAL_REJECTED_ROOM},
                               {1, (int64_t)x->nvars},
                               {4, cap64},
                               {4, cap64},
                               {1, cap64},
                               {8, cap64}}))
      return KLVERR_NO_MEMORY;
    auto *block = (unsigned char *)env_alloc(env, (size_t)total);
    if (!block) return KLVERR_NO_MEMORY;
    pt = (price_partial_part *)block;
    std::memset(pt, 0, sizeof(*pt));
    unsigned char *at = block + mem_round16(sizeof(price_partial_part));
    pt->rejected_list = (int *)at;
    at += mem_round16(4 * (uint64_t)PRICE_PARTIAL_REJECTED_ROOM);
    pt->in_list = at;
    at += mem_round16((uint64_t)x->nvars);
    pt->perm = (int *)at;
    at += mem_round16(4 * (uint64_t)cap64);
    pt->cand = (int *)at;
    at += mem_round16(4 * (uint64_t)cap64);
    pt->dir = (char *)at;
    at += mem_round16((uint64_t)cap64);
    pt->score = (double *)at;
    pt->capacity = (int)cap64;
    pt->nvars = x->nvars;
    std::memset(pt->in_list, 0, (size_t)x->nvars);
    lp->price_primal->parts[0] = pt;
  } else {
    partial_clear_list(pt);
  }
  pt->keep = pt->target = c;
  pt->sections = sections;
  pt->next_section = 0;
  pt->len = 0;
  pt->rescan = 1;
  pt->found = 0.0;
  pt->bias = &x->bias;
  price_rejected_attach(lp, pt->rejected_list, PRICE_PARTIAL_REJECTED_ROOM);
  detclock_charge(env_clock(env), (uint64_t)x->nvars / 8 + 8);
  return 0;
}

int price_devex_setup(klvenv *env, klvlp *lp) {
  return rule_part_setup(env, lp, PRICE_PART_DEVEX, PRIMAL_RULE_DEVEX, 1);
}
int price_steep_setup(klvenv *env, klvlp *lp, int rule) {
  return rule_part_setup(
      env, lp, PRICE_PART_STEEP,
      rule == PRIMAL_RULE_STEEPQSTART ? PRIMAL_RULE_STEEPQSTART : PRIMAL_RULE_STEEP, 2);
}
int price_full_setup(klvenv *env, klvlp *lp) {
  return rule_part_setup(env, lp, PRICE_PART_FULL, PRIMAL_RULE_FULL, 0);
}

void price_partial_invalidate(klvlp *lp) {
  if (price_partial_part *pt = partial_of(lp)) pt->rescan = 1;
}
void price_partial_note_changed(klvlp *lp) { price_partial_invalidate(lp); }
double price_partial_chosen_dj(const klvlp *lp) {
  const price_partial_part *pt = partial_of(lp);
  return pt ? pt->found : 0.0;
}
void price_partial_reset_target(klvlp *lp) {
  if (price_partial_part *pt = partial_of(lp)) pt->target = pt->keep;
}

int price_partial_select(klvenv *env, klvlp *lp, double tol) {
  price_partial_part *pt = partial_of(lp);
  if (!pt || !lp_is_valid(lp) || !lp->splx) return -1;
  price_primal_ext *x = ext_of(lp);
  const splx_work *w = lp->splx_work;
  const int *marks = w ? w->colmarks : nullptr;
  const int nmarks = marks ? w->ncolmarks : 0;
  const int nv = lp->data->ncols_work < pt->nvars ? lp->data->ncols_work : pt->nvars;
  detclock *clock = env_clock(env);
  uint64_t units = 0;
  // 1. Trim to the best `keep` of the last sort order (the list is kept in
  // that order).
  while (pt->len > pt->keep) {
    pt->len--;
    pt->in_list[pt->cand[pt->len]] = 0;
  }
  // 2. Recompute the survivors (or only drop those no longer listable).
  int kept = 0;
  for (int k = 0; k < pt->len; k++) {
    const int j = pt->cand[k];
    bool stay = j < nv && priceable(lp, x, marks, nmarks, j);
    if (stay && (pt->rescan || pt->len == 0)) {
      const double d = price_primal_exact_dj(lp, j);
      x->dj[j] = d;
      char letter = 0;
      const double sc = partial_score(lp, x, j, d, tol, &letter);
      units += 4;
      if (sc < 0) {
        pt->dir[k] = letter;
        pt->score[k] = sc;
      } else {
        stay = false;
      }
    }
    if (!stay) {
      pt->in_list[j] = 0;
      continue;
    }
    pt->cand[kept] = j;
    pt->dir[kept] = pt->dir[k];
    pt->score[kept] = pt->score[k];
    kept++;
  }
  pt->len = kept;
  // 3. The next choice recomputes unless only a bound flip comes between.
  pt->rescan = 1;
  // 4. Section scan, at least one section.
  const int S = pt->sections;
  const int first = pt->next_section < S ? pt->next_section : 0;
  int k = first;
  for (int done = 0;;) {
    for (int j = k; j < nv; j += S) {
      units += 1;
      if (pt->in_list[j] || !priceable(lp, x, marks, nmarks, j)) continue;
      const double d = price_primal_exact_dj(lp, j);
      x->dj[j] = d;
      units += 4;
      char letter = 0;
      const double sc = partial_score(lp, x, j, d, tol, &letter);
      if (sc < 0 && pt->len < pt->capacity) {
        pt->cand[pt->len] = j;
        pt->dir[pt->len] = letter;
        pt->score[pt->len] = sc;
        pt->in_list[j] = 1;
        pt->len++;
      }
    }
    done++;
    k = k + 1 < S ? k + 1 : 0;
    if (pt->len > pt->target) {
      pt->next_section = k;
      break;
    }
    if (done >= S) {
      if (pt->target > 2) pt->target--;
      pt->next_section = first;
      break;
    }
  }
  // 5. Choice by score, ascending; the list is reordered to that order.
  int chosen = -1;
  while (pt->len > 0) {
    for (int t = 0; t < pt->len; t++) pt->perm[t] = t;
    sort_idx_by_double_asc(pt->len, pt->score, pt->perm, clock);
    {
      // Apply the permutation to the list (through the tail of perm's
      // capacity is not available: cycle-follow in place).
      for (int t = 0; t < pt->len; t++) {
        int cur = t;
        int next = pt->perm[cur];
        if (next < 0) continue;
        const int c0 = pt->cand[t];
        const char d0 = pt->dir[t];
        const double s0 = pt->score[t];
        while (next != t) {
          pt->cand[cur] = pt->cand[next];
          pt->dir[cur] = pt->dir[next];
          pt->score[cur] = pt->score[next];
          pt->perm[cur] = -1;
          cur = next;
          next = pt->perm[cur];
        }
        pt->cand[cur] = c0;
        pt->dir[cur] = d0;
        pt->score[cur] = s0;
        pt->perm[cur] = -1;
      }
      units += 3 * (uint64_t)pt->len;
    }
    const int j = pt->cand[0];
    const int st = lp->splx->cstatus[j];
    const int mode = pt->bias ? pt->bias->mode : 3;
    if (st != 3 && mode != 2 && mode != 7) {
      pt->found = pt->score[0];
      chosen = j;
      break;
    }
    const double d = price_primal_exact_dj(lp, j);
    x->dj[j] = d;
    units += 4;
    if (std::fabs(d) <= tol) {
      partial_drop(pt, 0);
      continue;
    }
    pt->found = st == 2 ? -d : d;
    chosen = j;
    break;
  }
  x->last_select_work = (int64_t)units;
  detclock_charge(clock, units);
  return chosen;
}

void price_partial_recompute(klvlp *lp, double *y, detclock *clock) {
  if (!lp_is_valid(lp) || !lp->splx || !lp_has_factor(lp)) return;
  lu_btran_dense(lp->factor, y, lp->splx->cB, clock);
  price_partial_invalidate(lp);
}

void price_partial_update(klvenv *env, klvlp *lp, int q, int r, int p, svec_packed *deferred,
                          double theta_d, double theta_unit, double *y, const svec_packed *rho,
                          detclock *clock) {
  price_partial_part *pt = partial_of(lp);
  price_primal_ext *x = ext_of(lp);
  (void)env;
  if (q >= 0) {
    if (p >= 0) {
      if (rho) {
        svec_packed_axpy(y, rho, clock, theta_d);
      } else if (deferred && deferred->len > 0) {
        svec_packed_append(deferred, r, theta_unit);
      } else {
        lu_btran_pivot_row(lp->factor, &x->unit, r, clock);
        svec_packed_axpy(y, &x->unit, clock, theta_unit);
      }
      if (pt) pt->rescan = 1;
    } else if (!deferred || deferred->len == 0) {
      // Bound flip: y is unchanged, so the other scores stay valid; the
      // flipped variable leaves the list at the next compaction.
      if (pt) {
        if (q < pt->nvars && pt->in_list[q]) {
          for (int k = 0; k < pt->len; k++)
            if (pt->cand[k] == q) {
              // Keep the sorted order: shift the tail down by one.
              for (int t = k + 1; t < pt->len; t++) {
                pt->cand[t - 1] = pt->cand[t];
                pt->dir[t - 1] = pt->dir[t];
                pt->score[t - 1] = pt->score[t];
              }
              pt->len--;
              break;
            }
          pt->in_list[q] = 0;
        }
        pt->rescan = 0;
      }
      return;
    }
  }
  if (deferred && deferred->len > 0) {
    apply_deferred(lp, deferred, y, clock);
    if (pt) pt->rescan = 1;
  }
}

void price_devex_recompute(klvlp *lp, detclock *clock) { price_compute_duals(lp, clock); }
void price_steep_recompute(klvlp *lp, detclock *clock) { price_compute_duals(lp, clock); }
void price_full_recompute(klvlp *lp, detclock *clock) { price_compute_duals(lp, clock); }

void price_primal_recompute(klvlp *lp, detclock *clock) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return;
  price_primal_ext *x = ext_of(lp);
  if (price_primal_is_partial(lp) && partial_of(lp)) {
    price_partial_recompute(lp, lp->splx->y, clock);
    lp->price_primal->marker = 0;
    lp->price_primal->dj_stale = 1;
  } else if (x->weights_on == 1)
    price_devex_recompute(lp, clock);
  else if (x->weights_on == 2)
    price_steep_recompute(lp, clock);
  else
    price_full_recompute(lp, clock);
}

// ---------------------------------------------------------------- named entries over the shared selector

void price_devex_note_changed(klvenv *env, klvlp *lp, int count, const int *list) {
  price_primal_note_changed(env, lp, count, list);
}
void price_steep_note_changed(klvenv *env, klvlp *lp, int count, const int *list) {
  price_primal_note_changed(env, lp, count, list);
}
void price_full_note_changed(klvenv *env, klvlp *lp, int count, const int *list) {
  price_primal_note_changed(env, lp, count, list);
}
int price_work_sample_due(const klvlp *lp) { return price_density_sample_due(lp) ? 1 : 0; }
void primal_phase_check(klvlp *lp, int flag, detclock *clock, double tol) {
  splx_set_phase(lp, flag, tol, clock);
}
