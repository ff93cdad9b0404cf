#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "env/child.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "env/thread.h"
#include "kalvo.h"
#include "support/env_fixture.h"

namespace {

const thr_wait_cfg kWaitDefault = {5, 100000, 100000};

// ---------------------------------------------------------------- primitives and masks

TEST(ThreadPrimitives, MaskCheck) {
  struct Case {
    const char *mask;
    int status;
  } cases[] = {{"off", 0}, {"auto", 0}, {"", 0}, {"0", 0}, {"fF09", 0}, {"G1", 1003}, {"au", 1003},
               {"3 ", 1003}};
  for (const Case &c : cases) EXPECT_EQ(thr_cpu_mask_check(c.mask), c.status) << c.mask;
}

TEST(ThreadPrimitives, MaskParse) {
  struct Case {
    const char *mask;
    int procs;
    int n;
    int status;
    std::vector<int> out;
  } cases[] = {
      {"3", 8, 4, 0, {0, 1, 0, 1}},
      {"F0", 4, 2, 3700, {}},
      {"F0", 8, 3, 0, {4, 5, 6}},
      {"", 8, 2, 3700, {}},
      {"0", 8, 2, 3700, {}},
      {"auto", 8, 3, 0, {-1, -1, -1}},
      {"off", 8, 2, 0, {-1, -1}},
      {"a", 8, 3, 0, {1, 3, 1}},       // "a" is hexadecimal: processors 1 and 3
      {"10", 8, 2, 0, {4, 4}},
      {"ff", 2, 3, 0, {0, 1, 0}},      // processors beyond the online count are skipped
      {"3", 8, 0, 3700, {}},
  };
  for (const Case &c : cases) {
    thr_cpuconfig cfg = {c.procs, -1};
    std::vector<int> out(c.n + 1, 99);
    EXPECT_EQ(thr_cpu_mask_parse(mem_default, &cfg, c.mask, c.n, out.data()), c.status) << c.mask;
    if (c.status == 0) {
      for (int i = 0; i < c.n; i++) EXPECT_EQ(out[i], c.out[i]) << c.mask << " thread " << i;
    }
  }
}

TEST(ThreadPrimitives, EventSignalIsNotLost) {
  lock_event ev;
  ASSERT_EQ(lock_event_init(&ev), 0);
  EXPECT_EQ(lock_event_test_and_clear(&ev), 0);
  lock_event_signal(&ev);
  lock_event_wait(&ev);  // signalled before the wait: returns at once
  EXPECT_EQ(lock_event_test_and_clear(&ev), 0);
  lock_event_signal(&ev);
  EXPECT_EQ(lock_event_test_and_clear(&ev), 1);
  lock_event_signal(&ev);
  lock_event_clear(&ev);
  EXPECT_EQ(lock_event_test_and_clear(&ev), 0);
  std::thread t([&] { lock_event_signal(&ev); });
  lock_event_wait(&ev);
  t.join();
  lock_event_destroy(&ev);
  EXPECT_EQ(ev.flags, 0u);
}

TEST(ThreadPrimitives, PrintConfig) {
  char buf[1024] = {};
  FILE *fp = fmemopen(buf, sizeof buf - 1, "w");
  ASSERT_NE(fp, nullptr);
  thr_print_config(fp);
  fclose(fp);
  EXPECT_STREQ(buf,
               "+-------------------------------------------+\n"
               "| Configuration of multi-threading package: |\n"
               "|    cachesize:         128                 |\n"
               "|    assert caller:     disabled            |\n"
               "|    debug messages:    disabled            |\n"
               "|    spinning mode:     pause               |\n"
               "+-------------------------------------------+\n");
}

// A processor the calling thread may run on.
int first_allowed_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int i = 0; i < CPU_SETSIZE; i++)
    if (CPU_ISSET(i, &set)) return i;
  return -1;
}

TEST(ThreadPrimitives, BindSingleSavesAndRestores) {
  int cpu = first_allowed_cpu();
  if (cpu < 0 || cpu >= 64) GTEST_SKIP() << "no usable processor below 64";
  bool permitted = true;
  std::thread t([cpu, &permitted] {
    thr_cpuconfig cfg = {cpu + 1, -1};
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      permitted = false;  // binding is not allowed here
      return;
    }
    sched_setaffinity(0, sizeof before, &before);
    thr_binding_save *save = nullptr;
    EXPECT_EQ(thr_bind_single(mem_default, &cfg, "auto", &save), 0);
    EXPECT_EQ(save, nullptr);  // "auto" binds nothing
    char mask[32];
    std::snprintf(mask, sizeof mask, "%llx", 1ULL << cpu);
    ASSERT_EQ(thr_bind_single(mem_default, &cfg, mask, &save), 0);
    ASSERT_NE(save, nullptr);
    cpu_set_t now;
    sched_getaffinity(0, sizeof now, &now);
    EXPECT_EQ(CPU_COUNT(&now), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &now));
    EXPECT_EQ(thr_restore_binding(mem_default, &save), 0);
    EXPECT_EQ(save, nullptr);
    sched_getaffinity(0, sizeof now, &now);
    EXPECT_TRUE(CPU_EQUAL(&now, &before));
    EXPECT_EQ(thr_restore_binding(mem_default, &save), 0);  // empty holder
  });
  t.join();
  if (!permitted) GTEST_SKIP() << "processor binding is not permitted";
}

// ---------------------------------------------------------------- teams

// Runs fn as thread 0 of a top team of n threads.
template <class F> int run_top(int n, bool det, F fn) {
  struct Box {
    F *fn;
  } box{&fn};
  thr_task task = {[](thr_worker *w, void *arg) { (*static_cast<Box *>(arg)->fn)(w); }, &box};
  return thr_top_team_run(mem_default, &task, n, det ? (uint32_t)THR_TEAM_DET : 0u, thr_cpu_config(), "auto",
                          &kWaitDefault);
}

TEST(ThreadTeams, TopTeamOfOneRunsOnTheCaller) {
  pthread_t caller = pthread_self();
  bool ran = false;
  EXPECT_EQ(run_top(1, true, [&](thr_worker *w) {
              ran = true;
              EXPECT_TRUE(pthread_equal(pthread_self(), caller));
              EXPECT_EQ(thr_worker_index(w), 0u);
              EXPECT_EQ(w->team->pool->made, 0);
              EXPECT_EQ(thr_team_idle_count(w->team), 0);
              EXPECT_EQ(thr_worker_counter(w), 1u);
            }),
            0);
  EXPECT_TRUE(ran);
  thr_task none = {nullptr, nullptr};
  EXPECT_EQ(thr_top_team_run(mem_default, &none, 0, 0, thr_cpu_config(), "auto", &kWaitDefault),
            THR_NOT_ENOUGH_THREADS);
}

struct JobLog {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> numbers{0};
  std::atomic<int> distinct_threads{0};
};

void count_run(thr_worker *w, void *arg) {
  auto *log = static_cast<JobLog *>(arg);
  log->runs++;
  log->numbers |= 1u << thr_worker_index(w);
}

TEST(ThreadTeams, JobRunsOnEveryWorker) {
  for (bool det : {true, false}) {
    JobLog log;
    EXPECT_EQ(run_top(4, det, [&](thr_worker *w) {
                EXPECT_EQ(thr_team_idle_count(w->team), 3);
                EXPECT_EQ(w->team->pool->made, 3);
                thr_task task = {count_run, &log};
                EXPECT_EQ(thr_team_start_job_all(mem_default, w, &task, 4, THR_JOB_CALLER_INCLUDED,
                                                 nullptr, 1, nullptr),
                          0);
                EXPECT_EQ(w->team, thr_worker_team(w));
                EXPECT_EQ(thr_team_idle_count(w->team), 3);  // workers are back
                EXPECT_EQ(w->ordering->shift, 0);
              }),
              0);
    EXPECT_EQ(log.runs.load(), 4);
    EXPECT_EQ(log.numbers.load(), 0xfu);
  }
}

TEST(ThreadTeams, SubTeamAskingForTooManyWorkersFails) {
  EXPECT_EQ(run_top(3, true, [&](thr_worker *w) {
              JobLog log;
              thr_task task = {count_run, &log};
              thr_team *sub = nullptr;
              // Caller included: 3 idle workers needed, 2 exist.
              EXPECT_EQ(thr_team_start_job(mem_default, w, &task, 4, THR_JOB_CALLER_INCLUDED,
                                           nullptr, 0, &sub),
                        THR_NOT_ENOUGH_THREADS);
              EXPECT_EQ(sub, nullptr);
              // Asynchronous: 3 workers of its own needed.
              EXPECT_EQ(thr_team_start_job(mem_default, w, &task, 3, 0, nullptr, 0, &sub),
                        THR_NOT_ENOUGH_THREADS);
              EXPECT_EQ(thr_team_start_job(mem_default, w, &task, 0, 0, nullptr, 0, &sub),
                        THR_NOT_ENOUGH_THREADS);
              EXPECT_EQ(thr_team_idle_count(w->team), 2);
              EXPECT_EQ(w->team->owner, nullptr);
              EXPECT_EQ(log.runs.load(), 0);
              // The same request fits once fewer threads are asked for.
              EXPECT_EQ(thr_team_start_job(mem_default, w, &task, 3, THR_JOB_CALLER_INCLUDED,
                                           nullptr, 0, &sub),
                        0);
              EXPECT_EQ(log.runs.load(), 1);
              EXPECT_EQ(thr_team_idle_count(w->team), 2);
            }),
            0);
}

TEST(ThreadTeams, NestedSubTeamsBorrowFromTheirParent) {
  JobLog log;
  struct Ctx {
    JobLog *log;
    int inner_status;
    int inner_idle;
  } ctx{&log, -1, -1};
  EXPECT_EQ(run_top(4, true, [&](thr_worker *w) {
              thr_task outer = {[](thr_worker *x, void *arg) {
                                  auto *c = static_cast<Ctx *>(arg);
                                  c->inner_idle = thr_team_idle_count(x->team);
                                  thr_task inner = {count_run, c->log};
                                  c->inner_status = thr_team_start_job_all(
                                      mem_default, x, &inner, 3, THR_JOB_CALLER_INCLUDED, nullptr,
                                      1, nullptr);
                                },
                                &ctx};
              thr_team *sub = nullptr;
              ASSERT_EQ(thr_team_start_job(mem_default, w, &outer, 3, 0, nullptr, 1, &sub), 0);
              ASSERT_NE(sub, nullptr);
              EXPECT_EQ(thr_team_idle_count(w->team), 0);
              EXPECT_EQ(thr_team_wait_job(mem_default, w, sub), 0);
              EXPECT_EQ(thr_team_idle_count(w->team), 3);
            }),
            0);
  EXPECT_EQ(ctx.inner_idle, 2);
  EXPECT_EQ(ctx.inner_status, 0);
  EXPECT_EQ(log.runs.load(), 3);
}

TEST(ThreadTeams, ParallelLoop) {
  EXPECT_EQ(run_top(3, true, [&](thr_worker *w) {
              std::atomic<int> hits{0};
              struct Piece {
                std::atomic<int> *hits;
                int busy_status;
              } piece{&hits, -1};
              thr_task one = {[](thr_worker *x, void *arg) {
                                auto *p = static_cast<Piece *>(arg);
                                (*p->hits)++;
                                thr_task inner = {nullptr, nullptr};
                                p->busy_status = thr_team_parallel_loop(x, &inner, 1, 1);
                              },
                              &piece};
              EXPECT_EQ(thr_team_parallel_loop(w, &one, 1, 1), 0);
              EXPECT_EQ(hits.load(), 1);
              EXPECT_EQ(piece.busy_status, THR_WORKER_BUSY);  // already leading a loop
              thr_task three[3] = {
                  {[](thr_worker *, void *arg) { (*static_cast<std::atomic<int> *>(arg)) += 1; },
                   &hits},
                  {[](thr_worker *, void *arg) { (*static_cast<std::atomic<int> *>(arg)) += 10; },
                   &hits},
                  {[](thr_worker *, void *arg) { (*static_cast<std::atomic<int> *>(arg)) += 100; },
                   &hits}};
              for (int det = 0; det < 2; det++) {
                hits = 0;
                EXPECT_EQ(thr_team_parallel_loop(w, three, 3, det), 0);
                EXPECT_EQ(hits.load(), 111);
                EXPECT_EQ(thr_team_idle_count(w->team), 2);
                EXPECT_EQ(thr_team_outstanding(w->team), 1);
              }
              EXPECT_EQ(thr_team_parallel_loop(w, three, 4, 1), THR_NOT_ENOUGH_THREADS);
              EXPECT_EQ(thr_team_parallel_loop(w, three, 0, 1), THR_NOT_ENOUGH_THREADS);
            }),
            0);
}

// Each runner of a deterministic sub-team takes the team lock a number of
// times, charging work that depends on its thread number and round.  The
// order of the grants must be the same in every run.
struct DetRun {
  std::vector<std::pair<uint64_t, uint32_t>> grants;  // (counter, thread number)
};

void det_runner(thr_worker *w, void *arg) {
  auto *run = static_cast<DetRun *>(arg);
  uint32_t m = thr_worker_index(w);
  for (int round = 0; round < 40; round++) {
    // Deterministic but uneven amounts of work (none before the first grant).
    if (round > 0)
      detclock_charge(thr_worker_clock(w), (uint64_t)((m * 7 + round * 13) % 23) * 5000 + 1);
    ASSERT_EQ(thr_team_lock_own(w), 0);
    run->grants.push_back({thr_worker_counter(w), m});
    thr_team_unlock_own(w);
  }
}

DetRun det_run_once(int threads, thr_wait_cfg wait) {
  DetRun run;
  thr_task task = {det_runner, &run};
  thr_task top = {[](thr_worker *w, void *arg) {
                    auto *t = static_cast<thr_task *>(arg);
                    EXPECT_EQ(thr_team_start_job_all(mem_default, w, t, thr_team_nthreads(w->team),
                                                     THR_JOB_CALLER_INCLUDED, nullptr, 0, nullptr),
                              0);
                  },
                  &task};
  EXPECT_EQ(thr_top_team_run(mem_default, &top, threads, THR_TEAM_DET, thr_cpu_config(), "auto",
                             &wait),
            0);
  return run;
}

TEST(ThreadTeams, DeterministicLockOrderRepeats) {
  for (thr_wait_cfg wait : {thr_wait_cfg{5, 100000, 100000}, thr_wait_cfg{0, 0, 0},
                            thr_wait_cfg{7, 3000, 20000}}) {
    DetRun first = det_run_once(4, wait);
    ASSERT_EQ(first.grants.size(), 160u);
    // Grants go in ascending (counter, thread number) order.
    for (size_t i = 1; i < first.grants.size(); i++)
      EXPECT_LT(first.grants[i - 1], first.grants[i]) << "grant " << i;
    // Everybody starts at the same counter: the first grants go by thread number.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(first.grants[i].second, i);
    for (int rep = 0; rep < 3; rep++) {
      DetRun again = det_run_once(4, wait);
      EXPECT_EQ(again.grants, first.grants) << "mode " << wait.mode << " repetition " << rep;
    }
  }
}

TEST(ThreadTeams, JoiningAFinishedJobDoesNotBlock) {
  EXPECT_EQ(run_top(2, true, [&](thr_worker *w) {
              std::atomic<int> done{0};
              thr_task task = {[](thr_worker *x, void *arg) {
                                 detclock_charge(thr_worker_clock(x), 50);
                                 static_cast<std::atomic<int> *>(arg)->store(1);
                               },
                               &done};
              thr_team *sub = nullptr;
              ASSERT_EQ(thr_team_start_job(mem_default, w, &task, 1, 0, nullptr, 0, &sub), 0);
              // Keep counting work until the job has reported back to this team.
              while (!__atomic_load_n(&sub->finished, __ATOMIC_ACQUIRE))
                detclock_charge(thr_worker_clock(w), 1000);
              uint64_t a = thr_worker_counter(w);
              uint64_t m = sub->max_counter;
              EXPECT_EQ(thr_team_wait_job(mem_default, w, sub), 0);
              EXPECT_EQ(thr_worker_counter(w), (a > m ? a : m) + 2);
              EXPECT_EQ(done.load(), 1);
              EXPECT_EQ(thr_team_idle_count(w->team), 1);
            }),
            0);
}

struct CancelCtx {
  std::atomic<int> started{0};
  std::atomic<int> saw_cancel{0};
  int lock_status = -1;
};

void cancellable_job(thr_worker *w, void *arg) {
  auto *c = static_cast<CancelCtx *>(arg);
  c->started = 1;
  while (!thr_cancel_requested(w)) {
    detclock_charge(thr_worker_clock(w), 100);
    sched_yield();
  }
  c->saw_cancel = 1;
  // The starter's team is not this job's own team: its lock refuses.
  c->lock_status = thr_lock_acquire(w, w->team->parent);
  // The job's own team lock still works.
  EXPECT_EQ(thr_team_lock_own(w), 0);
  thr_team_unlock_own(w);
}

TEST(ThreadTeams, CancellationStopsASubTeam) {
  for (bool det : {true, false}) {
    CancelCtx ctx;
    EXPECT_EQ(run_top(3, det, [&](thr_worker *w) {
                thr_task task = {cancellable_job, &ctx};
                thr_team *sub = nullptr;
                ASSERT_EQ(thr_team_start_job(mem_default, w, &task, 2, 0, nullptr, 0, &sub), 0);
                while (!ctx.started) sched_yield();
                EXPECT_EQ(thr_cancel_requested(w), 0);
                EXPECT_EQ(thr_team_cancel(w, &sub, 1, nullptr), 0);
                // The canceller returns only after the cancelled team has finished.
                EXPECT_EQ(ctx.saw_cancel.load(), 1);
                EXPECT_EQ(thr_cancel_requested(w), 0);  // cancellation goes down, not up
                EXPECT_EQ(thr_team_wait_job(mem_default, w, sub), 0);
                EXPECT_EQ(thr_team_idle_count(w->team), 2);
                EXPECT_EQ(w->cancelling, 0);
              }),
              0);
    EXPECT_EQ(ctx.lock_status, THR_CANCELLED) << det;
  }
}

TEST(ThreadTeams, CancelInParentNeedsAParent) {
  EXPECT_EQ(run_top(1, true, [&](thr_worker *w) {
              thr_team *none = nullptr;
              EXPECT_EQ(thr_team_cancel_in_parent(w, &none, 1, nullptr), THR_NO_PARENT);
            }),
            0);
}

TEST(ThreadTeams, ClockSuspendAndResume) {
  EXPECT_EQ(run_top(1, true, [&](thr_worker *w) {
              detclock_charge(thr_worker_clock(w), 41);
              uint64_t before = thr_worker_counter(w);
              EXPECT_EQ(thr_clock_suspend(w), before);
              EXPECT_EQ(thr_worker_counter(w), ~uint64_t(0));
              EXPECT_TRUE(w->flags & THR_WF_SUSPENDED);
              uint64_t mc = w->team->pool->membership;
              thr_clock_resume(w, before + 10);
              EXPECT_EQ(thr_worker_counter(w), before + 10);
              EXPECT_FALSE(w->flags & THR_WF_SUSPENDED);
              EXPECT_EQ(w->team->pool->membership, mc + 1);
              uint32_t num = 99;
              EXPECT_EQ(thr_team_min_counter(w, w->team, &num), before + 10);
              EXPECT_EQ(num, 0u);
            }),
            0);
}

// ---------------------------------------------------------------- environment level

class ThreadEnv : public kalvo_test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    env->cpuconfig = &cfg;
  }
  void set_int(int num, int v) { ASSERT_EQ(param_set_int(env, num, v), 0); }
  thr_cpuconfig cfg = {16, -1};
};

TEST_F(ThreadEnv, ThreadCounts) {
  EXPECT_EQ(thr_count_for_api_team(env), 16);
  cfg.nprocs = 64;
  EXPECT_EQ(thr_count_for_api_team(env), 32);
  EXPECT_EQ(thr_max_threads(env), 64);
  int cores = 0;
  EXPECT_EQ(thr_num_cores(env, &cores), 0);
  EXPECT_EQ(cores, 64);
  cfg.nprocs = 16;
  int mode = 0;
  EXPECT_EQ(thr_count_for_kind(env, 0, &mode), 16);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(thr_count_for_kind(env, 17, &mode), 1);  // unknown kind
  EXPECT_EQ(mode, -1);
  set_int(KLV_PARAM_PARALLELMODE, -1);
  EXPECT_EQ(thr_count_for_kind(env, 3, &mode), 16);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(thr_is_deterministic(env), 0);
  set_int(KLV_PARAM_PARALLELMODE, 0);
  EXPECT_EQ(thr_is_deterministic(env), 1);
  // A legacy MIP control callback keeps the MIP on one thread, not the team.
  env->pmip->branch.fn = reinterpret_cast<void *>(&first_allowed_cpu);
  EXPECT_EQ(thr_count_for_kind(env, 3, &mode), 1);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(thr_count_for_api_team(env), 16);
  env->pmip->branch.fn = nullptr;
  set_int(KLV_PARAM_THREADS, 3);
  EXPECT_EQ(thr_count_for_kind(env, 1, nullptr), 3);
  EXPECT_EQ(thr_count_barrier(env), 3);
  EXPECT_EQ(thr_count_for_kind(env, 0, nullptr), 16);  // max(threads, P)
  cfg.nprocs = 1;
  set_int(KLV_PARAM_THREADS, 0);
  EXPECT_EQ(thr_is_deterministic(env), 0);
  EXPECT_EQ(thr_count_for_api_team(nullptr), 0);
  EXPECT_EQ(thr_is_deterministic(nullptr), 0);
  // Outside a team every query gives its default.
  EXPECT_EQ(thr_team_thread_count(env), 1);
  EXPECT_EQ(thr_idle_worker_count(env), 0);
  EXPECT_EQ(thr_env_team_jobs(env), 1);
  EXPECT_EQ(thr_env_team_is_det(env), 1);
  EXPECT_EQ(thr_env_team_sequence(env), -1);
  EXPECT_EQ(thr_env_thread_number(env), -1);
  EXPECT_EQ(thr_team_lock(env), 0);
}

struct TopProbe {
  int threads = -1, idle = -1, number = -2, barrier = -1, det = -1;
  bool had_worker = false;
  double ticks_at_entry = -1;
  void *problem = nullptr;
};

int probe_body(klvenv *env, thr_optimized *job) {
  auto *p = static_cast<TopProbe *>(job->object);
  p->had_worker = env->current_worker != nullptr;
  p->threads = thr_team_thread_count(env);
  p->idle = thr_idle_worker_count(env);
  p->number = thr_env_thread_number(env);
  p->barrier = thr_count_barrier(env);
  p->det = thr_env_team_is_det(env);
  p->problem = env->optimizing_problem;
  detclock_total_ticks(env, &p->ticks_at_entry);
  detclock_charge(env_clock(env), 3 << 20);  // three ticks of work
  return 77;
}

TEST_F(ThreadEnv, RunTopTeam) {
  cfg.nprocs = thr_cpu_config()->nprocs;
  set_int(KLV_PARAM_THREADS, 8);
  for (int n : {1, 4}) {
    for (int det : {0, 1}) {
      detclock_charge(env_clock(env), 5 << 20);
      double before = 0;
      ASSERT_EQ(detclock_total_ticks(env, &before), 0);
      TopProbe probe;
      thr_optimized job = {&probe, 1};
      EXPECT_EQ(thr_run_top_team(env, &job, probe_body, n, det), 77);
      EXPECT_EQ(probe.problem, &probe);
      EXPECT_EQ(probe.had_worker, n > 1);
      EXPECT_EQ(probe.threads, n);
      EXPECT_EQ(probe.idle, n - 1);
      EXPECT_EQ(probe.number, n > 1 ? 0 : -1);
      EXPECT_EQ(probe.barrier, n > 1 ? 4 : 8);
      if (n > 1) {
        EXPECT_EQ(probe.det, det);
      }
      // The total stays continuous and the work is charged to the caller.
      EXPECT_NEAR(probe.ticks_at_entry, before, n > 1 ? 1e-5 : 0.0);
      double after = 0;
      ASSERT_EQ(detclock_total_ticks(env, &after), 0);
      EXPECT_NEAR(after, before + 3, 1e-5);
      EXPECT_EQ(env->current_worker, nullptr);
      EXPECT_EQ(env->nesting, 0);
      EXPECT_EQ(env->optimizing_problem, nullptr);
      EXPECT_EQ(env->current_call, nullptr);
    }
  }
  EXPECT_EQ(thr_run_top_team(nullptr, nullptr, probe_body, 2, 0), KLVERR_NO_ENVIRONMENT);
}

TEST_F(ThreadEnv, RunTopTeamReportsATeamFailure) {
  ASSERT_EQ(param_set_str(env, KLV_PARAM_CPUMASK, "0"), 0);  // no usable processor
  TopProbe probe;
  thr_optimized job = {&probe, 0};
  EXPECT_EQ(thr_run_top_team(env, &job, probe_body, 2, 1), -KLVERR_CPUBINDING_FAILURE);
  EXPECT_EQ(thr_run_top_team(env, &job, probe_body, 1, 1), KLVERR_CPUBINDING_FAILURE);
  EXPECT_EQ(probe.threads, -1);  // never ran
}

struct SpawnCtx {
  std::atomic<int> runs{0};
  std::atomic<int> sum{0};
  klvenv *envs[3];
};

int spawn_job(klvenv *env, void *arg) {
  auto *c = static_cast<SpawnCtx *>(arg);
  c->runs++;
  c->sum += env->thread_number + 1;
  EXPECT_NE(env->current_worker, nullptr);
  detclock_charge(env_clock(env), 10);
  return 0;
}

int spawn_body(klvenv *env, thr_optimized *job) {
  auto *c = static_cast<SpawnCtx *>(job->object);
  int st = thr_spawn_team_job(env, spawn_job, env, c, 2, 1, 1, nullptr);
  if (st) return st;
  thr_team *sub = nullptr;
  // An asynchronous job runs on an environment of its own.
  st = thr_spawn_team_job(env, spawn_job, c->envs[1], c, 1, 1, 0, &sub);
  if (st) return st;
  if (!sub) return -1;
  if ((st = thr_join_team_job(env, sub))) return st;
  void *args[3] = {c, c, c};
  if ((st = thr_spawn_team_job_envs(env, spawn_job, c->envs, args, 3, 0, 1, nullptr))) return st;
  // Asking for more threads than the team has fails and changes nothing.
  return thr_spawn_team_job(env, spawn_job, env, c, 5, 0, 1, nullptr) == THR_NOT_ENOUGH_THREADS
             ? 0
             : -2;
}

TEST_F(ThreadEnv, SpawnJobs) {
  cfg.nprocs = thr_cpu_config()->nprocs;
  SpawnCtx ctx;
  int st = 0;
  for (int i = 0; i < 3; i++) {
    ctx.envs[i] = env_create_child(env, 1, &st);
    ASSERT_NE(ctx.envs[i], nullptr);
    ctx.envs[i]->thread_number = i;
  }
  thr_optimized job = {&ctx, 0};
  EXPECT_EQ(thr_run_top_team(env, &job, spawn_body, 3, 1), 0);
  EXPECT_EQ(ctx.runs.load(), 5);
  EXPECT_EQ(ctx.sum.load(), 1 + 2 + 1 + 2 + 3);
  for (klvenv *&e : ctx.envs) {
    EXPECT_EQ(e->current_worker, nullptr);
    env_close_child(env, &e);
  }
  // Without a team there is nothing to spawn on.
  EXPECT_EQ(thr_spawn_team_job(env, spawn_job, env, &ctx, 1, 0, 1, nullptr),
            THR_NOT_ENOUGH_THREADS);
}

TEST(ThreadExports, GenericSpinLock) {
  volatile int word = 0;
  long total = 0;
  auto bump = [&] {
    for (int i = 0; i < 20000; i++) {
      EXPECT_EQ(KLVEgeneric_lock(&word), 0);
      total++;
      KLVEgeneric_unlock(&word);
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(total, 40000);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(KLVEgeneric_lock(nullptr), KLVERR_NULL_POINTER);
}

TEST(ThreadExports, NumCoresAndTimes) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  int cores = 0;
  EXPECT_EQ(KLVgetnumcores(env, &cores), 0);
  EXPECT_EQ(cores, thr_cpu_config()->nprocs);
  EXPECT_GE(cores, 1);
  EXPECT_EQ(KLVgetnumcores(nullptr, &cores), KLVERR_NO_ENVIRONMENT);
  double t = 0;
  EXPECT_EQ(KLVgettime(env, &t), 0);
  EXPECT_GT(t, 1e9);  // wall clock by default
  double ticks = -1, before = -1;
  EXPECT_EQ(KLVgetdettime(env, &before), 0);
  detclock_charge(env_clock(env), 1 << 19);
  EXPECT_EQ(KLVgetdettime(env, &ticks), 0);
  EXPECT_DOUBLE_EQ(ticks - before, 0.5);
  env_clock_pause(env);
  EXPECT_EQ(KLVgetdettime(env, &ticks), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(ticks, 0.0);
  env_clock_resume(env);
  EXPECT_EQ(KLVgettime(env, nullptr), KLVERR_NULL_POINTER);
  env_destroy(&env);
}

}  // namespace
