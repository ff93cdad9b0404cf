// The quality metrics: the numbers of the quality report in two arrays, laid
// out by form; the first int tells the form.
#include <algorithm>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "mip/mipext.h"
#include "qp/qp.h"

#pragma weak mip_has_incumbent
#pragma weak kappa_stats_get

using namespace quality;

namespace {

enum : int { FORM_PRIMAL = 0, FORM_SIMPLEX = 1, FORM_QCP = 2, FORM_INTERIOR = 3, FORM_MIP = 4 };

// The scaled entry of a pair holds -1 when the data is not scaled.
void put_pair(double *metrics, int k, bool scaled, double u, double s) {
  metrics[k] = u;
  metrics[k + 1] = scaled ? s : -1.0;
}

struct primal_values {
  quality_part col, row;
  double bound = 0.0, bound_scaled = 0.0;
};
int primal_measures(klvenv *env, klvlp *lp, primal_values *p) {
  int st = quality_column_primal(env, lp, nullptr, &p->col);
  if (!st) st = quality_row_primal(env, lp, nullptr, &p->row);
  p->bound = std::max(p->col.infeas.max, p->row.infeas.max);
  p->bound_scaled = std::max(p->col.infeas_scaled.max, p->row.infeas_scaled.max);
  return st;
}

bool has_slack_columns(const klvlp *lp) { return lp->data->ncols_slk > lp->data->ncols; }

int metrics_primal_only(klvenv *env, klvlp *lp, double *metrics, int *info) {
  const bool scaled = lp_is_scaled(lp);
  info[1] = scaled ? 1 : 0;
  primal_values p;
  int st = primal_measures(env, lp, &p);
  if (st) return st;
  if (!lp_is_qp_type(lp) && (st = quality_list_primal_infeas(env, lp, QREAD_CHECKED))) return st;
  info[2] = p.bound != 0.0;
  if (info[2]) put_pair(metrics, 0, scaled, p.bound, p.bound_scaled);
  quality_residual r;
  if ((st = quality_primal_residual(env, lp, nullptr, &r, QREAD_CHECKED))) return st;
  info[3] = r.unscaled.max >= 0.0 && (!scaled || r.scaled.max >= 0.0);
  if (info[3]) put_pair(metrics, 2, scaled, r.unscaled.max, r.scaled.max);
  put_pair(metrics, 4, scaled, p.col.value.max, p.col.value_scaled.max);
  info[4] = has_slack_columns(lp);
  if (info[4]) put_pair(metrics, 6, scaled, p.row.value.max, p.row.value_scaled.max);
  return 0;
}

int metrics_simplex(klvenv *env, klvlp *lp, double *metrics, int *info) {
  bool scaled = lp_is_scaled(lp);
  if (lp_has_qp_simplex_soln(lp) && lp->qp && lp->qp->sub) scaled = lp_is_scaled(lp->qp->sub);
  info[1] = scaled ? 1 : 0;
  primal_values p;
  quality_part cd, rd;
  int st = primal_measures(env, lp, &p);
  if (!st) st = quality_column_dual(env, lp, &cd, QREAD_CHECKED);
  if (!st) st = quality_row_dual(env, lp, &rd, QREAD_CHECKED);
  if (st) return st;
  double D = std::max(cd.infeas.max, rd.infeas.max);
  double D_scaled = std::max(cd.infeas_scaled.max, rd.infeas_scaled.max);
  double kappa = -1.0;
  info[9] = lp_has_factor(lp);
  if (info[9] && (st = lp_get_kappa(env, lp, &kappa))) return st;
  if (!lp_is_qp_type(lp) && (st = quality_list_simplex_infeas(env, lp, QREAD_CHECKED))) return st;
  info[2] = p.bound != 0.0;
  info[3] = D != 0.0;
  info[4] = !info[2];
  info[5] = !info[3];
  if (info[2]) put_pair(metrics, 0, scaled, p.bound, p.bound_scaled);
  if (info[3]) put_pair(metrics, 2, scaled, D, D_scaled);
  quality_residual r;
  if ((st = quality_primal_residual(env, lp, nullptr, &r, QREAD_CHECKED))) return st;
  info[6] = r.unscaled.max >= 0.0 && (!scaled || r.scaled.max >= 0.0);
  if (info[6]) put_pair(metrics, 4, scaled, r.unscaled.max, r.scaled.max);
  double dres = 0.0, dres_scaled = 0.0;
  if ((st = lp_get_dbl_quality(env, lp, &dres, KLV_MAX_DUAL_RESIDUAL, nullptr))) return st;
  if (scaled &&
      (st = lp_get_dbl_quality(env, lp, &dres_scaled, KLV_MAX_SCALED_DUAL_RESIDUAL, nullptr)))
    return st;
  info[7] = dres >= 0.0 && (!scaled || dres_scaled >= 0.0);
  if (info[7]) put_pair(metrics, 6, scaled, dres, dres_scaled);
  put_pair(metrics, 8, scaled, p.col.value.max, p.col.value_scaled.max);
  info[8] = has_slack_columns(lp);
  if (info[8]) put_pair(metrics, 10, scaled, p.row.value.max, p.row.value_scaled.max);
  put_pair(metrics, 12, scaled, rd.value.max, rd.value_scaled.max);
  put_pair(metrics, 14, scaled, cd.value.max, cd.value_scaled.max);
  if (info[9]) metrics[16] = kappa;
  return 0;
}

int metrics_qcp(klvenv *env, klvlp *lp, double *metrics) {
  double obj = 0.0, normalized = 0.0;
  quality_part col, row;
  quality_residual res;
  qtriple qres, qabs, qinf;
  int st = quality_objectives(env, lp, nullptr, &obj, nullptr, QREAD_CHECKED);
  if (!st) st = quality_column_primal(env, lp, nullptr, &col);
  if (!st) st = quality_primal_residual(env, lp, nullptr, &res, QREAD_CHECKED);
  if (!st) st = quality_qc_residual(env, lp, nullptr, &qres, QREAD_CHECKED);
  if (!st) st = quality_row_primal(env, lp, nullptr, &row);
  if (!st) st = quality_qc_slack(env, lp, nullptr, &qabs, &qinf);
  if (!st) st = quality_normalized_residuals(env, lp, &normalized, nullptr, QREAD_CHECKED);
  if (st) return st;
  const double values[14] = {obj,           col.value.sum,  col.value.max,  res.unscaled.sum,
                             res.unscaled.max, qres.sum,    qres.max,       col.infeas.sum,
                             col.infeas.max, row.infeas.sum, row.infeas.max, qinf.sum,
                             qinf.max,      normalized};
  std::copy(values, values + 14, metrics);
  return 0;
}

int metrics_interior(klvenv *env, klvlp *lp, double *metrics) {
  double gap = 0.0, P = 0.0, D = 0.0, np = 0.0, nd = 0.0;
  quality_comp comp;
  quality_part col, cd, row, rd;
  quality_residual pres, dres;
  int st = quality_objectives(env, lp, &gap, &P, &D, QREAD_CHECKED);
  if (!st) st = quality_comp_slack(env, lp, &comp, QREAD_CHECKED);
  if (!st) st = quality_column_primal(env, lp, nullptr, &col);
  if (!st) st = quality_column_dual(env, lp, &cd, QREAD_CHECKED);
  if (!st) st = quality_primal_residual(env, lp, nullptr, &pres, QREAD_CHECKED);
  if (!st) st = quality_dual_residual(env, lp, &dres, QREAD_CHECKED);
  if (!st) st = quality_row_primal(env, lp, nullptr, &row);
  if (!st) st = quality_row_dual(env, lp, &rd, QREAD_CHECKED);
  if (!st) st = quality_normalized_residuals(env, lp, &np, &nd, QREAD_CHECKED);
  if (st) return st;
  const double values[QUALITY_METRICS_DBL] = {
      P,               D,               gap,             comp.col_sum + comp.row_sum,
      comp.col_sum,    comp.col_max,    comp.row_sum,    comp.row_max,
      col.value.sum,   col.value.max,   cd.value.sum,    cd.value.max,
      pres.unscaled.sum, pres.unscaled.max, dres.unscaled.sum, dres.unscaled.max,
      col.infeas.sum,  col.infeas.max,  row.infeas.sum,  row.infeas.max,
      rd.infeas.sum,   rd.infeas.max,   cd.infeas.sum,   cd.infeas.max,
      np,              nd};
  std::copy(values, values + QUALITY_METRICS_DBL, metrics);
  return 0;
}

int metrics_mip(klvenv *env, klvlp *lp, int soln, double *metrics, int *info) {
  info[0] = FORM_MIP;
  bool incumbent = false;
  if (soln < 0) {
    if (!mip_has_incumbent) return KLVERR_UNSUPPORTED_OPERATION;
    incumbent = mip_has_incumbent(lp) != 0;
  }
  if (soln >= 0 || incumbent) {
    info[4] = 1;
    int st = quality_metrics_mip(env, lp, soln, metrics, info);
    if (st) return st;
  } else {
    info[4] = 0;
  }
  info[1] = 0;
  if (soln >= 0) return 0;
  double v[6] = {0, 0, 0, 0, 0, 0};
  if (kappa_stats_get && kappa_stats_get(env, lp, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 0) {
    info[1] = 1;
    metrics[18] = v[0];
    for (int k = 1; k <= 4; k++) metrics[18 + k] = 100.0 * v[k];
    metrics[23] = v[5];
  }
  return 0;
}

}  // namespace

int quality_metrics_mip(klvenv *env, klvlp *lp, int soln, double *metrics, int *info) {
  quality_mip_values v;
  int st = quality_mip_compute(env, lp, soln, &v);
  if (st) return st;
  info[2] = v.kind;
  metrics[1] = v.objective;
  metrics[2] = v.x.sum;
  metrics[3] = v.x.max;
  metrics[4] = v.resid.sum;
  metrics[5] = v.resid.max;
  if (v.kind == 2) {
    metrics[6] = v.qc_resid.sum;
    metrics[7] = v.qc_resid.max;
  }
  metrics[8] = v.bound.sum;
  metrics[9] = v.bound.max;
  metrics[10] = v.integrality.sum;
  metrics[11] = v.integrality.max;
  metrics[12] = v.row.sum;
  metrics[13] = v.row.max;
  if (v.kind == 2) {
    metrics[14] = v.qc_slack.sum;
    metrics[15] = v.qc_slack.max;
  }
  info[3] = v.indicators ? 1 : 0;
  if (v.indicators) {
    metrics[16] = v.indicator.sum;
    metrics[17] = v.indicator.max;
  }
  return 0;
}

int quality_metrics(klvenv *env, klvlp *lp, int soln, double *metrics, int *info) {
  switch (quality_form(lp, false)) {
    case form::mip:
      return metrics_mip(env, lp, soln, metrics, info);
    case form::none:
      return KLVERR_NO_SOLN;
    case form::primal_only:
      info[0] = FORM_PRIMAL;
      return metrics_primal_only(env, lp, metrics, info);
    case form::simplex:
      info[0] = FORM_SIMPLEX;
      return metrics_simplex(env, lp, metrics, info);
    case form::qcp:
      info[0] = FORM_QCP;
      return metrics_qcp(env, lp, metrics);
    case form::interior:
      info[0] = FORM_INTERIOR;
      return metrics_interior(env, lp, metrics);
  }
  return 0;
}
