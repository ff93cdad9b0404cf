#include <gtest/gtest.h>

#include "env/detclock.h"
#include "lp/lp.h"
#include "util/svec.h"

// Views into a problem's arrays: two matrix columns, then the slack list.
TEST(SvecPacked, ProblemColumnViews) {
  int64_t beg[] = {0, 5};
  int64_t end[] = {2, 6};
  int cnt[] = {2, 1};
  int ind[] = {0, 2, -1, -1, -1, 1};
  double val[] = {1.0, 2.0, 0, 0, 0, 3.0};
  int srow[] = {1, 2};
  double sval[] = {1.0, -1.0};
  lp_data d{};
  d.nrows = 3;
  d.ncols = 2;
  d.ncols_rng = 2;
  d.ncols_slk = 4;
  d.matbeg = beg;
  d.matend = end;
  d.matcnt = cnt;
  d.matind = ind;
  d.matval = val;
  d.slack_row = srow;
  d.slack_val = sval;
  klvlp lp{};
  lp.data = &d;

  svec_packed v{};
  lp_column_view(&lp, 1, &v);
  EXPECT_EQ(v.len, 1);
  EXPECT_EQ(v.ind, &ind[5]);
  EXPECT_EQ(v.val, &val[5]);
  lp_column_view(&lp, 2, &v);  // the first slack column
  EXPECT_EQ(v.len, 1);
  EXPECT_EQ(v.ind[0], 1);
  EXPECT_EQ(v.val[0], 1.0);

  // Columns 0 and 1 share no row, slack 1 shares row 2 with column 0.
  int in_ind[] = {0, 3};
  double in_val[] = {2.0, 1.0};
  svec_packed in{2, in_ind, in_val};
  int out_ind[3];
  double out_val[3];
  svec_packed out{0, out_ind, out_val};
  int mark[3] = {0, 0, 0};
  detclock clk{};
  lp_columns_neg_combine(&lp, &out, &in, mark, &clk);
  ASSERT_EQ(out.len, 2);
  EXPECT_EQ(out_ind[0], 0);
  EXPECT_EQ(out_ind[1], 2);
  EXPECT_EQ(out_val[0], -2.0);
  EXPECT_EQ(out_val[1], -3.0);
  for (int r : mark) EXPECT_EQ(r, 0);
  EXPECT_EQ(clk.counter, 4u * 2 + 4u * 2 + 2u * 2);
}
