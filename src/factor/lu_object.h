// Life of the factor object, per layout: creation (one work block for every
// m-sized array), reset, invalidation, release and the update limits of its
// eta file.  Templates used by the lifecycle entry points (lu_object.cpp)
// and by the factorization.
#pragma once
#include <cstring>

#include "env/mem.h"
#include "factor/lu_eta.h"
#include "env/params.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "util/svec.h"

namespace lu_obj {

// Entry estimate C and the hints of the problem data (steps B.1 to B.3).
template <class L> void raise_hints(klvenv *env, klvlp *lp, int *k_out, int *auto_out) {
  int K = 0, automatic = 0;
  env_get_refactor_interval(env, &K, &automatic);
  lp_data *d = lp->data;
  int64_t m = d->nrows;
  int64_t C;
  if (automatic) {
    C = m < 50 ? 100 * m + 1 : 5001;
  } else {
    int64_t S;
    if ((double)m * (double)K + 1.0 > L::c_threshold)
      S = L::c_saturation;
    else
      S = m * (int64_t)K + 1;
    int64_t T = m < 50 ? m * (int64_t)K + 1 : 50 * (int64_t)K + 1;
    C = S < T ? S : T;
  }
  if (d->eta_cap < C) d->eta_cap = C;
  if (d->eta_cap2 < C) d->eta_cap2 = C;
  *k_out = K;
  *auto_out = automatic;
}

// Step B.4: u_col_extra, the eta entry limit and the caps of the hints.
template <class L> void set_update_limits(klvlp *lp, lu_factor_t<L> *f) {
  using O = typename L::offset;
  lp_data *d = lp->data;
  f->u_col_extra = (O)L::layout_max;
  int64_t e = d->nrows < d->ncols ? d->nrows : d->ncols;
  int64_t c = f->eta_file.capacity > 0 ? f->eta_file.capacity : 0;
  if ((double)e * (double)c + 1.0 > L::limit_threshold)
    f->eta_file.entry_limit = (O)L::layout_max;
  else
    f->eta_file.entry_limit = (O)(e * c + 1);
  if (d->eta_cap > (int64_t)f->eta_file.entry_limit) d->eta_cap = (int64_t)f->eta_file.entry_limit;
  if (d->eta_cap2 > (int64_t)f->u_col_extra) d->eta_cap2 = (int64_t)f->u_col_extra;
}

// Invalidation (D.2).
template <class L> void invalidate(klvenv *env, lu_factor_t<L> *f) {
  f->has_factor = 0;
  f->kept_has_factor = 0;
  f->l_rows_absent = 0;
  lu_eta::clear(f->eta_file);
  f->col_singleton_count = f->row_singleton_count = f->u_empty_count = 0;
  f->basis_nnz = f->lu_nnz = 0;
  f->kept_row.len = 0;
  f->kept_row_pos = -1;
  f->spike.len = 0;
  f->u_col_used = f->l_top = f->row_file_used = 0;
  if (f->l_moved_index || f->l_moved_value) {
    env_free_and_null(env, f->l_moved_index);
    env_free_and_null(env, f->l_moved_value);
    f->l_moved_len = 0;
    // L referred to the moved arrays; it is gone with them.
    f->l_index = f->row_file_index;
    f->l_value = f->row_file_value;
  }
}

// Release of everything the object owns (D.3), the object included.
template <class L> void destroy(klvenv *env, lu_factor_t<L> *f) {
  invalidate(env, f);
  heap_int_free(env, &f->heap);
  lu_eta::free_all(env, f->eta_file);
  env_free_and_null(env, f->u_col_index);
  env_free_and_null(env, f->u_col_value);
  env_free_and_null(env, f->l_row_index);
  env_free_and_null(env, f->l_row_value);
  env_free_and_null(env, f->l_row_end);
  env_free_and_null(env, f->l_row_begin);
  env_free_and_null(env, f->row_file_index);
  env_free_and_null(env, f->row_file_value);
  f->l_index = nullptr;
  f->l_value = nullptr;
  env_free_and_null(env, f->work_block);
  env_free(env, f);
}

// Common initialisation (C.5).
template <class L> void common_init(lu_factor_t<L> *f, int m) {
  f->has_factor = 0;
  f->kept_has_factor = 0;
  f->dim = m;
  f->dense_threshold = 0.5;
  f->files_compressed = f->l_rows_absent = 0;
  f->col_singleton_count = f->row_singleton_count = f->u_empty_count = 0;
  f->basis_nnz = f->lu_nnz = 0;
  f->kept_row.len = 0;
  f->kept_row_pos = -1;
  f->spike.len = 0;
  f->heap.count = 0;
  f->update_count = f->advice_count = 0;
  f->u_col_used = f->l_top = f->row_file_used = 0;
  f->sorted_at_iter = 0;
  f->solve_cost = f->total_nnz = f->factor_nnz = 0.0;
  f->cur_basis_nnz = f->l_nnz = 0;
  f->prev_update_count = 0;
  f->singleton_order = 1;
  f->op_estimate = 0.0;
}

// Carves the work block of a new object for m rows.
template <class L> int carve_work_block(klvenv *env, lu_factor_t<L> *f, int m) {
  using V = typename L::value;
  using O = typename L::offset;
  const int64_t vs = sizeof(V), os = sizeof(O);
  const int64_t packed = (int64_t)mem_round16(4 * (uint64_t)m) + (int64_t)mem_round16((uint64_t)(vs * m));
  uint64_t total = 0;
  if (!mem_size_add(&total, {{(uint64_t)vs, m}, {(uint64_t)vs, m}, {(uint64_t)vs, m},
                             {(uint64_t)vs, m}, {(uint64_t)vs, m}, {(uint64_t)vs, m},
                             {(uint64_t)vs, m}, {1, packed}, {1, packed}, {(uint64_t)os, m},
                             {(uint64_t)os, m}, {4, m}, {(uint64_t)os, m}, {(uint64_t)os, m},
                             {4, m}, {4, m}, {4, m}, {4, m}, {4, m}, {4, m}, {(uint64_t)os, m},
                             {(uint64_t)os, m}, {4, m}, {4, m}, {4, m}}))
    return KLVERR_NO_MEMORY;
  char *b = (char *)env_alloc(env, total ? (size_t)total : 1);
  if (!b) return KLVERR_NO_MEMORY;
  f->work_block = b;
  auto carve = [&b](int64_t bytes) {
    char *p = b;
    b += mem_round16((uint64_t)bytes);
    return (void *)p;
  };
  f->pivot_inv = (V *)carve(vs * m);
  f->work_dense = (V *)carve(vs * m);
  f->work_sparse = (V *)carve(vs * m);
  f->work_rows = (V *)carve(vs * m);
  f->work_aux1 = (V *)carve(vs * m);
  f->work_aux2 = (V *)carve(vs * m);
  f->work_aux3 = (V *)carve(vs * m);
  char *kb = (char *)carve(packed);
  f->kept_row.ind = (int *)kb;
  f->kept_row.val = (V *)(kb + mem_round16(4 * (uint64_t)m));
  f->kept_row.len = 0;
  char *sb = (char *)carve(packed);
  f->spike.ind = (int *)sb;
  f->spike.val = (V *)(sb + mem_round16(4 * (uint64_t)m));
  f->spike.len = 0;
  f->l_col_begin = (O *)carve(os * m);
  f->l_col_end = (O *)carve(os * m);
  f->row_pivot = (int *)carve(4 * m);
  f->u_row_begin = (O *)carve(os * m);
  f->u_row_end = (O *)carve(os * m);
  f->u_row_count = (int *)carve(4 * m);
  f->pivot_row = (int *)carve(4 * m);
  f->upos_basis = (int *)carve(4 * m);
  f->upos_pivot = (int *)carve(4 * m);
  f->basis_upos = (int *)carve(4 * m);
  f->pivot_upos = (int *)carve(4 * m);
  f->u_col_begin = (O *)carve(os * m);
  f->u_col_end = (O *)carve(os * m);
  f->u_col_count = (int *)carve(4 * m);
  f->marks = (int *)carve(4 * m);
  f->heap_marks = (int *)carve(4 * m);
  return 0;
}

// Create or reset the problem's object in layout L (C.1 to C.8).
template <class L> int create(klvenv *env, klvlp *lp) {
  if (!lp || !lp->data) return KLVERR_NO_PROBLEM;
  int m = lp->data->nrows;
  int K = 0, automatic = 0;
  raise_hints<L>(env, lp, &K, &automatic);
  auto *f = static_cast<lu_factor_t<L> *>(lp->factor);
  int st = 0;
  if (f && lp_has_factor(lp) && param_int(env, 1001) != 0) {
    // Keep path: the held factorization stays.
    f->advice_count = 0;
    st = lu_eta::set_capacity(env, f->eta_file, K, automatic);
    if (!st) {
      set_update_limits<L>(lp, f);
      int64_t hint = lp->data->eta_cap < L::hint_cap ? lp->data->eta_cap : L::hint_cap;
      st = lu_eta::set_entry_capacity(env, f->eta_file, hint);
    }
  } else if (f) {
    invalidate(env, f);
    common_init(f, f->dim);
    if (f->dim != m) {
      // The problem frees its factor whenever its row count changes; a stale
      // object would have arrays of the wrong length.
      st = KLVERR_NO_MEMORY;
    } else {
      st = lu_eta::set_capacity(env, f->eta_file, K, automatic);
      if (!st) {
        set_update_limits<L>(lp, f);
        if (f->eta_file.entry_capacity > 0)
          st = lu_eta::set_entry_capacity(env, f->eta_file, lp->data->eta_cap);
        lu_eta::clear(f->eta_file);
      }
    }
  } else {
    f = (lu_factor_t<L> *)env_calloc(env, 1, sizeof(lu_factor_t<L>));
    if (!f) return KLVERR_NO_MEMORY;
    f->is_extended = L::extended;
    f->is_offset32 = L::offset32;
    lu_eta::init(f->eta_file);
    lp->factor = f;
    common_init(f, m);
    st = carve_work_block(env, f, m);
    if (!st) st = heap_int_create(env, &f->heap, m > 0 ? m : 1);
    if (!st) st = lu_eta::alloc(env, f->eta_file, K, automatic, m);
    if (!st) {
      set_update_limits<L>(lp, f);
      lu_eta::clear(f->eta_file);
      using V = typename L::value;
      if (m > 0) {
        std::memset(f->marks, 0, sizeof(int) * (size_t)m);
        std::memset(f->heap_marks, 0, sizeof(int) * (size_t)m);
        std::memset((void *)f->work_sparse, 0, sizeof(V) * (size_t)m);
        std::memset((void *)f->work_rows, 0, sizeof(V) * (size_t)m);
        std::memset((void *)f->work_aux1, 0, sizeof(V) * (size_t)m);
        std::memset((void *)f->work_aux2, 0, sizeof(V) * (size_t)m);
      }
      detclock_charge(env_clock(env), 6 * (uint64_t)m);
    }
  }
  if (st) {
    destroy(env, static_cast<lu_factor_t<L> *>(lp->factor));
    lp->factor = nullptr;
  }
  return st;
}

}  // namespace lu_obj
