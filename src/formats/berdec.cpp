// BER decoders: INTEGER, ENUMERATED and BOOLEAN values and arrays of every
// target width, REAL (binary64 and binary32), characters, texts and NULL.
//
// Every member reads the header under the caller's limit, checks class, tag
// number and form, and decodes the contents straight from the stream's
// buffer.  Contents must lie within the octets held (at most 4096 beyond the
// header for the fixed-size kinds); an element that claims more gives
// BER_END_OF_DATA.  Array items are read under the array's own end when it is
// definite, so a short array never makes the reader run past it.
#include <cstring>
#include <type_traits>

#include "formats/ber.h"

namespace {

// Header of a primitive value: class and tag number must match, form primitive.
int value_header(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, int64_t *end) {
  int c = 0, k = 0;
  uint32_t t = 0;
  int64_t e = -1;
  if (int st = ber_read_header(s, limit, &c, &k, &t, &e)) return st;
  if (c != cls || t != tag || k || e < 0) return BER_WRONG_IDENTIFIER;
  *end = e;
  return BER_OK;
}

// Contents length of the element whose end is given; BER_END_OF_DATA when the
// contents are not wholly held.
int held_contents(const ber_read_stream *s, int64_t end, int64_t *n) {
  *n = end - ber_read_offset(s);
  if (*n < 0 || *n > s->held - s->position) return BER_END_OF_DATA;
  return BER_OK;
}

// INTEGER and ENUMERATED contents into a target of W octets.  A signed target
// takes the value as two's complement; octets beyond the W low-order ones must
// be the sign extension of those (the value then fits), else BER_DOES_NOT_FIT
// with the low-order octets stored.  An unsigned target takes the contents as
// an unsigned number whose octets beyond the W low-order ones must be zero.
template <class T> int decode_int(ber_read_stream *s, int64_t end, T *out) {
  constexpr int64_t W = sizeof(T);
  int64_t n = 0;
  if (int st = held_contents(s, end, &n)) return st;
  const unsigned char *p = s->buffer + s->position;
  if (n == 0) {
    *out = 0;
    return BER_OK;
  }
  const int64_t keep = n < W ? n : W;
  const unsigned char *low = p + (n - keep);
  unsigned char fill = 0;
  if constexpr (std::is_signed_v<T>) fill = (low[0] & 0x80) ? 0xFF : 0x00;
  int st = BER_OK;
  for (int64_t i = 0; i < n - keep; i++)
    if (p[i] != fill) st = BER_DOES_NOT_FIT;
  uint64_t acc = fill ? ~uint64_t(0) : 0;
  for (int64_t i = 0; i < keep; i++) acc = (acc << 8) | low[i];
  using U = std::make_unsigned_t<T>;
  *out = (T)(U)acc;
  s->position += n;
  return st;
}

// BOOLEAN contents: exactly one octet; other lengths are passed over and
// refused with the target untouched.
template <class T> int decode_bool(ber_read_stream *s, int64_t end, T *out) {
  int64_t n = end - ber_read_offset(s);
  if (n != 1) {
    if (int st = ber_skip_to(s, end)) return st;
    return BER_DOES_NOT_FIT;
  }
  if (int st = held_contents(s, end, &n)) return st;
  *out = s->buffer[s->position] ? 1 : 0;
  s->position += 1;
  return BER_OK;
}

template <class F> struct real_traits;
template <> struct real_traits<double> {
  using U = uint64_t;
  static constexpr int p = 53;
  static constexpr int64_t bias_sum = 1075;
  static constexpr int64_t emax = 2047;
};
template <> struct real_traits<float> {
  using U = uint32_t;
  static constexpr int p = 24;
  static constexpr int64_t bias_sum = 150;
  static constexpr int64_t emax = 255;
};

template <class F> F real_from_bits(typename real_traits<F>::U bits) {
  F v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// REAL contents (all of them held).  BER_DOES_NOT_FIT for a form that is not
// supported or a magnitude beyond the target's range; the target untouched.
template <class F> int convert_real(const unsigned char *c, int64_t n, F *out) {
  using R = real_traits<F>;
  using U = typename R::U;
  constexpr int frac_bits = R::p - 1;
  constexpr int exp_shift = frac_bits;
  constexpr int sign_shift = sizeof(U) * 8 - 1;
  if (n == 0) {
    *out = 0;
    return BER_OK;
  }
  const unsigned char P = c[0];
  if ((P & 0xC0) == 0x40) {
    U bits;
    switch (P) {
      case 0x40: bits = (U)R::emax << exp_shift; break;
      case 0x41: bits = ((U)1 << sign_shift) | ((U)R::emax << exp_shift); break;
      case 0x42: bits = ((U)R::emax << exp_shift) | (((U)1 << frac_bits) - 1); break;
      case 0x43: bits = (U)1 << sign_shift; break;
      default: return BER_DOES_NOT_FIT;
    }
    *out = real_from_bits<F>(bits);
    return BER_OK;
  }
  if (!(P & 0x80)) return BER_DOES_NOT_FIT;  // decimal forms
  const U sign = (P & 0x40) ? (U)1 << sign_shift : 0;
  const int base_bits = (P >> 4) & 3;
  if (base_bits == 3) return BER_DOES_NOT_FIT;
  const int64_t log2base = base_bits == 0 ? 1 : base_bits == 1 ? 3 : 4;
  const int64_t F_scale = (P >> 2) & 3;
  int64_t i = 1, ecount = 0;
  switch (P & 3) {
    case 0: ecount = 1; break;
    case 1: ecount = 2; break;
    case 2: ecount = 3; break;
    default:
      if (n < 2) return BER_DOES_NOT_FIT;
      ecount = (int64_t)c[1] + 1;
      i = 2;
  }
  if (ecount > 2 || i + ecount > n) return BER_DOES_NOT_FIT;
  int64_t E = 0;
  {
    uint64_t raw = 0;
    for (int64_t k = 0; k < ecount; k++) raw = (raw << 8) | c[i + k];
    const int bits = (int)(8 * ecount);
    E = (raw & ((uint64_t)1 << (bits - 1))) ? (int64_t)raw - ((int64_t)1 << bits) : (int64_t)raw;
  }
  i += ecount;
  int64_t x = F_scale + E * log2base;
  uint64_t N = 0;
  const int64_t mant = n - i;
  for (int64_t k = 0; k < mant && k < 8; k++) N = (N << 8) | c[i + k];
  if (mant > 8) x += 8 * (mant - 8);
  if (N == 0) {
    *out = real_from_bits<F>(sign);
    return BER_OK;
  }
  while (N >= ((uint64_t)1 << R::p)) {
    N >>= 1;
    x++;
  }
  while (N < ((uint64_t)1 << (R::p - 1))) {
    N <<= 1;
    x--;
  }
  int64_t B = x + R::bias_sum;
  if (B >= R::emax) return BER_DOES_NOT_FIT;
  if (B <= 0) {
    const int64_t shift = 1 - B;
    N = shift >= R::p ? 0 : N >> shift;
    B = 0;
  }
  const U bits = sign | ((U)B << exp_shift) | ((U)N & (((U)1 << frac_bits) - 1));
  *out = real_from_bits<F>(bits);
  return BER_OK;
}

template <class F> int decode_real(ber_read_stream *s, int64_t end, F *out) {
  int64_t n = 0;
  if (int st = held_contents(s, end, &n)) return st;
  int res = convert_real(s->buffer + s->position, n, out);
  s->position += n;
  return res;
}

int decode_char(ber_read_stream *s, int64_t end, char *out) {
  int64_t n = end - ber_read_offset(s);
  *out = n > 0 ? (char)s->buffer[s->position] : '\0';
  return ber_skip_to(s, end);
}

// A single value: header with the expected identifier, then the contents.
template <class T, class Decode>
int read_single(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, T *out, Decode decode) {
  int64_t end = -1;
  if (int st = value_header(s, limit, cls, tag, &end)) return st;
  return decode(s, end, out);
}

// An array: the constructed header, count items with the universal identifier,
// then the rest of the array passed over.
template <class T, class Decode>
int read_array(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t count, T *out,
               uint32_t item_tag, Decode decode) {
  int64_t end = -1, item_limit = -1;
  if (int st = ber_read_array_open(s, limit, cls, tag, &end, &item_limit)) return st;
  for (uint64_t i = 0; i < count; i++) {
    int st = read_single(s, item_limit, BER_UNIVERSAL, item_tag, &out[i], decode);
    if (st == BER_END_OF_ELEMENT) return BER_SHORT_ARRAY;
    if (st) return st;
  }
  return ber_read_array_close(s, end);
}

template <class T> int dint(ber_read_stream *s, int64_t e, T *o) { return decode_int(s, e, o); }
template <class T> int dbool(ber_read_stream *s, int64_t e, T *o) { return decode_bool(s, e, o); }
template <class T> int dreal(ber_read_stream *s, int64_t e, T *o) { return decode_real(s, e, o); }

}  // namespace

// ---------------------------------------------------------------- named members

#define DEC_INT_CORE(T, TAGGED, INT, ENUM)                                                      \
  int ber_read_##TAGGED(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, T *out) {     \
    return read_single(s, limit, cls, tag, out, dint<T>);                                       \
  }                                                                                             \
  int ber_read_##INT(ber_read_stream *s, int64_t limit, T *out) {                               \
    return read_single(s, limit, BER_UNIVERSAL, BER_TAG_INTEGER, out, dint<T>);                 \
  }                                                                                             \
  int ber_read_##ENUM(ber_read_stream *s, int64_t limit, T *out) {                              \
    return read_single(s, limit, BER_UNIVERSAL, BER_TAG_ENUMERATED, out, dint<T>);              \
  }

#define DEC_ARRAYS(T, TAG_INT, SEQ_INT, TAG_ENUM, SEQ_ENUM)                                     \
  int ber_read_##TAG_INT(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t n,  \
                         T *out) {                                                              \
    return read_array(s, limit, cls, tag, n, out, BER_TAG_INTEGER, dint<T>);                    \
  }                                                                                             \
  int ber_read_##SEQ_INT(ber_read_stream *s, int64_t limit, uint64_t n, T *out) {               \
    return read_array(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, out, BER_TAG_INTEGER,       \
                      dint<T>);                                                                 \
  }                                                                                             \
  int ber_read_##TAG_ENUM(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t n, \
                          T *out) {                                                             \
    return read_array(s, limit, cls, tag, n, out, BER_TAG_ENUMERATED, dint<T>);                 \
  }                                                                                             \
  int ber_read_##SEQ_ENUM(ber_read_stream *s, int64_t limit, uint64_t n, T *out) {              \
    return read_array(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, out, BER_TAG_ENUMERATED,    \
                      dint<T>);                                                                 \
  }

#define DEC_BOOLS(T, TAGGED, PLAIN, TAG_ARR, SEQ)                                               \
  int ber_read_##TAGGED(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, T *out) {     \
    return read_single(s, limit, cls, tag, out, dbool<T>);                                      \
  }                                                                                             \
  int ber_read_##PLAIN(ber_read_stream *s, int64_t limit, T *out) {                             \
    return read_single(s, limit, BER_UNIVERSAL, BER_TAG_BOOLEAN, out, dbool<T>);                \
  }                                                                                             \
  int ber_read_##TAG_ARR(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t n,  \
                         T *out) {                                                              \
    return read_array(s, limit, cls, tag, n, out, BER_TAG_BOOLEAN, dbool<T>);                   \
  }                                                                                             \
  int ber_read_##SEQ(ber_read_stream *s, int64_t limit, uint64_t n, T *out) {                   \
    return read_array(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, out, BER_TAG_BOOLEAN,       \
                      dbool<T>);                                                                \
  }

#define DEC_SIGNED(T, sfx)                                                                      \
  DEC_INT_CORE(T, tagged_##sfx, integer_##sfx, enumerated_##sfx)                                \
  DEC_ARRAYS(T, tagged_integer_array_##sfx, integer_array_##sfx,                                \
             tagged_enumerated_array_##sfx, enumerated_array_##sfx)                             \
  DEC_BOOLS(T, tagged_boolean_##sfx, boolean_##sfx, tagged_boolean_array_##sfx,                 \
            boolean_array_##sfx)

DEC_SIGNED(int8_t, char)
DEC_SIGNED(int16_t, short)
DEC_SIGNED(int32_t, int)
DEC_SIGNED(int64_t, int64)
DEC_INT_CORE(uint8_t, tagged_uchar, integer_uchar, enumerated_uchar)

#define DEC_UNSIGNED_ARRAYS(T, sfx)                                                             \
  DEC_ARRAYS(T, int_##sfx##_array_tagged, int_##sfx##_seq, enum_##sfx##_array_tagged,           \
             enum_##sfx##_seq)
#define DEC_BOOL_SET(T, sfx)                                                                    \
  DEC_BOOLS(T, bool_##sfx##_tagged, bool_##sfx, bool_##sfx##_array_tagged, bool_##sfx##_seq)

DEC_UNSIGNED_ARRAYS(uint8_t, uint8)
DEC_BOOL_SET(uint8_t, uint8)
DEC_INT_CORE(uint16_t, uint16_tagged, int_uint16, enum_uint16)
DEC_UNSIGNED_ARRAYS(uint16_t, uint16)
DEC_BOOL_SET(uint16_t, uint16)
DEC_INT_CORE(uint32_t, uint32_tagged, int_uint32, enum_uint32)
DEC_UNSIGNED_ARRAYS(uint32_t, uint32)
DEC_BOOL_SET(uint32_t, uint32)
DEC_INT_CORE(uint64_t, uint64_tagged, int_uint64, enum_uint64)
DEC_UNSIGNED_ARRAYS(uint64_t, uint64)
DEC_BOOL_SET(uint64_t, uint64)

#define DEC_REAL(T, sfx)                                                                        \
  int ber_read_##sfx##_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,         \
                              T *out) {                                                         \
    return read_single(s, limit, cls, tag, out, dreal<T>);                                      \
  }                                                                                             \
  int ber_read_real_##sfx(ber_read_stream *s, int64_t limit, T *out) {                          \
    return read_single(s, limit, BER_UNIVERSAL, BER_TAG_REAL, out, dreal<T>);                   \
  }                                                                                             \
  int ber_read_real_##sfx##_array_tagged(ber_read_stream *s, int64_t limit, int cls,            \
                                         uint32_t tag, uint64_t n, T *out) {                    \
    return read_array(s, limit, cls, tag, n, out, BER_TAG_REAL, dreal<T>);                      \
  }                                                                                             \
  int ber_read_real_##sfx##_seq(ber_read_stream *s, int64_t limit, uint64_t n, T *out) {        \
    return read_array(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, out, BER_TAG_REAL,          \
                      dreal<T>);                                                                \
  }

DEC_REAL(double, f64)
DEC_REAL(float, f32)

// ---------------------------------------------------------------- characters

int ber_read_char_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, char *out) {
  return read_single(s, limit, cls, tag, out, decode_char);
}
int ber_read_char(ber_read_stream *s, int64_t limit, char *out) {
  return read_single(s, limit, BER_UNIVERSAL, BER_TAG_UTF8STRING, out, decode_char);
}
int ber_read_char_array_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                               uint64_t n, char *out) {
  return read_array(s, limit, cls, tag, n, out, BER_TAG_UTF8STRING, decode_char);
}
int ber_read_char_seq(ber_read_stream *s, int64_t limit, uint64_t n, char *out) {
  return read_array(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, out, BER_TAG_UTF8STRING,
                    decode_char);
}

// ---------------------------------------------------------------- texts

namespace {

// Room for m more octets and the NUL: how many of the m can be stored.
int sink_reserve(ber_text_sink *k, uint64_t m, uint64_t *storable) {
  uint64_t want = k->used + m + 1;
  if (want < k->used) want = UINT64_MAX;  // wrapped
  if (want > k->limit) want = k->limit;
  if (want > k->capacity && k->grow) {
    if (k->grow(k, want)) return BER_NO_MEMORY;
  }
  const uint64_t room = k->capacity > k->used ? k->capacity - k->used - 1 : 0;
  *storable = m < room ? m : room;
  return BER_OK;
}

int text_into(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, ber_text_sink *k,
              int depth) {
  int c = 0, cons = 0;
  uint32_t t = 0;
  int64_t end = -1;
  if (int st = ber_read_header(s, limit, &c, &cons, &t, &end)) return st;
  if (c != cls || t != tag) return BER_WRONG_IDENTIFIER;
  int result = BER_OK;
  if (!cons) {
    // Piece by piece, so that a growing destination grows only with the
    // octets that actually arrive.
    uint64_t left = (uint64_t)(end - ber_read_offset(s));
    bool fits = true;
    while (left > 0) {
      if (int st = ber_refill(s)) return st;
      const uint64_t piece = left < (uint64_t)BER_BLOCK ? left : (uint64_t)BER_BLOCK;
      if ((uint64_t)(s->held - s->position) < piece) return BER_END_OF_DATA;
      uint64_t take = 0;
      if (fits) {
        if (int st = sink_reserve(k, piece, &take)) return st;
        if (take < piece) fits = false;
      }
      if (take) memcpy(k->data + k->used, s->buffer + s->position, (size_t)take);
      k->used += take;
      s->position += (int64_t)piece;
      left -= piece;
    }
    k->data[k->used] = '\0';
    return fits ? BER_OK : BER_DOES_NOT_FIT;
  }
  if (depth >= BER_MAX_TEXT_DEPTH) return BER_WRONG_IDENTIFIER;
  const int64_t seg_limit = end != -1 ? end : limit;
  for (;;) {
    if (end != -1 && ber_read_offset(s) >= end) break;
    int pc = 0, pk = 0;
    uint32_t pt = 0;
    int64_t plen = 0;
    if (int st = ber_peek_header(s, &pc, &pk, &pt, &plen)) return st;
    if (pc == BER_UNIVERSAL && pt == BER_TAG_EOC) break;
    int st = text_into(s, seg_limit, BER_UNIVERSAL, BER_TAG_UTF8STRING, k, depth + 1);
    if (st == BER_END_OF_ELEMENT) return BER_SHORT_ARRAY;
    if (st == BER_DOES_NOT_FIT) {
      result = st;
      break;
    }
    if (st) return st;
  }
  uint64_t dummy = 0;
  if (int st = sink_reserve(k, 0, &dummy)) return st;
  if (k->capacity > k->used) k->data[k->used] = '\0';
  if (int st = ber_skip_to(s, end)) return st;
  return result;
}

int read_text_fixed(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t capacity,
                    char *out) {
  if (capacity < 1 || !out) return BER_DOES_NOT_FIT;
  ber_text_sink k{out, 0, capacity, capacity, nullptr, nullptr};
  return text_into(s, limit, cls, tag, &k, 0);
}

int read_pool(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, uint64_t count,
              char **table, uint64_t capacity, char *pool) {
  int64_t end = -1, item_limit = -1;
  if (int st = ber_read_array_open(s, limit, cls, tag, &end, &item_limit)) return st;
  uint64_t used = 0;
  for (uint64_t i = 0; i < count; i++) {
    if (used >= capacity) return BER_DOES_NOT_FIT;
    ber_text_sink k{pool + used, 0, capacity - used, capacity - used, nullptr, nullptr};
    table[i] = pool + used;
    int st = text_into(s, item_limit, BER_UNIVERSAL, BER_TAG_UTF8STRING, &k, 0);
    if (st == BER_END_OF_ELEMENT) return BER_SHORT_ARRAY;
    if (st) return st;
    used += k.used + 1;
  }
  return ber_read_array_close(s, end);
}

}  // namespace

int ber_read_text_into(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                       ber_text_sink *sink) {
  if (!sink || sink->capacity < sink->used + 1) return BER_DOES_NOT_FIT;
  return text_into(s, limit, cls, tag, sink, 0);
}
int ber_read_text(ber_read_stream *s, int64_t limit, uint64_t capacity, char *out) {
  return read_text_fixed(s, limit, BER_UNIVERSAL, BER_TAG_UTF8STRING, capacity, out);
}
int ber_read_text_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                         uint64_t capacity, char *out) {
  return read_text_fixed(s, limit, cls, tag, capacity, out);
}
int ber_read_text_array_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                               uint64_t n, char **table, uint64_t pool_capacity, char *pool) {
  return read_pool(s, limit, cls, tag, n, table, pool_capacity, pool);
}
int ber_read_text_seq(ber_read_stream *s, int64_t limit, uint64_t n, char **table,
                      uint64_t pool_capacity, char *pool) {
  return read_pool(s, limit, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, table, pool_capacity, pool);
}

// ---------------------------------------------------------------- NULL

namespace {

int read_null(ber_read_stream *s, int64_t limit, int cls, uint32_t tag) {
  int64_t end = -1;
  if (int st = value_header(s, limit, cls, tag, &end)) return st;
  if (end != ber_read_offset(s)) {
    if (int st = ber_skip_to(s, end)) return st;
    return BER_DOES_NOT_FIT;
  }
  return BER_OK;
}

}  // namespace

int ber_read_null_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag) {
  return read_null(s, limit, cls, tag);
}
int ber_read_null(ber_read_stream *s, int64_t limit) {
  return read_null(s, limit, BER_UNIVERSAL, BER_TAG_NULL);
}
