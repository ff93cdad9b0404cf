// Pending-addition caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lp/lp_test_util.h"
#include "env/params.h"
#include "lp_fixture.h"
#include "util/cache.h"
#include "util/check.h"

namespace {

using lp_test::snapshot;

struct Cache : ::testing::Test {
  lp_test::env_holder h;
  klvlp *lp = nullptr;
  void SetUp() override {
    int st = 0;
    lp = lp_create(h.env, &st, "c");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override { lp_free(h.env, &lp); }
  lp_pending *rec() { return lp->data->pending; }
};

TEST_F(Cache, ColumnsWithoutArraysTakeTheDefaults) {
  ASSERT_EQ(cache_new_cols(h.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 3);
  EXPECT_EQ(lp->data->ncols, 0);
  EXPECT_EQ(rec()->ctype, nullptr);
  EXPECT_EQ(rec()->colnames, nullptr);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(rec()->obj[k], 0.0);
    EXPECT_EQ(rec()->lb[k], 0.0);
    EXPECT_EQ(rec()->ub[k], 1e20);
  }
  EXPECT_EQ(rec()->colcap, 103);  // max(100, 2n, n + 100)
}

TEST_F(Cache, TypesGiveUpperBoundsAndEarlierColumnsBecomeContinuous) {
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 3, nullptr, nullptr, nullptr, "BCI", nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(rec()->ctype, 5), "CBCIC");
  EXPECT_EQ(rec()->ub[1], 1.0);
  EXPECT_EQ(rec()->ub[2], 1e20);
  EXPECT_EQ(rec()->ub[3], 1e20);
  EXPECT_EQ(cache_count_bin(rec(), nullptr), 1);
  EXPECT_EQ(cache_count_int(rec(), nullptr), 1);
}

TEST_F(Cache, PendingNamesContinueTheNumberingAndBecomeProblemNames) {
  klvlp *named = lp_fixture::build(h.env, lp_fixture::simple("L", 5));
  // Give the stored columns their names first.
  ASSERT_EQ(lp_fit_colnames(h.env, named), 0);
  ASSERT_EQ(cache_new_cols(h.env, named, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_NE(named->data->pending->colnames, nullptr);
  EXPECT_STREQ(nameset_get(named->data->pending->colnames, 0), "x6");
  EXPECT_STREQ(nameset_get(named->data->pending->colnames, 1), "x7");
  ASSERT_EQ(problem_check(h.env, named), 0);
  snapshot s = snapshot::of(named);
  EXPECT_EQ(s.colnames,
            (std::vector<std::string>{"x1", "x2", "x3", "x4", "x5", "x6", "x7"}));
  lp_free(h.env, &named);
}

TEST_F(Cache, TheEleventhColumnPassesTheThreshold) {
  for (int k = 0; k < 10; k++) {
    ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cache_needs_flush(rec()), 0) << k;
  }
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cache_needs_flush(rec()), 1);
}

TEST_F(Cache, TripletsForOnePositionKeepTheLaterValue) {
  ASSERT_EQ(cache_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const int r[] = {1, 1}, c[] = {0, 0};
  const double v1[] = {3}, v2[] = {4};
  ASSERT_EQ(cache_new_nzs(h.env, lp, 1, r, c, v1), 0);
  ASSERT_EQ(cache_new_nzs(h.env, lp, 1, r, c, v2), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp_test::column(lp, 0), (std::vector<std::pair<int, double>>{{1, 4}}));
}

TEST_F(Cache, ABlockThatDoesNotContinueTurnsIntoTriplets) {
  ASSERT_EQ(cache_new_rows(h.env, lp, 3, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 4, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const int64_t beg[] = {0, 1};
  const int ind[] = {0, 2};
  const double val[] = {1, 2};
  ASSERT_EQ(cache_new_col_coefs(h.env, lp, 0, 2, 2, beg, ind, val), 0);
  EXPECT_EQ(rec()->coef_mode, CACHE_COEF_COLS);
  ASSERT_EQ(cache_new_col_coefs(h.env, lp, 3, 1, 1, beg, ind, val), 0);  // column 3, not 2
  EXPECT_EQ(rec()->coef_mode, CACHE_COEF_TRIPLETS);
  EXPECT_EQ(rec()->nnz, 3);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp_test::column(lp, 0), (std::vector<std::pair<int, double>>{{0, 1}}));
  EXPECT_EQ(lp_test::column(lp, 1), (std::vector<std::pair<int, double>>{{2, 2}}));
  EXPECT_TRUE(lp_test::column(lp, 2).empty());
  EXPECT_EQ(lp_test::column(lp, 3), (std::vector<std::pair<int, double>>{{0, 1}}));
}

TEST_F(Cache, ConsecutiveColumnBlocksMergeColumnWise) {
  ASSERT_EQ(cache_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const int64_t beg[] = {5, 6};
  const int ind[] = {9, 9, 9, 9, 9, 1, 0, 1};
  const double val[] = {0, 0, 0, 0, 0, 2, 3, 0};
  ASSERT_EQ(cache_new_col_coefs(h.env, lp, 0, 2, 8, beg, ind, val), 0);
  ASSERT_EQ(cache_new_col_coefs(h.env, lp, 2, 1, 6, beg, ind, val), 0);
  EXPECT_EQ(rec()->coef_mode, CACHE_COEF_COLS);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp_test::column(lp, 0), (std::vector<std::pair<int, double>>{{1, 2}}));
  EXPECT_EQ(lp_test::column(lp, 1), (std::vector<std::pair<int, double>>{{0, 3}}));
  EXPECT_EQ(lp_test::column(lp, 2), (std::vector<std::pair<int, double>>{{1, 2}}));
}

TEST_F(Cache, QuadraticTermsAreHeldSymmetric) {
  const int i[] = {2, 3}, j[] = {5, 3};
  const double v[] = {1.5, 2.5};
  ASSERT_EQ(cache_new_qterms(h.env, lp, 1, i, j, v), 0);
  EXPECT_EQ(rec()->nqterms, 2);
  EXPECT_EQ(rec()->qrow[1], 5);
  EXPECT_EQ(rec()->qcol[1], 2);
  ASSERT_EQ(cache_new_qterms(h.env, lp, 1, i + 1, j + 1, v + 1), 0);
  EXPECT_EQ(rec()->nqterms, 3);
  cache_reset(h.env, rec());
}

TEST_F(Cache, SettersReachPendingItemsOnly) {
  const char types[] = {'S'};
  const double lb[] = {3};
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, lb, nullptr, types, nullptr), 0);
  ASSERT_EQ(cache_set_ctype(h.env, rec(), 0, 'C'), 0);
  EXPECT_EQ(rec()->lb[0], 0.0);
  cache_set_obj(rec(), 0, 9.0);
  cache_set_obj(rec(), 1, 9.0);  // outside the pending columns: ignored
  EXPECT_EQ(rec()->obj[0], 9.0);
  EXPECT_EQ(cache_set_bounds(rec(), 0, 'B', 2.0), 2.0);
  EXPECT_EQ(rec()->ub[0], 2.0);
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  cache_set_sense(rec(), 0, 'G');
  cache_set_rhs(rec(), 0, 4.0);
  EXPECT_EQ(rec()->sense[0], 'G');
  const int idx[] = {0};
  const char *nm[] = {"row"};
  ASSERT_EQ(cache_rename_rows(h.env, lp, rec(), 0, nullptr, 1, idx, nm), 0);
  EXPECT_STREQ(nameset_get(rec()->rownames, 0), "row");
  const int far[] = {3};
  EXPECT_EQ(cache_rename_rows(h.env, lp, rec(), 0, nullptr, 1, far, nm), KLVERR_INDEX_RANGE);
  cache_set_obj(nullptr, 0, 1.0);  // a null record is ignored
}

TEST_F(Cache, AnEmptyFlushIsSilentAndTheNextAdditionRereadsTheBases) {
  lp->solstat = 1;
  EXPECT_EQ(cache_flush(h.env, lp, 1), 0);
  EXPECT_EQ(lp->solstat, 1);  // no notice
  ASSERT_EQ(cache_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_flush(h.env, lp, 1), 0);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_TRUE(rec()->empty);
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rec()->row_base, 2);
}

TEST_F(Cache, MarksTakeBackAFailedAddition) {
  ASSERT_EQ(cache_new_cols(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  cache_mark m = cache_mark_take(rec());
  const char *nm[] = {"p", "q", "r"};
  ASSERT_EQ(cache_new_cols(h.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nm), 0);
  const int r[] = {0}, c[] = {0};
  const double v[] = {1};
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_nzs(h.env, lp, 1, r, c, v), 0);
  cache_mark_restore(rec(), m);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 2);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 0);
  EXPECT_EQ(rec()->nnz, 0);
  EXPECT_EQ(nameset_count(rec()->colnames), 2);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->ncols, 2);
}

TEST(CacheAlloc, FailedAdditionsRecordNothing) {
  lp_test::test_allocator alloc;
  lp_test::env_holder h(&alloc);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "c");
  alloc.budget = 0;
  EXPECT_EQ(cache_new_rows(h.env, lp, 4, nullptr, nullptr, nullptr, nullptr), KLVERR_NO_MEMORY);
  alloc.budget = -1;
  EXPECT_TRUE(lp->data->pending->empty);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 0);
  lp_free(h.env, &lp);
}

}  // namespace
