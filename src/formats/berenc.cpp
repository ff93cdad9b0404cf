// BER encoders: INTEGER, ENUMERATED and BOOLEAN values and arrays of every
// source width, REAL (binary64 and binary32), one-octet characters, texts and
// NULL.  Each member writes whole elements into the stream's buffer and makes
// the flush check after every value and after every item of an array.
#include <cstring>
#include <type_traits>

#include "formats/ber.h"

namespace ber_enc {

// Largest single element between two flush checks: identifier (6), length
// octets (9) and at most 10 contents octets.
constexpr int64_t MAX_SMALL_ELEMENT = 32;

inline bool has_room(const ber_stream *s, int64_t n) { return s->held + n <= BER_WRITE_BUFFER; }

// Minimal two's-complement contents of a value of type T (a leading 00 for an
// unsigned value whose top bit is set).  Returns the octet count.
template <class T> int int_contents(unsigned char *out, T v) {
  constexpr int W = sizeof(T);
  unsigned char scratch[9];
  int n = 0;
  if constexpr (std::is_unsigned_v<T>) scratch[n++] = 0;
  using U = std::make_unsigned_t<T>;
  const U u = (U)v;
  for (int i = W - 1; i >= 0; i--) scratch[n++] = (unsigned char)(u >> (8 * i));
  int first = 0;
  while (n - first >= 2 && ((scratch[first] == 0x00 && !(scratch[first + 1] & 0x80)) ||
                            (scratch[first] == 0xFF && (scratch[first + 1] & 0x80))))
    first++;
  memcpy(out, scratch + first, (size_t)(n - first));
  return n - first;
}

inline void put_octet(ber_stream *s, unsigned char o) { s->buffer[s->held++] = o; }

inline void put_contents(ber_stream *s, const unsigned char *c, int n) {
  s->buffer[s->held++] = (unsigned char)n;
  if (n) memcpy(s->buffer + s->held, c, (size_t)n);
  s->held += n;
}

// One primitive element with a one-octet identifier; no flush check.
inline int put_element(ber_stream *s, unsigned char ident, const unsigned char *c, int n) {
  if (!has_room(s, MAX_SMALL_ELEMENT)) return BER_IO_ERROR;
  put_octet(s, ident);
  put_contents(s, c, n);
  return BER_OK;
}

// One primitive element under the caller's class and tag number, then the check.
inline int put_tagged(ber_stream *s, int cls, uint32_t tag, const unsigned char *c, int n) {
  if (!has_room(s, MAX_SMALL_ELEMENT)) return BER_IO_ERROR;
  if (int st = ber_put_identifier(s, cls, 0, tag)) return st;
  put_contents(s, c, n);
  return ber_flush_check(s);
}

// ---------------------------------------------------------------- contents of the kinds

template <class T> struct int_kind {
  unsigned char ident;
  int operator()(unsigned char *out, T v) const { return int_contents(out, v); }
};

template <class T> int bool_contents(unsigned char *out, T v) {
  out[0] = v ? 0xFF : 0x00;
  return 1;
}

template <class F> struct real_traits;
template <> struct real_traits<double> {
  using U = uint64_t;
  static constexpr int frac_bits = 52;
  static constexpr int exp_bits = 11;
  static constexpr int bias_sum = 1075;
};
template <> struct real_traits<float> {
  using U = uint32_t;
  static constexpr int frac_bits = 23;
  static constexpr int exp_bits = 8;
  static constexpr int bias_sum = 150;
};

// REAL contents: special octets for zeros, infinities and NaN, else the
// binary form with base 2, an odd mantissa and the fewest exponent octets.
template <class F> int real_contents(unsigned char *out, F value) {
  using R = real_traits<F>;
  using U = typename R::U;
  U bits;
  memcpy(&bits, &value, sizeof bits);
  const int sign = (int)(bits >> (R::frac_bits + R::exp_bits)) & 1;
  const U emax = ((U)1 << R::exp_bits) - 1;
  const U e = (bits >> R::frac_bits) & emax;
  const U f = bits & (((U)1 << R::frac_bits) - 1);
  if (e == emax) {
    out[0] = f ? 0x42 : (sign ? 0x41 : 0x40);
    return 1;
  }
  if (e == 0 && f == 0) {
    if (!sign) return 0;
    out[0] = 0x43;
    return 1;
  }
  uint64_t M = e ? (uint64_t)f + ((uint64_t)1 << R::frac_bits) : (uint64_t)f;
  int64_t E = e ? (int64_t)e - R::bias_sum : 1 - R::bias_sum;
  while (!(M & 1)) {
    M >>= 1;
    E++;
  }
  const int l = (E >= -128 && E < 128) ? 1 : 2;
  int k = 0;
  for (uint64_t t = M; t; t >>= 8) k++;
  int n = 0;
  out[n++] = (unsigned char)(0x80 | (sign << 6) | (l - 1));
  for (int i = l - 1; i >= 0; i--) out[n++] = (unsigned char)((uint64_t)E >> (8 * i));
  for (int i = k - 1; i >= 0; i--) out[n++] = (unsigned char)(M >> (8 * i));
  return n;
}

// ---------------------------------------------------------------- members

// A single value of a kind: Contents(out, v) fills the contents octets.
template <class T, class Contents>
int write_single(ber_stream *s, unsigned char ident, T v, Contents contents) {
  unsigned char c[16];
  const int n = contents(c, v);
  if (int st = put_element(s, ident, c, n)) return st;
  return ber_flush_check(s);
}

template <class T, class Contents>
int write_tagged(ber_stream *s, int cls, uint32_t tag, T v, Contents contents) {
  unsigned char c[16];
  const int n = contents(c, v);
  return put_tagged(s, cls, tag, c, n);
}

// An array: constructed header, one universal element per value, the close.
template <class T, class Contents>
int write_array(ber_stream *s, int cls, uint32_t tag, uint64_t count, const T *v,
                unsigned char item_ident, Contents contents) {
  int64_t mark = 0;
  if (int st = ber_begin_element(s, cls, tag, &mark)) return st;
  for (uint64_t i = 0; i < count; i++) {
    if (int st = write_single(s, item_ident, v[i], contents)) return st;
  }
  return ber_end_element(s, mark);
}

template <class T> int icont(unsigned char *out, T v) { return int_contents(out, v); }
template <class T> int bcont(unsigned char *out, T v) { return bool_contents(out, v); }
template <class F> int rcont(unsigned char *out, F v) { return real_contents(out, v); }

constexpr unsigned char ID_BOOLEAN = 0x01, ID_INTEGER = 0x02, ID_NULL = 0x05, ID_REAL = 0x09,
                        ID_ENUMERATED = 0x0A, ID_UTF8 = 0x0C;

}  // namespace ber_enc

using namespace ber_enc;

// ---------------------------------------------------------------- named members

#define ENC_INT_CORE(T, TAGGED, INT, ENUM)                                                     \
  int ber_write_##TAGGED(ber_stream *s, int cls, uint32_t tag, T v) {                          \
    return write_tagged(s, cls, tag, v, icont<T>);                                             \
  }                                                                                            \
  int ber_write_##INT(ber_stream *s, T v) { return write_single(s, ID_INTEGER, v, icont<T>); } \
  int ber_write_##ENUM(ber_stream *s, T v) {                                                   \
    return write_single(s, ID_ENUMERATED, v, icont<T>);                                        \
  }

#define ENC_ARRAYS(T, TAG_INT, SEQ_INT, TAG_ENUM, SEQ_ENUM)                                    \
  int ber_write_##TAG_INT(ber_stream *s, int cls, uint32_t tag, uint64_t n, const T *v) {      \
    return write_array(s, cls, tag, n, v, ID_INTEGER, icont<T>);                               \
  }                                                                                            \
  int ber_write_##SEQ_INT(ber_stream *s, uint64_t n, const T *v) {                             \
    return write_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, v, ID_INTEGER, icont<T>);        \
  }                                                                                            \
  int ber_write_##TAG_ENUM(ber_stream *s, int cls, uint32_t tag, uint64_t n, const T *v) {     \
    return write_array(s, cls, tag, n, v, ID_ENUMERATED, icont<T>);                            \
  }                                                                                            \
  int ber_write_##SEQ_ENUM(ber_stream *s, uint64_t n, const T *v) {                            \
    return write_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, v, ID_ENUMERATED, icont<T>);     \
  }

#define ENC_BOOLS(T, TAGGED, PLAIN, TAG_ARR, SEQ)                                              \
  int ber_write_##TAGGED(ber_stream *s, int cls, uint32_t tag, T v) {                          \
    return write_tagged(s, cls, tag, v, bcont<T>);                                             \
  }                                                                                            \
  int ber_write_##PLAIN(ber_stream *s, T v) { return write_single(s, ID_BOOLEAN, v, bcont<T>); } \
  int ber_write_##TAG_ARR(ber_stream *s, int cls, uint32_t tag, uint64_t n, const T *v) {      \
    return write_array(s, cls, tag, n, v, ID_BOOLEAN, bcont<T>);                               \
  }                                                                                            \
  int ber_write_##SEQ(ber_stream *s, uint64_t n, const T *v) {                                 \
    return write_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, v, ID_BOOLEAN, bcont<T>);        \
  }

#define ENC_SIGNED(T, sfx)                                                                     \
  ENC_INT_CORE(T, tagged_##sfx, integer_##sfx, enumerated_##sfx)                               \
  ENC_ARRAYS(T, tagged_integer_array_##sfx, integer_array_##sfx,                               \
             tagged_enumerated_array_##sfx, enumerated_array_##sfx)                            \
  ENC_BOOLS(T, tagged_boolean_##sfx, boolean_##sfx, tagged_boolean_array_##sfx,                \
            boolean_array_##sfx)

ENC_SIGNED(int8_t, char)
ENC_SIGNED(int16_t, short)
ENC_SIGNED(int32_t, int)
ENC_SIGNED(int64_t, int64)
ENC_INT_CORE(uint8_t, tagged_uchar, integer_uchar, enumerated_uchar)

#define ENC_UNSIGNED_ARRAYS(T, sfx)                                                            \
  ENC_ARRAYS(T, int_##sfx##_array_tagged, int_##sfx##_seq, enum_##sfx##_array_tagged,          \
             enum_##sfx##_seq)
#define ENC_BOOL_SET(T, sfx)                                                                   \
  ENC_BOOLS(T, bool_##sfx##_tagged, bool_##sfx, bool_##sfx##_array_tagged, bool_##sfx##_seq)

ENC_UNSIGNED_ARRAYS(uint8_t, uint8)
ENC_BOOL_SET(uint8_t, uint8)
ENC_INT_CORE(uint16_t, uint16_tagged, int_uint16, enum_uint16)
ENC_UNSIGNED_ARRAYS(uint16_t, uint16)
ENC_BOOL_SET(uint16_t, uint16)
ENC_INT_CORE(uint32_t, uint32_tagged, int_uint32, enum_uint32)
ENC_UNSIGNED_ARRAYS(uint32_t, uint32)
ENC_BOOL_SET(uint32_t, uint32)
ENC_INT_CORE(uint64_t, uint64_tagged, int_uint64, enum_uint64)
ENC_UNSIGNED_ARRAYS(uint64_t, uint64)
ENC_BOOL_SET(uint64_t, uint64)

#define ENC_REAL(T, sfx)                                                                       \
  int ber_write_##sfx##_tagged(ber_stream *s, int cls, uint32_t tag, T v) {                    \
    return write_tagged(s, cls, tag, v, rcont<T>);                                             \
  }                                                                                            \
  int ber_write_real_##sfx(ber_stream *s, T v) { return write_single(s, ID_REAL, v, rcont<T>); } \
  int ber_write_real_##sfx##_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,    \
                                          const T *v) {                                        \
    return write_array(s, cls, tag, n, v, ID_REAL, rcont<T>);                                  \
  }                                                                                            \
  int ber_write_real_##sfx##_seq(ber_stream *s, uint64_t n, const T *v) {                      \
    return write_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, v, ID_REAL, rcont<T>);           \
  }

ENC_REAL(double, f64)
ENC_REAL(float, f32)

// ---------------------------------------------------------------- characters and texts

namespace {

int char_contents(unsigned char *out, char c) {
  out[0] = (unsigned char)c;
  return 1;
}

// A text element: identifier, definite length, the octets in chunks of at
// most 4096 with a block handed on before a chunk whenever 8192 are held.
int write_text(ber_stream *s, int cls, uint32_t tag, const char *text) {
  const uint64_t n = text ? strlen(text) : 0;
  if (!has_room(s, MAX_SMALL_ELEMENT)) return BER_IO_ERROR;
  if (int st = ber_put_identifier(s, cls, 0, tag)) return st;
  if (n < 128) {
    put_octet(s, (unsigned char)n);
  } else {
    int k = 0;
    for (uint64_t v = n; v; v >>= 8) k++;
    put_octet(s, (unsigned char)(0x80 | k));
    for (int i = k - 1; i >= 0; i--) put_octet(s, (unsigned char)(n >> (8 * i)));
  }
  uint64_t done = 0;
  while (done < n) {
    if (int st = ber_flush_check(s)) return st;
    const uint64_t piece = n - done < (uint64_t)BER_BLOCK ? n - done : (uint64_t)BER_BLOCK;
    if (!has_room(s, (int64_t)piece)) return BER_IO_ERROR;
    memcpy(s->buffer + s->held, text + done, (size_t)piece);
    s->held += (int64_t)piece;
    done += piece;
  }
  return ber_flush_check(s);
}

int write_text_array(ber_stream *s, int cls, uint32_t tag, uint64_t count,
                     const char *const *texts) {
  int64_t mark = 0;
  if (int st = ber_begin_element(s, cls, tag, &mark)) return st;
  for (uint64_t i = 0; i < count; i++) {
    if (int st = write_text(s, BER_UNIVERSAL, BER_TAG_UTF8STRING, texts[i])) return st;
  }
  return ber_end_element(s, mark);
}

}  // namespace

int ber_write_char_tagged(ber_stream *s, int cls, uint32_t tag, char c) {
  return write_tagged(s, cls, tag, c, char_contents);
}
int ber_write_char(ber_stream *s, char c) { return write_single(s, ID_UTF8, c, char_contents); }
int ber_write_char_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n, const char *v) {
  return write_array(s, cls, tag, n, v, ID_UTF8, char_contents);
}
int ber_write_char_seq(ber_stream *s, uint64_t n, const char *v) {
  return write_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, v, ID_UTF8, char_contents);
}
int ber_write_text_tagged(ber_stream *s, int cls, uint32_t tag, const char *text) {
  return write_text(s, cls, tag, text);
}
int ber_write_text(ber_stream *s, const char *text) {
  return write_text(s, BER_UNIVERSAL, BER_TAG_UTF8STRING, text);
}
int ber_write_text_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,
                                const char *const *texts) {
  return write_text_array(s, cls, tag, n, texts);
}
int ber_write_text_seq(ber_stream *s, uint64_t n, const char *const *texts) {
  return write_text_array(s, BER_UNIVERSAL, BER_TAG_SEQUENCE, n, texts);
}

// ---------------------------------------------------------------- NULL

int ber_write_null_tagged(ber_stream *s, int cls, uint32_t tag) {
  return put_tagged(s, cls, tag, nullptr, 0);
}
int ber_write_null(ber_stream *s) {
  if (int st = put_element(s, ID_NULL, nullptr, 0)) return st;
  return ber_flush_check(s);
}
