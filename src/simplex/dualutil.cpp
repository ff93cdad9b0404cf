// Routines of the dual simplex over the problem's records (simplex state,
// simplex work record, dual record, LU factor): the dual phase choice and
// its phase-1 box data, the phase-1 right-hand side, the dual objective and
// the sum of dual infeasibilities, the basic costs and bounds, the
// refactorization with its extended-precision fall-back, the preparation of
// a dual pass, the recomputation of duals and reduced costs, the refresh of
// x_B and the reduced costs of the fixed columns at the end of a run.  The
// dual pivots of crossover, the pivot operations and the superbasic clean-up
// use them on the records those codes keep.
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/dualsolve.h"
#include "simplex/dynrows.h"
#include "simplex/indexset.h"
#include "simplex/perturb.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"

namespace {

constexpr int AT_LOWER = 0, BASIC = 1, AT_UPPER = 2, FREE_NB = 3;

detclock *clock_of(klvenv *env) { return env ? env_clock(env) : detclock_get_dummy(); }

// The work record's column marks when they cover every variable.
const int *column_marks(const klvlp *lp) {
  const splx_work *w = lp->splx_work;
  return w && w->colmarks && w->ncolmarks >= lp->data->ncols_slk ? w->colmarks : nullptr;
}

bool fixed_mark(const int *marks, int j) { return marks && marks[j] == SPLX_MARK_FIXED; }

bool factor_has_updates(const klvlp *lp) { return lp->factor && lp->factor->update_count > 0; }

double sense_of(const klvlp *lp) { return lp->data->objsen == -1 ? -1.0 : 1.0; }

// x_B from the right-hand side of the current mode (phase-1 box form in
// mode 1; the normal form otherwise, recomputed only after an iteration).
void rhs_and_ftran(klvlp *lp, detclock *clock) {
  splx_work *w = lp->splx_work;
  if (lp->dual_work && lp->dual_work->dual_mode == 1)
    dual_compute_basic_rhs(lp, w->rhs_work, clock);
  else if (lp->splx->itcnt != 0)
    splx_compute_basic_rhs(lp, w->rhs_work, clock);
  lu_ftran_dense(lp->factor, lp->splx->xB, w->rhs_work, clock);
}

}  // namespace

int dual_is_dual_feasible(const klvlp *lp, detclock *clock, double tol) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int *marks = column_marks(lp);
  const int nmat = d->ncols_rng, nvars = d->ncols_slk;
  for (int j = 0; j < nmat; j++) {
    if (fixed_mark(marks, j)) continue;
    const double dj = s->d[j];
    const bool bad = s->cstatus[j] == FREE_NB ? std::fabs(dj) > tol : dj < -tol;
    if (bad) {
      detclock_charge(clock, 2 * (uint64_t)(j + 1));
      return 0;
    }
  }
  uint64_t units = 3 * (uint64_t)nmat;
  for (int j = nmat; j < nvars; j++) {
    units++;
    if (s->d[j] < -tol) {
      detclock_charge(clock, units);
      return 0;
    }
  }
  detclock_charge(clock, units);
  return 1;
}

void dual_aux_classify(klvlp *lp, int j, double tol) {
  dual_work *dw = lp->dual_work;
  if (!dw || j < 0 || j >= lp->data->ncols_slk) return;
  dw->aux_feasible[j] = 0;
  dw->aux_infeasible[j] = 0;
  dw->aux_value[j] = 0;
  const int st = lp->splx->cstatus[j];
  if (st == BASIC || fixed_mark(column_marks(lp), j)) return;
  const bool infeasible = lp->splx->d[j] < -tol;
  if (st == FREE_NB) {
    dw->aux_infeasible[j] = infeasible ? 1 : 0;
    dw->aux_feasible[j] = infeasible ? 0 : 1;
    dw->aux_value[j] = infeasible ? 1.0 : -1.0;
    return;
  }
  if (infeasible) {
    dw->aux_infeasible[j] = 1;
    dw->aux_value[j] = st == AT_UPPER ? -1.0 : 1.0;
  } else {
    dw->aux_feasible[j] = 1;
  }
}

void dual_compute_basic_rhs(const klvlp *lp, double *rhs, detclock *clock) {
  const lp_data *d = lp->data;
  const dual_work *dw = lp->dual_work;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  for (int i = 0; i < m; i++) rhs[i] = 0.0;
  uint64_t units = (uint64_t)m + 2 * (uint64_t)nmat + 4 * (uint64_t)(nvars - nmat);
  for (int j = 0; j < nmat; j++) {
    const double v = dw->aux_value[j];
    if (v == 0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) rhs[d->matind[k]] -= d->matval[k] * v;
    units += 3 * (uint64_t)(e - b);
  }
  for (int j = nmat; j < nvars; j++)
    rhs[d->slack_row[j - nmat]] -= d->slack_val[j - nmat] * dw->aux_value[j];
  detclock_charge(clock, units);
}

double dual_objective_value(klvlp *lp, int in_solver_scale, int mode, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  const int *marks = column_marks(lp);
  if (mode == 1) {
    // The sum of the dual infeasibilities, without tolerance.
    const bool unscale = in_solver_scale == 0 && lp_is_scaled(lp) && d->colscale && d->rowscale;
    double sum = 0;
    for (int j = 0; j < nvars; j++) {
      const double dj = s->d[j];
      double term = 0;
      if (dj < 0 && (j >= nmat || !marks || marks[j] == 0))
        term = -dj;
      else if (s->cstatus[j] == FREE_NB)
        term = std::fabs(dj);
      if (term != 0 && unscale)
        term = j < nmat ? term * d->colscale[j] : term / d->rowscale[d->slack_row[j - nmat]];
      sum += term;
    }
    detclock_charge(clock, 3 * (uint64_t)nvars);
    return sum;
  }
  if (factor_has_updates(lp) || s->duals_stale) {
    lu_btran_dense(lp->factor, s->y, s->cB, clock);
    s->duals_stale = 0;
  }
  double z = 0;
  for (int i = 0; i < m; i++) z += s->y[i] * d->rhs[i];
  for (int j = 0; j < nmat; j++) {
    if (fixed_mark(marks, j)) continue;
    switch (s->cstatus[j]) {
      case AT_UPPER: z -= s->d[j] * d->ub[j]; break;
      case AT_LOWER: z += s->d[j] * d->lb[j]; break;
      case FREE_NB: {
        const int p = splx_indexset_find(&s->psuper, j);
        if (p >= 0) z += s->d[j] * s->psuper.values[p];
        break;
      }
      default: break;
    }
  }
  z += splx_indexset_dot_bounds(&s->dsuper, s->head, nmat, d->lb, d->ub, clock);
  detclock_charge(clock, 2 * (uint64_t)m + 2 * (uint64_t)nmat);
  const double objective_offset = lp->splx_work ? lp->splx_work->objective_offset : 0.0;
  return sense_of(lp) * z + objective_offset;
}

void dual_set_phase2(klvlp *lp, detclock *clock) {
  splx_compute_basic_rhs(lp, lp->splx_work->rhs_work, clock);
  if (lp->dual_work) lp->dual_work->dual_mode = 2;
}

int dual_choose_phase(klvenv *env, klvlp *lp, int keep, double tol) {
  detclock *clock = clock_of(env);
  dual_work *dw = lp->dual_work;
  if (dual_is_dual_feasible(lp, clock, tol)) {
    splx_compute_basic_rhs(lp, lp->splx_work->rhs_work, clock);
    dw->dual_mode = 2;
  } else {
    if (dw->dual_mode == 2 && keep == 0) {
      // A fall-back from phase 2: a tighter base tolerance, or a looser
      // optimality tolerance once the base is at its floor.
      if (dw->dual_tol_base > 1e-13)
        splx_tol_tighten(&dw->dual_tol_base);
      else
        splx_tol_relax(&dw->opt_tol);
      dw->dual_tol = dw->dual_tol_base;
    }
    const int nvars = lp->data->ncols_slk;
    for (int j = 0; j < nvars; j++) dual_aux_classify(lp, j, dw->dual_tol);
    detclock_charge(clock, (uint64_t)nvars);
    dual_compute_basic_rhs(lp, lp->splx_work->rhs_work, clock);
    dw->dual_mode = 1;
  }
  dw->refresh_pending = SPLX_BI;
  lp->splx->objective[0] = dual_objective_value(lp, 1, dw->dual_mode, clock);
  return 0;
}

void splx_load_basic_costs(klvlp *lp, const double *lb, const double *ub, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const dual_work *dw = lp->dual_work;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  const double sense = sense_of(lp);
  if (dw && dw->dual_mode == 2) {
    // Phase 2 takes the implied bounds where the problem data hold them.
    if (d->lb_aux) lb = d->lb_aux;
    if (d->ub_aux) ub = d->ub_aux;
  }
  for (int i = 0; i < m; i++) {
    const int h = s->head[i];
    s->cB[i] = h >= 0 && h < nvars && dw ? dw->work_cost[h] * sense : 0.0;
    if (h < 0 || h >= nvars) {
      s->basic_lb[i] = s->basic_ub[i] = 0.0;  // artificial
    } else if (h < nmat) {
      s->basic_lb[i] = lb[h];
      s->basic_ub[i] = ub[h];
    } else {
      s->basic_lb[i] = 0.0;
      s->basic_ub[i] = SPLX_INF;
    }
  }
  splx_indexset_subtract_from(&s->dsuper, s->cB, clock);
  s->costs_loaded = 1;
  detclock_charge(clock, 5 * (uint64_t)m);
}

void splx_recompute_duals(klvlp *lp, double *d, double *y, detclock *clock) {
  lp->splx->duals_stale = 0;
  price_compute_signed_djs(lp, y, d, lp->dual_work->signed_djs, clock);
}

int dual_refactor(klvenv *env, klvlp *lp) {
  detclock *clock = clock_of(env);
  // Dynamic rows leave at a refactorization, between runs and inside a
  // run (the factorization below is the one the smaller matrix needs), but
  // not in the middle of a basis change (a refactorization inside the
  // factor update: the engine runs the removal once its pivot completes).
  if (!lu_refactor_in_update(lp))
    if (int st = dynrows_remove(env, lp, nullptr)) return st;
  splx_work *w = lp->splx_work;
  // A run in progress keeps positions, weights and reduced costs of its
  // own: it follows the factorization (and takes over the recomputation of
  // the duals and the choice after a repair).
  const bool engine = dual_engine_factor_begin(env, lp);
  const auto fail = [&](int code) { return engine ? dual_engine_factor_end(env, lp, code) : code; };
  int st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, w->sing_tol);
  const bool repaired = st == LUSTAT_REPAIRED;
  if (repaired) {
    // A repaired basis on the double-precision factor: once more in
    // extended precision, unless hidden parameter 1093 says otherwise.
    if (splx_param_int(env, 1093) == 0 && lp->factor && !lp->factor->is_extended) {
      if ((st = lu_switch_to_extended(env, lp))) return fail(st);
      st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, w->sing_tol);
      if (st != 0 && st != LUSTAT_REPAIRED) return fail(st);
    }
    dual_init_signed_djs(lp, clock);
    splx_load_basic_costs(lp, lp->data->lb, lp->data->ub, clock);
  } else if (st) {
    return fail(st);
  }
  if (engine) return dual_engine_factor_end(env, lp, repaired ? LUSTAT_REPAIRED : 0);
  splx_recompute_duals(lp, lp->splx->d, lp->splx->y, clock);
  if (repaired) {
    dual_choose_phase(env, lp, 1, lp->dual_work->opt_tol);
    splx_progress_reset(&lp->dual_work->progress, lp);
  }
  return 0;
}

int dual_prepare_pass(klvenv *env, klvlp *lp) {
  detclock *clock = clock_of(env);
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  dual_work *dw = lp->dual_work;
  const lp_data *d = lp->data;
  if (!lp->factor || !lp->factor->has_factor || (s->itcnt != 0 && factor_has_updates(lp))) {
    const int st = lu_factor_basis(env, lp, &w->markowitz, s->itcnt != 0 ? 1 : 0, nullptr,
                                   w->sing_tol);
    if (st != 0 && st != LUSTAT_REPAIRED) return st;
  }
  if (!dw->signed_djs_valid) dual_init_signed_djs(lp, clock);
  if (!s->costs_loaded) splx_load_basic_costs(lp, d->lb, d->ub, clock);
  splx_recompute_duals(lp, s->d, s->y, clock);
  if (w->flip_pending) {
    // Boxed columns that the start left dual infeasible go to their other
    // bound; the row-wise matrix follows them in one list.
    w->flip_pending = 0;
    const int *marks = column_marks(lp);
    int *list = dw->flip_list.ind;
    int count = 0;
    for (int j = 0; j < d->ncols_rng; j++) {
      if (fixed_mark(marks, j) || !(s->d[j] < -dw->opt_tol) || s->cstatus[j] == FREE_NB ||
          s->cstatus[j] == BASIC || !(d->lb[j] > -SPLX_INF) || !(d->ub[j] < SPLX_INF))
        continue;
      s->cstatus[j] = s->cstatus[j] == AT_LOWER ? AT_UPPER : AT_LOWER;
      s->d[j] = -s->d[j];
      splx_refresh_signed_cost(lp, j);
      if (list) list[count++] = j;
    }
    detclock_charge(clock, 3 * (uint64_t)d->ncols_rng);
    if (count > 0) price_row_matrix_flip_columns(lp, count, list, dw->work_ints, clock);
  }
  return dual_choose_phase(env, lp, 1, dw->opt_tol);
}

void dual_refresh_xb(klvlp *lp, detclock *clock) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx_work || !lp->factor) return;
  rhs_and_ftran(lp, clock);
  if (lp->splx->method == 2 && lp->dual_work) {
    dual_price_invalidate(lp->dual_work);
    lp->dual_work->factor_count_seen = lp->splx_work->factor_count;
  }
}

void dual_price_fixed_columns(klvlp *lp, double *d, int mode, detclock *clock) {
  if (!lp_is_valid(lp) || !lp->splx || !d) return;
  const lp_data *data = lp->data;
  splx_state *s = lp->splx;
  const int m = data->nrows, nmat = data->ncols_rng;
  for (int i = 0; i < m; i++)
    if (s->head[i] >= 0) d[s->head[i]] = 0.0;
  uint64_t units = 2 * (uint64_t)m;
  const splx_work *w = lp->splx_work;
  const int listed = w && w->saved_index && w->fixed_shifted ? w->fixed_count : 0;
  const double sense = sense_of(lp);
  for (int k = 0; k < listed; k++) {
    const int j = w->saved_index[k];
    units += 3;
    if (j < 0 || j >= nmat || (s->cstatus[j] != AT_LOWER && s->cstatus[j] != AT_UPPER)) continue;
    if (mode == 1) {
      d[j] = 0.0;
      continue;
    }
    double dj = sense * data->obj[j];
    const int64_t b = data->matbeg[j], e = b + data->matcnt[j];
    for (int64_t t = b; t < e; t++) dj -= s->y[data->matind[t]] * data->matval[t];
    units += 3 * (uint64_t)(e - b);
    // The column sits at the bound where it is dual feasible.
    if (dj < 0) {
      s->cstatus[j] = AT_UPPER;
      d[j] = -dj;
    } else {
      s->cstatus[j] = AT_LOWER;
      d[j] = dj;
    }
  }
  detclock_charge(clock, units);
}
