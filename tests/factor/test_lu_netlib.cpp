// Factorizations, solves and updates on slack and crash bases of netlib
// models (skipped when the model collection is absent).
#include <sys/stat.h>

#include "formats/mps_test_util.h"
#include "kalvo.h"
#include "lu_fixture.h"
#include "support/lp_optimality.h"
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

// The basis the dual simplex ends with on the model, as a header of bp's
// variables (the row's unit column for a basic row); empty when the solve
// does not end optimal.
std::vector<int> optimal_basis(basis_problem &bp, const std::string &path) {
  fmt_test::env_holder h;
  KLVsetintparam(h.env, KLV_PARAM_SIMDISPLAY, 0);
  int st = 0;
  KLVLPptr lp = KLVcreateprob(h.env, &st, "optimal");
  std::vector<int> hd;
  if (!lp) return hd;
  const int n = bp.lp->data->ncols;
  std::vector<int> cstat((size_t)n + 1), rstat((size_t)bp.m + 1);
  if (KLVreadcopyprob(h.env, lp, path.c_str(), nullptr) == 0 && KLVdualopt(h.env, lp) == 0 &&
      KLVgetstat(h.env, lp) == KLV_STAT_OPTIMAL && KLVgetnumcols(h.env, lp) == n &&
      KLVgetbase(h.env, lp, cstat.data(), rstat.data()) == 0) {
    for (int j = 0; j < n; j++)
      if (cstat[(size_t)j] == KLV_BASIC) hd.push_back(j);
    for (int i = 0; i < bp.m; i++)
      if (rstat[(size_t)i] == KLV_BASIC) hd.push_back(bp.unit_for_row(i));
  }
  KLVfreeprob(h.env, &lp);
  return hd;
}

class LuNetlib : public ::testing::TestWithParam<const char *> {};

// FTRAN and BTRAN residuals of slack, crash and optimal bases in each of the
// four layouts: below 1e-9 with double values, 1e-12 with extended ones.
TEST_P(LuNetlib, ResidualsOfSlackCrashAndOptimalBasesInEveryLayout) {
  const std::string path = model_path(GetParam());
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  for (const lu_test::layout &l : lu_test::kLayouts) {
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(::testing::PrintToString(l) + (kind == 0 ? " slack" : kind == 1 ? " crash" : " optimal"));
      basis_problem bp;
      if (!bp.load(path)) GTEST_SKIP() << "ranged rows";
      lu_test::set_layout(bp.env(), l);
      const std::vector<int> hd = kind < 2 ? basis_of(bp, kind == 1) : optimal_basis(bp, path);
      ASSERT_EQ((int)hd.size(), bp.m);
      bp.set_head(hd);
      const int st = bp.factor();
      ASSERT_TRUE(st == 0 || st == LUSTAT_REPAIRED) << st;
      ASSERT_EQ(bp.f()->is_extended, l.extended);
      ASSERT_EQ(bp.f()->is_offset32, l.offset64 ? 0 : 1);
      if (kind == 2) EXPECT_EQ(st, 0) << "an optimal basis is regular";
      std::mt19937 g(5);
      EXPECT_LT(worst_residual(bp, g), l.extended ? 1e-12 : 1e-9);
    }
  }
}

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

// Unit FTRAN and BTRAN with the factor of a real basis touch far fewer
// entries than the dimension: on average over every unit vector the work of
// a solve stays far below that of a dense sweep over all steps, and the
// results hold few entries.
struct hyper_case {
  const char *model;
  int kind;  // 1 crash basis, 2 optimal basis
  bool big;  // only with KALVO_LONG_TESTS=1
};
void PrintTo(const hyper_case &c, std::ostream *os) {
  *os << c.model << (c.kind == 2 ? " optimal" : " crash");
}
class LuNetlibHypersparse : public ::testing::TestWithParam<hyper_case> {};

TEST_P(LuNetlibHypersparse, UnitSolvesTouchFarFewerEntriesThanTheDimension) {
  const hyper_case c = GetParam();
  if (c.big && !kalvo_test::long_tests_enabled()) GTEST_SKIP() << "KALVO_LONG_TESTS=1 runs it";
  const std::string path = model_path(c.model);
  if (!exists(path)) GTEST_SKIP() << "no model collection";
  basis_problem bp;
  if (!bp.load(path)) GTEST_SKIP() << "ranged rows";
  const std::vector<int> hd = c.kind == 2 ? optimal_basis(bp, path) : basis_of(bp, true);
  ASSERT_EQ((int)hd.size(), bp.m);
  bp.set_head(hd);
  const int st = bp.factor();
  ASSERT_TRUE(st == 0 || st == LUSTAT_REPAIRED) << st;
  const int m = bp.m;
  lu_factor *f = bp.f();
  detclock *clock = env_clock(bp.env());
  svec_indexed out{};
  svec_packed in{}, pout{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &out, m), 0);
  ASSERT_EQ(svec_packed_alloc(bp.env(), &in, m), 0);
  ASSERT_EQ(svec_packed_alloc(bp.env(), &pout, m), 0);
  uint64_t ftran_units = 0, btran_units = 0, ftran_nnz = 0, btran_nnz = 0;
  for (int r = 0; r < m; r++) {
    in.len = 0;
    svec_packed_append(&in, r, 1.0);
    uint64_t u0 = bp.units();
    lu_ftran_sparse(f, &out, &in, clock);
    ftran_units += bp.units() - u0;
    ftran_nnz += (uint64_t)out.nnz;
    svec_indexed_clear(&out, clock);
    u0 = bp.units();
    lu_btran_unit(f, &pout, r, clock);
    btran_units += bp.units() - u0;
    btran_nnz += (uint64_t)pout.len;
  }
  std::vector<double> b((size_t)m, 0.0), x((size_t)m);
  b[0] = 1.0;
  uint64_t u0 = bp.units();
  lu_ftran_dense(f, x.data(), b.data(), clock);
  const uint64_t dense_units = bp.units() - u0;
  if (getenv("LU_VERBOSE"))
    fprintf(stderr, "%s m=%d ftran %.1f units %.1f nnz, btran %.1f units %.1f nnz, dense %llu\n",
            c.model, m, (double)ftran_units / m, (double)ftran_nnz / m, (double)btran_units / m,
            (double)btran_nnz / m, (unsigned long long)dense_units);
  // Averages over the m solves: ten times less work than one dense FTRAN
  // (which sweeps every step), and results with fewer than m/20 entries.
  EXPECT_GE(dense_units, 8u * (uint64_t)m);
  EXPECT_LT(10 * ftran_units, dense_units * (uint64_t)m);
  EXPECT_LT(10 * btran_units, dense_units * (uint64_t)m);
  EXPECT_LT(20 * ftran_nnz, (uint64_t)m * (uint64_t)m);
  EXPECT_LT(20 * btran_nnz, (uint64_t)m * (uint64_t)m);
  svec_indexed_free(bp.env(), &out);
  svec_packed_free(bp.env(), &in);
  svec_packed_free(bp.env(), &pout);
}

INSTANTIATE_TEST_SUITE_P(Models, LuNetlibHypersparse,
                         ::testing::Values(hyper_case{"ship08l", 2, false},
                                           hyper_case{"ship12s", 1, false},
                                           hyper_case{"dfl001", 1, false}));

INSTANTIATE_TEST_SUITE_P(Models, LuNetlib,
                         ::testing::Values("afiro", "adlittle", "blend", "sc105", "israel",
                                           "bandm", "e226", "scagr25", "ship04s", "degen2",
                                           "scfxm1", "stair"));

}  // namespace
