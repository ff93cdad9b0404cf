// Re-enabled rows brought into the current factor without a refactorization.
//
// While rows are disabled the basis matrix holds, in each such row, only the
// entry of the row's basic logical; the factor pivots the row on it with an
// empty U row and no L entries.  When the rows come back with the basis
// unchanged, the basic structural columns gain entries in them: those
// entries become the U rows of the rows' pivots and are appended to the
// column-wise U copies of the gaining columns, whose U positions leave the
// leading part of empty columns where needed.  Whatever cannot be done in
// place (no room, growth refused, a structure the update cannot keep
// triangular) leaves the factor marked invalid, so that the next use
// refactorizes.
#include <algorithm>
#include <cstring>

#include "factor/lu_update.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

namespace {

template <class L>
bool add_rows(klvenv *env, klvlp *lp, lu_factor_t<L> *f, int k, const int *rows, const int *gained,
              uint64_t &units) {
  using V = typename L::value;
  using O = typename L::offset;
  lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int m = f->dim;
  const int sb = d->ncols_rng;
  if (m != d->nrows) return false;
  // The update below keeps the factor exact only on a fresh factorization
  // whose pivots of the returning rows carry nothing yet.
  if (f->update_count > 0) return false;
  int *head_pos = s->head_pos;
  int *list = f->marks;  // scratch of basis positions, zeroed again below
  auto col_end = [&](int v) -> int64_t {
    return d->matend ? d->matend[v] : d->matbeg[v] + d->matcnt[v];
  };
  for (int t = 0; t < k; t++) {
    int r = rows[t];
    if (r < 0 || r >= m) return false;
    int p = f->row_pivot[r];
    if (p < 0 || p >= m || f->u_row_count[p] != 0) return false;
  }
  // Nor may L carry anything into those rows.
  for (int t = 0; t < k; t++) f->marks[rows[t]] = 1;
  bool l_clear = true;
  for (int q = 0; q < m && l_clear; q++) {
    for (int64_t t = (int64_t)f->l_col_begin[q]; t < (int64_t)f->l_col_end[q]; t++)
      if (f->marks[f->l_index[t]]) {
        l_clear = false;
        break;
      }
    units += 2 + (uint64_t)((int64_t)f->l_col_end[q] - (int64_t)f->l_col_begin[q]);
  }
  for (int t = 0; t < k; t++) f->marks[rows[t]] = 0;
  if (!l_clear) return false;
  // Per returning row the entries it gains; the gaining basic columns.
  int *row_gain = f->heap_marks;
  for (int i = 0; i < m; i++) row_gain[i] = -1;
  for (int t = 0; t < k; t++) row_gain[rows[t]] = 0;
  units += (uint64_t)m + (uint64_t)k;
  int nlist = 0;
  int64_t R = 0, N = 0;
  bool ok = true;
  for (int j = 0; j < m; j++) {
    int v = s->head[j];
    if (v < 0 || v >= sb || gained[v] <= 0) continue;
    int64_t e = col_end(v);
    if (gained[v] > e - d->matbeg[v]) {
      ok = false;
      break;
    }
    for (int64_t q = e - gained[v]; q < e; q++) {
      int r = d->matind[q];
      if (r < 0 || r >= m || row_gain[r] < 0) {
        ok = false;
        break;
      }
      row_gain[r]++;
    }
    if (!ok) break;
    list[nlist++] = j;
    R += gained[v];
    N += (int64_t)f->u_col_end[j] - (int64_t)f->u_col_begin[j];
  }
  units += 2 * (uint64_t)m + 2 * (uint64_t)R;
  auto clear = [&]() {
    for (int q = 0; q < nlist; q++) list[q] = 0;
    for (int i = 0; i < m; i++) row_gain[i] = 0;
  };
  if (!ok) {
    clear();
    return false;
  }
  N += R;
  // Room in the row file (U rows end below the L top) and the column file.
  if (R + (int64_t)f->row_file_used >= (int64_t)f->l_top ||
      (int64_t)f->u_col_used >= (int64_t)f->u_col_request - N) {
    clear();
    return false;
  }
  if ((int64_t)f->u_col_used + N >= (int64_t)f->u_col_capacity) {
    int64_t old_extra = d->eta_cap2;
    double extra =
        ((double)((int64_t)f->u_col_used + N - (int64_t)f->u_col_capacity) + (double)old_extra) *
            1.2 +
        1;
    extra = std::min(extra, (double)f->u_col_extra);
    int64_t ex = (int64_t)extra;
    d->eta_cap2 = ex;
    double nl = (double)f->u_col_capacity + (double)ex - (double)old_extra;
    int64_t newlen = nl >= (double)lu_detail::omax<L>() ? lu_detail::omax<L>() : (int64_t)nl;
    bool grown = (int64_t)f->u_col_used + N < newlen;
    if (grown) {
      V *nv = lu_eta::grow_array<V>(env, f->u_col_value, newlen);
      if (nv) f->u_col_value = nv;
      int *ni = nv ? lu_eta::grow_array<int>(env, f->u_col_index, newlen) : nullptr;
      if (ni) f->u_col_index = ni;
      grown = nv && ni;
    }
    if (!grown) {
      f->u_col_extra = (O)old_extra;
      d->eta_cap2 = old_extra;
      clear();
      return false;
    }
    f->u_col_capacity = (O)newlen;
  }
  // Leading empty columns that gain entries leave that part (last first).
  for (int q = nlist - 1; q >= 0; q--) {
    int j = list[q];
    if (f->basis_upos[j] < f->u_empty_count) {
      f->u_empty_count--;
      lu_up::swap_pos(f, f->basis_upos[j], f->u_empty_count);
    }
  }
  // Every new entry must keep U triangular: the pivot of its row comes
  // before its column in the U order.
  for (int q = 0; q < nlist && ok; q++) {
    int j = list[q];
    int v = s->head[j];
    int64_t e = col_end(v);
    for (int64_t t = e - gained[v]; t < e; t++)
      if (f->pivot_upos[f->row_pivot[d->matind[t]]] >= f->basis_upos[j]) ok = false;
  }
  units += 2 * (uint64_t)R + 3 * (uint64_t)nlist;
  if (!ok) {
    clear();
    return false;
  }
  // U rows of the returning rows, laid out in the given order.
  int *rfi = f->row_file_index;
  V *rfv = f->row_file_value;
  int64_t used = (int64_t)f->row_file_used;
  for (int t = 0; t < k; t++) {
    int r = rows[t];
    int p = f->row_pivot[r];
    f->u_row_begin[p] = (O)used;
    f->u_row_end[p] = (O)used;
    f->u_row_count[p] = 0;
    used += row_gain[r];
  }
  f->row_file_used = (O)used;
  for (int q = 0; q < nlist; q++) {
    int j = list[q];
    int v = s->head[j];
    int64_t e = col_end(v);
    for (int64_t t = e - gained[v]; t < e; t++) {
      int p = f->row_pivot[d->matind[t]];
      int64_t at = (int64_t)f->u_row_end[p];
      rfi[at] = j;
      rfv[at] = f->pivot_inv[p] * (V)d->matval[t];
      f->u_row_end[p] = (O)(at + 1);
      f->u_row_count[p]++;
    }
  }
  units += 4 * (uint64_t)R + 3 * (uint64_t)k;
  // Columns rewritten at the end of the column file with their new entries.
  for (int q = nlist - 1; q >= 0; q--) {
    int j = list[q];
    int v = s->head[j];
    int64_t b = (int64_t)f->u_col_begin[j], e = (int64_t)f->u_col_end[j];
    int64_t at = (int64_t)f->u_col_used;
    for (int64_t t = b; t < e; t++) {
      f->u_col_index[at] = f->u_col_index[t];
      f->u_col_value[at] = f->u_col_value[t];
      f->u_col_index[t] = -1;
      at++;
    }
    f->u_col_begin[j] = (O)(int64_t)f->u_col_used;
    int64_t ce = col_end(v);
    for (int64_t t = ce - 1; t >= ce - gained[v]; t--) {
      int p = f->row_pivot[d->matind[t]];
      f->u_col_index[at] = p;
      f->u_col_value[at] = f->pivot_inv[p] * (V)d->matval[t];
      at++;
    }
    f->u_col_end[j] = (O)at;
    f->u_col_count[j] = (int)(at - (int64_t)f->u_col_begin[j]);
    f->u_col_used = (O)at;
    units += 3 * (uint64_t)(e - b) + 4 * (uint64_t)gained[v] + 4;
  }
  // Cost bookkeeping of the refactorization rule.
  f->cur_basis_nnz = (O)std::min<int64_t>((int64_t)f->cur_basis_nnz + N, L::layout_max);
  f->lu_nnz = (O)std::min<int64_t>((int64_t)f->lu_nnz + N, L::layout_max);
  f->basis_nnz = (O)std::min<int64_t>((int64_t)f->basis_nnz + N, L::layout_max);
  f->total_nnz += (double)N;
  f->factor_nnz += (double)N * (double)f->update_count;
  (void)head_pos;
  clear();
  return true;
}

}  // namespace

void lu_add_enabled_rows(klvenv *env, klvlp *lp, int k, const int *rows, const int *gained) {
  if (!env || !lp_is_valid(lp) || !lp->factor) return;
  lu_factor *f0 = lp->factor;
  uint64_t units = 4;
  bool valid =
      f0->has_factor != 0 && k >= 0 && (k == 0 || rows) && gained && lp->splx && lp->splx->head;
  if (valid && !lp->splx->head_pos) valid = basis_build_position_map(env, lp) == 0;
  if (valid)
    valid = lu_dispatch(f0, [&](auto *f) { return add_rows(env, lp, f, k, rows, gained, units); });
  if (!valid) {
    f0->has_factor = 0;
  } else {
    lu_dispatch(f0, [&](auto *f) {
      const lp_data *d = lp->data;
      const double nzw = lu_cost_matrix_nnz(lp);
      double bn = (double)f->basis_nnz > 0 ? (double)f->basis_nnz : 1.0;
      double est = 2.0 * d->nrows + 0.1 * nzw + (double)f->cur_basis_nnz * (double)f->lu_nnz / bn;
      f->solve_cost = (f->factor_nnz + lu_cost_weight(lp) * est) / (double)(f->update_count + 1);
      units += (uint64_t)d->ncols_rng;
      return 0;
    });
  }
  // The kept row eta no longer matches.
  lu_dispatch(f0, [&](auto *f) {
    f->kept_row.len = 0;
    f->kept_row_pos = -1;
    return 0;
  });
  detclock_charge(env_clock(env), units);
}
