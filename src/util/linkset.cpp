// Linked index sets.  See linkset.h.
#include "util/linkset.h"

#include "env/detclock.h"
#include "env/mem.h"
#include "kalvo_constants.h"

namespace {

// Allocates a header of type T followed by two arrays of `entries` ints, all
// pointing to themselves.
template <class T> T *links_alloc(klvenv *env, int64_t entries) {
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(T), 1}, {sizeof(int), entries}, {sizeof(int), entries}}))
    return nullptr;
  auto *block = (unsigned char *)env_alloc(env, (size_t)size);
  if (!block) return nullptr;
  T *set = (T *)block;
  set->next = (int *)(block + mem_round16(sizeof(T)));
  set->prev = (int *)(block + mem_round16(sizeof(T)) + mem_round16(sizeof(int) * (uint64_t)entries));
  for (int64_t i = 0; i < entries; i++) set->next[i] = set->prev[i] = (int)i;
  return set;
}

inline void link_after(int *next, int *prev, int at, int e) {
  int f = next[at];
  next[e] = f;
  prev[e] = at;
  prev[f] = e;
  next[at] = e;
}

inline void unlink(int *next, int *prev, int e) {
  int a = prev[e], b = next[e];
  next[a] = b;
  prev[b] = a;
  next[e] = prev[e] = e;
}

}  // namespace

int lset_create(klvenv *env, lset **out, int n) {
  *out = nullptr;
  if (n < 0) return KLVERR_NO_MEMORY;
  int64_t entries = (int64_t)n + 1;
  lset *set = links_alloc<lset>(env, entries);
  if (!set) return KLVERR_NO_MEMORY;
  set->n = n;
  set->count = 0;
  detclock_charge(env_clock(env), 2 * (uint64_t)entries);
  *out = set;
  return 0;
}

void lset_free(klvenv *env, lset **holder) {
  if (holder) env_free_and_null(env, *holder);
}

void lset_clear(lset *set, detclock *clock) {
  uint64_t members = 0;
  int s = set->n;
  for (int e = set->next[s]; e != s; e = set->next[s]) {
    unlink(set->next, set->prev, e);
    set->count--;
    members++;
  }
  detclock_charge(clock ? clock : detclock_get_dummy(), 5 * members + 5);
}

void lset_push_front(lset *set, int e) {
  if (e < 0 || e >= set->n || set->next[e] != e) return;
  link_after(set->next, set->prev, set->n, e);
  set->count++;
}

void lset_push_back(lset *set, int e) {
  if (e < 0 || e >= set->n || set->next[e] != e) return;
  link_after(set->next, set->prev, set->prev[set->n], e);
  set->count++;
}

void lset_remove(lset *set, int e) {
  if (e < 0 || e >= set->n || set->next[e] == e) return;
  unlink(set->next, set->prev, e);
  set->count--;
}

int lset_multi_create(klvenv *env, lset_multi **out, int n, int m) {
  *out = nullptr;
  if (n < 0 || m < 0 || (int64_t)n + m > INT32_MAX) return KLVERR_NO_MEMORY;
  int64_t entries = (int64_t)n + m;
  lset_multi *set = links_alloc<lset_multi>(env, entries);
  if (!set) return KLVERR_NO_MEMORY;
  set->n = n;
  set->m = m;
  detclock_charge(env_clock(env), 2 * (uint64_t)entries);
  *out = set;
  return 0;
}

void lset_multi_free(klvenv *env, lset_multi **holder) {
  if (holder) env_free_and_null(env, *holder);
}

void lset_multi_clear(klvenv *env, lset_multi *set) {
  uint64_t members = 0;
  for (int list = 0; list < set->m; list++) {
    int s = set->n + list;
    for (int e = set->next[s]; e != s; e = set->next[s]) {
      unlink(set->next, set->prev, e);
      members++;
    }
  }
  detclock_charge(env_clock(env), 5 * members + 2 * (uint64_t)set->m);
}

void lset_multi_push_front(lset_multi *set, int e, int list) {
  if (e < 0 || e >= set->n || list < 0 || list >= set->m || set->next[e] != e) return;
  link_after(set->next, set->prev, set->n + list, e);
}

void lset_multi_push_back(lset_multi *set, int e, int list) {
  if (e < 0 || e >= set->n || list < 0 || list >= set->m || set->next[e] != e) return;
  int s = set->n + list;
  link_after(set->next, set->prev, set->prev[s], e);
}

void lset_multi_remove(lset_multi *set, int e) {
  if (e < 0 || e >= set->n || set->next[e] == e) return;
  unlink(set->next, set->prev, e);
}
