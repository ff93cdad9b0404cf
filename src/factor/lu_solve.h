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
  V *rs;
  if constexpr (std::is_same_v<V, double>) {
    rs = x;
    if (x != b) {
      std::memcpy(x, b, sizeof(double) * (size_t)n);
      units += 2 * (uint64_t)n;
    }
  } else {
    rs = f->work_aux3;
    for (int i = 0; i < n; i++) rs[i] = (V)b[i];
    if (x != b) units += 2 * (uint64_t)n;
  }
  V *w = f->work_dense;
  const V *dinv = f->pivot_inv;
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
  uint64_t units = 6 * (uint64_t)(c > 0 ? c : 0);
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
    while (heap->count > 0) {
      int k = heap_int_pop_min(heap);
      int row = f->pivot_row[k];
      rmarks[row] = 0;
      V e = r[row];
      if (e != 0) {
        r[row] = 0;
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
    lu_eta::btran_dense(f->eta_file, v, clock);
    int k0 = n - 1;
    while (k0 >= 0 && !(v[k0] != 0)) k0--;
    units += (uint64_t)(n - 1 - k0);
    int na = 0;
    int q = 0;
    for (int k = k0; k >= sL; k--) {
      q++;
      V t = v[k] * dinv[k];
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
  int *list = (int *)(void *)f->work_dense;
  double one = 1.0;
  int cnt = btran_u_sparse(f, &p, &one, 1, list, clock);
  uint64_t added = 0;
  btran_l_sparse(f, cnt, list, clock, [&](int row, V x) {
    y[row] += t * (double)x;
    added++;
  });
  detclock_charge(clock, 3 * added);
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
