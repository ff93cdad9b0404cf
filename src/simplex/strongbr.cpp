// The strong-branching operation: checks, the LP solve by the dual simplex,
// and the estimates by the MIP branching code, with the factor layout of the
// current solve kept for every branch.
#include <cstring>

#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/errors.h"
#include "env/params.h"
#include "env/thread.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "mip/strongbranch.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "simplex/privenv.h"
#include "util/check.h"

namespace {
constexpr int PARAM_EXTENDED_FACTOR = 1093;  // -1 never, 0 automatic, 1 always
constexpr int PARAM_DUAL_VARIANT = 1017;
constexpr int STRONGBRANCH_INTERNAL_LIMIT = 2100000000;

void set_int(klvenv *env, int number, int value) {
  if (const param_desc *d = param_lookup(number)) *param_int_slot(env, d) = value;
}
}  // namespace

int strongbranch_run(klvenv *env, klvlp *lp, const int *indices, int count, double *downobj,
                     double *upobj, int64_t itlim) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  klvlp *work = lp;
  if (!lp_resolve_action(lp, &work) || !work) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, work);
  if (st) return st;
  if (lp_is_mip_type(work)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(work)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(work)) return KLVERR_NOT_FOR_QCP;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  if (count == 0) {
    envprintf(env, 1, "Warning:  Variable list empty.\n");
    return 0;
  }
  // Every listed column is read by the estimates and every result written.
  if (!indices || !downobj || !upobj) return KLVERR_NULL_POINTER;
  const int ncols = work->data ? work->data->ncols : 0;
  for (int k = 0; k < count; k++)
    if (indices[k] < 0 || indices[k] >= ncols) {
      error_report_args(env, KLVERR_COL_INDEX_RANGE, (long long)indices[k]);
      return -KLVERR_COL_INDEX_RANGE;
    }

  int64_t idle = thr_idle_worker_count(env);
  const int nthreads = (int)(idle + 1 > 2100000000 ? 2100000000 : idle + 1);

  // The solve and the estimates run on a private copy of the settings: the
  // factor layout of the current solve for every branch, the dual variant 0
  // for the LP solve.
  splx_private_scope priv(env);
  if (priv.status) return priv.status;
  klvenv *pe = priv.env();
  set_int(pe, PARAM_EXTENDED_FACTOR, work->factor && work->factor->is_extended ? 1 : -1);
  const int saved_variant = param_int(pe, PARAM_DUAL_VARIANT);
  set_int(pe, PARAM_DUAL_VARIANT, 0);
  st = opt_dualopt(pe, work, nullptr);
  set_int(pe, PARAM_DUAL_VARIANT, saved_variant);
  if (st) return st;

  price_bias_saved bias{};
  bool bias_saved = false;
  if (work->dual_work) {
    if ((st = price_bias_save(pe, &work->dual_work->bias, &bias))) return st;
    bias_saved = true;
  }
  if (nthreads <= 1) {
    if (!strongbranch_main) {
      st = KLVERR_UNSUPPORTED_OPERATION;
    } else {
      // The problem's own callback stands in for the context for the length of
      // the branches, with the generic callback's context mask at 0.
      lp_gcb_triple *saved_gcb = work->gcb;
      const int64_t saved_mask = work->gcb_own.gcb_mask;
      work->gcb_own.gcb_mask = 0;
      work->gcb = &work->gcb_own;
      st = strongbranch_main(pe, work, indices, count, downobj, upobj, itlim,
                             STRONGBRANCH_INTERNAL_LIMIT);
      work->gcb = saved_gcb;
      work->gcb_own.gcb_mask = saved_mask;
    }
  } else {
    st = strongbranch_threaded ? strongbranch_threaded(pe, work, indices, count, downobj, upobj,
                                                       itlim, nthreads)
                               : KLVERR_UNSUPPORTED_OPERATION;
  }
  if (bias_saved) {
    if (work->dual_work)
      price_bias_restore(pe, &work->dual_work->bias, &bias);
    else
      price_bias_restore(pe, nullptr, &bias);
  }
  return st;
}
