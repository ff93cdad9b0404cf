// SAV value layer: the elements each value kind becomes, the mapping of codec
// results to error codes, the allocating readers' bounds, and name tables
// stored through the layer.
#include <cstring>
#include <string>

#include "ber_test_util.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savvalue.h"
#include "kalvo.h"
#include "../lp/lp_test_util.h"

using namespace ber_test;

namespace {

// A value-layer writer into memory.
struct sav_writer_fixture {
  klvenv *env;
  writer w;
  sav_stream s{};
  explicit sav_writer_fixture(klvenv *e) : env(e) {
    s.stream = w.s;
    s.env = env;
  }
  bytes finish() { return w.finish(); }
};

// A value-layer reader over bytes, optionally inside an outer element
// [APPLICATION 1] whose header is read first.
struct sav_reader_fixture {
  reader r;
  sav_stream s{};
  sav_reader_fixture(klvenv *env, const bytes &b) : r(b) {
    s.stream = r.s;
    s.env = env;
  }
};

template <class F> bytes write_with(klvenv *env, F f) {
  sav_writer_fixture fx(env);
  EXPECT_EQ(f(&fx.s), 0);
  return fx.finish();
}

struct SavValue : ::testing::Test {
  lp_test::env_holder h;
  klvenv *env() { return h.env; }
};

TEST_F(SavValue, ElementsOfTheValueKinds) {
  klvenv *e = env();
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_bool(s, 2); }), hex("01 01 FF"));
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_int(s, 300); }), hex("02 02 01 2C"));
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_uint32(s, 4294967295u); }),
            hex("02 05 00 FF FF FF FF"));
  const char le[] = {'L', 'E'};
  EXPECT_EQ(write_with(e, [&](sav_stream *s) { return sav_write_char_array(s, 2, le, -1); }),
            hex("30 06 0C 01 4C 0C 01 45"));
  EXPECT_EQ(write_with(e, [&](sav_stream *s) { return sav_write_char_array(s, 2, le, 15); }),
            hex("6F 06 0C 01 4C 0C 01 45"));
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_string(s, nullptr); }),
            hex("78 03 02 01 FF"));
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_string(s, "ab"); }),
            hex("78 0B 02 01 02 30 06 0C 01 61 0C 01 62"));
  EXPECT_EQ(write_with(e, [](sav_stream *s) { return sav_write_sparse_vector(s, 3, nullptr, nullptr); }),
            hex("68 07 02 01 FF 30 00 30 00"));
  const int32_t first[] = {1, 0};
  EXPECT_EQ(write_with(e, [&](sav_stream *s) {
              return sav_write_int_array_pair(s, 2, first, 5, nullptr);
            }),
            hex("6A 10 02 01 02 30 06 02 01 01 02 01 00 02 01 FF 30 00"));
  // The tag argument is not compared: the innermost element is closed.
  EXPECT_EQ(write_with(e, [](sav_stream *s) {
              int st = sav_begin_element(s, 3);
              return st ? st : sav_end_element(s, 99);
            }),
            hex("63 00"));
}

TEST_F(SavValue, ReadsAndErrorCodes) {
  klvenv *e = env();
  {
    sav_reader_fixture fx(e, hex("01 01 05 02 05 01 00 00 00 00 02 05 01 00 00 00 00"));
    int b = 0;
    int32_t i = 0;
    int64_t l = 0;
    EXPECT_EQ(sav_read_bool(&fx.s, &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(sav_read_int(&fx.s, &i), KLVERR_SAV_FILE_VALUE);
    EXPECT_EQ(sav_read_int64(&fx.s, &l), 0);
    EXPECT_EQ(l, 4294967296LL);
  }
  {
    bytes b = write_with(e, [](sav_stream *s) {
      int st = sav_write_string(s, "ab");
      if (!st) st = sav_write_string(s, nullptr);
      return st;
    });
    sav_reader_fixture fx(e, b);
    char *t = nullptr;
    ASSERT_EQ(sav_read_string(&fx.s, &t), 0);
    EXPECT_STREQ(t, "ab");
    env_free_and_null(e, t);
    ASSERT_EQ(sav_read_string(&fx.s, &t), 0);
    EXPECT_EQ(t, nullptr);
  }
  {
    // A text whose length exceeds the characters that follow inside its element.
    sav_reader_fixture fx(e, hex("78 08 02 01 05 30 03 0C 01 61"));
    char *t = nullptr;
    EXPECT_EQ(sav_read_string(&fx.s, &t), KLVERR_SAV_FILE_DATA);
    EXPECT_EQ(t, nullptr);
  }
  {
    sav_reader_fixture fx(e, hex("68 07 02 01 FF 30 00 30 00"));
    int32_t n = 7, *ind = nullptr;
    double *val = nullptr;
    EXPECT_EQ(sav_read_sparse_vector(&fx.s, &n, &ind, &val), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ind, nullptr);
  }
  {
    sav_reader_fixture fx(e, hex("6B 0C 02 01 FF 02 01 00 30 00 30 00 30 00"));
    int32_t m = 0, *ind = nullptr;
    int64_t z = 0, *beg = nullptr;
    double *val = nullptr, *rhs = nullptr;
    char *sense = nullptr;
    EXPECT_EQ(sav_read_row_set(&fx.s, &m, &z, &beg, &ind, &val, &sense, &rhs),
              KLVERR_SAV_FILE_DATA);
    EXPECT_EQ(beg, nullptr);
    EXPECT_EQ(m, 0);
  }
  {
    // count 3 on a SEQUENCE of two INTEGERs inside a definite element
    sav_reader_fixture fx(e, hex("61 08 30 06 02 01 01 02 01 02"));
    ASSERT_EQ(sav_read_begin_element(&fx.s, 1), 0);
    int32_t v[3];
    EXPECT_EQ(sav_read_int_array(&fx.s, 3, v), KLVERR_SAV_FILE_DATA);
  }
  {
    sav_reader_fixture fx(e, hex("61 04 09 00 69 00 61 00"));
    ASSERT_EQ(sav_read_begin_element(&fx.s, 1), 0);
    int found = 0;
    EXPECT_EQ(sav_read_peek_tag(&fx.s, 9, &found), 0);
    EXPECT_EQ(found, 1);
    double d = 1;
    EXPECT_EQ(sav_read_double(&fx.s, &d), 0);
    EXPECT_EQ(sav_read_peek_tag(&fx.s, 9, &found), 0);
    EXPECT_EQ(found, 1);  // [APPLICATION 9]
    EXPECT_EQ(sav_read_end_element(&fx.s, 1), 0);
    ASSERT_EQ(sav_read_begin_element(&fx.s, 1), 0);
    EXPECT_EQ(sav_read_peek_tag(&fx.s, 1, &found), 0);  // at the element's end: no
    EXPECT_EQ(found, 0);
    EXPECT_EQ(fx.s.extra_data, 1);
  }
}

int read_one_int(sav_stream *s, int64_t i, void *user) {
  return sav_read_int(s, &static_cast<int32_t *>(user)[i]);
}

TEST_F(SavValue, SequenceByCallbackSkipsTheRestWithoutWarning) {
  sav_reader_fixture fx(env(), hex("61 0B 30 09 02 01 01 02 01 02 02 01 03"));
  ASSERT_EQ(sav_read_begin_element(&fx.s, 1), 0);
  int32_t v[2] = {};
  EXPECT_EQ(sav_read_seq_of(&fx.s, 2, read_one_int, v), 0);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(sav_read_end_element(&fx.s, 1), 0);
  EXPECT_EQ(fx.s.extra_data, 0);
}

TEST_F(SavValue, NestingIsBounded) {
  sav_writer_fixture fx(env());
  for (int i = 0; i < SAV_MAX_DEPTH; i++) ASSERT_EQ(sav_begin_element(&fx.s, 1), 0);
  EXPECT_EQ(sav_begin_element(&fx.s, 1), KLVERR_SAV_FILE_DATA);
  bytes b;
  for (int i = 0; i < 200; i++) b.insert(b.end(), {0x61, 0x80});
  sav_reader_fixture rx(env(), b);
  int st = 0;
  for (int i = 0; i < 200 && !st; i++) st = sav_read_begin_element(&rx.s, 1);
  EXPECT_EQ(st, KLVERR_SAV_FILE_DATA);
  EXPECT_EQ(rx.s.depth, (uint32_t)SAV_MAX_DEPTH);
}

TEST(SavValueAlloc, HugeCountsDoNotSizeAllocations) {
  lp_test::test_allocator a;
  lp_test::env_holder h(&a);
  klvenv *env = h.env;
  {
    // A definite SEQUENCE of two items claimed to hold 2^40: refused at once.
    sav_reader_fixture fx(env, hex("30 06 02 01 01 02 01 02"));
    int32_t *out = nullptr;
    const uint64_t before = a.bytes;
    EXPECT_EQ(sav_read_alloc_int_array(&fx.s, int64_t(1) << 40, -1, &out), KLVERR_SAV_FILE_DATA);
    EXPECT_EQ(a.bytes, before);
  }
  {
    // The same in the indefinite form: the array grows with the data only.
    sav_reader_fixture fx(env, hex("30 80 02 01 01 02 01 02 00 00"));
    double *out = nullptr;
    const uint64_t before = a.bytes;
    EXPECT_EQ(sav_read_alloc_double_array(&fx.s, int64_t(1) << 40, -1, &out), KLVERR_SAV_FILE_DATA);
    EXPECT_LT(a.bytes - before, 1u << 20);
    EXPECT_EQ(out, nullptr);
  }
  {
    // Names whose text size claims far more than the names hold.
    const char *names[] = {"a", "bc"};
    bytes b = write_with(env, [&](sav_stream *s) { return sav_write_string_array(s, 2, names); });
    sav_reader_fixture fx(env, b);
    char **tab = nullptr, *text = nullptr;
    int64_t used = 0;
    const uint64_t before = a.bytes;
    ASSERT_EQ(sav_read_alloc_string_array(&fx.s, 2, int64_t(1) << 50, &tab, &text, &used), 0);
    EXPECT_LT(a.bytes - before, 1u << 20);
    EXPECT_EQ(used, 5);
    EXPECT_STREQ(tab[1], "bc");
    env_free(env, tab);
    env_free(env, text);
  }
  {
    // A name claiming 256 MB of which only a few thousand octets follow.
    bytes b = hex("30 80 0C 84 10 00 00 00");
    b.resize(b.size() + 6000, 'a');
    sav_reader_fixture fx(env, b);
    char **tab = nullptr, *text = nullptr;
    int64_t used = 0;
    const uint64_t before = a.bytes;
    EXPECT_EQ(sav_read_alloc_string_array(&fx.s, 1, int64_t(1) << 40, &tab, &text, &used),
              KLVERR_SAV_FILE_DATA);
    EXPECT_LT(a.bytes - before, 1u << 20);
    EXPECT_EQ(text, nullptr);
  }
  {
    // Memory refused while growing: 1001 and nothing left behind.
    std::vector<int32_t> v(70000, 3);
    bytes b = write_with(env, [&](sav_stream *s) { return sav_write_int_array(s, v.size(), v.data()); });
    sav_reader_fixture fx(env, b);
    int32_t *out = nullptr;
    a.budget = 1;
    EXPECT_EQ(sav_read_alloc_int_array(&fx.s, v.size(), -1, &out), KLVERR_NO_MEMORY);
    a.budget = -1;
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(SavValue, NameTableRoundTrip) {
  mem_allocator *al = env_allocator(env());
  int st = 0;
  nameset *set = nameset_create(al, 4, 16, 'x', 0, &st);
  ASSERT_NE(set, nullptr);
  const char *names[] = {"alpha", "", "gamma"};
  ASSERT_EQ(nameset_add(al, set, 3, names), 0);
  nameset_set_name_increment(set, 7);
  nameset_set_text_increment(set, 33);
  nameset_set_growth_mode(set, 1);
  bytes b = write_with(env(), [&](sav_stream *s) { return nameset_write_sav(s, set); });
  sav_reader_fixture fx(env(), b);
  nameset *back = nullptr;
  ASSERT_EQ(nameset_read_sav(&fx.s, &back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(nameset_count(back), 3);
  for (int i = 0; i < 3; i++) EXPECT_STREQ(nameset_get(back, i), nameset_get(set, i));
  EXPECT_EQ(back->letter, 'x');
  EXPECT_EQ(nameset_name_increment(back), 7);
  EXPECT_EQ(nameset_text_increment(back), 33);
  EXPECT_EQ(back->growth_mode, 1);
  EXPECT_EQ(back->packed, 1);
  EXPECT_EQ(back->dead_bytes, 0);
  EXPECT_EQ(back->default_high, -1);
  EXPECT_EQ(nameset_find(back, "gamma"), 2);
  nameset_free(al, &back);

  // An empty set reads back with capacities of one.
  nameset *empty = nameset_create(al, 1, 6, 'c', 0, &st);
  b = write_with(env(), [&](sav_stream *s) { return nameset_write_sav(s, empty); });
  sav_reader_fixture fx2(env(), b);
  ASSERT_EQ(nameset_read_sav(&fx2.s, &back), 0);
  EXPECT_EQ(nameset_count(back), 0);
  EXPECT_EQ(back->name_capacity, 1);
  EXPECT_EQ(nameset_text_capacity(back), 1);
  nameset_free(al, &back);

  // A bare array under its own tag, and a truncated copy of it.
  b = write_with(env(), [&](sav_stream *s) {
    return nameset_write_array_sav(s, nameset_count(set), nameset_names(set), 0, nullptr, 23);
  });
  EXPECT_EQ(b[0], 0x77);
  sav_reader_fixture fx3(env(), b);
  int count = 0;
  char **tab = nullptr, *text = nullptr;
  int64_t len = 0;
  ASSERT_EQ(nameset_read_array_sav(&fx3.s, &count, &tab, &len, &text, 23), 0);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(tab[0], "alpha");
  env_free(env(), tab);
  env_free(env(), text);
  bytes cut(b.begin(), b.end() - 3);
  sav_reader_fixture fx4(env(), cut);
  EXPECT_EQ(nameset_read_array_sav(&fx4.s, &count, &tab, &len, &text, 23), KLVERR_SAV_FILE_DATA);
  EXPECT_EQ(tab, nullptr);
  EXPECT_EQ(text, nullptr);
  nameset_free(al, &set);
  nameset_free(al, &empty);
}

}  // namespace
