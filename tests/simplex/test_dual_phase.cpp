// The phase of a dual simplex run comes from its record: dual_choose_phase
// decides it at the start of a pass, at the conclusion of the phase 1 and at
// a fall-back, and the run works in the phase the record holds.  A new basis
// flips its dual infeasible boxed columns once (they never need the phase
// 1); a one-sided or free column with a reduced cost of the wrong sign sends
// the run through the phase 1 first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "support/dual_run.h"
#include "support/small_lp.h"

namespace {

// What the optimize callback saw at each dual iteration.
struct phase_trace {
  int calls = 0;
  int disagreements = 0;  // the record's mode and the run's phase differ
  int phase1_calls = 0;
};

int trace_phase(KLVCENVptr, void *lpv, int wherefrom, void *handle) {
  auto *t = static_cast<phase_trace *>(handle);
  const klvlp *lp = static_cast<const klvlp *>(lpv);
  if (wherefrom != KLV_CALLBACK_DUAL || !lp->dual_work) return 0;
  t->calls++;
  const int phase = dual_engine_phase(lp);
  if (phase != lp->dual_work->dual_mode) t->disagreements++;
  if (phase == 1) t->phase1_calls++;
  return 0;
}

struct Case {
  const char *what;
  int objsen;
  double obj[2];
  double ub[2];
  double lb[2];
  char sense;    // of both rows
  bool phase1;   // the slack basis needs the phase 1
  double optimum;
};

struct DualPhase : kalvo_test::SmallLpTest, ::testing::WithParamInterface<Case> {};

// Two columns, two rows: x + y and x + 3y against 4 and 6.
TEST_P(DualPhase, RunWorksInTheRecordsPhase) {
  const Case &c = GetParam();
  const int64_t beg[] = {0, 2};
  const int cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {1, 1, 1, 3}, rhs[] = {4, 6};
  const char sense[] = {c.sense, c.sense};
  lp = kalvo_test::copy_small_lp(env, c.what, 2, 2, c.objsen, c.obj, rhs, sense, beg, cnt, ind,
                                 val, c.lb, c.ub);
  ASSERT_NE(lp, nullptr);
  phase_trace t;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, trace_phase, &t), 0);
  ASSERT_EQ(kalvo_test::run_dual_main(env, lp), 0);
  KLVsetlpcallbackfunc(env, nullptr, nullptr);
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_GT(t.calls, 0);
  EXPECT_EQ(t.disagreements, 0);
  EXPECT_EQ(lp->splx->phase1cnt > 0, c.phase1);
  EXPECT_EQ(t.phase1_calls > 0, c.phase1);
  EXPECT_EQ(lp->dual_work->dual_mode, 2);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, c.optimum, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DualPhase,
    ::testing::Values(
        // max 3x + 2y, x in [0, 3], y >= 0: y's cost is dual infeasible at
        // its only bound.
        Case{"onesided", -1, {3, 2}, {3, 1e20}, {0, 0}, 'L', true, 11},
        // Both columns boxed: the new basis flips them, no phase 1.
        Case{"boxed", -1, {3, 2}, {3, 2}, {0, 0}, 'L', false, 11},
        // min x + y over x, y >= 0 with both rows '>=': the slack basis is
        // dual feasible (and primal infeasible).
        Case{"feasible", 1, {1, 1}, {1e20, 1e20}, {0, 0}, 'G', false, 4},
        // min -x + y with x free: x's reduced cost is dual infeasible.
        Case{"free", 1, {-1, 1}, {1e20, 1e20}, {-1e20, 0}, 'L', true, -4}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.what); });

// A run stopped in the phase 1 (iteration limit 0) leaves the statuses and
// values of the true bounds, not those of the auxiliary box: the
// unbounded-above column is never at an upper bound and every nonbasic
// column sits at a bound of its own.
struct DualPhaseStop : kalvo_test::SmallLpTest {};

TEST_F(DualPhaseStop, InPhase1LeavesTrueStatuses) {
  const int64_t beg[] = {0, 2};
  const int cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {1, 1, 1, 3}, rhs[] = {4, 6}, obj[] = {3, 2}, lb[] = {0, 0},
               ub[] = {3, 1e20};
  const char sense[] = {'L', 'L'};
  lp = kalvo_test::copy_small_lp(env, "stop", 2, 2, -1, obj, rhs, sense, beg, cnt, ind, val, lb,
                                 ub);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ITLIM, 0), 0);
  ASSERT_EQ(kalvo_test::run_dual_main(env, lp), 0);
  ASSERT_EQ(lp->solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(lp->dual_work->dual_mode, 1);
  EXPECT_EQ(lp->splx->dfeas, 0);
  int cstat[2] = {-1, -1}, rstat[2] = {-1, -1};
  ASSERT_EQ(KLVgetbase(env, lp, cstat, rstat), 0);
  EXPECT_NE(cstat[1], KLV_AT_UPPER);
  double x[2] = {-1, -1};
  ASSERT_EQ(KLVgetx(env, lp, x, 0, 1), 0);
  for (int j = 0; j < 2; j++) {
    SCOPED_TRACE(j);
    if (cstat[j] == KLV_AT_LOWER) EXPECT_EQ(x[j], lb[j]);
    if (cstat[j] == KLV_AT_UPPER) EXPECT_EQ(x[j], ub[j]);
  }
}

}  // namespace

namespace {

// Models whose slack basis is primal feasible and dual infeasible (each
// minimises over x, y (and z) >= 0 with '<=' rows and negative costs): the
// run goes through the phase 1, ends optimal in the phase 2 at a
// nonnegative point, and its phase 1 takes at most the iterations given.
struct Phase1End {
  const char *what;
  int ncols, nrows;
  double obj[3];
  int64_t beg[3];
  int cnt[3];
  int ind[6];
  double val[6];
  double rhs[2];
  int64_t phase1;  // most iterations of the phase 1
  int64_t total;   // most iterations of the run
  double optimum;
};

struct DualPhase1End : kalvo_test::SmallLpTest, ::testing::WithParamInterface<Phase1End> {};

TEST_P(DualPhase1End, ReachesTheOptimum) {
  const Phase1End &c = GetParam();
  const double lb[] = {0, 0, 0}, ub[] = {1e20, 1e20, 1e20};
  const char sense[] = {'L', 'L'};
  lp = kalvo_test::copy_small_lp(env, c.what, c.ncols, c.nrows, 1, c.obj, c.rhs, sense, c.beg,
                                 c.cnt, c.ind, c.val, lb, ub);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(kalvo_test::run_dual_main(env, lp), 0);
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_GE(lp->splx->phase1cnt, 1);
  EXPECT_LE(lp->splx->phase1cnt, c.phase1);
  EXPECT_LE(lp->splx->itcnt, c.total);
  EXPECT_EQ(lp->dual_work->dual_mode, 2);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, c.optimum, 1e-9);
  double x[3] = {-1, -1, -1};
  ASSERT_EQ(KLVgetx(env, lp, x, 0, c.ncols - 1), 0);
  for (int j = 0; j < c.ncols; j++) EXPECT_GE(x[j], -1e-9) << j;
}

INSTANTIATE_TEST_SUITE_P(
    Models, DualPhase1End,
    ::testing::Values(
        // min -x - y, x + y <= 4: the tie of the two costs makes both zero
        // after the first pivot while y keeps its auxiliary value and x is
        // still outside its box.
        Phase1End{"tie", 2, 1, {-1, -1}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {4}, 2, 2, -4},
        // The same tie under two rows, x + y <= 4 and x + y <= 6.
        Phase1End{"tie2", 2, 2, {-1, -1}, {0, 2}, {2, 2}, {0, 1, 0, 1}, {1, 1, 1, 1}, {4, 6}, 2,
                  2, -4},
        // min -x - y - z, x + y + z <= 4, x + 2y + 3z <= 6: one pivot of the
        // phase 1, one of the phase 2.
        Phase1End{"three", 3, 2, {-1, -1, -1}, {0, 2, 4}, {2, 2, 2}, {0, 1, 0, 1, 0, 1},
                  {1, 1, 1, 2, 1, 3}, {4, 6}, 1, 2, -4}),
    [](const ::testing::TestParamInfo<Phase1End> &i) { return std::string(i.param.what); });

}  // namespace
