// Exported parameter operations: the entry-layer rules around the cores.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "support/api_env.h"

namespace {

struct ApiParams : kalvo_test::ApiEnvTest {};

TEST_F(ApiParams, NullEnvironmentAndNullOutputs) {
  int v = 0;
  EXPECT_EQ(KLVgetintparam(nullptr, KLV_PARAM_ADVIND, &v), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVsetintparam(nullptr, KLV_PARAM_ADVIND, 1), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVgetintparam(env, KLV_PARAM_ADVIND, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetdblparam(env, KLV_PARAM_EPOPT, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetstrparam(env, KLV_PARAM_WORKDIR, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVsetstrparam(env, KLV_PARAM_WORKDIR, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetparamnum(env, "KLV_PARAM_ADVIND", nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetparamname(env, KLV_PARAM_ADVIND, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVreadcopyparam(env, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEencodedstrparam(env, KLV_PARAM_CPUMASK, nullptr), KLVERR_NULL_POINTER);
  // Information outputs may each be left out.
  EXPECT_EQ(KLVinfointparam(env, KLV_PARAM_ADVIND, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(errors.find("KALVO Error  1004"), std::string::npos);
}

TEST_F(ApiParams, IntAndLongCrossTheTypes) {
  KLVLONG lv = 0;
  EXPECT_EQ(KLVsetintparam(env, KLV_PARAM_ITLIM, 2100000000), 0);
  EXPECT_EQ(KLVgetlongparam(env, KLV_PARAM_ITLIM, &lv), 0);
  EXPECT_EQ(lv, KLV_BIGLONG);
  int iv = 0;
  EXPECT_EQ(KLVgetintparam(env, KLV_PARAM_ITLIM, &iv), 0);
  EXPECT_EQ(iv, INT_MAX);
  EXPECT_EQ(KLVsetlongparam(env, KLV_PARAM_ADVIND, 2147483648LL), KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(KLVsetintparam(env, 1000, 0), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVsetintparam(env, 6000, 0), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVsetintparam(env, 1011, 0), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVSsetintparam(env, KLV_PARAM_ADVIND, 2), 0);
  EXPECT_EQ(KLVLgetintparam(env, KLV_PARAM_ADVIND, &iv), 0);
  EXPECT_EQ(iv, 2);
}

TEST_F(ApiParams, NamesAndNumbers) {
  int number = 0;
  EXPECT_EQ(KLVgetparamnum(env, "KLVPARAM_Advance", &number), 0);
  EXPECT_EQ(number, 1001);
  EXPECT_EQ(KLVgetparamnum(env, "KLV_PARAM_ADVIND", &number), 0);
  EXPECT_EQ(number, 1001);
  EXPECT_EQ(KLVgetparamnum(env, "klv_param_advind", &number), KLVERR_BAD_PARAM_NAME);
  EXPECT_EQ(KLVgetparamnum(env, "KLV_PARAM_\tADVIND", &number), KLVERR_CNTRL_IN_NAME);
  char name[KLV_STR_PARAM_MAX];
  EXPECT_EQ(KLVgetparamname(env, 6000, name), KLVERR_BAD_PARAM_NUM);
  EXPECT_STREQ(name, "");
  int encoded = -1;
  EXPECT_EQ(KLVEencodedstrparam(env, KLV_PARAM_CPUMASK, &encoded), 0);
  EXPECT_EQ(encoded, 1);
  EXPECT_EQ(KLVEencodedstrparam(env, KLV_PARAM_THREADS, &encoded), 0);
  EXPECT_EQ(encoded, 0);
}

TEST_F(ApiParams, StringsRefuseControlCharacters) {
  EXPECT_EQ(KLVsetstrparam(env, KLV_PARAM_WORKDIR, "a\x01b"), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(KLVsetstrparam(env, KLV_PARAM_CPUMASK, "ff\x7f"), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(KLVsetstrparam(env, KLV_PARAM_CPUMASK, "00ff"), 0);
  char value[KLV_STR_PARAM_MAX];
  EXPECT_EQ(KLVgetstrparam(env, KLV_PARAM_CPUMASK, value), 0);
  EXPECT_STREQ(value, "00ff");
  EXPECT_EQ(KLVinfostrparam(env, KLV_PARAM_CPUMASK, value), 0);
  EXPECT_STREQ(value, "auto");
  // Latin-1 text passes through unconverted for other string parameters.
  EXPECT_EQ(KLVsetstrparam(env, KLV_PARAM_WORKDIR, "/tmp/caf\xe9"), 0);
  EXPECT_EQ(KLVgetstrparam(env, KLV_PARAM_WORKDIR, value), 0);
  EXPECT_STREQ(value, "/tmp/caf\xe9");
}

TEST_F(ApiParams, FixedParametersAreInvisible) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(KLVEfixparam(env, KLV_PARAM_ADVIND), 0);
  int v = 0, type = 0, number = 0;
  EXPECT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, 0), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVgetintparam(env, KLV_PARAM_ADVIND, &v), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVinfointparam(env, KLV_PARAM_ADVIND, &v, nullptr, nullptr), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVgetparamtype(env, KLV_PARAM_ADVIND, &type), KLVERR_BAD_PARAM_NUM);
  EXPECT_EQ(KLVgetparamnum(env, "KLV_PARAM_ADVIND", &number), KLVERR_BAD_PARAM_NUM);
  char name[KLV_STR_PARAM_MAX];
  EXPECT_EQ(KLVgetparamname(env, KLV_PARAM_ADVIND, name), 0);
  EXPECT_STREQ(name, "KLV_PARAM_ADVIND");
  EXPECT_EQ(KLVsetdefaults(env), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  int count = -1, surplus = 0, numbers[4];
  EXPECT_EQ(KLVgetchgparam(env, &count, numbers, 4, &surplus), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ApiParams, ChangedParametersSurplusProtocol) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(KLVsetdblparam(env, KLV_PARAM_EPRHS, 1e-7), 0);
  int count = -1, surplus = 99;
  errors.clear();
  EXPECT_EQ(KLVgetchgparam(env, &count, nullptr, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(errors, "");  // asking for the size prints nothing
  int numbers[2];
  EXPECT_EQ(KLVgetchgparam(env, &count, numbers, 1, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(surplus, -1);
  EXPECT_NE(errors.find("KALVO Error  1207"), std::string::npos);
  EXPECT_EQ(KLVgetchgparam(env, &count, numbers, 2, &surplus), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(numbers[0], KLV_PARAM_ADVIND);
  EXPECT_EQ(numbers[1], KLV_PARAM_EPRHS);
  EXPECT_EQ(KLVgetchgparam(env, nullptr, numbers, 2, &surplus), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetchgparam(env, &count, numbers, -1, &surplus), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVsetdefaults(env), 0);
  EXPECT_EQ(KLVgetchgparam(env, &count, numbers, 2, &surplus), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(surplus, 2);
}

TEST_F(ApiParams, WriterNames) {
  EXPECT_EQ(KLVwriteparam(env, nullptr), KLVERR_NO_FILENAME);
  EXPECT_EQ(KLVEwriteparam(env, ""), KLVERR_NO_FILENAME);
  EXPECT_EQ(KLVEwriteparamdev(env, "x.prm", nullptr), KLVERR_NULL_POINTER);
  errors.clear();
  EXPECT_EQ(KLVwriteparam(env, "/nonexistent-dir-for-kalvo/x.prm"), KLVERR_FAIL_OPEN_WRITE);
  EXPECT_EQ(errors,
            "KALVO Error  1422: Could not open file '/nonexistent-dir-for-kalvo/x.prm' for "
            "writing.\n");
}

}  // namespace
