// End of a primal run and the unbounded direction: a scaled LP whose
// unscaled solution violates the tolerances is solved again without scaling
// (and falls back to the scaled problem once when that re-solve stops);
// KLVgetray gives a true direction of unboundedness after the primal, the
// dual and the automatic method, on small unbounded LPs of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/opt_cores.h"
#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/env_fixture.h"
#include "support/solver_env.h"

namespace {

constexpr double INF = KLV_INFBOUND;

// ---------------------------------------------------------------- unscaled re-solve

struct PrimalEndLp : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  clock_timer timer{};
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
  // Entries from 1e-4 to 1e4: the problem is scaled.
  void load_badly_scaled() {
    const std::vector<std::vector<std::pair<int, double>>> cols = {
        {{0, 1e4}, {1, 1.0}, {2, 3e-4}},
        {{0, 2.0}, {1, 5e3}, {2, 1.0}},
        {{0, 1e-4}, {1, 3.0}, {2, 2e4}},
        {{0, 1.0}, {2, 7.0}},
    };
    std::vector<int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
    for (const auto &c : cols) {
      beg.push_back((int64_t)ind.size());
      cnt.push_back((int)c.size());
      for (const auto &e : c) {
        ind.push_back(e.first);
        val.push_back(e.second);
      }
    }
    const std::vector<double> obj = {3.0, 2e3, 1e-2, 5.0}, rhs = {2e4, 1e4, 3e4};
    const std::vector<double> lb(4, 0.0), ub(4, INF);
    int st = 0;
    lp = lp_create(env, &st, "primalend");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lp_copy_lp(env, lp, 4, 3, 1, obj.data(), rhs.data(), "GGG", beg.data(), cnt.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
  }
  // Solves the scaled problem, then moves one basic structural value beyond
  // its bound so that the solution violates the tolerances unscaled.
  double solve_and_spoil() {
    EXPECT_EQ(lp_primal_solve(env, lp, nullptr), 0);
    EXPECT_TRUE(lp_is_scaled(lp));
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    const double z = lp->splx->objective[0];
    const lp_data *d = lp->data;
    for (int i = 0; i < d->nrows; i++) {
      const int j = lp->splx->head[i];
      if (j < d->ncols) {
        lp->splx->xB[i] = d->lb[j] - 1e-3;
        return z;
      }
    }
    ADD_FAILURE() << "no basic structural";
    return z;
  }
  int resolve(int *retry) {
    double mk = 0.01;
    return primal_end_resolve(env, lp, &timer, 0, &mk, 0, retry, 0);
  }
};

TEST_F(PrimalEndLp, UnscaledInfeasibilityIsSolvedAgainWithoutScaling) {
  load_badly_scaled();
  const double z = solve_and_spoil();
  const int64_t iterations = lp->splx->itcnt;
  int retry = 1;
  ASSERT_EQ(resolve(&retry), 0);
  EXPECT_FALSE(lp_is_scaled(lp));
  EXPECT_EQ(retry, 1);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_LE(lp->splx->pinf, 1e-6);
  EXPECT_LE(lp->splx->dinf, 1e-6);
  EXPECT_NEAR(lp->splx->objective[0], z, 1e-9 * (1 + std::fabs(z)));
  // The counters go on from the first run.
  EXPECT_GE(lp->splx->itcnt, iterations);
}

TEST_F(PrimalEndLp, StoppedResolveFallsBackToTheScaledProblemOnce) {
  load_badly_scaled();
  solve_and_spoil();
  ASSERT_EQ(param_set_long(env, KLV_PARAM_ITLIM, 0), 0);
  int retry = 1;
  ASSERT_EQ(resolve(&retry), 0);
  EXPECT_EQ(retry, 0);
  EXPECT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(lp->solstat, KLV_STAT_ABORT_IT_LIM);
  // Without the allowance nothing is solved again.
  ASSERT_EQ(param_set_long(env, KLV_PARAM_ITLIM, 9223372036800000000LL), 0);
  solve_and_spoil();
  ASSERT_EQ(resolve(&retry), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL_INFEAS);
  EXPECT_TRUE(lp_is_scaled(lp));
}

TEST_F(PrimalEndLp, HiddenToleranceLevelKeepsTheScaledSolution) {
  load_badly_scaled();
  solve_and_spoil();
  ASSERT_EQ(param_set_int(env, 1017, 1), 0);
  int retry = 1;
  ASSERT_EQ(resolve(&retry), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL_INFEAS);
  EXPECT_TRUE(lp_is_scaled(lp));
  EXPECT_EQ(retry, 1);
}

// ---------------------------------------------------------------- rays

struct RayCase {
  const char *what;
  int objsense;
  std::vector<double> obj, lb, ub, rhs;
  const char *sense;
  std::vector<std::vector<double>> rows;  // dense rows of A
};

const RayCase kRays[] = {
    // min -x, x - y <= 1: along x = y.
    {"slack_row", KLV_MIN, {-1, 0}, {0, 0}, {INF, INF}, {1}, "L", {{1, -1}}},
    // min -x - y on the equality x - y = 0 with x + y >= 1.
    {"equality", KLV_MIN, {-1, -1}, {0, 0}, {INF, INF}, {0, 1}, "EG", {{1, -1}, {1, 1}}},
    // max x + 2y, x - y <= 2, -x + y <= 3: along (1, 1).
    {"maximise", KLV_MAX, {1, 2}, {0, 0}, {INF, INF}, {2, 3}, "LL", {{1, -1}, {-1, 1}}},
    // min x with x <= 0 only bounded above, x + y >= -5, y >= 0: along (-1, 1).
    {"upper_bounded", KLV_MIN, {1, 0}, {-INF, 0}, {0, INF}, {-5}, "G", {{1, 1}}},
    // A free column and a boxed one: min -w, w - u - 3v = 0, v in [0, 2], u >= 0.
    {"free_and_boxed", KLV_MIN, {-1, 0, 0}, {-INF, 0, 0}, {INF, INF, 2}, {0}, "E",
     {{1, -1, -3}}},
    // Badly scaled: min -x1, 1e4 x1 - 2e-3 x2 <= 5, x2 - 3e3 x3 = 0.
    {"badly_scaled", KLV_MIN, {-1, 0, 0}, {0, 0, 0}, {INF, INF, INF}, {5, 0}, "LE",
     {{1e4, -2e-3, 0}, {0, 1, -3e3}}},
};

using Env = kalvo_test::SolverEnv;

KLVLPptr load(KLVENVptr env, const RayCase &c) {
  return kalvo_test::load_dense_lp(env, c.what, c.objsense, c.obj, c.rhs, c.sense, c.rows, c.lb, c.ub);
}

// A direction of unboundedness: it keeps every row and bound satisfiable
// however far it is followed and improves the objective.
void expect_ray(const RayCase &c, const std::vector<double> &z, const std::string &where) {
  double size = 0;
  for (double v : z) size = std::fmax(size, std::fabs(v));
  ASSERT_GT(size, 0) << where;
  const double tol = 1e-9 * size;
  for (size_t i = 0; i < c.rows.size(); i++) {
    double az = 0, scale = 0;
    for (size_t j = 0; j < z.size(); j++) {
      az += c.rows[i][j] * z[j];
      scale = std::fmax(scale, std::fabs(c.rows[i][j] * z[j]));
    }
    const double t = 1e-9 * std::fmax(scale, 1.0);
    if (c.sense[i] != 'G') EXPECT_LE(az, t) << where << " row " << i;
    if (c.sense[i] != 'L') EXPECT_GE(az, -t) << where << " row " << i;
  }
  double slope = 0;
  for (size_t j = 0; j < z.size(); j++) {
    if (c.lb[j] > -INF) EXPECT_GE(z[j], -tol) << where << " column " << j;
    if (c.ub[j] < INF) EXPECT_LE(z[j], tol) << where << " column " << j;
    slope += c.obj[j] * z[j];
  }
  EXPECT_LT(c.objsense * slope, -tol) << where;
}

TEST(PrimalRay, EveryMethodGivesADirectionOfUnboundedness) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  const struct {
    const char *name;
    int (*opt)(KLVCENVptr, KLVLPptr);
  } methods[] = {{"primopt", KLVprimopt}, {"dualopt", KLVdualopt}, {"lpopt", KLVlpopt}};
  for (const RayCase &c : kRays) {
    for (const auto &m : methods) {
      const std::string where = std::string(c.what) + "/" + m.name;
      KLVLPptr lp = load(e.env, c);
      ASSERT_NE(lp, nullptr) << where;
      ASSERT_EQ(m.opt(e.env, lp), 0) << where;
      const int stat = KLVgetstat(e.env, lp);
      EXPECT_TRUE(stat == KLV_STAT_UNBOUNDED || stat == KLV_STAT_INForUNBD)
          << where << " status " << stat;
      std::vector<double> z(c.obj.size(), NAN);
      ASSERT_EQ(KLVgetray(e.env, lp, z.data()), 0) << where;
      expect_ray(c, z, where);
      KLVfreeprob(e.env, &lp);
    }
  }
}

TEST(PrimalRay, NoRayWithoutUnboundedness) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  const RayCase cases[] = {
      // x + y <= -1 with x, y >= 0.
      {"infeasible", KLV_MIN, {1, 1}, {0, 0}, {INF, INF}, {-1}, "L", {{1, 1}}},
      // max x + y, x + 2y <= 4, 3x + y <= 6.
      {"optimal", KLV_MAX, {1, 1}, {0, 0}, {INF, INF}, {4, 6}, "LL", {{1, 2}, {3, 1}}},
  };
  for (const RayCase &c : cases) {
    for (auto opt : {KLVprimopt, KLVdualopt}) {
      KLVLPptr lp = load(e.env, c);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(opt(e.env, lp), 0);
      std::vector<double> z(c.obj.size(), 0.0);
      EXPECT_EQ(KLVgetray(e.env, lp, z.data()), KLVERR_NOT_UNBOUNDED) << c.what;
      KLVfreeprob(e.env, &lp);
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- dropped variables

int capture_text(void *h, const char *s) {
  *static_cast<std::string *>(h) += s;
  return 0;
}

// min x0 - x1, x0 + x1 <= 10, 0 <= x0 <= 10, 0 <= x1 <= 5: x0 ends at its
// lower bound with reduced cost 1.  The column is marked dropped as a
// singular basis would leave it, then checked: first as it is, then with a
// cost that makes it attractive (once and twice).
TEST(PrimalDropped, ReinclusionOnceThenBestNumericalStatus) {
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
  std::string warnings;
  KLVCHANNELptr res, warn, err, log;
  KLVgetchannels(e.env, &res, &warn, &err, &log);
  KLVaddfuncdest(e.env, warn, &warnings, capture_text);
  KLVLPptr h = kalvo_test::load_dense_lp(e.env, "dropped", KLV_MIN, {1.0, -1.0}, {10.0}, "L",
                                         {{1.0, 1.0}}, {0.0, 0.0}, {10.0, 5.0});
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, h), 0);
  ASSERT_EQ(KLVgetstat(e.env, h), KLV_STAT_OPTIMAL);
  klvlp *lp = reinterpret_cast<klvlp *>(h);
  klvenv *env = reinterpret_cast<klvenv *>(e.env);
  ASSERT_NE(lp->splx_work, nullptr);
  ASSERT_NE(lp->price_primal, nullptr);
  ASSERT_EQ(lp->splx->cstatus[0], 0);
  int *marks = lp->splx_work->colmarks;
  ASSERT_NE(marks, nullptr);

  struct Step {
    const char *what;
    double cost;
    int reinclusions_before;
    int status_after;
    int reinclusions_after;
    const char *message;
  } const steps[] = {
      {"no violation", 1.0, 0, KLV_STAT_OPTIMAL, 0, "Dropped variables satisfy optimality criteria.\n"},
      {"first violation", -1.0, 0, 0, 1, "Attempting to reinclude dropped variables.\n"},
      {"violation again", -1.0, 1, KLV_STAT_NUM_BEST, 1, "There are 1 violations to optimality.\n"},
  };
  for (const Step &s : steps) {
    warnings.clear();
    lp->data->obj[0] = s.cost;
    lp->solstat = KLV_STAT_OPTIMAL;
    marks[0] = SPLX_MARK_DUALFIX;
    int reinclusions = s.reinclusions_before;
    splx_primal_check_dropped(env, lp, &reinclusions);
    EXPECT_EQ(marks[0], 0) << s.what;
    EXPECT_EQ(lp->solstat, s.status_after) << s.what;
    EXPECT_EQ(reinclusions, s.reinclusions_after) << s.what;
    EXPECT_NE(warnings.find(s.message), std::string::npos) << s.what << ": " << warnings;
    const bool violated = s.cost < 0;
    EXPECT_EQ(warnings.find("Reduced cost of dropped variable '") != std::string::npos, violated)
        << s.what << ": " << warnings;
  }
  EXPECT_EQ(lp->splx->pfeas, 1);
  EXPECT_EQ(lp->splx->dfeas, 1);
  lp->data->obj[0] = 1.0;
  KLVdelfuncdest(e.env, warn, &warnings, capture_text);
  KLVfreeprob(e.env, &h);
}

// ---------------------------------------------------------------- loop restarts

// min -2 x1 - (1 + 2.5e-7) x2, 2 x1 + x2 <= 2, x >= 0.  The run first stops
// at x1 = 1 (z = -2, the reduced cost -2.5e-7 of x2 is within the
// optimality tolerance) and the polishing loop that follows moves to
// x2 = 2 (z = -2 - 5e-7).
KLVLPptr load_two_vertices(KLVENVptr env) {
  return kalvo_test::load_dense_lp(env, "twovert", KLV_MIN, {-2.0, -1.0 - 2.5e-7}, {2.0}, "L",
                                   {{2.0, 1.0}}, {0.0, 0.0}, {INF, INF});
}

// The lower objective limit is exact at the first loop start and loosened by
// (|limit| + 1) x feasibility tolerance from the second one on.
TEST(PrimalRestart, ObjectiveLimitIsLoosenedFromTheSecondLoopStart) {
  struct Case {
    const char *what;
    double limit;
    int status;
    double objective;
  } const cases[] = {
      {"passed in the first loop", -1.5, KLV_STAT_ABORT_OBJ_LIM, -2.0},
      {"passed within the loosening", -2.0 - 1e-7, KLV_STAT_OPTIMAL, -2.0 - 5e-7},
      {"never passed", -2.0 - 1e-5, KLV_STAT_OPTIMAL, -2.0 - 5e-7},
  };
  for (const Case &c : cases) {
    kalvo_test::SolverEnv e;
    KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
    KLVsetdblparam(e.env, KLV_PARAM_OBJLLIM, c.limit);
    KLVLPptr h = load_two_vertices(e.env);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KLVprimopt(e.env, h), 0) << c.what;
    EXPECT_EQ(KLVgetstat(e.env, h), c.status) << c.what;
    double z = 0;
    EXPECT_EQ(KLVgetobjval(e.env, h, &z), 0) << c.what;
    EXPECT_NEAR(z, c.objective, 1e-9) << c.what;
    KLVfreeprob(e.env, &h);
  }
}

// The LP callback loosens the working feasibility and optimality tolerances
// of the run (as a loosened restart would): at the end of the run they go
// back to the parameters' values and the loop runs again, once.
struct ToleranceProbe {
  bool every_call = false;
  int calls = 0;
  double last_feas = 0;
};

int loosen_tolerances(KLVCENVptr, void *cbdata, int wherefrom, void *handle) {
  auto *probe = static_cast<ToleranceProbe *>(handle);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_PRIMAL || !lp->price_primal || !lp->price_primal->ext) return 0;
  price_primal_ext *x = lp->price_primal->ext;
  probe->last_feas = x->feas_tol;
  if (probe->calls++ == 0 || probe->every_call) x->feas_tol = x->opt_tol = 1e-3;
  return 0;
}

TEST(PrimalRestart, LoosenedTolerancesAreResetOnce) {
  for (const bool every_call : {false, true}) {
    kalvo_test::SolverEnv e;
    KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
    ToleranceProbe probe;
    probe.every_call = every_call;
    ASSERT_EQ(KLVsetlpcallbackfunc(e.env, loosen_tolerances, &probe), 0);
    KLVLPptr h = load_two_vertices(e.env);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KLVprimopt(e.env, h), 0) << every_call;
    EXPECT_EQ(KLVgetstat(e.env, h), KLV_STAT_OPTIMAL) << every_call;
    // Once: the last loop ran with the parameter's tolerance.  Every call:
    // the reset is not repeated and the run still ends.
    if (!every_call) {
      EXPECT_EQ(probe.last_feas, 1e-6);
    }
    EXPECT_GE(probe.calls, 2) << every_call;
    KLVsetlpcallbackfunc(e.env, nullptr, nullptr);
    KLVfreeprob(e.env, &h);
  }
}

}  // namespace
