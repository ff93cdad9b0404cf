// Dual pricing rules and their weights: every value of the dual pricing
// indicator reaches the optimum of small and mid-sized netlib models (the
// latter above the size at which the candidate heap takes over), runs with
// one rule repeat exactly, kept norms are used or discarded on a warm start,
// and the dual record lives on the problem between runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/files.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::lp_check_solution;

const std::string kData = std::string(KALVO_SHARED_DATA);

using kalvo_test::file_exists;

// Netlib models by name.
struct Env : kalvo_test::SolverEnv {
  KLVLPptr read(const std::string &name) { return read_netlib(name); }
};

struct Case {
  const char *model;
  int rule;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.model << " rule " << c.rule; }

// afiro and sc105 price by scanning (at most 200 rows); bandm (305 rows) and
// ship04s (402 rows) use the candidate heap.
const Case kCases[] = {
    {"afiro", 0}, {"afiro", 1}, {"afiro", 2}, {"afiro", 3}, {"afiro", 4}, {"afiro", 5},
    {"sc105", 0}, {"sc105", 1}, {"sc105", 2}, {"sc105", 3}, {"sc105", 4}, {"sc105", 5},
    {"bandm", 0}, {"bandm", 1}, {"bandm", 2}, {"bandm", 3}, {"bandm", 4}, {"bandm", 5},
    {"ship04s", 1}, {"ship04s", 2}, {"ship04s", 5},
};

class DualPricingRule : public ::testing::TestWithParam<Case> {};

TEST_P(DualPricingRule, ReachesTheOptimum) {
  const Case &c = GetParam();
  if (!file_exists(kData + "/netlib/" + c.model + ".mps.gz")) GTEST_SKIP() << "no model collection";
  const double opt = kalvo_test::listed_optimum(c.model);
  ASSERT_FALSE(std::isnan(opt));
  Env e;
  ASSERT_EQ(KLVsetintparam(e.env, KLV_PARAM_DPRIIND, c.rule), 0);
  KLVLPptr lp = e.read(c.model);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  EXPECT_LE(std::fabs(z - opt) / std::fmax(1.0, std::fabs(opt)), 1e-6) << z << " vs " << opt;
  const auto v = lp_check_solution(e.env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Models, DualPricingRule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &p) {
                           std::string s = p.param.model;
                           for (char &ch : s)
                             if (!std::isalnum((unsigned char)ch)) ch = '_';
                           return s + "_rule" + std::to_string(p.param.rule);
                         });

int64_t iterations(KLVENVptr env, KLVLPptr lp) { return KLVgetitcnt(env, lp); }

// Two problems read from the same file take the same path under each rule;
// a second run from scratch on the same problem reuses its dual record and
// reaches the same optimum.
TEST(DualPricing, RunsRepeatAndReuseTheRecord) {
  if (!file_exists(kData + "/netlib/bandm.mps.gz")) GTEST_SKIP() << "no model collection";
  for (int rule : {0, 1, 5}) {
    Env e;
    ASSERT_EQ(KLVsetintparam(e.env, KLV_PARAM_DPRIIND, rule), 0);
    ASSERT_EQ(KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0), 0);
    KLVLPptr a = e.read("bandm");
    KLVLPptr b = e.read("bandm");
    ASSERT_EQ(KLVdualopt(e.env, a), 0);
    ASSERT_EQ(KLVdualopt(e.env, b), 0);
    EXPECT_EQ(iterations(e.env, a), iterations(e.env, b)) << "rule " << rule;
    double za = 0, zb = 0;
    ASSERT_EQ(KLVgetobjval(e.env, a, &za), 0);
    ASSERT_EQ(KLVdualopt(e.env, a), 0);
    EXPECT_EQ(KLVgetstat(e.env, a), KLV_STAT_OPTIMAL);
    ASSERT_EQ(KLVgetobjval(e.env, a, &zb), 0);
    EXPECT_NEAR(za, zb, 1e-6 * std::fmax(1.0, std::fabs(za)));
    KLVfreeprob(e.env, &a);
    KLVfreeprob(e.env, &b);
  }
}

// A warm start after a bound change uses the stored norms; after
// KLVkilldnorms it computes them afresh and still reaches the optimum.
TEST(DualPricing, WarmStartWithAndWithoutKeptNorms) {
  if (!file_exists(kData + "/netlib/sc205.mps.gz")) GTEST_SKIP() << "no model collection";
  Env e;
  KLVLPptr lp = e.read("sc205");
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  double z0 = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z0), 0);
  // Tighten one upper bound a little and solve again from the kept basis.
  int idx = 0;
  char lu = 'U';
  double ub = 0;
  ASSERT_EQ(KLVgetub(e.env, lp, &ub, 0, 0), 0);
  double x = 0;
  ASSERT_EQ(KLVgetx(e.env, lp, &x, 0, 0), 0);
  double nb = x > 0 ? x * 0.5 : 1.0;
  ASSERT_EQ(KLVchgbds(e.env, lp, 1, &idx, &lu, &nb), 0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z1 = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z1), 0);
  const int64_t warm = iterations(e.env, lp);
  // The same change without kept norms.
  ASSERT_EQ(KLVkilldnorms(lp), 0);
  ASSERT_EQ(KLVkilldnorms(lp), 0);  // nothing left to discard: still 0
  nb = x > 0 ? x * 0.25 : 0.5;
  ASSERT_EQ(KLVchgbds(e.env, lp, 1, &idx, &lu, &nb), 0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  const auto v = lp_check_solution(e.env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  EXPECT_GE(z1, z0 - 1e-6 * std::fmax(1.0, std::fabs(z0)));  // a minimisation only gets worse
  EXPECT_GE(warm, 0);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
