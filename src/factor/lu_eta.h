// The eta file of the LU factor (storage, growth, append) and the eta passes
// that apply it to the work vectors of the solves.  Templates over a layout.
#pragma once
#include <algorithm>
#include <cstring>

#include "env/mem.h"
#include "factor/lu_layout.h"

namespace lu_eta {

constexpr int NO_READER = 2100000000;

template <class L> void init(lu_etafile_t<L> &e) {
  e.eta_pos = nullptr;
  e.eta_beg = nullptr;
  e.eta_ind = nullptr;
  e.eta_val = nullptr;
  e.first_reader = nullptr;
  e.last_len = e.last_added = e.count = e.dim = e.unstable = 0;
  e.capacity = -1;
  e.auto_interval = 1;
  e.entry_capacity = 0;
  e.entry_limit = (typename L::offset)L::layout_max;
}

template <class T> inline T *grow_array(klvenv *env, T *old, int64_t n) {
  if (n < 0 || (uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return nullptr;
  size_t bytes = n ? (size_t)n * sizeof(T) : 1;
  return (T *)(old ? env_realloc(env, old, bytes) : env_alloc(env, bytes));
}

template <class L> int set_capacity(klvenv *env, lu_etafile_t<L> &e, int c, int g) {
  using O = typename L::offset;
  if (c < 0) {
    env_free_and_null(env, e.eta_pos);
    env_free_and_null(env, e.eta_beg);
    e.capacity = -1;
    e.auto_interval = 1;
    e.count = 0;
    return 0;
  }
  if (c == e.capacity) return 0;
  if (e.capacity >= 0) {
    int *p = grow_array(env, e.eta_pos, (int64_t)c + 1);
    if (p) e.eta_pos = p;
    O *b = p ? grow_array(env, e.eta_beg, (int64_t)c + 1) : nullptr;
    if (b) e.eta_beg = b;
    if (!p || !b) return KLVERR_NO_MEMORY;
    if (e.count > c) e.count = c;  // a shrink below the etas in use empties the tail
    e.capacity = c;
    e.auto_interval = g;
    return 0;
  }
  e.eta_pos = grow_array<int>(env, nullptr, (int64_t)c + 1);
  e.eta_beg = grow_array<O>(env, nullptr, (int64_t)c + 1);
  if (!e.eta_pos || !e.eta_beg) {
    env_free_and_null(env, e.eta_pos);
    env_free_and_null(env, e.eta_beg);
    e.capacity = -1;
    e.auto_interval = 1;
    e.count = 0;
    return KLVERR_NO_MEMORY;
  }
  e.count = 0;
  e.capacity = c;
  e.auto_interval = g;
  e.eta_beg[0] = 0;
  return 0;
}

template <class L> int size_first_reader(klvenv *env, lu_etafile_t<L> &e, int d) {
  if (d <= 0) {
    env_free_and_null(env, e.first_reader);
    e.dim = 0;
    return 0;
  }
  if (d == e.dim && e.first_reader) return 0;
  int *p = grow_array(env, e.first_reader, d);
  if (!p) return KLVERR_NO_MEMORY;
  e.first_reader = p;
  e.dim = d;
  return 0;
}

template <class L> int alloc(klvenv *env, lu_etafile_t<L> &e, int c, int g, int d) {
  if (int st = size_first_reader(env, e, d)) return st;
  return set_capacity(env, e, c, g);
}

template <class L> int set_entry_capacity(klvenv *env, lu_etafile_t<L> &e, int64_t n) {
  using O = typename L::offset;
  using V = typename L::value;
  if (n <= 0) {
    env_free_and_null(env, e.eta_ind);
    env_free_and_null(env, e.eta_val);
    e.entry_capacity = 0;
    e.count = 0;
    return 0;
  }
  if (n == (int64_t)e.entry_capacity) return 0;
  n = std::min<int64_t>(n, (int64_t)e.entry_limit);
  if (n <= 0) return 0;
  if (e.entry_capacity > 0) {
    int *p = grow_array(env, e.eta_ind, n);
    if (p) e.eta_ind = p;
    V *v = p ? grow_array(env, e.eta_val, n) : nullptr;
    if (v) e.eta_val = v;
    if (!p || !v) return KLVERR_NO_MEMORY;
    e.entry_capacity = (O)n;
    if (e.count > 0 && (int64_t)e.eta_beg[e.count] > n) e.count = 0;  // never asked by the factor
    return 0;
  }
  e.eta_ind = grow_array<int>(env, nullptr, n);
  e.eta_val = grow_array<V>(env, nullptr, n);
  if (!e.eta_ind || !e.eta_val) {
    env_free_and_null(env, e.eta_ind);
    env_free_and_null(env, e.eta_val);
    e.entry_capacity = 0;
    e.count = 0;
    return KLVERR_NO_MEMORY;
  }
  e.entry_capacity = (O)n;
  e.count = 0;
  return 0;
}

// 0: room for n more entries; 1: the file cannot take them.
template <class L> int reserve_entries(klvenv *env, lu_etafile_t<L> &e, int64_t n) {
  using O = typename L::offset;
  using V = typename L::value;
  int64_t used = (e.count > 0 && e.eta_beg) ? (int64_t)e.eta_beg[e.count] : 0;
  int64_t need = used + n;  // both far below 2^62
  if (need < (int64_t)e.entry_capacity) return 0;
  if (need > (int64_t)e.entry_limit || need > lu_detail::omax<L>()) return 1;
  int64_t t;
  if (e.count >= 5) {
    double m = e.auto_interval == 0 ? (double)e.capacity : 100.0;
    double ev;
    if (e.auto_interval == 1 && e.count >= 100)
      ev = (double)need * 1.2;
    else
      ev = (double)need * 1.2 / (double)(e.count + 1) * m;
    int64_t ei = ev >= 9.2e18 ? INT64_MAX : (int64_t)ev;
    t = ei > need ? ei : need + n + 1;
  } else {
    t = need + n + 1;
  }
  t = std::min<int64_t>(t, (int64_t)e.entry_limit);
  if (e.entry_capacity > 0 && e.eta_ind && e.eta_val) {
    int *p = grow_array(env, e.eta_ind, t);
    if (p) e.eta_ind = p;
    V *v = p ? grow_array(env, e.eta_val, t) : nullptr;
    if (v) e.eta_val = v;
    if (!p || !v) {
      e.entry_limit = e.entry_capacity;
      return 1;
    }
  } else {
    env_free_and_null(env, e.eta_ind);
    env_free_and_null(env, e.eta_val);
    e.eta_ind = grow_array<int>(env, nullptr, t);
    e.eta_val = grow_array<V>(env, nullptr, t);
    if (!e.eta_ind || !e.eta_val) {
      env_free_and_null(env, e.eta_ind);
      env_free_and_null(env, e.eta_val);
      e.entry_capacity = 0;
      e.count = 0;
      e.entry_limit = 0;
      return 1;
    }
  }
  e.entry_capacity = (O)t;
  return 0;
}

// Appends the packed row (positions ind, values val, length len) scaled by 1/x
// as the eta of pivot position p, or records an identity row.
template <class L>
void append_row(lu_etafile_t<L> &e, int p, int len, const int *ind, const typename L::value *val,
                detclock *clock, typename L::value x) {
  using V = typename L::value;
  using O = typename L::offset;
  e.last_len = len;
  int64_t b = e.count > 0 ? (int64_t)e.eta_beg[e.count] : 0;
  if (e.count == 0) e.eta_beg[0] = 0;
  if (len == 1 && ind[0] == p && val[0] == x) {
    e.eta_ind[b] = p;
    e.eta_val[b] = (V)1.0;
    e.last_added = 0;
    return;
  }
  V s = (V)1.0 / x;
  e.last_added = 1;
  bool was_empty = e.count == 0;
  if (was_empty) {
    for (int j = 0; j < e.dim; j++) e.first_reader[j] = NO_READER;
    for (int k = 0; k < len; k++) e.first_reader[ind[k]] = 0;
  } else {
    for (int k = 0; k < len; k++)
      if (e.first_reader[ind[k]] > e.count) e.first_reader[ind[k]] = e.count;
  }
  for (int k = 0; k < len; k++) {
    e.eta_ind[b + k] = ind[k];
    e.eta_val[b + k] = s * val[k];
  }
  e.eta_pos[e.count] = p;
  e.count++;
  e.eta_beg[e.count] = (O)(b + len);
  detclock_charge(clock, 5 * (uint64_t)len + (was_empty ? (uint64_t)e.dim : 0));
}

template <class L> void last_row(const lu_etafile_t<L> &e, lu_pvec<typename L::value> *view) {
  int64_t b = (e.count - e.last_added) > 0 ? (int64_t)e.eta_beg[e.count - e.last_added] : 0;
  view->len = e.last_len;
  view->ind = e.eta_ind ? e.eta_ind + b : nullptr;
  view->val = e.eta_val ? e.eta_val + b : nullptr;
}
template <class L> void hide_last(lu_etafile_t<L> &e) { e.count -= e.last_added; }
template <class L> int restore_last(lu_etafile_t<L> &e) {
  e.count += e.last_added;
  return e.last_added;
}
template <class L> void mark_unstable(lu_etafile_t<L> &e) { e.unstable = 1; }
template <class L> void clear(lu_etafile_t<L> &e) {
  e.count = 0;
  e.unstable = 0;
}

template <class L> void free_all(klvenv *env, lu_etafile_t<L> &e) {
  env_free_and_null(env, e.eta_pos);
  env_free_and_null(env, e.eta_beg);
  e.capacity = -1;
  e.auto_interval = 1;
  e.count = 0;
  env_free_and_null(env, e.eta_ind);
  env_free_and_null(env, e.eta_val);
  e.entry_capacity = 0;
  env_free_and_null(env, e.first_reader);
  e.dim = 0;
}

template <class L> int copy(klvenv *env, lu_etafile_t<L> &d, const lu_etafile_t<L> &s) {
  using O = typename L::offset;
  int st = 0;
  if (s.capacity < 0) {
    env_free_and_null(env, d.eta_pos);
    env_free_and_null(env, d.eta_beg);
    d.capacity = -1;
    d.auto_interval = 1;
    d.count = 0;
  } else if (d.capacity != s.capacity) {
    int keep_count = d.count;
    st = set_capacity(env, d, s.capacity, s.auto_interval);
    d.count = std::min(keep_count, s.capacity);
  }
  if (!st) {
    d.entry_limit = std::max(d.entry_capacity, s.entry_limit);
    if (d.entry_capacity < s.entry_capacity) {
      int64_t want = std::min<int64_t>((int64_t)s.entry_capacity, (int64_t)d.entry_limit);
      d.entry_capacity = 0;  // fresh storage: the entries are copied below
      env_free_and_null(env, d.eta_ind);
      env_free_and_null(env, d.eta_val);
      st = set_entry_capacity(env, d, want);
    }
  }
  if (!st) st = size_first_reader(env, d, s.dim);
  if (st) {
    d.count = 0;
    return st;
  }
  d.count = s.count;
  d.last_len = s.last_len;
  d.last_added = s.last_added;
  int64_t t = (s.count > 0) ? (int64_t)s.eta_beg[s.count] : 0;
  // The last row handed to the file stays readable (lu_eta_last_row).
  int64_t tail = t + ((s.last_added == 0 && s.last_len == 1) ? 1 : 0);
  if (tail > (int64_t)d.entry_capacity) tail = t;
  if (s.capacity >= 0) {
    if (s.count > 0) {
      std::memcpy(d.eta_pos, s.eta_pos, sizeof(int) * (size_t)(s.count + 1));
      std::memcpy(d.eta_beg, s.eta_beg, sizeof(O) * (size_t)(s.count + 1));
    } else {
      d.eta_beg[0] = 0;
    }
  }
  if (s.count > 0 && s.dim > 0) std::memcpy(d.first_reader, s.first_reader, sizeof(int) * (size_t)s.dim);
  if (tail > 0) {
    std::memcpy(d.eta_ind, s.eta_ind, sizeof(int) * (size_t)tail);
    std::memcpy(d.eta_val, s.eta_val, sizeof(typename L::value) * (size_t)tail);
  }
  return 0;
}

// ------------------------------------------------------------------ passes

template <class L> inline typename L::value dot(const lu_etafile_t<L> &e, int i,
                                                const typename L::value *w) {
  using V = typename L::value;
  V t = 0;
  for (int64_t k = (int64_t)e.eta_beg[i], end = (int64_t)e.eta_beg[i + 1]; k < end; k++)
    t += e.eta_val[k] * w[e.eta_ind[k]];
  return t;
}
template <class L> inline int64_t used(const lu_etafile_t<L> &e) {
  return e.count > 0 ? (int64_t)e.eta_beg[e.count] : 0;
}

template <class L> void ftran_dense(const lu_etafile_t<L> &e, typename L::value *w, detclock *clock) {
  if (e.count == 0) return;
  for (int i = 0; i < e.count; i++) w[e.eta_pos[i]] = dot(e, i, w);
  detclock_charge(clock, 3 * (uint64_t)used(e) + 4 * (uint64_t)e.count);
}

// First eta that can read a listed position (the scan of the sparse passes).
template <class L> int first_eta(const lu_etafile_t<L> &e, const int *list, int n, int *scanned) {
  int64_t t = used(e);
  *scanned = 0;
  if ((int64_t)n >= 2 * t) return 0;
  int s = NO_READER;
  int q = 0;
  for (; q < n; q++) {
    int fr = e.first_reader[list[q]];
    if (fr < s) s = fr;
    if (fr == 0) break;
  }
  *scanned = q;
  return s;
}

// Forward pass listing new nonzeros; `count_mode` returns sum(entries + 1).
template <class L, bool COUNT>
int64_t ftran_sparse_impl(const lu_etafile_t<L> &e, typename L::value *w, int *marks, int *list,
                          int *nlist, detclock *clock) {
  if (e.count == 0) return 0;
  int n = *nlist;
  int q = 0;
  int s = first_eta(e, list, n, &q);
  int64_t applied = 0, counted = 0;
  for (int i = s; i < e.count; i++) {
    int p = e.eta_pos[i];
    w[p] = dot(e, i, w);
    applied++;
    if (COUNT) counted += (int64_t)(e.eta_beg[i + 1] - e.eta_beg[i]) + 1;
    if (!marks[p] && w[p] != 0) {
      marks[p] = 1;
      list[n++] = p;
    }
  }
  *nlist = n;
  detclock_charge(clock, 3 * (uint64_t)used(e) + 2 * (uint64_t)q +
                             (COUNT ? 4 : 5) * (uint64_t)applied);
  return counted;
}
template <class L>
void ftran_sparse(const lu_etafile_t<L> &e, typename L::value *w, int *marks, int *list,
                  int *nlist, detclock *clock) {
  ftran_sparse_impl<L, false>(e, w, marks, list, nlist, clock);
}
template <class L>
int64_t ftran_sparse_count(const lu_etafile_t<L> &e, typename L::value *w, int *marks, int *list,
                           int *nlist, detclock *clock) {
  return ftran_sparse_impl<L, true>(e, w, marks, list, nlist, clock);
}

// Forward pass on two vectors over all etas.
template <class L>
int64_t ftran_dense_pair(const lu_etafile_t<L> &e, typename L::value *a, typename L::value *b,
                         detclock *clock) {
  if (e.count == 0) return 0;
  for (int i = 0; i < e.count; i++) {
    int p = e.eta_pos[i];
    a[p] = dot(e, i, a);
    b[p] = dot(e, i, b);
  }
  detclock_charge(clock, 5 * (uint64_t)e.count + 4 * (uint64_t)used(e));
  return used(e);
}
// Forward pass on a and the marked b over all etas, listing where b becomes nonzero.
template <class L>
int64_t ftran_pair_mark(const lu_etafile_t<L> &e, typename L::value *a, typename L::value *b,
                        int *marks, int *list, int *nlist, detclock *clock) {
  if (e.count == 0) return 0;
  int n = *nlist;
  for (int i = 0; i < e.count; i++) {
    int p = e.eta_pos[i];
    a[p] = dot(e, i, a);
    b[p] = dot(e, i, b);
    if (!marks[p] && b[p] != 0) {
      marks[p] = 1;
      list[n++] = p;
    }
  }
  *nlist = n;
  detclock_charge(clock, 6 * (uint64_t)e.count + 4 * (uint64_t)used(e));
  return used(e);
}
// Forward pass on a and b from the first eta that reads a listed position.
template <class L>
int64_t ftran_sparse_pair(const lu_etafile_t<L> &e, typename L::value *a, typename L::value *b,
                          int *marks, int *list, int *nlist, detclock *clock) {
  if (e.count == 0) return 0;
  int n = *nlist;
  int q = 0;
  int s = first_eta(e, list, n, &q);
  int64_t applied = 0;
  for (int i = s; i < e.count; i++) {
    int p = e.eta_pos[i];
    a[p] = dot(e, i, a);
    b[p] = dot(e, i, b);
    applied++;
    if (!marks[p] && (a[p] != 0 || b[p] != 0)) {
      marks[p] = 1;
      list[n++] = p;
    }
  }
  *nlist = n;
  detclock_charge(clock, 2 * (uint64_t)q + 4 * (uint64_t)used(e) + 6 * (uint64_t)applied);
  return s <= e.count ? used(e) - (int64_t)e.eta_beg[s] : 0;
}

// Backward passes.
template <class L, bool COUNT>
int64_t btran_dense_impl(const lu_etafile_t<L> &e, typename L::value *w, detclock *clock) {
  using V = typename L::value;
  if (e.count == 0) return 0;
  int i0 = e.count - 1;
  while (i0 >= 0 && !(w[e.eta_pos[i0]] != 0)) i0--;
  int64_t counted = 0;
  for (int i = i0; i >= 0; i--) {
    int p = e.eta_pos[i];
    V v = w[p];
    if (v != 0) {
      w[p] = 0;
      for (int64_t k = (int64_t)e.eta_beg[i], end = (int64_t)e.eta_beg[i + 1]; k < end; k++)
        w[e.eta_ind[k]] += e.eta_val[k] * v;
      counted += (int64_t)(e.eta_beg[i + 1] - e.eta_beg[i]);
    }
  }
  detclock_charge(clock, 3 * (uint64_t)used(e) + 3 * (uint64_t)(i0 + 1) +
                             (COUNT ? 2 : 1) * (uint64_t)(e.count - 1 - i0));
  return counted;
}
template <class L> void btran_dense(const lu_etafile_t<L> &e, typename L::value *w, detclock *c) {
  btran_dense_impl<L, false>(e, w, c);
}
template <class L>
int64_t btran_dense_count(const lu_etafile_t<L> &e, typename L::value *w, detclock *c) {
  return btran_dense_impl<L, true>(e, w, c);
}
template <class L>
int64_t btran_sparse_count(const lu_etafile_t<L> &e, typename L::value *w, int *marks, int *list,
                           int *nlist, detclock *clock) {
  using V = typename L::value;
  if (e.count == 0) return 0;
  int n = *nlist;
  int64_t counted = 0;
  for (int i = e.count - 1; i >= 0; i--) {
    int p = e.eta_pos[i];
    V v = w[p];
    if (v != 0) {
      w[p] = 0;
      for (int64_t k = (int64_t)e.eta_beg[i], end = (int64_t)e.eta_beg[i + 1]; k < end; k++) {
        int j = e.eta_ind[k];
        w[j] += e.eta_val[k] * v;
        if (!marks[j]) {
          marks[j] = 1;
          list[n++] = j;
        }
      }
      counted += (int64_t)(e.eta_beg[i + 1] - e.eta_beg[i]);
    }
  }
  *nlist = n;
  detclock_charge(clock, 3 * (uint64_t)e.count + 4 * (uint64_t)used(e));
  return counted;
}
template <class L>
void btran_sparse(const lu_etafile_t<L> &e, typename L::value *w, int *marks, int *list, int *nlist,
                  detclock *clock) {
  btran_sparse_count(e, w, marks, list, nlist, clock);
}

}  // namespace lu_eta
