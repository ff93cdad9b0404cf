// Sparse index-to-value sets of the simplex state (superbasic sets, shift
// sets): constant-time membership, insertion and removal through a position
// map over the whole universe of indices.
#pragma once
#include <cstdint>

struct klvenv;
struct detclock;

struct splx_indexset {
  int capacity;   // slots in items and values
  int size;       // entries at positions 0..size-1
  int removals;   // entries removed since the owner last reset it
  int universe;   // possible indices; length of position
  int *items;
  double *values;
  int *position;  // entry position of each index, -1 when absent
};

void splx_indexset_init(splx_indexset *set, int universe);
void splx_indexset_free(klvenv *env, splx_indexset *set);
// Makes room for n entries in all (no put up to that size can fail); 0 or 1001.
int splx_indexset_reserve(klvenv *env, splx_indexset *set, int n);
int splx_indexset_put(klvenv *env, splx_indexset *set, int index, double value);
int splx_indexset_find(const splx_indexset *set, int index);
int splx_indexset_remove(splx_indexset *set, int index);
void splx_indexset_remove_at(splx_indexset *set, int p);
int splx_indexset_clear(splx_indexset *set, detclock *clock);
void splx_indexset_set_at(splx_indexset *set, int p, int index);
