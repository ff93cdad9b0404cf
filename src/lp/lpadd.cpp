// Adding rows and columns: in place when the arrays have room and nothing is
// pending, else through the pending-additions record.  Every addition is all
// or nothing: on failure the problem is left as it was.
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpmerge.h"
#include "lp/lpstate.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/check.h"
#include "util/lputil.h"

// Renumbering of the general-constraint store after new columns (general
// constraints); nothing while it is not linked in.
#pragma weak gc_store_note_new_cols

namespace {

int count_ranged(const char *sense, int n) {
  int r = 0;
  for (int i = 0; sense && i < n; i++)
    if (sense[i] == 'R') r++;
  return r;
}

int64_t structural_end(const lp_data *d) {
  return d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
}

// Common start of the adding operations.
int common_start(klvenv *env, klvlp *lp, int count) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  return 0;
}

// Merges what is pending (the threshold of the pending record was passed).
int flush_pending(klvenv *env, klvlp *lp) {
  splx_disabled_rows_drop_saved(env, lp);
  return cache_flush(env, lp, 1);
}

}  // namespace

void lp_type_after_ctypes(klvlp *lp) {
  if (lp_is_qp_type(lp))
    lp->probtype = LPTYPE_MIQP;
  else if (lp_is_qcp_type(lp))
    lp->probtype = LPTYPE_MIQCP;
  else
    lp->probtype = LPTYPE_MILP;
}

int lp_rows_fit_in_place(const klvlp *lp, int count, int64_t nnz, const char *sense,
                         const int64_t *rmatbeg, const int *rmatind) {
  lp_data *d = lp->data;
  int nr = count_ranged(sense, count);
  const lp_pending *p = d->pending;
  if (p && !p->empty) return 0;
  if (nr > 0 && nnz > 0) return 0;
  if ((int64_t)d->rowspace - count < d->nrows) return 0;
  int64_t last_end = d->ncols_rng > 0 ? d->matbeg[d->ncols_rng - 1] + d->matcnt[d->ncols_rng - 1] : 0;
  if (nnz > 0) {
    if (!rmatbeg || !rmatind) return 0;
    int C = d->ncols;
    for (int64_t k = rmatbeg[0]; k < nnz; k++)
      if (rmatind[k] < 0 || rmatind[k] >= C) return 0;
    // Tentative counts: each entry added to its column's count, the columns
    // tested against the begin of the next one, the counts taken back.
    for (int64_t k = rmatbeg[0]; k < nnz; k++) d->matcnt[rmatind[k]]++;
    bool fits = true;
    if (count == 1) {
      for (int64_t k = rmatbeg[0]; k < nnz && fits; k++) {
        int j = rmatind[k];
        if (j + 1 < d->ncols_rng && d->matbeg[j + 1] < d->matbeg[j] + d->matcnt[j]) fits = false;
      }
    } else {
      for (int j = 0; j + 1 < d->ncols_rng && j < C && fits; j++)
        if (d->matbeg[j + 1] < d->matbeg[j] + d->matcnt[j]) fits = false;
    }
    if (d->ncols_rng > 0)
      last_end = d->matbeg[d->ncols_rng - 1] + d->matcnt[d->ncols_rng - 1];
    for (int64_t k = rmatbeg[0]; k < nnz; k++) d->matcnt[rmatind[k]]--;
    if (!fits) return 0;
  }
  int64_t reserve = nr + d->rng_pending;
  if ((int64_t)d->colspace - reserve < d->ncols_rng) return 0;
  if (d->ncols_rng > 0 && d->nzspace - reserve < last_end) return 0;
  return 1;
}

int lp_append_rows(klvenv *env, klvlp *lp, int count, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int from_api) {
  if (count <= 0) return 0;
  lp_data *d = lp->data;
  mem_allocator *a = env_allocator(env);
  int st = 0;
  bool given = util_any_nonnull((const void *const *)names, count);
  if (given || d->rownames) {
    if ((st = lp_fit_rownames(env, lp))) return st;
    if ((st = nameset_add(a, d->rownames, count, given ? names : nullptr))) return st;
  }
  int nr = count_ranged(sense, count);
  if ((st = lp_reserve_space(env, lp, 0, count, nr, 0, nullptr, given ? names : nullptr, nullptr)))
    return st;
  int m0 = d->nrows;
  lp_warmstart *ws = lp->warmstart;
  bool basis = lp_has_basis(lp), primal = lp_has_primal_start(lp);
  bool dual = lp_has_dual_start(lp), pnorms = lp_has_pnorms(lp);
  for (int k = 0; k < count; k++) {
    int i = m0 + k;
    double b = rhs ? rhs[k] : 0.0;
    char s = sense ? sense[k] : 'E';
    d->rhs[i] = b;
    d->sense[i] = s;
    if (d->rngval) d->rngval[i] = (nr > 0 && rngval) ? rngval[k] : 0.0;
    if (d->rowscale) d->rowscale[i] = 1.0;
    if (d->orig_row) d->orig_row[i] = -1;
    if (basis) ws->rstat[i] = 1;
    if (primal) ws->slack[i] = s == 'G' ? -b : b;
    if (pnorms) ws->rpnorm[i] = 2.0;
    if (dual) ws->pi[i] = 0.0;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)count);
  d->nrows += count;
  if (nr > 0 || (!from_api && d->ncols < d->ncols_rng + d->rng_pending)) {
    lp_drop_range_cols(lp, nr);
    if ((st = lp_normalize_columns(env, lp))) return st;
  } else if (!d->slacks_valid) {
    // stays invalid
  } else if (d->rng_pending <= 0) {
    splx_remove_artificials(lp);
    int pos = d->ncols_slk - d->ncols_rng;
    for (int k = 0; k < count; k++) {
      char s = d->sense[m0 + k];
      if (s != 'L' && s != 'G') continue;
      d->slack_row[pos] = m0 + k;
      d->slack_val[pos] = s == 'L' ? 1.0 : -1.0;
      pos++;
    }
    d->ncols_slk = d->ncols_work = d->ncols_rng + pos;
  } else {
    lp_invalidate_slack_list(lp);
  }
  return splx_disabled_rows_rows_added(env, lp);
}

int lp_append_cols(klvenv *env, klvlp *lp, int count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names) {
  if (count <= 0) return 0;
  lp_data *d = lp->data;
  mem_allocator *a = env_allocator(env);
  int st = 0;
  bool given = util_any_nonnull((const void *const *)names, count);
  if (given || d->colnames) {
    if ((st = lp_fit_colnames(env, lp))) return st;
    if ((st = nameset_add(a, d->colnames, count, given ? names : nullptr))) return st;
  }
  if ((st = lp_reserve_space(env, lp, count, 0, 0, 0, given ? names : nullptr, nullptr, ctype)))
    return st;
  int n0 = d->ncols;
  int64_t end = structural_end(d);
  lp_warmstart *ws = lp->warmstart;
  bool basis = lp_has_basis(lp), primal = lp_has_primal_start(lp), dual = lp_has_dual_start(lp);
  int nint = 0;
  for (int k = 0; k < count; k++) {
    int j = n0 + k;
    d->matbeg[j] = end;
    d->matcnt[j] = 0;
    double c = obj ? obj[k] : 0.0;
    double l = lb ? lb[k] : 0.0;
    double u = ub ? ub[k] : ((ctype && ctype[k] == 'B') ? 1.0 : LP_INFBOUND);
    if (l < -LP_INFBOUND) l = -LP_INFBOUND;
    if (u > LP_INFBOUND) u = LP_INFBOUND;
    d->obj[j] = c;
    d->lb[j] = l;
    d->ub[j] = u;
    if (ctype) {
      d->ctype[j] = ctype[k];
      if (ctype[k] != 'C') nint++;
    } else if (d->ctype) {
      d->ctype[j] = 'C';
    }
    if (d->colscale) d->colscale[j] = 1.0;
    if (d->orig_col) d->orig_col[j] = -1;
    if (basis) ws->cstat[j] = l > -1e17 ? 0 : (u < 1e17 ? 2 : 3);
    if (primal) ws->x[j] = 0.0;
    if (dual) ws->dj[j] = d->objsen * c;
  }
  detclock_charge(env_clock(env), 5 * (uint64_t)count);
  if (ctype || d->ctype) {
    d->nint += nint;
    lp_type_after_ctypes(lp);
  }
  if (lp_has_qp_data(lp)) qp_add_cols(lp, n0 + count);
  d->ncols += count;
  d->ncols_rng += count;
  d->ncols_slk += count;
  d->ncols_work += count;
  lp_drop_range_cols(lp, 0);
  if (d->matend)
    for (int j = n0; j < d->ncols; j++) d->matend[j] = d->matbeg[j];
  st = splx_disabled_rows_cols_added(env, lp);
  if (d->gc_store && gc_store_note_new_cols) gc_store_note_new_cols(env, lp);
  return st;
}

void splx_note_new_cols(klvlp *lp, int old_ncols, int old_ncols_slk, int count, const double *lb,
                        const double *ub) {
  if (!lp_has_factor(lp) && !lp_has_simplex_soln(lp)) return;
  splx_state *s = lp->splx;
  if (!s || !s->cstatus || count <= 0) return;
  if (s->d)
    for (int k = 0; k < count; k++) s->d[old_ncols + k] = 0.0;
  for (int v = old_ncols_slk - 1; v >= old_ncols; v--) {
    s->cstatus[v + count] = s->cstatus[v];
    if (s->cstatus[v] == 3) {
      int p = splx_indexset_find(&s->psuper, v);
      if (p >= 0) splx_indexset_set_at(&s->psuper, p, v + count);
    }
  }
  for (int k = 0; k < count; k++) {
    int status;
    if (!lb || lb[k] > -1e17)
      status = 0;
    else if (!ub || ub[k] >= 1e17)
      status = 3;
    else
      status = 2;
    s->cstatus[old_ncols + k] = status;
  }
  int m = lp->data->nrows;
  if (s->head) {
    for (int p = 0; p < m; p++)
      if (s->head[p] >= old_ncols) s->head[p] += count;
    if (s->head_pos) {
      int nvars = old_ncols_slk + count;
      for (int v = 0; v < nvars; v++) s->head_pos[v] = -1;
      for (int p = 0; p < m; p++)
        if (s->head[p] >= 0 && s->head[p] < nvars) s->head_pos[s->head[p]] = p;
    }
  }
}

int lp_new_rows(klvenv *env, klvlp *lp, int count, const double *rhs, const char *sense,
                const double *rngval, const char *const *names) {
  int st = common_start(env, lp, count);
  if (st || count == 0) return st;
  if (check_data_enabled(env)) {
    if ((st = check_senses(env, count, sense)) ||
        (st = check_range_values_given(env, count, sense, rngval)) ||
        (st = check_doubles_finite(env, count, rhs)) ||
        (st = check_doubles_finite(env, count, rngval)) ||
        (st = check_array_noop(env, count, names)))
      return st;
  }
  solpool_note_change(env, lp, 1);
  if (lp_rows_fit_in_place(lp, count, 0, sense, nullptr, nullptr)) {
    lp_discard_derived(env, lp, LPCHG_ADDROWS);
    lp_merge_log log;
    lp_merge_begin(lp, &log);
    st = lp_append_rows(env, lp, count, rhs, sense, rngval, names, 1);
    if (st)
      lp_merge_rollback(env, lp, &log);
    else
      lp_merge_commit(env, lp, &log);
    return st;
  }
  lp_pending *rec = lp->data->pending;
  cache_mark mark = cache_mark_take(rec);
  st = cache_new_rows(env, lp, count, rhs, sense, rngval, names);
  if (!st && cache_needs_flush(rec)) st = flush_pending(env, lp);
  if (st) cache_mark_restore(rec, mark);
  return st;
}

int lp_new_cols(klvenv *env, klvlp *lp, int count, const double *obj, const double *lb,
                const double *ub, const char *ctype, const char *const *names) {
  int st = common_start(env, lp, count);
  if (st || count == 0) return st;
  if (check_data_enabled(env)) {
    if ((st = check_doubles_finite(env, count, obj)) || (st = check_doubles_nan(env, count, lb)) ||
        (st = check_doubles_nan(env, count, ub)) || (st = check_ctypes(env, count, ctype)) ||
        (st = check_array_noop(env, count, names)))
      return st;
  }
  solpool_note_change(env, lp, 3);
  lp_data *d = lp->data;
  const lp_pending *p = d->pending;
  int64_t end = structural_end(d);
  bool in_place = (!p || p->empty) && (int64_t)d->colspace - count >= d->ncols_rng &&
                  d->ncols_rng == d->ncols && d->nzspace >= end + d->rng_pending;
  if (in_place) {
    int old_ncols = d->ncols, old_slk = d->ncols_slk;
    lp_discard_derived(env, lp, LPCHG_ADDCOLS);
    lp_merge_log log;
    lp_merge_begin(lp, &log);
    st = lp_append_cols(env, lp, count, obj, lb, ub, ctype, names);
    if (st) {
      lp_merge_rollback(env, lp, &log);
      return st;
    }
    lp_merge_commit(env, lp, &log);
    splx_note_new_cols(lp, old_ncols, old_slk, count, lb, ub);
    return 0;
  }
  lp_pending *rec = d->pending;
  cache_mark mark = cache_mark_take(rec);
  int probtype = lp->probtype;
  st = cache_new_cols(env, lp, count, obj, lb, ub, ctype, names);
  if (!st && ctype) lp_type_after_ctypes(lp);
  if (!st) st = splx_disabled_rows_cols_added(env, lp);
  if (st) {
    cache_mark_restore(rec, mark);
    lp->probtype = probtype;
  }
  return st;
}
