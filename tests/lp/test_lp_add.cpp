// Adding rows and columns, merging pending coefficients, and the all-or-
// nothing merge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../util/lp_fixture.h"
#include "env/params.h"
#include "lp/lpstate.h"
#include "qp/qp.h"
#include "lp_test_util.h"
#include "util/cache.h"
#include "util/check.h"

namespace {

using lp_fixture::build;
using lp_fixture::simple;
using lp_test::env_holder;
using lp_test::snapshot;

struct Adding : ::testing::Test {
  env_holder h;
  klvlp *lp = nullptr;
  void TearDown() override { lp_free(h.env, &lp); }
  // A warm start with statuses, primal and dual values, and pricing norms.
  void full_start() {
    lp_data *d = lp->data;
    ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
    lp_warmstart *ws = lp->warmstart;
    ws->cstat = (int *)env_calloc(h.env, d->colspace, sizeof(int));
    ws->rstat = (int *)env_calloc(h.env, d->rowspace, sizeof(int));
    ws->x = (double *)env_calloc(h.env, d->colspace, sizeof(double));
    ws->slack = (double *)env_calloc(h.env, d->rowspace, sizeof(double));
    ws->dj = (double *)env_calloc(h.env, d->colspace, sizeof(double));
    ws->pi = (double *)env_calloc(h.env, d->rowspace, sizeof(double));
    ws->cpnorm = (double *)env_calloc(h.env, d->colspace, sizeof(double));
    ws->rpnorm = (double *)env_calloc(h.env, d->rowspace, sizeof(double));
  }
};

TEST_F(Adding, NewColumnsClampBoundsAndGetBasisStatuses) {
  lp = build(h.env, simple("L", 1));
  full_start();
  const double lb[] = {-1e30, -1e20, -1e20}, ub[] = {4, 5, 1e20}, obj[] = {1, 2, 3};
  ASSERT_EQ(lp_new_cols(h.env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  lp_data *d = lp->data;
  ASSERT_EQ(d->ncols, 4);
  EXPECT_EQ(d->lb[1], -1e20);
  EXPECT_EQ(lp->warmstart->cstat[1], 2);  // lower bound infinite, upper 4
  EXPECT_EQ(lp->warmstart->cstat[2], 2);
  EXPECT_EQ(lp->warmstart->cstat[3], 3);  // free
  EXPECT_EQ(lp->warmstart->dj[3], 3.0);
  const double one[] = {7};
  ASSERT_EQ(lp_new_cols(h.env, lp, 1, one, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->warmstart->cstat[4], 0);
  EXPECT_EQ(d->ub[4], 1e20);
}

TEST_F(Adding, TypesGiveDefaultBoundsAndMakeTheProblemMixedInteger) {
  int st = 0;
  lp = lp_create(h.env, &st, "t");
  ASSERT_EQ(lp_new_cols(h.env, lp, 2, nullptr, nullptr, nullptr, "BI", nullptr), 0);
  EXPECT_EQ(lp->probtype, LPTYPE_MILP);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->ub[0], 1.0);
  EXPECT_EQ(lp->data->ub[1], 1e20);
  EXPECT_EQ(lp->data->nint, 2);
  ASSERT_EQ(lp_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->ctype[2], 'C');
  klvlp *qp = lp_create(h.env, &st, "q");
  qp->probtype = LPTYPE_QP;
  ASSERT_EQ(lp_new_cols(h.env, qp, 1, nullptr, nullptr, nullptr, "I", nullptr), 0);
  EXPECT_EQ(qp->probtype, LPTYPE_MIQP);
  lp_free(h.env, &qp);
}

TEST_F(Adding, NewRowsExtendTheStart) {
  lp = build(h.env, simple("L", 2, -1));
  full_start();
  const double rhs[] = {4, 4};
  ASSERT_EQ(lp_new_rows(h.env, lp, 2, rhs, "GL", nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  lp_warmstart *ws = lp->warmstart;
  EXPECT_EQ(ws->slack[1], -4.0);
  EXPECT_EQ(ws->slack[2], 4.0);
  EXPECT_EQ(ws->rstat[1], 1);
  EXPECT_EQ(ws->rstat[2], 1);
  EXPECT_EQ(ws->rpnorm[2], 2.0);
  const double obj[] = {5};
  ASSERT_EQ(lp_new_cols(h.env, lp, 1, obj, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(ws->dj[2], -5.0);  // maximization
}

TEST_F(Adding, NamedRowsGiveTheExistingRowsDefaultNames) {
  lp = build(h.env, simple("LE", 1));
  const char *names[] = {"r", nullptr};
  ASSERT_EQ(lp_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, names), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  snapshot s = snapshot::of(lp);
  EXPECT_EQ(s.rownames, (std::vector<std::string>{"c1", "c2", "r", "c4"}));
  EXPECT_EQ(s.sense, "LEEE");
}

TEST_F(Adding, RangedRowsDropTheRangeColumnsUntilTheCheck) {
  lp = build(h.env, simple("LR", 1));
  lp_data *d = lp->data;
  d->rngval = (double *)env_calloc(h.env, d->rowspace, sizeof(double));
  d->rngval[1] = 2;
  d->rng_pending = 1;
  ASSERT_EQ(problem_check(h.env, lp), 0);
  ASSERT_EQ(d->ncols_rng, 2);
  const double rng[] = {3};
  ASSERT_EQ(lp_new_rows(h.env, lp, 1, nullptr, "R", rng, nullptr), 0);
  EXPECT_EQ(d->ncols_rng, d->ncols);
  EXPECT_EQ(d->slacks_valid, 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(d->ncols_rng, 3);
  EXPECT_EQ(d->ub[2], 3.0);
}

TEST_F(Adding, DataChecksRefuseBeforeAnythingIsAdded) {
  lp = build(h.env, simple("L", 1));
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(lp_new_rows(h.env, lp, 1, nullptr, "X", nullptr, nullptr), -KLVERR_BAD_SENSE);
  EXPECT_NE(h.errors.find("Illegal sense entry 0"), std::string::npos);
  EXPECT_EQ(lp_new_rows(h.env, lp, 1, nullptr, "R", nullptr, nullptr), -KLVERR_BAD_ARGUMENT);
  const double nan[] = {std::nan("")};
  EXPECT_EQ(lp_new_cols(h.env, lp, 1, nan, nullptr, nullptr, nullptr, nullptr), -KLVERR_NAN);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 1);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 1);
  EXPECT_EQ(lp_new_rows(h.env, lp, -1, nullptr, nullptr, nullptr, nullptr), KLVERR_BAD_ARGUMENT);
  lp->probtype = LPTYPE_FIXEDMILP;
  EXPECT_EQ(lp_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  lp->probtype = LPTYPE_LP;
}

// ---------------------------------------------------------------- merging

TEST_F(Adding, TripletsLaterValueWinsZeroStoresNothingStoredPositionsAreSetAgain) {
  lp = build(h.env, simple("LL", 2));  // column 0: row 0 = 1; column 1: row 1 = 2
  const int rows[] = {1, 1, 0, 0, 1}, cols[] = {0, 0, 1, 0, 1};
  const double vals[] = {5, 6, 0, 9, 0};
  ASSERT_EQ(lp_insert_coef_triplets(h.env, lp, 5, rows, cols, vals), 0);
  EXPECT_EQ(lp_test::column(lp, 0), (std::vector<std::pair<int, double>>{{0, 9}, {1, 6}}));
  EXPECT_TRUE(lp_test::column(lp, 1).empty());  // set to 0: removed
  const int bad[] = {5};
  EXPECT_EQ(lp_insert_coef_triplets(h.env, lp, 1, bad, cols, vals), KLVERR_INDEX_RANGE);
}

TEST_F(Adding, RowMergeSpreadsTheFreeRoomOverTheColumns) {
  lp_fixture::problem_data p = simple("L", 10);
  p.nzspace = 10 + 1 + 101;  // old entries, the new row's entry, 101 free slots
  p.colspace = 12;
  lp = build(h.env, p);
  ASSERT_EQ(lp_new_rows(h.env, lp, 0, nullptr, nullptr, nullptr, nullptr), 0);
  lp_data *d = lp->data;
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, "L", nullptr, nullptr), 0);
  const int64_t beg[] = {0};
  const int cind[] = {3};
  const double val[] = {1.5};
  ASSERT_EQ(cache_new_row_coefs(h.env, lp, 1, 1, 1, beg, cind, val), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  ASSERT_EQ(d->nrows, 2);
  for (int j = 0; j + 1 < d->ncols; j++)
    EXPECT_EQ(d->matbeg[j + 1] - (d->matbeg[j] + d->matcnt[j]), 10) << j;
  EXPECT_EQ(lp_test::column(lp, 3), (std::vector<std::pair<int, double>>{{0, 4}, {1, 1.5}}));
}

TEST_F(Adding, MergedItemsCompleteTheStartValues) {
  lp = build(h.env, simple("LG", 2));
  full_start();
  lp_warmstart *ws = lp->warmstart;
  ws->x[0] = 2.0;
  ws->x[1] = 1.0;
  ws->pi[0] = 1.5;
  ws->pi[1] = -1.0;
  // A pending column with entries in rows 0 and 1, and two pending rows.
  const double obj[] = {5};
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, obj, nullptr, nullptr, nullptr, nullptr), 0);
  const double rhs[] = {4, 4};
  ASSERT_EQ(cache_new_rows(h.env, lp, 2, rhs, "GL", nullptr, nullptr), 0);
  const int r[] = {0, 1, 2, 3, 3}, c[] = {2, 2, 0, 0, 1};
  const double v[] = {2, 3, 3, 3, -2};
  ASSERT_EQ(cache_new_nzs(h.env, lp, 5, r, c, v), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_DOUBLE_EQ(ws->dj[2], 5 - (1.5 * 2 + -1.0 * 3));
  EXPECT_DOUBLE_EQ(ws->slack[2], -4 + 3 * 2);  // 'G': a.x - rhs
  EXPECT_DOUBLE_EQ(ws->slack[3], 4 - (3 * 2 - 2 * 1));
}

// Pending items of every kind on a problem with names, ranges and a start.
void pend_everything(klvenv *env, klvlp *lp) {
  const char *cn[] = {"a", nullptr};
  const double obj[] = {1, 2}, ub[] = {3, 4};
  ASSERT_EQ(cache_new_cols(env, lp, 2, obj, nullptr, ub, "CI", cn), 0);
  const char *rn[] = {nullptr, "z", "w"};
  const double rhs[] = {1, 2, 3}, rng[] = {0, 0, 5};
  ASSERT_EQ(cache_new_rows(env, lp, 3, rhs, "GLR", rng, rn), 0);
  // New positions, a stored one set again, and one set to zero.
  const int r[] = {0, 3, 4, 0, 1, 2}, c[] = {3, 3, 0, 0, 1, 2};
  const double v[] = {7, 8, 9, 11, 0, 5};
  ASSERT_EQ(cache_new_nzs(env, lp, 6, r, c, v), 0);
}

// A problem with a ranged row whose range column is built.
klvlp *ranged(klvenv *env) {
  klvlp *lp = build(env, simple("LER", 3));
  lp_data *d = lp->data;
  d->rngval = (double *)env_calloc(env, d->rowspace, sizeof(double));
  d->rngval[2] = 1.5;
  d->rng_pending = 1;
  EXPECT_EQ(problem_check(env, lp), 0);
  EXPECT_EQ(d->ncols_rng, d->ncols + 1);
  return lp;
}

TEST(Merge, AFailedMergeLeavesTheProblemAsBefore) {
  lp_test::test_allocator alloc;
  env_holder h(&alloc);
  // The merged result with memory to spare.
  klvlp *ref = ranged(h.env);
  pend_everything(h.env, ref);
  ASSERT_EQ(cache_flush(h.env, ref, 1), 0);
  snapshot want = snapshot::of(ref);
  lp_free(h.env, &ref);
  ASSERT_EQ(want.ncols, 5);
  ASSERT_EQ(want.nrows, 6);
  EXPECT_EQ(want.cols[0], (std::vector<std::pair<int, double>>{{0, 11}, {4, 9}}));
  EXPECT_TRUE(want.cols[1].empty());
  EXPECT_EQ(want.colnames, (std::vector<std::string>{"x1", "x2", "x3", "a", "x5"}));
  int failures = 0;
  for (int budget = 0;; budget++) {
    ASSERT_LT(budget, 400);
    klvlp *lp = ranged(h.env);
    pend_everything(h.env, lp);
    snapshot before = snapshot::of(lp);
    alloc.budget = budget;
    int st = cache_flush(h.env, lp, 1);
    alloc.budget = -1;
    if (st == 0) {
      EXPECT_TRUE(snapshot::of(lp) == want) << "budget " << budget;
      ASSERT_EQ(problem_check(h.env, lp), 0);
      lp_free(h.env, &lp);
      break;
    }
    failures++;
    EXPECT_EQ(st, KLVERR_NO_MEMORY) << "budget " << budget;
    EXPECT_TRUE(snapshot::of(lp) == before) << "budget " << budget;
    // Everything is still pending, and merges once memory is there.
    ASSERT_EQ(cache_flush(h.env, lp, 1), 0) << "budget " << budget;
    EXPECT_TRUE(snapshot::of(lp) == want) << "budget " << budget;
    ASSERT_EQ(problem_check(h.env, lp), 0);
    EXPECT_EQ(lp->data->ncols_rng, lp->data->ncols + 2);
    lp_free(h.env, &lp);
  }
  EXPECT_GT(failures, 5);
}

TEST(Merge, EntriesOutsideTheProblemAreDroppedWithTheRecord) {
  env_holder h;
  klvlp *lp = build(h.env, simple("L", 1));
  snapshot before = snapshot::of(lp);
  const int r[] = {0}, c[] = {4};
  const double v[] = {1};
  ASSERT_EQ(cache_new_nzs(h.env, lp, 1, r, c, v), 0);
  EXPECT_EQ(cache_flush(h.env, lp, 1), KLVERR_INDEX_RANGE);
  EXPECT_TRUE(snapshot::of(lp) == before);
  EXPECT_TRUE(lp->data->pending->empty);
  lp_free(h.env, &lp);
}

TEST(Merge, QuadraticTermsWithoutQuadraticDataCreateIt) {
  env_holder h;
  klvlp *lp = build(h.env, simple("L", 2));
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  const int i[] = {0}, j[] = {1};
  const double v[] = {1};
  ASSERT_EQ(cache_new_qterms(h.env, lp, 1, i, j, v), 0);
  EXPECT_EQ(cache_flush(h.env, lp, 1), 0);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 2);
  ASSERT_NE(lp->qp, nullptr);
  double q = 0;
  EXPECT_EQ(qp_get_coef(h.env, lp, 1, 0, &q), 0);
  EXPECT_EQ(q, 1.0);
  lp_free(h.env, &lp);
}

// ---------------------------------------------------------------- growth

struct growth_cost {
  uint64_t bytes, calls, ticks;
};

growth_cost add_rows_one_at_a_time(int n, bool through_api_cache) {
  lp_test::test_allocator alloc;
  env_holder h(&alloc);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "rows");
  EXPECT_EQ(lp_new_cols(h.env, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(problem_check(h.env, lp), 0);
  uint64_t bytes0 = alloc.bytes, calls0 = alloc.calls, ticks0 = env_clock(h.env)->counter;
  const double rhs[] = {1.0};
  for (int i = 0; i < n; i++) {
    int s = through_api_cache ? cache_new_rows(h.env, lp, 1, rhs, "L", nullptr, nullptr)
                              : lp_new_rows(h.env, lp, 1, rhs, "L", nullptr, nullptr);
    if (s) {
      ADD_FAILURE() << "row " << i << ": " << s;
      break;
    }
  }
  EXPECT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->nrows, n);
  growth_cost c{alloc.bytes - bytes0, alloc.calls - calls0, env_clock(h.env)->counter - ticks0};
  lp_free(h.env, &lp);
  return c;
}

TEST(Growth, AddingRowsOneAtATimeStaysLinear) {
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "cache" : "rows");
    growth_cost half = add_rows_one_at_a_time(100000, cache);
    growth_cost full = add_rows_one_at_a_time(200000, cache);
    // Doubling the rows at most about doubles the bytes allocated, the
    // allocations made and the work counted.
    EXPECT_LT((double)full.bytes / (double)half.bytes, 2.6);
    EXPECT_LT((double)full.calls / (double)half.calls, 2.6);
    EXPECT_LT((double)full.ticks / (double)half.ticks, 2.6);
    EXPECT_GT(full.ticks, half.ticks);
  }
}

}  // namespace
