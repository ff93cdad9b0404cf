// Ratio tests of the simplex codes: the record and its candidate arrays.
#include "simplex/ratio.h"

#include <cstring>

#include "env/mem.h"
#include "kalvo.h"

int ratio_work_create(klvenv *env, ratio_work **out, int n) {
  *out = nullptr;
  if (n < 1) n = 1;
  auto *rw = (ratio_work *)env_calloc(env, 1, sizeof(ratio_work));
  if (!rw) return KLVERR_NO_MEMORY;
  rw->capacity = n;
  rw->cand_index = env_alloc_array<int>(env, n);
  rw->cand_ratio = env_alloc_array<double>(env, n);
  rw->cand_alpha = env_alloc_array<double>(env, n);
  rw->flip_list = env_alloc_array<int>(env, n);
  rw->flip_cols = env_alloc_array<int>(env, n);
  rw->cand_mark = env_calloc_array<int>(env, n);
  if (!rw->cand_index || !rw->cand_ratio || !rw->cand_alpha || !rw->flip_list || !rw->flip_cols ||
      !rw->cand_mark) {
    ratio_work_free(env, &rw);
    return KLVERR_NO_MEMORY;
  }
  rw->flip_enabled = 1;
  rw->weighted_count = -1;
  rw->pivot_tol = 1e-8;
  rw->feas_tol = 1e-6;
  rw->result_index = -1;
  rw->leave_bound = 1;
  *out = rw;
  return 0;
}

void ratio_work_free(klvenv *env, ratio_work **holder) {
  if (!holder || !*holder) return;
  ratio_work *rw = *holder;
  env_free_and_null(env, rw->cand_index);
  env_free_and_null(env, rw->cand_ratio);
  env_free_and_null(env, rw->cand_alpha);
  env_free_and_null(env, rw->flip_list);
  env_free_and_null(env, rw->flip_cols);
  env_free_and_null(env, rw->cand_mark);
  env_free_and_null(env, *holder);
}
