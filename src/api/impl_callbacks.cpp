// Callback operations of the exported interface: the legacy callback setters
// and getters, the callback information query, the generic callback of a
// problem, and the generic callback-context functions (exported directly,
// the context first).
#include "api/frame.h"
#include "env/callbacks.h"
#include "env/cbctx.h"
#include "lp/lp.h"

namespace {

using setter_fn = void (*)(klvenv *, void *, void *);
using getter_fn = void (*)(klvenv *, void **, void **);

// Registration operations never print: failures come back as positive codes.
int set_legacy(KLVCENVptr env, setter_fn core, void *fn, void *handle) {
  klvenv *e = api_frame_env(env);
  if (int st = api_frame_check(e)) return api_silent(st);
  core(e, fn, handle);
  return 0;
}

// The dispatcher has already nulled both outputs.
int get_legacy(KLVCENVptr env, getter_fn core, void **fn, void **handle) {
  klvenv *e = api_frame_env(env);
  if (int st = api_frame_check(e)) return api_silent(st);
  core(e, fn, handle);
  return 0;
}

template <class F> void **as_slot(F **p) { return reinterpret_cast<void **>(p); }
template <class F> void *as_word(F *f) { return reinterpret_cast<void *>(f); }

// Environment check with the problem, then the problem (or its fixed
// sub-problem for a fixed type).
int generic_problem(KLVCENVptr env, KLVCLPptr lp, klvlp **out) {
  klvenv *e = api_frame_env(env);
  if (int st = env_check(e, lp)) return st;
  *out = const_cast<klvlp *>(lp);  // moved to the fixed sub-problem for a fixed type
  if (!lp_resolve_action(*out, out) || !*out) return KLVERR_NO_PROBLEM;
  return 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- legacy callbacks

int klvop_setlpcallbackfunc(KLVENVptr env, KLVLEGACYCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_lp, as_word(callback), cbhandle);
}
int klvop_setnetcallbackfunc(KLVENVptr env, KLVLEGACYCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_net, as_word(callback), cbhandle);
}
int klvop_settuningcallbackfunc(KLVENVptr env, KLVLEGACYCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_tuning, as_word(callback), cbhandle);
}
int klvop_setprofcallbackfunc(KLVENVptr env, KLVPROFCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_prof, as_word(callback), cbhandle);
}
int klvop_setmipcallbackfunc(KLVENVptr env, KLVLEGACYCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_mip, as_word(callback), cbhandle);
}
int klvop_setinfocallbackfunc(KLVENVptr env, KLVLEGACYCALLBACKFUNC *callback, void *cbhandle) {
  return set_legacy(env, cb_set_info, as_word(callback), cbhandle);
}

int klvop_getlpcallbackfunc(KLVCENVptr env, KLVLEGACYCALLBACKFUNC **callback_p,
                            void **cbhandle_p) {
  return get_legacy(env, env_get_lp_callback, as_slot(callback_p), cbhandle_p);
}
int klvop_getnetcallbackfunc(KLVCENVptr env, KLVLEGACYCALLBACKFUNC **callback_p,
                             void **cbhandle_p) {
  return get_legacy(env, cb_get_net, as_slot(callback_p), cbhandle_p);
}
int klvop_gettuningcallbackfunc(KLVCENVptr env, KLVLEGACYCALLBACKFUNC **callback_p,
                                void **cbhandle_p) {
  return get_legacy(env, cb_get_tuning, as_slot(callback_p), cbhandle_p);
}
int klvop_getmipcallbackfunc(KLVCENVptr env, KLVLEGACYCALLBACKFUNC **callback_p,
                             void **cbhandle_p) {
  return get_legacy(env, cb_get_mip, as_slot(callback_p), cbhandle_p);
}
int klvop_getinfocallbackfunc(KLVCENVptr env, KLVLEGACYCALLBACKFUNC **callback_p,
                              void **cbhandle_p) {
  return get_legacy(env, cb_get_info_callback, as_slot(callback_p), cbhandle_p);
}

int klvop_getcallbackinfo(KLVCENVptr env, void *cbdata, int wherefrom, int whichinfo,
                          void *result_p) {
  return api_silent(cb_get_callback_info(api_frame_env(env), cbdata, wherefrom, whichinfo,
                                         result_p));
}

// ---------------------------------------------------------------- generic callback of a problem

int klvop_callbacksetfunc(KLVENVptr env, KLVLPptr lp, KLVLONG contextmask,
                          KLVCALLBACKFUNC *callback, void *cbhandle) {
  klvlp *w = nullptr;
  if (int st = generic_problem(env, lp, &w)) return api_silent(st);
  cb_set_generic(w, callback, contextmask, cbhandle);
  return 0;
}

int klvop_callbackgetfunc(KLVCENVptr env, KLVCLPptr lp, KLVLONG *contextmask_p,
                          KLVCALLBACKFUNC **callback_p, void **cbhandle_p) {
  klvlp *w = nullptr;
  if (int st = generic_problem(env, lp, &w)) return api_silent(st);
  int64_t mask = 0;
  cb_get_generic(w, &mask, callback_p, cbhandle_p);
  if (contextmask_p) *contextmask_p = mask;
  return 0;
}

// ---------------------------------------------------------------- context functions

}  // extern "C"

namespace {

inline klvcallbackcontext *ctx_of(KLVCALLBACKCONTEXTptr context) { return context; }

// Rows of the user-cut and rejection functions: the 32-bit begins of the
// plain and KLVS layers are widened first.
template <class Nnz, class Core>
int with_wide_begins(KLVCALLBACKCONTEXTptr context, int rcnt, Nnz nzcnt, const Nnz *rmatbeg,
                     Core core) {
  klvenv *env = cb_context_env(context);
  int st = env_check(env, nullptr);
  if (!st && (rcnt < 0 || nzcnt < 0)) st = KLVERR_BAD_ARGUMENT;
  if (!st) {
    if constexpr (sizeof(Nnz) == sizeof(int64_t)) {
      st = core((const int64_t *)rmatbeg);
    } else {
      int64_t *wide = nullptr;
      if (rmatbeg && rcnt > 0) st = mem_widen_int_array(env, &wide, rmatbeg, rcnt);
      if (!st) st = core(wide);
      env_free_and_null(env, wide);
    }
  }
  if (st) error_report(env, &st);
  return st;
}

}  // namespace

extern "C" {

#define KLV_CBCTX_LAYERS(X) X(KLV, int) X(KLVS, int) X(KLVL, KLVLONG)

#define KLV_DEFINE_CBCTX(P, NNZ)                                                                 \
  KLVAPI int P##callbackabort(KLVCALLBACKCONTEXTptr context) {                                   \
    return cbctx_abort(ctx_of(context));                                                         \
  }                                                                                              \
  KLVAPI int P##callbackcandidateispoint(KLVCALLBACKCONTEXTptr context, int *ispoint_p) {        \
    return cbctx_candidate_is_point(ctx_of(context), ispoint_p);                                 \
  }                                                                                              \
  KLVAPI int P##callbackcandidateisray(KLVCALLBACKCONTEXTptr context, int *isray_p) {            \
    return cbctx_candidate_is_ray(ctx_of(context), isray_p);                                     \
  }                                                                                              \
  KLVAPI int P##callbackgetcandidatepoint(KLVCALLBACKCONTEXTptr context, double *x, int begin,   \
                                          int end, double *obj_p) {                              \
    return cbctx_get_candidate_point(ctx_of(context), x, begin, end, obj_p);                     \
  }                                                                                              \
  KLVAPI int P##callbackgetcandidateray(KLVCALLBACKCONTEXTptr context, double *x, int begin,     \
                                        int end) {                                               \
    return cbctx_get_candidate_ray(ctx_of(context), x, begin, end);                              \
  }                                                                                              \
  KLVAPI int P##callbackgetincumbent(KLVCALLBACKCONTEXTptr context, double *x, int begin,        \
                                     int end, double *obj_p) {                                   \
    return cbctx_get_incumbent(ctx_of(context), x, begin, end, obj_p);                           \
  }                                                                                              \
  KLVAPI int P##callbackgetinfodbl(KLVCALLBACKCONTEXTptr context, int what, double *data_p) {    \
    return cbctx_get_info_dbl(ctx_of(context), what, data_p);                                    \
  }                                                                                              \
  KLVAPI int P##callbackgetinfoint(KLVCALLBACKCONTEXTptr context, int what, KLVINT *data_p) {    \
    return cbctx_get_info_int(ctx_of(context), what, data_p);                                    \
  }                                                                                              \
  KLVAPI int P##callbackgetinfolong(KLVCALLBACKCONTEXTptr context, int what, KLVLONG *data_p) {  \
    return cbctx_get_info_long(ctx_of(context), what, reinterpret_cast<int64_t *>(data_p));      \
  }                                                                                              \
  KLVAPI int P##callbackgetrelaxationpoint(KLVCALLBACKCONTEXTptr context, double *x, int begin,  \
                                           int end, double *obj_p) {                             \
    return cbctx_get_relaxation_point(ctx_of(context), x, begin, end, obj_p);                    \
  }                                                                                              \
  KLVAPI int P##callbackgetgloballb(KLVCALLBACKCONTEXTptr context, double *lb, int begin,        \
                                    int end) {                                                   \
    return cbctx_get_global_lb(ctx_of(context), lb, begin, end);                                 \
  }                                                                                              \
  KLVAPI int P##callbackgetglobalub(KLVCALLBACKCONTEXTptr context, double *ub, int begin,        \
                                    int end) {                                                   \
    return cbctx_get_global_ub(ctx_of(context), ub, begin, end);                                 \
  }                                                                                              \
  KLVAPI int P##callbackgetlocallb(KLVCALLBACKCONTEXTptr context, double *lb, int begin,         \
                                   int end) {                                                    \
    return cbctx_get_local_lb(ctx_of(context), lb, begin, end);                                  \
  }                                                                                              \
  KLVAPI int P##callbackgetlocalub(KLVCALLBACKCONTEXTptr context, double *ub, int begin,         \
                                   int end) {                                                    \
    return cbctx_get_local_ub(ctx_of(context), ub, begin, end);                                  \
  }                                                                                              \
  KLVAPI int P##callbackpostheursoln(KLVCALLBACKCONTEXTptr context, int cnt, int const *ind,     \
                                     double const *val, double obj, int strat) {                 \
    int st = cbctx_post_heur_soln(ctx_of(context), cnt, ind, val, obj, strat);                   \
    if (st) error_report(cb_context_env(context), &st);                                          \
    return st;                                                                                   \
  }                                                                                              \
  KLVAPI int P##callbackaddusercuts(KLVCALLBACKCONTEXTptr context, int rcnt, NNZ nzcnt,          \
                                    double const *rhs, char const *sense, NNZ const *rmatbeg,    \
                                    int const *rmatind, double const *rmatval,                   \
                                    int const *purgeable, int const *local) {                    \
    return with_wide_begins(context, rcnt, nzcnt, rmatbeg, [&](const int64_t *beg) {             \
      return cbctx_add_user_cuts(ctx_of(context), rcnt, nzcnt, rhs, sense, beg, rmatind,         \
                                 rmatval, purgeable, local);                                     \
    });                                                                                          \
  }                                                                                              \
  KLVAPI int P##callbackrejectcandidate(KLVCALLBACKCONTEXTptr context, int rcnt, NNZ nzcnt,      \
                                        double const *rhs, char const *sense,                    \
                                        NNZ const *rmatbeg, int const *rmatind,                  \
                                        double const *rmatval) {                                 \
    return with_wide_begins(context, rcnt, nzcnt, rmatbeg, [&](const int64_t *beg) {             \
      return cbctx_reject_candidate(ctx_of(context), rcnt, nzcnt, rhs, sense, beg, rmatind,      \
                                    rmatval);                                                    \
    });                                                                                          \
  }
KLV_CBCTX_LAYERS(KLV_DEFINE_CBCTX)
#undef KLV_DEFINE_CBCTX
#undef KLV_CBCTX_LAYERS

}  // extern "C"
