// Normalized residuals of a barrier solution: each row's (column's) residual
// divided by the largest of three magnitudes formed from its terms.
#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "qp/qp.h"

using namespace quality;

namespace {

double ratio(double residual, double a, double b, double c) {
  double den = std::max(a, std::max(b, c));
  if (den == 0.0) den = 1.0;
  return std::fabs(residual) / den;
}

// Largest normalized row residual of b - s - Ax (ranged rows b + s - Ax).
int primal_part(klvenv *env, klvlp *lp, const user_view &v, const double *x, const double *s,
                double *result) {
  const lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  scratch<double> r(env), U(env), V(env), E(env);
  if (!r.alloc(m) || !U.alloc(m) || !V.alloc(m) || !E.alloc(m)) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) {
    double b = v.rhs(i), si = s[i];
    r[i] = d->sense[i] == 'R' ? b + si : b - si;
    U[i] = std::fabs(b) + 1.0;
    V[i] = std::fabs(si) + 1.0;
    E[i] = std::fabs(b) + std::fabs(si);
  }
  uint64_t nz = 0;
  for (int j = 0; j < n; j++) {
    double xj = x[j];
    for (int64_t k = v.beg(j); k < v.end(j); k++) {
      int i = d->matind[k];
      if (i < 0 || i >= m) continue;
      double a = v.a(k, j);
      r[i] -= a * xj;
      E[i] += std::fabs(a * xj);
      U[i] += std::fabs(a);
      V[i] += std::fabs(xj);
    }
    nz += (uint64_t)d->matcnt[j];
  }
  double best = 0.0;
  for (int i = 0; i < m; i++) best = std::max(best, ratio(r[i], U[i], E[i], V[i]));
  detclock_charge(env_clock(env),
                  7 * (uint64_t)m + 5 * nz + 3 * (uint64_t)n + 4 * (uint64_t)m);
  *result = best;
  return 0;
}

// Largest normalized column residual of N (c - d - A'pi + Qx).
int dual_part(klvenv *env, klvlp *lp, const user_view &v, const double *x, const double *pi,
              const double *dj, double *result) {
  const lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  const double N = d->objsen;
  scratch<double> W(env), X(env), Y(env), Z(env);
  if (!W.alloc(n) || !X.alloc(n) || !Y.alloc(n) || !Z.alloc(n)) return KLVERR_NO_MEMORY;
  uint64_t work = 0;
  for (int j = 0; j < n; j++) {
    double c = v.obj(j), dv = dj[j];
    W[j] = N * (c - dv);
    Y[j] = std::fabs(c) + 1.0;
    Z[j] = std::fabs(dv) + 1.0;
    X[j] = std::fabs(c) + std::fabs(dv);
    for (int64_t k = v.beg(j); k < v.end(j); k++) {
      int i = d->matind[k];
      if (i < 0 || i >= m) continue;
      double a = v.a(k, j);
      W[j] -= N * pi[i] * a;
      X[j] += std::fabs(pi[i] * a);
      Y[j] += std::fabs(a);
      Z[j] += std::fabs(pi[i]);
    }
    work += 3 * (uint64_t)d->matcnt[j] + 8;
  }
  if (has_quadratic(lp)) {
    const qp_qmatrix &q = lp->qp->q;
    for (int t = 0; q.quad_cols && t < q.nquad; t++) {
      int j = q.quad_cols[t];
      if (j < 0 || j >= n || j >= q.colspace) continue;
      double cj = v.col_factor(j);
      if (q.separable) {
        if (!q.diag) continue;
        double qjj = q.diag[j] * cj * cj;
        W[j] += N * qjj * x[j];
        X[j] += std::fabs(qjj * x[j]);
        Y[j] += std::fabs(qjj);
        Z[j] += std::fabs(x[j]);
        work += 6;
      } else {
        if (!q.beg || !q.cnt || !q.ind || !q.val) continue;
        for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
          int i = q.ind[k];
          if (i < 0 || i >= n) continue;
          double qkj = q.val[k] * v.col_factor(i) * cj;
          W[j] += N * qkj * x[i];
          X[j] += std::fabs(qkj * x[i]);
          Y[j] += std::fabs(qkj);
          Z[j] += std::fabs(x[i]);
        }
        work += 3 * (uint64_t)q.cnt[j] + 7;
      }
    }
  }
  double best = 0.0;
  for (int j = 0; j < n; j++) best = std::max(best, ratio(W[j], Y[j], X[j], Z[j]));
  detclock_charge(env_clock(env), work + 4 * (uint64_t)n);
  *result = best;
  return 0;
}

int normalized(klvenv *env, klvlp *lp, double *primal, double *dual, quality_read mode) {
  if (!lp_has_barrier_soln_stat(lp)) return KLVERR_NO_BARRIER_SOLN;
  if (dual) {
    if (!lp_has_dual_soln(lp)) return KLVERR_NO_DUAL_SOLN;
    if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  }
  const lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  scratch<double> x(env), dj(env), s(env), pi(env);
  if (!x.alloc(n) || !dj.alloc(n) || !s.alloc(m) || !pi.alloc(m)) return KLVERR_NO_MEMORY;
  int st = read_solution(env, lp, mode, x.p, dual ? pi.p : nullptr, primal ? s.p : nullptr,
                         dual ? dj.p : nullptr);
  if (st) return st;
  user_view v(lp);
  if (primal && (st = primal_part(env, lp, v, x.p, s.p, primal))) return st;
  if (dual && (st = dual_part(env, lp, v, x.p, pi.p, dj.p, dual))) return st;
  return 0;
}

}  // namespace

int quality_normalized_residuals(klvenv *env, klvlp *lp, double *primal_out, double *dual_out,
                                 quality_read mode) {
  double p = 0.0, dd = 0.0;
  int st = normalized(env, lp, primal_out ? &p : nullptr, dual_out ? &dd : nullptr, mode);
  if (st) p = dd = 0.0;
  if (primal_out) *primal_out = p;
  if (dual_out) *dual_out = dd;
  return st;
}
