// Annotation stores through the exported operations: creation and lookup,
// values with defaults, range checks, names, and compaction when rows and
// columns leave the problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvo.h"

namespace {

struct AnnoTest : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    lp = KLVcreateprob(env, &st, "anno");
    ASSERT_NE(lp, nullptr);
    const char *cols[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"};
    ASSERT_EQ(KLVnewcols(env, lp, 10, nullptr, nullptr, nullptr, nullptr, cols), 0);
    ASSERT_EQ(KLVnewrows(env, lp, 10, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
  std::vector<KLVLONG> long_values(int idx, int kind, int begin, int end) {
    std::vector<KLVLONG> v(end - begin + 1, -99);
    EXPECT_EQ(KLVgetlongannotations(env, lp, idx, kind, v.data(), begin, end), 0);
    return v;
  }
};

TEST_F(AnnoTest, DuplicateNamesFollowTheDataCheck) {
  ASSERT_EQ(KLVnewlongannotation(env, lp, "part", 0), 0);
  ASSERT_EQ(KLVnewlongannotation(env, lp, "part", 1), 0);  // accepted while the check is off
  int idx = -1;
  EXPECT_EQ(KLVgetlongannotationindex(env, lp, "part", &idx), 0);
  EXPECT_EQ(idx, 1);  // the most recent one
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(KLVnewlongannotation(env, lp, "part", 2), KLVERR_DUP_ENTRY);
  EXPECT_EQ(KLVgetnumlongannotations(env, lp), 2);
  EXPECT_EQ(KLVgetdblannotationindex(env, lp, "part", &idx), KLVERR_NAME_NOT_FOUND);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(KLVnewdblannotation(env, lp, nullptr, 0.0), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVnewdblannotation(env, lp, "a\tb", 0.0), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(KLVgetnumdblannotations(env, lp), 0);
}

TEST_F(AnnoTest, ValuesFillGapsWithTheDefault) {
  ASSERT_EQ(KLVnewlongannotation(env, lp, "a", 7), 0);
  int five = 5;
  KLVLONG three = 3;
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 1, 1, &five, &three), 0);
  EXPECT_EQ(long_values(0, 1, 0, 9), (std::vector<KLVLONG>{7, 7, 7, 7, 7, 3, 7, 7, 7, 7}));
  // A repeated index keeps its last value; a count of 0 changes nothing.
  int twice[] = {1, 1};
  KLVLONG vals[] = {10, 11};
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 1, 2, twice, vals), 0);
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 1, 0, twice, vals), 0);
  EXPECT_EQ(long_values(0, 1, 0, 2), (std::vector<KLVLONG>{7, 11, 7}));
}

struct RefusedSet {
  int idx, kind, cnt;
  std::vector<int> indices;
  int status;
};

TEST_F(AnnoTest, RefusedSetsChangeNothing) {
  ASSERT_EQ(KLVnewdblannotation(env, lp, "d", 0.5), 0);
  const RefusedSet cases[] = {
      {0, 1, 2, {2, 10}, KLVERR_INDEX_RANGE},  // one index past the last column
      {0, 1, 1, {-1}, KLVERR_INDEX_RANGE},
      {0, 0, 1, {1}, KLVERR_INDEX_RANGE},  // the objective has only index 0
      {0, 3, 1, {0}, KLVERR_INDEX_RANGE},  // no SOS
      {0, 6, 1, {0}, KLVERR_BAD_ARGUMENT},
      {0, 1, -1, {0}, KLVERR_BAD_ARGUMENT},
      {1, 1, 1, {0}, KLVERR_INDEX_RANGE},  // no such annotation
  };
  for (const RefusedSet &c : cases) {
    std::vector<double> v(c.indices.size(), 9.0);
    EXPECT_EQ(KLVsetdblannotations(env, lp, c.idx, c.kind, c.cnt, c.indices.data(), v.data()),
              c.status);
  }
  double got[10];
  ASSERT_EQ(KLVgetdblannotations(env, lp, 0, 1, got, 0, 9), 0);
  for (double g : got) EXPECT_EQ(g, 0.5);
  // Reading past the last row, or before the first, is refused; end < begin reads nothing.
  EXPECT_EQ(KLVgetdblannotations(env, lp, 0, 2, got, 0, 10), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVgetdblannotations(env, lp, 0, 2, got, -1, 3), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVgetdblannotations(env, lp, 0, 2, got, 3, 2), 0);
  EXPECT_EQ(KLVgetdblannotations(env, lp, 0, 9, got, 0, 0), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVgetdblannotations(env, lp, 0, 2, nullptr, 0, 0), KLVERR_NULL_POINTER);
}

TEST_F(AnnoTest, NamesDefaultsAndDeletion) {
  ASSERT_EQ(KLVnewlongannotation(env, lp, "first", 1), 0);
  ASSERT_EQ(KLVnewlongannotation(env, lp, "hello", 2), 0);
  ASSERT_EQ(KLVnewlongannotation(env, lp, "third", 3), 0);
  char buf[16];
  int surplus = 0;
  ASSERT_EQ(KLVgetlongannotationname(env, lp, 1, buf, sizeof buf, &surplus), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(surplus, 10);
  EXPECT_EQ(KLVgetlongannotationname(env, lp, 1, buf, 4, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(KLVgetlongannotationname(env, lp, 1, nullptr, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -6);
  EXPECT_EQ(KLVgetlongannotationname(env, lp, 3, buf, sizeof buf, &surplus), KLVERR_INDEX_RANGE);

  ASSERT_EQ(KLVdellongannotation(env, lp, 0), 0);
  KLVLONG def = 0;
  ASSERT_EQ(KLVgetlongannotationdefval(env, lp, 0, &def), 0);
  EXPECT_EQ(def, 2);
  int idx = -1;
  ASSERT_EQ(KLVgetlongannotationindex(env, lp, "third", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(KLVdellongannotations(env, lp, 1, 2), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVdellongannotations(env, lp, 1, 0), KLVERR_INDEX_RANGE);
  ASSERT_EQ(KLVdellongannotations(env, lp, 0, 1), 0);
  EXPECT_EQ(KLVgetnumlongannotations(env, lp), 0);
}

struct Compaction {
  int stored;  // values stored for rows 0..stored-1 (value = row index)
  int begin, end;
  std::vector<KLVLONG> expected;  // rows 0..6 afterwards (default -1)
};

TEST_F(AnnoTest, RowDeletionCompactsStoredValues) {
  const Compaction cases[] = {
      {10, 2, 4, {0, 1, 5, 6, 7, 8, 9}},
      {3, 2, 4, {0, 1, -1, -1, -1, -1, -1}},
      {3, 5, 8, {0, 1, 2, -1, -1}},
  };
  for (const Compaction &c : cases) {
    SCOPED_TRACE(c.begin);
    KLVfreeprob(env, &lp);
    int st = 0;
    lp = KLVcreateprob(env, &st, "rows");
    ASSERT_EQ(KLVnewrows(env, lp, 10, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KLVnewlongannotation(env, lp, "r", -1), 0);
    std::vector<int> ind(c.stored);
    std::vector<KLVLONG> val(c.stored);
    for (int i = 0; i < c.stored; i++) ind[i] = i, val[i] = i;
    ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 2, c.stored, ind.data(), val.data()), 0);
    ASSERT_EQ(KLVdelrows(env, lp, c.begin, c.end), 0);
    EXPECT_EQ(long_values(0, 2, 0, (int)c.expected.size() - 1), c.expected);
  }
}

TEST_F(AnnoTest, SetDeletionKeepsSurvivorsInOrder) {
  ASSERT_EQ(KLVnewlongannotation(env, lp, "r", -1), 0);
  int ind[] = {0, 1, 2, 3, 4};
  KLVLONG val[] = {10, 11, 12, 13, 14};
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 2, 5, ind, val), 0);
  int del[10] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(KLVdelsetrows(env, lp, del), 0);
  EXPECT_EQ(long_values(0, 2, 0, 4), (std::vector<KLVLONG>{10, 12, 14, -1, -1}));
}

}  // namespace
