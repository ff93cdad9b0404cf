// Dual clean-up run for the primal simplex.  When the primal simplex has
// removed its bound perturbation and the clean-up choice (simplex/dualend.h)
// hands the rest to the dual, it calls dual_cleanup_prepare and then
// dual_cleanup_run on the problem with its solution stored (basis header and
// statuses in the simplex state).  The run continues the dual simplex from
// that basis with the true costs; it never enters the dual phase 1: when the
// basis is not dual feasible within the tolerances it stops at once and
// leaves the solution status 0 for the primal simplex.  The record's
// clean-up mark is set only for the length of the run, so that a later dual
// optimization of the problem is never taken for a clean-up.
#include <algorithm>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "simplex/privenv.h"
#include "simplex/splx.h"

int dual_cleanup_prepare(klvenv *env, klvlp *lp, int rule) {
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (rule < 0 || rule > 6) return KLVERR_PRIIND;
  if (int st = dual_work_prepare(env, lp)) return st;
  dual_set_limits(env, lp, rule);
  return 0;
}

int dual_cleanup_run(klvenv *env, klvlp *lp, int64_t itbase, clock_timer *timer, int *aborted) {
  (void)timer;  // the run reads the environment's own limits and clocks
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp->splx || !lp->splx->soln_present) return KLVERR_NO_SOLN;
  splx_state *s = lp->splx;
  const int method = s->method;
  const int64_t p1base = s->phase1cnt;
  const int entry_aborted = aborted ? *aborted : 0;
  if (entry_aborted) {
    lp->solstat = KLV_STAT_ABORT_USER;
    s->pfeas = 0;
    return 0;
  }
  const int64_t itlim = param_long(env, KLV_PARAM_ITLIM);
  if (itbase >= itlim) {
    lp->solstat = KLV_STAT_ABORT_IT_LIM;
    s->pfeas = 0;
    return 0;
  }
  // The dual run continues from the stored basis within what is left of the
  // iteration limit.
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  param_set_long(pe, KLV_PARAM_ITLIM, itlim - itbase);
  param_set_int(pe, KLV_PARAM_PERIND, 0);
  if (lp->dual_work) lp->dual_work->cleanup_run = 1;
  dual_run_result res{};
  const int st = dual_engine_solve(pe, lp, &res);
  if (lp->dual_work) lp->dual_work->cleanup_run = 0;
  if (st) return st;
  s = lp->splx;
  if (s) {
    s->itcnt = itbase + res.iterations;
    s->phase1cnt = p1base + res.phase1_iters;
    s->method = method;
  }
  if (aborted) *aborted = entry_aborted;
  return 0;
}
