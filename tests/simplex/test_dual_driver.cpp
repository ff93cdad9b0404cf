// The dual simplex optimizer entry and the dual routines over the problem's
// records: starting counters, the aborted flag, the pricing-rule check, the
// settings and generator state put back, the Markowitz threshold handed
// back; the objective-limit stop (also before a pivot under hidden parameter
// 1017 above 2); the periodic basis file; the phase choice and its phase-1
// box data, the phase-1 right-hand side, the dual objective at an optimum,
// the fixed-column reduced costs and the iteration log lines; the
// iteration entries acting on the run in progress (from the optimize
// callback) and the internal rule 6 that switches to steepest edge; the
// candidate loop of an iteration whose pivots are all refused, and the
// out-of-memory recovery that keeps the basis reached.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "simplex/splx.h"
#include "support/log_capture.h"
#include "support/small_lp.h"
#include "util/check.h"

namespace {

using kalvo_test::capture;

// An optimize callback that makes one extra pivot of the run in progress
// through the iteration entry on its first call.
struct CallbackPivot {
  int calls = 0;
  int code = -1;
  int64_t before = 0, after = 0;
};
int pivot_from_callback(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *cp = static_cast<CallbackPivot *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || cp->calls++ > 0) return 0;
  klvenv *env = const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e));
  int row = -1, col = -1;
  cp->before = lp->splx->itcnt;
  cp->code = dual_price_or_conclude(env, lp, &row, &col);
  if (cp->code == 0 && row >= 0 && lp->solstat == 0) {
    double step = -1;
    cp->code = dual_iterate_row(env, lp, row, 0, 'I', &step, 0.0);
  }
  cp->after = lp->splx->itcnt;
  return 0;
}

struct DualDriver : kalvo_test::SmallLpTest {
  int solve(int64_t itbase = 0, int64_t p1base = 0, int rule = 0, int aborted = 0,
            double *mk = nullptr) {
    double own = param_dbl(env, KLV_PARAM_EPMRK);
    int retry = 1;
    return dual_simplex_main(env, lp, itbase, p1base, 0, nullptr, rule, mk ? mk : &own, &aborted,
                             &retry, 0);
  }
  int64_t plain_iterations() {
    EXPECT_EQ(solve(), 0);
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    return lp->splx->itcnt;
  }
};

TEST_F(DualDriver, CountersSettingsAndGeneratorAroundTheRun) {
  load();
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  const int64_t plain = plain_iterations();
  ASSERT_GT(plain, 0);
  uint64_t before = 0, after = 0;
  random_set_state(env, 12345);
  random_get_state(env, &before);
  double mk = 0.3;
  ASSERT_EQ(solve(100, 7, 0, 0, &mk), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 11.0, 1e-9);
  // The starting counts come first; the run's own iterations follow.
  EXPECT_EQ(lp->splx->itcnt, 100 + plain);
  EXPECT_GE(lp->splx->phase1cnt, 7);
  // The threshold of the run comes back through the pointer (at least the
  // caller's, never the parameter's default).
  EXPECT_GE(mk, 0.3);
  EXPECT_EQ(param_dbl(env, KLV_PARAM_EPMRK), 0.01);
  random_get_state(env, &after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(param_int(env, 1137), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 0);
}

TEST_F(DualDriver, RefusesAnUnknownRuleAndStopsAfterAnAbortedRun) {
  load();
  EXPECT_EQ(solve(0, 0, 7), KLVERR_PRIIND);
  EXPECT_EQ(solve(0, 0, -1), KLVERR_PRIIND);
  EXPECT_FALSE(lp_has_simplex_soln(lp));
  // The caller's earlier run was aborted: no iteration, status 13.
  ASSERT_EQ(solve(5, 0, 0, 1), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_USER);
  EXPECT_EQ(lp->splx->itcnt, 5);
  EXPECT_EQ(lp->splx->pfeas, 0);
}

// An upper objective limit below the optimum: the run stops on it with a
// dual feasible basis, with the check after each iteration (1017 at 0) and
// before the pivot that would pass the limit (1017 at 3).
TEST_F(DualDriver, ObjectiveLimitStopsTheRun) {
  load_min();
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  const int64_t plain = plain_iterations();
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
  for (int shortcuts : {0, 2, 3}) {
    SCOPED_TRACE(shortcuts);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_OBJULIM, 1.5), 0);
    ASSERT_EQ(param_set_int(env, 1017, shortcuts), 0);
    ASSERT_EQ(solve(), 0);
    // Level 2 finishes an objective-limit stop as level 1, for the run only.
    EXPECT_EQ(param_int(env, 1017), shortcuts);
    EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_OBJ_LIM);
    EXPECT_EQ(lp->splx->dfeas, 1);
    EXPECT_EQ(lp->splx->pfeas, 0);
    EXPECT_LE(lp->splx->itcnt, plain);
  }
  // Above the optimum the limit does not stop the run.
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_OBJULIM, 2.5), 0);
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
}

TEST_F(DualDriver, WritesThePeriodicBasisFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kalvo_dualdrv_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  load_min("periodic.lp");
  ASSERT_EQ(param_set_long(env, 1004, 1), 0);
  const int st = solve();
  fs::current_path(cwd);
  ASSERT_EQ(st, 0);
  // The problem name without its extension names the file.
  bool found = false;
  for (const auto &e : fs::directory_iterator(dir)) found = found || e.path().stem() == "periodic";
  EXPECT_TRUE(found);
  fs::remove_all(dir);
}

// Phase-1 box data of a nonbasic variable by status and reduced cost.
struct BoxCase {
  int status;
  double dj;
  int feasible, infeasible;
  double value;
};

TEST_F(DualDriver, PhaseChoiceAndBoxData) {
  load();
  ASSERT_EQ(solve(), 0);
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  ASSERT_NE(dw, nullptr);
  detclock *clock = env_clock(env);
  const double tol = 1e-6;
  // At the optimum the basis is dual feasible: phase 2, x_B due again, the
  // objective slot holding the dual objective, which equals the optimum.
  EXPECT_EQ(dual_is_dual_feasible(lp, clock, tol), 1);
  ASSERT_EQ(dual_choose_phase(env, lp, 0, tol), 0);
  EXPECT_EQ(dw->dual_mode, 2);
  EXPECT_EQ(dw->refresh_pending, 2100000000);
  EXPECT_NEAR(s->objective[0], 11.0, 1e-8);
  // A nonbasic structural column by status and reduced cost.
  int j = -1;
  for (int k = 0; k < lp->data->ncols_slk && j < 0; k++)
    if (s->cstatus[k] != 1) j = k;
  ASSERT_GE(j, 0);
  const BoxCase cases[] = {
      {2, -2e-6, 0, 1, -1.0}, {0, -2e-6, 0, 1, 1.0}, {0, 5.0, 1, 0, 0.0},
      {3, 2e-6, 1, 0, -1.0},  {3, -2e-6, 0, 1, 1.0},
  };
  for (const BoxCase &c : cases) {
    SCOPED_TRACE(c.status * 10 + (c.dj > 0));
    s->cstatus[j] = c.status;
    s->d[j] = c.dj;
    dual_aux_classify(lp, j, tol);
    EXPECT_EQ(dw->aux_feasible[j], c.feasible);
    EXPECT_EQ(dw->aux_infeasible[j], c.infeasible);
    EXPECT_EQ(dw->aux_value[j], c.value);
  }
  // A free column with a reduced cost beyond the tolerance either way, or a
  // column at a bound with a negative one, is dual infeasible: phase 1.
  s->cstatus[j] = 3;
  s->d[j] = 2 * tol;
  EXPECT_EQ(dual_is_dual_feasible(lp, clock, tol), 0);
  ASSERT_EQ(dual_choose_phase(env, lp, 1, tol), 0);
  EXPECT_EQ(dw->dual_mode, 1);
  EXPECT_EQ(dw->aux_value[j], -1.0);
  // The phase-1 right-hand side is minus the columns at their box values,
  // and the sum of dual infeasibilities counts the free column's |d_j|.
  std::vector<double> rhs(lp->data->nrows, 7.0);
  dual_compute_basic_rhs(lp, rhs.data(), clock);
  std::vector<double> expect(lp->data->nrows, 0.0);
  for (int k = 0; k < lp->data->ncols_rng; k++)
    for (int64_t t = lp->data->matbeg[k]; t < lp->data->matbeg[k] + lp->data->matcnt[k]; t++)
      expect[lp->data->matind[t]] -= lp->data->matval[t] * dw->aux_value[k];
  for (int k = lp->data->ncols_rng; k < lp->data->ncols_slk; k++)
    expect[lp->data->slack_row[k - lp->data->ncols_rng]] -=
        lp->data->slack_val[k - lp->data->ncols_rng] * dw->aux_value[k];
  for (int i = 0; i < lp->data->nrows; i++) EXPECT_DOUBLE_EQ(rhs[i], expect[i]) << i;
  EXPECT_GE(dual_objective_value(lp, 1, 1, clock), 2 * tol);
}

TEST_F(DualDriver, FixedColumnsGoToTheirDualFeasibleBound) {
  load();
  ASSERT_EQ(solve(), 0);
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  ASSERT_NE(w, nullptr);
  // Column 1 listed as a fixed column shifted to zero, nonbasic at its lower
  // bound; its reduced cost from the optimal duals decides the bound.
  int list[] = {1};
  int *saved_index = w->saved_index;
  const int fixed_count = w->fixed_count, shifted = w->fixed_shifted;
  w->saved_index = list;
  w->fixed_count = 1;
  w->fixed_shifted = 1;
  const int saved_status = s->cstatus[1];
  s->cstatus[1] = 0;
  std::vector<double> d(lp->data->ncols_work, 9.0);
  dual_price_fixed_columns(lp, d.data(), 0, env_clock(env));
  double dj = -2.0;  // objective sense -1: -c_1 - y^T a_1
  for (int64_t t = lp->data->matbeg[1]; t < lp->data->matbeg[1] + lp->data->matcnt[1]; t++)
    dj -= s->y[lp->data->matind[t]] * lp->data->matval[t];
  EXPECT_EQ(s->cstatus[1], dj < 0 ? 2 : 0);
  EXPECT_DOUBLE_EQ(d[1], std::fabs(dj));
  for (int i = 0; i < lp->data->nrows; i++) EXPECT_EQ(d[s->head[i]], 0.0);
  // Mode 1 stores 0 and leaves the status.
  const int status = s->cstatus[1];
  dual_price_fixed_columns(lp, d.data(), 1, env_clock(env));
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(s->cstatus[1], status);
  w->saved_index = saved_index;
  w->fixed_count = fixed_count;
  w->fixed_shifted = shifted;
  s->cstatus[1] = saved_status;
}

TEST_F(DualDriver, IterationLogLinesLeaveTheClockAlone) {
  load();
  ASSERT_EQ(solve(), 0);
  std::string out;
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  KLVaddfuncdest(env, res, &out, capture);
  lp->splx->itcnt = 1;
  lp->splx->objective[0] = 2e11;
  const uint64_t ticks = env_clock(env)->counter;
  dual_log_line(env, lp);
  EXPECT_NE(out.find("Iteration log . . ."), std::string::npos) << out;
  EXPECT_NE(out.find("Iteration:     1   Dual objective     ="), std::string::npos) << out;
  // A bound flip of a slack: the row name with " slack" and its new bound.
  out.clear();
  lp->splx_work->enter = lp->data->ncols_rng;  // the first row's slack
  lp->splx_work->leaving_pos = -1;
  lp->splx->cstatus[lp->data->ncols_rng] = 2;
  dual_log_detail(env, lp);
  EXPECT_NE(out.find("Dual Objective"), std::string::npos) << out;
  EXPECT_NE(out.find("e+11"), std::string::npos) << out;
  EXPECT_NE(out.find("c1 slack    goes to upper bound\n"), std::string::npos) << out;
  EXPECT_EQ(env_clock(env)->counter, ticks);
  KLVdelfuncdest(env, res, &out, capture);
}

}  // namespace

namespace {

TEST_F(DualDriver, IterationEntriesActOnTheRunInProgress) {
  load_min();
  // Between runs there is no iteration state to act on.
  ASSERT_EQ(solve(), 0);
  int row = 5, col = 5;
  double step = 0;
  EXPECT_EQ(dual_iterate(env, lp), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(dual_price_or_conclude(env, lp, &row, &col), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(dual_iterate_row(env, lp, 0, 1, 'I', &step, 1.0), KLVERR_UNSUPPORTED_OPERATION);
  const int64_t plain = lp->splx->itcnt;
  // From the optimize callback: one more pivot of the same run, and the run
  // still reaches the optimum.
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  CallbackPivot cp;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, pivot_from_callback, &cp), 0);
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  EXPECT_GE(cp.calls, 1);
  EXPECT_EQ(cp.code, 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
  if (plain > 1) EXPECT_EQ(cp.after, cp.before + 1);
}

// An optimize callback that runs one whole iteration entry on its first call.
int iterate_from_callback(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *cp = static_cast<CallbackPivot *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || cp->calls++ > 0) return 0;
  klvenv *env = const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e));
  cp->before = lp->splx->itcnt;
  cp->code = dual_iterate(env, lp);
  cp->after = lp->splx->itcnt;
  return 0;
}

// An optimize callback that refactors the basis of the run in progress on
// its first call, the way the dual's own steps refactor it.
int refactor_from_callback(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *cp = static_cast<CallbackPivot *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || cp->calls++ > 0) return 0;
  klvenv *env = const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e));
  cp->before = lp->splx_work->factor_count;
  lp->splx->duals_stale = 1;
  cp->code = dual_refactor(env, lp);
  cp->after = lp->splx_work->factor_count;
  return 0;
}

TEST_F(DualDriver, RefactorizationOfTheRunInProgressKeepsItInStep) {
  // The run's factorizations go through the dual's refactorization: one
  // made from outside counts as the run's own, leaves the duals current and
  // changes neither the path nor the optimum.
  load_min();
  dual_run_result plain{};
  ASSERT_EQ(dual_engine_solve(env, lp, &plain), 0);
  ASSERT_EQ(plain.status, KLV_STAT_OPTIMAL);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  CallbackPivot cp;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, refactor_from_callback, &cp), 0);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  if (plain.iterations == 0) GTEST_SKIP() << "no iteration to call back from";
  EXPECT_EQ(cp.code, 0);
  EXPECT_EQ(cp.after, cp.before + 1);
  EXPECT_EQ(res.refactors, plain.refactors + 1);
  EXPECT_EQ(res.iterations, plain.iterations);
  EXPECT_EQ(res.status, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
  // Between runs it is the problem's own refactorization again.
  lp->splx->duals_stale = 1;
  ASSERT_EQ(dual_refactor(env, lp), 0);
  EXPECT_EQ(lp->splx->duals_stale, 0);
}

TEST_F(DualDriver, RunIgnoresTheStatusAnEarlierRunLeft) {
  // Passes of dynamic rows call the engine one after another, each finding
  // the status the last one stored: an entry of the new run must still
  // price and pivot instead of taking that status for its conclusion.
  load_min();
  ASSERT_EQ(solve(), 0);
  const int64_t plain = lp->splx->itcnt;
  ASSERT_GT(plain, 1);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  lp->solstat = KLV_STAT_OPTIMAL;
  CallbackPivot cp;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, iterate_from_callback, &cp), 0);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  EXPECT_EQ(cp.code, 0);
  EXPECT_EQ(cp.after, cp.before + 1);
  EXPECT_EQ(res.status, KLV_STAT_OPTIMAL);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
}

}  // namespace

namespace {

// Rule 6 prices with the full part and hands over to steepest edge from the
// 100th iteration on.
TEST_F(DualDriver, RuleSixSwitchesToSteepestEdge) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/netlib/bandm.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  int st = 0;
  lp = lp_create(env, &st, "bandm");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  std::string out;
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  KLVaddfuncdest(env, res, &out, capture);
  ASSERT_EQ(solve(0, 0, 6), 0);
  KLVdelfuncdest(env, res, &out, capture);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], -158.62801845, 1e-6);
  ASSERT_GE(lp->splx->itcnt, 100);
  EXPECT_NE(out.find("Switched to steepest-edge.\n"), std::string::npos);
  EXPECT_EQ(lp->dual_work->rule, 4);
}

}  // namespace

namespace {

// An optimize callback that runs the candidate loop of the run in progress
// once, with a pivot tolerance no pivot of the problem reaches and a
// Markowitz threshold below 0.1.
struct CandidateProbe {
  int calls = 0;
  int row = -1;
  int code = -1;
  double markowitz = 0, pivot_tol = 0;
  int64_t before = 0, after = 0;
};
int refuse_from_callback(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *cp = static_cast<CandidateProbe *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || cp->calls++ > 0) return 0;
  klvenv *env = const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e));
  int col = -1;
  if (dual_price_or_conclude(env, lp, &cp->row, &col) != 0 || cp->row < 0 || lp->solstat != 0)
    return 0;
  lp->splx_work->pivot_tol = 1e3;
  lp->splx_work->markowitz = 0.01;
  cp->before = lp->splx->itcnt;
  cp->code = dual_choose_and_pivot(env, lp, cp->row, col);
  cp->after = lp->splx->itcnt;
  cp->markowitz = lp->splx_work->markowitz;
  cp->pivot_tol = lp->splx_work->pivot_tol;
  return 0;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Every candidate refused: the rows are marked rejected while the pivot
// tolerance halves; then the Markowitz threshold goes to 0.1 (announced
// once) and either the factor is renewed (9003, price again) or the best
// candidate is pivoted by force, after which the pivot tolerance is set
// from the accepted pivot.  The run still reaches the optimum.
TEST_F(DualDriver, CandidateLoopRefusesSmallPivotsThenRaisesMarkowitz) {
  load_min();
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  std::string warn_text;
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  KLVaddfuncdest(env, warn, &warn_text, capture);
  CandidateProbe cp;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, refuse_from_callback, &cp), 0);
  const int st = solve();
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  KLVdelfuncdest(env, warn, &warn_text, capture);
  ASSERT_EQ(st, 0);
  ASSERT_GE(cp.row, 0) << "the run ended before a second leaving row";
  EXPECT_EQ(cp.markowitz, 0.1);
  EXPECT_EQ(count_of(warn_text, "Markowitz threshold set to 0.1\n"), 1u) << warn_text;
  if (cp.code == 0) {
    // A forced pivot: one more iteration, the tolerance from its size.
    EXPECT_EQ(cp.after, cp.before + 1);
    EXPECT_GE(cp.pivot_tol, 1e-9);
    EXPECT_LE(cp.pivot_tol, 1e-7);
  } else {
    // Renewed factor: no pivot, the halved tolerance stays for now.
    EXPECT_EQ(cp.code, SPLX_UNSTABLE);
    EXPECT_EQ(cp.after, cp.before);
    EXPECT_LT(cp.pivot_tol, 1e3);
  }
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
  // The pivot tolerance of the run is a working value again.
  EXPECT_LE(lp->splx_work->pivot_tol, 1e-7);
}

// Out of memory once the start was installed: the working records go and
// the basis reached stays as the solution; with hidden parameter 1004 set
// the recovery file is written.  Before the start nothing is touched.
TEST_F(DualDriver, OutOfMemoryKeepsTheBasisReached) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kalvo_dualoom_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  load_min("oom.lp");
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(dopivot_dual(env, lp, nullptr), KLVERR_UNSUPPORTED_OPERATION);
  lp->dual_work->start_installed = 0;
  EXPECT_EQ(dual_recover_from_no_memory(env, lp), KLVERR_NO_MEMORY);
  EXPECT_NE(lp->splx_work, nullptr);
  EXPECT_NE(lp->dual_work, nullptr);
  lp->dual_work->start_installed = 1;
  ASSERT_EQ(param_set_long(env, 1004, 5), 0);
  EXPECT_EQ(dual_recover_from_no_memory(env, lp), KLVERR_NO_MEMORY);
  fs::current_path(cwd);
  EXPECT_EQ(lp->splx_work, nullptr);
  EXPECT_EQ(lp->dual_work, nullptr);
  EXPECT_FALSE(lp_has_factor(lp));
  EXPECT_TRUE(lp_has_basis(lp));
  EXPECT_TRUE(fs::exists(dir / "oom.xxx"));
  fs::remove_all(dir);
  // The next run starts from the kept basis.
  ASSERT_EQ(param_set_long(env, 1004, 0), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(lp->splx->itcnt, 0);
}

}  // namespace
