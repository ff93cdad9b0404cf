// Line scanning of the line-oriented text readers.
#include "formats/mpsscan.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/chanfile.h"
#include "util/sort.h"

// ---------------------------------------------------------------------------
// Messages

namespace {

thread_local mps_deferral *t_deferral = nullptr;
constexpr size_t MPS_DEFER_LIMIT = 1u << 20;  // bytes of kept messages

klvchannel *channel_of(klvenv *env, int channel) {
  switch (channel) {
    case MPS_CH_ERROR: return env->chan_error;
    case MPS_CH_WARNING: return env->chan_warning;
    case MPS_CH_RESULTS: return env->chan_results;
    default: return env->chan_log;
  }
}

void keep_message(mps_deferral *d, int channel, const char *text) {
  size_t n = std::strlen(text);
  if (d->len + n + 2 > MPS_DEFER_LIMIT) {
    d->dropped++;
    return;
  }
  if (d->len + n + 2 > d->cap) {
    size_t cap = d->cap ? d->cap : 4096;
    while (cap < d->len + n + 2) cap *= 2;
    char *nb = (char *)(d->buf ? env_realloc(d->env, d->buf, cap) : env_alloc(d->env, cap));
    if (!nb) {
      d->dropped++;
      return;
    }
    d->buf = nb;
    d->cap = cap;
  }
  d->buf[d->len++] = (char)channel;
  std::memcpy(d->buf + d->len, text, n + 1);
  d->len += n + 1;
}

}  // namespace

void mps_vprintf(klvenv *env, int channel, const char *fmt, va_list ap) {
  if (!env) return;
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  for (mps_deferral *d = t_deferral; d; d = d->outer) {
    if (d->env == env) {
      keep_message(d, channel, text);
      return;
    }
  }
  klvchannel *ch = channel_of(env, channel);
  if (ch) msg_printf(env, ch, "%s", text);
}

void mps_printf(klvenv *env, int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  mps_vprintf(env, channel, fmt, ap);
  va_end(ap);
}

int mps_error(klvenv *env, int code, ...) {
  const char *text = error_text(code);
  char fmt[1024];
  snprintf(fmt, sizeof fmt, "KALVO Error %5d: %s.\n", code, text ? text : "Unknown error code");
  va_list ap;
  va_start(ap, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  mps_vprintf(env, MPS_CH_ERROR, fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  return -code;
}

void mps_defer_begin(mps_deferral *d, klvenv *env) {
  *d = mps_deferral{};
  d->env = env;
  d->outer = t_deferral;
  t_deferral = d;
}

void mps_defer_end(mps_deferral *d, bool print) {
  // Unlink first so that the kept messages go to the channels.
  for (mps_deferral **pp = &t_deferral; *pp; pp = &(*pp)->outer) {
    if (*pp == d) {
      *pp = d->outer;
      break;
    }
  }
  if (print) {
    for (size_t i = 0; i < d->len;) {
      int channel = d->buf[i++];
      const char *text = d->buf + i;
      mps_printf(d->env, channel, "%s", text);
      i += std::strlen(text) + 1;
    }
    if (d->dropped > 0)
      mps_printf(d->env, MPS_CH_WARNING, "%lld further messages not printed.\n",
                 (long long)d->dropped);
  }
  env_free_and_null(d->env, d->buf);
  d->len = d->cap = 0;
}

// ---------------------------------------------------------------------------
// Classes, lines and tokens

void mps_init_char_classes(mps_char_classes *t) {
  for (int b = 0; b < 256; b++) {
    unsigned char f = 0;
    if ((b >= 0x21 && b <= 0x7E) || b >= 0x80) f |= MPS_CC_NAME;
    if (b >= '0' && b <= '9') f |= MPS_CC_DIGIT;
    if (b == '*' || b <= 0x08 || (b >= 0x0E && b <= 0x1F) || b == 0x7F) f |= MPS_CC_SKIP;
    if (b == 'e' || b == 'E' || b == 'd' || b == 'D') f |= MPS_CC_EXPONENT;
    if (std::strchr("EeLlGgNn", b) && b) f |= MPS_CC_SENSE;
    t->c[b] = f;
  }
}

bool mps_keyword(const char *text, const char *keyword) {
  for (; *keyword; keyword++, text++) {
    unsigned char k = (unsigned char)*keyword, c = (unsigned char)*text;
    unsigned char lower = (k >= 'A' && k <= 'Z') ? (unsigned char)(k - 'A' + 'a') : k;
    if (c != k && c != lower) return false;
  }
  return true;
}

int mps_read_data_line(klvenv *env, chan_file *ch, char *buf, const mps_char_classes *cc,
                       int64_t *line, int *status) {
  for (;;) {
    int64_t count = 0;
    int st = chan_gets(buf, MPS_LINE_BUFSIZE, &count, ch);
    *status = st;
    if (st || count <= 0) {
      buf[0] = '\0';
      return 0;
    }
    (*line)++;
    if (count >= MPS_LINE_BUFSIZE - 1 && buf[count - 1] != '\n') {
      *status = mps_error(env, KLVERR_LINE_TOO_LONG, (long long)*line, 9999);
      buf[0] = '\0';
      return 0;
    }
    const unsigned char *p = (const unsigned char *)buf;
    uint64_t scanned = 1;
    if (!(cc->c[p[0]] & MPS_CC_SKIP)) {
      for (; *p; p++, scanned++)
        if (cc->c[*p] & MPS_CC_NAME) break;
      detclock_charge(env_clock(env), scanned);
      if (*p) return 1;
    } else {
      detclock_charge(env_clock(env), scanned);
    }
  }
}

int mps_scan_sense(const char *p, const mps_char_classes *cc, char *letter, const char **after) {
  const unsigned char *q = (const unsigned char *)p;
  while (mps_is_space(*q)) q++;
  if (!(cc->c[*q] & MPS_CC_SENSE)) return 0;
  *letter = (char)(*q >= 'a' ? *q - 'a' + 'A' : *q);
  *after = (const char *)(q + 1);
  return 1;
}

namespace {

// Length of the longest prefix of n bytes that does not end inside a UTF-8
// character.
int utf8_cut(const unsigned char *s, int n) {
  int k = n;
  int back = 0;
  while (k > 0 && (s[k - 1] & 0xC0) == 0x80 && back < 3) {
    k--;
    back++;
  }
  if (k == 0) return n;
  unsigned char lead = s[k - 1];
  int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead < 0x80) return n;  // no multi-byte character at the end
  if (need == back) return n;  // complete
  return k - 1;                // drop the incomplete character
}

const char *scan_token(klvenv *env, const char *p, char *dst, const mps_char_classes *cc,
                       int64_t line, int64_t *trunc, int limit, bool utf8) {
  const unsigned char *q = (const unsigned char *)p;
  uint64_t work = 0;
  while (mps_is_space(*q)) {
    q++;
    work++;
  }
  int n = 0;
  while (n < limit && (cc->c[*q] & MPS_CC_NAME)) dst[n++] = (char)*q++;
  work += (uint64_t)n;
  if (utf8) n = utf8_cut((const unsigned char *)dst, n);
  dst[n] = '\0';
  if (cc->c[*q] & MPS_CC_NAME) {
    while (cc->c[*q] & MPS_CC_NAME) {
      q++;
      work++;
    }
    if (trunc) {
      if (*trunc < MPS_WARN_LIMIT)
        mps_printf(env, MPS_CH_WARNING, "Warning, line %lld:  '%s' truncated.\n", (long long)line,
                   dst);
      (*trunc)++;
    }
  }
  detclock_charge(env_clock(env), work);
  return (const char *)q;
}

}  // namespace

const char *mps_scan_code(klvenv *env, const char *p, char *dst, const mps_char_classes *cc,
                          int64_t line, int64_t *trunc) {
  return scan_token(env, p, dst, cc, line, trunc, MPS_CODE_MAX, false);
}
const char *mps_scan_name(klvenv *env, const char *p, char *dst, const mps_char_classes *cc,
                          int64_t line, int64_t *trunc) {
  return scan_token(env, p, dst, cc, line, trunc, MPS_NAME_MAX, true);
}
const char *mps_scan_number_field(klvenv *env, const char *p, char *dst,
                                  const mps_char_classes *cc, int64_t line, int64_t *trunc) {
  return scan_token(env, p, dst, cc, line, trunc, MPS_NUMBER_MAX, true);
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

constexpr int MPS_KEEP_DIGITS = 800;  // more than any double needs for correct rounding

// The value of a digit string times ten to a power, correctly rounded; a
// result beyond the double range is an infinity or a zero.
double decimal_value(const char *digits, int nd, int64_t exp10) {
  if (nd == 0) return 0.0;
  // Significant digits only.
  int first = 0;
  while (first < nd && digits[first] == '0') first++;
  if (first == nd) return 0.0;
  // digits[first..nd) x 10^exp10; its magnitude is 10^(nd - first + exp10 - 1).
  int64_t mag = (int64_t)(nd - first) + exp10;
  if (mag > 400) return HUGE_VAL;
  if (mag < -400) return 0.0;
  int n = nd - first;
  if (n <= 15 && exp10 >= -22 && exp10 <= 22) {
    // Exact digits and an exact power of ten: one rounding.
    static const double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int64_t m = 0;
    for (int k = first; k < nd; k++) m = m * 10 + (digits[k] - '0');
    double v = (double)m;
    return exp10 < 0 ? v / pow10[-exp10] : v * pow10[exp10];
  }
  char buf[MPS_KEEP_DIGITS + 32];
  std::memcpy(buf, digits + first, (size_t)n);
  int len = n;
  len += snprintf(buf + len, sizeof buf - (size_t)len, "e%lld", (long long)exp10);
  double v = 0;
  auto r = std::from_chars(buf, buf + len, v, std::chars_format::scientific);
  if (r.ec == std::errc::result_out_of_range) return mag > 0 ? HUGE_VAL : 0.0;
  return v;
}

// The number conversion of the line readers: returns 0, 1434 or 1435 and
// the value (see the header); *used receives the characters consumed.
int convert(const char *tok, double *out, int64_t *used) {
  const char *s = tok;
  *out = 0.0;
  if (!*s) {
    *used = 0;
    return 0;
  }
  double sign = 1.0;
  if (*s == '+' || *s == '-') {
    if (*s == '-') sign = -1.0;
    s++;
    if (!*s) {
      *out = sign;
      *used = 1;
      return 0;
    }
  }
  char digits[MPS_KEEP_DIGITS + 1];
  int nd = 0;
  int64_t exp10 = 0;  // decimal exponent of the last kept digit
  bool sticky = false;
  auto add = [&](char c, bool fraction) {
    if (nd == 0 && c == '0') {
      if (fraction) exp10--;
      return;
    }
    if (nd < MPS_KEEP_DIGITS) {
      digits[nd++] = c;
      if (fraction) exp10--;
    } else {
      if (c != '0') sticky = true;
      if (!fraction) exp10++;
    }
  };
  while (*s >= '0' && *s <= '9') add(*s++, false);
  if (*s == '.') {
    s++;
    while (*s >= '0' && *s <= '9') add(*s++, true);
  }
  if (sticky && nd == MPS_KEEP_DIGITS) {
    // A nonzero digit beyond the kept ones only decides between neighbours:
    // one more digit 1 keeps the direction of the rounding.
    digits[nd++] = '1';
    exp10--;
  }
  double d = sign * decimal_value(digits, nd, exp10);
  int status = 0;
  if (*s == 'e' || *s == 'E' || *s == 'd' || *s == 'D') {
    s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    int64_t n = 0;
    while (*s >= '0' && *s <= '9') {
      if (n < 1000000) n = n * 10 + (*s - '0');
      s++;
    }
    if (!neg && n > 308) {
      *out = d;
      *used = s - tok;
      return KLVERR_BAD_EXPO_RANGE;
    }
    if (neg && n > 307) d = sign * 0.0;
    else d = sign * decimal_value(digits, nd, exp10 + (neg ? -n : n));
  }
  if (*s) status = KLVERR_BAD_NUMBER;
  *out = d;
  *used = s - tok;
  return status;
}

// A plain integer: optional sign, digits without a leading 0 unless it is the
// only one.  Returns true with the value when it fits in 64 bits.
bool plain_integer(const char *tok, int64_t *out) {
  const char *s = tok;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (!(*s >= '0' && *s <= '9')) return false;
  if (*s == '0' && s[1] != '\0') return false;
  uint64_t v = 0;
  const uint64_t limit = neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
  for (; *s; s++) {
    if (!(*s >= '0' && *s <= '9')) return false;
    uint64_t digit = (uint64_t)(*s - '0');
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = neg ? (int64_t)(0 - v) : (int64_t)v;
  return true;
}

int parse_integer(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                  int allow_real, int64_t *out, int64_t lo, int64_t hi) {
  detclock_charge(env_clock(env), std::strlen(tok));
  if (!*tok) {
    *out = 0;
    return 0;
  }
  int64_t v = 0;
  if (plain_integer(tok, &v)) {
    if (v < lo || v > hi) return mps_error(env, KLVERR_BAD_NUMBER, (long long)line, tok);
    *out = v;
    return 0;
  }
  if (!allow_real) return mps_error(env, KLVERR_BAD_NUMBER, (long long)line, tok);
  double d = 0;
  int st = mps_parse_double(env, tok, cc, line, &d);
  if (st) return st;
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
    return mps_error(env, KLVERR_BAD_NUMBER, (long long)line, tok);
  v = (int64_t)d;  // toward zero
  if (v < lo || v > hi) return mps_error(env, KLVERR_BAD_NUMBER, (long long)line, tok);
  *out = v;
  return 0;
}

}  // namespace

int mps_convert_number(const char *tok, double *out) {
  int64_t used = 0;
  return convert(tok ? tok : "", out, &used);
}

int mps_parse_double(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                     double *out) {
  (void)cc;
  int64_t used = 0;
  int st = convert(tok, out, &used);
  detclock_charge(env_clock(env), (uint64_t)used);
  if (st) return mps_error(env, st, (long long)line, tok);
  return 0;
}

int mps_parse_int32(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                    int allow_real, int *out) {
  int64_t v = 0;
  int st = parse_integer(env, tok, cc, line, allow_real, &v, INT32_MIN, INT32_MAX);
  if (!st) *out = (int)v;
  return st;
}

int mps_parse_int64(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                    int allow_real, int64_t *out) {
  return parse_integer(env, tok, cc, line, allow_real, out, INT64_MIN, INT64_MAX);
}

// ---------------------------------------------------------------------------
// Sorted names

namespace {

template <class Index>
Index sorted_find(klvenv *env, char *const *names, const char *name, const Index *sorted,
                  Index count, Index *hint) {
  if (!name || !names || !sorted || count <= 0) return -1;
  Index lo = 0, hi = count - 1;
  uint64_t probes = 0;
  Index h = *hint;
  if (h >= 0 && h < count) {
    probes++;
    int c = std::strcmp(name, names[sorted[h]]);
    if (c == 0) {
      *hint = h + 1;
      detclock_charge(env_clock(env), 2 * probes);
      return sorted[h];
    }
    if (c > 0) lo = h + 1;
    else hi = h - 1;
  }
  while (lo <= hi) {
    Index mid = lo + (hi - lo) / 2;
    probes++;
    int c = std::strcmp(name, names[sorted[mid]]);
    if (c == 0) {
      *hint = mid + 1;
      detclock_charge(env_clock(env), 2 * probes);
      return sorted[mid];
    }
    if (c > 0) lo = mid + 1;
    else hi = mid - 1;
  }
  detclock_charge(env_clock(env), 2 * probes);
  return -1;
}

template <class Index, class Less, class Swap>
void shell_sort(Index n, Less less, Swap swap) {
  for (Index gap = n / 2; gap > 0; gap /= 2)
    for (Index i = 0; i + gap < n; i++)
      for (Index j = i; j >= 0 && less(j + gap, j); j -= gap) swap(j, j + gap);
}

}  // namespace

int mps_sorted_find(klvenv *env, char *const *names, const char *name, const int *sorted,
                    int count) {
  int dummy = 0;
  return sorted_find<int>(env, names, name, sorted, count, env ? &env->mps_hint32 : &dummy);
}

int64_t mps_sorted_find64(klvenv *env, char *const *names, const char *name,
                          const int64_t *sorted, int64_t count) {
  int64_t dummy = 0;
  return sorted_find<int64_t>(env, names, name, sorted, count, env ? &env->mps_hint64 : &dummy);
}

void mps_sort_names(int count, char *const *names, int *index, detclock *clock) {
  uint64_t cmps = 0;
  shell_sort<int>(
      count,
      [&](int a, int b) {
        cmps++;
        return std::strcmp(names[index[a]], names[index[b]]) < 0;
      },
      [&](int a, int b) { std::swap(index[a], index[b]); });
  if (clock) detclock_charge(clock, 2 * cmps);
}

void mps_sort_names64(int64_t count, char *const *names, int64_t *index, detclock *clock) {
  uint64_t cmps = 0;
  shell_sort<int64_t>(
      count,
      [&](int64_t a, int64_t b) {
        cmps++;
        return std::strcmp(names[index[a]], names[index[b]]) < 0;
      },
      [&](int64_t a, int64_t b) { std::swap(index[a], index[b]); });
  if (clock) detclock_charge(clock, 2 * cmps);
}

void mps_sort_int_pairs(int64_t n, int *keys, uint64_t *items, detclock *clock) {
  uint64_t cmps = 0;
  shell_sort<int64_t>(
      n,
      [&](int64_t a, int64_t b) {
        cmps++;
        return keys[a] < keys[b];
      },
      [&](int64_t a, int64_t b) {
        std::swap(keys[a], keys[b]);
        std::swap(items[a], items[b]);
      });
  if (clock) detclock_charge(clock, 3 * cmps);
}

// ---------------------------------------------------------------------------
// Writers' fields

void mps_copy_padded(const char *text, int width, char *dst) {
  if (width < 0) width = 0;
  int n = 0;
  if (text)
    while (n < width && text[n]) n++;
  std::memcpy(dst, text ? text : "", (size_t)n);
  if (text && n == width && (((unsigned char)text[n]) & 0xC0) == 0x80)
    n = utf8_cut((const unsigned char *)dst, n);
  for (int i = n; i < width; i++) dst[i] = ' ';
  dst[width] = '\0';
}

int mps_names_width(int64_t count, char *const *names) {
  int w = 8;
  if (names) {
    for (int64_t i = 0; i < count; i++) {
      size_t n = names[i] ? std::strlen(names[i]) : 0;
      if (n > (size_t)w) w = n > (size_t)INT32_MAX ? INT32_MAX : (int)n;
    }
    return w;
  }
  int digits = 1;
  for (int64_t c = count; c >= 10; c /= 10) digits++;
  if (digits > 7 && digits + 1 > w) w = digits + 1;
  return w;
}

void mps_problem_name_widths(klvenv *env, const klvlp *lp, int *colw, int *roww) {
  auto width = [&](const nameset *s, int count) {
    if (!s) return mps_names_width(count, nullptr);
    int w = 8;
    for (int i = 0; i < count; i++) {
      const char *n = nameset_get(s, i);
      size_t len = n ? std::strlen(n) : 0;
      if (len > (size_t)w) w = (int)len;
    }
    detclock_charge(env_clock(env), (uint64_t)count * (uint64_t)w);
    return w;
  };
  const lp_data *d = lp && lp->data ? lp->data : nullptr;
  if (colw) *colw = d ? width(d->colnames, d->ncols) : 8;
  if (roww) *roww = d ? width(d->rownames, d->nrows) : 8;
}

// ---------------------------------------------------------------------------
// Indicator columns and error reports

int mps_fix_indicator_vars(klvenv *env, char *const *colnames, const int *indcols, int count,
                               char *ctype, double *lb, double *ub) {
  if (count < 0) return KLVERR_NO_MEMORY;
  if (count == 0) return 0;
  int *perm = env_alloc_array<int>(env, count);
  if (!perm) return KLVERR_NO_MEMORY;
  for (int i = 0; i < count; i++) perm[i] = i;
  sort_idx_by_int_asc(count, indcols, perm, env_clock(env));
  int64_t warned = 0;
  auto warn = [&](const char *fmt, const char *name) {
    if (warned < MPS_WARN_LIMIT) mps_printf(env, MPS_CH_WARNING, fmt, name ? name : "");
    warned++;
  };
  int last = -1;
  for (int k = 0; k < count; k++) {
    int j = indcols[perm[k]];
    if (j < 0 || j == last) continue;
    last = j;
    const char *name = colnames ? colnames[j] : nullptr;
    if (ctype[j] == 'B') continue;
    if (std::fabs(ub[j] - lb[j]) < 1e-10) {
      if (std::fabs(ub[j] - 1) > 1e-10 && std::fabs(ub[j]) > 1e-10)
        warn("Warning: indicator variable '%.255s' is fixed to other than 0.0 or 1.0.\n", name);
      continue;
    }
    if (ub[j] < 1e20 && std::fabs(ub[j] - 1) > 1e-10)
      warn("Warning: indicator variable '%.255s' has upper bound other than 1.0.\n", name);
    else if (ub[j] >= 1e20)
      ub[j] = 1;
    if ((ctype[j] == 'N' || ctype[j] == 'S') && lb[j] <= 1.0000000001) lb[j] = 0;
    else if (std::fabs(lb[j]) > 1e-10)
      warn("Warning: indicator variable '%.255s' has lower bound other than 0.0.\n", name);
    ctype[j] = 'B';
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)count + (uint64_t)count);
  if (warned > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld indicator variable warnings not printed.\n",
               (long long)(warned - MPS_WARN_LIMIT));
  env_free(env, perm);
  return 0;
}

int mps_report_error(klvenv *env, int code, const char *name, int64_t line) {
  switch (code) {
    case KLVERR_ROW_UNKNOWN:
    case KLVERR_COL_UNKNOWN: return mps_error(env, code, (long long)line, name ? name : "");
    case KLVERR_EXTRA_FX_BOUND:
    case KLVERR_EXTRA_FR_BOUND:
    case KLVERR_EXTRA_BV_BOUND:
    case KLVERR_UP_BOUND_REPEATS:
    case KLVERR_LO_BOUND_REPEATS: return mps_error(env, code, (long long)line);
    default: return -code;
  }
}
