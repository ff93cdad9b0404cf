// Covering selection of the selecting factorization: one covering pass,
// the three-pass crash and the initial candidate lists, on small matrices
// whose cover is known and on a netlib model.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "env/mem.h"
#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::column;

struct cover_run {
  int status = 0;
  std::vector<int> chosen, rows, source;
  int64_t nnz = 0;
};

// One covering pass over `source` with a row-wise view built over it.
cover_run cover(basis_problem &bp, std::vector<int> source, const lu_cover_opts &o) {
  cover_run r;
  lu_select_rows *R = nullptr;
  EXPECT_EQ(lu_select_rows_build(bp.env(), bp.lp, (int)source.size(), source.data(), 0, nullptr,
                                 o.abs_tol, 0, nullptr, nullptr, &R, env_clock(bp.env())),
            0);
  r.chosen.assign((size_t)bp.m + 1, -1);
  r.rows.assign((size_t)bp.m + 1, -1);
  int n = (int)source.size(), k = 0, nr = 0;
  r.status = lu_cover_rows(bp.env(), bp.lp, r.chosen.data(), &k, &r.nnz, source.data(), &n, o,
                           r.rows.data(), &nr, R, env_clock(bp.env()));
  r.chosen.resize((size_t)k);
  r.rows.resize((size_t)nr);
  source.resize((size_t)n);
  r.source = source;
  lu_select_rows_free(bp.env(), &R);
  return r;
}

// Lower triangular 3 x 3 part (columns 0..2) and a dense column 3.
void build_triangle(basis_problem &bp) {
  bp.build(3, {{{0, 2.0}, {1, 1.0}, {2, 1.0}},
               {{1, 3.0}, {2, 1.0}},
               {{2, 4.0}},
               {{0, 1.0}, {1, 1.0}, {2, 1.0}}});
}

TEST(LuCover, ColumnSingletonsCoverATriangle) {
  basis_problem bp;
  build_triangle(bp);
  lu_cover_opts o;
  o.stop = 3;
  const cover_run r = cover(bp, {0, 1, 2, 3}, o);
  ASSERT_EQ(r.status, 0);
  // Column 2 is the only singleton; covering row 2 makes 1 one, then 0.
  EXPECT_EQ(r.chosen, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(r.rows, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(r.nnz, 6);
  EXPECT_EQ(r.source, (std::vector<int>{3}));
}

TEST(LuCover, SmallOnlyEntryIsNeverAColumnSingleton) {
  basis_problem bp;
  // Column 0's only entry in the open row 0 is tiny; column 1 covers row 1.
  bp.build(2, {{{0, 1e-6}, {1, 1.0}}, {{1, 1.0}}});
  lu_cover_opts o;
  o.stop = 2;
  o.abs_tol = 1e-3;
  const cover_run r = cover(bp, {1, 0}, o);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.chosen.begin(), r.chosen.end(), 0), 0);
  EXPECT_EQ(r.chosen, (std::vector<int>{1}));
}

TEST(LuCover, RatioTestWeighsCountAgainstScore) {
  struct Case {
    double row_weight;
    bool taken;
  };
  for (const Case c : {Case{2.0, false}, Case{1.0, true}}) {
    basis_problem bp;
    // Column 0 (2 entries, score 3) is the only singleton of row 0 once row
    // 1 is covered by its own column 1.
    bp.build(2, {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
    std::vector<double> w = {c.row_weight, 0.0}, score = {3.0, 1.0};
    std::vector<int> rc = {0, 1};
    lu_cover_opts o;
    o.stop = 2;
    o.ratio_test = 1;
    o.row_weight = w.data();
    o.col_score = score.data();
    o.row_covered = rc.data();
    const cover_run r = cover(bp, {0}, o);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.chosen.size() == 1, c.taken) << c.row_weight;
  }
}

TEST(LuCover, ForcedRowRejectsWeakerColumnsWhichStayListed) {
  basis_problem bp;
  // A dense 2 x 3 block: no singletons.  Forcing row 0 keeps column 1 (best
  // score per entry) and rejects 0 and 2; they stay in the source.
  bp.build(2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 3.0}}});
  std::vector<double> score = {1.0, 5.0, 2.0};
  std::vector<double> w = {0.0, 1.0};
  lu_cover_opts o;
  o.stop = 2;
  o.phase_b = 1;
  o.best_ratio = 1;
  o.col_score = score.data();
  o.row_weight = w.data();
  const cover_run r = cover(bp, {0, 1, 2}, o);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.chosen, (std::vector<int>{1}));
  EXPECT_EQ(r.source, (std::vector<int>{0, 2}));
  // Without forcing nothing is a singleton.
  o.best_ratio = 0;
  EXPECT_TRUE(cover(bp, {0, 1, 2}, o).chosen.empty());
}

TEST(LuCover, ComplementedOnlyEntryGetsNoColumn) {
  basis_problem bp;
  // Row 0's only entry is below the tolerance: stored complemented, so the
  // row-singleton phase leaves row 0 alone; row 1 is covered by column 1.
  bp.build(2, {{{0, 1e-6}}, {{1, 1.0}}});
  lu_cover_opts o;
  o.stop = 2;
  o.phase_b = 1;
  o.abs_tol = 1e-3;
  const cover_run r = cover(bp, {0, 1}, o);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.chosen, (std::vector<int>{1}));
}

TEST(LuCover, TickLimitStopsWithTwentyFive) {
  basis_problem bp;
  build_triangle(bp);
  lu_cover_opts o;
  o.stop = 3;
  o.tick_limit = (int64_t)env_clock(bp.env())->counter;
  EXPECT_EQ(cover(bp, {0, 1, 2, 3}, o).status, 25);
}

TEST(LuCover, CrashGivesTheRowsBackAndCoversOncePerRow) {
  basis_problem bp;
  build_triangle(bp);
  lu_select_rows *R = nullptr;
  std::vector<int> src = {3, 0, 1, 2};
  ASSERT_EQ(lu_select_rows_build(bp.env(), bp.lp, 4, src.data(), 0, nullptr, 1e-9, 0, nullptr,
                                 nullptr, &R, env_clock(bp.env())),
            0);
  std::vector<int> allowed = {1, 1, 1};
  lu_cover_opts o;
  o.row_allowed = allowed.data();
  o.stop = 3;
  std::vector<int> chosen(4, -1);
  int k = 0, n = 4;
  int64_t nnz = 0;
  ASSERT_EQ(lu_crash_select(bp.env(), bp.lp, chosen.data(), &k, &nnz, src.data(), &n, o, 1, R,
                            env_clock(bp.env())),
            0);
  EXPECT_EQ(k, 3);
  // Column 3 comes first in row 0 and ties with column 0.
  EXPECT_EQ(std::set<int>(chosen.begin(), chosen.begin() + k), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(allowed, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(nnz, 6);
  EXPECT_EQ(n, 1);
  lu_select_rows_free(bp.env(), &R);
}

TEST(LuCover, PlainCandidatesKeepCrashColumnsBehindTheBestRest) {
  basis_problem bp;
  // m = 4: a diagonal (columns 0..3, low scores) and eight dense columns.
  std::vector<column> cols;
  for (int i = 0; i < 4; i++) cols.push_back({{i, 1.0}});
  for (int j = 0; j < 8; j++) cols.push_back({{0, 1.0 + j}, {1, 2.0}, {2, 1.0}, {3, 3.0 - j}});
  bp.build(4, cols);
  std::vector<double> score(cols.size() + 8, 0.0);
  for (int j = 0; j < 4; j++) score[(size_t)j] = 1.0;
  for (int j = 0; j < 8; j++) score[(size_t)(4 + j)] = 10.0 + j;
  std::vector<int> cand(24, -1), reserve(24, -1);
  int nc = 12, nr = 0;
  for (int j = 0; j < 12; j++) cand[(size_t)j] = j;
  ASSERT_EQ(lu_choose_initial_candidates(bp.env(), bp.lp, &nc, cand.data(), &nr, reserve.data(),
                                         0.0, 1e-9, nullptr, score.data(), nullptr, nullptr, 0, 0,
                                         -1),
            0);
  // Rows 0..2 take their diagonal columns; row 3 is then a singleton row of
  // column 3 and of every dense column alike, and the best score (11) wins.
  // trunc(1.5 m) = 6: the 2 best of the rest, then the 4 crash columns.
  ASSERT_EQ(nc, 6);
  EXPECT_EQ(std::vector<int>(cand.begin(), cand.begin() + 2), (std::vector<int>{10, 9}));
  EXPECT_EQ(std::set<int>(cand.begin() + 2, cand.begin() + 6), (std::set<int>{0, 1, 2, 11}));
  EXPECT_EQ(nr, 6);
  // A score limit first sends the low scores to the reserve (12 > 1.2 m);
  // with fewer than m left the best moved ones come back until more than m
  // are there, then the lightest go until at most 1.2 m remain.
  nc = 12;
  nr = 0;
  for (int j = 0; j < 12; j++) cand[(size_t)j] = (j + 4) % 12;
  ASSERT_EQ(lu_choose_initial_candidates(bp.env(), bp.lp, &nc, cand.data(), &nr, reserve.data(),
                                         16.0, 1e-9, nullptr, score.data(), nullptr, nullptr, 0, 0,
                                         -1),
            0);
  ASSERT_EQ(nc, 4);
  EXPECT_EQ(std::set<int>(cand.begin(), cand.begin() + 4), (std::set<int>{8, 9, 10, 11}));
  EXPECT_EQ(nr, 8);
}

TEST(LuCover, NetlibCrashColumnsCompleteToANonsingularBasis) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/netlib/sc105.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  basis_problem bp;
  ASSERT_TRUE(bp.load(path));
  const lp_data *d = bp.lp->data;
  const int m = bp.m;
  std::vector<int> src;
  for (int j = 0; j < d->ncols_rng; j++) src.push_back(j);
  lu_cover_opts o;
  o.stop = m;
  o.phase_b = 1;
  o.best_ratio = 1;
  o.abs_tol = 1e-9;
  const cover_run r = cover(bp, src, o);
  ASSERT_EQ(r.status, 0);
  ASSERT_GT(r.chosen.size(), (size_t)m / 4);
  ASSERT_EQ(r.rows.size(), r.chosen.size());
  std::vector<int> hit((size_t)m, 0);
  for (int e : r.rows) EXPECT_EQ(hit[(size_t)e]++, 0);
  std::vector<int> basis = r.chosen;
  for (int i = 0; i < m; i++)
    if (!hit[(size_t)i]) basis.push_back(bp.unit_for_row(i));
  ASSERT_EQ((int)basis.size(), m);
  std::vector<int> pm((size_t)m), rm((size_t)m);
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  EXPECT_EQ(lu_analyse_rank(bp.env(), bp.lp, m, basis.data(), pm.data(), rm.data(), 0.01, 1e-9,
                            nullptr),
            0);
}

}  // namespace

namespace {

// An over-full list (above 1.5 m) keeps its triangular part: the dense
// columns have the larger priorities and would fill the 1.5 m slots alone,
// yet the diagonal columns found by the crash stay in the work set and, as
// column singletons, enter the chosen basis.
TEST(LuCover, OverfullSelectionListKeepsTheCrashColumns) {
  basis_problem bp;
  std::vector<column> cols;
  for (int i = 0; i < 3; i++) cols.push_back({{i, 1.0}});
  for (int j = 0; j < 6; j++)
    cols.push_back({{0, 1.0 + j}, {1, 2.0 + j * j}, {2, 3.0 - j}, {3, 1.0 + 0.5 * j * j * j}});
  bp.build(4, cols);
  const lp_data *d = bp.lp->data;
  std::vector<double> vprio((size_t)d->ncols_work + 8, 1.0);
  for (int j = 0; j < 6; j++) vprio[(size_t)(3 + j)] = 10.0 + j;
  std::vector<int> list(32, -1);
  for (int j = 0; j < 9; j++) list[(size_t)j] = j;
  int nb = 9, nc = 0, rank = 0;
  double u = 0.01;
  ASSERT_EQ(lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9, 0.0, 0,
                             nullptr, nullptr, nullptr, &rank, nullptr, nullptr, vprio.data(), &u,
                             0, nullptr, 0, 0, -1),
            0);
  ASSERT_EQ(nb, 4);
  std::set<int> chosen(list.begin(), list.begin() + 4);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(chosen.count(i)) << i;
}

}  // namespace

namespace {

// Flagged mode rebuilds the list: the crash over both lists on the flagged
// rows (row 1 goes to the dense column of best score), then the best
// reserve columns up to min(2.5 m, 2 x flagged rows); the flags come back.
TEST(LuCover, FlaggedCandidatesAreTheCrashAndTheBestReserve) {
  basis_problem bp;
  std::vector<column> cols;
  for (int i = 0; i < 4; i++) cols.push_back({{i, 1.0}});
  for (int j = 0; j < 8; j++) cols.push_back({{0, 1.0 + j}, {1, 2.0}, {2, 1.0}, {3, 3.0 + j}});
  bp.build(4, cols);
  std::vector<double> score(cols.size() + 8, 1.0);
  for (int j = 0; j < 8; j++) score[(size_t)(4 + j)] = 10.0 + j;
  std::vector<int> cand(24, -1), reserve(24, -1), flag = {1, 1, 0, 0};
  int nc = 6, nr = 6;
  for (int j = 0; j < 6; j++) cand[(size_t)j] = j;
  for (int j = 0; j < 6; j++) reserve[(size_t)j] = 6 + j;
  ASSERT_EQ(lu_choose_initial_candidates(bp.env(), bp.lp, &nc, cand.data(), &nr, reserve.data(),
                                         0.0, 1e-9, nullptr, score.data(), flag.data(), nullptr, 1,
                                         0, -1),
            0);
  ASSERT_EQ(nc, 4);
  EXPECT_EQ(std::vector<int>(cand.begin(), cand.begin() + 4), (std::vector<int>{0, 11, 10, 9}));
  EXPECT_EQ(nr, 8);
  EXPECT_EQ(flag, (std::vector<int>{1, 1, 0, 0}));
}

}  // namespace
