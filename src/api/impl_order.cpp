// Priority-order files read into a mixed-integer problem (from a file or
// from memory).
#include "api/frame.h"
#include "formats/orderload.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"

namespace {

// Reads an order file (or a memory block when from_memory) against the
// caller's column names.
int order_read(KLVCENVptr env, char const *filename_str, bool from_memory, KLVBYTE const *buffer,
               KLVLONG length, int numcols, char const *const *colname, int *cnt_p, int *indices,
               int *priority, int *direction) {
  api_frame f(env);
  if (!f.env()) return KLVERR_NO_ENVIRONMENT;
  f.check();
  f.required(filename_str);
  f.nonnegative(numcols);
  const char *const *names = numcols > 0 ? f.names(colname, numcols) : colname;
  if (f.ok()) {
    char *const *n = const_cast<char *const *>(names);
    f.status = from_memory ? ord_read_buffer(f.env(), buffer, (int64_t)length, numcols, n, cnt_p,
                                             indices, priority, direction)
                           : ord_read(f.env(), filename_str, numcols, n, cnt_p, indices, priority,
                                      direction);
  }
  return f.reported();
}

int order_write(KLVCENVptr env, KLVCLPptr lp, char const *filename_str, KLVIODEVICE *device,
                bool to_device) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok())
    f.status = to_device ? ord_write_device(f.env(), w, filename_str, device)
                         : ord_write(f.env(), w, filename_str);
  return f.reported();
}

}  // namespace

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

int klvop_copyorder(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices, int const *priority,
                    int const *direction) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  if (f.ok()) f.status = mip_copy_order(f.env(), lp, cnt, indices, priority, direction);
  return f.reported();
}

int klvop_getorder(KLVCENVptr env, KLVCLPptr lp, int *cnt_p, int *indices, int *priority,
                   int *direction, int ordspace, int *surplus_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok())
    f.status = mip_get_order(f.env(), w, cnt_p, indices, priority, direction, ordspace, surplus_p);
  return f.reported_surplus(ordspace);
}

int klvop_ordread(KLVCENVptr env, char const *filename_str, int numcols, char const *const *colname,
                  int *cnt_p, int *indices, int *priority, int *direction) {
  return order_read(env, filename_str, false, nullptr, 0, numcols, colname, cnt_p, indices,
                    priority, direction);
}

// Not dispatched: the name must be given but only the buffer is read.
KLVAPI int KLVEordread(KLVCENVptr env, char const *filename_str, KLVBYTE const *buffer,
                       KLVLONG length, int numcols, char const *const *colname, int *cnt_p,
                       int *indices, int *priority, int *direction) {
  return order_read(env, filename_str, true, buffer, length, numcols, colname, cnt_p, indices,
                    priority, direction);
}

int klvop_ordwrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return order_write(env, lp, filename_str, nullptr, false);
}

int klvop_Eordwritedev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                       KLVIODEVICE *device) {
  return order_write(env, lp, filename_str, device, true);
}

}  // extern "C"
