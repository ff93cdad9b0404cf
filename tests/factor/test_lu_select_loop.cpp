// The search of the selecting factorization under tight files, and a 32-bit
// factor that cannot address the candidate entries, which ends the call at
// once.
#include <set>

#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;
using lu_test::rel_residual;

double ftran_residual(basis_problem &bp, std::mt19937 &g) {
  std::uniform_real_distribution<double> val(-1, 1);
  std::vector<double> b((size_t)bp.m), x((size_t)bp.m);
  for (auto &v : b) v = val(g);
  lu_ftran_dense(bp.f(), x.data(), b.data(), env_clock(bp.env()));
  return rel_residual(bp.times(x), b);
}

int select(basis_problem &bp, std::vector<int> &list, int *nb, const double *vprio) {
  list.resize(std::max<size_t>(list.size(), (size_t)(3 * bp.m + 1)));
  int nc = 0, rank = 0;
  double u = 0.01;
  return lu_factor_select(bp.env(), bp.lp, nb, list.data(), &nc, nullptr, 1e75, 1e-9, 0.0, 0,
                          nullptr, nullptr, nullptr, &rank, nullptr, nullptr, vprio, &u, 0,
                          nullptr, 0, 0, -1);
}

// Files sized at the smallest multipliers make the search compress and grow
// them; the chosen basis is still a full, accurately factored one.
struct TightCase {
  const char *name;
  int m, n;
  double mul;
};

class LuSelectTightFiles : public ::testing::TestWithParam<TightCase> {};

TEST_P(LuSelectTightFiles, TightFilesStillGiveAnAccurateBasis) {
  const TightCase c = GetParam();
  for (unsigned seed = 11; seed <= 13; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    basis_problem bp;
    std::vector<int> home((size_t)c.n);
    for (int j = 0; j < c.n; j++) home[(size_t)j] = (int)(g() % (unsigned)c.m);
    bp.build(c.m, lu_test::random_columns(g, c.m, c.n, 2, 5, home), std::string((size_t)c.m, 'E'));
    bp.lp->data->rfile_mul = bp.lp->data->cfile_mul = c.mul;
    std::vector<int> list((size_t)c.n);
    for (int j = 0; j < c.n; j++) list[(size_t)j] = j;
    int nb = c.n;
    ASSERT_EQ(select(bp, list, &nb, nullptr), 0);
    EXPECT_EQ(nb, c.m);
    EXPECT_EQ(std::set<int>(list.begin(), list.begin() + c.m).size(), (size_t)c.m);
    ASSERT_TRUE(bp.f()->has_factor);
    EXPECT_LT(ftran_residual(bp, g), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LuSelectTightFiles,
                         ::testing::Values(TightCase{"tight", 120, 170, 1.1},
                                           TightCase{"roomy", 120, 170, 3.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A factor with 32-bit offsets whose ceiling (1024, the lowest the tests may
// set) lies below the candidate entries of basis list and pool together:
// the call ends with 9023 before any attempt, lists and header as they
// were, although the basis list alone is a full basis; the dispatcher moves
// the factor to 64-bit offsets and selects.
TEST(LuSelectScreen, CandidateEntriesBeyondThe32BitCeilingEndTheCallAtOnce) {
  std::vector<lu_test::column> cols = {{{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{0, 1.0}, {2, 1.0}}};
  const int npool = 370;  // 1110 entries
  for (int j = 0; j < npool; j++) cols.push_back({{0, 1.0}, {1, 2.0}, {2, 3.0}});
  basis_problem bp;
  bp.build(3, cols);
  ASSERT_EQ(param_api_set_int(bp.env(), 1133, 0), 0);
  ASSERT_EQ(lu_prepare_factor(bp.env(), bp.lp), 0);
  ASSERT_EQ(bp.f()->is_offset32, 1);
  const std::vector<int> head0 = bp.head_vector();
  std::vector<int> pool((size_t)npool);
  for (int j = 0; j < npool; j++) pool[(size_t)j] = 3 + j;
  const int64_t old = lu_set_offset32_limit(1024);
  std::vector<int> list = {0, 1, 2};
  list.resize(16);
  int nb = 3, nc = 0, rank = 0;
  double u = 0.01;
  const int st = lu_factor_select(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75, 1e-9, 0.0,
                                  npool, pool.data(), nullptr, nullptr, &rank, nullptr, nullptr,
                                  nullptr, &u, 0, nullptr, 0, 0, -1);
  EXPECT_EQ(st, LUSTAT_OFFSET_OVERFLOW);
  EXPECT_EQ(nb, 3);
  EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(bp.head_vector(), head0);
  const int st2 = lu_factor_select_dispatch(bp.env(), bp.lp, &nb, list.data(), &nc, nullptr, 1e75,
                                            1e-9, 0.0, npool, pool.data(), nullptr, &rank,
                                            nullptr, nullptr, &u, 0, nullptr, 0, -1);
  lu_set_offset32_limit(old);
  EXPECT_EQ(st2, 0);
  EXPECT_EQ(bp.f()->is_offset32, 0);
  EXPECT_EQ(nb, 3);
  EXPECT_EQ(std::set<int>(list.begin(), list.begin() + 3), (std::set<int>{0, 1, 2}));
}

}  // namespace
