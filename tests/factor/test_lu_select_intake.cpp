// Column intake of the selecting search: columns taken in while the
// elimination runs (carried through the eliminations made so far), the row
// repair search that finds columns reaching an open row only through fill,
// and a large selection handed back for a new search.
#include <set>

#include "lu_fixture.h"
#include "support/lu_search.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;

// One selecting search over `set` with the second list `list`, in the
// factor layout given (extended values, 32-bit offsets).
using search_run = kalvo_test::select_search_run;
search_run run_search(basis_problem &bp, std::vector<int> set, const std::vector<int> &list,
                      const std::vector<double> &row_prio, int restart_allowed, int layout = 0,
                      int shrink = 0, const double *var_prio = nullptr, int wide = 0) {
  return kalvo_test::run_select_search(bp, std::move(set), list, row_prio,
                                       {.layout = layout,
                                        .restart_allowed = restart_allowed,
                                        .shrink = shrink,
                                        .wide = wide,
                                        .var_prio = var_prio});
}
using kalvo_test::open_rows;

// Column a = (1, 2) is pivoted in row 1 (the smaller row priority), which
// leaves row 0 open.  Column b = (0, 1) has no entry in row 0, yet after the
// elimination its entry there is -1/2: the repair search finds it and the
// search ends with both rows pivoted.  Column c = (1, 2) is parallel to a:
// its transformed entry in row 0 cancels, so it is offered but not taken.
class LuSelectIntakeLayouts : public ::testing::TestWithParam<int> {};

TEST_P(LuSelectIntakeLayouts, RepairSearchTakesAColumnReachingTheOpenRowThroughFill) {
  basis_problem bp;
  bp.build(2, {column{{0, 1.0}, {1, 2.0}}, column{{1, 1.0}}, column{{0, 1.0}, {1, 2.0}}});
  search_run r = run_search(bp, {0}, {2, 1}, {1.0, 0.0}, 1, GetParam());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(open_rows(r), 0);
  EXPECT_EQ(r.in.restart, 0);
  EXPECT_EQ(r.in.admitted, 1);
  ASSERT_EQ(r.in.npos, 2);
  EXPECT_EQ(r.set[1], 1);
  EXPECT_EQ(r.used[2], 1);  // offered, no usable entry
}

std::string layout_name(const ::testing::TestParamInfo<int> &info) {
  static const char *names[] = {"d_nnz", "q_nnz", "d_dim", "q_dim"};
  return names[info.param & 3];
}
INSTANTIATE_TEST_SUITE_P(Layouts, LuSelectIntakeLayouts, ::testing::Values(0, 1, 2, 3),
                         layout_name);

// A chain: work-set column j = (row j: 1, row j+1: 1) for j < n - 1 pivots
// in row j, its L column holding row j + 1, so row n - 1 stays open and its
// row of the inverse of L runs back through every step (by the heap, then by
// the sweep in step order once the rows reached outnumber the steps; short
// chains are swept at once).  Listed are a copy of column 0 (its transformed
// entry in row n - 1 cancels) and the unit column e_0, whose entry reaches
// the open row only through the whole chain: the repair search takes it, in
// the wide work set (search first) and in the narrow one (listed columns
// first, the search when none came in).
struct ChainCase {
  int n;
  int wide;
  int layout;
};
class LuSelectIntakeChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(LuSelectIntakeChain, RepairSearchFollowsTheWholeChainOfL) {
  const ChainCase c = GetParam();
  std::vector<column> cols;
  for (int j = 0; j + 1 < c.n; j++) cols.push_back({{j, 1.0}, {j + 1, 1.0}});
  cols.push_back({{0, 1.0}, {1, 1.0}});  // copy of column 0
  cols.push_back({{0, 1.0}});            // e_0
  basis_problem bp;
  bp.build(c.n, cols);
  std::vector<int> set;
  for (int j = 0; j + 1 < c.n; j++) set.push_back(j);
  std::vector<double> rprio((size_t)c.n);
  for (int i = 0; i < c.n; i++) rprio[(size_t)i] = i;
  search_run r = run_search(bp, set, {c.n - 1, c.n}, rprio, 1, c.layout, 0, nullptr, c.wide);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(open_rows(r), 0);
  EXPECT_EQ(r.in.restart, 0);
  EXPECT_EQ(r.in.admitted, 1);
  ASSERT_EQ(r.in.npos, c.n);
  EXPECT_EQ(r.set[(size_t)c.n - 1], c.n);
  EXPECT_EQ(r.used[(size_t)c.n - 1], 0);  // its entry cancels: never taken
}

INSTANTIATE_TEST_SUITE_P(
    Chains, LuSelectIntakeChain,
    ::testing::Values(ChainCase{4, 0, 0}, ChainCase{4, 1, 3}, ChainCase{12, 0, 2},
                      ChainCase{12, 1, 1}, ChainCase{40, 1, 0}, ChainCase{40, 0, 3}),
    [](const auto &info) {
      return "n" + std::to_string(info.param.n) + (info.param.wide ? "_wide" : "_narrow") +
             "_layout" + std::to_string(info.param.layout);
    });

// The covering selection of an intake looks only at rows that no work-set
// column touches: work-set column a = (0, 1) leaves row 2 to the listed
// columns p = (0, 2) and q = (2).  Both are column singletons there; the
// larger variable priority is taken first, fewer entries on equal ones.
struct CoverCase {
  const char *name;
  double prio_p, prio_q;
  int first;  // column taken first
};
class LuSelectIntakeCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(LuSelectIntakeCover, CoveringSelectionTakesTheBestColumnOfAnUntouchedRow) {
  const CoverCase c = GetParam();
  basis_problem bp;
  bp.build(3, {column{{0, 1.0}, {1, 1.0}}, column{{0, 1.0}, {2, 1.0}}, column{{2, 1.0}}});
  std::vector<double> vprio((size_t)bp.lp->data->ncols_work + 1, 0.0);
  vprio[1] = c.prio_p;
  vprio[2] = c.prio_q;
  search_run r = run_search(bp, {0}, {1, 2}, {}, 1, 0, 0, vprio.data());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(open_rows(r), 0);
  ASSERT_EQ(r.in.npos, 3);
  EXPECT_EQ(r.set[1], c.first);
}

INSTANTIATE_TEST_SUITE_P(Cover, LuSelectIntakeCover,
                         ::testing::Values(CoverCase{"larger_priority", 2.0, 1.0, 1},
                                           CoverCase{"fewer_entries_on_ties", 1.0, 1.0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Only columns parallel to the pivoted one: nothing usable is left and the
// search ends singular with the work set as it was.
TEST(LuSelectIntake, CancellingColumnsAreNotTaken) {
  basis_problem bp;
  bp.build(2, {column{{0, 1.0}, {1, 2.0}}, column{{0, -2.0}, {1, -4.0}},
               column{{0, 0.5}, {1, 1.0}}});
  search_run r = run_search(bp, {0}, {1, 2}, {1.0, 0.0}, 1);
  EXPECT_EQ(r.status, KLVERR_SINGULAR);
  EXPECT_EQ(open_rows(r), 1);
  EXPECT_EQ(r.in.admitted, 0);
  EXPECT_EQ(r.in.npos, 1);
}

// A lower bidiagonal problem of 150 rows searched from an empty work set:
// the covering selection takes the last column (the only column singleton)
// and then, row by row upwards, the column each taken one leaves alone in
// its row, up to 100 columns.  They hold more entries than the active part
// can justify transforming, so they are appended untransformed and handed
// back.  The next search (no further restart) takes in the rest as it runs
// and pivots every row.
TEST(LuSelectIntake, LargeSelectionIsHandedBackThenTheSearchCompletes) {
  const int m = 150;
  std::vector<column> cols;
  for (int j = 0; j < m; j++) {
    column c{{j, 2.0}};
    if (j + 1 < m) c.push_back({j + 1, 1.0});
    cols.push_back(c);
  }
  basis_problem bp;
  bp.build(m, cols);
  std::vector<int> list((size_t)m);
  for (int j = 0; j < m; j++) list[(size_t)j] = j;
  search_run first = run_search(bp, {}, list, {}, 1);
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.in.restart, 1);
  ASSERT_EQ(first.in.npos, 100);
  for (int q = 0; q < 100; q++) EXPECT_EQ(first.set[(size_t)q], m - 1 - q);
  std::vector<int> set(first.set.begin(), first.set.begin() + 100);
  search_run second = run_search(bp, set, list, {}, 0);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.in.restart, 0);
  EXPECT_EQ(second.in.npos, m);
  EXPECT_EQ(second.in.admitted, m - 100);
  EXPECT_EQ(open_rows(second), 0);
}

// A cycle of 50 two-entry columns covers every row, so the search never runs
// dry.  Once the active columns have shrunk below a fifth of the work set
// (and well below its free room), the pool column comes in all the same when
// the pool is marked for the intake by shrinkage; without the mark it never
// does.  Either way every row is pivoted.
TEST(LuSelectIntake, ShrinkingActivePartTakesPoolColumnsEarly) {
  const int m = 50;
  std::vector<column> cols;
  for (int j = 0; j < m; j++) cols.push_back({{j, 2.0}, {(j + 1) % m, 1.0}});
  column full;
  for (int i = 0; i < m; i++) full.push_back({i, 1.0 + 0.01 * i});
  cols.push_back(full);
  std::vector<int> set((size_t)m);
  for (int j = 0; j < m; j++) set[(size_t)j] = j;
  for (int shrink = 0; shrink < 2; shrink++) {
    SCOPED_TRACE(shrink);
    basis_problem bp;
    bp.build(m, cols);
    search_run r = run_search(bp, set, {m}, {}, 0, 0, shrink);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(open_rows(r), 0);
    EXPECT_EQ(r.in.admitted, shrink);
    // The pool column is left empty once every row is pivoted and leaves
    // the work set at the end.
    EXPECT_EQ(r.in.npos, m);
    EXPECT_EQ(r.used[(size_t)m], shrink);
  }
}

// The driver with a second-intake list: the column that completes the basis
// reaches the open row only through fill, and the parallel column listed
// before it is passed over; no unit column is needed.
TEST(LuSelectIntake, DriverCompletesTheBasisFromTheSecondList) {
  basis_problem bp;
  bp.build(2, {column{{0, 1.0}, {1, 2.0}}, column{{1, 1.0}}, column{{0, 1.0}, {1, 2.0}}}, "EE");
  std::vector<int> blist{0, -1, -1, -1};
  std::vector<int> clist{2, 1};
  std::vector<double> row_prio{1.0, 0.0};
  std::vector<double> var_prio((size_t)bp.lp->data->ncols_work + 4, 1.0);
  int nb = 1, nc = 2, rank = 0;
  double u = 0.01;
  ASSERT_EQ(lu_factor_select(bp.env(), bp.lp, &nb, blist.data(), &nc, clist.data(), 1.5, 1e-9,
                             0.0, 0, nullptr, nullptr, nullptr, &rank, nullptr, row_prio.data(),
                             var_prio.data(), &u, 0, nullptr, 1, 0, -1),
            0);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(rank, 2);
  std::vector<int> chosen{blist[0], blist[1]};
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<int>{0, 1}));
  EXPECT_TRUE(bp.f()->has_factor);
}

// Bad intake records are refused before anything is touched.
TEST(LuSelectIntake, RefusesInconsistentIntakeRecords) {
  basis_problem bp;
  bp.build(2, {column{{0, 1.0}}, column{{1, 1.0}}});
  ASSERT_EQ(lu_create_factor_layout(bp.env(), bp.lp, 0, 0), 0);
  std::vector<int> set(4, 0);
  std::vector<char> used(8, 0);
  lu_select_intake in{};
  in.header = set.data();
  in.cap = 1;  // below the work set
  in.used = used.data();
  int *block = nullptr, *rm = nullptr, *pm = nullptr;
  lp_data *d = bp.lp->data;
  EXPECT_EQ(lu_factor_select_search(bp.env(), bp.lp, 2, &block, &rm, 0.01, 1e-9, 1e60, &pm,
                                    nullptr, nullptr, nullptr, &d->cfile_mul, &d->rfile_mul, -1,
                                    &in),
            KLVERR_BAD_ARGUMENT);
  in.cap = 3;
  in.count[0] = 2;  // a count without its list
  EXPECT_EQ(lu_factor_select_search(bp.env(), bp.lp, 2, &block, &rm, 0.01, 1e-9, 1e60, &pm,
                                    nullptr, nullptr, nullptr, &d->cfile_mul, &d->rfile_mul, -1,
                                    &in),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(lu_factor_select_search(bp.env(), bp.lp, 2, &block, &rm, 0.01, 1e-9, 1e60, &pm,
                                    nullptr, nullptr, nullptr, &d->cfile_mul, &d->rfile_mul, -1,
                                    nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(block, nullptr);
}

}  // namespace

namespace {

// A full work set (1.5 m columns) over rows 0..8 of 10: once those rows are
// pivoted, six columns are left without a live entry and row 9 is open with
// no room for another column.  The search drops the empty columns from the
// set and takes the pool column for row 9; the slots, pivot sequence and
// marks are renumbered together.
class LuSelectCompaction : public ::testing::TestWithParam<int> {};

TEST_P(LuSelectCompaction, EmptyColumnsLeaveAFullWorkSetToMakeRoom) {
  const int m = 10;
  std::vector<column> cols;
  for (int j = 0; j < 9; j++) cols.push_back({{j, 2.0}, {(j + 1) % 9, 1.0}});
  for (int j = 0; j < 6; j++) cols.push_back({{j, 1.0}, {(j + 2) % 9, 1.0}});
  cols.push_back({{0, 1.0}, {9, 1.0}});  // c15, the pool column
  basis_problem bp;
  bp.build(m, cols);
  std::vector<int> set;
  for (int j = 0; j < 15; j++) set.push_back(j);
  search_run r = run_search(bp, set, {15}, {}, 0, GetParam());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(open_rows(r), 0);
  EXPECT_EQ(r.in.admitted, 1);
  ASSERT_EQ(r.in.npos, m);
  ASSERT_EQ((int)r.pos.size(), m);
  std::set<int> slots, cols_chosen;
  for (int q = 0; q < m; q++) {
    ASSERT_GE(r.upos[(size_t)q], 0);
    ASSERT_LT(r.upos[(size_t)q], m);
    slots.insert(r.upos[(size_t)q]);
    EXPECT_EQ(r.pos[(size_t)q], 1);
    cols_chosen.insert(r.set[(size_t)q]);
  }
  EXPECT_EQ((int)slots.size(), m);
  EXPECT_EQ((int)cols_chosen.size(), m);
  EXPECT_TRUE(cols_chosen.count(15));
  // The kept columns stay in their order.
  for (int q = 0; q + 1 < m; q++) EXPECT_LT(r.set[(size_t)q], r.set[(size_t)q + 1]);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LuSelectCompaction, ::testing::Values(0, 1, 2, 3), layout_name);

}  // namespace
