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
