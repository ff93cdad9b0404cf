// The named steps of the basis change: the value changes of bound flips, the
// x_B update with flips, the signed reduced costs of a bound move, the
// recomputation after a fresh factor, the dual phase-1 refresh of the
// auxiliary box state, and the row-wise matrix kept in step when slacks
// enter and leave the basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "support/patterned_lp.h"
#include "util/svec.h"

namespace {

// m rows ('L', 'G', 'E' in turn, so some rows have slacks), n columns with
// bounds 0 and 10, a deterministic pattern.
KLVLPptr make_lp(KLVENVptr env, int m, int n) {
  return kalvo_test::patterned_lp(env, m, n, 977, 13, 15.0);
}

struct Update : ::testing::Test {
  KLVENVptr handle_env = nullptr;
  KLVLPptr handle = nullptr;
  klvenv *env = nullptr;
  klvlp *lp = nullptr;
  int reinv = 0;  // refactorization interval of the next set-up (0 automatic)
  void SetUp() override {
    int st = 0;
    handle_env = KLVopenKALVO(&st);
    KLVsetintparam(handle_env, KLV_PARAM_REINV, reinv);
    KLVsetintparam(handle_env, KLV_PARAM_SCAIND, -1);
    KLVsetintparam(handle_env, KLV_PARAM_SIMDISPLAY, 0);
    env = env_from_handle(handle_env);
    handle = make_lp(handle_env, 9, 12);
    lp = static_cast<klvlp *>(static_cast<void *>(handle));
    ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 1), 0);
    ASSERT_TRUE(lp->splx && lp->splx->head && lp_has_factor(lp));
  }
  void TearDown() override {
    KLVfreeprob(handle_env, &handle);
    KLVcloseKALVO(&handle_env);
  }
  // x_B from a fresh factorization of the header.
  std::vector<double> fresh_xb() {
    double thr = 0.01;
    EXPECT_EQ(lu_factor_basis(env, lp, &thr, 0, nullptr, 1e-13), 0);
    std::vector<double> rhs(lp->data->nrows);
    splx_load_basic_costs(lp, env_clock(env));
    splx_ftran_xb(lp, rhs.data(), env_clock(env));
    return std::vector<double>(lp->splx->xB, lp->splx->xB + lp->data->nrows);
  }
  // Two nonbasic structural columns at a bound.
  std::vector<int> nonbasic_columns(int count) {
    std::vector<int> r;
    for (int j = 0; j < lp->data->ncols && (int)r.size() < count; j++)
      if (lp->splx->cstatus[j] == 0 || lp->splx->cstatus[j] == 2) r.push_back(j);
    return r;
  }
};

void expect_close(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
    EXPECT_NEAR(a[i], b[i], 1e-8 * (1.0 + std::fabs(b[i]))) << what << "[" << i << "]";
}

TEST_F(Update, FlipDeltasSortAndFollowTheNewStatus) {
  splx_state *s = lp->splx;
  const std::vector<int> cols = nonbasic_columns(2);
  ASSERT_EQ(cols.size(), 2u);
  int slack = -1;
  for (int j = lp->data->ncols_rng; j < lp->data->ncols_slk; j++)
    if (s->cstatus[j] != 1) slack = j;
  s->cstatus[cols[0]] = 2;
  s->cstatus[cols[1]] = 0;
  // Unsorted input; the slack has no finite upper bound and moves by 0.
  std::vector<int> ind = {cols[1], cols[0]};
  if (slack >= 0) ind.insert(ind.begin(), slack);
  std::vector<double> val(ind.size(), 7.0);
  svec_packed list{(int)ind.size(), ind.data(), val.data()};
  splx_flip_deltas(&list, lp, env_clock(env));
  EXPECT_TRUE(std::is_sorted(ind.begin(), ind.end()));
  for (size_t k = 0; k < ind.size(); k++) {
    const double want = ind[k] == cols[0] ? 10.0 : ind[k] == cols[1] ? -10.0 : 0.0;
    EXPECT_EQ(val[k], want) << "column " << ind[k];
  }
}

// Flips alone: the statuses change, the deltas follow, and x_B updated by the
// combined column equals x_B recomputed from the factor.
TEST_F(Update, FlipsOnlyUpdateOfXbAgreesWithRecomputation) {
  splx_state *s = lp->splx;
  std::vector<int> ind = nonbasic_columns(2);
  ASSERT_EQ(ind.size(), 2u);
  for (int j : ind) s->cstatus[j] = 2 - s->cstatus[j];
  std::vector<double> val(2, 0.0);
  svec_packed flips{2, ind.data(), val.data()};
  splx_flip_deltas(&flips, lp, env_clock(env));
  ASSERT_EQ(splx_update_xb(env, lp, nullptr, -1, &flips, 0.0, 0.0), 0);
  const std::vector<double> updated(s->xB, s->xB + lp->data->nrows);
  expect_close(updated, fresh_xb(), "xB");
}

TEST_F(Update, UpdateXbRefusesIndicesOutsideTheProblem) {
  splx_state *s = lp->splx;
  const std::vector<double> before(s->xB, s->xB + lp->data->nrows);
  int bad[] = {lp->data->ncols_work};
  double v[] = {1.0};
  svec_packed flips{1, bad, v};
  EXPECT_EQ(splx_update_xb(env, lp, nullptr, -1, &flips, 0.0, 0.0), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(splx_update_xb(env, lp, nullptr, lp->data->nrows, nullptr, 0.0, 0.0),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(std::vector<double>(s->xB, s->xB + lp->data->nrows), before);
}

// A bound move without a leaving variable: the reduced cost keeps its value
// and takes the sign of the new status; a free variable that does not go to
// its upper bound keeps its sign.
TEST_F(Update, SignedCostOfABoundMove) {
  splx_state *s = lp->splx;
  const int q = nonbasic_columns(1).at(0);
  struct Case {
    int old_status, new_status;
    double want;
  } cases[] = {{0, 2, -0.5}, {2, 0, 0.5}, {3, 0, 0.5}, {3, 2, -0.5}};
  for (const Case &c : cases) {
    s->cstatus[q] = c.new_status;
    const int n = splx_update_signed_djs(env, lp, q, nullptr, -1, -1, 0.0, 0.0, 0.5, c.old_status,
                                         nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->d[q], c.want) << c.old_status << " -> " << c.new_status;
  }
}

TEST_F(Update, PricingRecomputeRestoresDualsAndCosts) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows, nv = lp->data->ncols_work;
  detclock *clock = env_clock(env);
  splx_compute_duals_djs(lp, clock);
  const std::vector<double> y(s->y, s->y + m), d(s->d, s->d + nv);
  std::fill(s->y, s->y + m, 3.0);
  std::fill(s->d, s->d + nv, -4.0);
  splx_pricing_recompute(lp, nullptr, nullptr, clock);
  expect_close(std::vector<double>(s->y, s->y + m), y, "y");
  expect_close(std::vector<double>(s->d, s->d + nv), d, "d");
}

// The dual phase-1 refresh lists each changed auxiliary value once, the
// given column first, then the flips in ascending order.
TEST_F(Update, AuxRefreshListsChangesOnce) {
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  const double tol = 1e-6;
  std::vector<int> cols = nonbasic_columns(3);
  ASSERT_EQ(cols.size(), 3u);
  s->cstatus[cols[0]] = 0;
  s->cstatus[cols[1]] = 2;
  s->cstatus[cols[2]] = 0;
  for (int j : cols) {
    s->d[j] = -1.0;  // dual infeasible
    dw->aux_value[j] = 0.0;
  }
  const int nv = lp->data->ncols_slk;
  std::vector<int> ind(nv);
  std::vector<double> val(nv);
  svec_packed list{0, ind.data(), val.data()};
  // Without an entering column only the given one is refreshed.
  EXPECT_EQ(dual_aux_refresh(&list, lp, -1, cols[1], env_clock(env), 0.0, tol), 1);
  EXPECT_EQ(ind[0], cols[1]);
  EXPECT_EQ(val[0], -1.0);
  // With one: the entering column, the given one, then the flips sorted;
  // a column listed twice counts once.
  list.len = 0;
  dw->aux_value[cols[1]] = 0.0;
  int fl[] = {cols[2], cols[0], cols[1]};
  double fv[] = {0, 0, 0};
  dw->flip_list.len = 3;
  std::copy(fl, fl + 3, dw->flip_list.ind);
  std::copy(fv, fv + 3, dw->flip_list.val);
  EXPECT_EQ(dual_aux_refresh(&list, lp, cols[2], cols[1], env_clock(env), 0.0, tol), 3);
  EXPECT_EQ(ind[0], cols[2]);
  EXPECT_EQ(ind[1], cols[1]);
  EXPECT_EQ(ind[2], cols[0]);
  EXPECT_EQ(val[0], 1.0);
  EXPECT_EQ(val[1], -1.0);
  for (int i = 0; i < std::max(lp->data->nrows, nv); i++) ASSERT_EQ(dw->work_ints[i], 0);
  // Nothing changes a second time.
  list.len = 0;
  EXPECT_EQ(dual_aux_refresh(&list, lp, cols[2], cols[1], env_clock(env), 0.0, tol), 0);
}

// Pivots of the dual phase 1: the auxiliary value of every column follows
// the sign of its updated reduced cost, and x_B stays the solution of the
// auxiliary problem, B x_B = -N aux, as a recomputation gives it.
TEST_F(Update, DualPhaseOnePivotsKeepAuxValuesAndXb) {
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const int m = d->nrows, nv = d->ncols_slk;
  detclock *clock = env_clock(env);
  s->method = SPLX_METHOD_DUAL;
  dw->dual_mode = 1;
  dw->dual_tol = 1e-6;
  splx_compute_duals_djs(lp, clock);
  for (int j = 0; j < nv; j++) dual_aux_classify(lp, j, dw->dual_tol);
  std::vector<double> rhs(m);
  auto phase1_xb = [&]() {
    dual_compute_basic_rhs(lp, rhs.data(), clock);
    std::vector<double> x(m);
    lu_ftran_dense(lp->factor, x.data(), rhs.data(), clock);
    return x;
  };
  std::vector<double> x0 = phase1_xb();
  std::copy(x0.begin(), x0.end(), s->xB);
  int infeasible = 0;
  for (int j = 0; j < nv; j++) infeasible += dw->aux_value[j] != 0.0;
  ASSERT_GT(infeasible, 0) << "the slack basis is dual feasible";
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
  int done = 0;
  for (int step = 0; step < 6; step++) {
    int q = -1, r = -1;
    for (int j = (3 * step) % nv, t = 0; t < nv && q < 0; t++, j = (j + 1) % nv) {
      if (s->cstatus[j] == 1) continue;
      svec_packed col{};
      lp_column_view(lp, j, &col);
      lu_ftran_sparse(lp->factor, &alpha, &col, clock);
      double best = 0.1;
      for (int i = 0; i < m; i++)
        if (std::fabs(alpha.val[i]) > best && s->head[i] < nv) {
          best = std::fabs(alpha.val[i]);
          r = i;
          q = j;
        }
    }
    if (q < 0) break;
    const int st = splx_basis_update(env, lp, r, 0, q, nullptr, nullptr, &alpha, nullptr, nullptr);
    ASSERT_TRUE(st == 0 || st == SPLX_REPAIRED) << st;
    done++;
    for (int j = 0; j < nv; j++) {
      const double kept = dw->aux_value[j];
      dual_aux_classify(lp, j, dw->dual_tol);
      EXPECT_EQ(dw->aux_value[j], kept) << "column " << j << " after pivot " << step;
    }
    expect_close(std::vector<double>(s->xB, s->xB + m), phase1_xb(), "x_B");
  }
  svec_indexed_free(env, &alpha);
  EXPECT_GE(done, 4);
  EXPECT_EQ(dw->flip_list.len, 0);
}

// Rows of the row-wise matrix as sorted (column, value) pairs.
std::vector<std::vector<std::pair<int, double>>> rows_of(const price_row_matrix *rm, int m) {
  std::vector<std::vector<std::pair<int, double>>> r(m);
  for (int i = 0; i < m; i++) {
    for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
      r[i].push_back({rm->col_index[p], rm->value[p]});
    std::sort(r[i].begin(), r[i].end());
  }
  return r;
}

// Pivots in which slacks enter and leave the basis keep the row-wise matrix
// equal to one built afresh for the basis reached.
TEST_F(Update, RowMatrixFollowsSlacksThroughPivots) {
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  const lp_data *d = lp->data;
  const int m = d->nrows;
  splx_state *s = lp->splx;
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
  int slack_in = 0, slack_out = 0, done = 0;
  for (int step = 0; step < 20; step++) {
    // Entering: slacks first on even steps, structurals on odd ones.
    int q = -1, r = -1;
    for (int t = 0; t < d->ncols_slk && q < 0; t++) {
      const int j = step % 2 == 0 ? (d->ncols_rng + t) % d->ncols_slk : (t + step) % d->ncols_slk;
      if (s->cstatus[j] == 1) continue;
      svec_packed col{};
      lp_column_view(lp, j, &col);
      lu_ftran_sparse(lp->factor, &alpha, &col, env_clock(env));
      double best = 0.1;
      for (int i = 0; i < m; i++)
        if (std::fabs(alpha.val[i]) > best && s->head[i] < d->ncols_slk) {
          best = std::fabs(alpha.val[i]);
          r = i;
          q = j;
        }
    }
    if (q < 0) break;
    const int p = s->head[r];
    if (q >= d->ncols_rng) slack_in++;
    if (p >= d->ncols_rng) slack_out++;
    const int st = splx_basis_update(env, lp, r, 0, q, nullptr, nullptr, &alpha, nullptr, nullptr);
    ASSERT_TRUE(st == 0 || st == SPLX_REPAIRED) << st;
    done++;
  }
  svec_indexed_free(env, &alpha);
  ASSERT_GE(done, 8);
  EXPECT_GT(slack_in, 0);
  EXPECT_GT(slack_out, 0);
  const price_row_matrix *rm = lp->price_rowmat;
  ASSERT_TRUE(rm && rm->valid && rm->partitions == 0);
  int st = 0;
  price_row_matrix *ref = price_row_matrix_alloc(env, m, rm->capacity + m, &st);
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(price_row_matrix_build(env, ref, lp, nullptr, nullptr, 0), 0);
  EXPECT_EQ(rows_of(rm, m), rows_of(ref, m));
  price_row_matrix_free_at(env, &ref);
}

}  // namespace

// The factor's stability test refuses a pending pivot whose element is zero
// (the entering column has no entry at the leaving position: the new basis
// would be singular) and a position outside the factor.  A refusal keeps
// nothing of the trial: the factor solves as before, and a sound pivot
// tried next is accepted and updated exactly.
TEST_F(Update, UnstableUpdateIsRefusedAndLeavesTheFactorUsable) {
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  detclock *clock = env_clock(env);
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
  // B x = b for a fixed right-hand side, through the factor as it stands.
  std::vector<double> b(m), x(m);
  for (int i = 0; i < m; i++) b[i] = 1.0 + 0.25 * i;
  auto residual = [&]() {
    lu_ftran_dense(lp->factor, x.data(), b.data(), clock);
    std::vector<double> r(b);
    for (int i = 0; i < m; i++) {
      svec_packed col{};
      lp_column_view(lp, s->head[i], &col);
      for (int k = 0; k < col.len; k++) r[col.ind[k]] -= col.val[k] * x[i];
    }
    double g = 0;
    for (int i = 0; i < m; i++) g = std::max(g, std::fabs(r[i]));
    return g;
  };
  ASSERT_LT(residual(), 1e-9);
  // A nonbasic structural with a zero and a sizeable entry in its FTRANed
  // column.
  int q = -1, r0 = -1, rbig = -1;
  for (int j = 0; j < d->ncols && q < 0; j++) {
    if (s->cstatus[j] == 1) continue;
    svec_packed col{};
    lp_column_view(lp, j, &col);
    lu_ftran_sparse_spike(lp->factor, &alpha, &col, clock);
    int zero = -1, big = -1;
    double best = 0.1;
    for (int i = 0; i < m; i++) {
      if (alpha.val[i] == 0.0 && zero < 0) zero = i;
      if (std::fabs(alpha.val[i]) > best) best = std::fabs(alpha.val[i]), big = i;
    }
    svec_indexed_clear(&alpha, clock);
    if (zero >= 0 && big >= 0) q = j, r0 = zero, rbig = big;
  }
  ASSERT_GE(q, 0) << "no column with both a zero and a usable pivot";
  svec_packed col{};
  lp_column_view(lp, q, &col);
  int st = 0;
  lu_check_update(lp, r0, &col, 0.0, 0, &st, clock);
  EXPECT_EQ(st, LUSTAT_UPDATE_UNSTABLE);
  st = 0;
  lu_check_update(lp, m, &col, 1.0, 0, &st, clock);
  EXPECT_EQ(st, LUSTAT_UPDATE_UNSTABLE) << "position outside the factor";
  st = 0;
  lu_check_update(lp, -1, &col, 1.0, 0, &st, clock);
  EXPECT_EQ(st, LUSTAT_UPDATE_UNSTABLE);
  EXPECT_LT(residual(), 1e-9) << "a refused trial changed the factor";
  // The sound pivot: checked, then carried out by the update.
  lu_ftran_sparse_spike(lp->factor, &alpha, &col, clock);
  const double pivot = alpha.val[rbig];
  svec_indexed_clear(&alpha, clock);
  st = 0;
  lu_check_update(lp, rbig, &col, pivot, 0, &st, clock);
  ASSERT_EQ(st, 0);
  const int leaving = s->head[rbig];
  s->head[rbig] = q;
  s->cstatus[q] = 1;
  s->cstatus[leaving] = 0;
  ASSERT_EQ(lu_update_after_pivot(env, lp, rbig, leaving, pivot), 0);
  EXPECT_LT(residual(), 1e-9) << "after the accepted update";
  svec_indexed_free(env, &alpha);
}

// A pivot of the dual engine: for the call the engine lends its working
// bounds, costs and reduced costs.  The update then takes the bounds of the
// view for the entering value, the leaving bound, the flips and the basic
// bounds, the view's cost for the basic cost, keeps the state's signed
// reduced costs for the engine to move.  x_B (flips through the dual
// record's sparse vectors) matches a fresh solve at the view's bounds.  When
// the factor takes no update (a refactorization interval of 1), the update
// refactorizes through the dual's refactorization instead.
TEST_F(Update, DualEngineViewPivotTakesTheLentData) {
  struct Case {
    int nflips;
    int refactor;
  };
  const Case cases[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.nflips * 10 + k.refactor);
    TearDown();
    reinv = k.refactor;
    SetUp();
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    dual_work *dw = lp->dual_work;
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    const int m = d->nrows, nv = d->ncols_work;
    detclock *clock = env_clock(env);
    s->method = SPLX_METHOD_DUAL;
    dw->dual_mode = 2;
    std::vector<double> lo(nv), up(nv), cost(nv), dj(nv);
    for (int j = 0; j < nv; j++) {
      lo[j] = -0.5 * (j % 2);
      up[j] = 1.0 + j % 3;
      cost[j] = 1.0 + 0.5 * j;
      dj[j] = s->cstatus[j] == 1 ? 0.0 : 0.25 + 0.01 * j;
      if (s->cstatus[j] == 3) s->cstatus[j] = 0;
    }
    // x_B = B^-1 (b - N x_N) with x_N at the view's bounds.
    auto view_xb = [&]() {
      std::vector<double> rhs(d->rhs, d->rhs + m), x(m);
      for (int j = 0; j < nv; j++) {
        if (s->cstatus[j] == 1) continue;
        const double v = s->cstatus[j] == 2 ? up[j] : lo[j];
        svec_packed col{};
        lp_column_view(lp, j, &col);
        for (int t = 0; t < col.len; t++) rhs[col.ind[t]] -= v * col.val[t];
      }
      lu_ftran_dense(lp->factor, x.data(), rhs.data(), clock);
      return x;
    };
    std::vector<double> x0 = view_xb();
    std::copy(x0.begin(), x0.end(), s->xB);
    std::vector<int> flips;
    int q = -1;
    for (int j = 0; j < d->ncols && q < 0; j++)
      if (s->cstatus[j] != 1) q = j;
    for (int j = q + 1; j < d->ncols && (int)flips.size() < k.nflips; j++)
      if (s->cstatus[j] != 1) flips.push_back(j);
    ASSERT_GE(q, 0);
    ASSERT_EQ((int)flips.size(), k.nflips);
    svec_indexed alpha{};
    ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
    svec_packed col{};
    lp_column_view(lp, q, &col);
    lu_ftran_sparse(lp->factor, &alpha, &col, clock);
    int r = -1;
    double best = 0.1;
    for (int i = 0; i < m; i++)
      if (std::fabs(alpha.val[i]) > best && s->head[i] < d->ncols_slk) best = std::fabs(alpha.val[i]), r = i;
    ASSERT_GE(r, 0);
    const int p = s->head[r];
    const std::vector<double> d_before(s->d, s->d + nv);
    std::vector<int> flip_status;
    for (int j : flips) flip_status.push_back(s->cstatus[j]);
    std::vector<double> fv(flips.size(), 0.0);
    svec_packed fl{(int)flips.size(), flips.data(), fv.data()};
    const int64_t factors = lp->splx_work->factor_count;
    dw->engine_view = dual_engine_view{lo.data(), up.data(), cost.data(), dj.data(), -1};
    const double change = 0.0;
    const int st = splx_basis_update(env, lp, r, 2, q, k.nflips ? &fl : nullptr, &change, &alpha,
                                     nullptr, nullptr);
    dw->engine_view = dual_engine_view{nullptr, nullptr, nullptr, nullptr, -1};
    svec_indexed_free(env, &alpha);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(s->head[r], q);
    EXPECT_EQ(s->cstatus[q], 1);
    EXPECT_EQ(s->cstatus[p], 2);
    for (size_t t = 0; t < flips.size(); t++) EXPECT_EQ(s->cstatus[flips[t]], 2 - flip_status[t]);
    EXPECT_EQ(s->cB[r], cost[q]);
    EXPECT_EQ(s->basic_lb[r], lo[q]);
    EXPECT_EQ(s->basic_ub[r], up[q]);
    if (k.refactor) {
      EXPECT_GT(lp->splx_work->factor_count, factors);
      EXPECT_EQ(lp->factor->update_count, 0);
    } else {
      EXPECT_EQ(std::vector<double>(s->d, s->d + nv), d_before);
      EXPECT_EQ(lp->splx_work->factor_count, factors);
      // The leaving variable rests at the view's upper bound.
      expect_close(std::vector<double>(s->xB, s->xB + m), view_xb(), "x_B");
    }
  }
}
