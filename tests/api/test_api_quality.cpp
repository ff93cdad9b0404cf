// Exported quality operations: the getters of the three layers, the printed
// report and the metrics, with their entry checks and error reporting.
#include <gtest/gtest.h>

#include <string>

#include "../lp/quality_fixture.h"
#include "kalvo.h"

namespace {

struct ApiQuality : qfix::quality_test {
  int count(const std::string &what) const {
    int n = 0;
    for (size_t p = h.errors.find(what); p != std::string::npos; p = h.errors.find(what, p + 1))
      n++;
    return n;
  }
};

TEST_F(ApiQuality, GettersOfTheThreeLayers) {
  make(qfix::four_rows());
  double v = -1;
  int i = -7;
  EXPECT_EQ(KLVgetdblquality(env, lp, &v, KLV_MAX_PRIMAL_INFEAS), KLVERR_NO_SOLN);
  // 20 is no measure, but the missing solution is found first.
  EXPECT_EQ(KLVgetdblquality(env, lp, &v, 20), KLVERR_NO_SOLN);
  EXPECT_EQ(count("KALVO Error  1217"), 2);
  stored_solution(SPLX_METHOD_BARRIER, qfix::X4, qfix::S4, qfix::PI4, qfix::DJ4);
  EXPECT_EQ(KLVgetdblquality(env, lp, &v, 20), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(count("KALVO Error  1003"), 1);
  EXPECT_EQ(KLVgetintquality(env, lp, &i, KLV_SUM_PRIMAL_INFEAS), KLVERR_BAD_ARGUMENT);
  for (auto get : {KLVgetdblquality, KLVSgetdblquality, KLVLgetdblquality}) {
    v = -1;
    EXPECT_EQ(get(env, lp, &v, KLV_MAX_PRIMAL_INFEAS), 0);
    EXPECT_EQ(v, 8.0);
  }
  for (auto get : {KLVgetintquality, KLVSgetintquality, KLVLgetintquality}) {
    i = 0;
    EXPECT_EQ(get(env, lp, &i, KLV_MAX_PRIMAL_INFEAS), 0);
    EXPECT_EQ(i, -4);
  }
  EXPECT_EQ(KLVgetdblquality(env, lp, nullptr, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetintquality(env, lp, nullptr, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetdblquality(env, nullptr, &v, 1), KLVERR_NO_PROBLEM);
  EXPECT_EQ(KLVgetdblquality(nullptr, lp, &v, 1), KLVERR_NO_ENVIRONMENT);
  // The pool getter with -1 answers as the getter of the present solution.
  EXPECT_EQ(KLVgetsolnpooldblquality(env, lp, -1, &v, KLV_SUM_PRIMAL_INFEAS), 0);
  EXPECT_EQ(v, 13.0);
}

TEST_F(ApiQuality, ProblemOfAnotherEnvironment) {
  make(qfix::four_rows());
  stored_solution(SPLX_METHOD_BARRIER, qfix::X4, qfix::S4, qfix::PI4, qfix::DJ4);
  lp_test::env_holder other;
  double v = -1;
  EXPECT_EQ(KLVgetdblquality(other.env, lp, &v, 1), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(KLVEshowquality(other.env, lp, -1), KLVERR_LP_NOT_IN_ENVIRONMENT);
  double m[QUALITY_METRICS_DBL];
  int info[QUALITY_METRICS_INT];
  EXPECT_EQ(KLVEgetqualitymetrics(other.env, lp, -1, m, info), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(v, -1.0);
  EXPECT_EQ(results, "");
}

TEST_F(ApiQuality, ShowQuality) {
  make(qfix::ranged_pair());
  EXPECT_EQ(KLVEshowquality(nullptr, lp, -1), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVEshowquality(env, nullptr, -1), KLVERR_NO_PROBLEM);
  EXPECT_EQ(KLVEshowquality(env, lp, -1), KLVERR_NO_SOLN);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
  EXPECT_EQ(count("KALVO Error  1217"), 1);
  EXPECT_EQ(results, "");
  ranged_pair_solution();
  EXPECT_EQ(KLVEshowquality(env, lp, -1), 0);
  EXPECT_EQ(results.find("There are no bound infeasibilities.\n"), 0u);
  EXPECT_NE(results.find("Maximum |red-cost|                 = 2\n"), std::string::npos);
}

TEST_F(ApiQuality, MetricsAreNotReported) {
  make(qfix::ranged_pair());
  double m[QUALITY_METRICS_DBL];
  int info[QUALITY_METRICS_INT];
  for (double &x : m) x = 5;
  for (int &x : info) x = 5;
  // A handle that is no environment: nothing is touched.
  EXPECT_EQ(KLVEgetqualitymetrics(nullptr, lp, -1, m, info), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(m[0], 5.0);
  EXPECT_EQ(info[0], 5);
  EXPECT_EQ(KLVEgetqualitymetrics(env, lp, -1, nullptr, info), KLVERR_NULL_POINTER);
  // Without a solution the arrays are cleared (entries 24 and 25 excepted)
  // and the error comes back without a message.
  EXPECT_EQ(KLVEgetqualitymetrics(env, lp, -1, m, info), KLVERR_NO_SOLN);
  for (int k = 0; k < 24; k++) EXPECT_EQ(m[k], 0.0) << k;
  EXPECT_EQ(m[24], 5.0);
  for (int k = 0; k < QUALITY_METRICS_INT; k++) EXPECT_EQ(info[k], 0) << k;
  EXPECT_EQ(h.errors, "");
  ranged_pair_solution();
  EXPECT_EQ(KLVEgetqualitymetrics(env, lp, -1, m, info), 0);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(m[8], 3.0);
}

}  // namespace
