// Progress watch of a simplex record: once per iteration the loop asks
// splx_progress_step whether the measure of its phase (the sum of
// infeasibilities in phase 1, the objective in phase 2) still improves.  A
// run that stalls is perturbed; one that stalls although perturbed gets
// re-estimated, loosened tolerances and its infeasibilities shifted away.
// The measure is evaluated only when a decision is due.
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "simplex/update.h"

namespace {

bool primal_active(const klvlp *lp) {
  return lp->splx && lp->splx->method == SPLX_METHOD_PRIMAL && lp->price_primal &&
         lp->price_primal->ext;
}

int active_phase(const klvlp *lp) {
  if (primal_active(lp)) return primal_progress_phase(lp);
  if (lp->dual_work) return lp->dual_work->dual_mode;
  return 2;
}

// The measure, recomputed into the state's objective slot.
double recompute_measure(klvlp *lp, detclock *clock) {
  splx_state *s = lp->splx;
  if (primal_active(lp))
    s->objective[0] = splx_primal_objective(lp, clock);
  else if (lp->dual_work)
    s->objective[0] = dual_objective_value(lp, 1, lp->dual_work->dual_mode, clock);
  return s->objective[0];
}

double sense_of(const klvlp *lp) { return lp->data->objsen == -1 ? -1.0 : 1.0; }

// A perturbation in force on a simplex record of the problem (its own flag:
// bounds or costs merely shifted do not count).
bool perturbation_in_force(const klvlp *lp) { return splx_perturbation_active(lp) != 0; }

// The measure beat `best` by more than g (the improvement the last rate
// promised since the last check).
bool beat_by(const splx_progress *rec, const klvlp *lp, int phase, double g) {
  const double v = lp->splx->objective[0];
  if (phase == 1) return v < rec->best - g;
  const double sv = sense_of(lp) * v;
  return primal_active(lp) ? sv < rec->best - g : sv > rec->best + g;
}

// Perturbation start on the active record, with the recomputation after it.
int start_perturbation(splx_progress *rec, klvenv *env, klvlp *lp, int phase, detclock *clock) {
  splx_work *w = lp->splx_work;
  const double measure = lp->splx->objective[0];
  const double margin = 0.01 * std::fabs(measure);
  const double sv = sense_of(lp) * measure;
  bool again = false;
  double magnitude = 0;
  if (primal_active(lp)) {
    price_primal_ext *x = lp->price_primal->ext;
    if (phase == 2 && w && w->objlim < 1e75 && sv > w->objlim + margin) w->objlim -= margin;
    const splx_primal_view view = primal_view(lp);
    primal_perturb_start(&x->perturb, env, lp, &view);
    if (int st = primal_recompute_after_perturb(env, lp)) return st;
    again = x->perturb.n_perturb > 1;
    magnitude = x->perturb.magnitude;
  } else if (lp->dual_work) {
    dual_work *dw = lp->dual_work;
    if (phase == 2 && w && w->objlim < 1e75 && sv > w->objlim - margin) w->objlim += margin;
    dual_perturb_start(&dw->perturb, env, lp);
    splx_compute_duals_djs(lp, clock);
    dual_init_signed_djs(lp, clock);
    again = dw->perturb.n_perturb > 1;
    magnitude = dw->perturb.magnitude;
  } else {
    return 0;
  }
  if (again && magnitude <= 1e-6 && rec->allowance <= 1000000000) rec->allowance *= 2;
  return 0;
}

// The run stalls although perturbed: tolerances from the residuals, a step
// looser where the estimate did not grow, and the infeasibilities shifted.
void stalled_while_perturbed(klvlp *lp, int phase, detclock *clock) {
  if (primal_active(lp)) {
    price_primal_ext *x = lp->price_primal->ext;
    price_compute_duals(lp, clock);
    if (phase == 1) {
      const double old = x->p1_tol2;
      splx_adjust_feas_tol(lp, &x->p1_tol2, clock);
      if (!(x->p1_tol2 > old)) {
        splx_tol_relax(&x->p1_tol2);
        splx_tol_relax(&x->feas_tol);
      }
    } else {
      const double old = x->opt_tol;
      splx_adjust_opt_tol(lp, &x->opt_tol, clock);
      if (!(x->opt_tol > old)) splx_tol_relax(&x->opt_tol);
      splx_tol_tighten(&x->feas_tol);
      const splx_primal_view view = primal_view(lp);
      primal_shift_all(&x->perturb, lp, &view, clock);
      splx_set_phase(lp, 1, x->feas_tol, clock);
      price_compute_duals(lp, clock);
    }
    return;
  }
  dual_work *dw = lp->dual_work;
  if (!dw) return;
  if (phase == 1) {
    const double old = dw->opt_tol;
    splx_adjust_opt_tol(lp, &dw->opt_tol, clock);
    if (!(dw->opt_tol > old)) splx_tol_relax(&dw->opt_tol);
  } else {
    const double old = dw->feas_tol;
    splx_adjust_feas_tol(lp, &dw->feas_tol, clock);
    if (!(dw->feas_tol > old)) splx_tol_relax(&dw->feas_tol);
    if (dw->opt_tol > 1e-13)
      splx_tol_tighten(&dw->opt_tol);
    else
      splx_tol_relax(&dw->opt_tol);
    dual_shift_all(&dw->perturb, lp, clock);
  }
}

}  // namespace

int splx_progress_check(splx_progress *rec, klvlp *lp, detclock *clock) {
  if (!lp_is_valid(lp) || !lp->splx) return 0;
  const int64_t n = lp->splx->itcnt;
  if (n == rec->last_check) return 0;
  const double old = lp->splx->objective[0];
  const double v = recompute_measure(lp, clock);
  rec->rate = std::fabs(v - old) / (double)(n - rec->last_check);
  const int phase = active_phase(lp);
  int improved;
  if (phase == 1)
    improved = rec->best > v;
  else if (primal_active(lp))
    improved = rec->best > sense_of(lp) * v;
  else
    improved = rec->best < sense_of(lp) * v;
  if (improved) splx_progress_reset(rec, lp);
  rec->last_check = n;
  return improved;
}

int splx_progress_step(splx_progress *rec, klvenv *env, klvlp *lp) {
  if (!rec || !lp_is_valid(lp) || !lp->splx) return 0;
  detclock *clock = env_clock(env);
  const int64_t n = lp->splx->itcnt;
  const int64_t since = n - rec->last_check;
  const double g = (double)since * 10.0 * rec->rate;
  if (rec->period > 0 && since % rec->period == rec->period - 1 &&
      splx_progress_check(rec, lp, clock))
    return 0;
  const int phase = active_phase(lp);
  if ((uint32_t)phase != rec->mode) {
    splx_progress_reset(rec, lp);
    return 0;
  }
  if (n <= rec->reset_iter + rec->allowance) return 0;
  if (!perturbation_in_force(lp)) {
    if (beat_by(rec, lp, phase, g)) {
      splx_progress_reset(rec, lp);
      return 0;
    }
    if (splx_progress_check(rec, lp, clock)) return 0;
    if (int st = start_perturbation(rec, env, lp, phase, clock)) return st;
    splx_progress_reset(rec, lp);
    return 0;
  }
  if (n <= rec->reset_iter + rec->period) return 0;
  if (beat_by(rec, lp, phase, g)) {
    splx_progress_reset(rec, lp);
    return 0;
  }
  if (splx_progress_check(rec, lp, clock)) return 0;
  stalled_while_perturbed(lp, phase, clock);
  splx_progress_reset(rec, lp);
  return 0;
}


// ---------------------------------------------------------------- hooks of the primal record

int primal_progress_phase(const klvlp *lp) { return price_primal_phase(lp); }

int primal_recompute_after_perturb(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->price_primal || !lp->price_primal->ext ||
      !lp->factor)
    return 0;
  detclock *clock = env_clock(env);
  splx_set_phase(lp, 1, lp->price_primal->ext->feas_tol, clock);
  price_compute_duals(lp, clock);
  return 0;
}

// ---------------------------------------------------------------- degeneracy watch of the primal

// The primal pricing record's degeneracy watch is its progress record: the
// degenerate-iteration limit is the record's allowance, the check interval
// its period.
void price_degen_init(klvenv *env, klvlp *lp) {
  if (!primal_active(lp)) return;
  price_primal_ext *x = lp->price_primal->ext;
  splx_progress_init(&x->progress, env, lp, SPLX_METHOD_PRIMAL);
  x->progress.last_check = lp->splx->itcnt;
}

void price_degen_mark(klvenv *env, klvlp *lp) {
  if (!primal_active(lp)) return;
  lp->splx->objective[0] = splx_primal_objective(lp, env_clock(env));
  splx_progress_reset(&lp->price_primal->ext->progress, lp);
}

int price_degen_check(klvenv *env, klvlp *lp) {
  if (!primal_active(lp)) return 0;
  return splx_progress_step(&lp->price_primal->ext->progress, env, lp);
}
