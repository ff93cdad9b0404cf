// Re-solves with the dual simplex: after a bound or objective change the run
// continues from the optimal basis (far fewer iterations than a cold solve,
// the same optimum as a cold solve of the changed model), KLV_PARAM_ADVIND 0
// starts afresh, the LP optimizers refuse integer problems, and the
// iteration log prints its lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::lp_check_solution;

const std::string kData = std::string(KALVO_SHARED_DATA);

bool exists(const std::string &p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

int capture(void *h, const char *s) {
  *static_cast<std::string *>(h) += s;
  return 0;
}

using Env = kalvo_test::SolverEnv;

// A change of the model that makes its optimal basis primal infeasible
// (bounds) or dual infeasible (objective), chosen from the optimal x.
struct Change {
  const char *what;
  std::function<void(KLVENVptr, KLVLPptr, const std::vector<double> &)> apply;
};

// The structural column with the largest value gets an upper bound below it.
void cut_largest(KLVENVptr env, KLVLPptr lp, const std::vector<double> &x) {
  int best = 0;
  for (int j = 1; j < (int)x.size(); j++)
    if (x[(size_t)j] > x[(size_t)best]) best = j;
  double lb = 0;
  KLVgetlb(env, lp, &lb, best, best);
  const char u = 'U';
  const double v = lb + 0.95 * (x[(size_t)best] - lb);
  ASSERT_EQ(KLVchgbds(env, lp, 1, &best, &u, &v), 0);
}

// Every nonzero objective coefficient moves by a few percent.
void tilt_objective(KLVENVptr env, KLVLPptr lp, const std::vector<double> &x) {
  const int n = (int)x.size();
  std::vector<double> c((size_t)n);
  KLVgetobj(env, lp, c.data(), 0, n - 1);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++)
    if (c[(size_t)j] != 0) {
      ind.push_back(j);
      val.push_back(c[(size_t)j] * (1.0 + 0.03 * ((j % 5) - 2)));
    }
  ASSERT_EQ(KLVchgobj(env, lp, (int)ind.size(), ind.data(), val.data()), 0);
}

struct RestartCase {
  const char *model;
  Change change;
};

void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.model << "_" << c.change.what; }

class DualRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(DualRestart, ContinuesFromTheOptimalBasis) {
  const RestartCase &c = GetParam();
  const std::string path = kData + "/netlib/" + c.model + ".mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  Env e;
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  const int cold = KLVgetitcnt(e.env, lp);
  const int n = KLVgetnumcols(e.env, lp);
  std::vector<double> x((size_t)n);
  ASSERT_EQ(KLVgetx(e.env, lp, x.data(), 0, n - 1), 0);
  c.change.apply(e.env, lp, x);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  const int warm = KLVgetitcnt(e.env, lp);
  EXPECT_GT(cold, 100);
  EXPECT_LT(warm, cold / 4) << "cold " << cold << " warm " << warm;
  double zwarm = 0;
  KLVgetobjval(e.env, lp, &zwarm);
  const auto v = lp_check_solution(e.env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  EXPECT_LE(v.comp, 1e-6);
  // The changed model solved from scratch has the same optimum.
  Env f;
  KLVsetintparam(f.env, KLV_PARAM_ADVIND, 0);
  KLVLPptr fresh = f.read(path);
  c.change.apply(f.env, fresh, x);
  ASSERT_EQ(KLVdualopt(f.env, fresh), 0);
  ASSERT_EQ(KLVgetstat(f.env, fresh), KLV_STAT_OPTIMAL);
  double zcold = 0;
  KLVgetobjval(f.env, fresh, &zcold);
  EXPECT_LE(std::fabs(zwarm - zcold) / std::fmax(1.0, std::fabs(zcold)), 1e-8);
  KLVfreeprob(f.env, &fresh);
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Models, DualRestart,
                         ::testing::Values(RestartCase{"bandm", {"bound", cut_largest}},
                                           RestartCase{"ship04s", {"bound", cut_largest}},
                                           RestartCase{"scfxm1", {"objective", tilt_objective}},
                                           RestartCase{"ship04s", {"objective", tilt_objective}}),
                         [](const ::testing::TestParamInfo<RestartCase> &p) {
                           return std::string(p.param.model) + "_" + p.param.change.what;
                         });

TEST(DualRestart, AdvancedStartOffSolvesAfresh) {
  const std::string path = kData + "/netlib/scfxm1.mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  Env e;
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  const int cold = KLVgetitcnt(e.env, lp);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_LT(KLVgetitcnt(e.env, lp), 10);  // the optimal basis is kept
  double z0 = 0, z1 = 0;
  KLVgetobjval(e.env, lp, &z0);
  KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_GT(KLVgetitcnt(e.env, lp), cold / 2);  // from the slack basis again
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  KLVgetobjval(e.env, lp, &z1);
  EXPECT_NEAR(z1, z0, 1e-6 * std::fabs(z0));
  KLVfreeprob(e.env, &lp);
}

// ---------------------------------------------------------------- refusals and log

KLVLPptr small_lp(KLVENVptr env) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "small");
  // max x + y, x + 2y <= 4, 3x + y <= 6.
  const double obj[] = {1, 1}, rhs[] = {4, 6}, lb[] = {0, 0}, ub[] = {KLV_INFBOUND, KLV_INFBOUND};
  const char sense[] = {'L', 'L'};
  const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {1, 3, 2, 1};
  EXPECT_EQ(KLVcopylp(env, lp, 2, 2, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
            0);
  return lp;
}

TEST(DualRefusal, IntegerProblemsAreNotForTheLpOptimizers) {
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "mip");
  const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
  const char ctype[] = {'I', 'C'};
  ASSERT_EQ(KLVnewcols(e.env, lp, 2, obj, lb, ub, ctype, nullptr), 0);
  const double rhs[] = {4}, val[] = {1, 2};
  const char sense[] = {'L'};
  const int beg[] = {0}, ind[] = {0, 1};
  ASSERT_EQ(KLVaddrows(e.env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  EXPECT_EQ(KLVdualopt(e.env, lp), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(KLVlpopt(e.env, lp), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(KLVgetstat(e.env, lp), 0);
  KLVfreeprob(e.env, &lp);
}

TEST(DualNorms, KillLeavesAWorkingRestart) {
  const std::string path = kData + "/netlib/ship04s.mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  Env e;
  KLVLPptr lp = e.read(path);
  EXPECT_EQ(KLVkilldnorms(lp), 0);  // nothing kept yet: not an error
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  const int cold = KLVgetitcnt(e.env, lp);
  const int n = KLVgetnumcols(e.env, lp);
  std::vector<double> x((size_t)n);
  ASSERT_EQ(KLVgetx(e.env, lp, x.data(), 0, n - 1), 0);
  cut_largest(e.env, lp, x);
  EXPECT_EQ(KLVkilldnorms(lp), 0);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_LT(KLVgetitcnt(e.env, lp), cold / 4);  // the basis stays
  KLVfreeprob(e.env, &lp);
}

struct LogCase {
  const char *what;
  int display;
  std::vector<std::string> expected;
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.what; }

class DualLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(DualLog, PrintsItsLines) {
  const LogCase &c = GetParam();
  Env e;
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, c.display);
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(e.env, &res, &warn, &err, &log), 0);
  std::string out;
  KLVaddfuncdest(e.env, res, &out, capture);
  KLVLPptr lp = small_lp(e.env);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  for (const std::string &s : c.expected) {
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  }
  if (c.display == 0) {
    EXPECT_EQ(out.find("Iteration"), std::string::npos) << out;
  }
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DualLog,
    ::testing::Values(LogCase{"off", 0, {}},
                      LogCase{"lines", 1,
                              {"\nIteration log . . .\n", "Iteration:     1   Dual infeasibility = ",
                               "Iteration:     2   Dual objective     =             2.800000\n"}},
                      LogCase{"detail", 2,
                              {"\nIteration      Dual Objective            In Variable           "
                               "Out Variable\n",
                               "     1 ", " slack"}}),
    [](const ::testing::TestParamInfo<LogCase> &p) { return std::string(p.param.what); });

}  // namespace
