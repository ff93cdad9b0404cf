// The primal simplex: one iteration (pricing, ratio test with Harris
// tolerances, basis change with the pivot-row update of the reduced costs and
// of the pricing weights, the Forrest-Tomlin update of the factor), the
// verdicts of the composite method with their re-checks, the iteration log,
// the driver and the optimizer core behind KLVprimopt.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/opt_cores.h"
#include "env/callbacks.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "simplex/basis.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/disabled.h"
#include "simplex/dopivot.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/privenv.h"
#include "simplex/ratio.h"
#include "simplex/sift.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/check.h"
#include "util/random_scope.h"

// The LP simplex driver of the method drivers; while it is absent the primal
// optimizer runs the primal simplex on the problem itself.
int lp_simplex_solve(klvenv *env, klvlp *lp, int method, clock_timer *timer);
#pragma weak lp_simplex_solve
// The LP symmetry start of the presolve: while it is not part of the build
// the primal driver starts without it.
int pre_symmetry_start(klvenv *env, klvlp *lp, int mode, clock_timer *timer)
    __attribute__((weak));

namespace {

inline price_primal_ext *ext_of(const klvlp *lp) { return lp->price_primal->ext; }

// ---------------------------------------------------------------- helpers

double entering_value(const klvlp *lp, int q) {
  const splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  switch (s->cstatus[q]) {
    case 0:
      return x->lb[q];
    case 2:
      return x->ub[q];
    default: {
      int p = splx_indexset_find(&s->psuper, q);
      return p >= 0 && s->psuper.values ? s->psuper.values[p] : 0.0;
    }
  }
}

void reject_candidate(klvenv *env, klvlp *lp, int q) {
  splx_work *w = lp->splx_work;
  if (!w->colmarks || q < 0 || q >= w->ncolmarks || w->colmarks[q] == SPLX_MARK_REJECTED) return;
  w->colmarks[q] = SPLX_MARK_REJECTED;
  w->col_marks_active = 1;
  price_rejected_note(lp, q);
  price_primal_note_changed(env, lp, 1, &q);
}

void readmit_rejected(klvlp *lp) {
  splx_work *w = lp->splx_work;
  price_rejected_readmit(lp, w->colmarks, w->colmarks ? w->ncolmarks : 0, nullptr);
  price_primal_invalidate(lp);
}

bool any_dropped(const klvlp *lp) {
  const splx_work *w = lp->splx_work;
  if (!w || !w->colmarks) return false;
  const int n = lp->data->ncols < w->ncolmarks ? lp->data->ncols : w->ncolmarks;
  for (int j = 0; j < n; j++)
    if (w->colmarks[j] == SPLX_MARK_DUALFIX) return true;
  return false;
}

// Columns that a singular basis made the factorization drop from pricing
// (mark 32) come back once the loop has ended optimal or infeasible: each is
// readmitted and its reduced cost in the phase checked against the pricing
// tolerance.  Violations send the loop round once more (one re-inclusion per
// run); violations after that give the status of the best numerical
// solution.  The duals must be current.
}  // namespace

void splx_entering_direction(const klvlp *lp, int j, int *direction, double *rate) {
  const double d = lp->price_primal->ext->dj[j];
  switch (lp->splx->cstatus[j]) {
    case 0:
      *direction = 'I';
      *rate = d;
      return;
    case 2:
      *direction = 'D';
      *rate = d;
      return;
    default:
      if (d > 0) {
        *direction = 'D';
        *rate = -d;
      } else {
        *direction = 'I';
        *rate = d;
      }
  }
}

void splx_entering_range(const klvlp *lp, int j, int direction, double *range) {
  const price_primal_ext *x = ext_of(lp);
  const double l = x->lb[j], u = x->ub[j];
  if (lp->splx->cstatus[j] == 3) {
    const double v = entering_value(lp, j);
    if (direction == 'I')
      *range = u < SPLX_INF ? u - v : SPLX_NOSTEP;
    else if (direction == 'D')
      *range = l > -SPLX_INF ? v - l : SPLX_NOSTEP;
    else
      *range = SPLX_NOSTEP;
    return;
  }
  *range = l > -SPLX_INF && u < SPLX_INF ? u - l : SPLX_NOSTEP;
}

void splx_compute_reduced_costs(klvlp *lp, double *out, int flag, detclock *clock) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const price_primal_work *pp = lp->price_primal;
  const price_primal_ext *x = pp->ext;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  const bool p2 = pp->phase == 2;
  const bool marks = w && w->colmarks && w->bound_kinds_ok;
  auto fixed = [&](int j) {
    return marks && j < w->ncolmarks && w->colmarks[j] == SPLX_MARK_FIXED;
  };
  auto matrix_dj = [&](int j) {
    const double c = p2 && j < d->ncols ? (d->objsen == 1 ? d->obj[j] : -d->obj[j]) : 0.0;
    return c - splx_col_dot(lp, j, s->y);
  };
  // A fixed column at a bound whose signed reduced cost is negative is moved
  // to its other bound (the same value), where the sign is right.
  auto store = [&](int j, double dj) {
    const int st = s->cstatus[j];
    double v = st == 2 ? -dj : dj;
    if (v < 0 && (st == 0 || st == 2) && fixed(j)) {
      s->cstatus[j] = 2 - st;
      v = -v;
    }
    out[j] = v;
  };
  uint64_t units = 0;
  const bool partial = price_primal_is_partial(lp);
  if (partial || (lp->solstat != KLV_STAT_OPTIMAL && flag == 0)) {
    for (int i = 0; i < m; i++) {
      const int j = s->head[i];
      if (j >= 0 && j < d->ncols_work) out[j] = p2 ? 0.0 : -s->cB[i];
    }
    for (int j = 0; j < nmat; j++) {
      if (s->cstatus[j] == 1) continue;
      store(j, matrix_dj(j));
      units += 3 * (uint64_t)d->matcnt[j] + 2;
    }
    if (partial || s->itcnt == x->iter_at_setup || pp->marker == SPLX_BI) {
      for (int j = nmat; j < nvars; j++) {
        if (s->cstatus[j] == 1) continue;
        store(j, -s->y[d->slack_row[j - nmat]] * d->slack_val[j - nmat]);
        units += 3;
      }
    }
  } else {
    for (int i = 0; i < m; i++) {
      const int j = s->head[i];
      if (j >= 0 && j < d->ncols_work) out[j] = 0.0;
    }
    for (int j = 0; j < nmat; j++) {
      if (!fixed(j) || s->cstatus[j] == 1) continue;
      units += 2;
      if (flag == 1) {
        out[j] = 0.0;
        continue;
      }
      if (s->cstatus[j] != 0 && s->cstatus[j] != 2) continue;
      const double dj = matrix_dj(j);
      units += 3 * (uint64_t)d->matcnt[j];
      s->cstatus[j] = dj < 0 ? 2 : 0;
      out[j] = std::fabs(dj);
    }
  }
  detclock_charge(clock, units + 2 * (uint64_t)m);
}

void splx_primal_check_dropped(klvenv *env, klvlp *lp, int *reinclusions) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  if (!w->colmarks) return;
  const int n = d->ncols < w->ncolmarks ? d->ncols : w->ncolmarks;
  const bool display = param_int(env, KLV_PARAM_SIMDISPLAY) != 0;
  const double threshold = pp->phase == 1 ? -x->p1_opt_tol : -x->opt_tol;
  char **names = d->colnames ? nameset_names(d->colnames) : nullptr;
  int64_t readmitted = 0, violations = 0;
  for (int j = 0; j < n; j++) {
    if (w->colmarks[j] != SPLX_MARK_DUALFIX) continue;
    w->colmarks[j] = 0;
    readmitted++;
    double dj = price_primal_exact_dj(lp, j);
    x->dj[j] = dj;
    if (s->cstatus[j] == 1) continue;
    if (s->cstatus[j] == 2)
      dj = -dj;
    else if (s->cstatus[j] == 3)
      dj = -std::fabs(dj);
    if (dj < threshold) {
      violations++;
      if (display) {
        detclock_pause_scope quiet(env);
        char buf[64];
        msg_printf(env, env->chan_warning,
                   lp_is_scaled(lp) ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                                    : "Reduced cost of dropped variable '%.255s' = %g\n",
                   util_colname_or_default(names, d->ncols, j, buf), dj);
      }
    }
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)n);
  if (readmitted == 0) return;
  price_primal_invalidate(lp);
  detclock_pause_scope quiet(env);
  if (violations > 0 && *reinclusions == 0) {
    ++*reinclusions;
    if (display) msg_printf(env, env->chan_warning, "Attempting to reinclude dropped variables.\n");
    lp->solstat = 0;
    s->pfeas = s->dfeas = 0;
    return;
  }
  if (violations == 0) {
    if (display)
      msg_printf(env, env->chan_warning, "Dropped variables satisfy optimality criteria.\n");
    return;
  }
  if (display)
    msg_printf(env, env->chan_warning, "There are %lld violations to optimality.\n",
               (long long)violations);
  lp->solstat = KLV_STAT_NUM_BEST;
  s->pfeas = s->dfeas = pp->phase == 2 ? 1 : 0;
}

namespace {

// A working tolerance raised to cover a residual counts as one change of the
// run; from the third change on, a raise that did not grow it by more than
// 1e-10 puts it back and loosens it one step instead.
void note_tolerance_change(price_primal_ext *x, double *t, double old) {
  if (++x->tol_changes > 2 && !(*t > old + 1e-10)) {
    *t = old;
    splx_tol_increase(t);
  }
}

int refactor_and_price(klvenv *env, klvlp *lp) {
  int st = splx_refactor_primal(env, lp);
  if (st) return st;
  price_primal_recompute(lp, env_clock(env));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- pricing step

int splx_pricing_step(klvenv *env, klvlp *lp, int *entering) {
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  *entering = -1;
  if (pp->marker == SPLX_BI) price_primal_recompute(lp, clock);
  // Early end of phase 1: a sum of infeasibilities below m x F with every
  // basic value within t of its bounds counts as if pricing had found no
  // column, so that the end of the phase goes through the re-checks below.
  bool early_end = pp->phase == 1 &&
                   s->objective[0] < (double)lp->data->nrows * x->feas_tol &&
                   splx_basic_feasible(lp, x->p1_tol2, clock);
  int finer = 0;
  // The raises of the working tolerances are made once per step: F (and O)
  // when a phase-2 basis fails its feasibility test, O when a re-check on a
  // fresh factorization finds a column after all, F, t and P when phase 1
  // finds none.
  bool rechecked = false, feas_raised = false, p1_raised = false;
  for (int attempt = 0; attempt < 12; attempt++) {
    const double tol = pp->phase == 1 ? x->p1_opt_tol : x->opt_tol;
    int q = -1;
    if (early_end) {
      early_end = false;
    } else {
      q = price_primal_select(env, lp, tol);
      if (q == -2) {
        price_compute_duals(lp, clock);
        q = price_primal_select(env, lp, tol);
        if (q == -2) q = -1;
      }
    }
    if (q >= 0) {
      if (rechecked && pp->phase == 2) {
        // Pricing found nothing before the fresh factorization: the
        // optimality tolerance must cover the dual residual.
        const double old = x->opt_tol;
        splx_dual_residual_tol(lp, &x->opt_tol, clock);
        note_tolerance_change(x, &x->opt_tol, old);
      }
      *entering = q;
      return 0;
    }
    // No candidate: re-check on a fresh factorization with everything
    // readmitted (with hidden parameter 1017 set, a phase-2 verdict reached
    // at the user's tolerances with nothing rejected is trusted as it is).
    const bool trusted = pp->phase == 2 && pp->nrejected == 0 && splx_param_int(env, 1017) > 0 &&
                         splx_tolerances_at_user_level(env, lp);
    if (attempt == 0 && !trusted &&
        (lp->factor->update_count > 0 || pp->nrejected > 0 || s->itcnt != x->recheck_iter)) {
      x->recheck_iter = s->itcnt;
      rechecked = true;
      readmit_rejected(lp);
      int st = splx_refactor_primal(env, lp);
      if (st) return st;
      splx_set_phase(lp, 1, x->feas_tol, clock);
      price_compute_duals(lp, clock);
      continue;
    }
    if (pp->phase == 2) {
      if (!splx_basic_feasible(lp, x->feas_tol, clock)) {
        if (!feas_raised && !lp->price_primal->pricing_stored && !any_dropped(lp)) {
          // The feasibility tolerance must cover the primal residual of the
          // basic solution (computed afresh), the optimality tolerance the
          // dual one; then the phase is decided again.
          feas_raised = true;
          const double old = x->feas_tol;
          if (!rechecked) splx_primal_basic_values(lp, clock);
          splx_primal_residual_tol(lp, &x->feas_tol, clock);
          note_tolerance_change(x, &x->feas_tol, old);
          splx_dual_residual_tol(lp, &x->opt_tol, clock);
          splx_set_phase(lp, 0, x->feas_tol, clock);
          price_compute_duals(lp, clock);
          continue;
        }
        splx_set_phase(lp, 0, x->feas_tol, clock);
        price_compute_duals(lp, clock);
        if (pp->phase == 1) continue;
      }
      lp->solstat = KLV_STAT_OPTIMAL;
      s->pfeas = s->dfeas = 1;
      return 0;
    }
    if (!p1_raised && !splx_basic_feasible(lp, x->feas_tol, clock)) {
      // Phase 1 without a candidate: the feasibility tolerance covers the
      // primal residual; values still outside it get a finer phase-1 cost
      // table (or, at the finest, a looser F); the pricing tolerance of
      // phase 1 covers the dual residual of the new costs.
      p1_raised = true;
      if (!rechecked) splx_primal_basic_values(lp, clock);
      splx_primal_residual_tol(lp, &x->feas_tol, clock);
      if (!splx_basic_feasible(lp, x->feas_tol, clock)) {
        if (x->p1_tol2 > 1e-13)
          splx_tol_decrease(&x->p1_tol2);
        else
          splx_tol_increase(&x->feas_tol);
      }
      for (int i = 0; i < lp->data->nrows; i++) splx_phase1_row(lp, i);
      price_compute_duals(lp, clock);
      splx_dual_residual_tol(lp, &x->p1_opt_tol, clock);
      continue;
    }
    splx_set_phase(lp, 0, x->feas_tol, clock);
    price_compute_duals(lp, clock);
    if (pp->phase == 2) {
      if (int sw = price_switch_primal(env, lp)) return sw;
      continue;
    }
    if (x->p1_tol2 > 1e-13 && finer < 6) {
      // Before the verdict stands: a finer phase-1 cost table, so that
      // basic values just outside their bounds count with their true side.
      finer++;
      splx_tol_tighten(&x->p1_tol2);
      for (int i = 0; i < lp->data->nrows; i++) splx_phase1_row(lp, i);
      price_compute_duals(lp, clock);
      continue;
    }
    lp->solstat = KLV_STAT_INFEASIBLE;
    s->pfeas = s->dfeas = 0;
    return 0;
  }
  lp->solstat = pp->phase == 2 ? KLV_STAT_OPTIMAL : KLV_STAT_INFEASIBLE;
  s->pfeas = s->dfeas = pp->phase == 2 ? 1 : 0;
  return 0;
}

namespace {

// ---------------------------------------------------------------- pivot step

// The ratio test of the phase on the entering column in x->col: 0 with the
// leaving position (or -1: the entering variable reaches its other bound),
// the step, the bound the leaving variable takes and the predicted objective
// change in the ratio-test record; 2 unbounded; 9003 unstable.  A leaving
// variable slightly beyond its bound has that bound shifted in the working
// bounds, counted in the record's perturbation record (not once leaving
// bounds are frozen for the run).
int primal_ratio_test(klvenv *env, klvlp *lp, int q, int dir, double dq, double range) {
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  ratio_work *rw = x->ratio;
  x->view = primal_view(lp);
  rw->primal = &x->view;
  rw->perturb = x->no_bound_shifts ? nullptr : &x->perturb;
  rw->pivot_tol = 1e-8;
  const int letter = dir > 0 ? 'I' : 'D';
  // The slope of the objective along the move: the reduced cost signed by
  // the direction (negative when the move improves).
  const double slope = dir * dq;
  if (pp->phase == 1) {
    rw->feas_tol = std::fmax(x->p1_tol2, 1e-9);
    rw->p1cost = lp->splx->cB;
    return ratio_primal_phase1(env, rw, lp, letter, &x->col, slope, range);
  }
  rw->feas_tol = x->feas_tol;
  rw->p1cost = nullptr;
  return ratio_primal(env, rw, lp, letter, &x->col, q, slope, range);
}

// Bound shift for a leaving variable that lies slightly beyond the bound it
// stops at (the step would be negative and the objective would worsen): the
// bound moves outward by its violation, at least ten tolerances, so that the
// pivot goes ahead with a step of about zero.  The working bounds count as
// perturbed from then on and come back at the next verdict.  1 when shifted.
int shift_leaving_bound(klvlp *lp, int i, int dir, double tol) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  price_primal_ext *x = ext_of(lp);
  if (i < 0 || i >= d->nrows) return 0;
  const int j = s->head[i];
  if (j < 0) return 0;
  if (j >= d->ncols_slk) {
    // An artificial stays at zero: a value within the tolerance is taken as
    // zero so that it leaves with a step of zero.
    if (!(std::fabs(s->xB[i]) <= tol)) return 0;
    s->xB[i] = 0.0;
    return 1;
  }
  if (lp->price_primal->phase == 1 && s->cB[i] != 0.0) return 0;  // an infeasible one
  const double a = dir * x->col.val[i];
  const double v = s->xB[i];
  if (a > 0) {
    double g = s->basic_lb[i] - v;
    if (g < 10 * tol) g = 10 * tol;
    if (!(g <= 1000) || !(s->basic_lb[i] > -SPLX_INF)) return 0;
    s->basic_lb[i] -= g;
    x->lb[j] -= g;
  } else {
    double g = v - s->basic_ub[i];
    if (g < 10 * tol) g = 10 * tol;
    if (!(g <= 1000) || !(s->basic_ub[i] < SPLX_INF)) return 0;
    s->basic_ub[i] += g;
    x->ub[j] += g;
  }
  x->perturbed = 1;
  return 1;
}

// Basis change of a pivot (r >= 0) or a bound flip (r = -1) through the
// shared update, with the primal's own reduced costs and duals kept by the
// caller.
int primal_basis_change(klvenv *env, klvlp *lp, int r, int leave_status, int q,
                        const double *obj_change) {
  price_primal_ext *x = ext_of(lp);
  x->in_iteration = 1;
  const int st = splx_basis_update(env, lp, r, leave_status, q, nullptr, obj_change, &x->col,
                                   r >= 0 ? &x->rho : nullptr, nullptr);
  x->in_iteration = 0;
  return st;
}

int refactor_limit(klvenv *env) {
  int interval = 0, automatic = 1;
  env_get_refactor_interval(env, &interval, &automatic);
  return automatic ? 100 : (interval > 0 ? interval : 100);
}

// Ratio test and basis change for the entering column of the work record,
// moving in `letter` ('I' up, 'D' down) with reduced cost dq; the step goes
// to *step_out.  With `check` a pivot that is tiny beside its column's
// largest entry while the step is huge counts as unstable (the next basis
// would be nearly singular), so does a pivot the factor update refuses, and
// a step that passes the objective limit is not taken (hidden parameter 1017
// above 2).  0 done (pivot, bound flip or verdict), SPLX_UNSTABLE reject the
// candidate, SPLX_PIVOT_RETRY start again from pricing, or an error.
int ratio_pivot(klvenv *env, klvlp *lp, int letter, double *step_out, double dq, bool check) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  const int q = w->enter;
  const int dir = letter == 'D' ? -1 : 1;
  *step_out = 0.0;
  if (q < 0 || q >= x->nvars) return SPLX_UNSTABLE;
  svec_packed colv{};
  lp_column_view(lp, q, &colv);
  if (price_density_sample_due(lp)) {
    // Density sample for the automatic pricing choice: the fill counted by
    // the solve of the entering column.
    int64_t fill = 0;
    lu_ftran_sparse_spike_count(lp->factor, &x->col, &colv, &fill, clock);
    price_stat_fill(x, (double)fill);
  } else {
    lu_ftran_sparse_spike(lp->factor, &x->col, &colv, clock);
  }
  double range = SPLX_NOSTEP;
  splx_entering_range(lp, q, letter, &range);
  int rs = primal_ratio_test(env, lp, q, dir, dq, range);
  for (int shifts = 0; rs == SPLX_UNSTABLE && shifts < 8 && !x->no_bound_shifts; shifts++) {
    // A sound pivot whose step is negative: shift the leaving bound.
    const ratio_work *rw = x->ratio;
    const int i = rw->result_index;
    if (i < 0 || i >= d->nrows || !(rw->step < 0)) break;
    const double a = std::fabs(x->col.val[i]);
    if (a < 1e-8 || a < 1e-8 * rw->max_alpha) break;
    if (!shift_leaving_bound(lp, i, dir, rw->feas_tol)) break;
    x->shift_count++;
    rs = primal_ratio_test(env, lp, q, dir, dq, range);
  }
  if (check && rs == 0 && x->ratio->result_index >= 0 &&
      std::fabs(x->col.val[x->ratio->result_index]) < 1e-7 * x->ratio->max_alpha &&
      std::fabs(x->ratio->step) * x->ratio->max_alpha > 1e6) {
    // A pivot this small beside the column's largest entry makes the next
    // basis nearly singular (and the step huge).
    rs = SPLX_UNSTABLE;
  }
  if (check && rs == 0 && x->ratio->result_index >= 0) {
    // The factor update with this pivot must stay stable (a pivot of at most
    // 1e-13 or an eta row growing beyond 1e8 times it is refused); a refused
    // candidate leaves the factor's update lists empty.
    const int r = x->ratio->result_index;
    int ust = 0;
    lu_check_update(lp, r, &colv, std::fabs(x->col.val[r]), 0, &ust, clock);
    if (ust) {
      splx_clear_pivot_lists(lp->factor);
      return SPLX_UNSTABLE;
    }
  }
  if (rs == SPLX_UNSTABLE) return SPLX_UNSTABLE;
  if (rs == 2) {
    if (pp->phase == 1) {
      // Phase 1 is bounded below: numerical trouble.
      if (lp->factor->update_count > 0) {
        int st = refactor_and_price(env, lp);
        return st ? st : SPLX_PIVOT_RETRY;
      }
      return SPLX_UNSTABLE;
    }
    // The unboundedness stands only on a fresh factorization, unless hidden
    // parameter 1017 trusts it: tolerances at the user's level and a
    // reduced cost of the entering column that is not tiny.
    const bool trusted = splx_param_int(env, 1017) > 0 && std::fabs(dq) >= 5e-4 &&
                         splx_tolerances_at_user_level(env, lp);
    if (!trusted && (lp->factor->update_count > 0 || x->recheck_iter != s->itcnt)) {
      x->recheck_iter = s->itcnt;
      int st = refactor_and_price(env, lp);
      return st ? st : SPLX_PIVOT_RETRY;
    }
    lp->solstat = KLV_STAT_UNBOUNDED;
    s->pfeas = 1;
    s->dfeas = 0;
    s->ray = q;
    return 0;
  }
  if (rs != 0) return rs;
  const ratio_work *rw = x->ratio;
  *step_out = rw->step;
  if (check && pp->phase == 2 && !x->perturbed && splx_param_int(env, 1017) > 2 &&
      w->objlim > -1e75 && w->objlim < 1e75 && splx_tolerances_at_user_level(env, lp)) {
    // A step that passes the objective limit is not taken: the objective it
    // reaches is stored and the loop's objective-limit test stops the run.
    const double sense = d->objsen == 1 ? 1.0 : -1.0;
    const double z = sense * splx_primal_objective(lp, clock) + rw->step * dir * dq;
    if (w->objlim > z) {
      s->objective[0] = sense * z;
      x->objlim_reached = 1;
      splx_clear_pivot_lists(lp->factor);
      return 0;
    }
  }
  if (rw->step <= 0.0)
    x->degen_iters++;
  else
    x->degen_iters = 0;
  if (rw->result_index < 0) {
    // Bound flip of the entering variable.
    const double obj_change = rw->obj_change;
    const int q_status = s->cstatus[q];
    int st = primal_basis_change(env, lp, -1, dir > 0 ? 2 : 0, q, &obj_change);
    if (st) return st;
    s->itcnt++;
    if (pp->phase == 1) s->phase1cnt++;
    w->leave = -1;
    w->leaving_pos = -1;
    price_primal_update_djs(env, pp, q, -1, -1, q_status, 0.0, 0.0, 0.0, nullptr, lp, s->y,
                            nullptr, x->dj, nullptr);
    if (pp->phase == 1) {
      bool changed = false;
      for (int k = 0; k < x->col.nnz; k++) changed |= splx_phase1_row(lp, x->col.ind[k]) != 0;
      if (changed) pp->marker = SPLX_BI;
    }
    return 0;
  }
  const int r = rw->result_index;
  const int p = s->head[r];
  const double alpha = x->col.val[r];
  const int leave_status = p >= d->ncols_slk ? 0 : rw->leave_bound;
  const double obj_change = rw->obj_change;
  // Row r of B^-1 and the dual step.
  lu_btran_pivot_row(lp->factor, &x->rho, r, clock);
  const double theta_d = dq / alpha;
  const int q_status = s->cstatus[q];
  const svec_packed *rho_slot = &x->rho;
  const svec_indexed *row_slot = nullptr;
  if (!price_primal_is_partial(lp)) {
    const uint64_t before = clock->counter;
    price_primal_pivot_row_clear(x);
    price_primal_pivot_row(lp, &x->rho, clock);
    x->pivot_view = price_primal_pivot_row_view(x);
    row_slot = &x->pivot_view;
    if (x->rule == PRIMAL_RULE_AUTO) {
      // Measured costs for the automatic choice: statistics A from
      // steepest-edge iterations, C from devex ones (the choice's work in
      // variables looked at, three units each; the pivot row's length and
      // work; the BTRAN's length).
      const double row_work = (double)((clock->counter - before) >> (clock->shift & 63));
      if (x->weights_on == 2) price_stat_a(x, x->last_select_work / 3.0, (double)x->ntouched);
      if (x->weights_on == 1) price_stat_c(x, 2.0 * x->rho.len, row_work);
    }
    price_primal_update_weights(env, pp, lp, r, p, q, &x->col, &rho_slot, &row_slot);
  }
  // Duals and reduced costs along the pivot row (the leaving variable's
  // from the duals), before the basis change: the update then sees the
  // entering column's reduced cost at zero.
  price_primal_update_djs(env, pp, q, r, p, q_status, theta_d, -theta_d, theta_d, nullptr, lp,
                          s->y, rho_slot, x->dj, row_slot);
  // Basis change, factor update, values and counters.
  int st = primal_basis_change(env, lp, r, leave_status, q, &obj_change);
  if (st != 0 && st != LUSTAT_REPAIRED) return st;
  splx_primal_basic_row(lp, r);
  {
    // Their statuses changed: the rule rescores both.
    const int pq[2] = {p, q};
    price_primal_note_changed(env, lp, 2, pq);
  }
  if (pp->phase == 1) {
    bool changed = false;
    for (int k = 0; k < x->col.nnz; k++) changed |= splx_phase1_row(lp, x->col.ind[k]) != 0;
    if (changed) pp->marker = SPLX_BI;
  }
  if (st == LUSTAT_REPAIRED || lp->factor->update_count == 0 ||
      lp->factor->update_count >= refactor_limit(env)) {
    if (lp->factor->update_count > 0) {
      st = splx_refactor_primal(env, lp);
      if (st) return st;
    } else {
      splx_primal_basic_values(lp, clock);
      if (st == LUSTAT_REPAIRED)
        splx_set_phase(lp, 1, x->feas_tol, clock);
      else
        for (int i = 0; i < d->nrows; i++) splx_primal_basic_row(lp, i);
    }
    pp->marker = SPLX_BI;
    if (pp->phase == 2 && !splx_basic_feasible(lp, x->feas_tol, clock))
      splx_set_phase(lp, 0, x->feas_tol, clock);
    if (x->rule == PRIMAL_RULE_AUTO && (st = price_switch_primal(env, lp))) return st;
    if (pp->nrejected > 0) readmit_rejected(lp);
  }
  return 0;
}

}  // namespace

int splx_ratio_pivot(klvenv *env, klvlp *lp, int direction, double *step, double dj) {
  return ratio_pivot(env, lp, direction, step, dj, true);
}

int splx_ratio_pivot_nocheck(klvenv *env, klvlp *lp, int direction, double *step, double dj) {
  return ratio_pivot(env, lp, direction, step, dj, false);
}

namespace {

// Candidate q of a pivot step: it becomes the entering column of the work
// record, its reduced cost is recomputed from the duals and its direction
// taken; a candidate without a reduced cost has no direction to move in
// (SPLX_UNSTABLE), any other goes through the ratio test and the basis
// change (with or without the stability check).
int try_candidate(klvenv *env, klvlp *lp, int q, bool check) {
  price_primal_ext *x = ext_of(lp);
  const double dq = price_primal_exact_dj(lp, q);
  x->dj[q] = dq;
  lp->splx_work->enter = q;
  x->ratio->result_index = -1;
  x->ratio->max_alpha = 0.0;
  if (!(dq != 0.0)) return SPLX_UNSTABLE;
  int dir = 'I';
  double rate = 0.0;
  splx_entering_direction(lp, q, &dir, &rate);
  double step = 0.0;
  return check ? splx_ratio_pivot(env, lp, dir, &step, dq)
               : splx_ratio_pivot_nocheck(env, lp, dir, &step, dq);
}

// The next candidate from pricing, -1 when there is none.
int next_candidate(klvenv *env, klvlp *lp) {
  price_primal_work *pp = lp->price_primal;
  const double tol = pp->phase == 1 ? pp->ext->p1_opt_tol : pp->ext->opt_tol;
  int q = price_primal_select(env, lp, tol);
  if (q == -2) {
    price_compute_duals(lp, env_clock(env));
    q = price_primal_select(env, lp, tol);
  }
  return q >= 0 ? q : -1;
}

// The fallback among the rejected candidates of one pivot step: until a
// candidate with a pivot of at least 1e-8 in magnitude and beside its
// column's largest entry is seen, the one with the largest relative pivot;
// then the sound one with the smallest step.
struct fallback_choice {
  int column = -1;
  bool sound = false;
  double rel = -1.0;
  double step = 0.0;
  void judge(int q, double a, double rel_a, double step_q) {
    if (a >= 1e-8 && rel_a >= 1e-8) {
      if (!sound || step_q < step) {
        column = q;
        sound = true;
        step = step_q;
      }
    } else if (!sound && rel_a > rel) {
      column = q;
      rel = rel_a;
    }
  }
};

}  // namespace

// The candidates are tried in turn (at most the multiple-pricing count) until
// one pivots; unstable ones are rejected and the best of them is kept as the
// fallback.  When all are used up the Markowitz threshold is raised; the
// rejected candidates may be readmitted once under an adaptive perturbation;
// a due refactorization (or one without any fallback) restarts the
// iteration; else the fallback pivots without the stability check.
int splx_pivot_step(klvenv *env, klvlp *lp, int c) {
  splx_state *s = lp->splx;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  const int64_t saved_interval = x->perturb_interval;
  const int m = lp->data->nrows;
  const int k_max = x->multi_price > 0 ? x->multi_price : 1;
  x->stuck_candidate = -1;
  fallback_choice fb;
  bool readmitted = false;
  int result = 0;
  // Candidates of a readmission pass (the rejected list at that moment).
  int *again = nullptr;
  int n_again = 0, next_again = 0;
  int q = c, last = c, tried = 0;
  for (;;) {
    while (q >= 0 && tried < k_max) {
      tried++;
      last = q;
      lp->splx_work->enter = q;
      const int rs = try_candidate(env, lp, q, true);
      if (rs != SPLX_UNSTABLE) {
        result = rs == SPLX_PIVOT_RETRY ? SPLX_UNSTABLE : rs;
        goto done;
      }
      {
        const ratio_work *rw = x->ratio;
        const int i = rw->result_index;
        double a = 0.0, rel = 0.0;
        if (i >= 0 && i < m) {
          a = std::fabs(x->col.val[i]);
          rel = rw->max_alpha > 0 ? a / rw->max_alpha : 0.0;
        }
        reject_candidate(env, lp, q);
        fb.judge(q, a, rel, i >= 0 && i < m ? std::fabs(rw->step) : SPLX_NOSTEP);
      }
      if (again)
        q = next_again < n_again ? again[next_again++] : -1;
      else
        q = next_candidate(env, lp);
    }
    // Candidates used up.
    {
      const double before = lp->splx_work->markowitz;
      lu_raise_markowitz(&lp->splx_work->markowitz);
      if (lp->splx_work->markowitz - before > 0.01 && param_int(env, KLV_PARAM_SIMDISPLAY) != 0)
        msg_printf(env, env->chan_warning, "Markowitz threshold set to %g\n",
                   lp->splx_work->markowitz);
    }
    if (fb.column >= 0 && !readmitted && x->perturb_adaptive &&
        x->shift_count >= x->perturb_interval && pp->nrejected > 0 && pp->rejected_len > 0) {
      // Readmission: every listed rejected candidate comes back and is tried once more.
      readmitted = true;
      n_again = pp->rejected_len;
      again = env_alloc_array<int>(env, n_again);
      if (!again) {
        result = KLVERR_NO_MEMORY;
        goto done;
      }
      std::memcpy(again, pp->rejected, sizeof(int) * (size_t)n_again);
      readmit_rejected(lp);
      for (int t = 0; t < n_again; t++) x->dj[again[t]] = price_primal_exact_dj(lp, again[t]);
      x->perturb_interval = PRIMAL_INTERVAL_NEVER;
      fb = fallback_choice{};
      next_again = 0;
      tried = 0;
      q = n_again > 0 ? again[next_again++] : -1;
      if (q >= 0) continue;
    }
    break;
  }
  if (lp->factor->update_count >= refactor_limit(env) ||
      (fb.column < 0 && lp->factor->update_count > 0)) {
    // A fresh factorization (with the raised threshold) first; the rejected
    // candidates come back on it.
    readmit_rejected(lp);
    int st = refactor_and_price(env, lp);
    result = st ? st : SPLX_UNSTABLE;
    goto done;
  }
  if (pp->phase == 2 && x->feas_check_iter < s->itcnt &&
      !splx_basic_feasible(lp, x->feas_tol, clock)) {
    splx_set_phase(lp, 0, x->feas_tol, clock);
    if (pp->phase == 1) {
      x->feas_check_iter = s->itcnt;
      price_compute_duals(lp, clock);
      result = SPLX_UNSTABLE;
      goto done;
    }
  }
  if (fb.column < 0) {
    // Nothing offered a pivot on a fresh factorization.
    x->stuck_candidate = last;
    result = SPLX_UNSTABLE;
    goto done;
  }
  {
    // The fallback pivots without the stability check.
    const int f = fb.column;
    splx_work *w = lp->splx_work;
    w->enter = f;
    if (w->colmarks && f < w->ncolmarks && w->colmarks[f] == SPLX_MARK_REJECTED) w->colmarks[f] = 0;
    x->dj[f] = price_primal_exact_dj(lp, f);
    price_primal_note_changed(env, lp, 1, &f);
    const int rs = try_candidate(env, lp, f, false);
    if (rs == SPLX_UNSTABLE) {
      x->stuck_candidate = f;
      result = SPLX_UNSTABLE;
    } else {
      result = rs == SPLX_PIVOT_RETRY ? SPLX_UNSTABLE : rs;
    }
  }
done:
  env_free(env, again);
  x->perturb_interval = saved_interval;
  return result;
}

namespace {

// ---------------------------------------------------------------- log

void log_line(klvenv *env, klvlp *lp) {
  const splx_state *s = lp->splx;
  detclock_pause_scope quiet(env);  // printing costs no ticks
  if (s->itcnt <= 1) msg_printf(env, env->chan_results, "\nIteration log . . .\n");
  if (lp->price_primal->phase == 2)
    msg_printf(env, env->chan_results, "Iteration: %5lld    Objective     = %20.6f\n",
               (long long)s->itcnt, s->objective[0]);
  else
    msg_printf(env, env->chan_results, "Iteration: %5lld    %s = %20.6f\n", (long long)s->itcnt,
               lp_is_scaled(lp) ? "Scaled infeas" : "Infeasibility", s->objective[0]);
  msg_flush(env->chan_results);
}

// Largest primal infeasibility of the basic variables and largest dual
// infeasibility of the nonbasic ones, in the user's units.
void unscaled_violations(const klvlp *lp, double *pinf, double *dinf) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const price_primal_ext *x = ext_of(lp);
  const double *R = d->rowscale_act, *C = d->colscale_act;
  const int nmat = d->ncols_rng;
  auto factor = [&](int v) {
    if (v < nmat) return 1.0 / C[v];
    return v < d->ncols_slk ? R[d->slack_row[v - nmat]] : 1.0;
  };
  double p = 0, q = 0;
  for (int i = 0; i < d->nrows; i++) {
    const int v = s->head[i];
    double viol = 0;
    if (x->lb[v] > -SPLX_INF) viol = std::fmax(viol, x->lb[v] - s->xB[i]);
    if (x->ub[v] < SPLX_INF) viol = std::fmax(viol, s->xB[i] - x->ub[v]);
    p = std::fmax(p, viol * factor(v));
  }
  for (int j = 0; j < d->ncols_slk; j++) {
    const int st = s->cstatus[j];
    if (st == 1 || (x->ub[j] - x->lb[j] <= 0 && st != 3)) continue;
    const double dj = x->dj[j];
    double viol = st == 0 ? -dj : st == 2 ? dj : std::fabs(dj);
    if (viol <= 0) continue;
    q = std::fmax(q, viol / factor(j));
  }
  *pinf = p;
  *dinf = q;
}

// One variable for the detailed log, in a field of 23 characters: a
// structural column's name right-aligned, else its row's name in 17
// characters followed by " range", " slack" or " artif".  Names longer than
// their field are cut.
void log_variable(const klvlp *lp, int v, char *out, size_t size) {
  const lp_data *d = lp->data;
  char buf[64];
  if (v < d->ncols) {
    char **names = d->colnames ? nameset_names(d->colnames) : nullptr;
    std::snprintf(out, size, "%23.23s", util_colname_or_default(names, d->ncols, v, buf));
    return;
  }
  int row;
  const char *kind;
  if (v < d->ncols_rng) {
    row = d->matcnt[v] > 0 ? d->matind[d->matbeg[v]] : 0;
    kind = " range";
  } else {
    row = d->slack_row[v - d->ncols_rng];
    kind = v < d->ncols_slk ? " slack" : " artif";
  }
  char **names = d->rownames ? nameset_names(d->rownames) : nullptr;
  std::snprintf(out, size, "%17.17s%s", util_rowname_or_default(names, d->nrows, row, buf), kind);
}

void log_detail(klvenv *env, klvlp *lp) {
  detclock_pause_scope quiet(env);  // printing costs no ticks
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const int phase = lp->price_primal->phase;
  if (s->itcnt <= 1)
    msg_printf(env, env->chan_results, "%s%s", "\nIteration           Objective     ",
               "       In Variable           Out Variable\n");
  char line[160];
  int at = 0;
  const char *lead = phase == 1 ? (lp_is_scaled(lp) ? "%6lld sI" : "%6lld  I") : "%6lld   ";
  at += std::snprintf(line + at, sizeof line - (size_t)at, lead, (long long)s->itcnt);
  double obj = s->objective[0];
  at += std::snprintf(line + at, sizeof line - (size_t)at,
                      std::fabs(obj) < 1e11 ? "%20.6f" : "%20.6e", obj);
  char var[48];
  const int q = w->enter;
  if (q >= 0) {
    log_variable(lp, q, var, sizeof var);
    at += std::snprintf(line + at, sizeof line - (size_t)at, "%s", var);
    if (s->cstatus[q] == 1 && w->leave >= 0) {
      log_variable(lp, w->leave, var, sizeof var);
      std::snprintf(line + at, sizeof line - (size_t)at, "%s\n", var);
    } else {
      std::snprintf(line + at, sizeof line - (size_t)at, "%s",
                    s->cstatus[q] == 2 ? "    goes to upper bound\n" : "    goes to lower bound\n");
    }
  } else {
    std::snprintf(line + at, sizeof line - (size_t)at, "\n");
  }
  msg_printf(env, env->chan_results, "%s", line);
}

// ---------------------------------------------------------------- dual finish

// After the bound perturbation is removed from an optimal basis, a badly
// degenerate basis with primal infeasibilities is better finished by the dual
// simplex: the basis is still dual feasible (the costs never changed).  The
// test counts the basic variables outside their bounds and at their bounds
// and the nonbasic variables with a small reduced cost (the reduced costs of
// the optimal perturbed basis, computed by the caller).  *counter is -1 once
// the switch was made; it grows by one for every test that declines.
bool dual_finish_wanted(klvenv *env, klvlp *lp, int *counter) {
  if (*counter == -1) return false;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const price_primal_ext *x = ext_of(lp);
  // Basic artificial columns and superbasic variables are for the primal
  // alone (nonbasic artificials are fixed at zero and may go).
  if (s->psuper.size > 0) return false;
  for (int i = 0; i < d->nrows; i++)
    if (s->head[i] >= d->ncols_slk) return false;
  const int choice = param_int(env, 1096);
  if (choice < 0) return false;
  const int m = d->nrows;
  const double tol = x->feas_tol;
  int64_t infeasible = 0, degenerate = 0;
  for (int i = 0; i < m; i++) {
    const int v = s->head[i];
    const double xv = s->xB[i], l = x->lb[v], u = x->ub[v];
    if ((u < SPLX_INF && xv > u + tol) || (l > -SPLX_INF && xv < l - tol))
      infeasible++;
    else if ((u < SPLX_INF && xv >= u - tol) || (l > -SPLX_INF && xv <= l + tol))
      degenerate++;
  }
  if (infeasible == 0) return false;
  if (choice > 0) {
    *counter = -1;
    return true;
  }
  // The reduced costs of the state, from the pricing record's (fixed
  // columns and basic ones zeroed).
  splx_store_signed_djs(lp, env_clock(env));
  splx_compute_reduced_costs(lp, s->d, 1, env_clock(env));
  const bool marks = w->colmarks && w->ncolmarks >= d->ncols_rng;
  int64_t nonbasic = 0, small = 0;
  for (int j = 0; j < d->ncols_slk; j++) {
    if (s->cstatus[j] == 1) continue;
    if (j < d->ncols_rng && marks && w->colmarks[j] == SPLX_MARK_FIXED) continue;
    nonbasic++;
    if (std::fabs(s->d[j]) < x->opt_tol) small++;
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)m + 2 * (uint64_t)d->ncols_slk);
  if ((double)m / (double)(*counter + 1) * (double)small <
      (double)(degenerate - 10) * (double)nonbasic) {
    *counter = -1;
    return true;
  }
  ++*counter;
  return false;
}

// The dual simplex continues from the present basis on the true bounds; the
// primal's work record, marks and tolerances come back afterwards and the
// primal loop takes over again from the basis the dual leaves (errors of the
// dual run are not fatal: the primal simply goes on).
int dual_finish(klvenv *env, klvlp *lp, clock_timer *timer, int abort_flag) {
  const lp_data *d = lp->data;
  price_primal_ext *x = ext_of(lp);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
  x->feas_tol = eprhs;
  x->p1_tol = std::fmin(x->p1_tol, x->feas_tol);
  x->p1_tol2 = std::fmin(x->p1_tol2, x->p1_tol);
  const splx_work saved_work = *lp->splx_work;
  int *saved_marks = nullptr;
  const int nmarks = saved_work.colmarks ? saved_work.ncolmarks : 0;
  if (nmarks > 0) {
    saved_marks = env_alloc_array<int>(env, nmarks);
    if (!saved_marks) return KLVERR_NO_MEMORY;
    std::memcpy(saved_marks, saved_work.colmarks, sizeof(int) * (size_t)nmarks);
  }
  const int64_t itcnt = lp->splx->itcnt, p1cnt = lp->splx->phase1cnt;
  lp_mark_soln_present(lp);
  lp->splx->method = SPLX_METHOD_DUAL;
  int aborted = abort_flag;
  int st = dual_cleanup_prepare(env, lp, param_int(env, KLV_PARAM_DPRIIND));
  if (!st) st = dual_cleanup_run(env, lp, itcnt, timer, &aborted);
  dual_free_work(env, lp);
  // Back to the primal: same work record (same dimension), its marks,
  // limits and threshold as they were.
  splx_work *w = lp->splx_work;
  if (w && w->colmarks == saved_work.colmarks && w->dim == saved_work.dim) {
    // The kept-bounds arrays belong to the record as it is now: the dual run
    // may have grown them, and the copy taken before it holds stale pointers.
    const splx_work now = *w;
    *w = saved_work;
    w->saved_index = now.saved_index;
    w->saved_lower = now.saved_lower;
    w->saved_upper = now.saved_upper;
    w->saved_rhs = now.saved_rhs;
    w->saved_capacity = now.saved_capacity;
  } else if (w) {
    // A new record: the limits and the threshold of the primal run.
    w->itlim = saved_work.itlim;
    w->objlim = saved_work.objlim;
    w->markowitz = saved_work.markowitz;
    w->sing_limit = saved_work.sing_limit;
    w->sing_tol = saved_work.sing_tol;
    w->bound_kinds_ok = saved_work.bound_kinds_ok;
  }
  if (w && saved_marks && w->colmarks && w->ncolmarks == nmarks)
    std::memcpy(w->colmarks, saved_marks, sizeof(int) * (size_t)nmarks);
  env_free(env, saved_marks);
  splx_state *s = lp->splx;
  if (!s || !w) return KLVERR_NO_MEMORY;
  s->method = SPLX_METHOD_PRIMAL;
  if (s->itcnt < itcnt) s->itcnt = itcnt;
  if (s->phase1cnt < p1cnt) s->phase1cnt = p1cnt;
  (void)d;
  (void)st;
  lp->solstat = 0;
  s->pfeas = s->dfeas = 0;
  int rs = splx_refactor_primal(env, lp);
  if (rs) return rs;
  splx_set_phase(lp, 1, x->feas_tol, env_clock(env));
  price_compute_duals(lp, env_clock(env));
  price_reset_devex_weights(lp, env_clock(env));
  price_init_primal_norms(env, lp);
  x->recheck_iter = -1;
  return 0;
}

// A basis whose inverse has huge entries gives every candidate column a
// pivot that is tiny beside its largest entry, whatever the threshold of the
// factorization.  Candidate q enters at the position of that largest entry
// (x->col still holds its solved column), which takes out the basic variable
// behind the huge entries; the leaving variable goes to its nearer bound and
// the values are recomputed on a fresh factorization, after which the
// feasibility phase restores the lost feasibility.
int repair_ill_conditioned(klvenv *env, klvlp *lp, int q) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  price_primal_ext *x = ext_of(lp);
  detclock *clock = env_clock(env);
  if (q < 0 || q >= d->ncols_work || s->cstatus[q] == 1) return KLVERR_SINGULAR;
  int r = -1;
  double big = 0.0;
  for (int k = 0; k < x->col.nnz; k++) {
    const int i = x->col.ind[k];
    if (i < 0 || i >= d->nrows) continue;
    const double a = std::fabs(x->col.val[i]);
    if (a > big) {
      big = a;
      r = i;
    }
  }
  if (r < 0 || !(big > 1e-7)) return KLVERR_SINGULAR;
  const int p = s->head[r];
  int leave_status = 0;
  if (p >= 0 && p < d->ncols_slk) {
    const double v = s->xB[r], l = x->lb[p], u = x->ub[p];
    if (u < SPLX_INF && (!(l > -SPLX_INF) || std::fabs(u - v) < std::fabs(v - l))) leave_status = 2;
  }
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0)
    msg_printf(env, env->chan_warning, "Repairing ill-conditioned basis.\n");
  const double no_change = 0.0;
  int st = primal_basis_change(env, lp, r, leave_status, q, &no_change);
  if (st != 0 && st != LUSTAT_REPAIRED) return st;
  x->ntouched = 0;
  x->dj[q] = 0.0;
  st = splx_refactor_primal(env, lp);
  if (st) return st;
  splx_set_phase(lp, 1, x->feas_tol, clock);
  price_compute_duals(lp, clock);
  price_reset_devex_weights(lp, clock);
  price_init_primal_norms(env, lp);
  x->recheck_iter = -1;
  return 0;
}

}  // namespace

void splx_primal_log_line(klvenv *env, klvlp *lp) { log_line(env, lp); }
void splx_primal_log_detail(klvenv *env, klvlp *lp) { log_detail(env, lp); }

// ---------------------------------------------------------------- iteration

int splx_primal_iterate(klvenv *env, klvlp *lp) {
  int repairs = 0;
  for (int tries = 0; tries < 64 + 16 * repairs; tries++) {
    int q = -1;
    int st = splx_pricing_step(env, lp, &q);
    if (st || lp->solstat != 0 || q < 0) return st;
    st = splx_pivot_step(env, lp, q);
    if (st != SPLX_UNSTABLE) return st;
    price_primal_ext *x = ext_of(lp);
    const int stuck = x->stuck_candidate;
    if (stuck < 0) continue;
    // No candidate offered a usable pivot on a fresh factorization.
    readmit_rejected(lp);
    if (lp->splx_work->markowitz >= 0.5999 && repairs < 8) {
      // A high threshold and the basis still yields no sound pivot: it is
      // ill-conditioned.  Repair it with a pivot on the largest entry of the
      // last candidate's column.
      repairs++;
      svec_packed colv{};
      lp_column_view(lp, stuck, &colv);
      lu_ftran_sparse_spike(lp->factor, &x->col, &colv, env_clock(env));
      st = repair_ill_conditioned(env, lp, stuck);
      if (st) return st;
      continue;
    }
    st = refactor_and_price(env, lp);
    if (st) return st;
  }
  return KLVERR_SINGULAR;
}

// ---------------------------------------------------------------- the loop

namespace {

// What the turns of the primal loop keep between calls: the driver and the
// fused loop of the dual driver run the same turns.
struct primal_loop {
  clock_timer *timer = nullptr;
  int *aborted = nullptr;  // the abort flag (nonzero: stop)
  // The optimality tolerance in use goes back to `opt_tol_back` at this
  // iteration (-1: never; the loop sets it to -1 when it did so).
  int64_t opt_tol_back_at = -1;
  double opt_tol_back = 0.0;
  int64_t last_log = -1, last_detail = -1, last_basis_file = -1;
  int last_phase = 0;
  int code = 0;  // the stop code (limit, abort, callback, terminate request)
};

// The objective-limit test after a phase-2 iteration; 1 when the loop ends.
int loop_objective_limit(klvenv *env, klvlp *lp, int *status) {
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  detclock *clock = env_clock(env);
  *status = 0;
  if (lp->solstat == KLV_STAT_UNBOUNDED) return 1;
  if (lp->price_primal->ext->objlim_reached) {
    // The iteration stopped short of the limit (hidden parameter 1017
    // above 2) with the objective it would reach in the state.
    lp->price_primal->ext->objlim_reached = 0;
    lp->solstat = KLV_STAT_ABORT_OBJ_LIM;
    s->pfeas = 1;
    s->dfeas = 0;
    return 1;
  }
  if (!(w->objlim > -1e75 && w->objlim < 1e75) || lp->solstat != 0) return 0;
  const double sense = lp->data->objsen == 1 ? 1.0 : -1.0;
  if (!(w->objlim > splx_primal_objective(lp, clock) * sense)) return 0;
  if (!(splx_param_int(env, 1017) > 0 && splx_tolerances_at_user_level(env, lp))) {
    if (lp->factor->update_count > 0 && (*status = splx_refactor_primal(env, lp))) return 1;
    s->objective[0] = splx_primal_objective(lp, clock);
    if (!(w->objlim > s->objective[0] * sense)) return 0;
    price_compute_duals(lp, clock);
  }
  lp->solstat = KLV_STAT_ABORT_OBJ_LIM;
  s->pfeas = 1;
  s->dfeas = 0;
  return 1;
}

// Runs loop turns until a solution status is set or the loop must stop
// (run->code: iteration limit, abort flag, LP callback, terminate request).
// Each turn: the LP callback and the stop tests, the pivot batches right
// after a refactorization (once per phase), one iteration, the objective
// limit in phase 2, the pricing switch, the basis file, the elapsed-time
// line, the degeneracy watch and the log.  0 or an error.
int primal_loop_run(klvenv *env, klvlp *lp, primal_loop *run) {
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  const int64_t basis_every = param_long(env, 1004);
  run->code = 0;
  int st = 0;
  for (;;) {
    if (x->stop_in_phase1 && pp->phase == 1) return 0;
    void *cb_fn = nullptr, *cb_handle = nullptr;
    env_get_lp_callback(env, &cb_fn, &cb_handle);
    if (cb_fn) {
      env_api_guard_scope guard(env);
      auto cb = reinterpret_cast<KLVLEGACYCALLBACKFUNC *>(cb_fn);
      if (cb(env, lp, KLV_CALLBACK_PRIMAL, cb_handle)) {
        run->code = KLV_STAT_ABORT_USER;
        return 0;
      }
    }
    if (int term = env_check_terminate(env)) {
      run->code = term;
      return 0;
    }
    if (run->aborted && *run->aborted) {
      run->code = KLV_STAT_ABORT_USER;
      return 0;
    }
    if (s->itcnt >= w->itlim) {
      run->code = KLV_STAT_ABORT_IT_LIM;
      return 0;
    }
    if (run->opt_tol_back_at >= 0 && s->itcnt >= run->opt_tol_back_at) {
      run->opt_tol_back_at = -1;
      x->opt_tol = run->opt_tol_back;
    }
    if (!x->stop_in_phase1 && lp->factor->update_count == 0 && splx_param_int(env, 1054) >= 2 &&
        w->pivot_batch_phase < pp->phase) {
      // Pivot batches right after a refactorization, once per phase.
      w->pivot_batch_phase = pp->phase;
      st = dopivot_primal(env, lp, run->timer);
      if (st == KLV_STAT_ABORT_DETTIME_LIM || st == SPLX_TEAM_STOP) {
        run->code = st;
        return 0;
      }
      if (st) return st;
      continue;
    }
    st = splx_primal_iterate(env, lp);
    if (st) return st;
    detclock_charge(clock, 2);
    if (pp->phase == 2 && lp->solstat == 0 && loop_objective_limit(env, lp, &st) && st) return st;
    if (lp->solstat == 0) {
      if (lp->factor->update_count == 0 && x->rule == PRIMAL_RULE_AUTO &&
          (st = price_switch_primal(env, lp)))
        return st;
      if (basis_every > 0 && s->itcnt > 0 && s->itcnt % basis_every == 0 &&
          s->itcnt != run->last_basis_file) {
        // The basis on disk every so many iterations (a failure to write
        // it is reported by the writer and does not stop the run).
        run->last_basis_file = s->itcnt;
        detclock_pause_scope quiet(env);
        (void)splx_write_basis_file(env, lp, 'x');
      }
      if (display != 0 && run->timer && timer_ticks_due(env, run->timer, -1)) {
        detclock_pause_scope quiet(env);
        timer_log_elapsed(env, env->chan_results, "Elapsed time = ", run->timer, s->itcnt,
                          "iterations");
      }
      st = price_degen_check(env, lp);
      if (st) return st;
    }
    if (display >= 2) {
      if (s->itcnt != run->last_detail) {
        run->last_detail = s->itcnt;
        s->objective[0] = splx_primal_objective(lp, clock);
        log_detail(env, lp);
      }
    } else if (display > 0 &&
               (w->factor_count != run->last_log || pp->phase != run->last_phase ||
                (lp->solstat != 0 && !x->perturbed))) {
      run->last_log = w->factor_count;
      run->last_phase = pp->phase;
      s->objective[0] = splx_primal_objective(lp, clock);
      log_line(env, lp);
    }
    if (lp->solstat != 0) return 0;
  }
}

// A stop of the fused loop (limit, abort, callback or terminate request):
// the duals current on a fresh factor unless hidden parameter 1017 trusts
// the updated ones; returns the stop code.
int loop_stop(klvenv *env, klvlp *lp, int code) {
  if (code >= 1000) return code;
  detclock *clock = env_clock(env);
  if (!(splx_param_int(env, 1017) > 0 && splx_tolerances_at_user_level(env, lp)) &&
      lp->factor->update_count > 0) {
    int st = splx_refactor_primal(env, lp);
    if (st) return st;
  }
  price_compute_duals(lp, clock);
  return code;
}

// After the fused loop: every column held out of pricing (dropped, rejected
// or listed by partial pricing) comes back; the dual's data is recomputed
// when any came back or the loop ended in phase 1.
void loop_finish(klvenv *env, klvlp *lp) {
  splx_work *w = lp->splx_work;
  detclock *clock = env_clock(env);
  int readmitted = 0;
  if (w && w->colmarks) {
    for (int j = 0; j < w->ncolmarks; j++) {
      const int mk = w->colmarks[j];
      if (mk == SPLX_MARK_DUALFIX || mk == SPLX_MARK_REJECTED || mk == SPLX_MARK_PARTIAL) {
        w->colmarks[j] = 0;
        readmitted++;
      }
    }
    detclock_charge(clock, (uint64_t)w->ncolmarks);
  }
  lp->price_primal->nrejected = lp->price_primal->rejected_len = 0;
  if (readmitted) price_primal_invalidate(lp);
  if (readmitted > 0 || lp->price_primal->phase == 1) {
    dual_init_signed_djs(lp, clock);
    splx_load_basic_costs(lp, clock);
    splx_compute_duals_djs(lp, clock);
  }
}

}  // namespace

int splx_primal_loop(klvenv *env, klvlp *lp, clock_timer *timer, int *abort_flag) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx_work || !lp->price_primal ||
      !lp->price_primal->ext)
    return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  splx_state *s = lp->splx;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  int aborted = abort_flag ? *abort_flag : 0;
  int st = 0, code = 0;
  lp->solstat = 0;
  if (pp->phase == 0 || pp->marker == SPLX_BI) {
    st = price_choose_primal(env, lp);
    if (st) return st;
    price_compute_duals(lp, clock);
  }
  x->objlim_reached = 0;
  price_degen_init(env, lp);
  price_degen_mark(env, lp);
  primal_loop run;
  run.timer = timer;
  run.aborted = &aborted;
  run.last_detail = s->itcnt;
  int perturbed_verdicts = 0;
  for (;;) {
    st = primal_loop_run(env, lp, &run);
    if (st) break;
    if (run.code) {
      code = loop_stop(env, lp, run.code);
      break;
    }
    if (lp->solstat != 0 && x->perturbed && perturbed_verdicts < 50 &&
        (lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_INFEASIBLE ||
         lp->solstat == KLV_STAT_UNBOUNDED)) {
      // A verdict on perturbed bounds: back to the problem's bounds and on.
      perturbed_verdicts++;
      if (lp->factor->update_count > 0 && (st = splx_refactor_primal(env, lp))) break;
      splx_primal_unperturb(env, lp);
      price_compute_duals(lp, clock);
      lp->solstat = 0;
      s->pfeas = s->dfeas = 0;
      x->recheck_iter = -1;
      price_degen_mark(env, lp);
      continue;
    }
    break;
  }
  if (!st && code >= 1000) st = code;
  if (!st && x->perturbed && lp->solstat == 0 && code != 0) {
    // Stopped on perturbed bounds: the problem's bounds back for the values.
    if (lp->factor->update_count > 0) st = splx_refactor_primal(env, lp);
    if (!st) splx_primal_unperturb(env, lp);
  }
  if (!st && code) st = splx_abort_status(lp, code);
  loop_finish(env, lp);
  if (abort_flag) *abort_flag = aborted;
  return st;
}

void splx_log_line(klvenv *env, klvlp *lp) { log_line(env, lp); }
void splx_log_detail(klvenv *env, klvlp *lp) { log_detail(env, lp); }

// ---------------------------------------------------------------- driver

namespace {

// What the runs of one call of the primal driver share.
struct primal_drive {
  int64_t first_end = -1;   // iteration count at the first end of the loop
  int start_installed = 0;  // a start basis went into the simplex state
  int crossover_start = 0;  // the crossover from start vectors stopped early
  double sb_tol = 1e-10;    // tolerance of the superbasic clean-up
};

// One run of the primal simplex on the problem in the scaling that
// KLV_PARAM_SCAIND of env asks for, from the start env allows.
int primal_run_core(klvenv *env, klvlp *lp, int64_t base_itcnt, int64_t base_phase1_cnt,
                    int64_t base_aux_cnt, clock_timer *timer, int pricing, double *markowitz,
                    int abort_flag, int extended_lu, primal_drive *drv) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  detclock *clock = env_clock(env);
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  lp_discard_derived(env, lp, LPCHG_PRIMOPT);
  lp->solstat = 0;
  lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  lp_data *d = lp->data;
  const int m = d->nrows;
  const double mk = markowitz ? *markowitz : param_dbl(env, KLV_PARAM_EPMRK);
  int st = lp_init_splx_work(env, lp, m, mk);
  if (!st) dopivot_reset(env, lp);
  if (!st) st = extended_lu ? lu_switch_to_extended(env, lp) : lu_prepare_factor(env, lp);
  if (!st) st = lp_new_splx_state(env, lp, SPLX_METHOD_PRIMAL);
  if (!st) st = price_primal_work_create(env, lp);
  if (st) return st;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  price_primal_setup_limits(env, lp, pricing);
  s->itcnt = base_itcnt;
  s->phase1cnt = base_phase1_cnt;
  s->itcnt3 = base_aux_cnt;
  s->ray = -1;
  w->objective_offset = d->objoffset;
  w->bound_kinds_ok = 0;
  st = splx_classify_bounds(env, lp, w->colmarks);
  if (st == SPLX_CONTRADICTORY) {
    lp->solstat = KLV_STAT_INFEASIBLE;
    s->pfeas = s->dfeas = 0;
    lp_mark_soln_absent(lp);
    return 0;
  }
  if (st) return st;
  splx_primal_load_bounds(lp);
  basis_install_start(env, lp, s->cstatus, s->head, param_int(env, KLV_PARAM_ADVIND));
  drv->start_installed = 1;
  if (param_int(env, KLV_PARAM_ADVIND) != 0 && !lp_has_basis(lp) && lp_has_primal_start(lp) &&
      lp_has_dual_start(lp)) {
    // A primal-dual start without a basis: crossover from the superbasis.
    int stopped = 0;
    st = crossover_primal(env, lp, &stopped);
    if (st) return st;
    if (stopped) drv->crossover_start = 1;
  }
  for (int j = d->ncols_slk; j < x->nvars; j++) x->lb[j] = x->ub[j] = 0.0;
  st = price_primal_setup_rule(env, lp, pricing);
  if (st) return st;
  x->iter_at_setup = s->itcnt;
  x->recheck_iter = -1;
  st = price_choose_primal(env, lp);
  if (st) return st;
  price_reset_devex_weights(lp, clock);
  price_init_primal_norms(env, lp);
  int code = 0;
  x->objlim_reached = 0;
  price_degen_init(env, lp);
  if (param_int(env, KLV_PARAM_PERIND) == 1) {
    const splx_primal_view view = primal_view(lp);
    primal_perturb_start(&x->perturb, env, lp, &view);
    if ((st = primal_recompute_after_perturb(env, lp))) return st;
  }
  int tightenings = 0;
  int dual_switch_counter = 0;
  int reinclusions = 0;
  primal_loop run;
  run.timer = timer;
  run.aborted = &abort_flag;
  run.last_detail = s->itcnt;
  // Verdicts on shifted or perturbed bounds so far: past a limit, leaving
  // bounds stay where they are, so that restoring them cannot go on for ever.
  int perturbed_verdicts = 0;
  x->no_bound_shifts = 0;
  // Polishing: an optimum found with the optimality tolerance in use is
  // carried on with a tolerance a hundred times smaller for a bounded number
  // of iterations, which removes the small dual infeasibilities that the
  // tolerance allows (on ill-conditioned models they cost objective digits).
  int polish = 0;
  int sb_cleanups = 0;
  double saved_opt = 0;
  // Tolerances loosened during the run go back to the parameters once.
  int tolerance_resets = 0;
  // The objective limit (minimization form) of the run; from the second
  // loop start on a finite limit is loosened by the feasibility tolerance,
  // so that a restart from a basis close to the limit does not stop on it.
  const double objlim_base = w->objlim;
  const double objlim_loose =
      objlim_base - (std::fabs(objlim_base) + 1.0) * param_dbl(env, KLV_PARAM_EPRHS);
  int loop_starts = 0;
restart:
  if (lp->splx_work)
    lp->splx_work->objlim =
        loop_starts++ > 0 && std::fabs(objlim_base) < 1e20 ? objlim_loose : objlim_base;
  price_degen_mark(env, lp);
  for (;;) {
    st = primal_loop_run(env, lp, &run);
    if (polish == 1 && run.opt_tol_back_at < 0) polish = 2;  // polishing took too long
    if (st) break;
    code = run.code;
    if (code) break;
    if (x->perturbed && (lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_INFEASIBLE ||
                         lp->solstat == KLV_STAT_UNBOUNDED)) {
      // A verdict on perturbed bounds: back to the problem's bounds and on.
      if (++perturbed_verdicts >= 50) x->no_bound_shifts = 1;
      if ((perturbed_verdicts == 3 || perturbed_verdicts == 6) && x->feas_tol > 1e-9) {
        // Verdicts on shifted bounds keep coming back: the pivots that
        // needed the shifts moved values just outside the problem's bounds
        // (within the tolerance), and restoring the bounds undoes them.  A
        // smaller tolerance keeps the values closer to their bounds, so that
        // a blocking variable stops the step instead of being shifted.  Twice
        // at most: far smaller tolerances lose feasibility to rounding.
        x->feas_tol = std::fmax(1e-9, x->feas_tol * 0.1);
        x->p1_tol = x->p1_tol2 = std::fmin(x->p1_tol, x->feas_tol);
      }
      if (lp->factor->update_count > 0) {
        st = splx_refactor_primal(env, lp);
        if (st) break;
      }
      const int old_status = lp->solstat;
      if (old_status == KLV_STAT_OPTIMAL && pp->phase == 2) price_compute_duals(lp, clock);
      price_remove_perturbation(env, lp);
      lp->solstat = 0;
      s->pfeas = s->dfeas = 0;
      x->recheck_iter = -1;
      // No dual finish after a crossover from start values that stopped.
      if (old_status == KLV_STAT_OPTIMAL && !abort_flag && !drv->crossover_start &&
          dual_finish_wanted(env, lp, &dual_switch_counter)) {
        st = dual_finish(env, lp, timer, abort_flag);
        if (st) break;
        s = lp->splx;
        w = lp->splx_work;
      }
      // The loop starts again: the loosened limit (the removal of the
      // perturbation put back the parameters' value).
      if (w && std::fabs(objlim_base) < 1e20) w->objlim = objlim_loose;
      loop_starts++;
      price_degen_mark(env, lp);
      continue;
    }
    break;
  }
  w = lp->splx_work;
  if (w) w->objlim = objlim_base;
  if (st) return st;
  // The first end of the loop, for the tolerance memory of the problem.
  if (lp->splx) splx_note_iter_once(&drv->first_end, lp->splx->itcnt);
  if (code) {
    if (code != 10 && code != 11 && code != 13 && code != 25) return code;
    if (x->perturbed) {
      if (lp->factor->update_count > 0 && (st = splx_refactor_primal(env, lp))) return st;
      price_remove_perturbation(env, lp);
    }
    splx_abort_status(lp, code);
  }
  if (price_reset_tolerances(env, lp, &tolerance_resets, 0)) {
    // Loosened tolerances are back at the parameters' values: once more
    // from the present basis.
    x->recheck_iter = -1;
    goto restart;
  }
  const bool dropped = any_dropped(lp);
  if (dropped && lp->solstat != KLV_STAT_OPTIMAL && lp->solstat != KLV_STAT_INFEASIBLE)
    lp_invalidate_bound_kinds(lp);
  if ((lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_INFEASIBLE) && dropped) {
    if (lp->factor->update_count > 0) {
      st = splx_refactor_primal(env, lp);
      if (st) return st;
    }
    price_compute_duals(lp, clock);
    splx_primal_check_dropped(env, lp, &reinclusions);
    if (lp->solstat == 0) {
      pp->marker = SPLX_BI;
      readmit_rejected(lp);
      x->recheck_iter = -1;
      goto restart;
    }
  }
  if (sb_cleanups < 8 && ((lp->solstat == KLV_STAT_OPTIMAL && s->psuper.size > 0) ||
                          ((lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_UNBOUNDED) &&
                           s->dsuper.size > 0))) {
    // Superbasic variables left at the end: the clean-up moves the primal
    // ones to bounds (at an optimum) and drops the dual values (also at an
    // unbounded end), then the run goes on from there.  Each round that
    // leaves superbasics behind loosens the clean-up tolerance tenfold, up
    // to the optimality tolerance in use.
    sb_cleanups++;
    const int old_status = lp->solstat;
    if (lp->factor->update_count > 0 && (st = splx_refactor_primal(env, lp))) return st;
    if (old_status == KLV_STAT_OPTIMAL && s->psuper.size > 0)
      st = sbclean_primal(env, lp, timer, -drv->sb_tol);
    if (!st && s->dsuper.size > 0) st = sbclean_dual(env, lp, timer, -drv->sb_tol);
    if (s->psuper.size > 0 || s->dsuper.size > 0)
      drv->sb_tol = std::fmin(x->opt_tol, 10 * drv->sb_tol);
    if (st == 10 || st == 11 || st == 13 || st == 25) {
      splx_abort_status(lp, st);
      st = 0;
    }
    if (st) return st;
    if (lp->solstat == 0) {
      if ((st = splx_refactor_primal(env, lp))) return st;
      if ((st = price_choose_primal(env, lp))) return st;
      price_reset_devex_weights(lp, clock);
      price_init_primal_norms(env, lp);
      pp->dj_stale = 1;
      pp->marker = SPLX_BI;
      x->recheck_iter = -1;
      goto restart;
    }
  }
  if (lp->solstat == KLV_STAT_OPTIMAL && polish == 0 && x->opt_tol > 1e-9) {
    polish = 1;
    saved_opt = x->opt_tol;
    x->opt_tol = std::fmax(1e-9, x->opt_tol * 0.01);
    run.opt_tol_back_at = s->itcnt + (d->nrows > 1000 ? d->nrows : 1000);
    run.opt_tol_back = saved_opt;
    lp->solstat = 0;
    s->pfeas = s->dfeas = 0;
    x->recheck_iter = -1;
    goto restart;
  }
  if (polish == 1) {
    polish = 2;
    run.opt_tol_back_at = -1;
    x->opt_tol = saved_opt;
  }
  if (lp->solstat == KLV_STAT_OPTIMAL && lp_is_scaled(lp) && tightenings < 3) {
    // An optimum of the scaled problem must meet the tolerances in the
    // user's units too; otherwise continue from this basis with tighter
    // working tolerances.
    double pinf = 0, dinf = 0;
    if (lp->factor->update_count > 0) {
      st = splx_refactor_primal(env, lp);
      if (st) return st;
    }
    price_compute_duals(lp, clock);
    unscaled_violations(lp, &pinf, &dinf);
    const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
    const double epopt = param_dbl(env, KLV_PARAM_EPOPT);
    if ((pinf > eprhs && x->feas_tol > 1e-9) || (dinf > epopt && x->opt_tol > 1e-9)) {
      tightenings++;
      if (pinf > eprhs) x->feas_tol = std::fmax(1e-9, x->feas_tol * 0.1);
      if (dinf > epopt) x->opt_tol = std::fmax(1e-9, x->opt_tol * 0.1);
      x->p1_tol = x->p1_tol2 = std::fmin(x->p1_tol, x->feas_tol);
      lp->solstat = 0;
      s->pfeas = s->dfeas = 0;
      x->recheck_iter = -1;
      splx_set_phase(lp, 1, x->feas_tol, clock);
      goto restart;
    }
  }
  // Hidden parameter 1017 skips re-computations while the working
  // tolerances are at the user's level: from level 1 the final
  // refactorization, from level 2 also the objective (an objective-limit
  // stop drops level 2 to 1: its objective is recomputed).
  int level = splx_param_int(env, 1017);
  if (lp->solstat == KLV_STAT_ABORT_OBJ_LIM && level == 2) level = 1;
  const bool trusted = level > 0 && splx_tolerances_at_user_level(env, lp);
  // Final values from a fresh factorization.
  if (lp->factor->update_count > 0 && !trusted) {
    st = splx_refactor_primal(env, lp);
    if (st) return st;
  } else {
    splx_primal_basic_values(lp, clock);
  }
  const int phase = pp->phase;
  price_compute_duals(lp, clock);
  splx_store_signed_djs(lp, clock);
  splx_compute_reduced_costs(lp, s->d, 0, clock);
  if (!(trusted && level > 1)) s->objective[0] = splx_primal_objective(lp, clock);
  if (phase == 1 && lp->solstat != KLV_STAT_INFEASIBLE) {
    // Objective of the true costs for the log and the reader.
    pp->phase = 2;
    s->objective[0] = splx_primal_objective(lp, clock);
    pp->phase = phase;
  }
  if (markowitz) *markowitz = w->markowitz;
  if (lp->solstat != 0 && s->psuper.size > 0 && display != 0) {
    detclock_pause_scope quiet(env);
    msg_printf(env, env->chan_results, "Primal superbasis exists (%lld).\n",
               (long long)s->psuper.size);
  }
  lp_mark_soln_present(lp);
  s->current = 1;
  // The basis (and steepest-edge norms) for the getters and a warm restart;
  // after a crossover from start values that stopped, the start values
  // stay the solution.
  int keep_st = 0;
  st = drv->crossover_start ? splx_build_solution_keeping_start(env, lp, nullptr, &keep_st)
                            : splx_build_solution(env, lp, nullptr);
  s = lp->splx;
  if (st || keep_st) {
    lp->solstat = 0;
    if (!st) st = keep_st;
  }
  if (drv->crossover_start && s) s->pfeas = s->dfeas = 0;
  if (st && s) s->pfeas = s->dfeas = 0;
  // Partial pricing leaves the bound kinds and the auxiliary data of the
  // work record behind the present bounds: the next user recomputes them.
  if (price_primal_is_partial(lp)) {
    lp_invalidate_bound_kinds(lp);
    lp_invalidate_splx_work_aux(lp);
  }
  msg_flush(env->chan_results);
  return st;
}

// Out of memory after the start basis went into the state: the work, pricing
// and factor records go back to the allocator (a further call starts from
// nothing), the basis is kept in the solution record and, with hidden
// parameter 1004 set, left on disk in a basis recovery file.
void primal_out_of_memory(klvenv *env, klvlp *lp, const primal_drive *drv) {
  if (!drv->start_installed || !lp->splx) return;
  lp_discard_splx_work(env, lp);
  price_free_primal(env, lp);
  lu_free_factor(env, lp);
  if (splx_build_solution(env, lp, nullptr) != 0) return;
  if (param_long(env, 1004) != 0) {
    splx_indexset_clear(&lp->splx->psuper, env_clock(env));
    detclock_pause_scope quiet(env);
    (void)splx_write_basis_file(env, lp, 'X');
  }
}

int primal_run(klvenv *env, klvlp *lp, int64_t base_itcnt, int64_t base_phase1_cnt,
               int64_t base_aux_cnt, clock_timer *timer, int pricing, double *markowitz,
               int abort_flag, int extended_lu, primal_drive *drv) {
  drv->start_installed = 0;
  const int st = primal_run_core(env, lp, base_itcnt, base_phase1_cnt, base_aux_cnt, timer,
                                 pricing, markowitz, abort_flag, extended_lu, drv);
  if (st == KLVERR_NO_MEMORY) primal_out_of_memory(env, lp, drv);
  return st;
}

bool is_stop_status(int stat) {
  return stat == KLV_STAT_ABORT_IT_LIM || stat == KLV_STAT_ABORT_TIME_LIM ||
         stat == KLV_STAT_ABORT_USER || stat == KLV_STAT_ABORT_DETTIME_LIM;
}

// The pricing rule a further run on the same problem starts with: the rule
// the automatic choice moved to, else the rule of the run.
int rule_in_use(const klvlp *lp, int pricing) {
  if (!lp->price_primal || !lp->price_primal->ext) return pricing;
  const price_primal_ext *x = ext_of(lp);
  if (x->rule == PRIMAL_RULE_AUTO && x->weights_on == 1) return PRIMAL_RULE_DEVEX;
  return x->rule;
}

// A further run from the problem's basis on a private environment: the
// advanced start is used, the bounds are not perturbed at once, the
// iteration limit is itlim and the scaling is `scaling`.  The iteration
// counters continue from the problem's.
int primal_run_from_basis(klvenv *env, klvlp *lp, int scaling, int64_t itlim, clock_timer *timer,
                          int pricing, double *markowitz, int abort_flag, int extended_lu,
                          primal_drive *drv) {
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  param_set_int(pe, KLV_PARAM_PERIND, 0);
  param_set_int(pe, KLV_PARAM_SCAIND, scaling);
  param_set_long(pe, KLV_PARAM_ITLIM, itlim);
  const splx_state *s = lp->splx;
  const int64_t it = s ? s->itcnt : 0, p1 = s ? s->phase1cnt : 0, aux = s ? s->itcnt3 : 0;
  // The basis is the same in both scalings: it stays with the problem while
  // the data change their scale.
  lp_scale(pe, lp, scaling);
  if (lp->splx && lp->splx->head) lp_mark_soln_present(lp);
  return primal_run(pe, lp, it, p1, aux, timer, pricing, markowitz, abort_flag, extended_lu, drv);
}

int end_resolve(klvenv *env, klvlp *lp, clock_timer *timer, int pricing, double *markowitz,
                int abort_flag, int *retry_unscaled, int extended_lu, primal_drive *drv) {
  if (!lp_is_valid(lp) || !lp->splx) return 0;
  dual_end_measure(env, lp);
  if (splx_param_int(env, 1017) != 0 || lp->solstat != KLV_STAT_OPTIMAL_INFEAS) return 0;
  if (!retry_unscaled || *retry_unscaled == 0 || !lp_is_scaled(lp) || !lp->price_primal) return 0;
  // Superbasic values are held in the solver's scale: such a solution is
  // not carried over to the other scaling.
  if (lp->splx->psuper.size > 0 || lp->splx->dsuper.size > 0) return 0;
  double kappa = -1;
  if (lp_get_kappa(env, lp, &kappa) != 0 || !(kappa >= 0)) return 0;
  const int64_t itlim = param_long(env, KLV_PARAM_ITLIM);
  const int64_t limit = dual_resolve_itlim(lp->splx->itcnt, lp->splx->objective[0], kappa, itlim);
  const double saved_markowitz = markowitz          ? *markowitz
                                 : lp->splx_work ? lp->splx_work->markowitz
                                                 : param_dbl(env, KLV_PARAM_EPMRK);
  double mk = saved_markowitz;
  const int rule = rule_in_use(lp, pricing);
  int st =
      primal_run_from_basis(env, lp, -1, limit, timer, rule, &mk, abort_flag, extended_lu, drv);
  if (st == 0) {
    if (markowitz) *markowitz = mk;
    dual_end_measure(env, lp);
    if (!is_stop_status(lp->solstat)) return 0;
  } else if (st != KLVERR_SINGULAR) {
    return st;
  }
  // The unscaled problem could not be finished: once more in the caller's
  // scaling from where the re-solve stopped.
  *retry_unscaled = 0;
  mk = saved_markowitz;
  st = primal_run_from_basis(env, lp, param_int(env, KLV_PARAM_SCAIND), itlim, timer, rule, &mk,
                             abort_flag, extended_lu, drv);
  if (st) return st;
  if (markowitz) *markowitz = mk;
  dual_end_measure(env, lp);
  return 0;
}

// The rows the problem carries disabled are hidden for the length of a
// primal solve and come back on every exit.
struct disabled_rows_scope {
  klvenv *env;
  klvlp *lp;
  bool applied = false;
  int status = 0;
  disabled_rows_scope(klvenv *e, klvlp *l) : env(e), lp(l) {
    if (!splx_has_disabled_rows(lp)) return;
    status = splx_disable_rows_apply(env, lp);
    applied = status == 0;
  }
  ~disabled_rows_scope() {
    if (applied) splx_disable_rows_restore(env, lp);
  }
  disabled_rows_scope(const disabled_rows_scope &) = delete;
  disabled_rows_scope &operator=(const disabled_rows_scope &) = delete;
};

// The problem's remembered phase-1 tolerances: brought in line with the
// parameters at the start of a solve, adapted to the run at its end.
struct tol_memory_scope {
  klvenv *env;
  klvlp *lp;
  int64_t *first_end;
  tol_memory_scope(klvenv *e, klvlp *l, int64_t *f) : env(e), lp(l), first_end(f) {
    splx_tol_memory_start(first_end, env, lp);
  }
  ~tol_memory_scope() { splx_tol_memory_update(*first_end, env, lp); }
  tol_memory_scope(const tol_memory_scope &) = delete;
  tol_memory_scope &operator=(const tol_memory_scope &) = delete;
};

}  // namespace

int primal_end_resolve(klvenv *env, klvlp *lp, clock_timer *timer, int pricing, double *markowitz,
                       int abort_flag, int *retry_unscaled, int extended_lu) {
  primal_drive drv;
  return end_resolve(env, lp, timer, pricing, markowitz, abort_flag, retry_unscaled, extended_lu,
                     &drv);
}

int primal_simplex_main(klvenv *env, klvlp *lp, int64_t base_itcnt, int64_t base_phase1_cnt,
                        int64_t base_aux_cnt, clock_timer *timer, int pricing, double *markowitz,
                        int abort_flag, int *retry_unscaled, int extended_lu) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  // Parameters are never written during a solve: the run's own values of
  // hidden parameters 1120 and 1137 (each -1 when it is 0) are overrides on
  // this thread that end with the call, and 1017 and the advanced-start
  // indicator stay as the caller set them.
  splx_settings_scope run_settings(env);
  if (splx_param_int(env, 1120) == 0) run_settings.set(1120, -1);
  if (splx_param_int(env, 1137) == 0) run_settings.set(1137, -1);
  // The perturbation draws repeat exactly from run to run; the caller's
  // sequence comes back on every exit.
  random_seed_scope random_scope(env);
  primal_drive drv;
  tol_memory_scope tol_memory(env, lp, &drv.first_end);
  bool advind = param_int(env, KLV_PARAM_ADVIND) != 0;
  if (advind && lp->splx && lp->splx->dsuper.size > 0 &&
      param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    detclock_pause_scope quiet(env);
    msg_printf(env, env->chan_results, "%lld dual superbasics exist.\n",
               (long long)lp->splx->dsuper.size);
  }
  int st = 0;
  // LP symmetry start: without a solution status and without a start to
  // use.  It may settle the problem; otherwise the run goes on from the
  // start it installed.
  bool symmetry_start = false;
  if (pre_symmetry_start && lp->solstat <= 0 &&
      !(advind && (lp_has_basis(lp) || lp_has_primal_start(lp) || lp_has_dual_start(lp)))) {
    st = pre_symmetry_start(env, lp, 1, timer);
    if (st) return st;
    if (lp->splx) {
      base_itcnt += lp->splx->itcnt;
      base_phase1_cnt += lp->splx->phase1cnt;
      base_aux_cnt += lp->splx->itcnt3;
    }
    if (lp->solstat > 0) return 0;
    symmetry_start = true;
    advind = true;
  }
  // The rows the problem carries disabled stay hidden for the whole solve.
  disabled_rows_scope disabled_rows(env, lp);
  if (disabled_rows.status) return disabled_rows.status;
  // The main run and the end of the solve, on env or, once a start was
  // produced here, on a private copy that uses it.
  auto run = [&](klvenv *e, int64_t it, int64_t p1, int64_t aux, int rule, int aborted) {
    int rst = primal_run(e, lp, it, p1, aux, timer, rule, markowitz, aborted, extended_lu, &drv);
    if (rst) return rst;
    return end_resolve(env, lp, timer, rule, markowitz, aborted, retry_unscaled, extended_lu,
                       &drv);
  };
  auto run_with_start = [&](int64_t it, int64_t p1, int64_t aux, int rule, int aborted) {
    splx_private_scope priv(env);
    if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
    param_set_int(priv.env(), KLV_PARAM_ADVIND, 1);
    return run(priv.env(), it, p1, aux, rule, aborted);
  };
  if (!symmetry_start && sift_worth_first(env, lp, false)) {
    // Sifting first on a wide problem without a start; the primal goes on
    // from the basis it leaves, counting its iterations.
    {
      splx_private_scope priv(env);
      if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
      klvenv *pe = priv.env();
      param_set_int(pe, KLV_PARAM_SIFTDISPLAY, param_int(env, KLV_PARAM_SIMDISPLAY));
      param_set_int(pe, KLV_PARAM_SIMDISPLAY, 0);
      param_set_int(pe, KLV_PARAM_SIFTALG, 1);
      st = sift_optimize(pe, lp, timer);
      if (st) return st;
    }
    if (lp->splx) {
      base_itcnt += lp->splx->itcnt;
      base_phase1_cnt += lp->splx->phase1cnt;
      base_aux_cnt += lp->splx->itcnt3;
    }
    if (lp_has_basis(lp))
      return run_with_start(base_itcnt, base_phase1_cnt, base_aux_cnt, pricing, abort_flag);
  }
  if (symmetry_start)
    return run_with_start(base_itcnt, base_phase1_cnt, base_aux_cnt, pricing, abort_flag);
  // Zero-objective start: always at hidden parameter 1097 = 2; at 0 and 1
  // with presolve on, full reductions and no start to use.
  const int feas_mode = splx_param_int(env, 1097);
  bool feas_start = feas_mode == 2;
  if (feas_mode == 0 || feas_mode == 1)
    feas_start = param_int(env, KLV_PARAM_PREIND) != 0 && param_int(env, KLV_PARAM_REDUCE) == 3 &&
                 !(advind && (lp_has_basis(lp) || lp_has_primal_start(lp)));
  if (feas_start) {
    int rule = pricing, aborted = abort_flag, done = 0;
    int64_t p1 = 0;
    st = primal_feasibility_presolve(env, lp, &rule, &aborted, &p1, markowitz, &done);
    if (st) return st;
    if (done) {
      // The main run continues from the feasible basis with the real
      // objective; the feasibility iterations count as phase 1.
      if (param_int(env, KLV_PARAM_PPRIIND) == 0 && rule == PRIMAL_RULE_DEVEX)
        rule = PRIMAL_RULE_AUTO;
      return run_with_start(base_itcnt + p1, base_phase1_cnt + p1, base_aux_cnt, rule, aborted);
    }
  }
  return run(env, base_itcnt, base_phase1_cnt, base_aux_cnt, pricing, abort_flag);
}

// ---------------------------------------------------------------- optimizer core

int lp_primal_solve(klvenv *env, klvlp *lp, void *arg) {
  (void)arg;
  if (lp_simplex_solve) return lp_simplex_solve(env, lp, SPLX_METHOD_PRIMAL, nullptr);
  int st = problem_check(env, lp);
  if (st) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  double mk = param_dbl(env, KLV_PARAM_EPMRK);
  int retry = 1;
  clock_timer timer;
  timer_init(&timer);
  timer_start(env, &timer);
  return primal_simplex_main(env, lp, 0, 0, 0, &timer, param_int(env, KLV_PARAM_PPRIIND), &mk, 0,
                             &retry, 0);
}
