// Ratio tests: hand-made pivot rows and columns with known choices (ties,
// Harris groups, bound flips, step limits, tiny pivots), the long-step
// variant against the group loop, the primal tests and the flip lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/ratio.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "support/env_fixture.h"
#include "util/svec.h"

#pragma weak dual_shift_cost

namespace {

constexpr double INF = 1e20;

struct Entry {
  int index;
  double value;
};

// A problem of n structural columns over m 'L' rows (column j has cnt[j]
// unit entries in rows j, j+1, ... modulo m), every slack basic, and the
// ratio record with its context.
struct RatioFixture : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  ratio_work *rw = nullptr;
  svec_indexed row{};
  svec_indexed col{};
  int n = 0, m = 0;

  void make(int ncols, int nrows, const std::vector<double> &lb, const std::vector<double> &ub,
            std::vector<int> cnt = {}, int method = SPLX_METHOD_DUAL) {
    n = ncols;
    m = nrows;
    if (cnt.empty()) cnt.assign(n, 1);
    int st = 0;
    lp = lp_create(env, &st, "ratio");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg(n);
    std::vector<int> ind;
    std::vector<double> val, obj(n, 1.0), rhs(m, 1.0);
    std::vector<char> sense(m, 'L');
    std::vector<int> count(n);
    for (int j = 0; j < n; j++) {
      beg[j] = (int64_t)ind.size();
      for (int k = 0; k < cnt[j]; k++) {
        ind.push_back((j + k) % m);
        val.push_back(1.0);
      }
      count[j] = cnt[j];
    }
    ASSERT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         count.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                         nullptr, nullptr),
              0);
    ASSERT_EQ(lp_build_range_cols(env, lp), 0);
    ASSERT_EQ(lp_build_slack_list(env, lp), 0);
    ASSERT_EQ(lp_new_splx_state(env, lp, method), 0);
    ASSERT_EQ(lp_init_splx_work(env, lp, m, 0.01), 0);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    for (int j = 0; j < d->ncols_work; j++) {
      s->cstatus[j] = 0;
      s->d[j] = 0;
    }
    for (int j = 0; j < lp->splx_work->ncolmarks; j++) lp->splx_work->colmarks[j] = 0;
    for (int i = 0; i < m; i++) {
      s->head[i] = d->ncols_rng + i;
      s->cstatus[d->ncols_rng + i] = 1;
      s->d[d->ncols_rng + i] = SPLX_EXCLUDED;
      s->xB[i] = 0;
      s->basic_lb[i] = 0;
      s->basic_ub[i] = INF;
    }
    ASSERT_EQ(ratio_work_create(env, &rw, d->ncols_slk), 0);
    ratio_work_reset(env, rw, lp, 1e-9);
    rw->eps = 1e-6;
    rw->scale_tol = 1e-6;
    ASSERT_EQ(svec_indexed_alloc(env, &row, d->ncols_slk), 0);
    ASSERT_EQ(svec_indexed_alloc(env, &col, m), 0);
  }
  void release() {
    if (row.val) svec_indexed_free(env, &row);
    if (col.val) svec_indexed_free(env, &col);
    row = {};
    col = {};
    ratio_work_free(env, &rw);
    if (lp) lp_free(env, &lp);
    lp = nullptr;
  }
  void TearDown() override {
    release();
    EnvTest::TearDown();
  }
  void set_row(const std::vector<Entry> &e) {
    svec_indexed_clear(&row, env_clock(env));
    row.nnz = 0;
    for (const Entry &x : e) {
      row.val[x.index] = x.value;
      row.ind[row.nnz++] = x.index;
    }
  }
  void set_col(const std::vector<Entry> &e) {
    svec_indexed_clear(&col, env_clock(env));
    col.nnz = 0;
    for (const Entry &x : e) {
      col.val[x.index] = x.value;
      col.ind[col.nnz++] = x.index;
    }
  }
  void set_d(const std::vector<double> &d) {
    for (size_t j = 0; j < d.size(); j++) lp->splx->d[j] = d[j];
  }
  void agree(int N);
  std::vector<int> flips() {
    std::vector<int> out(rw->capacity);
    out.resize(ratio_flip_columns(rw, out.data(), nullptr));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// ---------------------------------------------------------------- set-up

// The set-ups of a primal and of a dual record clear the result, restore the
// pivot tolerance 1e-8 and take their Harris tolerance from EPRHS and EPOPT.
TEST_F(RatioFixture, PrimalAndDualSetUpsTakeTheirOwnTolerance) {
  make(3, 2, {0, 0, 0}, {INF, INF, INF});
  ASSERT_EQ(KLVsetdblparam(env, KLV_PARAM_EPRHS, 3e-7), 0);
  ASSERT_EQ(KLVsetdblparam(env, KLV_PARAM_EPOPT, 4e-8), 0);
  const struct {
    int (*init)(klvenv *, ratio_work *, klvlp *);
    double feas_tol;
  } cases[] = {{ratio_init_primal_record, 3e-7}, {ratio_init_dual_record, 4e-8}};
  for (const auto &c : cases) {
    rw->result_index = 2;
    rw->pivot_tol = 1e-3;
    rw->feas_tol = 1.0;
    ASSERT_EQ(c.init(env, rw, lp), 0);
    EXPECT_EQ(rw->result_index, -1);
    EXPECT_EQ(rw->leave_bound, 1);
    EXPECT_EQ(rw->pivot_tol, 1e-8);
    EXPECT_EQ(rw->feas_tol, c.feas_tol);
    EXPECT_EQ(rw->weighted_count, lp->data->ncols);
    EXPECT_EQ(c.init(env, nullptr, lp), KLVERR_NULL_POINTER);
  }
}

// ---------------------------------------------------------------- dual phase 2

struct DualCase {
  const char *name;
  std::vector<double> lb, ub;
  std::vector<Entry> alpha;
  std::vector<double> d;
  int dir;
  double delta, theta_max;
  int status, enter;
  double step, obj;
  std::vector<int> flips;
};

using RatioDual = RatioFixture;

TEST_F(RatioDual, TableOfChoices) {
  const double big = 1e75;
  const std::vector<DualCase> cases = {
      {"smallest ratio enters", {0, 0, 0}, {INF, INF, INF}, {{0, 1}, {1, 2}, {2, -1}},
       {4, 2, 1}, 'I', 1, big, 0, 1, 1.0, 1.0, {}},
      {"direction D mirrors", {0, 0, 0}, {INF, INF, INF}, {{0, -1}, {1, -2}, {2, 1}},
       {4, 2, 1}, 'D', 1, big, 0, 1, 1.0, 1.0, {}},
      {"boxed group flips, next enters", {0, 0, 0}, {1, 1, INF}, {{0, 1}, {1, 1}, {2, 1}},
       {1, 2, 3}, 'I', 1.5, big, 0, 1, 2.0, 2.0, {0}},
      {"slope used up by first group", {0, 0, 0}, {2, 1, INF}, {{0, 1}, {1, 1}, {2, 1}},
       {1, 2, 3}, 'I', 1.5, big, 0, 0, 1.0, 1.5, {}},
      {"Harris group takes the larger pivot", {0, 0}, {INF, INF}, {{0, 0.01}, {1, 1}},
       {0.01, 1.0 + 1e-8}, 'I', 1, big, 0, 1, 1.0 + 1e-8, 1.0 + 1e-8, {}},
      {"step limit before any breakpoint", {0, 0}, {INF, INF}, {{0, 1}, {1, 2}}, {10, 30},
       'I', 1, 3, 0, -1, 3.0, 3.0, {}},
      {"step limit after a flipped group", {0, 0}, {1, INF}, {{0, 1}, {1, 1}}, {1, 30}, 'I',
       5, 3, 0, -1, 3.0, 1 + 4 * 3.0, {0}},
      {"every group flips: last one enters", {0}, {1}, {{0, 1}}, {1}, 'I', 10, big, 0, 0, 1.0,
       10.0, {}},
      {"no candidate, unlimited", {0, 0}, {INF, INF}, {{0, -1}, {1, -2}}, {1, 1}, 'I', 1, big,
       2, -1, big, 0, {}},
      {"no candidate, limited", {0, 0}, {INF, INF}, {{0, -1}}, {1, 1}, 'I', 2, 5, 0, -1, 5.0,
       10.0, {}},
      {"tiny pivot against a large row", {0, 0}, {INF, INF}, {{0, 1e-9}, {1, -1e3}}, {1, 1},
       'I', 1, big, SPLX_UNSTABLE, 0, 1e9, 1e9, {}},
  };
  for (const DualCase &c : cases) {
    SCOPED_TRACE(c.name);
    make((int)c.lb.size(), 2, c.lb, c.ub);
    set_row(c.alpha);
    set_d(c.d);
    const int st = ratio_dual(env, rw, lp, c.dir, nullptr, &row, c.theta_max, c.delta, nullptr);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(rw->result_index, c.enter);
    if (c.status != 2) {
      EXPECT_NEAR(rw->step, c.step, 1e-12 * std::max(1.0, std::fabs(c.step)));
      EXPECT_NEAR(rw->obj_change, c.obj, 1e-9 * std::max(1.0, std::fabs(c.obj)));
    }
    EXPECT_EQ(flips(), c.flips);
    release();
  }
}

TEST_F(RatioDual, TiesKeepFirstAndPreferSparseColumns) {
  // Equal ratios and magnitudes: the first candidate is kept.
  make(3, 3, {0, 0, 0}, {INF, INF, INF}, {2, 2, 2});
  set_row({{2, 1}, {1, 1}});
  set_d({0, 1, 1});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 2);
}

TEST_F(RatioDual, PreferenceWeightFavoursFewerNonzeros) {
  make(2, 3, {0, 0}, {INF, INF}, {3, 1});
  set_row({{0, 1}, {1, 1}});
  set_d({1, 1});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
  // With the weighting off, the tie keeps the first listed candidate.
  rw->weighted_count = -1;
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
}

TEST_F(RatioDual, WeightingSwitchedOffByDifficultFactor) {
  make(2, 3, {0, 0}, {INF, INF}, {3, 1});
  lp->splx_work->markowitz = 0.1;
  set_row({{0, 1}, {1, 1}});
  set_d({1, 1});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->weighted_count, -1);
  EXPECT_EQ(rw->result_index, 0);
}

TEST_F(RatioDual, FreeColumnWithNegativeEntryOnlyWhenFreeColumnsExist) {
  make(2, 2, {-INF, 0}, {INF, INF});
  lp->splx->cstatus[0] = 3;
  set_row({{0, -1}, {1, 1}});
  set_d({-0.0, 5});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
  lp->splx_work->bound_kinds_ok = 1;
  lp->splx_work->free_count = 1;
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
}

TEST_F(RatioDual, NegativeRatioBeyondToleranceIsUnstable) {
  make(1, 1, {0}, {INF});
  set_row({{0, 1}});
  set_d({-1e-3});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), SPLX_UNSTABLE);
  EXPECT_EQ(rw->result_index, 0);
  rw->no_safety_checks = 1;
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
}

TEST_F(RatioDual, PivotRowFromBtranResultWhenEmpty) {
  make(3, 2, {0, 0, 0}, {INF, INF, INF}, {1, 1, 2});
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  svec_packed rho{};
  ASSERT_EQ(svec_packed_alloc(env, &rho, 2), 0);
  rho.len = 1;
  rho.ind[0] = 0;
  rho.val[0] = -1.0;  // alpha_j = -rho a_j = +a_j(row 0)
  set_row({});
  set_d({3, 1, 2});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', &rho, &row, 1e75, 1, nullptr), 0);
  // Row 0 holds columns 0 and 2 (and slack 0, basic): column 2 has the smaller ratio.
  EXPECT_EQ(rw->result_index, 2);
  EXPECT_DOUBLE_EQ(rw->step, 2.0);
  svec_packed_free(env, &rho);
}

TEST_F(RatioDual, ShiftOfWrongSignedCandidate) {
  if (!&dual_shift_cost) GTEST_SKIP() << "cost shifting not linked";
  make(1, 1, {0}, {INF});
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  lp->dual_work->dual_tol = 1e-9;
  for (int j = 0; j < lp->data->ncols_slk; j++) lp->dual_work->work_cost[j] = 0;
  splx_perturb_init(&lp->dual_work->perturb, env);
  rw->perturb = &lp->dual_work->perturb;
  set_row({{0, 1}});
  set_d({-1e-3});
  const int st = ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_GE(rw->step, 0.0);
  EXPECT_EQ(rw->perturb->n_shifts, 1);
}

TEST_F(RatioDual, RefusedShiftKeepsTheCandidate) {
  if (!&dual_shift_cost) GTEST_SKIP() << "cost shifting not linked";
  make(2, 1, {0, 0}, {INF, INF});
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  lp->dual_work->dual_tol = 1e-9;
  for (int j = 0; j < lp->data->ncols_slk; j++) lp->dual_work->work_cost[j] = 0;
  splx_perturb_init(&lp->dual_work->perturb, env);
  rw->perturb = &lp->dual_work->perturb;
  set_row({{0, 1}, {1, 1}});
  set_d({-2000, 5});  // a shift of 2000 is refused
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(rw->step, 0.0);
  EXPECT_EQ(rw->perturb->n_shifts, 0);
  EXPECT_EQ(lp->splx->d[0], -2000);
  // With shifting switched off the same row is a numerical failure.
  splx_perturb_set_shifting(rw->perturb, 0);
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), SPLX_UNSTABLE);
}

TEST_F(RatioDual, LongStepShiftsEnteringCostToZero) {
  if (!&dual_shift_cost) GTEST_SKIP() << "cost shifting not linked";
  make(2, 1, {0, 0}, {INF, INF});
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  lp->dual_work->dual_tol = 1e-9;
  for (int j = 0; j < lp->data->ncols_slk; j++) lp->dual_work->work_cost[j] = 1;
  splx_perturb_init(&lp->dual_work->perturb, env);
  rw->perturb = &lp->dual_work->perturb;
  rw->select_until_iter = SPLX_BL;
  set_row({{0, 1}, {1, 1}});
  set_d({-1e-3, 5});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(rw->step, 0.0);
  EXPECT_EQ(lp->splx->d[0], 0.0);
  EXPECT_EQ(rw->perturb->n_shifts, 1);
  EXPECT_NEAR(lp->dual_work->work_cost[0], 1 + 1e-3, 1e-15);
}

// ---------------------------------------------------------------- long step

TEST_F(RatioDual, LongStepMatchesHandResult) {
  make(3, 2, {0, 0, 0}, {1, 1, INF});
  rw->select_until_iter = SPLX_BL;
  set_row({{0, 1}, {1, 1}, {2, 1}});
  set_d({1, 2, 3});
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 1.5, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
  EXPECT_DOUBLE_EQ(rw->step, 2.0);
  EXPECT_NEAR(rw->obj_change, 2.0, 1e-12);
  EXPECT_EQ(flips(), std::vector<int>{0});
  std::vector<int> pos(rw->capacity);
  EXPECT_EQ(ratio_dual_flip_positions(rw, pos.data(), nullptr), 1);
}

TEST_F(RatioDual, LongStepLimitAndUnbounded) {
  make(2, 2, {0, 0}, {1, 1});
  rw->select_until_iter = SPLX_BL;
  set_row({{0, 1}, {1, 1}});
  set_d({1, 2});
  // The slope stays negative past every breakpoint: unbounded.
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1e75, 5, nullptr), 2);
  // A step limit between the breakpoints flips the first only.
  EXPECT_EQ(ratio_dual(env, rw, lp, 'I', nullptr, &row, 1.5, 5, nullptr), 0);
  EXPECT_EQ(rw->result_index, -1);
  EXPECT_EQ(flips(), std::vector<int>{0});
  EXPECT_NEAR(rw->obj_change, 1.0 + (5 - 1) * 1.5, 1e-12);
}

// With well separated breakpoints (no Harris ties) the selection variant and
// the group loop take the same entering column, step and flips.
// The wider row keeps more than 128 candidates, so the group loop works on
// the split candidate list.
TEST_F(RatioDual, LongStepAgreesWithGroupLoop) {
  for (int N : {40, 400}) {
    SCOPED_TRACE(N);
    agree(N);
    release();
  }
}

void RatioFixture::agree(int N) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<double> lb(N, 0), ub(N);
  for (int j = 0; j < N; j++) ub[j] = j % 7 == 6 ? INF : 0.5 + 2 * U(gen);
  make(N, 4, lb, ub);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<Entry> e;
    std::vector<double> d(N);
    for (int j = 0; j < N; j++) {
      d[j] = 0.01 * j + 0.001 * U(gen);  // ratios well apart
      if (U(gen) < 0.5) e.push_back({j, (U(gen) < 0.8 ? 1 : -1) * (0.2 + U(gen))});
    }
    const int dir = trial % 2 ? 'I' : 'D';
    if (dir == 'D')
      for (Entry &x : e) x.value = -x.value;
    set_row(e);
    set_d(d);
    const double delta = 0.1 + 5 * U(gen);
    rw->select_until_iter = 0;
    const int st1 = ratio_dual(env, rw, lp, dir, nullptr, &row, 1e75, delta, nullptr);
    const int q1 = rw->result_index;
    const double s1 = rw->step, o1 = rw->obj_change;
    const std::vector<int> f1 = flips();
    rw->select_until_iter = SPLX_BL;
    const int st2 = ratio_dual(env, rw, lp, dir, nullptr, &row, 1e75, delta, nullptr);
    SCOPED_TRACE(trial);
    // Passing every breakpoint: the selection reports the unbounded row,
    // the group loop falls back on the last passed group.
    if (st2 == 2) continue;
    ASSERT_EQ(st1, st2);
    EXPECT_EQ(q1, rw->result_index);
    EXPECT_DOUBLE_EQ(s1, rw->step);
    EXPECT_NEAR(o1, rw->obj_change, 1e-9 * std::max(1.0, std::fabs(o1)));
    EXPECT_EQ(f1, flips());
    // Properties: the entering ratio is the step, the flips are boxed
    // columns with ratios below it, and the dual objective does not worsen.
    EXPECT_GE(rw->obj_change, -1e-9);
    for (int j : f1) {
      EXPECT_LT(ub[j], INF);
      EXPECT_LE(d[j] / std::fabs(row.val[j]), rw->step + 1e-12);
    }
  }
}

// ---------------------------------------------------------------- dual phase 1

struct RatioDualPhase1 : RatioFixture {
  void flags(const std::vector<int> &inc, const std::vector<int> &dec) {
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    for (size_t j = 0; j < inc.size(); j++) lp->dual_work->aux_feasible[j] = inc[j];
    for (size_t j = 0; j < dec.size(); j++) lp->dual_work->aux_infeasible[j] = dec[j];
  }
};

TEST_F(RatioDualPhase1, GroupsPassWhileSlopeLasts) {
  make(3, 2, {0, 0, 0}, {INF, INF, INF});
  flags({1, 1, 0}, {0, 0, 1});
  set_row({{0, 1}, {1, 1}, {2, 1}});
  set_d({1, 2, -0.5});  // column 2 may only decrease: not a candidate for +1
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1.5, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
  EXPECT_EQ(rw->flip_start, 1);
  EXPECT_EQ(rw->flip_len, 2);
  EXPECT_NEAR(rw->step, 2.0, 1e-12);
  EXPECT_NEAR(rw->obj_change, 1.5 * 1 + 0.5 * 1, 1e-8);
  std::vector<int> pos(rw->capacity);
  ASSERT_EQ(ratio_dual_flip_positions(rw, pos.data(), nullptr), 1);
  EXPECT_EQ(rw->cand_index[pos[0]], 0);
  EXPECT_EQ(flips(), (std::vector<int>{0, 1}));
}

TEST_F(RatioDualPhase1, SlopeAtToleranceEndsLoop) {
  make(2, 2, {0, 0}, {INF, INF});
  flags({1, 1}, {0, 0});
  set_row({{0, 1}, {1, 1}});
  set_d({1, 2});
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1 + 0.5e-6, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(rw->flip_start, 0);
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1 + 4e-6, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
}

TEST_F(RatioDualPhase1, DecreasingEntriesAndFreeBoxes) {
  make(2, 2, {-INF, 0}, {INF, INF});
  flags({0, 1}, {1, 0});
  lp->splx->cstatus[0] = 3;
  lp->splx_work->bound_kinds_ok = 1;
  lp->splx_work->free_count = 1;
  // Column 0 may decrease (negative entry, negative reduced cost): ratio 1,
  // and as a free column it uses twice its magnitude.
  set_row({{0, -1}, {1, 1}});
  set_d({-1, 3});
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1.5, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 2.5, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
  // A box of width 1 when no free columns were classified.
  lp->splx_work->free_count = 0;
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1.5, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1);
}

TEST_F(RatioDualPhase1, SlightlyNegativeCostIsShifted) {
  if (!&dual_shift_cost) GTEST_SKIP() << "cost shifting not linked";
  make(2, 1, {0, 0}, {INF, INF});
  flags({1, 1}, {0, 0});
  lp->dual_work->dual_tol = 1e-7;
  lp->dual_work->dual_mode = 1;
  for (int j = 0; j < lp->data->ncols_slk; j++) lp->dual_work->work_cost[j] = 0;
  splx_perturb_init(&lp->dual_work->perturb, env);
  rw->perturb = &lp->dual_work->perturb;
  rw->feas_tol = 1e-6;
  set_row({{0, 1}, {1, 1}});
  set_d({-5e-7, 3});
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(rw->perturb->n_shifts, 1);
  EXPECT_NEAR(rw->step, 5e-7, 1e-15);
  EXPECT_GT(lp->splx->d[0], 0.0);
}

TEST_F(RatioDualPhase1, MoreThanThousandGroupsStopFlipping) {
  const int N = 1100;
  make(N, 1, std::vector<double>(N, 0), std::vector<double>(N, INF));
  std::vector<int> inc(N, 1);
  flags(inc, {});
  std::vector<Entry> e;
  std::vector<double> d(N);
  for (int j = 0; j < N; j++) {
    e.push_back({j, 1});
    d[j] = j + 1;
  }
  set_row(e);
  set_d(d);
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1e9, nullptr), 0);
  EXPECT_EQ(rw->result_index, 1000);
  EXPECT_EQ(rw->flip_start, 1000);
  // Marks are cleared at the end.
  for (int k = 0; k < rw->capacity; k++) ASSERT_EQ(rw->cand_mark[k], 0);
}

TEST_F(RatioDualPhase1, EmptyRowAndStepLimit) {
  make(2, 2, {0, 0}, {INF, INF});
  flags({0, 0}, {0, 0});
  set_row({{0, 1}});
  set_d({1, 1});
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 1e75, 1, nullptr), 2);
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 4, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, -1);
  EXPECT_DOUBLE_EQ(rw->obj_change, 4.0);
  flags({1, 0}, {0, 0});
  EXPECT_EQ(ratio_dual_phase1(env, rw, lp, 'I', nullptr, &row, 0.5, 1, nullptr), 0);
  EXPECT_EQ(rw->result_index, -1);
  EXPECT_DOUBLE_EQ(rw->step, 0.5);
}

// ---------------------------------------------------------------- primal

struct RatioPrimal : RatioFixture {
  void basic(int pos, int var, double x, double l, double u) {
    splx_state *s = lp->splx;
    const int old = s->head[pos];
    s->cstatus[old] = 0;
    s->head[pos] = var;
    s->cstatus[var] = 1;
    s->xB[pos] = x;
    s->basic_lb[pos] = l;
    s->basic_ub[pos] = u;
  }
};

TEST_F(RatioPrimal, HarrisGroupAndLeavingBound) {
  make(3, 3, {0, 0, 0}, {INF, INF, INF}, {}, SPLX_METHOD_PRIMAL);
  const int s0 = lp->data->ncols_rng;
  basic(0, s0, 4, 0, INF);
  basic(1, s0 + 1, 2, 0, INF);
  basic(2, s0 + 2, 0, -INF, 1);
  set_col({{0, 1}, {1, 2}, {2, -1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 0, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 1);  // ratio 1 with the larger pivot
  EXPECT_DOUBLE_EQ(rw->step, 1.0);
  EXPECT_EQ(rw->leave_bound, 0);
  EXPECT_DOUBLE_EQ(rw->obj_change, -1.0);
  // Without position 1 the one reaching its upper bound leaves.
  set_col({{0, 1}, {2, -1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 0, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 2);
  EXPECT_EQ(rw->leave_bound, 2);
  // 'D' mirrors the signs.
  set_col({{0, -1}, {2, 1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'D', &col, 0, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 2);
}

TEST_F(RatioPrimal, StepLimitAndUnbounded) {
  make(2, 2, {0, -INF}, {3, INF}, {}, SPLX_METHOD_PRIMAL);
  const int s0 = lp->data->ncols_rng;
  basic(0, s0, 10, 0, INF);
  set_col({{0, 1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 0, -2, 3), 0);
  EXPECT_EQ(rw->result_index, -1);
  EXPECT_EQ(rw->leave_bound, 2);
  EXPECT_DOUBLE_EQ(rw->obj_change, -6.0);
  EXPECT_EQ(ratio_primal(env, rw, lp, 'D', &col, 0, -2, 3), 0);
  EXPECT_EQ(rw->leave_bound, 0);
  set_col({{0, -1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 1, -2, 1e75), 2);
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 1, -2, 5), 0);
  EXPECT_EQ(rw->leave_bound, 3);  // a free entering column stays between bounds
}

TEST_F(RatioPrimal, TinyPivotRefused) {
  make(2, 2, {0, 0}, {INF, INF}, {}, SPLX_METHOD_PRIMAL);
  const int s0 = lp->data->ncols_rng;
  basic(0, s0, 0, 0, INF);
  basic(1, s0 + 1, 0, -INF, INF);
  set_col({{0, 1e-9}, {1, 1e3}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 0, -1, 1e75), SPLX_UNSTABLE);
  EXPECT_EQ(rw->result_index, 0);
}

TEST_F(RatioPrimal, PreferenceWeightFavoursDenserStructural) {
  make(3, 3, {0, 0, 0}, {INF, INF, INF}, {1, 3, 1}, SPLX_METHOD_PRIMAL);
  basic(0, 0, 1, 0, INF);
  basic(1, 1, 1, 0, INF);
  set_col({{0, 1}, {1, 1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 2, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 1);
  rw->weighted_count = -1;
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 2, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 0);
}

TEST_F(RatioPrimal, Phase1PassesBreakpoints) {
  make(2, 2, {0, 0}, {5, INF}, {}, SPLX_METHOD_PRIMAL);
  const int s0 = lp->data->ncols_rng;
  // Position 0: column 0 at -2, below its lower bound 0 (phase-1 bounds
  // -inf..0, cost -1); position 1: a feasible slack at 10.
  basic(0, 0, -2, -INF, 0);
  basic(1, s0 + 1, 10, 0, INF);
  const double p1cost[2] = {-1, 0};
  rw->p1cost = p1cost;
  set_col({{0, -1}, {1, 1}});
  EXPECT_EQ(ratio_primal_phase1(env, rw, lp, 'I', &col, -3, 1e75), 0);
  EXPECT_EQ(rw->result_index, 1);
  EXPECT_DOUBLE_EQ(rw->step, 10.0);
  EXPECT_NEAR(rw->obj_change, -3 * 2 - 2 * 5 - 1 * 3, 1e-7);
  EXPECT_EQ(rw->leave_bound, 0);
  std::vector<int> f(rw->capacity);
  ASSERT_EQ(ratio_primal_flip_list(rw, f.data(), nullptr), 1);
  EXPECT_EQ(f[0], 0);
  // A slope that turns at the first breakpoint: position 0 leaves there,
  // at its lower bound 0.
  EXPECT_EQ(ratio_primal_phase1(env, rw, lp, 'I', &col, -0.5, 1e75), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_DOUBLE_EQ(rw->step, 2.0);
  EXPECT_EQ(rw->leave_bound, 0);
  EXPECT_EQ(ratio_primal_flip_list(rw, f.data(), nullptr), 0);
}

TEST_F(RatioPrimal, Phase1NoCandidateAndLimit) {
  make(1, 1, {0}, {INF}, {}, SPLX_METHOD_PRIMAL);
  set_col({{0, -1}});
  EXPECT_EQ(ratio_primal_phase1(env, rw, lp, 'I', &col, -1, 1e75), 2);
  EXPECT_EQ(ratio_primal_phase1(env, rw, lp, 'I', &col, -1, 4), 0);
  EXPECT_EQ(rw->result_index, -1);
  EXPECT_DOUBLE_EQ(rw->obj_change, -4.0);
  EXPECT_EQ(rw->leave_bound, 2);
}

// The primal record's working bounds and tolerances as the ratio tests see
// them, with its perturbation record for the shifts.
struct PrimalShiftView {
  std::vector<double> lower, upper;
  double scale_tol = 1e-6, base_tol = 1e-6, cur_tol = 1e-6, dual_tol = 1e-6;
  int phase = 2, moved = 0;
  splx_perturb rec{};
  splx_primal_view view{};
  PrimalShiftView(klvenv *env, klvlp *lp) {
    const lp_data *d = lp->data;
    for (int j = 0; j < d->ncols_work; j++) {
      lower.push_back(splx_lower(lp, j));
      upper.push_back(splx_upper(lp, j));
    }
    splx_perturb_init(&rec, env);
    view.lower = lower.data();
    view.upper = upper.data();
    view.scale_tol = &scale_tol;
    view.base_tol = &base_tol;
    view.cur_tol = &cur_tol;
    view.dual_tol = &dual_tol;
    view.phase = &phase;
    view.nbounds = d->ncols_work;
    view.bounds_moved = &moved;
  }
};

// A leaving variable slightly beyond the bound it stops at: without a
// perturbation record the negative step is refused; with one, its bound
// moves outward (ten tolerances), the pivot goes ahead with a step of about
// zero, and removing the shifts gives the bound back.
TEST_F(RatioPrimal, LeavingBoundShiftedForANearZeroStep) {
  make(2, 2, {0, 0}, {INF, INF}, {}, SPLX_METHOD_PRIMAL);
  const int s0 = lp->data->ncols_rng;
  basic(0, 0, -5e-7, 0, INF);
  basic(1, s0 + 1, 10, 0, INF);
  set_col({{0, 1}, {1, 1}});
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 1, -1, 1e75), SPLX_UNSTABLE);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_LT(rw->step, 0);

  PrimalShiftView pv(env, lp);
  rw->perturb = &pv.rec;
  rw->primal = &pv.view;
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &col, 1, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_NEAR(rw->step, 1e-5 - 5e-7, 1e-15);
  EXPECT_EQ(rw->leave_bound, 0);
  EXPECT_DOUBLE_EQ(lp->splx->basic_lb[0], -1e-5);
  EXPECT_DOUBLE_EQ(pv.lower[0], -1e-5);
  EXPECT_EQ(pv.rec.n_shifts, 1);
  EXPECT_EQ(pv.moved, 1);

  primal_perturb_remove(&pv.rec, env, lp, &pv.view);
  EXPECT_EQ(pv.lower[0], 0.0);
  EXPECT_EQ(pv.rec.n_shifts, 0);
  EXPECT_EQ(pv.moved, 0);
}

// A basic artificial variable just above zero is never shifted: its working
// bounds go back to zero at every factorization, so a shift would be undone
// and the run would go back and forth between the phases.  It leaves with a
// step of zero instead, in phase 2 and in phase 1.
TEST_F(RatioPrimal, ArtificialJustBeyondZeroLeavesWithoutShift) {
  make(2, 2, {0, 0}, {INF, INF}, {}, SPLX_METHOD_PRIMAL);
  const int art = splx_add_artificial(lp, 1);
  ASSERT_GE(art, lp->data->ncols_slk);
  PrimalShiftView pv(env, lp);
  rw->perturb = &pv.rec;
  rw->primal = &pv.view;
  rw->feas_tol = 1e-8;
  for (int phase : {2, 1}) {
    SCOPED_TRACE(phase);
    basic(0, lp->data->ncols_rng, 10, 0, INF);
    basic(1, art, 5e-9, 0, 0);
    set_col({{0, 1}, {1, -0.01}});
    pv.phase = phase;
    const double p1cost[2] = {0, 0};
    rw->p1cost = phase == 1 ? p1cost : nullptr;
    const int st = phase == 2 ? ratio_primal(env, rw, lp, 'I', &col, 0, -1, 1e75)
                              : ratio_primal_phase1(env, rw, lp, 'I', &col, -0.01, 1e75);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rw->result_index, 1);
    EXPECT_EQ(rw->step, 0.0);
    EXPECT_EQ(pv.rec.n_shifts, 0);
    EXPECT_EQ(pv.upper[art], 0.0);
    EXPECT_EQ(lp->splx->basic_ub[1], 0.0);
  }
  rw->p1cost = nullptr;
}

TEST_F(RatioPrimal, MissingStateIsRefusedSafely) {
  make(1, 1, {0}, {INF}, {}, SPLX_METHOD_PRIMAL);
  lp->splx->xB[0] = 1;
  // List entries beyond the rows are ignored.
  svec_indexed wide{};
  ASSERT_EQ(svec_indexed_alloc(env, &wide, 8), 0);
  wide.nnz = 2;
  wide.ind[0] = 0;
  wide.val[0] = 1;
  wide.ind[1] = 7;
  wide.val[7] = 1e6;
  EXPECT_EQ(ratio_primal(env, rw, lp, 'I', &wide, 0, -1, 1e75), 0);
  EXPECT_EQ(rw->result_index, 0);
  EXPECT_EQ(rw->max_alpha, 1.0);
  EXPECT_EQ(ratio_primal(env, rw, nullptr, 'I', &wide, 0, -1, 1e75), SPLX_UNSTABLE);
  svec_indexed_free(env, &wide);
}

// ---------------------------------------------------------------- the dual record's ratio record

// Preparing the dual record sets up its ratio record for the run: no
// result, the column-count preference over the structural columns (off with
// hidden parameter 1068), pivot tolerance 1e-8, Harris tolerance EPOPT, and
// the record's own perturbation record for shifts.
TEST_F(RatioDual, DualRecordPreparesItsRatioRecord) {
  struct Case {
    int hidden1068;
    int weighted;
  };
  for (const Case c : {Case{0, 3}, Case{1, -1}}) {
    SCOPED_TRACE(c.hidden1068);
    make(3, 2, {0, 0, 0}, {1, 1, 1}, {1, 2, 1});
    ASSERT_EQ(param_set_int(env, 1068, c.hidden1068), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_EPOPT, 1e-7), 0);
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    const ratio_work *r = lp->dual_work->ratio;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->result_index, -1);
    EXPECT_EQ(r->weighted_count, c.weighted);
    EXPECT_EQ(r->col_counts, lp->data->matcnt);
    EXPECT_EQ(r->pivot_tol, 1e-8);
    EXPECT_EQ(r->feas_tol, 1e-7);
    EXPECT_EQ(r->perturb, &lp->dual_work->perturb);
    release();
  }
}

}  // namespace
