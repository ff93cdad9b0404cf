// Exported operations that change a problem in place, clone it and remove its
// small coefficients: the checks of the entry layer, their order and codes,
// one report per failure, and the three layers reaching the same cores.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/api_env.h"

namespace {

struct ApiChange : kalvo_test::ApiEnvTest {
  KLVLPptr lp = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kalvo_test::ApiEnvTest::SetUp());
    int st = -1;
    lp = KLVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
    double obj[] = {1, 2, 3}, ub[] = {10, 10, 10};
    ASSERT_EQ(KLVnewcols(env, lp, 3, obj, nullptr, ub, nullptr, nullptr), 0);
    double rhs[] = {4, 5};
    char sense[] = {'L', 'G'};
    ASSERT_EQ(KLVnewrows(env, lp, 2, rhs, sense, nullptr, nullptr), 0);
    int r[] = {0, 0, 1}, c[] = {0, 1, 2};
    double v[] = {1, 1, 1};
    ASSERT_EQ(KLVchgcoeflist(env, lp, 3, r, c, v), 0);
    errors.clear();
  }
};

TEST_F(ApiChange, ChangesReachTheProblem) {
  int j = 1, i = 1;
  char lu = 'U', s = 'E';
  double v = 7.0;
  EXPECT_EQ(KLVchgbds(env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(KLVchgrhs(env, lp, 1, &i, &v), 0);
  EXPECT_EQ(KLVchgsense(env, lp, 1, &i, &s), 0);
  EXPECT_EQ(KLVchgrngval(env, lp, 1, &i, &v), 0);
  EXPECT_EQ(KLVchgobj(env, lp, 1, &j, &v), 0);
  EXPECT_EQ(KLVchgobjsen(env, lp, KLV_MAX), 0);
  EXPECT_EQ(KLVchgobjoffset(env, lp, 2.0), 0);
  EXPECT_EQ(KLVchgcoef(env, lp, 1, 1, 3.0), 0);
  EXPECT_EQ(KLVtightenbds(env, lp, 1, &j, &lu, &v), 0);
  double ub = 0, rhs = 0, obj = 0, coef = 0, off = 0;
  EXPECT_EQ(KLVgetub(env, lp, &ub, 1, 1), 0);
  EXPECT_EQ(KLVgetrhs(env, lp, &rhs, 1, 1), 0);
  EXPECT_EQ(KLVgetobj(env, lp, &obj, 1, 1), 0);
  EXPECT_EQ(KLVgetcoef(env, lp, 1, 1, &coef), 0);
  EXPECT_EQ(KLVgetobjoffset(env, lp, &off), 0);
  EXPECT_EQ(ub, 7.0);
  EXPECT_EQ(rhs, 7.0);
  EXPECT_EQ(obj, 7.0);
  EXPECT_EQ(coef, 3.0);
  EXPECT_EQ(off, 2.0);
  EXPECT_EQ(KLVgetobjsen(env, lp), KLV_MAX);
  EXPECT_EQ(errors, "");
}

// One failing call of each operation per check, in the order of the checks.
struct refusal {
  const char *name;
  std::function<int(KLVENVptr, KLVLPptr)> call;
  int status;
};

TEST_F(ApiChange, RefusalsAreReportedOnce) {
  static int J = 0;
  static char LU = 'L';
  static double V = 1.0;
  static const char *N = "n";
  const std::vector<refusal> table = {
      {"chgbds negative count", [](KLVENVptr e, KLVLPptr p) { return KLVchgbds(e, p, -1, &J, &LU, &V); },
       KLVERR_BAD_ARGUMENT},
      {"chgbds null array", [](KLVENVptr e, KLVLPptr p) { return KLVchgbds(e, p, 0, &J, nullptr, &V); },
       KLVERR_NULL_POINTER},
      {"chgrhs null array", [](KLVENVptr e, KLVLPptr p) { return KLVchgrhs(e, p, 1, nullptr, &V); },
       KLVERR_NULL_POINTER},
      {"chgsense negative", [](KLVENVptr e, KLVLPptr p) { return KLVchgsense(e, p, -2, &J, &LU); },
       KLVERR_BAD_ARGUMENT},
      {"chgrngval null", [](KLVENVptr e, KLVLPptr p) { return KLVchgrngval(e, p, 1, &J, nullptr); },
       KLVERR_NULL_POINTER},
      {"chgobj null in core", [](KLVENVptr e, KLVLPptr p) { return KLVchgobj(e, p, 1, nullptr, &V); },
       KLVERR_NULL_POINTER},
      {"chgcoef outside", [](KLVENVptr e, KLVLPptr p) { return KLVchgcoef(e, p, 5, 0, 1.0); },
       KLVERR_INDEX_RANGE},
      {"chgcoef rhs of the objective", [](KLVENVptr e, KLVLPptr p) { return KLVchgcoef(e, p, -1, -2, 1.0); },
       KLVERR_NO_RHS_IN_OBJ},
      {"chgcoeflist negative", [](KLVENVptr e, KLVLPptr p) { return KLVLchgcoeflist(e, p, -1, &J, &J, &V); },
       KLVERR_BAD_ARGUMENT},
      {"chgname negative index", [](KLVENVptr e, KLVLPptr p) { return KLVchgname(e, p, 'c', -1, N); },
       KLVERR_BAD_ARGUMENT},
      {"chgname null name", [](KLVENVptr e, KLVLPptr p) { return KLVchgname(e, p, 'c', 0, nullptr); },
       KLVERR_NULL_POINTER},
      {"chgname control character", [](KLVENVptr e, KLVLPptr p) { return KLVchgname(e, p, 'c', 0, "a\tb"); },
       KLVERR_CNTRL_IN_NAME},
      {"chgrowname null names", [](KLVENVptr e, KLVLPptr p) { return KLVchgrowname(e, p, 1, &J, nullptr); },
       KLVERR_NULL_POINTER},
      {"chgcolname DEL in a name",
       [](KLVENVptr e, KLVLPptr p) {
         const char *bad = "x\x7f";
         return KLVchgcolname(e, p, 1, &J, &bad);
       },
       KLVERR_CNTRL_IN_NAME},
      {"prechgobj null", [](KLVENVptr e, KLVLPptr p) { return KLVprechgobj(e, p, 1, &J, nullptr); },
       KLVERR_NULL_POINTER},
  };
  for (const refusal &r : table) {
    SCOPED_TRACE(r.name);
    errors.clear();
    EXPECT_EQ(r.call(env, lp), r.status);
    EXPECT_EQ(count("KALVO Error"), 1) << errors;
    EXPECT_EQ(count("KALVO Error  " + std::to_string(r.status) + ":"), 1) << errors;
  }
  // Nothing of the problem changed.
  double lb = -1;
  EXPECT_EQ(KLVgetlb(env, lp, &lb, 0, 0), 0);
  EXPECT_EQ(lb, 0.0);
  EXPECT_EQ(lp->data->colnames, nullptr);
}

TEST_F(ApiChange, HandlesAreCheckedBeforeAnythingElse) {
  int j = 0;
  char lu = 'L';
  double v = 1;
  EXPECT_EQ(KLVchgbds(nullptr, lp, 1, &j, &lu, &v), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVchgbds(env, nullptr, -1, &j, &lu, &v), KLVERR_NO_PROBLEM);
  // A problem of another environment is refused, not touched.
  int st = 0;
  KLVENVptr other = KLVopenKALVO(&st);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(KLVchgbds(other, lp, 1, &j, &lu, &v), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(KLVcloseKALVO(&other), 0);
  // A problem of a fixed type is not a single problem.
  lp->probtype = KLVPROB_FIXEDMILP;
  EXPECT_EQ(KLVchgobj(env, lp, 1, &j, &v), KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(KLVdelnames(env, lp), KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(KLVtightenbds(env, lp, 1, &j, &lu, &v), KLVERR_NOT_ONE_PROBLEM);
  EXPECT_EQ(KLVkillpnorms(lp), KLVERR_NOT_ONE_PROBLEM);
  lp->probtype = KLVPROB_LP;
  EXPECT_EQ(count("KALVO Error  1023"), 3);  // killpnorms prints nothing
}

TEST_F(ApiChange, ValueOfChgcoefIsCheckedOnlyWithTheDataCheck) {
  double nan = std::nan("");
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(KLVchgcoef(env, lp, 0, 0, nan), KLVERR_NAN);
  EXPECT_EQ(count("KALVO Error"), 1) << errors;
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 0), 0);
  errors.clear();
  EXPECT_EQ(KLVchgcoef(env, lp, 0, 0, nan), 0);
  EXPECT_EQ(errors, "");
}

TEST_F(ApiChange, CoefficientListsInTheThreeLayers) {
  int r[] = {1, 1, 0}, c[] = {0, 1, 2};
  double v[] = {5, 6, 7};
  EXPECT_EQ(KLVSchgcoeflist(env, lp, 3, r, c, v), 0);
  double a = 0;
  EXPECT_EQ(KLVLgetcoef(env, lp, 1, 1, &a), 0);
  EXPECT_EQ(a, 6.0);
  double w[] = {8, 9, 10};
  EXPECT_EQ(KLVLchgcoeflist(env, lp, (KLVLONG)3, r, c, w), 0);
  EXPECT_EQ(KLVgetcoef(env, lp, 0, 2, &a), 0);
  EXPECT_EQ(a, 10.0);
  int dup_r[] = {0, 1, 0}, dup_c[] = {0, 1, 0};
  EXPECT_EQ(KLVchgcoeflist(env, lp, 3, dup_r, dup_c, v), KLVERR_DUP_ENTRY);
  int bad_r[] = {0, 1, 9};
  errors.clear();
  EXPECT_EQ(KLVchgcoeflist(env, lp, 3, bad_r, c, v), KLVERR_ROW_INDEX_RANGE);
  EXPECT_EQ(count("KALVO Error  1203"), 1) << errors;  // printed by the core, not again
}

TEST_F(ApiChange, NamesAndTheirDeletion) {
  EXPECT_EQ(KLVchgname(env, lp, 'x', 0, "ignored"), 0);
  EXPECT_EQ(lp->data->colnames, nullptr);
  EXPECT_EQ(KLVchgname(env, lp, 'c', 2, "last"), 0);
  int i = 0;
  const char *rn = "top";
  EXPECT_EQ(KLVchgrowname(env, lp, 1, &i, &rn), 0);
  int idx = -1;
  EXPECT_EQ(KLVgetcolindex(env, lp, "last", &idx), 0);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(KLVgetrowindex(env, lp, "top", &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(KLVdelnames(env, lp), 0);
  EXPECT_EQ(lp->data->colnames, nullptr);
  EXPECT_EQ(lp->data->rownames, nullptr);
}

TEST_F(ApiChange, CloneGivesAnEqualIndependentProblem) {
  int st = -1;
  KLVLPptr c = KLVcloneprob(env, lp, &st);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(KLVgetnumcols(env, c), 3);
  EXPECT_EQ(KLVgetnumrows(env, c), 2);
  double a = 0;
  EXPECT_EQ(KLVgetcoef(env, c, 1, 2, &a), 0);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(KLVchgcoef(env, c, 1, 2, 4.0), 0);
  EXPECT_EQ(KLVgetcoef(env, lp, 1, 2, &a), 0);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(KLVfreeprob(env, &c), 0);
  KLVLPptr s = KLVScloneprob(env, lp, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KLVLfreeprob(env, &s), 0);
  // An invalid source: null and 1009 through the status, reported once.
  errors.clear();
  EXPECT_EQ(KLVcloneprob(env, nullptr, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_PROBLEM);
  EXPECT_EQ(count("KALVO Error  1009"), 1);
  EXPECT_EQ(KLVcloneprob(nullptr, lp, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
  KLVENVptr other = KLVopenKALVO(&st);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(KLVcloneprob(other, lp, &st), nullptr);
  EXPECT_EQ(st, KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(other->obj_count, 0);
  EXPECT_EQ(KLVcloneprob(env, lp, &st) != nullptr, true);
  EXPECT_EQ(env->obj_count, 2);
  EXPECT_EQ(KLVcloseKALVO(&other), 0);
}

TEST_F(ApiChange, CleanupAndPrimalNorms) {
  EXPECT_EQ(KLVchgcoef(env, lp, 0, 0, 1e-12), 0);
  EXPECT_EQ(KLVcleanup(env, lp, 1e-9), 0);
  double a = -1;
  EXPECT_EQ(KLVgetcoef(env, lp, 0, 0, &a), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(KLVScleanup(env, lp, 0.0), 0);
  EXPECT_EQ(KLVcleanup(env, nullptr, 1e-9), KLVERR_NO_PROBLEM);
  EXPECT_EQ(KLVkillpnorms(lp), 0);
  EXPECT_EQ(KLVLkillpnorms(lp), 0);
}

}  // namespace
