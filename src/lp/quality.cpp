// The double- and integer-valued quality getters: admission of the request,
// dispatch on the quality code, and the joining of column and row parts.
#include <algorithm>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/quality_impl.h"
#include "mip/mipext.h"
#include "util/check.h"

// Services of the MIP code; while they are not part of the build a MIP holds
// no incumbent that could be measured and no statistics (1811).
#pragma weak mip_has_incumbent
#pragma weak kappa_stats_get

using namespace quality;

namespace {

bool is_kappa_stat(int code) { return code >= KLV_KAPPA_STABLE && code <= KLV_KAPPA_ATTENTION; }

// Checks shared by the two getters: environment, resolution, output,
// problem_check.  *work receives the problem the request is answered for.
int enter(klvenv *env, klvlp *lp, const void *out, klvlp **work) {
  int st = env_check(env, lp);
  if (st) return st;
  *work = lp;
  if (!lp_resolve_query(lp, work)) return KLVERR_NO_PROBLEM;
  if (!out) return KLVERR_NULL_POINTER;
  return problem_check(env, *work);
}

// Whether the request goes on: a MIP needs an incumbent unless it is
// admitted otherwise, any other problem a solution.
int admit(const klvlp *lp, bool otherwise) {
  if (lp_is_mip_type(lp)) {
    if (otherwise) return 0;
    if (!mip_has_incumbent) return KLVERR_UNSUPPORTED_OPERATION;
    return mip_has_incumbent(lp) ? 0 : KLVERR_NO_SOLN;
  }
  return lp_has_soln(lp) ? 0 : KLVERR_NO_SOLN;
}

int kappa_stat(klvenv *env, klvlp *lp, int code, double *out) {
  if (!kappa_stats_get) return lp_is_mip_type(lp) ? KLVERR_UNSUPPORTED_OPERATION : KLVERR_NOT_MIP;
  double v[6] = {0, 0, 0, 0, 0, 0};
  int st = kappa_stats_get(env, lp, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  switch (code) {
    case KLV_KAPPA_MAX: *out = v[0]; break;
    case KLV_KAPPA_STABLE: *out = v[1]; break;
    case KLV_KAPPA_SUSPICIOUS: *out = v[2]; break;
    case KLV_KAPPA_UNSTABLE: *out = v[3]; break;
    case KLV_KAPPA_ILLPOSED: *out = v[4]; break;
    default: *out = v[5]; break;
  }
  return st;
}

// Pick of a triple by maximum or sum.
double pick(const qtriple &t, bool sum) { return sum ? t.sum : t.max; }

}  // namespace

int lp_get_dbl_quality(klvenv *env, klvlp *lp, double *out, int code, const double *x) {
  klvlp *w = nullptr;
  int st = enter(env, lp, out, &w);
  if (st) return st;
  lp = w;
  if ((st = admit(lp, x != nullptr || is_kappa_stat(code)))) return st;

  quality_part cp, rp;
  quality_residual res;
  qtriple t, t2;
  switch (code) {
    case KLV_MAX_PRIMAL_INFEAS:
    case KLV_MAX_SCALED_PRIMAL_INFEAS:
    case KLV_SUM_PRIMAL_INFEAS:
    case KLV_SUM_SCALED_PRIMAL_INFEAS: {
      const bool scaled = code == KLV_MAX_SCALED_PRIMAL_INFEAS ||
                          code == KLV_SUM_SCALED_PRIMAL_INFEAS;
      const bool sum = code >= KLV_SUM_PRIMAL_INFEAS;
      st = quality_column_primal(env, lp, x, &cp);
      *out = pick(scaled ? cp.infeas_scaled : cp.infeas, sum);
      if (st || lp_has_robust_soln(lp)) return st;
      st = quality_row_primal(env, lp, x, &rp);
      if (st) return st;
      double row = pick(scaled ? rp.infeas_scaled : rp.infeas, sum);
      *out = sum ? *out + row : std::max(*out, row);
      return 0;
    }
    case KLV_MAX_DUAL_INFEAS:
    case KLV_MAX_SCALED_DUAL_INFEAS:
    case KLV_SUM_DUAL_INFEAS:
    case KLV_SUM_SCALED_DUAL_INFEAS: {
      const bool scaled =
          code == KLV_MAX_SCALED_DUAL_INFEAS || code == KLV_SUM_SCALED_DUAL_INFEAS;
      const bool sum = code >= KLV_SUM_DUAL_INFEAS;
      st = quality_row_dual(env, lp, &rp);
      *out = pick(scaled ? rp.infeas_scaled : rp.infeas, sum);
      if (st) return st;
      st = quality_column_dual(env, lp, &cp);
      if (st) return st;
      double col = pick(scaled ? cp.infeas_scaled : cp.infeas, sum);
      *out = sum ? *out + col : std::max(*out, col);
      return 0;
    }
    case KLV_MAX_INT_INFEAS:
    case KLV_SUM_INT_INFEAS:
      st = quality_int_infeas(env, lp, x, &t);
      *out = pick(t, code == KLV_SUM_INT_INFEAS);
      return st;
    case KLV_MAX_PRIMAL_RESIDUAL:
    case KLV_MAX_SCALED_PRIMAL_RESIDUAL:
    case KLV_SUM_PRIMAL_RESIDUAL:
    case KLV_SUM_SCALED_PRIMAL_RESIDUAL:
      st = quality_primal_residual(env, lp, x, &res);
      *out = pick(code == KLV_MAX_SCALED_PRIMAL_RESIDUAL ||
                          code == KLV_SUM_SCALED_PRIMAL_RESIDUAL
                      ? res.scaled
                      : res.unscaled,
                  code >= KLV_SUM_PRIMAL_RESIDUAL);
      return st;
    case KLV_MAX_DUAL_RESIDUAL:
    case KLV_MAX_SCALED_DUAL_RESIDUAL:
    case KLV_SUM_DUAL_RESIDUAL:
    case KLV_SUM_SCALED_DUAL_RESIDUAL:
      st = quality_dual_residual(env, lp, &res);
      *out = pick(code == KLV_MAX_SCALED_DUAL_RESIDUAL ||
                          code == KLV_SUM_SCALED_DUAL_RESIDUAL
                      ? res.scaled
                      : res.unscaled,
                  code >= KLV_SUM_DUAL_RESIDUAL);
      return st;
    case KLV_MAX_COMP_SLACK:
    case KLV_SUM_COMP_SLACK: {
      quality_comp c;
      st = quality_comp_slack(env, lp, &c);
      *out = code == KLV_MAX_COMP_SLACK ? c.max : c.col_sum + c.row_sum;
      return st;
    }
    case KLV_MAX_X:
    case KLV_MAX_SCALED_X:
    case KLV_SUM_X:
    case KLV_SUM_SCALED_X:
      st = quality_column_primal(env, lp, x, &cp);
      *out = pick(code == KLV_MAX_SCALED_X || code == KLV_SUM_SCALED_X ? cp.value_scaled
                                                                               : cp.value,
                  code >= KLV_SUM_X);
      return st;
    case KLV_MAX_PI:
    case KLV_MAX_SCALED_PI:
    case KLV_SUM_PI:
    case KLV_SUM_SCALED_PI:
      st = quality_row_dual(env, lp, &rp);
      *out = pick(code == KLV_MAX_SCALED_PI || code == KLV_SUM_SCALED_PI ? rp.value_scaled
                                                                                 : rp.value,
                  code >= KLV_SUM_PI);
      return st;
    case KLV_MAX_SLACK:
    case KLV_MAX_SCALED_SLACK:
    case KLV_SUM_SLACK:
    case KLV_SUM_SCALED_SLACK:
      st = quality_row_primal(env, lp, x, &rp);
      *out = pick(code == KLV_MAX_SCALED_SLACK || code == KLV_SUM_SCALED_SLACK
                      ? rp.value_scaled
                      : rp.value,
                  code >= KLV_SUM_SLACK);
      return st;
    case KLV_MAX_RED_COST:
    case KLV_MAX_SCALED_RED_COST:
    case KLV_SUM_RED_COST:
    case KLV_SUM_SCALED_RED_COST:
      st = quality_column_dual(env, lp, &cp);
      *out = pick(code == KLV_MAX_SCALED_RED_COST || code == KLV_SUM_SCALED_RED_COST
                      ? cp.value_scaled
                      : cp.value,
                  code >= KLV_SUM_RED_COST);
      return st;
    case KLV_KAPPA:
      return lp_get_kappa(env, lp, out);
    case KLV_OBJ_GAP:
      return quality_objectives(env, lp, out, nullptr, nullptr);
    case KLV_DUAL_OBJ:
      return quality_objectives(env, lp, nullptr, nullptr, out);
    case KLV_PRIMAL_OBJ:
      return quality_objectives(env, lp, nullptr, out, nullptr);
    case KLV_MAX_QCPRIMAL_RESIDUAL:
    case KLV_SUM_QCPRIMAL_RESIDUAL:
      st = quality_qc_residual(env, lp, x, &t);
      *out = pick(t, code == KLV_SUM_QCPRIMAL_RESIDUAL);
      return st;
    case KLV_MAX_QCSLACK_INFEAS:
    case KLV_SUM_QCSLACK_INFEAS:
    case KLV_MAX_QCSLACK:
    case KLV_SUM_QCSLACK:
      st = quality_qc_slack(env, lp, x, &t, &t2);
      *out = code <= KLV_SUM_QCSLACK_INFEAS ? pick(t2, code == KLV_SUM_QCSLACK_INFEAS)
                                                : pick(t, code == KLV_SUM_QCSLACK);
      return st;
    case KLV_MAX_INDSLACK_INFEAS:
    case KLV_SUM_INDSLACK_INFEAS:
      st = quality_indicator_slack(env, lp, x, &t);
      *out = pick(t, code == KLV_SUM_INDSLACK_INFEAS);
      return st;
    case KLV_EXACT_KAPPA:
      return lp_get_exact_kappa(env, lp, out);
    case KLV_KAPPA_STABLE:
    case KLV_KAPPA_SUSPICIOUS:
    case KLV_KAPPA_UNSTABLE:
    case KLV_KAPPA_ILLPOSED:
    case KLV_KAPPA_MAX:
    case KLV_KAPPA_ATTENTION:
      return kappa_stat(env, lp, code, out);
    default:
      return KLVERR_BAD_ARGUMENT;
  }
}

int lp_get_int_quality(klvenv *env, klvlp *lp, int *out, int code, const double *x) {
  klvlp *w = nullptr;
  int st = enter(env, lp, out, &w);
  if (st) return st;
  lp = w;
  if ((st = admit(lp, is_kappa_stat(code)))) return st;

  quality_part cp, rp;
  quality_residual res;
  qtriple t, t2;
  switch (code) {
    case KLV_MAX_PRIMAL_INFEAS:
    case KLV_MAX_SCALED_PRIMAL_INFEAS:
    case KLV_MAX_DUAL_INFEAS:
    case KLV_MAX_SCALED_DUAL_INFEAS: {
      const bool primal = code <= KLV_MAX_SCALED_PRIMAL_INFEAS;
      const bool scaled =
          code == KLV_MAX_SCALED_PRIMAL_INFEAS || code == KLV_MAX_SCALED_DUAL_INFEAS;
      st = primal ? quality_row_primal(env, lp, x, &rp) : quality_row_dual(env, lp, &rp);
      if (st) return st;
      st = primal ? quality_column_primal(env, lp, x, &cp) : quality_column_dual(env, lp, &cp);
      const qtriple &row = scaled ? rp.infeas_scaled : rp.infeas;
      const qtriple &col = scaled ? cp.infeas_scaled : cp.infeas;
      *out = col.index;
      if (st) return st;
      if (row.max > col.max) *out = -row.index - 1;
      return 0;
    }
    case KLV_MAX_INT_INFEAS:
      st = quality_int_infeas(env, lp, x, &t);
      *out = st ? -1 : t.index;
      return st;
    case KLV_MAX_PRIMAL_RESIDUAL:
    case KLV_MAX_SCALED_PRIMAL_RESIDUAL:
      st = quality_primal_residual(env, lp, x, &res);
      *out = (code == KLV_MAX_SCALED_PRIMAL_RESIDUAL ? res.scaled : res.unscaled).index;
      return st;
    case KLV_MAX_DUAL_RESIDUAL:
    case KLV_MAX_SCALED_DUAL_RESIDUAL:
      st = quality_dual_residual(env, lp, &res);
      *out = (code == KLV_MAX_SCALED_DUAL_RESIDUAL ? res.scaled : res.unscaled).index;
      return st;
    case KLV_MAX_COMP_SLACK: {
      quality_comp c;
      st = quality_comp_slack(env, lp, &c);
      *out = c.index;
      return st;
    }
    case KLV_MAX_X:
    case KLV_MAX_SCALED_X:
      st = quality_column_primal(env, lp, x, &cp);
      *out = (code == KLV_MAX_SCALED_X ? cp.value_scaled : cp.value).index;
      return st;
    case KLV_MAX_PI:
    case KLV_MAX_SCALED_PI:
      st = quality_row_dual(env, lp, &rp);
      *out = (code == KLV_MAX_SCALED_PI ? rp.value_scaled : rp.value).index;
      return st;
    case KLV_MAX_SLACK:
    case KLV_MAX_SCALED_SLACK:
      st = quality_row_primal(env, lp, x, &rp);
      *out = (code == KLV_MAX_SCALED_SLACK ? rp.value_scaled : rp.value).index;
      return st;
    case KLV_MAX_RED_COST:
    case KLV_MAX_SCALED_RED_COST:
      st = quality_column_dual(env, lp, &cp);
      *out = (code == KLV_MAX_SCALED_RED_COST ? cp.value_scaled : cp.value).index;
      return st;
    case KLV_MAX_QCPRIMAL_RESIDUAL:
      st = quality_qc_residual(env, lp, x, &t);
      *out = t.index;
      return st;
    case KLV_MAX_QCSLACK_INFEAS:
    case KLV_MAX_QCSLACK:
      st = quality_qc_slack(env, lp, x, &t, &t2);
      *out = (code == KLV_MAX_QCSLACK ? t : t2).index;
      return st;
    case KLV_MAX_INDSLACK_INFEAS:
      st = quality_indicator_slack(env, lp, x, &t);
      *out = t.index;
      return st;
    default:
      return KLVERR_BAD_ARGUMENT;
  }
}
