// Feasibility checks of the basis a problem holds (KLVcheckpfeas,
// KLVcheckdfeas, KLVchecksoln): the most violated basic variable, the most
// dual-infeasible nonbasic variable (fixed columns never, free or superbasic
// ones in either direction), optimality, and their argument errors; and the
// placing of variables as superbasics at given values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/indexset.h"
#include "simplex/pivot.h"
#include "simplex/superbasis.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;

// min cx x + cy y - 5 z + cw w
//   r0: x + y <= 4
//   r1: x - y <= 2
//   r2: x     >= 1
//   0 <= x, y <= 10; z fixed at 1 (no entries); w free (no entries).
KLVLPptr check_lp(KLVENVptr env, double cx, double cy, double cw) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "checks");
  const double obj[4] = {cx, cy, -5, cw};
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

struct CheckCase {
  const char *name;
  double cx, cy, cw;
  int cstat[4], rstat[3];
  int primal, dual, optimal;  // expected answers of the three checks
};

const CheckCase kCases[] = {
    // x = y = 0: the slack of r2 is -1; both costs -1 (equal: x, the lower index).
    {"slack basis", -1, -1, 0, {0, 0, 0, 3}, {1, 1, 1}, -3, 0, 0},
    // x = 3, y = 1 is optimal.
    {"optimal", -2, -1, 0, {1, 1, 0, 3}, {0, 0, 1}, NONE, NONE, 1},
    // x at 10: slacks of r0 (-6) and r1 (-8); x at its upper bound is dual
    // feasible, y at its lower bound is not; z (cost -5) is fixed.
    {"column at upper", -2, -1, 0, {2, 0, 0, 3}, {1, 1, 1}, -2, 1, 0},
    // A free nonbasic column with a reduced cost of either sign.
    {"free column, positive", -2, -1, 0.5, {1, 1, 0, 3}, {0, 0, 1}, NONE, 3, 0},
    {"free column, negative", -2, -1, -0.5, {1, 1, 0, 3}, {0, 0, 1}, NONE, 3, 0},
};

struct PivotChecks : ::testing::TestWithParam<CheckCase>, kalvo_test::SolverEnv {};

TEST_P(PivotChecks, ReportTheMostInfeasibleVariable) {
  const CheckCase &c = GetParam();
  KLVLPptr lp = check_lp(env, c.cx, c.cy, c.cw);
  ASSERT_EQ(KLVcopybase(env, lp, c.cstat, c.rstat), 0);
  int p = -7, d = -7, o = -7;
  ASSERT_EQ(KLVcheckpfeas(env, lp, &p), 0);
  ASSERT_EQ(KLVcheckdfeas(env, lp, &d), 0);
  ASSERT_EQ(KLVchecksoln(env, lp, &o), 0);
  EXPECT_EQ(p, c.primal);
  EXPECT_EQ(d, c.dual);
  EXPECT_EQ(o, c.optimal);
  EXPECT_EQ(KLVgetstat(env, lp), c.optimal);
  // The basis stays the one given.
  std::vector<int> cs(4), rs(3);
  ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
  for (int j = 0; j < 4; j++) EXPECT_EQ(cs[j], c.cstat[j]) << "column " << j;
  for (int i = 0; i < 3; i++) EXPECT_EQ(rs[i], c.rstat[i]) << "row " << i;
  KLVfreeprob(env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Bases, PivotChecks, ::testing::ValuesIn(kCases), [](const auto &info) {
  std::string s = info.param.name;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
});

struct PivotCheckErrors : ::testing::Test, kalvo_test::SolverEnv {};

TEST_F(PivotCheckErrors, ArgumentsAndProblemTypes) {
  KLVLPptr lp = check_lp(env, -2, -1, 0);
  int v = 0;
  EXPECT_EQ(KLVcheckdfeas(env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVchecksoln(env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVcheckdfeas(env, nullptr, &v), KLVERR_NO_PROBLEM);
  EXPECT_EQ(KLVchecksoln(env, nullptr, &v), KLVERR_NO_PROBLEM);
  const int j = 0;
  const char type = 'I';
  ASSERT_EQ(KLVchgctype(env, lp, 1, &j, &type), 0);
  EXPECT_EQ(KLVcheckdfeas(env, lp, &v), KLVERR_NOT_FOR_MIP);
  EXPECT_EQ(KLVchecksoln(env, lp, &v), KLVERR_NOT_FOR_MIP);
  KLVfreeprob(env, &lp);
}

TEST_F(PivotCheckErrors, AfterAnOptimalSolveTheChecksAgree) {
  KLVLPptr lp = check_lp(env, -2, -1, 0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  // The checks scan what the solve left: no new basis, no refactorization.
  const int64_t factorizations = lp->splx_work->factor_count;
  const std::vector<int> head(lp->splx->head, lp->splx->head + 3);
  int p = 0, d = 0, o = 0;
  EXPECT_EQ(KLVcheckpfeas(env, lp, &p), 0);
  EXPECT_EQ(KLVcheckdfeas(env, lp, &d), 0);
  EXPECT_EQ(KLVchecksoln(env, lp, &o), 0);
  EXPECT_EQ(lp->splx_work->factor_count, factorizations);
  EXPECT_EQ(std::vector<int>(lp->splx->head, lp->splx->head + 3), head);
  EXPECT_EQ(lp->splx->method, 10);
  EXPECT_EQ(p, NONE);
  EXPECT_EQ(d, NONE);
  EXPECT_EQ(o, 1);
  double obj = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, -7 - 5, 1e-9);
  KLVfreeprob(env, &lp);
}

// Superbasic values: a column and a row without a row variable (an
// equality row gets an artificial column); every entry is checked first.
struct SuperbasicValues : ::testing::Test, kalvo_test::SolverEnv {};

TEST_F(SuperbasicValues, ColumnsAndRowsBecomeSuperbasic) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "sbv");
  // min x + y + z; r0: x + y + z = 3; r1: x - y <= 1; bounds [0, 5].
  const double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {5, 5, 5};
  ASSERT_EQ(KLVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
  const double rhs[2] = {3, 1};
  const char sense[2] = {'E', 'L'};
  const int beg[2] = {0, 3};
  const int ind[5] = {0, 1, 2, 0, 1};
  const double val[5] = {1, 1, 1, 1, -1};
  ASSERT_EQ(KLVaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  ASSERT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  splx_state *s = lp->splx;
  ASSERT_NE(s, nullptr);
  int nonbasic = -1;
  for (int j = 0; j < 3 && nonbasic < 0; j++)
    if (s->cstatus[j] != KLV_BASIC) nonbasic = j;
  ASSERT_GE(nonbasic, 0);
  int basic = -1;
  for (int j = 0; j < 3 && basic < 0; j++)
    if (s->cstatus[j] == KLV_BASIC) basic = j;
  ASSERT_GE(basic, 0);
  const int before = lp->data->ncols_work;
  // Refused entries change nothing.
  const int bad1[2] = {nonbasic, basic};
  const int bad2[2] = {nonbasic, 3};
  const int bad3[2] = {nonbasic, -3};
  const double vals[2] = {1.5, 0.25};
  EXPECT_EQ(splx_set_superbasic_values(env, lp, 2, bad1, vals), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(splx_set_superbasic_values(env, lp, 2, bad2, vals), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(splx_set_superbasic_values(env, lp, 2, bad3, vals), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(splx_set_superbasic_values(env, lp, -1, bad1, vals), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(s->psuper.size, 0);
  EXPECT_NE(s->cstatus[nonbasic], KLV_FREE_SUPER);
  EXPECT_EQ(lp->data->ncols_work, before);
  // The column and the equality row (no slack: an artificial is appended).
  const int good[2] = {nonbasic, -1};
  ASSERT_EQ(splx_set_superbasic_values(env, lp, 2, good, vals), 0);
  EXPECT_EQ(lp->data->ncols_work, before + 1);
  const int art = before;
  EXPECT_EQ(lp->data->slack_row[art - lp->data->ncols_rng], 0);
  EXPECT_EQ(s->cstatus[nonbasic], KLV_FREE_SUPER);
  EXPECT_EQ(s->cstatus[art], KLV_FREE_SUPER);
  ASSERT_EQ(s->psuper.size, 2);
  EXPECT_EQ(s->psuper.values[splx_indexset_find(&s->psuper, nonbasic)], 1.5);
  EXPECT_EQ(s->psuper.values[splx_indexset_find(&s->psuper, art)], 0.25);
  EXPECT_EQ(lp->solstat, 0);
  // x_B follows: the basic values satisfy the rows with the superbasics at
  // their values (r0: x + y + z + art = 3).
  double activity = 1.5 * 1.0 + 0.25;
  for (int p = 0; p < 2; p++)
    if (s->head[p] < 3) activity += s->xB[p];
  for (int j = 0; j < 3; j++)
    if (s->cstatus[j] == KLV_AT_UPPER) activity += 5;
  EXPECT_NEAR(activity, 3.0, 1e-9);
  KLVfreeprob(env, &lp);
}

}  // namespace

namespace {

// Without a presolve record the start stays where it is.
TEST_F(SuperbasicValues, CrushStartWithoutPresolveChangesNothing) {
  KLVLPptr lp = check_lp(env, -2, -1, 0);
  const double x[4] = {3, 1, 1, 0}, slack[3] = {0, 0, -2};
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, x, slack, nullptr, nullptr), 0);
  const double *before = lp->warmstart->x;
  EXPECT_EQ(basis_crush_start(env, lp, 1), 0);
  EXPECT_EQ(basis_crush_start(env, lp, 2), 0);
  EXPECT_EQ(basis_crush_start(env, lp, 7), KLVERR_BAD_ARGUMENT);
  ASSERT_NE(lp->warmstart, nullptr);
  EXPECT_EQ(lp->warmstart->x, before);
  EXPECT_EQ(lp->warmstart->x[0], 3.0);
  KLVfreeprob(env, &lp);
}

}  // namespace
