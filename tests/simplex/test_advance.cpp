// Queries of the final basis after a primal simplex solve, checked against a
// dense inverse of the basis matrix built from the header, with the problem
// scaled and unscaled; their refusals; the unbounded ray and the Farkas
// refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// Gauss-Jordan inverse with partial pivoting (small dense matrices).
Matrix inverse(Matrix a) {
  const int m = (int)a.size();
  Matrix inv(m, std::vector<double>(m, 0.0));
  for (int i = 0; i < m; i++) inv[i][i] = 1.0;
  for (int c = 0; c < m; c++) {
    int p = c;
    for (int r = c + 1; r < m; r++)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (int k = 0; k < m; k++) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (int r = 0; r < m; r++) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (int k = 0; k < m; k++) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

// max 3 x1 + 5 x2 + x3 + 0 x4
//   r0: x1                        <= 4
//   r1:        2 x2 +   x3        <= 12
//   r2: 3 x1 + 2 x2 + 2 x3 +   x4 <= 18
//   r3:   x1 +   x2 +   x3        >= 1
//   r4:   x1 -   x2        + 2 x4  = 0
//   0 <= x3 <= 10, x4 >= 0
constexpr int M = 5, N = 4;
const double kA[M][N] = {
    {1, 0, 0, 0}, {0, 2, 1, 0}, {3, 2, 2, 1}, {1, 1, 1, 0}, {1, -1, 0, 2}};
const char kSense[M + 1] = "LLLGE";
const double kRhs[M] = {4, 12, 18, 1, 0};

struct Advance : ::testing::TestWithParam<int> {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;

  void SetUp() override {
    int st = 0;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
    KLVsetintparam(env, KLV_PARAM_SCAIND, GetParam());
    lp = KLVcreateprob(env, &st, "adv");
    ASSERT_EQ(st, 0);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < N; j++) {
      beg.push_back((int)ind.size());
      for (int i = 0; i < M; i++)
        if (kA[i][j] != 0) {
          ind.push_back(i);
          val.push_back(kA[i][j]);
        }
      cnt.push_back((int)ind.size() - beg.back());
    }
    double obj[N] = {3, 5, 1, 0}, lb[N] = {0, 0, 0, 0}, ub[N] = {1e20, 1e20, 10, 1e20};
    ASSERT_EQ(KLVcopylp(env, lp, N, M, KLV_MAX, obj, kRhs, kSense, beg.data(), cnt.data(),
                        ind.data(), val.data(), lb, ub, nullptr),
              0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }

  std::vector<bool> basic_columns() {
    std::vector<int> head(M);
    std::vector<bool> basic(N, false);
    EXPECT_EQ(KLVgetbhead(env, lp, head.data(), nullptr), 0);
    for (int h : head)
      if (h >= 0) basic[h] = true;
    return basic;
  }

  // The basis matrix in the user's units: structural columns, and for the
  // slack of row r its coefficient (+1 on 'L' rows, -1 on 'G' rows).
  Matrix basis(const std::vector<int> &head) {
    Matrix b(M, std::vector<double>(M, 0.0));
    for (int k = 0; k < M; k++) {
      if (head[k] >= 0) {
        for (int i = 0; i < M; i++) b[i][k] = kA[i][head[k]];
      } else {
        const int r = -head[k] - 1;
        b[r][k] = kSense[r] == 'G' ? -1.0 : 1.0;
      }
    }
    return b;
  }
};

TEST_P(Advance, QueriesMatchDenseInverse) {
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  std::vector<int> head(M);
  std::vector<double> xb(M), x(N);
  ASSERT_EQ(KLVgetbhead(env, lp, head.data(), xb.data()), 0);
  ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, N - 1), 0);
  for (int k = 0; k < M; k++)
    if (head[k] >= 0) EXPECT_NEAR(xb[k], x[head[k]], 1e-9);
  Matrix binv = inverse(basis(head));
  std::vector<double> v(M), z(N);
  for (int i = 0; i < M; i++) {
    ASSERT_EQ(KLVbinvrow(env, lp, i, v.data()), 0);
    for (int r = 0; r < M; r++) EXPECT_NEAR(v[r], binv[i][r], 1e-9) << i << "," << r;
    ASSERT_EQ(KLVbinvcol(env, lp, i, v.data()), 0);
    for (int r = 0; r < M; r++) EXPECT_NEAR(v[r], binv[r][i], 1e-9) << r << "," << i;
    // Row i of B^-1 A: exactly 1 at the column basic in row i, 0 at other basics.
    ASSERT_EQ(KLVbinvarow(env, lp, i, z.data()), 0);
    for (int j = 0; j < N; j++) {
      double e = 0;
      for (int r = 0; r < M; r++) e += binv[i][r] * kA[r][j];
      EXPECT_NEAR(z[j], e, 1e-9);
    }
    for (int k = 0; k < M; k++)
      if (head[k] >= 0) EXPECT_EQ(z[head[k]], k == i ? 1.0 : 0.0);
  }
  for (int j = -M; j < N; j++) {
    ASSERT_EQ(KLVbinvacol(env, lp, j, v.data()), 0);
    for (int k = 0; k < M; k++) {
      double e = 0;
      for (int r = 0; r < M; r++) e += binv[k][r] * (j >= 0 ? kA[r][j] : (r == -j - 1 ? 1.0 : 0.0));
      EXPECT_NEAR(v[k], e, 1e-9) << j << "," << k;
    }
  }
  std::vector<double> c0(M);
  ASSERT_EQ(KLVbinvcol(env, lp, 0, c0.data()), 0);
  ASSERT_EQ(KLVbinvacol(env, lp, -1, v.data()), 0);
  for (int k = 0; k < M; k++) EXPECT_NEAR(v[k], c0[k], 1e-12);
  // Solves with caller vectors: B x = b and y'B = c'.
  const Matrix b = basis(head);
  std::vector<double> rhs = {1, -2, 3, 0.5, 4}, sol = rhs;
  ASSERT_EQ(KLVftran(env, lp, sol.data()), 0);
  for (int i = 0; i < M; i++) {
    double s = 0;
    for (int k = 0; k < M; k++) s += b[i][k] * sol[k];
    EXPECT_NEAR(s, rhs[i], 1e-9);
  }
  sol = rhs;
  ASSERT_EQ(KLVbtran(env, lp, sol.data()), 0);
  for (int k = 0; k < M; k++) {
    double s = 0;
    for (int i = 0; i < M; i++) s += sol[i] * b[i][k];
    EXPECT_NEAR(s, rhs[k], 1e-9);
  }
  // Positions of basic variables.
  for (int k = 0; k < M; k++) {
    int p = -7;
    const int i = head[k] < 0 ? -head[k] - 1 : -1;
    const int j = head[k] < 0 ? -1 : head[k];
    ASSERT_EQ(KLVgetijrow(env, lp, i, j, &p), 0);
    EXPECT_EQ(p, k);
  }
}

TEST_P(Advance, Refusals) {
  std::vector<double> v(M + N);
  std::vector<int> head(M);
  EXPECT_EQ(KLVgetbhead(env, lp, head.data(), nullptr), KLVERR_NO_SOLN);
  EXPECT_EQ(KLVbinvrow(env, lp, 0, v.data()), KLVERR_NO_LU_FACTOR);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetbhead(env, lp, nullptr, nullptr), 0);
  struct {
    int code;
    int (*call)(KLVENVptr, KLVLPptr, double *);
  } cases[] = {
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvrow(e, l, -1, o); }},
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvrow(e, l, M, o); }},
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvcol(e, l, M, o); }},
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvarow(e, l, M, o); }},
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvacol(e, l, N, o); }},
      {KLVERR_INDEX_RANGE, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVbinvacol(e, l, -M - 1, o); }},
      {KLVERR_NULL_POINTER, [](KLVENVptr e, KLVLPptr l, double *) { return KLVbinvrow(e, l, 0, nullptr); }},
      {KLVERR_NOT_UNBOUNDED, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVgetray(e, l, o); }},
      {KLVERR_NOT_DUAL_UNBOUNDED, [](KLVENVptr e, KLVLPptr l, double *o) { return KLVdualfarkas(e, l, o, nullptr); }},
  };
  for (auto &c : cases) EXPECT_EQ(c.call(env, lp, v.data()), c.code);
  // Basis positions: both indices given, a column out of range, a nonbasic column.
  int p = 5;
  EXPECT_EQ(KLVgetijrow(env, lp, 0, 0, &p), KLVERR_INDEX_RANGE);
  EXPECT_EQ(p, -1);
  EXPECT_EQ(KLVgetijrow(env, lp, -1, N, &p), KLVERR_INDEX_RANGE);
  std::vector<bool> basic = basic_columns();
  for (int j = 0; j < N; j++)
    if (!basic[j]) {
      p = 5;
      EXPECT_EQ(KLVgetijrow(env, lp, -1, j, &p), KLVERR_INDEX_NOT_BASIC);
      EXPECT_EQ(p, -1);
    }
}

TEST_P(Advance, WeightsOfNewRows) {
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  std::vector<bool> basic = basic_columns();
  std::vector<int> nonbasic;
  for (int j = 0; j < N; j++)
    if (!basic[j]) nonbasic.push_back(j);
  ASSERT_FALSE(nonbasic.empty());
  int beg[2] = {0, (int)nonbasic.size()};
  std::vector<double> val(nonbasic.size(), 2.5);
  double w = 0;
  EXPECT_EQ(KLVgetweight(env, lp, 0, beg, nonbasic.data(), val.data(), &w, 2), 0);
  EXPECT_EQ(KLVgetweight(env, lp, 1, beg, nonbasic.data(), val.data(), &w, 1), KLVERR_PRIIND);
  ASSERT_EQ(KLVgetweight(env, lp, 1, beg, nonbasic.data(), val.data(), &w, 2), 0);
  EXPECT_EQ(w, 1.0);
  int bad[1] = {N};
  int bbeg[2] = {0, 1};
  EXPECT_EQ(KLVgetweight(env, lp, 1, bbeg, bad, val.data(), &w, 2), KLVERR_INDEX_RANGE);
  // A row on one basic column x_b: weight 1 + ||row of B^-1 for x_b||^2 times the value.
  std::vector<int> head(M);
  ASSERT_EQ(KLVgetbhead(env, lp, head.data(), nullptr), 0);
  for (int k = 0; k < M; k++) {
    if (head[k] < 0) continue;
    std::vector<double> row(M);
    ASSERT_EQ(KLVbinvrow(env, lp, k, row.data()), 0);
    double e = 1.0;
    for (double r : row) e += 2.5 * 2.5 * r * r;
    int ind[1] = {head[k]};
    ASSERT_EQ(KLVgetweight(env, lp, 1, bbeg, ind, val.data(), &w, 2), 0);
    EXPECT_NEAR(w, e, 1e-9 * e);
    break;
  }
}

TEST_P(Advance, PartialBaseCompletesStatuses) {
  ASSERT_EQ(KLVcopypartialbase(env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
  const klvlp *p = reinterpret_cast<const klvlp *>(lp);
  ASSERT_NE(p->warmstart, nullptr);
  const int expect_c[N] = {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER};
  for (int j = 0; j < N; j++) EXPECT_EQ(p->warmstart->cstat[j], expect_c[j]);
  for (int i = 0; i < M; i++) EXPECT_EQ(p->warmstart->rstat[i], KLV_BASIC);
  int ci[1] = {2}, cs[1] = {KLV_AT_UPPER}, ri[1] = {4}, rs[1] = {KLV_AT_LOWER};
  ASSERT_EQ(KLVcopypartialbase(env, lp, 1, ri, rs, 1, ci, cs), 0);
  EXPECT_EQ(p->warmstart->cstat[2], KLV_AT_UPPER);
  EXPECT_EQ(p->warmstart->rstat[4], KLV_AT_LOWER);
  int badc[1] = {N};
  EXPECT_NE(KLVcopypartialbase(env, lp, 0, nullptr, nullptr, 1, badc, cs), 0);
  EXPECT_EQ(KLVcopypartialbase(env, lp, -1, nullptr, nullptr, 0, nullptr, nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVcopypartialbase(env, lp, 1, nullptr, nullptr, 0, nullptr, nullptr),
            KLVERR_NULL_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Scaling, Advance, ::testing::Values(-1, 0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return i.param < 0 ? std::string("unscaled")
                                              : "scaled" + std::to_string(i.param);
                         });

// Unbounded models: the ray keeps the equality rows, moves into the
// inequality rows' feasible side, respects the bounds and decreases the
// objective (in minimisation form).
struct RayCase {
  const char *name;
  int objsen;
  int nrows;
  double a[2][3];
  char sense[3];
  double obj[3];
};

struct Ray : ::testing::TestWithParam<RayCase> {};

TEST_P(Ray, DirectionOfUnboundedModel) {
  const RayCase &c = GetParam();
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVLPptr lp = KLVcreateprob(env, &st, c.name);
  const int n = 3;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    beg.push_back((int)ind.size());
    for (int i = 0; i < c.nrows; i++)
      if (c.a[i][j] != 0) {
        ind.push_back(i);
        val.push_back(c.a[i][j]);
      }
    cnt.push_back((int)ind.size() - beg.back());
  }
  double rhs[2] = {0, 1}, lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 5};
  ASSERT_EQ(KLVcopylp(env, lp, n, c.nrows, c.objsen, c.obj, rhs, c.sense, beg.data(), cnt.data(),
                      ind.data(), val.data(), lb, ub, nullptr),
            0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_UNBOUNDED);
  std::vector<double> d(n);
  ASSERT_EQ(KLVgetray(env, lp, d.data()), 0);
  double cd = 0;
  for (int j = 0; j < n; j++) {
    cd += c.objsen * c.obj[j] * d[j];
    EXPECT_GE(d[j], -1e-12);  // every column has a finite lower bound only
  }
  EXPECT_LT(cd, -1e-9);
  for (int i = 0; i < c.nrows; i++) {
    double ad = 0;
    for (int j = 0; j < n; j++) ad += c.a[i][j] * d[j];
    if (c.sense[i] == 'E') EXPECT_NEAR(ad, 0.0, 1e-9);
    if (c.sense[i] == 'L') EXPECT_LE(ad, 1e-9);
    if (c.sense[i] == 'G') EXPECT_GE(ad, -1e-9);
  }
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Ray,
    ::testing::Values(RayCase{"equality", KLV_MIN, 1, {{1, -1, 0}}, "E", {-1, -1, 0}},
                      RayCase{"with_rows", KLV_MIN, 2, {{1, -1, 1}, {1, 2, 0}}, "EG", {-1, -2, 1}},
                      RayCase{"maximise", KLV_MAX, 2, {{1, -2, 0}, {0, 1, 1}}, "LG", {1, 1, 0}}),
    [](const ::testing::TestParamInfo<RayCase> &i) { return std::string(i.param.name); });

// Farkas certificate of an infeasible dual simplex result: rows
//   r0: x1 + x2 <= 1,  r1: x1 + x2 >= 3,  r2: x1 - x2 = 0 (ranged: -1 .. 1 added)
// with the basis {x1, slack r1, x2}: the slack of r1 is basic below its lower
// bound.  The certificate y must have the signs of the row senses, give
// max over the bounds of y'Ax below y'b, and the proof value must equal
// y'b minus that maximum.
struct Farkas : ::testing::TestWithParam<int> {};

TEST_P(Farkas, CertificateProvesInfeasibility) {
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_SCAIND, GetParam());
  KLVLPptr lp = KLVcreateprob(env, &st, "farkas");
  const int m = 3, n = 2;
  const double a[3][2] = {{1, 1}, {1, 1}, {1, -1}};
  int beg[2] = {0, 3}, cnt[2] = {3, 3}, ind[6] = {0, 1, 2, 0, 1, 2};
  double val[6] = {1, 1, 1, 1, 1, -1};
  double obj[2] = {1, 2}, rhs[3] = {1, 3, 0}, lb[2] = {0, 0}, ub[2] = {5, 1e20};
  const char sense[4] = "LGE";
  ASSERT_EQ(KLVcopylp(env, lp, n, m, KLV_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                      nullptr),
            0);
  // Before any dual simplex result the certificate is refused.
  std::vector<double> y(m, 7.0);
  double proof = 0;
  EXPECT_EQ(KLVdualfarkas(env, lp, y.data(), &proof), KLVERR_NOT_DUAL_UNBOUNDED);
  EXPECT_EQ(y[0], 7.0);
  if (GetParam() >= 0) lp_scale(env, lp, GetParam());
  // Statuses: x1, x2 basic; r0 at its bound; r1's slack basic; r2 (equality) nonbasic.
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {KLV_BASIC, KLV_BASIC},
                                        {KLV_AT_LOWER, KLV_BASIC, KLV_AT_LOWER},
                                        KLV_STAT_INFEASIBLE, SPLX_METHOD_DUAL));
  const lp_data *d = lp->data;
  int s1 = -1;
  for (int j = d->ncols_rng; j < d->ncols_slk; j++)
    if (d->slack_row[j - d->ncols_rng] == 1) s1 = j;
  ASSERT_GE(s1, 0);
  lp->splx->ray = s1;
  ASSERT_EQ(KLVdualfarkas(env, lp, y.data(), &proof), 0);
  EXPECT_LE(y[0], 0.0);
  EXPECT_GE(y[1], 0.0);
  double yb = 0, best = 0;
  for (int i = 0; i < m; i++) yb += y[i] * rhs[i];
  for (int j = 0; j < n; j++) {
    double ya = 0;
    for (int i = 0; i < m; i++) ya += y[i] * a[i][j];
    best += ya > 0 ? ya * ub[j] : ya * lb[j];
    EXPECT_FALSE(ya > 1e-12 && ub[j] >= 1e20);
  }
  EXPECT_GT(yb - best, 1e-9);
  EXPECT_NEAR(proof, yb - best, 1e-9);
  // Null arguments are allowed; the method must be the dual simplex.
  EXPECT_EQ(KLVdualfarkas(env, lp, nullptr, nullptr), 0);
  lp->splx->method = SPLX_METHOD_PRIMAL;
  EXPECT_EQ(KLVdualfarkas(env, lp, y.data(), &proof), KLVERR_NOT_DUAL_UNBOUNDED);
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

INSTANTIATE_TEST_SUITE_P(Scaling, Farkas, ::testing::Values(-1, 0),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return i.param < 0 ? std::string("unscaled") : std::string("scaled");
                         });

}  // namespace

namespace {

// The iteration logs of the primal simplex: nothing at display 0, the
// one-line log at 1, the detailed log with its header and one line per
// iteration at 2.
struct PrimalLog : ::testing::TestWithParam<int> {
  static int capture(void *h, const char *s) {
    *static_cast<std::string *>(h) += s;
    return 0;
  }
};

TEST_P(PrimalLog, LinesFollowTheDisplayLevel) {
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  std::string out;
  ASSERT_EQ(channel_add_func(env, env->chan_results, &out, capture), 0);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, GetParam());
  KLVLPptr lp = KLVcreateprob(env, &st, "log");
  // min -x1 - x2  s.t.  x1 + 2 x2 <= 4,  x1 <= 3 (bound), x2 <= 5 (bound).
  int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, 2}, obj[2] = {-1, -1}, rhs[1] = {4}, lb[2] = {0, 0}, ub[2] = {3, 5};
  ASSERT_EQ(KLVcopylp(env, lp, 2, 1, KLV_MIN, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  const int iters = KLVgetitcnt(env, lp);
  ASSERT_GT(iters, 0);
  if (GetParam() == 0) EXPECT_EQ(out.find("Iteration"), std::string::npos) << out;
  if (GetParam() == 1) EXPECT_NE(out.find("Iteration log . . ."), std::string::npos) << out;
  if (GetParam() == 2) {
    EXPECT_NE(out.find("\nIteration           Objective            In Variable           Out Variable\n"), std::string::npos) << out;
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_GE(lines, (size_t)iters + 2) << out;
    EXPECT_NE(out.find("     1              -3.000000                     x1    goes to upper bound\n"), std::string::npos) << out;
    // x1 reaches its upper bound 3 without leaving a basic variable out.
    EXPECT_NE(out.find("goes to upper bound"), std::string::npos) << out;
    EXPECT_NE(out.find("c1 slack"), std::string::npos) << "[" << out << "]";
  }
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

INSTANTIATE_TEST_SUITE_P(Levels, PrimalLog, ::testing::Values(0, 1, 2));

}  // namespace
