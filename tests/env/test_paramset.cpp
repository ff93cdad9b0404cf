// Parameter sets.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/paramset.h"
#include "kalvo.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

struct ParamSetTest : ::testing::Test {
  klvenv *env = nullptr;
  param_set *set = nullptr;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    set = paramset_create(env, 30, 1, &st);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    paramset_free(env, &set);
    EXPECT_EQ(set, nullptr);
    env_destroy(&env);
  }
};

TEST_F(ParamSetTest, ListsGrowByTwiceThePlusTwenty) {
  for (int k = 0; k < 30; ++k) ASSERT_EQ(paramset_add_int(env, set, 1001, k), 0);
  EXPECT_EQ(set->int_cap, 30);
  ASSERT_EQ(paramset_add_int(env, set, 1001, 30), 0);
  EXPECT_EQ(set->int_cap, 80);
  EXPECT_EQ(set->int_count, 31);
  EXPECT_EQ(set->int_val[30], 30);
  EXPECT_EQ(paramset_count(set), 31);
  paramset_clear(set);
  EXPECT_EQ(paramset_count(set), 0);
  EXPECT_EQ(set->int_cap, 80);
}

TEST_F(ParamSetTest, PutReplacesAddAppends) {
  ASSERT_EQ(paramset_put_dbl(env, set, KLV_PARAM_EPOPT, 1e-7), 0);
  ASSERT_EQ(paramset_put_dbl(env, set, KLV_PARAM_EPOPT, 1e-8), 0);
  EXPECT_EQ(set->dbl_count, 1);
  EXPECT_EQ(set->dbl_val[0], 1e-8);
  paramset_clear(set);
  ASSERT_EQ(paramset_add_dbl(env, set, KLV_PARAM_EPOPT, 1e-7), 0);
  ASSERT_EQ(paramset_add_dbl(env, set, KLV_PARAM_EPOPT, 1e-8), 0);
  EXPECT_EQ(set->dbl_count, 2);
  EXPECT_EQ(paramset_apply(env, set), 0);
  EXPECT_EQ(param_dbl(env, KLV_PARAM_EPOPT), 1e-8);
  ASSERT_EQ(paramset_put_int(env, set, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(paramset_put_long(env, set, KLV_PARAM_NODELIM, 9), 0);
  int v = 0;
  EXPECT_TRUE(paramset_find_int(set, KLV_PARAM_ADVIND, &v));
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(paramset_find_int(set, KLV_PARAM_NODELIM, &v));
  EXPECT_TRUE(paramset_contains(set, KLV_PARAM_NODELIM));
  EXPECT_FALSE(paramset_contains(set, KLV_PARAM_WORKDIR));
  EXPECT_FALSE(paramset_contains(nullptr, KLV_PARAM_ADVIND));
  EXPECT_EQ(paramset_count(nullptr), 0);
}

TEST_F(ParamSetTest, StringsSurviveGrowthCopyAndFree) {
  const std::string long_text(700, 'q');
  ASSERT_EQ(paramset_add_str(env, set, KLV_PARAM_WORKDIR, "/tmp/a"), 0);
  ASSERT_EQ(paramset_add_str(env, set, KLV_PARAM_INTSOLFILEPREFIX, nullptr), 0);
  ASSERT_EQ(paramset_add_str(env, set, 1106, long_text.c_str()), 0);
  // A value taken from the set itself while its buffer grows.
  ASSERT_EQ(paramset_add_str(env, set, 1116, set->str_val[2]), 0);
  EXPECT_GE(set->text_cap, 2 * 701 + 7);
  int st = -1;
  param_set *copy = paramset_copy(env, set, &st);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(st, 0);
  paramset_free(env, &set);
  ASSERT_EQ(copy->str_count, 4);
  EXPECT_STREQ(copy->str_val[0], "/tmp/a");
  EXPECT_STREQ(copy->str_val[1], "");
  EXPECT_EQ(std::string(copy->str_val[2]), long_text);
  EXPECT_EQ(std::string(copy->str_val[3]), long_text);
  set = copy;
  EXPECT_EQ(paramset_copy(env, nullptr, &st), nullptr);
  EXPECT_EQ(st, 0);
}

TEST_F(ParamSetTest, ApplyStopsAtTheFirstFailure) {
  ASSERT_EQ(paramset_add_int(env, set, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(paramset_add_int(env, set, KLV_PARAM_CLOCKTYPE, 9), 0);  // above 2
  ASSERT_EQ(paramset_add_int(env, set, KLV_PARAM_DEPIND, 3), 0);
  ASSERT_EQ(paramset_add_str(env, set, KLV_PARAM_WORKDIR, "/x"), 0);
  EXPECT_EQ(paramset_apply(env, set), KLVERR_PARAM_TOO_BIG);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  EXPECT_EQ(param_int(env, KLV_PARAM_DEPIND), -1);
  EXPECT_STREQ(param_str(env, KLV_PARAM_WORKDIR), ".");
  EXPECT_EQ(paramset_apply(env, nullptr), 0);
}

TEST_F(ParamSetTest, ApplySkips1053OnlyLocally) {
  ASSERT_EQ(paramset_add_int(env, set, 1053, 1), 0);
  EXPECT_EQ(paramset_apply(env, set), 0);
  EXPECT_EQ(param_int(env, 1053), 0);
  EXPECT_EQ(paramset_apply_remote(env, set), 0);
  EXPECT_EQ(param_int(env, 1053), 1);
}

TEST_F(ParamSetTest, FromArraysWidensLongNumbersAndMerges) {
  const int inum[] = {KLV_PARAM_ADVIND, KLV_PARAM_NODELIM};
  const int ival[] = {0, 77};
  const int dnum[] = {KLV_PARAM_EPGAP};
  const double dval[] = {0.5};
  const int snum[] = {KLV_PARAM_WORKDIR};
  const char *const sval[] = {"/w"};
  int st = -1;
  param_set *s = paramset_from_arrays(env, 2, inum, ival, 0, nullptr, nullptr, 1, dnum, dval, 1,
                                      snum, sval, &st);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(s->int_count, 1);
  ASSERT_EQ(s->long_count, 1);
  EXPECT_EQ(s->long_num[0], KLV_PARAM_NODELIM);
  EXPECT_EQ(s->long_val[0], 77);
  EXPECT_EQ(paramset_merge(env, set, s), 0);
  EXPECT_EQ(paramset_merge(env, set, set), 0);
  EXPECT_EQ(paramset_count(set), 8);
  EXPECT_EQ(paramset_merge(env, nullptr, s), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(paramset_merge(env, set, nullptr), 0);
  EXPECT_EQ(paramset_apply(env, set), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_NODELIM), 77);
  EXPECT_STREQ(param_str(env, KLV_PARAM_WORKDIR), "/w");
  paramset_free(env, &s);
  EXPECT_EQ(paramset_from_arrays(env, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, 0, nullptr, nullptr, &st),
            nullptr);
  EXPECT_EQ(st, KLVERR_BAD_ARGUMENT);
  paramset_free(env, nullptr);
}

TEST_F(ParamSetTest, PrintAndXml) {
  std::string out;
  ASSERT_EQ(channel_add_func(env, env->chan_results, &out, capture), 0);
  ASSERT_EQ(paramset_add_int(env, set, KLV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(paramset_add_int(env, set, 1017, 1), 0);
  ASSERT_EQ(paramset_add_long(env, set, KLV_PARAM_NODELIM, 5), 0);
  ASSERT_EQ(paramset_add_dbl(env, set, 1011, 0.25), 0);
  ASSERT_EQ(paramset_add_str(env, set, KLV_PARAM_WORKDIR, "/w"), 0);
  paramset_print(env, set);
  EXPECT_EQ(out,
            "KLV_PARAM_THREADS  4\n  1\nKLV_PARAM_NODELIM  5\n1011  0.250000\n"
            "KLV_PARAM_WORKDIR  /w\n");
  out.clear();
  EXPECT_EQ(paramset_write_xml(env, set, env->chan_results, "rampup:"), 0);
  EXPECT_EQ(out,
            "    <param name=\"threads\" value=\"4\"/>\n"
            "    <param name=\"rampup:1017\" value=\"1\"/>\n"
            "    <param name=\"rampup:2017\" value=\"5\"/>\n"
            "    <param name=\"rampup:1011\" value=\"0.250000\"/>\n"
            "    <param name=\"rampup:1064\" value=\"/w\"/>\n");
}

}  // namespace
