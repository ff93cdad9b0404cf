// Adding rows and columns together with their coefficients, keeping a
// presolved problem in step with the additions where the reductions allow.
//
// Rows whose coefficients fit into the free room after their columns' ends,
// and columns that fit after the last column, are written in place; all
// other additions wait in the pending-additions record, whose merge lays the
// matrix out again once for a whole batch.  Every addition is all or
// nothing: indices and begins are checked before anything is touched, and a
// failure part-way takes back what was appended.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpmerge.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "simplex/disabled.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/check.h"

// Rewriting linear forms onto the presolved problem (presolve).  While it is
// not linked in, rows with coefficients cannot follow into a presolved
// problem: the presolved problem is dropped with the usual warning.
#pragma weak pre_crush_form
#pragma weak pre_reduce_form

namespace {

constexpr int64_t INT32_LIMIT = 2147483647;

bool has_ranged(const char *sense, int n) {
  for (int i = 0; sense && i < n; i++)
    if (sense[i] == 'R') return true;
  return false;
}

int64_t entry_end(const int64_t *beg, int k, int n, int64_t nnz) {
  return k + 1 < n ? beg[k + 1] : nnz;
}

// Checks of an addition's arguments after the counts: the matrix structure
// (begins ascending inside the entries, indices inside the dimension) in any
// case, since it decides where entries are read and stored; letters, values,
// repeats only with the data-check parameter on.
int check_rows_data(klvenv *env, int64_t ncols, int rcnt, int64_t nzcnt, const double *rhs,
                    const char *sense, const int64_t *beg, const int *ind, const double *val,
                    const char *const *colnames, const char *const *rownames) {
  int st = 0;
  if (!check_data_enabled(env))
    return nzcnt > 0 ? check_sparse_matrix_structure(env, CHECK_KIND_COL, ncols, rcnt, nzcnt,
                                                     beg, ind)
                     : 0;
  if ((st = check_senses(env, rcnt, sense)) || (st = check_doubles_finite(env, rcnt, rhs)) ||
      (st = check_sparse_matrix(env, CHECK_KIND_COL, ncols, rcnt, nzcnt, beg, ind, val)) ||
      (st = check_array_noop(env, rcnt, rownames)) || (st = check_array_noop(env, 0, colnames)))
    return st;
  return 0;
}

int check_cols_data(klvenv *env, int64_t nrows, int ccnt, int64_t nzcnt, const double *obj,
                    const int64_t *beg, const int *ind, const double *val, const double *lb,
                    const double *ub, const char *const *colnames) {
  int st = 0;
  if (!check_data_enabled(env))
    return nzcnt > 0 ? check_sparse_matrix_structure(env, CHECK_KIND_ROW, nrows, ccnt, nzcnt,
                                                     beg, ind)
                     : 0;
  if ((st = check_doubles_finite(env, ccnt, obj)) ||
      (st = check_sparse_matrix(env, CHECK_KIND_ROW, nrows, ccnt, nzcnt, beg, ind, val)) ||
      (st = check_doubles_nan(env, ccnt, lb)) || (st = check_doubles_nan(env, ccnt, ub)) ||
      (st = check_array_noop(env, ccnt, colnames)))
    return st;
  return 0;
}

// Start shared by the adding operations: handle, problem, counts.
int add_start(klvenv *env, klvlp *lp, int64_t a, int64_t b, int64_t nzcnt) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (a < 0 || b < 0 || nzcnt < 0) return KLVERR_BAD_ARGUMENT;
  return 0;
}

// Merges the pending additions (the record passed its threshold).
int flush_pending(klvenv *env, klvlp *lp) {
  splx_disabled_rows_drop_saved(env, lp);
  return cache_flush(env, lp, 1);
}

void presolve_warning(klvenv *env, const char *what) {
  msg_printf(env, env->chan_warning, "Warning: Adding %s to the presolved model fails.\n", what);
}

// The presolve record when a presolved problem is kept in step.
pre_record *kept_presolve(klvlp *lp) {
  return lp_has_presolve(lp) && lp->presolve->state != PRE_STATE_NONE ? lp->presolve : nullptr;
}

// End of an addition: a record that follows goes back to state 1; after a
// failure of the original side it is freed.
void presolve_end(klvenv *env, klvlp *lp, int st) {
  if (!lp_has_presolve(lp)) return;
  if (lp->presolve->state != PRE_STATE_NONE) lp->presolve->state = PRE_STATE_VALID;
  if (st) pre_free_record(env, lp);
}

// Growable arrays of crushed rows.
struct crushed_rows {
  klvenv *env;
  int64_t *beg = nullptr;
  double *rhs = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  int64_t nnz = 0, cap = 0;
  explicit crushed_rows(klvenv *e) : env(e) {}
  ~crushed_rows() {
    env_free_and_null(env, beg);
    env_free_and_null(env, rhs);
    env_free_and_null(env, ind);
    env_free_and_null(env, val);
  }
  crushed_rows(const crushed_rows &) = delete;
  crushed_rows &operator=(const crushed_rows &) = delete;
  bool room(int64_t more) {
    if (nnz + more <= cap) return true;
    int64_t c = 2 * (cap + more);
    int *i = (int *)(ind ? env_realloc(env, ind, (size_t)c * sizeof(int))
                         : env_alloc(env, (size_t)c * sizeof(int)));
    if (!i) return false;
    ind = i;
    double *v = (double *)(val ? env_realloc(env, val, (size_t)c * sizeof(double))
                               : env_alloc(env, (size_t)c * sizeof(double)));
    if (!v) return false;
    val = v;
    cap = c;
    return true;
  }
};

// The presolved problem takes the new rows, crushed onto its columns.  0 when
// it took them or was dropped (it cannot follow them); otherwise the failure,
// with the record kept but no longer following.
int presolved_add_rows(klvenv *env, klvlp *lp, pre_record *pre, int ccnt, int rcnt,
                       int64_t nzcnt, const double *rhs, const char *sense, const int64_t *beg,
                       const int *ind, const double *val, const char *const *rownames) {
  bool can = (pre->reduction == 0 || pre->reduction == PRE_REDUCE_PRIMAL_ONLY) && pre->presolved &&
             ccnt == 0 && !has_ranged(sense, rcnt);
  if (can && nzcnt > 0) {
    if (!pre_crush_form) can = false;
    for (int64_t p = beg[0]; can && !pre->waive_col_test && p < nzcnt; p++) {
      int j = ind[p];
      if (j >= pre->orig_ncols || !pre->col_map || pre->col_map[j] < -2) can = false;
    }
  }
  pre->state = can ? PRE_STATE_VALID : PRE_STATE_NONE;
  if (!can) {
    presolve_warning(env, "rows");
    pre_free_record(env, lp);
    return 0;
  }
  pre->state = PRE_STATE_KEEP;
  klvlp *p = pre->presolved;
  int prows = lp_get_numrows(env, p);
  int st = 0;
  if (nzcnt > 0) {
    crushed_rows out(env);
    int64_t width = lp_get_numcols(env, lp);
    if (lp_get_numcols(env, p) > width) width = lp_get_numcols(env, p);
    if (pre->orig_ncols > width) width = pre->orig_ncols;
    int *iw = env_alloc_array<int>(env, width);
    double *vw = env_alloc_array<double>(env, width);
    out.beg = env_alloc_array<int64_t>(env, rcnt);
    out.rhs = env_alloc_array<double>(env, rcnt);
    if (!iw || !vw || !out.beg || !out.rhs) st = KLVERR_NO_MEMORY;
    for (int k = 0; k < rcnt && !st; k++) {
      int64_t b = beg[k], e = entry_end(beg, k, rcnt, nzcnt), cnt = 0;
      double constant = 0.0;
      st = pre_crush_form(env, lp, e - b, ind + b, val + b, &cnt, &constant, iw, vw, 1);
      if (!st && (cnt < 0 || cnt > width)) st = KLVERR_PRESLV_CRUSHFORM;
      if (!st && !out.room(cnt)) st = KLVERR_NO_MEMORY;
      if (st) break;
      out.beg[k] = out.nnz;
      if (cnt > 0) {
        memcpy(out.ind + out.nnz, iw, (size_t)cnt * sizeof(int));
        memcpy(out.val + out.nnz, vw, (size_t)cnt * sizeof(double));
      }
      out.nnz += cnt;
      out.rhs[k] = (rhs ? rhs[k] : 0.0) - constant;
    }
    env_free_and_null(env, iw);
    env_free_and_null(env, vw);
    if (!st)
      st = lp_add_rows(env, p, 0, rcnt, out.nnz, out.rhs, sense, out.beg, out.ind, out.val,
                       nullptr, rownames);
  } else {
    st = lp_add_rows(env, p, 0, rcnt, 0, rhs, sense, nullptr, nullptr, nullptr, nullptr, rownames);
  }
  // The original rows map to the presolved problem's new rows in order.
  if (!st && (int64_t)pre->orig_nrows + rcnt > INT32_LIMIT) st = KLVERR_LIMITS_TOO_BIG;
  if (!st && pre->row_capacity < pre->orig_nrows + rcnt) {
    int64_t cap = (int64_t)pre->orig_nrows + rcnt + 100;
    if (cap > INT32_LIMIT) cap = INT32_LIMIT;
    int *m = (int *)(pre->row_map ? env_realloc(env, pre->row_map, (size_t)cap * sizeof(int))
                                  : env_alloc(env, (size_t)cap * sizeof(int)));
    if (!m) {
      st = KLVERR_NO_MEMORY;
    } else {
      pre->row_map = m;
      pre->row_capacity = (int)cap;
    }
  }
  if (!st) {
    for (int k = 0; k < rcnt; k++) pre->row_map[pre->orig_nrows + k] = prows + k;
    pre->orig_nrows += rcnt;
  }
  if (st) pre->state = PRE_STATE_NONE;
  return st;
}

// A new block of one column map with the old entries (nothing for an absent map).
template <class T> bool grown_map(klvenv *env, const T *old, int64_t held, int64_t cap, T **out) {
  *out = nullptr;
  if (!old) return true;
  *out = env_alloc_array<T>(env, cap);
  if (!*out) return false;
  if (held > 0) memcpy(*out, old, (size_t)held * sizeof(T));
  return true;
}

// The presolved problem takes the new columns as they are.  0 when it took
// them or was dropped; otherwise the failure, the record no longer following.
int presolved_add_cols(klvenv *env, klvlp *lp, pre_record *pre, int ccnt, int64_t nzcnt,
                       const double *obj, const int64_t *beg, const int *ind, const double *val,
                       const double *lb, const double *ub, const char *const *colnames) {
  lp_data *d = lp->data;
  klvlp *p = pre->presolved;
  bool can = p && lp_is_valid(p) && pre->reduction == PRE_REDUCE_DUAL_ONLY &&
             d->ncols_rng == d->ncols && lp_get_numrows(env, lp) == lp_get_numrows(env, p);
  pre->state = can ? PRE_STATE_VALID : PRE_STATE_NONE;
  if (!can) {
    presolve_warning(env, "columns");
    pre_free_record(env, lp);
    return 0;
  }
  int pcols = lp_get_numcols(env, p);
  int st = lp_add_cols(env, p, ccnt, nzcnt, obj, beg, ind, val, lb, ub, colnames);
  int64_t total = (int64_t)pre->orig_ncols + ccnt;
  if (!st && total > INT32_LIMIT) st = KLVERR_LIMITS_TOO_BIG;
  if (!st && pre->col_capacity < total) {
    // One capacity for every column map: all are replaced together or none.
    int64_t cap = total + 100 > INT32_LIMIT ? INT32_LIMIT : total + 100;
    int64_t held = pre->col_capacity;
    int *m1 = nullptr, *m2 = nullptr, *back = nullptr;
    unsigned char *bytes = nullptr;
    if (grown_map(env, pre->col_map, held, cap, &m1) &&
        grown_map(env, pre->col_map2, held, cap, &m2) &&
        grown_map(env, pre->col_back, held, cap, &back) &&
        grown_map(env, pre->col_bytes, held, cap, &bytes)) {
      env_free(env, pre->col_map);
      env_free(env, pre->col_map2);
      env_free(env, pre->col_back);
      env_free(env, pre->col_bytes);
      pre->col_map = m1;
      pre->col_map2 = m2;
      pre->col_back = back;
      pre->col_bytes = bytes;
      pre->col_capacity = (int)cap;
      env_free_and_null(env, pre->col_state);  // built again on demand
    } else {
      env_free_and_null(env, m1);
      env_free_and_null(env, m2);
      env_free_and_null(env, back);
      env_free_and_null(env, bytes);
      st = KLVERR_NO_MEMORY;
    }
  }
  if (!st) {
    for (int k = 0; k < ccnt; k++) {
      int o = pre->orig_ncols + k, q = pcols + k;
      if (pre->col_map) pre->col_map[o] = q;
      if (pre->col_map2) pre->col_map2[o] = q;
      if (pre->col_back && q < pre->col_capacity) pre->col_back[q] = o;
      if (pre->col_bytes) pre->col_bytes[o] = 0;
    }
    pre->orig_ncols = (int)total;
    pre->state = PRE_STATE_KEEP;
  } else {
    pre->state = PRE_STATE_NONE;
  }
  return st;
}

// Rows that fit: the coefficients go into the free room after their
// columns' ends.  The primal start of each new row takes its activity.
void insert_rows_in_place(klvlp *lp, int first_row, int rcnt, int64_t nzcnt,
                          const int64_t *beg, const int *ind, const double *val) {
  lp_data *d = lp->data;
  const double *cs = lp_is_scaled(lp) ? d->colscale_act : nullptr;
  lp_warmstart *ws = lp_has_primal_start(lp) ? lp->warmstart : nullptr;
  for (int k = 0; k < rcnt; k++) {
    int i = first_row + k;
    double sign = d->sense[i] == 'G' ? 1.0 : -1.0;
    for (int64_t p = beg[k]; p < entry_end(beg, k, rcnt, nzcnt); p++) {
      int j = ind[p];
      double v = cs ? val[p] / cs[j] : val[p];
      if (v == 0.0) continue;
      int64_t at = d->matbeg[j] + d->matcnt[j];
      d->matind[at] = i;
      d->matval[at] = v;
      d->matcnt[j]++;
      if (d->matend) d->matend[j] = at + 1;
      if (ws && ws->x[j] != 0.0) ws->slack[i] += sign * v * ws->x[j];
    }
  }
}

}  // namespace

int lp_add_rows(klvenv *env, klvlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind,
                const double *rmatval, const char *const *colnames,
                const char *const *rownames) {
  int st = add_start(env, lp, ccnt, rcnt, nzcnt);
  if (st || rcnt == 0) return st;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return KLVERR_NULL_POINTER;
  int old_rows = lp_get_numrows(env, lp);
  int64_t ncols = (int64_t)lp_get_numcols(env, lp) + ccnt;
  if (ncols > INT32_LIMIT || (int64_t)old_rows + rcnt > INT32_LIMIT) return KLVERR_OVERFLOW;
  if ((st = check_rows_data(env, ncols, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval,
                            colnames, rownames)))
    return st;
  solpool_note_change(env, lp, 1);
  if (pre_record *pre = kept_presolve(lp)) {
    st = presolved_add_rows(env, lp, pre, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                            rmatval, rownames);
    if (st) return st;  // the problem itself is unchanged
  }
  lp_data *d = lp->data;
  if (ccnt > 0 || !lp_rows_fit_in_place(lp, rcnt, nzcnt, sense, rmatbeg, rmatind)) {
    lp_pending *rec = d->pending;
    cache_mark mark = cache_mark_take(rec);
    st = cache_new_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colnames);
    if (!st) st = cache_new_rows(env, lp, rcnt, rhs, sense, nullptr, rownames);
    if (!st && nzcnt > 0)
      st = cache_new_row_coefs(env, lp, old_rows, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
    if (!st && cache_needs_flush(rec)) st = flush_pending(env, lp);
    if (st) cache_mark_restore(rec, mark);
  } else {
    int first = d->nrows;
    lp_discard_derived(env, lp, LPCHG_ADDROWS);
    lp_merge_log log;
    lp_merge_begin(lp, &log);
    st = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rownames, 1);
    if (st) {
      lp_merge_rollback(env, lp, &log);
    } else {
      if (nzcnt > 0) insert_rows_in_place(lp, first, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
      lp_merge_commit(env, lp, &log);
    }
    detclock_charge(env_clock(env), 4 * (uint64_t)(nzcnt > 0 ? nzcnt - rmatbeg[0] : 0));
  }
  presolve_end(env, lp, st);
  return st;
}

int lp_add_cols(klvenv *env, klvlp *lp, int ccnt, int64_t nzcnt, const double *obj,
                const int64_t *cmatbeg, const int *cmatind, const double *cmatval,
                const double *lb, const double *ub, const char *const *colnames) {
  int st = add_start(env, lp, ccnt, 0, nzcnt);
  if (st || ccnt == 0) return st;
  if (nzcnt > 0 && (!cmatbeg || !cmatind || !cmatval)) return KLVERR_NULL_POINTER;
  int old_cols = lp_get_numcols(env, lp);
  if ((int64_t)old_cols + ccnt > INT32_LIMIT) return KLVERR_OVERFLOW;
  if ((st = check_cols_data(env, lp_get_numrows(env, lp), ccnt, nzcnt, obj, cmatbeg, cmatind,
                            cmatval, lb, ub, colnames)))
    return st;
  solpool_note_change(env, lp, 3);
  if (pre_record *pre = kept_presolve(lp)) {
    st = presolved_add_cols(env, lp, pre, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub,
                            colnames);
    if (st) return st;
  }
  lp_data *d = lp->data;
  const lp_pending *pend = d->pending;
  int64_t end = d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
  int64_t entries = nzcnt > 0 ? nzcnt - cmatbeg[0] : 0;
  bool in_place = (!pend || pend->empty) && (int64_t)d->colspace - ccnt >= d->ncols_rng &&
                  d->ncols_rng == d->ncols && d->nzspace >= end + d->rng_pending + entries;
  if (in_place) {
    int first = d->ncols, old_slk = d->ncols_slk;
    lp_discard_derived(env, lp, LPCHG_ADDCOLS);
    lp_merge_log log;
    lp_merge_begin(lp, &log);
    st = lp_append_cols(env, lp, ccnt, obj, lb, ub, nullptr, colnames);
    if (!st && entries > 0)
      st = lp_fill_new_cols(env, lp, first, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    if (st) {
      lp_merge_rollback(env, lp, &log);
    } else {
      lp_merge_commit(env, lp, &log);
      splx_note_new_cols(lp, first, old_slk, ccnt, lb, ub);
      if (entries > 0) ws_dual_start_new_cols(env, lp, first);
    }
  } else {
    lp_pending *rec = d->pending;
    cache_mark mark = cache_mark_take(rec);
    st = cache_new_cols(env, lp, ccnt, obj, lb, ub, nullptr, colnames);
    if (!st && nzcnt > 0)
      st = cache_new_col_coefs(env, lp, old_cols, ccnt, nzcnt, cmatbeg, cmatind, cmatval);
    if (!st) st = cache_needs_flush(rec) ? flush_pending(env, lp) : splx_disabled_rows_cols_added(env, lp);
    if (st) cache_mark_restore(rec, mark);
  }
  presolve_end(env, lp, st);
  return st;
}

int lp_pre_add_rows(klvenv *env, klvlp *lp, int rcnt, int64_t nzcnt, const double *rhs,
                    const char *sense, const int64_t *rmatbeg, const int *rmatind,
                    const double *rmatval, const char *const *rownames) {
  int st = add_start(env, lp, 0, rcnt, nzcnt);
  if (st || rcnt == 0) return st;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return KLVERR_NULL_POINTER;
  if ((st = check_rows_data(env, lp_get_numcols(env, lp), rcnt, nzcnt, rhs, sense, rmatbeg,
                            rmatind, rmatval, nullptr, rownames)))
    return st;
  solpool_note_change(env, lp, 1);
  pre_record *pre = kept_presolve(lp);
  if (pre && has_ranged(sense, rcnt)) pre->state = PRE_STATE_NONE;
  pre = kept_presolve(lp);
  if (!pre || !pre_reduce_form) {
    presolve_warning(env, "rows");
    pre_free_record(env, lp);
    return lp_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr,
                       rownames);
  }
  // Each row in terms of the columns presolve kept (removed columns replaced
  // by what they stand for, fixed ones in a constant), added on its own so
  // that the presolved problem takes it too.  The first failure stops; rows
  // added before it stay.
  int64_t width = lp_get_numcols(env, lp);
  if (pre->presolved && lp_get_numcols(env, pre->presolved) > width)
    width = lp_get_numcols(env, pre->presolved);
  int *iw = env_alloc_array<int>(env, width);
  double *vw = env_alloc_array<double>(env, width);
  if (!iw || !vw) st = KLVERR_NO_MEMORY;
  for (int k = 0; k < rcnt && !st; k++) {
    int64_t cnt = 0;
    double constant = 0.0, b = rhs ? rhs[k] : 0.0;
    if (nzcnt > 0) {
      int64_t from = rmatbeg[k], to = entry_end(rmatbeg, k, rcnt, nzcnt);
      st = pre_reduce_form(env, lp, to - from, rmatind + from, rmatval + from, &cnt, &constant,
                           iw, vw);
      if (!st && (cnt < 0 || cnt > width)) st = KLVERR_PRESLV_CRUSHFORM;
      if (st) break;
      if (to > from) b -= constant;
    }
    const int64_t zero = 0;
    st = lp_add_rows(env, lp, 0, 1, cnt, &b, sense ? sense + k : nullptr, &zero, iw, vw, nullptr,
                     rownames ? rownames + k : nullptr);
  }
  env_free_and_null(env, iw);
  env_free_and_null(env, vw);
  return st;
}
