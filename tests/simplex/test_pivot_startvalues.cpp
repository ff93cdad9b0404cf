// A primal-dual start without a basis: the primal simplex builds the
// superbasis of the start point and crosses it over to a basis before it
// iterates.  From the optimal point of a first solve, a second solve of a
// fresh copy reaches the same optimum in few iterations.  Skipped without
// the shared data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/solver_env.h"

namespace {

using Env = kalvo_test::SolverEnv;

struct PivotStartValues : ::testing::TestWithParam<const char *> {};

TEST_P(PivotStartValues, OptimalPointCrossesOverInFewIterations) {
  const std::string path =
      std::string(KALVO_SHARED_DATA) + "/netlib/" + GetParam() + ".mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  Env e;
  int st = 0;
  KLVLPptr first = KLVcreateprob(e.env, &st, "first");
  ASSERT_EQ(KLVreadcopyprob(e.env, first, path.c_str(), nullptr), 0);
  ASSERT_EQ(KLVprimopt(e.env, first), 0);
  ASSERT_EQ(KLVgetstat(e.env, first), KLV_STAT_OPTIMAL);
  const int m = KLVgetnumrows(e.env, first), n = KLVgetnumcols(e.env, first);
  double z0 = 0;
  KLVgetobjval(e.env, first, &z0);
  const long long it0 = KLVgetitcnt(e.env, first);
  std::vector<double> x(n), slack(m), dj(n), pi(m);
  ASSERT_EQ(KLVgetx(e.env, first, x.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetslack(e.env, first, slack.data(), 0, m - 1), 0);
  ASSERT_EQ(KLVgetdj(e.env, first, dj.data(), 0, n - 1), 0);
  ASSERT_EQ(KLVgetpi(e.env, first, pi.data(), 0, m - 1), 0);
  KLVfreeprob(e.env, &first);

  KLVLPptr lp = KLVcreateprob(e.env, &st, "second");
  ASSERT_EQ(KLVreadcopyprob(e.env, lp, path.c_str(), nullptr), 0);
  ASSERT_EQ(KLVcopystart(e.env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(),
                         pi.data()),
            0);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  KLVgetobjval(e.env, lp, &z);
  EXPECT_NEAR(z, z0, 1e-6 * (1.0 + std::fabs(z0)));
  // The simplex iterations after the crossover are few: far fewer than a
  // solve from scratch.
  const long long it = KLVgetitcnt(e.env, lp);
  EXPECT_LE(it, it0 / 2 + 5) << "scratch " << it0;
  KLVfreeprob(e.env, &lp);
  // Without the advanced start the same start values are ignored.
  KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
  lp = KLVcreateprob(e.env, &st, "third");
  ASSERT_EQ(KLVreadcopyprob(e.env, lp, path.c_str(), nullptr), 0);
  ASSERT_EQ(KLVcopystart(e.env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(),
                         pi.data()),
            0);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_GT(KLVgetitcnt(e.env, lp), it);
  KLVfreeprob(e.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Netlib, PivotStartValues,
                         ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b"));

}  // namespace
