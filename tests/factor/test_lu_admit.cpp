// Admission of columns into a running selecting search: the acceptance
// test (growth, small U entries, open entries, level), the small-entry
// threshold of each layout, and searches in which the test decides whether
// a listed column comes in.
#include <cmath>
#include <string>

#include "factor/lu_markowitz.h"
#include "lu_fixture.h"
#include "support/lu_search.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;

struct accept_case {
  const char *name;
  lu_mk::admit_counts c;
  bool lenient, level_mode;
  bool expect;
};

TEST(LuAdmitTest, AcceptanceRules) {
  // listed, open, small, level, amax, growth
  const accept_case cases[] = {
      {"plain", {3, 1, 0, 0, 1.0, 2.0}, false, false, true},
      {"no open entry", {3, 0, 0, 0, 0.0, 2.0}, false, false, false},
      {"open entries too small", {3, 2, 0, 0, 1e-10, 2.0}, false, false, false},
      {"growth at the cap", {2, 1, 0, 0, 1.0, 1e12}, false, false, false},
      {"growth at the cap, lenient", {2, 1, 0, 0, 1.0, 1e12}, true, false, true},
      {"growth below the tolerance", {2, 1, 0, 0, 1e-10, 1e-10}, true, false, false},
      // Eleven listed rows, one open: ten U entries allow one small one.
      {"one small of ten", {11, 1, 1, 0, 1.0, 1.0}, false, false, true},
      {"two small of ten", {11, 1, 2, 0, 1.0, 1.0}, false, false, false},
      {"two small of ten, lenient", {11, 1, 2, 0, 1.0, 1.0}, true, false, true},
      // The allowance never passes 100.
      {"eleven small of 5000", {5001, 1, 11, 0, 1.0, 1.0}, false, false, false},
      {"ten small of 5000", {5001, 1, 10, 0, 1.0, 1.0}, false, false, true},
      {"level: no light row", {3, 1, 0, 0, 1.0, 2.0}, false, true, false},
      {"level: a light row", {3, 1, 0, 1, 1.0, 2.0}, false, true, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(lu_mk::admit_accepts(c.c, 1e-9, c.lenient, c.level_mode), c.expect) << c.name;
}

// u/2 for the first column tested in a call, halved for each later one;
// the extended layout with 64-bit offsets keeps u/2 throughout.
TEST(LuAdmitTest, SmallEntryThresholdPerLayout) {
  const double u = 0.01;
  for (int t = 0; t < 4; t++) {
    const double halved = u / std::pow(2.0, t + 1);
    EXPECT_EQ(lu_mk::admit_small_threshold<lu_d_nnz>(u, t), halved);
    EXPECT_EQ(lu_mk::admit_small_threshold<lu_d_dim>(u, t), halved);
    EXPECT_EQ(lu_mk::admit_small_threshold<lu_q_dim>(u, t), halved);
    EXPECT_EQ(lu_mk::admit_small_threshold<lu_q_nnz>(u, t), 0.5 * u);
  }
  EXPECT_GE(lu_mk::admit_small_threshold<lu_d_dim>(u, 1 << 30), 0.0);  // no underflow trap
}

// The solve of an admitted column drops what falls to the drop tolerance
// and rounds each product to a double in the extended layouts.
TEST(LuAdmitTest, ForwardSolveDropsAndRounds) {
  // Step 0 pivots row 0 with L entry (row 1, l); the column is e_0 + c e_1.
  auto run = [](long double l, long double x0, long double x1, bool round, double drop) {
    const int prow[1] = {0}, li[1] = {1}, map[2] = {0, -1};
    const int64_t lb[1] = {0}, le[1] = {1};
    const long double lv[1] = {l};
    long double xv[2] = {x0, x1}, xref[2] = {std::fabs(x0), std::fabs(x1)};
    char in[2] = {1, 1};
    int list[2] = {0, 1};
    uint64_t units = 0;
    lu_mk::l_forward_admit ad;
    ad.drop = drop;
    ad.round = round;
    lu_mk::l_forward<long double, int64_t>(2, 1, prow, lb, le, li, lv, map, nullptr, false, xv,
                                           xref, in, list, 2, units, &ad);
    EXPECT_EQ(units, 0u);  // counted for the caller instead
    EXPECT_EQ(ad.l_entries, x0 != 0 && std::fabs(x0) > drop ? 1u : 0u);
    return std::pair<long double, long double>(xv[0], xv[1]);
  };
  // A pivot-row value at the drop tolerance is cleared and changes nothing.
  auto a = run(1.0L, 1e-18L, 5.0L, true, 1e-18);
  EXPECT_EQ(a.first, 0.0L);
  EXPECT_EQ(a.second, 5.0L);
  // A sum that cancels to the tolerance is stored as zero.
  auto b = run(-1.0L, 1.0L, 1.0L + 1e-19L, true, 1e-18);
  EXPECT_EQ(b.second, 0.0L);
  // The product is rounded to a double before the extended sum.
  const long double l = 1.0L + std::ldexp(1.0L, -60);
  auto c = run(l, 1.0L, 0.0L, true, 1e-18);
  EXPECT_EQ(c.second, (long double)(double)l);
  auto d = run(l, 1.0L, 0.0L, false, 1e-18);
  EXPECT_EQ(d.second, l);
}

// One selecting search over the work set `set` with the listed columns
// `list` (the layout given), as the selecting factorization runs it.
using admit_run = kalvo_test::select_search_run;
admit_run run_search(basis_problem &bp, std::vector<int> set, const std::vector<int> &list,
                     const std::vector<double> &row_prio, int layout, int wide,
                     int level_mode = 0, double level = 0.0) {
  return kalvo_test::run_select_search(
      bp, std::move(set), list, row_prio,
      {.layout = layout, .wide = wide, .level_mode = level_mode, .level = level});
}
using kalvo_test::open_rows;

struct search_case {
  const char *name;
  int wide;
  int level_mode;
  double level;
  bool taken;
};
class LuAdmitSearch : public ::testing::TestWithParam<int> {};

// Column a = (1, 2) pivots in row 1 (the smaller row priority) and leaves
// row 0 open.  The listed column b has its only entry, 3e12, in row 0: its
// growth passes the cap, so it comes in only in the wide (lenient) work set.
// In level mode it comes in only when row 0 (priority 1) is below the level.
TEST_P(LuAdmitSearch, GrowthAndLevelDecide) {
  const search_case cases[] = {
      {"narrow", 0, 0, 0.0, false},
      {"wide", 1, 0, 0.0, true},
      {"wide, row above the level", 1, 1, 0.5, false},
      {"wide, row below the level", 1, 1, 2.0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    basis_problem bp;
    bp.build(2, {column{{0, 1.0}, {1, 2.0}}, column{{0, 3e12}}});
    admit_run r = run_search(bp, {0}, {1}, {1.0, 0.0}, GetParam(), c.wide, c.level_mode, c.level);
    ASSERT_TRUE(r.status == 0 || r.status == KLVERR_SINGULAR) << r.status;
    EXPECT_EQ(r.used[1], 1);  // offered either way
    EXPECT_EQ(r.in.admitted, c.taken ? 1 : 0);
    EXPECT_EQ(open_rows(r), c.taken ? 0 : 1);
    EXPECT_EQ(r.in.npos, c.taken ? 2 : 1);
  }
}

// Ten unit columns pivot rows 1..10 and row 0 is open.  A listed column
// with 1 in row 0 and entries in rows 1..10 comes in when at most one of
// those entries is below u/2 (a small U entry); with two it stays out,
// unless the work set is wide.
TEST_P(LuAdmitSearch, SmallUEntriesDecide) {
  struct small_case {
    int small;
    int wide;
    bool taken;
  };
  const small_case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {2, 1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.small) + (c.wide ? " wide" : " narrow"));
    std::vector<column> cols;
    for (int i = 1; i <= 10; i++) cols.push_back({{i, 1.0}});
    column cand{{0, 1.0}};
    for (int i = 1; i <= 10; i++) cand.push_back({i, i <= c.small ? 1e-3 : 1.0});
    cols.push_back(cand);
    basis_problem bp;
    bp.build(11, cols);
    std::vector<int> set;
    for (int j = 0; j < 10; j++) set.push_back(j);
    std::vector<double> prio(11, 0.0);
    admit_run r = run_search(bp, set, {10}, prio, GetParam(), c.wide);
    ASSERT_TRUE(r.status == 0 || r.status == KLVERR_SINGULAR) << r.status;
    EXPECT_EQ(r.in.admitted, c.taken ? 1 : 0);
    EXPECT_EQ(open_rows(r), c.taken ? 0 : 1);
  }
}

std::string layout_name(const ::testing::TestParamInfo<int> &info) {
  static const char *names[] = {"d_nnz", "q_nnz", "d_dim", "q_dim"};
  return names[info.param & 3];
}
INSTANTIATE_TEST_SUITE_P(Layouts, LuAdmitSearch, ::testing::Values(0, 1, 2, 3), layout_name);

}  // namespace
