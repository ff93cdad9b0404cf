// Dynamic rows of the dual simplex.
//
// A pass of the dual simplex engine runs with the exclusion of the
// problem's disabled-row record open: the rows taken out have their entries
// behind the active end of every column and a right-hand side of 0, so the
// basic logical of such a row sits at 0 and the row constrains nothing.
// Inside a pass, in the dual's phase 2, rows leave at refactorizations and
// come back when the pricing is stuck, at full checks and at a change of
// phase, through the disabled-row operations at basis positions; the values
// of the rows that are out come from their hidden entries.
// Between passes the exclusion is closed and the record's list is edited:
// rows whose logical is basic well inside its bounds go out, rows whose
// logical (evaluated over the full row from the pass's column values)
// violates a bound come back.  A row goes out only while its logical is
// basic, so the basis of one pass is a basis of the next one, and the rows
// that come back keep their logical basic: the basis stays dual feasible
// and the next pass goes on from it.  The last pass runs on every row.
#include "simplex/dynrows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "simplex/privenv.h"
#include "simplex/rowmat.h"
#include "simplex/sift.h"
#include "simplex/splx.h"
#include "util/sort.h"

namespace {

constexpr double INF = 1e20;
constexpr int64_t NO_ITER = -2100000000;
// Passes of one run before every row is brought back regardless.
constexpr int64_t MAX_PASSES = 200;

dual_dynrows *record_of(const klvlp *lp) {
  return (lp && lp->dual_work) ? lp->dual_work->dynrows : nullptr;
}

// Bound distance of x against l, u (negative when a bound is violated).
double bound_distance(double x, double l, double u) {
  if (u >= INF) return x - l;
  if (l <= -INF) return u - x;
  return std::min(u - x, x - l);
}

bool exclusion_open(const klvlp *lp) {
  return lp_is_valid(lp) && lp->data->disabled && lp->data->disabled->nesting > 0;
}

// Between passes the record's list is edited with every level of the
// exclusion closed, the levels that hold the problem's own disabled rows out
// (the run's and its caller's) included; they open again for every pass and
// at the end of the run.
void close_exclusion(klvenv *env, klvlp *lp, dual_dynrows *r) {
  while (exclusion_open(lp)) {
    splx_disable_rows_restore(env, lp);
    r->paused++;
  }
}

// Opens levels of the exclusion; on a failure the ones opened are closed.
int open_levels(klvenv *env, klvlp *lp, int levels) {
  for (int k = 0; k < levels; k++) {
    if (int st = splx_disable_rows_apply(env, lp)) {
      for (int t = 0; t < k; t++) splx_disable_rows_restore(env, lp);
      return st;
    }
  }
  return 0;
}

// The problem's own disabled rows go back as they were: the caller's levels
// of the exclusion open again, the level the start opened is closed.
void give_back_levels(klvenv *env, klvlp *lp, dual_dynrows *r) {
  if (r->paused > r->own_level) {
    // The row-wise copy took the hidden rows back when the exclusion
    // closed: it is rebuilt from the active entries when next needed.
    open_levels(env, lp, r->paused - r->own_level);
    price_row_matrix_invalidate_all(env, lp);
  } else if (r->paused == 0 && r->own_level) {
    splx_disable_rows_restore(env, lp);
  }
  r->paused = 0;
  r->own_level = 0;
}

double feas_tol(const klvenv *env, const klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  if (dw) {
    const double t = dw->dual_mode == 1 ? dw->feas_tol_p1 : dw->feas_tol;
    if (t > 0) return t;
  }
  return param_dbl(env, KLV_PARAM_EPRHS);
}

// The dual's phase: the running engine's inside a pass, else the record's.
int dual_mode_of(const klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  if (dw && dw->dynrows && dw->dynrows->pass_open) {
    const int phase = dual_engine_phase(lp);
    if (phase > 0) return phase;
  }
  return dw ? dw->dual_mode : 0;
}

// The record with its arrays in one block.
dual_dynrows *make_record(klvenv *env, int m) {
  const int64_t mm = m > 0 ? m : 1;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{(int64_t)sizeof(dual_dynrows), 1},
                            {4, mm},
                            {4, mm},
                            {8, mm},
                            {4, mm},
                            {8, mm},
                            {8, mm},
                            {4, mm},
                            {8, mm},
                            {8, mm},
                            {4, mm}}))
    return nullptr;
  char *b = (char *)env_calloc(env, 1, (size_t)size);
  if (!b) return nullptr;
  auto carve = [&b](int64_t bytes) {
    char *p = b;
    b += mem_round16((uint64_t)bytes);
    return (void *)p;
  };
  auto *r = (dual_dynrows *)carve(sizeof(dual_dynrows));
  r->row_state = (int *)carve(4 * mm);
  r->list = (int *)carve(4 * mm);
  r->keys = (double *)carve(8 * mm);
  r->row_count = (int *)carve(4 * mm);
  r->average = (double *)carve(8 * mm);
  r->values = (double *)carve(8 * mm);
  r->logical = (int *)carve(4 * mm);
  r->lo = (double *)carve(8 * mm);
  r->up = (double *)carve(8 * mm);
  r->position = (int *)carve(4 * mm);
  r->m = m;
  return r;
}

// Row of a basic logical v (a range column with its single entry, a slack
// or an artificial), or -1 for a structural column.
int row_of_logical(const klvlp *lp, int v) {
  const lp_data *d = lp->data;
  int row = -1;
  if (v >= d->ncols && v < d->ncols_rng) {
    if (d->matcnt[v] == 1) row = d->matind[d->matbeg[v]];
  } else if (v >= d->ncols_rng && v < d->ncols_work) {
    row = splx_logical_row(lp, v);
  }
  return row >= 0 && row < d->nrows ? row : -1;
}

// Inside a pass: the active rows whose basic logical violates a bound by
// more than tau, read from the engine's basic values at the positions of
// the header as the last basis change left it (no row values needed).
int violated_active_in_pass(klvenv *env, const klvlp *lp, const dual_dynrows *r, double tau) {
  const splx_state *s = lp->splx;
  int v = 0;
  for (int p = 0; p < r->m; p++) {
    const int j = s->head[p];
    const int row = row_of_logical(lp, j);
    if (row < 0 || r->row_state[row] != 1) continue;
    const double l = splx_lower(lp, j) <= -INF ? -INF : splx_lower(lp, j);
    const double u = splx_upper(lp, j) >= INF ? INF : splx_upper(lp, j);
    if (bound_distance(s->xB[p], l, u) < -tau) v++;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)r->m);
  return v;
}

// Inside a pass: the iteration count of the run, and the basic logical of
// each row with its basis position, its bounds and its value (the rows that
// are out evaluated from their hidden entries).  false when the state
// cannot give them.
bool refresh_in_pass(klvenv *env, klvlp *lp, dual_dynrows *r) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  if (!s || !s->head || !s->xB || !lp->splx_work || !lp->factor || r->m != d->nrows) return false;
  r->iter = r->iter_base + s->itcnt;
  const int m = r->m;
  for (int i = 0; i < m; i++) {
    r->logical[i] = -1;
    r->position[i] = -1;
    r->values[i] = 0.0;
  }
  for (int p = 0; p < m; p++) {
    const int v = s->head[p];
    const int row = row_of_logical(lp, v);
    if (row < 0) continue;
    r->logical[row] = v;
    r->position[row] = p;
    r->lo[row] = splx_lower(lp, v) <= -INF ? -INF : splx_lower(lp, v);
    r->up[row] = splx_upper(lp, v) >= INF ? INF : splx_upper(lp, v);
  }
  splx_disabled_rows_slack_values(env, lp, r->values);
  detclock_charge(env_clock(env), 6 * (uint64_t)m);
  return true;
}

// Inside a pass: the basis positions of the given rows' logicals (as
// refreshed) into out, and the rows kept in place at the front of rows; a
// row whose logical no longer heads its position (the engine's factor may
// have repaired the basis since) is left out.  The count kept.
int positions_of(const klvlp *lp, const dual_dynrows *r, int count, int *rows, int *out) {
  const splx_state *s = lp->splx;
  int k = 0;
  for (int t = 0; t < count; t++) {
    const int i = rows[t];
    const int p = r->position[i];
    if (p < 0 || p >= r->m || s->head[p] != r->logical[i]) continue;
    out[k] = p;
    rows[k++] = i;
  }
  return k;
}

// Rows taken out or brought back: between passes the list of the
// disabled-row record; inside a pass the rows at basis positions, with the
// factor, the basic values and the pricing of the engine following.  The
// rows that moved are the first ones of rows; their count.
int disable_rows(klvenv *env, klvlp *lp, dual_dynrows *r, int count, int *rows, int *status) {
  *status = 0;
  if (count <= 0) return 0;
  int st = 0;
  r->busy = -1;
  if (r->pass_open) {
    int *pos = env_alloc_array<int>(env, count);
    if (!pos) {
      st = KLVERR_NO_MEMORY;
    } else {
      count = positions_of(lp, r, count, rows, pos);
      st = splx_disable_rows_at(env, lp, count, pos);
      env_free(env, pos);
      // The running engine follows the smaller matrix; the refactorization
      // that takes the rows out (dual_refactor) makes its factor.
      if (!st && count > 0) st = dual_engine_rows_changed(env, lp, true);
      r->pass_out += count;
    }
  } else {
    st = splx_disabled_rows_list_add(env, lp, count, rows);
  }
  r->busy = 0;
  *status = st;
  if (st) return 0;
  for (int k = 0; k < count; k++) r->row_state[rows[k]] = -1;
  r->disabled += count;
  r->active -= count;
  r->total_disabled += count;
  return count;
}

int enable_rows(klvenv *env, klvlp *lp, dual_dynrows *r, int count, int *rows) {
  if (count <= 0) return 0;
  int *pos = nullptr;
  if (r->pass_open) {
    if (!(pos = env_alloc_array<int>(env, count))) return KLVERR_NO_MEMORY;
    count = positions_of(lp, r, count, rows, pos);
  }
  for (int k = 0; k < count; k++) r->row_state[rows[k]] = 1;
  r->disabled -= count;
  r->active += count;
  r->busy = 1;
  int st;
  if (pos) {
    r->pass_back += count;
    st = splx_enable_rows_at(env, lp, count, pos, r->values);
    env_free(env, pos);
    // The running engine follows the matrix with the rows back.
    if (!st && count > 0) st = dual_engine_rows_changed(env, lp);
  } else {
    st = splx_disabled_rows_list_remove(env, lp, count, rows);
  }
  r->busy = 0;
  return st;
}

// Rows may change inside a pass only while the engine runs its phase 2,
// once the pass has basic values of its own (after its first basis change;
// the state's iteration count may still be the previous pass's).
bool pass_may_change(const klvlp *lp, const dual_dynrows *r) {
  return r->pass_open && r->pass_started && lp->splx && lp->splx->itcnt > 0 &&
         dual_engine_phase(lp) == 2;
}

// Every row that is out comes back; the number found.
int readmit_every_row(klvenv *env, klvlp *lp, dual_dynrows *r, int *status) {
  // Inside a pass the rows come back at the positions of their logicals,
  // with the values their hidden entries give, while the engine runs.
  if (r->pass_open && (dual_engine_phase(lp) == 0 || !refresh_in_pass(env, lp, r))) {
    if (status) *status = 0;
    return 0;
  }
  const int m = r->m, seen = r->disabled;
  int L = 0;
  for (int i = 0; i < m && L < seen; i++)
    if (r->row_state[i] == -1) r->list[L++] = i;
  detclock_charge(env_clock(env), 2 * (uint64_t)m);
  r->state = 3;
  r->last_add_iter = NO_ITER;
  const int st = enable_rows(env, lp, r, L, r->list);
  if (status) *status = st;
  return seen;
}

// Column values of the structural and range columns: from the simplex
// state, or (no state yet) the slack basis with every column at the bound
// its cost asks for.  pos receives the basis position of each variable.
void column_values(const klvlp *lp, bool from_state, double *x, int *pos, int nvar) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int nmat = d->ncols_rng;
  for (int j = 0; j < nvar; j++) pos[j] = -1;
  if (from_state)
    for (int i = 0; i < d->nrows; i++) {
      const int h = s->head[i];
      if (h >= 0 && h < nvar) pos[h] = i;
    }
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  for (int j = 0; j < nmat; j++) {
    const double l = d->lb[j] <= -INF ? -INF : d->lb[j], u = d->ub[j] >= INF ? INF : d->ub[j];
    if (from_state) {
      if (pos[j] >= 0) {
        x[j] = s->xB[pos[j]];
        continue;
      }
      const int st = s->cstatus[j];
      x[j] = st == 0 ? (l > -INF ? l : 0.0) : st == 2 ? (u < INF ? u : 0.0) : 0.0;
      continue;
    }
    const double c = j < d->ncols ? sense * d->obj[j] : 0.0;
    if (l > -INF && u < INF)
      x[j] = c >= 0 ? l : u;
    else if (l > -INF)
      x[j] = l;
    else if (u < INF)
      x[j] = u;
    else
      x[j] = 0.0;
  }
}

}  // namespace

// ---------------------------------------------------------------- values

bool dynrows_logical_values(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || !lp_is_valid(lp)) return false;
  const lp_data *d = lp->data;
  const int m = d->nrows, nmat = d->ncols_rng;
  if (m != r->m || !d->slacks_valid) return false;
  const splx_state *s = lp->splx;
  // Before the first pass the engine starts from the slack basis.
  const bool from_state = r->passes > 0 && s && s->head && s->xB && s->cstatus && s->soln_present;
  const int nvar = std::max(d->ncols_work, d->ncols_slk);
  double *x = env_alloc_array<double>(env, nvar > 0 ? nvar : 1);
  int *pos = env_alloc_array<int>(env, nvar > 0 ? nvar : 1);
  if (!x || !pos) {
    env_free(env, x);
    env_free(env, pos);
    return false;
  }
  column_values(lp, from_state, x, pos, nvar);
  // The basic logical of each row: the state's header, or the slack basis
  // (the range column of a ranged row, else the row's slack; rows left
  // without one get an artificial, which is never taken out).
  for (int i = 0; i < m; i++) r->logical[i] = -1;
  if (from_state) {
    for (int i = 0; i < m; i++) {
      const int v = s->head[i];
      int row = -1;
      if (v >= d->ncols && v < nmat) {
        if (d->matcnt[v] == 1) row = d->matind[d->matbeg[v]];
      } else if (v >= nmat && v < d->ncols_work) {
        row = splx_logical_row(lp, v);
      }
      if (row >= 0 && row < m) r->logical[row] = v;
    }
  } else {
    for (int j = d->ncols; j < nmat; j++)
      if (d->matcnt[j] == 1) {
        const int row = d->matind[d->matbeg[j]];
        if (row >= 0 && row < m) r->logical[row] = j;
      }
    for (int j = nmat; j < d->ncols_slk; j++) {
      const int row = splx_logical_row(lp, j);
      if (row >= 0 && row < m) r->logical[row] = j;
    }
  }
  // Row activities over every column except each row's own logical.
  double *act = r->values;
  for (int i = 0; i < m; i++) act[i] = 0.0;
  uint64_t units = 0;
  for (int j = 0; j < nmat; j++) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    const bool own = j >= d->ncols && (from_state ? pos[j] >= 0 : true);
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) {
      const int i = d->matind[k];
      if (i < 0 || i >= m || (own && r->logical[i] == j)) continue;
      act[i] += d->matval[k] * xj;
    }
    units += (uint64_t)d->matcnt[j] + 1;
  }
  for (int i = 0; i < m; i++) {
    const int v = r->logical[i];
    if (v < 0) {
      act[i] = 0.0;
      continue;
    }
    double h;
    if (v < nmat)
      h = d->matval[d->matbeg[v]];
    else
      h = splx_logical_coef(lp, v);
    act[i] = h != 0.0 ? (d->rhs[i] - act[i]) / h : 0.0;
    r->lo[i] = splx_lower(lp, v) <= -INF ? -INF : splx_lower(lp, v);
    r->up[i] = splx_upper(lp, v) >= INF ? INF : splx_upper(lp, v);
  }
  detclock_charge(env_clock(env), units + 4 * (uint64_t)m + 2 * (uint64_t)nvar);
  env_free(env, x);
  env_free(env, pos);
  return true;
}

// ---------------------------------------------------------------- life cycle

int dynrows_start(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_work) return 0;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  const int p = param_int(env, KLV_PARAM_DYNAMICROWS);
  if (p == 0) return 0;
  if (p == -1 && !(m >= 256 && n < 0.5 * m)) return 0;
  if (param_int(env, KLV_PARAM_ADVIND) != 0 &&
      (lp_has_basis(lp) || lp_has_primal_start(lp) || lp_has_dual_start(lp) ||
       lp_has_simplex_soln(lp)))
    return 0;
  dual_work *dw = lp->dual_work;
  if (dw->dynrows && dw->dynrows->m != m) dynrows_free(env, lp);
  if (!dw->dynrows) {
    dual_dynrows *r = make_record(env, m);
    if (!r) return KLVERR_NO_MEMORY;
    r->state = 4;
    r->last_added = -1;
    r->last_add_iter = NO_ITER;
    r->last_check_iter = -1;
    r->stats_passes = -1;
    r->stats_iter = -1;
    r->violated_active = -1;
    r->violated_all = -1;
    dw->dynrows = r;
  }
  dual_dynrows *r = dw->dynrows;
  if (r->state == 4) {
    // The rows the problem itself holds out stay out for the whole run;
    // dynamic rows never touch them (row state 0).
    r->own_record = d->disabled == nullptr;
    r->own_level = 0;
    r->paused = 0;
    if (splx_has_disabled_rows(lp)) {
      if (int st = splx_disable_rows_apply(env, lp)) return st;
      r->own_level = 1;
    }
    r->state = 3;
  }
  r->stats_passes = 0;
  r->stats_iter = 0;
  r->phase_seen = 0;
  r->iter = 0;
  r->passes = 0;
  r->total_disabled = 0;
  r->busy = 0;
  r->suspended = 0;
  r->pass_open = 0;
  r->pass_out = r->pass_back = r->update_out = 0;
  r->iter_base = 0;
  r->raise_flag = 0;
  r->last_added = -1;
  r->last_add_iter = NO_ITER;
  r->last_check_iter = -1;
  r->violated_last = 0;
  r->violated_active = -1;
  r->violated_all = -1;
  for (int i = 0; i < m; i++) {
    r->row_state[i] = 1;
    r->row_count[i] = 0;
    r->average[i] = 0.0;
  }
  int listed = 0;
  const int *own = splx_disabled_rows_list(lp, &listed);
  for (int k = 0; k < listed; k++)
    if (own[k] >= 0 && own[k] < m) r->row_state[own[k]] = 0;
  uint64_t units = 2 * (uint64_t)m;
  for (int j = 0; j < n; j++) {
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) {
      const int i = d->matind[k];
      if (i >= 0 && i < m && d->matval[k] != 0.0) r->row_count[i]++;
    }
    units += (uint64_t)d->matcnt[j] + 1;
  }
  detclock_charge(env_clock(env), units);
  r->state = 1;
  r->target = std::max(n + 1, 128);
  r->cap = std::max(2 * n + 2, 256);
  r->batch = r->target / 16;
  r->floor = std::max(n / 8, 16);
  r->disabled = 0;
  r->active = m;
  return 0;
}

int dynrows_state(const klvlp *lp) {
  const dual_dynrows *r = record_of(lp);
  return r ? r->state : 0;
}

int dynrows_is_active(const klvlp *lp) { return dynrows_state(lp) == 1; }

void dynrows_free(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r) return;
  // Rows still out go back to the list's owner first: no row stays hidden
  // once the record that knows it is gone.
  if (r->disabled > 0 && lp_is_valid(lp) && !exclusion_open(lp) && r->m == lp->data->nrows) {
    int L = 0;
    for (int i = 0; i < r->m; i++)
      if (r->row_state[i] == -1) r->list[L++] = i;
    splx_disabled_rows_list_remove(env, lp, L, r->list);
    r->disabled = 0;
  }
  if (r->own_record && lp_is_valid(lp) && !exclusion_open(lp) && !splx_has_disabled_rows(lp))
    splx_disabled_rows_free(env, lp);
  if (lp_is_valid(lp)) give_back_levels(env, lp, r);
  env_free_and_null(env, lp->dual_work->dynrows);
}

// ---------------------------------------------------------------- taking rows out

int dynrows_remove(klvenv *env, klvlp *lp, int *out) {
  if (out) *out = 0;
  dual_dynrows *r = record_of(lp);
  // Nothing while rows move (busy 1 or -1) or while a pass on every row runs
  // (busy -1 too).
  if (!r || r->state != 1 || r->busy != 0 || r->suspended || r->active <= r->target) return 0;
  if (r->m != lp->data->nrows) return 0;
  if (r->pass_open && (!pass_may_change(lp, r) || !refresh_in_pass(env, lp, r))) return 0;
  const int m = r->m;
  const double tau = feas_tol(env, lp);
  int *list = env_alloc_array<int>(env, m > 0 ? m : 1);
  double *keys = env_alloc_array<double>(env, m > 0 ? m : 1);
  if (!list || !keys) {
    env_free(env, list);
    env_free(env, keys);
    return KLVERR_NO_MEMORY;
  }
  // Rows with a basic logical: well inside its bounds to the front, the
  // others to the back (filled from the end).
  int k = 0, B = 0;
  for (int i = 0; i < m; i++) {
    if (r->row_state[i] != 1 || r->logical[i] < 0) continue;
    const double x = r->values[i], l = r->lo[i], u = r->up[i];
    const double dist = std::min(x - l, u - x);
    keys[i] = r->average[i];
    // While the row is out its logical sits at 0: only a logical whose
    // bounds hold 0 can go.
    // Inside a pass a logical that carries a working cost (a perturbation
    // or a shift) stays: the row's dual would leave with it and change the
    // duals of the rows that stay.
    if (dist >= tau && l <= 0.0 && u >= 0.0 &&
        (!r->pass_open || dual_engine_cost(lp, r->logical[i]) == 0.0))
      list[k++] = i;
    else
      list[m - 1 - B++] = i;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)m);
  r->violated_last = B;
  r->last_check_iter = r->iter;
  int st = 0, removed = 0;
  if (k > 0) {
    const int E = r->active - r->target;
    if (k >= E) {
      sort_idx_by_double_desc(k, keys, list, env_clock(env));
      k = E;
    }
    removed += disable_rows(env, lp, r, k, list, &st);
  }
  int E2 = r->active - r->cap;
  if (st == 0 && E2 > 0) {
    E2 = std::min(E2, B - r->floor);
    if (E2 > 0) {
      int *back = list + (m - B);
      // Only the back rows whose logical may sit at 0 can go.
      int ok = 0;
      for (int t = 0; t < B; t++)
        if (r->lo[back[t]] <= 0.0 && r->up[back[t]] >= 0.0) back[ok++] = back[t];
      E2 = std::min(E2, ok);
      if (E2 > 0) {
        sort_idx_by_double_desc(ok, keys, back, env_clock(env));
        const int gone = disable_rows(env, lp, r, E2, back, &st);
        if (st == 0) {
          removed += gone;
          r->violated_last = B - gone;
        }
      }
    }
  }
  env_free(env, list);
  env_free(env, keys);
  if (out) *out = removed;
  return st;
}

int dynrows_remove_after_update(klvenv *env, klvlp *lp, int *out) {
  int gone = 0;
  const int st = dynrows_remove(env, lp, &gone);
  if (dual_dynrows *r = record_of(lp)) r->update_out += gone;
  if (out) *out = gone;
  return st;
}

// ---------------------------------------------------------------- watching the rows

void dynrows_update_stats(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r) return;
  const double tau = feas_tol(env, lp);
  double w;
  if (r->stats_passes == 0)
    w = 1.0;
  else if (r->iter > r->stats_iter)
    w = 1.0 - 100.0 / (double)(r->iter - r->stats_iter + 100);
  else
    w = 0.0;
  int all = 0, act = 0;
  for (int i = 0; i < r->m; i++) {
    // The problem's own disabled rows (row state 0) are not rows of the
    // problem being solved: their values do not count.
    if (r->logical[i] < 0 || r->row_state[i] == 0) continue;
    const double delta = bound_distance(r->values[i], r->lo[i], r->up[i]);
    r->average[i] = (1.0 - w) * r->average[i] - w * delta;
    if (delta < -tau) {
      all++;
      if (r->row_state[i] == 1) act++;
    }
  }
  r->violated_all = all;
  r->violated_active = act;
  r->stats_passes++;
  r->stats_iter = r->iter;
  detclock_charge(env_clock(env), 3 * (uint64_t)r->m);
}

void dynrows_select(const dual_dynrows *r, int *list, int count, int k) {
  if (!r || !list || count <= 0) return;
  sift_select_smallest(list, r->keys, count, k);
}

int dynrows_add_violated(klvenv *env, klvlp *lp, int max, int *listed, int *status) {
  if (listed) *listed = 0;
  if (status) *status = 0;
  dual_dynrows *r = record_of(lp);
  if (!r) return 0;
  const double tau = feas_tol(env, lp);
  const double tau2 = r->iter - r->last_add_iter <= r->last_added / 16 + 1 ? -tau : tau;
  int L = 0;
  for (int i = 0; i < r->m; i++) {
    if (r->row_state[i] != -1 || r->logical[i] < 0) continue;
    const double x = r->values[i];
    double dd;
    if (r->lo[i] > -INF && x - r->lo[i] < -tau2)
      dd = x - r->lo[i];
    else if (r->up[i] < INF && r->up[i] - x < -tau2)
      dd = r->up[i] - x;
    else
      continue;
    if (r->row_count[i] == 0) {
      r->keys[i] = 1e75;
    } else {
      const double a = r->average[i], c = r->row_count[i];
      r->keys[i] = a <= 0 ? (dd / (1.0 - a)) / c : ((a + 1.0) * dd) / c;
    }
    if (dd < -tau) r->list[L++] = i;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)r->m);
  if (listed) *listed = L;
  if (L == 0) return 0;
  if (max < 0) max = 0;
  if (L > max) {
    dynrows_select(r, r->list, L, max);
    L = max;
  }
  r->last_added = L;
  r->last_add_iter = r->iter;
  const int st = enable_rows(env, lp, r, L, r->list);
  if (status) *status = st;
  return L;
}

int dynrows_check(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || r->busy != 0 || r->suspended || r->state == 0 || r->state == 3) return 0;
  int st = 0;
  const lp_data *d = lp_is_valid(lp) ? lp->data : nullptr;
  const splx_state *s = lp->splx;
  // Inside a pass the count reads the engine's basic values; rows move only
  // in its phase 2.
  const bool held = r->pass_open && (!d || r->m != d->nrows || !s || !s->head || !s->xB ||
                                     !pass_may_change(lp, r));
  if (r->state == 1 && !held) {
    const double tau = feas_tol(env, lp);
    int v = 0;
    if (r->pass_open) {
      r->iter = r->iter_base + s->itcnt;
      v = violated_active_in_pass(env, lp, r, tau);
    } else {
      for (int i = 0; i < r->m; i++)
        if (r->row_state[i] == 1 && r->logical[i] >= 0 &&
            bound_distance(r->values[i], r->lo[i], r->up[i]) < -tau)
          v++;
    }
    const int64_t delta = r->iter - r->last_check_iter;
    r->raise_flag = 0;
    if (delta < 10 || (v >= r->floor && v <= r->violated_last - (int)(delta / 16))) {
      r->violated_last = v;
      r->last_check_iter = r->iter;
    } else if (r->pass_open && !refresh_in_pass(env, lp, r)) {
      // No row values to judge by: the next check tries again.
    } else {
      // The full pass: every row's value, the statistics and the rows back.
      dynrows_update_stats(env, lp);
      r->violated_last = r->violated_active;
      r->last_check_iter = r->iter;
      const int K = r->violated_all;
      if (K < r->target) r->target = std::max(r->target - (r->target - K) / 8 - 1, 16);
      if (K == 0 && dual_mode_of(lp) != 1) {
        st = dynrows_finish(env, lp);
      } else {
        const int c = r->violated_last < r->floor
                          ? std::min(r->floor - r->violated_last, r->batch)
                          : r->batch;
        int listed = 0;
        const int added = dynrows_add_violated(env, lp, c, &listed, &st);
        r->violated_last += added;
      }
    }
  }
  r->phase_seen = dual_mode_of(lp);
  return st;
}

int dynrows_basis_changed(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || !r->pass_open) return 0;
  // The pass has made its first basis change: the run is set up.
  r->pass_started = 1;
  return dynrows_check(env, lp);
}

int dynrows_on_phase_change(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || r->state == 0 || r->busy != 0 || r->suspended) return 0;
  const int mode = dual_mode_of(lp);
  if (mode < r->phase_seen) dynrows_finish(env, lp);
  if (mode != r->phase_seen) {
    int st = 0;
    if (r->state == 1 && r->busy == 0) st = dynrows_check(env, lp);
    r->phase_seen = mode;
    if (st) return st;
  }
  return 0;
}

int dynrows_add_when_stuck(klvenv *env, klvlp *lp, int *added) {
  if (added) *added = 0;
  dual_dynrows *r = record_of(lp);
  if (!r || r->busy != 0 || r->suspended || r->disabled <= 0 || r->state != 1) return 0;
  if (r->pass_open && (!pass_may_change(lp, r) || !refresh_in_pass(env, lp, r))) return 0;
  const int T = r->target, A = r->active;
  dynrows_update_stats(env, lp);
  const int dd = std::max(r->batch, T - A);
  int listed = 0, st = 0;
  const int got = dynrows_add_violated(env, lp, dd, &listed, &st);
  if (added) *added = got;
  if (st) return st;
  if (r->raise_flag == 0) {
    r->raise_flag = 1;
  } else if (dd < listed) {
    r->raise_flag = 0;
    r->target = std::min(r->cap, r->target + dd / 2);
  }
  return 0;
}

int dual_dynrows_suspend(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || r->suspended) return 0;
  r->state_before_suspend = r->state;
  int st = 0;
  // Between passes the rows come back now; inside a pass they are held by
  // the pass's exclusion, which closes when the pass ends.
  if (r->busy == 0 && !r->pass_open && r->state == 1 && r->disabled > 0)
    readmit_every_row(env, lp, r, &st);
  r->suspended = 1;
  return st;
}

int dual_dynrows_setup(klvenv *env, klvlp *lp) {
  (void)env;
  dual_dynrows *r = record_of(lp);
  if (!r || !r->suspended) return 0;
  r->suspended = 0;
  if (r->state_before_suspend == 1 && r->state == 3) r->state = 1;
  return 0;
}

void dynrows_note_changes(klvlp *lp, int, const int *) {
  dual_dynrows *r = record_of(lp);
  if (r) r->stats_passes++;
}

int dynrows_readmit_all(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r || r->disabled <= 0) return 0;
  return readmit_every_row(env, lp, r, nullptr);
}

int dynrows_finish(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r) return 0;
  if (r->m <= 0 || r->disabled <= 0) {
    r->state = 3;
    r->last_add_iter = NO_ITER;
    return 0;
  }
  int st = 0;
  readmit_every_row(env, lp, r, &st);
  return st;
}

void dynrows_end(klvenv *env, klvlp *lp) {
  dual_dynrows *r = record_of(lp);
  if (!r) return;
  // Every row comes back, also one that a pass could not give back at a
  // basis position.
  if (r->state == 1 || (r->disabled > 0 && !exclusion_open(lp))) {
    if (r->disabled > 0) readmit_every_row(env, lp, r, nullptr);
    r->state = 3;
  }
  if (r->state != 4) {
    // A record made only for dynamic rows goes with them.
    if (r->own_record && !exclusion_open(lp) && !splx_has_disabled_rows(lp))
      splx_disabled_rows_free(env, lp);
    r->own_record = 0;
    give_back_levels(env, lp, r);
    r->state = 4;
  }
}

// ---------------------------------------------------------------- the passes

namespace {

// The working form the engine solves (range columns and the slack list),
// made before the exclusion opens: the exclusion is laid out for it.
int prepare_working_form(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  int st = lp_normalize_columns(env, lp);
  if (st) return st;
  bool ranged = false;
  for (int i = 0; i < d->nrows && !ranged; i++) ranged = d->sense[i] == 'R';
  if (ranged && d->ncols_rng == d->ncols && (st = lp_build_range_cols(env, lp))) return st;
  if ((st = lp_normalize_columns(env, lp))) return st;
  if (!d->slacks_valid && (st = lp_build_slack_list(env, lp))) return st;
  splx_remove_artificials(lp);
  return 0;
}

// One engine pass on the active rows (from the basis reached so far after
// the first pass), with the iteration limit that is left.
int run_pass(klvenv *env, klvlp *lp, bool warm, bool open, int64_t itlim,
             dual_run_result *out) {
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  if (warm) param_set_int(pe, KLV_PARAM_ADVIND, 1);
  param_set_long(pe, KLV_PARAM_ITLIM, itlim);
  // Under the automatic pricing rule the passes price with devex weights
  // (rule 5), which need no exact norms of the rows that come and go.
  if (param_int(pe, KLV_PARAM_DPRIIND) == 0) param_set_int(pe, KLV_PARAM_DPRIIND, 5);
  dual_dynrows *r = record_of(lp);
  // The problem's own disabled rows stay out in every pass.
  const int levels = std::max(r ? r->paused : 0, open ? 1 : 0);
  if (int st = open_levels(env, lp, levels)) return st;
  // The row-wise copy took those rows back when the exclusion closed.
  if (r && r->paused > 0) price_row_matrix_invalidate_all(env, lp);
  // With the exclusion open rows may come and go inside the pass; a pass on
  // every row leaves them alone.
  if (r) {
    r->busy = open ? 0 : -1;
    r->pass_open = open ? 1 : 0;
    r->pass_started = 0;
    r->iter_base = r->iter;
  }
  const int st = dual_engine_solve(pe, lp, out);
  r = record_of(lp);
  if (r) {
    r->busy = 0;
    r->pass_open = 0;
  }
  for (int k = 0; k < levels; k++) splx_disable_rows_restore(env, lp);
  return st;
}

void add_result(dual_run_result *sum, const dual_run_result &r) {
  sum->iterations += r.iterations;
  sum->phase1_iters += r.phase1_iters;
  sum->shifts += r.shifts;
  sum->perturbations += r.perturbations;
  sum->refactors += r.refactors;
  sum->status = r.status;
  sum->primal_cleanup = r.primal_cleanup;
}

}  // namespace

int dynrows_dual_solve(klvenv *env, klvlp *lp, dual_run_result *res) {
  dual_run_result dummy{};
  if (!res) res = &dummy;
  *res = dual_run_result{};
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const int p = param_int(env, KLV_PARAM_DYNAMICROWS);
  const int m = lp->data->nrows;
  const bool wanted = p == 1 || (p == -1 && m >= 256 && lp->data->ncols < 0.5 * m);
  if (!wanted) return dual_engine_solve(env, lp, res);
  int st = prepare_working_form(env, lp);
  if (st) return st;
  if ((st = dual_work_prepare(env, lp))) return st;
  if ((st = dynrows_start(env, lp))) return st;
  if (dynrows_state(lp) != 1) {
    dynrows_end(env, lp);
    dynrows_free(env, lp);
    return dual_engine_solve(env, lp, res);
  }
  const int64_t itlim = param_long(env, KLV_PARAM_ITLIM);
  const int advance = param_int(env, KLV_PARAM_ADVIND);
  if (dual_dynrows *r = record_of(lp)) close_exclusion(env, lp, r);
  // Rows out before the first pass: from the slack basis.
  if (dynrows_logical_values(env, lp)) st = dynrows_remove(env, lp, nullptr);
  bool warm = false;
  while (st == 0) {
    dual_dynrows *r = record_of(lp);
    if (!r) break;
    const bool last = r->state != 1 || r->disabled == 0;
    dual_run_result one{};
    const int64_t left = std::max<int64_t>(itlim - res->iterations, 0);
    st = run_pass(env, lp, warm || (advance != 0 && r->passes > 0), !last, left, &one);
    if (st) break;
    add_result(res, one);
    r = record_of(lp);
    if (!r) break;
    r->passes++;
    r->iter = res->iterations;
    warm = true;
    if (last) break;
    if (!dynrows_logical_values(env, lp)) {
      dynrows_finish(env, lp);
      continue;
    }
    if (lp->solstat != KLV_STAT_OPTIMAL || r->passes >= MAX_PASSES) {
      // Any other conclusion is drawn on every row.
      st = dynrows_finish(env, lp);
      continue;
    }
    // The pricing of the active rows found no leaving row: bring violated
    // rows back, or every row when none is violated.
    int added = 0;
    st = dynrows_add_when_stuck(env, lp, &added);
    if (st) break;
    if (added == 0) {
      st = dynrows_finish(env, lp);
      continue;
    }
    st = dynrows_remove(env, lp, nullptr);
    if (st) break;
    // A round whose removal takes out again every row it brought back (they
    // are the rows with a violated logical, so they can go when the active
    // rows are over the cap) hands the next pass the same rows: the passes
    // would repeat up to the pass limit.  Every row comes back instead.
    // The rows brought back are the first entries of the record's list.
    r = record_of(lp);
    if (!r) break;
    bool back_in = false;
    for (int k = 0; k < added && !back_in; k++) back_in = r->row_state[r->list[k]] == 1;
    if (!back_in) st = dynrows_finish(env, lp);
  }
  if (lp->splx) {
    lp->splx->itcnt = res->iterations;
    lp->splx->phase1cnt = res->phase1_iters;
  }
  dynrows_end(env, lp);
  return st;
}
