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

// Sum of the infeasibilities of the basic values against the working bounds.
double basic_infeasibility(const klvlp *lp) {
  const splx_state *s = lp->splx;
  const price_primal_ext *x = lp->price_primal->ext;
  double sum = 0.0;
  for (int i = 0; i < lp->data->nrows; i++) {
    const int j = s->head[i];
    sum += std::fmax(0.0, x->lb[j] - s->xB[i]) + std::fmax(0.0, s->xB[i] - x->ub[j]);
  }
  return sum;
}

// The slack basis violates r1 by 2.  With every basic value within the
// phase-1 tolerance t = 3, phase 1 ends in the pricing step, before any
// phase-1 selection, exactly when the infeasibility held in the objective
// slot lies below rows x F: the step then returns a column of phase 2.
// Otherwise phase 1 goes on with a phase-1 column.
TEST_F(PrimalSteps, PhaseOneEndsEarlyBelowRowsTimesTheFeasibilityTolerance) {
  price_primal_ext *x = lp->price_primal->ext;
  ASSERT_EQ(lp->price_primal->phase, 1);
  lp->splx->objective[0] = basic_infeasibility(lp);
  ASSERT_NEAR(lp->splx->objective[0], 2.0, 1e-12);
  x->p1_tol2 = 3.0;
  x->feas_tol = 2.5;  // 3 rows x 2.5 > 2: phase 1 ends
  int q = -2;
  ASSERT_EQ(splx_pricing_step(env, lp, &q), 0);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_EQ(lp->price_primal->phase, 2);
  ASSERT_GE(q, 0);
  EXPECT_LT(q, lp->data->ncols);  // a column with a cost
}

TEST_F(PrimalSteps, PhaseOneGoesOnAtOrAboveRowsTimesTheFeasibilityTolerance) {
  price_primal_ext *x = lp->price_primal->ext;
  x->p1_tol2 = 3.0;
  const struct {
    double feas_tol, objective;
  } cases[] = {
      {0.5, 2.0},  // 3 rows x 0.5 < 2
      {2.5, 7.5},  // the slot reads exactly rows x F
  };
  for (const auto &c : cases) {
    x->feas_tol = c.feas_tol;
    lp->splx->objective[0] = c.objective;
    int q = -2;
    ASSERT_EQ(splx_pricing_step(env, lp, &q), 0);
    EXPECT_EQ(lp->solstat, 0);
    EXPECT_EQ(lp->price_primal->phase, 1) << c.feas_tol;
    EXPECT_GE(q, 0);
  }
}

// While the primal perturbation is in force, the variable entering the basis
// has its bounds widened (each finite one by at most the magnitude) and its
// basic bounds are the widened ones; without it the bounds stay.
TEST_F(PrimalSteps, EnteringVariableIsPerturbedOnlyUnderThePerturbation) {
  price_primal_ext *x = lp->price_primal->ext;
  splx_state *s = lp->splx;
  const double magnitude = 1e-3;
  for (int perturbed : {0, 1}) {
    x->perturb.perturbed = perturbed;
    x->perturb.magnitude = magnitude;
    int q = -2;
    ASSERT_EQ(splx_pricing_step(env, lp, &q), 0);
    ASSERT_EQ(lp->solstat, 0);
    ASSERT_GE(q, 0);
    ASSERT_LT(q, lp->data->ncols) << perturbed;
    ASSERT_EQ(x->lb[q], 0.0);
    ASSERT_EQ(x->ub[q], 3.0);
    ASSERT_EQ(splx_pivot_step(env, lp, q), 0);
    ASSERT_EQ(s->cstatus[q], 1) << perturbed;
    int pos = -1;
    for (int i = 0; i < lp->data->nrows; i++)
      if (s->head[i] == q) pos = i;
    ASSERT_GE(pos, 0);
    if (perturbed) {
      EXPECT_LT(x->lb[q], 0.0);
      EXPECT_GE(x->lb[q], -magnitude);
      EXPECT_GT(x->ub[q], 3.0);
      EXPECT_LE(x->ub[q], 3.0 + magnitude);
    } else {
      EXPECT_EQ(x->lb[q], 0.0);
      EXPECT_EQ(x->ub[q], 3.0);
    }
    EXPECT_EQ(s->basic_lb[pos], x->lb[q]);
    EXPECT_EQ(s->basic_ub[pos], x->ub[q]);
    // The problem's own bounds never move.
    EXPECT_EQ(lp->data->lb[q], 0.0);
    EXPECT_EQ(lp->data->ub[q], 3.0);
  }
}

// min -x  s.t.  r0: 1e-7 x + 100 y <= 100,  r1: y = 1,  0 <= x, y <= 10, from
// the basis {slack of r0, y}.  x enters with the pivot 1e-7 at the slack's
// position, the largest entry of its column; the eta row of that position
// carries the 100 of y, more than 1e8 times the pivot: the checked ratio
// pivot refuses the candidate and empties the factor's update lists, the
// unchecked one pivots.
TEST(PrimalRatioPivot, UpdateCheckRefusesAPivotTheFactorCannotTakeStably) {
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
  KLVsetintparam(e.env, KLV_PARAM_PREIND, 0);
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, "growth", KLV_MIN, {-1.0, 0.0}, {100.0, 1.0},
                                          "LE", {{1e-7, 100.0}, {0.0, 1.0}}, {0.0, 0.0},
                                          {10.0, 10.0});
  ASSERT_NE(lp, nullptr);
  const int cstat[2] = {KLV_AT_LOWER, KLV_BASIC}, rstat[2] = {KLV_BASIC, KLV_AT_LOWER};
  ASSERT_EQ(KLVcopybase(e.env, lp, cstat, rstat), 0);
  KLVsetlongparam(e.env, KLV_PARAM_ITLIM, 0);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  ASSERT_TRUE(lp->splx && lp->splx_work && lp_has_factor(lp));
  lp->solstat = 0;
  ASSERT_EQ(price_primal_prepare(e.env, lp, PRIMAL_RULE_DEVEX), 0);
  ASSERT_EQ(price_choose_primal(e.env, lp), 0);
  price_compute_duals(lp, env_clock(e.env));
  ASSERT_EQ(lp->splx->cstatus[0], 0);
  ASSERT_EQ(lp->price_primal->phase, 2);
  price_primal_ext *x = lp->price_primal->ext;
  int pos = -1;  // the slack of r0
  for (int i = 0; i < 2; i++)
    if (lp->splx->head[i] != 1) pos = i;
  ASSERT_GE(pos, 0);
  ASSERT_GE(lp->splx->head[pos], lp->data->ncols);
  lp->splx_work->enter = 0;
  double step = -1.0;
  EXPECT_EQ(splx_ratio_pivot(e.env, lp, 'I', &step, x->dj[0]), SPLX_UNSTABLE);
  EXPECT_EQ(lp->splx->cstatus[0], 0);
  EXPECT_EQ(lp->factor->kept_row_pos, -1);
  lp->splx_work->enter = 0;
  EXPECT_EQ(splx_ratio_pivot_nocheck(e.env, lp, 'I', &step, x->dj[0]), 0);
  EXPECT_EQ(lp->splx->cstatus[0], 1);
  EXPECT_EQ(lp->splx->head[pos], 0);
  KLVfreeprob(e.env, &lp);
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
