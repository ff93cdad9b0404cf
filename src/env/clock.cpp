// Clock readings and timers.
#include "env/clock.h"

#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/thread.h"
#include "kalvo.h"

// Clock ticks per second, filled on first use (every thread fills in the same value).
static std::atomic<double> clk_tck{0.0};

double clock_cpu() {
  double tck = clk_tck.load(std::memory_order_relaxed);
  if (tck == 0) {
    long v = sysconf(_SC_CLK_TCK);
    tck = v > 0 ? (double)v : 100.0;
    clk_tck.store(tck, std::memory_order_relaxed);
  }
  struct tms t;
  times(&t);
  return (double)t.tms_utime / tck;
}

double clock_wall() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

double clock_wall_since(double start) {
  double d = clock_wall() - start;
  return d < 0 ? 0 : d;
}

int clock_uses_cpu(const klvenv *env) {
  if (!env) return 0;
  int type = param_int(env, KLV_PARAM_CLOCKTYPE);
  if (type == 1) return 1;
  if (type != 0) return 0;
  if (param_int(env, KLV_PARAM_THREADS) == 1) return 1;
  return thr_max_threads(env) == 1 ? 1 : 0;
}

double clock_now(const klvenv *env) { return clock_uses_cpu(env) ? clock_cpu() : clock_wall(); }

int clock_get_time(const klvenv *env, double *out) {
  *out = clock_now(env);
  return 0;
}

double clock_diff(int uses_cpu, double now, double start) {
  double d = now - start;
  if (!uses_cpu && d < 0) d = 0;
  return d;
}

double clock_since(const klvenv *env, double start) {
  int cpu = clock_uses_cpu(env);
  return clock_diff(cpu, cpu ? clock_cpu() : clock_wall(), start);
}

// ---------------------------------------------------------------- timers

// Total ticks of the environment, or 1e100 without a deterministic clock.
static double total_ticks_or_none(const klvenv *env) {
  double ticks = 0;
  return detclock_total_ticks(env, &ticks) == 0 ? ticks : CLOCK_NO_DETCLOCK;
}

void timer_init(clock_timer *t) {
  std::memset((void *)t, 0, sizeof *t);
  t->magic = CLOCK_TIMER_MAGIC;
}

void timer_clear(clock_timer *t) { std::memset((void *)t, 0, sizeof *t); }

void timer_start(const klvenv *env, clock_timer *t) {
  timer_init(t);
  t->seconds = -clock_now(env);
  double ticks = total_ticks_or_none(env);
  t->ticks = ticks == CLOCK_NO_DETCLOCK ? CLOCK_NO_DETCLOCK : -ticks;
  t->running = 1;
}

void timer_stop(const klvenv *env, clock_timer *t) {
  t->seconds += clock_now(env);
  if (t->ticks != CLOCK_NO_DETCLOCK) {
    double ticks = total_ticks_or_none(env);
    t->ticks = ticks == CLOCK_NO_DETCLOCK ? CLOCK_NO_DETCLOCK : t->ticks + ticks;
  }
  t->running = 0;
}

void timer_resume(const klvenv *env, clock_timer *t) {
  t->seconds -= clock_now(env);
  if (t->ticks != CLOCK_NO_DETCLOCK) {
    double ticks = total_ticks_or_none(env);
    t->ticks = ticks == CLOCK_NO_DETCLOCK ? CLOCK_NO_DETCLOCK : t->ticks - ticks;
  }
  t->running = 1;
}

bool timer_is_valid(const clock_timer *t) { return t && t->magic == CLOCK_TIMER_MAGIC; }
bool timer_is_running(const clock_timer *t) { return t->running != 0; }
void timer_copy(clock_timer *to, const clock_timer *from) { *to = *from; }

double timer_elapsed(const klvenv *env, const clock_timer *t) {
  double s = t->seconds;
  if (t->running) s += clock_now(env);
  return s < 0 ? 0 : s;
}

double timer_elapsed_ticks(const klvenv *env, const clock_timer *t) {
  double e = t->ticks;
  if (e != CLOCK_NO_DETCLOCK && t->running) {
    double ticks = total_ticks_or_none(env);
    e = ticks == CLOCK_NO_DETCLOCK ? CLOCK_NO_DETCLOCK : e + ticks;
  }
  if (e == CLOCK_NO_DETCLOCK) return 0;
  return e < 0 ? 0 : e;
}

double timer_start_seconds(const clock_timer *t) { return -t->seconds; }

double timer_start_ticks(const clock_timer *t) {
  return t->ticks == CLOCK_NO_DETCLOCK ? 0 : -t->ticks;
}

double timer_mark_ticks(const klvenv *env, clock_timer *t) {
  double e = timer_elapsed_ticks(env, t);
  t->last_mark = e;
  return e;
}

int timer_ticks_due(const klvenv *env, clock_timer *t, double interval) {
  if (!timer_is_valid(t)) return 0;
  if (interval < 0) interval = 1e4;
  double e = timer_elapsed_ticks(env, t);
  if (e - t->last_mark >= interval) {
    t->last_mark = e;
    return 1;
  }
  return 0;
}

void timer_add_elapsed(const klvenv *env, double totals[2], const clock_timer *t) {
  totals[0] += timer_elapsed(env, t);
  totals[1] += timer_elapsed_ticks(env, t);
}

int timer_log_elapsed(klvenv *env, klvchannel *ch, const char *prefix, const clock_timer *t,
                      int64_t count, const char *count_name) {
  double secs = timer_elapsed(env, t);
  double ticks = timer_elapsed_ticks(env, t);
  if (count < 0)
    msg_printf(env, ch, "%s%.2f sec. (%.2f ticks)\n", prefix, secs, ticks);
  else
    msg_printf(env, ch, "%s%.2f sec. (%.2f ticks, %lld %s)\n", prefix, secs, ticks,
               (long long)count, count_name ? count_name : "");
  return msg_flush(ch);
}
