// Primal quality measures: sizes of the column values and row slacks, bound
// and row infeasibilities, row residuals and integrality.
#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/quality_impl.h"
#include "util/check.h"

using namespace quality;

namespace {

// Bound violation of one column: the upper violation counts first, the lower
// one otherwise, each only when its bound is finite.
void take_bound(qtriple &t, double up, double lo, bool up_counts, bool lo_counts, int index) {
  if (up_counts && up > 0.0)
    t.sum += up;
  else if (lo_counts && lo > 0.0)
    t.sum += lo;
  if (up_counts && up > t.max) {
    t.max = up;
    t.index = index;
  } else if (lo_counts && lo > t.max) {
    t.max = lo;
    t.index = index;
  }
}

// Violation of row i with user slack s (ranged rows: activity minus rhs).
double row_violation(char sense, double s, double rho) {
  switch (sense) {
    case 'E':
      return std::fabs(s);
    case 'G':
      return s;
    case 'L':
      return -s;
    case 'R':
      if (s * rho < 0.0) return std::fabs(s);
      if (std::fabs(s) > std::fabs(rho) && std::fabs(rho) < INF) return std::fabs(s - rho);
      return 0.0;
    default:
      return 0.0;
  }
}

}  // namespace

int quality_column_primal(klvenv *env, klvlp *lp, const double *x, quality_part *out) {
  quality_part r;
  const lp_data *d = lp->data;
  int n = d->ncols;
  scratch<double> buf(env);
  const double *xv = x;
  int st = 0;
  if (!x) {
    if (!buf.alloc(n)) return KLVERR_NO_MEMORY;
    if (n > 0) st = lp_get_x(env, lp, buf.p, 0, n - 1);
    xv = buf.p;
  }
  if (!st) {
    user_view v(lp);
    const bool sc = v.scaled();
    for (int j = 0; j < n; j++) {
      double xj = xv[j];
      take(r.value, std::fabs(xj), j);
      double C = 1.0, cj = v.col_factor(j);
      if (sc) {
        take(r.value_scaled, std::fabs(xj * cj), j);
        C = 1.0 / cj;
      }
      double l = d->lb[j], u = d->ub[j];
      double up = xj - C * u, lo = C * l - xj;
      char type = d->ctype ? d->ctype[j] : 'C';
      if ((type == 'S' || type == 'N') && xj < C * l) {
        up = xj <= 0.0 ? -xj : std::min(C * l - xj, xj);
        lo = 0.0;
      }
      take_bound(r.infeas, up, lo, finite_ub(u), finite_lb(l), j);
      if (sc) take_bound(r.infeas_scaled, cj * up, cj * lo, finite_ub(u), finite_lb(l), j);
    }
    detclock_charge(env_clock(env), 4 * (uint64_t)std::max(n, 0));
    klvlp *aux = x ? nullptr : scaled_aux_problem(lp);
    if (aux) {
      st = quality_aux_primal(env, aux, 0, n - 1, &r.value_scaled, &r.infeas_scaled);
    } else if (!sc) {
      r.value_scaled = r.value;
      r.infeas_scaled = r.infeas;
    }
  }
  if (out) *out = r;
  return st;
}

int quality_aux_primal(klvenv *env, klvlp *aux, int first, int last, qtriple *value,
                       qtriple *infeas) {
  qtriple val, inf;
  if (!lp_is_valid(aux)) return KLVERR_NO_PROBLEM;
  const lp_data *d = aux->data;
  first = std::max(first, 0);
  last = std::min(last, d->ncols - 1);
  int cnt = last - first + 1;
  int st = 0;
  if (cnt > 0) {
    scratch<double> v(env);
    if (!v.alloc(cnt)) return KLVERR_NO_MEMORY;
    st = lp_get_x(env, aux, v.p, first, last);
    if (!st) {
      user_view uv(aux);
      for (int k = first; k <= last; k++) {
        double cv = uv.col_factor(k) * v[k - first];
        take(val, std::fabs(cv), k - first);
        take_bound(inf, cv - d->ub[k], d->lb[k] - cv, finite_ub(d->ub[k]), finite_lb(d->lb[k]),
                   k - first);
      }
      detclock_charge(env_clock(env), 4 * (uint64_t)cnt);
    }
  }
  if (value) *value = val;
  if (infeas) *infeas = inf;
  return st;
}

int quality_row_primal(klvenv *env, klvlp *lp, const double *x, quality_part *out) {
  quality_part r;
  const lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  scratch<double> s(env);
  if (!s.alloc(m)) return KLVERR_NO_MEMORY;
  int st = 0;
  if (x)
    st = lp_slacks_of_x(env, lp, x, s.p);
  else if (m > 0)
    st = lp_get_slack(env, lp, s.p, 0, m - 1);
  if (!st) {
    user_view v(lp);
    const bool sc = v.scaled();
    for (int i = 0; i < m; i++) {
      double si = s[i], ri = v.row_factor(i);
      take(r.value, std::fabs(si), i);
      if (sc) take(r.value_scaled, std::fabs(si / ri), i);
      double vi = row_violation(d->sense[i], si, v.rng(i));
      take(r.infeas, vi, i);
      if (sc) take(r.infeas_scaled, vi / ri, i);
    }
    detclock_charge(env_clock(env), 3 * (uint64_t)std::max(m, 0));
    klvlp *aux = x ? nullptr : scaled_aux_problem(lp);
    if (aux) {
      st = quality_aux_primal(env, aux, n, n + m - 1, &r.value_scaled, &r.infeas_scaled);
    } else if (!sc) {
      r.value_scaled = r.value;
      r.infeas_scaled = r.infeas;
    }
  }
  if (out) *out = r;
  return st;
}

int quality_primal_residual(klvenv *env, klvlp *lp, const double *x, quality_residual *out,
                            quality_read mode) {
  quality_residual r;
  if (out) *out = r;
  klvlp *work = lp;
  if (!lp_resolve_query(lp, &work)) return KLVERR_NO_PROBLEM;
  lp = work;
  int st = problem_check(env, lp);
  if (st) return st;
  const lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  scratch<double> xs(env), s(env);
  scratch<long double> e(env);
  if (!xs.alloc(n) || !s.alloc(m) || !e.alloc(m)) return KLVERR_NO_MEMORY;
  if (x) {
    st = lp_slacks_of_x(env, lp, x, s.p);
    std::copy(x, x + n, xs.p);
  } else {
    st = read_solution(env, lp, mode, xs.p, nullptr, s.p, nullptr);
  }
  if (st) return st;

  // The residual in the stored (scaled) terms, in extended precision.
  user_view v(lp);
  const bool sc = v.scaled();
  for (int i = 0; i < m; i++) {
    double si = sc ? s[i] / v.row_factor(i) : s[i];
    e[i] = d->sense[i] == 'R' ? (long double)d->rhs[i] + si : (long double)d->rhs[i] - si;
  }
  uint64_t nz = 0;
  for (int j = 0; j < n; j++) {
    double xj = sc ? xs[j] * v.col_factor(j) : xs[j];
    if (xj == 0.0) continue;  // a NaN value is not skipped
    for (int64_t k = v.beg(j); k < v.end(j); k++) {
      int i = d->matind[k];
      if (i < 0 || i >= m) continue;
      e[i] -= (long double)xj * d->matval[k];
    }
    nz += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < m; i++) take(r.scaled, std::fabs((double)e[i]), i);
  if (sc) {
    for (int i = 0; i < m; i++) take(r.unscaled, std::fabs((double)(e[i] * v.row_factor(i))), i);
  } else {
    r.unscaled = r.scaled;
  }
  detclock_charge(env_clock(env), 3 * nz + 4 * (uint64_t)m + 2 * (uint64_t)n);
  klvlp *aux = x ? nullptr : scaled_aux_problem(lp);
  if (aux) st = quality_aux_residual(env, aux, 0, m - 1, n + m - 1, &r.scaled, mode);
  if (out) *out = r;
  return st;
}

int quality_aux_residual(klvenv *env, klvlp *aux, int first, int last, int last_col,
                         qtriple *out, quality_read mode) {
  qtriple t;
  if (out) *out = t;
  if (!lp_is_valid(aux)) return KLVERR_NO_PROBLEM;
  const lp_data *d = aux->data;
  int m = d->nrows, n = d->ncols;
  first = std::max(first, 0);
  last = std::min(last, m - 1);
  last_col = std::min(last_col, n - 1);
  int cnt = last - first + 1;
  if (cnt <= 0) return 0;
  scratch<double> xv(env), s(env);
  scratch<long double> e(env);
  if (!xv.alloc(n) || !s.alloc(m) || !e.alloc(cnt)) return KLVERR_NO_MEMORY;
  int st = read_solution(env, aux, mode, xv.p, nullptr, s.p, nullptr);
  if (st) return st;
  user_view v(aux);
  for (int i = first; i <= last; i++)
    e[i - first] = (long double)d->rhs[i] - s[i] / v.row_factor(i);
  uint64_t nz = 0;
  for (int j = 0; j <= last_col; j++) {
    double cv = v.col_factor(j) * xv[j];
    if (cv == 0.0) continue;
    for (int64_t k = v.beg(j); k < v.end(j); k++) {
      int i = d->matind[k];
      if (i < first || i > last) continue;
      e[i - first] -= (long double)cv * d->matval[k];
    }
    nz += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < cnt; i++) take(t, std::fabs((double)e[i]), i);
  detclock_charge(env_clock(env), 3 * nz + 4 * (uint64_t)cnt);
  if (out) *out = t;
  return 0;
}

int quality_int_infeas(klvenv *env, klvlp *lp, const double *x, qtriple *out) {
  qtriple t;
  if (out) *out = t;
  if (!lp_is_mip_type(lp)) return KLVERR_NOT_MIP;
  const lp_data *d = lp->data;
  int n = d->ncols;
  scratch<double> buf(env);
  if (!x) {
    if (!buf.alloc(n)) return KLVERR_NO_MEMORY;
    if (n > 0) {
      int st = lp_get_x(env, lp, buf.p, 0, n - 1);
      if (st) return st;
    }
    x = buf.p;
  }
  if (d->ctype) {
    for (int j = 0; j < n; j++) {
      char type = d->ctype[j];
      if (type == 'C' || type == 'S') continue;
      double f = x[j] - std::floor(x[j]);
      if (f > 0.5) f = 1.0 - f;
      take(t, f, j);
    }
  }
  detclock_charge(env_clock(env), (uint64_t)std::max(n, 0));
  if (out) *out = t;
  return 0;
}
