// Condition numbers of a factored basis, and the scaled measures of a QP
// simplex solution taken from its auxiliary problem.
#include <gtest/gtest.h>

#include "factor/lu.h"
#include "qp/qp.h"
#include "quality_fixture.h"

namespace {

using qfix::lp_desc;
using Kappa = qfix::quality_test;

// Two equality rows over two columns; the basis matrix is `a`.
lp_desc square(std::vector<std::vector<double>> a, const char *sense) {
  lp_desc p;
  p.obj = {0, 0};
  p.lb = {-10, -10};
  p.ub = {10, 10};
  p.sense = sense;
  p.rhs = {1, 1};
  p.a = std::move(a);
  return p;
}

TEST_F(Kappa, ExactAndEstimatedConditionNumber) {
  // B = [[1, 1], [0, 1]]: |B| = 2, |B^-1| = |[[1, -1], [0, 1]]| = 2.
  make(square({{1, 1}, {0, 1}}, "EE"));
  simplex_solution(SPLX_METHOD_PRIMAL, {1, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0});
  double kappa = 0;
  EXPECT_EQ(lp_get_exact_kappa(env, lp, &kappa), KLVERR_NO_LU_FACTOR);
  EXPECT_EQ(kappa, -1.0);
  double threshold = 0.01;
  ASSERT_EQ(lu_factor_basis(env, lp, &threshold, 0, nullptr, 1e-13), 0);
  ASSERT_TRUE(lp_has_factor(lp));
  EXPECT_DOUBLE_EQ(dbl(KLV_EXACT_KAPPA), 4.0);
  double estimate = dbl(KLV_KAPPA);
  EXPECT_GE(estimate, 2.0);
  EXPECT_LE(estimate, 4.0 + 1e-12);
  int index = 0;
  EXPECT_EQ(lp_get_int_quality(env, lp, &index, KLV_KAPPA, nullptr), KLVERR_BAD_ARGUMENT);
}

TEST_F(Kappa, SlackBasisHasConditionOne) {
  make(square({{3, 1}, {2, 5}}, "LG"));
  const int s0 = lp->data->ncols_rng, s1 = s0 + 1;
  simplex_solution(SPLX_METHOD_DUAL, {0, 0}, {s0, s1}, {1, -1}, {0, 0}, {0, 0}, {0, 0});
  double threshold = 0.01;
  ASSERT_EQ(lu_factor_basis(env, lp, &threshold, 0, nullptr, 1e-13), 0);
  EXPECT_DOUBLE_EQ(dbl(KLV_EXACT_KAPPA), 1.0);
}

TEST_F(Kappa, QpSimplexScaledMeasuresComeFromTheAuxiliaryProblem) {
  // The QP: one row x0 <= 2, x0 in [0, 1], solved by the QP simplex with x0
  // basic at 1.5.
  lp_desc p;
  p.obj = {1};
  p.lb = {0};
  p.ub = {1};
  p.sense = "L";
  p.rhs = {2};
  p.a = {{1}};
  make(p);
  // Its auxiliary problem: x0 and the slack of the row as columns, scaled by
  // 4 and 2, holding the values 1.5 and 0.5.
  lp_desc q;
  q.obj = {0, 0};
  q.lb = {0, 0};
  q.ub = {1, 1e20};
  q.sense = "E";
  q.rhs = {2};
  q.a = {{1, 1}};
  klvlp *qp_problem = lp;
  lp = nullptr;
  make(q);
  klvlp *aux = lp;
  scale({1}, {4, 2});
  stored_solution(SPLX_METHOD_FEASOPT, {1.5, 0.5}, {0});
  lp = qp_problem;
  lp->qp = env_calloc_array<qp_data>(env, 1);
  ASSERT_NE(lp->qp, nullptr);
  lp->qp->sub = aux;
  lp->probtype = LPTYPE_QP;
  simplex_solution(SPLX_METHOD_PRIMAL, {1}, {0}, {1.5}, {1}, {0}, {0});
  ASSERT_TRUE(lp_has_qp_simplex_soln(lp));

  // Unscaled from the problem itself, scaled from the auxiliary problem.
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_X), 1.5);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_SCALED_X), 6);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_INFEAS), 0.5);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_SCALED_PRIMAL_INFEAS), 2);  // 4 * 1.5 - 4
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_SCALED_SLACK), 1);          // 2 * 0.5
  EXPECT_EQ(idx(KLV_MAX_SCALED_SLACK), 0);
  // A given vector is measured on the problem itself.
  std::vector<double> x = {1.5};
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_SCALED_X, x.data()), 1.5);
}

}  // namespace
