// Integer heaps, indexed priority heaps and the pricing candidate selector.
#include "util/heap.h"

#include <climits>
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "kalvo_constants.h"

// ---------------------------------------------------------------------------
// Integer heap.

int heap_int_create(klvenv *env, heap_int *heap, int capacity) {
  heap->capacity = 0;
  heap->count = 0;
  heap->items = nullptr;
  if (capacity < 0) return KLVERR_NO_MEMORY;
  heap->items = env_alloc_array<int>(env, capacity);
  if (!heap->items) return KLVERR_NO_MEMORY;
  heap->capacity = capacity;
  return 0;
}

void heap_int_free(klvenv *env, heap_int *heap) {
  env_free_and_null(env, heap->items);
  heap->capacity = 0;
  heap->count = 0;
}

namespace {

struct MinOrder {
  static bool before(int a, int b) { return a < b; }
};
struct MaxOrder {
  static bool before(int a, int b) { return a > b; }
};

// Moves the value up while its parent must come after it; an equal parent stops it.
template <class O> int heap_int_push(heap_int *heap, int value) {
  if (heap->count >= heap->capacity || !heap->items) return KLVERR_BAD_ARGUMENT;
  int *a = heap->items;
  int k = heap->count++;
  while (k > 0) {
    int parent = (k + 1) / 2 - 1;
    if (!O::before(value, a[parent])) break;
    a[k] = a[parent];
    k = parent;
  }
  a[k] = value;
  return 0;
}

template <class O> int heap_int_pop(heap_int *heap) {
  if (heap->count <= 0) return 0;
  int *a = heap->items;
  int top = a[0];
  int n = --heap->count;
  if (n == 0) return top;
  int v = a[n];
  int k = 0;
  for (;;) {
    int l = 2 * k + 1, r = l + 1, c;
    if (r < n) {
      c = O::before(a[l], a[r]) ? l : r;  // the left child only when strictly better
    } else if (l < n) {
      c = l;
    } else {
      break;
    }
    if (!O::before(a[c], v)) break;
    a[k] = a[c];
    k = c;
  }
  a[k] = v;
  return top;
}

}  // namespace

int heap_int_push_min(heap_int *heap, int value) { return heap_int_push<MinOrder>(heap, value); }
int heap_int_pop_min(heap_int *heap) { return heap_int_pop<MinOrder>(heap); }
int heap_int_push_max(heap_int *heap, int value) { return heap_int_push<MaxOrder>(heap, value); }
int heap_int_pop_max(heap_int *heap) { return heap_int_pop<MaxOrder>(heap); }

// ---------------------------------------------------------------------------
// Indexed priority heap.

namespace {

// Order on the keys alone: equal keys are never exchanged.
struct KeyOrder {
  static bool less(const heap_prio32 *h, int a, int b) { return h->key[a] < h->key[b]; }
};
// Order on (key, item).
struct KeyItemOrder {
  static bool less(const heap_prio32 *h, int a, int b) {
    double ka = h->key[a], kb = h->key[b];
    return ka < kb || (ka == kb && a < b);
  }
};

template <class O> int sift_up(heap_prio32 *h, int pos) {
  int *hp = h->heap;
  int item = hp[pos];
  while (pos > 0) {
    int parent = (pos - 1) / 2;
    int p = hp[parent];
    if (!O::less(h, item, p)) break;
    hp[pos] = p;
    h->position[p] = pos;
    pos = parent;
  }
  hp[pos] = item;
  h->position[item] = pos;
  return pos;
}

template <class O> void sift_down(heap_prio32 *h, int pos) {
  int *hp = h->heap;
  int n = h->size;
  int item = hp[pos];
  for (;;) {
    int l = 2 * pos + 1, r = l + 1, c;
    if (r < n) {
      c = O::less(h, hp[l], hp[r]) ? l : r;
    } else if (l < n) {
      c = l;
    } else {
      break;
    }
    int ci = hp[c];
    if (!O::less(h, ci, item)) break;
    hp[pos] = ci;
    h->position[ci] = pos;
    pos = c;
  }
  hp[pos] = item;
  h->position[item] = pos;
}

bool prio_contains(const heap_prio32 *h, int item) {
  int pos = h->position[item];
  return pos >= 0 && pos < h->size && h->heap[pos] == item;
}

// Grows the three arrays so that `item` fits; arrays that could be grown are
// kept, the capacity only changes when all three were.
int prio_grow(klvenv *env, heap_prio32 *h, int item) {
  double want = 1.2 * (double)item + 1.0;
  int cap = want >= (double)INT_MAX ? INT_MAX : (int)want;
  if (cap <= item) return KLVERR_NO_MEMORY;
  int *heap = (int *)env_realloc(env, h->heap, (size_t)cap * sizeof(int));
  if (heap) h->heap = heap;
  double *key = (double *)env_realloc(env, h->key, (size_t)cap * sizeof(double));
  if (key) h->key = key;
  int *position = (int *)env_realloc(env, h->position, (size_t)cap * sizeof(int));
  if (position) h->position = position;
  if (!heap || !key || !position) return KLVERR_NO_MEMORY;
  for (int i = h->capacity; i < cap; i++) h->position[i] = -1;
  h->capacity = cap;
  return 0;
}

template <class O> void prio_update(heap_prio32 *h, int item, double key) {
  if (item < 0 || !prio_contains(h, item)) return;
  h->key[item] = key;
  int pos = sift_up<O>(h, h->position[item]);
  sift_down<O>(h, pos);
}

template <class O> int prio_insert(klvenv *env, heap_prio32 *h, int item, double key) {
  if (item < 0) return KLVERR_BAD_ARGUMENT;
  if (h->capacity != -1 && item >= h->capacity) {
    int status = prio_grow(env, h, item);
    if (status) return status;
  }
  if (prio_contains(h, item)) {
    prio_update<O>(h, item, key);
    return 0;
  }
  h->key[item] = key;
  int pos = h->size++;
  h->heap[pos] = item;
  sift_up<O>(h, pos);
  return 0;
}

template <class O> void prio_remove(heap_prio32 *h, int item, double value) {
  if (item < 0 || !prio_contains(h, item)) return;
  int pos = h->position[item];
  h->position[item] = -1;
  h->key[item] = value;
  int last = --h->size;
  if (pos == last) return;
  int moved = h->heap[last];
  h->heap[pos] = moved;
  h->position[moved] = pos;
  pos = sift_up<O>(h, pos);
  sift_down<O>(h, pos);
}

template <class O>
void prio_build(klvenv *env, heap_prio32 *h, int count, int *list, double *keys, int *positions) {
  h->heap = list;
  h->key = keys;
  h->position = positions;
  h->capacity = -1;
  h->size = 0;
  // The list is the heap array: item i is read before position i is written.
  for (int i = 0; i < count; i++) {
    int item = list[i];
    if (item < 0) continue;
    positions[item] = -1;
    prio_insert<O>(env, h, item, keys[item]);
  }
}

}  // namespace

heap_prio32 *heap_prio32_create(klvenv *env, int capacity, int *status) {
  *status = KLVERR_NO_MEMORY;
  if (capacity < 0) return nullptr;
  auto *h = (heap_prio32 *)env_calloc(env, 1, sizeof(heap_prio32));
  if (!h) return nullptr;
  h->heap = env_alloc_array<int>(env, capacity);
  h->key = env_alloc_array<double>(env, capacity);
  h->position = env_calloc_array<int>(env, capacity);
  if (!h->heap || !h->key || !h->position) {
    env_free_and_null(env, h->heap);
    env_free_and_null(env, h->key);
    env_free_and_null(env, h->position);
    env_free(env, h);
    return nullptr;
  }
  if (capacity > 0) h->heap[0] = -1;
  h->size = 0;
  h->capacity = capacity;
  *status = 0;
  return h;
}

void heap_prio32_free(klvenv *env, heap_prio32 **holder) {
  if (!holder || !*holder) return;
  heap_prio32 *h = *holder;
  if (h->capacity != -1) {  // arrays of capacity -1 belong to the caller
    env_free_and_null(env, h->heap);
    env_free_and_null(env, h->key);
    env_free_and_null(env, h->position);
  }
  env_free(env, h);
  *holder = nullptr;
}

void heap_prio32_clear(heap_prio32 *h) { h->size = 0; }

int heap_prio32_insert(klvenv *env, heap_prio32 *h, int item, double key) {
  return prio_insert<KeyOrder>(env, h, item, key);
}
void heap_prio32_update(heap_prio32 *h, int item, double key) {
  prio_update<KeyOrder>(h, item, key);
}
void heap_prio32_remove(heap_prio32 *h, int item, double value) {
  prio_remove<KeyOrder>(h, item, value);
}
void heap_prio32_build(klvenv *env, heap_prio32 *h, int count, int *list, double *keys,
                       int *positions) {
  prio_build<KeyOrder>(env, h, count, list, keys, positions);
}
int heap_prio32_insert_det(klvenv *env, heap_prio32 *h, int item, double key) {
  return prio_insert<KeyItemOrder>(env, h, item, key);
}
void heap_prio32_update_det(heap_prio32 *h, int item, double key) {
  prio_update<KeyItemOrder>(h, item, key);
}
void heap_prio32_remove_det(heap_prio32 *h, int item, double value) {
  prio_remove<KeyItemOrder>(h, item, value);
}
void heap_prio32_build_det(klvenv *env, heap_prio32 *h, int count, int *list, double *keys,
                           int *positions) {
  prio_build<KeyItemOrder>(env, h, count, list, keys, positions);
}

// ---------------------------------------------------------------------------
// Candidate selector.

int64_t price_candheap_size(int n) {
  if (n < 0) return 0;
  return (int64_t)mem_round16(8 * (uint64_t)n) + 2 * (int64_t)mem_round16(4 * (uint64_t)n);
}

namespace {

// Empties the embedded heap, marking its members as no candidates.
void candheap_empty(price_candheap *c) {
  heap_prio32 *h = &c->heap;
  if (h->heap && h->position) {
    for (int i = 0; i < h->size; i++) {
      int item = h->heap[i];
      if (item >= 0 && item < c->dimension) h->position[item] = -1;
    }
  }
  h->size = 0;
}

void candheap_attach(price_candheap *c) {
  c->heap.heap = c->list;
  c->heap.key = c->keys;
  c->heap.position = c->position;
  c->heap.capacity = -1;
  c->heap.size = 0;
}

const double *candheap_weights(const price_candheap *c) {
  return c->weights ? *c->weights : nullptr;
}

// The three variants of the selector.
struct WeightedKeys {
  const double *values;
  const double *w;
  static constexpr uint64_t scan_units = 1;
  static constexpr uint64_t update_units = 3;
  static constexpr bool bounded = false;
  double key(int j) const { return w ? values[j] * w[j] : values[j]; }
  bool candidate(int j) const { return values[j] < 0; }
};
struct ScaledKeys {
  const double *values;
  const double *divisors;
  const double *w;
  static constexpr uint64_t scan_units = 2;
  static constexpr uint64_t update_units = 3;
  static constexpr bool bounded = false;
  double key(int j) const {
    double k = values[j] / divisors[j];
    return w ? k * w[j] : k;
  }
  bool candidate(int j) const { return values[j] < 0; }
};
struct BoundedKeys {
  const double *values;
  const int *eligible;
  const double *lower;
  const double *upper;
  double tol;
  static constexpr uint64_t scan_units = 2;
  static constexpr uint64_t update_units = 2;
  static constexpr bool bounded = true;
  double key(int j) const { return values[j]; }
  bool candidate(int j) const {
    return values[j] < -tol && eligible[j] != 0 && lower[j] > -1e20 && upper[j] < 1e20;
  }
};

// Computes every key, lists the candidates and builds the heap over them.
template <class V> void candheap_rebuild(klvenv *env, price_candheap *c, const V &v) {
  int n = c->dimension;
  int count = 0;
  for (int j = 0; j < n; j++) {
    c->keys[j] = v.key(j);
    c->position[j] = -1;
    if (v.candidate(j)) c->list[count++] = j;
  }
  if (V::bounded || c->ordered)
    heap_prio32_build_det(env, &c->heap, count, c->list, c->keys, c->position);
  else
    heap_prio32_build(env, &c->heap, count, c->list, c->keys, c->position);
  detclock_charge(env_clock(env), 3 * (uint64_t)(n > 0 ? n : 0));
}

template <class V> int candheap_select(klvenv *env, price_candheap *c, const V &v) {
  int n = c->dimension;
  bool was_fresh = c->fresh != 0;
  if (!V::bounded && was_fresh) {
    c->fresh = 0;
    c->changes += n;
  }
  c->selections++;
  int answer = -1;
  if (c->mode != PRICE_CANDHEAP_HEAP) {
    double best = 0.0;
    if constexpr (V::bounded) {
      for (int j = 0; j < n; j++) {
        if (v.candidate(j) && v.values[j] < best) {
          best = v.values[j];
          answer = j;
        }
      }
    } else {
      for (int j = 0; j < n; j++) {
        double k = v.key(j);
        if (k < best) {
          best = k;
          answer = j;
        }
      }
    }
    detclock_charge(env_clock(env), V::scan_units * (uint64_t)(n > 0 ? n : 0));
  } else {
    if constexpr (V::bounded) {
      // The bounded selector rebuilds only when its candidates went stale.
      if (was_fresh) {
        c->fresh = 0;
        c->changes += n;
        candheap_rebuild(env, c, v);
      }
    } else {
      if (c->heap.size == 0) candheap_rebuild(env, c, v);
    }
    if (c->heap.size > 0) answer = c->heap.heap[0];
  }
  if (answer < 0 && !V::bounded) {
    c->selections = 0;
    c->changes = 0;
    c->mode = PRICE_CANDHEAP_SCAN;
    c->fresh = 1;
  }
  return answer;
}

template <class V> void candheap_drop_heap(price_candheap *c) {
  candheap_empty(c);
  if (V::bounded) c->fresh = 1;
}

template <class V>
void candheap_update(klvenv *env, price_candheap *c, const V &v, int count, const int *changed) {
  int n = c->dimension;
  if (count < 0) count = 0;
  double s = c->changes + count;
  if (c->mode == PRICE_CANDHEAP_IDLE) {
    c->changes = s;
    c->fresh = 1;
    candheap_empty(c);
    c->mode = PRICE_CANDHEAP_SCAN;
    return;
  }
  if (c->selections < 10) {
    c->changes = s;
    if (c->mode == PRICE_CANDHEAP_SCAN) {
      candheap_drop_heap<V>(c);
      return;
    }
  } else {
    if (c->selections >= 100) {
      c->selections /= 2;
      s *= 0.5;
    }
    c->changes = s;
    double average = (c->heap.size == 0 ? s + n : s) / (double)c->selections;
    if ((double)n > 10.0 * average || (c->mode == PRICE_CANDHEAP_HEAP && (double)n > 5.0 * average)) {
      c->mode = PRICE_CANDHEAP_HEAP;
    } else {
      c->mode = PRICE_CANDHEAP_SCAN;
      candheap_drop_heap<V>(c);
      return;
    }
  }
  if (V::bounded ? c->fresh != 0 : c->heap.size == 0) return;  // the next selection rebuilds
  for (int i = 0; i < count; i++) {
    int j = changed[i];
    if (j < 0 || j >= n) continue;
    bool present = c->position[j] >= 0;
    if (!v.candidate(j)) {
      if (present) {
        if (V::bounded || c->ordered)
          heap_prio32_remove_det(&c->heap, j, 0.0);
        else
          heap_prio32_remove(&c->heap, j, 0.0);
      }
    } else if (V::bounded || c->ordered) {
      heap_prio32_insert_det(env, &c->heap, j, v.key(j));
    } else {
      heap_prio32_insert(env, &c->heap, j, v.key(j));
    }
  }
  detclock_charge(env_clock(env), V::update_units * (uint64_t)count);
}

}  // namespace

void price_candheap_init(price_candheap *c, void *buffer, int n, double *const *weights) {
  if (n < 0) n = 0;
  c->dimension = n;
  if (buffer) {
    auto *b = (unsigned char *)buffer;
    uint64_t ints = mem_round16(4 * (uint64_t)n);
    c->position = (int *)b;
    c->list = (int *)(b + ints);
    c->keys = (double *)(b + 2 * ints);
    for (int j = 0; j < n; j++) c->position[j] = -1;
  }
  c->weights = weights;
  c->ordered = 0;
  c->changes = 0;
  c->selections = 0;
  c->fresh = 1;
  c->mode = PRICE_CANDHEAP_SCAN;
  candheap_attach(c);
}

void price_candheap_reset(price_candheap *c) {
  c->changes = 0;
  c->selections = 0;
  c->fresh = 1;
  c->mode = PRICE_CANDHEAP_SCAN;
  candheap_empty(c);
}

void price_candheap_invalidate(price_candheap *c) {
  c->fresh = 1;
  candheap_empty(c);
}

int price_candheap_select(klvenv *env, price_candheap *c, const double *values) {
  return candheap_select(env, c, WeightedKeys{values, candheap_weights(c)});
}
void price_candheap_update(klvenv *env, price_candheap *c, const double *values, int count,
                           const int *changed) {
  candheap_update(env, c, WeightedKeys{values, candheap_weights(c)}, count, changed);
}
int price_candheap_select_scaled(klvenv *env, price_candheap *c, const double *values,
                                 const double *divisors) {
  return candheap_select(env, c, ScaledKeys{values, divisors, candheap_weights(c)});
}
void price_candheap_update_scaled(klvenv *env, price_candheap *c, const double *values,
                                  const double *divisors, int count, const int *changed) {
  candheap_update(env, c, ScaledKeys{values, divisors, candheap_weights(c)}, count, changed);
}
int price_candheap_select_bounded(klvenv *env, price_candheap *c, const double *values,
                                  const int *eligible, const double *lower, const double *upper,
                                  double tol) {
  return candheap_select(env, c, BoundedKeys{values, eligible, lower, upper, tol});
}
void price_candheap_update_bounded(klvenv *env, price_candheap *c, const double *values, int count,
                                   const int *changed, const int *eligible, double tol,
                                   const double *lower, const double *upper) {
  candheap_update(env, c, BoundedKeys{values, eligible, lower, upper, tol}, count, changed);
}

// ---------------------------------------------------------------------------

char *util_ctime_r(const time_t *t, char *buf) {
  char local[64];
  buf[0] = '\0';
  if (!t || !ctime_r(t, local)) return buf;
  size_t len = strnlen(local, sizeof local);
  if (len >= UTIL_CTIME_BUFSIZE) len = UTIL_CTIME_BUFSIZE - 1;
  std::memcpy(buf, local, len);
  buf[len] = '\0';
  return buf;
}
