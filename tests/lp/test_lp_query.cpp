// Problem data queries: values in the user's units on a scaled and an
// unscaled copy of the same model, range checks and their messages, the
// surplus protocol of the matrix and name getters, names and look-ups,
// coefficients, pending additions, basis and norms, counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp_query_fixture.h"
#include "util/cache.h"

using namespace lp_query_test;

namespace {

// Everything the data getters report about a problem.
struct view {
  std::vector<double> obj, rhs, lb, ub, rng, coefs;
  std::string sense;
  std::vector<int64_t> cbeg, rbeg;
  std::vector<int> cind, rind;
  std::vector<double> cval, rval;
  bool operator==(const view &o) const {
    return obj == o.obj && rhs == o.rhs && lb == o.lb && ub == o.ub && rng == o.rng &&
           coefs == o.coefs && sense == o.sense && cbeg == o.cbeg && rbeg == o.rbeg &&
           cind == o.cind && rind == o.rind && cval == o.cval && rval == o.rval;
  }
};

view read_all(klvenv *env, klvlp *lp) {
  view v;
  const int m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  v.obj.resize(n);
  v.lb.resize(n);
  v.ub.resize(n);
  v.rhs.resize(m);
  v.rng.resize(m);
  v.sense.resize(m);
  EXPECT_EQ(lp_get_obj(env, lp, v.obj.data(), 0, n - 1), 0);
  EXPECT_EQ(lp_get_lb(env, lp, v.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(lp_get_ub(env, lp, v.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(lp_get_rhs(env, lp, v.rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(lp_get_rngval(env, lp, v.rng.data(), 0, m - 1), 0);
  EXPECT_EQ(lp_get_sense(env, lp, v.sense.data(), 0, m - 1), 0);
  int64_t nz = 0, surplus = 0;
  const int st = lp_get_cols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  EXPECT_EQ(st, surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0);
  const int64_t need = -surplus;
  v.cbeg.resize(n);
  v.cind.resize(need);
  v.cval.resize(need);
  EXPECT_EQ(lp_get_cols(env, lp, &nz, v.cbeg.data(), v.cind.data(), v.cval.data(), need,
                        &surplus, 0, n - 1),
            0);
  EXPECT_EQ(nz, need);
  v.rbeg.resize(m);
  v.rind.resize(need);
  v.rval.resize(need);
  EXPECT_EQ(lp_get_rows(env, lp, &nz, v.rbeg.data(), v.rind.data(), v.rval.data(), need,
                        &surplus, 0, m - 1),
            0);
  EXPECT_EQ(surplus, 0);
  for (int i = -1; i < m; i++)
    for (int j = -2; j < n; j++) {
      if (i == -1 && j == -2) continue;
      double c = 0;
      EXPECT_EQ(lp_get_coef(env, lp, i, j, &c), 0);
      v.coefs.push_back(c);
    }
  return v;
}

struct Query : ModelTest {};

TEST_F(Query, ScaledAndUnscaledCopiesReadTheSame) {
  model afiro;
  if (!read_mps_gz(afiro_path(), afiro)) GTEST_SKIP() << "afiro not available";
  for (const model &m : {small_model(), afiro}) {
    for (int mode : {0, 1}) {
      klvlp *plain = make(m), *scaled = make(m);
      lp_scale(env(), scaled, mode);
      ASSERT_TRUE(lp_is_scaled(scaled)) << m.name << " mode " << mode;
      // The stored arrays differ from the user's values ...
      bool differs = false;
      const lp_data *d = scaled->data;
      for (int j = 0; j < m.ncols; j++)
        for (int k = 0; k < d->matcnt[j]; k++)
          differs |= d->matval[d->matbeg[j] + k] != m.cols[j][k].second;
      EXPECT_TRUE(differs);
      // ... the getters do not.
      view a = read_all(env(), plain), b = read_all(env(), scaled);
      EXPECT_TRUE(a == b) << m.name << " mode " << mode;
      EXPECT_EQ(a.obj, m.obj);
      EXPECT_EQ(a.lb, m.lb);
      EXPECT_EQ(a.rhs, m.rhs);
    }
  }
}

TEST_F(Query, InfiniteBoundsStayInfiniteWhenScaled) {
  model m = small_model();
  klvlp *lp = make(m);
  lp_scale(env(), lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  double lb = 0, ub = 0;
  EXPECT_EQ(lp_get_lb(env(), lp, &lb, 1, 1), 0);
  EXPECT_EQ(lp_get_ub(env(), lp, &ub, 1, 1), 0);
  EXPECT_EQ(lb, -1e20);
  EXPECT_EQ(ub, 1e20);
}

TEST_F(Query, RangeMessagesNameTheOperation) {
  klvlp *lp = make(small_model());
  std::vector<double> out(10, -7.0);
  EXPECT_EQ(lp_get_obj(env(), lp, out.data(), -1, 5), KLVERR_INDEX_RANGE);
  size_t b = h.errors.find("KLVgetobj: 'begin' value -1 is less than 0");
  size_t e = h.errors.find("KLVgetobj: 'end' value 5 is greater than 4");
  EXPECT_NE(b, std::string::npos) << h.errors;
  EXPECT_NE(e, std::string::npos) << h.errors;
  EXPECT_LT(b, e);
  EXPECT_EQ(out[0], -7.0);
  h.errors.clear();
  EXPECT_EQ(lp_get_rhs(env(), lp, out.data(), 0, 4), KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVgetrhs: 'end' value 4 is greater than 3"), std::string::npos);
  EXPECT_EQ(h.count("KALVO Error  1206"), 1);
  EXPECT_EQ(h.count("KALVO Error  1205"), 0);
  // An empty range succeeds and writes nothing.
  h.errors.clear();
  EXPECT_EQ(lp_get_lb(env(), lp, out.data(), 3, 2), 0);
  EXPECT_EQ(out[0], -7.0);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(lp_get_ub(env(), lp, nullptr, 0, 0), KLVERR_NULL_POINTER);
}

TEST_F(Query, ColumnsAndTheSurplusProtocol) {
  klvlp *lp = make(small_model());
  int64_t nz = -1, surplus = -1;
  int64_t beg[5] = {9, 9, 9, 9, 9};
  int ind[16];
  double val[16];
  // Columns 0..2 hold 7 entries.
  EXPECT_EQ(lp_get_cols(env(), lp, &nz, beg, nullptr, nullptr, 0, &surplus, 0, 2),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -7);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(beg[0], 0);
  EXPECT_EQ(beg[2], 0);
  EXPECT_EQ(lp_get_cols(env(), lp, &nz, beg, ind, val, 3, &surplus, 0, 2),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -4);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ((std::vector<int64_t>(beg, beg + 3)), (std::vector<int64_t>{0, 2, 4}));
  EXPECT_EQ(ind[2], 1);
  EXPECT_EQ(val[2], 0.05);
  EXPECT_EQ(lp_get_cols(env(), lp, &nz, beg, ind, val, 10, &surplus, 0, 2), 0);
  EXPECT_EQ(surplus, 3);
  EXPECT_EQ(nz, 7);
  EXPECT_EQ(lp_get_cols(env(), lp, &nz, beg, ind, val, 10, &surplus, 3, 2), 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(lp_get_cols(env(), lp, &nz, nullptr, ind, val, 10, &surplus, 0, 2),
            KLVERR_NULL_POINTER);
}

TEST_F(Query, RowsComeInColumnOrder) {
  klvlp *lp = make(small_model());
  int64_t nz = 0, surplus = 0, beg[4];
  int ind[16];
  double val[16];
  EXPECT_EQ(lp_get_rows(env(), lp, &nz, beg, ind, val, 16, &surplus, 2, 2), 0);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ((std::vector<int>(ind, ind + 3)), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ((std::vector<double>(val, val + 3)), (std::vector<double>{40.0, 1.5, 0.25}));
  EXPECT_EQ(lp_get_rows(env(), lp, &nz, beg, ind, val, 16, &surplus, 0, 3), 0);
  EXPECT_EQ(nz, 10);
  EXPECT_EQ((std::vector<int64_t>(beg, beg + 4)), (std::vector<int64_t>{0, 3, 5, 8}));
  EXPECT_EQ((std::vector<int>(ind, ind + 3)), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(ind[8], 1);
  EXPECT_EQ(ind[9], 3);
  EXPECT_EQ(val[9], -16.0);
  // Too little room: nothing stored, the begins still computed.
  ind[0] = -9;
  EXPECT_EQ(lp_get_rows(env(), lp, &nz, beg, ind, val, 4, &surplus, 0, 3),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -6);
  EXPECT_EQ(nz, 4);
  EXPECT_EQ(ind[0], -9);
  EXPECT_EQ(beg[3], 8);
  EXPECT_EQ(lp_get_rows(env(), lp, &nz, beg, nullptr, nullptr, 0, &surplus, 1, 1),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -2);
}

TEST_F(Query, SingleCoefficients) {
  model m = small_model();
  klvlp *lp = make(m);
  lp->data->objoffset = 6.5;
  double v = -1;
  EXPECT_EQ(lp_get_coef(env(), lp, -1, -1, &v), 0);
  EXPECT_EQ(v, 6.5);
  EXPECT_EQ(lp_get_coef(env(), lp, -1, 2, &v), 0);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(lp_get_coef(env(), lp, -1, -2, &v), KLVERR_INDEX_RANGE);
  EXPECT_EQ(lp_get_coef(env(), lp, 3, -2, &v), 0);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(lp_get_coef(env(), lp, 1, -1, &v), 0);
  EXPECT_EQ(v, -3.0);
  EXPECT_EQ(lp_get_coef(env(), lp, 3, 0, &v), 0);  // not stored
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(lp_get_coef(env(), lp, 0, 2, &v), 0);
  EXPECT_EQ(v, 300.0);
  EXPECT_EQ(lp_get_coef(env(), lp, 4, 0, &v), KLVERR_INDEX_RANGE);
  // Without range values the range value reads 0.
  model plain;
  plain.add_row('L', 1.0);
  plain.add_col(1.0, 0.0, 1.0, {{0, 1.0}});
  klvlp *q = make(plain);
  EXPECT_EQ(lp_get_coef(env(), q, 0, -2, &v), 0);
  EXPECT_EQ(v, 0.0);
}

TEST_F(Query, PendingRowsAreCountedAndMerged) {
  klvlp *lp = make(small_model());
  const double rhs[2] = {7.0, 8.0};
  const char sense[2] = {'G', 'L'};
  ASSERT_EQ(cache_new_rows(env(), lp, 2, rhs, sense, nullptr, nullptr), 0);
  EXPECT_EQ(lp_get_numrows(env(), lp), 6);
  EXPECT_EQ(lp->data->nrows, 4);
  double out[2];
  char s[2];
  EXPECT_EQ(lp_get_rhs(env(), lp, out, 4, 5), 0);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 8.0);
  EXPECT_EQ(lp_get_sense(env(), lp, s, 4, 5), 0);
  EXPECT_EQ(s[0], 'G');
  EXPECT_EQ(lp->data->nrows, 6);
}

TEST_F(Query, RowFlagsCount) {
  klvlp *lp = make(small_model());
  int flags[4] = {1, 0, 1, 0};
  EXPECT_EQ(lp_get_numrownz(env(), lp, flags), 6);
}

TEST_F(Query, ProblemAndObjectiveNames) {
  klvlp *lp = make(small_model());
  char buf[16];
  int64_t surplus = 0;
  EXPECT_EQ(lp_get_probname(env(), lp, nullptr, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -6);
  EXPECT_EQ(lp_get_probname(env(), lp, buf, 16, &surplus), 0);
  EXPECT_STREQ(buf, "small");
  EXPECT_EQ(surplus, 10);
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(lp_get_probname(env(), lp, buf, 3, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(std::string(buf, 4), "smaz");  // cut, no terminator
  EXPECT_EQ(lp_get_objname(env(), lp, buf, 16, &surplus), KLVERR_NO_NAMES);
  EXPECT_EQ(lp_get_objname(env(), lp, nullptr, 0, &surplus), KLVERR_NO_NAMES);
  // A problem without a name.
  model m = small_model();
  m.name = "";
  klvlp *q = make(m);
  EXPECT_EQ(lp_get_probname(env(), q, nullptr, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(lp_get_probname(env(), q, buf, 16, &surplus), KLVERR_NO_NAMES);
  EXPECT_EQ(surplus, 16);
}

TEST_F(Query, ColumnNamesCutAtTheEndOfTheStore) {
  model m = small_model();
  m.colnames = {"alpha", "beta", "gamma"};
  m.colnames.resize(5, "");
  m.colnames[3] = "d";
  m.colnames[4] = "e";
  klvlp *lp = make(m);
  char *names[3];
  char store[16];
  std::memset(store, '#', sizeof store);
  int64_t surplus = 0;
  // alpha\0beta\0 takes 11 bytes; the store ends inside "gamma".
  EXPECT_EQ(lp_get_colname(env(), lp, names, store, 13, &surplus, 0, 2),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -4);
  EXPECT_STREQ(names[0], "alpha");
  EXPECT_STREQ(names[1], "beta");
  EXPECT_EQ(names[2], store + 11);
  EXPECT_EQ(std::string(store + 11, 3), "ga#");
  EXPECT_EQ(lp_get_colname(env(), lp, names, nullptr, 0, &surplus, 0, 2),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -17);
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(lp_get_rowname(env(), lp, names, store, 16, &surplus, 2, 3), 0);
  EXPECT_STREQ(names[1], "r4");
  EXPECT_EQ(surplus, 10);
  EXPECT_EQ(lp_get_rowname(env(), lp, names, store, 16, &surplus, 3, 4), KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVgetrowname: 'end' value 4 is greater than 3"), std::string::npos);
  model unnamed = small_model();
  unnamed.colnames.clear();
  klvlp *q = make(unnamed);
  EXPECT_EQ(lp_get_colname(env(), q, names, store, 16, &surplus, 0, 0), KLVERR_NO_NAMES);
}

TEST_F(Query, NameLookUp) {
  klvlp *lp = make(small_model());
  int index = -5;
  EXPECT_EQ(lp_get_colindex(env(), lp, "c", &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(lp_get_rowindex(env(), lp, "r4", &index), 0);
  EXPECT_EQ(index, 3);
  index = -5;
  EXPECT_EQ(lp_get_rowindex(env(), lp, "zz", &index), KLVERR_NAME_NOT_FOUND);
  EXPECT_EQ(index, -5);
  model unnamed = small_model();
  unnamed.rownames.clear();
  klvlp *q = make(unnamed);
  EXPECT_EQ(lp_get_rowindex(env(), q, "r1", &index), KLVERR_NAME_NOT_FOUND);
}

TEST_F(Query, BasisAndNorms) {
  klvlp *lp = make(small_model());
  int cstat[5], rstat[4];
  double dnorm[4];
  EXPECT_EQ(lp_get_base(env(), lp, cstat, rstat), KLVERR_NO_BASIS);
  ASSERT_EQ(lp_new_warmstart(env(), lp), 0);
  lp_warmstart *ws = lp->warmstart;
  if (!ws->cstat) ws->cstat = env_calloc_array<int>(env(), lp->data->colspace);
  if (!ws->rstat) ws->rstat = env_calloc_array<int>(env(), lp->data->rowspace);
  const int cs[5] = {1, 0, 1, 2, 0}, rs[4] = {0, 1, 0, 1};
  std::memcpy(ws->cstat, cs, sizeof cs);
  std::memcpy(ws->rstat, rs, sizeof rs);
  EXPECT_EQ(lp_get_base(env(), lp, cstat, nullptr), 0);
  EXPECT_EQ(std::vector<int>(cstat, cstat + 5), std::vector<int>(cs, cs + 5));
  EXPECT_EQ(lp_get_basednorms(env(), lp, cstat, rstat, dnorm), KLVERR_NO_NORMS);
  // Dual norms of the basis header 2, -4 (slack of row 3), 0, -2 (slack of row 1).
  ws->dnorm = env_calloc_array<double>(env(), lp->data->rowspace);
  ws->dnorm_head = env_calloc_array<int>(env(), lp->data->rowspace);
  const int head[4] = {2, -4, 0, -2};
  const double norms[4] = {20, 40, 0.5, 10};
  std::memcpy(ws->dnorm_head, head, sizeof head);
  std::memcpy(ws->dnorm, norms, sizeof norms);
  ws->ndnorm = 4;
  EXPECT_EQ(lp_get_basednorms(env(), lp, cstat, rstat, dnorm), 0);
  // Basic columns by index, then basic slacks by row.
  EXPECT_EQ(std::vector<double>(dnorm, dnorm + 4), (std::vector<double>{0.5, 20, 10, 40}));
  double nn[4];
  int hh[4], len = 0;
  EXPECT_EQ(lp_get_dnorms(env(), lp, nn, hh, &len), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(hh[1], -4);
  ws->ndnorm = 3;
  EXPECT_EQ(lp_get_basednorms(env(), lp, cstat, rstat, dnorm), KLVERR_NO_NORMS);
  int st = -1;
  EXPECT_EQ(lp_can_get_base(env(), lp, &st), 1);
  EXPECT_EQ(st, 0);
}

TEST_F(Query, CountersNeedASolution) {
  klvlp *lp = make(small_model());
  int st = 0;
  EXPECT_EQ(lp_get_itcnt(env(), lp, &st), 0);
  EXPECT_EQ(st, KLVERR_NO_SOLN);
  EXPECT_EQ(lp_get_psbcnt(env(), lp, &st), 0);
  EXPECT_EQ(st, KLVERR_SBASE_INCOMPAT);
  ASSERT_EQ(lp_new_splx_state(env(), lp, SPLX_METHOD_PRIMAL), 0);
  lp->splx->itcnt = 3000000000LL;
  lp->splx->phase1cnt = 7;
  lp->splx->siftitcnt = 4;
  EXPECT_EQ(lp_get_splx_counter(env(), lp, 0, &st), 4);  // sifting: a state suffices
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lp_get_itcnt(env(), lp, &st), 0);
  EXPECT_EQ(st, KLVERR_NO_SOLN);
  lp_mark_soln_present(lp);
  lp->solstat = 1;
  EXPECT_EQ(lp_get_itcnt(env(), lp, &st), 3000000000LL);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lp_get_phase1cnt(env(), lp, &st), 7);
  int idiv = 0, jdiv = 0;
  EXPECT_EQ(lp_get_ijdiv(env(), lp, &idiv, &jdiv), KLVERR_NOT_UNBOUNDED);
  EXPECT_EQ(idiv, -1);
  lp->solstat = 2;
  lp->splx->ray = 1;
  EXPECT_EQ(lp_get_ijdiv(env(), lp, &idiv, &jdiv), 0);
  EXPECT_EQ(idiv, -1);
  EXPECT_EQ(jdiv, 1);
  lp->splx->ray = 5;  // the range column of row 3
  EXPECT_EQ(lp_get_ijdiv(env(), lp, &idiv, &jdiv), 0);
  EXPECT_EQ(idiv, 3);
  EXPECT_EQ(jdiv, -1);
  lp->splx->ray = lp->data->ncols_rng + 1;  // the second slack column: row 1
  EXPECT_EQ(lp_get_ijdiv(env(), lp, &idiv, &jdiv), 0);
  EXPECT_EQ(idiv, 1);
}

TEST(StatusText, LongAndShortForms) {
  char buf[64];
  EXPECT_STREQ(lp_stat_string(1, buf), "optimal");
  EXPECT_STREQ(lp_stat_string_short(1, buf), "optimal");
  EXPECT_STREQ(lp_stat_string(102, buf), "integer optimal, tolerance");
  EXPECT_STREQ(lp_stat_string_short(102, buf), "int optimal (tol)");
  EXPECT_STREQ(lp_stat_string(204, buf), "iteration limit exceeded, no integer solution");
  EXPECT_STREQ(lp_stat_string_short(128, buf), "populate sol limit exceeded");
  for (int code : {0, -3, 7, 42, 135, 205}) {
    EXPECT_EQ(lp_stat_string(code, buf), nullptr);
    EXPECT_STREQ(buf, "Unknown status value");
    EXPECT_EQ(lp_stat_string_short(code, buf), nullptr);
    EXPECT_STREQ(buf, "Unknown stat value");
  }
  int known = 0;
  for (int code = -1; code <= 300; code++) {
    if (!lp_stat_string(code, buf)) continue;
    known++;
    EXPECT_LE(std::strlen(buf), 54u);
    ASSERT_NE(lp_stat_string_short(code, buf), nullptr);
    EXPECT_LE(std::strlen(buf), 27u);
  }
  EXPECT_EQ(known, 70);
}

}  // namespace
