// The quadratic objective through the exported operations: copies in
// column-wise and separable form with their refusals, single coefficients,
// the column-wise query, column changes, clones, and optimizers that refuse
// a problem with a quadratic objective.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"
#include "util/check.h"
#include "support/api_env.h"

namespace {

// Q column by column as a user reads it: (row, value) pairs per column.
using entries = std::vector<std::vector<std::pair<int, double>>>;

// A full symmetric matrix given densely, in the column-wise input form.
struct qinput {
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  static qinput dense(const std::vector<std::vector<double>> &m) {
    qinput q;
    for (size_t j = 0; j < m.size(); j++) {
      q.beg.push_back((int)q.ind.size());
      for (size_t i = 0; i < m.size(); i++)
        if (m[i][j] != 0.0) q.ind.push_back((int)i), q.val.push_back(m[i][j]);
      q.cnt.push_back((int)q.ind.size() - q.beg.back());
    }
    if (q.ind.empty()) q.ind.push_back(0), q.val.push_back(0.0);
    return q;
  }
};

// Four columns with cross terms: x0 x1, x1 x2 and three diagonal values.
const std::vector<std::vector<double>> CROSS = {
    {2, 1, 0, 0}, {1, 4, -1, 0}, {0, -1, 6, 0}, {0, 0, 0, 0}};

struct QpApi : kalvo_test::ApiEnvTest {
  KLVLPptr lp = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kalvo_test::ApiEnvTest::SetUp());
    ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 1), 0);
    lp = problem(4);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    kalvo_test::ApiEnvTest::TearDown();
  }
  KLVLPptr problem(int n) {
    int st = -1;
    KLVLPptr p = KLVcreateprob(env, &st, "q");
    EXPECT_EQ(st, 0);
    const double rhs[] = {10};
    EXPECT_EQ(KLVnewrows(env, p, 1, rhs, "L", nullptr, nullptr), 0);
    std::vector<double> obj(n, 1.0);
    EXPECT_EQ(KLVnewcols(env, p, n, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
    for (int j = 0; j < n; j++) EXPECT_EQ(KLVchgcoef(env, p, 0, j, 1.0), 0);
    return p;
  }
  int copy(KLVLPptr p, const qinput &q) {
    return KLVcopyquad(env, p, q.beg.data(), q.cnt.data(), q.ind.data(), q.val.data());
  }
  entries read(KLVLPptr p) {
    const int n = KLVgetnumcols(env, p);
    int nz = 0, surplus = 0;
    const int sized = KLVgetquad(env, p, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    EXPECT_EQ(sized, surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0);
    const int space = -surplus;
    std::vector<int> beg(n), ind(space > 0 ? space : 1);
    std::vector<double> val(space > 0 ? space : 1);
    EXPECT_EQ(KLVgetquad(env, p, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
    EXPECT_EQ(nz, space);
    entries e(n);
    for (int j = 0; j < n; j++)
      for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); k++) e[j].push_back({ind[k], val[k]});
    return e;
  }
  static entries of(const std::vector<std::vector<double>> &m) {
    entries e(m.size());
    for (size_t j = 0; j < m.size(); j++)
      for (size_t i = 0; i < m.size(); i++)
        if (m[i][j] != 0.0) e[j].push_back({(int)i, m[i][j]});
    return e;
  }
};

TEST_F(QpApi, CopiedMatrixReadsBackWithCountsAndType) {
  ASSERT_EQ(KLVgetprobtype(env, lp), KLVPROB_LP);
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0) << errors;
  EXPECT_EQ(KLVgetprobtype(env, lp), KLVPROB_QP);
  EXPECT_EQ(read(lp), of(CROSS));
  EXPECT_EQ(KLVgetnumqpnz(env, lp), 7);
  EXPECT_EQ(KLVgetnumquad(env, lp), 3);
  double v = -1;
  EXPECT_EQ(KLVgetqpcoef(env, lp, 2, 1, &v), 0);
  EXPECT_EQ(v, -1.0);
  EXPECT_EQ(KLVgetqpcoef(env, lp, 3, 0, &v), 0);
  EXPECT_EQ(v, 0.0);
  // Out of the columns, and no out pointer.
  EXPECT_EQ(KLVgetqpcoef(env, lp, 0, 4, &v), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVgetqpcoef(env, lp, 0, 0, nullptr), KLVERR_NULL_POINTER);
  // The 64-bit layer reads the same.
  KLVLONG nz = 0, surplus = 0, beg[4];
  int ind[7];
  double val[7];
  EXPECT_EQ(KLVLgetquad(env, lp, &nz, beg, ind, val, 7, &surplus, 0, 3), 0);
  EXPECT_EQ(nz, 7);
  EXPECT_EQ(KLVLgetnumqpnz(env, lp), 7);
}

TEST_F(QpApi, ZeroEntriesAreDroppedAndADiagonalMatrixIsSeparable) {
  // Explicit zeros, minus zero among them, are not stored.
  const qinput q = {{0, 2}, {2, 2}, {0, 1, 0, 1}, {3, 0.0, -0.0, 5}};
  KLVLPptr two = problem(2);
  ASSERT_EQ(copy(two, q), 0) << errors;
  EXPECT_EQ(read(two), of({{3, 0}, {0, 5}}));
  ASSERT_NE(two->qp, nullptr);
  EXPECT_EQ(two->qp->q.separable, 1);
  EXPECT_EQ(KLVgetnumqpnz(env, two), 2);
  KLVfreeprob(env, &two);
}

TEST_F(QpApi, RefusedCopiesLeaveNoQuadraticObjective) {
  struct row {
    const char *what;
    qinput q;
    int status;
    const char *message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  qinput base = qinput::dense(CROSS);
  auto changed = [&](auto f) {
    qinput q = base;
    f(q);
    return q;
  };
  const row rows[] = {
      {"asymmetric", changed([](qinput &q) { q.val[1] = 1.0000001; }), KLVERR_Q_NOT_SYMMETRIC,
       "Q is not symmetric"},
      {"row beyond the columns", changed([](qinput &q) { q.ind[0] = 4; }), KLVERR_COL_INDEX_RANGE, ""},
      {"negative count", changed([](qinput &q) { q.cnt[3] = -1; }), KLVERR_COUNT_RANGE, ""},
      {"overlapping columns", changed([](qinput &q) { q.cnt[0] = 3; }), KLVERR_COUNT_OVERLAP, ""},
      {"repeated row", changed([](qinput &q) { q.ind[1] = 0; }), KLVERR_DUP_ENTRY, ""},
      {"NaN value", changed([&](qinput &q) { q.val[0] = nan; }), KLVERR_NAN, ""},
      {"begins not ascending", changed([](qinput &q) { q.beg[3] = -5; }), KLVERR_ARRAY_NOT_ASCENDING, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(copy(lp, base), 0);
    errors.clear();
    EXPECT_EQ(copy(lp, r.q), r.status);
    EXPECT_NE(errors.find(r.message), std::string::npos) << errors;
    EXPECT_EQ(KLVgetnumquad(env, lp), 0);
    EXPECT_EQ(KLVgetprobtype(env, lp), KLVPROB_LP);
    EXPECT_EQ(lp->qp, nullptr);
  }
  // The message is printed once.
  ASSERT_EQ(copy(lp, base), 0);
  errors.clear();
  EXPECT_EQ(copy(lp, rows[0].q), KLVERR_Q_NOT_SYMMETRIC);
  EXPECT_EQ(errors, "KALVO Error  5012: Q is not symmetric.\n");
  // A stored 0.0 without its mirror is no asymmetry; a NaN never matches.
  qinput zero = changed([](qinput &q) { q.val[1] = 0.0; q.val[2] = 0.0; });
  EXPECT_EQ(copy(lp, zero), 0);
  EXPECT_EQ(KLVgetnumqpnz(env, lp), 5);
  EXPECT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 0), 0);
  qinput nans = changed([&](qinput &q) { q.val[1] = nan; q.val[2] = nan; });
  EXPECT_EQ(copy(lp, nans), KLVERR_Q_NOT_SYMMETRIC);
  // Null arrays.
  EXPECT_EQ(KLVcopyquad(env, lp, nullptr, base.cnt.data(), base.ind.data(), base.val.data()),
            KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVcopyqpsep(env, lp, nullptr), KLVERR_NULL_POINTER);
}

TEST_F(QpApi, SeparableCopyKeepsTheNonzeroDiagonal) {
  const double d[] = {2, 0, -0.0, 3};
  ASSERT_EQ(KLVcopyqpsep(env, lp, d), 0);
  EXPECT_EQ(KLVgetprobtype(env, lp), KLVPROB_QP);
  EXPECT_EQ(KLVgetnumqpnz(env, lp), 2);
  EXPECT_EQ(KLVgetnumquad(env, lp), 2);
  EXPECT_EQ(read(lp), of({{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 3}}));
  double v = -1;
  EXPECT_EQ(KLVgetqpcoef(env, lp, 0, 3, &v), 0);
  EXPECT_EQ(v, 0.0);
  const double bad[] = {1, std::numeric_limits<double>::infinity(), 0, 0};
  EXPECT_EQ(KLVcopyqpsep(env, lp, bad), KLVERR_DBL_MAX);
  EXPECT_EQ(lp->qp, nullptr);
}

TEST_F(QpApi, SurplusQueryAndRangeOfGetquad) {
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0);
  errors.clear();
  int nz = -1, surplus = 0;
  EXPECT_EQ(KLVgetquad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, 3),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -7);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(errors, "");
  // Too little room: what fits is stored, the error is reported.
  int beg[4], ind[3];
  double val[3];
  EXPECT_EQ(KLVgetquad(env, lp, &nz, beg, ind, val, 3, &surplus, 0, 3), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(surplus, -4);
  EXPECT_EQ(std::vector<int>(beg, beg + 4), (std::vector<int>{0, 2, 3, 3}));
  EXPECT_NE(errors, "");
  // A part of the columns.
  EXPECT_EQ(KLVgetquad(env, lp, &nz, beg, ind, val, 3, &surplus, 2, 3), 0);
  EXPECT_EQ(nz, 2);
  EXPECT_EQ(surplus, 1);
  errors.clear();
  EXPECT_EQ(KLVgetquad(env, lp, &nz, beg, ind, val, 3, &surplus, 0, 4), KLVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("KLVgetquad"), std::string::npos) << errors;
}

TEST_F(QpApi, SingleChangesCreateChangeAndRemoveEntries) {
  // Without Q: the pair waits until the problem is brought up to date.
  ASSERT_EQ(KLVchgqpcoef(env, lp, 0, 1, 3.0), 0);
  EXPECT_EQ(KLVgetprobtype(env, lp), KLVPROB_QP);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 0, 1, 5.0), 0);
  double v = 0;
  EXPECT_EQ(KLVgetqpcoef(env, lp, 1, 0, &v), 0);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(KLVgetnumqpnz(env, lp), 2);
  // A new pair given 3.0 then 0.0 leaves nothing.
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 3, 3.0), 0);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 3, 0.0), 0);
  EXPECT_EQ(KLVgetnumqpnz(env, lp), 2);
  // Present entries change in place; the diagonal too.
  ASSERT_EQ(KLVchgqpcoef(env, lp, 1, 0, 7.0), 0);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 2, 4.0), 0);
  EXPECT_EQ(read(lp), of({{0, 7, 0, 0}, {7, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 0}}));
  // A pair changed to 0.0 goes, with its columns' listing.
  ASSERT_EQ(KLVchgqpcoef(env, lp, 0, 1, 0.0), 0);
  EXPECT_EQ(KLVgetnumquad(env, lp), 1);
  EXPECT_EQ(read(lp), of({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 0}}));
  // Refusals.
  EXPECT_EQ(KLVchgqpcoef(env, lp, 0, 4, 1.0), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVchgqpcoef(env, lp, -1, 0, 1.0), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVchgqpcoef(env, lp, 0, 0, std::numeric_limits<double>::quiet_NaN()), KLVERR_NAN);
}

TEST_F(QpApi, SeparableMatrixTurnsGeneralOnAnOffDiagonalValue) {
  const double d[] = {1, 2, 3, 4};
  ASSERT_EQ(KLVcopyqpsep(env, lp, d), 0);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 3, 0.0), 0);
  EXPECT_EQ(lp->qp->q.separable, 1);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 1, 1, 0.0), 0);
  EXPECT_EQ(KLVgetnumquad(env, lp), 3);
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 3, 1.0), 0);
  EXPECT_EQ(read(lp), of({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 3, 1}, {0, 0, 1, 4}}));
  EXPECT_EQ(lp->qp->q.separable, 0);
}

TEST_F(QpApi, ColumnDeletionRenumbersQ) {
  // Entries (1,2), (2,1), (4,5), (5,4), (4,4) of six columns.
  KLVLPptr six = problem(6);
  std::vector<std::vector<double>> m(6, std::vector<double>(6, 0.0));
  m[1][2] = m[2][1] = 1.5;
  m[4][5] = m[5][4] = -2;
  m[4][4] = 8;
  ASSERT_EQ(copy(six, qinput::dense(m)), 0);
  KLVLPptr twin = KLVcloneprob(env, six, nullptr);
  ASSERT_NE(twin, nullptr);
  ASSERT_EQ(KLVdelcols(env, six, 2, 3), 0);
  EXPECT_EQ(read(six), of({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 8, -2}, {0, 0, -2, 0}}));
  EXPECT_EQ(KLVgetnumquad(env, six), 2);
  EXPECT_EQ(KLVgetnumqpnz(env, six), 3);
  // The same columns flagged.
  int del[] = {0, 0, 1, 1, 0, 0};
  ASSERT_EQ(KLVdelsetcols(env, twin, del), 0);
  EXPECT_EQ(read(twin), read(six));
  // Deleting every quadratic column leaves an empty Q of the problem.
  ASSERT_EQ(KLVdelcols(env, twin, 2, 3), 0);
  EXPECT_EQ(KLVgetnumquad(env, twin), 0);
  EXPECT_EQ(KLVgetprobtype(env, twin), KLVPROB_QP);
  // New columns come without quadratic entries.
  const double obj[] = {0, 0};
  ASSERT_EQ(KLVnewcols(env, six, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(read(six), of({{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 8, -2, 0, 0},
                           {0, 0, -2, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
  ASSERT_EQ(KLVchgqpcoef(env, six, 5, 0, 1.0), 0);
  EXPECT_EQ(KLVgetnumqpnz(env, six), 5);
  KLVfreeprob(env, &twin);
  KLVfreeprob(env, &six);
}

TEST_F(QpApi, CloneCarriesItsOwnCopy) {
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0);
  int st = -1;
  KLVLPptr c = KLVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read(c), of(CROSS));
  EXPECT_EQ(KLVgetprobtype(env, c), KLVPROB_QP);
  ASSERT_EQ(KLVchgqpcoef(env, c, 0, 0, 9.0), 0);
  double v = 0;
  EXPECT_EQ(KLVgetqpcoef(env, lp, 0, 0, &v), 0);
  EXPECT_EQ(v, 2.0);
  // A separable Q is cloned as it is.
  const double d[] = {1, 0, 2, 0};
  ASSERT_EQ(KLVcopyqpsep(env, c, d), 0);
  KLVLPptr cc = KLVcloneprob(env, c, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read(cc), read(c));
  EXPECT_EQ(cc->qp->q.separable, 1);
  KLVfreeprob(env, &cc);
  KLVfreeprob(env, &c);
}

TEST_F(QpApi, ScaledProblemKeepsUserValuesVisible) {
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0);
  // Scale factors as the LP code keeps them; Q follows them both ways.
  lp_data *d = lp->data;
  const std::vector<double> s = {2, 0.5, 4, 1};
  ASSERT_EQ(problem_check(env, lp), 0);
  d->colscale = static_cast<double *>(env_calloc(env, d->colspace, sizeof(double)));
  d->rowscale = static_cast<double *>(env_calloc(env, d->rowspace, sizeof(double)));
  for (int j = 0; j < d->colspace; j++) d->colscale[j] = j < 4 ? s[j] : 1.0;
  for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 1.0;
  qp_scale_q(lp, d->colscale, nullptr);
  d->colscale_act = d->colscale;
  d->rowscale_act = d->rowscale;
  EXPECT_EQ(lp->qp->q.val[0], 2.0 / 4);
  EXPECT_EQ(read(lp), of(CROSS));
  ASSERT_EQ(KLVchgqpcoef(env, lp, 2, 2, 32.0), 0);
  EXPECT_EQ(lp->qp->q.diag[2], 2.0);
  double v = 0;
  EXPECT_EQ(KLVgetqpcoef(env, lp, 2, 2, &v), 0);
  EXPECT_EQ(v, 32.0);
  // A new copy is stored scaled.
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0);
  EXPECT_EQ(lp->qp->q.diag[2], 6.0 / 16);
  EXPECT_EQ(read(lp), of(CROSS));
}

TEST_F(QpApi, OptimizersDoNotSolveTheLinearPartAlone) {
  ASSERT_EQ(copy(lp, qinput::dense(CROSS)), 0);
  for (auto opt : {KLVlpopt, KLVprimopt, KLVdualopt, KLVqpopt}) {
    EXPECT_NE(opt(env, lp), 0);
    EXPECT_NE(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  }
  double x[4];
  EXPECT_EQ(KLVqpindefcertificate(env, lp, nullptr), KLVERR_BAD_ARGUMENT);
  KLVLPptr plain = problem(2);
  EXPECT_EQ(KLVqpindefcertificate(env, plain, x), KLVERR_NOT_QP);
  KLVfreeprob(env, &plain);
}

}  // namespace
