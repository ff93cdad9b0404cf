// Condition numbers of the basis: the estimate from the LU factor and the
// exact infinity-norm condition number.
#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "env/errors.h"
#include "env/limits.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "qp/qp.h"
#include "util/check.h"
#include "util/svec.h"

// The factorization code may be absent from a build; a problem then never
// holds a factor, and a factor without its solves cannot be measured (1811).
#pragma weak lu_estimate_condition
#pragma weak lu_ftran_sparse

using namespace quality;

namespace {

// The problem whose basis and factor are measured: for a problem of a
// quadratic type the auxiliary problem of its QP data.  `kept_ok` accepts a
// factor whose kept flag is set (the estimate accepts either validity word).
klvlp *factor_owner(klvlp *lp, bool kept_ok) {
  if (lp_is_qp_type(lp)) {
    klvlp *aux = lp->qp ? lp->qp->sub : nullptr;
    if (!lp_is_valid(aux)) return nullptr;
    if (lp_has_factor(aux) || (kept_ok && lp_has_factor_alt(aux))) return aux;
    return nullptr;
  }
  return lp_has_factor(lp) ? lp : nullptr;
}

}  // namespace

int lp_get_kappa(klvenv *env, klvlp *lp, double *kappa) {
  if (kappa) *kappa = -1.0;
  int st = problem_check(env, lp);
  if (st) return st;
  klvlp *use = factor_owner(lp, true);
  if (!use) return KLVERR_NO_LU_FACTOR;
  if (!lu_estimate_condition) return KLVERR_UNSUPPORTED_OPERATION;
  double value = -1.0;
  st = lu_estimate_condition(env, use, &value, QUALITY_KAPPA_LIMIT);
  if (kappa) *kappa = st ? -1.0 : value;
  return st;
}

int lp_get_exact_kappa(klvenv *env, klvlp *lp, double *kappa) {
  if (kappa) *kappa = -1.0;
  int st = problem_check(env, lp);
  if (st) return st;
  klvlp *use = factor_owner(lp, false);
  if (!use || !use->splx || !use->splx->head) return KLVERR_NO_LU_FACTOR;
  if (!lu_ftran_sparse) return KLVERR_UNSUPPORTED_OPERATION;
  const lp_data *d = use->data;
  const int m = d->nrows;
  const int *head = use->splx->head;
  detclock *clock = env_clock(env);

  scratch<double> sums(env);
  if (!sums.calloc(m)) return KLVERR_NO_MEMORY;
  // Norm of B: the largest absolute row sum of the basic columns.
  uint64_t nz = 0;
  for (int k = 0; k < m; k++) {
    int var = head[k];
    if (var < 0 || var >= d->ncols_slk) continue;
    if (var < d->ncols_rng) {
      for (int64_t p = d->matbeg[var]; p < d->matbeg[var] + d->matcnt[var]; p++) {
        int i = d->matind[p];
        if (i >= 0 && i < m) sums[i] += std::fabs(d->matval[p]);
      }
      nz += (uint64_t)d->matcnt[var];
    } else {
      int i = d->slack_row[var - d->ncols_rng];
      if (i >= 0 && i < m) sums[i] += 1.0;
    }
  }
  double norm_b = 0.0;
  for (int i = 0; i < m; i++) norm_b = std::max(norm_b, sums[i]);
  detclock_charge(clock, 3 * nz + 4 * (uint64_t)std::max(m, 0));

  // Norm of the inverse: absolute row sums of B^-1, one solve per unit vector.
  for (int i = 0; i < m; i++) sums[i] = 0.0;
  svec_indexed out{};
  svec_packed unit{};
  st = svec_indexed_alloc(env, &out, m);
  if (!st) st = svec_packed_alloc(env, &unit, 1);
  for (int j = 0; !st && j < m; j++) {
    svec_packed_set_unit(&unit, j);
    lu_ftran_sparse(use->factor, &out, &unit, clock);
    svec_indexed_add_abs_to_dense(sums.p, &out, clock);
    svec_indexed_clear(&out, clock);
    int stop = env_check_terminate(env);
    if (stop) st = err_is_code(stop) ? stop : KLVERR_TILIM_CONDITION_NO;
  }
  svec_packed_free(env, &unit);
  svec_indexed_free(env, &out);
  if (st) return st;
  double norm_inv = 0.0;
  for (int i = 0; i < m; i++) norm_inv = std::max(norm_inv, sums[i]);
  if (kappa) *kappa = norm_b * norm_inv;
  return 0;
}
