// Scaling: power-of-two factors, the needs-scaling test, the column factor
// limits, the geometric pass limit, applying and removing the factors, the
// scaling state and running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "env/mem.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp_query_fixture.h"
#include "support/refusing_allocator.h"

using namespace lp_query_test;

namespace {

struct Scale : ModelTest {};

// One row per entry list; every column has its entries in the rows given.
model matrix(std::vector<std::vector<std::pair<int, double>>> cols, int nrows) {
  model m;
  for (int i = 0; i < nrows; i++) m.add_row('L', 1.0);
  for (auto &c : cols) m.add_col(1.0, 0.0, 10.0, c);
  return m;
}

std::vector<double> stored_values(const klvlp *lp) {
  const lp_data *d = lp->data;
  std::vector<double> v;
  for (int j = 0; j < d->ncols_rng; j++)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) v.push_back(d->matval[k]);
  for (int j = 0; j < d->ncols_rng; j++) {
    v.push_back(d->obj[j]);
    v.push_back(d->lb[j]);
    v.push_back(d->ub[j]);
  }
  for (int i = 0; i < d->nrows; i++) v.push_back(d->rhs[i]);
  return v;
}

TEST(ScaleRounding, PowersOfTwo) {
  const struct {
    double in, out;
  } cases[] = {{3.0, 2.0},   {3.1, 4.0},      {0.375, 0.5},      {1.5, 1.0},
               {0.75, 1.0},  {1.0, 1.0},      {1000.0, 1024.0},  {0.001, 1.0 / 1024},
               {385.0, 512.0}, {0.0029, 1.0 / 512}};
  for (auto &c : cases) EXPECT_EQ(lp_scale_round_pow2(c.in), c.out) << c.in;
  EXPECT_EQ(lp_scale_round_pow2(1e80), lp_scale_round_pow2(1e75));
  for (double v : {1e-30, 7.0, 1e30}) {
    double h = lp_scale_round_pow2(v);
    int e = 0;
    EXPECT_EQ(std::frexp(h, &e), 0.5);  // a power of two
    EXPECT_GE(v / h, 0.75);
    EXPECT_LE(v / h, 1.5);
  }
}

TEST_F(Scale, NeedsScalingTest) {
  const struct {
    std::vector<double> vals;
    int mode_after;
  } cases[] = {
      {{1.0, 11.0}, 0},      // largest above 10
      {{0.5, 5.0}, -2},      // spread exactly 10
      {{0.09, 0.5}, 0},      // smallest below 0.1
      {{1e-14, 1e-13}, -2},  // nothing significant
      {{0.5, 3.0}, -2},
  };
  for (auto &c : cases) {
    std::vector<std::vector<std::pair<int, double>>> cols;
    for (size_t k = 0; k < c.vals.size(); k++) cols.push_back({{(int)k, c.vals[k]}});
    klvlp *lp = make(matrix(cols, (int)c.vals.size()));
    lp_scale(env(), lp, 0);
    EXPECT_EQ(lp->data->scale_mode, c.mode_after) << c.vals[0] << " " << c.vals[1];
    EXPECT_EQ(lp_is_scaled(lp), c.mode_after == 0);
    if (c.mode_after == -2) {
      lp_scale(env(), lp, 1);  // the mark stays for every mode
      EXPECT_EQ(lp->data->scale_mode, -2);
      EXPECT_EQ(lp->data->rowscale, nullptr);
    }
  }
}

TEST_F(Scale, NothingToScaleWithoutRowsOrColumns) {
  model rows_only;
  rows_only.add_row('E', 1.0);
  klvlp *lp = make(rows_only);
  lp_scale(env(), lp, 0);
  EXPECT_EQ(lp->data->scale_mode, -1);
  EXPECT_FALSE(lp_is_scaled(lp));
}

TEST_F(Scale, EquilibrationFactors) {
  // Row 0: 1 (col 0) and 0.1 (col 1); row 1: 20 (col 0).  Row factors 1
  // and 20; column factors 1 and 0.1, rounded to 1/8.
  model m = matrix({{{0, 1.0}, {1, 20.0}}, {{0, 0.1}}}, 2);
  klvlp *lp = make(m);
  lp_scale(env(), lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(lp->data->rowscale[0], 1.0);
  EXPECT_EQ(lp->data->rowscale[1], 16.0);
  EXPECT_EQ(lp->data->colscale[0], 1.0);
  EXPECT_EQ(lp->data->colscale[1], 0.125);
  // A column whose bounds are 1e-9 apart is not squeezed below 2e-10:
  // 2.1e-10 / 1e-9 = 0.21, rounded to 0.25.
  m.ub[1] = 1e-9;
  klvlp *q = make(m);
  lp_scale(env(), q, 0);
  EXPECT_EQ(q->data->colscale[1], 0.25);
}

TEST_F(Scale, ApplyRemoveAndReapply) {
  model m = small_model();
  klvlp *lp = make(m);
  const std::vector<double> user = stored_values(lp);
  lp_scale(env(), lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  const std::vector<double> scaled = stored_values(lp);
  EXPECT_NE(scaled, user);
  // Powers of two: removing the factors gives the user's values exactly.
  lp_unscale_data(env(), lp);
  EXPECT_FALSE(lp_is_scaled(lp));
  EXPECT_TRUE(lp_has_scale_factors(lp));
  EXPECT_EQ(stored_values(lp), user);
  double *kept = lp->data->rowscale;
  lp_scale(env(), lp, 0);  // the kept factors are applied again
  EXPECT_EQ(lp->data->rowscale, kept);
  EXPECT_EQ(stored_values(lp), scaled);
  {
    lp_user_units units(env(), lp);
    EXPECT_EQ(stored_values(lp), user);
  }
  EXPECT_EQ(stored_values(lp), scaled);
  // Another mode goes through the unscaled state.
  lp_scale(env(), lp, 1);
  EXPECT_EQ(lp->data->scale_mode, 1);
  EXPECT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(lp_unscale_prob(env(), lp), 0);
  EXPECT_EQ(lp->data->scale_mode, -1);
  EXPECT_FALSE(lp_has_scale_factors(lp));
  EXPECT_EQ(stored_values(lp), user);
}

TEST_F(Scale, ScalingDropsExplicitZeros) {
  model m = matrix({{{0, 0.0}, {1, 50.0}}, {{0, 1.0}, {1, 2.0}}}, 2);
  klvlp *lp = make(m);
  ASSERT_EQ(lp->data->matcnt[0], 2);
  lp_scale(env(), lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(lp->data->matcnt[0], 1);
  EXPECT_EQ(lp->data->matind[lp->data->matbeg[0]], 1);
  lp_unscale_data(env(), lp);
  EXPECT_EQ(lp->data->matcnt[0], 1);
}

TEST_F(Scale, StartValuesFollowTheFactors) {
  model m = small_model();
  klvlp *lp = make(m);
  ASSERT_EQ(lp_new_warmstart(env(), lp), 0);
  lp_warmstart *ws = lp->warmstart;
  ws->x = env_calloc_array<double>(env(), lp->data->colspace);
  ws->slack = env_calloc_array<double>(env(), lp->data->rowspace);
  for (int j = 0; j < 5; j++) ws->x[j] = j + 0.5;
  for (int i = 0; i < 4; i++) ws->slack[i] = i - 1.0;
  lp_scale(env(), lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  for (int j = 0; j < 5; j++) EXPECT_EQ(ws->x[j], (j + 0.5) * lp->data->colscale[j]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(ws->slack[i], (i - 1.0) / lp->data->rowscale[i]);
  lp_unscale_data(env(), lp);
  for (int j = 0; j < 5; j++) EXPECT_EQ(ws->x[j], j + 0.5);
}

TEST_F(Scale, GeometricPassesAreLimited) {
  // Entries spread over many orders of magnitude in a pattern that needs
  // several passes to settle.
  std::vector<std::vector<std::pair<int, double>>> cols;
  const int n = 8;
  for (int j = 0; j < n; j++) {
    std::vector<std::pair<int, double>> c;
    for (int i = 0; i < n; i++)
      if ((i + j) % 3 != 1) c.push_back({i, std::pow(10.0, ((i * 7 + j * 3) % 11) - 5)});
    cols.push_back(c);
  }
  model m = matrix(cols, n);
  klvlp *lp = make(m);
  int passes = -1;
  ASSERT_EQ(lp_scale_geometric_limited(env(), lp, 1000, &passes), 0);
  const int free_passes = passes;
  EXPECT_GT(free_passes, 2);
  ASSERT_EQ(lp_scale_geometric_limited(env(), lp, 2, &passes), 0);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(lp->data->scale_mode, 1);
  ASSERT_EQ(lp_scale_geometric_limited(env(), lp, 0, &passes), 0);
  EXPECT_EQ(passes, 0);
  // The default limit stops the passes even when they have not settled.
  ASSERT_EQ(lp_scale_geometric_limited(env(), lp, LP_SCALE_GEOMETRIC_PASSES, &passes), 0);
  EXPECT_EQ(passes, std::min(free_passes, LP_SCALE_GEOMETRIC_PASSES));
  lp_scale(env(), lp, 1);
  EXPECT_TRUE(lp_is_scaled(lp));
  // Columns whose entries differ by at most 10/9: no geometric pass.
  klvlp *q = make(matrix({{{0, 100.0}, {1, 105.0}}, {{0, 0.01}}}, 2));
  ASSERT_EQ(lp_scale_geometric_limited(env(), q, 1000, &passes), 0);
  EXPECT_EQ(passes, 0);
}

TEST_F(Scale, RangeColumnsAndRangeValues) {
  model m = small_model();
  klvlp *lp = make(m);
  lp_scale(env(), lp, 1);
  ASSERT_TRUE(lp_is_scaled(lp));
  // The range value itself is never scaled; its range column carries it.
  EXPECT_EQ(lp->data->rngval[3], 5.0);
  double r = 0;
  EXPECT_EQ(lp_get_coef(env(), lp, 3, -2, &r), 0);
  EXPECT_EQ(r, 5.0);
  lp_drop_scaling(env(), lp);
  EXPECT_EQ(lp->data->rngval[3], 5.0);
  EXPECT_EQ(lp->data->ub[5], 5.0);
}

using refusing_allocator = kalvo_test::countdown_allocator;

TEST(ScaleMemory, WarnsOnceAndStaysUnscaled) {
  for (int mode : {0, 1}) {
    refusing_allocator a;
    env_holder h(&a.base);
    ASSERT_NE(h.env, nullptr);
    klvlp *lp = build(h.env, small_model());
    ASSERT_NE(lp, nullptr);
    a.fail_next = 1;
    lp_scale(h.env, lp, mode);
    a.fail_next = 0;
    EXPECT_FALSE(lp_is_scaled(lp));
    EXPECT_EQ(lp->data->scale_mode, -1);
    EXPECT_EQ(lp->data->rowscale, nullptr);
    EXPECT_EQ(h.warnings, "Not enough memory to scale.\n");
    lp_free(h.env, &lp);
  }
}

}  // namespace
