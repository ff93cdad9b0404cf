// Helpers shared by the sifting files.
#pragma once
#include <cstdint>

#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"
#include "simplex/sift.h"

// A scratch array freed at the end of its scope (n may be 0).
template <class T> struct sift_buf {
  klvenv *env;
  T *p;
  sift_buf(klvenv *e, int64_t n) : env(e), p(env_alloc_array<T>(e, n > 0 ? n : 1)) {}
  ~sift_buf() { env_free_and_null(env, p); }
  sift_buf(const sift_buf &) = delete;
  sift_buf &operator=(const sift_buf &) = delete;
};

// The method the working solves run for a method setting: the automatic
// settings (0, sifting) and the barrier take the barrier when it is part of
// the build, else the primal simplex, which keeps the working basis feasible
// as columns enter.
int sift_auto_method(int method);

// Parameter writes on the sifting run's own (private) environment.
void sift_set_param_int(klvenv *env, int number, int value);
void sift_set_param_dbl(klvenv *env, int number, double value);
void sift_set_param_long(klvenv *env, int number, int64_t value);

// The working solve's solution status as a sifting outcome.
int sift_classify_status(klvenv *env, sift_work *sift, int stat);

// The function installed in place of the default pricing before a record is
// freed; never called.
int sift_placeholder_callback(klvenv *env, sift_work *sift, int where, void *handle);

// Basis statuses of a problem's last simplex solve (one per structural
// column, one per row; either array may be null): the stored basis, else the
// simplex state's.  0, or 1 when the problem holds no basis.
int sift_basis_of(const klvlp *lp, int *cstat, int *rstat);
