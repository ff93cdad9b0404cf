// Message channel, destination and log-file operations of the exported
// interface.
#include <cstdarg>

#include "api/frame.h"
#include "env/msg.h"
#include "util/utf8.h"

namespace {

// Environment of a wrapper after the frame check; the status receives the
// check's answer.
klvenv *frame(const void *handle, int *status) {
  klvenv *env = api_frame_env(handle);
  *status = api_frame_check(env);
  return *status ? nullptr : env;
}

// Log file name into a caller's buffer, with a 64-bit surplus.
int get_log_file_name(KLVCENVptr handle, char *buf, int64_t space, int64_t *surplus64) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = env_get_log_file_name(env, buf, space, surplus64);
  return st;
}

template <class Layer>
int getlogfilename(KLVCENVptr handle, char *buf_str, typename Layer::size_t_ bufspace,
                   typename Layer::size_t_ *surplus_p) {
  if (surplus_p) *surplus_p = 0;
  int64_t surplus = 0;
  int st = get_log_file_name(handle, buf_str, bufspace, &surplus);
  if ((st == 0 || st == KLVERR_NEGATIVE_SURPLUS) && surplus_p) {
    if constexpr (sizeof(typename Layer::size_t_) < sizeof(int64_t)) {
      const int s2 = util_int64_to_int(surplus, surplus_p);
      if (s2) st = s2;
    } else {
      *surplus_p = surplus;
    }
  }
  return api_reported_surplus(api_frame_env(handle), st, bufspace);
}

}  // namespace

extern "C" {

int klvop_addfpdest(KLVCENVptr handle, KLVCHANNELptr channel, KLVFILEptr fileptr) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = channel_add_file(env, channel, fileptr);
  return api_silent(st);
}

int klvop_delfpdest(KLVCENVptr handle, KLVCHANNELptr channel, KLVFILEptr fileptr) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = channel_del_file(env, channel, fileptr);
  return api_silent(st);
}

int klvop_addfuncdest(KLVCENVptr handle, KLVCHANNELptr channel, void *fnhandle,
                      KLVPUTSFUNC *msgfunction) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = channel_add_func(env, channel, fnhandle, msgfunction);
  return api_silent(st);
}

int klvop_delfuncdest(KLVCENVptr handle, KLVCHANNELptr channel, void *fnhandle,
                      KLVPUTSFUNC *msgfunction) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = channel_del_func(env, channel, fnhandle, msgfunction);
  return api_silent(st);
}

int klvop_disconnectchannel(KLVCENVptr handle, KLVCHANNELptr channel) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = msg_channel_remove_all(env, channel);
  return api_silent(st);
}

int klvop_flushchannel(KLVCENVptr handle, KLVCHANNELptr channel) {
  int st = 0;
  frame(handle, &st);
  if (!st) st = msg_flush(channel);
  return api_silent(st);
}

int klvop_flushstdchannels(KLVCENVptr handle) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = env_flush_std_channels(env);
  return api_silent(st);
}

int klvop_getchannels(KLVCENVptr handle, KLVCHANNELptr *results_p, KLVCHANNELptr *warning_p,
                      KLVCHANNELptr *error_p, KLVCHANNELptr *log_p) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) env_get_channels(env, results_p, warning_p, error_p, log_p);
  return api_silent(st);
}

int klvop_msg(KLVENVptr handle, KLVCHANNELptr channel, char const *format, va_list *ap) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (st || !format || !ap) return 0;
  return msg_vprintf(env, channel, format, *ap);
}

int klvop_msgstr(KLVENVptr handle, KLVCHANNELptr channel, char const *msg_str) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (st) return 0;
  const char *text = nullptr;
  char *owned = nullptr;
  st = text_to_utf8(env, msg_str, &text, &owned);
  int n = 0;
  if (st == 0)
    n = msg_puts(env, channel, text);
  else
    api_reported(env, st);
  env_free_and_null(env, owned);
  return n;
}

int klvop_setlogfile(KLVENVptr handle, KLVFILEptr lfile) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = env_set_log_file(env, lfile);
  return api_silent(st);
}

int klvop_getlogfile(KLVCENVptr handle, KLVFILEptr *logfile_p) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (!st) st = env_get_log_file(env, logfile_p);
  return api_reported(env, st);
}

int klvop_setlogfilename(KLVCENVptr handle, char const *filename, char const *mode) {
  int st = 0;
  klvenv *env = frame(handle, &st);
  if (st) return api_silent(st);
  const char *mode8 = nullptr;
  char *owned = nullptr;
  st = text_to_utf8(env, mode, &mode8, &owned);
  if (!st) st = env_set_log_file_name(env, filename, mode8);
  env_free_and_null(env, owned);
  return api_silent(st);
}

KLVOP_LAYERED_TAGGED_getlogfilename(getlogfilename)

}  // extern "C"

