// Pivot-level operations on a problem's simplex basis: the working state
// rebuilt around the basis and its finishing, one pivot with a chosen
// entering or leaving variable, the primal and dual ratio tests of lists of
// variables, the dual steps of leaving columns and the switch to phase 2.
//
// The ratio tests are the shared tests of the simplex codes (ratio.cpp) with
// the settings of pivot_ctx (pivot_int.h):
//  - primal, entering variable k moving in direction I or D by t >= 0:
//    x_B moves by -t B^-1 a_k (increase) or +t B^-1 a_k (decrease); the step
//    is limited by the basic bounds and by the own-bound step given for k;
//  - dual, basic variable at position r leaving at its lower bound (I: its
//    reduced cost becomes +t) or its upper bound (D: -t): a nonbasic
//    variable's signed reduced cost moves by -t alpha_j along the signed
//    pivot row; the step is limited where one would become negative.
// Ratios are returned in the user's units when the problem is scaled.  In
// the lists a row's variable moves with its row activity: "down" lowers the
// activity, which raises a logical with a positive coefficient.
#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "simplex/pivot.h"
#include "simplex/pivot_int.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/ratio.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/check.h"
#include "util/svec.h"

// The solution record is built by the simplex solution code when it is part
// of the build.
#pragma weak splx_build_solution

namespace {

constexpr double NOSTEP = SPLX_NOSTEP;
constexpr double PIVOT_TOL = 1e-8;
constexpr int DIR_I = XOVER_INCREASE;  // 'I'
constexpr int DIR_D = XOVER_DECREASE;  // 'D'

bool finite_lo(double v) { return v > -SPLX_INF; }
bool finite_up(double v) { return v < SPLX_INF; }

bool usable_method(int method) {
  return method == SPLX_METHOD_PRIMAL || method == SPLX_METHOD_DUAL ||
         method == SPLX_METHOD_PIVOTIN || method == SPLX_METHOD_PIVOTOUT ||
         method == SPLX_METHOD_PIVOT;
}

int type_checks(const klvlp *lp) {
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(lp)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  return 0;
}

int api_status(int st) {
  if (st == SPLX_UNSTABLE) return KLVERR_BAD_PIVOT;
  if (st == SPLX_REPAIRED) return KLVERR_SINGULAR;
  return st;
}

}  // namespace

// ---------------------------------------------------------------- pivot context

namespace {

// The settings of the shared tests for one test of a pivot operation, put
// back when the test ends.
struct ratio_settings_scope {
  ratio_settings_keep keep;
  ratio_settings_scope(ratio_work *rw, double tol, int accept_small) : keep(rw) {
    rw->flip_enabled = 0;
    rw->no_safety_checks = accept_small != 0 ? 1u : 0u;
    rw->pivot_tol = PIVOT_TOL;
    rw->feas_tol = tol;
    rw->perturb = nullptr;
    rw->p1cost = nullptr;
  }
};

}  // namespace

pivot_ctx::pivot_ctx(klvenv *e, klvlp *p) : env(e), lp(p), clock(env_clock(e)) {}

pivot_ctx::~pivot_ctx() {
  svec_indexed_free(env, &alpha);
  svec_indexed_free(env, &prow);
  svec_packed_free(env, &rho);
  env_free_and_null(env, block);
}

int pivot_ctx::prepare() {
  d = lp->data;
  s = lp->splx;
  m = d->nrows;
  n = d->ncols;
  nmat = d->ncols_rng;
  nslk = d->ncols_slk;
  nv = d->ncols_work;
  feas_tol = param_dbl(env, KLV_PARAM_EPRHS);
  // Variables may be appended (artificials), at most one per row.
  const int cap = nv + m + 1;
  env_free_and_null(env, block);
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, m + 1}, {4, m + 1}, {4, cap}})) return KLVERR_NO_MEMORY;
  auto *b = static_cast<char *>(env_alloc(env, size));
  if (!b) return KLVERR_NO_MEMORY;
  block = b;
  auto carve = [&b](uint64_t bytes) {
    char *r = b;
    b += mem_round16(bytes);
    return static_cast<void *>(r);
  };
  rho_dense = static_cast<double *>(carve(8 * ((uint64_t)m + 1)));
  row_var = static_cast<int *>(carve(4 * ((uint64_t)m + 1)));
  pattern = static_cast<int *>(carve(4 * (uint64_t)cap));
  capacity = cap;
  for (int i = 0; i <= m; i++) rho_dense[i] = 0.0;
  svec_indexed_free(env, &alpha);
  svec_indexed_free(env, &prow);
  svec_packed_free(env, &rho);
  if (svec_indexed_alloc(env, &alpha, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
  if (svec_indexed_alloc(env, &prow, cap)) return KLVERR_NO_MEMORY;
  prow.nnz = 0;
  if (svec_packed_alloc(env, &rho, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
  map_rows();
  return 0;
}

void pivot_ctx::map_rows() {
  nv = d->ncols_work;
  for (int i = 0; i < m; i++) row_var[i] = -1;
  // Range columns first, then slacks and artificials: the row's variable is
  // its range column when it has one.
  for (int j = nv - 1; j >= nslk; j--) {
    const int i = d->slack_row[j - nmat];
    if (i >= 0 && i < m) row_var[i] = j;
  }
  for (int j = nslk - 1; j >= nmat; j--) {
    const int i = d->slack_row[j - nmat];
    if (i >= 0 && i < m) row_var[i] = j;
  }
  for (int j = nmat - 1; j >= n; j--)
    if (d->matcnt[j] > 0) {
      const int i = d->matind[d->matbeg[j]];
      if (i >= 0 && i < m) row_var[i] = j;
    }
  detclock_charge(clock, 2 * (uint64_t)(nv - n) + (uint64_t)m);
}

int pivot_ctx::row_of(int j) const {
  if (j < n) return -1;
  if (j < nmat) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
  return d->slack_row[j - nmat];
}

int pivot_ctx::to_internal(int e) const {
  if (e >= 0) return e < n ? e : -1;
  if (e < -m) return -1;
  return row_var[-e - 1];
}

int pivot_ctx::to_external(int j) const {
  if (j < n) return j;
  const int i = row_of(j);
  return i >= 0 ? -i - 1 : SPLX_BI;
}

int pivot_ctx::position_of(int j) const {
  if (s->head_pos && j < nv) return s->head_pos[j];
  for (int i = 0; i < m; i++)
    if (s->head[i] == j) return i;
  return -1;
}

void pivot_ctx::solve_column(int k) {
  svec_packed col{};
  lp_column_view(lp, k, &col);
  lu_ftran_sparse(lp->factor, &alpha, &col, clock);
  if (alpha.nnz < 0) svec_indexed_rebuild_list(&alpha, clock);
}

double pivot_ctx::user_step(int k, double t) const {
  if (t >= NOSTEP || !lp_is_scaled(lp)) return t;
  if (k < nmat) {
    const double *C = d->colscale_act;
    return C ? t / C[k] : t;
  }
  const double *R = d->rowscale_act;
  const int i = row_of(k);
  return R && i >= 0 ? t * R[i] : t;
}

double pivot_ctx::user_dual_step(int k, double t) const {
  if (t >= NOSTEP || !lp_is_scaled(lp)) return t;
  if (k < nmat) {
    const double *C = d->colscale_act;
    return C ? t * C[k] : t;
  }
  const double *R = d->rowscale_act;
  const int i = row_of(k);
  return R && i >= 0 ? t / R[i] : t;
}

ratio_work *pivot_ctx::primal_record() const {
  return lp->price_primal && lp->price_primal->ext ? lp->price_primal->ext->ratio : nullptr;
}

ratio_work *pivot_ctx::dual_record() const {
  return lp->dual_work ? lp->dual_work->ratio : nullptr;
}

int pivot_ctx::need_records(bool primal, bool dual) {
  if (primal && !primal_record()) {
    if (int st = price_primal_work_create(env, lp)) return st;
    price_primal_setup_limits(env, lp, param_int(env, KLV_PARAM_PPRIIND));
  }
  if (dual && !dual_record()) {
    if (int st = dual_work_prepare(env, lp)) return st;
    dual_set_limits(env, lp, param_int(env, KLV_PARAM_DPRIIND));
  }
  if ((primal && !primal_record()) || (dual && !dual_record())) return KLVERR_NO_MEMORY;
  return 0;
}

int pivot_ctx::primal_test(int k, int dir, double own, pivot_result *res) {
  res->ratio = NOSTEP;
  res->index = -1;
  res->status = 0;
  ratio_work *rw = primal_record();
  if (!rw || rw->capacity < m) return SPLX_UNSTABLE;
  ratio_settings_scope scope(rw, feas_tol, accept_small);
  // The slope of the objective along the move: k's reduced cost signed by
  // the direction.
  const double dk = s->cstatus[k] == 2 ? -s->d[k] : s->d[k];
  const int code =
      ratio_primal(env, rw, lp, dir, &alpha, k, dir == DIR_I ? dk : -dk, own >= 0 ? own : 0.0);
  if (code != 0) return code;
  res->index = rw->result_index < m ? rw->result_index : -1;
  res->ratio = rw->step > 0.0 ? rw->step : 0.0;
  res->status = rw->leave_bound;
  if (res->index < 0 && res->status != 3) res->status = dir == DIR_I ? 2 : 0;
  return 0;
}

void pivot_ctx::signed_pivot_row() {
  for (int k = 0; k < rho.len; k++) rho_dense[rho.ind[k]] = rho.val[k];
  uint64_t units = 2 * (uint64_t)rho.len;
  // The columns to look at: with the row-wise copy of the nonbasic columns,
  // those with an entry in a row where rho is nonzero (in index order, so
  // that ties are broken as in a full scan); otherwise all.  The values are
  // formed column by column in both cases.
  int nlist = -1;
  const price_row_matrix *rm = lp->price_rowmat;
  if (rm && rm->valid && rm->rows == m && nslk > 0) {
    price_compute_pivot_row(&prow, &rho, rm, s->cstatus, nullptr, clock);
    nlist = 0;
    for (int q = 0; q < prow.nnz; q++) {
      const int j = prow.ind[q];
      prow.val[j] = 0.0;
      if (j < nslk) pattern[nlist++] = j;
    }
    units += 2 * (uint64_t)prow.nnz;
    std::sort(pattern, pattern + nlist);
  }
  int nnz = 0;
  const int nscan = nlist < 0 ? nslk : nlist;
  for (int q = 0; q < nscan; q++) {
    const int j = nlist < 0 ? q : pattern[q];
    const int st = s->cstatus[j];
    if (st == 1) continue;
    double lo, up;
    splx_working_bounds(lp, j, &lo, &up);
    if (finite_lo(lo) && finite_up(up) && up - lo < 1e-10) continue;  // fixed
    const double a = splx_col_dot(lp, j, rho_dense);
    units += 3;
    if (a == 0.0) continue;
    prow.val[j] = st == 2 ? a : -a;
    prow.ind[nnz++] = j;
  }
  prow.nnz = nnz;
  for (int k = 0; k < rho.len; k++) rho_dense[rho.ind[k]] = 0.0;
  detclock_charge(clock, units);
}

void pivot_ctx::pivot_row_of(int r) {
  lu_btran_unit(lp->factor, &rho, r, clock);
  signed_pivot_row();
}

void pivot_ctx::clear_pivot_row() {
  for (int q = 0; q < prow.nnz; q++) prow.val[prow.ind[q]] = 0.0;
  prow.nnz = 0;
}

int pivot_ctx::dual_test(int r, int dir, pivot_result *res) {
  res->ratio = NOSTEP;
  res->index = -1;
  res->status = 0;
  ratio_work *rw = dual_record();
  if (!rw || rw->capacity < nslk) return SPLX_UNSTABLE;
  pivot_row_of(r);
  int code;
  {
    ratio_settings_scope scope(rw, feas_tol, accept_small);
    // No bias weights during the test.
    price_bias_record &bias = lp->dual_work->bias;
    const int bias_count = bias.count;
    bias.count = 0;
    code = ratio_dual(env, rw, lp, dir, nullptr, &prow, NOSTEP, 0.0, clock);
    bias.count = bias_count;
  }
  clear_pivot_row();
  if (code != 0) return code;
  const int q = rw->result_index;
  if (q < 0 || q >= nslk) return 2;
  res->index = q;
  res->ratio = rw->step > 0.0 ? rw->step : 0.0;
  return 0;
}

// ---------------------------------------------------------------- set-up and finishing

int splx_setup_row_matrix(klvenv *env, klvlp *lp, bool afresh) {
  if (!afresh && lp->price_rowmat && lp->price_rowmat->valid) return 0;
  const bool had = lp->price_rowmat != nullptr;
  if (afresh) price_invalidate_row_matrix(env, lp);
  const int st = price_row_matrix_ensure(env, lp);
  if (!had && lp->price_rowmat) lp->splx_work->setup_made_rowmat = 1;
  return st;
}

void splx_drop_setup_row_matrix(klvenv *env, klvlp *lp) {
  splx_work *w = lp->splx_work;
  if (!w || !w->setup_made_rowmat) return;
  price_free_row_matrix(env, lp);
  w->setup_made_rowmat = 0;
}

namespace {

// The rebuild of the working state around the problem's basis; for_pivot
// adds the scaling of KLV_PARAM_SCAIND (the pivot API's form) and keeps the
// bounds whether or not the state is rebuilt.
int setup_steps(klvenv *env, klvlp *lp, int primal, int dual, bool for_pivot) {
  detclock *clock = env_clock(env);
  // Pending changes, range columns and the logical list are brought up to date.
  if (int st = problem_check(env, lp)) return st;
  if (for_pivot) lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
  lp_data *d = lp->data;
  const int m = d->nrows;
  // The decisions, from the state as it is on entry: rebuild everything
  // unless an optimal simplex solution is held (D1); refresh the reduced
  // costs after partial pricing (D2); norms from the warm start (D3, D4).
  const bool recompute = !(lp->splx && usable_method(lp->splx->method) &&
                           lp_has_simplex_soln(lp) &&
                           (lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_OPTIMAL_INFEAS));
  const bool partial_refresh = lp->splx && lp->splx->method == SPLX_METHOD_PRIMAL &&
                               lp->price_primal && lp->price_primal->ext &&
                               price_primal_is_partial(lp);
  const int dpriind = param_int(env, KLV_PARAM_DPRIIND);
  const int ppriind = param_int(env, KLV_PARAM_PPRIIND);
  const int advind = param_int(env, KLV_PARAM_ADVIND);
  const bool dual_norms = lp_has_dnorms(lp) && dpriind >= 2 && dpriind <= 4;
  const bool primal_norms = lp_has_pnorms(lp) && (ppriind == 2 || ppriind == 3);
  int st = 0;
  if (!lp->splx_work) {
    st = lp_init_splx_work(env, lp, m, param_dbl(env, KLV_PARAM_EPMRK));
    if (st) return st;
    lp->splx_work->objective_offset = d->objoffset;
    lp->splx_work->itlim = SPLX_BL;
  }
  // A copy of the bounds left by an operation that has ended is stale; so
  // are primal norms installed by an earlier set-up.
  lp->splx_work->bounds_saved = 0;
  lp->splx_work->setup_pnorms = 0;
  if (!lp_has_simplex_soln(lp)) {
    st = lp_new_splx_state(env, lp, SPLX_METHOD_PIVOT);
    if (st) return st;
  }
  // The dual record with its settings; the primal pricing record with its
  // settings and working bounds.
  if (dual || recompute || partial_refresh || dual_norms) {
    if ((st = dual_work_prepare(env, lp))) return st;
    dual_set_limits(env, lp, dpriind);
  }
  if ((primal || primal_norms) && !(lp->price_primal && lp->price_primal->ext)) {
    if ((st = price_primal_work_create(env, lp))) return st;
  }
  if (lp->price_primal && lp->price_primal->ext) price_primal_setup_limits(env, lp, ppriind);
  st = lu_prepare_factor(env, lp);
  if (st) return st;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  if (dual && lp->dual_work) {
    lp->dual_work->opt_tol = param_dbl(env, KLV_PARAM_EPOPT);
    price_bias_set_mode(&lp->dual_work->bias, 0, clock);
  }
  // A singular basis met by a pivot is repaired as in a simplex run.
  w->sing_repairs = 0;
  w->sing_limit = param_int(env, KLV_PARAM_SINGLIM);
  st = splx_classify_bounds(env, lp, w->colmarks);
  if (st && st != SPLX_CONTRADICTORY) return st;
  // The bounds, rhs and objective constant a simplex run may modify are kept
  // until the operation ends.
  if (recompute || for_pivot) {
    st = splx_save_bounds(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
    if (st) return st;
  }
  if (lp->price_primal && lp->price_primal->ext) splx_primal_load_bounds(lp);
  // The pivot operations work on the problem's own bounds.
  s->method = SPLX_METHOD_PIVOT;
  if (recompute) basis_construct(env, lp, s->cstatus, s->head, advind);
  // The row-wise copy of the nonbasic columns, for the pivot rows of the
  // operation.  It is made afresh: the engines change statuses without
  // keeping the problem's copy, so a copy marked valid may not match.
  if ((st = splx_setup_row_matrix(env, lp, true))) return st;
  if (!lp_has_factor(lp)) {
    st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, param_dbl(env, 1038));
    if (st && st != SPLX_REPAIRED) return st;
  }
  // A repaired singular basis changed statuses: the copy is made again.
  if ((st = splx_setup_row_matrix(env, lp, false))) return st;
  // Basic costs and bounds (the problem's bounds), x_B, duals and reduced
  // costs of the basis from the factor (the factor and the basis are kept
  // when the state is not rebuilt); the dual record reloads its working
  // costs and signed reduced costs.
  splx_load_basic_costs(lp, clock);
  splx_ftran_xb(lp, w->rhs_work, clock);
  splx_compute_duals_djs(lp, clock);
  if (recompute || partial_refresh) dual_clear_work_flag(lp);
  if (!recompute && partial_refresh) dual_refresh_djs(lp, s->d, 1, clock);
  if (recompute) lp->solstat = KLV_STAT_ABORT_USER;
  // Steepest-edge norms that the warm start carries, for this basis.
  if (dual_norms && (st = splx_setup_dual_norms(env, lp, advind))) return st;
  if (primal_norms) {
    if ((st = splx_setup_primal_norms(env, lp, advind, ppriind))) return st;
    w->setup_pnorms = 1;
  }
  lp_mark_soln_present(lp);
  // A rebuilt state gets its solution record (with the dual norms just made).
  if (recompute && splx_build_solution) {
    const dual_work *dw = lp->dual_work;
    const double *norms = dw && dw->dual_norms && dw->dual_norms->valid && dw->dual_norms->norm
                              ? dw->dual_norms->norm
                              : nullptr;
    st = splx_build_solution(env, lp, norms);
  }
  return st;
}

int setup_from_basis(klvenv *env, klvlp *lp, int primal, int dual, bool for_pivot) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const int st = setup_steps(env, lp, primal, dual, for_pivot);
  // On every exit one unit of work; a failure puts the kept bounds back.
  detclock *clock = env_clock(env);
  detclock_charge(clock, 1);
  if (st) {
    splx_restore_kept_bounds(lp, param_int(env, 1017), clock);
    splx_drop_setup_row_matrix(env, lp);
  }
  return st;
}

}  // namespace

int splx_setup_from_basis(klvenv *env, klvlp *lp, int primal, int dual) {
  // Hidden parameter 1120 (the crash sort) is held at -1 throughout.
  splx_settings_scope scope(env);
  scope.set(1120, -1);
  return setup_from_basis(env, lp, primal, dual, false);
}

int basis_setup_for_pivot(klvenv *env, klvlp *lp, int primal, int dual) {
  return setup_from_basis(env, lp, primal, dual, true);
}

int basis_pivot_finish(klvenv *env, klvlp *lp) {
  splx_state *s = lp->splx;
  if (!s || !s->head) return 0;
  detclock *clock = env_clock(env);
  if (lp_has_factor(lp)) splx_compute_duals_djs(lp, clock);
  // Columns whose bounds were modified go to the bound their reduced cost
  // favours.
  dual_refresh_djs(lp, s->d, 0, clock);
  s->objective[0] = splx_objective_value(lp, 1, 2, clock);
  // Bounds and right-hand side that were kept or shifted are the user's again.
  splx_restore_kept_bounds(lp, param_int(env, 1017), clock);
  splx_drop_setup_row_matrix(env, lp);
  lp_mark_soln_present(lp);
  s->method = SPLX_METHOD_PIVOT;
  s->current = 1;
  if (lp->splx_work) lp->splx_work->counters[0] = lp->splx_work->counters[1] = 0;
  // The solution record carries the dual norms when the dual record holds them.
  const dual_work *dw = lp->dual_work;
  const double *norms = dw && dw->dual_norms && dw->dual_norms->valid && dw->dual_norms->norm
                            ? dw->dual_norms->norm
                            : nullptr;
  if (splx_build_solution) return splx_build_solution(env, lp, norms);
  return 0;
}

// ---------------------------------------------------------------- moves of the tests

namespace {

// Direction and own-bound step of one primal test.
struct primal_move {
  int dir;
  double own;
};

// The down and up tests of nonbasic k.  A matrix column moves itself; a
// logical moves with its row activity, so that the down test raises a
// logical with a positive coefficient.  Own-bound steps by status:
//   matrix column at lower: down 0, up to its upper bound;
//   at upper: down to its lower bound, up unlimited;
//   free or superbasic: from its superbasic value to its bounds (unlimited
//   outside the superbasic set);
//   logical at lower: the step that would take it below zero is 0 for a
//   negative coefficient; at upper: the up test's is 0 for a positive one;
//   free or superbasic: the down test's from its superbasic value.
// Every other own-bound step is unlimited.
void primal_moves(const pivot_ctx &c, int k, primal_move *down, primal_move *up) {
  const splx_state *s = c.s;
  const int st = s->cstatus[k];
  const int p = st == 3 ? splx_indexset_find(&s->psuper, k) : -1;
  const bool in_set = p >= 0 && s->psuper.values;
  const double value = in_set ? s->psuper.values[p] : 0.0;
  const double lo = splx_lower(c.lp, k), hi = splx_upper(c.lp, k);
  auto span = [](double from, double to) {
    return from > -SPLX_INF && to < SPLX_INF ? std::fmax(to - from, 0.0) : NOSTEP;
  };
  if (k < c.nmat) {
    if (st == 0) {
      *down = {DIR_D, 0.0};
      *up = {DIR_I, span(lo, hi)};
    } else if (st == 2) {
      *down = {DIR_D, span(lo, hi)};
      *up = {DIR_I, NOSTEP};
    } else {
      *down = {DIR_D, in_set ? span(lo, value) : NOSTEP};
      *up = {DIR_I, in_set ? span(value, hi) : NOSTEP};
    }
    return;
  }
  const bool pos = splx_logical_coef(c.lp, k) >= 0;
  const int dn = pos ? DIR_I : DIR_D, upd = pos ? DIR_D : DIR_I;
  if (st == 0) {
    *down = {dn, pos ? NOSTEP : 0.0};
    *up = {upd, NOSTEP};
  } else if (st == 2) {
    *down = {dn, NOSTEP};
    *up = {upd, pos ? 0.0 : NOSTEP};
  } else {
    *down = {dn, in_set ? span(lo, value) : NOSTEP};
    *up = {upd, NOSTEP};
  }
}

// Direction of the dual test that makes the variable of position r leave
// downwards (its activity for a logical with a positive coefficient):
// leaving at its upper bound ('D'); the up test is the other direction.
int dual_down_dir(const pivot_ctx &c, int r) {
  const int v = c.s->head[r];
  return v >= c.nmat && splx_logical_coef(c.lp, v) > 0 ? DIR_I : DIR_D;
}
int other_dir(int dir) { return dir == DIR_I ? DIR_D : DIR_I; }

void no_test(pivot_result *res, int *code) {
  if (res) *res = {NOSTEP, -1, 0};
  if (code) *code = SPLX_UNSTABLE;
}

}  // namespace

void basis_primal_ratio_test(pivot_ctx &c, const int *vars, int cnt, pivot_result *down,
                             int *downcode, pivot_result *up, int *upcode) {
  for (int k = 0; k < cnt; k++) {
    pivot_result *dres = down ? down + k : nullptr, *ures = up ? up + k : nullptr;
    int *dcode = downcode ? downcode + k : nullptr, *ucode = upcode ? upcode + k : nullptr;
    const int v = vars[k];
    if (v < 0 || v >= c.nv || c.s->cstatus[v] == 1) {
      no_test(dres, dcode);
      no_test(ures, ucode);
      continue;
    }
    // One solve serves both tests.
    c.solve_column(v);
    primal_move mdown, mup;
    primal_moves(c, v, &mdown, &mup);
    auto run = [&](const primal_move &mv, pivot_result *res, int *code) {
      if (!res && !code) return;
      pivot_result r{NOSTEP, -1, 0};
      const int st = c.primal_test(v, mv.dir, mv.own, &r);
      if (res) *res = r;
      if (code) *code = st;
    };
    run(mdown, dres, dcode);
    run(mup, ures, ucode);
  }
  detclock_charge(c.clock, 5 * (uint64_t)cnt);
}

void basis_dual_ratio_test(pivot_ctx &c, const int *positions, int cnt, pivot_result *down,
                           int *downcode, pivot_result *up, int *upcode) {
  for (int k = 0; k < cnt; k++) {
    pivot_result *dres = down ? down + k : nullptr, *ures = up ? up + k : nullptr;
    int *dcode = downcode ? downcode + k : nullptr, *ucode = upcode ? upcode + k : nullptr;
    const int r = positions[k];
    if (r < 0 || r >= c.m) {
      no_test(dres, dcode);
      no_test(ures, ucode);
      continue;
    }
    const int down_dir = dual_down_dir(c, r);
    auto run = [&](int dir, pivot_result *res, int *code) {
      if (!res && !code) return;
      pivot_result t{NOSTEP, -1, 0};
      const int st = c.dual_test(r, dir, &t);
      if (res) *res = t;
      if (code) *code = st;
    };
    run(down_dir, dres, dcode);
    run(other_dir(down_dir), ures, ucode);
  }
  detclock_charge(c.clock, 8 * (uint64_t)cnt);
}

// ---------------------------------------------------------------- one pivot

namespace {

// Steps 5 to 10 of a pivot on a set-up state (internal variables).
int pivot_body(pivot_ctx &c, int e, int l, int s_leave) {
  klvlp *lp = c.lp;
  splx_state *s = c.s;
  if (e >= 0 && e == l) {
    // A nonbasic variable moves to its other bound.
    if (s->cstatus[e] == 1) return SPLX_UNSTABLE;
    double lo, up;
    splx_working_bounds(lp, e, &lo, &up);
    if (e >= c.nmat && s_leave != 0) return SPLX_UNSTABLE;
    if (e < c.nmat && s_leave == 2 && !finite_up(up)) return SPLX_UNSTABLE;
    if (e < c.nmat && s_leave == 0 && !finite_lo(lo)) return SPLX_UNSTABLE;
    if (s_leave == 3) return SPLX_UNSTABLE;
    if (s->cstatus[e] == s_leave) return 0;
    return splx_basis_update(c.env, lp, -1, s_leave, e, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
  }
  int r = -1;
  if (l >= 0) {
    r = c.position_of(l);
    detclock_charge(c.clock, (uint64_t)c.m);
    if (r < 0 || s->head[r] != l) return SPLX_UNSTABLE;
  }
  if (e >= 0 && s->cstatus[e] == 1) return SPLX_UNSTABLE;
  const svec_packed *rho_r = nullptr;
  if (e < 0) {
    // Only the leaving variable: the dual ratio test chooses the entering
    // one.  The up test makes it leave at its lower bound, the down test at
    // its upper bound.
    const double lo = s->basic_lb[r], up = s->basic_ub[r];
    bool run_down = false, run_up = false;
    if (finite_up(up) && !finite_lo(lo)) {
      s_leave = 2;
      run_down = true;
    } else if (finite_lo(lo) && finite_up(up) && up - lo < 1e-10) {
      // A fixed variable leaves from the side it stands on.
      s_leave = 0;
      if (lo > s->xB[r])
        run_up = true;
      else
        run_down = true;
    } else if (finite_lo(lo) && finite_up(up)) {
      if (s_leave == 0)
        run_up = true;
      else {
        s_leave = 2;
        run_down = true;
      }
    } else if (finite_lo(lo)) {
      s_leave = 0;
      run_up = true;
    } else {
      s_leave = 3;
      run_down = run_up = true;
    }
    pivot_result down{NOSTEP, -1, 0}, up_r{NOSTEP, -1, 0};
    int sd = 2, su = 2;
    // The tests of a list of one position, taken by the bound the variable
    // leaves at (down: upper, 'D'; up: lower, 'I'); the list's down test of
    // a logical with a positive coefficient is the one at its lower bound.
    // A test that does not run fails.
    const bool flip = dual_down_dir(c, r) == DIR_I;
    const bool list_down = flip ? run_up : run_down, list_up = flip ? run_down : run_up;
    basis_dual_ratio_test(c, &r, 1, list_down ? (flip ? &up_r : &down) : nullptr,
                          list_down ? (flip ? &su : &sd) : nullptr,
                          list_up ? (flip ? &down : &up_r) : nullptr,
                          list_up ? (flip ? &sd : &su) : nullptr);
    if (su == 0 && (sd != 0 || down.ratio > up_r.ratio))
      e = up_r.index;
    else if (sd == 0)
      e = down.index;
    else
      return SPLX_UNSTABLE;
    if (e < 0) return SPLX_UNSTABLE;
    // The tests left row r of B^-1 for the update.
    rho_r = &c.rho;
  } else if (l < 0) {
    // Only the entering variable: the primal tests of the list operations
    // choose the leaving one, the up test for a variable at its lower bound,
    // the down test at its upper bound, both for a free or superbasic one
    // (for a logical with a positive coefficient the up test lowers it).
    // The step the entering variable's own bounds allow is that of the
    // lists; when it is the smallest there is no leaving position and the
    // pivot is refused (a bound move names the variable twice).
    const int st_e = s->cstatus[e];
    const bool want_down = st_e == 2 || st_e == 3, want_up = st_e == 0 || st_e == 3;
    pivot_result down{NOSTEP, -1, 0}, up_r{NOSTEP, -1, 0};
    int sd = 2, su = 2;
    basis_primal_ratio_test(c, &e, 1, want_down ? &down : nullptr, want_down ? &sd : nullptr,
                            want_up ? &up_r : nullptr, want_up ? &su : nullptr);
    if (sd != 0 && su != 0) return SPLX_UNSTABLE;
    const pivot_result &take = sd != 0 || (su == 0 && down.ratio > up_r.ratio) ? up_r : down;
    r = take.index;
    if (r < 0) return SPLX_UNSTABLE;
    s_leave = take.status;
    if (s->head[r] >= c.nmat) s_leave = 0;
    detclock_charge(c.clock, 1);
    return splx_basis_update(c.env, lp, r, s_leave, e, nullptr, nullptr, &c.alpha, nullptr,
                             nullptr);
  }
  const int leaving = s->head[r];
  if (leaving >= c.nmat) s_leave = 0;
  // A leaving variable cannot sit at an infinite bound.
  double lo, up;
  splx_working_bounds(lp, leaving, &lo, &up);
  if (s_leave == 0 && !finite_lo(lo)) s_leave = finite_up(up) ? 2 : 3;
  if (s_leave == 2 && !finite_up(up)) s_leave = finite_lo(lo) ? 0 : 3;
  detclock_charge(c.clock, 1);
  return splx_basis_update(c.env, lp, r, s_leave, e, nullptr, nullptr, nullptr, rho_r, nullptr);
}

}  // namespace

int basis_pivot_by_ratio(klvenv *env, klvlp *lp, int enter, int leave, int leave_status) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus) return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  const int m = lp->data->nrows, n = lp->data->ncols;
  if (enter == SPLX_BI && leave == SPLX_BI) return SPLX_UNSTABLE;
  if (enter != SPLX_BI && (enter < -m || enter >= n)) return SPLX_UNSTABLE;
  if (leave != SPLX_BI && (leave < -m || leave >= n)) return SPLX_UNSTABLE;
  if (leave_status != 0 && leave_status != 2 && leave_status != 3) return SPLX_UNSTABLE;
  pivot_ctx c(env, lp);
  if (int st = c.prepare()) return st;
  if (int st = c.need_records(true, true)) return st;
  const int e = enter == SPLX_BI ? -1 : c.to_internal(enter);
  const int l = leave == SPLX_BI ? -1 : c.to_internal(leave);
  if ((enter != SPLX_BI && e < 0) || (leave != SPLX_BI && l < 0)) return SPLX_UNSTABLE;
  if (e >= 0 && e != l && lp->splx->cstatus[e] == 1) return SPLX_UNSTABLE;
  return pivot_body(c, e, l, leave_status);
}

int basis_pivot(klvenv *env, klvlp *lp, int enter, int leave, int leave_status) {
  int st = problem_check(env, lp);
  if (!st) st = type_checks(lp);
  if (st) return st;
  if (!lp_has_simplex_soln(lp)) {
    lp->solstat = 0;
    st = basis_setup_for_pivot(env, lp, 1, 1);
    if (st) return api_status(st);
    lp->solstat = KLV_STAT_ABORT_USER;
    st = basis_pivot_finish(env, lp);
    if (st) return api_status(st);
  }
  const int m = lp->data->nrows, n = lp->data->ncols;
  if (enter == SPLX_BI && leave == SPLX_BI) return KLVERR_BAD_PIVOT;
  if (enter != SPLX_BI && (enter < -m || enter >= n)) return KLVERR_BAD_PIVOT;
  if (leave != SPLX_BI && (leave < -m || leave >= n)) return KLVERR_BAD_PIVOT;
  if (leave_status != 0 && leave_status != 2 && leave_status != 3) return KLVERR_BAD_PIVOT;
  pivot_ctx c(env, lp);
  st = c.prepare();
  if (st) return st;
  const int e = enter == SPLX_BI ? -1 : c.to_internal(enter);
  const int l = leave == SPLX_BI ? -1 : c.to_internal(leave);
  if ((enter != SPLX_BI && e < 0) || (leave != SPLX_BI && l < 0)) return KLVERR_BAD_PIVOT;
  if (e >= 0 && e != l && lp->splx->cstatus[e] == 1) return KLVERR_BAD_PIVOT;
  st = basis_setup_for_pivot(env, lp, 1, 1);
  if (!st) {
    lp->solstat = KLV_STAT_ABORT_USER;
    lp->splx->pfeas = lp->splx->dfeas = 0;
    st = c.prepare();
    if (!st) st = pivot_body(c, e, l, leave_status);
  }
  const int fin = basis_pivot_finish(env, lp);
  if (!st) st = fin;
  if (st && lp->splx_work) lp->splx_work->counters[0] = 0;
  return api_status(st);
}

// ---------------------------------------------------------------- ratio tests of lists

int basis_primal_ratio_test(klvenv *env, klvlp *lp, const int *indices, int cnt,
                            double *downratio, double *upratio, int *downleave, int *upleave,
                            int *downleavestatus, int *upleavestatus, int *upstatus,
                            int *downstatus) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus) return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !indices) return KLVERR_NULL_POINTER;
  pivot_ctx c(env, lp);
  if (int st = c.prepare()) return st;
  if (int st = c.need_records(true, false)) return st;
  const bool want_down = downratio || downleave || downleavestatus || downstatus;
  const bool want_up = upratio || upleave || upleavestatus || upstatus;
  for (int k = 0; k < cnt; k++) {
    const int ext = indices[k];
    const int v = ext == SPLX_BI ? -1 : c.to_internal(ext);
    if (v < 0 || c.s->cstatus[v] == 1) {
      // A basic entry, or one that names nothing.
      if (downstatus) downstatus[k] = KLVERR_BAD_PIVOT;
      if (upstatus) upstatus[k] = KLVERR_BAD_PIVOT;
      if (downleave) downleave[k] = SPLX_BI;
      if (upleave) upleave[k] = SPLX_BI;
      continue;
    }
    pivot_result down{NOSTEP, -1, 0}, up{NOSTEP, -1, 0};
    int dcode = 2, ucode = 2;
    basis_primal_ratio_test(c, &v, 1, want_down ? &down : nullptr, want_down ? &dcode : nullptr,
                            want_up ? &up : nullptr, want_up ? &ucode : nullptr);
    auto report = [&](const pivot_result &res, int code, double *ratio, int *leave,
                      int *lstatus, int *status) {
      if (status) status[k] = code == SPLX_UNSTABLE ? KLVERR_BAD_PIVOT : code;
      if (ratio) ratio[k] = code == 0 ? c.user_step(v, res.ratio) : NOSTEP;
      if (leave) {
        if (code != 0)
          leave[k] = SPLX_BI;
        else
          leave[k] = res.index < 0 ? ext : c.to_external(c.s->head[res.index]);
      }
      if (lstatus) lstatus[k] = code == 0 ? res.status : 0;
    };
    if (want_down) report(down, dcode, downratio, downleave, downleavestatus, downstatus);
    if (want_up) report(up, ucode, upratio, upleave, upleavestatus, upstatus);
  }
  // Conversion of the entries and of the leaving variables.
  detclock_charge(c.clock, 7 * (uint64_t)cnt);
  return 0;
}

int basis_primal_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                       double *upratio, int *downleave, int *upleave, int *downleavestatus,
                       int *upleavestatus, int *upstatus, int *downstatus) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (cnt == 0) {
    msg_printf(env, env->chan_warning, "Variable list empty.\n");
    return 0;
  }
  if (!downratio && !upratio && !downleave && !upleave) return 0;
  st = basis_setup_for_pivot(env, lp, 1, 0);
  if (!st)
    st = basis_primal_ratio_test(env, lp, indices, cnt, downratio, upratio, downleave, upleave,
                                 downleavestatus, upleavestatus, upstatus, downstatus);
  const int fin = basis_pivot_finish(env, lp);
  return api_status(st ? st : fin);
}

namespace {

// The dual tests of basis positions into the outputs of the list operations:
// a position below 0 (a nonbasic variable) gets 1267 in both statuses and
// 2100000000 as both entering variables; otherwise entering variables are
// internal (-1 none) and ratios in the user's units.
void dual_ratio_positions(pivot_ctx &c, const int *positions, int cnt, double *downratio,
                          double *upratio, int *downenter, int *upenter, int *downstatus,
                          int *upstatus) {
  const bool want_down = downratio || downenter || downstatus;
  const bool want_up = upratio || upenter || upstatus;
  for (int k = 0; k < cnt; k++) {
    const int r = positions[k];
    if (r < 0 || r >= c.m) {
      if (downstatus) downstatus[k] = KLVERR_BAD_PIVOT;
      if (upstatus) upstatus[k] = KLVERR_BAD_PIVOT;
      if (downenter) downenter[k] = SPLX_BI;
      if (upenter) upenter[k] = SPLX_BI;
      if (downratio) downratio[k] = NOSTEP;
      if (upratio) upratio[k] = NOSTEP;
      continue;
    }
    pivot_result down{NOSTEP, -1, 0}, up{NOSTEP, -1, 0};
    int dcode = 2, ucode = 2;
    basis_dual_ratio_test(c, &r, 1, want_down ? &down : nullptr, want_down ? &dcode : nullptr,
                          want_up ? &up : nullptr, want_up ? &ucode : nullptr);
    const int v = c.s->head[r];
    auto report = [&](const pivot_result &res, int code, double *ratio, int *enter,
                      int *status) {
      if (status) status[k] = code == SPLX_UNSTABLE ? KLVERR_BAD_PIVOT : code;
      if (enter) enter[k] = code == 0 && res.index >= 0 ? res.index : -1;
      if (ratio) ratio[k] = code == 0 ? c.user_dual_step(v, res.ratio) : NOSTEP;
    };
    if (want_down) report(down, dcode, downratio, downenter, downstatus);
    if (want_up) report(up, ucode, upratio, upenter, upstatus);
  }
}

}  // namespace

int basis_dual_ratio_test(klvenv *env, klvlp *lp, const int *positions, int cnt,
                          double *downratio, double *upratio, int *downenter, int *upenter,
                          int *downstatus, int *upstatus) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus) return KLVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt > 0 && !positions) return KLVERR_NULL_POINTER;
  pivot_ctx c(env, lp);
  if (int st = c.prepare()) return st;
  if (int st = c.need_records(false, true)) return st;
  dual_ratio_positions(c, positions, cnt, downratio, upratio, downenter, upenter, downstatus,
                       upstatus);
  return 0;
}

int basis_dual_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                     double *upratio, int *downenter, int *upenter, int *downstatus,
                     int *upstatus) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (cnt == 0) {
    msg_printf(env, env->chan_warning, "Variable list empty.\n");
    return 0;
  }
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (!indices) return KLVERR_NULL_POINTER;
  if (!downratio && !downenter && !upratio && !upenter) return 0;
  st = basis_setup_for_pivot(env, lp, 0, 1);
  if (!st) {
    // The listed variables by basis position (-1 for a nonbasic variable or
    // an index that names nothing).
    pivot_ctx c(env, lp);
    int *positions = env_alloc_array<int>(env, cnt);
    st = positions ? c.prepare() : KLVERR_NO_MEMORY;
    if (!st) st = c.need_records(false, true);
    if (!st) {
      for (int k = 0; k < cnt; k++) {
        const int ext = indices[k];
        const int v = ext == SPLX_BI ? -1 : c.to_internal(ext);
        positions[k] = v >= 0 && c.s->cstatus[v] == 1 ? c.position_of(v) : -1;
      }
      detclock_charge(c.clock, 2 * (uint64_t)cnt);
      dual_ratio_positions(c, positions, cnt, downratio, upratio, downenter, upenter,
                           downstatus, upstatus);
      // Entering variables back in the external convention.
      for (int k = 0; k < cnt; k++) {
        if (downenter && downenter[k] >= 0 && downenter[k] != SPLX_BI)
          downenter[k] = c.to_external(downenter[k]);
        if (upenter && upenter[k] >= 0 && upenter[k] != SPLX_BI)
          upenter[k] = c.to_external(upenter[k]);
      }
    }
    env_free(env, positions);
  }
  const int fin = basis_pivot_finish(env, lp);
  return api_status(st ? st : fin);
}

int basis_mdleave(klvenv *env, klvlp *lp, const int *indices, int cnt, double *downratio,
                  double *upratio) {
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (cnt == 0) {
    msg_printf(env, env->chan_warning, "Variable list empty.\n");
    return 0;
  }
  if (!indices) return KLVERR_NULL_POINTER;
  int st = problem_check(env, lp);
  if (st) return st;
  st = splx_setup_from_basis(env, lp, 0, 1);
  if (st) return api_status(st);
  {
    pivot_ctx c(env, lp);
    st = c.prepare();
    if (!st) st = c.need_records(false, true);
    for (int k = 0; !st && k < cnt; k++) {
      const int j = indices[k];
      if (j < 0 || j >= c.n) {
        st = error_report_args(env, KLVERR_COL_INDEX_RANGE, (long long)j);
        break;
      }
      const int r = c.s->cstatus[j] == 1 ? c.position_of(j) : -1;
      if (r < 0) {
        st = KLVERR_INDEX_NOT_BASIC;
        break;
      }
      dual_ratio_positions(c, &r, 1, downratio ? downratio + k : nullptr,
                           upratio ? upratio + k : nullptr, nullptr, nullptr, nullptr, nullptr);
      detclock_charge(c.clock, 2);
    }
  }
  // No finishing: the state stays as the set-up left it, without the
  // row-wise copy the set-up made for the tests.
  splx_drop_setup_row_matrix(env, lp);
  return st;
}

int basis_set_phase2(klvenv *env, klvlp *lp) {
  int st = problem_check(env, lp);
  if (!st) st = type_checks(lp);
  if (st) return st;
  lp->solstat = 0;
  st = basis_setup_for_pivot(env, lp, 1, 1);
  if (!st) lp->solstat = KLV_STAT_ABORT_USER;
  const int fin = basis_pivot_finish(env, lp);
  if (!st) st = fin;
  return api_status(st);
}
