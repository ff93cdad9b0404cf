// The pivot step of the primal simplex with candidates whose only blocking
// pivot is tiny (1e-9 beside an entry of 1 in the same column): such a
// candidate is passed over for the next one in the same iteration; when no
// candidate is left, the Markowitz threshold is raised (with its warning
// line), the best of the rejected ones is tried once more without the
// stability check, and a basis that still offers no sound pivot is repaired.
// Either way the run reaches the optimum.
//
// min c1 x1 + c2 x2
//   row A: 1e-9 x1 + x2 - x3 <= 0      (its slack starts basic at 0)
//   row C:      x1             <= 2000
//   0 <= x1, 0 <= x2 <= 10, 0 <= x3 <= 10
// From the slack basis x1 meets row A first within the Harris bound (1e-6 /
// 1e-9 = 1000 < 2000): pivot 1e-9 against the column's largest entry 1.
#include <gtest/gtest.h>

#include <string>

#include "kalvo.h"
#include "support/solver_env.h"

namespace {

int capture(void *h, const char *s) {
  *static_cast<std::string *>(h) += s;
  return 0;
}

struct Outcome {
  int status = -1;
  int solstat = 0;
  double objval = 0;
  double x[3] = {0, 0, 0};
  std::string warnings;
};

Outcome solve(double c2) {
  Outcome r;
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SCAIND, -1);
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
  KLVCHANNELptr res, warn, err, log;
  KLVgetchannels(e.env, &res, &warn, &err, &log);
  KLVaddfuncdest(e.env, warn, &r.warnings, capture);
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, "tiny", KLV_MIN, {-2.0, c2, 0.0}, {0.0, 2000.0},
                                          "LL", {{1e-9, 1.0, -1.0}, {1.0, 0.0, 0.0}},
                                          {0.0, 0.0, 0.0}, {1e20, 10.0, 10.0});
  EXPECT_NE(lp, nullptr);
  if (!lp) return r;
  r.status = KLVprimopt(e.env, lp);
  r.solstat = KLVgetstat(e.env, lp);
  KLVgetobjval(e.env, lp, &r.objval);
  KLVgetx(e.env, lp, r.x, 0, 2);
  KLVdelfuncdest(e.env, warn, &r.warnings, capture);
  KLVfreeprob(e.env, &lp);
  return r;
}

TEST(PrimalPivotStep, TinyPivotCandidatePassedOver) {
  // x2 is the next candidate and pivots; x1 enters later through row C.
  const Outcome r = solve(-1.0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r.objval, -4010.0 + 2e-6, 1e-7);
  EXPECT_NEAR(r.x[0], 2000.0, 1e-6);
  EXPECT_EQ(r.warnings.find("Markowitz threshold set to"), std::string::npos) << r.warnings;
}

TEST(PrimalPivotStep, NoCandidateLeftRaisesThresholdAndStillSolves) {
  // x1 is the only candidate: every try is refused until the basis is
  // repaired; each refusal raises the threshold and says so once.
  const Outcome r = solve(0.0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.solstat, KLV_STAT_OPTIMAL);
  EXPECT_NEAR(r.objval, -4000.0, 1e-6);
  EXPECT_NEAR(r.x[0], 2000.0, 1e-6);
  EXPECT_NE(r.warnings.find("Markowitz threshold set to 0.1\n"), std::string::npos) << r.warnings;
  // No raise is reported twice for the same value.
  EXPECT_EQ(r.warnings.find("Markowitz threshold set to 0.1\n"),
            r.warnings.rfind("Markowitz threshold set to 0.1\n"));
}

}  // namespace
