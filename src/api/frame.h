// Helpers shared by the implementation wrappers behind the dispatch slots.
#pragma once
#include <cstdint>

#include "api_impl_decls.h"
#include "env/env.h"
#include "env/errors.h"
#include "kalvo.h"
#include "util/check.h"

// The internal environment behind a handle when both magic words match.
inline klvenv *api_frame_env(const void *handle) { return env_from_handle(handle); }

// Environment check without problem; 1804 counts as success when tolerant.
inline int api_frame_check(klvenv *env, bool callback_tolerant = false) {
  int st = env_check(env, nullptr);
  if (callback_tolerant && st == KLVERR_IN_INFOCALLBACK) st = 0;
  return st;
}

// Result conventions.
inline int api_reported(klvenv *env, int status) {
  if (status) error_report(env, &status);
  return status;
}
inline int api_silent(int status) { return status < 0 ? -status : status; }
// Surplus convention: 1207 with a space of 0 is returned without a message.
inline int api_reported_surplus(klvenv *env, int status, int64_t space) {
  if (status == KLVERR_NEGATIVE_SURPLUS && space == 0) return status;
  return api_reported(env, status);
}
