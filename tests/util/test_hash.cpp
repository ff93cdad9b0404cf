// Indexed 64-bit priority heap and chained hash index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "util/hash.h"
#include "support/env_fixture.h"

namespace {

using HashEnvTest = kalvo_test::EnvTest;

// Checks heap order and the position array.
void expect_heap(const heap_prio64 *h) {
  for (int64_t p = 0; p < h->count; ++p) {
    EXPECT_EQ(h->positions[h->heap[p]], p);
    if (p > 0) {
      EXPECT_LE(h->keys[h->heap[(p + 1) / 2 - 1]], h->keys[h->heap[p]]);
    }
  }
}

// ---------------------------------------------------------------- heap_prio64

TEST_F(HashEnvTest, HeapEqualKeysKeepTheEarlierItemOnTop) {
  int st = -1;
  heap_prio64 *h = heap_prio64_create(env, 16, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(h->heap[0], -1);
  for (int64_t item : {7, 3, 9}) ASSERT_EQ(heap_prio64_insert(env, h, item, 5.0), 0);
  EXPECT_EQ(h->heap[0], 7);
  EXPECT_EQ(heap_prio64_mem_size(h), 24 * 16);
  heap_prio64_free(env, &h);
  EXPECT_EQ(h, nullptr);
  heap_prio64_free(env, &h);
}

TEST_F(HashEnvTest, HeapGrowth) {
  heap_prio64 *h = heap_prio64_create(env, 4, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(heap_prio64_insert(env, h, 10, 1.0), 0);
  EXPECT_EQ(h->capacity, 13);
  heap_prio64_free(env, &h);
  h = heap_prio64_create(env, 0, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(heap_prio64_insert(env, h, 0, 1.0), 0);
  EXPECT_EQ(h->capacity, 1);
  EXPECT_EQ(heap_prio64_insert(env, h, -1, 1.0), KLVERR_INDEX_RANGE);
  heap_prio64_free(env, &h);
}

TEST_F(HashEnvTest, HeapRemovalAndKeyChanges) {
  heap_prio64 *h = heap_prio64_create(env, 8, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(heap_prio64_insert(env, h, 2, 4.0), 0);
  heap_prio64_remove(h, 2, -9.0);
  EXPECT_EQ(h->count, 0);
  EXPECT_EQ(h->positions[2], -1);
  EXPECT_EQ(h->keys[2], -9.0);
  heap_prio64_remove(h, 2, 0.0);  // not in the heap: nothing
  heap_prio64_remove(h, 99, 0.0);
  EXPECT_EQ(h->count, 0);

  // Against a sorted reference under random operations.
  std::mt19937_64 rng(12345);
  std::vector<double> ref(200, -1);
  for (int step = 0; step < 3000; ++step) {
    int64_t item = (int64_t)(rng() % 200);
    double key = (double)(rng() % 50);
    switch (rng() % 3) {
      case 0:
        ASSERT_EQ(heap_prio64_insert(env, h, item, key), 0);
        ref[item] = key;
        break;
      case 1:
        heap_prio64_update(h, item, key);
        if (ref[item] >= 0) ref[item] = key;
        break;
      default:
        heap_prio64_remove(h, item, 0.0);
        ref[item] = -1;
    }
    int64_t n = std::count_if(ref.begin(), ref.end(), [](double k) { return k >= 0; });
    ASSERT_EQ(h->count, n);
    if (n) {
      EXPECT_EQ(h->keys[h->heap[0]], *std::min_element(ref.begin(), ref.end(), [](double a, double b) {
        return (a >= 0 ? a : 1e9) < (b >= 0 ? b : 1e9);
      }));
    }
  }
  expect_heap(h);
  std::vector<heap_prio64_pair> pairs((size_t)h->count);
  detclock clock{};
  heap_prio64_export(h, pairs.data(), &clock);
  EXPECT_EQ(clock.counter, 3 * (uint64_t)h->count);
  for (int64_t p = 0; p < h->count; ++p) {
    EXPECT_EQ(pairs[p].item, h->heap[p]);
    EXPECT_EQ(pairs[p].key, h->keys[h->heap[p]]);
  }
  // Shrinking below an item still held is refused; growing keeps the content.
  EXPECT_EQ(heap_prio64_reserve(env, h, 1), KLVERR_INDEX_RANGE);
  ASSERT_EQ(heap_prio64_reserve(env, h, 500), 0);
  expect_heap(h);
  heap_prio64_clear(h);
  EXPECT_EQ(h->count, 0);
  heap_prio64_free(env, &h);
}

// ---------------------------------------------------------------- hash_index

int32_t str_hash(void *, const void *key, int32_t nb) {
  const char *s = *(const char *const *)key;
  uint32_t h = 0;
  while (*s) h = h * 31 + (unsigned char)*s++;
  return (int32_t)(h % (uint32_t)nb);
}
int str_eq(void *, const void *a, const void *b) {
  return std::strcmp(*(const char *const *)a, *(const char *const *)b) == 0;
}
// Everything in one bucket: chains are long and their order shows.
int32_t one_bucket(void *, const void *, int32_t) { return 0; }
int32_t int_hash(void *, const void *key, int32_t nb) {
  return (int32_t)((uint32_t) * (const int32_t *)key % (uint32_t)nb);
}
int int_eq(void *, const void *a, const void *b) {
  return *(const int32_t *)a == *(const int32_t *)b;
}

TEST(HashBuckets, CountFromCapacity) {
  EXPECT_EQ(hash_bucket_count(0), 1021);
  EXPECT_EQ(hash_bucket_count(100), 1021);
  EXPECT_EQ(hash_bucket_count(3000), 8191);
  EXPECT_EQ(hash_bucket_count(INT32_MAX), 1073741788);
}

TEST_F(HashEnvTest, HashCreateFindInsertAndGrowth) {
  int st = -1;
  hash_index *h = hash_create(env, nullptr, str_hash, str_eq, 100, 2, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(h->nbuckets, 1021);
  EXPECT_EQ(h->tag, 2);
  EXPECT_EQ(hash_find(nullptr, "a"), -1);
  EXPECT_EQ(hash_find(h, "a"), -1);
  ASSERT_EQ(hash_insert(env, h, "alpha", 3), 0);
  ASSERT_EQ(hash_insert(env, h, "beta", 150), 0);
  EXPECT_EQ(h->capacity, 200);
  ASSERT_EQ(hash_insert(env, h, "gamma", 500), 0);
  EXPECT_EQ(h->capacity, 501);
  ASSERT_EQ(hash_insert(env, h, "omega", 5000), 0);  // bucket count follows the capacity
  EXPECT_EQ(h->nbuckets, 8191);
  EXPECT_EQ(hash_find(h, "alpha"), 3);
  EXPECT_EQ(hash_find(h, "beta"), 150);
  EXPECT_EQ(hash_find(h, "gamma"), 500);
  EXPECT_EQ(hash_find(h, "omega"), 5000);
  // Equal keys: the one entered last is found.
  ASSERT_EQ(hash_insert(env, h, "alpha", 7), 0);
  EXPECT_EQ(hash_find(h, "alpha"), 7);
  hash_remove(h, 7);
  EXPECT_EQ(hash_find(h, "alpha"), 3);
  EXPECT_EQ(hash_insert(env, h, "x", INT32_MAX), KLVERR_LIMITS_TOO_BIG);
  hash_remove_from(h, 0);
  for (const char *k : {"alpha", "beta", "gamma", "omega"}) EXPECT_EQ(hash_find(h, k), -1);
  for (int32_t i = 0; i < h->capacity; ++i) EXPECT_FALSE(hash_is_used(h, i));
  hash_free(env, &h);
  EXPECT_EQ(h, nullptr);
}

TEST_F(HashEnvTest, HashMoveRekeyAndSetKey) {
  hash_index *h = hash_create(env, nullptr, one_bucket, str_eq, 4, 0, nullptr);
  ASSERT_NE(h, nullptr);
  char a[] = "a", b[] = "b", c[] = "c";
  ASSERT_EQ(hash_insert(env, h, a, 0), 0);
  ASSERT_EQ(hash_insert(env, h, b, 1), 0);
  ASSERT_EQ(hash_insert(env, h, c, 2), 0);
  // Chain head is the last insert: c, b, a.  Moving b keeps its chain place.
  ASSERT_EQ(hash_move(env, h, 1, 9), 0);
  EXPECT_EQ(hash_find(h, "b"), 9);
  EXPECT_FALSE(hash_is_used(h, 1));
  EXPECT_EQ(h->entries[h->buckets[0]].item, 2);
  EXPECT_EQ(h->entries[h->entries[h->buckets[0]].next].item, 9);
  // Rekey within the same bucket keeps the place in the chain.
  char z[] = "z";
  hash_rekey(h, z, 9);
  EXPECT_EQ(hash_find(h, "z"), 9);
  EXPECT_EQ(hash_find(h, "b"), -1);
  EXPECT_EQ(h->entries[h->entries[h->buckets[0]].next].item, 9);
  // set_key: the key's storage moved.
  char moved[] = "a";
  hash_set_key(h, moved, 0);
  EXPECT_EQ(h->entries[0].key.ptr, moved);
  EXPECT_EQ(hash_find(h, "a"), 0);
  hash_remove_from(h, 2);
  EXPECT_EQ(hash_find(h, "c"), -1);
  EXPECT_EQ(hash_find(h, "z"), -1);
  EXPECT_EQ(hash_find(h, "a"), 0);
  hash_free(env, &h);
}

TEST_F(HashEnvTest, HashRekeyToAnotherBucketAndIntKeys) {
  hash_index *h = hash_create(env, nullptr, str_hash, str_eq, 8, 0, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(hash_insert(env, h, "first", 1), 0);
  hash_rekey(h, "second", 1);
  EXPECT_EQ(hash_find(h, "first"), -1);
  EXPECT_EQ(hash_find(h, "second"), 1);
  ASSERT_EQ(hash_reserve(env, h, 40), 0);
  EXPECT_GE(h->capacity, 41);
  EXPECT_EQ(hash_find(h, "second"), 1);
  hash_free(env, &h);

  hash_index *hi = hash_create(env, nullptr, int_hash, int_eq, 0, 3, nullptr);
  ASSERT_NE(hi, nullptr);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(hash_insert_int(env, hi, i * 7919, i), 0);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(hash_find_int(hi, i * 7919), i);
  EXPECT_EQ(hash_find_int(hi, 1), -1);
  hash_free(env, &hi);
}

}  // namespace
