// Tolerance schedules, residual-based tolerance adjustments and the quality
// measures of a simplex solution.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"

#pragma weak primal_progress_phase

void splx_tol_tighten(double *t) {
  double v = *t;
  if (v > 1.0000001e-6)
    v = std::max(1e-6, v / 10);
  else if (v > 1.000001e-7)
    v = std::max(1e-7, v / 3.17);
  else if (v > 1.00001e-8)
    v = std::max(1e-8, v / 1.33);
  else if (v > 1.0001e-9)
    v = std::max(1e-9, v / 1.16);
  else if (v > 1.001e-10)
    v = 0.9 * v + 1e-11;
  else
    v = v / 1.01;
  *t = v;
}

void splx_tol_tighten_opt(double *t) {
  double v = *t;
  if (v > 1.000001e-7)
    v = std::max(1e-7, v / 10);
  else if (v > 1.0001e-9)
    v = std::max(1e-9, v / 4.64);
  else if (v > 1.01e-11)
    v = 0.5 * v + 5e-12;
  else
    v = v / 1.01;
  *t = v;
}

void splx_tol_relax(double *t) {
  double v = *t;
  *t = v < 9.99999999e-5 ? std::min(1e-4, 2 * v) : 1.1 * v;
}

void splx_tol_decrease(double *t) { splx_tol_tighten(t); }
void splx_tol_increase(double *t) { splx_tol_relax(t); }

namespace {

// Steps 2 to 4 of the adjustments from a residual g.
void adjust_from_residual(double *t, double g, bool phase1, int *first_flag) {
  g = 2 * g;
  const double old = *t;
  double m;
  if (phase1) {
    m = std::max(1e-10, g);
    if ((first_flag && !*first_flag) || m > old) *t = m;
    if (first_flag) *first_flag = 1;
    m = *t;
  } else {
    m = std::max(g, old);
  }
  const double cap = old < 9.999999e-7 ? 1e-6 : 10 * old;
  *t = std::min(cap, m);
}

// Largest |c_B - B'y| over the basic positions.
double dual_residual(const klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows;
  double g = 0;
  uint64_t units = 0;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    double v;
    if (j < d->ncols_rng) {
      v = splx_col_dot(lp, j, s->y);
      units += 2 * (uint64_t)d->matcnt[j];
    } else {
      v = s->y[d->slack_row[j - d->ncols_rng]] * d->slack_val[j - d->ncols_rng];
    }
    g = std::max(g, std::fabs(s->cB[i] - v));
  }
  detclock_charge(clock, units + 3 * (uint64_t)m);
  return g;
}

// Largest |b - A x| of the primal's basic solution (every variable at its
// working value, the basic ones at x_B), in the scratch vector of the
// pricing record; -1 when the record is missing.
double primal_residual(const klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const price_primal_ext *x = lp->price_primal ? lp->price_primal->ext : nullptr;
  if (!x || !x->dense_m2 || x->nrows != d->nrows) return -1;
  const int m = d->nrows, nmat = d->ncols_rng;
  double *r = x->dense_m2;
  for (int i = 0; i < m; i++) r[i] = d->rhs[i];
  uint64_t units = (uint64_t)m;
  auto subtract = [&](int j, double v) {
    if (v == 0) return;
    if (j < nmat) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) r[d->matind[k]] -= d->matval[k] * v;
      units += 3 * (uint64_t)(e - b);
    } else {
      r[d->slack_row[j - nmat]] -= d->slack_val[j - nmat] * v;
    }
  };
  for (int j = 0; j < d->ncols_work; j++)
    if (s->cstatus[j] != 1) subtract(j, primal_nonbasic_value(lp, x, j));
  for (int i = 0; i < m; i++) subtract(s->head[i], s->xB[i]);
  double g = 0;
  for (int i = 0; i < m; i++) {
    g = std::max(g, std::fabs(r[i]));
    r[i] = 0;  // the scratch vector is zero between uses
  }
  detclock_charge(clock, units + 2 * (uint64_t)d->ncols_work + 2 * (uint64_t)m);
  return g;
}

// Largest |b_work - B x_B| of the dual simplex's basic solution.
double dual_simplex_primal_residual(const klvlp *lp, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const int m = d->nrows;
  double *r = lp->dual_work ? lp->dual_work->col_scratch : nullptr;
  if (!r || !w || !w->rhs_work) return 0;
  for (int i = 0; i < m; i++) r[i] = w->rhs_work[i];
  uint64_t units = (uint64_t)m;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    const double x = s->xB[i];
    if (x == 0) continue;
    if (j < d->ncols_rng) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) r[d->matind[k]] -= d->matval[k] * x;
      units += 3 * (uint64_t)(e - b);
    } else {
      r[d->slack_row[j - d->ncols_rng]] -= d->slack_val[j - d->ncols_rng] * x;
    }
  }
  double g = 0;
  for (int i = 0; i < m; i++) {
    g = std::max(g, std::fabs(r[i]));
    r[i] = 0;
  }
  detclock_charge(clock, units + 2 * (uint64_t)m);
  return g;
}

bool primal_method(const klvlp *lp) {
  return lp->splx && lp->splx->method == SPLX_METHOD_PRIMAL && lp->price_primal &&
         lp->price_primal->ext;
}

}  // namespace

// Value of a nonbasic variable of the primal: at its working bound, a free or
// superbasic one at its value in the primal superbasic set.
double primal_nonbasic_value(const klvlp *lp, const price_primal_ext *x, int j) {
  const splx_state *s = lp->splx;
  switch (s->cstatus[j]) {
    case 0:
      return x->lb[j];
    case 2:
      return x->ub[j];
    case 3: {
      const int p = splx_indexset_find(&s->psuper, j);
      return p >= 0 && s->psuper.values ? s->psuper.values[p] : 0.0;
    }
    default:
      return 0.0;
  }
}

void splx_dual_residual_tol(klvlp *lp, double *t, detclock *clock) {
  const double g = dual_residual(lp, clock);
  const bool p1 = lp->price_primal && primal_progress_phase && primal_progress_phase(lp) == 1;
  const double old = *t;
  adjust_from_residual(t, g, p1, nullptr);
  // The primal's pricing record notes a raise in phase 1.
  if (p1 && *t > old && primal_method(lp)) lp->price_primal->ext->tol_raised = 1;
}

void splx_primal_residual_tol(klvlp *lp, double *t, detclock *clock) {
  if (primal_method(lp)) {
    const double g = primal_residual(lp, clock);
    if (g >= 0) adjust_from_residual(t, g, false, nullptr);
    return;
  }
  const double g = dual_simplex_primal_residual(lp, clock);
  dual_work *dw = lp->dual_work;
  const bool p1 = dw && dw->dual_mode == 1;
  adjust_from_residual(t, g, p1, dw ? &dw->feas_adjusted : nullptr);
}

void splx_adjust_opt_tol(klvlp *lp, double *t, detclock *clock) { splx_dual_residual_tol(lp, t, clock); }

void splx_adjust_feas_tol(klvlp *lp, double *t, detclock *clock) {
  splx_primal_residual_tol(lp, t, clock);
}

void splx_compute_infeasibilities(klvenv *env, klvlp *lp) {
  if (!lp_has_simplex_soln_stat(lp)) return;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const int m = d->nrows, nmat = d->ncols_rng, nvars = d->ncols_slk;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = scaled ? d->colscale_act : nullptr;
  const double *rs = scaled ? d->rowscale_act : nullptr;
  auto colf = [&](int j) { return cs ? cs[j] : 1.0; };
  auto rowf = [&](int i) { return rs ? rs[i] : 1.0; };
  double e = 0, f = 0, a = 0, b = 0;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    const double x = s->xB[i];
    double v = 0, vu = 0;
    if (j >= nvars) {
      v = std::fabs(x);
      vu = v * rowf(d->slack_row[j - nmat]);
    } else if (j >= nmat) {
      if (x < 0) v = -x;
      vu = v * rowf(d->slack_row[j - nmat]);
    } else {
      const double l = d->lb[j], u = d->ub[j];
      if (l > -SPLX_INF && l - x > v) v = l - x;
      if (u < SPLX_INF && x - u > v) v = x - u;
      vu = v / colf(j);
    }
    e = std::max(e, v);
    f = std::max(f, vu);
  }
  for (int j = 0; j < nmat; j++) {
    if (s->cstatus[j] == 1) continue;
    // The marks hold something only once bounds were classified or marks made.
    if (w && w->colmarks && (w->bound_kinds_ok || w->col_marks_active) && j < w->ncolmarks &&
        w->colmarks[j] == SPLX_MARK_FIXED)
      continue;
    const double dj = s->d[j];
    if (dj < 0 && dj > -SPLX_EXCLUDED) {
      a = std::max(a, -dj);
      b = std::max(b, -dj * colf(j));
    }
    if (s->cstatus[j] == 3 && std::fabs(dj) < SPLX_EXCLUDED) {
      a = std::max(a, std::fabs(dj));
      b = std::max(b, std::fabs(dj) * colf(j));
    }
  }
  for (int j = nmat; j < nvars; j++) {
    if (s->cstatus[j] == 1) continue;
    const int r = d->slack_row[j - nmat];
    const double v = s->y[r] * d->slack_val[j - nmat];
    if (v > 0) {
      a = std::max(a, v);
      b = std::max(b, v / rowf(r));
    }
  }
  const splx_indexset &ds = s->dsuper;
  for (int p = 0; p < ds.size; p++) {
    const int i = ds.items[p];
    const double v = ds.values[p];
    const int j = s->head[i];
    const double x = s->xB[i];
    double g = 0;
    bool logical = j >= nmat;
    if (v > 0) {
      if (!logical) {
        if (d->lb[j] <= -SPLX_INF) continue;
        g = x - d->lb[j];
      } else {
        g = x;
      }
    } else if (v < 0) {
      if (!logical) {
        if (d->ub[j] >= SPLX_INF) continue;
        g = d->ub[j] - x;
      } else if (j >= nvars) {
        g = -x;
      } else {
        continue;
      }
    } else {
      continue;
    }
    e = std::max(e, g);
    f = std::max(f, logical ? g * rowf(d->slack_row[j - nmat]) : g / colf(j));
  }
  if (!scaled) {
    f = e;
    b = a;
  }
  s->pinf = f;
  s->pinf_scaled = e;
  s->dinf = b;
  s->dinf_scaled = a;
  detclock_charge(env_clock(env), 4 * (uint64_t)m + 3 * (uint64_t)nvars);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS), epopt = param_dbl(env, KLV_PARAM_EPOPT);
  if (lp->solstat == KLV_STAT_OPTIMAL && (f > eprhs || e > eprhs || b > epopt || a > epopt)) {
    lp->solstat = KLV_STAT_OPTIMAL_INFEAS;
    s->pfeas = 1;
    s->dfeas = 1;
  }
}

double splx_primal_degeneracy(klvenv *env, klvlp *lp) {
  const splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  if (m <= 0) return 0;
  const double t = param_dbl(env, KLV_PARAM_EPRHS);
  int k = 0;
  for (int i = 0; i < m; i++)
    if (std::fabs(s->xB[i] - s->basic_lb[i]) < t || std::fabs(s->basic_ub[i] - s->xB[i]) < t) k++;
  detclock_charge(env_clock(env), 2 * (uint64_t)m);
  return (double)k / m;
}

double splx_dual_degeneracy(klvenv *env, klvlp *lp) {
  const splx_state *s = lp->splx;
  const int n = lp->data->ncols_slk;
  if (n <= 0) return 0;
  const double t = param_dbl(env, KLV_PARAM_EPOPT);
  int k = 0;
  for (int j = 0; j < n; j++)
    if (std::fabs(s->d[j]) < t) k++;
  detclock_charge(env_clock(env), 2 * (uint64_t)n);
  return (double)k / n;
}
