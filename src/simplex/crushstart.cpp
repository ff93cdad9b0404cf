// Carrying the user's start into the presolved problem before a simplex
// solve on it: the primal and dual start values of the unpresolved problem
// are mapped through the presolve record and stored as the presolved
// problem's start.  Basis statuses are never carried over this way.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "presolve/presolve.h"
#include "simplex/basis.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "simplex/pivot_int.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/check.h"
#include "util/startcopy.h"

// The presolve services are part of the build only with presolve.
#pragma weak pre_crush_x
#pragma weak pre_crush_pi

namespace {

// The steps of basis_start_from_basis up to the stored start; the bounds
// kept on the way are put back by the caller.
int start_steps(klvenv *env, klvlp *lp, int method, double *values) {
  lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  detclock *clock = env_clock(env);
  int st = lp_init_splx_work(env, lp, d->ncols_slk, param_dbl(env, KLV_PARAM_EPMRK));
  if (!st) st = lu_prepare_factor(env, lp);
  if (!st && !lp_has_simplex_soln(lp))
    st = lp_new_splx_state(env, lp, method == 1 ? SPLX_METHOD_PRIMAL : SPLX_METHOD_DUAL);
  if (st) return st;
  if (method == 2) {
    st = dual_work_prepare(env, lp);
  } else {
    st = price_primal_work_create(env, lp);
    if (!st) splx_primal_load_bounds(lp);
  }
  if (st) return st;
  splx_work *w = lp->splx_work;
  splx_state *s = lp->splx;
  // Contradictory bounds are an error here.
  if ((st = splx_bounds_and_basis(env, lp, param_int(env, KLV_PARAM_ADVIND)))) return st;
  // A held factor is reused before any iteration or while it has no update
  // since its last factorization.
  if (!lp_has_factor(lp) || (s->itcnt != 0 && lp->factor->update_count > 0)) {
    st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, param_dbl(env, 1038));
    if (st && st != SPLX_REPAIRED) return st;
  }
  // x_B := B^-1 rhs, the phase-2 costs and bounds of the basic variables
  // (the problem's bounds), y := B^-T c_B.
  splx_compute_basic_rhs(lp, w->rhs_work, clock);
  lu_ftran_dense(lp->factor, s->xB, w->rhs_work, clock);
  splx_load_basic_costs(lp, clock);
  splx_compute_duals_djs(lp, clock);
  lp_mark_soln_present(lp);
  // The vector of the method with its companion (row activities of the
  // column values, reduced costs of the duals): columns first, then rows.
  double *cols = values, *rows = values + (n > 0 ? n : 0);
  if (method == 1)
    st = lp_read_solution(env, lp, nullptr, nullptr, cols, nullptr, rows, nullptr, 0, m - 1, 0,
                          n - 1);
  else
    st = lp_read_solution(env, lp, nullptr, nullptr, nullptr, rows, nullptr, cols, 0, m - 1, 0,
                          n - 1);
  if (st) return st;
  if (method == 1)
    return basis_copy_start_data(env, lp, nullptr, nullptr, cols, rows, nullptr, nullptr,
                                 STARTCOPY_NOTIFY_INSTALL);
  return basis_copy_start_data(env, lp, nullptr, nullptr, nullptr, nullptr, cols, rows,
                               STARTCOPY_NOTIFY_INSTALL);
}

}  // namespace

int basis_start_from_basis(klvenv *env, klvlp *lp, int method) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (method != 1 && method != 2) return KLVERR_BAD_ARGUMENT;
  if (int st = problem_check(env, lp)) return st;
  if (!lp_has_basis(lp)) return 0;
  const lp_data *d = lp->data;
  const int64_t count = (int64_t)d->ncols + d->nrows;
  double *values = env_alloc_array<double>(env, count > 0 ? count : 1);
  if (!values) return KLVERR_NO_MEMORY;
  const int st = start_steps(env, lp, method, values);
  detclock *clock = env_clock(env);
  detclock_charge(clock, 2 * (uint64_t)(count > 0 ? count : 0) + 1);
  splx_restore_kept_bounds(lp, param_int(env, 1017), clock);
  env_free(env, values);
  return st;
}

int basis_crush_start(klvenv *env, klvlp *lp, int method) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (method != 1 && method != 2) return KLVERR_BAD_ARGUMENT;
  pre_record *pre = lp->presolve;
  lp_warmstart *ws = lp->warmstart;
  if (!pre || !ws) return 0;
  bool primal = lp_has_primal_start(lp), dual = lp_has_dual_start(lp);
  // A basis alone reaches the presolved problem only as start values
  // computed from it; that computation and the mapping both need the
  // presolve services.  Without them nothing changes.
  if (!primal && !dual && !lp_has_basis(lp)) return 0;
  if (!pre_crush_x || !pre_crush_pi) return KLVERR_UNSUPPORTED_OPERATION;
  klvlp *red = pre->presolved;
  if (!lp_is_valid(red)) return KLVERR_NO_PROBLEM;
  lp_unscale_data(env, lp);
  if (!primal && !dual) {
    // A basis alone: the start values the method needs, computed from it.
    if (int st = basis_start_from_basis(env, lp, method)) return st;
    primal = method == 1;
    dual = method == 2;
    ws = lp->warmstart;
    if (!ws || (primal && !lp_has_primal_start(lp)) || (dual && !lp_has_dual_start(lp)))
      return KLVERR_NO_PROBLEM;
  }
  const lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  const int pn = red->data->ncols, pm = red->data->nrows;
  // One block: the presolved problem's column values, then its row duals
  // from the next 16-byte boundary; the user's duals of the unpresolved
  // problem after them.
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, pn}, {8, pm}, {8, m}})) return KLVERR_NO_MEMORY;
  auto *block = static_cast<char *>(env_alloc(env, size ? size : 16));
  if (!block) return KLVERR_NO_MEMORY;
  double *px = reinterpret_cast<double *>(block);
  double *ppi = reinterpret_cast<double *>(block + mem_round16(8 * (uint64_t)pn));
  double *upi = reinterpret_cast<double *>(reinterpret_cast<char *>(ppi) +
                                           mem_round16(8 * (uint64_t)pm));
  int st = 0;
  if (primal) st = pre_crush_x(env, lp, ws->x, px);
  if (!st && dual) {
    // Stored duals carry the objective sense; the mapping takes the user's.
    const double sign = d->objsen == -1 ? -1.0 : 1.0;
    for (int i = 0; i < m; i++) upi[i] = sign * ws->pi[i];
    st = pre_crush_pi(env, lp, upi, ppi);
  }
  if (!st)
    st = basis_copy_start_data(env, red, nullptr, nullptr, primal ? px : nullptr, nullptr,
                               nullptr, dual ? ppi : nullptr, STARTCOPY_NOTIFY_INSTALL);
  detclock_charge(env_clock(env), 2 * (uint64_t)(n + m) + (uint64_t)(pn + pm));
  env_free(env, block);
  return st;
}
