#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "env/env.h"
#include "env/errors.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "support/env_fixture.h"

namespace {

struct captured {
  std::string text;
};
int capture(void *h, const char *s) {
  ((captured *)h)->text += s;
  return 0;
}

struct ErrorsTest : kalvo_test::EnvTest {
  captured out;
  void SetUp() override {
    EnvTest::SetUp();
    ASSERT_EQ(channel_add_func(env, env->chan_error, &out, capture), 0);
  }
};

TEST_F(ErrorsTest, ReportsOncePositiveCodes) {
  int code = KLVERR_PARAM_TOO_BIG;
  error_report(env, &code);
  EXPECT_EQ(code, 1015);
  EXPECT_EQ(out.text, "KALVO Error  1015: Parameter value too big.\n");
  out.text.clear();
  code = -1001;
  error_report(env, &code);
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(out.text, "");
}

TEST_F(ErrorsTest, UnknownCodesAndUnfilledFormats) {
  int code = 4321;
  error_report(env, &code);
  EXPECT_EQ(code, 4321);
  EXPECT_EQ(out.text, "KALVO Error  4321:  Unknown error code.\n");
  out.text.clear();
  code = 1201;
  error_report(env, &code);
  EXPECT_EQ(out.text, "KALVO Error  1201: Column index %lld out of range.\n");
  EXPECT_STREQ(error_format_text(env, 4321), "Unknown error code 4321.\n");
}

TEST_F(ErrorsTest, PresolveOutcomesFollowTheHiddenSwitch) {
  int code = 1117;
  error_report(env, &code);
  EXPECT_EQ(out.text, "KALVO Error  1117: Presolve determines problem is infeasible.\n");
  out.text.clear();
  *param_int_slot(env, param_lookup(1043)) = 0;
  code = 1117;
  error_report(env, &code);
  EXPECT_EQ(code, 1117);
  EXPECT_EQ(out.text, "");
  code = 9034;
  error_report(env, &code);
  EXPECT_EQ(out.text, "");
}

TEST_F(ErrorsTest, ReportingCostsNoTicks) {
  uint64_t before = env_clock(env)->counter;
  int code = 1001;
  error_report(env, &code);
  EXPECT_EQ(env_clock(env)->counter, before);
}

TEST_F(ErrorsTest, Int32CheckSaturatesAndReports) {
  EXPECT_EQ(error_check_int32(env, 1LL << 31), 2147483647);
  EXPECT_EQ(out.text, "KALVO Error  1810: 32-bit overflow.\n");
  EXPECT_EQ(error_check_int32(env, -(1LL << 31) - 5), (int)-2147483648LL);
  EXPECT_EQ(error_check_int32(env, 17), 17);
}

TEST(ErrorTable, TextsAndStrings) {
  char buf[1024];
  EXPECT_EQ(error_string(1001, buf), buf);
  EXPECT_STREQ(buf, "KALVO Error  1001: Out of memory.\n");
  EXPECT_EQ(error_string(4321, buf), nullptr);
  EXPECT_STREQ(error_text(1811), "Attempt to invoke unsupported operation.");
  EXPECT_STREQ(error_text(4005), "Bad permutation vector from external ordering algorithm");
  EXPECT_EQ(error_text(1005), nullptr);
  int code = 1001;
  error_report(nullptr, &code);  // no environment: nothing printed, no crash
  EXPECT_EQ(code, 1001);
}

}  // namespace
