// Fixed columns in a dual simplex run: they stand at zero while the run
// works (bounds, right-hand side and objective constant moved), and the
// problem's data, the values of the fixed columns and the objective come
// back at the end; contradictory bounds end the run as infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "env/detclock.h"
#include "simplex/dual.h"
#include "simplex/splx.h"
#include "support/log_capture.h"
#include "support/netlib_models.h"
#include "support/optima.h"
#include "support/dual_run.h"
#include "support/small_lp.h"

namespace {

using kalvo_test::capture;

// What the run works on, seen from the optimize callback.
struct Seen {
  int calls = 0;
  double lb = -1, ub = -1, rhs0 = 0, rhs1 = 0;
};
int look_from_callback(KLVCENVptr, void *cbdata, int wherefrom, void *h) {
  auto *seen = static_cast<Seen *>(h);
  const auto *lp = static_cast<const klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || seen->calls++ > 0) return 0;
  seen->lb = lp->data->lb[2];
  seen->ub = lp->data->ub[2];
  seen->rhs0 = lp->data->rhs[0];
  seen->rhs1 = lp->data->rhs[1];
  return 0;
}

struct DualFixedShift : kalvo_test::SmallLpTest {
  int solve() { return kalvo_test::run_dual_main(env, lp); }
};

// min (or max) x + y + c z  s.t.  x + y + z >= 5 (G),  x - y + z <= 3 (L),
// x, y >= 0 (x <= 10), z fixed at v.  With z out, x + y >= 5 - v and
// x - y <= 3 - v.
struct FixedCase {
  double v;       // value of the fixed column
  double c;       // its cost
  int sense;      // 1 min, -1 max
  double optimum; // objective at the optimum
};

TEST_F(DualFixedShift, FixedColumnsComeBackWithTheirValues) {
  const FixedCase cases[] = {
      {2.0, 2.0, 1, 3.0 + 4.0},    // x + y = 3 at cost 1 each, z adds 4
      {0.0, 5.0, 1, 5.0},          // fixed at zero: nothing moves
      {-1.5, 2.0, 1, 6.5 - 3.0},   // x + y = 6.5, z adds -3
      {2.0, -3.0, -1, -3.0 - 6.0}, // max -(x + y) - 3 z: x + y = 3
  };
  for (const FixedCase &k : cases) {
    SCOPED_TRACE(k.v);
    const double obj[] = {k.sense, k.sense, k.c}, rhs[] = {5, 3};
    const double lb[] = {0, 0, k.v}, ub[] = {10, 1e20, k.v};
    const int64_t beg[] = {0, 2, 4};
    const int cnt[] = {2, 2, 2}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1, 1, 1};
    const char sense[] = {'G', 'L'};
    lp = kalvo_test::copy_small_lp(env, "fixed", 3, 2, k.sense, obj, rhs, sense, beg, cnt, ind,
                                   val, lb, ub);
    ASSERT_NE(lp, nullptr);
    Seen seen;
    ASSERT_EQ(KLVsetlpcallbackfunc(env, look_from_callback, &seen), 0);
    const int st = solve();
    ASSERT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    // During the run the fixed column stood at zero with the rows moved.
    ASSERT_GT(seen.calls, 0);
    EXPECT_EQ(seen.lb, 0.0);
    EXPECT_EQ(seen.ub, 0.0);
    EXPECT_DOUBLE_EQ(seen.rhs0, 5.0 - k.v);
    EXPECT_DOUBLE_EQ(seen.rhs1, 3.0 - k.v);
    double z = 0;
    ASSERT_EQ(lp_get_objval(env, lp, &z), 0);
    EXPECT_NEAR(z, k.optimum, 1e-9);
    double x[3] = {};
    ASSERT_EQ(lp_get_x(env, lp, x, 0, 2), 0);
    EXPECT_DOUBLE_EQ(x[2], k.v);
    EXPECT_NEAR(x[0] + x[1], 5.0 - k.v, 1e-9);
    // The problem's data are the caller's again.
    const lp_data *d = lp->data;
    EXPECT_EQ(d->lb[2], k.v);
    EXPECT_EQ(d->ub[2], k.v);
    EXPECT_EQ(d->rhs[0], 5.0);
    EXPECT_EQ(d->rhs[1], 3.0);
    EXPECT_EQ(lp->splx_work->fixed_shifted, 0);
    EXPECT_EQ(lp->splx_work->objective_offset, d->objoffset);
    lp_free(env, &lp);
  }
}

TEST_F(DualFixedShift, ContradictoryBoundsEndAsInfeasible) {
  std::string warnings;
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  ASSERT_EQ(KLVaddfuncdest(env, warn, &warnings, capture), 0);
  const double obj[] = {1, 1}, rhs[] = {4}, lb[] = {0, 3}, ub[] = {1e20, 2};
  const int64_t beg[] = {0, 1};
  const int cnt[] = {1, 1}, ind[] = {0, 0};
  const double val[] = {1, 1};
  const char sense[] = {'L'};
  lp = kalvo_test::copy_small_lp(env, "contra", 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val,
                                 lb, ub);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_INFEASIBLE);
  EXPECT_NE(warnings.find("Bounds on 'x2' contradictory."), std::string::npos) << warnings;
  EXPECT_EQ(lp->data->lb[1], 3.0);
  EXPECT_EQ(lp->data->ub[1], 2.0);
  KLVdelfuncdest(env, warn, &warnings, capture);
}

// A basic fixed column's value comes back with the shift whatever the run
// concluded (a dual run that stops without dual feasibility included); only
// the shortcut levels of hidden parameter 1017 keep a value uncorrected.
TEST_F(DualFixedShift, BasicFixedValueComesBackWithTheShift) {
  struct Case {
    int mode;       // hidden parameter 1017
    int method;     // 2 dual, 1 primal
    int solstat;
    int dfeas;
    bool corrected;
  };
  const Case cases[] = {
      {0, 2, KLV_STAT_ABORT_IT_LIM, 0, true},   // a dual stop in phase 1
      {0, 2, 0, 0, true},                       // handed to the primal clean-up
      {0, 2, KLV_STAT_OPTIMAL, 1, true},
      {1, 2, KLV_STAT_INFEASIBLE, 0, true},     // dual infeasibility proof, level 1
      {3, 2, KLV_STAT_INFEASIBLE, 1, false},
      {1, 1, KLV_STAT_INFEASIBLE, 0, false},    // primal infeasible at level 1
      {1, 2, KLV_STAT_ABORT_IT_LIM, 1, false},
  };
  const double v = 2.5;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mode * 1000 + k.method * 100 + k.solstat * 10 + k.dfeas);
    const double obj[] = {1, 1, 2}, rhs[] = {5, 3};
    const double lb[] = {0, 0, v}, ub[] = {10, 1e20, v};
    const int64_t beg[] = {0, 2, 4};
    const int cnt[] = {2, 2, 2}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1, 1, 1};
    const char sense[] = {'G', 'L'};
    lp = kalvo_test::copy_small_lp(env, "fixed", 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val,
                                   lb, ub);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    // The state as a run leaves it: z shifted to zero and basic at
    // position 0 with the shifted value 0.25.
    lp_data *d = lp->data;
    ASSERT_EQ(splx_classify_bounds(env, lp, lp->splx_work->colmarks), 0);
    ASSERT_EQ(splx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset), 0);
    ASSERT_EQ(d->lb[2], 0.0);
    EXPECT_DOUBLE_EQ(d->rhs[0], 5.0 - v);
    splx_state *s = lp->splx;
    const int was = s->head[0];
    s->cstatus[was] = 0;
    s->head[0] = 2;
    s->cstatus[2] = 1;
    s->xB[0] = 0.25;
    s->method = k.method;
    s->dfeas = k.dfeas;
    lp->solstat = k.solstat;
    splx_restore_saved_bounds(lp, k.mode, detclock_get_dummy());
    EXPECT_EQ(d->lb[2], v);
    EXPECT_EQ(d->ub[2], v);
    EXPECT_EQ(d->rhs[0], 5.0);
    EXPECT_EQ(d->rhs[1], 3.0);
    EXPECT_DOUBLE_EQ(s->xB[0], k.corrected ? 0.25 + v : 0.25);
    lp_free(env, &lp);
  }
}

// Netlib models with fixed columns: the listed optimum, the fixed columns
// at their values and the problem's bounds and right-hand side unchanged
// bit for bit (without scaling, which rewrites them by itself).
TEST(DualFixedShiftNetlib, ModelsWithFixedColumnsKeepTheirData) {
  for (const char *name : {"recipe", "vtpbase", "finnis"}) {
    SCOPED_TRACE(name);
    const std::string path = kalvo_test::netlib_path(name);
    struct stat sb {};
    if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
    int st = 0;
    KLVENVptr env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVLPptr h = KLVcreateprob(env, &st, name);
    ASSERT_EQ(KLVreadcopyprob(env, h, path.c_str(), nullptr), 0);
    const int n = KLVgetnumcols(env, h), m = KLVgetnumrows(env, h);
    std::vector<double> lb(n), ub(n), rhs(m);
    ASSERT_EQ(KLVgetlb(env, h, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetub(env, h, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetrhs(env, h, rhs.data(), 0, m - 1), 0);
    int fixed = 0;
    for (int j = 0; j < n; j++) fixed += lb[j] == ub[j];
    ASSERT_GT(fixed, 0);
    ASSERT_EQ(KLVdualopt(env, h), 0);
    EXPECT_EQ(KLVgetstat(env, h), KLV_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(KLVgetobjval(env, h, &z), 0);
    const double want = kalvo_test::listed_optimum(name);
    EXPECT_NEAR(z, want, 1e-6 * (1.0 + std::fabs(want)));
    std::vector<double> x(n), lb2(n), ub2(n), rhs2(m);
    ASSERT_EQ(KLVgetx(env, h, x.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetlb(env, h, lb2.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetub(env, h, ub2.data(), 0, n - 1), 0);
    ASSERT_EQ(KLVgetrhs(env, h, rhs2.data(), 0, m - 1), 0);
    for (int j = 0; j < n; j++) {
      EXPECT_EQ(lb2[j], lb[j]) << j;
      EXPECT_EQ(ub2[j], ub[j]) << j;
      if (lb[j] == ub[j]) EXPECT_NEAR(x[j], lb[j], 1e-9) << j;
    }
    for (int i = 0; i < m; i++) EXPECT_EQ(rhs2[i], rhs[i]) << i;
    KLVfreeprob(env, &h);
    KLVcloseKALVO(&env);
  }
}

}  // namespace
