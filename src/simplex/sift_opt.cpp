// The sifting optimizer: the method for LPs with many more columns than rows.
// It runs on a private copy of the caller's settings, sifts the problem from
// its start (continuing from the problem's stored sifting record when the
// advanced start is on), and sifts once more without scaling when the
// unscaled solution misses the tolerances.
#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "presolve/presolve.h"
#include "simplex/privenv.h"
#include "simplex/sift_int.h"
#include "util/check.h"
#include "util/random_scope.h"

namespace {

constexpr int PARAM_SIMPLEX_LOG = 1043;

// The quadratic-objective problems go to the method KLV_PARAM_SIFTALG names.
int solve_qp(klvenv *env, klvlp *lp, void *timer) {
  int alg = param_int(env, KLV_PARAM_SIFTALG);
  if (lp->probtype == LPTYPE_NODEQP && alg == 0) alg = 2;
  switch (alg) {
    case 1: return opt_primopt(env, lp, timer);
    case 2: return opt_dualopt(env, lp, timer);
    case 3: return opt_hybnetopt(env, lp, timer, 'p');
    default: return opt_hybbaropt(env, lp, timer, 0);
  }
}

void copy_counts(klvlp *lp, const sift_work *s) {
  if (!lp->splx) return;
  lp->splx->siftitcnt = s->iter_count;
  lp->splx->siftphase1cnt = s->phase1_count;
  lp->splx->itcnt = s->work_itcnt;
  lp->splx->itcnt3 = s->work_count3;
  lp->splx->phase1cnt = s->work_phase1cnt;
}

int sift_original(klvenv *env, klvlp *lp, int start_mode, sift_work **rec) {
  int st = 0;
  if (!*rec) {
    *rec = sift_record_create(env, lp, start_mode, &st);
    if (st) return st;
  }
  sift_work *s = *rec;
  s->sifted_lp = lp;
  s->start_mode = start_mode;
  s->iter_count = s->phase1_count = 0;
  s->work_itcnt = s->work_count3 = s->work_phase1cnt = 0;
  st = sift_run(env, s);
  if (st) return st;
  copy_counts(lp, s);

  // An optimal scaled solution that misses the tolerances unscaled is sifted
  // once more without scaling; the problem keeps no record afterwards.
  if (lp->solstat != KLV_STAT_OPTIMAL || param_int(env, KLV_PARAM_SCAIND) == -1) return 0;
  double pinf = 0.0, dinf = 0.0;
  if ((st = lp_get_dbl_quality(env, lp, &pinf, KLV_MAX_PRIMAL_INFEAS, nullptr))) return st;
  if ((st = lp_get_dbl_quality(env, lp, &dinf, KLV_MAX_DUAL_INFEAS, nullptr))) return st;
  if (!(dinf > param_dbl(env, KLV_PARAM_EPOPT)) && !(pinf > param_dbl(env, KLV_PARAM_EPRHS)))
    return 0;
  sift_record_free(env, rec);
  sift_work *again = sift_record_create(env, lp, start_mode, &st);
  if (!again) return st;
  if (st) {
    sift_record_free(env, &again);
    return st;
  }
  if (lp->splx) {
    again->iter_count = lp->splx->siftitcnt;
    again->phase1_count = lp->splx->siftphase1cnt;
  }
  const int scaind = param_int(env, KLV_PARAM_SCAIND);
  sift_set_param_int(env, KLV_PARAM_SCAIND, -1);
  st = sift_run(env, again);
  sift_set_param_int(env, KLV_PARAM_SCAIND, scaind);
  if (!st) copy_counts(lp, again);
  sift_record_free(env, &again);
  return st;
}

int sift_optimize_private(klvenv *env, klvlp *orig, void *timer) {
  klvlp *lp = orig;
  if (!lp_resolve_action(orig, &lp) || !lp) return KLVERR_NO_PROBLEM;
  random_seed_scope random_scope(env);
  if (param_int(env, KLV_PARAM_SIFTDISPLAY) == 0) sift_set_param_int(env, PARAM_SIMPLEX_LOG, 0);
  int st = problem_check(env, lp);
  if (st) return st;
  if (lp_is_mip_type(lp)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qcp_type(lp)) return KLVERR_NOT_FOR_QCP;
  if (lp_is_qp_type(lp)) return solve_qp(env, lp, timer);

  const int advind = param_int(env, KLV_PARAM_ADVIND);
  if (advind == 0) {
    lp_discard_presolve_and_warmstart(env, lp);
  } else if (lp->presolve) {
    // The working solves run on the original problem: a stored presolve
    // record is kept only while it is current and presolve is on.
    const int code = lp->warmstart ? 2100000000 : 1;
    if (param_int(env, KLV_PARAM_PREIND) == 0 || !lp_presolve_is_current(env, lp, code))
      pre_free_record(env, lp);
  }
  int start_mode = SIFT_START_NONE;
  if (advind == 0)
    sift_free_work(env, lp);
  else if (lp_has_basis(lp))
    start_mode = SIFT_START_BASIS;
  else if (lp->warmstart)
    start_mode = SIFT_START_VALUES;

  // The record travels off the problem while it runs: changes that the run
  // makes to the problem must not release it.
  sift_work *rec = lp->sift;
  lp->sift = nullptr;
  st = sift_original(env, lp, start_mode, &rec);
  lp->sift = rec;
  if (st) {
    lp_discard_splx_state(env, lp);
    lu_free_factor_by_layout(env, lp);
    lp->solstat = 0;
  }
  return st;
}

}  // namespace

int sift_optimize(klvenv *env, klvlp *lp, void *timer) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  splx_private_scope priv(env);
  if (priv.status) return priv.status;
  klvenv *pe = priv.env();
  sift_set_param_int(pe, KLV_PARAM_SIFTSIM, 0);
  int st = env_limits_push(pe);
  if (st) return st;
  st = sift_optimize_private(pe, lp, timer);
  env_limits_pop(pe);
  return st;
}
