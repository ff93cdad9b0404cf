// In-place sorting of arrays and index permutations, binary search over
// sorted tables, array maxima and a bounded random integer.
//
// Every sort is one instance of the same fixed scheme (sort_template in
// sort.cpp): three elements or fewer by exchanges, Shell sort with halving gaps
// below 500 elements, heap sort from 500 on.  None of them is stable, but the
// order of equal keys is fixed by those steps, so equal inputs always give
// equal outputs.  The work (a fixed number of units per element, for n >= 4)
// is charged to the clock passed last.
#pragma once
#include <cstddef>
#include <cstdint>

struct detclock;

// Index members: permute `index`; the key of position p is keys[index[p]].
void sort_idx_by_double_asc(int64_t n, const double *keys, int *index, detclock *clock);
void sort_idx_by_double_desc(int64_t n, const double *keys, int *index, detclock *clock);
void sort_idx64_by_double_asc(int64_t n, const double *keys, int64_t *index, detclock *clock);
// Keys in the x87 extended format, stored in 16-byte slots.
void sort_idx_by_ext_asc(int64_t n, const long double *keys, int *index, detclock *clock);
void sort_idx_by_int_asc(int64_t n, const int *keys, int *index, detclock *clock);
void sort_idx64_by_int_asc(int64_t n, const int *keys, int64_t *index, detclock *clock);
void sort_idx_by_int64_asc(int64_t n, const int64_t *keys, int *index, detclock *clock);

// Direct members: permute the keys and move the payload arrays along.
void sort_int_asc(int64_t n, int *keys, detclock *clock);
void sort_int64_asc(int64_t n, int64_t *keys, detclock *clock);
void sort_double_asc(int64_t n, double *keys, detclock *clock);
void sort_double_desc(int64_t n, double *keys, detclock *clock);
void sort_int_asc_with_int(int64_t n, int *keys, int *p1, detclock *clock);
void sort_int_asc_with_double(int64_t n, int *keys, double *p1, detclock *clock);
void sort_int_asc_with_int_double(int64_t n, int *keys, int *p1, double *p2, detclock *clock);
void sort_double_asc_with_int(int64_t n, double *keys, int *p1, detclock *clock);
void sort_double_asc_with_int64(int64_t n, double *keys, int64_t *p1, detclock *clock);
void sort_double_asc_with_double(int64_t n, double *keys, double *p1, detclock *clock);
void sort_double_asc_with_int_int_double(int64_t n, double *keys, int *p1, int *p2, double *p3,
                                         detclock *clock);
void sort_double_desc_with_int(int64_t n, double *keys, int *p1, detclock *clock);
void sort_double_desc_with_int64(int64_t n, double *keys, int64_t *p1, detclock *clock);
void sort_double_desc_with_int_int(int64_t n, double *keys, int *p1, int *p2, detclock *clock);
void sort_double_desc_with_int_double(int64_t n, double *keys, int *p1, double *p2,
                                      detclock *clock);
// p2, p3 and p4 are arrays of 8-byte elements of any type, moved as raw words.
void sort_double_desc_with_int_int64x3(int64_t n, double *keys, int *p1, void *p2, void *p3,
                                       void *p4, detclock *clock);

// Lexicographic members: the first key array decides, the second breaks ties;
// both are permuted.
void sort_int_pair_asc_with_int64(int64_t n, int *k1, int *k2, int64_t *p1, detclock *clock);
void sort_double_pair_asc_with_int(int64_t n, double *k1, double *k2, int *p1, detclock *clock);
void sort_int_double_asc_with_int(int64_t n, int *k1, double *k2, int *p1, detclock *clock);

// Sorts n elements of `size` bytes with a comparison cmp(a, b) (negative, zero
// or positive; an element compared with itself must give 0).  n <= 1 does nothing.
typedef int (*sort_cmp_fn)(const void *a, const void *b);
void sort_generic(void *base, int64_t n, size_t size, sort_cmp_fn cmp, detclock *clock);
// Exchanges the contents of two blocks of `size` bytes.
void sort_swap_bytes(size_t size, void *a, void *b);

// Searches elements lo..hi (inclusive) of a table sorted consistently with
// cmp(key, element); returns an element for which cmp gives 0, or null.
void *bsearch_generic(const void *key, const void *base, uint32_t lo, uint32_t hi, size_t size,
                      sort_cmp_fn cmp);
// The same, returning the element's index with *status = 0, or 0 with
// *status = KLVERR_INDEX_RANGE (1200) when nothing matches.
uint32_t bsearch_generic_index(const void *key, const void *base, uint32_t lo, uint32_t hi,
                               size_t size, sort_cmp_fn cmp, int *status);

// Largest of a[0..n-1]; for n <= 0 the smallest value of the element type.
// One unit per element is charged.
int64_t util_int_max(int64_t n, const int *a, detclock *clock);
int64_t util_int64_max(int64_t n, const int64_t *a, detclock *clock);

// A random integer in 0..bound (inclusive) from a generator state word, which
// advances by two steps.
uint64_t random_int_upto(uint64_t *state, uint64_t bound);
