// MIP starts through the exported interface: add, change, read back, count,
// delete and name them.  Every operation checks the environment and the
// problem, refuses a problem that is not mixed-integer (3003) and serves the
// three layers from one template over the width of the nonzero counts.
#include "api/frame.h"
#include "api/names_out.h"
#include "lp/lp.h"
#include "mip/mipstart.h"
#include "util/utf8.h"

namespace {

// The environment with the problem, a valid problem of a mixed-integer type.
klvlp *mip_problem(api_frame &f, KLVCLPptr lp) {
  f.check(lp);
  f.valid(lp);
  f.mip_type(lp);
  return f.ok() ? const_cast<klvlp *>(lp) : nullptr;
}

const mipstart_store *starts_of(const klvlp *lp) { return lp && lp->mip ? lp->mip->starts : nullptr; }

template <class N>
int addmipstarts(KLVCENVptr env, KLVLPptr lp, int mcnt, N nzcnt, const N *beg, const int *ind,
                 const double *val, const int *effort, const char *const *names) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  f.nonnegative(mcnt);
  const int64_t *beg64 = f.widen(beg, mcnt);
  const char *const *unames = f.names(names, mcnt);
  if (f.ok())
    f.status = mipstart_add(f.env(), w, mcnt, (int64_t)nzcnt, beg64, ind, val, effort, unames);
  return f.reported();
}

template <class N>
int chgmipstarts(KLVCENVptr env, KLVLPptr lp, int mcnt, const int *starts, N nzcnt, const N *beg,
                 const int *ind, const double *val, const int *effort) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  const int64_t *beg64 = mcnt > 0 ? f.widen(beg, mcnt) : nullptr;
  if (f.ok())
    f.status = mipstart_change(f.env(), w, mcnt, starts, (int64_t)nzcnt, beg64, ind, val, effort);
  return f.reported();
}

template <class N>
int getmipstarts(KLVCENVptr env, KLVCLPptr lp, N *nzcnt_p, N *beg, int *ind, double *val,
                 int *effort, N space, N *surplus_p, int begin, int end) {
  if (nzcnt_p) *nzcnt_p = 0;
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  // Scratch for the begins is sized only by a range inside the store; any
  // other range is refused by the core with its messages.
  const int count = f.ok() ? mipstart_store_count(starts_of(w)) : 0;
  const bool inside = begin >= 0 && end < count;
  const int64_t n = inside && end >= begin ? (int64_t)end - begin + 1 : 0;
  int64_t *beg64 = inside ? f.out64(beg, n) : nullptr;
  int64_t nz = 0, surplus = 0;
  if (f.ok())
    f.status = mipstart_get(f.env(), w, &nz, beg64, ind, val, effort, (int64_t)space,
                            surplus_p ? &surplus : nullptr, begin, end);
  if (f.narrowing()) {
    f.narrow(beg, beg64, f.status ? 0 : n);
    f.store(surplus_p, surplus);
    f.store(nzcnt_p, nz);
  }
  return f.reported_surplus((int64_t)space);
}

template <class S>
int getmipstartname(KLVCENVptr env, KLVCLPptr lp, char **names, char *store, S storespace,
                    S *surplus_p, int begin, int end) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  const mipstart_store *s = f.ok() ? starts_of(w) : nullptr;
  if (f.ok() && !mipstart_has_names(s)) f.status = KLVERR_NO_NAMES;
  // The range is tested before any scratch is sized by it.
  f.range("KLVgetmipstartname", begin, end, mipstart_store_count(s));
  const int64_t space = storespace;
  if (f.ok() && space != 0 && (!names || !store)) f.status = KLVERR_NULL_POINTER;
  f.required(surplus_p);
  return api_names_out(f, w, names, store, space, surplus_p, begin, end, mipstart_get_names);
}

}  // namespace

extern "C" {

KLVOP_LAYERED_addmipstarts(addmipstarts)
KLVOP_LAYERED_chgmipstarts(chgmipstarts)
KLVOP_LAYERED_getmipstarts(getmipstarts)
KLVOP_LAYERED_getmipstartname(getmipstartname)

int klvop_getnummipstarts(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  int count = 0;
  if (f.ok()) count = mipstart_count_checked(f.env(), w, &f.status);
  return f.value<int>(count, 0);
}

int klvop_delmipstarts(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  if (f.ok()) f.status = mipstart_delete_range(f.env(), w, begin, end);
  return f.reported();
}

int klvop_delsetmipstarts(KLVCENVptr env, KLVLPptr lp, int *delstat) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  if (f.ok()) f.status = mipstart_delete_set(f.env(), w, delstat);
  return f.reported();
}

int klvop_getmipstartindex(KLVCENVptr env, KLVCLPptr lp, char const *lname_str, int *index_p) {
  api_frame f(env);
  klvlp *w = mip_problem(f, lp);
  const mipstart_store *s = f.ok() ? starts_of(w) : nullptr;
  if (f.ok() && !s) f.status = KLVERR_NO_MIPSTART;
  if (f.ok() && !mipstart_has_names(s)) f.status = KLVERR_NO_NAMES;
  f.required(lname_str);
  f.required(index_p);
  const char *u = f.name(lname_str);
  if (f.ok()) f.status = mipstart_find_name(f.env(), w, u, index_p);
  return f.reported();
}

}  // extern "C"
