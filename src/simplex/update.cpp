// The basis change shared by the simplex codes and the pivot operations, and
// the recomputation of the basic solution from a fresh factor.
//
// A pivot with entering variable q (moving by theta_p from its present value)
// and leaving position r: x_B -= theta_p * alpha_q, x_B[r] := the entering
// value; y += theta_d * rho_r with theta_d = d_q / alpha_rq, and every
// nonbasic reduced cost changes by -theta_d * rho_r'a_j; the leaving variable
// gets shift_r - theta_d (shift_r its cost shift in the dual superbasic set);
// the factor takes a Forrest-Tomlin update.  When the update ended in a
// refactorization, x_B, y and the reduced costs are recomputed instead.
#include "simplex/update.h"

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
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

// Scratch of the basis change kept in the simplex state's pivot block (one
// allocation, freed with the state): vectors of m entries.
struct update_scratch {
  int m;
  svec_indexed alpha;  // B^-1 a_q
  svec_packed rho;     // row r of B^-1
  double *rho_dense;   // rho scattered (zero between uses)
  double *rhs;         // right-hand side of a recomputation
  double *flip_sum;    // combined column of the flips (zero between uses)
  double *flip_x;      // its FTRAN
};

update_scratch *scratch_of(klvenv *env, klvlp *lp) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  auto *sc = static_cast<update_scratch *>(s->pivot_aux);
  if (sc && sc->m == m) return sc;
  env_free_and_null(env, s->pivot_aux);
  const int n = m > 0 ? m : 1;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(update_scratch), 1},
                            {(uint64_t)svec_indexed_size(n), 1},
                            {(uint64_t)svec_packed_size(n), 1},
                            {8, n},
                            {8, n},
                            {8, n},
                            {8, n}}))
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
  svec_indexed_init(&sc->alpha, carve((uint64_t)svec_indexed_size(n)), n);
  svec_packed_init(&sc->rho, carve((uint64_t)svec_packed_size(n)), n);
  sc->rho_dense = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->rhs = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->flip_sum = static_cast<double *>(carve(8 * (uint64_t)n));
  sc->flip_x = static_cast<double *>(carve(8 * (uint64_t)n));
  s->pivot_aux = b;
  return sc;
}

double cost_of(const klvlp *lp, int j) {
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

// x -= t * alpha over alpha's list (or densely without one).
void axpy_minus(double *x, const svec_indexed *a, double t, detclock *clock) {
  if (t == 0.0) return;
  if (a->nnz >= 0) {
    for (int k = 0; k < a->nnz; k++) x[a->ind[k]] -= t * a->val[a->ind[k]];
    detclock_charge(clock, 2 * (uint64_t)a->nnz);
  } else {
    for (int i = 0; i < a->dim; i++) x[i] -= t * a->val[i];
    detclock_charge(clock, 2 * (uint64_t)a->dim);
  }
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

// Empties the factor's per-pivot lists (the spike and the kept row).
void clear_pivot_lists(lu_factor *f) {
  lu_dispatch(f, [](auto *t) {
    t->spike.len = 0;
    t->kept_row.len = 0;
    t->kept_row_pos = -1;
  });
}

void keep_rowmat_flip(klvlp *lp, int j, detclock *clock) {
  if (lp->price_rowmat && lp->price_rowmat->valid && j < lp->data->ncols_rng)
    price_row_matrix_flip_column(lp, j, clock);
}

}  // namespace

// ---------------------------------------------------------------- helpers

void splx_working_bounds(const klvlp *lp, int j, double *lower, double *upper) {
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
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  lu_btran_dense(lp->factor, s->y, s->cB, clock);
  uint64_t units = 0;
  for (int j = 0; j < d->ncols_work; j++) {
    const int st = s->cstatus[j];
    if (st == 1) {
      s->d[j] = 0.0;
      continue;
    }
    const double dj = cost_of(lp, j) - splx_col_dot(lp, j, s->y);
    s->d[j] = signed_of(st, dj);
    units += 3;
  }
  // The reduced costs of basic variables that carry a cost shift.
  detclock_charge(clock, units + (uint64_t)d->ncols_work);
}

// ---------------------------------------------------------------- the update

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
    xq = splx_nonbasic_value(lp, q);
    svec_packed col{};
    lp_column_view(lp, q, &col);
    if (!alpha_q) {
      lu_ftran_sparse_spike(f, &sc->alpha, &col, clock);
      alpha_q = &sc->alpha;
    } else if (r >= 0) {
      // The update needs the spike of this column, whatever was solved last.
      lu_compute_spike(f, &col, clock);
    }
    dq = cost_of(lp, q) - splx_col_dot(lp, q, s->y);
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
    double pl, pu;
    splx_working_bounds(lp, p, &pl, &pu);
    if (!(p < d->ncols_rng && pl == pu)) degenerate = std::fabs(s->xB[r] - target) < 1e-9;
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

  // 8. Bound flips: statuses and the combined column of their moves.
  int nflips = 0;
  if (flips && flips->len > 0) {
    uint64_t units = 0;
    for (int k = 0; k < flips->len; k++) {
      const int j = flips->ind[k];
      const double from = bound_of(lp, j, s->cstatus[j]);
      const int to_status = 2 - s->cstatus[j];
      const double to = bound_of(lp, j, to_status);
      if (!(from > -SPLX_INF && from < SPLX_INF && to > -SPLX_INF && to < SPLX_INF)) continue;
      units += add_column(lp, j, to - from, sc->flip_sum);
      s->cstatus[j] = to_status;
      s->d[j] = -s->d[j];
      keep_rowmat_flip(lp, j, clock);
      nflips++;
    }
    detclock_charge(clock, units);
  }

  // 9 and 10. Statuses, header, costs and bounds.
  if (r < 0) {
    if (q_status != leave_status && !(q_status == 3 && leave_status != 2))
      keep_rowmat_flip(lp, q, clock);
    s->cstatus[q] = leave_status;
    s->d[q] = signed_of(leave_status, dq);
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
    if (lp->price_rowmat && lp->price_rowmat->valid) {
      if (q < d->ncols_rng) price_row_matrix_remove_column(lp, q, clock);
      if (p < d->ncols_rng) price_row_matrix_add_column(lp, p, clock);
    }
  }
  // The dual record's signed costs follow their own run; another pivot makes
  // them stale.
  if (lp->dual_work && s->method != SPLX_METHOD_DUAL) dual_invalidate_signed_djs(lp);

  // 11. The factor.
  bool fresh = false;
  int lu_status = 0;
  if (r >= 0 && q >= 0) {
    int st;
    if (std::fabs(alpha_rq) < 1e-9) {
      // A pivot this small makes the updated factor meaningless: the new
      // basis is factored afresh (a singular one is repaired).
      double local = 0.01;
      double *thr = w ? &w->markowitz : &local;
      st = lu_factor_basis(env, lp, thr, 1, nullptr, param_dbl(env, 1038));
    } else {
      st = lu_update_after_pivot(env, lp, r, p, alpha_rq);
    }
    lu_status = st;
    if (st != 0 && st != LUSTAT_REPAIRED) {
      clear_pivot_lists(lp->factor);
      return st;
    }
    fresh = f->update_count == 0;
    if (fresh && s->head_pos) basis_build_position_map(env, lp);
  }

  // 12. Counters.
  if (q >= 0 && r >= 0) {
    s->itcnt++;
    if (degenerate) s->degcnt++;
    if (s->method == SPLX_METHOD_PRIMAL && lp->price_primal && lp->price_primal->phase == 1)
      s->phase1cnt++;
  }

  // 15. x_B.
  if (fresh) {
    splx_load_basic_costs(lp, clock);
    splx_ftran_xb(lp, sc->rhs, clock);
  } else {
    if (q >= 0) axpy_minus(s->xB, alpha_q, theta_p, clock);
    if (r >= 0 && q >= 0) s->xB[r] = x_enter;
    if (nflips > 0) {
      lu_ftran_dense(f, sc->flip_x, sc->flip_sum, clock);
      for (int i = 0; i < m; i++) {
        s->xB[i] -= sc->flip_x[i];
        sc->flip_sum[i] = 0.0;
      }
      detclock_charge(clock, 3 * (uint64_t)m);
    }
  }
  if (nflips > 0) std::memset(sc->flip_sum, 0, sizeof(double) * (size_t)(m > 0 ? m : 1));

  // 16. Duals and signed reduced costs.
  if (fresh) {
    splx_compute_duals_djs(lp, clock);
  } else if (r >= 0 && q >= 0 && !primal_iteration(lp)) {
    double *rd = sc->rho_dense;
    for (int k = 0; k < rho_r->len; k++) {
      rd[rho_r->ind[k]] = rho_r->val[k];
      s->y[rho_r->ind[k]] += theta_d * rho_r->val[k];
    }
    uint64_t units = 2 * (uint64_t)rho_r->len;
    if (theta_d != 0.0) {
      for (int j = 0; j < nv; j++) {
        const int st = s->cstatus[j];
        if (st == 1 || j == p) continue;
        double a;
        if (alpha_r) {
          a = alpha_r->val[j];
        } else {
          a = splx_col_dot(lp, j, rd);
          units += 2;
        }
        if (a != 0.0) s->d[j] -= theta_d * (st == 2 ? -a : a);
      }
    }
    for (int k = 0; k < rho_r->len; k++) rd[rho_r->ind[k]] = 0.0;
    s->d[q] = 0.0;
    s->d[p] = signed_of(leave_status, d_leave);
    if (w && w->colmarks && p < w->ncolmarks && w->colmarks[p] == SPLX_MARK_FIXED) s->d[p] = 0.0;
    detclock_charge(clock, units + (uint64_t)nv);
  } else if (q < 0 && r >= 0) {
    // Position r's cost changed: the duals and reduced costs follow.
    splx_compute_duals_djs(lp, clock);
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
  } else if (!obj_change || *obj_change < -1e-6) {
    s->objective[0] = splx_objective_value(lp, 1, 2, clock);
  } else {
    s->objective[0] += max ? -*obj_change : *obj_change;
  }
  (void)sense;

  // 18. The factor's per-pivot lists.
  clear_pivot_lists(lp->factor);
  detclock_charge(clock, 4);
  // A singular basis repaired by the refactorization is reported; the state
  // is consistent with the repaired basis.
  return lu_status == LUSTAT_REPAIRED ? LUSTAT_REPAIRED : 0;
}
