// A test fixture that opens an environment for each test and closes it.
#pragma once
#include <gtest/gtest.h>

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

}  // namespace kalvo_test
