// Clock readings and timers: seconds on the clock chosen by
// KLV_PARAM_CLOCKTYPE (process CPU time or wall-clock time) and deterministic
// ticks on the environment's deterministic clock.
#pragma once
#include <cstdint>

struct klvenv;
struct klvchannel;

constexpr int32_t CLOCK_TIMER_MAGIC = 19790420;
// Ticks of a timer started while the environment had no deterministic clock.
constexpr double CLOCK_NO_DETCLOCK = 1e100;

// A timer accumulating seconds and ticks across stops and restarts.
struct clock_timer {
  double seconds;    // stopped: accumulated; running: accumulated minus the start reading
  double ticks;      // the same in ticks; CLOCK_NO_DETCLOCK without a deterministic clock
  double last_mark;  // ticks at the last time timer_ticks_due answered yes
  int32_t running;
  int32_t magic;
};

// Clock readings (seconds).
double clock_cpu();
double clock_wall();
double clock_wall_since(double start);
int clock_uses_cpu(const klvenv *env);
double clock_now(const klvenv *env);
// Stores clock_now; core of KLVgettime.
int clock_get_time(const klvenv *env, double *out);
double clock_diff(int uses_cpu, double now, double start);
double clock_since(const klvenv *env, double start);

// Timers.
void timer_init(clock_timer *t);
void timer_clear(clock_timer *t);
void timer_start(const klvenv *env, clock_timer *t);
void timer_stop(const klvenv *env, clock_timer *t);
void timer_resume(const klvenv *env, clock_timer *t);
bool timer_is_valid(const clock_timer *t);
bool timer_is_running(const clock_timer *t);
void timer_copy(clock_timer *to, const clock_timer *from);
double timer_elapsed(const klvenv *env, const clock_timer *t);
double timer_elapsed_ticks(const klvenv *env, const clock_timer *t);
double timer_start_seconds(const clock_timer *t);
double timer_start_ticks(const clock_timer *t);
double timer_mark_ticks(const klvenv *env, clock_timer *t);
int timer_ticks_due(const klvenv *env, clock_timer *t, double interval);
void timer_add_elapsed(const klvenv *env, double totals[2], const clock_timer *t);
// Prints "<prefix><seconds> sec. (<ticks> ticks[, <count> <count_name>])" and
// flushes the channel (count < 0: no count).
int timer_log_elapsed(klvenv *env, klvchannel *ch, const char *prefix, const clock_timer *t,
                      int64_t count, const char *count_name);
