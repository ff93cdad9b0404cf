// Pivot-level operations on a problem's simplex basis: the working state
// rebuilt around the basis and its finishing, one pivot with a chosen
// entering or leaving variable, the primal and dual ratio tests of lists of
// variables, the dual steps of leaving columns and the switch to phase 2.
//
// Ratio tests (Harris two-pass, pivot tolerance 1e-8, feasibility tolerance
// KLV_PARAM_EPRHS):
//  - primal, entering variable k moving in direction I or D by t >= 0:
//    x_B moves by -t B^-1 a_k (increase) or +t B^-1 a_k (decrease); the step
//    is limited by the basic bounds and by k's own bound;
//  - dual, basic variable at position r leaving at its lower bound (D: its
//    reduced cost becomes +t) or its upper bound (I: -t): y moves by -+t rho_r
//    and a nonbasic variable's signed reduced cost by t sigma_j rho_r'a_j
//    (sigma_j = -1 at the upper bound); the step is limited where a signed
//    reduced cost would become negative.
// Ratios are returned in the user's units when the problem is scaled.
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
  // Variables may be appended (artificials), at most one per row.
  const int cap = nv + m + 1;
  env_free_and_null(env, block);
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, m + 1}, {4, m + 1}, {4, cap}, {8, cap}, {8, cap}, {4, cap}}))
    return KLVERR_NO_MEMORY;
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
  cand = static_cast<int *>(carve(4 * (uint64_t)cap));
  cand_ratio = static_cast<double *>(carve(8 * (uint64_t)cap));
  cand_piv = static_cast<double *>(carve(8 * (uint64_t)cap));
  pass2 = static_cast<int *>(carve(4 * (uint64_t)cap));
  capacity = cap;
  for (int i = 0; i <= m; i++) rho_dense[i] = 0.0;
  svec_indexed_free(env, &alpha);
  svec_indexed_free(env, &prow);
  svec_packed_free(env, &rho);
  if (svec_indexed_alloc(env, &alpha, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
  if (svec_indexed_alloc(env, &prow, nslk > 0 ? nslk : 1)) return KLVERR_NO_MEMORY;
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

double pivot_ctx::own_step(int k, int dir) const {
  double lo, up;
  splx_working_bounds(lp, k, &lo, &up);
  const double x = splx_nonbasic_value(lp, k);
  if (dir == XOVER_INCREASE) return finite_up(up) ? std::fmax(up - x, 0.0) : NOSTEP;
  return finite_lo(lo) ? std::fmax(x - lo, 0.0) : NOSTEP;
}

int pivot_ctx::primal_test(int k, int dir, double tol, pivot_result *res, double own) {
  res->ratio = NOSTEP;
  res->index = -1;
  res->status = 0;
  if (own < 0) own = own_step(k, dir);
  int count = 0;
  double bound = NOSTEP;
  xover_primal_ratio(&alpha, s->xB, s->basic_lb, s->basic_ub, dir, &count, tol, &bound, cand,
                     cand_ratio, cand_piv, clock);
  if (count == 0 || own <= bound - tol) {
    // Nothing in the way, or the entering variable's own bound comes first.
    if (own >= NOSTEP) return 2;
    res->ratio = own;
    res->status = dir == XOVER_INCREASE ? 2 : 0;
    return 0;
  }
  double step = 0.0;
  int pos = -1, c2 = 0;
  const double piv = xover_primal_choose(count, &step, &pos, cand, cand_ratio, bound, cand_piv,
                                         pass2, &c2, clock);
  if (pos < 0 || piv < PIVOT_TOL) return SPLX_UNSTABLE;
  if (own <= step) {
    res->ratio = own;
    res->status = dir == XOVER_INCREASE ? 2 : 0;
    return 0;
  }
  res->ratio = step > 0.0 ? step : 0.0;
  res->index = pos;
  const double a = alpha.val[pos];
  const int leaving = s->head[pos];
  if (leaving >= nmat)
    res->status = 0;  // logicals leave at zero
  else
    res->status = ((dir == XOVER_INCREASE) == (a > 0)) ? 0 : 2;
  return 0;
}

int pivot_ctx::dual_test(int r, int dir, double tol, pivot_result *res) {
  res->ratio = NOSTEP;
  res->index = -1;
  res->status = 0;
  lu_btran_unit(lp->factor, &rho, r, clock);
  for (int k = 0; k < rho.len; k++) rho_dense[rho.ind[k]] = rho.val[k];
  const double dirsign = dir == XOVER_DECREASE ? 1.0 : -1.0;
  int c = 0;
  uint64_t units = 2 * (uint64_t)rho.len;
  // The matrix columns to look at: with the row-wise copy of the nonbasic
  // columns, those with an entry in a row where rho is nonzero (in index
  // order, so that ties are broken as in a full scan); otherwise all.
  int nlist = -1;
  const price_row_matrix *rm = lp->price_rowmat;
  if (rm && rm->valid && rm->rows == m && prow.dim >= nslk && nslk > 0) {
    price_compute_pivot_row(&prow, &rho, rm, s->cstatus, nullptr, clock);
    // Only the pattern is used: the values are formed below as in a scan.
    nlist = 0;
    for (int q = 0; q < prow.nnz; q++) {
      const int j = prow.ind[q];
      prow.val[j] = 0.0;
      if (j < nmat) prow.ind[nlist++] = j;
    }
    units += 2 * (uint64_t)prow.nnz;
    prow.nnz = 0;
    std::sort(prow.ind, prow.ind + nlist);
  }
  const int nscan = nlist < 0 ? nv : nlist + (nv - nmat);
  for (int q = 0; q < nscan && c < capacity; q++) {
    const int j = nlist < 0 ? q : (q < nlist ? prow.ind[q] : nmat + (q - nlist));
    const int st = s->cstatus[j];
    if (st == 1) continue;
    double lo, up;
    splx_working_bounds(lp, j, &lo, &up);
    if (finite_lo(lo) && finite_up(up) && up - lo < 1e-10) continue;  // fixed
    const double a = splx_col_dot(lp, j, rho_dense);
    units += 3;
    if (std::fabs(a) <= 1e-11) continue;
    const double sd = s->d[j];
    const double g = dirsign * (st == 2 ? -a : a);
    double ratio;
    if (st == 3)
      ratio = std::fabs(sd) / std::fabs(a);
    else if (g < 0)
      ratio = (sd > 0 ? sd : 0.0) / std::fabs(a);
    else
      continue;
    cand[c] = j;
    cand_ratio[c] = ratio;
    cand_piv[c] = std::fabs(a);
    c++;
  }
  for (int k = 0; k < rho.len; k++) rho_dense[rho.ind[k]] = 0.0;
  detclock_charge(clock, units);
  if (c == 0) return 2;
  double bound = NOSTEP;
  for (int k = 0; k < c; k++)
    if (cand_piv[k] >= PIVOT_TOL) bound = std::fmin(bound, cand_ratio[k] + tol / cand_piv[k]);
  int best = -1;
  double big = 0.0;
  for (int k = 0; k < c; k++)
    if (cand_ratio[k] <= bound && cand_piv[k] > big) {
      big = cand_piv[k];
      best = k;
    }
  if (best < 0 || big < PIVOT_TOL) return SPLX_UNSTABLE;
  res->index = cand[best];
  res->ratio = cand_ratio[best];
  return 0;
}

// ---------------------------------------------------------------- set-up and finishing

namespace {

// Makes the problem's row-wise copy of the nonbasic columns for the statuses
// of the state (afresh, or only when it is absent or invalid), noting when
// the set-up created it so that the end of the operation drops it again.
int setup_row_matrix(klvenv *env, klvlp *lp, bool afresh) {
  if (!afresh && lp->price_rowmat && lp->price_rowmat->valid) return 0;
  const bool had = lp->price_rowmat != nullptr;
  if (afresh) price_invalidate_row_matrix(env, lp);
  const int st = price_row_matrix_ensure(env, lp);
  if (!had && lp->price_rowmat) lp->splx_work->setup_made_rowmat = 1;
  return st;
}

// Drops the row-wise copy that a set-up made (the engines keep their own).
void drop_setup_row_matrix(klvenv *env, klvlp *lp) {
  splx_work *w = lp->splx_work;
  if (!w || !w->setup_made_rowmat) return;
  price_free_row_matrix(env, lp);
  w->setup_made_rowmat = 0;
}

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
    lp->splx_work->obj_const = d->objoffset;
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
  if ((st = setup_row_matrix(env, lp, true))) return st;
  if (!lp_has_factor(lp)) {
    st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, param_dbl(env, 1038));
    if (st && st != SPLX_REPAIRED) return st;
  }
  // A repaired singular basis changed statuses: the copy is made again.
  if ((st = setup_row_matrix(env, lp, false))) return st;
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
    drop_setup_row_matrix(env, lp);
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
  drop_setup_row_matrix(env, lp);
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

// ---------------------------------------------------------------- one pivot

namespace {

// Steps 5 to 10 of a pivot on a set-up state (internal variables).
int pivot_body(pivot_ctx &c, int e, int l, int s_leave) {
  klvlp *lp = c.lp;
  splx_state *s = c.s;
  const double tol = param_dbl(c.env, KLV_PARAM_EPRHS);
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
  if (e < 0) {
    // Only the leaving variable: the dual ratio test chooses the entering one.
    const double lo = s->basic_lb[r], up = s->basic_ub[r];
    bool run_down = false, run_up = false;
    if (finite_up(up) && !finite_lo(lo)) {
      s_leave = 2;
      run_up = true;
    } else if (finite_lo(lo) && finite_up(up) && up - lo < 1e-10) {
      // A fixed variable leaves at its bound from the side it stands on.
      s_leave = 0;
      if (lo > s->xB[r])
        run_down = true;
      else
        run_up = true;
    } else if (finite_lo(lo) && finite_up(up)) {
      if (s_leave == 0)
        run_down = true;
      else {
        s_leave = 2;
        run_up = true;
      }
    } else if (finite_lo(lo)) {
      s_leave = 0;
      run_down = true;
    } else {
      s_leave = 3;
      run_down = run_up = true;
    }
    pivot_result down{NOSTEP, -1, 0}, up_r{NOSTEP, -1, 0};
    int sd = 2, su = 2;
    if (run_down) sd = c.dual_test(r, XOVER_DECREASE, tol, &down);
    if (run_up) su = c.dual_test(r, XOVER_INCREASE, tol, &up_r);
    if (su == 0 && (sd != 0 || down.ratio > up_r.ratio)) {
      e = up_r.index;
    } else if (sd == 0) {
      e = down.index;
    } else {
      return SPLX_UNSTABLE;
    }
    if (e < 0) return SPLX_UNSTABLE;
  } else if (l < 0) {
    // Only the entering variable: the primal ratio test chooses the leaving one.
    c.solve_column(e);
    const int st_e = s->cstatus[e];
    pivot_result down{NOSTEP, -1, 0}, up_r{NOSTEP, -1, 0};
    int sd = 2, su = 2;
    if (st_e == 0 || st_e == 3) su = c.primal_test(e, XOVER_INCREASE, tol, &up_r);
    if (st_e == 2 || st_e == 3) sd = c.primal_test(e, XOVER_DECREASE, tol, &down);
    pivot_result *take;
    if (sd != 0 && su != 0) return SPLX_UNSTABLE;
    if (sd != 0 || (su == 0 && down.ratio > up_r.ratio))
      take = &up_r;
    else
      take = &down;
    r = take->index;
    s_leave = take->status;
    if (r < 0) {
      // The entering variable's own bound limits the step: a bound move.
      if (s_leave == st_e) return 0;
      return splx_basis_update(c.env, lp, -1, s_leave, e, nullptr, nullptr, &c.alpha, nullptr,
                               nullptr);
    }
    const int leaving = s->head[r];
    if (leaving >= c.nmat) s_leave = 0;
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
  return splx_basis_update(c.env, lp, r, s_leave, e, nullptr, nullptr, nullptr, nullptr, nullptr);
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
  const double tol = param_dbl(env, KLV_PARAM_EPRHS);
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
    c.solve_column(v);
    auto report = [&](int dir, double *ratio, int *leave, int *lstatus, int *status) {
      pivot_result res{NOSTEP, -1, 0};
      const int code = c.primal_test(v, dir, tol, &res);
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
    if (want_down) report(XOVER_DECREASE, downratio, downleave, downleavestatus, downstatus);
    if (want_up) report(XOVER_INCREASE, upratio, upleave, upleavestatus, upstatus);
  }
  detclock_charge(c.clock, 12 * (uint64_t)cnt);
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

// Dual ratio tests of basis positions on a prepared context: a position
// below 0 (a nonbasic variable) gets 1267 in both statuses and 2100000000 as
// both entering variables; otherwise the down test lowers the variable of the
// position (its activity, for a logical with a positive coefficient), the up
// test raises it.  Entering variables are internal (-1 none); ratios are in
// the user's units.
void dual_ratio_positions(pivot_ctx &c, const int *positions, int cnt, double *downratio,
                          double *upratio, int *downenter, int *upenter, int *downstatus,
                          int *upstatus) {
  const double tol = param_dbl(c.env, KLV_PARAM_EPRHS);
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
    const int v = c.s->head[r];
    const bool flip = v >= c.nmat && splx_logical_coef(c.lp, v) > 0;
    const int down_dir = flip ? XOVER_INCREASE : XOVER_DECREASE;
    const int up_dir = flip ? XOVER_DECREASE : XOVER_INCREASE;
    auto report = [&](int dir, double *ratio, int *enter, int *status) {
      if (!ratio && !enter && !status) return;
      pivot_result res{NOSTEP, -1, 0};
      const int code = c.dual_test(r, dir, tol, &res);
      if (status) status[k] = code == SPLX_UNSTABLE ? KLVERR_BAD_PIVOT : code;
      if (enter) enter[k] = code == 0 && res.index >= 0 ? res.index : -1;
      if (ratio) ratio[k] = code == 0 ? c.user_dual_step(v, res.ratio) : NOSTEP;
    };
    report(down_dir, downratio, downenter, downstatus);
    report(up_dir, upratio, upenter, upstatus);
  }
  detclock_charge(c.clock, 8 * (uint64_t)cnt);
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
  drop_setup_row_matrix(env, lp);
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
