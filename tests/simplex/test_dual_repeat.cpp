// Repeatable solves: with KLV_PARAM_ADVIND 0 a second solve of the same
// problem object starts afresh and takes the same path as the first (the same
// iteration count and optimum), for the dual and the primal simplex, whatever
// state the first run left on the problem.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "kalvo.h"
#include "support/files.h"
#include "support/solver_env.h"

namespace {

const std::string kNetlib = std::string(KALVO_SHARED_DATA) + "/netlib/";

using kalvo_test::file_exists;

struct Env : kalvo_test::SolverEnv {
  Env() {
    KLVsetintparam(env, KLV_PARAM_SCRIND, 0);
    KLVsetintparam(env, KLV_PARAM_ADVIND, 0);
  }
};

struct RepeatCase {
  const char *model;
  bool dual;
};

class SolveRepeat : public ::testing::TestWithParam<RepeatCase> {};

struct Outcome {
  int status = 0;
  int iterations = 0;
  double objective = 0;
};

Outcome solve(KLVENVptr env, KLVLPptr lp, bool dual) {
  Outcome r;
  EXPECT_EQ(dual ? KLVdualopt(env, lp) : KLVprimopt(env, lp), 0);
  r.status = KLVgetstat(env, lp);
  r.iterations = KLVgetitcnt(env, lp);
  EXPECT_EQ(KLVgetobjval(env, lp, &r.objective), 0);
  return r;
}

TEST_P(SolveRepeat, SecondColdSolveRepeatsTheFirst) {
  const RepeatCase c = GetParam();
  const std::string path = kNetlib + c.model + ".mps.gz";
  if (!file_exists(path)) GTEST_SKIP() << "no " << path;
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, c.model);
  ASSERT_EQ(KLVreadcopyprob(e.env, lp, path.c_str(), nullptr), 0);
  const Outcome first = solve(e.env, lp, c.dual);
  ASSERT_EQ(first.status, KLV_STAT_OPTIMAL);
  ASSERT_GT(first.iterations, 0);
  for (int k = 0; k < 2; k++) {
    const Outcome again = solve(e.env, lp, c.dual);
    EXPECT_EQ(again.status, first.status) << "repeat " << k;
    EXPECT_EQ(again.iterations, first.iterations) << "repeat " << k;
    EXPECT_EQ(again.objective, first.objective) << "repeat " << k;
  }
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Models, SolveRepeat,
                         ::testing::Values(RepeatCase{"bandm", true}, RepeatCase{"afiro", true},
                                           RepeatCase{"adlittle", true},
                                           RepeatCase{"adlittle", false},
                                           RepeatCase{"bandm", false}),
                         [](const ::testing::TestParamInfo<RepeatCase> &i) {
                           return std::string(i.param.model) + (i.param.dual ? "Dual" : "Primal");
                         });

}  // namespace
