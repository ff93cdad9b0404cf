// The working state set up around a problem's basis: steepest-edge norms
// that the warm start carries are installed for the basis and kept in the
// solution record; bounds a run modifies between the set-up and the end of
// the operation come back, with the modified fixed columns placed at the
// bound their reduced cost favours; start values computed from a basis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/pivot.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;

// min -2x - y - 5z + 0w
//   r0: x + y <= 4
//   r1: x - y <= 2
//   r2: x     >= 1
//   0 <= x, y <= 10; z fixed at 1 (no entries); w free (no entries).
// Optimal: x = 3, y = 1, duals -1.5, -0.5, 0.
KLVLPptr setup_lp(KLVENVptr env) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "setup");
  const double obj[4] = {-2, -1, -5, 0};
  const double lb[4] = {0, 0, 1, -KLV_INFBOUND}, ub[4] = {10, 10, 1, KLV_INFBOUND};
  EXPECT_EQ(KLVnewcols(env, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[3] = {4, 2, 1};
  const char sense[3] = {'L', 'L', 'G'};
  const int beg[3] = {0, 2, 4};
  const int ind[5] = {0, 1, 0, 1, 0};
  const double val[5] = {1, 1, 1, -1, 1};
  EXPECT_EQ(KLVaddrows(env, lp, 0, 3, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  return lp;
}

const int kOptCstat[4] = {1, 1, 0, 3}, kOptRstat[3] = {0, 0, 1};

struct PivotSetup : ::testing::Test, kalvo_test::SolverEnv {};

// Stored dual norms survive a check under an advanced start.  Before, the
// check's solution record dropped them.  Without an advanced start the
// stored basis and norms are ignored: the slack basis has unit norms.
TEST_F(PivotSetup, DualNormsOfTheWarmStartAreKept) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DPRIIND, 2), 0);
  for (int advind : {1, 0}) {
    ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, advind), 0);
    KLVLPptr lp = setup_lp(env);
    const double stored[3] = {2.5, 3.5, 4.5};  // heads x, y, row 2
    ASSERT_EQ(KLVcopybasednorms(env, lp, kOptCstat, kOptRstat, stored), 0);
    int d = -7;
    ASSERT_EQ(KLVcheckdfeas(env, lp, &d), 0);
    if (advind) {
      EXPECT_EQ(d, NONE);
    }
    double norm[3] = {0, 0, 0};
    int head[3] = {0, 0, 0}, len = 0;
    ASSERT_EQ(KLVgetdnorms(env, lp, norm, head, &len), 0) << "advind " << advind;
    ASSERT_EQ(len, 3);
    for (int k = 0; k < 3; k++) {
      double want = 1.0;
      if (advind) want = head[k] == 0 ? 2.5 : head[k] == 1 ? 3.5 : head[k] == -3 ? 4.5 : -1;
      EXPECT_EQ(norm[k], want) << "head " << head[k] << " advind " << advind;
    }
    KLVfreeprob(env, &lp);
  }
}

// Norms that the warm start lacks are computed for the basis: a stored
// basis without norms, ||e_i' B^-1||^2 (x and y 0.5, the slack of r2 1.5).
TEST_F(PivotSetup, MissingDualNormsAreComputed) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DPRIIND, 2), 0);
  KLVLPptr lp = setup_lp(env);
  const double stored[1] = {0.0};
  const int heads[1] = {0};
  ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
  ASSERT_EQ(KLVcopydnorms(env, lp, stored, heads, 1), 0);
  int d = -7;
  ASSERT_EQ(KLVcheckdfeas(env, lp, &d), 0);
  double norm[3] = {0, 0, 0};
  int head[3] = {0, 0, 0}, len = 0;
  ASSERT_EQ(KLVgetdnorms(env, lp, norm, head, &len), 0);
  ASSERT_EQ(len, 3);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(norm[k], head[k] == -3 ? 1.5 : 0.5, 1e-12) << "head " << head[k];
  KLVfreeprob(env, &lp);
}

// Stored primal norms become the weights of the primal pricing record, and
// the check's solution record keeps them (it dropped them before).
TEST_F(PivotSetup, PrimalNormsOfTheWarmStartBecomeTheWeights) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_PPRIIND, 2), 0);
  KLVLPptr lp = setup_lp(env);
  ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
  const double cn[4] = {7, 8, 9, 10}, rn[3] = {11, 12, 13};
  ASSERT_EQ(KLVcopypnorms(env, lp, cn, rn, 4), 0);
  int p = -7;
  ASSERT_EQ(KLVcheckpfeas(env, lp, &p), 0);
  EXPECT_EQ(p, NONE);
  ASSERT_NE(lp->price_primal, nullptr);
  const price_primal_ext *x = lp->price_primal->ext;
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->weights_on, 2);
  for (int j = 0; j < 4; j++) EXPECT_EQ(x->weight[j], cn[j]) << "column " << j;
  const lp_data *d = lp->data;
  for (int j = d->ncols_rng; j < d->ncols_slk; j++)
    EXPECT_EQ(x->weight[j], rn[d->slack_row[j - d->ncols_rng]]) << "slack " << j;
  double cget[4] = {0, 0, 0, 0}, rget[3] = {0, 0, 0};
  int len = 0;
  ASSERT_EQ(KLVgetpnorms(env, lp, cget, rget, &len), 0);
  EXPECT_EQ(len, 4);
  for (int j = 0; j < 4; j++) EXPECT_EQ(cget[j], cn[j]) << "column " << j;
  for (int i = 0; i < 3; i++) EXPECT_EQ(rget[i], rn[i]) << "row " << i;
  KLVfreeprob(env, &lp);
}

// Bounds changed between the set-up and the finishing are put back; the
// fixed column whose bounds were changed goes to the bound its reduced cost
// (-5, favouring the upper bound) chooses, with the magnitude stored.
TEST_F(PivotSetup, FinishingRestoresModifiedBounds) {
  KLVLPptr lp = setup_lp(env);
  ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
  ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 1), 0);
  lp_data *d = lp->data;
  ASSERT_EQ(lp->splx->cstatus[2], KLV_AT_LOWER);
  d->lb[2] = d->ub[2] = 0.0;
  d->rhs[0] = 99.0;
  ASSERT_EQ(basis_pivot_finish(env, lp), 0);
  EXPECT_EQ(d->lb[2], 1.0);
  EXPECT_EQ(d->ub[2], 1.0);
  EXPECT_EQ(d->rhs[0], 4.0);
  EXPECT_EQ(lp->splx->cstatus[2], KLV_AT_UPPER);
  EXPECT_NEAR(lp->splx->d[2], 5.0, 1e-12);
  // Nothing modified: the next operation leaves the status as it is.
  ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
  int o = -7;
  ASSERT_EQ(KLVchecksoln(env, lp, &o), 0);
  EXPECT_EQ(o, 1);
  EXPECT_EQ(lp->splx->cstatus[2], KLV_AT_LOWER);
  EXPECT_EQ(lp->splx_work->bounds_saved, 0);
  KLVfreeprob(env, &lp);
}

// Start values from a basis alone: the column values for the primal, the
// duals for the dual; the statuses give way to them.  Contradictory bounds
// are an error and change nothing.
TEST_F(PivotSetup, StartValuesFromABasis) {
  struct Case {
    int method;
    std::vector<double> want;
  };
  const Case cases[] = {{1, {3, 1, 1, 0}}, {2, {-1.5, -0.5, 0}}};
  for (const Case &c : cases) {
    KLVLPptr lp = setup_lp(env);
    ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
    ASSERT_EQ(basis_start_from_basis(env, lp, c.method), 0);
    ASSERT_NE(lp->warmstart, nullptr);
    const double *got = c.method == 1 ? lp->warmstart->x : lp->warmstart->pi;
    ASSERT_NE(got, nullptr) << "method " << c.method;
    for (size_t k = 0; k < c.want.size(); k++)
      EXPECT_NEAR(got[k], c.want[k], 1e-12) << "method " << c.method << " entry " << k;
    EXPECT_EQ(c.method == 1 ? lp_has_dual_start(lp) : lp_has_primal_start(lp), false);
    KLVfreeprob(env, &lp);
  }
  KLVLPptr lp = setup_lp(env);
  ASSERT_EQ(KLVcopybase(env, lp, kOptCstat, kOptRstat), 0);
  const int j = 1;
  const char lu = 'U';
  const double bd = -1;
  ASSERT_EQ(KLVchgbds(env, lp, 1, &j, &lu, &bd), 0);
  EXPECT_EQ(basis_start_from_basis(env, lp, 2), 9022);
  EXPECT_FALSE(lp_has_dual_start(lp));
  EXPECT_EQ(lp->data->ub[1], -1.0);
  EXPECT_EQ(basis_start_from_basis(env, lp, 3), KLVERR_BAD_ARGUMENT);
  KLVfreeprob(env, &lp);
}

// The ratio tests on a state already set up answer as the API does; the
// direct pivot-in still refuses rows out of range.
TEST_F(PivotSetup, InternalRatioTestsAgreeWithTheApi) {
  KLVLPptr lp = setup_lp(env);
  const int slack[3] = {1, 1, 1}, cols[4] = {0, 0, 0, 3};
  ASSERT_EQ(KLVcopybase(env, lp, cols, slack), 0);
  int list[2] = {0, 1};
  double up_api[2], up_int[2], dn_api[2], dn_int[2];
  int ul_api[2], ul_int[2];
  ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 0), 0);
  ASSERT_EQ(basis_primal_ratio_test(env, lp, list, 2, dn_int, up_int, nullptr, ul_int, nullptr,
                                    nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(basis_pivot_finish(env, lp), 0);
  ASSERT_EQ(KLVpratio(env, lp, list, 2, dn_api, up_api, nullptr, ul_api, nullptr, nullptr,
                      nullptr, nullptr),
            0);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(up_int[k], up_api[k]) << k;
    EXPECT_EQ(dn_int[k], dn_api[k]) << k;
    EXPECT_EQ(ul_int[k], ul_api[k]) << k;
  }
  // Raising x from the slack basis: the slack of r1 (at 2) reaches zero first.
  EXPECT_EQ(up_api[0], 2.0);
  EXPECT_EQ(ul_api[0], -2);
  const int bad[1] = {3};
  EXPECT_EQ(basis_pivot_in_direct(env, lp, bad, 1), KLVERR_ROW_INDEX_RANGE);
  KLVfreeprob(env, &lp);
}

}  // namespace
