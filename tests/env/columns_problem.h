// A problem of n columns and no rows built around arrays of the environment,
// for tests that need columns with bounds and types.
#pragma once
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "lp/lp.h"

inline klvlp *make_columns_problem(klvenv *env, int n, const double *lb, const double *ub,
                                   const char *types) {
  char *name = (char *)env_calloc(env, 2, 1);
  double *obj = env_calloc_array<double>(env, n);
  double *rhs = env_calloc_array<double>(env, 1);
  char *sense = env_calloc_array<char>(env, 1);
  int64_t *matbeg = env_calloc_array<int64_t>(env, n);
  int *matcnt = env_calloc_array<int>(env, n);
  int *matind = env_calloc_array<int>(env, 1);
  double *matval = env_calloc_array<double>(env, 1);
  double *l = env_alloc_array<double>(env, n);
  double *u = env_alloc_array<double>(env, n);
  char *ctype = nullptr;
  for (int j = 0; j < n; j++) {
    l[j] = lb ? lb[j] : 0;
    u[j] = ub ? ub[j] : 1e20;
  }
  if (types) {
    ctype = env_alloc_array<char>(env, n);
    std::memcpy(ctype, types, (size_t)n);
  }
  int st = 0;
  klvlp *lp = lp_construct(env, &st, &name, n, 0, 1, &obj, &rhs, &sense, &matbeg, &matcnt,
                           &matind, &matval, &l, &u, nullptr, nullptr, nullptr, n, 1, 1, &ctype);
  // Arrays not taken over stay with the caller.
  for (void *p : {(void *)name, (void *)obj, (void *)rhs, (void *)sense, (void *)matbeg,
                  (void *)matcnt, (void *)matind, (void *)matval, (void *)l, (void *)u,
                  (void *)ctype})
    if (p) env_free(env, p);
  return lp;
}
