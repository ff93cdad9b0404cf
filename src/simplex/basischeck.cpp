// Feasibility checks of the basis a problem holds: the working state is set
// up around that basis (the kept simplex basis, one built from the warm
// start, or a constructed one; an optimal simplex result is used as it is),
// the most infeasible basic variable (primal scan) or nonbasic variable (dual
// scan) is reported, and the operation ends with the pivot operations'
// finishing, so that the problem holds a consistent solution of the basis.
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/pivot.h"
#include "simplex/primal.h"
#include "simplex/price.h"
#include "simplex/splx.h"
#include "util/check.h"

namespace {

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

// The most dual-infeasible nonbasic variable beyond tol (artificials are not
// looked at, nor columns whose bounds differ by less than tol): a column
// index, -row-1 for a variable of a row, 2100000000 when none.  Of equal
// values the lower index stays.
int dual_scan(const klvlp *lp, double tol, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int nmat = d->ncols_rng, nvar = d->ncols_slk;
  double f = -tol;
  int cand = -1;
  for (int k = 0; k < nvar; k++) {
    if (k < nmat && std::fabs(d->ub[k] - d->lb[k]) < tol) continue;
    const int st = s->cstatus[k];
    if (st == KLV_BASIC) continue;
    const double dk = s->d[k];
    if (st == KLV_FREE_SUPER) {
      if (std::fabs(dk) > -f) {
        cand = k;
        f = -std::fabs(dk);
      }
    } else if (dk < f) {
      cand = k;
      f = dk;
    }
  }
  detclock_charge(clock, 2 * (uint64_t)(nvar > 0 ? nvar : 0));
  if (cand < 0) return SPLX_BI;
  if (cand >= d->ncols) return -row_of(d, cand) - 1;
  return cand;
}

bool scan_ready(const klvlp *lp) {
  return lp->splx && lp->splx->head && lp->splx->cstatus && lp->splx->xB && lp->splx->d;
}

}  // namespace

int basis_most_primal_infeasible(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !scan_ready(lp)) return SPLX_BI;
  return primal_scan(lp, param_dbl(env, KLV_PARAM_EPRHS), env_clock(env));
}

int basis_most_dual_infeasible(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !scan_ready(lp)) return SPLX_BI;
  return dual_scan(lp, param_dbl(env, KLV_PARAM_EPOPT), env_clock(env));
}

int basis_check_optimality(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !scan_ready(lp)) return 0;
  detclock *clock = env_clock(env);
  splx_state *s = lp->splx;
  s->pfeas = primal_scan(lp, param_dbl(env, KLV_PARAM_EPRHS), clock) == SPLX_BI ? 1 : 0;
  s->dfeas = dual_scan(lp, param_dbl(env, KLV_PARAM_EPOPT), clock) == SPLX_BI ? 1 : 0;
  const int value = s->pfeas && s->dfeas ? 1 : 0;
  lp->solstat = value;
  return value;
}

namespace {

// Problem check and the type refusals of the three checks, in their order.
int check_problem(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (int st = problem_check(env, lp)) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  return 0;
}

// The set-up around the problem's basis, the scan, the finishing.
template <class Scan> int run_check(klvenv *env, klvlp *lp, int primal, int dual, Scan scan) {
  int st = basis_setup_for_pivot(env, lp, primal, dual);
  if (!st && !scan_ready(lp)) st = KLVERR_NO_PROBLEM;
  if (!st) scan();
  if (!st) st = basis_pivot_finish(env, lp);
  return st == SPLX_UNSTABLE ? KLVERR_BAD_PIVOT : st;
}

}  // namespace

int basis_check_primal_feasibility(klvenv *env, klvlp *lp, int *index) {
  if (!index) return KLVERR_NULL_POINTER;
  if (int st = check_problem(env, lp)) return st;
  return run_check(env, lp, 1, 0, [&] {
    *index = primal_scan(lp, param_dbl(env, KLV_PARAM_EPRHS), env_clock(env));
  });
}

int basis_check_dual_feasibility(klvenv *env, klvlp *lp, int *index) {
  if (!index) return KLVERR_NULL_POINTER;
  if (int st = check_problem(env, lp)) return st;
  return run_check(env, lp, 0, 1, [&] {
    *index = dual_scan(lp, param_dbl(env, KLV_PARAM_EPOPT), env_clock(env));
  });
}

int basis_check_solution(klvenv *env, klvlp *lp, int *lpstatus) {
  if (!lpstatus) return KLVERR_NULL_POINTER;
  if (int st = check_problem(env, lp)) return st;
  return run_check(env, lp, 1, 1, [&] { *lpstatus = basis_check_optimality(env, lp); });
}

