// Forward and backward solves with the LU factor: FTRAN (dense, hypersparse,
// with the spike kept for the update), the kept row eta and the spike,
// BTRAN (dense, hypersparse, unit, pivot row), the row of the inverse added
// to a vector, the structural count pass and the condition estimate.
// Templates over a layout; vectors at the boundary are doubles.
#pragma once
#include <cmath>
#include <cstring>

#include "factor/lu_eta.h"
#include "util/heap.h"
#include "util/svec.h"

namespace lu_sv {

using lu_detail::est;
using lu_detail::nnz_l;
using lu_detail::nnz_u;
using lu_detail::vabs;

// ---------------------------------------------------------------- FTRAN

template <class L> void ftran_dense(lu_factor_t<L> *f, double *x, const double *b, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, sL = f->col_singleton_count, tU = f->u_empty_count;
  const V drop = (V)L::drop;
  uint64_t units = 0;
  V *w = f->work_dense;
  const V *dinv = f->pivot_inv;
  if constexpr (std::is_same_v<V, double> || L::ftran_rows_double) {
    // Row values in the caller's double array; in the extended layouts each
    // product is formed in extended precision and rounded before it is added.
    if (x != b) {
      std::memcpy(x, b, sizeof(double) * (size_t)n);
      units += 2 * (uint64_t)n;
    }
    for (int k = 0; k < sL; k++) w[k] = (V)x[f->pivot_row[k]] * dinv[k];
    for (int k = sL; k < n; k++) {
      double e = x[f->pivot_row[k]];
      if (std::fabs(e) > (double)L::drop) {
        V ev = (V)e;
        w[k] = dinv[k] * ev;
        for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
          x[f->l_index[s]] += (double)(f->l_value[s] * ev);
      } else {
        w[k] = 0;
      }
    }
  } else {
    V *rs = f->work_aux3;
    for (int i = 0; i < n; i++) rs[i] = (V)b[i];
    if (x != b) units += 2 * (uint64_t)n;
    for (int k = 0; k < sL; k++) w[k] = rs[f->pivot_row[k]] * dinv[k];
    for (int k = sL; k < n; k++) {
      V e = rs[f->pivot_row[k]];
      if (vabs(e) > drop) {
        w[k] = dinv[k] * e;
        for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
          rs[f->l_index[s]] += f->l_value[s] * e;
      } else {
        w[k] = 0;
      }
    }
  }
  units += 4 * (uint64_t)n + 1 + est(3, nnz_l(*f), n - sL, n);
  lu_eta::ftran_dense(f->eta_file, w, clock);
  for (int j = n - 1; j >= tU; j--) {
    int p = f->upos_basis[j];
    V xj = w[f->upos_pivot[j]];
    if (vabs(xj) > drop) {
      for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++)
        w[f->u_col_index[s]] -= f->u_col_value[s] * xj;
      x[p] = (double)xj;
    } else {
      x[p] = 0;
    }
  }
  for (int j = 0; j < tU; j++) x[f->upos_basis[j]] = (double)w[f->upos_pivot[j]];
  units += 4 * (uint64_t)(n - tU) + 1 + 3 * (uint64_t)tU + est(3, nnz_u(*f), n - tU, n);
  detclock_charge(clock, units);
}

// L stage and eta stage of the sparse FTRAN: w (pivot space) with its list in
// the index array of `spike` and its marks; returns the list length.
template <class L> int ftran_l_sparse(lu_factor_t<L> *f, const svec_packed *in, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, sL = f->col_singleton_count;
  V *r = f->work_rows, *w = f->work_sparse;
  int *marks = f->marks, *rmarks = f->heap_marks, *list = f->spike.ind;
  heap_int *heap = &f->heap;
  const V *dinv = f->pivot_inv;
  heap->count = 0;
  const int c = in->len;
  const bool by_position = f->l_rows_absent || (int64_t)n <= 50 * (int64_t)c;
  int cnt = 0;
  int start = n;
  // The counted solve has its own charges (as noted at each step).
  const bool counted = f->op_count != nullptr;
  uint64_t units = (counted && by_position ? 5 : 6) * (uint64_t)(c > 0 ? c : 0);
  for (int q = 0; q < c; q++) {
    int row = in->ind[q];
    V v = (V)in->val[q];
    int k = f->row_pivot[row];
    if (k < sL) {
      w[k] = v * dinv[k];
      marks[k] = 1;
      list[cnt++] = k;
    } else {
      r[row] = v;
      if (by_position) {
        if (k < start) start = k;
      } else if (!rmarks[row]) {
        rmarks[row] = 1;
        heap_int_push_min(heap, k);
      }
    }
  }
  if (!by_position && heap->count > 0) {
    int appended = 0;
    bool gave_way = false;
    int pending = 0;
    int64_t heap_ops = 0;
    while (heap->count > 0) {
      int k = heap_int_pop_min(heap);
      int row = f->pivot_row[k];
      rmarks[row] = 0;
      V e = r[row];
      if (e != 0) {
        r[row] = 0;
        if (counted) {
          int64_t ops = 1 + (int64_t)f->l_col_end[k] - (int64_t)f->l_col_begin[k];
          *f->op_count += ops;
          heap_ops += ops;
        }
        for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++) {
          int i = f->l_index[s];
          r[i] += f->l_value[s] * e;
          if (!rmarks[i]) {
            rmarks[i] = 1;
            heap_int_push_min(heap, f->row_pivot[i]);
          }
        }
        w[k] = dinv[k] * e;
        marks[k] = 1;
        list[cnt++] = k;
        appended++;
      }
      if (heap->count > 0 && 50 * (int64_t)heap->count >= (int64_t)n - heap->items[0]) {
        gave_way = true;
        pending = heap->count;
        start = heap->items[0];
        for (int q = 0; q < heap->count; q++) rmarks[f->pivot_row[heap->items[q]]] = 0;
        heap->count = 0;
        break;
      }
    }
    if (counted)
      units += 4 * (uint64_t)heap_ops + 10 * (uint64_t)appended;
    else
      units += 9 * (uint64_t)appended + est(4, nnz_l(*f), appended, n) + 1;
    if (gave_way)
      units += 3 * (uint64_t)pending;
    else
      start = n;
  } else if (!by_position) {
    start = n;
  }
  if (start < n) {
    int first = cnt;
    for (int k = start; k < n; k++) {
      V e = r[f->pivot_row[k]];
      if (e != 0) {
        if (f->op_count) *f->op_count += 1 + (int64_t)f->l_col_end[k] - (int64_t)f->l_col_begin[k];
        for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
          r[f->l_index[s]] += f->l_value[s] * e;
        w[k] = dinv[k] * e;
        list[cnt++] = k;
      }
    }
    int appended = cnt - first;
    for (int q = first; q < cnt; q++) {
      int k = list[q];
      marks[k] = 1;
      r[f->pivot_row[k]] = 0;
    }
    units += 2 * (uint64_t)(n - start) + 5 * (uint64_t)appended + est(3, nnz_l(*f), appended, n) +
             1 + 3 * (uint64_t)appended;
  }
  detclock_charge(clock, units);
  if (f->op_count)
    *f->op_count += lu_eta::ftran_sparse_count(f->eta_file, w, marks, list, &cnt, clock);
  else
    lu_eta::ftran_sparse(f->eta_file, w, marks, list, &cnt, clock);
  return cnt;
}

// U stage driven by a max-heap of U positions; see lu_ftran_u_dense for the rest.
template <class L>
void ftran_u_sparse(lu_factor_t<L> *f, svec_indexed *out, int *start, int *count, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, t = f->u_empty_count;
  const V drop = (V)L::drop;
  V *w = f->work_sparse;
  int *marks = f->marks;
  heap_int *heap = &f->heap;
  int *items = heap->items;
  const int c = *count;
  const int b = *start;
  int nout = 0;
  uint64_t units = 0;
  auto emit = [&](int p, V x) {
    out->val[p] = (double)x;
    out->ind[nout++] = p;
  };
  if (b < t) {
    for (int q = 0; q < c; q++) {
      int j = items[q];
      int i = f->upos_pivot[j];
      marks[i] = 0;
      if (vabs(w[i]) > drop) emit(f->upos_basis[j], w[i]);
      w[i] = 0;
    }
    units += 8 * (uint64_t)c;
    *start = -1;
    *count = nout;
    detclock_charge(clock, units);
    return;
  }
  if ((int64_t)b <= 30 * (int64_t)c) {
    for (int q = 0; q < c; q++) marks[f->upos_pivot[items[q]]] = 0;
    units += 3 * (uint64_t)c;
    *count = 0;
    detclock_charge(clock, units);
    return;
  }
  heap->count = 0;
  int tail = 0;  // tail entries at items[n - 1], items[n - 2], ...
  for (int q = 0; q < c; q++) {
    int j = items[q];
    if (j < t)
      items[n - 1 - tail++] = j;
    else
      heap_int_push_max(heap, j);
  }
  units += 3 * (uint64_t)c + 2 * (uint64_t)tail;
  bool gave_way = false;
  if (heap->count > 0) {
    int written = 0;
    while (heap->count > 0) {
      int j = heap_int_pop_max(heap);
      int i = f->upos_pivot[j];
      marks[i] = 0;
      V x = w[i];
      w[i] = 0;
      if (vabs(x) <= drop) continue;
      int p = f->upos_basis[j];
      int64_t len = (int64_t)f->u_col_end[p] - (int64_t)f->u_col_begin[p];
      if (20 * len >= j) {
        w[i] = x;
        heap_int_push_max(heap, j);
        gave_way = true;
        break;
      }
      emit(p, x);
      written++;
      if (f->op_count) *f->op_count += 1 + len;
      for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++) {
        int ii = f->u_col_index[s];
        w[ii] -= f->u_col_value[s] * x;
        if (!marks[ii]) {
          marks[ii] = 1;
          int jj = f->pivot_upos[ii];
          if (jj < t)
            items[n - 1 - tail++] = jj;
          else
            heap_int_push_max(heap, jj);
        }
      }
      if (heap->count > 0 && 20 * (int64_t)heap->count >= heap->items[0]) {
        gave_way = true;
        break;
      }
    }
    units += 11 * (uint64_t)written + est(5, nnz_u(*f), written, n) + 1;
  }
  if (!gave_way) {
    for (int q = 0; q < tail; q++) {
      int j = items[n - 1 - q];
      int i = f->upos_pivot[j];
      marks[i] = 0;
      if (vabs(w[i]) > drop) emit(f->upos_basis[j], w[i]);
      w[i] = 0;
    }
    units += 8 * (uint64_t)tail;
    *start = -1;
  } else {
    for (int q = 0; q < heap->count; q++) marks[f->upos_pivot[heap->items[q]]] = 0;
    for (int q = 0; q < tail; q++) marks[f->upos_pivot[items[n - 1 - q]]] = 0;
    units += 3 * (uint64_t)(heap->count + tail);
    *start = heap->items[0];
    heap->count = 0;
  }
  *count = nout;
  detclock_charge(clock, units);
}

template <class L>
void ftran_u_dense(lu_factor_t<L> *f, svec_indexed *out, int start, int *count, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, tU = f->u_empty_count;
  const V drop = (V)L::drop;
  V *w = f->work_sparse;
  int nout = *count;
  int written = 0, scanned = 0, trivial = 0, twritten = 0;
  for (int j = start; j >= tU; j--) {
    scanned++;
    int i = f->upos_pivot[j];
    V x = w[i];
    w[i] = 0;
    if (vabs(x) > drop) {
      int p = f->upos_basis[j];
      if (f->op_count) *f->op_count += 1 + (int64_t)f->u_col_end[p] - (int64_t)f->u_col_begin[p];
      for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++)
        w[f->u_col_index[s]] -= f->u_col_value[s] * x;
      out->val[p] = (double)x;
      out->ind[nout++] = p;
      written++;
    }
  }
  int lim = start < tU - 1 ? start : tU - 1;
  for (int j = 0; j <= lim; j++) {
    trivial++;
    int i = f->upos_pivot[j];
    V x = w[i];
    w[i] = 0;
    if (vabs(x) > drop) {
      int p = f->upos_basis[j];
      out->val[p] = (double)x;
      out->ind[nout++] = p;
      twritten++;
    }
  }
  *count = nout;
  if (f->op_count)
    detclock_charge(clock, 2 * (uint64_t)scanned + 5 * (uint64_t)written +
                               est(3, nnz_u(*f), written, n) + 1 + 6 * (uint64_t)trivial);
  else
    detclock_charge(clock, 3 * (uint64_t)scanned + 5 * (uint64_t)written +
                               est(3, nnz_u(*f), written, n) + 1 + 3 * (uint64_t)trivial +
                               3 * (uint64_t)twritten);
}

template <class L>
void ftran_sparse(lu_factor_t<L> *f, svec_indexed *out, const svec_packed *in, detclock *clock,
                  bool keep_spike) {
  using V = typename L::value;
  const V drop = (V)L::drop;
  svec_indexed_clear(out, clock);
  int cnt = ftran_l_sparse(f, in, clock);
  V *w = f->work_sparse;
  int *list = f->spike.ind;
  int *items = f->heap.items;
  int start = -1, kept = 0;
  const bool rows_absent = f->l_rows_absent != 0;
  for (int q = 0; q < cnt; q++) {
    int i = list[q];
    if (vabs(w[i]) > drop) {
      int u = f->pivot_upos[i];
      if (u > start) start = u;
      if (!rows_absent)
        items[kept] = u;
      else
        f->marks[i] = 0;
      if (keep_spike) {
        list[kept] = i;
        f->spike.val[kept] = w[i];
      }
      kept++;
    } else {
      w[i] = 0;
      f->marks[i] = 0;
    }
  }
  f->spike.len = keep_spike ? kept : 0;
  detclock_charge(clock, (keep_spike ? (rows_absent ? 5 : 6) : 4) * (uint64_t)cnt);
  int count = kept;
  int nout = 0;
  if (!rows_absent) {
    ftran_u_sparse(f, out, &start, &count, clock);
    nout = count;
  }
  if (start >= 0) ftran_u_dense(f, out, start, &nout, clock);
  out->nnz = nout;
}

// ---------------------------------------------------------------- row eta and spike

template <class L> void compute_row_eta(lu_factor_t<L> *f, int p, detclock *clock) {
  using V = typename L::value;
  if (f->kept_row.len > 0 && f->kept_row_pos == p) return;
  const int n = f->dim;
  const V drop = (V)L::drop;
  int j0 = f->basis_upos[p];
  int i0 = f->upos_pivot[j0];
  auto &kr = f->kept_row;
  if (f->u_row_end[i0] == f->u_row_begin[i0]) {
    kr.ind[0] = i0;
    kr.val[0] = (V)1.0;
    kr.len = 1;
    f->kept_row_pos = p;
    return;
  }
  V *w = f->work_sparse;
  int *marks = f->marks;
  heap_int *heap = &f->heap;
  w[p] = (V)1.0;
  int cnt = 0;
  uint64_t units = 0;
  int start = j0;
  auto apply_row = [&](int k, V t, bool mark) {
    for (int64_t s = (int64_t)f->u_row_begin[k]; s < (int64_t)f->u_row_end[k]; s++) {
      int bb = f->row_file_index[s];
      w[bb] -= f->row_file_value[s] * t;
      if (mark && !marks[bb]) {
        marks[bb] = 1;
        heap_int_push_min(heap, f->basis_upos[bb]);
      }
    }
  };
  if (n - j0 > 50) {
    heap->count = 0;
    heap_int_push_min(heap, j0);
    int pops = 0;
    bool gave_way = false;
    int pending = 0;
    while (heap->count > 0) {
      int j = heap_int_pop_min(heap);
      pops++;
      int b = f->upos_basis[j];
      marks[b] = 0;
      V t = w[b];
      w[b] = 0;
      if (vabs(t) > drop) {
        int k = f->upos_pivot[j];
        kr.ind[cnt] = k;
        kr.val[cnt] = t;
        cnt++;
        apply_row(k, t, true);
        if (heap->count > 0 && 50 * (int64_t)heap->count >= heap->items[0]) {
          gave_way = true;
          pending = heap->count;
          start = heap->items[0];
          for (int q = 0; q < heap->count; q++) marks[f->upos_basis[heap->items[q]]] = 0;
          heap->count = 0;
          break;
        }
      }
    }
    units += 5 * (uint64_t)cnt + est(4, nnz_u(*f), cnt, n) + 1 + 4 * (uint64_t)(pops - 1);
    if (gave_way)
      units += 3 * (uint64_t)pending;
    else
      start = n;
  }
  if (start < n) {
    int first = cnt;
    for (int j = start; j < n; j++) {
      int b = f->upos_basis[j];
      V t = w[b];
      if (t != 0) {
        w[b] = 0;
        if (vabs(t) > drop) {
          int k = f->upos_pivot[j];
          kr.ind[cnt] = k;
          kr.val[cnt] = t;
          cnt++;
          apply_row(k, t, false);
        }
      }
    }
    int appended = cnt - first;
    units += 2 * (uint64_t)(n - start) + 5 * (uint64_t)appended + est(3, nnz_u(*f), appended, n) + 1;
  }
  kr.len = cnt;
  f->kept_row_pos = p;
  detclock_charge(clock, units);
}

template <class L> void compute_spike(lu_factor_t<L> *f, const svec_packed *col, detclock *clock) {
  using V = typename L::value;
  const V drop = (V)L::drop;
  f->heap.count = 0;
  int cnt = ftran_l_sparse(f, col, clock);
  V *w = f->work_sparse;
  int *list = f->spike.ind;
  int kept = 0;
  for (int q = 0; q < cnt; q++) {
    int i = list[q];
    if (vabs(w[i]) > drop) {
      list[kept] = i;
      f->spike.val[kept] = w[i];
      kept++;
    }
    w[i] = 0;
    f->marks[i] = 0;
  }
  f->spike.len = kept;
  detclock_charge(clock, 3 * (uint64_t)cnt + 2 * (uint64_t)kept);
}

// ---------------------------------------------------------------- BTRAN

template <class L> void btran_dense(lu_factor_t<L> *f, double *y, const double *c, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, sL = f->col_singleton_count, tU = f->u_empty_count;
  uint64_t units = 0;
  if (y != c) units += 2 * (uint64_t)n;
  V *w = f->work_dense;
  const V *dinv = f->pivot_inv;
  int j = 0;
  while (j < n && c[f->upos_basis[j]] == 0) {
    w[f->upos_pivot[j]] = 0;
    j++;
  }
  int first = j;
  for (; j < tU; j++) w[f->upos_pivot[j]] = (V)c[f->upos_basis[j]];
  int h = first > tU ? first : tU;
  for (j = h; j < n; j++) {
    int p = f->upos_basis[j];
    V sum = (V)c[p];
    for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++)
      sum -= f->u_col_value[s] * w[f->u_col_index[s]];
    w[f->upos_pivot[j]] = sum;
  }
  units += 4 * (uint64_t)h + 5 * (uint64_t)(n - h) + est(3, nnz_u(*f), n - h, n) + 1;
  lu_eta::btran_dense(f->eta_file, w, clock);
  V *rs;
  if constexpr (std::is_same_v<V, double>)
    rs = y;
  else
    rs = f->work_aux3;
  int k = n - 1;
  while (k >= 0 && !(w[k] != 0)) {
    rs[f->pivot_row[k]] = 0;
    k--;
  }
  int k0 = k;
  int q = k0 >= sL ? k0 - sL + 1 : 0;
  if (f->l_rows_absent) {
    for (k = k0; k >= sL; k--) {
      V t = w[k] * dinv[k];
      for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
        t += f->l_value[s] * rs[f->l_index[s]];
      rs[f->pivot_row[k]] = t;
    }
  } else {
    for (k = k0; k >= sL; k--) w[k] *= dinv[k];
    for (k = k0; k >= sL; k--) {
      V t = w[k];
      rs[f->pivot_row[k]] = t;
      if (t != 0)
        for (int64_t s = (int64_t)f->l_row_begin[k]; s < (int64_t)f->l_row_end[k]; s++)
          w[f->l_row_index[s]] += f->l_row_value[s] * t;
    }
  }
  int lim = sL < k0 + 1 ? sL : k0 + 1;
  for (k = 0; k < lim; k++) rs[f->pivot_row[k]] = w[k] * dinv[k];
  units += 3 * (uint64_t)(n - 1 - k0) + 6 * (uint64_t)q + est(3, nnz_l(*f), q, n) + 1 + 4 * (uint64_t)sL;
  if constexpr (!std::is_same_v<V, double>)
    for (int i = 0; i < n; i++) y[i] = (double)rs[i];
  detclock_charge(clock, units);
}

// U stage of the sparse BTRAN: v (pivot space) with its positions in list.
template <class L>
int btran_u_sparse(lu_factor_t<L> *f, const int *in_ind, const double *in_val, int c, int *list,
                   detclock *clock) {
  using V = typename L::value;
  const int n = f->dim;
  const V drop = (V)L::drop;
  V *v = f->work_rows, *s = f->work_sparse;
  int *marks = f->marks;
  heap_int *heap = &f->heap;
  int *items = heap->items;
  int cnt = 0;
  int fpos = n;
  uint64_t units = 0;
  auto apply = [&](int j, V x, bool mark) {
    int k = f->upos_pivot[j];
    v[k] = x;
    list[cnt++] = k;
    if (f->op_count) *f->op_count += 1 + (int64_t)f->u_row_end[k] - (int64_t)f->u_row_begin[k];
    for (int64_t t = (int64_t)f->u_row_begin[k]; t < (int64_t)f->u_row_end[k]; t++) {
      int pp = f->row_file_index[t];
      s[pp] -= f->row_file_value[t] * x;
      if (mark && !marks[pp]) {
        marks[pp] = 1;
        heap_int_push_min(heap, f->basis_upos[pp]);
      }
    }
  };
  if ((int64_t)n > 30 * (int64_t)c) {
    for (int q = 0; q < c; q++) {
      int p = in_ind[q];
      s[p] = (V)in_val[q];
      marks[p] = 1;
      int j = f->basis_upos[p];
      items[q] = j;
      if (j < fpos) fpos = j;
    }
    units += 6 * (uint64_t)c;
    int pending;
    if ((int64_t)(n - fpos) > 20 * (int64_t)c) {
      heap->count = 0;
      for (int q = 0; q < c; q++) heap_int_push_min(heap, items[q]);
      units += (uint64_t)c;
      int written = 0;
      fpos = n;
      while (heap->count > 0) {
        int j = heap_int_pop_min(heap);
        int p = f->upos_basis[j];
        marks[p] = 0;
        V x = s[p];
        s[p] = 0;
        if (vabs(x) > drop) {
          apply(j, x, true);
          written++;
          if (heap->count > 0 && 10 * (int64_t)heap->count >= heap->items[0]) {
            fpos = heap->items[0];
            break;
          }
        }
      }
      units += 10 * (uint64_t)written + est(4, nnz_u(*f), written, n) + 1;
      pending = heap->count;
      for (int q = 0; q < heap->count; q++) marks[f->upos_basis[heap->items[q]]] = 0;
      heap->count = 0;
    } else {
      pending = c;
      for (int q = 0; q < c; q++) marks[f->upos_basis[items[q]]] = 0;
    }
    units += 3 * (uint64_t)pending;
  } else {
    for (int q = 0; q < c; q++) {
      int p = in_ind[q];
      s[p] = (V)in_val[q];
      int j = f->basis_upos[p];
      if (j < fpos) fpos = j;
    }
    units += 4 * (uint64_t)c;
  }
  if (fpos < n) {
    int first = cnt;
    for (int j = fpos; j < n; j++) {
      int p = f->upos_basis[j];
      V x = s[p];
      s[p] = 0;
      if (vabs(x) > drop) apply(j, x, false);
    }
    int written = cnt - first;
    units += 3 * (uint64_t)(n - fpos) + 5 * (uint64_t)written + est(3, nnz_u(*f), written, n) + 1;
  }
  detclock_charge(clock, units);
  return cnt;
}

// Eta stage and L stage of the sparse BTRAN.  `emit(row, value)` receives
// each result; v at the c listed positions (list may alias the output).
template <class L, class Emit>
void btran_l_sparse(lu_factor_t<L> *f, int c, const int *list, detclock *clock, Emit &&emit) {
  using V = typename L::value;
  const int n = f->dim, sL = f->col_singleton_count;
  const V drop = (V)L::drop;
  V *v = f->work_rows;
  V *r = f->work_sparse;
  int *marks = f->marks;
  heap_int *heap = &f->heap;
  int *items = heap->items;
  const V *dinv = f->pivot_inv;
  uint64_t units = 0;
  if (f->l_rows_absent || 10 * (int64_t)c >= n) {
    if (f->op_count)
      *f->op_count += lu_eta::btran_dense_count(f->eta_file, v, clock);
    else
      lu_eta::btran_dense(f->eta_file, v, clock);
    int k0 = n - 1;
    while (k0 >= 0 && !(v[k0] != 0)) k0--;
    units += (uint64_t)(n - 1 - k0);
    int na = 0;
    int q = 0;
    for (int k = k0; k >= sL; k--) {
      q++;
      V t = v[k] * dinv[k];
      if (f->op_count) *f->op_count += 1 + (int64_t)f->l_col_end[k] - (int64_t)f->l_col_begin[k];
      for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
        t += f->l_value[s] * r[f->l_index[s]];
      v[k] = 0;
      if (vabs(t) > drop) {
        r[f->pivot_row[k]] = t;
        na++;
      }
    }
    // Gather (values stay in r until emitted, then r is cleared).
    for (int k = k0; k >= sL; k--) {
      int row = f->pivot_row[k];
      if (r[row] != 0) {
        emit(row, r[row]);
        r[row] = 0;
      }
    }
    units += 5 * (uint64_t)q + est(3, nnz_l(*f), q, n) + 1 + 4 * (uint64_t)na;
    for (int k = 0; k < sL; k++) {
      V x = v[k];
      if (x != 0) {
        v[k] = 0;
        if (vabs(x) > drop) emit(f->pivot_row[k], x * dinv[k]);
      }
    }
    units += 3 * (uint64_t)sL;
    detclock_charge(clock, units);
    return;
  }
  for (int q = 0; q < c; q++) {
    items[q] = list[q];
    marks[list[q]] = 1;
  }
  int cc = c;
  if (f->op_count)
    *f->op_count += lu_eta::btran_sparse_count(f->eta_file, v, marks, items, &cc, clock);
  else
    lu_eta::btran_sparse(f->eta_file, v, marks, items, &cc, clock);
  units += 3 * (uint64_t)c + 4 * (uint64_t)cc;
  int b = -1;
  int aside = 0;  // set-aside positions at items[n - 1], items[n - 2], ...
  bool run_positions = false;
  if ((int64_t)n > 30 * (int64_t)cc) {
    heap->count = 0;
    for (int q = 0; q < cc; q++) {
      int k = items[q];
      v[k] *= dinv[k];
      if (k < sL)
        items[n - 1 - aside++] = k;
      else
        heap_int_push_max(heap, k);
    }
    units += 2 * (uint64_t)aside;
    if (heap->count == 0) {
      run_positions = false;
    } else {
      bool heap_done = false;
      if ((int64_t)heap->items[0] > 30 * (int64_t)cc) {
        int appended = 0;
        while (heap->count > 0) {
          int k = heap_int_pop_max(heap);
          marks[k] = 0;
          V x = v[k];
          v[k] = 0;
          if (vabs(x) > drop) {
            emit(f->pivot_row[k], x);
            appended++;
            if (f->op_count) *f->op_count += 1 + (int64_t)f->l_row_end[k] - (int64_t)f->l_row_begin[k];
            for (int64_t s = (int64_t)f->l_row_begin[k]; s < (int64_t)f->l_row_end[k]; s++) {
              int kk = f->l_row_index[s];
              v[kk] += f->l_row_value[s] * x;
              if (!marks[kk]) {
                marks[kk] = 1;
                if (kk < sL)
                  items[n - 1 - aside++] = kk;
                else
                  heap_int_push_max(heap, kk);
              }
            }
          }
          if (heap->count == 0) {
            heap_done = true;
            break;
          }
          if (20 * (int64_t)heap->count >= heap->items[0]) break;
        }
        units += 9 * (uint64_t)appended + est(6, nnz_l(*f), appended, n) + 1;
      }
      if (!heap_done) {
        b = heap->items[0];
        for (int q = 0; q < heap->count; q++) marks[heap->items[q]] = 0;
        for (int q = 0; q < aside; q++) marks[items[n - 1 - q]] = 0;
        units += 2 * (uint64_t)heap->count + 2 * (uint64_t)aside;
        heap->count = 0;
        run_positions = true;
      }
    }
    if (!run_positions) {
      for (int q = 0; q < aside; q++) {
        int k = items[n - 1 - q];
        marks[k] = 0;
        if (vabs(v[k]) > drop) emit(f->pivot_row[k], v[k]);
        v[k] = 0;
      }
      units += 7 * (uint64_t)aside;
      detclock_charge(clock, units);
      return;
    }
  } else {
    for (int q = 0; q < cc; q++) {
      int k = items[q];
      marks[k] = 0;
      v[k] *= dinv[k];
      if (k > b) b = k;
    }
    run_positions = b >= 0;
  }
  if (run_positions) {
    int appended = 0, appended_low = 0;
    for (int k = b; k >= sL; k--) {
      V x = v[k];
      if (x != 0) {
        v[k] = 0;
        if (vabs(x) > drop) {
          emit(f->pivot_row[k], x);
          appended++;
          if (f->op_count) *f->op_count += 1 + (int64_t)f->l_row_end[k] - (int64_t)f->l_row_begin[k];
          for (int64_t s = (int64_t)f->l_row_begin[k]; s < (int64_t)f->l_row_end[k]; s++)
            v[f->l_row_index[s]] += f->l_row_value[s] * x;
        }
      }
    }
    int lim = b < sL - 1 ? b : sL - 1;
    for (int k = 0; k <= lim; k++) {
      V x = v[k];
      if (x != 0) {
        v[k] = 0;
        if (vabs(x) > drop) {
          emit(f->pivot_row[k], x);
          appended_low++;
        }
      }
    }
    int scanned = b >= sL ? b - sL + 1 : 0;
    units += 2 * (uint64_t)scanned + 5 * (uint64_t)appended + est(3, nnz_l(*f), appended, n) + 1 +
             2 * (uint64_t)(lim + 1) + 3 * (uint64_t)appended_low;
  }
  detclock_charge(clock, units);
}

template <class L>
void btran_sparse(lu_factor_t<L> *f, svec_packed *out, const int *in_ind, const double *in_val,
                  int c, detclock *clock) {
  int cnt = btran_u_sparse(f, in_ind, in_val, c, out->ind, clock);
  int len = 0;
  btran_l_sparse(f, cnt, out->ind, clock, [&](int row, typename L::value x) {
    out->ind[len] = row;
    out->val[len] = (double)x;
    len++;
  });
  out->len = len;
}

template <class L> void btran_pivot_row(lu_factor_t<L> *f, svec_packed *out, int p, detclock *clock) {
  compute_row_eta(f, p, clock);
  const auto &kr = f->kept_row;
  for (int q = 0; q < kr.len; q++) f->work_rows[kr.ind[q]] = kr.val[q];
  detclock_charge(clock, 3 * (uint64_t)kr.len);
  int len = 0;
  btran_l_sparse(f, kr.len, kr.ind, clock, [&](int row, typename L::value x) {
    out->ind[len] = row;
    out->val[len] = (double)x;
    len++;
  });
  out->len = len;
}

// y += t * (row p of the basis inverse).
template <class L> void btran_row_add(lu_factor_t<L> *f, double *y, int p, detclock *clock, double t) {
  using V = typename L::value;
  if (f->update_count > 0) {
    // The last row handed to the eta file is the U part of the new row p.
    if (f->eta_file.last_len <= 0 || !f->eta_file.eta_ind) return;
    lu_pvec<V> last{};
    lu_eta::last_row(f->eta_file, &last);
    for (int q = 0; q < last.len; q++) f->work_rows[last.ind[q]] = last.val[q] * (V)t;
    detclock_charge(clock, (uint64_t)last.len);
    lu_eta::hide_last(f->eta_file);
    btran_l_sparse(f, last.len, last.ind, clock, [&](int row, V x) { y[row] += (double)x; });
    lu_eta::restore_last(f->eta_file);
    return;
  }
  // A unit BTRAN whose intermediate list lives in the dense work vector (the
  // kept row is left alone).
  // The unit vector enters scaled by t, as the updated case scales the eta.
  int *list = (int *)(void *)f->work_dense;
  double scaled = t;
  int cnt = btran_u_sparse(f, &p, &scaled, 1, list, clock);
  uint64_t added = 0;
  btran_l_sparse(f, cnt, list, clock, [&](int row, V x) {
    y[row] += (double)x;
    added++;
  });
  detclock_charge(clock, 3 * added);
}


// ---------------------------------------------------------------- paired and counted solves

// One pass of FTRAN for the entering column (alpha, spike kept) and a
// second right-hand side whose result z is wanted only where alpha is
// nonzero: every L column, eta and U column is read once and applied to
// both.  The second vector keeps its row scratch in dst (by row during the L
// stage, by basis position afterwards) and its pivot-space values in
// work_sparse; the column uses out's values as row scratch and work_rows.
// CNT: the counted form, which adds the applied entries to its two counters
// and charges by its own table.
template <class L, bool CNT> struct pair_ftran {
  using V = typename L::value;
  lu_factor_t<L> *f;
  detclock *clock;
  int n, sL, tU;
  const V *dinv;
  V *w1, *w2;
  double *x1, *x2;
  int *marks, *rmarks, *list;
  heap_int *heap;
  svec_indexed *out;
  int64_t *cc, *cs;
  uint64_t units = 0;
  static constexpr double d1 = L::drop, d2 = L::drop2;

  pair_ftran(lu_factor_t<L> *f_, svec_indexed *out_, double *dst, detclock *c, int64_t *cc_,
             int64_t *cs_)
      : f(f_), clock(c), n(f_->dim), sL(f_->col_singleton_count), tU(f_->u_empty_count),
        dinv(f_->pivot_inv), w1(f_->work_sparse), w2(f_->work_rows), x1(dst), x2(out_->val),
        marks(f_->marks), rmarks(f_->heap_marks), list(f_->spike.ind), heap(&f_->heap), out(out_),
        cc(cc_), cs(cs_) {}

  int64_t llen(int k) const { return (int64_t)f->l_col_end[k] - (int64_t)f->l_col_begin[k]; }
  int64_t ulen(int p) const { return (int64_t)f->u_col_end[p] - (int64_t)f->u_col_begin[p]; }

  // Processes pivot position k of the L stage; reach(i) sees every row the
  // L column adds to.  2: the column's value was nonzero, 1: the second's
  // alone, 0: nothing.
  template <class Reach> int process(int k, Reach &&reach) {
    int row = f->pivot_row[k];
    double e1 = x1[row], e2 = x2[row];
    const int64_t b = (int64_t)f->l_col_begin[k], e = (int64_t)f->l_col_end[k];
    if (e2 != 0) {
      x1[row] = 0;
      x2[row] = 0;
      V v1 = (V)e1, v2 = (V)e2;
      for (int64_t s = b; s < e; s++) {
        int i = f->l_index[s];
        x1[i] += (double)(f->l_value[s] * v1);
        x2[i] += (double)(f->l_value[s] * v2);
        reach(i);
      }
      w1[k] = dinv[k] * v1;
      w2[k] = dinv[k] * v2;
      if (CNT) *cc += 1 + (e - b);
      return 2;
    }
    if (e1 != 0) {
      x1[row] = 0;
      V v1 = (V)e1;
      for (int64_t s = b; s < e; s++) {
        int i = f->l_index[s];
        x1[i] += (double)(f->l_value[s] * v1);
        reach(i);
      }
      w1[k] = dinv[k] * v1;
      if (CNT) *cs += 1 + (e - b);
      return 1;
    }
    return 0;
  }
  // The column alone (positions the second vector has not reached).
  bool process_col(int k) {
    int row = f->pivot_row[k];
    double e2 = x2[row];
    if (e2 == 0) return false;
    x2[row] = 0;
    V v2 = (V)e2;
    for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
      x2[f->l_index[s]] += (double)(f->l_value[s] * v2);
    w2[k] = dinv[k] * v2;
    if (CNT) *cc += 1 + llen(k);
    return true;
  }
  // The second vector alone (positions the column has not reached).
  void process_second(int k) {
    int row = f->pivot_row[k];
    double e1 = x1[row];
    if (e1 == 0) return;
    x1[row] = 0;
    V v1 = (V)e1;
    for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++)
      x1[f->l_index[s]] += (double)(f->l_value[s] * v1);
    w1[k] = dinv[k] * v1;
    if (CNT) *cs += 1 + llen(k);
  }

  // L stage by position from f1 (second) and f2 (column); the list variant
  // lists and marks the positions where the column was processed.
  void l_by_position(int f1, int f2, bool listing, int *cnt) {
    const double nl = (double)nnz_l(*f);
    if (f2 < f1) {
      int processed = 0;
      for (int k = f2; k < f1; k++)
        if (process_col(k)) {
          processed++;
          if (listing) {
            marks[k] = 1;
            list[(*cnt)++] = k;
          }
        }
      const uint64_t pos = (uint64_t)(f1 - f2);
      if (listing)
        units += 2 * pos + (CNT ? 7 : 6) * (uint64_t)processed + est(3, nl, processed, n) + 1;
      else
        units += (CNT ? 4 : 3) * pos + est(3, nl, (double)pos, n) + 1;
    } else {
      for (int k = f1; k < f2; k++) process_second(k);
      const uint64_t pos = (uint64_t)(f2 - f1);
      units += (uint64_t)(CNT ? 4 : 3) * pos + est(3, nl, (double)pos, n) + 1;
    }
    const int lo = std::max(f1, f2);
    for (int k = lo; k < n; k++) {
      int r = process(k, [](int) {});
      if (listing && r == 2) {
        marks[k] = 1;
        list[(*cnt)++] = k;
      }
    }
    const uint64_t pos = (uint64_t)(n > lo ? n - lo : 0);
    units += (uint64_t)(CNT ? 10 : (listing ? 9 : 8)) * pos + est(3, nl, (double)pos, n) + 1;
  }

  void emit(int p, V xv, V zv) {
    out->val[p] = (double)xv;
    out->ind[out->nnz++] = p;
    x1[p] = (double)zv;
  }

  // U stage of both vectors by position from U position start - 1 down,
  // then the trivial positions; no drop tolerance here.
  void u_by_position(int start) {
    int scanned = 0, twritten = 0;
    for (int j = start - 1; j >= tU; j--) {
      scanned++;
      int i = f->upos_pivot[j], p = f->upos_basis[j];
      V xv = w2[i], zv = w1[i];
      if (xv != 0) {
        w2[i] = 0;
        w1[i] = 0;
        for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++) {
          int ii = f->u_col_index[s];
          w2[ii] -= f->u_col_value[s] * xv;
          w1[ii] -= f->u_col_value[s] * zv;
        }
        emit(p, xv, zv);
        if (CNT) *cc += ulen(p);
      } else if (zv != 0) {
        w1[i] = 0;
        for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++)
          w1[f->u_col_index[s]] -= f->u_col_value[s] * zv;
        if (CNT) *cs += ulen(p);
      }
    }
    for (int j = 0; j < tU; j++) {
      int i = f->upos_pivot[j];
      if (w2[i] != 0) {
        emit(f->upos_basis[j], w2[i], w1[i]);
        twritten++;
      }
      w2[i] = 0;
      w1[i] = 0;
    }
    const double nu = (double)nnz_u(*f);
    if (CNT)
      units += 8 * (uint64_t)scanned + 1 + est(3, nu, scanned, n) + 4 * (uint64_t)tU +
               3 * (uint64_t)twritten;
    else
      units += 8 * (uint64_t)scanned + 1 + est(3, nu, scanned + 1, n) + 5 * (uint64_t)tU +
               13 * (uint64_t)twritten;
  }

  // Scatter of the second vector outside the heap mode; returns f1.
  int scatter_second(const svec_packed *second) {
    int f1 = n;
    const int c = second ? second->len : 0;
    for (int q = 0; q < c; q++) {
      int row = second->ind[q];
      int k = f->row_pivot[row];
      if (k < sL) {
        w1[k] = (V)second->val[q] * dinv[k];
        if (CNT) *cs += 1;
      } else {
        x1[row] = second->val[q];
        if (k < f1) f1 = k;
      }
    }
    units += 5 * (uint64_t)c;
    return f1;
  }
  // Scatter of the column outside the heap mode; returns f2.
  int scatter_col(const svec_packed *col, bool listing, int *cnt) {
    int f2 = n;
    for (int q = 0; q < col->len; q++) {
      int row = col->ind[q];
      int k = f->row_pivot[row];
      if (k < sL) {
        w2[k] = (V)col->val[q] * dinv[k];
        if (listing) {
          marks[k] = 1;
          list[(*cnt)++] = k;
        }
      } else {
        x2[row] = col->val[q];
        if (k < f2) f2 = k;
      }
    }
    return f2;
  }
  // Spike of the list mode: the column's listed positions above the drop.
  void filter_list(int cnt) {
    int kept = 0;
    for (int q = 0; q < cnt; q++) {
      int i = list[q];
      marks[i] = 0;
      if (vabs(w2[i]) <= (V)d1) {
        w2[i] = 0;
      } else {
        list[kept] = i;
        f->spike.val[kept] = w2[i];
        kept++;
      }
    }
    f->spike.len = kept;
    units += 4 * (uint64_t)cnt;
  }
  // Spike of the by-position mode: a scan of all pivot positions.
  void spike_scan(uint64_t per_position) {
    int kept = 0;
    for (int i = 0; i < n; i++) {
      if (w2[i] == 0) continue;
      if (vabs(w2[i]) <= (V)d1) {
        w2[i] = 0;
      } else {
        list[kept] = i;
        f->spike.val[kept] = w2[i];
        kept++;
      }
    }
    f->spike.len = kept;
    units += per_position * (uint64_t)n;
  }

  // The list mode (steps of the column scatter, L by position with lists,
  // marking eta pass, filter, U by position) or the by-position mode.
  void by_position_modes(const svec_packed *col, int f1, bool list_mode, uint64_t spike_units) {
    int cnt = 0;
    const int f2 = scatter_col(col, list_mode, &cnt);
    if (list_mode) {
      units += (CNT ? 5 : 6) * (uint64_t)col->len;
      l_by_position(f1, f2, true, &cnt);
      charge();
      int64_t t = lu_eta::ftran_pair_mark(f->eta_file, w1, w2, marks, list, &cnt, clock);
      if (CNT) *cc += t;
      filter_list(cnt);
    } else {
      units += 5 * (uint64_t)col->len;
      l_by_position(f1, f2, false, &cnt);
      charge();
      int64_t t = lu_eta::ftran_dense_pair(f->eta_file, w1, w2, clock);
      if (CNT) *cc += t;
      spike_scan(spike_units);
    }
    u_by_position(n);
  }

  void charge() {
    detclock_charge(clock, units);
    units = 0;
  }

  void core(const svec_packed *col, const svec_packed *second) {
    svec_indexed_clear(out, clock);
    const int c1 = second ? second->len : 0, c2 = col->len;
    if (!f->l_rows_absent && 20 * (int64_t)std::max(c1, c2) < (int64_t)n) {
      heap_mode(col, second);
    } else {
      int f1 = scatter_second(second);
      bool list_mode = !f->l_rows_absent && 10 * (int64_t)c2 < (int64_t)n;
      by_position_modes(col, f1, list_mode, CNT ? 3 : 4);
    }
    charge();
  }

  void heap_mode(const svec_packed *col, const svec_packed *second) {
    heap->count = 0;
    int cnt = 0;
    const int c1 = second ? second->len : 0, c2 = col->len;
    for (int q = 0; q < c1; q++) {
      int row = second->ind[q];
      int k = f->row_pivot[row];
      if (k < sL) {
        w1[k] = (V)second->val[q] * dinv[k];
        marks[k] = 1;
        list[cnt++] = k;
        if (CNT) *cs += 1;
      } else {
        x1[row] = second->val[q];
        rmarks[row] = 1;
        heap_int_push_min(heap, k);
      }
    }
    for (int q = 0; q < c2; q++) {
      int row = col->ind[q];
      int k = f->row_pivot[row];
      if (k < sL) {
        w2[k] = (V)col->val[q] * dinv[k];
        if (!marks[k]) {
          marks[k] = 1;
          list[cnt++] = k;
        }
      } else {
        x2[row] = col->val[q];
        if (!rmarks[row]) {
          rmarks[row] = 1;
          heap_int_push_min(heap, k);
        }
      }
    }
    units += 6 * (uint64_t)(c1 + c2);
    // L stage.
    if (heap->count > 0) {
      const double nl = (double)nnz_l(*f);
      int processed = 0;
      auto reach = [&](int i) {
        if (!rmarks[i]) {
          rmarks[i] = 1;
          heap_int_push_min(heap, f->row_pivot[i]);
        }
      };
      while (heap->count > 0) {
        int k = heap_int_pop_min(heap);
        rmarks[f->pivot_row[k]] = 0;
        if (process(k, reach)) {
          marks[k] = 1;
          list[cnt++] = k;
          processed++;
        }
        if (heap->count > 0 && 10 * (int64_t)heap->count > (int64_t)n - heap->items[0]) {
          const int from = heap->items[0], pending = heap->count;
          for (int q = 0; q < heap->count; q++) rmarks[f->pivot_row[heap->items[q]]] = 0;
          heap->count = 0;
          int done = 0;
          for (int kk = from; kk < n; kk++)
            if (process(kk, [](int) {})) {
              marks[kk] = 1;
              list[cnt++] = kk;
              done++;
            }
          units += 3 * (uint64_t)pending + (CNT ? 10 : 2) * (uint64_t)(n - from) +
                   (CNT ? 0 : 10 * (uint64_t)done) + est(4, nl, done, n) + 1;
          break;
        }
      }
      units += 12 * (uint64_t)processed + est(5, nl, processed, n) + 1;
    }
    charge();
    int64_t t = lu_eta::ftran_sparse_pair(f->eta_file, w1, w2, marks, list, &cnt, clock);
    if (CNT) *cc += t;
    // Filter: spike, and the positions the U stage must see.
    int *items = heap->items;
    int front = 0, tail = 0, kept = 0, b = 0;
    for (int q = 0; q < cnt; q++) {
      int i = list[q];
      int u = f->pivot_upos[i];
      bool keep = true;
      if (vabs(w2[i]) > (V)d1) {
        list[kept] = i;
        f->spike.val[kept] = w2[i];
        kept++;
      } else {
        w2[i] = 0;
        if (!(vabs(w1[i]) > (V)d2)) {
          w1[i] = 0;
          marks[i] = 0;
          keep = false;
        }
      }
      if (!keep) continue;
      if (u < tU)
        items[n - 1 - tail++] = u;
      else
        items[front++] = u;
      if (u > b) b = u;
    }
    f->spike.len = kept;
    units += (CNT ? 7 : 5) * (uint64_t)cnt;
    int start = 0;
    if ((int64_t)b + 1 <= 30 * (int64_t)front) {
      for (int q = 0; q < tail; q++) marks[f->upos_pivot[items[n - 1 - q]]] = 0;
      units += (CNT ? 3 : 2) * (uint64_t)tail;
      heap->count = front;
      start = b + 1;
    } else {
      heap->count = 0;
      for (int q = 0; q < front; q++) heap_int_push_max(heap, items[q]);
      bool gave_way = false;
      if (heap->count > 0) {
        int written = 0, second_only = 0, pops = 0;
        int64_t ucol = 0, usec = 0;
        auto reach = [&](int ii) {
          if (!marks[ii]) {
            marks[ii] = 1;
            int jj = f->pivot_upos[ii];
            if (jj < tU)
              items[n - 1 - tail++] = jj;
            else
              heap_int_push_max(heap, jj);
          }
        };
        while (heap->count > 0) {
          int j = heap_int_pop_max(heap);
          pops++;
          int i = f->upos_pivot[j];
          marks[i] = 0;
          V xv = w2[i], zv = w1[i];
          w2[i] = 0;
          w1[i] = 0;
          int p = f->upos_basis[j];
          int64_t len = ulen(p);
          if (vabs(xv) > (V)d1) {
            if (len > j / 20) {
              w2[i] = xv;
              w1[i] = zv;
              start = j + 1;
              gave_way = true;
              break;
            }
            for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++) {
              int ii = f->u_col_index[s];
              w2[ii] -= f->u_col_value[s] * xv;
              w1[ii] -= f->u_col_value[s] * zv;
              reach(ii);
            }
            emit(p, xv, zv);
            written++;
            ucol += len;
            if (CNT) *cc += len;
          } else if (vabs(zv) > (V)d2) {
            if (len > j / 20) {
              w1[i] = zv;
              start = j + 1;
              gave_way = true;
              break;
            }
            for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++) {
              int ii = f->u_col_index[s];
              w1[ii] -= f->u_col_value[s] * zv;
              reach(ii);
            }
            second_only++;
            usec += len;
            if (CNT) *cs += len;
          }
          if (heap->count > 0 && 20 * (int64_t)heap->count >= heap->items[0]) {
            start = heap->items[0] + 1;
            gave_way = true;
            break;
          }
        }
        const double nu = (double)nnz_u(*f);
        if (CNT)
          units += 9 * (uint64_t)pops + 5 * (uint64_t)ucol + 4 * (uint64_t)usec;
        else
          units += 11 * (uint64_t)written + 8 * (uint64_t)second_only + est(6, nu, written, n) +
                   est(5, nu, second_only, n) + 2;
        if (gave_way) units += 3 * (uint64_t)tail;
      }
      if (!gave_way) {
        for (int q = 0; q < tail; q++) {
          int j = items[n - 1 - q];
          int i = f->upos_pivot[j];
          marks[i] = 0;
          if (vabs(w2[i]) > (V)d1) emit(f->upos_basis[j], w2[i], w1[i]);
          w2[i] = 0;
          w1[i] = 0;
        }
        units += (CNT ? 10 : 12) * (uint64_t)tail;
      } else {
        for (int q = 0; q < tail; q++) marks[f->upos_pivot[items[n - 1 - q]]] = 0;
      }
    }
    for (int q = 0; q < heap->count; q++) marks[f->upos_pivot[heap->items[q]]] = 0;
    units += 3 * (uint64_t)heap->count;
    heap->count = 0;
    if (start > 0) u_by_position(start);
  }

  // The second vector dense by row in v (v may be dst).
  void from_dense(double *v, const svec_packed *col) {
    int f1 = n;
    for (int i = 0; i < n; i++) {
      if (!(std::fabs(v[i]) > d1)) continue;
      int k = f->row_pivot[i];
      if (k < sL) {
        w1[k] = (V)v[i] * dinv[k];
        if (v == x1) v[i] = 0;
        if (CNT) *cs += 1;
      } else if (v != x1) {
        x1[i] = v[i];
      }
      if (k < f1) f1 = k;
    }
    units += (v == x1 ? 4 : 3) * (uint64_t)n;
    svec_indexed_clear(out, clock);
    by_position_modes(col, f1, 10 * (int64_t)col->len < (int64_t)n, CNT ? 3 : 2);
    charge();
  }
};

template <class L>
void ftran_pair(lu_factor_t<L> *f, svec_indexed *out, const svec_packed *col, double *dst,
                const svec_packed *second, detclock *clock, int64_t *count_col,
                int64_t *count_second) {
  if (count_col || count_second) {
    int64_t a = 0, b = 0;
    pair_ftran<L, true> P(f, out, dst, clock, &a, &b);
    P.core(col, second);
    if (count_col) *count_col += a;
    if (count_second) *count_second += b;
  } else {
    pair_ftran<L, false> P(f, out, dst, clock, nullptr, nullptr);
    P.core(col, second);
  }
}

// The second right-hand side given dense by row.  Packed form: its entries
// (every nonzero one when v is dst, which is cleared; those above the drop
// tolerance otherwise) are packed into scratch of the factor and solved as
// a packed vector.  Dense form: processed by position throughout.
template <class L>
void ftran_pair_from_dense(lu_factor_t<L> *f, double *dst, double *v, svec_indexed *out,
                           const svec_packed *col, detclock *clock, bool pack) {
  const int n = f->dim;
  if (!pack) {
    pair_ftran<L, false> P(f, out, dst, clock, nullptr, nullptr);
    P.from_dense(v, col);
    return;
  }
  int *ind = (int *)(void *)f->work_aux3;
  double *val = (double *)(void *)f->work_aux1;
  svec_packed second{0, ind, val};
  const bool exact = v == dst;
  for (int i = 0; i < n; i++) {
    double a = v[i];
    if (exact ? a != 0 : std::fabs(a) > L::drop) {
      ind[second.len] = i;
      val[second.len] = a;
      second.len++;
    }
    if (exact) v[i] = 0;
  }
  detclock_charge(clock, 2 * (uint64_t)n);
  ftran_pair(f, out, col, dst, &second, clock, nullptr, nullptr);
  for (int q = 0; q < second.len; q++) {
    val[q] = 0;
    ind[q] = 0;
  }
}

// Row p of the basis inverse (packed by row into out, drop 1e-13) and the
// BTRAN of a second vector by basis position (dense by row into y2, drop
// 1e-7 where the first is negligible) in one pass: every U row, eta and L
// row or column either needs is read once for both.  Scratch: work_sparse
// and work_aux1 (by basis position in the U stage, by row in the dense L
// form), work_rows and work_aux2 (pivot space), marks, and heap_marks as the
// list of pivot positions reached by either vector.  CNT: the counted form.
template <class L, bool CNT> struct pair_btran {
  using V = typename L::value;
  lu_factor_t<L> *f;
  detclock *clock;
  int n, sL;
  const V *dinv;
  V *s1, *s2, *p1, *p2;
  int *marks, *ulist;
  heap_int *heap;
  svec_packed *out;
  double *y2;
  uint64_t *c1, *c2;
  uint64_t units = 0;
  int nfirst = 0, nunion = 0;
  static constexpr double d1 = L::drop, d2 = L::drop2;

  pair_btran(lu_factor_t<L> *f_, svec_packed *out_, double *y2_, detclock *c, uint64_t *a,
             uint64_t *b)
      : f(f_), clock(c), n(f_->dim), sL(f_->col_singleton_count), dinv(f_->pivot_inv),
        s1(f_->work_sparse), s2(f_->work_aux1), p1(f_->work_rows), p2(f_->work_aux2),
        marks(f_->marks), ulist(f_->heap_marks), heap(&f_->heap), out(out_), y2(y2_), c1(a),
        c2(b) {}

  int64_t urow_len(int k) const { return (int64_t)f->u_row_end[k] - (int64_t)f->u_row_begin[k]; }
  int64_t lrow_len(int k) const { return (int64_t)f->l_row_end[k] - (int64_t)f->l_row_begin[k]; }
  int64_t lcol_len(int k) const { return (int64_t)f->l_col_end[k] - (int64_t)f->l_col_begin[k]; }
  void add1(int64_t v) {
    if (CNT) *c1 += (uint64_t)v;
  }
  void add2(int64_t v) {
    if (CNT) *c2 += (uint64_t)v;
  }
  void put(int row, V v) {
    out->ind[out->len] = row;
    out->val[out->len] = (double)v;
    out->len++;
  }

  // One U position in the U stage: 2 first, 1 second only, 0 dropped.
  template <class Reach> int u_step(int j, Reach &&reach) {
    int q = f->upos_basis[j];
    V fv = s1[q], gv = s2[q];
    s1[q] = 0;
    s2[q] = 0;
    int k = f->upos_pivot[j];
    const int64_t b = (int64_t)f->u_row_begin[k], e = (int64_t)f->u_row_end[k];
    if (vabs(fv) > (V)d1) {
      p1[k] = fv;
      p2[k] = gv;
      out->ind[nfirst++] = k;
      ulist[nunion++] = k;
      for (int64_t t = b; t < e; t++) {
        int qq = f->row_file_index[t];
        s1[qq] -= f->row_file_value[t] * fv;
        s2[qq] -= f->row_file_value[t] * gv;
        reach(qq);
      }
      return 2;
    }
    if (vabs(gv) > (V)d2) {
      p2[k] = gv;
      ulist[nunion++] = k;
      for (int64_t t = b; t < e; t++) {
        int qq = f->row_file_index[t];
        s2[qq] -= f->row_file_value[t] * gv;
        reach(qq);
      }
      return 1;
    }
    return 0;
  }

  void u_stage(int p, const svec_indexed *x2) {
    int *items = heap->items;
    int noted = 0, A = n;
    auto note = [&](int q) {
      marks[q] = 1;
      int j = f->basis_upos[q];
      items[noted++] = j;
      if (j < A) A = j;
    };
    s1[p] = 1;
    note(p);
    const int nx = x2 ? x2->nnz : 0;
    for (int t = 0; t < nx; t++) {
      int q = x2->ind[t];
      s2[q] = (V)x2->val[q];
      if (!marks[q]) note(q);
    }
    units += 5 * (uint64_t)nx + 6;
    int pending = noted;
    if (n - A > 30) {
      heap->count = 0;
      for (int t = 0; t < noted; t++) heap_int_push_min(heap, items[t]);
      units += (uint64_t)noted;
      int un = 0, fn = 0, pops = 0;
      int64_t l1 = 0, l2 = 0;
      auto reach = [&](int qq) {
        if (!marks[qq]) {
          marks[qq] = 1;
          heap_int_push_min(heap, f->basis_upos[qq]);
        }
      };
      A = n;
      while (heap->count > 0) {
        int j = heap_int_pop_min(heap);
        pops++;
        marks[f->upos_basis[j]] = 0;
        int r = u_step(j, reach);
        if (r == 0) continue;
        int k = f->upos_pivot[j];
        un++;
        if (r == 2) {
          fn++;
          l1 += urow_len(k);
          add1(urow_len(k) + 1);
        } else {
          l2 += urow_len(k);
          add2(urow_len(k) + 1);
        }
        if (heap->count > 0 && 10 * (int64_t)heap->count >= heap->items[0]) {
          A = heap->items[0];
          break;
        }
      }
      if (CNT)
        units += 9 * (uint64_t)un + 11 * (uint64_t)fn + 5 * (uint64_t)l1 + 4 * (uint64_t)l2;
      else
        units += 13 * (uint64_t)un + 2 * (uint64_t)fn + est(5, nnz_u(*f), un, n) + 1;
      pending = heap->count;
      for (int t = 0; t < heap->count; t++) marks[f->upos_basis[heap->items[t]]] = 0;
      heap->count = 0;
    } else {
      for (int t = 0; t < noted; t++) marks[f->upos_basis[items[t]]] = 0;
    }
    int un = 0, fn = 0;
    int64_t l1 = 0, l2 = 0;
    for (int j = A; j < n; j++) {
      int r = u_step(j, [](int) {});
      if (r == 0) continue;
      int k = f->upos_pivot[j];
      un++;
      if (r == 2) {
        fn++;
        l1 += urow_len(k);
        add1(urow_len(k));
      } else {
        l2 += urow_len(k);
        add2(urow_len(k));
      }
    }
    const uint64_t scanned = (uint64_t)(n > A ? n - A : 0);
    if (CNT)
      units += 3 * (uint64_t)pending + 3 * scanned + 5 * (uint64_t)un + 7 * (uint64_t)fn +
               4 * (uint64_t)l1 + 3 * (uint64_t)l2;
    else
      units += 3 * (uint64_t)pending + 3 * scanned + 7 * (uint64_t)un + est(3, nnz_u(*f), un, n) + 1;
  }

  // The dense L form from position a down (r1 = s1, r2 = s2 by row).
  void l_dense(int a) {
    V *r1 = s1, *r2 = s2;
    const double nl = (double)nnz_l(*f);
    int k = a;
    uint64_t one = 0, only1 = 0, only2 = 0, both = 0;
    auto col_sum = [&](V *r, int kk) {
      V t = 0;
      for (int64_t s = (int64_t)f->l_col_begin[kk]; s < (int64_t)f->l_col_end[kk]; s++)
        t += f->l_value[s] * r[f->l_index[s]];
      return t;
    };
    if (a >= sL && a >= 0) {
      if (p1[a] != 0) {
        for (; k >= sL && p2[k] == 0; k--) {
          V t = p1[k] * dinv[k] + col_sum(r1, k);
          p1[k] = 0;
          if (t != 0) {
            put(f->pivot_row[k], t);
            r1[f->pivot_row[k]] = t;
          }
          add1(lcol_len(k) + 1);
          only1++;
        }
      } else {
        for (; k >= sL && p1[k] == 0; k--) {
          V t = p2[k] * dinv[k] + col_sum(r2, k);
          p2[k] = 0;
          r2[f->pivot_row[k]] = t;
          y2[f->pivot_row[k]] = (double)t;
          add2(lcol_len(k) + 1);
          only2++;
        }
      }
      for (; k >= sL; k--) {
        V t1 = p1[k] * dinv[k] + col_sum(r1, k);
        V t2 = p2[k] * dinv[k] + col_sum(r2, k);
        p1[k] = 0;
        p2[k] = 0;
        if (t1 != 0) {
          put(f->pivot_row[k], t1);
          r1[f->pivot_row[k]] = t1;
        }
        r2[f->pivot_row[k]] = t2;
        y2[f->pivot_row[k]] = (double)t2;
        add1(lcol_len(k) + 1);
        both++;
      }
      for (int kk = a; kk >= sL; kk--) {
        r1[f->pivot_row[kk]] = 0;
        r2[f->pivot_row[kk]] = 0;
      }
    }
    one = only1 + only2;
    const uint64_t span = (uint64_t)(a >= sL ? a - sL + 1 : 0);
    const int lim = std::min(a, sL - 1);
    for (int kk = 0; kk <= lim; kk++) {
      V e1 = p1[kk], e2 = p2[kk];
      p1[kk] = 0;
      p2[kk] = 0;
      if (e1 != 0) {
        put(f->pivot_row[kk], e1 * dinv[kk]);
        add1(1);
      } else if (e2 != 0) {
        add2(1);
      }
      y2[f->pivot_row[kk]] = (double)(e2 * dinv[kk]);
    }
    const uint64_t below = (uint64_t)(lim >= 0 ? lim + 1 : 0);
    if (CNT)
      units += 7 * only1 + 8 * only2 + 10 * both + est(3, nl, (double)one, n) +
               est(4, nl, (double)both, n) + 3 * span + 7 * below + 2;
    else
      units += 9 * span + est(3, nl, (double)one, n) + est(4, nl, (double)both, n) + 2 +
               3 * span + 8 * below;
  }

  // One position of the L stage by L rows: 2 first, 1 second alone, 0 none.
  template <class Reach> int l_step(int k, Reach &&reach) {
    V fv = p1[k], gv = p2[k];
    p1[k] = 0;
    p2[k] = 0;
    int row = f->pivot_row[k];
    const int64_t b = (int64_t)f->l_row_begin[k], e = (int64_t)f->l_row_end[k];
    if (vabs(fv) > (V)d1) {
      put(row, fv);
      y2[row] = (double)gv;
      for (int64_t t = b; t < e; t++) {
        int kk = f->l_row_index[t];
        p1[kk] += f->l_row_value[t] * fv;
        p2[kk] += f->l_row_value[t] * gv;
        reach(kk);
      }
      return 2;
    }
    if (vabs(gv) > (V)d2) {
      y2[row] = (double)gv;
      for (int64_t t = b; t < e; t++) {
        int kk = f->l_row_index[t];
        p2[kk] += f->l_row_value[t] * gv;
        reach(kk);
      }
      return 1;
    }
    return 0;
  }

  void l_stage() {
    const int first = nfirst, cu = nunion;
    out->len = 0;
    if (f->l_rows_absent || 20 * (int64_t)first >= (int64_t)n) {
      for (int t = 0; t < cu; t++) ulist[t] = 0;
      charge();
      if (CNT) {
        *c1 += (uint64_t)lu_eta::btran_dense_count(f->eta_file, p1, clock);
        *c2 += (uint64_t)lu_eta::btran_dense_count(f->eta_file, p2, clock);
      } else {
        lu_eta::btran_dense(f->eta_file, p1, clock);
        lu_eta::btran_dense(f->eta_file, p2, clock);
      }
      int a = n - 1;
      while (a >= 0 && p1[a] == 0 && p2[a] == 0) a--;
      units += (uint64_t)(cu / 2) + 2 * (uint64_t)(n - a) - 2;
      l_dense(a);
      return;
    }
    // Combined list (first list, then the rest of the union) in out's
    // index array, which holds the first list already.
    int *comb = out->ind;
    int c = first;
    for (int t = 0; t < first; t++) marks[comb[t]] = 1;
    for (int t = 0; t < cu; t++) {
      int k = ulist[t];
      ulist[t] = 0;
      if (!marks[k]) {
        marks[k] = 1;
        comb[c++] = k;
      }
    }
    units += 3 * (uint64_t)first + 4 * (uint64_t)cu;
    charge();
    if (CNT) {
      *c1 += (uint64_t)lu_eta::btran_sparse_count(f->eta_file, p1, marks, comb, &c, clock);
      *c2 += (uint64_t)lu_eta::btran_sparse_count(f->eta_file, p2, marks, comb, &c, clock);
    } else {
      lu_eta::btran_sparse(f->eta_file, p1, marks, comb, &c, clock);
      lu_eta::btran_sparse(f->eta_file, p2, marks, comb, &c, clock);
    }
    if (20 * (int64_t)(n - sL) * (int64_t)c >= (int64_t)n * (int64_t)n) {
      int a = -1;
      for (int t = 0; t < c; t++) {
        marks[comb[t]] = 0;
        a = std::max(a, comb[t]);
      }
      units += 2 * (uint64_t)c;
      l_dense(a);
      return;
    }
    int *items = heap->items;
    heap->count = 0;
    int aside = 0;
    for (int t = 0; t < c; t++) {
      int k = comb[t];
      p1[k] *= dinv[k];
      p2[k] *= dinv[k];
      if (k < sL)
        items[n - 1 - aside++] = k;
      else
        heap_int_push_max(heap, k);
    }
    units += (CNT ? 5 : 4) * (uint64_t)c + 2 * (uint64_t)aside;
    auto reach = [&](int kk) {
      if (!marks[kk]) {
        marks[kk] = 1;
        if (kk < sL)
          items[n - 1 - aside++] = kk;
        else
          heap_int_push_max(heap, kk);
      }
    };
    bool by_position = false;
    if (heap->count > 0) {
      if ((int64_t)heap->items[0] > 30 * (int64_t)heap->count) {
        int fn = 0, sn = 0, pops = 0;
        int64_t l1 = 0, l2 = 0;
        while (heap->count > 0) {
          int k = heap_int_pop_max(heap);
          pops++;
          marks[k] = 0;
          int r = l_step(k, reach);
          if (r == 2) {
            fn++;
            l1 += lrow_len(k);
            add1(lrow_len(k) + 1);
          } else if (r == 1) {
            sn++;
            l2 += lrow_len(k);
            add2(lrow_len(k) + 1);
          }
          if (heap->count > 0 && 10 * (int64_t)heap->count >= heap->items[0]) {
            by_position = true;
            break;
          }
        }
        const double nl = (double)nnz_l(*f);
        if (CNT)
          units += 8 * (uint64_t)pops + 6 * (uint64_t)l1 + 4 * (uint64_t)l2;
        else
          units += 10 * (uint64_t)fn + 7 * (uint64_t)sn + est(6, nl, fn, n) + est(5, nl, sn, n) + 2;
      } else {
        by_position = true;
      }
    }
    if (by_position) {
      const int b = heap->items[0];
      const int pend = heap->count;
      for (int t = 0; t < heap->count; t++) marks[heap->items[t]] = 0;
      for (int t = 0; t < aside; t++) marks[items[n - 1 - t]] = 0;
      heap->count = 0;
      int fn = 0, sn = 0;
      int64_t l1 = 0, l2 = 0;
      for (int k = b; k >= sL; k--) {
        int r = l_step(k, [](int) {});
        if (r == 2) {
          fn++;
          l1 += lrow_len(k);
          add1(lrow_len(k) + 1);
        } else if (r == 1) {
          sn++;
          l2 += lrow_len(k);
          add2(lrow_len(k) + 1);
        }
      }
      const int lim = std::min(b, sL - 1);
      for (int k = 0; k <= lim; k++) {
        V fv = p1[k], gv = p2[k];
        p1[k] = 0;
        p2[k] = 0;
        if (vabs(fv) > (V)d1) put(f->pivot_row[k], fv);
        y2[f->pivot_row[k]] = (double)gv;
      }
      const uint64_t span = (uint64_t)(b - sL + 1), below = (uint64_t)(lim + 1);
      const double nl = (double)nnz_l(*f);
      if (CNT)
        units += 10 * span + 4 * (uint64_t)l1 + 3 * (uint64_t)l2 + 6 * below +
                 2 * (uint64_t)(pend + aside);
      else
        units += 2 * (uint64_t)pend + 2 * (uint64_t)aside + 9 * span + est(4, nl, fn, n) +
                 est(3, nl, sn, n) + 2 + 8 * below;
      return;
    }
    // Only set-aside positions are left.
    for (int t = 0; t < aside; t++) {
      int k = items[n - 1 - t];
      marks[k] = 0;
      V fv = p1[k], gv = p2[k];
      p1[k] = 0;
      p2[k] = 0;
      if (vabs(fv) > (V)d1) put(f->pivot_row[k], fv);
      y2[f->pivot_row[k]] = (double)gv;
    }
    units += (CNT ? 8 : 9) * (uint64_t)aside;
  }

  void charge() {
    detclock_charge(clock, units);
    units = 0;
  }

  void run(int p, const svec_indexed *x2) {
    for (int i = 0; i < n; i++) y2[i] = 0;
    units += (uint64_t)n;
    u_stage(p, x2);
    l_stage();
    charge();
  }
};

template <class L>
void btran_row_pair(lu_factor_t<L> *f, svec_packed *out, int p, double *y2, const svec_indexed *x2,
                    detclock *clock, uint64_t *count1, uint64_t *count2) {
  if (count1 || count2) {
    uint64_t a = 0, b = 0;
    pair_btran<L, true> P(f, out, y2, clock, &a, &b);
    P.run(p, x2);
    if (count1) *count1 = a;
    if (count2) *count2 = b;
  } else {
    pair_btran<L, false> P(f, out, y2, clock, nullptr, nullptr);
    P.run(p, x2);
  }
}

// ---------------------------------------------------------------- count pass

template <class L> void count_paths(lu_factor_t<L> *f, double *out, const double *in, detclock *clock) {
  using V = typename L::value;
  const int n = f->dim, sL = f->col_singleton_count, tU = f->u_empty_count;
  uint64_t units = 0;
  if (out != in) {
    std::memcpy(out, in, sizeof(double) * (size_t)n);
    units += 2 * (uint64_t)n;
  }
  V *w = f->work_dense;
  const double cap = (double)n;
  for (int k = 0; k < sL; k++) w[k] = (V)out[f->pivot_row[k]];
  for (int k = sL; k < n; k++) {
    double c = out[f->pivot_row[k]];
    w[k] = (V)c;
    for (int64_t s = (int64_t)f->l_col_begin[k]; s < (int64_t)f->l_col_end[k]; s++) {
      int i = f->l_index[s];
      out[i] = std::min(cap, out[i] + c);
    }
  }
  units += 3 * (uint64_t)sL + 5 * (uint64_t)(n - sL) + est(3, nnz_l(*f), n - sL, n) + 1;
  for (int j = n - 1; j >= tU; j--) {
    int p = f->upos_basis[j];
    V c = w[f->upos_pivot[j]];
    for (int64_t s = (int64_t)f->u_col_begin[p]; s < (int64_t)f->u_col_end[p]; s++) {
      int i = f->u_col_index[s];
      w[i] = std::min((V)cap, w[i] + c);
    }
    out[p] = (double)c;
  }
  for (int j = 0; j < tU; j++) out[f->upos_basis[j]] = (double)w[f->upos_pivot[j]];
  units += 5 * (uint64_t)(n - tU) + est(3, nnz_u(*f), n - tU, n) + 4 * (uint64_t)tU + 1;
  detclock_charge(clock, units);
}

}  // namespace lu_sv
