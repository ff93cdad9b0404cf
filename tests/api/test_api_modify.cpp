// Exported operations that copy problem data in, add and delete rows and
// columns, and name the problem: the wrappers' checks in the three layers,
// and problem data read back through the getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/api_env.h"

namespace {

// Everything a user can read back of a problem's linear data.
struct view {
  std::vector<double> obj, lb, ub, rhs;
  std::string sense;
  std::vector<int> cbeg, cind, rbeg, rind;
  std::vector<double> cval, rval;
  std::vector<std::string> colnames, rownames;
  bool operator==(const view &o) const {
    return obj == o.obj && lb == o.lb && ub == o.ub && rhs == o.rhs && sense == o.sense &&
           cbeg == o.cbeg && cind == o.cind && cval == o.cval && rbeg == o.rbeg &&
           rind == o.rind && rval == o.rval && colnames == o.colnames && rownames == o.rownames;
  }
};

std::vector<std::string> names_of(KLVENVptr env, KLVLPptr lp, bool cols, int n) {
  auto get = cols ? KLVgetcolname : KLVgetrowname;
  std::vector<std::string> out;
  if (n == 0) return out;
  int surplus = 0;
  std::vector<char *> ptr(n);
  int st = get(env, lp, ptr.data(), nullptr, 0, &surplus, 0, n - 1);
  if (st == KLVERR_NO_NAMES) return out;
  EXPECT_EQ(st, KLVERR_NEGATIVE_SURPLUS);
  std::vector<char> store(-surplus);
  EXPECT_EQ(get(env, lp, ptr.data(), store.data(), (int)store.size(), &surplus, 0, n - 1), 0);
  for (char *p : ptr) out.emplace_back(p);
  return out;
}

view read_back(KLVENVptr env, KLVLPptr lp) {
  view v;
  int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp), nz = 0, surplus = 0;
  v.obj.resize(n);
  v.lb.resize(n);
  v.ub.resize(n);
  v.rhs.resize(m);
  v.sense.resize(m);
  if (n > 0) {
    EXPECT_EQ(KLVgetobj(env, lp, v.obj.data(), 0, n - 1), 0);
    EXPECT_EQ(KLVgetlb(env, lp, v.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(KLVgetub(env, lp, v.ub.data(), 0, n - 1), 0);
    int space = KLVgetnumnz(env, lp);
    v.cbeg.resize(n);
    v.cind.resize(space);
    v.cval.resize(space);
    EXPECT_EQ(KLVgetcols(env, lp, &nz, v.cbeg.data(), v.cind.data(), v.cval.data(), space,
                         &surplus, 0, n - 1),
              0);
  }
  if (m > 0) {
    EXPECT_EQ(KLVgetrhs(env, lp, v.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(KLVgetsense(env, lp, v.sense.data(), 0, m - 1), 0);
    int space = KLVgetnumnz(env, lp);
    v.rbeg.resize(m);
    v.rind.resize(space);
    v.rval.resize(space);
    EXPECT_EQ(KLVgetrows(env, lp, &nz, v.rbeg.data(), v.rind.data(), v.rval.data(), space,
                         &surplus, 0, m - 1),
              0);
  }
  v.colnames = names_of(env, lp, true, n);
  v.rownames = names_of(env, lp, false, m);
  return v;
}

struct ApiModify : kalvo_test::ApiEnvTest {
  KLVLPptr create(const char *name = "m") {
    int st = -1;
    KLVLPptr lp = KLVcreateprob(env, &st, name);
    EXPECT_EQ(st, 0);
    return lp;
  }
};

// Rows 0..2 use columns 0..2 only; columns 3 and 4 have entries in rows 0..2
// and rows 3..4 entries anywhere.  Column 2 takes the defaults of a column
// brought by KLVaddrows.
const int NC = 5, NR = 5;
const double OBJ[NC] = {1, -2, 0, 4, 0.5}, LB[NC] = {0, -1e20, 0, 1, -3},
             UB[NC] = {4, 1e20, 1e20, 9, 3}, RHS[NR] = {1, 2, 3, 4, 5};
const char SENSE[] = "LGELG";
const int CBEG[NC] = {0, 3, 5, 7, 9}, CCNT[NC] = {3, 2, 2, 2, 2};
const int CIND[11] = {0, 2, 3, 1, 4, 0, 2, 1, 3, 0, 4};
const double CVAL[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const char *const CNAMES[NC] = {"c0", "c1", "c2", "c3", "c4"};
const char *const RNAMES[NR] = {"r0", "r1", "r2", "r3", "r4"};

TEST_F(ApiModify, APieceByPieceModelReadsBackLikeItsCopy) {
  KLVLPptr copied = create();
  ASSERT_EQ(KLVcopylpwnames(env, copied, NC, NR, 1, OBJ, RHS, SENSE, CBEG, CCNT, CIND, CVAL, LB,
                            UB, nullptr, CNAMES, RNAMES),
            0);
  KLVLPptr built = create();
  // Columns 0 and 1.
  ASSERT_EQ(KLVnewcols(env, built, 2, OBJ, LB, UB, nullptr, CNAMES), 0);
  // Rows 0..2 with column 2 (64-bit begins).
  const KLVLONG rbeg[] = {0, 2, 4};
  const int rind[] = {0, 2, 1, 2, 0, 2};
  const double rval[] = {1, 6, 4, 0, 2, 7};  // the zero is not stored
  ASSERT_EQ(KLVLaddrows(env, built, 1, 3, 6, RHS, SENSE, rbeg, rind, rval, CNAMES + 2, RNAMES), 0);
  // Columns 3 and 4 with their entries in rows 0..2.
  const int cbeg[] = {0, 1};
  const int cind[] = {1, 0};
  const double cval[] = {8, 10};
  ASSERT_EQ(KLVSaddcols(env, built, 2, 2, OBJ + 3, cbeg, cind, cval, LB + 3, UB + 3, CNAMES + 3),
            0);
  // Rows 3 and 4, then their coefficients one by one.
  ASSERT_EQ(KLVnewrows(env, built, 2, RHS + 3, SENSE + 3, nullptr, RNAMES + 3), 0);
  const int ci[] = {3, 4, 4, 3, 3, 4}, cj[] = {0, 0, 1, 1, 3, 4};
  const double cv[] = {3, 0, 5, 0, 9, 11};
  for (int k = 0; k < 6; k++) ASSERT_EQ(KLVchgcoef(env, built, ci[k], cj[k], cv[k]), 0);
  view a = read_back(env, copied), b = read_back(env, built);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.cbeg, (std::vector<int>{0, 3, 5, 7, 9}));
  EXPECT_EQ(a.colnames[2], "c2");
  EXPECT_EQ(a.sense, "LGELG");
  EXPECT_EQ(errors, "");
  // The same data through the 64-bit layer of the copy.
  const KLVLONG lbeg[NC] = {0, 3, 5, 7, 9};
  KLVLPptr wide = create();
  ASSERT_EQ(KLVLcopylpwnames(env, wide, NC, NR, 1, OBJ, RHS, SENSE, lbeg, CCNT, CIND, CVAL, LB,
                             UB, nullptr, CNAMES, RNAMES),
            0);
  EXPECT_TRUE(read_back(env, wide) == a);
  KLVfreeprob(env, &copied);
  KLVfreeprob(env, &built);
  KLVfreeprob(env, &wide);
}

TEST_F(ApiModify, HandlesAndCountsAreCheckedFirst) {
  KLVLPptr lp = create();
  const double rhs[] = {1};
  EXPECT_EQ(KLVnewrows(nullptr, lp, 1, rhs, "L", nullptr, nullptr), KLVERR_NO_ENVIRONMENT);
  int st = -1;
  KLVENVptr other = KLVopenKALVO(&st);
  ASSERT_NE(other, nullptr);
  KLVLPptr foreign = KLVcreateprob(other, &st, "f");
  EXPECT_EQ(KLVaddrows(env, foreign, 0, 1, 0, rhs, "L", nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(KLVgetnumrows(other, foreign), 0);
  KLVcloseKALVO(&other);
  EXPECT_EQ(KLVaddrows(env, lp, 0, -1, 0, rhs, "L", nullptr, nullptr, nullptr, nullptr, nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVLaddcols(env, lp, 1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVcopylp(env, lp, -1, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(count("KALVO Error  1003"), 3);
  EXPECT_EQ(KLVchgprobname(env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVdelsetrows(env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetnumrows(env, lp), 0);
  EXPECT_EQ(KLVfreeprob(env, &lp), 0);
}

TEST_F(ApiModify, DeletionRangesAreCheckedWithPendingItemsCounted) {
  KLVLPptr lp = create();
  ASSERT_EQ(KLVcopylp(env, lp, NC, NR, 1, OBJ, RHS, SENSE, CBEG, CCNT, CIND, CVAL, LB, UB,
                      nullptr),
            0);
  const int bad[][2] = {{-1, 0}, {0, 5}, {3, 2}};
  for (auto &r : bad) EXPECT_EQ(KLVdelrows(env, lp, r[0], r[1]), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("KALVO Error  1200: Index is outside range of valid values"), 3);
  EXPECT_EQ(errors.find("'begin'"), std::string::npos);
  EXPECT_EQ(errors.find("'end'"), std::string::npos);
  // A new row (possibly pending) counts.
  ASSERT_EQ(KLVnewrows(env, lp, 1, RHS, "E", nullptr, nullptr), 0);
  EXPECT_EQ(KLVSdelrows(env, lp, 5, 5), 0);
  EXPECT_EQ(KLVgetnumrows(env, lp), NR);
  int status[NR] = {1, 0, 0, 1, 0};
  ASSERT_EQ(KLVLdelsetrows(env, lp, status), 0);
  EXPECT_EQ(std::vector<int>(status, status + NR), (std::vector<int>{-1, 0, 1, -1, 2}));
  ASSERT_EQ(KLVdelcols(env, lp, 1, 3), 0);
  view v = read_back(env, lp);
  EXPECT_EQ(v.obj, (std::vector<double>{1, 0.5}));
  EXPECT_EQ(v.sense, "GEG");
  EXPECT_EQ(v.cind, (std::vector<int>{1, 2}));  // rows 2 and 4 of the copy
  EXPECT_EQ(v.cval, (std::vector<double>{2, 11}));
  KLVfreeprob(env, &lp);
  KLVLPptr empty = create();
  EXPECT_EQ(KLVdelcols(env, empty, 0, 0), KLVERR_INDEX_RANGE);
  KLVfreeprob(env, &empty);
}

TEST_F(ApiModify, BadNamesAndBadDataChangeNothingAndPrintOnce) {
  KLVLPptr lp = create();
  ASSERT_EQ(KLVcopylp(env, lp, NC, NR, 1, OBJ, RHS, SENSE, CBEG, CCNT, CIND, CVAL, LB, UB,
                      nullptr),
            0);
  const char *tabbed[] = {"fine", "ta\tb"};
  const double rhs[] = {1, 2};
  EXPECT_EQ(KLVnewrows(env, lp, 2, rhs, "LL", nullptr, tabbed), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(KLVaddcols(env, lp, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       tabbed),
            KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(count("KALVO Error  1236"), 2);
  // Names of new columns are looked at only when columns are asked for.
  EXPECT_EQ(KLVaddrows(env, lp, 0, 1, 0, rhs, "L", nullptr, nullptr, nullptr, tabbed, nullptr), 0);
  EXPECT_EQ(KLVgetnumrows(env, lp), NR + 1);
  EXPECT_EQ(KLVgetnumcols(env, lp), NC);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 1), 0);
  errors.clear();
  const int beg[] = {0};
  const int ind[] = {7};
  const double val[] = {1};
  EXPECT_EQ(KLVaddrows(env, lp, 0, 1, 1, rhs, "L", beg, ind, val, nullptr, nullptr),
            KLVERR_COL_INDEX_RANGE);
  EXPECT_EQ(KLVaddrows(env, lp, 0, 1, 0, rhs, "X", nullptr, nullptr, nullptr, nullptr, nullptr),
            KLVERR_BAD_SENSE);
  EXPECT_EQ(errors,
            "KALVO Error  1201: Column index 0 out of range.\n"
            "KALVO Error  1215: Illegal sense entry 0.\n");
  EXPECT_EQ(KLVgetnumrows(env, lp), NR + 1);
  KLVfreeprob(env, &lp);
}

TEST_F(ApiModify, ProblemAndObjectiveNamesAcceptFixedProblems) {
  KLVLPptr lp = create("first");
  lp->probtype = 3;  // a fixed MILP: no single problem
  EXPECT_EQ(KLVchgprobname(env, lp, "second"), 0);
  EXPECT_STREQ(lp->data->name, "second");
  EXPECT_EQ(KLVcopyobjname(env, lp, "cost"), 0);
  EXPECT_EQ(KLVcopyobjname(env, lp, nullptr), 0);
  EXPECT_EQ(lp->data->objname, nullptr);
  EXPECT_EQ(KLVnewcols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr),
            KLVERR_NOT_ONE_PROBLEM);
  lp->probtype = 0;
  KLVfreeprob(env, &lp);
}

}  // namespace
