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

namespace lp_test {

// Counts the bytes and calls it serves; refuses every request once `budget`
// requests have been served (a negative budget never refuses).
struct test_allocator {
  mem_allocator base{};
  int64_t budget = -1;
  uint64_t bytes = 0;
  uint64_t calls = 0;

  bool refuse() {
    if (budget == 0) return true;
    if (budget > 0) budget--;
    return false;
  }
  static test_allocator *of(void *self) { return static_cast<test_allocator *>(self); }
  static void *do_alloc(void *self, size_t n) {
    test_allocator *t = of(self);
    if (t->refuse()) return nullptr;
    t->bytes += n;
    t->calls++;
    return std::malloc(n);
  }
  static void *do_calloc(void *self, size_t c, size_t n) {
    test_allocator *t = of(self);
    if (t->refuse()) return nullptr;
    t->bytes += c * n;
    t->calls++;
    return std::calloc(c, n);
  }
  static void *do_aligned(void *self, size_t al, size_t n) {
    test_allocator *t = of(self);
    if (t->refuse()) return nullptr;
    t->bytes += n;
    t->calls++;
    return std::aligned_alloc(al, (n + al - 1) / al * al);
  }
  static void *do_realloc(void *self, void *b, size_t n) {
    test_allocator *t = of(self);
    if (t->refuse()) return nullptr;
    t->bytes += n;
    t->calls++;
    return std::realloc(b, n);
  }
  static void do_free(void *, void *b) { std::free(b); }

  test_allocator() {
    base.self = this;
    base.alloc = do_alloc;
    base.calloc = do_calloc;
    base.aligned_alloc = do_aligned;
    base.realloc = do_realloc;
    base.free = do_free;
  }
};

inline int capture(void *h, const char *s) {
  *static_cast<std::string *>(h) += s;
  return 0;
}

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
    s.nrows = d->nrows;
    s.ncols = d->ncols;
    s.objsen = d->objsen;
    s.probtype = lp->probtype;
    s.nint = d->nint;
    s.obj.assign(d->obj, d->obj + d->ncols);
    s.lb.assign(d->lb, d->lb + d->ncols);
    s.ub.assign(d->ub, d->ub + d->ncols);
    s.rhs.assign(d->rhs, d->rhs + d->nrows);
    if (d->rngval) s.rng.assign(d->rngval, d->rngval + d->nrows);
    s.sense.assign(d->sense, d->sense + d->nrows);
    if (d->ctype) s.ctype.assign(d->ctype, d->ctype + d->ncols);
    for (int j = 0; j < d->ncols; j++) {
      std::vector<std::pair<int, double>> c;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
        c.emplace_back(d->matind[p], d->matval[p]);
      std::sort(c.begin(), c.end());
      s.cols.push_back(c);
    }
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
