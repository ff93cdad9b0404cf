// Sparse vectors: `svec_indexed`, a dense work vector of fixed dimension with
// an optional list of the positions that may be nonzero, and `svec_packed`, a
// packed list of (index, value) entries.  Operations charge fixed work units
// to a deterministic clock; the indexed ones choose between a pass over the
// list and a pass over the dense array by fixed thresholds on the list length.
#pragma once
#include <cstdint>

#include "env/detclock.h"

struct klvenv;
struct klvlp;

struct svec_indexed {
  int dim;
  int nnz;   // length of the list; -1 when no list is kept
  int *ind;  // the list, capacity dim
  double *val;
};

struct svec_packed {
  int len;
  int *ind;
  double *val;  // in the extended layers: long double values in 16-byte slots (`_q` operations)
};

// Set-up and release.
int64_t svec_indexed_size(int n);
void svec_indexed_init(svec_indexed *v, void *block, int n);
int svec_indexed_alloc(klvenv *env, svec_indexed *v, int n);
int svec_indexed_free(klvenv *env, svec_indexed *v);
int64_t svec_packed_size(int n);
int64_t svec_packed_size_q(int n);
void svec_packed_init(svec_packed *v, void *block, int n);
void svec_packed_init_q(svec_packed *v, void *block, int n);
int svec_packed_alloc(klvenv *env, svec_packed *v, int n);
void svec_packed_free(klvenv *env, svec_packed *v);

inline long double *svec_packed_val_q(const svec_packed *v) {
  return reinterpret_cast<long double *>(v->val);
}

// Indexed vectors.
void svec_indexed_clear(svec_indexed *v, detclock *clock);
void svec_indexed_append(svec_indexed *v, int i, double x);
void svec_indexed_rebuild_list(svec_indexed *v, detclock *clock);
int svec_indexed_partition_marked(svec_indexed *v, const int *mark, detclock *clock);
double svec_indexed_sumsq(const svec_indexed *v, detclock *clock);
double svec_indexed_max_abs(const svec_indexed *v, detclock *clock);
void svec_indexed_axpy(double *y, const svec_indexed *v, detclock *clock, double x);
void svec_indexed_add_to_dense(double *y, const svec_indexed *v, detclock *clock);
void svec_indexed_add_abs_to_dense(double *y, const svec_indexed *v, detclock *clock);
double svec_indexed_dot_dense(const svec_indexed *v, const double *y, detclock *clock);

// Packed vectors.  The capacity is fixed by the caller's set-up and is not
// checked by the growing operations.
void svec_packed_clear(svec_packed *v);
void svec_packed_clear_q(svec_packed *v);
void svec_packed_append(svec_packed *v, int i, double x);
void svec_packed_set_unit(svec_packed *v, int i);
void svec_packed_copy(svec_packed *dst, const svec_packed *src, detclock *clock);
void svec_packed_scale(svec_packed *v, detclock *clock, double x);
double svec_packed_sumsq(const svec_packed *v, detclock *clock);
double svec_packed_max_abs(const svec_packed *v, detclock *clock);
double svec_packed_max_abs_q(const svec_packed *v, detclock *clock);
double svec_packed_dot_dense(const svec_packed *v, const double *y, detclock *clock);
void svec_packed_add_to_dense(double *y, const svec_packed *v, detclock *clock);
void svec_packed_axpy(double *y, const svec_packed *v, detclock *clock, double x);
void svec_packed_axpy_ext(long double *y, const svec_packed *v, detclock *clock, double x);
void svec_packed_scatter(double *y, const svec_packed *v, detclock *clock);
double svec_packed_drop_small(svec_packed *v, double *smallest, detclock *clock, double tol);
void svec_packed_delete_range(svec_packed *v, int first, int last, detclock *clock);
void svec_packed_remap(svec_packed *v, const int *mark, const int *newindex, detclock *clock);

// Column j of a problem's working matrix as a view into the problem's own
// arrays (never written or freed): a matrix column for j below the number of
// columns the matrix stores, else slack column j minus that number (one entry
// of the slack list).
void lp_column_view(const klvlp *lp, int j, svec_packed *out);
// out = -(sum over the entries (j, x) of `in` of x times column j of the
// problem), over rows; see svec_columns_neg_combine.
void lp_columns_neg_combine(const klvlp *lp, svec_packed *out, const svec_packed *in, int *mark,
                            detclock *clock);

// out = -(sum over the entries (j, x) of `in` of x times column j), over rows.
// `column(j, view)` fills `view` with column j without copying and returns
// true for a structural column (whose entries are charged) or false for a
// slack column.  `mark` is zero over the rows on entry and again on return.
// out must have room for every distinct row met.
template <class ColumnFn>
void svec_columns_neg_combine(svec_packed *out, const svec_packed *in, int *mark,
                              detclock *clock, ColumnFn &&column);

template <class ColumnFn>
void svec_columns_neg_combine(svec_packed *out, const svec_packed *in, int *mark,
                              detclock *clock, ColumnFn &&column) {
  int len = 0;
  uint64_t visited = 0;
  for (int k = 0; k < in->len; k++) {
    double x = in->val[k];
    svec_packed col{0, nullptr, nullptr};
    bool structural = column(in->ind[k], &col);
    if (structural) visited += (uint64_t)(col.len > 0 ? col.len : 0);
    for (int e = 0; e < col.len; e++) {
      int r = col.ind[e];
      double a = col.val[e];
      if (mark[r] == 0) {
        out->ind[len] = r;
        out->val[len] = (-x) * a;
        mark[r] = ++len;
      } else {
        out->val[mark[r] - 1] -= x * a;
      }
    }
  }
  out->len = len;
  for (int k = 0; k < len; k++) mark[out->ind[k]] = 0;
  detclock_charge(clock, 4 * (uint64_t)(in->len > 0 ? in->len : 0) + 4 * visited + 2 * (uint64_t)len);
}
