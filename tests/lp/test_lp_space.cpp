// Array capacities, range columns, the slack list, and the simplex records.
#include <gtest/gtest.h>

#include "../util/lp_fixture.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lpstate.h"
#include "lp_test_util.h"
#include "util/check.h"

namespace {

using lp_fixture::build;
using lp_fixture::simple;

struct Space : ::testing::Test {
  lp_test::env_holder h;
};

klvlp *with_ranges(klvenv *env, const char *senses, std::vector<double> ranges) {
  lp_fixture::problem_data p = simple(senses, 2);
  klvlp *lp = build(env, p);
  lp_data *d = lp->data;
  d->rngval = (double *)env_calloc(env, d->rowspace, sizeof(double));
  for (size_t i = 0; i < ranges.size(); i++) d->rngval[i] = ranges[i];
  return lp;
}

TEST_F(Space, RangeColumnsHoldMinusOneAndTheRangeAsBound) {
  lp_fixture::problem_data p = simple("RRR", 2);
  p.colspace = 6;
  p.nzspace = 8;
  klvlp *lp = build(h.env, p);
  lp_data *d = lp->data;
  d->rngval = (double *)env_calloc(h.env, d->rowspace, sizeof(double));
  d->rngval[0] = 5;
  d->rngval[1] = -3;
  d->rngval[2] = 0;
  d->rng_pending = 3;
  ASSERT_EQ(lp_build_range_cols(h.env, lp), 0);
  EXPECT_EQ(d->ncols_rng, 5);
  EXPECT_EQ(d->rng_pending, 0);
  const double lo[] = {0, -3, 0}, hi[] = {5, 0, 0};
  for (int k = 0; k < 3; k++) {
    int j = 2 + k;
    SCOPED_TRACE(j);
    ASSERT_EQ(d->matcnt[j], 1);
    EXPECT_EQ(d->matind[d->matbeg[j]], k);
    EXPECT_EQ(d->matval[d->matbeg[j]], -1.0);
    EXPECT_EQ(d->lb[j], lo[k]);
    EXPECT_EQ(d->ub[j], hi[k]);
    EXPECT_EQ(d->obj[j], 0.0);
    EXPECT_EQ(d->matend[j], d->matbeg[j] + 1);
  }
  lp_free(h.env, &lp);
}

TEST_F(Space, NoRangeValuesNoRangeColumns) {
  klvlp *lp = build(h.env, simple("LR", 2));
  lp->data->rng_pending = 1;
  ASSERT_EQ(lp_build_range_cols(h.env, lp), 0);
  EXPECT_EQ(lp->data->ncols_rng, lp->data->ncols);
  lp_free(h.env, &lp);
}

TEST_F(Space, SlackListHasOneEntryPerLessOrGreaterRow) {
  klvlp *lp = with_ranges(h.env, "LEGR", {0, 0, 0, 2});
  lp_data *d = lp->data;
  // The constructor built the list for a problem without range values.
  EXPECT_EQ(d->slacks_valid, 1);
  EXPECT_EQ(d->ncols_slk, d->ncols_rng + 2);
  EXPECT_EQ(d->slack_row[0], 0);
  EXPECT_EQ(d->slack_val[0], 1.0);
  EXPECT_EQ(d->slack_row[1], 2);
  EXPECT_EQ(d->slack_val[1], -1.0);
  // Dropping the range columns invalidates the list; the check rebuilds both.
  lp_drop_range_cols(lp, 0);
  d->rng_pending = 1;
  EXPECT_EQ(d->slacks_valid, 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(d->ncols_rng, d->ncols + 1);
  EXPECT_EQ(d->ncols_slk, d->ncols_rng + 2);
  EXPECT_EQ(d->ncols_work, d->ncols_slk);
  lp_free(h.env, &lp);
}

TEST_F(Space, NormalizingClampsBoundsAndBuildsEnds) {
  klvlp *lp = build(h.env, simple("L", 2));
  lp->data->ub[0] = 1e30;
  lp->data->lb[1] = -1e25;
  lp_discard_col_ends(h.env, lp);
  ASSERT_EQ(lp_normalize_columns(h.env, lp), 0);
  EXPECT_EQ(lp->data->ub[0], 1e20);
  EXPECT_EQ(lp->data->lb[1], -1e20);
  EXPECT_EQ(lp->data->matend[1], lp->data->matbeg[1] + lp->data->matcnt[1]);
  lp_free(h.env, &lp);
}

TEST_F(Space, GrowthSignalsOnlyWhatItChanges) {
  klvlp *lp = build(h.env, simple("LG", 2));
  lp_data *d = lp->data;
  auto give_factor = [&] {
    if (!lp->factor) {
      ASSERT_EQ(lu_create_factor(h.env, lp), 0);
    }
    int st = 0;
    if (!lp->fixed_lp) lp->fixed_lp = lp_create(h.env, &st, "fixed");
  };
  auto grow = [&](int c, int r, int64_t z) {
    return lp_grow_space(h.env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt,
                         &d->matind, &d->matval, &d->lb, &d->ub, &d->rngval, &d->ctype, c, r, z);
  };
  give_factor();
  ASSERT_EQ(grow(d->colspace, d->rowspace + 10, d->nzspace), 0);  // rows only: nothing
  EXPECT_NE(lp->factor, nullptr);
  EXPECT_NE(lp->fixed_lp, nullptr);
  ASSERT_EQ(grow(d->colspace, d->rowspace, d->nzspace + 10), 0);  // kind 1 keeps the factor
  EXPECT_NE(lp->factor, nullptr);
  EXPECT_EQ(lp->fixed_lp, nullptr);
  give_factor();
  ASSERT_EQ(grow(d->colspace + 10, d->rowspace, d->nzspace), 0);  // kind 2 frees it
  EXPECT_EQ(lp->factor, nullptr);
  EXPECT_EQ(grow(0, 1, 1), LPSTAT_BAD_CAPACITY);
  double *other = nullptr;
  EXPECT_EQ(lp_grow_space(h.env, lp, &other, &d->rhs, &d->sense, &d->matbeg, &d->matcnt,
                          &d->matind, &d->matval, &d->lb, &d->ub, &d->rngval, &d->ctype,
                          d->colspace + 1, d->rowspace, d->nzspace),
            LPSTAT_NOT_OWN_ARRAY);
  lp_free(h.env, &lp);
}

TEST(SpaceAlloc, FailedGrowthLeavesAWorkingProblem) {
  lp_test::test_allocator alloc;
  lp_test::env_holder h(&alloc);
  klvlp *lp = build(h.env, simple("LG", 2));
  lp_data *d = lp->data;
  ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
  lp_test::snapshot before = lp_test::snapshot::of(lp);
  int cs = d->colspace, rs = d->rowspace;
  int64_t zs = d->nzspace;
  for (int budget = 0; budget < 40; budget++) {
    alloc.budget = budget;
    int st = lp_grow_space(h.env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt,
                           &d->matind, &d->matval, &d->lb, &d->ub, &d->rngval, &d->ctype,
                           cs + 50 + budget, rs + 50 + budget, zs + 50 + budget);
    alloc.budget = -1;
    if (st == 0) break;
    EXPECT_EQ(st, KLVERR_NO_MEMORY);
    EXPECT_EQ(d->colspace, cs);
    EXPECT_EQ(d->rowspace, rs);
    EXPECT_EQ(d->nzspace, zs);
    EXPECT_TRUE(lp_test::snapshot::of(lp) == before);
  }
  EXPECT_GT(d->colspace, cs);
  EXPECT_TRUE(lp_test::snapshot::of(lp) == before);
  lp_free(h.env, &lp);
}

TEST_F(Space, SimplexStateIsReusedByTheSimplexMethods) {
  klvlp *lp = build(h.env, simple("LG", 3));
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
  splx_state *s = lp->splx;
  void *block = s->block;
  s->soln_present = 1;
  s->pfeas = 1;
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
  EXPECT_EQ(lp->splx, s);
  EXPECT_EQ(s->block, block);
  EXPECT_EQ(s->soln_present, 1);  // the solution stays
  EXPECT_EQ(s->pfeas, 0);
  EXPECT_EQ(s->marker, -1);
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_BARRIER), 0);
  ASSERT_NE(lp->splx, nullptr);
  EXPECT_NE(lp->splx->x, nullptr);
  EXPECT_EQ(lp->splx->cstatus, nullptr);
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_DUAL), 0);
  EXPECT_NE(lp->splx->cstatus, nullptr);
  EXPECT_EQ(lp->splx->soln_present, 0);
  EXPECT_EQ(lp->splx->psuper.universe, lp->data->colspace + 2 * lp->data->nrows);
  lp_discard_splx_state(h.env, lp);
  EXPECT_EQ(lp->splx, nullptr);
  lp_mark_soln_present(lp);  // nothing without a state
  lp_free(h.env, &lp);
}

TEST_F(Space, WorkRecordKeepsItsArraysForTheSameDimension) {
  klvlp *lp = build(h.env, simple("LG", 3));
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(lp_init_splx_work(h.env, lp, 2, 0.01), 0);
  splx_work *w = lp->splx_work;
  int *marks = w->colmarks;
  w->pivot_tol = 1e-5;
  ASSERT_EQ(lp_init_splx_work(h.env, lp, 2, 0.5), 0);
  EXPECT_EQ(lp->splx_work->colmarks, marks);
  EXPECT_EQ(lp->splx_work->pivot_tol, 1e-5);
  EXPECT_EQ(lp->splx_work->markowitz, 0.5);
  EXPECT_EQ(lp->splx_work->enter, -1);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(lp_init_splx_work(h.env, lp, 2, 0.5), 0);
  EXPECT_EQ(lp->splx_work->pivot_tol, 1e-7);
  ASSERT_EQ(lp_init_splx_work(h.env, lp, 3, 0.5), 0);  // another dimension: a new record
  EXPECT_EQ(lp->splx_work->dim, 3);
  EXPECT_EQ(lp->splx_work->second_tol, 1e-8);
  lp_free(h.env, &lp);
}

}  // namespace
