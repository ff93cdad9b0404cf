// A deterministic LP through the public interface for tests of the basis
// change: m rows ('L', 'G', 'E' in turn, so some rows have slacks and some
// not), n columns with bounds 0 and 10 and costs (7j mod 5) - 2.  A linear
// congruential sequence from `seed` leaves out about a third of the entries
// and gives the others the values 1 + k/4, k = 0 .. spread - 1; row i has
// the right-hand side rhs_base + i.
#pragma once
#include <cstdint>
#include <vector>

#include "kalvo.h"

namespace kalvo_test {

inline KLVLPptr patterned_lp(KLVENVptr env, int m, int n, uint32_t seed, int spread,
                             double rhs_base) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "upd");
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0);
  for (int j = 0; j < n; j++) obj[j] = ((j * 7) % 5) - 2.0;
  KLVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  std::vector<int> beg(m), ind;
  std::vector<double> val, rhs(m);
  std::vector<char> sense(m);
  for (int i = 0; i < m; i++) {
    beg[i] = (int)ind.size();
    for (int j = 0; j < n; j++) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 3 == 0) continue;
      ind.push_back(j);
      val.push_back(1.0 + (double)((seed >> 8) % (uint32_t)spread) / 4.0);
    }
    rhs[i] = rhs_base + i;
    sense[i] = i % 3 == 0 ? 'L' : (i % 3 == 1 ? 'G' : 'E');
  }
  KLVaddrows(env, lp, 0, m, (int)ind.size(), rhs.data(), sense.data(), beg.data(), ind.data(),
             val.data(), nullptr, nullptr);
  return lp;
}

}  // namespace kalvo_test
