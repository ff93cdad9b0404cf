// Problem utilities: room in a problem's arrays, matrix packing and search,
// names for writers, transposition with summed duplicates.
#include "util/lputil.h"

#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "qp/qp.h"
#include "util/defnames.h"

namespace {
constexpr int64_t INT32_LIMIT = 2147483647;
constexpr int64_t INT64_LIMIT = INT64_MAX;

// End of the entries of the last matrix column (0 without matrix columns).
int64_t matrix_end(const lp_data *d) {
  int n = d->ncols_rng;
  return n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
}

// A name set with default names for the n existing items.
int make_default_nameset(klvenv *env, nameset **holder, int capacity, int n, int letter) {
  int st = 0;
  mem_allocator *a = env_allocator(env);
  nameset *s = nameset_create(a, capacity, (int64_t)capacity * (n > 0 ? 8 : 17), letter, 0, &st);
  if (!s) return st ? st : KLVERR_NO_MEMORY;
  if (n > 0) st = nameset_add(a, s, n, nullptr);
  if (st) {
    nameset_free(a, &s);
    return st;
  }
  *holder = s;
  return 0;
}
}  // namespace

int64_t lp_grown_capacity(int64_t need, int64_t room, int growth, int64_t extra, int64_t cap) {
  double c;
  if (room >= 0)
    c = (double)need + (double)room;
  else if (growth)
    c = 1.2 * (double)need + (double)extra;
  else
    c = (double)need + (double)extra;
  if (c >= (double)cap) return cap;
  int64_t v = (int64_t)c;
  return v < need ? need : v;
}

int lp_reserve_dims(klvenv *env, klvlp *lp, int64_t cols, int64_t rows, int64_t nzs, int growth) {
  lp_data *d = lp->data;
  int64_t rowsum = rows + gc_num_constraints(env, lp);
  if (rows < 0 || cols < 0 || nzs < 0 || rowsum < 0 || rows > INT32_LIMIT ||
      cols > INT32_LIMIT || rowsum + qcp_num_constraints(env, lp) < 0)
    return KLVERR_OVERFLOW;
  int64_t ncol = d->colspace, nrow = d->rowspace, nnz = d->nzspace;
  bool grow = false;
  if (cols > d->colspace) {
    ncol = lp_grown_capacity(cols, param_int(env, 1047), growth, 100, INT32_LIMIT);
    grow = true;
  }
  if (rows > d->rowspace) {
    nrow = lp_grown_capacity(rows, param_int(env, 1046), growth, 100, INT32_LIMIT);
    grow = true;
  }
  if (nzs > d->nzspace) {
    nnz = lp_grown_capacity(nzs, param_long(env, 1048), growth, 500, INT64_LIMIT);
    grow = true;
  }
  if (!grow) return 0;
  return lp_grow_space(env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt, &d->matind,
                       &d->matval, &d->lb, &d->ub, &d->rngval, &d->ctype, (int)ncol, (int)nrow,
                       nnz);
}

int lp_reserve_space(klvenv *env, klvlp *lp, int a, int b, int r, int64_t z,
                     const char *const *colnames, const char *const *rownames,
                     const char *ctype) {
  lp_data *d = lp->data;
  if (a < 0 || b < 0 || r < 0 || z < 0) return KLVERR_BAD_ARGUMENT;
  int64_t u = 0;
  if (d->ncols_rng > 0) {
    int64_t need = z + matrix_end(d);
    if (need < 0 || need + r < 0) return KLVERR_OVERFLOW;
    if (d->nzspace < need + r) lp_compact_matrix(d, env_clock(env));
    u = matrix_end(d);
  }
  if (a > 0 && colnames && !d->colnames) {
    int st = make_default_nameset(env, &d->colnames, d->colspace, d->ncols, 'x');
    if (st) return st;
  }
  if (b > 0 && rownames && !d->rownames) {
    int st = make_default_nameset(env, &d->rownames, d->rowspace, d->nrows, 'c');
    if (st) return st;
  }
  if (r > 0 && !d->rngval) {
    d->rngval = env_calloc_array<double>(env, d->rowspace);
    if (!d->rngval) return KLVERR_NO_MEMORY;
  }
  if (a > 0 && ctype && !d->ctype) {
    d->ctype = env_alloc_array<char>(env, d->colspace);
    if (!d->ctype) return KLVERR_NO_MEMORY;
    memset(d->ctype, 'C', (size_t)d->colspace);
  }
  int64_t rows = (int64_t)b + d->nrows;
  int64_t nzs = z + u + r + d->rng_pending;
  int64_t cols = (int64_t)a + r + d->ncols_rng + d->rng_pending;
  if (nzs < 0) return KLVERR_OVERFLOW;
  return lp_reserve_dims(env, lp, cols, rows, nzs, 1);
}

void lp_compact_matrix(lp_data *d, detclock *clock) {
  int n = d->ncols_rng;
  bool packed = n == 0 || d->matbeg[0] == 0;
  for (int j = 0; packed && j + 1 < n; j++)
    if (d->matbeg[j] + d->matcnt[j] != d->matbeg[j + 1]) packed = false;
  if (clock) detclock_charge(clock, 2 * (uint64_t)n);
  if (packed) {
    if (d->matend)
      for (int j = 0; j < n; j++) d->matend[j] = d->matbeg[j] + d->matcnt[j];
    return;
  }
  int64_t pos = 0;
  uint64_t moved = 0;
  for (int j = 0; j < n; j++) {
    int64_t from = d->matbeg[j];
    int cnt = d->matcnt[j];
    if (from != pos && cnt > 0) {
      memmove(d->matind + pos, d->matind + from, (size_t)cnt * sizeof(int));
      memmove(d->matval + pos, d->matval + from, (size_t)cnt * sizeof(double));
    }
    d->matbeg[j] = pos;
    if (d->matend) d->matend[j] = pos + cnt;
    pos += cnt;
    moved += (uint64_t)cnt;
  }
  if (clock) detclock_charge(clock, moved);
}

void lp_col_find_row(const lp_data *d, int row, int col, int *found, int64_t *pos,
                     detclock *clock) {
  int64_t beg = d->matbeg[col], end = beg + d->matcnt[col];
  int64_t k = beg;
  for (; k < end; k++)
    if (d->matind[k] == row) break;
  if (clock) detclock_charge(clock, (uint64_t)(k - beg + 1));
  *found = k < end ? 1 : 0;
  *pos = k < end ? k : end;
}

int util_any_nonnull(const void *const *array, int64_t n) {
  if (!array) return 0;
  for (int64_t i = 0; i < n; i++)
    if (array[i]) return 1;
  return 0;
}

int util_names_or_default(klvenv *env, char **names, int64_t count, int letter,
                          const char *kind, char ***names_out, char **text_out,
                          int64_t *longest, int *created) {
  *names_out = nullptr;
  *text_out = nullptr;
  *created = 0;
  if (names) {
    int64_t best = longest ? *longest : 0;
    for (int64_t i = 0; i < count; i++) {
      int64_t len = names[i] ? (int64_t)strlen(names[i]) : 0;
      if (len > best) best = len;
    }
    if (longest) *longest = best;
    *names_out = names;
    return 0;
  }
  if (count <= 0) return 0;
  msg_printf(env, env->chan_warning, "Default %-6s names %c1, %c2 ... being created.\n", kind,
             letter, letter);
  int start = 0;
  int st = util_make_default_names(env_allocator(env), 0, count, names_out, count, text_out,
                                   nullptr, letter, nullptr, &start);
  if (st) {
    env_free_and_null(env, *names_out);
    env_free_and_null(env, *text_out);
    return st;
  }
  int digits = 1;
  for (int64_t v = count; v >= 10; v /= 10) digits++;
  if (longest && *longest < 1 + digits) *longest = 1 + digits;
  *created = 1;
  return 0;
}

int util_transpose_sum(klvenv *env, const int64_t *sbeg, const int64_t *send, const int *sind,
                       const double *sval, int t, int s, int64_t tlen, int64_t cap,
                       int64_t **tbeg, int **tcnt, int **tind, double **tval) {
  if (t < 0 || s < 0 || tlen < t || cap < 0) return KLVERR_BAD_ARGUMENT;
  *tbeg = env_alloc_array<int64_t>(env, tlen > 0 ? tlen : 1);
  *tcnt = env_alloc_array<int>(env, tlen > 0 ? tlen : 1);
  *tind = env_alloc_array<int>(env, cap > 0 ? cap : 1);
  *tval = env_alloc_array<double>(env, cap > 0 ? cap : 1);
  if (!*tbeg || !*tcnt || !*tind || !*tval) return KLVERR_NO_MEMORY;
  int64_t *beg = *tbeg;
  int *cnt = *tcnt;
  for (int k = 0; k < t; k++) {
    beg[k] = -1;  // mark: the last source vector that counted target k
    cnt[k] = 0;
  }
  auto vend = [&](int j) { return send ? send[j] : sbeg[j + 1]; };
  uint64_t work = 0;
  int64_t total = 0;
  for (int j = 0; j < s; j++) {
    for (int64_t p = sbeg[j]; p < vend(j); p++) {
      int k = sind[p];
      if (k < 0 || k >= t) return KLVERR_INDEX_RANGE;
      if (beg[k] != j) {
        beg[k] = j;
        cnt[k]++;
        total++;
      }
    }
    work += (uint64_t)(vend(j) - sbeg[j]) + 1;
  }
  if (total > cap) return KLVERR_BAD_ARGUMENT;
  int64_t run = 0;
  for (int k = 0; k < t; k++) {
    beg[k] = run;
    run += cnt[k];
    cnt[k] = 0;
  }
  for (int j = 0; j < s; j++) {
    for (int64_t p = sbeg[j]; p < vend(j); p++) {
      int k = sind[p];
      int64_t last = beg[k] + cnt[k] - 1;
      if (cnt[k] > 0 && (*tind)[last] == j) {
        (*tval)[last] += sval[p];
      } else {
        (*tind)[beg[k] + cnt[k]] = j;
        (*tval)[beg[k] + cnt[k]] = sval[p];
        cnt[k]++;
      }
    }
  }
  detclock_charge(env_clock(env), 2 * work + (uint64_t)t);
  return 0;
}

int64_t util_sum_duplicates(int *ind, double *val, int64_t first, int64_t end, int64_t dest,
                            int64_t *work, detclock *clock) {
  for (int64_t p = first; p < end; p++) work[ind[p]] = -1;
  int64_t removed = 0;
  for (int64_t p = first; p < end; p++) {
    int64_t &w = work[ind[p]];
    if (w < 0) {
      w = p;
    } else {
      val[w] += val[p];
      ind[p] = -1 - ind[p];  // marked for removal
      removed++;
    }
  }
  int64_t kept = 0;
  for (int64_t p = first; p < end; p++) {
    if (ind[p] < 0) continue;
    work[ind[p]] = -1;
    if (removed || dest != first) {
      ind[dest + kept] = ind[p];
      val[dest + kept] = val[p];
    }
    kept++;
  }
  if (clock) detclock_charge(clock, 3 * (uint64_t)(end - first));
  return kept;
}

void msg_iteration_log_header(klvenv *env) {
  msg_printf(env, env->chan_results, "\nIteration log . . .\n");
}
