// Rows that come back after being disabled: the factor of the basis taken
// while they were hidden is brought up to date in place, or left invalid
// when that cannot be done soundly.
#include "lu_fixture.h"
#include "support/lu_residual.h"

namespace {

using lu_test::basis_problem;
using lu_test::rel_residual;

using lu_test::layout;

// A problem whose returning rows' entries lie last in every column, with a
// basis of the logicals of those rows and structural columns elsewhere.
struct returning_rows {
  basis_problem bp;
  std::vector<int> rows{5, 17, 40};
  std::vector<int> gained;

  void build(layout l) {
    std::mt19937 g(11);
    const int m = 60, n = 90;
    std::vector<int> perm((size_t)m), home((size_t)n);
    for (int i = 0; i < m; i++) perm[(size_t)i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    for (int j = 0; j < n; j++) home[(size_t)j] = j < m ? perm[(size_t)j] : (int)(g() % m);
    bp.build(m, lu_test::random_columns(g, m, n, 2, 5, home));
    lu_test::set_layout(bp.env(), l);
    lp_data *d = bp.lp->data;
    std::vector<char> ret((size_t)m, 0);
    for (int r : rows) ret[(size_t)r] = 1;
    gained.assign((size_t)d->ncols_work, 0);
    for (int j = 0; j < d->ncols_rng; j++) {
      int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      // Stable partition: the returning rows' entries to the end.
      std::vector<std::pair<int, double>> keep, back;
      for (int64_t p = b; p < e; p++)
        (ret[(size_t)d->matind[p]] ? back : keep).emplace_back(d->matind[p], d->matval[p]);
      keep.insert(keep.end(), back.begin(), back.end());
      for (int64_t p = b; p < e; p++) {
        d->matind[p] = keep[(size_t)(p - b)].first;
        d->matval[p] = keep[(size_t)(p - b)].second;
      }
      gained[(size_t)j] = (int)back.size();
    }
    std::vector<int> hd((size_t)m);
    for (int j = 0; j < m; j++)
      hd[(size_t)home[(size_t)j]] = ret[(size_t)home[(size_t)j]] ? bp.slack(home[(size_t)j]) : j;
    bp.set_head(hd);
  }
  // Hides (or shows again) the returning rows' entries.
  void hide(bool on) {
    lp_data *d = bp.lp->data;
    for (int j = 0; j < d->ncols_rng; j++) {
      int g = on ? -gained[(size_t)j] : gained[(size_t)j];
      d->matcnt[j] += g;
      if (d->matend) d->matend[j] += g;
    }
  }
  double worst_residual() {
    std::mt19937 g(3);
    return kalvo_test::worst_residual(bp, g);
  }
};

class LuEnableRows : public ::testing::TestWithParam<layout> {};

TEST_P(LuEnableRows, FactorOfTheHiddenRowsBecomesTheFactorOfTheFullBasis) {
  returning_rows t;
  t.build(GetParam());
  t.hide(true);
  ASSERT_EQ(t.bp.factor(), 0);
  const int lead = t.bp.f()->u_empty_count;
  t.hide(false);
  EXPECT_GT(t.worst_residual(), 1e-3);  // the old factor no longer fits
  lu_add_enabled_rows(t.bp.env(), t.bp.lp, (int)t.rows.size(), t.rows.data(), t.gained.data());
  ASSERT_TRUE(t.bp.f()->has_factor);
  EXPECT_LE(t.bp.f()->u_empty_count, lead);
  EXPECT_EQ(t.bp.f()->kept_row_pos, -1);
  EXPECT_LT(t.worst_residual(), 1e-10);
  // The scratch areas are left clean for the next solve.
  for (int i = 0; i < t.bp.m; i++) {
    EXPECT_EQ(t.bp.f()->marks[i], 0);
    EXPECT_EQ(t.bp.f()->heap_marks[i], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LuEnableRows, ::testing::ValuesIn(lu_test::kLayouts));

TEST(LuEnableRowsEdges, NoRowsKeepsTheFactorValid) {
  returning_rows t;
  t.build({0, 1});
  ASSERT_EQ(t.bp.factor(), 0);
  std::vector<int> none((size_t)t.bp.lp->data->ncols_work, 0);
  lu_add_enabled_rows(t.bp.env(), t.bp.lp, 0, nullptr, none.data());
  EXPECT_TRUE(t.bp.f()->has_factor);
  EXPECT_EQ(t.bp.f()->kept_row_pos, -1);
  EXPECT_LT(t.worst_residual(), 1e-10);
}

// Refusals leave the factor invalid rather than wrong: rows that were never
// hidden from it, and a factor whose row file cannot take the new rows.
TEST(LuEnableRowsEdges, RefusedUpdatesMarkTheFactorInvalid) {
  {
    returning_rows t;
    t.build({0, 1});
    ASSERT_EQ(t.bp.factor(), 0);  // the rows were present when it was factored
    lu_add_enabled_rows(t.bp.env(), t.bp.lp, (int)t.rows.size(), t.rows.data(), t.gained.data());
    EXPECT_FALSE(t.bp.f()->has_factor);
  }
  {
    returning_rows t;
    t.build({0, 1});
    t.hide(true);
    ASSERT_EQ(t.bp.factor(), 0);
    t.hide(false);
    int64_t R = 0;
    for (int v : t.bp.head_vector()) R += t.gained[(size_t)v] * (v < t.bp.lp->data->ncols_rng);
    ASSERT_GT(R, 0);
    lu_dispatch(t.bp.f(), [&](auto *f) {
      f->row_file_used = (decltype(f->row_file_used))((int64_t)f->l_top - R);  // exactly R left
      return 0;
    });
    lu_add_enabled_rows(t.bp.env(), t.bp.lp, (int)t.rows.size(), t.rows.data(), t.gained.data());
    EXPECT_FALSE(t.bp.f()->has_factor);
  }
}

}  // namespace
