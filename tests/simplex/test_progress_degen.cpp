// The degeneracy watch of the primal pricing record (its limits by
// KLV_PARAM_PERLIM and size, the mark at a loop start and the perturbation
// of a stalled run), the dual correction of rows disabled at basis positions
// during a solve, and the start values kept as the solution when the
// crossover from them stops.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/primal_record.h"
#include "support/solver_env.h"

namespace {

using SmallLp = kalvo_test::PrimalRecordLp;

TEST_F(SmallLp, DegeneracyLimitsComeFromThePerturbationLimitOrTheSize) {
  struct Case {
    int perlim;
    int allowance;
  } cases[] = {{0, 400}, {7, 7}};
  for (const Case &c : cases) {
    KLVsetintparam(env, KLV_PARAM_PERLIM, c.perlim);
    slack_basis_records();
    price_degen_init(env, lp);
    const splx_progress &p = lp->price_primal->ext->progress;
    EXPECT_EQ(p.allowance, c.allowance) << c.perlim;
    EXPECT_EQ(p.period, 501);
  }
}

TEST_F(SmallLp, MarkNotesPhaseIterationAndObjective) {
  slack_basis_records();
  price_degen_init(env, lp);
  lp->splx->itcnt = 17;
  lp->splx->objective[0] = 1e30;  // stale: the mark recomputes it
  price_degen_mark(env, lp);
  const splx_progress &p = lp->price_primal->ext->progress;
  ASSERT_EQ(lp->price_primal->phase, 1);
  EXPECT_EQ(p.mode, 1u);
  EXPECT_EQ(p.reset_iter, 17);
  // Phase 1 measures the sum of infeasibilities: r1 misses 2.
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-12);
  EXPECT_NEAR(p.best, 2.0 - 1e-10, 1e-15);
}

TEST_F(SmallLp, StalledRunIsPerturbedAfterTheLimit) {
  KLVsetintparam(env, KLV_PARAM_PERLIM, 3);
  slack_basis_records();
  price_degen_init(env, lp);
  price_degen_mark(env, lp);
  price_primal_ext *x = lp->price_primal->ext;
  // Iterations without progress: nothing before the limit, then a
  // perturbation.
  for (int k = 1; k <= 3; k++) {
    lp->splx->itcnt++;
    ASSERT_EQ(price_degen_check(env, lp), 0);
    EXPECT_EQ(x->perturbed, 0) << k;
  }
  const double tol = x->feas_tol;
  lp->splx->itcnt++;
  ASSERT_EQ(price_degen_check(env, lp), 0);
  EXPECT_EQ(x->perturbed, 1);
  // The record's own start: counted, in force, and the primal tolerances
  // a hundredth of the magnitude when that is below a hundred tolerances.
  EXPECT_EQ(x->perturb.perturbed, 1);
  EXPECT_EQ(x->perturb.n_perturb, 1u);
  const double mag = x->perturb.magnitude;
  EXPECT_EQ(mag, param_dbl(env, KLV_PARAM_EPPER));
  ASSERT_LT(mag, 100 * tol);
  EXPECT_DOUBLE_EQ(x->feas_tol, mag / 100);
  EXPECT_DOUBLE_EQ(x->p1_tol, mag / 100);
  // The record starts again from the perturbation.
  EXPECT_EQ(x->progress.reset_iter, lp->splx->itcnt);
}

// A lower objective limit above the optimum of the minimization stops the
// run with status 12: after the pivot that passes it (hidden parameter 1017
// at 0), or before it with the objective that pivot would reach (1017 at 3).
TEST_F(SmallLp, ObjectiveLimitStopsBeforeOrAfterThePassingPivot) {
  // r1 as x + 3y <= 6: the slack basis is feasible, x enters first (to -9),
  // then y (to the optimum -11) passes the limit -10.
  ASSERT_EQ(param_set_int(env, 1054, 1), 0);  // no pivot batches
  struct Case {
    int level;
    bool basis_passes;  // the values of the final basis pass the limit
  } cases[] = {{0, true}, {3, false}};
  const double limit = -10.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    KLVfreeprob(env, &lp);
    lp = kalvo_test::load_dense_lp(env, "limit", KLV_MIN, {-3, -2, -1}, {4, 6, 3}, "LLL",
                                   {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_OBJLLIM, limit), 0);
    ASSERT_EQ(param_set_int(env, 1017, c.level), 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_ABORT_OBJ_LIM);
    EXPECT_EQ(lp->splx->pfeas, 1);
    EXPECT_EQ(lp->splx->dfeas, 0);
    double obj = 0;
    ASSERT_EQ(KLVgetobjval(env, lp, &obj), 0);
    EXPECT_LT(obj, limit);
    std::vector<double> x(3);
    ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, 2), 0);
    const double z = -3 * x[0] - 2 * x[1] - x[2];
    EXPECT_EQ(z < limit, c.basis_passes) << z;
  }
}

// ---------------------------------------------------------------- dual correction

struct DisabledDuals : SmallLp {
  // Entries of row r by structural column (0 where there is none).
  std::vector<double> row_entries(int r) {
    const lp_data *d = lp->data;
    std::vector<double> a((size_t)d->ncols, 0.0);
    for (int j = 0; j < d->ncols; j++)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; q++)
        if (d->matind[q] == r) a[(size_t)j] = d->matval[q];
    return a;
  }
};

TEST_F(DisabledDuals, BasicCostOfTheLogicalMovesTheReducedCostsOfItsRow) {
  // Basic cost 0: only the basic value goes; with a cost G the reduced cost
  // of every column of the row moves by -G h a, and a basic column's cost
  // follows its reduced cost.
  for (double cost : {0.0, 2.0}) {
    SCOPED_TRACE(cost);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    int k = -1;
    for (int p = 0; p < d->nrows && k < 0; p++)
      if (s->head[p] >= d->ncols) k = p;
    ASSERT_GE(k, 0);
    const int v = s->head[k];
    const int r = splx_logical_row(lp, v);
    const double h = splx_logical_coef(lp, v);
    const std::vector<double> a = row_entries(r);
    const std::vector<double> d0(s->d, s->d + d->ncols);
    s->cB[k] = cost;
    ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
    ASSERT_EQ(splx_disable_rows_at(env, lp, 1, &k), 0);
    EXPECT_EQ(s->xB[k], 0.0);
    EXPECT_EQ(s->cB[k], 0.0);
    for (int j = 0; j < d->ncols; j++) {
      const double want = d0[(size_t)j] - cost * h * a[(size_t)j];
      EXPECT_NEAR(s->d[j], want, 1e-12) << j;
      for (int p = 0; p < d->nrows; p++)
        if (s->head[p] == j && cost != 0.0 && a[(size_t)j] != 0.0)
          EXPECT_NEAR(s->cB[p], want, 1e-12) << j;
    }
    splx_disable_rows_restore(env, lp);
    int count = 0;
    const int *listed = splx_disabled_rows_list(lp, &count);
    ASSERT_NE(listed, nullptr);
    const std::vector<int> rows(listed, listed + count);
    ASSERT_EQ(splx_disabled_rows_list_remove(env, lp, count, rows.data()), 0);
  }
}

// ---------------------------------------------------------------- stopped crossover

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

int stop_at_once(KLVCENVptr, void *, int, void *handle) {
  ++*static_cast<int *>(handle);
  return 1;
}

struct StoppedCrossover : ::testing::Test, kalvo_test::SolverEnv {};

TEST_F(StoppedCrossover, StartValuesStayTheSolution) {
  // The optimum of afiro with every column moved by 0.25 as primal start
  // and its duals as dual start; the LP callback stops the crossover at its
  // first call.  The start values, with the point the crossover reached,
  // are the solution (method 4): the duals are the dual start values, not
  // those of the basis the run stopped in.
  const std::string path = kData + "afiro.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVlpopt(env, lp), 0);
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  ASSERT_EQ(KLVsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()),
            0);
  KLVfreeprob(env, &lp);
  for (double &v : x) v += 0.25;
  lp = read(path);
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()),
            0);
  int calls = 0;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, stop_at_once, &calls), 0);
  EXPECT_EQ(KLVprimopt(env, lp), 0);
  KLVsetlpcallbackfunc(env, nullptr, nullptr);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_ABORT_USER);
  EXPECT_EQ(KLVgetmethod(env, lp), KLV_ALG_BARRIER);
  std::vector<double> got(m, 1e30);
  ASSERT_EQ(KLVgetpi(env, lp, got.data(), 0, m - 1), 0);
  for (int i = 0; i < m; i++) EXPECT_NEAR(got[i], pi[i], 1e-9 * (1 + std::fabs(pi[i]))) << i;
  KLVfreeprob(env, &lp);
}

}  // namespace
