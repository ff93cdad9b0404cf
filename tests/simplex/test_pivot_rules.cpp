// Which steps the pivot operations take: the primal tests refuse a step
// that worsens the objective, a pivot given only an entering variable moves
// it in the direction its bound status names and is refused when its own
// bound comes first, and the pivot-out makes fixed columns leave by dual
// pivots that keep a dual feasible basis dual feasible.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;

// max 2x + y
//   r0: x + y <= 10
//   r1:     y <= 12
//   r2: x     <= 4
//   x, y >= 0
// Optimum x = 4, y = 6 (objective 14); the slacks of r0 and r2 are nonbasic.
KLVLPptr three_rows(KLVENVptr env) {
  return kalvo_test::load_dense_lp(env, "rules", KLV_MAX, {2, 1}, {10, 12, 4}, "LLL",
                                   {{1, 1}, {0, 1}, {1, 0}}, {0, 0},
                                   {KLV_INFBOUND, KLV_INFBOUND});
}

// max x + y, r0: x + y <= 10, 0 <= x <= 1, y >= 0.
KLVLPptr one_row(KLVENVptr env) {
  return kalvo_test::load_dense_lp(env, "own", KLV_MAX, {1, 1}, {10}, "L", {{1, 1}}, {0, 0},
                                   {1, KLV_INFBOUND});
}

struct PivotRules : ::testing::Test, kalvo_test::SolverEnv {
  std::vector<int> cstat, rstat;
  void base(KLVLPptr lp) {
    cstat.assign(KLVgetnumcols(env, lp), 0);
    rstat.assign(KLVgetnumrows(env, lp), 0);
    ASSERT_EQ(KLVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  }
};

TEST_F(PivotRules, PrimalTestsRefuseAStepThatWorsensTheObjective) {
  KLVLPptr lp = three_rows(env);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  base(lp);
  ASSERT_NE(rstat[2], KLV_BASIC);
  // The slack of r2 at zero: its down test raises it (x falls, y rises,
  // the objective falls: refused); its up test lowers it past zero (x rises,
  // y falls to zero after a step of 6 and leaves at its lower bound).
  int idx = -3;
  double down = 0, up = 0;
  int dl = 0, ul = 0, dls = -1, uls = -1, us = -1, ds = -1;
  ASSERT_EQ(KLVpratio(env, lp, &idx, 1, &down, &up, &dl, &ul, &dls, &uls, &us, &ds), 0);
  EXPECT_EQ(ds, KLVERR_BAD_PIVOT);
  EXPECT_EQ(dl, NONE);
  EXPECT_EQ(us, 0);
  EXPECT_NEAR(up, 6.0, 1e-9);
  EXPECT_EQ(ul, 1);
  EXPECT_EQ(uls, KLV_AT_LOWER);
  // The pivot of the slack alone takes the up test.
  ASSERT_EQ(KLVpivot(env, lp, -3, NONE, KLV_AT_LOWER), 0);
  base(lp);
  EXPECT_EQ(rstat[2], KLV_BASIC);
  EXPECT_EQ(cstat[1], KLV_AT_LOWER);
  double z = 0, slack = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 20.0, 1e-9);
  ASSERT_EQ(KLVgetslack(env, lp, &slack, 2, 2), 0);
  EXPECT_NEAR(slack, -6.0, 1e-9);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 14.0, 1e-9);
  KLVfreeprob(env, &lp);
}

TEST_F(PivotRules, EnteringOnlyIsRefusedWhenItsOwnBoundComesFirst) {
  KLVLPptr lp = one_row(env);
  const int cs[2] = {KLV_AT_LOWER, KLV_AT_LOWER}, rs[1] = {KLV_BASIC};
  ASSERT_EQ(KLVcopybase(env, lp, cs, rs), 0);
  // x may rise by 1 before its upper bound, the slack allows 10: no basic
  // variable leaves, and the pivot is refused with the basis unchanged.
  EXPECT_EQ(KLVpivot(env, lp, 0, NONE, KLV_AT_LOWER), KLVERR_BAD_PIVOT);
  base(lp);
  EXPECT_EQ(cstat, std::vector<int>({KLV_AT_LOWER, KLV_AT_LOWER}));
  EXPECT_EQ(rstat, std::vector<int>({KLV_BASIC}));
  // Naming x twice moves it to its upper bound.
  ASSERT_EQ(KLVpivot(env, lp, 0, 0, KLV_AT_UPPER), 0);
  base(lp);
  EXPECT_EQ(cstat[0], KLV_AT_UPPER);
  // y has no upper bound: the slack blocks it after 9 and leaves.
  ASSERT_EQ(KLVpivot(env, lp, 1, NONE, KLV_AT_LOWER), 0);
  base(lp);
  EXPECT_EQ(cstat[1], KLV_BASIC);
  EXPECT_EQ(rstat[0], KLV_AT_LOWER);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 10.0, 1e-9);
  KLVfreeprob(env, &lp);
}

// Basic columns fixed at their optimal values leave by dual pivots: the
// primal values stay, the basis stays dual feasible, so it is still optimal.
TEST_F(PivotRules, PivotOutKeepsAnOptimalBasisOptimal) {
  for (const char *name : {"afiro", "sc50a"}) {
    const std::string path = kalvo_test::netlib_path(name);
    if (!kalvo_test::file_exists(path)) GTEST_SKIP() << "no " << path;
    KLVLPptr lp = read(path);
    ASSERT_EQ(KLVdualopt(env, lp), 0);
    double z0 = 0;
    ASSERT_EQ(KLVgetobjval(env, lp, &z0), 0);
    const int n = KLVgetnumcols(env, lp);
    std::vector<double> x(n);
    ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, n - 1), 0);
    base(lp);
    // The first and the last basic column (columns of one block may have
    // nothing but each other to trade places with).
    std::vector<int> fixed;
    for (int j = 0; j < n && fixed.empty(); j++)
      if (cstat[j] == KLV_BASIC) fixed.push_back(j);
    for (int j = n - 1; j > fixed.front(); j--)
      if (cstat[j] == KLV_BASIC) {
        fixed.push_back(j);
        break;
      }
    ASSERT_EQ(fixed.size(), 2u);
    for (int j : fixed) {
      const char both = 'B';
      ASSERT_EQ(KLVchgbds(env, lp, 1, &j, &both, &x[j]), 0);
    }
    ASSERT_EQ(KLVpivotout(env, lp, fixed.data(), (int)fixed.size()), 0) << name;
    EXPECT_EQ(KLVgetmethod(env, lp), 9);
    EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_NUM_BEST);
    base(lp);
    for (int j : fixed) EXPECT_NE(cstat[j], KLV_BASIC) << name << " column " << j;
    double z = 0;
    ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, z0, 1e-7 * (1 + std::fabs(z0))) << name;
    int infeas = 0;
    ASSERT_EQ(KLVcheckdfeas(env, lp, &infeas), 0);
    EXPECT_EQ(infeas, NONE) << name;
    ASSERT_EQ(KLVcheckpfeas(env, lp, &infeas), 0);
    EXPECT_EQ(infeas, NONE) << name;
    KLVfreeprob(env, &lp);
  }
}

TEST_F(PivotRules, PivotOutWithContradictoryBoundsReportsInfeasible) {
  KLVLPptr lp = three_rows(env);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  // x is basic at 4: fixed there; y gets bounds that contradict each other.
  const int cols[3] = {0, 1, 1};
  const char lu[3] = {'B', 'L', 'U'};
  const double bd[3] = {4, 5, 1};
  ASSERT_EQ(KLVchgbds(env, lp, 3, cols, lu, bd), 0);
  const int x = 0;
  ASSERT_EQ(KLVpivotout(env, lp, &x, 1), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_INFEASIBLE);
  KLVfreeprob(env, &lp);
}

// With the display on, the pivot-out says what it did, or why it did
// nothing, and leaves the basis alone in the latter cases.
TEST_F(PivotRules, PivotOutMessages) {
  KLVLPptr lp = three_rows(env);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  KLVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  std::string text;
  ASSERT_EQ(KLVaddfuncdest(env, res, &text, kalvo_test::capture), 0);
  ASSERT_EQ(KLVaddfuncdest(env, warn, &text, kalvo_test::capture), 0);
  // x and y are basic at 4 and 6; the slack of r1 is basic too.
  const int cols[2] = {0, 1};
  const char both[2] = {'B', 'B'};
  const double at[2] = {4, 6};
  ASSERT_EQ(KLVchgbds(env, lp, 2, cols, both, at), 0);
  ASSERT_EQ(KLVpivotout(env, lp, cols, 0), 0);
  EXPECT_EQ(kalvo_test::count_in(text, "No variables to pivot out.\n"), 1) << text;
  EXPECT_EQ(kalvo_test::count_in(text, "pivoted out"), 0) << text;
  text.clear();
  ASSERT_EQ(KLVpivotout(env, lp, cols, 1), 0);
  EXPECT_EQ(kalvo_test::count_in(text, "One variable pivoted out.\n"), 1) << text;
  base(lp);
  EXPECT_NE(cstat[0], KLV_BASIC);
  text.clear();
  ASSERT_EQ(KLVpivotout(env, lp, cols, 1), 0);
  EXPECT_EQ(kalvo_test::count_in(text, "All indicated variables are nonbasic.\n"), 1) << text;
  EXPECT_EQ(kalvo_test::count_in(text, "pivoted out"), 0) << text;
  text.clear();
  ASSERT_EQ(KLVpivotout(env, lp, cols, 2), 0);
  EXPECT_EQ(kalvo_test::count_in(text, "One variable pivoted out.\n"), 1) << text;
  base(lp);
  EXPECT_NE(cstat[1], KLV_BASIC);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 14.0, 1e-9);
  KLVdelfuncdest(env, res, &text, kalvo_test::capture);
  KLVdelfuncdest(env, warn, &text, kalvo_test::capture);
  KLVfreeprob(env, &lp);
}

}  // namespace
