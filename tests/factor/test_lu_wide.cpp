// The selecting factorization over a wide work set under a row mask: its
// pivot loop keeps no U rows, and the growth check of the chosen set still
// sees the growth of the inverse of U.
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;

// A chain of c columns (column j: 1 in row j, -2 in row j - 1) whose
// triangular factor has an inverse growing like 2^c, followed by a full
// 3 x 3 block that only the pivot loop can factor.
void build_chain_and_block(basis_problem &bp, int c) {
  std::vector<lu_test::column> cols;
  for (int j = 0; j < c; j++) {
    lu_test::column col;
    if (j > 0) col.push_back({j - 1, -2.0});
    col.push_back({j, 1.0});
    cols.push_back(col);
  }
  for (int j = 0; j < 3; j++) {
    lu_test::column col;
    for (int i = 0; i < 3; i++) col.push_back({c + i, i == j ? 4.0 : 1.0});
    cols.push_back(col);
  }
  bp.build(c + 3, cols);
}

// The chain's inverse grows far beyond what a chosen set may carry: under a
// threshold below 0.5 the search answers 9009 whether it keeps its U rows or
// not; at 0.5 it succeeds, and only the wide search has dropped the U rows
// of the pivots its loop made (the block's).
TEST(LuWideSelect, LoopDropsItsURowsAndTheGrowthCheckStillActs) {
  const int c = 60, m = c + 3;
  struct row {
    int wide;
    double u;
    int status;
    bool block_rows_kept;
  };
  const row cases[] = {{0, 0.01, LUSTAT_UNSTABLE, true},
                       {1, 0.01, LUSTAT_UNSTABLE, false},
                       {0, 0.5, 0, true},
                       {1, 0.5, 0, false}};
  for (const row &t : cases) {
    basis_problem bp;
    build_chain_and_block(bp, c);
    std::vector<int> hd;
    for (int i = 0; i < m; i++) hd.push_back(bp.slack(i));
    bp.set_head(hd);
    ASSERT_EQ(bp.factor(), 0);
    std::vector<int> set((size_t)m), mask((size_t)m, 1);
    for (int j = 0; j < m; j++) set[(size_t)j] = j;
    int *mark_block = nullptr, *row_marks = nullptr, *pos_marks = nullptr;
    lp_data *d = bp.lp->data;
    bp.f()->singleton_order = 1;
    int st = lu_factor_select_analyse(bp.env(), bp.lp, set.data(), m, &mark_block, &row_marks,
                                      t.u, 1e-13, 1e60, &pos_marks, mask.data(), nullptr,
                                      nullptr, &d->cfile_mul, &d->rfile_mul, -1, t.wide);
    EXPECT_EQ(st, t.status) << t.wide << " " << t.u;
    if (st == 0) {
      for (int i = 0; i < m; i++) EXPECT_EQ(row_marks[i], 1) << i;
      int entries = 0;
      for (int i = c; i < m; i++)
        entries += lu_dispatch(bp.f(), [&](auto *f) { return f->u_row_count[i]; });
      EXPECT_EQ(entries > 0, t.block_rows_kept) << t.wide;
    }
    env_free_and_null(bp.env(), mark_block);
  }
}

}  // namespace
