// BER decoder corners: identifier forms, long-form lengths, limits and
// truncated input, read through the typed members.
#include <gtest/gtest.h>

#include "ber_test_util.h"

using namespace ber_test;

TEST(BerDecodeEdges, IdentifiersLengthsAndLimits) {
  struct row {
    const char *what;
    const char *octets;
    int (*read)(ber_read_stream *, int32_t *);
    int status;
    int32_t value;
  };
  auto plain = [](ber_read_stream *s, int32_t *v) { return ber_read_integer_int(s, -1, v); };
  auto tagged40 = [](ber_read_stream *s, int32_t *v) { return ber_read_tagged_int(s, -1, 1, 40, v); };
  auto boolean = [](ber_read_stream *s, int32_t *v) { return ber_read_boolean_int(s, -1, v); };
  const row rows[] = {
      {"long-form length", "02 81 01 05", plain, BER_OK, 5},
      {"high tag number", "5F 28 01 05", tagged40, BER_OK, 5},
      {"other high tag number", "5F 29 01 05", tagged40, BER_WRONG_IDENTIFIER, 0},
      {"constructed under the right tag", "7F 28 03 02 01 05", tagged40, BER_WRONG_IDENTIFIER, 0},
      {"application class", "42 01 05", plain, BER_WRONG_IDENTIFIER, 0},
      {"constructed INTEGER", "22 03 02 01 05", plain, BER_WRONG_IDENTIFIER, 0},
      {"ENUMERATED for INTEGER", "0A 01 05", plain, BER_WRONG_IDENTIFIER, 0},
      {"boolean 05", "01 01 05", boolean, BER_OK, 1},
      {"boolean 00", "01 01 00", boolean, BER_OK, 0},
      {"ends after the identifier", "02", plain, BER_END_OF_DATA, 0},
      {"leading zero octets", "02 05 00 00 00 00 2A", plain, BER_OK, 42},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    reader rd(hex(r.octets));
    int32_t v = 0;
    EXPECT_EQ(r.read(rd.s, &v), r.status);
    if (r.status == BER_OK) EXPECT_EQ(v, r.value);
  }
}

TEST(BerDecodeEdges, LimitsStopSinglesAndArrays) {
  {
    reader rd(hex("02 01 05"));
    int32_t v = 7;
    EXPECT_EQ(ber_read_integer_int(rd.s, 0, &v), BER_END_OF_ELEMENT);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(rd.offset(), 0);
  }
  {
    // Three items, a limit after the second: two stored, status 3.
    reader rd(hex("30 80 02 01 01 02 01 02 02 01 03 00 00"));
    int32_t v[3] = {0, 0, 0};
    EXPECT_EQ(ber_read_integer_array_int(rd.s, 8, 3, v), BER_SHORT_ARRAY);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
  }
  {
    // A primitive element under an array member's tag.
    reader rd(hex("45 01 05"));
    int32_t v[1] = {0};
    EXPECT_EQ(ber_read_tagged_integer_array_int(rd.s, -1, 1, 5, 1, v), BER_WRONG_IDENTIFIER);
  }
}

TEST(BerFramingEdges, ElementHeadersAndPeekAtTheEnd) {
  for (uint32_t tag : {31u, 200u}) {
    writer w;
    int64_t mark = 0;
    ASSERT_EQ(ber_begin_element(w.s, BER_APPLICATION, tag, &mark), BER_OK);
    bytes b = w.finish();
    EXPECT_EQ(to_hex(b), tag == 31 ? "7F 1F 80" : "7F 81 48 80");
  }
  {
    // The expected tag number in the primitive form: refused after its header.
    reader rd(hex("41 01 05"));
    int64_t end = 0;
    EXPECT_EQ(ber_read_begin_element(rd.s, -1, BER_APPLICATION, 1, &end), BER_WRONG_IDENTIFIER);
    EXPECT_EQ(rd.offset(), 2);
  }
  {
    // All contents of a definite element read: the peek sees an end marker.
    reader rd(hex("61 03 02 01 05 02 01 06"));
    int64_t end = 0;
    ASSERT_EQ(ber_read_begin_element(rd.s, -1, BER_APPLICATION, 1, &end), BER_OK);
    int32_t v = 0;
    ASSERT_EQ(ber_read_integer_int(rd.s, end, &v), BER_OK);
    int cls = -1;
    uint32_t tag = 99;
    EXPECT_EQ(ber_peek_next(rd.s, end, &cls, &tag), BER_OK);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(rd.offset(), 5);
  }
}
