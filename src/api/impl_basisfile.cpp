// Basis files of the exported interface: reading a basis file into a
// problem (from a path or from memory) and writing the problem's basis.
#include "api/frame.h"
#include "formats/basisfile.h"
#include "formats/perturbwrite.h"
#include "lp/lp.h"

namespace {

// The environment with the problem, then a valid problem.
int frame_valid(klvenv *e, const klvlp *lp) {
  int st = env_check(e, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  return st;
}

}  // namespace

extern "C" {

int klvop_readcopybase(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  klvlp *work = lp;
  if (!st && !lp_resolve_action(lp, &work)) st = KLVERR_NO_PROBLEM;
  if (!st && !filename_str) st = KLVERR_NULL_POINTER;
  if (!st) st = rw_read_copy_base(e, work, filename_str);
  return api_reported(e, st);
}

int klvop_mbasewrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  klvlp *work = nullptr;
  if (!st && !lp_resolve_query(lp, &work)) st = KLVERR_NO_PROBLEM;
  if (!st) st = basis_mbasewrite(e, work, filename_str);
  return api_reported(e, st);
}

int klvop_Embasewritedev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                         KLVIODEVICE *device) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  klvlp *work = nullptr;
  if (!st && !lp_resolve_query(lp, &work)) st = KLVERR_NO_PROBLEM;
  if (!st) st = basis_mbasewrite_dev(e, work, filename_str, device);
  return api_reported(e, st);
}

// Not dispatched: reads a basis file held in memory.
KLVAPI int KLVEreadcopybase(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                            KLVBYTE const *buffer, KLVLONG length) {
  klvenv *e = api_frame_env(env);
  int st = env_check(e, nullptr);
  klvlp *work = lp;
  if (!st && !lp_resolve_action(lp, &work)) st = KLVERR_NO_PROBLEM;
  if (!st && !filename_str) st = KLVERR_NULL_POINTER;
  if (!st) st = rw_read_copy_base_buffer(e, work, buffer, (int64_t)length);
  return api_reported(e, st);
}

int klvop_pperwrite(KLVCENVptr env, KLVLPptr lp, char const *filename_str, double epsilon) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st) st = perturb_write_primal(e, lp, filename_str, epsilon);
  return api_reported(e, st);
}

int klvop_dperwrite(KLVCENVptr env, KLVLPptr lp, char const *filename_str, double epsilon) {
  klvenv *e = api_frame_env(env);
  int st = frame_valid(e, lp);
  if (!st) st = perturb_write_dual(e, lp, filename_str, epsilon);
  return api_reported(e, st);
}

int klvop_Epperwritedev(KLVCENVptr env, KLVLPptr lp, char const *filename_str, KLVIODEVICE *device,
                        double epsilon) {
  klvenv *e = api_frame_env(env);
  int st = device ? frame_valid(e, lp) : KLVERR_NULL_POINTER;
  if (!st) st = perturb_write_primal_dev(e, lp, filename_str, device, epsilon);
  return api_reported(e, st);
}

int klvop_Edperwritedev(KLVCENVptr env, KLVLPptr lp, char const *filename_str, KLVIODEVICE *device,
                        double epsilon) {
  klvenv *e = api_frame_env(env);
  int st = device ? frame_valid(e, lp) : KLVERR_NULL_POINTER;
  if (!st) st = perturb_write_dual_dev(e, lp, filename_str, device, epsilon);
  return api_reported(e, st);
}

}  // extern "C"
