// Advanced basis operations: the basis header, rows and columns of the
// basis inverse and of its product with the matrix, solves with caller
// vectors, basis positions, dual steepest-edge weights of new rows, the
// partial starting basis, the Farkas certificate and the unbounded ray.
#include "api/frame.h"
#include "lp/lp.h"
#include "simplex/advance.h"
#include "simplex/basis.h"

namespace {

// An index query with its range check under the operation's exported name.
template <class Core>
int index_query(KLVCENVptr env, KLVCLPptr lp, int i, double *out, const char *name, Core core) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(out);
  f.prepared(w);
  if (f.ok()) f.range(name, i, i, w->data->nrows);
  if (f.ok()) f.status = core(f.env(), w, i, out);
  return f.reported();
}

template <class Beg>
int getweight(KLVCENVptr env, KLVCLPptr lp, int rcnt, const Beg *rmatbeg, int const *rmatind,
              double const *rmatval, double *weight, int dpriind) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.nonnegative(rcnt);
  const int64_t *beg = rcnt > 0 ? f.widen(rmatbeg, (int64_t)rcnt + 1) : nullptr;
  if (f.ok() && rcnt > 0 && (!beg || !rmatind || !rmatval || !weight)) f.fail(KLVERR_NULL_POINTER);
  if (f.ok())
    f.status = basis_get_weight(f.env(), w, rcnt, beg, rmatind, rmatval, weight, dpriind);
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_getbhead(KLVCENVptr env, KLVCLPptr lp, int *head, double *x) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = basis_get_head(f.env(), w, head, x);
  return f.reported();
}

int klvop_binvrow(KLVCENVptr env, KLVCLPptr lp, int i, double *y) {
  return index_query(env, lp, i, y, "KLVbinvrow", basis_binv_row);
}

int klvop_binvcol(KLVCENVptr env, KLVCLPptr lp, int j, double *x) {
  return index_query(env, lp, j, x, "KLVbinvcol", basis_binv_col);
}

int klvop_binvarow(KLVCENVptr env, KLVCLPptr lp, int i, double *z) {
  return index_query(env, lp, i, z, "KLVbinvarow", basis_binv_arow);
}

int klvop_binvacol(KLVCENVptr env, KLVCLPptr lp, int j, double *x) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(x);
  if (f.ok()) f.status = basis_binv_acol(f.env(), w, j, x, "KLVbinvacol");
  return f.reported();
}

int klvop_ftran(KLVCENVptr env, KLVCLPptr lp, double *x) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(x);
  if (f.ok()) f.status = basis_ftran(f.env(), w, x);
  return f.reported();
}

int klvop_btran(KLVCENVptr env, KLVCLPptr lp, double *y) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(y);
  if (f.ok()) f.status = basis_btran(f.env(), w, y);
  return f.reported();
}

int klvop_getijrow(KLVCENVptr env, KLVCLPptr lp, int i, int j, int *row_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(row_p);
  if (f.ok()) f.status = basis_get_ijrow(f.env(), w, i, j, row_p);
  return f.reported();
}

KLVOP_LAYERED_getweight(getweight)

int klvop_copypartialbase(KLVCENVptr env, KLVLPptr lp, int rcnt, int const *rindices,
                          int const *rstat, int ccnt, int const *cindices, int const *cstat) {
  api_frame f(env);
  klvlp *w = nullptr;
  f.check(lp);
  f.resolve_action(lp, &w);
  f.nonnegative(rcnt);
  f.nonnegative(ccnt);
  if (f.ok())
    f.status = basis_copy_partial(f.env(), w, rcnt, rindices, rstat, ccnt, cindices, cstat);
  return f.reported();
}

int klvop_dualfarkas(KLVCENVptr env, KLVCLPptr lp, double *y, double *proof_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.refuse_types(w, false, true, true);
  if (f.ok()) f.status = splx_dual_farkas(f.env(), w, y, proof_p);
  return f.reported();
}

int klvop_getray(KLVCENVptr env, KLVCLPptr lp, double *z) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(z);
  if (f.ok()) f.status = splx_get_ray(f.env(), w, z);
  return f.reported();
}

}  // extern "C"
