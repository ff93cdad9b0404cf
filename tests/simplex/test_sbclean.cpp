// Superbasic clean-up: primal superbasics placed on an optimal basis are
// moved to bounds (bound moves or pivots), dual superbasics leave the basis
// or lose their cost shift; afterwards no superbasic remains, the basis
// factors, x_B solves the rows, the duals match the basic costs and the
// objective is no worse.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/splx.h"
#include "simplex/superbasis.h"
#include "simplex/update.h"
#include "support/solver_env.h"

namespace {

double cost_of(const klvlp *lp, int j) {
  return j < lp->data->ncols ? splx_objsen(lp) * lp->data->obj[j] : 0.0;
}

// Value of every variable of the state (basic ones from x_B).
std::vector<double> values(klvlp *lp) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  std::vector<double> x(d->ncols_work);
  for (int j = 0; j < d->ncols_work; j++) x[j] = splx_nonbasic_value(lp, j);
  for (int i = 0; i < d->nrows; i++) x[s->head[i]] = s->xB[i];
  return x;
}

// Objective in minimisation form from the values.
double objective(klvlp *lp) {
  const std::vector<double> x = values(lp);
  double z = 0;
  for (int j = 0; j < lp->data->ncols; j++) z += cost_of(lp, j) * x[j];
  return z;
}

// A proper basic solution: no superbasic, m basic variables matching the
// header, nonbasic variables at a bound (free ones at zero), the rows hold,
// the factor reproduces x_B, and the duals price the basic columns at their
// costs.
void expect_proper_basis(klvenv *env, klvlp *lp) {
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int m = d->nrows;
  EXPECT_EQ(s->psuper.size, 0);
  EXPECT_EQ(s->dsuper.size, 0);
  int basic = 0;
  for (int j = 0; j < d->ncols_work; j++) basic += s->cstatus[j] == 1;
  EXPECT_EQ(basic, m);
  for (int i = 0; i < m; i++) EXPECT_EQ(s->cstatus[s->head[i]], 1) << "position " << i;
  const std::vector<double> x = values(lp);
  for (int j = 0; j < d->ncols_work; j++) {
    const int st = s->cstatus[j];
    if (st == 3) {
      EXPECT_EQ(x[j], 0.0) << "free " << j;
      EXPECT_FALSE(splx_lower(lp, j) > -SPLX_INF || splx_upper(lp, j) < SPLX_INF) << j;
    }
  }
  std::vector<double> r(d->rhs, d->rhs + m);
  for (int j = 0; j < d->ncols_rng; j++)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      r[d->matind[k]] -= d->matval[k] * x[j];
  for (int j = d->ncols_rng; j < d->ncols_work; j++)
    r[splx_logical_row(lp, j)] -= splx_logical_coef(lp, j) * x[j];
  for (int i = 0; i < m; i++) EXPECT_NEAR(r[i], 0.0, 1e-9) << "row " << i;
  std::vector<double> rhs(m), xb(m);
  splx_compute_basic_rhs(lp, rhs.data(), env_clock(env));
  lu_ftran_dense(lp->factor, xb.data(), rhs.data(), env_clock(env));
  for (int i = 0; i < m; i++) EXPECT_NEAR(xb[i], s->xB[i], 1e-9) << "position " << i;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    EXPECT_NEAR(cost_of(lp, j) - splx_col_dot(lp, j, s->y), 0.0, 1e-9) << "basic " << j;
  }
}

struct SbcleanPrimal : ::testing::Test, kalvo_test::SolverEnv {
  // min x + y + z + g;  r0: x + y + z = 3;  r1: x - y <= 1;
  // x, y, z in [0, 5]; w in [0, 10] and f free (cost 0), g in [0, 10]
  // (cost 1) without matrix entries.
  klvlp *lp = nullptr;
  enum { X = 0, Y, Z, W, F, G };
  void SetUp() override {
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    lp = kalvo_test::load_dense_lp(env, "sbclean", 1, {1, 1, 1, 0, 0, 1}, {3, 1}, "EL",
                                   {{1, 1, 1, 0, 0, 0}, {1, -1, 0, 0, 0, 0}},
                                   {0, 0, 0, 0, -KLV_INFBOUND, 0}, {5, 5, 5, 10, KLV_INFBOUND, 10});
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  }
  void TearDown() override { KLVfreeprob(env, &lp); }
};

// Isolated columns show the choice of the target: the nearer bound (a tie
// goes up), a free column to zero, and a move that would worsen the
// objective made towards the other bound.
TEST_F(SbcleanPrimal, IsolatedColumnsGoToTheirTargets) {
  const int idx[3] = {W, F, G};
  const double val[3] = {5, -2, 6};
  ASSERT_EQ(splx_set_superbasic_values(env, lp, 3, idx, val), 0);
  const double before = objective(lp);
  EXPECT_NEAR(before, 3 + 6, 1e-9);
  const int64_t it = lp->splx->itcnt;
  ASSERT_EQ(sbclean_primal(env, lp, nullptr, -1e-6), 0);
  expect_proper_basis(env, lp);
  const splx_state *s = lp->splx;
  EXPECT_EQ(s->cstatus[W], 2);  // 5 in [0, 10]: the tie goes up
  EXPECT_EQ(s->cstatus[F], 3);  // free: to zero
  EXPECT_EQ(s->cstatus[G], 0);  // up would cost 4: down instead
  EXPECT_NEAR(objective(lp), 3, 1e-9);
  EXPECT_EQ(s->itcnt, it + 3);
  EXPECT_EQ(s->method, SPLX_METHOD_PRIMAL);
}

// A superbasic inside a constraint: the basic variables follow its move,
// and one of them may leave (a pivot) before it reaches its bound.
TEST_F(SbcleanPrimal, ColumnInTheRowsMovesWithTheBasis) {
  const splx_state *s = lp->splx;
  int j = -1;
  for (int k = X; k <= Z && j < 0; k++)
    if (s->cstatus[k] != 1) j = k;
  ASSERT_GE(j, 0);
  const double v = 1.5;
  ASSERT_EQ(splx_set_superbasic_values(env, lp, 1, &j, &v), 0);
  ASSERT_EQ(lp->splx->psuper.size, 1);
  ASSERT_EQ(sbclean_primal(env, lp, nullptr, -1e-6), 0);
  expect_proper_basis(env, lp);
  EXPECT_NEAR(objective(lp), 3, 1e-9);
  // The basis solves again as a whole.
  double thr = 0.01;
  ASSERT_EQ(lu_factor_basis(env, lp, &thr, 1, nullptr, 1e-13), 0);
  expect_proper_basis(env, lp);
}

// Without a step limit every superbasic goes, and the clean-up creates and
// frees the primal pricing record it needs when the problem has none.
TEST_F(SbcleanPrimal, NoStepLimitRemovesEveryEntryOnAFreshRecord) {
  const int idx[3] = {W, F, G};
  const double val[3] = {7, 3, 0.5};
  ASSERT_EQ(splx_set_superbasic_values(env, lp, 3, idx, val), 0);
  ASSERT_EQ(sbclean_primal(env, lp, nullptr, -1e75), 0);
  expect_proper_basis(env, lp);
  EXPECT_EQ(lp->splx->cstatus[W], 2);
  EXPECT_EQ(lp->splx->cstatus[G], 0);
  // An empty set is left alone.
  EXPECT_EQ(sbclean_primal(env, lp, nullptr, -1e-6), 0);
}

// A primal start inside the bounds of columns whose reduced costs are zero
// at the optimum: the primal simplex ends with a proper basis, every column
// at a bound or basic.
TEST_F(SbcleanPrimal, PrimalRunFromAnInteriorStartEndsOnABasis) {
  klvlp *fresh = kalvo_test::load_dense_lp(env, "sbstart", 1, {1, 1, 1, 0, 0, 1}, {3, 1}, "EL",
                                           {{1, 1, 1, 0, 0, 0}, {1, -1, 0, 0, 0, 0}},
                                           {0, 0, 0, 0, -KLV_INFBOUND, 0},
                                           {5, 5, 5, 10, KLV_INFBOUND, 10});
  ASSERT_NE(fresh, nullptr);
  const double x0[6] = {1, 1, 1, 5, 0, 0};
  const double s0[2] = {0, 1};
  ASSERT_EQ(KLVcopystart(env, fresh, nullptr, nullptr, x0, s0, nullptr, nullptr), 0);
  ASSERT_EQ(KLVprimopt(env, fresh), 0);
  ASSERT_EQ(KLVgetstat(env, fresh), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, fresh, &z), 0);
  EXPECT_NEAR(z, 3, 1e-9);
  expect_proper_basis(env, fresh);
  int cstat[6], rstat[2];
  ASSERT_EQ(KLVgetbase(env, fresh, cstat, rstat), 0);
  for (int j = 0; j < 6; j++)
    if (j != F) {
      EXPECT_NE(cstat[j], KLV_FREE_SUPER) << "column " << j;
    }
  KLVfreeprob(env, &fresh);
}

struct DualCase {
  const char *name;
  double new_obj_y;  // objective of y after the solve
  bool leaves;       // y must leave the basis
};

struct SbcleanDual : ::testing::TestWithParam<DualCase>, kalvo_test::SolverEnv {};

// The objective of a basic column changes after an optimal solve and the
// change is held as its dual value (the old duals stay in force): the
// clean-up either drops the shift (the basis stays optimal) or, when a
// reduced cost blocks the dual step, the column leaves towards the bound the
// sign names.  The reduced costs stay dual feasible.
TEST_P(SbcleanDual, BasicColumnLeavesOrLosesItsShift) {
  KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
  // max 2x + y;  r0: x + y <= 4;  r1: x - y <= 2;  r2: x + 3y <= 9;
  // x, y in [0, 3].  Optimal at x = 3, y = 1 with y basic.
  klvlp *lp = kalvo_test::load_dense_lp(env, "sbdual", -1, {2, 1}, {4, 2, 9}, "LLL",
                                        {{1, 1}, {1, -1}, {1, 3}}, {0, 0}, {3, 3});
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVdualopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  splx_state *s = lp->splx;
  const int y = 1;
  ASSERT_EQ(s->cstatus[y], 1);
  int t = -1;
  for (int i = 0; i < lp->data->nrows; i++)
    if (s->head[i] == y) t = i;
  ASSERT_GE(t, 0);
  const double old_cost = cost_of(lp, y);
  lp->data->obj[y] = GetParam().new_obj_y;
  const double v = cost_of(lp, y) - old_cost;
  ASSERT_EQ(splx_indexset_put(env, &s->dsuper, t, v), 0);
  const int64_t it = s->itcnt;
  ASSERT_EQ(sbclean_dual(env, lp, nullptr, -1e-6), 0);
  expect_proper_basis(env, lp);
  for (int j = 0; j < lp->data->ncols_slk; j++)
    if (s->cstatus[j] != 1) {
      EXPECT_GE(s->d[j], -1e-9) << "variable " << j;
    }
  if (GetParam().leaves) {
    EXPECT_EQ(s->cstatus[y], v < 0 ? 2 : 0);
    EXPECT_EQ(s->itcnt, it + 1);
  } else {
    EXPECT_EQ(s->cstatus[y], 1);
  }
  KLVfreeprob(env, &lp);
}

// With a dual infeasible reduced cost the clean-up works in dual phase 1:
// the phase-1 ratio test lets only the reduced costs that are feasible now
// block the step, and the column leaves with a pivot instead of being
// dismissed.
TEST(SbcleanDualPhase1, ColumnLeavesThroughThePhaseOneTest) {
  kalvo_test::SolverEnv e;
  klvenv *env = e.env;
  KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
  // As above; then y's objective falls to -3 (held as its dual value) and
  // x's falls to -10.
  klvlp *lp = kalvo_test::load_dense_lp(env, "sbdual1", -1, {2, 1}, {4, 2, 9}, "LLL",
                                        {{1, 1}, {1, -1}, {1, 3}}, {0, 0}, {3, 3});
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVdualopt(env, lp), 0);
  splx_state *s = lp->splx;
  const int y = 1;
  int t = -1;
  for (int i = 0; i < lp->data->nrows; i++)
    if (s->head[i] == y) t = i;
  ASSERT_GE(t, 0);
  const double old_cost = cost_of(lp, y);
  lp->data->obj[y] = -3.0;
  const double v = cost_of(lp, y) - old_cost;
  // x, nonbasic at its upper bound, becomes dual infeasible there.
  ASSERT_EQ(s->cstatus[0], 2);
  lp->data->obj[0] = -10.0;
  ASSERT_EQ(splx_indexset_put(env, &s->dsuper, t, v), 0);
  const int64_t it = s->itcnt;
  ASSERT_EQ(sbclean_dual(env, lp, nullptr, -1e-6), 0);
  expect_proper_basis(env, lp);
  EXPECT_NE(s->cstatus[y], 1);
  EXPECT_EQ(s->itcnt, it + 1);
  // The marks of the phase-1 test are cleared again.
  const dual_work *dw = lp->dual_work;
  if (dw && dw->aux_feasible)
    for (int j = 0; j < lp->data->ncols_work; j++) {
      EXPECT_EQ(dw->aux_feasible[j], 0) << j;
      EXPECT_EQ(dw->aux_infeasible[j], 0) << j;
    }
  KLVfreeprob(env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Values, SbcleanDual,
                         ::testing::Values(DualCase{"shift_dropped", 1.2, false},
                                           DualCase{"leaves_at_upper", 4.0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
