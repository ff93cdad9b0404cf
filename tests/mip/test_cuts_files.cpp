// User cuts and lazy constraints, and the MIP data of problem files: SOS,
// column types and cut lists through MPS, LP and SAV files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "env/params.h"
#include "mip/mip_fixture.h"
#include "mip/mipsos.h"

namespace {

using mip_test::MipFixture;

struct Cuts : MipFixture {};

TEST_F(Cuts, AddingCountingAndViewingRows) {
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 2};
  const double val[] = {1, 2, 3}, rhs[] = {4, 5};
  // nzcnt equal to the first begin adds nothing.
  ASSERT_EQ(KLVaddusercuts(h.env, lp, 1, 0, rhs, "L", beg, ind, val, nullptr), 0);
  EXPECT_EQ(KLVgetnumusercuts(h.env, lp), 0);
  int kind = 0;
  KLVLONG rcnt = -1, nzcnt = -1;
  const double *r = nullptr;
  ASSERT_EQ(KLVEgetusercuts(h.env, lp, &kind, &rcnt, &nzcnt, &r, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kind, 14);
  EXPECT_EQ(rcnt, 0);
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(KLVaddusercuts(h.env, lp, 2, 3, rhs, "LG", beg, ind, val, nullptr), 0);
  const char *nm[] = {"named"};
  ASSERT_EQ(KLVaddusercuts(h.env, lp, 1, 1, rhs, "E", beg, ind, val, nm), 0);
  EXPECT_EQ(KLVgetnumusercuts(h.env, lp), 3);
  const char *sense = nullptr;
  const KLVLONG *b = nullptr;
  const int *i = nullptr;
  ASSERT_EQ(KLVEgetusercuts(h.env, lp, &kind, &rcnt, &nzcnt, &r, &sense, &b, &i, nullptr), 0);
  EXPECT_EQ(rcnt, 3);
  EXPECT_EQ(nzcnt, 4);
  EXPECT_EQ(std::string(sense, 3), "LGE");
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(i[3], 0);
  // The earlier rows got default names when a name arrived.
  char buf[16];
  int64_t surplus = 0;
  ASSERT_EQ(cut_row_name(h.env, lp, false, buf, sizeof buf, &surplus, 0), 0);
  EXPECT_STREQ(buf, "u1");
  ASSERT_EQ(cut_row_name(h.env, lp, false, buf, sizeof buf, &surplus, 2), 0);
  EXPECT_STREQ(buf, "named");
  EXPECT_EQ(cut_row_name(h.env, lp, true, buf, sizeof buf, &surplus, 0), KLVERR_INDEX_RANGE);
  ASSERT_EQ(KLVfreeusercuts(h.env, lp), 0);
  EXPECT_EQ(KLVgetnumusercuts(h.env, lp), 0);
}

TEST_F(Cuts, RefusedRowsAddNothing) {
  const int beg[] = {0, 1, 2, 3};
  const int ind[] = {0, 1, 2, 3}, outside[] = {0, 1, 9, 3};
  const double val[] = {1, 1, 1, 1}, rhs[] = {1, 1, 1, 1};
  EXPECT_EQ(KLVaddlazyconstraints(h.env, lp, 4, 4, rhs, "LLLL", beg, outside, val, nullptr),
            KLVERR_COL_INDEX_RANGE);
  EXPECT_EQ(KLVaddlazyconstraints(h.env, lp, 4, 4, nullptr, "LLLL", beg, ind, val, nullptr),
            KLVERR_NULL_POINTER);
  // A ranged sense is stored without data checking and refused with it.
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(KLVaddlazyconstraints(h.env, lp, 4, 4, rhs, "LGER", beg, ind, val, nullptr), KLVERR_BAD_SENSE);
  EXPECT_NE(h.errors.find("Illegal sense entry 3"), std::string::npos);
  EXPECT_EQ(KLVgetnumlazyconstraints(h.env, lp), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 0), 0);
  ASSERT_EQ(KLVaddlazyconstraints(h.env, lp, 4, 4, rhs, "LGER", beg, ind, val, nullptr), 0);
  EXPECT_EQ(KLVgetnumlazyconstraints(h.env, lp), 4);
  ASSERT_EQ(KLVfreelazyconstraints(h.env, lp), 0);
  EXPECT_EQ(KLVgetnumlazyconstraints(h.env, lp), 0);
}

// ---------------------------------------------------------------- files

std::string temp(const char *name) { return ::testing::TempDir() + name; }

struct Files : MipFixture {
  // Types, two named sets, a user cut and a lazy constraint.
  void fill(klvlp *p) {
    const int c0 = 0;
    const double one = 1;
    ASSERT_EQ(KLVchgbds(h.env, p, 1, &c0, "U", &one), 0);
    ASSERT_EQ(KLVcopyctype(h.env, p, "BICCCC"), 0);
    const int beg[] = {0, 2}, ind[] = {3, 2, 4, 5, 1};
    const double wt[] = {2, 1, 1, 2, 3};
    const char *names[] = {"sa", "sb"};
    ASSERT_EQ(KLVcopysos(h.env, p, 2, 5, "12", beg, ind, wt, names), 0);
    const int cb = 0, ci[] = {0, 4};
    const double cv[] = {1, -1}, rhs = 2;
    const char *cn[] = {"cut1"};
    ASSERT_EQ(KLVaddusercuts(h.env, p, 1, 2, &rhs, "L", &cb, ci, cv, cn), 0);
    const char *ln[] = {"lazy1"};
    ASSERT_EQ(KLVaddlazyconstraints(h.env, p, 1, 2, &rhs, "G", &cb, ci, cv, ln), 0);
  }
  void same_mip_data(klvlp *a, klvlp *b, const char *what) {
    EXPECT_EQ(ctypes(a), ctypes(b)) << what;
    ASSERT_EQ(KLVgetnumsos(h.env, b), KLVgetnumsos(h.env, a)) << what;
    for (int k = 0; k < KLVgetnumsos(h.env, a); k++) EXPECT_EQ(set(a, k), set(b, k)) << what << " set " << k;
    char x[32], y[32];
    EXPECT_STREQ(sos_name_or_default(a, 1, x, sizeof x), sos_name_or_default(b, 1, y, sizeof y)) << what;
    EXPECT_EQ(KLVgetnumusercuts(h.env, b), KLVgetnumusercuts(h.env, a)) << what;
    EXPECT_EQ(KLVgetnumlazyconstraints(h.env, b), KLVgetnumlazyconstraints(h.env, a)) << what;
  }
};

TEST_F(Files, MipDataSurvivesMpsLpAndSav) {
  fill(lp);
  for (const char *ext : {"mps", "lp", "sav"}) {
    const std::string path = temp((std::string("mipsos_rt.") + ext).c_str());
    ASSERT_EQ(KLVwriteprob(h.env, lp, path.c_str(), nullptr), 0) << ext;
    int st = 0;
    klvlp *back = KLVcreateprob(h.env, &st, "b");
    ASSERT_EQ(KLVreadcopyprob(h.env, back, path.c_str(), nullptr), 0) << ext << h.errors;
    EXPECT_EQ(KLVgetprobtype(h.env, back), KLVPROB_MILP) << ext;
    same_mip_data(lp, back, ext);
    KLVfreeprob(h.env, &back);
    std::remove(path.c_str());
  }
}

TEST_F(Files, MalformedSosSectionChangesNothing) {
  fill(lp);
  const char *text =
      "NAME bad\nROWS\n N obj\n L r0\nCOLUMNS\n    x0 obj 1 r0 1\n    x1 obj 1 r0 1\n"
      "RHS\n    rhs r0 4\nSOS\n S1 SOS s1\n    x0 1\n    x1 1\nENDATA\n";
  const std::string path = temp("mipsos_bad.mps");
  {
    std::ofstream out(path);
    out << text;
  }
  EXPECT_NE(KLVreadcopyprob(h.env, lp, path.c_str(), nullptr), 0);
  EXPECT_EQ(KLVgetnumcols(h.env, lp), 6);
  EXPECT_EQ(KLVgetnumsos(h.env, lp), 2);
  EXPECT_EQ(ctypes(lp), "BICCCC");
  std::remove(path.c_str());
}

TEST(MiplibTypes, CountsSurviveEveryFormat) {
  const std::string model = std::string(KALVO_SHARED_DATA) + "/miplib3/bell5.mps.gz";
  if (!std::ifstream(model).good()) GTEST_SKIP() << "no model data";
  fmt_test::env_holder h;
  int st = 0;
  klvlp *lp = KLVcreateprob(h.env, &st, "m");
  ASSERT_EQ(KLVreadcopyprob(h.env, lp, model.c_str(), nullptr), 0) << h.errors;
  const int nint = KLVgetnumint(h.env, lp), nbin = KLVgetnumbin(h.env, lp);
  EXPECT_GT(nint + nbin, 0);
  for (const char *ext : {"mps", "lp", "sav"}) {
    const std::string path = ::testing::TempDir() + "mipsos_miplib." + ext;
    ASSERT_EQ(KLVwriteprob(h.env, lp, path.c_str(), nullptr), 0) << ext;
    klvlp *back = KLVcreateprob(h.env, &st, "b");
    ASSERT_EQ(KLVreadcopyprob(h.env, back, path.c_str(), nullptr), 0) << ext;
    EXPECT_EQ(KLVgetnumint(h.env, back), nint) << ext;
    EXPECT_EQ(KLVgetnumbin(h.env, back), nbin) << ext;
    EXPECT_EQ(KLVgetnumcols(h.env, back), KLVgetnumcols(h.env, lp)) << ext;
    KLVfreeprob(h.env, &back);
    std::remove(path.c_str());
  }
  KLVfreeprob(h.env, &lp);
}

}  // namespace
