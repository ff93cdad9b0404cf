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
#include "support/small_lp.h"

namespace {

// The minimisation: optimum 2, without the first row 1 (y = 1).
struct LpDriveDisabled : kalvo_test::SmallLpTest {};

TEST_F(LpDriveDisabled, DisabledRowsStayOutOfTheSolve) {
  for (int method : {KLV_ALG_DUAL, KLV_ALG_PRIMAL}) {
    SCOPED_TRACE(method);
    load_min("disabled");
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
