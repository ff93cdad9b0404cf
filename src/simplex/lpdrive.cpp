// The LP drivers: the automatic choice of the LP method and the dual simplex
// optimize operation (KLVdualopt, and KLVlpopt when it resolves to the dual
// simplex).  The problem's LP is solved in the solver's scale; the solution,
// basis, counters and status stay on the problem for the solution queries.
#include <cmath>

#include "api/opt_cores.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/thread.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/dualend.h"
#include "simplex/dualsolve.h"
#include "simplex/dynrows.h"
#include "util/check.h"

// The presolve entry: while presolve is not part of the build the LP is
// solved as it is.
#pragma weak pre_presolve_problem
#pragma weak lpopt_concurrent
#pragma weak basis_check_primal_feasibility

namespace {

// Rows or columns (with the range columns of ranged rows), the larger.
int64_t problem_size(const lp_data *d) {
  int64_t cols = d->ncols;
  for (int i = 0; i < d->nrows; i++)
    if (d->sense[i] == 'R') cols++;
  return cols > d->nrows ? cols : d->nrows;
}

bool is_feasibility_problem(klvenv *env, const lp_data *d) {
  int j = 0;
  for (; j < d->ncols; j++) {
    const bool fixed = !(d->lb[j] + 1e-10 < d->ub[j]);
    if (!fixed && std::fabs(d->obj[j]) > 1e-10) break;
  }
  if (j == d->ncols) detclock_charge(env_clock(env), 3 * (uint64_t)d->ncols);
  return j == d->ncols;
}

const char *status_text(int stat) {
  switch (stat) {
    case KLV_STAT_OPTIMAL: return "Optimal";
    case KLV_STAT_OPTIMAL_INFEAS: return "Optimal with unscaled infeasibilities";
    case KLV_STAT_INFEASIBLE: return "Infeasible";
    case KLV_STAT_INForUNBD: return "Infeasible or unbounded";
    case KLV_STAT_UNBOUNDED: return "Unbounded";
    case KLV_STAT_ABORT_IT_LIM: return "Iteration limit exceeded";
    case KLV_STAT_ABORT_TIME_LIM: return "Time limit exceeded";
    case KLV_STAT_ABORT_DETTIME_LIM: return "Deterministic time limit exceeded";
    case KLV_STAT_ABORT_USER: return "Aborted";
    default: return "Stopped";
  }
}

}  // namespace

int lp_choose_method(klvenv *env, klvlp *lp, int flag, int *method) {
  klvlp *w = lp;
  if (!lp || lp_resolve_query(lp, &w) == 0 || !w) return KLVERR_NO_PROBLEM;
  if (int st = problem_check(env, w)) return st;
  int chosen = param_int(env, KLV_PARAM_LPMETHOD);
  if (chosen != 0 && !(chosen == 6 && !flag)) {
    *method = chosen;
    return 0;
  }
  const lp_data *d = w->data;
  // Concurrent optimization, when it is part of the build.
  if (flag && lpopt_concurrent && thr_count_for_kind(env, 1, nullptr) > 1 &&
      param_int(env, KLV_PARAM_MEMORYEMPHASIS) == 0) {
    const int64_t limit = w->node_link ? 1000 : 3000;
    if (problem_size(d) >= limit) {
      *method = 6;
      return 0;
    }
  }
  // An advanced basis that is primal feasible goes to the primal simplex.
  if (param_int(env, KLV_PARAM_ADVIND) != 0 && lp_has_basis(w) && !lp_is_qp_type(w)) {
    int infeasible = 0;
    const bool feasible = basis_check_primal_feasibility &&
                          basis_check_primal_feasibility(env, w, &infeasible) == 0 &&
                          infeasible == 2100000000;
    *method = feasible ? 1 : 2;
    return 0;
  }
  if (w->node_link && d->nrows >= 200000 && d->ncols >= 200000 && is_feasibility_problem(env, d)) {
    *method = 1;
    return 0;
  }
  *method = 2;
  return 0;
}

int lp_dual_solve(klvenv *env, klvlp *lp, void *arg) {
  (void)arg;
  if (int st = env_check(env, lp)) return st;
  klvlp *w = lp;
  if (lp_resolve_query(lp, &w) == 0 || !w) return KLVERR_NO_PROBLEM;
  if (int st = problem_check(env, w)) return st;
  if (lp_is_mip_type(w)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(w)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(w)) return KLVERR_NOT_FOR_QCP;
  // KLV_PARAM_ADVIND 0: the solve starts afresh.
  if (param_int(env, KLV_PARAM_ADVIND) == 0) lp_discard_presolve_and_warmstart(env, w);
  lp_clear_status(w);
  lp_scale(env, w, param_int(env, KLV_PARAM_SCAIND));
  dual_run_result res{};
  const double start = clock_now(env);
  int st = dynrows_dual_solve(env, w, &res);
  if (st) return st;
  int retry = 1;
  if ((st = dual_end_resolve(env, w, &res, &retry))) return st;
  res.status = w->solstat;
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    detclock_pause_scope pause(env);
    if (res.status == KLV_STAT_OPTIMAL)
      msg_printf(env, env->chan_results, "Dual simplex - Optimal:  Objective = %.10e\n",
                 w->splx->objective[0]);
    else
      msg_printf(env, env->chan_results, "Dual simplex - %s.\n", status_text(res.status));
    msg_printf(env, env->chan_results, "Solution time = %.2f sec.  Iterations = %lld (%lld)\n",
               clock_since(env, start), (long long)res.iterations, (long long)res.phase1_iters);
  }
  return 0;
}
