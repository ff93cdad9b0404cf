// Perturbation and shifting on the primal pricing record (its perturbation
// record, the view of its working bounds, bound shifts and their removal)
// and the progress watch across a change of phase.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/indexset.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/solver_env.h"

namespace {

// min -3x - 2y - z;  r0: x + y + z <= 4;  r1: x + 3y >= 2;  r2: x - z <= 3;
// 0 <= x, y, z <= 3 (r1 makes the slack basis infeasible).
struct PrimalRecord : ::testing::Test, kalvo_test::SolverEnv {
  klvlp *lp = nullptr;
  void SetUp() override {
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    lp = kalvo_test::load_dense_lp(env, "shift", KLV_MIN, {-3, -2, -1}, {4, 2, 3}, "LGL",
                                   {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
    // The records of the slack basis: a primal run stopped before its first
    // iteration, then the pricing record prepared for a loop.
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 1000000);
    lp->solstat = 0;
    ASSERT_EQ(price_primal_prepare(env, lp, 0), 0);
    ASSERT_EQ(price_choose_primal(env, lp), 0);
    ASSERT_EQ(lp->splx->method, SPLX_METHOD_PRIMAL);
  }
  void TearDown() override { KLVfreeprob(env, &lp); }
  price_primal_ext *ext() { return lp->price_primal->ext; }
  // Position of the basic logical of row `row`.
  int position_of_row(int row) {
    const lp_data *d = lp->data;
    for (int i = 0; i < d->nrows; i++) {
      const int j = lp->splx->head[i];
      if (j >= d->ncols_rng && j < d->ncols_slk && splx_logical_row(lp, j) == row) return i;
    }
    return -1;
  }
};

TEST_F(PrimalRecord, HooksHandOverTheRecordItsViewAndItsPhase) {
  price_primal_ext *x = ext();
  EXPECT_EQ(primal_perturb_record(lp), &x->perturb);
  EXPECT_EQ(x->perturb.shift_enabled, 1u);
  EXPECT_EQ(x->perturb.shift_limit, SPLX_BL);
  const splx_primal_view v = primal_view(lp);
  EXPECT_EQ(v.lower, x->lb);
  EXPECT_EQ(v.upper, x->ub);
  EXPECT_EQ(v.rhs, nullptr);  // the logicals keep working bounds of their own
  EXPECT_EQ(v.nbounds, x->nvars);
  EXPECT_EQ(v.cur_tol, &x->feas_tol);
  EXPECT_EQ(v.phase, &lp->price_primal->phase);
  EXPECT_EQ(primal_progress_phase(lp), lp->price_primal->phase);
  // Without a primal pricing record there is nothing to hand over.
  klvlp *other = kalvo_test::load_dense_lp(env, "none", KLV_MIN, {1}, {1}, "L", {{1}}, {0}, {1});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(primal_perturb_record(other), nullptr);
  EXPECT_EQ(primal_view(other).lower, nullptr);
  EXPECT_EQ(primal_progress_phase(other), 0);
  EXPECT_EQ(primal_recompute_after_perturb(env, other), 0);
  KLVfreeprob(env, &other);
}

TEST_F(PrimalRecord, ShiftThenRemovalRestoresTheBounds) {
  price_primal_ext *x = ext();
  splx_state *s = lp->splx;
  const splx_primal_view v = primal_view(lp);
  splx_perturb *rec = primal_perturb_record(lp);
  const int p = position_of_row(0);
  ASSERT_GE(p, 0);
  const int j = s->head[p];
  s->basic_lb[p] = 0.0;
  s->basic_ub[p] = SPLX_INF;
  x->feas_tol = 1e-6;
  x->p1_tol = 1e-6;
  struct Case {
    double value;   // the basic value below the lower bound 0
    int done;
    double lower;   // the working lower bound afterwards
  } cases[] = {
      {-2000.0, 0, 0.0},    // refused, but counted
      {-5e-7, 1, -1e-5},    // at least ten tolerances
      {-0.25, 1, -0.25},    // from the shifted bound by its violation
  };
  int64_t count = 0;
  for (const Case &c : cases) {
    s->xB[p] = c.value;
    EXPECT_EQ(primal_shift_bound(rec, lp, &v, p), c.done) << c.value;
    EXPECT_EQ(rec->n_shifts, ++count);
    EXPECT_NEAR(x->lb[j], c.lower, 1e-15) << c.value;
    EXPECT_EQ(s->basic_lb[p], x->lb[j]);
  }
  EXPECT_EQ(x->perturbed, 1);  // the record's bounds differ from the problem's
  EXPECT_EQ(rec->perturbed, 0);
  EXPECT_EQ(splx_perturbation_active(lp), 0);
  // An index outside the basis is refused and not counted.
  EXPECT_EQ(primal_shift_bound(rec, lp, &v, lp->data->nrows), 0);
  EXPECT_EQ(primal_shift_bound(rec, lp, &v, -1), 0);
  EXPECT_EQ(rec->n_shifts, count);
  // The removal of the active method (only shifts were made): bounds back,
  // shifts forgotten, the base tolerance tightened and in use, the objective
  // limit back at the parameters' value.
  lp->splx_work->objlim = 123.0;
  splx_perturb_remove(env, lp);
  EXPECT_EQ(x->lb[j], 0.0);
  EXPECT_EQ(x->ub[j], SPLX_INF);
  EXPECT_EQ(x->perturbed, 0);
  EXPECT_EQ(rec->n_shifts, 0);
  EXPECT_EQ(rec->shift_limit, SPLX_BL);
  EXPECT_DOUBLE_EQ(x->p1_tol, 1e-7);
  EXPECT_EQ(x->feas_tol, x->p1_tol);
  EXPECT_EQ(lp->splx_work->objlim, param_dbl(env, KLV_PARAM_OBJLLIM));
}

TEST_F(PrimalRecord, RecordFollowsThePerturbationOfTheRecord) {
  price_primal_ext *x = ext();
  splx_perturb *rec = primal_perturb_record(lp);
  splx_primal_perturb(env, lp);
  EXPECT_EQ(rec->perturbed, 1);
  EXPECT_EQ(rec->n_perturb, 1u);
  EXPECT_EQ(splx_perturbation_active(lp), 1);
  EXPECT_EQ(primal_recompute_after_perturb(env, lp), 0);
  // The removal of the active method puts every working bound back.
  splx_perturb_remove(env, lp);
  EXPECT_EQ(rec->perturbed, 0);
  EXPECT_EQ(x->perturbed, 0);
  EXPECT_EQ(splx_perturbation_active(lp), 0);
  const lp_data *d = lp->data;
  for (int j = 0; j < d->ncols_slk; j++) {
    EXPECT_EQ(x->lb[j], splx_lower(lp, j)) << j;
    EXPECT_EQ(x->ub[j], splx_upper(lp, j)) << j;
  }
  // n_perturb keeps counting through the run.
  splx_primal_perturb(env, lp);
  EXPECT_EQ(rec->n_perturb, 2u);
  splx_primal_unperturb(env, lp);
  EXPECT_EQ(rec->perturbed, 0);
}

TEST_F(PrimalRecord, NoShiftsAfterShiftingWasSetUntilARemoval) {
  price_primal_ext *x = ext();
  splx_state *s = lp->splx;
  const splx_primal_view v = primal_view(lp);
  splx_perturb *rec = primal_perturb_record(lp);
  const int p = position_of_row(0);
  ASSERT_GE(p, 0);
  const int j = s->head[p];
  s->basic_lb[p] = 0.0;
  s->basic_ub[p] = SPLX_INF;
  s->xB[p] = -0.5;
  splx_perturb_set_shifting(rec, 1);
  primal_shift_all(rec, lp, &v, nullptr);
  EXPECT_EQ(x->lb[j], 0.0);
  EXPECT_EQ(rec->n_shifts, 0);
  // A removal restores the limit; then the infeasible position is shifted.
  primal_perturb_remove(rec, env, lp, &v);
  s->basic_lb[p] = 0.0;
  s->xB[p] = -0.5;
  primal_shift_all(rec, lp, &v, nullptr);
  EXPECT_NEAR(x->lb[j], -0.5, 1e-12);
  EXPECT_EQ(rec->n_shifts, 1);
}

TEST_F(PrimalRecord, SuperbasicOutsideItsBoundsMovesTheBound) {
  price_primal_ext *x = ext();
  splx_state *s = lp->splx;
  const splx_primal_view v = primal_view(lp);
  splx_perturb *rec = primal_perturb_record(lp);
  // x (column 0, nonbasic in the slack basis) superbasic below its lower
  // bound, z (column 2) above its upper bound.
  ASSERT_NE(s->cstatus[0], 1);
  ASSERT_NE(s->cstatus[2], 1);
  ASSERT_EQ(splx_indexset_put(env, &s->psuper, 0, -0.5), 0);
  ASSERT_EQ(splx_indexset_put(env, &s->psuper, 2, 3.25), 0);
  s->cstatus[0] = s->cstatus[2] = 3;
  primal_absorb_superbasics(rec, lp, &v, nullptr);
  EXPECT_EQ(s->cstatus[0], 0);
  EXPECT_EQ(s->cstatus[2], 2);
  EXPECT_EQ(x->lb[0], -0.5);
  EXPECT_EQ(x->ub[2], 3.25);
  EXPECT_EQ(s->psuper.size, 0);
  EXPECT_EQ(rec->n_shifts, 2);
  EXPECT_EQ(x->perturbed, 1);
  primal_perturb_remove(rec, env, lp, &v);
  EXPECT_EQ(x->lb[0], 0.0);
  EXPECT_EQ(x->ub[2], 3.0);
  EXPECT_EQ(x->perturbed, 0);
}

TEST_F(PrimalRecord, ProgressResetsOnAPhaseChangeWithoutPerturbing) {
  KLVsetintparam(env, KLV_PARAM_PERLIM, 3);
  price_degen_init(env, lp);
  price_degen_mark(env, lp);
  price_primal_ext *x = ext();
  splx_progress &p = x->progress;
  ASSERT_EQ(lp->price_primal->phase, 1);
  EXPECT_EQ(p.mode, 1u);
  // Phase 2 reached: the next step resets in the new phase, whatever the
  // allowance says.
  lp->splx->itcnt += 10;
  lp->price_primal->phase = 2;
  lp->splx->objective[0] = -5.0;
  ASSERT_EQ(splx_progress_step(&p, env, lp), 0);
  EXPECT_EQ(p.mode, 2u);
  EXPECT_EQ(p.reset_iter, lp->splx->itcnt);
  EXPECT_NEAR(p.best, -5.0 - 1e-10, 1e-12);
  EXPECT_EQ(x->perturbed, 0);
  EXPECT_EQ(x->perturb.n_perturb, 0u);
  // Back to phase 1: again a reset (phase-1 form of the reference value).
  lp->splx->itcnt += 1;
  lp->price_primal->phase = 1;
  lp->splx->objective[0] = 0.75;
  ASSERT_EQ(splx_progress_step(&p, env, lp), 0);
  EXPECT_EQ(p.mode, 1u);
  EXPECT_NEAR(p.best, 0.75 - 1e-10, 1e-12);
  EXPECT_EQ(x->perturbed, 0);
}

}  // namespace
