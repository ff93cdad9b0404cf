// Helpers of the problem-object tests: an allocator that counts and can be
// told to refuse, an environment on it, and a snapshot of a problem's data.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/cache.h"
#include "support/log_capture.h"
#include "support/lp_snapshot.h"
#include "support/refusing_allocator.h"

namespace lp_test {

// Refuses every request once `budget` requests have been served.
using test_allocator = kalvo_test::budget_allocator;

using kalvo_test::capture;

// A top-level environment, optionally on a test allocator, whose error
// messages are collected.
struct env_holder {
  klvenv *env = nullptr;
  std::string errors;
  explicit env_holder(test_allocator *a = nullptr) {
    int st = 0;
    env = env_create(&st, 1, 1, nullptr, a ? &a->base : nullptr);
    EXPECT_NE(env, nullptr) << st;
    if (env) channel_add_func(env, env->chan_error, &errors, capture);
  }
  ~env_holder() {
    if (env) env_destroy(&env);
  }
};

// An environment whose warnings are collected too, and at most one problem,
// freed after each test.
struct ProblemTest : ::testing::Test {
  env_holder h;
  std::string warnings;
  klvlp *lp = nullptr;
  void SetUp() override {
    ASSERT_EQ(channel_add_func(h.env, h.env->chan_warning, &warnings, capture), 0);
  }
  void TearDown() override { lp_free(h.env, &lp); }
};

// What a user can see of a problem's stored data.
struct snapshot {
  int nrows = 0, ncols = 0, objsen = 0, probtype = 0, nint = 0;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::string sense, ctype;
  std::vector<std::vector<std::pair<int, double>>> cols;  // sorted entries per column
  std::vector<std::string> rownames, colnames;
  bool has_rownames = false, has_colnames = false;
  int pending_rows = 0, pending_cols = 0;
  int64_t pending_nnz = 0;

  static snapshot of(const klvlp *lp) {
    snapshot s;
    const lp_data *d = lp->data;
    kalvo_test::copy_problem_arrays(d, s);
    s.probtype = lp->probtype;
    s.nint = d->nint;
    s.has_rownames = d->rownames != nullptr;
    s.has_colnames = d->colnames != nullptr;
    for (int i = 0; d->rownames && i < nameset_count(d->rownames); i++)
      s.rownames.push_back(nameset_get(d->rownames, i));
    for (int j = 0; d->colnames && j < nameset_count(d->colnames); j++)
      s.colnames.push_back(nameset_get(d->colnames, j));
    if (const lp_pending *p = d->pending; p && !p->empty) {
      s.pending_rows = p->nrows;
      s.pending_cols = p->ncols;
      s.pending_nnz = p->nnz;
    }
    return s;
  }
  auto tie() const {
    return std::tie(nrows, ncols, objsen, probtype, nint, obj, lb, ub, rhs, rng, sense, ctype,
                    cols, rownames, colnames, has_rownames, has_colnames, pending_rows,
                    pending_cols, pending_nnz);
  }
  bool operator==(const snapshot &o) const { return tie() == o.tie(); }
};

// Entries of column j as (row, value), sorted by row.
inline std::vector<std::pair<int, double>> column(const klvlp *lp, int j) {
  return snapshot::of(lp).cols.at(j);
}

}  // namespace lp_test
