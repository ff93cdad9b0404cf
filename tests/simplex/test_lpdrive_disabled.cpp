// The LP simplex driver with rows the caller disabled: they stay out of the
// whole solve, for both methods, and are back when the call returns.
#include <gtest/gtest.h>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/dualsolve.h"
#include "support/env_fixture.h"

namespace {

struct LpDriveDisabled : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
  // min x + y + z  s.t.  x + y >= 2,  x + 3y + z >= 3,  y + 2z >= 1: optimum
  // 2; without the first row 1 (y = 1).
  void load() {
    int st = 0;
    lp = lp_create(env, &st, "disabled");
    ASSERT_NE(lp, nullptr);
    const int64_t beg[] = {0, 2, 5};
    const int cnt[] = {2, 3, 2}, ind[] = {0, 1, 0, 1, 2, 1, 2};
    const double val[] = {1, 1, 1, 3, 1, 1, 2}, obj[] = {1, 1, 1}, rhs[] = {2, 3, 1},
                 lb[] = {0, 0, 0}, ub[] = {1e20, 1e20, 1e20};
    const char sense[] = {'G', 'G', 'G'};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                         nullptr, nullptr),
              0);
  }
};

TEST_F(LpDriveDisabled, DisabledRowsStayOutOfTheSolve) {
  for (int method : {KLV_ALG_DUAL, KLV_ALG_PRIMAL}) {
    SCOPED_TRACE(method);
    load();
    ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(lp_simplex_solve(env, lp, method, nullptr), 0);
    EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
    const int row = 0;
    ASSERT_EQ(splx_disabled_rows_list_add(env, lp, 1, &row), 0);
    ASSERT_EQ(lp_simplex_solve(env, lp, method, nullptr), 0);
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    EXPECT_NEAR(lp->splx->objective[0], 1.0, 1e-9);
    // The row and its right-hand side are back; it stays on the list.
    EXPECT_EQ(lp->data->rhs[0], 2.0);
    EXPECT_EQ(lp->data->matcnt[0], 2);
    int count = 0;
    splx_disabled_rows_list(lp, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lp->data->disabled->nesting, 0);
    lp_free(env, &lp);
  }
}

}  // namespace
