// Environment-level face of the thread package: thread counts, runs of an
// optimization call as thread 0 of a top team, jobs on sub-teams with an
// environment per worker, parallel loops, and the team queries.
#include <pthread.h>

#include <climits>

#include "env/callbacks.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "env/pool.h"
#include "env/thread.h"
#include "kalvo.h"

static constexpr int PARAM_MIP_THREADS = 2014;
static constexpr int PARAM_BARRIER_THREADS = 3016;

// ---------------------------------------------------------------- thread counts

static int online_processors(const klvenv *env) {
  const thr_cpuconfig *cfg = env && env->cpuconfig ? env->cpuconfig : thr_cpu_config();
  return cfg->nprocs > 0 ? cfg->nprocs : 1;
}

// Threads available to new parallel work: inside a team its idle workers plus
// the caller, outside a team unlimited.
static int available_threads(const klvenv *env) {
  if (!env || !env->current_worker) return INT_MAX;
  return thr_team_idle_count(env->current_worker->team) + 1;
}

static int min_avail(const klvenv *env, int s) {
  int a = available_threads(env);
  int r = s < a ? s : a;
  return r < 1 ? 1 : r;
}

// With a legacy LP, network or MIP callback, or a MIP control callback, the
// MIP runs on one thread unless told otherwise.
static bool any_legacy_callback(const klvenv *env) {
  return cb_any_mip_callback(env) || cb_any_lp_callback(env);
}

int thr_get_num_cores(const klvenv *env, int *out) {
  *out = online_processors(env);
  return 0;
}

int thr_max_threads(const klvenv *env) {
  int p = online_processors(env);
  if (env && env->thread_limit > 0 && env->thread_limit < p) p = env->thread_limit;
  return p < 1 ? 1 : p;
}

static int default_threads(const klvenv *env) {
  int p = online_processors(env);
  return p < 32 ? p : 32;
}

int thr_count_for_kind(const klvenv *env, int kind, int *mode_out) {
  int threads = param_int(env, KLV_PARAM_THREADS);
  int s;
  switch (kind) {
    case 0: s = threads > online_processors(env) ? threads : online_processors(env); break;
    case 1: s = threads; break;
    case 2: s = param_int(env, PARAM_BARRIER_THREADS); break;
    case 3: s = param_int(env, PARAM_MIP_THREADS); break;
    default: s = 1; break;
  }
  if (kind >= 0 && kind <= 3 && s == 0) {
    s = threads;
    if (s == 0) s = (kind == 3 && any_legacy_callback(env)) ? 1 : default_threads(env);
  }
  int result = min_avail(env, s);
  if (mode_out) {
    int pm = param_int(env, KLV_PARAM_PARALLELMODE);
    *mode_out = result == 1 ? -1 : (pm != 0 ? pm : 1);
  }
  return result;
}

int thr_count_barrier(const klvenv *env) {
  int s = param_int(env, PARAM_BARRIER_THREADS);
  if (s == 0) s = param_int(env, KLV_PARAM_THREADS);
  if (s == 0) s = default_threads(env);
  return min_avail(env, s);
}

int thr_count_for_api_team(const klvenv *env) {
  if (!env) return 0;
  int threads = param_int(env, KLV_PARAM_THREADS);
  int general = min_avail(env, threads ? threads : default_threads(env));
  int mip = param_int(env, PARAM_MIP_THREADS);
  if (mip == 0) mip = threads;
  if (mip == 0) mip = any_legacy_callback(env) ? 1 : default_threads(env);
  mip = min_avail(env, mip);
  int bar = param_int(env, PARAM_BARRIER_THREADS);
  if (bar == 0) bar = threads ? threads : default_threads(env);
  bar = min_avail(env, bar);
  int r = general > mip ? general : mip;
  return r > bar ? r : bar;
}

int thr_is_deterministic(const klvenv *env) {
  if (!env) return 0;
  int threads = param_int(env, KLV_PARAM_THREADS);
  int p = online_processors(env);
  int most = threads > p ? threads : p;
  return most > 1 && param_int(env, KLV_PARAM_PARALLELMODE) != -1 ? 1 : 0;
}

// ---------------------------------------------------------------- top-team runs

namespace {
struct top_call {
  klvenv *env;
  thr_optimized *job;
  thr_top_fn fn;
  int result;
  pthread_t caller;
};
}  // namespace

static bool on_foreign_thread(pthread_t starter) { return !pthread_equal(pthread_self(), starter); }

static void hook_attach(klvenv *env) {
  if (env->thread_hook && env->thread_hook->attach) env->thread_hook->attach(env->thread_hook);
}
static void hook_detach(klvenv *env) {
  if (env->thread_hook && env->thread_hook->detach) env->thread_hook->detach(env->thread_hook);
}

// Thread 0 of a top team: the work is counted on the worker's clock and
// charged to the caller's clock afterwards, so the environment's total stays
// continuous across the switch.
static void thr_top_team_entry(thr_worker *w, void *arg) {
  auto *call = (top_call *)arg;
  klvenv *env = call->env;
  detclock *s = env->clock->current;
  const bool real = s && s != detclock_get_dummy();
  env->current_worker = w;
  env->clock->current = thr_worker_clock(w);
  const bool foreign = on_foreign_thread(call->caller);
  if (foreign) hook_attach(env);
  const uint64_t base = real ? s->counter : 0;
  env->tick_base += base;
  detclock *wc = thr_worker_clock(w);
  const uint64_t c = wc->counter;
  call->result = call->fn(env, call->job);
  if (real) s->counter += (wc->counter - c) << (s->shift & 63);
  env->tick_base -= base;
  if (foreign) hook_detach(env);
  env->clock->current = s;
  env->current_worker = nullptr;
}

int thr_run_top_team(klvenv *env, thr_optimized *job, thr_top_fn fn, int n, int det) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  thr_call_record rec = {env, nullptr, n, nullptr};
  thr_call_record *saved_call = env->current_call;
  env->current_call = &rec;
  void *saved_problem = env->optimizing_problem;
  void *saved_network = env->current_network;
  if (job && job->kind == 1) {
    env->optimizing_problem = job->object;
    rec.object = job->object;
  } else if (job && job->kind == 2) {
    env->current_network = job->object;
  }
  env->nesting++;
  mem_counting_take_failures(env->allocator);
  env->flags = 0;

  const char *mask = param_str(env, KLV_PARAM_CPUMASK);
  int result;
  if (n > 1) {
    top_call call = {env, job, fn, 0, pthread_self()};
    thr_task task = {thr_top_team_entry, &call};
    thr_wait_cfg wc = thr_wait_cfg_from_env(env);
    int st = thr_top_team_run(env->allocator, &task, n, 1u | (det ? (uint32_t)THR_TEAM_DET : 0u),
                              env->cpuconfig, mask, &wc);
    if (st) {
      error_report(env, &st);
      result = -st;
    } else {
      result = call.result;
    }
  } else {
    detclock *fresh = detclock_new(env->allocator, nullptr);
    if (!fresh) {
      int st = KLVERR_NO_MEMORY;
      error_report(env, &st);
      result = -st;
    } else {
      detclock *old = env->clock->current;
      const bool real = old && old != detclock_get_dummy();
      env->clock->current = fresh;
      thr_binding_save *save = nullptr;
      int st = thr_bind_single(env->allocator, env->cpuconfig, mask, &save);
      if (!st) {
        const uint64_t base = real ? old->counter : 0;
        env->tick_base += base;
        const uint64_t start = fresh->counter;
        result = fn(env, job);
        if (real) old->counter += (fresh->counter - start) << (old->shift & 63);
        env->tick_base -= base;
      } else {
        result = st;
      }
      int rs = thr_restore_binding(env->allocator, &save);
      if (rs && !st && result == 0) result = rs;
      env->clock->current = old;
      detclock_free(env->allocator, &fresh);
    }
  }

  env->current_call = saved_call;
  env->nesting--;
  if (env->recycler) mem_recycler_clear(env, env->recycler);
  if (mem_counting_take_failures(env->allocator)) env->flags |= 1;
  env->optimizing_problem = saved_problem;
  env->current_network = saved_network;
  return result;
}

// ---------------------------------------------------------------- jobs

static void thr_team_job_entry(thr_worker *w, void *arg) {
  auto *job = (thr_job *)arg;
  klvenv *env = job->env;
  thr_worker *saved_worker = env->current_worker;
  detclock *saved_clock = env->clock->current;
  env->current_worker = w;
  env->clock->current = thr_worker_clock(w);
  const bool foreign = on_foreign_thread(job->starter);
  if (foreign) hook_attach(env);
  env->nesting++;
  job->result = job->fn(env, job->arg);
  env->nesting--;
  if (foreign) hook_detach(env);
  int stop = 0;
  if (job->starter_team) {
    if (thr_lock_acquire(w, job->starter_team) == THR_CANCELLED) {
      env->clock->current = detclock_get_dummy();
      stop = 1;
    } else {
      env->clock->current = saved_clock;
      thr_lock_release(w, job->starter_team);
    }
  } else {
    env->clock->current = saved_clock;
  }
  if (job->stop_flag) *job->stop_flag = stop;
  env->current_worker = saved_worker;
  mem_free(job->allocator, job);
}

static thr_job *job_new(klvenv *env, thr_job_fn fn, klvenv *job_env, void *arg) {
  auto *job = (thr_job *)mem_calloc(env->allocator, 1, sizeof(thr_job));
  if (!job) return nullptr;
  job->fn = fn;
  job->env = job_env;
  job->arg = arg;
  job->starter = pthread_self();
  job->starter_team = env->current_worker ? env->current_worker->team : nullptr;
  job->allocator = env->allocator;
  return job;
}

int thr_spawn_team_job(klvenv *env, thr_job_fn fn, klvenv *job_env, void *arg, int nthreads,
                       int level_inc, int sync, thr_team **out) {
  if (out) *out = nullptr;
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!fn || !job_env) return KLVERR_NULL_POINTER;
  thr_worker *w = env->current_worker;
  if (!w) return THR_NOT_ENOUGH_THREADS;
  thr_job *job = job_new(env, fn, job_env, arg);
  if (!job) return KLVERR_NO_MEMORY;
  int stop = 0;
  if (sync && job_env == env) job->stop_flag = &stop;
  thr_task task = {thr_team_job_entry, job};
  thr_team *sub = nullptr;
  int st = thr_team_start_job(env->allocator, w, &task, nthreads,
                              sync ? THR_JOB_CALLER_INCLUDED : 0, nullptr, level_inc, &sub);
  if (st) {
    mem_free(env->allocator, job);
    return st;
  }
  if (sync) return stop ? THR_CANCELLED : 0;
  if (out) *out = sub;
  return 0;
}

int thr_spawn_team_job_envs(klvenv *env, thr_job_fn fn, klvenv **envs, void **args, int m,
                            int level_inc, int sync, thr_team **out) {
  if (out) *out = nullptr;
  if (!env) return KLVERR_NO_ENVIRONMENT;
  const uint64_t units = m > 0 ? (uint64_t)m : 0;
  int st = 0;
  thr_worker *w = env->current_worker;
  thr_task *tasks = nullptr;
  int made = 0;
  int stop = 0;
  thr_team *sub = nullptr;
  if (!fn || !envs) {
    st = KLVERR_NULL_POINTER;
  } else if (m < 1 || !w) {
    st = THR_NOT_ENOUGH_THREADS;
  } else if (!(tasks = (thr_task *)mem_calloc(env->allocator, (size_t)m, sizeof(thr_task)))) {
    st = KLVERR_NO_MEMORY;
  } else {
    for (; made < m; made++) {
      if (!envs[made]) {
        st = KLVERR_NULL_POINTER;
        break;
      }
      thr_job *job = job_new(env, fn, envs[made], args ? args[made] : nullptr);
      if (!job) {
        st = KLVERR_NO_MEMORY;
        break;
      }
      if (sync && envs[made] == env) job->stop_flag = &stop;
      tasks[made] = {thr_team_job_entry, job};
    }
    if (!st)
      st = thr_team_start_job_envs(env->allocator, w, tasks, m, m,
                                   sync ? THR_JOB_CALLER_INCLUDED : 0, nullptr, level_inc, &sub);
    if (st)
      for (int i = 0; i < made; i++) mem_free(env->allocator, tasks[i].arg);
    mem_free(env->allocator, tasks);
  }
  detclock_charge(env_clock(env), units);
  if (st) return st;
  if (sync) return stop ? THR_CANCELLED : 0;
  if (out) *out = sub;
  return 0;
}

int thr_join_team_job(klvenv *env, thr_team *sub) {
  if (!sub) return 0;
  if (!env || !env->current_worker) return KLVERR_BAD_ARGUMENT;
  return thr_team_wait_job(env->allocator, env->current_worker, sub);
}

int thr_parallel_run(klvenv *env, int count, const thr_task *tasks) {
  if (!env || !env->current_worker) return THR_NOT_ENOUGH_THREADS;
  detclock *saved = env->clock->current;
  env->clock->current = detclock_get_dummy();
  int st = thr_team_parallel_loop(env->current_worker, tasks, count, 0);
  env->clock->current = saved;
  return st;
}

int thr_parallel_run_det(klvenv *env, int count, const thr_task *tasks) {
  if (!env || !env->current_worker) return THR_NOT_ENOUGH_THREADS;
  return thr_team_parallel_loop(env->current_worker, tasks, count, 1);
}

// ---------------------------------------------------------------- environment-level forms

int thr_team_lock(klvenv *env) {
  return env && env->current_worker ? thr_team_lock_own(env->current_worker) : 0;
}
void thr_team_unlock(klvenv *env) {
  if (env && env->current_worker) thr_team_unlock_own(env->current_worker);
}
int lock_det_acquire(klvenv *env, thr_team *team) {
  return env && env->current_worker && team ? thr_lock_acquire(env->current_worker, team) : 0;
}
void lock_det_release(klvenv *env, thr_team *team) {
  if (env && env->current_worker && team) thr_lock_release(env->current_worker, team);
}
void thr_env_cancel_teams(klvenv *env, int count, thr_team **teams) {
  if (count > 0 && env && env->current_worker)
    thr_team_cancel(env->current_worker, teams, count, nullptr);
}
int thr_env_cancel_teams_in_parent(klvenv *env, int count, thr_team **teams) {
  if (count <= 0 || !env || !env->current_worker) return 0;
  return thr_team_cancel_in_parent(env->current_worker, teams, count, nullptr);
}
int thr_env_cancel_requested(const klvenv *env) {
  return env && env->current_worker ? thr_cancel_requested(env->current_worker) : 0;
}
uint64_t thr_env_clock_suspend(klvenv *env) {
  return env && env->current_worker ? thr_clock_suspend(env->current_worker) : 0;
}
void thr_env_clock_resume(klvenv *env, uint64_t counter) {
  if (env && env->current_worker) thr_clock_resume(env->current_worker, counter);
}
int thr_team_thread_count(const klvenv *env) {
  return env && env->current_worker ? thr_team_nthreads(env->current_worker->team) : 1;
}
int thr_idle_worker_count(const klvenv *env) {
  return env && env->current_worker ? thr_team_idle_count(env->current_worker->team) : 0;
}
int thr_env_team_jobs(const klvenv *env) {
  return env && env->current_worker ? thr_team_outstanding(env->current_worker->team) : 1;
}
int thr_env_team_is_det(const klvenv *env) {
  return env && env->current_worker ? thr_team_is_det(env->current_worker->team) : 1;
}
int64_t thr_env_team_sequence(const klvenv *env) {
  return env && env->current_worker ? (int64_t)thr_team_sequence(env->current_worker->team) : -1;
}
int thr_env_thread_number(const klvenv *env) {
  return env && env->current_worker ? (int)thr_worker_index(env->current_worker) : -1;
}
