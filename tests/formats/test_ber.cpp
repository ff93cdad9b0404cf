// BER element streams and typed codecs: octets written for small elements,
// round trips of every type and width, and the readers' refusals of
// malformed input.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "ber_test_util.h"

using namespace ber_test;

namespace {

template <class F> bytes encode(F f) {
  writer w;
  EXPECT_EQ(f(w.s), BER_OK);
  return w.finish();
}

// ---------------------------------------------------------------- octets written

TEST(BerEncode, IntegerOctetsOfEachWidth) {
  struct row {
    std::function<int(ber_stream *)> write;
    const char *octets;
  };
  const row rows[] = {
      {[](ber_stream *s) { return ber_write_integer_char(s, 0); }, "02 01 00"},
      {[](ber_stream *s) { return ber_write_integer_char(s, -128); }, "02 01 80"},
      {[](ber_stream *s) { return ber_write_integer_short(s, 128); }, "02 02 00 80"},
      {[](ber_stream *s) { return ber_write_integer_short(s, -129); }, "02 02 FF 7F"},
      {[](ber_stream *s) { return ber_write_integer_short(s, 32767); }, "02 02 7F FF"},
      {[](ber_stream *s) { return ber_write_integer_short(s, -32768); }, "02 02 80 00"},
      {[](ber_stream *s) { return ber_write_integer_int(s, 256); }, "02 02 01 00"},
      {[](ber_stream *s) { return ber_write_integer_int(s, -1); }, "02 01 FF"},
      {[](ber_stream *s) { return ber_write_integer_int(s, INT32_MIN); }, "02 04 80 00 00 00"},
      {[](ber_stream *s) { return ber_write_integer_int64(s, INT64_MIN); },
       "02 08 80 00 00 00 00 00 00 00"},
      {[](ber_stream *s) { return ber_write_integer_uchar(s, 255); }, "02 02 00 FF"},
      {[](ber_stream *s) { return ber_write_enumerated_int(s, 7); }, "0A 01 07"},
      {[](ber_stream *s) { return ber_write_int_uint16(s, 65535); }, "02 03 00 FF FF"},
      {[](ber_stream *s) { return ber_write_enum_uint32(s, 300); }, "0A 02 01 2C"},
      {[](ber_stream *s) { return ber_write_int_uint32(s, 4294967295u); }, "02 05 00 FF FF FF FF"},
      {[](ber_stream *s) { return ber_write_int_uint64(s, 1ull << 63); },
       "02 09 00 80 00 00 00 00 00 00 00"},
      {[](ber_stream *s) { return ber_write_int_uint64(s, 127); }, "02 01 7F"},
      {[](ber_stream *s) { return ber_write_boolean_int(s, 7); }, "01 01 FF"},
      {[](ber_stream *s) { return ber_write_boolean_int64(s, INT64_C(1) << 32); }, "01 01 FF"},
      {[](ber_stream *s) { return ber_write_bool_uint16(s, 0x100); }, "01 01 FF"},
      {[](ber_stream *s) { return ber_write_bool_uint32(s, 0); }, "01 01 00"},
      {[](ber_stream *s) { return ber_write_tagged_int(s, 1, 3, 5); }, "43 01 05"},
      {[](ber_stream *s) { return ber_write_tagged_int(s, 1, 30, 5); }, "5E 01 05"},
      {[](ber_stream *s) { return ber_write_tagged_int(s, 1, 31, 5); }, "5F 1F 01 05"},
      {[](ber_stream *s) { return ber_write_tagged_int(s, 2, 128, 5); }, "9F 81 00 01 05"},
      {[](ber_stream *s) { return ber_write_tagged_int(s, 2, 200, 5); }, "9F 81 48 01 05"},
      {[](ber_stream *s) { return ber_write_uint16_tagged(s, 2, 0, 5); }, "80 01 05"},
      {[](ber_stream *s) { return ber_write_bool_uint8_tagged(s, 2, 40, 1); }, "9F 28 01 FF"},
      {[](ber_stream *s) { return ber_write_null(s); }, "05 00"},
      {[](ber_stream *s) { return ber_write_null_tagged(s, 1, 40); }, "5F 28 00"},
      {[](ber_stream *s) { return ber_write_char(s, 'C'); }, "0C 01 43"},
  };
  for (const row &r : rows) EXPECT_EQ(to_hex(encode(r.write)), to_hex(hex(r.octets)));
}

TEST(BerEncode, ArraysAndDefiniteLengths) {
  const int32_t five = 5;
  const int64_t mixed[] = {1, -1, 300};
  const int32_t flags[] = {1, 0, 7};
  const int32_t pair[] = {1, 2};
  const uint8_t small[] = {1, 200};
  const char ule[] = {'U', 'L', 'E'};
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_integer_array_int(s, 0, nullptr); }),
            hex("30 00"));
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_write_integer_array_int(s, 1, &five); }),
            hex("30 03 02 01 05"));
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_write_integer_array_int64(s, 3, mixed); }),
            hex("30 0A 02 01 01 02 01 FF 02 02 01 2C"));
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_write_boolean_array_int(s, 3, flags); }),
            hex("30 09 01 01 FF 01 01 00 01 01 FF"));
  EXPECT_EQ(encode([&](ber_stream *s) {
              return ber_write_tagged_integer_array_int(s, 1, 31, 2, pair);
            }),
            hex("7F 1F 06 02 01 01 02 01 02"));
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_write_int_uint8_seq(s, 2, small); }),
            hex("30 07 02 01 01 02 02 00 C8"));
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_write_char_seq(s, 3, ule); }),
            hex("30 09 0C 01 55 0C 01 4C 0C 01 45"));
  EXPECT_EQ(encode([](ber_stream *s) {
              return ber_write_bool_uint8_array_tagged(s, 2, 3, 0, nullptr);
            }),
            hex("A3 00"));
  int64_t mark = 0;
  EXPECT_EQ(encode([&](ber_stream *s) { return ber_begin_element(s, 1, 200, &mark); }),
            hex("7F 81 48 80"));  // left open: the placeholder stays

  // 150 contents octets: the long form, the contents moved up by one.
  int32_t fifty[50];
  for (int i = 0; i < 50; i++) fifty[i] = i;
  bytes b = encode([&](ber_stream *s) { return ber_write_integer_array_int(s, 50, fifty); });
  ASSERT_EQ(b.size(), 153u);
  EXPECT_EQ(to_hex(bytes(b.begin(), b.begin() + 9)), "30 81 96 02 01 00 02 01 01");
}

TEST(BerEncode, LargeArrayIsIndefiniteAndLeavesInFullBlocks) {
  std::vector<int32_t> v(40000, 70000);
  writer w;
  ASSERT_EQ(ber_write_integer_array_int(w.s, v.size(), v.data()), BER_OK);
  const std::vector<size_t> blocks = w.k.blocks;
  bytes b = w.finish();
  ASSERT_EQ(b.size(), 2u + 40000u * 5u + 2u);
  EXPECT_EQ(b[0], 0x30);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(to_hex(bytes(b.begin() + 2, b.begin() + 7)), "02 03 01 11 70");
  EXPECT_EQ(b[b.size() - 2], 0);
  EXPECT_EQ(b[b.size() - 1], 0);
  for (size_t n : blocks) EXPECT_EQ(n, 4096u);
}

TEST(BerEncode, ElementWhosePlaceholderLeftIsEndedByEndOfContents) {
  writer w;
  std::vector<int32_t> filler(4096, 0);  // 12288 contents octets
  int64_t mark = 0;
  ASSERT_EQ(ber_begin_element(w.s, 1, 1, &mark), BER_OK);
  ASSERT_EQ(mark, 2);
  ASSERT_EQ(ber_write_integer_array_int(w.s, filler.size(), filler.data()), BER_OK);
  ASSERT_EQ(ber_end_element(w.s, mark), BER_OK);
  bytes b = w.finish();
  EXPECT_EQ(to_hex(bytes(b.begin(), b.begin() + 4)), "61 80 30 80");
  EXPECT_EQ(to_hex(bytes(b.end() - 4, b.end())), "00 00 00 00");
}

TEST(BerEncode, WriteFailureStopsTheArray) {
  std::vector<int32_t> v(10000, 1);
  writer w;
  w.k.fail_at_call = 0;
  EXPECT_EQ(ber_write_integer_array_int(w.s, v.size(), v.data()), BER_IO_ERROR);
  // The stream is not written again after a failure; further writes are refused.
  for (int i = 0; i < 2000; i++) ASSERT_NE(ber_write_integer_int(w.s, 1), BER_OK);
  ber_write_close(w.s);
  w.s = nullptr;
}

TEST(BerEncode, RealOctets) {
  struct row {
    double v;
    const char *octets;
  };
  const row rows[] = {
      {1.0, "09 03 80 00 01"},
      {3.0, "09 03 80 00 03"},
      {100.0, "09 03 80 02 19"},
      {0.5, "09 03 80 FF 01"},
      {-2.5, "09 03 C0 FF 05"},
      {0.1, "09 09 80 C9 0C CC CC CC CC CC CD"},
      {std::ldexp(1.0, 200), "09 04 81 00 C8 01"},
      {std::numeric_limits<double>::max(), "09 0A 81 03 CB 1F FF FF FF FF FF FF"},
      {std::ldexp(1.0, -1074), "09 04 81 FB CE 01"},
      {0.0, "09 00"},
      {-0.0, "09 01 43"},
      {INFINITY, "09 01 40"},
      {-INFINITY, "09 01 41"},
      {-std::numeric_limits<double>::quiet_NaN(), "09 01 42"},
  };
  for (const row &r : rows)
    EXPECT_EQ(to_hex(encode([&](ber_stream *s) { return ber_write_real_f64(s, r.v); })),
              to_hex(hex(r.octets)))
        << r.v;
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_real_f32(s, 0.1f); }),
            hex("09 05 80 E5 CC CC CD"));
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_real_f32(s, std::ldexp(1.0f, -149)); }),
            hex("09 04 81 FF 6B 01"));
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_f64_tagged(s, 1, 5, 1.0); }),
            hex("45 03 80 00 01"));
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_f64_tagged(s, 1, 5, 0.0); }),
            hex("45 00"));
}

TEST(BerEncode, TextOctets) {
  EXPECT_EQ(encode([](ber_stream *s) { return ber_write_text(s, ""); }), hex("0C 00"));
  std::string t200(200, 'a'), t70k(70000, 'b');
  bytes b = encode([&](ber_stream *s) { return ber_write_text(s, t200.c_str()); });
  EXPECT_EQ(to_hex(bytes(b.begin(), b.begin() + 3)), "0C 81 C8");
  EXPECT_EQ(b.size(), 203u);
  b = encode([&](ber_stream *s) { return ber_write_text(s, t70k.c_str()); });
  EXPECT_EQ(to_hex(bytes(b.begin(), b.begin() + 5)), "0C 83 01 11 70");
  EXPECT_EQ(b.size(), 70005u);
  EXPECT_EQ(std::string(b.begin() + 5, b.end()), t70k);
}

// ---------------------------------------------------------------- round trips

template <class T> std::vector<T> sample_values() {
  std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1),
                      T(127), (T)(uint64_t)128};
  if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-1), T(-128)});
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200; i++) {
    const int bits = 1 + (int)(rng() % (8 * sizeof(T)));
    uint64_t r = rng() & (bits >= 64 ? ~0ull : ((1ull << bits) - 1));
    v.push_back((T)r);
  }
  return v;
}

struct codec_set {
  const char *name;
  std::function<void()> run;
};

template <class T, class W1, class R1, class WA, class RA, class WT, class RT>
void round_trip_ints(W1 w1, R1 r1, WA wa, RA ra, WT wt, RT rt) {
  const std::vector<T> values = sample_values<T>();
  writer w;
  for (T v : values) ASSERT_EQ(w1(w.s, v), BER_OK);
  for (T v : values) ASSERT_EQ(wt(w.s, 2, 1000, v), BER_OK);
  ASSERT_EQ(wa(w.s, values.size(), values.data()), BER_OK);
  bytes b = w.finish();
  reader r(b);
  for (T v : values) {
    T got{};
    ASSERT_EQ(r1(r.s, -1, &got), BER_OK);
    EXPECT_EQ(got, v);
  }
  for (T v : values) {
    T got{};
    ASSERT_EQ(rt(r.s, -1, 2, 1000, &got), BER_OK);
    EXPECT_EQ(got, v);
  }
  std::vector<T> got(values.size());
  ASSERT_EQ(ra(r.s, -1, got.size(), got.data()), BER_OK);
  EXPECT_EQ(got, values);
  EXPECT_EQ(r.offset(), (int64_t)b.size());
}

TEST(BerRoundTrip, IntegersOfEveryWidth) {
  round_trip_ints<int8_t>(ber_write_integer_char, ber_read_integer_char,
                          ber_write_integer_array_char, ber_read_integer_array_char,
                          ber_write_tagged_char, ber_read_tagged_char);
  round_trip_ints<int16_t>(ber_write_enumerated_short, ber_read_enumerated_short,
                           ber_write_enumerated_array_short, ber_read_enumerated_array_short,
                           ber_write_tagged_short, ber_read_tagged_short);
  round_trip_ints<int32_t>(ber_write_integer_int, ber_read_integer_int,
                           ber_write_integer_array_int, ber_read_integer_array_int,
                           ber_write_tagged_int, ber_read_tagged_int);
  round_trip_ints<int64_t>(ber_write_integer_int64, ber_read_integer_int64,
                           ber_write_integer_array_int64, ber_read_integer_array_int64,
                           ber_write_tagged_int64, ber_read_tagged_int64);
  round_trip_ints<uint8_t>(ber_write_integer_uchar, ber_read_integer_uchar, ber_write_int_uint8_seq,
                           ber_read_int_uint8_seq, ber_write_tagged_uchar, ber_read_tagged_uchar);
  round_trip_ints<uint16_t>(ber_write_int_uint16, ber_read_int_uint16, ber_write_enum_uint16_seq,
                            ber_read_enum_uint16_seq, ber_write_uint16_tagged,
                            ber_read_uint16_tagged);
  round_trip_ints<uint32_t>(ber_write_enum_uint32, ber_read_enum_uint32, ber_write_int_uint32_seq,
                            ber_read_int_uint32_seq, ber_write_uint32_tagged,
                            ber_read_uint32_tagged);
  round_trip_ints<uint64_t>(ber_write_int_uint64, ber_read_int_uint64, ber_write_int_uint64_seq,
                            ber_read_int_uint64_seq, ber_write_uint64_tagged,
                            ber_read_uint64_tagged);
}

template <class T, class W, class R, class WA, class RA>
void round_trip_bools(W w1, R r1, WA wa, RA ra) {
  const std::vector<T> values = sample_values<T>();
  writer w;
  for (T v : values) ASSERT_EQ(w1(w.s, v), BER_OK);
  ASSERT_EQ(wa(w.s, values.size(), values.data()), BER_OK);
  bytes b = w.finish();
  reader r(b);
  for (T v : values) {
    T got = 9;
    ASSERT_EQ(r1(r.s, -1, &got), BER_OK);
    EXPECT_EQ(got, T(v != 0));
  }
  std::vector<T> got(values.size());
  ASSERT_EQ(ra(r.s, -1, got.size(), got.data()), BER_OK);
  for (size_t i = 0; i < values.size(); i++) EXPECT_EQ(got[i], T(values[i] != 0));
}

TEST(BerRoundTrip, BooleansOfEveryWidth) {
  round_trip_bools<int8_t>(ber_write_boolean_char, ber_read_boolean_char,
                           ber_write_boolean_array_char, ber_read_boolean_array_char);
  round_trip_bools<int64_t>(ber_write_boolean_int64, ber_read_boolean_int64,
                            ber_write_boolean_array_int64, ber_read_boolean_array_int64);
  round_trip_bools<uint8_t>(ber_write_bool_uint8, ber_read_bool_uint8, ber_write_bool_uint8_seq,
                            ber_read_bool_uint8_seq);
  round_trip_bools<uint16_t>(ber_write_bool_uint16, ber_read_bool_uint16,
                             ber_write_bool_uint16_seq, ber_read_bool_uint16_seq);
  round_trip_bools<uint32_t>(ber_write_bool_uint32, ber_read_bool_uint32,
                             ber_write_bool_uint32_seq, ber_read_bool_uint32_seq);
  round_trip_bools<uint64_t>(ber_write_bool_uint64, ber_read_bool_uint64,
                             ber_write_bool_uint64_seq, ber_read_bool_uint64_seq);
}

template <class F, class U> void round_trip_reals(const std::vector<F> &values) {
  writer w;
  for (F v : values) ASSERT_EQ((std::is_same_v<F, double> ? (int (*)(ber_stream *, F))ber_write_real_f64
                                                          : (int (*)(ber_stream *, F))ber_write_real_f32)(w.s, v),
                               BER_OK);
  bytes b = w.finish();
  reader r(b);
  for (F v : values) {
    F got = 7;
    int st = std::is_same_v<F, double>
                 ? ber_read_real_f64(r.s, -1, (double *)(void *)&got)
                 : ber_read_real_f32(r.s, -1, (float *)(void *)&got);
    ASSERT_EQ(st, BER_OK);
    U a, g;
    std::memcpy(&a, &v, sizeof a);
    std::memcpy(&g, &got, sizeof g);
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(got));
      EXPECT_FALSE(std::signbit(got));
    } else {
      EXPECT_EQ(a, g) << v;
    }
  }
}

TEST(BerRoundTrip, RealsAreExact) {
  std::vector<double> d = {0.0,
                           -0.0,
                           INFINITY,
                           -INFINITY,
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::nextafter(std::numeric_limits<double>::min(), 0.0),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           1e20,
                           -1e20,
                           0.1,
                           1.0 / 3.0};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; i++) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    d.push_back(v);
  }
  round_trip_reals<double, uint64_t>(d);
  std::vector<float> f = {0.0f, -0.0f, INFINITY, -INFINITY, std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(), 0.1f};
  for (int i = 0; i < 2000; i++) {
    uint32_t bits = (uint32_t)rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    f.push_back(v);
  }
  round_trip_reals<float, uint32_t>(f);
}

TEST(BerRoundTrip, TaggedRealArrayEqualsSequence) {
  const double v[] = {1.0, -2.5, 0.0, 1e300};
  bytes a = encode([&](ber_stream *s) { return ber_write_real_f64_array_tagged(s, 0, 16, 4, v); });
  bytes b = encode([&](ber_stream *s) { return ber_write_real_f64_seq(s, 4, v); });
  EXPECT_EQ(a, b);
  reader r(a);
  double got[4];
  ASSERT_EQ(ber_read_real_f64_seq(r.s, -1, 4, got), BER_OK);
  EXPECT_EQ(std::memcmp(got, v, sizeof v), 0);
}

// ---------------------------------------------------------------- decoders

struct read_case {
  const char *octets;
  int status;
  double value;
};

TEST(BerDecode, RealForms) {
  const read_case cases[] = {
      {"09 03 90 01 01", BER_OK, 8.0},
      {"09 03 A0 01 01", BER_OK, 16.0},
      {"09 03 84 00 01", BER_OK, 2.0},
      {"09 04 83 00 00 01", BER_OK, 1.0},
      {"09 05 83 01 00 01 01", BER_OK, 2.0},
      {"09 05 83 02 00 01 01", BER_DOES_NOT_FIT, 7.0},
      {"09 03 80 00 06", BER_OK, 6.0},
      {"09 0B 80 00 01 00 00 00 00 00 00 00 00", BER_OK, 18446744073709551616.0},
      {"09 02 40 00", BER_OK, INFINITY},
      {"09 02 01 31", BER_DOES_NOT_FIT, 7.0},
      {"09 03 82 00 01", BER_DOES_NOT_FIT, 7.0},
      {"09 04 81 7F FF 01", BER_DOES_NOT_FIT, 7.0},
      {"09 04 81 80 00 01", BER_OK, 0.0},
      {"09 04 81 FB CD 01", BER_OK, 0.0},
      {"09 01 80", BER_DOES_NOT_FIT, 7.0},
      {"09 01 44", BER_DOES_NOT_FIT, 7.0},
      {"29 00", BER_WRONG_IDENTIFIER, 7.0},
  };
  for (const read_case &c : cases) {
    bytes b = hex(c.octets);
    b.push_back(0x05);  // a following element: the position must land on it
    b.push_back(0x00);
    reader r(b);
    double got = 7.0;
    EXPECT_EQ(ber_read_real_f64(r.s, -1, &got), c.status) << c.octets;
    EXPECT_EQ(got, c.value) << c.octets;
    if (c.status != BER_WRONG_IDENTIFIER) EXPECT_EQ(r.offset(), (int64_t)b.size() - 2) << c.octets;
  }
  reader r(hex("09 04 81 FB CE 01"));
  float f = 1.0f;
  EXPECT_EQ(ber_read_real_f32(r.s, -1, &f), BER_OK);
  EXPECT_EQ(f, 0.0f);
  reader big(hex("09 04 81 03 E4 01"));  // 2^996
  EXPECT_EQ(ber_read_real_f32(big.s, -1, &f), BER_DOES_NOT_FIT);
}

TEST(BerDecode, IntegersOutsideTheTargetRangeAreRefused) {
  struct c {
    const char *octets;
    int status;
    int64_t value;
  };
  auto as_char = [](const char *o, int8_t *v) {
    reader r(hex(o));
    return ber_read_integer_char(r.s, -1, v);
  };
  const c cases[] = {
      {"02 02 00 C8", BER_DOES_NOT_FIT, -56},  // 200 does not fit a signed 8-bit target
      {"02 02 FF 80", BER_OK, -128},           // a redundant sign octet: -128 fits
      {"02 02 01 2C", BER_DOES_NOT_FIT, 0x2C},
      {"02 01 FF", BER_OK, -1},
      {"02 00", BER_OK, 0},
  };
  for (const c &k : cases) {
    int8_t v = 99;
    EXPECT_EQ(as_char(k.octets, &v), k.status) << k.octets;
    EXPECT_EQ(v, k.value) << k.octets;
  }
  {
    reader r(hex("02 09 00 FF FF FF FF FF FF FF FF"));
    int64_t v = 0;
    EXPECT_EQ(ber_read_integer_int64(r.s, -1, &v), BER_DOES_NOT_FIT);
  }
  {
    reader r(hex("02 0A 00 00 FF FF FF FF FF FF FF FF 02 09 01 00 00 00 00 00 00 00 00 02 01 80"));
    uint64_t v = 0;
    EXPECT_EQ(ber_read_int_uint64(r.s, -1, &v), BER_OK);
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_EQ(ber_read_int_uint64(r.s, -1, &v), BER_DOES_NOT_FIT);
    EXPECT_EQ(ber_read_int_uint64(r.s, -1, &v), BER_OK);
    EXPECT_EQ(v, 128u);
  }
  {
    reader r(hex("02 01 FF 02 02 80 00 02 03 FF FF FF"));
    uint16_t v = 0;
    EXPECT_EQ(ber_read_int_uint16(r.s, -1, &v), BER_OK);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(ber_read_int_uint16(r.s, -1, &v), BER_OK);
    EXPECT_EQ(v, 32768);
    EXPECT_EQ(ber_read_int_uint16(r.s, -1, &v), BER_DOES_NOT_FIT);
  }
  {
    // An item that does not fit ends an array read with the same status.
    reader r(hex("30 09 02 01 01 02 02 01 00 02 01 03"));
    int8_t v[3] = {0, 0, 0};
    EXPECT_EQ(ber_read_integer_array_char(r.s, -1, 3, v), BER_DOES_NOT_FIT);
    EXPECT_EQ(v[0], 1);
  }
}

TEST(BerDecode, ArraysCountsAndLimits) {
  {
    reader r(hex("30 09 02 01 01 02 01 02 02 01 03 05 00"));
    int32_t v[3] = {};
    EXPECT_EQ(ber_read_integer_array_int(r.s, -1, 2, v), BER_OK);  // the third is skipped
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(r.offset(), 11);
  }
  {
    reader r(hex("30 80 02 01 01 02 01 02 02 01 03 00 00 05 00"));
    int32_t v[4] = {};
    EXPECT_EQ(ber_read_integer_array_int(r.s, -1, 4, v), BER_WRONG_IDENTIFIER);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(r.offset(), 13);
  }
  {
    // A definite array with fewer items than asked: the reader stops at its end.
    reader r(hex("30 06 02 01 01 02 01 02 02 01 03"));
    int32_t v[3] = {};
    EXPECT_EQ(ber_read_integer_array_int(r.s, -1, 3, v), BER_SHORT_ARRAY);
  }
  {
    reader r(hex("30 06 0A 01 01 0A 01 02"));
    int32_t v[2] = {};
    EXPECT_EQ(ber_read_integer_array_int(r.s, -1, 2, v), BER_WRONG_IDENTIFIER);
  }
  {
    reader r(hex("02 01 05"));
    int32_t v = 0;
    EXPECT_EQ(ber_read_integer_int(r.s, 0, &v), BER_END_OF_ELEMENT);
    EXPECT_EQ(r.offset(), 0);
  }
  for (const char *wrong : {"42 01 05", "22 03 02 01 05"}) {
    reader r(hex(wrong));
    int32_t v = 0;
    EXPECT_EQ(ber_read_integer_int(r.s, -1, &v), BER_WRONG_IDENTIFIER) << wrong;
  }
  {
    reader r(hex("5F 28 01 05 5F 29 01 05"));
    int32_t v = 0;
    EXPECT_EQ(ber_read_tagged_int(r.s, -1, 1, 40, &v), BER_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(ber_read_tagged_int(r.s, -1, 1, 40, &v), BER_WRONG_IDENTIFIER);
  }
  {
    reader r(hex("02 81 01 05"));
    int32_t v = 0;
    EXPECT_EQ(ber_read_integer_int(r.s, -1, &v), BER_OK);
    EXPECT_EQ(v, 5);
  }
}

TEST(BerDecode, BooleanAndNullHonourTheirLengths) {
  reader r(hex("01 01 05 01 01 00 01 02 FF 00 01 00 05 00 05 02 00 00 25 00 02 01 07"));
  int32_t b = 9;
  EXPECT_EQ(ber_read_boolean_int(r.s, -1, &b), BER_OK);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(ber_read_boolean_int(r.s, -1, &b), BER_OK);
  EXPECT_EQ(b, 0);
  b = 9;
  EXPECT_EQ(ber_read_boolean_int(r.s, -1, &b), BER_DOES_NOT_FIT);  // two contents octets
  EXPECT_EQ(b, 9);
  EXPECT_EQ(ber_read_boolean_int(r.s, -1, &b), BER_DOES_NOT_FIT);  // none
  EXPECT_EQ(ber_read_null(r.s, -1), BER_OK);
  EXPECT_EQ(ber_read_null(r.s, -1), BER_DOES_NOT_FIT);  // contents passed over
  EXPECT_EQ(ber_read_null(r.s, -1), BER_WRONG_IDENTIFIER);  // constructed
  int32_t v = 0;
  EXPECT_EQ(ber_read_integer_int(r.s, -1, &v), BER_OK);
  EXPECT_EQ(v, 7);
}

TEST(BerDecode, CharactersAndTexts) {
  {
    reader r(hex("0C 00 0C 03 41 42 43 02 01 01"));
    char c = 'x';
    EXPECT_EQ(ber_read_char(r.s, -1, &c), BER_OK);
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(ber_read_char(r.s, -1, &c), BER_OK);
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(r.offset(), 7);
  }
  {
    reader r(hex("0C 05 68 65 6C 6C 6F 0C 05 68 65 6C 6C 6F"));
    char buf[8];
    EXPECT_EQ(ber_read_text(r.s, -1, 4, buf), BER_DOES_NOT_FIT);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(r.offset(), 7);
    EXPECT_EQ(ber_read_text(r.s, -1, 6, buf), BER_OK);
    EXPECT_STREQ(buf, "hello");
  }
  {
    reader r(hex("2C 80 0C 02 61 62 0C 01 63 00 00 2C 00 2C 03 04 01 61"));
    char buf[8];
    EXPECT_EQ(ber_read_text(r.s, -1, 8, buf), BER_OK);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(r.offset(), 11);
    EXPECT_EQ(ber_read_text(r.s, -1, 8, buf), BER_OK);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ber_read_text(r.s, -1, 8, buf), BER_WRONG_IDENTIFIER);
  }
  {
    // Names of 2, 4 and 2 letters into pools of 10 and 8 octets.
    const char *names[] = {"ab", "cdef", "gh"};
    bytes b = encode([&](ber_stream *s) { return ber_write_text_seq(s, 3, names); });
    char pool[11], *table[3];
    reader r1(b);
    EXPECT_EQ(ber_read_text_seq(r1.s, -1, 3, table, 11, pool), BER_OK);
    EXPECT_STREQ(table[1], "cdef");
    EXPECT_STREQ(table[2], "gh");
    // A name that does not fit is an error, never a silent truncation.
    reader r2(b);
    EXPECT_EQ(ber_read_text_seq(r2.s, -1, 3, table, 10, pool), BER_DOES_NOT_FIT);
  }
  {
    // Segments nested deeper than the reader follows.
    bytes b;
    for (int i = 0; i < 40; i++) b.insert(b.end(), {0x2C, 0x80});
    b.insert(b.end(), {0x0C, 0x01, 0x61});
    for (int i = 0; i < 40; i++) b.insert(b.end(), {0x00, 0x00});
    reader r(b);
    char buf[8];
    EXPECT_EQ(ber_read_text(r.s, -1, 8, buf), BER_WRONG_IDENTIFIER);
  }
}

// ---------------------------------------------------------------- framing

TEST(BerFraming, HeadersLimitsAndMalformedLengths) {
  {
    reader r(hex("1F 81 00 05 01 02 03 04 05"));
    int c, k;
    uint32_t t;
    int64_t len;
    EXPECT_EQ(ber_peek_header(r.s, &c, &k, &t, &len), BER_OK);
    EXPECT_EQ(t, 128u);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(r.offset(), 0);
  }
  struct c {
    const char *octets;
    int status;
  };
  const c cases[] = {
      {"30", BER_END_OF_DATA},
      {"30 81", BER_END_OF_DATA},
      {"30 82 01 00", BER_END_OF_DATA},                              // contents missing
      {"30 89 00 00 00 00 00 00 00 00 01", BER_WRONG_IDENTIFIER},    // nine length octets
      {"30 88 80 00 00 00 00 00 00 00", BER_WRONG_IDENTIFIER},       // beyond 63 bits
      {"30 FF", BER_WRONG_IDENTIFIER},                               // reserved
      {"02 80 01 00 00", BER_WRONG_IDENTIFIER},                      // primitive, indefinite
      {"3F 90 80 80 80 00 00", BER_WRONG_IDENTIFIER},                // tag beyond 32 bits
      {"3F 81 81 81 81 81 01 00", BER_WRONG_IDENTIFIER},             // too many tag octets
      {"3F 81", BER_END_OF_DATA},                                    // tag cut short
  };
  for (const c &k : cases) {
    reader r(hex(k.octets));
    int cls, cons;
    uint32_t tag;
    int64_t end;
    EXPECT_EQ(ber_read_header(r.s, -1, &cls, &cons, &tag, &end), k.status) << k.octets;
  }
  {
    // A child reaching past its parent's end.
    reader r(hex("61 03 62 05 02 01 01 00 00"));
    int64_t end = 0, end2 = 0;
    ASSERT_EQ(ber_read_begin_element(r.s, -1, 1, 1, &end), BER_OK);
    EXPECT_EQ(ber_read_begin_element(r.s, end, 1, 2, &end2), BER_WRONG_IDENTIFIER);
  }
  {
    reader r(hex("41 00"));
    int64_t end = 0;
    EXPECT_EQ(ber_read_begin_element(r.s, -1, 1, 1, &end), BER_WRONG_IDENTIFIER);
    EXPECT_EQ(r.offset(), 2);
  }
}

TEST(BerFraming, PeekAndSkip) {
  {
    reader r(hex("61 80 62 80 02 01 01 00 00 30 80 00 00 00 00 05 00"));
    EXPECT_EQ(ber_skip_element(r.s, -1), BER_OK);
    EXPECT_EQ(r.offset(), 15);
    int c = 9;
    uint32_t t = 9;
    EXPECT_EQ(ber_peek_next(r.s, -1, &c, &t), BER_OK);
    EXPECT_EQ(t, 5u);
    EXPECT_EQ(ber_peek_next(r.s, r.offset(), &c, &t), BER_OK);
    EXPECT_EQ(t, 0u);
  }
  {
    // Indefinite nesting beyond the bound is refused, not followed.
    bytes b;
    for (int i = 0; i < 100; i++) b.insert(b.end(), {0x30, 0x80});
    for (int i = 0; i < 100; i++) b.insert(b.end(), {0x00, 0x00});
    reader r(b);
    EXPECT_EQ(ber_skip_element(r.s, -1), BER_WRONG_IDENTIFIER);
  }
  {
    // A long skip streams through the input in blocks.
    bytes b = {0x04, 0x83, 0x01, 0x00, 0x00};
    b.resize(5 + 65536, 0xAB);
    b.insert(b.end(), {0x05, 0x00});
    reader r(b, 1000);
    EXPECT_EQ(ber_skip_element(r.s, -1), BER_OK);
    EXPECT_EQ(ber_read_null(r.s, -1), BER_OK);
  }
  {
    reader r(hex("04 05 01 02"));
    EXPECT_EQ(ber_skip_element(r.s, -1), BER_END_OF_DATA);
  }
}

TEST(BerStreams, ShortInputAndReadErrors) {
  reader one(hex("30"));
  int c, k;
  uint32_t t;
  int64_t e;
  EXPECT_EQ(ber_read_header(one.s, -1, &c, &k, &t, &e), BER_END_OF_DATA);
  source src;
  src.fail = true;
  EXPECT_EQ(ber_read_open(&src, source::read), nullptr);
  // A failure after the first block.
  source later;
  later.data.assign(10000, 0x05);
  later.data[0] = 0x04;
  later.data[1] = 0x82;
  later.data[2] = 0x20;
  later.data[3] = 0x00;
  ber_read_stream *s = ber_read_open(&later, source::read);
  ASSERT_NE(s, nullptr);
  later.fail = true;
  EXPECT_EQ(ber_skip_element(s, -1), BER_IO_ERROR);
  ber_read_close(s);
}

}  // namespace
