// Pending-addition caches of a problem.
#include "util/cache.h"

#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpmerge.h"
#include "qp/qp.h"
#include "util/lputil.h"

namespace {

constexpr int64_t INT32_MAXV = 2147483647;

// Capacity for n more items over c held: the first allocation takes
// max(floor, 2n, n + hint), later growth 2(c + n).
int64_t grown_capacity(int64_t c, int64_t held, int64_t n, int64_t hint, int64_t floor,
                       bool narrow) {
  int64_t need = held + n;
  int64_t cap;
  if (c == 0) {
    cap = floor;
    int64_t dbl_limit = narrow ? 1050000000 : (INT64_C(1) << 62) - 1;
    int64_t sum_limit = narrow ? 2100000000 : INT64_MAX;
    if (n < dbl_limit && 2 * n > cap) cap = 2 * n;
    if (hint <= sum_limit - n && n + hint > cap) cap = n + hint;
  } else {
    cap = (c + n <= INT64_MAX / 2) ? 2 * (c + n) : INT64_MAX;
  }
  if (narrow && cap > INT32_MAXV) cap = INT32_MAXV;
  return cap < need ? -1 : cap;
}

template <class T> bool regrow(klvenv *env, T *&array, int64_t cap) {
  if ((uint64_t)cap > (SIZE_MAX - 16) / sizeof(T)) return false;
  size_t bytes = (size_t)(cap > 0 ? cap : 1) * sizeof(T);
  T *p = (T *)(array ? env_realloc(env, array, bytes) : env_alloc(env, bytes));
  if (!p) return false;
  array = p;
  return true;
}

int64_t hint_of(klvenv *env, int number, int64_t when_auto) {
  int64_t h = number == 1048 || number == 4002 ? param_long(env, number) : param_int(env, number);
  return h < 0 ? when_auto : h;
}

// Re-reads the bases when the record is empty; true when it was.
bool start(const klvlp *lp, lp_pending *rec) {
  if (!rec->empty) return false;
  rec->col_base = lp->data->ncols;
  rec->row_base = lp->data->nrows;
  rec->nz_base = lp->data->nzspace;
  rec->empty = 0;
  return true;
}

bool nothing_pending(const lp_pending *rec) {
  return rec->ncols == 0 && rec->nrows == 0 && rec->nnz == 0 && rec->nvec == 0 &&
         rec->nqterms == 0;
}

// Undoes the start of a failed addition that recorded nothing.
void unstart(lp_pending *rec, bool was_empty) {
  if (was_empty && nothing_pending(rec)) rec->empty = 1;
}

int grow_cols(klvenv *env, lp_pending *rec, int n) {
  if ((int64_t)rec->ncols + n <= rec->colcap) return 0;
  int64_t cap = grown_capacity(rec->colcap, rec->ncols, n, hint_of(env, 1047, 100), 100, true);
  if (cap < 0) return KLVERR_NO_MEMORY;
  if (!regrow(env, rec->obj, cap) || !regrow(env, rec->lb, cap) || !regrow(env, rec->ub, cap) ||
      (rec->ctype && !regrow(env, rec->ctype, cap)))
    return KLVERR_NO_MEMORY;
  rec->colcap = (int)cap;
  return 0;
}

int grow_rows(klvenv *env, lp_pending *rec, int n) {
  if ((int64_t)rec->nrows + n <= rec->rowcap) return 0;
  int64_t cap = grown_capacity(rec->rowcap, rec->nrows, n, hint_of(env, 1046, 100), 100, true);
  if (cap < 0) return KLVERR_NO_MEMORY;
  if (!regrow(env, rec->rhs, cap) || !regrow(env, rec->sense, cap) ||
      !regrow(env, rec->rngval, cap))
    return KLVERR_NO_MEMORY;
  rec->rowcap = (int)cap;
  return 0;
}

int grow_triplets(klvenv *env, lp_pending *rec, int64_t n) {
  if (rec->nzcap - rec->nnz >= n) return 0;
  int64_t cap = grown_capacity(rec->nzcap, rec->nnz, n, hint_of(env, 1048, 500), 500, false);
  if (cap < 0) return KLVERR_NO_MEMORY;
  if (!regrow(env, rec->trip_row, cap) || !regrow(env, rec->trip_col, cap) ||
      !regrow(env, rec->val, cap))
    return KLVERR_NO_MEMORY;
  rec->nzcap = cap;
  return 0;
}

int grow_block(klvenv *env, lp_pending *rec, int k, int64_t entries, int vec_param) {
  if ((int64_t)rec->nvec + k > rec->veccap) {
    int64_t cap = grown_capacity(rec->veccap, rec->nvec, k, hint_of(env, vec_param, 0), 100, true);
    if (cap < 0 || !regrow(env, rec->vecbeg, cap)) return KLVERR_NO_MEMORY;
    rec->veccap = (int)cap;
  }
  if (rec->nnz + entries > rec->nzcap) {
    int64_t cap = grown_capacity(rec->nzcap, rec->nnz, entries, hint_of(env, 1048, 500), 500, false);
    if (cap < 0 || !regrow(env, rec->vecind, cap) || !regrow(env, rec->val, cap))
      return KLVERR_NO_MEMORY;
    rec->nzcap = cap;
  }
  return 0;
}

// Names of n new items of one kind (see the header of the record).
int add_names(klvenv *env, lp_pending *rec, nameset **set, const nameset *problem_set, int held,
              int capacity, int base, int letter, int n, const char *const *names) {
  mem_allocator *a = env_allocator(env);
  bool given = util_any_nonnull((const void *const *)names, n);
  int st = 0;
  if (!*set) {
    if (!problem_set && !given) return 0;
    *set = nameset_create(a, capacity, (int64_t)capacity * 17, letter, 0, &st);
    if (!*set) return st ? st : KLVERR_NO_MEMORY;
    nameset_set_growth_mode(*set, 0);
    nameset_set_default_high(*set, base);
    if (held > 0 && (st = nameset_add(a, *set, held, nullptr))) return st;
  }
  int before = nameset_count(*set);
  st = nameset_add(a, *set, n, given ? names : nullptr);
  if (st) nameset_truncate(*set, before);
  (void)rec;
  return st;
}

// Whether the indices of pending coefficients can be merged into a problem
// of nrows x ncols.
bool coefs_in_range(const lp_pending *rec, int64_t nrows, int64_t ncols) {
  switch (rec->coef_mode) {
    case CACHE_COEF_TRIPLETS:
      for (int64_t k = 0; k < rec->nnz; k++)
        if (rec->trip_row[k] < 0 || rec->trip_row[k] >= nrows || rec->trip_col[k] < 0 ||
            rec->trip_col[k] >= ncols)
          return false;
      return true;
    case CACHE_COEF_ROWS:
    case CACHE_COEF_COLS: {
      bool rows = rec->coef_mode == CACHE_COEF_ROWS;
      int64_t vec_dim = rows ? nrows : ncols, ind_dim = rows ? ncols : nrows;
      if (rec->nvec > 0 && (rec->first_vec < 0 || (int64_t)rec->first_vec + rec->nvec > vec_dim))
        return false;
      for (int64_t k = 0; k < rec->nnz; k++)
        if (rec->vecind[k] < 0 || rec->vecind[k] >= ind_dim) return false;
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int cache_create(klvenv *env, lp_pending **slot, int col_base, int row_base) {
  cache_destroy(env, slot);
  auto *rec = (lp_pending *)env_calloc(env, 1, sizeof(lp_pending));
  if (!rec) return KLVERR_NO_MEMORY;
  rec->col_base = col_base;
  rec->row_base = row_base;
  rec->empty = 1;
  rec->first_vec = -1;
  *slot = rec;
  return 0;
}

void cache_reset(klvenv *env, lp_pending *rec) {
  if (!rec) return;
  mem_allocator *a = env_allocator(env);
  env_free_and_null(env, rec->obj);
  env_free_and_null(env, rec->lb);
  env_free_and_null(env, rec->ub);
  env_free_and_null(env, rec->ctype);
  nameset_free(a, &rec->colnames);
  env_free_and_null(env, rec->rhs);
  env_free_and_null(env, rec->sense);
  env_free_and_null(env, rec->rngval);
  nameset_free(a, &rec->rownames);
  env_free_and_null(env, rec->trip_row);
  env_free_and_null(env, rec->trip_col);
  env_free_and_null(env, rec->vecbeg);
  env_free_and_null(env, rec->vecind);
  env_free_and_null(env, rec->val);
  env_free_and_null(env, rec->qrow);
  env_free_and_null(env, rec->qcol);
  env_free_and_null(env, rec->qval);
  rec->ncols = rec->colcap = rec->nrows = rec->rowcap = 0;
  rec->coef_mode = CACHE_COEF_NONE;
  rec->first_vec = -1;
  rec->vecs_added = 0;
  rec->nnz = rec->nzcap = 0;
  rec->nvec = rec->veccap = 0;
  rec->nqterms = rec->qcap = 0;
  rec->empty = 1;
}

void cache_destroy(klvenv *env, lp_pending **slot) {
  if (!slot || !*slot) return;
  cache_reset(env, *slot);
  env_free_and_null(env, *slot);
}

lp_pending *cache_get(klvenv *, const klvlp *lp) {
  return (lp && lp->data) ? lp->data->pending : nullptr;
}

// ---------------------------------------------------------------- columns and rows

int cache_new_cols(klvenv *env, klvlp *lp, int n, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names) {
  if (n == 0) return 0;
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  lp_pending *rec = lp->data->pending;
  if (!rec) return KLVERR_NO_MEMORY;
  bool was_empty = start(lp, rec);
  int st = grow_cols(env, rec, n);
  if (st) {
    unstart(rec, was_empty);
    return st;
  }
  int k0 = rec->ncols;
  uint64_t work = 0;
  for (int k = 0; k < n; k++) {
    rec->obj[k0 + k] = obj ? obj[k] : 0.0;
    rec->lb[k0 + k] = lb ? lb[k] : 0.0;
    rec->ub[k0 + k] = ub ? ub[k] : ((ctype && ctype[k] == 'B') ? 1.0 : LP_INFBOUND);
  }
  work += (obj ? 2 : 1) * (uint64_t)n + (lb ? 2 : 1) * (uint64_t)n + (ub ? 2 : 1) * (uint64_t)n;
  if (ctype && !rec->ctype) {
    rec->ctype = env_alloc_array<char>(env, rec->colcap > 0 ? rec->colcap : 1);
    if (!rec->ctype) {
      unstart(rec, was_empty);
      return KLVERR_NO_MEMORY;
    }
    if (k0 > 0) memset(rec->ctype, 'C', (size_t)k0);
    work += (uint64_t)k0;
  }
  if (rec->ctype) {
    for (int k = 0; k < n; k++) rec->ctype[k0 + k] = ctype ? ctype[k] : 'C';
    work += (uint64_t)n;
  }
  st = add_names(env, rec, &rec->colnames, lp->data->colnames, k0, rec->colcap, rec->col_base,
                 'x', n, names);
  detclock_charge(env_clock(env), work);
  if (st) {
    unstart(rec, was_empty);
    return st;
  }
  rec->ncols += n;
  return 0;
}

int cache_new_rows(klvenv *env, klvlp *lp, int n, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names) {
  if (n == 0) return 0;
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  lp_pending *rec = lp->data->pending;
  if (!rec) return KLVERR_NO_MEMORY;
  bool was_empty = start(lp, rec);
  int st = grow_rows(env, rec, n);
  if (st) {
    unstart(rec, was_empty);
    return st;
  }
  int k0 = rec->nrows;
  for (int k = 0; k < n; k++) {
    rec->rhs[k0 + k] = rhs ? rhs[k] : 0.0;
    rec->sense[k0 + k] = sense ? sense[k] : 'E';
    rec->rngval[k0 + k] = rngval ? rngval[k] : 0.0;
  }
  uint64_t work = (rhs ? 2 : 1) * (uint64_t)n + (sense ? 2 : 1) * (uint64_t)n +
                  (rngval ? 2 : 1) * (uint64_t)n;
  st = add_names(env, rec, &rec->rownames, lp->data->rownames, k0, rec->rowcap, rec->row_base,
                 'c', n, names);
  detclock_charge(env_clock(env), work);
  if (st) {
    unstart(rec, was_empty);
    return st;
  }
  rec->nrows += n;
  return 0;
}

// ---------------------------------------------------------------- coefficients

int cache_to_triplets(klvenv *env, lp_pending *rec) {
  if (rec->coef_mode != CACHE_COEF_ROWS && rec->coef_mode != CACHE_COEF_COLS) return 0;
  int64_t cap = rec->nzcap > 0 ? rec->nzcap : 1;
  int *tr = env_alloc_array<int>(env, cap);
  int *tc = env_alloc_array<int>(env, cap);
  if (!tr || !tc) {
    env_free_and_null(env, tr);
    env_free_and_null(env, tc);
    return KLVERR_NO_MEMORY;
  }
  bool rows = rec->coef_mode == CACHE_COEF_ROWS;
  for (int j = 0; j < rec->nvec; j++) {
    int64_t e = j + 1 < rec->nvec ? rec->vecbeg[j + 1] : rec->nnz;
    for (int64_t p = rec->vecbeg[j]; p < e; p++) {
      tr[p] = rows ? rec->first_vec + j : rec->vecind[p];
      tc[p] = rows ? rec->vecind[p] : rec->first_vec + j;
    }
  }
  // Entries before the first vector's begin (none by construction) keep no meaning.
  env_free_and_null(env, rec->vecbeg);
  env_free_and_null(env, rec->vecind);
  rec->trip_row = tr;
  rec->trip_col = tc;
  rec->nvec = rec->veccap = 0;
  rec->coef_mode = CACHE_COEF_TRIPLETS;
  rec->vecs_added = 0;
  rec->first_vec = -1;
  return 0;
}

int cache_new_nzs(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                  const double *vals) {
  if (count == 0 || !rows || !cols || !vals) return 0;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  lp_pending *rec = lp->data->pending;
  if (!rec) return KLVERR_NO_MEMORY;
  bool was_empty = start(lp, rec);
  int st = cache_to_triplets(env, rec);
  if (!st) st = grow_triplets(env, rec, count);
  if (st) {
    unstart(rec, was_empty);
    return st;
  }
  rec->coef_mode = CACHE_COEF_TRIPLETS;
  for (int64_t k = 0; k < count; k++) {
    rec->trip_row[rec->nnz + k] = rows[k];
    rec->trip_col[rec->nnz + k] = cols[k];
    rec->val[rec->nnz + k] = vals[k];
  }
  rec->nnz += count;
  detclock_charge(env_clock(env), 6 * (uint64_t)count);
  return 0;
}

namespace {

int new_block_coefs(klvenv *env, klvlp *lp, bool by_row, int first, int k, int64_t nzend,
                    const int64_t *begins, const int *ind, const double *vals) {
  if (k == 0 || !begins || !ind || !vals) return 0;
  if (k < 0 || first < 0) return KLVERR_BAD_ARGUMENT;
  // The begins must describe entries inside the caller's arrays.
  if (begins[0] < 0 || nzend < begins[0]) return KLVERR_INDEX_RANGE;
  for (int j = 1; j < k; j++)
    if (begins[j] < begins[j - 1] || begins[j] > nzend) return KLVERR_INDEX_RANGE;
  lp_pending *rec = lp->data->pending;
  if (!rec) return KLVERR_NO_MEMORY;
  bool was_empty = start(lp, rec);
  int mode = by_row ? CACHE_COEF_ROWS : CACHE_COEF_COLS;
  int64_t entries = nzend - begins[0];
  int st = 0;
  bool consecutive = rec->nvec == 0 || (int64_t)first == (int64_t)rec->first_vec + rec->nvec;
  if ((rec->coef_mode == CACHE_COEF_NONE || rec->coef_mode == mode) && consecutive) {
    if ((st = grow_block(env, rec, k, entries, by_row ? 1046 : 1047))) {
      unstart(rec, was_empty);
      return st;
    }
    rec->coef_mode = mode;
    if (rec->first_vec < 0 || rec->nvec == 0) rec->first_vec = first;
    for (int j = 0; j < k; j++) {
      int64_t e = j + 1 < k ? begins[j + 1] : nzend;
      rec->vecbeg[rec->nvec + j] = rec->nnz;
      int64_t len = e - begins[j];
      if (len > 0) {
        memcpy(rec->vecind + rec->nnz, ind + begins[j], (size_t)len * sizeof(int));
        memcpy(rec->val + rec->nnz, vals + begins[j], (size_t)len * sizeof(double));
      }
      rec->nnz += len;
    }
    rec->nvec += k;
    rec->vecs_added += k;
    detclock_charge(env_clock(env), (by_row ? 2 : 3) * (uint64_t)k + 4 * (uint64_t)entries);
    return 0;
  }
  if ((st = cache_to_triplets(env, rec)) || (st = grow_triplets(env, rec, entries))) {
    unstart(rec, was_empty);
    return st;
  }
  rec->coef_mode = CACHE_COEF_TRIPLETS;
  for (int j = 0; j < k; j++) {
    int64_t e = j + 1 < k ? begins[j + 1] : nzend;
    for (int64_t p = begins[j]; p < e; p++) {
      rec->trip_row[rec->nnz] = by_row ? first + j : ind[p];
      rec->trip_col[rec->nnz] = by_row ? ind[p] : first + j;
      rec->val[rec->nnz] = vals[p];
      rec->nnz++;
    }
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)k + 5 * (uint64_t)entries);
  return 0;
}

}  // namespace

int cache_new_col_coefs(klvenv *env, klvlp *lp, int first, int k, int64_t nzend,
                        const int64_t *begins, const int *rows, const double *vals) {
  return new_block_coefs(env, lp, false, first, k, nzend, begins, rows, vals);
}

int cache_new_row_coefs(klvenv *env, klvlp *lp, int first, int k, int64_t nzend,
                        const int64_t *begins, const int *cols, const double *vals) {
  return new_block_coefs(env, lp, true, first, k, nzend, begins, cols, vals);
}

int cache_new_qterms(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                     const double *vals) {
  if (count == 0 || !rows || !cols || !vals) return 0;
  if (count < 0 || count > INT64_MAX / 2) return KLVERR_BAD_ARGUMENT;
  lp_pending *rec = lp->data->pending;
  if (!rec) return KLVERR_NO_MEMORY;
  bool was_empty = start(lp, rec);
  if (rec->qcap - 2 * count < rec->nqterms) {
    int64_t cap =
        grown_capacity(rec->qcap, rec->nqterms, 2 * count, hint_of(env, 4002, 200), 500, false);
    if (cap < 0 || !regrow(env, rec->qrow, cap) || !regrow(env, rec->qcol, cap) ||
        !regrow(env, rec->qval, cap)) {
      unstart(rec, was_empty);
      return KLVERR_NO_MEMORY;
    }
    rec->qcap = cap;
  }
  for (int64_t k = 0; k < count; k++) {
    int64_t at = rec->nqterms;
    rec->qrow[at] = rows[k];
    rec->qcol[at] = cols[k];
    rec->qval[at] = vals[k];
    rec->nqterms++;
    if (rows[k] != cols[k]) {
      rec->qrow[at + 1] = cols[k];
      rec->qcol[at + 1] = rows[k];
      rec->qval[at + 1] = vals[k];
      rec->nqterms++;
    }
  }
  detclock_charge(env_clock(env), 9 * (uint64_t)count);
  return 0;
}

// ---------------------------------------------------------------- merging

int cache_needs_flush(const lp_pending *rec) {
  if (!rec || rec->empty) return 0;
  auto over = [](int64_t held, int64_t base) { return held > (base > 10 ? base : 10); };
  return (over(rec->ncols, rec->col_base) || over(rec->nrows, rec->row_base) ||
          over(rec->nnz, rec->nz_base) || over(rec->nqterms, rec->nz_base))
             ? 1
             : 0;
}

int cache_flush(klvenv *env, klvlp *lp, int notify) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_pending *rec = lp->data->pending;
  if (!rec || rec->empty) return 0;
  if (nothing_pending(rec)) {
    cache_reset(env, rec);
    return 0;
  }
  lp_data *d = lp->data;
  int r0 = d->nrows, c0 = d->ncols;
  // Pending coefficients name items of the problem as it will be after the
  // merge; entries outside it can never be merged.
  if (!coefs_in_range(rec, (int64_t)r0 + rec->nrows, (int64_t)c0 + rec->ncols)) {
    cache_reset(env, rec);
    return KLVERR_INDEX_RANGE;
  }
  // A block on stored columns or rows is merged as triplets (which handle
  // positions that are already stored).
  if ((rec->coef_mode == CACHE_COEF_COLS && rec->nvec > 0 && rec->first_vec < c0) ||
      (rec->coef_mode == CACHE_COEF_ROWS && rec->nvec > 0 && rec->first_vec < r0)) {
    int st = cache_to_triplets(env, rec);
    if (st) return st;
  }
  lp_merge_log log;
  lp_merge_begin(lp, &log);
  int st = 0;
  if (rec->ncols > 0) {
    if (notify) lp_discard_derived(env, lp, LPCHG_FLUSHCOLS);
    st = lp_append_cols(env, lp, rec->ncols, rec->obj, rec->lb, rec->ub, rec->ctype,
                        rec->colnames ? nameset_names(rec->colnames) : nullptr);
  }
  if (!st && rec->nrows > 0) {
    if (notify) lp_discard_derived(env, lp, LPCHG_ADDROWS);
    st = lp_append_rows(env, lp, rec->nrows, rec->rhs, rec->sense, rec->rngval,
                        rec->rownames ? nameset_names(rec->rownames) : nullptr, 0);
  }
  bool coefs = rec->nnz > 0;
  if (!st && coefs) {
    switch (rec->coef_mode) {
      case CACHE_COEF_TRIPLETS:
        if (notify) lp_discard_derived(env, lp, LPCHG_COEFLIST);
        st = lp_insert_coef_triplets_log(env, lp, rec->nnz, rec->trip_row, rec->trip_col,
                                         rec->val, &log);
        break;
      case CACHE_COEF_ROWS:
        if (notify) lp_discard_derived(env, lp, LPCHG_COEFLIST);
        st = lp_insert_row_coefs_log(env, lp, rec->first_vec, rec->nvec, rec->nnz, rec->vecbeg,
                                     rec->vecind, rec->val, 0, &log);
        break;
      case CACHE_COEF_COLS:
        if (notify) lp_discard_derived(env, lp, LPCHG_COEF);
        st = lp_fill_new_cols(env, lp, rec->first_vec, rec->nvec, rec->nnz, rec->vecbeg,
                              rec->vecind, rec->val);
        break;
      default:
        break;
    }
  }
  if (!st && coefs) {
    if (rec->ncols > 0) ws_dual_start_new_cols(env, lp, c0);
    if (rec->nrows > 0) ws_primal_start_new_rows(env, lp, r0);
  }
  if (!st && rec->nqterms > 0) st = qp_add_terms(env, lp, rec->nqterms, rec->qrow, rec->qcol, rec->qval);
  if (st) {
    lp_merge_rollback(env, lp, &log);
    return st;
  }
  lp_merge_commit(env, lp, &log);
  cache_reset(env, rec);
  return 0;
}

// ---------------------------------------------------------------- setters

namespace {
int col_pos(const lp_pending *rec, int col) {
  if (!rec || rec->empty) return -1;
  int64_t k = (int64_t)col - rec->col_base;
  return (k >= 0 && k < rec->ncols) ? (int)k : -1;
}
int row_pos(const lp_pending *rec, int row) {
  if (!rec || rec->empty) return -1;
  int64_t k = (int64_t)row - rec->row_base;
  return (k >= 0 && k < rec->nrows) ? (int)k : -1;
}
}  // namespace

double cache_set_bounds(lp_pending *rec, int col, int which, double value) {
  int k = col_pos(rec, col);
  if (k < 0) return value;
  if (which == 'L' || which == 'B') rec->lb[k] = value;
  if (which == 'U' || which == 'B') rec->ub[k] = value;
  return value;
}

void cache_set_obj(lp_pending *rec, int col, double value) {
  int k = col_pos(rec, col);
  if (k >= 0) rec->obj[k] = value;
}

int cache_set_ctype(klvenv *env, lp_pending *rec, int col, int type) {
  int k = col_pos(rec, col);
  if (k < 0) return 0;
  if (!rec->ctype) {
    rec->ctype = env_alloc_array<char>(env, rec->colcap > 0 ? rec->colcap : 1);
    if (!rec->ctype) return KLVERR_NO_MEMORY;
    memset(rec->ctype, 'C', (size_t)rec->ncols);
  }
  char old = rec->ctype[k];
  if ((old == 'S' || old == 'N') && (type == 'B' || type == 'C' || type == 'I')) rec->lb[k] = 0.0;
  rec->ctype[k] = (char)type;
  return 0;
}

void cache_set_rhs(lp_pending *rec, int row, double value) {
  int k = row_pos(rec, row);
  if (k >= 0) rec->rhs[k] = value;
}

void cache_set_rngval(lp_pending *rec, int row, double value) {
  int k = row_pos(rec, row);
  if (k >= 0) rec->rngval[k] = value;
}

void cache_set_sense(lp_pending *rec, int row, int sense) {
  int k = row_pos(rec, row);
  if (k >= 0) rec->sense[k] = (char)sense;
}

namespace {
int rename_pending(klvenv *env, lp_pending *rec, bool cols, const nameset *stored, int count,
                   const int *indices, const char *const *names) {
  if (!rec || count == 0) return 0;
  if (count < 0 || !indices || !names) return count < 0 ? KLVERR_NO_MEMORY : KLVERR_NULL_POINTER;
  int held = cols ? rec->ncols : rec->nrows;
  int base = cols ? rec->col_base : rec->row_base;
  int *pos = env_alloc_array<int>(env, count);
  if (!pos) return KLVERR_NO_MEMORY;
  int st = 0;
  for (int k = 0; k < count && !st; k++) {
    int64_t p = (int64_t)indices[k] - base;
    if (rec->empty || p < 0 || p >= held)
      st = KLVERR_INDEX_RANGE;
    else
      pos[k] = (int)p;
  }
  nameset **set = cols ? &rec->colnames : &rec->rownames;
  if (!st && !*set) {
    mem_allocator *a = env_allocator(env);
    int cap = cols ? rec->colcap : rec->rowcap;
    *set = nameset_create(a, cap, (int64_t)cap * 17, cols ? 'x' : 'c', 0, &st);
    if (*set) {
      nameset_set_growth_mode(*set, 0);
      nameset_set_default_high(*set, base);
      if (held > 0) st = nameset_add(a, *set, held, nullptr);
    } else if (!st) {
      st = KLVERR_NO_MEMORY;
    }
  }
  (void)stored;
  if (!st) st = nameset_rename(env_allocator(env), *set, count, pos, names);
  env_free(env, pos);
  return st;
}
}  // namespace

int cache_rename_cols(klvenv *env, klvlp *, lp_pending *rec, int, const nameset *stored,
                      int count, const int *indices, const char *const *names) {
  return rename_pending(env, rec, true, stored, count, indices, names);
}

int cache_rename_rows(klvenv *env, klvlp *, lp_pending *rec, int, const nameset *stored,
                      int count, const int *indices, const char *const *names) {
  return rename_pending(env, rec, false, stored, count, indices, names);
}

namespace {
int count_type(const lp_pending *rec, detclock *clock, char type) {
  if (!rec || !rec->ctype || rec->empty) return 0;
  int n = 0;
  for (int k = 0; k < rec->ncols; k++)
    if (rec->ctype[k] == type) n++;
  if (clock) detclock_charge(clock, (uint64_t)rec->ncols);
  return n;
}
}  // namespace

int cache_count_int(const lp_pending *rec, detclock *clock) { return count_type(rec, clock, 'I'); }
int cache_count_bin(const lp_pending *rec, detclock *clock) { return count_type(rec, clock, 'B'); }
int cache_count_semicont(const lp_pending *rec, detclock *clock) {
  return count_type(rec, clock, 'S');
}
int cache_count_semiint(const lp_pending *rec, detclock *clock) {
  return count_type(rec, clock, 'N');
}

// ---------------------------------------------------------------- marks

cache_mark cache_mark_take(const lp_pending *rec) {
  cache_mark m{};
  if (!rec) return m;
  m.empty = rec->empty;
  m.ncols = rec->ncols;
  m.nrows = rec->nrows;
  m.colnames = rec->colnames ? nameset_count(rec->colnames) : -1;
  m.rownames = rec->rownames ? nameset_count(rec->rownames) : -1;
  m.coef_mode = rec->coef_mode;
  m.first_vec = rec->first_vec;
  m.vecs_added = rec->vecs_added;
  m.nvec = rec->nvec;
  m.nnz = rec->nnz;
  m.nqterms = rec->nqterms;
  return m;
}

void cache_mark_restore(lp_pending *rec, const cache_mark &m) {
  if (!rec) return;
  if (rec->empty) return;  // merged or emptied since: nothing of the mark is left
  if (rec->ncols > m.ncols) rec->ncols = m.ncols;
  if (rec->nrows > m.nrows) rec->nrows = m.nrows;
  if (rec->colnames && m.colnames >= 0 && nameset_count(rec->colnames) > m.colnames)
    nameset_truncate(rec->colnames, m.colnames);
  if (rec->rownames && m.rownames >= 0 && nameset_count(rec->rownames) > m.rownames)
    nameset_truncate(rec->rownames, m.rownames);
  if (rec->colnames && m.colnames < 0) nameset_truncate(rec->colnames, rec->ncols);
  if (rec->rownames && m.rownames < 0) nameset_truncate(rec->rownames, rec->nrows);
  if (rec->nnz > m.nnz) rec->nnz = m.nnz;
  if (rec->coef_mode == m.coef_mode) {
    if (rec->nvec > m.nvec) rec->nvec = m.nvec;
    if (rec->vecs_added > m.vecs_added) rec->vecs_added = m.vecs_added;
  } else if (m.coef_mode == CACHE_COEF_NONE) {
    rec->coef_mode = CACHE_COEF_NONE;
    rec->nvec = 0;
    rec->vecs_added = 0;
    rec->first_vec = -1;
    rec->nnz = 0;
  }
  if (rec->nqterms > m.nqterms) rec->nqterms = m.nqterms;
  if (m.empty && nothing_pending(rec)) rec->empty = 1;
}
