// Decimal text of doubles for every file writer of the library: one
// conversion routine with printf-like options (double_to_text), a front end
// that parses a C conversion spec such as "-.17g" or "18.10e"
// (text_format_double, declared in util/chanfile.h), and the fixed presets of
// the LP and MPS writers.  The digits are correctly rounded and the text does
// not depend on the process locale.
#pragma once
#include <cstddef>
#include <cstdint>

struct klvenv;
struct mem_allocator;

// Room that text_format_double assumes at its output (text and NUL).  A
// conversion whose text would be longer is refused with KLVERR_BAD_ARGUMENT.
constexpr size_t DTT_TEXT_MAX = 400;

struct dtt_options {
  bool fixed = false;        // 'f': precision digits after the point
  bool exponential = false;  // 'e'/'E': always the exponential form
  char letter = 'e';         // exponent letter
  bool compact = false;      // only the exponent digits needed
  bool left = false;         // pad with trailing blanks
  unsigned width = 0;        // minimum field width
  unsigned precision = 6;    // digits after the point (f, e) or significant digits (g)
  int max_point = 6;         // general form positional while the point position <= this
  int min_point = -3;        // ... and >= this
  bool sign = true;          // write '-' for a set sign bit
  bool question = false;     // "?" for infinite and NaN values
  int datacheck = 0;         // non-zero: a non-finite value is an error (1650)
};

// Converts the value into out (size bytes, NUL included).  Returns 0,
// KLVERR_INVALID_NUMBER (1650, the text is still written) or
// KLVERR_BAD_ARGUMENT (1003) when the text would not fit (out then holds the
// empty text when size > 0).  *len (may be null) receives the length.
int double_to_text(char *out, size_t size, double value, const dtt_options &opt, int *len);

// The 15-digit preset: general form, 15 significant digits, letter 'e',
// compact exponent, positional for point positions -5..15, no sign, "?" for
// non-finite values (status 1650 for them when the data check is on).
// Returns the length; the status goes to *status.
int dtt_format_num15(char *out, size_t size, double value, int datacheck, int *status);

// The 15-digit preset with more digits when needed: the shortest of 15, 16 and
// 17 significant digits whose text reads back as the same double.
int dtt_format_num_exact(char *out, size_t size, double value, int datacheck, int *status);

// The 12-character preset of short MPS numbers: general form with a precision
// chosen by magnitude, letter 'E', compact exponent, positional for point
// positions -2..11 (-2..10 for negative values), sign written.
int dtt_format_mps_short(char *out, size_t size, double value, int datacheck, int *status);
