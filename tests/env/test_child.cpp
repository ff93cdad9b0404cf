#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "env/callbacks.h"
#include "env/child.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/check.h"
#include "support/env_fixture.h"
#include "support/refusing_allocator.h"

namespace {

using kalvo_test::env_ptr;
using kalvo_test::open_env;

// Values a child takes from its parent; everything else starts at its default.
const int inherited[] = {KLV_PARAM_CLOCKTYPE, KLV_PARAM_RANDOMSEED, KLV_PARAM_PARALLELMODE,
                         KLV_PARAM_THREADS,   2014, 3026, 3041, 2189, 2200, 1145, 1504, 1505,
                         1506,                2213};

bool is_inherited(int number) {
  return std::find(std::begin(inherited), std::end(inherited), number) != std::end(inherited);
}

// Changes every parameter's value in place (raw, without range checks).  The
// API encoding is left alone: a child opens its converter with it.
void perturb_all(klvenv *env) {
  for (int i = 0; i < PARAM_TABLE_SIZE; i++) {
    const param_desc *d = &param_table[i];
    if (d->number == KLV_PARAM_APIENCODING) continue;
    switch (d->typeword & PARAM_TYPE_MASK) {
      case PARAM_TYPE_INT: *param_int_slot(env, d) += 1; break;
      case PARAM_TYPE_LONG: *param_long_slot(env, d) ^= 1; break;
      case PARAM_TYPE_DOUBLE: *param_dbl_slot(env, d) = *param_dbl_slot(env, d) * 2 + 1; break;
      case PARAM_TYPE_STRING: std::strcpy(param_str_slot(env, d), "zz"); break;
    }
  }
}

bool same_value(const klvenv *a, const klvenv *b, const param_desc *d) {
  switch (d->typeword & PARAM_TYPE_MASK) {
    case PARAM_TYPE_INT: return *param_int_slot(a, d) == *param_int_slot(b, d);
    case PARAM_TYPE_LONG: return *param_long_slot(a, d) == *param_long_slot(b, d);
    case PARAM_TYPE_DOUBLE: return *param_dbl_slot(a, d) == *param_dbl_slot(b, d);
    default: return std::strcmp(param_str_slot(a, d), param_str_slot(b, d)) == 0;
  }
}

TEST(ChildEnv, InheritsExactlyTheListedValues) {
  env_ptr parent = open_env(), reference = open_env();
  perturb_all(parent.get());
  int st = -1;
  klvenv *child = env_create_child(parent.get(), 1, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(st, 0);
  for (int i = 0; i < PARAM_TABLE_SIZE; i++) {
    const param_desc *d = &param_table[i];
    if (d->number == KLV_PARAM_CPUMASK) continue;
    const klvenv *expected = is_inherited(d->number) ? parent.get() : reference.get();
    EXPECT_TRUE(same_value(child, expected, d)) << "parameter " << d->number;
  }
  EXPECT_STREQ(param_str(child, KLV_PARAM_CPUMASK), "badmask");
  EXPECT_EQ(child->random_state, (uint64_t)param_int(parent.get(), KLV_PARAM_RANDOMSEED));

  // Linkage: on the parent's list, kind 2, sharing the parent's clock and mutex.
  EXPECT_EQ(child->parent, parent.get());
  EXPECT_EQ(child->kind, ENV_KIND_CHILD);
  EXPECT_EQ(parent->obj_count, 1);
  EXPECT_EQ(parent->obj_head, &child->own_node);
  EXPECT_EQ(child->own_node.kind, ENV_OBJ_CHILD);
  EXPECT_EQ(child->own_node.owner, nullptr);
  EXPECT_EQ(env_clock(child), env_clock(parent.get()));
  EXPECT_EQ(child->allocator, parent->allocator);
  EXPECT_EQ(env_check(child, nullptr), 0);  // kind 2 is never refused

  env_close_child(parent.get(), &child);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(parent->obj_count, 0);
}

TEST(ChildEnv, AuxRootThreadsAndHidden2177FollowOnlyTheirTriggerValues) {
  env_ptr parent = open_env();
  *param_int_slot(parent.get(), param_lookup(KLV_PARAM_AUXROOTTHREADS)) = -1;
  *param_int_slot(parent.get(), param_lookup(2177)) = 0;
  int st = 0;
  klvenv *child = env_create_child(parent.get(), 0, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(param_int(child, KLV_PARAM_AUXROOTTHREADS), -1);
  EXPECT_EQ(param_int(child, 2177), 0);
  EXPECT_EQ(child->chan_error, nullptr);  // not thread-safe: no channels
  env_close_child(parent.get(), &child);

  *param_int_slot(parent.get(), param_lookup(KLV_PARAM_AUXROOTTHREADS)) = 3;
  child = env_create_child(parent.get(), 0, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(param_int(child, KLV_PARAM_AUXROOTTHREADS), 0);
  env_close_child(parent.get(), &child);
}

TEST(ChildEnv, ClosingThroughTheApiIsRefusedAndNullsTheHandle) {
  env_ptr parent = open_env();
  int st = 0;
  klvenv *child = env_create_child(parent.get(), 1, &st);
  ASSERT_NE(child, nullptr);
  KLVENVptr handle = child;
  EXPECT_EQ(KLVcloseKALVO(&handle), KLVERR_CANT_CLOSE_CHILD);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(parent->obj_count, 1);  // still alive on the parent's list
  EXPECT_TRUE(env_is_valid(child));
  env_close_child(parent.get(), &child);
  env_close_child(parent.get(), &child);  // a null child is nothing
  EXPECT_EQ(parent->obj_count, 0);
}

TEST(ChildEnv, DestroyedChildHandsBackFlagsAndLockWait) {
  env_ptr parent = open_env();
  parent->flags = 2;
  parent->lock_wait = 1.5;
  int st = 0;
  klvenv *child = env_create_child(parent.get(), 1, &st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->flags, 2u);
  child->flags |= 1;
  child->lock_wait = 0.25;
  env_close_child(parent.get(), &child);
  EXPECT_EQ(parent->flags, 3u);
  EXPECT_DOUBLE_EQ(parent->lock_wait, 1.75);
}

TEST(ChildEnv, CloneCopiesParametersAndKeepsOrDropsCallbacks) {
  env_ptr parent = open_env();
  int tag = 0;
  auto fn = reinterpret_cast<void *>(+[](const klvenv *, void *, int, void *) { return 0; });
  cb_set_lp(parent.get(), fn, &tag);
  cb_set_info(parent.get(), fn, &tag);
  ASSERT_EQ(param_set_int(parent.get(), KLV_PARAM_ADVIND, 2), 0);
  parent->cbctx.threads = 7;

  int st = 0;
  klvenv *kept = env_clone(parent.get(), 1, 1, 1, &st);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, ENV_KIND_ORDINARY);
  EXPECT_EQ(param_int(kept, KLV_PARAM_ADVIND), 2);
  EXPECT_EQ(kept->pgen->lp_callback.fn, fn);
  EXPECT_EQ(kept->cbctx.threads, 7);

  klvenv *dropped = env_clone(parent.get(), 0, 1, 0, &st);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->kind, ENV_KIND_CHILD);
  EXPECT_EQ(param_int(dropped, KLV_PARAM_ADVIND), 2);
  EXPECT_EQ(dropped->pgen->lp_callback.fn, nullptr);
  EXPECT_EQ(dropped->pmip->info_callback.fn, nullptr);
  EXPECT_EQ(dropped->cbctx.threads, 0);
  EXPECT_EQ(parent->obj_count, 2);
  env_close_child(parent.get(), &kept);
  env_close_child(parent.get(), &dropped);
}

TEST(ChildEnv, CloneArrayGivesEachWorkerItsOwnClockThreadAndSeed) {
  env_ptr parent = open_env();
  ASSERT_EQ(param_set_int(parent.get(), KLV_PARAM_RANDOMSEED, 1000), 0);
  ASSERT_EQ(param_set_int(parent.get(), KLV_PARAM_CLOCKTYPE, 0), 0);
  ASSERT_EQ(param_set_int(parent.get(), KLV_PARAM_THREADS, 4), 0);
  auto fn = reinterpret_cast<void *>(+[](const klvenv *, void *, int, void *) { return 0; });
  cb_set_info(parent.get(), fn, nullptr);
  detclock *pc = env_clock(parent.get());
  pc->counter = 5000;

  env_clone_set *set = nullptr;
  ASSERT_EQ(env_clone_array(parent.get(), 3, &set), 0);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 3);
  EXPECT_EQ(pc->counter, 5000u + 12);  // 4 units per clone
  for (int i = 0; i < 3; i++) {
    klvenv *c = set->clones[i];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->thread_number, i);
    EXPECT_EQ(param_int(c, KLV_PARAM_RANDOMSEED), 1000 + i);
    EXPECT_EQ(c->random_state, (uint64_t)(1000 + i));
    EXPECT_EQ(param_int(c, KLV_PARAM_THREADS), 1);
    EXPECT_EQ(param_int(c, KLV_PARAM_CLOCKTYPE), 2);
    EXPECT_EQ(c->pgen->logfile, nullptr);
    EXPECT_NE(env_clock(c), pc);
    EXPECT_EQ(env_clock(c)->counter, 5000u);
    for (int j = 0; j < i; j++) EXPECT_NE(env_clock(c), env_clock(set->clones[j]));
    // Only the first worker keeps the informational callback.
    EXPECT_EQ(c->pmip->info_callback.fn, i == 0 ? fn : nullptr);
    EXPECT_EQ(c->kind, i == 0 ? ENV_KIND_ORDINARY : ENV_KIND_CHILD);
  }
  EXPECT_EQ(parent->obj_count, 3);

  detclock_charge(env_clock(set->clones[0]), 10);
  detclock_charge(env_clock(set->clones[1]), 700);
  detclock_charge(env_clock(set->clones[2]), 30);
  env_free_clone_array(parent.get(), &set);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(parent->obj_count, 0);
  EXPECT_EQ(pc->counter, 5700u + 3);  // raised to the largest clone, then one unit per slot
}

TEST(ChildEnv, FreeingClonesNeverLowersTheParentCounter) {
  env_ptr parent = open_env();
  env_clone_set *set = nullptr;
  ASSERT_EQ(env_clone_array(parent.get(), 2, &set), 0);
  detclock *pc = env_clock(parent.get());
  pc->counter += 1000000;
  uint64_t before = pc->counter;
  env_free_clone_array(parent.get(), &set);
  EXPECT_EQ(pc->counter, before + 2);
  env_free_clone_array(parent.get(), &set);  // null array: nothing
  EXPECT_EQ(pc->counter, before + 2);
}

TEST(ChildEnv, EmptyCloneArrayChargesNothingAndReplacingFreesTheOld) {
  env_ptr parent = open_env();
  detclock *pc = env_clock(parent.get());
  uint64_t before = pc->counter;
  env_clone_set *set = nullptr;
  ASSERT_EQ(env_clone_array(parent.get(), 0, &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 0);
  EXPECT_EQ(pc->counter, before);
  ASSERT_EQ(env_clone_array(parent.get(), 2, &set), 0);  // frees the empty one first
  EXPECT_EQ(set->count, 2);
  EXPECT_EQ(parent->obj_count, 2);
  EXPECT_EQ(env_clone_array(parent.get(), -1, &set), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(parent->obj_count, 0);
}

TEST(ChildEnv, FailedCloneArraysLeaveNothingBehind) {
  kalvo_test::budget_allocator alloc;
  int st = -1;
  KLVENVptr parent = KLVEopenKALVOallocator(alloc.api(), &st);
  ASSERT_NE(parent, nullptr);
  detclock *pc = env_clock(parent);
  bool succeeded = false;
  for (long budget = 0; budget < 2000 && !succeeded; budget++) {
    uint64_t before = pc->counter;
    env_clone_set *set = nullptr;
    alloc.budget = budget;
    st = env_clone_array(parent, 3, &set);
    alloc.budget = -1;
    if (st == 0) {
      succeeded = true;
      EXPECT_EQ(pc->counter, before + 12);
      env_free_clone_array(parent, &set);
      break;
    }
    // A failed child creation comes back negated (reported on the parent).
    EXPECT_EQ(std::abs(st), KLVERR_NO_MEMORY) << budget;
    if (budget == 0) {
      EXPECT_EQ(st, KLVERR_NO_MEMORY);
    }
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(parent->obj_count, 0);
    // Nothing is charged when the array itself was refused; after a failed
    // clone, freeing the partial array costs one unit per slot and the
    // failure one more.
    EXPECT_EQ(pc->counter, before + (budget == 0 ? 0 : 6)) << budget;
  }
  EXPECT_TRUE(succeeded);
  KLVcloseKALVO(&parent);
}

TEST(ChildEnv, ParameterSnapshotsRestoreWithoutTicks) {
  env_ptr env = open_env();
  klvenv *e = env.get();
  ASSERT_EQ(param_set_dbl(e, KLV_PARAM_EPOPT, 1e-7), 0);
  ASSERT_EQ(param_set_int(e, KLV_PARAM_RANDOMSEED, 42), 0);
  auto fn = reinterpret_cast<void *>(+[](const klvenv *, void *, int, void *) { return 0; });
  cb_set_info(e, fn, nullptr);

  env_params_saved *saved = nullptr;
  ASSERT_EQ(env_params_save(e, &saved), 0);
  ASSERT_EQ(param_set_dbl(e, KLV_PARAM_EPOPT, 1e-3), 0);
  ASSERT_EQ(param_set_int(e, KLV_PARAM_RANDOMSEED, 7), 0);
  random_next(e);
  cb_clear_info_callbacks(e);  // kind 2
  ASSERT_EQ(e->kind, ENV_KIND_CHILD);

  uint64_t before = env_clock(e)->counter;
  env_params_restore(e, saved);
  EXPECT_EQ(env_clock(e)->counter, before);
  EXPECT_EQ(env_clock(e), e->clock->owned);  // the clock runs again
  EXPECT_DOUBLE_EQ(param_dbl(e, KLV_PARAM_EPOPT), 1e-7);
  EXPECT_EQ(param_int(e, KLV_PARAM_RANDOMSEED), 42);
  EXPECT_EQ(e->random_state, 42u);  // the seed's side effect follows
  EXPECT_EQ(e->pmip->info_callback.fn, fn);
  EXPECT_EQ(e->kind, ENV_KIND_ORDINARY);

  env_params_restore(e, nullptr);  // nothing
  env_params_discard(e, &saved);
  EXPECT_EQ(saved, nullptr);
  env_params_discard(e, &saved);
}

TEST(ChildEnv, CopyTolerancesCopiesOnlyTheNumericalSettings) {
  env_ptr from = open_env(), to = open_env();
  ASSERT_EQ(param_set_dbl(from.get(), KLV_PARAM_EPOPT, 1e-8), 0);
  ASSERT_EQ(param_set_dbl(from.get(), KLV_PARAM_EPINT, 0.25), 0);
  ASSERT_EQ(param_set_dbl(from.get(), 3032, 0.5), 0);
  ASSERT_EQ(param_set_dbl(from.get(), KLV_PARAM_NETEPRHS, 1e-9), 0);
  ASSERT_EQ(param_set_int(from.get(), KLV_PARAM_ADVIND, 2), 0);
  env_copy_tolerances(to.get(), from.get());
  EXPECT_DOUBLE_EQ(param_dbl(to.get(), KLV_PARAM_EPOPT), 1e-8);
  EXPECT_DOUBLE_EQ(param_dbl(to.get(), KLV_PARAM_EPINT), 0.25);
  EXPECT_DOUBLE_EQ(param_dbl(to.get(), 3032), 0.5);
  EXPECT_DOUBLE_EQ(param_dbl(to.get(), KLV_PARAM_NETEPRHS), 1e-9);
  EXPECT_EQ(param_int(to.get(), KLV_PARAM_ADVIND), 1);
}

}  // namespace
