// Changing matrix coefficients: one entry (also the rhs, objective, objective
// constant and range values through special indices) and lists of entries.
// Entries that are not stored yet go to the coefficient cache of the
// pending-additions record, which the next problem_check merges.
#include <cmath>

#include "env/detclock.h"
#include "lp/lpmodify.h"
#include "lp/lpstate.h"
#include "mip/mipext.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/lputil.h"

namespace {

using namespace lpmod;

bool cache_holds_coefs(const lp_data *d) {
  const lp_pending *p = d->pending;
  return p && !p->empty && p->nnz > 0;
}

bool matrix_empty(const lp_data *d) {
  for (int j = 0; j < d->ncols; j++)
    if (d->matcnt[j] > 0) return false;
  return true;
}

// An empty matrix is held unscaled and without factors.
void unscale_if_empty(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  if (matrix_empty(d)) lp_drop_scaling(env, lp);
  detclock_charge(env_clock(env), (uint64_t)d->ncols);
}

// Index test of lp_chg_coef.
int coef_indices_ok(klvenv *env, const klvlp *lp, int i, int j) {
  if (i < -1 || j < -2 || i >= lp_get_numrows(env, lp) || j >= lp_get_numcols(env, lp))
    return KLVERR_INDEX_RANGE;
  if (i == -1 && j == -2) return KLVERR_NO_RHS_IN_OBJ;
  return 0;
}

// Sets one stored matrix entry (i, j), both indices of stored items.
int change_matrix_entry(klvenv *env, klvlp *lp, int i, int j, double v) {
  lp_data *d = lp->data;
  int found = 0;
  int64_t pos = 0;
  lp_col_find_row(d, i, j, &found, &pos, env_clock(env));
  double stored = lp_is_scaled(lp) ? v / (d->rowscale_act[i] * d->colscale_act[j]) : v;
  bool zero = stored == 0.0;
  if (zero) v = stored = 0.0;
  if (!found && (!zero || cache_holds_coefs(d))) return cache_new_nzs(env, lp, 1, &i, &j, &v);
  // The kind: the factor and the simplex state stay unless column j is basic.
  const splx_state *s = lp->splx;
  bool basic = s && s->cstatus && s->cstatus[j] == 1;
  bool keeps = (lp_has_simplex_soln(lp) || lp_has_factor(lp)) && !basic;
  lp_discard_derived(env, lp, keeps ? LPCHG_COEF : LPCHG_COEFLIST);
  double delta = 0.0;
  if (found) {
    double old = d->matval[pos];
    if (!zero) {
      d->matval[pos] = stored;
      delta = stored - old;
    } else {
      delta = -old;
      int64_t end = d->matbeg[j] + d->matcnt[j];
      for (int64_t p = pos; p + 1 < end; p++) {
        d->matind[p] = d->matind[p + 1];
        d->matval[p] = d->matval[p + 1];
      }
      d->matcnt[j]--;
      if (d->matend) d->matend[j] = d->matbeg[j] + d->matcnt[j];
      if (lp_has_bound_kinds(lp)) {
        const splx_work *w = lp->splx_work;
        if (!w->colmarks || j >= w->ncolmarks || w->colmarks[j] != 2) lp->splx_work->active_nonzeros--;
      }
      detclock_charge(env_clock(env), 4 * (uint64_t)(end - pos));
    }
  }
  if (delta != 0.0) {
    lp_warmstart *ws = lp->warmstart;
    if (lp_has_primal_start(lp)) {
      double dx = delta * ws->x[j];
      char sense = d->sense[i];
      if (dx != 0.0) ws->slack[i] += (sense == 'G' || sense == 'R') ? dx : -dx;
    }
    if (lp_has_dual_start(lp)) {
      double dd = delta * ws->pi[i];
      if (dd != 0.0) ws->dj[j] -= d->objsen * dd;
    }
  }
  unscale_if_empty(env, lp);
  return 0;
}

}  // namespace

int lp_chg_coef(klvenv *env, klvlp *lp, int i, int j, double v) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = coef_indices_ok(env, lp, i, j);
  if (st) return st;
  solpool_note_change(env, lp, 1);
  lp_data *d = lp->data;
  if (i == -1) {
    if (j >= 0) return lp_chg_obj(env, lp, 1, &j, &v);
    if (check_data_enabled(env) && (st = check_doubles_finite(env, 1, &v))) return st;
    if (v != d->objoffset) {
      lp_discard_derived(env, lp, LPCHG_OBJOFFSET);
      d->objoffset = v;
    }
    return 0;
  }
  if (j == -1) return lp_chg_rhs(env, lp, 1, &i, &v);
  if (j == -2) return lp_chg_rngval(env, lp, 1, &i, &v);
  if (i >= d->nrows || j >= d->ncols) return cache_new_nzs(env, lp, 1, &i, &j, &v);
  return change_matrix_entry(env, lp, i, j, v);
}

int lp_chg_coeflist(klvenv *env, klvlp *lp, int64_t cnt, const int *rows, const int *cols,
                    const double *vals) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!rows || !cols || !vals) return KLVERR_NULL_POINTER;
  if (check_data_enabled(env) && (st = check_doubles_finite(env, cnt, vals))) return st;
  if (cnt <= 2) {
    // Both entries are checked before either is applied.
    for (int64_t k = 0; k < cnt; k++)
      if ((st = coef_indices_ok(env, lp, rows[k], cols[k]))) return st;
    if (cnt == 2 && rows[0] == rows[1] && cols[0] == cols[1]) return KLVERR_DUP_ENTRY;
    solpool_note_change(env, lp, 1);
    for (int64_t k = 0; k < cnt && !st; k++) st = lp_chg_coef(env, lp, rows[k], cols[k], vals[k]);
    return st;
  }
  lp_data *d = lp->data;
  int R = lp_get_numrows(env, lp), C = lp_get_numcols(env, lp);
  // Every index, always: the buckets below are addressed by them.
  for (int64_t k = 0; k < cnt; k++) {
    if (rows[k] < 0 || rows[k] >= R) return check_index_failure(env, CHECK_KIND_ROW, rows[k]);
    if (cols[k] < 0 || cols[k] >= C) return check_index_failure(env, CHECK_KIND_COL, cols[k]);
  }
  work_array<int64_t> begin(env);
  work_array<int> count(env), mark(env), bucket(env);
  if (!begin.calloc((int64_t)C + 1) || !count.calloc(C) || !mark.alloc(R) || !bucket.alloc(cnt))
    return KLVERR_NO_MEMORY;
  for (int i = 0; i < R; i++) mark[i] = -1;
  // Bucket the entries by column, list order kept within a column.
  for (int64_t k = 0; k < cnt; k++) count[cols[k]]++;
  for (int j = 0; j < C; j++) begin[j + 1] = begin[j] + count[j];
  for (int j = 0; j < C; j++) count[j] = 0;
  for (int64_t k = 0; k < cnt; k++) bucket[begin[cols[k]] + count[cols[k]]++] = (int)k;
  // Repeated (row, column) pairs, and the entries that replace stored ones.
  int64_t fresh = cnt;
  for (int j = 0; j < C; j++) {
    int64_t b = begin[j], e = begin[j + 1];
    if (b == e) continue;
    bool repeat = false;
    for (int64_t t = b; t < e; t++) {
      int &m = mark[rows[bucket[t]]];
      if (m >= 0) repeat = true;
      m = bucket[t];
    }
    if (!repeat && j < d->ncols)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
        if (mark[d->matind[p]] >= 0) fresh--;
    for (int64_t t = b; t < e; t++) mark[rows[bucket[t]]] = -1;
    if (repeat) return KLVERR_DUP_ENTRY;
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)cnt + (uint64_t)C);
  solpool_note_change(env, lp, 1);
  if (fresh == cnt) return cache_new_nzs(env, lp, cnt, rows, cols, vals);
  work_array<int> nrow(env), ncol(env);
  work_array<double> nval(env);
  if (!nrow.alloc(fresh) || !ncol.alloc(fresh) || !nval.alloc(fresh)) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_COEFLIST);
  bool cached = cache_holds_coefs(d);
  const double *r = lp_is_scaled(lp) ? d->rowscale_act : nullptr;
  const double *c = r ? d->colscale_act : nullptr;
  int64_t m = 0;
  uint64_t work = 0;
  for (int j = 0; j < C; j++) {
    int64_t b = begin[j], e = begin[j + 1];
    if (b == e) continue;
    for (int64_t t = b; t < e; t++) mark[rows[bucket[t]]] = bucket[t];
    if (j < d->ncols) {
      bool compact = false;
      int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
      for (int64_t p = beg; p < end; p++) {
        int i = d->matind[p];
        int k = mark[i];
        if (k < 0) continue;
        double v = r ? vals[k] / (r[i] * c[j]) : vals[k];
        if (v == 0.0) {
          d->matval[p] = 0.0;
          compact = true;
        } else {
          d->matval[p] = v;
        }
        mark[i] = -1;
      }
      if (compact) {
        int64_t w = beg;
        for (int64_t p = beg; p < end; p++) {
          if (d->matval[p] == 0.0) continue;
          d->matind[w] = d->matind[p];
          d->matval[w++] = d->matval[p];
        }
        d->matcnt[j] = (int)(w - beg);
        if (d->matend) d->matend[j] = w;
      }
      work += (uint64_t)(end - beg);
    }
    // Listed entries without a stored place.  For a pending column a zero
    // still goes to the cache when it holds entries: it must override them.
    for (int64_t t = b; t < e; t++) {
      int k = bucket[t];
      int i = rows[k];
      if (mark[i] < 0) continue;
      mark[i] = -1;
      if (vals[k] == 0.0 && !cached) continue;
      nrow[m] = i;
      ncol[m] = j;
      nval[m++] = vals[k];
    }
  }
  detclock_charge(env_clock(env), work + 2 * (uint64_t)cnt);
  if (m > 0 && (st = cache_new_nzs(env, lp, m, nrow.data, ncol.data, nval.data))) return st;
  unscale_if_empty(env, lp);
  return 0;
}
