// The solver cores that the optimizer trampolines and the tuning wrappers
// start, by owning subsystem, with the signatures the trampolines call them
// with.  Each is defined by its subsystem; the trampolines refer to them
// weakly, so an optimizer that is not part of the build answers
// KLVERR_UNSUPPORTED_OPERATION (1811) instead of running.
//
// `arg` is the caller's record passed through unchanged (usually null).
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct klvnet;
struct klviodevice;
struct param_set;

// ---------------------------------------------------------------- problem object
// KLV_PARAM_ADVIND 0 (or 2 for a MIP): discards the problem's stored starting
// information (change kind 66 and the MIP extension's starting data) with the
// deterministic clock paused.
void lp_apply_advind(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- simplex and LP drivers
int lp_primal_solve(klvenv *env, klvlp *lp, void *arg);
int lp_dual_solve(klvenv *env, klvlp *lp, void *arg);
// Resolves the LP method from KLV_PARAM_LPMETHOD; *method comes in as the
// default (2, dual) and leaves as the method to run.
int lp_choose_method(klvenv *env, klvlp *lp, int flag, int *method);
int sift_optimize(klvenv *env, klvlp *lp, void *arg);
int lpopt_concurrent(klvenv *env, klvlp *lp, void *arg, int flag);
int pivot_in_run(klvenv *env, klvlp *lp, const int *list, int count);
int pivot_out_run(klvenv *env, klvlp *lp, const int *list, int count);
int strongbranch_run(klvenv *env, klvlp *lp, const int *indices, int count, double *downobj,
                     double *upobj, int64_t itlim);
int robust_run(klvenv *env, klvlp *lp, klvlp *lblp, klvlp *ublp, double objchg,
               const double *maxchg);

// ---------------------------------------------------------------- barrier
// Crossover choice: -1 none whatever the parameter, 0 the parameter's choice,
// or a method letter.
int barrier_crossover_drive(klvenv *env, klvlp *lp, void *arg, int crossover);

// ---------------------------------------------------------------- quadratic programming
// method 1 primal or 2 dual; flag 1 after a network start.
int qp_simplex_solve(klvenv *env, klvlp *lp, void *arg, int method, int flag);
int qp_indef_certificate(klvenv *env, klvlp *lp, double *x);

// ---------------------------------------------------------------- network
int net_lp_optimize(klvenv *env, klvlp *lp, void *arg, int method);
int net_primal_optimize(klvenv *env, klvnet *net, void *arg);
// Writes the embedded network of a problem to a file (device null) or a device.
int net_embed_write(klvenv *env, klvlp *lp, const char *filename, klviodevice *device);

// ---------------------------------------------------------------- presolve
int pre_presolve_problem(klvenv *env, klvlp *lp, void *arg, int method);
// Presolves and writes the presolved problem to a file (device null) or a
// device; *objoff receives its objective offset.
int pre_write_presolved(klvenv *env, klvlp *lp, const char *filename, klviodevice *device,
                        double *objoff);

// ---------------------------------------------------------------- MIP
int mip_optimize(klvenv *env, klvlp *lp, void *arg, int flag);
int populate_run(klvenv *env, klvlp *lp);
int mipstart_refine_conflict(klvenv *env, klvlp *lp, int mipstart, int *confnumrows,
                             int *confnumcols);
int mipstart_refine_conflict_ext(klvenv *env, klvlp *lp, int mipstart, int64_t grpcnt,
                                 int64_t concnt, const double *grppref, const int64_t *grpbeg,
                                 const int *grpind, const char *grptype);

// ---------------------------------------------------------------- Benders decomposition
int benders_run(klvenv *env, klvlp *lp, void *arg);
bool benders_is_master(const klvlp *lp);

// ---------------------------------------------------------------- infeasibility and tuning
int conflict_refine(klvenv *env, klvlp *lp, int *confnumrows, int *confnumcols);
int conflict_refine_ext(klvenv *env, klvlp *lp, int64_t grpcnt, int64_t concnt,
                        const double *grppref, const int64_t *grpbeg, const int *grpind,
                        const char *grptype);
int feasopt_run(klvenv *env, klvlp *lp, const double *rhs, const double *rng, const double *lb,
                const double *ub, const double *qrhs);
int feasopt_run_ext(klvenv *env, klvlp *lp, int grpcnt, int64_t concnt, const double *grppref,
                    const int64_t *grpbeg, const int *grpind, const char *grptype);
// One tuning run (through opt_tune_api): the problem or problem set, the fixed
// parameter set and the two further arguments of the tuning core.
int tune_run(klvenv *env, void *object, param_set *fixed, void *arg1, void *arg2);
// Cores of KLVtuneparam and KLVtuneparamprobset (they call opt_tune_api).
int tune_param_problem(klvenv *env, klvlp *lp, int intcnt, const int *intnum, const int *intval,
                       int dblcnt, const int *dblnum, const double *dblval, int strcnt,
                       const int *strnum, const char *const *strval, int *tunestat);
int tune_param_files(klvenv *env, int filecnt, const char *const *filename,
                     const char *const *filetype, int intcnt, const int *intnum,
                     const int *intval, int dblcnt, const int *dblnum, const double *dblval,
                     int strcnt, const int *strnum, const char *const *strval, int *tunestat);
