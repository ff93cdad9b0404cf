#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/child.h"
#include "env/clock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/params.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "support/refusing_allocator.h"

namespace {

class Limits : public kalvo_test::EnvTest {
 protected:
  env_limits_scope *scope() const { return env->limits; }
};

TEST_F(Limits, ScopesNestAndNeverLoosen) {
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_TILIM, 10.0), 0);
  env_limits_scope *outermost = scope();
  ASSERT_EQ(env_limits_push(env), 0);
  env_limits_scope *outer = scope();
  EXPECT_EQ(outer->previous, outermost);
  EXPECT_DOUBLE_EQ(outer->deadline, outer->start_time + 10.0);
  EXPECT_EQ(outer->tick_limit, LIMITS_NO_TICK_LIMIT);

  ASSERT_EQ(env_limits_push_with(env, 100.0, 1e75), 0);  // looser: keeps the outer deadline
  EXPECT_DOUBLE_EQ(scope()->deadline, outer->deadline);
  EXPECT_DOUBLE_EQ(param_dbl(env, KLV_PARAM_TILIM), 10.0);  // parameters untouched
  ASSERT_EQ(env_limits_push_with(env, 1.0, 1e75), 0);  // tighter
  EXPECT_DOUBLE_EQ(scope()->deadline, scope()->start_time + 1.0);
  EXPECT_LT(scope()->deadline, outer->deadline);
  double deadline = 0;
  EXPECT_DOUBLE_EQ(env_limits_time_budget(env, &deadline), 1.0);
  EXPECT_DOUBLE_EQ(deadline, scope()->deadline);
  env_limits_pop(env);
  env_limits_pop(env);
  EXPECT_EQ(scope(), outer);
  env_limits_pop(env);
  EXPECT_EQ(scope(), outermost);
  EXPECT_EQ(env_limits_time_budget(env, nullptr), 1e75);
}

TEST_F(Limits, TickLimits) {
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_DETTILIM, 2.0), 0);
  ASSERT_EQ(env_limits_push(env), 0);
  const uint64_t start = scope()->start_counter;
  EXPECT_EQ(start, env_clock(env)->counter);
  EXPECT_EQ(scope()->tick_limit, start + (2u << 20));
  EXPECT_DOUBLE_EQ(env_limits_tick_budget(env), 2.0);
  // An inner scope cannot get more ticks than the outer one has left.
  ASSERT_EQ(env_limits_push_with(env, 1e75, 5.0), 0);
  EXPECT_EQ(scope()->tick_limit, start + (2u << 20));
  // Ticks too large for the counter leave the limit unchanged.
  env_limits_tighten(env, 1e75, 1e30);
  EXPECT_EQ(scope()->tick_limit, start + (2u << 20));
  env_limits_pop(env);
  EXPECT_EQ(env_check_tick_limit(env), 0);
  EXPECT_EQ(env_check_terminate(env), 0);
  detclock_charge(env_clock(env), 2u << 20);
  EXPECT_EQ(env_limits_ticks_used(env), 2u << 20);
  EXPECT_EQ(env_check_tick_limit(env), LIMITS_STAT_DETTIME_LIM);
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_DETTIME_LIM);
  env_limits_set_tick_limit(env, LIMITS_NO_TICK_LIMIT);
  EXPECT_EQ(env_limits_get_tick_limit(env), LIMITS_NO_TICK_LIMIT);
  EXPECT_EQ(env_check_terminate(env), 0);
  EXPECT_EQ(env_limits_tick_budget(env), 1e75);
  // Reset gives exactly the budget asked for.
  uint64_t limit = 0;
  EXPECT_DOUBLE_EQ(env_limits_reset(env, 1e75, 1.0, &limit), scope()->start_time);
  EXPECT_EQ(limit, start + (1u << 20));
  EXPECT_EQ(scope()->deadline, 1e75);
  env_limits_pop(env);
}

TEST_F(Limits, DeadlineWithinToleranceIsKept) {
  ASSERT_EQ(env_limits_push_with(env, 50.0, 1e75), 0);
  scope()->next_check = 1234;
  double d = scope()->deadline;
  env_limits_tighten(env, 50.0 - 5e-11, 1e75);
  EXPECT_EQ(scope()->deadline, d);
  EXPECT_EQ(scope()->next_check, 1234u);
  EXPECT_DOUBLE_EQ(env_limits_tighten(env, 40.0, 1e75), scope()->start_time);
  EXPECT_DOUBLE_EQ(scope()->deadline, scope()->start_time + 40.0);
  EXPECT_EQ(scope()->next_check, 0u);
  EXPECT_EQ(env_limits_tighten(env, 1e75, 1e75), 1e75);
  env_limits_pop(env);
}

TEST_F(Limits, TimeLimitStops) {
  // With deterministic counting the time is read once the counter passes the
  // next check; an expired deadline stops at that reading.
  ASSERT_EQ(env_limits_push_with(env, 1000.0, 1e75), 0);
  detclock_charge(env_clock(env), 1000);
  while (clock_wall() <= scope()->last_time) {
  }
  EXPECT_EQ(env_check_terminate(env), 0);
  EXPECT_EQ(scope()->measured_units, 1000u);
  uint64_t counter = env_clock(env)->counter;
  EXPECT_GT(scope()->next_check, counter);
  EXPECT_LE(scope()->next_check, counter + 1000000000ULL);
  scope()->deadline = scope()->start_time - 1.0;  // expired
  EXPECT_EQ(env_check_terminate(env), 0);         // not read again yet
  scope()->next_check = counter;
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_TIME_LIM);
  env_limits_pop(env);
  // Without deterministic counting every call reads the time.
  env_clock_pause(env);
  ASSERT_EQ(env_limits_push_with(env, -1.0, 1e75), 0);
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_TIME_LIM);
  env_limits_pop(env);
  env_clock_resume(env);
}

TEST_F(Limits, ClockChangeShiftsTheDeadline) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_CLOCKTYPE, 2), 0);
  ASSERT_EQ(env_limits_push_with(env, 100.0, 1e75), 0);
  EXPECT_EQ(scope()->clock_kind, 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_CLOCKTYPE, 1), 0);
  EXPECT_EQ(env_check_terminate(env), 0);  // no stop although CPU time < wall time
  EXPECT_EQ(scope()->clock_kind, 1);
  EXPECT_NEAR(scope()->deadline - clock_cpu(), 100.0, 1.0);
  env_limits_pop(env);
}

TEST_F(Limits, TerminateFlagsAndCallbacks) {
  EXPECT_EQ(env_check_terminate(env), 0);
  volatile int flags[3] = {0, 0, 0};
  ASSERT_EQ(cb_set_terminate(env, &flags[0]), 0);
  ASSERT_EQ(env_set_async_terminate(env, &flags[1]), 0);
  ASSERT_EQ(env_set_py_terminate(env, &flags[2]), 0);
  EXPECT_EQ(env_check_terminate(env), 0);
  for (int i = 0; i < 3; i++) {
    flags[i] = 1;
    EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_USER_ABORT) << i;
    flags[i] = 0;
  }
  EXPECT_EQ(cb_set_terminate(nullptr, &flags[0]), KLVERR_NO_ENVIRONMENT);

  // A child stops when its parent's flag is set.
  int st = 0;
  klvenv *child = env_create_child(env, 1, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(env_check_terminate(child), 0);
  flags[0] = 1;
  EXPECT_EQ(env_check_terminate(child), LIMITS_STAT_USER_ABORT);
  flags[0] = 0;

  // Terminate function of the parent, and the pause callback while a problem
  // is under optimization.
  static int calls;
  calls = 0;
  static int answer = 0;
  KLVEsetterminatefunc(env, [](KLVENVptr, void *h) { return ++calls, *(int *)h; }, &answer);
  EXPECT_EQ(env_check_terminate(child), 0);
  EXPECT_EQ(calls, 1);
  KLVEsetterminatefunc(env, nullptr, nullptr);
  static int pauses;
  pauses = 0;
  KLVEsetpausecallbackfunc(
      env, [](KLVENVptr, KLVLPptr *lp, unsigned long long, void *) { return ++pauses, lp ? 1 : 0; },
      nullptr);
  EXPECT_EQ(env_check_terminate(child), 0);  // nothing under optimization
  EXPECT_EQ(pauses, 0);
  int dummy_problem = 0;
  env->optimizing_problem = &dummy_problem;
  EXPECT_EQ(env_check_terminate(child), LIMITS_STAT_USER_ABORT);
  EXPECT_EQ(pauses, 1);
  env->optimizing_problem = nullptr;
  KLVEsetpausecallbackfunc(env, nullptr, nullptr);
  KLVEsetpausecallbackfunc(nullptr, nullptr, nullptr);  // no environment: nothing happens
  env_close_child(env, &child);
}

TEST(LimitsAlloc, FailedPushIsAbsorbedByItsPop) {
  kalvo_test::switch_allocator fa;
  int st = 0;
  klvenv *env = env_create(&st, 1, 1, nullptr, &fa.base);
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(env_limits_push(env), 0);
  env_limits_scope *outer = env->limits;
  fa.fail = true;
  EXPECT_EQ(env_limits_push(env), KLVERR_NO_MEMORY);
  EXPECT_EQ(env->limits, outer);
  EXPECT_EQ(outer->reuse, 1);
  fa.fail = false;
  env_limits_pop(env);  // absorbed
  EXPECT_EQ(env->limits, outer);
  EXPECT_EQ(outer->reuse, 0);
  env_limits_pop(env);
  EXPECT_NE(env->limits, outer);
  env_destroy(&env);
}

TEST(LimitsStatus, Predicates) {
  struct Case {
    int code, time, dettime, mip;
  } cases[] = {{11, 1, 0, 108},   {33, 1, 0, 33},     {107, 1, 0, 107}, {108, 1, 0, 108},
               {1123, 1, 0, 1123}, {1712, 1, 0, 1712}, {25, 0, 1, 132},  {39, 0, 1, 39},
               {131, 0, 1, 131},  {132, 0, 1, 132},   {1124, 0, 1, 1124}, {1715, 0, 1, 1715},
               {13, 0, 0, 114},   {0, 0, 0, 0},       {12, 0, 0, 12}};
  for (const Case &c : cases) {
    EXPECT_EQ(clock_is_time_limit_status(c.code), c.time) << c.code;
    EXPECT_EQ(clock_is_dettime_limit_status(c.code), c.dettime) << c.code;
    EXPECT_EQ(status_abort_to_mip(c.code), c.mip) << c.code;
  }
}

TEST_F(Limits, CopiesBetweenEnvironments) {
  ASSERT_EQ(env_limits_push_with(env, 30.0, 4.0), 0);
  int st = 0;
  klvenv *child = env_create_child(env, 1, &st);
  ASSERT_NE(child, nullptr);
  // The constructor copied the parent's deadline and tick limit.
  EXPECT_EQ(child->limits->deadline, scope()->deadline);
  EXPECT_EQ(child->limits->tick_limit, scope()->tick_limit);
  env_copy_limits_start(child, env);
  EXPECT_EQ(child->limits->start_time, scope()->start_time);
  EXPECT_EQ(child->limits->start_counter, scope()->start_counter);
  env_limits_scope copy{};
  env_limits_copy_out(env, &copy);
  EXPECT_EQ(copy.deadline, scope()->deadline);
  EXPECT_EQ(copy.previous, scope()->previous);
  env_close_child(env, &child);
  env_limits_pop(env);
}

TEST(LimitsExports, AsyncProgressWithoutASearch) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  KLVASYNCMIPPROGRESS rec;
  memset(&rec, 0x5a, sizeof rec);
  KLVLPptr lp = nullptr;
  EXPECT_EQ(KLVEgetasyncmipprogress(env, &lp, 10, &rec, 1e75), 0);
  EXPECT_EQ(rec.nodes, 0);
  EXPECT_EQ(rec.searchcounter, 0);
  EXPECT_EQ(rec.searchvalue, 0.0);
  EXPECT_EQ(rec.nodesleft, 0);
  EXPECT_EQ(rec.incumbent, 1e75);
  EXPECT_EQ(rec.bestbound, -1e75);
  EXPECT_EQ(rec.xcount, 0);
  EXPECT_EQ(KLVEgetasyncmipprogress(nullptr, &lp, 10, &rec, 0), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVEgetasyncmipprogress(env, nullptr, 10, &rec, 0), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEgetasyncmipprogress(env, &lp, 10, nullptr, 0), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEasyncprogressinject(env, &lp, 1.0), KLVERR_NAME_NOT_FOUND);
  EXPECT_EQ(KLVEasyncprogressinject(env, nullptr, 1.0), KLVERR_NAME_NOT_FOUND);
  EXPECT_EQ(KLVEasyncprogressinject(nullptr, &lp, 1.0), KLVERR_NO_ENVIRONMENT);
  // The terminate operations of the interface.
  volatile int flag = 1;
  EXPECT_EQ(KLVsetterminate(env, &flag), 0);
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_USER_ABORT);
  EXPECT_EQ(KLVsetterminate(env, nullptr), 0);
  EXPECT_EQ(KLVEsetasyncterminate(env, &flag), 0);
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_USER_ABORT);
  EXPECT_EQ(KLVEsetasyncterminate(env, nullptr), 0);
  EXPECT_EQ(KLVEsetpyterminate(env, &flag), 0);
  EXPECT_EQ(env_check_terminate(env), LIMITS_STAT_USER_ABORT);
  EXPECT_EQ(KLVEsetpyterminate(env, nullptr), 0);
  EXPECT_EQ(env_check_terminate(env), 0);
  EXPECT_EQ(KLVsetterminate(nullptr, &flag), KLVERR_NO_ENVIRONMENT);
  env_destroy(&env);
}

}  // namespace
