#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "util/svec.h"

namespace {

// An indexed vector of dimension dim over its own storage, listing the first
// nnz positions (with values 1, 2, ...).
struct Indexed {
  std::vector<int> ind;
  std::vector<double> val;
  svec_indexed v{};
  Indexed(int dim, int nnz) : ind(dim), val(dim, 0.0) {
    v.dim = dim;
    v.nnz = 0;
    v.ind = ind.data();
    v.val = val.data();
    for (int k = 0; k < nnz; k++) svec_indexed_append(&v, k, k + 1.0);
  }
};

}  // namespace

// Which nnz take the pass over the list for dim = 9, read from the work charged.
TEST(SvecIndexed, PassChoiceAndChargesForDimNine) {
  struct Op {
    const char *name;
    std::function<void(svec_indexed *, detclock *)> run;
    int sparse_lo, sparse_hi;  // nnz range of the list pass
    uint64_t sparse_units, dense_units;  // per listed entry / per position
  };
  std::vector<double> y(9, 1.0);
  const Op ops[] = {
      {"clear", [](svec_indexed *v, detclock *c) { svec_indexed_clear(v, c); }, 1, 2, 2, 1},
      {"sumsq", [](svec_indexed *v, detclock *c) { svec_indexed_sumsq(v, c); }, 0, 5, 2, 1},
      {"axpy", [&](svec_indexed *v, detclock *c) { svec_indexed_axpy(y.data(), v, c, 2.0); }, 0, 5, 4, 2},
      {"add", [&](svec_indexed *v, detclock *c) { svec_indexed_add_to_dense(y.data(), v, c); }, 0, 7, 3, 2},
      {"add_abs", [&](svec_indexed *v, detclock *c) { svec_indexed_add_abs_to_dense(y.data(), v, c); }, 0, 7, 3, 2},
      {"dot", [&](svec_indexed *v, detclock *c) { svec_indexed_dot_dense(v, y.data(), c); }, 0, 7, 3, 2},
      {"max_abs", [](svec_indexed *v, detclock *c) { svec_indexed_max_abs(v, c); }, 0, 4, 2, 1},
  };
  for (const Op &op : ops) {
    for (int nnz = 0; nnz <= 9; nnz++) {
      if (op.name == std::string("clear") && nnz == 0) continue;  // returns at once
      Indexed x(9, nnz);
      detclock clk{};
      op.run(&x.v, &clk);
      bool sparse = nnz >= op.sparse_lo && nnz <= op.sparse_hi;
      uint64_t want = sparse ? op.sparse_units * nnz : op.dense_units * 9;
      EXPECT_EQ(clk.counter, want) << op.name << " nnz " << nnz;
    }
  }
  Indexed x(9, 5);
  detclock clk{};
  svec_indexed_axpy(y.data(), &x.v, &clk, 1.0);
  EXPECT_EQ(clk.counter, 20u);
  Indexed z(9, 6);
  svec_indexed_axpy(y.data(), &z.v, &clk, 1.0);
  EXPECT_EQ(clk.counter, 38u);
}

TEST(SvecIndexed, ResultsAgreeOnBothPasses) {
  // The same values listed sparsely (nnz 2) and with a long list (nnz 8).
  for (int nnz : {2, 8}) {
    Indexed x(9, 0);
    for (int k = 0; k < nnz; k++) svec_indexed_append(&x.v, 8 - k, k < 2 ? -3.0 + k : 0.0);
    detclock clk{};
    EXPECT_DOUBLE_EQ(svec_indexed_sumsq(&x.v, &clk), 13.0);
    EXPECT_DOUBLE_EQ(svec_indexed_max_abs(&x.v, &clk), 3.0);
    std::vector<double> y(9, 1.0);
    EXPECT_DOUBLE_EQ(svec_indexed_dot_dense(&x.v, y.data(), &clk), -5.0);
    svec_indexed_add_abs_to_dense(y.data(), &x.v, &clk);
    svec_indexed_axpy(y.data(), &x.v, &clk, 2.0);
    svec_indexed_add_to_dense(y.data(), &x.v, &clk);
    EXPECT_DOUBLE_EQ(y[8], 1.0 + 3.0 - 6.0 - 3.0);
    EXPECT_DOUBLE_EQ(y[7], 1.0 + 2.0 - 4.0 - 2.0);
    EXPECT_DOUBLE_EQ(y[0], 1.0);
  }
}

TEST(SvecIndexed, InitOverUnclearedBlockThenClear) {
  const int n = 10;
  std::vector<unsigned char> block((size_t)svec_indexed_size(n));
  EXPECT_EQ(block.size(), 48u + 80u);
  std::memset(block.data(), 0x7f, block.size());
  svec_indexed v;
  svec_indexed_init(&v, block.data(), n);
  EXPECT_EQ(v.nnz, -1);
  EXPECT_EQ((unsigned char *)v.val - block.data(), 48);
  detclock clk{};
  svec_indexed_clear(&v, &clk);
  EXPECT_EQ(v.nnz, 0);
  EXPECT_EQ(clk.counter, 10u);
  for (int p = 0; p < n; p++) EXPECT_EQ(v.val[p], 0.0);
  svec_indexed_clear(&v, &clk);  // empty list: nothing charged
  EXPECT_EQ(clk.counter, 10u);
  svec_indexed_append(&v, 4, 2.5);
  svec_indexed_append(&v, 10, 1.0);  // outside the dimension: ignored
  EXPECT_EQ(v.nnz, 1);
  svec_indexed_clear(&v, &clk);
  EXPECT_EQ(v.val[4], 0.0);
  EXPECT_EQ(clk.counter, 12u);

  svec_indexed_init(&v, nullptr, 3);
  EXPECT_EQ(v.val, nullptr);
}

TEST(SvecIndexed, AllocAndFree) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  svec_indexed v;
  EXPECT_EQ(svec_indexed_alloc(env, &v, 0), 0);
  EXPECT_EQ(v.dim, 0);
  EXPECT_EQ(v.nnz, 0);
  EXPECT_NE(v.ind, nullptr);
  EXPECT_EQ(svec_indexed_free(env, &v), 0);
  EXPECT_EQ(v.ind, nullptr);
  EXPECT_EQ(v.val, nullptr);
  EXPECT_EQ(svec_indexed_alloc(env, &v, -1), KLVERR_NO_MEMORY);
  EXPECT_EQ(v.ind, nullptr);
  EXPECT_EQ(v.dim, 0);
  ASSERT_EQ(svec_indexed_alloc(env, &v, 5), 0);
  for (int p = 0; p < 5; p++) EXPECT_EQ(v.val[p], 0.0);
  svec_indexed_free(env, &v);

  svec_packed pv;
  EXPECT_EQ(svec_packed_alloc(env, &pv, -3), KLVERR_NO_MEMORY);
  EXPECT_EQ(pv.ind, nullptr);
  ASSERT_EQ(svec_packed_alloc(env, &pv, 4), 0);
  svec_packed_append(&pv, 3, 1.0);
  svec_packed_free(env, &pv);
  EXPECT_EQ(pv.len, 0);
  EXPECT_EQ(pv.val, nullptr);
  svec_packed_free(env, nullptr);
  env_destroy(&env);
}

TEST(SvecIndexed, RebuildListCountsNaN) {
  Indexed x(6, 0);
  x.v.nnz = -1;
  x.val = {0.0, 1.0, 0.0, NAN, -0.0, 2.0};
  detclock clk{};
  svec_indexed_rebuild_list(&x.v, &clk);
  EXPECT_EQ(x.v.nnz, 3);
  EXPECT_EQ(std::vector<int>(x.ind.begin(), x.ind.begin() + 3), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(clk.counter, 9u);
}

TEST(SvecIndexed, PartitionMarked) {
  Indexed x(5, 0);
  for (int p : {3, 1, 4, 2}) svec_indexed_append(&x.v, p, 1.0);
  int mark[5] = {0, 1, 1, 0, 0};
  detclock clk{};
  EXPECT_EQ(svec_indexed_partition_marked(&x.v, mark, &clk), 2);
  EXPECT_EQ(std::vector<int>(x.ind.begin(), x.ind.begin() + 4), (std::vector<int>{2, 1, 4, 3}));
  EXPECT_EQ(clk.counter, 8u);

  struct Case {
    std::vector<int> marks;
    int expect;
  } cases[] = {{{1, 1, 1, 1, 1}, 4}, {{0, 0, 0, 0, 0}, 0}};
  for (auto &c : cases) {
    Indexed y(5, 0);
    for (int p : {3, 1, 4, 2}) svec_indexed_append(&y.v, p, 1.0);
    EXPECT_EQ(svec_indexed_partition_marked(&y.v, c.marks.data(), &clk), c.expect);
  }
  Indexed empty(5, 0);
  detclock c0{};
  EXPECT_EQ(svec_indexed_partition_marked(&empty.v, mark, &c0), 0);
  EXPECT_EQ(c0.counter, 0u);
}

namespace {
struct Packed {
  std::vector<int> ind;
  std::vector<double> val;
  svec_packed v{};
  Packed(std::vector<int> i, std::vector<double> x, size_t cap = 16) : ind(cap), val(cap) {
    v.ind = ind.data();
    v.val = val.data();
    for (size_t k = 0; k < i.size(); k++) svec_packed_append(&v, i[k], x[k]);
  }
  std::vector<int> indices() const { return std::vector<int>(ind.begin(), ind.begin() + v.len); }
  std::vector<double> values() const { return std::vector<double>(val.begin(), val.begin() + v.len); }
};
}  // namespace

TEST(SvecPacked, DropSmall) {
  Packed p({0, 1, 2, 3}, {1.0, 1e-14, -3.0, 0.0});
  detclock clk{};
  double smallest = 0;
  EXPECT_EQ(svec_packed_drop_small(&p.v, &smallest, &clk, 1e-13), 3.0);
  EXPECT_EQ(p.indices(), (std::vector<int>{0, 2}));
  EXPECT_EQ(p.values(), (std::vector<double>{1.0, -3.0}));
  EXPECT_EQ(smallest, 1.0);
  EXPECT_EQ(clk.counter, 12u);

  Packed e({}, {});
  detclock c0{};
  EXPECT_EQ(svec_packed_drop_small(&e.v, &smallest, &c0, 1e-13), 0.0);
  EXPECT_EQ(smallest, 1e75);
  EXPECT_EQ(c0.counter, 0u);
  EXPECT_EQ(svec_packed_drop_small(&e.v, nullptr, &c0, 1e-13), 0.0);
}

TEST(SvecPacked, DeleteRangeAndRemap) {
  Packed p({2, 5, 7, 9}, {1, 2, 3, 4});
  detclock clk{};
  svec_packed_delete_range(&p.v, 5, 7, &clk);
  EXPECT_EQ(p.indices(), (std::vector<int>{2, 6}));
  EXPECT_EQ(p.values(), (std::vector<double>{1, 4}));
  EXPECT_EQ(clk.counter, 4u + 8u);
  svec_packed_delete_range(&p.v, 9, 3, &clk);  // empty range
  EXPECT_EQ(p.indices(), (std::vector<int>{2, 6}));

  Packed q({0, 1, 2, 3}, {10, 11, 12, 13});
  int mark[] = {0, -1, 0, 0};
  int newidx[] = {5, 6, -1, 0};
  detclock c2{};
  svec_packed_remap(&q.v, mark, newidx, &c2);
  EXPECT_EQ(q.indices(), (std::vector<int>{5, 0}));
  EXPECT_EQ(q.values(), (std::vector<double>{10, 13}));
  EXPECT_EQ(c2.counter, 16u + 8u);
}

TEST(SvecPacked, DenseOperationsAndCharges) {
  Packed p({4, 0, 2}, {2.0, -1.0, 0.5});
  std::vector<double> y = {1, 1, 1, 1, 1};
  detclock clk{};
  EXPECT_DOUBLE_EQ(svec_packed_dot_dense(&p.v, y.data(), &clk), 1.5);
  svec_packed_add_to_dense(y.data(), &p.v, &clk);
  svec_packed_axpy(y.data(), &p.v, &clk, -2.0);
  EXPECT_EQ(y, (std::vector<double>{2, 1, 0.5, 1, -1}));
  svec_packed_scatter(y.data(), &p.v, &clk);
  EXPECT_EQ(y, (std::vector<double>{-1, 1, 0.5, 1, 2}));
  EXPECT_EQ(clk.counter, 36u);
  EXPECT_DOUBLE_EQ(svec_packed_sumsq(&p.v, &clk), 5.25);
  EXPECT_DOUBLE_EQ(svec_packed_max_abs(&p.v, &clk), 2.0);
  svec_packed_scale(&p.v, &clk, 2.0);
  EXPECT_EQ(p.values(), (std::vector<double>{4.0, -2.0, 1.0}));
  EXPECT_EQ(clk.counter, 45u);
  Packed d({}, {});
  svec_packed_copy(&d.v, &p.v, &clk);
  EXPECT_EQ(d.indices(), p.indices());
  EXPECT_EQ(d.values(), p.values());
  EXPECT_EQ(clk.counter, 57u);
  svec_packed_set_unit(&d.v, 7);
  EXPECT_EQ(d.indices(), (std::vector<int>{7}));
  EXPECT_EQ(d.values(), (std::vector<double>{1.0}));
  svec_packed_clear(&d.v);
  EXPECT_EQ(d.v.len, 0);
}

TEST(SvecPacked, ExtendedValues) {
  const int n = 3;
  std::vector<unsigned char> block((size_t)svec_packed_size_q(n));
  EXPECT_EQ(block.size(), 16u + 48u);
  svec_packed q;
  svec_packed_init_q(&q, block.data(), n);
  long double *vals = svec_packed_val_q(&q);
  q.ind[0] = 0;
  vals[0] = -7.25L;
  q.ind[1] = 1;
  vals[1] = 3.0L;
  q.len = 2;
  detclock clk{};
  EXPECT_EQ(svec_packed_max_abs_q(&q, &clk), 7.25);
  EXPECT_EQ(clk.counter, 2u);
  svec_packed_clear_q(&q);
  EXPECT_EQ(q.len, 0);

  // y += x * v in extended precision keeps what a double sum would lose.
  Packed p({0}, {1.0});
  long double y[1] = {1.0L};
  svec_packed_axpy_ext(y, &p.v, &clk, 1e-17);
  EXPECT_GT(y[0], 1.0L);
}

// A small matrix of three structural columns and two slack columns.
TEST(SvecPacked, ColumnsNegCombine) {
  std::vector<int> rows[3] = {{0, 2}, {2, 3}, {1}};
  std::vector<double> vals[3] = {{1.0, 2.0}, {3.0, 4.0}, {5.0}};
  int slack_row[2] = {3, 0};
  double slack_coef[2] = {1.0, -1.0};
  auto column = [&](int j, svec_packed *view) {
    if (j < 3) {
      view->len = (int)rows[j].size();
      view->ind = rows[j].data();
      view->val = vals[j].data();
      return true;
    }
    view->len = 1;
    view->ind = &slack_row[j - 3];
    view->val = &slack_coef[j - 3];
    return false;
  };
  Packed in({0, 1, 4}, {1.0, -1.0, 2.0});
  Packed out({}, {});
  int mark[4] = {0, 0, 0, 0};
  detclock clk{};
  svec_columns_neg_combine(&out.v, &in.v, mark, &clk, column);
  // -(1 * col0 - 1 * col1 + 2 * slack1): row 0: -(1 - 2) = 1; row 2: -(2 - 3) = 1; row 3: 4
  EXPECT_EQ(out.indices(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(out.values(), (std::vector<double>{1.0, 1.0, 4.0}));
  for (int r = 0; r < 4; r++) EXPECT_EQ(mark[r], 0);
  EXPECT_EQ(clk.counter, 4u * 3 + 4u * 4 + 2u * 3);

  // Entries that cancel stay in the result.
  Packed in2({0, 0}, {1.0, -1.0});
  svec_columns_neg_combine(&out.v, &in2.v, mark, &clk, column);
  EXPECT_EQ(out.indices(), (std::vector<int>{0, 2}));
  EXPECT_EQ(out.values(), (std::vector<double>{0.0, 0.0}));
}
