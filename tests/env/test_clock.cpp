#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "env/clock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/thread.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "support/log_capture.h"

namespace {

class Clocks : public kalvo_test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    env->cpuconfig = &cfg;
  }
  thr_cpuconfig cfg = {8, -1};
};

void spin_for(double seconds) {
  double t0 = clock_wall();
  while (clock_wall() - t0 < seconds) {
  }
}

TEST_F(Clocks, ChoiceOfClock) {
  struct Case {
    int type, threads, procs, cpu;
  } cases[] = {{0, 1, 8, 1}, {0, 4, 8, 0}, {0, 0, 8, 0}, {0, 0, 1, 1},
               {1, 4, 8, 1}, {2, 1, 1, 0}, {2, 0, 8, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(param_set_int(env, KLV_PARAM_CLOCKTYPE, c.type), 0);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_THREADS, c.threads), 0);
    cfg.nprocs = c.procs;
    EXPECT_EQ(clock_uses_cpu(env), c.cpu) << c.type << " " << c.threads << " " << c.procs;
  }
  EXPECT_EQ(clock_uses_cpu(nullptr), 0);
}

TEST(ClockReadings, Differences) {
  EXPECT_EQ(clock_diff(0, 1.0, 2.0), 0.0);   // wall clock never runs backwards
  EXPECT_EQ(clock_diff(1, 1.0, 2.0), -1.0);  // CPU time is returned as it is
  EXPECT_EQ(clock_diff(0, 5.0, 2.0), 3.0);
  EXPECT_EQ(clock_wall_since(clock_wall() + 100.0), 0.0);
  EXPECT_GE(clock_cpu(), 0.0);
  double a = clock_wall();
  EXPECT_GT(a, 1e9);
  EXPECT_GE(clock_wall(), a);
}

TEST_F(Clocks, TimerMeasuresOnlyRunningIntervals) {
  clock_timer t;
  double t0 = clock_wall();
  timer_start(env, &t);
  double a = clock_wall();
  spin_for(0.002);
  double b = clock_wall();
  timer_stop(env, &t);
  double t1 = clock_wall();
  EXPECT_FALSE(timer_is_running(&t));
  double stopped = timer_elapsed(env, &t);
  spin_for(0.003);  // not measured
  EXPECT_EQ(timer_elapsed(env, &t), stopped);
  double t2 = clock_wall();
  timer_resume(env, &t);
  double c = clock_wall();
  spin_for(0.002);
  double d = clock_wall();
  timer_stop(env, &t);
  double t3 = clock_wall();
  double e = timer_elapsed(env, &t);
  EXPECT_GE(e, (b - a) + (d - c) - 1e-6);
  EXPECT_LE(e, (t1 - t0) + (t3 - t2) + 1e-6);
  EXPECT_LT(e, t3 - t0 - 0.002);
  EXPECT_TRUE(timer_is_valid(&t));
  clock_timer copy;
  timer_copy(&copy, &t);
  EXPECT_EQ(timer_elapsed(env, &copy), e);
  double totals[2] = {1.0, 2.0};
  timer_add_elapsed(env, totals, &t);
  EXPECT_DOUBLE_EQ(totals[0], 1.0 + e);
  timer_clear(&t);
  EXPECT_FALSE(timer_is_valid(&t));
  EXPECT_FALSE(timer_is_valid(nullptr));
  timer_init(&t);
  EXPECT_TRUE(timer_is_valid(&t));
  EXPECT_EQ(timer_elapsed(env, &t), 0.0);
}

TEST_F(Clocks, TimerTicks) {
  detclock *c = env_clock(env);
  clock_timer t;
  detclock_charge(c, 7u << 20);
  double start_ticks = 0;
  ASSERT_EQ(detclock_total_ticks(env, &start_ticks), 0);
  timer_start(env, &t);
  EXPECT_DOUBLE_EQ(timer_start_ticks(&t), start_ticks);
  EXPECT_DOUBLE_EQ(timer_start_seconds(&t), -t.seconds);
  detclock_charge(c, 3u << 20);
  EXPECT_DOUBLE_EQ(timer_elapsed_ticks(env, &t), 3.0);
  timer_stop(env, &t);
  detclock_charge(c, 5u << 20);  // not measured
  timer_resume(env, &t);
  detclock_charge(c, 2u << 20);
  timer_stop(env, &t);
  EXPECT_DOUBLE_EQ(timer_elapsed_ticks(env, &t), 5.0);
  double totals[2] = {0, 0};
  timer_add_elapsed(env, totals, &t);
  EXPECT_DOUBLE_EQ(totals[1], 5.0);
}

TEST_F(Clocks, TimerWithoutDeterministicClock) {
  env_clock_pause(env);
  clock_timer t;
  timer_start(env, &t);
  EXPECT_EQ(t.ticks, CLOCK_NO_DETCLOCK);
  EXPECT_EQ(timer_start_ticks(&t), 0.0);
  timer_stop(env, &t);
  env_clock_resume(env);
  detclock_charge(env_clock(env), 4u << 20);
  timer_resume(env, &t);  // stays without ticks until started again
  timer_stop(env, &t);
  EXPECT_EQ(timer_elapsed_ticks(env, &t), 0.0);
  EXPECT_EQ(timer_ticks_due(env, &t, 0.0), 1);  // 0 - 0 >= 0
}

TEST_F(Clocks, TicksDue) {
  detclock *c = env_clock(env);
  clock_timer t;
  timer_start(env, &t);
  detclock_charge(c, (uint64_t)9999 << 20);
  EXPECT_EQ(timer_ticks_due(env, &t, -1), 0);
  detclock_charge(c, 1u << 20);
  EXPECT_EQ(timer_ticks_due(env, &t, -1), 1);
  EXPECT_EQ(t.last_mark, 10000.0);
  EXPECT_EQ(timer_ticks_due(env, &t, -1), 0);
  detclock_charge(c, 5u << 20);
  EXPECT_EQ(timer_ticks_due(env, &t, 5.0), 1);
  detclock_charge(c, 1u << 20);
  EXPECT_DOUBLE_EQ(timer_mark_ticks(env, &t), 10006.0);
  EXPECT_EQ(timer_ticks_due(env, &t, 1.0), 0);
  clock_timer bad;
  timer_clear(&bad);
  EXPECT_EQ(timer_ticks_due(env, &bad, 0.0), 0);
  EXPECT_EQ(timer_ticks_due(env, nullptr, 0.0), 0);
}

using kalvo_test::capture;

TEST_F(Clocks, LogElapsed) {
  std::string out;
  klvchannel *ch = env->chan_results;
  ASSERT_EQ(channel_add_func(env, ch, &out, capture), 0);
  clock_timer t;
  timer_start(env, &t);
  detclock_charge(env_clock(env), 5u << 20);
  timer_stop(env, &t);
  EXPECT_EQ(timer_log_elapsed(env, ch, "Root time = ", &t, -1, "nodes"), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(Root time = \d+\.\d\d sec\. \(5\.00 ticks\)\n)")))
      << out;
  out.clear();
  EXPECT_EQ(timer_log_elapsed(env, ch, "Total ", &t, 17, "nodes"), 0);
  EXPECT_TRUE(
      std::regex_match(out, std::regex(R"(Total \d+\.\d\d sec\. \(5\.00 ticks, 17 nodes\)\n)")))
      << out;
  channel_del_func(env, ch, &out, capture);
}

TEST_F(Clocks, GetTime) {
  double now = 0;
  EXPECT_EQ(clock_get_time(env, &now), 0);
  EXPECT_NEAR(now, clock_wall(), 1.0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_CLOCKTYPE, 1), 0);
  EXPECT_EQ(clock_get_time(env, &now), 0);
  EXPECT_LT(now, 1e8);  // CPU seconds of this process
  EXPECT_GE(clock_since(env, now), 0.0);
}

}  // namespace
