// Sparse index-to-value sets of the simplex state.
#include "simplex/indexset.h"

#include "env/detclock.h"
#include "env/mem.h"
#include "kalvo.h"

void splx_indexset_init(splx_indexset *set, int universe) {
  set->capacity = 0;
  set->size = 0;
  set->removals = 0;
  set->universe = universe < 0 ? 0 : universe;
  set->items = nullptr;
  set->values = nullptr;
  set->position = nullptr;
}

void splx_indexset_free(klvenv *env, splx_indexset *set) {
  env_free_and_null(env, set->items);
  env_free_and_null(env, set->values);
  env_free_and_null(env, set->position);
  set->capacity = 0;
  set->size = 0;
  set->removals = 0;
}

int splx_indexset_put(klvenv *env, splx_indexset *set, int index, double value) {
  if (index < 0 || index >= set->universe) return KLVERR_BAD_ARGUMENT;
  if (set->position) {
    int p = set->position[index];
    if (p >= 0 && p < set->size && set->items[p] == index) {
      set->values[p] = value;
      return 0;
    }
  }
  if (set->size == set->capacity) {
    if (set->capacity == 0) {
      env_free_and_null(env, set->items);
      env_free_and_null(env, set->values);
      env_free_and_null(env, set->position);
      set->values = env_alloc_array<double>(env, 32);
      set->items = env_alloc_array<int>(env, 32);
      set->position = env_alloc_array<int>(env, set->universe);
      if (!set->values || !set->items || !set->position) {
        env_free_and_null(env, set->items);
        env_free_and_null(env, set->values);
        env_free_and_null(env, set->position);
        return KLVERR_NO_MEMORY;
      }
      for (int i = 0; i < set->universe; i++) set->position[i] = -1;
      set->capacity = 32;
    } else {
      if (set->capacity == 2147483647) return KLVERR_NO_MEMORY;
      int cap = set->capacity < 1073741824 ? 2 * set->capacity : 2147483647;
      auto *v = (double *)env_realloc(env, set->values, (size_t)cap * sizeof(double));
      if (!v) return KLVERR_NO_MEMORY;
      set->values = v;
      auto *it = (int *)env_realloc(env, set->items, (size_t)cap * sizeof(int));
      if (!it) return KLVERR_NO_MEMORY;
      set->items = it;
      set->capacity = cap;
    }
  }
  set->items[set->size] = index;
  set->values[set->size] = value;
  set->position[index] = set->size;
  set->size++;
  return 0;
}

int splx_indexset_reserve(klvenv *env, splx_indexset *set, int n) {
  if (n > set->universe) n = set->universe;
  if (n <= set->capacity) return 0;
  if (!set->position) {
    set->position = env_alloc_array<int>(env, set->universe);
    if (!set->position) return KLVERR_NO_MEMORY;
    for (int i = 0; i < set->universe; i++) set->position[i] = -1;
  }
  auto *v = (double *)(set->values ? env_realloc(env, set->values, (size_t)n * sizeof(double))
                                   : env_alloc(env, (size_t)n * sizeof(double)));
  if (!v) return KLVERR_NO_MEMORY;
  set->values = v;
  auto *it = (int *)(set->items ? env_realloc(env, set->items, (size_t)n * sizeof(int))
                                : env_alloc(env, (size_t)n * sizeof(int)));
  if (!it) return KLVERR_NO_MEMORY;
  set->items = it;
  set->capacity = n;
  return 0;
}

int splx_indexset_find(const splx_indexset *set, int index) {
  if (index < 0 || index >= set->universe || !set->position) return -1;
  int p = set->position[index];
  return (p >= 0 && p < set->size && set->items[p] == index) ? p : -1;
}

void splx_indexset_remove_at(splx_indexset *set, int p) {
  if (p < 0 || p >= set->size) return;
  int removed = set->items[p];
  int last = set->size - 1;
  if (p != last) {
    set->items[p] = set->items[last];
    set->values[p] = set->values[last];
    set->position[set->items[p]] = p;
  }
  set->position[removed] = -1;
  set->size--;
  set->removals++;
}

int splx_indexset_remove(splx_indexset *set, int index) {
  int p = splx_indexset_find(set, index);
  if (p >= 0) splx_indexset_remove_at(set, p);
  return p;
}

int splx_indexset_clear(splx_indexset *set, detclock *clock) {
  int n = set->size;
  if (set->position)
    for (int p = 0; p < n; p++) set->position[set->items[p]] = -1;
  set->removals += n;
  set->size = 0;
  if (clock) detclock_charge(clock, (uint64_t)n * 2);
  return n;
}

void splx_indexset_set_at(splx_indexset *set, int p, int index) {
  if (p < 0 || p >= set->size || index < 0 || index >= set->universe || !set->position) return;
  set->items[p] = index;
  set->position[index] = p;
}

// ---------------------------------------------------------------- more maintenance and readers

#include <cmath>

#include "lp/lp.h"

void splx_indexset_swap(splx_indexset *set, int p, int q) {
  if (p < 0 || q < 0 || p >= set->size || q >= set->size || p == q) return;
  int ip = set->items[p], iq = set->items[q];
  double vp = set->values[p];
  set->items[p] = iq;
  set->values[p] = set->values[q];
  set->items[q] = ip;
  set->values[q] = vp;
  set->position[iq] = p;
  set->position[ip] = q;
}

void splx_indexset_keep_free(splx_indexset *set, const int *status, detclock *clock) {
  int n = set->size;
  for (int p = set->size - 1; p >= 0; p--)
    if (status[set->items[p]] != 3) splx_indexset_remove_at(set, p);
  if (clock) detclock_charge(clock, 3 * (uint64_t)n);
}

void splx_indexset_subtract_from(const splx_indexset *set, double *v, detclock *clock) {
  for (int p = 0; p < set->size; p++) v[set->items[p]] -= set->values[p];
  if (clock) detclock_charge(clock, 2 * (uint64_t)set->size);
}

void splx_indexset_scatter(const splx_indexset *set, const klvlp *lp, double *col_values,
                           double *row_values, detclock *clock) {
  const lp_data *d = lp->data;
  for (int p = 0; p < set->size; p++) {
    int j = set->items[p];
    double v = set->values[p];
    if (j < d->ncols) {
      if (col_values) col_values[j] = v;
    } else if (j < d->ncols_rng) {
      if (row_values && d->matcnt[j] > 0) row_values[d->matind[d->matbeg[j]]] = v;
    } else if (j < d->ncols_work) {
      if (row_values) row_values[d->slack_row[j - d->ncols_rng]] = v;
    }
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)set->size);
}

void splx_indexset_scatter_mapped(const splx_indexset *set, double *dst, const int *map,
                                  detclock *clock) {
  for (int p = 0; p < set->size; p++) dst[map[set->items[p]]] = set->values[p];
  if (clock) detclock_charge(clock, 3 * (uint64_t)set->size);
}

double splx_indexset_dot(const splx_indexset *set, const double *v, int limit, detclock *clock) {
  double s = 0;
  for (int p = 0; p < set->size; p++)
    if (set->items[p] < limit) s += set->values[p] * v[set->items[p]];
  if (clock) detclock_charge(clock, 3 * (uint64_t)set->size);
  return s;
}

double splx_indexset_dot_bounds(const splx_indexset *set, const int *map, int limit,
                                const double *lower, const double *upper, detclock *clock) {
  double s = 0;
  for (int p = 0; p < set->size; p++) {
    int m = map[set->items[p]];
    if (m >= limit) continue;
    double v = set->values[p];
    if (v > 0)
      s += v * lower[m];
    else if (v < 0)
      s += v * upper[m];
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)set->size);
  return s;
}

double splx_indexset_dot_status(const splx_indexset *set, const int *map, const int *status,
                                int limit, const double *lower, const double *upper,
                                detclock *clock) {
  double s = 0;
  for (int p = 0; p < set->size; p++) {
    int m = map[set->items[p]];
    if (m >= limit) continue;
    if (status[m] == 0)
      s += set->values[p] * lower[m];
    else if (status[m] == 2)
      s += set->values[p] * upper[m];
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)set->size);
  return s;
}

double splx_indexset_sum_wrong_sign(const splx_indexset *set, const int *map, const int *status,
                                    int limit, detclock *clock) {
  double s = 0;
  for (int p = 0; p < set->size; p++) {
    int m = map[set->items[p]];
    if (m >= limit) continue;
    double v = set->values[p];
    if (status[m] == 3)
      s += std::fabs(v);
    else if (status[m] == 0 && v < 0)
      s -= v;
    else if (status[m] == 2 && v > 0)
      s += v;
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)set->size);
  return s;
}

int splx_indexset_max_unmarked(const splx_indexset *set, const double *v, const int *marks,
                               detclock *clock, double threshold) {
  int best = -1;
  double bv = threshold;
  for (int p = 0; p < set->size; p++) {
    int j = set->items[p];
    if (marks && marks[j]) continue;
    double a = std::fabs(v[j]);
    if (a > bv) {
      bv = a;
      best = p;
    }
  }
  if (clock) detclock_charge(clock, 3 * (uint64_t)set->size);
  return best;
}

int splx_indexset_max_gap(const splx_indexset *set, const double *a, const double *b,
                          const double *c, const int *marks, detclock *clock, double threshold) {
  int best = -1;
  double bv = threshold;
  for (int p = 0; p < set->size; p++) {
    int j = set->items[p];
    if (marks && marks[j]) continue;
    double g = set->values[p] < 0 ? std::fabs(a[j] - c[j]) : std::fabs(b[j] - a[j]);
    if (g > bv) {
      bv = g;
      best = p;
    }
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)set->size);
  return best;
}

void splx_indexset_negate(const splx_indexset *set, double *v, detclock *clock) {
  for (int p = 0; p < set->size; p++) v[set->items[p]] = -v[set->items[p]];
  if (clock) detclock_charge(clock, 2 * (uint64_t)set->size);
}
