// The store of the quadratic objective matrix Q: installation from
// column-wise arrays or a diagonal, the exact symmetry test, copies between
// problems, queries and single changes, merging of pending terms, column
// deletions and scaling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/check.h"
#include "util/sort.h"

namespace {

// Length of the per-column arrays of a new Q: the problem's column capacity,
// never less than the columns it holds (range columns included).
int column_room(const klvlp *lp) {
  const lp_data *d = lp->data;
  int n = d->colspace;
  if (n < d->ncols_rng) n = d->ncols_rng;
  if (n < d->ncols) n = d->ncols;
  return n > 0 ? n : 1;
}

// Structural columns that the stored Q covers.
int stored_columns(const klvlp *lp) {
  const qp_qmatrix &q = lp->qp->q;
  return lp->data->ncols < q.colspace ? lp->data->ncols : q.colspace;
}

const double *active_colscale(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
}

detclock *clock_of(klvenv *env) { return env_clock(env); }

// Position of row i in column j, or -1 (rows ascending).
int64_t find_row(const qp_qmatrix &q, int j, int i) {
  const int *first = q.ind + q.beg[j];
  const int *last = first + q.cnt[j];
  const int *p = std::lower_bound(first, last, i);
  return (p != last && *p == i) ? q.beg[j] + (p - first) : -1;
}

// Column j of the arrays holds no repeated row (rows sorted).
bool rows_distinct(const int *ind, int cnt) {
  for (int k = 1; k < cnt; k++)
    if (ind[k] == ind[k - 1]) return false;
  return true;
}

// Exact symmetry over the first n columns: each nonzero entry (i,j) has an
// entry (j,i) of the same value; NaN never matches.  Rows sorted, in range.
bool symmetric(int n, const int64_t *beg, const int *cnt, const int *ind, const double *val,
               uint64_t *work) {
  for (int j = 0; j < n; j++) {
    for (int64_t k = beg[j]; k < beg[j] + cnt[j]; k++) {
      const double v = val[k];
      if (v == 0.0) continue;
      if (std::isnan(v)) return false;
      const int i = ind[k];
      const int *first = ind + beg[i];
      const int *last = first + cnt[i];
      const int *p = std::lower_bound(first, last, j);
      *work += 4;
      if (p == last || *p != j) return false;
      if (!(val[beg[i] + (p - first)] == v)) return false;
    }
  }
  return true;
}

void free_entry_arrays(klvenv *env, qp_qmatrix &q) {
  env_free_and_null(env, q.beg);
  env_free_and_null(env, q.cnt);
  env_free_and_null(env, q.ind);
  env_free_and_null(env, q.val);
  q.nzspace = 0;
}

// End of the stored entries of the columns before j.
int64_t end_before(const qp_qmatrix &q, int j) {
  return j > 0 ? q.beg[j - 1] + q.cnt[j - 1] : 0;
}

// Column list and diagonal from the data; with env, a general Q that turns
// out diagonal goes to separable form.
void refresh(klvenv *env, klvlp *lp) {
  qp_qmatrix &q = lp->qp->q;
  const int n = stored_columns(lp);
  int listed = 0;
  if (q.separable || !q.beg) {
    q.separable = 1;
    for (int j = 0; j < n; j++)
      if (q.diag[j] != 0.0) q.quad_cols[listed++] = j;
  } else {
    bool diagonal = true;
    for (int j = 0; j < n; j++) {
      q.diag[j] = 0.0;
      const int c = q.cnt[j];
      if (c <= 0) continue;
      q.quad_cols[listed++] = j;
      if (c > 1 || q.ind[q.beg[j]] != j) diagonal = false;
      for (int64_t k = q.beg[j]; k < q.beg[j] + c; k++)
        if (q.ind[k] == j) q.diag[j] = q.val[k];
    }
    const int64_t end = end_before(q, n);
    for (int j = n; j < q.colspace; j++) {
      q.beg[j] = end;
      q.cnt[j] = 0;
    }
    if (diagonal && env) {
      free_entry_arrays(env, q);
      q.separable = 1;
      listed = 0;
      for (int j = 0; j < n; j++)
        if (q.diag[j] != 0.0) q.quad_cols[listed++] = j;
    }
  }
  for (int j = n; j < q.colspace; j++) q.diag[j] = 0.0;
  q.nquad = listed;
}

// Growth rule of the entry capacity.
int64_t grown_size(int64_t need) {
  const double g = 1.2 * (double)need;
  if (g >= 9.2e18) return INT64_MAX;
  int64_t r = (int64_t)g;
  return r > need ? r : need;
}

// Builds column-wise arrays of the column capacity from column-wise input
// (begins, counts, indices, values over n columns), dropping 0.0 entries
// and keeping each column at its begin.  Values are multiplied by
// scale_i scale_j when a scale is given.
struct qarrays {
  klvenv *env;
  int64_t *beg = nullptr;
  int *cnt = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  int64_t nzspace = 0;
  explicit qarrays(klvenv *e) : env(e) {}
  ~qarrays() {
    env_free(env, beg);
    env_free(env, cnt);
    env_free(env, ind);
    env_free(env, val);
  }
  qarrays(const qarrays &) = delete;
  qarrays &operator=(const qarrays &) = delete;
};

int build_from_columns(klvenv *env, klvlp *lp, int n, const int64_t *beg, const int *cnt,
                       const int *ind, const double *val, const double *scale, qarrays &a) {
  const int room = column_room(lp);
  int64_t end = 0;
  for (int j = 0; j < n; j++)
    if (cnt[j] > 0 && beg[j] + cnt[j] > end) end = beg[j] + cnt[j];
  int64_t cap = param_long(env, KLV_PARAM_QPNZREADLIM);
  if (cap < end) cap = end;
  if (cap < 1) cap = 1;
  a.nzspace = cap;
  a.beg = env_calloc_array<int64_t>(env, room);
  a.cnt = env_calloc_array<int>(env, room);
  a.ind = env_calloc_array<int>(env, cap);
  a.val = env_calloc_array<double>(env, cap);
  if (!a.beg || !a.cnt || !a.ind || !a.val) return KLVERR_NO_MEMORY;
  uint64_t work = (uint64_t)room;
  int64_t last_end = 0;
  for (int j = 0; j < n; j++) {
    const int64_t b = beg[j];
    int64_t out = b;
    for (int64_t k = b; k < b + cnt[j]; k++) {
      double v = val[k];
      if (v == 0.0) continue;
      if (scale) v *= scale[ind[k]] * scale[j];
      a.ind[out] = ind[k];
      a.val[out++] = v;
    }
    a.beg[j] = b;
    a.cnt[j] = (int)(out - b);
    if (cnt[j] > 0) last_end = b + cnt[j];
    work += (uint64_t)(cnt[j] > 0 ? cnt[j] : 0);
  }
  for (int j = n; j < room; j++) a.beg[j] = last_end;
  detclock_charge(clock_of(env), work);
  return 0;
}

// Hands the arrays to qp_install_q; whatever it did not take is freed by a.
int install(klvenv *env, klvlp *lp, qarrays &a) {
  return qp_install_q(env, lp, &a.beg, &a.cnt, &a.ind, &a.val, a.nzspace);
}

// Converts a separable Q to general form (one entry per nonzero diagonal,
// each column at the slot numbered like it, capacity = columns + 2).
int make_general(klvenv *env, klvlp *lp) {
  qp_qmatrix &q = lp->qp->q;
  if (!q.separable) return 0;
  const int room = q.colspace;
  const int n = stored_columns(lp);
  const int64_t cap = (int64_t)room + 2;
  qarrays a(env);
  a.beg = env_calloc_array<int64_t>(env, room);
  a.cnt = env_calloc_array<int>(env, room);
  a.ind = env_calloc_array<int>(env, cap);
  a.val = env_calloc_array<double>(env, cap);
  if (!a.beg || !a.cnt || !a.ind || !a.val) return KLVERR_NO_MEMORY;
  int64_t next = 0;
  for (int j = 0; j < n; j++) {
    if (q.diag[j] != 0.0) {
      a.beg[j] = j;
      a.cnt[j] = 1;
      a.ind[j] = j;
      a.val[j] = q.diag[j];
      next = j + 1;
    } else {
      a.beg[j] = next;
    }
  }
  for (int j = n; j < room; j++) a.beg[j] = next;
  q.beg = a.beg;
  q.cnt = a.cnt;
  q.ind = a.ind;
  q.val = a.val;
  a.beg = nullptr;
  a.cnt = nullptr;
  a.ind = nullptr;
  a.val = nullptr;
  q.nzspace = cap;
  q.separable = 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- installation

int qp_data_create(klvenv *env, klvlp *lp, int64_t **beg, int **cnt, int **ind, double **val,
                   int64_t nzspace, double **diag) {
  qp_free_data(env, lp);
  lp_discard_derived(env, lp, LPCHG_QUAD);
  const int room = column_room(lp);
  auto *h = static_cast<qp_data *>(env_calloc(env, 1, sizeof(qp_data)));
  if (!h) {
    lp_set_type_from_data(lp);
    return KLVERR_NO_MEMORY;
  }
  lp->qp = h;
  qp_qmatrix &q = h->q;
  q.colspace = room;
  auto take = [](auto **p) {
    auto *v = p ? *p : nullptr;
    if (p) *p = nullptr;
    return v;
  };
  q.beg = take(beg);
  q.cnt = take(cnt);
  q.ind = take(ind);
  q.val = take(val);
  q.nzspace = nzspace;
  if (diag && *diag) {
    q.diag = take(diag);
    q.separable = 1;
    free_entry_arrays(env, q);
  } else {
    q.diag = env_calloc_array<double>(env, room);
  }
  q.quad_cols = env_alloc_array<int>(env, room);
  if (!q.diag || !q.quad_cols || (!q.separable && (!q.beg || !q.cnt || !q.ind || !q.val))) {
    qp_free_data(env, lp);
    lp_set_type_from_data(lp);
    return KLVERR_NO_MEMORY;
  }
  refresh(env, lp);
  detclock_charge(clock_of(env), 2 * (uint64_t)room);
  if (const double *s = active_colscale(lp)) qp_scale_q(lp, s, clock_of(env));
  lp_set_type_from_data(lp);
  return 0;
}

int qp_install_q(klvenv *env, klvlp *lp, int64_t **beg, int **cnt, int **ind, double **val,
                 int64_t nzspace) {
  const int n = lp->data->ncols;
  int st = 0;
  if (!beg || !cnt || !ind || !val || !*beg || !*cnt || !*ind || !*val) st = KLVERR_NULL_POINTER;
  uint64_t work = 0;
  for (int j = 0; j < n && !st; j++) {
    int64_t b = (*beg)[j];
    int c = (*cnt)[j];
    if (c <= 0) continue;
    sort_int_asc_with_double(c, *ind + b, *val + b, clock_of(env));
    if (!rows_distinct(*ind + b, c)) st = KLVERR_DUP_ENTRY;
  }
  if (!st && !symmetric(n, *beg, *cnt, *ind, *val, &work))
    st = error_report_args(env, KLVERR_Q_NOT_SYMMETRIC);
  detclock_charge(clock_of(env), work);
  if (st) {
    qp_free_data(env, lp);
    lp_set_type_from_data(lp);
    return st;
  }
  return qp_data_create(env, lp, beg, cnt, ind, val, nzspace, nullptr);
}

int qp_install_diagonal(klvenv *env, klvlp *lp, double **diag) {
  if (!diag || !*diag) return KLVERR_NULL_POINTER;
  return qp_data_create(env, lp, nullptr, nullptr, nullptr, nullptr, 0, diag);
}

int qp_install_empty(klvenv *env, klvlp *lp) {
  qarrays a(env);
  const int room = column_room(lp);
  int64_t cap = param_long(env, KLV_PARAM_QPNZREADLIM);
  if (cap < 1) cap = 1;
  a.nzspace = cap;
  a.beg = env_calloc_array<int64_t>(env, room);
  a.cnt = env_calloc_array<int>(env, room);
  a.ind = env_calloc_array<int>(env, cap);
  a.val = env_calloc_array<double>(env, cap);
  if (!a.beg || !a.cnt || !a.ind || !a.val) return KLVERR_NO_MEMORY;
  return install(env, lp, a);
}

int qp_copy_quad(klvenv *env, klvlp *lp, const int64_t *beg, const int *cnt, const int *ind,
                 const double *val) {
  qp_free_data(env, lp);
  lp_discard_derived(env, lp, LPCHG_QUAD);
  int st = problem_check(env, lp);
  const int n = lp->data->ncols;
  if (!st && n > 0 && (!beg || !cnt || !ind || !val)) st = KLVERR_NULL_POINTER;
  // The structure decides where entries are read: it is checked always.
  if (!st)
    st = check_data_enabled(env) ? check_sparse_matrix_cnt(env, CHECK_KIND_COL, n, n, beg, cnt, ind, val)
                                 : check_sparse_matrix_cnt_structure(env, CHECK_KIND_COL, n, n, beg, cnt, ind);
  if (!st) {
    qarrays a(env);
    st = build_from_columns(env, lp, n, beg, cnt, ind, val, nullptr, a);
    if (!st) st = install(env, lp, a);
  }
  lp_set_type_from_data(lp);
  return st;
}

int qp_copy_separable(klvenv *env, klvlp *lp, const double *diag) {
  qp_free_data(env, lp);
  lp_discard_derived(env, lp, LPCHG_QUAD);
  int st = problem_check(env, lp);
  const int n = lp->data->ncols;
  if (!st && n > 0 && !diag) st = KLVERR_NULL_POINTER;
  if (!st && check_data_enabled(env)) st = check_doubles_finite(env, n, diag);
  if (!st) {
    double *d = env_calloc_array<double>(env, column_room(lp));
    if (!d) {
      st = KLVERR_NO_MEMORY;
    } else {
      for (int j = 0; j < n; j++) d[j] = diag[j] == 0.0 ? 0.0 : diag[j];
      st = qp_data_create(env, lp, nullptr, nullptr, nullptr, nullptr, 0, &d);
      env_free(env, d);
    }
  }
  if (st) qp_free_data(env, lp);
  lp_set_type_from_data(lp);
  return st;
}

int qp_copy_from_problem(klvenv *env, klvlp *dst, const klvlp *src) {
  if (!src || !src->qp || !src->data) return 0;
  qp_free_data(env, dst);
  lp_discard_derived(env, dst, LPCHG_QUAD);
  int st = problem_check(env, dst);
  if (st) {
    lp_set_type_from_data(dst);
    return st;
  }
  const qp_qmatrix &s = src->qp->q;
  const int n = dst->data->ncols;
  int m = src->data->ncols < s.colspace ? src->data->ncols : s.colspace;
  if (m > n) m = n;
  // Values go through user units: the source's factors come off and the
  // target's go on when it is scaled.
  const double *sc = active_colscale(src);
  if (s.separable || !s.beg) {
    if (s.diag && check_data_enabled(env)) st = check_doubles_finite(env, m, s.diag);
    double *d = st ? nullptr : env_calloc_array<double>(env, column_room(dst));
    if (!st && !d) st = KLVERR_NO_MEMORY;
    if (!st) {
      for (int j = 0; j < m && s.diag; j++) d[j] = sc ? s.diag[j] * sc[j] * sc[j] : s.diag[j];
      st = qp_data_create(env, dst, nullptr, nullptr, nullptr, nullptr, 0, &d);
      env_free(env, d);
    }
  } else {
    st = check_data_enabled(env)
             ? check_sparse_matrix_cnt(env, CHECK_KIND_COL, m, m, s.beg, s.cnt, s.ind, s.val)
             : check_sparse_matrix_cnt_structure(env, CHECK_KIND_COL, m, m, s.beg, s.cnt, s.ind);
    if (!st) {
      qarrays a(env);
      st = build_from_columns(env, dst, m, s.beg, s.cnt, s.ind, s.val, sc, a);
      for (int j = m; !st && j < n; j++) a.beg[j] = m > 0 ? a.beg[m - 1] + a.cnt[m - 1] : 0;
      if (!st) st = install(env, dst, a);
    }
  }
  if (st) qp_free_data(env, dst);
  lp_set_type_from_data(dst);
  return st;
}

// ---------------------------------------------------------------- queries

int64_t qp_num_nonzeros(klvenv *env, klvlp *lp, int *status) {
  int st = problem_check(env, lp);
  if (status) *status = st;
  if (st || !lp->qp) return 0;
  const qp_qmatrix &q = lp->qp->q;
  if (q.separable || !q.cnt) return q.nquad;
  int64_t nz = 0;
  const int n = stored_columns(lp);
  for (int j = 0; j < n; j++) nz += q.cnt[j];
  return nz;
}

int qp_num_quad_columns(klvenv *env, klvlp *lp, int *status) {
  int st = problem_check(env, lp);
  if (status) *status = st;
  if (st || !lp->qp) return 0;
  return lp->qp->q.nquad;
}

int qp_get_coef(klvenv *env, klvlp *lp, int i, int j, double *coef) {
  int st = env_check(env, lp);
  if (!st) st = problem_check(env, lp);
  if (st) return st;
  if (!coef) return KLVERR_NULL_POINTER;
  const int n = lp->data->ncols;
  if (i < 0 || j < 0 || i >= n || j >= n) return KLVERR_INDEX_RANGE;
  *coef = 0.0;
  if (!lp->qp) return 0;
  const qp_qmatrix &q = lp->qp->q;
  if (j >= q.colspace || i >= q.colspace) return 0;
  const double *s = active_colscale(lp);
  if (q.separable || !q.beg) {
    if (i == j) *coef = s ? q.diag[j] * s[j] * s[j] : q.diag[j];
    return 0;
  }
  const int64_t k = find_row(q, j, i);
  if (k >= 0) *coef = s ? q.val[k] * s[i] * s[j] : q.val[k];
  return 0;
}

int qp_get_quad(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *qbeg, int *qind, double *qval,
                int64_t space, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if ((st = problem_check(env, lp))) return st;
  if (!range_check(env, "KLVgetquad", begin, end, 0, lp->data->ncols)) return KLVERR_INDEX_RANGE;
  if (space < 0) return KLVERR_BAD_ARGUMENT;
  if (space > 0 && (!qind || !qval)) {
    // Entries are only counted into missing arrays.
  }
  if (!lp->qp) {
    for (int k = begin; qbeg && k <= end; k++) qbeg[k - begin] = 0;
    return 0;
  }
  const qp_qmatrix &q = lp->qp->q;
  const double *s = active_colscale(lp);
  const int n = stored_columns(lp);
  int64_t c = 0;
  for (int k = begin; k <= end; k++) {
    if (k >= n) {
      if (qbeg) qbeg[k - begin] = c < space ? c : space;
      continue;
    }
    if (q.separable || !q.beg) {
      if (qbeg) qbeg[k - begin] = c < space ? c : space;
      if (q.diag[k] != 0.0) {
        if (c < space) {
          if (qind) qind[c] = k;
          if (qval) qval[c] = s ? q.diag[k] * s[k] * s[k] : q.diag[k];
        }
        c++;
      }
      continue;
    }
    if (c >= space) {
      if (qbeg) qbeg[k - begin] = space;
      c += q.cnt[k];
      continue;
    }
    if (qbeg) qbeg[k - begin] = c;
    for (int64_t p = q.beg[k]; p < q.beg[k] + q.cnt[k]; p++, c++) {
      if (c >= space) continue;
      const int r = q.ind[p];
      if (qind) qind[c] = r;
      if (qval) qval[c] = s ? q.val[p] * s[k] * s[r] : q.val[p];
    }
  }
  detclock_charge(clock_of(env), (uint64_t)c + (uint64_t)(end - begin + 1));
  if (nzcnt) *nzcnt = c < space ? c : space;
  if (surplus) *surplus = space - c;
  return space - c < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

void qp_coef_range(const klvlp *lp, double *minval, int *minrow, int *mincol, double *maxval,
                   int *maxrow, int *maxcol) {
  double lo = 1e75, hi = 0.0;
  int lr = -1, lc = -1, hr = -1, hc = -1;
  if (lp && lp->qp && lp->data) {
    const qp_qmatrix &q = lp->qp->q;
    const double *s = active_colscale(lp);
    const int n = stored_columns(lp);
    auto take = [&](int i, int j, double v) {
      if (v == 0.0) return;
      v = std::fabs(s ? v * s[i] * s[j] : v);
      if (v > hi) hi = v, hr = i, hc = j;
      if (v < lo) lo = v, lr = i, lc = j;
    };
    for (int j = 0; j < n; j++) {
      if (q.separable || !q.beg) {
        take(j, j, q.diag[j]);
        continue;
      }
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++)
        if (q.ind[k] >= j) take(q.ind[k], j, q.val[k]);
    }
  }
  if (minval) *minval = lo;
  if (minrow) *minrow = lr;
  if (mincol) *mincol = lc;
  if (maxval) *maxval = hi;
  if (maxrow) *maxrow = hr;
  if (maxcol) *maxcol = hc;
}

// ---------------------------------------------------------------- changes

namespace {

void remove_entry(qp_qmatrix &q, int j, int64_t k) {
  const int64_t last = q.beg[j] + q.cnt[j] - 1;
  for (int64_t p = k; p < last; p++) {
    q.ind[p] = q.ind[p + 1];
    q.val[p] = q.val[p + 1];
  }
  q.cnt[j]--;
}

bool pending_qterms(const klvlp *lp) {
  const lp_pending *p = lp->data->pending;
  return p && !p->empty && p->nqterms > 0;
}

}  // namespace

int qp_chg_coef(klvenv *env, klvlp *lp, int i, int j, double value) {
  if (i < 0 || j < 0) return KLVERR_INDEX_RANGE;
  int st = 0;
  if (!lp->qp) {
    if ((st = qp_install_empty(env, lp))) return st;
    lp_set_type_from_data(lp);
  }
  const bool zero = value == 0.0;
  const int n = stored_columns(lp);
  const bool stored = i < n && j < n;
  if (lp->qp->q.separable && i != j && zero) return 0;
  if (lp->qp->q.separable && (i != j || !stored) && (st = make_general(env, lp))) return st;
  qp_qmatrix &q = lp->qp->q;
  const double *s = active_colscale(lp);
  const double w = zero ? 0.0 : (stored && s ? value / (s[i] * s[j]) : value);
  bool queued = false;
  if (q.separable) {
    q.diag[i] = w;
  } else {
    const int64_t k = stored ? find_row(q, i, j) : -1;
    if (k >= 0) {
      if (zero) {
        remove_entry(q, i, k);
        if (i != j) {
          const int64_t m = find_row(q, j, i);
          if (m >= 0) remove_entry(q, j, m);
        }
      } else {
        q.val[k] = w;
        if (i != j) {
          const int64_t m = find_row(q, j, i);
          if (m >= 0) q.val[m] = w;
        }
      }
    } else if (!zero || pending_qterms(lp)) {
      if ((st = cache_new_qterms(env, lp, 1, &i, &j, &value))) return st;
      queued = true;
    }
  }
  if (!queued) refresh(nullptr, lp);
  lp_discard_derived(env, lp, LPCHG_QPCOEF);
  return 0;
}

int qp_add_terms(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                 const double *vals) {
  if (count <= 0) return 0;
  if (!rows || !cols || !vals) return KLVERR_NULL_POINTER;
  int st = 0;
  if (!lp->qp && (st = qp_install_empty(env, lp))) return st;
  const int n = stored_columns(lp);
  for (int64_t k = 0; k < count; k++)
    if (rows[k] < 0 || rows[k] >= n || cols[k] < 0 || cols[k] >= n) return KLVERR_INDEX_RANGE;
  lp_discard_derived(env, lp, LPCHG_QPCOEF);
  // The terms in column, row and input order: the last one of a pair wins.
  int64_t *order = env_alloc_array<int64_t>(env, count);
  if (!order) return KLVERR_NO_MEMORY;
  for (int64_t k = 0; k < count; k++) order[k] = k;
  std::sort(order, order + count, [&](int64_t a, int64_t b) {
    if (cols[a] != cols[b]) return cols[a] < cols[b];
    if (rows[a] != rows[b]) return rows[a] < rows[b];
    return a < b;
  });
  int64_t merged = 0;
  for (int64_t t = 0; t < count; t++) {
    const int64_t k = order[t];
    if (t + 1 < count && cols[order[t + 1]] == cols[k] && rows[order[t + 1]] == rows[k]) continue;
    order[merged++] = k;
  }
  qp_qmatrix &q = lp->qp->q;
  const double *s = active_colscale(lp);
  auto scaled = [&](int64_t k) {
    const double v = vals[k];
    if (v == 0.0) return 0.0;
    return s ? v / (s[rows[k]] * s[cols[k]]) : v;
  };
  bool all_diagonal = true;
  for (int64_t t = 0; t < merged && all_diagonal; t++)
    all_diagonal = rows[order[t]] == cols[order[t]];
  if ((q.separable || !q.beg) && all_diagonal) {
    for (int64_t t = 0; t < merged; t++) q.diag[cols[order[t]]] = scaled(order[t]);
    env_free(env, order);
    refresh(env, lp);
    detclock_charge(clock_of(env), 2 * (uint64_t)count);
    return 0;
  }
  if ((st = make_general(env, lp))) {
    env_free(env, order);
    return st;
  }
  // Merge the present columns with the new terms into new arrays.
  int64_t present = 0;
  for (int j = 0; j < n; j++) present += q.cnt[j];
  if (present > INT64_MAX - merged) {
    env_free(env, order);
    return KLVERR_NO_MEMORY;
  }
  const int64_t need = present + merged;
  int64_t cap = q.nzspace >= need ? q.nzspace : grown_size(need > INT64_MAX - 200 ? need : need + 200);
  if (cap < 1) cap = 1;
  qarrays a(env);
  a.beg = env_calloc_array<int64_t>(env, q.colspace);
  a.cnt = env_calloc_array<int>(env, q.colspace);
  a.ind = env_calloc_array<int>(env, cap);
  a.val = env_calloc_array<double>(env, cap);
  if (!a.beg || !a.cnt || !a.ind || !a.val) {
    env_free(env, order);
    return KLVERR_NO_MEMORY;
  }
  int64_t pos = 0, t = 0;
  for (int j = 0; j < n; j++) {
    a.beg[j] = pos;
    int64_t k = q.beg[j];
    const int64_t kend = q.beg[j] + q.cnt[j];
    while (k < kend || (t < merged && cols[order[t]] == j)) {
      const bool from_new = t < merged && cols[order[t]] == j;
      const int rn = from_new ? rows[order[t]] : -1;
      if (k < kend && (!from_new || q.ind[k] < rn)) {
        a.ind[pos] = q.ind[k];
        a.val[pos++] = q.val[k++];
        continue;
      }
      if (k < kend && q.ind[k] == rn) k++;  // replaced by the new value
      const double v = scaled(order[t++]);
      if (v != 0.0) {
        a.ind[pos] = rn;
        a.val[pos++] = v;
      }
    }
    a.cnt[j] = (int)(pos - a.beg[j]);
  }
  for (int j = n; j < q.colspace; j++) a.beg[j] = pos;
  env_free(env, order);
  std::swap(q.beg, a.beg);
  std::swap(q.cnt, a.cnt);
  std::swap(q.ind, a.ind);
  std::swap(q.val, a.val);
  q.nzspace = cap;
  refresh(env, lp);
  detclock_charge(clock_of(env), 3 * (uint64_t)need + (uint64_t)n + 2 * (uint64_t)count);
  return 0;
}

void qp_refresh_columns(klvlp *lp) {
  if (lp && lp->qp && lp->data) refresh(nullptr, lp);
}

// ---------------------------------------------------------------- column deletions

namespace {

// After a deletion that kept the first `kept` of m stored columns: the rest
// become empty, and the column list and the diagonal follow the entries.
void close_after_deletion(qp_qmatrix &q, int kept, int m, bool general) {
  for (int j = kept; j < m; j++) {
    q.diag[j] = 0.0;
    if (general) {
      q.beg[j] = end_before(q, kept);
      q.cnt[j] = 0;
    }
  }
  int listed = 0;
  for (int j = 0; j < kept; j++) {
    if (general) {
      q.diag[j] = 0.0;
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++)
        if (q.ind[k] == j) q.diag[j] = q.val[k];
    }
    const bool has = general ? q.cnt[j] > 0 : q.diag[j] != 0.0;
    if (has) q.quad_cols[listed++] = j;
  }
  q.nquad = listed;
}

}  // namespace

void qp_del_cols(klvlp *lp, int begin, int end) {
  if (!lp || !lp->qp || !lp->data || begin > end || begin < 0) return;
  qp_qmatrix &q = lp->qp->q;
  const int m = stored_columns(lp);
  if (begin >= m) return;
  if (end >= m) end = m - 1;
  const int gone = end - begin + 1;
  const bool general = !q.separable && q.beg;
  if (general) {
    for (int j = 0; j < m; j++) {
      if (j >= begin && j <= end) continue;
      int64_t out = q.beg[j];
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
        const int i = q.ind[k];
        if (i >= begin && i <= end) continue;
        q.ind[out] = i > end ? i - gone : i;
        q.val[out++] = q.val[k];
      }
      q.cnt[j] = (int)(out - q.beg[j]);
    }
  }
  for (int j = end + 1; j < m; j++) {
    q.diag[j - gone] = q.diag[j];
    if (general) {
      q.beg[j - gone] = q.beg[j];
      q.cnt[j - gone] = q.cnt[j];
    }
  }
  close_after_deletion(q, m - gone, m, general);
}

void qp_del_setcols(klvlp *lp, const int *status, const int *map) {
  if (!lp || !lp->qp || !lp->data || !status || !map) return;
  qp_qmatrix &q = lp->qp->q;
  const int m = stored_columns(lp);
  const bool general = !q.separable && q.beg;
  int kept = 0;
  for (int j = 0; j < m; j++) {
    if (status[j] < 0) continue;
    const int to = map[j];
    if (to < 0 || to > j) continue;  // a map that does not renumber downwards is refused
    if (general) {
      int64_t out = q.beg[j];
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
        const int i = q.ind[k];
        if (i < 0 || i >= m || status[i] < 0) continue;
        q.ind[out] = map[i];
        q.val[out++] = q.val[k];
      }
      q.beg[to] = q.beg[j];
      q.cnt[to] = (int)(out - q.beg[j]);
    }
    q.diag[to] = q.diag[j];
    kept = to + 1;
  }
  close_after_deletion(q, kept, m, general);
}

// ---------------------------------------------------------------- scaling

void qp_scale_q(klvlp *lp, const double *colscale, detclock *clock) {
  if (!lp || !lp->qp || !colscale || !lp->data) return;
  qp_qmatrix &q = lp->qp->q;
  const int n = stored_columns(lp);
  uint64_t work = 0;
  for (int t = 0; t < q.nquad; t++) {
    const int j = q.quad_cols[t];
    if (j < 0 || j >= n) continue;
    if (q.separable || !q.beg) {
      q.diag[j] /= colscale[j] * colscale[j];
      continue;
    }
    for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
      const int i = q.ind[k];
      if (i < 0 || i >= n) continue;
      q.val[k] /= colscale[j] * colscale[i];
      if (i == j) q.diag[j] = q.val[k];
    }
    work += (uint64_t)q.cnt[j];
  }
  if (clock) detclock_charge(clock, work + (uint64_t)q.nquad);
}
