// Sparse vectors.  See svec.h.
#include "util/svec.h"

#include <cmath>

#include "env/mem.h"
#include "kalvo_constants.h"

namespace {
inline uint64_t units(int64_t n) { return n > 0 ? (uint64_t)n : 0; }
inline uint64_t ind_bytes(int n) { return mem_round16(4 * (uint64_t)(n > 0 ? n : 0)); }
}  // namespace

// ---------------------------------------------------------------------------
// Set-up and release.

int64_t svec_indexed_size(int n) {
  if (n < 0) return 0;
  return (int64_t)(ind_bytes(n) + mem_round16(8 * (uint64_t)n));
}

void svec_indexed_init(svec_indexed *v, void *block, int n) {
  v->dim = n > 0 ? n : 0;
  v->nnz = -1;
  v->ind = (int *)block;
  v->val = block ? (double *)((unsigned char *)block + ind_bytes(n)) : nullptr;
}

int svec_indexed_alloc(klvenv *env, svec_indexed *v, int n) {
  v->ind = nullptr;
  v->val = nullptr;
  v->dim = 0;
  v->nnz = 0;
  if (n < 0) return KLVERR_NO_MEMORY;
  v->ind = (int *)env_alloc(env, n ? 4 * (size_t)n : 1);
  v->val = (double *)env_calloc(env, n ? (size_t)n : 1, sizeof(double));
  if (!v->ind || !v->val) {
    env_free_and_null(env, v->val);
    env_free_and_null(env, v->ind);
    return KLVERR_NO_MEMORY;
  }
  v->dim = n;
  return 0;
}

int svec_indexed_free(klvenv *env, svec_indexed *v) {
  env_free_and_null(env, v->val);
  env_free_and_null(env, v->ind);
  v->dim = 0;
  v->nnz = 0;
  return 0;
}

int64_t svec_packed_size(int n) { return svec_indexed_size(n); }

int64_t svec_packed_size_q(int n) {
  if (n < 0) return 0;
  return (int64_t)(ind_bytes(n) + 16 * (uint64_t)n);
}

void svec_packed_init(svec_packed *v, void *block, int n) {
  v->ind = (int *)block;
  v->len = 0;
  v->val = block ? (double *)((unsigned char *)block + ind_bytes(n)) : nullptr;
}

void svec_packed_init_q(svec_packed *v, void *block, int n) { svec_packed_init(v, block, n); }

int svec_packed_alloc(klvenv *env, svec_packed *v, int n) {
  v->len = 0;
  v->ind = nullptr;
  v->val = nullptr;
  if (n < 0) return KLVERR_NO_MEMORY;
  v->val = (double *)env_alloc(env, n ? 8 * (size_t)n : 1);
  v->ind = (int *)env_alloc(env, n ? 4 * (size_t)n : 1);
  if (!v->val || !v->ind) {
    env_free_and_null(env, v->val);
    env_free_and_null(env, v->ind);
    return KLVERR_NO_MEMORY;
  }
  return 0;
}

void svec_packed_free(klvenv *env, svec_packed *v) {
  if (!v) return;
  env_free_and_null(env, v->val);
  env_free_and_null(env, v->ind);
  v->len = 0;
}

// ---------------------------------------------------------------------------
// Indexed vectors.

void svec_indexed_clear(svec_indexed *v, detclock *clock) {
  int m = v->nnz;
  if (m == 0) return;
  v->nnz = 0;
  if (m < 0 || m >= v->dim / 3) {
    for (int p = 0; p < v->dim; p++) v->val[p] = 0.0;
    detclock_charge(clock, units(v->dim));
  } else {
    for (int k = 0; k < m; k++) v->val[v->ind[k]] = 0.0;
    detclock_charge(clock, 2 * (uint64_t)m);
  }
}

void svec_indexed_append(svec_indexed *v, int i, double x) {
  if (i < 0 || i >= v->dim) return;
  v->val[i] = x;
  if (v->nnz >= 0 && v->nnz < v->dim) v->ind[v->nnz++] = i;
}

void svec_indexed_rebuild_list(svec_indexed *v, detclock *clock) {
  int c = 0;
  for (int p = 0; p < v->dim; p++)
    if (!(v->val[p] == 0.0)) v->ind[c++] = p;  // NaN counts as nonzero
  v->nnz = c;
  if (v->dim > 0) detclock_charge(clock, (uint64_t)c + (uint64_t)v->dim);
}

int svec_indexed_partition_marked(svec_indexed *v, const int *mark, detclock *clock) {
  int n = v->nnz > 0 ? v->nnz : 0;
  int *ind = v->ind;
  int i = 0, a = n - 1;
  for (;;) {
    while (i < n && mark[ind[i]] != 0) i++;
    while (a > 0 && mark[ind[a]] == 0) a--;
    if (i >= a) break;
    int t = ind[i];
    ind[i] = ind[a];
    ind[a] = t;
    i++;
    a--;
  }
  detclock_charge(clock, units(2 * ((int64_t)i + n - a) - 2));
  return i;
}

namespace {
// The pass over the list when `sparse`, else over all positions.
template <class F> inline void indexed_pass(const svec_indexed *v, bool sparse, F &&f) {
  if (sparse) {
    for (int k = 0; k < v->nnz; k++) f(v->ind[k]);
  } else {
    for (int p = 0; p < v->dim; p++) f(p);
  }
}
inline bool sparse_third(const svec_indexed *v) { return v->nnz >= 0 && v->nnz / 2 < v->dim / 3; }
inline bool sparse_third_le(const svec_indexed *v) {
  return v->nnz >= 0 && v->nnz / 2 <= v->dim / 3;
}
}  // namespace

double svec_indexed_sumsq(const svec_indexed *v, detclock *clock) {
  bool sparse = sparse_third(v);
  const double *val = v->val;
  double s = 0.0;
  indexed_pass(v, sparse, [&](int p) { s += val[p] * val[p]; });
  detclock_charge(clock, sparse ? 2 * units(v->nnz) : units(v->dim));
  return s;
}

double svec_indexed_max_abs(const svec_indexed *v, detclock *clock) {
  bool sparse = v->nnz >= 0 && v->nnz <= v->dim / 2;
  const double *val = v->val;
  double m = 0.0;
  indexed_pass(v, sparse, [&](int p) {
    double a = std::fabs(val[p]);
    if (a > m) m = a;
  });
  detclock_charge(clock, sparse ? 2 * units(v->nnz) : units(v->dim));
  return m;
}

void svec_indexed_axpy(double *y, const svec_indexed *v, detclock *clock, double x) {
  bool sparse = sparse_third(v);
  const double *val = v->val;
  indexed_pass(v, sparse, [&](int p) { y[p] += val[p] * x; });
  detclock_charge(clock, sparse ? 4 * units(v->nnz) : 2 * units(v->dim));
}

void svec_indexed_add_to_dense(double *y, const svec_indexed *v, detclock *clock) {
  bool sparse = sparse_third_le(v);
  const double *val = v->val;
  indexed_pass(v, sparse, [&](int p) { y[p] += val[p]; });
  detclock_charge(clock, sparse ? 3 * units(v->nnz) : 2 * units(v->dim));
}

void svec_indexed_add_abs_to_dense(double *y, const svec_indexed *v, detclock *clock) {
  bool sparse = sparse_third_le(v);
  const double *val = v->val;
  indexed_pass(v, sparse, [&](int p) { y[p] += std::fabs(val[p]); });
  detclock_charge(clock, sparse ? 3 * units(v->nnz) : 2 * units(v->dim));
}

double svec_indexed_dot_dense(const svec_indexed *v, const double *y, detclock *clock) {
  bool sparse = sparse_third_le(v);
  const double *val = v->val;
  double s = 0.0;
  indexed_pass(v, sparse, [&](int p) { s += y[p] * val[p]; });
  detclock_charge(clock, sparse ? 3 * units(v->nnz) : 2 * units(v->dim));
  return s;
}

// ---------------------------------------------------------------------------
// Packed vectors.

void svec_packed_clear(svec_packed *v) { v->len = 0; }
void svec_packed_clear_q(svec_packed *v) { v->len = 0; }

void svec_packed_append(svec_packed *v, int i, double x) {
  v->ind[v->len] = i;
  v->val[v->len] = x;
  v->len++;
}

void svec_packed_set_unit(svec_packed *v, int i) {
  v->len = 1;
  v->ind[0] = i;
  v->val[0] = 1.0;
}

void svec_packed_copy(svec_packed *dst, const svec_packed *src, detclock *clock) {
  int n = src->len;
  for (int k = 0; k < n; k++) {
    dst->ind[k] = src->ind[k];
    dst->val[k] = src->val[k];
  }
  dst->len = n;
  detclock_charge(clock, 4 * units(n));
}

void svec_packed_scale(svec_packed *v, detclock *clock, double x) {
  for (int k = 0; k < v->len; k++) v->val[k] *= x;
  detclock_charge(clock, units(v->len));
}

double svec_packed_sumsq(const svec_packed *v, detclock *clock) {
  double s = 0.0;
  for (int k = 0; k < v->len; k++) s += v->val[k] * v->val[k];
  detclock_charge(clock, units(v->len));
  return s;
}

double svec_packed_max_abs(const svec_packed *v, detclock *clock) {
  double m = 0.0;
  for (int k = 0; k < v->len; k++) {
    double a = std::fabs(v->val[k]);
    if (a > m) m = a;
  }
  detclock_charge(clock, units(v->len));
  return m;
}

double svec_packed_max_abs_q(const svec_packed *v, detclock *clock) {
  const long double *q = svec_packed_val_q(v);
  double m = 0.0;
  for (int k = 0; k < v->len; k++) {
    double a = std::fabs((double)q[k]);
    if (a > m) m = a;
  }
  detclock_charge(clock, units(v->len));
  return m;
}

double svec_packed_dot_dense(const svec_packed *v, const double *y, detclock *clock) {
  double s = 0.0;
  for (int k = 0; k < v->len; k++) s += v->val[k] * y[v->ind[k]];
  detclock_charge(clock, 3 * units(v->len));
  return s;
}

void svec_packed_add_to_dense(double *y, const svec_packed *v, detclock *clock) {
  for (int k = 0; k < v->len; k++) y[v->ind[k]] += v->val[k];
  detclock_charge(clock, 3 * units(v->len));
}

void svec_packed_axpy(double *y, const svec_packed *v, detclock *clock, double x) {
  for (int k = 0; k < v->len; k++) y[v->ind[k]] += v->val[k] * x;
  detclock_charge(clock, 3 * units(v->len));
}

void svec_packed_axpy_ext(long double *y, const svec_packed *v, detclock *clock, double x) {
  long double xe = x;
  for (int k = 0; k < v->len; k++) y[v->ind[k]] += xe * (long double)v->val[k];
  detclock_charge(clock, 3 * units(v->len));
}

void svec_packed_scatter(double *y, const svec_packed *v, detclock *clock) {
  for (int k = 0; k < v->len; k++) y[v->ind[k]] = v->val[k];
  detclock_charge(clock, 3 * units(v->len));
}

double svec_packed_drop_small(svec_packed *v, double *smallest, detclock *clock, double tol) {
  int before = v->len, kept = 0;
  double largest = 0.0, least = 1e75;
  for (int k = 0; k < before; k++) {
    double a = std::fabs(v->val[k]);
    if (a <= tol) continue;
    if (a > largest) largest = a;
    if (a < least) least = a;
    v->ind[kept] = v->ind[k];
    v->val[kept] = v->val[k];
    kept++;
  }
  v->len = kept;
  if (smallest) *smallest = least;
  detclock_charge(clock, units(before) + 4 * units(kept));
  return largest;
}

void svec_packed_delete_range(svec_packed *v, int first, int last, detclock *clock) {
  int before = v->len, kept = 0;
  int64_t width = last >= first ? (int64_t)last - first + 1 : 0;  // an empty range moves nothing
  for (int k = 0; k < before; k++) {
    int i = v->ind[k];
    if (i >= first && i <= last) continue;
    v->ind[kept] = i > last ? (int)(i - width) : i;
    v->val[kept] = v->val[k];
    kept++;
  }
  v->len = kept;
  detclock_charge(clock, units(before) + 4 * units(kept));
}

void svec_packed_remap(svec_packed *v, const int *mark, const int *newindex, detclock *clock) {
  int before = v->len, kept = 0;
  for (int k = 0; k < before; k++) {
    int i = v->ind[k];
    int j = mark[i] == -1 ? -1 : newindex[i];
    if (j == -1) continue;
    v->ind[kept] = j;
    v->val[kept] = v->val[k];
    kept++;
  }
  v->len = kept;
  detclock_charge(clock, 4 * units(before) + 4 * units(kept));
}
