// End of a dual run and stall control: the clean-up choice by degeneracy,
// the re-solve limit, the stall decisions and the perturbation schedule on
// their own; then small LPs: a degenerate LP perturbed and cleaned up, and a
// scaled LP whose unscaled solution violates the tolerances and is solved
// again unscaled (and the fallback when that re-solve stops).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/opt_cores.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/dualsolve.h"
#include "simplex/perturb.h"
#include "simplex/splx.h"
#include "support/env_fixture.h"

namespace {

// ---------------------------------------------------------------- clean-up choice

struct ChoiceCase {
  int param;
  int64_t dual_infeasible, zero_cost, degenerate;
  int counter_in;
  int primal;
  int counter_out;
};

TEST(DualEndChoice, PrimalOrDualByDegeneracy) {
  // 100 rows, 1000 variables, no fixed column, 30 degenerate positions:
  // P = 30 * 900 = 27000 at the first decision; D = 100 * (zero-cost - 10).
  const ChoiceCase cases[] = {
      {0, 5, 500, 30, 0, 1, -1},   // D = 49000 > P: the primal, once
      {0, 5, 200, 30, 0, 0, 1},    // D = 19000: the dual, counter counts
      {0, 5, 290, 30, 1, 1, -1},   // second decision: P = 13500 < D = 28000
      {0, 0, 900, 30, 0, 0, 0},    // no dual infeasibility: always the dual
      {1, 0, 0, 30, 0, 1, -1},     // hidden parameter 1: the primal
      {-1, 5, 900, 0, 0, 0, 0},    // hidden parameter -1: the dual
      {0, 5, 900, 0, -1, 0, -1},   // the primal was chosen before in this run
      {1, 5, 900, 0, -1, 0, -1},
  };
  for (const ChoiceCase &c : cases) {
    dual_cleanup_counts k{};
    k.dual_infeasible = c.dual_infeasible;
    k.zero_cost = c.zero_cost;
    k.degenerate = c.degenerate;
    k.rows = 100;
    k.variables = 1000;
    int counter = c.counter_in;
    EXPECT_EQ(dual_cleanup_choose(c.param, &k, &counter), c.primal) << c.zero_cost;
    EXPECT_EQ(counter, c.counter_out) << c.zero_cost;
  }
}

TEST(DualEndChoice, ResolveIterationLimit) {
  // Badly conditioned for the objective: iterations * 1.025 + 20.
  EXPECT_EQ(dual_resolve_itlim(1000, 99.0, 1e9, 100000), 1045);
  // Well conditioned, or the caller's limit is smaller: the caller's limit.
  EXPECT_EQ(dual_resolve_itlim(1000, 99.0, 1e8, 100000), 100000);
  EXPECT_EQ(dual_resolve_itlim(1000, 99.0, 1e9, 1000), 1000);
}

// ---------------------------------------------------------------- stall control

struct Measure {
  double v = 0;
  int evaluations = 0;
  static double get(void *ctx) {
    Measure *m = static_cast<Measure *>(ctx);
    m->evaluations++;
    return m->v;
  }
};

splx_progress make_progress(int allowance, int64_t period) {
  splx_progress p{};
  p.allowance = allowance;
  p.period = period;
  p.rate = 1e-6;
  return p;
}

TEST(DualEndStall, FlatMeasurePerturbsAfterAllowance) {
  Measure v;
  splx_measure m{&Measure::get, &v, 1};
  splx_progress p = make_progress(50, 501);
  splx_perturb pert{};
  splx_progress_start(&p, 0, 2, &m);
  int first = -1;
  for (int64_t n = 1; n <= 200 && first < 0; n++)
    if (splx_progress_next(&p, &pert, n, 2, &m) == SPLX_STALL_PERTURB) first = (int)n;
  EXPECT_EQ(first, 51);
  // Only the decision evaluated the measure, not every iteration.
  EXPECT_LE(v.evaluations, 4);
}

TEST(DualEndStall, RisingMeasureNeverPerturbs) {
  Measure v;
  splx_measure m{&Measure::get, &v, 1};
  splx_progress p = make_progress(50, 501);
  splx_perturb pert{};
  splx_progress_start(&p, 0, 2, &m);
  for (int64_t n = 1; n <= 3000; n++) {
    v.v += 1e-3;
    ASSERT_EQ(splx_progress_next(&p, &pert, n, 2, &m), SPLX_STALL_NONE) << n;
  }
}

TEST(DualEndStall, PhaseChangeResetsWithoutPerturbing) {
  Measure v;
  splx_measure m{&Measure::get, &v, 1};
  splx_progress p = make_progress(50, 501);
  splx_perturb pert{};
  splx_progress_start(&p, 0, 1, &m);
  for (int64_t n = 1; n <= 49; n++) ASSERT_EQ(splx_progress_next(&p, &pert, n, 1, &m), 0);
  EXPECT_EQ(splx_progress_next(&p, &pert, 60, 2, &m), SPLX_STALL_NONE);
  EXPECT_EQ(p.mode, 2u);
  EXPECT_EQ(p.reset_iter, 60);
}

TEST(DualEndStall, PerturbedRunWaitsAPeriodThenIsStuck) {
  Measure v;
  splx_measure m{&Measure::get, &v, 0};  // a measure that must fall
  splx_progress p = make_progress(50, 501);
  splx_perturb pert{};
  pert.perturbed = 1;
  splx_progress_start(&p, 0, 2, &m);
  int first = -1;
  for (int64_t n = 1; n <= 2000 && first < 0; n++)
    if (splx_progress_next(&p, &pert, n, 2, &m) != SPLX_STALL_NONE) first = (int)n;
  EXPECT_EQ(first, 502);
  EXPECT_EQ(splx_progress_next(&p, &pert, 503, 2, &m), SPLX_STALL_STUCK);
}

TEST(DualEndStall, PerturbationScheduleAndAllowance) {
  splx_perturb pert{};
  pert.magnitude = 1e-6;
  double base = 1e-6, cur = 1e-6;
  EXPECT_EQ(splx_perturb_next(&pert, 1000, &base, &cur), 1e-6);
  EXPECT_DOUBLE_EQ(base, 1e-9);
  EXPECT_DOUBLE_EQ(cur, 1e-9);
  EXPECT_EQ(pert.perturbed, 1);
  splx_perturb_cleared(&pert);
  EXPECT_EQ(pert.perturbed, 0);
  EXPECT_DOUBLE_EQ(splx_perturb_next(&pert, 1000, &base, &cur), 1e-7);
  EXPECT_DOUBLE_EQ(cur, 1e-10);
  // The second perturbation at 1e-7 doubles the allowance.
  Measure v;
  splx_measure m{&Measure::get, &v, 1};
  splx_progress p = make_progress(50, 501);
  splx_progress_after_action(&p, &pert, SPLX_STALL_PERTURB, 10, 2, &m);
  EXPECT_EQ(p.allowance, 100);
  EXPECT_EQ(p.reset_iter, 10);
}

// ---------------------------------------------------------------- small LPs

struct DualEndLp : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
  void load(int n, int m, const std::vector<double> &obj, const std::vector<double> &rhs,
            const std::vector<char> &sense, const std::vector<std::vector<std::pair<int, double>>> &cols,
            const std::vector<double> &lb, const std::vector<double> &ub) {
    int st = 0;
    lp = lp_create(env, &st, "dualend");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back((int64_t)ind.size());
      cnt.push_back((int)cols[j].size());
      for (auto &e : cols[j]) {
        ind.push_back(e.first);
        val.push_back(e.second);
      }
    }
    ASSERT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                         nullptr),
              0);
  }
  // Every pair of n variables in [0, inf): x_i + x_j <= 1, minimise -sum x.
  // Highly degenerate; the optimum is -n/2.
  void load_pairs(int n) {
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    int m = 0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        cols[i].push_back({m, 1.0});
        cols[j].push_back({m, 1.0});
        m++;
      }
    load(n, m, std::vector<double>(n, -1.0), std::vector<double>(m, 1.0),
         std::vector<char>(m, 'L'), cols, std::vector<double>(n, 0.0),
         std::vector<double>(n, 1e20));
  }
  // Entries from 1e-4 to 1e4: the problem is scaled.
  void load_badly_scaled() {
    std::vector<std::vector<std::pair<int, double>>> cols = {
        {{0, 1e4}, {1, 1.0}, {2, 3e-4}},
        {{0, 2.0}, {1, 5e3}, {2, 1.0}},
        {{0, 1e-4}, {1, 3.0}, {2, 2e4}},
        {{0, 1.0}, {2, 7.0}},
    };
    load(4, 3, {3.0, 2e3, 1e-2, 5.0}, {2e4, 1e4, 3e4}, {'G', 'G', 'G'}, cols,
         {0.0, 0.0, 0.0, 0.0}, {1e20, 1e20, 1e20, 1e20});
  }
  double objective() const { return lp->splx->objective[0]; }
};

TEST_F(DualEndLp, DegenerateRunIsPerturbedAndCleanedUp) {
  load_pairs(14);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_PERIND, 1), 0);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  EXPECT_GE(res.perturbations, 1);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), -7.0, 1e-9);
  // The perturbation is gone: the reduced costs are those of the true costs.
  dual_end_measure(env, lp);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_LE(lp->splx->dinf, 1e-6);
  EXPECT_LE(lp->splx->pinf, 1e-6);
}

// After the perturbation removal the primal simplex cleans up when chosen
// (hidden parameter 1096 at 1): the engine hands over its basis with status
// 0, the optimize call runs the primal from it and reaches the optimum with
// its iterations counted on top of the dual's.  At -1 the dual finishes.
TEST_F(DualEndLp, PrimalCleansUpWhenChosen) {
  for (int choice : {1, -1}) {
    load_pairs(14);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_PERIND, 1), 0);
    ASSERT_EQ(param_set_int(env, 1096, choice), 0);
    dual_run_result res{};
    ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
    EXPECT_GE(res.perturbations, 1);
    EXPECT_EQ(res.primal_cleanup, choice == 1 ? 1 : 0);
    EXPECT_EQ(lp->solstat, choice == 1 ? 0 : KLV_STAT_OPTIMAL);
    const int64_t engine_iterations = res.iterations;
    // The whole optimize call from scratch.
    ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL) << choice;
    EXPECT_NEAR(objective(), -7.0, 1e-9) << choice;
    EXPECT_GE(lp->splx->itcnt, engine_iterations) << choice;
    dual_end_measure(env, lp);
    EXPECT_LE(lp->splx->dinf, 1e-6);
    EXPECT_LE(lp->splx->pinf, 1e-6);
    lp_free(env, &lp);
  }
}

// The optimize callback is called once per dual iteration (where-from 2);
// asking to stop ends the run with the user-abort status at that count.
int stop_at_third(KLVCENVptr, void *, int wherefrom, void *handle) {
  auto *calls = static_cast<std::vector<int> *>(handle);
  calls->push_back(wherefrom);
  return calls->size() >= 3 ? 1 : 0;
}

TEST_F(DualEndLp, CallbackOncePerIterationStopsTheRun) {
  load_pairs(14);
  std::vector<int> calls;
  KLVENVptr api = reinterpret_cast<KLVENVptr>(env);
  ASSERT_EQ(KLVsetlpcallbackfunc(api, stop_at_third, &calls), 0);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  KLVsetlpcallbackfunc(api, nullptr, nullptr);
  ASSERT_EQ(calls.size(), 3u);
  for (int w : calls) EXPECT_EQ(w, KLV_CALLBACK_DUAL);
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_USER);
  EXPECT_EQ(lp->splx->itcnt, 3);
}

// Values of a row pivot read from the simplex state: the leaving status
// and step cap, the infeasibility and direction by mode and dual superbasis,
// and the stop codes that become solution statuses.
TEST_F(DualEndLp, RowPivotValuesFromTheState) {
  load_pairs(4);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  splx_state *s = lp->splx;
  const int r = 0;
  s->basic_lb[r] = 0.0;
  s->basic_ub[r] = 1.0;
  struct Case {
    int mode;
    double x, super;  // super: value in the dual superbasic set, or 1e30 for none
    int dir;
    double delta;
  };
  const Case cases[] = {
      {2, -0.25, 1e30, 'I', 0.25}, {2, 1.5, 1e30, 'D', 0.5},  {2, 0.5, 1e30, 'D', -0.5},
      {2, 0.5, 0.5, 'D', 0.5},     {2, -0.5, 0.5, 'I', 0.5},  {2, 0.25, -0.5, 'I', 0.75},
      {2, 3.0, -0.5, 'D', 2.0},    {1, -0.25, 1e30, 'I', 0.25}, {1, 0.75, 1e30, 'D', 0.75},
  };
  for (const Case &c : cases) {
    splx_indexset_clear(&s->dsuper, nullptr);
    if (c.super < 1e29) ASSERT_EQ(splx_indexset_put(env, &s->dsuper, r, c.super), 0);
    lp->dual_work->dual_mode = c.mode;
    s->xB[r] = c.x;
    int dir = 0;
    double delta = 0;
    dual_row_infeasibility(lp, r, &dir, &delta);
    EXPECT_EQ(dir, c.dir) << c.mode << " " << c.x << " " << c.super;
    EXPECT_DOUBLE_EQ(delta, c.delta) << c.mode << " " << c.x << " " << c.super;
  }
  lp->dual_work->dual_mode = 2;
  double cap = 0;
  splx_indexset_clear(&s->dsuper, nullptr);
  EXPECT_EQ(dual_leave_status(lp, r, 'I', &cap), 0);
  EXPECT_EQ(cap, 1e75);
  EXPECT_EQ(dual_leave_status(lp, r, 'D', &cap), 2);
  // A dual superbasic row: the sign of its value names the bound, its size
  // caps the step against the direction; a logical always leaves at 0.
  const int head = s->head[r];
  s->head[r] = 0;  // a structural column
  ASSERT_EQ(splx_indexset_put(env, &s->dsuper, r, 0.5), 0);
  EXPECT_EQ(dual_leave_status(lp, r, 'D', &cap), 0);
  EXPECT_EQ(cap, 0.5);
  EXPECT_EQ(dual_leave_status(lp, r, 'I', &cap), 0);
  EXPECT_EQ(cap, 1e75);
  ASSERT_EQ(splx_indexset_put(env, &s->dsuper, r, -0.25), 0);
  EXPECT_EQ(dual_leave_status(lp, r, 'I', &cap), 2);
  EXPECT_EQ(cap, 0.25);
  s->head[r] = lp->data->ncols_rng;  // the first logical
  EXPECT_EQ(dual_leave_status(lp, r, 'I', &cap), 0);
  s->head[r] = head;
  splx_indexset_clear(&s->dsuper, nullptr);
  EXPECT_EQ(dual_leave_status(lp, -1, 'I', &cap), -1);
  EXPECT_EQ(dual_leave_status(lp, lp->data->nrows, 'I', &cap), -1);
  // Stop codes.
  EXPECT_EQ(dual_status_from_stop(lp, 9003), 9003);
  EXPECT_EQ(dual_status_from_stop(lp, KLV_STAT_ABORT_IT_LIM), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(s->pfeas, 0);
  EXPECT_EQ(s->dfeas, 1);
  lp->dual_work->dual_mode = 1;
  EXPECT_EQ(dual_status_from_stop(lp, KLV_STAT_ABORT_DETTIME_LIM), 0);
  EXPECT_EQ(s->dfeas, 0);
}

TEST_F(DualEndLp, StallingRunPerturbsWithShortAllowance) {
  load_pairs(16);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_PERLIM, 1), 0);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), -8.0, 1e-9);
}

// Solves the scaled problem, then spoils one basic structural value beyond
// its bound so that the solution violates the tolerances unscaled.
void spoil_basic_value(klvlp *lp) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  for (int i = 0; i < d->nrows; i++) {
    const int j = s->head[i];
    if (j < d->ncols) {
      s->xB[i] = d->lb[j] - 1e-3;
      return;
    }
  }
  FAIL() << "no basic structural";
}

TEST_F(DualEndLp, UnscaledInfeasibilityIsSolvedAgainWithoutScaling) {
  load_badly_scaled();
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  const double z = objective();
  spoil_basic_value(lp);
  dual_run_result res{};
  res.iterations = lp->splx->itcnt;
  int retry = 1;
  ASSERT_EQ(dual_end_resolve(env, lp, &res, &retry), 0);
  EXPECT_FALSE(lp_is_scaled(lp));
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_LE(lp->splx->pinf, 1e-6);
  EXPECT_LE(lp->splx->dinf, 1e-6);
  EXPECT_NEAR(objective(), z, 1e-9 * (1 + std::fabs(z)));
  EXPECT_GE(res.iterations, lp->splx->itcnt - 0);
}

TEST_F(DualEndLp, StoppedResolveFallsBackToTheScaledProblemOnce) {
  load_badly_scaled();
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  spoil_basic_value(lp);
  ASSERT_EQ(param_set_long(env, KLV_PARAM_ITLIM, 0), 0);
  dual_run_result res{};
  int retry = 1;
  ASSERT_EQ(dual_end_resolve(env, lp, &res, &retry), 0);
  EXPECT_EQ(retry, 0);
  EXPECT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_IT_LIM);
  // Without the allowance nothing is solved again.
  spoil_basic_value(lp);
  lp->solstat = KLV_STAT_OPTIMAL;
  ASSERT_EQ(dual_end_resolve(env, lp, &res, &retry), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL_INFEAS);
  EXPECT_TRUE(lp_is_scaled(lp));
}

TEST_F(DualEndLp, FixedColumnsDoNotCountAsDualInfeasible) {
  // min x0 - x1 with x1 fixed at 2: the fixed column's reduced cost is -1.
  load(2, 1, {1.0, -1.0}, {5.0}, {'L'}, {{{0, 1.0}}, {{0, 1.0}}}, {0.0, 2.0}, {10.0, 2.0});
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), -2.0, 1e-12);
  EXPECT_LE(lp->splx->dinf, 1e-6);
}

}  // namespace

// ---------------------------------------------------------------- clean-up for the primal

namespace {

TEST_F(DualEndLp, CleanupRunFinishesFromAStoredBasis) {
  load_pairs(6);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  // A tighter row: the stored basis stays dual feasible, not primal feasible.
  const int row = 0;
  const double half = 0.25;
  ASSERT_EQ(lp_chg_rhs(env, lp, 1, &row, &half), 0);
  ASSERT_TRUE(lp->splx && lp->splx->soln_present);
  ASSERT_EQ(dual_cleanup_prepare(env, lp, 5), 0);
  int aborted = 0;
  ASSERT_EQ(dual_cleanup_run(env, lp, 100, nullptr, &aborted), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_GT(lp->splx->itcnt, 100);
  EXPECT_EQ(lp->dual_work->cleanup_run, 0);
  const double z = objective();
  // The same problem solved from scratch.
  klvlp *fresh = lp;
  lp = nullptr;
  load_pairs(6);
  ASSERT_EQ(lp_chg_rhs(env, lp, 1, &row, &half), 0);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  EXPECT_NEAR(z, objective(), 1e-9);
  lp_free(env, &fresh);
}

TEST_F(DualEndLp, CleanupRunStopsWhereThePrimalMustGoOn) {
  load_pairs(6);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_EQ(dual_cleanup_prepare(env, lp, 5), 0);
  // The primal's iterations already reached the limit.
  ASSERT_EQ(param_set_long(env, KLV_PARAM_ITLIM, 50), 0);
  int aborted = 0;
  ASSERT_EQ(dual_cleanup_run(env, lp, 50, nullptr, &aborted), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_IT_LIM);
  // An unknown pricing rule.
  EXPECT_EQ(dual_cleanup_prepare(env, lp, 7), KLVERR_PRIIND);
}

TEST_F(DualEndLp, CleanupRunDoesNotEnterThePhaseOne) {
  load_pairs(6);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  // Costs that make the stored basis dual infeasible in unbounded slacks.
  std::vector<int> idx = {0, 1, 2, 3, 4, 5};
  std::vector<double> c = {5.0, 5.0, 5.0, 5.0, 5.0, 5.0};
  ASSERT_EQ(lp_chg_obj(env, lp, 6, idx.data(), c.data()), 0);
  ASSERT_EQ(dual_cleanup_prepare(env, lp, 5), 0);
  const int64_t before = lp->splx->itcnt;
  int aborted = 0;
  const int64_t before_p1 = lp->splx->phase1cnt;
  ASSERT_EQ(dual_cleanup_run(env, lp, before, nullptr, &aborted), 0);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_EQ(lp->splx->itcnt, before);
  EXPECT_EQ(lp->splx->phase1cnt, before_p1);
}

}  // namespace

// ---------------------------------------------------------------- tolerance schedules

namespace {

TEST(DualEndTolerance, StepRules) {
  struct Step {
    void (*rule)(double *);
    double in, out;
  };
  const Step steps[] = {
      {splx_tol_tighten, 1e-5, 1e-6},
      {splx_tol_tighten, 1e-6, 1e-6 / 3.17},
      {splx_tol_tighten, 1.05e-7, 1e-7},
      {splx_tol_tighten, 2e-10, 0.9 * 2e-10 + 1e-11},
      {splx_tol_tighten_opt, 1e-6, 1e-7},
      {splx_tol_tighten_opt, 1e-7, 1e-7 / 4.64},
      {splx_tol_relax, 1e-6, 2e-6},
      {splx_tol_relax, 1e-4, 1.1e-4},
      {lu_raise_markowitz, 0.01, 0.1},
      {lu_raise_markowitz, 0.5, 0.6},
      {lu_raise_markowitz, 0.95, 0.99999},
  };
  for (const Step &s : steps) {
    double t = s.in;
    s.rule(&t);
    EXPECT_NEAR(t, s.out, 1e-12 * s.out) << s.in;
  }
}

TEST_F(DualEndLp, PrimalInfeasibilityDowngradesAnOptimalSolution) {
  load_pairs(4);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_FALSE(lp_is_scaled(lp));
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  int pos = -1;
  for (int i = 0; i < d->nrows && pos < 0; i++)
    if (s->head[i] < d->ncols) pos = i;
  ASSERT_GE(pos, 0);
  s->xB[pos] = -2e-6;
  dual_end_measure(env, lp);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL_INFEAS);
  EXPECT_NEAR(s->pinf, 2e-6, 1e-15);
  EXPECT_EQ(s->pfeas, 1);
  // Unscaled: nothing to solve again.
  dual_run_result res{};
  int retry = 1;
  ASSERT_EQ(dual_end_resolve(env, lp, &res, &retry), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL_INFEAS);
  EXPECT_EQ(retry, 1);
}

TEST_F(DualEndLp, AdaptiveDualToleranceAfterALateFirstEvent) {
  load_pairs(4);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_EQ(dual_cleanup_prepare(env, lp, 5), 0);
  lp_data *d = lp->data;
  d->tol_adaptive = 1;
  d->dtol = 1e-6;
  lp->splx->itcnt = 1000;
  // q = 1001 / 151, about 6.6: a tenth.
  splx_tol_adapt(150, env, lp);
  EXPECT_NEAR(d->dtol, 1e-7, 1e-20);
  // Too early a first event, or too short a run: unchanged.
  splx_tol_adapt(99, env, lp);
  EXPECT_NEAR(d->dtol, 1e-7, 1e-20);
  lp->splx->itcnt = 150;
  splx_tol_adapt(100, env, lp);
  EXPECT_NEAR(d->dtol, 1e-7, 1e-20);
  // Numerically difficult factorizations switch the adaptation off.
  lp->splx_work->numdiff = 1;
  splx_tol_adapt(150, env, lp);
  EXPECT_EQ(d->tol_adaptive, 0);
  EXPECT_EQ(d->dtol, param_dbl(env, 1049));
  int64_t first = 7;
  splx_note_iter_once(&first, 20);
  EXPECT_EQ(first, 7);
  first = -1;
  splx_note_iter_once(&first, 20);
  EXPECT_EQ(first, 20);
}

}  // namespace

// ---------------------------------------------------------------- cost shifts

namespace {

TEST_F(DualEndLp, CostShiftsOnTheDualRecord) {
  load_pairs(4);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  ASSERT_EQ(dual_cleanup_prepare(env, lp, 5), 0);
  dual_work *dw = lp->dual_work;
  ASSERT_NE(dw->work_cost, nullptr);
  dw->dual_tol = 1e-6;
  splx_state *s = lp->splx;
  const int j = 0;
  s->cstatus[j] = 0;
  splx_perturb pert{};
  splx_perturb_init(&pert, env);
  struct Case {
    double s_in, s_out;
    int done;
  };
  const Case cases[] = {
      {-5e-5, 0.0, 1},     // below -10 tol: to exactly zero
      {-5e-6, 5e-6, 1},    // above: moved up by 10 tol
      {-5e-7, 9.5e-6, 1},
      {-2000.0, -2000.0, 0},  // refused, not counted
  };
  int64_t shifts = 0;
  for (const Case &c : cases) {
    s->d[j] = c.s_in;
    const double cost = dw->work_cost[j];
    EXPECT_EQ(dual_shift_cost(&pert, lp, j), c.done) << c.s_in;
    EXPECT_NEAR(s->d[j], c.s_out, 1e-15) << c.s_in;
    shifts += c.done;
    EXPECT_EQ(pert.n_shifts, shifts);
    if (c.done) EXPECT_NE(dw->work_cost[j], cost);
  }
  // The removal restores the objective as working costs.
  dual_perturb_remove(&pert, env, lp);
  EXPECT_EQ(dw->work_cost[j], -1.0);
  EXPECT_EQ(pert.n_shifts, 0);
  EXPECT_EQ(pert.perturbed, 0);
}

}  // namespace

// ---------------------------------------------------------------- bound shifts and primal perturbation

namespace {

TEST_F(DualEndLp, BoundShiftsAndPrimalPerturbation) {
  load_pairs(4);
  ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng;
  std::vector<double> lower(d->lb, d->lb + nmat), upper(d->ub, d->ub + nmat), rhs(d->rhs, d->rhs + m);
  double scale_tol = 1e-6, base_tol = 1e-6, cur_tol = 1e-6, dual_tol = 1e-6;
  int phase = 2;
  int64_t ca = 5, cb = 5;
  const splx_primal_view pv{lower.data(), upper.data(), rhs.data(), &scale_tol, &base_tol,
                            &cur_tol, &dual_tol, &phase, &ca, &cb, 0, nullptr};
  int ps = -1, pl = -1;  // a position with a structural, one with a slack
  for (int i = 0; i < m; i++) {
    s->basic_lb[i] = splx_lower(lp, s->head[i]);
    s->basic_ub[i] = splx_upper(lp, s->head[i]);
    if (s->head[i] < d->ncols && ps < 0) ps = i;
    if (s->head[i] >= nmat && s->head[i] < d->ncols_slk && pl < 0) pl = i;
  }
  ASSERT_GE(ps, 0);
  ASSERT_GE(pl, 0);
  splx_perturb pert{};
  splx_perturb_init(&pert, env);
  const int js = s->head[ps];
  const double xs = s->xB[ps];
  // A shift of 2000 is refused but counted.
  s->xB[ps] = -2000.5;
  primal_shift_all(&pert, lp, &pv, nullptr);
  EXPECT_EQ(pert.n_shifts, 1);
  EXPECT_EQ(lower[js], 0.0);
  // A small violation widens the bound by ten tolerances.
  s->xB[ps] = -5e-7 - 1e-6;
  primal_shift_all(&pert, lp, &pv, nullptr);
  EXPECT_EQ(pert.n_shifts, 2);
  EXPECT_NEAR(lower[js], -1e-5, 1e-18);
  EXPECT_NEAR(s->basic_lb[ps], -1e-5, 1e-18);
  s->xB[ps] = xs;
  // A slack moves its row's right-hand side and its value.
  const int jl = s->head[pl], row = splx_logical_row(lp, jl);
  const double coef = splx_logical_coef(lp, jl), r0 = rhs[row];
  s->xB[pl] = -3e-5;
  primal_shift_all(&pert, lp, &pv, nullptr);
  EXPECT_NEAR(s->xB[pl], 0.0, 1e-18);
  EXPECT_NEAR(rhs[row], r0 + 3e-5 * coef, 1e-15);
  // The first primal perturbation lowers the primal tolerances to 1e-8.
  primal_perturb_start(&pert, env, lp, &pv);
  EXPECT_EQ(pert.perturbed, 1);
  EXPECT_DOUBLE_EQ(cur_tol, 1e-8);
  EXPECT_DOUBLE_EQ(base_tol, 1e-8);
  EXPECT_LE(lower[js], -1e-5);
  EXPECT_GE(lower[js], -1e-5 - 1e-6);
  // The removal brings bounds and right-hand sides back.
  primal_perturb_remove(&pert, env, lp, &pv);
  EXPECT_EQ(pert.perturbed, 0);
  EXPECT_EQ(pert.n_shifts, 0);
  EXPECT_EQ(lower[js], d->lb[js]);
  EXPECT_EQ(rhs[row], d->rhs[row]);
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cb, 2100000000);
}

}  // namespace
