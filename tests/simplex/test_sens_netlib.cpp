// Sensitivity ranges on netlib models solved by KLVlpopt, checked by
// solving the changed model afresh: a right-hand side moved inside its range
// changes the optimum by its dual price times the move, an objective
// coefficient moved inside its range by the column's value times the move.
// Skipped without the shared data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

struct SensNetlib : ::testing::TestWithParam<const char *> {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  int m = 0, n = 0;
  double obj = 0;
  std::vector<double> x, pi;

  void SetUp() override {
    struct stat sb;
    const std::string path = kData + GetParam() + ".mps.gz";
    if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
    int st = 0;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_THREADS, 1);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
    lp = KLVcreateprob(env, &st, "model");
    ASSERT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    m = KLVgetnumrows(env, lp);
    n = KLVgetnumcols(env, lp);
    solve();
    x.resize(n);
    pi.resize(m);
    ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetpi(env, lp, pi.data(), 0, m - 1), 0);
  }
  void TearDown() override {
    if (lp) KLVfreeprob(env, &lp);
    if (env) KLVcloseKALVO(&env);
  }
  void solve() {
    ASSERT_EQ(KLVlpopt(env, lp), 0);
    ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
    ASSERT_EQ(KLVgetobjval(env, lp, &obj), 0);
  }
  // The optimum of the model read afresh with one change made to it, so
  // that the check does not depend on a warm start.
  template <class Change>
  double solve_changed(Change change) {
    int st = 0;
    KLVLPptr fresh = KLVcreateprob(env, &st, "changed");
    EXPECT_EQ(KLVreadcopyprob(env, fresh, (kData + GetParam() + ".mps.gz").c_str(), nullptr), 0);
    EXPECT_EQ(change(fresh), 0);
    EXPECT_EQ(KLVlpopt(env, fresh), 0);
    EXPECT_EQ(KLVgetstat(env, fresh), KLV_STAT_OPTIMAL);
    double value = 0;
    EXPECT_EQ(KLVgetobjval(env, fresh, &value), 0);
    KLVfreeprob(env, &fresh);
    return value;
  }
  // A point inside [lo, hi] away from v, or v when the range is a point.
  static double inside(double v, double lo, double hi) {
    if (hi < 1e20 && hi - v > 1e-6 * (1 + std::fabs(v))) return v + 0.5 * (hi - v);
    if (lo > -1e20 && v - lo > 1e-6 * (1 + std::fabs(v))) return v - 0.5 * (v - lo);
    return v;
  }
};

TEST_P(SensNetlib, RhsMovesInsideTheirRangesKeepTheDuals) {
  std::vector<double> lo(m), hi(m), rhs(m);
  ASSERT_EQ(KLVrhssa(env, lp, 0, m - 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(KLVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  const double base = obj;
  const std::vector<double> pi0 = pi;
  int tried = 0;
  for (int i = 0; i < m && tried < 6; i++) {
    ASSERT_LE(lo[i], rhs[i] + 1e-9 * (1 + std::fabs(rhs[i]))) << "row " << i;
    ASSERT_GE(hi[i], rhs[i] - 1e-9 * (1 + std::fabs(rhs[i]))) << "row " << i;
    if (std::fabs(pi0[i]) < 1e-9) continue;
    const double b = inside(rhs[i], lo[i], hi[i]);
    if (b == rhs[i]) continue;
    tried++;
    const double changed = solve_changed([&](KLVLPptr p) { return KLVchgrhs(env, p, 1, &i, &b); });
    EXPECT_NEAR(changed, base + pi0[i] * (b - rhs[i]), 1e-6 * (1 + std::fabs(base))) << "row " << i;
  }
  EXPECT_GT(tried, 0);
}

TEST_P(SensNetlib, CostMovesInsideTheirRangesKeepThePoint) {
  std::vector<double> lo(n), hi(n), c(n);
  ASSERT_EQ(KLVobjsa(env, lp, 0, n - 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(KLVgetobj(env, lp, c.data(), 0, n - 1), 0);
  const double base = obj;
  const std::vector<double> x0 = x;
  int tried = 0;
  for (int j = 0; j < n && tried < 6; j++) {
    ASSERT_LE(lo[j], c[j] + 1e-9 * (1 + std::fabs(c[j]))) << "column " << j;
    ASSERT_GE(hi[j], c[j] - 1e-9 * (1 + std::fabs(c[j]))) << "column " << j;
    if (std::fabs(x0[j]) < 1e-9) continue;
    const double v = inside(c[j], lo[j], hi[j]);
    if (v == c[j]) continue;
    tried++;
    const double changed = solve_changed([&](KLVLPptr p) { return KLVchgobj(env, p, 1, &j, &v); });
    EXPECT_NEAR(changed, base + x0[j] * (v - c[j]), 1e-6 * (1 + std::fabs(base))) << "column " << j;
  }
  EXPECT_GT(tried, 0);
}

// Bounds and row limits: every range holds the present value, and the
// ranges of the two traversals of the objective agree column by column.
TEST_P(SensNetlib, RangesHoldThePresentValues) {
  std::vector<double> a(n), b(n), e(n), g(n), lb(n), ub(n);
  ASSERT_EQ(KLVboundsa(env, lp, 0, n - 1, a.data(), b.data(), e.data(), g.data()), 0);
  ASSERT_EQ(KLVgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetub(env, lp, ub.data(), 0, n - 1), 0);
  for (int j = 0; j < n; j++) {
    const double t = 1e-7 * (1 + std::fabs(lb[j]));
    if (lb[j] > -1e20) {
      EXPECT_LE(a[j], lb[j] + t) << "column " << j;
      EXPECT_GE(b[j], lb[j] - t) << "column " << j;
    }
    const double u = 1e-7 * (1 + std::fabs(ub[j]));
    if (ub[j] < 1e20) {
      EXPECT_LE(e[j], ub[j] + u) << "column " << j;
      EXPECT_GE(g[j], ub[j] - u) << "column " << j;
    }
  }
  std::vector<double> l1(n), h1(n);
  ASSERT_EQ(KLVobjsa(env, lp, 0, n - 1, l1.data(), h1.data()), 0);
  for (int j = 0; j < n; j++) {
    double l2 = 0, h2 = 0;
    ASSERT_EQ(KLVobjsa(env, lp, j, j, &l2, &h2), 0);
    EXPECT_NEAR(l1[j], l2, 1e-7 * (1 + std::fabs(l2))) << "column " << j;
    EXPECT_NEAR(h1[j], h2, 1e-7 * (1 + std::fabs(h2))) << "column " << j;
  }
  std::vector<double> r1(m), r2(m), r3(m), r4(m);
  ASSERT_EQ(KLVErangesa(env, lp, 0, m - 1, r1.data(), r2.data(), r3.data(), r4.data()), 0);
  for (int i = 0; i < m; i++) {
    EXPECT_LE(r1[i], r2[i]) << "row " << i;
    EXPECT_LE(r3[i], r4[i]) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, SensNetlib,
                         ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b",
                                           "boeing2"),
                         [](const auto &info) {
                           std::string s = info.param;
                           for (char &ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

}  // namespace
