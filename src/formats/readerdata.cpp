// Reader problem data and its row tables, with the conversions the readers share.
#include "formats/readerdata.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsscan.h"
#include "kalvo.h"

namespace {

template <class T> bool regrow(klvenv *env, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *q = (T *)(p ? env_realloc(env, p, (size_t)n * sizeof(T)) : env_alloc(env, (size_t)n * sizeof(T)));
  if (!q) return false;
  p = q;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Row tables

rw_rowtable *rw_rowtable_create(klvenv *env, int rowspace, int64_t nzspace, int letter, int kind,
                                 int *status) {
  if (rowspace < 1) rowspace = 1;
  if (nzspace < 1) nzspace = 1;
  int st = 0;
  rw_rowtable *b = (rw_rowtable *)env_calloc(env, 1, sizeof(rw_rowtable));
  if (!b) {
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  b->kind = kind;
  bool ok = true;
  if (kind != RW_ROWS_SETS) {
    b->rhs = env_alloc_array<double>(env, rowspace);
    b->sense = env_alloc_array<char>(env, rowspace);
    ok = b->rhs && b->sense;
  }
  b->beg = env_alloc_array<int64_t>(env, (int64_t)rowspace + 1);
  b->ind = env_alloc_array<int>(env, nzspace);
  b->val = env_alloc_array<double>(env, nzspace);
  ok = ok && b->beg && b->ind && b->val;
  if (ok) {
    b->beg[0] = 0;
    b->beg[1] = 0;
    b->rowspace = rowspace;
    b->nzspace = nzspace;
    int64_t text = 17 * (int64_t)rowspace;
    b->names = nameset_create(env_allocator(env), rowspace, text, letter, 0, &st);
    if (b->names) {
      nameset_set_name_increment(b->names, 30000);
      nameset_set_text_increment(b->names, 510000);
      nameset_set_growth_mode(b->names, 0);
    } else {
      ok = false;
    }
  }
  if (ok && kind == RW_ROWS_INDICATOR) {
    b->indvar = env_alloc_array<int>(env, rowspace);
    b->indtype = env_alloc_array<int>(env, rowspace);
    b->indval = env_calloc_array<double>(env, rowspace);
    ok = b->indvar && b->indtype && b->indval;
  }
  if (ok && kind == RW_ROWS_SETS) {
    b->settype = env_alloc_array<char>(env, rowspace);
    ok = b->settype != nullptr;
  }
  if (!ok) {
    rw_rowtable_free(env, &b);
    if (status) *status = st ? st : KLVERR_NO_MEMORY;
    return nullptr;
  }
  if (status) *status = 0;
  return b;
}

void rw_rowtable_clear(rw_rowtable *b) {
  if (!b) return;
  b->rows = 0;
  b->nnz = 0;
  b->beg[0] = 0;
  b->beg[1] = 0;
  nameset_clear(b->names);
}

void rw_rowtable_free(klvenv *env, rw_rowtable **holder) {
  if (!holder || !*holder) return;
  rw_rowtable *b = *holder;
  env_free_and_null(env, b->beg);
  env_free_and_null(env, b->ind);
  env_free_and_null(env, b->val);
  env_free_and_null(env, b->sense);
  env_free_and_null(env, b->rhs);
  env_free_and_null(env, b->indvar);
  env_free_and_null(env, b->indtype);
  env_free_and_null(env, b->indval);
  env_free_and_null(env, b->settype);
  nameset_free(env_allocator(env), &b->names);
  env_free(env, b);
  *holder = nullptr;
}

int rw_rowtable_grow_rows(klvenv *env, rw_rowtable *b) {
  int64_t grown = (int64_t)((double)b->rowspace * 1.2 + 100);
  if (grown > INT_MAX) grown = INT_MAX;
  if (grown <= b->rowspace) return KLVERR_LIMITS_TOO_BIG;
  int n = (int)grown;
  if (b->kind != RW_ROWS_SETS && (!regrow(env, b->rhs, n) || !regrow(env, b->sense, n)))
    return KLVERR_NO_MEMORY;
  if (!regrow(env, b->beg, (int64_t)n + 1)) return KLVERR_NO_MEMORY;
  if (b->kind == RW_ROWS_INDICATOR) {
    if (!regrow(env, b->indvar, n) || !regrow(env, b->indtype, n) || !regrow(env, b->indval, n))
      return KLVERR_NO_MEMORY;
    for (int i = b->rowspace; i < n; i++) b->indval[i] = 0;
  }
  if (b->kind == RW_ROWS_SETS && !regrow(env, b->settype, n)) return KLVERR_NO_MEMORY;
  b->rowspace = n;
  return 0;
}

int rw_rowtable_grow_nonzeros(klvenv *env, rw_rowtable *b, int **ind_at, double **val_at) {
  double want = (double)b->nzspace * 1.2 + 100;
  int64_t grown = want >= 9.2e18 ? INT64_MAX : (int64_t)want;
  if (grown <= b->nzspace) return KLVERR_LIMITS_TOO_BIG;
  if (!regrow(env, b->ind, grown) || !regrow(env, b->val, grown)) return KLVERR_NO_MEMORY;
  b->nzspace = grown;
  if (ind_at) *ind_at = b->ind + b->nnz;
  if (val_at) *val_at = b->val + b->nnz;
  return 0;
}

int rw_rowtable_merge_duplicates(klvenv *env, rw_rowtable *b, int ncols) {
  if (!b || b->rows < 1) return 0;
  if (ncols < 0) return KLVERR_BAD_ARGUMENT;
  int64_t *where = env_alloc_array<int64_t>(env, (int64_t)ncols + 1);
  if (!where) return KLVERR_NO_MEMORY;
  for (int j = 0; j <= ncols; j++) where[j] = -1;
  int64_t out = 0;
  for (int i = 0; i < b->rows; i++) {
    int64_t start = b->beg[i], end = b->beg[i + 1];
    b->beg[i] = out;
    int64_t row_first = out;
    for (int64_t k = start; k < end; k++) {
      int j = b->ind[k];
      if (j < 0 || j >= ncols) {  // kept as it is
        b->ind[out] = j;
        b->val[out++] = b->val[k];
        continue;
      }
      if (where[j] >= row_first) {
        b->val[where[j]] += b->val[k];
      } else {
        where[j] = out;
        b->ind[out] = j;
        b->val[out++] = b->val[k];
      }
    }
    for (int64_t k = row_first; k < out; k++)
      if (b->ind[k] >= 0 && b->ind[k] < ncols) where[b->ind[k]] = -1;
  }
  b->beg[b->rows] = out;
  b->nnz = out;
  detclock_charge(env_clock(env), 2 * (uint64_t)b->rows);
  env_free(env, where);
  return 0;
}

void rw_rowtable_take(klvenv *env, rw_rowtable **holder, int *rows, int64_t *nnz,
                         int64_t **beg, int **ind, double **val, char **sense, double **rhs,
                         int **indvar, int **indtype, double **indval, char **settype,
                         nameset **names, int *rowspace, int64_t *nzspace) {
  if (!holder || !*holder) return;
  rw_rowtable *b = *holder;
  auto hand = [](auto *out, auto *&field) {
    if (out) {
      *out = field;
      field = nullptr;
    }
  };
  if (rows) *rows = b->rows;
  if (nnz) *nnz = b->nnz;
  if (rowspace) *rowspace = b->rowspace;
  if (nzspace) *nzspace = b->nzspace;
  hand(beg, b->beg);
  hand(ind, b->ind);
  hand(val, b->val);
  hand(sense, b->sense);
  hand(rhs, b->rhs);
  hand(indvar, b->indvar);
  hand(indtype, b->indtype);
  hand(indval, b->indval);
  hand(settype, b->settype);
  hand(names, b->names);
  rw_rowtable_free(env, holder);
}

// ---------------------------------------------------------------------------
// Rows to columns

int lp_rows_to_columns(klvenv *env, const int64_t *beg, const int64_t *end, const int *ind,
                       const double *val, int ncols, int nrows, int colroom, int64_t nzroom,
                       int64_t **colbeg, int **colcnt, int **rowind, double **rowval) {
  *colbeg = nullptr;
  *colcnt = nullptr;
  *rowind = nullptr;
  *rowval = nullptr;
  if (ncols < 0 || nrows < 0) return KLVERR_BAD_ARGUMENT;
  if (colroom < ncols) colroom = ncols;
  auto row_end = [&](int i) { return end ? end[i] : beg[i + 1]; };
  int64_t nnz = 0;
  for (int i = 0; i < nrows; i++) {
    if (row_end(i) < beg[i]) return KLVERR_BAD_ARGUMENT;
    nnz += row_end(i) - beg[i];
  }
  if (nzroom < nnz) nzroom = nnz;
  int64_t *cb = env_calloc_array<int64_t>(env, (int64_t)colroom + 1);
  int *cc = env_calloc_array<int>(env, colroom > 0 ? colroom : 1);
  int *ri = env_alloc_array<int>(env, nzroom > 0 ? nzroom : 1);
  double *rv = env_alloc_array<double>(env, nzroom > 0 ? nzroom : 1);
  // last[j]: the position of column j's entry in the row being placed.
  int64_t *last = env_alloc_array<int64_t>(env, ncols > 0 ? ncols : 1);
  int st = 0;
  if (!cb || !cc || !ri || !rv || !last) st = KLVERR_NO_MEMORY;
  // Counts, with a column written twice in a row counted once.
  for (int j = 0; !st && j < ncols; j++) last[j] = -1;
  for (int i = 0; !st && i < nrows; i++)
    for (int64_t k = beg[i]; k < row_end(i); k++) {
      int j = ind[k];
      if (j < 0 || j >= ncols) {
        st = KLVERR_INDEX_RANGE;
        break;
      }
      if (last[j] != i) {
        last[j] = i;
        cc[j]++;
      }
    }
  if (!st) {
    int64_t at = 0;
    for (int j = 0; j < ncols; j++) {
      cb[j] = at;
      at += cc[j];
      last[j] = -1;
    }
    for (int j = ncols; j <= colroom; j++) cb[j] = at;
    // Fill in row order; cc[j] is rebuilt as the fill cursor.
    for (int j = 0; j < ncols; j++) cc[j] = 0;
    for (int i = 0; i < nrows; i++)
      for (int64_t k = beg[i]; k < row_end(i); k++) {
        int j = ind[k];
        int64_t here = cb[j] + cc[j] - 1;
        if (last[j] >= 0 && cc[j] > 0 && ri[here] == i) {
          rv[here] += val[k];
        } else {
          ri[cb[j] + cc[j]] = i;
          rv[cb[j] + cc[j]] = val[k];
          cc[j]++;
          last[j] = i;
        }
      }
    detclock_charge(env_clock(env), 3 * (uint64_t)nnz + 2 * (uint64_t)ncols);
  }
  env_free(env, last);
  if (st) {
    env_free(env, cb);
    env_free(env, cc);
    env_free(env, ri);
    env_free(env, rv);
    return st;
  }
  *colbeg = cb;
  *colcnt = cc;
  *rowind = ri;
  *rowval = rv;
  return 0;
}

// ---------------------------------------------------------------------------
// Quadratic entries to columns

int qp_triplets_to_columns(klvenv *env, int64_t n, int ncols, int64_t *begins, int *counts,
                           int *rowind, double *value, const int *colof, int64_t *work,
                           const nameset *colnames, const char *what, int report) {
  (void)what;  // the matrix the entries belong to; the message names the pair
  if (n < 0 || ncols < 0) return KLVERR_BAD_ARGUMENT;
  for (int64_t k = 0; k < n; k++)
    if (colof[k] < 0 || colof[k] >= ncols || rowind[k] < 0 || rowind[k] >= ncols)
      return KLVERR_INDEX_RANGE;
  struct entry {
    int row;
    double val;
  };
  entry *col = env_alloc_array<entry>(env, n > 0 ? n : 1);
  if (!col) return KLVERR_NO_MEMORY;
  // Counting sort by column (stable), then each column by row (stable, so
  // repeated pairs are summed in input order).
  for (int j = 0; j <= ncols; j++) begins[j] = 0;
  for (int64_t k = 0; k < n; k++) begins[colof[k] + 1]++;
  for (int j = 0; j < ncols; j++) begins[j + 1] += begins[j];
  for (int j = 0; j < ncols; j++) work[j] = begins[j];
  for (int64_t k = 0; k < n; k++) col[work[colof[k]]++] = {rowind[k], value[k]};
  int st = 0;
  int64_t out = 0;
  for (int j = 0; j < ncols && !st; j++) {
    int64_t b = begins[j], e = begins[j + 1];
    std::stable_sort(col + b, col + e, [](const entry &x, const entry &y) { return x.row < y.row; });
    int64_t start = out;
    for (int64_t k = b; k < e; k++) {
      if (out > start && rowind[out - 1] == col[k].row) {
        if (report) {
          char b1[NAMESET_DEFAULT_NAME_SIZE], b2[NAMESET_DEFAULT_NAME_SIZE];
          const char *n1 = colnames ? nameset_get_or_default(colnames, col[k].row, b1) : nullptr;
          const char *n2 = colnames ? nameset_get_or_default(colnames, j, b2) : nullptr;
          if (!n1) std::snprintf(b1, sizeof b1, "x%d", col[k].row + 1), n1 = b1;
          if (!n2) std::snprintf(b2, sizeof b2, "x%d", j + 1), n2 = b2;
          mps_printf(env, MPS_CH_ERROR, "KALVO Error %5d: Duplicate entry for pair '%s' and '%s'.\n",
                     KLVERR_Q_DUP_ENTRY, n1, n2);
          st = -KLVERR_Q_DUP_ENTRY;
          break;
        }
        value[out - 1] += col[k].val;
      } else {
        rowind[out] = col[k].row;
        value[out++] = col[k].val;
      }
    }
    begins[j] = start;
    counts[j] = (int)(out - start);
  }
  begins[ncols] = out;
  detclock_charge(env_clock(env), 3 * (uint64_t)n + 2 * (uint64_t)ncols);
  env_free(env, col);
  return st;
}

// ---------------------------------------------------------------------------
// Special ordered sets

void sos_default_weights(klvenv *env, int nsets, const int64_t *begins, double *weights,
                         const nameset *names) {
  int64_t warned = 0;
  for (int s = 0; s < nsets; s++) {
    bool all_zero = true;
    for (int64_t k = begins[s]; k < begins[s + 1] && all_zero; k++)
      all_zero = std::fabs(weights[k]) <= 1e-13;
    if (!all_zero) continue;
    for (int64_t k = begins[s]; k < begins[s + 1]; k++) weights[k] = (double)(k - begins[s] + 1);
    if (++warned <= 5) {
      char buf[NAMESET_DEFAULT_NAME_SIZE];
      const char *nm = names ? nameset_get_or_default(names, s, buf) : nullptr;
      mps_printf(env, MPS_CH_WARNING, "Default weights 1, 2,... generated for set '%.255s'\n",
                 nm ? nm : "");
    } else if (warned == 6) {
      mps_printf(env, MPS_CH_WARNING, "Default weight warnings in excess of 5 not printed.\n");
    }
  }
  if (nsets > 0) detclock_charge(env_clock(env), (uint64_t)begins[nsets] + (uint64_t)nsets);
}

// ---------------------------------------------------------------------------
// Quadratic constraints

void rw_qc_store_free(klvenv *env, rw_qc_store **holder) {
  if (!holder || !*holder) return;
  rw_qc_store *s = *holder;
  for (int i = 0; i < s->count; i++) {
    rw_qconstr &c = s->cons[i];
    env_free_and_null(env, c.linind);
    env_free_and_null(env, c.linval);
    env_free_and_null(env, c.qrow);
    env_free_and_null(env, c.qcol);
    env_free_and_null(env, c.qval);
  }
  env_free_and_null(env, s->cons);
  nameset_free(env_allocator(env), &s->names);
  env_free(env, s);
  *holder = nullptr;
}

// ---------------------------------------------------------------------------
// The record

void rw_problem_data_init(klvenv *env, rw_problem_data *rd) {
  std::memset(rd, 0, sizeof *rd);
  int cols = param_int(env, 1047), rows = param_int(env, 1046);
  int64_t nz = param_long(env, 1048), qnz = param_long(env, 4002);
  rd->colspace = cols < 0 ? 100 : cols;
  rd->rowspace = rows < 0 ? 100 : rows;
  rd->nzspace = nz < 0 ? 500 : nz;
  rd->colnamespace = 17 * (int64_t)rd->colspace;
  rd->rownamespace = 17 * (int64_t)rd->rowspace;
  rd->qnz = qnz < 0 ? 200 : qnz;
}

void rw_problem_data_release(klvenv *env, rw_problem_data *rd) {
  if (!rd) return;
  for (int i = 0; rd->pwl && i < rd->npwl; i++) {
    env_free_and_null(env, rd->pwl[i].x);
    env_free_and_null(env, rd->pwl[i].y);
  }
  env_free_and_null(env, rd->pwl);
  for (void **p : {(void **)&rd->obj, (void **)&rd->rhs, (void **)&rd->sense, (void **)&rd->matbeg,
                   (void **)&rd->matcnt, (void **)&rd->matind, (void **)&rd->matval,
                   (void **)&rd->lb, (void **)&rd->ub, (void **)&rd->rngval,
                   (void **)&rd->colname, (void **)&rd->colnamestore, (void **)&rd->rowname,
                   (void **)&rd->rownamestore, (void **)&rd->probname, (void **)&rd->objname,
                   (void **)&rd->rhsname, (void **)&rd->rngname, (void **)&rd->bndname,
                   (void **)&rd->ctype, (void **)&rd->sostype, (void **)&rd->sosbeg,
                   (void **)&rd->sosind, (void **)&rd->soswt, (void **)&rd->sosextra,
                   (void **)&rd->qmatbeg, (void **)&rd->qmatcnt, (void **)&rd->qmatind,
                   (void **)&rd->qmatval, (void **)&rd->cstat, (void **)&rd->rstat,
                   (void **)&rd->setname, (void **)&rd->setnamestore, (void **)&rd->setmark,
                   (void **)&rd->setkind, (void **)&rd->setbeg, (void **)&rd->setcnt,
                   (void **)&rd->setind, (void **)&rd->setval})
    env_free_and_null(env, *p);
  nameset_free(env_allocator(env), &rd->sosname);
  rw_rowtable_free(env, &rd->usercuts);
  rw_rowtable_free(env, &rd->lazycons);
  rw_rowtable_free(env, &rd->indicators);
  rw_qc_store_free(env, &rd->qcons);
  std::memset(rd, 0, sizeof *rd);
}
