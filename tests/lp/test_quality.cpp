// Quality measures and the double- and integer-valued quality getters on
// small problems whose solutions are set in their solution records.
#include <gtest/gtest.h>

#include <cmath>

#include "lp/lpquery.h"
#include "quality_fixture.h"

#pragma weak mip_has_incumbent

namespace {

using qfix::lp_desc;
using qfix::four_rows;
using qfix::X4;
using qfix::S4;
using qfix::PI4;
using qfix::DJ4;

struct code_value {
  int code;
  double value;
};
struct code_index {
  int code;
  int index;
};

using Quality = qfix::quality_test;

TEST_F(Quality, BarrierSolutionEveryMeasure) {
  make(four_rows());
  stored_solution(SPLX_METHOD_BARRIER, X4, S4, PI4, DJ4);
  const code_value values[] = {
      // bound infeasibility 1 (x0 above 10); rows: r0 2, r2 2, r3 13-5 = 8
      {KLV_MAX_PRIMAL_INFEAS, 8},
      {KLV_MAX_SCALED_PRIMAL_INFEAS, 8},
      {KLV_SUM_PRIMAL_INFEAS, 13},
      {KLV_SUM_SCALED_PRIMAL_INFEAS, 13},
      // rows: r0 'L' with pi 1, r1 'G' with pi -3; columns: x1 at its only
      // bound with dj -2, free x2 with 0.5
      {KLV_MAX_DUAL_INFEAS, 3},
      {KLV_SUM_DUAL_INFEAS, 6.5},
      {KLV_SUM_SCALED_DUAL_INFEAS, 6.5},
      {KLV_MAX_PRIMAL_RESIDUAL, 0},
      {KLV_SUM_SCALED_PRIMAL_RESIDUAL, 0},
      // c - dj - A'pi: -1.5, -2, -11
      {KLV_MAX_DUAL_RESIDUAL, 11},
      {KLV_MAX_SCALED_DUAL_RESIDUAL, 11},
      {KLV_SUM_DUAL_RESIDUAL, 14.5},
      // (11 - 0) * 4 for x0 and |0.5| * |2| for the free x2
      {KLV_MAX_COMP_SLACK, 44},
      {KLV_SUM_COMP_SLACK, 45},
      {KLV_MAX_X, 11},
      {KLV_SUM_X, 14},
      {KLV_SUM_SCALED_X, 14},
      {KLV_MAX_PI, 5},
      {KLV_SUM_PI, 9.5},
      {KLV_MAX_SLACK, 11},
      {KLV_SUM_SLACK, 23},
      {KLV_MAX_SCALED_SLACK, 11},
      {KLV_MAX_RED_COST, 4},
      {KLV_SUM_RED_COST, 6.5},
      // primal 11 + 2 + 6; dual b'pi = 10 - 3 + 15 + 1, no bound term
      {KLV_PRIMAL_OBJ, 19},
      {KLV_DUAL_OBJ, 23},
      {KLV_OBJ_GAP, -4},
      // no quadratic or indicator constraints
      {KLV_MAX_QCPRIMAL_RESIDUAL, 0},
      {KLV_SUM_QCSLACK, 0},
      {KLV_MAX_INDSLACK_INFEAS, 0},
  };
  for (const code_value &c : values) EXPECT_DOUBLE_EQ(dbl(c.code), c.value) << c.code;
  const code_index indices[] = {
      {KLV_MAX_PRIMAL_INFEAS, -4},  {KLV_MAX_SCALED_PRIMAL_INFEAS, -4},
      {KLV_MAX_DUAL_INFEAS, -2},    {KLV_MAX_PRIMAL_RESIDUAL, -1},
      {KLV_MAX_DUAL_RESIDUAL, 2},   {KLV_MAX_COMP_SLACK, 0},
      {KLV_MAX_X, 0},               {KLV_MAX_RED_COST, 0},
      // measures over rows alone give the row number
      {KLV_MAX_PI, 2},              {KLV_MAX_SLACK, 3},
      {KLV_MAX_QCSLACK, -1},        {KLV_MAX_INDSLACK_INFEAS, -1},
  };
  for (const code_index &c : indices) EXPECT_EQ(idx(c.code), c.index) << c.code;
}

TEST_F(Quality, ResidualOfInconsistentSlack) {
  make(four_rows());
  std::vector<double> s = S4;
  s[2] = 0.0;  // r2 now reads 3 - 0 - 5 = -2
  stored_solution(SPLX_METHOD_BARRIER, X4, s, PI4, DJ4);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_RESIDUAL), 2);
  EXPECT_DOUBLE_EQ(dbl(KLV_SUM_PRIMAL_RESIDUAL), 2);
  EXPECT_EQ(idx(KLV_MAX_PRIMAL_RESIDUAL), 2);
  EXPECT_EQ(idx(KLV_MAX_SCALED_PRIMAL_RESIDUAL), 2);
}

TEST_F(Quality, AdmissionAndCodes) {
  make(four_rows());
  // Without a solution every code is refused, the statistics codes too.
  for (int code : {0, 1, 20, 39, 52, 57, 58}) {
    dbl(code, nullptr, KLVERR_NO_SOLN);
    idx(code, nullptr, KLVERR_NO_SOLN);
  }
  stored_solution(SPLX_METHOD_BARRIER, X4, S4, PI4, DJ4);
  for (int code : {0, 20, 22, 58, -1}) dbl(code, nullptr, KLVERR_BAD_ARGUMENT);
  // Measures without an index form.
  for (int code : {3, 4, 7, 8, 10, 13, 14, 17, 18, 20, 21, 22, 31, 38, 39, 42, 44, 46, 48, 50,
                   51, 52, 57})
    idx(code, nullptr, KLVERR_BAD_ARGUMENT);
  // An LP has no integrality measure and no statistics of a MIP search.
  dbl(KLV_MAX_INT_INFEAS, nullptr, KLVERR_NOT_MIP);
  EXPECT_EQ(idx(KLV_MAX_INT_INFEAS, nullptr, KLVERR_NOT_MIP), -1);
  for (int code = KLV_KAPPA_STABLE; code <= KLV_KAPPA_ATTENTION; code++)
    dbl(code, nullptr, KLVERR_NOT_MIP);
  // Condition numbers need an LU factor.
  EXPECT_EQ(dbl(KLV_KAPPA, nullptr, KLVERR_NO_LU_FACTOR), -1);
  EXPECT_EQ(dbl(KLV_EXACT_KAPPA, nullptr, KLVERR_NO_LU_FACTOR), -1);
  // Null output.
  EXPECT_EQ(lp_get_dbl_quality(env, lp, nullptr, 1, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(lp_get_int_quality(env, lp, nullptr, 1, nullptr), KLVERR_NULL_POINTER);
}

TEST_F(Quality, BarrierMeasuresRefusedForSimplexSolutions) {
  make(four_rows());
  // A basic solution (all columns at lower bound, slacks basic).
  simplex_solution(SPLX_METHOD_PRIMAL, {0, 0, 0, 0}, {4, 5, 1, 2}, {10, 1, 3, 0}, {0, 0, 0, 0},
                   {0, 0, 0, 0}, {1, 2, 3});
  for (int code : {19, 21, 40, 41, 42}) dbl(code, nullptr, KLVERR_NO_BARRIER_SOLN);
  idx(KLV_MAX_COMP_SLACK, nullptr, KLVERR_NO_BARRIER_SOLN);
}

TEST_F(Quality, RobustSolutionUsesBoundPartOnly) {
  make(four_rows());
  stored_solution(SPLX_METHOD_ROBUST, X4, S4);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_INFEAS), 1);
  EXPECT_DOUBLE_EQ(dbl(KLV_SUM_PRIMAL_INFEAS), 1);
  // The index getter has no such exception.
  EXPECT_EQ(idx(KLV_MAX_PRIMAL_INFEAS), -4);
  // No duals: the dual measures are refused.
  dbl(KLV_MAX_DUAL_INFEAS, nullptr, KLVERR_NO_DUAL_SOLN);
}

TEST_F(Quality, RowDualSignBySense) {
  struct row_case {
    int objsen;
    char sense;
    double pi;
    double infeas;
  };
  const row_case cases[] = {
      {-1, 'L', -3, 3}, {-1, 'L', 3, 0}, {1, 'L', -3, 0}, {1, 'L', 3, 3},
      {1, 'G', -2, 2},  {1, 'G', 2, 0},  {-1, 'G', 2, 2}, {1, 'E', 7, 0},
  };
  for (const row_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.objsen << c.sense << c.pi);
    lp_desc p;
    p.objsen = c.objsen;
    p.obj = {1};
    p.lb = {0};
    p.ub = {1};
    p.sense = std::string(1, c.sense);
    p.rhs = {0.5};
    p.a = {{1}};
    make(p);
    stored_solution(SPLX_METHOD_BARRIER, {0.5}, {0}, {c.pi}, {0});
    EXPECT_DOUBLE_EQ(dbl(KLV_MAX_DUAL_INFEAS), c.infeas);
    EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PI), std::fabs(c.pi));
  }
}

TEST_F(Quality, SemiContinuousAndRangedRows) {
  // Semi-continuous column in [2, 5]; ranged row 0 <= x1 <= 4 (rhs 0, range 4).
  lp_desc p;
  p.obj = {0, 0};
  p.lb = {2, -1e20};
  p.ub = {5, 1e20};
  p.sense = "R";
  p.rhs = {0};
  p.rng = {4};
  p.a = {{0, 1}};
  p.ctype = "SC";
  make(p);
  struct sc_case {
    double x, infeas;
  };
  for (const sc_case &c : {sc_case{0.5, 0.5}, sc_case{1.5, 0.5}, sc_case{0, 0}, sc_case{3, 0},
                           sc_case{6, 1}}) {
    std::vector<double> x = {c.x, 1.0};
    EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_INFEAS, x.data()), c.infeas) << c.x;
  }
  // Row slack (activity minus rhs) 5 -> 1, -2 -> 2, 3 -> none.
  struct rng_case {
    double x1, infeas;
  };
  for (const rng_case &c : {rng_case{5, 1}, rng_case{-2, 2}, rng_case{3, 0}}) {
    std::vector<double> x = {3, c.x1};
    EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_INFEAS, x.data()), c.infeas) << c.x1;
  }
}

TEST_F(Quality, IntegralityOfGivenVector) {
  lp_desc p;
  p.obj = {0, 0, 0, 0};
  p.lb = {-5, -5, -5, -5};
  p.ub = {5, 5, 5, 5};
  p.sense = "L";
  p.rhs = {100};
  p.a = {{1, 1, 1, 1}};
  p.ctype = "ICIS";
  make(p);
  // Columns 1 and 3 (continuous, semi-continuous) are not judged.
  std::vector<double> x = {2.5, 0.5, -0.3, 0.5};
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_INT_INFEAS, x.data()), 0.5);
  EXPECT_NEAR(dbl(KLV_SUM_INT_INFEAS, x.data()), 0.8, 1e-12);
  // Equal distances: the first column wins; an integral vector gives -1.
  qtriple t;
  std::vector<double> tie = {2.5, 0, -1.5, 0};
  ASSERT_EQ(quality_int_infeas(env, lp, tie.data(), &t), 0);
  EXPECT_EQ(t.index, 0);
  std::vector<double> whole = {2, 0.5, -1, 0.5};
  ASSERT_EQ(quality_int_infeas(env, lp, whole.data(), &t), 0);
  EXPECT_EQ(t.index, -1);
  EXPECT_EQ(t.max, 0.0);
  // The index getter is not admitted by a given vector alone: a MIP needs its
  // incumbent (the MIP code answers whether there is one).
  idx(KLV_MAX_INT_INFEAS, tie.data(),
      mip_has_incumbent ? KLVERR_NO_SOLN : KLVERR_UNSUPPORTED_OPERATION);
  // A MIP asked for a dual measure is refused even with a vector.
  dbl(KLV_MAX_DUAL_INFEAS, x.data(), KLVERR_NOT_FOR_MIP);
  dbl(KLV_MAX_PI, x.data(), KLVERR_NOT_FOR_MIP);
}

TEST_F(Quality, ScaledMeasuresUseTheFactors) {
  // One 'G' row x0 >= 1 with row factor 0.5, x0 in [0, 1] with column factor 4.
  lp_desc p;
  p.obj = {1};
  p.lb = {0};
  p.ub = {1};
  p.sense = "G";
  p.rhs = {1};
  p.a = {{1}};
  make(p);
  scale({0.5}, {4});
  ASSERT_TRUE(lp_is_scaled(lp));
  stored_solution(SPLX_METHOD_BARRIER, {1.5}, {-0.5}, {-2}, {0});
  lp_test::snapshot before = lp_test::snapshot::of(lp);
  const code_value values[] = {
      {KLV_MAX_PRIMAL_INFEAS, 0.5},      {KLV_MAX_SCALED_PRIMAL_INFEAS, 2},
      {KLV_MAX_DUAL_INFEAS, 2},          {KLV_MAX_SCALED_DUAL_INFEAS, 1},
      {KLV_SUM_SCALED_DUAL_INFEAS, 1},   {KLV_MAX_X, 1.5},
      {KLV_MAX_SCALED_X, 6},             {KLV_MAX_SLACK, 0.5},
      {KLV_MAX_SCALED_SLACK, 1},         {KLV_MAX_PI, 2},
      {KLV_MAX_SCALED_PI, 1},            {KLV_MAX_PRIMAL_RESIDUAL, 0},
      // c - dj - a pi = 1 - 0 + 2 (a barrier solution: scaled as unscaled)
      {KLV_MAX_DUAL_RESIDUAL, 3},        {KLV_MAX_SCALED_DUAL_RESIDUAL, 3},
      {KLV_PRIMAL_OBJ, 1.5},             {KLV_DUAL_OBJ, -2},
  };
  for (const code_value &c : values) EXPECT_DOUBLE_EQ(dbl(c.code), c.value) << c.code;
  // The stored (scaled) data is left exactly as it was.
  EXPECT_TRUE(lp_test::snapshot::of(lp) == before);
  EXPECT_TRUE(lp_is_scaled(lp));
}

TEST_F(Quality, SimplexSolutionByStatus) {
  make(qfix::ranged_pair());
  ASSERT_EQ(lp->data->ncols_rng, 4);
  ASSERT_EQ(lp->data->ncols_slk, 5);
  ranged_pair_solution();
  // x2 at lower with reduced cost -2; r1 acts as 'L' with pi 1.
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_DUAL_INFEAS), 2);
  EXPECT_DOUBLE_EQ(dbl(KLV_SUM_DUAL_INFEAS), 3);
  EXPECT_EQ(idx(KLV_MAX_DUAL_INFEAS), 2);
  // Basic x0: cost -1 - (0 + 1) = -2.
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_DUAL_RESIDUAL), 2);
  EXPECT_EQ(idx(KLV_MAX_DUAL_RESIDUAL), 0);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_INFEAS), 0);
  EXPECT_EQ(idx(KLV_MAX_PRIMAL_INFEAS), -1);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_SLACK), 2);
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_PRIMAL_RESIDUAL), 0);

  // A primal simplex solution that is not primal feasible reads its duals as
  // for a minimization, whatever the sense.
  lp->data->objsen = -1;
  lp->splx->pfeas = 0;
  EXPECT_DOUBLE_EQ(dbl(KLV_MAX_DUAL_INFEAS), 2);
}

TEST_F(Quality, NormalizedResiduals) {
  // 2x + y = 4 with x = 1.5, y = 2, slack 0; c = (1, 0), dj = (0.5, 0), pi 0.25.
  for (int objsen : {1, -1}) {
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(testing::Message() << objsen << scaled);
      lp_desc p;
      p.objsen = objsen;
      p.obj = {1, 0};
      p.lb = {0, 0};
      p.ub = {10, 10};
      p.sense = "E";
      p.rhs = {4};
      p.a = {{2, 1}};
      make(p);
      if (scaled) scale({0.25}, {2, 0.5});
      stored_solution(SPLX_METHOD_BARRIER, {1.5, 2}, {0}, {0.25}, {0.5, 0});
      double primal = -1, dual = -1;
      EXPECT_EQ(quality_normalized_residuals(env, lp, &primal, &dual), 0);
      EXPECT_DOUBLE_EQ(primal, 1.0 / 9.0);
      EXPECT_DOUBLE_EQ(dual, 0.125);
      primal = -1;
      EXPECT_EQ(quality_normalized_residuals(env, lp, &primal, nullptr), 0);
      EXPECT_DOUBLE_EQ(primal, 1.0 / 9.0);
    }
  }
  // Only a barrier solution is measured; the outputs then hold 0.
  simplex_solution(SPLX_METHOD_DUAL, {1, 0}, {0}, {2}, {1}, {0}, {0, 0});
  double primal = -1, dual = -1;
  EXPECT_EQ(quality_normalized_residuals(env, lp, &primal, &dual), KLVERR_NO_BARRIER_SOLN);
  EXPECT_EQ(primal, 0.0);
  EXPECT_EQ(dual, 0.0);
}

TEST_F(Quality, ComplementarityAndObjectives) {
  // x0, x1 in [0, 10]; r0 x0 + x1 <= 6 with slack 2 and pi -1.5; r1 x0 >= 1
  // with slack -1 and pi 2; dj (3, -3).
  lp_desc p;
  p.obj = {1, 1};
  p.lb = {0, 0};
  p.ub = {10, 10};
  p.sense = "LG";
  p.rhs = {6, 1};
  p.a = {{1, 1}, {1, 0}};
  make(p);
  stored_solution(SPLX_METHOD_BARRIER, {2, 2}, {2, -1}, {-1.5, 2}, {3, -3});
  quality_comp c;
  ASSERT_EQ(quality_comp_slack(env, lp, &c), 0);
  EXPECT_DOUBLE_EQ(c.col_sum, 30);  // 2 * 3 and (10 - 2) * 3
  EXPECT_DOUBLE_EQ(c.col_max, 24);
  EXPECT_DOUBLE_EQ(c.row_sum, 5);  // 2 * 1.5 and 1 * 2
  EXPECT_DOUBLE_EQ(c.row_max, 3);
  EXPECT_DOUBLE_EQ(c.sum, 35);
  EXPECT_DOUBLE_EQ(c.max, 24);
  EXPECT_EQ(c.index, 1);
  double gap = 0, primal = 0, dual = 0;
  ASSERT_EQ(quality_objectives(env, lp, &gap, &primal, &dual), 0);
  EXPECT_DOUBLE_EQ(primal, 4);
  EXPECT_DOUBLE_EQ(dual, -37);  // u1 d1 + b'pi = -30 - 9 + 2
  EXPECT_DOUBLE_EQ(gap, 41);

  // Without positive terms: sum, maximum 0 and index -1.
  stored_solution(SPLX_METHOD_BARRIER, {0, 10}, {-4, 1}, {0, 0}, {0, 0});
  ASSERT_EQ(quality_comp_slack(env, lp, &c), 0);
  EXPECT_EQ(c.sum, 0.0);
  EXPECT_EQ(c.max, 0.0);
  EXPECT_EQ(c.index, -1);
}

}  // namespace
