// Copying whole linear data into a problem; the problem and objective names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/params.h"
#include "lp/lpstate.h"
#include "lp_model.h"
#include "lp_test_util.h"
#include "util/check.h"

namespace {

using lp_model::model;
using lp_test::env_holder;
using lp_test::snapshot;
using entries = std::vector<std::pair<int, double>>;
constexpr int kOptimal = 1;  // a solution status that a change of data clears

struct CopyIn : ::testing::Test {
  env_holder h;
  klvlp *lp = nullptr;
  void SetUp() override {
    int st = 0;
    lp = lp_create(h.env, &st, "c");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { lp_free(h.env, &lp); }
};

TEST_F(CopyIn, StoresTheDataDropsZerosAndReservesForRanges) {
  model m = lp_model::small();
  ASSERT_EQ(m.copy_into(h.env, lp), 0);
  lp_data *d = lp->data;
  snapshot s = snapshot::of(lp);
  EXPECT_EQ(s.ncols, 4);
  EXPECT_EQ(s.nrows, 3);
  EXPECT_EQ(s.objsen, -1);
  EXPECT_EQ(s.obj, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(s.lb, (std::vector<double>{0, -1e20, 1, 0}));
  EXPECT_EQ(s.ub, (std::vector<double>{10, 1e20, 2, 3}));
  EXPECT_EQ(s.rhs, (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(s.sense, "LRG");
  EXPECT_EQ(s.rng, (std::vector<double>{0, 2, 0}));
  EXPECT_EQ(s.cols[0], (entries{{0, 1}, {1, 2}}));
  EXPECT_EQ(s.cols[1], (entries{{2, 3}}));
  EXPECT_EQ(s.cols[2], (entries{{0, 4}, {2, 5}}));  // the zero is dropped ...
  EXPECT_EQ(d->matbeg[3], 7);                       // ... and the next start kept
  EXPECT_EQ(s.cols[3], (entries{{1, 6}}));
  EXPECT_FALSE(s.has_colnames || s.has_rownames);
  EXPECT_EQ(lp->probtype, LPTYPE_LP);
  // One range column and its nonzero are reserved; capacities are the need
  // plus 100 columns and rows and 500 nonzeros.
  EXPECT_EQ(d->rng_pending, 1);
  EXPECT_EQ(d->colspace, 5 + 100);
  EXPECT_EQ(d->rowspace, 3 + 100);
  EXPECT_EQ(d->nzspace, 9 + 500);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(d->ncols_rng, 5);
  EXPECT_EQ(d->ub[4], 2.0);
  EXPECT_EQ(d->ncols_slk, 7);  // the 'L' and the 'G' row
}

TEST_F(CopyIn, NamesDefaultWhereMissingAndGoWithACopyWithoutNames) {
  model m = lp_model::small();
  m.colnames = {"a", nullptr, "", "d"};
  m.rownames = {"r1", "r2", nullptr};
  ASSERT_EQ(m.copy_into(h.env, lp), 0);
  snapshot s = snapshot::of(lp);
  ASSERT_EQ(s.colnames.size(), 4u);
  EXPECT_EQ(s.colnames[0], "a");
  EXPECT_EQ(s.colnames[1][0], 'x');
  EXPECT_EQ(s.colnames[2][0], 'x');
  EXPECT_NE(s.colnames[1], s.colnames[2]);
  EXPECT_EQ(s.colnames[3], "d");
  ASSERT_EQ(s.rownames.size(), 3u);
  EXPECT_EQ(s.rownames[1], "r2");
  EXPECT_EQ(s.rownames[2][0], 'c');
  m.colnames.clear();
  m.rownames.clear();
  ASSERT_EQ(m.copy_into(h.env, lp), 0);
  EXPECT_FALSE(lp_has_colnames(lp) || lp_has_rownames(lp));
}

TEST_F(CopyIn, ColumnsWithoutRowsAndAMixedIntegerProblemBecomesAnLp) {
  ASSERT_EQ(lp_new_cols(h.env, lp, 2, nullptr, nullptr, nullptr, "IB", nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  ASSERT_EQ(lp->probtype, LPTYPE_MILP);
  const double obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  ASSERT_EQ(lp_copy_lp(h.env, lp, 3, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, lb, ub, nullptr, nullptr, nullptr),
            0);
  snapshot s = snapshot::of(lp);
  EXPECT_EQ(s.ncols, 3);
  for (const entries &c : s.cols) EXPECT_TRUE(c.empty());
  EXPECT_EQ(lp->probtype, LPTYPE_LP);
  EXPECT_EQ(lp->data->ctype, nullptr);
  EXPECT_EQ(lp->data->nint, 0);
}

TEST_F(CopyIn, FixedProblemsAreRefused) {
  lp->probtype = LPTYPE_FIXEDMILP;
  model m = lp_model::small();
  EXPECT_EQ(m.copy_into(h.env, lp), KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(lp->data->ncols, 0);
  lp->probtype = LPTYPE_LP;
}

// Each case spoils one argument of a valid copy onto a problem that already
// holds data; the problem must come out unchanged.
struct bad_copy {
  const char *what;
  int datacheck;
  std::function<void(model &)> spoil;
  int status;
  const char *message;  // expected on the error channel, or null for none
};

TEST_F(CopyIn, BadDataIsRefusedAndChangesNothing) {
  const double nan = std::nan("");
  const bad_copy cases[] = {
      {"negative columns", 0, [](model &m) { m.ncols = -1; }, KLVERR_BAD_ARGUMENT, nullptr},
      {"negative rows", 1, [](model &m) { m.nrows = -2; }, KLVERR_BAD_ARGUMENT, nullptr},
      {"no rhs", 0, [](model &m) { m.rhs.clear(); }, KLVERR_NULL_POINTER, nullptr},
      {"no bounds", 0, [](model &m) { m.ub.clear(); }, KLVERR_NULL_POINTER, nullptr},
      {"objective sense", 1, [](model &m) { m.objsen = 2; }, KLVERR_BAD_ARGUMENT, nullptr},
      {"nan objective", 1, [=](model &m) { m.obj[2] = nan; }, -KLVERR_NAN,
       "Numeric entry is not a double precision number (NaN)"},
      {"infinite rhs", 1, [](model &m) { m.rhs[0] = -INFINITY; }, -KLVERR_DBL_MAX,
       "Numeric entry is \"-inf\""},
      {"sense", 1, [](model &m) { m.sense[1] = 'X'; }, -KLVERR_BAD_SENSE,
       "Illegal sense entry 1"},
      {"ranges missing", 1, [](model &m) { m.rng.clear(); }, -KLVERR_BAD_ARGUMENT,
       "Bad argument to Callable Library routine"},
      {"nan lower bound", 1, [=](model &m) { m.lb[3] = nan; }, -KLVERR_NAN, "(NaN)"},
      {"duplicate row", 1, [](model &m) { m.ind[6] = 0; }, KLVERR_DUP_ENTRY, nullptr},
      // The structure is checked whatever the data-check parameter says.
      {"begins descending", 0, [](model &m) { m.beg[2] = 1; }, -KLVERR_ARRAY_NOT_ASCENDING,
       "Array entry 2 not ascending"},
      {"begin negative", 0, [](model &m) { m.beg[0] = -1; }, KLVERR_INDEX_RANGE, nullptr},
      {"count beyond rows", 0, [](model &m) { m.cnt[0] = 4; }, -KLVERR_COUNT_RANGE,
       "Count entry 0 negative or larger than allowed"},
      {"columns overlap", 0, [](model &m) { m.cnt[1] = 3; }, -KLVERR_COUNT_OVERLAP,
       "Count entry 1 specifies overlapping entries"},
      {"row index", 0, [](model &m) { m.ind[7] = 3; }, -KLVERR_ROW_INDEX_RANGE,
       "Row index 7 out of range"},
      {"row index checked", 1, [](model &m) { m.ind[0] = -1; }, -KLVERR_ROW_INDEX_RANGE,
       "Row index 0 out of range"},
  };
  model good = lp_model::grid(5, 6, 2);
  good.colnames = {"p", "q", "r", "s", "t", "u"};
  ASSERT_EQ(good.copy_into(h.env, lp), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  lp->solstat = kOptimal;
  for (const bad_copy &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, c.datacheck), 0);
    model m = lp_model::small();
    c.spoil(m);
    snapshot before = snapshot::of(lp);
    h.errors.clear();
    EXPECT_EQ(m.copy_into(h.env, lp), c.status);
    if (c.message)
      EXPECT_NE(h.errors.find(c.message), std::string::npos) << h.errors;
    else
      EXPECT_EQ(h.errors, "");
    EXPECT_TRUE(snapshot::of(lp) == before);
    EXPECT_EQ(lp->solstat, kOptimal);
  }
}

TEST_F(CopyIn, WithoutDataChecksValuesAndLettersAreTakenAsGiven) {
  model m = lp_model::small();
  m.rng.clear();  // an 'R' row without range values
  m.obj[0] = std::nan("");
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 0), 0);
  ASSERT_EQ(m.copy_into(h.env, lp), 0);
  EXPECT_TRUE(std::isnan(lp->data->obj[0]));
  EXPECT_EQ(lp->data->rngval, nullptr);
  EXPECT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->ncols_rng, lp->data->ncols);
}

TEST(CopyInAlloc, AFailedCopyLeavesProblemStartAndSolution) {
  lp_test::test_allocator alloc;
  env_holder h(&alloc);
  klvlp *lp = lp_model::make(h.env, lp_model::grid(4, 3, 2));
  lp_model::full_start(h.env, lp);
  lp->solstat = kOptimal;
  lp_warmstart *ws = lp->warmstart;
  model big = lp_model::grid(300, 200, 4);
  big.colnames.assign(200, "n");
  int failures = 0;
  for (int budget = 0;; budget++) {
    ASSERT_LT(budget, 100);
    snapshot before = snapshot::of(lp);
    alloc.budget = budget;
    int st = big.copy_into(h.env, lp);
    alloc.budget = -1;
    if (st == 0) break;
    failures++;
    EXPECT_EQ(st, KLVERR_NO_MEMORY);
    EXPECT_TRUE(snapshot::of(lp) == before) << budget;
    EXPECT_EQ(lp->warmstart, ws);
    EXPECT_EQ(lp->solstat, kOptimal);
  }
  EXPECT_GT(failures, 5);
  EXPECT_EQ(lp->data->ncols, 200);
  EXPECT_EQ(lp->warmstart, nullptr);  // a successful copy drops the start
  EXPECT_EQ(lp->solstat, 0);
  lp_free(h.env, &lp);
}

TEST_F(CopyIn, ProblemAndObjectiveNames) {
  ASSERT_EQ(lp_chg_probname(h.env, lp, "a much longer name"), 0);
  EXPECT_STREQ(lp->data->name, "a much longer name");
  ASSERT_EQ(lp_chg_probname(h.env, lp, nullptr), 0);
  EXPECT_STREQ(lp->data->name, "");
  ASSERT_EQ(lp_copy_objname(h.env, lp, "cost"), 0);
  EXPECT_STREQ(lp->data->objname, "cost");
  ASSERT_EQ(lp_copy_objname(h.env, lp, nullptr), 0);
  EXPECT_EQ(lp->data->objname, nullptr);
}

}  // namespace
