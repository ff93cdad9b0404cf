// The selecting factorization on netlib models, called the way the basis
// construction calls it: the model read through the interface, the simplex
// records prepared, an optimal point as start values and the basis chosen
// from the far variables, a second, narrower selection after that (skipped
// when the model collection is absent).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/detclock.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis_fixture.h"
#include "simplex/superbasis.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

struct LuSelectNetlib : ::testing::TestWithParam<const char *> {
  KLVENVptr env = nullptr;
  void SetUp() override {
    int st = 0;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_THREADS, 1);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  }
  void TearDown() override { KLVcloseKALVO(&env); }
  KLVLPptr read(const std::string &path) {
    int st = 0;
    KLVLPptr lp = KLVcreateprob(env, &st, "model");
    EXPECT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    return lp;
  }
};

// Relative residual of B x = b for a random b with the installed factor.
double factor_residual(klvenv *env, klvlp *lp) {
  const lp_data *d = lp->data;
  const int m = d->nrows;
  std::vector<double> b((size_t)m), x((size_t)m), r((size_t)m, 0.0);
  for (int i = 0; i < m; i++) b[(size_t)i] = std::sin(1.0 + i);
  lu_ftran_dense(lp->factor, x.data(), b.data(), env_clock(env));
  double bn = 0, rn = 0;
  for (int p = 0; p < m; p++) {
    const int j = lp->splx->head[p];
    if (j < d->ncols_rng) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        r[(size_t)d->matind[k]] += d->matval[k] * x[(size_t)p];
    } else {
      r[(size_t)d->slack_row[j - d->ncols_rng]] += d->slack_val[j - d->ncols_rng] * x[(size_t)p];
    }
  }
  for (int i = 0; i < m; i++) {
    bn = std::max(bn, std::fabs(b[(size_t)i]));
    rn = std::max(rn, std::fabs(r[(size_t)i] - b[(size_t)i]));
  }
  return rn / std::max(bn, 1.0);
}

TEST_P(LuSelectNetlib, SuperbasisSelectionFactorsTheChosenBasis) {
  const std::string path = kData + GetParam() + ".mps.gz";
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
  for (int dual = 0; dual < 2; dual++) {
    SCOPED_TRACE(dual ? "dual" : "primal");
    KLVLPptr lp2 = read(path);
    ASSERT_EQ(
        KLVcopystart(env, lp2, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
    ASSERT_TRUE(kalvo_test::prepare_state(env, lp2, dual ? 2 : 1));
    splx_state *s = lp2->splx;
    int st = dual ? basis_build_dual_superbasis(env, lp2, s->cstatus, s->head)
                  : basis_build_primal_superbasis(env, lp2, s->cstatus, s->head);
    EXPECT_EQ(st, 0);
    if (st == 0) {
      ASSERT_TRUE(lp2->factor && lp2->factor->has_factor);
      EXPECT_LT(factor_residual(env, lp2), 1e-8);
    }
    KLVfreeprob(env, &lp2);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, LuSelectNetlib,
                         ::testing::Values("afiro", "sc105", "tuff", "scorpion", "israel"),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
