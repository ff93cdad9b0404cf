// SAV value layer: element stack, single values, arrays, texts and the
// composite elements of SAV files.
#include "formats/savvalue.h"

#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"

int sav_status(int st) {
  switch (st) {
    case BER_OK: return 0;
    case BER_DOES_NOT_FIT: return KLVERR_SAV_FILE_VALUE;
    case BER_NO_MEMORY: return KLVERR_NO_MEMORY;
    default: return KLVERR_SAV_FILE_DATA;
  }
}

namespace {

// Class and tag number of an array with an optional application tag.
inline int array_class(int tag) { return tag < 0 ? BER_UNIVERSAL : BER_APPLICATION; }
inline uint32_t array_tag(int tag) { return tag < 0 ? BER_TAG_SEQUENCE : (uint32_t)tag; }

}  // namespace

// ---------------------------------------------------------------- element stack

int sav_begin_element(sav_stream *s, int tag) {
  if (s->depth >= SAV_MAX_DEPTH || tag < 0) return KLVERR_SAV_FILE_DATA;
  sav_element &e = s->stack[s->depth];
  if (int st = ber_begin_element(sav_writer(s), BER_APPLICATION, (uint32_t)tag, &e.mark))
    return sav_status(st);
  e.tag = tag;
  s->depth++;
  return 0;
}

int sav_end_element(sav_stream *s, int) {
  if (s->depth == 0) return KLVERR_SAV_FILE_DATA;
  s->depth--;
  return sav_status(ber_end_element(sav_writer(s), s->stack[s->depth].mark));
}

int sav_read_begin_element(sav_stream *s, int tag) {
  if (s->depth >= SAV_MAX_DEPTH || tag < 0) return KLVERR_SAV_FILE_DATA;
  int64_t end = -1;
  if (int st = ber_read_begin_element(sav_reader(s), sav_limit(s), BER_APPLICATION,
                                      (uint32_t)tag, &end))
    return sav_status(st);
  s->stack[s->depth].mark = end;
  s->stack[s->depth].tag = tag;
  s->depth++;
  return 0;
}

int sav_read_end_element(sav_stream *s, int) {
  if (s->depth == 0) return KLVERR_SAV_FILE_DATA;
  s->depth--;
  const int64_t end = s->stack[s->depth].mark;
  int cls = 0;
  uint32_t tag = 0;
  if (int st = ber_peek_next(sav_reader(s), end, &cls, &tag)) return sav_status(st);
  if (cls || tag) s->extra_data = 1;
  return sav_status(ber_skip_to(sav_reader(s), end));
}

int sav_read_peek_tag(sav_stream *s, int tag, int *found) {
  *found = 0;
  int cls = 0;
  uint32_t t = 0;
  if (int st = ber_peek_next(sav_reader(s), sav_limit(s), &cls, &t)) return sav_status(st);
  *found = (cls == BER_UNIVERSAL || cls == BER_APPLICATION) && tag > 0 && t == (uint32_t)tag;
  return 0;
}

// ---------------------------------------------------------------- single values

int sav_write_bool(sav_stream *s, int v) { return sav_status(ber_write_boolean_int(sav_writer(s), v)); }
int sav_read_bool(sav_stream *s, int *v) {
  return sav_status(ber_read_boolean_int(sav_reader(s), sav_limit(s), v));
}
int sav_write_char(sav_stream *s, char c) { return sav_status(ber_write_char(sav_writer(s), c)); }
int sav_read_char(sav_stream *s, char *c) {
  return sav_status(ber_read_char(sav_reader(s), sav_limit(s), c));
}
int sav_write_int16(sav_stream *s, int16_t v) {
  return sav_status(ber_write_integer_short(sav_writer(s), v));
}
int sav_read_int16(sav_stream *s, int16_t *v) {
  return sav_status(ber_read_integer_short(sav_reader(s), sav_limit(s), v));
}
int sav_write_int(sav_stream *s, int32_t v) {
  return sav_status(ber_write_integer_int(sav_writer(s), v));
}
int sav_read_int(sav_stream *s, int32_t *v) {
  return sav_status(ber_read_integer_int(sav_reader(s), sav_limit(s), v));
}
int sav_write_int64(sav_stream *s, int64_t v) {
  return sav_status(ber_write_integer_int64(sav_writer(s), v));
}
int sav_read_int64(sav_stream *s, int64_t *v) {
  return sav_status(ber_read_integer_int64(sav_reader(s), sav_limit(s), v));
}
int sav_write_uint16(sav_stream *s, uint16_t v) {
  return sav_status(ber_write_int_uint16(sav_writer(s), v));
}
int sav_write_uint32(sav_stream *s, uint32_t v) {
  return sav_status(ber_write_int_uint32(sav_writer(s), v));
}
int sav_write_uint64(sav_stream *s, uint64_t v) {
  return sav_status(ber_write_int_uint64(sav_writer(s), v));
}
int sav_read_uint16(sav_stream *s, uint16_t *v) {
  return sav_status(ber_read_int_uint16(sav_reader(s), sav_limit(s), v));
}
int sav_read_uint32(sav_stream *s, uint32_t *v) {
  return sav_status(ber_read_int_uint32(sav_reader(s), sav_limit(s), v));
}
int sav_read_uint64(sav_stream *s, uint64_t *v) {
  return sav_status(ber_read_int_uint64(sav_reader(s), sav_limit(s), v));
}
int sav_write_double(sav_stream *s, double v) {
  return sav_status(ber_write_real_f64(sav_writer(s), v));
}
int sav_read_double(sav_stream *s, double *v) {
  return sav_status(ber_read_real_f64(sav_reader(s), sav_limit(s), v));
}

// ---------------------------------------------------------------- arrays

int sav_write_int16_array(sav_stream *s, uint64_t n, const int16_t *v) {
  return sav_status(ber_write_integer_array_short(sav_writer(s), n, v));
}
int sav_read_int16_array(sav_stream *s, uint64_t n, int16_t *v) {
  return sav_status(ber_read_integer_array_short(sav_reader(s), sav_limit(s), n, v));
}
int sav_write_int_array(sav_stream *s, uint64_t n, const int32_t *v) {
  return sav_status(ber_write_integer_array_int(sav_writer(s), n, v));
}
int sav_read_int_array(sav_stream *s, uint64_t n, int32_t *v) {
  return sav_status(ber_read_integer_array_int(sav_reader(s), sav_limit(s), n, v));
}
int sav_write_int64_array(sav_stream *s, uint64_t n, const int64_t *v) {
  return sav_status(ber_write_integer_array_int64(sav_writer(s), n, v));
}
int sav_read_int64_array(sav_stream *s, uint64_t n, int64_t *v) {
  return sav_status(ber_read_integer_array_int64(sav_reader(s), sav_limit(s), n, v));
}
int sav_write_uint16_array(sav_stream *s, uint64_t n, const uint16_t *v) {
  return sav_status(ber_write_int_uint16_seq(sav_writer(s), n, v));
}
int sav_write_uint32_array(sav_stream *s, uint64_t n, const uint32_t *v) {
  return sav_status(ber_write_int_uint32_seq(sav_writer(s), n, v));
}
int sav_write_uint64_array(sav_stream *s, uint64_t n, const uint64_t *v) {
  return sav_status(ber_write_int_uint64_seq(sav_writer(s), n, v));
}
int sav_write_double_array(sav_stream *s, uint64_t n, const double *v, int tag) {
  return sav_status(
      ber_write_real_f64_array_tagged(sav_writer(s), array_class(tag), array_tag(tag), n, v));
}
int sav_read_double_array(sav_stream *s, uint64_t n, double *v, int tag) {
  return sav_status(ber_read_real_f64_array_tagged(sav_reader(s), sav_limit(s), array_class(tag),
                                                   array_tag(tag), n, v));
}
int sav_write_char_array(sav_stream *s, uint64_t n, const char *v, int tag) {
  return sav_status(
      ber_write_char_array_tagged(sav_writer(s), array_class(tag), array_tag(tag), n, v));
}
int sav_read_char_array(sav_stream *s, uint64_t n, char *v, int tag) {
  return sav_status(ber_read_char_array_tagged(sav_reader(s), sav_limit(s), array_class(tag),
                                               array_tag(tag), n, v));
}
int sav_write_string_array(sav_stream *s, uint64_t n, const char *const *v) {
  return sav_status(ber_write_text_seq(sav_writer(s), n, v));
}
int sav_read_string_array(sav_stream *s, uint64_t n, char **v, int64_t text_size, char *text) {
  if (n == 0) return sav_status(ber_read_text_seq(sav_reader(s), sav_limit(s), 0, v, 1, text));
  if (text_size < 1 || !text || !v) return KLVERR_SAV_FILE_VALUE;
  return sav_status(
      ber_read_text_seq(sav_reader(s), sav_limit(s), n, v, (uint64_t)text_size, text));
}

// ---------------------------------------------------------------- allocating readers

namespace {

constexpr int64_t FIRST_CHUNK = 65536;  // entries allocated before data has been seen

// Reads an array of n items into a new array that grows with the items read.
// Each item is at least two octets, so a definite array shorter than 2n
// octets is refused before anything is allocated.
template <class T, class Item>
int read_alloc(sav_stream *s, int64_t n, int tag, int64_t extra, T **out, Item item) {
  *out = nullptr;
  if (n < 0 || extra < 0 || n > INT64_MAX - extra) return KLVERR_SAV_FILE_DATA;
  ber_read_stream *rs = sav_reader(s);
  int64_t end = -1, item_limit = -1;
  if (int st = ber_read_array_open(rs, sav_limit(s), array_class(tag), array_tag(tag), &end,
                                   &item_limit))
    return sav_status(st);
  if (end != -1 && n > (end - ber_read_offset(rs)) / 2) return KLVERR_SAV_FILE_DATA;
  const int64_t total = n + extra;
  int64_t cap = total < FIRST_CHUNK ? total : FIRST_CHUNK;
  if (cap < 1) cap = 1;
  T *a = env_alloc_array<T>(s->env, cap);
  if (!a) return KLVERR_NO_MEMORY;
  int status = 0;
  for (int64_t i = 0; i < n; i++) {
    if (i == cap) {
      int64_t next = cap > total / 2 ? total : 2 * cap;
      if ((uint64_t)next > (SIZE_MAX - 16) / sizeof(T)) {
        status = KLVERR_NO_MEMORY;
        break;
      }
      T *b = (T *)env_realloc(s->env, a, (size_t)next * sizeof(T));
      if (!b) {
        status = KLVERR_NO_MEMORY;
        break;
      }
      a = b;
      cap = next;
    }
    int st = item(rs, item_limit, &a[i]);
    if (st == BER_END_OF_ELEMENT) st = BER_SHORT_ARRAY;
    if (st) {
      status = sav_status(st);
      break;
    }
  }
  if (!status) status = sav_status(ber_read_array_close(rs, end));
  if (!status && cap < total) {
    T *b = (T *)env_realloc(s->env, a, (size_t)total * sizeof(T));
    if (!b) status = KLVERR_NO_MEMORY;
    else a = b;
  }
  if (status) {
    env_free(s->env, a);
    return status;
  }
  for (int64_t i = n; i < total; i++) a[i] = T{};
  *out = a;
  return 0;
}

int grow_text(ber_text_sink *k, uint64_t wanted) {
  klvenv *env = (klvenv *)k->ctx;
  uint64_t next = k->capacity * 2;
  if (next < wanted) next = wanted;
  if (next > k->limit) next = k->limit;
  if (next <= k->capacity) return BER_OK;
  char *b = (char *)env_realloc(env, k->data, (size_t)next);
  if (!b) return BER_NO_MEMORY;
  k->data = b;
  k->capacity = next;
  return BER_OK;
}

}  // namespace

int sav_read_alloc_int_array(sav_stream *s, int64_t n, int tag, int32_t **out) {
  return read_alloc(s, n, tag, 0, out, ber_read_integer_int);
}
int sav_read_alloc_int64_array(sav_stream *s, int64_t n, int tag, int64_t **out) {
  return read_alloc(s, n, tag, 0, out, ber_read_integer_int64);
}
int sav_read_alloc_double_array(sav_stream *s, int64_t n, int tag, double **out) {
  return read_alloc(s, n, tag, 0, out, ber_read_real_f64);
}
int sav_read_alloc_char_array(sav_stream *s, int64_t n, int tag, int64_t extra, char **out) {
  return read_alloc(s, n, tag, extra, out, ber_read_char);
}

int sav_read_alloc_string_array(sav_stream *s, int64_t n, int64_t text_size, char ***names,
                                char **text, int64_t *text_used) {
  *names = nullptr;
  *text = nullptr;
  *text_used = 0;
  if (n < 0 || text_size < 0) return KLVERR_SAV_FILE_DATA;
  ber_read_stream *rs = sav_reader(s);
  int64_t end = -1, item_limit = -1;
  if (int st = ber_read_array_open(rs, sav_limit(s), BER_UNIVERSAL, BER_TAG_SEQUENCE, &end,
                                   &item_limit))
    return sav_status(st);
  if (end != -1 && n > (end - ber_read_offset(rs)) / 2) return KLVERR_SAV_FILE_DATA;
  // Each name takes at least its NUL.
  if (n > text_size) return KLVERR_SAV_FILE_VALUE;
  int64_t cap = n < FIRST_CHUNK ? n : FIRST_CHUNK;
  int64_t *offsets = env_alloc_array<int64_t>(s->env, cap < 1 ? 1 : cap);
  const uint64_t first_text = (uint64_t)(text_size < FIRST_CHUNK ? text_size : FIRST_CHUNK);
  ber_text_sink k{(char *)env_alloc(s->env, first_text ? first_text : 1), 0,
                  first_text ? first_text : 1, (uint64_t)(text_size ? text_size : 1), s->env,
                  grow_text};
  int status = (!offsets || !k.data) ? KLVERR_NO_MEMORY : 0;
  for (int64_t i = 0; !status && i < n; i++) {
    if (i == cap) {
      int64_t next = cap > n / 2 ? n : 2 * cap;
      int64_t *b = (int64_t *)env_realloc(s->env, offsets, (size_t)next * sizeof(int64_t));
      if (!b) {
        status = KLVERR_NO_MEMORY;
        break;
      }
      offsets = b;
      cap = next;
    }
    if (k.used >= k.limit) {
      status = KLVERR_SAV_FILE_VALUE;
      break;
    }
    offsets[i] = (int64_t)k.used;
    int st = ber_read_text_into(rs, item_limit, BER_UNIVERSAL, BER_TAG_UTF8STRING, &k);
    if (st == BER_END_OF_ELEMENT) st = BER_SHORT_ARRAY;
    if (st) status = sav_status(st);
    else k.used += 1;  // past the NUL
  }
  if (!status) status = sav_status(ber_read_array_close(rs, end));
  char **table = nullptr;
  if (!status) {
    table = env_alloc_array<char *>(s->env, n < 1 ? 1 : n);
    if (!table) status = KLVERR_NO_MEMORY;
  }
  if (status) {
    env_free_and_null(s->env, offsets);
    env_free_and_null(s->env, k.data);
    return status;
  }
  for (int64_t i = 0; i < n; i++) table[i] = k.data + offsets[i];
  env_free_and_null(s->env, offsets);
  *names = table;
  *text = k.data;
  *text_used = (int64_t)k.used;
  return 0;
}

// ---------------------------------------------------------------- texts

int sav_write_string(sav_stream *s, const char *text) {
  if (int st = sav_begin_element(s, 24)) return st;
  if (text) {
    const size_t n = strlen(text);
    if (n > 2147483647u) return KLVERR_OVERFLOW;
    if (int st = sav_write_int(s, (int32_t)n)) return st;
    if (int st = sav_status(ber_write_char_seq(sav_writer(s), n, text))) return st;
  } else {
    if (int st = sav_write_int(s, -1)) return st;
  }
  return sav_end_element(s, 24);
}

int sav_read_string(sav_stream *s, char **text) {
  *text = nullptr;
  if (int st = sav_read_begin_element(s, 24)) return st;
  int32_t n = 0;
  char *t = nullptr;
  int st = sav_read_int(s, &n);
  if (!st && n >= 0) {
    st = sav_read_alloc_char_array(s, n, -1, 1, &t);
    // A character element may not stand for the NUL that ends the text.
    if (!st && memchr(t, 0, (size_t)n)) st = KLVERR_SAV_FILE_VALUE;
  }
  if (!st) st = sav_read_end_element(s, 24);
  if (st) {
    env_free_and_null(s->env, t);
    return st;
  }
  *text = t;
  return 0;
}

// ---------------------------------------------------------------- SEQUENCE by callback

int sav_write_seq_of(sav_stream *s, int64_t n, sav_item_fn item, void *user) {
  int64_t mark = 0;
  if (int st = ber_begin_element(sav_writer(s), BER_UNIVERSAL, BER_TAG_SEQUENCE, &mark))
    return sav_status(st);
  for (int64_t i = 0; i < n; i++)
    if (int st = item(s, i, user)) return st;
  return sav_status(ber_end_element(sav_writer(s), mark));
}

int sav_read_seq_of(sav_stream *s, int64_t n, sav_item_fn item, void *user) {
  int64_t end = -1;
  if (int st = ber_read_begin_element(sav_reader(s), sav_limit(s), BER_UNIVERSAL,
                                      BER_TAG_SEQUENCE, &end))
    return sav_status(st);
  for (int64_t i = 0; i < n; i++)
    if (int st = item(s, i, user)) return st;
  return sav_status(ber_skip_to(sav_reader(s), end));
}

// ---------------------------------------------------------------- composite elements

namespace {

int write_int_or_empty(sav_stream *s, int32_t n, const int32_t *v) {
  if (!v) {
    if (int st = sav_write_int(s, -1)) return st;
    return sav_write_int_array(s, 0, nullptr);
  }
  if (int st = sav_write_int(s, n)) return st;
  return sav_write_int_array(s, n < 0 ? 0 : (uint64_t)n, v);
}

}  // namespace

int sav_write_sparse_vector(sav_stream *s, int64_t n, const int32_t *ind, const double *val) {
  if (int st = sav_begin_element(s, 8)) return st;
  const bool have = ind && val && n >= 0 && n <= INT32_MAX;
  if (int st = sav_write_int(s, have ? (int32_t)n : -1)) return st;
  if (int st = sav_write_int_array(s, have ? (uint64_t)n : 0, ind)) return st;
  if (int st = sav_write_double_array(s, have ? (uint64_t)n : 0, val, -1)) return st;
  return sav_end_element(s, 8);
}

int sav_read_sparse_vector(sav_stream *s, int32_t *n, int32_t **ind, double **val) {
  *n = -1;
  *ind = nullptr;
  *val = nullptr;
  int32_t cnt = 0;
  int32_t *a = nullptr;
  double *b = nullptr;
  int st = sav_read_begin_element(s, 8);
  if (!st) st = sav_read_int(s, &cnt);
  if (!st && cnt <= 0) cnt = 0;
  if (!st) st = sav_read_alloc_int_array(s, cnt, -1, &a);
  if (!st) st = sav_read_alloc_double_array(s, cnt, -1, &b);
  if (!st) st = sav_read_end_element(s, 8);
  if (st || cnt == 0) {
    env_free_and_null(s->env, a);
    env_free_and_null(s->env, b);
    *n = 0;
    return st;
  }
  *n = cnt;
  *ind = a;
  *val = b;
  return 0;
}

int sav_write_triplets(sav_stream *s, int64_t n, const int32_t *first, const int32_t *second,
                       const double *val) {
  if (int st = sav_begin_element(s, 9)) return st;
  const bool have = first && second && val && n >= 0;
  const uint64_t c = have ? (uint64_t)n : 0;
  if (int st = sav_write_int64(s, have ? n : -1)) return st;
  if (int st = sav_write_int_array(s, c, first)) return st;
  if (int st = sav_write_int_array(s, c, second)) return st;
  if (int st = sav_write_double_array(s, c, val, -1)) return st;
  return sav_end_element(s, 9);
}

int sav_read_triplets(sav_stream *s, int64_t *n, int32_t **first, int32_t **second,
                      double **val) {
  *n = -1;
  *first = *second = nullptr;
  *val = nullptr;
  int64_t cnt = 0;
  int32_t *a = nullptr, *b = nullptr;
  double *c = nullptr;
  int st = sav_read_begin_element(s, 9);
  if (!st) st = sav_read_int64(s, &cnt);
  if (!st && cnt <= 0) cnt = 0;
  if (!st) st = sav_read_alloc_int_array(s, cnt, -1, &a);
  if (!st) st = sav_read_alloc_int_array(s, cnt, -1, &b);
  if (!st) st = sav_read_alloc_double_array(s, cnt, -1, &c);
  if (!st) st = sav_read_end_element(s, 9);
  if (st || cnt == 0) {
    env_free_and_null(s->env, a);
    env_free_and_null(s->env, b);
    env_free_and_null(s->env, c);
    *n = 0;
    return st;
  }
  *n = cnt;
  *first = a;
  *second = b;
  *val = c;
  return 0;
}

int sav_write_int_array_pair(sav_stream *s, int32_t p, const int32_t *a, int32_t q,
                             const int32_t *b) {
  if (int st = sav_begin_element(s, 10)) return st;
  if (int st = write_int_or_empty(s, p, a)) return st;
  if (int st = write_int_or_empty(s, q, b)) return st;
  return sav_end_element(s, 10);
}

int sav_read_int_array_pair(sav_stream *s, int32_t *p, int32_t **a, int32_t *q, int32_t **b) {
  *p = *q = -1;
  *a = *b = nullptr;
  int32_t n1 = 0, n2 = 0;
  int32_t *x = nullptr, *y = nullptr;
  int st = sav_read_begin_element(s, 10);
  if (!st) st = sav_read_int(s, &n1);
  if (!st && n1 < 0) n1 = 0;
  if (!st) st = sav_read_alloc_int_array(s, n1, -1, &x);
  if (!st) st = sav_read_int(s, &n2);
  if (!st && n2 < 0) n2 = 0;
  if (!st) st = sav_read_alloc_int_array(s, n2, -1, &y);
  if (!st) st = sav_read_end_element(s, 10);
  if (!st && n1 == 0) env_free_and_null(s->env, x);
  if (!st && n2 == 0) env_free_and_null(s->env, y);
  if (st) {
    env_free_and_null(s->env, x);
    env_free_and_null(s->env, y);
    *p = *q = 0;
    return st;
  }
  *p = n1;
  *a = x;
  *q = n2;
  *b = y;
  return 0;
}

int sav_write_row_set(sav_stream *s, int32_t m, int64_t z, const int64_t *beg,
                      const int32_t *ind, const double *val, const char *sense,
                      const double *rhs) {
  if (int st = sav_begin_element(s, 11)) return st;
  const uint64_t mm = m < 0 ? 0 : (uint64_t)m, zz = z < 0 ? 0 : (uint64_t)z;
  int st = sav_write_int(s, m);
  if (!st) st = sav_write_int64(s, z);
  if (!st) st = sav_write_int64_array(s, mm, beg);
  if (!st) st = sav_write_int_array(s, zz, ind);
  if (!st) st = sav_write_double_array(s, zz, val, -1);
  if (!st) st = sav_write_char_array(s, mm, sense, -1);
  if (!st) st = sav_write_double_array(s, mm, rhs, -1);
  if (!st) st = sav_end_element(s, 11);
  return st;
}

int sav_read_row_set(sav_stream *s, int32_t *m, int64_t *z, int64_t **beg, int32_t **ind,
                     double **val, char **sense, double **rhs) {
  *m = -1;
  *z = -1;
  *beg = nullptr;
  *ind = nullptr;
  *val = nullptr;
  *sense = nullptr;
  *rhs = nullptr;
  int32_t rows = 0;
  int64_t nz = 0;
  int64_t *b = nullptr;
  int32_t *x = nullptr;
  double *v = nullptr, *r = nullptr;
  char *c = nullptr;
  int st = sav_read_begin_element(s, 11);
  if (!st) st = sav_read_int(s, &rows);
  if (!st) st = sav_read_int64(s, &nz);
  if (!st && (rows < 0 || nz < 0)) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_int64_array(s, rows, -1, &b);
  if (!st) st = sav_read_alloc_int_array(s, nz, -1, &x);
  if (!st) st = sav_read_alloc_double_array(s, nz, -1, &v);
  if (!st) st = sav_read_alloc_char_array(s, rows, -1, 0, &c);
  if (!st) st = sav_read_alloc_double_array(s, rows, -1, &r);
  if (!st) st = sav_read_end_element(s, 11);
  if (st) {
    env_free_and_null(s->env, b);
    env_free_and_null(s->env, x);
    env_free_and_null(s->env, v);
    env_free_and_null(s->env, c);
    env_free_and_null(s->env, r);
    *m = 0;
    *z = 0;
    return st;
  }
  *m = rows;
  *z = nz;
  *beg = b;
  *ind = x;
  *val = v;
  *sense = c;
  *rhs = r;
  return 0;
}
