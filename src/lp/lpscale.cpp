// Scaling of a problem's data: computing row and column factors (equilibration
// or geometric means, rounded to powers of two), applying and removing them in
// place, keeping the scaling state; and fitting the name sets to the stored
// rows and columns.
#include <algorithm>
#include <cmath>

#include "barrier/barrier.h"
#include "env/detclock.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "util/check.h"

// Services of the quadratic, barrier and simplex code that may be absent from
// a build; a problem can hold the records they work on only when they exist.
#pragma weak qp_scale_factors
#pragma weak qp_scale_q
#pragma weak bar_scale_point
#pragma weak bar_unscale_point
#pragma weak splx_disabled_rows_rescale
#pragma weak splx_disabled_rows_unscale

namespace {

constexpr double TINY = 1e-13;        // entries at or below are ignored by the tests
constexpr double HUGE_RATIO = 1e75;   // "no previous ratio" and the factor cap
constexpr double NO_MIN = 1e75;

bool finite_lower(double v) { return v > -LP_INFBOUND; }
bool finite_upper(double v) { return v < LP_INFBOUND; }

// End of the stored entries of matrix column j that the scaling touches: the
// shortened end while rows are disabled (the disabled entries lie beyond it
// and are handled with the disabled-row record), else begin + count.
// The shortened end is trusted only within the column's stored entries.
int64_t col_end(const lp_data *d, int j) {
  const int64_t full = d->matbeg[j] + d->matcnt[j];
  if (!d->matend) return full;
  return std::clamp(d->matend[j], d->matbeg[j], full);
}

bool row_ok(const lp_data *d, int i) { return i >= 0 && i < d->nrows; }

// Step 5 of lp_scale: whether the significant entries of the structural
// columns lie outside [0.1, 10] or spread by more than a factor 10.
bool needs_scaling(klvenv *env, const lp_data *d) {
  double L = 0.0, S = NO_MIN;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      double a = std::fabs(d->matval[k]);
      if (a > TINY) {
        if (a > L) L = a;
        if (a < S) S = a;
      }
    }
    work += (uint64_t)d->matcnt[j] + 1;
  }
  detclock_charge(env_clock(env), 2 * work);
  return L > 10.0 || S < 0.1 || L / S > 10.0;
}

// Step 8: a finite bound never reaches infinity after scaling, and a column
// whose bounds are apart by 1e-10 or more is not squeezed below 2e-10.
void limit_column_factors(lp_data *d) {
  const double squeeze = 1.05 * 2e-10;
  for (int j = 0; j < d->ncols; j++) {
    double f = d->colscale[j];
    double l = d->lb[j], u = d->ub[j];
    if (f >= LP_INFBOUND) f = 1e19;
    if (std::fabs(l) < LP_INFBOUND && std::fabs(l) * f >= LP_INFBOUND) f = 1e19 / std::fabs(l);
    if (std::fabs(u) < LP_INFBOUND && std::fabs(u) * f >= LP_INFBOUND) f = 1e19 / std::fabs(u);
    if (u - l >= 1e-10 && f * (u - l) < 2e-10) f = squeeze / (u - l);
    d->colscale[j] = f;
  }
}

void round_factors(klvenv *env, lp_data *d) {
  for (int i = 0; i < d->nrows; i++) d->rowscale[i] = lp_scale_round_pow2(d->rowscale[i]);
  for (int j = 0; j < d->ncols_rng; j++) d->colscale[j] = lp_scale_round_pow2(d->colscale[j]);
  detclock_charge(env_clock(env), 4 * ((uint64_t)d->nrows + (uint64_t)d->ncols_rng));
}

// Step 10: the kept factors become active and are applied.
void apply_factors(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  if (!lp_is_valid(lp) || lp_is_scaled(lp) || !d->rowscale || !d->colscale) return;
  lp_discard_derived(env, lp, LPCHG_SCALING);
  d->rowscale_act = d->rowscale;
  d->colscale_act = d->colscale;
  lp_scale_arrays(lp, env_clock(env));
  lp_scale_start(lp, env_clock(env));
}

void warn_no_memory(klvenv *env) { msg_printf(env, env->chan_warning, "Not enough memory to scale.\n"); }

// Fresh owned factor arrays (row and column capacity); false when either fails.
bool alloc_factors(klvenv *env, lp_data *d) {
  d->rowscale = env_alloc_array<double>(env, d->rowspace > 0 ? d->rowspace : 1);
  d->colscale = env_alloc_array<double>(env, d->colspace > 0 ? d->colspace : 1);
  return d->rowscale && d->colscale;
}

int fit_names(klvenv *env, nameset **holder, int count, int capacity, int letter) {
  mem_allocator *a = env_allocator(env);
  if (!*holder) {
    int st = 0;
    *holder = nameset_create(a, capacity, (int64_t)capacity * 8, letter, 0, &st);
    if (!*holder) return st ? st : KLVERR_NO_MEMORY;
  }
  nameset *s = *holder;
  int have = nameset_count(s);
  if (have < count) return nameset_add(a, s, count - have, nullptr);
  if (have > count) nameset_truncate(s, count);
  return 0;
}

}  // namespace

double lp_scale_round_pow2(double v) {
  if (!(v > 0.0)) return 1.0;  // factors are positive; guard against a zero or NaN
  if (v > HUGE_RATIO) v = HUGE_RATIO;
  double h = 1.0;
  if (v > 1.5) {
    while (v > 384.0) {
      v /= 512.0;
      h *= 512.0;
    }
    while (v > 24.0) {
      v /= 32.0;
      h *= 32.0;
    }
    while (v > 1.5) {
      v /= 2.0;
      h *= 2.0;
    }
  } else if (v < 0.75) {
    while (v < 0.0029296875) {
      v *= 512.0;
      h /= 512.0;
    }
    while (v < 0.046875) {
      v *= 32.0;
      h /= 32.0;
    }
    while (v < 0.75) {
      v *= 2.0;
      h /= 2.0;
    }
  }
  return h;
}

// ---------------------------------------------------------------- factor methods

int lp_scale_equilibrate(klvenv *env, klvlp *lp) {
  lp_drop_scaling(env, lp);
  lp_data *d = lp->data;
  if (!alloc_factors(env, d)) {
    lp_drop_scaling(env, lp);
    return KLVERR_NO_MEMORY;
  }
  double *r = d->rowscale, *c = d->colscale;
  for (int i = 0; i < d->rowspace; i++) r[i] = 0.0;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_rng; j++) {
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      int i = d->matind[k];
      if (!row_ok(d, i)) continue;
      double a = std::fabs(d->matval[k]);
      if (a > r[i]) r[i] = a;
    }
    work += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < d->rowspace; i++)
    if (r[i] == 0.0) r[i] = 1.0;
  for (int j = 0; j < d->ncols_rng; j++) {
    double m = 0.0;
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      int i = d->matind[k];
      if (!row_ok(d, i)) continue;
      double a = std::fabs(d->matval[k]) / r[i];
      if (a > m) m = a;
    }
    c[j] = m == 0.0 ? 1.0 : m;
  }
  for (int j = d->ncols_rng; j < d->colspace; j++) c[j] = 1.0;
  detclock_charge(env_clock(env), 4 * work + (uint64_t)d->rowspace + (uint64_t)d->colspace);
  d->scale_mode = 0;
  return 0;
}

int lp_scale_geometric_limited(klvenv *env, klvlp *lp, int max_passes, int *passes) {
  if (passes) *passes = 0;
  lp_drop_scaling(env, lp);
  lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols_rng;
  int64_t positions = 0;
  for (int j = 0; j < n; j++) positions = std::max(positions, col_end(d, j));
  double *rmax = env_alloc_array<double>(env, m > 0 ? m : 1);
  double *rmin = env_alloc_array<double>(env, m > 0 ? m : 1);
  double *absval = env_alloc_array<double>(env, positions > 0 ? positions : 1);
  auto free_work = [&] {
    env_free_and_null(env, rmax);
    env_free_and_null(env, rmin);
    env_free_and_null(env, absval);
  };
  if (!rmax || !rmin || !absval || !alloc_factors(env, d)) {
    free_work();
    lp_drop_scaling(env, lp);
    return KLVERR_NO_MEMORY;
  }
  double *r = d->rowscale, *c = d->colscale;
  for (int i = 0; i < d->rowspace; i++) r[i] = 1.0;
  for (int j = 0; j < d->colspace; j++) c[j] = 1.0;
  uint64_t entries = 0;
  for (int j = 0; j < n; j++) {
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) absval[k] = std::fabs(d->matval[k]);
    entries += (uint64_t)d->matcnt[j];
  }
  // Starting ratio: the largest spread of a column's significant entries.
  double e = 1.0;
  for (int j = 0; j < n; j++) {
    double g = 0.0, s = NO_MIN;
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      double a = absval[k];
      if (a > TINY && row_ok(d, d->matind[k])) {
        if (a > g) g = a;
        if (a < s) s = a;
      }
    }
    if (g > 0.0 && g / s > e) e = g / s;
  }
  double Q = e <= 10.0 / 9.0 ? e : HUGE_RATIO;
  int done = 0;
  while ((e < 0.9 * Q || e > 1.0000000001 * Q) && done < max_passes) {
    for (int i = 0; i < m; i++) {
      rmax[i] = 0.0;
      rmin[i] = NO_MIN;
    }
    for (int j = 0; j < n; j++)
      for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
        int i = d->matind[k];
        double a = absval[k];
        if (a <= TINY || !row_ok(d, i)) continue;
        double v = a / c[j];
        if (v > rmax[i]) rmax[i] = v;
        if (v < rmin[i]) rmin[i] = v;
      }
    for (int i = 0; i < m; i++)
      if (rmax[i] != 0.0) r[i] = std::sqrt(rmin[i] * rmax[i]);
    double dratio = 1.0;
    for (int j = 0; j < n; j++) {
      double g = 0.0, s = NO_MIN;
      for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
        int i = d->matind[k];
        double a = absval[k];
        if (a <= TINY || !row_ok(d, i)) continue;
        double v = a / r[i];
        if (v > g) g = v;
        if (v < s) s = v;
      }
      if (g != 0.0) {
        c[j] = std::sqrt(s * g);
        if (g / s > dratio) dratio = g / s;
      }
    }
    Q = e;
    e = dratio;
    done++;
    detclock_charge(env_clock(env), 6 * entries + 2 * (uint64_t)m + 2 * (uint64_t)n);
  }
  // Final equilibration pass over every entry.
  for (int i = 0; i < m; i++) rmax[i] = 0.0;
  for (int j = 0; j < n; j++)
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      int i = d->matind[k];
      if (!row_ok(d, i)) continue;
      double v = absval[k] / c[j];
      if (v > rmax[i]) rmax[i] = v;
    }
  for (int i = 0; i < m; i++)
    if (rmax[i] != 0.0) r[i] = rmax[i];
  for (int j = 0; j < n; j++) {
    double g = 0.0;
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      int i = d->matind[k];
      if (!row_ok(d, i)) continue;
      double v = absval[k] / r[i];
      if (v > g) g = v;
    }
    if (g != 0.0) c[j] = g;
  }
  detclock_charge(env_clock(env), 6 * entries + (uint64_t)d->rowspace + (uint64_t)d->colspace);
  free_work();
  d->scale_mode = 1;
  if (passes) *passes = done;
  return 0;
}

int lp_scale_geometric(klvenv *env, klvlp *lp) {
  return lp_scale_geometric_limited(env, lp, LP_SCALE_GEOMETRIC_PASSES, nullptr);
}

// ---------------------------------------------------------------- the scaling state

void lp_scale(klvenv *env, klvlp *lp, int mode) {
  if (!lp_is_valid(lp)) return;
  lp_data *d = lp->data;
  if (mode != 0 && mode != 1) mode = -1;
  if (d->nrows == 0 || d->ncols == 0) {
    lp_drop_scaling(env, lp);
    return;
  }
  if (d->scale_mode == mode) {
    apply_factors(env, lp);
    return;
  }
  if (d->scale_mode == -2) return;
  lp_drop_scaling(env, lp);
  if (mode == -1) return;
  // A quadratic objective can be scaled only together with its factors.
  if (lp->qp && !qp_scale_q) return;
  if (!needs_scaling(env, d)) {
    d->scale_mode = -2;
    return;
  }
  if (lp->objscale) {
    int st = qp_scale_factors ? qp_scale_factors(env, lp) : KLVERR_UNSUPPORTED_OPERATION;
    d->scale_mode = mode;
    if (st == KLVERR_NO_MEMORY) warn_no_memory(env);
    if (st) return;
    apply_factors(env, lp);
    return;
  }
  int st = mode == 0 ? lp_scale_equilibrate(env, lp) : lp_scale_geometric(env, lp);
  if (st) {
    if (st == KLVERR_NO_MEMORY) warn_no_memory(env);
    return;
  }
  limit_column_factors(d);
  round_factors(env, d);
  apply_factors(env, lp);
}

void lp_unscale_data(klvenv *env, klvlp *lp) {
  if (!lp_is_scaled(lp)) return;
  lp_discard_derived(env, lp, LPCHG_SCALING);
  lp_unscale_arrays(lp, env_clock(env));
  lp_unscale_start(lp, env_clock(env));
  lp->data->rowscale_act = lp->data->colscale_act = nullptr;
}

void lp_drop_scaling(klvenv *env, klvlp *lp) {
  if (!lp || !lp->data) return;
  lp_data *d = lp->data;
  lp_unscale_data(env, lp);
  d->rowscale_act = d->colscale_act = nullptr;
  env_free_and_null(env, d->rowscale);
  env_free_and_null(env, d->colscale);
  d->scale_mode = -1;
}

int lp_unscale_prob(klvenv *env, klvlp *lp) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_drop_scaling(env, lp);
  return 0;
}

// ---------------------------------------------------------------- applying factors

void lp_scale_arrays(klvlp *lp, detclock *clock) {
  if (!lp_has_scale_factors(lp)) return;
  lp_data *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_rng; j++) {
    const int64_t beg = d->matbeg[j], end = col_end(d, j), full = beg + d->matcnt[j];
    int64_t out = beg;
    for (int64_t k = beg; k < end; k++) {
      int i = d->matind[k];
      double v = row_ok(d, i) ? d->matval[k] / (r[i] * c[j]) : d->matval[k];
      if (v == 0.0) continue;  // an explicit zero leaves the column
      d->matind[out] = i;
      d->matval[out] = v;
      out++;
    }
    const int64_t removed = end - out;
    if (removed > 0) {
      // Entries beyond the shortened end (disabled rows) move down with the column.
      for (int64_t k = end; k < full; k++) {
        d->matind[k - removed] = d->matind[k];
        d->matval[k - removed] = d->matval[k];
      }
      d->matcnt[j] -= (int)removed;
      if (d->matend) d->matend[j] -= removed;
    }
    work += (uint64_t)(end - beg);
  }
  for (int i = 0; i < d->nrows; i++)
    if (d->rhs[i] != 0.0) d->rhs[i] /= r[i];
  const bool aux = d->lb_aux && d->ub_aux;
  for (int j = 0; j < d->ncols_rng; j++) {
    if (d->obj[j] != 0.0) d->obj[j] /= c[j];
    if (finite_lower(d->lb[j])) d->lb[j] *= c[j];
    if (finite_upper(d->ub[j])) d->ub[j] *= c[j];
    if (aux) {
      if (finite_lower(d->lb_aux[j])) d->lb_aux[j] *= c[j];
      if (finite_upper(d->ub_aux[j])) d->ub_aux[j] *= c[j];
    }
  }
  if (splx_has_disabled_rows(lp) && splx_disabled_rows_rescale) splx_disabled_rows_rescale(lp, clock);
  if (lp->qp && qp_scale_q) qp_scale_q(lp, c, clock);
  if (lp->objscale) {
    lp->objscale->applied = lp->objscale->target;
    if (lp->objscale->applied != 0.0) d->objoffset /= lp->objscale->applied;
  }
  if (clock) detclock_charge(clock, 3 * work + 4 * (uint64_t)d->ncols_rng + 2 * (uint64_t)d->nrows);
}

void lp_unscale_arrays(klvlp *lp, detclock *clock) {
  if (!lp_has_scale_factors(lp)) return;
  lp_data *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_rng; j++) {
    for (int64_t k = d->matbeg[j]; k < col_end(d, j); k++) {
      int i = d->matind[k];
      if (row_ok(d, i)) d->matval[k] *= r[i] * c[j];
    }
    work += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < d->nrows; i++)
    if (d->rhs[i] != 0.0) d->rhs[i] *= r[i];
  const bool aux = d->lb_aux && d->ub_aux;
  for (int j = 0; j < d->ncols_rng; j++) {
    if (d->obj[j] != 0.0) d->obj[j] *= c[j];
    if (finite_lower(d->lb[j])) d->lb[j] /= c[j];
    if (finite_upper(d->ub[j])) d->ub[j] /= c[j];
    if (aux) {
      if (finite_lower(d->lb_aux[j])) d->lb_aux[j] /= c[j];
      if (finite_upper(d->ub_aux[j])) d->ub_aux[j] /= c[j];
    }
  }
  if (splx_has_disabled_rows(lp) && splx_disabled_rows_unscale)
    splx_disabled_rows_unscale(lp, clock);
  if (lp->qp) qp_unscale_q(lp, c, clock);
  if (lp->objscale) {
    d->objoffset *= lp->objscale->applied;
    lp->objscale->applied = 1.0;
  }
  if (clock) detclock_charge(clock, 3 * work + 4 * (uint64_t)d->ncols_rng + 2 * (uint64_t)d->nrows);
}

void lp_scale_start(klvlp *lp, detclock *clock) {
  if (!lp_has_scale_factors(lp)) return;
  lp_data *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  lp_warmstart *ws = lp->warmstart;
  if (lp_has_primal_start(lp)) {
    for (int j = 0; j < d->ncols; j++) ws->x[j] *= c[j];
    for (int i = 0; i < d->nrows; i++) ws->slack[i] /= r[i];
  }
  if (lp_has_dual_start(lp)) {
    for (int j = 0; j < d->ncols; j++) ws->dj[j] /= c[j];
    for (int i = 0; i < d->nrows; i++) ws->pi[i] *= r[i];
  }
  if (lp->bar && bar_scale_point) bar_scale_point(lp, clock);
  if (clock) detclock_charge(clock, 2 * ((uint64_t)d->ncols + (uint64_t)d->nrows));
}

void lp_unscale_start(klvlp *lp, detclock *clock) {
  if (!lp_has_scale_factors(lp)) return;
  lp_data *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  lp_warmstart *ws = lp->warmstart;
  if (lp_has_primal_start(lp)) {
    for (int j = 0; j < d->ncols; j++) ws->x[j] /= c[j];
    for (int i = 0; i < d->nrows; i++) ws->slack[i] *= r[i];
  }
  if (lp_has_dual_start(lp)) {
    for (int j = 0; j < d->ncols; j++) ws->dj[j] *= c[j];
    for (int i = 0; i < d->nrows; i++) ws->pi[i] /= r[i];
  }
  if (lp->bar && bar_unscale_point) bar_unscale_point(lp, clock);
  if (clock) detclock_charge(clock, 2 * ((uint64_t)d->ncols + (uint64_t)d->nrows));
}

lp_user_units::lp_user_units(klvenv *env, klvlp *p)
    : lp(p), clock(env_clock(env)), active(lp_is_scaled(p)) {
  if (active) lp_unscale_arrays(lp, clock);
}

lp_user_units::~lp_user_units() {
  if (active) lp_scale_arrays(lp, clock);
}

// ---------------------------------------------------------------- name sets

int lp_fit_rownames(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  return fit_names(env, &d->rownames, d->nrows, d->rowspace, 'c');
}

int lp_fit_colnames(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  return fit_names(env, &d->colnames, d->ncols, d->colspace, 'x');
}
