// Quadratic objective operations of the exported interface: copying Q in
// column-wise or separable form, single coefficients, counts and the
// column-wise query.  One implementation per operation serves the layers.
#include "api/frame.h"
#include "lp/lp.h"
#include "qp/qp.h"
#include "util/argcheck.h"

namespace {

// Environment, a valid problem of a changeable type.
void change_checks(api_frame &f, KLVLPptr lp) {
  f.check(lp);
  f.valid(lp);
  f.single(lp);
}

template <class L, class B>
int copyquad(KLVCENVptr env, KLVLPptr lp, const B *qmatbeg, const int *qmatcnt, const int *qmatind,
             const double *qmatval) {
  api_frame f(env);
  change_checks(f, lp);
  f.required(qmatbeg);
  f.required(qmatcnt);
  f.required(qmatind);
  f.required(qmatval);
  // The begins are widened for the columns the problem has once pending
  // additions are merged.
  f.prepared(lp);
  const int64_t *beg = f.ok() ? f.widen(qmatbeg, lp->data->ncols) : nullptr;
  if (f.ok()) f.status = qp_copy_quad(f.env(), lp, beg, qmatcnt, qmatind, qmatval);
  return f.reported();
}

template <class L> typename L::nnz_t getnumqpnz(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  f.check_tolerant(lp);
  f.valid(lp);
  int64_t n = 0;
  if (f.ok()) n = qp_num_nonzeros(f.env(), const_cast<klvlp *>(lp), &f.status);
  return f.value<typename L::nnz_t>(n);
}

template <class L, class N>
int getquad(KLVCENVptr env, KLVCLPptr lp, N *nzcnt_p, N *qmatbeg, int *qmatind, double *qmatval,
            N qmatspace, N *surplus_p, int begin, int end) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);
  f.check(lp);
  f.valid(lp);
  f.prepared(w);
  // The range is tested before scratch is sized by it.
  if (f.ok()) f.range("KLVgetquad", begin, end, w->data->ncols);
  const int64_t n = end >= begin ? (int64_t)end - begin + 1 : 0;
  int64_t *beg64 = f.out64(qmatbeg, n);
  int64_t nz = 0, surplus = 0;
  if (f.ok())
    f.status = qp_get_quad(f.env(), w, nzcnt_p ? &nz : nullptr, beg64, qmatind, qmatval,
                           (int64_t)qmatspace, surplus_p ? &surplus : nullptr, begin, end);
  f.narrow(qmatbeg, beg64, n);
  f.store(nzcnt_p, nz);
  f.store(surplus_p, surplus);
  return f.reported_surplus(qmatspace);
}

}  // namespace

extern "C" {

int klvop_chgqpcoef(KLVCENVptr env, KLVLPptr lp, int i, int j, double newvalue) {
  api_frame f(env);
  change_checks(f, lp);
  if (f.ok() && check_data_enabled(f.env())) f.status = check_doubles_finite(f.env(), 1, &newvalue);
  if (f.ok()) {
    const int n = lp_get_numcols(f.env(), lp);
    if (i < 0 || j < 0 || i >= n || j >= n) f.status = KLVERR_INDEX_RANGE;
  }
  if (f.ok()) f.status = qp_chg_coef(f.env(), lp, i, j, newvalue);
  return f.reported();
}

int klvop_copyqpsep(KLVCENVptr env, KLVLPptr lp, double const *qsepvec) {
  api_frame f(env);
  change_checks(f, lp);
  f.required(qsepvec);
  if (f.ok()) f.status = qp_copy_separable(f.env(), lp, qsepvec);
  return f.reported();
}

KLVOP_LAYERED_TAGGED_copyquad(copyquad)
KLVOP_LAYERED_TAGGED_getnumqpnz(getnumqpnz)
KLVOP_LAYERED_TAGGED_getquad(getquad)

int klvop_getnumquad(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  f.check_tolerant(lp);
  f.valid(lp);
  int n = 0;
  if (f.ok()) n = qp_num_quad_columns(f.env(), const_cast<klvlp *>(lp), &f.status);
  return f.value<int>(n);
}

int klvop_getqpcoef(KLVCENVptr env, KLVCLPptr lp, int rownum, int colnum, double *coef_p) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.required(coef_p);
  if (f.ok()) f.status = qp_get_coef(f.env(), const_cast<klvlp *>(lp), rownum, colnum, coef_p);
  return f.reported();
}

}  // extern "C"
