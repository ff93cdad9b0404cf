// Memory layer and allocator objects.
#include "env/mem.h"

#include <pthread.h>

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "kalvo.h"

// ---------------------------------------------------------------- C library kinds

static void *clib_alloc(void *self, size_t size) {
  void *p = std::malloc(size);
  if (!p && self) ((mem_allocator *)self)->failures++;
  return p;
}
static void *clib_calloc(void *self, size_t count, size_t size) {
  void *p = nullptr;
  if (size == 0 || count <= SIZE_MAX / size) {
    p = std::malloc(count * size);
    if (p) std::memset(p, 0, count * size);
  }
  if (!p && self) ((mem_allocator *)self)->failures++;
  return p;
}
static void *clib_aligned(void *self, size_t alignment, size_t size) {
  void *p = nullptr;
  if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
  if (!p && self) ((mem_allocator *)self)->failures++;
  return p;
}
static void *clib_realloc(void *self, void *block, size_t size) {
  void *p = std::realloc(block, size);
  if (!p && self) ((mem_allocator *)self)->failures++;
  return p;
}
static void clib_free(void *, void *block) { std::free(block); }

// The default object never changes its failure counter: it is shared by all
// threads of the process.
static void *dflt_alloc(void *, size_t size) { return clib_alloc(nullptr, size); }
static void *dflt_calloc(void *, size_t c, size_t s) { return clib_calloc(nullptr, c, s); }
static void *dflt_aligned(void *, size_t a, size_t s) { return clib_aligned(nullptr, a, s); }
static void *dflt_realloc(void *, void *b, size_t s) { return clib_realloc(nullptr, b, s); }

mem_allocator mem_default_allocator = {&mem_default_allocator, dflt_alloc, dflt_calloc,
                                       dflt_aligned, dflt_realloc, clib_free, 0};
mem_allocator *const mem_default = &mem_default_allocator;

void mem_allocator_init(mem_allocator *a) {
  a->self = a;
  a->alloc = clib_alloc;
  a->calloc = clib_calloc;
  a->aligned_alloc = clib_aligned;
  a->realloc = clib_realloc;
  a->free = clib_free;
  a->failures = 0;
}

// ---------------------------------------------------------------- counting wrapper

static mem_allocator *inner_of(void *self) { return ((mem_counting_allocator *)self)->inner; }
static void *cnt_alloc(void *self, size_t size) {
  mem_allocator *in = inner_of(self);
  void *p = in->alloc(in->self, size);
  if (!p) ((mem_allocator *)self)->failures++;
  return p;
}
static void *cnt_calloc(void *self, size_t count, size_t size) {
  mem_allocator *in = inner_of(self);
  void *p = nullptr;
  if (size == 0 || count <= SIZE_MAX / size) {
    p = in->alloc(in->self, count * size);
    if (p) std::memset(p, 0, count * size);
  }
  if (!p) ((mem_allocator *)self)->failures++;
  return p;
}
static void *cnt_aligned(void *self, size_t alignment, size_t size) {
  mem_allocator *in = inner_of(self);
  void *p = in->aligned_alloc ? in->aligned_alloc(in->self, alignment, size) : nullptr;
  if (!p) ((mem_allocator *)self)->failures++;
  return p;
}
static void *cnt_realloc(void *self, void *block, size_t size) {
  mem_allocator *in = inner_of(self);
  void *p = in->realloc(in->self, block, size);
  if (!p) ((mem_allocator *)self)->failures++;
  return p;
}
static void cnt_free(void *self, void *block) {
  mem_allocator *in = inner_of(self);
  in->free(in->self, block);
}

void mem_counting_allocator_init(mem_counting_allocator *a, mem_allocator *inner) {
  a->base.self = a;
  a->base.alloc = cnt_alloc;
  a->base.calloc = cnt_calloc;
  a->base.aligned_alloc = cnt_aligned;
  a->base.realloc = cnt_realloc;
  a->base.free = cnt_free;
  a->base.failures = 0;
  a->inner = inner;
}

int mem_counting_take_failures(mem_allocator *a) {
  int n = a->failures;
  a->failures = 0;
  return n;
}

// ---------------------------------------------------------------- self-cleaning wrapper

namespace {
struct autoclean_header {
  autoclean_header *newer;
  autoclean_header *older;
};
static_assert(sizeof(autoclean_header) == 16);

mem_autoclean_allocator *ac(void *self) { return (mem_autoclean_allocator *)self; }

void ac_link(mem_autoclean_allocator *a, autoclean_header *h) {
  h->newer = nullptr;
  h->older = (autoclean_header *)a->newest;
  if (h->older) h->older->newer = h;
  a->newest = h;
}
void ac_unlink(mem_autoclean_allocator *a, autoclean_header *h) {
  if (a->newest == h) a->newest = h->older;
  if (h->newer) h->newer->older = h->older;
  if (h->older) h->older->newer = h->newer;
  h->newer = h->older = nullptr;
}
void *ac_alloc(void *self, size_t size) {
  mem_autoclean_allocator *a = ac(self);
  if (size > SIZE_MAX - 16) return nullptr;
  auto *h = (autoclean_header *)a->inner->alloc(a->inner->self, size + 16);
  if (!h) return nullptr;
  ac_link(a, h);
  return (char *)h + 16;
}
void *ac_calloc(void *self, size_t count, size_t size) {
  if (size && count > (SIZE_MAX - 16) / size) return nullptr;
  void *p = ac_alloc(self, count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}
void *ac_aligned(void *, size_t, size_t) { return nullptr; }
void *ac_realloc(void *self, void *block, size_t size) {
  mem_autoclean_allocator *a = ac(self);
  if (!block) return ac_alloc(self, size);
  if (size > SIZE_MAX - 16) return nullptr;
  auto *h = (autoclean_header *)((char *)block - 16);
  ac_unlink(a, h);
  auto *n = (autoclean_header *)a->inner->realloc(a->inner->self, h, size + 16);
  if (!n) {
    ac_link(a, h);
    return nullptr;
  }
  ac_link(a, n);
  return (char *)n + 16;
}
void ac_free(void *self, void *block) {
  if (!block) return;
  mem_autoclean_allocator *a = ac(self);
  auto *h = (autoclean_header *)((char *)block - 16);
  ac_unlink(a, h);
  a->inner->free(a->inner->self, h);
}
}  // namespace

void mem_autoclean_allocator_init(mem_autoclean_allocator *a, mem_allocator *inner) {
  a->base.self = a;
  a->base.alloc = ac_alloc;
  a->base.calloc = ac_calloc;
  a->base.aligned_alloc = ac_aligned;
  a->base.realloc = ac_realloc;
  a->base.free = ac_free;
  a->base.failures = 0;
  a->inner = inner;
  a->newest = nullptr;
}

void mem_autoclean_free_all(mem_autoclean_allocator *a) {
  while (a->newest) {
    auto *h = (autoclean_header *)a->newest;
    ac_unlink(a, h);
    a->inner->free(a->inner->self, h);
  }
}

bool mem_autoclean_is_empty(const mem_autoclean_allocator *a) { return !a || !a->newest; }

// ---------------------------------------------------------------- per-thread allocator

static pthread_key_t tls_key;
static bool tls_key_initialized = false;
static char tls_nothing_saved_marker;
mem_allocator *const mem_tls_nothing_saved = (mem_allocator *)&tls_nothing_saved_marker;

int tls_allocator_key_create() {
  tls_key_initialized = true;
  return pthread_key_create(&tls_key, nullptr);
}

int tls_allocator_key_delete() {
  if (!tls_key_initialized) return 0;
  tls_key_initialized = false;
  return pthread_key_delete(tls_key);
}

mem_allocator *mem_tls_allocator_get() {
  if (!tls_key_initialized) return nullptr;
  return (mem_allocator *)pthread_getspecific(tls_key);
}

mem_allocator *mem_tls_allocator_swap(mem_allocator *a) {
  mem_allocator *old = mem_tls_allocator_get();
  if (tls_key_initialized) pthread_setspecific(tls_key, a);
  return old;
}

void mem_tls_allocator_set(mem_allocator *a) {
  if (a == mem_tls_nothing_saved) return;
  if (tls_key_initialized) pthread_setspecific(tls_key, a);
}

void *mem_tls_malloc(size_t size) {
  mem_allocator *a = mem_tls_allocator_get();
  if (!a) a = mem_default;
  return a->alloc(a->self, size);
}
void *mem_tls_realloc(void *block, size_t size) {
  mem_allocator *a = mem_tls_allocator_get();
  if (!a) a = mem_default;
  return a->realloc(a->self, block, size);
}
void mem_tls_free(void *block) {
  mem_allocator *a = mem_tls_allocator_get();
  if (!a) a = mem_default;
  a->free(a->self, block);
}

// ---------------------------------------------------------------- aligned blocks

// Every block is handed out at the first 16-byte (or larger alignment)
// boundary strictly above the allocator's address; the byte before it holds
// the distance back.
static inline void *place(void *raw, size_t align) {
  uintptr_t a = (uintptr_t)raw;
  size_t d = align - (a % align);
  unsigned char *p = (unsigned char *)raw + d;
  p[-1] = (unsigned char)d;
  return p;
}
static inline void *raw_of(void *block) {
  unsigned char *p = (unsigned char *)block;
  unsigned d = p[-1] ? p[-1] : 256;
  return p - d;
}

void *mem_alloc(mem_allocator *a, size_t size) {
  if (size > SIZE_MAX - 16) return nullptr;
  void *raw = a->alloc(a->self, size + 16);
  return raw ? place(raw, 16) : nullptr;
}

void *mem_calloc(mem_allocator *a, size_t count, size_t size) {
  if (size && count > (SIZE_MAX - 16) / size) return nullptr;
  size_t n = count * size;
  // The zeroing operation is asked for n + 16 bytes as one count.
  void *raw = a->calloc(a->self, 1, n + 16);
  return raw ? place(raw, 16) : nullptr;
}

void *mem_alloc_aligned(mem_allocator *a, size_t alignment, size_t size) {
  size_t al = alignment < 16 ? 16 : alignment;
  if (al > 128 || (al & (al - 1))) return nullptr;
  if (size > SIZE_MAX - al) return nullptr;
  void *raw = a->alloc(a->self, size + al);
  return raw ? place(raw, al) : nullptr;
}

void *mem_realloc(mem_allocator *a, void *block, size_t size) {
  if (!block) return nullptr;
  if (size > SIZE_MAX - 16) return nullptr;
  unsigned char *p = (unsigned char *)block;
  size_t d_old = p[-1];
  unsigned char *b = (unsigned char *)a->realloc(a->self, p - d_old, size + 16);
  if (!b) return nullptr;
  size_t d_new = 16 - ((uintptr_t)b % 16);
  if (d_new != d_old) std::memmove(b + d_new, b + d_old, size);
  b[d_new - 1] = (unsigned char)d_new;
  return b + d_new;
}

void mem_free(mem_allocator *a, void *block) {
  if (!block) return;
  a->free(a->self, raw_of(block));
}

// ---------------------------------------------------------------- environment shortcuts

mem_allocator *env_allocator(const klvenv *env) { return env ? env->allocator : mem_default; }
void *env_alloc(klvenv *env, size_t size) { return mem_alloc(env_allocator(env), size); }
void *env_calloc(klvenv *env, size_t count, size_t size) {
  return mem_calloc(env_allocator(env), count, size);
}
void *env_realloc(klvenv *env, void *block, size_t size) {
  return mem_realloc(env_allocator(env), block, size);
}
void env_free(klvenv *env, void *block) { mem_free(env_allocator(env), block); }

// ---------------------------------------------------------------- sizes

int mem_size_add(uint64_t *acc, std::initializer_list<mem_size_pair> pairs) {
  const uint64_t ALL = ~uint64_t(0);
  if (*acc == ALL) return 0;
  uint64_t t = 0;
  bool overflow = false;
  for (const mem_size_pair &pr : pairs) {
    uint64_t s = pr.elem_size;
    uint64_t n = (uint64_t)pr.count;
    if (s == 0) continue;
    if (n > (ALL - 16) / s) {
      overflow = true;
      break;
    }
    uint64_t e = (s * n + 15) & ~uint64_t(15);
    if (e >= ~t) {
      overflow = true;
      break;
    }
    t += e;
  }
  if (overflow) t = ALL;
  if (t < ~*acc) {
    *acc += t;
    return overflow ? 0 : 1;
  }
  *acc = ALL;
  return 0;
}

// ---------------------------------------------------------------- integer widths

int mem_widen_int_array(klvenv *env, int64_t **out, const int *in, int64_t n) {
  *out = nullptr;
  if (n < 0 || (uint64_t)n > (SIZE_MAX - 16) / sizeof(int64_t)) return KLVERR_NO_MEMORY;
  int64_t *p = (int64_t *)env_alloc(env, n ? (size_t)n * sizeof(int64_t) : 1);
  if (!p) return KLVERR_NO_MEMORY;
  for (int64_t i = 0; i < n; i++) p[i] = in[i];
  *out = p;
  return 0;
}

int mem_widen_int_array_into(klvenv *env, int64_t **holder, const int *in, int64_t capacity,
                             int64_t n, int allocate) {
  if (capacity < 0) return 0;
  if (allocate) {
    if ((uint64_t)capacity > (SIZE_MAX - 16) / sizeof(int64_t)) return KLVERR_NO_MEMORY;
    *holder = (int64_t *)env_alloc(env, capacity ? (size_t)capacity * sizeof(int64_t) : 1);
    if (!*holder) return KLVERR_NO_MEMORY;
  }
  for (int64_t i = 0; i < n; i++) (*holder)[i] = in[i];
  return 0;
}

static inline int saturate(int64_t v, bool *over) {
  if (v > INT_MAX) {
    *over = true;
    return INT_MAX;
  }
  if (v < INT_MIN) {
    *over = true;
    return INT_MIN;
  }
  return (int)v;
}

int mem_narrow_int64_array(klvenv *env, int64_t **holder, int *out, int64_t n) {
  bool over = false;
  for (int64_t i = 0; i < n; i++) out[i] = saturate((*holder)[i], &over);
  env_free_and_null(env, *holder);
  return over ? KLVERR_OVERFLOW : 0;
}

int util_int64_to_int(int64_t value, int *out) {
  bool over = false;
  *out = saturate(value, &over);
  return over ? KLVERR_OVERFLOW : 0;
}

int mem_grow_parallel_arrays(klvenv *env, mem_parallel_arrays *rec, int64_t n) {
  mem_allocator *a = env ? env->allocator : mem_default;
  if (rec->capacity <= 0) {
    int64_t c;
    if (n < 1050000000)
      c = std::max<int64_t>(2 * n, n + 100);
    else if (n < 2099999900)
      c = n + 100;
    else
      c = n;
    if (c < 100) c = 100;
    if (c > INT_MAX) return KLVERR_NO_MEMORY;
    void *x = mem_alloc(a, (size_t)c * 8), *y = mem_alloc(a, (size_t)c * 8),
         *z = mem_alloc(a, (size_t)c * 8);
    if (!x || !y || !z) {
      mem_free(a, x);
      mem_free(a, y);
      mem_free(a, z);
      return KLVERR_NO_MEMORY;
    }
    rec->a = x;
    rec->b = y;
    rec->c = z;
    rec->capacity = (int)c;
    return 0;
  }
  int64_t c = 2 * (n + (int64_t)rec->capacity);
  if (c > INT_MAX) return KLVERR_NO_MEMORY;
  void **arrays[3] = {&rec->a, &rec->b, &rec->c};
  for (void **arr : arrays) {
    if (!*arr) continue;
    void *g = mem_realloc(a, *arr, (size_t)c * 8);
    if (!g) return KLVERR_NO_MEMORY;
    *arr = g;
  }
  if (rec->bytes) {
    void *g = mem_realloc(a, rec->bytes, (size_t)c);
    if (!g) return KLVERR_NO_MEMORY;
    rec->bytes = (unsigned char *)g;
  }
  rec->capacity = (int)c;
  return 0;
}
