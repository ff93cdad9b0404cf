// Removing small coefficients: every coefficient of a problem below a
// threshold in magnitude is treated as zero (sparse entries removed, dense
// entries set to 0).
#include <cmath>

#include "env/detclock.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/check.h"

// Provided by the quadratic-constraint, general-constraint and cut subsystems
// (qp/qp.h, mip/gcstore.h, mip/mipext.h).  A problem holding such data while
// its service is not linked in is refused (1811) before anything changes.
#pragma weak qcp_drop_small_coefs
#pragma weak gc_drop_small_coefs
#pragma weak cut_rows_drop_small

void sparse_drop_small(int *count, double *values, int *indices, double eps) {
  if (!count || !(eps > 0.0) || *count <= 0) return;
  int n = *count, w = 0;
  for (int r = 0; r < n; r++) {
    if (std::fabs(values[r]) < eps) continue;
    values[w] = values[r];
    indices[w] = indices[r];
    w++;
  }
  *count = w;
}

void dense_zero_small(int64_t n, double *values, double eps) {
  if (!values) return;
  for (int64_t k = 0; k < n; k++)
    if (std::fabs(values[k]) < eps) values[k] = 0.0;
}

namespace {

// Small entries of the quadratic objective; the list of quadratic columns,
// their count and the separable flag are rebuilt when a column became empty.
void clean_quadratic(klvlp *lp, double eps, uint64_t *work) {
  qp_qmatrix &q = lp->qp->q;
  if (!q.beg || !q.cnt) return;
  int n = lp->data->ncols < q.colspace ? lp->data->ncols : q.colspace;
  int listed = q.nquad;
  bool emptied = false;
  for (int j = 0; j < n; j++) {
    if (q.cnt[j] <= 0) continue;
    int c = q.cnt[j];
    sparse_drop_small(&c, q.val + q.beg[j], q.ind + q.beg[j], eps);
    *work += (uint64_t)q.cnt[j];
    if (c == 0) {
      q.nquad--;
      emptied = true;
    }
    q.cnt[j] = c;
  }
  if (emptied && q.quad_cols) {
    int w = 0;
    for (int j = 0; j < n && w < listed; j++) {
      int c = q.cnt[j];
      if (c <= 0) continue;
      q.quad_cols[w++] = j;
      const int *ind = q.ind + q.beg[j];
      const double *val = q.val + q.beg[j];
      if (c > 1 || ind[0] != j) q.separable = 0;
      for (int k = 0; k < c && q.diag; k++)
        if (ind[k] == j && val[k] != 0.0) q.diag[j] = val[k];
    }
    if (q.separable && q.diag)
      for (int t = 0; t < w; t++) q.diag[q.quad_cols[t]] = q.val[q.beg[q.quad_cols[t]]];
    q.nquad = w;
    *work += (uint64_t)n;
  }
  if (q.diag) dense_zero_small(n, q.diag, eps);
}

}  // namespace

int lp_cleanup(klvenv *env, klvlp *lp, double eps) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (!(eps > 0.0)) return 0;
  lp_data *d = lp->data;
  bool qcons = lp_has_qconstrs(lp), gcons = d->gc_store && gc_num_constraints(env, lp) > 0;
  bool cuts = d->usercuts || d->lazycons;
  if ((qcons && !qcp_drop_small_coefs) || (gcons && !gc_drop_small_coefs) ||
      (cuts && !cut_rows_drop_small))
    return KLVERR_UNSUPPORTED_OPERATION;
  // The threshold applies to the user's values.
  lp_unscale_data(env, lp);
  lp_discard_derived(env, lp, LPCHG_COEFLIST);
  lp_discard_derived(env, lp, LPCHG_COEF);
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) {
    int64_t beg = d->matbeg[j];
    int c = d->matcnt[j];
    sparse_drop_small(&c, d->matval + beg, d->matind + beg, eps);
    d->matcnt[j] = c;
    if (d->matend) d->matend[j] = beg + c;
  }
  work += 3 * (uint64_t)d->ncols;
  dense_zero_small(d->ncols, d->obj, eps);
  dense_zero_small(d->ncols, d->ub, eps);
  dense_zero_small(d->ncols, d->lb, eps);
  dense_zero_small(d->nrows, d->rhs, eps);
  bool ranges_changed = false;
  for (int i = 0; d->rngval && i < d->nrows && !ranges_changed; i++)
    ranges_changed = d->rngval[i] != 0.0 && std::fabs(d->rngval[i]) < eps;
  dense_zero_small(d->nrows, d->rngval, eps);
  // Range columns carry the range values in their bounds: rebuilt on demand.
  if (ranges_changed) lp_drop_range_cols(lp, 0);
  work += 3 * (uint64_t)d->ncols + 2 * (uint64_t)d->nrows;
  if (lp->qp) clean_quadratic(lp, eps, &work);
  if (qcons) qcp_drop_small_coefs(env, lp, eps);
  if (gcons) gc_drop_small_coefs(env, lp, d->gc_store, eps);
  if (cuts) {
    cut_rows_drop_small(d->usercuts, eps);
    cut_rows_drop_small(d->lazycons, eps);
  }
  detclock_charge(env_clock(env), work);
  return 0;
}
