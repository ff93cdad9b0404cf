// Start, basis and norm copies of the exported interface: KLVcopystart,
// KLVcopybase, KLVcopybasednorms, KLVcopydnorms and KLVcopypnorms.
#include "api/frame.h"
#include "lp/lp.h"
#include "util/argcheck.h"
#include "util/check.h"
#include "util/startcopy.h"

namespace {

// Environment check with the problem, then the move to the fixed sub-problem
// of a problem of a fixed type.  The working problem comes back in *work.
int start_frame(klvenv *env, KLVLPptr lp, klvlp **work) {
  if (int st = env_check(env, lp)) return st;
  *work = lp;
  if (!lp_resolve_action(lp, work)) return KLVERR_NO_PROBLEM;
  return 0;
}

// The norm copies also bring the problem up to date and need a basis.
int norms_frame(klvenv *env, KLVLPptr lp, klvlp **work) {
  if (int st = start_frame(env, lp, work)) return st;
  if (int st = problem_check(env, *work)) return st;
  if (!lp_has_basis(*work)) return KLVERR_NO_BASIS;
  return 0;
}

}  // namespace

extern "C" {

int klvop_copystart(KLVCENVptr h, KLVLPptr lp, int const *cstat, int const *rstat,
                    double const *cprim, double const *rprim, double const *cdual,
                    double const *rdual) {
  klvenv *env = api_frame_env(h);
  klvlp *work = nullptr;
  int st = start_frame(env, lp, &work);
  if (!st) st = basis_copy_start(env, work, cstat, rstat, cprim, rprim, cdual, rdual);
  return api_reported(env, st);
}

int klvop_copybase(KLVCENVptr h, KLVLPptr lp, int const *cstat, int const *rstat) {
  klvenv *env = api_frame_env(h);
  klvlp *work = nullptr;
  int st = start_frame(env, lp, &work);
  if (!st) st = basis_copy_base(env, work, cstat, rstat);
  return api_reported(env, st);
}

int klvop_copybasednorms(KLVCENVptr h, KLVLPptr lp, int const *cstat, int const *rstat,
                         double const *dnorm) {
  klvenv *env = api_frame_env(h);
  klvlp *work = nullptr;
  int st = start_frame(env, lp, &work);
  if (!st && (!cstat || !rstat || !dnorm)) st = KLVERR_NULL_POINTER;
  if (!st) st = basis_copy_base_dnorms(env, work, cstat, rstat, dnorm);
  return api_reported(env, st);
}

int klvop_copydnorms(KLVCENVptr h, KLVLPptr lp, double const *norm, int const *head, int len) {
  klvenv *env = api_frame_env(h);
  klvlp *work = nullptr;
  int st = norms_frame(env, lp, &work);
  if (!st && (!norm || !head)) st = KLVERR_NULL_POINTER;
  if (!st && len < 0) st = KLVERR_BAD_ARGUMENT;
  if (!st) {
    const lp_data *d = work->data;
    if (check_data_enabled(env)) st = check_doubles_finite(env, len, norm);
    // The heads decide where the simplex reads and writes: checked always.
    if (!st) st = check_index_between(env, CHECK_KIND_COL, -(int64_t)d->nrows - 1, d->ncols, len, head);
  }
  if (!st) st = basis_copy_dnorms(env, work, norm, head, len);
  return api_reported(env, st);
}

int klvop_copypnorms(KLVCENVptr h, KLVLPptr lp, double const *cnorm, double const *rnorm,
                     int len) {
  klvenv *env = api_frame_env(h);
  klvlp *work = nullptr;
  int st = norms_frame(env, lp, &work);
  if (!st && (!cnorm || !rnorm)) st = KLVERR_NULL_POINTER;
  if (!st && len < 0) st = KLVERR_BAD_ARGUMENT;
  if (!st && len > work->data->ncols) st = KLVERR_ARRAY_TOO_LONG;
  if (!st && check_data_enabled(env)) {
    st = check_doubles_finite(env, len, cnorm);
    if (!st) st = check_doubles_finite(env, work->data->nrows, rnorm);
  }
  if (!st) st = basis_copy_pnorms(env, work, cnorm, rnorm, len);
  return api_reported(env, st);
}

}  // extern "C"
