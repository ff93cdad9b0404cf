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

#include "env/callbacks.h"
#include "factor/lu.h"
#include "presolve/presolve.h"
#include "simplex/primal.h"
#include "simplex/privenv.h"
#include "simplex/sift.h"
#include "formats/basisfile.h"

// Services of subsystems that may be absent from the build: presolve and its
// uncrush (without them the LP is solved as it is), the Benders LP route.
#pragma weak pre_presolve_problem
#pragma weak lpopt_concurrent
#pragma weak basis_check_primal_feasibility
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

// The primal simplex cleans up after a dual run that removed its
// perturbation and chose the primal: it starts from the basis the dual left,
// with the true costs, and its iterations continue the dual's count.
int primal_cleanup(klvenv *env, klvlp *w, dual_run_result *res) {
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  clock_timer timer;
  timer_init(&timer);
  timer_start(env, &timer);
  double markowitz = param_dbl(env, KLV_PARAM_EPMRK);
  int retry = 1;
  const int st = primal_simplex_main(pe, w, res->iterations, res->phase1_iters, 0, &timer,
                                     param_int(env, KLV_PARAM_PPRIIND), &markowitz, 0, &retry, 0);
  if (st) return st;
  if (w->splx) {
    res->iterations = w->splx->itcnt;
    res->phase1_iters = w->splx->phase1cnt;
  }
  res->status = w->solstat;
  return 0;
}

// The sifting optimizer on the problem with its own display following the
// simplex display; the dual simplex then finishes from its basis.
int sift_before_dual(klvenv *env, klvlp *w) {
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_SIFTALG, 2);
  param_set_int(pe, KLV_PARAM_SIFTDISPLAY, param_int(env, KLV_PARAM_SIMDISPLAY));
  param_set_int(pe, KLV_PARAM_SIMDISPLAY, 0);
  return sift_optimize(pe, w, nullptr);
}

// One dual simplex run on the problem (its own scaling, dynamic rows, the
// end-of-run re-solve) with the closing lines of the display.
int dual_run(klvenv *env, klvlp *w) {
  int64_t sift_it = 0, sift_p1 = 0;
  const bool sifted = sift_worth_first(env, w, true);
  if (sifted) {
    if (int st = sift_before_dual(env, w)) return st;
    if (w->splx) {
      sift_it = w->splx->itcnt;
      sift_p1 = w->splx->phase1cnt;
    }
  }
  lp_clear_status(w);
  lp_scale(env, w, param_int(env, KLV_PARAM_SCAIND));
  dual_run_result res{};
  const double start = clock_now(env);
  int st = 0;
  if (sifted) {
    splx_private_scope priv(env);
    if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
    param_set_int(priv.env(), KLV_PARAM_ADVIND, 1);
    st = dynrows_dual_solve(priv.env(), w, &res);
    res.iterations += sift_it;
    res.phase1_iters += sift_p1;
    if (st == 0 && w->splx) {
      w->splx->itcnt = res.iterations;
      w->splx->phase1cnt = res.phase1_iters;
    }
  } else {
    st = dynrows_dual_solve(env, w, &res);
  }
  if (st) return st;
  if (res.primal_cleanup && (st = primal_cleanup(env, w, &res))) return st;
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
  const int st = dual_run(env, w);
  if (st == 0 && w->splx && (c.it > 0 || c.p1 > 0)) {
    // The run counts from zero; the counts of the presolved run come first.
    w->splx->itcnt += c.it;
    w->splx->phase1cnt += c.p1;
  }
  return st;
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
  *handled = true;
  param_set_int(pe, KLV_PARAM_PREIND, 0);
  carried_counts c;
  klvlp *p = w->presolve->presolved;
  if (p) {
    if (load_restart(pe, p, method)) param_set_int(pe, KLV_PARAM_ADVIND, 1);
    int st = run_method(pe, p, method, timer, pricing, markowitz, carried_counts{}, retry);
    if (st == KLVERR_NO_MEMORY) st = 0;
    if (st) return st;
    c.aborted = p->solstat == KLV_STAT_ABORT_USER;
    if (p->factor) c.extended = p->factor->is_extended ? 1 : 0;
    if (!p->splx) {
      pre_free_record(env, w);
      *handled = false;
      return 0;
    }
    if (start_hint == 0) param_set_int(pe, PARAM_START_HINT, -1);
    c.it = p->splx->itcnt;
    c.p1 = p->splx->phase1cnt;
    c.third = p->splx->itcnt3;
    for (int k = 0; k < 4; k++) c.cross[k] = p->splx->cross_counts[k];
  }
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
