// The dual simplex record: preparation for a run, limits and tolerances,
// release and invalidation.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/dynrows.h"
#include "simplex/ratio.h"
#include "simplex/splx.h"

namespace {

// Variables the per-variable arrays are sized for: every matrix column and
// every logical the problem's slack list can hold (slacks and artificials).
int var_capacity(const lp_data *d) {
  int64_t n = (int64_t)d->ncols_rng + (int64_t)(d->rowspace > d->nrows ? d->rowspace : d->nrows);
  if (n < d->ncols_work) n = d->ncols_work;
  return n > 2147483647 ? 2147483647 : (int)n;
}

void free_arrays(klvenv *env, dual_work *dw) {
  ratio_work_free(env, &dw->ratio);
  svec_packed_free(env, &dw->btran_row);
  svec_indexed_free(env, &dw->pivot_row);
  svec_indexed_free(env, &dw->flip_ftran);
  svec_packed_free(env, &dw->flip_column);
  svec_packed_free(env, &dw->flip_list);
  env_free_and_null(env, dw->work_ints);
  env_free_and_null(env, dw->aux_value);
  env_free_and_null(env, dw->aux_infeasible);
  env_free_and_null(env, dw->aux_feasible);
  env_free_and_null(env, dw->signed_djs);
  env_free_and_null(env, dw->work_cost);
  env_free_and_null(env, dw->dual_marks);
  env_free_and_null(env, dw->rejected_list);
  env_free_and_null(env, dw->col_scratch);
  env_free_and_null(env, dw->dual_norms);
  env_free_and_null(env, dw->block);
  env_free_and_null(env, dw->aux);
}

}  // namespace

void dual_free_work(klvenv *env, klvlp *lp) {
  if (!lp || !lp->dual_work) return;
  dual_work *dw = lp->dual_work;
  dual_price_steep_free(env, lp);
  dual_price_full_free(env, lp);
  dynrows_free(env, lp);
  free_arrays(env, dw);
  env_free_and_null(env, lp->dual_work);
}

void dual_clear_work_flag(klvlp *lp) {
  if (lp && lp->dual_work) {
    lp->dual_work->work_flag = 0;
    lp->dual_work->signed_djs_valid = 0;
  }
}

void dual_invalidate_signed_djs(klvlp *lp) {
  if (lp && lp->dual_work) lp->dual_work->signed_djs_valid = 0;
}

void dual_invalidate_norms(klvlp *lp) {
  if (lp && lp->dual_work && lp->dual_work->dual_norms) lp->dual_work->dual_norms->valid = 0;
  dual_norms_invalidate(lp);
}

void dual_free_aux_record(klvenv *env, klvlp *lp) {
  if (lp && lp->dual_work) {
    env_free_and_null(env, lp->dual_work->aux);
    dynrows_free(env, lp);
  }
}

int dual_work_prepare(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  const int m = d->nrows, nvars = var_capacity(d), nmat = d->ncols_rng;
  const int mm = m > nvars ? m : nvars;
  detclock *clock = env_clock(env);
  uint64_t units = 0;
  dual_work *dw = lp->dual_work;
  if (dw && (dw->nrows != m || dw->nvars != nvars)) {
    dual_free_work(env, lp);
    dw = nullptr;
  }
  const int off = param_int(env, 1054) == 0;
  int st = 0;
  if (!dw) {
    dw = (dual_work *)env_calloc(env, 1, sizeof(dual_work));
    if (!dw) return KLVERR_NO_MEMORY;
    lp->dual_work = dw;
    uint64_t total = 0;
    int64_t bsz = price_bias_size(m);
    if (bsz < 0 || !mem_size_add(&total, {{1, bsz}, {1, price_candheap_size(nmat)}})) {
      st = KLVERR_NO_MEMORY;
    } else {
      dw->block = env_alloc(env, total ? (size_t)total : 1);
      if (!dw->block) st = KLVERR_NO_MEMORY;
    }
    if (!st) {
      price_bias_init(&dw->bias, dw->block, m, m, d->ncols, off, clock);
      price_candheap_init(&dw->candidates, (char *)dw->block + mem_round16((uint64_t)bsz), nmat,
                          nullptr);
      dw->nrows = m;
      dw->nvars = nvars;
      dw->signed_djs_valid = 0;
      dw->rejected_count = 0;
      dw->dual_marks = env_calloc_array<int>(env, m > 0 ? m : 1);
      dw->rejected_list = env_alloc_array<int>(env, m > 0 ? m : 1);
      dw->rejected_capacity = m;
      dw->work_cost = env_alloc_array<double>(env, nvars > 0 ? nvars : 1);
      dw->signed_djs = env_alloc_array<double>(env, nvars > 0 ? nvars : 1);
      dw->aux_value = env_calloc_array<double>(env, nvars > 0 ? nvars : 1);
      dw->aux_feasible = env_calloc_array<int>(env, nvars > 0 ? nvars : 1);
      dw->aux_infeasible = env_calloc_array<int>(env, nvars > 0 ? nvars : 1);
      dw->work_ints = env_calloc_array<int>(env, mm > 0 ? mm : 1);
      dw->col_scratch = env_calloc_array<double>(env, mm > 0 ? mm : 1);
      dw->dual_norms = (dual_norm_record *)env_calloc(env, 1, sizeof(dual_norm_record));
      if (!dw->dual_marks || !dw->rejected_list || !dw->work_cost || !dw->signed_djs ||
          !dw->aux_value || !dw->aux_feasible || !dw->aux_infeasible || !dw->work_ints ||
          !dw->col_scratch || !dw->dual_norms)
        st = KLVERR_NO_MEMORY;
    }
    if (!st) st = svec_packed_alloc(env, &dw->flip_list, nvars > 0 ? nvars : 1);
    if (!st) st = svec_packed_alloc(env, &dw->flip_column, m > 0 ? m : 1);
    if (!st) st = svec_indexed_alloc(env, &dw->flip_ftran, m > 0 ? m : 1);
    if (!st) st = svec_indexed_alloc(env, &dw->pivot_row, nvars > 0 ? nvars : 1);
    if (!st) st = svec_packed_alloc(env, &dw->btran_row, m > 0 ? m : 1);
    if (!st) st = ratio_work_create(env, &dw->ratio, nvars > 0 ? nvars : 1);
    if (st) {
      dual_free_work(env, lp);
      return st;
    }
    dw->flip_ftran.nnz = 0;
    dw->pivot_row.nnz = 0;
    units += 2 * (uint64_t)mm;
  } else {
    price_bias_init(&dw->bias, nullptr, m, m, d->ncols, off, clock);
    price_candheap_init(&dw->candidates, (char *)dw->block + mem_round16((uint64_t)price_bias_size(m)),
                        nmat, nullptr);
    if (dw->rejected_count != 0) {
      for (int i = 0; i < m; i++) dw->dual_marks[i] = 0;
      dw->rejected_count = 0;
    }
    svec_indexed_clear(&dw->flip_ftran, clock);
    svec_indexed_clear(&dw->pivot_row, clock);
  }
  dw->candidates.mode = PRICE_CANDHEAP_IDLE;
  dw->dual_mode = 0;
  dw->rule = 0;
  dw->refresh_hold = 0;
  dw->refresh_pending = SPLX_BI;
  dw->feas_tol = 0;
  dw->feas_tol_p1 = 1e-7;
  dw->feas_adjusted = 0;
  dw->opt_tol = dw->dual_tol_base = dw->dual_tol = 0;
  dw->btran_row.len = 0;
  splx_perturb_init(&dw->perturb, env);
  splx_progress_init(&dw->progress, env, lp, 2);
  dw->long_step_mode = param_int(env, 1051);
  dw->flip_list.len = 0;
  dw->flip_column.len = 0;
  dw->norms_reset = 0;
  dw->factor_count_seen = -1;
  dw->cleanup_run = 0;
  dw->start_installed = 0;
  dw->counter_a = 0;
  dw->counter_b = SPLX_BI;
  // The ratio-test settings of a run (no result, column-count preference,
  // pivot tolerance 1e-8, Harris tolerance EPOPT), then the long-step decision.
  ratio_work *rw = dw->ratio;
  ratio_init_dual_record(env, rw, lp);
  rw->eps = param_dbl(env, KLV_PARAM_EPOPT);
  rw->perturb = &dw->perturb;
  const int advind = splx_param_int(env, KLV_PARAM_ADVIND);
  dw->advanced_start = 0;
  if (dw->long_step_mode == 2) {
    rw->select_until_iter = SPLX_BL;
  } else if (dw->long_step_mode == -1) {
    if (advind != 0 && (lp_has_basis(lp) || lp_has_dual_start(lp))) {
      rw->select_until_iter = 0;
    } else {
      int64_t boxed = d->ncols_rng - d->ncols;
      for (int j = 0; j < d->ncols; j++)
        if (d->lb[j] > -SPLX_INF && d->ub[j] < SPLX_INF) boxed++;
      units += 2 * (uint64_t)d->ncols;
      if (boxed <= (d->ncols_slk) / 2) {
        rw->select_until_iter = 0;
      } else {
        int nz = 0;
        double big = 0;
        for (int j = 0; j < d->ncols; j++) {
          const double c = d->obj[j] < 0 ? -d->obj[j] : d->obj[j];
          if (c != 0) nz++;
          if (c > big) big = c;
        }
        units += (uint64_t)d->ncols;
        if (nz > 1 && big < 1e9) rw->select_until_iter = m;
      }
    }
  } else {
    rw->select_until_iter = 0;
  }
  if (!dw->signed_djs_valid) {
    for (int j = 0; j < nmat; j++) dw->work_cost[j] = d->obj[j];
    for (int j = nmat; j < nvars; j++) dw->work_cost[j] = 0;
    units += (uint64_t)nvars;
  }
  dw->dual_norms->norm = nullptr;
  dw->dual_norms->second = nullptr;
  detclock_charge(clock, units);
  return 0;
}

void dual_set_limits(klvenv *env, klvlp *lp, int rule) {
  splx_work *w = lp->splx_work;
  dual_work *dw = lp->dual_work;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  if (w) {
    w->itlim = param_long(env, KLV_PARAM_ITLIM);
    w->timelim = param_dbl(env, KLV_PARAM_TILIM);
    w->sing_tol = param_dbl(env, KLV_PARAM_SINGTOL);
    w->sing_limit = param_int(env, KLV_PARAM_SINGLIM);
    w->objlim = d->objsen == -1 ? -param_dbl(env, KLV_PARAM_OBJLLIM)
                                : param_dbl(env, KLV_PARAM_OBJULIM);
    int level = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
    const int sl = param_int(env, KLV_PARAM_SINGLIM);
    if (sl != 0 && sl <= level) level = sl - 1;
    w->sing_fix_after = level;
    w->reject_limit = m < 100 ? 5 : m < 1000 ? 10 : m < 10000 ? 20 : 35;
  }
  if (dw) {
    dw->feas_tol = param_dbl(env, KLV_PARAM_EPRHS);
    dw->opt_tol = param_dbl(env, KLV_PARAM_EPOPT);
    double t = dw->opt_tol;
    if (d->tol_adaptive && d->dtol > 0 && d->dtol < t) t = d->dtol;
    dw->dual_tol_base = dw->dual_tol = t;
    if (lp->warmstart && splx_param_int(env, KLV_PARAM_ADVIND) != 0) dw->norms_reset = 1;
    dw->advanced_start = lp->warmstart && splx_param_int(env, KLV_PARAM_ADVIND) != 0 &&
                         (lp_has_basis(lp) || lp_has_dual_start(lp) || lp_has_primal_start(lp));
    dw->rule = rule;
  }
}

// ---------------------------------------------------------------- row pivot values

int dual_status_from_stop(klvlp *lp, int code) {
  if (code != KLV_STAT_ABORT_IT_LIM && code != KLV_STAT_ABORT_TIME_LIM &&
      code != KLV_STAT_ABORT_USER && code != KLV_STAT_ABORT_DETTIME_LIM)
    return code;
  if (!lp) return code;
  lp->solstat = code;
  if (lp->splx && lp->dual_work) {
    lp->splx->pfeas = 0;
    lp->splx->dfeas = lp->dual_work->dual_mode == 1 ? 0 : 1;
  }
  return 0;
}

namespace {

// Position of basis row r in the dual superbasic set, -1 when it is none.
int dual_super_at(const splx_state *s, int r) {
  return s->dsuper.size > 0 && s->dsuper.values ? splx_indexset_find(&s->dsuper, r) : -1;
}

}  // namespace

int dual_leave_status(const klvlp *lp, int row, int dir, double *theta_max) {
  if (theta_max) *theta_max = 1e75;
  if (!lp || !lp->data || !lp->splx || !lp->splx->head || row < 0 || row >= lp->data->nrows)
    return -1;
  const splx_state *s = lp->splx;
  const int k = dual_super_at(s, row);
  if (k < 0) return dir == 'I' ? 0 : 2;
  const double v = s->dsuper.values[k];
  int status = v >= 0 ? 0 : 2;
  if (theta_max) {
    if (v >= 0 && dir == 'D') *theta_max = v;
    if (v < 0 && dir == 'I') *theta_max = -v;
  }
  // A slack or artificial leaves at its lower bound.
  if (s->head[row] >= lp->data->ncols_rng) status = 0;
  return status;
}

void dual_row_infeasibility(const klvlp *lp, int row, int *dir, double *delta) {
  int d = 'D';
  double f = 0.0;
  if (lp && lp->data && lp->splx && lp->splx->xB && lp->splx->basic_lb && lp->splx->basic_ub &&
      row >= 0 && row < lp->data->nrows) {
    const splx_state *s = lp->splx;
    const double x = s->xB[row], l = s->basic_lb[row], u = s->basic_ub[row];
    const int mode = lp->dual_work ? lp->dual_work->dual_mode : 2;
    if (mode != 2) {
      f = std::fabs(x);
      d = x < 0 ? 'I' : 'D';
    } else {
      const int k = dual_super_at(s, row);
      if (k < 0) {
        if (l > x) {
          f = l - x;
          d = 'I';
        } else {
          f = x - u;
        }
      } else if (s->dsuper.values[k] >= 0) {
        f = std::fabs(l - x);
        d = l > x ? 'I' : 'D';
      } else {
        f = std::fabs(x - u);
        d = x > u ? 'D' : 'I';
      }
    }
  }
  if (dir) *dir = d;
  if (delta) *delta = f;
}
