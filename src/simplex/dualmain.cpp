// The dual simplex optimizer: the entry that every caller of the dual
// simplex goes through (the LP simplex driver for a presolved problem and for
// its clean-up run, strong branching, crossover, the QP and network codes).
// It owns the run around the engine (simplex/dualsolve.h): the settings it
// overrides and puts back, the random generator, the stages that may solve
// the problem first (symmetry, sifting), the disabled rows, the starting
// counters and the Markowitz threshold that carry over between runs, the
// primal clean-up after a perturbation removal and the unscaled re-solve.
#include <cmath>

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/dualsolve.h"
#include "simplex/dynrows.h"
#include "simplex/perturb.h"
#include "simplex/primal.h"
#include "simplex/privenv.h"
#include "simplex/sift.h"
#include "simplex/splx.h"
#include "util/check.h"

// The LP symmetry stage of presolve, absent from builds without presolve:
// the run then goes on with the problem as it is.
int lp_symmetry_start(klvenv *env, klvlp *lp, int method, clock_timer *timer)
    __attribute__((weak));

namespace {

// Hidden parameters: the shortcut level of the end-of-run work (0 full
// checks) and the start hint of the factorization.
constexpr int PARAM_SHORTCUTS = 1017;
constexpr int PARAM_START_HINT = 1137;

// The caller's random generator comes back at every exit; the run draws from
// the environment's seed.
struct random_scope {
  klvenv *env;
  uint64_t saved = 0;
  explicit random_scope(klvenv *e) : env(e) {
    random_get_state(env, &saved);
    random_reset(env);
  }
  ~random_scope() { random_set_state(env, saved); }
  random_scope(const random_scope &) = delete;
  random_scope &operator=(const random_scope &) = delete;
};

// Disabled rows taken out for the run go back at every exit.
struct disabled_scope {
  klvenv *env;
  klvlp *lp;
  bool applied = false;
  disabled_scope(klvenv *e, klvlp *l) : env(e), lp(l) {}
  int apply() {
    if (!splx_has_disabled_rows(lp)) return 0;
    if (int st = splx_disable_rows_apply(env, lp)) return st;
    applied = true;
    return 0;
  }
  ~disabled_scope() {
    if (applied) splx_disable_rows_restore(env, lp);
  }
};

int private_status(const splx_private_scope &p) { return p.status < 0 ? -p.status : p.status; }

// The sifting optimizer first, with its display following the simplex's and
// the dual as its working solver.
int sift_hand_off(klvenv *env, klvlp *lp, clock_timer *timer) {
  splx_private_scope priv(env);
  if (priv.status) return private_status(priv);
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_SIFTDISPLAY, param_int(env, KLV_PARAM_SIMDISPLAY));
  param_set_int(pe, KLV_PARAM_SIMDISPLAY, 0);
  param_set_int(pe, KLV_PARAM_SIFTALG, 2);
  return sift_optimize(pe, lp, timer);
}

// The primal simplex cleans up after a run that removed its perturbation
// and chose the primal: from the dual's basis, with the true costs, its
// iterations continuing the dual's count.
int primal_cleanup(klvenv *env, klvlp *lp, clock_timer *timer, double *markowitz,
                   dual_run_result *res) {
  splx_private_scope priv(env);
  if (priv.status) return private_status(priv);
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  int retry = 1;
  const int st = primal_simplex_main(pe, lp, res->iterations, res->phase1_iters, 0, timer,
                                     param_int(env, KLV_PARAM_PPRIIND), markowitz, 0, &retry, 0);
  if (st) return st;
  if (lp->splx) {
    res->iterations = lp->splx->itcnt;
    res->phase1_iters = lp->splx->phase1cnt;
  }
  res->status = lp->solstat;
  return 0;
}

// One engine run (with dynamic rows when they apply) on env, or on a private
// copy when the run must see settings of its own: an advanced start after a
// stage that left one, the caller's Markowitz tolerance, the pricing rule of
// the call, or no iteration at all after the caller's run was aborted.
int engine_run(klvenv *env, klvlp *lp, bool advance, double markowitz, int rule, bool aborted,
               dual_run_result *res) {
  const bool own = advance || markowitz != param_dbl(env, KLV_PARAM_EPMRK) ||
                   rule != param_int(env, KLV_PARAM_DPRIIND) || aborted;
  if (!own) return dynrows_dual_solve(env, lp, res);
  splx_private_scope priv(env);
  if (priv.status) return private_status(priv);
  klvenv *pe = priv.env();
  if (advance) param_set_int(pe, KLV_PARAM_ADVIND, 1);
  if (markowitz != param_dbl(env, KLV_PARAM_EPMRK)) param_set_dbl(pe, KLV_PARAM_EPMRK, markowitz);
  // The rule goes in as an override: rule 6 lies beyond the parameter's range.
  splx_settings_scope rule_scope(pe);
  if (rule != param_int(env, KLV_PARAM_DPRIIND)) rule_scope.set(KLV_PARAM_DPRIIND, rule);
  if (aborted) param_set_long(pe, KLV_PARAM_ITLIM, 0);
  return dynrows_dual_solve(pe, lp, res);
}

}  // namespace

int dual_recover_from_no_memory(klvenv *env, klvlp *lp) {
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_MEMORY;
  if (!lp->splx || !lp->dual_work || !lp->dual_work->start_installed) return KLVERR_NO_MEMORY;
  lp_discard_splx_work(env, lp);
  dual_free_work(env, lp);
  lu_free_factor(env, lp);
  if (splx_build_solution(env, lp, nullptr) == 0 && param_long(env, 1004) != 0) {
    detclock_pause_scope quiet(env);
    (void)splx_write_basis_file(env, lp, 'X');
  }
  return KLVERR_NO_MEMORY;
}

int dual_simplex_main(klvenv *env, klvlp *lp, int64_t itbase, int64_t p1base, int64_t base3,
                      clock_timer *timer, int rule, double *markowitz, int *aborted, int *retry,
                      int extended) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (rule < 0 || rule > 6) return KLVERR_PRIIND;
  // Settings held for the run, put back at every exit.
  splx_settings_scope run_settings(env);
  const int hint_at_entry = splx_param_int(env, PARAM_START_HINT);
  random_scope random(env);
  bool advance = false;  // a stage left a start the run must use

  // Symmetry stage: it may solve the problem or leave a start.
  if (lp_symmetry_start && lp->solstat <= 0 &&
      !(lp_has_warmstart(lp) && param_int(env, KLV_PARAM_ADVIND) != 0)) {
    if (int st = lp_symmetry_start(env, lp, 2, timer)) return st;
    if (lp->splx) {
      itbase += lp->splx->itcnt;
      p1base += lp->splx->phase1cnt;
      base3 += lp->splx->itcnt3;
    }
    if (lp->solstat > 0) return 0;
    advance = true;
  }
  int64_t first_optimum = -1;
  splx_tol_sync(&first_optimum, env, lp);
  const bool display = param_int(env, KLV_PARAM_SIMDISPLAY) != 0;
  if (display && (advance || param_int(env, KLV_PARAM_ADVIND) != 0) && lp->splx &&
      lp->splx->psuper.size > 0) {
    detclock_pause_scope quiet(env);
    msg_printf(env, env->chan_results, "%lld primal superbasics exist.\n",
               (long long)lp->splx->psuper.size);
  }
  // Sifting first on a problem with many more columns than rows; the dual
  // finishes from its basis.
  if (!advance && sift_worth_first(env, lp, true)) {
    if (int st = sift_hand_off(env, lp, timer)) return st;
    if (lp->splx) {
      itbase += lp->splx->itcnt;
      p1base += lp->splx->phase1cnt;
      base3 += lp->splx->itcnt3;
    }
    advance = true;
  }
  lp_discard_derived(env, lp, LPCHG_DUALOPT);
  lp->solstat = 0;
  disabled_scope disabled(env, lp);
  if (int st = disabled.apply()) return st;
  lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  if (extended && lp->factor && !lp->factor->is_extended) {
    if (int st = lu_switch_to_extended(env, lp)) return st;
  }
  // The factorization sees the run's start hint (1 at the set-up, -1 from
  // the first pass on; the engine starts its first pass right away).
  if (hint_at_entry == 0) run_settings.set(PARAM_START_HINT, -1);
  const double mk = markowitz ? *markowitz : param_dbl(env, KLV_PARAM_EPMRK);
  const bool was_aborted = aborted && *aborted != 0;
  dual_run_result res{};
  int st = engine_run(env, lp, advance, mk, rule, was_aborted, &res);
  if (st == KLVERR_NO_MEMORY) return dual_recover_from_no_memory(env, lp);
  if (st) return st;
  // The starting counts come first.
  res.iterations += itbase;
  res.phase1_iters += p1base;
  if (lp->splx) {
    lp->splx->itcnt = res.iterations;
    lp->splx->phase1cnt = res.phase1_iters;
    lp->splx->itcnt3 += base3;
  }
  // A stop at the objective limit under level 2 of hidden parameter 1017
  // finishes as level 1 (put back at exit).
  if (lp->solstat == KLV_STAT_ABORT_OBJ_LIM && splx_param_int(env, PARAM_SHORTCUTS) == 2)
    run_settings.set(PARAM_SHORTCUTS, 1);
  if (was_aborted) {
    // The caller's run was stopped by the user: no iteration, its status.
    dual_status_from_stop(lp, KLV_STAT_ABORT_USER);
  } else {
    if (res.primal_cleanup && (st = primal_cleanup(env, lp, timer, markowitz, &res)))
      return st == KLVERR_NO_MEMORY ? dual_recover_from_no_memory(env, lp) : st;
    int allowance = 1;
    if ((st = dual_end_resolve(env, lp, &res, retry ? retry : &allowance)))
      return st == KLVERR_NO_MEMORY ? dual_recover_from_no_memory(env, lp) : st;
  }
  if (markowitz && lp->splx_work) *markowitz = lp->splx_work->markowitz;
  if (lp->splx) splx_note_iter_once(&first_optimum, lp->splx->itcnt);
  splx_tol_adapt(first_optimum, env, lp);
  if (display && lp_has_simplex_soln_stat(lp) && lp->splx && lp->splx->dsuper.size > 0) {
    detclock_pause_scope quiet(env);
    msg_printf(env, env->chan_results, "Dual superbasis exists (%lld).\n",
               (long long)lp->splx->dsuper.size);
  }
  return 0;
}
