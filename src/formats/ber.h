// BER (ITU-T X.690) element streams and typed codecs: the binary encoding
// under SAV files.
//
// Writing: a `ber_stream` collects octets in a fixed buffer and hands them to
// the caller's write operation in blocks of exactly 4096 octets (the rest at
// the close).  Constructed elements are opened with the indefinite length
// octet 0x80; `ber_end_element` turns it into a definite length while the
// placeholder is still buffered and appends end-of-contents octets otherwise.
//
// Reading: a `ber_read_stream` keeps between 4096 and 8191 octets buffered
// while the input lasts, so that a header and up to 4096 contents octets can
// be parsed in place.  Every reader takes a limit (the end of the enclosing
// element as an absolute offset, or -1) and never reads past the octets held.
//
// Input is untrusted: lengths with more than eight length octets or values
// beyond a signed 64-bit offset, tag numbers beyond 32 bits, primitive
// elements in the indefinite form and elements reaching past the end of their
// enclosing definite element are refused; nesting is bounded.
//
// Status codes (`BER_*`) are returned by every operation; the SAV value layer
// turns them into error codes of the library.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  BER_OK = 0,
  BER_DOES_NOT_FIT = 1,      // value does not fit its target or cannot be interpreted
  BER_END_OF_ELEMENT = 2,    // read position at or past the limit; nothing consumed
  BER_SHORT_ARRAY = 3,       // an array met the limit before its count of items
  BER_WRONG_IDENTIFIER = 4,  // class, tag number or form not the expected one
  BER_END_OF_DATA = 5,       // input ended inside a header or contents
  BER_IO_ERROR = 6,          // the read, write or flush operation failed
  BER_NO_MEMORY = 7,         // internal: a growing target could not be enlarged
};

// Tag classes.
enum : int { BER_UNIVERSAL = 0, BER_APPLICATION = 1, BER_CONTEXT = 2, BER_PRIVATE = 3 };

// Universal tag numbers used here.
enum : uint32_t {
  BER_TAG_EOC = 0,
  BER_TAG_BOOLEAN = 1,
  BER_TAG_INTEGER = 2,
  BER_TAG_NULL = 5,
  BER_TAG_REAL = 9,
  BER_TAG_ENUMERATED = 10,
  BER_TAG_UTF8STRING = 12,
  BER_TAG_SEQUENCE = 16,
};

constexpr int64_t BER_BLOCK = 4096;
constexpr int64_t BER_FLUSH_AT = 8192;
constexpr int64_t BER_WRITE_BUFFER = 12288;
constexpr int64_t BER_READ_BUFFER = 8196;
// Deepest nesting of indefinite elements that a skip follows, and of
// segmented strings that a text reader follows.
constexpr int BER_MAX_SKIP_DEPTH = 64;
constexpr int BER_MAX_TEXT_DEPTH = 16;

// Write operation: (block, item size, item count, user data, error flag);
// the stream clears the flag before each call, a nonzero flag means failure.
typedef size_t (*ber_write_fn)(const void *block, size_t size, size_t count, void *user,
                               int *error);
typedef int (*ber_flush_fn)(void *user);
// Read operation: (destination, item size, item count, user data, error flag,
// end flag) -> octets delivered.
typedef int64_t (*ber_read_fn)(void *dest, size_t size, size_t count, void *user, int *error,
                               int *at_end);

struct ber_stream {
  ber_write_fn write_callback;
  ber_flush_fn finish_callback;
  void *user_handle;
  int64_t handed_over;  // octets already given to write_callback
  int64_t held;         // octets waiting in buffer
  unsigned char buffer[BER_WRITE_BUFFER];
};

struct ber_read_stream {
  ber_read_fn read_callback;
  void *user_handle;
  int64_t base_offset;  // absolute offset of buffer[0]
  int64_t position;     // index of the next unread octet
  int64_t held;         // valid octets in buffer
  int at_end;           // the read operation reported the end of the input
  unsigned char buffer[BER_READ_BUFFER];
};

// ---------------------------------------------------------------- streams

ber_stream *ber_write_open(void *user, ber_write_fn write, ber_flush_fn flush);
int ber_write_close(ber_stream *s);  // frees the stream in every case
int ber_write_sync(ber_stream *s);
ber_read_stream *ber_read_open(void *user, ber_read_fn read);
void ber_read_close(ber_read_stream *s);

inline int64_t ber_write_offset(const ber_stream *s) { return s->handed_over + s->held; }
inline int64_t ber_read_offset(const ber_read_stream *s) { return s->base_offset + s->position; }

// ---------------------------------------------------------------- framing

int ber_begin_element(ber_stream *s, int cls, uint32_t tag, int64_t *mark);
int ber_end_element(ber_stream *s, int64_t mark);
// The flush check: hands one block on when 8192 or more octets are held.
int ber_flush_check(ber_stream *s);

int ber_read_header(ber_read_stream *s, int64_t limit, int *cls, int *constructed, uint32_t *tag,
                    int64_t *end);
int ber_peek_header(ber_read_stream *s, int *cls, int *constructed, uint32_t *tag,
                    int64_t *length);
int ber_read_begin_element(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                           int64_t *end);
int ber_peek_next(ber_read_stream *s, int64_t end, int *cls, uint32_t *tag);
int ber_peek_next_length(ber_read_stream *s, int64_t limit, int64_t *length);
int ber_skip_to(ber_read_stream *s, int64_t target);
int ber_skip_element(ber_read_stream *s, int64_t limit);

// ---------------------------------------------------------------- typed codecs
//
// Argument forms: a single value under the caller's class and tag number or
// under the universal tag of its kind; an array under the caller's class and
// tag number (constructed) or as a universal SEQUENCE.  Readers take the limit
// right after the stream.  Integer readers store the low-order octets and
// answer BER_DOES_NOT_FIT when the value is outside the target's range; an
// array reader stops at such an item with the same status.

#define BER_INT_SINGLES(T, sfx, tagged_name)                                                   \
  int ber_write_##tagged_name(ber_stream *s, int cls, uint32_t tag, T v);                       \
  int ber_read_##tagged_name(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, T *out);

// Signed sources and the unsigned 8-bit singles.
#define BER_SIGNED_FAMILY(T, sfx)                                                              \
  BER_INT_SINGLES(T, sfx, tagged_##sfx)                                                        \
  int ber_write_integer_##sfx(ber_stream *s, T v);                                             \
  int ber_write_enumerated_##sfx(ber_stream *s, T v);                                          \
  int ber_read_integer_##sfx(ber_read_stream *s, int64_t limit, T *out);                       \
  int ber_read_enumerated_##sfx(ber_read_stream *s, int64_t limit, T *out);                    \
  int ber_write_tagged_integer_array_##sfx(ber_stream *s, int cls, uint32_t tag, uint64_t n,   \
                                           const T *v);                                        \
  int ber_write_integer_array_##sfx(ber_stream *s, uint64_t n, const T *v);                    \
  int ber_write_tagged_enumerated_array_##sfx(ber_stream *s, int cls, uint32_t tag,           \
                                              uint64_t n, const T *v);                         \
  int ber_write_enumerated_array_##sfx(ber_stream *s, uint64_t n, const T *v);                 \
  int ber_read_tagged_integer_array_##sfx(ber_read_stream *s, int64_t limit, int cls,         \
                                          uint32_t tag, uint64_t n, T *out);                   \
  int ber_read_integer_array_##sfx(ber_read_stream *s, int64_t limit, uint64_t n, T *out);     \
  int ber_read_tagged_enumerated_array_##sfx(ber_read_stream *s, int64_t limit, int cls,      \
                                             uint32_t tag, uint64_t n, T *out);                \
  int ber_read_enumerated_array_##sfx(ber_read_stream *s, int64_t limit, uint64_t n, T *out);  \
  int ber_write_tagged_boolean_##sfx(ber_stream *s, int cls, uint32_t tag, T v);               \
  int ber_write_boolean_##sfx(ber_stream *s, T v);                                             \
  int ber_read_tagged_boolean_##sfx(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, \
                                    T *out);                                                   \
  int ber_read_boolean_##sfx(ber_read_stream *s, int64_t limit, T *out);                       \
  int ber_write_tagged_boolean_array_##sfx(ber_stream *s, int cls, uint32_t tag, uint64_t n,   \
                                           const T *v);                                        \
  int ber_write_boolean_array_##sfx(ber_stream *s, uint64_t n, const T *v);                    \
  int ber_read_tagged_boolean_array_##sfx(ber_read_stream *s, int64_t limit, int cls,         \
                                          uint32_t tag, uint64_t n, T *out);                   \
  int ber_read_boolean_array_##sfx(ber_read_stream *s, int64_t limit, uint64_t n, T *out);

BER_SIGNED_FAMILY(int8_t, char)
BER_SIGNED_FAMILY(int16_t, short)
BER_SIGNED_FAMILY(int32_t, int)
BER_SIGNED_FAMILY(int64_t, int64)

BER_INT_SINGLES(uint8_t, uchar, tagged_uchar)
int ber_write_integer_uchar(ber_stream *s, uint8_t v);
int ber_write_enumerated_uchar(ber_stream *s, uint8_t v);
int ber_read_integer_uchar(ber_read_stream *s, int64_t limit, uint8_t *out);
int ber_read_enumerated_uchar(ber_read_stream *s, int64_t limit, uint8_t *out);

// Unsigned sources.
#define BER_UNSIGNED_ARRAYS(T, sfx)                                                            \
  int ber_write_int_##sfx##_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,     \
                                         const T *v);                                          \
  int ber_write_int_##sfx##_seq(ber_stream *s, uint64_t n, const T *v);                        \
  int ber_read_int_##sfx##_array_tagged(ber_read_stream *s, int64_t limit, int cls,           \
                                        uint32_t tag, uint64_t n, T *out);                     \
  int ber_read_int_##sfx##_seq(ber_read_stream *s, int64_t limit, uint64_t n, T *out);         \
  int ber_write_enum_##sfx##_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,    \
                                          const T *v);                                         \
  int ber_write_enum_##sfx##_seq(ber_stream *s, uint64_t n, const T *v);                       \
  int ber_read_enum_##sfx##_array_tagged(ber_read_stream *s, int64_t limit, int cls,          \
                                         uint32_t tag, uint64_t n, T *out);                    \
  int ber_read_enum_##sfx##_seq(ber_read_stream *s, int64_t limit, uint64_t n, T *out);

#define BER_UNSIGNED_SINGLES(T, sfx)                                                           \
  int ber_write_##sfx##_tagged(ber_stream *s, int cls, uint32_t tag, T v);                     \
  int ber_write_int_##sfx(ber_stream *s, T v);                                                 \
  int ber_write_enum_##sfx(ber_stream *s, T v);                                                \
  int ber_read_##sfx##_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,        \
                              T *out);                                                         \
  int ber_read_int_##sfx(ber_read_stream *s, int64_t limit, T *out);                           \
  int ber_read_enum_##sfx(ber_read_stream *s, int64_t limit, T *out);

#define BER_BOOL_SET(T, sfx)                                                                   \
  int ber_write_bool_##sfx##_tagged(ber_stream *s, int cls, uint32_t tag, T v);                \
  int ber_write_bool_##sfx(ber_stream *s, T v);                                                \
  int ber_read_bool_##sfx##_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,   \
                                   T *out);                                                    \
  int ber_read_bool_##sfx(ber_read_stream *s, int64_t limit, T *out);                          \
  int ber_write_bool_##sfx##_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,    \
                                          const T *v);                                         \
  int ber_write_bool_##sfx##_seq(ber_stream *s, uint64_t n, const T *v);                       \
  int ber_read_bool_##sfx##_array_tagged(ber_read_stream *s, int64_t limit, int cls,          \
                                         uint32_t tag, uint64_t n, T *out);                    \
  int ber_read_bool_##sfx##_seq(ber_read_stream *s, int64_t limit, uint64_t n, T *out);

// The unsigned 8-bit singles are the uchar members above.
BER_UNSIGNED_ARRAYS(uint8_t, uint8)
BER_BOOL_SET(uint8_t, uint8)
BER_UNSIGNED_SINGLES(uint16_t, uint16)
BER_UNSIGNED_ARRAYS(uint16_t, uint16)
BER_BOOL_SET(uint16_t, uint16)
BER_UNSIGNED_SINGLES(uint32_t, uint32)
BER_UNSIGNED_ARRAYS(uint32_t, uint32)
BER_BOOL_SET(uint32_t, uint32)
BER_UNSIGNED_SINGLES(uint64_t, uint64)
BER_UNSIGNED_ARRAYS(uint64_t, uint64)
BER_BOOL_SET(uint64_t, uint64)

// REAL: doubles and floats in the canonical binary form (base 2, odd
// mantissa); readers accept every binary form and the special values.
#define BER_REAL_SET(T, sfx)                                                                   \
  int ber_write_##sfx##_tagged(ber_stream *s, int cls, uint32_t tag, T v);                     \
  int ber_write_real_##sfx(ber_stream *s, T v);                                                \
  int ber_read_##sfx##_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,        \
                              T *out);                                                         \
  int ber_read_real_##sfx(ber_read_stream *s, int64_t limit, T *out);                          \
  int ber_write_real_##sfx##_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,    \
                                          const T *v);                                         \
  int ber_write_real_##sfx##_seq(ber_stream *s, uint64_t n, const T *v);                       \
  int ber_read_real_##sfx##_array_tagged(ber_read_stream *s, int64_t limit, int cls,          \
                                         uint32_t tag, uint64_t n, T *out);                    \
  int ber_read_real_##sfx##_seq(ber_read_stream *s, int64_t limit, uint64_t n, T *out);

BER_REAL_SET(double, f64)
BER_REAL_SET(float, f32)

// Characters (one-octet UTF8String elements) and texts (UTF8String).  Text
// readers store at most capacity - 1 octets and a NUL (BER_DOES_NOT_FIT when
// the text is longer); the pool readers store the names one after another
// and answer BER_DOES_NOT_FIT when a name does not fit the pool.
int ber_write_char_tagged(ber_stream *s, int cls, uint32_t tag, char c);
int ber_write_char(ber_stream *s, char c);
int ber_read_char_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, char *out);
int ber_read_char(ber_read_stream *s, int64_t limit, char *out);
int ber_write_char_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n, const char *v);
int ber_write_char_seq(ber_stream *s, uint64_t n, const char *v);
int ber_read_char_array_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                               uint64_t n, char *out);
int ber_read_char_seq(ber_read_stream *s, int64_t limit, uint64_t n, char *out);
int ber_write_text_tagged(ber_stream *s, int cls, uint32_t tag, const char *text);
int ber_write_text(ber_stream *s, const char *text);
int ber_read_text(ber_read_stream *s, int64_t limit, uint64_t capacity, char *out);
int ber_read_text_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                         uint64_t capacity, char *out);
int ber_write_text_array_tagged(ber_stream *s, int cls, uint32_t tag, uint64_t n,
                                const char *const *texts);
int ber_write_text_seq(ber_stream *s, uint64_t n, const char *const *texts);
int ber_read_text_array_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                               uint64_t n, char **table, uint64_t pool_capacity, char *pool);
int ber_read_text_seq(ber_read_stream *s, int64_t limit, uint64_t n, char **table,
                      uint64_t pool_capacity, char *pool);

// NULL.  A reader refuses a NULL with contents (after passing over them).
int ber_write_null_tagged(ber_stream *s, int cls, uint32_t tag);
int ber_write_null(ber_stream *s);
int ber_read_null_tagged(ber_read_stream *s, int64_t limit, int cls, uint32_t tag);
int ber_read_null(ber_read_stream *s, int64_t limit);

// ---------------------------------------------------------------- building blocks
//
// Shared by the codecs and by the SAV value layer's allocating readers.

// Tops the read buffer up: one read of 4096 octets when the input has not
// ended and fewer than 4096 unread octets are held.
int ber_refill(ber_read_stream *s);
// Appends identifier octets (class, constructed bit, tag number).
int ber_put_identifier(ber_stream *s, int cls, int constructed, uint32_t tag);

// Opens an array element: its header under the limit must carry the class and
// tag number and be constructed.  *item_limit receives the limit under which
// its items are read: the array's own end when definite, else the limit.
int ber_read_array_open(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, int64_t *end,
                        int64_t *item_limit);
// Passes over the rest of an array opened by ber_read_array_open.
int ber_read_array_close(ber_read_stream *s, int64_t end);

// Destination of the text readers: octets are appended at data + used and
// followed by a NUL.  Up to `limit` octets (NULs included) may be stored;
// when that needs more than `capacity`, `grow` (null for a fixed area) is
// asked to enlarge the area, which may move it.
struct ber_text_sink {
  char *data;
  uint64_t used;
  uint64_t capacity;
  uint64_t limit;
  void *ctx;
  int (*grow)(ber_text_sink *sink, uint64_t wanted);  // BER_OK or BER_NO_MEMORY
};
// Reads one UTF8String (primitive or segmented) under the limit into the sink,
// appending its octets and a NUL.  BER_DOES_NOT_FIT when it does not fit.
int ber_read_text_into(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                       ber_text_sink *sink);
