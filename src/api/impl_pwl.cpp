// Piecewise-linear constraints of the exported interface (adding in both
// forms and as an absolute value, reading, names, look-up, counts and
// deletion) and the general-constraint count and range deletion by kind.
#include "api/frame.h"
#include "api/names_out.h"
#include "lp/lp.h"
#include "mip/gcstore.h"

namespace {

// E, V, S, P: a problem whose general constraints are deleted.
void check_deletion(api_frame &f, KLVLPptr lp) {
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  f.prepared(lp);
}

template <class Layer>
int getpwlname(KLVCENVptr env, KLVCLPptr lp, char *buf, typename Layer::size_t_ bufspace,
               typename Layer::size_t_ *surplus_p, int which) {
  return api_single_name_out(env, lp, buf, bufspace, surplus_p,
                             [which](klvenv *e, klvlp *w, char *b, int64_t size, int64_t *surplus) {
                               return gc_pwl_name(e, w, b, size, surplus, which);
                             });
}

}  // namespace

extern "C" {

// The add operations print nothing: the caller learns a failure from the code.
int klvop_addpwl(KLVCENVptr env, KLVLPptr lp, int vary, int varx, double preslope,
                 double postslope, int nbreaks, double const *breakx, double const *breaky,
                 char const *pwlname) {
  api_frame f(env);
  f.check_change(lp);
  const char *name = f.name(pwlname);
  if (f.ok())
    f.status = gc_add_pwl(f.env(), lp, vary, varx, preslope, postslope, nbreaks, breakx, breaky, name);
  return f.silent();
}

int klvop_Eaddpwl(KLVCENVptr env, KLVLPptr lp, int y, int nx, double const *x, int ny,
                  double const *values, double first, double second, int xcolumn,
                  char const *name) {
  api_frame f(env);
  f.check_change(lp);
  const char *u = f.name(name);
  if (f.ok()) f.status = gc_add_pwl_ext(f.env(), lp, y, nx, x, ny, values, first, second, xcolumn, u);
  return f.silent();
}

int klvop_Eaddabs(KLVCENVptr env, KLVLPptr lp, int resultant, int argument, char const *name) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  const char *u = f.name(name);
  if (f.ok()) f.status = gc_add_abs(f.env(), lp, resultant, argument, u);
  return f.silent();
}

int klvop_getnumpwl(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp, true);
  f.prepared(w);
  return f.value<int>(f.ok() ? gc_num_pwl(f.env(), w) : 0);
}

int klvop_getpwl(KLVCENVptr env, KLVCLPptr lp, int pwlindex, int *vary_p, int *varx_p,
                 double *preslope_p, double *postslope_p, int *nbreaks_p, double *breakx,
                 double *breaky, int breakspace, int *surplus_p) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.prepared(w);
  f.required(surplus_p);
  if (f.ok() && breakspace > 0) {
    f.required(breakx);
    f.required(breaky);
  }
  if (f.ok())
    f.status = gc_get_pwl(f.env(), w, pwlindex, vary_p, varx_p, preslope_p, postslope_p, nbreaks_p,
                          breakx, breaky, breakspace, surplus_p);
  return f.reported_surplus(breakspace);
}

KLVOP_LAYERED_TAGGED_getpwlname(getpwlname)

// 1210 is returned without a message; the index then reads -1.
int klvop_getpwlindex(KLVCENVptr env, KLVCLPptr lp, char const *lname_str, int *index_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.mip_type(w);
  f.prepared(w);
  f.required(lname_str);
  f.required(index_p);
  const char *u = f.name(lname_str);
  if (f.ok()) f.status = gc_pwl_index(f.env(), w, u, index_p);
  if (f.status == KLVERR_NAME_NOT_FOUND) return f.silent();
  return f.reported();
}

int klvop_delpwl(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  api_frame f(env);
  check_deletion(f, lp);
  if (f.ok()) f.status = gc_delete_range(f.env(), lp, GC_KIND_PWL, begin, end);
  return f.reported();
}

int klvop_delsetpwl(KLVCENVptr env, KLVLPptr lp, int *delstat) {
  api_frame f(env);
  check_deletion(f, lp);
  f.required(delstat);
  if (f.ok()) f.status = gc_delete_set(f.env(), lp, GC_KIND_PWL, delstat);
  return f.reported();
}

int klvop_Edelgconstrs(KLVCENVptr env, KLVLPptr lp, int kind, int begin, int end) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  if (f.ok()) f.status = gc_delete_range_api(f.env(), lp, kind, begin, end);
  return f.reported();
}

int klvop_Egetnumgconstrs(KLVCENVptr env, KLVCLPptr lp, int kind) {
  api_frame f(env);
  f.check_tolerant(lp);
  f.valid(lp);
  return f.value<int>(f.ok() ? gc_count_by_kind(f.env(), lp, lp->data->gc_store, kind) : 0);
}

}  // extern "C"
