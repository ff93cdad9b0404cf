// The dual of a linear program written as an MPS file.
#include "api/frame.h"
#include "formats/mpswrite.h"
#include "lp/lp.h"

namespace {

int frame_valid(klvenv *e, const klvlp *lp) {
  int st = env_check(e, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  return st;
}

}  // namespace

extern "C" {

int klvop_dualwrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str, double *objshift_p) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st && !objshift_p) st = KLVERR_NULL_POINTER;
  if (!st) st = mps_dual_write_file(e, const_cast<klvlp *>(lp), filename_str, objshift_p);
  return api_reported(e, st);
}

int klvop_Edualwritedev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str, KLVIODEVICE *device,
                        double *objshift_p) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st && (!objshift_p || !device)) st = KLVERR_NULL_POINTER;
  if (!st) st = mps_dual_write_dev(e, const_cast<klvlp *>(lp), filename_str, device, objshift_p);
  return api_reported(e, st);
}

}  // extern "C"
