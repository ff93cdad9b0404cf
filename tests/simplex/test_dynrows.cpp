// Dynamic rows of the dual simplex: tall LPs solved with and without them
// reach the same optimum with a solution that satisfies every row, rows are
// really taken out, the record follows row deletions, and the start rule,
// the sizes and the re-admission order hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/dynrows.h"
#include "support/lp_optimality.h"
#include "util/check.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::lp_check_solution;

using Env = kalvo_test::SolverEnv;

enum class Shape { packing, covering, ranged };

struct TallCase {
  const char *name;
  Shape shape;
  int m, n;
  unsigned seed;
  double fixed = 0.0;  // when nonzero, every fifth column is fixed at this value
};

// A tall LP: m rows of four entries each over n columns.  Packing rows
// (maximize, a x <= b), covering rows (minimize, a x >= b), or packing rows
// with every tenth row ranged and a few covering rows, over boxed columns.
KLVLPptr tall_lp(KLVENVptr env, const TallCase &c) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, c.name);
  std::mt19937 g(c.seed);
  std::uniform_real_distribution<double> coef(0.2, 1.0), rhs(2.0, 20.0), cost(1.0, 2.0);
  std::vector<double> obj((size_t)c.n), lb((size_t)c.n, 0.0), ub((size_t)c.n, KLV_INFBOUND);
  for (int j = 0; j < c.n; j++) {
    obj[(size_t)j] = cost(g);
    if (c.shape == Shape::ranged) ub[(size_t)j] = 10.0 + j;
    if (c.fixed != 0.0 && j % 5 == 0) lb[(size_t)j] = ub[(size_t)j] = c.fixed;
  }
  EXPECT_EQ(KLVnewcols(env, lp, c.n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  KLVchgobjsen(env, lp, c.shape == Shape::covering ? KLV_MIN : KLV_MAX);
  std::vector<int> beg, ind;
  std::vector<double> val, b, rng;
  std::vector<char> sense;
  for (int i = 0; i < c.m; i++) {
    beg.push_back((int)ind.size());
    std::vector<int> cols;
    while (cols.size() < 4) {
      const int j = (int)(g() % (unsigned)c.n);
      bool seen = false;
      for (int q : cols) seen = seen || q == j;
      if (!seen) cols.push_back(j);
    }
    for (int j : cols) {
      ind.push_back(j);
      val.push_back(coef(g));
    }
    char s = c.shape == Shape::covering ? 'G' : 'L';
    double r = rhs(g), v = 0.0;
    if (c.shape == Shape::ranged && i % 10 == 3) {
      s = 'R';
      v = r + 3.0;
      r = -3.0;
    } else if (c.shape == Shape::ranged && i % 50 == 7) {
      s = 'G';
      r = 0.5;
    }
    sense.push_back(s);
    b.push_back(r);
    rng.push_back(v);
  }
  EXPECT_EQ(KLVaddrows(env, lp, 0, c.m, (int)ind.size(), b.data(), sense.data(), beg.data(),
                       ind.data(), val.data(), nullptr, nullptr),
            0);
  if (c.shape == Shape::ranged) {
    std::vector<int> rows;
    std::vector<double> vals;
    for (int i = 0; i < c.m; i++)
      if (sense[(size_t)i] == 'R') {
        rows.push_back(i);
        vals.push_back(rng[(size_t)i]);
      }
    EXPECT_EQ(KLVchgrngval(env, lp, (int)rows.size(), rows.data(), vals.data()), 0);
  }
  return lp;
}

const dual_dynrows *dynrows_of(KLVLPptr lp) {
  const klvlp *p = reinterpret_cast<const klvlp *>(lp);
  return p->dual_work ? p->dual_work->dynrows : nullptr;
}

double solve(KLVENVptr env, KLVLPptr lp, int dynamic) {
  KLVsetintparam(env, KLV_PARAM_DYNAMICROWS, dynamic);
  EXPECT_EQ(KLVdualopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  EXPECT_EQ(KLVgetobjval(env, lp, &z), 0);
  return z;
}

void expect_optimal_solution(KLVENVptr env, KLVLPptr lp) {
  const auto v = lp_check_solution(env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  EXPECT_LE(v.comp, 1e-6);
}

bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(b)); }

class DynamicRows : public ::testing::TestWithParam<TallCase> {};

TEST_P(DynamicRows, SameOptimumAsWithEveryRowAndRowsWereTakenOut) {
  const TallCase &c = GetParam();
  Env e;
  KLVLPptr with = tall_lp(e.env, c), without = tall_lp(e.env, c);
  const double z1 = solve(e.env, with, 1);
  const double z0 = solve(e.env, without, 0);
  EXPECT_TRUE(same(z1, z0)) << z1 << " vs " << z0;
  // The solution satisfies every row, including the rows that were out.
  expect_optimal_solution(e.env, with);
  const dual_dynrows *r = dynrows_of(with);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->total_disabled, c.m / 2);
  EXPECT_GE(r->passes, 2);
  EXPECT_EQ(r->state, 4);
  EXPECT_EQ(r->disabled, 0);
  EXPECT_FALSE(splx_has_disabled_rows(reinterpret_cast<klvlp *>(with)));
  EXPECT_EQ(dynrows_of(without), nullptr);
  KLVfreeprob(e.env, &with);
  KLVfreeprob(e.env, &without);
}

INSTANTIATE_TEST_SUITE_P(Tall, DynamicRows,
                         ::testing::Values(TallCase{"packing", Shape::packing, 700, 12, 1},
                                           TallCase{"covering", Shape::covering, 600, 20, 2},
                                           TallCase{"ranged", Shape::ranged, 900, 15, 3}),
                         [](const ::testing::TestParamInfo<TallCase> &p) { return p.param.name; });

TEST(DynamicRows, RowsDeletedBetweenSolvesLeaveNoStaleIndex) {
  Env e;
  const TallCase c{"packing", Shape::packing, 700, 12, 5};
  KLVLPptr lp = tall_lp(e.env, c), ref = tall_lp(e.env, c);
  solve(e.env, lp, 1);
  // Rows of both ends go, so every later row moves.
  ASSERT_EQ(KLVdelrows(e.env, lp, 0, 99), 0);
  ASSERT_EQ(KLVdelrows(e.env, lp, 500, 599), 0);
  ASSERT_EQ(KLVdelrows(e.env, ref, 0, 99), 0);
  ASSERT_EQ(KLVdelrows(e.env, ref, 500, 599), 0);
  KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
  const double z1 = solve(e.env, lp, 1);
  const double z0 = solve(e.env, ref, 0);
  EXPECT_TRUE(same(z1, z0)) << z1 << " vs " << z0;
  expect_optimal_solution(e.env, lp);
  const dual_dynrows *r = dynrows_of(lp);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->m, 500);
  EXPECT_GT(r->total_disabled, 0);
  EXPECT_FALSE(splx_has_disabled_rows(reinterpret_cast<klvlp *>(lp)));
  KLVfreeprob(e.env, &lp);
  KLVfreeprob(e.env, &ref);
}

TEST(DynamicRows, AdvancedStartKeepsThemOff) {
  Env e;
  const TallCase c{"packing", Shape::packing, 400, 10, 7};
  KLVLPptr lp = tall_lp(e.env, c);
  std::vector<int> cstat(10, KLV_AT_LOWER), rstat(400, KLV_BASIC);
  ASSERT_EQ(KLVcopybase(e.env, lp, cstat.data(), rstat.data()), 0);
  KLVsetintparam(e.env, KLV_PARAM_ADVIND, 1);
  solve(e.env, lp, 1);
  const dual_dynrows *r = dynrows_of(lp);
  EXPECT_TRUE(r == nullptr || r->total_disabled == 0);
  expect_optimal_solution(e.env, lp);
  KLVfreeprob(e.env, &lp);
}

// Frequent factorizations and rows that move between passes, with fixed
// columns (shifted to zero for a run) among them: the rows that move keep
// their right-hand sides, so the problem's are intact afterwards, and a
// second solve starts from the rows as they are.
class RowsOfPasses : public ::testing::TestWithParam<TallCase> {};

TEST_P(RowsOfPasses, LeaveAndComeBackWithTheSameOptimum) {
  const TallCase &c = GetParam();
  Env e;
  KLVsetintparam(e.env, KLV_PARAM_REINV, 5);
  KLVLPptr with = tall_lp(e.env, c), without = tall_lp(e.env, c);
  std::vector<double> rhs0((size_t)c.m), rhs1((size_t)c.m);
  ASSERT_EQ(KLVgetrhs(e.env, with, rhs0.data(), 0, c.m - 1), 0);
  const double z1 = solve(e.env, with, 1);
  const double z0 = solve(e.env, without, 0);
  EXPECT_TRUE(same(z1, z0)) << z1 << " vs " << z0;
  const dual_dynrows *r = dynrows_of(with);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->disabled, 0);
  expect_optimal_solution(e.env, with);
  EXPECT_FALSE(splx_has_disabled_rows(reinterpret_cast<klvlp *>(with)));
  ASSERT_EQ(KLVgetrhs(e.env, with, rhs1.data(), 0, c.m - 1), 0);
  EXPECT_EQ(rhs1, rhs0);
  // A second solve of the same problem starts from the rows as they are.
  KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
  EXPECT_TRUE(same(solve(e.env, with, 1), z0));
  KLVfreeprob(e.env, &with);
  KLVfreeprob(e.env, &without);
}

INSTANTIATE_TEST_SUITE_P(
    Tall, RowsOfPasses,
    ::testing::Values(TallCase{"covering", Shape::covering, 600, 20, 2},
                      TallCase{"ranged", Shape::ranged, 900, 15, 3},
                      TallCase{"wide", Shape::packing, 3000, 60, 4},
                      TallCase{"fixedpacking", Shape::packing, 3000, 60, 4, 0.25},
                      TallCase{"fixedranged", Shape::ranged, 3000, 60, 5, 0.25}),
    [](const ::testing::TestParamInfo<TallCase> &p) { return p.param.name; });

// Rows the problem itself holds out (its disabled-row record) stay out for
// the whole run with dynamic rows on: the optimum is the one of the problem
// with those rows deleted, the rows left in are satisfied, and afterwards
// the problem holds exactly the same disabled rows with their data intact.
struct OwnRowsCase {
  TallCase lp;
  int every;  // every so many rows one is held out by the problem, from row 1
};

class DynamicRowsOwnDisabled : public ::testing::TestWithParam<OwnRowsCase> {};

TEST_P(DynamicRowsOwnDisabled, StayOutAndComeBackListed) {
  const OwnRowsCase &oc = GetParam();
  const TallCase &c = oc.lp;
  Env e;
  KLVLPptr with = tall_lp(e.env, c), ref = tall_lp(e.env, c);
  std::vector<int> own, delstat((size_t)c.m, 0);
  for (int i = 1; i < c.m; i += oc.every) {
    own.push_back(i);
    delstat[(size_t)i] = 1;
  }
  own.push_back(c.m - 1);
  delstat[(size_t)c.m - 1] = 1;
  klvlp *lp = reinterpret_cast<klvlp *>(with);
  ASSERT_EQ(splx_disabled_rows_list_add(e.env, lp, (int)own.size(), own.data()), 0);
  ASSERT_EQ(KLVdelsetrows(e.env, ref, delstat.data()), 0);
  std::vector<double> rhs0((size_t)c.m), rhs1((size_t)c.m);
  ASSERT_EQ(KLVgetrhs(e.env, with, rhs0.data(), 0, c.m - 1), 0);
  const double z0 = solve(e.env, ref, 0);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // The second solve starts afresh from the rows as the first left them.
    KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
    const double z1 = solve(e.env, with, 1);
    EXPECT_TRUE(same(z1, z0)) << z1 << " vs " << z0;
    const dual_dynrows *r = dynrows_of(with);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->total_disabled, 0);
    EXPECT_EQ(r->state, 4);
    EXPECT_EQ(r->disabled, 0);
    for (int i : own) EXPECT_EQ(r->row_state[i], 0) << i;
    // Exactly the problem's own rows, no exclusion left open.
    int count = 0;
    const int *left = splx_disabled_rows_list(lp, &count);
    ASSERT_NE(left, nullptr);
    std::vector<int> got(left, left + count);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, own);
    EXPECT_EQ(lp->data->disabled->nesting, 0);
    ASSERT_EQ(KLVgetrhs(e.env, with, rhs1.data(), 0, c.m - 1), 0);
    EXPECT_EQ(rhs1, rhs0);
    // The rows left in are satisfied (slack b - a x: >= 0 for <=, <= 0 for >=).
    std::vector<double> slack((size_t)c.m);
    std::vector<char> sense((size_t)c.m);
    ASSERT_EQ(KLVgetslack(e.env, with, slack.data(), 0, c.m - 1), 0);
    ASSERT_EQ(KLVgetsense(e.env, with, sense.data(), 0, c.m - 1), 0);
    for (int i = 0; i < c.m; i++) {
      if (delstat[(size_t)i]) continue;
      if (sense[(size_t)i] == 'L') {
        EXPECT_GE(slack[(size_t)i], -1e-6) << i;
      } else {
        EXPECT_LE(slack[(size_t)i], 1e-6) << i;
      }
    }
  }
  KLVfreeprob(e.env, &with);
  KLVfreeprob(e.env, &ref);
}

INSTANTIATE_TEST_SUITE_P(
    Tall, DynamicRowsOwnDisabled,
    ::testing::Values(OwnRowsCase{{"packing", Shape::packing, 700, 12, 11}, 7},
                      OwnRowsCase{{"covering", Shape::covering, 600, 20, 12}, 3},
                      OwnRowsCase{{"fixedpacking", Shape::packing, 3000, 60, 13, 0.25}, 10}),
    [](const ::testing::TestParamInfo<OwnRowsCase> &p) { return p.param.lp.name; });

// Rows leave at the dual's refactorizations inside a pass too, not only
// between passes.  With a small eta limit the factor update refuses most
// updates and refactorizes in their place: rows leave after those
// refactorizations as well, once the pivot has completed.  The run ends at
// the optimum of every row with every row back.
struct RefactorCase {
  TallCase lp;
  int reinv;
  bool in_update;  // rows must leave after refactorizations of the update
};

class DynamicRowsAtRefactorizations : public ::testing::TestWithParam<RefactorCase> {};

TEST_P(DynamicRowsAtRefactorizations, RowsLeaveInsideAPass) {
  const RefactorCase &rc = GetParam();
  const TallCase &c = rc.lp;
  Env e;
  KLVsetintparam(e.env, KLV_PARAM_REINV, rc.reinv);
  KLVLPptr with = tall_lp(e.env, c), without = tall_lp(e.env, c);
  const double z1 = solve(e.env, with, 1);
  const double z0 = solve(e.env, without, 0);
  EXPECT_TRUE(same(z1, z0)) << z1 << " vs " << z0;
  expect_optimal_solution(e.env, with);
  const dual_dynrows *r = dynrows_of(with);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->pass_out, 0);
  if (rc.in_update) {
    EXPECT_GT(r->update_out, 0);
    EXPECT_LE(r->update_out, r->pass_out);
  }
  EXPECT_EQ(r->disabled, 0);
  EXPECT_FALSE(splx_has_disabled_rows(reinterpret_cast<klvlp *>(with)));
  KLVfreeprob(e.env, &with);
  KLVfreeprob(e.env, &without);
}

INSTANTIATE_TEST_SUITE_P(
    Tall, DynamicRowsAtRefactorizations,
    ::testing::Values(RefactorCase{{"wide", Shape::packing, 3000, 60, 4}, 5, false},
                      RefactorCase{{"covering", Shape::covering, 600, 20, 2}, 1, true},
                      RefactorCase{{"ranged", Shape::ranged, 900, 15, 3}, 2, true},
                      RefactorCase{{"wide", Shape::packing, 3000, 60, 4}, 3, true},
                      RefactorCase{{"fixedranged", Shape::ranged, 3000, 60, 5, 0.25}, 1, true}),
    [](const ::testing::TestParamInfo<RefactorCase> &p) {
      return std::string(p.param.lp.name) + "_eta" + std::to_string(p.param.reinv);
    });

// ---------------------------------------------------------------- start rule and sizes

struct StartCase {
  int m, n, param, state;
};

TEST(DynamicRows, StartRuleAndSizes) {
  const StartCase cases[] = {
      {255, 10, -1, 0}, {256, 127, -1, 1}, {256, 128, -1, 0}, {1000, 10, 0, 0}, {10, 3, 1, 1},
  };
  for (const StartCase &c : cases) {
    Env e;
    int st = 0;
    KLVLPptr h = KLVcreateprob(e.env, &st, "empty");
    ASSERT_EQ(KLVnewcols(e.env, h, c.n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KLVnewrows(e.env, h, c.m, nullptr, nullptr, nullptr, nullptr), 0);
    KLVsetintparam(e.env, KLV_PARAM_DYNAMICROWS, c.param);
    klvenv *env = reinterpret_cast<klvenv *>(e.env);
    klvlp *lp = reinterpret_cast<klvlp *>(h);
    ASSERT_EQ(dual_work_prepare(env, lp), 0);
    ASSERT_EQ(dynrows_start(env, lp), 0);
    EXPECT_EQ(dynrows_state(lp), c.state) << c.m << " x " << c.n << " param " << c.param;
    if (c.state == 1 && c.n == 10) {
      const dual_dynrows *r = lp->dual_work->dynrows;
      EXPECT_EQ(r->target, 128);
      EXPECT_EQ(r->cap, 256);
      EXPECT_EQ(r->batch, 8);
      EXPECT_EQ(r->floor, 16);
    }
    dynrows_end(env, lp);
    KLVfreeprob(e.env, &h);
  }
}

// A row with no entries that is out and violated comes back after every
// other violated row: its key is 1e75.
TEST(DynamicRows, EmptyRowComesBackLast) {
  Env e;
  int st = 0;
  KLVLPptr h = KLVcreateprob(e.env, &st, "keys");
  const int m = 300, n = 10;
  ASSERT_EQ(KLVnewcols(e.env, h, n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KLVnewrows(e.env, h, m, nullptr, nullptr, nullptr, nullptr), 0);
  // Row 7 gets an entry, row 5 stays empty.
  ASSERT_EQ(KLVchgcoef(e.env, h, 7, 3, 2.0), 0);
  KLVsetintparam(e.env, KLV_PARAM_DYNAMICROWS, 1);
  klvenv *env = reinterpret_cast<klvenv *>(e.env);
  klvlp *lp = reinterpret_cast<klvlp *>(h);
  ASSERT_EQ(problem_check(env, lp), 0);  // takes in the pending change
  ASSERT_EQ(lp->data->matcnt[3], 1);
  ASSERT_EQ(lp_build_slack_list(env, lp), 0);
  ASSERT_EQ(dual_work_prepare(env, lp), 0);
  ASSERT_EQ(dynrows_start(env, lp), 0);
  ASSERT_EQ(dynrows_state(lp), 1);
  dual_dynrows *r = lp->dual_work->dynrows;
  const int rows[] = {5, 7};
  ASSERT_EQ(splx_disabled_rows_list_add(env, lp, 2, rows), 0);
  for (int i : rows) {
    r->row_state[i] = -1;
    r->logical[i] = 0;  // any basic logical
    r->lo[i] = 0.0;
    r->up[i] = 1e20;
  }
  r->disabled = 2;
  r->active = m - 2;
  r->values[5] = -100.0;  // far more violated, but empty
  r->values[7] = -1.0;
  int listed = 0;
  EXPECT_EQ(dynrows_add_violated(env, lp, 1, &listed, &st), 1);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(r->keys[5], 1e75);
  EXPECT_EQ(r->row_state[7], 1);
  EXPECT_EQ(r->row_state[5], -1);
  int count = 0;
  const int *left = splx_disabled_rows_list(lp, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(left[0], 5);
  dynrows_end(env, lp);
  EXPECT_FALSE(splx_has_disabled_rows(lp));
  KLVfreeprob(e.env, &h);
}

// Netlib models with more rows than columns, forced through dynamic rows:
// rows leave and come back inside the engine's passes, and the run ends at
// the listed optimum with a solution that passes the checks.
TEST(DynamicRows, NetlibTallModels) {
  const std::string data = std::string(KALVO_SHARED_DATA);
  struct stat sb;
  if (stat((data + "/netlib").c_str(), &sb) != 0) GTEST_SKIP() << "no model collection";
  struct Want {
    const char *name;
    double z;
  };
  const Want models[] = {{"agg", -3.5991767287e+07},
                         {"agg2", -2.0239252356e+07},
                         {"israel", -8.9664482186e+05},
                         {"boeing2", -3.1501872802e+02}};
  for (const Want &w : models) {
    Env e;
    int st = 0;
    KLVLPptr lp = KLVcreateprob(e.env, &st, w.name);
    const std::string path = data + "/netlib/" + w.name + ".mps.gz";
    if (stat(path.c_str(), &sb) != 0) continue;
    ASSERT_EQ(KLVreadcopyprob(e.env, lp, path.c_str(), nullptr), 0) << path;
    const double z = solve(e.env, lp, 1);
    EXPECT_LE(std::fabs(z - w.z) / std::fmax(1.0, std::fabs(w.z)), 1e-6) << w.name << " " << z;
    const dual_dynrows *r = dynrows_of(lp);
    ASSERT_NE(r, nullptr) << w.name;
    EXPECT_GT(r->total_disabled, 0) << w.name;
    expect_optimal_solution(e.env, lp);
    KLVfreeprob(e.env, &lp);
  }
}

}  // namespace

