// Optimizer trampolines: every operation that starts an optimization, a
// search or another long computation reaches its core through one of these.
//
// Each exists in two forms.  The API form (opt_<name>_api) applies the
// advanced-start setting, counts the problem as being optimized and, at the
// outermost level of the environment, runs the computation as thread 0 of a
// new top-level thread team (thr_run_top_team) with the thread count and the
// deterministic mode the parameters give; below that level (inside a running
// optimization, a callback or a worker) it runs the computation directly on
// the calling thread.  The internal body (opt_<name>) runs the work on the
// current thread; thread 0 of the team and other subsystems call it.
//
// Every form returns the core's status: negative when it was already
// reported.  An optimizer whose core is not part of the build answers
// KLVERR_UNSUPPORTED_OPERATION (1811).
#pragma once
#include <cstdint>

#include "env/thread.h"

struct klvenv;
struct klvlp;
struct klvnet;
struct klviodevice;
struct param_set;

// The record a trampoline hands to thr_run_top_team (on its stack): the
// optimized object and its kind (1 problem, 2 network, 0 none), the core's
// third argument, an int or pointer argument where the core has one, and the
// core or internal body to run.
struct opt_job {
  thr_optimized head;
  void *argument;
  int64_t extra;
  void *function;
};

// ---------------------------------------------------------------- API forms
int opt_lpopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_qpopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_primopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_dualopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_hybbaropt_api(klvenv *env, klvlp *lp, void *arg, int crossover);
int opt_baropt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_hybnetopt_api(klvenv *env, klvlp *lp, void *arg, int method);
int opt_siftopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_concurrent_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_netprimopt_api(klvenv *env, klvnet *net, void *arg = nullptr);
int opt_mipopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_bendersopt_api(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_pivotin_api(klvenv *env, klvlp *lp, const int *list, int count);
int opt_pivotout_api(klvenv *env, klvlp *lp, const int *list, int count);
int opt_strongbranch_api(klvenv *env, klvlp *lp, const int *indices, int count, double *downobj,
                         double *upobj, int64_t itlim);
int opt_preslvwrite_api(klvenv *env, klvlp *lp, const char *filename, double *objoff);
int opt_preslvwritedev_api(klvenv *env, klvlp *lp, const char *name, klviodevice *device,
                           double *objoff);
int opt_presolve_api(klvenv *env, klvlp *lp, int method);
int opt_refinemipstartconflict_api(klvenv *env, klvlp *lp, int mipstart, int *confnumrows,
                                   int *confnumcols);
int opt_refinemipstartconflictext_api(klvenv *env, klvlp *lp, int mipstart, int64_t grpcnt,
                                      int64_t concnt, const double *grppref,
                                      const int64_t *grpbeg, const int *grpind,
                                      const char *grptype);
int opt_refineconflict_api(klvenv *env, klvlp *lp, int *confnumrows, int *confnumcols);
int opt_refineconflictext_api(klvenv *env, klvlp *lp, int64_t grpcnt, int64_t concnt,
                              const double *grppref, const int64_t *grpbeg, const int *grpind,
                              const char *grptype);
int opt_feasopt_api(klvenv *env, klvlp *lp, const double *rhs, const double *rng,
                    const double *lb, const double *ub, const double *qrhs);
int opt_feasoptext_api(klvenv *env, klvlp *lp, int grpcnt, int64_t concnt,
                       const double *grppref, const int64_t *grpbeg, const int *grpind,
                       const char *grptype);
int opt_populate_api(klvenv *env, klvlp *lp);
int opt_robustopt_api(klvenv *env, klvlp *lp, klvlp *lblp, klvlp *ublp, double objchg,
                      const double *maxchg);
int opt_qpindefcertificate_api(klvenv *env, klvlp *lp, double *x);
int opt_embwrite_api(klvenv *env, klvlp *lp, const char *filename);
int opt_embwritedev_api(klvenv *env, klvlp *lp, const char *name, klviodevice *device);
// Called by the tuning cores with the problem (or problem set), the fixed
// parameter set and their two further arguments.
int opt_tune_api(klvenv *env, void *object, param_set *fixed, void *arg1, void *arg2);

// ---------------------------------------------------------------- internal bodies
int opt_lpopt(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_qpopt(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_primopt(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_dualopt(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_hybbaropt(klvenv *env, klvlp *lp, void *arg, int crossover);
int opt_baropt(klvenv *env, klvlp *lp, void *arg = nullptr);
int opt_hybnetopt(klvenv *env, klvlp *lp, void *arg, int method);
int opt_netprimopt(klvenv *env, klvnet *net, void *arg = nullptr);
int opt_mipopt(klvenv *env, klvlp *lp, void *arg = nullptr);

// ---------------------------------------------------------------- shared decisions
// True when lpopt and mipopt run Benders decomposition on the problem.
bool opt_benders_applies(klvenv *env, klvlp *lp);
// True when the problem's generic callback in force has a non-zero context mask.
bool opt_has_generic_callback(const klvlp *lp);
