// Decimal text of doubles: correctly rounded digits from std::to_chars,
// laid out in the manner of the C conversions f, e and g.
#include "formats/dtoa.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "formats/mpsscan.h"
#include "kalvo.h"
#include "util/chanfile.h"

namespace {

// Digits beyond these counts are zeros for every double: a double has at most
// 767 significant decimal digits and 1074 digits after the point.
constexpr unsigned DTT_MAX_SIG = 800;
constexpr unsigned DTT_MAX_FRAC = 1100;
constexpr size_t DTT_WORK = 1600;  // fixed text of 1e308 with 1100 decimals

// Correctly rounded digits of a finite, non-negative value without trailing
// zeros, and the point position p (value = 0.d1d2... x 10^p).  Fixed: the
// digits of `prec` places after the point; otherwise at most max(1, prec)
// significant digits.  A value that rounds to zero gives no digits and
// p = -prec (fixed) or the digit "0" and p = 1 (zero in the general forms).
int gen_digits(double v, bool fixed, unsigned prec, char *dig, int *p) {
  char buf[DTT_WORK];
  if (!fixed) {
    if (v == 0) {
      dig[0] = '0';
      *p = 1;
      return 1;
    }
    unsigned n = prec < 1 ? 1 : (prec > DTT_MAX_SIG ? DTT_MAX_SIG : prec);
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, (int)n - 1);
    char *end = r.ptr;
    int nd = 0;
    const char *s = buf;
    for (; s < end && *s != 'e'; s++)
      if (*s >= '0' && *s <= '9') dig[nd++] = *s;
    int ex = 0;
    std::from_chars(s + 1 + (s[1] == '+' ? 1 : 0), end, ex);
    while (nd > 1 && dig[nd - 1] == '0') nd--;
    *p = ex + 1;
    return nd;
  }
  unsigned n = prec > DTT_MAX_FRAC ? DTT_MAX_FRAC : prec;
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, (int)n);
  char *end = r.ptr;
  int nint = 0, nd = 0, lead = 0;
  bool in_frac = false, seen = false;
  for (const char *s = buf; s < end; s++) {
    if (*s == '.') {
      in_frac = true;
      continue;
    }
    if (!in_frac) nint++;
    if (!seen && *s == '0') {
      lead++;
      continue;
    }
    seen = true;
    dig[nd++] = *s;
  }
  while (nd > 0 && dig[nd - 1] == '0') nd--;
  if (nd == 0) {
    *p = -(int)prec;
    return 0;
  }
  *p = nint - lead;
  return nd;
}

// Bounded writer into the caller's buffer.
struct text_out {
  char *out;
  size_t size;
  size_t n = 0;
  bool full = false;
  void put(char c) {
    if (n + 1 < size) out[n++] = c;
    else full = true;
  }
  void puts(const char *s) {
    while (*s) put(*s++);
  }
};

}  // namespace

int double_to_text(char *out, size_t size, double value, const dtt_options &opt, int *len) {
  if (len) *len = 0;
  if (!out || size == 0) return KLVERR_BAD_ARGUMENT;
  text_out w{out, size};
  int status = 0;
  if (std::signbit(value) && opt.sign) w.put('-');
  if (!std::isfinite(value)) {
    if (opt.datacheck) status = KLVERR_INVALID_NUMBER;
    if (opt.question) w.puts("?");
    else w.puts(std::isnan(value) ? "NaN" : "Infinity");
  } else {
    char dig[DTT_WORK];
    int p = 0;
    int nd = gen_digits(std::fabs(value), opt.fixed, opt.precision, dig, &p);
    int k = 0;  // next digit
    auto next = [&]() { return k < nd ? dig[k++] : '0'; };
    bool expo = !opt.fixed && (opt.exponential || p > opt.max_point || p < opt.min_point);
    if (expo) {
      w.put(nd > 0 ? dig[k++] : '0');
      if (opt.exponential && opt.precision > 0) {
        w.put('.');
        for (unsigned i = 0; i < opt.precision && !w.full; i++) w.put(next());
      } else if (k < nd) {
        w.put('.');
        while (k < nd) w.put(dig[k++]);
      }
      int e = p - 1;
      w.put(opt.letter);
      w.put(e >= 0 ? '+' : '-');
      int a = e < 0 ? -e : e;
      int h = a / 100, t = (a / 10) % 10, u = a % 10;
      if (h) w.put((char)('0' + h));
      if (h || t || !opt.compact) w.put((char)('0' + t));
      w.put((char)('0' + u));
    } else {
      if (p <= 0) w.put('0');
      else
        for (int i = 0; i < p && !w.full; i++) w.put(next());
      if (opt.fixed && opt.precision > 0) {
        w.put('.');
        if (p < 0) {
          for (int i = 0; i < -p && !w.full; i++) w.put('0');
          for (int64_t i = 0; i < (int64_t)opt.precision + p && !w.full; i++) w.put(next());
        } else {
          for (unsigned i = 0; i < opt.precision && !w.full; i++) w.put(next());
        }
      } else if (k < nd) {
        w.put('.');
        for (int i = 0; i < -p && !w.full; i++) w.put('0');
        while (k < nd) w.put(dig[k++]);
      }
    }
  }
  if (!w.full && w.n < opt.width) {
    size_t pad = opt.width - w.n;
    if (opt.width + 1 > size) {
      w.full = true;
    } else if (opt.left) {
      for (size_t i = 0; i < pad; i++) w.put(' ');
    } else {
      std::memmove(out + pad, out, w.n);
      std::memset(out, ' ', pad);
      w.n += pad;
    }
  }
  if (w.full) {
    out[0] = '\0';
    return KLVERR_BAD_ARGUMENT;
  }
  out[w.n] = '\0';
  if (len) *len = (int)w.n;
  return status;
}

int text_format_double(mem_allocator *a, char *out, const char *spec, int datacheck, void *len_out,
                       double value) {
  (void)a;
  if (!out || !spec) return KLVERR_NULL_POINTER;
  dtt_options o;
  const char *s = spec;
  if (*s == '-') {
    o.left = true;
    s++;
  }
  auto number = [&](unsigned *v) {
    uint64_t n = 0;
    while (*s >= '0' && *s <= '9') {
      if (n < 100000000) n = n * 10 + (uint64_t)(*s - '0');
      s++;
    }
    *v = (unsigned)n;
  };
  number(&o.width);
  if (*s == '.') {
    s++;
    if (*s >= '0' && *s <= '9') number(&o.precision);
  }
  char conv = *s;
  if (conv == '\0' || s[1] != '\0') return -1;
  switch (conv) {
    case 'f': o.fixed = true; break;
    case 'e': o.exponential = true; break;
    case 'E': o.exponential = true; o.letter = 'E'; break;
    case 'g': break;
    case 'G': o.letter = 'E'; break;
    default: return -1;
  }
  o.max_point = o.precision > (unsigned)INT32_MAX ? INT32_MAX : (int)o.precision;
  o.min_point = -3;
  o.datacheck = datacheck;
  char tmp[DTT_TEXT_MAX];
  int n = 0;
  int st = double_to_text(tmp, sizeof tmp, value, o, &n);
  if (st == KLVERR_BAD_ARGUMENT) return st;
  std::memcpy(out, tmp, (size_t)n + 1);
  if (len_out) *(int *)len_out = n;
  return st;
}

int dtt_format_num15(char *out, size_t size, double value, int datacheck, int *status) {
  dtt_options o;
  o.letter = 'e';
  o.compact = true;
  o.precision = 15;
  o.max_point = 15;
  o.min_point = -5;
  o.sign = false;
  o.question = true;
  o.datacheck = datacheck;
  int n = 0;
  int st = double_to_text(out, size, value, o, &n);
  if (status) *status = st;
  return n;
}

int dtt_format_num_exact(char *out, size_t size, double value, int datacheck, int *status) {
  int n = dtt_format_num15(out, size, value, datacheck, status);
  if (!std::isfinite(value) || (status && *status)) return n;
  double back = 0;
  for (unsigned prec = 16; prec <= 17; prec++) {
    if (mps_convert_number(out, &back) == 0 && back == std::fabs(value)) break;
    dtt_options o;
    o.compact = true;
    o.precision = prec;
    o.max_point = 15;
    o.min_point = -5;
    o.sign = false;
    o.question = true;
    o.datacheck = datacheck;
    int st = double_to_text(out, size, value, o, &n);
    if (status) *status = st;
    if (st) break;
  }
  return n;
}

int dtt_format_mps_short(char *out, size_t size, double x, int datacheck, int *status) {
  unsigned prec;
  if ((x > -1e-99 && x < 0) || x <= -1e100) prec = 5;
  else if (x >= 1e100 || (x > -1e-9 && x < 1e-99) || x <= -1e10) prec = 6;
  else if (x >= 1e11 || (x > -0.01 && x < 1e-9)) prec = 7;
  else if (x > -0.1 && x < 0.01) prec = 8;
  else if (x > -1 && x < 0.1) prec = 9;
  else if ((x >= 0.1 && x < 1) || x <= -1) prec = 10;
  else prec = 11;
  dtt_options o;
  o.letter = 'E';
  o.compact = true;
  o.precision = prec;
  o.max_point = x < 0 ? 10 : 11;
  o.min_point = -2;
  o.sign = true;
  o.datacheck = datacheck;
  int n = 0;
  int st = double_to_text(out, size, x, o, &n);
  if (status) *status = st;
  return n;
}
