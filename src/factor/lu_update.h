// Forrest-Tomlin update of the LU factor after a basis change: the stability
// test of a pending pivot and the update proper (U column replaced by the
// spike, U row eliminated by a row eta, pivot order repaired, row file kept
// in step).  Templates over a layout.
#pragma once
#include <algorithm>
#include <cmath>

#include "factor/lu_markowitz.h"
#include "factor/lu_solve.h"

namespace lu_up {

using lu_detail::vabs;

template <class L> double max_abs(const lu_pvec<typename L::value> &v) {
  double mx = 0;
  for (int q = 0; q < v.len; q++) mx = std::max(mx, (double)vabs(v.val[q]));
  return mx;
}

template <class L>
void check_update(lu_factor_t<L> *f, int r, const svec_packed *col, double pivot, int discard,
                  int *status, detclock *clock) {
  int kr0 = f->kept_row.len;
  int sp0 = f->spike.len;
  lu_sv::compute_row_eta(f, r, clock);
  double ap = std::fabs(pivot);
  int st = 0;
  if (ap <= 1e-13) {
    st = LUSTAT_UPDATE_UNSTABLE;
  } else if (max_abs<L>(f->kept_row) > ap * 1e8) {
    st = LUSTAT_UPDATE_UNSTABLE;
  } else if (sp0 == 0) {
    lu_sv::compute_spike(f, col, clock);
    if (max_abs<L>(f->spike) > 1e8) st = LUSTAT_UPDATE_UNSTABLE;
  }
  if (st) *status = st;
  if (*status) lu_eta::mark_unstable(f->eta_file);
  if (*status || discard) {
    if (kr0 == 0) {
      f->kept_row.len = 0;
      f->kept_row_pos = -1;
    }
    if (sp0 == 0) f->spike.len = 0;
  }
}

// Exchanges the (column, row) pairs at U positions a and b.
template <class L> inline void swap_pos(lu_factor_t<L> *f, int a, int b) {
  if (a == b) return;
  int ca = f->upos_basis[a], cb = f->upos_basis[b];
  int ra = f->upos_pivot[a], rb = f->upos_pivot[b];
  f->upos_basis[a] = cb;
  f->upos_basis[b] = ca;
  f->upos_pivot[a] = rb;
  f->upos_pivot[b] = ra;
  f->basis_upos[cb] = a;
  f->basis_upos[ca] = b;
  f->pivot_upos[rb] = a;
  f->pivot_upos[ra] = b;
}
// Moves the pairs at a+1..b one position down and the pair from a to b.
template <class L> inline void shift_pos(lu_factor_t<L> *f, int a, int b) {
  int c0 = f->upos_basis[a], r0 = f->upos_pivot[a];
  for (int q = a; q < b; q++) {
    int c = f->upos_basis[q + 1], rr = f->upos_pivot[q + 1];
    f->upos_basis[q] = c;
    f->upos_pivot[q] = rr;
    f->basis_upos[c] = q;
    f->pivot_upos[rr] = q;
  }
  f->upos_basis[b] = c0;
  f->upos_pivot[b] = r0;
  f->basis_upos[c0] = b;
  f->pivot_upos[r0] = b;
}

template <class L> int row_file_full(klvenv *env, lu_factor_t<L> *f, int r, double *rfm);

// The update proper: 0 done, 1 the factor must be refactorized.
template <class L>
int ft_update(klvenv *env, lu_factor_t<L> *f, int r, int64_t *u_room_hint, double *rfm, double pivot) {
  using V = typename L::value;
  using O = typename L::offset;
  detclock *clock = env_clock(env);
  const int m = f->dim;
  int k = f->update_count++;
  auto &ef = f->eta_file;
  const int sl = f->spike.len;
  uint64_t units = 1;
  if (k >= ef.capacity || (k >= 100 && ef.unstable) ||
      lu_eta::reserve_entries(env, ef, f->kept_row.len) == 1 ||
      (int64_t)f->u_col_used >= (int64_t)f->u_col_request - sl)
    return 1;
  // Room in the column-wise U copy.
  if ((int64_t)f->u_col_used + sl >= (int64_t)f->u_col_capacity) {
    int64_t old_extra = *u_room_hint;
    double extra = ((double)((int64_t)f->u_col_used + sl - (int64_t)f->u_col_capacity) + (double)old_extra) * 1.2 + 1;
    int u = k + 1;
    if (ef.auto_interval && u < 100) extra = extra / (u + 1) * 100;
    if (!ef.auto_interval && u < ef.capacity) extra = extra / (u + 1) * ef.capacity;
    extra = std::min(extra, (double)f->u_col_extra);
    int64_t ex = (int64_t)extra;
    *u_room_hint = ex;
    double nl = (double)f->u_col_capacity + (double)ex - (double)old_extra;
    int64_t newlen = nl >= (double)lu_detail::omax<L>() ? lu_detail::omax<L>() : (int64_t)nl;
    bool ok = (int64_t)f->u_col_used + sl < newlen;
    if (ok) {
      V *nv = lu_eta::grow_array<V>(env, f->u_col_value, newlen);
      if (nv) f->u_col_value = nv;
      int *ni = nv ? lu_eta::grow_array<int>(env, f->u_col_index, newlen) : nullptr;
      if (ni) f->u_col_index = ni;
      ok = nv && ni;
    }
    if (!ok) {
      f->u_col_extra = (O)old_extra;
      *u_room_hint = old_extra;
      detclock_charge(clock, units);
      return 1;
    }
    f->u_col_capacity = (O)newlen;
  }
  int *rfi = f->row_file_index;
  V *rfv = f->row_file_value;
  const int o0 = f->basis_upos[r];
  const int ir = f->upos_pivot[o0];
  // Column r leaves the U rows.
  for (int64_t p = (int64_t)f->u_col_begin[r]; p < (int64_t)f->u_col_end[r]; p++) {
    int i = f->u_col_index[p];
    int64_t b = (int64_t)f->u_row_begin[i], e = (int64_t)f->u_row_end[i];
    int64_t s = b;
    while (s < e && rfi[s] != r) s++;
    units += 11 + (uint64_t)(s - b);
    if (s >= e) continue;
    rfi[s] = rfi[e - 1];
    rfv[s] = rfv[e - 1];
    rfi[e - 1] = -1;
    f->u_row_end[i] = (O)(e - 1);
    f->u_row_count[i]--;
  }
  // Row ir leaves the U columns.
  for (int64_t s = (int64_t)f->u_row_begin[ir]; s < (int64_t)f->u_row_end[ir]; s++) {
    int c = rfi[s];
    rfi[s] = -1;
    int64_t b = (int64_t)f->u_col_begin[c], e = (int64_t)f->u_col_end[c];
    int64_t p = b;
    while (p < e && f->u_col_index[p] != ir) p++;
    units += 9 + (uint64_t)(p - b);
    if (p >= e) continue;
    f->u_col_index[p] = f->u_col_index[e - 1];
    f->u_col_value[p] = f->u_col_value[e - 1];
    f->u_col_end[c] = (O)(e - 1);
    f->u_col_count[c]--;
  }
  f->u_row_count[ir] = 0;
  f->u_row_end[ir] = f->u_row_begin[ir];
  // The row eta.
  lu_eta::append_row(ef, ir, f->kept_row.len, f->kept_row.ind, f->kept_row.val, clock, (V)pivot);
  // The spike becomes column r; H and I for the long case.
  const bool short_case = (int64_t)(m - o0) < 10 * (int64_t)sl;
  int H = o0, I = o0;
  bool have_I = false;
  int64_t start = (int64_t)f->u_col_used;
  int64_t t = start;
  for (int q = 0; q < sl; q++) {
    int i = f->spike.ind[q];
    if (i == ir) continue;
    f->u_col_index[t] = i;
    f->u_col_value[t] = f->spike.val[q];
    t++;
    f->u_row_count[i]++;
    if (!short_case) {
      int pos = f->pivot_upos[i];
      if (pos > H) H = pos;
      int c = f->upos_basis[pos];
      if (f->u_col_begin[c] == f->u_col_end[c] && pos > I) {
        I = pos;
        have_I = true;
      }
    }
  }
  f->u_col_begin[r] = (O)start;
  f->u_col_end[r] = (O)t;
  f->u_col_count[r] = (int)(t - start);
  f->u_col_used = (O)t;
  units += (short_case ? 5 : 6) * (uint64_t)sl;
  // Repair the pivot order.
  int o = o0;
  if (short_case) {
    if (o < m - 1) shift_pos(f, o, m - 1);
    units += 6 * (uint64_t)(m - 1 - o);
    if (o < f->u_empty_count) f->u_empty_count--;
  } else if (H < f->u_empty_count) {
    f->u_empty_count--;
    swap_pos(f, o, f->u_empty_count);
  } else {
    (void)have_I;
    if (o < I) {
      swap_pos(f, o, I);
      o = I;
    }
    if (o < f->u_empty_count) {
      f->u_empty_count--;
      swap_pos(f, o, f->u_empty_count);
      o = f->u_empty_count;
    }
    while (o < H) {
      int c = f->upos_basis[H];
      int64_t len = (int64_t)f->u_col_end[c] - (int64_t)f->u_col_begin[c];
      if ((int64_t)H - 2 * len <= o) break;
      swap_pos(f, o, H);
      units += 2;
      int nh = o;
      for (int64_t p = (int64_t)f->u_col_begin[c]; p < (int64_t)f->u_col_end[c]; p++) {
        int pos = f->pivot_upos[f->u_col_index[p]];
        if (pos > nh) nh = pos;
      }
      units += 2 * (uint64_t)len;
      H = nh;
    }
    if (H > o) {
      shift_pos(f, o, H);
      units += 6 * (uint64_t)(H - o);
    }
  }
  // Column r into the U rows.
  int64_t cap_u = (int64_t)f->l_top;  // last usable slot of the U rows
  for (int64_t p = start; p < t; p++) {
    int i = f->u_col_index[p];
    V val = f->u_col_value[p];
    int64_t e = (int64_t)f->u_row_end[i];
    int64_t used = (int64_t)f->row_file_used;
    if (e < used && rfi[e] == -1) {
      rfi[e] = r;
      rfv[e] = val;
      f->u_row_end[i] = (O)(e + 1);
      units += 6;
      continue;
    }
    if (e == used && used < cap_u) {
      rfi[e] = r;
      rfv[e] = val;
      f->u_row_end[i] = (O)(e + 1);
      f->row_file_used = (O)(used + 1);
      units += 8;
      continue;
    }
    int cnt = f->u_row_count[i];  // includes the new entry
    if (used < cap_u - 2 * (int64_t)cnt) {
      int64_t b = (int64_t)f->u_row_begin[i];
      int64_t nb = used + 1;
      int64_t q = 0;
      for (int64_t s = b; s < e; s++, q++) {
        rfi[nb + q] = rfi[s];
        rfv[nb + q] = rfv[s];
        rfi[s] = -1;
      }
      rfi[nb + q] = r;
      rfv[nb + q] = val;
      f->u_row_begin[i] = (O)nb;
      f->u_row_end[i] = (O)(nb + q + 1);
      for (int64_t s = nb + q + 1; s <= used + 2 * (int64_t)cnt + 1 && s <= cap_u; s++) rfi[s] = -1;
      f->row_file_used = (O)(used + 2 * (int64_t)cnt + 1);
      units += 6 + (uint64_t)(5 * (2 * cnt + 1)) / 2;
      continue;
    }
    // The row file is full.
    detclock_charge(clock, units);
    return row_file_full(env, f, r, rfm);
  }
  detclock_charge(clock, units);
  return 0;
}

// Step 9 of the update: room for the U rows by moving L out of the shared
// store, or by a larger store; the U rows are rebuilt from the columns.
template <class L> int row_file_full(klvenv *env, lu_factor_t<L> *f, int r, double *rfm) {
  using V = typename L::value;
  using O = typename L::offset;
  detclock *clock = env_clock(env);
  const int m = f->dim;
  int64_t cap = (int64_t)f->row_file_capacity;
  int64_t top = (int64_t)f->l_top;
  int64_t ncol = (int64_t)f->u_col_end[r] - (int64_t)f->u_col_begin[r];
  bool l_in_store = f->l_moved_index == nullptr;
  if (l_in_store && cap > top + 1) {
    int64_t n = cap - top - 1;
    int *mi = lu_eta::grow_array<int>(env, nullptr, n);
    V *mv = lu_eta::grow_array<V>(env, nullptr, n);
    if (!mi || !mv) {
      env_free_and_null(env, mi);
      env_free_and_null(env, mv);
      return 1;
    }
    std::memcpy(mi, f->row_file_index + top + 1, sizeof(int) * (size_t)n);
    std::memcpy((void *)mv, (void *)(f->row_file_value + top + 1), sizeof(V) * (size_t)n);
    f->l_moved_index = mi;
    f->l_moved_value = mv;
    f->l_moved_len = (O)n;
    f->l_index = mi;
    f->l_value = mv;
    for (int q = 0; q < m; q++) {
      f->l_col_begin[q] = (O)((int64_t)f->l_col_begin[q] - (top + 1));
      f->l_col_end[q] = (O)((int64_t)f->l_col_end[q] - (top + 1));
    }
    f->l_top = (O)(cap - 1);
    detclock_charge(clock, 2 * (uint64_t)n + 2 * (uint64_t)m);
    if (ncol < cap - (int64_t)f->row_file_used) {
      if (!f->files_compressed) *rfm *= 1.1;
      lu_mk::build_u_rowwise(f, m, clock);
      return 0;
    }
    l_in_store = false;
  }
  double nl = ((double)ncol + (double)cap) * 1.1;
  int64_t newlen;
  if (nl >= (double)(lu_detail::omax<L>() - 1)) {
    newlen = lu_detail::omax<L>() - 1;
  } else {
    newlen = (int64_t)nl;
    if (!f->files_compressed) *rfm *= 1.1;
  }
  if (newlen <= cap) newlen = cap + ncol + 1;
  env_free_and_null(env, f->row_file_index);
  env_free_and_null(env, f->row_file_value);
  f->row_file_index = lu_eta::grow_array<int>(env, nullptr, newlen + 1);
  f->row_file_value = lu_eta::grow_array<V>(env, nullptr, newlen);
  if (l_in_store) {
    // No L entries lived above the U rows (cap == top + 1).
    f->l_index = f->row_file_index;
    f->l_value = f->row_file_value;
  }
  if (!f->row_file_index || !f->row_file_value) {
    env_free_and_null(env, f->row_file_index);
    env_free_and_null(env, f->row_file_value);
    f->row_file_capacity = 0;
    f->has_factor = 0;
    f->kept_has_factor = 0;
    return 1;
  }
  f->row_file_capacity = (O)newlen;
  f->l_top = (O)(newlen - 1);
  lu_mk::build_u_rowwise(f, m, clock);
  return 0;
}

}  // namespace lu_up
