// User cuts and lazy constraints of the exported interface: adding, counting,
// freeing and reading the stored lists.
#include "api/frame.h"
#include "api/names_out.h"
#include "util/utf8.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"

namespace {

template <bool Lazy, class Nnz, class Beg>
int rows_in(KLVCENVptr env, KLVLPptr lp, int rcnt, Nnz nzcnt, double const *rhs,
            char const *sense, Beg const *rmatbeg, int const *rmatind, double const *rmatval,
            char const *const *rowname) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.nonnegative(rcnt);
  const int64_t *beg = rcnt > 0 ? f.widen(rmatbeg, rcnt) : nullptr;
  const char *const *names = rcnt > 0 ? f.names(rowname, rcnt) : nullptr;
  if (f.ok()) {
    klvenv *e = f.env();
    f.status = Lazy ? cut_add_lazy_constraints(e, lp, rcnt, (int64_t)nzcnt, rhs, sense, beg,
                                               rmatind, rmatval, names)
                    : cut_add_user_cuts(e, lp, rcnt, (int64_t)nzcnt, rhs, sense, beg, rmatind,
                                        rmatval, names);
  }
  return f.reported();
}

template <class Nnz, class Beg>
int addusercuts(KLVCENVptr env, KLVLPptr lp, int rcnt, Nnz nzcnt, double const *rhs,
                char const *sense, Beg const *rmatbeg, int const *rmatind, double const *rmatval,
                char const *const *rowname) {
  return rows_in<false>(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname);
}

template <class Nnz, class Beg>
int addlazyconstraints(KLVCENVptr env, KLVLPptr lp, int rcnt, Nnz nzcnt, double const *rhs,
                       char const *sense, Beg const *rmatbeg, int const *rmatind,
                       double const *rmatval, char const *const *rowname) {
  return rows_in<true>(env, lp, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, rowname);
}

int free_list(KLVCENVptr env, KLVLPptr lp, bool lazy) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  if (f.ok()) {
    if (lazy) cut_free_lazy_constraints(f.env(), lp);
    else cut_free_user_cuts(f.env(), lp);
  }
  return f.reported();
}

int count_of(KLVCENVptr env, KLVCLPptr lp, bool lazy) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  int n = 0;
  if (f.ok()) n = lazy ? cut_num_lazy_constraints(lp) : cut_num_user_cuts(lp);
  return f.value<int>(n);
}

// The stored arrays themselves (valid until the list changes).
int list_view(KLVCENVptr env, KLVCLPptr lp, bool lazy, int *kind_p, KLVLONG *rcnt_p,
              KLVLONG *nzcnt_p, double const **rhs_p, char const **sense_p,
              KLVLONG const **beg_p, int const **ind_p, double const **val_p) {
  api_frame f(env);
  if (!f.env()) return KLVERR_NO_ENVIRONMENT;
  f.check(lp);
  f.valid(lp);
  if (f.ok()) {
    if (kind_p) *kind_p = 14;
    if (rcnt_p) *rcnt_p = 0;
    if (nzcnt_p) *nzcnt_p = 0;
    const cut_list *c = lazy ? lp->data->lazycons : lp->data->usercuts;
    if (c && c->count > 0) {
      if (rcnt_p) *rcnt_p = c->count;
      if (nzcnt_p) *nzcnt_p = c->begins[c->count];
      if (rhs_p) *rhs_p = c->rhs;
      if (sense_p) *sense_p = c->sense;
      if (beg_p) *beg_p = reinterpret_cast<const KLVLONG *>(c->begins);
      if (ind_p) *ind_p = c->indices;
      if (val_p) *val_p = c->values;
    }
  }
  return f.reported();
}

// The name of one row of a list in the API encoding, with its surplus.
template <bool Lazy, class Size>
int row_name(KLVCENVptr env, KLVCLPptr lp, char *buf, Size bufspace, Size *surplus_p, int which) {
  return api_single_name_out(env, lp, buf, bufspace, surplus_p,
                             [which](klvenv *e, klvlp *w, char *out, int64_t size, int64_t *sur) {
                               return cut_row_name(e, w, Lazy, out, size, sur, which);
                             });
}

template <class Size>
int usercutname(KLVCENVptr env, KLVCLPptr lp, char *buf, Size space, Size *surplus_p, int which) {
  return row_name<false>(env, lp, buf, space, surplus_p, which);
}
template <class Size>
int lazyname(KLVCENVptr env, KLVCLPptr lp, char *buf, Size space, Size *surplus_p, int which) {
  return row_name<true>(env, lp, buf, space, surplus_p, which);
}

}  // namespace

extern "C" {

KLVOP_LAYERED_Egetusercutname(usercutname)
KLVOP_LAYERED_Egetlazyconstraintname(lazyname)

KLVOP_LAYERED_addusercuts(addusercuts)
KLVOP_LAYERED_addlazyconstraints(addlazyconstraints)

int klvop_freeusercuts(KLVCENVptr env, KLVLPptr lp) { return free_list(env, lp, false); }
int klvop_freelazyconstraints(KLVCENVptr env, KLVLPptr lp) { return free_list(env, lp, true); }
int klvop_getnumusercuts(KLVCENVptr env, KLVCLPptr lp) { return count_of(env, lp, false); }
int klvop_getnumlazyconstraints(KLVCENVptr env, KLVCLPptr lp) { return count_of(env, lp, true); }

KLVAPI int KLVEgetusercuts(KLVCENVptr env, KLVCLPptr lp, int *kind_p, KLVLONG *rcnt_p,
                           KLVLONG *nzcnt_p, double const **rhs_p, char const **sense_p,
                           KLVLONG const **beg_p, int const **ind_p, double const **val_p) {
  return list_view(env, lp, false, kind_p, rcnt_p, nzcnt_p, rhs_p, sense_p, beg_p, ind_p, val_p);
}

KLVAPI int KLVEgetlazyconstraints(KLVCENVptr env, KLVCLPptr lp, int *kind_p, KLVLONG *rcnt_p,
                                  KLVLONG *nzcnt_p, double const **rhs_p, char const **sense_p,
                                  KLVLONG const **beg_p, int const **ind_p,
                                  double const **val_p) {
  return list_view(env, lp, true, kind_p, rcnt_p, nzcnt_p, rhs_p, sense_p, beg_p, ind_p, val_p);
}

}  // extern "C"
