// Values of the logicals of disabled rows, from the hidden entries of the
// columns, after a primal solve whose rows with basic logicals are then
// disabled inside an exclusion.
#include <gtest/gtest.h>

#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/price.h"
#include "simplex/splx.h"
#include "support/solver_env.h"

namespace {

// max x + 2y - z  s.t.  r0: x + y <= 4,  r1: y <= 1,  r2: x + y + z <= 10,
// r3: x <= 5;  0 <= x, y, z <= 10.  At the optimum x = 3, y = 1, z = 0 the
// logicals of r2 (6) and r3 (2) are basic.
struct DisabledValues : ::testing::Test {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = nullptr;
  void SetUp() override {
    lp = kalvo_test::load_dense_lp(e.env, "values", KLV_MAX, {1.0, 2.0, -1.0},
                                   {4.0, 1.0, 10.0, 5.0}, "LLLL",
                                   {{1, 1, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 0}}, {0, 0, 0},
                                   {10, 10, 10});
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(KLVprimopt(e.env, lp), 0);
    ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  }
  void TearDown() override { KLVfreeprob(e.env, &lp); }
  // Basis position of the logical of row i (-1 when it is not basic).
  int position_of_logical(int i) const {
    const lp_data *d = lp->data;
    for (int p = 0; p < d->nrows; p++) {
      const int v = lp->splx->head[p];
      if (v >= d->ncols_rng && v < d->ncols_work && splx_logical_row(lp, v) == i) return p;
    }
    return -1;
  }
};

TEST_F(DisabledValues, HiddenRowsGiveTheValuesTheirLogicalsHad) {
  const int p2 = position_of_logical(2), p3 = position_of_logical(3);
  ASSERT_GE(p2, 0);
  ASSERT_GE(p3, 0);
  const int m = lp->data->nrows;
  std::vector<double> before((size_t)m, -99.0), after((size_t)m, -99.0);
  splx_disabled_rows_slack_values(e.env, lp, before.data());
  EXPECT_NEAR(before[2], 6.0, 1e-9);
  EXPECT_NEAR(before[3], 2.0, 1e-9);
  EXPECT_EQ(before[0], -99.0);  // nonbasic logicals get nothing
  EXPECT_EQ(before[1], -99.0);
  price_invalidate_row_matrix(e.env, lp);
  ASSERT_EQ(splx_disable_rows_apply(e.env, lp), 0);
  const int pos[2] = {p2, p3};
  ASSERT_EQ(splx_disable_rows_at(e.env, lp, 2, pos), 0);
  EXPECT_EQ(lp->data->rhs[2], 0.0);
  splx_disabled_rows_slack_values(e.env, lp, after.data());
  EXPECT_NEAR(after[2], 6.0, 1e-9);
  EXPECT_NEAR(after[3], 2.0, 1e-9);
  EXPECT_EQ(after[0], -99.0);
  // The accumulator is clean again: a second call gives the same values.
  std::vector<double> again((size_t)m, -99.0);
  splx_disabled_rows_slack_values(e.env, lp, again.data());
  EXPECT_EQ(again, after);
  // One row on its own: without a row-wise copy only the saved right-hand
  // side counts.
  const double values[3] = {3.0, 1.0, 2.0};
  double big = -1;
  EXPECT_EQ(splx_disabled_row_slack(e.env, lp, lp->splx->head[p2], values, &big), 10.0);
  EXPECT_EQ(big, 0.0);
  // A structural variable has no row of its own.
  EXPECT_EQ(splx_disabled_row_slack(e.env, lp, 0, values, &big), 0.0);
  EXPECT_EQ(big, 0.0);
  splx_disable_rows_restore(e.env, lp);
  EXPECT_EQ(lp->data->rhs[2], 10.0);
}

}  // namespace
