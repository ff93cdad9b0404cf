// Around the dual pivot batches: when a batch is due under the automatic
// pricing rule, the norms mark a batch clears, and dynamic rows held while
// the batches run (rows back between passes, nothing leaving or returning
// until the handling resumes).
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/dualsolve.h"
#include "simplex/dynrows.h"
#include "support/env_fixture.h"
#include "util/check.h"

namespace {

struct DualBatches : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
  // m rows x_i <= 1 over m columns, minimise sum x: the slack basis is
  // optimal, so a solve under the automatic rule leaves its records at once.
  void solve_diagonal(int m) {
    int st = 0;
    lp = lp_create(env, &st, "diag");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg((size_t)m);
    std::vector<int> cnt((size_t)m, 1), ind((size_t)m);
    std::vector<double> val((size_t)m, 1.0), obj((size_t)m, 1.0), rhs((size_t)m, 1.0),
        lb((size_t)m, 0.0), ub((size_t)m, 1e20);
    for (int j = 0; j < m; j++) beg[(size_t)j] = j, ind[(size_t)j] = j;
    std::vector<char> sense((size_t)m, 'L');
    ASSERT_EQ(lp_copy_lp(env, lp, m, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                         nullptr),
              0);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_DPRIIND, 0), 0);
    dual_run_result res{};
    ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
    ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    ASSERT_NE(lp->dual_work, nullptr);
    ASSERT_NE(lp->dual_work->steep_pricing, nullptr);
  }
};

struct DueCase {
  int64_t iteration;
  int devex;
  int structure;
  int due;
};

TEST_F(DualBatches, DueOnSampledIterationsOfLargeProblems) {
  solve_diagonal(5000);
  dual_price_steep *s = lp->dual_work->steep_pricing;
  const DueCase cases[] = {
      {46, 0, 0, 1},  {47, 0, 0, 0},  {0, 0, -1, 1},  // every 23rd with steepest edge
      {46, 1, 0, 0},  {202, 1, 0, 1},                 // every 101st with devex weights
      {46, 0, 1, 0},  {46, 0, 5, 0},  {46, 0, 3, 1},  // unit-equality classes never
      {202, 2, 0, 0},                                 // no other weight kind
  };
  for (const DueCase &c : cases) {
    lp->splx->itcnt = c.iteration;
    s->devex = c.devex;
    lp->data->struct_class = c.structure;
    EXPECT_EQ(dual_bulk_due(lp), c.due) << c.iteration << " " << c.devex << " " << c.structure;
  }
  // Not under a fixed rule, and not without the steepest-edge part.
  lp->splx->itcnt = 46;
  s->devex = 0;
  lp->data->struct_class = 0;
  s->mode = 2;
  EXPECT_EQ(dual_bulk_due(lp), 0);
  s->mode = 0;
  dual_price_steep *kept = lp->dual_work->steep_pricing;
  lp->dual_work->steep_pricing = nullptr;
  EXPECT_EQ(dual_bulk_due(lp), 0);
  lp->dual_work->steep_pricing = kept;
  // The norms mark: cleared, and clearing again is harmless.
  lp->dual_work->dual_norms->valid = 1;
  dual_norms_clear_mark(lp);
  EXPECT_FALSE(lp_dual_norms_valid(lp));
  dual_norms_clear_mark(lp);
  dual_norms_clear_mark(nullptr);
}

TEST_F(DualBatches, NeverDueBelow5000Rows) {
  solve_diagonal(4999);
  for (int64_t it : {0, 23, 46, 4991}) {
    lp->splx->itcnt = it;
    EXPECT_EQ(dual_bulk_due(lp), 0) << it;
  }
}

// Dynamic rows on a tall problem with two rows taken out.
struct DualBatchRows : kalvo_test::EnvTest {
  KLVLPptr h = nullptr;
  KLVENVptr api() const { return reinterpret_cast<KLVENVptr>(env); }
  klvlp *lp = nullptr;
  dual_dynrows *r = nullptr;
  void SetUp() override {
    kalvo_test::EnvTest::SetUp();
    int st = 0;
    h = KLVcreateprob(api(), &st, "rows");
    ASSERT_EQ(KLVnewcols(api(), h, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KLVnewrows(api(), h, 300, nullptr, nullptr, nullptr, nullptr), 0);
    KLVsetintparam(api(), KLV_PARAM_DYNAMICROWS, 1);
    lp = reinterpret_cast<klvlp *>(h);
    ASSERT_EQ(problem_check(env, lp), 0);
    ASSERT_EQ(lp_build_slack_list(env, lp), 0);
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    ASSERT_EQ(dynrows_start(env, lp), 0);
    ASSERT_EQ(dynrows_state(lp), 1);
    r = lp->dual_work->dynrows;
    const int rows[] = {5, 7};
    ASSERT_EQ(splx_disabled_rows_list_add(env, lp, 2, rows), 0);
    for (int i : rows) r->row_state[i] = -1;
    r->disabled = 2;
    r->active = 298;
  }
  void TearDown() override {
    if (lp) {
      dynrows_end(env, lp);
      KLVfreeprob(api(), &h);
    }
    kalvo_test::EnvTest::TearDown();
  }
  int held_out() const {
    int count = 0;
    splx_disabled_rows_list(lp, &count);
    return count;
  }
};

TEST_F(DualBatchRows, SuspendBetweenPassesBringsTheRowsBack) {
  ASSERT_EQ(dual_dynrows_suspend(env, lp), 0);
  EXPECT_EQ(held_out(), 0);
  EXPECT_EQ(r->disabled, 0);
  EXPECT_EQ(r->row_state[5], 1);
  EXPECT_EQ(r->suspended, 1);
  // Held: no row leaves while suspended.
  r->target = 10;
  int out = -1;
  EXPECT_EQ(dynrows_remove(env, lp, &out), 0);
  EXPECT_EQ(held_out(), 0);
  // A second suspension changes nothing; the resumption restores the state.
  EXPECT_EQ(dual_dynrows_suspend(env, lp), 0);
  EXPECT_EQ(dual_dynrows_setup(env, lp), 0);
  EXPECT_EQ(r->suspended, 0);
  EXPECT_EQ(dynrows_state(lp), 1);
  EXPECT_EQ(dual_dynrows_setup(env, lp), 0);
  EXPECT_EQ(dynrows_state(lp), 1);
}

TEST_F(DualBatchRows, SuspendInsideAPassHoldsTheRowsOut) {
  r->busy = -1;  // a pass runs with the exclusion of these rows
  ASSERT_EQ(dual_dynrows_suspend(env, lp), 0);
  EXPECT_EQ(held_out(), 2);
  EXPECT_EQ(r->suspended, 1);
  int added = -1;
  r->busy = 0;
  EXPECT_EQ(dynrows_add_when_stuck(env, lp, &added), 0);
  EXPECT_EQ(held_out(), 2);
  EXPECT_EQ(dual_dynrows_setup(env, lp), 0);
  EXPECT_EQ(r->suspended, 0);
  EXPECT_EQ(dynrows_state(lp), 1);
}

TEST_F(DualBatchRows, NoRecordNoEffect) {
  dual_dynrows *kept = lp->dual_work->dynrows;
  lp->dual_work->dynrows = nullptr;
  EXPECT_EQ(dual_dynrows_suspend(env, lp), 0);
  EXPECT_EQ(dual_dynrows_setup(env, lp), 0);
  lp->dual_work->dynrows = kept;
  EXPECT_EQ(held_out(), 2);
}

}  // namespace
