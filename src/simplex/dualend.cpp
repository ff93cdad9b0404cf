// End of a dual simplex run: solution quality, the unscaled re-solve, the
// choice of the clean-up method after a perturbation and the one-time
// tightening of loosened tolerances.
#include "simplex/dualend.h"

#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "simplex/privenv.h"
#include "simplex/splx.h"
#include "env/nameset.h"
#include "util/check.h"

namespace {

constexpr double INF = 1e20;

// Runs the engine on a private environment whose advanced-start indicator
// is 1 (the run continues from the problem's basis) and whose iteration
// limit is itlim.  The iteration counters of the run add to base.
int run_from_basis(klvenv *env, klvlp *lp, int64_t itlim, const dual_run_result &base,
                   dual_run_result *out) {
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, KLV_PARAM_ADVIND, 1);
  param_set_long(pe, KLV_PARAM_ITLIM, itlim);
  // A re-solve finishes with the dual: it never hands its basis to the
  // primal clean-up, whose result the checks here would not see.
  param_set_int(pe, 1096, -1);
  // Each run starts its generator from the seed; the caller's own state
  // stays where the first run left it.
  dual_run_result r{};
  const int st = dual_engine_solve(pe, lp, &r);
  if (st) return st;
  r.iterations += base.iterations;
  r.phase1_iters += base.phase1_iters;
  r.shifts += base.shifts;
  r.perturbations += base.perturbations;
  r.refactors += base.refactors;
  if (lp->splx) {
    lp->splx->itcnt = r.iterations;
    lp->splx->phase1cnt = r.phase1_iters;
  }
  *out = r;
  return 0;
}

bool is_stop_status(int stat) {
  return stat == KLV_STAT_ABORT_IT_LIM || stat == KLV_STAT_ABORT_TIME_LIM ||
         stat == KLV_STAT_ABORT_USER || stat == KLV_STAT_ABORT_DETTIME_LIM;
}

}  // namespace

void dual_end_measure(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp_has_simplex_soln_stat(lp)) return;
  splx_work *w = lp->splx_work;
  const lp_data *d = lp->data;
  // Fixed columns are told apart by the work record's marks (an optimal
  // solution has no contradictory bounds to warn about).  Marks made only
  // for this measure are not left valid: the next run classifies anew.
  bool classified = false;
  if (lp->solstat == KLV_STAT_OPTIMAL && w && w->colmarks && w->ncolmarks >= d->ncols_slk &&
      !w->col_marks_active && !w->bound_kinds_ok)
    classified = splx_classify_bounds(env, lp, w->colmarks) == 0;
  splx_compute_infeasibilities(env, lp);
  if (classified) w->bound_kinds_ok = 0;
}

int64_t dual_resolve_itlim(int64_t iterations, double objective, double kappa, int64_t itlim) {
  const double n = (double)iterations * 1.025 + 20.0;
  const int64_t limit = n >= 9.2e18 ? INT64_MAX : (int64_t)n;
  const double s = std::fabs(objective) + 1.0;
  if (kappa * s >= 1e11 && limit < itlim) return limit;
  return itlim;
}

int dual_end_resolve(klvenv *env, klvlp *lp, dual_run_result *res, int *retry) {
  // A caller that set hidden parameter 1017 for a sub-solve at the user's
  // tolerances skips the measurement (and with it the re-solve).
  const int shortcuts = splx_param_int(env, 1017);
  if (shortcuts != 0 && splx_tolerances_at_user_level(env, lp) != 0) return 0;
  dual_end_measure(env, lp);
  if (shortcuts != 0 || lp->solstat != KLV_STAT_OPTIMAL_INFEAS) return 0;
  if (!retry || *retry == 0 || !lp_is_scaled(lp) || !lp->splx) return 0;
  double kappa = -1;
  if (lp_get_kappa(env, lp, &kappa) != 0 || !(kappa >= 0)) return 0;
  const int64_t itlim = param_long(env, KLV_PARAM_ITLIM);
  const int64_t limit = dual_resolve_itlim(res->iterations, lp->splx->objective[0], kappa, itlim);
  // The basis is the same in both scalings: the problem keeps it while its
  // data go back to the user's values, and the run continues from it.
  lp_scale(env, lp, -1);
  lp_mark_soln_present(lp);
  const dual_run_result first = *res;
  dual_run_result again{};
  int st = run_from_basis(env, lp, limit, first, &again);
  if (st == 0) {
    *res = again;
    dual_end_measure(env, lp);
    if (!is_stop_status(lp->solstat)) return 0;
  } else if (st != KLVERR_SINGULAR) {
    return st;
  }
  // The unscaled problem could not be finished: once more in the caller's
  // scaling from where the re-solve stopped.
  *retry = 0;
  const dual_run_result reached = st == 0 ? again : first;
  lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  if (lp->splx && lp->splx->head) lp_mark_soln_present(lp);
  st = run_from_basis(env, lp, itlim, reached, &again);
  if (st) return st;
  *res = again;
  dual_end_measure(env, lp);
  return 0;
}

// ---------------------------------------------------------------- clean-up choice

void dual_cleanup_count(klvenv *env, klvlp *lp, double opt_tol, double feas_tol,
                        dual_cleanup_counts *out) {
  *out = dual_cleanup_counts{};
  if (!lp_is_valid(lp) || !lp->splx) return;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  const bool marks = w && w->colmarks && w->bound_kinds_ok && w->ncolmarks >= nvars;
  for (int j = 0; j < nmat; j++) {
    if (s->cstatus[j] == 1) continue;
    if (marks && w->colmarks[j] == SPLX_MARK_FIXED) {
      out->fixed++;
      continue;
    }
    const double sj = s->d[j];
    if (s->cstatus[j] == 3) {
      if (std::fabs(sj) > opt_tol)
        out->dual_infeasible++;
      else
        out->zero_cost++;
    } else if (sj < -opt_tol) {
      out->dual_infeasible++;
    } else if (sj <= opt_tol) {
      out->zero_cost++;
    }
  }
  for (int j = nmat; j < nvars; j++) {
    if (s->cstatus[j] == 1) continue;
    const double sj = s->d[j];
    if (sj < -opt_tol)
      out->dual_infeasible++;
    else if (sj <= opt_tol)
      out->zero_cost++;
  }
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    if (j < 0 || j >= d->ncols_work) continue;
    const double x = s->xB[i];
    const double l = splx_lower(lp, j), u = splx_upper(lp, j);
    if ((u < INF && x >= u - feas_tol) || (l > -INF && x <= l + feas_tol)) out->degenerate++;
  }
  out->rows = m;
  out->variables = nvars;
  detclock_charge(env_clock(env), 3 * (uint64_t)nvars + 4 * (uint64_t)m);
}

int dual_cleanup_choose(int choice, const dual_cleanup_counts *c, int *counter) {
  if (*counter == -1 || choice < 0) return 0;
  if (choice > 0) {
    *counter = -1;
    return 1;
  }
  if (c->dual_infeasible == 0) return 0;
  const int n = ++*counter;
  const double p = (double)c->degenerate / n * (double)(c->variables - c->rows - c->fixed);
  const double dd = (double)c->rows * (double)(c->zero_cost - 10);
  if (dd > p) {
    *counter = -1;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- tightening

int dual_tighten_and_restart(klvenv *env, klvlp *lp, int *count, int code) {
  if (code != 0 || !lp_is_valid(lp) || !lp->dual_work || !count || *count >= 1) return 0;
  dual_work *dw = lp->dual_work;
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS), epopt = param_dbl(env, KLV_PARAM_EPOPT);
  const bool unbounded = lp->solstat == KLV_STAT_UNBOUNDED && dw->feas_tol_p1 > 1e-7;
  const bool optimal =
      lp->solstat == KLV_STAT_OPTIMAL && (dw->feas_tol > eprhs || dw->opt_tol > epopt);
  if (!unbounded && !optimal) return 0;
  dw->feas_tol = eprhs;
  ++*count;
  dw->feas_tol_p1 = std::min(dw->feas_tol_p1, 1e-7);
  dw->opt_tol = epopt;
  dw->refresh_pending = 2100000000;
  dw->refresh_hold = 0;
  dw->dual_tol_base = std::min(dw->dual_tol_base, epopt);
  dw->dual_tol = std::min(dw->dual_tol, dw->dual_tol_base);
  lp->solstat = 0;
  if (lp->splx) {
    lp->splx->pfeas = 0;
    lp->splx->dfeas = 0;
  }
  return 1;
}

// ---------------------------------------------------------------- fixed rows

int dual_fixing_level(int64_t rows, int singlim) {
  const int level = rows < 10 ? 0 : rows < 100 ? 1 : rows < 1000 ? 2 : rows < 10000 ? 3 : 4;
  if (singlim != 0 && singlim <= level) return singlim - 1;
  return level;
}

int dual_check_fixed_rows(klvenv *env, klvlp *lp, int *attempts, int64_t *violations) {
  if (violations) *violations = 0;
  if (!lp_is_valid(lp) || !attempts) return 0;
  splx_work *w = lp->splx_work;
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  if (!w || !dw || !s || !s->head || !s->xB || !dw->dual_marks) return 0;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  if (dw->nrows < m) return 0;
  if (w->sing_repairs <= dual_fixing_level(m, param_int(env, KLV_PARAM_SINGLIM))) return 0;
  if (lp->solstat != KLV_STAT_OPTIMAL && lp->solstat != KLV_STAT_UNBOUNDED) return 0;
  const double tol = dw->dual_mode == 1 ? dw->feas_tol_p1 : dw->feas_tol;
  const bool display = param_int(env, KLV_PARAM_SIMDISPLAY) != 0;
  const bool scaled = lp_is_scaled(lp);
  char **names = d->rownames ? nameset_names(d->rownames) : nullptr;
  int64_t fixed = 0, bad = 0;
  for (int i = 0; i < m; i++) {
    if (dw->dual_marks[i] != 32) continue;
    dw->dual_marks[i] = 0;
    fixed++;
    const int v = s->head[i];
    if (v < 0 || v >= d->ncols_work) continue;
    const double x = s->xB[i];
    // The bounds of the position as the engine keeps them (the problem's
    // bounds when the state holds none).
    const double l = s->basic_lb ? s->basic_lb[i] : splx_lower(lp, v);
    const double u = s->basic_ub ? s->basic_ub[i] : splx_upper(lp, v);
    double shown;
    if (l > -INF && x < -tol)
      shown = x;
    else if (u < INF && x > tol)
      shown = -x;
    else
      continue;
    bad++;
    if (!display) continue;
    int row = i;
    if (v >= d->ncols_rng) {
      row = splx_logical_row(lp, v);
    } else if (v >= d->ncols && d->matcnt[v] > 0) {
      row = d->matind[d->matbeg[v]];
    }
    if (row < 0 || row >= m) row = i;
    char buf[32];
    detclock_pause_scope pause(env);
    msg_printf(env, env->chan_warning,
               scaled ? "Scaled reduced cost of fixed row '%.255s' %g\n"
                      : "Reduced cost of fixed row '%.255s' %g\n",
               util_rowname_or_default(names, m, row, buf), shown);
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)m);
  if (violations) *violations = bad;
  if (fixed == 0) return 0;
  int more = 0;
  if (bad == 0) {
    if (display) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_warning, "Fixed rows satisfy optimality criteria.\n");
    }
  } else if (*attempts == 0) {
    *attempts = 1;
    if (display) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_warning, "Attempting to free fixed rows.\n");
    }
    lp->solstat = 0;
    s->pfeas = 0;
    s->dfeas = 0;
    dw->refresh_pending = 2100000000;
    dw->refresh_hold = 0;
    more = 1;
  } else {
    if (display) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_warning, "There are %lld violations to optimality.\n",
                 (long long)bad);
    }
    lp->solstat = KLV_STAT_NUM_BEST;
    const int flag = dw->dual_mode == 1 ? 0 : 1;
    s->pfeas = flag;
    s->dfeas = flag;
  }
  return more;
}
