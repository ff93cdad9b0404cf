// Growing typed arrays on an environment's allocator.
#pragma once
#include <cstdint>

#include "env/mem.h"

// Grows `array` to n elements of T (a null array is allocated); on refusal
// the array stays as it was and the result is false.
template <class T> inline bool env_grow_array(klvenv *env, T *&array, int64_t n) {
  if (n < 0 || (uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  const size_t bytes = n ? (size_t)n * sizeof(T) : 1;
  T *p = (T *)(array ? env_realloc(env, (void *)array, bytes) : env_alloc(env, bytes));
  if (!p) return false;
  array = p;
  return true;
}
