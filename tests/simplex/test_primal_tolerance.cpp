// Working tolerances of the primal simplex: the raises that cover the
// residuals of the basic solution and the named tolerance schedules.
#include <gtest/gtest.h>

#include <cmath>

#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/solver_env.h"

namespace {

// max x + 2y  s.t.  r0: x + y <= 4,  r1: y <= 1,  0 <= x, y <= 10.
// Optimum 5 at x = 3, y = 1 with both rows tight: B = [[1, 1], [0, 1]].
KLVLPptr small_lp(KLVENVptr env) {
  return kalvo_test::load_dense_lp(env, "tol", KLV_MAX, {1.0, 2.0}, {4.0, 1.0}, "LL",
                                   {{1.0, 1.0}, {0.0, 1.0}}, {0.0, 0.0}, {10.0, 10.0});
}

// The optimal basis of small_lp, unscaled, with the primal records in place.
struct solved {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = nullptr;
  int pos_x = -1, pos_y = -1;  // basis positions of x and y
  solved() {
    KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
    lp = small_lp(e.env);
    EXPECT_NE(lp, nullptr);
    EXPECT_EQ(KLVprimopt(e.env, lp), 0);
    EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    EXPECT_NE(lp->price_primal, nullptr);
    for (int i = 0; i < lp->data->nrows; i++) {
      if (lp->splx->head[i] == 0) pos_x = i;
      if (lp->splx->head[i] == 1) pos_y = i;
    }
    EXPECT_GE(pos_x, 0);
    EXPECT_GE(pos_y, 0);
  }
  ~solved() { KLVfreeprob(e.env, &lp); }
};

TEST(PrimalResidualTolerance, RaisesCoverTwiceTheResidualWithinTheirCap) {
  // x moved off its value by d leaves the residual d in row r0 (x is in r0
  // only); the raise is max(old, 2d), capped at ten times the old value and
  // at 1e-6 from below 1e-6.
  const struct {
    double old_tol, d, expect;
  } cases[] = {
      {1e-9, 0.0, 1e-9},    // no residual: unchanged
      {1e-9, 1e-7, 2e-7},   // covered
      {1e-9, 1e-5, 1e-6},   // capped at 1e-6
      {1e-6, 1e-5, 1e-5},   // capped at ten times
      {1e-6, 2e-7, 1e-6},   // never lowered
  };
  for (const auto &c : cases) {
    solved s;
    ASSERT_GE(s.pos_x, 0);
    const double keep = s.lp->splx->xB[s.pos_x];
    s.lp->splx->xB[s.pos_x] = keep + c.d;
    double t = c.old_tol;
    splx_primal_residual_tol(s.lp, &t, env_clock(s.e.env));
    EXPECT_NEAR(t, c.expect, 1e-6 * c.expect) << c.old_tol << " " << c.d;
    // The dual residual: y's column (in both rows) sees a change of the
    // second dual in full.
    s.lp->splx->xB[s.pos_x] = keep;
    s.lp->splx->y[1] += c.d;
    t = c.old_tol;
    splx_dual_residual_tol(s.lp, &t, env_clock(s.e.env));
    EXPECT_NEAR(t, c.expect, 1e-6 * c.expect) << c.old_tol << " " << c.d;
  }
}

TEST(PrimalResidualTolerance, NamedSchedules) {
  const struct {
    void (*fn)(double *);
    double in, out;
  } cases[] = {
      {splx_tol_decrease, 1e-5, 1e-6},
      {splx_tol_decrease, 1e-6, 1e-6 / 3.17},
      {splx_tol_decrease, 1e-12, 1e-12 / 1.01},
      {splx_tol_increase, 1e-6, 2e-6},
      {splx_tol_increase, 8e-5, 1e-4},
      {splx_tol_increase, 1e-3, 1.1e-3},
  };
  for (const auto &c : cases) {
    double t = c.in;
    c.fn(&t);
    EXPECT_NEAR(t, c.out, 1e-9 * c.out) << c.in;
  }
}

}  // namespace
