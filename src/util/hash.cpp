// Indexed 64-bit priority heap and chained hash index.
#include "util/hash.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo_constants.h"

// ===========================================================================
// heap_prio64

namespace {

// Resizes the three arrays to cap entries; false when one fails (arrays that
// moved keep their new blocks; the capacity is then left unchanged).
bool heap64_resize(klvenv *env, heap_prio64 *h, int64_t cap) {
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, cap > 0 ? cap : 1}})) return false;
  void **arrays[3] = {(void **)&h->heap, (void **)&h->keys, (void **)&h->positions};
  bool ok = true;
  for (void **a : arrays) {
    void *nb = *a ? env_realloc(env, *a, (size_t)size) : env_alloc(env, (size_t)size);
    if (!nb) {
      ok = false;
      continue;
    }
    *a = nb;
  }
  if (ok) h->capacity = cap;
  return ok;
}

inline double key_at(const heap_prio64 *h, int64_t p) { return h->keys[h->heap[p]]; }

inline void place(heap_prio64 *h, int64_t p, int64_t item) {
  h->heap[p] = item;
  h->positions[item] = p;
}

// Moves item (with key k) up from position p; equal keys stop the climb.
int64_t sift_up(heap_prio64 *h, int64_t p, int64_t item, double k) {
  while (p > 0) {
    int64_t parent = (p + 1) / 2 - 1;
    if (!(k < key_at(h, parent))) break;
    place(h, p, h->heap[parent]);
    p = parent;
  }
  place(h, p, item);
  return p;
}

// Moves item (with key k) down from position p: the right child is taken
// unless the left one's key is strictly smaller; a lone left child is taken
// only when the key is strictly greater than its key.
void sift_down(heap_prio64 *h, int64_t p, int64_t item, double k) {
  for (;;) {
    int64_t l = 2 * p + 1, r = l + 1, c;
    if (r < h->count) {
      c = key_at(h, l) < key_at(h, r) ? l : r;
      if (k <= key_at(h, c)) break;
    } else if (l < h->count) {
      c = l;
      if (!(k > key_at(h, c))) break;
    } else {
      break;
    }
    place(h, p, h->heap[c]);
    p = c;
  }
  place(h, p, item);
}

void reposition(heap_prio64 *h, int64_t p, int64_t item, double k) {
  p = sift_up(h, p, item, k);
  sift_down(h, p, item, k);
}

}  // namespace

heap_prio64 *heap_prio64_create(klvenv *env, int64_t capacity, int *status) {
  if (status) *status = 0;
  if (capacity < 0) capacity = 0;
  auto *h = (heap_prio64 *)env_calloc(env, 1, sizeof(heap_prio64));
  uint64_t size = 0;
  bool sized = mem_size_add(&size, {{8, capacity > 0 ? capacity : 1}});
  if (h && sized) {
    h->heap = (int64_t *)env_alloc(env, (size_t)size);
    h->keys = (double *)env_alloc(env, (size_t)size);
    h->positions = (int64_t *)env_calloc(env, 1, (size_t)size);
  }
  if (!h || !sized || !h->heap || !h->keys || !h->positions) {
    heap_prio64_free(env, &h);
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  h->capacity = capacity;
  if (capacity > 0) h->heap[0] = -1;
  return h;
}

void heap_prio64_free(klvenv *env, heap_prio64 **holder) {
  if (!holder || !*holder) return;
  heap_prio64 *h = *holder;
  env_free_and_null(env, h->heap);
  env_free_and_null(env, h->keys);
  env_free_and_null(env, h->positions);
  env_free(env, h);
  *holder = nullptr;
}

void heap_prio64_clear(heap_prio64 *h) {
  if (h) h->count = 0;
}

int heap_prio64_reserve(klvenv *env, heap_prio64 *h, int64_t capacity) {
  if (!h) return KLVERR_NULL_POINTER;
  if (capacity < 0) return KLVERR_INDEX_RANGE;
  if (capacity < h->capacity)
    for (int64_t p = 0; p < h->count; ++p)
      if (h->heap[p] >= capacity) return KLVERR_INDEX_RANGE;
  return heap64_resize(env, h, capacity) ? 0 : KLVERR_NO_MEMORY;
}

bool heap_prio64_contains(const heap_prio64 *h, int64_t i) {
  if (!h || i < 0 || i >= h->capacity) return false;
  int64_t p = h->positions[i];
  return p >= 0 && p < h->count && h->heap[p] == i;
}

int heap_prio64_insert(klvenv *env, heap_prio64 *h, int64_t i, double key) {
  if (!h) return KLVERR_NULL_POINTER;
  if (i < 0) return KLVERR_INDEX_RANGE;
  if (i >= h->capacity) {
    // floor(1.2 i + 1); beyond the 64-bit range the item cannot be held.
    double g = std::floor(1.2 * (double)i + 1.0);
    if (!(g < 9223372036854775807.0)) return KLVERR_NO_MEMORY;
    int64_t grown = (int64_t)g;
    if (grown <= i) grown = i + 1;
    if (!heap64_resize(env, h, grown)) return KLVERR_NO_MEMORY;
  }
  if (heap_prio64_contains(h, i)) {
    heap_prio64_update(h, i, key);
    return 0;
  }
  h->keys[i] = key;
  int64_t p = h->count++;
  sift_up(h, p, i, key);
  return 0;
}

void heap_prio64_update(heap_prio64 *h, int64_t i, double key) {
  if (!heap_prio64_contains(h, i)) return;
  h->keys[i] = key;
  reposition(h, h->positions[i], i, key);
}

void heap_prio64_remove(heap_prio64 *h, int64_t i, double value) {
  if (!heap_prio64_contains(h, i)) return;
  int64_t p = h->positions[i];
  h->positions[i] = -1;
  h->keys[i] = value;
  int64_t last = --h->count;
  if (p != last) {
    int64_t moved = h->heap[last];
    reposition(h, p, moved, h->keys[moved]);
  }
}

int64_t heap_prio64_mem_size(const heap_prio64 *h) { return h ? 24 * h->capacity : 0; }

void heap_prio64_export(const heap_prio64 *h, heap_prio64_pair *out, detclock *clock) {
  if (!h) return;
  for (int64_t p = 0; p < h->count; ++p) {
    out[p].key = key_at(h, p);
    out[p].item = h->heap[p];
  }
  detclock_charge(clock ? clock : detclock_get_dummy(), 3 * (uint64_t)h->count);
}

// ===========================================================================
// hash_index

const int32_t hash_bucket_primes[17] = {
    1021,     8191,     65521,     131071,    262139,    524287,
    1048573,  2097143,  4194301,   8388593,   16777213,  33554393,
    67108859, 134217689, 268435399, 536870909, 1073741788};

int32_t hash_bucket_count(int64_t capacity) {
  const double want = 0.35 * (double)capacity;
  for (int32_t b : hash_bucket_primes)
    if ((double)b > want) return b;
  return hash_bucket_primes[16];
}

namespace {

inline int32_t bucket_of(const hash_index *h, const void *key_addr) {
  int32_t b = h->hash(h->context, key_addr, h->nbuckets);
  if (b < 0 || b >= h->nbuckets) {
    b %= h->nbuckets;
    if (b < 0) b += h->nbuckets;
  }
  return b;
}

void push_head(hash_index *h, int32_t slot, int32_t bucket) {
  hash_entry &e = h->entries[slot];
  e.bucket = bucket;
  e.prev = -1;
  e.next = h->buckets[bucket];
  if (e.next >= 0) h->entries[e.next].prev = slot;
  h->buckets[bucket] = slot;
}

void unlink(hash_index *h, int32_t slot) {
  hash_entry &e = h->entries[slot];
  if (e.next >= 0) h->entries[e.next].prev = e.prev;
  if (e.prev >= 0)
    h->entries[e.prev].next = e.next;
  else
    h->buckets[e.bucket] = e.next;
  e.prev = e.next = -1;
}

void clear_slots(hash_entry *entries, int64_t from, int64_t to) {
  for (int64_t k = from; k < to; ++k) {
    entries[k].prev = entries[k].next = -1;
    entries[k].key.alt = 0;
    entries[k].item = -1;
    entries[k].bucket = -1;
  }
}

inline bool slot_used(const hash_index *h, int32_t i) {
  return h && i >= 0 && i < h->capacity && h->entries[i].item >= 0;
}

// Growth step: room for item i, then the bucket count of the new capacity.
int grow(mem_allocator *a, hash_index *h, int32_t i) {
  if (i < h->capacity) return 0;
  int64_t cap = h->capacity > (1 << 30) - 1 ? INT32_MAX : 2 * (int64_t)h->capacity;
  if (cap < (int64_t)i + 1) cap = std::min<int64_t>((int64_t)i + 1, INT32_MAX);
  if (i >= cap) return KLVERR_LIMITS_TOO_BIG;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(hash_entry), cap}})) return KLVERR_NO_MEMORY;
  auto *ne = (hash_entry *)(h->entries ? mem_realloc(a, h->entries, (size_t)size)
                                       : mem_alloc(a, (size_t)size));
  if (!ne) return KLVERR_NO_MEMORY;
  clear_slots(ne, h->capacity, cap);
  h->entries = ne;  // chain links are slot numbers: nothing to rebase
  h->capacity = (int32_t)cap;

  int32_t nb = hash_bucket_count(cap);
  if (nb > h->nbuckets) {
    size = 0;
    if (!mem_size_add(&size, {{sizeof(int32_t), nb}})) return KLVERR_NO_MEMORY;
    auto *bk = (int32_t *)mem_realloc(a, h->buckets, (size_t)size);
    if (!bk) return KLVERR_NO_MEMORY;
    h->buckets = bk;
    h->nbuckets = nb;
    for (int32_t b = 0; b < nb; ++b) h->buckets[b] = -1;
    for (int32_t s = 0; s < h->capacity; ++s)
      if (h->entries[s].item >= 0) push_head(h, s, bucket_of(h, &h->entries[s].key));
  }
  return 0;
}

int insert_key(mem_allocator *a, hash_index *h, const hash_key &key, const void *key_addr,
               int32_t item) {
  if (!h) return KLVERR_NULL_POINTER;
  if (item < 0) return KLVERR_INDEX_RANGE;
  int st = grow(a, h, item);
  if (st) return st;
  if (h->entries[item].item >= 0) unlink(h, item);  // slot in use: its old entry goes
  int32_t b = bucket_of(h, key_addr);
  hash_entry &e = h->entries[item];
  e.key = key;
  e.item = item;
  push_head(h, item, b);
  return 0;
}

int32_t find_key(const hash_index *h, const void *key_addr) {
  if (!h || !h->buckets) return -1;
  int32_t b = bucket_of(h, key_addr);
  for (int32_t s = h->buckets[b]; s >= 0; s = h->entries[s].next)
    if (h->equal(h->context, key_addr, &h->entries[s].key)) return h->entries[s].item;
  return -1;
}

}  // namespace

hash_index *hash_create(mem_allocator *a, void *context, hash_func hash, hash_equal_func equal,
                        int32_t capacity, int32_t tag, int *status) {
  if (status) *status = 0;
  if (capacity < 0) capacity = 0;
  auto *h = (hash_index *)mem_calloc(a, 1, sizeof(hash_index));
  if (h) {
    h->context = context;
    h->hash = hash;
    h->equal = equal;
    h->tag = tag;
    h->nbuckets = hash_bucket_count(capacity);
    h->buckets = (int32_t *)mem_alloc(a, sizeof(int32_t) * (size_t)h->nbuckets);
    uint64_t size = 0;
    if (mem_size_add(&size, {{sizeof(hash_entry), capacity > 0 ? capacity : 1}}))
      h->entries = (hash_entry *)mem_alloc(a, (size_t)size);
  }
  if (!h || !h->buckets || !h->entries) {
    hash_free(a, &h);
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  h->capacity = capacity;
  for (int32_t b = 0; b < h->nbuckets; ++b) h->buckets[b] = -1;
  clear_slots(h->entries, 0, capacity);
  return h;
}

void hash_free(mem_allocator *a, hash_index **holder) {
  if (!holder || !*holder) return;
  hash_index *h = *holder;
  mem_free_and_null(a, h->buckets);
  mem_free_and_null(a, h->entries);
  mem_free(a, h);
  *holder = nullptr;
}

int hash_insert(mem_allocator *a, hash_index *h, const void *key, int32_t item) {
  hash_key k;
  k.alt = 0;
  k.ptr = key;
  return insert_key(a, h, k, &key, item);
}

int hash_insert_int(mem_allocator *a, hash_index *h, int32_t key, int32_t item) {
  hash_key k;
  k.alt = 0;
  k.i32 = key;
  return insert_key(a, h, k, &key, item);
}

int hash_insert_alt(mem_allocator *a, hash_index *h, int64_t key, int32_t item) {
  hash_key k;
  k.alt = key;
  return insert_key(a, h, k, &key, item);
}

int hash_reserve(mem_allocator *a, hash_index *h, int32_t item) {
  if (!h) return KLVERR_NULL_POINTER;
  if (item < 0) return 0;
  return grow(a, h, item);
}

int32_t hash_find(const hash_index *h, const void *key) { return find_key(h, &key); }
int32_t hash_find_int(const hash_index *h, int32_t key) { return find_key(h, &key); }
int32_t hash_find_alt(const hash_index *h, int64_t key) { return find_key(h, &key); }

bool hash_is_used(const hash_index *h, int32_t item) { return slot_used(h, item); }

void hash_remove(hash_index *h, int32_t item) {
  if (!slot_used(h, item)) return;
  unlink(h, item);
  clear_slots(h->entries, item, (int64_t)item + 1);
}

void hash_remove_from(hash_index *h, int32_t first) {
  if (!h) return;
  if (first < 0) first = 0;
  for (int32_t s = first; s < h->capacity; ++s) hash_remove(h, s);
}

int hash_move(mem_allocator *a, hash_index *h, int32_t from, int32_t to) {
  if (!h) return KLVERR_NULL_POINTER;
  if (from == to || !slot_used(h, from)) return 0;
  if (to < 0) return KLVERR_INDEX_RANGE;
  int st = grow(a, h, to);
  if (st) return st;
  if (h->entries[to].item >= 0) hash_remove(h, to);
  hash_entry e = h->entries[from];
  e.item = to;
  h->entries[to] = e;
  if (e.prev >= 0)
    h->entries[e.prev].next = to;
  else
    h->buckets[e.bucket] = to;
  if (e.next >= 0) h->entries[e.next].prev = to;
  clear_slots(h->entries, from, (int64_t)from + 1);
  return 0;
}

void hash_set_key(hash_index *h, const void *key, int32_t item) {
  if (slot_used(h, item)) h->entries[item].key.ptr = key;
}

void hash_rekey(hash_index *h, const void *key, int32_t item) {
  if (!slot_used(h, item)) return;
  int32_t b = bucket_of(h, &key);
  hash_entry &e = h->entries[item];
  if (b == e.bucket) {
    e.key.ptr = key;
    return;
  }
  unlink(h, item);
  e.key.ptr = key;
  push_head(h, item, b);
}
