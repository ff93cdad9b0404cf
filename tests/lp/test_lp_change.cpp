// Kinds of change: each kind discards exactly the derived data its row of the
// table names.  A problem is given one of every derived record; after the
// kind runs, what is left is compared with a model that applies the table's
// steps in order.
#include <gtest/gtest.h>

#include <string>

#include "lp_derived_model.h"

namespace {

using namespace lp_derived;

struct KindsOfChange : derived_fixture {};

TEST_F(KindsOfChange, EachKindDiscardsExactlyItsSteps) {
  for (int kind = 0; kind <= LPCHG_COUNT + 1; kind++) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    klvlp *lp = populated();
    derived expected = observe(lp);
    if (kind >= 1 && kind <= LPCHG_COUNT) apply_all(expected, steps_of(kind));
    lp_discard_derived(h.env, lp, kind);
    derived got = observe(lp);
    EXPECT_EQ(got, expected);
    lp_free(h.env, &lp);
    ASSERT_EQ(h.env->obj_count, 0);
    if (shared) {
      pthread_mutex_destroy(&shared->mutex);
      env_free(h.env, shared);
      shared = nullptr;
    }
  }
}

TEST_F(KindsOfChange, NoStartGoesDownTheChainOfFixedProblems) {
  int st = 0;
  klvlp *top = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  klvlp *mid = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  klvlp *bottom = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  top->probtype = LPTYPE_FIXEDMILP;
  mid->probtype = LPTYPE_FIXEDMILP;
  top->fixed_lp = mid;
  mid->fixed_lp = bottom;
  for (klvlp *lp : {top, mid, bottom}) ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
  lp_discard_derived(h.env, top, LPCHG_NOSTART);
  EXPECT_EQ(top->fixed_lp, mid);
  EXPECT_EQ(mid->fixed_lp, bottom);
  EXPECT_EQ(top->warmstart, nullptr);
  EXPECT_EQ(mid->warmstart, nullptr);
  EXPECT_EQ(bottom->warmstart, nullptr);
  (void)st;
  lp_free(h.env, &top);
  EXPECT_EQ(h.env->obj_count, 0);
}

TEST_F(KindsOfChange, FixedProblemHandsItsStartAndCallbackToTheOwner) {
  klvlp *lp = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  klvlp *fixed = lp_fixture::build(h.env, lp_fixture::simple("LG", 2));
  lp->fixed_lp = fixed;
  ASSERT_EQ(lp_new_warmstart(h.env, fixed), 0);
  fixed->warmstart->cstat = (int *)env_calloc(h.env, fixed->data->colspace, sizeof(int));
  fixed->warmstart->rstat = (int *)env_calloc(h.env, fixed->data->rowspace, sizeof(int));
  fixed->warmstart->rstat[1] = 1;
  fixed->gcb_own.gcb_mask = 42;
  lp_discard_derived(h.env, lp, LPCHG_BOUNDS);
  EXPECT_EQ(lp->fixed_lp, nullptr);
  ASSERT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp->warmstart->rstat[1], 1);
  EXPECT_EQ(lp->gcb_own.gcb_mask, 42);
  EXPECT_EQ(h.env->obj_count, 1);
  lp_free(h.env, &lp);
}

TEST_F(KindsOfChange, UnusedStartFollowsTheAdvanceParameter) {
  klvlp *lp = populated();
  lp->mip->starts = record<mipstart_store>();
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 1), 0);
  lp_discard_unused_start(h.env, lp);
  EXPECT_NE(lp->warmstart, nullptr);  // advanced start kept
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 0), 0);
  uint64_t before = env_clock(h.env)->counter;
  lp_discard_unused_start(h.env, lp);
  EXPECT_EQ(env_clock(h.env)->counter, before);  // not counted
  EXPECT_EQ(lp->warmstart, nullptr);
  EXPECT_NE(lp->fixed_lp, nullptr);  // kind 66 keeps the fixed problem
  EXPECT_NE(lp->mip->order, nullptr);
  EXPECT_EQ(lp->mip->starts, nullptr);
  lp_free(h.env, &lp);
}

}  // namespace
