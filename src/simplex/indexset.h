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

struct klvlp;
void splx_indexset_swap(splx_indexset *set, int p, int q);
void splx_indexset_keep_free(splx_indexset *set, const int *status, detclock *clock);
// Readers over dense arrays (see the definitions for the exact sums).
void splx_indexset_subtract_from(const splx_indexset *set, double *v, detclock *clock);
void splx_indexset_scatter(const splx_indexset *set, const klvlp *lp, double *col_values,
                           double *row_values, detclock *clock);
void splx_indexset_scatter_mapped(const splx_indexset *set, double *dst, const int *map,
                                  detclock *clock);
double splx_indexset_dot(const splx_indexset *set, const double *v, int limit, detclock *clock);
double splx_indexset_dot_bounds(const splx_indexset *set, const int *map, int limit,
                                const double *lower, const double *upper, detclock *clock);
double splx_indexset_dot_status(const splx_indexset *set, const int *map, const int *status,
                                int limit, const double *lower, const double *upper,
                                detclock *clock);
double splx_indexset_sum_wrong_sign(const splx_indexset *set, const int *map, const int *status,
                                    int limit, detclock *clock);
int splx_indexset_max_unmarked(const splx_indexset *set, const double *v, const int *marks,
                               detclock *clock, double threshold);
int splx_indexset_max_gap(const splx_indexset *set, const double *a, const double *b,
                          const double *c, const int *marks, detclock *clock, double threshold);
void splx_indexset_negate(const splx_indexset *set, double *v, detclock *clock);
