// Carrying the user's start into the presolved problem before a simplex
// solve on it: the primal and dual start values of the unpresolved problem
// are mapped through the presolve record and stored as the presolved
// problem's start.  Basis statuses are never carried over this way.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "presolve/presolve.h"
#include "simplex/pivot.h"
#include "util/startcopy.h"

// The presolve services are part of the build only with presolve.
#pragma weak pre_crush_x
#pragma weak pre_crush_pi

int basis_crush_start(klvenv *env, klvlp *lp, int method) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (method != 1 && method != 2) return KLVERR_BAD_ARGUMENT;
  pre_record *pre = lp->presolve;
  lp_warmstart *ws = lp->warmstart;
  if (!pre || !ws) return 0;
  const bool primal = lp_has_primal_start(lp), dual = lp_has_dual_start(lp);
  // A basis alone reaches the presolved problem only as start values
  // computed from it; that computation and the mapping both need the
  // presolve services.  Without them nothing changes.
  if (!primal && !dual && !lp_has_basis(lp)) return 0;
  if (!pre_crush_x || !pre_crush_pi) return KLVERR_UNSUPPORTED_OPERATION;
  klvlp *red = pre->presolved;
  if (!lp_is_valid(red)) return KLVERR_NO_PROBLEM;
  if (!primal && !dual) return KLVERR_UNSUPPORTED_OPERATION;
  lp_unscale_data(env, lp);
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
