// Two small LPs copied in through the problem's own interface, and a fixture
// that holds one of them on an environment of its own:
//  - max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x <= 3,  y >= 0:
//    optimum 11 at (3, 1);
//  - min x + y + z  s.t.  x + y >= 2,  x + 3y + z >= 3,  y + 2z >= 1,
//    x, y, z >= 0: optimum 2 (1 without the first row); the slack basis is
//    dual feasible and primal infeasible.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "lp/lp.h"
#include "support/env_fixture.h"

namespace kalvo_test {

// A new problem holding the columns given; null (with a test failure) when
// it cannot be built.
inline klvlp *copy_small_lp(klvenv *env, const char *name, int ncols, int nrows, int objsen,
                            const double *obj, const double *rhs, const char *sense,
                            const int64_t *beg, const int *cnt, const int *ind,
                            const double *val, const double *lb, const double *ub) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, name);
  EXPECT_NE(lp, nullptr) << st;
  if (!lp) return nullptr;
  st = lp_copy_lp(env, lp, ncols, nrows, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                  nullptr, nullptr, nullptr);
  EXPECT_EQ(st, 0);
  if (st) lp_free(env, &lp);
  return lp;
}

// The maximisation with two rows and two columns.
inline klvlp *small_max_lp(klvenv *env, const char *name) {
  const int64_t beg[] = {0, 2};
  const int cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
  const double val[] = {1, 1, 1, 3}, obj[] = {3, 2}, rhs[] = {4, 6}, lb[] = {0, 0},
               ub[] = {3, 1e20};
  const char sense[] = {'L', 'L'};
  return copy_small_lp(env, name, 2, 2, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub);
}

// The minimisation with three rows and three columns.
inline klvlp *small_min_lp(klvenv *env, const char *name) {
  const int64_t beg[] = {0, 2, 5};
  const int cnt[] = {2, 3, 2}, ind[] = {0, 1, 0, 1, 2, 1, 2};
  const double val[] = {1, 1, 1, 3, 1, 1, 2}, obj[] = {1, 1, 1}, rhs[] = {2, 3, 1},
               lb[] = {0, 0, 0}, ub[] = {1e20, 1e20, 1e20};
  const char sense[] = {'G', 'G', 'G'};
  return copy_small_lp(env, name, 3, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub);
}

// An environment and at most one problem, freed after each test.
struct SmallLpTest : EnvTest {
  klvlp *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    EnvTest::TearDown();
  }
  void load(const char *name = "small_max") {
    lp = small_max_lp(env, name);
    ASSERT_NE(lp, nullptr);
  }
  void load_min(const char *name = "small_min") {
    lp = small_min_lp(env, name);
    ASSERT_NE(lp, nullptr);
  }
};

}  // namespace kalvo_test
