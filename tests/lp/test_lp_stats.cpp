// Problem statistics and the nonzero histogram: counts by kind, ranges in
// the user's units (also on a scaled copy), none values, netlib afiro.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp_query_fixture.h"

using namespace lp_query_test;

namespace {

struct Stats : ModelTest {
  lp_prob_stats stats(klvlp *lp) {
    lp_prob_stats s;
    EXPECT_EQ(lp_get_prob_stats(env(), lp, &s), 0);
    EXPECT_EQ(s.valid_from, 3);
    return s;
  }
};

TEST_F(Stats, Afiro) {
  model m;
  if (!read_mps_gz(afiro_path(), m)) GTEST_SKIP() << "afiro not available";
  klvlp *lp = make(m);
  lp_prob_stats s = stats(lp);
  EXPECT_EQ(s.count[3], 27);
  EXPECT_EQ(s.count[4], 32);
  EXPECT_EQ(s.count[7], 83);
  EXPECT_EQ(s.count[8] + s.count[9] + s.count[10], 27);
  EXPECT_EQ(s.count[12], 32);  // every column in [0, infinity)
  // The same numbers, ranges included, on a scaled copy.
  klvlp *scaled = make(m);
  lp_scale(env(), scaled, 1);
  ASSERT_TRUE(lp_is_scaled(scaled));
  lp_prob_stats t = stats(scaled);
  for (int a = 3; a <= 86; a++) {
    if (lp_stats_is_double(a))
      EXPECT_EQ(s.value[a], t.value[a]) << a;
    else
      EXPECT_EQ(s.count[a], t.count[a]) << a;
  }
}

TEST_F(Stats, ColumnKindsAndRanges) {
  model m;
  m.add_row('L', 0.0);
  m.add_row('G', -6.0);
  m.add_row('E', 0.5);
  m.add_col(0.0, 0.0, 1e20, {{0, 2.0}});            // [0, inf): argument 12
  m.add_col(1.0, -1e20, 1e20, {{1, -8.0}});          // free
  m.add_col(-4.0, 3.0, 3.0 + 1e-11, {{2, 0.5}});     // fixed
  m.add_col(0.0, 0.0, 5.0, {});                      // boxed
  m.add_col(2.0, -1e20, 5.0, {});                    // one finite bound
  m.add_col(0.0, 2.0, 1e20, {});                     // one finite bound
  m.add_col(0.0, -3.0, 9.0, {{0, 1.0}});             // binary by its type
  m.ctype = "CCCCCCB";
  klvlp *lp = make(m);
  lp_prob_stats s = stats(lp);
  EXPECT_EQ(s.count[5], 3);  // nonzero objective coefficients
  EXPECT_EQ(s.count[6], 2);  // nonzero right-hand sides
  EXPECT_EQ(s.count[7], 4);
  EXPECT_EQ(s.count[8], 1);
  EXPECT_EQ(s.count[9], 1);
  EXPECT_EQ(s.count[10], 1);
  EXPECT_EQ(s.count[11], 0);
  EXPECT_EQ(s.count[12], 1);
  EXPECT_EQ(s.count[13], 1);
  EXPECT_EQ(s.count[14], 1);
  EXPECT_EQ(s.count[15], 1);
  EXPECT_EQ(s.count[16], 2);
  EXPECT_EQ(s.count[17], 1);
  // Coefficients 2, -8, 0.5 (and 1) in column order.
  EXPECT_EQ(s.value[36], 8.0);
  EXPECT_EQ(s.value[37], 0.5);
  EXPECT_EQ(s.value[38], 0.5);
  EXPECT_EQ(s.value[39], 6.0);
  EXPECT_EQ(s.value[40], 1e75);  // no ranged rows
  EXPECT_EQ(s.value[41], -1e75);
  EXPECT_EQ(s.value[42], 1.0);
  EXPECT_EQ(s.value[43], 4.0);
  EXPECT_EQ(s.value[44], -3.0);
  EXPECT_EQ(s.value[45], 9.0);
  // Families the problem lacks: counts 0, ranges -1e20 and 1e20.
  for (int a : {21, 22, 23, 29, 66, 73, 77, 79, 83, 85}) EXPECT_EQ(s.count[a], 0) << a;
  for (int a = 46; a <= 64; a += 2) {
    EXPECT_EQ(s.value[a], -1e20) << a;
    EXPECT_EQ(s.value[a + 1], 1e20) << a;
  }
}

TEST_F(Stats, RangedRowWithRangeZero) {
  model m;
  m.add_row('R', 1.0, 0.0);
  m.add_col(1.0, 0.0, 1.0, {{0, 1.0}});
  lp_prob_stats s = stats(make(m));
  EXPECT_EQ(s.count[11], 1);
  EXPECT_EQ(s.value[40], 0.0);
  EXPECT_EQ(s.value[41], 0.0);
}

TEST_F(Stats, Histogram) {
  model m = small_model();  // column 4 is fixed at 3
  klvlp *lp = make(m);
  std::vector<int> cols(m.nrows + 1, -1), rows(m.ncols + 1, -1);
  EXPECT_EQ(lp_get_hist(env(), lp, 'c', cols.data()), 0);
  EXPECT_EQ(cols, (std::vector<int>{0, 0, 3, 1, 0}));
  EXPECT_EQ(std::accumulate(cols.begin(), cols.end(), 0), m.ncols - 1);
  EXPECT_EQ(lp_get_hist(env(), lp, 'r', rows.data()), 0);
  // Rows count 2, 2, 3, 2 entries of the columns that are not fixed.
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 3, 1, 0, 0}));
  std::vector<int> untouched(6, 7);
  EXPECT_EQ(lp_get_hist(env(), lp, 'x', untouched.data()), 1);
  EXPECT_EQ(untouched, std::vector<int>(6, 7));
}

}  // namespace
