// The primal driver around its runs: rows the problem carries disabled are
// hidden for the solve and come back after it, the problem's remembered
// phase-1 tolerance follows its parameter, and running out of memory frees
// the working records and leaves a basis recovery file in the working
// directory.  The environment's random sequence survives every solve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled.h"
#include "simplex/splx.h"
#include "support/solver_env.h"
#include "util/random_scope.h"
#include "support/refusing_allocator.h"

namespace {

int capture(void *h, const char *s) {
  *static_cast<std::string *>(h) += s;
  return 0;
}

// max x + 2y  s.t.  r0: x + y <= 4,  r1: y <= 1,  0 <= x, y <= 10.
// Optimum 5 (x = 3, y = 1); without r1 it is 8 (x = 0, y = 4).
KLVLPptr small_lp(KLVENVptr env, const char *name) {
  return kalvo_test::load_dense_lp(env, name, KLV_MAX, {1.0, 2.0}, {4.0, 1.0}, "LL",
                                   {{1.0, 1.0}, {0.0, 1.0}}, {0.0, 0.0}, {10.0, 10.0});
}

double objval(KLVENVptr env, KLVLPptr lp) {
  double z = 0;
  EXPECT_EQ(KLVgetobjval(env, lp, &z), 0);
  return z;
}

// Runs the body in a fresh temporary directory and comes back.
struct temp_cwd {
  char dir[32] = "/tmp/klvprimXXXXXX";
  char old[4096] = {0};
  bool ok = false;
  temp_cwd() {
    ok = getcwd(old, sizeof old) && mkdtemp(dir) && chdir(dir) == 0;
  }
  ~temp_cwd() {
    if (!ok) return;
    if (chdir(old) != 0) std::abort();
    const std::string cmd = std::string("rm -rf '") + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
};

bool file_exists(const std::string &name) {
  FILE *f = std::fopen(name.c_str(), "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST(RandomSeedScope, DrawsRepeatAndTheCallerSequenceComesBack) {
  kalvo_test::SolverEnv e;
  klvenv *env = e.env;
  random_next(env);
  random_next(env);
  const uint64_t before = random_get_state(env, nullptr);
  double first = 0, second = 0;
  {
    random_seed_scope scope(env);
    first = random_next(env);
    {
      random_seed_scope inner(env);
      EXPECT_EQ(random_next(env), first);
    }
    EXPECT_NE(random_get_state(env, nullptr), before);
  }
  EXPECT_EQ(random_get_state(env, nullptr), before);
  {
    random_seed_scope scope(env);
    second = random_next(env);
  }
  EXPECT_EQ(first, second);
  // A primal solve leaves the caller's sequence where it was.
  KLVLPptr lp = small_lp(e.env, "seq");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(random_get_state(env, nullptr), before);
  KLVfreeprob(e.env, &lp);
}

TEST(PrimalDisabledRows, HiddenForTheSolveAndBackAfterIt) {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = small_lp(e.env, "disabled");
  ASSERT_NE(lp, nullptr);
  const int row = 1;
  ASSERT_EQ(splx_disabled_rows_list_add(e.env, lp, 1, &row), 0);
  ASSERT_TRUE(splx_has_disabled_rows(lp));
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objval(e.env, lp), 8.0, 1e-9);
  // The exclusion ended with the solve: the row's data are the caller's.
  const lp_data *d = lp->data;
  ASSERT_NE(d->disabled, nullptr);
  EXPECT_EQ(d->disabled->nesting, 0);
  EXPECT_EQ(d->rhs[1], 1.0);
  EXPECT_EQ(d->matcnt[1], 2);
  double rhs = 0;
  ASSERT_EQ(KLVgetrhs(e.env, lp, &rhs, 1, 1), 0);
  EXPECT_EQ(rhs, 1.0);
  // Enabled again, the row counts.
  ASSERT_EQ(splx_disabled_rows_list_remove(e.env, lp, 1, &row), 0);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  EXPECT_NEAR(objval(e.env, lp), 5.0, 1e-9);
  KLVfreeprob(e.env, &lp);
}

TEST(PrimalToleranceMemory, FollowsItsParameterAtTheStartOfASolve) {
  kalvo_test::SolverEnv e;
  KLVLPptr lp = small_lp(e.env, "tolmem");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVsetdblparam(e.env, 1050, 1e-7), 0);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(lp->data->ptol_set, 1e-7);
  EXPECT_EQ(lp->data->ptol, 1e-7);
  EXPECT_NEAR(objval(e.env, lp), 5.0, 1e-9);
  KLVfreeprob(e.env, &lp);
}

TEST(PrimalBasisFiles, WrittenInTheWorkingDirectoryUnderTheLastNamePart) {
  temp_cwd here;
  ASSERT_TRUE(here.ok);
  const struct {
    const char *problem;
    const char *file;  // empty: nothing can be written
  } cases[] = {
      {"/no/such/dir/model.mps", "model.xxx"},
      {"model.lp.gz", "model.lp.xxx"},
      {"dir\\sub\\net.mps", "net.xxx"},
      {"plain", "plain.xxx"},
      // Cut to the name buffer, and then too long for any file system.
      {nullptr, ""},
  };
  const std::string long_name(3000, 'a');
  // The recovery file ('X') and the periodic basis file ('x').
  for (const int kind : {'X', 'x'})
  for (const auto &c : cases) {
    const char *name = c.problem ? c.problem : long_name.c_str();
    kalvo_test::SolverEnv e;
    std::string out;
    KLVCHANNELptr res, warn, err, log;
    KLVgetchannels(e.env, &res, &warn, &err, &log);
    KLVaddfuncdest(e.env, res, &out, capture);
    KLVLPptr lp = small_lp(e.env, name);
    ASSERT_NE(lp, nullptr) << name;
    ASSERT_EQ(KLVprimopt(e.env, lp), 0);
    const int st = splx_write_basis_file(e.env, lp, kind);
    const std::string said = kind == 'X' ? "Basis recovery file written to '" : "Basis written to file '";
    if (c.file[0]) {
      EXPECT_EQ(st, 0) << c.file;
      EXPECT_TRUE(file_exists(c.file)) << c.file;
      EXPECT_NE(out.find(said + c.file + "'.\n"), std::string::npos) << out;
      std::remove(c.file);
    } else {
      EXPECT_NE(st, 0);
      EXPECT_EQ(out.find("written"), std::string::npos) << out;
    }
    KLVdelfuncdest(e.env, res, &out, capture);
    KLVfreeprob(e.env, &lp);
  }
  // The writer's own checks.
  kalvo_test::SolverEnv e;
  KLVLPptr lp = small_lp(e.env, "checks");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(basis_write_recovery_file(e.env, lp, "x.xxx"), KLVERR_NO_BASIS);
  ASSERT_EQ(KLVprimopt(e.env, lp), 0);
  EXPECT_EQ(basis_write_recovery_file(e.env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(basis_write_recovery_file(e.env, lp, "dir/"), KLVERR_NO_FILENAME);
  KLVfreeprob(e.env, &lp);
}

using kalvo_test::one_refusal_allocator;

TEST(PrimalOutOfMemory, RecordsFreedBasisKeptAndTheNextSolveStartsAfresh) {
  temp_cwd here;
  ASSERT_TRUE(here.ok);
  int recovered = 0;
  for (long k = 0;; k++) {
    ASSERT_LT(k, 20000) << "the solve never got through";
    one_refusal_allocator a;
    int st = 0;
    klvenv *env = nullptr;
    env = env_create(&st, 1, 1, nullptr, &a.base);
    ASSERT_NE(env, nullptr) << st;
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
    KLVsetlongparam(env, 1004, 1000000000);
    KLVLPptr lp = small_lp(env, "/no/such/dir/oom.lp");
    ASSERT_NE(lp, nullptr);
    a.left = k;
    const int first = KLVprimopt(env, lp);
    a.left = -1;
    const bool refused = a.refused;
    if (first == KLVERR_NO_MEMORY && lp->splx && !lp->splx_work) {
      // Out of memory inside a run: the working records are gone, the basis
      // is on disk in the working directory.
      recovered++;
      EXPECT_EQ(lp->price_primal, nullptr) << k;
      EXPECT_TRUE(file_exists("oom.xxx")) << k;
      std::remove("oom.xxx");
    }
    // Whatever failed, a second solve gets the optimum.
    EXPECT_EQ(KLVprimopt(env, lp), 0) << k;
    EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL) << k;
    EXPECT_NEAR(objval(env, lp), 5.0, 1e-9) << k;
    KLVfreeprob(env, &lp);
    env_destroy(&env);
    if (!refused) {
      EXPECT_EQ(first, 0);
      break;
    }
  }
  EXPECT_GT(recovered, 0);
}

}  // namespace
