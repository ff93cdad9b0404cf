// The solution record a problem keeps after a solve: basis statuses of the
// columns and rows, primal values where the basis alone does not fix them,
// and the pricing norms, stored in the warm-start record so that the basis
// getters answer and the next run of the same or a changed problem starts
// from them.  The other direction, a primal and dual start installed as a
// solution without a basis, lives here too.
#include <cmath>
#include <cstring>
#include <utility>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/indexset.h"
#include "simplex/primal.h"
#include "simplex/price.h"
#include "simplex/splx.h"

namespace {

// An array of a warm-start pair is reused when both arrays of the pair
// exist; a lone one is dropped and both are made afresh.
template <class A, class B>
bool pair_ready(klvenv *env, A *&a, int64_t acap, B *&b, int64_t bcap) {
  if (a && b) return true;
  env_free_and_null(env, a);
  env_free_and_null(env, b);
  a = env_alloc_array<A>(env, acap > 0 ? acap : 1);
  b = env_alloc_array<B>(env, bcap > 0 ? bcap : 1);
  if (a && b) return true;
  env_free_and_null(env, a);
  env_free_and_null(env, b);
  return false;
}

int64_t col_cap(const lp_data *d) { return d->colspace > d->ncols ? d->colspace : d->ncols; }
int64_t row_cap(const lp_data *d) { return d->rowspace > d->nrows ? d->rowspace : d->nrows; }

// Row of a variable that is not structural: a range column through its
// single matrix entry, a slack or artificial through the logical-row list;
// -1 when none.
int row_of(const lp_data *d, int j) {
  if (j < d->ncols) return -1;
  if (j < d->ncols_rng) {
    if (d->matcnt[j] <= 0) return -1;
    const int i = d->matind[d->matbeg[j]];
    return i >= 0 && i < d->nrows ? i : -1;
  }
  if (j < d->ncols_work) {
    const int i = d->slack_row[j - d->ncols_rng];
    return i >= 0 && i < d->nrows ? i : -1;
  }
  return -1;
}

bool simplex_result(int method) {
  return method == SPLX_METHOD_PRIMAL || method == SPLX_METHOD_DUAL ||
         method == SPLX_METHOD_PIVOTIN || method == SPLX_METHOD_PIVOTOUT ||
         method == SPLX_METHOD_PIVOT;
}

bool qp_type(const klvlp *lp) {
  const int t = lp->probtype;
  return t == LPTYPE_QP || t == LPTYPE_MIQP || t == LPTYPE_FIXEDMIQP || t == LPTYPE_NODEQP;
}

// Primal values of the basis: bounds of the nonbasic variables, x_B of the
// basic ones, then the superbasic values.
void store_values(const klvlp *lp, lp_warmstart *ws, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int n = d->ncols, m = d->nrows;
  for (int j = 0; j < n; j++) {
    const int st = s->cstatus[j];
    ws->x[j] = st == 0 ? d->lb[j] : st == 2 ? d->ub[j] : 0.0;
  }
  for (int i = 0; i < m; i++) ws->slack[i] = 0.0;
  for (int j = n; j < d->ncols_rng; j++) {
    const int st = s->cstatus[j];
    const int i = row_of(d, j);
    if (i < 0) continue;
    if (st == 0) ws->slack[i] = d->lb[j];
    if (st == 2) ws->slack[i] = d->ub[j];
  }
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    if (j >= 0 && j < n) {
      ws->x[j] = s->xB[p];
    } else {
      const int i = row_of(d, j);
      if (i >= 0) ws->slack[i] = s->xB[p];
    }
  }
  splx_indexset_scatter(&s->psuper, lp, ws->x, ws->slack, clock);
  detclock_charge(clock, 2 * ((uint64_t)n + (uint64_t)m) + (uint64_t)d->ncols_rng);
}

// Primal steepest-edge norms of the last primal run, or those that the
// set-up of a pivot operation installed for its basis.  Norms are kept only
// from a record that belongs to the present basis and size of the problem:
// a record left from an earlier primal run (or made for fewer variables)
// does not describe this basis.
void store_primal_norms(klvenv *env, const klvlp *lp, lp_warmstart *ws, detclock *clock) {
  const lp_data *d = lp->data;
  const price_primal_work *pp = lp->price_primal;
  const price_primal_ext *x = pp ? pp->ext : nullptr;
  if (!x || x->weights_on != 2) {
    env_free_and_null(env, ws->cpnorm);
    env_free_and_null(env, ws->rpnorm);
    ws->npnorm = 0;
    return;
  }
  const int n = d->ncols, m = d->nrows;
  const int method = lp->splx->method;
  const bool pivot_op = method == SPLX_METHOD_PIVOT || method == SPLX_METHOD_PIVOTIN ||
                        method == SPLX_METHOD_PIVOTOUT;
  const bool current = method == SPLX_METHOD_PRIMAL ||
                       (pivot_op && lp->splx_work && lp->splx_work->setup_pnorms);
  const bool usable = current && x->weight && x->nrows == m && x->nvars >= d->ncols_slk;
  if (!usable || !pair_ready(env, ws->cpnorm, col_cap(d), ws->rpnorm, row_cap(d))) {
    env_free_and_null(env, ws->cpnorm);
    env_free_and_null(env, ws->rpnorm);
    ws->npnorm = 0;
    return;
  }
  for (int j = 0; j < n; j++) ws->cpnorm[j] = x->weight[j];
  for (int i = 0; i < m; i++) ws->rpnorm[i] = 1.0;
  for (int j = n; j < d->ncols_slk; j++) {
    const int i = row_of(d, j);
    if (i >= 0) ws->rpnorm[i] = x->weight[j];
  }
  ws->npnorm = n;
  detclock_charge(clock, 2 * ((uint64_t)n + (uint64_t)m) + (uint64_t)d->ncols_slk);
}

template <class NormOf> int save_dual_norms(klvenv *env, klvlp *lp, NormOf norm_of) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  if (!s || !s->head) return KLVERR_NO_SOLN;
  if (!lp->warmstart)
    if (int st = lp_new_warmstart(env, lp)) return st;
  lp_warmstart *ws = lp->warmstart;
  const int m = d->nrows;
  if (!pair_ready(env, ws->dnorm, row_cap(d), ws->dnorm_head, row_cap(d))) {
    ws->ndnorm = 0;
    return KLVERR_NO_MEMORY;
  }
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    // A header entry outside the variables (never expected) keeps the
    // record consistent by naming the row of its position.
    int h = ~i;
    if (j >= 0 && j < d->ncols) {
      h = j;
    } else {
      const int r = row_of(d, j);
      if (r >= 0) h = ~r;
    }
    ws->dnorm_head[i] = h;
    ws->dnorm[i] = norm_of(i);
  }
  ws->ndnorm = m;
  detclock_charge(env_clock(env), 3 * (uint64_t)m);
  return 0;
}

// Copy of a barrier solution: values, and duals when the state has them.
int save_barrier_solution(klvenv *env, klvlp *lp) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  if (int st = lp_new_warmstart(env, lp)) return st;
  lp_warmstart *ws = lp->warmstart;
  const int n = d->ncols, m = d->nrows;
  ws->work_flag = 0;
  ws->slack = env_alloc_array<double>(env, row_cap(d) > 0 ? row_cap(d) : 1);
  ws->x = env_alloc_array<double>(env, col_cap(d) > 0 ? col_cap(d) : 1);
  const bool duals = s->y && s->d;
  if (duals) {
    ws->pi = env_alloc_array<double>(env, row_cap(d) > 0 ? row_cap(d) : 1);
    ws->dj = env_alloc_array<double>(env, col_cap(d) > 0 ? col_cap(d) : 1);
  }
  if (!ws->slack || !ws->x || (duals && (!ws->pi || !ws->dj)) || !s->x || !s->slack) {
    const bool memory = !ws->slack || !ws->x || (duals && (!ws->pi || !ws->dj));
    lp_discard_warmstart(env, lp);
    return memory ? KLVERR_NO_MEMORY : 0;
  }
  std::memcpy(ws->x, s->x, sizeof(double) * (size_t)n);
  std::memcpy(ws->slack, s->slack, sizeof(double) * (size_t)m);
  for (int j = n; j < d->ncols_rng; j++) {
    const int i = row_of(d, j);
    if (i >= 0) ws->slack[i] = s->x[j];
  }
  if (duals) {
    std::memcpy(ws->dj, s->d, sizeof(double) * (size_t)n);
    std::memcpy(ws->pi, s->y, sizeof(double) * (size_t)m);
  }
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)m));
  return 0;
}

}  // namespace

int splx_save_dual_norms(klvenv *env, klvlp *lp, const double *dual_norms) {
  if (!lp_is_valid(lp) || !dual_norms) return KLVERR_NULL_POINTER;
  int st = save_dual_norms(env, lp, [&](int i) { return dual_norms[i]; });
  if (st && lp->warmstart) {
    env_free_and_null(env, lp->warmstart->dnorm);
    env_free_and_null(env, lp->warmstart->dnorm_head);
    lp->warmstart->ndnorm = 0;
  }
  return st;
}

int splx_save_unit_dual_norms(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = save_dual_norms(env, lp, [](int) { return 1.0; });
  if (st && lp->warmstart) {
    env_free_and_null(env, lp->warmstart->dnorm);
    env_free_and_null(env, lp->warmstart->dnorm_head);
    lp->warmstart->ndnorm = 0;
  }
  return st;
}

int splx_save_simplex_solution(klvenv *env, klvlp *lp, const double *dual_norms, int keep_values) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->cstatus || !lp->splx->head)
    return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  if (!lp->warmstart)
    if (int st = lp_new_warmstart(env, lp)) return st;
  lp_warmstart *ws = lp->warmstart;
  ws->npnorm = 0;
  ws->ndnorm = 0;
  const int n = d->ncols, m = d->nrows;
  // Statuses: no half-filled basis may remain after a failure.
  if (!pair_ready(env, ws->cstat, col_cap(d), ws->rstat, row_cap(d))) {
    lp_discard_warmstart(env, lp);
    return KLVERR_NO_MEMORY;
  }
  std::memcpy(ws->cstat, s->cstatus, sizeof(int) * (size_t)n);
  for (int i = 0; i < m; i++) ws->rstat[i] = 0;
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    if (j >= n) {
      const int i = row_of(d, j);
      if (i >= 0) ws->rstat[i] = 1;
    }
  }
  for (int j = n; j < d->ncols_rng; j++) {
    if (s->cstatus[j] != 2) continue;
    const int i = row_of(d, j);
    if (i >= 0 && ws->rstat[i] == 0) ws->rstat[i] = 2;
  }
  detclock_charge(clock, 2 * ((uint64_t)n + 2 * (uint64_t)m) + (uint64_t)d->ncols_rng);
  // Primal values when the basis alone does not give them.
  if (keep_values || s->psuper.size > 0) {
    if (pair_ready(env, ws->x, col_cap(d), ws->slack, row_cap(d))) store_values(lp, ws, clock);
  } else {
    env_free_and_null(env, ws->x);
    env_free_and_null(env, ws->slack);
  }
  env_free_and_null(env, ws->dj);
  env_free_and_null(env, ws->pi);
  store_primal_norms(env, lp, ws, clock);
  if (dual_norms) {
    // A failure leaves the record without dual norms; the solve stands.
    splx_save_dual_norms(env, lp, dual_norms);
  } else {
    env_free_and_null(env, ws->dnorm);
    env_free_and_null(env, ws->dnorm_head);
    ws->ndnorm = 0;
  }
  return 0;
}

int splx_build_solution(klvenv *env, klvlp *lp, const double *dual_norms) {
  if (!lp_is_valid(lp) || !lp->splx) return 0;
  const splx_state *s = lp->splx;
  if (!qp_type(lp) && simplex_result(s->method) && s->cstatus && s->head)
    return splx_save_simplex_solution(env, lp, dual_norms, splx_param_int(env, 1085) == 2);
  if (s->method == SPLX_METHOD_BARRIER && s->soln_present) return save_barrier_solution(env, lp);
  return 0;
}

int splx_install_start_values(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_has_primal_start(lp) || !lp_has_dual_start(lp)) return 0;
  const lp_data *d = lp->data;
  lp_discard_splx_state(env, lp);
  if (lp->factor) lu_invalidate_factor(env, lp);
  if (int st = lp_new_splx_state(env, lp, SPLX_METHOD_BARRIER)) return st;
  splx_state *s = lp->splx;
  const lp_warmstart *ws = lp->warmstart;
  if (!s->x || !s->slack || !s->y || !s->d) return KLVERR_NO_MEMORY;
  const int n = d->ncols, m = d->nrows;
  std::memcpy(s->x, ws->x, sizeof(double) * (size_t)n);
  std::memcpy(s->d, ws->dj, sizeof(double) * (size_t)n);
  std::memcpy(s->slack, ws->slack, sizeof(double) * (size_t)m);
  std::memcpy(s->y, ws->pi, sizeof(double) * (size_t)m);
  for (int j = n; j < d->ncols_rng; j++) {
    const int i = row_of(d, j);
    s->x[j] = i >= 0 ? s->slack[i] : 0.0;
  }
  for (int j = 0; j < d->ncols_rng; j++) {
    if (std::fabs(d->ub[j] - d->lb[j]) < 1e-10) {
      s->x[j] = d->lb[j];
      if (j >= n) {
        const int i = row_of(d, j);
        if (i >= 0) s->slack[i] = d->lb[j];
      }
    }
  }
  double z = d->objoffset;
  for (int j = 0; j < n; j++) z += d->obj[j] * s->x[j];
  s->objective[0] = z;
  lp_mark_soln_present(lp);
  detclock_charge(env_clock(env), 4 * ((uint64_t)n + (uint64_t)m) + 2 * (uint64_t)d->ncols_rng);
  return 0;
}

int splx_keep_start_solution(klvenv *env, klvlp *lp) { return splx_install_start_values(env, lp); }

int splx_build_solution_keeping_start(klvenv *env, klvlp *lp, const double *dual_norms,
                                      int *keep_status) {
  if (keep_status) *keep_status = 0;
  if (!lp_is_valid(lp)) return splx_build_solution(env, lp, dual_norms);
  // The record of the basis frees or rewrites the value arrays of the
  // warm-start record, which hold the start values: they step aside for it.
  double *held[4] = {};
  if (lp_warmstart *ws = lp->warmstart) {
    std::swap(held[0], ws->x);
    std::swap(held[1], ws->slack);
    std::swap(held[2], ws->dj);
    std::swap(held[3], ws->pi);
  }
  const int st = splx_build_solution(env, lp, dual_norms);
  if (lp_warmstart *ws = lp->warmstart) {
    double **slot[4] = {&ws->x, &ws->slack, &ws->dj, &ws->pi};
    for (int k = 0; k < 4; k++) {
      env_free_and_null(env, *slot[k]);
      std::swap(*slot[k], held[k]);
    }
  }
  for (double *&h : held) env_free_and_null(env, h);
  const int kst = splx_keep_start_solution(env, lp);
  if (keep_status) *keep_status = kst;
  return st;
}
