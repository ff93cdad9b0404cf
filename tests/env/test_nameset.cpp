// Name table: creation, adding, finding, renaming, deleting, default names
// and duplicate warnings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "util/defnames.h"
#include "util/hash.h"
#include "util/matcomp.h"
#include "util/wordlz.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

struct NamesetTest : ::testing::Test {
  klvenv *env = nullptr;
  mem_allocator *a = nullptr;
  nameset *s = nullptr;
  std::string warnings;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    a = env_allocator(env);
    ASSERT_EQ(channel_add_func(env, env->chan_warning, &warnings, capture), 0);
  }
  void TearDown() override {
    nameset_free(a, &s);
    env_destroy(&env);
  }
  void make(int with_index, int ncap = 10, int64_t tcap = 100, int letter = 'x') {
    int st = -1;
    s = nameset_create(a, ncap, tcap, letter, with_index, &st);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(st, 0);
  }
  void add(std::vector<const char *> names) {
    ASSERT_EQ(nameset_add(a, s, (int)names.size(), names.data()), 0);
  }
  std::vector<std::string> all() const {
    std::vector<std::string> r;
    for (int i = 0; i < nameset_count(s); ++i) r.push_back(nameset_get(s, i));
    return r;
  }
  // Every name findable under its own number (the last of equal names).
  void expect_consistent() const {
    for (int i = 0; i < s->count; ++i) {
      ASSERT_GE(s->names[i], s->text);
      ASSERT_LE(s->names[i] + std::strlen(s->names[i]) + 1, s->text + s->text_end);
      if (i) {
        ASSERT_GT(s->names[i], s->names[i - 1] + std::strlen(s->names[i - 1]));
      }
      int found = nameset_find(s, s->names[i]);
      bool later_equal = false;
      for (int j = i + 1; j < s->count; ++j) later_equal |= std::strcmp(s->names[j], s->names[i]) == 0;
      if (!later_equal) {
        EXPECT_EQ(found, i) << s->names[i];
      }
    }
  }
};

using strings = std::vector<std::string>;

// ---------------------------------------------------------------- creation

TEST_F(NamesetTest, CreateWithSmallAndBadCapacities) {
  int st = -1;
  s = nameset_create(a, 0, 0, 'c', 0, &st);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name_capacity, 1);
  EXPECT_EQ(s->text_capacity, 6);
  EXPECT_EQ(s->packed, 1);
  EXPECT_EQ(s->default_high, -1);
  EXPECT_EQ(s->name_increment, 1000);
  EXPECT_EQ(s->text_increment, 6000);
  EXPECT_EQ(s->index, nullptr);
  nameset *bad = nameset_create(a, -1, 10, 'x', 1, &st);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(st, KLVERR_LIMITS_TOO_BIG);
  bad = nameset_create(a, 1, NAMESET_TEXT_LIMIT, 'x', 0, &st);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(st, KLVERR_LIMITS_TOO_BIG);
  EXPECT_EQ(nameset_count(nullptr), -1);
  EXPECT_EQ(nameset_text_room(nullptr), 0);
  EXPECT_EQ(nameset_add(a, nullptr, 1, nullptr), KLVERR_NULL_POINTER);
}

// ---------------------------------------------------------------- default names

TEST_F(NamesetTest, DefaultNamesFollowTheHighMark) {
  make(1);
  ASSERT_EQ(nameset_add(a, s, 3, nullptr), 0);
  EXPECT_EQ(all(), (strings{"x1", "x2", "x3"}));
  EXPECT_EQ(s->default_high, 3);
  EXPECT_EQ(s->packed, 1);
  EXPECT_EQ(s->dead_bytes, 0);
  add({"x17"});
  // A given default-form name raises the mark past its number, so that later
  // default names never repeat it.
  EXPECT_EQ(s->default_high, 17);
  ASSERT_EQ(nameset_add(a, s, 2, nullptr), 0);
  EXPECT_EQ(all(), (strings{"x1", "x2", "x3", "x17", "x18", "x19"}));
  add({"other"});
  EXPECT_EQ(s->default_high, 20);  // raised by the number of given names
  expect_consistent();
}

TEST_F(NamesetTest, UnknownHighMarkIsFoundByScanning) {
  make(0);
  add({"x1", "x17", "y99", "x005"});
  nameset_set_default_high(s, -1);
  ASSERT_EQ(nameset_add(a, s, 2, nullptr), 0);
  EXPECT_EQ(all(), (strings{"x1", "x17", "y99", "x005", "x18", "x19"}));
  EXPECT_EQ(nameset_default_high(s), 19);
  // A default-form number with more than 11 significant digits cannot be passed.
  nameset_set_default_high(s, -1);
  add({"x123456789012"});
  nameset_set_default_high(s, -1);
  EXPECT_EQ(nameset_add(a, s, 1, nullptr), KLVERR_NAME_CREATION);
}

TEST_F(NamesetTest, NullAndEmptyNamesGetDefaultNamesInPlace) {
  make(1);
  const char *names[] = {"a", nullptr, "b", ""};
  ASSERT_EQ(nameset_add(a, s, 4, names), 0);
  // Each given name raises a known high mark by one, so the second default
  // name is x3.
  EXPECT_EQ(all(), (strings{"a", "x1", "b", "x3"}));
  expect_consistent();
}

TEST(DefaultNames, StartAndWidth) {
  const char *names[] = {"x1", "x007", "y12", "x"};
  int start = -1;
  int64_t width = 0;
  ASSERT_EQ(util_default_name_start(4, 6, 'x', names, &start, &width), 0);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(width, 3);
  start = -1;
  ASSERT_EQ(util_default_name_start(0, 9, 'x', nullptr, &start, &width), 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(width, 3);
  start = -1;
  ASSERT_EQ(util_default_name_start(0, 10, 'x', nullptr, &start, &width), 0);
  EXPECT_EQ(width, 4);
  const char *big[] = {"x000123456789012"};
  start = -1;
  EXPECT_EQ(util_default_name_start(1, 2, 'x', big, &start, &width), KLVERR_NAME_CREATION);
  const char *eleven[] = {"x99999999999"};  // fits 64 bits, not a 32-bit start
  int64_t start64 = -1;
  ASSERT_EQ(util_default_name_start64(1, 2, 'x', eleven, &start64, &width), 0);
  EXPECT_EQ(start64, 99999999999LL);
  EXPECT_EQ(width, 14);
  start = -1;
  EXPECT_EQ(util_default_name_start(1, 2, 'x', eleven, &start, &width), KLVERR_NAME_CREATION);
  // A usable start is kept without scanning.
  start = 40;
  ASSERT_EQ(util_default_name_start(4, 6, 'x', names, &start, &width), 0);
  EXPECT_EQ(start, 40);

  char **ptrs = nullptr;
  char *text = nullptr;
  int64_t size = 0;
  start = 8;
  ASSERT_EQ(util_make_default_names(mem_default, 0, 3, &ptrs, 5, &text, &size, 'c', nullptr, &start), 0);
  EXPECT_STREQ(ptrs[0], "c9");
  EXPECT_STREQ(ptrs[1], "c10");
  EXPECT_STREQ(ptrs[2], "c11");
  EXPECT_EQ(ptrs[1], ptrs[0] + 3);
  EXPECT_EQ(size % 8, 0);
  EXPECT_GE(size, 3 * 4);
  EXPECT_EQ(start, 11);
  mem_free(mem_default, ptrs);
  mem_free(mem_default, text);
}

// ---------------------------------------------------------------- growth

TEST_F(NamesetTest, TextGrowthByIncrementOrGeometrically) {
  int st = 0;
  s = nameset_create(a, 1, 6, 'x', 0, &st);
  ASSERT_NE(s, nullptr);
  add({"abcde"});  // fills the 6 bytes
  EXPECT_EQ(s->text_capacity, 6);
  add({"12345678"});
  EXPECT_EQ(s->text_capacity, 6015);
  nameset_free(a, &s);

  s = nameset_create(a, 1, 6, 'x', 0, &st);
  ASSERT_NE(s, nullptr);
  nameset_set_growth_mode(s, 0);
  add({"abcde"});
  add({"12345678"});
  EXPECT_EQ(s->text_capacity, 118);  // 15 x 1.2 + 100
  EXPECT_EQ(all(), (strings{"abcde", "12345678"}));
  EXPECT_GE(s->name_capacity, 2);
}

TEST_F(NamesetTest, ManyNamesKeepTheIndexInStep) {
  make(1, 1, 6);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back("n" + std::to_string(i * 7));
  for (auto &t : texts) {
    const char *p = t.c_str();
    ASSERT_EQ(nameset_add(a, s, 1, &p), 0);
  }
  EXPECT_EQ(s->count, 3000);
  for (int i = 0; i < 3000; i += 97) EXPECT_EQ(nameset_find(s, texts[i].c_str()), i);
  EXPECT_EQ(nameset_find(s, "missing"), -1);
  expect_consistent();
}

TEST_F(NamesetTest, AddingNamesOfTheSetItself) {
  make(1, 2, 6);
  add({"first", "second"});
  // The names point into the set's own buffer, which moves as it grows.
  const char *own[] = {s->names[1], s->names[0]};
  ASSERT_EQ(nameset_add(a, s, 2, own), 0);
  EXPECT_EQ(all(), (strings{"first", "second", "second", "first"}));
  expect_consistent();
}

// ---------------------------------------------------------------- finding

TEST_F(NamesetTest, FindWithoutIndexTakesTheLastOfEqualNames) {
  make(0);
  add({"p", "q", "p"});
  EXPECT_EQ(nameset_find(s, "p"), 2);
  EXPECT_EQ(nameset_find(s, "q"), 1);
  EXPECT_EQ(nameset_find(s, "r"), -1);
  EXPECT_EQ(nameset_find(s, nullptr), -1);
  EXPECT_EQ(nameset_find(nullptr, "p"), -1);
  int st = -1;
  EXPECT_EQ(nameset_find_or_add(a, s, "r", &st), -1);  // only with an index
  EXPECT_EQ(s->count, 3);
  ASSERT_EQ(nameset_build_index(a, s), 0);
  ASSERT_NE(s->index, nullptr);
  EXPECT_EQ(nameset_find(s, "p"), 2);
  EXPECT_EQ(nameset_find_or_add(a, s, "q", &st), 1);
  EXPECT_EQ(nameset_find_or_add(a, s, "r", &st), 3);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(nameset_find(s, "r"), 3);
}

// ---------------------------------------------------------------- reading

TEST_F(NamesetTest, CopyNameAndDefaults) {
  make(0, 10, 100, 'c');
  add({"abc"});
  char buf[8];
  int64_t surplus = 0;
  EXPECT_EQ(nameset_copy_name(s, nullptr, 0, &surplus, 0), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -4);
  EXPECT_EQ(nameset_copy_name(s, buf, 4, &surplus, 0), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(nameset_copy_name(s, buf, 2, &surplus, 0), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1], 'b');
  EXPECT_EQ(buf[2], '#');
  EXPECT_EQ(nameset_copy_name(s, nullptr, 0, &surplus, 5), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(nameset_copy_name(s, buf, 4, nullptr, 0), KLVERR_NULL_POINTER);
  EXPECT_EQ(nameset_copy_name(s, buf, 4, &surplus, 9), 0);  // invalid: the empty name
  EXPECT_STREQ(buf, "");

  char dbuf[NAMESET_DEFAULT_NAME_SIZE];
  EXPECT_STREQ(nameset_get_or_default(s, 0, dbuf), "abc");
  EXPECT_STREQ(nameset_get_or_default(s, 41, dbuf), "c42");
  EXPECT_STREQ(nameset_default_name(s, 6), "c7");
  EXPECT_EQ(nameset_default_name(s, -1), nullptr);
  EXPECT_EQ(nameset_get(s, 1), nullptr);
  EXPECT_EQ(nameset_get(s, -1), nullptr);
}

TEST_F(NamesetTest, CopyRangeIntoAShortStore) {
  make(0);
  add({"ab", "cde"});
  char store[4];
  char *ptrs[2] = {nullptr, nullptr};
  int64_t surplus = 0;
  EXPECT_EQ(nameset_copy_range(s, ptrs, store, 4, &surplus, 0, 1), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(ptrs[0], store);
  EXPECT_STREQ(store, "ab");
  EXPECT_EQ(ptrs[1], nullptr);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(nameset_copy_range(s, ptrs, store, 4, nullptr, 0, 1), 0);  // no surplus asked
  EXPECT_EQ(nameset_copy_range(s, ptrs, store, 4, &surplus, 0, 2), KLVERR_INDEX_RANGE);
  EXPECT_EQ(nameset_copy_range(s, ptrs, store, 4, &surplus, 1, 0), 0);
  EXPECT_EQ(nameset_copy_range(s, nullptr, store, 4, &surplus, 0, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(nameset_copy_range(nullptr, ptrs, store, 4, &surplus, 0, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(nameset_max_name_length(s, -5, 50), 3);
  EXPECT_EQ(nameset_max_name_length(s, 0, 0), 2);
}

// ---------------------------------------------------------------- changing

TEST_F(NamesetTest, RenameGrowsAndShrinksNames) {
  make(1);
  add({"ab", "c", "de"});
  int one = 1;
  const char *longer = "longname";
  ASSERT_EQ(nameset_rename(a, s, 1, &one, &longer), 0);
  EXPECT_EQ(all(), (strings{"ab", "longname", "de"}));
  EXPECT_EQ(nameset_find(s, "longname"), 1);
  EXPECT_EQ(nameset_find(s, "de"), 2);
  EXPECT_EQ(nameset_find(s, "c"), -1);
  expect_consistent();
  const char *shorter = "z";
  ASSERT_EQ(nameset_rename(a, s, 1, &one, &shorter), 0);
  EXPECT_EQ(s->packed, 0);
  EXPECT_EQ(s->dead_bytes, 7);
  EXPECT_EQ(nameset_find(s, "z"), 1);
  expect_consistent();
  int bad = 3;
  EXPECT_EQ(nameset_rename(a, s, 1, &bad, &shorter), KLVERR_INDEX_RANGE);
  int zero = 0;
  const char *none = nullptr;
  ASSERT_EQ(nameset_rename(a, s, 1, &zero, &none), 0);
  EXPECT_STREQ(nameset_get(s, 0), "");
}

TEST_F(NamesetTest, RenameManyWithGrowthReallocatesAndMovesLaterNames) {
  make(1, 10, 20);
  add({"a", "b", "c", "d", "e"});
  int nums[] = {3, 0, 3, 1};
  const char *names[] = {"dddddddddd", "aaaaaaaaaaaaaaaaaaaa", "DD", "bb"};
  ASSERT_EQ(nameset_rename(a, s, 4, nums, names), 0);
  EXPECT_EQ(all(), (strings{"aaaaaaaaaaaaaaaaaaaa", "bb", "c", "DD", "e"}));
  expect_consistent();
  EXPECT_EQ(nameset_find(s, "dddddddddd"), -1);
  nameset_compact(s, 1);
  EXPECT_EQ(s->packed, 1);
  EXPECT_EQ(s->text_end, 21 + 3 + 2 + 3 + 2);
  EXPECT_EQ(all(), (strings{"aaaaaaaaaaaaaaaaaaaa", "bb", "c", "DD", "e"}));
  expect_consistent();
}

TEST_F(NamesetTest, DeleteRangeThenTruncate) {
  make(1);
  add({"n0", "n1", "n2", "n3"});
  nameset_delete_range(a, s, 0, 1);
  EXPECT_EQ(all(), (strings{"n2", "n3"}));
  EXPECT_EQ(s->dead_bytes, 6);
  EXPECT_EQ(s->packed, 0);
  EXPECT_EQ(nameset_find(s, "n3"), 1);
  EXPECT_EQ(nameset_find(s, "n0"), -1);
  nameset_truncate(s, 1);
  EXPECT_EQ(all(), (strings{"n2"}));
  EXPECT_EQ(s->text_end, (s->names[0] - s->text) + 3);
  EXPECT_EQ(nameset_find(s, "n3"), -1);
  nameset_delete_range(a, s, 0, 5);  // out of range: nothing
  EXPECT_EQ(s->count, 1);
}

TEST_F(NamesetTest, DeleteSingleAndMarked) {
  make(1);
  add({"a", "b", "c", "d", "e"});
  nameset_delete(a, s, 1);
  nameset_delete(a, s, 17);
  EXPECT_EQ(all(), (strings{"a", "c", "d", "e"}));
  int marks[] = {0, -1, 5, -3};
  nameset_delete_marked(a, s, marks);
  EXPECT_EQ(all(), (strings{"a", "d"}));
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[1], -1);
  EXPECT_EQ(marks[2], 1);
  EXPECT_EQ(marks[3], -1);
  EXPECT_EQ(nameset_find(s, "d"), 1);
  EXPECT_EQ(nameset_find(s, "e"), -1);
  expect_consistent();
  nameset_clear(s);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(nameset_find(s, "a"), -1);
  EXPECT_EQ(s->packed, 1);
}

TEST_F(NamesetTest, ReplacePrefixedNamesByDefaults) {
  make(1);
  add({"*a", "x3", "b", "*c"});
  const char *others[] = {"x9", nullptr};
  ASSERT_EQ(nameset_fill_placeholders(s, '*', "x4", others, 2, a), 0);
  // Base 9 (the largest default number anywhere): name i becomes x(i + 10).
  EXPECT_EQ(all(), (strings{"x10", "x3", "b", "x13"}));
  EXPECT_EQ(nameset_find(s, "x13"), 3);
  expect_consistent();
}

TEST_F(NamesetTest, ReserveAndRelease) {
  make(0, 2, 8);
  add({"a", "b"});
  ASSERT_EQ(nameset_reserve(a, s, 50, 500), 0);
  EXPECT_GE(s->name_capacity, 50);
  EXPECT_GE(s->text_capacity, 500);
  EXPECT_EQ(all(), (strings{"a", "b"}));
  char **names = nullptr;
  char *text = nullptr;
  int count = 0, ncap = 0;
  ASSERT_EQ(nameset_take_arrays(a, &s, &names, &text, nullptr, &ncap, &count, nullptr, nullptr), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ncap, 2);
  EXPECT_STREQ(names[1], "b");
  // The arrays can be adopted again.
  int st = -1;
  s = nameset_adopt(a, &names, &text, 2, 2, 8, 4, 'x', &st);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(s->name_increment, 100);
  EXPECT_EQ(s->text_increment, 600);
  EXPECT_EQ(s->dead_bytes, 4);
  EXPECT_EQ(all(), (strings{"a", "b"}));
  add({"c"});
  EXPECT_EQ(nameset_find(s, "c"), 2);
  nameset_release_arrays(a, &s, &names, &text, nullptr, nullptr, &count, nullptr, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(count, 3);
  mem_free(a, names);
  mem_free(a, text);
}

// ---------------------------------------------------------------- compression

TEST_F(NamesetTest, CompressAndRestoreKeepEveryName) {
  make(1, 10, 100);
  ASSERT_EQ(nameset_add(a, s, 2000, nullptr), 0);
  nameset_delete(a, s, 5);  // not packed: compression compacts first
  const std::vector<std::string> before = all();
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  nameset_compress(env, s, &rec);
  EXPECT_EQ(s->index, nullptr);
  EXPECT_EQ(s->packed, 1);
  ASSERT_EQ(rec.count, 1);  // default names compress well
  EXPECT_EQ(s->text, nullptr);
  // What the record's restore does for the text: decompress into a block
  // with room for the capacity and put it back in the holder.
  lp_matcomp_entry &e = rec.arrays[0];
  char *text = (char *)env_alloc(env, (size_t)e.alloc_size);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(wordlz_decompress(e.block_size, e.block, e.size, text), 0);
  *reinterpret_cast<char **>(e.holder) = text;
  env_free(env, e.block);
  nameset_restore_pointers(env, s);
  EXPECT_EQ(all(), before);
  EXPECT_EQ(nameset_find(s, "x7"), 5);  // linear search without index
  ASSERT_EQ(nameset_build_index(a, s), 0);
  EXPECT_NE(s->index, nullptr);
  EXPECT_EQ(nameset_find(s, "x2000"), 1998);
  add({"more"});
  expect_consistent();
}

// ---------------------------------------------------------------- duplicate warnings

TEST_F(NamesetTest, SevenCopiesGiveFiveLinesAndASummary) {
  make(0);
  for (int i = 0; i < 7; ++i) add({"r"});
  ASSERT_EQ(nameset_warn_duplicates(s, "Row", nullptr, nullptr, 0, env), 0);
  EXPECT_EQ(warnings,
            "Row 'r' repeats.\nRow 'r' repeats.\nRow 'r' repeats.\nRow 'r' repeats.\n"
            "Row 'r' repeats.\n1 repeated row warnings not printed.\n");
}

TEST_F(NamesetTest, DuplicatesWithIndexExtraAndOtherNames) {
  make(1);
  for (int i = 0; i < 8; ++i) add({"q"});
  ASSERT_EQ(nameset_warn_duplicates(s, "Row", nullptr, nullptr, 0, env), 0);
  EXPECT_NE(warnings.find("2 repeated row warnings not printed.\n"), std::string::npos);
  warnings.clear();
  nameset_free(a, &s);
  make(0);
  add({"a", "b", "c"});
  const char *others[] = {"c", nullptr, "z"};
  ASSERT_EQ(nameset_warn_duplicates(s, "SOS", "b", others, 3, env), 0);
  EXPECT_EQ(warnings, "SOS 'b' repeats.\nSOS 'c' repeats.\n");
  warnings.clear();
  ASSERT_EQ(nameset_warn_duplicates(s, "SOS", "none", nullptr, 0, env), 0);
  EXPECT_EQ(warnings, "");
  ASSERT_EQ(nameset_warn_duplicates(nullptr, "SOS", "none", nullptr, 0, env), 0);
}

}  // namespace
