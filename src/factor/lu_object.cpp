// Life of a problem's LU factor object: layout choice, creation and reset,
// invalidation, release, layout switches, the kept-factor flag, the random
// refactorization decision, the unit kept row and the deep copy.
#include "factor/lu_object.h"

#include <algorithm>

#include "env/params.h"
#include "lp/lp.h"
#include "simplex/price.h"
#include "util/check.h"

// ---------------------------------------------------------------- layout choice

void lu_get_variant_flags(klvenv *env, klvlp *lp, int *extended, int *offset32) {
  if (lp && lp->factor) {
    if (extended) *extended = lp->factor->is_extended;
    if (offset32) *offset32 = lp->factor->is_offset32;
    return;
  }
  if (extended) *extended = param_int(env, 1093) > 0 ? 1 : 0;
  if (offset32) *offset32 = param_int(env, 1133) <= 0 ? 1 : 0;
}

int lu_create_factor_layout(klvenv *env, klvlp *lp, int extended, int offset32) {
  return lu_dispatch_flags(extended, offset32,
                           [&](auto tag) { return lu_obj::create<decltype(tag)>(env, lp); });
}
int lu_create_factor(klvenv *env, klvlp *lp) { return lu_obj::create<lu_d_nnz>(env, lp); }
int lu_create_factor_ddim(klvenv *env, klvlp *lp) { return lu_obj::create<lu_d_dim>(env, lp); }
int lu_create_factor_qnnz(klvenv *env, klvlp *lp) { return lu_obj::create<lu_q_nnz>(env, lp); }
int lu_create_factor_qdim(klvenv *env, klvlp *lp) { return lu_obj::create<lu_q_dim>(env, lp); }

int lu_prepare_factor(klvenv *env, klvlp *lp) {
  int ext = 0, off32 = 0;
  lu_get_variant_flags(env, lp, &ext, &off32);
  return lu_create_factor_layout(env, lp, ext, off32);
}

// ---------------------------------------------------------------- release

void lu_free_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  lu_dispatch(lp->factor, [&](auto *f) { lu_obj::destroy(env, f); });
  lp->factor = nullptr;
}
void lu_invalidate_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  lu_dispatch(lp->factor, [&](auto *f) { lu_obj::invalidate(env, f); });
}
void lu_free_factor_by_layout(klvenv *env, klvlp *lp) { lu_free_factor(env, lp); }
void lu_invalidate_factor_by_layout(klvenv *env, klvlp *lp) { lu_invalidate_factor(env, lp); }

void lu_drop_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  if (lp->factor->kept_has_factor)
    lp->factor->has_factor = 0;
  else
    lu_invalidate_factor(env, lp);
}
void lu_keep_factor_flag(klvlp *lp) {
  if (lp && lp->factor) lp->factor->kept_has_factor = lp->factor->has_factor;
}

lu_factor *lu_detach_factor(klvlp *lp) {
  if (!lp) return nullptr;
  lu_factor *f = lp->factor;
  lp->factor = nullptr;
  return f;
}
void lu_free_detached(klvenv *env, lu_factor **holder) {
  if (!holder || !*holder) return;
  lu_dispatch(*holder, [&](auto *f) { lu_obj::destroy(env, f); });
  *holder = nullptr;
}

// ---------------------------------------------------------------- switches

namespace {
// Replaces the object by one with the target flags (E.1 and E.2).
int switch_to(klvenv *env, klvlp *lp, int extended, int offset32) {
  if (lp && lp->factor &&
      (lp->factor->is_extended != extended || lp->factor->is_offset32 != offset32))
    lu_free_factor(env, lp);
  return lu_create_factor_layout(env, lp, extended, offset32);
}
}  // namespace

int lu_switch_to_extended(klvenv *env, klvlp *lp) {
  int off32 = 0;
  lu_get_variant_flags(env, lp, nullptr, &off32);
  int st = switch_to(env, lp, 1, off32);
  if (!st) st = price_row_matrix_alloc_ext_acc(env, lp);
  return st;
}
int lu_switch_to_64bit_offsets(klvenv *env, klvlp *lp) {
  int ext = 0;
  lu_get_variant_flags(env, lp, &ext, nullptr);
  return switch_to(env, lp, ext, 0);
}
int lu_switch_to_double(klvenv *env, klvlp *lp) {
  int off32 = 0;
  lu_get_variant_flags(env, lp, nullptr, &off32);
  return switch_to(env, lp, 0, off32);
}
int lu_switch_to_32bit_offsets(klvenv *env, klvlp *lp) {
  int ext = 0;
  lu_get_variant_flags(env, lp, &ext, nullptr);
  return switch_to(env, lp, ext, 1);
}

void lu_set_update_limits(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor || !lp->data) return;
  lu_dispatch(lp->factor, [&](auto *f) {
    using L = typename std::remove_pointer_t<decltype(f)>::layout_type;
    lu_obj::set_update_limits<L>(lp, f);
  });
}

// ---------------------------------------------------------------- small operations

// Advice after numerical trouble: refactor when the factor holds updates
// (one update: a coin toss); after 20 pieces of advice only rarely.  The
// draws come from the environment's generator, which a run resets.
int lu_refactor_advised(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return 0;
  lu_factor *f = lp->factor;
  int u = f->update_count;
  bool yes;
  if (f->advice_count < 20) {
    if (u >= 2)
      yes = true;
    else if (u == 1)
      yes = random_next(env) > 0.5;
    else
      yes = false;
  } else {
    yes = u != 0 && random_next(env) > 0.95;
  }
  if (!yes) return 0;
  if (u < 20) f->advice_count++;
  return 1;
}

void lu_set_unit_kept_row(lu_factor *f, int r) {
  if (!f || r < 0 || r >= f->dim) return;
  lu_dispatch(f, [&](auto *t) {
    using V = typename std::remove_pointer_t<decltype(t)>::V;
    int k = t->upos_pivot[t->basis_upos[r]];
    t->kept_row.ind[0] = k;
    t->kept_row.val[0] = (V)1.0;
    t->kept_row.len = 1;
  });
}

void lu_raise_markowitz(double *threshold) {
  if (*threshold < 0.1)
    *threshold = 0.1;
  else
    *threshold = std::min(*threshold + 0.1, 0.99999);
}

// ---------------------------------------------------------------- copy

namespace {

template <class T> int ensure(klvenv *env, T *&arr, int64_t have, int64_t want) {
  if (arr && have >= want) return 0;
  T *p = lu_eta::grow_array<T>(env, arr, want);
  if (!p) return KLVERR_NO_MEMORY;
  arr = p;
  return 0;
}

template <class L> int copy_body(klvenv *env, klvlp *lp, lu_factor_t<L> *d, const lu_factor_t<L> *s,
                                 uint64_t *bytes) {
  using V = typename L::value;
  using O = typename L::offset;
  int m = s->dim;
  // Scalars of the factorization and its update state.
  d->u_col_extra = s->u_col_extra;
  d->dense_threshold = s->dense_threshold;
  d->files_compressed = s->files_compressed;
  d->l_rows_absent = s->l_rows_absent;
  d->col_singleton_count = s->col_singleton_count;
  d->row_singleton_count = s->row_singleton_count;
  d->u_empty_count = s->u_empty_count;
  d->u_col_used = s->u_col_used;
  d->basis_nnz = s->basis_nnz;
  d->lu_nnz = s->lu_nnz;
  d->l_top = s->l_top;
  d->row_file_used = s->row_file_used;
  d->prev_update_count = s->prev_update_count;
  d->singleton_order = s->singleton_order;
  d->heap.count = 0;
  // Nothing kept for an update travels with a copy: the next update of the
  // copy computes its row and spike for its own pivot.
  d->kept_row.len = 0;
  d->spike.len = 0;
  d->kept_row_pos = -1;
  // Arrays of m entries.
  auto cp = [&](auto *dst, const auto *src, size_t elem) {
    if (m > 0) std::memcpy((void *)dst, (const void *)src, elem * (size_t)m);
    *bytes += elem * (size_t)m;
  };
  cp(d->pivot_inv, s->pivot_inv, sizeof(V));
  cp(d->l_col_begin, s->l_col_begin, sizeof(O));
  cp(d->l_col_end, s->l_col_end, sizeof(O));
  cp(d->row_pivot, s->row_pivot, 4);
  cp(d->u_row_begin, s->u_row_begin, sizeof(O));
  cp(d->u_row_end, s->u_row_end, sizeof(O));
  cp(d->u_row_count, s->u_row_count, 4);
  cp(d->pivot_row, s->pivot_row, 4);
  cp(d->upos_basis, s->upos_basis, 4);
  cp(d->upos_pivot, s->upos_pivot, 4);
  cp(d->basis_upos, s->basis_upos, 4);
  cp(d->pivot_upos, s->pivot_upos, 4);
  cp(d->u_col_begin, s->u_col_begin, sizeof(O));
  cp(d->u_col_end, s->u_col_end, sizeof(O));
  cp(d->u_col_count, s->u_col_count, 4);
  // Shared entry store, copied whole: the L entries at its top are the
  // copy's own.
  int64_t cap = (int64_t)s->row_file_capacity;
  if (s->row_file_index && s->row_file_value) {
    if (int st = ensure(env, d->row_file_index, d->row_file_index ? (int64_t)d->row_file_capacity + 1 : 0, cap + 1)) return st;
    if (int st = ensure(env, d->row_file_value, d->row_file_value ? (int64_t)d->row_file_capacity : 0, cap)) return st;
    d->row_file_capacity = (O)std::max<int64_t>((int64_t)d->row_file_capacity, cap);
    std::memcpy(d->row_file_index, s->row_file_index, 4 * (size_t)(cap + 1));
    if (cap > 0) std::memcpy((void *)d->row_file_value, s->row_file_value, sizeof(V) * (size_t)cap);
    *bytes += 4 * (size_t)(cap + 1) + sizeof(V) * (size_t)cap;
  } else {
    env_free_and_null(env, d->row_file_index);
    env_free_and_null(env, d->row_file_value);
    d->row_file_capacity = 0;
  }
  // Moved L entries.
  if (s->l_moved_index && s->l_moved_value) {
    int64_t n = (int64_t)s->l_moved_len;
    env_free_and_null(env, d->l_moved_index);
    env_free_and_null(env, d->l_moved_value);
    d->l_moved_index = lu_eta::grow_array<int>(env, nullptr, n);
    d->l_moved_value = lu_eta::grow_array<V>(env, nullptr, n);
    if (!d->l_moved_index || !d->l_moved_value) return KLVERR_NO_MEMORY;
    if (n > 0) {
      std::memcpy(d->l_moved_index, s->l_moved_index, 4 * (size_t)n);
      std::memcpy((void *)d->l_moved_value, s->l_moved_value, sizeof(V) * (size_t)n);
    }
    d->l_moved_len = s->l_moved_len;
    *bytes += (4 + sizeof(V)) * (size_t)n;
    d->l_index = d->l_moved_index;
    d->l_value = d->l_moved_value;
  } else {
    env_free_and_null(env, d->l_moved_index);
    env_free_and_null(env, d->l_moved_value);
    d->l_moved_len = 0;
    d->l_index = d->row_file_index;
    d->l_value = d->row_file_value;
  }
  // Row-wise L.
  if (s->l_row_index && s->l_row_value) {
    int64_t n = (int64_t)s->l_row_capacity;
    if (int st = ensure(env, d->l_row_index, d->l_row_index ? (int64_t)d->l_row_capacity : 0, n)) return st;
    if (int st = ensure(env, d->l_row_value, d->l_row_value ? (int64_t)d->l_row_capacity : 0, n)) return st;
    d->l_row_capacity = (O)std::max<int64_t>((int64_t)d->l_row_capacity, n);
    if (n > 0) {
      std::memcpy(d->l_row_index, s->l_row_index, 4 * (size_t)n);
      std::memcpy((void *)d->l_row_value, s->l_row_value, sizeof(V) * (size_t)n);
    }
    *bytes += (4 + sizeof(V)) * (size_t)n;
  } else {
    d->l_row_capacity = 0;
    env_free_and_null(env, d->l_row_index);
    env_free_and_null(env, d->l_row_value);
  }
  if (s->l_row_begin && s->l_row_end) {
    if (int st = ensure(env, d->l_row_begin, d->l_row_begin ? m : 0, m)) return st;
    if (int st = ensure(env, d->l_row_end, d->l_row_end ? m : 0, m)) return st;
    cp(d->l_row_begin, s->l_row_begin, sizeof(O));
    cp(d->l_row_end, s->l_row_end, sizeof(O));
  } else {
    env_free_and_null(env, d->l_row_begin);
    env_free_and_null(env, d->l_row_end);
  }
  // Column-wise U.
  if (s->u_col_index && s->u_col_value) {
    int64_t n = (int64_t)s->u_col_capacity;
    if (int st = ensure(env, d->u_col_index, d->u_col_index ? (int64_t)d->u_col_capacity : 0, n)) return st;
    if (int st = ensure(env, d->u_col_value, d->u_col_value ? (int64_t)d->u_col_capacity : 0, n)) return st;
    if ((int64_t)d->u_col_capacity < n) {
      d->u_col_capacity = s->u_col_capacity;
      d->u_col_request = s->u_col_request;
    }
    int64_t used = (int64_t)s->u_col_used;
    if (used > 0) {
      std::memcpy(d->u_col_index, s->u_col_index, 4 * (size_t)used);
      std::memcpy((void *)d->u_col_value, s->u_col_value, sizeof(V) * (size_t)used);
    }
    *bytes += (4 + sizeof(V)) * (size_t)std::max<int64_t>(used, 0);
  } else {
    d->u_col_capacity = 0;
    d->u_col_request = s->u_col_request;
    env_free_and_null(env, d->u_col_index);
    env_free_and_null(env, d->u_col_value);
  }
  d->solve_cost = s->solve_cost;
  d->total_nnz = s->total_nnz;
  d->update_count = s->update_count;
  d->factor_nnz = s->factor_nnz;
  d->cur_basis_nnz = s->cur_basis_nnz;
  d->l_nnz = s->l_nnz;
  if (int st = lu_eta::copy(env, d->eta_file, s->eta_file)) return st;
  lp->data->eta_cap = (int64_t)d->eta_file.entry_capacity;
  d->has_factor = s->has_factor;
  return 0;
}

}  // namespace

int lu_copy_factor(klvenv *env, klvlp *lp, const lu_factor *src) {
  if (!lp || !lp->data || !src) return KLVERR_NO_PROBLEM;
  if (src->dim != lp->data->nrows) return KLVERR_BAD_ARGUMENT;
  if (lp->factor && (lp->factor->is_extended != src->is_extended ||
                     lp->factor->is_offset32 != src->is_offset32 ||
                     lp->factor->dim != src->dim))
    lu_free_factor(env, lp);
  if (!lp->factor) {
    if (int st = lu_create_factor_layout(env, lp, src->is_extended, src->is_offset32)) return st;
  }
  uint64_t bytes = 0;
  int st = lu_dispatch(lp->factor, [&](auto *d) {
    using T = std::remove_pointer_t<decltype(d)>;
    return copy_body(env, lp, d, static_cast<const T *>(src), &bytes);
  });
  if (st) lu_invalidate_factor(env, lp);  // a half-copied factor is never usable
  detclock_charge(env_clock(env), bytes / 4);
  return st;
}
