// Forrest-Tomlin updates: long runs of column replacements checked against
// the basis matrix and against a fresh factorization.
#include "lu_fixture.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "support/lu_residual.h"

namespace {

using lu_test::basis_problem;
using lu_test::rel_residual;

using lu_test::layout;
using lu_test::set_layout;

// Random FTRAN and BTRAN residuals of the current factor.
using kalvo_test::worst_residual;

class LuUpdates : public ::testing::TestWithParam<layout> {};

TEST_P(LuUpdates, FiveHundredReplacementsAgreeWithAFreshFactorization) {
  std::mt19937 g(42);
  const int m = 300, n = 900;
  basis_problem bp;
  std::vector<int> home((size_t)n);
  for (int j = 0; j < n; j++) home[(size_t)j] = (int)(g() % m);
  bp.build(m, lu_test::random_columns(g, m, n, 1, 5, home));
  set_layout(bp.env(), GetParam());
  ASSERT_EQ(param_api_set_int(bp.env(), 1031, 600), 0);  // no refactorization by count
  std::vector<int> hd;
  for (int i = 0; i < m; i++) hd.push_back(bp.slack(i));
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  EXPECT_EQ(bp.f()->is_extended, GetParam().extended);
  EXPECT_EQ(bp.f()->is_offset32, GetParam().offset64 ? 0 : 1);

  detclock *clock = env_clock(bp.env());
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &alpha, m), 0);
  std::vector<char> basic((size_t)bp.lp->data->ncols_work, 0);
  for (int v : hd) basic[(size_t)v] = 1;
  int done = 0;
  for (int it = 0; done < 500 && it < 5000; it++) {
    int q = (int)(g() % n);
    if (basic[(size_t)q]) continue;
    svec_packed col{};
    lp_column_view(bp.lp, q, &col);
    lu_ftran_sparse_spike(bp.f(), &alpha, &col, clock);
    double amax = 0;
    for (int t = 0; t < alpha.nnz; t++) amax = std::max(amax, std::fabs(alpha.val[alpha.ind[t]]));
    if (amax < 1e-6) continue;
    std::vector<int> cand;
    for (int t = 0; t < alpha.nnz; t++)
      if (std::fabs(alpha.val[alpha.ind[t]]) >= 0.3 * amax) cand.push_back(alpha.ind[t]);
    int r = cand[g() % cand.size()];
    double pivot = alpha.val[r];
    svec_indexed_clear(&alpha, clock);
    int st = 0;
    lu_check_update(bp.lp, r, &col, pivot, 0, &st, clock);
    if (st) continue;
    int leaving = bp.head()[r];
    bp.head()[r] = q;
    basic[(size_t)leaving] = 0;
    basic[(size_t)q] = 1;
    ASSERT_EQ(lu_update_after_pivot(bp.env(), bp.lp, r, leaving, pivot), 0);
    ASSERT_TRUE(bp.f()->has_factor);
    done++;
    if (done % 100 == 0) {
      EXPECT_LT(worst_residual(bp, g), 1e-9) << "after " << done;
    }
  }
  EXPECT_EQ(done, 500);
  EXPECT_EQ(bp.f()->update_count, 500);
  EXPECT_GT(lu_eta_count(bp.f()), 0);
  // The updated factor and a fresh one solve alike.
  std::uniform_real_distribution<double> val(-1, 1);
  std::vector<double> b((size_t)m), x1((size_t)m), x2((size_t)m), y1((size_t)m), y2((size_t)m);
  for (auto &v : b) v = val(g);
  lu_ftran_dense(bp.f(), x1.data(), b.data(), clock);
  lu_btran_dense(bp.f(), y1.data(), b.data(), clock);
  ASSERT_EQ(bp.factor(), 0);
  EXPECT_EQ(bp.f()->update_count, 0);
  lu_ftran_dense(bp.f(), x2.data(), b.data(), clock);
  lu_btran_dense(bp.f(), y2.data(), b.data(), clock);
  EXPECT_LT(rel_residual(x1, x2), 1e-9);
  EXPECT_LT(rel_residual(y1, y2), 1e-9);
  svec_indexed_free(bp.env(), &alpha);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LuUpdates, ::testing::ValuesIn(lu_test::kLayouts));

TEST(LuUpdate, RefusedAtTheEtaCapacityAndRefactorized) {
  std::mt19937 g(7);
  const int m = 30, n = 60;
  basis_problem bp;
  std::vector<int> home((size_t)n);
  for (int j = 0; j < n; j++) home[(size_t)j] = j % m;
  bp.build(m, lu_test::random_columns(g, m, n, 1, 3, home));
  ASSERT_EQ(param_api_set_int(bp.env(), 1031, 4), 0);  // three updates per factorization
  std::vector<int> hd;
  for (int i = 0; i < m; i++) hd.push_back(bp.slack(i));
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  detclock *clock = env_clock(bp.env());
  std::vector<double> x((size_t)m), e((size_t)m);
  for (int q = 0; q < 8; q++) {
    // Structural column q enters at the position of the slack of its home row.
    int r = -1;
    for (int p = 0; p < m; p++)
      if (bp.head()[p] == bp.slack(home[(size_t)q])) r = p;
    ASSERT_GE(r, 0);
    svec_packed col{};
    lp_column_view(bp.lp, q, &col);
    std::vector<double> a((size_t)m, 0.0);
    for (int t = 0; t < col.len; t++) a[(size_t)col.ind[t]] = col.val[t];
    lu_ftran_dense(bp.f(), x.data(), a.data(), clock);
    int leaving = bp.head()[r];
    bp.head()[r] = q;
    ASSERT_EQ(lu_update_after_pivot(bp.env(), bp.lp, r, leaving, x[(size_t)r]), 0);
    EXPECT_LE(bp.f()->update_count, 3);
    EXPECT_LT(worst_residual(bp, g), 1e-9);
  }
}

// Automatic refactorization interval: the cost rule never refactorizes
// within the first 61 updates, and the basis size it estimates from follows
// every pivot.
TEST(LuUpdate, CostRuleWaitsSixtyUpdatesAndFollowsTheBasisSize) {
  std::mt19937 g(11);
  const int m = 120, n = 480;
  basis_problem bp;
  std::vector<int> home((size_t)n);
  for (int j = 0; j < n; j++) home[(size_t)j] = (int)(g() % m);
  bp.build(m, lu_test::random_columns(g, m, n, 2, 6, home));
  ASSERT_EQ(param_api_set_int(bp.env(), 1031, 0), 0);
  std::vector<int> hd;
  for (int i = 0; i < m; i++) hd.push_back(bp.slack(i));
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  detclock *clock = env_clock(bp.env());
  const lp_data *d = bp.lp->data;
  auto basis_nnz = [&]() {
    int64_t s = 0;
    for (int p = 0; p < m; p++) {
      int v = bp.head()[p];
      s += v < d->ncols_rng ? d->matcnt[v] : 1;
    }
    return s;
  };
  auto tracked = [&]() {
    return lu_dispatch(bp.f(), [](auto *t) { return (int64_t)t->cur_basis_nnz; });
  };
  std::vector<double> x((size_t)m), a((size_t)m);
  std::vector<char> basic((size_t)d->ncols_work, 0);
  for (int v : hd) basic[(size_t)v] = 1;
  int since = 0, first_refactor = -1, done = 0;
  for (int it = 0; done < 200 && it < 4000; it++) {
    int q = (int)(g() % n);
    if (basic[(size_t)q]) continue;
    svec_packed col{};
    lp_column_view(bp.lp, q, &col);
    std::fill(a.begin(), a.end(), 0.0);
    for (int t = 0; t < col.len; t++) a[(size_t)col.ind[t]] = col.val[t];
    lu_ftran_dense(bp.f(), x.data(), a.data(), clock);
    int r = 0;
    for (int p = 1; p < m; p++)
      if (std::fabs(x[(size_t)p]) > std::fabs(x[(size_t)r])) r = p;
    if (std::fabs(x[(size_t)r]) < 0.1) continue;
    int st = 0;
    lu_check_update(bp.lp, r, &col, x[(size_t)r], 0, &st, clock);
    if (st) continue;
    int leaving = bp.head()[r];
    bp.head()[r] = q;
    basic[(size_t)leaving] = 0;
    basic[(size_t)q] = 1;
    ASSERT_EQ(lu_update_after_pivot(bp.env(), bp.lp, r, leaving, x[(size_t)r]), 0);
    done++;
    since++;
    if (bp.f()->update_count == 0) {
      if (first_refactor < 0) first_refactor = since;
      since = 0;
    } else {
      ASSERT_EQ(bp.f()->update_count, since);
      ASSERT_EQ(tracked(), basis_nnz()) << "after " << done;
    }
  }
  EXPECT_EQ(done, 200);
  if (first_refactor >= 0) EXPECT_GT(first_refactor, 61);
  EXPECT_LT(worst_residual(bp, g), 1e-9);
}

// The cost rule weighs a refactorization by the pricing in use: 20 without
// pricing records, 12 under dual steepest edge with settled norms.
TEST(LuUpdate, CostWeightFollowsThePricingRecords) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}});
  std::vector<int> hd = {bp.slack(0), bp.slack(1), bp.slack(2)};
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  ASSERT_EQ(bp.lp->price_primal, nullptr);
  EXPECT_EQ(lu_cost_weight(bp.lp), 20.0);
  ASSERT_EQ(dual_work_prepare(bp.env(), bp.lp), 0);
  ASSERT_NE(bp.lp->dual_work, nullptr);
  EXPECT_EQ(lu_cost_weight(bp.lp), 20.0);  // no steepest-edge record yet
  dual_price_steep steep{};
  steep.mode = 0;
  bp.lp->dual_work->steep_pricing = &steep;
  EXPECT_EQ(lu_cost_weight(bp.lp), 12.0);
  steep.mode = 1;
  EXPECT_EQ(lu_cost_weight(bp.lp), 20.0);
  bp.lp->dual_work->steep_pricing = nullptr;
}

TEST(LuUpdate, CheckRejectsATinyPivot) {
  basis_problem bp;
  bp.build(3, {{{0, 1.0}, {1, 1.0}}});
  std::vector<int> hd = {bp.slack(0), bp.slack(1), bp.slack(2)};
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  svec_packed col{};
  lp_column_view(bp.lp, 0, &col);
  int st = 0;
  lu_check_update(bp.lp, 2, &col, 0.0, 0, &st, env_clock(bp.env()));
  EXPECT_EQ(st, LUSTAT_UPDATE_UNSTABLE);
  st = 0;
  lu_check_update(bp.lp, 0, &col, 1.0, 1, &st, env_clock(bp.env()));
  EXPECT_EQ(st, 0);
}

}  // namespace
