// The phase-1 ratio test of the dual pivot batches through the shared dual
// phase-1 test: the row signed by bound status, the Harris choice among near
// ties, the directions, rows that are refused, the long-step switch (off in
// a phase-1 batch: the first breakpoint enters however large the
// infeasibility), and the records left clean after every call.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dopivot.h"
#include "simplex/dual.h"
#include "simplex/dualsolve.h"
#include "simplex/ratio.h"
#include "support/env_fixture.h"
#include "util/svec.h"

namespace {

constexpr int kRows = 8;

struct Entry {
  int j;
  int status;
  double entry, dj, lo, up;
};

struct RatioCase {
  const char *name;
  int dir;        // +1 above the upper bound, -1 below the lower bound
  double infeas;  // size of the leaving variable's infeasibility
  int flip;       // the record's long-step switch
  std::vector<Entry> row;
  int enter;      // -1: the row is refused
  double step;
};

struct DopivotDualRatio : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  svec_indexed scratch{};
  void SetUp() override {
    kalvo_test::EnvTest::SetUp();
    // x_i <= 1, minimise sum x: the dual run leaves its records behind.
    int st = 0;
    lp = lp_create(env, &st, "rows");
    ASSERT_NE(lp, nullptr);
    std::vector<int64_t> beg(kRows);
    std::vector<int> cnt(kRows, 1), ind(kRows);
    std::vector<double> val(kRows, 1.0), obj(kRows, 1.0), rhs(kRows, 1.0), lb(kRows, 0.0),
        ub(kRows, 1e20);
    for (int j = 0; j < kRows; j++) beg[j] = j, ind[j] = j;
    std::vector<char> sense(kRows, 'L');
    ASSERT_EQ(lp_copy_lp(env, lp, kRows, kRows, 1, obj.data(), rhs.data(), sense.data(),
                         beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                         nullptr, nullptr, nullptr),
              0);
    dual_run_result res{};
    ASSERT_EQ(dual_engine_solve(env, lp, &res), 0);
    ASSERT_NE(lp->dual_work, nullptr);
    ASSERT_NE(lp->dual_work->ratio, nullptr);
    ASSERT_NE(lp->splx, nullptr);
    ASSERT_EQ(svec_indexed_alloc(env, &scratch, lp->data->ncols_slk), 0);
    for (int j = 0; j < lp->data->ncols_slk; j++) lp->splx->d[j] = 0;
  }
  void TearDown() override {
    svec_indexed_free(env, &scratch);
    if (lp) lp_free(env, &lp);
    kalvo_test::EnvTest::TearDown();
  }
};

TEST_F(DopivotDualRatio, SharedPhaseOneTest) {
  const RatioCase cases[] = {
      {"smallest ratio enters", -1, 1.0, 0,
       {{0, 0, -1.0, 2.0, 0, 1}, {1, 0, -4.0, 4.0, 0, 1}, {2, 0, 3.0, 0.5, 0, 1}}, 1, 1.0},
      {"upper bound signed", -1, 1.0, 0,
       {{3, 2, 3.0, -3.0, -1, 0}, {0, 0, -1.0, 5.0, 0, 1}}, 3, 1.0},
      {"decrease", 1, 1.0, 0, {{0, 0, 2.0, 1.0, 0, 1}, {1, 0, -2.0, 0.0, 0, 1}}, 0, 0.5},
      {"fixed and basic stay out", -1, 1.0, 0,
       {{0, 0, -1.0, 0.0, 0, 0}, {1, 1, -1.0, 0.0, 0, 1}}, -1, 0},
      {"larger pivot of a Harris group", -1, 1.0, 0,
       {{0, 0, -0.5, 0.5, 0, 1}, {1, 0, -2.0, 2.000001, 0, 1}}, 1, 1.0000005},
      {"switch off: first breakpoint", -1, 10.0, 0,
       {{0, 0, -1.0, 1.0, 0, 1}, {1, 0, -1.0, 3.0, 0, 1}}, 0, 1.0},
      {"switch on: the box is passed", -1, 10.0, 1,
       {{0, 0, -1.0, 1.0, 0, 1}, {1, 0, -1.0, 3.0, 0, 1}}, 1, 3.0},
      {"wrong-signed cost refused", -1, 1.0, 0, {{0, 0, -1.0, -1.0, 0, 1}}, -1, 0},
  };
  const int nvars = lp->data->ncols_slk;
  ratio_work *rw = lp->dual_work->ratio;
  const int saved_switch = rw->flip_enabled;
  const double saved_tol = rw->feas_tol;
  for (const RatioCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> entry(nvars, 0.0), dj(nvars, 0.0), lo(nvars, 0.0), up(nvars, 1.0);
    std::vector<int> status(nvars, 1), list;
    for (const Entry &e : c.row) {
      entry[e.j] = e.entry;
      dj[e.j] = e.dj;
      status[e.j] = e.status;
      lo[e.j] = e.lo;
      up[e.j] = e.up;
      list.push_back(e.j);
    }
    const dopivot_dual_row row{list.data(), (int)list.size(), entry.data(), dj.data(),
                               status.data(), lo.data(),  up.data()};
    rw->flip_enabled = c.flip;
    int q = -7;
    double t = -7;
    const int st = dopivot_dual_phase1_ratio(env, lp, rw, &scratch, row, c.dir, c.infeas, 1e-6,
                                             nullptr, &q, &t);
    if (c.enter < 0) {
      EXPECT_NE(st, 0);
      EXPECT_EQ(q, -1);
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(q, c.enter);
      EXPECT_NEAR(t, c.step, 1e-12);
    }
    // Nothing of the call stays behind.
    EXPECT_EQ(scratch.nnz, 0);
    for (int j = 0; j < nvars; j++) {
      EXPECT_EQ(scratch.val[j], 0.0);
      EXPECT_EQ(lp->splx->d[j], 0.0);
      EXPECT_EQ(lp->dual_work->aux_feasible[j], 0);
      EXPECT_EQ(lp->dual_work->aux_infeasible[j], 0);
    }
    EXPECT_EQ(rw->feas_tol, saved_tol);
  }
  rw->flip_enabled = saved_switch;
}

TEST_F(DopivotDualRatio, MissingRecordsRefuse) {
  const int j = 0, status = 0;
  const double entry = -1.0, dj = 1.0, lo = 0.0, up = 1.0;
  const dopivot_dual_row row{&j, 1, &entry, &dj, &status, &lo, &up};
  int q = 5;
  double t = 5;
  EXPECT_NE(dopivot_dual_phase1_ratio(env, lp, nullptr, &scratch, row, -1, 1.0, 1e-6, nullptr,
                                      &q, &t),
            0);
  EXPECT_EQ(q, -1);
  EXPECT_NE(dopivot_dual_phase1_ratio(env, lp, lp->dual_work->ratio, nullptr, row, -1, 1.0, 1e-6,
                                      nullptr, &q, &t),
            0);
}

}  // namespace
