// Row-wise copy of the nonbasic columns: the pivot row in the plain and the
// partitioned layout, its sparse/dense switch, the updates, and the signed
// reduced costs computed through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "support/env_fixture.h"
#include "util/svec.h"

namespace {

// n columns over m 'L' rows; column j has `per` entries in rows j, j+1, ...
// (mod m) with the given values; every slack basic.
struct RowMat : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  int n = 0, m = 0;
  void make(int ncols, int nrows, int per, bool unit_values) {
    n = ncols;
    m = nrows;
    int st = 0;
    lp = lp_create(env, &st, "rowmat");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg(n);
    std::vector<int> cnt(n, per), ind;
    std::vector<double> val, obj(n), rhs(m, 1), lb(n, 0), ub(n, 5);
    std::vector<char> sense(m, 'L');
    for (int j = 0; j < n; j++) {
      beg[j] = (int64_t)ind.size();
      obj[j] = 1 + j % 5;
      for (int k = 0; k < per; k++) {
        ind.push_back((j + k) % m);
        val.push_back(unit_values ? 1.0 : 0.5 + (j * 7 + k * 3) % 11);
      }
    }
    ASSERT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                         nullptr, nullptr),
              0);
    ASSERT_EQ(lp_build_range_cols(env, lp), 0);
    ASSERT_EQ(lp_build_slack_list(env, lp), 0);
    ASSERT_EQ(lp_new_splx_state(env, lp, SPLX_METHOD_DUAL), 0);
    ASSERT_EQ(lp_init_splx_work(env, lp, m, 0.01), 0);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    for (int j = 0; j < d->ncols_work; j++) s->cstatus[j] = 0;
    for (int j = 0; j < lp->splx_work->ncolmarks; j++) lp->splx_work->colmarks[j] = 0;
    for (int i = 0; i < m; i++) {
      s->head[i] = d->ncols_rng + i;
      s->cstatus[d->ncols_rng + i] = 1;
    }
  }
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    EnvTest::TearDown();
  }
  // Random statuses of the structurals: some basic (at most m), some at
  // their upper bound; slacks of rows with a basic structural leave.
  void random_statuses(std::mt19937 &gen) {
    std::uniform_int_distribution<int> U(0, 9);
    splx_state *s = lp->splx;
    const int nmat = lp->data->ncols_rng;
    int nb = 0;
    for (int j = 0; j < n; j++) {
      const int u = U(gen);
      s->cstatus[j] = u < 3 ? 2 : 0;
      if (u == 9 && nb < m / 2) {
        s->cstatus[j] = 1;
        s->cstatus[nmat + nb] = 0;  // a slack leaves for it
        nb++;
      }
    }
  }
  // alpha_j = -sigma_j rho^T a_j for every nonbasic variable, directly.
  std::vector<double> reference(const svec_packed &rho) {
    const lp_data *d = lp->data;
    std::vector<double> dense(m, 0.0), out(d->ncols_slk, 0.0);
    for (int k = 0; k < rho.len; k++) dense[rho.ind[k]] = rho.val[k];
    for (int j = 0; j < d->ncols_slk; j++) {
      const int st = lp->splx->cstatus[j];
      if (st == 1) continue;
      const double dot = splx_col_dot(lp, j, dense.data());
      out[j] = -(st == 2 ? -1.0 : 1.0) * dot;
    }
    return out;
  }
  void expect_row(const svec_indexed &a, const std::vector<double> &ref) {
    std::vector<double> got(ref.size(), 0.0);
    std::set<int> listed;
    ASSERT_GE(a.nnz, 0);
    for (int k = 0; k < a.nnz; k++) {
      const int j = a.ind[k];
      ASSERT_TRUE(listed.insert(j).second) << "column listed twice " << j;
      got[j] = a.val[j] == 1e-75 ? 0.0 : a.val[j];
    }
    for (size_t j = 0; j < ref.size(); j++) {
      ASSERT_NEAR(got[j], ref[j], 1e-12) << j;
      if (ref[j] != 0 && a.val[j] != 0) ASSERT_TRUE(listed.count((int)j)) << j;
    }
  }
};

svec_packed make_rho(klvenv *env, const std::vector<std::pair<int, double>> &e) {
  svec_packed v{};
  EXPECT_EQ(svec_packed_alloc(env, &v, (int)e.size() + 1), 0);
  v.len = 0;
  for (auto [i, x] : e) {
    v.ind[v.len] = i;
    v.val[v.len++] = x;
  }
  return v;
}

TEST_F(RowMat, PlainSingleRowAndCancellation) {
  make(40, 40, 2, false);
  lp->splx->cstatus[1] = 2;
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  ASSERT_EQ(lp->price_rowmat->partitions, 0);
  svec_indexed a{};
  ASSERT_EQ(svec_indexed_alloc(env, &a, lp->data->ncols_slk), 0);
  svec_packed rho = make_rho(env, {{1, 2.0}});
  int64_t work = 0;
  price_compute_pivot_row(&a, &rho, lp->price_rowmat, lp->splx->cstatus, &work, env_clock(env));
  expect_row(a, reference(rho));
  for (int k = 0; k < a.nnz; k++) EXPECT_NE(a.val[a.ind[k]], 1e-75);
  EXPECT_EQ(work, lp->price_rowmat->row_end[1] - lp->price_rowmat->row_begin[1]);
  // Rows 0 and 1 share column 0 (entries a00 and a10): a combination that
  // cancels it leaves the 1e-75 placeholder in the plain layout.
  const lp_data *d = lp->data;
  const double a00 = d->matval[d->matbeg[0]], a10 = d->matval[d->matbeg[0] + 1];
  svec_packed rho2 = make_rho(env, {{0, a10}, {1, -a00}});
  price_compute_pivot_row(&a, &rho2, lp->price_rowmat, lp->splx->cstatus, nullptr,
                          env_clock(env));
  bool found = false;
  for (int k = 0; k < a.nnz; k++)
    if (a.ind[k] == 0) found = a.val[0] == 1e-75;
  EXPECT_TRUE(found);
  expect_row(a, reference(rho2));
  svec_packed_free(env, &rho);
  svec_packed_free(env, &rho2);
  svec_indexed_free(env, &a);
}

TEST_F(RowMat, SparseDenseSwitchAtEighth) {
  // D = 16 + 8 variables -> D / 8 = 3; rows hold 2 structurals and a slack.
  make(16, 8, 2, false);
  for (int i = 0; i < 8; i++) lp->splx->cstatus[lp->data->ncols_rng + i] = 0;
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  const price_row_matrix *rm = lp->price_rowmat;
  svec_indexed a{};
  ASSERT_EQ(svec_indexed_alloc(env, &a, lp->data->ncols_slk), 0);
  ASSERT_EQ(a.dim / 8, 3);
  // Row lengths: row 0 holds columns 0, 15 (wrap), 8 and slack 0 -> check
  // the totals rather than assuming them.
  std::vector<std::pair<int, double>> two = {{0, 1.0}, {1, 1.0}};
  int64_t len = 0;
  for (auto [i, x] : two) len += rm->row_end[i] - rm->row_begin[i];
  svec_packed rho = make_rho(env, two);
  int split = 0;
  int64_t rec = 0;
  price_compute_pivot_row_split(8, &a, &rho, rm, lp->splx->cstatus, &split, &rec,
                                env_clock(env));
  EXPECT_EQ(rec, len);
  EXPECT_EQ(split == -1, len <= a.dim / 8);
  expect_row(a, reference(rho));
  if (split >= 0)
    for (int k = 0; k < a.nnz; k++) EXPECT_EQ(a.ind[k] < 8, k < split);
  svec_packed_free(env, &rho);
  svec_indexed_free(env, &a);
}

TEST_F(RowMat, UpdatesFollowTheBasis) {
  make(10, 4, 2, false);
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  svec_indexed a{};
  ASSERT_EQ(svec_indexed_alloc(env, &a, lp->data->ncols_slk), 0);
  svec_packed rho = make_rho(env, {{0, 1.0}, {2, -0.5}, {3, 2.0}});
  // Column 3 enters the basis for slack of row 3, column 5 flips.
  const int slack3 = lp->data->ncols_rng + 3;
  price_row_matrix_remove_column(lp, 3, clock);
  s->cstatus[3] = 1;
  s->cstatus[slack3] = 0;
  price_row_matrix_add_column(lp, slack3, clock);
  s->cstatus[5] = 2;
  price_row_matrix_flip_column(lp, 5, clock);
  price_compute_pivot_row(&a, &rho, lp->price_rowmat, s->cstatus, nullptr, clock);
  expect_row(a, reference(rho));
  // A list flip by one sweep gives the same as column by column.
  std::vector<int> list, marks(lp->data->ncols_slk, 0);
  for (int j = 0; j < 10; j++)
    if (s->cstatus[j] != 1) list.push_back(j);
  for (int j : list) s->cstatus[j] = s->cstatus[j] == 2 ? 0 : 2;
  price_row_matrix_flip_columns(lp, (int)list.size(), list.data(), marks.data(), clock);
  for (int x : marks) ASSERT_EQ(x, 0);
  price_compute_pivot_row(&a, &rho, lp->price_rowmat, s->cstatus, nullptr, clock);
  expect_row(a, reference(rho));
  svec_packed_free(env, &rho);
  svec_indexed_free(env, &a);
}

// A wide model takes the partitioned layout; its products agree with the
// plain layout and with the direct computation, on both paths.
TEST_F(RowMat, PartitionedLayoutMatchesPlain) {
  make(25000, 100, 2, true);
  std::mt19937 gen(3);
  random_statuses(gen);
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  const price_row_matrix *rm = lp->price_rowmat;
  ASSERT_GT(rm->partitions, 0);
  ASSERT_NE(rm->unit_rows, nullptr);
  detclock *clock = env_clock(env);
  int st = 0;
  price_row_matrix *plain = price_row_matrix_alloc(env, m, rm->capacity + m, &st);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(price_row_matrix_build(env, plain, lp, nullptr, nullptr, 0), 0);
  ASSERT_EQ(plain->partitions, 0);
  svec_indexed a{}, b{};
  ASSERT_EQ(svec_indexed_alloc(env, &a, lp->data->ncols_slk), 0);
  ASSERT_EQ(svec_indexed_alloc(env, &b, lp->data->ncols_slk), 0);
  std::uniform_int_distribution<int> R(0, m - 1);
  for (int len : {1, 2, 3, 60}) {
    std::vector<std::pair<int, double>> e;
    std::set<int> used;
    while ((int)e.size() < len) {
      const int i = R(gen);
      if (used.insert(i).second) e.push_back({i, 0.25 * (1 + (int)e.size() % 7)});
    }
    svec_packed rho = make_rho(env, e);
    SCOPED_TRACE(len);
    const std::vector<double> ref = reference(rho);
    price_compute_pivot_row(&a, &rho, rm, lp->splx->cstatus, nullptr, clock);
    expect_row(a, ref);
    price_compute_pivot_row(&b, &rho, plain, lp->splx->cstatus, nullptr, clock);
    expect_row(b, ref);
    int split = 0;
    price_compute_pivot_row_split(25000, &a, &rho, rm, lp->splx->cstatus, &split, nullptr, clock);
    expect_row(a, ref);
    svec_packed_free(env, &rho);
  }
  // Basis changes leave the partitioned layout untouched.
  const int64_t before = rm->row_end[0];
  price_row_matrix_remove_column(lp, 0, clock);
  EXPECT_EQ(rm->row_end[0], before);
  price_row_matrix_free_at(env, &plain);
  EXPECT_EQ(plain, nullptr);
  svec_indexed_free(env, &a);
  svec_indexed_free(env, &b);
}

// Signed reduced costs through the row-wise copy equal t_j - sigma_j y^T a_j
// for a slack basis (B = I), in both layouts.
TEST_F(RowMat, SignedReducedCostsInBothLayouts) {
  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide);
    make(wide ? 25000 : 40, wide ? 100 : 10, 2, true);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> U(0, 2);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    for (int j = 0; j < n; j++) s->cstatus[j] = U(gen) == 0 ? 2 : 0;
    ASSERT_EQ(lu_prepare_factor(env, lp), 0);
    double thr = 0.01;
    ASSERT_EQ(lu_factor_basis(env, lp, &thr, 0, nullptr, 1e-13), 0);
    ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
    EXPECT_EQ(lp->price_rowmat->partitions > 0, wide == 1);
    const int nw = d->ncols_work;
    std::vector<double> t(nw), sd(nw), y(m);
    for (int j = 0; j < nw; j++)
      t[j] = s->cstatus[j] == 1 || j >= d->ncols_slk ? SPLX_EXCLUDED
                                                     : (s->cstatus[j] == 2 ? -1.0 : 1.0) * (j % 3);
    for (int i = 0; i < m; i++) y[i] = i % 4 == 0 ? 0.0 : 0.5 * (i % 7) - 1;
    std::vector<double> ycopy = y;
    price_compute_signed_djs(lp, y.data(), sd.data(), t.data(), env_clock(env));
    for (int j = 0; j < d->ncols_slk; j++) {
      double expect = t[j];
      if (s->cstatus[j] != 1)
        expect = t[j] - (s->cstatus[j] == 2 ? -1.0 : 1.0) * splx_col_dot(lp, j, y.data());
      ASSERT_NEAR(sd[j], expect, 1e-12) << j;
    }
    // Zero duals give s = t.
    std::fill(y.begin(), y.end(), 0.0);
    price_compute_signed_djs(lp, y.data(), sd.data(), t.data(), env_clock(env));
    for (int j = 0; j < d->ncols_slk; j++) ASSERT_EQ(sd[j], t[j]);
    lp_free(env, &lp);
  }
}

// Rows disabled and enabled while the copy is valid: it stays valid, every
// pivot row matches the active rows, and after the rows come back the copy
// holds what a fresh build holds (row contents as sets), in both layouts.
TEST_F(RowMat, DisabledRowsKeepTheCopyInStep) {
  struct layout {
    int n, m, per;
    bool unit, partitioned;
  };
  for (const layout &c : {layout{12, 6, 3, false, false}, layout{25000, 100, 2, true, true}}) {
    SCOPED_TRACE(c.n);
    make(c.n, c.m, c.per, c.unit);
    std::mt19937 gen(5);
    random_statuses(gen);
    ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
    price_row_matrix *rm = lp->price_rowmat;
    ASSERT_EQ(rm->partitions > 0, c.partitioned);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    detclock *clock = env_clock(env);
    // Rows whose slack is basic, at the slack's position.
    std::vector<int> out;
    for (int i = 0; i < m && out.size() < 2; i++)
      if (s->cstatus[d->ncols_rng + i] == 1 && i % 2 == 1) out.push_back(i);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
    ASSERT_EQ(splx_disable_rows_at(env, lp, (int)out.size(), out.data()), 0);
    ASSERT_EQ(rm, lp->price_rowmat);
    ASSERT_TRUE(rm->valid);
    svec_indexed a{};
    ASSERT_EQ(svec_indexed_alloc(env, &a, d->ncols_slk), 0);
    auto check = [&](const char *when) {
      SCOPED_TRACE(when);
      for (const auto &e : std::vector<std::vector<std::pair<int, double>>>{
               {{out[0], 1.0}}, {{out[0], 0.5}, {out[1], -2.0}, {0, 1.5}}, {{0, 1.0}, {2, -1.0}}}) {
        svec_packed rho = make_rho(env, e);
        price_compute_pivot_row(&a, &rho, lp->price_rowmat, s->cstatus, nullptr, clock);
        expect_row(a, reference(rho));
        svec_packed_free(env, &rho);
      }
    };
    check("disabled");
    // While the rows are out: a column flips to its upper bound and a
    // nonbasic column enters for the slack of row 0 (entries of disabled
    // rows are hidden from both).
    int flip = -1, enter = -1;
    for (int j = 0; j < n && (flip < 0 || enter < 0); j++) {
      if (s->cstatus[j] == 0 && flip < 0) flip = j;
      else if (s->cstatus[j] != 1 && enter < 0) enter = j;
    }
    ASSERT_GE(flip, 0);
    ASSERT_GE(enter, 0);
    s->cstatus[flip] = 2;
    price_row_matrix_flip_column(lp, flip, clock);
    const int slack0 = d->ncols_rng;
    if (s->cstatus[slack0] == 1) {
      price_row_matrix_remove_column(lp, enter, clock);
      s->cstatus[enter] = 1;
      s->cstatus[slack0] = 0;
      price_row_matrix_add_column(lp, slack0, clock);
    }
    check("changed while out");
    splx_disable_rows_restore(env, lp);
    ASSERT_TRUE(lp->price_rowmat->valid);
    check("enabled");
    int st = 0;
    price_row_matrix *fresh = price_row_matrix_alloc(env, m, rm->capacity, &st);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(price_row_matrix_build(env, fresh, lp, nullptr, nullptr, c.partitioned ? 1 : 0), 0);
    for (int i = 0; i < m; i++) {
      std::multiset<std::pair<int, double>> want, have;
      for (int64_t p = fresh->row_begin[i]; p < fresh->row_end[i]; p++)
        want.insert({fresh->col_index[p], fresh->value[p]});
      for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
        have.insert({rm->col_index[p], rm->value[p]});
      ASSERT_EQ(have, want) << "row " << i;
      if (c.partitioned)
        for (int k = 0; k <= rm->partitions; k++)
          ASSERT_EQ(rm->partition_starts[(int64_t)k * m + i],
                    fresh->partition_starts[(int64_t)k * m + i]);
    }
    price_row_matrix_free_at(env, &fresh);
    svec_indexed_free(env, &a);
    lp_free(env, &lp);
  }
}

// A row that was already out when the copy was built has no stash: bringing
// it back invalidates the copy, and the rebuilt copy is right.  Enabling
// counts every stashed structural entry, a column that became basic
// meanwhile included, and leaves that column out of the row.
TEST_F(RowMat, EnablingRowsWithoutStashOrWithBasicColumns) {
  make(12, 6, 3, false);
  const int row = 3;
  ASSERT_EQ(splx_disabled_rows_list_add(env, lp, 1, &row), 0);
  ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  splx_disable_rows_restore(env, lp);
  EXPECT_FALSE(lp->price_rowmat->valid);
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  svec_indexed a{};
  ASSERT_EQ(svec_indexed_alloc(env, &a, lp->data->ncols_slk), 0);
  svec_packed rho = make_rho(env, {{row, 1.0}, {1, -0.5}});
  detclock *clock = env_clock(env);
  price_compute_pivot_row(&a, &rho, lp->price_rowmat, lp->splx->cstatus, nullptr, clock);
  expect_row(a, reference(rho));

  // Row 3 holds columns 1, 2, 3, 7, 8 and 9 (three entries per column from
  // row j mod 6 on); column 2 becomes basic while the row is out.
  ASSERT_EQ(splx_disabled_rows_list_remove(env, lp, 1, &row), 0);
  ASSERT_EQ(splx_disable_rows_apply(env, lp), 0);
  const int pos = row;
  ASSERT_EQ(splx_disable_rows_at(env, lp, 1, &pos), 0);
  ASSERT_TRUE(lp->price_rowmat->valid);
  price_row_matrix_remove_column(lp, 2, clock);
  lp->splx->cstatus[2] = 1;
  std::vector<int> touched(n, -1), counts(n, 0);
  const int nt = price_row_matrix_enable_rows(env, lp, 1, &row, touched.data(), counts.data());
  ASSERT_EQ(nt, 6);
  std::set<int> listed(touched.begin(), touched.begin() + nt);
  EXPECT_EQ(listed, (std::set<int>{1, 2, 3, 7, 8, 9}));
  for (int j : listed) EXPECT_EQ(counts[j], 1);
  const price_row_matrix *rm = lp->price_rowmat;
  for (int64_t p = rm->row_begin[row]; p < rm->row_end[row]; p++) EXPECT_NE(rm->col_index[p], 2);
  // Closing the exclusion finds no stash left for the row: the copy is
  // dropped rather than filled twice.
  splx_disable_rows_restore(env, lp);
  EXPECT_FALSE(lp->price_rowmat->valid);
  svec_packed_free(env, &rho);
  svec_indexed_free(env, &a);
}

}  // namespace
