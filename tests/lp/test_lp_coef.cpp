// Changing matrix coefficients and names, removing small coefficients, the
// problem type from the data, the structure class and the keyed lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../util/lp_fixture.h"
#include "env/nameset.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lpstate.h"
#include "lp_test_util.h"
#include "util/check.h"
#include "qp/qp.h"
#include "util/cache.h"

namespace {

using lp_test::column;
using lp_test::snapshot;

struct Coefs : ::testing::Test {
  lp_test::env_holder h;
  klvlp *lp = nullptr;
  void SetUp() override { lp = lp_fixture::build(h.env, lp_fixture::simple("LEG", 3)); }
  void TearDown() override { lp_free(h.env, &lp); }
};

using entries = std::vector<std::pair<int, double>>;

TEST_F(Coefs, SpecialIndicesReachRhsObjectiveOffsetAndRanges) {
  ASSERT_EQ(lp_chg_coef(h.env, lp, -1, -1, 5.0), 0);
  EXPECT_EQ(lp->data->objoffset, 5.0);
  EXPECT_EQ(lp_chg_coef(h.env, lp, -1, -2, 1.0), KLVERR_NO_RHS_IN_OBJ);
  ASSERT_EQ(lp_chg_coef(h.env, lp, 2, -1, 7.0), 0);
  EXPECT_EQ(lp->data->rhs[2], 7.0);
  ASSERT_EQ(lp_chg_coef(h.env, lp, 2, -2, 3.0), 0);
  EXPECT_EQ(lp->data->rngval[2], 3.0);
  ASSERT_EQ(lp_chg_coef(h.env, lp, -1, 1, 9.0), 0);
  EXPECT_EQ(lp->data->obj[1], 9.0);
  EXPECT_EQ(lp_chg_coef(h.env, lp, -2, 0, 1.0), KLVERR_INDEX_RANGE);
  EXPECT_EQ(lp_chg_coef(h.env, lp, 0, 3, 1.0), KLVERR_INDEX_RANGE);
}

TEST_F(Coefs, StoredEntryReplacedOrRemovedInOrder) {
  // Column 0 with entries in rows 0, 1, 2.
  ASSERT_EQ(lp_chg_coef(h.env, lp, 1, 0, 4.0), 0);
  ASSERT_EQ(lp_chg_coef(h.env, lp, 2, 0, 6.0), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(column(lp, 0), (entries{{0, 1.0}, {1, 4.0}, {2, 6.0}}));
  int64_t beg = lp->data->matbeg[0];
  int row_order[3];
  for (int k = 0; k < 3; k++) row_order[k] = lp->data->matind[beg + k];
  int middle = row_order[1];
  ASSERT_EQ(lp_chg_coef(h.env, lp, middle, 0, 0.0), 0);
  EXPECT_EQ(lp->data->matcnt[0], 2);
  EXPECT_EQ(lp->data->matend[0], beg + 2);
  EXPECT_EQ(lp->data->matind[beg], row_order[0]);
  EXPECT_EQ(lp->data->matind[beg + 1], row_order[2]);
  ASSERT_EQ(lp_chg_coef(h.env, lp, row_order[0], 0, -2.5), 0);
  EXPECT_EQ(lp->data->matval[beg], -2.5);
}

TEST_F(Coefs, NewEntriesWaitInTheCacheAndZeroForAMissingEntryStoresNothing) {
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(lp_chg_coef(h.env, lp, 1, 0, 0.0), 0);
  EXPECT_TRUE(snapshot::of(lp) == before);
  ASSERT_EQ(lp_chg_coef(h.env, lp, 1, 0, 3.0), 0);
  EXPECT_EQ(lp->data->pending->nnz, 1);
  EXPECT_EQ(column(lp, 0), (entries{{0, 1.0}}));
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(column(lp, 0), (entries{{0, 1.0}, {1, 3.0}}));
}

TEST_F(Coefs, PrimalAndDualStartsFollowASingleChange) {
  ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
  lp_warmstart *ws = lp->warmstart;
  lp_data *d = lp->data;
  ws->x = env_calloc_array<double>(h.env, d->colspace);
  ws->slack = env_calloc_array<double>(h.env, d->rowspace);
  ws->dj = env_calloc_array<double>(h.env, d->colspace);
  ws->pi = env_calloc_array<double>(h.env, d->rowspace);
  ws->x[0] = 2.0;
  ws->pi[0] = 3.0;
  ws->x[2] = 2.0;
  // a(0,0) from 1 to 2 on the 'L' row 0: slack down by 2; dj down by 3.
  ASSERT_EQ(lp_chg_coef(h.env, lp, 0, 0, 2.0), 0);
  EXPECT_EQ(ws->slack[0], -2.0);
  EXPECT_EQ(ws->dj[0], -3.0);
  // a(2,2) from 3 to 4 on the 'G' row 2: slack up by 2.
  ASSERT_EQ(lp_chg_coef(h.env, lp, 2, 2, 4.0), 0);
  EXPECT_EQ(ws->slack[2], 2.0);
}

TEST_F(Coefs, ListWithStoredNewAndZeroEntries) {
  // Column 0: row 0 replaced, row 2 new; column 1: its only entry removed;
  // column 2: a zero for a missing entry (nothing cached).
  int rows[] = {0, 2, 1, 0};
  int cols[] = {0, 0, 1, 2};
  double vals[] = {5.0, 6.0, 0.0, 0.0};
  ASSERT_EQ(lp_chg_coeflist(h.env, lp, 4, rows, cols, vals), 0);
  EXPECT_EQ(column(lp, 0), (entries{{0, 5.0}}));
  EXPECT_EQ(column(lp, 1), entries{});
  EXPECT_EQ(lp->data->pending->nnz, 1);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(column(lp, 0), (entries{{0, 5.0}, {2, 6.0}}));
  EXPECT_EQ(column(lp, 2), (entries{{2, 3.0}}));
}

TEST_F(Coefs, ListOfNewEntriesOnlyFillsTheCacheWithoutAKind) {
  lp->solstat = 1;
  int rows[] = {1, 2, 0};
  int cols[] = {0, 0, 1};
  double vals[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(lp_chg_coeflist(h.env, lp, 3, rows, cols, vals), 0);
  EXPECT_EQ(lp->solstat, 1);  // no kind of change signalled yet
  EXPECT_EQ(lp->data->pending->nnz, 3);
}

TEST_F(Coefs, ListIndexErrorsArePrintedWithTheIndex) {
  int rows[] = {0, 1, 2}, cols[] = {0, 1, 5};
  double vals[] = {1, 2, 3};
  EXPECT_EQ(lp_chg_coeflist(h.env, lp, 3, rows, cols, vals), -KLVERR_COL_INDEX_RANGE);
  EXPECT_NE(h.errors.find("Column index 5 out of range"), std::string::npos) << h.errors;
}

TEST_F(Coefs, ZeroForAPendingColumnOverridesItsCachedEntry) {
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int r = 1, c = 3;
  double v = 8.0;
  ASSERT_EQ(lp_chg_coef(h.env, lp, r, c, v), 0);
  int rows[] = {1, 0, 0}, cols[] = {3, 0, 1};
  double vals[] = {0.0, 9.0, 9.0};
  ASSERT_EQ(lp_chg_coeflist(h.env, lp, 3, rows, cols, vals), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(column(lp, 3), entries{});
}

TEST_F(Coefs, RemovingTheLastEntryLeavesTheProblemUnscaled) {
  lp_fixture::problem_data p = lp_fixture::simple("L", 1);
  klvlp *one = lp_fixture::build(h.env, p);
  lp_data *d = one->data;
  d->rowscale = env_alloc_array<double>(h.env, d->rowspace);
  d->colscale = env_alloc_array<double>(h.env, d->colspace);
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 2.0;
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = 4.0;
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  d->scale_mode = 0;
  ASSERT_EQ(lp_chg_coef(h.env, one, 0, 0, 0.0), 0);
  EXPECT_FALSE(lp_is_scaled(one));
  EXPECT_EQ(d->rowscale, nullptr);
  EXPECT_EQ(d->scale_mode, -1);
  lp_free(h.env, &one);
}

// ---------------------------------------------------------------- names

struct LpRenames : Coefs {};

TEST_F(LpRenames, RenamingOneColumnGivesTheOthersDefaultNames) {
  int j = 0;
  const char *n = "first";
  ASSERT_EQ(lp_chg_colname(h.env, lp, 1, &j, &n), 0);
  snapshot s = snapshot::of(lp);
  EXPECT_EQ(s.colnames, (std::vector<std::string>{"first", "x2", "x3"}));
  EXPECT_FALSE(s.has_rownames);
}

TEST_F(LpRenames, PendingAndStoredItemsInOneList) {
  ASSERT_EQ(cache_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
  int rows[] = {4, 1, 3};
  const char *names[] = {"p2", "s1", "p1"};
  ASSERT_EQ(lp_chg_rowname(h.env, lp, 3, rows, names), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(snapshot::of(lp).rownames,
            (std::vector<std::string>{"c1", "s1", "c3", "p1", "p2"}));
}

TEST_F(LpRenames, OtherKeyRenamesNothing) {
  ASSERT_EQ(lp_chg_name(h.env, lp, 'x', 0, "n"), 0);
  EXPECT_FALSE(snapshot::of(lp).has_colnames);
  ASSERT_EQ(lp_chg_name(h.env, lp, 'r', 2, "last"), 0);
  EXPECT_EQ(snapshot::of(lp).rownames, (std::vector<std::string>{"c1", "c2", "last"}));
}

TEST_F(LpRenames, IndexEqualToTheCountIsRefusedWithTheDataCheckOn) {
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  int j = 3;
  const char *n = "x";
  EXPECT_EQ(lp_chg_colname(h.env, lp, 1, &j, &n), -KLVERR_COL_INDEX_RANGE);
  EXPECT_NE(h.errors.find("Column index"), std::string::npos);
  EXPECT_FALSE(snapshot::of(lp).has_colnames);
}

TEST_F(LpRenames, DeletingAllNames) {
  int j = 1;
  const char *n = "name";
  ASSERT_EQ(lp_chg_colname(h.env, lp, 1, &j, &n), 0);
  ASSERT_EQ(lp_chg_rowname(h.env, lp, 1, &j, &n), 0);
  ASSERT_EQ(lp_del_names(h.env, lp), 0);
  EXPECT_EQ(lp->data->rownames, nullptr);
  EXPECT_EQ(lp->data->colnames, nullptr);
  int i = 0;
  ASSERT_EQ(lp_chg_rowname(h.env, lp, 1, &i, &n), 0);
  EXPECT_EQ(snapshot::of(lp).rownames, (std::vector<std::string>{"name", "c2", "c3"}));
}

// ---------------------------------------------------------------- cleanup

TEST_F(Coefs, CleanupRemovesSmallEntriesKeepingTheOrder) {
  // One column with the entries 1, 1e-12, -3 in rows 0, 1, 2.
  lp_fixture::problem_data p = lp_fixture::simple("LLL", 1);
  p.matcnt = {3};
  p.matind = {0, 1, 2};
  p.matval = {1.0, 1e-12, -3.0};
  p.lb = {-1e-12};
  p.ub = {1e-12};
  p.obj = {1e-9};
  p.rhs = {1e-10, 5.0, -1e20};
  klvlp *c = lp_fixture::build(h.env, p);
  lp_data *cd = c->data;
  ASSERT_EQ(lp_cleanup(h.env, c, 1e-9), 0);
  EXPECT_EQ(cd->matcnt[0], 2);
  EXPECT_EQ(cd->matend[0], cd->matbeg[0] + 2);
  EXPECT_EQ(cd->matval[cd->matbeg[0]], 1.0);
  EXPECT_EQ(cd->matval[cd->matbeg[0] + 1], -3.0);
  EXPECT_EQ(cd->matind[cd->matbeg[0] + 1], 2);
  EXPECT_EQ(cd->lb[0], 0.0);
  EXPECT_EQ(cd->ub[0], 0.0);
  EXPECT_EQ(cd->obj[0], 1e-9);  // exactly eps is kept
  EXPECT_EQ(cd->rhs[0], 0.0);
  EXPECT_EQ(cd->rhs[2], -1e20);
  snapshot before = snapshot::of(c);
  ASSERT_EQ(lp_cleanup(h.env, c, 0.0), 0);
  ASSERT_EQ(lp_cleanup(h.env, c, -1.0), 0);
  EXPECT_TRUE(snapshot::of(c) == before);
  lp_free(h.env, &c);
}

TEST_F(Coefs, CleanupEmptiesAQuadraticColumn) {
  lp->qp = (qp_data *)env_calloc(h.env, 1, sizeof(qp_data));
  qp_qmatrix &q = lp->qp->q;
  q.colspace = lp->data->colspace;
  q.beg = env_calloc_array<int64_t>(h.env, q.colspace);
  q.cnt = env_calloc_array<int>(h.env, q.colspace);
  q.ind = env_calloc_array<int>(h.env, 4);
  q.val = env_calloc_array<double>(h.env, 4);
  q.quad_cols = env_calloc_array<int>(h.env, q.colspace);
  q.diag = env_calloc_array<double>(h.env, q.colspace);
  // Column 0: q00 = 2; column 1: q11 = 1e-12 only.
  q.beg[0] = 0;
  q.cnt[0] = 1;
  q.ind[0] = 0;
  q.val[0] = 2.0;
  q.beg[1] = 1;
  q.cnt[1] = 1;
  q.ind[1] = 1;
  q.val[1] = 1e-12;
  q.beg[2] = 2;
  q.nquad = 2;
  q.quad_cols[0] = 0;
  q.quad_cols[1] = 1;
  q.separable = 1;
  q.diag[0] = 2.0;
  q.diag[1] = 1e-12;
  ASSERT_EQ(lp_cleanup(h.env, lp, 1e-9), 0);
  EXPECT_EQ(q.nquad, 1);
  EXPECT_EQ(q.quad_cols[0], 0);
  EXPECT_EQ(q.cnt[1], 0);
  EXPECT_EQ(q.diag[1], 0.0);
  EXPECT_EQ(q.diag[0], 2.0);
}

TEST(SmallValues, SparseAndDenseHelpers) {
  int cnt = 4;
  double v[] = {1.0, -1e-12, 3.0, 2e-10};
  int ind[] = {7, 8, 9, 10};
  sparse_drop_small(&cnt, v, ind, 1e-9);
  ASSERT_EQ(cnt, 2);
  EXPECT_EQ(ind[0], 7);
  EXPECT_EQ(ind[1], 9);
  EXPECT_EQ(v[1], 3.0);
  int cnt2 = 2;
  sparse_drop_small(&cnt2, v, ind, 0.0);
  EXPECT_EQ(cnt2, 2);
  double dv[] = {1e-9, -0.99e-9, 5.0};
  dense_zero_small(3, dv, 1e-9);
  EXPECT_EQ(dv[0], 1e-9);
  EXPECT_EQ(dv[1], 0.0);
  dense_zero_small(3, nullptr, 1.0);
}

// ---------------------------------------------------------------- type and structure

TEST_F(Coefs, TypeFromData) {
  struct row {
    bool ctype, pending_ctype, qp, qcp;
    int type;
  };
  const row table[] = {
      {false, false, false, false, KLVPROB_LP},   {true, false, false, false, KLVPROB_MILP},
      {false, true, false, false, KLVPROB_MILP},  {false, false, true, false, KLVPROB_QP},
      {true, false, true, false, KLVPROB_MIQP},   {false, false, true, true, KLVPROB_QCP},
      {true, false, true, true, KLVPROB_MIQCP},   {false, false, false, true, KLVPROB_QCP},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.type);
    lp_data *d = lp->data;
    d->ctype = r.ctype ? (char *)"CCC" : nullptr;
    if (r.pending_ctype) {
      ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, "I", nullptr), 0);
    }
    qp_data qd{};
    qcp_store qs{};
    lp->qp = r.qp ? &qd : nullptr;
    lp->qcp = r.qcp ? &qs : nullptr;
    lp_set_type_from_data(lp);
    EXPECT_EQ(lp->probtype, r.type);
    d->ctype = nullptr;
    lp->qp = nullptr;
    lp->qcp = nullptr;
    cache_reset(h.env, d->pending);
  }
}

struct structure_case {
  const char *name;
  std::vector<double> rhs;
  std::vector<std::vector<std::pair<int, double>>> cols;
  int expected;
};

TEST(StructureClass, FromRowsAndColumns) {
  lp_test::env_holder h;
  const structure_case table[] = {
      {"rhs 1, 1, 0, unit entries, no 4-column", {1, 1, 0},
       {{{0, 1}, {2, -1}}, {{1, 1}, {2, 1}}}, 1},
      {"rhs 0 only", {0, 0}, {{{0, 1}, {1, -1}}}, 2},
      {"rhs 2 and columns of at most 2", {2, 1, 0}, {{{0, 1}, {2, -1}}, {{1, 1}}}, 3},
      {"rhs 2 and a column of 3", {2, 1, 0}, {{{0, 1}, {1, 1}, {2, -1}}}, 4},
      {"rhs 2 and a column of 4", {2, 1, 0, 0}, {{{0, 1}, {1, 1}, {2, -1}, {3, 1}}}, 0},
      {"4-column and common count equal to the unit rows",
       {1, 1, 0, 0},
       {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 1}, {2, 1}}, {{1, 1}, {3, -1}}},
       5},
      {"no zero rhs: by the column counts", {1, 1}, {{{0, 1}, {1, 1}}}, 3},
      {"a value other than +-1", {1, 0}, {{{0, 2}, {1, 1}}}, 3},
      {"no rows", {}, {{}, {}}, 3},
  };
  for (const structure_case &c : table) {
    SCOPED_TRACE(c.name);
    lp_fixture::problem_data p;
    p.nrows = (int)c.rhs.size();
    p.ncols = (int)c.cols.size();
    p.rowspace = p.nrows + 1;
    p.colspace = p.ncols + 1;
    p.rhs = c.rhs;
    p.sense.assign(p.nrows, 'E');
    int64_t pos = 0;
    for (const auto &col : c.cols) {
      p.obj.push_back(0);
      p.lb.push_back(0);
      p.ub.push_back(1);
      p.matbeg.push_back(pos);
      p.matcnt.push_back((int)col.size());
      for (auto [i, v] : col) {
        p.matind.push_back(i);
        p.matval.push_back(v);
        pos++;
      }
    }
    p.nzspace = pos + 1;
    klvlp *lp = lp_fixture::build(h.env, p);
    ASSERT_EQ(lp->data->struct_class, -1);
    lp_classify_structure(lp);
    EXPECT_EQ(lp->data->struct_class, c.expected);
    lp_free(h.env, &lp);
  }
}

TEST(StructureClass, ScaleFactorsMakeItGeneralUntilDropped) {
  lp_test::env_holder h;
  klvlp *lp = lp_fixture::build(h.env, lp_fixture::simple("LL", 2));
  lp->data->scale_mode = 1;
  lp_classify_structure(lp);
  EXPECT_EQ(lp->data->struct_class, 0);
  lp_classify_structure(lp);  // cached
  EXPECT_EQ(lp->data->struct_class, 0);
  lp->data->scale_mode = -1;
  lp_clear_structure_class(lp);
  lp_classify_structure(lp);
  EXPECT_EQ(lp->data->struct_class, 3);
  lp_free(h.env, &lp);
}

// ---------------------------------------------------------------- keyed lists

TEST(KeyedLists, RowsAndColumnsDropped) {
  int tags[4];
  void *ptrs[4] = {&tags[0], &tags[1], &tags[2], &tags[3]};
  int keys[] = {3, -1, -4, 7};
  int count = 4;
  keyed_list_drop_rows(keys, ptrs, &count, 1, 2, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{3, -1, -2, 7}));
  int keys2[] = {3, -1, -4, 7};
  void *ptrs2[4] = {&tags[0], &tags[1], &tags[2], &tags[3]};
  count = 4;
  keyed_list_drop_cols(keys2, ptrs2, &count, 3, 5, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int>(keys2, keys2 + 3), (std::vector<int>{-1, -4, 4}));
  EXPECT_EQ(ptrs2[0], &tags[1]);
  EXPECT_EQ(ptrs2[2], &tags[3]);
  int keys3[] = {-2, 0};
  void *ptrs3[2] = {nullptr, nullptr};
  count = 2;
  keyed_list_drop_rows(keys3, ptrs3, &count, 0, 0, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(keys3[0], -1);
}

TEST(KeyedLists, PointerArrayCuts) {
  int t[5];
  void *p[5] = {&t[0], &t[1], &t[2], &t[3], &t[4]};
  int count = 5;
  ptr_array_cut(p, &count, 2, 4, nullptr);
  EXPECT_EQ(count, 2);
  void *q[5] = {&t[0], &t[1], &t[2], &t[3], &t[4]};
  count = 5;
  ptr_array_cut(q, &count, 1, 2, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(q[1], &t[3]);
  count = 5;
  ptr_array_cut_clipped(q, &count, 7, 9, nullptr);
  EXPECT_EQ(count, 5);
  ptr_array_cut_clipped(q, &count, 3, 9, nullptr);
  EXPECT_EQ(count, 3);
}

}  // namespace
