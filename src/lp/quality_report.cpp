// The printed quality report: one of five forms chosen from the problem and
// its solution, summary lines on the results channel.
#include <algorithm>
#include <cstdio>

#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "mip/benders.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "qp/qp.h"

// Services of the MIP and presolve code; while they are not part of the build
// the mixed-integer report cannot be made (1811).
#pragma weak mip_has_incumbent
#pragma weak solpool_get_x
#pragma weak solpool_num_solns
#pragma weak solpool_soln_name
#pragma weak kappa_stats_print
#pragma weak lp_objective_of_x
#pragma weak gc_num_indicators

using namespace quality;

namespace {

void results(klvenv *env, const char *fmt, double a) { msg_printf(env, env->chan_results, fmt, a); }

// The one-value line, or the unscaled and scaled values.
void value_line(klvenv *env, bool scaled, const char *plain, const char *with_scaled, double u,
                double s) {
  if (scaled)
    msg_printf(env, env->chan_results, with_scaled, u, s);
  else
    msg_printf(env, env->chan_results, plain, u);
}

void pair_line(klvenv *env, int width, const char *label, double sum, double max) {
  msg_printf(env, env->chan_results, "%-*s%12.5e %12.5e\n", width, label, sum, max);
}
void one_line(klvenv *env, int width, const char *label, double v) {
  msg_printf(env, env->chan_results, "%-*s%12.5e\n", width, label, v);
}
void objective_line(klvenv *env, int width, const char *label, double v) {
  msg_printf(env, env->chan_results, "%-*s%17.10e\n", width, label, v);
}

const char *const NO_BOUND = "There are no bound infeasibilities.\n";
const char *const NO_RC = "There are no reduced-cost infeasibilities.\n";
const char *const BOUND = "Maximum bound infeasibility        = %g\n";
const char *const BOUND_S = "Max. unscaled (scaled) bound infeas.        = %g (%g)\n";
const char *const RC = "Maximum reduced-cost infeasibility = %g\n";
const char *const RC_S = "Max. unscaled (scaled) reduced-cost infeas. = %g (%g)\n";
const char *const RESID = "Maximum Ax-b residual              = %g\n";
const char *const RESID_S = "Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n";
const char *const DRESID = "Maximum c-B'pi residual            = %g\n";
const char *const DRESID_S = "Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n";
const char *const XMAX = "Maximum |x|                        = %g\n";
const char *const XMAX_S = "Max. unscaled (scaled) |x|                  = %g (%g)\n";
const char *const SLACK = "Maximum |slack|                    = %g\n";
const char *const SLACK_S = "Max. unscaled (scaled) |slack|              = %g (%g)\n";
const char *const PI = "Maximum |pi|                       = %g\n";
const char *const PI_S = "Max. unscaled (scaled) |pi|                 = %g (%g)\n";
const char *const REDCOST = "Maximum |red-cost|                 = %g\n";
const char *const REDCOST_S = "Max. unscaled (scaled) |red-cost|           = %g (%g)\n";
const char *const KAPPA = "Condition number of unscaled basis = %.1e\n";
const char *const KAPPA_S = "Condition number of scaled basis            = %.1e\n";

bool has_slack_columns(const klvlp *lp) { return lp->data->ncols_slk > lp->data->ncols; }

// Primal part shared by the primal-only and simplex forms.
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

int residual_line(klvenv *env, klvlp *lp, bool scaled) {
  quality_residual r;
  int st = quality_primal_residual(env, lp, nullptr, &r);
  if (st) return st;
  if (r.unscaled.max >= 0.0 && (!scaled || r.scaled.max >= 0.0))
    value_line(env, scaled, RESID, RESID_S, r.unscaled.max, r.scaled.max);
  return 0;
}

int report_primal_only(klvenv *env, klvlp *lp) {
  const bool scaled = lp_is_scaled(lp);
  primal_values p;
  int st = primal_measures(env, lp, &p);
  if (st) return st;
  if (!lp_is_qp_type(lp) && (st = quality_list_primal_infeas(env, lp))) return st;
  if (p.bound == 0.0)
    msg_printf(env, env->chan_results, "%s", NO_BOUND);
  else
    value_line(env, scaled, BOUND, BOUND_S, p.bound, p.bound_scaled);
  if ((st = residual_line(env, lp, scaled))) return st;
  value_line(env, scaled, XMAX, XMAX_S, p.col.value.max, p.col.value_scaled.max);
  if (has_slack_columns(lp))
    value_line(env, scaled, SLACK, SLACK_S, p.row.value.max, p.row.value_scaled.max);
  return 0;
}

int report_simplex(klvenv *env, klvlp *lp) {
  bool scaled = lp_is_scaled(lp);
  if (lp_has_qp_simplex_soln(lp) && lp->qp && lp->qp->sub) scaled = lp_is_scaled(lp->qp->sub);
  primal_values p;
  quality_part cd, rd;
  int st = primal_measures(env, lp, &p);
  if (!st) st = quality_column_dual(env, lp, &cd);
  if (!st) st = quality_row_dual(env, lp, &rd);
  if (st) return st;
  double D = std::max(cd.infeas.max, rd.infeas.max);
  double D_scaled = std::max(cd.infeas_scaled.max, rd.infeas_scaled.max);
  if (!lp_is_qp_type(lp) && (st = quality_list_simplex_infeas(env, lp))) return st;
  if (p.bound == 0.0) msg_printf(env, env->chan_results, "%s", NO_BOUND);
  if (D == 0.0) msg_printf(env, env->chan_results, "%s", NO_RC);
  if (p.bound != 0.0) value_line(env, scaled, BOUND, BOUND_S, p.bound, p.bound_scaled);
  if (D != 0.0) value_line(env, scaled, RC, RC_S, D, D_scaled);
  if ((st = residual_line(env, lp, scaled))) return st;
  double dres = 0.0, dres_scaled = 0.0;
  if ((st = lp_get_dbl_quality(env, lp, &dres, KLV_MAX_DUAL_RESIDUAL, nullptr))) return st;
  if (scaled &&
      (st = lp_get_dbl_quality(env, lp, &dres_scaled, KLV_MAX_SCALED_DUAL_RESIDUAL, nullptr)))
    return st;
  if (dres >= 0.0 && (!scaled || dres_scaled >= 0.0))
    value_line(env, scaled, DRESID, DRESID_S, dres, dres_scaled);
  value_line(env, scaled, XMAX, XMAX_S, p.col.value.max, p.col.value_scaled.max);
  if (has_slack_columns(lp))
    value_line(env, scaled, SLACK, SLACK_S, p.row.value.max, p.row.value_scaled.max);
  value_line(env, scaled, PI, PI_S, rd.value.max, rd.value_scaled.max);
  value_line(env, scaled, REDCOST, REDCOST_S, cd.value.max, cd.value_scaled.max);
  // The condition number is shown only when it can be had.
  double kappa = -1.0;
  if (lp_get_kappa(env, lp, &kappa) == 0) results(env, scaled ? KAPPA_S : KAPPA, kappa);
  return 0;
}

int report_qcp(klvenv *env, klvlp *lp) {
  double obj = 0.0, normalized = 0.0;
  quality_part col, row;
  quality_residual res;
  qtriple qres, qabs, qinf;
  int st = quality_objectives(env, lp, nullptr, &obj, nullptr);
  if (!st) st = quality_column_primal(env, lp, nullptr, &col);
  if (!st) st = quality_primal_residual(env, lp, nullptr, &res);
  if (!st) st = quality_qc_residual(env, lp, nullptr, &qres);
  if (!st) st = quality_row_primal(env, lp, nullptr, &row);
  if (!st) st = quality_qc_slack(env, lp, nullptr, &qabs, &qinf);
  if (!st) st = quality_normalized_residuals(env, lp, &normalized, nullptr);
  if (st) return st;
  const int w = 46;
  objective_line(env, w, "Primal objective", obj);
  pair_line(env, w, "Primal norm |x| (Total, Max)", col.value.sum, col.value.max);
  pair_line(env, w, "Primal error (Ax=b) (Total, Max)", res.unscaled.sum, res.unscaled.max);
  pair_line(env, w, "Primal error (x'Qx+dx=f) (Total, Max)", qres.sum, qres.max);
  pair_line(env, w, "Primal x bound error (Total, Max)", col.infeas.sum, col.infeas.max);
  pair_line(env, w, "Primal slack bound error (Total, Max)", row.infeas.sum, row.infeas.max);
  pair_line(env, w, "Primal quad. slack bound error (Total, Max)", qinf.sum, qinf.max);
  one_line(env, w, "Primal normalized error (Ax=b) (Max)", normalized);
  return 0;
}

int report_interior(klvenv *env, klvlp *lp) {
  double gap = 0.0, P = 0.0, D = 0.0, np = 0.0, nd = 0.0;
  quality_comp comp;
  quality_part col, cd, row, rd;
  quality_residual pres, dres;
  int st = quality_objectives(env, lp, &gap, &P, &D);
  if (!st) st = quality_comp_slack(env, lp, &comp);
  if (!st) st = quality_column_primal(env, lp, nullptr, &col);
  if (!st) st = quality_column_dual(env, lp, &cd);
  if (!st) st = quality_primal_residual(env, lp, nullptr, &pres);
  if (!st) st = quality_dual_residual(env, lp, &dres);
  if (!st) st = quality_row_primal(env, lp, nullptr, &row);
  if (!st) st = quality_row_dual(env, lp, &rd);
  if (!st) st = quality_normalized_residuals(env, lp, &np, &nd);
  if (st) return st;
  const int w = 40;
  objective_line(env, w, "Primal objective", P);
  objective_line(env, w, "Dual objective", D);
  one_line(env, w, "Duality gap", gap);
  one_line(env, w, "Complementarity (Total)", comp.col_sum + comp.row_sum);
  pair_line(env, w, "Column complementarity (Total, Max)", comp.col_sum, comp.col_max);
  pair_line(env, w, "Row complementarity (Total, Max)", comp.row_sum, comp.row_max);
  pair_line(env, w, "Primal norm |x| (Total, Max)", col.value.sum, col.value.max);
  pair_line(env, w, "Dual norm |rc| (Total, Max)", cd.value.sum, cd.value.max);
  pair_line(env, w, "Primal error (Ax=b) (Total, Max)", pres.unscaled.sum, pres.unscaled.max);
  pair_line(env, w, "Dual error (A'pi+rc=c) (Total, Max)", dres.unscaled.sum, dres.unscaled.max);
  pair_line(env, w, "Primal x bound error (Total, Max)", col.infeas.sum, col.infeas.max);
  pair_line(env, w, "Primal slack bound error (Total, Max)", row.infeas.sum, row.infeas.max);
  pair_line(env, w, "Dual pi bound error (Total, Max)", rd.infeas.sum, rd.infeas.max);
  pair_line(env, w, "Dual rc bound error (Total, Max)", cd.infeas.sum, cd.infeas.max);
  one_line(env, w, "Primal normalized error (Ax=b) (Max)", np);
  one_line(env, w, "Dual normalized error (A'pi+rc=c) (Max)", nd);
  return 0;
}

int report_mip(klvenv *env, klvlp *lp, int soln) {
  if (soln >= 0) return quality_report_mip(env, lp, soln);
  if (!mip_has_incumbent) return KLVERR_UNSUPPORTED_OPERATION;
  if (mip_has_incumbent(lp)) {
    int st = quality_report_mip(env, lp, soln);
    if (st) return st;
  } else {
    msg_printf(env, env->chan_results, "No incumbent solution exists.\n");
  }
  if (kappa_stats_print) kappa_stats_print(env, lp);
  return 0;
}

}  // namespace

namespace quality {

form quality_form(const klvlp *lp, bool benders_primal) {
  if (lp_is_mip_type(lp)) return form::mip;
  if (!lp_has_soln(lp)) return form::none;
  const splx_state *s = lp->splx;
  if ((lp_splx_method_is_feasopt(lp) || (benders_primal && benders_has_user_partition(lp))) &&
      s->soln_present && lp->solstat != 0)
    return form::primal_only;
  if (lp_has_simplex_soln_stat(lp) || lp_has_qp_simplex_soln_stat(lp)) return form::simplex;
  if (lp_is_qcp_type(lp)) return form::qcp;
  return form::interior;
}

int quality_mip_compute(klvenv *env, klvlp *lp, int soln, quality_mip_values *v) {
  const lp_data *d = lp->data;
  int n = d->ncols;
  scratch<double> x(env);
  if (!x.alloc(n)) return KLVERR_NO_MEMORY;
  int st = 0;
  if (n > 0) {
    if (soln < 0)
      st = lp_get_x(env, lp, x.p, 0, n - 1);
    else
      st = solpool_get_x ? solpool_get_x(env, lp, soln, x.p, 0, n - 1)
                         : KLVERR_UNSUPPORTED_OPERATION;
    if (st) return st;
  }
  quality_part col, row;
  quality_residual res;
  if ((st = quality_column_primal(env, lp, x.p, &col))) return st;
  if ((st = quality_primal_residual(env, lp, x.p, &res))) return st;
  if ((st = quality_row_primal(env, lp, x.p, &row))) return st;
  if ((st = quality_int_infeas(env, lp, x.p, &v->integrality))) return st;
  if (!lp_objective_of_x) return KLVERR_UNSUPPORTED_OPERATION;
  v->objective = lp_objective_of_x(lp, x.p, env_clock(env));
  v->x = col.value;
  v->resid = res.unscaled;
  v->bound = col.infeas;
  v->row = row.infeas;
  v->kind = lp_is_qcp_type(lp) ? 2 : lp_is_qp_type(lp) ? 1 : 0;
  if (v->kind == 2) {
    qtriple abs_slack;
    if ((st = quality_qc_residual(env, lp, x.p, &v->qc_resid))) return st;
    if ((st = quality_qc_slack(env, lp, x.p, &abs_slack, &v->qc_slack))) return st;
  }
  int nind = gc_num_indicators ? gc_num_indicators(env, lp)
                               : (d->indicators || gc_num_constraints(env, lp) > 0 ? -1 : 0);
  if (nind < 0) return KLVERR_UNSUPPORTED_OPERATION;
  v->indicators = nind > 0;
  if (v->indicators && (st = quality_indicator_slack(env, lp, x.p, &v->indicator))) return st;
  return 0;
}

}  // namespace quality

int quality_report_mip(klvenv *env, klvlp *lp, int soln) {
  quality_mip_values v;
  int st = quality_mip_compute(env, lp, soln, &v);
  if (st) return st;
  if (soln < 0) {
    msg_printf(env, env->chan_results, "Incumbent solution:\n");
  } else {
    char name[512];
    const char *text = solpool_soln_name ? solpool_soln_name(lp, soln, name) : "";
    int count = solpool_num_solns ? solpool_num_solns(env, lp, nullptr) : 0;
    msg_printf(env, env->chan_results, "Solution pool solution '%s' (of %d):\n",
               text ? text : "", count);
  }
  const char *T = v.kind == 2 ? "MIQCP" : v.kind == 1 ? "MIQP" : "MILP";
  const int w = 46;
  char label[128];
  auto pair = [&](const char *fmt, const qtriple &t) {
    std::snprintf(label, sizeof label, fmt, T);
    pair_line(env, w, label, t.sum, t.max);
  };
  std::snprintf(label, sizeof label, "%s objective", T);
  objective_line(env, w, label, v.objective);
  pair("%s solution norm |x| (Total, Max)", v.x);
  pair("%s solution error (Ax=b) (Total, Max)", v.resid);
  if (v.kind == 2) pair("%s solution error (x'Qx+dx=f) (Total, Max)", v.qc_resid);
  pair("%s x bound error (Total, Max)", v.bound);
  pair("%s x integrality error (Total, Max)", v.integrality);
  pair("%s slack bound error (Total, Max)", v.row);
  if (v.kind == 2) pair("%s quad. slack bound error (Total, Max)", v.qc_slack);
  if (v.indicators) pair("%s indicator slack bound error (Total, Max)", v.indicator);
  return 0;
}

int quality_report(klvenv *env, klvlp *lp, int soln) {
  switch (quality_form(lp, true)) {
    case form::mip:
      return report_mip(env, lp, soln);
    case form::none:
      return KLVERR_NO_SOLN;
    case form::primal_only:
      return report_primal_only(env, lp);
    case form::simplex:
      return report_simplex(env, lp);
    case form::qcp:
      return report_qcp(env, lp);
    case form::interior:
      return report_interior(env, lp);
  }
  return 0;
}
