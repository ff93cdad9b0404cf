// The ratio tests of lists against a dense computation of the same basis:
// B is formed from the basis header and inverted densely, and every primal
// and dual step is found by scanning all candidates.  The answers of
// KLVpratio and KLVdratio must be steps that the dense scan allows (Harris
// tests may pass a breakpoint by the feasibility tolerance over its pivot),
// with a leaving or entering variable that blocks within that band.  Then a
// round trip of pivot-in and pivot-out on a netlib model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;
constexpr double INF = 1e20;
constexpr double BIG = 1e75;
constexpr double FEAS_TOL = 1e-9;  // KLV_PARAM_EPRHS during the tests: the Harris band

bool present(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

// The basis of a problem as dense data in the simplex numbering, read from
// the problem's data and header after an operation has set the state up.
struct DenseBasis {
  int m = 0, n = 0, nmat = 0, nvars = 0;
  std::vector<std::vector<double>> binv;  // B^-1, row by row
  std::vector<int> head, status;
  std::vector<double> xb, d;  // basic values; reduced costs signed by status
  const lp_data *data = nullptr;

  std::vector<double> column(int j) const {
    std::vector<double> a(m, 0.0);
    if (j < nmat) {
      for (int64_t k = data->matbeg[j]; k < data->matbeg[j] + data->matcnt[j]; k++)
        a[data->matind[k]] += data->matval[k];
    } else {
      a[data->slack_row[j - nmat]] = data->slack_val[j - nmat];
    }
    return a;
  }
  double lower(int j) const { return j < nmat ? data->lb[j] : 0.0; }
  double upper(int j) const { return j < nmat ? data->ub[j] : (j < nvars ? INF : 0.0); }
  int row_of(int j) const {
    if (j < nmat) return data->matind[data->matbeg[j]];
    return data->slack_row[j - nmat];
  }
  int external(int j) const { return j < n ? j : -row_of(j) - 1; }

  explicit DenseBasis(KLVLPptr handle) {
    const klvlp *lp = handle;
    data = lp->data;
    m = data->nrows;
    n = data->ncols;
    nmat = data->ncols_rng;
    nvars = data->ncols_slk;
    const splx_state *s = lp->splx;
    head.assign(s->head, s->head + m);
    status.assign(s->cstatus, s->cstatus + data->ncols_work);
    xb.assign(s->xB, s->xB + m);
    // Gauss-Jordan inverse of B with partial pivoting.
    std::vector<std::vector<double>> a(m, std::vector<double>(2 * m, 0.0));
    for (int p = 0; p < m; p++) {
      const std::vector<double> col = column(head[p]);
      for (int i = 0; i < m; i++) a[i][p] = col[i];
      a[p][m + p] = 1.0;
    }
    for (int c = 0; c < m; c++) {
      int piv = c;
      for (int i = c + 1; i < m; i++)
        if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
      std::swap(a[c], a[piv]);
      const double v = a[c][c];
      EXPECT_GT(std::fabs(v), 1e-12) << "singular basis";
      for (double &x : a[c]) x /= v;
      for (int i = 0; i < m; i++) {
        if (i == c || a[i][c] == 0.0) continue;
        const double f = a[i][c];
        for (int k = 0; k < 2 * m; k++) a[i][k] -= f * a[c][k];
      }
    }
    binv.assign(m, std::vector<double>(m));
    for (int i = 0; i < m; i++)
      for (int k = 0; k < m; k++) binv[i][k] = a[i][m + k];
    // y = B^-T c_B, d_j = c_j - y'a_j, signed by the bound status.
    const double sense = data->objsen == 1 ? 1.0 : -1.0;
    auto cost = [&](int j) { return j < n ? sense * data->obj[j] : 0.0; };
    std::vector<double> y(m, 0.0);
    for (int i = 0; i < m; i++)
      for (int p = 0; p < m; p++) y[i] += cost(head[p]) * binv[p][i];
    d.assign(nvars, 0.0);
    for (int j = 0; j < nvars; j++) {
      if (status[j] == 1) continue;
      const std::vector<double> col = column(j);
      double dj = cost(j);
      for (int i = 0; i < m; i++) dj -= y[i] * col[i];
      d[j] = status[j] == 2 ? -dj : dj;
    }
  }

  std::vector<double> ftran(int j) const {
    const std::vector<double> a = column(j);
    std::vector<double> x(m, 0.0);
    for (int p = 0; p < m; p++)
      for (int i = 0; i < m; i++) x[p] += binv[p][i] * a[i];
    return x;
  }
  int position_of_external(int e) const {
    for (int p = 0; p < m; p++)
      if (external(head[p]) == e) return p;
    return -1;
  }
};

// Breakpoints of one test by scan: the smallest step (clamped at 0), the
// Harris bound min (r + tol / |a|), and the step of each candidate.
struct Scan {
  double min_step = BIG, harris = BIG;
  std::vector<std::pair<int, double>> steps;  // (position or variable, step)
  void add(int who, double r, double a) {
    steps.push_back({who, r});
    min_step = std::min(min_step, r);
    harris = std::min(harris, r + FEAS_TOL / a);
  }
  double step_of(int who) const {
    for (auto [w, r] : steps)
      if (w == who) return r;
    return -BIG;
  }
};

// Entering variable k moves in direction dir (+1 up, -1 down) from x_B.
Scan primal_scan(const DenseBasis &b, int k, int dir) {
  const std::vector<double> alpha = b.ftran(k);
  Scan sc;
  for (int p = 0; p < b.m; p++) {
    const double a = dir * alpha[p];
    const int v = b.head[p];
    if (a > 1e-12 && b.lower(v) > -INF) sc.add(p, (b.xb[p] - b.lower(v)) / a, a);
    if (a < -1e-12 && b.upper(v) < INF) sc.add(p, (b.xb[p] - b.upper(v)) / a, -a);
  }
  return sc;
}

// The variable of position p leaves at its lower bound (dir +1) or at its
// upper bound (dir -1); the signed reduced costs of the nonbasic variables
// that can move limit the step.
Scan dual_scan(const DenseBasis &b, int p, int dir) {
  Scan sc;
  for (int j = 0; j < b.nvars; j++) {
    const int st = b.status[j];
    if (st == 1 || b.upper(j) - b.lower(j) < 1e-10) continue;
    const std::vector<double> col = b.column(j);
    double a = 0;
    for (int i = 0; i < b.m; i++) a += b.binv[p][i] * col[i];
    const double alpha = dir * (st == 2 ? a : -a);
    if (alpha > 1e-12) sc.add(j, b.d[j] / alpha, alpha);
  }
  return sc;
}

// The step an answer gives is one the scan allows; the variable it names
// blocks within the Harris band.
void expect_allowed(const Scan &sc, double own, double step, int who, const std::string &what) {
  const double lo = std::max(0.0, std::min(sc.min_step, own));
  // Breakpoints already passed (a basis off the optimum) give a bound below
  // zero: the tests then take the steps up to zero.
  const double band = std::max(sc.harris, 0.0);
  if (own < band) {
    EXPECT_NEAR(step, std::max(own, 0.0), 1e-9) << what << ": own bound first";
    EXPECT_EQ(who, -1) << what;
    return;
  }
  EXPECT_GE(step, lo - 1e-9) << what;
  EXPECT_LE(step, band + 1e-9) << what;
  ASSERT_GE(who, 0) << what;
  const double r = sc.step_of(who);
  EXPECT_LE(r, band + 1e-9) << what << ": blocking variable " << who;
  EXPECT_NEAR(std::max(r, 0.0), step, 1e-9) << what;
}

// Own-bound steps of the list tests: (direction, own step) of the down and
// the up test by status; a logical moves with its row activity.
struct Move {
  int dir;
  double own;
};
void moves(const DenseBasis &b, int k, Move *down, Move *up) {
  const int st = b.status[k];
  const double lo = b.lower(k), hi = b.upper(k);
  if (k < b.nmat) {
    ASSERT_NE(st, 3) << "no superbasic columns in these models";
    *down = {-1, st == 0 ? 0.0 : (lo > -INF ? hi - lo : BIG)};
    *up = {+1, st == 0 && hi < INF ? hi - lo : BIG};
    return;
  }
  const bool pos = b.data->slack_val[k - b.nmat] >= 0;
  *down = {pos ? +1 : -1, st == 0 && !pos ? 0.0 : BIG};
  *up = {pos ? -1 : +1, st == 2 && pos ? 0.0 : BIG};
}

struct RatioCheck : ::testing::Test, kalvo_test::SolverEnv {
  void SetUp() override {
    ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(KLVsetdblparam(env, KLV_PARAM_EPRHS, FEAS_TOL), 0);
  }

  void check_primal(KLVLPptr lp, const std::string &label) {
    const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
    std::vector<int> idx;
    for (int e = -m; e < n; e++) idx.push_back(e);
    const int cnt = (int)idx.size();
    std::vector<double> dr(cnt), ur(cnt);
    std::vector<int> dl(cnt), ul(cnt), dls(cnt), uls(cnt), us(cnt), ds(cnt);
    ASSERT_EQ(KLVpratio(env, lp, idx.data(), cnt, dr.data(), ur.data(), dl.data(), ul.data(),
                        dls.data(), uls.data(), us.data(), ds.data()),
              0);
    const DenseBasis b(lp);
    int checked = 0;
    for (int q = 0; q < cnt; q++) {
      const int e = idx[q];
      ASSERT_EQ(e, q - m) << "the list comes back unchanged";
      // The row's variable: its range column, else its slack or artificial.
      int k = e;
      if (e < 0) {
        k = -1;
        for (int j = b.n; j < (int)b.status.size() && k < 0; j++)
          if (b.row_of(j) == -e - 1) k = j;
      }
      if (k < 0 || b.status[k] == 1) {
        EXPECT_EQ(ds[q], KLVERR_BAD_PIVOT);
        EXPECT_EQ(us[q], KLVERR_BAD_PIVOT);
        EXPECT_EQ(dl[q], NONE);
        EXPECT_EQ(ul[q], NONE);
        continue;
      }
      Move mdown, mup;
      moves(b, k, &mdown, &mup);
      struct Side {
        Move mv;
        int code, leave;
        double ratio;
        const char *name;
      } sides[2] = {{mdown, ds[q], dl[q], dr[q], "down"}, {mup, us[q], ul[q], ur[q], "up"}};
      for (const Side &sd : sides) {
        const std::string what = label + " entering " + std::to_string(e) + " " + sd.name;
        const Scan sc = primal_scan(b, k, sd.mv.dir);
        if (sd.code == KLVERR_BAD_PIVOT) continue;  // a pivot too small to trust
        if (sc.steps.empty() && sd.mv.own >= BIG) {
          EXPECT_EQ(sd.code, 2) << what;
          EXPECT_EQ(sd.leave, NONE) << what;
          continue;
        }
        ASSERT_EQ(sd.code, 0) << what;
        const int who = sd.leave == e ? -1 : b.position_of_external(sd.leave);
        if (sd.leave != e) ASSERT_GE(who, 0) << what << " leaves " << sd.leave;
        expect_allowed(sc, sd.mv.own, sd.ratio, who, what);
        checked++;
      }
    }
    EXPECT_GT(checked, 0);
  }

  void check_dual(KLVLPptr lp, const std::string &label) {
    const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
    std::vector<int> idx;
    for (int e = -m; e < n; e++) idx.push_back(e);
    const int cnt = (int)idx.size();
    std::vector<double> dr(cnt), ur(cnt);
    std::vector<int> de(cnt), ue(cnt), ds(cnt), us(cnt);
    ASSERT_EQ(KLVdratio(env, lp, idx.data(), cnt, dr.data(), ur.data(), de.data(), ue.data(),
                        ds.data(), us.data()),
              0);
    const DenseBasis b(lp);
    int checked = 0;
    for (int q = 0; q < cnt; q++) {
      const int e = idx[q];
      const int p = b.position_of_external(e);
      if (p < 0) {
        EXPECT_EQ(ds[q], KLVERR_BAD_PIVOT);
        EXPECT_EQ(us[q], KLVERR_BAD_PIVOT);
        EXPECT_EQ(de[q], NONE);
        EXPECT_EQ(ue[q], NONE);
        continue;
      }
      // Down: the variable leaves at its upper bound; its row activity, for
      // a logical with a positive coefficient (at its lower bound).
      const int f = b.head[p];
      const int down = f >= b.nmat && b.data->slack_val[f - b.nmat] > 0 ? +1 : -1;
      struct Side {
        int dir, code, enter;
        double ratio;
        const char *name;
      } sides[2] = {{down, ds[q], de[q], dr[q], "down"}, {-down, us[q], ue[q], ur[q], "up"}};
      for (const Side &sd : sides) {
        const std::string what = label + " leaving " + std::to_string(e) + " " + sd.name;
        const Scan sc = dual_scan(b, p, sd.dir);
        if (sd.code == KLVERR_BAD_PIVOT) continue;
        if (sc.steps.empty()) {
          EXPECT_EQ(sd.code, 2) << what;
          EXPECT_EQ(sd.enter, -1) << what;
          continue;
        }
        ASSERT_EQ(sd.code, 0) << what;
        ASSERT_NE(sd.enter, -1) << what;
        int j = sd.enter;
        if (j < 0) {
          j = -1;
          for (int v = b.n; v < b.nvars && j < 0; v++)
            if (b.row_of(v) == -sd.enter - 1 && b.status[v] != 1) j = v;
        }
        ASSERT_GE(j, 0) << what;
        expect_allowed(sc, BIG, sd.ratio, j, what);
        checked++;
      }
    }
    EXPECT_GT(checked, 0);
  }
};

// The optimal basis, then one moved off the optimum by pivots that bring row
// variables in.
TEST_F(RatioCheck, ListTestsAgreeWithADenseScan) {
  for (const char *name : {"afiro", "sc50a"}) {
    const std::string path = kalvo_test::netlib_path(name);
    if (!present(path)) GTEST_SKIP() << "no " << path;
    KLVLPptr lp = read(path);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    check_primal(lp, std::string(name) + " optimal");
    check_dual(lp, std::string(name) + " optimal");
    const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
    std::vector<int> cs(n), rs(m);
    ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
    int pivots = 0;
    for (int i = 0; i < m && pivots < 4; i++)
      if (rs[i] != KLV_BASIC && KLVpivot(env, lp, -i - 1, NONE, KLV_AT_LOWER) == 0) pivots++;
    ASSERT_GT(pivots, 0);
    int infeas = NONE;
    ASSERT_EQ(KLVcheckdfeas(env, lp, &infeas), 0);
    EXPECT_NE(infeas, NONE) << name << ": the basis is no longer optimal";
    check_primal(lp, std::string(name) + " moved");
    check_dual(lp, std::string(name) + " moved");
    KLVfreeprob(env, &lp);
  }
}

// Pivot-in of rows whose variables are nonbasic, then pivot-out of basic
// columns fixed at their optimal values: each list ends with the statuses it
// asked for, and the problem solves to the same optimum afterwards.
TEST_F(RatioCheck, PivotInAndOutRoundTrip) {
  const std::string path = kalvo_test::netlib_path("afiro");
  if (!present(path)) GTEST_SKIP() << "no " << path;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  double z0 = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z0), 0);
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<int> cs(n), rs(m);
  std::vector<double> x(n);
  ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
  ASSERT_EQ(KLVgetx(env, lp, x.data(), 0, n - 1), 0);
  std::vector<int> rows;
  for (int i = 0; i < m && rows.size() < 3; i++)
    if (rs[i] != KLV_BASIC) rows.push_back(i);
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(KLVpivotin(env, lp, rows.data(), (int)rows.size()), 0);
  EXPECT_EQ(KLVgetmethod(env, lp), 8);
  ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
  for (int i : rows) EXPECT_EQ(rs[i], KLV_BASIC) << "row " << i;
  // Basic columns fixed where they are at the optimum leave the basis.
  std::vector<int> fixed;
  for (int j = 0; j < n && fixed.size() < 3; j++)
    if (cs[j] == KLV_BASIC) fixed.push_back(j);
  ASSERT_FALSE(fixed.empty());
  for (int j : fixed) {
    const char both = 'B';
    ASSERT_EQ(KLVchgbds(env, lp, 1, &j, &both, &x[j]), 0);
  }
  ASSERT_EQ(KLVpivotout(env, lp, fixed.data(), (int)fixed.size()), 0);
  EXPECT_EQ(KLVgetmethod(env, lp), 9);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_NUM_BEST);
  ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
  for (int j : fixed) EXPECT_NE(cs[j], KLV_BASIC) << "column " << j;
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z1 = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z1), 0);
  EXPECT_NEAR(z1, z0, 1e-7 * (1 + std::fabs(z0)));
  KLVfreeprob(env, &lp);
}

}  // namespace
