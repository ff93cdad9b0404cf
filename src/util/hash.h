// Two general containers that other parts build their indexes on:
//
// - heap_prio64: an indexed binary min-heap of items identified by 64-bit
//   indices, each with a double key; insertion, removal and key change of any
//   item in logarithmic time.
// - hash_index: a chained hash table from keys to 32-bit item indices.  The
//   owner supplies the hash and equality functions; each item index has one
//   fixed entry slot.  Keys are stored by value (for texts the pointer: the
//   owner keeps the text alive and calls hash_set_key when it moves).
//
// Neither locks; the owners do where the containers are shared.
#pragma once
#include <cstddef>
#include <cstdint>

#include "env/mem.h"

struct klvenv;
struct detclock;

// ---------------------------------------------------------------------------
// heap_prio64

struct heap_prio64 {
  int64_t *heap;       // items in heap order; heap[0] has the smallest key
  double *keys;        // key of each item
  int64_t *positions;  // position of each item in heap; -1 after removal
  int64_t count;
  int64_t capacity;  // length of the three arrays
};

struct heap_prio64_pair {
  double key;
  int64_t item;
};

heap_prio64 *heap_prio64_create(klvenv *env, int64_t capacity, int *status);
void heap_prio64_free(klvenv *env, heap_prio64 **holder);
void heap_prio64_clear(heap_prio64 *h);
// Resizes the three arrays.  Growing always works when memory allows; a
// smaller capacity is refused (1200) while an item at or beyond it is in the heap.
int heap_prio64_reserve(klvenv *env, heap_prio64 *h, int64_t capacity);
// Adds item i (0 <= i) with a key, growing the arrays when i >= capacity.
// An item already in the heap gets the new key instead.
int heap_prio64_insert(klvenv *env, heap_prio64 *h, int64_t i, double key);
// Changes the key of an item in the heap (nothing for an item not in it).
void heap_prio64_update(heap_prio64 *h, int64_t i, double key);
// Removes item i (nothing when it is not in the heap); stores value as its key.
void heap_prio64_remove(heap_prio64 *h, int64_t i, double value);
// True when item i is in the heap.
bool heap_prio64_contains(const heap_prio64 *h, int64_t i);
int64_t heap_prio64_mem_size(const heap_prio64 *h);  // 24 x capacity
// (key, item) of every heap position in order; 3 units per entry to the clock.
void heap_prio64_export(const heap_prio64 *h, heap_prio64_pair *out, detclock *clock);

// ---------------------------------------------------------------------------
// hash_index

// Key slot of an entry: a pointer, a 64-bit value or a 32-bit value.  The
// functions receive the address of a key: of a const void * for pointer
// keys, of an int32_t for the _int members, of an int64_t for the _alt members.
union hash_key {
  const void *ptr;
  int64_t alt;
  int32_t i32;
};

// Bucket of a key in 0 .. nbuckets - 1.
typedef int32_t (*hash_func)(void *context, const void *key_addr, int32_t nbuckets);
// Non-zero when the probe key equals the entry's key.
typedef int (*hash_equal_func)(void *context, const void *probe_addr, const void *entry_addr);

struct hash_entry {
  int32_t prev;  // slot of the previous entry of the chain, -1 at the head
  int32_t next;  // slot of the next entry, -1 at the end
  hash_key key;
  int32_t item;    // -1 marks a free slot
  int32_t bucket;  // bucket whose chain holds the entry
};

struct hash_index {
  void *context;
  hash_func hash;
  hash_equal_func equal;
  int32_t capacity;  // entry slots, item indices 0 .. capacity - 1
  int32_t nbuckets;  // a value of hash_bucket_primes
  int32_t *buckets;  // head slot of each chain, -1 when empty
  hash_entry *entries;
  int32_t tag;  // kept for the owner
};

extern const int32_t hash_bucket_primes[17];
// Bucket count for an entry capacity: the first table value above 0.35 x capacity.
int32_t hash_bucket_count(int64_t capacity);

// The memory operations take the allocator object; the overloads with an
// environment use its allocator in use.
hash_index *hash_create(mem_allocator *a, void *context, hash_func hash, hash_equal_func equal,
                        int32_t capacity, int32_t tag, int *status);
void hash_free(mem_allocator *a, hash_index **holder);
int hash_insert(mem_allocator *a, hash_index *h, const void *key, int32_t item);
int hash_insert_int(mem_allocator *a, hash_index *h, int32_t key, int32_t item);
int hash_insert_alt(mem_allocator *a, hash_index *h, int64_t key, int32_t item);
int hash_reserve(mem_allocator *a, hash_index *h, int32_t item);
int hash_move(mem_allocator *a, hash_index *h, int32_t from, int32_t to);

inline hash_index *hash_create(klvenv *env, void *context, hash_func hash, hash_equal_func equal,
                               int32_t capacity, int32_t tag, int *status) {
  return hash_create(env_allocator(env), context, hash, equal, capacity, tag, status);
}
inline void hash_free(klvenv *env, hash_index **holder) { hash_free(env_allocator(env), holder); }
inline int hash_insert(klvenv *env, hash_index *h, const void *key, int32_t item) {
  return hash_insert(env_allocator(env), h, key, item);
}
inline int hash_insert_int(klvenv *env, hash_index *h, int32_t key, int32_t item) {
  return hash_insert_int(env_allocator(env), h, key, item);
}
inline int hash_insert_alt(klvenv *env, hash_index *h, int64_t key, int32_t item) {
  return hash_insert_alt(env_allocator(env), h, key, item);
}
inline int hash_reserve(klvenv *env, hash_index *h, int32_t item) {
  return hash_reserve(env_allocator(env), h, item);
}
inline int hash_move(klvenv *env, hash_index *h, int32_t from, int32_t to) {
  return hash_move(env_allocator(env), h, from, to);
}

// Item of the key (the one entered last among equal keys), or -1; -1 for a
// null index.
int32_t hash_find(const hash_index *h, const void *key);
int32_t hash_find_int(const hash_index *h, int32_t key);
int32_t hash_find_alt(const hash_index *h, int64_t key);
// Unlinks and frees entry i when it is used.
void hash_remove(hash_index *h, int32_t item);
// Removes every used entry whose item is at or above first.
void hash_remove_from(hash_index *h, int32_t first);
// Replaces entry i's key without rehashing (the key's storage moved, its hash did not).
void hash_set_key(hash_index *h, const void *key, int32_t item);
// Gives used entry i a new key, moving it to the head of its new bucket when
// the bucket changes.
void hash_rekey(hash_index *h, const void *key, int32_t item);
// True when slot i holds an entry.
bool hash_is_used(const hash_index *h, int32_t item);
