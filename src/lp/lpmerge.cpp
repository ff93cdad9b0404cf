// Merging coefficients into the column-wise matrix: triplets, row blocks of
// new rows and column blocks of new columns; completing start values for the
// merged items; the log that makes an addition all or nothing.
#include "lp/lpmerge.h"

#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/lputil.h"

// ---------------------------------------------------------------- log

void lp_merge_begin(const klvlp *lp, lp_merge_log *log) {
  memset(log, 0, sizeof(*log));
  const lp_data *d = lp->data;
  log->nrows = d->nrows;
  log->ncols = d->ncols;
  log->ncols_rng = d->ncols_rng;
  log->ncols_slk = d->ncols_slk;
  log->ncols_work = d->ncols_work;
  log->rng_pending = d->rng_pending;
  log->slacks_valid = d->slacks_valid;
  log->nint = d->nint;
  log->probtype = lp->probtype;
  log->rownames_count = d->rownames ? nameset_count(d->rownames) : -1;
  log->colnames_count = d->colnames ? nameset_count(d->colnames) : -1;
  log->had_ctype = d->ctype != nullptr;
  log->had_rngval = d->rngval != nullptr;
}

int lp_merge_reserve(klvenv *env, lp_merge_log *log, int64_t more_cols, int64_t more_vals) {
  if (log->ncols_logged + more_cols > log->cols_cap) {
    int64_t cap = 2 * (log->cols_cap + more_cols);
    size_t bytes = (size_t)cap * sizeof(lp_merge_col);
    auto *p = (lp_merge_col *)(log->cols ? env_realloc(env, log->cols, bytes) : env_alloc(env, bytes));
    if (!p) return KLVERR_NO_MEMORY;
    log->cols = p;
    log->cols_cap = cap;
  }
  if (log->nvals_logged + more_vals > log->vals_cap) {
    int64_t cap = 2 * (log->vals_cap + more_vals);
    size_t bytes = (size_t)cap * sizeof(lp_merge_val);
    auto *p = (lp_merge_val *)(log->vals ? env_realloc(env, log->vals, bytes) : env_alloc(env, bytes));
    if (!p) return KLVERR_NO_MEMORY;
    log->vals = p;
    log->vals_cap = cap;
  }
  return 0;
}

namespace {
void log_free(klvenv *env, lp_merge_log *log) {
  env_free_and_null(env, log->cols);
  env_free_and_null(env, log->vals);
  log->ncols_logged = log->nvals_logged = log->cols_cap = log->vals_cap = 0;
}
void log_col(lp_merge_log *log, int col, int old_count) {
  if (log) log->cols[log->ncols_logged++] = {col, old_count};
}
void set_matend(lp_data *d, int j) {
  if (d->matend) d->matend[j] = d->matbeg[j] + d->matcnt[j];
}
void fit_names(klvenv *env, nameset **holder, int count) {
  if (!*holder) return;
  if (count < 0)
    nameset_free(env_allocator(env), holder);
  else if (nameset_count(*holder) > count)
    nameset_truncate(*holder, count);
}
}  // namespace

void lp_merge_rollback(klvenv *env, klvlp *lp, lp_merge_log *log) {
  lp_data *d = lp->data;
  for (int64_t k = log->nvals_logged - 1; k >= 0; k--) d->matval[log->vals[k].pos] = log->vals[k].old_value;
  for (int64_t k = log->ncols_logged - 1; k >= 0; k--) {
    int j = log->cols[k].col;
    d->matcnt[j] = log->cols[k].old_count;
    set_matend(d, j);
  }
  fit_names(env, &d->rownames, log->rownames_count);
  fit_names(env, &d->colnames, log->colnames_count);
  if (!log->had_ctype) env_free_and_null(env, d->ctype);
  if (!log->had_rngval) env_free_and_null(env, d->rngval);
  bool range_cols_kept = d->ncols == log->ncols && d->ncols_rng == log->ncols_rng;
  d->nrows = log->nrows;
  d->ncols = log->ncols;
  d->nint = log->nint;
  lp->probtype = log->probtype;
  if (range_cols_kept) {
    d->ncols_rng = log->ncols_rng;
    d->ncols_slk = log->ncols_slk;
    d->ncols_work = log->ncols_work;
    d->rng_pending = log->rng_pending;
    d->slacks_valid = log->slacks_valid;
  } else {
    // The addition overwrote or dropped the range columns: they are built
    // again, with the slack list, before the next use.
    d->rng_pending = log->rng_pending + (log->ncols_rng - log->ncols);
    d->ncols_rng = d->ncols;
    d->ncols_slk = d->ncols_work = d->ncols_rng;
    d->slacks_valid = 0;
  }
  log_free(env, log);
}

void lp_merge_commit(klvenv *env, klvlp *lp, lp_merge_log *log) {
  lp_data *d = lp->data;
  if (log->zero_written) {
    for (int64_t k = 0; k < log->nvals_logged; k++) {
      int j = log->vals[k].col;
      if (d->matval[log->vals[k].pos] != 0.0 || j < 0 || j >= d->ncols) continue;
      int64_t beg = d->matbeg[j], w = beg;
      for (int64_t p = beg; p < beg + d->matcnt[j]; p++) {
        if (d->matval[p] == 0.0) continue;
        d->matind[w] = d->matind[p];
        d->matval[w] = d->matval[p];
        w++;
      }
      d->matcnt[j] = (int)(w - beg);
      set_matend(d, j);
    }
  }
  log_free(env, log);
}

// ---------------------------------------------------------------- triplets

namespace {

int64_t col_end(const lp_data *d, int j) { return d->matbeg[j] + d->matcnt[j]; }

// Lays the matrix columns out afresh from position 0 with `extra[j]` more
// slots for structural column j (after packing), moving the entries.
void relayout(klvenv *env, lp_data *d, const int *extra) {
  lp_compact_matrix(d, env_clock(env));
  int n = d->ncols_rng;
  // Final begins are prefix sums of the new sizes; walking from the last
  // column down, every column moves towards the end over free room.
  int64_t end_all = 0;
  for (int j = 0; j < n; j++) end_all += d->matcnt[j] + (j < d->ncols ? extra[j] : 0);
  int64_t next = end_all;
  uint64_t moved = 0;
  for (int j = n - 1; j >= 0; j--) {
    int64_t slots = d->matcnt[j] + (j < d->ncols ? extra[j] : 0);
    int64_t nbeg = next - slots;
    if (nbeg != d->matbeg[j] && d->matcnt[j] > 0) {
      memmove(d->matind + nbeg, d->matind + d->matbeg[j], (size_t)d->matcnt[j] * sizeof(int));
      memmove(d->matval + nbeg, d->matval + d->matbeg[j], (size_t)d->matcnt[j] * sizeof(double));
      moved += (uint64_t)d->matcnt[j];
    }
    d->matbeg[j] = nbeg;
    set_matend(d, j);
    next = nbeg;
  }
  detclock_charge(env_clock(env), moved + (uint64_t)n);
}

}  // namespace

int lp_insert_coef_triplets_log(klvenv *env, klvlp *lp, int64_t count, const int *rows,
                                const int *cols, const double *vals, lp_merge_log *outer) {
  if (count <= 0) return 0;
  if (!rows || !cols || !vals) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  int C = d->ncols, R = d->nrows;
  for (int64_t t = 0; t < count; t++)
    if (rows[t] < 0 || rows[t] >= R || cols[t] < 0 || cols[t] >= C) return KLVERR_INDEX_RANGE;
  int *ccnt = env_calloc_array<int>(env, C);
  int64_t *cstart = env_calloc_array<int64_t>(env, (int64_t)C + 1);
  int64_t *mark = env_alloc_array<int64_t>(env, R);
  int *trow = env_alloc_array<int>(env, count);
  int64_t *tsrc = env_alloc_array<int64_t>(env, count);
  int *extra = env_calloc_array<int>(env, C);
  lp_merge_log own;
  lp_merge_log *log = outer;
  if (!log) {
    lp_merge_begin(lp, &own);
    log = &own;
  }
  int st = 0;
  if (!ccnt || !cstart || !mark || !trow || !tsrc || !extra) {
    st = KLVERR_NO_MEMORY;
    goto out;
  }
  {
    for (int i = 0; i < R; i++) mark[i] = -1;
    // Bucket by column, input order kept within a column.
    for (int64_t t = 0; t < count; t++) ccnt[cols[t]]++;
    for (int j = 0; j < C; j++) cstart[j + 1] = cstart[j] + ccnt[j];
    for (int j = 0; j < C; j++) ccnt[j] = 0;
    for (int64_t t = 0; t < count; t++) {
      int j = cols[t];
      int64_t slot = cstart[j] + ccnt[j]++;
      trow[slot] = rows[t];
      tsrc[slot] = t;
    }
    // Per column: drop repeats within the batch (the later value wins at the
    // place of the first), then count the entries that are new positions.
    int64_t touched = 0, overwrites = 0, total_new = 0;
    for (int j = 0; j < C; j++) {
      int64_t b = cstart[j], e = b + ccnt[j], w = b;
      if (b == e) continue;
      for (int64_t s = b; s < e; s++) {
        int64_t &m = mark[trow[s]];
        if (m >= 0) {
          tsrc[m] = tsrc[s];
        } else {
          m = w;
          trow[w] = trow[s];
          tsrc[w] = tsrc[s];
          w++;
        }
      }
      for (int64_t s = b; s < w; s++) mark[trow[s]] = -1;
      ccnt[j] = (int)(w - b);
      // Positions already stored are set again, not added.
      for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) mark[d->matind[p]] = p;
      for (int64_t s = b; s < w; s++) {
        if (mark[trow[s]] >= 0)
          overwrites++;
        else
          extra[j]++;
      }
      for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) mark[d->matind[p]] = -1;
      if (extra[j] > 0) touched++;
      total_new += extra[j];
    }
    detclock_charge(env_clock(env), 6 * (uint64_t)count + (uint64_t)C);
    if ((st = lp_merge_reserve(env, log, touched, overwrites))) goto out;
    // Room.
    bool short_room = false;
    for (int j = 0; j < C && !short_room; j++) {
      if (extra[j] == 0) continue;
      int64_t limit = j + 1 < d->ncols_rng ? d->matbeg[j + 1] : d->nzspace - d->rng_pending;
      if (limit - col_end(d, j) < extra[j]) short_room = true;
    }
    if (short_room) {
      int64_t last_end = d->ncols_rng > 0 ? col_end(d, d->ncols_rng - 1) : 0;
      if (d->nzspace - (total_new + d->rng_pending) < last_end) {
        if ((st = lp_reserve_space(env, lp, 0, 0, 0, total_new, nullptr, nullptr, nullptr)))
          goto out;
      }
      relayout(env, d, extra);
    }
    // Insert, column by column.
    const double *r = lp_is_scaled(lp) ? d->rowscale_act : nullptr;
    const double *c = r ? d->colscale_act : nullptr;
    for (int j = 0; j < C; j++) {
      int64_t b = cstart[j], e = b + ccnt[j];
      if (b == e) continue;
      if (extra[j] > 0) log_col(log, j, d->matcnt[j]);
      for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) mark[d->matind[p]] = p;
      int64_t end = col_end(d, j);
      for (int64_t s = b; s < e; s++) {
        int i = trow[s];
        double v = vals[tsrc[s]];
        if (r) v /= r[i] * c[j];
        int64_t p = mark[i];
        if (p >= 0) {
          log->vals[log->nvals_logged++] = {j, p, d->matval[p]};
          d->matval[p] = v;
          if (v == 0.0) log->zero_written = true;
        } else if (v != 0.0) {
          d->matind[end] = i;
          d->matval[end] = v;
          end++;
        }
      }
      for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) mark[d->matind[p]] = -1;
      d->matcnt[j] = (int)(end - d->matbeg[j]);
      set_matend(d, j);
    }
  }
out:
  env_free_and_null(env, ccnt);
  env_free_and_null(env, cstart);
  env_free_and_null(env, mark);
  env_free_and_null(env, trow);
  env_free_and_null(env, tsrc);
  env_free_and_null(env, extra);
  if (!outer) {
    if (st)
      lp_merge_rollback(env, lp, log);
    else
      lp_merge_commit(env, lp, log);
  }
  return st;
}

int lp_insert_coef_triplets(klvenv *env, klvlp *lp, int64_t count, const int *rows,
                            const int *cols, const double *vals) {
  return lp_insert_coef_triplets_log(env, lp, count, rows, cols, vals, nullptr);
}

// ---------------------------------------------------------------- row blocks

int lp_insert_row_coefs_log(klvenv *env, klvlp *lp, int first_row, int nrows, int64_t nnz,
                            const int64_t *rbeg, const int *cind, const double *vals,
                            int room_known, lp_merge_log *outer) {
  if (nnz <= 0 || nrows <= 0) return 0;
  if (!rbeg || !cind || !vals) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  int C = d->ncols;
  if (first_row < 0 || first_row + (int64_t)nrows > d->nrows) return KLVERR_INDEX_RANGE;
  for (int k = 0; k < nrows; k++) {
    int64_t e = k + 1 < nrows ? rbeg[k + 1] : nnz;
    if (rbeg[k] < 0 || rbeg[k] > e || e > nnz) return KLVERR_INDEX_RANGE;
  }
  for (int64_t p = rbeg[0]; p < nnz; p++)
    if (cind[p] < 0 || cind[p] >= C) return KLVERR_INDEX_RANGE;
  int *extra = env_calloc_array<int>(env, C);
  lp_merge_log own;
  lp_merge_log *log = outer;
  if (!log) {
    lp_merge_begin(lp, &own);
    log = &own;
  }
  int st = 0;
  if (!extra) {
    st = KLVERR_NO_MEMORY;
  } else {
    int64_t touched = 0;
    for (int64_t p = rbeg[0]; p < nnz; p++)
      if (extra[cind[p]]++ == 0) touched++;
    st = lp_merge_reserve(env, log, touched, 0);
    if (room_known) {
      // The caller's word is checked: each column must have the room after its end.
      for (int j = 0; j < C && room_known; j++) {
        if (extra[j] == 0) continue;
        int64_t limit = j + 1 < d->ncols_rng ? d->matbeg[j + 1] : d->nzspace - d->rng_pending;
        if (limit - col_end(d, j) < extra[j]) room_known = 0;
      }
    }
    if (!st && !room_known) {
      int64_t G = (nnz - rbeg[0]) + d->rng_pending;
      int64_t last_end = d->ncols_rng > 0 ? col_end(d, d->ncols_rng - 1) : 0;
      if (d->ncols_rng > 0 && d->nzspace - G >= last_end)
        lp_compact_matrix(d, env_clock(env));
      else
        st = lp_reserve_space(env, lp, 0, 0, 0, nnz - rbeg[0], nullptr, nullptr, nullptr);
      if (!st) {
        // Spread the free room evenly over the structural columns.
        last_end = d->ncols_rng > 0 ? col_end(d, d->ncols_rng - 1) : 0;
        int64_t free_room = d->nzspace - G - last_end;
        int64_t spare = 0;
        if (C > 0 && free_room > 0) spare = (int64_t)((double)(free_room - 1) / (double)C);
        if (spare < 0) spare = 0;
        // Columns take their new entries plus the spare slots; relayout
        // needs ints, so the spare is folded in only while it fits.
        bool fits = true;
        for (int j = 0; j < C && fits; j++)
          if ((int64_t)extra[j] + spare > 2147483647) fits = false;
        if (fits)
          for (int j = 0; j < C; j++) extra[j] += (int)spare;
        relayout(env, d, extra);
        if (fits)
          for (int j = 0; j < C; j++) extra[j] -= (int)spare;
      }
    }
    if (!st) {
      for (int j = 0; j < C; j++)
        if (extra[j] > 0) log_col(log, j, d->matcnt[j]);
      const double *c = lp_is_scaled(lp) ? d->colscale_act : nullptr;
      for (int k = 0; k < nrows; k++) {
        int64_t e = k + 1 < nrows ? rbeg[k + 1] : nnz;
        for (int64_t p = rbeg[k]; p < e; p++) {
          int j = cind[p];
          double v = vals[p];
          if (c) v /= c[j];
          if (v == 0.0) continue;
          int64_t at = col_end(d, j);
          d->matind[at] = first_row + k;
          d->matval[at] = v;
          d->matcnt[j]++;
          set_matend(d, j);
        }
      }
      detclock_charge(env_clock(env), 4 * (uint64_t)(nnz - rbeg[0]) + 2 * (uint64_t)nrows);
    }
  }
  env_free_and_null(env, extra);
  if (!outer) {
    if (st)
      lp_merge_rollback(env, lp, log);
    else
      lp_merge_commit(env, lp, log);
  }
  return st;
}

int lp_insert_row_coefs(klvenv *env, klvlp *lp, int first_row, int nrows, int64_t nnz,
                        const int64_t *rbeg, const int *cind, const double *vals,
                        int room_known) {
  return lp_insert_row_coefs_log(env, lp, first_row, nrows, nnz, rbeg, cind, vals, room_known,
                                 nullptr);
}

// ---------------------------------------------------------------- column blocks

int lp_fill_new_cols(klvenv *env, klvlp *lp, int first_col, int ncols, int64_t nnz,
                     const int64_t *cbeg, const int *rind, const double *vals) {
  if (nnz <= 0 || ncols <= 0) return 0;
  if (!cbeg || !rind || !vals) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  if (first_col < 0 || first_col + (int64_t)ncols > d->ncols) return KLVERR_INDEX_RANGE;
  for (int k = 0; k < ncols; k++) {
    int64_t e = k + 1 < ncols ? cbeg[k + 1] : nnz;
    if (cbeg[k] < 0 || cbeg[k] > e || e > nnz) return KLVERR_INDEX_RANGE;
  }
  for (int64_t p = cbeg[0]; p < nnz; p++)
    if (rind[p] < 0 || rind[p] >= d->nrows) return KLVERR_INDEX_RANGE;
  int st = lp_reserve_space(env, lp, 0, 0, 0, nnz - cbeg[0], nullptr, nullptr, nullptr);
  if (st) return st;
  const double *r = lp_is_scaled(lp) ? d->rowscale_act : nullptr;
  int64_t pos = first_col > 0 ? col_end(d, first_col - 1) : 0;
  for (int k = 0; k < ncols; k++) {
    int j = first_col + k;
    int64_t e = k + 1 < ncols ? cbeg[k + 1] : nnz;
    d->matbeg[j] = pos;
    for (int64_t p = cbeg[k]; p < e; p++) {
      double v = vals[p];
      if (r) v /= r[rind[p]];
      if (v == 0.0) continue;
      d->matind[pos] = rind[p];
      d->matval[pos] = v;
      pos++;
    }
    d->matcnt[j] = (int)(pos - d->matbeg[j]);
    set_matend(d, j);
  }
  for (int j = first_col + ncols; j < d->ncols; j++) {
    d->matbeg[j] = pos;
    d->matcnt[j] = 0;
    set_matend(d, j);
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)ncols + 4 * (uint64_t)(nnz - cbeg[0]));
  return 0;
}

// ---------------------------------------------------------------- start values

void ws_dual_start_new_cols(klvenv *env, klvlp *lp, int first_col) {
  if (!lp_has_dual_start(lp)) return;
  lp_data *d = lp->data;
  lp_warmstart *ws = lp->warmstart;
  uint64_t work = 0;
  for (int j = first_col < 0 ? 0 : first_col; j < d->ncols; j++) {
    double s = 0.0;
    for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) s += ws->pi[d->matind[p]] * d->matval[p];
    ws->dj[j] -= s;
    work += (uint64_t)d->matcnt[j] + 1;
  }
  detclock_charge(env_clock(env), 2 * work);
}

void ws_primal_start_new_rows(klvenv *env, klvlp *lp, int first_row) {
  if (!lp_has_primal_start(lp)) return;
  lp_data *d = lp->data;
  lp_warmstart *ws = lp->warmstart;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) {
    double x = ws->x[j];
    if (x == 0.0) continue;
    for (int64_t p = d->matbeg[j]; p < col_end(d, j); p++) {
      int i = d->matind[p];
      if (i < first_row) continue;
      if (d->sense[i] == 'G')
        ws->slack[i] += d->matval[p] * x;
      else
        ws->slack[i] -= d->matval[p] * x;
    }
    work += (uint64_t)d->matcnt[j];
  }
  detclock_charge(env_clock(env), 2 * work + (uint64_t)d->ncols);
}
