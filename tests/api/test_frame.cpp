// The implementation wrapper frame (checks, widening and narrowing, names,
// result conventions) and the optimizer frame with its trampolines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "api/frame.h"
#include "api/trampoline.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/api_env.h"

namespace {

using kalvo_test::capture;

struct ApiFrame : kalvo_test::ApiEnvTest {
  std::string results, warnings;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kalvo_test::ApiEnvTest::SetUp());
    ASSERT_EQ(channel_add_func(env, env->chan_results, &results, capture), 0);
    ASSERT_EQ(channel_add_func(env, env->chan_warning, &warnings, capture), 0);
  }
};

// ---------------------------------------------------------------- checks and results

TEST_F(ApiFrame, NoEnvironmentPrintsNothing) {
  alignas(16) unsigned char garbage[256];
  std::memset(garbage, 0, sizeof garbage);
  api_frame bad(garbage);
  EXPECT_EQ(bad.env(), nullptr);
  EXPECT_EQ(bad.check(), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(bad.reported(), KLVERR_NO_ENVIRONMENT);
  api_frame none(nullptr);
  EXPECT_EQ(none.check(), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(none.silent(), KLVERR_NO_ENVIRONMENT);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ApiFrame, FirstFailureWinsAndIsReportedOnce) {
  api_frame f(env);
  f.check();
  f.nonnegative(-1);           // 1003
  f.required(nullptr);         // skipped: a step already failed
  EXPECT_EQ(f.status, KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(f.reported(), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(count("KALVO Error  1003"), 1);
  EXPECT_EQ(count("KALVO Error"), 1);
}

TEST_F(ApiFrame, NegativeStatusIsNotPrintedAgain) {
  api_frame f(env);
  f.status = -KLVERR_NAN;  // a core printed it already
  EXPECT_EQ(f.reported(), KLVERR_NAN);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ApiFrame, SurplusConventionAndSilentResult) {
  {
    api_frame f(env);
    f.status = KLVERR_NEGATIVE_SURPLUS;
    EXPECT_EQ(f.reported_surplus(0), KLVERR_NEGATIVE_SURPLUS);
    EXPECT_TRUE(errors.empty());
  }
  {
    api_frame f(env);
    f.status = KLVERR_NEGATIVE_SURPLUS;
    EXPECT_EQ(f.reported_surplus(3), KLVERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(count("KALVO Error  1207"), 1);
  }
  api_frame f(env);
  f.status = -KLVERR_NO_MEMORY;
  EXPECT_EQ(f.silent(), KLVERR_NO_MEMORY);
  EXPECT_EQ(count("KALVO Error"), 1);
}

TEST_F(ApiFrame, RangeNamesTheCallersLayer) {
  api_frame f(env);
  EXPECT_EQ(f.range(api_name<api_layer_s>("getcols"), -1, 5, 3), KLVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("KLVSgetcols: 'begin' value -1 is less than 0"), std::string::npos);
  EXPECT_NE(errors.find("KLVSgetcols: 'end' value 5 is greater than 2"), std::string::npos);
  EXPECT_STREQ(api_name<api_layer_l>("getfoo", true), "KLVLEgetfoo");
  EXPECT_STREQ(api_name<api_layer_plain>("getx"), "KLVgetx");
}

// ---------------------------------------------------------------- widths

TEST_F(ApiFrame, WidenCopiesIntAndPassesLongThrough) {
  api_frame f(env);
  const int beg32[3] = {0, 2, 5};
  const int64_t *w = f.widen(beg32, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[2], 5);
  const KLVLONG beg64[2] = {0, 3000000000LL};
  EXPECT_EQ(reinterpret_cast<const void *>(f.widen(beg64, 2)), static_cast<const void *>(beg64));
  EXPECT_EQ(f.widen(static_cast<const int *>(nullptr), 3), nullptr);
  EXPECT_EQ(f.reported(), 0);
}

TEST_F(ApiFrame, NarrowSaturatesWithOverflow) {
  api_frame f(env);
  int out[3] = {9, 9, 9};
  int64_t *scratch = f.out64(out, 3);
  ASSERT_NE(scratch, nullptr);
  EXPECT_NE(static_cast<void *>(scratch), static_cast<void *>(out));
  scratch[0] = 1;
  scratch[1] = 3000000000LL;
  scratch[2] = -3000000000LL;
  f.narrow(out, scratch, 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], INT_MAX);
  EXPECT_EQ(out[2], INT_MIN);
  EXPECT_EQ(f.status, KLVERR_OVERFLOW);
  int count32 = 0;
  f.store(&count32, 7);  // step 8 no longer runs after a failure
  EXPECT_EQ(count32, 0);
  EXPECT_EQ(f.reported(), KLVERR_OVERFLOW);
  EXPECT_EQ(count("KALVO Error  1810"), 1);
}

TEST_F(ApiFrame, StoreRunsAfterSurplusAndKeepsLongValues) {
  api_frame f(env);
  f.status = KLVERR_NEGATIVE_SURPLUS;
  int surplus32 = 0;
  KLVLONG surplus64 = 0;
  f.store(&surplus64, -3000000000LL);
  EXPECT_EQ(surplus64, -3000000000LL);
  EXPECT_EQ(f.status, KLVERR_NEGATIVE_SURPLUS);
  f.store(&surplus32, -3000000000LL);
  EXPECT_EQ(surplus32, INT_MIN);
  EXPECT_EQ(f.status, KLVERR_OVERFLOW);  // replaces the 1207
  KLVLONG out64[2] = {0, 0};
  EXPECT_EQ(reinterpret_cast<void *>(api_frame(env, 0).out64(out64, 2)),
            static_cast<void *>(out64));
}

TEST_F(ApiFrame, ValueResults) {
  {
    api_frame f(env);
    EXPECT_EQ(f.value<int>(3000000000LL), INT_MAX);
    EXPECT_EQ(count("KALVO Error  1810"), 1);
  }
  {
    api_frame f(env);
    EXPECT_EQ(f.value<KLVLONG>(3000000000LL), 3000000000LL);
  }
  api_frame f(env);
  f.fail(KLVERR_NO_PROBLEM);
  EXPECT_EQ(f.value<int>(42, -1), -1);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
}

TEST_F(ApiFrame, ScratchIsFreedOnEveryPath) {
  mem_allocator *a = env->allocator;
  (void)a;
  {
    api_frame f(env);
    void *parts[3] = {};
    EXPECT_EQ(f.scratch_parts({{8, 3}, {4, 5}, {1, 1}}, parts), 0);
    ASSERT_NE(parts[0], nullptr);
    EXPECT_EQ(static_cast<char *>(parts[1]) - static_cast<char *>(parts[0]), 32);
    EXPECT_EQ(static_cast<char *>(parts[2]) - static_cast<char *>(parts[1]), 32);
    std::memset(parts[0], 1, 24);
    f.fail(KLVERR_BAD_ARGUMENT);
  }  // freed by the destructor; the sanitizer build finds a leak otherwise
  api_frame g(env);
  EXPECT_EQ(g.scratch_array<int64_t>(-1), nullptr);
  EXPECT_EQ(g.status, KLVERR_BAD_ARGUMENT);
}

// ---------------------------------------------------------------- names

TEST_F(ApiFrame, NamesAreConvertedAndControlCharactersRefused) {
  {
    api_frame f(env);
    EXPECT_STREQ(f.name("plain"), "plain");
    EXPECT_EQ(f.name(nullptr), nullptr);
    EXPECT_TRUE(f.ok());
    // ISO-8859-1 e-acute becomes its two UTF-8 bytes.
    const char *c = f.name("caf\xe9");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "caf\xc3\xa9");
  }
  {
    api_frame f(env);
    const char *list[3] = {"a", nullptr, "b\tc"};
    EXPECT_EQ(f.names(list, 2)[0], std::string("a"));
    EXPECT_EQ(f.names(list, 3), nullptr);
    EXPECT_EQ(f.status, KLVERR_CNTRL_IN_NAME);
  }
  api_frame f(env);
  EXPECT_EQ(f.name("del\x7f"), nullptr);
  EXPECT_EQ(f.status, KLVERR_CNTRL_IN_NAME);
  EXPECT_STREQ(api_frame(env, 0).text("tab\there"), "tab\there");  // texts keep them
}

// ---------------------------------------------------------------- optimizer frame and trampolines

struct ApiOptimize : ApiFrame {
  KLVLPptr lp = nullptr;
  void SetUp() override {
    ApiFrame::SetUp();
    int st = -1;
    lp = KLVcreateprob(env, &st, "opt");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    ApiFrame::TearDown();
  }
};

int generic_cb(KLVCALLBACKCONTEXTptr, KLVLONG, void *) { return 0; }
int legacy_cb(KLVCENVptr, void *, int, void *) { return 0; }

TEST_F(ApiOptimize, UnbuiltOptimizerAnswersUnsupportedOnce) {
  for (auto op : {KLVbaropt, KLVpopulate}) {
    errors.clear();
    EXPECT_EQ(op(env, lp), KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(count("KALVO Error  1811"), 1);
  }
  EXPECT_EQ(lp->run_count, 0);
  errors.clear();
  EXPECT_EQ(KLVprimopt(env, nullptr), KLVERR_NO_PROBLEM);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
}

TEST_F(ApiOptimize, NonDefaultParametersOnlyAtTheTopLevel) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_THREADS, 1), 0);
  results.clear();
  KLVlpopt(env, lp);
  EXPECT_NE(results.find("KLVPARAM_Threads"), std::string::npos) << results;
  results.clear();
  env_add_nesting(env, 1);  // as from inside a running optimization or callback
  KLVlpopt(env, lp);
  env_add_nesting(env, -1);
  EXPECT_EQ(results.find("KLVPARAM_Threads"), std::string::npos) << results;
}

TEST_F(ApiOptimize, GenericAndLegacyCallbacksMixRefused) {
  ASSERT_EQ(KLVcallbacksetfunc(env, lp, 2, generic_cb, nullptr), 0);
  EXPECT_TRUE(opt_has_generic_callback(lp));
  ASSERT_EQ(KLVsetlpcallbackfunc(env, legacy_cb, nullptr), 0);
  EXPECT_EQ(KLVlpopt(env, lp), KLVERR_CALLBACK_INCONSISTENT);
  EXPECT_EQ(count("KALVO Error  1060"), 1);
  ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
  // The generic callback alone: the primal simplex refuses it at the top level.
  errors.clear();
  EXPECT_EQ(KLVprimopt(env, lp), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(count("KALVO Error  1811"), 1);
}

TEST_F(ApiOptimize, BendersDecision) {
  klvenv *e = env;
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_BENDERSSTRATEGY, 1), 0);
  EXPECT_FALSE(opt_benders_applies(e, lp));  // an LP needs the partition annotation
  lp->probtype = LPTYPE_MILP;
  EXPECT_TRUE(opt_benders_applies(e, lp));   // strategy above 0 is enough for a MIP
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_BENDERSSTRATEGY, 0), 0);
  EXPECT_FALSE(opt_benders_applies(e, lp));
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_BENDERSSTRATEGY, -1), 0);
  EXPECT_FALSE(opt_benders_applies(e, lp));
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_BENDERSSTRATEGY, 3), 0);
  lp->probtype = LPTYPE_QP;
  EXPECT_FALSE(opt_benders_applies(e, lp));
  EXPECT_FALSE(opt_benders_applies(e, nullptr));
  lp->probtype = LPTYPE_LP;
}

TEST_F(ApiOptimize, MipoptWithBendersStrategyOnQpAnswers2004) {
  lp->probtype = LPTYPE_QP;
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_BENDERSSTRATEGY, 2), 0);
  int before = param_int(env, 2014);
  EXPECT_EQ(KLVmipopt(env, lp), KLVERR_NOT_FOR_BENDERS);
  EXPECT_EQ(count("KALVO Error  2004"), 1);
  EXPECT_EQ(param_int(env, 2014), before);
  lp->probtype = LPTYPE_LP;
}

TEST_F(ApiOptimize, WrapperChecksRunBeforeTheTrampoline) {
  EXPECT_EQ(KLVpreslvwrite(env, lp, "x.pre", nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEpreslvwritedev(env, lp, "x", nullptr, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVqpindefcertificate(env, lp, nullptr), KLVERR_NOT_QP);
  EXPECT_EQ(KLVtuneparam(env, lp, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                         nullptr, nullptr),
            KLVERR_BAD_ARGUMENT);
  int tunestat = 0;
  EXPECT_EQ(KLVtuneparamprobset(env, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, 0, nullptr, nullptr, &tunestat),
            KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(count("KALVO Error"), 5);
  // A network handle whose first word is not its own address.
  void *block[2] = {nullptr, nullptr};
  EXPECT_EQ(KLVNETprimopt(env, reinterpret_cast<KLVNETptr>(block)), KLVERR_NO_PROBLEM);
  // The pivots refuse a MIP before anything else runs.
  lp->probtype = LPTYPE_MILP;
  int row = 0;
  EXPECT_EQ(KLVpivotin(env, lp, &row, 1), KLVERR_NOT_FOR_MIP);
  lp->probtype = LPTYPE_LP;
}

}  // namespace
