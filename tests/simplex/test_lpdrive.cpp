// The LP simplex driver: refusals before any work (bad method, integer
// problems, the Benders route while it is not part of the build), the dual
// and the primal method on one LP reaching the same optimum with presolve
// requested but absent, KLV_PARAM_ADVIND 0 dropping the kept start, and
// sifting going first on problems with far more columns than rows, and a
// restart basis loaded from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <string>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "api/opt_cores.h"
#include "simplex/dualsolve.h"
#include "support/log_capture.h"
#include "support/small_lp.h"

namespace {

using kalvo_test::capture;

struct LpDrive : kalvo_test::SmallLpTest {};

TEST_F(LpDrive, RefusalsBeforeAnyWork) {
  load();
  EXPECT_EQ(lp_simplex_solve(nullptr, lp, KLV_ALG_DUAL, nullptr), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(lp_simplex_solve(env, lp, KLV_ALG_BARRIER, nullptr), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(lp_simplex_solve(env, nullptr, KLV_ALG_DUAL, nullptr), KLVERR_NO_PROBLEM);
  EXPECT_EQ(lp_simplex_solve(env, lp, KLV_ALG_BENDERS, nullptr), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_FALSE(lp_has_simplex_soln(lp));
}

TEST_F(LpDrive, BothMethodsReachTheOptimumWithoutPresolve) {
  load();
  ASSERT_EQ(param_set_int(env, KLV_PARAM_PREIND, 1), 0);
  for (int method : {KLV_ALG_DUAL, KLV_ALG_PRIMAL}) {
    ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(lp_simplex_solve(env, lp, method, nullptr), 0) << method;
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL) << method;
    EXPECT_NEAR(lp->splx->objective[0], 11.0, 1e-9) << method;
    EXPECT_EQ(lp->presolve, nullptr);
  }
  // The parameters the driver may override come back unchanged.
  EXPECT_EQ(param_int(env, KLV_PARAM_PREIND), 1);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 0);
  // A warm re-solve starts from the kept basis: no iteration.
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(lp_simplex_solve(env, lp, KLV_ALG_DUAL, nullptr), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_EQ(lp->splx->itcnt, 0);
  // KLV_PARAM_ADVIND 0 drops the kept basis: the dual starts afresh.
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(lp_simplex_solve(env, lp, KLV_ALG_DUAL, nullptr), 0);
  EXPECT_GT(lp->splx->itcnt, 0);
}

// A restart basis file "<name>.xxx" beside the problem (hidden parameter 1041):
// the dual starts from it with no iteration even with the caller's advanced
// start off, and the caller's parameters (advanced start, simplex log, start
// hint) are the same after the call.
TEST_F(LpDrive, RestartBasisAndSavedParameters) {
  const std::string dir = ::testing::TempDir() + "klv_lpdrive_restart";
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir + "/drive.xxx");
    f << "NAME drive Iterations 0 Rows 2 Cols 2\n UL x1\n XL x2 c2\nENDATA\n";
  }
  load((dir + "/drive.lp").c_str());
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 0), 0);
  ASSERT_EQ(param_set_int(env, 1137, 1), 0);
  for (int restart : {0, 1}) {
    ASSERT_EQ(param_set_int(env, 1041, restart), 0);
    ASSERT_EQ(lp_simplex_solve(env, lp, KLV_ALG_DUAL, nullptr), 0) << restart;
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL) << restart;
    EXPECT_NEAR(lp->splx->objective[0], 11.0, 1e-9) << restart;
    EXPECT_EQ(lp->splx->itcnt == 0, restart == 1) << restart;
    EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 0);
    EXPECT_EQ(param_int(env, KLV_PARAM_PREIND), 0);
    EXPECT_EQ(param_int(env, 1043), 1);
    EXPECT_EQ(param_int(env, 1137), 1);
  }
  // No file: the load fails quietly for the solve, which runs from scratch.
  std::filesystem::remove(dir + "/drive.xxx");
  ASSERT_EQ(lp_simplex_solve(env, lp, KLV_ALG_DUAL, nullptr), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_GT(lp->splx->itcnt, 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 0);
  std::filesystem::remove_all(dir);
}

// A problem with far more columns than rows (3 rows, 300 columns of three
// entries): with KLV_PARAM_SIFTSIM the dual lets sifting go first (its
// lines follow the simplex display) and finishes from its basis; without,
// the dual solves alone.  Both reach the same optimum.
TEST_F(LpDrive, WideProblemsAreSiftedFirst) {
  const int m = 3, n = 300;
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<double> val, obj, lb((size_t)n, 0.0), ub((size_t)n, 1e20);
  for (int j = 0; j < n; j++) {
    beg.push_back((int64_t)ind.size());
    cnt.push_back(m);
    for (int i = 0; i < m; i++) {
      ind.push_back(i);
      val.push_back(1.0 + ((j * (i + 3)) % 7) / 7.0);
    }
    obj.push_back(1.0 + (j % 13) / 13.0);
  }
  const std::vector<double> rhs((size_t)m, 10.0);
  const std::vector<char> sense((size_t)m, 'G');
  KLVENVptr api = reinterpret_cast<KLVENVptr>(env);
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(api, &res, &warn, &err, &log), 0);
  std::string out;
  ASSERT_EQ(KLVaddfuncdest(api, res, &out, capture), 0);
  double z[2] = {0, 0};
  for (int sift : {1, 0}) {
    int st = 0;
    lp = lp_create(env, &st, "wide");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                         nullptr, nullptr),
              0);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_SIFTSIM, sift), 0);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 1), 0);
    out.clear();
    ASSERT_EQ(lp_dual_solve(env, lp, nullptr), 0);
    EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL) << sift;
    EXPECT_EQ(out.find("Sifting iteration") != std::string::npos, sift == 1) << out;
    z[sift] = lp->splx->objective[0];
    lp_free(env, &lp);
  }
  KLVdelfuncdest(api, res, &out, capture);
  EXPECT_NEAR(z[1], z[0], 1e-9 * (1.0 + std::fabs(z[0])));
  // The settings the hand-off changed for sifting are the caller's again.
  EXPECT_EQ(param_int(env, KLV_PARAM_SIMDISPLAY), 1);
  EXPECT_EQ(param_int(env, KLV_PARAM_SIFTALG), 0);
}

}  // namespace
