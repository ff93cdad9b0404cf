// Optimizer runs from start values without a basis (KLVcopystart with
// KLV_PARAM_ADVIND set): the dual simplex starts from the dual superbasis
// (with primal start values too, after the dual crossover) and removes the
// cost shifts it is left with; the primal simplex starts from the primal
// superbasis and the primal crossover.  Netlib models are solved once, their
// optimal point is handed back as a start, either as it is or with some
// nonbasic columns moved inside their box, and the run must reach the same
// optimum in a number of pivots comparable to the number of moved columns.
// Skipped without the shared data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/solver_env.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

enum class Start { primal_dual, dual_only };

struct Case {
  const char *model;
  int method;   // KLV_ALG_PRIMAL or KLV_ALG_DUAL
  Start start;  // which start values are given
  int moved;    // nonbasic columns moved inside their box
};

struct CrossoverFromStart : ::testing::TestWithParam<Case>, kalvo_test::SolverEnv {};

TEST_P(CrossoverFromStart, StartValuesReachTheOptimum) {
  const Case c = GetParam();
  const std::string path = kData + c.model + ".mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVlpopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  double obj = 0;
  std::vector<double> x(n), pi(m), slack(m), dj(n), lb(n), ub(n);
  int stat = 0;
  ASSERT_EQ(KLVsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
  ASSERT_EQ(KLVgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetub(env, lp, ub.data(), 0, n - 1), 0);
  KLVfreeprob(env, &lp);

  KLVLPptr lp2 = read(path);
  // Move columns that sit at a finite bound with a finite box a quarter of
  // the way into the box (at most one unit), and keep the row activities of
  // the start consistent with the moved values.
  int moved = 0;
  if (c.moved > 0) {
    std::vector<int> beg(n + 1), ind;
    std::vector<double> val;
    int nz = 0, surplus = 0;
    KLVgetcols(env, lp2, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    ind.resize(-surplus);
    val.resize(-surplus);
    ASSERT_EQ(KLVgetcols(env, lp2, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0,
                         n - 1),
              0);
    beg[n] = nz;
    for (int j = 0; j < n && moved < c.moved; j++) {
      if (!(lb[j] > -1e20 || ub[j] < 1e20) || ub[j] - lb[j] < 1e-6) continue;
      const double at_lb = lb[j] > -1e20 ? std::fabs(x[j] - lb[j]) : 1e20;
      const double at_ub = ub[j] < 1e20 ? std::fabs(ub[j] - x[j]) : 1e20;
      if (std::min(at_lb, at_ub) > 1e-9) continue;
      const double delta = std::min(1.0, 0.25 * (ub[j] - lb[j])) * (at_lb <= at_ub ? 1.0 : -1.0);
      x[j] += delta;
      for (int k = beg[j]; k < beg[j + 1]; k++) slack[ind[k]] -= val[k] * delta;
      moved++;
    }
    ASSERT_GT(moved, 0) << "no column to move";
  }
  const bool primal = c.start == Start::primal_dual;
  ASSERT_EQ(KLVcopystart(env, lp2, nullptr, nullptr, primal ? x.data() : nullptr,
                         primal ? slack.data() : nullptr, dj.data(), pi.data()),
            0);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(c.method == KLV_ALG_DUAL ? KLVdualopt(env, lp2) : KLVprimopt(env, lp2), 0);
  ASSERT_EQ(KLVgetstat(env, lp2), KLV_STAT_OPTIMAL);
  double obj2 = 0;
  ASSERT_EQ(KLVgetobjval(env, lp2, &obj2), 0);
  EXPECT_NEAR(obj2, obj, 1e-6 * (1 + std::fabs(obj)));
  // Pivots: the simplex iterations plus the exchanges of crossover.
  const long long pivots = (long long)KLVgetitcnt(env, lp2) + KLVgetcrosspexchcnt(env, lp2) +
                           KLVgetcrossdexchcnt(env, lp2);
  RecordProperty("pivots", std::to_string(pivots));
  EXPECT_LE(pivots, 5LL * moved + m / 5 + 10) << "moved " << moved << ", rows " << m;
  KLVfreeprob(env, &lp2);
}

// The LP callback stops the dual crossover of KLVdualopt: the run ends with
// the user-abort status and no solution.
int stop_crossover(KLVCENVptr, void *, int wherefrom, void *handle) {
  static_cast<std::vector<int> *>(handle)->push_back(wherefrom);
  return 1;
}

struct CrossoverFromStartStop : CrossoverFromStart {};

TEST_F(CrossoverFromStartStop, CallbackStopsTheDualCrossover) {
  const std::string path = kData + "adlittle.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVlpopt(env, lp), 0);
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  ASSERT_EQ(KLVsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()),
            0);
  KLVfreeprob(env, &lp);
  lp = read(path);
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()),
            0);
  std::vector<int> calls;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, stop_crossover, &calls), 0);
  EXPECT_EQ(KLVdualopt(env, lp), 0);
  KLVsetlpcallbackfunc(env, nullptr, nullptr);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], KLV_CALLBACK_DUAL_CROSSOVER);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_ABORT_USER);
  double obj = 0;
  EXPECT_EQ(KLVgetobjval(env, lp, &obj), KLVERR_NO_SOLN);
  KLVfreeprob(env, &lp);
}

const Case kCases[] = {
    {"afiro", KLV_ALG_DUAL, Start::primal_dual, 0},
    {"afiro", KLV_ALG_DUAL, Start::dual_only, 0},
    {"sc50a", KLV_ALG_DUAL, Start::primal_dual, 0},
    {"adlittle", KLV_ALG_DUAL, Start::primal_dual, 5},
    {"adlittle", KLV_ALG_DUAL, Start::dual_only, 0},
    {"adlittle", KLV_ALG_PRIMAL, Start::primal_dual, 5},
    {"blend", KLV_ALG_DUAL, Start::primal_dual, 0},
    {"blend", KLV_ALG_DUAL, Start::dual_only, 0},
    {"share2b", KLV_ALG_DUAL, Start::primal_dual, 4},
    {"share2b", KLV_ALG_PRIMAL, Start::primal_dual, 4},
    {"boeing2", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"boeing2", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"sc105", KLV_ALG_DUAL, Start::dual_only, 0},
    {"stocfor1", KLV_ALG_DUAL, Start::primal_dual, 0},
    {"recipe", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"recipe", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"bandm", KLV_ALG_DUAL, Start::primal_dual, 0},
    {"bandm", KLV_ALG_DUAL, Start::dual_only, 0},
    {"e226", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"e226", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"capri", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"capri", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"bandm", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"scorpion", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"scorpion", KLV_ALG_PRIMAL, Start::primal_dual, 10},
    {"finnis", KLV_ALG_DUAL, Start::primal_dual, 10},
    {"finnis", KLV_ALG_PRIMAL, Start::primal_dual, 10},
};

INSTANTIATE_TEST_SUITE_P(Models, CrossoverFromStart, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                           const Case &c = info.param;
                           return std::string(c.model) +
                                  (c.method == KLV_ALG_DUAL ? "_dual" : "_primal") +
                                  (c.start == Start::dual_only ? "_dualstart" : "_pdstart") +
                                  "_moved" + std::to_string(c.moved);
                         });

}  // namespace
