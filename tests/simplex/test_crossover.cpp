// Primal crossover from a start point held as superbasic variables on the
// slack basis: the optimal vertex of a small production model and points of
// its interior.  After crossover no superbasic or shifted position is left,
// the basic solution is consistent with the factor and within the bounds,
// and from the optimal point the basis reached is optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/crossover.h"
#include "simplex/superbasis.h"

namespace {

constexpr double INF = 1e20;

// max 3 x1 + 5 x2 + x3
//   r0: x1 <= 4;  r1: 2 x2 + x3 <= 12;  r2: 3 x1 + 2 x2 + 2 x3 <= 18;
//   r3: x1 + x2 + x3 <= 100;  0 <= x3 <= 10
// Optimum x = (2, 6, 0), duals (0, 1.5, 1, 0).
struct Point {
  const char *name;
  double x[3];
  double pi[4];
  bool optimal_basis;                  // the basis reached must be the optimal one
  bool at_vertex;                      // and no superbasic variable may be left
  const char *dual_summary = nullptr;  // summary line of the dual push, when checked
};

struct Crossover : ::testing::TestWithParam<Point> {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  std::string results;

  static int capture(void *h, const char *s) {
    *static_cast<std::string *>(h) += s;
    return 0;
  }
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_results, &results, capture), 0);
    lp = KLVcreateprob(env, &st, "wyndor");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }

  // The model, the start point in the warm start, and the slack basis with
  // every structural column strictly inside its bounds superbasic.
  void load(const Point &p) {
    double obj[] = {3, 5, 1};
    double rhs[] = {4, 12, 18, 100};
    char sense[] = "LLLL";
    int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3};
    int ind[] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
    double val[] = {1, 3, 1, 2, 2, 1, 1, 2, 1};
    double lb[] = {0, 0, 0}, ub[] = {INF, INF, 10};
    ASSERT_EQ(
        KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    double slack[4], dj[3];
    for (int i = 0; i < 4; i++) slack[i] = rhs[i];
    for (int j = 0; j < 3; j++) {
      dj[j] = obj[j];
      for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
        slack[ind[k]] -= val[k] * p.x[j];
        dj[j] -= val[k] * p.pi[ind[k]];
      }
    }
    ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, p.x, slack, dj, p.pi), 0);
    std::vector<int> cstat(3);
    for (int j = 0; j < 3; j++) cstat[j] = p.x[j] > lb[j] ? KLV_FREE_SUPER : KLV_AT_LOWER;
    ASSERT_TRUE(kalvo_test::install_basis(env, lp, cstat, {1, 1, 1, 1}, 0, 1));
    for (int j = 0; j < 3; j++)
      if (cstat[j] == KLV_FREE_SUPER) {
        ASSERT_EQ(splx_indexset_put(env, &lp->splx->psuper, j, p.x[j]), 0);
      }
    lp->splx->soln_present = 0;
  }
};

TEST_P(Crossover, ReachesAConsistentBasis) {
  const Point p = GetParam();
  load(p);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  EXPECT_EQ(stopped, 0);
  const splx_state *s = lp->splx;
  if (p.at_vertex) {
    EXPECT_EQ(s->psuper.size, 0);
  }
  EXPECT_EQ(s->dsuper.size, 0);
  EXPECT_NE(results.find("Primal crossover."), std::string::npos);
  const int T = (p.x[0] > 0) + (p.x[1] > 0) + (p.x[2] > 0);
  if (T > 0) {
    EXPECT_NE(results.find("  Primal:  Fixing " + std::to_string(T) + " variables.\n"),
              std::string::npos);
  } else
    EXPECT_NE(results.find("  Primal:  Fixed no variables.\n"), std::string::npos);
  // Every position holds a distinct basic variable; every other variable
  // is nonbasic at a bound or superbasic at its value.
  const lp_data *d = lp->data;
  std::vector<int> seen(d->ncols_work, 0);
  for (int i = 0; i < 4; i++) {
    const int j = s->head[i];
    ASSERT_GE(j, 0);
    ASSERT_LT(j, d->ncols_work);
    EXPECT_EQ(s->cstatus[j], KLV_BASIC);
    EXPECT_EQ(seen[j]++, 0);
  }
  std::vector<double> x(d->ncols_work, 0.0);
  for (int k = 0; k < s->psuper.size; k++) {
    EXPECT_EQ(s->cstatus[s->psuper.items[k]], KLV_FREE_SUPER);
    x[s->psuper.items[k]] = s->psuper.values[k];
  }
  for (int j = 0; j < d->ncols_slk; j++)
    if (!seen[j] && splx_indexset_find(&s->psuper, j) < 0) {
      EXPECT_TRUE(s->cstatus[j] == KLV_AT_LOWER || s->cstatus[j] == KLV_AT_UPPER);
    }
  // The basic values solve B x_B = b - N x_N and lie within the bounds.
  for (int j = 0; j < 3; j++)
    if (s->cstatus[j] == KLV_AT_UPPER) x[j] = d->ub[j];
  for (int i = 0; i < 4; i++) x[s->head[i]] = s->xB[i];
  for (int i = 0; i < 4; i++) {
    double act = 0.0;
    for (int j = 0; j < 3; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (d->matind[k] == i) act += d->matval[k] * x[j];
    for (int j = d->ncols_rng; j < d->ncols_slk; j++)
      if (d->slack_row[j - d->ncols_rng] == i) act += d->slack_val[j - d->ncols_rng] * x[j];
    EXPECT_NEAR(act, d->rhs[i], 1e-9) << "row " << i;
  }
  for (int j = 0; j < d->ncols_slk; j++) {
    double l = j < 3 ? d->lb[j] : 0.0, u = j < 3 ? d->ub[j] : INF;
    EXPECT_GE(x[j], l - 1e-9) << "variable " << j;
    EXPECT_LE(x[j], u + 1e-9) << "variable " << j;
  }
  if (p.dual_summary) {
    EXPECT_NE(results.find(p.dual_summary), std::string::npos) << results;
  }
  if (p.optimal_basis) {
    // The basis of the optimum: x1, x2 and the slacks of r0 and r3, with
    // dual feasible reduced costs.
    EXPECT_EQ(s->cstatus[0], KLV_BASIC);
    EXPECT_EQ(s->cstatus[1], KLV_BASIC);
    for (int j = 0; j < d->ncols_slk; j++)
      if (s->cstatus[j] != KLV_BASIC) {
        EXPECT_GE(s->d[j], -1e-9) << "variable " << j;
      }
  }
  if (p.at_vertex) {
    EXPECT_NEAR(x[0], 2, 1e-9);
    EXPECT_NEAR(x[1], 6, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, Crossover,
    ::testing::Values(Point{"optimum", {2, 6, 0}, {0, 1.5, 1, 0}, true, true},
                      Point{"interior", {1.9, 5.9, 0.05}, {0.01, 1.5, 1, 0.01}, false, false},
                      Point{"deep_interior", {1, 1, 1}, {0.5, 0.5, 0.5, 0.5}, false, false},
                      // No superbasic variable: the slack basis is taken to
                      // the optimal one by the dual push of two shifts; the
                      // slacks that leave stay superbasic at their values.
                      Point{"origin_optimal_duals",
                            {0, 0, 0},
                            {0, 1.5, 1, 0},
                            true,
                            false,
                            "  Dual:  Fixing 2 variables.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A primal superbasis built from the start values (with and without dual
// values), then crossover: the superbasis is a factored basis whose basic
// solution satisfies the rows with the superbasic variables at their
// values; crossover ends at the optimal vertex from the optimal point.
TEST_P(Crossover, FromPrimalSuperbasis) {
  const Point p = GetParam();
  for (int with_duals = 0; with_duals < 2; with_duals++) {
    SCOPED_TRACE(with_duals ? "primal and dual start" : "primal start");
    double obj[] = {3, 5, 1};
    double rhs[] = {4, 12, 18, 100};
    char sense[] = "LLLL";
    int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3};
    int ind[] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
    double val[] = {1, 3, 1, 2, 2, 1, 1, 2, 1};
    double lb[] = {0, 0, 0}, ub[] = {INF, INF, 10};
    ASSERT_EQ(
        KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    double slack[4];
    for (int i = 0; i < 4; i++) slack[i] = rhs[i];
    double dj[3];
    for (int j = 0; j < 3; j++) {
      dj[j] = obj[j];
      for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
        slack[ind[k]] -= val[k] * p.x[j];
        dj[j] -= val[k] * p.pi[ind[k]];
      }
    }
    ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, p.x, slack, with_duals ? dj : nullptr,
                           with_duals ? p.pi : nullptr),
              0);
    ASSERT_TRUE(kalvo_test::prepare_state(env, lp, 1));
    splx_state *s = lp->splx;
    ASSERT_EQ(basis_build_primal_superbasis(env, lp, s->cstatus, s->head), 0);
    const lp_data *d = lp->data;
    // B x_B + N x_N = b with the superbasic variables at their values.
    std::vector<double> x(d->ncols_work, 0.0);
    for (int j = 0; j < d->ncols_work; j++)
      if (s->cstatus[j] == KLV_AT_UPPER) x[j] = j < 3 ? d->ub[j] : 0.0;
    for (int k = 0; k < s->psuper.size; k++) x[s->psuper.items[k]] = s->psuper.values[k];
    for (int i = 0; i < 4; i++) x[s->head[i]] = s->xB[i];
    for (int i = 0; i < 4; i++) {
      double act = 0.0;
      for (int j = 0; j < d->ncols_rng; j++)
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
          if (d->matind[k] == i) act += d->matval[k] * x[j];
      for (int j = d->ncols_rng; j < d->ncols_work; j++)
        if (d->slack_row[j - d->ncols_rng] == i) act += d->slack_val[j - d->ncols_rng] * x[j];
      EXPECT_NEAR(act, d->rhs[i], 1e-9) << "row " << i;
    }
    // Without duals the first threshold keeps every variable away from its
    // bounds superbasic: the start point itself.  With duals the ranking by
    // distance over reduced cost sends some of them to bounds.
    if (!with_duals) {
      for (int j = 0; j < 3; j++) EXPECT_NEAR(x[j], p.x[j], 1e-9) << "column " << j;
    }
    int stopped = 0;
    ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
    // Without duals no shift is made, so nothing becomes superbasic again.
    if (!with_duals) {
      EXPECT_EQ(s->psuper.size, 0);
    }
    if (p.at_vertex) {
      std::vector<double> y(4, 0.0);
      for (int i = 0; i < 4; i++)
        if (s->head[i] < 3) y[s->head[i]] = s->xB[i];
      EXPECT_NEAR(y[0], 2, 1e-9);
      EXPECT_NEAR(y[1], 6, 1e-9);
    }
  }
}

struct CrossoverStart : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  std::string warnings;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_warning, &warnings, Crossover::capture), 0);
    lp = KLVcreateprob(env, &st, "one");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
};

TEST_F(CrossoverStart, WithoutStartValuesNoSuperbasis) {
  double obj[] = {1};
  double rhs[] = {1};
  char sense[] = "L";
  int beg[] = {0}, cnt[] = {1}, ind[] = {0};
  double val[] = {1}, lb[] = {0}, ub[] = {INF};
  ASSERT_EQ(KLVcopylp(env, lp, 1, 1, KLV_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
            0);
  ASSERT_TRUE(kalvo_test::prepare_state(env, lp, 1));
  EXPECT_EQ(basis_build_primal_superbasis(env, lp, lp->splx->cstatus, lp->splx->head), 9001);
  EXPECT_NE(warnings.find("Primal superbasis not built.\n"), std::string::npos);
  EXPECT_EQ(lp->warmstart, nullptr);
}

}  // namespace

namespace {

// Dual crossover from the slack basis whose positions keep the reduced
// costs of the start duals as shifts: the dual push takes the shifts to
// zero by exchanges, the primal side then pushes what the start point
// leaves superbasic.  From the optimal point the optimal basis is reached
// with no shift left.
TEST_P(Crossover, DualCrossoverFromShiftedSlackBasis) {
  const Point p = GetParam();
  double obj[] = {3, 5, 1};
  double rhs[] = {4, 12, 18, 100};
  char sense[] = "LLLL";
  int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3};
  int ind[] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
  double val[] = {1, 3, 1, 2, 2, 1, 1, 2, 1};
  double lb[] = {0, 0, 0}, ub[] = {INF, INF, 10};
  ASSERT_EQ(KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr),
            0);
  double slack[4], dj[3];
  for (int i = 0; i < 4; i++) slack[i] = rhs[i];
  for (int j = 0; j < 3; j++) {
    dj[j] = obj[j];
    for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
      slack[ind[k]] -= val[k] * p.x[j];
      dj[j] -= val[k] * p.pi[ind[k]];
    }
  }
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, p.x, slack, dj, p.pi), 0);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {0, 0, 0}, {1, 1, 1, 1}, 0, 2));
  splx_state *s = lp->splx;
  // Shifts: the reduced cost of each basic slack at the start duals (the
  // solver's minimisation form of this maximisation: the dual of row i is
  // -pi_i, the slack's reduced cost pi_i).
  for (int pos = 0; pos < 4; pos++) {
    const int row = lp->data->slack_row[s->head[pos] - lp->data->ncols_rng];
    if (std::fabs(p.pi[row]) > 1e-9) {
      ASSERT_EQ(splx_indexset_put(env, &s->dsuper, pos, p.pi[row]), 0);
    }
  }
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  int stopped = 0;
  ASSERT_EQ(crossover_dual(env, lp, &stopped), 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_NE(results.find("Dual crossover."), std::string::npos);
  EXPECT_EQ(s->psuper.size, 0);
  // A basis of distinct variables whose basic solution satisfies the rows.
  const lp_data *d = lp->data;
  std::vector<int> seen(d->ncols_work, 0);
  std::vector<double> x(d->ncols_work, 0.0);
  for (int j = 0; j < 3; j++)
    if (s->cstatus[j] == KLV_AT_UPPER) x[j] = d->ub[j];
  for (int i = 0; i < 4; i++) {
    ASSERT_GE(s->head[i], 0);
    EXPECT_EQ(seen[s->head[i]]++, 0);
    EXPECT_EQ(s->cstatus[s->head[i]], KLV_BASIC);
    x[s->head[i]] = s->xB[i];
  }
  for (int i = 0; i < 4; i++) {
    double act = 0.0;
    for (int j = 0; j < 3; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (d->matind[k] == i) act += d->matval[k] * x[j];
    for (int j = d->ncols_rng; j < d->ncols_slk; j++)
      if (d->slack_row[j - d->ncols_rng] == i) act += d->slack_val[j - d->ncols_rng] * x[j];
    EXPECT_NEAR(act, d->rhs[i], 1e-9) << "row " << i;
  }
  if (p.at_vertex) {
    EXPECT_EQ(s->dsuper.size, 0);
    EXPECT_EQ(s->cstatus[0], KLV_BASIC);
    EXPECT_EQ(s->cstatus[1], KLV_BASIC);
    EXPECT_NEAR(x[0], 2, 1e-9);
    EXPECT_NEAR(x[1], 6, 1e-9);
  }
}

}  // namespace

namespace {

// A dual superbasis from the start duals (with and without the primal
// start), then dual crossover: the superbasis is a factored basis whose
// shifted duals reproduce the start duals' dual feasibility, and crossover
// leaves a basis of consistent basic values; from the optimal point it is
// the optimal basis.
TEST_P(Crossover, FromDualSuperbasis) {
  const Point p = GetParam();
  for (int with_primal = 0; with_primal < 2; with_primal++) {
    SCOPED_TRACE(with_primal ? "primal and dual start" : "dual start");
    double obj[] = {3, 5, 1};
    double rhs[] = {4, 12, 18, 100};
    char sense[] = "LLLL";
    int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3};
    int ind[] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
    double val[] = {1, 3, 1, 2, 2, 1, 1, 2, 1};
    double lb[] = {0, 0, 0}, ub[] = {INF, INF, 10};
    ASSERT_EQ(
        KLVcopylp(env, lp, 3, 4, KLV_MAX, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    double slack[4], dj[3];
    for (int i = 0; i < 4; i++) slack[i] = rhs[i];
    for (int j = 0; j < 3; j++) {
      dj[j] = obj[j];
      for (int k = beg[j]; k < beg[j] + cnt[j]; k++) {
        slack[ind[k]] -= val[k] * p.x[j];
        dj[j] -= val[k] * p.pi[ind[k]];
      }
    }
    ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, with_primal ? p.x : nullptr,
                           with_primal ? slack : nullptr, dj, p.pi),
              0);
    ASSERT_TRUE(kalvo_test::prepare_state(env, lp, 2));
    splx_state *s = lp->splx;
    ASSERT_EQ(basis_build_dual_superbasis(env, lp, s->cstatus, s->head), 0);
    // Every position holds a distinct basic variable.
    std::vector<int> seen(lp->data->ncols_work, 0);
    for (int i = 0; i < 4; i++) {
      ASSERT_GE(s->head[i], 0);
      EXPECT_EQ(seen[s->head[i]]++, 0);
      EXPECT_EQ(s->cstatus[s->head[i]], KLV_BASIC);
    }
    if (!with_primal) continue;
    int stopped = 0;
    ASSERT_EQ(crossover_dual(env, lp, &stopped), 0);
    EXPECT_EQ(stopped, 0);
    if (p.at_vertex) {
      std::vector<double> x(3, 0.0);
      for (int i = 0; i < 4; i++)
        if (s->head[i] < 3) x[s->head[i]] = s->xB[i];
      EXPECT_NEAR(x[0], 2, 1e-9);
      EXPECT_NEAR(x[1], 6, 1e-9);
      EXPECT_EQ(s->dsuper.size, 0);
    }
  }
}

}  // namespace

namespace {

// The LP callback is asked after the first entry of a push; a non-zero
// answer stops crossover with the user-abort status, the stop flag set, the
// point reached written to the warm start and the factor invalidated.
int stop_at_once(KLVCENVptr, void *, int wherefrom, void *handle) {
  static_cast<std::vector<int> *>(handle)->push_back(wherefrom);
  return 1;
}

TEST_P(Crossover, CallbackStopsThePush) {
  const Point p = GetParam();
  if (!(p.x[0] > 0 || p.x[1] > 0 || p.x[2] > 0)) GTEST_SKIP() << "no superbasic variable";
  load(p);
  std::vector<int> calls;
  ASSERT_EQ(KLVsetlpcallbackfunc(env, stop_at_once, &calls), 0);
  lp->solstat = 0;
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_USER);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], 4);
  EXPECT_FALSE(lp_has_factor(lp));
  // The warm start holds the point reached, which still satisfies the rows.
  double x[3], slack[4];
  const lp_warmstart *ws = lp->warmstart;
  ASSERT_NE(ws, nullptr);
  for (int j = 0; j < 3; j++) x[j] = ws->x[j];
  for (int i = 0; i < 4; i++) slack[i] = ws->slack[i];
  EXPECT_NEAR(x[0] + slack[0], 4, 1e-9);
  EXPECT_NEAR(2 * x[1] + x[2] + slack[1], 12, 1e-9);
  EXPECT_NEAR(3 * x[0] + 2 * x[1] + 2 * x[2] + slack[2], 18, 1e-9);
  EXPECT_NEAR(x[0] + x[1] + x[2] + slack[3], 100, 1e-9);
  KLVsetlpcallbackfunc(env, nullptr, nullptr);
}

}  // namespace

namespace {

// More than 4000 superbasic variables with hidden parameter 1054 at 3: a
// bulk pass moves them without factor updates.  max sum x_j with x_j <= 1
// in row j and 0 <= x_j <= 2, from x_j = 0.5 and the optimal duals 1: one
// pass exchanges every x_j with the slack of its row.
TEST_F(CrossoverStart, BulkPassExchangesIndependentColumns) {
  constexpr int N = 4500;
  std::vector<double> obj(N, 1.0), rhs(N, 1.0), lb(N, 0.0), ub(N, 2.0), val(N, 1.0);
  std::vector<int> beg(N), cnt(N, 1), ind(N);
  std::string sense(N, 'L');
  for (int j = 0; j < N; j++) beg[j] = ind[j] = j;
  ASSERT_EQ(KLVcopylp(env, lp, N, N, KLV_MAX, obj.data(), rhs.data(), sense.data(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr),
            0);
  std::vector<double> x(N, 0.5), slack(N, 0.5), dj(N, 0.0), pi(N, 1.0);
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()),
            0);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, std::vector<int>(N, KLV_FREE_SUPER),
                                        std::vector<int>(N, KLV_BASIC), 0, 1));
  splx_state *s = lp->splx;
  for (int j = 0; j < N; j++) ASSERT_EQ(splx_indexset_put(env, &s->psuper, j, 0.5), 0);
  std::string results;
  ASSERT_EQ(channel_add_func(env, env->chan_results, &results, Crossover::capture), 0);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  ASSERT_EQ(KLVsetintparam(env, 1054, 3), 0);
  int stopped = 0;
  ASSERT_EQ(crossover_primal(env, lp, &stopped), 0);
  EXPECT_EQ(s->psuper.size, 0);
  EXPECT_NE(results.find("  Primal:  Pushed 0, exchanged 4500.\n"), std::string::npos) << results;
  // The pass prints its opening progress line; no entry was left for the
  // one-by-one pushes, whose last line would name 0 moves left.
  EXPECT_NE(results.find("     4499 PMoves:"), std::string::npos) << results;
  EXPECT_EQ(results.find("        0 PMoves:"), std::string::npos) << results;
  for (int p = 0; p < N; p++) {
    ASSERT_LT(s->head[p], N) << "position " << p;
    ASSERT_NEAR(s->xB[p], 1.0, 1e-12) << "position " << p;
  }
}

}  // namespace
