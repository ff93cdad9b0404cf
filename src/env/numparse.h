// Locale-independent, correctly rounded reading of decimal numbers.
//
// The conversion is the C++ library's (std::from_chars), which needs no work
// space of its own: it cannot run out of memory and takes no lock, so it may be
// used from any thread at any time.
#pragma once
#include <cstdint>

struct mem_allocator;

// Reads a number at the start of a text the way strtod does in the C locale:
// leading white space, an optional sign, then a decimal number with optional
// fraction and exponent, a hexadecimal number ("0x" or "0X", binary exponent
// "p"), "inf", "infinity" or "nan" (with an optional "(chars)"), letters in any
// case.  The result is correctly rounded (to nearest, ties to even).  A value
// too large gives an infinity of its sign, one too small a zero of its sign;
// *range_error (when given) is then 1, else 0.  *end (when given) receives the
// first byte not read, or the text itself when nothing was read (result 0).
double text_strtod(const char *text, const char **end, int *range_error);

// Reads a number as text_strtod does and stores it (0 when nothing was read).
// Returns 1 when at least one byte was read, 0 when none.  The allocator is
// the one the caller's work is charged to; the conversion itself allocates
// nothing, so the result -1 (memory refused inside the conversion) does not
// occur.
int text_parse_double(mem_allocator *a, const char *text, double *out);
