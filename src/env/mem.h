// Memory layer and allocator objects.  Every block of the library is taken
// through an allocator object and handed out 16-byte aligned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct klvenv;

// Allocator object.  The layout is public (KLVALLOCATOR in kalvo.h): a caller's
// allocator given to KLVEopenKALVOallocator must follow it.
struct mem_allocator {
  void *self;
  void *(*alloc)(void *self, size_t size);
  void *(*calloc)(void *self, size_t count, size_t size);
  void *(*aligned_alloc)(void *self, size_t alignment, size_t size);
  void *(*realloc)(void *self, void *block, size_t size);
  void (*free)(void *self, void *block);
  int failures;
};

// Counting wrapper: forwards to an inner allocator, counting refusals.
struct mem_counting_allocator {
  mem_allocator base;
  mem_allocator *inner;
};

// Self-cleaning wrapper: tracks every live block so that all can be released
// at once.  Each block carries a 16-byte header of two links (newer, older).
struct mem_autoclean_allocator {
  mem_allocator base;
  mem_allocator *inner;
  void *newest;  // header address of the newest live block, or null
};

// Process-wide default allocator object (malloc family).
extern mem_allocator mem_default_allocator;
extern mem_allocator *const mem_default;

// Allocator kinds.
void mem_allocator_init(mem_allocator *a);
void mem_counting_allocator_init(mem_counting_allocator *a, mem_allocator *inner);
int mem_counting_take_failures(mem_allocator *a);
void mem_autoclean_allocator_init(mem_autoclean_allocator *a, mem_allocator *inner);
void mem_autoclean_free_all(mem_autoclean_allocator *a);
bool mem_autoclean_is_empty(const mem_autoclean_allocator *a);

// Per-thread current allocator, for libraries that allocate on their own.
int tls_allocator_key_create();
int tls_allocator_key_delete();
extern mem_allocator *const mem_tls_nothing_saved;
mem_allocator *mem_tls_allocator_swap(mem_allocator *a);
mem_allocator *mem_tls_allocator_get();
void mem_tls_allocator_set(mem_allocator *a);
void *mem_tls_malloc(size_t size);
void *mem_tls_realloc(void *block, size_t size);
void mem_tls_free(void *block);

// Aligned blocks on an allocator.
void *mem_alloc(mem_allocator *a, size_t size);
void *mem_calloc(mem_allocator *a, size_t count, size_t size);
void *mem_realloc(mem_allocator *a, void *block, size_t size);
void *mem_alloc_aligned(mem_allocator *a, size_t alignment, size_t size);
void mem_free(mem_allocator *a, void *block);
template <class T> inline void mem_free_and_null(mem_allocator *a, T *&holder) {
  if (holder) {
    mem_free(a, (void *)holder);
    holder = nullptr;
  }
}

// The same through an environment's allocator in use.
mem_allocator *env_allocator(const klvenv *env);
void *env_alloc(klvenv *env, size_t size);
void *env_calloc(klvenv *env, size_t count, size_t size);
void *env_realloc(klvenv *env, void *block, size_t size);
void env_free(klvenv *env, void *block);
template <class T> inline void env_free_and_null(klvenv *env, T *&holder) {
  if (holder) {
    env_free(env, (void *)holder);
    holder = nullptr;
  }
}
// Typed helpers: n elements of T (null on overflow or refusal).
template <class T> inline T *env_alloc_array(klvenv *env, int64_t n) {
  if (n < 0 || (uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return nullptr;
  return (T *)env_alloc(env, n ? (size_t)n * sizeof(T) : 1);
}
template <class T> inline T *env_calloc_array(klvenv *env, int64_t n) {
  if (n < 0) return nullptr;
  return (T *)env_calloc(env, n ? (size_t)n : 1, sizeof(T));
}

// Size accumulation with 16-byte rounding and a sticky overflow.
struct mem_size_pair {
  uint64_t elem_size;
  int64_t count;
};
int mem_size_add(uint64_t *acc, std::initializer_list<mem_size_pair> pairs);
inline uint64_t mem_round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

// Integer width helpers for the API layers.
int mem_widen_int_array(klvenv *env, int64_t **out, const int *in, int64_t n);
int mem_widen_int_array_into(klvenv *env, int64_t **holder, const int *in, int64_t capacity,
                             int64_t n, int allocate);
int mem_narrow_int64_array(klvenv *env, int64_t **holder, int *out, int64_t n);
int util_int64_to_int(int64_t value, int *out);

// Record of a 32-bit capacity and three parallel 8-byte arrays plus an
// optional byte array, grown together.
struct mem_parallel_arrays {
  int capacity;
  void *a;
  void *b;
  void *c;
  unsigned char *bytes;
};
int mem_grow_parallel_arrays(klvenv *env, mem_parallel_arrays *rec, int64_t n);
