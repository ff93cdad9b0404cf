#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "env/detclock.h"
#include "kalvo.h"
#include "util/sort.h"

namespace {

std::vector<int> iota(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; i++) v[i] = i;
  return v;
}

}  // namespace

TEST(Sort, GapTwoPassDecidesTieOrder) {
  detclock clk{};
  int keys[] = {1, 0, 0, 0};
  int pay[] = {'a', 'b', 'c', 'd'};
  sort_int_asc_with_int(4, keys, pay, &clk);
  EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(std::vector<int>(pay, pay + 4), (std::vector<int>{'c', 'b', 'd', 'a'}));
  EXPECT_EQ(clk.counter, 8u);
}

TEST(Sort, ShellSortTieOrderOfFiveKeys) {
  detclock clk{};
  double keys[] = {3, 1, 2, 1, 3};
  int pay[] = {'a', 'b', 'c', 'd', 'e'};
  sort_double_asc_with_int(5, keys, pay, &clk);
  EXPECT_EQ(std::vector<int>(pay, pay + 5), (std::vector<int>{'b', 'd', 'c', 'a', 'e'}));
  EXPECT_EQ(clk.counter, 10u);
}

TEST(Sort, SmallCountsAreChargedNothing) {
  detclock clk{};
  int k3[] = {3, 2, 1};
  sort_int_asc(3, k3, &clk);
  EXPECT_EQ(std::vector<int>(k3, k3 + 3), (std::vector<int>{1, 2, 3}));
  int k2[] = {2, 1};
  sort_int_asc(2, k2, &clk);
  EXPECT_EQ(k2[0], 1);
  sort_int_asc(1, k2, &clk);
  sort_int_asc(0, k2, &clk);
  EXPECT_EQ(clk.counter, 0u);

  // Index members charge four units per element.
  double keys[] = {4, 3, 2, 1};
  int idx[] = {0, 1, 2, 3};
  sort_idx_by_double_asc(4, keys, idx, &clk);
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(clk.counter, 16u);
}

TEST(Sort, ChargesAreShiftedByTheClock) {
  detclock clk{};
  clk.shift = 3;
  std::vector<int> k = {5, 4, 3, 2, 1, 0};
  sort_int_asc((int64_t)k.size(), k.data(), &clk);
  EXPECT_EQ(clk.counter, 12u << 3);
}

// All keys equal: the Shell sort never exchanges, the heap sort (from 500 on)
// rotates the payload by one place through its extraction exchanges.
TEST(Sort, ThresholdBetweenShellAndHeapSort) {
  for (int n : {499, 500}) {
    detclock clk{};
    std::vector<int> keys(n, 7);
    std::vector<int> pay = iota(n);
    sort_int_asc_with_int(n, keys.data(), pay.data(), &clk);
    std::vector<int> expect = iota(n);
    if (n == 500) std::rotate(expect.begin(), expect.begin() + 1, expect.end());
    EXPECT_EQ(pay, expect) << "n = " << n;
    EXPECT_EQ(clk.counter, 2u * n);
  }
}

TEST(Sort, DescendingEqualKeysAreNotExchanged) {
  detclock clk{};
  std::vector<double> keys(40, 1.5);
  std::vector<int> pay = iota(40);
  sort_double_desc_with_int(40, keys.data(), pay.data(), &clk);
  EXPECT_EQ(pay, iota(40));
}

TEST(Sort, LexicographicPairs) {
  detclock clk{};
  int k1[] = {1, 0, 1};
  int k2[] = {2, 5, 1};
  int64_t pay[] = {10, 20, 30};
  sort_int_pair_asc_with_int64(3, k1, k2, pay, &clk);
  EXPECT_EQ(std::vector<int>(k1, k1 + 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(std::vector<int>(k2, k2 + 3), (std::vector<int>{5, 1, 2}));
  EXPECT_EQ(std::vector<int64_t>(pay, pay + 3), (std::vector<int64_t>{20, 30, 10}));

  double d1[] = {1, 0, 1, 0, 2, 1};
  double d2[] = {2, 5, 1, 4, 0, 1};
  int p[] = {0, 1, 2, 3, 4, 5};
  sort_double_pair_asc_with_int(6, d1, d2, p, &clk);
  for (int i = 1; i < 6; i++)
    EXPECT_TRUE(d1[i - 1] < d1[i] || (d1[i - 1] == d1[i] && d2[i - 1] <= d2[i]));
}

// Every member orders its keys and keeps each payload entry with its key, and
// the same input always gives the same output, on both sides of the threshold.
TEST(Sort, MembersSortAndAreDeterministic) {
  std::mt19937 rng(12345);
  for (int n : {4, 37, 499, 500, 2000}) {
    std::vector<int> base(n);
    for (auto &x : base) x = (int)(rng() % 50);  // many ties

    auto run = [&](std::vector<int> &keys, std::vector<int> &pay) {
      detclock clk{};
      keys = base;
      pay = iota(n);
      sort_int_asc_with_int(n, keys.data(), pay.data(), &clk);
      EXPECT_EQ(clk.counter, 2u * n);
    };
    std::vector<int> k1, p1, k2, p2;
    run(k1, p1);
    run(k2, p2);
    EXPECT_TRUE(std::is_sorted(k1.begin(), k1.end()));
    EXPECT_EQ(p1, p2);
    for (int i = 0; i < n; i++) EXPECT_EQ(k1[i], base[p1[i]]);

    // Descending with two payloads.
    std::vector<double> dk(n);
    for (int i = 0; i < n; i++) dk[i] = base[i];
    std::vector<int> a = iota(n), b = iota(n);
    detclock clk{};
    sort_double_desc_with_int_int(n, dk.data(), a.data(), b.data(), &clk);
    EXPECT_TRUE(std::is_sorted(dk.rbegin(), dk.rend()));
    EXPECT_EQ(a, b);
    for (int i = 0; i < n; i++) EXPECT_EQ(dk[i], base[a[i]]);

    // Index members leave the keys alone.
    std::vector<int> idx = iota(n);
    std::vector<int64_t> idx64(n);
    for (int i = 0; i < n; i++) idx64[i] = i;
    detclock ci{};
    sort_idx_by_int_asc(n, base.data(), idx.data(), &ci);
    sort_idx64_by_int_asc(n, base.data(), idx64.data(), &ci);
    EXPECT_EQ(ci.counter, 8u * n);
    for (int i = 0; i < n; i++) EXPECT_EQ(idx64[i], idx[i]);
    for (int i = 1; i < n; i++) EXPECT_LE(base[idx[i - 1]], base[idx[i]]);
  }
}

TEST(Sort, ExtendedKeysAndRawPayloads) {
  detclock clk{};
  const int n = 600;
  std::vector<long double> keys(n);
  std::mt19937 rng(7);
  for (auto &k : keys) k = (long double)(rng() % 1000) / 3.0L;
  std::vector<int> idx = iota(n);
  sort_idx_by_ext_asc(n, keys.data(), idx.data(), &clk);
  for (int i = 1; i < n; i++) EXPECT_LE(keys[idx[i - 1]], keys[idx[i]]);

  std::vector<double> dk(n), p2(n);
  std::vector<int> p1 = iota(n);
  std::vector<int64_t> p3(n);
  std::vector<const void *> p4(n);
  for (int i = 0; i < n; i++) {
    dk[i] = (double)(rng() % 100);
    p2[i] = dk[i] * 2;
    p3[i] = (int64_t)dk[i] * 3;
    p4[i] = &dk[0] + i;
  }
  std::vector<double> orig = dk;
  sort_double_desc_with_int_int64x3(n, dk.data(), p1.data(), p2.data(), p3.data(), p4.data(), &clk);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(p2[i], dk[i] * 2);
    EXPECT_EQ(p3[i], (int64_t)dk[i] * 3);
    EXPECT_EQ(p4[i], &dk[0] + p1[i]);
    EXPECT_EQ(orig[p1[i]], dk[i]);
  }
}

TEST(Sort, NaNKeysStillTerminate) {
  for (int n : {7, 100, 700}) {
    detclock clk{};
    std::vector<double> keys(n);
    for (int i = 0; i < n; i++) keys[i] = (i % 3 == 0) ? NAN : (double)(n - i);
    sort_double_asc(n, keys.data(), &clk);
    EXPECT_EQ(clk.counter, 2u * n);
  }
}

namespace {
struct Rec12 {
  int key;
  int pay;
  int pad;
};
int cmp_rec12(const void *a, const void *b) {
  int x = ((const Rec12 *)a)->key, y = ((const Rec12 *)b)->key;
  return (x > y) - (x < y);
}
struct Rec8 {
  int key;
  int pay;
};
int cmp_rec8(const void *a, const void *b) {
  int x = ((const Rec8 *)a)->key, y = ((const Rec8 *)b)->key;
  return (x > y) - (x < y);
}
}  // namespace

// The generic sort follows the same steps: it puts ties in the same order as
// the typed members, whatever the element size.
TEST(Sort, GenericMatchesTypedMembers) {
  std::mt19937 rng(99);
  for (int n : {0, 1, 3, 10, 499, 501, 1500}) {
    std::vector<int> keys(n), pay = iota(n);
    for (auto &k : keys) k = (int)(rng() % 20);
    std::vector<Rec12> r12(n);
    std::vector<Rec8> r8(n);
    for (int i = 0; i < n; i++) {
      r12[i] = {keys[i], i, -1};
      r8[i] = {keys[i], i};
    }
    detclock a{}, b{}, c{};
    sort_int_asc_with_int(n, keys.data(), pay.data(), &a);
    sort_generic(r12.data(), n, sizeof(Rec12), cmp_rec12, &b);
    sort_generic(r8.data(), n, sizeof(Rec8), cmp_rec8, &c);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(r12[i].pay, pay[i]);
      EXPECT_EQ(r8[i].pay, pay[i]);
      EXPECT_EQ(r12[i].pad, -1);
    }
    EXPECT_EQ(a.counter, b.counter);
    EXPECT_EQ(a.counter, c.counter);
  }
  detclock clk{};
  sort_generic(nullptr, -5, 4, cmp_rec8, &clk);
  EXPECT_EQ(clk.counter, 0u);
}

TEST(Sort, SwapBytes) {
  char a[100], b[100];
  std::memset(a, 'a', sizeof a);
  std::memset(b, 'b', sizeof b);
  sort_swap_bytes(100, a, b);
  EXPECT_EQ(a[0], 'b');
  EXPECT_EQ(a[99], 'b');
  EXPECT_EQ(b[50], 'a');
  sort_swap_bytes(0, a, b);
  EXPECT_EQ(a[0], 'b');
}

namespace {
int cmp_int(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return (x > y) - (x < y);
}
}  // namespace

TEST(BinarySearch, FindsAndMisses) {
  const int table[] = {2, 4, 6, 8, 10, 12};
  for (int i = 0; i < 6; i++) {
    int key = table[i];
    EXPECT_EQ(bsearch_generic(&key, table, 0, 5, sizeof(int), cmp_int), &table[i]);
    int st = -1;
    EXPECT_EQ(bsearch_generic_index(&key, table, 0, 5, sizeof(int), cmp_int, &st), (uint32_t)i);
    EXPECT_EQ(st, 0);
  }
  struct Case {
    int key;
    uint32_t lo, hi;
  } misses[] = {{1, 0, 5}, {5, 0, 5}, {13, 0, 5}, {2, 1, 5}, {4, 3, 2}, {2, 0xffffffffu, 0}};
  for (const auto &c : misses) {
    EXPECT_EQ(bsearch_generic(&c.key, table, c.lo, c.hi, sizeof(int), cmp_int), nullptr)
        << c.key << " " << c.lo << " " << c.hi;
    int st = 0;
    EXPECT_EQ(bsearch_generic_index(&c.key, table, c.lo, c.hi, sizeof(int), cmp_int, &st), 0u);
    EXPECT_EQ(st, KLVERR_INDEX_RANGE);
  }
}

TEST(IntMax, EmptyAndCharged) {
  detclock clk{};
  EXPECT_EQ(util_int_max(0, nullptr, &clk), -2147483648LL);
  EXPECT_EQ(util_int64_max(-3, nullptr, &clk), INT64_MIN);
  EXPECT_EQ(clk.counter, 0u);
  const int a[] = {-5, 17, 3};
  EXPECT_EQ(util_int_max(3, a, &clk), 17);
  const int64_t b[] = {-1, -9, (int64_t)1 << 40};
  EXPECT_EQ(util_int64_max(3, b, &clk), (int64_t)1 << 40);
  EXPECT_EQ(clk.counter, 6u);
}

TEST(RandomIntUpto, TwoGeneratorSteps) {
  uint64_t state = 0;
  EXPECT_EQ(random_int_upto(&state, 9), 1u);
  EXPECT_EQ(state, 0x1a08ee1184ba6d32ull);

  uint64_t s = 0;
  uint64_t v = random_int_upto(&s, (uint64_t(1) << 63) - 1);
  EXPECT_EQ(v, (uint64_t)335903614 * (uint64_t(1) << 31) + 436792849);
  // The largest bound takes the 62-bit value itself.
  uint64_t s2 = 0;
  EXPECT_EQ(random_int_upto(&s2, UINT64_MAX), v);
  EXPECT_EQ(random_int_upto(&s2, 0), 0u);
}
