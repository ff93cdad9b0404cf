// Crossover on netlib models from the optimal point that KLVlpopt finds: a
// superbasis from the start values, then crossover; the basis reached is
// optimal (its basic solution feasible with the optimal objective, its
// reduced costs dual feasible).  Skipped without the shared data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "env/detclock.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/superbasis.h"
#include "support/solver_env.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

struct Case {
  const char *model;
  bool dual;  // dual superbasis and dual crossover, else the primal ones
};

struct CrossoverNetlib : ::testing::TestWithParam<Case>, kalvo_test::SolverEnv {};

TEST_P(CrossoverNetlib, OptimalPointGivesAnOptimalBasis) {
  const Case c = GetParam();
  const std::string path = kData + c.model + ".mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVlpopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  double obj = 0;
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  int stat = 0;
  ASSERT_EQ(KLVsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
  KLVfreeprob(env, &lp);

  KLVLPptr lp2 = read(path);
  ASSERT_EQ(KLVcopystart(env, lp2, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()),
            0);
  ASSERT_TRUE(kalvo_test::prepare_state(env, lp2, c.dual ? 2 : 1));
  splx_state *s = lp2->splx;
  int stopped = 0;
  if (c.dual) {
    ASSERT_EQ(basis_build_dual_superbasis(env, lp2, s->cstatus, s->head), 0);
    ASSERT_EQ(crossover_dual(env, lp2, &stopped), 0);
  } else {
    ASSERT_EQ(basis_build_primal_superbasis(env, lp2, s->cstatus, s->head), 0);
    ASSERT_EQ(crossover_primal(env, lp2, &stopped), 0);
  }
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(s->psuper.size, 0);
  // The basis reached: its basic solution (every nonbasic variable at a
  // bound) is feasible and has the optimal objective, and its reduced costs
  // at the unshifted costs are dual feasible.
  const lp_data *d = lp2->data;
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  std::vector<double> v(d->ncols_work, 0.0), rhs(m), xb(m), cb(m), y(m);
  auto lower = [&](int j) { return j < d->ncols_rng ? d->lb[j] : 0.0; };
  auto upper = [&](int j) { return j < d->ncols_rng ? d->ub[j] : (j < d->ncols_slk ? 1e20 : 0.0); };
  for (int j = 0; j < d->ncols_work; j++) {
    if (s->cstatus[j] == KLV_AT_LOWER) v[j] = lower(j);
    if (s->cstatus[j] == KLV_AT_UPPER) v[j] = upper(j);
    EXPECT_NE(s->cstatus[j], KLV_FREE_SUPER) << "variable " << j;
  }
  auto column = [&](int j, auto &&f) {
    if (j < d->ncols_rng) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        f(d->matind[k], d->matval[k]);
    } else {
      f(d->slack_row[j - d->ncols_rng], d->slack_val[j - d->ncols_rng]);
    }
  };
  for (int i = 0; i < m; i++) rhs[i] = d->rhs[i];
  for (int j = 0; j < d->ncols_work; j++)
    if (s->cstatus[j] != KLV_BASIC && v[j] != 0.0)
      column(j, [&](int i, double a) { rhs[i] -= a * v[j]; });
  lu_ftran_dense(lp2->factor, xb.data(), rhs.data(), env_clock(env));
  double objective = 0.0, pinf = 0.0, dinf = 0.0;
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    v[j] = xb[p];
    pinf = std::max({pinf, lower(j) - xb[p], xb[p] - upper(j)});
    cb[p] = j < n ? sense * d->obj[j] : 0.0;
  }
  for (int j = 0; j < n; j++) objective += d->obj[j] * v[j];
  lu_btran_dense(lp2->factor, y.data(), cb.data(), env_clock(env));
  for (int j = 0; j < d->ncols_slk; j++) {
    const int st = s->cstatus[j];
    if (st == KLV_BASIC || upper(j) - lower(j) < 1e-10) continue;
    double dj = j < n ? sense * d->obj[j] : 0.0;
    column(j, [&](int i, double a) { dj -= y[i] * a; });
    if (st == KLV_AT_UPPER) dj = -dj;
    dinf = std::max(dinf, -dj);
  }
  double offset = 0.0;
  KLVgetobjoffset(env, lp2, &offset);
  EXPECT_NEAR(objective + offset, obj, 1e-6 * (1 + std::fabs(obj)));
  EXPECT_LE(pinf, 1e-6);
  EXPECT_LE(dinf, 1e-6);
  KLVfreeprob(env, &lp2);
}

INSTANTIATE_TEST_SUITE_P(
    Models, CrossoverNetlib,
    ::testing::Values(
        Case{"afiro", false}, Case{"afiro", true}, Case{"sc50a", false}, Case{"sc50a", true},
        Case{"adlittle", false}, Case{"adlittle", true}, Case{"blend", false}, Case{"blend", true},
        Case{"share2b", false}, Case{"share2b", true}, Case{"boeing2", false},
        Case{"boeing2", true}, Case{"sc105", false}, Case{"sc105", true}, Case{"stocfor1", false},
        Case{"stocfor1", true}, Case{"scagr7", false}, Case{"scagr7", true}, Case{"recipe", false},
        Case{"recipe", true}, Case{"lotfi", false}, Case{"lotfi", true}, Case{"vtpbase", false},
        Case{"vtpbase", true}, Case{"share1b", false}, Case{"share1b", true},
        Case{"scorpion", false}, Case{"scorpion", true}, Case{"bore3d", false},
        Case{"bore3d", true}, Case{"israel", false}, Case{"israel", true}, Case{"brandy", false},
        Case{"brandy", true}, Case{"capri", false}, Case{"capri", true}, Case{"e226", false},
        Case{"e226", true}, Case{"agg", false}, Case{"agg", true}, Case{"bandm", false},
        Case{"bandm", true}, Case{"degen2", false}, Case{"degen2", true}, Case{"finnis", false},
        Case{"finnis", true}, Case{"kb2", false}, Case{"kb2", true}),
    [](const auto &info) {
      return std::string(info.param.model) + (info.param.dual ? "_dual" : "_primal");
    });

}  // namespace
