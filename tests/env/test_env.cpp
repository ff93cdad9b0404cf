#include <gtest/gtest.h>

#include <cstdlib>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/check.h"

namespace {

TEST(Environment, OpenAndClose) {
  int st = -1;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(env->magic1, KLVENV_MAGIC1);
  EXPECT_EQ(env->magic2, KLVENV_MAGIC2);
  EXPECT_EQ(env_from_handle(env), env);
  EXPECT_STREQ(env->product_tag, "KALVOMIPQCQ 12080000");
  EXPECT_TRUE(env_is_valid(env));
  EXPECT_EQ(env_check(env, nullptr), 0);
  EXPECT_EQ(env->thread_limit, 2100000000);
  // The random words follow the seed parameter once the defaults are in.
  EXPECT_EQ(env->random_state, 201709013u);
  EXPECT_EQ(env->random_seed, 201709013u);
  EXPECT_NE(env->chan_error, nullptr);
  EXPECT_EQ(env_close(&env), 0);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(env_close(&env), KLVERR_NO_ENVIRONMENT);
}

TEST(Environment, NullStatusPointerCreatesNothing) {
  EXPECT_EQ(env_create(nullptr, 1, 1, nullptr, nullptr), nullptr);
  klvenv *env = env_open_default(nullptr);
  ASSERT_NE(env, nullptr);
  env_destroy(&env);
}

TEST(Environment, ChildrenInheritAndAreDestroyedWithTheParent) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  *param_int_slot(env, param_lookup(KLV_PARAM_RANDOMSEED)) = 77;
  *param_int_slot(env, param_lookup(KLV_PARAM_ADVIND)) = 2;
  klvenv *child = env_create(&st, 0, 1, env, nullptr);
  ASSERT_NE(child, nullptr) << st;
  child->own_node.object = child;
  child->own_node.kind = ENV_OBJ_CHILD;
  env_link_object(env, &child->own_node);
  child->parent = env;
  EXPECT_EQ(param_int(child, KLV_PARAM_RANDOMSEED), 77);
  EXPECT_EQ(param_int(child, KLV_PARAM_ADVIND), 1);  // not inherited
  EXPECT_EQ(child->random_state, 77u);
  EXPECT_STREQ(param_str(child, KLV_PARAM_CPUMASK), "badmask");
  EXPECT_EQ(env_root(child, nullptr), env);
  EXPECT_EQ(env_close(&child), KLVERR_CANT_CLOSE_CHILD);
  EXPECT_EQ(env->obj_count, 1);
  child->kind = ENV_KIND_INFOCALLBACK;
  EXPECT_EQ(env_check(child, nullptr), KLVERR_IN_INFOCALLBACK);
  env_destroy(&env);  // frees the child too (checked by the sanitizer build)
}

TEST(Environment, ObjectListMovesOwnership) {
  int st = 0;
  klvenv *a = env_open_default(&st);
  klvenv *b = env_open_default(&st);
  ASSERT_TRUE(a && b);
  env_object_node n1{}, n2{};
  n1.kind = 1;
  n2.kind = 4;
  env_link_object(a, &n1);
  env_link_object(a, &n2);
  EXPECT_EQ(a->obj_count, 2);
  env_move_objects_by_kind(a, 1 << 1, b);
  EXPECT_EQ(a->obj_count, 1);
  EXPECT_EQ(b->obj_count, 1);
  EXPECT_EQ(n1.owner, b);
  env_owned_object_head obj{&obj, b};
  EXPECT_EQ(env_check(b, &obj), 0);
  EXPECT_EQ(env_check(a, &obj), KLVERR_LP_NOT_IN_ENVIRONMENT);
  env_unlink_object(a, &n2);
  env_unlink_object(b, &n1);
  env_unlink_object(b, &n1);  // not listed: nothing happens
  EXPECT_EQ(a->obj_count, 0);
  EXPECT_EQ(b->obj_count, 0);
  env_destroy(&a);
  env_destroy(&b);
}

TEST(Environment, EnvCheckRefusesDamagedRecords) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  EXPECT_EQ(env_check(nullptr, nullptr), KLVERR_NO_ENVIRONMENT);
  auto *saved = env->pgen;
  env->pgen = nullptr;
  EXPECT_EQ(env_check(env, nullptr), KLVERR_NO_ENVIRONMENT);
  env->pgen = saved;
  env->self2 = nullptr;
  EXPECT_EQ(env_check(env, nullptr), KLVERR_NO_ENVIRONMENT);
  env->self2 = env;
  env_destroy(&env);
}

TEST(Random, GeneratorSequences) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  random_set_state(env, 1);
  uint64_t s = 6364136223846793005ULL + 1442695040888963407ULL;
  double expect = (double)((s >> 32) & 0x7fffffff) * 0x1p-31;
  EXPECT_EQ(random_next(env), expect);
  random_reset(env);
  EXPECT_EQ(env->random_state, 201709013u);
  double seq[9];
  for (double &x : seq) x = random_next(env);
  random_reset(env);
  double fill[9];
  random_fill(env, 9, fill);
  for (int i = 0; i < 9; i++) EXPECT_EQ(fill[i], seq[i]);
  uint64_t w = 1;
  EXPECT_EQ(random_state_next_15bit(&w), (int)(((1ULL * 1103515245ULL + 12345ULL) >> 16) & 0x7fff));
  env_destroy(&env);
}

TEST(Names, DefaultNames) {
  char buf[32];
  EXPECT_STREQ(util_colname_or_default(nullptr, 3, 0, buf), "x1");
  EXPECT_STREQ(util_colname_or_default(nullptr, 3, 3, buf), "");
  EXPECT_STREQ(util_rowname_or_default(nullptr, 3, 0, buf), "c1");
}

}  // namespace
