// Perturbation and shifting on the primal pricing record (its perturbation
// record, the view of its working bounds, bound shifts and their removal)
// and the progress watch across a change of phase.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "support/log_capture.h"
#include "support/primal_record.h"

namespace {

// The records of the slack basis of the shared small LP.
struct PrimalRecord : kalvo_test::PrimalRecordLp {
  void SetUp() override {
    kalvo_test::PrimalRecordLp::SetUp();
    if (!HasFatalFailure()) slack_basis_records();
  }
};

// The basic position of row 0's logical with the working bounds [0, inf)
// that the bound shifts act on.
struct ShiftedRow : PrimalRecord {
  price_primal_ext *x = nullptr;
  splx_state *s = nullptr;
  splx_primal_view v{};
  splx_perturb *rec = nullptr;
  int p = -1, j = -1;
  void SetUp() override {
    PrimalRecord::SetUp();
    if (HasFatalFailure()) return;
    x = ext();
    s = lp->splx;
    v = primal_view(lp);
    rec = primal_perturb_record(lp);
    p = position_of_row(0);
    ASSERT_GE(p, 0);
    j = s->head[p];
    s->basic_lb[p] = 0.0;
    s->basic_ub[p] = SPLX_INF;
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

TEST_F(ShiftedRow, ShiftThenRemovalRestoresTheBounds) {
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

TEST_F(PrimalRecord, PerturbationStartWidensBasicBoundsAndLowersTolerances) {
  price_primal_ext *x = ext();
  splx_perturb *rec = primal_perturb_record(lp);
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  // A basic structural with finite bounds on both sides.
  int p = -1;
  for (int i = 0; i < d->nrows && p < 0; i++)
    if (s->head[i] < d->ncols) p = i;
  if (p < 0) {
    // The slack basis holds none: make x basic in place of r0's logical.
    p = position_of_row(0);
    ASSERT_GE(p, 0);
    lp->splx->cstatus[lp->splx->head[p]] = 0;
    lp->splx->cstatus[0] = 1;
    lp->splx->head[p] = 0;
  }
  const int j = s->head[p];
  x->feas_tol = x->p1_tol = 1e-6;
  const splx_primal_view v = primal_view(lp);
  struct Step {
    double magnitude;  // in force after the start
    double tol;        // primal tolerances after the start
  } steps[] = {{1e-6, 1e-8}, {1e-7, 1e-9}};
  uint64_t count = 0;
  for (const Step &c : steps) {
    SCOPED_TRACE(c.magnitude);
    primal_perturb_start(rec, env, lp, &v);
    EXPECT_EQ(rec->n_perturb, ++count);
    EXPECT_EQ(rec->perturbed, 1);
    EXPECT_EQ(rec->shift_limit, SPLX_BL);
    EXPECT_DOUBLE_EQ(rec->magnitude, c.magnitude);
    EXPECT_DOUBLE_EQ(x->feas_tol, c.tol);
    EXPECT_DOUBLE_EQ(x->p1_tol, c.tol);
    EXPECT_EQ(x->perturbed, 1);
    EXPECT_EQ(splx_perturbation_active(lp), 1);
    // Each finite side widened by at most the magnitude; nonbasic
    // structurals keep their bounds.
    EXPECT_LT(x->lb[j], d->lb[j]);
    EXPECT_GE(x->lb[j], d->lb[j] - c.magnitude);
    EXPECT_GT(x->ub[j], d->ub[j]);
    EXPECT_LE(x->ub[j], d->ub[j] + c.magnitude);
    for (int k = 0; k < d->ncols; k++) {
      bool basic = false;
      for (int i = 0; i < d->nrows; i++) basic |= s->head[i] == k;
      if (basic) continue;
      EXPECT_EQ(x->lb[k], d->lb[k]) << k;
      EXPECT_EQ(x->ub[k], d->ub[k]) << k;
    }
    EXPECT_EQ(primal_recompute_after_perturb(env, lp), 0);
    // The removal of the active method puts every working bound back and
    // leaves the count and the magnitude for the rest of the run.
    splx_perturb_remove(env, lp);
    EXPECT_EQ(rec->perturbed, 0);
    EXPECT_EQ(x->perturbed, 0);
    EXPECT_EQ(splx_perturbation_active(lp), 0);
    EXPECT_EQ(rec->n_perturb, count);
    for (int k = 0; k < d->ncols_slk; k++) {
      EXPECT_EQ(x->lb[k], splx_lower(lp, k)) << k;
      EXPECT_EQ(x->ub[k], splx_upper(lp, k)) << k;
    }
  }
}

// With KLV_PARAM_PERIND at 1 the primal driver perturbs right after its
// set-up: the run says so once, takes the perturbation back and reaches the
// optimum of the unperturbed run.
TEST(PrimalPerturbation, DriverStartsOnceAndEndsAtTheTrueOptimum) {
  const std::string path = kalvo_test::netlib_path("adlittle");
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  double z[2] = {0, 0};
  std::string out[2];
  for (int perind : {0, 1}) {
    SCOPED_TRACE(perind);
    kalvo_test::SolverEnv e;
    KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
    KLVsetintparam(e.env, KLV_PARAM_PERIND, perind);
    KLVCHANNELptr res, warn, err, log;
    ASSERT_EQ(KLVgetchannels(e.env, &res, &warn, &err, &log), 0);
    KLVaddfuncdest(e.env, res, &out[perind], kalvo_test::capture);
    KLVLPptr lp = e.read(path);
    ASSERT_EQ(KLVprimopt(e.env, lp), 0);
    EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    ASSERT_EQ(KLVgetobjval(e.env, lp, &z[perind]), 0);
    KLVdelfuncdest(e.env, res, &out[perind], kalvo_test::capture);
    KLVfreeprob(e.env, &lp);
  }
  EXPECT_EQ(kalvo_test::count_in(out[0], "Perturbation started.\n"), 0) << out[0];
  EXPECT_EQ(kalvo_test::count_in(out[1], "Perturbation started.\n"), 1) << out[1];
  EXPECT_GE(kalvo_test::count_in(out[1], "Removing perturbation.\n"), 1) << out[1];
  EXPECT_NEAR(z[1], z[0], 1e-9 * std::fmax(1.0, std::fabs(z[0])));
}

TEST_F(ShiftedRow, NoShiftsAfterShiftingWasSetUntilARemoval) {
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

// While a perturbation is in force, a variable that enters the basis has its
// working bounds widened once: every finite side of a structural by at most
// the magnitude (also when one side was moved already), the lower bound of a
// logical; one already widened on every finite side is left alone.
TEST_F(PrimalRecord, EnteringVariableIsPerturbedOnceWhileInForce) {
  price_primal_ext *x = ext();
  splx_perturb *rec = primal_perturb_record(lp);
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const splx_primal_view v = primal_view(lp);
  const int p = position_of_row(1);
  ASSERT_GE(p, 0);
  const int slack = s->head[p];
  // Not in force: nothing moves.
  primal_perturb_variable(rec, env, lp, &v, 0, -1);
  EXPECT_EQ(x->lb[0], 0.0);
  EXPECT_EQ(x->ub[0], 3.0);
  primal_perturb_start(rec, env, lp, &v);
  ASSERT_EQ(rec->perturbed, 1);
  const double mag = rec->magnitude;
  x->lb[1] = -0.25;  // a shift moved column 1's lower bound, not its upper
  x->lb[slack] = 0.0;  // the logical as if it had never been widened
  const double xb = s->xB[p];
  struct Case {
    int j;
    double lb_from, ub_from;  // working bounds before the call
    bool lower, upper;        // sides widened
  } cases[] = {{0, 0.0, 3.0, true, true},
               {1, -0.25, 3.0, true, true},
               {slack, 0.0, SPLX_INF, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.j);
    primal_perturb_variable(rec, env, lp, &v, c.j, c.j == slack ? p : -1);
    const double lb = x->lb[c.j], ub = x->ub[c.j];
    if (c.lower) {
      EXPECT_LT(lb, c.lb_from);
      EXPECT_GE(lb, c.lb_from - mag);
    }
    if (c.upper) {
      EXPECT_GT(ub, c.ub_from);
      EXPECT_LE(ub, c.ub_from + mag);
    } else {
      EXPECT_EQ(ub, c.ub_from);
    }
    // Entering again: already widened, nothing moves.
    primal_perturb_variable(rec, env, lp, &v, c.j, c.j == slack ? p : -1);
    EXPECT_EQ(x->lb[c.j], lb);
    EXPECT_EQ(x->ub[c.j], ub);
  }
  // The logical keeps its value; its bound moved instead.
  EXPECT_EQ(s->xB[p], xb);
  // Out-of-range variables are ignored.
  primal_perturb_variable(rec, env, lp, &v, -1, p);
  primal_perturb_variable(rec, env, lp, &v, d->ncols_slk, p);
  EXPECT_EQ(s->xB[p], xb);
  // The removal takes every widening back.
  splx_perturb_remove(env, lp);
  for (int k = 0; k < d->ncols_slk; k++) {
    EXPECT_EQ(x->lb[k], splx_lower(lp, k)) << k;
    EXPECT_EQ(x->ub[k], splx_upper(lp, k)) << k;
  }
}

// The phase-2 costs: objective times its sense at a basic structural, 0 at a
// logical, the working bounds, and a dual superbasic position's adjustment.
TEST_F(PrimalRecord, PhaseTwoCostsLoadCostsBoundsAndDualSuperbasics) {
  price_primal_ext *x = ext();
  splx_state *s = lp->splx;
  const int p = position_of_row(0), q = position_of_row(2);
  ASSERT_GE(p, 0);
  ASSERT_GE(q, 0);
  // x basic in place of r0's logical, with widened working bounds.
  s->cstatus[s->head[p]] = 0;
  s->cstatus[0] = 1;
  s->head[p] = 0;
  x->lb[0] = -0.5;
  x->ub[0] = 3.5;
  ASSERT_EQ(splx_indexset_put(env, &s->dsuper, q, 0.25), 0);
  lp->price_primal->phase = 1;
  splx_set_phase2_costs(lp, env_clock(env));
  EXPECT_EQ(lp->price_primal->phase, 2);
  EXPECT_EQ(s->cB[p], -3.0);
  EXPECT_EQ(s->basic_lb[p], -0.5);
  EXPECT_EQ(s->basic_ub[p], 3.5);
  EXPECT_EQ(s->cB[q], -0.25);
  EXPECT_EQ(s->basic_lb[q], 0.0);
  EXPECT_EQ(s->basic_ub[q], SPLX_INF);
  const int r = position_of_row(1);
  ASSERT_GE(r, 0);
  EXPECT_EQ(s->cB[r], 0.0);
}
