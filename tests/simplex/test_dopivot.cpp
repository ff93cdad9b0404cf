// Pivot batches of the primal simplex: the size test, the same optimum with
// and without batches on a large sparse model in phase 2 and from a phase-1
// start, the pivots a batch makes against one factorization (eight per
// counted iteration), the 200-candidate threshold, and a batch stopped
// inside by the iteration limit and by the LP callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kalvo.h"
#include "simplex/dopivot.h"

namespace {

// A cyclic staircase: row i holds a_i (coefficient 1) and b_i, b_{i-1}
// (b_i sits in rows i and i+1 mod m); every row is a capacity 'L' row.
// With m = 1000 rows, n = 2000 columns and 3000 nonzeros it passes the size
// test (1000 / (3000 / 2001 + 1) = 500) and every column is attractive at
// the slack basis.  Bounds and capacities vary so that the batch makes both
// bound flips and exchanges.
constexpr int kRows = 1000;

// Columns from `attractive` on get a negative profit: only the first
// `attractive` columns are entering candidates at the slack basis.  With
// `demand`, every even row becomes a 'G' row (at least 1): the slack basis
// is then infeasible and the run starts in phase 1.
KLVLPptr staircase(KLVENVptr env, int attractive, bool demand) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "staircase");
  EXPECT_NE(lp, nullptr);
  const int m = kRows, n = 2 * kRows;
  std::vector<double> obj(n), lb(n, 0.0), ub(n);
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (double)((seed >> 8) % 1000) / 1000.0;
  };
  for (int i = 0; i < m; i++) {
    obj[i] = 1.0 + 3.0 * next();
    ub[i] = 1.0 + 4.0 * next();
    obj[m + i] = 1.5 + 3.0 * next();
    ub[m + i] = 0.5 + 5.0 * next();
  }
  for (int j = attractive; j < n; j++) obj[j] = -obj[j];
  EXPECT_EQ(KLVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  std::vector<double> rhs(m);
  std::vector<char> sense(m, 'L');
  std::vector<int> beg, ind;
  std::vector<double> val;
  for (int i = 0; i < m; i++) {
    rhs[i] = 2.0 + 6.0 * next();
    if (demand && i % 2 == 0) {
      rhs[i] = 1.0;
      sense[i] = 'G';
    }
    beg.push_back((int)ind.size());
    for (int j : {i, m + i, m + (i + m - 1) % m}) {
      ind.push_back(j);
      val.push_back(1.0);
    }
  }
  EXPECT_EQ(KLVaddrows(env, lp, 0, m, (int)ind.size(), rhs.data(), sense.data(), beg.data(),
                       ind.data(), val.data(), nullptr, nullptr),
            0);
  KLVchgobjsen(env, lp, KLV_MAX);
  return lp;
}

struct Outcome {
  int status = -1;
  int solstat = 0;
  int itcnt = -1;
  double objval = 0;
  int positive = 0;  // structural columns away from zero
  int phase1 = -1;    // phase-1 iterations
};

struct Settings {
  int level = 2;  // hidden parameter 1054
  int pricing = 0;
  long itlim = -1;
  int attractive = 2 * kRows;
  bool demand = false;
};

struct CallbackState {
  int calls = 0;
  int stop_from = 0;  // answer 1 from this call on (0: never)
  int where = -1;
};

int stop_callback(KLVCENVptr, void *, int wherefrom, void *handle) {
  auto *c = static_cast<CallbackState *>(handle);
  c->where = wherefrom;
  ++c->calls;
  return c->stop_from > 0 && c->calls >= c->stop_from ? 1 : 0;
}

Outcome solve(const Settings &s, CallbackState *cb = nullptr) {
  Outcome r;
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  if (!env) return r;
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_SCRIND, 0);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(env, KLV_PARAM_THREADS, 1);
  KLVsetintparam(env, KLV_PARAM_PPRIIND, s.pricing);
  KLVsetintparam(env, 1054, s.level);
  if (s.itlim >= 0) KLVsetlongparam(env, KLV_PARAM_ITLIM, s.itlim);
  if (cb) KLVsetlpcallbackfunc(env, stop_callback, cb);
  KLVLPptr lp = staircase(env, s.attractive, s.demand);
  r.status = KLVprimopt(env, lp);
  r.solstat = KLVgetstat(env, lp);
  r.itcnt = KLVgetitcnt(env, lp);
  r.phase1 = KLVgetphase1cnt(env, lp);
  KLVgetobjval(env, lp, &r.objval);
  std::vector<double> x(2 * kRows, 0.0);
  if (KLVgetx(env, lp, x.data(), 0, 2 * kRows - 1) == 0)
    for (double v : x) r.positive += v > 1e-9;
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
  return r;
}

TEST(DopivotSize, PrimalSizeTest) {
  struct Case {
    int64_t m, n, nz;
    bool ok;
  };
  const Case cases[] = {
      {100000, 50000, 500000, true},   // 100000 / (9 + 1)
      {4000, 50000, 500000, false},    // 4000 / 10 = 400
      {kRows, 2 * kRows, 3 * kRows, true},  // the staircase below: 1000 / 2
      {kRows - 1, 2 * kRows, 3 * kRows, false},
      {0, 10, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.m);
    EXPECT_EQ(dopivot_primal_size_ok(c.m, c.n, c.nz), c.ok);
  }
}

// The same optimum with and without batches, under the rules that run them
// (automatic, partial, devex, full: far fewer counted iterations, eight
// pivots counting one) and under steepest edge, which never runs a batch
// (the very same run as without batches).
TEST(DopivotPrimal, SameOptimumWithAndWithoutBatches) {
  const Outcome base = solve({0, 0, -1});
  ASSERT_EQ(base.status, 0);
  ASSERT_EQ(base.solstat, KLV_STAT_OPTIMAL);
  for (int pricing : {0, -1, 1, 4}) {
    SCOPED_TRACE(pricing);
    const Outcome r = solve({2, pricing, -1});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
    EXPECT_NEAR(r.objval, base.objval, 1e-7 * std::fabs(base.objval));
    EXPECT_LT(2 * r.itcnt, base.itcnt);
  }
  const Outcome steep0 = solve({0, 2, -1});
  const Outcome steep2 = solve({2, 2, -1});
  ASSERT_EQ(steep2.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(steep2.objval, base.objval, 1e-7 * std::fabs(base.objval));
  EXPECT_EQ(steep2.itcnt, steep0.itcnt);
  const Outcome r3 = solve({3, 0, -1});
  ASSERT_EQ(r3.status, 0);
  ASSERT_EQ(r3.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r3.objval, base.objval, 1e-7 * std::fabs(base.objval));
}

// The iteration limit stops a batch from inside: the count advances by one
// per eight pivots, so three counted iterations hold seventeen pivots (1, 9,
// 17), where the plain iteration moves at most one column per iteration.
TEST(DopivotPrimal, IterationLimitInsideBatch) {
  const Outcome plain = solve({0, 0, 3});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(plain.itcnt, 3);
  EXPECT_LE(plain.positive, 3);
  const Outcome batch = solve({2, 0, 3});
  ASSERT_EQ(batch.status, 0);
  EXPECT_EQ(batch.solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(batch.itcnt, 3);
  EXPECT_EQ(batch.positive, 17);
  EXPECT_GT(batch.objval, plain.objval);
}

// The LP callback is consulted inside the batch whenever the count grew and
// stops it there; the driver then sees the request itself.
TEST(DopivotPrimal, CallbackStopsInsideBatch) {
  CallbackState cb;
  cb.stop_from = 3;  // the driver's call at count 0, then the batch's at counts 1 and 2
  const Outcome r = solve({2, 0, -1}, &cb);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.solstat, KLV_STAT_ABORT_USER);
  EXPECT_EQ(cb.where, KLV_CALLBACK_PRIMAL);
  EXPECT_EQ(r.itcnt, 2);
  EXPECT_EQ(r.positive, 9);  // nine pivots were made before the stop
}

// A start in phase 1: the batch of phase 1 reduces the infeasibility with
// exact pivots too, and the same optimum is reached.
TEST(DopivotPrimal, PhaseOneBatch) {
  Settings plain_settings{0, 0, -1};
  plain_settings.demand = true;
  Settings batch_settings{2, 0, -1};
  batch_settings.demand = true;
  const Outcome plain = solve(plain_settings);
  const Outcome batch = solve(batch_settings);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(batch.status, 0);
  ASSERT_EQ(plain.solstat, KLV_STAT_OPTIMAL);
  ASSERT_EQ(batch.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(batch.objval, plain.objval, 1e-7 * std::fabs(plain.objval));
  EXPECT_GT(plain.phase1, 0);
  EXPECT_LT(batch.phase1, plain.phase1);
}

// A batch needs 200 candidates: with 199 the entry changes nothing (the
// very same run as without batches), with 200 it pivots.
TEST(DopivotPrimal, TwoHundredCandidatesNeeded) {
  for (int attractive : {199, 200}) {
    SCOPED_TRACE(attractive);
    const Outcome plain = solve({0, 0, -1, attractive});
    const Outcome batch = solve({2, 0, -1, attractive});
    ASSERT_EQ(plain.solstat, KLV_STAT_OPTIMAL);
    ASSERT_EQ(batch.solstat, KLV_STAT_OPTIMAL);
    EXPECT_NEAR(batch.objval, plain.objval, 1e-7 * std::fabs(plain.objval));
    if (attractive < 200)
      EXPECT_EQ(batch.itcnt, plain.itcnt);
    else
      EXPECT_LT(batch.itcnt, plain.itcnt);
  }
}

}  // namespace

// ---------------------------------------------------------------- dual batches

namespace {

// A transposed staircase for the dual: column j sits in rows j and j + 1,
// every row is a demand 'G' row and every cost is positive, so the slack
// basis is dual feasible and every row is infeasible.  With 1200 columns,
// 1201 rows and 2400 nonzeros it passes the dual size test
// (1200 / (2400 / 1202 + 1) = 600, and n <= m + 1).  Some columns have an
// upper bound, so that the ratio test flips bounds too.  With `mixed`, every
// fifth column gets a negative cost and every odd row becomes a capacity
// 'L' row: the slack basis is then dual infeasible and the run starts with
// the dual phase 1.
constexpr int kDualCols = 1200;

KLVLPptr dual_staircase(KLVENVptr env, bool mixed) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "dualstair");
  EXPECT_NE(lp, nullptr);
  const int n = kDualCols, m = kDualCols + 1;
  uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (double)((seed >> 8) % 1000) / 1000.0;
  };
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 1e20);
  for (int j = 0; j < n; j++) {
    obj[j] = 1.0 + 4.0 * next();
    if (j % 3 == 0) ub[j] = 2.0 + 3.0 * next();
    if (mixed && j % 5 == 1) obj[j] = -obj[j];
  }
  EXPECT_EQ(KLVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  std::vector<double> rhs(m);
  std::vector<char> sense(m, 'G');
  std::vector<int> beg, ind;
  std::vector<double> val;
  for (int i = 0; i < m; i++) {
    rhs[i] = 1.0 + 2.0 * next();
    if (mixed && i % 2 == 1) {
      sense[i] = 'L';
      rhs[i] += 3.0;
    }
    beg.push_back((int)ind.size());
    if (i > 0) {
      ind.push_back(i - 1);
      val.push_back(1.0 + next());
    }
    if (i < n) {
      ind.push_back(i);
      val.push_back(1.0 + next());
    }
  }
  EXPECT_EQ(KLVaddrows(env, lp, 0, m, (int)ind.size(), rhs.data(), sense.data(), beg.data(),
                       ind.data(), val.data(), nullptr, nullptr),
            0);
  return lp;
}

struct DualSettings {
  int level = 2;    // hidden parameter 1054
  int pricing = 1;  // KLV_PARAM_DPRIIND
  long itlim = -1;
  bool wide = false;   // the primal staircase (more columns than rows)
  bool mixed = false;  // the dual staircase with a phase 1
};

Outcome dual_solve(const DualSettings &s, CallbackState *cb = nullptr) {
  Outcome r;
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  if (!env) return r;
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetintparam(env, KLV_PARAM_SCRIND, 0);
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(env, KLV_PARAM_THREADS, 1);
  KLVsetintparam(env, KLV_PARAM_DPRIIND, s.pricing);
  KLVsetintparam(env, 1054, s.level);
  if (s.itlim >= 0) KLVsetlongparam(env, KLV_PARAM_ITLIM, s.itlim);
  if (cb) KLVsetlpcallbackfunc(env, stop_callback, cb);
  KLVLPptr lp = s.wide ? staircase(env, 2 * kRows, true) : dual_staircase(env, s.mixed);
  r.status = KLVdualopt(env, lp);
  r.solstat = KLVgetstat(env, lp);
  r.itcnt = KLVgetitcnt(env, lp);
  r.phase1 = KLVgetphase1cnt(env, lp);
  KLVgetobjval(env, lp, &r.objval);
  const int n = KLVgetnumcols(env, lp);
  std::vector<double> x(n > 0 ? n : 1, 0.0);
  if (n > 0 && KLVgetx(env, lp, x.data(), 0, n - 1) == 0)
    for (int j = 0; j < n; j++) r.positive += x[j] > 1e-9;
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
  return r;
}

TEST(DopivotSize, DualSizeTest) {
  struct Case {
    int64_t m, n, nz;
    bool ok;
  };
  const Case cases[] = {
      {kDualCols + 1, kDualCols, 2 * kDualCols, true},  // the model above: 1200 / 2
      {999, 1000, 999, true},                           // n = m + 1, fewer nonzeros than rows
      {998, 1000, 900, false},                          // n > m + 1
      {999, 999, 2000, false},                          // 999 / 3
      {100000, 50000, 500000, true},                    // 50000 / (4 + 1)
      {0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.m);
    EXPECT_EQ(dopivot_dual_size_ok(c.m, c.n, c.nz), c.ok);
  }
}

// The same optimum with and without batches.  Full pricing and devex run
// them (fewer counted iterations: eight pivots count one); steepest edge
// (2) and the automatic rule on a problem this small never do, and neither
// does the default level 2 without dynamic rows: those are the very same
// runs as without batches.
TEST(DopivotDual, SameOptimumWithAndWithoutBatches) {
  for (int pricing : {1, 5}) {
    SCOPED_TRACE(pricing);
    const Outcome base = dual_solve({0, pricing});
    ASSERT_EQ(base.status, 0);
    ASSERT_EQ(base.solstat, KLV_STAT_OPTIMAL);
    const Outcome r = dual_solve({3, pricing});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
    EXPECT_NEAR(r.objval, base.objval, 1e-7 * std::fabs(base.objval));
    EXPECT_LT(r.itcnt, base.itcnt);
  }
  for (DualSettings s : {DualSettings{3, 2}, DualSettings{3, 0}, DualSettings{2, 1}}) {
    SCOPED_TRACE(s.pricing);
    const Outcome base = dual_solve({0, s.pricing});
    const Outcome r = dual_solve(s);
    ASSERT_EQ(r.solstat, KLV_STAT_OPTIMAL);
    EXPECT_EQ(r.objval, base.objval);
    EXPECT_EQ(r.itcnt, base.itcnt);
  }
}

// A problem with more columns than rows + 1 (the primal staircase) never
// runs a dual batch.
TEST(DopivotDual, WideProblemDeclines) {
  DualSettings plain{0, 1};
  plain.wide = true;
  DualSettings batch{3, 1};
  batch.wide = true;
  const Outcome a = dual_solve(plain);
  const Outcome b = dual_solve(batch);
  ASSERT_EQ(a.solstat, KLV_STAT_OPTIMAL);
  ASSERT_EQ(b.solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(a.itcnt, b.itcnt);
  EXPECT_EQ(a.objval, b.objval);
}

// The iteration limit stops a batch from inside: three counted iterations
// hold seventeen pivots (1, 9, 17), each bringing a column into the basis.
TEST(DopivotDual, IterationLimitInsideBatch) {
  const Outcome plain = dual_solve({0, 1, 3});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(plain.itcnt, 3);
  EXPECT_LE(plain.positive, 3);
  const Outcome batch = dual_solve({3, 1, 3});
  ASSERT_EQ(batch.status, 0);
  EXPECT_EQ(batch.solstat, KLV_STAT_ABORT_IT_LIM);
  EXPECT_EQ(batch.itcnt, 3);
  EXPECT_EQ(batch.positive, 17);
  EXPECT_GT(batch.objval, plain.objval);
}

// The LP callback is consulted inside the batch whenever the count grew; a
// stop request ends the batch and the run with the user's abort status.
TEST(DopivotDual, CallbackStopsInsideBatch) {
  CallbackState cb;
  cb.stop_from = 2;  // the batch's calls at counts 1 and 2
  const Outcome r = dual_solve({3, 1}, &cb);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.solstat, KLV_STAT_ABORT_USER);
  EXPECT_EQ(cb.where, KLV_CALLBACK_DUAL);
  EXPECT_EQ(cb.calls, 2);
  EXPECT_EQ(r.itcnt, 2);
}

// A start in the dual phase 1: the batches of both phases reach the same
// optimum in fewer counted iterations.
TEST(DopivotDual, PhaseOneStart) {
  DualSettings plain{0, 1};
  plain.mixed = true;
  DualSettings batch{3, 1};
  batch.mixed = true;
  const Outcome a = dual_solve(plain);
  const Outcome b = dual_solve(batch);
  ASSERT_EQ(a.solstat, KLV_STAT_OPTIMAL);
  ASSERT_EQ(b.solstat, KLV_STAT_OPTIMAL);
  EXPECT_GT(a.phase1, 0);
  EXPECT_NEAR(b.objval, a.objval, 1e-7 * std::fabs(a.objval));
  EXPECT_LT(b.itcnt, a.itcnt);
}

}  // namespace
