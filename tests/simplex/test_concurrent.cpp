// The concurrent optimizer: races on two threads reach the listed optima and
// repeat exactly in deterministic mode; one thread runs one method directly;
// clone log files are made readable by their owner only and never written
// through a symbolic link (skipped without the netlib data).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "kalvo.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/log_capture.h"
#include "support/files.h"
#include "support/solver_env.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA);

using kalvo_test::file_exists;

using kalvo_test::capture;

// The concurrent method on a solver environment, its warnings captured;
// netlib models by name, each problem named after its model.
struct Env : kalvo_test::SolverEnv {
  std::string warnings;
  explicit Env(int threads) : SolverEnv(threads) {
    KLVsetintparam(env, KLV_PARAM_LPMETHOD, KLV_ALG_CONCURRENT);
    KLVCHANNELptr res, warn, err, log;
    KLVgetchannels(env, &res, &warn, &err, &log);
    KLVaddfuncdest(env, warn, &warnings, capture);
  }
  ~Env() { KLVcloseKALVO(&env); }  // before `warnings` goes
  KLVLPptr read(const std::string &name) { return read_netlib(name, name.c_str()); }
};

void expect_optimal(KLVENVptr env, KLVLPptr lp, double want) {
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &z), 0);
  EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want)));
  const auto v = kalvo_test::lp_check_solution(env, lp);
  EXPECT_LT(v.primal, 1e-6);
  EXPECT_LT(v.dual, 1e-6);
  EXPECT_LT(v.comp, 1e-6);
}

TEST(Concurrent, RacesReachTheOptimaAndRepeatExactly) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  const auto optima = kalvo_test::read_optima();
  for (const char *name : {"afiro", "sc105", "scsd1", "bandm", "ship08s", "scfxm2", "degen2"}) {
    SCOPED_TRACE(name);
    long long iterations[2] = {-1, -2};
    for (int run = 0; run < 2; run++) {
      Env e(2);
      KLVsetintparam(e.env, KLV_PARAM_PARALLELMODE, 1);  // deterministic
      KLVLPptr lp = e.read(name);
      ASSERT_EQ(KLVlpopt(e.env, lp), 0);
      expect_optimal(e.env, lp, optima.at(name));
      iterations[run] = KLVgetitcnt(e.env, lp);
      int method = 0;
      KLVgetintparam(e.env, KLV_PARAM_LPMETHOD, &method);
      EXPECT_EQ(method, KLV_ALG_CONCURRENT);  // the caller's settings are untouched
      KLVfreeprob(e.env, &lp);
    }
    EXPECT_EQ(iterations[0], iterations[1]);
  }
}

TEST(Concurrent, OpportunisticRacesReachTheOptima) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  const auto optima = kalvo_test::read_optima();
  for (const char *name : {"scsd1", "ship04s"}) {
    SCOPED_TRACE(name);
    Env e(2);
    KLVsetintparam(e.env, KLV_PARAM_PARALLELMODE, -1);
    KLVLPptr lp = e.read(name);
    ASSERT_EQ(KLVlpopt(e.env, lp), 0);
    expect_optimal(e.env, lp, optima.at(name));
    KLVfreeprob(e.env, &lp);
  }
}

TEST(Concurrent, OneThreadRunsOneMethod) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  Env e(1);
  KLVLPptr lp = e.read("sc50a");
  ASSERT_EQ(KLVlpopt(e.env, lp), 0);
  expect_optimal(e.env, lp, kalvo_test::read_optima().at("sc50a"));
  KLVfreeprob(e.env, &lp);
}

TEST(Concurrent, CloneLogsAreOwnerOnlyAndNeverFollowALink) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  char tmpl[] = "/tmp/kalvo_clonelog_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, log = dir + "/clone1.log", target = dir + "/target";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "symbolic link" : "plain file");
    std::remove(log.c_str());
    { std::ofstream(target) << "keep"; }
    if (link) ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    Env e(2);
    KLVsetintparam(e.env, KLV_PARAM_CLONELOG, 1);
    KLVsetstrparam(e.env, KLV_PARAM_WORKDIR, dir.c_str());
    KLVLPptr lp = e.read("afiro");
    ASSERT_EQ(KLVlpopt(e.env, lp), 0);
    EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    KLVfreeprob(e.env, &lp);
    std::ifstream t(target);
    std::string content((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    if (link) {
      EXPECT_NE(e.warnings.find("clone1.log"), std::string::npos);
    } else {
      struct stat sb;
      ASSERT_EQ(lstat(log.c_str(), &sb), 0);
      EXPECT_EQ(sb.st_mode & 0777, 0600u);
      std::ifstream l(log);
      std::string text((std::istreambuf_iterator<char>(l)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("Clone_1"), std::string::npos);
    }
  }
  std::remove(log.c_str());
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

}  // namespace
