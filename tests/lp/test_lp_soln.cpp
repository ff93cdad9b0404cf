// Solution access: a solution stored in the solver's internal form (scaled,
// 'G' slacks and duals of columns at their upper bound negated, duals for
// minimization) read back in the user's terms from an unscaled and a scaled
// copy of the same problem; solution information, methods, activities and
// infeasibilities; the MIP branch without an incumbent.
#include <gtest/gtest.h>

#include <vector>

#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "lp_query_fixture.h"
#include "simplex/indexset.h"

using namespace lp_query_test;

namespace {

// The user's view of a solution of small_model (values need not satisfy the
// constraints: the reader converts, it does not check).
struct user_soln {
  std::vector<double> x{0.0, 2.0, 3.0, 8.0, 3.0};
  std::vector<double> slack{1.5, -4.0, 0.0, 7.0};  // row 1 'G' holds with slack
  std::vector<double> pi{0.5, -1.0, 2.0, 0.25};
  std::vector<double> dj{1.5, 0.0, 0.0, -2.0, 4.0};
  double objval = 7.25;
};

const double *rows_f(const klvlp *lp) { return lp_is_scaled(lp) ? lp->data->rowscale : nullptr; }
const double *cols_f(const klvlp *lp) { return lp_is_scaled(lp) ? lp->data->colscale : nullptr; }
double cf(const klvlp *lp, int j) { return cols_f(lp) ? cols_f(lp)[j] : 1.0; }
double rf(const klvlp *lp, int i) { return rows_f(lp) ? rows_f(lp)[i] : 1.0; }

// Internal form of the duals: for minimization, in scaled units; a column at
// its upper bound (status 2) has its reduced cost negated.
void store_duals(klvlp *lp, const user_soln &u, const int *cstatus) {
  splx_state *s = lp->splx;
  const double sense = lp->data->objsen;
  for (int i = 0; i < 4; i++) s->y[i] = sense * u.pi[i] * rf(lp, i);
  for (int j = 0; j < 5; j++) {
    double d = sense * u.dj[j] / cf(lp, j);
    s->d[j] = cstatus && cstatus[j] == 2 ? -d : d;
  }
  s->objective[0] = u.objval;
}

// A barrier solution: x over the matrix columns (range column 5 holds the
// ranged row's slack), slacks by row ('G' negated), duals.
void store_barrier(klvenv *env, klvlp *lp, const user_soln &u) {
  ASSERT_EQ(lp_new_splx_state(env, lp, SPLX_METHOD_BARRIER), 0);
  splx_state *s = lp->splx;
  for (int j = 0; j < 5; j++) s->x[j] = u.x[j] * cf(lp, j);
  s->x[5] = u.slack[3] * cf(lp, 5);
  for (int i = 0; i < 4; i++) {
    double v = lp->data->sense[i] == 'G' ? -u.slack[i] : u.slack[i];
    s->slack[i] = v / rf(lp, i);
  }
  store_duals(lp, u, nullptr);
  s->pfeas = s->dfeas = 1;
  lp_mark_soln_present(lp);
  lp->solstat = 1;
}

// A simplex solution with basis {1, 2, slack of row 0, range column 5},
// column 0 and 4 at their lower and column 3 at its upper bound, and the
// slack of row 1 superbasic.
const int simplex_status[6] = {0, 1, 1, 2, 0, 1};
void store_simplex(klvenv *env, klvlp *lp, const user_soln &u) {
  ASSERT_EQ(lp_new_splx_state(env, lp, SPLX_METHOD_DUAL), 0);
  splx_state *s = lp->splx;
  const int rng = lp->data->ncols_rng;  // slack columns: row 0, then row 1
  for (int j = 0; j < 6; j++) s->cstatus[j] = simplex_status[j];
  const int head[4] = {1, 2, rng, 5};
  const double xb[4] = {u.x[1] * cf(lp, 1), u.x[2] * cf(lp, 2), u.slack[0] / rf(lp, 0),
                        u.slack[3] * cf(lp, 5)};
  for (int i = 0; i < 4; i++) {
    s->head[i] = head[i];
    s->xB[i] = xb[i];
  }
  ASSERT_EQ(splx_indexset_put(env, &s->psuper, rng + 1, -u.slack[1] / rf(lp, 1)), 0);
  store_duals(lp, u, simplex_status);
  s->pfeas = s->dfeas = 1;
  lp_mark_soln_present(lp);
  lp->solstat = 1;
}

struct Soln : ModelTest {
  // The user's solution read back through every getter.
  void expect_reads(klvlp *lp, const user_soln &u) {
    std::vector<double> x(5), pi(4), slack(4), dj(5), ax(4);
    double obj = 0;
    int stat = 0;
    ASSERT_EQ(lp_solution(env(), lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()),
              0);
    EXPECT_EQ(stat, 1);
    EXPECT_EQ(obj, u.objval);
    EXPECT_EQ(x, u.x);
    EXPECT_EQ(pi, u.pi);
    EXPECT_EQ(slack, u.slack);
    EXPECT_EQ(dj, u.dj);
    std::vector<double> part(2);
    EXPECT_EQ(lp_get_x(env(), lp, part.data(), 2, 3), 0);
    EXPECT_EQ(part, (std::vector<double>{u.x[2], u.x[3]}));
    EXPECT_EQ(lp_get_slack(env(), lp, part.data(), 1, 2), 0);
    EXPECT_EQ(part, (std::vector<double>{u.slack[1], u.slack[2]}));
    EXPECT_EQ(lp_get_pi(env(), lp, part.data(), 0, 1), 0);
    EXPECT_EQ(part, (std::vector<double>{u.pi[0], u.pi[1]}));
    EXPECT_EQ(lp_get_dj(env(), lp, part.data(), 3, 4), 0);
    EXPECT_EQ(part, (std::vector<double>{u.dj[3], u.dj[4]}));
    EXPECT_EQ(lp_get_objval(env(), lp, &obj), 0);
    EXPECT_EQ(obj, u.objval);
    // Activities: rhs - slack, a ranged row rhs + slack.
    const std::vector<double> rhs{4.0, -3.0, 12.0, 2.0};
    EXPECT_EQ(lp_get_ax(env(), lp, ax.data(), 0, 3), 0);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(ax[i], i == 3 ? rhs[i] + u.slack[i] : rhs[i] - u.slack[i]) << i;
  }
};

TEST_F(Soln, BarrierSolutionOnScaledAndUnscaledCopies) {
  user_soln u;
  for (int mode : {-1, 0, 1}) {
    klvlp *lp = make(small_model());
    lp_scale(env(), lp, mode);
    ASSERT_EQ(lp_is_scaled(lp), mode >= 0);
    store_barrier(env(), lp, u);
    expect_reads(lp, u);
  }
}

TEST_F(Soln, SimplexSolutionOnScaledAndUnscaledCopies) {
  user_soln u;
  for (int mode : {-1, 0, 1}) {
    klvlp *lp = make(small_model());
    lp_scale(env(), lp, mode);
    ASSERT_EQ(lp_is_scaled(lp), mode >= 0);
    store_simplex(env(), lp, u);
    expect_reads(lp, u);
  }
}

TEST_F(Soln, MaximizationAndInfeasibleDuals) {
  user_soln u;
  model m = small_model();
  m.objsen = -1;
  klvlp *lp = make(m);
  lp_scale(env(), lp, 0);
  store_simplex(env(), lp, u);
  expect_reads(lp, u);
  // The stored duals carry the minimization sign.
  EXPECT_EQ(lp->splx->y[0], -u.pi[0] * lp->data->rowscale[0]);
  // A dual simplex result that is not dual feasible: duals read with factor 1.
  lp->splx->dfeas = 0;
  double pi = 0;
  EXPECT_EQ(lp_get_pi(env(), lp, &pi, 0, 0), 0);
  EXPECT_EQ(pi, -u.pi[0]);
}

TEST_F(Soln, SolutionInformationAndMethod) {
  klvlp *lp = make(small_model());
  int method = 5, type = 5, pf = 5, df = 5, st = -1;
  EXPECT_EQ(lp_solninfo(env(), lp, &method, &type, &pf, &df), 0);
  EXPECT_EQ(method, -1);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(pf, 0);
  EXPECT_EQ(df, 0);
  EXPECT_EQ(lp_get_method(env(), lp, &st), 0);
  EXPECT_EQ(st, KLVERR_NO_SOLN);
  double x = 0;
  EXPECT_EQ(lp_get_x(env(), lp, &x, 0, 0), KLVERR_NO_SOLN);
  EXPECT_EQ(lp_get_objval(env(), lp, nullptr), KLVERR_NO_SOLN);
  store_simplex(env(), lp, user_soln());
  EXPECT_EQ(lp_solninfo(env(), lp, &method, &type, &pf, &df), 0);
  EXPECT_EQ(method, SPLX_METHOD_DUAL);
  EXPECT_EQ(type, 2);  // duals without a warm-start basis
  EXPECT_EQ(pf, 1);
  EXPECT_EQ(lp_get_method(env(), lp, &st), SPLX_METHOD_DUAL);
  EXPECT_EQ(st, 0);
  // A barrier state keeps no basis either; a feasopt state has no duals.
  ASSERT_EQ(lp_new_splx_state(env(), lp, SPLX_METHOD_FEASOPT), 0);
  lp_mark_soln_present(lp);
  EXPECT_EQ(lp_solninfo(env(), lp, &method, &type, &pf, &df), 0);
  EXPECT_EQ(type, 3);
  double pi = 0;
  EXPECT_EQ(lp_get_pi(env(), lp, &pi, 0, 0), KLVERR_NO_DUAL_SOLN);
  EXPECT_EQ(lp_solution(env(), lp, nullptr, nullptr, nullptr, &pi, nullptr, nullptr),
            KLVERR_NO_DUAL_SOLN);
}

TEST_F(Soln, RangeChecksUseTheStoredCounts) {
  klvlp *lp = make(small_model());
  store_barrier(env(), lp, user_soln());
  double out[8];
  EXPECT_EQ(lp_get_x(env(), lp, out, 0, 5), KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVgetx: 'end' value 5 is greater than 4"), std::string::npos);
  EXPECT_EQ(lp_get_pi(env(), lp, out, -1, 4), KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVgetpi: 'begin' value -1 is less than 0"), std::string::npos);
  EXPECT_NE(h.errors.find("KLVgetpi: 'end' value 4 is greater than 3"), std::string::npos);
  EXPECT_EQ(lp_get_dj(env(), lp, nullptr, 0, 0), KLVERR_NULL_POINTER);
  EXPECT_EQ(lp_get_dj(env(), lp, out, 2, 1), 0);
}

TEST_F(Soln, RowInfeasibilities) {
  klvlp *lp = make(small_model());
  user_soln u;
  store_barrier(env(), lp, u);
  double inf[4];
  EXPECT_EQ(lp_get_rowinfeas(env(), lp, nullptr, inf, 0, 3), 0);
  // 'L' with slack 1.5, 'G' holding with slack -4, 'E' exact, ranged row
  // (range 5) with activity 7 above its rhs.
  EXPECT_EQ(inf[0], 0.0);
  EXPECT_EQ(inf[1], 0.0);
  EXPECT_EQ(inf[2], 0.0);
  EXPECT_EQ(inf[3], 2.0);
  u.slack[3] = -3.0;
  u.slack[0] = -0.5;  // 'L' violated: activity 0.5 above rhs
  store_barrier(env(), lp, u);
  EXPECT_EQ(lp_get_rowinfeas(env(), lp, nullptr, inf, 0, 3), 0);
  EXPECT_EQ(inf[0], 0.5);
  EXPECT_EQ(inf[3], -3.0);
  // With a caller's x: activities of small_model at x.
  const double x[5] = {1.0, 0.0, 0.0, 0.0, 5.0};  // row 0: 2 + 5 = 7 > 4
  EXPECT_EQ(lp_get_rowinfeas(env(), lp, x, inf, 0, 2), 0);
  EXPECT_EQ(inf[0], 3.0);
  EXPECT_EQ(inf[1], 0.0);   // 'G' row: activity 0 above its rhs -3
  EXPECT_EQ(inf[2], 28.0);  // 'E' row: activity 40 against 12
}

TEST_F(Soln, ColumnInfeasibilities) {
  model m = small_model();
  m.ctype = "CCSCC";  // column 2 semi-continuous with lower bound 2
  klvlp *lp = make(m);
  const double x[5] = {-1.0, 0.0, 0.0, 9.0, 3.0};
  double inf[5];
  EXPECT_EQ(lp_get_colinfeas(env(), lp, x, inf, 0, 4), 0);
  EXPECT_EQ(std::vector<double>(inf, inf + 5), (std::vector<double>{-1.0, 0.0, 0.0, 1.0, 0.0}));
  const double y[5] = {0.0, 0.0, 1.0, 0.0, 3.0};
  EXPECT_EQ(lp_get_colinfeas(env(), lp, y, inf, 2, 2), 0);
  EXPECT_EQ(inf[0], -1.0);
  inf[0] = 42;
  EXPECT_EQ(lp_get_colinfeas(env(), lp, y, inf, 3, 2), 0);
  EXPECT_EQ(inf[0], 42);
}

TEST_F(Soln, MipWithoutIncumbent) {
  model m = small_model();
  m.ctype = "CICCB";
  klvlp *lp = make(m);
  ASSERT_TRUE(lp_is_mip_type(lp));
  double v[5];
  EXPECT_EQ(lp_get_x(env(), lp, v, 0, 4), KLVERR_NO_SOLN);
  EXPECT_EQ(lp_get_pi(env(), lp, v, 0, 3), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_get_dj(env(), lp, v, 0, 4), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_get_slack(env(), lp, v, 0, 3), KLVERR_NO_SOLN);
  EXPECT_EQ(lp_solution(env(), lp, nullptr, nullptr, v, v, nullptr, nullptr), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(lp_solution(env(), lp, nullptr, nullptr, v, nullptr, nullptr, nullptr),
            KLVERR_NO_SOLN);
  int method = 0, type = 9, st = 0;
  EXPECT_EQ(lp_solninfo(env(), lp, &method, &type, nullptr, nullptr), 0);
  EXPECT_EQ(method, -1);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(lp_get_method(env(), lp, &st), 0);
  EXPECT_EQ(st, KLVERR_NO_SOLN);
}

}  // namespace

namespace {

TEST_F(Soln, PoolQualityWithoutAPool) {
  klvlp *lp = make(small_model());
  store_barrier(env(), lp, user_soln());
  int a = -7, b = -7;
  double x = -7, y = -7;
  // Position -1 is the present solution.
  EXPECT_EQ(lp_get_solnpool_int_quality(env(), lp, -1, &a, 23),
            lp_get_int_quality(env(), lp, &b, 23, nullptr));
  EXPECT_EQ(a, b);
  EXPECT_EQ(lp_get_solnpool_dbl_quality(env(), lp, -1, &x, 23),
            lp_get_dbl_quality(env(), lp, &y, 23, nullptr));
  EXPECT_EQ(x, y);
  EXPECT_EQ(lp_get_solnpool_int_quality(env(), lp, 0, &a, 23), KLVERR_NOT_MIP);
  model m = small_model();
  m.ctype = "CICCB";
  klvlp *mip = make(m);
  EXPECT_EQ(lp_get_solnpool_dbl_quality(env(), mip, 0, &x, 1), KLVERR_NO_SOLNPOOL);
}

}  // namespace
