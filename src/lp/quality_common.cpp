// Helpers shared by the quality measures: solution reads, the sense factor
// of the dual measures, the QP auxiliary problem, the quadratic objective in
// the user's units.
#include "env/detclock.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "qp/qp.h"

namespace quality {

int read_solution(klvenv *env, klvlp *lp, quality_read mode, double *x, double *pi,
                  double *slack, double *dj) {
  int stat = 0;
  if (mode == QREAD_CHECKED) return lp_solution(env, lp, &stat, nullptr, x, pi, slack, dj);
  const lp_data *d = lp->data;
  return lp_read_solution(env, lp, &stat, nullptr, x, pi, slack, dj, 0, d->nrows - 1, 0,
                          d->ncols - 1);
}

int dual_sense(const klvlp *lp) {
  return lp_soln_infeasible_for_method(lp) ? 1 : lp->data->objsen;
}

klvlp *scaled_aux_problem(const klvlp *lp) {
  if (!lp_has_qp_simplex_soln(lp) || !lp->qp) return nullptr;
  klvlp *aux = lp->qp->sub;
  return lp_is_scaled(aux) ? aux : nullptr;
}

int dual_admission(const klvlp *lp) {
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (!lp_has_dual_soln(lp)) return KLVERR_NO_DUAL_SOLN;
  if (lp_has_qconstrs(lp)) return KLVERR_NOT_FOR_QCP;
  return 0;
}

int range_column_row(const lp_data *d, int k) {
  if (k < d->ncols || k >= d->ncols_rng || d->matcnt[k] < 1) return -1;
  int i = d->matind[d->matbeg[k]];
  return (i >= 0 && i < d->nrows) ? i : -1;
}

bool has_quadratic(const klvlp *lp) { return lp_has_qp_data(lp); }

namespace {
// Columns whose quadratic entries may be read: inside the structural columns
// and the matrix arrays of Q.
bool q_column_ok(const qp_qmatrix &q, const lp_data *d, int j) {
  return j >= 0 && j < d->ncols && j < q.colspace;
}
}  // namespace

double quad_column_product(const klvlp *lp, const user_view &v, int j, const double *x) {
  if (!has_quadratic(lp)) return 0.0;
  const qp_qmatrix &q = lp->qp->q;
  const lp_data *d = lp->data;
  if (!q_column_ok(q, d, j)) return 0.0;
  double cj = v.col_factor(j);
  if (q.separable) return q.diag ? q.diag[j] * cj * cj * x[j] : 0.0;
  if (!q.beg || !q.cnt || !q.ind || !q.val) return 0.0;
  double s = 0.0;
  for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
    int i = q.ind[k];
    if (i < 0 || i >= d->ncols) continue;
    s += q.val[k] * v.col_factor(i) * cj * x[i];
  }
  return s;
}

double quad_form(const klvlp *lp, const user_view &v, const double *x, detclock *clock) {
  if (!has_quadratic(lp)) return 0.0;
  const qp_qmatrix &q = lp->qp->q;
  if (!q.quad_cols) return 0.0;
  double s = 0.0;
  uint64_t work = 0;
  for (int t = 0; t < q.nquad; t++) {
    int j = q.quad_cols[t];
    if (!q_column_ok(q, lp->data, j)) continue;
    s += x[j] * quad_column_product(lp, v, j, x);
    work += 3 + (q.cnt && !q.separable ? (uint64_t)q.cnt[j] : 0);
  }
  detclock_charge(clock, work);
  return s;
}

}  // namespace quality
