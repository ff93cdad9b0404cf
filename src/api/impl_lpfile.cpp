// LP files of the exported interface: writing a problem with its own names
// or with generic names.
#include <cstdlib>

#include "api/frame.h"
#include "formats/lpfile.h"
#include "lp/lp.h"

namespace {

int lp_file_op(KLVCENVptr env, KLVCLPptr lp, const char *filename, int mode) {
  klvenv *e = api_frame_env(env);
  int st = env_check(e, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  if (!st) st = lpf_write_problem(e, const_cast<klvlp *>(lp), filename, nullptr, mode, 0);
  if (!st) return 0;
  if (e) {
    error_report(e, &st);
    return st;
  }
  return std::abs(st);
}

}  // namespace

extern "C" {

int klvop_lpwrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return lp_file_op(env, lp, filename_str, LPF_NAMES_OWN);
}

int klvop_lprewrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return lp_file_op(env, lp, filename_str, LPF_NAMES_GENERIC);
}

}  // extern "C"
