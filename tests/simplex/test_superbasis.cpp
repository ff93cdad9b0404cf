// The primal superbasis and what it leaves for the primal simplex: superbasic
// values outside the simplex's working bounds widen those bounds, and the
// factor's solve mode survives a construction that fails.
#include <gtest/gtest.h>

#include <vector>

#include "basis_fixture.h"
#include "env/detclock.h"
#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/superbasis.h"
#include "support/wyndor_lp.h"

namespace {

// The wyndor model: x3 in [0, 10], optimum x = (2, 6, 0), duals (0, 1.5, 1, 0).
struct Superbasis : kalvo_test::WyndorLp {
  // The records of a primal simplex run: state, work record, factor and the
  // primal pricing record with the problem's bounds as working bounds.
  price_primal_ext *primal_records() {
    EXPECT_TRUE(kalvo_test::prepare_state(env, lp, 1));
    EXPECT_EQ(price_primal_work_create(env, lp), 0);
    if (!lp->price_primal || !lp->price_primal->ext) return nullptr;
    price_primal_setup_limits(env, lp, 0);
    splx_primal_load_bounds(lp);
    return lp->price_primal->ext;
  }
};

TEST_F(Superbasis, ValuesOutsideTheWorkingBoundsShiftThem) {
  price_primal_ext *x = primal_records();
  ASSERT_NE(x, nullptr);
  splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  // x1 below its lower bound 0, x3 above its upper bound 10, x2 inside, and
  // the slack of row 0 (variable 3) below its lower bound 0.
  const struct {
    int j;
    double value;
    bool shifted;
    int status;  // after the call
    double lb, ub;
  } cases[] = {
      {0, -0.5, true, KLV_AT_LOWER, -0.5, 1e20},
      {2, 12.0, true, KLV_AT_UPPER, 0.0, 12.0},
      {1, 3.0, false, KLV_FREE_SUPER, 0.0, 1e20},
      {3, -2.0, true, KLV_AT_LOWER, -2.0, 1e20},
  };
  for (const auto &c : cases) {
    s->cstatus[c.j] = KLV_FREE_SUPER;
    ASSERT_EQ(splx_indexset_put(env, &s->psuper, c.j, c.value), 0);
  }
  const int64_t before = x->shift_count;
  EXPECT_EQ(splx_shift_bounds_to_superbasics(lp->price_primal, lp, clock), 3);
  EXPECT_EQ(x->shift_count, before + 3);
  EXPECT_EQ(x->perturbed, 1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.j);
    EXPECT_EQ(s->cstatus[c.j], c.status);
    EXPECT_EQ(x->lb[c.j], c.lb);
    EXPECT_EQ(x->ub[c.j], c.ub);
    EXPECT_EQ(splx_indexset_find(&s->psuper, c.j) >= 0, !c.shifted);
  }
  EXPECT_EQ(s->psuper.size, 1);
  // Nothing outside the bounds any more: no shift, the count stays.
  EXPECT_EQ(splx_shift_bounds_to_superbasics(lp->price_primal, lp, clock), 0);
  EXPECT_EQ(x->shift_count, before + 3);
  // Without a primal pricing record nothing happens.
  EXPECT_EQ(splx_shift_bounds_to_superbasics(nullptr, lp, clock), 0);
}

TEST_F(Superbasis, PrimalSuperbasisFromAnInteriorStartKeepsTheWorkingBounds) {
  price_primal_ext *x = primal_records();
  ASSERT_NE(x, nullptr);
  // A feasible interior point: every superbasic value lies inside the
  // bounds, so no working bound moves.
  const double xs[3] = {1, 2, 5}, pi[4] = {0, 1.5, 1, 0};
  start(xs, pi);
  splx_state *s = lp->splx;
  ASSERT_EQ(basis_build_primal_superbasis(env, lp, s->cstatus, s->head), 0);
  const int64_t shifts = x->shift_count;
  EXPECT_EQ(shifts, 0);
  EXPECT_EQ(x->perturbed, 0);
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(x->lb[j], 0.0);
    if (s->cstatus[j] == KLV_FREE_SUPER) {
      const int k = splx_indexset_find(&s->psuper, j);
      ASSERT_GE(k, 0) << "column " << j;
      EXPECT_EQ(s->psuper.values[k], xs[j]);
    }
  }
  EXPECT_EQ(x->ub[2], 10.0);
}

TEST_F(Superbasis, FailedConstructionPutsTheSolveModeBack) {
  ASSERT_NE(primal_records(), nullptr);
  splx_state *s = lp->splx;
  for (int mode : {0, 1}) {
    lp->factor->singleton_order = mode;
    // No start values: both constructions fail and leave the mode as found.
    EXPECT_EQ(basis_build_primal_superbasis(env, lp, s->cstatus, s->head), 9001);
    EXPECT_EQ(lp->factor->singleton_order, mode);
    EXPECT_EQ(basis_build_dual_superbasis(env, lp, s->cstatus, s->head), 9001);
    EXPECT_EQ(lp->factor->singleton_order, mode);
  }
}

}  // namespace
