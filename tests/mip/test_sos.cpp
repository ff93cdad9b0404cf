// Special ordered sets, column types and problem-type changes through the
// exported operations.
#include <gtest/gtest.h>

#include <cstring>

#include "mip/mip_fixture.h"
#include "mip/mipsos.h"

namespace {

using mip_test::MipFixture;
using SetList = std::vector<std::pair<int, double>>;

struct Sos : MipFixture {};

TEST_F(Sos, SetsAreStoredByAscendingWeightAndMakeTheProblemMixedInteger) {
  // begins 5, 7 with 9 members: the sets start at position 5 of the arrays.
  const int beg[] = {5, 7};
  const int ind[] = {-9, -9, -9, -9, -9, 2, 0, 5, 3};
  const double wt[] = {0, 0, 0, 0, 0, 3, 1, 2, 9};
  ASSERT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_LP);
  ASSERT_EQ(KLVcopysos(h.env, lp, 2, 9, "12", beg, ind, wt, nullptr), 0);
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_MILP);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 2);
  EXPECT_EQ(set(lp, 0), (SetList{{0, 1}, {2, 3}}));
  EXPECT_EQ(set(lp, 1), (SetList{{5, 2}, {3, 9}}));
  EXPECT_EQ(ctypes(lp), "CCCCCC");
  // A set given with weights 3, 1, 2 is reordered to 1, 2, 3.
  const int b2 = 0, i2[] = {1, 2, 4};
  const double w2[] = {3, 1, 2};
  ASSERT_EQ(KLVaddsos(h.env, lp, 1, 3, "1", &b2, i2, w2, nullptr), 0);
  EXPECT_EQ(set(lp, 2), (SetList{{2, 1}, {4, 2}, {1, 3}}));
  // Begins of a range count from its first set.
  int nz = 0, sb[2] = {-1, -1}, si[8], surplus = 0;
  double sw[8];
  char st[2];
  ASSERT_EQ(KLVgetsos(h.env, lp, &nz, st, sb, si, sw, 8, &surplus, 1, 2), 0);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(sb[1], 2);
  EXPECT_EQ(std::string(st, 2), "21");
  EXPECT_EQ(surplus, 3);
  // Too little space: 1207 and the missing amount.
  EXPECT_EQ(KLVgetsos(h.env, lp, &nz, st, sb, si, sw, 2, &surplus, 1, 2), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -3);
}

TEST_F(Sos, RefusedSetsLeaveNoPartialData) {
  const int beg0 = 0, two[] = {0, 1}, bad[] = {0, 6};
  const double close[] = {1.0, 1.0 + 1e-11}, apart[] = {1.0, 1.0 + 1e-9};
  struct row {
    const char *what;
    int count, nz;
    const char *types;
    const int *ind;
    const double *wt;
    int status;
  } table[] = {
      {"weights within 1e-10", 1, 2, "1", two, close, KLVERR_UNIQUE_WEIGHTS},
      {"set type 3", 1, 2, "3", two, apart, KLVERR_ARRAY_BAD_SOS_TYPE},
      {"member outside the columns", 1, 2, "1", bad, apart, KLVERR_COL_INDEX_RANGE},
      {"negative count", -1, 2, "1", two, apart, KLVERR_BAD_ARGUMENT},
      {"no member arrays", 1, 2, "1", nullptr, nullptr, KLVERR_NULL_POINTER},
  };
  for (const row &r : table) {
    EXPECT_EQ(KLVaddsos(h.env, lp, r.count, r.nz, r.types, &beg0, r.ind, r.wt, nullptr), r.status)
        << r.what;
    EXPECT_EQ(KLVgetnumsos(h.env, lp), 0) << r.what;
  }
  EXPECT_EQ(KLVaddsos(h.env, lp, 1, 2, "2", &beg0, two, apart, nullptr), 0);
  // A failed addition keeps the sets that were there.
  EXPECT_EQ(KLVaddsos(h.env, lp, 1, 2, "1", &beg0, two, close, nullptr), KLVERR_UNIQUE_WEIGHTS);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 1);
  // Count 0 changes nothing, even with null arrays.
  EXPECT_EQ(KLVaddsos(h.env, lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 1);
}

// Five sets of one member each: set k holds column k.
void five_sets(klvenv *env, klvlp *lp, const char *const *names = nullptr) {
  const int beg[] = {0, 1, 2, 3, 4}, ind[] = {0, 1, 2, 3, 4};
  const double wt[] = {1, 1, 1, 1, 1};
  ASSERT_EQ(KLVcopysos(env, lp, 5, 5, "11111", beg, ind, wt, names), 0);
}

TEST_F(Sos, DeletingByRangeAndByFlags) {
  five_sets(h.env, lp);
  ASSERT_EQ(KLVdelsos(h.env, lp, 3, 4), 0);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 3);
  EXPECT_EQ(KLVdelsos(h.env, lp, 2, 3), KLVERR_INDEX_RANGE);
  ASSERT_EQ(KLVdelsos(h.env, lp, 0, 0), 0);
  EXPECT_EQ(set(lp, 0), (SetList{{1, 1}}));
  EXPECT_EQ(set(lp, 1), (SetList{{2, 1}}));

  five_sets(h.env, lp);
  int flags[] = {1, 0, 1, 0, 0};
  ASSERT_EQ(KLVdelsetsos(h.env, lp, flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{-1, 0, -1, 1, 2}));
  EXPECT_EQ(set(lp, 1), (SetList{{3, 1}}));
  ASSERT_EQ(KLVdelsos(h.env, lp, 0, 2), 0);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 0);
  // Deleting columns renumbers the members.
  five_sets(h.env, lp);
  ASSERT_EQ(KLVdelcols(h.env, lp, 0, 1), 0);
  EXPECT_EQ(set(lp, 2), (SetList{{0, 1}}));
}

TEST_F(Sos, NamesAreGivenToEarlierSetsWhenNeeded) {
  five_sets(h.env, lp);
  const int beg = 0, ind = 5;
  const double wt = 1;
  const char *nm[] = {"late"};
  ASSERT_EQ(KLVaddsos(h.env, lp, 1, 1, "1", &beg, &ind, &wt, nm), 0);
  char buf[32];
  EXPECT_STREQ(sos_name_or_default(lp, 0, buf, sizeof buf), "s1");
  EXPECT_STREQ(sos_name_or_default(lp, 5, buf, sizeof buf), "late");
  const int which[] = {1};
  const char *renamed[] = {"second"};
  ASSERT_EQ(KLVEchgsosname(h.env, lp, 1, which, renamed), 0);
  EXPECT_STREQ(sos_name_or_default(lp, 1, buf, sizeof buf), "second");
  const int outside[] = {9};
  EXPECT_NE(KLVEchgsosname(h.env, lp, 1, outside, renamed), 0);
}

TEST(SosInfeasibility, OfTypeOneAndTwoSets) {
  int members[] = {0, 1, 2, 3};
  double weights[] = {1, 2, 3, 4};
  int64_t begins[] = {0, 4};
  char type1 = '1', type2 = '2';
  sos_store s{1, &type1, begins, members, weights, nullptr};
  struct row {
    char type;
    std::vector<double> x;
    double expected;
  } table[] = {
      {'1', {0, 0.3, 0, 0.5}, 0.3},
      {'1', {0, 0.3, 0, 0}, 0.0},
      {'2', {0.2, 0.3, 0, 0}, 0.0},
      {'2', {0.2, 0, 0.3, 0}, 0.2},
  };
  for (const row &r : table) {
    s.types = r.type == '1' ? &type1 : &type2;
    EXPECT_DOUBLE_EQ(sos_set_infeasibility(&s, 0, r.x.data()), r.expected) << r.type;
  }
}

struct Ctype : MipFixture {};

TEST_F(Ctype, CopyChangeAndCount) {
  EXPECT_EQ(KLVgetctype(h.env, lp, nullptr, 0, 0), KLVERR_NOT_MIP);
  ASSERT_EQ(KLVcopyctype(h.env, lp, "BIICSN"), 0);
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_MILP);
  EXPECT_EQ(ctypes(lp), "BIICSN");
  EXPECT_EQ(KLVgetnumint(h.env, lp), 2);
  EXPECT_EQ(KLVgetnumbin(h.env, lp), 1);
  EXPECT_EQ(KLVgetnumsemicont(h.env, lp), 1);
  EXPECT_EQ(KLVgetnumsemiint(h.env, lp), 1);
  const int idx[] = {3, 0};
  ASSERT_EQ(KLVchgctype(h.env, lp, 2, idx, "IC"), 0);
  EXPECT_EQ(ctypes(lp), "CIIISN");
  // A refused change keeps the types.
  const int out[] = {6};
  EXPECT_EQ(KLVchgctype(h.env, lp, 1, out, "I"), KLVERR_COL_INDEX_RANGE);
  EXPECT_EQ(KLVchgctype(h.env, lp, 1, idx, "X"), KLVERR_BAD_CTYPE);
  EXPECT_EQ(KLVcopyctype(h.env, lp, "CCCCCQ"), KLVERR_BAD_CTYPE);
  EXPECT_EQ(ctypes(lp), "CIIISN");
  EXPECT_EQ(KLVgetctype(h.env, lp, nullptr, 0, 6), KLVERR_INDEX_RANGE);
}

TEST_F(Ctype, ProblemTypeChanges) {
  // LP to MILP: every column continuous.
  ASSERT_EQ(KLVchgprobtype(h.env, lp, KLVPROB_MILP), 0);
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_MILP);
  EXPECT_EQ(ctypes(lp), "CCCCCC");
  // MILP to LP and back: the old types and sets are gone; a semi-continuous
  // column's lower bound becomes 0.
  ASSERT_EQ(KLVcopyctype(h.env, lp, "BISCCC"), 0);
  const int c2 = 2;
  const double lb2 = 3;
  ASSERT_EQ(KLVchgbds(h.env, lp, 1, &c2, "L", &lb2), 0);
  five_sets(h.env, lp);
  ASSERT_EQ(KLVcopyorder(h.env, lp, 1, &c2, nullptr, nullptr), 0);
  ASSERT_EQ(KLVchgprobtype(h.env, lp, KLVPROB_LP), 0);
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_LP);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 0);
  double lb = -1;
  ASSERT_EQ(KLVgetlb(h.env, lp, &lb, 2, 2), 0);
  EXPECT_EQ(lb, 0.0);
  ASSERT_EQ(KLVchgprobtype(h.env, lp, KLVPROB_MILP), 0);
  EXPECT_EQ(ctypes(lp), "CCCCCC");
  EXPECT_TRUE(!lp->mip || !lp->mip->order);
  struct row {
    int type, status;
  } table[] = {{2, KLVERR_BAD_PROB_TYPE}, {99, KLVERR_BAD_PROB_TYPE}, {KLVPROB_FIXEDMIQP, KLVERR_NOT_MIQPCLASS}};
  for (const row &r : table) EXPECT_EQ(KLVchgprobtype(h.env, lp, r.type), r.status) << r.type;
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_MILP);
  ASSERT_EQ(KLVchgprobtype(h.env, lp, KLVPROB_LP), 0);
  EXPECT_EQ(KLVchgprobtype(h.env, lp, KLVPROB_FIXEDMILP), KLVERR_NOT_MILPCLASS);
}

TEST_F(Ctype, CloneCarriesTypesSetsAndCuts) {
  ASSERT_EQ(KLVcopyctype(h.env, lp, "BICCCC"), 0);
  const char *names[] = {"a", nullptr, "c", nullptr, "e"};
  five_sets(h.env, lp, names);
  const int beg = 0, ind[] = {0, 1};
  const double val[] = {1, 1}, rhs = 1;
  ASSERT_EQ(KLVaddlazyconstraints(h.env, lp, 1, 2, &rhs, "L", &beg, ind, val, nullptr), 0);
  int st = 0;
  klvlp *copy = KLVcloneprob(h.env, lp, &st);
  ASSERT_NE(copy, nullptr) << st;
  EXPECT_EQ(ctypes(copy), "BICCCC");
  EXPECT_EQ(KLVgetnumsos(h.env, copy), 5);
  EXPECT_EQ(KLVgetnumlazyconstraints(h.env, copy), 1);
  char buf[32];
  EXPECT_STREQ(sos_name_or_default(copy, 2, buf, sizeof buf), "c");
  KLVfreeprob(h.env, &copy);
}

}  // namespace
