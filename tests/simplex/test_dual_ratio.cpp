// The dual simplex on the shared ratio test: a knapsack row whose boxed
// columns are passed by bound flipping in one pivot; and the re-admission of
// rejected candidates, which prices them again from fresh signed costs.
#include <gtest/gtest.h>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/splx.h"

namespace {

struct Problem {
  KLVENVptr env = nullptr;
  KLVLPptr h = nullptr;
  Problem() {
    int st = 0;
    env = KLVopenKALVO(&st);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    h = KLVcreateprob(env, &st, "ratio");
  }
  ~Problem() {
    KLVfreeprob(env, &h);
    KLVcloseKALVO(&env);
  }
  klvlp *lp() const { return reinterpret_cast<klvlp *>(h); }
};

// max sum c_j x_j, sum a_j x_j <= 7, 0 <= x <= 1 with c/a falling from 6 to
// 1: the slack basis flips every column to its upper bound, and the one
// violated row is repaired by passing the breakpoints of x1..x3 (flips) and
// entering x4 at 1/4.
TEST(DualRatio, KnapsackRowPassesBoxedBreakpointsByFlipping) {
  Problem p;
  const double obj[] = {6, 10, 12, 12, 10, 6};
  const double lb[] = {0, 0, 0, 0, 0, 0};
  const double ub[] = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(KLVnewcols(p.env, p.h, 6, obj, lb, ub, nullptr, nullptr), 0);
  KLVchgobjsen(p.env, p.h, KLV_MAX);
  const double rhs[] = {7};
  const char sense[] = {'L'};
  const int beg[] = {0};
  const int ind[] = {0, 1, 2, 3, 4, 5};
  const double val[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(KLVaddrows(p.env, p.h, 0, 1, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(KLVdualopt(p.env, p.h), 0);
  EXPECT_EQ(KLVgetstat(p.env, p.h), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(p.env, p.h, &z), 0);
  EXPECT_NEAR(z, 31.0, 1e-9);
  double x[6];
  ASSERT_EQ(KLVgetx(p.env, p.h, x, 0, 5), 0);
  const double want[] = {1, 1, 1, 0.25, 0, 0};
  for (int j = 0; j < 6; j++) EXPECT_NEAR(x[j], want[j], 1e-9) << j;
  EXPECT_EQ(KLVgetitcnt(p.env, p.h), 1);
}

// After a run, a rejected (33) variable gets a finite signed cost from its
// status and working cost when it is re-admitted; a fixed one (2) keeps its
// mark and stays excluded.
TEST(DualRatio, ReadmittedCandidateGetsItsSignedCostBack) {
  Problem p;
  const double obj[] = {1, 1};
  ASSERT_EQ(KLVnewcols(p.env, p.h, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  KLVchgobjsen(p.env, p.h, KLV_MAX);
  const double rhs[] = {4, 3, 3};
  const char sense[] = {'L', 'L', 'L'};
  const int beg[] = {0, 2, 3};
  const int ind[] = {0, 1, 0, 1};
  const double val[] = {1, 1, 1, 1};
  ASSERT_EQ(KLVaddrows(p.env, p.h, 0, 3, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(KLVdualopt(p.env, p.h), 0);
  klvlp *lp = p.lp();
  splx_work *w = lp->splx_work;
  dual_work *dw = lp->dual_work;
  ASSERT_NE(w, nullptr);
  ASSERT_NE(dw, nullptr);
  ASSERT_NE(w->colmarks, nullptr);
  const lp_data *d = lp->data;
  int nonbasic[2], k = 0;
  for (int j = 0; j < d->ncols_slk && j < w->ncolmarks && k < 2; j++)
    if (lp->splx->cstatus[j] != 1) nonbasic[k++] = j;
  ASSERT_EQ(k, 2);
  const int rejected = nonbasic[0], fixed = nonbasic[1];
  w->col_marks_active = 1;
  w->colmarks[rejected] = SPLX_MARK_REJECTED;
  w->colmarks[fixed] = SPLX_MARK_FIXED;
  dw->work_cost[rejected] = 2.5;
  dw->signed_djs[rejected] = SPLX_EXCLUDED;
  dw->signed_djs[fixed] = SPLX_EXCLUDED;
  splx_readmit_rejected(lp, nullptr);
  EXPECT_EQ(w->colmarks[rejected], 0);
  EXPECT_EQ(w->colmarks[fixed], SPLX_MARK_FIXED);
  const double sigma = lp->splx->cstatus[rejected] == 2 ? -1.0 : 1.0;
  EXPECT_DOUBLE_EQ(dw->signed_djs[rejected], splx_objsen(lp) * sigma * 2.5);
  EXPECT_EQ(dw->signed_djs[fixed], SPLX_EXCLUDED);
}

// The automatic rule prices a unit equality structure (a small network:
// 'E' rows with right-hand sides 1, 0 and -1, entries +-1) with devex-style
// weights from the start; a general LP keeps exact steepest edge.
TEST(DualRatio, AutomaticRuleStartsDevexOnUnitEqualityStructure) {
  struct Case {
    const char *what;
    double rhs0;
    int devex;
  };
  const Case cases[] = {{"unit equality rows", 1.0, 1}, {"a right-hand side of 2", 2.0, 0}};
  for (const Case &c : cases) {
    Problem p;
    const double obj[] = {1, 3, 1};
    ASSERT_EQ(KLVnewcols(p.env, p.h, 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
    const double rhs[] = {c.rhs0, 0, -c.rhs0};
    const char sense[] = {'E', 'E', 'E'};
    const int beg[] = {0, 2, 4};
    const int ind[] = {0, 1, 0, 2, 1, 2};
    const double val[] = {1, 1, -1, 1, -1, -1};
    ASSERT_EQ(KLVaddrows(p.env, p.h, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(KLVdualopt(p.env, p.h), 0) << c.what;
    double z = 0;
    ASSERT_EQ(KLVgetobjval(p.env, p.h, &z), 0);
    EXPECT_NEAR(z, 2.0 * c.rhs0, 1e-9) << c.what;
    klvlp *lp = p.lp();
    ASSERT_NE(lp->dual_work, nullptr);
    lp->dual_work->rule = 0;
    ASSERT_EQ(dual_price_steep_setup(reinterpret_cast<klvenv *>(p.env), lp), 0);
    ASSERT_NE(lp->dual_work->steep_pricing, nullptr);
    EXPECT_EQ(lp->dual_work->steep_pricing->devex, c.devex) << c.what;
  }
}

}  // namespace
