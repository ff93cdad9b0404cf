// Problem predicates: type classes, fixed-type resolution, start and solution
// questions.
#include <gtest/gtest.h>

#include "env/params.h"
#include "lp/lpstate.h"
#include "lp_test_util.h"
#include "qp/qp.h"

namespace {

struct Predicates : ::testing::Test {
  lp_test::env_holder h;
  klvlp *lp = nullptr;
  void SetUp() override {
    int st = 0;
    lp = lp_create(h.env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override { lp_free(h.env, &lp); }
};

TEST_F(Predicates, TypeClasses) {
  struct row {
    int type;
    bool mip, qp, qcp, single;
    int check_mip;
  };
  const row rows[] = {
      {LPTYPE_LP, false, false, false, true, KLVERR_NOT_MIP},
      {LPTYPE_MILP, true, false, false, true, 0},
      {LPTYPE_FIXEDMILP, false, false, false, false, KLVERR_NOT_MIP},
      {LPTYPE_NODELP, false, false, false, true, KLVERR_NOT_MIP},
      {LPTYPE_QP, false, true, false, true, KLVERR_NOT_MIP},
      {LPTYPE_MIQP, true, true, false, true, 0},
      {LPTYPE_FIXEDMIQP, false, true, false, false, KLVERR_NOT_MIP},
      {LPTYPE_NODEQP, false, true, false, true, KLVERR_NOT_MIP},
      {LPTYPE_QCP, false, false, true, true, KLVERR_NOT_MIP},
      {LPTYPE_MIQCP, true, false, true, true, 0},
      {LPTYPE_NODEQCP, false, false, true, true, KLVERR_NOT_MIP},
      {LPTYPE_FIXEDMIQCP, false, false, true, false, KLVERR_NOT_MIP},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.type);
    lp->probtype = r.type;
    EXPECT_EQ(lp_is_mip_type(lp), r.mip);
    EXPECT_EQ(lp_is_qp_type(lp), r.qp);
    EXPECT_EQ(lp_is_qcp_type(lp), r.qcp);
    EXPECT_EQ(lp_is_single(lp), r.single);
    EXPECT_EQ(lp_check_mip_type(lp), r.check_mip);
  }
  lp->probtype = LPTYPE_LP;
  EXPECT_FALSE(lp_is_mip_type(nullptr));
  EXPECT_EQ(lp_check_mip_type(nullptr), KLVERR_NOT_MIP);
}

TEST_F(Predicates, ValidityNeedsSelfAndData) {
  EXPECT_TRUE(lp_is_valid(lp));
  EXPECT_FALSE(lp_is_valid(nullptr));
  lp_data *d = lp->data;
  lp->data = nullptr;
  EXPECT_FALSE(lp_is_valid(lp));
  lp->data = d;
  lp->self = nullptr;
  EXPECT_FALSE(lp_is_valid(lp));
  lp->self = lp;
}

TEST_F(Predicates, FixedTypesResolveToTheirSubProblem) {
  klvlp *out = lp;
  lp->probtype = LPTYPE_FIXEDMILP;
  EXPECT_EQ(lp_resolve_query(lp, &out), 0);
  EXPECT_EQ(out, nullptr);
  int st = 0;
  lp->fixed_lp = lp_create(h.env, &st, "fixed");
  out = lp;
  EXPECT_EQ(lp_resolve_query(lp, &out), 1);
  EXPECT_EQ(out, lp->fixed_lp);
  lp->fixed_lp->self = nullptr;  // an unusable sub-problem answers 0
  EXPECT_EQ(lp_resolve_action(lp, nullptr), 0);
  lp->fixed_lp->self = lp->fixed_lp;
  lp->probtype = LPTYPE_MILP;
  out = nullptr;
  EXPECT_EQ(lp_resolve_query(lp, &out), 1);
  EXPECT_EQ(out, nullptr);  // untouched for other types
  EXPECT_EQ(lp_resolve_query(nullptr, &out), 0);
}

TEST_F(Predicates, WarmStartParts) {
  EXPECT_FALSE(lp_has_warmstart(lp));
  ASSERT_EQ(lp_new_warmstart(h.env, lp), 0);
  lp_warmstart *ws = lp->warmstart;
  EXPECT_TRUE(lp_has_warmstart(lp));
  EXPECT_FALSE(lp_has_basis(lp));
  ws->cstat = (int *)env_calloc(h.env, 1, sizeof(int));
  EXPECT_FALSE(lp_has_basis(lp));
  ws->rstat = (int *)env_calloc(h.env, 1, sizeof(int));
  EXPECT_TRUE(lp_has_basis(lp));
  ws->dnorm = (double *)env_calloc(h.env, 1, sizeof(double));
  ws->dnorm_head = (int *)env_calloc(h.env, 1, sizeof(int));
  EXPECT_FALSE(lp_has_dnorms(lp));  // a count of 0
  ws->ndnorm = 1;
  EXPECT_TRUE(lp_has_dnorms(lp));
  lp_discard_warmstart(h.env, lp);
  EXPECT_FALSE(lp_has_basis(lp));
}

TEST_F(Predicates, SolutionDependsOnMethodTypeAndStatus) {
  EXPECT_FALSE(lp_has_soln(lp));
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PIVOT), 0);
  lp->splx->soln_present = 1;
  lp->solstat = 1;
  EXPECT_TRUE(lp_has_soln(lp));
  EXPECT_TRUE(lp_is_optimal(lp));
  lp->solstat = 5;
  EXPECT_TRUE(lp_has_optimal_soln(lp));
  EXPECT_FALSE(lp_is_optimal(lp));
  lp->solstat = 0;
  EXPECT_FALSE(lp_has_soln(lp));
  lp->solstat = 1;
  // A QP solved by a pivot method has no solution; by the primal simplex it has.
  lp->probtype = LPTYPE_QP;
  EXPECT_FALSE(lp_has_soln(lp));
  lp->splx->method = SPLX_METHOD_PRIMAL;
  EXPECT_TRUE(lp_has_soln(lp));
  EXPECT_TRUE(lp_has_qp_simplex_soln_stat(lp));
  EXPECT_FALSE(lp_has_simplex_soln(lp));
  lp->probtype = LPTYPE_LP;
  lp->splx->method = SPLX_METHOD_BARRIER;
  EXPECT_TRUE(lp_has_barrier_soln_stat(lp));
  EXPECT_TRUE(lp_has_soln(lp));
  lp->splx->soln_present = 0;
  EXPECT_FALSE(lp_has_soln(lp));
  lp_discard_splx_state(h.env, lp);
}

TEST_F(Predicates, Statuses) {
  lp->solstat = 0;
  EXPECT_TRUE(lp_stat_not_final(lp));
  for (int s : {1, 2, 3, 5}) {
    lp->solstat = s;
    EXPECT_FALSE(lp_stat_not_final(lp)) << s;
  }
  lp->solstat = 21;
  EXPECT_TRUE(lp_stat_is_unbounded(lp));
  lp->solstat = 22;
  EXPECT_TRUE(lp_stat_is_obj_limit(lp));
  lp->solstat = 6;
  EXPECT_TRUE(lp_stat_allows_continue(lp, 0));
  lp->solstat = 13;
  EXPECT_FALSE(lp_stat_allows_continue(lp, 1));
  lp->solstat = 4;
  EXPECT_FALSE(lp_stat_allows_continue(lp, 0));
  EXPECT_TRUE(lp_stat_allows_continue(lp, 1));
  EXPECT_FALSE(lp_stat_allows_continue(nullptr, 1));
}

TEST_F(Predicates, ZeroObjectiveAndQuadraticData) {
  EXPECT_TRUE(lp_obj_is_zero(h.env, lp));  // no columns
  lp->qp = (qp_data *)env_calloc(h.env, 1, sizeof(qp_data));
  EXPECT_FALSE(lp_obj_is_zero(h.env, lp));
  EXPECT_TRUE(lp_has_qp_data(lp));
}

TEST_F(Predicates, RefactorInterval) {
  int interval = -1, automatic = -1;
  env_get_refactor_interval(h.env, &interval, &automatic);
  EXPECT_EQ(interval, 10000);
  EXPECT_EQ(automatic, 1);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_REINV, 1), 0);
  env_get_refactor_interval(h.env, &interval, &automatic);
  EXPECT_EQ(interval, 0);
  EXPECT_EQ(automatic, 0);
}

}  // namespace
