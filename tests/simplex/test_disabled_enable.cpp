// Rows disabled and enabled at basis positions while an exclusion is open:
// the matrix partition, the right-hand sides, the basic values and the LU
// factor stay consistent with the rows that are active.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "factor/lu_fixture.h"
#include "simplex/disabled.h"
#include "simplex/splx.h"
#include "support/lu_residual.h"

namespace {

using lu_test::basis_problem;
using lu_test::rel_residual;

struct disabled_problem {
  basis_problem bp;
  std::vector<int> rows{5, 17, 40};  // rows whose logicals are basic
  std::vector<std::vector<std::pair<int, double>>> original;

  void build() {
    std::mt19937 g(11);
    const int m = 60, n = 90;
    std::vector<int> perm((size_t)m), home((size_t)n);
    for (int i = 0; i < m; i++) perm[(size_t)i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    for (int j = 0; j < n; j++) home[(size_t)j] = j < m ? perm[(size_t)j] : (int)(g() % m);
    bp.build(m, lu_test::random_columns(g, m, n, 2, 5, home));
    lp_data *d = bp.lp->data;
    for (int i = 0; i < m; i++) d->rhs[i] = 1.0 + i;
    std::vector<int> hd((size_t)m);
    std::set<int> ret(rows.begin(), rows.end());
    for (int j = 0; j < m; j++) {
      int r = home[(size_t)j];
      hd[(size_t)r] = ret.count(r) ? bp.slack(r) : j;
    }
    bp.set_head(hd);
    for (int j = 0; j < d->ncols; j++) original.push_back(bp.var_column(j));
  }
  // Positions of the logicals of the given rows (each sits at its row's position).
  static std::vector<int> positions(const std::vector<int> &r) { return r; }
  // The active part of every structural column holds exactly the entries of
  // enabled rows.
  void expect_partition(const std::set<int> &off) {
    lp_data *d = bp.lp->data;
    for (int j = 0; j < d->ncols; j++) {
      std::multiset<std::pair<int, double>> want, have;
      for (auto &e : original[(size_t)j])
        if (!off.count(e.first)) want.insert(e);
      for (auto &e : bp.var_column(j)) have.insert(e);
      ASSERT_EQ(have, want) << "column " << j;
    }
  }
  // ftran and btran of the factor against the active basis matrix.
  double worst_residual() {
    std::mt19937 g(3);
    return kalvo_test::worst_residual(bp, g);
  }
  std::vector<double> ftran(const std::vector<double> &b) {
    std::vector<double> x(b.size());
    lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
    return x;
  }
};

TEST(DisabledRowsAtPositions, EnablingKeepsFactorAndMatrixInStep) {
  disabled_problem t;
  t.build();
  klvenv *env = t.bp.env();
  klvlp *lp = t.bp.lp;
  ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
  std::vector<int> all = disabled_problem::positions(t.rows);
  ASSERT_EQ(splx_disable_rows_at(env, lp, (int)all.size(), all.data()), 0);
  int count = 0;
  splx_disabled_rows_list(lp, &count);
  ASSERT_EQ(count, 3);
  t.expect_partition({5, 17, 40});
  for (int r : t.rows) EXPECT_EQ(lp->data->rhs[r], 0.0);
  // Listed rows are not listed twice.
  ASSERT_EQ(splx_disable_rows_at(env, lp, 1, all.data()), 0);
  splx_disabled_rows_list(lp, &count);
  EXPECT_EQ(count, 3);

  // Factor of the basis with the rows hidden, then two rows come back.
  ASSERT_EQ(t.bp.factor(), 0);
  ASSERT_LT(t.worst_residual(), 1e-10);
  std::vector<double> values((size_t)t.bp.m, 0.0);
  values[5] = 2.5;
  values[17] = -4.0;
  std::vector<int> two{5, 17};
  ASSERT_EQ(splx_enable_rows_at(env, lp, 2, two.data(), values.data()), 0);
  splx_disabled_rows_list(lp, &count);
  EXPECT_EQ(count, 1);
  t.expect_partition({40});
  EXPECT_EQ(lp->data->rhs[5], 6.0);
  EXPECT_EQ(lp->data->rhs[17], 18.0);
  EXPECT_EQ(lp->data->rhs[40], 0.0);
  // The factor was taken along, no refactorization: it matches the active
  // basis and a fresh factorization of it.
  ASSERT_TRUE(t.bp.f()->has_factor);
  EXPECT_EQ(t.bp.f()->update_count, 0);
  EXPECT_LT(t.worst_residual(), 1e-10);
  ASSERT_NE(lp->splx->xB, nullptr);
  EXPECT_EQ(lp->splx->xB[5], 2.5);
  EXPECT_EQ(lp->splx->xB[17], -4.0);
  std::vector<double> b((size_t)t.bp.m);
  for (int i = 0; i < t.bp.m; i++) b[(size_t)i] = std::sin(1.0 + i);
  std::vector<double> kept = t.ftran(b);
  ASSERT_EQ(t.bp.factor(), 0);
  std::vector<double> fresh = t.ftran(b);
  for (int i = 0; i < t.bp.m; i++) EXPECT_NEAR(kept[(size_t)i], fresh[(size_t)i], 1e-9);

  // A row that is not disabled changes nothing.
  ASSERT_EQ(splx_enable_rows_at(env, lp, 1, two.data(), values.data()), 0);
  splx_disabled_rows_list(lp, &count);
  EXPECT_EQ(count, 1);

  // The last row: every entry is active again; without a dual run to serve,
  // the factor of the smaller matrix is marked invalid rather than kept.
  std::vector<int> last{40};
  ASSERT_EQ(splx_enable_rows_at(env, lp, 1, last.data(), values.data()), 0);
  splx_disabled_rows_list(lp, &count);
  EXPECT_EQ(count, 0);
  t.expect_partition({});
  EXPECT_EQ(lp->data->rhs[40], 41.0);
  EXPECT_FALSE(t.bp.f()->has_factor);
  ASSERT_EQ(t.bp.factor(), 0);
  EXPECT_LT(t.worst_residual(), 1e-10);
  splx_disable_rows_restore(env, lp);
  t.expect_partition({});
}

// A row whose basic logical has cost 0 leaves without touching a reduced
// cost: only its basic value becomes 0.  A logical with a cost takes the
// row's dual along: every nonbasic column with an entry a in the row moves
// its reduced cost by -c h a (h the logical's own coefficient).
TEST(DisabledRowsAtPositions, ReducedCostsMoveOnlyWithTheLogicalsCost) {
  struct Case {
    int row;
    double cost;
  };
  const Case cases[] = {{5, 0.0}, {17, 2.5}, {40, -1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    disabled_problem t;
    t.build();
    klvenv *env = t.bp.env();
    klvlp *lp = t.bp.lp;
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    const int m = t.bp.m, n = d->ncols;
    std::vector<char> basic((size_t)n, 0);
    for (int k = 0; k < m; k++) {
      const int v = s->head[k];
      if (v < n) basic[(size_t)v] = 1;
      s->xB[k] = 1.0 + k;
      s->cB[k] = v == t.bp.slack(c.row) ? c.cost : 0.0;
    }
    for (int j = 0; j < n; j++) s->d[j] = basic[(size_t)j] ? 0.0 : 0.1 * (j + 1);
    std::vector<double> d0(s->d, s->d + n), x0(s->xB, s->xB + m);
    ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
    ASSERT_EQ(splx_disable_rows_at(env, lp, 1, &c.row), 0);
    const double h = splx_logical_coef(lp, t.bp.slack(c.row));
    for (int j = 0; j < n; j++) {
      if (basic[(size_t)j]) continue;
      double a = 0.0;
      for (auto &e : t.original[(size_t)j])
        if (e.first == c.row) a += e.second;
      EXPECT_NEAR(s->d[j], d0[(size_t)j] - c.cost * h * a, 1e-12) << "column " << j;
    }
    for (int k = 0; k < m; k++) EXPECT_EQ(s->xB[k], k == c.row ? 0.0 : x0[(size_t)k]) << k;
    EXPECT_EQ(s->cB[c.row], 0.0);
    splx_disable_rows_restore(env, lp);
  }
}

// Structural basic variables have no row to enable or disable.
TEST(DisabledRowsAtPositions, StructuralPositionsAreIgnored) {
  disabled_problem t;
  t.build();
  klvenv *env = t.bp.env();
  klvlp *lp = t.bp.lp;
  ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
  std::vector<int> bad{0, -1, t.bp.m, 1000};
  ASSERT_NE(lp->splx->head[0], t.bp.slack(0));
  ASSERT_EQ(splx_disable_rows_at(env, lp, (int)bad.size(), bad.data()), 0);
  int count = -1;
  splx_disabled_rows_list(lp, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(splx_enable_rows_at(env, lp, (int)bad.size(), bad.data(), nullptr), 0);
  splx_disable_rows_restore(env, lp);
}

}  // namespace
