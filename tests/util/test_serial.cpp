#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "kalvo.h"
#include "util/serial.h"

namespace {

std::vector<unsigned char> payload(KLVSERIALIZERptr s) {
  auto *p = (const unsigned char *)KLVserializerpayload(s);
  return std::vector<unsigned char>(p, p + KLVserializerlength(s));
}
int64_t capacity(KLVSERIALIZERptr s) { return reinterpret_cast<ser_record *>(s)->capacity; }

}  // namespace

TEST(Serializer, BigEndianEncoding) {
  KLVSERIALIZERptr s = nullptr;
  ASSERT_EQ(KLVserializercreate(&s), 0);
  EXPECT_EQ(KLVserializerlength(s), 0);
  EXPECT_EQ(KLVserializerpayload(s), nullptr);
  struct Case {
    std::function<int(KLVSERIALIZERptr)> add;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {[](KLVSERIALIZERptr x) { return x->addint(x, 1); }, {0, 0, 0, 1}},
      {[](KLVSERIALIZERptr x) { return x->addshort(x, -2); }, {0xff, 0xfe}},
      {[](KLVSERIALIZERptr x) { return x->adddouble(x, 1.0); }, {0x3f, 0xf0, 0, 0, 0, 0, 0, 0}},
      {[](KLVSERIALIZERptr x) { return x->addbyte(x, 0xab); }, {0xab}},
      {[](KLVSERIALIZERptr x) { return x->addlong(x, 0x0102030405060708LL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
      {[](KLVSERIALIZERptr x) { return x->addfloat(x, -2.0f); }, {0xc0, 0, 0, 0}},
      {[](KLVSERIALIZERptr x) {
         const KLVSHORT v[] = {1, 0x7fff};
         return x->addshorts(x, 2, v);
       }, {0, 1, 0x7f, 0xff}},
      {[](KLVSERIALIZERptr x) { return x->addints(x, 0, nullptr); }, {}},
      {[](KLVSERIALIZERptr x) { return x->adddoubles(x, -4, nullptr); }, {}},
  };
  for (const Case &c : cases) {
    size_t before = payload(s).size();
    ASSERT_EQ(c.add(s), 0);
    std::vector<unsigned char> all = payload(s);
    EXPECT_EQ(std::vector<unsigned char>(all.begin() + before, all.end()), c.bytes);
  }
  EXPECT_EQ(capacity(s), 1024);
  KLVserializerdestroy(s);
  KLVserializerdestroy(nullptr);
}

TEST(Serializer, GrowthRule) {
  KLVSERIALIZERptr s = nullptr;
  ASSERT_EQ(KLVSserializercreate(&s), 0);
  std::vector<KLVBYTE> big(3000, 7);
  ASSERT_EQ(s->addbytes(s, 3000, big.data()), 0);
  EXPECT_EQ(capacity(s), 3000);
  ASSERT_EQ(s->addbyte(s, 1), 0);
  EXPECT_EQ(capacity(s), 6000);
  std::vector<KLVINT> ints(3000, 1);  // 12000 bytes: more than doubling gives
  ASSERT_EQ(s->addints(s, 3000, ints.data()), 0);
  EXPECT_EQ(capacity(s), 3001 + 12000);
  EXPECT_EQ(KLVLserializerlength(s), 15001);
  KLVLserializerdestroy(s);
}

TEST(Serializer, HugeCountsAreRefused) {
  KLVSERIALIZERptr s = nullptr;
  ASSERT_EQ(KLVserializercreate(&s), 0);
  ASSERT_EQ(s->addint(s, 5), 0);
  const KLVLONG huge[] = {std::numeric_limits<KLVLONG>::max(), std::numeric_limits<KLVLONG>::max() / 8,
                          (KLVLONG)1 << 50};
  double one = 1.0;
  for (KLVLONG n : huge) {
    EXPECT_EQ(s->adddoubles(s, n, &one), KLVERR_NO_MEMORY);
    EXPECT_EQ(s->addbytes(s, n, (const KLVBYTE *)&one), KLVERR_NO_MEMORY);
  }
  EXPECT_EQ(KLVserializerlength(s), 4);
  EXPECT_EQ(capacity(s), 1024);
  KLVserializerdestroy(s);
}

TEST(Deserializer, UnderrunLeavesEverythingAlone) {
  const unsigned char buf[] = {0x12, 0x34, 0x56};
  KLVDESERIALIZERptr d = nullptr;
  ASSERT_EQ(KLVdeserializercreate(&d, 3, buf), 0);
  KLVINT i = 99;
  EXPECT_EQ(d->getint(d, &i), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(i, 99);
  EXPECT_EQ(KLVdeserializerleft(d), 3);
  KLVSHORT sh = 0;
  EXPECT_EQ(d->getshort(d, &sh), 0);
  EXPECT_EQ(sh, 0x1234);
  EXPECT_EQ(KLVdeserializerleft(d), 1);
  double dd[2] = {1.5, 2.5};
  EXPECT_EQ(d->getdoubles(d, 2, dd), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(d->getdoubles(d, std::numeric_limits<KLVLONG>::max(), dd), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(dd[0], 1.5);
  EXPECT_EQ(d->getdoubles(d, 0, nullptr), 0);
  KLVBYTE b = 0;
  EXPECT_EQ(d->getbyte(d, &b), 0);
  EXPECT_EQ(b, 0x56);
  EXPECT_EQ(KLVdeserializerleft(d), 0);
  KLVdeserializerdestroy(d);
  KLVdeserializerdestroy(nullptr);

  EXPECT_EQ(KLVdeserializercreate(&d, -1, buf), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(KLVdeserializercreate(&d, 4, nullptr), KLVERR_NULL_POINTER);
  ASSERT_EQ(KLVLdeserializercreate(&d, 0, nullptr), 0);
  EXPECT_EQ(d->getbyte(d, &b), KLVERR_BAD_ARGUMENT);
  KLVLdeserializerdestroy(d);
}

TEST(Serializer, RoundTrip) {
  KLVSERIALIZERptr s = nullptr;
  ASSERT_EQ(KLVserializercreate(&s), 0);
  const KLVBYTE bytes[] = {0, 255, 17};
  const KLVSHORT shorts[] = {-32768, 32767, 0};
  const KLVINT ints[] = {INT32_MIN, -1, INT32_MAX};
  const KLVLONG longs[] = {INT64_MIN, -1, INT64_MAX};
  const float floats[] = {-0.0f, std::numeric_limits<float>::infinity(), 1e-40f};
  const double doubles[] = {std::nan("0x5"), -0.0, 1e-310};
  ASSERT_EQ(s->addbyte(s, 9), 0);
  ASSERT_EQ(s->addshort(s, -300), 0);
  ASSERT_EQ(s->addint(s, 123456789), 0);
  ASSERT_EQ(s->addlong(s, -9876543210LL), 0);
  ASSERT_EQ(s->addfloat(s, 3.25f), 0);
  ASSERT_EQ(s->adddouble(s, -1.0 / 3.0), 0);
  ASSERT_EQ(s->addbytes(s, 3, bytes), 0);
  ASSERT_EQ(s->addshorts(s, 3, shorts), 0);
  ASSERT_EQ(s->addints(s, 3, ints), 0);
  ASSERT_EQ(s->addlongs(s, 3, longs), 0);
  ASSERT_EQ(s->addfloats(s, 3, floats), 0);
  ASSERT_EQ(s->adddoubles(s, 3, doubles), 0);
  const int64_t len = KLVserializerlength(s);
  EXPECT_EQ(len, 1 + 2 + 4 + 8 + 4 + 8 + 3 + 6 + 12 + 24 + 12 + 24);

  KLVDESERIALIZERptr d = nullptr;
  ASSERT_EQ(KLVdeserializercreate(&d, len, KLVserializerpayload(s)), 0);
  KLVBYTE b;
  KLVSHORT sh;
  KLVINT i;
  KLVLONG l;
  float f;
  double x;
  KLVBYTE b3[3];
  KLVSHORT s3[3];
  KLVINT i3[3];
  KLVLONG l3[3];
  float f3[3];
  double d3[3];
  ASSERT_EQ(d->getbyte(d, &b), 0);
  ASSERT_EQ(d->getshort(d, &sh), 0);
  ASSERT_EQ(d->getint(d, &i), 0);
  ASSERT_EQ(d->getlong(d, &l), 0);
  ASSERT_EQ(d->getfloat(d, &f), 0);
  ASSERT_EQ(d->getdouble(d, &x), 0);
  ASSERT_EQ(d->getbytes(d, 3, b3), 0);
  ASSERT_EQ(d->getshorts(d, 3, s3), 0);
  ASSERT_EQ(d->getints(d, 3, i3), 0);
  ASSERT_EQ(d->getlongs(d, 3, l3), 0);
  ASSERT_EQ(d->getfloats(d, 3, f3), 0);
  ASSERT_EQ(d->getdoubles(d, 3, d3), 0);
  EXPECT_EQ(KLVdeserializerleft(d), 0);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(sh, -300);
  EXPECT_EQ(i, 123456789);
  EXPECT_EQ(l, -9876543210LL);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(x, -1.0 / 3.0);
  EXPECT_EQ(std::memcmp(b3, bytes, sizeof b3), 0);
  EXPECT_EQ(std::memcmp(s3, shorts, sizeof s3), 0);
  EXPECT_EQ(std::memcmp(i3, ints, sizeof i3), 0);
  EXPECT_EQ(std::memcmp(l3, longs, sizeof l3), 0);
  EXPECT_EQ(std::memcmp(f3, floats, sizeof f3), 0);   // bit for bit
  EXPECT_EQ(std::memcmp(d3, doubles, sizeof d3), 0);  // NaN payload and signed zero too
  KLVdeserializerdestroy(d);
  KLVserializerdestroy(s);
}
