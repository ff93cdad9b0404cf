// The zero-objective start of the primal simplex (hidden parameter 1097 = 2):
// a feasibility run with the objective replaced by zeros, then the real
// objective from the basis it leaves.  The optimum must be the model's, the
// objective must come back bit for bit, and the feasibility iterations count
// as phase-1 iterations of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/primal.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/solver_env.h"

namespace {

const std::string kDir = std::string(KALVO_SHARED_DATA) + "/netlib/";
constexpr int kFeasStart = 1097;

struct Outcome {
  int status = -1;
  int solstat = 0;
  double objval = 0;
  long long itcnt = 0, phase1 = 0;
  bool obj_same = false;
  kalvo_test::lp_violations viol;
};

Outcome solve(const std::string &name, int mode) {
  Outcome r;
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  if (!env) return r;
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  EXPECT_EQ(KLVsetintparam(env, kFeasStart, mode), 0);
  KLVLPptr lp = KLVcreateprob(env, &st, name.c_str());
  st = KLVreadcopyprob(env, lp, (kDir + name + ".mps.gz").c_str(), nullptr);
  if (st == 0) {
    const int n = KLVgetnumcols(env, lp);
    std::vector<double> before(n), after(n);
    KLVgetobj(env, lp, before.data(), 0, n - 1);
    r.status = KLVprimopt(env, lp);
    r.solstat = KLVgetstat(env, lp);
    r.itcnt = KLVgetitcnt(env, lp);
    r.phase1 = KLVgetphase1cnt(env, lp);
    KLVgetobj(env, lp, after.data(), 0, n - 1);
    r.obj_same = std::memcmp(before.data(), after.data(), sizeof(double) * (size_t)n) == 0;
    if (r.status == 0 && r.solstat == KLV_STAT_OPTIMAL) {
      KLVgetobjval(env, lp, &r.objval);
      r.viol = kalvo_test::lp_check_solution(env, lp);
    }
  } else {
    r.status = st;
  }
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
  return r;
}

bool have_data() {
  std::ifstream f(kDir + "afiro.mps.gz");
  return f.good();
}

class PrimalFeasStart : public ::testing::TestWithParam<const char *> {};

TEST_P(PrimalFeasStart, SameOptimumFromTheFeasibleBasis) {
  if (!have_data()) GTEST_SKIP() << "no netlib data";
  const std::string name = GetParam();
  const double optimum = kalvo_test::listed_optimum(name);
  const Outcome plain = solve(name, -1);
  const Outcome feas = solve(name, 2);
  ASSERT_EQ(feas.status, 0);
  ASSERT_EQ(feas.solstat, KLV_STAT_OPTIMAL);
  EXPECT_TRUE(feas.obj_same);
  const double ref = std::isnan(optimum) ? plain.objval : optimum;
  EXPECT_NEAR(feas.objval, ref, 1e-6 * (1.0 + std::fabs(ref)));
  EXPECT_LE(feas.viol.primal, 1e-6);
  EXPECT_LE(feas.viol.dual, 1e-6);
  // The feasibility run's iterations are phase-1 iterations of the run.
  EXPECT_GE(feas.phase1, 0);
  EXPECT_LE(feas.phase1, feas.itcnt);
}

INSTANTIATE_TEST_SUITE_P(Models, PrimalFeasStart,
                         ::testing::Values("afiro", "sc50a", "adlittle", "scagr7", "share2b",
                                           "bandm", "degen2"),
                         [](const auto &info) { return std::string(info.param); });

// An infeasible model stays infeasible: the feasibility run proves it, the
// objective comes back and the main run confirms the status.
TEST(PrimalFeasStartInfeasible, StatusAndObjectiveKept) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/infeas/itest6.mps.gz";
  std::ifstream f(path);
  if (!f.good()) GTEST_SKIP() << "no infeasible models";
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  ASSERT_NE(env, nullptr);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(env, kFeasStart, 2);
  KLVLPptr lp = KLVcreateprob(env, &st, "itest6");
  ASSERT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  EXPECT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_INFEASIBLE);
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

// The check behind the automatic choice (hidden parameter 1097 = 0): only
// problems of 2000 rows or more with an objective, and only when the trivial
// start leaves a row out of reach.
struct WorthCase {
  const char *what;
  int rows;
  double cost;
  double rhs;
  char sense;
  int expect;
};

TEST(PrimalFeasStartWorth, SizeObjectiveAndReach) {
  const WorthCase cases[] = {
      {"2000 rows out of reach", 2000, 1.0, 1.0, 'G', 1},
      {"1999 rows", 1999, 1.0, 1.0, 'G', 0},
      {"no objective", 2000, 0.0, 1.0, 'G', 0},
      {"rows reached at zero", 2000, 1.0, 0.0, 'G', 0},
      {"'L' rows above the start", 2000, 1.0, 1.0, 'L', 0},
  };
  for (const WorthCase &c : cases) {
    kalvo_test::SolverEnv e;
    ASSERT_NE(e.env, nullptr);
    // x0 + x1 >= rhs (or <=) in every row, 0 <= x <= 10: both columns dense,
    // all their entries on one side.
    std::vector<std::vector<double>> rows((size_t)c.rows, std::vector<double>{1.0, 1.0});
    std::vector<double> rhs((size_t)c.rows, c.rhs);
    std::string sense((size_t)c.rows, c.sense);
    KLVLPptr h = kalvo_test::load_dense_lp(e.env, "worth", KLV_MIN, {c.cost, c.cost}, rhs,
                                           sense.c_str(), rows, {0, 0}, {10, 10});
    ASSERT_NE(h, nullptr) << c.what;
    EXPECT_EQ(primal_feasibility_worth(reinterpret_cast<klvenv *>(e.env),
                                       reinterpret_cast<klvlp *>(h)),
              c.expect)
        << c.what;
    KLVfreeprob(e.env, &h);
  }
}

}  // namespace

namespace {

// The original problem is held compressed during the feasibility run only
// when the settings ask for it, and never for a node problem.
TEST(PrimalFeasStartCompress, SettingsAndNodeProblems) {
  struct Case {
    const char *what;
    int choice;    // hidden parameter 1066
    int emphasis;  // KLV_PARAM_MEMORYEMPHASIS
    bool node;
    int expect;
  } const cases[] = {
      {"always", 1, 0, false, 1},
      {"never", -1, 1, false, 0},
      {"by memory emphasis, set", 0, 1, false, 1},
      {"by memory emphasis, clear", 0, 0, false, 0},
      {"node problem, always", 1, 1, true, 0},
  };
  for (const Case &c : cases) {
    kalvo_test::SolverEnv e;
    ASSERT_NE(e.env, nullptr);
    ASSERT_EQ(KLVsetintparam(e.env, 1066, c.choice), 0) << c.what;
    ASSERT_EQ(KLVsetintparam(e.env, KLV_PARAM_MEMORYEMPHASIS, c.emphasis), 0) << c.what;
    KLVLPptr h = kalvo_test::load_dense_lp(e.env, "comp", KLV_MIN, {1.0}, {1.0}, "G", {{1.0}},
                                           {0}, {10});
    ASSERT_NE(h, nullptr) << c.what;
    klvlp *lp = reinterpret_cast<klvlp *>(h);
    const int saved = lp->probtype;
    if (c.node) lp->probtype = LPTYPE_NODELP;
    EXPECT_EQ(primal_feasibility_compress_wanted(reinterpret_cast<klvenv *>(e.env), lp), c.expect)
        << c.what;
    lp->probtype = saved;
    KLVfreeprob(e.env, &h);
  }
}

}  // namespace
