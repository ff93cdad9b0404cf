// The fused primal loop that the dual driver uses for its primal clean-up,
// the pricing-record preparation before it, the automatic choice between
// the pricing rules with its statistics, and the progress watch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/log_capture.h"
#include "support/primal_record.h"
#include "support/refusing_allocator.h"
#include "support/solver_env.h"

namespace {

// min -3x - 2y - z;  r0: x + y + z <= 4;  r1: x + 3y >= 2;  r2: x - z <= 3;
// 0 <= x, y, z <= 3.  Optimum -11 at x = 3, y = 1, z = 0 (r1 makes the slack
// basis infeasible).
constexpr double kOptimum = -11.0;

struct PrimalLoop : ::testing::Test, kalvo_test::SolverEnv {
  klvlp *lp = nullptr;
  void SetUp() override {
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    lp = kalvo_test::load_dense_lp(env, "loop", KLV_MIN, {-3, -2, -1}, {4, 2, 3}, "LGL",
                                   {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
    // A primal run stopped before its first iteration leaves the records
    // and the factor of the slack basis on the problem.
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_ABORT_IT_LIM);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 1000000);
    ASSERT_TRUE(lp->splx && lp->splx_work && lp_has_factor(lp));
  }
  void TearDown() override { KLVfreeprob(env, &lp); }

  int prepare(int rule) {
    lp->solstat = 0;
    return price_primal_prepare(env, lp, rule);
  }
  double objective() {
    return splx_primal_objective(lp, env_clock(env));
  }
};

struct PrimalLoopRule : PrimalLoop, ::testing::WithParamInterface<int> {};

TEST_P(PrimalLoopRule, ReachesTheOptimumFromTheSlackBasis) {
  ASSERT_EQ(prepare(GetParam()), 0);
  int aborted = 0;
  ASSERT_EQ(splx_primal_loop(env, lp, nullptr, &aborted), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(lp->price_primal->phase, 2);
  EXPECT_GT(lp->splx->itcnt, 0);
  EXPECT_NEAR(objective(), kOptimum, 1e-9);
  EXPECT_EQ(aborted, 0);
  // Nothing stays held out of pricing for the dual driver.
  for (int j = 0; j < lp->splx_work->ncolmarks; j++) {
    const int mk = lp->splx_work->colmarks[j];
    EXPECT_TRUE(mk != SPLX_MARK_REJECTED && mk != SPLX_MARK_DUALFIX && mk != SPLX_MARK_PARTIAL) << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PrimalLoopRule, ::testing::Values(-1, 0, 1, 2, 3, 4));

TEST_F(PrimalLoop, PrepareRefusesAnUnknownRule) {
  EXPECT_EQ(prepare(5), KLVERR_PRIIND);
  EXPECT_EQ(prepare(-2), KLVERR_PRIIND);
}

TEST_F(PrimalLoop, StopsInPhaseOneWhenAsked) {
  ASSERT_EQ(prepare(PRIMAL_RULE_DEVEX), 0);
  lp->price_primal->ext->stop_in_phase1 = 1;
  const int64_t it = lp->splx->itcnt;
  ASSERT_EQ(splx_primal_loop(env, lp, nullptr, nullptr), 0);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_EQ(lp->price_primal->phase, 1);
  EXPECT_EQ(lp->splx->itcnt, it);
}

// Stops become solution statuses; the primal-feasible flag follows the phase.
TEST_F(PrimalLoop, LimitsAndAbortBecomeStatuses) {
  struct Case {
    const char *name;
    int itlim_gap;  // iterations allowed (-1: the parameter's)
    int abort;
    double objlim;  // minimization form (1e75: none)
    int status;
  };
  const Case cases[] = {
      {"iteration limit", 0, 0, 1e75, KLV_STAT_ABORT_IT_LIM},
      {"abort flag", -1, 1, 1e75, KLV_STAT_ABORT_USER},
      {"objective limit", -1, 0, -5.0, KLV_STAT_ABORT_OBJ_LIM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(prepare(PRIMAL_RULE_STEEP), 0);
    if (c.itlim_gap >= 0) lp->splx_work->itlim = lp->splx->itcnt + c.itlim_gap;
    lp->splx_work->objlim = c.objlim;
    int aborted = c.abort;
    ASSERT_EQ(splx_primal_loop(env, lp, nullptr, &aborted), 0);
    EXPECT_EQ(lp->solstat, c.status);
    EXPECT_EQ(aborted, c.abort);
    if (c.status == KLV_STAT_ABORT_OBJ_LIM) {
      EXPECT_EQ(lp->splx->pfeas, 1);
      EXPECT_LT(objective(), -5.0);
    }
  }
}

TEST_F(PrimalLoop, DensitySampleOnlyUnderTheAutomaticRule) {
  ASSERT_EQ(prepare(PRIMAL_RULE_AUTO), 0);
  price_primal_ext *x = lp->price_primal->ext;
  struct Case {
    int ppriind, weights;
    int64_t iter;
    bool due;
  };
  const Case cases[] = {
      {0, 2, 46, true},  {0, 2, 47, false}, {0, 1, 202, true},
      {0, 1, 46, false}, {0, 0, 0, false},  {1, 2, 46, false},
  };
  for (const Case &c : cases) {
    x->ppriind = c.ppriind;
    x->weights_on = c.weights;
    lp->splx->itcnt = c.iter;
    EXPECT_EQ(price_density_sample_due(lp), c.due) << c.ppriind << " " << c.weights << " " << c.iter;
  }
}

// Under devex the automatic rule moves to steepest edge when the measured
// norm work is small beside an iteration's work and iterations are many
// for the size; the sums age to the window either way.
TEST_F(PrimalLoop, DevexMovesToSteepestEdgeOnMeasuredCosts) {
  struct Case {
    double norm_work;  // pivot-row length per iteration
    bool switches;
  };
  for (const Case c : {Case{0.0, true}, Case{1e6, false}}) {
    ASSERT_EQ(prepare(PRIMAL_RULE_AUTO), 0);
    price_primal_ext *x = lp->price_primal->ext;
    x->weights_on = 1;
    lp->splx->itcnt = x->iter_at_setup + 100;  // e = 100 / 6
    for (int k = 0; k < 10; k++) {
      price_stat_a(x, 50.0, c.norm_work);
      price_stat_fill(x, 3.0);
      price_stat_c(x, 4.0, 0.0);
    }
    EXPECT_EQ(price_primal_auto_switch(env, lp), c.switches ? 1 : 0);
    if (c.switches) {
      EXPECT_EQ(x->weights_on, 2);
      EXPECT_EQ(x->rule, PRIMAL_RULE_STEEPQSTART);
      EXPECT_EQ(x->stat_a_count, 0);
    } else {
      EXPECT_EQ(x->weights_on, 1);
      EXPECT_EQ(x->stat_a_count, 4);  // window of a problem of 6 variables
      EXPECT_DOUBLE_EQ(x->stat_a1, 4 * 50.0);
    }
  }
}

TEST_F(PrimalLoop, RulesOtherThanAutomaticNeverSwitch) {
  ASSERT_EQ(prepare(PRIMAL_RULE_DEVEX), 0);
  price_primal_ext *x = lp->price_primal->ext;
  lp->splx->itcnt = x->iter_at_setup + 100;
  for (int k = 0; k < 10; k++) {
    price_stat_a(x, 50.0, 0.0);
    price_stat_fill(x, 3.0);
    price_stat_c(x, 4.0, 0.0);
  }
  EXPECT_EQ(price_primal_auto_switch(env, lp), 0);
  EXPECT_EQ(x->rule, PRIMAL_RULE_DEVEX);
}

// The progress watch: a phase change resets the record; a run that makes no
// progress past its allowance is perturbed; one that then stalls again
// while perturbed keeps going with shifted bounds.
TEST_F(PrimalLoop, ProgressWatchPerturbsAStallingRun) {
  ASSERT_EQ(prepare(PRIMAL_RULE_DEVEX), 0);
  ASSERT_EQ(price_choose_primal(env, lp), 0);
  price_primal_ext *x = lp->price_primal->ext;
  splx_progress rec{};
  splx_progress_init(&rec, env, lp, SPLX_METHOD_PRIMAL);
  EXPECT_EQ(rec.allowance, 400);
  EXPECT_EQ(rec.period, 501);
  splx_state *s = lp->splx;
  s->itcnt = 10;
  rec.last_check = 10;
  ASSERT_EQ(splx_progress_step(&rec, env, lp), 0);
  EXPECT_EQ(rec.mode, 1u);  // phase 1 now: reset
  EXPECT_EQ(rec.reset_iter, 10);
  s->itcnt = 10 + rec.allowance;
  ASSERT_EQ(splx_progress_step(&rec, env, lp), 0);
  EXPECT_EQ(x->perturbed, 0);  // within the allowance
  s->itcnt = 11 + rec.allowance;
  ASSERT_EQ(splx_progress_step(&rec, env, lp), 0);
  EXPECT_EQ(x->perturbed, 1);
  EXPECT_EQ(x->perturb.perturbed, 1);
  EXPECT_EQ(x->perturb.n_perturb, 1u);
  EXPECT_EQ(rec.reset_iter, s->itcnt);
  // The loop still reaches the optimum from the perturbed state.
  int aborted = 0;
  ASSERT_EQ(splx_primal_loop(env, lp, nullptr, &aborted), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), kOptimum, 1e-6);
}

// Bounds that were only shifted are no perturbation in force: a run that
// stalls with a shifted bound past its allowance gets perturbed.
TEST_F(PrimalLoop, ShiftedBoundsAloneDoNotCountAsPerturbation) {
  ASSERT_EQ(prepare(PRIMAL_RULE_DEVEX), 0);
  ASSERT_EQ(price_choose_primal(env, lp), 0);
  price_primal_ext *x = lp->price_primal->ext;
  x->perturbed = 1;  // a leaving bound was shifted
  splx_progress rec{};
  splx_progress_init(&rec, env, lp, SPLX_METHOD_PRIMAL);
  splx_state *s = lp->splx;
  s->itcnt = 10;
  rec.last_check = 10;
  ASSERT_EQ(splx_progress_step(&rec, env, lp), 0);  // phase 1 now: reset
  s->itcnt = 11 + rec.allowance;
  ASSERT_EQ(splx_progress_step(&rec, env, lp), 0);
  EXPECT_EQ(x->perturb.perturbed, 1);
  EXPECT_EQ(x->perturb.n_perturb, 1u);
  EXPECT_EQ(rec.reset_iter, s->itcnt);
}

}  // namespace

// A switch of the automatic rule that runs out of memory freezes the choice
// on a rule that needs less: from partial pricing it stays there, from
// devex it keeps devex; each refusal is reported once.
TEST(PrimalRuleSwitch, OutOfMemoryFreezesOnACheaperRule) {
  struct Case {
    int weights;    // rule part in use before the switch
    int refusals;   // allocations refused from the switch on
    int rule, weights_after;
    const char *message;
  };
  for (const Case c : {Case{0, 1, PRIMAL_RULE_PARTIAL, 0, "Not enough memory for steepest-edge."},
                       Case{1, 1, PRIMAL_RULE_DEVEX, 1, "Not enough memory for steepest-edge."},
                       Case{1, 2, PRIMAL_RULE_PARTIAL, 0, "Not enough memory for devex."}}) {
    kalvo_test::AutoRuleRun run;
    run.start("loop");
    if (HasFatalFailure()) return;
    klvenv *env = run.env;
    klvlp *lp = run.lp;
    kalvo_test::countdown_allocator &a = run.a;
    const std::string &warnings = run.warnings;
    price_primal_ext *x = lp->price_primal->ext;
    if (c.weights == 1) {
      ASSERT_EQ(x->weights_on, 0);
      // Measured costs that favour steepest edge under devex.
      x->weights_on = 1;
      run.measure_steepest_favoured(100);
    } else {
      // Many iterations for the size: partial pricing moves to steepest edge.
      lp->splx->itcnt = x->iter_at_setup + 100000;
    }
    a.fail_next = c.refusals;
    price_primal_auto_switch(env, lp);
    EXPECT_EQ(x->rule, c.rule) << c.weights;
    EXPECT_EQ(x->weights_on, c.weights_after) << c.weights;
    EXPECT_EQ(x->no_switch, 1);
    EXPECT_EQ(kalvo_test::count_in(warnings, c.message), 1) << warnings;
    // Frozen: no later switch, and the run still reaches the optimum.
    lp->splx->itcnt += 100000;
    EXPECT_EQ(price_primal_auto_switch(env, lp), 0);
    int aborted = 0;
    lp->splx->itcnt = 0;
    EXPECT_EQ(splx_primal_loop(env, lp, nullptr, &aborted), 0);
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    EXPECT_NEAR(splx_primal_objective(lp, env_clock(env)), kOptimum, 1e-9);
  }
}
