// The dual simplex through KLVdualopt / KLVlpopt: netlib models reach their
// listed optimum (1e-6 relative) with a solution that passes the optimality
// checks, infeasible models are reported infeasible, the limits give their
// statuses, runs repeat exactly, and a few small models show the edge cases.
// Big models run only with KALVO_LONG_TESTS=1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/netlib_models.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::long_tests_enabled;
using kalvo_test::lp_check_solution;

const std::string kData = std::string(KALVO_SHARED_DATA);

bool exists(const std::string &p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

// An environment with presolve off, one thread and no log.
using Env = kalvo_test::SolverEnv;

using kalvo_test::Model;
const auto &kModels = kalvo_test::kNetlibOptimal;

class DualNetlib : public ::testing::TestWithParam<Model> {};

TEST_P(DualNetlib, ReachesListedOptimumWithOptimalSolution) {
  const Model &mdl = GetParam();
  const std::string path = kData + "/netlib/" + mdl.name + ".mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  if (mdl.big && !long_tests_enabled()) GTEST_SKIP() << "long test";
  static const std::map<std::string, double> optima = kalvo_test::read_optima();
  auto it = optima.find(mdl.name);
  ASSERT_NE(it, optima.end());
  Env e;
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  EXPECT_LE(std::fabs(z - it->second) / std::fmax(1.0, std::fabs(it->second)), 1e-6)
      << "objective " << z << " listed " << it->second;
  const auto v = lp_check_solution(e.env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  EXPECT_LE(v.comp, 1e-6);
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Models, DualNetlib, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model> &p) {
                           std::string s = p.param.name;
                           for (char &c : s)
                             if (!std::isalnum((unsigned char)c)) c = '_';
                           return s;
                         });

class DualInfeasible : public ::testing::TestWithParam<Model> {};

TEST_P(DualInfeasible, ReportsInfeasibility) {
  const Model &mdl = GetParam();
  const std::string path = kData + "/infeas/" + mdl.name + ".mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  if (mdl.big && !long_tests_enabled()) GTEST_SKIP() << "long test";
  Env e;
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_INFEASIBLE);
  KLVfreeprob(e.env, &lp);
}

const Model kInfeasible[] = {
    {"bgdbg1", false}, {"bgetam", false},  {"bgindy", false}, {"bgprtr", false},
    {"box1", false},   {"ceria3d", true},  {"chemcom", false}, {"ex72a", false},
    {"ex73a", false},  {"forest6", false}, {"galenet", false}, {"gosh", true},
    {"gran", false},   {"greenbea", false}, {"itest2", false}, {"itest6", false},
    {"klein1", false}, {"klein2", false},  {"klein3", false}, {"mondou2", false},
    {"pang", false},   {"pilot4i", false}, {"qual", false},   {"reactor", false},
    {"refinery", false}, {"vol1", false},  {"woodinfe", false},
};

INSTANTIATE_TEST_SUITE_P(Models, DualInfeasible, ::testing::ValuesIn(kInfeasible),
                         [](const ::testing::TestParamInfo<Model> &p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------- limits and repeatability

struct LimitCase {
  const char *what;
  int param;
  bool is_double;
  double value;
  int expected;
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.what; }

class DualLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DualLimits, StopWithTheirStatus) {
  const std::string path = kData + "/netlib/scfxm1.mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  const LimitCase &c = GetParam();
  Env e;
  if (c.is_double)
    KLVsetdblparam(e.env, c.param, c.value);
  else
    KLVsetlongparam(e.env, c.param, (KLVLONG)c.value);
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVdualopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), c.expected);
  if (c.expected == KLV_STAT_ABORT_IT_LIM) {
    EXPECT_EQ(KLVgetitcnt(e.env, lp), (int)c.value);
  }
  // The stopped run still holds its basis and values.
  double z = 0;
  EXPECT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  if (c.expected == KLV_STAT_ABORT_OBJ_LIM) {
    // A bound on the optimum beyond the limit.
    EXPECT_GT(z, c.value);
    EXPECT_LE(z, 18416.7590283 * (1 + 1e-6));
  }
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DualLimits,
    ::testing::Values(LimitCase{"iterations", KLV_PARAM_ITLIM, false, 25, KLV_STAT_ABORT_IT_LIM},
                      LimitCase{"ticks", KLV_PARAM_DETTILIM, true, 1.0, KLV_STAT_ABORT_DETTIME_LIM},
                      LimitCase{"time", KLV_PARAM_TILIM, true, 0.0, KLV_STAT_ABORT_TIME_LIM},
                      // The optimum is 18416.76: the dual objective passes
                      // 18000 before the basis is primal feasible.
                      LimitCase{"objective", KLV_PARAM_OBJULIM, true, 18000.0,
                                KLV_STAT_ABORT_OBJ_LIM}),
    [](const ::testing::TestParamInfo<LimitCase> &p) { return std::string(p.param.what); });

TEST(DualRepeat, SameRunSameIterationsAndTicks) {
  const std::string path = kData + "/netlib/degen2.mps.gz";
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  int iters[2];
  double ticks[2];
  for (int k = 0; k < 2; k++) {
    Env e;
    KLVLPptr lp = e.read(path);
    double t0 = 0, t1 = 0;
    KLVgetdettime(e.env, &t0);
    ASSERT_EQ(KLVdualopt(e.env, lp), 0);
    KLVgetdettime(e.env, &t1);
    iters[k] = KLVgetitcnt(e.env, lp);
    ticks[k] = t1 - t0;
    KLVfreeprob(e.env, &lp);
  }
  EXPECT_EQ(iters[0], iters[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
}

// ---------------------------------------------------------------- small models

struct SmallCase {
  const char *what;
  int objsen;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::string sense;
  std::vector<std::vector<double>> rows;  // dense rows
  int expected;
  double objective;
};

void PrintTo(const SmallCase &c, std::ostream *os) { *os << c.what; }

class DualSmall : public ::testing::TestWithParam<SmallCase> {};

TEST_P(DualSmall, SolvesOrClassifies) {
  const SmallCase &c = GetParam();
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, c.what);
  const int n = (int)c.obj.size(), m = (int)c.rhs.size();
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    beg.push_back((int)ind.size());
    for (int i = 0; i < m; i++)
      if (c.rows[(size_t)i][(size_t)j] != 0) {
        ind.push_back(i);
        val.push_back(c.rows[(size_t)i][(size_t)j]);
      }
    cnt.push_back((int)ind.size() - beg.back());
  }
  ind.push_back(0);
  val.push_back(0);
  ASSERT_EQ(KLVcopylp(e.env, lp, n, m, c.objsen, c.obj.data(), m ? c.rhs.data() : nullptr,
                      m ? c.sense.data() : nullptr, beg.data(), cnt.data(), ind.data(), val.data(),
                      c.lb.data(), c.ub.data(), c.rng.empty() ? nullptr : c.rng.data()),
            0);
  ASSERT_EQ(KLVlpopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), c.expected);
  if (c.expected == KLV_STAT_OPTIMAL) {
    double z = 0;
    ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
    EXPECT_NEAR(z, c.objective, 1e-9);
    const auto v = lp_check_solution(e.env, lp);
    EXPECT_LE(v.primal, 1e-9);
    EXPECT_LE(v.dual, 1e-9);
    EXPECT_LE(v.comp, 1e-9);
  }
  KLVfreeprob(e.env, &lp);
}

constexpr double INF = KLV_INFBOUND;

INSTANTIATE_TEST_SUITE_P(
    Cases, DualSmall,
    ::testing::Values(
        // max x + y, x + 2y <= 4, 3x + y <= 6, x, y >= 0: (1.6, 1.2), 2.8.
        SmallCase{"maximise", KLV_MAX, {1, 1}, {0, 0}, {INF, INF}, {4, 6}, {}, "LL",
                  {{1, 2}, {3, 1}}, KLV_STAT_OPTIMAL, 2.8},
        // Free variables and an equality: min x - y, x + y = 2, x - y >= -4,
        // x, y free: x = -1, y = 3, objective -4.
        SmallCase{"free_vars", KLV_MIN, {1, -1}, {-INF, -INF}, {INF, INF}, {2, -4}, {}, "EG",
                  {{1, 1}, {1, -1}}, KLV_STAT_OPTIMAL, -4},
        // A ranged row 1 <= x + y <= 3 with min -x - 2y, x, y in [0, 2]: y = 2, x = 1.
        SmallCase{"ranged_row", KLV_MIN, {-1, -2}, {0, 0}, {2, 2}, {1}, {2}, "R",
                  {{1, 1}}, KLV_STAT_OPTIMAL, -5},
        // Only bounds (no rows): every variable at the bound its cost asks for.
        SmallCase{"no_rows", KLV_MIN, {1, -1, 0}, {-1, -2, 0}, {3, 5, 1}, {}, {}, "", {},
                  KLV_STAT_OPTIMAL, -6},
        // x + y <= -1 with x, y >= 0.
        SmallCase{"infeasible", KLV_MIN, {1, 1}, {0, 0}, {INF, INF}, {-1}, {}, "L", {{1, 1}},
                  KLV_STAT_INFEASIBLE, 0},
        // min -x with x - y <= 1, x, y >= 0: unbounded along x = y.
        SmallCase{"unbounded", KLV_MIN, {-1, 0}, {0, 0}, {INF, INF}, {1}, {}, "L", {{1, -1}},
                  KLV_STAT_INForUNBD, 0}),
    [](const ::testing::TestParamInfo<SmallCase> &p) { return std::string(p.param.what); });

}  // namespace
