// Limit scopes, terminate and abort checks.
#include "env/limits.h"

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "env/pool.h"
#include "env/thread.h"
#include "kalvo.h"
#include "util/check.h"

static bool is_dummy(const detclock *c) { return c == detclock_get_dummy(); }
static uint64_t counter_of(const detclock *c) { return is_dummy(c) ? 0 : c->counter; }

// ---------------------------------------------------------------- scopes

// Lowers the deadline and the tick limit of a scope measured from its start;
// never loosens either.
static void tighten(env_limits_scope *s, double seconds, double ticks) {
  if (seconds < LIMITS_NO_DEADLINE) {
    double d = s->start_time + seconds;
    if (d < s->deadline - 1e-10) {
      s->deadline = d;
      s->next_check = 0;
    }
  }
  uint64_t u = detclock_counter(ticks < 0 ? 0 : ticks);
  if (u != LIMITS_NO_TICK_LIMIT) {
    uint64_t sum = s->start_counter + u;
    if (sum >= s->start_counter && sum != LIMITS_NO_TICK_LIMIT && sum < s->tick_limit)
      s->tick_limit = sum;
  }
}

static int push_impl(klvenv *env, double seconds, double ticks) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  env_limits_scope *prev = env->limits;
  void *block = nullptr;
  int st = mem_recycler_get(env, env->recycler, &block, sizeof(env_limits_scope), 0);
  if (st) {
    // The caller's unconditional pop must not remove the enclosing scope.
    if (prev) prev->reuse++;
    return st;
  }
  auto *s = (env_limits_scope *)block;
  s->previous = prev;
  s->deadline = prev ? prev->deadline : LIMITS_NO_DEADLINE;
  s->measured_seconds = prev ? prev->measured_seconds : 0.0;
  s->tick_limit = prev ? prev->tick_limit : LIMITS_NO_TICK_LIMIT;
  s->measured_units = prev ? prev->measured_units : 0;
  s->next_check = prev ? prev->next_check : 0;
  env->limits = s;
  const int kind = clock_uses_cpu(env);
  const uint64_t counter = counter_of(env_clock(env));
  const double now = kind ? clock_cpu() : clock_wall();
  s->clock_kind = kind;
  s->start_time = s->last_time = now;
  s->start_counter = s->last_counter = counter;
  s->reuse = 0;
  tighten(s, seconds, ticks);
  return 0;
}

int env_limits_push(klvenv *env) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  return push_impl(env, param_dbl(env, KLV_PARAM_TILIM), param_dbl(env, KLV_PARAM_DETTILIM));
}

int env_limits_push_with(klvenv *env, double seconds, double ticks) {
  return push_impl(env, seconds, ticks);
}

void env_limits_pop(klvenv *env) {
  if (!env || !env->limits) return;
  env_limits_scope *s = env->limits;
  if (s->reuse > 0) {
    s->reuse--;
    return;
  }
  env->limits = s->previous;
  void *block = s;
  mem_recycler_put(env->recycler, &block);
}

void env_limits_pop_heur(klvenv *env) { env_limits_pop(env); }

double env_limits_tighten(klvenv *env, double seconds, double ticks) {
  env_limits_scope *s = env ? env->limits : nullptr;
  if (!s) return LIMITS_NO_DEADLINE;
  tighten(s, seconds, ticks);
  return seconds >= LIMITS_NO_DEADLINE ? LIMITS_NO_DEADLINE : s->start_time;
}

double env_limits_reset(klvenv *env, double seconds, double ticks, uint64_t *tick_limit_out) {
  env_limits_scope *s = env ? env->limits : nullptr;
  if (!s) {
    if (tick_limit_out) *tick_limit_out = LIMITS_NO_TICK_LIMIT;
    return LIMITS_NO_DEADLINE;
  }
  s->deadline = LIMITS_NO_DEADLINE;
  s->tick_limit = LIMITS_NO_TICK_LIMIT;
  tighten(s, seconds, ticks);
  if (tick_limit_out) *tick_limit_out = s->tick_limit;
  return s->start_time;
}

void env_copy_limits(klvenv *env, klvenv *parent) {
  if (!env || !parent || !env->limits || !parent->limits) return;
  env->limits->deadline = parent->limits->deadline;
  env->limits->tick_limit = parent->limits->tick_limit;
}

void env_copy_limits_start(klvenv *clone, const klvenv *parent) {
  if (!clone || !parent || !clone->limits || !parent->limits) return;
  clone->limits->start_time = parent->limits->start_time;
  clone->limits->start_counter = parent->limits->start_counter;
}

void env_limits_copy_out(const klvenv *env, env_limits_scope *dst) {
  if (env && env->limits && dst) *dst = *env->limits;
}

double env_limits_time_budget(const klvenv *env, double *deadline_out) {
  const env_limits_scope *s = env ? env->limits : nullptr;
  double deadline = s ? s->deadline : LIMITS_NO_DEADLINE;
  if (deadline_out) *deadline_out = deadline;
  return deadline >= LIMITS_NO_DEADLINE ? LIMITS_NO_DEADLINE : deadline - s->start_time;
}

double env_limits_tick_budget(const klvenv *env) {
  const env_limits_scope *s = env ? env->limits : nullptr;
  if (!s || s->tick_limit == LIMITS_NO_TICK_LIMIT) return LIMITS_NO_DEADLINE;
  return detclock_ticks(s->tick_limit - s->start_counter);
}

uint64_t env_limits_ticks_used(const klvenv *env) {
  const env_limits_scope *s = env ? env->limits : nullptr;
  if (!s) return 0;
  return counter_of(env_clock(env)) - s->start_counter;
}

void env_limits_set_tick_limit(klvenv *env, uint64_t counter) {
  if (env && env->limits) env->limits->tick_limit = counter;
}

uint64_t env_limits_get_tick_limit(const klvenv *env) {
  return env && env->limits ? env->limits->tick_limit : LIMITS_NO_TICK_LIMIT;
}

int env_check_tick_limit(klvenv *env) {
  if (!env) return 0;
  if (env->current_worker && thr_cancel_requested(env->current_worker)) return THR_CANCELLED;
  const env_limits_scope *s = env->limits;
  const detclock *c = env_clock(env);
  if (s && s->tick_limit != LIMITS_NO_TICK_LIMIT && !is_dummy(c) && c->counter >= s->tick_limit)
    return LIMITS_STAT_DETTIME_LIM;
  return 0;
}

// ---------------------------------------------------------------- abort checks

// The time on the environment's clock now; when the clock kind changed since
// the scope's times were taken, they are shifted onto the new clock.
static double now_on_scope_clock(const klvenv *env, env_limits_scope *s) {
  const int kind = clock_uses_cpu(env);
  const double now = kind ? clock_cpu() : clock_wall();
  if (kind != s->clock_kind) {
    const double other = kind ? clock_wall() : clock_cpu();
    const double shift = now - other;
    if (s->deadline < LIMITS_NO_DEADLINE) s->deadline += shift;
    s->start_time += shift;
    s->last_time += shift;
    s->clock_kind = kind;
  }
  return now;
}

static int check_scope(klvenv *env, env_limits_scope *s, detclock *clock) {
  if (env->current_worker && thr_cancel_requested(env->current_worker)) return THR_CANCELLED;
  if (s->tick_limit != LIMITS_NO_TICK_LIMIT && !is_dummy(clock) && clock->counter >= s->tick_limit)
    return LIMITS_STAT_DETTIME_LIM;
  if (!(s->deadline < LIMITS_NO_DEADLINE)) return 0;
  if (is_dummy(clock)) {
    // Without deterministic counting the time is read at every call.
    return now_on_scope_clock(env, s) > s->deadline ? LIMITS_STAT_TIME_LIM : 0;
  }
  const uint64_t counter = clock->counter;
  if (counter < s->next_check) return 0;
  const double now = now_on_scope_clock(env, s);
  const double elapsed = clock_diff(s->clock_kind, now, s->last_time);
  if (elapsed > 0) {
    s->measured_seconds += elapsed;
    if (counter >= s->last_counter) s->measured_units += counter - s->last_counter;
  }
  s->last_time = now;
  s->last_counter = counter;
  if (now > s->deadline) return LIMITS_STAT_TIME_LIM;
  // Place the next reading a quarter of the estimated remaining work ahead.
  const double per_unit =
      s->measured_units ? (0.1 + s->measured_seconds) / (double)s->measured_units : 1e75;
  const double remaining = (s->deadline - now) / per_unit;
  const uint64_t room = LIMITS_NO_TICK_LIMIT - counter;
  const uint64_t units = remaining < (double)room ? (uint64_t)remaining : LIMITS_NO_TICK_LIMIT;
  uint64_t step = units / 4;
  if (step > 1000000000ULL) step = 1000000000ULL;
  s->next_check = step > room ? LIMITS_NO_TICK_LIMIT : counter + step;
  return 0;
}

static bool flag_set(volatile int *p) { return p && *p != 0; }

// The checks of one environment; *ask_pause is cleared once a pause callback
// was asked (or may not be asked from this thread).
static int check_one(klvenv *env, env_limits_scope *scope, int *ask_pause, int ask_terminate,
                     detclock *clock) {
  if (*ask_pause) {
    if (env->current_worker && thr_worker_index(env->current_worker) != 0) {
      *ask_pause = 0;
    } else if (env->pause_fn && env->optimizing_problem) {
      void *problem = env->optimizing_problem;
      *ask_pause = 0;
      if (env->pause_fn(env, &problem, counter_of(clock), env->pause_handle))
        return LIMITS_STAT_USER_ABORT;
    }
  }
  if (ask_terminate && env->terminate_fn && env->terminate_fn(env, env->terminate_handle))
    return LIMITS_STAT_USER_ABORT;
  if (const param_block_general *g = env->pgen) {
    if (flag_set(g->py_terminate_flag) || flag_set(g->terminate_flag) ||
        flag_set(g->async_terminate_flag))
      return LIMITS_STAT_USER_ABORT;
  }
  return scope ? check_scope(env, scope, clock) : 0;
}

int env_check_terminate_parent(klvenv *env, env_limits_scope *scope, int ask_pause,
                               int ask_terminate, detclock *clock) {
  for (klvenv *e = env; e; e = e->parent, scope = nullptr) {
    if (int st = check_one(e, scope, &ask_pause, ask_terminate, clock)) return st;
  }
  return 0;
}

int env_check_terminate(klvenv *env) {
  if (!env) return 0;
  detclock *clock = env_clock(env);
  int ask_pause = 1;
  if (int st = check_one(env, env->limits, &ask_pause, 1, clock)) return st;
  return env->parent ? env_check_terminate_parent(env->parent, nullptr, ask_pause, 1, clock) : 0;
}

int env_check_terminate_scope(klvenv *env, detclock *clock, env_limits_scope *scope) {
  if (!env) return 0;
  if (!clock) clock = env_clock(env);
  return env_check_terminate_parent(env, scope, 0, 0, clock);
}

// ---------------------------------------------------------------- status predicates

int clock_is_time_limit_status(int code) {
  switch (code) {
    case 11: case 33: case 107: case 108: case 1123: case 1712: return 1;
    default: return 0;
  }
}

int clock_is_dettime_limit_status(int code) {
  switch (code) {
    case 25: case 39: case 131: case 132: case 1124: case 1715: return 1;
    default: return 0;
  }
}

int status_abort_to_mip(int code) {
  switch (code) {
    case 11: return 108;
    case 25: return 132;
    case 13: return 114;
    default: return code;
  }
}

// ---------------------------------------------------------------- terminate flags

int cb_set_terminate(klvenv *env, volatile int *flag) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  env->pgen->terminate_flag = flag;
  return 0;
}

int env_set_async_terminate(klvenv *env, volatile int *flag) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  env->pgen->async_terminate_flag = flag;
  return 0;
}

int env_set_py_terminate(klvenv *env, volatile int *flag) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  env->pgen->py_terminate_flag = flag;
  return 0;
}
