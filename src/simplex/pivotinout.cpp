// Pivot-in (row variables of listed rows made basic by primal pivots, their
// basic bounds freed while the operation works so that they stay basic) and
// pivot-out (fixed columns made nonbasic by dual pivots).
#include <algorithm>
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
#include "simplex/basis.h"
#include "simplex/bias.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/indexset.h"
#include "simplex/perturb.h"
#include "simplex/pivot.h"
#include "simplex/pivot_int.h"
#include "simplex/price.h"
#include "simplex/ratio.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/check.h"

// The solution record is built by the simplex solution code when it is part
// of the build.
#pragma weak splx_build_solution

namespace {

bool has_basis(const klvlp *lp) { return lp_has_basis(lp) || lp_has_simplex_soln(lp); }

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

// A row variable made free (status 3) for its entering attempt: it keeps its
// value through the primal superbasic set, its reduced cost is recomputed
// unsigned from the duals, and the row-wise matrix (signed by status) follows
// a variable that stood at its upper bound.  When it does not enter, its
// status, value and reduced cost are put back: a variable left free outside
// the basis would move to its superbasic value, not stay where it stood.
struct free_row_variable {
  pivot_ctx &c;
  int k;
  int old_status;
  double old_d = 0.0;
  bool in_set = false;
  bool done = false;
  free_row_variable(pivot_ctx &ctx, int j) : c(ctx), k(j), old_status(ctx.s->cstatus[j]) {}
  int make_free() {
    splx_state *s = c.s;
    old_d = s->d[k];
    if (old_status != KLV_FREE_SUPER) {
      const double v = splx_nonbasic_value(c.lp, k);
      if (v != 0.0) {
        if (splx_indexset_put(c.env, &s->psuper, k, v)) return KLVERR_NO_MEMORY;
        in_set = true;
      }
      if (old_status == KLV_AT_UPPER) price_row_matrix_flip_column(c.lp, k, c.clock);
      s->cstatus[k] = KLV_FREE_SUPER;
    }
    // Variables past the structural columns carry no cost: d_k = -a_k'y.
    s->d[k] = -splx_col_dot(c.lp, k, s->y);
    detclock_charge(c.clock, 3);
    return 0;
  }
  void entered() { done = true; }
  ~free_row_variable() {
    splx_state *s = c.s;
    if (done || s->cstatus[k] != KLV_FREE_SUPER || old_status == KLV_FREE_SUPER) return;
    if (in_set) splx_indexset_remove(&s->psuper, k);
    if (old_status == KLV_AT_UPPER) price_row_matrix_flip_column(c.lp, k, c.clock);
    s->cstatus[k] = old_status;
    s->d[k] = old_d;
  }
  free_row_variable(const free_row_variable &) = delete;
  free_row_variable &operator=(const free_row_variable &) = delete;
};

int pivot_in_body(klvenv *env, klvlp *lp, const int *rows, int cnt, int64_t *count) {
  detclock *clock = env_clock(env);
  lp->solstat = 0;
  int st = basis_setup_for_pivot(env, lp, 1, 0);
  if (st) return st;
  markowitz_scope mk(lp, 0.1);
  pivot_ctx c(env, lp);
  if ((st = c.prepare())) return st;
  // Row variables enter whatever the objective does: a pivot large enough
  // is taken without the objective checks.
  c.accept_small = 1;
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
    // the way: it becomes free (status 3) at its present value first.
    free_row_variable held(c, k);
    if ((st = held.make_free())) return st;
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
    held.entered();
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
    s->pfeas = price_basis_primal_feasible(lp, env_clock(env), param_dbl(env, KLV_PARAM_EPRHS));
    lp->solstat = KLV_STAT_NUM_BEST;
    s->dfeas = 0;
  }
  msg_flush(env->chan_results);
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  if (st == SPLX_REPAIRED) return KLVERR_SINGULAR;
  return st;
}

}  // namespace

// ---------------------------------------------------------------- dual services

int dual_setup_solution(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx_work) return KLVERR_NO_PROBLEM;
  detclock *clock = env_clock(env);
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
    const int st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, param_dbl(env, 1038));
    if (st && st != SPLX_REPAIRED) return st;
    if (s->head_pos) basis_build_position_map(env, lp);
  }
  dual_init_signed_djs(lp, clock);
  splx_load_basic_costs(lp, clock);
  splx_ftran_xb(lp, w->rhs_work, clock);
  splx_compute_duals_djs(lp, clock);
  return 0;
}

bool dual_check_feasible(const klvlp *lp, detclock *clock, double tol) {
  const splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  bool feasible = true;
  int j = 0;
  for (; j < d->ncols_slk && feasible; j++) {
    const int st = s->cstatus[j];
    if (st == 1) continue;
    if (j < d->ncols_rng) {
      // Fixed columns may carry any reduced cost.
      if (d->ub[j] - d->lb[j] < 1e-10) continue;
      feasible = st == 3 ? std::fabs(s->d[j]) <= tol : s->d[j] >= -tol;
    } else {
      feasible = s->d[j] >= -tol;
    }
  }
  detclock_charge(clock, 2 * (uint64_t)j);
  return feasible;
}

namespace {

// The settings of one dual simplex pivot on the dual record's ratio record,
// put back when the pivot ends: the record's Harris tolerance and the work
// record's pivot tolerance, bound flipping as the long-step setting says,
// the checks of an iteration on.
struct dual_pivot_settings {
  ratio_settings_keep keep;
  dual_pivot_settings(ratio_work *rw, const dual_work *dw, const splx_work *w) : keep(rw) {
    rw->feas_tol = dw->dual_tol > 0 ? dw->dual_tol : dw->opt_tol;
    rw->pivot_tol = w && w->pivot_tol > 0 ? w->pivot_tol : 1e-8;
    rw->flip_enabled = dw->long_step_mode != 0 ? 1 : 0;
    rw->no_safety_checks = 0;
    // Outside a simplex run no cost is shifted.
    rw->perturb = nullptr;
    rw->p1cost = nullptr;
  }
};

// Bound flips of the last dual ratio test as a column list with the value
// change of each, in one block freed with the holder.
struct flip_block {
  klvenv *env;
  svec_packed list{0, nullptr, nullptr};
  void *block = nullptr;
  explicit flip_block(klvenv *e) : env(e) {}
  ~flip_block() { env_free_and_null(env, block); }
  flip_block(const flip_block &) = delete;
  flip_block &operator=(const flip_block &) = delete;
  int take(const ratio_work *rw, const klvlp *lp, detclock *clock) {
    const int n = rw->flip_len;
    if (n <= 0) return 0;
    uint64_t size = 0;
    if (!mem_size_add(&size, {{4, n}, {8, n}})) return KLVERR_NO_MEMORY;
    auto *b = static_cast<char *>(env_alloc(env, size));
    if (!b) return KLVERR_NO_MEMORY;
    block = b;
    list.ind = reinterpret_cast<int *>(b);
    list.val = reinterpret_cast<double *>(b + mem_round16(4 * (uint64_t)n));
    list.len = ratio_flip_columns(rw, list.ind, clock);
    splx_flip_deltas(&list, lp, clock);
    return 0;
  }
};

}  // namespace

int dual_pivot_position(klvenv *env, klvlp *lp, int r, int force, int dir, double *step,
                        double delta) {
  if (step) *step = 0.0;
  if (!lp_is_valid(lp) || !lp->data || !lp->splx || !lp->splx->head || !lp->splx->cstatus ||
      !lp->dual_work || !lp->dual_work->ratio)
    return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  if (r < 0 || r >= lp->data->nrows || (dir != XOVER_INCREASE && dir != XOVER_DECREASE))
    return KLVERR_BAD_ARGUMENT;
  dual_work *dw = lp->dual_work;
  splx_state *s = lp->splx;
  double theta_max = SPLX_NOSTEP;
  const int leave_status = dual_leave_status(lp, r, dir, &theta_max);
  pivot_ctx c(env, lp);
  if (int st = c.prepare()) return st;
  ratio_work *rw = dw->ratio;
  if (rw->capacity < c.nslk) return SPLX_UNSTABLE;
  // Row r of B^-1 and the pivot row signed by the bound statuses.
  c.pivot_row_of(r);
  int code;
  flip_block flips(env);
  {
    dual_pivot_settings settings(rw, dw, lp->splx_work);
    code = ratio_dual(env, rw, lp, dir, nullptr, &c.prow, theta_max, delta, c.clock);
    if (code == 0 && dw->dual_mode != 1 && rw->flip_enabled) code = flips.take(rw, lp, c.clock);
  }
  c.clear_pivot_row();
  if (step) *step = rw->step;
  if (code == SPLX_UNSTABLE && !force) return code;
  if (code == 2) {
    // Nothing can enter: the row cannot be made feasible.
    lp->solstat = KLV_STAT_INFEASIBLE;
    s->dfeas = 1;
    s->pfeas = 0;
    return 0;
  }
  if (code && code != SPLX_UNSTABLE) return code;
  int q = rw->result_index;
  if (q >= c.nslk) q = -1;
  if (q < 0 && theta_max >= SPLX_NOSTEP) return SPLX_UNSTABLE;
  svec_indexed *alpha = nullptr;
  if (q >= 0) {
    c.solve_column(q);
    alpha = &c.alpha;
    if (!force) {
      splx_work *w = lp->splx_work;
      w->leaving_pos = r;
      w->enter = q;
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, q, &col);
      int ust = 0;
      lu_check_update(lp, r, &col, std::fabs(alpha->val[r]), 0, &ust, c.clock);
      if (ust) return ust;
      if (std::fabs(alpha->val[r]) < (w->pivot_tol > 0 ? w->pivot_tol : 1e-8)) return SPLX_UNSTABLE;
    }
    // The steepest-edge weights follow the basis change.
    if (dw->steep_pricing && dw->steep_pricing->norms_valid && alpha->val[r] != 0.0)
      dual_price_update_norms(dw, q, alpha, r, &c.rho, nullptr, lp, c.clock);
  }
  return splx_basis_update(env, lp, r, leave_status, q, flips.list.len > 0 ? &flips.list : nullptr,
                           nullptr, alpha, &c.rho, nullptr);
}

// ---------------------------------------------------------------- pivot-out

int splx_bounds_and_basis(klvenv *env, klvlp *lp, int advind) {
  lp_data *d = lp->data;
  splx_work *w = lp->splx_work;
  splx_state *s = lp->splx;
  if (!d || !w || !s || !s->cstatus || !s->head) return KLVERR_NO_PROBLEM;
  int st = splx_classify_bounds(env, lp, w->colmarks);
  if (st) {
    w->counters[0] = w->counters[1] = 0;
    return st;
  }
  if ((st = splx_save_bounds(env, lp, d->lb, d->ub, d->rhs, d->objoffset))) return st;
  basis_construct(env, lp, s->cstatus, s->head, advind);
  return 0;
}

namespace {

// A map of one int per structural column: the basis position of each basic
// structural column, freed on every path.
struct column_map {
  klvenv *env;
  int *pos = nullptr;
  explicit column_map(klvenv *e) : env(e) {}
  ~column_map() { env_free_and_null(env, pos); }
  column_map(const column_map &) = delete;
  column_map &operator=(const column_map &) = delete;
  void fill(const klvlp *lp, detclock *clock) {
    const int n = lp->data->ncols, m = lp->data->nrows;
    for (int j = 0; j < n; j++) pos[j] = -1;
    for (int i = 0; i < m; i++) {
      const int h = lp->splx->head[i];
      if (h >= 0 && h < n) pos[h] = i;
    }
    detclock_charge(clock, (uint64_t)n + (uint64_t)m);
  }
};

// The dual set-up of a pivot-out: a fresh run of the dual simplex's records
// around the problem's basis (simplex state of the pivot-out, dual record
// with the settings of the pricing choice, bound classes, kept bounds, the
// basis, the pricing part of the choice, the row-wise matrix, the dual
// solution, the dual norms and the progress record).  9022 for
// contradictory bounds; 1257 for a pricing choice outside 0..6.
int pivot_out_setup(klvenv *env, klvlp *lp, int pricing) {
  detclock *clock = env_clock(env);
  lp_data *d = lp->data;
  const int advind = param_int(env, KLV_PARAM_ADVIND);
  int st = lp_init_splx_work(env, lp, d->ncols_slk,
                             std::fmax(0.1, param_dbl(env, KLV_PARAM_EPMRK)));
  if (st) return st;
  splx_work *w = lp->splx_work;
  w->objective_offset = d->objoffset;
  w->bounds_saved = 0;
  w->setup_pnorms = 0;
  if ((st = lp_new_splx_state(env, lp, SPLX_METHOD_PIVOTOUT))) return st;
  if ((st = dual_work_prepare(env, lp))) return st;
  if ((st = lu_prepare_factor(env, lp))) return st;
  dual_set_limits(env, lp, pricing);
  dual_work *dw = lp->dual_work;
  // Markers of the records: x_B is recomputed before any dual pricing, and
  // no pivot batch runs on this state (a driver enters one only while the
  // work record's batch mark is below its phase).
  dw->refresh_pending = SPLX_BI;
  w->pivot_batch_phase = SPLX_BI;
  price_bias_set_mode(&dw->bias, 0, clock);
  dual_clear_work_flag(lp);
  w->sing_repairs = 0;
  if ((st = splx_bounds_and_basis(env, lp, advind))) return st;
  if (pricing < 0 || pricing > 6) return KLVERR_PRIIND;
  st = pricing == 1 || pricing == 6 ? dual_price_full_setup(env, lp) : dual_price_steep_setup(env, lp);
  if (st) return st;
  ratio_init_dual_record(env, dw->ratio, lp);
  if ((st = splx_setup_row_matrix(env, lp, true))) return st;
  if ((st = dual_setup_solution(env, lp))) return st;
  // A repaired singular basis changed statuses: the copy is made again.
  if ((st = splx_setup_row_matrix(env, lp, false))) return st;
  lp_mark_soln_present(lp);
  if (dw->steep_pricing) {
    dw->steep_pricing->norms_valid = 0;
    if (dw->dual_norms) dw->dual_norms->valid = 0;
    dual_norms_init(env, lp, nullptr, advind != 0 ? 1 : 0);
  }
  splx_progress_init(&dw->progress, env, lp, SPLX_METHOD_PIVOTOUT);
  return 0;
}

// The listed basic columns leave by dual pivots, each at its lower bound or
// else at its upper bound; the number that left into *count.
int pivot_out_columns(klvenv *env, klvlp *lp, const int *cols, int cnt, int64_t *count) {
  detclock *clock = env_clock(env);
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  column_map map(env);
  map.pos = env_alloc_array<int>(env, d->ncols > 0 ? d->ncols : 1);
  if (!map.pos) return KLVERR_NO_MEMORY;
  map.fill(lp, clock);
  for (int k = 0; k < cnt; k++) {
    const int j = cols[k];
    // Direct callers pass their own lists: an index is checked before use.
    if (j < 0 || j >= d->ncols || s->cstatus[j] != 1) continue;
    int r = map.pos[j];
    if (r < 0 || s->head[r] != j) {
      map.fill(lp, clock);
      r = map.pos[j];
      if (r < 0) continue;
    }
    double step = 0;
    int dir = XOVER_INCREASE;
    int code = dual_pivot_position(env, lp, r, 0, dir, &step, 0.0);
    const int code_up = lp->solstat == KLV_STAT_INFEASIBLE ? 2 : code;
    if (lp->solstat == KLV_STAT_INFEASIBLE || code == SPLX_UNSTABLE) {
      s->pfeas = s->dfeas = 0;
      lp->solstat = 0;
      dir = XOVER_DECREASE;
      code = dual_pivot_position(env, lp, r, 0, dir, &step, 0.0);
    }
    if (code == SPLX_UNSTABLE || (lp->solstat == KLV_STAT_INFEASIBLE && code_up == SPLX_UNSTABLE)) {
      // Both pivots refused: on a basis off dual feasibility the steps have
      // the wrong sign.  The column still leaves, by the pivot the test
      // chose, forced as the dual simplex forces one.
      if (code != SPLX_UNSTABLE) dir = XOVER_INCREASE;
      lp->solstat = 0;
      code = dual_pivot_position(env, lp, r, 1, dir, &step, 0.0);
    }
    lp->solstat = 0;
    s->pfeas = s->dfeas = 0;
    if (code == SPLX_REPAIRED) code = 0;
    if (code && code != SPLX_UNSTABLE) return code;
    if (s->cstatus[j] != 1) (*count)++;
  }
  // The values, duals and reduced costs from a fresh factorization.
  if (int st = dual_refactor(env, lp)) return st;
  if (s->head_pos) basis_build_position_map(env, lp);
  splx_ftran_xb(lp, lp->splx_work->rhs_work, clock);
  return 0;
}

// The ending of a pivot-out, whatever happened after the set-up began.
int pivot_out_ending(klvenv *env, klvlp *lp, int st) {
  detclock *clock = env_clock(env);
  splx_state *s = lp->splx;
  if (s && s->head && lp_has_factor(lp)) {
    lp_mark_soln_present(lp);
    s->current = 1;
  }
  if (lp_has_simplex_soln_stat(lp)) {
    dual_refresh_djs(lp, s->d, 0, clock);
    // The objective of the basic solution (the dual objective of the dual
    // record leaves out the fixed columns whose bounds are kept).
    s->objective[0] = splx_objective_value(lp, 1, 2, clock);
  }
  splx_restore_kept_bounds(lp, 0, clock);
  splx_drop_setup_row_matrix(env, lp);
  if (!st && lp_has_simplex_soln(lp) && splx_build_solution) {
    const dual_work *dw = lp->dual_work;
    const double *norms = dw && dw->dual_norms && dw->dual_norms->valid && dw->dual_norms->norm
                              ? dw->dual_norms->norm
                              : nullptr;
    if (splx_build_solution(env, lp, norms)) {
      lp->solstat = 0;
      s->pfeas = s->dfeas = 0;
    }
  }
  if (st == SPLX_CONTRADICTORY) {
    lp->solstat = KLV_STAT_INFEASIBLE;
    lp_mark_soln_absent(lp);
    st = 0;
  }
  msg_flush(env->chan_results);
  return st;
}

}  // namespace

int basis_pivot_out_fixed(klvenv *env, klvlp *lp, const int *cols, int cnt) {
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !cols) return KLVERR_NULL_POINTER;
  splx_state *s0 = lp->splx;
  if ((s0 && (s0->psuper.size > 0 || s0->dsuper.size > 0)) || lp_has_primal_start(lp) ||
      lp_has_dual_start(lp))
    return KLVERR_SBASE_INCOMPAT;
  // What a pivot makes stale goes first; the scaling mode applies.
  lp_discard_derived(env, lp, LPCHG_PIVOT);
  lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  int64_t count = 0;
  int st = pivot_out_setup(env, lp, param_int(env, KLV_PARAM_DPRIIND));
  if (!st) st = pivot_out_columns(env, lp, cols, cnt, &count);
  if (!st) {
    splx_state *s = lp->splx;
    if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
      if (count == 1)
        msg_printf(env, env->chan_results, "One variable pivoted out.\n");
      else
        msg_printf(env, env->chan_results, "%lld variables pivoted out.\n", (long long)count);
    }
    s->dfeas = dual_check_feasible(lp, env_clock(env), param_dbl(env, KLV_PARAM_EPOPT)) ? 1 : 0;
    lp->solstat = KLV_STAT_NUM_BEST;
    s->pfeas = 0;
  }
  st = pivot_out_ending(env, lp, st);
  if (!st && lp->splx && lp->solstat == KLV_STAT_NUM_BEST) lp->splx->method = SPLX_METHOD_PIVOTOUT;
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  if (st == SPLX_REPAIRED) return KLVERR_SINGULAR;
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
