// Deterministic clock.
#include "env/detclock.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "kalvo.h"

static detclock detclock_dummy_clock = {0, 0};

detclock *detclock_get_dummy() { return &detclock_dummy_clock; }

detclock *env_clock(const klvenv *env) {
  if (!env || !env->clock || !env->clock->current) return &detclock_dummy_clock;
  return env->clock->current;
}

detclock *detclock_new(mem_allocator *a, const detclock *tmpl) {
  auto *c = (detclock *)mem_alloc_aligned(a, 128, 128);
  if (!c) return nullptr;
  std::memset((void *)c, 0, 128);
  if (tmpl) {
    c->counter = __atomic_load_n(&tmpl->counter, __ATOMIC_RELAXED);
    c->shift = tmpl->shift;
  }
  return c;
}

void detclock_free(mem_allocator *a, detclock **holder) {
  if (!holder || !*holder) return;
  mem_free(a, *holder);
  *holder = nullptr;
}

detclock *detclock_env_new(klvenv *env, const detclock *tmpl) {
  return detclock_new(env_allocator(env), tmpl);
}
void detclock_env_free(klvenv *env, detclock **holder) { detclock_free(env_allocator(env), holder); }

int detclock_frame_init(klvenv *env, detclock_frame *frame, const detclock_frame *source) {
  std::memset((void *)frame, 0, sizeof *frame);
  if (source) {
    frame->current = source->current;
    return 0;
  }
  detclock *c = detclock_env_new(env, nullptr);
  if (!c) {
    frame->current = &detclock_dummy_clock;
    return KLVERR_NO_MEMORY;
  }
  frame->current = c;
  frame->owned = c;
  return 0;
}

void detclock_frame_release(klvenv *env, detclock_frame *frame) {
  if (!frame) return;
  detclock_env_free(env, &frame->owned);
  std::memset((void *)frame, 0, sizeof *frame);
}

void detclock_pause(detclock_frame *frame) {
  if (!frame) return;
  // Nesting deeper than the stack keeps running on the dummy clock; the
  // matching resumes then only pop what was pushed.
  if (frame->depth < DETCLOCK_PAUSE_DEPTH) frame->pause_stack[frame->depth] = frame->current;
  frame->depth++;
  frame->current = &detclock_dummy_clock;
}

void detclock_resume(detclock_frame *frame) {
  if (!frame || frame->depth <= 0) return;
  frame->depth--;
  if (frame->depth < DETCLOCK_PAUSE_DEPTH) frame->current = frame->pause_stack[frame->depth];
}

void env_clock_pause(klvenv *env) {
  if (env) detclock_pause(env->clock);
}
void env_clock_resume(klvenv *env) {
  if (env) detclock_resume(env->clock);
}

double detclock_ticks(uint64_t counter) {
  if (counter == DETCLOCK_INFINITE) return 1e75;
  return (double)counter * 9.5367431640625e-7;
}

uint64_t detclock_counter(double ticks) {
  double t = ticks * 1048576.0;
  if (!(t < 18446744073709551616.0)) return DETCLOCK_INFINITE;
  if (t <= 0) return 0;
  return (uint64_t)t;
}

uint64_t detclock_add_scaled(double units, uint64_t base, double factor) {
  double prod = units * factor;
  if (!(prod < 18446744073709551616.0)) return DETCLOCK_INFINITE;
  uint64_t p = prod <= 0 ? 0 : (uint64_t)prod;
  if (base == DETCLOCK_INFINITE || p >= DETCLOCK_INFINITE - base) return DETCLOCK_INFINITE;
  return base + p;
}

int64_t detclock_round_count(int64_t n) {
  if (n < 100) return n;
  if (n < 1000) return n / 10 * 10 + 10;
  return n / 100 * 100 + 100;
}

int64_t detclock_round_count_wide(int64_t n) {
  if (n < 10000) return detclock_round_count(n);
  if (n < 100000) return n / 1000 * 1000 + 1000;
  return n / 10000 * 10000 + 10000;
}

double detclock_round_display(double ticks) {
  double units = ticks * 1048576.0;
  if (!(units < 18446744073709551616.0)) return ticks;
  uint64_t c = units <= 0 ? 0 : (uint64_t)units;
  if (c > (uint64_t)INT64_MAX - 20000) return detclock_ticks(DETCLOCK_INFINITE);
  uint64_t r = (uint64_t)detclock_round_count_wide((int64_t)c);
  return detclock_ticks(r);
}

int detclock_total_ticks(const klvenv *env, double *out) {
  if (!env || env_clock(env) == &detclock_dummy_clock) {
    *out = 0;
    return KLVERR_BAD_ARGUMENT;
  }
  *out = detclock_ticks(env_clock(env)->counter) + detclock_ticks(env->tick_base);
  return 0;
}
