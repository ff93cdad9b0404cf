// Primal feasibility of the basis a problem holds: the simplex records are
// set up around that basis (the kept simplex basis, one built from the warm
// start, or a constructed one), the basic values are computed from a fresh
// factorization, and the most infeasible basic variable is reported.
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/primal.h"
#include "simplex/price.h"
#include "simplex/splx.h"
#include "util/check.h"

namespace {

bool simplex_method(int m) {
  return m == SPLX_METHOD_PRIMAL || m == SPLX_METHOD_DUAL || m == SPLX_METHOD_PIVOTIN ||
         m == SPLX_METHOD_PIVOTOUT || m == SPLX_METHOD_PIVOT;
}

int row_of(const lp_data *d, int k) {
  if (k < d->ncols_rng) return d->matcnt[k] > 0 ? d->matind[d->matbeg[k]] : 0;
  return d->slack_row[k - d->ncols_rng];
}

// The most primal-infeasible basic variable beyond tol: a column index,
// -row-1 for a variable of a row, 2100000000 when none.  Of two equal
// violations the earlier basis position stays.
int primal_scan(const klvlp *lp, double tol, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng, nvar = d->ncols_slk;
  double t = tol;
  int cand = SPLX_BI;
  for (int p = 0; p < m; p++) {
    const int k = s->head[p];
    const double x = s->xB[p];
    if (k < 0 || k >= d->ncols_work) continue;
    if (k < nmat) {
      if (d->ub[k] < SPLX_INF && x > d->ub[k] + t) {
        cand = k;
        t = x - d->ub[k];
      }
      if (d->lb[k] > -SPLX_INF && x < d->lb[k] - t) {
        cand = k;
        t = d->lb[k] - x;
      }
    } else if (k >= nvar) {
      if (std::fabs(x) > t) {
        cand = -row_of(d, k) - 1;
        t = std::fabs(x);
      }
    } else if (x < -t) {
      cand = -row_of(d, k) - 1;
      t = -x;
    }
  }
  if (cand >= d->ncols && cand < nmat) cand = -row_of(d, cand) - 1;
  detclock_charge(clock, 4 * (uint64_t)m);
  return cand;
}

// Simplex records around the problem's basis with a current factor and
// basic values; *fresh is set when the basis was built here (the values of
// an optimal simplex result are used as they are).
int setup_primal(klvenv *env, klvlp *lp, bool *fresh) {
  detclock *clock = env_clock(env);
  const bool keep = lp->splx && simplex_method(lp->splx->method) && lp_has_simplex_soln(lp) &&
                    (lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_OPTIMAL_INFEAS) &&
                    lp_has_factor(lp) && lp->splx->xB;
  *fresh = !keep;
  if (keep) return 0;
  lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  const int m = lp->data->nrows;
  int st = lp_init_splx_work(env, lp, m, param_dbl(env, KLV_PARAM_EPMRK));
  if (!st) st = lu_prepare_factor(env, lp);
  if (!st && !lp_has_simplex_soln(lp)) st = lp_new_splx_state(env, lp, SPLX_METHOD_PIVOT);
  if (!st) st = price_primal_work_create(env, lp);
  if (st) return st;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_ext *x = lp->price_primal->ext;
  price_primal_setup_limits(env, lp, param_int(env, KLV_PARAM_PPRIIND));
  st = splx_classify_bounds(env, lp, w->colmarks);
  if (st && st != SPLX_CONTRADICTORY) return st;
  splx_primal_load_bounds(lp);
  basis_install_start(env, lp, s->cstatus, s->head, param_int(env, KLV_PARAM_ADVIND));
  for (int j = lp->data->ncols_slk; j < x->nvars; j++) x->lb[j] = x->ub[j] = 0.0;
  if ((st = price_primal_setup_rule(env, lp, PRIMAL_RULE_FULL))) return st;
  lp->price_primal->phase = 0;
  if ((st = splx_refactor_primal(env, lp))) return st;
  // Duals, reduced costs and objective of the true costs.
  lp->price_primal->phase = 2;
  for (int i = 0; i < m; i++) splx_primal_basic_row(lp, i);
  price_compute_duals(lp, clock);
  splx_store_signed_djs(lp, clock);
  s->objective[0] = splx_primal_objective(lp, clock);
  return 0;
}

}  // namespace

int basis_check_primal_feasibility(klvenv *env, klvlp *lp, int *index) {
  if (!index) return KLVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (int st = problem_check(env, lp)) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  bool fresh = false;
  int st = setup_primal(env, lp, &fresh);
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  if (st) return st;
  *index = primal_scan(lp, param_dbl(env, KLV_PARAM_EPRHS), env_clock(env));
  detclock_charge(env_clock(env), 1);
  if (!fresh) return 0;
  // The problem now holds a solution of this basis (not an optimization
  // result) and its solution record.
  splx_state *s = lp->splx;
  s->current = 1;
  s->method = SPLX_METHOD_PIVOT;
  lp->solstat = KLV_STAT_ABORT_USER;
  s->pfeas = *index == SPLX_BI ? 1 : 0;
  s->dfeas = 0;
  lp_mark_soln_present(lp);
  return splx_build_solution(env, lp, nullptr);
}
