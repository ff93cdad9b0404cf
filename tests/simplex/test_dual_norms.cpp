// Dual pricing weights on a small problem solved by the engine: the
// automatic choice between steepest-edge and devex-style weights follows the
// sampled costs, the switch from full pricing to steepest edge installs unit
// weights, the repair of changed positions recomputes exact weights, the
// choice skips rejected rows, discarding the norms marks them invalid, and
// the full-space weights are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/dualsolve.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "support/env_fixture.h"
#include "util/svec.h"

namespace {

struct DualWeights : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
  // Every pair of n variables in [0, inf): x_i + x_j <= 1, minimise -sum x.
  void load_pairs(int n) {
    int st = 0;
    lp = lp_create(env, &st, "norms");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
    std::vector<std::vector<int>> rows(n);
    int m = 0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        rows[i].push_back(m);
        rows[j].push_back(m);
        m++;
      }
    for (int j = 0; j < n; j++) {
      beg.push_back((int64_t)ind.size());
      cnt.push_back((int)rows[j].size());
      for (int r : rows[j]) {
        ind.push_back(r);
        val.push_back(1.0);
      }
    }
    std::vector<double> obj(n, -1.0), rhs(m, 1.0), lb(n, 0.0), ub(n, 1e20);
    std::vector<char> sense(m, 'L');
    ASSERT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                         nullptr),
              0);
  }
  void solve(int rule) {
    ASSERT_EQ(param_set_int(env, KLV_PARAM_DPRIIND, rule), 0);
    dual_run_result res{};
    ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
    ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  }
};

TEST_F(DualWeights, RulesKeepTheirPartOnTheRecord) {
  load_pairs(8);
  solve(1);
  ASSERT_NE(lp->dual_work, nullptr);
  EXPECT_NE(lp->dual_work->full_pricing, nullptr);
  EXPECT_EQ(lp->dual_work->steep_pricing, nullptr);
  EXPECT_EQ(lp->dual_work->var_tol, nullptr);  // lent only during the run
  solve(5);
  EXPECT_EQ(lp->dual_work->full_pricing, nullptr);
  ASSERT_NE(lp->dual_work->steep_pricing, nullptr);
  EXPECT_EQ(lp->dual_work->steep_pricing->devex, 1);
  EXPECT_EQ(lp->dual_work->dual_norms->norm, lp->dual_work->steep_pricing->norms);
  solve(2);
  EXPECT_EQ(lp->dual_work->steep_pricing->devex, 0);
  // The final weights are kept by variable for a warm start.
  EXPECT_TRUE(lp_has_dnorms(lp));
  // Discarding the norms drops them and marks live ones invalid; repeatable.
  lp->dual_work->steep_pricing->norms_valid = 1;
  lp->dual_work->dual_norms->valid = 1;
  EXPECT_EQ(dual_kill_norms(env, lp), 0);
  EXPECT_FALSE(lp_dual_norms_valid(lp));
  EXPECT_FALSE(lp_has_dnorms(lp));
  EXPECT_EQ(dual_kill_norms(env, lp), 0);
}

TEST_F(DualWeights, AutomaticSwitchFollowsTheSampledCost) {
  load_pairs(6);
  solve(0);
  dual_price_steep *s = lp->dual_work->steep_pricing;
  ASSERT_NE(s, nullptr);
  s->devex = 0;
  auto sample = [&](int64_t n, int64_t col, int64_t tau) {
    s->samples = s->btran_samples = s->ratio_samples = n;
    s->col_work = col;
    s->tau_work = tau;
    s->btran_work = n * 10;
    s->ratio_test_work = n * 10;
    s->row_nnz = n * 10;
  };
  // Too few samples: nothing happens and nothing is reset.
  sample(10, 1000, 100000);
  dual_norms_auto_switch(env, lp);
  EXPECT_EQ(s->samples, 10);
  EXPECT_EQ(s->devex, 0);
  // An update vector costing much more than the rest of an iteration: after
  // three such measurements the weights become devex-style.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(s->devex, 0) << k;
    sample(60, 600, 60000);
    dual_norms_auto_switch(env, lp);
    EXPECT_EQ(s->samples, 0);
  }
  EXPECT_EQ(s->devex, 1);
  // Cheap update vectors bring steepest edge back (15 samples suffice now).
  for (int k = 0; k < 3; k++) {
    sample(20, 2000, 10);
    dual_norms_auto_switch(env, lp);
  }
  EXPECT_EQ(s->devex, 0);
  EXPECT_EQ(s->tau_clean, 1);
}

TEST_F(DualWeights, RepairRecomputesExactWeightsAndChoiceSkipsRejectedRows) {
  load_pairs(6);
  solve(2);
  dual_work *dw = lp->dual_work;
  dual_price_steep *s = dw->steep_pricing;
  const int m = lp->data->nrows;
  // Storing the final norms on the problem marked the live ones invalid;
  // the repair works on valid norms only.
  s->norms_valid = 1;
  dw->dual_norms->valid = 1;
  // A repaired position gets ||e_i^T B^-1||^2 again.
  svec_packed work{};
  ASSERT_EQ(svec_packed_alloc(env, &work, m), 0);
  const double exact = dual_norm_of_row(lp, 0, &work, env_clock(env));
  s->norms[0] = 123.0;
  int pos = 0;
  dual_norms_repair_rows(env, lp, 1, &pos);
  EXPECT_NEAR(s->norms[0], exact, 1e-12 * std::fmax(1.0, exact));
  svec_packed_free(env, &work);
  // Make two positions violated; the larger one is rejected.
  splx_state *st = lp->splx;
  for (int i = 0; i < m; i++) {
    st->basic_lb[i] = 0;
    st->basic_ub[i] = 1e20;
    st->xB[i] = 1.0;
    s->norms[i] = 1.0;
  }
  st->xB[1] = -5.0;
  st->xB[2] = -3.0;
  dual_price_invalidate(dw);
  int row = -1, col = -1;
  ASSERT_EQ(dual_price_choose_row(env, lp, &row, &col), 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, -1);
  dw->dual_marks[1] = SPLX_MARK_REJECTED;
  dw->rejected_count = 1;
  ASSERT_EQ(dual_price_choose_row(env, lp, &row, &col), 0);
  EXPECT_EQ(row, 2);
  // A weight that makes the smaller violation the better ratio.
  dw->dual_marks[1] = 0;
  dw->rejected_count = 0;
  s->norms[1] = 100.0;
  dual_price_invalidate(dw);
  ASSERT_EQ(dual_price_choose_row(env, lp, &row, &col), 0);
  EXPECT_EQ(row, 2);
  // Within the tolerance nothing is chosen.
  st->xB[1] = st->xB[2] = -1e-9;
  dual_price_invalidate(dw);
  ASSERT_EQ(dual_price_choose_row(env, lp, &row, &col), 0);
  EXPECT_EQ(row, -1);
}

// Full-space weights: every position gets 1 + ||rho_i||^2 + ||alpha_i||^2,
// whether its row is covered by a single basic column (taken from the row)
// or needs a BTRAN, with the pivot rows through the row-wise matrix or,
// without a valid one, column by column.
TEST_F(DualWeights, FullSpaceWeightsAreExact) {
  // A run stopped early: slack rows and rows of the basic columns both occur.
  load_pairs(7);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_DPRIIND, 3), 0);
  ASSERT_EQ(param_set_long(env, KLV_PARAM_ITLIM, 3), 0);
  dual_run_result res{};
  ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
  ASSERT_TRUE(lp_has_factor(lp));
  dual_work *dw = lp->dual_work;
  ASSERT_NE(dw->steep_pricing, nullptr);
  const lp_data *d = lp->data;
  const int m = d->nrows;
  // Exact weights from one BTRAN per position.
  std::vector<double> exact((size_t)m), rho_dense((size_t)m);
  svec_packed rho{};
  ASSERT_EQ(svec_packed_alloc(env, &rho, m), 0);
  int singles = 0;
  for (int i = 0; i < m; i++) {
    lu_btran_unit(lp->factor, &rho, i, env_clock(env));
    std::fill(rho_dense.begin(), rho_dense.end(), 0.0);
    double h = 1.0;
    for (int k = 0; k < rho.len; k++) {
      rho_dense[(size_t)rho.ind[k]] = rho.val[k];
      h += rho.val[k] * rho.val[k];
    }
    singles += rho.len == 1;
    for (int j = 0; j < d->ncols_slk; j++) {
      if (lp->splx->cstatus[j] == 1) continue;
      const double a = splx_col_dot(lp, j, rho_dense.data());
      h += a * a;
    }
    exact[(size_t)i] = h;
  }
  svec_packed_free(env, &rho);
  ASSERT_GT(singles, 0);
  ASSERT_LT(singles, m);  // both ways of computing a weight are used
  for (bool rowwise : {true, false}) {
    if (rowwise)
      ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
    else
      price_invalidate_row_matrix(env, lp);
    ASSERT_EQ(lp->price_rowmat && lp->price_rowmat->valid, rowwise);
    std::vector<double> norms((size_t)m, -1.0);
    int terminated = -1;
    dual_norms_init_fullsteep(env, lp, norms.data(), &terminated);
    EXPECT_EQ(terminated, 0);
    for (int i = 0; i < m; i++)
      EXPECT_NEAR(norms[(size_t)i], exact[(size_t)i], 1e-11 * exact[(size_t)i])
          << rowwise << " " << i;
  }
}

}  // namespace
