// Pivot batches of the primal simplex (see dopivot.h).
//
// A batch works on the primal simplex's own data: the working bounds and the
// plain reduced costs of its pricing record, the basic values, costs and
// bounds by position of the simplex state, the entering column vector of the
// pricing record and the ratio tests of ratio.h.  Every pivot is exact
// against the factorization taken at the start of the batch because
//   - a candidate whose column has an entry in a row marked by an earlier
//     exchange (the rows where that exchange's row of the inverse is
//     nonzero) is passed over: its reduced cost may have changed;
//   - a candidate whose solved column is nonzero at a position pivoted
//     earlier in the batch is passed over: its column would differ.
// The factor is never updated inside a batch; one refactorization ends it.
#include "simplex/dopivot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/callbacks.h"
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
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/ratio.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/sort.h"
#include "util/svec.h"

namespace {

constexpr int DIR_INC = 'I';  // 73
constexpr int DIR_DEC = 'D';  // 68
constexpr double KEY_COUNT_OFFSET = 1e-4;
constexpr double MIN_PIVOT = 1e-8;
constexpr double MIN_STEP = 1e-6;  // hidden parameter 1054 at 3

// Owned blocks of one batch, freed on every path.
struct batch_storage {
  klvenv *env;
  int *ints = nullptr;       // candidates (nvars), header copy (m), row marks (m)
  double *keys = nullptr;    // sort keys (nvars); freed right after the sort
  svec_packed rho{};         // row r of the inverse of the batch's basis
  bool rho_owned = false;
  ratio_work *ratio = nullptr;
  explicit batch_storage(klvenv *e) : env(e) {}
  ~batch_storage() {
    env_free_and_null(env, ints);
    env_free_and_null(env, keys);
    if (rho_owned) svec_packed_free(env, &rho);
    ratio_work_free(env, &ratio);
  }
  batch_storage(const batch_storage &) = delete;
  batch_storage &operator=(const batch_storage &) = delete;
};

// Calls f(p) for every nonzero position of an indexed vector (its list, or
// every slot when it keeps none); returns the entries visited.
template <class F>
int64_t for_each_position(const svec_indexed *v, F f) {
  if (v->nnz >= 0) {
    for (int k = 0; k < v->nnz; k++)
      if (f(v->ind[k])) return k + 1;
    return v->nnz;
  }
  for (int p = 0; p < v->dim; p++)
    if (v->val[p] != 0.0 && f(p)) return p + 1;
  return v->dim;
}

// A variable that the batch may bring into the basis: nonbasic, not an
// artificial, not carrying a column mark (fixed, dropped by a singular basis
// or rejected) and able to move.
bool may_enter(const klvlp *lp, const price_primal_ext *x, int j) {
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  const int st = s->cstatus[j];
  if (st == 1 || j >= lp->data->ncols_slk) return false;
  if (w->colmarks && j < w->ncolmarks && w->colmarks[j] != 0) return false;
  if (st != 3 && x->ub[j] - x->lb[j] <= 0 && x->ub[j] < SPLX_INF) return false;
  return true;
}

// Direction of an entering variable (73 increase, 68 decrease) and its
// reduced cost signed so that a negative value is attractive; sd is the
// signed reduced cost of the pricing pass (negated at the upper bound).
int entering_direction(int status, double sd, double *slope) {
  if (status == 2) {
    *slope = sd;
    return DIR_DEC;
  }
  if (status == 3 && sd > 0) {
    *slope = -sd;
    return DIR_DEC;
  }
  *slope = sd;
  return DIR_INC;
}

// How far an entering variable may move by its own bounds (1e75 unbounded).
double entering_bound_range(const klvlp *lp, int j, int dir) {
  double l = 0, u = 0;
  splx_working_bounds(lp, j, &l, &u);
  if (lp->splx->cstatus[j] == 3) {
    const double v = splx_nonbasic_value(lp, j);
    if (dir == DIR_INC) return u < SPLX_INF ? u - v : SPLX_NOSTEP;
    return l > -SPLX_INF ? v - l : SPLX_NOSTEP;
  }
  if (l > -SPLX_INF && u < SPLX_INF) return u - l;
  return SPLX_NOSTEP;
}

// Length of the variable-to-position map of the state (see
// basis_build_position_map).
int64_t position_map_length(const klvlp *lp) {
  return (int64_t)lp->data->colspace + 3 * (int64_t)lp->data->nrows;
}

// The log of a counted iteration of the batch.
void log_pivot(klvenv *env, klvlp *lp, int display) {
  if (display >= 2) {
    splx_primal_log_detail(env, lp);
  } else if (display == 1 && lp->splx->itcnt == 1) {
    splx_primal_log_line(env, lp);
  }
}

}  // namespace

void dopivot_reset(klvenv *env, klvlp *lp) {
  (void)env;
  if (!lp || !lp->splx_work) return;
  lp->splx_work->pivot_batch_phase = -1;
}

bool dopivot_primal_size_ok(int64_t m, int64_t n, int64_t nz) {
  if (m <= 0 || n < 0 || nz < 0) return false;
  return m / (nz / (n + 1) + 1) >= DOPIVOT_SIZE_RATIO;
}

bool dopivot_dual_size_ok(int64_t m, int64_t n, int64_t nz) {
  if (m < 0 || n <= 0 || nz < 0 || n > m + 1) return false;
  return n / (nz / (m + 1) + 1) >= DOPIVOT_SIZE_RATIO;
}

int dopivot_dual_phase1_ratio(klvenv *env, klvlp *lp, ratio_work *rw, svec_indexed *scratch,
                              const dopivot_dual_row &row, int dir, double infeas,
                              double bound_tol, detclock *clock, int *enter, double *step) {
  *enter = -1;
  *step = 0;
  if (!lp_is_valid(lp) || !rw || !scratch || !scratch->ind || !scratch->val || !row.list ||
      !row.entry || !row.dj || !row.status || !row.lower || !row.upper)
    return SPLX_UNSTABLE;
  splx_state *s = lp->splx;
  dual_work *dw = lp->dual_work;
  if (!s || !s->d || !dw || !dw->aux_feasible || !dw->aux_infeasible) return SPLX_UNSTABLE;
  if (!clock) clock = env_clock(env);
  const int nvars =
      std::min(std::min(lp->data->ncols_slk, dw->nvars), std::min(scratch->dim, rw->capacity));
  constexpr int AT_UPPER = 2, FREE_NB = 3;

  // The row signed by bound status, with the may-increase and may-decrease
  // flags of its variables.
  int len = 0;
  for (int k = 0; k < row.len; k++) {
    const int j = row.list[k];
    if (j < 0 || j >= nvars || row.status[j] == 1 || !(row.lower[j] < row.upper[j])) continue;
    const double a = row.entry[j];
    if (a == 0) continue;
    const double sigma = row.status[j] == AT_UPPER ? -1.0 : 1.0;
    scratch->val[j] = -sigma * a;
    scratch->ind[len++] = j;
    s->d[j] = sigma * row.dj[j];
    dw->aux_feasible[j] = 1;
    dw->aux_infeasible[j] = row.status[j] == FREE_NB ? 1 : 0;
  }
  scratch->nnz = len;

  splx_perturb *saved_perturb = rw->perturb;
  const double saved_feas = rw->feas_tol, saved_pivot = rw->pivot_tol;
  rw->perturb = nullptr;  // no cost shifts inside a batch
  rw->feas_tol = bound_tol;
  rw->pivot_tol = MIN_PIVOT;
  const int st = ratio_dual_phase1(env, rw, lp, dir < 0 ? DIR_INC : DIR_DEC, nullptr, scratch,
                                   SPLX_NOSTEP, infeas, clock);
  const int q = rw->result_index;
  const double aq = q >= 0 && q < nvars ? std::fabs(scratch->val[q]) : 0.0;
  rw->perturb = saved_perturb;
  rw->feas_tol = saved_feas;
  rw->pivot_tol = saved_pivot;

  for (int k = 0; k < len; k++) {
    const int j = scratch->ind[k];
    scratch->val[j] = 0;
    s->d[j] = 0;
    dw->aux_feasible[j] = 0;
    dw->aux_infeasible[j] = 0;
  }
  scratch->nnz = 0;
  detclock_charge(clock, 3 * (uint64_t)row.len + 4 * (uint64_t)len);

  if (st != 0) return st;
  if (q < 0 || aq == 0) return SPLX_UNSTABLE;
  if (rw->step * aq < -1e-10) return SPLX_UNSTABLE;
  *enter = q;
  *step = rw->step;
  return 0;
}

int dopivot_primal_stop(klvenv *env, klvlp *lp, int64_t last_iterations) {
  const splx_state *s = lp->splx;
  void *cb_fn = nullptr, *cb_handle = nullptr;
  env_get_lp_callback(env, &cb_fn, &cb_handle);
  if (cb_fn && last_iterations < s->itcnt) {
    env_api_guard_scope guard(env);
    auto cb = reinterpret_cast<KLVLEGACYCALLBACKFUNC *>(cb_fn);
    if (cb(env, lp, KLV_CALLBACK_PRIMAL, cb_handle)) return 1;
  }
  if (s->itcnt >= lp->splx_work->itlim) return 1;
  return env_check_terminate(env) != 0 ? 1 : 0;
}

int dopivot_primal_batch(klvenv *env, klvlp *lp, clock_timer *timer, int *repeat) {
  *repeat = 0;
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  detclock *clock = env_clock(env);
  const int m = d->nrows, nvars = d->ncols_slk, nmat = d->ncols_rng;
  const int phase = pp->phase;
  const int level = splx_param_int(env, 1054);
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  uint64_t units = 0;

  batch_storage store(env);
  store.ints = env_alloc_array<int>(env, (int64_t)nvars + 2 * (int64_t)m + 1);
  if (!store.ints) return KLVERR_NO_MEMORY;
  int *cand = store.ints;
  int *head0 = cand + nvars;
  int *marks = head0 + m;

  // Weights of the rule in use: devex weights or steepest-edge norms, valid
  // for every variable while the rule keeps them.
  const double *weight = x->weights_on != 0 ? x->weight : nullptr;

  // Duals y B = c_B and the reduced costs of every nonbasic variable.
  price_compute_duals(lp, clock);

  store.keys = env_alloc_array<double>(env, nvars > 0 ? nvars : 1);
  if (!store.keys) return KLVERR_NO_MEMORY;
  double *keys = store.keys;
  for (int j = 0; j < nvars; j++) keys[j] = 0.0;

  // Pricing pass in variable order.
  const double tol = phase == 1 ? x->p1_opt_tol : x->opt_tol;
  int ncand = 0;
  for (int j = 0; j < nvars; j++) {
    const int st = s->cstatus[j];
    if (st == 1) continue;
    double sd = st == 2 ? -x->dj[j] : x->dj[j];
    if (sd > SPLX_NOSTEP) sd = SPLX_NOSTEP;
    if (sd < -SPLX_NOSTEP) sd = -SPLX_NOSTEP;
    s->d[j] = sd;
    if (!may_enter(lp, x, j)) continue;
    const bool attractive = st == 3 ? std::fabs(sd) > tol : sd < -tol;
    if (!attractive) continue;
    cand[ncand++] = j;
    const double c = (j < nmat ? (double)d->matcnt[j] : 1.0) + KEY_COUNT_OFFSET;
    keys[j] = weight && weight[j] > 0 ? sd / (c * weight[j]) : sd / c;
  }
  units += 4 * (uint64_t)nvars;
  sort_idx_by_double_asc(ncand, keys, cand, clock);
  env_free_and_null(env, store.keys);
  if (ncand < DOPIVOT_MIN_CANDIDATES) {
    detclock_charge(clock, units);
    return 0;
  }

  std::memcpy(head0, s->head, sizeof(int) * (size_t)m);
  for (int i = 0; i < m; i++) marks[i] = 0;
  units += 2 * (uint64_t)m;
  if (svec_packed_alloc(env, &store.rho, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
  store.rho_owned = true;
  {
    const int cap = d->ncols_work > m ? d->ncols_work : m;
    if (ratio_work_create(env, &store.ratio, cap > 0 ? cap : 1)) return KLVERR_NO_MEMORY;
  }
  ratio_work *rw = store.ratio;
  const double ftol = phase == 1 ? std::fmax(x->p1_tol2, 1e-9) : x->feas_tol;
  ratio_work_reset(env, rw, lp, ftol);
  // The breakpoint-passing path of the phase-1 test stays off in a batch.
  rw->flip_enabled = 0;
  splx_primal_view view{};
  view.lower = x->lb;
  view.upper = x->ub;
  view.phase = &pp->phase;
  rw->primal = &view;
  rw->perturb = nullptr;
  rw->p1cost = phase == 1 ? s->cB : nullptr;

  const double sense = splx_objsen(lp);
  s->objective[0] = splx_primal_objective(lp, clock);
  const int64_t map_len = s->head_pos ? position_map_length(lp) : 0;
  svec_indexed *alpha = &x->col;
  svec_packed *rho = &store.rho;
  int64_t last = s->itcnt;
  int k = 0;
  bool completed = true;
  for (int c = 0; c < ncand; c++) {
    if (dopivot_primal_stop(env, lp, last)) {
      completed = false;
      break;
    }
    last = s->itcnt;
    if (phase == 2 && w->objlim > -1e75 && w->objlim < 1e75 &&
        w->objlim > s->objective[0] * sense) {
      completed = false;
      break;
    }
    const int j = cand[c];
    if (s->cstatus[j] == 1) continue;
    svec_packed col{};
    lp_column_view(lp, j, &col);
    if (level >= 2) {
      bool touched = false;
      for (int t = 0; t < col.len && !touched; t++) touched = marks[col.ind[t]] != 0;
      units += (uint64_t)col.len;
      if (touched) continue;
    }
    double slope = 0;
    const int st_j = s->cstatus[j];
    const int dir = entering_direction(st_j, s->d[j], &slope);
    const double range = entering_bound_range(lp, j, dir);

    lu_ftran_sparse_spike(lp->factor, alpha, &col, clock);
    // A position pivoted earlier in the batch holds another variable now.
    bool stale = false;
    units += (uint64_t)for_each_position(alpha, [&](int p) {
      stale = s->head[p] != head0[p];
      return stale;
    });
    if (stale) continue;

    rw->feas_tol = ftol;
    rw->pivot_tol = MIN_PIVOT;
    const int rst = phase == 1 ? ratio_primal_phase1(env, rw, lp, dir, alpha, slope, range)
                               : ratio_primal(env, rw, lp, dir, alpha, j, slope, range);
    if (rst != 0) continue;
    const int r = rw->result_index;
    if (r >= m) continue;
    const double theta = rw->step;
    const int new_status = rw->leave_bound;
    if (r < 0 && new_status != 0 && new_status != 2) continue;
    if (r >= 0) {
      const double a = alpha->val[r];
      if (std::fabs(a) < MIN_PIVOT) continue;
      lu_btran_pivot_row(lp->factor, rho, r, clock);
      w->leaving_pos = r;
      int ust = 0;
      lu_check_update(lp, r, &col, a, 1, &ust, clock);
      if (ust != 0) continue;
    }
    if (level == 3 && std::fabs(theta) < MIN_STEP) continue;

    const double step = dir == DIR_DEC ? -theta : theta;
    // The entering value before its status changes.
    const double v = splx_nonbasic_value(lp, j);
    svec_indexed_axpy(s->xB, alpha, clock, -step);
    int leaving = j;
    if (r < 0) {
      // The entering variable reaches its other bound.
      s->cstatus[j] = new_status;
      w->leaving_pos = -1;
    } else {
      const int q = s->head[r];
      leaving = q;
      if (s->head_pos) {
        if (q >= 0 && q < map_len) s->head_pos[q] = -1;
        if (j < map_len) s->head_pos[j] = r;
      }
      s->cstatus[q] = q >= nvars ? 0 : new_status;
      s->cstatus[j] = 1;
      s->xB[r] = step + v;
      s->head[r] = j;
      splx_primal_basic_row(lp, r);
      if (level >= 2) {
        for (int t = 0; t < rho->len; t++) marks[rho->ind[t]] = 1;
        units += (uint64_t)rho->len;
      }
    }
    if (phase == 1) {
      // Basic bounds of the positions that moved follow their values.
      units += 2 * (uint64_t)for_each_position(alpha, [&](int p) {
        if (p != r) splx_phase1_row(lp, p);
        return false;
      });
    }
    s->objective[0] += phase == 1 ? rw->obj_change : sense * rw->obj_change;
    if (k % DOPIVOT_LOG_EVERY == 0) {
      s->itcnt++;
      if (phase == 1) s->phase1cnt++;
      w->enter = j;
      w->leave = leaving;
      log_pivot(env, lp, display);
    }
    k++;
  }

  // A deterministic time limit leaves the batch at once; pivots already
  // made are first brought into a consistent state (factor, values, phase)
  // so that the driver can conclude from the basis reached.
  const int limit_status = env_check_tick_limit(env);
  if (limit_status != 0 && k == 0) {
    detclock_charge(clock, units);
    return limit_status;
  }
  if (limit_status == 0 && completed && k >= DOPIVOT_REPEAT_PIVOTS) *repeat = 1;

  splx_indexset_keep_free(&s->psuper, s->cstatus, clock);
  detclock_charge(clock, units);
  units = 0;
  int st = splx_refactor_primal(env, lp);
  if (st) return st;
  // splx_refactor_primal recomputed x_B and reloaded the basic costs and
  // bounds of the phase.
  if (s->head_pos) basis_build_position_map(env, lp);
  s->objective[0] = splx_primal_objective(lp, clock);
  if (pp->phase == 1 && 100 * x->p1_tol > s->objective[0])
    splx_set_phase(lp, 1, x->feas_tol, clock);
  pp->marker = SPLX_BI;
  price_primal_invalidate(lp);

  if (display == 1) splx_primal_log_line(env, lp);
  if (display != 0 && timer && timer_ticks_due(env, timer, -1)) {
    detclock_pause_scope quiet(env);
    timer_log_elapsed(env, env->chan_results, "Elapsed time = ", timer, s->itcnt, "iterations");
  }
  return limit_status;
}

int dopivot_primal(klvenv *env, klvlp *lp, clock_timer *timer) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx_work || !lp->price_primal ||
      !lp->price_primal->ext || !lp->factor || !lp->splx->head)
    return 0;
  int nz_status = 0;
  const int64_t nz = lp_get_numnz(env, lp, &nz_status);
  if (nz_status) return 0;
  const int64_t m = lp_get_numrows(env, lp), n = lp_get_numcols(env, lp);
  if (!dopivot_primal_size_ok(m, n, nz)) return 0;
  price_primal_work *pp = lp->price_primal;
  price_primal_ext *x = pp->ext;
  switch (x->rule) {
    case PRIMAL_RULE_PARTIAL:
    case PRIMAL_RULE_AUTO:
    case PRIMAL_RULE_DEVEX:
    case PRIMAL_RULE_STEEPQSTART:
    case PRIMAL_RULE_FULL:
      break;
    default:
      return 0;
  }
  if (pp->phase != 1 && pp->phase != 2) return 0;
  // The row-wise copy of the nonbasic columns no longer matches the
  // statuses once pivots are made: invalid during the batches, rebuilt after.
  const bool rebuild = lp->price_rowmat != nullptr;
  if (rebuild) price_invalidate_row_matrix(env, lp);
  int repeat = 0;
  do {
    lp->splx_work->pivot_batch_phase = pp->phase;
    const int st = dopivot_primal_batch(env, lp, timer, &repeat);
    if (st) {
      if (rebuild) price_row_matrix_ensure(env, lp);
      return st;
    }
  } while (repeat);
  if (rebuild) {
    const int st = price_row_matrix_ensure(env, lp);
    if (st) {
      price_row_matrix_ensure(env, lp);
      return st;
    }
  }
  // The weights of the rule in use start afresh from the new basis.
  pp->marker = SPLX_BI;
  price_reset_devex_weights(lp, env_clock(env));
  return price_init_primal_norms(env, lp);
}
