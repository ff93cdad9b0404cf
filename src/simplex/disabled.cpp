// Disabled-row record: life cycle and resizing with the problem.
#include "simplex/disabled.h"

#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"

namespace {
splx_disabled_rows *record_of(const klvlp *lp) {
  return (lp && lp->data) ? lp->data->disabled : nullptr;
}
void drop_saved(klvenv *env, splx_disabled_rows *r) {
  env_free_and_null(env, r->saved_block);
  r->col_counts = nullptr;
  r->touched_cols = nullptr;
  r->scratch = nullptr;
  r->saved_rhs = nullptr;
  r->saved_rng = nullptr;
  r->saved_ends = nullptr;
  r->saved_counts = nullptr;
}
int make_position_map(klvenv *env, splx_disabled_rows *r, int m) {
  env_free_and_null(env, r->row_work);
  env_free_and_null(env, r->position);
  r->position = env_alloc_array<int>(env, m);
  r->row_work = env_calloc_array<int>(env, m);
  if (!r->position || !r->row_work) {
    env_free_and_null(env, r->position);
    env_free_and_null(env, r->row_work);
    return KLVERR_NO_MEMORY;
  }
  for (int i = 0; i < m; i++) r->position[i] = -1;
  for (int k = 0; k < r->count; k++)
    if (r->rows[k] >= 0 && r->rows[k] < m) r->position[r->rows[k]] = k;
  return 0;
}
}  // namespace

int splx_disabled_rows_create(klvenv *env, klvlp *lp, splx_disabled_rows **out) {
  *out = nullptr;
  auto *r = (splx_disabled_rows *)env_calloc(env, 1, sizeof(splx_disabled_rows));
  if (!r) return KLVERR_NO_MEMORY;
  int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  r->col_work = env_calloc_array<int>(env, n);
  if (!r->col_work || make_position_map(env, r, m)) {
    env_free_and_null(env, r->col_work);
    env_free(env, r);
    return KLVERR_NO_MEMORY;
  }
  *out = r;
  return 0;
}

void splx_disabled_rows_free(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return;
  drop_saved(env, r);
  env_free_and_null(env, r->rows);
  env_free_and_null(env, r->position);
  env_free_and_null(env, r->row_work);
  env_free_and_null(env, r->col_work);
  env_free_and_null(env, r->row_ends);
  env_free_and_null(env, lp->data->disabled);
}

void splx_disabled_rows_drop_saved(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (r) drop_saved(env, r);
}

int splx_disabled_rows_cols_added(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return 0;
  env_free_and_null(env, r->col_work);
  int n = lp_get_numcols(env, lp);
  r->col_work = env_calloc_array<int>(env, n > 0 ? n : 1);
  return r->col_work ? 0 : KLVERR_NO_MEMORY;
}

int splx_disabled_rows_rows_added(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return 0;
  return make_position_map(env, r, lp_get_numrows(env, lp));
}

int splx_disabled_rows_rows_deleted(klvenv *, klvlp *) { return 0; }
int splx_disabled_rows_setrows_deleted(klvenv *, klvlp *) { return 0; }

int splx_disabled_rows_alloc_row_ends(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r || r->row_ends) return 0;
  r->row_ends = env_calloc_array<int64_t>(env, lp->data->nrows);
  return r->row_ends ? 0 : KLVERR_NO_MEMORY;
}

void splx_disabled_rows_free_row_ends(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (r) env_free_and_null(env, r->row_ends);
}

bool splx_has_disabled_rows(const klvlp *lp) {
  const splx_disabled_rows *r = record_of(lp);
  return r && r->count > 0;
}
