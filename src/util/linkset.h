// Linked index sets: intrusive circular doubly linked lists over the integers
// 0..n-1 kept in two index arrays with sentinels.  Membership tests, pushes and
// removals take constant time; nothing is allocated after creation.
//
// Invariant: e is in a list exactly when next[e] != e; an element in no list
// has next[e] == prev[e] == e.  A list is empty when its sentinel points to itself.
#pragma once
#include <cstdint>

struct klvenv;
struct detclock;

// One list; the sentinel is element n.
struct lset {
  int n;
  int count;
  int *next;  // n + 1 entries
  int *prev;  // n + 1 entries
};

// m lists over one element range; the sentinel of list L is n + L.  An element
// is in at most one list at a time.
struct lset_multi {
  int n;
  int m;
  int *next;  // n + m entries
  int *prev;  // n + m entries
};

int lset_create(klvenv *env, lset **out, int n);
void lset_free(klvenv *env, lset **holder);
void lset_clear(lset *set, detclock *clock);
void lset_push_front(lset *set, int e);
void lset_push_back(lset *set, int e);
void lset_remove(lset *set, int e);
inline bool lset_contains(const lset *set, int e) {
  return e >= 0 && e < set->n && set->next[e] != e;
}
inline int lset_first(const lset *set) { return set->next[set->n]; }  // n when empty

int lset_multi_create(klvenv *env, lset_multi **out, int n, int m);
void lset_multi_free(klvenv *env, lset_multi **holder);
void lset_multi_clear(klvenv *env, lset_multi *set);
void lset_multi_push_front(lset_multi *set, int e, int list);
void lset_multi_push_back(lset_multi *set, int e, int list);
void lset_multi_remove(lset_multi *set, int e);
inline bool lset_multi_contains(const lset_multi *set, int e) {
  return e >= 0 && e < set->n && set->next[e] != e;
}
// First element of a list, or its sentinel n + list when the list is empty.
inline int lset_multi_first(const lset_multi *set, int list) { return set->next[set->n + list]; }
