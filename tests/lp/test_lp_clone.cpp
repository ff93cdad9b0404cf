// Cloning: a clone and a copy of the same data are identical; a clone is
// independent, unscaled (lp_clone) or keeps the factors (lp_clone_full), has
// exact array sizes and leaves the room parameters as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../util/lp_fixture.h"
#include "env/nameset.h"
#include "env/params.h"
#include "lp/lpquery.h"
#include "lp_test_util.h"
#include "util/check.h"
#include "util/cache.h"

namespace {

using lp_test::snapshot;

struct Clone : ::testing::Test {
  lp_test::env_holder h;
  klvlp *src = nullptr;
  void SetUp() override {
    src = lp_fixture::build(h.env, lp_fixture::simple("LEG", 4));
    int i = 2;
    const char *rn = "third";
    ASSERT_EQ(lp_chg_rowname(h.env, src, 1, &i, &rn), 0);
    const char *cn = "cx";
    ASSERT_EQ(lp_chg_colname(h.env, src, 1, &i, &cn), 0);
    char r = 'R';
    ASSERT_EQ(lp_chg_sense(h.env, src, 1, &i, &r), 0);
    double rv = 2.5;
    ASSERT_EQ(lp_chg_rngval(h.env, src, 1, &i, &rv), 0);
    ASSERT_EQ(lp_chg_objoffset(h.env, src, 1.5), 0);
    ASSERT_EQ(lp_copy_objname(h.env, src, "cost"), 0);
    ASSERT_EQ(problem_check(h.env, src), 0);
  }
  void TearDown() override { lp_free(h.env, &src); }
  // What the getters say of a problem, in the user's terms.
  std::vector<double> user_values(klvlp *lp) {
    int n = lp_get_numcols(h.env, lp), m = lp_get_numrows(h.env, lp);
    std::vector<double> obj(n), lb(n), ub(n), rhs(m), out;
    EXPECT_EQ(lp_get_obj(h.env, lp, obj.data(), 0, n - 1), 0);
    EXPECT_EQ(lp_get_lb(h.env, lp, lb.data(), 0, n - 1), 0);
    EXPECT_EQ(lp_get_ub(h.env, lp, ub.data(), 0, n - 1), 0);
    EXPECT_EQ(lp_get_rhs(h.env, lp, rhs.data(), 0, m - 1), 0);
    for (auto *v : {&obj, &lb, &ub, &rhs}) out.insert(out.end(), v->begin(), v->end());
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) {
        double a = 0;
        EXPECT_EQ(lp_get_coef(h.env, lp, i, j, &a), 0);
        out.push_back(a);
      }
    return out;
  }
};

TEST_F(Clone, CloneAndCopyGiveIdenticalData) {
  int st = -1;
  klvlp *clone = lp_clone(h.env, src, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(st, 0);
  // The same data copied into a fresh problem through the whole-data copy.
  klvlp *copy = lp_create(h.env, &st, "t");
  ASSERT_NE(copy, nullptr);
  const lp_data *d = src->data;
  ASSERT_EQ(lp_copy_lp(h.env, copy, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense,
                       d->matbeg, d->matcnt, d->matind, d->matval, d->lb, d->ub, d->rngval,
                       nameset_names(d->colnames), nameset_names(d->rownames)),
            0);
  ASSERT_EQ(problem_check(h.env, clone), 0);
  ASSERT_EQ(problem_check(h.env, copy), 0);
  snapshot s = snapshot::of(src), c = snapshot::of(clone), k = snapshot::of(copy);
  EXPECT_TRUE(c == s);
  EXPECT_TRUE(k == c);
  EXPECT_EQ(clone->data->objoffset, 1.5);
  EXPECT_STREQ(clone->data->objname, "cost");
  EXPECT_STREQ(clone->data->name, "t");
  // Exact sizes: the counts plus the range column.
  EXPECT_EQ(clone->data->colspace, d->ncols + 1);
  EXPECT_EQ(clone->data->rowspace, d->nrows);
  // Independent: changing the clone leaves the source alone.
  int j = 0;
  double v = 42;
  ASSERT_EQ(lp_chg_obj(h.env, clone, 1, &j, &v), 0);
  EXPECT_TRUE(snapshot::of(src) == s);
  lp_free(h.env, &clone);
  lp_free(h.env, &copy);
  EXPECT_TRUE(snapshot::of(src) == s);
  EXPECT_EQ(h.env->obj_count, 1);
}

TEST_F(Clone, ScaledSourceGivesAnUnscaledCloneWithTheSameValues) {
  lp_data *d = src->data;
  std::vector<double> user = user_values(src);
  // Factors that are powers of two: scaling and unscaling are exact.
  d->rowscale = env_alloc_array<double>(h.env, d->rowspace);
  d->colscale = env_alloc_array<double>(h.env, d->colspace);
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = i % 2 ? 2.0 : 0.25;
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = j % 2 ? 0.5 : 8.0;
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  d->scale_mode = 0;
  lp_scale_arrays(src, nullptr);
  ASSERT_TRUE(lp_is_scaled(src));
  ASSERT_NE(d->obj[0], user[0]);
  std::vector<double> scaled_view = user_values(src);
  EXPECT_EQ(scaled_view, user);
  int st = 0;
  klvlp *clone = lp_clone(h.env, src, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_FALSE(lp_is_scaled(clone));
  EXPECT_EQ(clone->data->rowscale, nullptr);
  EXPECT_EQ(clone->data->colscale, nullptr);
  std::vector<double> got = user_values(clone);
  EXPECT_EQ(got, user);
  EXPECT_TRUE(lp_is_scaled(src));
  EXPECT_NE(d->rowscale, nullptr);
  lp_free(h.env, &clone);
  // The full clone keeps the factors, in arrays of its own.
  klvlp *full = lp_clone_full(h.env, src, 0, &st);
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(lp_is_scaled(full));
  EXPECT_NE(full->data->rowscale, d->rowscale);
  EXPECT_EQ(full->data->scale_mode, d->scale_mode);
  std::vector<double> fgot = user_values(full);
  EXPECT_EQ(fgot, user);
  lp_free(h.env, &full);
}

TEST_F(Clone, RoomParametersAreZeroWhileCloningAndRestoredAfter) {
  ASSERT_EQ(param_set_int(h.env, 1046, 50), 0);
  ASSERT_EQ(param_set_int(h.env, 1047, 60), 0);
  ASSERT_EQ(param_set_long(h.env, 1048, 70), 0);
  int st = 0;
  klvlp *clone = lp_clone(h.env, src, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->data->rowspace, src->data->nrows);
  EXPECT_EQ(param_int(h.env, 1046), 50);
  EXPECT_EQ(param_int(h.env, 1047), 60);
  EXPECT_EQ(param_long(h.env, 1048), 70);
  lp_free(h.env, &clone);
}

TEST_F(Clone, NodeTypesBecomeBaseTypesAndFixedTypesCloneTheirSubProblem) {
  struct row {
    int type, expected;
  };
  for (row r : {row{LPTYPE_NODELP, LPTYPE_LP}, row{LPTYPE_NODEQP, LPTYPE_QP},
                row{LPTYPE_NODEQCP, LPTYPE_QCP}}) {
    src->probtype = r.type;
    int st = 0;
    klvlp *clone = lp_clone(h.env, src, &st);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->probtype, r.expected);
    lp_free(h.env, &clone);
  }
  src->probtype = LPTYPE_LP;
  // A fixed MILP holding a fixed sub-problem: the sub-problem is cloned.
  int st = 0;
  klvlp *holder = lp_create(h.env, &st, "holder");
  holder->probtype = LPTYPE_FIXEDMILP;
  holder->fixed_lp = src;
  klvlp *clone = lp_clone(h.env, holder, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->data->ncols, src->data->ncols);
  lp_free(h.env, &clone);
  holder->fixed_lp = nullptr;
  lp_free(h.env, &holder);
}

TEST_F(Clone, CallbackOfTheCloneIsItsOwn) {
  src->gcb_own.gcb_mask = 6;
  int st = 0;
  klvlp *clone = lp_clone(h.env, src, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->gcb, &clone->gcb_own);
  EXPECT_EQ(clone->gcb->gcb_mask, 6);
  clone->gcb->gcb_mask = 2;
  EXPECT_EQ(src->gcb_own.gcb_mask, 6);
  lp_free(h.env, &clone);
  klvlp *shared = lp_clone_full(h.env, src, 1, &st);
  EXPECT_EQ(shared->gcb, src->gcb);
  lp_free(h.env, &shared);
  klvlp *empty = lp_clone_full(h.env, src, 0, &st);
  EXPECT_EQ(empty->gcb, &empty->gcb_own);
  EXPECT_EQ(empty->gcb->gcb_mask, 0);
  lp_free(h.env, &empty);
}

TEST_F(Clone, MipTypesCarryTheirColumnTypesAndIndexMapsAreCopied) {
  ASSERT_EQ(cache_new_cols(h.env, src, 1, nullptr, nullptr, nullptr, "I", nullptr), 0);
  ASSERT_EQ(problem_check(h.env, src), 0);
  ASSERT_EQ(src->probtype, LPTYPE_MILP);
  lp_data *d = src->data;
  d->orig_row = env_calloc_array<int>(h.env, d->rowspace);
  d->orig_col = env_calloc_array<int>(h.env, d->colspace);
  for (int i = 0; i < d->nrows; i++) d->orig_row[i] = 10 + i;
  for (int j = 0; j < d->ncols_rng; j++) d->orig_col[j] = 20 + j;
  int st = 0;
  klvlp *clone = lp_clone(h.env, src, &st);
  ASSERT_NE(clone, nullptr) << st;
  EXPECT_EQ(clone->probtype, LPTYPE_MILP);
  ASSERT_NE(clone->data->ctype, nullptr);
  EXPECT_EQ(std::string(clone->data->ctype, clone->data->ncols),
            std::string(d->ctype, d->ncols));
  ASSERT_NE(clone->data->orig_row, nullptr);
  EXPECT_EQ(clone->data->orig_row[2], 12);
  EXPECT_EQ(clone->data->orig_col[d->ncols_rng - 1], 20 + d->ncols_rng - 1);
  lp_free(h.env, &clone);
}

TEST_F(Clone, FullCloneCopiesTheSubProblems) {
  src->node_qcp = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  src->indef_qp = lp_fixture::build(h.env, lp_fixture::simple("E", 3));
  src->node_qcp->probtype = LPTYPE_NODEQCP;
  src->indef_qp->probtype = LPTYPE_NODEQP;
  src->node_qcp->data->objoffset = 4.0;
  src->derived_kind = 2;
  int objects = h.env->obj_count;
  int st = 0;
  klvlp *full = lp_clone_full(h.env, src, 0, &st);
  ASSERT_NE(full, nullptr) << st;
  ASSERT_NE(full->node_qcp, nullptr);
  ASSERT_NE(full->indef_qp, nullptr);
  EXPECT_STREQ(full->node_qcp->data->name, "nodeqcp");
  EXPECT_STREQ(full->indef_qp->data->name, "indefqp");
  EXPECT_EQ(full->node_qcp->probtype, LPTYPE_NODEQCP);
  EXPECT_EQ(full->indef_qp->probtype, LPTYPE_NODEQP);
  EXPECT_EQ(full->node_qcp->data->objoffset, 4.0);
  EXPECT_EQ(full->derived_kind, 2);
  ASSERT_EQ(problem_check(h.env, full->indef_qp), 0);
  EXPECT_TRUE(snapshot::of(full->indef_qp) == snapshot::of(src->indef_qp));
  EXPECT_EQ(h.env->obj_count, objects + 3);
  lp_free(h.env, &full);
  EXPECT_EQ(h.env->obj_count, objects);
}

TEST_F(Clone, InvalidSourceGivesNoClone) {
  int st = 0;
  klvlp bogus{};
  EXPECT_EQ(lp_clone(h.env, &bogus, &st), nullptr);
  EXPECT_EQ(st, KLVERR_LP_NOT_IN_ENVIRONMENT);  // not a problem of this environment
  bogus.owner_env = env_root(h.env, nullptr);
  EXPECT_EQ(lp_clone(h.env, &bogus, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_PROBLEM);
  EXPECT_EQ(h.env->obj_count, 1);
}

TEST_F(Clone, FailedCloneLeavesNothingBehind) {
  lp_test::test_allocator a;
  lp_test::env_holder hh(&a);
  klvlp *lp = lp_fixture::build(hh.env, lp_fixture::simple("LG", 3));
  ASSERT_EQ(param_set_int(hh.env, 1046, 9), 0);
  int objects = hh.env->obj_count;
  bool succeeded = false;
  for (int budget = 0; budget < 200 && !succeeded; budget++) {
    a.budget = budget;
    int st = 0;
    klvlp *clone = lp_clone(hh.env, lp, &st);
    a.budget = -1;
    if (clone) {
      succeeded = true;
      lp_free(hh.env, &clone);
    } else {
      EXPECT_NE(st, 0);
    }
    EXPECT_EQ(hh.env->obj_count, objects);
    EXPECT_EQ(param_int(hh.env, 1046), 9);
  }
  EXPECT_TRUE(succeeded);
  lp_free(hh.env, &lp);
}

}  // namespace
