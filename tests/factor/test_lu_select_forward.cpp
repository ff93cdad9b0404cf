// Forward solve with L of a column taken into a running selecting search:
// the heap-ordered solve gives bit for bit the values of the sweep over all
// steps, lists the same rows, and costs less when the column reaches few
// steps of a long L.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "factor/lu_markowitz.h"

namespace {

// An L of k steps over m rows: step q pivots row perm[q]; its column holds
// entries in rows pivoted later or never.  `chain` links every step to the
// next one (a reach that runs through the whole of L).
template <class V> struct long_l {
  int m, k;
  std::vector<int> prow, map, li, open;  // open: rows without a step
  std::vector<int64_t> lb, le;
  std::vector<V> lv;

  long_l(int m_, int k_, int per_step, bool chain) : m(m_), k(k_) {
    uint64_t seed = 88172645463325252ull;
    auto next = [&seed]() {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    std::vector<int> perm((size_t)m);
    for (int i = 0; i < m; i++) perm[(size_t)i] = i;
    for (int i = m - 1; i > 0; i--) std::swap(perm[(size_t)i], perm[(size_t)(next() % (uint64_t)(i + 1))]);
    prow.assign(perm.begin(), perm.begin() + k);
    open.assign(perm.begin() + k, perm.end());
    map.assign((size_t)m, -1);
    for (int q = 0; q < k; q++) map[(size_t)prow[(size_t)q]] = q;
    for (int q = 0; q < k; q++) {
      lb.push_back((int64_t)li.size());
      const int later = m - q - 1;
      const int n = later <= 0 ? 0 : (int)(next() % (uint64_t)(per_step + 1));
      for (int t = 0; t < n; t++) {
        // Far-away rows mostly, so that a single column reaches little.
        const int off = 1 + (int)(next() % (uint64_t)later);
        if (!chain && off == 1) continue;
        li.push_back(perm[(size_t)(q + off)]);
        lv.push_back((V)((double)(int)(next() % 2001) / 997.0 - 1.0));
      }
      if (chain && q + 1 < m) {
        li.push_back(perm[(size_t)(q + 1)]);
        lv.push_back((V)0.75);
      }
      le.push_back((int64_t)li.size());
    }
  }
};

template <class V> struct solved {
  std::vector<V> x, ref;
  std::vector<int> list;
  uint64_t units = 0;
};

template <class V>
solved<V> carry(const long_l<V> &l, const std::vector<std::pair<int, double>> &col, bool sparse) {
  solved<V> r;
  const int m = l.m;
  r.x.assign((size_t)m, (V)0);
  r.ref.assign((size_t)m, (V)0);
  std::vector<char> in((size_t)m, 0);
  std::vector<int> list((size_t)m, -1), items((size_t)m + 1, -1);
  heap_int hp{m, 0, items.data()};
  int nt = 0;
  for (auto [row, v] : col) {
    if (!in[(size_t)row]) list[(size_t)nt++] = row;
    in[(size_t)row] = 1;
    r.x[(size_t)row] += (V)v;
  }
  for (int w = 0; w < nt; w++) r.ref[(size_t)list[(size_t)w]] = lu_detail::vabs(r.x[(size_t)list[(size_t)w]]);
  nt = lu_mk::l_forward<V, int64_t>(m, l.k, l.prow.data(), l.lb.data(), l.le.data(), l.li.data(),
                                    l.lv.data(), l.map.data(), &hp, sparse, r.x.data(),
                                    r.ref.data(), in.data(), list.data(), nt, r.units);
  EXPECT_EQ(hp.count, 0);
  r.list.assign(list.begin(), list.begin() + nt);
  for (int i = 0; i < m; i++) EXPECT_EQ(in[(size_t)i] != 0, std::count(r.list.begin(), r.list.end(), i) == 1);
  return r;
}

struct forward_case {
  const char *name;
  int per_step;
  bool chain;
  std::vector<std::pair<int, double>> col;  // rows given as pivot steps (-1 - r: row r unpivoted)
  int cheaper;                              // 1: the heap solve must cost less than the sweep
};

template <class V> void check_case(const forward_case &c) {
  SCOPED_TRACE(c.name);
  const long_l<V> l(600, 500, c.per_step, c.chain);
  std::vector<std::pair<int, double>> col;
  for (auto [s, v] : c.col) col.push_back({s >= 0 ? l.prow[(size_t)s] : l.open[(size_t)(-1 - s)], v});
  const solved<V> a = carry(l, col, true), b = carry(l, col, false);
  ASSERT_EQ(a.list, b.list);
  for (int i = 0; i < l.m; i++) {
    EXPECT_EQ(std::memcmp(&a.x[(size_t)i], &b.x[(size_t)i], sizeof(V) == 16 ? 10 : sizeof(V)), 0) << i;
    EXPECT_EQ(std::memcmp(&a.ref[(size_t)i], &b.ref[(size_t)i], sizeof(V) == 16 ? 10 : sizeof(V)), 0) << i;
  }
  // The solve really ran through L: some rows beyond the column's own.
  std::vector<int> rows;
  for (auto [r, v] : col)
    if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
  EXPECT_GT(a.list.size(), rows.size() + 3) << a.units << " " << b.units;
  if (c.cheaper) {
    EXPECT_LT(a.units * 4, b.units);
  }
}

const std::vector<forward_case> &cases() {
  static const std::vector<forward_case> all = {
      // A column near the end of a long, sparse L: few steps reached.
      {"late column, sparse L", 5, false, {{430, 1.5}, {470, -2.0}}, 1},
      // Reaches a chain through every later step: the heap gives way to the
      // sweep part-way.
      {"chain from an early step", 1, true, {{20, 1.0}}, 0},
      // Many entries for the steps made: swept from the start.
      {"wide column", 3, false, {{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 4.0}, {5, 5.0}, {6, 6.0},
                                 {7, 7.0}, {8, 8.0}, {9, 9.0}, {10, 10.0}, {11, 1.0}, {12, 2.0},
                                 {13, 3.0}, {14, 4.0}, {15, 5.0}, {16, 6.0}, {17, 7.0}, {18, 8.0},
                                 {19, 9.0}, {20, 10.0}, {21, 1.0}, {22, 2.0}, {23, 3.0}, {24, 4.0},
                                 {25, 5.0}, {26, 6.0}, {27, 7.0}, {28, 8.0}, {29, 9.0}, {30, 10.0},
                                 {31, 1.0}, {32, 2.0}, {33, 3.0}, {34, 4.0}, {35, 5.0}, {36, 6.0},
                                 {37, 7.0}, {38, 8.0}, {39, 9.0}, {40, 10.0}, {41, 1.0}, {42, 2.0},
                                 {43, 3.0}, {44, 4.0}, {45, 5.0}, {46, 6.0}, {47, 7.0}, {48, 8.0},
                                 {49, 9.0}, {50, 10.0}, {51, 1.0}, {52, 2.0}, {53, 3.0}, {54, 4.0},
                                 {55, 5.0}, {56, 6.0}, {57, 7.0}, {58, 8.0}, {59, 9.0}, {60, 10.0},
                                 {61, 1.0}, {62, 2.0}, {63, 3.0}, {64, 4.0}, {65, 5.0}, {66, 6.0},
                                 {67, 7.0}, {68, 8.0}, {69, 9.0}, {70, 10.0}, {71, 1.0}, {72, 2.0},
                                 {73, 3.0}, {74, 4.0}, {75, 5.0}, {76, 6.0}, {77, 7.0}, {78, 8.0},
                                 {79, 9.0}, {80, 10.0}, {81, 1.0}, {82, 2.0}, {83, 3.0}, {84, 4.0}},
       0},
      // Entries in pivoted and unpivoted rows, one repeated (summed).
      {"mixed rows", 5, false, {{300, 1.0}, {-1, 4.0}, {300, 0.5}, {410, -1.0}}, 1},
  };
  return all;
}

TEST(LuSelectForward, HeapSolveMatchesTheSweepInDoubles) {
  for (const auto &c : cases()) check_case<double>(c);
}

TEST(LuSelectForward, HeapSolveMatchesTheSweepInExtendedValues) {
  for (const auto &c : cases()) check_case<long double>(c);
}

// Map entries that do not name the row's own step (left from an earlier
// state) are not trusted: step 5 is applied once, not once per row that
// claims it, and the values still match the sweep.
TEST(LuSelectForward, StaleMapEntriesAreIgnored) {
  long_l<double> l(200, 150, 2, false);
  ASSERT_GT(l.le[5], l.lb[5]);  // step 5 has an L column
  l.map[(size_t)l.open[0]] = 5;    // an unpivoted row claiming another row's step
  l.map[(size_t)l.open[1]] = 170;  // a step not made
  const std::vector<std::pair<int, double>> col = {
      {l.prow[5], 1.0}, {l.open[0], 2.0}, {l.open[1], 3.0}};
  const solved<double> a = carry(l, col, true), b = carry(l, col, false);
  EXPECT_EQ(a.list, b.list);
  EXPECT_EQ(a.x, b.x);
}

}  // namespace
