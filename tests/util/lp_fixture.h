// Small problems built directly from arrays for the tests of the start copies
// and the matrix compression.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "lp/lp.h"
#include "support/log_capture.h"

namespace lp_fixture {

using kalvo_test::capture;

// Copies a vector into a new array of `cap` entries on the environment's allocator.
template <class T> T *env_array(klvenv *env, const std::vector<T> &v, int64_t cap) {
  T *a = env_calloc_array<T>(env, cap);
  if (a && !v.empty()) std::memcpy(a, v.data(), v.size() * sizeof(T));
  return a;
}

// Column-wise problem data with room beyond the counts.
struct problem_data {
  int nrows = 0, ncols = 0, objsen = 1;
  int rowspace = 1, colspace = 1;
  int64_t nzspace = 1;
  std::vector<double> obj, rhs, lb, ub;
  std::vector<char> sense;
  std::vector<int64_t> matbeg;
  std::vector<int> matcnt, matind;
  std::vector<double> matval;
};

// Builds the problem; the arrays are handed over to it.
inline klvlp *build(klvenv *env, const problem_data &p, nameset *colnames = nullptr,
                    nameset *rownames = nullptr) {
  char *name = env_array(env, std::vector<char>{'t', 0}, 2);
  double *obj = env_array(env, p.obj, p.colspace), *lb = env_array(env, p.lb, p.colspace),
         *ub = env_array(env, p.ub, p.colspace), *rhs = env_array(env, p.rhs, p.rowspace),
         *val = env_array(env, p.matval, p.nzspace);
  char *sense = env_array(env, p.sense, p.rowspace);
  int64_t *beg = env_array(env, p.matbeg, p.colspace);
  int *cnt = env_array(env, p.matcnt, p.colspace), *ind = env_array(env, p.matind, p.nzspace);
  double *rng = nullptr;
  char *ctype = nullptr;
  int st = 0;
  klvlp *lp = lp_construct(env, &st, &name, p.ncols, p.nrows, p.objsen, &obj, &rhs, &sense, &beg,
                           &cnt, &ind, &val, &lb, &ub, &rng, &colnames, &rownames, p.colspace,
                           p.rowspace, p.nzspace, &ctype);
  EXPECT_EQ(st, 0);
  return lp;
}

// A problem with the given senses and ncols columns; column j has the entry
// j + 1 in row j mod nrows.
inline problem_data simple(const char *senses, int ncols, int objsen = 1) {
  problem_data p;
  p.nrows = (int)std::strlen(senses);
  p.ncols = ncols;
  p.objsen = objsen;
  p.rowspace = p.nrows + 3;
  p.colspace = ncols + 3;
  p.nzspace = ncols + 5;
  p.sense.assign(senses, senses + p.nrows);
  for (int i = 0; i < p.nrows; i++) p.rhs.push_back(i + 1.0);
  for (int j = 0; j < ncols; j++) {
    p.obj.push_back(j + 1.0);
    p.lb.push_back(0.0);
    p.ub.push_back(10.0);
    p.matbeg.push_back(j);
    p.matcnt.push_back(p.nrows ? 1 : 0);
    p.matind.push_back(p.nrows ? j % p.nrows : 0);
    p.matval.push_back(j + 1.0);
  }
  return p;
}

}  // namespace lp_fixture
