// The "wyndor" model on an environment of its own, for tests that work on
// the simplex records of a small problem:
//   max 3 x1 + 5 x2 + x3  s.t.  four <= rows,  x1, x2 >= 0,  0 <= x3 <= 10;
//   optimum x = (2, 6, 0), duals (0, 1.5, 1, 0).
#pragma once
#include <gtest/gtest.h>

#include "kalvo.h"

namespace kalvo_test {

struct WyndorLp : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  const double obj[3] = {3, 5, 1};
  const double rhs[4] = {4, 12, 18, 100};
  const int beg[3] = {0, 3, 6}, cnt[3] = {3, 3, 3};
  const int ind[9] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
  const double val[9] = {1, 3, 1, 2, 2, 1, 1, 2, 1};

  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    lp = KLVcreateprob(env, &st, "wyndor");
    ASSERT_NE(lp, nullptr);
    double lb[] = {0, 0, 0}, ub[] = {1e20, 1e20, 10};
    char sense[] = "LLLL";
    ASSERT_EQ(KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                        nullptr),
              0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }

  // Start values x with the row activities as slacks (the slack of row 1
  // off by ds) and the reduced costs of the duals pi.
  void start(const double *x, const double *pi, double ds = 0.0) {
    double slack[4], dj[3];
    for (int i = 0; i < 4; i++) slack[i] = rhs[i] + (i == 1 ? ds : 0.0);
    for (int j = 0; j < 3; j++) {
      dj[j] = obj[j];
      for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
        slack[ind[k]] -= val[k] * x[j];
        dj[j] -= val[k] * pi[ind[k]];
      }
    }
    ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x, slack, dj, pi), 0);
  }
};

}  // namespace kalvo_test
