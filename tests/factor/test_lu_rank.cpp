// Rank analysis of column sets: the pivots it accepts must form a
// numerically independent set, also where element growth hides
// cancellation in a rank-deficient matrix.
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;

// Dense copy of the listed columns restricted to the marked rows/columns.
std::vector<std::vector<double>> dense_of(const basis_problem &bp, const std::vector<int> &cols,
                                          const std::vector<int> &rows) {
  std::vector<int> at((size_t)bp.m, -1);
  for (size_t q = 0; q < rows.size(); q++) at[(size_t)rows[q]] = (int)q;
  std::vector<std::vector<double>> a(rows.size(), std::vector<double>(cols.size(), 0.0));
  for (size_t c = 0; c < cols.size(); c++)
    for (auto &e : bp.var_column(cols[c]))
      if (at[(size_t)e.first] >= 0) a[(size_t)at[(size_t)e.first]][c] = e.second;
  return a;
}

// Gaussian elimination with complete pivoting: the pivot magnitudes in order.
std::vector<double> complete_pivots(std::vector<std::vector<double>> a) {
  const size_t r = a.size(), c = r ? a[0].size() : 0;
  std::vector<double> piv;
  for (size_t k = 0; k < std::min(r, c); k++) {
    size_t bi = k, bj = k;
    double best = -1;
    for (size_t i = k; i < r; i++)
      for (size_t j = k; j < c; j++)
        if (std::fabs(a[i][j]) > best) {
          best = std::fabs(a[i][j]);
          bi = i;
          bj = j;
        }
    piv.push_back(best);
    if (best == 0) break;
    std::swap(a[k], a[bi]);
    for (size_t i = 0; i < r; i++) std::swap(a[i][k], a[i][bj]);
    for (size_t i = k + 1; i < r; i++) {
      double l = a[i][k] / a[k][k];
      if (l == 0) continue;
      for (size_t j = k; j < c; j++) a[i][j] -= l * a[k][j];
    }
  }
  return piv;
}

std::vector<int> all_rows(int m) {
  std::vector<int> r((size_t)m);
  for (int i = 0; i < m; i++) r[(size_t)i] = i;
  return r;
}

int numerical_rank(const std::vector<double> &piv, double rel) {
  int k = 0;
  for (double p : piv)
    if (p > rel * piv[0]) k++;
  return k;
}

// A random 300 x 330 matrix whose columns have their strong entries in
// random rows: some rows are covered twice, others only by weak entries, and
// the numerical rank (276 for seed 7) lies well below 300.
struct rank_case {
  unsigned seed;
  double threshold;
};

class LuRankAnalysis : public ::testing::TestWithParam<rank_case> {};

void build_deficient(basis_problem &bp, unsigned seed) {
  std::mt19937 g(seed);
  const int m = 300, n = 330;
  std::vector<int> home((size_t)n);
  for (int j = 0; j < n; j++) home[(size_t)j] = (int)(g() % (unsigned)m);
  bp.build(m, lu_test::random_columns(g, m, n, 1, 3, home));
}

TEST_P(LuRankAnalysis, AcceptsOnlyANumericallyIndependentSetOfFullRank) {
  const rank_case c = GetParam();
  basis_problem bp;
  build_deficient(bp, c.seed);
  const int m = bp.m, n = 330;
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  std::vector<int> cols((size_t)n), all((size_t)m);
  for (int j = 0; j < n; j++) cols[(size_t)j] = j;
  for (int i = 0; i < m; i++) all[(size_t)i] = i;
  const int rank = numerical_rank(complete_pivots(dense_of(bp, cols, all)), 1e-11);
  if (c.seed == 7) {
    EXPECT_EQ(rank, 276);
  }
  std::vector<int> pm((size_t)n), rm((size_t)m), mask((size_t)m, 1);
  ASSERT_EQ(lu_analyse_rank(bp.env(), bp.lp, n, cols.data(), pm.data(), rm.data(), c.threshold,
                            1e-13, mask.data()),
            LUSTAT_REPAIRED);
  std::vector<int> pc, pr;
  for (int j = 0; j < n; j++)
    if (pm[(size_t)j]) pc.push_back(j);
  for (int i = 0; i < m; i++)
    if (rm[(size_t)i]) pr.push_back(i);
  ASSERT_EQ(pc.size(), pr.size());
  EXPECT_EQ((int)pc.size(), rank);
  // The chosen rows and columns form a well-conditioned square matrix.
  auto piv = complete_pivots(dense_of(bp, pc, pr));
  ASSERT_FALSE(piv.empty());
  EXPECT_GT(piv.back(), 1e-8 * piv.front());
}

TEST_P(LuRankAnalysis, SelectingFactorizationChoosesASoundBasis) {
  const rank_case c = GetParam();
  basis_problem bp;
  build_deficient(bp, c.seed);
  const int m = bp.m, n = 330;
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  std::vector<int> list((size_t)(3 * m));
  for (int j = 0; j < n; j++) list[(size_t)j] = j;
  int nb = n, nc = 0, rank = 0;
  double u = c.threshold;
  std::vector<double> growth((size_t)bp.lp->data->ncols_work + m + 1, -1.0);
  ASSERT_EQ(lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-13, 0.0, 0,
                             nullptr, growth.data(), nullptr, &rank, nullptr, nullptr, nullptr, &u,
                             0, nullptr, 0, 0, -1),
            0);
  ASSERT_EQ(nb, m);
  list.resize((size_t)m);
  // Every chosen column has its pivot's growth figure, nothing else is touched.
  std::vector<char> chosen(growth.size(), 0);
  for (int v : list) chosen[(size_t)v] = 1;
  bool some_above_one = false;
  for (size_t v = 0; v < growth.size(); v++) {
    if (!chosen[v]) {
      EXPECT_EQ(growth[v], -1.0) << v;
      continue;
    }
    EXPECT_GE(growth[v], 1.0) << v;
    EXPECT_TRUE(std::isfinite(growth[v])) << v;
    some_above_one |= growth[v] > 1.0;
  }
  EXPECT_TRUE(some_above_one);
  auto piv = complete_pivots(dense_of(bp, list, all_rows(m)));
  EXPECT_GT(piv.back(), 1e-8 * piv.front());
  EXPECT_GE(rank, 270);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LuRankAnalysis,
                         ::testing::Values(rank_case{7, 0.01}, rank_case{7, 0.1}, rank_case{7, 0.5},
                                           rank_case{12, 0.01}, rank_case{8, 0.5}),
                         [](const auto &info) {
                           return "seed" + std::to_string(info.param.seed) + "_u" +
                                  std::to_string((int)(info.param.threshold * 100));
                         });

}  // namespace
