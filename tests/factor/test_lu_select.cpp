// The selecting factorization: a basis chosen from candidate lists, its
// completion with unit columns, the masked form, the row-wise view of the
// listed columns and the dependency check by selection.
#include <set>

#include "env/mem.h"
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;
using lu_test::rel_residual;

// FTRAN residual of the installed basis on a random right-hand side.
double ftran_residual(basis_problem &bp, std::mt19937 &g) {
  std::uniform_real_distribution<double> val(-1, 1);
  std::vector<double> b((size_t)bp.m), x((size_t)bp.m);
  for (auto &v : b) v = val(g);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  return rel_residual(bp.times(x), b);
}

struct select_result {
  int status;
  int nb;
  std::vector<int> blist;
  std::vector<int> marks;
  int rank;
};

select_result run_select(basis_problem &bp, std::vector<int> blist, std::vector<int> pool,
                         const int *mask = nullptr, int64_t tick_limit = -1) {
  const int m = bp.m;
  select_result r{};
  r.nb = (int)blist.size();
  blist.resize(std::max<size_t>(blist.size(), (size_t)(3 * m + 1)));
  r.marks.assign((size_t)m, -1);
  int nc = 0;
  double u = 0.01;
  std::vector<double> growth((size_t)bp.lp->data->ncols_slk + 2 * m + 1, -1.0);
  r.status = lu_factor_select(bp.env(), bp.lp, &r.nb, blist.data(), &nc, nullptr, 1e75, 1e-9, 0.0,
                              (int)pool.size(), pool.empty() ? nullptr : pool.data(),
                              growth.data(), mask, &r.rank, r.marks.data(), nullptr, nullptr, &u,
                              0, nullptr, 0, 0, tick_limit);
  blist.resize((size_t)std::max(r.nb, 0));
  r.blist = blist;
  return r;
}

// A random problem with m rows and n columns whose strong entries lie in
// random rows (so some rows are covered twice and others not at all).
// With `distinct`, the first m columns have their strong entries in distinct
// rows (a well-conditioned full-rank set).
void random_problem(basis_problem &bp, std::mt19937 &g, int m, int n, const std::string &senses,
                    bool distinct = false) {
  std::vector<int> home((size_t)n);
  for (int j = 0; j < n; j++) home[(size_t)j] = (int)(g() % (unsigned)m);
  if (distinct) {
    std::vector<int> perm((size_t)m);
    for (int i = 0; i < m; i++) perm[(size_t)i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    for (int j = 0; j < m && j < n; j++) home[(size_t)j] = perm[(size_t)j];
  }
  bp.build(m, lu_test::random_columns(g, m, n, 1, 3, home), senses);
}

struct ListCase {
  const char *name;
  int m, n;
  int list_len;  // columns 0.. of the basis list (n: all)
  bool equalities;
};

class LuSelectLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(LuSelectLists, ChoosesAFactoredBasisOfMColumnsAndInstallsIt) {
  const ListCase c = GetParam();
  for (unsigned seed = 1; seed <= 4; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    basis_problem bp;
    random_problem(bp, g, c.m, c.n, c.equalities ? std::string((size_t)c.m, 'E') : "");
    std::vector<int> list((size_t)c.list_len);
    for (int j = 0; j < c.list_len; j++) list[(size_t)j] = j;
    select_result r = run_select(bp, list, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.nb, c.m);
    std::set<int> chosen(r.blist.begin(), r.blist.end());
    EXPECT_EQ((int)chosen.size(), c.m);  // no column twice
    for (int i = 0; i < c.m; i++) {
      EXPECT_EQ(bp.head()[i], r.blist[(size_t)i]);
      EXPECT_EQ(r.marks[(size_t)i], 1);
    }
    ASSERT_TRUE(bp.f()->has_factor);
    EXPECT_LT(ftran_residual(bp, g), 1e-9);
    // Every chosen structural column came from the list; the others are
    // unit columns of rows that stayed uncovered.
    const lp_data *d = bp.lp->data;
    int listed = 0;
    for (int v : r.blist) {
      if (v < c.list_len)
        listed++;
      else
        EXPECT_TRUE(v >= d->ncols_rng || d->matcnt[v] == 1) << v;
    }
    EXPECT_EQ(listed, r.rank);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LuSelectLists,
    ::testing::Values(ListCase{"longer_than_m", 40, 45, 45, false},
                      ListCase{"much_longer", 30, 120, 120, false},
                      ListCase{"shorter_slacks", 40, 40, 20, false},
                      ListCase{"shorter_artificials", 25, 25, 10, true},
                      ListCase{"empty_list", 10, 10, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LuSelect, PoolColumnsCoverRowsTheListLeavesOpen) {
  // Rows 0..2 are equalities: the list covers rows 0 and 1; the pool holds a
  // useless column (rows 0, 1 again) and one for row 2.
  basis_problem bp;
  bp.build(3, {{{0, 2.0}}, {{1, 3.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 4.0}, {0, 1.0}}}, "EEE");
  select_result r = run_select(bp, {0, 1}, {2, 3});
  ASSERT_EQ(r.status, 0);
  std::set<int> chosen(r.blist.begin(), r.blist.end());
  EXPECT_EQ(chosen, (std::set<int>{0, 1, 3}));
  EXPECT_EQ(bp.lp->data->ncols_work, bp.lp->data->ncols_slk);  // no artificial needed
}

TEST(LuSelect, UncoveredRowsPreferSingleEntryColumnsThenSlacksThenArtificials) {
  // Row 0 'E' with a single-entry column 2 not on the list, row 1 'L' (slack),
  // row 2 'E' without any unit column; the list covers nothing.
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 5.0}}}, "ELE");
  select_result r = run_select(bp, {0, 1}, {});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.rank, 1);  // the two equal columns carry one pivot
  std::set<int> chosen(r.blist.begin(), r.blist.end());
  EXPECT_TRUE(chosen.count(0) + chosen.count(1) == 1);
  const lp_data *d = bp.lp->data;
  int slack1 = bp.slack(1);
  // Row 0 or row 2 took the list column; the others got their unit columns.
  EXPECT_EQ(d->ncols_work - d->ncols_slk + (int)chosen.count(2) + (int)chosen.count(slack1), 2);
  std::mt19937 g(1);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

TEST(LuSelect, RowMaskGivesMarksAndLeavesTheHeaderAlone) {
  // Rows 0 and 1 equal over the listed columns.
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}, {2, 1.0}}, {{2, 3.0}}}, "EEE");
  std::vector<int> before(bp.head(), bp.head() + 3);
  int mask[3] = {1, 1, 1};
  select_result r = run_select(bp, {0, 1, 2}, {}, mask);
  EXPECT_EQ(r.status, KLVERR_SINGULAR);
  EXPECT_EQ(r.marks[0] + r.marks[1], 1);
  EXPECT_EQ(r.marks[2], 1);
  EXPECT_EQ(r.rank, 2);
  EXPECT_EQ(std::vector<int>(bp.head(), bp.head() + 3), before);
  // The masked form answers 9002 with the marks.
  int list[3] = {0, 1, 2}, marks[3] = {-1, -1, -1};
  EXPECT_EQ(lu_select_masked(bp.env(), bp.lp, 3, list, nullptr, nullptr, 0.01, 1e-9, marks, mask, -1),
            LUSTAT_REPAIRED);
  EXPECT_EQ(marks[0] + marks[1], 1);
  int mask2[3] = {1, 0, 1};
  EXPECT_EQ(lu_select_masked(bp.env(), bp.lp, 3, list, nullptr, nullptr, 0.01, 1e-9, marks, mask2, -1),
            0);
}

TEST(LuSelect, PassedTickLimitStopsBeforeAnyAttempt) {
  basis_problem bp;
  bp.build(2, {{{0, 1.0}}, {{1, 1.0}}});
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  select_result r = run_select(bp, {0, 1}, {}, nullptr, 0);
  EXPECT_EQ(r.status, 25);
  EXPECT_FALSE(bp.f()->has_factor);
}

TEST(LuSelect, DispatchMovesAnOverflowingFactorTo64BitOffsets) {
  std::mt19937 g(7);
  basis_problem bp;
  random_problem(bp, g, 300, 330, "", true);
  ASSERT_EQ(param_api_set_int(bp.env(), 1133, 0), 0);
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  ASSERT_EQ(bp.f()->is_offset32, 1);
  int64_t old = lu_set_offset32_limit(1024);
  std::vector<int> list(330 * 3);
  for (int j = 0; j < 330; j++) list[(size_t)j] = j;
  int nb = 330, nc = 0, rank = 0;
  double u = 0.1;  // random bumps fill in completely; 0.01 lets them grow
  int st = lu_factor_select_dispatch(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9,
                                     0.0, 0, nullptr, nullptr, &rank, nullptr, nullptr, &u, 0,
                                     nullptr, 0, -1);
  lu_set_offset32_limit(old);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(bp.f()->is_offset32, 0);
  EXPECT_EQ(nb, 300);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

TEST(LuSelectRows, ComplementsSmallEntriesAndPartitionsPendingOnes) {
  basis_problem bp;
  bp.build(2, {{{0, 1e-9}, {1, 2.0}}, {{0, 1e-10}}, {{1, 5.0}}});
  const int slack0 = bp.slack(0);
  int blist[] = {0, slack0}, pool[] = {1}, second[] = {2};
  int mask[] = {1, 1};
  lu_select_rows *R = nullptr;
  detclock *clock = env_clock(bp.env());
  ASSERT_EQ(lu_select_rows_build(bp.env(), bp.lp, 2, blist, 1, pool, 1e-9, 1, second, mask, &R,
                                 clock),
            0);
  ASSERT_NE(R, nullptr);
  // Row 0: pool column 1 (below tol), column 0 (equal to tol), the slack.
  ASSERT_EQ(R->row_count[0], 3);
  EXPECT_EQ(R->ent_col[R->row_begin[0] + 0], ~1);
  EXPECT_EQ(R->ent_col[R->row_begin[0] + 1], 0);
  EXPECT_EQ(R->ent_col[R->row_begin[0] + 2], slack0);
  ASSERT_EQ(R->row_count[1], 2);
  EXPECT_EQ(R->row_begin[2], 5);
  // Nothing pending: flags change nothing.
  int flags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  lu_select_rows_partition(R, 0, flags, clock);
  EXPECT_EQ(R->row_count[0], 3);
  // Two pending entries of row 0, one of a column no longer listed.
  R->row_count[0] = 1;
  R->row_pending[0] = 2;
  R->col_listed[0] = 0;
  lu_select_rows_partition(R, 0, nullptr, clock);
  EXPECT_EQ(R->row_count[0], 2);
  EXPECT_EQ(R->row_pending[0], 0);
  lu_select_rows_free(bp.env(), &R);
  EXPECT_EQ(R, nullptr);
  // A mask without entries leaves no entry arrays.
  int none[] = {0, 0};
  ASSERT_EQ(lu_select_rows_build(bp.env(), bp.lp, 2, blist, 0, nullptr, 1e-9, 0, nullptr, none, &R,
                                 clock),
            0);
  EXPECT_EQ(R->ent_col, nullptr);
  EXPECT_EQ(R->col_listed[0], 1);
  lu_select_rows_free(bp.env(), &R);
}

struct DepCase {
  const char *name;
  std::vector<column> cols;
  std::string senses;
  std::vector<double> rhs;
  int count;
  std::vector<int> flags;  // -1: either of a pair
  double residual_abs;     // |residual| of the flagged row
};

class LuDependencySelect : public ::testing::TestWithParam<DepCase> {};

TEST_P(LuDependencySelect, FlagsDependentEqualityRows) {
  const DepCase c = GetParam();
  basis_problem bp;
  const int m = (int)c.senses.size();
  bp.build(m, c.cols, c.senses);
  for (int i = 0; i < m; i++) bp.lp->data->rhs[i] = c.rhs[(size_t)i];
  int count = -1;
  std::vector<int> flags((size_t)m, -1);
  std::vector<double> residual((size_t)m, 0.0);
  ASSERT_EQ(lu_dependency_select_check(bp.env(), bp.lp, &count, flags.data(), residual.data(), -1,
                                       1e-8),
            0);
  EXPECT_EQ(count, c.count);
  int pair = 0;
  for (int i = 0; i < m; i++) {
    if (c.flags[(size_t)i] < 0) {
      pair += flags[(size_t)i];
      if (flags[(size_t)i]) {
        EXPECT_NEAR(std::fabs(residual[(size_t)i]), c.residual_abs, 1e-9);
      }
    } else {
      EXPECT_EQ(flags[(size_t)i], c.flags[(size_t)i]) << i;
    }
  }
  if (std::count(c.flags.begin(), c.flags.end(), -1) > 0) {
    EXPECT_EQ(pair, c.count);
  }
  EXPECT_EQ(bp.f(), nullptr);  // the problem's own (absent) factor is back
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LuDependencySelect,
    ::testing::Values(
        DepCase{"no_equalities", {{{0, 1.0}, {1, 1.0}}}, "LL", {1, 1}, 0, {0, 0}, 0},
        DepCase{"repeated_row_consistent",
                {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{2, 3.0}, {3, 1.0}}, {{3, 1.0}, {2, 2.0}}},
                "EEEE", {4, 4, 1, 1}, 1, {-1, -1, 0, 0}, 0.0},
        DepCase{"repeated_row_inconsistent",
                {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{2, 3.0}, {3, 1.0}}, {{3, 1.0}, {2, 2.0}}},
                "EEEE", {1, 2, 1, 1}, 1, {-1, -1, 0, 0}, 1.0},
        // Column 2 has its only entry in row 1: row 1 is settled and never
        // reported, whatever the other rows say.
        DepCase{"column_singleton_settles",
                {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{1, 1.0}}},
                "EE", {1, 1}, 0, {0, 0}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
