// Exported name operations: zero-byte width of API texts and adding names
// to a name table.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"

namespace {

struct ApiNamesTest : ::testing::Test {
  KLVENVptr env = nullptr;
  nameset *s = nullptr;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(st, 0);
    s = nameset_create(env_allocator(env), 4, 16, 'x', 1, &st);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    nameset_free(env_allocator(env), &s);
    KLVcloseKALVO(&env);
  }
};

TEST_F(ApiNamesTest, AddsConvertedNames) {
  const char *names[] = {"plain", "caf\xE9", nullptr};
  ASSERT_EQ(KLVEnsAddNames(env, s, 3, names), 0);
  ASSERT_EQ(s->count, 3);
  EXPECT_STREQ(s->names[0], "plain");
  EXPECT_STREQ(s->names[1], "caf\xC3\xA9");  // ISO-8859-1 in, UTF-8 inside
  EXPECT_STREQ(s->names[2], "x1");
  EXPECT_EQ(nameset_find(s, "caf\xC3\xA9"), 1);
  ASSERT_EQ(KLVEnsAddNames(env, s, 2, nullptr), 0);  // default names only
  EXPECT_STREQ(s->names[4], "x3");
}

TEST_F(ApiNamesTest, RefusesControlCharactersAndBadHandles) {
  const char *names[] = {"ok", "tab\there"};
  EXPECT_EQ(KLVEnsAddNames(env, s, 2, names), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(KLVEnsAddNames(nullptr, s, 1, names), KLVERR_NO_ENVIRONMENT);
  int junk[64] = {0};
  EXPECT_EQ(KLVEnsAddNames(reinterpret_cast<KLVENVptr>(junk), s, 1, names), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVEnsAddNames(env, nullptr, 1, names), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEnsAddNames(env, s, -1, names), KLVERR_INDEX_RANGE);
}

TEST_F(ApiNamesTest, WideEncodingsAreConvertedAndTested) {
  ASSERT_EQ(KLVsetstrparam(env, KLV_PARAM_APIENCODING, "UTF-16LE"), 0);
  int nul = 0;
  ASSERT_EQ(KLVEgetnulbytes(env, &nul), 0);
  EXPECT_EQ(nul, 2);
  const char wide[] = {'a', 0, '\xE9', 0, 0, 0};
  const char ctrl[] = {'a', 0, '\t', 0, 0, 0};  // a tab hides behind a zero byte
  const char *good[] = {wide};
  const char *bad[] = {ctrl};
  ASSERT_EQ(KLVEnsAddNames(env, s, 1, good), 0);
  EXPECT_STREQ(s->names[0], "a\xC3\xA9");
  EXPECT_EQ(KLVEnsAddNames(env, s, 1, bad), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(s->count, 1);
  ASSERT_EQ(KLVsetstrparam(env, KLV_PARAM_APIENCODING, "UTF-32"), 0);
  ASSERT_EQ(KLVEgetnulbytes(env, &nul), 0);
  EXPECT_EQ(nul, 4);
  EXPECT_EQ(KLVEgetnulbytes(nullptr, &nul), KLVERR_NO_ENVIRONMENT);
}

}  // namespace
