#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "util/heap.h"

namespace {

struct EnvFixture : kalvo_test::EnvTest {
  uint64_t ticks() { return env_clock(env)->counter; }
};

// Checks the heap property of a heap_prio32 and the consistency of positions.
template <class Less> void expect_heap(const heap_prio32 *h, Less less) {
  for (int p = 0; p < h->size; p++) {
    ASSERT_EQ(h->position[h->heap[p]], p);
    if (p > 0) {
      ASSERT_FALSE(less(h->heap[p], h->heap[(p - 1) / 2])) << "at " << p;
    }
  }
}

}  // namespace

using HeapInt = EnvFixture;

TEST_F(HeapInt, CreateCapacities) {
  heap_int h;
  EXPECT_EQ(heap_int_create(env, &h, 0), 0);
  EXPECT_NE(h.items, nullptr);
  EXPECT_EQ(h.capacity, 0);
  EXPECT_EQ(heap_int_push_min(&h, 1), KLVERR_BAD_ARGUMENT);  // full
  heap_int_free(env, &h);
  EXPECT_EQ(h.items, nullptr);

  EXPECT_EQ(heap_int_create(env, &h, -1), KLVERR_NO_MEMORY);
  EXPECT_EQ(h.capacity, 0);
  EXPECT_EQ(h.count, 0);
}

TEST_F(HeapInt, MinAndMaxOrders) {
  heap_int h;
  ASSERT_EQ(heap_int_create(env, &h, 100), 0);
  for (int v : {5, 3, 3}) heap_int_push_min(&h, v);
  EXPECT_EQ(heap_int_pop_min(&h), 3);
  EXPECT_EQ(heap_int_pop_min(&h), 3);
  EXPECT_EQ(heap_int_pop_min(&h), 5);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(heap_int_pop_min(&h), 0);  // empty: nothing happens

  std::mt19937 rng(3);
  std::vector<int> vals(100);
  for (auto &v : vals) v = (int)(rng() % 30) - 15;
  for (int v : vals) ASSERT_EQ(heap_int_push_max(&h, v), 0);
  EXPECT_EQ(heap_int_push_max(&h, 0), KLVERR_BAD_ARGUMENT);
  std::sort(vals.rbegin(), vals.rend());
  for (int v : vals) EXPECT_EQ(heap_int_pop_max(&h), v);
  heap_int_free(env, &h);
}

using HeapPrio = EnvFixture;

TEST_F(HeapPrio, GrowsByTwentyPercent) {
  int st = -1;
  heap_prio32 *h = heap_prio32_create(env, 10, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(h->heap[0], -1);
  EXPECT_EQ(heap_prio32_insert(env, h, 10, 1.0), 0);
  EXPECT_EQ(h->capacity, 13);
  EXPECT_EQ(h->size, 1);
  EXPECT_EQ(heap_prio32_insert(env, h, -1, 1.0), KLVERR_BAD_ARGUMENT);
  heap_prio32_free(env, &h);
  EXPECT_EQ(h, nullptr);
  heap_prio32_free(env, &h);

  EXPECT_EQ(heap_prio32_create(env, -2, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_MEMORY);
}

TEST_F(HeapPrio, CallerArraysNeverGrow) {
  int list[4] = {2, 0, 1, 3};
  double keys[4] = {3.0, 1.0, 2.0, 0.5};
  int pos[4] = {9, 9, 9, 9};
  heap_prio32 h{};
  heap_prio32_build(env, &h, 3, list, keys, pos);
  EXPECT_EQ(h.capacity, -1);
  EXPECT_EQ(h.size, 3);
  EXPECT_EQ(h.heap[0], 1);  // the smallest key of items 2, 0 and 1
  EXPECT_EQ(pos[3], 9);  // not listed: untouched
  heap_prio32_insert(env, &h, 3, 0.5);
  EXPECT_EQ(h.capacity, -1);
  EXPECT_EQ(h.heap[0], 3);
  expect_heap(&h, [&](int a, int b) { return keys[a] < keys[b]; });
}

TEST_F(HeapPrio, RemoveLastNeedsNoSift) {
  int st;
  heap_prio32 *h = heap_prio32_create(env, 8, &st);
  for (int i = 0; i < 5; i++) heap_prio32_insert(env, h, i, (double)i);
  int last = h->heap[4];
  heap_prio32_remove(h, last, 0.0);
  EXPECT_EQ(h->size, 4);
  EXPECT_EQ(h->position[last], -1);
  EXPECT_EQ(h->key[last], 0.0);
  for (int p = 0; p < 4; p++) EXPECT_EQ(h->heap[p], p);
  heap_prio32_remove(h, last, 0.0);  // not in the heap any more: nothing happens
  EXPECT_EQ(h->size, 4);
  heap_prio32_free(env, &h);
}

// Random inserts, updates and removals keep the heap ordered; the top is the
// smallest key, and in the deterministic variant the smallest item among
// equal keys.
TEST_F(HeapPrio, RandomOperationsKeepOrder) {
  for (int det = 0; det < 2; det++) {
    std::mt19937 rng(11 + det);
    int st;
    heap_prio32 *h = heap_prio32_create(env, 4, &st);
    std::vector<int> in(200, 0);
    auto less_det = [&](int a, int b) {
      return h->key[a] < h->key[b] || (h->key[a] == h->key[b] && a < b);
    };
    auto less = [&](int a, int b) { return h->key[a] < h->key[b]; };
    for (int step = 0; step < 3000; step++) {
      int item = (int)(rng() % 200);
      double key = (double)(rng() % 10);  // many equal keys
      int op = (int)(rng() % 3);
      if (op == 0 || !in[item]) {
        ASSERT_EQ(det ? heap_prio32_insert_det(env, h, item, key) : heap_prio32_insert(env, h, item, key), 0);
        in[item] = 1;
      } else if (op == 1) {
        det ? heap_prio32_update_det(h, item, key) : heap_prio32_update(h, item, key);
      } else {
        det ? heap_prio32_remove_det(h, item, 0.0) : heap_prio32_remove(h, item, 0.0);
        in[item] = 0;
      }
      if (det)
        expect_heap(h, less_det);
      else
        expect_heap(h, less);
      ASSERT_EQ(h->size, (int)std::count(in.begin(), in.end(), 1));
    }
    if (det) {
      int best = -1;
      for (int i = 0; i < 200; i++)
        if (in[i] && (best < 0 || less_det(i, best))) best = i;
      EXPECT_EQ(h->heap[0], best);
    }
    heap_prio32_free(env, &h);
  }
}

using CandHeap = EnvFixture;

namespace {
struct Selector {
  std::vector<unsigned char> buf;
  price_candheap c{};
  std::vector<double> weights;
  double *wptr = nullptr;
  explicit Selector(int n) : buf((size_t)price_candheap_size(n)), weights(n, 1.0) {
    wptr = weights.data();
    price_candheap_init(&c, buf.data(), n, &wptr);
  }
};
}  // namespace

TEST_F(CandHeap, SizeAndLayout) {
  EXPECT_EQ(price_candheap_size(3), 32 + 16 + 16);
  EXPECT_EQ(price_candheap_size(4), 32 + 16 + 16);
  EXPECT_EQ(price_candheap_size(5), 48 + 32 + 32);
  Selector s(5);
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_SCAN);
  EXPECT_EQ(s.c.fresh, 1);
  EXPECT_EQ(s.c.heap.capacity, -1);
  for (int j = 0; j < 5; j++) EXPECT_EQ(s.c.position[j], -1);
}

TEST_F(CandHeap, NoNegativeKeyRestartsStatistics) {
  Selector s(4);
  std::vector<double> v = {0.0, 1.0, 2.0, 0.5};
  s.c.selections = 40;
  s.c.changes = 17;
  s.c.fresh = 0;
  uint64_t before = ticks();
  EXPECT_EQ(price_candheap_select(env, &s.c, v.data()), -1);
  EXPECT_EQ(ticks() - before, 4u);  // one unit per candidate scanned
  EXPECT_EQ(s.c.selections, 0);
  EXPECT_EQ(s.c.changes, 0.0);
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_SCAN);
  EXPECT_EQ(s.c.fresh, 1);
}

TEST_F(CandHeap, ScanPicksSmallestWeightedKeyLowestIndexOnTies) {
  Selector s(5);
  s.weights = {1.0, 2.0, 1.0, 0.5, 1.0};
  std::vector<double> v = {-1.0, -1.0, -2.0, -4.0, -2.0};
  // keys -1, -2, -2, -2, -2: index 1 wins the tie
  EXPECT_EQ(price_candheap_select(env, &s.c, v.data()), 1);
  EXPECT_EQ(s.c.fresh, 0);
  EXPECT_EQ(s.c.changes, 5.0);
  EXPECT_EQ(s.c.selections, 1);
  std::vector<double> div = {1.0, 1.0, 1.0, 1.0, 0.25};
  uint64_t before = ticks();
  EXPECT_EQ(price_candheap_select_scaled(env, &s.c, v.data(), div.data()), 4);  // -2/0.25
  EXPECT_EQ(ticks() - before, 10u);
}

TEST_F(CandHeap, SwitchesByChangesPerSelection) {
  const int n = 1000;
  Selector s(n);
  std::vector<double> v(n, 1.0);
  int changed[1] = {0};
  // Scanning, heap empty: average (950 + 50 + 1000) / 40 = 50, and 1000 > 10 * 50.
  s.c.selections = 40;
  s.c.changes = 950;
  std::vector<int> many(50, 0);
  price_candheap_update(env, &s.c, v.data(), 50, many.data());
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_HEAP);
  EXPECT_EQ(s.c.changes, 1000.0);

  // Fill the heap: the next selection rebuilds it.
  for (int j = 0; j < n; j++) v[j] = -(double)((j * 7919) % n) - 1.0;
  int top = price_candheap_select(env, &s.c, v.data());
  EXPECT_EQ(v[top], -(double)n);
  EXPECT_EQ(s.c.heap.size, n);

  // Average 150 with a filled heap: stays with the heap (1000 > 5 * 150).
  s.c.selections = 20;
  s.c.changes = 3000 - 1;
  price_candheap_update(env, &s.c, v.data(), 1, changed);
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_HEAP);
  // ... but scanning does not switch to it (1000 <= 10 * 150).
  s.c.mode = PRICE_CANDHEAP_SCAN;
  s.c.selections = 20;
  s.c.changes = 3000 - 1;
  price_candheap_update(env, &s.c, v.data(), 1, changed);
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_SCAN);
  EXPECT_EQ(s.c.heap.size, 0);

  // 100 selections halve both sums.
  s.c.selections = 100;
  s.c.changes = 399;
  price_candheap_update(env, &s.c, v.data(), 1, changed);
  EXPECT_EQ(s.c.selections, 50);
  EXPECT_EQ(s.c.changes, 200.0);

  // Mode 2 goes back to scanning at the next update.
  s.c.mode = PRICE_CANDHEAP_IDLE;
  s.c.fresh = 0;
  price_candheap_update(env, &s.c, v.data(), 1, changed);
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_SCAN);
  EXPECT_EQ(s.c.fresh, 1);
}

// In heap mode the selector answers what a scan would, while updates change
// the values of a few candidates at a time.
TEST_F(CandHeap, HeapModeAgreesWithScan) {
  const int n = 300;
  Selector s(n);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto &w : s.weights) w = 0.5 + u(rng) * 0.25;
  std::vector<double> v(n), div(n);
  for (int j = 0; j < n; j++) {
    v[j] = u(rng);
    div[j] = 1.0 + std::abs(u(rng));
  }
  for (int scaled = 0; scaled < 2; scaled++) {
    price_candheap_reset(&s.c);
    s.c.mode = PRICE_CANDHEAP_HEAP;
    s.c.selections = 10;
    for (int round = 0; round < 200; round++) {
      int got = scaled ? price_candheap_select_scaled(env, &s.c, v.data(), div.data())
                       : price_candheap_select(env, &s.c, v.data());
      int want = -1;
      double best = 0.0;
      for (int j = 0; j < n; j++) {
        double k = scaled ? v[j] / div[j] * s.weights[j] : v[j] * s.weights[j];
        if (k < best) best = k, want = j;
      }
      ASSERT_EQ(got, want) << "round " << round;
      if (got < 0) break;
      std::vector<int> ch;
      for (int k = 0; k < 3; k++) {
        int j = (int)(rng() % n);
        v[j] = u(rng);
        ch.push_back(j);
      }
      ch.push_back(got);
      v[got] = std::abs(v[got]);  // the chosen candidate leaves
      ch.push_back(-7);           // out-of-range entries are skipped
      s.c.mode = PRICE_CANDHEAP_HEAP;
      s.c.selections = 10;
      s.c.changes = 0;
      if (scaled)
        price_candheap_update_scaled(env, &s.c, v.data(), div.data(), (int)ch.size(), ch.data());
      else
        price_candheap_update(env, &s.c, v.data(), (int)ch.size(), ch.data());
      ASSERT_EQ(s.c.mode, PRICE_CANDHEAP_HEAP);
    }
  }
}

TEST_F(CandHeap, BoundedCandidates) {
  const int n = 6;
  Selector s(n);
  std::vector<double> d = {-5.0, -1.0, -3.0, -3.0, -0.0001, -2.0};
  std::vector<int> elig = {0, 1, 1, 1, 1, 1};
  std::vector<double> lo = {0, 0, 0, 0, 0, -1e30};
  std::vector<double> up = {1, 1, 1, 1, 1, 1};
  const double tol = 1e-3;
  uint64_t before = ticks();
  EXPECT_EQ(price_candheap_select_bounded(env, &s.c, d.data(), elig.data(), lo.data(), up.data(), tol), 2);
  EXPECT_EQ(ticks() - before, 12u);
  EXPECT_EQ(s.c.fresh, 1);  // scanning leaves the heap stale

  // Heap mode: rebuilt once from the stale flag, then kept up to date.
  s.c.mode = PRICE_CANDHEAP_HEAP;
  EXPECT_EQ(price_candheap_select_bounded(env, &s.c, d.data(), elig.data(), lo.data(), up.data(), tol), 2);
  EXPECT_EQ(s.c.fresh, 0);
  EXPECT_EQ(s.c.heap.size, 3);  // 1, 2 and 3
  d[2] = 1.0;
  d[1] = -9.0;
  int changed[] = {2, 1, 6, 100};  // indices beyond n are ignored
  s.c.selections = 10;
  s.c.changes = 0;
  price_candheap_update_bounded(env, &s.c, d.data(), 4, changed, elig.data(), tol, lo.data(), up.data());
  EXPECT_EQ(s.c.mode, PRICE_CANDHEAP_HEAP);
  EXPECT_EQ(s.c.heap.size, 2);
  EXPECT_EQ(price_candheap_select_bounded(env, &s.c, d.data(), elig.data(), lo.data(), up.data(), tol), 1);

  // No statistics restart when nothing qualifies.
  for (auto &x : d) x = 1.0;
  int all[] = {0, 1, 2, 3, 4, 5};
  s.c.selections = 10;
  price_candheap_update_bounded(env, &s.c, d.data(), 6, all, elig.data(), tol, lo.data(), up.data());
  int64_t sel = s.c.selections;
  EXPECT_EQ(price_candheap_select_bounded(env, &s.c, d.data(), elig.data(), lo.data(), up.data(), tol), -1);
  EXPECT_EQ(s.c.selections, sel + 1);
}

TEST(CtimeR, MatchesTheCLibrary) {
  time_t t = 1700000000;
  char want[64];
  ASSERT_NE(ctime_r(&t, want), nullptr);
  char buf[UTIL_CTIME_BUFSIZE];
  EXPECT_STREQ(util_ctime_r(&t, buf), want);
  EXPECT_STREQ(util_ctime_r(nullptr, buf), "");
}
