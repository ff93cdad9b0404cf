// The dual pricing's bias weights around the factorization: set up by the
// factorization entry, moved to the fall-back by a raised threshold and
// carried along by the factor update after a pivot.
#include "kalvo.h"
#include "lu_fixture.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "support/dual_run.h"
#include "support/small_lp.h"

namespace {

using lu_test::basis_problem;

double expected_weight(const price_bias_record &b, int i) {
  return (b.counts[i] + b.base) / (b.estimates[i] + 100);
}

// A problem of m rows whose structural column j has entries in rows j and
// j + 1 (the last one only in its own row), factored on its slack basis
// with a dual record whose bias waits for the first factorization.
struct bias_problem {
  basis_problem bp;
  int m;
  explicit bias_problem(int rows) : m(rows) {
    std::vector<lu_test::column> cols;
    for (int j = 0; j < m; j++) {
      lu_test::column c = {{j, 2.0}};
      if (j + 1 < m) c.push_back({j + 1, 1.0});
      cols.push_back(c);
    }
    bp.build(m, cols);
    std::vector<int> hd;
    for (int i = 0; i < m; i++) hd.push_back(bp.slack(i));
    bp.set_head(hd);
    EXPECT_EQ(lp_init_splx_work(bp.env(), bp.lp, m, 0.01), 0);
    EXPECT_EQ(dual_work_prepare(bp.env(), bp.lp), 0);
  }
  price_bias_record &bias() { return bp.lp->dual_work->bias; }
};

TEST(LuBias, FactorizationSetsTheDualWeights) {
  // Mode 0 (a problem large enough for the bias) becomes 1 and mode 5 (a
  // fall-back pending) becomes 6; modes 3 and 4 stay off with unit weights.
  struct row {
    int before, after;
    bool weighted;
  };
  const row cases[] = {{0, 1, true}, {5, 6, true}, {3, 3, false}, {4, 4, false}};
  for (const row &c : cases) {
    bias_problem p(40);
    p.bias().mode = c.before;
    ASSERT_EQ(p.bp.factor(), 0);
    price_bias_record &b = p.bias();
    EXPECT_EQ(b.mode, c.after) << c.before;
    for (int i = 0; i < p.m; i++) {
      if (c.weighted) {
        EXPECT_EQ(b.counts[i], 1.0);  // slacks
        EXPECT_DOUBLE_EQ(b.weights[i], expected_weight(b, i)) << i;
        EXPECT_LE(b.estimates[i], b.cap);
      } else {
        EXPECT_EQ(b.weights[i], 1.0);
      }
    }
  }
}

TEST(LuBias, RaisedThresholdMovesTheDualBiasToItsFallBack) {
  // Two pivots 5e9 apart are too unequal for the threshold 0.01: the entry
  // raises it to 0.1 during a run (nonzero iteration count), which moves
  // the dual bias from 1 to its fall-back 6.
  basis_problem bp;
  bp.build(2, {{{0, 1.0}}, {{1, 2e-10}}});
  bp.set_head({0, 1});
  ASSERT_EQ(lp_init_splx_work(bp.env(), bp.lp, 2, 0.01), 0);
  ASSERT_EQ(dual_work_prepare(bp.env(), bp.lp), 0);
  bp.lp->splx->itcnt = 7;
  bp.lp->dual_work->bias.mode = 1;
  double thr = 0.01;
  ASSERT_EQ(lu_factor_basis(bp.env(), bp.lp, &thr, 1, nullptr, 1e-13), 0);
  EXPECT_DOUBLE_EQ(thr, 0.1);
  EXPECT_EQ(bp.lp->dual_work->bias.mode, 6);
}

TEST(LuBias, UpdateAfterPivotCarriesTheWeights) {
  bias_problem p(40);
  p.bias().mode = 0;
  ASSERT_EQ(p.bp.factor(), 0);
  ASSERT_EQ(p.bias().mode, 1);
  klvlp *lp = p.bp.lp;
  detclock *clock = env_clock(p.bp.env());
  // Column 5 (rows 5 and 6) enters at the position of row 5's slack.
  const int q = 5, r = 5;
  svec_packed col{};
  lp_column_view(lp, q, &col);
  splx_work *w = lp->splx_work;
  lu_ftran_sparse_spike(lp->factor, &w->work_vec, &col, clock);
  ASSERT_EQ(w->work_vec.nnz, 2);
  const double pivot = w->work_vec.val[r];
  int st = 0;
  lu_check_update(lp, r, &col, pivot, 0, &st, clock);
  ASSERT_EQ(st, 0);
  std::vector<double> est(p.bias().estimates, p.bias().estimates + p.m);
  std::vector<double> wts(p.bias().weights, p.bias().weights + p.m);
  const int leaving = p.bp.head()[r];
  p.bp.head()[r] = q;
  w->leaving_pos = r;
  w->enter = q;
  lp->dual_work->btran_row.len = 3;  // rho_r has three nonzeros
  ASSERT_EQ(lu_update_after_pivot(p.bp.env(), lp, r, leaving, pivot), 0);
  price_bias_record &b = p.bias();
  EXPECT_EQ(b.counts[r], 2.0);
  EXPECT_EQ(b.estimates[r], 3.0);
  EXPECT_DOUBLE_EQ(b.weights[r], (b.base + 2.0) / 103.0);
  EXPECT_DOUBLE_EQ(b.estimates[6], std::min(b.cap, est[6] + 3.0));
  EXPECT_DOUBLE_EQ(b.weights[6], expected_weight(b, 6));
  for (int i = 0; i < p.m; i++) {
    if (i == r || i == 6) continue;
    EXPECT_EQ(b.estimates[i], est[(size_t)i]) << i;
    EXPECT_EQ(b.weights[i], wts[(size_t)i]) << i;
  }
}

TEST(LuBias, UpdateIgnoresRecordsThatNameNoPivot) {
  // A flip (no leaving position), a stale entering variable, a record with
  // the bias off, and a list naming positions beyond the record change
  // nothing they should not.
  bias_problem p(40);
  p.bias().mode = 0;
  ASSERT_EQ(p.bp.factor(), 0);
  klvlp *lp = p.bp.lp;
  splx_work *w = lp->splx_work;
  detclock *clock = env_clock(p.bp.env());
  std::vector<double> est(p.bias().estimates, p.bias().estimates + p.m);
  struct row {
    int leaving_pos, enter, mode;
  };
  const int head3 = p.bp.head()[3];
  const row cases[] = {{-1, head3, 1}, {3, head3 + 1, 1}, {3, head3, 3}};
  for (const row &c : cases) {
    w->leaving_pos = c.leaving_pos;
    w->enter = c.enter;
    w->work_vec.nnz = 0;
    p.bias().mode = c.mode;
    lp->dual_work->btran_row.len = 9;
    price_bias_update(&p.bias(), lp, clock);
    for (int i = 0; i < p.m; i++) EXPECT_EQ(p.bias().estimates[i], est[(size_t)i]);
  }
  p.bias().mode = 1;
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(p.bp.env(), &alpha, p.m), 0);
  alpha.ind[0] = p.m + 5;  // out of range: skipped
  alpha.ind[1] = -2;
  alpha.nnz = 2;
  price_bias_update_pivot(&p.bias(), lp, 3, head3, &alpha, 4, clock);
  EXPECT_EQ(p.bias().estimates[3], 4.0);
  const double w4 = p.bias().weights[4];
  alpha.nnz = -1;  // no list kept: only the estimate of the position
  price_bias_update_pivot(&p.bias(), lp, 4, p.bp.head()[4], &alpha, 2, clock);
  EXPECT_EQ(p.bias().estimates[4], 2.0);
  EXPECT_EQ(p.bias().weights[4], w4);
  svec_indexed_free(p.bp.env(), &alpha);
}

// A dual pivot made by the running engine hands its pivot to the factor
// update: the bias weights of the pivot position follow the entering
// column, and the simplex work record is left as it was.
struct DualPivotProbe {
  int calls = 0;
  int code = -1;
  int row = -1;
  int saved_pos = 0, saved_enter = 0;
  double estimate_before = 0;
  double count = 0, estimate = 0, weight = 0, base = 0;
  int entering = -1, entering_count = 0;
  int rho_count = -1;  // nonzeros of row r of the inverse after the pivot
  int pos_after = 0, enter_after = 0;
};

int pivot_with_bias(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *pr = static_cast<DualPivotProbe *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || pr->calls++ > 0) return 0;
  klvenv *env = const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e));
  // Too small a problem for the bias on its own: its fall-back turns it on.
  price_bias_record &b = lp->dual_work->bias;
  b.mode = 5;
  price_bias_init_dual(&b, lp, env_clock(env));
  if (b.mode != 6) return 0;
  int col = -1;
  pr->code = dual_price_or_conclude(env, lp, &pr->row, &col);
  if (pr->code || pr->row < 0) return 0;
  const int r = pr->row;
  pr->estimate_before = b.estimates[r];
  splx_work *w = lp->splx_work;
  pr->saved_pos = w->leaving_pos = -7;
  pr->saved_enter = w->enter = -9;
  double step = -1;
  pr->code = dual_iterate_row(env, lp, r, 0, 'I', &step, 0.0);
  pr->entering = lp->splx->head[r];
  if (pr->entering >= 0)
    pr->entering_count = pr->entering < lp->data->ncols ? lp->data->matcnt[pr->entering] : 1;
  // Row r of the new inverse is rho_r over the pivot: the same pattern.
  svec_packed rho{};
  if (svec_packed_alloc(env, &rho, lp->data->nrows) == 0) {
    lu_btran_unit(lp->factor, &rho, r, env_clock(env));
    pr->rho_count = rho.len;
  }
  svec_packed_free(env, &rho);
  pr->count = b.counts[r];
  pr->estimate = b.estimates[r];
  pr->weight = b.weights[r];
  pr->base = b.base;
  pr->pos_after = w->leaving_pos;
  pr->enter_after = w->enter;
  return 0;
}

struct LuBiasDual : kalvo_test::EnvTest {};

TEST_F(LuBiasDual, DualPivotCarriesTheWeightsOfItsPosition) {
  // min x + y + z  s.t.  x + y >= 2,  x + 3y + z >= 3,  y + 2z >= 1.
  klvlp *lp = kalvo_test::small_min_lp(env, "bias_dual");
  ASSERT_NE(lp, nullptr);
  DualPivotProbe pr;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, pivot_with_bias, &pr), 0);
  const int rc = kalvo_test::run_dual_main(env, lp);
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
  ASSERT_GE(pr.row, 0) << "no pivot was made from the callback";
  EXPECT_EQ(pr.code, 0);
  ASSERT_GE(pr.entering, 0);
  ASSERT_GE(pr.rho_count, 1);
  // The factorization capped every estimate at 0.2 m = 0.6; the pivot sets
  // the position's estimate to the nonzero count of its row of the inverse.
  EXPECT_LT(pr.estimate_before, 1.0);
  EXPECT_EQ(pr.estimate, (double)pr.rho_count);
  EXPECT_EQ(pr.count, (double)pr.entering_count);
  EXPECT_DOUBLE_EQ(pr.weight, (pr.base + pr.count) / (pr.rho_count + 100.0));
  EXPECT_EQ(pr.pos_after, pr.saved_pos);
  EXPECT_EQ(pr.enter_after, pr.saved_enter);
  lp_free(env, &lp);
}

}  // namespace
