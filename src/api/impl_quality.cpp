// Quality queries of the exported interface: the double- and integer-valued
// quality getters (one slot serves the three layers, whose arguments have the
// same widths), the printed quality report and the quality metrics.
#include "api_impl_decls.h"
#include "api/frame.h"
#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/quality.h"
#include "util/check.h"

namespace {

// Environment check with the problem (1002, 1806, 1804), the query resolver
// (1009) and the output (1004), then the core on the resolved problem.
template <class T, class Core> int quality_getter(KLVCENVptr env, KLVCLPptr lp, T *out, Core core) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(out);
  if (f.ok()) f.status = core(f.env(), w);
  return f.reported();
}

// Entry of the two extended quality operations, which carry their own
// checks: the environment (1002), the problem's environment (1806; allowed
// inside an informational callback), the query resolver (1009) and
// problem_check.
int quality_entry(klvenv *env, KLVCLPptr lp, klvlp **work) {
  int st = env_check(env, lp);
  if (st == KLVERR_IN_INFOCALLBACK) st = 0;
  if (st) return st;
  *work = const_cast<klvlp *>(lp);
  if (!lp_resolve_query(lp, work)) return KLVERR_NO_PROBLEM;
  return problem_check(env, *work);
}

}  // namespace

extern "C" {

int klvop_getdblquality(KLVCENVptr env, KLVCLPptr lp, double *quality_p, int what) {
  return quality_getter(env, lp, quality_p, [&](klvenv *e, klvlp *w) {
    return lp_get_dbl_quality(e, w, quality_p, what, nullptr);
  });
}

int klvop_getintquality(KLVCENVptr env, KLVCLPptr lp, int *quality_p, int what) {
  return quality_getter(env, lp, quality_p, [&](klvenv *e, klvlp *w) {
    return lp_get_int_quality(e, w, quality_p, what, nullptr);
  });
}

KLVAPI int KLVEshowquality(KLVCENVptr env, KLVCLPptr lp, int soln) {
  klvenv *e = api_frame_env(env);
  // Without a usable environment there is nowhere to print.
  if (!e || !env_is_valid(e)) return KLVERR_NO_ENVIRONMENT;
  klvlp *w = nullptr;
  int st = quality_entry(e, lp, &w);
  if (!st) st = quality_report(e, w, soln);
  return api_reported(e, st);
}

KLVAPI int KLVEgetqualitymetrics(KLVCENVptr env, KLVCLPptr lp, int soln, double *metrics,
                                 int *metric_info) {
  klvenv *e = api_frame_env(env);
  if (!e) return KLVERR_NO_ENVIRONMENT;
  // Both arrays are required; nothing is written through a null one.
  if (!metrics || !metric_info) return KLVERR_NULL_POINTER;
  for (int k = 0; k < QUALITY_METRICS_INT; k++) metric_info[k] = 0;
  for (int k = 0; k < QUALITY_METRICS_DBL - 2; k++) metrics[k] = 0.0;
  if (!env_is_valid(e)) return KLVERR_NO_ENVIRONMENT;
  klvlp *w = nullptr;
  int st = quality_entry(e, lp, &w);
  if (!st) st = quality_metrics(e, w, soln, metrics, metric_info);
  return api_silent(st);
}

}  // extern "C"
