// Services of the set-up of a simplex working state from a basis and of the
// end of a pivot operation: the copy of the bounds and right-hand side that
// a simplex run may modify, kept until the operation ends; the reduced costs
// of the fixed columns placed on the side their sign favours; and the
// steepest-edge norms that a warm start carries, installed for the basis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/pivot_int.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/svec.h"

// ---------------------------------------------------------------- saved bounds

int splx_save_bounds(klvenv *env, klvlp *lp, const double *lower, const double *upper,
                     const double *rhs, double objective_constant) {
  splx_work *w = lp->splx_work;
  if (!w || !lp->data || !lower || !upper || !rhs) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  w->objective_offset = objective_constant;
  // Bounds shifted by a run are already kept with their original values.
  if (w->fixed_shifted) return 0;
  w->bounds_saved = 0;
  const int m = d->nrows;
  const int marks = w->colmarks ? std::min(d->ncols_rng, w->ncolmarks) : 0;
  int nf = 0;
  for (int j = 0; j < marks; j++)
    if (w->colmarks[j] == SPLX_MARK_FIXED) nf++;
  if (w->saved_capacity < nf || !w->saved_index || !w->saved_lower || !w->saved_upper) {
    env_free_and_null(env, w->saved_index);
    env_free_and_null(env, w->saved_lower);
    env_free_and_null(env, w->saved_upper);
    w->saved_capacity = 0;
    const int cap = nf > 2147483647 - 100 ? nf : nf + 100;
    w->saved_index = env_alloc_array<int>(env, cap);
    w->saved_lower = env_alloc_array<double>(env, cap);
    w->saved_upper = env_alloc_array<double>(env, cap);
    if (!w->saved_index || !w->saved_lower || !w->saved_upper) {
      env_free_and_null(env, w->saved_index);
      env_free_and_null(env, w->saved_lower);
      env_free_and_null(env, w->saved_upper);
      return KLVERR_NO_MEMORY;
    }
    w->saved_capacity = cap;
  }
  // The rhs copy is made for the present row count every time.
  env_free_and_null(env, w->saved_rhs);
  w->saved_rhs = env_alloc_array<double>(env, m > 0 ? m : 1);
  if (!w->saved_rhs) return KLVERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; j < marks && k < nf; j++) {
    if (w->colmarks[j] != SPLX_MARK_FIXED) continue;
    w->saved_index[k] = j;
    w->saved_lower[k] = lower[j];
    w->saved_upper[k] = upper[j];
    k++;
  }
  if (m > 0) std::memcpy(w->saved_rhs, rhs, sizeof(double) * (size_t)m);
  w->saved_count = k;
  w->saved_rows = m;
  w->bounds_saved = 1;
  detclock_charge(env_clock(env), 2 * (uint64_t)marks + (uint64_t)m + 3 * (uint64_t)k);
  return 0;
}

void splx_restore_kept_bounds(klvlp *lp, int mode, detclock *clock) {
  splx_work *w = lp->splx_work;
  if (!w || !lp->data) return;
  lp_data *d = lp->data;
  if (w->fixed_shifted) {
    // Shifted by a run: the shift's own restoration, which also moves the
    // basic values back; once done the bounds are the caller's again.
    if (lp->splx) {
      splx_restore_saved_bounds(lp, mode, clock);
      w->fixed_shifted = 0;
    }
  } else if (w->bounds_saved && w->saved_index && w->saved_lower && w->saved_upper &&
             w->saved_rhs) {
    const int count = std::min(w->saved_count, w->saved_capacity);
    for (int k = 0; k < count; k++) {
      const int j = w->saved_index[k];
      if (j < 0 || j >= d->ncols_rng) continue;
      d->lb[j] = w->saved_lower[k];
      d->ub[j] = w->saved_upper[k];
    }
    const int rows = std::min(w->saved_rows, d->nrows);
    if (rows > 0) std::memcpy(d->rhs, w->saved_rhs, sizeof(double) * (size_t)rows);
    w->objective_offset = d->objoffset;
    detclock_charge(clock, (uint64_t)rows + 2 * (uint64_t)(count > 0 ? count : 0));
  }
  w->bounds_saved = 0;
}

// ---------------------------------------------------------------- fixed columns

void dual_refresh_djs(klvlp *lp, double *dj, int flag, detclock *clock) {
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  if (!s || !s->cstatus || !dj) return;
  const int nv = d->ncols_work;
  for (int j = 0; j < nv; j++)
    if (s->cstatus[j] == KLV_BASIC) dj[j] = 0.0;
  uint64_t units = (uint64_t)nv;
  // The columns whose bounds the set-up or a run keeps: the shift's list or
  // the set-up's copy.
  const splx_work *w = lp->splx_work;
  int count = 0;
  if (w && w->saved_index) {
    if (w->fixed_shifted)
      count = w->fixed_count;
    else if (w->bounds_saved)
      count = w->saved_count;
    count = std::min(count, w->saved_capacity);
  }
  for (int k = 0; k < count; k++) {
    const int j = w->saved_index[k];
    if (j < 0 || j >= nv) continue;
    const int st = s->cstatus[j];
    if (st == KLV_BASIC || st == KLV_FREE_SUPER) continue;
    // Only a column whose bounds differ from the kept ones was modified.
    if (!w->fixed_shifted && j < d->ncols_rng && d->lb[j] == w->saved_lower[k] &&
        d->ub[j] == w->saved_upper[k])
      continue;
    if (flag) {
      dj[j] = 0.0;
      continue;
    }
    if (!s->y) continue;
    // A fixed column is dual feasible at one of its two bounds: it goes to
    // the one the sign of its reduced cost favours.
    const double cost = j < d->ncols ? splx_objsen(lp) * d->obj[j] : 0.0;
    const double raw = cost - splx_col_dot(lp, j, s->y);
    s->cstatus[j] = raw >= 0 ? KLV_AT_LOWER : KLV_AT_UPPER;
    dj[j] = std::fabs(raw);
    units += 3 + (j < d->ncols_rng ? 2 * (uint64_t)d->matcnt[j] : 2);
  }
  detclock_charge(clock, units);
}

// ---------------------------------------------------------------- norms

int splx_setup_dual_norms(klvenv *env, klvlp *lp, int advind) {
  dual_work *dw = lp->dual_work;
  if (!dw || !lp->splx || !lp->splx->head || !lp_has_factor(lp)) return 0;
  if (int st = dual_price_steep_setup_switch(env, lp)) return st;
  // The weights are made for the present basis: from the stored norms of
  // the warm start under an advanced start (computing the missing ones),
  // otherwise by the initialisation of the pricing mode.
  dw->steep_pricing->norms_valid = 0;
  dual_norms_init(env, lp, nullptr, advind != 0 ? 1 : 0);
  return 0;
}

int splx_setup_primal_norms(klvenv *env, klvlp *lp, int advind, int rule) {
  if (!lp->price_primal || !lp->price_primal->ext || !lp->splx || !lp->splx->head ||
      !lp_has_factor(lp))
    return 0;
  if (int st = price_primal_setup_rule(env, lp, rule)) return st;
  price_primal_ext *x = lp->price_primal->ext;
  const lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows, nvar = d->ncols_slk;
  const lp_warmstart *ws = lp->warmstart;
  const bool stored = advind != 0 && lp_has_pnorms(lp) && ws->npnorm == n && x->weights_on == 2 &&
                      x->nrows == m && x->nvars >= nvar;
  if (!stored) return price_init_primal_norms(env, lp);
  detclock *clock = env_clock(env);
  // Stored values by column and by the row of a range column or slack;
  // a value that is missing or unusable is computed, 1 + ||B^-1 a_j||^2.
  for (int j = 0; j < x->nvars; j++) x->weight[j] = 1.0;
  uint64_t units = (uint64_t)x->nvars;
  for (int j = 0; j < nvar; j++) {
    double v = 0.0;
    if (j < n) {
      v = ws->cpnorm[j];
    } else {
      int i = -1;
      if (j < d->ncols_rng)
        i = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
      else
        i = d->slack_row[j - d->ncols_rng];
      if (i >= 0 && i < m) v = ws->rpnorm[i];
    }
    units += 2;
    if (std::isfinite(v) && v > 0.0) {
      x->weight[j] = v;
      continue;
    }
    if (lp->splx->cstatus[j] == KLV_BASIC) continue;
    svec_packed col{};
    lp_column_view(lp, j, &col);
    lu_ftran_sparse(lp->factor, &x->aux, &col, clock);
    x->weight[j] = 1.0 + svec_indexed_sumsq(&x->aux, clock);
  }
  price_primal_invalidate(lp);
  detclock_charge(clock, units);
  return 0;
}
