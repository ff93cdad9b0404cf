// The primal simplex on the netlib models with a known optimum: the optimum
// to 1e-6 relative, and the returned x, pi, slack and reduced costs checked
// against the model's data for primal feasibility, dual feasibility and
// complementarity.  Big models run only with KALVO_LONG_TESTS=1; the small
// ones also run under every primal pricing rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/netlib_models.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

namespace {

const std::string kDir = std::string(KALVO_SHARED_DATA) + "/netlib/";

using kalvo_test::lp_check_solution;
using kalvo_test::long_tests_enabled;

using kalvo_test::Model;
const auto &kModels = kalvo_test::kNetlibOptimal;

struct Outcome {
  int status = -1;
  int solstat = 0;
  double objval = 0;
  kalvo_test::lp_violations viol;
};

Outcome solve(const std::string &name, int rule,
              std::initializer_list<std::pair<int, int>> extra = {}) {
  Outcome r;
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  if (!env) return r;
  for (const auto &[which, value] : extra) KLVsetintparam(env, which, value);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_LPMETHOD, KLV_ALG_PRIMAL);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(env, KLV_PARAM_PPRIIND, rule);
  KLVLPptr lp = KLVcreateprob(env, &st, name.c_str());
  st = KLVreadcopyprob(env, lp, (kDir + name + ".mps.gz").c_str(), nullptr);
  if (st == 0) {
    r.status = KLVprimopt(env, lp);
    r.solstat = KLVgetstat(env, lp);
    if (r.status == 0 && r.solstat == KLV_STAT_OPTIMAL) {
      KLVgetobjval(env, lp, &r.objval);
      r.viol = lp_check_solution(env, lp);
    }
  } else {
    r.status = st;
  }
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
  return r;
}

struct Netlib : ::testing::TestWithParam<Model> {};

TEST_P(Netlib, PrimalReachesOptimum) {
  const Model &mdl = GetParam();
  auto optima = kalvo_test::read_optima();
  if (optima.empty()) GTEST_SKIP() << "netlib models not present";
  if (mdl.big && !long_tests_enabled()) GTEST_SKIP() << "long test (KALVO_LONG_TESTS=1)";
  ASSERT_TRUE(optima.count(mdl.name));
  const double opt = optima[mdl.name];
  Outcome r = solve(mdl.name, 0);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r.objval, opt, 1e-6 * std::fmax(1.0, std::fabs(opt)));
  EXPECT_LE(r.viol.primal, 1e-6);
  EXPECT_LE(r.viol.dual, 1e-6);
  EXPECT_LE(r.viol.comp, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Models, Netlib, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model> &i) {
                           std::string s = i.param.name;
                           for (char &c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

// Every pricing rule on a few small models.
struct RuleCase {
  const char *model;
  int rule;
};

struct NetlibRules : ::testing::TestWithParam<RuleCase> {};

TEST_P(NetlibRules, EveryRuleReachesOptimum) {
  auto optima = kalvo_test::read_optima();
  if (optima.empty()) GTEST_SKIP() << "netlib models not present";
  const RuleCase &c = GetParam();
  const double opt = optima[c.model];
  Outcome r = solve(c.model, c.rule);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r.objval, opt, 1e-6 * std::fmax(1.0, std::fabs(opt)));
  EXPECT_LE(r.viol.primal, 1e-6);
  EXPECT_LE(r.viol.dual, 1e-6);
}

std::vector<RuleCase> rule_cases() {
  std::vector<RuleCase> out;
  for (const char *m : {"afiro", "adlittle", "blend", "sc105", "share2b", "boeing2", "scagr7"})
    for (int rule = -1; rule <= 4; rule++) out.push_back({m, rule});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Rules, NetlibRules, ::testing::ValuesIn(rule_cases()),
                         [](const ::testing::TestParamInfo<RuleCase> &i) {
                           return std::string(i.param.model) + "_rule" +
                                  std::to_string(i.param.rule + 1);
                         });

// A run perturbed from the start that ends degenerate and primal infeasible
// after the perturbation is removed: finished by the dual simplex (1096 = 1
// at once, 0 by the degeneracy test) or by the primal alone (-1); the
// optimum and the solution's quality are the same.
struct FinishCase {
  const char *model;
  int choice;
};

struct PrimalDualFinish : ::testing::TestWithParam<FinishCase> {};

TEST_P(PrimalDualFinish, PerturbedRunEndsOptimal) {
  auto optima = kalvo_test::read_optima();
  if (optima.empty()) GTEST_SKIP() << "netlib models not present";
  const FinishCase &c = GetParam();
  const double opt = optima[c.model];
  Outcome r = solve(c.model, 0, {{KLV_PARAM_PERIND, 1}, {1096, c.choice}});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r.objval, opt, 1e-6 * std::fmax(1.0, std::fabs(opt)));
  EXPECT_LE(r.viol.primal, 1e-6);
  EXPECT_LE(r.viol.dual, 1e-6);
  EXPECT_LE(r.viol.comp, 1e-6);
}

std::vector<FinishCase> finish_cases() {
  std::vector<FinishCase> out;
  for (const char *m : {"afiro", "sc105", "scagr7", "degen2", "share2b", "bandm"})
    for (int choice = -1; choice <= 1; choice++) out.push_back({m, choice});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Models, PrimalDualFinish, ::testing::ValuesIn(finish_cases()),
                         [](const ::testing::TestParamInfo<FinishCase> &i) {
                           return std::string(i.param.model) + "_choice" +
                                  std::to_string(i.param.choice + 1);
                         });

// Infeasible models report infeasibility.
struct Infeasible : ::testing::TestWithParam<Model> {};

TEST_P(Infeasible, PrimalReportsInfeasible) {
  const Model &mdl = GetParam();
  const std::string path = std::string(KALVO_SHARED_DATA) + "/infeas/" + mdl.name + ".mps.gz";
  if (!std::ifstream(path).good()) GTEST_SKIP() << "infeasible models not present";
  if (mdl.big && !long_tests_enabled()) GTEST_SKIP() << "long test (KALVO_LONG_TESTS=1)";
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVLPptr lp = KLVcreateprob(env, &st, mdl.name);
  ASSERT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  EXPECT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_INFEASIBLE);
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

const Model kInfeasible[] = {
    {"bgdbg1", false},  {"bgetam", false},  {"bgindy", false},  {"bgprtr", false},
    {"box1", false},    {"ceria3d", false}, {"chemcom", false}, {"ex72a", false},
    {"ex73a", false},   {"forest6", false}, {"galenet", false}, {"gosh", false},
    {"gran", false},    {"greenbea", false}, {"itest2", false}, {"itest6", false},
    {"klein1", false},  {"klein2", false},  {"klein3", false},   {"mondou2", false},
    {"pang", false},    {"pilot4i", false}, {"qual", false},    {"reactor", false},
    {"refinery", false}, {"vol1", false},   {"woodinfe", false},
};

INSTANTIATE_TEST_SUITE_P(Models, Infeasible, ::testing::ValuesIn(kInfeasible),
                         [](const ::testing::TestParamInfo<Model> &i) {
                           return std::string(i.param.name);
                         });

// An iteration limit ends the run with its status; the same run twice gives
// the same iteration count and the same ticks.
TEST(PrimalLimits, IterationLimitAndDeterminism) {
  auto optima = kalvo_test::read_optima();
  if (optima.empty()) GTEST_SKIP() << "netlib models not present";
  int st = 0;
  double ticks[2] = {0, 0};
  int iters[2] = {0, 0};
  for (int run = 0; run < 2; run++) {
    KLVENVptr env = KLVopenKALVO(&st);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
    KLVLPptr lp = KLVcreateprob(env, &st, "m");
    ASSERT_EQ(KLVreadcopyprob(env, lp, (kDir + "scagr7.mps.gz").c_str(), nullptr), 0);
    double t0 = 0, t1 = 0;
    KLVgetdettime(env, &t0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    KLVgetdettime(env, &t1);
    ticks[run] = t1 - t0;
    iters[run] = KLVgetitcnt(env, lp);
    EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
    // The same problem again with a limit of 10 iterations from scratch.
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 10);
    KLVsetintparam(env, KLV_PARAM_ADVIND, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_ABORT_IT_LIM);
    EXPECT_EQ(KLVgetitcnt(env, lp), 10);
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
  EXPECT_EQ(iters[0], iters[1]);
  EXPECT_EQ(ticks[0], ticks[1]);
}

}  // namespace

namespace {

// A start from the optimal basis of an earlier solve (KLVcopybase into a
// fresh problem) is optimal at once.
struct WarmStart : ::testing::TestWithParam<const char *> {};

TEST_P(WarmStart, OptimalBasisNeedsNoIteration) {
  auto optima = kalvo_test::read_optima();
  if (optima.empty()) GTEST_SKIP() << "netlib models not present";
  const std::string path = kDir + GetParam() + ".mps.gz";
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVLPptr lp = KLVcreateprob(env, &st, "first");
  ASSERT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z0 = 0;
  KLVgetobjval(env, lp, &z0);
  // The final statuses in the user's terms, read from the simplex state.
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  std::vector<int> cstat(d->ncols), rstat(d->nrows, KLV_AT_LOWER);
  for (int j = 0; j < d->ncols; j++) cstat[j] = s->cstatus[j];
  for (int j = d->ncols; j < d->ncols_rng; j++) rstat[d->matind[d->matbeg[j]]] = s->cstatus[j];
  for (int j = d->ncols_rng; j < d->ncols_work; j++) {
    const int r = d->slack_row[j - d->ncols_rng];
    if (j < d->ncols_slk || s->cstatus[j] == KLV_BASIC) rstat[r] = s->cstatus[j];
  }
  KLVLPptr again = KLVcreateprob(env, &st, "again");
  ASSERT_EQ(KLVreadcopyprob(env, again, path.c_str(), nullptr), 0);
  ASSERT_EQ(KLVcopybase(env, again, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(KLVprimopt(env, again), 0);
  EXPECT_EQ(KLVgetstat(env, again), KLV_STAT_OPTIMAL);
  EXPECT_EQ(KLVgetitcnt(env, again), 0);
  double z1 = 0;
  KLVgetobjval(env, again, &z1);
  EXPECT_NEAR(z1, z0, 1e-9 * std::fmax(1.0, std::fabs(z0)));
  KLVfreeprob(env, &again);
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, WarmStart,
                         ::testing::Values("afiro", "sc105", "boeing2", "bore3d", "scagr7"));

}  // namespace
