// Changing a problem in place: what each operation leaves of the derived data
// (exactly the steps of its kinds of change), that rejected changes leave
// everything as before, and the data effects of bound, rhs, sense, range and
// objective changes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/nameset.h"
#include "lp/lpquery.h"
#include "lp_derived_model.h"
#include "util/check.h"
#include "simplex/indexset.h"
#include "util/cache.h"

namespace {

using namespace lp_derived;
using lp_test::snapshot;

struct ModifyDerived : derived_fixture {
  // The populated problem, made definite where the operations look: no kept
  // presolved problem, every column at its lower bound with reduced cost 0.
  klvlp *prepared() {
    klvlp *lp = populated();
    lp->presolve->state = PRE_STATE_NONE;
    for (int j = 0; j < lp->data->ncols + lp->data->nrows; j++) lp->splx->cstatus[j] = 0;
    for (int j = 0; j < lp->data->ncols; j++) lp->splx->d[j] = 0.0;
    for (int j = 0; j < lp->splx_work->ncolmarks; j++) lp->splx_work->colmarks[j] = 0;
    return lp;
  }
  void release(klvlp **lp) {
    lp_free(h.env, lp);
    if (shared) {
      pthread_mutex_destroy(&shared->mutex);
      env_free(h.env, shared);
      shared = nullptr;
    }
    ASSERT_EQ(h.env->obj_count, 0);
  }
};

struct op_case {
  const char *name;
  std::function<int(klvenv *, klvlp *)> op;
  std::vector<int> kinds;  // kinds of change, in order
  int pool_level;          // level the operation tells the pool itself (0 none)
};

const int ONE = 1, TWO = 2, ZERO_ROW = 0;
const double FIVE = 5.0;

const std::vector<op_case> &cases() {
  static const std::vector<op_case> all = {
      {"chgbds",
       [](klvenv *e, klvlp *lp) {
         char lu = 'U';
         return lp_chg_bds(e, lp, 1, &ONE, &lu, &FIVE);
       },
       {LPCHG_BOUNDS}, 1},
      {"chgrhs", [](klvenv *e, klvlp *lp) { return lp_chg_rhs(e, lp, 1, &ZERO_ROW, &FIVE); },
       {LPCHG_RHS}, 1},
      {"chgsense",
       [](klvenv *e, klvlp *lp) {
         char s = 'G';
         return lp_chg_sense(e, lp, 1, &ZERO_ROW, &s);
       },
       {LPCHG_SENSE}, 1},
      {"chgrngval",
       [](klvenv *e, klvlp *lp) { return lp_chg_rngval(e, lp, 1, &ZERO_ROW, &FIVE); },
       {LPCHG_RNGVAL}, 1},
      {"chgobj", [](klvenv *e, klvlp *lp) { return lp_chg_obj(e, lp, 1, &TWO, &FIVE); },
       {LPCHG_OBJ}, 2},
      {"chgobjsen to max", [](klvenv *e, klvlp *lp) { return lp_chg_objsen(e, lp, -1); },
       {LPCHG_OBJSEN}, 1},
      {"chgobjsen unchanged", [](klvenv *e, klvlp *lp) { return lp_chg_objsen(e, lp, 1); }, {}, 1},
      {"chgobjoffset", [](klvenv *e, klvlp *lp) { return lp_chg_objoffset(e, lp, 5.0); },
       {LPCHG_OBJOFFSET}, 0},
      {"chgobjoffset unchanged", [](klvenv *e, klvlp *lp) { return lp_chg_objoffset(e, lp, 0.0); },
       {}, 0},
      {"chgrowname",
       [](klvenv *e, klvlp *lp) {
         const char *n = "r0";
         return lp_chg_rowname(e, lp, 1, &ZERO_ROW, &n);
       },
       {LPCHG_NAMES}, 0},
      {"chgname other key", [](klvenv *e, klvlp *lp) { return lp_chg_name(e, lp, 'x', 0, "n"); },
       {LPCHG_NAMES}, 0},
      {"chgcoef nonbasic column", [](klvenv *e, klvlp *lp) { return lp_chg_coef(e, lp, 1, 1, 7.0); },
       {LPCHG_COEF}, 1},
      {"chgcoef basic column",
       [](klvenv *e, klvlp *lp) {
         lp->splx->cstatus[1] = 1;
         return lp_chg_coef(e, lp, 1, 1, 7.0);
       },
       {LPCHG_COEFLIST}, 1},
      {"chgcoeflist",
       [](klvenv *e, klvlp *lp) {
         int r[] = {0, 1, 2}, c[] = {0, 1, 2};
         double v[] = {4, 5, 6};
         return lp_chg_coeflist(e, lp, 3, r, c, v);
       },
       {LPCHG_COEFLIST}, 1},
      {"chgcoef objective offset",
       [](klvenv *e, klvlp *lp) { return lp_chg_coef(e, lp, -1, -1, 3.0); }, {LPCHG_OBJOFFSET},
       1},
      {"cleanup", [](klvenv *e, klvlp *lp) { return lp_cleanup(e, lp, 1e-9); },
       {LPCHG_SCALING, LPCHG_COEFLIST, LPCHG_COEF}, 0},
      {"cleanup with eps 0", [](klvenv *e, klvlp *lp) { return lp_cleanup(e, lp, 0.0); }, {}, 0},
      {"chgbds of a pending column only",
       [](klvenv *e, klvlp *lp) {
         EXPECT_EQ(cache_new_cols(e, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
         int j = 3;
         char lu = 'L';
         return lp_chg_bds(e, lp, 1, &j, &lu, &FIVE);
       },
       {}, 1},
  };
  return all;
}

TEST_F(ModifyDerived, EachOperationDiscardsExactlyTheStepsOfItsKinds) {
  for (const op_case &c : cases()) {
    SCOPED_TRACE(c.name);
    klvlp *lp = prepared();
    derived expected = observe(lp);
    if (c.pool_level) lp_derived::apply(expected, "P" + std::to_string(c.pool_level));
    for (int kind : c.kinds) apply_all(expected, steps_of(kind));
    ASSERT_EQ(c.op(h.env, lp), 0);
    EXPECT_EQ(observe(lp), expected);
    release(&lp);
  }
}

struct rejected_case {
  const char *name;
  int datacheck;
  std::function<int(klvenv *, klvlp *)> op;
  int status;
};

TEST_F(ModifyDerived, RejectedChangesLeaveEverythingAsBefore) {
  const int BAD_COL = 99, NEG = -1;
  const std::vector<rejected_case> rejected = {
      {"chgbds column out of range", 0,
       [&](klvenv *e, klvlp *lp) {
         char lu = 'L';
         return lp_chg_bds(e, lp, 1, &BAD_COL, &lu, &FIVE);
       },
       -KLVERR_COL_INDEX_RANGE},
      {"chgbds bad letter", 1,
       [](klvenv *e, klvlp *lp) {
         char lu = 'X';
         return lp_chg_bds(e, lp, 1, &ONE, &lu, &FIVE);
       },
       -KLVERR_BAD_LUB},
      {"chgrhs negative row", 0,
       [&](klvenv *e, klvlp *lp) { return lp_chg_rhs(e, lp, 1, &NEG, &FIVE); },
       -KLVERR_ROW_INDEX_RANGE},
      {"chgsense bad letter", 1,
       [](klvenv *e, klvlp *lp) {
         char s = 'X';
         return lp_chg_sense(e, lp, 1, &ZERO_ROW, &s);
       },
       -KLVERR_BAD_SENSE},
      {"chgrngval NaN", 1,
       [](klvenv *e, klvlp *lp) {
         double v = std::nan("");
         return lp_chg_rngval(e, lp, 1, &ZERO_ROW, &v);
       },
       -KLVERR_NAN},
      {"chgobj repeated index", 1,
       [](klvenv *e, klvlp *lp) {
         int j[] = {1, 1};
         double v[] = {1, 2};
         return lp_chg_obj(e, lp, 2, j, v);
       },
       KLVERR_DUP_ENTRY},
      {"chgobjsen 5 with the data check", 1,
       [](klvenv *e, klvlp *lp) { return lp_chg_objsen(e, lp, 5); }, KLVERR_BAD_ARGUMENT},
      {"chgcoef rhs in objective", 0,
       [](klvenv *e, klvlp *lp) { return lp_chg_coef(e, lp, -1, -2, 1.0); },
       KLVERR_NO_RHS_IN_OBJ},
      {"chgcoef outside", 0, [](klvenv *e, klvlp *lp) { return lp_chg_coef(e, lp, -2, 0, 1.0); },
       KLVERR_INDEX_RANGE},
      {"chgcoeflist repeated pair", 0,
       [](klvenv *e, klvlp *lp) {
         int r[] = {0, 1, 0}, c[] = {0, 1, 0};
         double v[] = {4, 5, 6};
         return lp_chg_coeflist(e, lp, 3, r, c, v);
       },
       KLVERR_DUP_ENTRY},
      {"chgcoeflist special index", 0,
       [](klvenv *e, klvlp *lp) {
         int r[] = {0, -1, 2}, c[] = {0, 1, 2};
         double v[] = {4, 5, 6};
         return lp_chg_coeflist(e, lp, 3, r, c, v);
       },
       -KLVERR_ROW_INDEX_RANGE},
      {"chgcoeflist two entries, second outside", 0,
       [](klvenv *e, klvlp *lp) {
         int r[] = {0, 7}, c[] = {0, 1};
         double v[] = {4, 5};
         return lp_chg_coeflist(e, lp, 2, r, c, v);
       },
       KLVERR_INDEX_RANGE},
      {"chgrowname row out of range", 0,
       [](klvenv *e, klvlp *lp) {
         int i = 3;
         const char *n = "r";
         return lp_chg_rowname(e, lp, 1, &i, &n);
       },
       -KLVERR_ROW_INDEX_RANGE},
      {"chgname column out of range", 0,
       [](klvenv *e, klvlp *lp) { return lp_chg_name(e, lp, 'c', 3, "n"); },
       -KLVERR_COL_INDEX_RANGE},
  };
  for (const rejected_case &c : rejected) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, c.datacheck), 0);
    klvlp *lp = prepared();
    derived before = observe(lp);
    snapshot data = snapshot::of(lp);
    EXPECT_EQ(c.op(h.env, lp), c.status);
    EXPECT_EQ(observe(lp), before);
    EXPECT_TRUE(snapshot::of(lp) == data);
    release(&lp);
  }
}

// ---------------------------------------------------------------- data effects

struct Modify : lp_test::ProblemTest {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(lp_test::ProblemTest::SetUp());
    lp = lp_fixture::build(h.env, lp_fixture::simple("LEG", 3));
  }
  // A warm start with a basis (all columns at lower bound, rows basic) and
  // primal and dual start values.
  void give_start() {
    ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
    lp_warmstart *ws = lp->warmstart;
    lp_data *d = lp->data;
    ws->cstat = env_calloc_array<int>(h.env, d->colspace);
    ws->rstat = env_calloc_array<int>(h.env, d->rowspace);
    ws->x = env_calloc_array<double>(h.env, d->colspace);
    ws->slack = env_calloc_array<double>(h.env, d->rowspace);
    ws->dj = env_calloc_array<double>(h.env, d->colspace);
    ws->pi = env_calloc_array<double>(h.env, d->rowspace);
    for (int i = 0; i < d->nrows; i++) {
      ws->rstat[i] = 1;
      ws->slack[i] = 10.0 + i;
      ws->pi[i] = 1.0 + i;
    }
    for (int j = 0; j < d->ncols; j++) ws->x[j] = 2.0;
  }
  // A simplex solution with a factor: statuses, reduced costs.
  void give_solution() {
    ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
    splx_state *s = lp->splx;
    for (int j = 0; j < lp->data->ncols + lp->data->nrows; j++) s->cstatus[j] = 0;
    for (int j = 0; j < lp->data->ncols; j++) s->d[j] = 0.0;
    s->soln_present = 1;
    ASSERT_EQ(lu_create_factor(h.env, lp), 0);
    lp->factor->has_factor = 1;
  }
};

struct bound_case {
  char lu;
  double v;
  double lb, ub;          // stored afterwards
  const char *warning;    // printed, or ""
};

TEST_F(Modify, BoundValuesAtAndBeyondInfinity) {
  const bound_case table[] = {
      {'L', 1e20, 0.0, 10.0, "Warning:  Infinity lower bound ignored.\n"},
      {'U', -1e30, 0.0, 10.0, "Warning:  -Infinity upper bound ignored.\n"},
      {'L', -1e25, -1e20, 10.0, ""},
      {'U', 5e-11, 0.0, 0.0, ""},
      {'U', 1e25, 0.0, 1e20, ""},
      {'B', 3.0, 3.0, 3.0, ""},
      {'B', 1e20, 0.0, 1e20, "Warning:  Infinity lower bound ignored.\n"},
      {'B', -1e20, -1e20, 10.0, "Warning:  -Infinity upper bound ignored.\n"},
  };
  for (const bound_case &c : table) {
    SCOPED_TRACE(std::string(1, c.lu) + " " + std::to_string(c.v));
    lp->data->lb[1] = 0.0;
    lp->data->ub[1] = 10.0;
    warnings.clear();
    int j = 1;
    ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &c.lu, &c.v), 0);
    EXPECT_EQ(lp->data->lb[1], c.lb);
    EXPECT_EQ(lp->data->ub[1], c.ub);
    EXPECT_EQ(warnings, c.warning);
  }
}

TEST_F(Modify, BoundChangeMovesNonbasicStatusesToABoundThatExists) {
  give_start();
  give_solution();
  lp_warmstart *ws = lp->warmstart;
  splx_state *s = lp->splx;
  // Column 0 basic and fixed by 'B': stays basic.
  s->cstatus[0] = ws->cstat[0] = 1;
  int j = 0;
  char lu = 'B';
  double v = 4.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(s->cstatus[0], 1);
  EXPECT_EQ(ws->cstat[0], 1);
  // Column 1 fixed at 5, nonbasic, reduced cost small: a new lower bound puts it at its upper bound.
  lp->data->lb[1] = lp->data->ub[1] = 5.0;
  j = 1;
  lu = 'L';
  v = 1.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(s->cstatus[1], 2);
  EXPECT_EQ(ws->cstat[1], 2);
  // Column 2 at lower bound: lower bound to -inf moves it to its upper bound;
  // then the upper bound to +inf makes it free.
  j = 2;
  lu = 'L';
  v = -1e20;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(s->cstatus[2], 2);
  EXPECT_EQ(ws->cstat[2], 2);
  lu = 'U';
  v = 1e20;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(s->cstatus[2], 3);
  EXPECT_EQ(ws->cstat[2], 3);
  // The factor, the state and the warm start survived the bound changes.
  EXPECT_TRUE(lp_has_factor(lp));
  EXPECT_TRUE(lp_has_simplex_soln(lp));
  EXPECT_TRUE(lp_has_basis(lp));
}

TEST_F(Modify, FreeSuperbasicLeavesTheSetWhenItGetsABound) {
  give_solution();
  splx_state *s = lp->splx;
  lp->data->lb[0] = -1e20;
  lp->data->ub[0] = 1e20;
  s->cstatus[0] = 3;
  ASSERT_EQ(splx_indexset_put(h.env, &s->psuper, 0, 0.5), 0);
  int j = 0;
  char lu = 'U';
  double v = 8.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(splx_indexset_find(&s->psuper, 0), -1);
  EXPECT_EQ(s->cstatus[0], 2);
}

TEST_F(Modify, BoundKindBookkeepingFollowsFixingAndCrossing) {
  ASSERT_EQ(lp_init_splx_work(h.env, lp, 3, 0.01), 0);
  splx_work *w = lp->splx_work;
  for (int j = 0; j < w->ncolmarks; j++) w->colmarks[j] = 0;
  w->bound_kinds_ok = 1;
  w->fixed_count = 0;
  w->free_count = 0;
  w->active_nonzeros = 3;
  int j = 1;
  char lu = 'B';
  double v = 2.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(w->colmarks[1], 2);
  EXPECT_EQ(w->fixed_count, 1);
  EXPECT_EQ(w->active_nonzeros, 2);
  lu = 'U';
  v = 1e20;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(w->colmarks[1], 0);
  EXPECT_EQ(w->fixed_count, 0);
  EXPECT_EQ(w->active_nonzeros, 3);
  EXPECT_EQ(w->bound_kinds_ok, 1);
  // Crossed bounds invalidate the bookkeeping.
  lu = 'L';
  v = 1e6;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  lu = 'U';
  v = 5.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(w->bound_kinds_ok, 0);
}

TEST_F(Modify, ScaledBoundsRhsAndObjectiveAreStoredScaled) {
  lp_data *d = lp->data;
  d->rowscale = env_alloc_array<double>(h.env, d->rowspace);
  d->colscale = env_alloc_array<double>(h.env, d->colspace);
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 4.0;
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = 2.0;
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  d->scale_mode = 0;
  int j = 1;
  char lu = 'U';
  double v = 3.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(d->ub[1], 6.0);
  ASSERT_EQ(lp_chg_rhs(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(d->rhs[1], 0.75);
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(d->obj[1], 1.5);
  ASSERT_EQ(lp_chg_rngval(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(d->rngval[1], 3.0);  // never scaled
}

TEST_F(Modify, RhsAndSenseChangesKeepTheStartValuesConsistent) {
  give_start();
  lp_warmstart *ws = lp->warmstart;
  // rhs of 'L' row 0 up by 4: slack up by 4; of 'G' row 2 up by 4: slack down by 4.
  int rows[] = {0, 2};
  double vals[] = {5.0, 7.0};
  ASSERT_EQ(lp_chg_rhs(h.env, lp, 2, rows, vals), 0);
  EXPECT_EQ(ws->slack[0], 14.0);
  EXPECT_EQ(ws->slack[2], 8.0);
  // 'L' to 'G' negates slack and dual; 'L' to 'E' does not.
  int r0 = 0;
  char g = 'G';
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &r0, &g), 0);
  EXPECT_EQ(ws->slack[0], -14.0);
  EXPECT_EQ(ws->pi[0], -1.0);
  int r1 = 1;
  char l = 'L';
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &r1, &l), 0);
  EXPECT_EQ(ws->slack[1], 11.0);
  EXPECT_EQ(ws->pi[1], 2.0);
  // A nonbasic row that was not ranged becomes status 0.
  ws->rstat[2] = 2;
  char e = 'E';
  int r2 = 2;
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &r2, &e), 0);
  EXPECT_EQ(ws->rstat[2], 0);
  EXPECT_EQ(lp->data->slacks_valid, 0);
}

TEST_F(Modify, SenseToRangedCreatesTheRangeArrayAndDropsRangeColumns) {
  ASSERT_EQ(lp->data->rngval, nullptr);
  int r = 1;
  char s = 'R';
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &r, &s), 0);
  ASSERT_NE(lp->data->rngval, nullptr);
  for (int i = 0; i < lp->data->nrows; i++) EXPECT_EQ(lp->data->rngval[i], 0.0);
  EXPECT_GT(lp->data->rng_pending, 0);
  double v = 4.0;
  ASSERT_EQ(lp_chg_rngval(h.env, lp, 1, &r, &v), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  lp_data *d = lp->data;
  ASSERT_EQ(d->ncols_rng, d->ncols + 1);
  EXPECT_EQ(d->ub[d->ncols], 4.0);  // range column of row 1: 0 <= -s <= 4
  EXPECT_EQ(d->lb[d->ncols], 0.0);
}

TEST_F(Modify, RangeChangeWithAFactorRebuildsRangeColumnsAtOnce) {
  int r = 1;
  char s = 'R';
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &r, &s), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  give_solution();
  lp_data *d = lp->data;
  lp->splx->cstatus[d->ncols] = 0;
  double v = -1e20;
  ASSERT_EQ(lp_chg_rngval(h.env, lp, 1, &r, &v), 0);
  EXPECT_EQ(d->rng_pending, 0);
  EXPECT_EQ(d->lb[d->ncols], -1e20);
  EXPECT_EQ(lp->splx->cstatus[d->ncols], 2);  // at its lower bound, which is gone
}

TEST_F(Modify, ObjectiveChangeMovesTheDualStart) {
  give_start();
  lp->data->objsen = -1;
  lp->warmstart->dj[1] = 0.5;
  int j = 1;
  double v = lp->data->obj[1] + 2.0;
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(lp->warmstart->dj[1], -1.5);
}

TEST_F(Modify, ObjectiveSenseAndOffset) {
  ASSERT_EQ(lp_chg_objsen(h.env, lp, 0), 0);  // data check off: anything not negative is 1
  EXPECT_EQ(lp->data->objsen, 1);
  ASSERT_EQ(lp_chg_objsen(h.env, lp, -7), 0);
  EXPECT_EQ(lp->data->objsen, -1);
  ASSERT_EQ(lp_chg_objoffset(h.env, lp, 2.5), 0);
  EXPECT_EQ(lp->data->objoffset, 2.5);
}

TEST_F(Modify, ChangesOfPendingItemsGoToThePendingRecord) {
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int row = 3, col = 3;
  double v = 9.0;
  char lu = 'U', sense = 'G';
  ASSERT_EQ(lp_chg_rhs(h.env, lp, 1, &row, &v), 0);
  ASSERT_EQ(lp_chg_sense(h.env, lp, 1, &row, &sense), 0);
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &col, &lu, &v), 0);
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &col, &v), 0);
  const lp_pending *p = lp->data->pending;
  EXPECT_EQ(p->rhs[0], 9.0);
  EXPECT_EQ(p->sense[0], 'G');
  EXPECT_EQ(p->ub[0], 9.0);
  EXPECT_EQ(p->obj[0], 9.0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(lp->data->rhs[3], 9.0);
  EXPECT_EQ(lp->data->sense[3], 'G');
  EXPECT_EQ(lp->data->ub[3], 9.0);
  EXPECT_EQ(lp->data->obj[3], 9.0);
}

TEST_F(Modify, RepeatedColumnInBoundListActsInOrder) {
  int j[] = {0, 0};
  char lu[] = {'L', 'U'};
  double v[] = {-3.0, 3.0};
  ASSERT_EQ(lp_chg_bds(h.env, lp, 2, j, lu, v), 0);
  EXPECT_EQ(lp->data->lb[0], -3.0);
  EXPECT_EQ(lp->data->ub[0], 3.0);
}

TEST_F(Modify, TightenKeepsTheRowCopyValidOnlyForBasicColumns) {
  give_solution();
  lp->price_rowmat = (price_row_matrix *)env_calloc(h.env, 1, sizeof(price_row_matrix));
  lp->price_rowmat->valid = 1;
  lp->splx->cstatus[0] = lp->splx->cstatus[1] = 1;
  int j[] = {0, 1};
  char lu[] = {'U', 'U'};
  double v[] = {8.0, 8.0};
  ASSERT_EQ(lp_tighten_bds(h.env, lp, 2, j, lu, v), 0);
  EXPECT_EQ(lp->price_rowmat->valid, 1);
  int k[] = {0, 2};  // column 2 is nonbasic
  ASSERT_EQ(lp_tighten_bds(h.env, lp, 2, k, lu, v), 0);
  EXPECT_EQ(lp->price_rowmat->valid, 0);
}

TEST_F(Modify, KillPrimalNorms) {
  give_start();
  lp->warmstart->cpnorm = env_calloc_array<double>(h.env, 4);
  lp->warmstart->rpnorm = env_calloc_array<double>(h.env, 4);
  lp->warmstart->npnorm = 3;
  ASSERT_EQ(lp_kill_pnorms(h.env, lp), 0);
  EXPECT_FALSE(lp_has_pnorms(lp));
  EXPECT_EQ(lp->warmstart->npnorm, 0);
  EXPECT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp_kill_pnorms(h.env, lp), 0);
}

TEST_F(Modify, ZeroObjectiveOfAnLp) {
  ASSERT_EQ(lp_chg_objoffset(h.env, lp, 4.0), 0);
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int j = 3;
  double v = 6.0;
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &j, &v), 0);
  ASSERT_EQ(lp_zero_obj(h.env, lp), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  for (int k = 0; k < lp->data->ncols; k++) EXPECT_EQ(lp->data->obj[k], 0.0);
  EXPECT_EQ(lp->data->objoffset, 0.0);
}

TEST_F(Modify, ZeroObjectiveOfAQuadraticProblemMakesItAnLp) {
  lp->probtype = LPTYPE_QP;
  ASSERT_EQ(lp_zero_obj(h.env, lp), 0);
  EXPECT_EQ(lp->probtype, LPTYPE_LP);
  for (int k = 0; k < lp->data->ncols; k++) EXPECT_EQ(lp->data->obj[k], 0.0);
}

TEST_F(Modify, PresolvedObjectiveChangeWithoutAPresolvedProblem) {
  int j = 0;
  double v = 9.0;
  ASSERT_EQ(lp_pre_chg_obj(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(warnings, "Warning: Changing the objective of the presolved model fails.\n");
  EXPECT_EQ(lp->data->obj[0], 9.0);
}

TEST_F(Modify, SenseChangesReserveRoomForNewRangeColumns) {
  lp_fixture::problem_data p = lp_fixture::simple("LLLL", 2);
  p.colspace = 2;
  p.nzspace = 2;
  klvlp *tight = lp_fixture::build(h.env, p);
  int rows[] = {0, 1, 2, 3};
  char r[] = {'R', 'R', 'R', 'R'};
  ASSERT_EQ(lp_chg_sense(h.env, tight, 4, rows, r), 0);
  EXPECT_GE(tight->data->colspace, 6);
  EXPECT_GE(tight->data->nzspace, 6);
  ASSERT_EQ(problem_check(h.env, tight), 0);
  EXPECT_EQ(tight->data->ncols_rng, 6);
  lp_free(h.env, &tight);
}

TEST_F(Modify, LoadedBoundsAreScaledAndNotClamped) {
  lp_data *d = lp->data;
  d->rowscale = env_alloc_array<double>(h.env, d->rowspace);
  d->colscale = env_alloc_array<double>(h.env, d->colspace);
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 1.0;
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = 2.0;
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  double lb[] = {1.0, -1e30, 3.0}, ub[] = {1e20, 5.0, 6.0};
  lp_load_bounds(lp, 9, lb, ub, nullptr);
  EXPECT_EQ(d->lb[0], 2.0);
  EXPECT_EQ(d->lb[1], -1e30);
  EXPECT_EQ(d->ub[0], 1e20);
  EXPECT_EQ(d->ub[2], 12.0);
  lp_load_bounds(lp, 2, nullptr, lb, nullptr);
  EXPECT_EQ(d->ub[0], 2.0);
  EXPECT_EQ(d->lb[2], 6.0);
}

// ---------------------------------------------------------------- kept presolved problem

struct KeptPresolve : Modify {
  klvlp *pre_lp = nullptr;
  // A presolved problem equal to the original, its columns mapped 1:1.
  void keep(int reduction) {
    int st = 0;
    lp->presolve = (pre_record *)env_calloc(h.env, 1, sizeof(pre_record));
    pre_record *r = lp->presolve;
    r->state = PRE_STATE_VALID;
    r->reduction = reduction;
    pre_lp = lp_fixture::build(h.env, lp_fixture::simple("LEG", 3));
    r->presolved = pre_lp;
    r->orig_ncols = 3;
    r->col_map = env_alloc_array<int>(h.env, 3);
    r->col_state = env_alloc_array<int>(h.env, 3);
    for (int j = 0; j < 3; j++) r->col_map[j] = r->col_state[j] = j;
    (void)st;
  }
};

TEST_F(KeptPresolve, PrimalReductionsPassTighteningBoundsOn) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  int j = 1;
  char lu = 'U';
  double v = 4.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(lp->presolve->state, PRE_STATE_VALID);
  EXPECT_EQ(pre_lp->data->ub[1], 4.0);
  EXPECT_EQ(lp->data->ub[1], 4.0);
  v = 9.0;  // loosening
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Changing bounds of the presolved model fails.\n");
  EXPECT_EQ(lp->data->ub[1], 9.0);
  EXPECT_EQ(h.env->obj_count, 1);
}

TEST_F(KeptPresolve, DualReductionsPassLooseningBoundsAndRhsOn) {
  keep(PRE_REDUCE_DUAL_ONLY);
  int j = 1;
  char lu = 'U';
  double v = 20.0;
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(pre_lp->data->ub[1], 20.0);
  ASSERT_EQ(lp_chg_rhs(h.env, lp, 1, &j, &v), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(pre_lp->data->rhs[1], 20.0);
  EXPECT_EQ(lp->presolve->state, PRE_STATE_VALID);
  v = 1.0;  // tightening
  ASSERT_EQ(lp_chg_bds(h.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(lp->presolve, nullptr);
}

TEST_F(KeptPresolve, ObjectiveFollowsUnderPrimalReductionsByTheSameDifference) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  pre_lp->data->obj[2] = 10.0;  // presolve moved the coefficient
  int j[] = {2, 0};
  double v[] = {5.0, -1.0};     // old 3 and 1
  ASSERT_EQ(lp_chg_obj(h.env, lp, 2, j, v), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(pre_lp->data->obj[2], 12.0);
  EXPECT_EQ(pre_lp->data->obj[0], -1.0);
  // A removed column drops the presolved problem.
  lp->presolve->col_map[1] = -1;
  int k = 1;
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &k, v), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(warnings, "Warning: Changing obj. of the presolved model fails.\n");
}

TEST_F(KeptPresolve, ObjectiveChangeUnderDualReductionsDropsIt) {
  keep(PRE_REDUCE_DUAL_ONLY);
  int j = 0;
  double v = 3.0;
  ASSERT_EQ(lp_chg_obj(h.env, lp, 1, &j, &v), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  EXPECT_EQ(lp->data->obj[0], 3.0);
}

TEST_F(KeptPresolve, SenseChangeFollowsUnderPrimalReductions) {
  keep(PRE_REDUCE_PRIMAL_ONLY);
  ASSERT_EQ(lp_chg_objsen(h.env, lp, -1), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(pre_lp->data->objsen, -1);
  EXPECT_EQ(lp->presolve->state, PRE_STATE_VALID);
}

}  // namespace
