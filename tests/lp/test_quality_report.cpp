// The printed quality report, the infeasibility listings and the quality
// metrics on small problems with solutions set in their records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quality_fixture.h"

#pragma weak mip_has_incumbent

namespace {

using qfix::lp_desc;
using Report = qfix::quality_test;

// A listing line: the text padded or cut to 22 characters, '=', the amount.
std::string item(const std::string &text, double amount) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-22.22s=%12.5e\n", text.c_str(), amount);
  return buf;
}
std::string item(const std::string &text, double amount, double scaled) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-22.22s=%12.5e  (%12.5e)\n", text.c_str(), amount, scaled);
  return buf;
}
// Report lines of the barrier forms.
std::string obj_line(int w, const char *label, double v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-*s%17.10e\n", w, label, v);
  return buf;
}
std::string one_line(int w, const char *label, double v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-*s%12.5e\n", w, label, v);
  return buf;
}
std::string pair_line(int w, const char *label, double sum, double max) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-*s%12.5e %12.5e\n", w, label, sum, max);
  return buf;
}

TEST_F(Report, SimplexFormText) {
  make(qfix::ranged_pair());
  ranged_pair_solution();
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  EXPECT_EQ(results,
            "There are no bound infeasibilities.\n"
            "Maximum reduced-cost infeasibility = 2\n"
            "Maximum Ax-b residual              = 0\n"
            "Maximum c-B'pi residual            = 2\n"
            "Maximum |x|                        = 3\n"
            "Maximum |slack|                    = 2\n"
            "Maximum |pi|                       = 1\n"
            "Maximum |red-cost|                 = 2\n");
  // No LU factor: no condition number, and still success.  The listing goes
  // to the log channel: x2 at lower with reduced cost -2, r1 at the top of its
  // range with a positive dual.
  EXPECT_EQ(log, "Reduced-cost infeasibilities:\n" + item("x3", 2) + item("range c2", 1));
}

TEST_F(Report, SimplexFormWithoutViolations) {
  make(qfix::ranged_pair());
  simplex_solution(SPLX_METHOD_DUAL, {1, 0, 0, 2}, {0, 4}, {3, 1}, {-1, 0}, {0, -1},
                   {0, 1, 2});
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  EXPECT_EQ(results.find("There are no bound infeasibilities.\n"
                         "There are no reduced-cost infeasibilities.\n"),
            0u);
  EXPECT_EQ(results.find("infeasibility ="), std::string::npos);
  EXPECT_EQ(log, "");
}

TEST_F(Report, DualSimplexNotDualFeasibleListsOnlyReducedCosts) {
  lp_desc p = qfix::ranged_pair();
  make(p);
  // x0 basic above its upper bound 4.
  simplex_solution(SPLX_METHOD_DUAL, {1, 0, 0, 2}, {0, 4}, {5, -1}, {-1, 0}, {0, 1},
                   {0, 1, -2});
  lp->splx->dfeas = 0;
  ASSERT_EQ(quality_list_simplex_infeas(env, lp), 0);
  EXPECT_EQ(log, "Reduced-cost infeasibilities:\n" + item("x3", 2) + item("range c2", 1));
  log.clear();
  lp->splx->dfeas = 1;
  ASSERT_EQ(quality_list_simplex_infeas(env, lp), 0);
  EXPECT_EQ(log, "Bound infeasibilities:\n" + item("x1", 1) + item("slack c1", 1) +
                     "Reduced-cost infeasibilities:\n" + item("x3", 2) + item("range c2", 1));
}

TEST_F(Report, PrimalOnlyFormOfFeasibilityRelaxation) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_FEASOPT, qfix::X4, qfix::S4);
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  EXPECT_EQ(results,
            "Maximum bound infeasibility        = 8\n"
            "Maximum Ax-b residual              = 0\n"
            "Maximum |x|                        = 11\n"
            "Maximum |slack|                    = 11\n");
  EXPECT_EQ(log, "Bound infeasibilities:\n" + item("x1", 1) + item("slack c1", 2) +
                     item("artif c3", 2) + item("range c4", 8));
}

TEST_F(Report, ScaledListingAndNames) {
  lp_desc p;
  p.obj = {1};
  p.lb = {0};
  p.ub = {1};
  p.sense = "LG";
  p.rhs = {1, 1};
  p.a = {{1}, {1}};
  p.colnames = {"a_very_long_column_name"};
  p.rownames = {"row_with_a_rather_long_name", "g"};
  make(p);
  scale({0.5, 0.5}, {4});
  stored_solution(SPLX_METHOD_FEASOPT, {1.5}, {-0.5, -0.5});
  ASSERT_EQ(quality_list_primal_infeas(env, lp), 0);
  EXPECT_EQ(log, "Bound infeasibilities--unscaled (scaled):\n" +
                     item("a_very_long_column_nam", 0.5, 2) +
                     item("slack row_with_a_rathe", 0.5, 1));
  log.clear();
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  EXPECT_EQ(results,
            "Max. unscaled (scaled) bound infeas.        = 0.5 (2)\n"
            "Max. unscaled (scaled) Ax-b resid.          = 0 (0)\n"
            "Max. unscaled (scaled) |x|                  = 1.5 (6)\n"
            "Max. unscaled (scaled) |slack|              = 0.5 (1)\n");
}

TEST_F(Report, ListingTolerance) {
  lp_desc p;
  p.obj = {0, 0};
  p.lb = {-1, -1};
  p.ub = {0, 0};
  p.sense = "L";
  p.rhs = {100};
  p.a = {{1, 1}};
  make(p);
  // Violations of exactly 1e-10 (not listed) and 2e-10 (listed).
  stored_solution(SPLX_METHOD_FEASOPT, {1e-10, 2e-10}, {100 - 3e-10});
  ASSERT_EQ(quality_list_primal_infeas(env, lp), 0);
  EXPECT_EQ(log.find("x1 "), std::string::npos);
  EXPECT_NE(log.find("x2 "), std::string::npos);
}

TEST_F(Report, InteriorPointForm) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_BARRIER, qfix::X4, qfix::S4, qfix::PI4, qfix::DJ4);
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  const int w = 40;
  std::string want = obj_line(w, "Primal objective", 19) + obj_line(w, "Dual objective", 23) +
                     one_line(w, "Duality gap", -4) + one_line(w, "Complementarity (Total)", 45) +
                     pair_line(w, "Column complementarity (Total, Max)", 45, 44) +
                     pair_line(w, "Row complementarity (Total, Max)", 0, 0) +
                     pair_line(w, "Primal norm |x| (Total, Max)", 14, 11) +
                     pair_line(w, "Dual norm |rc| (Total, Max)", 6.5, 4) +
                     pair_line(w, "Primal error (Ax=b) (Total, Max)", 0, 0) +
                     pair_line(w, "Dual error (A'pi+rc=c) (Total, Max)", 14.5, 11) +
                     pair_line(w, "Primal x bound error (Total, Max)", 1, 1) +
                     pair_line(w, "Primal slack bound error (Total, Max)", 12, 8) +
                     pair_line(w, "Dual pi bound error (Total, Max)", 4, 3) +
                     pair_line(w, "Dual rc bound error (Total, Max)", 2.5, 2) +
                     one_line(w, "Primal normalized error (Ax=b) (Max)", 0) +
                     one_line(w, "Dual normalized error (A'pi+rc=c) (Max)", 11.0 / 17.0);
  EXPECT_EQ(results, want);
  EXPECT_EQ(log, "");
}

TEST_F(Report, QuadraticConstraintForm) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_BARRIER, qfix::X4, qfix::S4, qfix::PI4, qfix::DJ4);
  lp->probtype = LPTYPE_QCP;
  ASSERT_EQ(quality_report(env, lp, -1), 0);
  const int w = 46;
  std::string want = obj_line(w, "Primal objective", 19) +
                     pair_line(w, "Primal norm |x| (Total, Max)", 14, 11) +
                     pair_line(w, "Primal error (Ax=b) (Total, Max)", 0, 0) +
                     pair_line(w, "Primal error (x'Qx+dx=f) (Total, Max)", 0, 0) +
                     pair_line(w, "Primal x bound error (Total, Max)", 1, 1) +
                     pair_line(w, "Primal slack bound error (Total, Max)", 12, 8) +
                     pair_line(w, "Primal quad. slack bound error (Total, Max)", 0, 0) +
                     one_line(w, "Primal normalized error (Ax=b) (Max)", 0);
  EXPECT_EQ(results, want);
  lp->probtype = LPTYPE_LP;
}

TEST_F(Report, NoSolution) {
  make(qfix::four_rows());
  EXPECT_EQ(quality_report(env, lp, -1), KLVERR_NO_SOLN);
  EXPECT_EQ(results, "");
}

TEST_F(Report, MixedIntegerWithoutIncumbent) {
  lp_desc p = qfix::four_rows();
  p.ctype = "ICC";
  make(p);
  // Without an incumbent the report says so; without the MIP code in the
  // build the incumbent cannot be asked for.
  int st = quality_report(env, lp, -1);
  if (mip_has_incumbent) {
    EXPECT_EQ(st, 0);
    EXPECT_EQ(results, "No incumbent solution exists.\n");
  } else {
    EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(results, "");
  }
}

// ---------------------------------------------------------------- metrics

struct metrics_out {
  double m[QUALITY_METRICS_DBL];
  int info[QUALITY_METRICS_INT];
  metrics_out() {
    for (double &v : m) v = 0.0;
    for (int &v : info) v = 0;
    m[24] = m[25] = 77.0;  // written only by the interior-point form
  }
};

TEST_F(Report, MetricsSimplexForm) {
  make(qfix::ranged_pair());
  ranged_pair_solution();
  metrics_out o;
  ASSERT_EQ(quality_metrics(env, lp, -1, o.m, o.info), 0);
  const int info[QUALITY_METRICS_INT] = {1, 0, 0, 1, 1, 0, 1, 1, 1, 0};
  for (int k = 0; k < QUALITY_METRICS_INT; k++) EXPECT_EQ(o.info[k], info[k]) << k;
  // Scaled entries hold -1 for unscaled data; B is 0, so entries 0 and 1 stay 0.
  const double m[18] = {0, 0, 2, -1, 0, -1, 2, -1, 3, -1, 2, -1, 1, -1, 2, -1, 0, 0};
  for (int k = 0; k < 18; k++) EXPECT_DOUBLE_EQ(o.m[k], m[k]) << k;
  EXPECT_EQ(o.m[24], 77.0);
  EXPECT_EQ(o.m[25], 77.0);
  EXPECT_EQ(log, "Reduced-cost infeasibilities:\n" + item("x3", 2) + item("range c2", 1));
}

TEST_F(Report, MetricsPrimalOnlyForm) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_FEASOPT, qfix::X4, qfix::S4);
  metrics_out o;
  ASSERT_EQ(quality_metrics(env, lp, -1, o.m, o.info), 0);
  const int info[5] = {0, 0, 1, 1, 1};
  for (int k = 0; k < 5; k++) EXPECT_EQ(o.info[k], info[k]) << k;
  const double m[8] = {8, -1, 0, -1, 11, -1, 11, -1};
  for (int k = 0; k < 8; k++) EXPECT_DOUBLE_EQ(o.m[k], m[k]) << k;
}

TEST_F(Report, MetricsInteriorPointForm) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_BARRIER, qfix::X4, qfix::S4, qfix::PI4, qfix::DJ4);
  metrics_out o;
  ASSERT_EQ(quality_metrics(env, lp, -1, o.m, o.info), 0);
  EXPECT_EQ(o.info[0], 3);
  const double m[QUALITY_METRICS_DBL] = {19,   23, -4, 45,  45, 44, 0,  0, 14, 11, 6.5, 4,   0,
                                         0, 14.5, 11, 1,   1,  12, 8, 4,  3,  2.5, 2, 0, 11.0 / 17};
  for (int k = 0; k < QUALITY_METRICS_DBL; k++) EXPECT_DOUBLE_EQ(o.m[k], m[k]) << k;
}

TEST_F(Report, MetricsWithoutSolution) {
  make(qfix::four_rows());
  metrics_out o;
  EXPECT_EQ(quality_metrics(env, lp, -1, o.m, o.info), KLVERR_NO_SOLN);
  // A dual measure read through the checked reader needs duals.
  stored_solution(SPLX_METHOD_FEASOPT, qfix::X4, qfix::S4);
  quality_part part;
  EXPECT_EQ(quality_row_dual(env, lp, &part, QREAD_CHECKED), KLVERR_NO_DUAL_SOLN);
}

}  // namespace
