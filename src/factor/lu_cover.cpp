// Covering selection of the selecting factorization: columns that can be
// pivoted in triangular order on rows not yet covered, found on the
// row-wise view of the listed columns without any arithmetic.  One pass
// takes column singletons among the uncovered rows, then row singletons
// (optionally forcing rows by keeping their best column per entry); the
// crash runs three such passes, keeping each pass's rows out of the next;
// the initial candidate lists of a selection keep the crash columns
// together with the best scoring rest.
//
// The routines read only the pattern and the double coefficients of the
// problem's matrix, so one implementation serves every factor layout; the
// layouts differ only in how the kept rest of a list is cut (the `band`
// switch of lu_choose_initial_candidates).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "util/sort.h"

namespace {

bool tick_passed(detclock *clock, int64_t limit, uint64_t pending) {
  if (limit < 0) return false;
  return (int64_t)(clock->counter + (pending << (clock->shift & 63))) > limit;
}

// Entries of a column id: a matrix column, or the one entry of a unit column.
struct cov_col {
  const int *ind;
  const double *val;
  int len;
  int unit_row;
  double unit_val;
};
void column_entries(const lp_data *d, int c, cov_col *v) {
  if (c < d->ncols_rng) {
    v->ind = d->matind + d->matbeg[c];
    v->val = d->matval + d->matbeg[c];
    v->len = d->matcnt[c];
  } else {
    v->unit_row = d->slack_row[c - d->ncols_rng];
    v->unit_val = d->slack_val ? d->slack_val[c - d->ncols_rng] : 1.0;
    v->ind = &v->unit_row;
    v->val = &v->unit_val;
    v->len = 1;
  }
}
int col_nnz(const lp_data *d, int c) {
  return c < d->ncols_rng ? std::max(d->matcnt[c], 1) : 1;
}

bool ids_ok(const lp_data *d, const lu_select_rows *R, int cnt, const int *list) {
  if (cnt < 0 || (cnt > 0 && !list)) return false;
  for (int q = 0; q < cnt; q++) {
    const int c = list[q];
    if (c < 0 || c >= d->ncols_work || c >= R->ncols) return false;
    if (c >= d->ncols_rng) {
      const int r = d->slack_row[c - d->ncols_rng];
      if (r < 0 || r >= d->nrows) return false;
    }
  }
  return true;
}

template <class T> struct scratch_ptr {
  klvenv *env;
  T *p = nullptr;
  scratch_ptr(klvenv *e, int64_t n, bool zero) : env(e) {
    p = zero ? env_calloc_array<T>(e, n + 1) : env_alloc_array<T>(e, n + 1);
  }
  ~scratch_ptr() { env_free_and_null(env, p); }
  scratch_ptr(const scratch_ptr &) = delete;
  scratch_ptr &operator=(const scratch_ptr &) = delete;
  T &operator[](int64_t i) { return p[i]; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

// ---------------------------------------------------------------- row-wise view upkeep

void lu_select_rows_repartition(lu_select_rows *R, int r, detclock *clock) {
  if (!R || r < 0 || r >= R->m) return;
  lu_select_rows_partition_span(R, r, R->row_begin[r + 1], nullptr, clock);
}

int lu_select_rows_refresh(klvenv *env, klvlp *lp, int k, const int *list, const int *eligible,
                           const int *excluded, lu_select_rows *R, detclock *clock) {
  if (!lp_is_valid(lp) || !R) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  if (R->m != d->nrows || !ids_ok(d, R, k, list)) return KLVERR_BAD_ARGUMENT;
  const int m = R->m;
  scratch_ptr<int> mark(env, R->ncols, true);
  if (!mark) return KLVERR_NO_MEMORY;
  uint64_t units = 2 * (uint64_t)k + (uint64_t)R->ncols / 2 + 2 * (uint64_t)R->ncols +
                   2 * (uint64_t)m;
  for (int q = 0; q < k; q++) mark[list[q]] = 1;
  for (int c = 0; c < R->ncols; c++) {
    if ((mark[c] != 0) == (R->col_listed[c] != 0)) continue;
    R->col_listed[c] = mark[c];
    if (c >= d->ncols_work) continue;
    cov_col v;
    column_entries(d, c, &v);
    for (int t = 0; t < v.len; t++)
      if (v.ind[t] >= 0 && v.ind[t] < m) R->row_pending[v.ind[t]] = 1;
    units += 3 * (uint64_t)v.len;
  }
  detclock_charge(clock, units);
  for (int i = 0; i < m; i++) {
    if (!eligible && !excluded) {
      if (R->row_pending[i]) lu_select_rows_repartition(R, i, clock);
      R->row_in[i] = 1;
      continue;
    }
    if ((excluded && excluded[i]) || (eligible && !eligible[i])) {
      R->row_in[i] = 0;
      R->row_count[i] = 0;
      R->row_pending[i] = 0;
      continue;
    }
    if (R->row_pending[i] || !R->row_in[i]) lu_select_rows_repartition(R, i, clock);
    R->row_in[i] = 1;
  }
  return 0;
}

// ---------------------------------------------------------------- one covering pass

int lu_cover_rows(klvenv *env, klvlp *lp, int *chosen, int *nchosen, int64_t *nnz_used,
                  int *source, int *nsource, const lu_cover_opts &o, int *rows_out,
                  int *nrows_out, lu_select_rows *R, detclock *clock) {
  if (!nchosen || !nsource) return KLVERR_BAD_ARGUMENT;
  *nchosen = 0;
  if (nnz_used) *nnz_used = 0;
  if (nrows_out) *nrows_out = 0;
  if (!lp_is_valid(lp) || !R) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  if (R->m != m || !ids_ok(d, R, *nsource, source) || !ids_ok(d, R, o.ncover, o.cover_cols) ||
      (!chosen && o.stop > 0))
    return KLVERR_BAD_ARGUMENT;
  const int ncol = R->ncols;
  const int n0 = *nsource;
  scratch_ptr<int> covered(env, m, true);
  scratch_ptr<int> state(env, ncol, true);  // 0 open, 1 chosen, -1 rejected
  if (!covered || !state) return KLVERR_NO_MEMORY;
  auto weight = [&](int r) { return o.row_weight ? o.row_weight[r] : 0.0; };
  auto score = [&](int c) { return o.col_score ? o.col_score[c] : 0.0; };
  uint64_t units = (uint64_t)m / 2 + (uint64_t)ncol / 2;

  // Rows covered from the start.
  if (o.row_covered) {
    for (int i = 0; i < m; i++)
      if (o.row_covered[i] || weight(i) > o.row_threshold) covered[i] = 1;
    units += 3 * (uint64_t)m;
  }
  if (o.row_mark) {
    for (int i = 0; i < m; i++)
      if (o.row_mark[i] == 1) covered[i] = 1;
    units += 2 * (uint64_t)m;
  }
  for (int q = 0; q < o.ncover; q++) {
    cov_col v;
    column_entries(d, o.cover_cols[q], &v);
    for (int t = 0; t < v.len; t++)
      if (v.ind[t] >= 0 && v.ind[t] < m) covered[v.ind[t]] = 1;
    units += 3 + 2 * (uint64_t)v.len;
  }
  if (tick_passed(clock, o.tick_limit, units)) {
    detclock_charge(clock, units);
    return 25;
  }
  if (o.row_allowed) {
    for (int i = 0; i < m; i++)
      if (!o.row_allowed[i]) covered[i] = 1;
    units += 2 * (uint64_t)m;
  }
  detclock_charge(clock, units);
  units = 0;
  if (int st = lu_select_rows_refresh(env, lp, n0, source, o.row_allowed, o.row_covered, R, clock))
    return st;
  if (tick_passed(clock, o.tick_limit, 0)) return 25;

  int nch = 0;
  int64_t used = 0;
  int nrows = 0;
  // Takes column c with pivot row e: the copy drops c's entries lazily (all
  // its rows for a column of several entries, else row e), rows falling to
  // one entry go to `singles` when given.
  auto take = [&](int c, int e, int *singles, int *nsingles, int cap) {
    cov_col v;
    column_entries(d, c, &v);
    auto lower = [&](int r) {
      if (r < 0 || r >= m || !R->row_in[r] || R->row_count[r] <= 0) return;
      R->row_count[r]--;
      R->row_pending[r]++;
      if (singles && R->row_count[r] == 1 && *nsingles < cap) singles[(*nsingles)++] = r;
    };
    if (c < d->ncols_rng && v.len > 1) {
      for (int t = 0; t < v.len; t++) lower(v.ind[t]);
      units += (singles ? 3 : 2) * (uint64_t)v.len;
    } else {
      lower(e);
    }
    R->col_listed[c] = 0;
    covered[e] = 1;
    state[c] = 1;
    chosen[nch++] = c;
    used += col_nnz(d, c);
    if (rows_out) rows_out[nrows++] = e;
  };

  // Column singletons among the uncovered rows.
  {
    scratch_ptr<int> count(env, ncol, true);
    scratch_ptr<int> queue(env, 2 * (int64_t)n0 + 2, false);
    if (!count || !queue) return KLVERR_NO_MEMORY;
    const int qcap = 2 * n0 + 2;
    for (int i = 0; i < m; i++) {
      if (covered[i]) continue;
      const int64_t b = R->row_begin[i];
      for (int64_t s = b; s < b + R->row_count[i]; s++) {
        const int c = R->ent_col[s] < 0 ? ~R->ent_col[s] : R->ent_col[s];
        count[c]++;
      }
      units += 2 * (uint64_t)R->row_count[i] + 1;
    }
    int qn = 0;
    for (int q = 0; q < n0; q++)
      if (count[source[q]] == 1 && qn < qcap) queue[qn++] = source[q];
    units += 3 * (uint64_t)n0;
    for (int qh = 0; nch < o.stop && qh < qn; qh++) {
      const int t = queue[qh];
      units += 3;
      if (count[t] != 1 || state[t] != 0) continue;
      int e = -1;
      cov_col v;
      column_entries(d, t, &v);
      if (t < d->ncols_rng) {
        int at = 0;
        while (at < v.len && (v.ind[at] < 0 || v.ind[at] >= m || covered[v.ind[at]])) at++;
        units += 2 * (uint64_t)(at + 1);
        if (at == v.len || std::fabs(v.val[at]) < o.abs_tol) continue;
        e = v.ind[at];
      } else {
        e = v.unit_row;
        if (covered[e]) continue;
      }
      lu_select_rows_partition(R, e, state.p, clock);
      const int64_t b = R->row_begin[e];
      const int cnt = R->row_count[e];
      int best = -1;
      for (int64_t s = b; s < b + cnt; s++) {
        const int c = R->ent_col[s];
        if (c < 0 || count[c] != 1 || used + col_nnz(d, c) > o.budget) continue;
        if (best < 0 || score(c) > score(best) ||
            (score(c) == score(best) && col_nnz(d, c) < col_nnz(d, best)))
          best = c;
      }
      units += 4 * (uint64_t)cnt;
      if (best < 0) continue;
      if (o.ratio_test && (double)col_nnz(d, best) * weight(e) > score(best)) continue;
      if (cnt > 1) {
        for (int64_t s = b; s < b + cnt; s++) {
          const int c = R->ent_col[s] < 0 ? ~R->ent_col[s] : R->ent_col[s];
          if (--count[c] == 1 && state[c] == 0 && qn < qcap) queue[qn++] = c;
        }
        units += 3 * (uint64_t)cnt;
      }
      take(best, e, nullptr, nullptr, 0);
    }
  }
  *nchosen = nch;
  if (nrows_out) *nrows_out = nrows;
  if (tick_passed(clock, o.tick_limit, units)) {
    detclock_charge(clock, units);
    return 25;
  }

  // Row singletons, and forced rows with the best-ratio rule.
  if (o.phase_b && nch < o.stop) {
    const int scap = 3 * m + 1;
    scratch_ptr<int> singles(env, scap, false);
    scratch_ptr<int> order(env, m, false);
    scratch_ptr<double> key(env, m, false);
    if (!singles || !order || !key) {
      detclock_charge(clock, units);
      if (nnz_used) *nnz_used = used;
      return KLVERR_NO_MEMORY;
    }
    int ns = 0, no = 0;
    for (int i = 0; i < m; i++) {
      if (covered[i]) continue;
      if (R->row_count[i] == 1) singles[ns++] = i;
      if (R->row_count[i] > 0) {
        order[no] = i;
        key[no++] = -(weight(i) * (double)R->row_count[i]);
      }
    }
    units += 3 + 2 * (uint64_t)m + 4 * (uint64_t)no;
    sort_double_desc_with_int(no, key.p, order.p, clock);
    int sh = 0, oh = 0;
    while (nch < o.stop) {
      if (sh >= ns) {
        if (!o.best_ratio || oh >= no) break;
        const int w = order[oh++];
        units += 2;
        if (covered[w]) continue;
        lu_select_rows_partition(R, w, state.p, clock);
        const int64_t b = R->row_begin[w];
        const int cnt = R->row_count[w];
        int keep = -1;
        double kr = 0.0;
        for (int64_t s = b; s < b + cnt; s++) {
          const int c = R->ent_col[s];
          if (c < 0) continue;
          const double r = score(c) / (double)std::max(col_nnz(d, c), 1);
          if (keep < 0 || r > kr) {
            keep = c;
            kr = r;
          }
        }
        units += 4 * (uint64_t)cnt;
        if (keep < 0) continue;
        // Rejection only moves counts (entries stay in place until the
        // next partition), so the row's first cnt slots can be walked.
        for (int64_t s = b; s < b + cnt; s++) {
          const int c = R->ent_col[s];
          if (c < 0 || c == keep || state[c] != 0) continue;
          state[c] = -1;
          R->col_listed[c] = 0;
          cov_col v;
          column_entries(d, c, &v);
          for (int t = 0; t < v.len; t++) {
            const int r = v.ind[t];
            if (r < 0 || r >= m || !R->row_in[r] || R->row_count[r] <= 0) continue;
            R->row_count[r]--;
            R->row_pending[r]++;
            if (R->row_count[r] == 1 && ns < scap) singles[ns++] = r;
          }
          units += 4 + 3 * (uint64_t)v.len;
        }
        continue;
      }
      const int s0 = singles[sh++];
      units += 6;
      if (covered[s0] || R->row_count[s0] != 1) continue;
      lu_select_rows_partition(R, s0, state.p, clock);
      const int64_t b = R->row_begin[s0];
      int c = -1;
      for (int64_t s = b; s < b + R->row_count[s0] && c < 0; s++) {
        units += 2;
        if (R->ent_col[s] >= 0) c = R->ent_col[s];
      }
      if (c < 0) continue;
      const int q = col_nnz(d, c);
      int piv = -1;
      if (c < d->ncols_rng) {
        if (used + q > o.budget) continue;
        cov_col v;
        column_entries(d, c, &v);
        for (int t = 0; t < v.len; t++) {
          const int r = v.ind[t];
          if (r < 0 || r >= m || covered[r] || R->row_count[r] != 1) continue;
          if (!(std::fabs(v.val[t]) > o.abs_tol)) continue;
          if (piv < 0 || weight(r) < weight(piv)) piv = r;
        }
        units += 5 * (uint64_t)v.len;
      } else {
        const int r = d->slack_row[c - d->ncols_rng];
        if (used + 1 > o.budget || covered[r]) continue;
        piv = r;
      }
      if (piv < 0) continue;
      if (o.ratio_test && (double)q * weight(piv) > score(c)) continue;
      take(c, piv, singles.p, &ns, scap);
    }
  }
  if (tick_passed(clock, o.tick_limit, units)) {
    detclock_charge(clock, units);
    *nchosen = nch;
    if (nrows_out) *nrows_out = nrows;
    return 25;
  }
  *nchosen = nch;
  if (nrows_out) *nrows_out = nrows;
  if (nch > 0) {
    if (nnz_used) *nnz_used = used;
    int k = 0;
    for (int q = 0; q < n0; q++)
      if (state[source[q]] != 1) source[k++] = source[q];
    units += (uint64_t)n0 + 2 * (uint64_t)k;
    *nsource = k;
  }
  for (int i = 0; i < m; i++) {
    if (R->row_in[i]) {
      lu_select_rows_partition(R, i, nullptr, clock);
    } else {
      R->row_count[i] = 0;
      R->row_pending[i] = 0;
    }
  }
  units += 3 * (uint64_t)m;
  detclock_charge(clock, units);
  return 0;
}

// ---------------------------------------------------------------- three passes

int lu_crash_select(klvenv *env, klvlp *lp, int *chosen, int *nchosen, int64_t *nnz_used,
                    int *source, int *nsource, const lu_cover_opts &opts, int use_allowed,
                    lu_select_rows *R, detclock *clock) {
  if (!nchosen || !nsource || *nchosen < 0) return KLVERR_BAD_ARGUMENT;
  if (!lp_is_valid(lp) || !R) return KLVERR_NO_PROBLEM;
  const int m = lp->data->nrows;
  if (R->m != m) return KLVERR_BAD_ARGUMENT;
  use_allowed = use_allowed && opts.row_allowed ? 1 : 0;
  scratch_ptr<int> rows1(env, m, false);
  scratch_ptr<int> rows2(env, m, false);
  scratch_ptr<int> own(env, (!use_allowed && !opts.row_covered) ? m : 0, true);
  if (!rows1 || !rows2 || !own) return KLVERR_NO_MEMORY;
  lu_cover_opts o = opts;
  o.ratio_test = 0;
  if (!use_allowed && !o.row_covered) o.row_covered = own.p;
  uint64_t units = 2 * (uint64_t)opts.ncover;
  const int64_t budget = opts.budget;
  int64_t spent = 0;
  int n1 = 0, n2 = 0;
  auto mark = [&](const int *rows, int n, int v) {
    for (int q = 0; q < n; q++) {
      if (use_allowed) o.row_allowed[rows[q]] = v ? 0 : 1;
      else o.row_covered[rows[q]] = v ? 1 : 0;
    }
    units += 3 * (uint64_t)n;
  };
  auto pass = [&](int phase_b, int best_ratio, int *rows, int *nrows) {
    o.phase_b = phase_b;
    o.best_ratio = best_ratio;
    o.budget = budget - spent;
    o.stop = opts.stop - *nchosen;
    int got = 0;
    int64_t nz = 0;
    int st = lu_cover_rows(env, lp, chosen ? chosen + *nchosen : nullptr, &got, &nz, source,
                           nsource, o, rows, nrows, R, clock);
    *nchosen += got;
    spent += nz;
    if (nnz_used) *nnz_used += nz;
    return st;
  };
  int st = pass(1, 0, rows1.p, &n1);
  if (st == 0) {
    mark(rows1.p, n1, 1);
    st = pass(1, 1, rows2.p, &n2);
  } else {
    n1 = 0;
  }
  if (st == 0 && *nsource > 0) {
    mark(rows2.p, n2, 1);
    o.cover_cols = nullptr;
    o.ncover = 0;
    st = pass(0, 0, nullptr, nullptr);
  } else {
    n2 = 0;
  }
  // The caller's rows are given back in every case (a marked row kept out
  // after a failure would be lost to the caller).
  mark(rows1.p, n1, 0);
  mark(rows2.p, n2, 0);
  if (st == 0) {
    for (int q = 0; q < n1; q++) lu_select_rows_repartition(R, rows1[q], clock);
    for (int q = 0; q < n2; q++) lu_select_rows_repartition(R, rows2[q], clock);
  }
  detclock_charge(clock, units);
  return st;
}

// ---------------------------------------------------------------- initial candidate lists

int lu_choose_initial_candidates(klvenv *env, klvlp *lp, int *ncand, int *cand, int *nreserve,
                                 int *reserve, double score_limit, double abs_tol,
                                 const double *row_weight, const double *col_score,
                                 int *row_flag, int *row_mark, int flagged_mode, int band,
                                 int64_t tick_limit) {
  if (!lp_is_valid(lp) || !lp->data->slack_row) return KLVERR_NO_PROBLEM;
  if (!ncand || !nreserve || *ncand < 0 || *nreserve < 0 || (*ncand > 0 && !cand) ||
      (*nreserve > 0 && !reserve))
    return KLVERR_BAD_ARGUMENT;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  detclock *clock = env_clock(env);
  const int total = *ncand + *nreserve;
  scratch_ptr<double> key(env, (int64_t)total + m, false);
  scratch_ptr<int> pos(env, (int64_t)total + m, false);
  scratch_ptr<int> crash(env, m, false);
  if (!key || !pos || !crash) return KLVERR_NO_MEMORY;
  auto score = [&](int c) { return col_score ? col_score[c] : 0.0; };
  uint64_t units = 0;
  auto passed = [&]() { return tick_passed(clock, tick_limit, units); };
  auto limit_left = [&]() -> int64_t {
    if (tick_limit < 0) return -1;
    const int64_t used = (int64_t)(units << (clock->shift & 63));
    return tick_limit - used;
  };
  auto build_rows = [&](int n, const int *list, lu_select_rows **R) {
    return lu_select_rows_build(env, lp, n, list, 0, nullptr, abs_tol, 0, nullptr, nullptr, R,
                                clock);
  };
  // Sorts list[0..n) by score (descending, or ascending), stable on ties.
  auto crash_opts = [&]() {
    lu_cover_opts o;
    o.row_weight = row_weight;
    o.col_score = col_score;
    o.row_allowed = row_flag;
    o.row_mark = row_mark;
    o.abs_tol = abs_tol;
    o.stop = m;
    o.tick_limit = limit_left();
    return o;
  };
  auto sort_by_score = [&](int *list, int n, bool descending) {
    for (int q = 0; q < n; q++) {
      key[q] = descending ? score(list[q]) : -score(list[q]);
      pos[q] = list[q];
    }
    units += 3 * (uint64_t)n;
    sort_double_desc_with_int(n, key.p, pos.p, clock);
    for (int q = 0; q < n; q++) list[q] = pos[q];
  };

  if (flagged_mode && row_flag) {
    int e = 0;
    if (row_mark) {
      int nl = 0;
      double hi = 0.0, lo = 1e75;
      for (int i = 0; i < m; i++) {
        if (!row_flag[i]) continue;
        const double w = row_weight ? row_weight[i] : 0.0;
        pos[nl] = i;
        key[nl++] = w;
        hi = std::max(hi, std::fabs(w));
        lo = std::min(lo, std::fabs(w));
      }
      e = nl;
      units += 3 * (uint64_t)m;
      if (nl > 0 && (hi - lo) / std::max(hi, 1e-13) > 0.2) {
        sort_double_desc_with_int(nl, key.p, pos.p, clock);
        const int want = (int)(0.01 * (double)nl);
        for (int q = 0; q < want; q++) row_mark[pos[q]] = 1;
        units += 2 * (uint64_t)want;
      }
    } else {
      for (int i = 0; i < m; i++) e += row_flag[i] ? 1 : 0;
      units += 2 * (uint64_t)m;
    }
    for (int q = 0; q < *ncand; q++) reserve[(*nreserve)++] = cand[q];
    units += 2 * (uint64_t)*ncand;
    *ncand = 0;
    lu_select_rows *R = nullptr;
    int st = build_rows(*nreserve, reserve, &R);
    if (st == 0) {
      const lu_cover_opts o = crash_opts();
      int k = 0;
      st = lu_crash_select(env, lp, crash.p, &k, nullptr, reserve, nreserve, o, 1, R, clock);
      if (st == 0) {
        for (int q = 0; q < k; q++) cand[q] = crash[q];
        *ncand = k;
      }
    }
    lu_select_rows_free(env, &R);
    if (st) {
      detclock_charge(clock, units);
      return st;
    }
    const int want = std::min((int)(2.5 * (double)m), 2 * e);
    if (*ncand < want && *nreserve > 0) {
      sort_by_score(reserve, *nreserve, false);
      while (*ncand < want && *nreserve > 0) cand[(*ncand)++] = reserve[--(*nreserve)];
      units += 2 * (uint64_t)want;
    }
    detclock_charge(clock, units);
    return 0;
  }

  // Plain mode.
  if (passed()) {
    detclock_charge(clock, units);
    return 25;
  }
  const int cut12 = (int)(1.2 * (double)m);
  if (*ncand > cut12) {
    const int r0 = *nreserve;
    int k = 0;
    for (int q = 0; q < *ncand; q++) {
      if (score(cand[q]) < score_limit) reserve[(*nreserve)++] = cand[q];
      else cand[k++] = cand[q];
    }
    units += 2 * (uint64_t)*ncand;
    if (*nreserve > r0) {
      *ncand = k;
      if (*ncand < m) {
        // The best moved columns come back until the list holds more than m.
        const int nm = *nreserve - r0;
        sort_by_score(reserve + r0, nm, true);
        int q = 0;
        while (q < nm && *ncand <= m) cand[(*ncand)++] = reserve[r0 + q++];
        std::memmove(reserve + r0, reserve + r0 + q, sizeof(int) * (size_t)(nm - q));
        *nreserve -= q;
        units += 2 * (uint64_t)(q + nm);
      }
      if (*ncand > cut12) {
        sort_by_score(cand, *ncand, false);  // lightest first
        const int over = *ncand - cut12;
        for (int q = 0; q < over; q++) reserve[(*nreserve)++] = cand[q];
        std::memmove(cand, cand + over, sizeof(int) * (size_t)(*ncand - over));
        *ncand -= over;
        units += 4 * (uint64_t)over + 2 * (uint64_t)*ncand;
      }
    }
  }
  if (passed()) {
    detclock_charge(clock, units);
    return 25;
  }
  const int L = (int)(1.5 * (double)m);
  if (*ncand <= std::min(m, L)) {
    detclock_charge(clock, units);
    return 0;
  }
  int k = 0;
  {
    lu_select_rows *R = nullptr;
    int st = build_rows(*ncand, cand, &R);
    if (st == 0) {
      const lu_cover_opts o = crash_opts();
      st = lu_crash_select(env, lp, crash.p, &k, nullptr, cand, ncand, o, row_flag ? 1 : 0, R,
                           clock);
    }
    lu_select_rows_free(env, &R);
    if (st) {
      // The columns the crash took leave no hole: they go back to the list.
      for (int q = 0; q < k; q++) cand[(*ncand)++] = crash[q];
      detclock_charge(clock, units);
      return st;
    }
  }
  const int D = *ncand;
  sort_by_score(cand, D, true);
  if (passed()) {
    for (int q = 0; q < k; q++) cand[(*ncand)++] = crash[q];
    detclock_charge(clock, units);
    return 25;
  }
  int s = std::max(0, std::min(L - k, D));
  if (band) {
    // Beyond the m - k best, the rest stays only while its score reaches
    // 0.8 of the score at that rank.
    const int r = m - k;
    if (m >= 1 && k < m && r < D && r >= 1) {
      const double ref = score(cand[r - 1]);
      int kept = r;
      while (kept < s && score(cand[kept]) >= 0.8 * ref) kept++;
      units += 2 * (uint64_t)(kept - r + 1);
      s = std::min(s, kept);
    }
  }
  for (int q = s; q < D; q++) reserve[(*nreserve)++] = cand[q];
  units += 2 * (uint64_t)(D - s);
  *ncand = s;
  for (int q = 0; q < k && *ncand < L; q++) cand[(*ncand)++] = crash[q];
  // Crash columns beyond the cap (none while k <= m <= L) stay available.
  for (int q = L - s; q < k; q++)
    if (q >= 0) reserve[(*nreserve)++] = crash[q];
  units += 2 * (uint64_t)k;
  detclock_charge(clock, units);
  return 0;
}
