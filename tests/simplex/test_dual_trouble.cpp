// The dual engine's checks around a conclusion: a phase-2 conclusion on an
// updated factor is re-checked on fresh values (a candidate found then
// adjusts the feasibility tolerance and the run goes on); the fixed-row
// check judges a position by the bounds the engine keeps for it.
#include <gtest/gtest.h>

#include <algorithm>

#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/dualprice.h"
#include "support/dual_run.h"
#include "support/small_lp.h"

namespace {

struct DualTrouble : kalvo_test::SmallLpTest {
  int solve() { return kalvo_test::run_dual_main(env, lp); }
  // Runs the problem with `probe` as the optimize callback (called after
  // every iteration of the run).
  template <class Probe>
  int solve_with(int (*fn)(KLVCENVptr, void *, int, void *), Probe *probe) {
    EXPECT_EQ(KLVsetlpcallbackfunc(env, fn, probe), 0);
    const int st = solve();
    EXPECT_EQ(KLVsetlpcallbackfunc(env, nullptr, nullptr), 0);
    return st;
  }
};

klvenv *env_of(KLVCENVptr e) { return const_cast<klvenv *>(reinterpret_cast<const klvenv *>(e)); }

// On the first call, every basic value is moved into its bounds (as drift of
// the updated values could leave them) and the pricing is asked again: the
// conclusion is checked on values from a fresh factor, which show the true
// leaving row.
struct DriftProbe {
  int calls = 0, code = -1, row = -1, status = -1;
  bool had_infeasible = false;
  int updates_before = -1;
  int conclude_count = -1;
};
int drift_probe(KLVCENVptr e, void *cbdata, int wherefrom, void *h) {
  auto *p = static_cast<DriftProbe *>(h);
  auto *lp = static_cast<klvlp *>(cbdata);
  if (wherefrom != KLV_CALLBACK_DUAL || p->calls++ > 0) return 0;
  splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) {
    const double x = std::min(std::max(s->xB[i], s->basic_lb[i]), s->basic_ub[i]);
    if (x != s->xB[i]) p->had_infeasible = true;
    s->xB[i] = x;
  }
  dual_price_invalidate(lp->dual_work);
  p->updates_before = lp->factor->update_count;
  int col = -1;
  p->code = dual_price_or_conclude(env_of(e), lp, &p->row, &col);
  p->status = lp->solstat;
  p->conclude_count = lp->splx_work->conclude_count;
  return 0;
}

TEST_F(DualTrouble, ConclusionOnAnUpdatedFactorIsCheckedOnFreshValues) {
  load_min();
  DriftProbe p;
  ASSERT_EQ(solve_with(drift_probe, &p), 0);
  ASSERT_GT(p.calls, 0);
  if (!p.had_infeasible || p.updates_before <= 0)
    GTEST_SKIP() << "the first iteration left no infeasible row on an updated factor";
  EXPECT_EQ(p.code, 0);
  EXPECT_GE(p.row, 0);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.conclude_count, 1);
  // The run goes on from the true values to the optimum.
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(lp->splx->objective[0], 2.0, 1e-9);
}

// The fixed-row check after a run with repairs beyond the fixing level: a
// basic slack at -1e-5 violates optimality only when the bounds the engine
// keeps for its position have a finite lower bound.
TEST_F(DualTrouble, FixedRowCheckUsesThePositionBounds) {
  struct Case {
    const char *what;
    double lower;
    int64_t violations;
    int more;
  };
  const Case cases[] = {
      {"finite lower bound", 0.0, 1, 1},
      {"no lower bound", -1e20, 0, 0},
  };
  for (const Case &c : cases) {
    load();
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
    const lp_data *d = lp->data;
    int pos = -1;
    for (int i = 0; i < d->nrows && pos < 0; i++)
      if (lp->splx->head[i] >= d->ncols_rng) pos = i;
    if (pos < 0) GTEST_SKIP() << "no basic slack at the optimum";
    lp->splx_work->sing_repairs = 1;
    lp->dual_work->dual_mode = 2;
    lp->dual_work->feas_tol = 1e-6;
    lp->dual_work->dual_marks[pos] = 32;
    lp->splx->xB[pos] = -1e-5;
    lp->splx->basic_lb[pos] = c.lower;
    lp->splx->basic_ub[pos] = 1e20;
    int attempts = 0;
    int64_t bad = -1;
    EXPECT_EQ(dual_check_fixed_rows(env, lp, &attempts, &bad), c.more) << c.what;
    EXPECT_EQ(bad, c.violations) << c.what;
    lp_free(env, &lp);
  }
}

}  // namespace
