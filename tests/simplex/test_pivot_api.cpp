// The pivot operations through the exported interface: one pivot with a
// chosen entering or leaving variable, pivot-in of row variables, pivot-out
// of fixed columns, the ratio tests of lists and their errors.  After every
// change the basis stays valid: KLVgetbase, KLVgetbhead and KLVbinvcol agree
// with each other, and a later optimization reaches the same optimum.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/pivot_lp.h"

namespace {

struct Env {
  KLVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = KLVopenKALVO(&st);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
    KLVsetintparam(env, KLV_PARAM_THREADS, 1);
  }
  ~Env() { KLVcloseKALVO(&env); }
};

constexpr int NONE = 2100000000;

// max 3x + 2y + 4z
//   r0: x +  y + 2z <= 4
//   r1: 2x      + 3z <= 5
//   r2: 2x +  y + 3z <= 7
//   r3: x + y + z = 3 (equality, no slack)
//   0 <= x <= 2, y >= 0, z fixed at 0.5 (fixed column for pivot-out)
KLVLPptr small_lp(KLVENVptr env) {
  return kalvo_test::pivot_lp(env, "piv");
}

// The basis that KLVgetbase reports has m basic variables, KLVgetbhead lists
// exactly those, and B^-1 times each basic column is its unit vector.
void expect_consistent_basis(KLVENVptr env, KLVLPptr lp) {
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<int> c(n), r(m), head(m);
  std::vector<double> x(m), col(m);
  ASSERT_EQ(KLVgetbase(env, lp, c.data(), r.data()), 0);
  ASSERT_EQ(KLVgetbhead(env, lp, head.data(), x.data()), 0);
  int basic = 0;
  for (int v : c) basic += v == KLV_BASIC;
  for (int v : r) basic += v == KLV_BASIC;
  EXPECT_EQ(basic, m);
  for (int p = 0; p < m; p++) {
    const int h = head[p];
    if (h >= 0) {
      EXPECT_EQ(c[h], KLV_BASIC) << "column " << h;
      ASSERT_EQ(KLVbinvacol(env, lp, h, col.data()), 0);
      for (int i = 0; i < m; i++) EXPECT_NEAR(col[i], i == p ? 1.0 : 0.0, 1e-9);
    } else {
      EXPECT_EQ(r[-h - 1], KLV_BASIC) << "row " << -h - 1;
    }
  }
}

double optimum(KLVENVptr env, KLVLPptr lp) {
  EXPECT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  KLVgetobjval(env, lp, &z);
  return z;
}

struct PivotApi : ::testing::Test {
  Env e;
  KLVLPptr lp = nullptr;
  double zopt = 0;
  void SetUp() override {
    lp = small_lp(e.env);
    zopt = optimum(e.env, lp);
  }
  void TearDown() override { KLVfreeprob(e.env, &lp); }
  int cstat(int j) {
    std::vector<int> c(3), r(4);
    KLVgetbase(e.env, lp, c.data(), r.data());
    return c[j];
  }
  int rstat(int i) {
    std::vector<int> c(3), r(4);
    KLVgetbase(e.env, lp, c.data(), r.data());
    return r[i];
  }
};

TEST_F(PivotApi, EnteringSlackKeepsTheBasisValid) {
  // A nonbasic row variable enters; the primal ratio test chooses who leaves.
  int row = -1;
  for (int i = 0; i < 3; i++)
    if (rstat(i) != KLV_BASIC) row = i;
  ASSERT_GE(row, 0);
  ASSERT_EQ(KLVpivot(e.env, lp, -row - 1, NONE, KLV_AT_LOWER), 0);
  EXPECT_EQ(rstat(row), KLV_BASIC);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_ABORT_USER);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 10);
  expect_consistent_basis(e.env, lp);
  // The objective reported is that of the new basic solution.
  double z = 0, slack = 0;
  std::vector<double> x(3);
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  ASSERT_EQ(KLVgetx(e.env, lp, x.data(), 0, 2), 0);
  EXPECT_NEAR(z, 3 * x[0] + 2 * x[1] + 4 * x[2], 1e-9);
  // The slack stood at its lower bound: its up test raises the row activity
  // past the right-hand side, a move that improves the objective (a step
  // that worsens it is refused) and leaves the slack below zero.
  ASSERT_EQ(KLVgetslack(e.env, lp, &slack, row, row), 0);
  EXPECT_LT(slack, -1e-9);
  EXPECT_GT(z, zopt + 1e-9);
  EXPECT_NEAR(optimum(e.env, lp), zopt, 1e-9);
}

TEST_F(PivotApi, LeavingOnlyChoosesEnteringByDualRatio) {
  std::vector<int> head(4);
  std::vector<double> x(4);
  ASSERT_EQ(KLVgetbhead(e.env, lp, head.data(), x.data()), 0);
  int leave = NONE;
  for (int h : head)
    if (h >= 0 && h < 2) leave = h;
  ASSERT_NE(leave, NONE);
  ASSERT_EQ(KLVpivot(e.env, lp, NONE, leave, KLV_AT_LOWER), 0);
  EXPECT_NE(cstat(leave), KLV_BASIC);
  expect_consistent_basis(e.env, lp);
  EXPECT_NEAR(optimum(e.env, lp), zopt, 1e-9);
}

TEST_F(PivotApi, BoundMoveOfANonbasicColumn) {
  // y has bounds [0, inf): it cannot move to an upper bound (basic or not).
  EXPECT_EQ(KLVpivot(e.env, lp, 1, 1, KLV_AT_UPPER), KLVERR_BAD_PIVOT);
  // x has a finite upper bound: when nonbasic it moves there.
  if (cstat(0) != KLV_BASIC) {
    const int target = cstat(0) == KLV_AT_LOWER ? KLV_AT_UPPER : KLV_AT_LOWER;
    ASSERT_EQ(KLVpivot(e.env, lp, 0, 0, target), 0);
    EXPECT_EQ(cstat(0), target);
    expect_consistent_basis(e.env, lp);
  }
}

TEST_F(PivotApi, PivotErrors) {
  struct Case {
    int enter, leave, status, code;
  } cases[] = {
      {NONE, NONE, 0, KLVERR_BAD_PIVOT},  // nothing named
      {3, NONE, 0, KLVERR_BAD_PIVOT},     // column index past the end
      {-5, NONE, 0, KLVERR_BAD_PIVOT},    // row index past the end
      {NONE, 7, 0, KLVERR_BAD_PIVOT},
      {0, NONE, 5, KLVERR_BAD_PIVOT},  // no such status
  };
  std::vector<int> c0(3), r0(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c0.data(), r0.data()), 0);
  for (const Case &c : cases)
    EXPECT_EQ(KLVpivot(e.env, lp, c.enter, c.leave, c.status), c.code)
        << c.enter << " " << c.leave << " " << c.status;
  // An entering variable that is already basic.
  for (int j = 0; j < 3; j++)
    if (c0[j] == KLV_BASIC) EXPECT_EQ(KLVpivot(e.env, lp, j, NONE, 0), KLVERR_BAD_PIVOT);
  std::vector<int> c1(3), r1(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c1.data(), r1.data()), 0);
  EXPECT_EQ(c0, c1);
  EXPECT_EQ(r0, r1);
}

TEST_F(PivotApi, RatioTestsOfLists) {
  std::vector<int> c(3), r(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), 0);
  std::vector<int> idx = {0, 1, -1, -2, -3, -4};
  const std::vector<int> given = idx;
  const int cnt = (int)idx.size();
  std::vector<double> down(cnt), up(cnt);
  std::vector<int> dl(cnt), ul(cnt), dls(cnt), uls(cnt), us(cnt), ds(cnt);
  ASSERT_EQ(KLVpratio(e.env, lp, idx.data(), cnt, down.data(), up.data(), dl.data(), ul.data(),
                      dls.data(), uls.data(), us.data(), ds.data()),
            0);
  EXPECT_EQ(idx, given);  // the list comes back in the caller's numbering
  for (int k = 0; k < cnt; k++) {
    const int v = idx[k];
    const bool basic = v >= 0 ? c[v] == KLV_BASIC : r[-v - 1] == KLV_BASIC;
    if (basic) {
      EXPECT_EQ(us[k], KLVERR_BAD_PIVOT);
      EXPECT_EQ(ds[k], KLVERR_BAD_PIVOT);
      EXPECT_EQ(dl[k], NONE);
      EXPECT_EQ(ul[k], NONE);
    } else {
      if (us[k] == 0) {
        EXPECT_GE(up[k], 0.0);
        EXPECT_TRUE(ul[k] == v || (ul[k] >= -4 && ul[k] < 3));
      }
    }
  }
  std::vector<int> de(cnt), ue(cnt), dst(cnt), ust(cnt);
  ASSERT_EQ(KLVdratio(e.env, lp, idx.data(), cnt, down.data(), up.data(), de.data(), ue.data(),
                      dst.data(), ust.data()),
            0);
  for (int k = 0; k < cnt; k++) {
    const int v = idx[k];
    const bool basic = v >= 0 ? c[v] == KLV_BASIC : r[-v - 1] == KLV_BASIC;
    if (!basic) {
      EXPECT_EQ(dst[k], KLVERR_BAD_PIVOT);
      EXPECT_EQ(ust[k], KLVERR_BAD_PIVOT);
      EXPECT_EQ(de[k], NONE);
      EXPECT_EQ(ue[k], NONE);
    } else {
      if (dst[k] == 0) EXPECT_GE(down[k], 0.0);
      if (ust[k] == 0) EXPECT_GE(up[k], 0.0);
    }
  }
  // Argument errors of the list operations.
  EXPECT_EQ(KLVpratio(e.env, lp, nullptr, 1, down.data(), nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr),
            KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVdratio(e.env, lp, idx.data(), -1, down.data(), nullptr, nullptr, nullptr, nullptr,
                      nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVpratio(e.env, lp, idx.data(), 0, down.data(), nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr),
            0);
}

TEST_F(PivotApi, MdleaveErrors) {
  std::vector<int> c(3), r(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), 0);
  double d = 0, u = 0;
  const int out = 3;
  EXPECT_EQ(KLVmdleave(e.env, lp, &out, 1, &d, &u), KLVERR_COL_INDEX_RANGE);
  for (int j = 0; j < 3; j++) {
    if (c[j] == KLV_BASIC) {
      EXPECT_EQ(KLVmdleave(e.env, lp, &j, 1, &d, &u), 0);
      EXPECT_GE(d, 0.0);
      EXPECT_GE(u, 0.0);
    } else {
      EXPECT_EQ(KLVmdleave(e.env, lp, &j, 1, &d, &u), KLVERR_INDEX_NOT_BASIC);
    }
  }
}

TEST_F(PivotApi, PivotInMakesRowVariablesBasic) {
  // Every row, the equality row included (it gets an artificial column).
  const int rows[4] = {0, 1, 2, 3};
  ASSERT_EQ(KLVpivotin(e.env, lp, rows, 4), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_NUM_BEST);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 8);
  for (int i = 0; i < 4; i++) EXPECT_EQ(rstat(i), KLV_BASIC) << i;
  // Errors.
  const int bad = 4;
  EXPECT_EQ(KLVpivotin(e.env, lp, &bad, 1), KLVERR_ROW_INDEX_RANGE);
  EXPECT_EQ(KLVpivotin(e.env, lp, rows, -1), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVpivotin(e.env, lp, rows, 5), KLVERR_BAD_ARGUMENT);
  EXPECT_NEAR(optimum(e.env, lp), zopt, 1e-9);
}

TEST_F(PivotApi, PivotOutOfFixedColumns) {
  const int notfixed = 0, out = 3, z = 2;
  EXPECT_EQ(KLVpivotout(e.env, lp, &notfixed, 1), KLVERR_NOT_FIXED);
  EXPECT_EQ(KLVpivotout(e.env, lp, &out, 1), KLVERR_COL_INDEX_RANGE);
  // Make z basic first, then pivot it out.
  if (cstat(2) != KLV_BASIC) {
    int row = -1;
    std::vector<int> head(4);
    std::vector<double> x(4);
    ASSERT_EQ(KLVgetbhead(e.env, lp, head.data(), x.data()), 0);
    for (int h : head)
      if (h < 0) row = -h - 1;
    ASSERT_GE(row, 0);
    ASSERT_EQ(KLVpivot(e.env, lp, 2, -row - 1, KLV_AT_LOWER), 0);
  }
  ASSERT_EQ(cstat(2), KLV_BASIC);
  ASSERT_EQ(KLVpivotout(e.env, lp, &z, 1), 0);
  EXPECT_NE(cstat(2), KLV_BASIC);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_NUM_BEST);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 9);
  expect_consistent_basis(e.env, lp);
  EXPECT_NEAR(optimum(e.env, lp), zopt, 1e-9);
}

TEST(PivotApiBase, PivotOnACopiedBasis) {
  // A basis given by KLVcopybase (no solve): the pivot builds the working
  // state around it.
  Env e;
  KLVLPptr lp = small_lp(e.env);
  const int cs[3] = {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER};
  const int rs[4] = {KLV_BASIC, KLV_BASIC, KLV_BASIC, KLV_BASIC};
  ASSERT_EQ(KLVcopybase(e.env, lp, cs, rs), 0);
  ASSERT_EQ(KLVpivot(e.env, lp, 0, NONE, KLV_AT_LOWER), 0);
  std::vector<int> c(3), r(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), 0);
  EXPECT_EQ(c[0], KLV_BASIC);
  expect_consistent_basis(e.env, lp);
  ASSERT_EQ(KLVsetphase2(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_ABORT_USER);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 10);
  KLVfreeprob(e.env, &lp);
}

TEST(PivotApiBase, ZeroPivotElementGivesARepairedBasis) {
  // Slack basis; y has no entry in row 1, so exchanging y for the slack of
  // row 1 has a pivot element of exactly 0: the exchange is still made, the
  // singular basis is repaired and reported, and the basis stays usable.
  Env e;
  KLVLPptr lp = small_lp(e.env);
  const int cs[3] = {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER};
  const int rs[4] = {KLV_BASIC, KLV_BASIC, KLV_BASIC, KLV_BASIC};
  ASSERT_EQ(KLVcopybase(e.env, lp, cs, rs), 0);
  EXPECT_EQ(KLVpivot(e.env, lp, 1, -2, KLV_AT_LOWER), KLVERR_SINGULAR);
  expect_consistent_basis(e.env, lp);
  double z = 0;
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  KLVgetobjval(e.env, lp, &z);
  KLVLPptr ref = small_lp(e.env);
  EXPECT_NEAR(z, optimum(e.env, ref), 1e-9);
  KLVfreeprob(e.env, &ref);
  KLVfreeprob(e.env, &lp);
}

// A netlib model: pivots on the optimal basis, then the optimum again.
TEST(PivotApiNetlib, PivotsThenReoptimize) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/netlib/afiro.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "afiro");
  ASSERT_EQ(KLVreadcopyprob(e.env, lp, path.c_str(), nullptr), 0);
  const double z0 = optimum(e.env, lp);
  const int m = KLVgetnumrows(e.env, lp);
  std::vector<int> c(KLVgetnumcols(e.env, lp)), r(m);
  ASSERT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), 0);
  int pivots = 0;
  for (int i = 0; i < m && pivots < 5; i++)
    if (r[i] != KLV_BASIC && KLVpivot(e.env, lp, -i - 1, NONE, KLV_AT_LOWER) == 0) pivots++;
  EXPECT_GE(pivots, 1);
  expect_consistent_basis(e.env, lp);
  EXPECT_NEAR(optimum(e.env, lp), z0, 1e-6 * (1 + std::fabs(z0)));
  KLVfreeprob(e.env, &lp);
}

}  // namespace

namespace {

// Ratios are reported in the user's units: the same basis gives the same
// primal and dual ratios whether the working problem is scaled or not.
TEST(PivotApiScaling, RatiosDoNotDependOnScaling) {
  Env e;
  KLVLPptr solved = small_lp(e.env);
  // Uneven row and column magnitudes so that scaling changes the working data.
  const int r1 = 1, c2 = 0;
  const double big = 300.0;
  KLVchgcoef(e.env, solved, r1, c2, big);
  ASSERT_EQ(KLVprimopt(e.env, solved), 0);
  std::vector<int> c(3), r(4);
  ASSERT_EQ(KLVgetbase(e.env, solved, c.data(), r.data()), 0);
  KLVfreeprob(e.env, &solved);
  std::vector<double> results[2];
  const int modes[2] = {-1, 1};
  for (int k = 0; k < 2; k++) {
    KLVsetintparam(e.env, KLV_PARAM_SCAIND, modes[k]);
    KLVLPptr lp = small_lp(e.env);
    KLVchgcoef(e.env, lp, r1, c2, big);
    ASSERT_EQ(KLVcopybase(e.env, lp, c.data(), r.data()), 0);
    // The list operations need a factor: the phase-2 set-up makes one.
    ASSERT_EQ(KLVsetphase2(e.env, lp), 0);
    std::vector<int> idx = {0, 1, 2, -1, -2, -3, -4};
    const int cnt = (int)idx.size();
    std::vector<double> pd(cnt, -1), pu(cnt, -1), dd(cnt, -1), du(cnt, -1);
    std::vector<int> s1(cnt), s2(cnt), s3(cnt), s4(cnt);
    ASSERT_EQ(KLVpratio(e.env, lp, idx.data(), cnt, pd.data(), pu.data(), nullptr, nullptr,
                        nullptr, nullptr, s1.data(), s2.data()),
              0);
    ASSERT_EQ(KLVdratio(e.env, lp, idx.data(), cnt, dd.data(), du.data(), nullptr, nullptr,
                        s3.data(), s4.data()),
              0);
    for (int i = 0; i < cnt; i++) {
      results[k].push_back(s2[i] == 0 ? pd[i] : -1);
      results[k].push_back(s1[i] == 0 ? pu[i] : -1);
      results[k].push_back(s3[i] == 0 ? dd[i] : -1);
      results[k].push_back(s4[i] == 0 ? du[i] : -1);
    }
    KLVfreeprob(e.env, &lp);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (size_t i = 0; i < results[0].size(); i++)
    EXPECT_NEAR(results[0][i], results[1][i], 1e-7 * (1 + std::fabs(results[0][i]))) << i;
}

}  // namespace

namespace {

TEST(PivotApiLists, EmptyPivotInWithoutDisplayRebuildsTheState) {
  Env e;
  KLVLPptr lp = small_lp(e.env);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  std::vector<int> c0(3), r0(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c0.data(), r0.data()), 0);
  const int none = 0;
  ASSERT_EQ(KLVpivotin(e.env, lp, &none, 0), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_NUM_BEST);
  EXPECT_EQ(KLVgetmethod(e.env, lp), 8);
  std::vector<int> c1(3), r1(4);
  ASSERT_EQ(KLVgetbase(e.env, lp, c1.data(), r1.data()), 0);
  EXPECT_EQ(c0, c1);
  EXPECT_EQ(r0, r1);
  // With the display on, an empty list changes nothing.
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  ASSERT_EQ(KLVpivotin(e.env, lp, &none, 0), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
