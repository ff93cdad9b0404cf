// Array capacities of a problem, its range columns and its slack list.
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"

namespace {

// Reallocates an existing array to n elements; the block is kept on failure.
template <class T> bool regrow(klvenv *env, T *&array, int64_t n) {
  if (!array) return true;
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *p = (T *)env_realloc(env, array, (size_t)n * sizeof(T));
  if (!p) return false;
  array = p;
  return true;
}

// Reallocates one of the problem's arrays handed in through a caller's
// variable: the variable must hold the problem's array.
template <class T> int regrow_own(klvenv *env, T *&field, T **caller, int64_t n, bool required) {
  if (!field && !required) return 0;
  if (!caller) return KLVERR_NULL_POINTER;
  if (*caller != field) return LPSTAT_NOT_OWN_ARRAY;
  bool ok = regrow(env, field, n);
  *caller = field;
  return ok ? 0 : KLVERR_NO_MEMORY;
}

}  // namespace

int lp_warmstart_grow(klvenv *env, lp_warmstart *ws, int old_cols, int old_rows, int new_cols,
                      int new_rows) {
  if (!ws) return 0;
  if (new_cols < 0 || new_rows < 0) return KLVERR_NO_MEMORY;
  if (old_cols < new_cols) {
    if (!regrow(env, ws->cstat, new_cols) || !regrow(env, ws->x, new_cols) ||
        !regrow(env, ws->dj, new_cols) || !regrow(env, ws->cpnorm, new_cols) ||
        !regrow(env, ws->work_col1, new_cols) || !regrow(env, ws->work_col2, new_cols))
      return KLVERR_NO_MEMORY;
  }
  if (old_rows < new_rows) {
    if (!regrow(env, ws->rstat, new_rows) || !regrow(env, ws->slack, new_rows) ||
        !regrow(env, ws->pi, new_rows) || !regrow(env, ws->rpnorm, new_rows) ||
        !regrow(env, ws->dnorm, new_rows) || !regrow(env, ws->dnorm_head, new_rows) ||
        !regrow(env, ws->work_row, new_rows))
      return KLVERR_NO_MEMORY;
  }
  return 0;
}

int lp_grow_space(klvenv *env, klvlp *lp, double **obj, double **rhs, char **sense,
                  int64_t **matbeg, int **matcnt, int **matind, double **matval, double **lb,
                  double **ub, double **rngval, char **ctype, int new_colspace, int new_rowspace,
                  int64_t new_nzspace) {
  if (new_colspace < 1 || new_rowspace < 1 || new_nzspace < 1) return LPSTAT_BAD_CAPACITY;
  lp_data *d = lp->data;
  bool cols = new_colspace > d->colspace;
  bool rows = new_rowspace > d->rowspace;
  bool nzs = new_nzspace > d->nzspace;
  if (cols)
    lp_discard_derived(env, lp, LPCHG_COLSPACE);
  else if (nzs)
    lp_discard_derived(env, lp, LPCHG_NZSPACE);
  int st = lp_warmstart_grow(env, lp->warmstart, d->colspace, d->rowspace,
                             cols ? new_colspace : d->colspace, rows ? new_rowspace : d->rowspace);
  if (st) return st;
  if (cols) {
    int64_t n = new_colspace;
    if ((st = regrow_own(env, d->obj, obj, n, true)) ||
        (st = regrow_own(env, d->matbeg, matbeg, n, true)) ||
        (st = regrow_own(env, d->matcnt, matcnt, n, true)) ||
        (st = regrow_own(env, d->lb, lb, n, true)) || (st = regrow_own(env, d->ub, ub, n, true)))
      return st;
    if (!regrow(env, d->matend, n)) return KLVERR_NO_MEMORY;
    if (d->ctype && (st = regrow_own(env, d->ctype, ctype, n, true))) return st;
    bool active = d->colscale_act && d->colscale_act == d->colscale;
    if (!regrow(env, d->colscale, n)) return KLVERR_NO_MEMORY;
    if (active) d->colscale_act = d->colscale;
    // Further per-column arrays of the data.
    if (!regrow(env, d->lb_aux, n) || !regrow(env, d->ub_aux, n) || !regrow(env, d->orig_col, n))
      return KLVERR_NO_MEMORY;
  }
  if (rows) {
    int64_t n = new_rowspace;
    if ((st = regrow_own(env, d->rhs, rhs, n, true)) ||
        (st = regrow_own(env, d->sense, sense, n, true)))
      return st;
    if (!regrow(env, d->slack_row, n) || !regrow(env, d->slack_val, n)) return KLVERR_NO_MEMORY;
    if (d->rngval && (st = regrow_own(env, d->rngval, rngval, n, true))) return st;
    bool active = d->rowscale_act && d->rowscale_act == d->rowscale;
    if (!regrow(env, d->rowscale, n)) return KLVERR_NO_MEMORY;
    if (active) d->rowscale_act = d->rowscale;
    if (!regrow(env, d->orig_row, n)) return KLVERR_NO_MEMORY;
  }
  if (nzs) {
    if ((st = regrow_own(env, d->matind, matind, new_nzspace, true)) ||
        (st = regrow_own(env, d->matval, matval, new_nzspace, true)))
      return st;
  }
  if (cols && lp_has_qp_data(lp) && (st = qp_grow_columns(env, lp, new_colspace))) return st;
  if (cols) d->colspace = new_colspace;
  if (rows) d->rowspace = new_rowspace;
  if (nzs) d->nzspace = new_nzspace;
  return 0;
}

int lp_normalize_columns(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  if (!d->matend) {
    d->matend = env_alloc_array<int64_t>(env, d->colspace);
    if (!d->matend) return KLVERR_NO_MEMORY;
  }
  for (int j = 0; j < d->ncols_rng; j++) {
    if (d->lb[j] < -LP_INFBOUND) d->lb[j] = -LP_INFBOUND;
    if (d->ub[j] > LP_INFBOUND) d->ub[j] = LP_INFBOUND;
    d->matend[j] = d->matbeg[j] + d->matcnt[j];
  }
  detclock_charge(env_clock(env), 5 * (uint64_t)d->ncols_rng);
  return 0;
}

int lp_build_range_cols(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  int st = 0;
  int built = 0;
  if (d->rngval) {
    bool scaled = lp_is_scaled(lp);
    bool factors = d->rowscale && d->colscale;
    int64_t next = d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
    for (int i = 0; i < d->nrows; i++) {
      if (d->sense[i] != 'R') continue;
      int k = d->ncols + built;
      if (k >= d->colspace || next >= d->nzspace) {
        st = LPSTAT_NO_RANGE_ROOM;
        break;
      }
      d->matbeg[k] = next;
      d->matcnt[k] = 1;
      d->matind[next] = i;
      d->matval[next] = -1.0;
      next++;
      d->obj[k] = 0.0;
      d->lb[k] = d->ub[k] = 0.0;
      if (factors) d->colscale[k] = 1.0 / d->rowscale[i];
      double r = d->rngval[i];
      if (!scaled) {
        if (r > 0)
          d->ub[k] = r;
        else
          d->lb[k] = r;
      } else {
        double f = d->colscale_act[k];
        if (r > 0)
          d->ub[k] = r >= LP_INFBOUND ? LP_INFBOUND : r * f;
        else
          d->lb[k] = r <= -LP_INFBOUND ? -LP_INFBOUND : r * f;
      }
      if (d->ctype) d->ctype[k] = 'C';
      built++;
    }
  }
  detclock_charge(env_clock(env), 8 * (uint64_t)d->nrows);
  if (!st) {
    d->ncols_rng = d->ncols + built;
    d->rng_pending = 0;
    if (d->matend) {
      for (int j = d->ncols; j < d->ncols_rng; j++) {
        if (d->lb[j] < -LP_INFBOUND) d->lb[j] = -LP_INFBOUND;
        if (d->ub[j] > LP_INFBOUND) d->ub[j] = LP_INFBOUND;
        d->matend[j] = d->matbeg[j] + d->matcnt[j];
      }
      detclock_charge(env_clock(env), 5 * (uint64_t)built);
    } else {
      st = lp_normalize_columns(env, lp);
    }
  }
  if (st) env_free_and_null(env, d->matend);
  return st;
}

void lp_drop_range_cols(klvlp *lp, int n) {
  lp_data *d = lp->data;
  d->slacks_valid = 0;
  d->rng_pending += (d->ncols_rng - d->ncols) + n;
  d->ncols_slk -= n;
  d->ncols_work = d->ncols_slk;
  d->ncols_rng = d->ncols;
}

int lp_build_slack_list(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  if (!d->slack_row || !d->slack_val) {
    env_free_and_null(env, d->slack_row);
    env_free_and_null(env, d->slack_val);
    d->slack_row = env_alloc_array<int>(env, d->rowspace);
    d->slack_val = env_alloc_array<double>(env, d->rowspace);
    if (!d->slack_row || !d->slack_val) {
      env_free_and_null(env, d->slack_row);
      env_free_and_null(env, d->slack_val);
      return KLVERR_NO_MEMORY;
    }
  }
  int n = 0;
  for (int i = 0; i < d->nrows; i++) {
    char s = d->sense[i];
    if (s == 'L' || s == 'G') {
      d->slack_row[n] = i;
      d->slack_val[n] = s == 'L' ? 1.0 : -1.0;
      n++;
    }
  }
  d->ncols_slk = d->ncols_work = d->ncols_rng + n;
  d->slacks_valid = 1;
  detclock_charge(env_clock(env), 3 * (uint64_t)d->nrows);
  return 0;
}

void lp_invalidate_slack_list(klvlp *lp) {
  if (lp && lp->data) lp->data->slacks_valid = 0;
}
