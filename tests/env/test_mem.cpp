#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/mem.h"
#include "kalvo.h"

namespace {

// An allocator that hands out blocks at a chosen offset from a 16-byte
// boundary and can be told to refuse.
struct test_alloc {
  mem_allocator a;
  int refuse = 0;
  size_t offset = 0;
  std::vector<void *> live;
};
void *t_alloc(void *self, size_t n) {
  auto *t = (test_alloc *)self;
  if (t->refuse > 0) {
    t->refuse--;
    return nullptr;
  }
  char *p = (char *)aligned_alloc(16, ((n + t->offset + 15) / 16) * 16 + 16);
  t->live.push_back(p);
  return p + t->offset;
}
void *t_calloc(void *self, size_t c, size_t n) {
  void *p = t_alloc(self, c * n);
  if (p) memset(p, 0, c * n);
  return p;
}
void *t_realloc(void *, void *, size_t) { return nullptr; }
void t_free(void *self, void *p) {
  auto *t = (test_alloc *)self;
  for (auto &q : t->live)
    if ((char *)q + t->offset == p) {
      free(q);
      q = nullptr;
      return;
    }
  ADD_FAILURE() << "freed a block that was not handed out";
}
test_alloc make(size_t offset) {
  test_alloc t;
  t.a = {nullptr, t_alloc, t_calloc, nullptr, t_realloc, t_free, 0};
  t.offset = offset;
  return t;
}

TEST(MemLayer, BlocksAreAlignedAndRecordTheirDistance) {
  for (size_t off : {0, 1, 8, 15}) {
    test_alloc t = make(off);
    t.a.self = &t;
    void *p = mem_alloc(&t.a, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    unsigned d = ((unsigned char *)p)[-1];
    EXPECT_EQ(d, off == 0 ? 16u : 16u - off);
    mem_free(&t.a, p);
  }
}

TEST(MemLayer, AlignedBlocksAndRealloc) {
  mem_allocator a;
  mem_allocator_init(&a);
  for (size_t al : {16, 32, 128}) {
    void *p = mem_alloc_aligned(&a, al, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % al, 0u);
    mem_free(&a, p);
  }
  EXPECT_EQ(mem_realloc(&a, nullptr, 10), nullptr);
  auto *p = (int *)mem_alloc(&a, 4 * sizeof(int));
  for (int i = 0; i < 4; i++) p[i] = i + 1;
  p = (int *)mem_realloc(&a, p, 100000 * sizeof(int));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(p[i], i + 1);
  mem_free(&a, p);
  auto *z = (unsigned char *)mem_calloc(&a, 7, 9);
  for (int i = 0; i < 63; i++) EXPECT_EQ(z[i], 0);
  mem_free(&a, z);
  EXPECT_EQ(mem_calloc(&a, SIZE_MAX / 2, 4), nullptr);
}

TEST(MemLayer, SizeAccumulation) {
  uint64_t acc = 0;
  EXPECT_EQ(mem_size_add(&acc, {{8, 3}, {4, 5}}), 1);
  EXPECT_EQ(acc, 64u);
  EXPECT_EQ(mem_size_add(&acc, {{8, -1}}), 0);
  EXPECT_EQ(acc, ~uint64_t(0));
  EXPECT_EQ(mem_size_add(&acc, {{1, 1}}), 0);
  acc = 0;
  EXPECT_EQ(mem_size_add(&acc, {{8, INT64_MAX / 4}}), 0);
}

TEST(MemLayer, WidthConversions) {
  int out = 7;
  EXPECT_EQ(util_int64_to_int(-2147483648LL, &out), 0);
  EXPECT_EQ(out, INT_MIN);
  EXPECT_EQ(util_int64_to_int(1LL << 31, &out), KLVERR_OVERFLOW);
  EXPECT_EQ(out, INT_MAX);

  int64_t *wide = nullptr;
  const int src[3] = {1, -2, 3};
  ASSERT_EQ(mem_widen_int_array(nullptr, &wide, src, 3), 0);
  EXPECT_EQ(wide[1], -2);
  wide[0] = 1LL << 31;
  wide[1] = -(1LL << 31) - 1;
  int dst[3];
  EXPECT_EQ(mem_narrow_int64_array(nullptr, &wide, dst, 3), KLVERR_OVERFLOW);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(dst[0], INT_MAX);
  EXPECT_EQ(dst[1], INT_MIN);
  EXPECT_EQ(dst[2], 3);
  ASSERT_EQ(mem_widen_int_array(nullptr, &wide, src, 0), 0);
  EXPECT_NE(wide, nullptr);
  mem_free(mem_default, wide);
}

TEST(Allocators, CountingWrapperCountsRefusals) {
  test_alloc t = make(0);
  t.a.self = &t;
  mem_counting_allocator c;
  mem_counting_allocator_init(&c, &t.a);
  t.refuse = 2;
  EXPECT_EQ(mem_alloc(&c.base, 10), nullptr);
  EXPECT_EQ(mem_alloc(&c.base, 10), nullptr);
  void *p = mem_alloc(&c.base, 10);
  EXPECT_NE(p, nullptr);
  mem_free(&c.base, p);
  EXPECT_EQ(mem_counting_take_failures(&c.base), 2);
  EXPECT_EQ(mem_counting_take_failures(&c.base), 0);
}

TEST(Allocators, SelfCleaningWrapperTracksLiveBlocks) {
  mem_allocator inner;
  mem_allocator_init(&inner);
  mem_autoclean_allocator ac;
  mem_autoclean_allocator_init(&ac, &inner);
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
  void *a = ac.base.alloc(&ac, 10);
  void *b = ac.base.calloc(&ac, 2, 8);
  void *c = ac.base.alloc(&ac, 30);
  EXPECT_EQ(ac.base.aligned_alloc(&ac, 32, 10), nullptr);
  ac.base.free(&ac, c);
  ac.base.free(&ac, a);
  EXPECT_FALSE(mem_autoclean_is_empty(&ac));
  b = ac.base.realloc(&ac, b, 1000);
  ASSERT_NE(b, nullptr);
  mem_autoclean_free_all(&ac);
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
}

TEST(Allocators, ThreadCurrentAllocator) {
  ASSERT_EQ(tls_allocator_key_create(), 0);
  mem_allocator a;
  mem_allocator_init(&a);
  mem_allocator *saved = mem_tls_allocator_swap(&a);
  EXPECT_EQ(mem_tls_allocator_get(), &a);
  mem_tls_allocator_set(mem_tls_nothing_saved);
  EXPECT_EQ(mem_tls_allocator_get(), &a);
  void *p = mem_tls_malloc(10);
  p = mem_tls_realloc(p, 20);
  mem_tls_free(p);
  mem_tls_allocator_set(saved);
  EXPECT_EQ(tls_allocator_key_delete(), 0);
  EXPECT_EQ(tls_allocator_key_delete(), 0);
  ASSERT_EQ(tls_allocator_key_create(), 0);  // leave the key for the library
}

}  // namespace
