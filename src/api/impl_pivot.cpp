// Pivot-level operations on the simplex basis: one pivot, the primal and dual
// ratio tests of lists of variables, the dual steps of leaving columns, the
// switch to phase 2, and the dual feasibility and optimality checks of the
// basis.  The index types are int in every layer, so one slot
// function serves the three layers.
#include "api/frame.h"
#include "lp/lp.h"
#include "simplex/pivot.h"

namespace {

// E, the action resolver (1009), the core.
template <class Core> int on_resolved(KLVCENVptr env, KLVLPptr lp, Core core) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  if (f.ok()) f.status = core(f.env(), work);
  return f.reported();
}

// The ratio tests of lists: resolver, problem check, types, factor, list.
template <class Core>
int ratio_list(KLVCENVptr env, KLVLPptr lp, const int *indices, int cnt, Core core) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  f.prepared(work);
  f.refuse_types(work, true, true, true);
  if (f.ok() && !lp_has_factor(work)) f.fail(KLVERR_NO_LU_FACTOR);
  f.required(indices);
  f.nonnegative(cnt);
  if (f.ok()) f.status = core(f.env(), work);
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_pivot(KLVCENVptr env, KLVLPptr lp, int jenter, int jleave, int leavestat) {
  return on_resolved(env, lp, [&](klvenv *e, klvlp *w) {
    return basis_pivot(e, w, jenter, jleave, leavestat);
  });
}

int klvop_checkdfeas(KLVCENVptr env, KLVLPptr lp, int *infeas_p) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  f.required(infeas_p);
  if (f.ok()) f.status = basis_check_dual_feasibility(f.env(), work, infeas_p);
  return f.reported();
}

int klvop_checksoln(KLVCENVptr env, KLVLPptr lp, int *lpstatus_p) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  f.required(lpstatus_p);
  if (f.ok()) f.status = basis_check_solution(f.env(), work, lpstatus_p);
  return f.reported();
}

int klvop_setphase2(KLVCENVptr env, KLVLPptr lp) {
  return on_resolved(env, lp, [&](klvenv *e, klvlp *w) { return basis_set_phase2(e, w); });
}

int klvop_mdleave(KLVCENVptr env, KLVLPptr lp, int const *indices, int cnt, double *downratio,
                  double *upratio) {
  api_frame f(env);
  klvlp *work = const_cast<klvlp *>(static_cast<const klvlp *>(lp));
  f.check(lp);
  f.resolve_query(lp, &work);
  if (f.ok() && cnt > 0) f.required(indices);
  if (f.ok()) f.status = basis_mdleave(f.env(), work, indices, cnt, downratio, upratio);
  return f.reported();
}

int klvop_pratio(KLVCENVptr env, KLVLPptr lp, int *indices, int cnt, double *downratio,
                 double *upratio, int *downleave, int *upleave, int *downleavestatus,
                 int *upleavestatus, int *upstatus, int *downstatus) {
  return ratio_list(env, lp, indices, cnt, [&](klvenv *e, klvlp *w) {
    return basis_primal_ratio(e, w, indices, cnt, downratio, upratio, downleave, upleave,
                              downleavestatus, upleavestatus, upstatus, downstatus);
  });
}

int klvop_dratio(KLVCENVptr env, KLVLPptr lp, int *indices, int cnt, double *downratio,
                 double *upratio, int *downenter, int *upenter, int *downstatus, int *upstatus) {
  return ratio_list(env, lp, indices, cnt, [&](klvenv *e, klvlp *w) {
    return basis_dual_ratio(e, w, indices, cnt, downratio, upratio, downenter, upenter,
                            downstatus, upstatus);
  });
}

}  // extern "C"
