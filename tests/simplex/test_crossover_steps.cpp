// Steps of crossover on their own: the two passes of the primal and dual
// ratio tests, the push-or-exchange decision of a dual step, the singleton
// rows of a basis, the start measures of the superbasis constructions, the
// sums over the superbasic sets, and what the crossovers do to the dual
// record (its tolerance, its bias weights).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis_fixture.h"
#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/bias.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/superbasis.h"
#include "support/wyndor_lp.h"
#include "util/svec.h"

namespace {

constexpr double NOSTEP = 1e75;
detclock test_clock{};
constexpr int UNSTABLE = 9003;

// Indexed vector over n positions with the given entries.
struct ivec {
  std::vector<double> val;
  std::vector<int> ind;
  svec_indexed v{};
  ivec(int n, std::vector<std::pair<int, double>> e) : val(n, 0.0), ind(n, 0) {
    int k = 0;
    for (auto [i, x] : e) {
      val[i] = x;
      ind[k++] = i;
    }
    v.nnz = k;
    v.ind = ind.data();
    v.val = val.data();
  }
};

TEST(CrossoverRatio, PrimalSecondScanRaisesThePivotTolerance) {
  // A largest |alpha| of 1000 raises the tolerance to 2e-13 for the second
  // scan: the entry 1.5e-13 is a candidate of the first scan only.
  ivec a(2, {{0, 1000.0}, {1, 1.5e-13}});
  const double xB[] = {1.0, 1.0}, lo[] = {0.0, 0.0}, up[] = {1e20, 1e20};
  int pos[2], count = -1;
  double ratio[2], piv[2], bound = 0;
  xover_primal_ratio(&a.v, xB, lo, up, XOVER_INCREASE, &count, 1e-6, &bound, pos, ratio, piv,
                     &test_clock);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pos[0], 0);
  EXPECT_DOUBLE_EQ(bound, 1.0 / 1000.0 + 1e-6 / 1000.0);
  // Only negligible entries: one scan, no candidates.
  ivec tiny(2, {{0, 1e-13}, {1, -5e-14}});
  xover_primal_ratio(&tiny.v, xB, lo, up, XOVER_INCREASE, &count, 1e-6, &bound, pos, ratio, piv,
                     &test_clock);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bound, NOSTEP);
}

TEST(CrossoverRatio, PrimalChooseTakesTheLargestPivotWithinTheBound) {
  const int pos[] = {4, 7, 9}, header[] = {0, 1, 2, 3, 40, 5, 6, 70, 8, 90};
  const double ratio[] = {0.5, 0.2, 0.9}, piv[] = {1.0, 3.0, 5.0};
  int pass2[3], c2 = 0;
  double step = 0;
  // No crossover runs on a null problem: only the choice is returned.
  const double best = xover_primal_choose(nullptr, 3, &step, header, pos, ratio, 0.6, piv, pass2,
                                          &c2, &test_clock);
  EXPECT_EQ(best, 3.0);
  EXPECT_EQ(step, 0.2);
  ASSERT_EQ(c2, 2);
  EXPECT_EQ(pass2[0], 0);
  EXPECT_EQ(pass2[1], 1);
}

TEST(CrossoverRatio, DualFirstPassDropsNegligiblePivots) {
  // Candidates whose |alpha| stays below (M_all + 1) 1e-10: no bound, no
  // count, and an entry of at most 1e-13 is zeroed in the pivot row.
  ivec a(3, {{0, 5e-11}, {1, 1e-14}, {2, -3e-11}});
  const double d[] = {0.1, 0.0, 0.2};
  const int markA[] = {1, 1, 0}, markB[] = {0, 0, 1};
  int var[3], count = -1;
  double ratio[3], piv[3], bound = 0;
  xover_dual_ratio(&a.v, d, markA, markB, XOVER_INCREASE, &count, 1e-7, &bound, var, ratio, piv,
                   &test_clock);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bound, NOSTEP);
  EXPECT_EQ(a.val[1], 0.0);
}

struct DualStepCase {
  double t, bound;
  int count, dir;
  int result;
  double step;
};

TEST(CrossoverDualStep, ShiftReachingZeroWithinTheBoundIsAPush) {
  const DualStepCase cases[] = {
      {0.5, 0.7, 3, XOVER_DECREASE, 0, 0.5},        // t - B <= 0
      {-2.0, NOSTEP, 0, XOVER_INCREASE, 0, 2.0},    // no candidates, t + B >= 0
      {0.0, 0.0, 0, XOVER_INCREASE, 0, 0.0},        // nothing to move
      {2.0, 0.5, 0, XOVER_DECREASE, UNSTABLE, -1},  // cannot reach zero, nothing to exchange
      {-1.0, 0.25, 0, XOVER_INCREASE, UNSTABLE, -1},
  };
  for (const DualStepCase &c : cases) {
    double step = -1;
    const int r = dxover_dual_step(nullptr, nullptr, c.count, nullptr, nullptr, nullptr, c.bound,
                                   c.t, c.dir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &step, 0, nullptr, 1);
    EXPECT_EQ(r, c.result) << "t " << c.t << " bound " << c.bound;
    EXPECT_EQ(step, c.step) << "t " << c.t << " bound " << c.bound;
  }
}

// The wyndor model (optimum x = (2, 6, 0), duals (0, 1.5, 1, 0)).
struct CrossoverSteps : kalvo_test::WyndorLp {};

TEST_F(CrossoverSteps, StartMeasuresOfPrimalAndDualStarts) {
  struct Case {
    double x[3], ds, pi[4];
    double rp, ip, rd;
  } cases[] = {
      {{2, 6, 0}, 0.0, {0, 1.5, 1, 0}, 0.0, 0.0, 0.0},   // the optimum: nothing violated
      {{-1, 6, 0}, 0.0, {0, 1.5, 1, 0}, 0.0, 1.0, 0.0},  // x1 one below its bound
      // x3 one above its bound, and the slacks of rows 1 and 2 at -11 and -22
      {{2, 6, 11}, 0.0, {0, 1.5, 1, 0}, 0.0, 34.0, 0.0},
      {{2, 6, 0}, 0.5, {0, 1.5, 1, 0}, 0.5, 0.0, 0.0},   // a slack off its row by 0.5
  };
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 1));
  for (const Case &c : cases) {
    start(c.x, c.pi, c.ds);
    double rp = -1, ip = -1, rd = -1, id = -1;
    ASSERT_EQ(basis_primal_start_measures(env, lp, &rp, &ip), 0);
    ASSERT_EQ(basis_dual_start_measures(env, lp, &rd, &id), 0);
    EXPECT_NEAR(rp, c.rp, 1e-12);
    EXPECT_NEAR(ip, c.ip, 1e-12);
    // The reduced costs are consistent with the duals by construction.
    EXPECT_NEAR(rd, c.rd, 1e-12);
  }
}

TEST_F(CrossoverSteps, SingletonRowsOfTheSlackBasis) {
  // Slack basis: every row holds exactly its own slack, so every position
  // has its row; with x2 basic in place of the slack of row 1, rows 2 and 3
  // hold two basic variables and only rows 0 and 1 are singletons.
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 1));
  std::vector<int> row_of(4), count(8);
  std::vector<double> coef(4);
  xover_singleton_rows(lp, row_of.data(), coef.data(), count.data(), env_clock(env));
  for (int p = 0; p < 4; p++) EXPECT_GE(row_of[p], 0) << "position " << p;
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 1, 0}, {1, 0, 1, 1}, 0, 1));
  xover_singleton_rows(lp, row_of.data(), coef.data(), count.data(), env_clock(env));
  int singles = 0;
  for (int p = 0; p < 4; p++) {
    if (row_of[p] < 0) continue;
    singles++;
    EXPECT_EQ(count[row_of[p]], 1);
    EXPECT_TRUE(row_of[p] == 0 || row_of[p] == 1) << "row " << row_of[p];
  }
  EXPECT_EQ(singles, 2);
  EXPECT_EQ(coef[1], 2.0);  // x2's entry in row 1
}

TEST(CrossoverSets, SumsOverTheShiftsAndTheSuperbasics) {
  // Positions 0..3 hold variables 5, 1, 7, 2; q gives the status each takes
  // when it leaves the basis.
  const int header[] = {5, 1, 7, 2};
  const int q[] = {0, KLV_FREE_SUPER, KLV_AT_UPPER, 0, 0, KLV_AT_LOWER, 0, KLV_AT_UPPER};
  const double lower[] = {0, -1, 2, 0, 0, 3, 0, -5}, upper[] = {0, 1, 4, 0, 0, 1e20, 0, 6};
  int items[] = {0, 1, 2, 3};
  double values[] = {-0.5, -2.0, 0.25, 1.0};
  splx_indexset set{};
  set.size = 4;
  set.items = items;
  set.values = values;
  // Variable 7 lies beyond the limit 7; the shift 1.0 of variable 2 (to
  // leave at its upper bound) is infeasible, and so are -0.5 at the lower
  // bound and |-2| of the superbasic.
  EXPECT_DOUBLE_EQ(splx_shift_infeasibility(&set, header, q, 7, &test_clock), 0.5 + 2.0 + 1.0);
  EXPECT_DOUBLE_EQ(splx_shift_infeasibility(&set, header, q, 8, &test_clock), 3.75);
  // Lower times shift at status 0, upper times shift at status 2; the
  // superbasic adds nothing.
  EXPECT_DOUBLE_EQ(splx_shift_objective(&set, header, q, 8, lower, upper, &test_clock),
                   3 * -0.5 + 4 * 1.0 + 6 * 0.25);
  std::vector<double> d(8, 9.0);
  splx_shift_write_djs(&set, d.data(), header, &test_clock);
  EXPECT_EQ(d[5], -0.5);
  EXPECT_EQ(d[1], -2.0);
  EXPECT_EQ(d[7], 0.25);
  EXPECT_EQ(d[2], 1.0);
  EXPECT_EQ(d[0], 9.0);
  // The primal set holds variables with values.
  const double costs[] = {1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(splx_superbasic_objective(&set, costs, 4, &test_clock),
                   1 * -0.5 + 2 * -2.0 + 3 * 0.25 + 4 * 1.0);
  EXPECT_DOUBLE_EQ(splx_superbasic_objective(&set, costs, 2, &test_clock), 1 * -0.5 + 2 * -2.0);
}

TEST(CrossoverSets, BiasModeChangeResetsTheWeights) {
  struct Case {
    int from, to;
    bool reset;
  } cases[] = {
      {1, 0, true}, {6, 3, true}, {2, 4, true},  // off or waiting: unit weights
      {0, 0, false},                             // no move, the weights stay
      {3, 1, false},                             // switched on: nothing reset
  };
  for (const Case &c : cases) {
    double w[3] = {0.5, 2.0, 7.0};
    price_bias_record b{};
    b.count = 3;
    b.weights = w;
    b.mode = c.from;
    price_bias_change_mode(&b, c.to, &test_clock);
    EXPECT_EQ(b.mode, c.to);
    EXPECT_EQ(w[0], c.reset ? 1.0 : 0.5) << c.from << " to " << c.to;
    EXPECT_EQ(w[2], c.reset ? 1.0 : 7.0) << c.from << " to " << c.to;
  }
}

TEST_F(CrossoverSteps, DualCrossoverTightensTheDualRecordsTolerance) {
  // The optimal point and basis: nothing to push, but the tolerance of the
  // dual record is tightened one step for the dual work of the crossover.
  const double x[3] = {2, 6, 0}, pi[4] = {0, 1.5, 1, 0};
  const struct {
    double before, after;
  } cases[] = {{1e-6, 1e-7}, {1e-8, 1e-8 / 4.64}, {5e-11, 0.5 * 5e-11 + 5e-12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    start(x, pi);
    ASSERT_TRUE(kalvo_test::install_basis(env, lp, {1, 1, 0}, {1, 0, 0, 1}, 0, 2));
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    dual_work *dw = lp->dual_work;
    ASSERT_NE(dw, nullptr);
    dw->opt_tol = c.before;
    int stopped = 0;
    ASSERT_EQ(crossover_dual(env, lp, &stopped), 0);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(lp->dual_work, dw);
    EXPECT_DOUBLE_EQ(dw->opt_tol, c.after);
    EXPECT_DOUBLE_EQ(dw->dual_tol, c.after);
    // The basis stays the optimal one.
    EXPECT_EQ(lp->splx->cstatus[0], KLV_BASIC);
    EXPECT_EQ(lp->splx->cstatus[1], KLV_BASIC);
  }
}

// What the dual push of the primal crossover leaves in the dual record's
// bias weights, seen from the crossover callback after each tried entry.
struct BiasSeen {
  int calls = 0, checked = 0, structural = 0, stale = 0;
  static int check(KLVCENVptr, void *cbdata, int wherefrom, void *handle) {
    auto *seen = static_cast<BiasSeen *>(handle);
    if (wherefrom != 5) return 0;
    const klvlp *p = static_cast<const klvlp *>(cbdata);
    const dual_work *dw = p->dual_work;
    seen->calls++;
    if (!dw || (dw->bias.mode != 1 && dw->bias.mode != 6)) return 0;
    const lp_data *d = p->data;
    for (int r = 0; r < d->nrows; r++) {
      const int j = p->splx->head[r];
      const int count = j < d->ncols_rng ? d->matcnt[j] : 1;
      seen->checked++;
      if (j < d->ncols) seen->structural++;
      if (dw->bias.counts[r] != count) seen->stale++;
    }
    return 0;
  }
};

TEST_F(CrossoverSteps, BiasWeightsFollowEveryDualExchange) {
  // No superbasic variable, the optimal duals: the slack basis reaches the
  // optimal basis by dual exchanges, each entering a structural column at
  // the position of a slack.
  const double x[3] = {0, 0, 0}, pi[4] = {0, 1.5, 1, 0};
  start(x, pi);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 1));
  lp->splx->soln_present = 0;
  BiasSeen seen;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, BiasSeen::check, &seen), 0);
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_GE(seen.calls, 1);
  EXPECT_GT(seen.structural, 0);
  EXPECT_EQ(seen.stale, 0) << "of " << seen.checked << " positions";
  EXPECT_EQ(lp->splx->cstatus[0], KLV_BASIC);
  EXPECT_EQ(lp->splx->cstatus[1], KLV_BASIC);
}

}  // namespace
