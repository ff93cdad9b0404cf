// The basis a simplex run leaves on the problem: the basis getters answer
// after primal and dual runs (a basic variable per row, ranged rows at their
// upper end reported as 2), steepest-edge and dual norms are kept, a re-solve
// after a change starts from the kept basis, and the primal feasibility check
// of a given basis names its most infeasible basic variable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kalvo.h"
#include "support/solver_env.h"

namespace {

struct Env : kalvo_test::SolverEnv {
  Env() { KLVsetintparam(env, KLV_PARAM_SCRIND, 0); }
};

// max 3x + 2y + 4z (optimum 10.5 at x = 2.5, y = 1.5, z = 0)
//   r0: x + y + 2z <= 4
//   r1: 2x + z      in [1, 5]   (ranged)
//   r2: x + 3y + z  >= 2
//   0 <= x, y <= 3, z free above 0
KLVLPptr small_lp(KLVENVptr env) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "small");
  const double obj[3] = {3, 2, 4}, lb[3] = {0, 0, 0}, ub[3] = {3, 3, KLV_INFBOUND};
  EXPECT_EQ(KLVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[3] = {4, 1, 2};
  const char sense[3] = {'L', 'R', 'G'};
  const int beg[3] = {0, 3, 5};
  const int ind[8] = {0, 1, 2, 0, 2, 0, 1, 2};
  const double val[8] = {1, 1, 2, 2, 1, 1, 3, 1};
  EXPECT_EQ(KLVaddrows(env, lp, 0, 3, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  const int r = 1;
  const double rng = 4;
  EXPECT_EQ(KLVchgrngval(env, lp, 1, &r, &rng), 0);
  KLVchgobjsen(env, lp, KLV_MAX);
  return lp;
}

int basic_count(const std::vector<int> &c, const std::vector<int> &r) {
  int k = 0;
  for (int s : c) k += s == KLV_BASIC;
  for (int s : r) k += s == KLV_BASIC;
  return k;
}

struct Optimizer {
  const char *name;
  int (*opt)(KLVCENVptr, KLVLPptr);
};
const Optimizer kRuns[] = {{"primal", KLVprimopt}, {"dual", KLVdualopt}};

TEST(PrimalWarmStart, BasisAfterEachSimplex) {
  for (const Optimizer &run : kRuns) {
    SCOPED_TRACE(run.name);
    Env e;
    KLVLPptr lp = small_lp(e.env);
    std::vector<int> c(3, -1), r(3, -1);
    EXPECT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), KLVERR_NO_BASIS);
    ASSERT_EQ(run.opt(e.env, lp), 0);
    ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    double z = 0;
    KLVgetobjval(e.env, lp, &z);
    EXPECT_NEAR(z, 10.5, 1e-9);
    ASSERT_EQ(KLVgetbase(e.env, lp, c.data(), r.data()), 0);
    EXPECT_EQ(basic_count(c, r), 3);
    // x = 2.5 and y = 1.5 basic, z at 0, the slack of r2 basic.
    EXPECT_EQ(c[0], KLV_BASIC);
    EXPECT_EQ(c[1], KLV_BASIC);
    EXPECT_EQ(c[2], KLV_AT_LOWER);
    EXPECT_EQ(r[2], KLV_BASIC);
    EXPECT_EQ(KLVEcangetbase(e.env, lp), 1);
    KLVfreeprob(e.env, &lp);
  }
}

TEST(PrimalWarmStart, NormsKeptForTheNextRun) {
  Env e;
  KLVLPptr lp = small_lp(e.env);
  KLVsetintparam(e.env, KLV_PARAM_PPRIIND, 2);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  std::vector<double> cn(3, 0), rn(3, 0);
  int len = -1;
  ASSERT_EQ(KLVgetpnorms(e.env, lp, cn.data(), rn.data(), &len), 0);
  EXPECT_EQ(len, 3);
  for (double v : cn) EXPECT_GE(v, 1.0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  std::vector<double> dn(3, 0);
  std::vector<int> head(3, 99);
  ASSERT_EQ(KLVgetdnorms(e.env, lp, dn.data(), head.data(), &len), 0);
  EXPECT_EQ(len, 3);
  for (int h : head) EXPECT_TRUE(h >= -3 && h < 3);
  // The dual run replaced the primal norms of the earlier basis.
  EXPECT_EQ(KLVgetpnorms(e.env, lp, cn.data(), rn.data(), &len), KLVERR_NO_NORMS);
  KLVfreeprob(e.env, &lp);
}

TEST(PrimalWarmStart, RangedRowAtUpperEnd) {
  // min -x: r1 = 2x + z in [1, 5] ends at 5 with x = 2.5 basic.
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "rng");
  const double obj[1] = {-1}, lb[1] = {0}, ub[1] = {10};
  ASSERT_EQ(KLVnewcols(e.env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[1] = {1}, rng[1] = {4};
  const char sense[1] = {'R'};
  const int beg[1] = {0}, ind[1] = {0};
  const double val[1] = {2};
  ASSERT_EQ(KLVaddrows(e.env, lp, 0, 1, 1, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  const int r = 0;
  ASSERT_EQ(KLVchgrngval(e.env, lp, 1, &r, rng), 0);
  for (const Optimizer &run : kRuns) {
    SCOPED_TRACE(run.name);
    KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
    ASSERT_EQ(run.opt(e.env, lp), 0);
    int c = -1, rs = -1;
    ASSERT_EQ(KLVgetbase(e.env, lp, &c, &rs), 0);
    EXPECT_EQ(c, KLV_BASIC);
    EXPECT_EQ(rs, KLV_AT_UPPER);
  }
  KLVfreeprob(e.env, &lp);
}

TEST(PrimalWarmStart, ResolveAfterObjectiveChangeStartsFromBasis) {
  for (const Optimizer &run : kRuns) {
    SCOPED_TRACE(run.name);
    Env e;
    KLVLPptr lp = small_lp(e.env);
    ASSERT_EQ(run.opt(e.env, lp), 0);
    // The same objective again: the kept basis is optimal at once.
    const int j = 1;
    const double c = 2.0;
    ASSERT_EQ(KLVchgobj(e.env, lp, 1, &j, &c), 0);
    ASSERT_EQ(run.opt(e.env, lp), 0);
    EXPECT_EQ(KLVgetitcnt(e.env, lp), 0);
    double z = 0;
    KLVgetobjval(e.env, lp, &z);
    EXPECT_NEAR(z, 10.5, 1e-9);
    // The basis copied back after a fresh problem is used as well.
    std::vector<int> cs(3), rs(3);
    ASSERT_EQ(KLVgetbase(e.env, lp, cs.data(), rs.data()), 0);
    KLVLPptr lp2 = small_lp(e.env);
    ASSERT_EQ(KLVcopybase(e.env, lp2, cs.data(), rs.data()), 0);
    ASSERT_EQ(run.opt(e.env, lp2), 0);
    EXPECT_EQ(KLVgetitcnt(e.env, lp2), 0);
    KLVfreeprob(e.env, &lp2);
    KLVfreeprob(e.env, &lp);
  }
}

TEST(PrimalWarmStart, CheckPrimalFeasibilityOfGivenBasis) {
  Env e;
  KLVLPptr lp = small_lp(e.env);
  int infeas = 0;
  // The slack basis: r2 (x + 3y + z >= 2) is violated by the all-zero point.
  std::vector<int> cs = {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER};
  std::vector<int> rs = {KLV_BASIC, KLV_BASIC, KLV_BASIC};
  ASSERT_EQ(KLVcopybase(e.env, lp, cs.data(), rs.data()), 0);
  ASSERT_EQ(KLVcheckpfeas(e.env, lp, &infeas), 0);
  EXPECT_TRUE(infeas == -2 || infeas == -3) << infeas;
  // y at its upper bound 3 and r0 tight: x = 1, every row feasible.
  cs = {KLV_BASIC, KLV_AT_UPPER, KLV_AT_LOWER};
  rs = {KLV_AT_LOWER, KLV_BASIC, KLV_BASIC};
  ASSERT_EQ(KLVcopybase(e.env, lp, cs.data(), rs.data()), 0);
  ASSERT_EQ(KLVcheckpfeas(e.env, lp, &infeas), 0);
  EXPECT_EQ(infeas, 2100000000);
  EXPECT_EQ(KLVcheckpfeas(e.env, lp, nullptr), KLVERR_NULL_POINTER);
  // The LP method choice takes the primal simplex from a feasible basis.
  KLVsetintparam(e.env, KLV_PARAM_LPMETHOD, 0);
  ASSERT_EQ(KLVlpopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetmethod(e.env, lp), KLV_ALG_PRIMAL);
  double z = 0;
  KLVgetobjval(e.env, lp, &z);
  EXPECT_NEAR(z, 10.5, 1e-9);
  KLVfreeprob(e.env, &lp);
}

// A real dual simplex run that proves infeasibility leaves the row of its
// proof: the certificate has the signs of the row senses and proves it.
TEST(PrimalWarmStart, FarkasAfterDualRun) {
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "infeas");
  const double obj[2] = {1, 2}, lb[2] = {0, 0}, ub[2] = {5, KLV_INFBOUND};
  ASSERT_EQ(KLVnewcols(e.env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  // r0: x1 + x2 <= 1, r1: x1 + x2 >= 3
  const double rhs[2] = {1, 3};
  const char sense[2] = {'L', 'G'};
  const int beg[2] = {0, 2}, ind[4] = {0, 1, 0, 1};
  const double val[4] = {1, 1, 1, 1};
  ASSERT_EQ(KLVaddrows(e.env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_INFEASIBLE);
  std::vector<double> y(2, 0.0);
  double proof = 0;
  ASSERT_EQ(KLVdualfarkas(e.env, lp, y.data(), &proof), 0);
  EXPECT_LE(y[0], 1e-12);
  EXPECT_GE(y[1], -1e-12);
  // y'b exceeds the largest y'Ax over the bounds.
  const double ya = y[0] + y[1];
  const double yb = y[0] * rhs[0] + y[1] * rhs[1];
  EXPECT_LE(ya, 1e-12);  // x2 has no upper bound: y'a_2 may not be positive
  const double best = (ya > 0 ? ya * ub[0] : ya * lb[0]) + (ya > 0 ? 0.0 : ya * lb[1]);
  EXPECT_GT(yb - best, 1e-9);
  EXPECT_NEAR(proof, yb - best, 1e-9);
  KLVfreeprob(e.env, &lp);
}

struct CallbackCount {
  int calls = 0;
  int stop_at = 0;  // 0: never
  int where = -1;
};

int count_calls(KLVCENVptr, void *, int wherefrom, void *handle) {
  auto *c = static_cast<CallbackCount *>(handle);
  c->where = wherefrom;
  return ++c->calls == c->stop_at ? 1 : 0;
}

// The LP callback sees the primal iterations and can stop the run.
TEST(PrimalWarmStart, LpCallbackSeesAndStopsPrimal) {
  Env e;
  CallbackCount c;
  ASSERT_EQ(KLVsetlpcallbackfunc(e.env, count_calls, &c), 0);
  KLVLPptr lp = small_lp(e.env);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_GE(c.calls, 1);
  EXPECT_EQ(c.where, KLV_CALLBACK_PRIMAL);
  KLVfreeprob(e.env, &lp);
  c = CallbackCount{};
  c.stop_at = 1;
  lp = small_lp(e.env);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_ABORT_USER);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(KLVgetitcnt(e.env, lp), 0);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
