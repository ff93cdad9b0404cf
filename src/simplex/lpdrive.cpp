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
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/dualsolve.h"
#include "simplex/dynrows.h"
#include "util/check.h"

#include "env/callbacks.h"
#include "factor/lu.h"
#include "presolve/presolve.h"
#include "simplex/primal.h"
#include "simplex/privenv.h"
#include "simplex/sift.h"
#include "formats/basisfile.h"
#include "simplex/disabled.h"
#include "simplex/pivot.h"
#include "simplex/splx.h"
#include "util/matcomp.h"

// Services of subsystems that may be absent from the build: presolve and its
// uncrush (without them the LP is solved as it is), the Benders LP route.
#pragma weak pre_presolve_problem
#pragma weak lpopt_concurrent
#pragma weak basis_check_primal_feasibility
#pragma weak splx_take_presolved_basis
int post_uncrush(klvenv *env, klvlp *lp, int mode) __attribute__((weak));
int pre_status_from_code(klvenv *env, klvlp *lp, int code) __attribute__((weak));
int benders_lp_solve(klvenv *env, klvlp *lp, clock_timer *timer) __attribute__((weak));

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

namespace {

// One dual simplex run on the problem with the closing lines of the display.
int dual_run(klvenv *env, klvlp *w, clock_timer *timer, int pricing, double *markowitz,
             int64_t it, int64_t p1, int64_t third, int aborted, int *retry, int extended) {
  const double start = clock_now(env);
  const int st = dual_simplex_main(env, w, it, p1, third, timer, pricing, markowitz, &aborted,
                                   retry, extended);
  if (st) return st;
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0 && w->splx) {
    detclock_pause_scope pause(env);
    if (w->solstat == KLV_STAT_OPTIMAL)
      msg_printf(env, env->chan_results, "Dual simplex - Optimal:  Objective = %.10e\n",
                 w->splx->objective[0]);
    else
      msg_printf(env, env->chan_results, "Dual simplex - %s.\n", status_text(w->solstat));
    msg_printf(env, env->chan_results, "Solution time = %.2f sec.  Iterations = %lld (%lld)\n",
               clock_since(env, start), (long long)w->splx->itcnt, (long long)w->splx->phase1cnt);
  }
  return 0;
}

// Hidden parameters the driver reads: the restart-basis switch and the start
// hint of the factor (set on the private environment of a presolved run).
constexpr int PARAM_LOAD_RESTART = 1041;
constexpr int PARAM_START_HINT = 1137;

// The counters a run on a presolved problem hands to the run on the original.
struct carried_counts {
  int64_t it = 0, p1 = 0, third = 0;
  int64_t cross[4] = {0, 0, 0, 0};
  int aborted = 0;
  int extended = 0;
};

// Adds the crossover counters of the problem's simplex state to sums.
void add_cross_counts(const klvlp *w, int64_t sums[4]) {
  if (w->splx)
    for (int k = 0; k < 4; k++) sums[k] += w->splx->cross_counts[k];
}

// The restart basis file as the problem's start: true when it was loaded
// (the run is then to start from it).
bool load_restart(klvenv *env, klvlp *w, int mode) {
  if (param_int(env, PARAM_LOAD_RESTART) == 0) return false;
  return basis_load_restart(env, w, mode) == 0;
}

// One run of the method (1 primal, 2 dual, 13 Benders) on a problem.
int run_method(klvenv *env, klvlp *w, int method, clock_timer *timer, int pricing,
               double *markowitz, const carried_counts &c, int *retry) {
  if (method == KLV_ALG_BENDERS) {
    if (!benders_lp_solve) return KLVERR_UNSUPPORTED_OPERATION;
    return benders_lp_solve(env, w, timer);
  }
  if (method == KLV_ALG_PRIMAL)
    return primal_simplex_main(env, w, c.it, c.p1, c.third, timer, pricing, markowitz, c.aborted,
                               retry, c.extended);
  return dual_run(env, w, timer, pricing, markowitz, c.it, c.p1, c.third, c.aborted, retry,
                  c.extended);
}

// Statuses after which a problem's working data may go (optimal,
// unbounded, infeasible, optimal with unscaled infeasibilities).
bool final_status(int stat) {
  return stat == KLV_STAT_OPTIMAL || stat == KLV_STAT_UNBOUNDED || stat == KLV_STAT_INFEASIBLE ||
         stat == KLV_STAT_OPTIMAL_INFEAS;
}

// The result of a presolved run without a basis (a Benders run, or values
// only under KLV_PARAM_SOLUTIONTYPE 2) mapped back as solution values: a new
// simplex state of state_method on the original problem, the uncrush in
// mode, the presolved problem's solution flag and status.  0 when the
// original problem holds the solution.
int values_route(klvenv *env, klvlp *w, const klvlp *p, int state_method, int mode) {
  if (!post_uncrush) return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = lp_new_splx_state(env, w, state_method)) return st;
  if (int st = post_uncrush(env, w, mode)) return st;
  lp_copy_soln_flag(w, p->splx);
  w->solstat = p->solstat;
  return splx_build_solution(env, w, nullptr);
}

// A start for the method: a basis, or start values of the method's side.
bool has_start_for(const klvlp *lp, int method) {
  if (!lp) return false;
  return lp_has_basis(lp) || (method == KLV_ALG_PRIMAL && lp_has_primal_start(lp)) ||
         (method == KLV_ALG_DUAL && lp_has_dual_start(lp));
}

// The presolved route: presolve, the run on the presolved problem, the
// uncrush and the clean-up run on the original problem from the uncrushed
// basis.  *handled is cleared when the problem is to be solved unreduced.
int presolved_solve(klvenv *env, klvlp *w, int method, clock_timer *timer, int pricing,
                    double *markowitz, int *retry, int start_hint, bool *handled) {
  *handled = false;
  if (!pre_presolve_problem || !post_uncrush) return 0;
  lp_discard_derived(env, w,
                     method == KLV_ALG_PRIMAL ? LPCHG_PRIMSOLVE
                     : method == KLV_ALG_DUAL ? LPCHG_DUALSOLVE
                                              : LPCHG_BENDERSSOLVE);
  if (int st = lp_unscale_prob(env, w)) return st;
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  if (!w->presolve) {
    const int adv = param_int(env, KLV_PARAM_ADVIND);
    if (method == KLV_ALG_BENDERS || (adv == 2 && has_start_for(w, method)))
      param_set_int(pe, KLV_PARAM_PREDUAL, -1);
    const int st = pre_presolve_problem(pe, w, nullptr, method);
    param_set_int(pe, KLV_PARAM_PREDUAL, param_int(env, KLV_PARAM_PREDUAL));
    if (st == KLVERR_NO_MEMORY) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_warning, "Insufficient memory for presolve.\n");
      return 0;
    }
    if (st) return st;
  }
  if (!w->presolve) return 0;
  // A start of the original problem is mapped into a presolved problem that
  // has none of its own (not into a dual of the problem).
  if (w->presolve->presolved && param_int(env, KLV_PARAM_ADVIND) == 2 &&
      w->presolve->dualized != 1 && has_start_for(w, method) &&
      !has_start_for(w->presolve->presolved, method) && basis_crush_start(pe, w, method) != 0) {
    pre_free_record(env, w);
    return 0;
  }
  *handled = true;
  param_set_int(pe, KLV_PARAM_PREIND, 0);
  carried_counts c;
  klvlp *p = w->presolve->presolved;
  if (p) {
    if (load_restart(pe, p, method)) param_set_int(pe, KLV_PARAM_ADVIND, 1);
    // A presolved problem that is the dual of the original runs the other
    // simplex method.
    int run = method;
    if (w->presolve->dualized == 1) run = method == KLV_ALG_PRIMAL ? KLV_ALG_DUAL : KLV_ALG_PRIMAL;
    const int run_pricing =
        run == method ? pricing
                      : param_int(env, run == KLV_ALG_PRIMAL ? KLV_PARAM_PPRIIND : KLV_PARAM_DPRIIND);
    // The original problem's matrix is compressed meanwhile when asked for.
    const bool compress = primal_feasibility_compress_wanted(env, w) != 0;
    lp_matcomp comp;
    lp_matcomp_init(&comp);
    if (compress) lp_matcomp_compress(env, w, &comp);
    int st = run_method(pe, p, run, timer, run_pricing, markowitz, carried_counts{}, retry);
    if (p->factor) c.extended = p->factor->is_extended ? 1 : 0;
    if (compress) {
      if (const int cs = lp_matcomp_restore(env, w, &comp)) {
        lp_matcomp_discard(env, w, &comp);
        return cs;
      }
    }
    if (st == KLVERR_NO_MEMORY) st = 0;
    if (st) return st;
    c.aborted = p->solstat == KLV_STAT_ABORT_USER;
    bool to_uncrush = false;
    if (p->splx) {
      if (start_hint == 0) param_set_int(pe, PARAM_START_HINT, -1);
      c.it = p->splx->itcnt;
      c.p1 = p->splx->phase1cnt;
      c.third = p->splx->itcnt3;
      for (int k = 0; k < 4; k++) c.cross[k] = p->splx->cross_counts[k];
      if (lp_has_simplex_soln_stat(p)) {
        if (final_status(p->solstat)) lp_discard_derived(env, p, LPCHG_OPTEND);
        to_uncrush = true;
      } else if (method == KLV_ALG_BENDERS && values_route(pe, w, p, KLV_ALG_BENDERS, 4) == 0) {
        return 0;
      } else if (param_int(env, KLV_PARAM_SOLUTIONTYPE) >= 2 && values_route(pe, w, p, 4, 1) == 0) {
        return 0;
      }
    }
    if (!to_uncrush) {
      // Nothing to map back: the original problem is solved unreduced.
      if (final_status(p->solstat)) lp_discard_derived(env, p, LPCHG_OPTEND);
      pre_free_record(env, w);
      lp_discard_splx_state(env, w);
      *handled = false;
      return 0;
    }
  }
  // The optimal basis of the presolved problem taken over as it is, when it
  // passes every feasibility check on the original problem.
  if (splx_take_presolved_basis && splx_take_presolved_basis(pe, w, method) == 0) return 0;
  if (post_uncrush(pe, w, 0) != 0) {
    pre_free_record(env, w);
    *handled = false;
    return 0;
  }
  if (w->presolve && !lp_presolve_start_available(w)) pre_free_record(env, w);
  // The clean-up run starts from the uncrushed basis, unperturbed.
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  param_set_int(pe, KLV_PARAM_PERIND, 0);
  if (method == KLV_ALG_PRIMAL && pricing == 0) pricing = 1;
  int64_t cross[4] = {c.cross[0], c.cross[1], c.cross[2], c.cross[3]};
  int st = run_method(pe, w, method, timer, pricing, markowitz, c, retry);
  if (st == KLVERR_NO_MEMORY && method == KLV_ALG_PRIMAL && pricing == 1 && w->splx) {
    // Out of memory under the devex rule: once more from where the run
    // stopped, with reduced-cost pricing.
    add_cross_counts(w, cross);
    c.it = w->splx->itcnt;
    c.p1 = w->splx->phase1cnt;
    c.third = w->splx->itcnt3;
    st = run_method(pe, w, method, timer, -1, markowitz, c, retry);
  }
  add_cross_counts(w, cross);
  if (w->splx)
    for (int k = 0; k < 4; k++) w->splx->cross_counts[k] = cross[k];
  return st;
}

}  // namespace

int lp_simplex_solve(klvenv *env, klvlp *lp, int method, clock_timer *timer) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (int st = env_check(env, nullptr)) return st;
  cb_call_prof(env, 2);
  struct prof_end {
    klvenv *env;
    ~prof_end() { cb_call_prof(env, 3); }
  } prof{env};
  if (method != KLV_ALG_PRIMAL && method != KLV_ALG_DUAL && method != KLV_ALG_BENDERS)
    return KLVERR_BAD_ARGUMENT;
  if (int st = env_check(env, lp)) return st;
  klvlp *w = lp;
  if (lp_resolve_action(lp, &w) == 0 || !w) return KLVERR_NO_PROBLEM;
  if (int st = problem_check(env, w)) return st;
  if (lp_is_mip_type(w)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(w)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(w)) return KLVERR_NOT_FOR_QCP;
  // Rows the caller disabled stay out for the whole call and come back at
  // its very end.
  struct disabled_guard {
    klvenv *env;
    klvlp *lp;
    bool applied;
    ~disabled_guard() {
      if (applied) splx_disable_rows_restore(env, lp);
    }
  } disabled{env, w, false};
  if (splx_has_disabled_rows(w)) {
    if (int st = splx_disable_rows_apply(env, w)) return st;
    disabled.applied = true;
  }
  // Local settings: both runs of the call share one Markowitz tolerance.
  double markowitz = param_dbl(env, KLV_PARAM_EPMRK);
  if (param_int(env, KLV_PARAM_NUMERICALEMPHASIS) != 0 && markowitz == 0.01) markowitz = 0.9;
  const int pricing =
      param_int(env, method == KLV_ALG_PRIMAL ? KLV_PARAM_PPRIIND : KLV_PARAM_DPRIIND);
  // An earlier presolve record and the warm start.
  const int advance = param_int(env, KLV_PARAM_ADVIND);
  const int preind = param_int(env, KLV_PARAM_PREIND);
  if (advance == 0) {
    lp_discard_presolve_and_warmstart(env, w);
  } else if (w->presolve) {
    const klvlp *p = w->presolve->presolved;
    const bool any = lp_has_warmstart(w) || (p && lp_has_warmstart(p));
    if (preind == 0 || !lp_presolve_is_current(env, w, any ? 2100000000 : method))
      pre_free_record(env, w);
  }
  bool use_presolve = true;
  const int predual = param_int(env, KLV_PARAM_PREDUAL);
  if (method == KLV_ALG_BENDERS) {
    if (predual == 1 && w->presolve) pre_free_record(env, w);
    if (predual == 1) use_presolve = false;
  } else if (w->presolve) {
    if (advance == 1 || (advance == 2 && predual == 1)) {
      const klvlp *p = w->presolve->presolved;
      if (!has_start_for(p, method) && has_start_for(w, method)) {
        pre_free_record(env, w);
        use_presolve = false;
      }
    }
  } else if ((advance == 2 && predual == 1) || (advance == 1 && has_start_for(w, method))) {
    use_presolve = false;
  }
  // The timer of this solve counts what the caller's timer counted already.
  clock_timer own;
  timer_init(&own);
  timer_start(env, &own);
  if (timer && timer_is_valid(timer)) {
    own.seconds -= timer_elapsed(env, timer);
    own.ticks -= timer_elapsed_ticks(env, timer);
  }
  int retry = 1;
  int st = 0;
  bool handled = false;
  if (use_presolve && preind != 0)
    st = presolved_solve(env, w, method, &own, pricing, &markowitz, &retry,
                         param_int(env, PARAM_START_HINT), &handled);
  if (st == 0 && !handled) {
    // A restart basis, unless the run has a start of its own already.  The
    // caller's parameters are never written during a solve: a run that must
    // use the loaded basis against the caller's advanced-start setting runs
    // on a private copy of the environment.
    const bool restarted =
        !(advance != 0 && (lp_has_basis(w) || lp_has_primal_start(w))) && load_restart(env, w, 1);
    if (restarted && advance == 0) {
      splx_private_scope priv(env);
      if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
      param_set_int(priv.env(), KLV_PARAM_ADVIND, 1);
      st = run_method(priv.env(), w, method, &own, pricing, &markowitz, carried_counts{}, &retry);
    } else {
      st = run_method(env, w, method, &own, pricing, &markowitz, carried_counts{}, &retry);
    }
  }
  if (st && pre_status_from_code) st = pre_status_from_code(env, w, st);
  return st;
}

int lp_dual_solve(klvenv *env, klvlp *lp, void *arg) {
  (void)arg;
  return lp_simplex_solve(env, lp, KLV_ALG_DUAL, nullptr);
}

// Sifting before a simplex run on problems with many more columns than rows:
// asked for (KLV_PARAM_SIFTSIM), no start to use, no LP callback, the
// objective limit that could stop the run at its default, and
// (n + 1) / (m + 1) > 60; with `need_long_column` also some column with more
// than two nonzeros.
bool sift_worth_first(klvenv *env, const klvlp *lp, bool need_long_column) {
  if (param_int(env, KLV_PARAM_SIFTSIM) == 0) return false;
  if (param_int(env, KLV_PARAM_ADVIND) != 0 &&
      (lp_has_basis(lp) || lp_has_primal_start(lp) || lp_has_dual_start(lp)))
    return false;
  void *cb_fn = nullptr, *cb_handle = nullptr;
  env_get_lp_callback(env, &cb_fn, &cb_handle);
  if (cb_fn) return false;
  const lp_data *d = lp->data;
  const double limit =
      d->objsen == -1 ? -param_dbl(env, KLV_PARAM_OBJLLIM) : param_dbl(env, KLV_PARAM_OBJULIM);
  if (!(std::fabs(limit) >= 1e75)) return false;
  const int64_t n = d->ncols, m = d->nrows;
  if ((n + 1) / (m + 1) <= 60) return false;
  if (!need_long_column) return true;
  int j = 0;
  while (j < d->ncols && d->matcnt[j] <= 2) j++;
  detclock_charge(env_clock(env), 3 * (uint64_t)(j < d->ncols ? j + 1 : j));
  return j < d->ncols;
}
