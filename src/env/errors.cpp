// Error table and reporter.
#include "env/errors.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/check.h"

namespace {
struct error_row {
  int64_t code;
  const char *text;
};
const error_row error_table[] = {
#include "errors_table.inc"
};
constexpr int HIDDEN_PRESOLVE_MESSAGES = 1043;
constexpr int CODE_WORKER_STOPPED = 9034;

bool is_presolve_outcome(int code) {
  switch (code) {
    case 1101: case 1106: case 1117: case 1118: case 1123: case 1124:
      return true;
    default:
      return false;
  }
}
}  // namespace

const char *error_text(int64_t code) {
  auto it = std::lower_bound(std::begin(error_table), std::end(error_table), code,
                             [](const error_row &r, int64_t c) { return r.code < c; });
  if (it == std::end(error_table) || it->code != code) return nullptr;
  return it->text;
}

void error_report_to(klvenv *env, klvchannel *ch, int *code) {
  if (*code <= 0) {
    *code = -*code;
    return;
  }
  if (!env_is_valid(env)) return;
  int c = *code;
  if (c == CODE_WORKER_STOPPED) return;
  if (is_presolve_outcome(c) && param_int(env, HIDDEN_PRESOLVE_MESSAGES) == 0) return;
  detclock_pause_scope paused(env);
  const char *text = error_text(c);
  char line[1024];
  if (text) {
    snprintf(line, sizeof line, "KALVO Error %5d: %s.\n", c, text);
    msg_printf(env, ch, "%s", line);
  } else {
    msg_printf(env, ch, "KALVO Error %5d:  Unknown error code.\n", c);
  }
}

void error_report(klvenv *env, int *code) {
  error_report_to(env, env ? env->chan_error : nullptr, code);
}

const char *error_format_text(klvenv *env, int code) {
  const char *text = error_text(code);
  if (text)
    snprintf(env->msgbuf, sizeof env->msgbuf, "KALVO Error %5d: %s.\n", code, text);
  else
    snprintf(env->msgbuf, sizeof env->msgbuf, "Unknown error code %d.\n", code);
  return env->msgbuf;
}

char *error_string(int code, char *buffer) {
  const char *text = error_text(code);
  snprintf(buffer, 1024, "KALVO Error %5d: %s.\n", code, text ? text : "Unknown error code");
  return text ? buffer : nullptr;
}

int error_check_int32(klvenv *env, int64_t value) {
  if (value > 2147483647LL || value < -2147483648LL) {
    if (env_is_valid(env)) {
      int c = KLVERR_OVERFLOW;
      error_report(env, &c);
    }
    return value > 0 ? 2147483647 : (int)-2147483648LL;
  }
  return (int)value;
}

int error_report_args(klvenv *env, int code, ...) {
  if (env_is_valid(env)) {
    const char *text = error_text(code);
    char fmt[1024], line[2048];
    snprintf(fmt, sizeof fmt, "KALVO Error %5d: %s.\n", code, text ? text : "Unknown error code");
    va_list ap;
    va_start(ap, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(line, sizeof line, fmt, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    detclock_pause_scope paused(env);
    msg_printf(env, env->chan_error, "%s", line);
  }
  return -code;
}
