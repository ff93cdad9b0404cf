// Memory pool and block recycler.
#include "env/pool.h"

#include <cstring>

#include "env/env.h"
#include "kalvo.h"

// ---------------------------------------------------------------- pool

// An allocated block's header unit holds the requested byte size.
struct pool_used_header {
  uint64_t bytes;
  uint64_t pad;
};
static_assert(sizeof(pool_free_block) == 16 && sizeof(pool_used_header) == 16);


constexpr int64_t POOL_MAX_CHUNK_UNITS = 0x100000;
constexpr int64_t POOL_MIN_CHUNK_UNITS = 1024;

static int64_t next_pow2(int64_t u) {
  int64_t p = 1;
  while (p < u) p <<= 1;
  return p;
}

int64_t pool_units_for(const mem_pool *pool, size_t n) {
  int64_t u = (int64_t)((n + 15) / 16) + 1;
  if (u < 1) u = 1;
  if (pool && pool->pow2) u = next_pow2(u);
  return u;
}

static int pool_class(int64_t u) {
  int c = 0;
  while (c < POOL_CLASSES - 1 && (int64_t(1) << (c + 1)) <= u) c++;
  return c;
}

static void push_free(mem_pool *pool, void *at, int64_t units) {
  auto *b = (pool_free_block *)at;
  b->units = units;
  int c = pool_class(units);
  b->next = pool->free_lists[c];
  pool->free_lists[c] = b;
}

int pool_create(mem_allocator *a, mem_pool **holder, size_t first_chunk_bytes, int pow2) {
  *holder = nullptr;
  auto *pool = (mem_pool *)mem_calloc(a, 1, sizeof(mem_pool));
  if (!pool) return KLVERR_NO_MEMORY;
  pool->mutex = (pthread_mutex_t *)mem_alloc(a, sizeof(pthread_mutex_t));
  if (!pool->mutex) {
    mem_free(a, pool);
    return KLVERR_NO_MEMORY;
  }
  if (pthread_mutex_init(pool->mutex, nullptr) != 0) {
    mem_free(a, pool->mutex);
    mem_free(a, pool);
    return KLVERR_THREAD_FAILED;
  }
  pool->pow2 = pow2;
  int64_t u = (int64_t)((first_chunk_bytes + 15) / 16);
  if (u < 1) u = 1;
  if (pow2) u = next_pow2(u);
  pool->next_chunk_units = u;
  *holder = pool;
  return 0;
}

static pool_free_block *take_fit(mem_pool *pool, int64_t u) {
  for (int c = pool_class(u); c < POOL_CLASSES; c++) {
    pool_free_block **link = &pool->free_lists[c];
    for (pool_free_block *b = *link; b; link = &b->next, b = b->next) {
      if (b->units < u) continue;
      *link = b->next;
      if (b->units > u) push_free(pool, (unsigned char *)b + u * 16, b->units - u);
      return b;
    }
  }
  return nullptr;
}

int pool_alloc(mem_allocator *a, mem_pool *pool, void **holder, size_t n) {
  int64_t u = pool_units_for(pool, n);
  pthread_mutex_lock(pool->mutex);
  pool_free_block *b = take_fit(pool, u);
  if (!b) {
    int64_t g = pool->next_chunk_units > u ? pool->next_chunk_units : u;
    if (g < POOL_MIN_CHUNK_UNITS) g = POOL_MIN_CHUNK_UNITS;
    uint64_t size = 0;
    if (!mem_size_add(&size, {{sizeof(pool_chunk), 1}, {16, g}})) {
      pthread_mutex_unlock(pool->mutex);
      return KLVERR_NO_MEMORY;
    }
    auto *chunk = (pool_chunk *)mem_alloc(a, size);
    if (!chunk) {
      pthread_mutex_unlock(pool->mutex);
      return KLVERR_NO_MEMORY;
    }
    chunk->units = g;
    chunk->data = (unsigned char *)chunk + mem_round16(sizeof(pool_chunk));
    chunk->next = pool->chunks;
    pool->chunks = chunk;
    push_free(pool, chunk->data, g);
    int64_t next = 2 * g;
    pool->next_chunk_units = next > POOL_MAX_CHUNK_UNITS ? POOL_MAX_CHUNK_UNITS : next;
    b = take_fit(pool, u);
  }
  auto *h = (pool_used_header *)b;
  h->bytes = n;
  pthread_mutex_unlock(pool->mutex);
  *holder = (unsigned char *)h + 16;
  return 0;
}

void pool_free(mem_pool *pool, void **holder) {
  if (!*holder) return;
  auto *h = (pool_used_header *)((unsigned char *)*holder - 16);
  int64_t u = pool_units_for(pool, h->bytes);
  pthread_mutex_lock(pool->mutex);
  push_free(pool, h, u);
  pthread_mutex_unlock(pool->mutex);
  *holder = nullptr;
}

int pool_realloc(mem_allocator *a, mem_pool *pool, void *block, void **holder, size_t n) {
  if (!block) return pool_alloc(a, pool, holder, n);
  auto *h = (pool_used_header *)((unsigned char *)block - 16);
  size_t old = h->bytes;
  if (pool_units_for(pool, old) == pool_units_for(pool, n)) {
    h->bytes = n;
    *holder = block;
    return 0;
  }
  void *nb = nullptr;
  int st = pool_alloc(a, pool, &nb, n);
  if (st) return st;
  std::memcpy(nb, block, old < n ? old : n);
  void *tmp = block;
  pool_free(pool, &tmp);
  *holder = nb;
  return 0;
}

void pool_reset(mem_pool *pool) {
  for (auto &l : pool->free_lists) l = nullptr;
  for (pool_chunk *c = pool->chunks; c; c = c->next) push_free(pool, c->data, c->units);
}

void pool_merge(mem_pool *target, mem_pool *source) {
  pthread_mutex_lock(source->mutex);
  pthread_mutex_lock(target->mutex);
  pool_chunk **tail = &target->chunks;
  while (*tail) tail = &(*tail)->next;
  *tail = source->chunks;
  source->chunks = nullptr;
  for (int c = 0; c < POOL_CLASSES; c++) {
    pool_free_block **lt = &target->free_lists[c];
    while (*lt) lt = &(*lt)->next;
    *lt = source->free_lists[c];
    source->free_lists[c] = nullptr;
  }
  pthread_mutex_unlock(target->mutex);
  pthread_mutex_unlock(source->mutex);
}

void pool_destroy(mem_allocator *a, mem_pool **holder) {
  mem_pool *pool = *holder;
  if (!pool) return;
  for (pool_chunk *c = pool->chunks; c;) {
    pool_chunk *n = c->next;
    mem_free(a, c);
    c = n;
  }
  if (pool->mutex) {
    pthread_mutex_destroy(pool->mutex);
    mem_free(a, pool->mutex);
  }
  mem_free(a, pool);
  *holder = nullptr;
}

// ---------------------------------------------------------------- recycler

struct recycler_block {
  int64_t capacity_units;
  union {
    recycler_block *next;
    int64_t kind;
  };
};
static_assert(sizeof(recycler_block) == 16);

int mem_recycler_create(klvenv *env, mem_recycler **holder) {
  *holder = (mem_recycler *)env_calloc(env, 1, sizeof(mem_recycler));
  return *holder ? 0 : KLVERR_NO_MEMORY;
}

int mem_recycler_get(klvenv *env, mem_recycler *r, void **holder, size_t n, int zeroed) {
  *holder = nullptr;
  if (n > SIZE_MAX - 32) return KLVERR_NO_MEMORY;
  uint64_t u = (n + 15) / 16 + 1;
  if (u > SIZE_MAX / 16) return KLVERR_NO_MEMORY;
  recycler_block **list = zeroed ? &r->zeroed : &r->plain;
  recycler_block *b = *list;
  bool fresh = false;
  if (!b) {
    b = (recycler_block *)(zeroed ? env_calloc(env, u, 16) : env_alloc(env, u * 16));
    if (!b) return KLVERR_NO_MEMORY;
    b->capacity_units = (int64_t)u;
    b->next = nullptr;
    fresh = true;
  }
  if ((uint64_t)b->capacity_units < u) {
    int64_t oldu = b->capacity_units;
    recycler_block *next = b->next;
    auto *g = (recycler_block *)env_realloc(env, b, u * 16);
    if (!g) return KLVERR_NO_MEMORY;  // the block stays on its list
    if (zeroed) std::memset((unsigned char *)g + oldu * 16, 0, (u - oldu) * 16);
    g->capacity_units = (int64_t)u;
    g->next = next;
    *list = g;
    b = g;
  }
  if (!fresh) *list = b->next;
  b->kind = zeroed ? 1 : 0;
  *holder = (unsigned char *)b + 16;
  return 0;
}

void mem_recycler_put(mem_recycler *r, void **holder) {
  if (!*holder) return;
  auto *b = (recycler_block *)((unsigned char *)*holder - 16);
  recycler_block **list = b->kind ? &r->zeroed : &r->plain;
  b->next = *list;
  *list = b;
  *holder = nullptr;
}

void mem_recycler_clear(klvenv *env, mem_recycler *r) {
  if (!r) return;
  for (recycler_block **list : {&r->plain, &r->zeroed}) {
    while (*list) {
      recycler_block *n = (*list)->next;
      env_free(env, *list);
      *list = n;
    }
  }
}

void mem_recycler_destroy(klvenv *env, mem_recycler **holder) {
  if (!*holder) return;
  mem_recycler_clear(env, *holder);
  env_free_and_null(env, *holder);
}
