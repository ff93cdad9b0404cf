// The paired FTRAN of an entering column and a second vector in one pass,
// in each of its modes (heap-driven, listed, by position), on a factor with
// row etas: results against separate dense solves, the kept spike, the work
// areas left clean, and the counted form.
#include <map>

#include "lu_fixture.h"

namespace {

using lu_test::basis_problem;

struct pair_fixture {
  basis_problem bp;
  int m = 400;
  std::mt19937 g{5};

  // extended: x87 values with 32-bit offsets; otherwise doubles, 64-bit.
  void build(bool extended = false) {
    std::vector<int> perm((size_t)m), home((size_t)(2 * m));
    for (int i = 0; i < m; i++) perm[(size_t)i] = i;
    std::shuffle(perm.begin(), perm.end(), g);
    for (int j = 0; j < 2 * m; j++) home[(size_t)j] = perm[(size_t)(j % m)];
    bp.build(m, lu_test::random_columns(g, m, 2 * m, 1, 4, home, true));
    ASSERT_EQ(param_api_set_int(bp.env(), 1093, extended ? 1 : -1), 0);
    ASSERT_EQ(param_api_set_int(bp.env(), 1133, extended ? 0 : 1), 0);
    // Two thirds structural columns, slacks elsewhere: a factor with little
    // fill, which keeps L by rows as well.
    std::vector<int> hd((size_t)m);
    for (int j = 0; j < m; j++)
      hd[(size_t)home[(size_t)j]] = j % 3 == 2 ? bp.slack(home[(size_t)j]) : j;
    bp.set_head(hd);
    ASSERT_EQ(bp.factor(0, 0.1), 0);
    ASSERT_EQ(bp.f()->is_extended, extended ? 1 : 0);
    ASSERT_EQ(bp.f()->l_rows_absent, 0);  // the heap-driven paths are open
    // A few basis changes put row etas into the factor.
    detclock *clock = env_clock(bp.env());
    svec_indexed alpha{};
    ASSERT_EQ(svec_indexed_alloc(bp.env(), &alpha, m), 0);
    int done = 0;
    for (int it = 0; done < 25 && it < 400; it++) {
      int q = m + (int)(g() % (unsigned)m);
      if (bp.lp->splx->cstatus[q] == 1) continue;
      svec_packed col{};
      lp_column_view(bp.lp, q, &col);
      lu_ftran_sparse_spike(bp.f(), &alpha, &col, clock);
      int r = -1;
      double best = 0;
      for (int t = 0; t < alpha.nnz; t++)
        if (std::fabs(alpha.val[alpha.ind[t]]) > best) {
          best = std::fabs(alpha.val[alpha.ind[t]]);
          r = alpha.ind[t];
        }
      if (r < 0 || best < 1e-3) {
        svec_indexed_clear(&alpha, clock);
        continue;
      }
      double pivot = alpha.val[r];
      svec_indexed_clear(&alpha, clock);
      int st = 0;
      lu_check_update(bp.lp, r, &col, pivot, 0, &st, clock);
      if (st) continue;
      int leaving = bp.head()[r];
      bp.head()[r] = q;
      bp.lp->splx->cstatus[leaving] = 0;
      bp.lp->splx->cstatus[q] = 1;
      ASSERT_EQ(lu_update_after_pivot(bp.env(), bp.lp, r, leaving, pivot), 0);
      done++;
    }
    svec_indexed_free(bp.env(), &alpha);
    ASSERT_GT(lu_eta_count(bp.f()), 0);
  }
  std::vector<double> random_rows(int count) {
    std::vector<double> v((size_t)m, 0.0);
    std::uniform_real_distribution<double> val(-1, 1);
    for (int t = 0; t < count; t++) v[(size_t)(g() % (unsigned)m)] = val(g);
    return v;
  }
  bool work_clean() {
    return lu_dispatch(bp.f(), [&](auto *f) {
      for (int i = 0; i < m; i++)
        if (f->work_sparse[i] != 0 || f->work_rows[i] != 0 || f->marks[i] != 0 ||
            f->heap_marks[i] != 0)
          return false;
      return true;
    });
  }
  std::map<int, double> spike() {
    std::map<int, double> s;
    lu_dispatch(bp.f(), [&](auto *f) {
      for (int q = 0; q < f->spike.len; q++) s[f->spike.ind[q]] = (double)f->spike.val[q];
      return 0;
    });
    return s;
  }
};

svec_packed pack(klvenv *env, const std::vector<double> &v) {
  svec_packed p{};
  EXPECT_EQ(svec_packed_alloc(env, &p, (int)v.size()), 0);
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] != 0) svec_packed_append(&p, (int)i, v[i]);
  return p;
}

struct pair_case {
  const char *name;
  int col_entries, second_entries;
};

class LuPairedFtran : public ::testing::TestWithParam<pair_case> {};

TEST_P(LuPairedFtran, OnePassMatchesSeparateSolvesAndLeavesCleanWorkAreas) {
  const pair_case c = GetParam();
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "double");
    pair_fixture t;
    t.build(extended);
    const int m = t.m;
    klvenv *env = t.bp.env();
    detclock *clock = env_clock(env);
    for (int rep = 0; rep < 4; rep++) {
      SCOPED_TRACE(rep);
      std::vector<double> a = t.random_rows(c.col_entries), v = t.random_rows(c.second_entries);
      std::vector<double> alpha((size_t)m), z((size_t)m);
      lu_ftran_dense(t.bp.f(), alpha.data(), a.data(), clock);
      lu_ftran_dense(t.bp.f(), z.data(), v.data(), clock);
      svec_packed col = pack(env, a), second = pack(env, v);
      svec_indexed out{};
      ASSERT_EQ(svec_indexed_alloc(env, &out, m), 0);
      lu_ftran_sparse_spike(t.bp.f(), &out, &col, clock);
      std::map<int, double> single = t.spike();
      svec_indexed_clear(&out, clock);
      int64_t cc = 0, cs = 0;
      for (int form = 0; form < 3; form++) {
        SCOPED_TRACE(form);
        std::vector<double> dst((size_t)m, 0.0);
        if (form == 0) {
          lu_ftran_pair(t.bp.f(), &out, &col, dst.data(), &second, clock);
        } else if (form == 1) {
          lu_ftran_pair_count(t.bp.f(), &out, &col, dst.data(), &second, &cc, &cs, clock);
        } else {
          dst = v;  // the second vector dense, in place
          lu_ftran_pair_pack(t.bp.f(), dst.data(), dst.data(), &out, &col, clock);
        }
        std::vector<char> listed((size_t)m, 0);
        for (int q = 0; q < out.nnz; q++) listed[(size_t)out.ind[q]] = 1;
        for (int p = 0; p < m; p++) {
          double tol = 1e-9 * (1 + std::fabs(alpha[(size_t)p]));
          if (listed[(size_t)p]) {
            EXPECT_NEAR(out.val[p], alpha[(size_t)p], tol) << p;
            // The second vector is carried with the coarser drop tolerance.
            EXPECT_NEAR(dst[(size_t)p], z[(size_t)p], 1e-6 * (1 + std::fabs(z[(size_t)p]))) << p;
          } else {
            EXPECT_LT(std::fabs(alpha[(size_t)p]), 1e-11) << p;
            EXPECT_EQ(dst[(size_t)p], 0.0) << p;
          }
        }
        std::map<int, double> sp = t.spike();
        EXPECT_EQ(sp.size(), single.size());
        for (auto &e : sp) {
          auto it = single.find(e.first);
          ASSERT_NE(it, single.end()) << e.first;
          EXPECT_NEAR(e.second, it->second, 1e-12 * (1 + std::fabs(it->second)));
        }
        EXPECT_TRUE(t.work_clean());
        svec_indexed_clear(&out, clock);
      }
      // The counted form adds to its counters.
      int64_t cc2 = cc, cs2 = cs;
      std::vector<double> dst((size_t)m, 0.0);
      lu_ftran_pair_count(t.bp.f(), &out, &col, dst.data(), &second, &cc2, &cs2, clock);
      EXPECT_EQ(cc2, 2 * cc);
      EXPECT_EQ(cs2, 2 * cs);
      svec_indexed_clear(&out, clock);
      svec_indexed_free(env, &out);
      svec_packed_free(env, &col);
      svec_packed_free(env, &second);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LuPairedFtran,
                         ::testing::Values(pair_case{"heap_both_sparse", 2, 3},
                                           pair_case{"heap_unit_column", 1, 1},
                                           pair_case{"listed_dense_second", 3, 150},
                                           pair_case{"by_position_dense_column", 120, 4},
                                           pair_case{"by_position_both_dense", 200, 200},
                                           pair_case{"empty_second", 3, 0},
                                           pair_case{"empty_column", 0, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

struct btran_case {
  const char *name;
  int second_entries;
};

class LuPairedBtran : public ::testing::TestWithParam<btran_case> {};

TEST_P(LuPairedBtran, RowOfTheInverseAndSecondVectorInOnePass) {
  const btran_case c = GetParam();
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "double");
    pair_fixture t;
    t.build(extended);
    const int m = t.m;
    klvenv *env = t.bp.env();
    detclock *clock = env_clock(env);
    svec_packed row{};
    ASSERT_EQ(svec_packed_alloc(env, &row, m), 0);
    svec_indexed x2{};
    ASSERT_EQ(svec_indexed_alloc(env, &x2, m), 0);
    for (int rep = 0; rep < 6; rep++) {
      SCOPED_TRACE(rep);
      int p = (int)(t.g() % (unsigned)m);
      std::vector<double> v = t.random_rows(c.second_entries);  // by basis position here
      x2.nnz = 0;
      for (int q = 0; q < m; q++) {
        x2.val[q] = v[(size_t)q];
        if (v[(size_t)q] != 0) x2.ind[x2.nnz++] = q;
      }
      std::vector<double> e((size_t)m, 0.0), r1((size_t)m), r2((size_t)m);
      e[(size_t)p] = 1.0;
      lu_btran_dense(t.bp.f(), r1.data(), e.data(), clock);
      lu_btran_dense(t.bp.f(), r2.data(), v.data(), clock);
      for (int form = 0; form < 2; form++) {
        SCOPED_TRACE(form);
        std::vector<double> y2((size_t)m, 7.0);
        uint64_t n1 = 99, n2 = 99;
        if (form == 0)
          lu_btran_row_pair(t.bp.f(), &row, p, y2.data(), &x2, clock);
        else
          lu_btran_row_pair_count(t.bp.f(), &row, p, y2.data(), &x2, &n1, &n2, clock);
        std::vector<double> got((size_t)m, 0.0);
        for (int q = 0; q < row.len; q++) got[(size_t)row.ind[q]] = row.val[q];
        for (int i = 0; i < m; i++) {
          EXPECT_NEAR(got[(size_t)i], r1[(size_t)i], 1e-10 * (1 + std::fabs(r1[(size_t)i]))) << i;
          EXPECT_NEAR(y2[(size_t)i], r2[(size_t)i], 1e-6 * (1 + std::fabs(r2[(size_t)i]))) << i;
        }
        if (form == 1) {
          EXPECT_GT(n1, 0u);
          if (c.second_entries == 0) {
            EXPECT_EQ(n2, 0u);
          }
          EXPECT_NE(n1, 99u);
        }
        bool clean = lu_dispatch(t.bp.f(), [&](auto *f) {
          for (int i = 0; i < m; i++)
            if (f->work_sparse[i] != 0 || f->work_aux1[i] != 0 || f->work_rows[i] != 0 ||
                f->work_aux2[i] != 0 || f->marks[i] != 0 || f->heap_marks[i] != 0)
              return false;
          return true;
        });
        EXPECT_TRUE(clean);
      }
    }
    svec_packed_free(env, &row);
    svec_indexed_free(env, &x2);
  }
}

INSTANTIATE_TEST_SUITE_P(Seconds, LuPairedBtran,
                         ::testing::Values(btran_case{"none", 0}, btran_case{"sparse", 3},
                                           btran_case{"dense", 250}),
                         [](const auto &info) { return std::string(info.param.name); });

// The counted FTRAN gives the plain spike solve's result, spike and clean
// work areas, and counts nothing for entries in the trivial parts.
TEST(LuCountedFtran, SameResultAndNothingCountedInTheTrivialParts) {
  pair_fixture t;
  t.build();
  klvenv *env = t.bp.env();
  detclock *clock = env_clock(env);
  svec_indexed out{};
  ASSERT_EQ(svec_indexed_alloc(env, &out, t.m), 0);
  for (int count : {1, 3, 150}) {
    SCOPED_TRACE(count);
    std::vector<double> a = t.random_rows(count);
    svec_packed col = pack(env, a);
    lu_ftran_sparse_spike(t.bp.f(), &out, &col, clock);
    std::vector<double> plain(out.val, out.val + t.m);
    auto spike = t.spike();
    svec_indexed_clear(&out, clock);
    int64_t ops = -5;
    lu_ftran_sparse_spike_count(t.bp.f(), &out, &col, &ops, clock);
    EXPECT_GE(ops, 0);
    for (int i = 0; i < t.m; i++) EXPECT_EQ(out.val[i], plain[(size_t)i]) << i;
    EXPECT_EQ(t.spike(), spike);
    EXPECT_TRUE(t.work_clean());
    svec_indexed_clear(&out, clock);
    svec_packed_free(env, &col);
  }
  svec_indexed_free(env, &out);
  // An all-slack basis is trivial throughout.
  basis_problem bp;
  std::mt19937 g(2);
  std::vector<int> home(20);
  for (int j = 0; j < 20; j++) home[(size_t)j] = j % 10;
  bp.build(10, lu_test::random_columns(g, 10, 20, 1, 2, home));
  std::vector<int> hd;
  for (int i = 0; i < 10; i++) hd.push_back(bp.slack(i));
  bp.set_head(hd);
  ASSERT_EQ(bp.factor(), 0);
  svec_indexed o{};
  ASSERT_EQ(svec_indexed_alloc(bp.env(), &o, 10), 0);
  svec_packed in = pack(bp.env(), {0, 2.0, 0, 0, -1.0, 0, 0, 0, 0, 3.0});
  int64_t ops = -5;
  lu_ftran_sparse_spike_count(bp.f(), &o, &in, &ops, env_clock(bp.env()));
  EXPECT_EQ(ops, 0);
  EXPECT_EQ(o.nnz, 3);
  svec_packed_free(bp.env(), &in);
  svec_indexed_free(bp.env(), &o);
}

TEST(LuPairedFtranEdges, BothEmptyLeaveEverythingEmpty) {
  pair_fixture t;
  t.build();
  klvenv *env = t.bp.env();
  svec_indexed out{};
  ASSERT_EQ(svec_indexed_alloc(env, &out, t.m), 0);
  svec_packed none{};
  std::vector<double> dst((size_t)t.m, 0.0);
  lu_ftran_pair(t.bp.f(), &out, &none, dst.data(), &none, env_clock(env));
  EXPECT_EQ(out.nnz, 0);
  EXPECT_TRUE(t.spike().empty());
  for (double x : dst) EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(t.work_clean());
  svec_indexed_free(env, &out);
}

}  // namespace
