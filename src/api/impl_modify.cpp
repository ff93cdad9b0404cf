// Exported operations that copy whole problem data into a problem, add rows
// and columns (without and with coefficients), delete them, and name the
// problem and its objective.  Operations whose argument types differ between
// the layers are one template over the begin and nonzero-count types.
#include "api/frame.h"
#include "lp/lp.h"

namespace {

// E, V and S: the environment with the problem, a valid problem, a single one.
void check_single(api_frame &f, const klvlp *lp) {
  f.check(lp);
  f.valid(lp);
  f.single(lp);
}

template <class Nnz, class Beg>
int addrows(KLVCENVptr env, KLVLPptr lp, int ccnt, int rcnt, Nnz nzcnt, double const *rhs,
            char const *sense, Beg const *rmatbeg, int const *rmatind, double const *rmatval,
            char const *const *colname, char const *const *rowname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(ccnt);
  f.nonnegative(rcnt);
  f.nonnegative(nzcnt);
  const int64_t *beg = f.widen(rmatbeg, rcnt);
  // Names of the new columns only when columns are asked for.
  const char *const *cn = f.names(ccnt > 0 ? colname : nullptr, ccnt);
  const char *const *rn = f.names(rowname, rcnt);
  if (f.ok())
    f.status = lp_add_rows(f.env(), lp, ccnt, rcnt, (int64_t)nzcnt, rhs, sense, beg, rmatind,
                           rmatval, cn, rn);
  return f.reported();
}

template <class Nnz, class Beg>
int addcols(KLVCENVptr env, KLVLPptr lp, int ccnt, Nnz nzcnt, double const *obj,
            Beg const *cmatbeg, int const *cmatind, double const *cmatval, double const *lb,
            double const *ub, char const *const *colname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(ccnt);
  f.nonnegative(nzcnt);
  const int64_t *beg = f.widen(cmatbeg, ccnt);
  const char *const *cn = f.names(colname, ccnt);
  if (f.ok())
    f.status = lp_add_cols(f.env(), lp, ccnt, (int64_t)nzcnt, obj, beg, cmatind, cmatval, lb, ub,
                           cn);
  return f.reported();
}

template <class Nnz, class Beg>
int preaddrows(KLVCENVptr env, KLVLPptr lp, int rcnt, Nnz nzcnt, double const *rhs,
               char const *sense, Beg const *rmatbeg, int const *rmatind, double const *rmatval,
               char const *const *rowname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(rcnt);
  f.nonnegative(nzcnt);
  const int64_t *beg = f.widen(rmatbeg, rcnt);
  const char *const *rn = f.names(rowname, rcnt);
  if (f.ok())
    f.status = lp_pre_add_rows(f.env(), lp, rcnt, (int64_t)nzcnt, rhs, sense, beg, rmatind,
                               rmatval, rn);
  return f.reported();
}

// KLVcopylp passes no names (null lists); KLVcopylpwnames converts the column
// names, then the row names.
template <class Beg>
int copylp(KLVCENVptr env, KLVLPptr lp, int numcols, int numrows, int objsense,
           double const *objective, double const *rhs, char const *sense, Beg const *matbeg,
           int const *matcnt, int const *matind, double const *matval, double const *lb,
           double const *ub, double const *rngval, char const *const *colname = nullptr,
           char const *const *rowname = nullptr) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(numcols);
  f.nonnegative(numrows);
  const int64_t *beg = f.widen(matbeg, numcols);
  const char *const *cn = f.names(colname, numcols);
  const char *const *rn = f.names(rowname, numrows);
  if (f.ok())
    f.status = lp_copy_lp(f.env(), lp, numcols, numrows, objsense, objective, rhs, sense, beg,
                          matcnt, matind, matval, lb, ub, rngval, cn, rn);
  return f.reported();
}

// The range forms accept only 0 <= begin <= end < count (pending items
// counted), without the 'begin' and 'end' messages.
template <class Count, class Core>
int delete_range(KLVCENVptr env, KLVLPptr lp, int begin, int end, Count count, Core core) {
  api_frame f(env);
  check_single(f, lp);
  if (f.ok()) {
    int n = count(f.env(), lp);
    if (begin < 0 || end < 0 || begin >= n || end >= n || begin > end) f.fail(KLVERR_INDEX_RANGE);
  }
  if (f.ok()) f.status = core(f.env(), lp, begin, end);
  return f.reported();
}

// The flag forms merge pending additions first, so that the array's length
// is the count after the merge.
template <class Core> int delete_set(KLVCENVptr env, KLVLPptr lp, int *delstat, Core core) {
  api_frame f(env);
  check_single(f, lp);
  f.prepared(lp);
  f.required(delstat);
  if (f.ok()) f.status = core(f.env(), lp, delstat);
  return f.reported();
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- copying in

KLVOP_LAYERED_copylp(copylp)
KLVOP_LAYERED_copylpwnames(copylp)

int klvop_copyobjname(KLVCENVptr env, KLVLPptr lp, char const *objname_str) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  const char *name = f.name(objname_str);
  if (f.ok()) f.status = lp_copy_objname(f.env(), lp, name);
  return f.reported();
}

int klvop_chgprobname(KLVCENVptr env, KLVLPptr lp, char const *probname) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.required(probname);
  const char *name = f.name(probname);
  if (f.ok()) f.status = lp_chg_probname(f.env(), lp, name);
  return f.reported();
}

// ---------------------------------------------------------------- adding

int klvop_newrows(KLVCENVptr env, KLVLPptr lp, int rcnt, double const *rhs, char const *sense,
                  double const *rngval, char const *const *rowname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(rcnt);
  const char *const *rn = f.names(rowname, rcnt);
  if (f.ok()) f.status = lp_new_rows(f.env(), lp, rcnt, rhs, sense, rngval, rn);
  return f.reported();
}

int klvop_newcols(KLVCENVptr env, KLVLPptr lp, int ccnt, double const *obj, double const *lb,
                  double const *ub, char const *xctype, char const *const *colname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(ccnt);
  const char *const *cn = f.names(colname, ccnt);
  if (f.ok()) f.status = lp_new_cols(f.env(), lp, ccnt, obj, lb, ub, xctype, cn);
  return f.reported();
}

KLVOP_LAYERED_addrows(addrows)

KLVOP_LAYERED_addcols(addcols)

KLVOP_LAYERED_preaddrows(preaddrows)

// ---------------------------------------------------------------- deleting

int klvop_delrows(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  return delete_range(env, lp, begin, end, lp_get_numrows, lp_del_rows);
}

int klvop_delcols(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  return delete_range(env, lp, begin, end, lp_get_numcols, lp_del_cols);
}

int klvop_delsetrows(KLVCENVptr env, KLVLPptr lp, int *delstat) {
  return delete_set(env, lp, delstat, lp_del_setrows);
}

int klvop_delsetcols(KLVCENVptr env, KLVLPptr lp, int *delstat) {
  return delete_set(env, lp, delstat, lp_del_setcols);
}

}  // extern "C"
