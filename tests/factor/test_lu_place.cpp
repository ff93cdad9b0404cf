// Placing admitted columns into a running selecting search: the relayout of
// the row part that keeps room behind each row for its new entries, the work
// units of the relayout, of the row-to-step maps and of the repair search in
// each layout, and the gathering of short columns for rows that stay open.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/mem.h"
#include "factor/lu_markowitz.h"
#include "lu_fixture.h"
#include "support/lu_search.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;

// Row part of four rows: row 0 (two entries), a free slot, row 2 (one
// entry), an emptied row 3 that kept its header, and row 1 without a
// header; two free slots end the used part.
struct small_row_file {
  std::vector<int> ri{0, 7, 8, -1, 2, 9, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<double> rv{0, 1.5, -2.5, 0, 0, 4.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<int64_t> rbeg{1, -1, 5, 7};
  std::vector<int> rcnt{2, 0, 1, 0};
  int64_t rend = 9;
};

// The small row part, relaid out for given gains per row.
class LuPlaceRelayout : public ::testing::Test {
 protected:
  small_row_file f;
  char seen[4] = {0, 0, 0, 0};
  lu_mk::relayout_counts relayout(const int (&gain)[4]) {
    std::vector<int> ti((size_t)f.rend);
    std::vector<double> tv((size_t)f.rend);
    return lu_mk::row_relayout<double, int64_t>(4, f.ri.data(), f.rv.data(), f.rbeg.data(),
                                                f.rcnt.data(), &f.rend, gain, seen, ti.data(),
                                                tv.data());
  }
};

TEST_F(LuPlaceRelayout, RelayoutKeepsRoomBehindEachRow) {
  const lu_mk::relayout_counts c = relayout({1, 2, 0, 1});
  // Rows in their order, each followed by its free slots; row 1 (no
  // header) at the end with a new header.
  const std::vector<int> want{0, 7, 8, -1, 2, 9, 3, -1, 1, -1, -1};
  ASSERT_EQ(f.rend, (int64_t)want.size());
  for (size_t s = 0; s < want.size(); s++) EXPECT_EQ(f.ri[s], want[s]) << s;
  for (size_t s = want.size(); s < 16; s++) EXPECT_EQ(f.ri[s], -1) << s;
  EXPECT_EQ(f.rv[1], 1.5);
  EXPECT_EQ(f.rv[2], -2.5);
  EXPECT_EQ(f.rv[5], 4.0);
  EXPECT_EQ(f.rbeg, (std::vector<int64_t>{1, 9, 5, 7}));
  EXPECT_EQ(f.rcnt, (std::vector<int>{2, 0, 1, 0}));
  for (char s : seen) EXPECT_EQ(s, 0);
  EXPECT_EQ(c.copied, 9);
  EXPECT_EQ(c.written, 3 + 2 + 1 + 1);  // headers and entries of rows 0, 2, 3 and 1
  EXPECT_EQ(c.rows, 4);
  EXPECT_EQ(c.holes, 4);
  EXPECT_EQ(c.appended, 1);
  // Double-value layouts: 4 per word copied and written, 2 per row, 1 per
  // kept slot; the extended layouts charge nothing for it.
  EXPECT_EQ(lu_mk::relayout_units<lu_d_dim>(c), 4u * 9 + 4u * 7 + 2u * 4 + 4u);
  EXPECT_EQ(lu_mk::relayout_units<lu_d_nnz>(c), 76u);
  EXPECT_EQ(lu_mk::relayout_units<lu_q_nnz>(c), 0u);
  EXPECT_EQ(lu_mk::relayout_units<lu_q_dim>(c), 0u);
}

TEST_F(LuPlaceRelayout, RelayoutWithoutGainsPacksTheRows) {
  const lu_mk::relayout_counts c = relayout({0, 0, 0, 0});
  EXPECT_EQ(f.rend, 6);
  EXPECT_EQ(f.ri[3], 2);
  EXPECT_EQ(f.rbeg[2], 4);
  EXPECT_EQ(f.rv[4], 4.0);
  EXPECT_EQ(f.ri[5], 3);
  EXPECT_EQ(f.rbeg[1], -1);  // a row that gains nothing gets no header
  EXPECT_EQ(c.holes, 0);
  EXPECT_EQ(c.appended, 0);
}

// The row-to-step map of an admission call: 2 per row cleared and 4 per
// pivot step in the double-value layouts; none in the extended ones.
TEST(LuPlaceTest, StepMapUnitsPerLayout) {
  EXPECT_EQ(lu_mk::admit_map_units<lu_d_dim>(10, 4), 36u);
  EXPECT_EQ(lu_mk::admit_map_units<lu_d_nnz>(10, 0), 20u);
  EXPECT_EQ(lu_mk::admit_map_units<lu_q_nnz>(10, 4), 0u);
  EXPECT_EQ(lu_mk::admit_map_units<lu_q_dim>(10, 4), 0u);
}

// The repair search builds a step map of its own and is charged for it as
// the admission is for its map; the extended layouts charge none.
TEST(LuPlaceTest, SearchStepMapUnitsPerLayout) {
  EXPECT_EQ(lu_mk::search_map_units<lu_d_dim>(10, 4), 36u);
  EXPECT_EQ(lu_mk::search_map_units<lu_d_nnz>(7, 3), 26u);
  EXPECT_EQ(lu_mk::search_map_units<lu_q_nnz>(10, 4), 0u);
  EXPECT_EQ(lu_mk::search_map_units<lu_q_dim>(10, 4), 0u);
}

// Figures of the row repair search: the solve through the row-wise L copy,
// the products and the column scan are charged in every layout; the
// extended layouts charge nothing else.
TEST(LuPlaceTest, SearchFiguresPerLayout) {
  constexpr lu_search_figures dd = lu_admit_rules<lu_d_dim>::search;
  constexpr lu_search_figures dn = lu_admit_rules<lu_d_nnz>::search;
  constexpr lu_search_figures qn = lu_admit_rules<lu_q_nnz>::search;
  constexpr lu_search_figures qd = lu_admit_rules<lu_q_dim>::search;
  for (const lu_search_figures &f : {dd, dn, qn, qd}) {
    EXPECT_EQ(f.heap_step, 5u);
    EXPECT_EQ(f.l_entry, 4u);
    EXPECT_EQ(f.product_entry, 3u);
    EXPECT_EQ(f.examined_col, 4u);
  }
  EXPECT_EQ(dd.lrows_entry, 4u);
  EXPECT_EQ(dd.lrows_moved, 3u);
  EXPECT_EQ(dd.selected_entry, 3u);
  EXPECT_EQ(dd.cleared_row, 3u);
  EXPECT_EQ(qd.cleared_row, 3u);
  EXPECT_EQ(qn.cleared_row, 0u);
  for (const lu_search_figures &f : {qn, qd}) {
    EXPECT_EQ(f.lrows_entry + f.lrows_step + f.lrows_row + f.lrows_moved, 0u);
    EXPECT_EQ(f.selected_col + f.selected_entry + f.returned_col + f.counted_row, 0u);
  }
}

// Columns 0..m-2 form a bidiagonal chain that leaves row m-1 open; column
// m-1 is a dense one through every row (it reaches the open row directly
// and brings U entries into every pivoted row).  The parameter is the
// layout (bit 0 extended, bit 1 64-bit offsets).
class LuPlaceSearch : public ::testing::TestWithParam<int> {
 protected:
  static constexpr int m = 40;
  basis_problem bp;
  std::vector<int> set;  // the chain
  void SetUp() override {
    std::vector<column> cols;
    for (int j = 0; j < m - 1; j++) {
      cols.push_back({{j, 2.0}, {j + 1, 0.5}});
      set.push_back(j);
    }
    column dense;
    for (int i = 0; i < m; i++) dense.emplace_back(i, 1.0 + 0.01 * i);
    cols.push_back(dense);
    bp.build(m, cols);
  }
};

// A search that takes columns in places them through the relayout: the
// chosen basis is the one an intake from the list gives, and its factor
// solves.
TEST_P(LuPlaceSearch, AdmittedColumnsFactorAfterTheRelayout) {
  const int layout = GetParam();
  ASSERT_EQ(lu_create_factor_layout(bp.env(), bp.lp, layout & 1, layout >> 1 & 1), 0);
  std::vector<int> blist(3 * (size_t)m, -1), clist{m - 1};
  int nb = m - 1, nc = 1, rank = -1;
  for (int j = 0; j < m - 1; j++) blist[(size_t)j] = j;
  double thr = 0.01, ratio = 0.0;
  const int st = lu_factor_select(bp.env(), bp.lp, &nb, blist.data(), &nc, clist.data(), 1e75,
                                  1e-9, 0.0, 0, nullptr, nullptr, nullptr, &rank, nullptr, nullptr,
                                  nullptr, &thr, 0, &ratio, 0, 0, -1);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(rank, m);
  EXPECT_EQ(nb, m);
  std::vector<int> chosen(blist.begin(), blist.begin() + m);
  std::sort(chosen.begin(), chosen.end());
  for (int j = 0; j < m; j++) EXPECT_EQ(chosen[(size_t)j], j);
  std::vector<double> b((size_t)m), x((size_t)m);
  for (int i = 0; i < m; i++) b[(size_t)i] = 1.0 + i;
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  EXPECT_LT(lu_test::rel_residual(bp.times(x), b), 1e-12);
}

// The same problem through one search: the dense column is taken in while
// the search runs, its transformed entries go into the U rows of every
// pivoted row and the open row (each row gets its room by the relayout),
// and the search ends with every row pivoted.
TEST_P(LuPlaceSearch, DenseColumnComesInThroughTheRelayout) {
  kalvo_test::select_search_run r =
      kalvo_test::run_select_search(bp, set, {m - 1}, {}, {.layout = GetParam()});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(kalvo_test::open_rows(r), 0);
  EXPECT_EQ(r.in.admitted, 1);
  ASSERT_EQ(r.in.npos, m);
  EXPECT_EQ(r.set[(size_t)m - 1], m - 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LuPlaceSearch, ::testing::Values(0, 1, 2, 3));

// The gathering of short columns: which columns qualify, and its units.
TEST(LuPlaceTest, ShortColumnGatheringFollowsItsRules) {
  basis_problem bp;
  const int m = 30;  // columns of 3 or more entries are not short
  std::vector<column> cols{
      {{0, 1.0}},                          // 0: qualifies
      {{1, 0.01}},                         // 1: magnitude exactly 0.01
      {{2, 1e4}},                          // 2: magnitude exactly 1e4
      {{3, 0.5}, {4, 0.5}, {5, 0.5}},      // 3: three entries, not short
      {{6, 2.0}},                          // 4: its row is not open
      {{7, 1.0}},                          // 5: fixed
      {{8, 1.0}},                          // 6: taken
      {{9, 1.0}},                          // 7: growth figure 1e75
      {{10, 5e-3}, {11, -2.0}},            // 8: its second entry qualifies
      {{12, 1.0}},                         // 9: row weight 5 reaches min(4 / 1, 10)
      {{13, 1.0}},                         // 10: row weight 3 is below it
      {{14, 20.0}, {15, 1.0}},             // 11: first entry decides (row 14 open)
  };
  bp.build(m, cols);
  const int n = (int)cols.size();
  splx_work *sw = bp.lp->splx_work;
  if (sw && sw->colmarks && sw->ncolmarks > 5)
    sw->colmarks[5] = 2;
  else
    bp.lp->data->lb[5] = bp.lp->data->ub[5];
  std::vector<char> open((size_t)m, 1), taken((size_t)n, 0);
  open[6] = 0;
  taken[6] = 1;
  std::vector<double> roww((size_t)m, 0.0), colw((size_t)n, 4.0), growth((size_t)n, 1.0);
  roww[12] = 5.0;
  roww[13] = 3.0;
  growth[7] = 1e75;
  lu_short_gather g;
  g.open = open.data();
  g.taken = taken.data();
  g.row_weight = roww.data();
  g.col_weight = colw.data();
  g.col_growth = growth.data();
  g.level = 10.0;
  const int set[2] = {6, 0};  // the set is marked through `taken` (column 0 is not)
  std::vector<int> out((size_t)n);
  int nout = -1;
  const uint64_t units = lu_gather_short_columns(bp.lp, g, set, 2, out.data(), &nout);
  ASSERT_EQ(nout, 4);
  EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), (std::vector<int>{0, 8, 10, 11}));
  // n/2 + set entries + one per column + two per entry scanned: columns 0,
  // 1, 2, 4, 9, 10, 11 scan one entry each and column 8 two (the others are
  // refused before their entries are read).
  EXPECT_EQ(units, (uint64_t)n / 2 + 2 + (uint64_t)n + 2 * (7 + 2));

  // Without `taken`, the set's columns are the taken ones.
  g.taken = nullptr;
  lu_gather_short_columns(bp.lp, g, set, 2, out.data(), &nout);
  ASSERT_EQ(nout, 3);
  EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 3), (std::vector<int>{8, 10, 11}));

  // With a factor of extended values and 64-bit offsets only the scan is
  // charged: one per column and two per entry.
  g.taken = taken.data();
  ASSERT_EQ(lu_create_factor_layout(bp.env(), bp.lp, 1, 0), 0);
  EXPECT_EQ(lu_gather_short_columns(bp.lp, g, set, 2, out.data(), &nout),
            (uint64_t)n + 2 * (7 + 2));
  EXPECT_EQ(nout, 4);
}

}  // namespace
