// Fuzz target of the BER decoders: the first octet of the input chooses a
// sequence of decoders that read the rest of the input until one fails.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/ber.h"

namespace {

struct source {
  const uint8_t *data;
  size_t size, pos;
  static int64_t read(void *dest, size_t size, size_t count, void *user, int *, int *at_end) {
    source *s = static_cast<source *>(user);
    size_t n = size * count;
    if (n > s->size - s->pos) n = s->size - s->pos;
    if (n) std::memcpy(dest, s->data + s->pos, n);
    s->pos += n;
    if (s->pos == s->size) *at_end = 1;
    return (int64_t)n;
  }
};

int step(ber_read_stream *r, int op, int64_t limit) {
  int64_t i64[8];
  int32_t i32[8];
  int8_t i8[8];
  uint64_t u64[8];
  uint16_t u16[8];
  double d[8];
  float f[8];
  char text[64], *table[8];
  int c, k;
  uint32_t t;
  int64_t e;
  switch (op % 16) {
    case 0: return ber_read_integer_int(r, limit, i32);
    case 1: return ber_read_integer_array_int64(r, limit, 8, i64);
    case 2: return ber_read_real_f64(r, limit, d);
    case 3: return ber_read_real_f64_array_tagged(r, limit, 1, 16, 8, d);
    case 4: return ber_read_real_f32_seq(r, limit, 8, f);
    case 5: return ber_read_text(r, limit, sizeof text, text);
    case 6: return ber_read_text_seq(r, limit, 8, table, sizeof text, text);
    case 7: return ber_read_char_seq(r, limit, 8, text);
    case 8: return ber_read_boolean_array_char(r, limit, 8, i8);
    case 9: return ber_read_int_uint64_seq(r, limit, 8, u64);
    case 10: return ber_read_bool_uint16(r, limit, u16);
    case 11: return ber_read_null(r, limit);
    case 12: return ber_skip_element(r, limit);
    case 13: {
      int st = ber_read_header(r, limit, &c, &k, &t, &e);
      return st ? st : ber_skip_to(r, e);
    }
    case 14: return ber_peek_next(r, limit, &c, &t);
    default: return ber_read_tagged_enumerated_array_short(r, limit, 2, 300, 4, (int16_t *)i32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  source src{data + 2, size - 2, 0};
  ber_read_stream *r = ber_read_open(&src, source::read);
  if (!r) return 0;
  const int64_t limit = data[1] & 1 ? -1 : (int64_t)(size - 2) / 2 + (data[1] >> 1);
  int op = data[0];
  for (int i = 0; i < 64; i++) {
    if (step(r, op, limit) != BER_OK) break;
    op = op * 7 + 3;
  }
  ber_read_close(r);
  return 0;
}
