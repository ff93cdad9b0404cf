// Column types and special ordered sets of the exported interface: copying,
// adding, changing, deleting and reading them back, and the type counts.
#include "api/frame.h"
#include "env/nameset.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"

namespace {

void check_single(api_frame &f, const klvlp *lp) {
  f.check(lp);
  f.valid(lp);
  f.single(lp);
}

template <class Nnz, class Beg, class Core>
int sets_in(KLVCENVptr env, KLVLPptr lp, int numsos, Nnz numsosnz, char const *sostype,
            Beg const *sosbeg, int const *sosind, double const *soswt,
            char const *const *sosname, Core core) {
  api_frame f(env);
  check_single(f, lp);
  const int64_t *beg = numsos > 0 ? f.widen(sosbeg, numsos) : nullptr;
  const char *const *names = numsos > 0 ? f.names(sosname, numsos) : nullptr;
  if (f.ok())
    f.status = core(f.env(), lp, numsos, (int64_t)numsosnz, sostype, beg, sosind, soswt, names);
  return f.reported();
}

template <class Nnz, class Beg>
int copysos(KLVCENVptr env, KLVLPptr lp, int numsos, Nnz numsosnz, char const *sostype,
            Beg const *sosbeg, int const *sosind, double const *soswt, char const *const *sosname) {
  return sets_in(env, lp, numsos, numsosnz, sostype, sosbeg, sosind, soswt, sosname, sos_copy);
}

template <class Nnz, class Beg>
int addsos(KLVCENVptr env, KLVLPptr lp, int numsos, Nnz numsosnz, char const *sostype,
           Beg const *sosbeg, int const *sosind, double const *soswt, char const *const *sosname) {
  return sets_in(env, lp, numsos, numsosnz, sostype, sosbeg, sosind, soswt, sosname, sos_add);
}

template <class Layer>
int getsos(KLVCENVptr env, KLVCLPptr lp, typename Layer::nnz_t *numsosnz_p, char *sostype,
           typename Layer::nnz_t *sosbeg, int *sosind, double *soswt,
           typename Layer::nnz_t sosspace, typename Layer::nnz_t *surplus_p, int begin, int end) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.mip_type(w);
  f.prepared(w);
  if (f.ok()) f.range(api_name<Layer>("getsos"), begin, end, sos_count(w));
  const int64_t n = f.ok() ? (int64_t)end - begin + 1 : 0;
  int64_t *beg = f.out64(sosbeg, n);
  int64_t nz = 0, surplus = 0;
  if (f.ok())
    f.status = sos_get(f.env(), w, numsosnz_p ? &nz : nullptr, sostype, beg, sosind, soswt,
                       (int64_t)sosspace, &surplus, begin, end);
  f.narrow(sosbeg, beg, n);
  f.store(numsosnz_p, nz);
  f.store(surplus_p, surplus);
  return f.reported_surplus((int64_t)sosspace);
}

}  // namespace

extern "C" {

KLVOP_LAYERED_copysos(copysos)
KLVOP_LAYERED_addsos(addsos)
KLVOP_LAYERED_TAGGED_getsos(getsos)

int klvop_delsos(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  api_frame f(env);
  check_single(f, lp);
  f.prepared(lp);
  if (f.ok()) f.range("KLVdelsos", begin, end, sos_count(lp));
  if (f.ok()) sos_delete_range(f.env(), lp, begin, end);
  return f.reported();
}

int klvop_delsetsos(KLVCENVptr env, KLVLPptr lp, int *delset) {
  api_frame f(env);
  check_single(f, lp);
  if (f.ok() && sos_count(lp) > 0) f.required(delset);
  if (f.ok()) f.status = sos_delete_set(f.env(), lp, delset);
  return f.reported();
}

int klvop_Echgsosname(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                      char const *const *newname) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(cnt);
  if (cnt > 0) {
    f.required(indices);
    f.required(newname);
  }
  const char *const *names = cnt > 0 ? f.names(newname, cnt) : nullptr;
  f.prepared(lp);
  if (f.ok()) f.status = sos_change_names(f.env(), lp, cnt, indices, names);
  return f.reported();
}

int klvop_getnumsos(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? sos_count(w) : 0);
}

int klvop_getsosindex(KLVCENVptr env, KLVCLPptr lp, char const *lname_str, int *index_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.prepared(w);
  f.required(lname_str);
  f.required(index_p);
  const char *u = f.name(lname_str);
  if (f.ok()) {
    const sos_store *s = w->data->sos;
    const int k = s && s->names ? nameset_find(s->names, u) : -1;
    if (k < 0) f.status = KLVERR_NAME_NOT_FOUND;
    else *index_p = k;
  }
  return f.reported();
}

int klvop_getsosinfeas(KLVCENVptr env, KLVCLPptr lp, double const *x, double *infeasout,
                       int begin, int end) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.prepared(w);
  f.required(infeasout);
  if (f.ok()) f.range("KLVgetsosinfeas", begin, end, sos_count(w));
  const int n = f.ok() ? w->data->ncols : 0;
  double *point = f.scratch_array<double>(n > 0 ? n : 1);
  if (f.ok()) {
    if (x) {
      for (int j = 0; j < n; j++) point[j] = x[j];
    } else if (n > 0) {
      f.status = lp_get_x(f.env(), w, point, 0, n - 1);
    }
  }
  if (f.ok())
    for (int k = begin; k <= end; k++)
      infeasout[k - begin] = sos_set_infeasibility(w->data->sos, k, point);
  return f.reported();
}

int klvop_copyctype(KLVCENVptr env, KLVLPptr lp, char const *xctype) {
  api_frame f(env);
  check_single(f, lp);
  f.required(xctype);
  if (f.ok()) f.status = mip_copy_ctype(f.env(), lp, xctype);
  return f.reported();
}

int klvop_chgctype(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices, char const *xctype) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(cnt);
  if (cnt > 0) {
    f.required(indices);
    f.required(xctype);
  }
  if (f.ok()) f.status = mip_chg_ctype(f.env(), lp, cnt, indices, xctype);
  return f.reported();
}

int klvop_getctype(KLVCENVptr env, KLVCLPptr lp, char *xctype, int begin, int end) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.mip_type(w);
  f.prepared(w);
  if (f.ok()) f.range("KLVgetctype", begin, end, w->data->ncols);
  if (f.ok() && end >= begin) f.required(xctype);
  if (f.ok()) mip_get_ctype_range(w, xctype, begin, end);
  return f.reported();
}

int klvop_getnumint(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? mip_count_ctype(w, 'I') : 0);
}
int klvop_getnumbin(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? mip_count_ctype(w, 'B') : 0);
}
int klvop_getnumsemicont(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? mip_count_ctype(w, 'S') : 0);
}
int klvop_getnumsemiint(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? mip_count_ctype(w, 'N') : 0);
}

}  // extern "C"
