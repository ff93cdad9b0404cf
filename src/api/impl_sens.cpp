// Sensitivity ranges of the exported interface: right-hand sides, row
// limits, bounds and objective coefficients of an optimal basis.  The
// arguments have the same widths in the three layers, so one slot serves
// all of them.
#include "api/frame.h"
#include "api_impl_decls.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/sens.h"

namespace {

// Environment check with the problem, the outputs that must be given, the
// resolved problem (a fixed type moves to its fixed sub-problem), the core.
template <class Core>
int sens_entry(const void *env, const klvlp *lp, bool outputs_given, Core core) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);
  f.check(lp);
  if (!outputs_given) f.fail(KLVERR_NULL_POINTER);
  f.resolve_query(lp, &w);
  if (f.ok()) f.status = core(f.env(), w);
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_rhssa(KLVCENVptr env, KLVCLPptr lp, int begin, int end, double *lower, double *upper) {
  return sens_entry(env, lp, lower && upper, [&](klvenv *e, klvlp *w) {
    return sens_rhs_ranges(e, w, begin, end, lower, upper);
  });
}

int klvop_Erangesa(KLVCENVptr env, KLVLPptr lp, int begin, int end, double *lblower,
                   double *lbupper, double *ublower, double *ubupper) {
  return sens_entry(env, lp, lblower && lbupper && ublower && ubupper, [&](klvenv *e, klvlp *w) {
    return sens_row_limit_ranges(e, w, begin, end, lblower, lbupper, ublower, ubupper);
  });
}

int klvop_boundsa(KLVCENVptr env, KLVCLPptr lp, int begin, int end, double *lblower,
                  double *lbupper, double *ublower, double *ubupper) {
  // A pair with a null array is not computed; at least one pair is needed.
  const bool given = (lblower && lbupper) || (ublower && ubupper);
  return sens_entry(env, lp, given, [&](klvenv *e, klvlp *w) {
    return sens_bound_ranges(e, w, begin, end, lblower, lbupper, ublower, ubupper);
  });
}

int klvop_objsa(KLVCENVptr env, KLVCLPptr lp, int begin, int end, double *lower, double *upper) {
  return sens_entry(env, lp, lower && upper, [&](klvenv *e, klvlp *w) {
    return sens_obj_ranges(e, w, begin, end, lower, upper);
  });
}

}  // extern "C"
