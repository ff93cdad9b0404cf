// Row-wise copy of the nonbasic columns and the pivot row built from it.
//
// Plain layout: row i holds one entry for every nonbasic variable with a
// nonzero in row i (fixed columns excluded), negated at its upper bound; the
// room of each row covers every column that may become nonbasic.  Mode 2 of
// the builder makes a plain copy of every matrix column for other callers.
// Partitioned layout (very wide matrices): every column that is not fixed,
// basic ones included, with unchanged coefficients in ascending column order,
// and a table of P column blocks per row; the statuses are applied when a
// product is formed, so basis changes leave it untouched.
#include "simplex/rowmat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "factor/lu.h"
#include "simplex/disabled.h"
#include "simplex/disabled_int.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/splx.h"
#include "util/sort.h"
#include "util/svec.h"

namespace {

int64_t record_size(int m, int64_t capacity, uint64_t *total) {
  *total = 0;
  if (!mem_size_add(total, {{sizeof(price_row_matrix), 1},
                            {8, m > 0 ? m : 1},
                            {8, m > 0 ? m : 1},
                            {4, capacity > 0 ? capacity : 1},
                            {8, capacity > 0 ? capacity : 1}}))
    return -1;
  return (int64_t)*total;
}

void free_optional(klvenv *env, price_row_matrix *rm) {
  env_free_and_null(env, rm->partition_starts);
  env_free_and_null(env, rm->unit_rows);
  env_free_and_null(env, rm->accumulator);
}

bool is_fixed(const klvlp *lp, int j) {
  const splx_work *w = lp->splx_work;
  return w && w->colmarks && j < w->ncolmarks && w->colmarks[j] == SPLX_MARK_FIXED;
}

}  // namespace

price_row_matrix *price_row_matrix_alloc(klvenv *env, int m, int64_t capacity, int *status) {
  uint64_t total = 0;
  if (record_size(m, capacity, &total) < 0) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  char *b = (char *)env_alloc(env, (size_t)total);
  if (!b) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  auto *rm = (price_row_matrix *)b;
  std::memset(rm, 0, sizeof(price_row_matrix));
  char *p = b + mem_round16(sizeof(price_row_matrix));
  rm->row_begin = (int64_t *)p;
  p += mem_round16(8 * (uint64_t)(m > 0 ? m : 1));
  rm->row_end = (int64_t *)p;
  p += mem_round16(8 * (uint64_t)(m > 0 ? m : 1));
  rm->col_index = (int *)p;
  p += mem_round16(4 * (uint64_t)(capacity > 0 ? capacity : 1));
  rm->value = (double *)p;
  rm->capacity = capacity;
  rm->rows = m;
  rm->valid = 0;
  *status = 0;
  return rm;
}

void price_row_matrix_free_at(klvenv *env, price_row_matrix **holder) {
  if (!holder || !*holder) return;
  free_optional(env, *holder);
  env_free_and_null(env, *holder);
}

int price_row_matrix_reset(klvenv *env, klvlp *lp, int64_t capacity) {
  price_free_row_matrix(env, lp);
  if (lp->dual_work) svec_indexed_clear(&lp->dual_work->pivot_row, env_clock(env));
  int st = 0;
  lp->price_rowmat = price_row_matrix_alloc(env, lp->data->nrows, capacity, &st);
  return st;
}

void price_row_matrix_invalidate_all(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->price_rowmat) return;
  price_invalidate_row_matrix(env, lp);
}

int price_row_matrix_alloc_accumulator(klvenv *env, klvlp *lp) {
  return price_row_matrix_alloc_ext_acc(env, lp);
}

namespace {

// Partition starts of row i: start k is the first entry whose column is at
// least k W; the starts after the last found one, and start P, are the end.
void set_partition_starts(price_row_matrix *rm, int i, int64_t W) {
  const int m = rm->rows, P = rm->partitions;
  int64_t *ps = rm->partition_starts;
  const int64_t b = rm->row_begin[i], e = rm->row_end[i];
  int k = 0;
  for (int64_t p = b; p < e && k < P; p++) {
    while (k < P && rm->col_index[p] >= (int64_t)k * W) {
      ps[(int64_t)k * m + i] = p;
      k++;
    }
  }
  for (; k <= P; k++) ps[(int64_t)k * m + i] = e;
}

}  // namespace

int price_row_matrix_build(klvenv *env, price_row_matrix *rm, klvlp *lp,
                           const double *override_lower, const double *override_upper,
                           int mode) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  detclock *clock = env_clock(env);
  rm->valid = 0;
  if (mode == 0 && (!s || !s->cstatus)) return KLVERR_NO_PROBLEM;
  // Stashes of disabled rows belong to the old contents.
  if (mode != 2 && rm == lp->price_rowmat) splx_disabled_rows_free_row_ends(env, lp);
  // Entries per row.
  int64_t *cnt = rm->row_end;
  for (int i = 0; i < m; i++) cnt[i] = 0;
  uint64_t units = (uint64_t)m;
  auto skip = [&](int j) {
    if (mode == 2) return false;
    if (!is_fixed(lp, j)) return false;
    if (override_lower && override_upper) return override_lower[j] >= override_upper[j];
    return true;
  };
  for (int j = 0; j < nmat; j++) {
    if (skip(j)) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) cnt[d->matind[k]]++;
    units += 2 * (uint64_t)(e - b);
  }
  if (mode != 2)
    for (int j = nmat; j < nvars; j++) cnt[d->slack_row[j - nmat]]++;
  int64_t total = 0;
  for (int i = 0; i < m; i++) {
    rm->row_begin[i] = total;
    total += cnt[i];
  }
  if (total > rm->capacity) {
    // Not enough room: replace the problem's record by a larger one, keeping
    // its unit-row flags and accumulator.
    if (mode == 2 || rm != lp->price_rowmat) return KLVERR_NO_MEMORY;
    unsigned char *unit = rm->unit_rows;
    void *acc = rm->accumulator;
    const int64_t acc_len = rm->acc_len;
    rm->unit_rows = nullptr;
    rm->accumulator = nullptr;
    int st = price_row_matrix_reset(env, lp, total);
    if (st) {
      env_free(env, unit);
      env_free(env, acc);
      return st;
    }
    lp->price_rowmat->unit_rows = unit;
    lp->price_rowmat->accumulator = acc;
    lp->price_rowmat->acc_len = acc ? acc_len : 0;
    return price_row_matrix_build(env, lp->price_rowmat, lp, override_lower, override_upper,
                                  mode);
  }
  for (int i = 0; i < m; i++) rm->row_end[i] = rm->row_begin[i];
  // Partition table of the partitioned layout.
  rm->partitions = 0;
  env_free_and_null(env, rm->partition_starts);
  int64_t P = 0;
  if (mode == 1) {
    const int64_t N = nvars;
    const int64_t nnz = lp->splx_work && lp->splx_work->bound_kinds_ok
                            ? lp->splx_work->active_nonzeros
                            : total;
    if ((double)nnz * 512.0 >= (double)m * (double)N)
      P = N / 8192;
    else
      P = m > 0 ? nnz / (16 * (int64_t)m) : 1;
    if (P < 1) P = 1;
    if (P > 2147483646) P = 2147483646;
    uint64_t bytes = 0;
    if (!mem_size_add(&bytes, {{8, (P + 1) * (int64_t)(m > 0 ? m : 1)}})) return KLVERR_NO_MEMORY;
    rm->partition_starts = (int64_t *)env_alloc(env, (size_t)bytes);
    if (!rm->partition_starts) return KLVERR_NO_MEMORY;
  }
  for (int j = 0; j < nmat; j++) {
    if (skip(j)) continue;
    double sign = 1.0;
    if (mode == 0) {
      const int st = s->cstatus[j];
      if (st == 1) continue;
      if (st == 2) sign = -1.0;
    }
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) {
      const int i = d->matind[k];
      const int64_t p = rm->row_end[i]++;
      rm->col_index[p] = j;
      rm->value[p] = sign * d->matval[k];
    }
    units += 3 * (uint64_t)(e - b);
  }
  if (mode != 2)
    for (int j = nmat; j < nvars; j++) {
      if (mode == 0 && s->cstatus[j] == 1) continue;
      const int i = d->slack_row[j - nmat];
      const int64_t p = rm->row_end[i]++;
      rm->col_index[p] = j;
      rm->value[p] = d->slack_val[j - nmat];
    }
  units += 3 * (uint64_t)(nvars - nmat);
  if (P > 0) {
    rm->partitions = (int)P;
    const int64_t W = nvars / P > 0 ? nvars / P : 1;
    for (int i = 0; i < m; i++) set_partition_starts(rm, i, W);
    units += 2 * (uint64_t)total + (uint64_t)m;
  }
  detclock_charge(clock, units);
  rm->valid = 1;
  return 0;
}

int price_row_matrix_ensure(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (lp->price_rowmat && lp->price_rowmat->valid) return 0;
  const lp_data *d = lp->data;
  // Capacity: every slack plus the entries of the columns that are not fixed.
  int64_t h = 0;
  if (lp->splx_work && lp->splx_work->bound_kinds_ok) {
    h = lp->splx_work->active_nonzeros;
  } else {
    h = d->ncols_slk - d->ncols_rng;
    for (int j = 0; j < d->ncols_rng; j++) h += d->matcnt[j];
  }
  int st = 0;
  price_row_matrix *rm = lp->price_rowmat;
  if (!rm || rm->capacity < h || rm->rows != d->nrows) {
    price_free_row_matrix(env, lp);
    rm = lp->price_rowmat = price_row_matrix_alloc(env, d->nrows, h, &st);
    if (!rm) return st;
  }
  rm->partitions = 0;
  env_free_and_null(env, rm->partition_starts);
  env_free_and_null(env, rm->unit_rows);
  if (lp->factor && lp->factor->is_extended) {
    st = price_row_matrix_alloc_ext_acc(env, lp);
  } else {
    env_free_and_null(env, rm->accumulator);
    rm->acc_len = 0;
  }
  // Layout: the partitioned one for wide matrices with many unit rows or
  // long rows.
  int mode = 0;
  const int m = d->nrows, nmat = d->ncols_rng;
  if (!st && nmat > 24576 && 8 * (int64_t)m < nmat && 32 * (int64_t)m < h) {
    auto *unit = (unsigned char *)env_alloc(env, m > 0 ? (size_t)m : 1);
    if (!unit) {
      st = KLVERR_NO_MEMORY;
    } else {
      for (int i = 0; i < m; i++) unit[i] = d->sense && d->sense[i] == 'G' ? 0 : 1;
      uint64_t units = (uint64_t)m;
      for (int j = 0; j < nmat; j++) {
        if (is_fixed(lp, j)) continue;
        const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
        for (int64_t k = b; k < e; k++)
          if (std::fabs(d->matval[k] - 1.0) > 1e-15) unit[d->matind[k]] = 0;
        units += (uint64_t)(e - b);
      }
      int64_t u = 0;
      for (int i = 0; i < m; i++) u += unit[i];
      detclock_charge(env_clock(env), units);
      if (2 * u >= m || 128 * (int64_t)m < h) {
        rm->unit_rows = unit;
        mode = 1;
      } else {
        env_free(env, unit);
      }
    }
  }
  if (!st) st = price_row_matrix_build(env, lp->price_rowmat, lp, nullptr, nullptr, mode);
  if (st) price_free_row_matrix(env, lp);
  return st;
}

// ---------------------------------------------------------------- updates

void price_row_matrix_add_column(klvlp *lp, int j, detclock *clock) {
  price_row_matrix *rm = lp->price_rowmat;
  const lp_data *d = lp->data;
  if (!rm || !rm->valid || rm->partitions > 0 || j < 0 || j >= d->ncols_slk || is_fixed(lp, j))
    return;
  if (j < d->ncols_rng) {
    const double sign = lp->splx->cstatus[j] == 2 ? -1.0 : 1.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) {
      const int i = d->matind[k];
      const int64_t p = rm->row_end[i]++;
      rm->col_index[p] = j;
      rm->value[p] = sign * d->matval[k];
    }
    detclock_charge(clock, 3 * (uint64_t)(e - b));
  } else {
    const int i = d->slack_row[j - d->ncols_rng];
    const int64_t p = rm->row_end[i]++;
    rm->col_index[p] = j;
    rm->value[p] = d->slack_val[j - d->ncols_rng];
    detclock_charge(clock, 3);
  }
}

namespace {
// Removes column j from row i (it must be present).
inline uint64_t remove_from_row(price_row_matrix *rm, int i, int j) {
  int64_t p = rm->row_begin[i];
  const int64_t e = rm->row_end[i];
  while (p < e && rm->col_index[p] != j) p++;
  if (p < e) {
    const int64_t last = e - 1;
    rm->col_index[p] = rm->col_index[last];
    rm->value[p] = rm->value[last];
    rm->row_end[i] = last;
  }
  return (uint64_t)(p - rm->row_begin[i]) + 2;
}
}  // namespace

void price_row_matrix_remove_column(klvlp *lp, int j, detclock *clock) {
  price_row_matrix *rm = lp->price_rowmat;
  const lp_data *d = lp->data;
  if (!rm || !rm->valid || rm->partitions > 0 || j < 0 || j >= d->ncols_slk || is_fixed(lp, j))
    return;
  uint64_t units = 0;
  if (j < d->ncols_rng) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) units += remove_from_row(rm, d->matind[k], j);
  } else {
    units += remove_from_row(rm, d->slack_row[j - d->ncols_rng], j);
  }
  detclock_charge(clock, units);
}

void price_row_matrix_flip_column(klvlp *lp, int j, detclock *clock) {
  price_row_matrix *rm = lp->price_rowmat;
  const lp_data *d = lp->data;
  if (!rm || !rm->valid || rm->partitions > 0 || j < 0 || j >= d->ncols_rng || is_fixed(lp, j))
    return;
  uint64_t units = 0;
  const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
  for (int64_t k = b; k < e; k++) {
    const int i = d->matind[k];
    int64_t p = rm->row_begin[i];
    const int64_t pe = rm->row_end[i];
    while (p < pe && rm->col_index[p] != j) p++;
    if (p < pe) rm->value[p] = -rm->value[p];
    units += (uint64_t)(p - rm->row_begin[i]) + 2;
  }
  detclock_charge(clock, units);
}

void price_row_matrix_flip_columns(klvlp *lp, int count, const int *columns, int *marks,
                                   detclock *clock) {
  price_row_matrix *rm = lp->price_rowmat;
  if (!rm || !rm->valid || rm->partitions > 0 || count <= 0) return;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  const int64_t budget = m > 1431655764 ? 2147483647 : (int64_t)(1.5 * m);
  int64_t sum = 0;
  bool fits = true;
  for (int k = 0; k < count; k++) {
    const int j = columns[k];
    sum += j < d->ncols ? d->matcnt[j] : 1;
    if (sum > budget) {
      fits = false;
      break;
    }
  }
  if (fits) {
    for (int k = 0; k < count; k++) price_row_matrix_flip_column(lp, columns[k], clock);
    return;
  }
  for (int k = 0; k < count; k++)
    if (columns[k] >= 0 && columns[k] < d->ncols_rng && !is_fixed(lp, columns[k]))
      marks[columns[k]] = 1;
  uint64_t units = 0;
  for (int i = 0; i < m; i++) {
    int done = 0;
    for (int64_t p = rm->row_begin[i]; p < rm->row_end[i] && done < count; p++) {
      if (marks[rm->col_index[p]]) {
        rm->value[p] = -rm->value[p];
        done++;
      }
    }
    units += (uint64_t)(rm->row_end[i] - rm->row_begin[i]);
  }
  for (int k = 0; k < count; k++)
    if (columns[k] >= 0 && columns[k] < d->ncols_rng) marks[columns[k]] = 0;
  detclock_charge(clock, units + 2 * (uint64_t)count);
}

// ---------------------------------------------------------------- pivot row

namespace {

inline int64_t row_len(const price_row_matrix *rm, int r) { return rm->row_end[r] - rm->row_begin[r]; }

// Statuses applied to a partitioned product: basic columns dropped, columns
// at their upper bound negated.  Returns false for a dropped column.
inline bool apply_status(const int *status, int j, double *x) {
  if (!status) return true;
  if (status[j] == 1) return false;
  if (status[j] == 2) *x = -*x;
  return true;
}

// Sparse accumulation over rho's rows: alpha_j = -sum v a, listing each
// column once (an exact cancellation is kept as 1e-75).
template <class T>
int sparse_accumulate(const svec_packed *rho, const price_row_matrix *rm, T *acc, int *ind,
                      int64_t *visited) {
  int nnz = 0;
  for (int q = 0; q < rho->len; q++) {
    const int r = rho->ind[q];
    const T v = rho->val[q];
    for (int64_t p = rm->row_begin[r]; p < rm->row_end[r]; p++) {
      const int j = rm->col_index[p];
      if (acc[j] == 0) ind[nnz++] = j;
      const T x = acc[j] - v * (T)rm->value[p];
      acc[j] = x != 0 ? x : (T)1e-75;
    }
    *visited += row_len(rm, r);
  }
  return nnz;
}

// Dense accumulation over rho's rows (partition by partition in the
// partitioned layout, unit rows without loading coefficients).
template <class T>
void dense_accumulate(const svec_packed *rho, const price_row_matrix *rm, T *acc,
                      int64_t *visited) {
  const int P = rm->partitions;
  if (P == 0) {
    for (int q = 0; q < rho->len; q++) {
      const int r = rho->ind[q];
      const T v = rho->val[q];
      for (int64_t p = rm->row_begin[r]; p < rm->row_end[r]; p++)
        acc[rm->col_index[p]] -= v * (T)rm->value[p];
      *visited += row_len(rm, r);
    }
    return;
  }
  const int m = rm->rows;
  const int64_t *ps = rm->partition_starts;
  for (int k = 0; k < P; k++) {
    for (int q = 0; q < rho->len; q++) {
      const int r = rho->ind[q];
      const T v = rho->val[q];
      const int64_t b = ps[(int64_t)k * m + r], e = ps[(int64_t)(k + 1) * m + r];
      if (rm->unit_rows && rm->unit_rows[r]) {
        for (int64_t p = b; p < e; p++) acc[rm->col_index[p]] -= v;
      } else {
        for (int64_t p = b; p < e; p++) acc[rm->col_index[p]] -= v * (T)rm->value[p];
      }
      *visited += e - b;
    }
  }
}

// The product of price_compute_pivot_row; `use_acc` allows the extended
// accumulator; `n_split` >= 0 orders a dense result by that split.
void pivot_row(svec_indexed *alpha, const svec_packed *rho, const price_row_matrix *rm,
               const int *status, int64_t *work, detclock *clock, bool use_acc, int n_split,
               int *split, bool dense_forced, bool dense_decided) {
  svec_indexed_clear(alpha, clock);
  if (split) *split = -1;
  const int k = rho->len;
  alpha->nnz = 0;
  if (k == 0) return;
  const bool part = rm->partitions > 0;
  double *val = alpha->val;
  int *ind = alpha->ind;
  const int64_t D = alpha->dim;
  int nnz = 0;
  int64_t visited = 0;
  if (k == 1) {
    const int r = rho->ind[0];
    const double v = rho->val[0];
    for (int64_t p = rm->row_begin[r]; p < rm->row_end[r]; p++) {
      const int j = rm->col_index[p];
      double x = -v * rm->value[p];
      if (part && !apply_status(status, j, &x)) continue;
      val[j] = x;
      ind[nnz++] = j;
    }
    visited = row_len(rm, r);
    alpha->nnz = nnz;
    if (work) *work += visited;
    detclock_charge(clock, 3 * (uint64_t)visited + 4);
    return;
  }
  bool dense = dense_forced;
  if (!dense_decided) {
    int64_t sum = 0;
    for (int q = 0; q < k && !dense; q++) {
      sum += row_len(rm, rho->ind[q]);
      if (sum > D / 8) dense = true;
    }
  }
  long double *acc = use_acc ? (long double *)rm->accumulator : nullptr;
  const int64_t acc_len = acc ? rm->acc_len : 0;
  if (acc && acc_len < D) acc = nullptr;  // too short for this row: double precision
  if (!dense) {
    if (acc) {
      nnz = sparse_accumulate(rho, rm, acc, ind, &visited);
      for (int q = 0; q < nnz; q++) {
        const int j = ind[q];
        val[j] = (double)acc[j];
        acc[j] = 0;
      }
    } else {
      nnz = sparse_accumulate(rho, rm, val, ind, &visited);
    }
    if (part) {
      int kept = 0;
      for (int q = 0; q < nnz; q++) {
        const int j = ind[q];
        double x = val[j];
        if (x == 1e-75 || !apply_status(status, j, &x)) {
          val[j] = 0;
          continue;
        }
        val[j] = x;
        ind[kept++] = j;
      }
      nnz = kept;
    }
    alpha->nnz = nnz;
    if (work) *work += visited;
    detclock_charge(clock, 4 * (uint64_t)visited + 2 * (uint64_t)k + (part ? (uint64_t)nnz : 0));
    return;
  }
  // Dense accumulation and one scan.
  if (acc) {
    dense_accumulate(rho, rm, acc, &visited);
    for (int64_t j = 0; j < D; j++)
      if (acc[j] != 0) {
        val[j] = (double)acc[j];
        acc[j] = 0;
      }
  } else {
    dense_accumulate(rho, rm, val, &visited);
  }
  auto scan = [&](int64_t from, int64_t to) {
    for (int64_t j = from; j < to; j++) {
      if (val[j] == 0) continue;
      if (part && !apply_status(status, (int)j, &val[j])) {
        val[j] = 0;
        continue;
      }
      ind[nnz++] = (int)j;
    }
  };
  if (n_split >= 0) {
    const int64_t cut = std::min<int64_t>(n_split, D);
    scan(0, cut);
    if (split) *split = nnz;
    scan(cut, D);
  } else {
    scan(0, D);
  }
  alpha->nnz = nnz;
  if (work) *work += visited;
  detclock_charge(clock, 3 * (uint64_t)visited + (uint64_t)D + 2 * (uint64_t)k);
}

}  // namespace

void price_compute_pivot_row(svec_indexed *alpha, const svec_packed *rho,
                             const price_row_matrix *rm, const int *status, int64_t *work,
                             detclock *clock) {
  pivot_row(alpha, rho, rm, status, work, clock, true, -1, nullptr, false, false);
}

void price_compute_pivot_row_split(int n_split, svec_indexed *alpha, const svec_packed *rho,
                                   const price_row_matrix *rm, const int *status, int *split,
                                   int64_t *work_record, detclock *clock) {
  const int k = rho->len;
  if (work_record && k > 0) {
    int64_t total = 0;
    for (int q = 0; q < k; q++) total += row_len(rm, rho->ind[q]);
    *work_record += total;
    pivot_row(alpha, rho, rm, status, nullptr, clock, false, n_split, split,
              k > 1 && total > alpha->dim / 8, true);
    return;
  }
  pivot_row(alpha, rho, rm, status, nullptr, clock, false, n_split, split, false, false);
}

// ---------------------------------------------------------------- disabled rows
//
// A disabled row keeps in its active part only its range column and its
// slack (when nonbasic; the add and remove operations keep them up to date
// while the row is out).  Its structural entries wait in a stash at the tail
// of the row's room, with unchanged coefficients, so that columns entering
// or leaving the basis meanwhile never touch them.  The disabled-row record's
// per-row stash array holds 1 + the first slot of each stashed row (0: the
// row has no stash).  A row that comes back without a stash (it was already
// out when the copy was built, or the room did not hold the stash) makes the
// copy invalid: it is rebuilt from the active column parts when next needed.

namespace {

int64_t room_end(const price_row_matrix *rm, int i) {
  return i + 1 < rm->rows ? rm->row_begin[i + 1] : rm->capacity;
}

// The row's active part in the partitioned form: ascending columns and
// fresh partition starts.
void repartition_row(const klvlp *lp, price_row_matrix *rm, int i, detclock *clock) {
  const int64_t b = rm->row_begin[i], e = rm->row_end[i];
  sort_int_asc_with_double(e - b, rm->col_index + b, rm->value + b, clock);
  const int64_t N = lp->data->ncols_slk;
  const int64_t W = rm->partitions > 0 && N / rm->partitions > 0 ? N / rm->partitions : 1;
  set_partition_starts(rm, i, W);
}

}  // namespace

int price_row_matrix_disable_rows(klvenv *env, klvlp *lp, int count, const int *rows) {
  if (!lp_is_valid(lp) || count <= 0 || !rows) return 0;
  price_row_matrix *rm = lp->price_rowmat;
  if (!rm || !rm->valid) return 0;
  lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, n = d->ncols, nmat = d->ncols_rng, nvars = d->ncols_slk;
  if (!s || !s->cstatus || rm->rows != m) {
    price_invalidate_row_matrix(env, lp);
    return 0;
  }
  splx_disabled_rows *r = d->disabled;
  if (!r) return 0;  // the stash lives in the disabled-row record
  if (int st = splx_disabled_rows_alloc_row_ends(env, lp)) return st;
  if (!r->row_ends) return KLVERR_NO_MEMORY;
  int64_t *active_end = nullptr, *full_end = nullptr;
  splx_disabled_col_ends(lp, &active_end, &full_end);
  // Per row: -1 not listed, else the number of stashed entries.
  int64_t *need = env_alloc_array<int64_t>(env, m > 0 ? m : 1);
  if (!need) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) need[i] = -1;
  detclock *clock = env_clock(env);
  uint64_t units = (uint64_t)m + (uint64_t)count;
  int listed = 0;
  for (int k = 0; k < count; k++) {
    const int i = rows[k];
    if (i < 0 || i >= m || need[i] >= 0 || r->row_ends[i] != 0) continue;
    need[i] = 0;
    listed++;
  }
  if (listed == 0) {
    env_free(env, need);
    return 0;
  }
  const bool partitioned = rm->partitions > 0;
  auto keep_logical = [&](int j) {
    if (is_fixed(lp, j)) return false;
    return partitioned || s->cstatus[j] != 1;
  };
  // Stash sizes, and the room check: the active part (range column and
  // slack) and the stash must both fit.
  if (active_end && full_end) {
    for (int j = 0; j < n; j++) {
      if (is_fixed(lp, j)) continue;
      for (int64_t q = active_end[j]; q < full_end[j]; q++) {
        const int i = d->matind[q];
        if (i >= 0 && i < m && need[i] >= 0) need[i]++;
      }
      units += (uint64_t)(full_end[j] - active_end[j]) + 1;
    }
  }
  bool fits = true;
  {
    int64_t *logicals = env_calloc_array<int64_t>(env, m > 0 ? m : 1);
    if (!logicals) {
      env_free(env, need);
      return KLVERR_NO_MEMORY;
    }
    // Every logical counts, basic ones too: one that leaves the basis while
    // the row is out is appended to the active part.
    for (int j = n; j < nvars; j++) {
      const int i = j < nmat ? (d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1)
                             : d->slack_row[j - nmat];
      if (i >= 0 && i < m && need[i] >= 0 && !is_fixed(lp, j)) logicals[i]++;
    }
    for (int i = 0; i < m && fits; i++)
      if (need[i] >= 0 && logicals[i] + need[i] > room_end(rm, i) - rm->row_begin[i]) fits = false;
    env_free(env, logicals);
    units += 2 * (uint64_t)(nvars - n);
  }
  if (!fits) {
    env_free(env, need);
    price_invalidate_row_matrix(env, lp);
    detclock_charge(clock, units);
    return 0;
  }
  // Empty the listed rows; the stash fills the tail of each room.
  for (int i = 0; i < m; i++) {
    if (need[i] < 0) continue;
    rm->row_end[i] = rm->row_begin[i];
    const int64_t first = room_end(rm, i) - need[i];
    r->row_ends[i] = first + 1;
    need[i] = first;  // fill position of the stash
  }
  // Range columns and slacks of the listed rows, in ascending order.
  for (int j = n; j < nvars; j++) {
    const bool range = j < nmat;
    const int i = range ? (d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1) : d->slack_row[j - nmat];
    if (i < 0 || i >= m || r->row_ends[i] == 0 || need[i] < 0 || !keep_logical(j)) continue;
    double v = range ? d->matval[d->matbeg[j]] : d->slack_val[j - nmat];
    if (range && !partitioned && s->cstatus[j] == 2) v = -v;
    const int64_t p = rm->row_end[i]++;
    rm->col_index[p] = j;
    rm->value[p] = v;
  }
  if (active_end && full_end) {
    for (int j = 0; j < n; j++) {
      if (is_fixed(lp, j)) continue;
      for (int64_t q = active_end[j]; q < full_end[j]; q++) {
        const int i = d->matind[q];
        if (i < 0 || i >= m || need[i] < 0) continue;
        const int64_t p = need[i]++;
        rm->col_index[p] = j;
        rm->value[p] = d->matval[q];
      }
      units += (uint64_t)(full_end[j] - active_end[j]) + 1;
    }
  }
  if (partitioned)
    for (int i = 0; i < m; i++)
      if (need[i] >= 0) repartition_row(lp, rm, i, clock);
  env_free(env, need);
  detclock_charge(clock, 2 * units);
  return 0;
}

int price_row_matrix_enable_rows(klvenv *env, klvlp *lp, int count, const int *rows,
                                 int *touched_columns, int *column_counts) {
  if (!lp_is_valid(lp) || count <= 0 || !rows) return 0;
  price_row_matrix *rm = lp->price_rowmat;
  lp_data *d = lp->data;
  splx_disabled_rows *r = d->disabled;
  if (!rm || !rm->valid) return 0;
  const splx_state *s = lp->splx;
  const int m = d->nrows, n = d->ncols;
  if (!r || !r->row_ends || !s || !s->cstatus || rm->rows != m) {
    price_invalidate_row_matrix(env, lp);
    return 0;
  }
  // A listed row without a stash cannot be put back from here.
  for (int k = 0; k < count; k++) {
    const int i = rows[k];
    if (i >= 0 && i < m && r->row_ends[i] == 0) {
      price_invalidate_row_matrix(env, lp);
      return 0;
    }
  }
  const bool partitioned = rm->partitions > 0;
  detclock *clock = env_clock(env);
  uint64_t units = (uint64_t)count;
  int ntouched = 0;
  for (int k = 0; k < count; k++) {
    const int i = rows[k];
    if (i < 0 || i >= m || r->row_ends[i] == 0) continue;
    const int64_t first = r->row_ends[i] - 1, end = room_end(rm, i);
    r->row_ends[i] = 0;
    for (int64_t q = first; q < end; q++) {
      const int j = rm->col_index[q];
      if (j < 0 || j >= d->ncols_slk || is_fixed(lp, j)) continue;
      if (j < n && column_counts && touched_columns) {
        if (column_counts[j]++ == 0) touched_columns[ntouched++] = j;
      }
      double v = rm->value[q];
      if (!partitioned) {
        const int st = s->cstatus[j];
        if (st == 1) continue;
        if (st == 2) v = -v;
      }
      const int64_t p = rm->row_end[i]++;
      rm->col_index[p] = j;
      rm->value[p] = v;
    }
    units += 3 * (uint64_t)(end - first) + 1;
    if (partitioned) repartition_row(lp, rm, i, clock);
  }
  detclock_charge(clock, units);
  return ntouched;
}

// The disabled-row machinery's entries: it counts the returning column
// entries itself, so the counts filled here go back to zero.
int splx_rowmat_disable_rows(klvenv *env, klvlp *lp, int count, const int *rows) {
  return price_row_matrix_disable_rows(env, lp, count, rows);
}

int splx_rowmat_enable_rows(klvenv *env, klvlp *lp, int count, const int *rows, int *touched,
                            int *col_counts) {
  const int nt = price_row_matrix_enable_rows(env, lp, count, rows, touched, col_counts);
  if (col_counts && touched)
    for (int t = 0; t < nt; t++) col_counts[touched[t]] = 0;
  return 0;
}
