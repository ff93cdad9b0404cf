#include <gtest/gtest.h>

#include <cstring>

#include "env/env.h"
#include "env/pool.h"
#include "kalvo.h"

namespace {

struct PoolTest : ::testing::Test {
  mem_allocator a;
  mem_pool *pool = nullptr;
  void SetUp() override { mem_allocator_init(&a); }
  void TearDown() override { pool_destroy(&a, &pool); }
};

TEST_F(PoolTest, UnitsAndSizeClasses) {
  ASSERT_EQ(pool_create(&a, &pool, 0, 0), 0);
  EXPECT_EQ(pool->next_chunk_units, 1);
  EXPECT_EQ(pool_units_for(pool, 40), 4);
  EXPECT_EQ(pool_units_for(pool, 50), 5);
  pool->pow2 = 1;
  EXPECT_EQ(pool_units_for(pool, 40), 4);
  EXPECT_EQ(pool_units_for(pool, 50), 8);
  pool->pow2 = 0;
  void *p = nullptr;
  ASSERT_EQ(pool_alloc(&a, pool, &p, 40), 0);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  ASSERT_NE(pool->chunks, nullptr);
  EXPECT_EQ(pool->next_chunk_units, 2048);  // first chunk 1024 units
}

TEST_F(PoolTest, ChunksDoubleUpToTheLimit) {
  ASSERT_EQ(pool_create(&a, &pool, 1024 * 16, 0), 0);
  void *p = nullptr;
  for (int i = 0; i < 3; i++) ASSERT_EQ(pool_alloc(&a, pool, &p, 1023 * 16 * (1 << i) - 16), 0);
  EXPECT_EQ(pool->next_chunk_units, 8192);
  ASSERT_EQ(pool_alloc(&a, pool, &p, (size_t)0x200000 * 16), 0);
  EXPECT_EQ(pool->next_chunk_units, 0x100000);
}

TEST_F(PoolTest, FreedBlocksComeBackLastFreedFirst) {
  ASSERT_EQ(pool_create(&a, &pool, 4096, 0), 0);
  void *x = nullptr, *y = nullptr, *z = nullptr;
  ASSERT_EQ(pool_alloc(&a, pool, &x, 40), 0);
  ASSERT_EQ(pool_alloc(&a, pool, &y, 40), 0);
  void *xs = x, *ys = y;
  pool_free(pool, &x);
  pool_free(pool, &y);
  EXPECT_EQ(x, nullptr);
  ASSERT_EQ(pool_alloc(&a, pool, &z, 40), 0);
  EXPECT_EQ(z, ys);
  ASSERT_EQ(pool_alloc(&a, pool, &z, 40), 0);
  EXPECT_EQ(z, xs);
}

TEST_F(PoolTest, ReallocKeepsBlockWithinItsUnits) {
  ASSERT_EQ(pool_create(&a, &pool, 4096, 0), 0);
  void *p = nullptr, *q = nullptr;
  ASSERT_EQ(pool_alloc(&a, pool, &p, 40), 0);
  memset(p, 7, 40);
  ASSERT_EQ(pool_realloc(&a, pool, p, &q, 48), 0);
  EXPECT_EQ(q, p);
  ASSERT_EQ(pool_realloc(&a, pool, q, &q, 500), 0);
  EXPECT_NE(q, p);
  EXPECT_EQ(((unsigned char *)q)[39], 7);
}

TEST_F(PoolTest, ResetReusesChunksAndMergeMovesThem) {
  ASSERT_EQ(pool_create(&a, &pool, 4096, 0), 0);
  void *p = nullptr;
  ASSERT_EQ(pool_alloc(&a, pool, &p, 100), 0);
  int64_t g = pool->chunks->units;
  pool_reset(pool);
  pool_chunk *before = pool->chunks;
  ASSERT_EQ(pool_alloc(&a, pool, &p, (size_t)(g - 1) * 16), 0);
  EXPECT_EQ(pool->chunks, before);

  mem_pool *other = nullptr;
  ASSERT_EQ(pool_create(&a, &other, 4096, 0), 0);
  ASSERT_EQ(pool_alloc(&a, other, &p, 100), 0);
  pool_merge(pool, other);
  EXPECT_EQ(other->chunks, nullptr);
  pool_destroy(&a, &other);
}

TEST(Recycler, GrowsReusedBlocks) {
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  mem_recycler *r = nullptr;
  ASSERT_EQ(mem_recycler_create(env, &r), 0);
  void *p = nullptr;
  ASSERT_EQ(mem_recycler_get(env, r, &p, 40, 0), 0);
  void *first = p;
  mem_recycler_put(r, &p);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(mem_recycler_get(env, r, &p, 100, 0), 0);
  EXPECT_EQ(((int64_t *)p)[-2], 8);  // capacity in units
  mem_recycler_put(r, &p);
  ASSERT_EQ(mem_recycler_get(env, r, &p, 64, 1), 0);
  for (int i = 0; i < 64; i++) EXPECT_EQ(((unsigned char *)p)[i], 0);
  EXPECT_NE(p, nullptr);
  (void)first;
  mem_recycler_put(r, &p);
  mem_recycler_destroy(env, &r);
  EXPECT_EQ(r, nullptr);
  env_destroy(&env);
}

}  // namespace
