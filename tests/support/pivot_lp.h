// A small LP for the pivot operations, through the public interface:
//   max 3x + 2y + 4z
//   r0: x +  y + 2z <= 4
//   r1: 2x      + 3z <= 5
//   r2: 2x +  y + 3z <= 7
//   r3: x + y + z = 3 (equality, no slack)
//   0 <= x <= 2, y >= 0, z fixed at 0.5 (a fixed column for pivot-out)
#pragma once
#include <gtest/gtest.h>

#include "kalvo.h"

namespace kalvo_test {

inline KLVLPptr pivot_lp(KLVENVptr env, const char *name) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, name);
  const double obj[3] = {3, 2, 4}, lb[3] = {0, 0, 0.5}, ub[3] = {2, KLV_INFBOUND, 0.5};
  EXPECT_EQ(KLVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[4] = {4, 5, 7, 3};
  const char sense[4] = {'L', 'L', 'L', 'E'};
  const int beg[4] = {0, 3, 5, 8};
  const int ind[11] = {0, 1, 2, 0, 2, 0, 1, 2, 0, 1, 2};
  const double val[11] = {1, 1, 2, 2, 3, 2, 1, 3, 1, 1, 1};
  EXPECT_EQ(KLVaddrows(env, lp, 0, 4, 11, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  KLVchgobjsen(env, lp, KLV_MAX);
  return lp;
}

}  // namespace kalvo_test
