/* The exported interface as a C program sees it: environment life cycle,
   dispatch, error texts and the counting allocator. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kalvo.h"

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                     \
    }                                                                 \
  } while (0)

struct counting {
  KLVALLOCATOR a;
  long allocs, frees;
};
static void *c_alloc(void *self, size_t n) {
  ((struct counting *)self)->allocs++;
  return malloc(n);
}
static void *c_calloc(void *self, size_t c, size_t n) {
  ((struct counting *)self)->allocs++;
  return calloc(c, n);
}
static void *c_realloc(void *self, void *b, size_t n) {
  if (!b) ((struct counting *)self)->allocs++;
  return realloc(b, n);
}
static void c_free(void *self, void *b) {
  if (b) ((struct counting *)self)->frees++;
  free(b);
}

int main(void) {
  int status = -1;
  KLVENVptr env = KLVopenKALVO(&status);
  CHECK(env != NULL && status == 0);
  int v = 0;
  CHECK(KLVversionnumber(env, &v) == 0 && v == 12080000);
  CHECK(KLVversionnumber(NULL, &v) == 0);
  CHECK(strcmp(KLVversion(env), "12.8.0.0") == 0);
  CHECK(KLVSversionnumber(env, &v) == 0 && KLVLversionnumber(env, &v) == 0);

  char buf[1024];
  CHECK(KLVgeterrorstring(NULL, KLVERR_NO_MEMORY, buf) == buf);
  CHECK(strcmp(buf, "KALVO Error  1001: Out of memory.\n") == 0);
  CHECK(KLVgeterrorstring(env, 0, buf) == NULL);
  CHECK(KLVgeterrorstring(env, 100000, buf) == NULL);

  CHECK(KLVcloseKALVO(&env) == 0);
  CHECK(env == NULL);
  CHECK(KLVcloseKALVO(&env) == 0);
  CHECK(KLVcloseKALVO(NULL) == 0);

  /* Calls without an environment. */
  CHECK(KLVsetintparam(NULL, KLV_PARAM_THREADS, 1) == KLVERR_NO_ENVIRONMENT);
  CHECK(KLVversion(NULL) == NULL);
  CHECK(KLVEgetThreadNumber(NULL) == -1);
  CHECK(KLVEgetbigreal() == 1e75);

  /* A caller's allocator sees every block the environment takes back again. */
  struct counting c;
  memset(&c, 0, sizeof c);
  c.a.self = &c;
  c.a.alloc = c_alloc;
  c.a.calloc = c_calloc;
  c.a.aligned_alloc = NULL;
  c.a.realloc = c_realloc;
  c.a.free = c_free;
  env = KLVEopenKALVOallocator(&c.a, &status);
  CHECK(env != NULL && status == 0);
  CHECK(KLVEgetThreadNumber(env) == 0);
  CHECK(c.allocs > 0);
  KLVcloseKALVO(&env);
  CHECK(c.allocs == c.frees);

  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
