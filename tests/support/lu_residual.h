// The worst relative residual of FTRAN and BTRAN with the factor of a
// problem of the factor tests, against its basis matrix, for a random
// right-hand side drawn from `g`.
#pragma once
#include <algorithm>
#include <random>
#include <vector>

#include "factor/lu_fixture.h"

namespace kalvo_test {

inline double worst_residual(lu_test::basis_problem &bp, std::mt19937 &g) {
  const int m = bp.m;
  detclock *clock = env_clock(bp.env());
  std::uniform_real_distribution<double> val(-1, 1);
  std::vector<double> b((size_t)m), x((size_t)m);
  for (auto &v : b) v = val(g);
  lu_ftran_dense(bp.f(), x.data(), b.data(), clock);
  const double r1 = lu_test::rel_residual(bp.times(x), b);
  lu_btran_dense(bp.f(), x.data(), b.data(), clock);
  const double r2 = lu_test::rel_residual(bp.times_t(x), b);
  return std::max(r1, r2);
}

}  // namespace kalvo_test
