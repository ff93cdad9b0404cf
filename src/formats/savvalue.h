// SAV value layer: the encoder/decoder context of a SAV file with its stack
// of open application-class elements, and the operations through which every
// section writes and reads its values.  Each operation puts one value, array
// or small composite element into the innermost open element (writing) or
// reads one within it (reading: the innermost element's end is the limit of
// every codec call), and returns an error code of the library: 0, 1564
// (KLVERR_SAV_FILE_VALUE) for a value that does not fit or cannot be
// interpreted, 1561 (KLVERR_SAV_FILE_DATA) for every other codec failure,
// 1001 when memory runs out.
//
// Readers that allocate take their arrays from the environment's allocator
// and grow them as the data arrives, so that a count read from a file never
// sizes an allocation beyond the data that actually follows it.
#pragma once
#include <cstdint>

#include "formats/ber.h"

struct klvenv;

constexpr int SAV_MAX_DEPTH = 128;

struct sav_element {
  int64_t mark;  // writing: first contents octet; reading: end (-1 indefinite)
  int32_t tag;
};

struct sav_stream {
  void *stream;  // ber_stream (writing) or ber_read_stream (reading)
  klvenv *env;
  sav_element stack[SAV_MAX_DEPTH];
  uint32_t depth;
  int32_t version;
  int32_t extra_data;  // reading: an element held data that was not read
};

inline ber_stream *sav_writer(sav_stream *s) { return (ber_stream *)s->stream; }
inline ber_read_stream *sav_reader(sav_stream *s) { return (ber_read_stream *)s->stream; }
// Limit of the reading codecs: the end of the innermost open element.
inline int64_t sav_limit(const sav_stream *s) {
  return s->depth ? s->stack[s->depth - 1].mark : -1;
}
// Error code of a codec status.
int sav_status(int ber_status);

// Element stack.
int sav_begin_element(sav_stream *s, int tag);
int sav_end_element(sav_stream *s, int tag);
int sav_read_begin_element(sav_stream *s, int tag);
int sav_read_end_element(sav_stream *s, int tag);
int sav_read_peek_tag(sav_stream *s, int tag, int *found);

// Single values.
int sav_write_bool(sav_stream *s, int v);
int sav_read_bool(sav_stream *s, int *v);
int sav_write_char(sav_stream *s, char c);
int sav_read_char(sav_stream *s, char *c);
int sav_write_int16(sav_stream *s, int16_t v);
int sav_read_int16(sav_stream *s, int16_t *v);
int sav_write_int(sav_stream *s, int32_t v);
int sav_read_int(sav_stream *s, int32_t *v);
int sav_write_int64(sav_stream *s, int64_t v);
int sav_read_int64(sav_stream *s, int64_t *v);
int sav_write_uint16(sav_stream *s, uint16_t v);
int sav_write_uint32(sav_stream *s, uint32_t v);
int sav_write_uint64(sav_stream *s, uint64_t v);
int sav_read_uint16(sav_stream *s, uint16_t *v);
int sav_read_uint32(sav_stream *s, uint32_t *v);
int sav_read_uint64(sav_stream *s, uint64_t *v);
int sav_write_double(sav_stream *s, double v);
int sav_read_double(sav_stream *s, double *v);

// Arrays into the caller's storage (exactly count items are read; items
// beyond are skipped; fewer give 1561).  A negative tag selects the universal
// SEQUENCE, a tag of 0 or more [APPLICATION tag].
int sav_write_int16_array(sav_stream *s, uint64_t n, const int16_t *v);
int sav_read_int16_array(sav_stream *s, uint64_t n, int16_t *v);
int sav_write_int_array(sav_stream *s, uint64_t n, const int32_t *v);
int sav_read_int_array(sav_stream *s, uint64_t n, int32_t *v);
int sav_write_int64_array(sav_stream *s, uint64_t n, const int64_t *v);
int sav_read_int64_array(sav_stream *s, uint64_t n, int64_t *v);
int sav_write_uint16_array(sav_stream *s, uint64_t n, const uint16_t *v);
int sav_write_uint32_array(sav_stream *s, uint64_t n, const uint32_t *v);
int sav_write_uint64_array(sav_stream *s, uint64_t n, const uint64_t *v);
int sav_write_double_array(sav_stream *s, uint64_t n, const double *v, int tag);
int sav_read_double_array(sav_stream *s, uint64_t n, double *v, int tag);
int sav_write_char_array(sav_stream *s, uint64_t n, const char *v, int tag);
int sav_read_char_array(sav_stream *s, uint64_t n, char *v, int tag);
int sav_write_string_array(sav_stream *s, uint64_t n, const char *const *v);
// The strings are stored one after another with their NULs in the text
// buffer of `text_size` bytes; 1564 when they do not fit.
int sav_read_string_array(sav_stream *s, uint64_t n, char **v, int64_t text_size, char *text);

// Arrays that the reader allocates (count entries plus `extra` zeroed ones,
// at least one entry); the caller frees them with env_free.
int sav_read_alloc_int_array(sav_stream *s, int64_t n, int tag, int32_t **out);
int sav_read_alloc_int64_array(sav_stream *s, int64_t n, int tag, int64_t **out);
int sav_read_alloc_double_array(sav_stream *s, int64_t n, int tag, double **out);
int sav_read_alloc_char_array(sav_stream *s, int64_t n, int tag, int64_t extra, char **out);
// Reads n strings (a SEQUENCE of UTF8String) into a new pointer array and a
// new text of at most text_size bytes; *text_used receives the bytes used.
int sav_read_alloc_string_array(sav_stream *s, int64_t n, int64_t text_size, char ***names,
                                char **text, int64_t *text_used);

// Texts: [APPLICATION 24] { INTEGER length; SEQUENCE of one-octet UTF8String }.
int sav_write_string(sav_stream *s, const char *text);
int sav_read_string(sav_stream *s, char **text);

// SEQUENCE whose items a callback writes or reads.
typedef int (*sav_item_fn)(sav_stream *s, int64_t index, void *user);
int sav_write_seq_of(sav_stream *s, int64_t n, sav_item_fn item, void *user);
int sav_read_seq_of(sav_stream *s, int64_t n, sav_item_fn item, void *user);

// Composite elements.
int sav_write_sparse_vector(sav_stream *s, int64_t n, const int32_t *ind, const double *val);
int sav_read_sparse_vector(sav_stream *s, int32_t *n, int32_t **ind, double **val);
int sav_write_triplets(sav_stream *s, int64_t n, const int32_t *first, const int32_t *second,
                       const double *val);
int sav_read_triplets(sav_stream *s, int64_t *n, int32_t **first, int32_t **second,
                      double **val);
int sav_write_int_array_pair(sav_stream *s, int32_t p, const int32_t *a, int32_t q,
                             const int32_t *b);
int sav_read_int_array_pair(sav_stream *s, int32_t *p, int32_t **a, int32_t *q, int32_t **b);
int sav_write_row_set(sav_stream *s, int32_t m, int64_t z, const int64_t *beg,
                      const int32_t *ind, const double *val, const char *sense,
                      const double *rhs);
int sav_read_row_set(sav_stream *s, int32_t *m, int64_t *z, int64_t **beg, int32_t **ind,
                     double **val, char **sense, double **rhs);

// Names under which the name tables store themselves.
inline int sav_write_long(sav_stream *s, int64_t v) { return sav_write_int64(s, v); }
inline int sav_read_long(sav_stream *s, int64_t *v) { return sav_read_int64(s, v); }
inline int sav_write_names(sav_stream *s, int64_t n, const char *const *names) {
  return sav_write_string_array(s, n < 0 ? 0 : (uint64_t)n, names);
}
inline int sav_read_names(sav_stream *s, int64_t n, char **names, int64_t text_size,
                          char *text) {
  return sav_read_string_array(s, n < 0 ? 0 : (uint64_t)n, names, text_size, text);
}
