// A test fixture that opens an environment for each test and closes it,
// and an owning pointer for tests that open environments of their own.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "env/env.h"

namespace kalvo_test {

struct EnvTest : ::testing::Test {
  klvenv *env = nullptr;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr) << st;
  }
  void TearDown() override { env_destroy(&env); }
};

struct EnvDeleter {
  void operator()(klvenv *e) const { env_destroy(&e); }
};
using env_ptr = std::unique_ptr<klvenv, EnvDeleter>;

inline env_ptr open_env() {
  int st = -1;
  env_ptr e(env_open_default(&st));
  EXPECT_EQ(st, 0);
  return e;
}

}  // namespace kalvo_test
