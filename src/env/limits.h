// Limit scopes, the terminate and abort checks, and the terminate hooks.
//
// Each optimization opens a limits scope on entry and closes it on exit; a
// scope holds an absolute deadline (seconds on the environment's clock) and an
// absolute tick limit (deterministic counter units), never looser than the
// enclosing scope's.  env_check_terminate combines the user's stop requests,
// the cancellation of the thread team and the limits in force.
#pragma once
#include <cstdint>

struct klvenv;
struct detclock;

constexpr double LIMITS_NO_DEADLINE = 1e75;
constexpr uint64_t LIMITS_NO_TICK_LIMIT = ~uint64_t(0);

// Statuses of the checks.
constexpr int LIMITS_STAT_TIME_LIM = 11;     // KLV_STAT_ABORT_TIME_LIM
constexpr int LIMITS_STAT_USER_ABORT = 13;   // KLV_STAT_ABORT_USER
constexpr int LIMITS_STAT_DETTIME_LIM = 25;  // KLV_STAT_ABORT_DETTIME_LIM

struct env_limits_scope {
  env_limits_scope *previous;
  double deadline;
  double start_time;
  double last_time;
  double measured_seconds;
  uint64_t tick_limit;
  uint64_t start_counter;
  uint64_t last_counter;
  uint64_t next_check;
  uint64_t measured_units;
  int32_t clock_kind;  // 1 CPU clock, 0 wall clock
  int32_t reuse;       // extra pops this scope absorbs
};

// Scopes.
int env_limits_push(klvenv *env);
int env_limits_push_with(klvenv *env, double seconds, double ticks);
void env_limits_pop(klvenv *env);
void env_limits_pop_heur(klvenv *env);
double env_limits_tighten(klvenv *env, double seconds, double ticks);
double env_limits_reset(klvenv *env, double seconds, double ticks, uint64_t *tick_limit_out);
// Copies the deadline and tick limit of the parent's current scope.
void env_copy_limits(klvenv *env, klvenv *parent);
void env_copy_limits_start(klvenv *clone, const klvenv *parent);
void env_limits_copy_out(const klvenv *env, env_limits_scope *dst);
double env_limits_time_budget(const klvenv *env, double *deadline_out);
double env_limits_tick_budget(const klvenv *env);
uint64_t env_limits_ticks_used(const klvenv *env);
void env_limits_set_tick_limit(klvenv *env, uint64_t counter);
uint64_t env_limits_get_tick_limit(const klvenv *env);
int env_check_tick_limit(klvenv *env);

// Abort checks: 0, 11, 13, 25 or 9034.
int env_check_terminate(klvenv *env);
int env_check_terminate_parent(klvenv *env, env_limits_scope *scope, int ask_pause,
                               int ask_terminate, detclock *clock);
int env_check_terminate_scope(klvenv *env, detclock *clock, env_limits_scope *scope);

// Status predicates.
int clock_is_time_limit_status(int code);
int clock_is_dettime_limit_status(int code);
int status_abort_to_mip(int code);

// Terminate flags (pointers to caller-owned ints, read never written): 1002
// for an environment that is not valid.
int cb_set_terminate(klvenv *env, volatile int *flag);
int env_set_async_terminate(klvenv *env, volatile int *flag);
int env_set_py_terminate(klvenv *env, volatile int *flag);
