// Dual quality measures: sizes of the row duals and reduced costs, their sign
// infeasibilities against the active bounds and senses, and the dual residual.
#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "qp/qp.h"

using namespace quality;

namespace {

enum : int { ST_LOWER = 0, ST_BASIC = 1, ST_UPPER = 2 };

// Effective senses of the ranged rows for the row-dual test: 'r' for a
// ranged row that behaves as 'L' (its range column at the upper end), 'E'
// for a range of zero width, 'R' otherwise.  Built only for simplex and QP
// simplex solutions of problems with range columns.
bool effective_senses(const klvlp *lp, const double *slack, char *eff, detclock *clock) {
  const lp_data *d = lp->data;
  bool qp_path = lp_has_qp_simplex_soln(lp);
  if (!qp_path && !lp_has_simplex_soln(lp)) return false;
  if (d->ncols_rng <= d->ncols) return false;
  const splx_state *s = lp->splx;
  if (!qp_path && (!s || !s->cstatus)) return false;
  std::copy(d->sense, d->sense + d->nrows, eff);
  user_view v(lp);
  for (int k = d->ncols; k < d->ncols_rng; k++) {
    int i = range_column_row(d, k);
    if (i < 0) continue;
    if (qp_path) {
      double l = v.lb(k), u = v.ub(k);
      if (u - l < 1e-10)
        eff[i] = 'E';
      else if (2.0 * slack[i] > l + u)
        eff[i] = 'r';
    } else if (s->cstatus[k] == ST_UPPER) {
      eff[i] = 'r';
    }
  }
  detclock_charge(clock, (uint64_t)d->nrows + 2 * (uint64_t)(d->ncols_rng - d->ncols));
  return true;
}

}  // namespace

int quality_row_dual(klvenv *env, klvlp *lp, quality_part *out, quality_read mode) {
  quality_part r;
  if (out) *out = r;
  int st = dual_admission(lp);
  if (st) return st;
  const lp_data *d = lp->data;
  int m = d->nrows;
  bool qp_path = lp_has_qp_simplex_soln(lp);
  scratch<double> pi(env), s(env);
  scratch<char> eff(env);
  if (!pi.alloc(m) || !eff.alloc(m)) return KLVERR_NO_MEMORY;
  if (qp_path && !s.alloc(m)) return KLVERR_NO_MEMORY;
  st = read_solution(env, lp, mode, nullptr, pi.p, qp_path ? s.p : nullptr, nullptr);
  if (st) return st;
  detclock *clock = env_clock(env);
  bool have_eff = effective_senses(lp, s.p, eff.p, clock);
  double sigma = qp_path ? d->objsen : dual_sense(lp);
  user_view v(lp);
  const bool sc = v.scaled();
  for (int i = 0; i < m; i++) {
    double p = pi[i], ri = v.row_factor(i);
    take(r.value, std::fabs(p), i);
    if (sc) take(r.value_scaled, std::fabs(p * ri), i);
    double viol = 0.0;
    switch (d->sense[i]) {
      case 'E':
        continue;
      case 'L':
        viol = sigma * p;
        break;
      case 'G':
        viol = -sigma * p;
        break;
      case 'R':
        if (have_eff) viol = eff[i] == 'r' ? sigma * p : eff[i] == 'R' ? -sigma * p : 0.0;
        break;
      default:
        break;
    }
    take(r.infeas, viol, i);
    if (sc) take(r.infeas_scaled, viol * ri, i);
  }
  detclock_charge(clock, 3 * (uint64_t)std::max(m, 0));
  if (klvlp *aux = scaled_aux_problem(lp)) {
    int n = d->ncols;
    st = quality_aux_dual(env, aux, 2 * n + 2 * m, 2 * n + 3 * m - 1, n + 2 * m, &r.value_scaled,
                          &r.infeas_scaled);
  } else if (!sc) {
    r.value_scaled = r.value;
    r.infeas_scaled = r.infeas;
  }
  if (out) *out = r;
  return st;
}

int quality_column_dual(klvenv *env, klvlp *lp, quality_part *out, quality_read mode) {
  quality_part r;
  if (out) *out = r;
  int st = dual_admission(lp);
  if (st) return st;
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  bool qp_basis = lp_has_qp_simplex_soln(lp);
  bool basis = qp_basis || lp_has_simplex_soln(lp);
  bool qp_path = basis && lp_is_qp_type(lp);
  scratch<double> dj(env), x(env);
  if (!dj.alloc(n)) return KLVERR_NO_MEMORY;
  if (qp_path && !x.alloc(n)) return KLVERR_NO_MEMORY;
  st = read_solution(env, lp, mode, qp_path ? x.p : nullptr, nullptr, nullptr, dj.p);
  if (st) return st;
  const int *cstatus = lp->splx ? lp->splx->cstatus : nullptr;
  if (basis && !qp_path && !cstatus) basis = false;
  double sigma = qp_path ? d->objsen : dual_sense(lp);
  user_view v(lp);
  const bool sc = v.scaled();
  for (int j = 0; j < n; j++) {
    double dv = dj[j], cj = v.col_factor(j);
    double D = sigma * dv;
    take(r.value, std::fabs(dv), j);
    if (sc) take(r.value_scaled, std::fabs(dv / cj), j);
    double l = d->lb[j], u = d->ub[j];
    bool lf = finite_lb(l), uf = finite_ub(u);
    double viol;
    if (!lf && !uf)
      viol = std::fabs(D);
    else if (!lf)
      viol = D;
    else if (!uf)
      viol = -D;
    else if (u - l < 1e-10 || !basis)
      viol = 0.0;
    else if (qp_path) {
      double xl = x[j] - v.lb(j), xu = v.ub(j) - x[j];
      viol = xl < 1e-11 ? -D : xu < 1e-11 ? D : std::fabs(dv);
    } else {
      switch (cstatus[j]) {
        case ST_LOWER:
          viol = -D;
          break;
        case ST_BASIC:
          viol = 0.0;
          break;
        case ST_UPPER:
          viol = D;
          break;
        default:
          viol = std::fabs(D);
          break;
      }
    }
    take(r.infeas, viol, j);
    if (sc) take(r.infeas_scaled, viol / cj, j);
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)std::max(n, 0));
  if (klvlp *aux = scaled_aux_problem(lp)) {
    st = quality_aux_dual(env, aux, n + 2 * m, 2 * n + 2 * m - 1, n + 2 * m, &r.value_scaled,
                          &r.infeas_scaled);
  } else if (!sc) {
    r.value_scaled = r.value;
    r.infeas_scaled = r.infeas;
  }
  if (out) *out = r;
  return st;
}

int quality_aux_dual(klvenv *env, klvlp *aux, int first, int last, int offset, qtriple *value,
                     qtriple *infeas) {
  qtriple val, inf;
  if (value) *value = val;
  if (infeas) *infeas = inf;
  if (!lp_is_valid(aux)) return KLVERR_NO_PROBLEM;
  const lp_data *d = aux->data;
  first = std::max(first, 0);
  last = std::min(last, d->ncols - 1);
  int cnt = last - first + 1;
  if (cnt <= 0) return 0;
  scratch<double> v(env);
  if (!v.alloc(cnt)) return KLVERR_NO_MEMORY;
  int st = lp_get_x(env, aux, v.p, first, last);
  if (st) return st;
  const splx_state *s = aux->splx;
  const splx_work *w = aux->splx_work;
  if (!s || !s->cstatus || !w || !w->colmarks) return 0;
  user_view uv(aux);
  for (int k = first; k <= last; k++) {
    double cv = uv.col_factor(k) * v[k - first];
    take(val, std::fabs(cv), k - first);
    int p = k - offset;
    // Marks cover the structural, range and slack columns.
    if (p < 0 || p >= d->ncols_slk || w->colmarks[p] != 0) continue;
    double viol = 0.0;
    switch (s->cstatus[p]) {
      case ST_LOWER:
        if (cv < 0.0) viol = -cv;
        break;
      case ST_UPPER:
        if (cv > 0.0) viol = cv;
        break;
      case 3:
        viol = std::fabs(cv);
        break;
      default:
        break;
    }
    if (viol != 0.0) take(inf, viol, k - first);
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  if (value) *value = val;
  if (infeas) *infeas = inf;
  return 0;
}

int quality_dual_residual(klvenv *env, klvlp *lp, quality_residual *out, quality_read mode) {
  quality_residual r;
  if (out) *out = r;
  int st = dual_admission(lp);
  if (st) return st;
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  user_view v(lp);
  const bool sc = v.scaled();
  detclock *clock = env_clock(env);
  bool simplex = lp_has_simplex_soln(lp);
  bool qp_simplex = lp_has_qp_simplex_soln(lp);
  const splx_state *s = lp->splx;
  if (simplex && s && s->head && s->cB && s->y) {
    // Basic columns against the simplex's own row duals and costs.
    uint64_t nz = 0;
    for (int k = 0; k < m; k++) {
      int var = s->head[k];
      if (var < 0 || var >= d->ncols_slk) continue;
      long double res = s->cB[k];
      double size;
      int index;
      if (var < d->ncols_rng) {
        for (int64_t p = v.beg(var); p < v.end(var); p++) {
          int i = d->matind[p];
          if (i >= 0 && i < m) res -= (long double)d->matval[p] * s->y[i];
        }
        nz += (uint64_t)d->matcnt[var];
        size = std::fabs((double)res * v.col_factor(var));
        int row = var < n ? -1 : range_column_row(d, var);
        index = row >= 0 ? -row - 1 : var;
      } else {
        int q = var - d->ncols_rng;
        int i = d->slack_row[q];
        if (i < 0 || i >= m) continue;
        res -= (long double)s->y[i] * d->slack_val[q];
        size = std::fabs((double)res / v.row_factor(i));
        index = -i - 1;
      }
      take(r.unscaled, size, index);
      take(r.scaled, std::fabs((double)res), index);
    }
    detclock_charge(clock, 3 * nz + 4 * (uint64_t)m);
  } else {
    // Any other solution: sigma (c - d - A'pi + Qx) in the user's units.
    scratch<double> x(env), pi(env), dj(env);
    if (!x.alloc(n) || !pi.alloc(m) || !dj.alloc(n)) return KLVERR_NO_MEMORY;
    st = read_solution(env, lp, mode, x.p, pi.p, nullptr, dj.p);
    if (st) return st;
    double sigma = d->objsen;
    bool quad = has_quadratic(lp);
    uint64_t nz = 0;
    for (int j = 0; j < n; j++) {
      long double res = (long double)v.obj(j) - dj[j];
      for (int64_t p = v.beg(j); p < v.end(j); p++) {
        int i = d->matind[p];
        if (i >= 0 && i < m) res -= (long double)v.a(p, j) * pi[i];
      }
      nz += (uint64_t)d->matcnt[j];
      double rj = sigma * (double)res;
      if (quad) rj += sigma * quad_column_product(lp, v, j, x.p);
      take(r.unscaled, std::fabs(rj), j);
    }
    detclock_charge(clock, 3 * nz + 5 * (uint64_t)n);
  }
  if (!sc || !(simplex || qp_simplex)) r.scaled = r.unscaled;
  if (klvlp *aux = scaled_aux_problem(lp))
    st = quality_aux_residual(env, aux, m, n + 2 * m - 1, 2 * n + 3 * m - 1, &r.scaled, mode);
  if (out) *out = r;
  return st;
}
