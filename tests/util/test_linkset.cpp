#include <gtest/gtest.h>

#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "util/linkset.h"
#include "support/env_fixture.h"

namespace {

using LinkSets = kalvo_test::EnvTest;

std::vector<int> members(const lset *s) {
  std::vector<int> out;
  for (int e = s->next[s->n]; e != s->n; e = s->next[e]) out.push_back(e);
  return out;
}
std::vector<int> members(const lset_multi *s, int list) {
  std::vector<int> out;
  int sentinel = s->n + list;
  for (int e = s->next[sentinel]; e != sentinel; e = s->next[e]) out.push_back(e);
  return out;
}

}  // namespace

TEST_F(LinkSets, PushRemoveAndClear) {
  lset *s = nullptr;
  uint64_t before = env_clock(env)->counter;
  ASSERT_EQ(lset_create(env, &s, 6), 0);
  EXPECT_EQ(env_clock(env)->counter - before, 14u);

  lset_push_back(s, 2);
  lset_push_back(s, 4);
  lset_push_front(s, 5);
  EXPECT_EQ(members(s), (std::vector<int>{5, 2, 4}));
  EXPECT_EQ(s->count, 3);

  // Already present: nothing changes, whichever end.
  lset_push_front(s, 4);
  lset_push_back(s, 5);
  EXPECT_EQ(members(s), (std::vector<int>{5, 2, 4}));
  EXPECT_EQ(s->count, 3);

  // Absent or out of range: nothing changes.
  lset_remove(s, 1);
  lset_remove(s, 6);
  lset_push_back(s, -1);
  lset_push_back(s, 6);
  EXPECT_EQ(s->count, 3);

  lset_remove(s, 2);
  EXPECT_EQ(members(s), (std::vector<int>{5, 4}));
  EXPECT_FALSE(lset_contains(s, 2));
  EXPECT_EQ(s->next[2], 2);
  EXPECT_EQ(s->prev[2], 2);

  detclock clk{};
  lset_clear(s, &clk);
  EXPECT_EQ(clk.counter, 15u);
  EXPECT_EQ(s->count, 0);
  EXPECT_TRUE(members(s).empty());
  lset_clear(s, &clk);
  EXPECT_EQ(clk.counter, 20u);  // an empty list costs 5

  lset_free(env, &s);
  EXPECT_EQ(s, nullptr);
  lset_free(env, &s);
  EXPECT_EQ(lset_create(env, &s, -1), KLVERR_NO_MEMORY);
  EXPECT_EQ(s, nullptr);
}

TEST_F(LinkSets, MultiListsShareTheElements) {
  lset_multi *s = nullptr;
  uint64_t before = env_clock(env)->counter;
  ASSERT_EQ(lset_multi_create(env, &s, 5, 3), 0);
  EXPECT_EQ(env_clock(env)->counter - before, 16u);

  lset_multi_push_back(s, 0, 0);
  lset_multi_push_back(s, 1, 2);
  lset_multi_push_front(s, 3, 2);
  lset_multi_push_back(s, 0, 1);   // already in list 0
  lset_multi_push_front(s, 4, 3);  // no such list
  EXPECT_EQ(members(s, 0), (std::vector<int>{0}));
  EXPECT_TRUE(members(s, 1).empty());
  EXPECT_EQ(members(s, 2), (std::vector<int>{3, 1}));
  EXPECT_FALSE(lset_multi_contains(s, 4));

  lset_multi_remove(s, 3);
  lset_multi_remove(s, 3);
  EXPECT_EQ(members(s, 2), (std::vector<int>{1}));

  before = env_clock(env)->counter;
  lset_multi_clear(env, s);
  EXPECT_EQ(env_clock(env)->counter - before, 5u * 2 + 2u * 3);
  for (int e = 0; e < 5; e++) {
    EXPECT_FALSE(lset_multi_contains(s, e));
    lset_multi_push_back(s, e, (e + 1) % 3);
  }
  EXPECT_EQ(members(s, 1), (std::vector<int>{0, 3}));
  EXPECT_EQ(members(s, 2), (std::vector<int>{1, 4}));
  EXPECT_EQ(members(s, 0), (std::vector<int>{2}));
  lset_multi_free(env, &s);
  EXPECT_EQ(s, nullptr);
}
