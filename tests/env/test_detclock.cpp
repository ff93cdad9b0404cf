#include <gtest/gtest.h>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"

TEST(DetClock, TicksAndCounters) {
  EXPECT_EQ(detclock_ticks(1048576), 1.0);
  EXPECT_EQ(detclock_ticks(DETCLOCK_INFINITE), 1e75);
  EXPECT_EQ(detclock_counter(1.5), 1572864u);
  EXPECT_EQ(detclock_counter(17592186044416.0), DETCLOCK_INFINITE);  // 2^44 ticks
  EXPECT_EQ(detclock_add_scaled(5, DETCLOCK_INFINITE - 10, 2), DETCLOCK_INFINITE);
  EXPECT_EQ(detclock_add_scaled(5, 100, 2), 110u);
}

TEST(DetClock, RoundingTiers) {
  const int64_t in[] = {99, 100, 999, 1000, 1234};
  const int64_t out[] = {99, 110, 1000, 1100, 1300};
  for (int i = 0; i < 5; i++) EXPECT_EQ(detclock_round_count(in[i]), out[i]);
  EXPECT_EQ(detclock_round_count_wide(12345), 13000);
  EXPECT_EQ(detclock_round_count_wide(123456), 130000);
}

TEST(DetClock, ChargesFollowTheShiftAndPauses) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  detclock *c = env_clock(env);
  ASSERT_NE(c, detclock_get_dummy());
  uint64_t before = c->counter;
  c->shift = 3;
  detclock_charge(c, 5);
  EXPECT_EQ(c->counter - before, 40u);
  c->shift = 0;

  double t = -1;
  EXPECT_EQ(detclock_total_ticks(env, &t), 0);
  env_clock_pause(env);
  env_clock_pause(env);
  EXPECT_EQ(env_clock(env), detclock_get_dummy());
  EXPECT_EQ(detclock_total_ticks(env, &t), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(t, 0.0);
  env_clock_resume(env);
  env_clock_resume(env);
  EXPECT_EQ(env_clock(env), c);
  env_destroy(&env);
}
