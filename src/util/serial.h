// Serializer and deserializer: values to a portable big-endian byte string and
// back.  The public records (kalvo.h) hold the twelve operations; the library's
// records continue with the state below.  Both are allocated from the
// process-wide default allocator and need no environment.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct ser_record {
  klvserializer ops;
  unsigned char *buffer;  // null until the first byte is added
  int64_t length;
  int64_t capacity;
};

struct deser_record {
  klvdeserializer ops;
  const unsigned char *buffer;  // the caller's, not owned
  int64_t position;
  int64_t length;
};

int ser_create(klvserializer **out);
void ser_destroy(klvserializer *s);
int64_t ser_length(const klvserializer *s);
const void *ser_payload(const klvserializer *s);

int deser_create(klvdeserializer **out, int64_t length, const void *buffer);
void deser_destroy(klvdeserializer *d);
int64_t deser_left(const klvdeserializer *d);
