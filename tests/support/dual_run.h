// The dual simplex driver run on a problem with the environment's own
// settings (no base counts, no timer), as the optimize entry runs it.
#pragma once

#include "env/params.h"
#include "simplex/dual.h"

namespace kalvo_test {

inline int run_dual_main(klvenv *env, klvlp *lp) {
  double mk = param_dbl(env, KLV_PARAM_EPMRK);
  int aborted = 0, retry = 1;
  return dual_simplex_main(env, lp, 0, 0, 0, nullptr, 0, &mk, &aborted, &retry, 0);
}

}  // namespace kalvo_test
