// Extended-precision accumulator of the pricing's row-wise copy, needed once
// the factor works with extended values.
#include "env/mem.h"
#include "lp/lp.h"
#include "simplex/price.h"

int price_row_matrix_alloc_ext_acc(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->price_rowmat) return 0;
  int64_t n = lp->data->ncols_work > 0 ? lp->data->ncols_work : 0;
  void *acc = env_calloc(env, n > 0 ? (size_t)n : 1, sizeof(long double));
  if (!acc) return KLVERR_NO_MEMORY;
  env_free_and_null(env, lp->price_rowmat->accumulator);
  lp->price_rowmat->accumulator = acc;
  lp->price_rowmat->acc_len = n;
  return 0;
}
