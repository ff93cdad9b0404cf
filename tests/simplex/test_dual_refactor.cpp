// The dual simplex under the factor's own refactorization rules: the factor
// update refactorizes instead of updating (at the fixed interval of
// KLV_PARAM_REINV, or by the automatic cost rule) in the middle of the
// run's basis changes, and the run's positions, weights, values and reduced
// costs follow.  Netlib models reach their listed optimum with a solution
// that passes the optimality checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::lp_check_solution;

struct Case {
  const char *model;
  int reinv;  // 0: automatic (cost rule)
};

TEST(DualRefactorInUpdate, NetlibOptimaUnderEachRefactorizationRule) {
  const Case cases[] = {{"bnl1", 0},   {"ganges", 0}, {"degen2", 1},
                        {"scfxm2", 7}, {"sctap3", 3}, {"grow15", 25}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.model) + " interval " + std::to_string(k.reinv));
    const std::string path = kalvo_test::netlib_path(k.model);
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      GTEST_SKIP() << "netlib models not available";
    }
    const double listed = kalvo_test::listed_optimum(k.model);
    ASSERT_FALSE(std::isnan(listed));
    kalvo_test::SolverEnv e;
    ASSERT_EQ(KLVsetintparam(e.env, KLV_PARAM_REINV, k.reinv), 0);
    KLVLPptr lp = e.read(path);
    ASSERT_EQ(KLVdualopt(e.env, lp), 0);
    EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
    EXPECT_LE(std::fabs(z - listed) / std::fmax(1.0, std::fabs(listed)), 1e-6)
        << "objective " << z << " listed " << listed;
    const auto v = lp_check_solution(e.env, lp);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.dual, 1e-6);
    EXPECT_LE(v.comp, 1e-6);
    KLVfreeprob(e.env, &lp);
  }
}

}  // namespace
