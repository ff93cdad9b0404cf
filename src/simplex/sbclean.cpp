// Superbasic clean-up: turns a simplex solution that still holds superbasic
// variables into a proper basic solution.
//
//   sbclean_primal  every nonbasic variable of the primal superbasic set
//                   (variable, value) is moved to one of its bounds, by a
//                   primal ratio test along its column: either it reaches the
//                   bound (a bound move) or a basic variable leaves first and
//                   it enters the basis.
//   sbclean_dual    every basis position of the dual superbasic set
//                   (position, signed dual value) leaves the basis towards a
//                   bound by a dual ratio test along its row of the inverse;
//                   when no reduced cost blocks the dual step the shift of its
//                   cost is simply dropped (the variable stays basic).
//
// Both run two passes over their set (pass 1 with a pivot tolerance of 1e-3,
// pass 2 with 1e-8).  A variable whose move is unstable becomes the best
// candidate when its step is the largest so far; when no entry could be
// removed at all, that candidate is forced.  With a step limit of -1e75 (no
// limit) pass 2 removes every entry: primal ones are put at their target
// bound without a basis change, dual ones are dismissed.
//
// During the clean-up the simplex state runs under method 10: the basis
// update then keeps x_B, the duals and the signed reduced costs of the state
// itself, with the problem's bounds; the ratio tests make no bound or cost
// shifts.  The duals are recomputed from the basic costs of the phase before
// a variable is visited after a basis change.
#include <cmath>
#include <cstring>

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/ratio.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/svec.h"

namespace {

constexpr int DIR_I = 'I';  // the variable increases
constexpr int DIR_D = 'D';  // the variable decreases
constexpr double NO_LIMIT = -1e75;
constexpr double PASS_PIVOT_TOL[2] = {1e-3, 1e-8};

bool finite_lo(double l) { return l > -SPLX_INF; }
bool finite_up(double u) { return u < SPLX_INF; }

// A move of a nonbasic variable: direction, the status it ends in, and the
// distance to that bound (the step limit of the ratio test).
struct move_target {
  int dir = DIR_D;
  int status = 0;
  double distance = 0.0;
};

// The best candidate of a run: a variable (primal) or a basis position (dual)
// whose attempt was refused; -1 none.
struct best_candidate {
  int index = -1;
  move_target target{};
  double step = 0.0;
  void offer(int idx, const move_target &t, double s) {
    if (index < 0 || s > step) {
      index = idx;
      target = t;
      step = s;
    }
  }
};

// Bounds of variable j as the clean-up sees them: the primal pricing record's
// working bounds (what its ratio tests read) where it has them, otherwise the
// problem's.
void var_bounds(const klvlp *lp, int j, double *l, double *u) {
  const price_primal_work *pp = lp->price_primal;
  if (pp && pp->ext && j < pp->ext->nvars) {
    *l = pp->ext->lb[j];
    *u = pp->ext->ub[j];
    return;
  }
  *l = splx_lower(lp, j);
  *u = splx_upper(lp, j);
}

// Target of a superbasic at value w.  A matrix column goes to its nearer
// bound (a tie goes up), a column with one finite bound to that bound, a free
// column to zero (status 3).  A logical goes to its lower bound 0.  A value
// outside the bounds moves back to the bound it violates.
move_target primal_target(const klvlp *lp, int j, double w) {
  double l, u;
  var_bounds(lp, j, &l, &u);
  move_target t;
  const bool fl = finite_lo(l), fu = finite_up(u);
  if (fl && fu) {
    if (w <= l) {
      t = {DIR_I, 0, l - w};
    } else if (w >= u) {
      t = {DIR_D, l == u ? 0 : 2, w - u};
    } else if (w - l < u - w) {
      t = {DIR_D, 0, w - l};
    } else {
      t = {DIR_I, 2, u - w};
    }
  } else if (fl) {
    t = w >= l ? move_target{DIR_D, 0, w - l} : move_target{DIR_I, 0, l - w};
  } else if (fu) {
    t = w <= u ? move_target{DIR_I, 2, u - w} : move_target{DIR_D, 2, w - u};
  } else {
    t = {w > 0 ? DIR_D : DIR_I, 3, std::fabs(w)};
  }
  if (j >= lp->data->ncols_rng) t.status = 0;
  return t;
}

// The other bound of a matrix column with both bounds finite and w strictly
// inside; false when there is none.
bool primal_other_target(const klvlp *lp, int j, double w, move_target *t) {
  if (j >= lp->data->ncols_rng) return false;
  double l, u;
  var_bounds(lp, j, &l, &u);
  if (!finite_lo(l) || !finite_up(u) || !(w > l && w < u)) return false;
  if (w - l < u - w)
    *t = {DIR_I, 2, std::fmax(u - w, w - l)};
  else
    *t = {DIR_D, 0, std::fmax(u - w, w - l)};
  return true;
}

// Common part of both runs: method 10, no solution status, unknown
// feasibility; the method is put back by the destructor.
struct method_scope {
  splx_state *s;
  int saved;
  explicit method_scope(klvlp *lp) : s(lp->splx), saved(lp->splx->method) {
    s->method = SPLX_METHOD_PIVOT;
    lp->solstat = 0;
    s->pfeas = s->dfeas = 0;
  }
  ~method_scope() { s->method = saved; }
  method_scope(const method_scope &) = delete;
  method_scope &operator=(const method_scope &) = delete;
};

// Bookkeeping after every removal: counters (the basis update counts a pivot
// itself), the periodic basis file, the timer line and the iteration log.
struct run_log {
  klvenv *env;
  klvlp *lp;
  clock_timer *timer;
  int display;
  int64_t basis_every;
  int64_t last_timer_check = 0;
  int64_t last_factor_count = -1;
  int64_t iterations = 0;
  run_log(klvenv *e, klvlp *l, clock_timer *t)
      : env(e), lp(l), timer(t), display(param_int(e, KLV_PARAM_SIMDISPLAY)),
        basis_every(param_long(e, 1004)) {}

  void success(bool counted_by_update, bool phase1) {
    splx_state *s = lp->splx;
    if (!counted_by_update) s->itcnt++;
    if (phase1) s->phase1cnt++;
    iterations++;
    const int64_t it = s->itcnt;
    if (basis_every > 0 && it > 0 && it % basis_every == 0) {
      detclock_pause_scope quiet(env);
      (void)splx_write_basis_file(env, lp, 'x');
    }
    if (display == 0) return;
    if (timer && it > 0 && it % 1000 == 0 && it - last_timer_check >= 1000) {
      last_timer_check = it;
      if (timer_ticks_due(env, timer, -1)) {
        detclock_pause_scope quiet(env);
        timer_log_elapsed(env, env->chan_results, "Elapsed time = ", timer, it, "iterations");
      }
    }
    // The primal simplex's log lines read the primal pricing record.
    if (!lp->price_primal || !lp->price_primal->ext) return;
    const int64_t fc = lp->splx_work ? lp->splx_work->factor_count : 0;
    detclock_pause_scope quiet(env);
    if (display >= 2) {
      splx_primal_log_detail(env, lp);
    } else if (fc != last_factor_count || it == 1) {
      last_factor_count = fc;
      splx_primal_log_line(env, lp);
    }
  }
};

// Terminate requests end the clean-up with their code.
int terminate_check(klvenv *env) { return env_check_terminate(env); }

// ---------------------------------------------------------------- primal

struct primal_run {
  klvenv *env;
  klvlp *lp;
  double min_step;
  detclock *clock;
  price_primal_work *pp = nullptr;
  price_primal_ext *x = nullptr;
  ratio_work *rw = nullptr;
  bool created = false;
  bool duals_stale = true;
  int phase = 2;
  // Ratio-record settings put back at the end.
  splx_perturb *saved_perturb = nullptr;
  const splx_primal_view *saved_view = nullptr;
  const double *saved_p1cost = nullptr;
  double saved_feas_tol = 0, saved_pivot_tol = 0;

  // Costs and bounds of every basic position for the phase (phase 1: the
  // infeasibility costs of the primal simplex), then y = B^-T c_B.
  void load_phase() {
    const double tol = x->feas_tol;
    phase = splx_basic_feasible(lp, tol, clock) ? 2 : 1;
    pp->phase = phase;
    splx_load_basic_costs(lp, clock);
    if (phase == 1)
      for (int i = 0; i < lp->data->nrows; i++) splx_phase1_row(lp, i);
    lu_btran_dense(lp->factor, lp->splx->y, lp->splx->cB, clock);
    duals_stale = false;
  }

  double reduced_cost(int j) const {
    const double c = (phase == 2 && j < lp->data->ncols) ? splx_objsen(lp) * lp->data->obj[j] : 0.0;
    return c - splx_col_dot(lp, j, lp->splx->y);
  }

  void ftran(int j) {
    svec_packed col{};
    lp_column_view(lp, j, &col);
    lu_ftran_sparse_spike(lp->factor, &x->col, &col, clock);
  }

  int ratio_test(int dir, double dj, double distance, int j) {
    rw->primal = &x->view;
    rw->perturb = nullptr;  // no bound shifts during the clean-up
    const double slope = dir == DIR_I ? dj : -dj;
    if (phase == 1) {
      rw->p1cost = lp->splx->cB;
      return ratio_primal_phase1(env, rw, lp, dir, &x->col, slope, distance);
    }
    rw->p1cost = nullptr;
    return ratio_primal(env, rw, lp, dir, &x->col, j, slope, distance);
  }

  // A nonbasic variable placed at its target without a basis change.  A free
  // variable (status 3) goes to zero: x_B follows its column.
  int place(int j, const move_target &t) {
    splx_state *s = lp->splx;
    if (t.status != 3)
      return splx_basis_update(env, lp, -1, t.status, j, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    const double w = splx_nonbasic_value(lp, j);
    ftran(j);
    const double theta = 0.0 - w;
    svec_indexed_axpy(s->xB, &x->col, clock, -theta);
    splx_indexset_remove(&s->psuper, j);
    s->objective[0] = splx_objective_value(lp, 1, 2, clock);
    return 0;
  }

  // One attempt on the column of j already FTRANed into x->col: ratio test,
  // checks and the basis change.  *counted tells whether the basis update
  // counted the iteration.
  int sbclean_primal_try(int j, const move_target &t, double dj, double pivot_tol,
                         double limit, double *step_out, bool *counted) {
    *counted = false;
    int st = ratio_test(t.dir, dj, t.distance, j);
    *step_out = rw->step;
    if (st) return st;
    if (rw->step < limit) return SPLX_UNSTABLE;
    // The tests accept a move that no basic variable blocks whatever it does
    // to the objective; the clean-up does not make the solution worse, so
    // such a move is refused like an unstable one (the other bound is tried,
    // and a forced move still goes).
    if (rw->obj_change > std::fmax(1e-6, 10 * rw->feas_tol)) return SPLX_UNSTABLE;
    const int r = rw->result_index;
    if (r >= 0) {
      if (r >= lp->data->nrows || !(std::fabs(x->col.val[r]) >= pivot_tol)) return SPLX_UNSTABLE;
      splx_work *w = lp->splx_work;
      if (w) {
        w->enter = j;
        w->leaving_pos = r;
      }
      svec_packed col{};
      lp_column_view(lp, j, &col);
      int cs = 0;
      lu_check_update(lp, r, &col, x->col.val[r], 0, &cs, clock);
      if (cs) return cs == LUSTAT_UPDATE_UNSTABLE ? SPLX_UNSTABLE : cs;
      const int p = lp->splx->head[r];
      const int leave_status =
          (p >= lp->data->ncols_slk || rw->leave_bound == 1) ? 0 : rw->leave_bound;
      const double obj = rw->obj_change;
      // A phase-1 change is one of the infeasibility sum: the objective is
      // recomputed then.
      st = splx_basis_update(env, lp, r, leave_status, j, nullptr, phase == 2 ? &obj : nullptr,
                             &x->col, nullptr, nullptr);
      if (st == LUSTAT_REPAIRED) st = 0;
      if (st == 0) *counted = true;
      duals_stale = true;
      return st;
    }
    st = place(j, t);
    if (st == LUSTAT_REPAIRED) st = 0;
    duals_stale = true;
    return st;
  }

  // The forced move of the best candidate: a pivot when the test allows it,
  // otherwise the candidate goes to its bound without a basis change.
  int force(const best_candidate &b, run_log &log) {
    const splx_state *s = lp->splx;
    const int j = b.index;
    if (j < 0 || splx_indexset_find(&s->psuper, j) < 0 || s->cstatus[j] == 1) return 0;
    if (duals_stale) load_phase();
    const double dj = reduced_cost(j);
    ftran(j);
    double step = 0;
    bool counted = false;
    const bool p1 = phase == 1;
    int st = sbclean_primal_try(j, b.target, dj, 1e-8, NO_LIMIT, &step, &counted);
    if (st == SPLX_UNSTABLE) {
      st = place(j, b.target);
      if (st == LUSTAT_REPAIRED) st = 0;
      counted = false;
      duals_stale = true;
    }
    if (st == 0) log.success(counted, p1);
    return st;
  }

  int run(run_log &log) {
    splx_state *s = lp->splx;
    splx_indexset &set = s->psuper;
    const int start_size = set.size;
    best_candidate best;
    int successes = 0;
    // Every removal takes an entry out; a leaving free variable may add one.
    // The guard keeps a degenerate exchange from cycling.
    const int64_t guard = 4 * (int64_t)start_size + 2 * (int64_t)lp->data->nrows + 16;
    for (int pass = 0; pass < 2; pass++) {
      const double ptol = PASS_PIVOT_TOL[pass];
      int pos = set.size - 1;
      while (pos >= 0 && set.size > 0 && successes < guard) {
        if (pos > set.size - 1) pos = set.size - 1;
        const int j = set.items[pos];
        const double w = set.values[pos];
        if (j < 0 || j >= lp->data->ncols_work || s->cstatus[j] == 1) {
          // Not a nonbasic variable: the entry is stale.
          splx_indexset_remove_at(&set, pos);
          pos--;
          continue;
        }
        if (duals_stale) load_phase();
        const double dj = reduced_cost(j);
        ftran(j);
        move_target t = primal_target(lp, j, w);
        if (int term = terminate_check(env)) return term;
        const bool p1 = phase == 1;
        double step = 0;
        bool counted = false;
        int st = sbclean_primal_try(j, t, dj, ptol, min_step, &step, &counted);
        move_target other;
        if (st == SPLX_UNSTABLE && primal_other_target(lp, j, w, &other)) {
          double step2 = 0;
          ftran(j);
          const int st2 = sbclean_primal_try(j, other, dj, ptol, min_step, &step2, &counted);
          if (st2 != SPLX_UNSTABLE) {
            st = st2;
          } else if (step2 > step) {
            t = other;
            step = step2;
          }
        }
        if (st != 0 && st != SPLX_UNSTABLE) return st;
        if (st == SPLX_UNSTABLE) {
          if (pass == 1 && min_step <= NO_LIMIT) {
            st = place(j, t);
            if (st == LUSTAT_REPAIRED) st = 0;
            if (st) return st;
            duals_stale = true;
            counted = false;
          } else {
            best.offer(j, t, step);
            pos--;
            continue;
          }
        }
        log.success(counted, p1);
        successes++;
        pos = pos == 0 ? set.size - 1 : pos - 1;
      }
    }
    if (set.size > 0 && set.size >= start_size && best.index >= 0) return force(best, log);
    return 0;
  }
};

// ---------------------------------------------------------------- dual

struct dual_scratch {
  klvenv *env;
  svec_packed rho{};
  svec_indexed prow{};
  svec_indexed col{};
  double *rho_dense = nullptr;
  bool rho_ok = false, prow_ok = false, col_ok = false;
  explicit dual_scratch(klvenv *e) : env(e) {}
  int alloc(int m, int nv) {
    rho_ok = svec_packed_alloc(env, &rho, m > 0 ? m : 1) == 0;
    prow_ok = svec_indexed_alloc(env, &prow, nv > 0 ? nv : 1) == 0;
    col_ok = svec_indexed_alloc(env, &col, m > 0 ? m : 1) == 0;
    rho_dense = env_calloc_array<double>(env, m > 0 ? m : 1);
    return rho_ok && prow_ok && col_ok && rho_dense ? 0 : KLVERR_NO_MEMORY;
  }
  ~dual_scratch() {
    if (rho_ok) svec_packed_free(env, &rho);
    if (prow_ok) svec_indexed_free(env, &prow);
    if (col_ok) svec_indexed_free(env, &col);
    env_free_and_null(env, rho_dense);
  }
  dual_scratch(const dual_scratch &) = delete;
  dual_scratch &operator=(const dual_scratch &) = delete;
};

struct dual_run {
  klvenv *env;
  klvlp *lp;
  double min_step;
  detclock *clock;
  ratio_work *rw = nullptr;
  dual_scratch sc;
  double opt_tol = 1e-6;
  int phase = 2;
  bool stale = true;
  int *flip_cols = nullptr;
  int nflip_cap = 0;
  dual_run(klvenv *e, klvlp *l, double ms)
      : env(e), lp(l), min_step(ms), clock(env_clock(e)), sc(e) {}
  ~dual_run() { env_free_and_null(env, flip_cols); }
  dual_run(const dual_run &) = delete;
  dual_run &operator=(const dual_run &) = delete;

  // Basic costs with the dual superbasic shifts, duals and signed reduced
  // costs of the state; the phase from dual feasibility.
  void refresh() {
    splx_load_basic_costs(lp, clock);
    splx_compute_duals_djs(lp, clock);
    const splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    phase = 2;
    for (int j = 0; j < d->ncols_slk && phase == 2; j++) {
      const int st = s->cstatus[j];
      if (st == 1) continue;
      double l, u;
      var_bounds(lp, j, &l, &u);
      if (l == u) continue;  // a fixed variable never blocks
      const double sd = s->d[j];
      if (st == 3 ? std::fabs(sd) > opt_tol : sd < -opt_tol) phase = 1;
    }
    detclock_charge(clock, 2 * (uint64_t)d->ncols_slk);
    stale = false;
  }

  // Row t of the inverse and the pivot row over the nonbasic variables,
  // signed by their status so that the test reads it as it reads the signed
  // reduced costs.
  void pivot_row(int t) {
    const splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    lu_btran_unit(lp->factor, &sc.rho, t, clock);
    for (int k = 0; k < sc.rho.len; k++) sc.rho_dense[sc.rho.ind[k]] = sc.rho.val[k];
    svec_indexed &a = sc.prow;
    for (int k = 0; k < a.nnz; k++) a.val[a.ind[k]] = 0.0;
    a.nnz = 0;
    const int nv = d->ncols_slk < a.dim ? d->ncols_slk : a.dim;
    for (int j = 0; j < nv; j++) {
      const int st = s->cstatus[j];
      if (st == 1) continue;
      double l, u;
      var_bounds(lp, j, &l, &u);
      if (l == u) continue;
      const double v = splx_col_dot(lp, j, sc.rho_dense);
      if (v == 0.0) continue;
      // A dual step along the row moves the signed reduced cost of j by
      // minus the step times this entry (the sign of the status undone).
      a.val[j] = st == 2 ? v : -v;
      a.ind[a.nnz++] = j;
    }
    for (int k = 0; k < sc.rho.len; k++) sc.rho_dense[sc.rho.ind[k]] = 0.0;
    detclock_charge(clock, 3 * (uint64_t)nv + 2 * (uint64_t)sc.rho.len);
  }

  // Direction, leaving status and step limit of position t with value v.
  void target(int t, double v, move_target *mt, double *delta) const {
    const splx_state *s = lp->splx;
    const double xv = s->xB[t];
    if (v < 0) {
      *mt = {DIR_I, 2, -v};
      *delta = s->basic_ub[t] - xv;
    } else {
      *mt = {DIR_D, 0, v};
      *delta = xv - s->basic_lb[t];
    }
    if (*delta < 0) *delta = 0.0;
  }

  // Marks of the dual phase-1 ratio test over the pivot row's entries:
  // a variable may block an increase of its dual step when its signed
  // reduced cost is feasible (or it is free), a decrease only when it is
  // free.  With set false the marks are cleared again (the arrays are zero
  // between uses).
  void mark_phase1_blockers(dual_work *dw, bool set) {
    const splx_state *s = lp->splx;
    const svec_indexed &a = sc.prow;
    const int nv = lp->data->ncols_work;
    for (int k = 0; k < a.nnz; k++) {
      const int j = a.ind[k];
      if (j < 0 || j >= nv) continue;
      if (!set) {
        dw->aux_feasible[j] = dw->aux_infeasible[j] = 0;
        continue;
      }
      const int st = s->cstatus[j];
      dw->aux_feasible[j] = st == 3 || s->d[j] >= -opt_tol;
      dw->aux_infeasible[j] = st == 3;
    }
    detclock_charge(clock, 2 * (uint64_t)a.nnz);
  }

  // The shift of position t's cost is dropped; the variable stays basic.
  int dismiss(int t) {
    splx_indexset_remove(&lp->splx->dsuper, t);
    stale = true;
    return splx_basis_update(env, lp, t, 0, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  int sbclean_dual_try(int t, double v, double pivot_tol, double limit, double *step_out,
                       bool *counted) {
    *counted = false;
    if (stale) refresh();
    move_target mt;
    double delta = 0;
    target(t, v, &mt, &delta);
    if (!(delta < SPLX_INF)) {
      // The bound the variable would leave at is infinite: it cannot leave.
      *step_out = -SPLX_NOSTEP;
      return SPLX_UNSTABLE;
    }
    dual_work *dw = lp->dual_work;
    if (phase == 1 && (!dw || !dw->aux_feasible || !dw->aux_infeasible)) {
      *step_out = -SPLX_NOSTEP;
      return SPLX_UNSTABLE;
    }
    pivot_row(t);
    rw->feas_tol = opt_tol;
    rw->perturb = nullptr;
    rw->select_until_iter = 0;
    int st;
    if (phase == 1) {
      // Dual phase 1: only the reduced costs that are dual feasible now
      // block the step (free variables either way); infeasible ones may
      // move on, the later runs deal with them.
      mark_phase1_blockers(dw, true);
      st = ratio_dual_phase1(env, rw, lp, mt.dir, &sc.rho, &sc.prow, mt.distance, delta, clock);
      mark_phase1_blockers(dw, false);
    } else {
      st = ratio_dual(env, rw, lp, mt.dir, &sc.rho, &sc.prow, mt.distance, delta, clock);
    }
    *step_out = rw->step;
    if (st) return st;
    if (rw->step < limit) return SPLX_UNSTABLE;
    const int f = rw->result_index;
    if (f < 0) {
      // The whole shift is taken before any reduced cost blocks it.
      const int r = dismiss(t);
      return r == LUSTAT_REPAIRED ? 0 : r;
    }
    if (f >= lp->data->ncols_slk || lp->splx->cstatus[f] == 1) return SPLX_UNSTABLE;
    svec_packed col{};
    lp_column_view(lp, f, &col);
    lu_ftran_sparse_spike(lp->factor, &sc.col, &col, clock);
    const double alpha = sc.col.val[t];
    if (!(std::fabs(alpha) >= pivot_tol)) return SPLX_UNSTABLE;
    splx_work *w = lp->splx_work;
    if (w) {
      w->leaving_pos = t;
      w->enter = f;
    }
    int cs = 0;
    lu_check_update(lp, t, &col, alpha, 0, &cs, clock);
    if (cs) return cs == LUSTAT_UPDATE_UNSTABLE ? SPLX_UNSTABLE : cs;
    // Bound flips of the test, as columns.
    svec_packed flips{};
    const int nflips = rw->flip_enabled ? ratio_flip_columns(rw, flip_cols, clock) : 0;
    int kept = 0;
    for (int k = 0; k < nflips; k++) {
      const int j = flip_cols[k];
      if (j >= 0 && j < lp->data->ncols_work && j != f &&
          (lp->splx->cstatus[j] == 0 || lp->splx->cstatus[j] == 2))
        flip_cols[kept++] = j;
    }
    flips.len = kept;
    flips.ind = flip_cols;
    flips.val = nullptr;
    const int p = lp->splx->head[t];
    const int leave_status = (p < lp->data->ncols_slk && v < 0) ? 2 : 0;
    st = splx_basis_update(env, lp, t, leave_status, f, kept > 0 ? &flips : nullptr, nullptr,
                           &sc.col, &sc.rho, nullptr);
    stale = true;
    if (st == LUSTAT_REPAIRED) st = 0;
    if (st == 0) *counted = true;
    return st;
  }

  int run(run_log &log) {
    splx_state *s = lp->splx;
    splx_indexset &set = s->dsuper;
    const int start_size = set.size;
    best_candidate best;
    int successes = 0;
    const int64_t guard = 4 * (int64_t)start_size + 16;
    for (int pass = 0; pass < 2; pass++) {
      const double ptol = PASS_PIVOT_TOL[pass];
      int pos = 0;
      while (pos < set.size && successes < guard) {
        const int t = set.items[pos];
        const double v = set.values[pos];
        if (t < 0 || t >= lp->data->nrows) {
          splx_indexset_remove_at(&set, pos);
          continue;
        }
        if (int term = terminate_check(env)) return term;
        double step = 0;
        bool counted = false;
        const bool p1 = phase == 1;
        int st = sbclean_dual_try(t, v, ptol, min_step, &step, &counted);
        if (st != 0 && st != SPLX_UNSTABLE) return st;
        if (st == SPLX_UNSTABLE) {
          if (pass == 1 && min_step <= NO_LIMIT) {
            st = dismiss(t);
            if (st && st != LUSTAT_REPAIRED) return st;
          } else {
            move_target mt{};
            best.offer(t, mt, step);
            pos++;
            continue;
          }
        }
        log.success(counted, p1);
        successes++;
        // The same position now holds another entry.
      }
    }
    if (set.size > 0 && set.size >= start_size && best.index >= 0) {
      const int t = best.index;
      const int k = splx_indexset_find(&set, t);
      if (k < 0) return 0;
      double step = 0;
      bool counted = false;
      const bool p1 = phase == 1;
      int st = sbclean_dual_try(t, set.values[k], 1e-8, NO_LIMIT, &step, &counted);
      if (st == SPLX_UNSTABLE) {
        st = dismiss(t);
        if (st == LUSTAT_REPAIRED) st = 0;
        counted = false;
      }
      if (st) return st;
      log.success(counted, p1);
    }
    return 0;
  }
};

bool state_usable(const klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx_work) return false;
  const splx_state *s = lp->splx;
  return s->head && s->cstatus && s->xB && s->y && s->d && s->cB && s->basic_lb && s->basic_ub;
}

// Objective limit of the dual after a primal clean-up (minimisation form).
void reset_objective_limit(klvenv *env, klvlp *lp) {
  if (!lp->dual_work || !lp->splx_work) return;
  lp->splx_work->objlim = lp->data->objsen == -1 ? -param_dbl(env, KLV_PARAM_OBJLLIM)
                                                 : param_dbl(env, KLV_PARAM_OBJULIM);
}

}  // namespace

int sbclean_primal(klvenv *env, klvlp *lp, clock_timer *timer, double min_step) {
  if (!state_usable(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  if (lp->splx->psuper.size == 0) return 0;
  detclock *clock = env_clock(env);
  method_scope ms(lp);
  primal_run run{env, lp, min_step, clock};
  // The primal pricing record: the one of the run, or a new one with the
  // problem's bounds as its working bounds.
  if (!lp->price_primal || !lp->price_primal->ext) {
    if (int st = price_primal_work_create(env, lp)) return st;
    price_primal_setup_limits(env, lp, param_int(env, KLV_PARAM_PPRIIND));
    splx_primal_load_bounds(lp);
    run.created = true;
  }
  run.pp = lp->price_primal;
  run.x = run.pp->ext;
  price_primal_ext *x = run.x;
  if (x->nrows < lp->data->nrows || x->col.dim < lp->data->nrows || !x->ratio) {
    if (run.created) price_free_primal(env, lp);
    return KLVERR_NO_PROBLEM;
  }
  run.rw = x->ratio;
  ratio_work *rw = run.rw;
  run.saved_perturb = rw->perturb;
  run.saved_view = rw->primal;
  run.saved_p1cost = rw->p1cost;
  run.saved_feas_tol = rw->feas_tol;
  run.saved_pivot_tol = rw->pivot_tol;
  rw->flip_enabled = 1;
  rw->pivot_tol = 1e-8;
  rw->feas_tol = x->feas_tol;
  x->view.lower = x->lb;
  x->view.upper = x->ub;
  x->view.phase = &run.pp->phase;
  const int saved_phase = run.pp->phase;
  // x_B of the basis with the superbasics at their values.
  splx_load_basic_costs(lp, clock);
  splx_ftran_xb(lp, lp->splx_work->rhs_work, clock);
  run_log log(env, lp, timer);
  int st = run.run(log);
  // Status 2 of a ratio test: the solution status.
  const int end_phase = run.phase;
  if (st == 2) {
    lp->solstat = end_phase == 1 ? KLV_STAT_INFEASIBLE : KLV_STAT_UNBOUNDED;
    st = 0;
  }
  detclock_charge(clock, 7 * (uint64_t)log.iterations);
  // The state's basic costs and bounds, duals and reduced costs of the true
  // costs for whatever runs next.
  splx_load_basic_costs(lp, clock);
  splx_compute_duals_djs(lp, clock);
  lp->splx->objective[0] = splx_objective_value(lp, 1, 2, clock);
  lp->splx->costs_loaded = 0;
  reset_objective_limit(env, lp);
  if (run.created) {
    price_free_primal(env, lp);
  } else {
    rw->perturb = run.saved_perturb;
    rw->primal = run.saved_view;
    rw->p1cost = run.saved_p1cost;
    rw->feas_tol = run.saved_feas_tol;
    rw->pivot_tol = run.saved_pivot_tol;
    rw->flip_enabled = 0;
    run.pp->phase = saved_phase;
    run.pp->marker = SPLX_BI;
  }
  return st;
}

int sbclean_dual(klvenv *env, klvlp *lp, clock_timer *timer, double min_step) {
  if (!state_usable(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  if (lp->splx->dsuper.size == 0) return 0;
  detclock *clock = env_clock(env);
  method_scope ms(lp);
  const lp_data *d = lp->data;
  dual_run run(env, lp, min_step);
  if (int st = run.sc.alloc(d->nrows, d->ncols_work)) return st;
  bool created = false;
  if (!lp->dual_work) {
    if (int st = dual_work_prepare(env, lp)) return st;
    dual_set_limits(env, lp, param_int(env, KLV_PARAM_DPRIIND));
    created = true;
  }
  dual_work *dw = lp->dual_work;
  bool ratio_created = false;
  if (!dw->ratio) {
    if (int st = ratio_work_create(env, &dw->ratio, d->ncols_work)) {
      if (created) dual_free_work(env, lp);
      return st;
    }
    ratio_init_dual_record(env, dw->ratio, lp);
    ratio_created = true;
  }
  ratio_work *rw = dw->ratio;
  run.rw = rw;
  run.nflip_cap = rw->capacity > 0 ? rw->capacity : 1;
  run.flip_cols = env_alloc_array<int>(env, run.nflip_cap);
  if (!run.flip_cols) {
    if (ratio_created) ratio_work_free(env, &dw->ratio);
    if (created) dual_free_work(env, lp);
    return KLVERR_NO_MEMORY;
  }
  run.opt_tol = dw->opt_tol > 0 ? dw->opt_tol : param_dbl(env, KLV_PARAM_EPOPT);
  const int64_t saved_select = rw->select_until_iter;
  splx_perturb *saved_perturb = rw->perturb;
  const double saved_feas = rw->feas_tol, saved_pivot = rw->pivot_tol;
  rw->flip_enabled = 1;
  rw->pivot_tol = 1e-8;
  rw->select_until_iter = 0;
  // x_B of the basis from the factor with the problem's bounds.
  splx_load_basic_costs(lp, clock);
  splx_ftran_xb(lp, lp->splx_work->rhs_work, clock);
  run_log log(env, lp, timer);
  int st = run.rw ? run.run(log) : 0;
  if (st == 2) {
    lp->solstat = run.phase == 1 ? KLV_STAT_UNBOUNDED : KLV_STAT_INFEASIBLE;
    st = 0;
  }
  detclock_charge(clock, 5 * (uint64_t)log.iterations);
  splx_load_basic_costs(lp, clock);
  splx_compute_duals_djs(lp, clock);
  lp->splx->objective[0] = splx_objective_value(lp, 1, 2, clock);
  dual_invalidate_signed_djs(lp);
  if (ratio_created) {
    ratio_work_free(env, &dw->ratio);
  } else {
    rw->select_until_iter = saved_select;
    rw->perturb = saved_perturb;
    rw->feas_tol = saved_feas;
    rw->pivot_tol = saved_pivot;
    rw->flip_enabled = 0;
  }
  if (created) {
    dual_free_work(env, lp);
    // The primal pricing record is set up again for its rule.
    if (lp->price_primal && lp->price_primal->ext) {
      const int rs = price_primal_setup_rule(env, lp, lp->price_primal->ext->rule);
      if (!st) st = rs;
    }
  }
  return st;
}
