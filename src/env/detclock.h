// Deterministic clock: work is counted in units on a 64-bit counter; one tick
// is 2^20 units.  All ones means infinite.
#pragma once
#include <cstdint>

struct klvenv;
struct mem_allocator;

struct alignas(128) detclock {
  uint64_t counter;
  int shift;
};

constexpr uint64_t DETCLOCK_INFINITE = ~uint64_t(0);
constexpr int DETCLOCK_PAUSE_DEPTH = 128;

struct detclock_frame {
  detclock *current;
  detclock *owned;
  detclock *pause_stack[DETCLOCK_PAUSE_DEPTH];
  int64_t depth;
};

detclock *detclock_get_dummy();

// Charge n units to a clock.  Only the owning thread charges a clock; other
// threads may read its counter for deterministic ordering, hence the relaxed
// atomic accesses (plain moves on x86-64).
inline void detclock_charge(detclock *c, uint64_t n) {
  uint64_t v = __atomic_load_n(&c->counter, __ATOMIC_RELAXED) + (n << (c->shift & 63));
  __atomic_store_n(&c->counter, v, __ATOMIC_RELAXED);
}

// The clock an environment's work is charged to now (the dummy clock without
// an environment).
detclock *env_clock(const klvenv *env);

detclock *detclock_new(mem_allocator *a, const detclock *tmpl);
void detclock_free(mem_allocator *a, detclock **holder);
detclock *detclock_env_new(klvenv *env, const detclock *tmpl);
void detclock_env_free(klvenv *env, detclock **holder);

int detclock_frame_init(klvenv *env, detclock_frame *frame, const detclock_frame *source);
void detclock_frame_release(klvenv *env, detclock_frame *frame);
// Pause (run on the dummy clock) and resume an environment's frame.
void detclock_pause(detclock_frame *frame);
void detclock_resume(detclock_frame *frame);
void env_clock_pause(klvenv *env);
void env_clock_resume(klvenv *env);

double detclock_ticks(uint64_t counter);
uint64_t detclock_counter(double ticks);
uint64_t detclock_add_scaled(double units, uint64_t base, double factor);
int64_t detclock_round_count(int64_t n);
int64_t detclock_round_count_wide(int64_t n);
double detclock_round_display(double ticks);
int detclock_total_ticks(const klvenv *env, double *out);

// RAII pause of an environment's clock.
struct detclock_pause_scope {
  klvenv *env;
  explicit detclock_pause_scope(klvenv *e) : env(e) { env_clock_pause(env); }
  ~detclock_pause_scope() { env_clock_resume(env); }
  detclock_pause_scope(const detclock_pause_scope &) = delete;
  detclock_pause_scope &operator=(const detclock_pause_scope &) = delete;
};
