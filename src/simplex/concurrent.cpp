// The concurrent optimizer: one LP raced by several methods, each in a clone
// environment of its own on its own copy of the problem.  The first method to
// reach a basic solution wins (in a deterministic team the ordered lock makes
// the winner the same on every run), stops the others, copies its basis back
// and the caller's problem is finished from it.  Methods that are not part of
// the build (the barrier) do not enter the race.
#include "simplex/concurrent.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/cbctx.h"
#include "env/child.h"
#include "env/detclock.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/thread.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "presolve/presolve.h"
#include "simplex/privenv.h"
#include "simplex/sift_int.h"
#include "util/check.h"
#include "util/startcopy.h"

#pragma weak barrier_crossover_drive
#pragma weak lp_choose_method

namespace {

constexpr int PARAM_BARRIER_THREADS = 3016;
constexpr int PARAM_SIMPLEX_LOG = 1043;
constexpr int PARAM_START_HINT = 1137;
constexpr int PARAM_CRUSH_HINT = 1097;
constexpr uint64_t NON_DUAL_HANDICAP = 100000000;  // deterministic units
constexpr int64_t NO_ITERATION_LIMIT = 9223372036800000000LL;
constexpr int64_t CONTEXT_THREAD_DOWN = 4;
// A thread-up callback that asked to stop: the job ends as stopped.
constexpr int JOB_STOPPED_BY_CALLBACK = THR_CANCELLED;

void set_int(klvenv *env, int number, int value) {
  if (const param_desc *d = param_lookup(number)) *param_int_slot(env, d) = value;
}
void set_long(klvenv *env, int number, int64_t value) {
  if (const param_desc *d = param_lookup(number)) *param_long_slot(env, d) = value;
}
void set_dbl(klvenv *env, int number, double value) {
  if (const param_desc *d = param_lookup(number)) *param_dbl_slot(env, d) = value;
}

bool barrier_available() { return barrier_crossover_drive != nullptr; }

bool final_status(int s) { return s >= 1 && s <= 5; }

// The run's shared state.
struct concurrent_shared {
  lock_condmutex reg;     // guards the registration counter
  int registration;       // jobs that have not yet made their copy (or failed)
  int win_index;
  int win_method;
  int win_status;
  int copied_back;
  volatile int stop;      // the losers' terminate word
  thr_team *parent_team;  // the caller's worker team (ordered election lock)
};

struct concurrent_job {
  klvenv *parent;
  klvenv *clone;
  klvlp *problem;  // the problem to solve
  klvlp *copy;
  int index;
  int njobs;
  int spawned;
  int status;
  int solstat;
  int dual_setting;
  int advanced;
  int spare;
  concurrent_shared *shared;
};

void registration_done(concurrent_shared *sh, int count) {
  pthread_mutex_lock(&sh->reg.mutex);
  sh->registration -= count;
  if (sh->registration <= 0) pthread_cond_broadcast(&sh->reg.cond);
  pthread_mutex_unlock(&sh->reg.mutex);
}

void wait_registration(concurrent_shared *sh) {
  pthread_mutex_lock(&sh->reg.mutex);
  while (sh->registration > 0) pthread_cond_wait(&sh->reg.cond, &sh->reg.mutex);
  pthread_mutex_unlock(&sh->reg.mutex);
}

// The automatic primal-or-dual choice for a problem.
int automatic_choice(klvenv *env, klvlp *lp) {
  int method = KLV_ALG_DUAL;
  if (!lp_choose_method) return method;
  splx_private_scope priv(env);
  if (priv.status) return method;
  set_int(priv.env(), KLV_PARAM_LPMETHOD, 0);
  if (lp_choose_method(priv.env(), lp, 0, &method) || (method != 1 && method != 2))
    method = KLV_ALG_DUAL;
  return method;
}

// One method: the automatic primal-or-dual choice, or the barrier with primal
// crossover for a quadratic objective.
int solve_single(klvenv *env, klvlp *lp, void *timer) {
  if (lp_is_qp_type(lp)) return opt_hybbaropt(env, lp, timer, 1);
  const int method = automatic_choice(env, lp);
  return method == KLV_ALG_PRIMAL ? opt_primopt(env, lp, timer) : opt_dualopt(env, lp, timer);
}

// Opens the log file of clone i (from 1) without following a symbolic link,
// readable by its owner only.  A file that cannot be opened is reported as a
// warning and the clone logs nowhere.
int open_clone_log(klvenv *parent, klvenv *clone, int i, const char *probname) {
  char path[4096];
  const char *dir = param_str(parent, KLV_PARAM_WORKDIR);
  int len = snprintf(path, sizeof path, "%s/clone%d.log", dir ? dir : ".", i);
  if (len < 0 || (size_t)len >= sizeof path) {
    envprintf(parent, 1, "Warning: clone log file name too long.\n");
    return 0;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE *fp = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (!fp) {
    const int err = errno;
    if (fd >= 0) close(fd);
    envprintf(parent, 1, "Warning: could not open clone log file '%s': %s.\n", path,
              std::strerror(err));
    return 0;
  }
  int st = env_set_log_file(clone, fp);
  if (st) {
    std::fclose(fp);
    return st;
  }
  char when[64] = "";
  const time_t now = time(nullptr);
  struct tm tmv;
  if (localtime_r(&now, &tmv)) strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tmv);
  msg_printf(clone, clone->chan_log, "\nLog for '%s' Clone_%d (V%s) %s\n", probname, i,
             parent->version_text ? parent->version_text : "", when);
  return 0;
}

// The winner's basis onto the problem to solve.
int copy_basis_back(klvenv *clone, klvlp *copy, klvlp *to) {
  const int n = copy->data->ncols, m = copy->data->nrows;
  sift_buf<int> cstat(clone, n), rstat(clone, m);
  if (!cstat.p || !rstat.p) return KLVERR_NO_MEMORY;
  if (sift_basis_of(copy, cstat.p, rstat.p)) return KLVERR_NO_BASIS;
  return basis_copy_base(clone, to, cstat.p, rstat.p);
}

// The job function of one method, run by the thread package in the job's
// clone environment; its result is kept in the job as well.
int lpopt_concurrent_worker(klvenv *clone, void *arg) {
  auto *job = static_cast<concurrent_job *>(arg);
  concurrent_shared *sh = job->shared;
  int method = param_int(clone, KLV_PARAM_LPMETHOD);
  if (thr_env_team_is_det(clone) && method != KLV_ALG_DUAL)
    detclock_charge(env_clock(clone), NON_DUAL_HANDICAP);
  if (param_int(clone, KLV_PARAM_BARCROSSALG) == 0 && !job->spare)
    set_int(clone, KLV_PARAM_BARCROSSALG, 1);
  set_int(clone, KLV_PARAM_ADVIND, 1);
  set_int(clone, KLV_PARAM_AGGIND, 0);
  if (job->njobs > 3) set_int(clone, KLV_PARAM_SIFTSIM, 0);
  set_int(clone, KLV_PARAM_PREIND, 0);
  set_int(clone, KLV_PARAM_PREDUAL, -1);

  int st = 0;
  // A spawned job tells the problem's generic callback that a thread starts
  // (and, at its end, that it stops) when the callback asks for it.
  const lp_gcb_triple *gcb = job->problem->gcb ? job->problem->gcb : &job->problem->gcb_own;
  const bool thread_calls = job->spawned && gcb->gcb_func;
  if (thread_calls) {
    int cbst = 0;
    if (cb_invoke_thread_up_env(clone, job->problem, 0, &cbst))
      st = JOB_STOPPED_BY_CALLBACK;
    else if (cbst)
      st = cbst;
  }
  klvlp *copy = st ? nullptr : lp_clone_full(clone, job->problem, 0, &st);
  if (copy && !st) {
    copy->probtype = job->problem->probtype;
    if (job->advanced) {
      const int cs = basis_copy_start_from(clone, job->problem, copy);
      if (cs && cs != LPSTAT_NO_SOURCE_START) st = cs;
    } else if (param_int(clone, PARAM_CRUSH_HINT) >= 0 &&
               (method == KLV_ALG_PRIMAL || method == KLV_ALG_DUAL) &&
               param_int(clone, KLV_PARAM_REDUCE) == 3) {
      set_int(clone, PARAM_CRUSH_HINT, 2);
    }
  } else if (!st) {
    st = KLVERR_NO_MEMORY;
  }
  job->copy = copy;
  registration_done(sh, 1);

  if (!st) st = opt_lpopt(clone, copy, nullptr);
  if (!st) job->solstat = copy->solstat;
  // Only a basic solution takes part in the election.
  const bool basic = !st && lp_has_simplex_soln(copy) && sift_basis_of(copy, nullptr, nullptr) == 0;
  if (basic) {
    bool winner = false;
    lock_det_acquire(clone, sh->parent_team);
    if (sh->win_index < 0) {
      sh->win_index = job->index;
      winner = true;
    }
    lock_det_release(clone, sh->parent_team);
    if (winner) {
      // The winner keeps running: its own clone no longer listens to the stop
      // word that ends the others.
      clone->pgen->terminate_flag = job->parent->pgen->terminate_flag;
      sh->stop = 1;
      wait_registration(sh);
      const int copy_status = copy->solstat;
      st = copy_basis_back(clone, copy, job->problem);
      if (!st) {
        const int advind = param_int(clone, KLV_PARAM_ADVIND);
        const int64_t itlim = param_long(clone, KLV_PARAM_ITLIM);
        const int lpmethod = param_int(clone, KLV_PARAM_LPMETHOD);
        const int barthreads = param_int(clone, PARAM_BARRIER_THREADS);
        const double tilim = param_dbl(clone, KLV_PARAM_TILIM);
        const double dettilim = param_dbl(clone, KLV_PARAM_DETTILIM);
        const int hint = param_int(clone, PARAM_START_HINT);
        set_int(clone, KLV_PARAM_ADVIND, 1);
        set_long(clone, KLV_PARAM_ITLIM, 0);
        set_int(clone, KLV_PARAM_LPMETHOD, copy->splx ? copy->splx->method : method);
        set_int(clone, PARAM_BARRIER_THREADS, 1);
        set_dbl(clone, KLV_PARAM_TILIM, 1e75);
        set_dbl(clone, KLV_PARAM_DETTILIM, 1e75);
        if (hint == 0) set_int(clone, PARAM_START_HINT, -1);
        st = opt_lpopt(clone, job->problem, nullptr);
        set_int(clone, KLV_PARAM_ADVIND, advind);
        set_long(clone, KLV_PARAM_ITLIM, itlim);
        set_int(clone, KLV_PARAM_LPMETHOD, lpmethod);
        set_int(clone, PARAM_BARRIER_THREADS, barthreads);
        set_dbl(clone, KLV_PARAM_TILIM, tilim);
        set_dbl(clone, KLV_PARAM_DETTILIM, dettilim);
        set_int(clone, PARAM_START_HINT, hint);
        pre_free_record(clone, job->problem);
      }
      if (!st) {
        splx_state *to = job->problem->splx;
        const splx_state *from = copy->splx;
        if (to && from) {
          to->method = from->method;
          to->itcnt = from->itcnt;
          to->phase1cnt = from->phase1cnt;
          to->itcnt3 = from->itcnt3;
          to->baritcnt = from->baritcnt;
          for (int k = 0; k < 4; k++) to->cross_counts[k] = from->cross_counts[k];
        }
        sh->win_method = method;
        sh->copied_back = 1;
        sh->win_status = copy_status;
      }
    }
  }
  lp_free(clone, &job->copy);
  if (thread_calls && (gcb->gcb_mask & CONTEXT_THREAD_DOWN))
    cb_invoke_thread_down(clone, gcb->gcb_func, gcb->gcb_handle, &clone->cbctx, 0);
  job->status = st;
  return st;
}

}  // namespace

int lpopt_concurrent_method_threads(klvenv *clone) {
  const int m = param_int(clone, KLV_PARAM_LPMETHOD);
  if (m >= 0 && m <= 3) return 1;
  return param_int(clone, PARAM_BARRIER_THREADS);
}

int lpopt_concurrent_plan(klvenv *env, klvlp *lp, int *nmethods) {
  int nthreads = thr_idle_worker_count(env) + 1;
  int n;
  if (!barrier_available() || param_int(env, KLV_PARAM_BARCROSSALG) == -1) {
    n = 2;
  } else if (nthreads < 6) {
    n = 2;
  } else {
    n = 4;
    const lp_data *d = lp && lp->data ? lp->data : nullptr;
    const bool unbalanced = d && (d->nrows / 16 >= d->ncols || d->ncols / 16 >= d->nrows);
    if (!d || lp_is_qp_type(lp) || lp_is_qcp_type(lp) || nthreads < 10 || !unbalanced) n = 3;
    const int bt = param_int(env, PARAM_BARRIER_THREADS);
    if (bt > 0 && nthreads > bt + n - 1) nthreads = bt + n - 1;
  }
  if (n > nthreads) n = nthreads;
  if (nmethods) *nmethods = n;
  return nthreads;
}

int lpopt_concurrent_run(klvenv *env, env_clone_set *clones, klvlp *lp, void *timer,
                         int nmethods, int nthreads) {
  (void)timer;
  int budget = thr_idle_worker_count(env) + 1;
  for (int k = 0; k < nmethods; k++) {
    int claim = lpopt_concurrent_method_threads(clones->clones[k]);
    budget -= claim < 1 ? 1 : claim;
  }
  if (budget < 0) return KLVERR_TOO_MANY_THREADS;
  int st = problem_check(env, lp);
  if (st) return st;

  const int advind = param_int(env, KLV_PARAM_ADVIND);
  if (advind == 0) lp_discard_presolve_and_warmstart(env, lp);
  const bool has_start = lp_has_basis(lp) || lp_has_dual_start(lp);
  // The race runs on the problem itself: a presolve record would describe a
  // problem none of the methods solves.
  pre_free_record(env, lp);
  const int advanced = advind != 0 && has_start;
  const int spare = nmethods >= 3 && nmethods < nthreads;

  const lp_data *d = lp->data;
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
  for (int j = 0; j < d->ncols_rng; j++)
    if (d->lb[j] > d->ub[j] + eprhs) return opt_primopt(env, lp, timer);

  concurrent_shared sh{};
  sh.registration = nmethods;
  sh.win_index = sh.win_method = sh.win_status = -1;
  sh.parent_team = env->current_worker ? thr_worker_team(env->current_worker) : nullptr;
  if (lock_condmutex_init(&sh.reg) != 0) return KLVERR_THREAD_FAILED;
  auto *jobs = env_calloc_array<concurrent_job>(env, nmethods);
  auto *teams = env_calloc_array<thr_team *>(env, nmethods);
  if (!jobs || !teams) {
    env_free_and_null(env, jobs);
    env_free_and_null(env, teams);
    lock_condmutex_destroy(&sh.reg);
    return KLVERR_NO_MEMORY;
  }
  volatile int *user_flags[8] = {};
  for (int k = 0; k < nmethods; k++) {
    concurrent_job &job = jobs[k];
    job.parent = env;
    job.clone = clones->clones[k];
    job.problem = lp;
    job.index = k;
    job.njobs = nmethods;
    job.spawned = k < nmethods - 1;
    job.solstat = lp->solstat;
    job.dual_setting = -1;
    job.advanced = advanced;
    job.spare = spare;
    job.shared = &sh;
    // The winner ends the others through this word, which their terminate
    // checks read; the caller's own stop requests reach them through the
    // parent environment.
    if (k < 8) user_flags[k] = job.clone->pgen->terminate_flag;
    job.clone->pgen->terminate_flag = &sh.stop;
  }
  for (int k = 0; k < nmethods; k++) {
    concurrent_job &job = jobs[k];
    const bool last = k == nmethods - 1;
    int s = thr_spawn_team_job(env, lpopt_concurrent_worker, job.clone, &job, 1, 1, last ? 1 : 0,
                               last ? nullptr : &teams[k]);
    if (s && !(last && s == THR_CANCELLED)) {
      job.status = s;
      registration_done(&sh, 1);
    }
  }
  for (int k = 0; k < nmethods - 1; k++)
    if (teams[k]) thr_join_team_job(env, teams[k]);
  for (int k = 0; k < nmethods && k < 8; k++) jobs[k].clone->pgen->terminate_flag = user_flags[k];

  int status = jobs[0].status, solstat = jobs[0].solstat;
  for (int k = 1; k < nmethods; k++) {
    if (status == 0) continue;
    if (jobs[k].status == THR_CANCELLED && status != THR_CANCELLED) continue;
    status = jobs[k].status;
    solstat = jobs[k].solstat;
  }
  if (status == THR_CANCELLED && sh.copied_back) status = 0;
  if (!status) {
    const int term = env_check_terminate(env);
    if (err_is_code(term)) status = term;
  }
  if (!status) {
    lp->solstat = solstat;
    if (lp->splx) lp->splx->pfeas = lp->splx->dfeas = 0;
  }

  if (!status && sh.copied_back) {
    // Clean-up of the caller's problem from the copied basis, on clone 0's
    // settings (the caller's parameters stay as they are).
    klvenv *ce = clones->clones[0];
    const int method = lp->splx && lp->splx->method == KLV_ALG_DUAL ? KLV_ALG_DUAL
                                                                    : KLV_ALG_PRIMAL;
    const int64_t itlim = final_status(sh.win_status) ? NO_ITERATION_LIMIT : 0;
    int64_t taken[8] = {};
    if (lp->splx) {
      const splx_state *s = lp->splx;
      taken[0] = s->itcnt;
      taken[1] = s->phase1cnt;
      taken[2] = s->itcnt3;
      taken[3] = s->baritcnt;
      for (int k = 0; k < 4; k++) taken[4 + k] = s->cross_counts[k];
    }
    set_int(ce, KLV_PARAM_ADVIND, 1);
    set_int(ce, KLV_PARAM_LPMETHOD, method);
    set_long(ce, KLV_PARAM_ITLIM, itlim);
    if (param_int(ce, PARAM_START_HINT) == 0) set_int(ce, PARAM_START_HINT, -1);
    status = opt_lpopt(ce, lp, nullptr);
    if (!status) {
      if (itlim == 0 && lp->solstat == KLV_STAT_ABORT_IT_LIM) lp->solstat = sh.win_status;
      if (splx_state *s = lp->splx) {
        s->itcnt += taken[0];
        s->phase1cnt += taken[1];
        s->itcnt3 += taken[2];
        s->baritcnt += taken[3];
        for (int k = 0; k < 4; k++) s->cross_counts[k] += taken[4 + k];
      }
    }
  }

  if (!status && param_int(env, KLV_PARAM_SIMDISPLAY) != 0 && final_status(sh.win_status)) {
    const char *line = nullptr;
    switch (sh.win_method) {
      case 0:
        line = lp->splx && lp->splx->method == KLV_ALG_PRIMAL ? "\nPrimal simplex"
                                                               : "\nDual simplex";
        break;
      case 1: line = "\nPrimal simplex"; break;
      case 2: line = "\nDual simplex"; break;
      case 4: line = "\nBarrier"; break;
      case 5: line = "\nSifting"; break;
      default: break;
    }
    if (line)
      for (int k = 0; k < clones->count; k++) {
        klvenv *c = clones->clones[k];
        msg_printf(c, c->chan_results, "%s", line);
        msg_printf(c, c->chan_results, " solved model.\n\n");
      }
  }
  env_free_and_null(env, jobs);
  env_free_and_null(env, teams);
  lock_condmutex_destroy(&sh.reg);
  return status;
}

int lpopt_concurrent(klvenv *env, klvlp *orig, void *timer, int flag) {
  (void)flag;
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  int st = env_limits_push(env);
  if (st) return st;
  klvlp *lp = orig;
  env_clone_set *clones = nullptr;
  klvchannel *own[4] = {};
  bool borrowed = false;
  int nmethods = 0;
  int nthreads = lpopt_concurrent_plan(env, orig, &nmethods);
  if (!lp_resolve_action(orig, &lp) || !lp) st = KLVERR_NO_PROBLEM;
  if (!st) st = problem_check(env, lp);
  if (!st && nmethods <= 1) {
    st = solve_single(env, lp, timer);
  } else if (!st) {
    const bool barrier = barrier_available() && param_int(env, KLV_PARAM_BARCROSSALG) != -1;
    if (barrier_available() && !barrier && param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
      envprintf(env, 1, "Warning: concurrent optimization will not use barrier because\n");
      envprintf(env, 1, "crossover was disabled.\n");
    }
    st = env_clone_array(env, nmethods, &clones);
    if (!st) {
      klvenv *c0 = clones->clones[0];
      splx_env_borrow_channels(c0, env, own);
      borrowed = true;
      FILE *parent_log = nullptr;
      env_get_log_file(env, &parent_log);
      const int clonelog = param_int(env, KLV_PARAM_CLONELOG);
      if (clonelog == 1 || (clonelog == 0 && parent_log)) {
        const char *name = lp->data && lp->data->name ? lp->data->name : "";
        for (int i = 1; i < nmethods && !st; i++)
          st = open_clone_log(env, clones->clones[i], i, name);
      }
    }
    if (!st) {
      // The methods: with the barrier, dual, barrier, primal, sifting (two
      // methods: the automatic choice and the barrier); without it, dual and
      // primal.
      static const int with_barrier[4] = {KLV_ALG_DUAL, KLV_ALG_BARRIER, KLV_ALG_PRIMAL, 5};
      for (int k = 0; k < nmethods; k++) {
        int m = barrier ? with_barrier[k] : (k == 0 ? KLV_ALG_DUAL : KLV_ALG_PRIMAL);
        if (barrier && nmethods == 2 && k == 0) m = automatic_choice(env, lp);
        set_int(clones->clones[k], KLV_PARAM_LPMETHOD, m);
        if (m == KLV_ALG_BARRIER) {
          int bt = nthreads - nmethods + 1;
          set_int(clones->clones[k], PARAM_BARRIER_THREADS, bt < 1 ? 1 : bt);
        }
      }
      if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
        const bool det = !env->current_worker || thr_env_team_is_det(env);
        msg_printf(env, env->chan_results,
                   det ? "Parallel mode: deterministic, using up to %d threads for concurrent "
                         "optimization.\n"
                       : "Parallel mode: opportunistic, using up to %d threads for concurrent "
                         "optimization.\n",
                   nthreads);
      }
      lp_discard_derived(env, lp, LPCHG_START);
      st = lpopt_concurrent_run(env, clones, lp, timer, nmethods, nthreads);
    }
  }
  if (borrowed) splx_env_return_channels(clones->clones[0], own);
  if (clones) env_free_clone_array(env, &clones);
  env_limits_pop(env);
  if (st > 0) {
    error_report(env, &st);
    return -st;
  }
  return st;
}
