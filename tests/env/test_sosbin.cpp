#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "env/sosbin.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "columns_problem.h"

namespace {

struct sos_case {
  const char *name;
  std::string types;                // one letter per set
  std::vector<int64_t> begins;      // one more than the sets
  std::vector<int> members;
  int answer;
  uint64_t units;
};

// Columns 0..3 have the types B, B, I, B.
const sos_case cases[] = {
    {"type 2 of binaries", "2", {0, 2}, {0, 1}, 0, 2},
    {"type 1 with an integer", "1", {0, 3}, {0, 2, 3}, 0, 2 * 2 + 2},
    {"type 1 of binaries after a type 2", "21", {0, 2, 4}, {0, 1, 3, 0}, 1, 2 + 2 * 2},
    {"second type 1 set answers", "11", {0, 2, 3}, {3, 2, 1}, 1, 2 * 2 + 2 + 2},
    {"member naming no column", "1", {0, 1}, {7}, 0, 2 + 2},
};

TEST(BinarySos1, ScansTheSetsInOrder) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  klvlp *lp = make_columns_problem(env, 4, nullptr, nullptr, "BBIB");
  ASSERT_NE(lp, nullptr);
  detclock clock{};
  EXPECT_EQ(sos_has_binary_sos1(lp, &clock), 0);  // no sets
  EXPECT_EQ(clock.counter, 0u);

  for (const sos_case &c : cases) {
    SCOPED_TRACE(c.name);
    auto *sos = (sos_store *)env_calloc(env, 1, sizeof(sos_store));
    ASSERT_NE(sos, nullptr);
    sos->count = (int)c.types.size();
    sos->types = (char *)env_alloc(env, c.types.size());
    std::memcpy(sos->types, c.types.data(), c.types.size());
    sos->begins = env_alloc_array<int64_t>(env, (int64_t)c.begins.size());
    std::memcpy(sos->begins, c.begins.data(), c.begins.size() * sizeof(int64_t));
    sos->members = env_alloc_array<int>(env, (int64_t)c.members.size());
    std::memcpy(sos->members, c.members.data(), c.members.size() * sizeof(int));
    lp->data->sos = sos;
    clock = detclock{};
    EXPECT_EQ(sos_has_binary_sos1(lp, &clock), c.answer);
    EXPECT_EQ(clock.counter, c.units);
    sos_store_free(env, &lp->data->sos);
  }
  lp_free(env, &lp);
  env_destroy(&env);
}

}  // namespace
