// Conclusions of a dual simplex run and the tolerances behind them: an
// unbounded problem still ends dual infeasible after the tolerance steps of
// the phase-1 conclusion, and an optimum found while a conclusion had
// loosened a tolerance is redone with the user's tolerances, so a run ends
// with the record's tolerances at their parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>

#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "support/netlib_models.h"
#include "support/optima.h"
#include "support/dual_run.h"
#include "support/small_lp.h"

namespace {

struct DualConclusions : kalvo_test::SmallLpTest {
  int solve() { return kalvo_test::run_dual_main(env, lp); }
};

// min -x - y  s.t.  x - y <= 1 (and, in the second case, x + y >= 1),
// x, y >= 0: the ray (1, 1) is unbounded; no basis is dual feasible.
TEST_F(DualConclusions, UnboundedProblemsEndDualInfeasible) {
  for (int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    const double obj[] = {-1, -1}, rhs[] = {1, 1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    const int64_t beg[] = {0, rows};
    const int cnt[] = {rows, rows}, ind2[] = {0, 1, 0, 1}, ind1[] = {0, 0};
    const double val2[] = {1, 1, -1, 1}, val1[] = {1, -1};
    const char sense[] = {'L', 'G'};
    lp = kalvo_test::copy_small_lp(env, "unbd", 2, rows, 1, obj, rhs, sense, beg, cnt,
                                   rows == 2 ? ind2 : ind1, rows == 2 ? val2 : val1, lb, ub);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(solve(), 0);
    EXPECT_TRUE(lp->solstat == KLV_STAT_INForUNBD || lp->solstat == KLV_STAT_UNBOUNDED)
        << lp->solstat;
    EXPECT_EQ(lp->splx->dfeas, 0);
    lp_free(env, &lp);
  }
}

// Every optimal run ends at the user's tolerances, whatever its conclusions
// did on the way (a drift of the updated values raises the feasibility
// tolerance; the optimum is then redone once with the parameter's value).
TEST(DualConclusionsNetlib, OptimalRunsEndAtTheUsersTolerances) {
  int checked = 0;
  for (const kalvo_test::Model &m : kalvo_test::kNetlibOptimal) {
    if (m.big || checked >= 30) continue;
    const std::string path = kalvo_test::netlib_path(m.name);
    struct stat sb {};
    if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
    SCOPED_TRACE(m.name);
    int st = 0;
    KLVENVptr env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVLPptr h = KLVcreateprob(env, &st, m.name);
    ASSERT_EQ(KLVreadcopyprob(env, h, path.c_str(), nullptr), 0);
    ASSERT_EQ(KLVdualopt(env, h), 0);
    EXPECT_EQ(KLVgetstat(env, h), KLV_STAT_OPTIMAL);
    const klvlp *lp = static_cast<const klvlp *>(static_cast<void *>(h));
    ASSERT_NE(lp->dual_work, nullptr);
    double eprhs = 0, epopt = 0;
    KLVgetdblparam(env, KLV_PARAM_EPRHS, &eprhs);
    KLVgetdblparam(env, KLV_PARAM_EPOPT, &epopt);
    EXPECT_LE(lp->dual_work->feas_tol, eprhs);
    EXPECT_LE(lp->dual_work->opt_tol, epopt);
    double z = 0;
    ASSERT_EQ(KLVgetobjval(env, h, &z), 0);
    const double want = kalvo_test::listed_optimum(m.name);
    EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
    KLVfreeprob(env, &h);
    KLVcloseKALVO(&env);
    checked++;
  }
}

}  // namespace
