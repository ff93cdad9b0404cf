// What crossover leaves in the records around it: the bound shifts of the
// primal crossover's dual set-up stay in the primal pricing record's working
// bounds, counted as shifts and marked for the primal simplex to take back,
// and a dual step starts without the factor's kept spike.
#include <gtest/gtest.h>

#include <vector>

#include "basis_fixture.h"
#include "env/env.h"
#include "factor/lu.h"
#include "factor/lu_layout.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "support/wyndor_lp.h"
#include "util/svec.h"

namespace {

struct CrossoverShifts : kalvo_test::WyndorLp {
  int spike_len() const {
    return lu_dispatch(lp->factor, [](auto *t) { return (int)t->spike.len; });
  }
};

// x3 at its upper bound 10 on the slack basis: row 2 (3 x1 + 2 x2 + 2 x3 <=
// 18) has its slack at -2, and row 1 (2 x2 + x3 <= 12) at 2.  The dual
// set-up shifts the slack of row 2 to its value; its working lower bound in
// the primal pricing record becomes -2, the other bounds stay.
TEST_F(CrossoverShifts, PrimalCrossoverLeavesItsShiftsInThePricingRecord) {
  const double x[3] = {0, 0, 10}, pi[4] = {0, 1.5, 1, 0};
  start(x, pi);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_UPPER},
                                        {1, 1, 1, 1}, 0, 1));
  lp->splx->soln_present = 0;
  ASSERT_EQ(price_primal_work_create(env, lp), 0);
  splx_primal_load_bounds(lp);
  price_primal_ext *px = lp->price_primal->ext;
  ASSERT_NE(px, nullptr);
  const int64_t shifts0 = px->perturb.n_shifts;
  px->perturbed = 0;
  const lp_data *d = lp->data;
  int slack2 = -1;
  for (int j = d->ncols_rng; j < d->ncols_slk; j++)
    if (d->slack_row[j - d->ncols_rng] == 2) slack2 = j;
  ASSERT_GE(slack2, 0);
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  EXPECT_EQ(stopped, 0);
  ASSERT_NE(lp->price_primal, nullptr);
  px = lp->price_primal->ext;
  EXPECT_DOUBLE_EQ(px->lb[slack2], -2.0);
  EXPECT_EQ(px->perturb.n_shifts, shifts0 + 1);
  EXPECT_EQ(px->perturbed, 1);
  for (int j = 0; j < d->ncols_rng; j++) {
    EXPECT_EQ(px->lb[j], d->lb[j]) << "column " << j;
    EXPECT_EQ(px->ub[j], d->ub[j]) << "column " << j;
  }
  for (int j = d->ncols_rng; j < d->ncols_slk; j++)
    if (j != slack2) EXPECT_EQ(px->lb[j], 0.0) << "slack " << j;
}

// Without a start point off its bounds nothing is shifted or marked.
TEST_F(CrossoverShifts, NoShiftLeavesThePricingRecordAlone) {
  const double x[3] = {0, 0, 0}, pi[4] = {0, 1.5, 1, 0};
  start(x, pi);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 1));
  lp->splx->soln_present = 0;
  ASSERT_EQ(price_primal_work_create(env, lp), 0);
  splx_primal_load_bounds(lp);
  price_primal_ext *px = lp->price_primal->ext;
  const int64_t shifts0 = px->perturb.n_shifts;
  px->perturbed = 0;
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  px = lp->price_primal->ext;
  EXPECT_EQ(px->perturb.n_shifts, shifts0);
  EXPECT_EQ(px->perturbed, 0);
  const lp_data *d = lp->data;
  for (int j = 0; j < d->ncols_slk; j++) {
    EXPECT_EQ(px->lb[j], j < d->ncols_rng ? d->lb[j] : 0.0) << j;
    EXPECT_EQ(px->ub[j], j < d->ncols_rng ? d->ub[j] : 1e20) << j;
  }
}

// A dual step empties the kept spike first, in a trial as well.
TEST_F(CrossoverShifts, DualStepStartsWithoutAKeptSpike) {
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 1));
  ASSERT_NE(lp->factor, nullptr);
  // Keep the spike of column x2 (entries in rows 1, 2 and 3).
  svec_packed col{0, nullptr, nullptr};
  lp_column_view(lp, 1, &col);
  lu_compute_spike(lp->factor, &col, env_clock(env));
  ASSERT_GT(spike_len(), 0);
  double step = -1;
  // A shift of 0.5 with a first-pass bound of 0.7, decreasing: a push.
  EXPECT_EQ(dxover_dual_step(env, lp, 0, nullptr, nullptr, nullptr, 0.7, 0.5, XOVER_DECREASE,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &step, 0, nullptr, 1),
            0);
  EXPECT_EQ(step, 0.5);
  EXPECT_EQ(spike_len(), 0);
}

}  // namespace
