// Records a problem keeps between solves: the warm start, the simplex state
// and the simplex work record.
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "qp/qp.h"

// ---------------------------------------------------------------- warm start

void lp_warmstart_free(klvenv *env, lp_warmstart **holder) {
  if (!holder || !*holder) return;
  lp_warmstart *ws = *holder;
  env_free_and_null(env, ws->cstat);
  env_free_and_null(env, ws->rstat);
  env_free_and_null(env, ws->x);
  env_free_and_null(env, ws->slack);
  env_free_and_null(env, ws->dj);
  env_free_and_null(env, ws->pi);
  env_free_and_null(env, ws->work_col1);
  env_free_and_null(env, ws->work_col2);
  env_free_and_null(env, ws->work_row);
  env_free_and_null(env, ws->cpnorm);
  env_free_and_null(env, ws->rpnorm);
  env_free_and_null(env, ws->dnorm);
  env_free_and_null(env, ws->dnorm_head);
  env_free_and_null(env, *holder);
}

void lp_discard_warmstart(klvenv *env, klvlp *lp) {
  if (lp) lp_warmstart_free(env, &lp->warmstart);
}

int lp_new_warmstart(klvenv *env, klvlp *lp) {
  lp_discard_warmstart(env, lp);
  lp->warmstart = (lp_warmstart *)env_calloc(env, 1, sizeof(lp_warmstart));
  return lp->warmstart ? 0 : KLVERR_NO_MEMORY;
}

// ---------------------------------------------------------------- simplex state

namespace {

bool is_simplex_method(int m) {
  return m == SPLX_METHOD_PRIMAL || m == SPLX_METHOD_DUAL || m == SPLX_METHOD_PIVOTIN ||
         m == SPLX_METHOD_PIVOTOUT || m == SPLX_METHOD_PIVOT;
}

bool can_reuse(const klvlp *lp, const splx_state *s, int method) {
  if (!s) return false;
  bool qp = lp_is_qp_type(lp);
  bool simplex_reuse = is_simplex_method(s->method) && !qp;
  switch (method) {
    case SPLX_METHOD_PRIMAL:
    case SPLX_METHOD_DUAL:
      return simplex_reuse ||
             (qp && (s->method == SPLX_METHOD_PRIMAL || s->method == SPLX_METHOD_DUAL));
    case SPLX_METHOD_PIVOTIN:
    case SPLX_METHOD_PIVOTOUT:
    case SPLX_METHOD_PIVOT:
      return simplex_reuse;
    case SPLX_METHOD_BARRIER:
    case SPLX_METHOD_ROBUST:
    case SPLX_METHOD_FEASOPT:
      return s->method == method;
    default:
      return false;
  }
}

void reset_words(splx_state *s, int method) {
  s->method = method;
  s->flag3 = 0;
  s->pfeas = s->dfeas = s->costs_loaded = s->duals_stale = s->sift_flag = 0;
  s->leave = s->ray = 0;
  s->marker = -1;
  for (double &v : s->objective) v = 0.0;
}

// Carves the method's arrays out of one block, each on a 16-byte boundary.
int allocate_block(klvenv *env, klvlp *lp, splx_state *s) {
  const lp_data *d = lp->data;
  int64_t m = d->nrows, n = d->colspace;
  switch (s->method) {
    case SPLX_METHOD_PRIMAL:
    case SPLX_METHOD_DUAL:
    case SPLX_METHOD_PIVOTIN:
    case SPLX_METHOD_PIVOTOUT:
    case SPLX_METHOD_PIVOT: {
      uint64_t size = 0;
      if (!mem_size_add(&size, {{8, m}, {8, n + 3 * m}, {8, m}, {8, m}, {8, m}, {8, m},
                                {4, m}, {4, n + 3 * m}}))
        return KLVERR_NO_MEMORY;
      auto *b = (char *)env_alloc(env, size ? size : 1);
      if (!b) return KLVERR_NO_MEMORY;
      s->block = b;
      auto carve = [&b](int64_t bytes) {
        char *p = b;
        b += mem_round16((uint64_t)bytes);
        return (void *)p;
      };
      s->y = (double *)carve(8 * m);
      s->d = (double *)carve(8 * (n + 3 * m));
      s->xB = (double *)carve(8 * m);
      s->cB = (double *)carve(8 * m);
      s->basic_lb = (double *)carve(8 * m);
      s->basic_ub = (double *)carve(8 * m);
      s->head = (int *)carve(4 * m);
      s->cstatus = (int *)carve(4 * (n + 3 * m));
      if (m > 0) memset(s->xB, 0, (size_t)(8 * m));
      detclock_charge(env_clock(env), (uint64_t)m);
      return 0;
    }
    case SPLX_METHOD_BARRIER: {
      int ncones = (lp_is_qcp_type(lp) || lp_has_qconstrs(lp)) ? qcp_num_constraints(env, lp) : 0;
      uint64_t size = 0;
      if (!mem_size_add(&size, {{8, n}, {8, m}, {8, m}, {8, n},
                                {sizeof(svec_packed), ncones}}))
        return KLVERR_NO_MEMORY;
      auto *b = (char *)env_alloc(env, size ? size : 1);
      if (!b) return KLVERR_NO_MEMORY;
      s->block = b;
      auto carve = [&b](int64_t bytes) {
        char *p = b;
        b += mem_round16((uint64_t)bytes);
        return (void *)p;
      };
      s->x = (double *)carve(8 * n);
      s->slack = (double *)carve(8 * m);
      s->y = (double *)carve(8 * m);
      s->d = (double *)carve(8 * n);
      if (ncones > 0) {
        s->cones = (svec_packed *)carve((int64_t)sizeof(svec_packed) * ncones);
        memset(s->cones, 0, sizeof(svec_packed) * (size_t)ncones);
        s->ncones = ncones;
        detclock_charge(env_clock(env), 3 * (uint64_t)ncones);
      }
      return 0;
    }
    case SPLX_METHOD_FEASOPT:
    case SPLX_METHOD_BENDERS:
    case SPLX_METHOD_ROBUST: {
      uint64_t size = 0;
      if (!mem_size_add(&size, {{8, n}, {8, m}})) return KLVERR_NO_MEMORY;
      auto *b = (char *)env_alloc(env, size ? size : 1);
      if (!b) return KLVERR_NO_MEMORY;
      s->block = b;
      s->x = (double *)b;
      s->slack = (double *)(b + mem_round16(8 * (uint64_t)n));
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

void lp_discard_splx_state(klvenv *env, klvlp *lp) {
  if (!lp || !lp->splx) return;
  splx_state *s = lp->splx;
  splx_indexset_free(env, &s->dsuper);
  splx_indexset_free(env, &s->psuper);
  env_free_and_null(env, s->pivot_aux);
  env_free_and_null(env, s->head_pos);
  for (int k = 0; s->cones && k < s->ncones; k++) svec_packed_free(env, &s->cones[k]);
  detclock_charge(env_clock(env), (uint64_t)(s->ncones > 0 ? s->ncones : 0));
  s->cones = nullptr;
  s->ncones = 0;
  env_free_and_null(env, s->block);
  env_free_and_null(env, lp->splx);
}

int lp_new_splx_state(klvenv *env, klvlp *lp, int method) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (can_reuse(lp, lp->splx, method)) {
    reset_words(lp->splx, method);
    return 0;
  }
  lp_discard_splx_state(env, lp);
  auto *s = (splx_state *)env_calloc(env, 1, sizeof(splx_state));
  if (!s) return KLVERR_NO_MEMORY;
  lp->splx = s;
  reset_words(s, method);
  s->soln_present = 0;
  s->current = 0;
  int64_t universe = (int64_t)lp->data->colspace + 2 * (int64_t)lp->data->nrows;
  splx_indexset_init(&s->psuper, universe > 2147483647 ? 2147483647 : (int)universe);
  splx_indexset_init(&s->dsuper, lp->data->nrows);
  if (allocate_block(env, lp, s)) {
    lp_discard_splx_state(env, lp);
    return KLVERR_NO_MEMORY;
  }
  return 0;
}

void lp_mark_soln_present(klvlp *lp) {
  if (lp && lp->splx) lp->splx->soln_present = 1;
}
void lp_mark_soln_absent(klvlp *lp) {
  if (lp && lp->splx) lp->splx->soln_present = 0;
}
void lp_copy_soln_flag(klvlp *lp, const splx_state *other) {
  if (lp && lp->splx && other) lp->splx->soln_present = other->soln_present ? 1 : 0;
}
void lp_clear_splx_current(klvlp *lp) {
  if (lp && lp->splx) lp->splx->current = 0;
}

void lp_restart_splx_count(klvlp *lp, int64_t base) {
  if (!lp) return;
  if (lp->splx) lp->splx->itcnt = base;
  if (lp->factor) lp->factor->sorted_at_iter = base;
}

// ---------------------------------------------------------------- simplex work record

namespace {
void free_work_arrays(klvenv *env, splx_work *w) {
  env_free_and_null(env, w->colmarks);
  env_free_and_null(env, w->rhs_work);
  env_free_and_null(env, w->basis_int1);
  env_free_and_null(env, w->basis_int2);
  env_free_and_null(env, w->basis_dbl1);
  env_free_and_null(env, w->basis_dbl2);
  env_free_and_null(env, w->basis_dbl3);
  env_free_and_null(env, w->basis_int3);
  svec_indexed_free(env, &w->work_vec);
  env_free_and_null(env, w->saved_index);
  env_free_and_null(env, w->saved_lower);
  env_free_and_null(env, w->saved_upper);
  env_free_and_null(env, w->saved_rhs);
  w->saved_capacity = 0;
  w->fixed_shifted = 0;
}
}  // namespace

void lp_discard_splx_work(klvenv *env, klvlp *lp) {
  if (!lp || !lp->splx_work) return;
  free_work_arrays(env, lp->splx_work);
  env_free_and_null(env, lp->splx_work);
}

int lp_init_splx_work(klvenv *env, klvlp *lp, int dim, double markowitz) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (dim < 0) return KLVERR_BAD_ARGUMENT;
  splx_work *w = lp->splx_work;
  double pivot_tol = 1e-7;
  if (w && w->dim == dim) {
    if (param_int(env, 1001) > 0) pivot_tol = w->pivot_tol;
  } else {
    lp_discard_splx_work(env, lp);
    w = (splx_work *)env_calloc(env, 1, sizeof(splx_work));
    if (!w) return KLVERR_NO_MEMORY;
    const lp_data *d = lp->data;
    w->rhs_work = env_alloc_array<double>(env, d->nrows);
    w->colmarks = env_alloc_array<int>(env, d->ncols_slk);
    w->ncolmarks = d->ncols_slk;
    w->basis_int1 = env_alloc_array<int>(env, dim);
    w->basis_int2 = env_alloc_array<int>(env, dim);
    w->basis_dbl1 = env_alloc_array<double>(env, dim);
    w->basis_dbl2 = env_alloc_array<double>(env, dim);
    w->basis_dbl3 = env_alloc_array<double>(env, dim);
    w->basis_int3 = env_alloc_array<int>(env, dim);
    int vst = svec_indexed_alloc(env, &w->work_vec, d->nrows);
    if (vst || !w->rhs_work || !w->colmarks || !w->basis_int1 || !w->basis_int2 ||
        !w->basis_dbl1 || !w->basis_dbl2 || !w->basis_dbl3 || !w->basis_int3) {
      free_work_arrays(env, w);
      env_free(env, w);
      return KLVERR_NO_MEMORY;
    }
    lp->splx_work = w;
  }
  w->dim = dim;
  for (int64_t &c : w->counters) c = 0;
  for (double &v : w->sums) v = 0.0;
  w->enter = w->leave = w->index3 = w->index4 = -1;
  w->markowitz = markowitz;
  w->pivot_tol = pivot_tol;
  w->second_tol = 1e-8;
  return 0;
}

void lp_invalidate_bound_kinds(klvlp *lp) {
  if (lp && lp->splx_work) lp->splx_work->bound_kinds_ok = 0;
}
void lp_invalidate_splx_work_aux(klvlp *lp) {
  if (lp && lp->splx_work) lp->splx_work->aux_ok = 0;
}

int env_get_refactor_interval(klvenv *env, int *interval, int *automatic) {
  int k = param_int(env, 1031);
  if (k > 0) {
    *interval = k - 1;
    if (automatic) *automatic = 0;
  } else {
    int dflt = 0, mn = 0, mx = 10000;
    param_info_int(env, 1031, &dflt, &mn, &mx);
    *interval = mx;
    if (automatic) *automatic = 1;
  }
  return 0;
}
