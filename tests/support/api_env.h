// A fixture for tests of the exported interface: an environment opened as a
// caller opens it, its error channel captured in `errors`, closed after each
// test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "support/log_capture.h"

namespace kalvo_test {

struct ApiEnvTest : ::testing::Test {
  KLVENVptr env = nullptr;
  std::string errors;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &errors, capture), 0);
  }
  void TearDown() override { KLVcloseKALVO(&env); }
  // How often `what` was reported as an error.
  int count(const std::string &what) const { return count_in(errors, what); }
};

}  // namespace kalvo_test
