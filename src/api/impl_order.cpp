// Priority-order files read into a mixed-integer problem (from a file or
// from memory).
#include "api/frame.h"
#include "formats/orderload.h"
#include "lp/lp.h"

extern "C" {

int klvop_readcopyorder(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  api_frame f(env);
  klvlp *w = lp;
  f.check(lp);
  f.resolve_action(lp, &w);
  f.mip_type(w);
  f.required(filename_str);
  if (f.ok()) f.status = rw_read_copy_order(f.env(), w, filename_str);
  return f.reported();
}

// Not dispatched: the name is required but only the buffer is read.
KLVAPI int KLVEreadcopyorder(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                             KLVBYTE const *buffer, KLVLONG length) {
  api_frame f(env);
  if (!f.env()) return KLVERR_NO_ENVIRONMENT;
  klvlp *w = lp;
  f.check(lp);
  f.resolve_action(lp, &w);
  f.mip_type(w);
  f.required(filename_str);
  if (f.ok()) f.status = rw_read_copy_order_buffer(f.env(), w, buffer, (int64_t)length);
  return f.reported();
}

}  // extern "C"
