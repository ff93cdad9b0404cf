// Factorization and solves: FTRAN and BTRAN in every form against the basis
// matrix, on small and large random bases of different kinds.
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;
using lu_test::rel_residual;

// The counted and paired FTRANs against the plain ones: the column's result
// is B^-1 b, the second vector's is B^-1 v read only where the column's is
// nonzero (zero elsewhere), and the counts are those of applied entries.
void check_paired(basis_problem &bp, std::mt19937 &g, const svec_packed &in,
                  const std::vector<double> &b, const std::vector<double> &x,
                  svec_indexed &out) {
  const int m = bp.m;
  lu_factor *f = bp.f();
  detclock *clock = env_clock(bp.env());
  std::uniform_real_distribution<double> val(-1, 1);
  std::vector<double> v((size_t)m, 0.0), z((size_t)m);
  for (int i = 0; i < m; i++)
    if (g() % 4 == 0) v[(size_t)i] = val(g);
  lu_ftran_dense(f, z.data(), v.data(), clock);
  svec_packed second{};
  ASSERT_EQ(svec_packed_alloc(bp.env(), &second, m), 0);
  for (int i = 0; i < m; i++)
    if (v[(size_t)i] != 0) svec_packed_append(&second, i, v[(size_t)i]);
  auto expect_pair = [&](const std::vector<double> &dst, const char *what) {
    SCOPED_TRACE(what);
    std::vector<char> listed((size_t)m, 0);
    std::vector<double> xs((size_t)m, 0.0);
    for (int q = 0; q < out.nnz; q++) {
      listed[(size_t)out.ind[q]] = 1;
      xs[(size_t)out.ind[q]] = out.val[out.ind[q]];
    }
    EXPECT_LT(rel_residual(bp.times(xs), b), 1e-9);
    for (int p = 0; p < m; p++) {
      if (listed[(size_t)p])
        EXPECT_NEAR(dst[(size_t)p], z[(size_t)p], 1e-9 * (1 + std::fabs(z[(size_t)p]))) << p;
      else
        EXPECT_EQ(dst[(size_t)p], 0.0) << p;
    }
    svec_indexed_clear(&out, clock);
  };
  {
    int64_t count = -1;
    lu_ftran_sparse_spike_count(f, &out, &in, &count, clock);
    std::vector<double> xs((size_t)m, 0.0);
    for (int q = 0; q < out.nnz; q++) xs[(size_t)out.ind[q]] = out.val[out.ind[q]];
    EXPECT_LT(rel_residual(bp.times(xs), b), 1e-9);
    EXPECT_GE(count, 0);
    svec_indexed_clear(&out, clock);
  }
  std::vector<double> dst((size_t)m, 0.0);
  lu_ftran_pair(f, &out, &in, dst.data(), &second, clock);
  expect_pair(dst, "packed");
  std::fill(dst.begin(), dst.end(), 0.0);
  int64_t c1 = 5, c2 = 7;
  lu_ftran_pair_count(f, &out, &in, dst.data(), &second, &c1, &c2, clock);
  EXPECT_GE(c1, 5);
  EXPECT_GE(c2, 7);
  expect_pair(dst, "counted");
  for (int way = 0; way < 2; way++) {
    // The second vector dense, in place (v is dst) or apart.
    std::vector<double> d2 = v, zero((size_t)m, 0.0);
    if (way == 0)
      lu_ftran_pair_pack(f, d2.data(), d2.data(), &out, &in, clock);
    else
      lu_ftran_pair_dense(f, zero.data(), d2.data(), &out, &in, clock);
    expect_pair(way == 0 ? d2 : zero, way == 0 ? "pack in place" : "dense apart");
  }
  // Row p of the inverse together with the BTRAN of a second vector.
  int p = (int)(g() % (unsigned)m);
  svec_indexed x2{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &x2, m), 0);
  std::vector<double> c2v((size_t)m, 0.0);
  for (int q = 0; q < m; q++)
    if (x[(size_t)q] != 0) {
      x2.val[q] = x[(size_t)q];
      x2.ind[x2.nnz++] = q;
      c2v[(size_t)q] = x[(size_t)q];
    }
  svec_packed row{};
  ASSERT_EQ(svec_packed_alloc(bp.env(), &row, m), 0);
  std::vector<double> y2((size_t)m, 3.0);
  uint64_t n1 = 0, n2 = 0;
  lu_btran_row_pair_count(f, &row, p, y2.data(), &x2, &n1, &n2, clock);
  // The second vector feeds weight updates only and is carried with the
  // coarser drop tolerance where the first is negligible.
  EXPECT_LT(rel_residual(bp.times_t(y2), c2v), 1e-5);
  std::vector<double> r((size_t)m, 0.0), e((size_t)m, 0.0);
  e[(size_t)p] = 1.0;
  for (int q = 0; q < row.len; q++) r[(size_t)row.ind[q]] = row.val[q];
  EXPECT_LT(rel_residual(bp.times_t(r), e), 1e-9);
  svec_packed_free(bp.env(), &row);
  svec_indexed_free(bp.env(), &x2);
  svec_packed_free(bp.env(), &second);
}

// Checks every solve of the problem's factor on random and unit vectors.
void check_solves(basis_problem &bp, std::mt19937 &g, int nvec) {
  const int m = bp.m;
  lu_factor *f = bp.f();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->has_factor);
  detclock *clock = env_clock(bp.env());
  std::uniform_real_distribution<double> val(-1, 1);
  svec_indexed out{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &out, m), 0);
  svec_packed in{}, pout{};
  ASSERT_EQ(svec_packed_alloc(bp.env(), &in, m), 0);
  ASSERT_EQ(svec_packed_alloc(bp.env(), &pout, m), 0);
  std::uniform_int_distribution<int> pos(0, m - 1);
  for (int v = 0; v < nvec; v++) {
    SCOPED_TRACE(v);
    std::vector<double> b((size_t)m, 0.0);
    bool unit = v % 2 == 1;
    int at = pos(g);
    if (unit)
      b[(size_t)at] = 1.0;
    else
      for (int i = 0; i < m; i++)
        if (g() % 3 == 0 || m < 10) b[(size_t)i] = val(g);
    // FTRAN, dense, out of place and in place.
    std::vector<double> x((size_t)m);
    lu_ftran_dense(f, x.data(), b.data(), clock);
    EXPECT_LT(rel_residual(bp.times(x), b), 1e-9);
    std::vector<double> xi = b;
    lu_ftran_dense(f, xi.data(), xi.data(), clock);
    EXPECT_EQ(xi, x);
    // FTRAN, sparse with and without the spike.
    in.len = 0;
    for (int i = 0; i < m; i++)
      if (b[(size_t)i] != 0) svec_packed_append(&in, i, b[(size_t)i]);
    for (int spike = 0; spike < 2; spike++) {
      if (spike)
        lu_ftran_sparse_spike(f, &out, &in, clock);
      else
        lu_ftran_sparse(f, &out, &in, clock);
      std::vector<double> xs((size_t)m, 0.0);
      ASSERT_GE(out.nnz, 0);
      for (int q = 0; q < out.nnz; q++) xs[(size_t)out.ind[q]] = out.val[out.ind[q]];
      EXPECT_LT(rel_residual(bp.times(xs), b), 1e-9);
      svec_indexed_clear(&out, clock);
    }
    check_paired(bp, g, in, b, x, out);
    // BTRAN: y B = c.
    std::vector<double> c = b;
    std::vector<double> y((size_t)m);
    lu_btran_dense(f, y.data(), c.data(), clock);
    EXPECT_LT(rel_residual(bp.times_t(y), c), 1e-9);
    in.len = 0;
    for (int i = 0; i < m; i++)
      if (c[(size_t)i] != 0) svec_packed_append(&in, i, c[(size_t)i]);
    lu_btran_sparse(f, &pout, &in, clock);
    std::vector<double> ys((size_t)m, 0.0);
    for (int q = 0; q < pout.len; q++) ys[(size_t)pout.ind[q]] = pout.val[q];
    EXPECT_LT(rel_residual(bp.times_t(ys), c), 1e-9);
    if (unit) {
      // Row `at` of the inverse, three ways.
      std::vector<double> e((size_t)m, 0.0);
      e[(size_t)at] = 1.0;
      for (int way = 0; way < 3; way++) {
        std::vector<double> r((size_t)m, 0.0);
        if (way == 2) {
          lu_btran_row_add(f, r.data(), at, clock, 1.0);
        } else {
          if (way == 0)
            lu_btran_unit(f, &pout, at, clock);
          else
            lu_btran_pivot_row(f, &pout, at, clock);
          for (int q = 0; q < pout.len; q++) r[(size_t)pout.ind[q]] = pout.val[q];
        }
        EXPECT_LT(rel_residual(bp.times_t(r), e), 1e-9) << "way " << way;
      }
    }
  }
  svec_indexed_free(bp.env(), &out);
  svec_packed_free(bp.env(), &in);
  svec_packed_free(bp.env(), &pout);
}

// A basis of `m` rows from n structural columns: `structural_share` of the
// positions hold structural columns, the rest slacks.
void make_basis(basis_problem &bp, std::mt19937 &g, int m, int n, double structural_share,
                int extra_min, int extra_max, bool staircase) {
  std::vector<int> home((size_t)n);
  std::vector<int> perm((size_t)m);
  for (int i = 0; i < m; i++) perm[(size_t)i] = i;
  std::shuffle(perm.begin(), perm.end(), g);
  for (int j = 0; j < n; j++) home[(size_t)j] = perm[(size_t)(j % m)];
  bp.build(m, lu_test::random_columns(g, m, n, extra_min, extra_max, home, staircase));
  std::vector<int> hd((size_t)m);
  int nstruct = std::min(n, (int)(structural_share * m));
  // Structural columns take the rows of their strong entries; slacks the rest.
  std::vector<char> covered((size_t)m, 0);
  int k = 0;
  for (int j = 0; j < nstruct; j++) {
    hd[(size_t)k++] = j;
    covered[(size_t)home[(size_t)j]] = 1;
  }
  for (int i = 0; i < m && k < m; i++)
    if (!covered[(size_t)i]) hd[(size_t)k++] = bp.slack(i);
  std::shuffle(hd.begin(), hd.end(), g);
  bp.set_head(hd);
}

struct SolveCase {
  int m;
  double structural_share;
  int extra_min, extra_max;
  int vectors;
  bool staircase;    // nearly triangular (LP-like) rather than banded
  double threshold;  // Markowitz threshold
};

class LuSolves : public ::testing::TestWithParam<SolveCase> {};

TEST_P(LuSolves, ResidualsAgainstTheBasisMatrix) {
  const SolveCase c = GetParam();
  for (unsigned seed = 1; seed <= (c.m > 500 ? 2u : 6u); seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    basis_problem bp;
    make_basis(bp, g, c.m, c.m, c.structural_share, c.extra_min, c.extra_max, c.staircase);
    int st = bp.factor(0, c.threshold);
    ASSERT_TRUE(st == 0 || st == LUSTAT_REPAIRED) << st;
    check_solves(bp, g, c.vectors);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, LuSolves,
    ::testing::Values(SolveCase{1, 1.0, 0, 0, 4, false, 0.01}, SolveCase{2, 1.0, 1, 1, 4, false, 0.01},
                      SolveCase{5, 0.6, 1, 3, 6, false, 0.01}, SolveCase{20, 1.0, 2, 5, 6, false, 0.01},
                      SolveCase{60, 0.9, 3, 8, 6, false, 0.01},
                      SolveCase{40, 1.0, 30, 39, 6, false, 0.01},
                      // Thousands of rows: slack-heavy and structural-heavy
                      // staircases, and banded bases.  Random entries far from
                      // the staircase make bumps that fill in completely; at the
                      // simplex's default threshold 0.01 their element growth
                      // costs about 1e-9 of accuracy, so the structural-heavy
                      // cases use 0.1 (the netlib bases run at 0.01).
                      SolveCase{3000, 0.2, 2, 6, 6, true, 0.01},
                      SolveCase{3000, 0.95, 2, 6, 6, true, 0.1},
                      SolveCase{3000, 0.95, 2, 6, 6, false, 0.1},
                      SolveCase{1500, 1.0, 4, 12, 4, false, 0.1}));

TEST(LuFactorization, AllSlackBasisIsColumnSingletons) {
  basis_problem bp;
  bp.build(4, {{{0, 2.0}}, {{1, 3.0}}});
  std::vector<int> hd;
  for (int i = 0; i < 4; i++) hd.push_back(bp.slack(i));
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  lu_factor *f = bp.f();
  EXPECT_EQ(f->col_singleton_count, 4);
  EXPECT_EQ(f->u_empty_count, 4);
  EXPECT_EQ(lu_get_lu_nnz(f), 4);
  EXPECT_EQ(lu_get_basis_nnz(f), 4);
  std::mt19937 g(3);
  check_solves(bp, g, 4);
}

TEST(LuFactorization, DenseRemainderGoesToTheDenseKernel) {
  // A fully dense 12 x 12 basis: the dense switch fires at once.
  std::mt19937 g(11);
  std::uniform_real_distribution<double> val(-1, 1);
  const int m = 12;
  std::vector<column> cols((size_t)m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) cols[(size_t)j].emplace_back(i, val(g) + (i == j ? 3.0 : 0.0));
  basis_problem bp;
  bp.build(m, cols);
  std::vector<int> hd;
  for (int j = 0; j < m; j++) hd.push_back(j);
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  EXPECT_GT(bp.f()->op_estimate, 2.0 * m * m * m / 3.0 - 1);
  check_solves(bp, g, 6);
}

TEST(LuFactorization, LowerAndUpperTriangularBasesNeedNoSearch) {
  for (int lower = 0; lower < 2; lower++) {
    const int m = 8;
    std::vector<column> cols((size_t)m);
    for (int j = 0; j < m; j++)
      for (int i = 0; i < m; i++)
        if (lower ? i >= j : i <= j) cols[(size_t)j].emplace_back(i, i == j ? 2.0 : 0.5);
    basis_problem bp;
    bp.build(m, cols);
    std::vector<int> hd;
    for (int j = 0; j < m; j++) hd.push_back(j);
    bp.set_head(hd);
    ASSERT_EQ(bp.factor(), 0);
    EXPECT_EQ(lu_get_triangular_size(bp.f()), m);
    std::mt19937 g(5);
    check_solves(bp, g, 4);
  }
}

}  // namespace
