// Rounds of dynamic rows in the dual simplex on covering problems whose
// rows are all alike: a pass that leaves a row violated brings it back, and
// a round that would take that row straight out again ends with every row
// back instead of repeating the same pass up to the pass limit.  The
// problems are the LP relaxation of a Steiner triple covering (45 columns,
// 330 triples) with a row sum(x) >= K, generated here, and the same kind of
// model from the model collection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/dual.h"
#include "simplex/dynrows.h"
#include "support/lp_optimality.h"
#include "support/solver_env.h"

namespace {

using Env = kalvo_test::SolverEnv;

const dual_dynrows *dynrows_of(KLVLPptr lp) {
  const klvlp *p = reinterpret_cast<const klvlp *>(lp);
  return p->dual_work ? p->dual_work->dynrows : nullptr;
}

// min sum(x), 0 <= x <= 1, over the triples of a Steiner triple system on the
// 45 points Z15 x {0,1,2}: {(x,0),(x,1),(x,2)} and, for x < y, {(x,i),(y,i),
// ((x+y)/2,i+1)}; each triple covered at least once, then sum(x) >= K last.
// Every x = 1/3 covers the triples, so the optimum is max(15, K).
KLVLPptr steiner_covering(KLVENVptr env, double K) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "steiner");
  if (!lp) return nullptr;
  const int n = 45;
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
  EXPECT_EQ(KLVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  std::vector<int> beg, ind;
  std::vector<double> rhs, val;
  std::vector<char> sense;
  auto add = [&](std::vector<int> cols, double b) {
    beg.push_back((int)ind.size());
    for (int c : cols) ind.push_back(c), val.push_back(1.0);
    rhs.push_back(b);
    sense.push_back('G');
  };
  auto point = [](int x, int i) { return (i % 3) * 15 + x; };
  for (int x = 0; x < 15; x++) add({point(x, 0), point(x, 1), point(x, 2)}, 1.0);
  for (int i = 0; i < 3; i++)
    for (int x = 0; x < 15; x++)
      for (int y = x + 1; y < 15; y++) add({point(x, i), point(y, i), point((x + y) * 8 % 15, i + 1)}, 1.0);
  std::vector<int> all(n);
  for (int j = 0; j < n; j++) all[j] = j;
  add(all, K);
  EXPECT_EQ(KLVaddrows(env, lp, 0, (int)rhs.size(), (int)ind.size(), rhs.data(), sense.data(),
                       beg.data(), ind.data(), val.data(), nullptr, nullptr),
            0);
  return lp;
}

// Optimal at `expect`, a clean solution, few iterations, and the rounds of
// dynamic rows ended after a handful of passes with every row back.
void expect_solved_in_few_passes(KLVENVptr env, KLVLPptr lp, double expect) {
  ASSERT_EQ(KLVdualopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, expect, 1e-6);
  EXPECT_LE(KLVgetitcnt(env, lp), 300);
  const auto v = kalvo_test::lp_check_solution(env, lp);
  EXPECT_LE(v.primal, 1e-6);
  EXPECT_LE(v.dual, 1e-6);
  const dual_dynrows *r = dynrows_of(lp);
  ASSERT_NE(r, nullptr) << "dynamic rows did not run";
  EXPECT_GT(r->total_disabled, 0);
  EXPECT_LE(r->passes, 5);
  EXPECT_EQ(r->disabled, 0);
}

TEST(DualRowRounds, SteinerCoveringEndsInFewPasses) {
  // K at or below 15 leaves the last row slack; above it the last row binds
  // and is the one a pass leaves violated.
  for (double K : {0.0, 16.0, 22.0, 30.0, 40.0}) {
    SCOPED_TRACE(K);
    Env e;
    KLVLPptr lp = steiner_covering(e.env, K);
    ASSERT_NE(lp, nullptr);
    expect_solved_in_few_passes(e.env, lp, std::max(15.0, K));
    KLVfreeprob(e.env, &lp);
  }
}

TEST(DualRowRounds, Stein45Relaxation) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/miplib3/stein45.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no model collection";
  Env e;
  KLVLPptr lp = e.read(path);
  ASSERT_EQ(KLVchgprobtype(e.env, lp, KLVPROB_LP), 0);
  expect_solved_in_few_passes(e.env, lp, 22.0);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
