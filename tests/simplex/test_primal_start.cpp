// How the primal simplex starts on a wide problem: with at least 61 columns
// per row ((n + 1) / (m + 1) > 60), no start and sifting allowed, a sifting
// pass runs first and the primal finishes from its basis; the optimum is the
// one the primal reaches alone.  During a run the basis can be left on disk
// every so many iterations, in a file named after the problem.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kalvo.h"
#include "simplex/splx.h"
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
  std::string log;
};

// min c'x, A x >= b, x >= 0 with 4 rows and `n` columns of fixed
// pseudo-random entries in [1, 2] and costs in [1, 3].
Outcome solve(int n, int siftsim, bool with_objlim) {
  Outcome r;
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
  KLVsetintparam(e.env, KLV_PARAM_SIFTSIM, siftsim);
  if (with_objlim) KLVsetdblparam(e.env, KLV_PARAM_OBJULIM, 1e6);
  KLVCHANNELptr res, warn, err, log;
  KLVgetchannels(e.env, &res, &warn, &err, &log);
  KLVaddfuncdest(e.env, res, &r.log, capture);
  const int m = 4;
  unsigned state = 12345u;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (double)((state >> 8) & 0xffff) / 65535.0;
  };
  std::vector<double> obj((size_t)n), lb((size_t)n, 0.0), ub((size_t)n, KLV_INFBOUND);
  std::vector<std::vector<double>> rows((size_t)m, std::vector<double>((size_t)n));
  for (int j = 0; j < n; j++) {
    obj[(size_t)j] = 1.0 + 2.0 * next();
    for (int i = 0; i < m; i++) rows[(size_t)i][(size_t)j] = 1.0 + next();
  }
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, "wide", KLV_MIN, obj, {10, 20, 30, 40}, "GGGG",
                                          rows, lb, ub);
  EXPECT_NE(lp, nullptr);
  if (!lp) return r;
  r.status = KLVprimopt(e.env, lp);
  r.solstat = KLVgetstat(e.env, lp);
  KLVgetobjval(e.env, lp, &r.objval);
  KLVdelfuncdest(e.env, res, &r.log, capture);
  KLVfreeprob(e.env, &lp);
  return r;
}

TEST(PrimalStart, SiftingPassOnWideProblemsOnly) {
  struct Case {
    const char *what;
    int n;
    int siftsim;
    bool objlim;
    bool sifting;
  } const cases[] = {
      {"61 columns per row", 304, 1, false, true},
      {"60 columns per row", 300, 1, false, false},
      {"sifting switched off", 304, 0, false, false},
      {"objective limit set", 304, 1, true, false},
  };
  for (const Case &c : cases) {
    const Outcome ref = solve(c.n, 0, false);
    const Outcome r = solve(c.n, c.siftsim, c.objlim);
    ASSERT_EQ(ref.status, 0) << c.what;
    ASSERT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.solstat, KLV_STAT_OPTIMAL) << c.what;
    EXPECT_NEAR(r.objval, ref.objval, 1e-9 * (1 + std::fabs(ref.objval))) << c.what;
    EXPECT_EQ(r.log.find("Sifting iteration") != std::string::npos, c.sifting)
        << c.what << "\n" << r.log;
  }
}

TEST(PrimalBasisFile, NameFromTheProblemName) {
  const struct {
    const char *name;
    const char *base;
  } cases[] = {
      {"model.mps", "model"},       {"model.mps.gz", "model.mps"}, {"model.LP.GZ", "model.LP"},
      {"model", "model"},           {"data.old/model", "data.old/model"},
      {".lp", ""},                  {"", ""},
  };
  for (const auto &c : cases) {
    char buf[64];
    splx_file_base_name(buf, sizeof buf, c.name);
    EXPECT_STREQ(buf, c.base) << c.name;
  }
  char small[4];
  splx_file_base_name(small, sizeof small, "model.mps");
  EXPECT_STREQ(small, "mod");
}

// The file goes to the working directory under the last part of the problem
// name, whatever directory the name points at.
TEST(PrimalBasisFile, WrittenEveryNIterations) {
  char dir[] = "/tmp/klvbasXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096] = {0};
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  const std::string name = "/no/such/dir/model.mps";
  const std::string file = "model.xxx";
  kalvo_test::SolverEnv e;
  KLVsetintparam(e.env, KLV_PARAM_SIMDISPLAY, 1);
  KLVsetlongparam(e.env, 1004, 1);
  std::string out;
  KLVCHANNELptr res, warn, err, log;
  KLVgetchannels(e.env, &res, &warn, &err, &log);
  KLVaddfuncdest(e.env, res, &out, capture);
  KLVLPptr lp = kalvo_test::load_dense_lp(e.env, name.c_str(), KLV_MAX, {1.0, 1.0}, {4.0, 3.0},
                                          "LL", {{1.0, 1.0}, {1.0, 0.0}}, {0.0, 0.0}, {10, 10});
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_NE(out.find("Basis written to file '" + file + "'.\n"), std::string::npos) << out;
  FILE *f = std::fopen(file.c_str(), "r");
  EXPECT_NE(f, nullptr);
  if (f) {
    char line[128] = {0};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
  }
  KLVdelfuncdest(e.env, res, &out, capture);
  KLVfreeprob(e.env, &lp);
  std::remove(file.c_str());
  ASSERT_EQ(chdir(old), 0);
  rmdir(dir);
}

}  // namespace
