// Optimizer trampolines: the API forms that run a computation on a top-level
// thread team at the outermost level and directly below it, their internal
// bodies, the team bodies that thread 0 of a team runs, and the choice of the
// LP or QP method and of Benders decomposition.
#include "api/trampoline.h"

#include <cstring>

#include "api/opt_cores.h"
#include "env/callbacks.h"
#include "env/cbctx.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/params.h"
#include "env/paramset.h"
#include "formats/anno.h"
#include "lp/lp.h"
#include "mip/benders.h"
#include "util/check.h"

// The cores belong to their subsystems; a core that is not linked in is null.
#pragma weak lp_apply_advind
#pragma weak lp_primal_solve
#pragma weak lp_dual_solve
#pragma weak lp_choose_method
#pragma weak sift_optimize
#pragma weak lpopt_concurrent
#pragma weak pivot_in_run
#pragma weak pivot_out_run
#pragma weak strongbranch_run
#pragma weak robust_run
#pragma weak barrier_crossover_drive
#pragma weak qp_simplex_solve
#pragma weak qp_indef_certificate
#pragma weak net_lp_optimize
#pragma weak net_primal_optimize
#pragma weak net_embed_write
#pragma weak pre_presolve_problem
#pragma weak pre_write_presolved
#pragma weak mip_optimize
#pragma weak populate_run
#pragma weak mipstart_refine_conflict
#pragma weak mipstart_refine_conflict_ext
#pragma weak benders_run
#pragma weak benders_is_master
#pragma weak conflict_refine
#pragma weak conflict_refine_ext
#pragma weak feasopt_run
#pragma weak feasopt_run_ext
#pragma weak tune_run

namespace {

constexpr int UNSUPPORTED = KLVERR_UNSUPPORTED_OPERATION;
constexpr int PARAM_MIP_THREAD_SETTING = 2014;  // hidden MIP thread setting
constexpr int64_t CONTEXT_THREAD_DOWN = 4;
const char BENDERS_ANNOTATION[] = "klvBendersPartition";

// ---------------------------------------------------------------- scopes

// The problem counts as being optimized for the length of a run.
struct run_count_scope {
  klvlp *lp;
  explicit run_count_scope(klvlp *p) : lp(p) {
    if (lp) lp->run_count++;
  }
  ~run_count_scope() {
    if (lp) lp->run_count--;
  }
  run_count_scope(const run_count_scope &) = delete;
  run_count_scope &operator=(const run_count_scope &) = delete;
};

// The hidden MIP thread setting has the same value after the run as before,
// whatever the run changed.
struct mip_threads_scope {
  klvenv *env;
  int value;
  explicit mip_threads_scope(klvenv *e) : env(e), value(param_int(e, PARAM_MIP_THREAD_SETTING)) {}
  ~mip_threads_scope() {
    if (const param_desc *d = param_lookup(PARAM_MIP_THREAD_SETTING))
      *param_int_slot(env, d) = value;
  }
  mip_threads_scope(const mip_threads_scope &) = delete;
  mip_threads_scope &operator=(const mip_threads_scope &) = delete;
};

// A core inside a limits scope.
template <class Core> int in_limits_scope(klvenv *env, Core core) {
  int st = env_limits_push(env);
  if (st) return st;
  st = core();
  env_limits_pop(env);
  return st;
}

void apply_advind(klvenv *env, klvlp *lp) {
  if (lp && lp_apply_advind) lp_apply_advind(env, lp);
}

bool has_quadratic_objective(const klvlp *lp) { return lp && lp_is_qp_type(lp); }

// ---------------------------------------------------------------- team bodies

using core_arg_fn = int (*)(klvenv *, klvlp *, void *);
using core_extra_fn = int (*)(klvenv *, klvlp *, void *, int);
using core_plain_fn = int (*)(klvenv *, klvlp *);

opt_job *job_of(thr_optimized *head) { return reinterpret_cast<opt_job *>(head); }
klvlp *problem_of(thr_optimized *head) { return static_cast<klvlp *>(head->object); }

// Sets the environment's optimization-running flag around the run.
int opt_team_body(klvenv *env, thr_optimized *head) {
  opt_job *job = job_of(head);
  env->flags = 1;
  int st = reinterpret_cast<core_arg_fn>(job->function)(env, problem_of(head), job->argument);
  env->flags = 0;
  return st;
}

int opt_team_body_extra(klvenv *env, thr_optimized *head) {
  opt_job *job = job_of(head);
  return reinterpret_cast<core_extra_fn>(job->function)(env, problem_of(head), job->argument,
                                                        (int)job->extra);
}

int opt_team_body_plain(klvenv *env, thr_optimized *head) {
  return reinterpret_cast<core_plain_fn>(job_of(head)->function)(env, problem_of(head));
}

// Jobs whose body runs a closure of the caller (the longer argument lists):
// the closure lives on the caller's stack for the length of the run.
struct closure_job {
  opt_job job;
  int (*call)(void *self, klvenv *env);
  void *self;
};
int opt_closure_body(klvenv *env, thr_optimized *head) {
  closure_job *cj = reinterpret_cast<closure_job *>(head);
  return cj->call(cj->self, env);
}

opt_job make_job(klvlp *lp, void *fn, void *arg = nullptr, int64_t extra = 0) {
  opt_job job;
  job.head.object = lp;
  job.head.kind = lp ? 1 : 0;
  job.argument = arg;
  job.extra = extra;
  job.function = fn;
  return job;
}

// The common pattern of an API form: the advanced-start step; at the top
// level the generic-callback refusal and the team run, below it the direct
// path; the problem's run counter raised around either.
template <class Direct>
int run_api(klvenv *env, klvlp *lp, thr_optimized *job, thr_top_fn body, int threads,
            bool refuse_generic, bool advind, Direct direct) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (advind) apply_advind(env, lp);
  if (env_is_top_level(env)) {
    if (refuse_generic && opt_has_generic_callback(lp)) return UNSUPPORTED;
    run_count_scope counter(lp);
    return thr_run_top_team(env, job, body, threads < 1 ? 1 : threads, thr_is_deterministic(env));
  }
  run_count_scope counter(lp);
  return direct();
}

// A closure run the same way (special bodies).
template <class Work>
int run_api_closure(klvenv *env, klvlp *lp, int threads, bool refuse_generic, bool advind,
                    Work &work) {
  closure_job cj;
  cj.job = make_job(lp, nullptr);
  cj.self = &work;
  cj.call = [](void *self, klvenv *e) { return (*static_cast<Work *>(self))(e); };
  return run_api(env, lp, &cj.job.head, opt_closure_body, threads, refuse_generic, advind,
                 [&] { return work(env); });
}

int team_threads(klvenv *env) { return thr_count_for_api_team(env); }

// ---------------------------------------------------------------- Benders

bool has_benders_annotation(const klvlp *lp) {
  const anno_store *store = lp ? lp->anno_long : nullptr;
  if (!store || !store->entries) return false;
  for (int i = 0; i < store->count; i++) {
    const char *name = store->entries[i].name;
    if (name && std::strcmp(name, BENDERS_ANNOTATION) == 0) return true;
  }
  return false;
}

// Step 3 of the method selection of lpopt (and step 2 of mipopt): Benders at
// the top level on a team, with the hidden MIP thread setting restored.
int run_benders_top(klvenv *env, klvlp *lp, void *arg) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!benders_run) return UNSUPPORTED;
  mip_threads_scope saved(env);
  apply_advind(env, lp);
  opt_job job = make_job(lp, reinterpret_cast<void *>(benders_run), arg);
  run_count_scope counter(lp);
  if (env_is_top_level(env))
    return thr_run_top_team(env, &job.head, opt_team_body, team_threads(env),
                            thr_is_deterministic(env));
  return benders_run(env, lp, arg);
}

// ---------------------------------------------------------------- LP method

// The LP method to run: lp_choose_method from KLV_PARAM_LPMETHOD, starting
// from dual.  Without the method chooser a non-zero parameter is taken as it
// is and the automatic choice is the dual simplex.
int choose_lp_method(klvenv *env, klvlp *lp, int *method) {
  *method = 2;
  if (lp_choose_method) return lp_choose_method(env, lp, 1, method);
  int m = param_int(env, KLV_PARAM_LPMETHOD);
  if (m != 0) *method = m;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- shared decisions

bool opt_has_generic_callback(const klvlp *lp) {
  if (!lp) return false;
  const lp_gcb_triple *t = lp->gcb ? lp->gcb : &lp->gcb_own;
  return t->gcb_mask != 0;
}

bool opt_benders_applies(klvenv *env, klvlp *lp) {
  if (!env || !lp) return false;
  switch (lp->probtype) {
    case LPTYPE_LP:
    case LPTYPE_MILP:
    case LPTYPE_FIXEDMILP:
    case LPTYPE_NODELP:
      break;
    default:
      return false;
  }
  if (benders_is_master && benders_is_master(lp)) return false;
  const int strategy = param_int(env, KLV_PARAM_BENDERSSTRATEGY);
  if (strategy == -1) return false;
  const bool annotated = has_benders_annotation(lp);
  if (lp_is_mip_type(lp)) return annotated || strategy != 0;
  return annotated && strategy != 3;
}

// ---------------------------------------------------------------- primal and dual

int opt_primopt(klvenv *env, klvlp *lp, void *arg) {
  const bool qp = has_quadratic_objective(lp);
  if (qp ? !qp_simplex_solve : !lp_primal_solve) return UNSUPPORTED;
  return in_limits_scope(env, [&] {
    return qp ? qp_simplex_solve(env, lp, arg, 1, 0) : lp_primal_solve(env, lp, arg);
  });
}

int opt_dualopt(klvenv *env, klvlp *lp, void *arg) {
  const bool qp = has_quadratic_objective(lp);
  if (qp ? !qp_simplex_solve : !lp_dual_solve) return UNSUPPORTED;
  return in_limits_scope(env, [&] {
    return qp ? qp_simplex_solve(env, lp, arg, 2, 0) : lp_dual_solve(env, lp, arg);
  });
}

int opt_primopt_api(klvenv *env, klvlp *lp, void *arg) {
  const bool qp = has_quadratic_objective(lp);
  if (qp ? !qp_simplex_solve : !lp_primal_solve) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_primopt), arg);
  return run_api(env, lp, &job.head, opt_team_body, qp ? team_threads(env) : 1, true, true,
                 [&] { return opt_primopt(env, lp, arg); });
}

int opt_dualopt_api(klvenv *env, klvlp *lp, void *arg) {
  const bool qp = has_quadratic_objective(lp);
  if (qp ? !qp_simplex_solve : !lp_dual_solve) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_dualopt), arg);
  return run_api(env, lp, &job.head, opt_team_body, qp ? team_threads(env) : 1, true, true,
                 [&] { return opt_dualopt(env, lp, arg); });
}

// ---------------------------------------------------------------- barrier

int opt_hybbaropt(klvenv *env, klvlp *lp, void *arg, int crossover) {
  if (!barrier_crossover_drive) return UNSUPPORTED;
  int st = env_check(env, lp);
  if (st) return st;
  return in_limits_scope(env, [&] { return barrier_crossover_drive(env, lp, arg, crossover); });
}

int opt_baropt(klvenv *env, klvlp *lp, void *arg) { return opt_hybbaropt(env, lp, arg, -1); }

int opt_hybbaropt_api(klvenv *env, klvlp *lp, void *arg, int crossover) {
  if (!barrier_crossover_drive) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_hybbaropt), arg, crossover);
  return run_api(env, lp, &job.head, opt_team_body_extra, team_threads(env), true, true,
                 [&] { return opt_hybbaropt(env, lp, arg, crossover); });
}

int opt_baropt_api(klvenv *env, klvlp *lp, void *arg) {
  if (!barrier_crossover_drive) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_baropt), arg);
  return run_api(env, lp, &job.head, opt_team_body, team_threads(env), true, true,
                 [&] { return opt_baropt(env, lp, arg); });
}

// ---------------------------------------------------------------- network method, sifting, concurrent

int opt_hybnetopt(klvenv *env, klvlp *lp, void *arg, int method) {
  const bool qp = has_quadratic_objective(lp);
  if (qp ? !qp_simplex_solve : !net_lp_optimize) return UNSUPPORTED;
  int st = in_limits_scope(env, [&] {
    if (qp) {
      if (method != 1 && method != 'P' && method != 'p')
        envprintf(env, 1, "The method should be primal simplex for QP in KLVhybnetopt.\n");
      return qp_simplex_solve(env, lp, arg, 1, 1);
    }
    return net_lp_optimize(env, lp, arg, method);
  });
  // Returned negated: the wrapper's report makes it positive without a message.
  return st > 0 ? -st : st;
}

int opt_hybnetopt_api(klvenv *env, klvlp *lp, void *arg, int method) {
  if (has_quadratic_objective(lp) ? !qp_simplex_solve : !net_lp_optimize) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_hybnetopt), arg, method);
  return run_api(env, lp, &job.head, opt_team_body_extra, team_threads(env), true, true,
                 [&] { return opt_hybnetopt(env, lp, arg, method); });
}

int opt_siftopt_api(klvenv *env, klvlp *lp, void *arg) {
  if (!sift_optimize) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(sift_optimize), arg);
  return run_api(env, lp, &job.head, opt_team_body, team_threads(env), true, true,
                 [&] { return sift_optimize(env, lp, arg); });
}

int opt_concurrent_api(klvenv *env, klvlp *lp, void *arg) {
  if (!lpopt_concurrent) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(lpopt_concurrent), arg, 1);
  int mode = 0;
  return run_api(env, lp, &job.head, opt_team_body_extra, thr_count_for_kind(env, 1, &mode), true,
                 true, [&] { return lpopt_concurrent(env, lp, arg, 1); });
}

// ---------------------------------------------------------------- lpopt and qpopt

int opt_lpopt_api(klvenv *env, klvlp *lp, void *arg) {
  const bool benders = opt_benders_applies(env, lp);
  if (!benders && lp && lp->benders) benders_record_free(env, &lp->benders);
  if (benders && env_is_top_level(env)) return run_benders_top(env, lp, arg);
  int method;
  if (int st = choose_lp_method(env, lp, &method)) return st;
  switch (method) {
    case 1: return opt_primopt_api(env, lp, arg);
    case 2: return opt_dualopt_api(env, lp, arg);
    case 3: return opt_hybnetopt_api(env, lp, arg, 'd');
    case 4: return opt_hybbaropt_api(env, lp, arg, 0);
    case 5: return opt_siftopt_api(env, lp, arg);
    case 6: return opt_concurrent_api(env, lp, arg);
    default: return 0;
  }
}

int opt_lpopt(klvenv *env, klvlp *lp, void *arg) {
  if (!opt_benders_applies(env, lp) && lp && lp->benders) benders_record_free(env, &lp->benders);
  int method;
  if (int st = choose_lp_method(env, lp, &method)) return st;
  switch (method) {
    case 1: return opt_primopt(env, lp, arg);
    case 2: return opt_dualopt(env, lp, arg);
    case 3: return opt_hybnetopt(env, lp, arg, 'd');
    case 4: return opt_hybbaropt(env, lp, arg, 0);
    case 5: return sift_optimize ? sift_optimize(env, lp, arg) : UNSUPPORTED;
    case 6: return lpopt_concurrent ? lpopt_concurrent(env, lp, arg, 1) : UNSUPPORTED;
    default: return 0;
  }
}

int opt_qpopt_api(klvenv *env, klvlp *lp, void *arg) {
  if (param_int(env, KLV_PARAM_OPTIMALITYTARGET) == 3) return opt_mipopt_api(env, lp, arg);
  switch (param_int(env, KLV_PARAM_QPMETHOD)) {
    case 0:
    case 4: return opt_hybbaropt_api(env, lp, arg, 0);
    case 1: return opt_primopt_api(env, lp, arg);
    case 2: return opt_dualopt_api(env, lp, arg);
    case 3: return opt_hybnetopt_api(env, lp, arg, 'p');
    case 5: return opt_siftopt_api(env, lp, arg);
    case 6: return opt_concurrent_api(env, lp, arg);
    default: return 0;
  }
}

int opt_qpopt(klvenv *env, klvlp *lp, void *arg) {
  if (param_int(env, KLV_PARAM_OPTIMALITYTARGET) == 3) return opt_mipopt(env, lp, arg);
  switch (param_int(env, KLV_PARAM_QPMETHOD)) {
    case 0:
    case 4: return opt_hybbaropt(env, lp, arg, 0);
    case 1: return opt_primopt(env, lp, arg);
    case 2: return opt_dualopt(env, lp, arg);
    case 3: return opt_hybnetopt(env, lp, arg, 'p');
    case 5: return sift_optimize ? sift_optimize(env, lp, arg) : UNSUPPORTED;
    case 6: return lpopt_concurrent ? lpopt_concurrent(env, lp, arg, 1) : UNSUPPORTED;
    default: return 0;
  }
}

// ---------------------------------------------------------------- network problems

int opt_netprimopt(klvenv *env, klvnet *net, void *arg) {
  if (!net_primal_optimize) return UNSUPPORTED;
  cb_call_prof(env, 2);
  int st = in_limits_scope(env, [&] { return net_primal_optimize(env, net, arg); });
  cb_call_prof(env, 3);
  return st;
}

int opt_netprimopt_api(klvenv *env, klvnet *net, void *arg) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!net_primal_optimize) return UNSUPPORTED;
  if (!env_is_top_level(env)) return opt_netprimopt(env, net, arg);
  opt_job job;
  job.head.object = net;
  job.head.kind = 2;
  job.argument = arg;
  job.extra = 0;
  job.function = nullptr;
  return thr_run_top_team(
      env, &job.head,
      [](klvenv *e, thr_optimized *h) {
        return opt_netprimopt(e, static_cast<klvnet *>(h->object), job_of(h)->argument);
      },
      1, thr_is_deterministic(env));
}

// ---------------------------------------------------------------- MIP

int opt_mipopt(klvenv *env, klvlp *lp, void *arg) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!mip_optimize) return UNSUPPORTED;
  mip_threads_scope saved(env);
  const bool main_run = env->flags != 0;
  if (main_run) env->flags = 0;
  int st = env_check(env, lp);
  if (st) return st;
  st = env_limits_push(env);
  if (st) return st;
  cb_call_prof(env, 0);
  bool run = true;
  if (main_run) {
    int cbst = 0;
    if (cb_invoke_thread_up_env(env, lp, 1, &cbst)) run = false;  // aborted: status set
    if (cbst) {
      st = cbst;
      run = false;
    }
  }
  if (run) st = mip_optimize(env, lp, arg, 0);
  if (main_run && lp) {
    const lp_gcb_triple *t = lp->gcb ? lp->gcb : &lp->gcb_own;
    if (t->gcb_func && (t->gcb_mask & CONTEXT_THREAD_DOWN))
      cb_invoke_thread_down(env, t->gcb_func, t->gcb_handle, &env->cbctx, 1);
  }
  cb_call_prof(env, 1);
  env_limits_pop(env);
  return st;
}

int opt_mipopt_api(klvenv *env, klvlp *lp, void *arg) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  mip_threads_scope saved(env);
  apply_advind(env, lp);
  const bool benders = opt_benders_applies(env, lp);
  if (!benders && lp && lp->benders) benders_record_free(env, &lp->benders);
  if (env_is_top_level(env)) {
    if (benders) return run_benders_top(env, lp, arg);
    if (param_int(env, KLV_PARAM_BENDERSSTRATEGY) > 0) return KLVERR_NOT_FOR_BENDERS;
    if (!mip_optimize) return UNSUPPORTED;
    opt_job job = make_job(lp, reinterpret_cast<void *>(&opt_mipopt), arg);
    run_count_scope counter(lp);
    return thr_run_top_team(env, &job.head, opt_team_body, team_threads(env),
                            thr_is_deterministic(env));
  }
  run_count_scope counter(lp);
  return opt_mipopt(env, lp, arg);
}

int opt_bendersopt_api(klvenv *env, klvlp *lp, void *arg) {
  if (!benders_run) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(benders_run), arg);
  return run_api(env, lp, &job.head, opt_team_body, team_threads(env), false, true,
                 [&] { return benders_run(env, lp, arg); });
}

int opt_populate_api(klvenv *env, klvlp *lp) {
  if (!populate_run) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(populate_run));
  return run_api(env, lp, &job.head, opt_team_body_plain, team_threads(env), false, true,
                 [&] { return populate_run(env, lp); });
}

// ---------------------------------------------------------------- pivots and strong branching

namespace {
template <class Core>
int pivot_api(klvenv *env, klvlp *lp, Core core, const int *list, int count) {
  if (!core) return UNSUPPORTED;
  if (opt_has_generic_callback(lp)) return UNSUPPORTED;  // refused at every level
  run_count_scope counter(lp);
  env_add_nesting(env, 1);
  int st = core(env, lp, list, count);
  env_add_nesting(env, -1);
  return st;
}
}  // namespace

int opt_pivotin_api(klvenv *env, klvlp *lp, const int *list, int count) {
  return pivot_api(env, lp, pivot_in_run, list, count);
}

int opt_pivotout_api(klvenv *env, klvlp *lp, const int *list, int count) {
  return pivot_api(env, lp, pivot_out_run, list, count);
}

int opt_strongbranch_api(klvenv *env, klvlp *lp, const int *indices, int count, double *downobj,
                         double *upobj, int64_t itlim) {
  if (!strongbranch_run) return UNSUPPORTED;
  int threads = team_threads(env);
  if (count < threads) threads = count;
  auto work = [&](klvenv *e) {
    return in_limits_scope(
        e, [&] { return strongbranch_run(e, lp, indices, count, downobj, upobj, itlim); });
  };
  return run_api_closure(env, lp, threads < 1 ? 1 : threads, true, true, work);
}

// ---------------------------------------------------------------- presolve and writers

int opt_presolve_api(klvenv *env, klvlp *lp, int method) {
  if (!pre_presolve_problem) return UNSUPPORTED;
  opt_job job = make_job(lp, reinterpret_cast<void *>(pre_presolve_problem), nullptr, method);
  return run_api(env, lp, &job.head, opt_team_body_extra, team_threads(env), false, true,
                 [&] { return pre_presolve_problem(env, lp, nullptr, method); });
}

namespace {
int preslvwrite(klvenv *env, klvlp *lp, const char *name, klviodevice *device, double *objoff) {
  if (!pre_write_presolved) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] { return pre_write_presolved(e, lp, name, device, objoff); });
  };
  return run_api_closure(env, lp, team_threads(env), false, true, work);
}

int embwrite(klvenv *env, klvlp *lp, const char *name, klviodevice *device) {
  if (!net_embed_write) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] { return net_embed_write(e, lp, name, device); });
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}
}  // namespace

int opt_preslvwrite_api(klvenv *env, klvlp *lp, const char *filename, double *objoff) {
  return preslvwrite(env, lp, filename, nullptr, objoff);
}

int opt_preslvwritedev_api(klvenv *env, klvlp *lp, const char *name, klviodevice *device,
                           double *objoff) {
  if (!device) return KLVERR_NULL_POINTER;
  return preslvwrite(env, lp, name, device, objoff);
}

int opt_embwrite_api(klvenv *env, klvlp *lp, const char *filename) {
  return embwrite(env, lp, filename, nullptr);
}

int opt_embwritedev_api(klvenv *env, klvlp *lp, const char *name, klviodevice *device) {
  if (!device) return KLVERR_NULL_POINTER;
  return embwrite(env, lp, name, device);
}

// ---------------------------------------------------------------- conflicts, feasopt, robust, certificate

int opt_refinemipstartconflict_api(klvenv *env, klvlp *lp, int mipstart, int *confnumrows,
                                   int *confnumcols) {
  if (!mipstart_refine_conflict) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(
        e, [&] { return mipstart_refine_conflict(e, lp, mipstart, confnumrows, confnumcols); });
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_refinemipstartconflictext_api(klvenv *env, klvlp *lp, int mipstart, int64_t grpcnt,
                                      int64_t concnt, const double *grppref,
                                      const int64_t *grpbeg, const int *grpind,
                                      const char *grptype) {
  if (!mipstart_refine_conflict_ext) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] {
      return mipstart_refine_conflict_ext(e, lp, mipstart, grpcnt, concnt, grppref, grpbeg,
                                          grpind, grptype);
    });
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_refineconflict_api(klvenv *env, klvlp *lp, int *confnumrows, int *confnumcols) {
  if (!conflict_refine) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] { return conflict_refine(e, lp, confnumrows, confnumcols); });
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_refineconflictext_api(klvenv *env, klvlp *lp, int64_t grpcnt, int64_t concnt,
                              const double *grppref, const int64_t *grpbeg, const int *grpind,
                              const char *grptype) {
  if (!conflict_refine_ext) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] {
      return conflict_refine_ext(e, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
    });
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_feasopt_api(klvenv *env, klvlp *lp, const double *rhs, const double *rng,
                    const double *lb, const double *ub, const double *qrhs) {
  if (!feasopt_run) return UNSUPPORTED;
  auto work = [&](klvenv *e) { return feasopt_run(e, lp, rhs, rng, lb, ub, qrhs); };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_feasoptext_api(klvenv *env, klvlp *lp, int grpcnt, int64_t concnt,
                       const double *grppref, const int64_t *grpbeg, const int *grpind,
                       const char *grptype) {
  if (!feasopt_run_ext) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return feasopt_run_ext(e, lp, grpcnt, concnt, grppref, grpbeg, grpind, grptype);
  };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_robustopt_api(klvenv *env, klvlp *lp, klvlp *lblp, klvlp *ublp, double objchg,
                      const double *maxchg) {
  if (!robust_run) return UNSUPPORTED;
  auto work = [&](klvenv *e) { return robust_run(e, lp, lblp, ublp, objchg, maxchg); };
  return run_api_closure(env, lp, team_threads(env), true, true, work);
}

int opt_qpindefcertificate_api(klvenv *env, klvlp *lp, double *x) {
  if (!qp_indef_certificate) return UNSUPPORTED;
  auto work = [&](klvenv *e) {
    return in_limits_scope(e, [&] { return qp_indef_certificate(e, lp, x); });
  };
  return run_api_closure(env, lp, team_threads(env), false, true, work);
}

// ---------------------------------------------------------------- tuning

int opt_tune_api(klvenv *env, void *object, param_set *fixed, void *arg1, void *arg2) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!tune_run) return UNSUPPORTED;
  if (!env_is_top_level(env)) return tune_run(env, object, fixed, arg1, arg2);
  // Deterministic mode as the parallel-mode parameter 0 gives it, unless the
  // fixed set holds the parallel mode (-1 opportunistic, 1 deterministic).
  const param_desc *mode_desc = param_lookup(KLV_PARAM_PARALLELMODE);
  const param_desc *threads_desc = param_lookup(KLV_PARAM_THREADS);
  if (!mode_desc || !threads_desc) return UNSUPPORTED;
  int32_t *mode = param_int_slot(env, mode_desc);
  const int saved_mode = *mode;
  *mode = 0;
  int det = thr_is_deterministic(env);
  *mode = saved_mode;
  int fixed_mode;
  if (fixed && paramset_find_int(fixed, KLV_PARAM_PARALLELMODE, &fixed_mode)) {
    if (fixed_mode == -1) det = 0;
    if (fixed_mode == 1) det = 1;
  }
  // Threads: the team size with the threads parameter at the machine's limit.
  int32_t *threads_param = param_int_slot(env, threads_desc);
  const int saved_threads = *threads_param;
  *threads_param = thr_max_threads(env);
  const int threads = team_threads(env);
  *threads_param = saved_threads;

  struct tune_args {
    void *object;
    param_set *fixed;
    void *arg1, *arg2;
  } args = {object, fixed, arg1, arg2};
  opt_job job;
  job.head.object = nullptr;
  job.head.kind = 0;
  job.argument = &args;
  job.extra = 0;
  job.function = nullptr;
  return thr_run_top_team(
      env, &job.head,
      [](klvenv *e, thr_optimized *h) {
        tune_args *a = static_cast<tune_args *>(job_of(h)->argument);
        return tune_run(e, a->object, a->fixed, a->arg1, a->arg2);
      },
      threads < 1 ? 1 : threads, det);
}
