#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "env/env.h"
#include "kalvo.h"
#include "util/wordlz.h"

namespace {

struct WordLz : ::testing::Test {
  klvenv *env = nullptr;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override { env_destroy(&env); }

  // Compressed stream of `in`, or an empty vector when it stays uncompressed.
  std::vector<unsigned char> compress(const std::vector<unsigned char> &in) {
    const int64_t n = (int64_t)in.size();
    // Exactly n bytes of output room, on the heap so that overruns are caught.
    std::unique_ptr<unsigned char[]> out(new unsigned char[n ? n : 1]);
    int64_t size = -1;
    wordlz_compress(env, n, in.data(), &size, out.get());
    EXPECT_TRUE(size < n || size == n + 1) << size;
    if (size == n + 1) return {};
    return std::vector<unsigned char>(out.get(), out.get() + size);
  }
  void expect_round_trip(const std::vector<unsigned char> &in, bool must_compress) {
    std::vector<unsigned char> c = compress(in);
    if (must_compress) {
      ASSERT_FALSE(c.empty());
    }
    if (c.empty()) return;
    std::unique_ptr<unsigned char[]> back(new unsigned char[in.size()]);
    ASSERT_EQ(wordlz_decompress((int64_t)c.size(), c.data(), (int64_t)in.size(), back.get()), 0);
    EXPECT_EQ(std::memcmp(back.get(), in.data(), in.size()), 0);
  }
};

std::vector<unsigned char> from_words(const std::vector<uint32_t> &w, size_t tail = 0) {
  std::vector<unsigned char> b(w.size() * 4 + tail);
  std::memcpy(b.data(), w.data(), w.size() * 4);
  for (size_t i = 0; i < tail; i++) b[w.size() * 4 + i] = (unsigned char)(0xa0 + i);
  return b;
}

}  // namespace

TEST_F(WordLz, ZeroWordsBecomeZeroRuns) {
  std::vector<unsigned char> in = from_words(std::vector<uint32_t>(1000, 0));
  std::vector<unsigned char> c = compress(in);
  ASSERT_EQ(c.size(), 29u);
  // Four zero-run items (270, 270, 270, 190), then four padding literals.
  const std::vector<unsigned char> head = {0x0f, 0xff, 0xff, 255, 0xff, 0xff, 255,
                                           0xff, 0xff, 255,  0xff, 0xff, 175};
  EXPECT_EQ(std::vector<unsigned char>(c.begin(), c.begin() + 13), head);
  for (size_t i = 13; i < 29; i++) EXPECT_EQ(c[i], 0);
  std::vector<unsigned char> back(4000, 1);
  ASSERT_EQ(wordlz_decompress(29, c.data(), 4000, back.data()), 0);
  EXPECT_EQ(back, in);
}

TEST_F(WordLz, ShortOrRandomInputStaysUncompressed) {
  EXPECT_TRUE(compress({1, 2, 3}).empty());
  EXPECT_TRUE(compress({}).empty());
  std::mt19937 rng(1);
  std::vector<uint32_t> w(5000);
  for (auto &x : w) x = rng();
  EXPECT_TRUE(compress(from_words(w)).empty());
}

TEST_F(WordLz, TailBytesFollowRaw) {
  std::vector<unsigned char> in = from_words(std::vector<uint32_t>(50, 0), 3);
  std::vector<unsigned char> c = compress(in);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(std::vector<unsigned char>(c.end() - 3, c.end()), (std::vector<unsigned char>{0xa0, 0xa1, 0xa2}));
  expect_round_trip(in, true);
}

TEST_F(WordLz, SingleRepeatIsAOneWordMatch) {
  // Words 0..4, then word 0 again at distance 5, then zeros to make it pay.
  std::vector<uint32_t> w = {11, 12, 13, 14, 15, 11};
  w.resize(40, 0);
  std::vector<unsigned char> c = compress(from_words(w));
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], 0x20 | 0x40);  // item 5 is a match; item 6 the zero run
  EXPECT_EQ(c[1 + 20], 0x00);    // length 1: (1 - 1) << 4, distance 5: code 4
  EXPECT_EQ(c[1 + 21], 0x04);
}

TEST_F(WordLz, RepeatedBlockGivesLongMatches) {
  std::vector<uint32_t> w(300);
  for (int i = 0; i < 300; i++) w[i] = 1000 + 7 * i;
  w.insert(w.end(), w.begin(), w.end());
  std::vector<unsigned char> c = compress(from_words(w));
  ASSERT_FALSE(c.empty());
  // 300 literals make 37 full groups and 4 literals of group 38, whose items
  // 4 and 5 are the matches: 270 words and 30 words, both at distance 300.
  const size_t g = 37 * 33;
  EXPECT_EQ(c[g], 0x30);
  const unsigned char *m = &c[g + 1 + 16];
  EXPECT_EQ(m[0], 0xf0 | (299 >> 8));
  EXPECT_EQ(m[1], 299 & 0xff);
  EXPECT_EQ(m[2], 255);
  EXPECT_EQ(m[3], 0xf0 | (299 >> 8));
  EXPECT_EQ(m[4], 299 & 0xff);
  EXPECT_EQ(m[5], 15);
  expect_round_trip(from_words(w), true);
}

TEST_F(WordLz, RoundTripsOfStructuredData) {
  std::mt19937 rng(42);
  for (int trial = 0; trial < 40; trial++) {
    int words = (int)(rng() % 20000) + 1;
    std::vector<uint32_t> w(words);
    uint32_t alphabet = 1 + rng() % 64;
    for (int i = 0; i < words; i++) {
      switch (rng() % 4) {
        case 0: w[i] = 0; break;
        case 1: w[i] = (uint32_t)(rng() % alphabet); break;
        case 2: w[i] = i >= 3 ? w[i - 3] : 5u; break;
        default: w[i] = i >= 5000 ? w[i - 4095 + rng() % 10] : 9u; break;
      }
    }
    // Doubles with repeated values, as the matrix arrays hold.
    std::vector<unsigned char> in = from_words(w, trial % 4);
    expect_round_trip(in, false);
  }
  std::vector<double> d(5000);
  for (size_t i = 0; i < d.size(); i++) d[i] = (i % 7 == 0) ? 0.0 : 1.0 + (double)(i % 13);
  std::vector<unsigned char> in(d.size() * 8);
  std::memcpy(in.data(), d.data(), in.size());
  expect_round_trip(in, true);
}

// Damaged or truncated streams are refused, never decoded out of bounds.
TEST_F(WordLz, CorruptStreamsAreRefused) {
  std::mt19937 rng(7);
  std::vector<uint32_t> w(3000);
  for (int i = 0; i < 3000; i++) w[i] = (i % 5 == 0) ? 0 : (uint32_t)(rng() % 8);
  std::vector<unsigned char> in = from_words(w, 2);
  std::vector<unsigned char> c = compress(in);
  ASSERT_FALSE(c.empty());
  const int64_t n = (int64_t)in.size();
  int refused = 0;
  for (int trial = 0; trial < 2000; trial++) {
    std::vector<unsigned char> bad = c;
    if (trial % 3 == 0) {
      bad.resize(rng() % bad.size());
    } else {
      for (int k = 0; k < 1 + trial % 4; k++) bad[rng() % bad.size()] ^= (unsigned char)(1 + rng() % 255);
    }
    std::unique_ptr<unsigned char[]> in_copy(new unsigned char[bad.size() ? bad.size() : 1]);
    if (!bad.empty()) std::memcpy(in_copy.get(), bad.data(), bad.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[n]);
    int st = wordlz_decompress((int64_t)bad.size(), in_copy.get(), n, out.get());
    EXPECT_TRUE(st == 0 || st == KLVERR_DECOMPRESSION);
    refused += st != 0;
  }
  EXPECT_GE(refused, 600);  // at least every truncated stream
  std::vector<unsigned char> out(n);
  EXPECT_EQ(wordlz_decompress(-1, c.data(), n, out.data()), KLVERR_DECOMPRESSION);
  std::vector<unsigned char> longer(2 * n);  // more words than the stream holds
  EXPECT_EQ(wordlz_decompress((int64_t)c.size(), c.data(), 2 * n, longer.data()), KLVERR_DECOMPRESSION);
  EXPECT_EQ(wordlz_decompress(1, c.data(), 0, nullptr), KLVERR_DECOMPRESSION);
}
