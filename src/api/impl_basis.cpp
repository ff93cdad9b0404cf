// Basis queries and the primal feasibility check of the exported interface:
// KLVgetbase, KLVgetbasednorms, KLVgetdnorms, KLVgetpnorms, KLVcangetbase and
// KLVcheckpfeas.
#include "api/frame.h"
#include "api_impl_decls.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "simplex/basis.h"

namespace {

}  // namespace

extern "C" {

int klvop_getbase(KLVCENVptr env, KLVCLPptr lp, int *cstat, int *rstat) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_get_base(f.env(), w, cstat, rstat);
  return f.reported();
}

int klvop_getbasednorms(KLVCENVptr env, KLVCLPptr lp, int *cstat, int *rstat, double *dnorm) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_get_basednorms(f.env(), w, cstat, rstat, dnorm);
  return f.reported();
}

int klvop_getdnorms(KLVCENVptr env, KLVCLPptr lp, double *norm, int *head, int *len_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_get_dnorms(f.env(), w, norm, head, len_p);
  return f.reported();
}

int klvop_getpnorms(KLVCENVptr env, KLVCLPptr lp, double *cnorm, double *rnorm, int *len_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_get_pnorms(f.env(), w, cnorm, rnorm, len_p);
  return f.reported();
}

int klvop_Ecangetbase(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (!f.ok()) return 0;
  return lp_has_basis(w) ? 1 : 0;
}

int klvop_checkpfeas(KLVCENVptr env, KLVLPptr lp, int *infeas_p) {
  api_frame f(env);
  klvlp *w = nullptr;
  f.check(lp);
  f.resolve_action(lp, &w);
  f.required(infeas_p);
  if (f.ok()) f.status = basis_check_primal_feasibility(f.env(), w, infeas_p);
  return f.reported();
}

}  // extern "C"
