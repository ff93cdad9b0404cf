// Changing the linear objective: coefficients (also as seen on the kept
// presolved problem), sense, constant, the whole objective at once, and
// freeing the primal pricing norms.
#include "env/detclock.h"
#include "env/params.h"
#include "lp/lpmodify.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/argcheck.h"
#include "util/cache.h"

// Provided by presolve, MIP data and QP (presolve/presolve.h, mip/mipext.h,
// qp/qp.h).  Without presolve an objective change under a MIP presolve record
// cannot be passed on (the presolved problem is dropped) and KLVprechgobj
// cannot translate; without the type change or the quadratic objective
// services a quadratic problem's objective cannot be zeroed (1811).
#pragma weak pre_crush_form
#pragma weak pre_reduce_form
#pragma weak mip_chg_probtype
#pragma weak qp_copy_quad

namespace {

using namespace lpmod;

const char *const WARN_OBJ = "Warning: Changing obj. of the presolved model fails.\n";
const char *const WARN_PRE_OBJ = "Warning: Changing the objective of the presolved model fails.\n";

// Whether the list can be passed on to the presolved problem.
bool obj_change_passes(const klvlp *lp, const pre_record *pre, int64_t cnt, const int *ind) {
  const klvlp *P = pre->presolved;
  if (!P || !lp_is_valid(P) || pre->reduction >= PRE_REDUCE_DUAL_ONLY) return false;
  if (pre->mip_mark) return true;
  if (!pre->col_map) return false;
  int n = lp->data->ncols < pre->orig_ncols ? lp->data->ncols : pre->orig_ncols;
  for (int64_t k = 0; k < cnt; k++) {
    int j = ind[k];
    if (j < 0 || j >= n || pre->col_map[j] < 0 || pre->col_map[j] >= P->data->ncols) return false;
  }
  return true;
}

// Applies the list to the kept presolved problem.
int pre_mirror_obj(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const double *val) {
  pre_record *pre = lp->presolve;
  klvlp *P = pre->presolved;
  const lp_data *d = lp->data;
  int n = d->ncols;
  int64_t room = (d->ncols_rng > P->data->ncols_rng ? d->ncols_rng : P->data->ncols_rng) + 1;
  if (room < cnt) room = cnt;
  work_array<int> oind(env);
  work_array<double> oval(env);
  if (!oind.alloc(room) || !oval.alloc(room)) return KLVERR_NO_MEMORY;
  int64_t m = 0;
  double constant = 0.0;
  if (pre->mip_mark) {
    if (!pre_crush_form) return KLVERR_PRESLV_CRUSHFORM;
    work_array<int> all(env);
    work_array<double> full(env);
    if (!all.alloc(n) || !full.alloc(n)) return KLVERR_NO_MEMORY;
    for (int j = 0; j < n; j++) {
      all[j] = j;
      full[j] = user_obj(lp, j);
    }
    for (int64_t k = 0; k < cnt; k++) {
      if (ind[k] >= n) return KLVERR_PRESLV_CRUSHFORM;  // pending column
      full[ind[k]] = val[k];
    }
    detclock_charge(env_clock(env), 3 * (uint64_t)cnt + (uint64_t)n);
    int st = pre_crush_form(env, lp, n, all.data, full.data, &m, &constant, oind.data, oval.data, 1);
    if (st) return st;
    if (m < 0 || m > room) return KLVERR_PRESLV_CRUSHFORM;
  } else {
    // Each presolved coefficient moves by the change of its original one,
    // computed from the presolved coefficients as they are now.
    for (int64_t k = 0; k < cnt; k++) {
      int j = ind[k], q = pre->col_map[j];
      oind[k] = q;
      oval[k] = user_obj(P, q) + (val[k] - user_obj(lp, j));
    }
    m = cnt;
    detclock_charge(env_clock(env), 7 * (uint64_t)cnt);
  }
  int st = lp_chg_obj(env, P, m, oind.data, oval.data);
  if (!st && constant != 0.0) {
    P->data->objoffset = d->objoffset + constant;
    pre->objoffset = P->data->objoffset;
  }
  return st;
}

}  // namespace

int lp_chg_obj(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const double *val) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!ind || !val) return KLVERR_NULL_POINTER;
  int ncols = lp_get_numcols(env, lp);
  if ((st = check_index_range(env, CHECK_KIND_COL, ncols, cnt, ind))) return st;
  if (check_data_enabled(env) && ((st = check_index_list(env, CHECK_KIND_COL, ncols, cnt, ind)) ||
                                  (st = check_doubles_finite(env, cnt, val))))
    return st;
  solpool_note_change(env, lp, 2);
  if (pre_record *pre = kept_presolve(lp)) {
    bool ok = obj_change_passes(lp, pre, cnt, ind);
    detclock_charge(env_clock(env), 2 * (uint64_t)cnt);
    pre->state = ok ? PRE_STATE_KEEP : PRE_STATE_NONE;
    if (ok && (st = pre_mirror_obj(env, lp, cnt, ind, val))) {
      pre->state = PRE_STATE_NONE;
      if (st != KLVERR_PRESLV_CRUSHFORM) return st;
      st = 0;
    }
    if (pre->state == PRE_STATE_NONE) drop_presolved(env, lp, WARN_OBJ);
  }
  lp_data *d = lp->data;
  bool signalled = false;
  for (int64_t k = 0; k < cnt; k++) {
    int j = ind[k];
    if (j >= d->ncols) {
      cache_set_obj(d->pending, j, val[k]);
      continue;
    }
    if (!signalled) {
      lp_discard_derived(env, lp, LPCHG_OBJ);
      signalled = true;
    }
    double old = d->obj[j];
    double now = val[k] / col_factor(lp, j);
    d->obj[j] = now;
    if (lp_has_dual_start(lp)) lp->warmstart->dj[j] += d->objsen * (now - old);
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)cnt);
  finish_presolve(env, lp, 0);
  return 0;
}

int lp_pre_chg_obj(klvenv *env, klvlp *lp, int64_t cnt, const int *ind, const double *val) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!ind || !val) return KLVERR_NULL_POINTER;
  int n = lp_get_numcols(env, lp);
  if ((st = check_index_range(env, CHECK_KIND_COL, n, cnt, ind))) return st;
  if (check_data_enabled(env) && ((st = check_index_list(env, CHECK_KIND_COL, n, cnt, ind)) ||
                                  (st = check_doubles_finite(env, cnt, val))))
    return st;
  solpool_note_change(env, lp, 3);
  pre_record *pre = kept_presolve(lp);
  if (!pre) {
    msg_printf(env, env->chan_warning, "%s", WARN_PRE_OBJ);
    pre_free_record(env, lp);
    return lp_chg_obj(env, lp, cnt, ind, val);
  }
  if (!pre_reduce_form) return KLVERR_UNSUPPORTED_OPERATION;
  // The translation reads stored coefficients: pending columns are merged first.
  if (n != lp->data->ncols && (st = problem_check(env, lp))) return st;
  const lp_data *d = lp->data;
  const klvlp *P = pre->presolved;
  int64_t room = d->ncols_rng + 1;
  if (P && lp_is_valid(P) && P->data->ncols_rng + 1 > room) room = P->data->ncols_rng + 1;
  if (room < cnt) room = cnt;
  work_array<double> delta(env);
  work_array<int> oind(env);
  work_array<double> oval(env);
  if (!delta.alloc(cnt) || !oind.alloc(room) || !oval.alloc(room)) return KLVERR_NO_MEMORY;
  for (int64_t k = 0; k < cnt; k++) delta[k] = val[k] - user_obj(lp, ind[k]);
  int64_t m = 0;
  double constant = 0.0;
  st = pre_reduce_form(env, lp, cnt, ind, delta.data, &m, &constant, oind.data, oval.data);
  if (st) return st;
  if (m < 0 || m > room) return KLVERR_PRESLV_CRUSHFORM;
  for (int64_t t = 0; t < m; t++) {
    if (oind[t] < 0 || oind[t] >= d->ncols) return KLVERR_PRESLV_CRUSHFORM;
    oval[t] += user_obj(lp, oind[t]);
  }
  detclock_charge(env_clock(env), (lp_is_scaled(lp) ? 5 : 4) * (uint64_t)cnt +
                                      (lp_is_scaled(lp) ? 4 : 3) * (uint64_t)m);
  st = lp_chg_obj(env, lp, m, oind.data, oval.data);
  if (!st) {
    lp->data->objoffset += constant;
    if (pre_record *now = lp->presolve) {
      now->objoffset += constant;
      if (now->presolved && now->presolved->data) now->presolved->data->objoffset += constant;
    }
  }
  return st;
}

int lp_zero_obj(klvenv *env, klvlp *lp) {
  int st = check_start(env, lp, 0);
  if (st) return st;
  int type = lp->probtype;
  bool drop_quad = type == LPTYPE_QP || type == LPTYPE_MIQP;
  bool empty_quad = (type == LPTYPE_QCP || type == LPTYPE_MIQCP) && lp->qp;
  if ((drop_quad && !mip_chg_probtype) || (empty_quad && !qp_copy_quad))
    return KLVERR_UNSUPPORTED_OPERATION;
  int n = lp_get_numcols(env, lp);
  {
    work_array<int> ind(env);
    work_array<double> zero(env);
    if (!ind.alloc(n) || !zero.calloc(n)) return KLVERR_NO_MEMORY;
    for (int j = 0; j < n; j++) ind[j] = j;
    if (n > 0)
      st = lp_chg_obj(env, lp, n, ind.data, zero.data);
    else
      solpool_note_change(env, lp, 2);
  }
  if (st) return st;
  if (drop_quad) {
    st = mip_chg_probtype(env, lp, type == LPTYPE_MIQP ? LPTYPE_MILP : LPTYPE_LP, nullptr);
  } else if (empty_quad) {
    int cols = lp->data->ncols;
    work_array<int64_t> beg(env);
    work_array<int> cnt(env);
    work_array<int> ind(env);
    work_array<double> val(env);
    if (!beg.calloc(cols) || !cnt.calloc(cols) || !ind.calloc(1) || !val.calloc(1))
      return KLVERR_NO_MEMORY;
    st = qp_copy_quad(env, lp, beg.data, cnt.data, ind.data, val.data);
  }
  if (!st) lp->data->objoffset = 0.0;
  return st;
}

int lp_chg_objsen(klvenv *env, klvlp *lp, int sense) {
  int st = check_start(env, lp, 0);
  if (st) return st;
  if (check_data_enabled(env) && (st = check_objsen(sense))) return st;
  solpool_note_change(env, lp, 1);
  lp_data *d = lp->data;
  int now = sense < 0 ? -1 : 1;
  if (now != d->objsen) {
    d->objsen = now;
    pre_record *pre = kept_presolve(lp);
    if (pre && pre->presolved && pre->reduction < PRE_REDUCE_DUAL_ONLY) {
      pre->state = PRE_STATE_KEEP;
      lp_chg_objsen(env, pre->presolved, sense);
    }
    lp_discard_derived(env, lp, LPCHG_OBJSEN);
  }
  finish_presolve(env, lp, 0);
  return 0;
}

int lp_chg_objoffset(klvenv *env, klvlp *lp, double offset) {
  int st = check_start(env, lp, 0);
  if (st) return st;
  if (check_data_enabled(env) && (st = check_doubles_finite(env, 1, &offset))) return st;
  if (offset == lp->data->objoffset) return 0;
  lp_discard_derived(env, lp, LPCHG_OBJOFFSET);
  lp->data->objoffset = offset;
  return 0;
}

int lp_kill_pnorms(klvenv *env, klvlp *lp) {
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (!lp_has_pnorms(lp)) return 0;
  lp_warmstart *ws = lp->warmstart;
  env_free_and_null(env, ws->cpnorm);
  env_free_and_null(env, ws->rpnorm);
  ws->npnorm = 0;
  return 0;
}
