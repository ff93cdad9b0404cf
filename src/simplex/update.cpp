// The basis change shared by the simplex codes and the pivot operations, and
// the recomputation of the basic solution from a fresh factor.
//
// A pivot with entering variable q and leaving position r: theta_p =
// (target - x_r) / alpha_rq, x_B += theta_p * alpha_q, x_B[r] := the entering
// value x_q - theta_p; y += theta_d * rho_r with theta_d = d_q / alpha_rq, and every
// nonbasic reduced cost changes by -theta_d * rho_r'a_j; the leaving variable
// gets shift_r - theta_d (shift_r its cost shift in the dual superbasic set);
// the factor takes a Forrest-Tomlin update.  When the update ended in a
// refactorization, x_B, y and the reduced costs are recomputed instead.
#include "simplex/update.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "factor/lu_layout.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/svec.h"

// The recomputation of the primal rule in use (absent until the per-rule
// entries of the primal pricing are part of the build).
#pragma weak price_primal_recompute

namespace {

// Scratch of the basis change kept in the simplex state's pivot block (one
// allocation, freed with the state): vectors of m entries.
struct update_scratch {
  int m;
  int nv;              // variables the flip list has room for
  svec_indexed alpha;  // B^-1 a_q
  svec_packed rho;     // row r of B^-1
  double *rho_dense;   // rho scattered (zero between uses)
  double *rhs;         // right-hand side of a recomputation
  double *flip_sum;    // combined column of the flips (zero between uses)
  double *flip_x;      // its FTRAN
  svec_packed flips;   // the flips carried out: column and value change (nvars)
};

update_scratch *scratch_of(klvenv *env, klvlp *lp) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  const int nv = lp->data->ncols_work > 0 ? lp->data->ncols_work : 1;
  auto *sc = static_cast<update_scratch *>(s->pivot_aux);
  if (sc && sc->m == m && sc->nv >= nv) return sc;
  env_free_and_null(env, s->pivot_aux);
  const int n = m > 0 ? m : 1;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(update_scratch), 1},
                            {(uint64_t)svec_indexed_size(n), 1},
                            {(uint64_t)svec_packed_size(n), 1},
                            {8, n},
                            {8, n},
                            {8, n},
                            {8, n},
                            {(uint64_t)svec_packed_size(nv), 1}}))
    return nullptr;
  auto *b = static_cast<char *>(env_alloc(env, size));
  if (!b) return nullptr;
  std::memset(b, 0, size);
  char *p = b;
  auto carve = [&p](uint64_t bytes) {
    char *r = p;
    p += mem_round16(bytes);
    return static_cast<void *>(r);
  };
  sc = static_cast<update_scratch *>(carve(sizeof(update_scratch)));
  sc->m = m;
  sc->nv = nv;
  svec_indexed_init(&sc->alpha, carve((uint64_t)svec_indexed_size(n)), n);
  svec_packed_init(&sc->rho, carve((uint64_t)svec_packed_size(n)), n);
  sc->rho_dense = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->rhs = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->flip_sum = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->flip_x = static_cast<double *>(carve(8 * (uint64_t)n));
  svec_packed_init(&sc->flips, carve((uint64_t)svec_packed_size(nv)), nv);
  s->pivot_aux = b;
  return sc;
}

// The dual engine's working data while it lends them for a pivot.
const dual_engine_view *engine_view_of(const klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  return dw && dw->engine_view.lower && lp->splx->method == SPLX_METHOD_DUAL ? &dw->engine_view
                                                                             : nullptr;
}

// Cost of variable j in the minimisation form: the engine's working cost,
// else the objective coefficient of a structural (0 for any other).
double cost_of(const klvlp *lp, int j) {
  if (const dual_engine_view *ev = engine_view_of(lp)) return ev->cost[j];
  return j < lp->data->ncols ? splx_objsen(lp) * lp->data->obj[j] : 0.0;
}

bool primal_run(const klvlp *lp) {
  return lp->splx->method == SPLX_METHOD_PRIMAL && lp->price_primal && lp->price_primal->ext;
}

// A pivot of the primal iteration: the primal pricing keeps the duals and
// its reduced costs itself (in the costs of its phase).
bool primal_iteration(const klvlp *lp) {
  return primal_run(lp) && lp->price_primal->ext->in_iteration != 0;
}

// Adds x * column j to a dense vector over rows.
uint64_t add_column(const klvlp *lp, int j, double x, double *v) {
  svec_packed col{};
  lp_column_view(lp, j, &col);
  for (int k = 0; k < col.len; k++) v[col.ind[k]] += x * col.val[k];
  return 2 * (uint64_t)(col.len > 0 ? col.len : 0);
}

bool in_list(const svec_indexed *a, int i) {
  for (int k = 0; k < a->nnz; k++)
    if (a->ind[k] == i) return true;
  return false;
}

// Signed form of a plain reduced cost for a status.
double signed_of(int status, double dj) { return status == 2 ? -dj : dj; }

// Bound named by a status (0 lower, 2 upper) of variable j.
double bound_of(const klvlp *lp, int j, int status) {
  double l, u;
  splx_working_bounds(lp, j, &l, &u);
  return status == 2 ? u : l;
}

}  // namespace

void splx_clear_pivot_lists(lu_factor *f) {
  lu_dispatch(f, [](auto *t) {
    t->spike.len = 0;
    t->kept_row.len = 0;
    t->kept_row_pos = -1;
  });
}

namespace {

void keep_rowmat_flip(klvlp *lp, int j, detclock *clock) {
  if (lp->price_rowmat && lp->price_rowmat->valid && j < lp->data->ncols_rng)
    price_row_matrix_flip_column(lp, j, clock);
}

// y := B^-T c_B and the signed reduced costs (0 for basic variables) of the
// state's method from the objective.
void state_duals_djs(klvlp *lp, double *sd, double *y, detclock *clock) {
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  lu_btran_dense(lp->factor, y, s->cB, clock);
  uint64_t units = 0;
  for (int j = 0; j < d->ncols_work; j++) {
    const int st = s->cstatus[j];
    if (st == 1) {
      sd[j] = 0.0;
      continue;
    }
    const double dj = cost_of(lp, j) - splx_col_dot(lp, j, y);
    sd[j] = signed_of(st, dj);
    units += 3;
  }
  detclock_charge(clock, units + (uint64_t)d->ncols_work);
}

}  // namespace

// ---------------------------------------------------------------- helpers

void splx_working_bounds(const klvlp *lp, int j, double *lower, double *upper) {
  if (const dual_engine_view *ev = engine_view_of(lp)) {
    *lower = ev->lower[j];
    *upper = ev->upper[j];
    return;
  }
  if (primal_run(lp) && j < lp->price_primal->ext->nvars) {
    *lower = lp->price_primal->ext->lb[j];
    *upper = lp->price_primal->ext->ub[j];
    return;
  }
  *lower = splx_lower(lp, j);
  *upper = splx_upper(lp, j);
}

double splx_nonbasic_value(const klvlp *lp, int j) {
  const splx_state *s = lp->splx;
  switch (s->cstatus[j]) {
    case 0:
      return bound_of(lp, j, 0);
    case 2:
      return bound_of(lp, j, 2);
    case 1:
      if (s->head_pos && s->head_pos[j] >= 0) return s->xB[s->head_pos[j]];
      for (int i = 0; i < lp->data->nrows; i++)
        if (s->head[i] == j) return s->xB[i];
      return 0.0;
    default: {
      const int p = splx_indexset_find(&s->psuper, j);
      return p >= 0 && s->psuper.values ? s->psuper.values[p] : 0.0;
    }
  }
}

void splx_load_basic_costs(klvlp *lp, detclock *clock) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    s->cB[i] = cost_of(lp, j);
    splx_working_bounds(lp, j, &s->basic_lb[i], &s->basic_ub[i]);
  }
  const splx_indexset &ds = s->dsuper;
  for (int k = 0; k < ds.size; k++)
    if (ds.items[k] >= 0 && ds.items[k] < m) s->cB[ds.items[k]] -= ds.values[k];
  detclock_charge(clock, 4 * (uint64_t)m);
}

void splx_ftran_xb(klvlp *lp, double *rhs, detclock *clock) {
  if (primal_run(lp)) {
    splx_primal_basic_values(lp, clock);
    return;
  }
  splx_compute_basic_rhs(lp, rhs, clock);
  lu_ftran_dense(lp->factor, lp->splx->xB, rhs, clock);
}

void splx_compute_duals_djs(klvlp *lp, detclock *clock) {
  state_duals_djs(lp, lp->splx->d, lp->splx->y, clock);
}

// ---------------------------------------------------------------- named steps

void splx_flip_deltas(svec_packed *list, const klvlp *lp, detclock *clock) {
  if (!list || list->len <= 0) return;
  const int nv = lp->data->ncols_work;
  std::sort(list->ind, list->ind + list->len);
  for (int k = 0; k < list->len; k++) {
    const int j = list->ind[k];
    double l = 0.0, u = 0.0;
    if (j >= 0 && j < nv) splx_working_bounds(lp, j, &l, &u);
    const bool finite = l > -SPLX_INF && u < SPLX_INF;
    const int st = j >= 0 && j < nv ? lp->splx->cstatus[j] : -1;
    // A column that did not come to rest at a finite bound moved by nothing.
    list->val[k] = !finite ? 0.0 : st == 2 ? u - l : st == 0 ? l - u : 0.0;
  }
  detclock_charge(clock, 4 * (uint64_t)list->len);
}

int splx_update_xb(klvenv *env, klvlp *lp, const svec_indexed *alpha_q, int r,
                   const svec_packed *flips, double theta_p, double x_q_new) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows, nv = lp->data->ncols_work;
  detclock *clock = env_clock(env);
  if (r >= m || (alpha_q && alpha_q->dim < m)) return KLVERR_BAD_ARGUMENT;
  if (flips)
    for (int k = 0; k < flips->len; k++)
      if (flips->ind[k] < 0 || flips->ind[k] >= nv) return KLVERR_BAD_ARGUMENT;
  int64_t changed = 0;
  if (alpha_q && theta_p != 0.0) {
    if (alpha_q->nnz >= 0) {
      for (int k = 0; k < alpha_q->nnz; k++) s->xB[alpha_q->ind[k]] += theta_p * alpha_q->val[alpha_q->ind[k]];
      changed = alpha_q->nnz;
    } else {
      for (int i = 0; i < m; i++) s->xB[i] += theta_p * alpha_q->val[i];
      changed = m;
    }
    detclock_charge(clock, 2 * (uint64_t)changed);
  }
  if (r >= 0) s->xB[r] = x_q_new;
  dual_work *dw = lp->dual_work;
  const bool dual_pricing = dw && s->method == SPLX_METHOD_DUAL;
  int64_t flip_changed = 0;
  bool flip_listed = false;  // the flip result's positions are in dw->work_ints
  if (flips && flips->len > 0) {
    update_scratch *sc = scratch_of(env, lp);
    if (!sc) return KLVERR_NO_MEMORY;
    uint64_t units = 0;
    bool any = false;
    for (int k = 0; k < flips->len; k++)
      if (flips->val[k] != 0.0) {
        units += add_column(lp, flips->ind[k], flips->val[k], sc->flip_sum);
        any = true;
      }
    const bool sparse = any && dual_pricing && dw->nrows >= m && dw->work_ints &&
                        dw->flip_column.ind && dw->flip_ftran.ind && dw->flip_ftran.dim >= m;
    if (sparse) {
      // The dual record's flip vectors: the combined column packed, its
      // FTRAN sparse, and only its nonzero positions touched.
      svec_packed &col = dw->flip_column;
      col.len = 0;
      for (int i = 0; i < m; i++)
        if (sc->flip_sum[i] != 0.0) {
          col.ind[col.len] = i;
          col.val[col.len++] = sc->flip_sum[i];
          sc->flip_sum[i] = 0.0;
        }
      svec_indexed &fx = dw->flip_ftran;
      lu_ftran_sparse(lp->factor, &fx, &col, clock);
      int *pos = dw->work_ints;
      auto take = [&](int i) {
        const double a = fx.val[i];
        if (a == 0.0) return;
        pos[flip_changed++] = i;
        s->xB[i] -= a;
      };
      if (fx.nnz >= 0) {
        for (int k = 0; k < fx.nnz; k++) take(fx.ind[k]);
      } else {
        for (int i = 0; i < m; i++) take(i);
      }
      flip_listed = true;
      units += (uint64_t)m + 2 * (uint64_t)col.len + 3 * (uint64_t)(fx.nnz >= 0 ? fx.nnz : m);
      svec_indexed_clear(&fx, clock);
      col.len = 0;
    } else if (any) {
      lu_ftran_dense(lp->factor, sc->flip_x, sc->flip_sum, clock);
      int *pos = dual_pricing && dw->work_ints && dw->nrows >= m ? dw->work_ints : nullptr;
      for (int i = 0; i < m; i++) {
        if (sc->flip_x[i] != 0.0) {
          if (pos) pos[flip_changed] = i;
          flip_changed++;
        }
        s->xB[i] -= sc->flip_x[i];
        sc->flip_sum[i] = 0.0;
      }
      flip_listed = pos != nullptr;
      units += 3 * (uint64_t)m;
    }
    detclock_charge(clock, units);
  }
  // The dual pricing keeps the infeasibilities of the basic values: the
  // changed positions are handed over, or all of them when they are many.
  if (dual_pricing) {
    const bool list_known = !alpha_q || alpha_q->nnz >= 0;
    if (!list_known || (flip_changed > 0 && (!flip_listed || 3 * (changed + flip_changed) >= m))) {
      dual_price_invalidate(dw);
    } else {
      if (alpha_q && alpha_q->nnz > 0) dual_price_update_infeas(env, dw, lp, alpha_q->nnz, alpha_q->ind);
      if (r >= 0) dual_price_update_infeas(env, dw, lp, 1, &r);
      if (flip_changed > 0) dual_price_update_infeas(env, dw, lp, (int)flip_changed, dw->work_ints);
    }
    if (flip_listed)
      for (int64_t k = 0; k < flip_changed; k++) dw->work_ints[k] = 0;
  }
  return 0;
}

int splx_update_signed_djs(klvenv *env, klvlp *lp, int q, const svec_packed *flips, int r,
                           int leaving, double theta_d, double d_leave_new, double d_q,
                           int q_old_status, int *changed, const svec_packed *rho_r,
                           double *signed_djs, const svec_indexed *alpha_r) {
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const int nv = d->ncols_work, m = d->nrows;
  detclock *clock = env_clock(env);
  double *sd = signed_djs ? signed_djs : s->d;
  int nchanged = 0;
  auto note = [&](int j) {
    if (changed && nchanged < nv) changed[nchanged++] = j;
  };
  if (r < 0) {
    // The entering variable only moved to a bound: its reduced cost keeps
    // its value and takes the sign of the new status (a free variable that
    // does not go to its upper bound keeps its sign).
    if (q >= 0 && q < nv) {
      const int st = s->cstatus[q];
      sd[q] = (q_old_status == 3 && st != 2) ? d_q : signed_of(st, d_q);
      note(q);
    }
  } else if (primal_iteration(lp)) {
    // The primal iteration keeps the duals and its reduced costs itself (in
    // the costs of its phase) along its own pivot row.
    return 0;
  } else if (q >= 0 && leaving >= 0 && rho_r) {
    update_scratch *sc = alpha_r ? nullptr : scratch_of(env, lp);
    if (!alpha_r && !sc) {
      splx_pricing_recompute(lp, sd, s->y, clock);
      return 0;
    }
    double *rd = sc ? sc->rho_dense : nullptr;
    uint64_t units = 2 * (uint64_t)rho_r->len;
    for (int k = 0; k < rho_r->len; k++) {
      const int i = rho_r->ind[k];
      if (i < 0 || i >= m) continue;
      if (rd) rd[i] = rho_r->val[k];
      s->y[i] += theta_d * rho_r->val[k];
    }
    if (theta_d != 0.0) {
      for (int j = 0; j < nv; j++) {
        const int st = s->cstatus[j];
        if (st == 1 || j == leaving) continue;
        double a;
        if (alpha_r) {
          a = alpha_r->val[j];
        } else {
          a = splx_col_dot(lp, j, rd);
          units += 2;
        }
        if (a != 0.0) {
          sd[j] -= theta_d * (st == 2 ? -a : a);
          note(j);
        }
      }
    }
    if (rd)
      for (int k = 0; k < rho_r->len; k++)
        if (rho_r->ind[k] >= 0 && rho_r->ind[k] < m) rd[rho_r->ind[k]] = 0.0;
    sd[q] = 0.0;
    sd[leaving] = signed_of(s->cstatus[leaving], d_leave_new);
    const splx_work *w = lp->splx_work;
    if (w && w->colmarks && leaving < w->ncolmarks && w->colmarks[leaving] == SPLX_MARK_FIXED)
      sd[leaving] = 0.0;
    note(leaving);
    detclock_charge(clock, units + (uint64_t)nv);
  }
  // Each flipped column now sits at its other bound: its reduced cost
  // changes sign.
  if (flips)
    for (int k = 0; k < flips->len; k++) {
      const int j = flips->ind[k];
      if (j < 0 || j >= nv) continue;
      sd[j] = -sd[j];
      note(j);
    }
  // In dual phase 1 the auxiliary box state follows every touched column.
  dual_work *dw = lp->dual_work;
  if (dw && dw->aux_value && s->method == SPLX_METHOD_DUAL && dw->dual_mode == 1 && changed)
    for (int k = 0; k < nchanged; k++) dual_aux_classify(lp, changed[k], dw->dual_tol);
  return nchanged;
}

void splx_pricing_recompute(klvlp *lp, double *signed_djs, double *duals, detclock *clock) {
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  double *sd = signed_djs ? signed_djs : s->d;
  double *y = duals ? duals : s->y;
  dual_work *dw = lp->dual_work;
  if (dw && dw->signed_djs && dw->signed_djs_valid && s->method != SPLX_METHOD_PRIMAL) {
    // The dual record keeps its signed costs: the dual utilities recompute
    // them with the duals from the basic costs.
    for (int i = 0; i < m; i++) y[i] = s->cB[i];
    splx_recompute_duals(lp, sd, y, clock);
    return;
  }
  price_primal_work *pp = lp->price_primal;
  if (primal_run(lp) && !primal_iteration(lp) && pp->ext->nrows == m &&
      pp->ext->nvars >= d->ncols_work) {
    // The primal pricing recomputes its duals and reduced costs in the costs
    // of its phase, by the recomputation of the rule in use when that is
    // built in.
    if (price_primal_recompute) {
      price_primal_recompute(lp, clock);  // sets the stale flag as its rule needs
    } else {
      price_compute_duals(lp, clock);
      pp->dj_stale = 0;
    }
  }
  state_duals_djs(lp, sd, y, clock);
}

int dual_aux_refresh(svec_packed *list, klvlp *lp, int q, int position, detclock *clock,
                     double step, double tol) {
  dual_work *dw = lp->dual_work;
  const int nv = lp->data->ncols_slk;
  if (!dw || !dw->aux_value || !dw->work_ints || !list || !lp->splx) return 0;
  if (dw->nvars < nv) return 0;
  int *seen = dw->work_ints;  // zero between uses
  const int start = list->len;
  uint64_t units = 0;
  auto refresh = [&](int j) {
    if (j < 0 || j >= nv || seen[j]) return;
    seen[j] = 1;
    const double before = dw->aux_value[j];
    dual_aux_classify(lp, j, tol);
    const double change = dw->aux_value[j] - before;
    if (change != 0.0) svec_packed_append(list, j, change);
    units += 4;
  };
  if (q < 0) {
    refresh(position);
  } else {
    refresh(q);
    refresh(position);
    if (step < -10.0 * tol) {
      const svec_indexed &row = dw->pivot_row;
      if (row.nnz >= 0) {
        for (int k = 0; k < row.nnz; k++) refresh(row.ind[k]);
      } else {
        for (int j = 0; j < nv && j < row.dim; j++)
          if (row.val[j] != 0.0) refresh(j);
      }
    } else {
      svec_packed &fl = dw->flip_list;
      if (fl.len > 1) std::sort(fl.ind, fl.ind + fl.len);
      for (int k = 0; k < fl.len; k++) refresh(fl.ind[k]);
    }
  }
  // The marks go back to zero: every marked column was refreshed once.
  if (q >= 0 && q < nv) seen[q] = 0;
  if (position >= 0 && position < nv) seen[position] = 0;
  {
    const svec_indexed &row = dw->pivot_row;
    if (row.nnz >= 0)
      for (int k = 0; k < row.nnz; k++) {
        if (row.ind[k] >= 0 && row.ind[k] < nv) seen[row.ind[k]] = 0;
      }
    else
      for (int j = 0; j < nv && j < row.dim; j++) seen[j] = 0;
    const svec_packed &fl = dw->flip_list;
    for (int k = 0; k < fl.len; k++)
      if (fl.ind[k] >= 0 && fl.ind[k] < nv) seen[fl.ind[k]] = 0;
  }
  detclock_charge(clock, units + 2);
  return list->len - start;
}

// ---------------------------------------------------------------- the update

namespace {

// The auxiliary value changes of a dual phase-1 pivot (q entered, p left),
// after the reduced costs were updated: the columns of the pivot row when
// it is the dual record's (else every nonbasic column) are re-derived, and
// each change is appended to list as (column, change), q and p excepted.
// The dual record's flip list belongs to a phase-2 ratio test and is
// emptied.  Returns the number of entries.
int dual_p1_aux_changes(klvlp *lp, svec_packed *list, int q, int p, const svec_indexed *alpha_r,
                        detclock *clock) {
  dual_work *dw = lp->dual_work;
  const int nv = lp->data->ncols_slk;
  dw->flip_list.len = 0;
  list->len = 0;
  if (alpha_r == &dw->pivot_row) {
    // Every column the pivot row touches (step below -10 tol).
    dual_aux_refresh(list, lp, q, p, clock, -1e75, dw->dual_tol);
  } else {
    for (int j = 0; j < nv; j++) {
      if (lp->splx->cstatus[j] == 1 && j != q) continue;
      const double before = dw->aux_value[j];
      dual_aux_classify(lp, j, dw->dual_tol);
      const double change = dw->aux_value[j] - before;
      if (change != 0.0) svec_packed_append(list, j, change);
    }
    detclock_charge(clock, 4 * (uint64_t)nv);
  }
  int kept = 0;
  for (int k = 0; k < list->len; k++)
    if (list->ind[k] != q && list->ind[k] != p) {
      list->ind[kept] = list->ind[k];
      list->val[kept++] = list->val[k];
    }
  list->len = kept;
  return kept;
}

}  // namespace


int splx_basis_update(klvenv *env, klvlp *lp, int r, int leave_status, int q,
                      const svec_packed *flips, const double *obj_change, svec_indexed *alpha_q,
                      const svec_packed *rho_r, const svec_indexed *alpha_r) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus)
    return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  lp_data *d = lp->data;
  lu_factor *f = lp->factor;
  detclock *clock = env_clock(env);
  const int m = d->nrows, nv = d->ncols_work;
  // Every index is checked before it is used.
  if (r < -1 || r >= m || q < -1 || q >= nv || (r < 0 && q < 0)) return KLVERR_BAD_ARGUMENT;
  if (q >= 0 && s->cstatus[q] == 1) return KLVERR_BAD_ARGUMENT;
  if (leave_status != 0 && leave_status != 2 && leave_status != 3) return KLVERR_BAD_ARGUMENT;
  if (r < 0 && leave_status == 3) return KLVERR_BAD_ARGUMENT;
  if (flips)
    for (int k = 0; k < flips->len; k++) {
      const int j = flips->ind[k];
      if (j < 0 || j >= nv || (s->cstatus[j] != 0 && s->cstatus[j] != 2))
        return KLVERR_BAD_ARGUMENT;
    }
  if (alpha_q && alpha_q->dim < m) return KLVERR_BAD_ARGUMENT;
  if (alpha_r && alpha_r->dim < nv) return KLVERR_BAD_ARGUMENT;
  if (rho_r)
    for (int k = 0; k < rho_r->len; k++)
      if (rho_r->ind[k] < 0 || rho_r->ind[k] >= m) return KLVERR_BAD_ARGUMENT;
  update_scratch *sc = scratch_of(env, lp);
  if (!sc) return KLVERR_NO_MEMORY;
  const double sense = splx_objsen(lp);
  // Dual phase 1: nonbasic variables sit at their auxiliary values.
  dual_work *dw1 = lp->dual_work;
  const bool dual_p1 = s->method == SPLX_METHOD_DUAL && dw1 && dw1->dual_mode == 1 &&
                       !engine_view_of(lp) &&
                       dw1->aux_value && dw1->nvars >= d->ncols_slk;
  // The dual engine lends its working data: its bounds, costs and reduced
  // costs stand for the problem's, and it moves its reduced costs itself.
  const dual_engine_view *ev = engine_view_of(lp);

  // 1. The pivot as the last one of the work record.
  const int p = r >= 0 ? s->head[r] : -1;
  if (p >= 0 && leave_status != 3) {
    // A leaving variable never rests at an infinite bound: it takes its
    // other bound, or becomes superbasic when it has none.
    double pl, pu;
    splx_working_bounds(lp, p, &pl, &pu);
    if (leave_status == 0 && !(pl > -SPLX_INF)) leave_status = pu < SPLX_INF ? 2 : 3;
    if (leave_status == 2 && !(pu < SPLX_INF)) leave_status = pl > -SPLX_INF ? 0 : 3;
  }
  if (p < 0 && q >= 0) {
    double ql, qu;
    splx_working_bounds(lp, q, &ql, &qu);
    if ((leave_status == 0 && !(ql > -SPLX_INF)) || (leave_status == 2 && !(qu < SPLX_INF)))
      return KLVERR_BAD_ARGUMENT;
  }
  if (w) {
    w->enter = q;
    w->leave = p;
    w->leaving_pos = r;
  }

  // 2. The entering variable: old status, value and solved column.
  int q_status = -1;
  double xq = 0.0, dq = 0.0;
  if (q >= 0) {
    q_status = s->cstatus[q];
    xq = dual_p1 ? (q < d->ncols_slk ? dw1->aux_value[q] : 0.0) : splx_nonbasic_value(lp, q);
    svec_packed col{};
    lp_column_view(lp, q, &col);
    if (!alpha_q) {
      lu_ftran_sparse_spike(f, &sc->alpha, &col, clock);
      alpha_q = &sc->alpha;
    } else if (r >= 0 && !(ev && ev->spike_col == q)) {
      // The update needs the spike of this column, whatever was solved last
      // (the dual engine's pricing FTRAN kept it).
      lu_compute_spike(f, &col, clock);
    }
    dq = ev ? ev->dj[q] : cost_of(lp, q) - splx_col_dot(lp, q, s->y);
    detclock_charge(clock, 2 * (uint64_t)(col.len > 0 ? col.len : 0));
  }

  // 3. Row r of B^-1.
  if (r >= 0 && q >= 0 && !rho_r) {
    lu_btran_unit(f, &sc->rho, r, clock);
    rho_r = &sc->rho;
  }

  // 4. Steps.
  double theta_p = 0.0, theta_d = 0.0, alpha_rq = 0.0, x_enter = xq, d_leave = 0.0, target = 0.0;
  bool degenerate = false;
  if (r >= 0 && q >= 0) {
    alpha_rq = alpha_q->val[r];
    if (alpha_rq == 0.0) {
      alpha_rq = 1e-13;
      alpha_q->val[r] = alpha_rq;
      if (alpha_q->nnz >= 0 && !in_list(alpha_q, r)) svec_indexed_append(alpha_q, r, alpha_rq);
    }
    if (alpha_r && std::fabs(alpha_r->val[q]) > 1e-10)
      theta_d = dq / alpha_r->val[q];
    else
      theta_d = dq / alpha_rq;
    const int ds = splx_indexset_find(&s->dsuper, r);
    const double shift = ds >= 0 && s->dsuper.values ? s->dsuper.values[ds] : 0.0;
    d_leave = shift - theta_d;
    if (p >= d->ncols_slk)
      target = 0.0;  // an artificial leaves at zero
    else if (leave_status == 3)
      target = s->xB[r];
    else
      target = bound_of(lp, p, leave_status);
    if (!(target > -SPLX_INF && target < SPLX_INF)) target = s->xB[r];
    theta_p = (s->xB[r] - target) / alpha_rq;
    x_enter = xq + theta_p;
    if (primal_run(lp) && lp->price_primal->ext->perturb.perturbed) {
      // Under the primal perturbation the entering variable is perturbed
      // now; its value follows what this does to x_B at position r.
      const splx_primal_view pv = primal_view(lp);
      const double before = s->xB[r];
      primal_perturb_variable(&lp->price_primal->ext->perturb, env, lp, &pv, q, r);
      x_enter += s->xB[r] - before;
    }
    double pl, pu;
    splx_working_bounds(lp, p, &pl, &pu);
    // A degenerate iteration: the dual method measures the entering
    // reduced cost against the perturbation magnitude (while perturbed) or
    // the dual record's scale tolerance; the others the primal step against
    // the primal tolerance in use (1e-9 outside a primal run); a leaving
    // fixed structural never counts.
    const dual_work *dwk = lp->dual_work;
    if (s->method == SPLX_METHOD_DUAL && dwk) {
      const double t = dwk->perturb.perturbed ? dwk->perturb.magnitude : dwk->opt_tol;
      degenerate = leave_status != 3 && std::fabs(dq) < t;
    } else if (!(p < d->ncols_rng && pl == pu)) {
      const double t = primal_run(lp) ? lp->price_primal->ext->feas_tol : 1e-9;
      degenerate = std::fabs(s->xB[r] - target) < t;
    }
    // 6. Error thresholds of the work record.
    if (w) {
      w->infeas_thresh += 1e-13 * std::fabs(theta_p * alpha_rq);
      w->opt_thresh += 1e-13 * std::fabs(theta_d * alpha_rq);
    }
  } else if (q >= 0) {
    // A move of q to its other bound.
    target = bound_of(lp, q, leave_status);
    if (target > -SPLX_INF && target < SPLX_INF) theta_p = target - xq;
    x_enter = target;
  }

  // 6. The superbasic sets.
  if (q >= 0) splx_indexset_remove(&s->psuper, q);
  if (r >= 0 && q >= 0) splx_indexset_remove(&s->dsuper, r);

  // 7. Rejection marks of the entering column and of the leaving row.
  if (q >= 0 && r >= 0) {
    if (w && w->colmarks && q < w->ncolmarks && w->colmarks[q] == SPLX_MARK_REJECTED) {
      w->colmarks[q] = 0;
      if (lp->price_primal && lp->price_primal->nrejected > 0) lp->price_primal->nrejected--;
    }
    dual_work *dw = lp->dual_work;
    if (dw && dw->dual_marks) {
      if (dw->dual_marks[r] == SPLX_MARK_REJECTED && dw->rejected_count > 0) dw->rejected_count--;
      dw->dual_marks[r] = 0;
    }
  }

  // 8. Bound flips: statuses and the row-wise signs; the flips carried out
  // (columns with two finite bounds) are kept with their value changes.
  svec_packed *done = &sc->flips;
  done->len = 0;
  if (flips && flips->len > 0) {
    for (int k = 0; k < flips->len && done->len < sc->nv; k++) {
      const int j = flips->ind[k];
      const double from = bound_of(lp, j, s->cstatus[j]);
      const int to_status = 2 - s->cstatus[j];
      const double to = bound_of(lp, j, to_status);
      if (!(from > -SPLX_INF && from < SPLX_INF && to > -SPLX_INF && to < SPLX_INF)) continue;
      s->cstatus[j] = to_status;
      if (!ev) keep_rowmat_flip(lp, j, clock);
      done->ind[done->len] = j;
      done->val[done->len++] = 0.0;
    }
    detclock_charge(clock, 3 * (uint64_t)flips->len);
  }
  const int nflips = done->len;

  // 9 and 10. Statuses, header, costs and bounds.
  if (r < 0) {
    if (q_status != leave_status && !(q_status == 3 && leave_status != 2))
      keep_rowmat_flip(lp, q, clock);
    s->cstatus[q] = leave_status;
  } else if (q < 0) {
    s->cB[r] = cost_of(lp, p);
  } else {
    s->cstatus[p] = leave_status;
    s->cstatus[q] = 1;
    if (s->head_pos) {
      s->head_pos[p] = -1;
      s->head_pos[q] = r;
    }
    s->head[r] = q;
    s->cB[r] = cost_of(lp, q);
    splx_working_bounds(lp, q, &s->basic_lb[r], &s->basic_ub[r]);
    if (leave_status == 3 && p < d->ncols_slk) {
      double pl, pu;
      splx_working_bounds(lp, p, &pl, &pu);
      if (target != 0.0 || pl > -SPLX_INF || pu < SPLX_INF) {
        int st = splx_indexset_put(env, &s->psuper, p, target);
        if (st) return st;
      }
    }
    // The row-wise matrix holds the nonbasic matrix columns and slacks
    // (artificials never): the entering variable leaves it, the leaving one
    // joins it.  The dual engine keeps a row-wise copy of its own.
    if (!ev && lp->price_rowmat && lp->price_rowmat->valid) {
      if (q < d->ncols_slk) price_row_matrix_remove_column(lp, q, clock);
      if (p < d->ncols_slk) price_row_matrix_add_column(lp, p, clock);
    }
  }
  // The dual record's signed costs follow their own run; another pivot makes
  // them stale.
  if (lp->dual_work && s->method != SPLX_METHOD_DUAL) dual_invalidate_signed_djs(lp);

  // 11. The factor.
  bool fresh = false;
  int lu_status = 0;
  if (r >= 0 && q >= 0) {
    // The update decides itself when the factor is made afresh instead (its
    // refactorization rules); a refactorization may replace the factor
    // object, so it is read again.
    const int st = lu_update_after_pivot(env, lp, r, p, alpha_rq);
    lu_status = st;
    if (st != 0 && st != LUSTAT_REPAIRED) {
      splx_clear_pivot_lists(lp->factor);
      return st;
    }
    fresh = lp->factor->update_count == 0;
    if (fresh && s->head_pos) basis_build_position_map(env, lp);
  }

  // 12. Counters.
  if (q >= 0 && r >= 0) {
    s->itcnt++;
    if (degenerate) s->degcnt++;
    if ((s->method == SPLX_METHOD_PRIMAL && lp->price_primal && lp->price_primal->phase == 1) ||
        (s->method == SPLX_METHOD_DUAL && lp->dual_work && lp->dual_work->dual_mode == 1))
      s->phase1cnt++;
  }

  // 14. Dual phase 1: the reduced costs first, then the auxiliary values of
  // the columns they may have moved; the leaving variable rests at its new
  // auxiliary value, and the others' changes move x_B like flips (the
  // entering and the leaving variable are accounted by the pivot itself).
  // Otherwise the value changes of the flips.
  bool djs_done = false;
  int nchanges = nflips;
  if (dual_p1 && r >= 0 && q >= 0) {
    splx_update_signed_djs(env, lp, q, nflips > 0 ? done : nullptr, r, p, theta_d, d_leave, dq,
                           q_status, nullptr, rho_r, s->d, alpha_r);
    djs_done = true;
    done->len = 0;
    nchanges = dual_p1_aux_changes(lp, done, q, p, alpha_r, clock);
    const double aux_p = p < d->ncols_slk ? dw1->aux_value[p] : 0.0;
    theta_p = (s->xB[r] - aux_p) / alpha_rq;
    x_enter = xq + theta_p;
  } else if (nflips > 0) {
    splx_flip_deltas(done, lp, clock);
  }

  // 15. x_B: recomputed after a fresh factorization, else updated.
  if (fresh) {
    splx_load_basic_costs(lp, clock);
    if (ev) {
      // The dual engine recomputes its values from the fresh factor itself.
    } else if (dual_p1) {
      dual_compute_basic_rhs(lp, sc->rhs, clock);
      lu_ftran_dense(lp->factor, s->xB, sc->rhs, clock);
    } else {
      splx_ftran_xb(lp, sc->rhs, clock);
    }
  } else if (q >= 0 || nchanges > 0) {
    const int st = splx_update_xb(env, lp, q >= 0 ? alpha_q : nullptr, q >= 0 ? r : -1,
                                  nchanges > 0 ? done : nullptr, -theta_p, x_enter);
    if (st) {
      splx_clear_pivot_lists(lp->factor);
      return st;
    }
  }

  // 16. Duals and signed reduced costs.
  if (djs_done || ev) {
    // Updated in step 14, or by the engine that lent its reduced costs.
  } else if (fresh || (q < 0 && r >= 0)) {
    // A fresh factor, or position r's cost changed: recomputed.
    splx_pricing_recompute(lp, s->d, s->y, clock);
  } else {
    splx_update_signed_djs(env, lp, q, nflips > 0 ? done : nullptr, r, p, theta_d, d_leave, dq,
                           q_status, nullptr, rho_r, s->d, alpha_r);
  }

  // 17. Objective value.
  const bool max = sense < 0;
  if (s->method == SPLX_METHOD_PRIMAL && lp->price_primal && lp->price_primal->ext) {
    const bool phase1 = lp->price_primal->phase == 1;
    if (!obj_change || *obj_change > 1e-6) {
      s->objective[0] = splx_primal_objective(lp, clock);
    } else {
      s->objective[0] += (!max || phase1) ? *obj_change : -*obj_change;
      if (phase1 && s->objective[0] < 0) s->objective[0] = splx_primal_objective(lp, clock);
    }
  } else if (dual_p1) {
    // The sum of the dual infeasibilities.
    if (!obj_change || *obj_change < -1e-6) {
      s->objective[0] = dual_objective_value(lp, 1, 1, clock);
    } else {
      s->objective[0] -= *obj_change;
      if (s->objective[0] < 0) s->objective[0] = dual_objective_value(lp, 1, 1, clock);
    }
  } else if (!obj_change || *obj_change < -1e-6) {
    s->objective[0] = splx_objective_value(lp, 1, 2, clock);
  } else {
    s->objective[0] += max ? -*obj_change : *obj_change;
  }
  (void)sense;

  // 18. The factor's per-pivot lists.
  splx_clear_pivot_lists(lp->factor);
  detclock_charge(clock, 4);
  // A singular basis repaired by the refactorization is reported; the state
  // is consistent with the repaired basis.
  return lu_status == LUSTAT_REPAIRED ? LUSTAT_REPAIRED : 0;
}
