// Locale-independent, correctly rounded reading of decimal numbers.
#include "env/numparse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Order of magnitude of a number text that the conversion reported out of
// range: the power (of ten for decimal, of two for hexadecimal texts) of its
// leading significant digit plus the exponent.  Positive for a value too
// large, otherwise the value is too small.
int64_t magnitude(const char *s, const char *end, bool hex) {
  auto digit = [hex](char c) { return hex ? is_hex((unsigned char)c) : is_digit((unsigned char)c); };
  const int64_t step = hex ? 4 : 1;
  // Power of two of the top bit within a hexadecimal digit (0 for decimal).
  auto top = [hex](char c) -> int64_t {
    return hex ? 63 - __builtin_clzll((unsigned long long)hex_value((unsigned char)c)) : 0;
  };
  const char *p = s;
  while (p < end && digit(*p)) ++p;
  const int64_t k = p - s;
  bool found = false;
  int64_t power = 0;
  for (int64_t j = 0; j < k && !found; ++j) {
    if (s[j] != '0') {
      found = true;
      power = (k - 1 - j) * step + top(s[j]);
    }
  }
  if (p < end && *p == '.') {
    ++p;
    for (int64_t f = 1; p < end && digit(*p); ++f, ++p) {
      if (!found && *p != '0') {
        found = true;
        power = -f * step + top(*p);
      }
    }
  }
  int64_t exp = 0;
  if (p < end && (*p | 0x20) == (hex ? 'p' : 'e')) {
    ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    for (; p < end && is_digit((unsigned char)*p); ++p)
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  return power + exp;
}

}  // namespace

double text_strtod(const char *text, const char **end, int *range_error) {
  if (range_error) *range_error = 0;
  if (end) *end = text;
  if (!text) return 0.0;
  const char *p = text;
  while (is_space((unsigned char)*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // A second sign is not part of a number.
  if (*p == '+' || *p == '-') return 0.0;
  const char *stop = p + std::strlen(p);

  double value = 0.0;
  const char *used = p;
  bool hex = false;
  std::from_chars_result r{};
  if (p[0] == '0' && (p[1] | 0x20) == 'x' &&
      (is_hex((unsigned char)p[2]) || (p[2] == '.' && is_hex((unsigned char)p[3])))) {
    hex = true;
    r = std::from_chars(p + 2, stop, value, std::chars_format::hex);
  } else {
    r = std::from_chars(p, stop, value, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return 0.0;
  used = r.ptr;
  if (r.ec == std::errc::result_out_of_range) {
    if (range_error) *range_error = 1;
    value = magnitude(hex ? p + 2 : p, used, hex) > 0 ? std::numeric_limits<double>::infinity()
                                                       : 0.0;
  }
  if (end) *end = used;
  return negative ? -value : value;
}

int text_parse_double(mem_allocator *a, const char *text, double *out) {
  (void)a;
  const char *end = text;
  double v = text_strtod(text, &end, nullptr);
  *out = v;
  return end != text ? 1 : 0;
}
