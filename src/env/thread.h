// The thread package: primitives and processor configuration, hierarchical
// thread teams with deterministic ordered locks, jobs and parallel loops, and
// the environment-level face (thread counts, top-team runs, spawned jobs).
//
// Every thread of the library is made here, with system contention scope.  A
// top team is made for one optimization call: its thread 0 is the calling
// thread, the other threads are made with the team and kept in a pool.  A
// worker can start a sub-team for a job; the sub-team borrows idle workers of
// the parent team and gives them back when the job is joined.  In a
// deterministic team every ordered lock is granted in the order of (tick
// counter, thread number), so a parallel run repeats exactly.
#pragma once
#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "env/detclock.h"

struct klvenv;
struct mem_allocator;
struct mip_search;

// ---------------------------------------------------------------- statuses

constexpr int THR_NOT_ENOUGH_THREADS = 9031;  // zero asked, too few idle workers, budget used up
constexpr int THR_WORKER_BUSY = 9032;         // the worker leads or helps a parallel loop
constexpr int THR_CANCELLED = 9034;
constexpr int THR_NO_PARENT = 9036;

constexpr int THR_CACHE_LINE = 128;
constexpr int THR_CPUSET_BITS = 4096;
constexpr int THR_MAX_LEVEL = 4;

// ---------------------------------------------------------------- primitives

// Process-wide processor configuration: {online processors, -1}.
struct thr_cpuconfig {
  int32_t nprocs;
  int32_t reserved;
};

// A mutex and a condition variable, made and destroyed together.
struct lock_condmutex {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

// An auto-reset event.  Bit 0: mutex made; bit 1: condition made; bit 2:
// signalled (changed only under the mutex, so a signal is never lost).
enum : uint32_t { LOCK_EVENT_MUTEX = 1, LOCK_EVENT_COND = 2, LOCK_EVENT_SIGNALLED = 4 };
struct lock_event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t flags;
};

int lock_condmutex_init(lock_condmutex *cm);
int lock_condmutex_destroy(lock_condmutex *cm);
int lock_event_init(lock_event *ev);
void lock_event_destroy(lock_event *ev);
void lock_event_signal(lock_event *ev);
void lock_event_wait(lock_event *ev);  // waits until signalled, then clears
int lock_event_test_and_clear(lock_event *ev);
void lock_event_clear(lock_event *ev);
// A writer-preferring (non-recursive) read-write lock; 1809 on failure.
int lock_rw_init_attr(pthread_rwlock_t *lock);

// Threads and processors.
int thr_create_system_scope(pthread_t *id, void *(*start)(void *), void *arg);
int thr_join(pthread_t id);
pthread_t thr_self();
int thr_cpu_config_init();
thr_cpuconfig *thr_cpu_config();
// 0 when a CPU mask text is "off", "auto" or hexadecimal digits only, else 1003.
int thr_cpu_mask_check(const char *mask);
// One processor per thread (-1 = unbound) into out[0..n-1]; 3700 when the
// mask names no online processor, 1001 when out of memory.
int thr_cpu_mask_parse(mem_allocator *a, const thr_cpuconfig *cfg, const char *mask, int n,
                       int *out);
// Binds the calling thread to one processor (below 4096); 3700 on failure.
// -1 or a number of 4096 and above binds nothing and answers 0.
int thr_bind_processor(int processor);

// A saved processor binding of the calling thread.
struct thr_binding_save {
  int32_t saved;
  unsigned long set[THR_CPUSET_BITS / (8 * sizeof(unsigned long))];
};
// Saves the caller's binding into a new record (3700 when it cannot be read).
int thr_binding_save_current(mem_allocator *a, thr_binding_save **holder);
int thr_bind_single(mem_allocator *a, const thr_cpuconfig *cfg, const char *mask,
                    thr_binding_save **holder);
int thr_restore_binding(mem_allocator *a, thr_binding_save **holder);
void thr_print_config(FILE *fp);

// Wait configuration of a team.
enum : int32_t { THR_WAIT_CONDITION = 1, THR_WAIT_SLEEP = 2, THR_WAIT_OWN_START = 4 };
struct thr_wait_cfg {
  int32_t mode;
  int32_t cond_threshold;
  int32_t sleep_threshold;
};
// The three hidden parameters of the general block that make it.
thr_wait_cfg thr_wait_cfg_from_env(const klvenv *env);

// ---------------------------------------------------------------- teams

struct thr_worker;
struct thr_team;
struct thr_thread;
struct thr_pool;

typedef void (*thr_task_fn)(thr_worker *worker, void *arg);
struct thr_task {
  thr_task_fn fn;
  void *arg;
};

// Task flags of a thread record.
enum : int { THR_TASK_JOB = 0, THR_TASK_PIECE = 1 };

// One per operating-system thread, or a placeholder for a caller's thread.
struct thr_thread {
  pthread_t id;
  thr_thread *prev;
  thr_thread *next;
  thr_task_fn task_fn;
  void *task_arg;
  int task_flag;
  thr_worker *task_worker;
  lock_event task_event;
  int start_error;
  lock_event done_event;  // also the started signal
  int processor;
  int index;
  mem_allocator *allocator;
  detclock *clock;  // made threads only
  int kind;         // 1 made by the package, 0 placeholder
};

enum : int { THR_THREAD_PLACEHOLDER = 0, THR_THREAD_MADE = 1 };

// Shared by all teams below one top team.
struct thr_pool {
  pthread_mutex_t mutex;
  thr_thread *free_head;  // made threads at the head, placeholders at the tail
  thr_thread *free_tail;
  int free_count;
  uint64_t membership;  // raised whenever a counter is set from outside
  uint64_t transition;  // workers between leaving the ordering and their release
  uint64_t team_seq;
  thr_team *top;
  int made;
  int max_made;
};

// Worker flags.
enum : uint32_t {
  THR_WF_LOOP = 1,        // leading a parallel loop or busy as a loop worker
  THR_WF_EVENT = 4,       // its event exists
  THR_WF_SUSPENDED = 8,   // clock suspended
  THR_WF_DET = 16,        // member of a deterministic team
  THR_WF_OPP = 32,        // member of an opportunistic team
};

// One per thread number of a top team; 128-byte aligned.
struct alignas(THR_CACHE_LINE) thr_worker {
  detclock own;      // own counter word (ordering clock without a thread clock)
  detclock priv;     // private counter (opportunistic loop pieces)
  detclock *ordering;
  detclock *current;
  thr_team *team;
  thr_thread *thread;
  thr_worker *idle_prev;
  thr_worker *idle_next;
  uint32_t number;
  uint32_t flags;
  int wait_point;
  uint64_t saved_counter;
  uint64_t release_mark;
  int cancelling;
  thr_worker *wait_prev;
  thr_worker *wait_next;
  int enlisted;
  uint64_t wait_key;  // (counter) with which it sits in a wait list
  lock_event event;
};

// Team flags.
enum : uint32_t {
  THR_TEAM_LEADER_RUNS = 1,  // the leader runs the job itself (caller included)
  THR_TEAM_DET = 2,
  THR_TEAM_HAS_MUTEX = 0x100,
  THR_TEAM_HAS_WAIT_MUTEX = 0x200,
  THR_TEAM_HAS_DONE_MUTEX = 0x400,
  THR_TEAM_HAS_DONE_EVENT = 0x800,
  THR_TEAM_HAS_CANCEL_EVENT = 0x1000,
  THR_TEAM_PRIMITIVE_BITS = 0x1f00,
};

// Flags of the job starts.
enum : int { THR_JOB_CALLER_INCLUDED = 1, THR_JOB_ONE_TASK = 0x1000 };

struct thr_team {
  thr_pool *pool;
  thr_team *parent;
  void *user;
  thr_worker **members;
  int nmembers;
  pthread_mutex_t mutex;
  thr_worker *owner;
  uint64_t last_release;
  thr_worker *wait_head;
  thr_worker *wait_tail;
  int wait_count;
  pthread_mutex_t wait_mutex;
  thr_wait_cfg wait;
  thr_worker *idle_head;
  thr_worker *idle_tail;
  int idle_count;
  pthread_mutex_t done_mutex;
  lock_event done_event;
  thr_worker *leader;
  int finished;
  uint64_t leader_join_counter;
  uint64_t max_counter;
  int nthreads;
  int outstanding;
  uint64_t sequence;
  uint32_t flags;
  int level;
  thr_worker *canceller;
  lock_event cancel_done;
  int cancelled;
};

int thr_team_create(mem_allocator *a, thr_team *team, thr_team *parent, const thr_cpuconfig *cfg,
                    const char *mask, int caller_included, int n, uint32_t flags, int level_inc,
                    void *user, const thr_wait_cfg *wait, pthread_t caller);
void thr_team_destroy(mem_allocator *a, thr_team *team);
int thr_pool_get_thread(mem_allocator *a, thr_pool *pool, const pthread_t *caller, int processor,
                        int index, thr_thread **out);
void thr_pool_put_thread(thr_pool *pool, thr_thread *rec);
void *thr_worker_start(void *rec);
void thr_worker_loop(thr_thread *rec);
int thr_top_team_run(mem_allocator *a, const thr_task *task, int n, uint32_t flags,
                     const thr_cpuconfig *cfg, const char *mask, const thr_wait_cfg *wait);
int thr_team_start_job(mem_allocator *a, thr_worker *w, const thr_task *task, int nthreads,
                       int flags, void *user, int level_inc, thr_team **out);
int thr_team_start_job_envs(mem_allocator *a, thr_worker *w, const thr_task *tasks, int runners,
                            int nthreads, int flags, void *user, int level_inc, thr_team **out);
int thr_team_start_job_all(mem_allocator *a, thr_worker *w, const thr_task *task, int runners,
                           int flags, void *user, int level_inc, thr_team **out);
int thr_team_start_task(thr_worker *w, const thr_task *task);
int thr_team_wait_job(mem_allocator *a, thr_worker *w, thr_team *sub);
// Pieces of a loop must not take ordered locks whose members include the
// loop's leader: the leader waits for them with a fixed counter.
int thr_team_parallel_loop(thr_worker *w, const thr_task *tasks, int count, int det);
int thr_lock_acquire(thr_worker *w, thr_team *t);
void thr_lock_release(thr_worker *w, thr_team *t);
int thr_team_lock_own(thr_worker *w);
void thr_team_unlock_own(thr_worker *w);
int thr_team_cancel(thr_worker *w, thr_team **teams, int count, const thr_task *notify);
int thr_team_cancel_in_parent(thr_worker *w, thr_team **teams, int count, const thr_task *notify);
int thr_cancel_requested(const thr_worker *w);
uint64_t thr_team_min_counter(thr_worker *w, thr_team *t, uint32_t *number);
uint64_t thr_clock_suspend(thr_worker *w);
void thr_clock_resume(thr_worker *w, uint64_t counter);

// Accessors.
uint32_t thr_worker_index(const thr_worker *w);  // 0 without a worker
thr_team *thr_worker_team(const thr_worker *w);
detclock *thr_worker_clock(const thr_worker *w);
int *thr_wait_point(thr_worker *w);
uint64_t thr_worker_counter(const thr_worker *w);  // its ordering counter
thr_team *thr_team_parent(const thr_team *t);
uint64_t thr_team_sequence(const thr_team *t);
uint32_t thr_team_flags(const thr_team *t);
int thr_team_is_det(const thr_team *t);
int thr_team_idle_count(const thr_team *t);
void *thr_team_user_data(const thr_team *t);
int thr_team_nthreads(const thr_team *t);  // 0 without a team
int thr_team_outstanding(const thr_team *t);

// ---------------------------------------------------------------- environment level

// Head of the record an optimizer hands to thr_run_top_team: the optimized
// object and its kind (1 problem, 2 network, 0 none).
struct thr_optimized {
  void *object;
  int kind;
};
typedef int (*thr_top_fn)(klvenv *env, thr_optimized *job);

// The record of the outermost call of an environment.
struct thr_call_record {
  klvenv *env;
  void *object;
  int threads;
  mip_search *search_clone;  // kept by a deterministic synchronisation point
};

// A job started on a sub-team; freed by the job itself at its end.
typedef int (*thr_job_fn)(klvenv *env, void *arg);
struct thr_job {
  thr_job_fn fn;
  klvenv *env;
  void *arg;
  pthread_t starter;
  thr_team *starter_team;
  int *stop_flag;
  int result;
  mem_allocator *allocator;
};

// Thread counts.
int thr_get_num_cores(const klvenv *env, int *out);
inline int thr_num_cores(const klvenv *env, int *out) { return thr_get_num_cores(env, out); }
int thr_max_threads(const klvenv *env);
int thr_count_for_kind(const klvenv *env, int kind, int *mode_out);
int thr_count_barrier(const klvenv *env);
int thr_count_for_api_team(const klvenv *env);
int thr_is_deterministic(const klvenv *env);

// Runs and jobs.
int thr_run_top_team(klvenv *env, thr_optimized *job, thr_top_fn fn, int n, int det);
int thr_spawn_team_job(klvenv *env, thr_job_fn fn, klvenv *job_env, void *arg, int nthreads,
                       int level_inc, int sync, thr_team **out);
int thr_spawn_team_job_envs(klvenv *env, thr_job_fn fn, klvenv **envs, void **args, int m,
                            int level_inc, int sync, thr_team **out);
int thr_join_team_job(klvenv *env, thr_team *sub);
int thr_parallel_run(klvenv *env, int count, const thr_task *tasks);
int thr_parallel_run_det(klvenv *env, int count, const thr_task *tasks);

// Environment-level forms acting on the environment's current worker.
int thr_team_lock(klvenv *env);
void thr_team_unlock(klvenv *env);
int lock_det_acquire(klvenv *env, thr_team *team);
void lock_det_release(klvenv *env, thr_team *team);
void thr_env_cancel_teams(klvenv *env, int count, thr_team **teams);
int thr_env_cancel_teams_in_parent(klvenv *env, int count, thr_team **teams);
int thr_env_cancel_requested(const klvenv *env);
uint64_t thr_env_clock_suspend(klvenv *env);
void thr_env_clock_resume(klvenv *env, uint64_t counter);
int thr_team_thread_count(const klvenv *env);
int thr_idle_worker_count(const klvenv *env);
int thr_env_team_jobs(const klvenv *env);
int thr_env_team_is_det(const klvenv *env);
int64_t thr_env_team_sequence(const klvenv *env);
int thr_env_thread_number(const klvenv *env);
