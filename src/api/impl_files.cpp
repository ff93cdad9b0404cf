// Problem files of the exported interface: reading a problem from a file or
// a block of memory, and writing it in the format its type or name chooses.
#include <cstdlib>

#include "api/frame.h"
#include "formats/mpswrite.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"

namespace {

int reported(klvenv *e, int st) {
  if (!st) return 0;
  if (e) {
    error_report(e, &st);
    return st;
  }
  return std::abs(st);
}

// The environment with the problem, then a valid problem.
int frame_valid(klvenv *e, const klvlp *lp) {
  int st = env_check(e, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  return st;
}

}  // namespace

extern "C" {

int klvop_readcopyprob(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                       char const *filetype_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st && !filename_str) st = KLVERR_NULL_POINTER;
  if (!st) st = rw_read_copy_problem(e, lp, filename_str, filetype_str);
  return reported(e, st);
}

int klvop_Ereadcopyprob(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                        KLVBYTE const *buffer, KLVLONG length, char const *filetype_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st)
    st = rw_read_copy_problem_buffer(e, lp, filename_str, buffer, (int64_t)length, filetype_str);
  return reported(e, st);
}

int klvop_writeprob(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                    char const *filetype_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st) st = rw_write_problem(e, const_cast<klvlp *>(lp), filename_str, filetype_str);
  return reported(e, st);
}

int klvop_Ewriteprobdev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                        KLVIODEVICE *device, char const *filetype_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st && !lp_is_single(lp)) st = KLVERR_NOT_ONE_PROBLEM;
  if (!st && !device) st = KLVERR_NULL_POINTER;
  if (!st) st = rw_write_problem_dev(e, const_cast<klvlp *>(lp), filename_str, device, filetype_str);
  return reported(e, st);
}

int klvop_mpswrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st) st = mps_write_file(e, const_cast<klvlp *>(lp), filename_str);
  return reported(e, st);
}

int klvop_mpsrewrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st) st = mps_write_generic_file(e, const_cast<klvlp *>(lp), filename_str);
  return reported(e, st);
}

}  // extern "C"
