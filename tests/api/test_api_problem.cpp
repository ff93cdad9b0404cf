// Exported problem operations: creating and freeing problems, their counts
// and the pending-addition caches.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/cache.h"
#include "support/api_env.h"

namespace {

struct ApiProblem : kalvo_test::ApiEnvTest {};

TEST_F(ApiProblem, CreateAndFree) {
  int st = -1;
  KLVLPptr lp = KLVcreateprob(env, &st, "model");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_STREQ(lp->data->name, "model");
  EXPECT_EQ(KLVgetnumrows(env, lp), 0);
  EXPECT_EQ(KLVgetnumcols(env, lp), 0);
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);  // a null handle: nothing
  EXPECT_EQ(KLVfreeprob(env, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(count("KALVO Error  1004"), 1);
  lp = KLVScreateprob(env, nullptr, "s");  // a null status pointer is allowed
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(KLVLfreeprob(env, &lp), 0);
}

TEST_F(ApiProblem, CreateRefusals) {
  int st = -1;
  EXPECT_EQ(KLVcreateprob(nullptr, &st, "x"), nullptr);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVcreateprob(env, &st, nullptr), nullptr);
  EXPECT_EQ(st, KLVERR_NULL_POINTER);
  EXPECT_EQ(count("KALVO Error  1004"), 1);
  EXPECT_EQ(KLVcreateprob(env, &st, "tab\there"), nullptr);
  EXPECT_EQ(st, KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(KLVgetnumcols(nullptr, nullptr), 0);
  EXPECT_EQ(KLVgetnumrows(env, nullptr), 0);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
  EXPECT_EQ(env->obj_count, 0);
}

TEST_F(ApiProblem, ClosingTheEnvironmentFreesOpenProblems) {
  int st = 0;
  for (int k = 0; k < 3; k++) ASSERT_NE(KLVcreateprob(env, &st, "left"), nullptr);
  EXPECT_EQ(env->obj_count, 3);
  EXPECT_EQ(KLVcloseKALVO(&env), 0);
  EXPECT_EQ(env, nullptr);
}

TEST_F(ApiProblem, CachedItemsCountBeforeTheyAreMerged) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "c");
  const char *names[] = {"r1", "r2"};
  EXPECT_EQ(KLVEcacheNewRows(env, lp, 2, nullptr, "LG", nullptr, names), 0);
  EXPECT_EQ(KLVEcacheNewCols(env, lp, 1, nullptr, nullptr, nullptr, "B", nullptr), 0);
  const int r[] = {1}, c[] = {0};
  const double v[] = {2.5};
  EXPECT_EQ(KLVEcacheNewNZsByNZ(env, lp, 1, r, c, v), 0);
  EXPECT_EQ(KLVgetnumrows(env, lp), 2);
  EXPECT_EQ(KLVgetnumcols(env, lp), 1);
  auto *rec = static_cast<lp_pending *>(KLVEgetCache(lp));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->nrows, 2);
  EXPECT_EQ(lp->data->nrows, 0);
  // Entries must name rows and columns the problem has; arrays are required.
  const int far[] = {2};
  EXPECT_EQ(KLVLEcacheNewNZsByNZ(env, lp, 1LL, far, c, v), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVSEcacheNewNZsByNZ(env, lp, 1, nullptr, c, v), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEcacheNewRows(env, lp, -1, nullptr, nullptr, nullptr, nullptr),
            KLVERR_BAD_ARGUMENT);
  const char *bad[] = {"new\nline"};
  EXPECT_EQ(KLVEcacheNewRows(env, lp, 1, nullptr, nullptr, nullptr, bad), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(errors, "");  // the cache operations report nothing
  EXPECT_EQ(KLVEgetCache(nullptr), nullptr);
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);
}

TEST_F(ApiProblem, CountsAnswerInsideAnInformationalCallback) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "c");
  EXPECT_EQ(KLVEcacheNewRows(env, lp, 3, nullptr, nullptr, nullptr, nullptr), 0);
  env->kind = ENV_KIND_INFOCALLBACK;
  EXPECT_EQ(KLVgetnumrows(env, lp), 3);
  EXPECT_EQ(KLVEcacheNewRows(env, lp, 1, nullptr, nullptr, nullptr, nullptr),
            KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(KLVEgetCache(lp), nullptr);
  env->kind = ENV_KIND_ORDINARY;
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);
}

TEST_F(ApiProblem, ProblemsOfAnotherEnvironmentAreRefused) {
  int st = 0;
  KLVENVptr other = KLVopenKALVO(&st);
  ASSERT_NE(other, nullptr);
  KLVLPptr lp = KLVcreateprob(other, &st, "foreign");
  EXPECT_EQ(KLVgetnumcols(env, lp), 0);
  EXPECT_EQ(count("KALVO Error  1806"), 1);
  EXPECT_EQ(KLVEcacheNewCols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            KLVERR_LP_NOT_IN_ENVIRONMENT);
  KLVcloseKALVO(&other);
}

TEST_F(ApiProblem, FixedProblemsAnswerCountsThroughTheirSubProblem) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "fixed");
  KLVLPptr sub = KLVcreateprob(env, &st, "sub");
  EXPECT_EQ(KLVEcacheNewCols(env, sub, 4, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  lp->probtype = LPTYPE_FIXEDMILP;
  lp->fixed_lp = sub;
  EXPECT_EQ(KLVgetnumcols(env, lp), 4);
  EXPECT_EQ(KLVEcacheNewCols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);
  EXPECT_EQ(env->obj_count, 0);
}

}  // namespace
