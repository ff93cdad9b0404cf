// BER codecs of the unsigned integer, BOOLEAN and NULL members: the octets
// they write, what their readers store and the statuses they answer.
#include <gtest/gtest.h>

#include <cstdint>

#include "ber_test_util.h"

using namespace ber_test;

namespace {

TEST(BerUnsigned, WrittenOctets) {
  struct row {
    const char *what;
    int (*write)(ber_stream *);
    const char *octets;
  } table[] = {
      {"uint64 0", [](ber_stream *s) { return ber_write_int_uint64(s, 0); }, "02 01 00"},
      {"uint64 128", [](ber_stream *s) { return ber_write_int_uint64(s, 128); }, "02 02 00 80"},
      {"uint64 max", [](ber_stream *s) { return ber_write_int_uint64(s, UINT64_MAX); },
       "02 09 00 FF FF FF FF FF FF FF FF"},
      {"uint8 255 enumerated", [](ber_stream *s) { return ber_write_enumerated_uchar(s, 255); }, "0A 02 00 FF"},
      {"uint16 tagged", [](ber_stream *s) { return ber_write_uint16_tagged(s, 1, 31, 0x7FFF); },
       "5F 1F 02 7F FF"},
      {"uint32 number 30", [](ber_stream *s) { return ber_write_uint32_tagged(s, 2, 30, 1); }, "9E 01 01"},
      {"int16 -129", [](ber_stream *s) { return ber_write_integer_short(s, -129); }, "02 02 FF 7F"},
      {"int16 -1", [](ber_stream *s) { return ber_write_integer_short(s, -1); }, "02 01 FF"},
      {"bool uint16 2", [](ber_stream *s) { return ber_write_bool_uint16(s, 2); }, "01 01 FF"},
      {"bool uint64 high bit", [](ber_stream *s) { return ber_write_bool_uint64(s, 1ull << 63); }, "01 01 FF"},
      {"bool uint8 0", [](ber_stream *s) { return ber_write_bool_uint8(s, 0); }, "01 01 00"},
      {"empty sequence", [](ber_stream *s) { return ber_write_int_uint32_seq(s, 0, nullptr); }, "30 00"},
      {"bool array tagged",
       [](ber_stream *s) {
         const uint8_t v[2] = {3, 0};
         return ber_write_bool_uint8_array_tagged(s, 1, 7, 2, v);
       },
       "67 06 01 01 FF 01 01 00"},
      {"null", [](ber_stream *s) { return ber_write_null(s); }, "05 00"},
      {"null context 3", [](ber_stream *s) { return ber_write_null_tagged(s, 2, 3); }, "83 00"},
      {"null application 40", [](ber_stream *s) { return ber_write_null_tagged(s, 1, 40); }, "5F 28 00"},
  };
  for (const row &r : table) {
    writer w;
    EXPECT_EQ(r.write(w.s), BER_OK) << r.what;
    EXPECT_EQ(to_hex(w.finish()), r.octets) << r.what;
  }
}

TEST(BerUnsigned, ReadValuesAndStatuses) {
  struct row {
    const char *octets;
    int width;  // 8, 16, 32 or 64
    int status;
    uint64_t value;
  } table[] = {
      {"02 02 01 00", 8, BER_DOES_NOT_FIT, 0},  // the last octet is kept
      {"02 09 00 FF FF FF FF FF FF FF FF", 64, BER_OK, UINT64_MAX},
      {"02 01 FF", 16, BER_OK, 255},
      {"02 03 00 80 00", 16, BER_OK, 32768},
      {"02 03 01 FF FE", 16, BER_DOES_NOT_FIT, 0xFFFE},
      {"02 05 00 FF FF FF FF", 32, BER_OK, UINT32_MAX},
      {"02 00", 32, BER_OK, 0},
      {"0A 01 05", 32, BER_WRONG_IDENTIFIER, 77},
      {"22 01 05", 8, BER_WRONG_IDENTIFIER, 77},  // constructed
  };
  for (const row &r : table) {
    reader rd(hex(r.octets));
    uint64_t got = 77;
    int st = 0;
    switch (r.width) {
      case 8: {
        uint8_t v = 77;
        st = ber_read_integer_uchar(rd.s, -1, &v);
        got = v;
        break;
      }
      case 16: {
        uint16_t v = 77;
        st = ber_read_int_uint16(rd.s, -1, &v);
        got = v;
        break;
      }
      case 32: {
        uint32_t v = 77;
        st = ber_read_int_uint32(rd.s, -1, &v);
        got = v;
        break;
      }
      default:
        st = ber_read_int_uint64(rd.s, -1, &got);
    }
    EXPECT_EQ(st, r.status) << r.octets;
    EXPECT_EQ(got, r.value) << r.octets;
  }
  // Booleans: any nonzero contents octet is true.
  reader rd(hex("01 01 01 01 01 00 41 01 FF"));
  uint16_t b = 9;
  EXPECT_EQ(ber_read_bool_uint16(rd.s, -1, &b), BER_OK);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(ber_read_bool_uint16(rd.s, -1, &b), BER_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(ber_read_bool_uint16_tagged(rd.s, -1, 1, 1, &b), BER_OK);
  EXPECT_EQ(b, 1);
}

TEST(BerUnsigned, ArraysAndLimits) {
  {
    // Three asked of five: three stored, the position after the array.
    reader r(hex("30 0F 02 01 01 02 01 02 02 01 03 02 01 04 02 01 05 05 00"));
    uint32_t v[3] = {};
    EXPECT_EQ(ber_read_int_uint32_seq(r.s, -1, 3, v), BER_OK);
    EXPECT_EQ(v[2], 3u);
    EXPECT_EQ(r.offset(), 17);
    EXPECT_EQ(ber_read_null(r.s, -1), BER_OK);
  }
  {
    // Five asked of three, then end-of-contents octets.
    reader r(hex("30 80 0A 01 01 0A 01 02 0A 01 03 00 00"));
    uint16_t v[5] = {};
    EXPECT_EQ(ber_read_enum_uint16_seq(r.s, -1, 5, v), BER_WRONG_IDENTIFIER);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(v[3], 0);
  }
  {
    // The caller's limit reached after two of three.
    reader r(hex("7F 1F 80 01 01 FF 01 01 00 01 01 FF 00 00"));
    uint64_t v[3] = {9, 9, 9};
    EXPECT_EQ(ber_read_bool_uint64_array_tagged(r.s, 9, 1, 31, 3, v), BER_SHORT_ARRAY);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(v[2], 9u);
  }
  {
    reader r(hex("02 01 05"));
    uint8_t v = 0;
    EXPECT_EQ(ber_read_integer_uchar(r.s, 0, &v), BER_END_OF_ELEMENT);
    EXPECT_EQ(r.offset(), 0);
  }
}

TEST(BerUnsigned, NullReaders) {
  struct row {
    const char *octets;
    int tagged_cls;  // -1: universal reader
    uint32_t tag;
    int status;
    int64_t offset;
  } table[] = {
      {"05 00", -1, 0, BER_OK, 2},
      {"25 00", -1, 0, BER_WRONG_IDENTIFIER, 2},
      {"04 05 01 02", -1, 0, BER_END_OF_DATA, -1},
      {"83 00", 2, 3, BER_OK, 2},
      {"5F 28 00", 1, 40, BER_OK, 3},
      {"5F 28 00", 1, 41, BER_WRONG_IDENTIFIER, 3},
  };
  for (const row &k : table) {
    reader r(hex(k.octets));
    int st = k.tagged_cls < 0 ? ber_read_null(r.s, -1) : ber_read_null_tagged(r.s, -1, k.tagged_cls, k.tag);
    EXPECT_EQ(st, k.status) << k.octets;
    if (k.offset >= 0) EXPECT_EQ(r.offset(), k.offset) << k.octets;
  }
  reader r(hex("05 00"));
  EXPECT_EQ(ber_read_null(r.s, 0), BER_END_OF_ELEMENT);
  EXPECT_EQ(r.offset(), 0);
}

}  // namespace
