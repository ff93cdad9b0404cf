// Factorizations, solves and updates on slack and crash bases of netlib
// models (skipped when the model collection is absent).
#include <sys/stat.h>

#include "lu_fixture.h"
#include "support/lu_residual.h"

namespace {

using lu_test::basis_problem;
using lu_test::rel_residual;

std::string model_path(const std::string &name) {
  return std::string(KALVO_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
}
bool exists(const std::string &p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

using kalvo_test::worst_residual;

// Slack basis (artificials where a row has no slack), then a crash that
// gives each structural column the row of its largest entry when free.
std::vector<int> basis_of(basis_problem &bp, bool crash) {
  const lp_data *d = bp.lp->data;
  std::vector<int> hd((size_t)bp.m);
  for (int i = 0; i < bp.m; i++) hd[(size_t)i] = bp.unit_for_row(i);
  if (!crash) return hd;
  std::vector<char> covered((size_t)bp.m, 0);
  for (int j = 0; j < d->ncols; j++) {
    int r = -1;
    double best = 0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
      if (std::fabs(d->matval[p]) > best) {
        best = std::fabs(d->matval[p]);
        r = d->matind[p];
      }
    if (r < 0 || covered[(size_t)r]) continue;
    covered[(size_t)r] = 1;
    hd[(size_t)r] = j;
  }
  return hd;
}

class LuNetlib : public ::testing::TestWithParam<const char *> {};

TEST_P(LuNetlib, SlackAndCrashBasesFactorSolveAndUpdate) {
  std::string path = model_path(GetParam());
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  for (int crash = 0; crash < 2; crash++) {
    SCOPED_TRACE(crash ? "crash" : "slack");
    basis_problem bp;
    if (!bp.load(path)) GTEST_SKIP() << "ranged rows";
    bp.set_head(basis_of(bp, crash != 0));
    int st = bp.factor();
    ASSERT_TRUE(st == 0 || st == LUSTAT_REPAIRED) << st;
    if (getenv("LU_VERBOSE"))
      fprintf(stderr, "%s %s m=%d st=%d lu=%lld basis=%lld\n", GetParam(), crash ? "crash" : "slack",
              bp.m, st, (long long)lu_get_lu_nnz(bp.f()), (long long)lu_get_basis_nnz(bp.f()));
    std::mt19937 g(1);
    EXPECT_LT(worst_residual(bp, g), 1e-9);
    // A few dozen updates with structural columns entering.
    const lp_data *d = bp.lp->data;
    detclock *clock = env_clock(bp.env());
    svec_indexed alpha{};
    ASSERT_EQ(svec_indexed_alloc(bp.env(), &alpha, bp.m), 0);
    std::vector<char> basic((size_t)d->ncols_work, 0);
    for (int p = 0; p < bp.m; p++) basic[(size_t)bp.head()[p]] = 1;
    int done = 0;
    for (int it = 0; it < 400 && done < 40; it++) {
      int q = (int)(g() % (unsigned)d->ncols);
      if (basic[(size_t)q]) continue;
      svec_packed col{};
      lp_column_view(bp.lp, q, &col);
      lu_ftran_sparse_spike(bp.f(), &alpha, &col, clock);
      int r = -1;
      double best = 0;
      for (int t = 0; t < alpha.nnz; t++) {
        double a = std::fabs(alpha.val[alpha.ind[t]]);
        if (a > best) {
          best = a;
          r = alpha.ind[t];
        }
      }
      double pivot = r >= 0 ? alpha.val[r] : 0;
      svec_indexed_clear(&alpha, clock);
      if (r < 0 || best < 1e-3) continue;
      int cst = 0;
      lu_check_update(bp.lp, r, &col, pivot, 0, &cst, clock);
      if (cst) continue;
      int leaving = bp.head()[r];
      bp.head()[r] = q;
      basic[(size_t)leaving] = 0;
      basic[(size_t)q] = 1;
      ASSERT_EQ(lu_update_after_pivot(bp.env(), bp.lp, r, leaving, pivot), 0);
      done++;
    }
    EXPECT_GT(done, 0);
    EXPECT_LT(worst_residual(bp, g), 1e-9) << "after " << done << " updates";
    svec_indexed_free(bp.env(), &alpha);
  }
}

// A basis chosen out of every structural column (and the slacks as pool):
// m columns, factored, with the structural columns preferred where they
// cover a row.
TEST_P(LuNetlib, SelectingFactorizationChoosesAUsableBasis) {
  std::string path = model_path(GetParam());
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  basis_problem bp;
  if (!bp.load(path)) GTEST_SKIP() << "ranged rows";
  const lp_data *d = bp.lp->data;
  const int m = bp.m;
  std::vector<int> list((size_t)std::max(d->ncols, 3 * m + 1));
  for (int j = 0; j < d->ncols; j++) list[(size_t)j] = j;
  std::vector<int> pool;
  for (int s = d->ncols_rng; s < d->ncols_slk; s++) pool.push_back(s);
  int nb = d->ncols, nc = 0, rank = 0;
  double u = 0.1;
  int st = lu_factor_select_dispatch(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9,
                                     0.0, (int)pool.size(), pool.empty() ? nullptr : pool.data(),
                                     nullptr, &rank, nullptr, nullptr, &u, 0, nullptr, 0, -1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(nb, m);
  int structural = 0;
  for (int p = 0; p < m; p++) {
    EXPECT_EQ(bp.head()[p], list[(size_t)p]);
    structural += list[(size_t)p] < d->ncols ? 1 : 0;
  }
  EXPECT_GT(structural, 0);
  std::mt19937 g(3);
  EXPECT_LT(worst_residual(bp, g), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Models, LuNetlib,
                         ::testing::Values("afiro", "adlittle", "blend", "sc105", "israel",
                                           "bandm", "e226", "scagr25", "ship04s", "degen2",
                                           "scfxm1", "stair"));

}  // namespace
