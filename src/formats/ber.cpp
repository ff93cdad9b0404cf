// BER element streams: the block-buffered writer and reader, opening and
// closing constructed elements, reading, peeking at and skipping headers.
#include "formats/ber.h"

#include <cstring>

#include "env/mem.h"

// ---------------------------------------------------------------- writer stream

ber_stream *ber_write_open(void *user, ber_write_fn write, ber_flush_fn flush) {
  if (!write) return nullptr;
  ber_stream *s = (ber_stream *)mem_alloc(mem_default, sizeof(ber_stream));
  if (!s) return nullptr;
  s->write_callback = write;
  s->finish_callback = flush;
  s->user_handle = user;
  s->handed_over = 0;
  s->held = 0;
  return s;
}

namespace {

// Hands the first n held octets on.
int hand_on(ber_stream *s, int64_t n) {
  int err = 0;
  s->write_callback(s->buffer, 1, (size_t)n, s->user_handle, &err);
  if (err) return BER_IO_ERROR;
  s->handed_over += n;
  s->held -= n;
  if (s->held > 0) memmove(s->buffer, s->buffer + n, (size_t)s->held);
  return BER_OK;
}

}  // namespace

int ber_flush_check(ber_stream *s) {
  if (s->held < BER_FLUSH_AT) return BER_OK;
  return hand_on(s, BER_BLOCK);
}

int ber_write_sync(ber_stream *s) {
  if (!s) return BER_IO_ERROR;
  if (s->held > 0 && hand_on(s, s->held)) return BER_IO_ERROR;
  if (s->finish_callback && s->finish_callback(s->user_handle)) return BER_IO_ERROR;
  return BER_OK;
}

int ber_write_close(ber_stream *s) {
  if (!s) return BER_IO_ERROR;
  int st = ber_write_sync(s);
  mem_free(mem_default, s);
  return st;
}

// ---------------------------------------------------------------- reader stream

// Topping up: while the input lasts, keep at least 4096 unread octets.  A read
// operation that delivers less than asked without reporting the end of the
// input is asked again; one that delivers nothing ends the top-up.
int ber_refill(ber_read_stream *s) {
  while (!s->at_end && s->held - s->position < BER_BLOCK) {
    if (s->position > 0) {
      const int64_t unread = s->held - s->position;
      if (unread > 0) memmove(s->buffer, s->buffer + s->position, (size_t)unread);
      s->base_offset += s->position;
      s->held = unread;
      s->position = 0;
    }
    const int64_t want = BER_BLOCK - s->held;
    int err = 0, eof = 0;
    int64_t got =
        s->read_callback(s->buffer + s->held, 1, (size_t)want, s->user_handle, &err, &eof);
    if (err || got < 0 || got > want) return BER_IO_ERROR;
    if (eof) s->at_end = 1;
    s->held += got;
    if (got == 0) break;
  }
  return BER_OK;
}

namespace {

// A header parsed from the held octets at index p.
struct header {
  int cls = 0;
  int constructed = 0;
  uint32_t tag = 0;
  int64_t length = -1;  // -1: indefinite
  int64_t size = 0;     // identifier and length octets
};

// Parses the header at the read position without moving it.  BER_END_OF_DATA
// when it is not wholly held, BER_WRONG_IDENTIFIER when it is not valid BER
// (tag number beyond 32 bits, reserved length octet, length beyond a signed
// 64-bit offset, primitive element of indefinite length).
int parse_header(const ber_read_stream *s, header *h) {
  const unsigned char *p = s->buffer + s->position;
  const int64_t avail = s->held - s->position;
  if (avail < 2) return BER_END_OF_DATA;
  int64_t i = 0;
  const unsigned char id = p[i++];
  h->cls = id >> 6;
  h->constructed = (id >> 5) & 1;
  h->tag = id & 0x1F;
  if (h->tag == 0x1F) {
    uint64_t t = 0;
    for (int digits = 0;; digits++) {
      if (i >= avail) return BER_END_OF_DATA;
      const unsigned char o = p[i++];
      t = (t << 7) | (o & 0x7F);
      if (t > UINT32_MAX || digits >= 5) return BER_WRONG_IDENTIFIER;
      if (!(o & 0x80)) break;
    }
    h->tag = (uint32_t)t;
  }
  if (i >= avail) return BER_END_OF_DATA;
  const unsigned char l = p[i++];
  if (l == 0x80) {
    if (!h->constructed) return BER_WRONG_IDENTIFIER;
    h->length = -1;
  } else if (l < 0x80) {
    h->length = l;
  } else {
    const int n = l & 0x7F;
    if (n > 8 || l == 0xFF) return BER_WRONG_IDENTIFIER;
    if (i + n > avail) return BER_END_OF_DATA;
    uint64_t len = 0;
    for (int k = 0; k < n; k++) {
      if (len > (UINT64_MAX >> 8)) return BER_WRONG_IDENTIFIER;
      len = (len << 8) | p[i++];
    }
    if (len > (uint64_t)INT64_MAX) return BER_WRONG_IDENTIFIER;
    h->length = (int64_t)len;
  }
  h->size = i;
  return BER_OK;
}

}  // namespace

ber_read_stream *ber_read_open(void *user, ber_read_fn read) {
  if (!read) return nullptr;
  ber_read_stream *s = (ber_read_stream *)mem_alloc(mem_default, sizeof(ber_read_stream));
  if (!s) return nullptr;
  s->read_callback = read;
  s->user_handle = user;
  s->base_offset = 0;
  s->position = 0;
  s->held = 0;
  s->at_end = 0;
  if (ber_refill(s)) {
    mem_free(mem_default, s);
    return nullptr;
  }
  return s;
}

void ber_read_close(ber_read_stream *s) {
  if (s) mem_free(mem_default, s);
}

// ---------------------------------------------------------------- framing, writer

namespace {

// Identifier octets for class, constructed bit and tag number; returns their count (1 to 6).
int identifier_octets(unsigned char *out, int cls, int constructed, uint32_t tag) {
  const unsigned char first = (unsigned char)(((cls & 3) << 6) | (constructed ? 0x20 : 0));
  if (tag <= 30) {
    out[0] = (unsigned char)(first | tag);
    return 1;
  }
  out[0] = (unsigned char)(first | 0x1F);
  unsigned char digits[5];
  int n = 0;
  do {
    digits[n++] = (unsigned char)(tag & 0x7F);
    tag >>= 7;
  } while (tag);
  for (int i = 0; i < n; i++)
    out[1 + i] = (unsigned char)(digits[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return 1 + n;
}

}  // namespace

int ber_put_identifier(ber_stream *s, int cls, int constructed, uint32_t tag) {
  if (s->held + 6 > BER_WRITE_BUFFER) return BER_IO_ERROR;
  s->held += identifier_octets(s->buffer + s->held, cls, constructed, tag);
  return BER_OK;
}

int ber_begin_element(ber_stream *s, int cls, uint32_t tag, int64_t *mark) {
  // Room: the writers keep the fill below 8192 at every check, and nesting is
  // bounded by the callers, so this test only guards a stream that failed.
  if (s->held + 7 > BER_WRITE_BUFFER) return BER_IO_ERROR;
  s->held += identifier_octets(s->buffer + s->held, cls, 1, tag);
  s->buffer[s->held++] = 0x80;
  *mark = ber_write_offset(s);
  return BER_OK;
}

int ber_end_element(ber_stream *s, int64_t mark) {
  if (s->held + 8 > BER_WRITE_BUFFER) return BER_IO_ERROR;
  if (mark > s->handed_over && mark <= ber_write_offset(s)) {
    const int64_t at = mark - s->handed_over;  // first contents octet
    const int64_t n = ber_write_offset(s) - mark;
    if (n < 128) {
      s->buffer[at - 1] = (unsigned char)n;
    } else {
      int m = 0;
      for (uint64_t v = (uint64_t)n; v; v >>= 8) m++;
      memmove(s->buffer + at + m, s->buffer + at, (size_t)n);
      s->buffer[at - 1] = (unsigned char)(0x80 | m);
      for (int i = 0; i < m; i++) s->buffer[at + i] = (unsigned char)(n >> (8 * (m - 1 - i)));
      s->held += m;
    }
  } else {
    s->buffer[s->held++] = 0;
    s->buffer[s->held++] = 0;
  }
  return ber_flush_check(s);
}

// ---------------------------------------------------------------- framing, reader

int ber_read_header(ber_read_stream *s, int64_t limit, int *cls, int *constructed, uint32_t *tag,
                    int64_t *end) {
  if (limit != -1 && ber_read_offset(s) >= limit) return BER_END_OF_ELEMENT;
  if (int st = ber_refill(s)) return st;
  header h;
  if (int st = parse_header(s, &h)) return st;
  s->position += h.size;
  int64_t e = -1;
  if (h.length >= 0) {
    const int64_t at = ber_read_offset(s);
    if (h.length > INT64_MAX - at) return BER_WRONG_IDENTIFIER;
    e = at + h.length;
  }
  if (int st = ber_refill(s)) return st;
  if (e != -1 && e - s->base_offset > s->held && s->held - s->position < BER_BLOCK)
    return BER_END_OF_DATA;
  *cls = h.cls;
  *constructed = h.constructed;
  *tag = h.tag;
  *end = e;
  // An element may not reach past the end of the element that holds it.
  if (e != -1 && limit != -1 && e > limit) return BER_WRONG_IDENTIFIER;
  return BER_OK;
}

int ber_peek_header(ber_read_stream *s, int *cls, int *constructed, uint32_t *tag,
                    int64_t *length) {
  if (int st = ber_refill(s)) return st;
  header h;
  if (int st = parse_header(s, &h)) return st;
  *cls = h.cls;
  *constructed = h.constructed;
  *tag = h.tag;
  *length = h.length;
  return BER_OK;
}

int ber_read_begin_element(ber_read_stream *s, int64_t limit, int cls, uint32_t tag,
                           int64_t *end) {
  int c = 0, k = 0;
  uint32_t t = 0;
  int64_t e = -1;
  if (int st = ber_read_header(s, limit, &c, &k, &t, &e)) return st;
  if (c != cls || t != tag || !k) return BER_WRONG_IDENTIFIER;
  *end = e;
  return BER_OK;
}

int ber_peek_next(ber_read_stream *s, int64_t end, int *cls, uint32_t *tag) {
  *cls = 0;
  *tag = 0;
  if (end != -1 && ber_read_offset(s) >= end) return BER_OK;
  int k = 0;
  int64_t len = 0;
  return ber_peek_header(s, cls, &k, tag, &len);
}

int ber_peek_next_length(ber_read_stream *s, int64_t limit, int64_t *length) {
  if (limit != -1 && ber_read_offset(s) >= limit) return BER_END_OF_ELEMENT;
  int c = 0, k = 0;
  uint32_t t = 0;
  return ber_peek_header(s, &c, &k, &t, length);
}

namespace {

int skip_to(ber_read_stream *s, int64_t target, int depth) {
  if (target >= 0) {
    // The position never moves backwards.
    if (target < ber_read_offset(s)) return BER_WRONG_IDENTIFIER;
    for (;;) {
      if (s->base_offset + s->held >= target) {
        s->position = target - s->base_offset;
        return BER_OK;
      }
      s->position = s->held;
      if (s->at_end) return BER_END_OF_DATA;
      s->base_offset += s->held;
      s->held = 0;
      s->position = 0;
      int err = 0, eof = 0;
      int64_t got =
          s->read_callback(s->buffer, 1, (size_t)BER_BLOCK, s->user_handle, &err, &eof);
      if (err || got < 0 || got > BER_BLOCK) return BER_IO_ERROR;
      if (eof) s->at_end = 1;
      s->held = got;
      if (got == 0) return BER_END_OF_DATA;
    }
  }
  if (depth >= BER_MAX_SKIP_DEPTH) return BER_WRONG_IDENTIFIER;
  for (;;) {
    int c = 0, k = 0;
    uint32_t t = 0;
    int64_t e = -1;
    if (int st = ber_read_header(s, -1, &c, &k, &t, &e)) return st;
    if (int st = skip_to(s, e, depth + 1)) return st;
    if (t == BER_TAG_EOC) return BER_OK;
  }
}

}  // namespace

int ber_skip_to(ber_read_stream *s, int64_t target) {
  if (target < -1) return BER_WRONG_IDENTIFIER;
  return skip_to(s, target, 0);
}

int ber_skip_element(ber_read_stream *s, int64_t limit) {
  int c = 0, k = 0;
  uint32_t t = 0;
  int64_t e = -1;
  if (int st = ber_read_header(s, limit, &c, &k, &t, &e)) return st;
  if (int st = ber_skip_to(s, e)) return st;
  return t == BER_TAG_EOC ? BER_END_OF_ELEMENT : BER_OK;
}

int ber_read_array_open(ber_read_stream *s, int64_t limit, int cls, uint32_t tag, int64_t *end,
                        int64_t *item_limit) {
  if (int st = ber_read_begin_element(s, limit, cls, tag, end)) return st;
  *item_limit = *end != -1 ? *end : limit;
  return BER_OK;
}

int ber_read_array_close(ber_read_stream *s, int64_t end) { return ber_skip_to(s, end); }
