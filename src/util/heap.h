// Integer heaps, indexed priority heaps over items 0..n-1 keyed by doubles,
// and the candidate selector of the simplex pricing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

struct klvenv;

// ---------------------------------------------------------------------------
// Plain binary heap of ints, used either as a min-heap or as a max-heap (never
// both on one record).  The children of position k are 2k+1 and 2k+2.
struct heap_int {
  int capacity;
  int count;
  int *items;
};

int heap_int_create(klvenv *env, heap_int *heap, int capacity);
void heap_int_free(klvenv *env, heap_int *heap);
// Pushes return KLVERR_BAD_ARGUMENT (1003) and change nothing when the heap is
// full; pops of an empty heap return 0 and change nothing.
int heap_int_push_min(heap_int *heap, int value);
int heap_int_pop_min(heap_int *heap);
int heap_int_push_max(heap_int *heap, int value);
int heap_int_pop_max(heap_int *heap);

// ---------------------------------------------------------------------------
// Indexed binary min-heap.  `heap` lists the items in heap order, key[item] is
// the item's key and position[item] its position in `heap` (-1 once removed).
// A capacity of -1 marks arrays that belong to the caller (never grown).
struct heap_prio32 {
  int *heap;
  double *key;
  int *position;
  int size;
  int capacity;
};

heap_prio32 *heap_prio32_create(klvenv *env, int capacity, int *status);
void heap_prio32_free(klvenv *env, heap_prio32 **holder);
void heap_prio32_clear(heap_prio32 *h);
// Inserting an item already in the heap updates its key instead.
int heap_prio32_insert(klvenv *env, heap_prio32 *h, int item, double key);
void heap_prio32_update(heap_prio32 *h, int item, double key);
// Removes an item (nothing when it is not in the heap); its key becomes `value`.
void heap_prio32_remove(heap_prio32 *h, int item, double value);
// Makes the caller's arrays the heap (capacity -1) and inserts the `count`
// items of `list` (which becomes the heap array) in list order, with the keys
// already stored in `keys`.
void heap_prio32_build(klvenv *env, heap_prio32 *h, int count, int *list, double *keys,
                       int *positions);
// Deterministic variants: ties of equal keys go to the smaller item number.
int heap_prio32_insert_det(klvenv *env, heap_prio32 *h, int item, double key);
void heap_prio32_update_det(heap_prio32 *h, int item, double key);
void heap_prio32_remove_det(heap_prio32 *h, int item, double value);
void heap_prio32_build_det(klvenv *env, heap_prio32 *h, int count, int *list, double *keys,
                           int *positions);

// ---------------------------------------------------------------------------
// Candidate selector of the pricing: chooses the candidate with the most
// negative key either by scanning all candidates (mode 1) or from a heap of
// the candidates (mode 0), switching by the measured number of changes per
// selection.  Mode 2 returns to scanning at the next update.
enum : int { PRICE_CANDHEAP_HEAP = 0, PRICE_CANDHEAP_SCAN = 1, PRICE_CANDHEAP_IDLE = 2 };

struct price_candheap {
  int dimension;
  int *position;  // -1: not a candidate
  int *list;
  double *keys;
  double changes;      // decaying sum of the changed entries reported
  int64_t selections;  // selections since the last reset
  int fresh;
  int mode;
  int ordered;       // 1: equal keys go to the lower index in heap mode too (0 at init)
  heap_prio32 heap;  // capacity -1 over position, list and keys
  // Where the weight array lives (the address of the weight-array pointer of
  // the pricing's bias record); null, or a null array, means weight 1.
  double *const *weights;
};

int64_t price_candheap_size(int n);
void price_candheap_init(price_candheap *c, void *buffer, int n, double *const *weights);
void price_candheap_reset(price_candheap *c);
void price_candheap_invalidate(price_candheap *c);

// Weighted variant: key of j = values[j] * weight[j].
int price_candheap_select(klvenv *env, price_candheap *c, const double *values);
void price_candheap_update(klvenv *env, price_candheap *c, const double *values, int count,
                           const int *changed);
// Scaled variant: key of j = values[j] / divisors[j] * weight[j].
int price_candheap_select_scaled(klvenv *env, price_candheap *c, const double *values,
                                 const double *divisors);
void price_candheap_update_scaled(klvenv *env, price_candheap *c, const double *values,
                                  const double *divisors, int count, const int *changed);
// Bounded variant: key of j = values[j]; j is a candidate when values[j] < -tol,
// eligible[j] != 0, lower[j] > -1e20 and upper[j] < 1e20.
int price_candheap_select_bounded(klvenv *env, price_candheap *c, const double *values,
                                  const int *eligible, const double *lower, const double *upper,
                                  double tol);
void price_candheap_update_bounded(klvenv *env, price_candheap *c, const double *values, int count,
                                   const int *changed, const int *eligible, double tol,
                                   const double *lower, const double *upper);

// ---------------------------------------------------------------------------
// Reentrant ctime: the C library's text for *t in buf (at least
// UTIL_CTIME_BUFSIZE bytes); an empty text when the time cannot be shown.
constexpr size_t UTIL_CTIME_BUFSIZE = 26;
char *util_ctime_r(const time_t *t, char *buf);
