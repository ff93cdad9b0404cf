// Memory pool (thread-safe, size classes, released at once) and the block
// recycler of an environment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <pthread.h>

struct klvenv;
struct mem_allocator;

constexpr int POOL_CLASSES = 20;

// A free block: its header unit holds its size in units and the next free
// block of its size class.
struct pool_free_block {
  int64_t units;
  pool_free_block *next;
};
// A chunk record followed by its units (one allocation).
struct pool_chunk {
  int64_t units;
  pool_chunk *next;
  unsigned char *data;
};

struct mem_pool {
  pthread_mutex_t *mutex;
  int64_t next_chunk_units;
  pool_free_block *free_lists[POOL_CLASSES];
  pool_chunk *chunks;
  int pow2;
};

int pool_create(mem_allocator *a, mem_pool **holder, size_t first_chunk_bytes, int pow2);
int pool_alloc(mem_allocator *a, mem_pool *pool, void **holder, size_t n);
void pool_free(mem_pool *pool, void **holder);
int pool_realloc(mem_allocator *a, mem_pool *pool, void *block, void **holder, size_t n);
void pool_reset(mem_pool *pool);
void pool_merge(mem_pool *target, mem_pool *source);
void pool_destroy(mem_allocator *a, mem_pool **holder);
// Units (of 16 bytes, header included) a request of n bytes takes.
int64_t pool_units_for(const mem_pool *pool, size_t n);

struct recycler_block;
struct mem_recycler {
  recycler_block *plain;
  recycler_block *zeroed;
};

int mem_recycler_create(klvenv *env, mem_recycler **holder);
int mem_recycler_get(klvenv *env, mem_recycler *r, void **holder, size_t n, int zeroed);
void mem_recycler_put(mem_recycler *r, void **holder);
void mem_recycler_clear(klvenv *env, mem_recycler *r);
void mem_recycler_destroy(klvenv *env, mem_recycler **holder);
