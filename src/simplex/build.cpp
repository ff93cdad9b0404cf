// Starting basis of a simplex run: the kept basis, the advanced basis from
// the warm start's statuses, the crash bases of the primal and the dual
// simplex, and the slack basis with artificial columns; the triangular crash
// and the basis completion they share; the superbasic set from statuses.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/indexset.h"
#include "simplex/superbasis.h"
#include "util/sort.h"

namespace {

constexpr double INF = 1e20;

bool finite_lower(double l) { return l > -INF; }
bool finite_upper(double u) { return u < INF; }

bool fixed_mark(const klvlp *lp, int j) {
  const splx_work *w = lp->splx_work;
  return w && w->colmarks && j >= 0 && j < w->ncolmarks && w->colmarks[j] == 2;
}

// Entries of matrix column j (active part).
struct col_range {
  int64_t begin, end;
};
col_range column(const lp_data *d, int j) { return {d->matbeg[j], d->matend[j]}; }

// Owned scratch arrays freed on every path.
template <class T> struct scratch {
  klvenv *env;
  T *p = nullptr;
  explicit scratch(klvenv *e) : env(e) {}
  ~scratch() { env_free_and_null(env, p); }
  bool alloc(int64_t n) {
    p = env_alloc_array<T>(env, n > 0 ? n : 1);
    return p != nullptr;
  }
  bool calloc(int64_t n) {
    p = env_calloc_array<T>(env, n > 0 ? n : 1);
    return p != nullptr;
  }
  T &operator[](int64_t i) { return p[i]; }
  operator T *() { return p; }
};

// Row variable of each row: the range column of a ranged row, the slack of an
// 'L' or 'G' row, else -1.
void row_variables(const lp_data *d, int *rowvar) {
  for (int i = 0; i < d->nrows; i++) rowvar[i] = -1;
  for (int k = d->ncols; k < d->ncols_rng; k++) {
    int i = basis_var_row(d, k);
    if (i >= 0) rowvar[i] = k;
  }
  for (int j = d->ncols_rng; j < d->ncols_slk; j++) {
    int i = basis_var_row(d, j);
    if (i >= 0) rowvar[i] = j;
  }
}

void reset_rows(basis_crash_row *rows, int m, double threshold) {
  for (int i = 0; i < m; i++) rows[i] = {threshold, 0, 0};
}

// Marks the row records of a variable that was chosen for the basis.
void touch(const lp_data *d, basis_crash_row *rows, int v) {
  if (v < d->ncols_rng) {
    col_range c = column(d, v);
    for (int64_t k = c.begin; k < c.end; k++) {
      int i = d->matind[k];
      if (i >= 0 && i < d->nrows) rows[i].touched++;
    }
  } else {
    int i = basis_var_row(d, v);
    if (i >= 0) rows[i].touched++;
  }
}

// Crash order of candidates (see basis_construct): buckets 1 to 4, each
// sorted by its key ascending.
struct order_opts {
  int craind = 0;          // objective term: 1, -1 or 0 (off)
  bool primal = false;     // long columns to bucket 4; objective term on every matrix column
  int64_t long_limit = 0;  // the primal crash's entry limit L
  bool count_keys = false; // keys start from the entry count (dual crash)
};

void crash_order(klvenv *env, klvlp *lp, const int *cand, int ncand, int *out, double *keys,
                 int *bucket, const order_opts &o) {
  const lp_data *d = lp->data;
  double M = 0.0;
  if (o.craind != 0) {
    for (int c = 0; c < ncand; c++) {
      int v = cand[c];
      if (v < d->ncols_rng && std::fabs(d->obj[v]) > M) M = std::fabs(d->obj[v]);
    }
    if (o.primal) {
      for (int j = 0; j < d->ncols_rng; j++)
        if (std::fabs(d->obj[j]) > M) M = std::fabs(d->obj[j]);
    }
  }
  const double sigma = o.craind == 1 ? (double)d->objsen : -(double)d->objsen;
  for (int c = 0; c < ncand; c++) {
    int v = cand[c];
    double key = 0.0;
    int b;
    if (v >= d->ncols_rng) {
      b = 3;
      key = 0.0;
      if (o.count_keys) key = 1.0;
    } else {
      double l = d->lb[v], u = d->ub[v];
      bool fl = finite_lower(l), fu = finite_upper(u);
      if (o.primal && v < d->ncols && (int64_t)(d->matend[v] - d->matbeg[v]) > o.long_limit) {
        b = 4;
        key = 0.0;
      } else if (!fl && !fu) {
        b = 1;
      } else if (!fu && l < 0) {
        b = 2;
        key = l;
      } else if (!fl && u > 0) {
        b = 2;
        key = -u;
      } else if (!fu) {
        b = 3;
        key = l;
      } else if (!fl) {
        b = 3;
        key = -u;
      } else {
        b = 4;
        key = l - u;
      }
      if (o.count_keys) key += (double)(d->matend[v] - d->matbeg[v]);
      if (o.craind != 0 && M > 1e-10) key += sigma * d->obj[v] / (100.0 * M);
    }
    keys[v] = key;
    bucket[c] = b;
  }
  int n = 0;
  detclock *clock = env_clock(env);
  for (int b = 1; b <= 4; b++) {
    int start = n;
    for (int c = 0; c < ncand; c++)
      if (bucket[c] == b) out[n++] = cand[c];
    sort_idx_by_double_asc(n - start, keys, out + start, clock);
  }
  detclock_charge(clock, 6 * (uint64_t)(ncand > 0 ? ncand : 0));
}

// Basis completion: range columns, then artificials for the rows not taken.
void complete_basis(klvlp *lp, int *status, int *head, int *count, basis_crash_row *rows) {
  lp_data *d = lp->data;
  const int m = d->nrows;
  int logicals = 0;
  for (int k = 0; k < *count; k++)
    if (head[k] >= d->ncols_rng) logicals++;
  if (*count >= m || logicals >= m) return;
  for (int k = d->ncols; k < d->ncols_rng && *count < m; k++) {
    if (status[k] == 1 || fixed_mark(lp, k)) continue;
    int64_t e = d->matbeg[k];
    if (d->matend[k] <= e) continue;
    int i = d->matind[e];
    double a = std::fabs(d->matval[e]);
    if (i < 0 || i >= m || rows[i].taken || a < 0.01 || a > 100.0) continue;
    status[k] = 1;
    head[(*count)++] = k;
    rows[i].taken = 1;
  }
  for (int i = 0; i < m && *count < m && logicals < m; i++) {
    if (rows[i].taken) continue;
    int a = splx_add_artificial(lp, i);
    if (a < 0) break;
    status[a] = 1;
    head[(*count)++] = a;
    rows[i].taken = 1;
    logicals++;
  }
}

// Slack basis: default statuses, row variables basic, artificials for the
// rows without one.
void slack_basis(klvenv *env, klvlp *lp, int *status, int *head) {
  lp_data *d = lp->data;
  const int m = d->nrows;
  for (int j = 0; j < d->ncols; j++) basis_default_status(d, j, &status[j]);
  for (int j = d->ncols; j < d->ncols_work; j++) basis_default_status(d, j, &status[j]);
  int count = 0;
  for (int i = 0; i < m; i++) head[i] = -1;
  scratch<int> rowvar(env);
  if (!rowvar.alloc(m)) {
    // No room for the map: a linear search per row.
    for (int i = 0; i < m; i++) {
      for (int j = d->ncols; j < d->ncols_slk; j++)
        if (basis_var_row(d, j) == i) {
          status[j] = 1;
          head[i] = j;
          count++;
          break;
        }
    }
  } else {
    row_variables(d, rowvar);
    for (int i = 0; i < m; i++) {
      if (d->sense[i] == 'E' || rowvar[i] < 0) continue;
      status[rowvar[i]] = 1;
      head[i] = rowvar[i];
      count++;
    }
  }
  if (count < m) {
    splx_remove_artificials(lp);
    for (int i = 0; i < m; i++) {
      if (head[i] >= 0) continue;
      int a = splx_add_artificial(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[i] = a;
    }
  }
  // The header lists the basic variables one per row, in row order; rows
  // that could not get an artificial keep the last resort of a repeat-free
  // header: none is left unfilled since the slack list always has room.
  detclock_charge(env_clock(env), 4 * (uint64_t)m + 2 * (uint64_t)d->ncols_work);
}

}  // namespace

// ---------------------------------------------------------------- helpers

void basis_var_bounds(const lp_data *d, int j, double *lower, double *upper) {
  if (j < d->ncols_rng) {
    *lower = d->lb[j];
    *upper = d->ub[j];
  } else if (j < d->ncols_slk) {
    *lower = 0.0;
    *upper = INF;
  } else {
    *lower = 0.0;
    *upper = 0.0;
  }
}

int basis_var_row(const lp_data *d, int j) {
  if (j < d->ncols) return -1;
  if (j < d->ncols_rng) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
  int k = j - d->ncols_rng;
  if (!d->slack_row || k < 0 || j >= d->ncols_work) return -1;
  return d->slack_row[k];
}

void basis_default_status(const lp_data *d, int j, int *status) {
  double l, u;
  basis_var_bounds(d, j, &l, &u);
  bool fl = finite_lower(l), fu = finite_upper(u);
  if (!fl && !fu)
    *status = 3;
  else if (fl && !fu)
    *status = 0;
  else if (fu && !fl)
    *status = 2;
  else if (l == 0.0)
    *status = 0;
  else if (u == 0.0)
    *status = 2;
  else
    *status = std::fabs(u) > std::fabs(l) ? 0 : 2;
}

void basis_status_by_sign(const lp_data *d, int j, int *status, const double *values) {
  double l, u;
  basis_var_bounds(d, j, &l, &u);
  bool fl = finite_lower(l), fu = finite_upper(u);
  if (!fl && !fu)
    *status = 3;
  else if (!fu)
    *status = 0;
  else if (!fl)
    *status = 2;
  else
    *status = values[j] < 0 ? 2 : 0;
}

void basis_free_position_map(klvenv *env, klvlp *lp) {
  if (lp && lp->splx) env_free_and_null(env, lp->splx->head_pos);
}

// ---------------------------------------------------------------- triangular crash

int basis_crash_triangular(klvlp *lp, int *status, int *head, int *count, const int *cand,
                           int ncand, basis_crash_row *rows, const int *exclude,
                           detclock *clock) {
  const lp_data *d = lp->data;
  const int m = d->nrows;
  int examined = 0;
  uint64_t units = 0;
  for (int c = 0; c < ncand && *count < m; c++) {
    examined++;
    int v = cand[c];
    if (v < 0 || v >= d->ncols_work) continue;
    if (status[v] == 1 || fixed_mark(lp, v) || (exclude && exclude[v])) continue;
    int prow = -1;
    double pmag = 0.0;
    if (v < d->ncols_rng) {
      col_range cr = column(d, v);
      units += 2 * (uint64_t)(cr.end - cr.begin);
      for (int64_t k = cr.begin; k < cr.end; k++) {
        int i = d->matind[k];
        double a = std::fabs(d->matval[k]);
        if (rows[i].touched == 0 && !rows[i].taken && a > 0.99 && a > pmag) {
          prow = i;
          pmag = a;
        }
      }
      if (prow < 0) {
        bool reject = false;
        for (int64_t k = cr.begin; k < cr.end; k++) {
          int i = d->matind[k];
          double a = std::fabs(d->matval[k]);
          if (!rows[i].taken) {
            if (a > 1e-10 && a > pmag) {
              prow = i;
              pmag = a;
            }
          } else if (a > rows[i].threshold) {
            reject = true;
            break;
          }
        }
        if (reject) continue;
      }
      if (prow < 0) continue;
    } else {
      prow = basis_var_row(d, v);
      pmag = 1e75;
      if (prow < 0 || rows[prow].taken) continue;
    }
    status[v] = 1;
    rows[prow].taken = 1;
    rows[prow].threshold = 0.01 * pmag;
    head[(*count)++] = v;
    touch(d, rows, v);
  }
  detclock_charge(clock, units + 3 * (uint64_t)examined);
  return examined;
}

// ---------------------------------------------------------------- superbasic set

int basis_superbasics_from_status(klvenv *env, klvlp *lp) {
  if (!lp->splx) return 0;
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  splx_indexset_clear(&s->psuper, env_clock(env));
  const double tol = param_dbl(env, KLV_PARAM_EPRHS);
  for (int j = 0; j < d->ncols; j++) {
    if (s->cstatus[j] != 3) continue;
    double x = (ws && ws->x) ? ws->x[j] : 0.0;
    bool isfree = !finite_lower(d->lb[j]) && !finite_upper(d->ub[j]);
    if (isfree && std::fabs(x) <= tol) continue;
    double v = x;
    if (std::fabs(x) > 1e17) {
      if (d->lb[j] >= 0) {
        s->cstatus[j] = 0;
        continue;
      }
      if (d->ub[j] <= 0) {
        s->cstatus[j] = 2;
        continue;
      }
      v = 0.0;
    }
    if (int st = splx_indexset_put(env, &s->psuper, j, v)) return st;
  }
  for (int j = d->ncols; j < d->ncols_slk; j++) {
    if (s->cstatus[j] != 3) continue;
    int i = basis_var_row(d, j);
    double v = (ws && ws->slack && i >= 0) ? ws->slack[i] : 0.0;
    if (std::fabs(v) > 1e17) continue;
    if (int st = splx_indexset_put(env, &s->psuper, j, v)) return st;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)d->ncols_slk);
  return 0;
}

// ---------------------------------------------------------------- advanced basis

int basis_build_advanced(klvenv *env, klvlp *lp, int *status, int *head) {
  lp_data *d = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->cstat || !ws->rstat) return 9001;
  const int m = d->nrows, n = d->ncols;
  splx_work *w = lp->splx_work;
  double thr = w ? w->markowitz : 0.01;
  double ptol = w ? w->pivot_tol : 1e-7;
  detclock *clock = env_clock(env);
  int k = 0;
  bool inconsistent = false;
  auto apply = [&](int j, int s) {
    double l, u;
    basis_var_bounds(d, j, &l, &u);
    basis_default_status(d, j, &status[j]);
    switch (s) {
      case 0:
        if (finite_lower(l)) status[j] = 0;
        break;
      case 2:
        if (finite_upper(u)) status[j] = 2;
        break;
      case 3:
        if (!finite_lower(l) && !finite_upper(u)) status[j] = 3;
        break;
      case 1:
        if (k < m) {
          status[j] = 1;
          k++;
        } else {
          inconsistent = true;
        }
        break;
      default:
        break;
    }
  };
  for (int j = 0; j < n; j++) apply(j, ws->cstat[j]);
  if (!inconsistent) {
    int rb = 0;
    for (int i = 0; i < m; i++)
      if (ws->rstat[i] == 1) rb++;
    if (k + rb != m) inconsistent = true;
  }
  if (inconsistent) {
    if (thr < 0.1) thr = 0.1;
    if (ptol < 0.01) ptol = 0.01;
  }
  for (int j = n; j < d->ncols_rng; j++) {
    int i = basis_var_row(d, j);
    apply(j, i >= 0 ? ws->rstat[i] : 0);
  }
  for (int j = d->ncols_rng; j < d->ncols_work; j++) status[j] = 0;
  for (int j = d->ncols_rng; j < d->ncols_slk && k < m; j++) {
    int i = basis_var_row(d, j);
    if (i >= 0 && ws->rstat[i] == 1) {
      status[j] = 1;
      k++;
    }
  }
  splx_remove_artificials(lp);
  int count = 0;
  for (int j = 0; j < d->ncols_slk && count < m; j++)
    if (status[j] == 1) head[count++] = j;
  for (int i = 0; i < m && count < m; i++) {
    if (ws->rstat[i] == 1 && d->sense[i] == 'E') {
      int a = splx_add_artificial(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[count++] = a;
    }
  }
  detclock_charge(clock, 4 * (uint64_t)d->ncols_work + 2 * (uint64_t)m);

  int st = 0;
  bool dropped = false, completed = false;
  if (count < m) {
    completed = true;
    const int nv = d->ncols_slk;
    scratch<int> cand(env), order(env), pos_marks(env), row_marks(env), exclude(env), bucket(env);
    scratch<double> keys(env);
    scratch<basis_crash_row> rows(env);
    if (!cand.alloc(nv) || !order.alloc(nv) || !pos_marks.alloc(m) || !row_marks.alloc(m) ||
        !exclude.calloc(d->ncols_work + m) || !bucket.alloc(nv) || !keys.alloc(d->ncols_work + m) ||
        !rows.alloc(m)) {
      st = KLVERR_NO_MEMORY;
    } else {
      int nc = 0;
      for (int j = 0; j < nv; j++)
        if (status[j] != 1) cand[nc++] = j;
      order_opts o;
      o.craind = param_int(env, KLV_PARAM_CRAIND);
      crash_order(env, lp, cand, nc, order, keys, bucket, o);
      if (!lp->factor) st = lu_prepare_factor(env, lp);
      int fs = st ? st : lu_analyse_rank(env, lp, count, head, pos_marks, row_marks, thr, ptol, nullptr);
      if (st == 0 && fs != 0 && fs != LUSTAT_REPAIRED) {
        st = 9001;
      } else if (st == 0) {
        for (int i = 0; i < m; i++) rows[i] = {1.0, 0, row_marks[i] ? 1 : 0};
        int kept = 0;
        for (int p = 0; p < count; p++) {
          int v = head[p];
          if (pos_marks[p]) {
            head[kept++] = v;
            if (v < d->ncols_rng) {
              touch(d, rows, v);
            } else {
              int i = basis_var_row(d, v);
              if (i >= 0) {
                rows[i].threshold = 1e75;
                rows[i].touched++;
              }
            }
          } else {
            dropped = true;
            if (v < d->ncols_rng)
              basis_default_status(d, v, &status[v]);
            else
              status[v] = 0;
            exclude[v] = 1;
          }
        }
        count = kept;
        basis_crash_triangular(lp, status, head, &count, order, nc, rows, exclude, clock);
        complete_basis(lp, status, head, &count, rows);
      }
    }
  }
  double ratio = 0.0;
  if (st == 0 && count == m) {
    if (!lp->factor) st = lu_prepare_factor(env, lp);
    int fs = st ? st : lu_factor_basis(env, lp, &thr, 0, &ratio, ptol);
    if (st == 0) {
      if (!inconsistent && !completed && w) w->markowitz = thr;
      if ((fs == KLVERR_SINGULAR || (fs == LUSTAT_REPAIRED && !inconsistent)) &&
          (thr < 0.1 || ptol < 0.01)) {
        if (thr < 0.1) thr = 0.1;
        if (ptol < 0.01) ptol = 0.01;
        fs = lu_factor_basis(env, lp, &thr, 0, &ratio, ptol);
        if (fs != 0 && fs != LUSTAT_REPAIRED) st = fs;
      } else if (fs != 0 && fs != LUSTAT_REPAIRED) {
        st = fs;
      }
      if (st == 0 && fs != 0) dropped = true;
    }
  }
  // The repair of the factorization may have changed the header; the count
  // of basic variables is what it holds now.
  if (st == 0) {
    int have = 0;
    for (int j = 0; j < d->ncols_work; j++)
      if (status[j] == 1) have++;
    if (count < m || have != m) st = 9001;
  }
  if (st == 0 && ws->x && lp->splx && lp->splx->method == SPLX_METHOD_PRIMAL) {
    const double *x = ws->x;
    auto align = [&](int j, int s, double xv) {
      double l, u;
      basis_var_bounds(d, j, &l, &u);
      switch (s) {
        case 1:
          if (l + 1e-13 < xv && xv < u - 1e-13)
            status[j] = 3;
          else if (u - xv > xv - l)
            status[j] = 0;
          else
            status[j] = 2;
          break;
        case 0:
          if (finite_lower(l))
            status[j] = 0;
          else if (xv < u - 1e-13)
            status[j] = 3;
          break;
        case 2:
          if (finite_upper(u))
            status[j] = 2;
          else if (xv > l + 1e-13)
            status[j] = 3;
          break;
        case 3:
          status[j] = 3;
          break;
        default:
          break;
      }
    };
    for (int j = 0; j < d->ncols_rng; j++) {
      if (fixed_mark(lp, j) || status[j] == 1) continue;
      int i = j < n ? -1 : basis_var_row(d, j);
      int s = j < n ? ws->cstat[j] : (i >= 0 ? ws->rstat[i] : 0);
      if (status[j] == s) continue;
      double xv = j < n ? x[j] : (ws->slack && i >= 0 ? ws->slack[i] : 0.0);
      align(j, s, xv);
    }
    for (int j = d->ncols_rng; j < d->ncols_slk; j++) {
      if (status[j] == 1) continue;
      int i = basis_var_row(d, j);
      if (i < 0) continue;
      int wst = ws->rstat[i];
      if (status[j] != wst && (wst == 3 || (ws->slack && ws->slack[i] > 1e-13))) status[j] = 3;
    }
    if (basis_superbasics_from_status(env, lp) != 0) {
      splx_indexset_clear(&lp->splx->psuper, clock);
      for (int j = 0; j < d->ncols_rng; j++)
        if (status[j] == 3) basis_default_status(d, j, &status[j]);
      for (int j = d->ncols_rng; j < d->ncols_slk; j++)
        if (status[j] == 3) status[j] = 0;
    }
  } else if (st == 0 && dropped) {
    for (int j = 0; j < d->ncols_rng; j++) {
      if (status[j] == 1 || fixed_mark(lp, j)) continue;
      int i = j < n ? -1 : basis_var_row(d, j);
      int s = j < n ? ws->cstat[j] : (i >= 0 ? ws->rstat[i] : 0);
      if (status[j] == s) continue;
      if (s == 0 && finite_lower(d->lb[j])) status[j] = 0;
      if (s == 2 && finite_upper(d->ub[j])) status[j] = 2;
    }
  }
  if (st != 0)
    msg_printf(env, env->chan_warning, "Advanced basis not built.\n");
  return st;
}

// ---------------------------------------------------------------- primal crash

int basis_crash_primal(klvenv *env, klvlp *lp, int *status, int *head, int sort_mode) {
  lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  detclock *clock = env_clock(env);
  splx_work *w = lp->splx_work;
  const int nv_max = d->ncols_slk + m;
  scratch<int> cand(env), order(env), bucket(env), exclude(env), pos_marks(env), row_marks(env);
  scratch<double> keys(env);
  scratch<basis_crash_row> rows(env);
  if (!cand.alloc(nv_max) || !order.alloc(nv_max) || !bucket.alloc(nv_max) ||
      !exclude.calloc(nv_max) || !pos_marks.alloc(m) || !row_marks.alloc(m) ||
      !keys.alloc(nv_max) || !rows.alloc(m))
    return KLVERR_NO_MEMORY;
  int64_t E = 0;
  for (int j = 0; j < n; j++)
    if (d->ub[j] - d->lb[j] > 1e-10) E += d->matend[j] - d->matbeg[j];
  order_opts o;
  o.primal = true;
  o.craind = param_int(env, KLV_PARAM_CRAIND);
  o.long_limit = n > 0 ? (int64_t)std::floor(32.0 * (double)E / (double)n) : (int64_t)m + 1;
  double T = 1e75;
  for (int attempt = 0; attempt < 2; attempt++) {
    splx_remove_artificials(lp);
    const int nv = d->ncols_slk;
    for (int j = 0; j < d->ncols_rng; j++) basis_default_status(d, j, &status[j]);
    for (int j = d->ncols_rng; j < nv; j++) status[j] = 0;
    for (int j = 0; j < nv; j++) exclude[j] = 0;
    reset_rows(rows, m, 1.0);
    int count = 0;
    for (int j = d->ncols_rng; j < nv && count < m; j++) {
      int i = basis_var_row(d, j);
      if (i < 0 || rows[i].taken) continue;
      status[j] = 1;
      head[count++] = j;
      rows[i] = {T, 1, 1};
    }
    int nc = 0;
    for (int j = 0; j < nv; j++) cand[nc++] = j;
    crash_order(env, lp, cand, nc, order, keys, bucket, o);
    basis_crash_triangular(lp, status, head, &count, order, nc, rows, nullptr, clock);
    if (attempt == 0 && 7 * (int64_t)m >= 10 * (int64_t)count && count > 0) {
      int fs = lp->factor ? 0 : lu_prepare_factor(env, lp);
      if (fs == 0)
        fs = lu_analyse_rank(env, lp, count, head, pos_marks, row_marks, w ? w->markowitz : 0.01,
                             w ? w->pivot_tol : 1e-7, nullptr);
      if (fs == 0 || fs == LUSTAT_REPAIRED) {
        for (int i = 0; i < m; i++) rows[i] = {T, 0, row_marks[i] ? 1 : 0};
        int kept = 0;
        for (int p = 0; p < count; p++) {
          int v = head[p];
          if (pos_marks[p]) {
            head[kept++] = v;
            if (v < d->ncols_rng) {
              touch(d, rows, v);
            } else {
              int i = basis_var_row(d, v);
              if (i >= 0) {
                rows[i].threshold = T;
                rows[i].touched++;
              }
            }
          } else {
            if (v < d->ncols_rng)
              basis_default_status(d, v, &status[v]);
            else
              status[v] = 0;
            exclude[v] = 1;
          }
        }
        count = kept;
        basis_crash_triangular(lp, status, head, &count, order, nc, rows, exclude, clock);
      }
    }
    splx_remove_artificials(lp);
    complete_basis(lp, status, head, &count, rows);
    if (sort_mode > 0) sort_int_asc(count, head, clock);
    if (count < m) {
      if (attempt == 0) {
        T = 0.01;
        continue;
      }
      return 9001;
    }
    double thr = w ? w->markowitz : 0.01, ptol = w ? w->pivot_tol : 1e-7, ratio = 0.0;
    int fs = lp->factor ? 0 : lu_prepare_factor(env, lp);
    if (fs == 0) fs = lu_factor_basis(env, lp, &thr, 0, &ratio, ptol);
    if (fs == KLVERR_NO_MEMORY) return fs;
    if (fs != 0 || ratio > 1000.0) {
      lu_invalidate_factor(env, lp);
      if (attempt == 0) {
        T = 0.01;
        continue;
      }
      return 9001;
    }
    double kappa = 0.0;
    if (lu_estimate_condition(env, lp, &kappa, 1e75) != 0 || kappa > 1e10) {
      lu_invalidate_factor(env, lp);
      return 9001;
    }
    return 0;
  }
  return 9001;
}

// ---------------------------------------------------------------- dual crash

namespace {

// One set-partitioning row of the dual crash: choose its basic column and the
// dual value that shifts the reduced costs of its columns.  Returns the column
// or -1 when the row is passed over.
int sp_row_choice(const lp_data *d, const int *cols, int len, const int *status,
                  const double *dj, const int *ncount, double eps, double delta, double rhs,
                  double *ydual) {
  double A = 0.0;
  bool any0 = false, any2 = false;
  double g0max = -1e300, l0min = 1e300;  // greatest / least d among status 0
  double g2max = -1e300, l2min = 1e300;  // among status 2
  double sum_neg0 = 0.0, sum_pos2 = 0.0;
  bool viol0 = false, viol2 = false;
  double best3 = 1e300;
  int col3 = -1;
  for (int t = 0; t < len; t++) {
    int j = cols[t];
    double dv = dj[j];
    if (status[j] == 0) {
      any0 = true;
      A += d->lb[j];
      if (dv > g0max) g0max = dv;
      if (dv < l0min) l0min = dv;
      if (dv < -eps) {
        viol0 = true;
        sum_neg0 += dv;
      }
    } else if (status[j] == 2) {
      any2 = true;
      A += d->ub[j];
      if (dv > g2max) g2max = dv;
      if (dv < l2min) l2min = dv;
      if (dv > eps) {
        viol2 = true;
        sum_pos2 += dv;
      }
    } else if (std::fabs(dv) < best3) {
      best3 = std::fabs(dv);
      col3 = j;
    }
  }
  auto range_of = [&](int j) { return d->ub[j] - d->lb[j]; };
  auto pick_in = [&](double lo, double hi) {
    int best = -1;
    for (int t = 0; t < len; t++) {
      int j = cols[t];
      if (dj[j] < lo || dj[j] > hi) continue;
      if (best < 0 || ncount[j] < ncount[best] ||
          (ncount[j] == ncount[best] && range_of(j) > range_of(best)))
        best = j;
    }
    return best;
  };
  if (viol0 || viol2) {
    if (any2 && !any0) {
      int z = pick_in(g2max - eps, 1e300);
      if (z >= 0) *ydual = dj[z];
      return z;
    }
    if (any0 && !any2) {
      int z = pick_in(-1e300, l0min + eps);
      if (z >= 0) *ydual = dj[z];
      return z;
    }
    // Both kinds: step the dual value through the breakpoints.
    double S0 = sum_neg0 + sum_pos2;
    double y = 0.0;
    if (S0 >= 0) {
      y = 1e300;
      for (int t = 0; t < len; t++) {
        int j = cols[t];
        if (status[j] == 2 && dj[j] > eps && dj[j] < y) y = dj[j];
      }
    } else {
      y = -1e300;
      for (int t = 0; t < len; t++) {
        int j = cols[t];
        if (status[j] == 0 && dj[j] < -eps && dj[j] > y) y = dj[j];
      }
    }
    int chosen = col3;
    for (int step = 0; step < len + 2; step++) {
      double sum = 0.0, next_pos = 1e300, next_neg = -1e300;
      int cand = -1;
      for (int t = 0; t < len; t++) {
        int j = cols[t];
        double e = dj[j] - y;
        if (e < -eps && status[j] != 2) {
          sum += e;
          if (dj[j] > next_neg) next_neg = dj[j];
        } else if (e > eps && status[j] != 0) {
          sum += e;
          if (dj[j] < next_pos) next_pos = dj[j];
        } else {
          bool ok = (status[j] == 0 && e >= -eps && e < eps) ||
                    (status[j] == 2 && e > -eps && e <= eps) ||
                    (status[j] == 3 && e >= -eps && e <= eps);
          if (ok && (cand < 0 || ncount[j] < ncount[cand])) cand = j;
        }
      }
      if (cand >= 0) chosen = cand;
      if (std::fabs(sum) <= eps || (S0 >= 0 ? sum < 0 : sum > 0)) break;
      double ny = S0 >= 0 ? next_pos : next_neg;
      if (ny >= 1e299 || ny <= -1e299 || ny == y) break;
      y = ny;
    }
    if (chosen >= 0 && std::fabs(dj[chosen] - y) <= eps) {
      *ydual = dj[chosen];
      return chosen;
    }
    if (chosen >= 0) {
      *ydual = dj[chosen];
      return chosen;
    }
    return -1;
  }
  // Dual feasible at 0: bring the activity to the right-hand side by flips.
  if (std::fabs(A - rhs) <= delta) return -1;
  (void)g0max;
  (void)l2min;
  return -2;  // flips handled by the caller
}

}  // namespace

int basis_crash_dual(klvenv *env, klvlp *lp, int *status, int *head, int sort_mode) {
  lp_data *d = lp->data;
  const int m = d->nrows;
  detclock *clock = env_clock(env);
  splx_work *w = lp->splx_work;
  splx_remove_artificials(lp);
  const int N = d->ncols_rng, nv = d->ncols_slk;
  scratch<int> spcount(env), rowcnt(env), used(env), exclude(env), cand(env), order(env),
      bucket(env), ncount(env);
  scratch<int64_t> rbeg(env);
  scratch<int> rcols(env);
  scratch<double> dj(env), keys(env);
  scratch<basis_crash_row> rows(env);
  if (!spcount.calloc(m) || !used.calloc(nv + m) || !exclude.calloc(nv + m) ||
      !cand.alloc(nv + m) || !order.alloc(nv + m) || !bucket.alloc(nv + m) ||
      !ncount.alloc(nv + m) || !dj.calloc(nv + m) || !keys.alloc(nv + m) || !rows.alloc(m) ||
      !rbeg.alloc((int64_t)m + 1))
    return KLVERR_NO_MEMORY;
  // Set-partitioning rows: equality rows whose entries are all 1.
  for (int i = 0; i < m; i++) spcount[i] = d->sense[i] == 'E' ? 0 : -1;
  for (int j = 0; j < N; j++) {
    ncount[j] = (int)(d->matend[j] - d->matbeg[j]);
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; k++) {
      int i = d->matind[k];
      if (spcount[i] < 0) continue;
      if (std::fabs(d->matval[k] - 1.0) > 1e-10)
        spcount[i] = -1;
      else
        spcount[i]++;
    }
  }
  for (int j = N; j < nv; j++) ncount[j] = 1;
  int nsp = 0;
  int64_t nsp_entries = 0;
  for (int i = 0; i < m; i++)
    if (spcount[i] > 0) {
      nsp++;
      nsp_entries += spcount[i];
    }
  if (nsp > 0) {
    if (!rcols.alloc(nsp_entries)) return KLVERR_NO_MEMORY;
    int64_t pos = 0;
    for (int i = 0; i < m; i++) {
      rbeg[i] = pos;
      if (spcount[i] > 0) pos += spcount[i];
    }
    rbeg[m] = pos;
    scratch<int64_t> fill(env);
    if (!fill.alloc(m)) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) fill[i] = rbeg[i];
    for (int j = 0; j < N; j++)
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; k++) {
        int i = d->matind[k];
        if (spcount[i] > 0) rcols[fill[i]++] = j;
      }
  }
  for (int j = 0; j < N; j++) status[j] = 0;
  reset_rows(rows, m, 1.0);
  int count = 0;
  for (int j = N; j < nv && count < m; j++) {
    int i = basis_var_row(d, j);
    if (i < 0 || rows[i].taken) continue;
    status[j] = 1;
    head[count++] = j;
    rows[i] = {1e75, 1, 1};
  }
  for (int j = 0; j < N; j++) dj[j] = (double)d->objsen * d->obj[j];
  for (int j = 0; j < N; j++) basis_status_by_sign(d, j, &status[j], dj);
  if (nsp > 0) {
    for (int j = 0; j < N; j++)
      if (fixed_mark(lp, j)) used[j] = 1;
    scratch<int> sprows(env), spkeys(env);
    if (!sprows.alloc(nsp) || !spkeys.alloc(m)) return KLVERR_NO_MEMORY;
    int q = 0;
    for (int i = 0; i < m; i++) {
      spkeys[i] = spcount[i];
      if (spcount[i] > 0) sprows[q++] = i;
    }
    sort_idx_by_int_asc(q, spkeys, sprows, clock);
    const double eps = param_dbl(env, KLV_PARAM_EPOPT);
    const double delta = param_dbl(env, KLV_PARAM_EPRHS);
    for (int t = 0; t < q && count < m; t++) {
      int r = sprows[t];
      if (rows[r].taken) continue;
      const int *cols = rcols + rbeg[r];
      int len = spcount[r];
      bool skip = false;
      for (int u = 0; u < len; u++)
        if (used[cols[u]]) skip = true;
      if (skip) continue;
      double y = 0.0;
      int z = sp_row_choice(d, cols, len, status, dj, ncount, eps, delta, d->rhs[r], &y);
      if (z == -2) {
        // Dual feasible at 0 with the activity away from the right-hand
        // side: flip columns between their bounds toward it, the cheapest
        // first, one by one.
        double A = 0.0;
        for (int u = 0; u < len; u++) {
          int j = cols[u];
          A += status[j] == 2 ? d->ub[j] : (status[j] == 0 ? d->lb[j] : 0.0);
        }
        int flipped = -1;
        int col3 = -1;
        for (int u = 0; u < len; u++)
          if (status[cols[u]] == 3) col3 = cols[u];
        bool up = A < d->rhs[r];
        while (std::fabs(A - d->rhs[r]) > delta) {
          int best = -1;
          for (int u = 0; u < len; u++) {
            int j = cols[u];
            if (up ? status[j] != 0 : status[j] != 2) continue;
            if (!finite_upper(d->ub[j]) || !finite_lower(d->lb[j])) continue;
            if (best < 0 || (up ? dj[j] < dj[best] : dj[j] > dj[best])) best = j;
          }
          if (best < 0) break;
          double step = d->ub[best] - d->lb[best];
          status[best] = up ? 2 : 0;
          A += up ? step : -step;
          flipped = best;
          if (up ? A > d->rhs[r] + delta : A < d->rhs[r] - delta) break;
        }
        z = col3 >= 0 ? col3 : flipped;
        if (z < 0) continue;
        y = dj[z];
      }
      if (z < 0) continue;
      for (int u = 0; u < len; u++) {
        dj[cols[u]] -= y;
        used[cols[u]] = 1;
      }
      status[z] = 1;
      head[count++] = z;
      rows[r] = {1.0, len, 1};
    }
  }
  for (int j = 0; j < N; j++) exclude[j] = std::fabs(dj[j]) > 1e-10 ? 1 : 0;
  if (count < m) {
    int nc = 0;
    for (int j = 0; j < nv; j++) cand[nc++] = j;
    order_opts o;
    o.count_keys = true;
    crash_order(env, lp, cand, nc, order, keys, bucket, o);
    basis_crash_triangular(lp, status, head, &count, order, nc, rows, exclude, clock);
  }
  splx_remove_artificials(lp);
  complete_basis(lp, status, head, &count, rows);
  if (sort_mode >= 0) sort_int_asc(count, head, clock);
  if (count < m) return 9001;
  double thr = w ? w->markowitz : 0.01, ptol = w ? w->pivot_tol : 1e-7, ratio = 0.0;
  int fs = lp->factor ? 0 : lu_prepare_factor(env, lp);
  if (fs == 0) fs = lu_factor_basis(env, lp, &thr, 0, &ratio, ptol);
  if (fs == KLVERR_NO_MEMORY) return fs;
  double kappa = 0.0;
  if (fs != 0 || ratio > 1000.0 || lu_estimate_condition(env, lp, &kappa, 1e75) != 0 ||
      kappa > 1e10) {
    lu_invalidate_factor(env, lp);
    return 9001;
  }
  if (lp->splx && lp->splx->d)
    for (int j = 0; j < N; j++) lp->splx->d[j] = dj[j];
  return 0;
}

// ---------------------------------------------------------------- entry

void basis_construct(klvenv *env, klvlp *lp, int *status, int *head, int advance) {
  if (!lp_is_valid(lp) || !status || !head) return;
  // Hidden parameter 1120 reads -1 for the construction: the crashes keep
  // their basis lists unsorted.  It is not written (other threads may share
  // the environment's parameters), the crashes take the value as an argument.
  splx_state *s = lp->splx;
  bool keep = false;
  if (lp_has_simplex_soln(lp)) {
    lp_mark_soln_absent(lp);
    if (advance != 0) keep = true;
  }
  if (!keep) {
    if (s) {
      splx_indexset_clear(&s->psuper, env_clock(env));
      splx_indexset_clear(&s->dsuper, env_clock(env));
    }
    lp_discard_derived(env, lp, LPCHG_PIVOTS);
    bool built = false;
    if (advance != 0) {
      if (lp_has_basis(lp) && basis_build_advanced(env, lp, status, head) == 0) built = true;
      // Start values without a basis: the superbasis of the primal start
      // for the primal simplex, of the dual start for the dual simplex (the
      // crossover of that method then pushes it to a basis; the dual
      // simplex takes the cost shifts the dual superbasis leaves).
      if (!built && lp_soln_is_primal_simplex(lp) && lp_has_primal_start(lp) &&
          basis_build_primal_superbasis(env, lp, status, head) == 0)
        built = true;
      if (!built && lp_soln_is_dual_simplex(lp) && lp_has_dual_start(lp) &&
          basis_build_dual_superbasis(env, lp, status, head) == 0)
        built = true;
    }
    if (!built) {
      int cs = 9001;
      if (s && s->method == SPLX_METHOD_PRIMAL)
        cs = basis_crash_primal(env, lp, status, head, -1);
      else if (s && s->method == SPLX_METHOD_DUAL)
        cs = basis_crash_dual(env, lp, status, head, -1);
      if (cs != 0) {
        lu_invalidate_factor(env, lp);
        slack_basis(env, lp, status, head);
      }
    }
  }
  basis_free_position_map(env, lp);
}

int basis_install_start(klvenv *env, klvlp *lp, int *status, int *head, int advance) {
  basis_construct(env, lp, status, head, advance);
  return 0;
}
