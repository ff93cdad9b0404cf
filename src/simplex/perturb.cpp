// Perturbation and shifting records and the progress (stall) record of the
// simplex codes.
#include "simplex/perturb.h"

#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/check.h"

void splx_perturb_init(splx_perturb *rec, klvenv *env) {
  rec->perturbed = 0;
  rec->n_perturb = 0;
  rec->shift_enabled = 1;
  rec->n_shifts = 0;
  rec->shift_limit = SPLX_BL;
  rec->magnitude = param_dbl(env, KLV_PARAM_EPPER);
  rec->saved_objective = 0;
}

void splx_perturb_set_shifting(splx_perturb *rec, int value) {
  rec->shift_enabled = (uint32_t)value;
  rec->n_shifts = 0;
  rec->shift_limit = 0;
}

void splx_progress_init(splx_progress *rec, klvenv *env, klvlp *lp, int method) {
  const int m = lp->data->nrows;
  const int perlim = param_int(env, KLV_PARAM_PERLIM);
  int allowance;
  if (perlim > 0) {
    allowance = perlim;
  } else if (method == 2) {
    allowance = lp->data->ncols >= 1000 ? 100 : 50;
  } else if (method == 1) {
    static const int limits[] = {1000, 5000, 7500, 10000, 15000, 20000, 30000, 40000};
    static const int values[] = {400, 500, 600, 700, 900, 1100, 1600, 2100, 2600};
    int k = 0;
    while (k < 8 && m >= limits[k]) k++;
    allowance = values[k];
  } else {
    allowance = m >= 1000 ? 100 : 50;
  }
  rec->allowance = allowance;
  rec->period = m <= 4999 ? 501 : m <= 9999 ? 1000 : m <= 49999 ? 2000 : m <= 99999 ? 10000 : 20000;
  rec->best = 0;
  rec->last_check = 0;
  rec->reset_iter = 0;
  rec->mode = 0;
  rec->rate = 1e-6;
  rec->value = 0;
}

// ---------------------------------------------------------------- dual side on the dual record
//
// The dual record's working cost of a structural starts from its objective
// coefficient (a slack's from 0); the state's signed reduced cost s_j is
// dual feasible at 0 or more.  A cost change c moves the work record's
// objective adjustment by the bound (or superbasic value) times c.

namespace {

double objsense(const klvlp *lp) { return lp->data->objsen == -1 ? -1.0 : 1.0; }

bool fixed_column(const klvlp *lp, int j) {
  const splx_work *w = lp->splx_work;
  return w && w->bound_kinds_ok && w->colmarks && j < w->ncolmarks &&
         w->colmarks[j] == SPLX_MARK_FIXED;
}

// Moves column j's working cost by c in the direction of its bound status.
void move_cost(klvlp *lp, int j, double c) {
  dual_work *dw = lp->dual_work;
  splx_work *w = lp->splx_work;
  const splx_state *s = lp->splx;
  const int st = s->cstatus[j];
  if (st == 2) {
    dw->work_cost[j] += c;
    if (w) w->obj_adjust -= splx_upper(lp, j) * c;
    return;
  }
  dw->work_cost[j] -= c;
  if (!w) return;
  if (st == 0 && j < lp->data->ncols_rng) w->obj_adjust += splx_lower(lp, j) * c;
  if (st == 3) {
    const int p = splx_indexset_find(&s->psuper, j);
    if (p >= 0) w->obj_adjust += s->psuper.values[p] * c;
  }
}

bool dual_ready(const klvlp *lp) {
  return lp && lp->data && lp->dual_work && lp->dual_work->work_cost && lp->splx &&
         lp->splx->d && lp->splx->cstatus;
}

}  // namespace

double dual_add_cost(splx_perturb *rec, klvlp *lp, int j, double x) {
  if (!dual_ready(lp) || j < 0 || j >= lp->dual_work->nvars) return 0.0;
  lp->dual_work->work_cost[j] += x;
  rec->n_shifts++;
  return lp->dual_work->work_cost[j];
}

int dual_shift_cost(splx_perturb *rec, klvlp *lp, int j) {
  if (!dual_ready(lp) || j < 0 || j >= lp->data->ncols_slk) return 0;
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  const double tol = dw->dual_tol;
  const double before = s->d[j];
  double t = -10 * tol;
  if (t > before || s->cstatus[j] == 3) t = before;
  if (std::fabs(t) > 1000) return 0;
  s->d[j] = before - t;
  move_cost(lp, j, objsense(lp) * t);
  if (dw->dual_mode == 1 && std::fabs(before) >= tol) s->objective[0] -= std::fabs(before);
  splx_refresh_signed_cost(lp, j);
  rec->n_shifts++;
  return 1;
}

void dual_shift_all(splx_perturb *rec, klvlp *lp, detclock *clock) {
  if (!dual_ready(lp) || !splx_shift_possible(rec)) return;
  const int n = lp->data->ncols_slk;
  const double tol = lp->dual_work->dual_tol;
  const splx_state *s = lp->splx;
  for (int j = 0; j < n; j++) {
    const int st = s->cstatus[j];
    if ((st == 0 || st == 2) && s->d[j] < -tol) dual_shift_cost(rec, lp, j);
  }
  if (clock) detclock_charge(clock, 3 * (uint64_t)n);
}

void dual_perturb_start(splx_perturb *rec, klvenv *env, klvlp *lp) {
  if (!dual_ready(lp)) return;
  dual_work *dw = lp->dual_work;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  splx_perturb_next(rec, 1000, &dw->dual_tol_base, &dw->dual_tol);
  const double sense = objsense(lp);
  const int nmat = d->ncols_rng, nvars = d->ncols_slk;
  double sum = 0;
  for (int j = 0; j < nmat; j++) {
    const int st = s->cstatus[j];
    if (st == 1 || fixed_column(lp, j)) continue;
    const double u1 = random_next(env), u2 = random_next(env);
    const double f = (u1 + 0.01 * u2) * sense * rec->magnitude;
    if (st == 2) {
      dw->work_cost[j] -= f;
      sum += splx_upper(lp, j) * f;
    } else if (st == 0) {
      dw->work_cost[j] += f;
      sum -= splx_lower(lp, j) * f;
    }
  }
  for (int j = nmat; j < nvars; j++) {
    if (s->cstatus[j] == 1) continue;
    const double u1 = random_next(env), u2 = random_next(env);
    dw->work_cost[j] += (u1 + 0.01 * u2) * sense * rec->magnitude;
  }
  if (lp->splx_work) lp->splx_work->obj_adjust += sum;
  detclock_charge(env_clock(env), 4 * (uint64_t)nvars);
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    detclock_pause_scope pause(env);
    msg_printf(env, env->chan_results,
               rec->n_perturb == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
  }
  lp_discard_derived(env, lp, LPCHG_PERTURB);
}

double dual_perturb_column(splx_perturb *rec, klvenv *env, klvlp *lp, int j) {
  if (!dual_ready(lp) || j < 0 || j >= lp->data->ncols_slk) return 0.0;
  dual_work *dw = lp->dual_work;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  if (!rec->perturbed) return dw->work_cost[j];
  const double base = j < d->ncols_rng ? (j < d->ncols ? d->obj[j] : 0.0) : 0.0;
  if (dw->work_cost[j] != base) return dw->work_cost[j];
  const double u1 = random_next(env), u2 = random_next(env);
  const double b = objsense(lp) * (u1 + 0.01 * u2) * rec->magnitude;
  splx_work *w = lp->splx_work;
  if (j < d->ncols_rng) {
    if (s->cstatus[j] == 2) {
      dw->work_cost[j] -= b;
      if (w) w->obj_adjust += splx_upper(lp, j) * b;
    } else {
      dw->work_cost[j] += b;
      if (w) w->obj_adjust -= splx_lower(lp, j) * b;
    }
  } else {
    dw->work_cost[j] += b;
  }
  s->d[j] += std::fabs(b);
  return dw->work_cost[j];
}

void dual_perturb_remove(splx_perturb *rec, klvenv *env, klvlp *lp) {
  if (!dual_ready(lp)) return;
  dual_work *dw = lp->dual_work;
  const lp_data *d = lp->data;
  lp_discard_derived(env, lp, LPCHG_PERTURB);
  const int nvars = std::min(d->ncols_slk, dw->nvars);
  for (int j = 0; j < nvars; j++) dw->work_cost[j] = j < d->ncols ? d->obj[j] : 0.0;
  const bool display = param_int(env, KLV_PARAM_SIMDISPLAY) != 0;
  if (!rec->perturbed) {
    if (display) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_results, "Removing shift (%lld).\n", (long long)rec->n_shifts);
    }
    if (dw->dual_tol_base > 1e-13)
      splx_tol_tighten_opt(&dw->dual_tol_base);
    else
      splx_tol_relax(&dw->opt_tol);
    dw->dual_tol = dw->dual_tol_base;
    if (lp->solstat == KLV_STAT_INFEASIBLE) rec->shift_enabled = 0;
  } else if (display) {
    detclock_pause_scope pause(env);
    msg_printf(env, env->chan_results, "Removing perturbation.\n");
  }
  if (lp->splx_work) {
    lp->splx_work->obj_adjust = rec->saved_objective;
    lp->splx_work->counters[0] = 0;
  }
  rec->perturbed = 0;
  rec->shift_limit = SPLX_BL;
  rec->n_shifts = 0;
  dw->counter_a = 0;
  dw->counter_b = 2100000000;
  detclock_charge(env_clock(env), 2 * (uint64_t)nvars);
}

// ---------------------------------------------------------------- primal side on the primal view
//
// The primal pricing record's working bounds and right-hand sides move
// instead of costs.  A logical basic variable is widened through its row's
// working right-hand side, which moves x_B with it, or, when the record keeps
// working bounds for its logicals, through its own bound.

namespace {

bool primal_ready(const klvlp *lp, const splx_primal_view *pv) {
  return lp && lp->data && lp->splx && lp->splx->head && lp->splx->xB && lp->splx->basic_lb &&
         lp->splx->basic_ub && pv && pv->lower && pv->upper && pv->cur_tol && pv->base_tol;
}

// Variables whose working bounds the view holds.
int view_bounds(const klvlp *lp, const splx_primal_view *pv) {
  return std::max(pv->nbounds, lp->data->ncols_rng);
}

// Whether variable j is widened through its own working bounds (else through
// its row's working right-hand side).
bool own_bounds(const klvlp *lp, const splx_primal_view *pv, int j) {
  return j < lp->data->ncols_rng || (!pv->rhs && j < view_bounds(lp, pv));
}

// Row of the logical j when the view keeps right-hand sides, else -1.
int rhs_row(const klvlp *lp, const splx_primal_view *pv, int j) {
  if (!pv->rhs || j < lp->data->ncols_rng || j >= lp->data->ncols_work) return -1;
  const int k = splx_logical_row(lp, j);
  return k >= 0 && k < lp->data->nrows ? k : -1;
}

void note_moved(const splx_primal_view *pv) {
  if (pv->bounds_moved) *pv->bounds_moved = 1;
}

void perturb_message(klvenv *env, const splx_perturb *rec) {
  if (param_int(env, KLV_PARAM_SIMDISPLAY) == 0) return;
  detclock_pause_scope pause(env);
  msg_printf(env, env->chan_results,
             rec->n_perturb == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
}

}  // namespace

int primal_shift_bound(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv, int i) {
  if (!rec || !primal_ready(lp, pv) || i < 0 || i >= lp->data->nrows) return 0;
  rec->n_shifts++;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int j = s->head[i];
  if (j < 0 || j >= d->ncols_work) return 0;
  const double x = s->xB[i], tol = *pv->cur_tol;
  const bool below = x < s->basic_lb[i];
  double g = below ? s->basic_lb[i] - x : x - s->basic_ub[i];
  if (g < 10 * tol && j < d->ncols_slk) g = 10 * tol;
  if (!(std::fabs(g) <= 1000)) return 0;
  if (own_bounds(lp, pv, j)) {
    if (below) {
      s->basic_lb[i] -= g;
      pv->lower[j] -= g;
    } else {
      s->basic_ub[i] += g;
      pv->upper[j] += g;
    }
    note_moved(pv);
    return 1;
  }
  const int k = rhs_row(lp, pv, j);
  if (k < 0) return 0;
  const double c = splx_logical_coef(lp, j);
  if (below) {
    s->xB[i] += g;
    pv->rhs[k] += g * c;
  } else {
    s->xB[i] -= g;
    pv->rhs[k] -= g * c;
  }
  note_moved(pv);
  return 1;
}

void primal_shift_all(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv, detclock *clock) {
  if (!rec || !primal_ready(lp, pv) || !splx_shift_possible(rec)) return;
  const splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  const double tol = *pv->cur_tol;
  for (int i = 0; i < m; i++) {
    const double l = s->basic_lb[i], u = s->basic_ub[i], x = s->xB[i];
    if ((l > -SPLX_INF && x < l - tol) || (u < SPLX_INF && x > u + tol))
      primal_shift_bound(rec, lp, pv, i);
  }
  if (clock) detclock_charge(clock, 3 * (uint64_t)m);
}

void primal_absorb_superbasics(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv,
                               detclock *clock) {
  if (!rec || !primal_ready(lp, pv)) return;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_indexset &set = s->psuper;
  const int size = set.size;
  for (int p = size - 1; p >= 0; p--) {
    const int j = set.items[p];
    const double v = set.values[p];
    if (j < 0 || j >= d->ncols_slk) continue;
    if (j < d->ncols_rng) {
      if (v < pv->lower[j]) {
        pv->lower[j] = v;
        s->cstatus[j] = 0;
      } else if (v > pv->upper[j]) {
        pv->upper[j] = v;
        s->cstatus[j] = 2;
      } else {
        continue;
      }
    } else {
      if (!(v < 0)) continue;
      if (own_bounds(lp, pv, j)) {
        pv->lower[j] = v;
      } else {
        const int k = rhs_row(lp, pv, j);
        if (k < 0) continue;
        pv->rhs[k] -= v * splx_logical_coef(lp, j);
      }
      s->cstatus[j] = 0;
    }
    note_moved(pv);
    splx_indexset_remove_at(&set, p);
    rec->n_shifts++;
  }
  if (clock) detclock_charge(clock, 4 * (uint64_t)size);
}

void primal_perturb_start(splx_perturb *rec, klvenv *env, klvlp *lp, const splx_primal_view *pv) {
  if (!rec || !primal_ready(lp, pv)) return;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  splx_perturb_next(rec, 100, pv->base_tol, pv->cur_tol);
  const int m = d->nrows;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    if (j < 0 || j >= d->ncols_slk) continue;
    if (own_bounds(lp, pv, j)) {
      if (j >= d->ncols_rng) {
        // A logical's own bound: one draw, its finite side widened.
        const double u = random_next(env);
        if (pv->lower[j] > -SPLX_INF)
          pv->lower[j] -= u * rec->magnitude;
        else if (pv->upper[j] < SPLX_INF)
          pv->upper[j] += u * rec->magnitude;
        continue;
      }
      if (pv->lower[j] > -SPLX_INF) pv->lower[j] -= random_next(env) * rec->magnitude;
      if (pv->upper[j] < SPLX_INF) pv->upper[j] += random_next(env) * rec->magnitude;
    } else {
      const int k = rhs_row(lp, pv, j);
      const double u = random_next(env);
      if (k >= 0) pv->rhs[k] += splx_logical_coef(lp, j) * u * rec->magnitude;
    }
  }
  note_moved(pv);
  detclock_charge(env_clock(env), 4 * (uint64_t)m);
  perturb_message(env, rec);
  lp_discard_derived(env, lp, LPCHG_PERTURB);
}

void primal_perturb_variable(splx_perturb *rec, klvenv *env, klvlp *lp,
                             const splx_primal_view *pv, int j, int pos) {
  if (!rec || !primal_ready(lp, pv) || !rec->perturbed) return;
  const lp_data *d = lp->data;
  if (j < 0 || j >= d->ncols_slk) return;
  if (own_bounds(lp, pv, j)) {
    const double l = splx_lower(lp, j), u = splx_upper(lp, j);
    const bool at_l = l > -SPLX_INF && pv->lower[j] == l;
    const bool at_u = u < SPLX_INF && pv->upper[j] == u;
    if (!at_l && !at_u) return;
    if (j >= d->ncols_rng) {
      const double r = random_next(env);
      if (at_l)
        pv->lower[j] -= r * rec->magnitude;
      else
        pv->upper[j] += r * rec->magnitude;
    } else {
      if (l > -SPLX_INF) pv->lower[j] -= random_next(env) * rec->magnitude;
      if (u < SPLX_INF) pv->upper[j] += random_next(env) * rec->magnitude;
    }
    note_moved(pv);
    return;
  }
  const int k = rhs_row(lp, pv, j);
  if (k < 0 || pv->rhs[k] != d->rhs[k]) return;
  const double delta = splx_logical_coef(lp, j) * random_next(env) * rec->magnitude;
  pv->rhs[k] += delta;
  if (pos >= 0 && pos < d->nrows) lp->splx->xB[pos] += std::fabs(delta);
  note_moved(pv);
}

void primal_perturb_remove(splx_perturb *rec, klvenv *env, klvlp *lp, const splx_primal_view *pv) {
  if (!rec || !primal_ready(lp, pv)) return;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const bool display = param_int(env, KLV_PARAM_SIMDISPLAY) != 0;
  if (!splx_perturbation_active(lp) && !rec->perturbed) {
    if (display) {
      detclock_pause_scope pause(env);
      msg_printf(env, env->chan_results, "Removing shift (%lld).\n", (long long)rec->n_shifts);
    }
    splx_tol_tighten_opt(pv->base_tol);
    *pv->cur_tol = *pv->base_tol;
    if (lp->solstat == KLV_STAT_UNBOUNDED) rec->shift_enabled = 0;
  } else if (display) {
    detclock_pause_scope pause(env);
    msg_printf(env, env->chan_results, "Removing perturbation.\n");
  }
  const int nb = view_bounds(lp, pv);
  for (int j = 0; j < nb; j++) {
    pv->lower[j] = splx_lower(lp, j);
    pv->upper[j] = splx_upper(lp, j);
  }
  if (pv->rhs)
    for (int i = 0; i < d->nrows; i++) pv->rhs[i] = d->rhs[i];
  if (pv->bounds_moved) *pv->bounds_moved = 0;
  splx_indexset &set = s->psuper;
  const int size = set.size;
  for (int p = size - 1; p >= 0; p--) {
    const int j = set.items[p];
    if (j < 0 || j >= d->ncols_slk || !s->cstatus) continue;
    const double v = set.values[p];
    if (j < d->ncols_rng) {
      if (v < d->lb[j])
        s->cstatus[j] = 0;
      else if (v > d->ub[j])
        s->cstatus[j] = 2;
    } else if (v < 0) {
      s->cstatus[j] = 0;
    }
    if (s->cstatus[j] != 3) splx_indexset_remove_at(&set, p);
  }
  splx_perturb_cleared(rec);
  if (pv->counter_a) *pv->counter_a = 0;
  if (pv->counter_b) *pv->counter_b = 2100000000;
  if (lp->splx_work) lp->splx_work->counters[0] = 0;
  detclock_charge(env_clock(env), 2 * ((uint64_t)nb + (uint64_t)d->nrows + (uint64_t)size));
}

// ---------------------------------------------------------------- the primal pricing record

splx_perturb *primal_perturb_record(klvlp *lp) {
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return nullptr;
  return &lp->price_primal->ext->perturb;
}

splx_primal_view primal_view(klvlp *lp) {
  splx_primal_view v{};
  if (!lp || !lp->price_primal || !lp->price_primal->ext) return v;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  v.lower = x->lb;
  v.upper = x->ub;
  v.rhs = nullptr;  // the record keeps working bounds for its logicals instead
  v.nbounds = x->nvars;
  v.scale_tol = &x->p1_tol2;
  v.base_tol = &x->p1_tol;
  v.cur_tol = &x->feas_tol;
  v.dual_tol = &x->opt_tol;
  v.phase = &pp->phase;
  v.bounds_moved = &x->perturbed;
  return v;
}

void splx_perturb_remove(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx) return;
  splx_work *w = lp->splx_work;
  const bool max = lp->data->objsen == -1;
  if (lp->splx->method != SPLX_METHOD_PRIMAL) {
    if (lp->dual_work) dual_perturb_remove(&lp->dual_work->perturb, env, lp);
    if (w) w->objlim = max ? -param_dbl(env, KLV_PARAM_OBJLLIM) : param_dbl(env, KLV_PARAM_OBJULIM);
    return;
  }
  if (splx_perturb *rec = primal_perturb_record(lp)) {
    const splx_primal_view pv = primal_view(lp);
    primal_perturb_remove(rec, env, lp, &pv);
  }
  if (w) w->objlim = max ? -param_dbl(env, KLV_PARAM_OBJULIM) : param_dbl(env, KLV_PARAM_OBJLLIM);
}

void price_remove_perturbation(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->price_primal || !lp->price_primal->ext) return;
  splx_primal_unperturb(env, lp);
  if (splx_work *w = lp->splx_work)
    w->objlim = lp->data->objsen == -1 ? -param_dbl(env, KLV_PARAM_OBJULIM)
                                       : param_dbl(env, KLV_PARAM_OBJLLIM);
}
