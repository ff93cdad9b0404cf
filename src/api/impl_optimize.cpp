// Exported operations that start an optimization or another long computation
// (each runs the optimizer frame and then its trampoline) and the two
// parameter-tuning operations.  One implementation serves the
// three layers; only the widths of counts and begin arrays differ.
#include <cstring>

#include "api/frame.h"
#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/params.h"
#include "lp/lp.h"

// The tuning cores belong to the diagnostics subsystem.
#pragma weak tune_param_problem
#pragma weak tune_param_files

namespace {

// A network handle is usable when its first word points to the object itself.
bool net_handle_valid(const void *net) {
  return net && *static_cast<void *const *>(net) == net;
}

// E, V, optimizer frame, trampoline: the operations that act on the problem
// as given.
template <class Run> int optimize_valid(KLVCENVptr env, KLVLPptr lp, Run run) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  api_optimize(f, lp, [&] { return run(f.env(), lp); });
  return f.reported();
}

// E, the action resolver (1009), optimizer frame, trampoline on the resolved
// problem.
template <class Run> int optimize_resolved(KLVCENVptr env, KLVLPptr lp, Run run) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  api_optimize(f, work, [&] { return run(f.env(), work); });
  return f.reported();
}

// KLVfeasoptext in every layer: the group begins widened after the callback
// check, the member count sign-extended; the group count stays int.
template <class Nnz>
int feasoptext(KLVCENVptr env, KLVLPptr lp, int grpcnt, Nnz concnt, double const *grppref,
               Nnz const *grpbeg, int const *grpind, char const *grptype) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  api_optimize(f, lp, [&] {
    const int64_t *beg = f.widen(grpbeg, grpcnt);
    if (f.status) return f.status;
    return opt_feasoptext_api(f.env(), lp, grpcnt, (int64_t)concnt, grppref, beg, grpind,
                              grptype);
  });
  return f.reported();
}

template <class Nnz>
int refineconflictext(KLVCENVptr env, KLVLPptr lp, Nnz grpcnt, Nnz concnt,
                      double const *grppref, Nnz const *grpbeg, int const *grpind,
                      char const *grptype) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  api_optimize(f, work, [&] {
    const int64_t *beg = f.widen(grpbeg, (int64_t)grpcnt);
    if (f.status) return f.status;
    return opt_refineconflictext_api(f.env(), work, (int64_t)grpcnt, (int64_t)concnt, grppref,
                                     beg, grpind, grptype);
  });
  return f.reported();
}

template <class Nnz>
int refinemipstartconflictext(KLVCENVptr env, KLVLPptr lp, int mipstart, Nnz grpcnt,
                              Nnz concnt, double const *grppref, Nnz const *grpbeg,
                              int const *grpind, char const *grptype) {
  api_frame f(env);
  f.check_tolerant();
  f.valid(lp);
  api_optimize(f, lp, [&] {
    const int64_t *beg = f.widen(grpbeg, (int64_t)grpcnt);
    if (f.status) return f.status;
    return opt_refinemipstartconflictext_api(f.env(), lp, mipstart, (int64_t)grpcnt,
                                             (int64_t)concnt, grppref, beg, grpind, grptype);
  });
  return f.reported();
}

template <class Cnt>
int strongbranch(KLVCENVptr env, KLVLPptr lp, int const *indices, int cnt, double *downobj,
                 double *upobj, Cnt itlim) {
  return optimize_resolved(env, lp, [&](klvenv *e, klvlp *w) {
    return opt_strongbranch_api(e, w, indices, cnt, downobj, upobj, (int64_t)itlim);
  });
}

// The pivot operations: E, A, the type refusals (MIP, QP, QCP), the optimizer
// frame.
template <class Run> int pivot(KLVCENVptr env, KLVLPptr lp, Run run) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  f.refuse_types(work, true, true, true);
  api_optimize(f, work, [&] { return run(f.env(), work); });
  return f.reported();
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- LP optimizers

int klvop_lpopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp, [](klvenv *e, klvlp *p) { return opt_lpopt_api(e, p, nullptr); });
}

int klvop_primopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp,
                        [](klvenv *e, klvlp *p) { return opt_primopt_api(e, p, nullptr); });
}

int klvop_dualopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp,
                        [](klvenv *e, klvlp *p) { return opt_dualopt_api(e, p, nullptr); });
}

int klvop_siftopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp,
                        [](klvenv *e, klvlp *p) { return opt_siftopt_api(e, p, nullptr); });
}

int klvop_hybnetopt(KLVCENVptr env, KLVLPptr lp, int method) {
  return optimize_valid(
      env, lp, [&](klvenv *e, klvlp *p) { return opt_hybnetopt_api(e, p, nullptr, method); });
}

int klvop_presolve(KLVCENVptr env, KLVLPptr lp, int method) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  api_optimize(f, lp, [&] { return opt_presolve_api(f.env(), lp, method); });
  return f.reported();
}

int klvop_feasopt(KLVCENVptr env, KLVLPptr lp, double const *rhs, double const *rng,
                  double const *lb, double const *ub) {
  return optimize_valid(env, lp, [&](klvenv *e, klvlp *p) {
    return opt_feasopt_api(e, p, rhs, rng, lb, ub, nullptr);
  });
}

KLVOP_LAYERED_feasoptext(feasoptext)

int klvop_refineconflict(KLVCENVptr env, KLVLPptr lp, int *confnumrows_p, int *confnumcols_p) {
  return optimize_resolved(env, lp, [&](klvenv *e, klvlp *w) {
    return opt_refineconflict_api(e, w, confnumrows_p, confnumcols_p);
  });
}

KLVOP_LAYERED_refineconflictext(refineconflictext)

int klvop_robustopt(KLVCENVptr env, KLVLPptr lp, KLVLPptr lblp, KLVLPptr ublp, double objchg,
                    double const *maxchg) {
  return optimize_valid(env, lp, [&](klvenv *e, klvlp *p) {
    return opt_robustopt_api(e, p, lblp, ublp, objchg, maxchg);
  });
}

KLVOP_LAYERED_strongbranch(strongbranch)

// ---------------------------------------------------------------- pivots

int klvop_pivotin(KLVCENVptr env, KLVLPptr lp, int const *rlist, int rlen) {
  return pivot(env, lp, [&](klvenv *e, klvlp *w) { return opt_pivotin_api(e, w, rlist, rlen); });
}

int klvop_pivotout(KLVCENVptr env, KLVLPptr lp, int const *clist, int clen) {
  return pivot(env, lp,
               [&](klvenv *e, klvlp *w) { return opt_pivotout_api(e, w, clist, clen); });
}

// ---------------------------------------------------------------- writers that solve

int klvop_preslvwrite(KLVCENVptr env, KLVLPptr lp, char const *filename_str, double *objoff_p) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_action(lp, &work);
  f.required(objoff_p);
  api_optimize(f, work,
               [&] { return opt_preslvwrite_api(f.env(), work, filename_str, objoff_p); });
  return f.reported();
}

int klvop_embwrite(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  return optimize_resolved(env, lp, [&](klvenv *e, klvlp *w) {
    return opt_embwrite_api(e, w, filename_str);
  });
}

int klvop_Epreslvwritedev(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                          KLVIODEVICE *device, double *objoff_p) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  f.required(device);
  f.required(objoff_p);
  api_optimize(f, lp, [&] {
    return opt_preslvwritedev_api(f.env(), lp, filename_str, device, objoff_p);
  });
  return f.reported();
}

int klvop_Eembwritedev(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                       KLVIODEVICE *device) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  f.required(device);
  api_optimize(f, lp, [&] { return opt_embwritedev_api(f.env(), lp, filename_str, device); });
  return f.reported();
}

int klvop_Efeasopt(KLVCENVptr env, KLVLPptr lp, double const *rhs, double const *rng,
                   double const *lb, double const *ub, double const *qrhs) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  api_optimize(f, lp, [&] { return opt_feasopt_api(f.env(), lp, rhs, rng, lb, ub, qrhs); });
  return f.reported();
}

// ---------------------------------------------------------------- barrier and QP

int klvop_baropt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_resolved(env, lp,
                           [](klvenv *e, klvlp *w) { return opt_baropt_api(e, w, nullptr); });
}

int klvop_hybbaropt(KLVCENVptr env, KLVLPptr lp, int method) {
  return optimize_resolved(
      env, lp, [&](klvenv *e, klvlp *w) { return opt_hybbaropt_api(e, w, nullptr, method); });
}

int klvop_qpopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_resolved(env, lp,
                           [](klvenv *e, klvlp *w) { return opt_qpopt_api(e, w, nullptr); });
}

int klvop_qpindefcertificate(KLVCENVptr env, KLVLPptr lp, double *x) {
  api_frame f(env);
  klvlp *work = nullptr;
  f.check(lp);
  f.resolve_query(lp, &work);
  if (f.ok() && !lp_has_qp_data(work)) f.fail(KLVERR_NOT_QP);
  if (f.ok() && !x) f.fail(KLVERR_BAD_ARGUMENT);
  api_optimize(f, work, [&] { return opt_qpindefcertificate_api(f.env(), work, x); });
  return f.reported();
}

// ---------------------------------------------------------------- MIP

int klvop_mipopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp, [](klvenv *e, klvlp *p) { return opt_mipopt_api(e, p, nullptr); });
}

int klvop_bendersopt(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp,
                        [](klvenv *e, klvlp *p) { return opt_bendersopt_api(e, p, nullptr); });
}

int klvop_populate(KLVCENVptr env, KLVLPptr lp) {
  return optimize_valid(env, lp, [](klvenv *e, klvlp *p) { return opt_populate_api(e, p); });
}

int klvop_refinemipstartconflict(KLVCENVptr env, KLVLPptr lp, int mipstartindex,
                                 int *confnumrows_p, int *confnumcols_p) {
  api_frame f(env);
  f.check_tolerant();
  f.valid(lp);
  api_optimize(f, lp, [&] {
    return opt_refinemipstartconflict_api(f.env(), lp, mipstartindex, confnumrows_p,
                                          confnumcols_p);
  });
  return f.reported();
}

KLVOP_LAYERED_refinemipstartconflictext(refinemipstartconflictext)

// ---------------------------------------------------------------- network

int klvop_NETprimopt(KLVCENVptr env, KLVNETptr net) {
  api_frame f(env);
  f.check();
  if (f.ok() && !net_handle_valid(net)) f.fail(KLVERR_NO_PROBLEM);
  if (f.ok() && env_is_top_level(f.env())) {
    klvchannel *results = nullptr;
    env_get_channels(f.env(), &results, nullptr, nullptr, nullptr);
    f.status = param_display_nondefault(f.env(), results, 1, 0, nullptr);
  }
  if (f.ok()) f.status = opt_netprimopt_api(f.env(), net, nullptr);
  return f.reported();
}

// ---------------------------------------------------------------- tuning

int klvop_tuneparam(KLVENVptr env, KLVLPptr lp, int intcnt, int const *intnum,
                    int const *intval, int dblcnt, int const *dblnum, double const *dblval,
                    int strcnt, int const *strnum, char const *const *strval, int *tunestat_p) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.nonnegative(intcnt);
  f.nonnegative(dblcnt);
  f.nonnegative(strcnt);
  f.required(tunestat_p);
  if (f.ok() && !tune_param_problem) f.fail(KLVERR_UNSUPPORTED_OPERATION);
  if (f.ok())
    f.status = tune_param_problem(f.env(), lp, intcnt, intnum, intval, dblcnt, dblnum, dblval,
                                  strcnt, strnum, strval, tunestat_p);
  return f.reported();
}

int klvop_tuneparamprobset(KLVENVptr env, int filecnt, char const *const *filename,
                           char const *const *filetype, int intcnt, int const *intnum,
                           int const *intval, int dblcnt, int const *dblnum,
                           double const *dblval, int strcnt, int const *strnum,
                           char const *const *strval, int *tunestat_p) {
  api_frame f(env);
  f.check();
  f.nonnegative(filecnt);
  f.nonnegative(intcnt);
  f.nonnegative(dblcnt);
  f.nonnegative(strcnt);
  f.required(tunestat_p);
  if (f.ok() && !tune_param_files) f.fail(KLVERR_UNSUPPORTED_OPERATION);
  if (f.ok())
    f.status = tune_param_files(f.env(), filecnt, filename, filetype, intcnt, intnum, intval,
                                dblcnt, dblnum, dblval, strcnt, strnum, strval, tunestat_p);
  return f.reported();
}

}  // extern "C"
