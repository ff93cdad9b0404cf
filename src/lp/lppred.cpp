// Problem predicates: validity, type classes, derived data present, solution
// and status questions.  Side-effect free; only the scanning ones count work.
#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "mip/benders.h"
#include "mip/gcstore.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "util/check.h"

// ---------------------------------------------------------------- types

bool lp_is_valid(const klvlp *lp) { return lp && lp->data && lp->self == lp; }

bool lp_is_fixed_type(int t) {
  return t == LPTYPE_FIXEDMILP || t == LPTYPE_FIXEDMIQP || t == LPTYPE_FIXEDMIQCP;
}
bool lp_is_node_type(int t) {
  return t == LPTYPE_NODELP || t == LPTYPE_NODEQP || t == LPTYPE_NODEQCP;
}
static bool is_mip_type(int t) { return t == LPTYPE_MILP || t == LPTYPE_MIQP || t == LPTYPE_MIQCP; }
static bool is_qp_type(int t) {
  return t == LPTYPE_QP || t == LPTYPE_MIQP || t == LPTYPE_FIXEDMIQP || t == LPTYPE_NODEQP;
}
static bool is_qcp_type(int t) {
  return t == LPTYPE_QCP || t == LPTYPE_MIQCP || t == LPTYPE_NODEQCP || t == LPTYPE_FIXEDMIQCP;
}

bool lp_is_mip_type(const klvlp *lp) { return lp_is_valid(lp) && is_mip_type(lp->probtype); }
int lp_check_mip_type(const klvlp *lp) { return lp_is_mip_type(lp) ? 0 : KLVERR_NOT_MIP; }
bool lp_is_qp_type(const klvlp *lp) { return lp_is_valid(lp) && is_qp_type(lp->probtype); }
bool lp_is_qcp_type(const klvlp *lp) { return lp_is_valid(lp) && is_qcp_type(lp->probtype); }
bool lp_is_single(const klvlp *lp) { return lp_is_valid(lp) && !lp_is_fixed_type(lp->probtype); }
bool lp_is_milp_or_fixed(const klvlp *lp) {
  return lp_is_valid(lp) && (lp->probtype == LPTYPE_MILP || lp->probtype == LPTYPE_FIXEDMILP);
}
bool lp_is_qp(const klvlp *lp) { return lp_is_valid(lp) && lp->probtype == LPTYPE_QP; }
bool lp_is_miqp_or_fixed(const klvlp *lp) {
  return lp_is_valid(lp) && (lp->probtype == LPTYPE_MIQP || lp->probtype == LPTYPE_FIXEDMIQP);
}
bool lp_is_miqcp_or_fixed(const klvlp *lp) {
  return lp_is_valid(lp) && (lp->probtype == LPTYPE_MIQCP || lp->probtype == LPTYPE_FIXEDMIQCP);
}

// ---------------------------------------------------------------- data held

bool lp_has_qp_data(const klvlp *lp) { return lp_is_valid(lp) && lp->qp; }
bool lp_is_diagonal_qp(const klvlp *lp) {
  return lp_is_qp_type(lp) && lp->qp && lp->qp->q.separable;
}
bool lp_has_miqp_data(const klvlp *lp) {
  return lp_is_valid(lp) && lp->kkt && is_qp_type(lp->probtype) &&
         (lp->kkt->count1 > 0 || lp->kkt->count2 > 0);
}
bool lp_has_node_qcp(const klvlp *lp) { return lp_is_valid(lp) && lp->node_qcp; }
bool lp_has_qconstrs(const klvlp *lp) { return lp && lp->qcp && lp->qcp->count > 0; }

bool lp_obj_is_zero(klvenv *env, const klvlp *lp) {
  if (!lp_is_valid(lp) || lp->qp) return false;
  const lp_data *d = lp->data;
  int j = 0;
  while (j < d->ncols && d->obj[j] == 0.0) j++;
  detclock_charge(env_clock(env), (uint64_t)j + 1);
  return j == d->ncols;
}

bool lp_has_semicont(klvenv *env, const klvlp *lp) {
  if (lp && lp->data && gc_num_constraints(env, lp) > 0) return true;
  if (!lp_is_mip_type(lp) || !lp->data->ctype) return false;
  const lp_data *d = lp->data;
  int j = 0;
  while (j < d->ncols && d->ctype[j] != 'S' && d->ctype[j] != 'N') j++;
  detclock_charge(env_clock(env), (uint64_t)j + 1);
  return j < d->ncols;
}

bool lp_is_scaled(const klvlp *lp) {
  return lp_is_valid(lp) && lp->data->rowscale_act && lp->data->colscale_act;
}
bool lp_has_scale_factors(const klvlp *lp) {
  return lp_is_valid(lp) && lp->data->rowscale && lp->data->colscale;
}
bool lp_has_colnames(const klvlp *lp) { return lp_is_valid(lp) && lp->data->colnames; }
bool lp_has_rownames(const klvlp *lp) { return lp_is_valid(lp) && lp->data->rownames; }
bool lp_has_presolve(const klvlp *lp) { return lp_is_valid(lp) && lp->presolve; }
bool lp_has_factor(const klvlp *lp) {
  return lp_is_valid(lp) && lp->factor && lp->factor->has_factor;
}
bool lp_has_factor_alt(const klvlp *lp) {
  return lp_is_valid(lp) && lp->factor && lp->factor->kept_has_factor;
}
bool lp_has_pricing_data(const klvlp *lp) {
  if (!lp) return false;
  return (lp->price_primal && lp->price_primal->pricing_stored) ||
         (lp->dual_work && lp->dual_work->pricing_stored) ||
         (lp->qp_splx_work && lp->qp_splx_work->pricing_stored);
}
bool lp_dual_norms_valid(const klvlp *lp) {
  return lp && lp->dual_work && lp->dual_work->dual_norms && lp->dual_work->dual_norms->valid;
}
bool lp_has_bound_kinds(const klvlp *lp) {
  return lp && lp->splx_work && lp->splx_work->bound_kinds_ok;
}
bool lp_splx_aux_ok(const klvlp *lp) { return lp && lp->splx_work && lp->splx_work->aux_ok; }

// ---------------------------------------------------------------- warm start

bool lp_has_warmstart(const klvlp *lp) { return lp_is_valid(lp) && lp->warmstart; }
bool lp_has_basis(const klvlp *lp) {
  return lp_has_warmstart(lp) && lp->warmstart->cstat && lp->warmstart->rstat;
}
bool lp_has_primal_start(const klvlp *lp) {
  return lp_has_warmstart(lp) && lp->warmstart->x && lp->warmstart->slack;
}
bool lp_has_dual_start(const klvlp *lp) {
  return lp_has_warmstart(lp) && lp->warmstart->dj && lp->warmstart->pi;
}
bool lp_has_pnorms(const klvlp *lp) {
  return lp_has_warmstart(lp) && lp->warmstart->cpnorm && lp->warmstart->rpnorm;
}
bool lp_has_dnorms(const klvlp *lp) {
  return lp_has_warmstart(lp) && lp->warmstart->dnorm && lp->warmstart->dnorm_head &&
         lp->warmstart->ndnorm != 0;
}

// ---------------------------------------------------------------- simplex state

namespace {
const splx_state *state_of(const klvlp *lp) { return lp ? lp->splx : nullptr; }
bool is_simplex_method(int m) {
  return m == SPLX_METHOD_PRIMAL || m == SPLX_METHOD_DUAL || m == SPLX_METHOD_PIVOTIN ||
         m == SPLX_METHOD_PIVOTOUT || m == SPLX_METHOD_PIVOT;
}
// "Not QP": for a valid problem, its type is not a QP type.
bool not_qp(const klvlp *lp) { return !lp_is_valid(lp) || !is_qp_type(lp->probtype); }
bool method_is(const klvlp *lp, int m) {
  const splx_state *s = state_of(lp);
  return s && s->method == m;
}
bool qp_simplex_method(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && lp_is_valid(lp) && is_qp_type(lp->probtype) &&
         (s->method == SPLX_METHOD_PRIMAL || s->method == SPLX_METHOD_DUAL);
}
// Shared path of lp_has_soln and its two variants: the final test is applied
// to the solution status of the first branch that holds a solution.
template <class Final> bool soln_path(const klvlp *lp, Final final_test) {
  const splx_state *s = state_of(lp);
  if (!s) return false;
  bool present = s->soln_present != 0;
  if (not_qp(lp)) {
    if (is_simplex_method(s->method) && present) return final_test(lp->solstat);
  } else if (qp_simplex_method(lp) && present) {
    return final_test(lp->solstat);
  }
  if ((s->method == SPLX_METHOD_FEASOPT || s->method == SPLX_METHOD_ROBUST) && present)
    return final_test(lp->solstat);
  if (benders_has_user_partition(lp) && present) return final_test(lp->solstat);
  if (s->method == SPLX_METHOD_BARRIER && present) return final_test(lp->solstat);
  return false;
}
}  // namespace

bool lp_has_splx_state(const klvlp *lp) { return state_of(lp) != nullptr; }
bool lp_splx_is_simplex_method(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && not_qp(lp) && is_simplex_method(s->method);
}
bool lp_splx_is_qp_simplex_method(const klvlp *lp) { return qp_simplex_method(lp); }
bool lp_splx_method_is_barrier(const klvlp *lp) { return method_is(lp, SPLX_METHOD_BARRIER); }
bool lp_splx_method_is_robust(const klvlp *lp) { return method_is(lp, SPLX_METHOD_ROBUST); }
bool lp_splx_method_is_feasopt(const klvlp *lp) { return method_is(lp, SPLX_METHOD_FEASOPT); }
bool lp_splx_method_is_benders(const klvlp *lp) { return method_is(lp, SPLX_METHOD_BENDERS); }
bool lp_splx_third_flag(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->flag3;
}
bool lp_soln_is_primal_simplex(const klvlp *lp) { return method_is(lp, SPLX_METHOD_PRIMAL); }
bool lp_soln_is_dual_simplex(const klvlp *lp) { return method_is(lp, SPLX_METHOD_DUAL); }
bool lp_soln_is_primal_feasible(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->pfeas == 1;
}
bool lp_soln_is_dual_feasible(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->dfeas == 1;
}
bool lp_has_simplex_soln(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && not_qp(lp) && is_simplex_method(s->method) && s->soln_present;
}
bool lp_has_simplex_soln_stat(const klvlp *lp) { return lp_has_simplex_soln(lp) && lp->solstat; }
bool lp_has_qp_simplex_soln(const klvlp *lp) {
  return qp_simplex_method(lp) && lp->splx->soln_present;
}
bool lp_has_qp_simplex_soln_stat(const klvlp *lp) {
  return lp_has_qp_simplex_soln(lp) && lp->solstat;
}
bool lp_has_barrier_soln(const klvlp *lp) {
  return method_is(lp, SPLX_METHOD_BARRIER) && lp->splx->soln_present;
}
bool lp_has_barrier_soln_stat(const klvlp *lp) { return lp_has_barrier_soln(lp) && lp->solstat; }
bool lp_has_feasopt_soln(const klvlp *lp) {
  return method_is(lp, SPLX_METHOD_FEASOPT) && lp->splx->soln_present;
}
bool lp_has_feasopt_soln_stat(const klvlp *lp) { return lp_has_feasopt_soln(lp) && lp->solstat; }
bool lp_has_robust_soln(const klvlp *lp) {
  return method_is(lp, SPLX_METHOD_ROBUST) && lp->splx->soln_present;
}
bool lp_has_benders_soln(const klvlp *lp) {
  return state_of(lp) && benders_has_user_partition(lp) && lp->splx->soln_present;
}
bool lp_has_benders_soln_stat(const klvlp *lp) { return lp_has_benders_soln(lp) && lp->solstat; }
bool lp_soln_infeasible_for_method(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  if (!s || !not_qp(lp) || !s->soln_present) return false;
  return (s->method == SPLX_METHOD_PRIMAL && s->pfeas != 1) ||
         (s->method == SPLX_METHOD_DUAL && s->dfeas != 1);
}
bool lp_has_dual_soln(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->soln_present && s->y && s->d;
}
bool lp_has_primal_superbasics(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->psuper.size > 0;
}
bool lp_has_dual_superbasics(const klvlp *lp) {
  const splx_state *s = state_of(lp);
  return s && s->dsuper.size > 0;
}
bool lp_has_soln(const klvlp *lp) {
  return soln_path(lp, [](int stat) { return stat != 0; });
}
bool lp_has_optimal_soln(const klvlp *lp) {
  return soln_path(lp, [](int stat) { return stat == 1 || stat == 5; });
}
bool lp_is_optimal(const klvlp *lp) {
  return soln_path(lp, [](int stat) { return stat == 1; });
}

// ---------------------------------------------------------------- solution status

namespace {
template <class Test> bool stat_is(const klvlp *lp, Test t) { return lp_is_valid(lp) && t(lp->solstat); }
}  // namespace

bool lp_stat_is_unbounded(const klvlp *lp) {
  return stat_is(lp, [](int s) { return s == 2 || s == 4 || s == 21; });
}
bool lp_stat_is_obj_limit(const klvlp *lp) {
  return stat_is(lp, [](int s) { return s == 12 || s == 22; });
}
bool lp_stat_is_abort_user(const klvlp *lp) {
  return stat_is(lp, [](int s) { return s == 13; });
}
bool lp_stat_is_it_lim(const klvlp *lp) { return stat_is(lp, [](int s) { return s == 10; }); }
bool lp_stat_is_time_lim(const klvlp *lp) { return stat_is(lp, [](int s) { return s == 11; }); }
bool lp_stat_is_dettime_lim(const klvlp *lp) { return stat_is(lp, [](int s) { return s == 25; }); }
bool lp_stat_not_final(const klvlp *lp) {
  return stat_is(lp, [](int s) { return s != 1 && s != 2 && s != 3 && s != 5; });
}

bool lp_stat_allows_continue(const klvlp *lp, int lenient) {
  if (!lp) return false;
  bool valid = lp_is_valid(lp);
  int s = valid ? lp->solstat : 0;
  if (valid && (s == 1 || s == 5 || s == 6 || s == 20)) return true;
  if (!lenient) return false;
  if (valid && (s == 13 || s == 10 || s == 11 || s == 25)) return false;
  return true;
}

// ---------------------------------------------------------------- presolve

bool lp_presolve_start_available(const klvlp *lp) {
  if (!lp_is_valid(lp)) return false;
  const pre_record *r = lp->presolve;
  if (r && r->start_stored) return true;
  int s = lp->solstat;
  if (s == 1 || s == 2 || s == 3 || s == 5) return false;
  if (!r) return true;
  const klvlp *p = r->presolved;
  if (!p) return false;
  return (lp_is_valid(p) && (lp_has_basis(p) || lp_has_primal_start(p))) || p->bar;
}

bool lp_presolve_is_current(klvenv *env, const klvlp *lp, int code) {
  if (!lp_has_presolve(lp)) return false;
  const pre_record *r = lp->presolve;
  return r->preind == param_int(env, 1030) && r->prepass == param_int(env, 1052) &&
         r->aggind == param_int(env, 1003) && r->depind == param_int(env, 1008) &&
         r->aggfill == param_long(env, 1002) && r->predual == param_int(env, 1044) &&
         r->reduce == param_int(env, 1057) && r->prelinear == param_int(env, 1058) &&
         r->bar_3031 == param_dbl(env, 3031) && r->qp_1126 == param_int(env, 1126) &&
         r->qtolinind == param_int(env, 4012) && r->opttarget == param_int(env, 1131) &&
         r->hidden_1125 == param_int(env, 1125) && (code == 2100000000 || code == r->code);
}

// ---------------------------------------------------------------- fixed types

int lp_resolve_action(klvlp *lp, klvlp **out) {
  if (!lp) return 0;
  if (lp_is_fixed_type(lp->probtype)) {
    lp = lp->fixed_lp;
    if (out) *out = lp;
    if (!lp) return 0;
  }
  return lp->data && lp->self == lp ? 1 : 0;
}

int lp_resolve_query(const klvlp *lp, klvlp **out) {
  return lp_resolve_action(const_cast<klvlp *>(lp), out);
}

// ---------------------------------------------------------------- environment

bool env_has_user_callbacks(const klvenv *env) {
  if (!env || !env->pgen) return false;
  if (env->pgen->lp_callback.fn) return true;
  const param_block_mip *m = env->pmip;
  if (!m) return false;
  return m->mip_callback.fn || m->branch.fn || m->branch_nosoln.fn || m->lazy.fn ||
         m->usercut.fn || m->heuristic.fn || m->incumbent.fn || m->solve.fn ||
         m->node.words[0] || m->delete_node.words[0];
}

bool env_has_mip_progress_callback(const klvenv *env) {
  const param_block_mip *m = env ? env->pmip : nullptr;
  return m && (m->mip_callback.fn || m->info_callback.fn || m->mip_internal.fn);
}

bool env_opttarget_nonconvex(const klvenv *env) {
  if (param_int(env, 1125) != 0) return false;
  int t = param_int(env, 1131);
  return t == 2 || t == 3;
}
