// Models given as the arrays of a whole-data copy, shared by the tests of
// copying in, adding and deleting rows and columns.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "env/mem.h"
#include "lp/lp.h"
#include "util/check.h"

namespace lp_model {

struct model {
  int ncols = 0, nrows = 0, objsen = 1;
  std::vector<double> obj, rhs, lb, ub, rng;  // rng empty: no range values
  std::string sense;
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<double> val;
  std::vector<const char *> colnames, rownames;  // empty: no names

  // Empty arrays are handed over as null pointers.
  template <class T> static const T *ptr(const std::vector<T> &v) {
    return v.empty() ? nullptr : v.data();
  }
  int copy_into(klvenv *env, klvlp *lp) const {
    return lp_copy_lp(env, lp, ncols, nrows, objsen, ptr(obj), ptr(rhs),
                      sense.empty() ? nullptr : sense.data(), ptr(beg), ptr(cnt), ptr(ind),
                      ptr(val), ptr(lb), ptr(ub), ptr(rng), ptr(colnames), ptr(rownames));
  }
};

// Three rows 'L', 'R', 'G' and four columns.  Column 1 leaves a free slot
// (holding an index no row has) before column 2, and column 2 holds an exact
// zero that the copy drops.
inline model small() {
  model m;
  m.ncols = 4;
  m.nrows = 3;
  m.objsen = -1;
  m.obj = {1, 2, 3, 4};
  m.rhs = {5, 6, 7};
  m.sense = "LRG";
  m.rng = {0, 2, 0};
  m.lb = {0, -1e30, 1, 0};
  m.ub = {10, 1e30, 2, 3};
  m.beg = {0, 2, 4, 7};
  m.cnt = {2, 1, 3, 1};
  m.ind = {0, 1, 2, 99, 0, 1, 2, 1};
  m.val = {1, 2, 3, 0, 4, 0, 5, 6};
  return m;
}

// A model of nrows x ncols with about `per_row` entries in each row,
// deterministic, every sense but 'R'.
inline model grid(int nrows, int ncols, int per_row) {
  model m;
  m.nrows = nrows;
  m.ncols = ncols;
  std::vector<std::vector<std::pair<int, double>>> cols(ncols);
  for (int i = 0; i < nrows; i++) {
    m.rhs.push_back(i % 7 + 1.0);
    m.sense.push_back("LEG"[i % 3]);
    for (int k = 0; k < per_row; k++) {
      int j = (i * 7 + k * 5) % ncols;
      bool seen = false;
      for (auto &e : cols[j]) seen = seen || e.first == i;
      if (!seen) cols[j].emplace_back(i, 1.0 + (i + j) % 5);
    }
  }
  for (int j = 0; j < ncols; j++) {
    m.obj.push_back(j % 4 - 1.5);
    m.lb.push_back(j % 3 == 0 ? -1e20 : 0.0);
    m.ub.push_back(j % 2 ? 10.0 + j : 1e20);
    m.beg.push_back((int64_t)m.ind.size());
    m.cnt.push_back((int)cols[j].size());
    for (auto &e : cols[j]) {
      m.ind.push_back(e.first);
      m.val.push_back(e.second);
    }
  }
  return m;
}

inline klvlp *make(klvenv *env, const model &m) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "m");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(m.copy_into(env, lp), 0);
  EXPECT_EQ(problem_check(env, lp), 0);
  return lp;
}

// A warm start with every part: statuses, primal and dual values, norms.
inline void full_start(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  ASSERT_EQ(lp_new_warmstart(env, lp), 0);
  lp_warmstart *ws = lp->warmstart;
  ws->cstat = env_calloc_array<int>(env, d->colspace);
  ws->rstat = env_calloc_array<int>(env, d->rowspace);
  ws->x = env_calloc_array<double>(env, d->colspace);
  ws->slack = env_calloc_array<double>(env, d->rowspace);
  ws->dj = env_calloc_array<double>(env, d->colspace);
  ws->pi = env_calloc_array<double>(env, d->rowspace);
  ws->cpnorm = env_calloc_array<double>(env, d->colspace);
  ws->rpnorm = env_calloc_array<double>(env, d->rowspace);
  ws->dnorm = env_calloc_array<double>(env, d->rowspace);
  ws->dnorm_head = env_calloc_array<int>(env, d->rowspace);
  ASSERT_TRUE(ws->cstat && ws->rstat && ws->x && ws->slack && ws->dj && ws->pi && ws->cpnorm &&
              ws->rpnorm && ws->dnorm && ws->dnorm_head);
}

}  // namespace lp_model
