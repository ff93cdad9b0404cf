// Default names: a letter followed by a decimal number.
#include "util/defnames.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"

namespace {

int decimal_digits(int64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// Significant digits of a default-form name (after the letter and leading
// zeros), or null when the name is not of that form.
const char *significant_digits(const char *name, int letter, int64_t *count) {
  if (!name || (unsigned char)name[0] != (unsigned)(letter & 0xff)) return nullptr;
  const char *p = name + 1;
  for (const char *q = p; *q; ++q)
    if (*q < '0' || *q > '9') return nullptr;
  while (*p == '0') ++p;
  *count = (int64_t)std::strlen(p);
  return p;
}

}  // namespace

int64_t util_default_name_number(const char *name, int letter) {
  int64_t k = 0;
  const char *digits = significant_digits(name, letter, &k);
  if (!digits || k > DEFNAME_MAX_DIGITS) return -1;
  int64_t v = 0;
  for (int64_t j = 0; j < k; ++j) v = v * 10 + (digits[j] - '0');
  return v;
}

int util_default_name_max(int64_t n, int letter, const char *const *names, int64_t *out) {
  *out = 0;
  if (!names) return 0;
  const char *best = nullptr;
  int64_t best_len = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t k = 0;
    const char *digits = significant_digits(names[i], letter, &k);
    if (!digits) continue;
    if (k > DEFNAME_MAX_DIGITS) return KLVERR_NAME_CREATION;
    if (!best || k > best_len || (k == best_len && std::memcmp(digits, best, (size_t)k) > 0)) {
      best = digits;
      best_len = k;
    }
  }
  int64_t v = 0;
  for (int64_t j = 0; j < best_len; ++j) v = v * 10 + (best[j] - '0');
  *out = v;
  return 0;
}

int util_default_name_start64(int64_t n, int64_t m, int letter, const char *const *names,
                              int64_t *start, int64_t *width) {
  int64_t d = m - n;
  if (d < 0) d = 0;
  int64_t s = *start;
  if (!(s >= 0 && s <= 999999999 && d + s <= 2099999999)) {
    s = 0;
    if (names && n > 0) {
      int st = util_default_name_max(n, letter, names, &s);
      if (st) return st;
    }
  }
  int64_t w = 2 + decimal_digits(s + d);
  *width = w < 3 ? 3 : w;
  *start = s;
  return 0;
}

int util_default_name_start(int64_t n, int64_t m, int letter, const char *const *names,
                            int *start, int64_t *width) {
  int64_t s = *start;
  int st = util_default_name_start64(n, m, letter, names, &s, width);
  if (st) return st;
  int64_t d = m - n < 0 ? 0 : m - n;
  if (s + d > INT_MAX) return KLVERR_NAME_CREATION;
  *start = (int)s;
  return 0;
}

int util_make_default_names(mem_allocator *a, int64_t n, int64_t m, char ***names_out,
                            int64_t min_len, char **text_out, int64_t *text_size, int letter,
                            const char *const *names, int *start) {
  int s = *start;
  int64_t width = 0;
  int st = util_default_name_start(n, m, letter, names, &s, &width);
  if (st) return st;
  mem_free_and_null(a, *names_out);
  mem_free_and_null(a, *text_out);
  const int64_t d = m - n < 0 ? 0 : m - n;
  const int64_t entries = d > min_len ? d : min_len;
  uint64_t psize = 0, tsize = 0;
  bool sized = mem_size_add(&psize, {{sizeof(char *), entries > 0 ? entries : 1}}) &&
               d <= INT64_MAX / width;
  int64_t block = sized ? (d * width + 7) / 8 * 8 : 0;
  if (block == 0) block = 8;
  sized = sized && mem_size_add(&tsize, {{1, block}});
  char **ptrs = sized ? (char **)mem_alloc(a, (size_t)psize) : nullptr;
  char *text = sized ? (char *)mem_alloc(a, (size_t)tsize) : nullptr;
  if (!ptrs || !text) {
    mem_free(a, ptrs);
    mem_free(a, text);
    return KLVERR_NO_MEMORY;
  }
  int64_t pos = 0;
  for (int64_t k = 0; k < d; ++k) {
    ptrs[k] = text + pos;
    int len = std::snprintf(text + pos, (size_t)(block - pos), "%c%lld", letter,
                            (long long)(s + k + 1));
    pos += len + 1;
  }
  if (d == 0) text[0] = 0;
  *names_out = ptrs;
  *text_out = text;
  if (text_size) *text_size = block;
  *start = (int)(s + d);
  return 0;
}
