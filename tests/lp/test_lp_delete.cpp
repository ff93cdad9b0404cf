// Deleting rows and columns by range and by status array: the data, the
// names, the types, the warm start and the lists indexed by column follow.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "env/msg.h"
#include "lp/lpstate.h"
#include "lp_model.h"
#include "lp_test_util.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "util/cache.h"
#include "util/check.h"

// The indicator list renumbers itself once its part is linked in.
#pragma weak gc_indlist_del_rows

namespace {

using lp_model::model;
using lp_test::env_holder;
using lp_test::snapshot;
using entries = std::vector<std::pair<int, double>>;

// Names kept alive for the models below.
const char *const ROW_NAMES[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
const char *const COL_NAMES[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};

model named_grid(int nrows, int ncols) {
  model m = lp_model::grid(nrows, ncols, 3);
  m.rownames.assign(ROW_NAMES, ROW_NAMES + nrows);
  m.colnames.assign(COL_NAMES, COL_NAMES + ncols);
  return m;
}

// The model without some rows or columns, built directly.
model without(const model &m, const std::set<int> &rows, const std::set<int> &cols) {
  model r;
  std::vector<int> newrow(m.nrows, -1);
  for (int i = 0; i < m.nrows; i++) {
    if (rows.count(i)) continue;
    newrow[i] = r.nrows++;
    r.rhs.push_back(m.rhs[i]);
    r.sense.push_back(m.sense[i]);
    if (!m.rng.empty()) r.rng.push_back(m.rng[i]);
    if (!m.rownames.empty()) r.rownames.push_back(m.rownames[i]);
  }
  r.objsen = m.objsen;
  for (int j = 0; j < m.ncols; j++) {
    if (cols.count(j)) continue;
    r.ncols++;
    r.obj.push_back(m.obj[j]);
    r.lb.push_back(m.lb[j]);
    r.ub.push_back(m.ub[j]);
    if (!m.colnames.empty()) r.colnames.push_back(m.colnames[j]);
    r.beg.push_back((int64_t)r.ind.size());
    int c = 0;
    for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; p++) {
      if (newrow[m.ind[p]] < 0) continue;
      r.ind.push_back(newrow[m.ind[p]]);
      r.val.push_back(m.val[p]);
      c++;
    }
    r.cnt.push_back(c);
  }
  return r;
}

struct Deleting : lp_test::ProblemTest {
  // The deletion gives the same stored data as a direct copy of the model
  // without those items.
  void expect_same_as(const model &reduced) {
    klvlp *ref = lp_model::make(h.env, reduced);
    EXPECT_TRUE(snapshot::of(lp) == snapshot::of(ref));
    lp_free(h.env, &ref);
  }
  // Start values that tell the items apart.
  void numbered_start() {
    lp_model::full_start(h.env, lp);
    lp_warmstart *ws = lp->warmstart;
    for (int j = 0; j < lp->data->ncols; j++) {
      ws->cstat[j] = j % 4;
      ws->x[j] = 100 + j;
      ws->dj[j] = 200 + j;
      ws->cpnorm[j] = 300 + j;
    }
    ws->npnorm = lp->data->ncols;
    for (int i = 0; i < lp->data->nrows; i++) {
      ws->rstat[i] = i % 2;
      ws->slack[i] = 400 + i;
      ws->pi[i] = 500 + i;
      ws->rpnorm[i] = 600 + i;
    }
  }
};

TEST_F(Deleting, StatusArrayProtocolAndRowsByIndexAndBySetAgree) {
  model m = named_grid(4, 5);
  lp = lp_model::make(h.env, m);
  numbered_start();
  int status[] = {0, 1, 5, 1};
  ASSERT_EQ(lp_del_setrows(h.env, lp, status), 0);
  EXPECT_EQ(std::vector<int>(status, status + 4), (std::vector<int>{0, -1, 1, -1}));
  expect_same_as(without(m, {1, 3}, {}));
  lp_warmstart *ws = lp->warmstart;
  EXPECT_EQ(ws->rstat[1], 0);  // old row 2
  EXPECT_EQ(ws->slack[1], 402);
  EXPECT_EQ(ws->pi[1], 502);
  EXPECT_EQ(ws->rpnorm[1], 602);
  EXPECT_EQ(ws->x[4], 104);  // columns untouched
  // The same rows by two range deletions.
  lp_free(h.env, &lp);
  lp = lp_model::make(h.env, m);
  ASSERT_EQ(lp_del_rows(h.env, lp, 3, 3), 0);
  ASSERT_EQ(lp_del_rows(h.env, lp, 1, 1), 0);
  expect_same_as(without(m, {1, 3}, {}));
}

TEST_F(Deleting, RowRangeRenumbersNormHeadsAndMovesRowValues) {
  model m = named_grid(10, 6);
  lp = lp_model::make(h.env, m);
  numbered_start();
  lp_warmstart *ws = lp->warmstart;
  const int heads[] = {-7, 2, -3, -1, 5};
  for (int k = 0; k < 5; k++) {
    ws->dnorm_head[k] = heads[k];
    ws->dnorm[k] = 10.0 + k;
  }
  ws->ndnorm = 5;
  ASSERT_EQ(lp_del_rows(h.env, lp, 2, 4), 0);
  expect_same_as(without(m, {2, 3, 4}, {}));
  ASSERT_EQ(ws->ndnorm, 4);  // the head of row 2 went
  EXPECT_EQ(std::vector<int>(ws->dnorm_head, ws->dnorm_head + 4),
            (std::vector<int>{-4, 2, -1, 5}));
  EXPECT_EQ(std::vector<double>(ws->dnorm, ws->dnorm + 4), (std::vector<double>{10, 11, 13, 14}));
  EXPECT_EQ(ws->rpnorm[3], 606);
  EXPECT_EQ(ws->slack[3], 406);
}

TEST_F(Deleting, SlackListFollowsARowRange) {
  lp = lp_model::make(h.env, named_grid(9, 4));
  ASSERT_EQ(lp_del_rows(h.env, lp, 2, 5), 0);
  lp_data *d = lp->data;
  ASSERT_TRUE(d->slacks_valid);
  std::vector<int> rows(d->slack_row, d->slack_row + (d->ncols_slk - d->ncols_rng));
  std::vector<double> vals(d->slack_val, d->slack_val + rows.size());
  ASSERT_EQ(lp_build_slack_list(h.env, lp), 0);
  EXPECT_EQ(rows, std::vector<int>(d->slack_row, d->slack_row + (d->ncols_slk - d->ncols_rng)));
  EXPECT_EQ(vals, std::vector<double>(d->slack_val, d->slack_val + rows.size()));
}

TEST_F(Deleting, RangedRowsTakeTheirRangeColumnsAlong) {
  model m = lp_model::small();  // rows 'L', 'R' (range 2), 'G'
  lp = lp_model::make(h.env, m);
  ASSERT_EQ(lp->data->ncols_rng, 5);
  ASSERT_EQ(lp_del_rows(h.env, lp, 0, 0), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  lp_data *d = lp->data;
  ASSERT_EQ(d->ncols_rng, 5);
  EXPECT_EQ(d->matind[d->matbeg[4]], 0);  // the range column of old row 1
  EXPECT_EQ(d->ub[4], 2.0);
  int status[] = {1, 0};
  ASSERT_EQ(lp_del_setrows(h.env, lp, status), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(d->ncols_rng, d->ncols);
  expect_same_as(without(m, {0, 1}, {}));
}

TEST_F(Deleting, RangeColumnsMoveBehindTheKeptColumns) {
  model m = lp_model::small();  // the 'R' row 1 has range column 4
  for (bool by_set : {false, true}) {
    SCOPED_TRACE(by_set ? "set" : "range");
    lp_free(h.env, &lp);
    lp = lp_model::make(h.env, m);
    if (by_set) {
      int status[] = {1, 0, 1, 0};
      ASSERT_EQ(lp_del_setcols(h.env, lp, status), 0);
    } else {
      ASSERT_EQ(lp_del_cols(h.env, lp, 2, 2), 0);
      ASSERT_EQ(lp_del_cols(h.env, lp, 0, 0), 0);
    }
    lp_data *d = lp->data;
    ASSERT_EQ(d->ncols, 2);
    ASSERT_EQ(d->ncols_rng, 3);
    EXPECT_EQ(d->matcnt[2], 1);
    EXPECT_EQ(d->matind[d->matbeg[2]], 1);
    EXPECT_EQ(d->matval[d->matbeg[2]], -1.0);
    EXPECT_EQ(d->ub[2], 2.0);
    ASSERT_EQ(problem_check(h.env, lp), 0);
    expect_same_as(without(m, {}, {0, 2}));
  }
}

TEST_F(Deleting, ColumnsByIndexAndBySetKeepTypesStartsSetsAndOrder) {
  model m = named_grid(5, 8);
  for (bool by_set : {false, true}) {
    SCOPED_TRACE(by_set ? "set" : "range");
    lp_free(h.env, &lp);
    lp = lp_model::make(h.env, m);
    lp_data *d = lp->data;
    // Types: columns 2 and 6 integer.
    const char types[] = "CCICCCIC";
    d->ctype = env_alloc_array<char>(h.env, d->colspace);
    memcpy(d->ctype, types, 8);
    d->nint = 2;
    lp->probtype = LPTYPE_MILP;
    numbered_start();
    // Two special ordered sets and a priority order.
    d->sos = env_calloc_array<sos_store>(h.env, 1);
    sos_store *sos = d->sos;
    sos->count = 2;
    sos->types = env_alloc_array<char>(h.env, 2);
    sos->begins = env_alloc_array<int64_t>(h.env, 3);
    sos->members = env_alloc_array<int>(h.env, 5);
    sos->weights = env_alloc_array<double>(h.env, 5);
    const int64_t sb[] = {0, 3, 5};
    const int sm[] = {0, 2, 5, 1, 3};
    const double sw[] = {1, 2, 3, 4, 5};
    memcpy(sos->begins, sb, sizeof sb);
    memcpy(sos->members, sm, sizeof sm);
    memcpy(sos->weights, sw, sizeof sw);
    lp->mip = env_calloc_array<mip_ext>(h.env, 1);
    lp->mip->order = env_calloc_array<mip_order>(h.env, 1);
    mip_order *o = lp->mip->order;
    o->count = 3;
    o->indices = env_alloc_array<int>(h.env, 3);
    o->priorities = env_alloc_array<int>(h.env, 3);
    o->directions = env_alloc_array<int>(h.env, 3);
    const int oi[] = {5, 1, 0}, op[] = {3, 2, 1}, od[] = {1, -1, 0};
    memcpy(o->indices, oi, sizeof oi);
    memcpy(o->priorities, op, sizeof op);
    memcpy(o->directions, od, sizeof od);
    // Delete columns 1 and 2.
    if (by_set) {
      int status[8] = {0, 1, 1, 0, 0, 0, 0, 0};
      ASSERT_EQ(lp_del_setcols(h.env, lp, status), 0);
      EXPECT_EQ(std::vector<int>(status, status + 8),
                (std::vector<int>{0, -1, -1, 1, 2, 3, 4, 5}));
    } else {
      ASSERT_EQ(lp_del_cols(h.env, lp, 1, 2), 0);
    }
    ASSERT_EQ(d->ncols, 6);
    EXPECT_EQ(std::string(d->ctype, 6), "CCCCIC");
    EXPECT_EQ(d->nint, 1);
    lp_warmstart *ws = lp->warmstart;
    EXPECT_EQ(ws->cstat[1], 3);  // old column 3
    EXPECT_EQ(ws->x[1], 103);
    EXPECT_EQ(ws->dj[5], 207);
    EXPECT_EQ(ws->cpnorm[1], 303);
    EXPECT_EQ(ws->npnorm, 6);
    EXPECT_EQ(ws->slack[4], 404);  // rows untouched
    EXPECT_EQ(std::vector<int64_t>(sos->begins, sos->begins + 3), (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(std::vector<int>(sos->members, sos->members + 3), (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(std::vector<double>(sos->weights, sos->weights + 3),
              (std::vector<double>{1, 3, 5}));
    ASSERT_EQ(o->count, 2);
    EXPECT_EQ(std::vector<int>(o->indices, o->indices + 2), (std::vector<int>{3, 0}));
    EXPECT_EQ(std::vector<int>(o->priorities, o->priorities + 2), (std::vector<int>{3, 1}));
    EXPECT_EQ(std::vector<int>(o->directions, o->directions + 2), (std::vector<int>{1, 0}));
    // The data as a direct copy would have it (types apart).
    env_free_and_null(h.env, d->ctype);
    d->nint = 0;
    lp->probtype = LPTYPE_LP;
    expect_same_as(without(m, {}, {1, 2}));
  }
}

TEST_F(Deleting, UserCutsAndLazyConstraintsGoWithAWarning) {
  lp = lp_model::make(h.env, named_grid(3, 4));
  ASSERT_EQ(lp_del_cols(h.env, lp, 0, 0), 0);
  EXPECT_EQ(warnings, "");
  lp->data->usercuts = env_calloc_array<cut_list>(h.env, 1);
  lp->data->usercuts->count = 2;
  ASSERT_EQ(lp_del_cols(h.env, lp, 0, 0), 0);
  EXPECT_EQ(warnings, "Warning:  User cuts freed during column deletion.\n");
  EXPECT_EQ(lp->data->usercuts, nullptr);
  warnings.clear();
  lp->data->lazycons = env_calloc_array<cut_list>(h.env, 1);
  lp->data->lazycons->count = 1;
  int status[] = {1, 0};
  ASSERT_EQ(lp_del_setcols(h.env, lp, status), 0);
  EXPECT_EQ(warnings, "Warning:  Lazy constraints freed during column deletion.\n");
}

TEST_F(Deleting, LastRowTakesTheNamesAlongAndEmptyMatricesLoseTheirScaling) {
  lp = lp_model::make(h.env, named_grid(3, 4));
  lp_data *d = lp->data;
  // Scale factors of 1 leave the data as they are.
  d->rowscale = env_alloc_array<double>(h.env, d->rowspace);
  d->colscale = env_alloc_array<double>(h.env, d->colspace);
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 1.0;
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = 1.0;
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  d->scale_mode = 0;
  ASSERT_EQ(lp_del_rows(h.env, lp, 0, 1), 0);
  EXPECT_TRUE(lp_has_scale_factors(lp));
  ASSERT_EQ(lp_del_rows(h.env, lp, 0, 0), 0);
  EXPECT_FALSE(lp_has_scale_factors(lp));
  EXPECT_EQ(d->rownames, nullptr);
  ASSERT_EQ(lp_new_rows(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  EXPECT_EQ(d->rownames, nullptr);
  ASSERT_EQ(lp_del_cols(h.env, lp, 0, 3), 0);
  EXPECT_EQ(d->colnames, nullptr);
}

TEST_F(Deleting, EmptyRangesSignalTheirKindAndBadRangesChangeNothing) {
  lp = lp_model::make(h.env, named_grid(3, 4));
  snapshot before = snapshot::of(lp);
  lp->solstat = 1;
  ASSERT_EQ(lp_del_rows(h.env, lp, 3, 2), 0);
  EXPECT_TRUE(snapshot::of(lp) == before);
  EXPECT_EQ(lp->solstat, 0);
  lp->solstat = 1;
  // Three rows and four columns: a negative begin, an end past the last
  // item, a begin more than one past the end.
  const int bad_rows[][2] = {{-1, 0}, {0, 3}, {2, 0}}, bad_cols[][2] = {{-1, 0}, {0, 4}, {3, 1}};
  for (auto &r : bad_rows) EXPECT_EQ(lp_del_rows(h.env, lp, r[0], r[1]), KLVERR_INDEX_RANGE);
  for (auto &c : bad_cols) EXPECT_EQ(lp_del_cols(h.env, lp, c[0], c[1]), KLVERR_INDEX_RANGE);
  EXPECT_EQ(lp_del_setrows(h.env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_TRUE(snapshot::of(lp) == before);
  EXPECT_EQ(lp->solstat, 1);
}

TEST_F(Deleting, PendingRowsAreMergedFirst) {
  model m = named_grid(3, 4);
  lp = lp_model::make(h.env, m);
  const double rhs[] = {9};
  ASSERT_EQ(cache_new_rows(h.env, lp, 1, rhs, "L", nullptr, nullptr), 0);
  ASSERT_EQ(lp_get_numrows(h.env, lp), 4);
  ASSERT_EQ(lp_del_rows(h.env, lp, 1, 3), 0);
  EXPECT_EQ(lp->data->nrows, 1);
  EXPECT_TRUE(lp->data->pending->empty);
  expect_same_as(without(m, {1, 2}, {}));
}

TEST_F(Deleting, ARecordWithoutItsRenumberingRefusesTheDeletion) {
  lp = lp_model::make(h.env, named_grid(3, 4));
  lp->data->indicators = env_calloc_array<gc_indicator_list>(h.env, 1);
  lp->data->indicators->count = 1;
  snapshot before = snapshot::of(lp);
  int st = lp_del_rows(h.env, lp, 0, 0);
  if (gc_indlist_del_rows) {
    EXPECT_EQ(st, 0);
  } else {
    EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(snapshot::of(lp) == before);
  }
}

TEST(DeletingAlloc, NoMemoryForTheMapChangesNothing) {
  lp_test::test_allocator alloc;
  env_holder h(&alloc);
  klvlp *lp = lp_model::make(h.env, lp_model::grid(4, 4, 2));
  snapshot before = snapshot::of(lp);
  int rows[] = {1, 1, 0, 0}, cols[] = {0, 1, 0, 1};
  alloc.budget = 0;
  EXPECT_EQ(lp_del_setrows(h.env, lp, rows), KLVERR_NO_MEMORY);
  EXPECT_EQ(lp_del_setcols(h.env, lp, cols), KLVERR_NO_MEMORY);
  alloc.budget = -1;
  EXPECT_TRUE(snapshot::of(lp) == before);
  EXPECT_EQ(rows[0], 1);  // the caller's array is rewritten only on success
  lp_free(h.env, &lp);
}

}  // namespace
