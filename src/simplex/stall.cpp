// Progress and stall control of the simplex loops, the perturbation
// magnitude schedule and the adaptive working tolerances kept on the problem.
//
// A loop asks splx_progress_next once per iteration.  The record watches a
// measure that the phase must improve; the measure is evaluated only when a
// decision is due (every `period` iterations, and when the allowance after a
// reset has run out), so the per-iteration cost is a few comparisons.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/params.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/perturb.h"
#include "simplex/primal.h"
#include "simplex/splx.h"

#pragma weak primal_progress_phase

namespace {

// The measure oriented so that larger is better.
double oriented(const splx_measure *m) {
  const double v = m->fn(m->ctx);
  return m->rising ? v : -v;
}

void reset_with(splx_progress *rec, int64_t n, int phase, double w) {
  rec->mode = (uint32_t)phase;
  rec->reset_iter = n;
  rec->best = w + 1e-10;
  rec->value = w;
}

// Evaluates the measure; 1 (and a reset) when it beat the reference value.
int check(splx_progress *rec, int64_t n, int phase, const splx_measure *m) {
  if (n == rec->last_check) return 0;
  const double w = oriented(m);
  rec->rate = std::fabs(w - rec->value) / (double)(n - rec->last_check);
  rec->value = w;
  const int improved = rec->best < w;
  if (improved) reset_with(rec, n, phase, w);
  rec->last_check = n;
  return improved;
}

}  // namespace

void splx_progress_start(splx_progress *rec, int64_t n, int phase, const splx_measure *m) {
  const double w = oriented(m);
  reset_with(rec, n, phase, w);
  rec->last_check = n;
}

int splx_progress_next(splx_progress *rec, const splx_perturb *pert, int64_t n, int phase,
                       const splx_measure *m) {
  const int64_t since = n - rec->last_check;
  const double expected = (double)since * 10.0 * rec->rate;
  if (rec->period > 0 && since % rec->period == rec->period - 1 && check(rec, n, phase, m))
    return SPLX_STALL_NONE;
  if ((uint32_t)phase != rec->mode) {
    splx_progress_start(rec, n, phase, m);
    return SPLX_STALL_NONE;
  }
  if (n <= rec->reset_iter + rec->allowance) return SPLX_STALL_NONE;
  const bool perturbed = pert && pert->perturbed;
  if (perturbed && n <= rec->reset_iter + rec->period) return SPLX_STALL_NONE;
  // Progress beyond what the last rate promised counts as progress.
  const double w = oriented(m);
  if (w > rec->best + expected) {
    reset_with(rec, n, phase, w);
    return SPLX_STALL_NONE;
  }
  if (check(rec, n, phase, m)) return SPLX_STALL_NONE;
  return perturbed ? SPLX_STALL_STUCK : SPLX_STALL_PERTURB;
}

void splx_progress_after_action(splx_progress *rec, const splx_perturb *pert, int action,
                                int64_t n, int phase, const splx_measure *m) {
  // A reperturbation at the smallest magnitudes gets more time.
  if (action == SPLX_STALL_PERTURB && pert && pert->n_perturb > 1 && pert->magnitude <= 1e-6)
    rec->allowance = rec->allowance <= 1000000000 ? 2 * rec->allowance : rec->allowance;
  splx_progress_start(rec, n, phase, m);
}

double splx_perturb_next(splx_perturb *rec, double factor, double *base_tol, double *cur_tol) {
  rec->n_perturb++;
  if (rec->n_perturb > 1) rec->magnitude = std::min(1e-6, rec->magnitude / 10);
  if (base_tol && cur_tol && rec->magnitude < factor * *cur_tol) {
    *base_tol = rec->magnitude / factor;
    *cur_tol = rec->magnitude / factor;
  }
  rec->perturbed = 1;
  rec->shift_limit = SPLX_BL;
  return rec->magnitude;
}

void splx_perturb_cleared(splx_perturb *rec) {
  rec->perturbed = 0;
  rec->shift_limit = SPLX_BL;
  rec->n_shifts = 0;
}

// ---------------------------------------------------------------- records on the problem

void splx_progress_reset(splx_progress *rec, klvlp *lp) {
  const splx_state *s = lp->splx;
  const double measure = s ? s->objective[0] : 0.0;
  const double sense = lp->data->objsen == -1 ? -1.0 : 1.0;
  const dual_work *dw = lp->dual_work;
  const int method = s ? s->method : 0;
  int phase = 2;
  if (method == SPLX_METHOD_PRIMAL) {
    if (primal_progress_phase) phase = primal_progress_phase(lp);
  } else if (dw) {
    phase = dw->dual_mode;
  }
  rec->mode = (uint32_t)phase;
  rec->reset_iter = s ? s->itcnt : 0;
  if (phase == 1)
    rec->best = measure - 1e-10;
  else if (method != SPLX_METHOD_PRIMAL)
    rec->best = sense * measure + 1e-10;
  else
    rec->best = sense * measure - 1e-10;
}

double splx_progress_fraction(const splx_progress *rec, const klvlp *lp) {
  const int64_t n = lp->splx ? lp->splx->itcnt : 0;
  return rec->allowance > 0 ? (double)(n - rec->reset_iter) / rec->allowance : 0.0;
}

void splx_note_iter_once(int64_t *slot, int64_t iter) {
  if (slot && *slot == -1) *slot = iter;
}

void splx_tol_sync(int64_t *slot, klvenv *env, klvlp *lp) {
  if (slot) *slot = -1;
  if (!lp_is_valid(lp)) return;
  lp_data *d = lp->data;
  const double p = param_dbl(env, 1050), q = param_dbl(env, 1049);
  if (p != d->ptol_set) {
    d->ptol_set = p;
    d->ptol = p;
  }
  if (q != d->dtol_set) {
    d->dtol_set = q;
    d->dtol = q;
  }
}

void splx_tol_adapt(int64_t first_iter, klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx_work || !lp->splx) return;
  lp_data *d = lp->data;
  if (lp->splx_work->numdiff) {
    d->tol_adaptive = 0;
    d->ptol = param_dbl(env, 1050);
    d->dtol = param_dbl(env, 1049);
    return;
  }
  const bool primal = lp->price_primal || lp->qp;
  if (!primal && !lp->dual_work) return;
  if (!d->tol_adaptive || first_iter <= 99) return;
  const int64_t n = lp->splx->itcnt;
  if (n < 200) return;
  const double q = (double)(n + 1) / (double)(first_iter + 1);
  double *t = primal ? &d->ptol : &d->dtol;
  double v = *t;
  if (q >= 50)
    v /= 1000;
  else if (q >= 10)
    v /= 100;
  else if (q >= 2)
    v /= 10;
  *t = std::max(v, 1e-9);
}

void splx_tol_memory_start(int64_t *first_end, klvenv *env, klvlp *lp) {
  splx_tol_sync(first_end, env, lp);
}

void splx_tol_memory_update(int64_t first_end, klvenv *env, klvlp *lp) {
  splx_tol_adapt(first_end, env, lp);
}
