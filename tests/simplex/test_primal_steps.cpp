// The named steps of a primal iteration (pricing step, pivot step, the
// direction and range of an entering column), the signed reduced costs of
// the state with the bound change of fixed columns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/solver_env.h"

namespace {

// min -3x - 2y - z;  r0: x + y + z <= 4;  r1: x + 3y >= 2;  r2: x - z <= 3;
// 0 <= x, y, z <= 3.  Optimum -11 at x = 3, y = 1, z = 0; the slack basis
// violates r1, so the run starts in phase 1.
constexpr double kOptimum = -11.0;

struct PrimalSteps : ::testing::Test, kalvo_test::SolverEnv {
  klvlp *lp = nullptr;
  void SetUp() override {
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    lp = kalvo_test::load_dense_lp(env, "steps", KLV_MIN, {-3, -2, -1}, {4, 2, 3}, "LGL",
                                   {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
    // A run stopped before its first iteration leaves the records and the
    // factor of the slack basis on the problem.
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 1000000);
    ASSERT_TRUE(lp->splx && lp->splx_work && lp_has_factor(lp));
    lp->solstat = 0;
    ASSERT_EQ(price_primal_prepare(env, lp, PRIMAL_RULE_DEVEX), 0);
    ASSERT_EQ(price_choose_primal(env, lp), 0);
    price_compute_duals(lp, env_clock(env));
  }
  void TearDown() override { KLVfreeprob(env, &lp); }
};

TEST_F(PrimalSteps, PricingAndPivotStepsReachTheOptimum) {
  EXPECT_EQ(lp->price_primal->phase, 1);
  int iterations = 0;
  for (;;) {
    ASSERT_LT(iterations, 50) << "no verdict";
    int q = -2;
    ASSERT_EQ(splx_pricing_step(env, lp, &q), 0);
    if (lp->solstat != 0) {
      EXPECT_EQ(q, -1);
      break;
    }
    ASSERT_GE(q, 0);
    ASSERT_LT(q, lp->data->ncols_work);
    EXPECT_NE(lp->splx->cstatus[q], 1);
    const int st = splx_pivot_step(env, lp, q);
    ASSERT_TRUE(st == 0 || st == SPLX_UNSTABLE) << st;
    iterations++;
  }
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(lp->splx->pfeas, 1);
  EXPECT_EQ(lp->splx->dfeas, 1);
  EXPECT_EQ(lp->price_primal->phase, 2);
  EXPECT_NEAR(splx_primal_objective(lp, env_clock(env)), kOptimum, 1e-9);
  // The tolerances in use were not raised on this well-conditioned basis.
  EXPECT_LE(lp->price_primal->ext->feas_tol, 1e-6);
  EXPECT_LE(lp->price_primal->ext->opt_tol, 1e-6);
}

TEST_F(PrimalSteps, EnteringDirectionAndRangeFollowStatusAndSign) {
  price_primal_ext *x = lp->price_primal->ext;
  splx_state *s = lp->splx;
  const int j = 0;  // x, nonbasic in the slack basis
  ASSERT_NE(s->cstatus[j], 1);
  const struct {
    int status;
    double dj, lb, ub;
    int dir;
    double rate, range;
  } cases[] = {
      {0, -2.0, 0.0, 3.0, 'I', -2.0, 3.0},   // at lower: up
      {2, 3.0, 0.0, 3.0, 'D', 3.0, 3.0},     // at upper: down
      {0, -1.0, 0.0, 1e20, 'I', -1.0, 1e75}, // no upper bound: no limit
      {3, 1.5, -2.0, 3.0, 'D', -1.5, 2.0},   // free at 0, d > 0: down to -2
      {3, -1.0, -2.0, 3.0, 'I', -1.0, 3.0},  // free at 0, d < 0: up to 3
      {3, 1.0, -1e20, 3.0, 'D', -1.0, 1e75}, // down without a lower bound
  };
  for (const auto &c : cases) {
    s->cstatus[j] = c.status;
    x->dj[j] = c.dj;
    x->lb[j] = c.lb;
    x->ub[j] = c.ub;
    int dir = 0;
    double rate = 0.0, range = 0.0;
    splx_entering_direction(lp, j, &dir, &rate);
    EXPECT_EQ(dir, c.dir) << c.status << " " << c.dj;
    EXPECT_EQ(rate, c.rate) << c.status << " " << c.dj;
    splx_entering_range(lp, j, dir, &range);
    EXPECT_EQ(range, c.range) << c.status << " " << c.dj;
  }
  // A free column moving in an unknown direction has no limit.
  double range = 0.0;
  s->cstatus[j] = 3;
  splx_entering_range(lp, j, 'X', &range);
  EXPECT_EQ(range, 1e75);
}

// min -2x - y  s.t.  r0: x + y <= 4,  x fixed at 2, 0 <= y <= 10.  At the
// optimum y = 2 is basic (dual of r0: -1) and the fixed column x has the
// reduced cost -2 + 1 = -1: at its lower bound that would read as
// attractive, so it is reported at its upper bound (the same value), where
// the sign is right.
TEST(PrimalReducedCosts, FixedColumnWithNegativeReducedCostMovesToItsUpperBound) {
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
  KLVsetintparam(e.env, KLV_PARAM_PREIND, 0);
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, "fixed", KLV_MIN, {-2.0, -1.0}, {4.0}, "L",
                                          {{1.0, 1.0}}, {2.0, 0.0}, {2.0, 10.0});
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  EXPECT_NEAR(z, -6.0, 1e-9);
  int cstat[2] = {-1, -1}, rstat[1] = {-1};
  ASSERT_EQ(KLVgetbase(e.env, lp, cstat, rstat), 0);
  EXPECT_EQ(cstat[1], KLV_BASIC);
  EXPECT_EQ(cstat[0], KLV_AT_UPPER);
  double dj[2] = {0, 0};
  ASSERT_EQ(KLVgetdj(e.env, lp, dj, 0, 1), 0);
  EXPECT_NEAR(dj[0], -1.0, 1e-12);
  EXPECT_NEAR(dj[1], 0.0, 1e-12);
  // The signed reduced costs of the state: basic entries zero, none of the
  // nonbasic columns attractive at the optimum.
  splx_compute_reduced_costs(lp, lp->splx->d, 0, env_clock(e.env));
  for (int j = 0; j < lp->data->ncols_slk; j++) {
    if (lp->splx->cstatus[j] == 1)
      EXPECT_EQ(lp->splx->d[j], 0.0) << j;
    else
      EXPECT_GE(lp->splx->d[j], -1e-9) << j;
  }
  KLVfreeprob(e.env, &lp);
}

}  // namespace
