// Small text routines shared across the library.
#include "util/text.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"

// ---------------------------------------------------------------------------
// Names and lengths

int text_is_printable(const char *text) {
  if (!text) return 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    if (*p < 32 || *p == 127) return KLVERR_CNTRL_IN_NAME;
  return 0;
}

int text_names_are_printable(const char *const *names, int64_t n) {
  if (!names) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (text_is_printable(names[i])) return KLVERR_CNTRL_IN_NAME;
  return 0;
}

int64_t text_strlen(const char *text) { return (int64_t)std::strlen(text); }

int64_t text_strlen_or_zero(const char *text) { return text ? (int64_t)std::strlen(text) : 0; }

int64_t text_utf16_bytes(const char *text) {
  if (!text) return 0;
  int64_t k = 0;
  while (text[k] || text[k + 1]) k += 2;
  return k;
}

int64_t text_utf32_bytes(const char *text) {
  if (!text) return 0;
  int64_t k = 0;
  while (text[k] || text[k + 1] || text[k + 2] || text[k + 3]) k += 4;
  return k;
}

char *text_dup(mem_allocator *a, const char *text) {
  if (!text) return nullptr;
  int64_t n = text_strlen(text);
  uint64_t size = 0;
  if (!mem_size_add(&size, {{1, n + 1}})) return nullptr;
  auto *copy = (char *)mem_alloc(a, (size_t)size);
  if (copy) std::memcpy(copy, text, (size_t)n + 1);
  return copy;
}

bool text_ends_with(const char *text, const char *suffix) {
  if (!text || !suffix) return false;
  size_t n = std::strlen(text), m = std::strlen(suffix);
  if (m == 0) return true;
  if (n < m) return false;
  return std::memcmp(text + n - m, suffix, m) == 0;
}

int text_uint64_to_dec(char *buffer, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  for (int k = 0; k < n; ++k) buffer[k] = digits[n - 1 - k];
  buffer[n] = 0;
  return n;
}

int text_int64_to_dec(char *buffer, int64_t value) {
  if (value >= 0) return text_uint64_to_dec(buffer, (uint64_t)value);
  buffer[0] = '-';
  // The magnitude taken as unsigned: also right for the most negative value.
  return 1 + text_uint64_to_dec(buffer + 1, (uint64_t)0 - (uint64_t)value);
}

// ---------------------------------------------------------------------------
// Whole lines from a channel

int text_read_line(klvenv *env, chan_file *ch, char **buffer, int64_t *capacity,
                   int64_t *length) {
  constexpr int64_t PIECE = 8192;
  char piece[PIECE];
  char *buf = *buffer;
  int64_t cap = buf ? *capacity : 0;
  int64_t len = 0;
  *length = 0;
  for (;;) {
    int64_t got = 0;
    int st = chan_gets(piece, PIECE, &got, ch);
    if (st) {
      *buffer = buf;
      *capacity = cap;
      return st;
    }
    if (got < 0 || got >= PIECE) got = 0;  // a channel never gives more than it was asked for
    // Room for the piece and the NUL; grow by half again when short.
    if (got > INT64_MAX - 1 - len) return KLVERR_OVERFLOW;
    int64_t needed = len + got;
    if (needed + 1 > cap) {
      if (needed > INT64_MAX - needed / 2) return KLVERR_OVERFLOW;
      int64_t grown = needed + needed / 2;
      if (grown < needed + 1) grown = needed + 1;
      uint64_t size = 0;
      if (!mem_size_add(&size, {{1, grown}})) return KLVERR_NO_MEMORY;
      char *nb = buf ? (char *)env_realloc(env, buf, (size_t)size)
                     : (char *)env_alloc(env, (size_t)size);
      if (!nb) {
        *buffer = buf;
        *capacity = cap;
        return KLVERR_NO_MEMORY;
      }
      buf = nb;
      cap = grown;
    }
    std::memcpy(buf + len, piece, (size_t)got);
    len = needed;
    if (got == 0 || piece[got - 1] == '\n') break;
  }
  buf[len] = 0;
  *buffer = buf;
  *capacity = cap;
  *length = len;
  return 0;
}

// ---------------------------------------------------------------------------
// White space

int64_t text_space_prefix_len(const char *text) {
  int64_t k = 0;
  while (text[k] && text_is_space((unsigned char)text[k])) ++k;
  return k;
}

int64_t text_token_len(const char *text) {
  int64_t k = 0;
  while (text[k] && !text_is_space((unsigned char)text[k])) ++k;
  return k;
}

// ---------------------------------------------------------------------------
// Wildcards

static inline bool pattern_end(char c) { return c == 0 || c == '\n'; }

// Iterative form of the recursive definition (a star tries every later
// position of the text for the rest of the pattern): on a mismatch only the
// most recent star needs to take one more byte, which bounds the work by
// length(text) x length(pattern) instead of growing exponentially with the
// number of stars.
bool text_wildcard_match(const char *text, const char *pattern) {
  if (!text || !pattern) return false;
  const char *t = text, *p = pattern;
  const char *star_p = nullptr, *star_t = nullptr;
  for (;;) {
    char c = *p;
    if (c == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (*t && !pattern_end(c) && (c == '?' || c == *t)) {
      ++t;
      ++p;
      continue;
    }
    if (!*t && pattern_end(c)) return true;
    if (star_p && *star_t) {
      t = ++star_t;
      p = star_p;
      continue;
    }
    return false;
  }
}

bool text_has_wildcard(const char *text) {
  return text && (std::strchr(text, '*') || std::strchr(text, '?'));
}

// Name of object i for the name selection; null when the kind cannot be
// served, with *status set.
static const char *match_name_of(const char *const *names, int64_t i, int kind, char *buf,
                                 size_t bufsize, int *status) {
  if (names) return names[i] ? names[i] : "";
  switch (kind) {
    case 'c':
      std::snprintf(buf, bufsize, "x%lld", (long long)(i + 1));
      return buf;
    case 'r':
      std::snprintf(buf, bufsize, "c%lld", (long long)(i + 1));
      return buf;
    default:
      // Names kept by the indicator, quadratic, SOS and MIP stores are read
      // through those stores, which this library does not hold yet.
      *status = KLVERR_UNSUPPORTED_OPERATION;
      return nullptr;
  }
}

static int match_names(klvenv *env, const char *const *names, int64_t n, int kind,
                       const char *pattern, int64_t *first, int64_t *last, int **flags) {
  *first = -1;
  *last = -1;
  *flags = nullptr;
  if (n < 0) return KLVERR_INDEX_RANGE;
  int *f = env_alloc_array<int>(env, n);
  if (!f) return KLVERR_NO_MEMORY;
  char buf[32];
  for (int64_t i = 0; i < n; ++i) {
    int st = 0;
    const char *name = match_name_of(names, i, kind, buf, sizeof buf, &st);
    if (!name) {
      env_free(env, f);
      return st;
    }
    f[i] = (!pattern || text_wildcard_match(name, pattern)) ? 1 : 0;
  }
  int64_t lo = 0, hi = n - 1;
  while (lo < n && !f[lo]) ++lo;
  while (hi >= 0 && !f[hi]) --hi;
  if (lo < n) {
    *first = lo;
    *last = hi;
  }
  detclock_charge(env_clock(env), (uint64_t)(2 * n + (lo + 1) + (n - hi)));
  *flags = f;
  return 0;
}

int util_match_problem_names(klvenv *env, klvlp *lp, const char *const *names, int64_t n,
                             int kind, const char *pattern, int64_t *first, int64_t *last,
                             int **flags) {
  (void)lp;
  return match_names(env, names, n, kind, pattern, first, last, flags);
}

int util_match_mip_names(klvenv *env, klvlp *lp, const char *const *names, int64_t n, int kind,
                         const char *pattern, int64_t *first, int64_t *last, int **flags) {
  (void)lp;
  return match_names(env, names, n, kind, pattern, first, last, flags);
}

// ---------------------------------------------------------------------------
// Host character set and ASCII: identities on ASCII hosts.

char *ascii_native_to_ascii(char *text) { return text; }
const char *ascii_native_to_ascii_const(const char *text) { return text; }
char *ascii_ascii_to_native(char *text) { return text; }
char *ascii_ascii_to_native_n(char *text, int64_t n) {
  (void)n;
  return text;
}
char *ascii_copy_to_ascii(char *dest, const char *src) {
  std::memmove(dest, src, std::strlen(src) + 1);
  return dest;
}
char *ascii_copy_to_native(char *dest, const char *src) { return ascii_copy_to_ascii(dest, src); }

static char *copy_n(char *dest, const char *src, int64_t n) {
  if (n <= 0) return dest;
  bool overlap = !(dest + n <= src || src + n <= dest);
  if (n > 96 && !overlap) {
    std::memcpy(dest, src, (size_t)n);
  } else {
    for (int64_t k = 0; k < n; ++k) dest[k] = src[k];
  }
  return dest;
}
char *ascii_copy_to_ascii_n(char *dest, const char *src, int64_t n) { return copy_n(dest, src, n); }
char *ascii_copy_to_native_n(char *dest, const char *src, int64_t n) {
  return copy_n(dest, src, n);
}
