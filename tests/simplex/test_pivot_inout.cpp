// Pivot-in and pivot-out on the records they leave: a row variable enters
// free from where it stands (a ranged row at its upper bound keeps its value
// until it enters; one that cannot enter keeps its status), and the dual
// set-up of a pivot-out marks its records so that x_B is recomputed before
// dual pricing and no pivot batch runs on its state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "support/pivot_lp.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;

// Row activities from the column values agree with the slacks the problem
// reports (rhs - activity; for a ranged row the value of its range column,
// activity - rhs), and every column lies within its bounds.
void expect_consistent_point(KLVENVptr env, KLVLPptr lp) {
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<double> x(n), slack(m), rhs(m), lb(n), ub(n);
  std::vector<char> sense(m);
  ASSERT_EQ(KLVgetsense(env, lp, sense.data(), 0, m - 1), 0);
  ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetslack(env, lp, slack.data(), 0, m - 1), 0);
  ASSERT_EQ(KLVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  ASSERT_EQ(KLVgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetub(env, lp, ub.data(), 0, n - 1), 0);
  for (int i = 0; i < m; i++) {
    int nz = 0, beg = 0, surplus = 0;
    std::vector<int> ind(n);
    std::vector<double> val(n);
    ASSERT_EQ(KLVgetrows(env, lp, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i), 0);
    double act = 0;
    for (int k = 0; k < nz; k++) act += val[k] * x[ind[k]];
    const double expected = sense[i] == 'R' ? act - rhs[i] : rhs[i] - act;
    EXPECT_NEAR(expected, slack[i], 1e-9) << "row " << i;
  }
  for (int j = 0; j < n; j++) {
    EXPECT_GE(x[j], lb[j] - 1e-9) << "column " << j;
    EXPECT_LE(x[j], ub[j] + 1e-9) << "column " << j;
  }
}

// max x + y
//   r0: 1 <= x + y <= 3 (ranged; its row variable ends at the upper end)
//   r1: x - y <= 1
//   0 <= x, y <= 10
KLVLPptr ranged_lp(KLVENVptr env) {
  const std::vector<std::vector<double>> rows = {{1, 1}, {1, -1}};
  KLVLPptr lp = kalvo_test::load_dense_lp(env, "ranged", KLV_MAX, {1, 1}, {1, 1}, "RL", rows,
                                          {0, 0}, {10, 10});
  const int r0 = 0;
  const double range = 2;
  EXPECT_EQ(KLVchgrngval(env, lp, 1, &r0, &range), 0);
  return lp;
}

TEST(PivotIn, RangedRowAtItsUpperEndEntersFromItsValue) {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = ranged_lp(e.env);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &obj), 0);
  ASSERT_NEAR(obj, 3.0, 1e-9);
  std::vector<int> cstat(2), rstat(2);
  ASSERT_EQ(KLVgetbase(e.env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_NE(rstat[0], KLV_BASIC);
  const int row = 0;
  ASSERT_EQ(KLVpivotin(e.env, lp, &row, 1), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_NUM_BEST);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 8);
  ASSERT_EQ(KLVgetbase(e.env, lp, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(rstat[0], KLV_BASIC);
  // No variable was left free outside the basis.
  for (int v : cstat) EXPECT_NE(v, KLV_FREE_SUPER);
  EXPECT_NE(rstat[1], KLV_FREE_SUPER);
  expect_consistent_point(e.env, lp);
  KLVfreeprob(e.env, &lp);
}

// min 0 with x free
//   r0: x <= 4, r1: x <= 3
// Basis {slack of r0, x}: the slack of r1 has a solved column that meets
// only the freed slack of r0 and the free x, so nothing limits its move and
// it cannot enter; it must stay at its bound, not free.
TEST(PivotIn, RowVariableThatCannotEnterKeepsItsStatus) {
  kalvo_test::SolverEnv e;
  const std::vector<std::vector<double>> rows = {{1}, {1}};
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, "free", KLV_MIN, {0}, {4, 3}, "LL", rows,
                                          {-KLV_INFBOUND}, {KLV_INFBOUND});
  ASSERT_NE(lp, nullptr);
  const int cstat[1] = {KLV_BASIC}, rstat[2] = {KLV_BASIC, KLV_AT_LOWER};
  ASSERT_EQ(KLVcopybase(e.env, lp, cstat, rstat), 0);
  const int rows_in[2] = {0, 1};
  ASSERT_EQ(KLVpivotin(e.env, lp, rows_in, 2), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_NUM_BEST);
  int c[1] = {-1}, r[2] = {-1, -1};
  ASSERT_EQ(KLVgetbase(e.env, lp, c, r), 0);
  EXPECT_EQ(c[0], KLV_BASIC);
  EXPECT_EQ(r[0], KLV_BASIC);
  EXPECT_EQ(r[1], KLV_AT_LOWER);
  double x = 0;
  ASSERT_EQ(KLVgetx(e.env, lp, &x, 0, 0), 0);
  EXPECT_NEAR(x, 3.0, 1e-12);
  KLVfreeprob(e.env, &lp);
}

TEST(PivotOut, DualSetUpMarksItsRecords) {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = kalvo_test::pivot_lp(e.env, "piv");
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  std::vector<int> cstat(3), rstat(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, cstat.data(), rstat.data()), 0);
  if (cstat[2] != KLV_BASIC) {
    std::vector<int> head(4);
    std::vector<double> xb(4);
    ASSERT_EQ(KLVgetbhead(e.env, lp, head.data(), xb.data()), 0);
    int row = -1;
    for (int h : head)
      if (h < 0) row = -h - 1;
    ASSERT_GE(row, 0);
    ASSERT_EQ(KLVpivot(e.env, lp, 2, -row - 1, KLV_AT_LOWER), 0);
  }
  const int z = 2;
  ASSERT_EQ(KLVpivotout(e.env, lp, &z, 1), 0);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 9);
  ASSERT_NE(lp->splx_work, nullptr);
  ASSERT_NE(lp->dual_work, nullptr);
  EXPECT_EQ(lp->splx_work->pivot_batch_phase, NONE);
  EXPECT_EQ(lp->dual_work->refresh_pending, NONE);
  ASSERT_EQ(KLVgetbase(e.env, lp, cstat.data(), rstat.data()), 0);
  EXPECT_NE(cstat[2], KLV_BASIC);
  // A later solve starts its batches afresh.
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_LT(lp->splx_work->pivot_batch_phase, NONE);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
