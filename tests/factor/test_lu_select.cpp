// The selecting factorization: a basis chosen from candidate lists, its
// completion with unit columns, the masked form, the row-wise view of the
// listed columns and the dependency check by selection.
#include <algorithm>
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
    // A full list peels column singletons first, a short one row singletons.
    EXPECT_EQ(bp.f()->singleton_order, c.list_len >= c.m ? 1 : 0);
    EXPECT_LT(ftran_residual(bp, g), 1e-9);
    // Every chosen structural column came from the list; the others are
    // unit columns of rows that stayed uncovered.
    const lp_data *d = bp.lp->data;
    int listed = 0;
    for (int v : r.blist) {
      if (v < c.list_len)
        listed++;
      else
        EXPECT_GE(v, d->ncols) << v;  // a unit column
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

TEST(LuSelect, UncoveredRowsTakeTheirSlacksThenArtificials) {
  // Row 0 'E' with a single-entry structural column 2 not on the list, row 1
  // 'L' (slack), row 2 'E'; the list covers one row.  Structural columns are
  // never unit columns of the completion: the open 'E' row gets an
  // artificial, the 'L' row its slack.
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 5.0}}}, "ELE");
  select_result r = run_select(bp, {0, 1}, {});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.rank, 1);  // the two equal columns carry one pivot
  std::set<int> chosen(r.blist.begin(), r.blist.end());
  EXPECT_TRUE(chosen.count(0) + chosen.count(1) == 1);
  EXPECT_EQ(chosen.count(2), 0u);
  const lp_data *d = bp.lp->data;
  const int slack1 = bp.slack(1);
  const int artificials = d->ncols_work - d->ncols_slk;
  EXPECT_EQ(artificials + (int)chosen.count(slack1), 2);
  for (int v : r.blist) EXPECT_TRUE(v < 2 || v == slack1 || v >= d->ncols_slk) << v;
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

// In the wide work set of a masked selection with variable priorities the
// list is always rebuilt, even when it fits: the covering crash first, then
// the best of the rest.  The crash takes the unit columns c1 and c2 (column
// singletons of rows 0 and 1); the dense column c0 is then alone in row 2
// with c3 and wins by its larger priority.  The analysed work set comes
// back in that order, c3 last.
TEST(LuSelect, WideMaskedListIsRebuiltFromTheCrash) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}}, "EEE");
  std::vector<double> vprio((size_t)bp.lp->data->ncols_work + 8, 1.0);
  vprio[0] = 10.0;
  int mask[3] = {1, 1, 1}, marks[3] = {-1, -1, -1};
  std::vector<int> list = {0, 1, 2, 3};
  list.resize(16, -1);
  EXPECT_EQ(lu_select_masked(bp.env(), bp.lp, 4, list.data(), nullptr, vprio.data(), 0.01, 1e-9,
                             marks, mask, -1),
            0);
  EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + 4), (std::vector<int>{1, 2, 0, 3}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(marks[i], 1);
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

namespace {

// An over-full basis list (4 columns for 2 rows, room 3) with variable
// priorities: the trim weight sends every column below it to the pool, not
// only the one that does not fit.
struct TrimCase {
  const char *name;
  double trim_weight;
  std::set<int> chosen;  // empty: not fixed (any sound basis)
};

class LuSelectTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(LuSelectTrim, ColumnsBelowTheTrimWeightLeaveAnOverfullList) {
  const TrimCase c = GetParam();
  basis_problem bp;
  // c0: row 0; c1: row 1 (weak priority); c2: row 1; c3: row 1, largest entry.
  bp.build(2, {{{0, 1.0}}, {{1, 1.0}}, {{1, 1.0}}, {{1, 5.0}}}, "EE");
  const lp_data *d = bp.lp->data;
  std::vector<double> vprio((size_t)d->ncols_work + 4, 1.0);
  vprio[0] = 0.9;
  vprio[1] = 0.3;
  vprio[2] = 0.8;
  vprio[3] = 0.4;
  std::vector<int> list = {0, 1, 2, 3};
  list.resize(3 * 2 + 4);
  int nb = 4, nc = 0, rank = 0;
  double u = 0.01;
  int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9,
                            c.trim_weight, 0, nullptr, nullptr, nullptr, &rank, nullptr, nullptr,
                            vprio.data(), &u, 0, nullptr, 0, 0, -1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(nb, 2);
  std::set<int> chosen(list.begin(), list.begin() + 2);
  EXPECT_EQ(rank, 2);
  EXPECT_TRUE(chosen.count(0));
  EXPECT_FALSE(chosen.count(1));  // lowest priority: never kept in the list
  if (!c.chosen.empty()) EXPECT_EQ(chosen, c.chosen);
  std::mt19937 g(1);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Trim, LuSelectTrim,
                         ::testing::Values(TrimCase{"none", 0.0, {}},
                                           TrimCase{"below_half", 0.5, {0, 2}},
                                           TrimCase{"keeps_all_above", 0.35, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Wide mode with a row mask and spread row priorities: the rows with the
// largest priorities are excluded from the first searches and re-admitted
// when the rest is covered, so every masked row still gets its pivot.
TEST(LuSelect, ExcludedRowsAreReadmittedWhenTheSearchRunsDry) {
  const int m = 200;
  std::vector<column> cols;
  for (int i = 0; i < m; i++) cols.push_back({{i, 2.0}, {(i + 1) % m, 0.5}});
  basis_problem bp;
  bp.build(m, cols, std::string((size_t)m, 'E'));
  std::vector<int> list((size_t)(3 * m));
  for (int j = 0; j < m; j++) list[(size_t)j] = j;
  std::vector<int> mask((size_t)m, 1), marks((size_t)m, -1);
  std::vector<double> rprio((size_t)m);
  for (int i = 0; i < m; i++) rprio[(size_t)i] = 1.0 + (double)i;  // rows 198, 199 excluded
  int st = lu_select_masked(bp.env(), bp.lp, m, list.data(), rprio.data(), nullptr, 0.01, 1e-9,
                            marks.data(), mask.data(), -1);
  EXPECT_EQ(st, 0);
  for (int i = 0; i < m; i++) EXPECT_EQ(marks[(size_t)i], 1) << i;
  // A column set that cannot cover the excluded rows leaves them open.
  std::vector<int> half;
  for (int j = 0; j < m - 2; j++) half.push_back(j);
  half.resize((size_t)(3 * m));
  st = lu_select_masked(bp.env(), bp.lp, m - 2, half.data(), rprio.data(), nullptr, 0.01, 1e-9,
                        marks.data(), mask.data(), -1);
  EXPECT_EQ(st, LUSTAT_REPAIRED);
  int open = 0;
  for (int i = 0; i < m; i++) open += marks[(size_t)i] ? 0 : 1;
  EXPECT_EQ(open, 2);
}

}  // namespace

namespace {

// Column singletons fix their row; the pivot column is the best singleton
// column of that row: entries above u times the largest singleton entry,
// the larger variable priority among them, the first in the row on ties.
// The list of 6 columns over 4 rows is shaped first: the covering crash
// takes c0 for row 0 (the first of equal priorities) and c2 or c3 for row 1,
// and those go behind the rest of the list, so in row 0 c1 now comes before
// c0 (at u = 0.1 both pass and the first in the row wins).
struct ColTieCase {
  const char *name;
  double u;
  double prio2, prio3;  // priorities of the two singleton columns of row 1
  std::set<int> chosen;
};

class LuSelectColumnTies : public ::testing::TestWithParam<ColTieCase> {};

TEST_P(LuSelectColumnTies, SingletonColumnOfARowChosenByThresholdAndPriority) {
  const ColTieCase c = GetParam();
  basis_problem bp;
  // Row 0: singleton columns c0 (1.0) and c1 (5.0) and c2; row 1: c2 and the
  // singleton column c3; rows 2 and 3: their own columns c4, c5.
  bp.build(4,
           {{{0, 1.0}}, {{0, 5.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}},
           "EEEE");
  const lp_data *d = bp.lp->data;
  std::vector<double> vprio((size_t)d->ncols_work + 8, 1.0);
  vprio[0] = vprio[1] = 1.0;
  vprio[2] = c.prio2;
  vprio[3] = c.prio3;
  std::vector<int> list = {0, 1, 2, 3, 4, 5};
  list.resize(16);
  int nb = 6, nc = 0, rank = 0;
  double u = c.u;
  int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9, 0.0, 0,
                            nullptr, nullptr, nullptr, &rank, nullptr, nullptr, vprio.data(), &u,
                            0, nullptr, 0, 0, -1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(nb, 4);
  EXPECT_EQ(std::set<int>(list.begin(), list.begin() + 4), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Ties, LuSelectColumnTies,
    ::testing::Values(ColTieCase{"threshold_takes_the_large_entry", 0.5, 1.0, 1.0, {1, 2, 4, 5}},
                      ColTieCase{"larger_priority_wins", 0.1, 1.0, 2.0, {1, 3, 4, 5}},
                      ColTieCase{"first_in_row_on_equal_priority", 0.1, 1.0, 1.0, {1, 2, 4, 5}}),
    [](const auto &info) { return std::string(info.param.name); });

// Row singletons fix their column; the pivot row is the best singleton row
// of that column: entries 3 and 4 both pass u = 0.5 (threshold 2), and the
// smaller row priority wins whichever row came first.
TEST(LuSelect, SingletonRowOfAColumnChosenByRowPriority) {
  basis_problem bp;
  bp.build(2, {{{0, 3.0}, {1, 4.0}}}, "EE");
  int mask[2] = {1, 1};
  for (int flip = 0; flip < 2; flip++) {
    SCOPED_TRACE(flip);
    double rprio[2] = {flip ? 1.0 : 2.0, flip ? 2.0 : 1.0};
    int list[4] = {0, 0, 0, 0}, marks[2] = {-1, -1};
    EXPECT_EQ(lu_select_masked(bp.env(), bp.lp, 1, list, rprio, nullptr, 0.5, 1e-9, marks, mask,
                               -1),
              LUSTAT_REPAIRED);
    EXPECT_EQ(marks[0], flip ? 1 : 0);
    EXPECT_EQ(marks[1], flip ? 0 : 1);
  }
  // Above the threshold only the larger entry qualifies.
  double rprio[2] = {1.0, 2.0};
  int list[4] = {0, 0, 0, 0}, marks[2] = {-1, -1};
  EXPECT_EQ(lu_select_masked(bp.env(), bp.lp, 1, list, rprio, nullptr, 0.9, 1e-9, marks, mask, -1),
            LUSTAT_REPAIRED);
  EXPECT_EQ(marks[1], 1);
}

}  // namespace

namespace {

// A tick limit that the whole selection would pass stops it with 25 as soon
// as the projected work of its search passes the limit (before the work
// done reaches it); a generous limit lets it finish.
TEST(LuSelect, TickLimitInsideTheSearchStopsIt) {
  std::mt19937 g(3);
  basis_problem full, cut, loose;
  for (basis_problem *bp : {&full, &cut, &loose}) {
    std::mt19937 gg(3);
    random_problem(*bp, gg, 300, 360, "", false);
    ASSERT_EQ(lu_prepare_factor(bp->env(), bp->lp), 0);
  }
  std::vector<int> list(360);
  for (int j = 0; j < 360; j++) list[(size_t)j] = j;
  auto spent = [&](basis_problem &bp, int64_t slack, int *status) {
    detclock *c = env_clock(bp.env());
    const int64_t before = (int64_t)c->counter;
    select_result r = run_select(bp, list, {}, nullptr, slack < 0 ? -1 : before + slack);
    *status = r.status;
    return (int64_t)c->counter - before;
  };
  int st = -1;
  const int64_t D = spent(full, -1, &st);
  ASSERT_EQ(st, 0);
  ASSERT_GT(D, 0);
  const int64_t used = spent(cut, D / 4, &st);
  EXPECT_EQ(st, 25);
  // The projection stops it before the work done reaches the limit.
  EXPECT_LT(used, D / 4) << "used " << used;
  EXPECT_FALSE(cut.f()->has_factor);
  spent(loose, 100 * D, &st);
  EXPECT_EQ(st, 0);
}

}  // namespace

namespace {

// Rows that only an artificial column can complete reuse the artificials of
// earlier selections instead of adding new ones each time.
TEST(LuSelect, RepeatedCompletionsReuseTheirArtificials) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}}, "EEE");
  select_result r1 = run_select(bp, {0, 1}, {});
  ASSERT_EQ(r1.status, 0);
  const int after_first = bp.lp->data->ncols_work;
  EXPECT_EQ(after_first - bp.lp->data->ncols_slk, 2);  // rows 2 and one of 0, 1
  for (int rep = 0; rep < 3; rep++) {
    select_result r = run_select(bp, {0, 1}, {});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(bp.lp->data->ncols_work, after_first);
    EXPECT_EQ(std::set<int>(r.blist.begin(), r.blist.end()),
              std::set<int>(r1.blist.begin(), r1.blist.end()));
  }
  std::mt19937 g(1);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

}  // namespace

namespace {

// A list above m is shaped by the covering crash: its columns go behind the
// best of the rest.  In the double 32-bit layout the rest is cut by priority
// bands: beyond the m - k best (k crash columns) only columns within 0.8 of
// that rank's priority stay; the other layouts keep up to 1.5 m.  Rows 0..8
// have their own columns (c0 in row 0, priority 1); row 9 only the pool
// column c14, which the search takes in when it runs dry.  Row 0 can also
// take c9, c10 (entry 1, priorities 0.9 and 0.85) or c11..c13 (entry 100,
// priority 0.5).  Kept, the large entries pass the threshold alone and c11
// pivots in row 0; cut to the pool, c0 does.
TEST(LuSelect, CrashShapedListIsCutByPriorityBandsInTheDoubleNarrowLayout) {
  std::vector<column> cols;
  for (int i = 0; i < 9; i++) cols.push_back({{i, 1.0}});
  cols.push_back({{0, 1.0}});    // c9
  cols.push_back({{0, 1.0}});    // c10
  for (int q = 0; q < 3; q++) cols.push_back({{0, 100.0}});  // c11..c13
  cols.push_back({{9, 1.0}});    // c14
  for (int narrow = 0; narrow < 2; narrow++) {
    SCOPED_TRACE(narrow);
    basis_problem bp;
    bp.build(10, cols, std::string(10, 'E'));
    ASSERT_EQ(param_api_set_int(bp.env(), 1133, narrow ? 0 : 1), 0);
    ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
    ASSERT_EQ(bp.f()->is_offset32, narrow);
    std::vector<double> vprio((size_t)bp.lp->data->ncols_work + 16, 1.0);
    vprio[9] = 0.9;
    vprio[10] = 0.85;
    vprio[11] = vprio[12] = vprio[13] = 0.5;
    std::vector<int> list(40);
    for (int j = 0; j < 14; j++) list[(size_t)j] = j;
    std::vector<int> pool(40, -1);
    pool[0] = 14;
    int nb = 14, nc = 0, rank = 0;
    double u = 0.01;
    int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9, 0.0, 1,
                              pool.data(), nullptr, nullptr, &rank, nullptr, nullptr, vprio.data(),
                              &u, 0, nullptr, 0, 0, -1);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(nb, 10);
    EXPECT_EQ(rank, 10);
    EXPECT_TRUE(std::count(list.begin(), list.begin() + 10, 14));
    std::set<int> chosen(list.begin(), list.begin() + 10);
    EXPECT_EQ(chosen.count(0), narrow ? 1u : 0u);
    EXPECT_EQ(chosen.count(11), narrow ? 0u : 1u);
  }
}

}  // namespace

namespace {

// Rows left open after both lists are used up take short structural columns
// in the first intake when a second-intake list is given (even an empty
// one): not fixed, fewer than min(0.1 m, 50) entries, an entry of moderate
// size in an open row.
struct ShortCase {
  const char *name;
  double value;   // entry of the short column in the open row
  bool fixed;     // the short column is fixed
  bool second;    // a second-intake list is given
  bool taken;
  double open_prio = 0.0;  // row priority of the open row (completion threshold 1.5)
  bool first = true;       // first intake of the selection
  double score = 0.0;      // column scores given to the selection (0: none)
};

class LuSelectShortColumns : public ::testing::TestWithParam<ShortCase> {};

TEST_P(LuSelectShortColumns, OpenRowsTakeShortStructuralColumns) {
  const ShortCase c = GetParam();
  const int m = 40;
  std::vector<column> cols;
  for (int i = 0; i < m - 1; i++) cols.push_back({{i, 1.0}, {(i + 1) % (m - 1), 0.5}});
  cols.push_back({{m - 1, c.value}, {0, 1.0}});  // column 39: the short one
  basis_problem bp;
  bp.build(m, cols, std::string((size_t)m, 'E'));
  if (c.fixed) bp.lp->data->ub[m - 1] = bp.lp->data->lb[m - 1];
  std::vector<int> list((size_t)(3 * m));
  for (int j = 0; j < m - 1; j++) list[(size_t)j] = j;
  int second[1] = {0};
  int nb = m - 1, nc = 0, rank = 0;
  double u = 0.01;
  std::vector<double> rprio((size_t)m, 0.0);
  rprio[(size_t)m - 1] = c.open_prio;
  std::vector<double> score((size_t)m, c.score);
  int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, c.second ? second : nullptr,
                            1.5, 1e-9, 0.0, 0, nullptr, nullptr, nullptr, &rank, nullptr,
                            rprio.data(), c.score > 0 ? score.data() : nullptr, &u, 0, nullptr,
                            c.first ? 1 : 0, 0, -1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(nb, m);
  std::set<int> chosen(list.begin(), list.begin() + m);
  EXPECT_EQ(chosen.count(m - 1) == 1, c.taken);
  const lp_data *d = bp.lp->data;
  EXPECT_EQ(d->ncols_work - d->ncols_slk, c.taken ? 0 : 1);  // else an artificial
  std::mt19937 g(1);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Short, LuSelectShortColumns,
    ::testing::Values(ShortCase{"taken", 2.0, false, true, true},
                      ShortCase{"no_second_list", 2.0, false, false, false},
                      ShortCase{"fixed", 2.0, true, true, false},
                      ShortCase{"entry_too_large", 1e5, false, true, false},
                      ShortCase{"entry_too_small", 1e-3, false, true, false},
                      // A row whose priority reaches the completion threshold
                      // takes its unit column before short columns are sought.
                      ShortCase{"row_completed_first", 2.0, false, true, false, 1.5},
                      ShortCase{"not_first_intake", 2.0, false, true, false, 0.0, false},
                      // With column scores an open row is sought only while its
                      // priority stays below the short column's score per entry.
                      ShortCase{"score_per_entry_above_row", 2.0, false, true, true, 0.3, true, 1.0},
                      ShortCase{"score_per_entry_below_row", 2.0, false, true, false, 0.3, true, 0.5}),
    [](const auto &info) { return std::string(info.param.name); });

// The short columns are taken within a nonzero budget of max(5 m, 2 x the
// set's entries and fill): 100 open rows, each with a short column of 19
// entries (one in its open row, the others in pivoted rows), and a set of
// 100 single-entry columns: the budget of 1000 takes 52 of them; the open
// rows they do not reach take their slacks before they join the set.
TEST(LuSelect, ShortColumnsStayWithinTheNonzeroBudget) {
  const int m = 200, half = 100, len = 19;
  std::vector<column> cols;
  for (int i = 0; i < half; i++) cols.push_back({{i, 1.0}});
  for (int j = 0; j < half; j++) {
    column c{{half + j, 2.0}};
    for (int t = 0; t < len - 1; t++) c.push_back({(j + 5 * t) % half, 0.5});
    std::sort(c.begin(), c.end());
    cols.push_back(c);
  }
  basis_problem bp;
  bp.build(m, cols);
  std::vector<int> list((size_t)(3 * m));
  for (int j = 0; j < half; j++) list[(size_t)j] = j;
  int second[1] = {0};
  int nb = half, nc = 0, rank = 0;
  double u = 0.01;
  int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, second, 1.5, 1e-9, 0.0, 0,
                            nullptr, nullptr, nullptr, &rank, nullptr, nullptr, nullptr, &u, 0,
                            nullptr, 1, 0, -1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(nb, m);
  const lp_data *d = bp.lp->data;
  int shorts = 0, slacks = 0;
  for (int q = 0; q < m; q++) {
    const int c = list[(size_t)q];
    shorts += c >= half && c < 2 * half ? 1 : 0;
    slacks += c >= d->ncols_rng && c < d->ncols_slk ? 1 : 0;
  }
  EXPECT_EQ(shorts, 1000 / len);
  EXPECT_EQ(slacks, half - 1000 / len);
  EXPECT_EQ(d->ncols_work, d->ncols_slk);  // no artificial columns
  std::mt19937 g(3);
  EXPECT_LT(ftran_residual(bp, g), 1e-9);
}

}  // namespace
