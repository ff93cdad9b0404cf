// The factor object: lifecycle and layouts, singular bases and their repair,
// the copy, the condition estimate, exact work units and hypersparsity.
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;
using lu_test::rel_residual;

std::vector<int> all_slacks(basis_problem &bp) {
  std::vector<int> hd;
  for (int i = 0; i < bp.m; i++) hd.push_back(bp.slack(i));
  return hd;
}

TEST(LuFactorObject, LayoutChoiceAndFreshState) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}}});
  int ext = -1, off32 = -1;
  lu_get_variant_flags(bp.env(), bp.lp, &ext, &off32);
  EXPECT_EQ(ext, 0);
  EXPECT_EQ(off32, 1);
  ASSERT_EQ(param_api_set_int(bp.env(), 1133, 1), 0);
  lu_get_variant_flags(bp.env(), bp.lp, &ext, &off32);
  EXPECT_EQ(off32, 0);
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  lu_factor *f = bp.f();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->is_offset32, 0);
  EXPECT_EQ(f->has_factor, 0);
  EXPECT_EQ(f->kept_row_pos, -1);
  EXPECT_EQ(f->singleton_order, 1);
  EXPECT_EQ(f->dense_threshold, 0.5);
  // A prepared object keeps its layout whatever the parameters say.
  ASSERT_EQ(param_api_set_int(bp.env(), 1133, 0), 0);
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  EXPECT_EQ(bp.f()->is_offset32, 0);
  ASSERT_EQ(lu_switch_to_32bit_offsets(bp.env(), bp.lp), 0);
  EXPECT_EQ(bp.f()->is_offset32, 1);
  ASSERT_EQ(lu_switch_to_extended(bp.env(), bp.lp), 0);
  EXPECT_EQ(bp.f()->is_extended, 1);
  lu_free_factor(bp.env(), bp.lp);
  EXPECT_EQ(bp.f(), nullptr);
  lu_free_factor(bp.env(), bp.lp);
}

TEST(LuFactorObject, RefactorAdvice) {
  basis_problem bp;
  bp.build(2, {{{0, 1.0}}});
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  lu_factor *f = bp.f();
  f->update_count = 0;
  EXPECT_EQ(lu_refactor_advised(bp.env(), bp.lp), 0);
  f->update_count = 5;
  f->advice_count = 3;
  EXPECT_EQ(lu_refactor_advised(bp.env(), bp.lp), 1);
  EXPECT_EQ(f->advice_count, 4);
  f->update_count = 25;
  EXPECT_EQ(lu_refactor_advised(bp.env(), bp.lp), 1);
  EXPECT_EQ(f->advice_count, 4);
}

TEST(LuFactorObject, RaiseMarkowitz) {
  double t = 0.01;
  lu_raise_markowitz(&t);
  EXPECT_EQ(t, 0.1);
  t = 0.5;
  lu_raise_markowitz(&t);
  EXPECT_DOUBLE_EQ(t, 0.6);
  t = 0.95;
  lu_raise_markowitz(&t);
  EXPECT_EQ(t, 0.99999);
}

// Columns 0 and 1 are equal: the basis {0, 1, slack 2} is singular.  The
// parameter is the layout of the factorization.
struct LuSingular : ::testing::TestWithParam<lu_test::layout> {
  basis_problem bp;
  void SetUp() override {
    bp.build(3, {{{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 2.0}}, {{2, 1.0}}});
    bp.set_head({0, 1, bp.slack(2)});
    lu_test::set_layout(bp.env(), GetParam());
  }
};

TEST_P(LuSingular, RepairedBySlacksWhenBuiltOutsideTheIterations) {
  ASSERT_EQ(bp.factor(0), LUSTAT_REPAIRED);
  ASSERT_TRUE(bp.f()->has_factor);
  EXPECT_EQ(bp.f()->is_extended, GetParam().extended);
  EXPECT_EQ(bp.f()->is_offset32, GetParam().offset64 ? 0 : 1);
  // One of the two equal columns left; the slack of an unpivoted row came in.
  int structural = 0, slacks = 0;
  for (int p = 0; p < 3; p++) {
    int v = bp.head()[p];
    if (v < 2) structural++;
    if (v >= bp.lp->data->ncols_rng) slacks++;
    EXPECT_EQ(bp.lp->splx->cstatus[v], 1);
  }
  EXPECT_EQ(structural, 1);
  EXPECT_EQ(slacks, 2);
  std::vector<double> b = {1, 2, 3}, x(3);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(rel_residual(bp.times(x), b), 1e-12);
  // The repaired basis runs on in the extended layout of the same offsets.
  lu_free_factor(bp.env(), bp.lp);
  lu_test::set_layout(bp.env(), {1, GetParam().offset64});
  ASSERT_EQ(bp.factor(1), 0);
  EXPECT_EQ(bp.f()->is_extended, 1);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(rel_residual(bp.times(x), b), 1e-12);
  lu_btran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(rel_residual(bp.times_t(x), b), 1e-12);
}

TEST_P(LuSingular, SingularWhenRepairIsOff) {
  ASSERT_EQ(lp_init_splx_work(bp.env(), bp.lp, 3, 0.01), 0);
  bp.lp->splx_work->sing_limit = 0;
  std::vector<int> before(bp.head(), bp.head() + 3);
  EXPECT_EQ(bp.factor(1), KLVERR_SINGULAR);
  EXPECT_EQ(bp.lp->splx_work->sing_repairs, 1);
  EXPECT_FALSE(bp.f()->has_factor);
  EXPECT_EQ(std::vector<int>(bp.head(), bp.head() + 3), before);
}

TEST_P(LuSingular, EqualityRowGetsAnArtificial) {
  basis_problem e;
  e.build(2, {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}}}, "EE");
  e.set_head({0, 1});
  lu_test::set_layout(e.env(), GetParam());
  ASSERT_EQ(e.factor(0), LUSTAT_REPAIRED);
  const lp_data *d = e.lp->data;
  EXPECT_EQ(d->ncols_work, d->ncols_slk + 1);
  bool has_artificial = false;
  for (int p = 0; p < 2; p++) has_artificial |= e.head()[p] >= d->ncols_slk;
  EXPECT_TRUE(has_artificial);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LuSingular, ::testing::ValuesIn(lu_test::kLayouts));

TEST(LuEntry, OverflowingOffsetsMoveTheFactorTo64BitOffsets) {
  // Double and extended values: the 32-bit layout of each runs out of
  // offsets and the factorization ends in the 64-bit layout of the same
  // value type.
  for (int extended = 0; extended < 2; extended++) {
    SCOPED_TRACE(extended);
    std::mt19937 g(11);
    const int m = 300;
    std::vector<int> home;
    for (int j = 0; j < m; j++) home.push_back(j);
    basis_problem bp;
    bp.build(m, lu_test::random_columns(g, m, m, 2, 4, home));
    ASSERT_EQ(param_api_set_int(bp.env(), 1093, extended ? 1 : -1), 0);
    ASSERT_EQ(param_api_set_int(bp.env(), 1133, 0), 0);
    std::vector<int> hd;
    for (int j = 0; j < m; j++) hd.push_back(j);
    bp.set_head(hd);
    ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
    ASSERT_EQ(bp.f()->is_offset32, 1);
    int64_t old = lu_set_offset32_limit(1024);
    int st = bp.factor(0, 0.1);
    lu_set_offset32_limit(old);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(bp.f()->is_offset32, 0);
    EXPECT_EQ(bp.f()->is_extended, extended);
    std::vector<double> b((size_t)m, 1.0), x((size_t)m);
    lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
    EXPECT_LT(rel_residual(bp.times(x), b), 1e-10);
  }
}

TEST(LuCopy, DeepCopySolvesAloneAfterTheSourceIsGone) {
  std::mt19937 g(9);
  const int m = 40;
  std::vector<int> home;
  for (int j = 0; j < m; j++) home.push_back(j);
  basis_problem bp;
  bp.build(m, lu_test::random_columns(g, m, m, 2, 4, home));
  std::vector<int> hd;
  for (int j = 0; j < m; j++) hd.push_back(j);
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  lu_factor *saved = lu_detach_factor(bp.lp);
  ASSERT_EQ(lu_copy_factor(bp.env(), bp.lp, saved), 0);
  lu_free_detached(bp.env(), &saved);
  ASSERT_TRUE(bp.f()->has_factor);
  EXPECT_EQ(bp.f()->kept_row_pos, -1);
  std::vector<double> b((size_t)m, 1.0), x((size_t)m);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(rel_residual(bp.times(x), b), 1e-10);
}

TEST(LuCondition, IdentityAndADiagonalBasis) {
  basis_problem bp;
  bp.build(2, {{{0, 1.0}}, {{1, 4.0}}});
  bp.set_head(all_slacks(bp));
  ASSERT_EQ(bp.factor(), 0);
  double kappa = -1;
  ASSERT_EQ(lu_estimate_condition(bp.env(), bp.lp, &kappa, 1e37), 0);
  EXPECT_DOUBLE_EQ(kappa, 1.0);
  bp.set_head({0, 1});
  ASSERT_EQ(bp.factor(), 0);
  ASSERT_EQ(lu_estimate_condition(bp.env(), bp.lp, &kappa, 1e37), 0);
  // ||B|| = 4 and ||B^-1|| = 1.
  EXPECT_NEAR(kappa, 4.0, 1e-12);
  ASSERT_EQ(lu_estimate_condition(bp.env(), bp.lp, &kappa, 0.5), 0);
  EXPECT_EQ(kappa, 1e75);
  EXPECT_EQ(lu_estimate_condition(bp.env(), bp.lp, &kappa, -0.5), 0);
  EXPECT_EQ(kappa, 1e75);  // the limit is compared by magnitude
  lu_invalidate_factor(bp.env(), bp.lp);
  EXPECT_EQ(lu_estimate_condition(bp.env(), bp.lp, &kappa, 1e37), KLVERR_NO_LU_FACTOR);
  EXPECT_EQ(kappa, -1);
}

TEST(LuWorkUnits, ExactChargesOfTheSolvesOnAnAllSlackBasis) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}}});
  bp.set_head(all_slacks(bp));
  ASSERT_EQ(bp.factor(), 0);
  lu_factor *f = bp.f();
  detclock *clock = env_clock(bp.env());
  std::vector<double> b = {1, 2, 3}, x(3);
  // Dense FTRAN: copy 2n, L stage 4n + 1, U stage 1 + 3 tU.
  uint64_t u0 = bp.units();
  lu_ftran_dense(f, x.data(), b.data(), clock);
  EXPECT_EQ(bp.units() - u0, 29u);
  u0 = bp.units();
  lu_ftran_dense(f, x.data(), x.data(), clock);
  EXPECT_EQ(bp.units() - u0, 23u);
  // Dense BTRAN: copy 2n, U stage 4 tU + 1, L stage 1 + 4 sL.
  u0 = bp.units();
  lu_btran_dense(f, x.data(), b.data(), clock);
  EXPECT_EQ(bp.units() - u0, 32u);
  // Sparse FTRAN of a unit vector: scatter 6, filter 4, trivial U stage 8.
  svec_indexed out{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &out, 3), 0);
  svec_packed in{};
  ASSERT_EQ(svec_packed_alloc(bp.env(), &in, 3), 0);
  svec_packed_append(&in, 1, 1.0);
  u0 = bp.units();
  lu_ftran_sparse(f, &out, &in, clock);
  EXPECT_EQ(bp.units() - u0, 18u);
  svec_indexed_free(bp.env(), &out);
  svec_packed_free(bp.env(), &in);
}

TEST(LuHypersparse, UnitSolvesTouchFarFewerEntriesThanTheDimension) {
  std::mt19937 g(17);
  const int m = 20000, n = 400;
  std::vector<int> home;
  for (int j = 0; j < n; j++) home.push_back((int)(g() % m));
  basis_problem bp;
  bp.build(m, lu_test::random_columns(g, m, n, 1, 3, home));
  std::vector<int> hd = all_slacks(bp);
  std::vector<char> taken((size_t)m, 0);
  for (int j = 0; j < n; j++) {
    int r = home[(size_t)j];
    if (taken[(size_t)r]) continue;
    taken[(size_t)r] = 1;
    int sr = bp.slack(r);
    for (int p = 0; p < m; p++)
      if (hd[(size_t)p] == sr) hd[(size_t)p] = j;
  }
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  lu_factor *f = bp.f();
  detclock *clock = env_clock(bp.env());
  svec_indexed out{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &out, m), 0);
  svec_packed in{}, pout{};
  ASSERT_EQ(svec_packed_alloc(bp.env(), &in, m), 0);
  ASSERT_EQ(svec_packed_alloc(bp.env(), &pout, m), 0);
  std::vector<double> dense((size_t)m, 0.0), x((size_t)m);
  uint64_t worst_ftran = 0, worst_btran = 0;
  for (int t = 0; t < 20; t++) {
    int r = (int)(g() % m);
    in.len = 0;
    svec_packed_append(&in, r, 1.0);
    uint64_t u0 = bp.units();
    lu_ftran_sparse(f, &out, &in, clock);
    worst_ftran = std::max(worst_ftran, bp.units() - u0);
    svec_indexed_clear(&out, clock);
    u0 = bp.units();
    lu_btran_unit(f, &pout, r, clock);
    worst_btran = std::max(worst_btran, bp.units() - u0);
  }
  dense[5] = 1.0;
  uint64_t u0 = bp.units();
  lu_ftran_dense(f, x.data(), dense.data(), clock);
  uint64_t dense_units = bp.units() - u0;
  EXPECT_GE(dense_units, 8u * m);
  EXPECT_LT(worst_ftran, (uint64_t)m / 50);
  EXPECT_LT(worst_btran, (uint64_t)m / 50);
  svec_indexed_free(bp.env(), &out);
  svec_packed_free(bp.env(), &in);
  svec_packed_free(bp.env(), &pout);
}

TEST(LuCountPaths, CappedAtTheDimension) {
  const int m = 6;
  std::vector<column> cols((size_t)m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++)
      if (i >= j) cols[(size_t)j].emplace_back(i, i == j ? 4.0 : 1.0);
  basis_problem bp;
  bp.build(m, cols);
  std::vector<int> hd;
  for (int j = 0; j < m; j++) hd.push_back(j);
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  std::vector<double> v((size_t)m, 1.0);
  lu_count_paths(bp.f(), v.data(), v.data(), env_clock(bp.env()));
  for (double c : v) {
    EXPECT_GE(c, 1.0);
    EXPECT_LE(c, (double)m);
  }
}

}  // namespace

namespace {

TEST(LuRank, DependentMaskedRowsAndDuplicateColumns) {
  // Rows 0 and 1 are equal over the three columns; row 2 is independent.
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}, {2, 1.0}}, {{2, 3.0}}}, "EEE");
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  int cols[] = {0, 1, 2};
  int mask[] = {1, 1, 1};
  int pos_marks[3] = {-1, -1, -1}, row_marks[3] = {-1, -1, -1};
  EXPECT_EQ(lu_analyse_rank(bp.env(), bp.lp, 3, cols, pos_marks, row_marks, 0.01, 1e-9, mask),
            LUSTAT_REPAIRED);
  EXPECT_EQ(row_marks[0] + row_marks[1], 1);
  EXPECT_EQ(row_marks[2], 1);
  EXPECT_EQ(pos_marks[0] + pos_marks[1] + pos_marks[2], 2);
  EXPECT_FALSE(bp.f()->has_factor);  // an analysis never leaves a usable factor
  // Two equal columns in one masked row: the row is pivoted, one column not.
  int dup[] = {2, 2};
  int mask2[] = {0, 0, 1};
  EXPECT_EQ(lu_analyse_rank(bp.env(), bp.lp, 2, dup, pos_marks, row_marks, 0.01, 1e-9, mask2), 0);
  EXPECT_EQ(pos_marks[0] + pos_marks[1], 1);
  EXPECT_EQ(row_marks[2], 1);
}

TEST(LuRank, DependencyCheckFlagsTheRepeatedEqualityRow) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}, {2, 1.0}}, {{2, 3.0}}}, "EEE");
  int count = -1;
  int flags[3];
  double residual[3];
  ASSERT_EQ(lu_dependency_rank_check(bp.env(), bp.lp, &count, flags, residual, 1e-9), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(flags[0] + flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(bp.f(), nullptr);  // the problem's own (absent) factor is back
}

}  // namespace

namespace {

TEST(LuEntry, HeaderSortCarriesThePositionArraysAlong) {
  basis_problem bp;
  bp.build(3, {{{0, 2.0}}, {{1, 3.0}}, {{2, 4.0}}});
  bp.set_head({2, bp.slack(1), 0});
  splx_state *s = bp.lp->splx;
  for (int p = 0; p < 3; p++) {
    s->xB[p] = 10.0 + bp.head()[p];
    s->cB[p] = 20.0 + bp.head()[p];
  }
  s->itcnt = 100;  // more than 0.1 m + 50 iterations since the last sort
  ASSERT_EQ(bp.factor(), 0);
  EXPECT_EQ(bp.f()->sorted_at_iter, 100);
  for (int p = 0; p < 3; p++) {
    if (p > 0) {
      EXPECT_LT(bp.head()[p - 1], bp.head()[p]);
    }
    EXPECT_EQ(s->xB[p], 10.0 + bp.head()[p]);
    EXPECT_EQ(s->cB[p], 20.0 + bp.head()[p]);
  }
  std::vector<double> b = {1, 1, 1}, x(3);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(rel_residual(bp.times(x), b), 1e-14);
  // Not again before another 50 iterations.
  s->itcnt = 140;
  bp.set_head({bp.slack(1), 2, 0});
  ASSERT_EQ(bp.factor(), 0);
  EXPECT_EQ(bp.head()[0], bp.slack(1));
}

}  // namespace
