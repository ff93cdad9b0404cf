// Steps of crossover on their own: the two passes of the primal and dual
// ratio tests, the push-or-exchange decision of a dual step, the singleton
// rows of a basis, and the start measures of the superbasis constructions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis_fixture.h"
#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/superbasis.h"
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

// max 3 x1 + 5 x2 + x3 with four <= rows; optimum x = (2, 6, 0), duals
// (0, 1.5, 1, 0).
struct CrossoverSteps : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  const double rhs[4] = {4, 12, 18, 100};
  const int beg[3] = {0, 3, 6}, cnt[3] = {3, 3, 3};
  const int ind[9] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
  const double val[9] = {1, 3, 1, 2, 2, 1, 1, 2, 1};
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    lp = KLVcreateprob(env, &st, "wyndor");
    double obj[] = {3, 5, 1}, lb[] = {0, 0, 0}, ub[] = {1e20, 1e20, 10};
    char sense[] = "LLLL";
    ASSERT_EQ(KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
  // Start values x with the row activities as slacks, shifted by ds.
  void start(const double *x, double ds, const double *pi) {
    double slack[4], dj[3] = {3, 5, 1};
    for (int i = 0; i < 4; i++) slack[i] = rhs[i] + (i == 1 ? ds : 0.0);
    for (int j = 0; j < 3; j++)
      for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
        slack[ind[k]] -= val[k] * x[j];
        dj[j] -= val[k] * pi[ind[k]];
      }
    ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x, slack, dj, pi), 0);
  }
};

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
    start(c.x, c.ds, c.pi);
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

}  // namespace
