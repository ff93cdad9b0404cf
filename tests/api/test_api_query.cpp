// Exported query operations: range messages naming the exported function,
// the array-length protocol (a length of 0 asks for the size without a
// message), widths of the three layers, names and look-ups, counts, status
// texts, solution getters, problem statistics and the histogram.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../lp/lp_query_fixture.h"
#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

using namespace lp_query_test;

namespace {

struct ApiQuery : ::testing::Test {
  KLVENVptr env = nullptr;
  std::string errors;
  klvlp *lp = nullptr;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &errors, capture), 0);
    lp = build(env, small_model());
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    if (lp) KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
  int count(const std::string &what) const {
    int n = 0;
    for (size_t p = errors.find(what); p != std::string::npos; p = errors.find(what, p + 1)) n++;
    return n;
  }
};

TEST_F(ApiQuery, RangeMessagesThenOneError) {
  double out[8];
  EXPECT_EQ(KLVgetobj(env, lp, out, -1, 5), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("KLVgetobj: 'begin' value -1 is less than 0"), 1);
  EXPECT_EQ(count("KLVgetobj: 'end' value 5 is greater than 4"), 1);
  EXPECT_EQ(count("KALVO Error  1200"), 1);
  errors.clear();
  // Cores shared by the layers name the plain operation.
  EXPECT_EQ(KLVSgetobj(env, lp, out, 0, 5), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("KLVgetobj: 'end' value 5"), 1);
  errors.clear();
  int nz = 0, surplus = 7;
  EXPECT_EQ(KLVSgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, -1, 5),
            KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("KLVSgetcols: 'begin' value -1 is less than 0"), 1);
  EXPECT_EQ(count("KLVSgetcols: 'end' value 5 is greater than 4"), 1);
  EXPECT_EQ(surplus, 0);
  errors.clear();
  EXPECT_EQ(KLVgetrngval(env, lp, out, 0, 4), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("getrngval: 'end' value 4 is greater than 3"), 1);
  errors.clear();
  EXPECT_EQ(KLVgetslack(env, lp, nullptr, -1, 9), KLVERR_NULL_POINTER);
  EXPECT_EQ(count("'begin'"), 0);
  EXPECT_EQ(count("KALVO Error  1004"), 1);
}

TEST_F(ApiQuery, ColumnsLengthProtocol) {
  int nz = -1, surplus = -1, beg[3], ind[10];
  double val[10];
  EXPECT_EQ(KLVgetcols(env, lp, &nz, beg, ind, val, 0, &surplus, 0, 2), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -7);
  EXPECT_TRUE(errors.empty()) << errors;
  EXPECT_EQ(KLVgetcols(env, lp, &nz, beg, ind, val, 3, &surplus, 0, 2), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -4);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(beg[2], 4);
  EXPECT_EQ(count("KALVO Error  1207"), 1);
  EXPECT_EQ(KLVgetcols(env, lp, &nz, beg, ind, val, 10, &surplus, 3, 2), 0);
  EXPECT_EQ(nz, 0);
  KLVLONG lnz = 0, lsurplus = 0, lbeg[5];
  EXPECT_EQ(KLVLgetcols(env, lp, &lnz, lbeg, ind, val, 10, &lsurplus, 0, 4), 0);
  EXPECT_EQ(lnz, 10);
  EXPECT_EQ(lsurplus, 0);
  EXPECT_EQ(lbeg[4], 9);
  int rbeg[2];
  EXPECT_EQ(KLVSgetrows(env, lp, &nz, rbeg, ind, val, 10, &surplus, 2, 3), 0);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(rbeg[1], 3);
  EXPECT_EQ(KLVgetnumnz(env, lp), 10);
  EXPECT_EQ(KLVLgetnumnz(env, lp), 10);
}

TEST_F(ApiQuery, NamesAndLookUp) {
  char *names[3];
  char store[32];
  int surplus = 0;
  EXPECT_EQ(KLVgetcolname(env, lp, nullptr, nullptr, 0, &surplus, 0, 2),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(surplus, -5);
  EXPECT_TRUE(errors.empty()) << errors;
  EXPECT_EQ(KLVgetcolname(env, lp, nullptr, store, 32, &surplus, 0, 2), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetcolname(env, lp, names, store, 32, &surplus, 0, 2), 0);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[2], "c");
  EXPECT_EQ(surplus, 26);
  KLVLONG lsur = 0;
  EXPECT_EQ(KLVLgetrowname(env, lp, names, store, 32, &lsur, 1, 3), 0);
  EXPECT_STREQ(names[2], "r4");
  EXPECT_EQ(lsur, 23);
  EXPECT_EQ(KLVgetrowname(env, lp, names, store, 32, &surplus, 2, 4), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("KLVgetrowname: 'end' value 4 is greater than 3"), 1);
  errors.clear();
  int index = -1;
  EXPECT_EQ(KLVgetcolindex(env, lp, "d", &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(KLVgetcolindex(env, lp, "nope", &index), KLVERR_NAME_NOT_FOUND);
  EXPECT_TRUE(errors.empty()) << errors;
  EXPECT_EQ(KLVgetrowindex(env, lp, "r\tx", &index), KLVERR_CNTRL_IN_NAME);
  model unnamed = small_model();
  unnamed.rownames.clear();
  klvlp *q = build(env, unnamed);
  EXPECT_EQ(KLVgetrowindex(env, q, "r1", &index), KLVERR_NO_NAMES);
  EXPECT_EQ(count("KALVO Error  1219"), 1);
  KLVfreeprob(env, &q);
  errors.clear();
  char buf[16];
  KLVLONG psur = 0;
  EXPECT_EQ(KLVSgetprobname(env, lp, nullptr, 0, &psur), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(psur, -5);
  EXPECT_TRUE(errors.empty()) << errors;
  EXPECT_EQ(KLVgetprobname(env, lp, buf, 16, &surplus), 0);
  EXPECT_STREQ(buf, "small");
  EXPECT_EQ(surplus, 10);
  EXPECT_EQ(KLVgetobjname(env, lp, buf, 16, &surplus), KLVERR_NO_NAMES);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(KLVgetprobname(env, lp, nullptr, 16, &surplus), KLVERR_NULL_POINTER);
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(KLVgetprobname(env, lp, buf, 3, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(std::string(buf, 3), "sma");
}

TEST_F(ApiQuery, CoefficientsSenseAndType) {
  lp->data->objoffset = 2.5;
  double v = 0;
  EXPECT_EQ(KLVgetcoef(env, lp, -1, -1, &v), 0);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(KLVgetcoef(env, lp, -1, -2, &v), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVgetcoef(env, lp, 4, 0, &v), KLVERR_INDEX_RANGE);
  EXPECT_EQ(count("'begin'") + count("'end'"), 0);
  EXPECT_EQ(KLVgetcoef(env, lp, 2, 0, &v), 0);
  EXPECT_EQ(v, 40.0);
  EXPECT_EQ(KLVgetobjoffset(env, lp, &v), 0);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(KLVgetobjsen(env, lp), 1);
  EXPECT_EQ(KLVgetprobtype(env, lp), 0);
  EXPECT_EQ(KLVgetprobtype(env, nullptr), -1);
  char sense[4];
  EXPECT_EQ(KLVgetsense(env, lp, sense, 0, 3), 0);
  EXPECT_EQ(std::string(sense, 4), "LGER");
}

TEST_F(ApiQuery, StatusStrings) {
  char buf[64];
  EXPECT_STREQ(KLVgetstatstring(env, 1, buf), "optimal");
  EXPECT_STREQ(KLVLgetstatstring(env, 107, buf), "time limit exceeded");
  std::strcpy(buf, "keep");
  EXPECT_EQ(KLVgetstatstring(nullptr, 1, buf), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(KLVgetstatstring(env, 7, buf), nullptr);
  EXPECT_STREQ(buf, "Unknown status value");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ApiQuery, CountsAndStatus) {
  EXPECT_EQ(KLVgetitcnt(env, lp), 0);
  EXPECT_EQ(count("KALVO Error  1217"), 1);
  errors.clear();
  EXPECT_EQ(KLVgetstat(env, lp), 0);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(lp_new_splx_state(env, lp, SPLX_METHOD_PRIMAL), 0);
  lp_mark_soln_present(lp);
  lp->solstat = 1;
  lp->splx->itcnt = 3000000000LL;
  EXPECT_EQ(KLVgetitcnt(env, lp), 2147483647);
  EXPECT_EQ(count("KALVO Error  1810"), 1);
  errors.clear();
  EXPECT_EQ(KLVSgetitcnt(env, lp), 3000000000LL);
  EXPECT_EQ(KLVLgetitcnt(env, lp), 3000000000LL);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(KLVgetstat(env, lp), 1);
  EXPECT_EQ(KLVgetmethod(env, lp), SPLX_METHOD_PRIMAL);
  EXPECT_EQ(KLVgetpsbcnt(env, lp), 0);
  EXPECT_EQ(count("KALVO Error  1255"), 1);
}

TEST_F(ApiQuery, ProblemOfAnotherEnvironment) {
  int st = 0;
  KLVENVptr other = KLVopenKALVO(&st);
  ASSERT_NE(other, nullptr);
  double v[5];
  EXPECT_EQ(KLVgetobj(other, lp, v, 0, 4), KLVERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_EQ(KLVgetnumnz(other, lp), 0);
  KLVcloseKALVO(&other);
  EXPECT_EQ(KLVgetobj(env, lp, v, 0, 4), 0);
}

TEST_F(ApiQuery, ProblemStatisticsOfAfiro) {
  model m;
  if (!read_mps_gz(afiro_path(), m)) GTEST_SKIP() << "afiro not available";
  klvlp *afiro = build(env, m);
  ASSERT_NE(afiro, nullptr);
  int ints[87] = {};
  double dbls[87] = {};
  int *i = ints;
  double *d = dbls;
  int st = KLVEgetprobstats(
      env, afiro, i + 3, i + 4, i + 5, i + 6, i + 7, i + 8, i + 9, i + 10, i + 11, i + 12,
      i + 13, i + 14, i + 15, i + 16, i + 17, i + 18, i + 19, i + 20, i + 21, i + 22, i + 23,
      i + 24, i + 25, i + 26, i + 27, i + 28, i + 29, i + 30, i + 31, i + 32, i + 33, i + 34,
      i + 35, d + 36, d + 37, d + 38, d + 39, d + 40, d + 41, d + 42, d + 43, d + 44, d + 45,
      d + 46, d + 47, d + 48, d + 49, d + 50, d + 51, d + 52, d + 53, d + 54, d + 55, d + 56,
      d + 57, d + 58, d + 59, d + 60, d + 61, d + 62, d + 63, d + 64, d + 65, i + 66, i + 67,
      i + 68, i + 69, i + 70, i + 71, i + 72, i + 73, i + 74, i + 75, i + 76, i + 77, i + 78,
      i + 79, i + 80, i + 81, i + 82, i + 83, i + 84, i + 85, i + 86);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ints[3], 27);
  EXPECT_EQ(ints[4], 32);
  EXPECT_EQ(ints[7], 83);
  EXPECT_GT(dbls[36], dbls[37]);
  // A bad environment handle: the 64-bit-counted outputs read 0.
  ints[7] = 99;
  st = KLVEgetprobstats(
      nullptr, afiro, i + 3, i + 4, i + 5, i + 6, i + 7, i + 8, i + 9, i + 10, i + 11, i + 12,
      i + 13, i + 14, i + 15, i + 16, i + 17, i + 18, i + 19, i + 20, i + 21, i + 22, i + 23,
      i + 24, i + 25, i + 26, i + 27, i + 28, i + 29, i + 30, i + 31, i + 32, i + 33, i + 34,
      i + 35, d + 36, d + 37, d + 38, d + 39, d + 40, d + 41, d + 42, d + 43, d + 44, d + 45,
      d + 46, d + 47, d + 48, d + 49, d + 50, d + 51, d + 52, d + 53, d + 54, d + 55, d + 56,
      d + 57, d + 58, d + 59, d + 60, d + 61, d + 62, d + 63, d + 64, d + 65, i + 66, i + 67,
      i + 68, i + 69, i + 70, i + 71, i + 72, i + 73, i + 74, i + 75, i + 76, i + 77, i + 78,
      i + 79, i + 80, i + 81, i + 82, i + 83, i + 84, i + 85, i + 86);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ints[7], 0);
  EXPECT_EQ(ints[3], 27);
  std::vector<int> hist(33, -1);
  EXPECT_EQ(KLVEgethist(env, afiro, 'r', hist.data()), 0);
  int rows = 0;
  for (int k : hist) rows += k;
  EXPECT_EQ(rows, 27);
  EXPECT_EQ(KLVEgethist(env, afiro, 'x', hist.data()), 1);
  EXPECT_EQ(KLVEgethist(nullptr, afiro, 'c', hist.data()), 1);
  KLVfreeprob(env, &afiro);
}

}  // namespace
