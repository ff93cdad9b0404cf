// Binary SAV files in the exported interface: KLVsavwrite.
#include "api/frame.h"
#include "formats/savfile.h"
#include "lp/lp.h"

extern "C" {

int klvop_savwrite(KLVCENVptr h, KLVCLPptr lp, char const *filename_str) {
  klvenv *env = api_frame_env(h);
  klvlp *work = const_cast<klvlp *>(lp);
  int st = env_check(env, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  if (!st && !filename_str) st = KLVERR_NO_FILENAME;
  if (!st) st = sav_write_problem(env, work, filename_str);
  return api_reported(env, st);
}

}  // extern "C"
