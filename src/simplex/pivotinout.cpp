// Pivot-in (row variables of listed rows made basic by primal pivots, their
// basic bounds freed while the operation works so that they stay basic) and
// pivot-out (fixed columns made nonbasic by dual pivots).
#include <cmath>

#include "api/opt_cores.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/pivot.h"
#include "simplex/pivot_int.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/check.h"

namespace {

bool has_basis(const klvlp *lp) { return lp_has_basis(lp) || lp_has_simplex_soln(lp); }

// The dual pricing record of a pivot-out by the pricing choice: the
// steepest-edge weights (choices 0 and 2 to 5) or the record of the full
// rule (1 and 6), and for the former weights made for the present basis
// (from the warm start's stored norms under an advanced start).
int pivot_out_pricing(klvenv *env, klvlp *lp, int pricing, int advind) {
  dual_work *dw = lp->dual_work;
  if (!dw || !lp->splx || !lp->splx->head || !lp_has_factor(lp)) return 0;
  if (pricing == 1 || pricing == 6) return dual_price_full_setup(env, lp);
  if (int st = dual_price_steep_setup(env, lp)) return st;
  dw->steep_pricing->norms_valid = 0;
  if (dw->dual_norms) dw->dual_norms->valid = 0;
  dual_norms_init(env, lp, nullptr, advind != 0 ? 1 : 0);
  return 0;
}

// Keeps the steepest-edge weights of a pivot-out current through the basis
// change at position r with entering variable q (before the change).  True
// when the entering column was solved into c.alpha, for the update to use.
bool pivot_out_update_norms(pivot_ctx &c, int r, int q) {
  dual_work *dw = c.lp->dual_work;
  if (!dw || !dw->steep_pricing || !dw->steep_pricing->norms_valid) return false;
  c.solve_column(q);
  if (c.alpha.val[r] != 0.0)
    dual_price_update_norms(dw, q, &c.alpha, r, &c.rho, nullptr, c.lp, c.clock);
  return true;
}

// The most violated basic variable beyond tol, or none: true when feasible.
bool primal_feasible(const klvlp *lp, double tol) {
  const splx_state *s = lp->splx;
  for (int i = 0; i < lp->data->nrows; i++)
    if (s->xB[i] < s->basic_lb[i] - tol || s->xB[i] > s->basic_ub[i] + tol) return false;
  return true;
}

bool dual_feasible(const klvlp *lp, double tol) {
  const splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  for (int j = 0; j < d->ncols_slk; j++) {
    const int st = s->cstatus[j];
    if (st == 1) continue;
    if (j < d->ncols_rng && std::fabs(d->ub[j] - d->lb[j]) < tol) continue;
    if (st == 3 ? std::fabs(s->d[j]) > tol : s->d[j] < -tol) return false;
  }
  return true;
}

// Status of a row's variable in the warm start, or in the simplex state.
int row_status(const pivot_ctx &c, int i) {
  const lp_warmstart *ws = c.lp->warmstart;
  if (lp_has_basis(c.lp) && ws->rstat) return ws->rstat[i];
  const int v = c.row_var[i];
  return v >= 0 ? c.s->cstatus[v] : 0;
}
int col_status(const pivot_ctx &c, int j) {
  const lp_warmstart *ws = c.lp->warmstart;
  if (lp_has_basis(c.lp) && ws->cstat) return ws->cstat[j];
  return c.s->cstatus[j];
}

// Frees the basic bounds of the positions held by row variables of marked rows.
void free_marked_positions(pivot_ctx &c, const int *marks) {
  splx_state *s = c.s;
  uint64_t units = 0;
  for (int i = 0; i < c.m; i++) {
    const int v = s->head[i];
    units += 2;
    if (v < c.n) continue;
    const int row = c.row_of(v);
    if (row >= 0 && marks[row]) {
      s->basic_lb[i] = -SPLX_INF;
      s->basic_ub[i] = SPLX_INF;
      units += 3;
    }
  }
  detclock_charge(c.clock, units);
}

// A block of m ints freed on every path.
struct row_marks {
  klvenv *env;
  int *p = nullptr;
  explicit row_marks(klvenv *e) : env(e) {}
  ~row_marks() { env_free_and_null(env, p); }
  row_marks(const row_marks &) = delete;
  row_marks &operator=(const row_marks &) = delete;
};

// Markowitz threshold of the work record raised for the length of a scope.
struct markowitz_scope {
  klvlp *lp;
  double saved = 0;
  bool active = false;
  markowitz_scope(klvlp *p, double floor) : lp(p) {
    if (lp->splx_work && lp->splx_work->markowitz < floor) {
      saved = lp->splx_work->markowitz;
      lp->splx_work->markowitz = floor;
      active = true;
    }
  }
  ~markowitz_scope() {
    if (active && lp->splx_work) lp->splx_work->markowitz = saved;
  }
  markowitz_scope(const markowitz_scope &) = delete;
  markowitz_scope &operator=(const markowitz_scope &) = delete;
};

int pivot_in_body(klvenv *env, klvlp *lp, const int *rows, int cnt, int64_t *count) {
  detclock *clock = env_clock(env);
  lp->solstat = 0;
  int st = basis_setup_for_pivot(env, lp, 1, 0);
  if (st) return st;
  markowitz_scope mk(lp, 0.1);
  pivot_ctx c(env, lp);
  if ((st = c.prepare())) return st;
  row_marks marks(env);
  marks.p = env_calloc_array<int>(env, c.m > 0 ? c.m : 1);
  if (!marks.p) return KLVERR_NO_MEMORY;
  // Listed rows without a variable of their own get an artificial column.
  bool added = false;
  for (int k = 0; k < cnt; k++) {
    const int i = rows[k];
    if (c.row_var[i] >= 0 || marks.p[i]) continue;
    marks.p[i] = 1;
    if (splx_add_artificial(lp, i) < 0) return KLVERR_NO_MEMORY;
    added = true;
  }
  if (added) {
    if ((st = c.prepare())) return st;
    if (lp->splx->head_pos) basis_build_position_map(env, lp);
    splx_compute_duals_djs(lp, clock);
  }
  for (int i = 0; i < c.m; i++) marks.p[i] = 0;
  for (int k = 0; k < cnt; k++) marks.p[rows[k]] = 1;
  free_marked_positions(c, marks.p);
  if ((st = c.need_records(true, false))) return st;
  splx_state *s = c.s;
  uint64_t units = 0;
  for (int k = c.n; k < c.nv; k++) {
    units += 2;
    if (s->cstatus[k] == 1) continue;
    const int row = c.row_of(k);
    if (row < 0 || !marks.p[row]) continue;
    // The variable enters from where it stands, with no bound of its own in
    // the way.
    c.solve_column(k);
    pivot_result res{SPLX_NOSTEP, -1, 0};
    int code = c.primal_test(k, XOVER_INCREASE, SPLX_NOSTEP, &res);
    if (code == 2 || code == SPLX_UNSTABLE)
      code = c.primal_test(k, XOVER_DECREASE, SPLX_NOSTEP, &res);
    if (code == 2 || code == SPLX_UNSTABLE || res.index < 0) continue;
    const int r = res.index;
    const int leaving = s->head[r];
    const int leave_status = leaving >= c.nmat ? 0 : res.status;
    code = splx_basis_update(env, lp, r, leave_status, k, nullptr, nullptr, &c.alpha, nullptr,
                             nullptr);
    if (code == SPLX_UNSTABLE) continue;
    if (code && code != SPLX_REPAIRED) return code;
    // A refactorization reloaded the basic bounds.
    if (lp->factor->update_count == 0) free_marked_positions(c, marks.p);
    if (s->cstatus[k] == 1) {
      (*count)++;
      const int p = c.position_of(k);
      if (p >= 0) {
        s->basic_lb[p] = -SPLX_INF;
        s->basic_ub[p] = SPLX_INF;
      }
    }
    if (code == SPLX_REPAIRED) return KLVERR_SINGULAR;
  }
  detclock_charge(clock, units);
  // The row variables keep their own bounds again.
  splx_load_basic_costs(lp, clock);
  return 0;
}

}  // namespace

namespace {
int pivot_in_complete(klvenv *env, klvlp *lp, const int *rows, int cnt, int display);
}  // namespace

// ---------------------------------------------------------------- pivot-in

int basis_pivot_in(klvenv *env, klvlp *lp, const int *rows, int cnt) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  if (!has_basis(lp)) return KLVERR_NO_BASIS;
  const int m = lp->data->nrows;
  if (cnt < 0 || cnt > m) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !rows) return KLVERR_NULL_POINTER;
  for (int k = 0; k < cnt; k++)
    if (rows[k] < 0 || rows[k] >= m)
      return error_report_args(env, KLVERR_ROW_INDEX_RANGE, (long long)rows[k]);
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  if (display != 0) {
    if (cnt == 0) {
      msg_printf(env, env->chan_warning, "No rows to pivot in.\n");
      return 0;
    }
    if (lp->splx && lp->splx->cstatus) {
      pivot_ctx c(env, lp);
      if (c.prepare() == 0) {
        bool all = true;
        for (int k = 0; k < cnt && all; k++) all = row_status(c, rows[k]) == 1;
        if (all) {
          msg_printf(env, env->chan_warning, "All indicated row variables are basic.\n");
          return 0;
        }
      }
    }
  }
  return pivot_in_complete(env, lp, rows, cnt, display);
}

int basis_pivot_in_direct(klvenv *env, klvlp *lp, const int *rows, int cnt) {
  if (!lp_is_valid(lp) || !lp->data) return KLVERR_NO_PROBLEM;
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !rows) return KLVERR_NULL_POINTER;
  // The rows are still checked: they index the row marks.
  for (int k = 0; k < cnt; k++)
    if (rows[k] < 0 || rows[k] >= lp->data->nrows) return KLVERR_ROW_INDEX_RANGE;
  return pivot_in_complete(env, lp, rows, cnt, param_int(env, KLV_PARAM_SIMDISPLAY));
}

namespace {

// The body, the finishing and the result of a pivot-in.
int pivot_in_complete(klvenv *env, klvlp *lp, const int *rows, int cnt, int display) {
  int64_t count = 0;
  int st = pivot_in_body(env, lp, rows, cnt, &count);
  const int fin = basis_pivot_finish(env, lp);
  if (!st) st = fin;
  if (!st) {
    splx_state *s = lp->splx;
    s->method = SPLX_METHOD_PIVOTIN;
    if (display != 0) {
      if (count == 1)
        msg_printf(env, env->chan_results, "1 row pivoted in.\n");
      else
        msg_printf(env, env->chan_results, "%lld rows pivoted in.\n", (long long)count);
    }
    s->pfeas = primal_feasible(lp, param_dbl(env, KLV_PARAM_EPRHS)) ? 1 : 0;
    lp->solstat = KLV_STAT_NUM_BEST;
    s->dfeas = 0;
  }
  msg_flush(env->chan_results);
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  if (st == SPLX_REPAIRED) return KLVERR_SINGULAR;
  return st;
}

}  // namespace

// ---------------------------------------------------------------- pivot-out

int basis_pivot_out_fixed(klvenv *env, klvlp *lp, const int *cols, int cnt) {
  splx_state *s0 = lp->splx;
  if ((s0 && (s0->psuper.size > 0 || s0->dsuper.size > 0)) || lp_has_primal_start(lp) ||
      lp_has_dual_start(lp))
    return KLVERR_SBASE_INCOMPAT;
  const int pricing = param_int(env, KLV_PARAM_DPRIIND);
  if (pricing < 0 || pricing > 6) return KLVERR_PRIIND;
  detclock *clock = env_clock(env);
  // What a pivot makes stale goes first (the solution status with it, so
  // that the working state is rebuilt around the basis).
  lp_discard_derived(env, lp, LPCHG_PIVOT);
  markowitz_scope mk(lp, 0.1);
  int st = basis_setup_for_pivot(env, lp, 0, 1);
  if (st == 0 && splx_classify_bounds(env, lp, lp->splx_work->colmarks) == SPLX_CONTRADICTORY) {
    // Contradictory bounds: the problem is infeasible, nothing to pivot.
    basis_pivot_finish(env, lp);
    lp->solstat = KLV_STAT_INFEASIBLE;
    lp_mark_soln_absent(lp);
    return 0;
  }
  int64_t count = 0;
  if (!st) st = pivot_out_pricing(env, lp, pricing, param_int(env, KLV_PARAM_ADVIND));
  if (!st) {
    pivot_ctx c(env, lp);
    st = c.prepare();
    if (!st) st = c.need_records(false, true);
    splx_state *s = lp->splx;
    for (int k = 0; !st && k < cnt; k++) {
      const int j = cols[k];
      // Direct callers pass their own lists: an index is checked before use.
      if (j < 0 || j >= c.n || s->cstatus[j] != 1) continue;
      const int r = c.position_of(j);
      if (r < 0) continue;
      // It leaves at its lower bound, or else at its upper bound.
      pivot_result res{SPLX_NOSTEP, -1, 0};
      int status = 0;
      int code = c.dual_test(r, XOVER_INCREASE, &res);
      if (code != 0) {
        code = c.dual_test(r, XOVER_DECREASE, &res);
        status = 2;
      }
      if (code == 0 && res.index >= 0) {
        const bool solved = pivot_out_update_norms(c, r, res.index);
        code = splx_basis_update(env, lp, r, status, res.index, nullptr, nullptr,
                                 solved ? &c.alpha : nullptr, &c.rho, nullptr);
      }
      else if (code == 2)
        code = 0;  // nothing can take its place
      s->pfeas = s->dfeas = 0;
      if (code == SPLX_REPAIRED) code = 0;
      if (code && code != SPLX_UNSTABLE) st = code;
      if (s->cstatus[j] != 1) count++;
    }
    if (!st && lp->factor->update_count > 0) {
      st = lu_factor_basis(env, lp, &lp->splx_work->markowitz, 1, nullptr,
                           param_dbl(env, 1038));
      if (st == SPLX_REPAIRED) st = 0;
      if (!st) {
        if (s->head_pos) basis_build_position_map(env, lp);
        splx_load_basic_costs(lp, clock);
        splx_ftran_xb(lp, lp->splx_work->rhs_work, clock);
        splx_compute_duals_djs(lp, clock);
      }
    }
  }
  const int fin = basis_pivot_finish(env, lp);
  if (!st) st = fin;
  if (!st) {
    splx_state *s = lp->splx;
    s->method = SPLX_METHOD_PIVOTOUT;
    if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
      if (count == 1)
        msg_printf(env, env->chan_results, "One variable pivoted out.\n");
      else
        msg_printf(env, env->chan_results, "%lld variables pivoted out.\n", (long long)count);
    }
    s->dfeas = dual_feasible(lp, param_dbl(env, KLV_PARAM_EPOPT)) ? 1 : 0;
    lp->solstat = KLV_STAT_NUM_BEST;
    s->pfeas = 0;
  }
  msg_flush(env->chan_results);
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  return st;
}

int basis_pivot_out(klvenv *env, klvlp *lp, const int *cols, int cnt) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  if (!has_basis(lp)) return KLVERR_NO_BASIS;
  const lp_data *d = lp->data;
  if (cnt < 0 || cnt > d->ncols) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !cols) return KLVERR_NULL_POINTER;
  for (int k = 0; k < cnt; k++) {
    const int j = cols[k];
    if (j < 0 || j >= d->ncols) return error_report_args(env, KLVERR_COL_INDEX_RANGE, (long long)j);
    if (d->ub[j] - d->lb[j] >= 1e-10) return KLVERR_NOT_FIXED;
  }
  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    if (cnt == 0) {
      msg_printf(env, env->chan_warning, "No variables to pivot out.\n");
      return 0;
    }
    if (lp->splx && lp->splx->cstatus) {
      pivot_ctx c(env, lp);
      if (c.prepare() == 0) {
        bool any = false;
        for (int k = 0; k < cnt && !any; k++) any = col_status(c, cols[k]) == 1;
        if (!any) {
          msg_printf(env, env->chan_warning, "All indicated variables are nonbasic.\n");
          return 0;
        }
      }
    }
  }
  return basis_pivot_out_fixed(env, lp, cols, cnt);
}

// ---------------------------------------------------------------- optimizer cores

int pivot_in_run(klvenv *env, klvlp *lp, const int *list, int count) {
  return basis_pivot_in(env, lp, list, count);
}

int pivot_out_run(klvenv *env, klvlp *lp, const int *list, int count) {
  return basis_pivot_out(env, lp, list, count);
}
