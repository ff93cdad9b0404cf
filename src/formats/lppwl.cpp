// Piecewise-linear store of the LP readers.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/lpfile.h"
#include "formats/readerdata.h"

namespace {

template <class T> bool regrow(klvenv *env, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *q = (T *)(p ? env_realloc(env, p, (size_t)n * sizeof(T)) : env_alloc(env, (size_t)n * sizeof(T)));
  if (!q) return false;
  p = q;
  return true;
}

}  // namespace

lpf_pwl_store *lpf_pwl_create(klvenv *env, int defs, int64_t points, int *status) {
  if (defs < 1) defs = 1;
  if (points < 1) points = 1;
  *status = 0;
  auto *s = (lpf_pwl_store *)env_calloc(env, 1, sizeof(lpf_pwl_store));
  if (!s) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  bool ok = regrow(env, s->xcol, defs) && regrow(env, s->ycol, defs) && regrow(env, s->preslope, defs) &&
            regrow(env, s->postslope, defs) && regrow(env, s->begin, (int64_t)defs + 1) &&
            regrow(env, s->x, points) && regrow(env, s->y, points);
  if (ok) {
    s->names = nameset_create(env_allocator(env), defs, 17 * (int64_t)defs, 'p', 0, status);
    ok = s->names != nullptr;
    if (ok) {
      nameset_set_name_increment(s->names, 30000);
      nameset_set_text_increment(s->names, 510000);
      nameset_set_growth_mode(s->names, 0);
    }
  }
  if (!ok) {
    lpf_pwl_free(env, &s);
    if (!*status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  s->defcap = defs;
  s->pointcap = points;
  s->begin[0] = 0;
  s->begin[1] = 0;
  return s;
}

void lpf_pwl_clear(lpf_pwl_store *s) {
  if (!s) return;
  s->count = 0;
  s->points = 0;
  s->begin[0] = 0;
  s->begin[1] = 0;
  nameset_clear(s->names);
}

void lpf_pwl_free(klvenv *env, lpf_pwl_store **holder) {
  if (!holder || !*holder) return;
  lpf_pwl_store *s = *holder;
  env_free_and_null(env, s->xcol);
  env_free_and_null(env, s->ycol);
  env_free_and_null(env, s->preslope);
  env_free_and_null(env, s->postslope);
  env_free_and_null(env, s->begin);
  env_free_and_null(env, s->x);
  env_free_and_null(env, s->y);
  nameset_free(env_allocator(env), &s->names);
  env_free(env, s);
  *holder = nullptr;
}

void lpf_pwl_grow_defs(klvenv *env, lpf_pwl_store *s, int *status) {
  double want = 1.2 * s->defcap + 100;
  int64_t n = want > 2147483647.0 ? 2147483647 : (int64_t)want;
  if (n <= s->defcap) {
    *status = KLVERR_LIMITS_TOO_BIG;
    return;
  }
  if (!regrow(env, s->xcol, n) || !regrow(env, s->ycol, n) || !regrow(env, s->preslope, n) ||
      !regrow(env, s->postslope, n) || !regrow(env, s->begin, n + 1)) {
    *status = KLVERR_NO_MEMORY;
    return;
  }
  s->defcap = (int)n;
  *status = 0;
}

void lpf_pwl_grow_points(klvenv *env, lpf_pwl_store *s, int *status) {
  double want = 1.2 * (double)s->pointcap + 100;
  int64_t n = want >= 9.2e18 ? INT64_MAX : (int64_t)want;
  if (n <= s->pointcap) {
    *status = KLVERR_LIMITS_TOO_BIG;
    return;
  }
  if (!regrow(env, s->x, n) || !regrow(env, s->y, n)) {
    *status = KLVERR_NO_MEMORY;
    return;
  }
  s->pointcap = n;
  *status = 0;
}

void lpf_pwl_records_free(klvenv *env, lpf_pwl_record **records, int count) {
  if (!records || !*records) return;
  for (int i = 0; i < count; i++) {
    env_free_and_null(env, (*records)[i].x);
    env_free_and_null(env, (*records)[i].y);
  }
  env_free_and_null(env, *records);
}

void lpf_pwl_export(klvenv *env, const lpf_pwl_store *s, const nameset *colnames, int *count,
                    lpf_pwl_record **records, int *status) {
  *status = 0;
  if (!s || s->count <= 0) return;
  auto *rec = (lpf_pwl_record *)env_calloc(env, (size_t)s->count, sizeof(lpf_pwl_record));
  if (!rec) {
    *status = KLVERR_NO_MEMORY;
    return;
  }
  auto copy = [](char *dst, const char *src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > 255) {
      n = 255;
      while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) n--;
    }
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
  };
  for (int i = 0; i < s->count; i++) {
    lpf_pwl_record &r = rec[i];
    copy(r.name, nameset_get(s->names, i));
    copy(r.incol, nameset_get(colnames, s->xcol[i]));
    copy(r.outcol, nameset_get(colnames, s->ycol[i]));
    r.pos = i;
    r.first_slope = s->preslope[i];
    r.last_slope = s->postslope[i];
    int64_t b = s->begin[i], n = s->begin[i + 1] - b;
    r.npoints = n;
    r.x = env_alloc_array<double>(env, n > 0 ? n : 1);
    r.y = env_alloc_array<double>(env, n > 0 ? n : 1);
    if (!r.x || !r.y) {
      lpf_pwl_records_free(env, &rec, i + 1);
      *status = KLVERR_NO_MEMORY;
      return;
    }
    std::memcpy(r.x, s->x + b, (size_t)n * sizeof(double));
    std::memcpy(r.y, s->y + b, (size_t)n * sizeof(double));
  }
  *count = s->count;
  *records = rec;
}
