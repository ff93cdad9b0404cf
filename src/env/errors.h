// Error codes, their texts and the error reporter.
#pragma once
#include <cstdint>

struct klvenv;
struct klvchannel;

// Text of a code's row, or null when the table has none.
const char *error_text(int64_t code);
// Non-zero when the status is an error code (|status| >= 1000).
inline bool err_is_code(int status) { return status >= 1000 || status <= -1000; }

// Reports a code once on the environment's error channel: a code of 0 or less
// is made positive without printing (already reported).
void error_report(klvenv *env, int *code);
void error_report_to(klvenv *env, klvchannel *ch, int *code);
// Message line of a code in the environment's message buffer, for use as a
// printf format by callers that fill in its arguments.
const char *error_format_text(klvenv *env, int code);
// Message line of a code in a caller's buffer of at least 1024 bytes; null for
// a code without a row.
char *error_string(int code, char *buffer);
int error_check_int32(klvenv *env, int64_t value);

// Prints the message line of a code with its arguments filled in on the
// environment's error channel, and returns the code negated (reported).
int error_report_args(klvenv *env, int code, ...);
