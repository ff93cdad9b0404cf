// Adding rows and columns with coefficients: in place and through the
// pending-additions record, start values, bad input, all-or-nothing
// additions, linear cost of many small additions, and a presolved problem
// kept in step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/detclock.h"
#include "env/msg.h"
#include "env/params.h"
#include "lp_model.h"
#include "lp_test_util.h"
#include "presolve/presolve.h"
#include "util/cache.h"
#include "util/check.h"

#pragma weak pre_crush_form

namespace {

using lp_model::model;
using lp_test::env_holder;
using lp_test::snapshot;
using entries = std::vector<std::pair<int, double>>;

// Rows of a model as begin-only arrays, for rows first..first+n-1 and the
// columns below `cols` (all by default).
struct row_block {
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val;
};
row_block rows_of(const model &m, int first, int n, int cols = -1) {
  row_block b;
  for (int i = first; i < first + n; i++) {
    b.beg.push_back((int64_t)b.ind.size());
    for (int j = 0; j < (cols < 0 ? m.ncols : cols); j++)
      for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; p++)
        if (m.ind[p] == i) {
          b.ind.push_back(j);
          b.val.push_back(m.val[p]);
        }
  }
  return b;
}
// Columns first..first+n-1 restricted to the rows below `rows`.
row_block cols_of(const model &m, int first, int n, int rows) {
  row_block b;
  for (int j = first; j < first + n; j++) {
    b.beg.push_back((int64_t)b.ind.size());
    for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; p++)
      if (m.ind[p] < rows) {
        b.ind.push_back(m.ind[p]);
        b.val.push_back(m.val[p]);
      }
  }
  return b;
}

const char *const NAMES_C[] = {"a", "b", "c", "d", "e"};
const char *const NAMES_R[] = {"p", "q", "r", "s", "t", "u"};

TEST(AddingPieces, AProblemBuiltPieceByPieceEqualsItsCopy) {
  // Column 2 comes from KLVaddrows and takes the defaults of a new column.
  model m = lp_model::grid(6, 5, 3);
  m.obj[2] = 0;
  m.lb[2] = 0;
  m.ub[2] = 1e20;
  m.colnames.assign(NAMES_C, NAMES_C + 5);
  m.rownames.assign(NAMES_R, NAMES_R + 6);
  for (bool merge_between : {false, true}) {
    SCOPED_TRACE(merge_between ? "merging between steps" : "one merge");
    env_holder h;
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, "pieces");
    auto step = [&](int status) {
      ASSERT_EQ(status, 0);
      if (merge_between) {
        ASSERT_EQ(problem_check(h.env, lp), 0);
      }
    };
    // Columns 0 and 1, then rows 0..2 with column 2, then columns 3 and 4
    // with their entries in rows 0..2, then rows 3..5 and their coefficients.
    step(lp_new_cols(h.env, lp, 2, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, NAMES_C));
    row_block r = rows_of(m, 0, 3, 3);
    step(lp_add_rows(h.env, lp, 1, 3, (int64_t)r.ind.size(), m.rhs.data(), m.sense.data(),
                     r.beg.data(), r.ind.data(), r.val.data(), NAMES_C + 2, NAMES_R));
    row_block c = cols_of(m, 3, 2, 3);
    step(lp_add_cols(h.env, lp, 2, (int64_t)c.ind.size(), m.obj.data() + 3, c.beg.data(),
                     c.ind.data(), c.val.data(), m.lb.data() + 3, m.ub.data() + 3, NAMES_C + 3));
    step(lp_new_rows(h.env, lp, 3, m.rhs.data() + 3, m.sense.data() + 3, nullptr, NAMES_R + 3));
    row_block rest = rows_of(m, 3, 3);
    for (int k = 0; k < 3; k++)
      for (int64_t p = rest.beg[k]; p < (k < 2 ? rest.beg[k + 1] : (int64_t)rest.ind.size()); p++)
        step(lp_chg_coef(h.env, lp, 3 + k, rest.ind[p], rest.val[p]));
    ASSERT_EQ(problem_check(h.env, lp), 0);
    klvlp *ref = lp_model::make(h.env, m);
    EXPECT_TRUE(snapshot::of(lp) == snapshot::of(ref));
    lp_free(h.env, &ref);
    lp_free(h.env, &lp);
  }
}

struct AddingCoefs : lp_test::ProblemTest {};

TEST_F(AddingCoefs, NewRowsAndColumnsCompleteTheStart) {
  lp = lp_model::make(h.env, lp_model::grid(2, 3, 1));
  lp_model::full_start(h.env, lp);
  lp_warmstart *ws = lp->warmstart;
  ws->x[1] = 3.0;
  ws->pi[1] = 1.5;
  // Rows in place: a row merged from the pending record (a new column sends
  // it there) spreads free slots over the columns.
  const int64_t b0[] = {0};
  const int i0[] = {0};
  const double v0[] = {1};
  ASSERT_EQ(lp_add_rows(h.env, lp, 1, 1, 1, nullptr, nullptr, b0, i0, v0, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  const double rhs[] = {4, 4};
  const int64_t beg[] = {0, 1};
  const int ind[] = {1, 1};
  const double val[] = {2, 2};
  ASSERT_TRUE(lp_rows_fit_in_place(lp, 2, 2, "GL", beg, ind));
  ASSERT_EQ(lp_add_rows(h.env, lp, 0, 2, 2, rhs, "GL", beg, ind, val, nullptr, nullptr), 0);
  EXPECT_EQ(ws->slack[3], -4 + 6);  // 'G': a.x - rhs
  EXPECT_EQ(ws->slack[4], 4 - 6);   // 'L': rhs - a.x
  EXPECT_EQ(ws->rstat[3], 1);
  // The same rows through the pending record.
  ASSERT_EQ(lp_add_rows(h.env, lp, 1, 2, 2, rhs, "GL", beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(ws->slack[5], 2.0);
  EXPECT_EQ(ws->slack[6], -2.0);
  // A column with objective 5 and coefficient 2 in row 1 (pi 1.5) of a
  // minimization problem.
  const double obj[] = {5};
  const int64_t cb[] = {0};
  const int ri[] = {1};
  const double cv[] = {2}, zero[] = {0};
  ASSERT_EQ(lp_add_cols(h.env, lp, 1, 1, obj, cb, ri, cv, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  int j = lp->data->ncols - 1;
  EXPECT_EQ(ws->dj[j], 5 - 3.0);
  EXPECT_EQ(ws->cstat[j], 0);
  // A zero coefficient is not stored.
  ASSERT_EQ(lp_add_cols(h.env, lp, 1, 1, obj, cb, ri, zero, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->matcnt[j + 1], 0);
}

TEST_F(AddingCoefs, ScaledProblemsTakeCoefficientsInTheirScale) {
  // Entries of very different sizes, so that scaling has factors to apply.
  model m = lp_model::grid(8, 5, 2);
  for (int j = 0; j < m.ncols; j++)
    for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; p++)
      m.val[p] *= (j % 2 ? 1024.0 : 1.0) * (m.ind[p] % 3 ? 1.0 / 64 : 1.0);
  // The problem starts with the first four rows.
  model first = m;
  first.nrows = 4;
  first.rhs.resize(4);
  first.sense.resize(4);
  first.ind.clear();
  first.val.clear();
  for (int j = 0; j < m.ncols; j++) {
    first.beg[j] = (int64_t)first.ind.size();
    for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; p++)
      if (m.ind[p] < 4) {
        first.ind.push_back(m.ind[p]);
        first.val.push_back(m.val[p]);
      }
    first.cnt[j] = (int)(first.ind.size() - first.beg[j]);
  }
  lp = lp_model::make(h.env, first);
  lp_scale(h.env, lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  row_block r = rows_of(m, 4, 4);
  auto add = [&](int first, int n) {
    int64_t b = r.beg[first - 4], e = first - 4 + n < 4 ? r.beg[first - 4 + n] : (int64_t)r.ind.size();
    std::vector<int64_t> beg;
    for (int k = 0; k < n; k++) beg.push_back(r.beg[first - 4 + k] - b);
    return lp_add_rows(h.env, lp, 0, n, e - b, m.rhs.data() + first, m.sense.data() + first,
                       beg.data(), r.ind.data() + b, r.val.data() + b, nullptr, nullptr);
  };
  // Rows 4 and 5 wait and are merged; rows 6 and 7 then fit in place.
  ASSERT_EQ(add(4, 2), 0);
  ASSERT_EQ(lp->data->pending->nrows, 2);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  ASSERT_EQ(add(6, 2), 0);
  ASSERT_TRUE(lp->data->pending->empty);
  ASSERT_EQ(lp->data->nrows, 8);
  lp_drop_scaling(h.env, lp);
  klvlp *ref = lp_model::make(h.env, m);
  EXPECT_TRUE(snapshot::of(lp) == snapshot::of(ref));
  lp_free(h.env, &ref);
}

TEST_F(AddingCoefs, RowsMayUseTheirNewColumnsAndNoRowsAddNoColumns) {
  lp = lp_model::make(h.env, lp_model::grid(2, 2, 1));
  const char *cn[] = {"n1", "n2"};
  ASSERT_EQ(lp_add_rows(h.env, lp, 2, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, cn,
                        nullptr),
            0);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 2);
  const int64_t beg[] = {0};
  const int ind[] = {3, 0};
  const double val[] = {7, 8};
  ASSERT_EQ(lp_add_rows(h.env, lp, 2, 1, 2, nullptr, "E", beg, ind, val, cn, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  snapshot s = snapshot::of(lp);
  ASSERT_EQ(s.ncols, 4);
  EXPECT_EQ(s.cols[3], (entries{{2, 7}}));
  EXPECT_EQ(s.colnames, (std::vector<std::string>{"x1", "x2", "n1", "n2"}));
  EXPECT_EQ(s.ub[3], 1e20);
}

// Each case hands an addition one bad argument; nothing may change.
struct bad_add {
  const char *what;
  int datacheck;
  std::function<int(klvenv *, klvlp *)> call;
  int status;
  const char *message;  // expected on the error channel, or null for none
};

TEST_F(AddingCoefs, BadInputIsRefusedAndChangesNothing) {
  static const double rhs[] = {1, 2}, val[] = {1, 2, 3}, nanv[] = {1, std::nan(""), 3};
  static const double inf[] = {1, INFINITY};
  static const int64_t beg[] = {0, 2}, beg_desc[] = {2, 1}, beg_far[] = {0, 4};
  static const int ind[] = {0, 1, 2}, ind_far[] = {0, 3, 1}, ind_dup[] = {1, 1, 0};
  auto rows = [](int ccnt, int rcnt, int64_t nz, const double *r, const char *s,
                 const int64_t *b, const int *i, const double *v) {
    return [=](klvenv *e, klvlp *lp) {
      return lp_add_rows(e, lp, ccnt, rcnt, nz, r, s, b, i, v, nullptr, nullptr);
    };
  };
  auto cols = [](int ccnt, int64_t nz, const double *obj, const int64_t *b, const int *i,
                 const double *v, const double *lb) {
    return [=](klvenv *e, klvlp *lp) {
      return lp_add_cols(e, lp, ccnt, nz, obj, b, i, v, lb, nullptr, nullptr);
    };
  };
  const bad_add cases[] = {
      {"negative rows", 0, rows(0, -1, 0, rhs, "LL", beg, ind, val), KLVERR_BAD_ARGUMENT, nullptr},
      {"negative new columns", 0, rows(-1, 2, 3, rhs, "LL", beg, ind, val), KLVERR_BAD_ARGUMENT,
       nullptr},
      {"negative nonzeros", 0, rows(0, 2, -3, rhs, "LL", beg, ind, val), KLVERR_BAD_ARGUMENT,
       nullptr},
      {"no begins", 0, rows(0, 2, 3, rhs, "LL", nullptr, ind, val), KLVERR_NULL_POINTER, nullptr},
      {"begins descending", 0, rows(0, 2, 3, rhs, "LL", beg_desc, ind, val),
       -KLVERR_ARRAY_NOT_ASCENDING, "Array entry 1 not ascending"},
      {"begin past the entries", 0, rows(0, 2, 3, rhs, "LL", beg_far, ind, val),
       KLVERR_INDEX_RANGE, nullptr},
      {"column index", 0, rows(0, 2, 3, rhs, "LL", beg, ind_far, val),
       -KLVERR_COL_INDEX_RANGE, "Column index 1 out of range"},
      {"column index checked", 1, rows(0, 2, 3, rhs, "LL", beg, ind_far, val),
       -KLVERR_COL_INDEX_RANGE, "Column index 1 out of range"},
      {"sense", 1, rows(0, 2, 3, rhs, "LX", beg, ind, val), -KLVERR_BAD_SENSE,
       "Illegal sense entry 1"},
      {"infinite rhs", 1, rows(0, 2, 3, inf, "LL", beg, ind, val), -KLVERR_DBL_MAX,
       "Numeric entry is \"inf\""},
      {"nan coefficient", 1, rows(0, 2, 3, rhs, "LL", beg, ind, nanv), -KLVERR_NAN,
       "(NaN)"},
      {"repeated column", 1, rows(0, 2, 3, rhs, "LL", beg, ind_dup, val), KLVERR_DUP_ENTRY,
       nullptr},
      {"negative columns", 0, cols(-2, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
       KLVERR_BAD_ARGUMENT, nullptr},
      {"row index", 0, cols(2, 3, nullptr, beg, ind_far, val, nullptr), -KLVERR_ROW_INDEX_RANGE,
       "Row index 1 out of range"},
      {"column begins descending", 0, cols(2, 3, nullptr, beg_desc, ind, val, nullptr),
       -KLVERR_ARRAY_NOT_ASCENDING, "Array entry 1 not ascending"},
      {"nan objective", 1, cols(3, 0, nanv, nullptr, nullptr, nullptr, nullptr), -KLVERR_NAN,
       "(NaN)"},
      {"nan lower bound", 1, cols(3, 0, nullptr, nullptr, nullptr, nullptr, nanv), -KLVERR_NAN,
       "(NaN)"},
      {"new row sense", 1,
       [](klvenv *e, klvlp *lp) { return lp_new_rows(e, lp, 2, rhs, "EZ", nullptr, nullptr); },
       -KLVERR_BAD_SENSE, "Illegal sense entry 1"},
      {"new column type", 1,
       [](klvenv *e, klvlp *lp) {
         return lp_new_cols(e, lp, 2, nullptr, nullptr, nullptr, "IQ", nullptr);
       },
       -KLVERR_BAD_CTYPE, "Illegal ctype entry 1"},
  };
  // Three columns and three rows, one of them pending.
  lp = lp_model::make(h.env, lp_model::grid(2, 3, 2));
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, "G", nullptr, nullptr), 0);
  for (const bad_add &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, c.datacheck), 0);
    snapshot before = snapshot::of(lp);
    h.errors.clear();
    EXPECT_EQ(c.call(h.env, lp), c.status);
    if (c.message)
      EXPECT_NE(h.errors.find(c.message), std::string::npos) << h.errors;
    else
      EXPECT_EQ(h.errors, "");
    EXPECT_TRUE(snapshot::of(lp) == before);
  }
  lp->probtype = LPTYPE_FIXEDMILP;
  EXPECT_EQ(lp_add_rows(h.env, lp, 0, 1, 0, rhs, "L", nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(lp_add_cols(h.env, lp, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  lp->probtype = LPTYPE_LP;
}

// Runs `add` with the allocator refusing after 0, 1, 2, ... requests until it
// succeeds; every failed run must leave the problem as it was.
void add_until_it_succeeds(lp_test::test_allocator &alloc, klvenv *env, klvlp *lp,
                           const std::function<int()> &add, int want_failures) {
  int failures = 0;
  for (int budget = 0;; budget++) {
    ASSERT_LT(budget, 200);
    snapshot before = snapshot::of(lp);
    alloc.budget = budget;
    int st = add();
    alloc.budget = -1;
    if (st == 0) break;
    failures++;
    EXPECT_EQ(st, KLVERR_NO_MEMORY) << budget;
    EXPECT_TRUE(snapshot::of(lp) == before) << budget;
  }
  EXPECT_GE(failures, want_failures);
  EXPECT_EQ(problem_check(env, lp), 0);
}

TEST(AddingAlloc, FailedAdditionsTakeThemselvesBack) {
  lp_test::test_allocator alloc;
  env_holder h(&alloc);
  model m = lp_model::grid(4, 6, 2);
  klvlp *lp = lp_model::make(h.env, m);
  // Twelve named rows with coefficients: they go to the pending record and
  // pass its threshold, so the addition merges.
  model more = lp_model::grid(12, 6, 3);
  row_block r = rows_of(more, 0, 12);
  std::vector<const char *> names(12, "row");
  add_until_it_succeeds(alloc, h.env, lp, [&] {
    return lp_add_rows(h.env, lp, 0, 12, (int64_t)r.ind.size(), more.rhs.data(),
                       more.sense.data(), r.beg.data(), r.ind.data(), r.val.data(), nullptr,
                       names.data());
  }, 3);
  EXPECT_EQ(lp->data->nrows, 16);
  // Named columns with coefficients, in place.
  row_block c = cols_of(more, 0, 3, 16);
  const char *cn[] = {"u", "v", "w"};
  add_until_it_succeeds(alloc, h.env, lp, [&] {
    return lp_add_cols(h.env, lp, 3, (int64_t)c.ind.size(), more.obj.data(), c.beg.data(),
                       c.ind.data(), c.val.data(), nullptr, nullptr, cn);
  }, 1);
  EXPECT_EQ(lp->data->ncols, 9);
  // Rows with new named columns go through the pending record.
  const int64_t beg[] = {0};
  const int ind[] = {9};
  const double val[] = {1};
  add_until_it_succeeds(alloc, h.env, lp, [&] {
    return lp_add_rows(h.env, lp, 1, 1, 1, nullptr, "L", beg, ind, val, cn, nullptr);
  }, 1);
  EXPECT_EQ(lp->data->ncols, 10);
  lp_free(h.env, &lp);
}

// Work counted while a model of n rows is built one row at a time.
uint64_t ticks_to_add_rows(int n) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "rows");
  EXPECT_EQ(lp_new_cols(h.env, lp, 50, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(problem_check(h.env, lp), 0);
  uint64_t t0 = env_clock(h.env)->counter;
  const int64_t beg[] = {0};
  for (int i = 0; i < n; i++) {
    int a = i % 50;
    const int ind[] = {a, (a + 1 + i % 13) % 50, (a + 20 + i % 11) % 50};
    const double val[] = {1.0, -2.0, 0.5}, rhs[] = {(double)(i % 9)};
    st = lp_add_rows(h.env, lp, 0, 1, 3, rhs, "L", beg, ind, val, nullptr, nullptr);
    if (st) {
      ADD_FAILURE() << "row " << i << ": " << st;
      break;
    }
  }
  EXPECT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->nrows, n);
  uint64_t ticks = env_clock(h.env)->counter - t0;
  lp_free(h.env, &lp);
  return ticks;
}

TEST(AddingGrowth, RowsAddedOneAtATimeCostLinearWork) {
  uint64_t small = ticks_to_add_rows(50000), large = ticks_to_add_rows(200000);
  double ratio = (double)large / (double)small;
  EXPECT_GT(ratio, 3.0);
  EXPECT_LT(ratio, 5.5);
}

// ---------------------------------------------------------------- presolved problem

struct Presolved : AddingCoefs {
  pre_record *pre = nullptr;
  // A presolved problem that kept every column and row of the problem.
  void keep(int reduction) {
    model m = lp_model::grid(3, 4, 2);
    lp_free(h.env, &lp);
    lp = lp_model::make(h.env, m);
    pre = env_calloc_array<pre_record>(h.env, 1);
    pre->state = PRE_STATE_VALID;
    pre->reduction = reduction;
    pre->presolved = lp_model::make(h.env, m);
    pre->orig_ncols = pre->col_capacity = 4;
    pre->col_map = env_alloc_array<int>(h.env, 4);
    pre->col_back = env_alloc_array<int>(h.env, 4);
    for (int j = 0; j < 4; j++) pre->col_map[j] = pre->col_back[j] = j;
    pre->orig_nrows = pre->row_capacity = 3;
    pre->row_map = env_alloc_array<int>(h.env, 3);
    for (int i = 0; i < 3; i++) pre->row_map[i] = i;
    lp->presolve = pre;
  }
};

TEST_F(Presolved, RowsWithoutCoefficientsFollowIntoThePresolvedProblem) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  const double rhs[] = {1, 2};
  ASSERT_EQ(lp_add_rows(h.env, lp, 0, 2, 0, rhs, "LG", nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            0);
  ASSERT_EQ(lp->presolve, pre);
  EXPECT_EQ(pre->state, PRE_STATE_VALID);
  EXPECT_EQ(lp_get_numrows(h.env, pre->presolved), 5);
  EXPECT_EQ(pre->orig_nrows, 5);
  EXPECT_EQ(pre->row_map[3], 3);
  EXPECT_EQ(pre->row_map[4], 4);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 5);
  EXPECT_EQ(warnings, "");
}

TEST_F(Presolved, RowsItCannotFollowDropItWithAWarning) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  const double rhs[] = {1};
  ASSERT_EQ(lp_add_rows(h.env, lp, 0, 1, 0, rhs, "R", nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Adding rows to the presolved model fails.\n");
  EXPECT_EQ(lp_get_numrows(h.env, lp), 4);
  // New columns cannot follow either.
  warnings.clear();
  keep(PRE_REDUCE_PRIMAL_ONLY);
  ASSERT_EQ(lp_add_rows(h.env, lp, 1, 1, 0, rhs, "L", nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Adding rows to the presolved model fails.\n");
}

TEST_F(Presolved, RowsWithCoefficientsNeedTheCrushOfPresolve) {
  if (pre_crush_form) GTEST_SKIP() << "presolve rewrites the rows";
  keep(PRE_REDUCE_PRIMAL_ONLY);
  const int64_t beg[] = {0};
  const int ind[] = {1};
  const double val[] = {1};
  ASSERT_EQ(lp_add_rows(h.env, lp, 0, 1, 1, nullptr, "L", beg, ind, val, nullptr, nullptr), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Adding rows to the presolved model fails.\n");
  EXPECT_EQ(lp_get_numrows(h.env, lp), 4);
}

TEST_F(Presolved, AFailureOnThePresolvedSideChangesNothingAndStopsFollowing) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  pre->presolved->probtype = LPTYPE_FIXEDMILP;  // refuses additions
  snapshot before = snapshot::of(lp);
  const double rhs[] = {1};
  EXPECT_EQ(lp_add_rows(h.env, lp, 0, 1, 0, rhs, "L", nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  EXPECT_TRUE(snapshot::of(lp) == before);
  ASSERT_EQ(lp->presolve, pre);
  EXPECT_EQ(pre->state, PRE_STATE_NONE);
  pre->presolved->probtype = LPTYPE_LP;
}

TEST_F(Presolved, ColumnsFollowADualOnlyPresolve) {
  keep(PRE_REDUCE_DUAL_ONLY);
  const double obj[] = {1, 2};
  const int64_t beg[] = {0, 1};
  const int ind[] = {2, 0};
  const double val[] = {3, 4};
  ASSERT_EQ(lp_add_cols(h.env, lp, 2, 2, obj, beg, ind, val, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lp->presolve, pre);
  EXPECT_EQ(pre->state, PRE_STATE_VALID);
  EXPECT_EQ(pre->orig_ncols, 6);
  EXPECT_GE(pre->col_capacity, 6);
  EXPECT_EQ(pre->col_map[4], 4);
  EXPECT_EQ(pre->col_map[5], 5);
  EXPECT_EQ(pre->col_back[5], 5);
  ASSERT_EQ(problem_check(h.env, pre->presolved), 0);
  EXPECT_EQ(lp_test::column(pre->presolved, 5), (entries{{0, 4}}));
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp_test::column(lp, 4), (entries{{2, 3}}));
  EXPECT_EQ(warnings, "");
  // After a primal presolve the columns cannot follow.
  keep(PRE_REDUCE_PRIMAL_ONLY);
  ASSERT_EQ(lp_add_cols(h.env, lp, 2, 2, obj, beg, ind, val, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Adding columns to the presolved model fails.\n");
}

TEST_F(Presolved, PreAddedRowsWithoutAPresolvedProblemAreAddedAsGiven) {
  lp = lp_model::make(h.env, lp_model::grid(3, 4, 2));
  const int64_t beg[] = {0, 1};
  const int ind[] = {0, 3};
  const double val[] = {1, 2}, rhs[] = {5, 6};
  ASSERT_EQ(lp_pre_add_rows(h.env, lp, 2, 2, rhs, "LE", beg, ind, val, nullptr), 0);
  EXPECT_EQ(warnings, "Warning: Adding rows to the presolved model fails.\n");
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->nrows, 5);
  EXPECT_EQ(lp_test::column(lp, 3).back(), (std::pair<int, double>{4, 2}));
}

}  // namespace
