// Perturbed problem writers: reproducible files, the problem and the random
// generator untouched, and the perturbation where it belongs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/perturbwrite.h"
#include "formats/savfile.h"
#include "mps_test_util.h"
#include "util/check.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;
using fmt_test::snapshot;

namespace {

// min x1 + 2 x2 + 0 x3 s.t. c1: x1 + x2 + x3 >= 1, c2: x1 - x2 <= 4;
// x1 in [0, 10], x2 fixed at 3, x3 free.
klvlp *model(klvenv *env) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "p");
  double obj[3] = {1, 2, 0}, rhs[2] = {1, 4}, lb[3] = {0, 3, -1e20}, ub[3] = {10, 3, 1e20};
  int64_t beg[3] = {0, 2, 4};
  int cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 0};
  double val[5] = {1, 1, 1, -1, 1};
  EXPECT_EQ(lp_copy_lp(env, lp, 3, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr, nullptr,
                       nullptr),
            0);
  return lp;
}

using kalvo_test::read_file;

snapshot read_back(klvenv *env, const std::string &path) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "r");
  EXPECT_EQ(rw_read_copy_problem(env, lp, path.c_str(), nullptr), 0);
  snapshot s = snapshot::of(lp);
  lp_free(env, &lp);
  return s;
}

}  // namespace

TEST(PerturbWrite, ReproducibleAndLeavesEverythingAsItWas) {
  env_holder h;
  fs::path dir = fs::temp_directory_path() / ("klv_pert_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  klvlp *lp = model(h.env);
  const snapshot before = snapshot::of(lp);
  using writer = int (*)(klvenv *, klvlp *, const char *, double);
  for (writer w : {perturb_write_primal, perturb_write_dual}) {
    std::string a = (dir / "a.sav").string(), b = (dir / "b.sav").string(), z = (dir / "z.sav").string(),
                plain = (dir / "plain.sav").string();
    random_next(h.env);
    uint64_t state = 0;
    random_get_state(h.env, &state);
    ASSERT_EQ(w(h.env, lp, a.c_str(), 1e-3), 0) << h.errors;
    uint64_t after = 0;
    random_get_state(h.env, &after);
    EXPECT_EQ(after, state);
    EXPECT_TRUE(fmt_test::same_problem(snapshot::of(lp), before));
    EXPECT_FALSE(lp_is_scaled(lp));
    ASSERT_EQ(w(h.env, lp, b.c_str(), 1e-3), 0);
    EXPECT_EQ(read_file(a), read_file(b));
    // Epsilon 0 writes the problem as it is.
    ASSERT_EQ(w(h.env, lp, z.c_str(), 0), 0);
    ASSERT_EQ(sav_write_problem(h.env, lp, plain.c_str()), 0);
    EXPECT_TRUE(fmt_test::same_problem(read_back(h.env, z), read_back(h.env, plain)));
  }
  // Primal: the fixed column and all lower bounds stay; upper bounds grow
  // by less than 2 epsilon; the row of the shifted columns moves.
  std::string p = (dir / "p.sav").string(), d = (dir / "d.sav").string();
  ASSERT_EQ(perturb_write_primal(h.env, lp, p.c_str(), 0.5), 0);
  snapshot sp = read_back(h.env, p);
  EXPECT_EQ(sp.lb, before.lb);
  EXPECT_EQ(sp.ub[1], 3);
  EXPECT_GT(sp.ub[0], 10);
  EXPECT_LT(sp.ub[0], 11);
  EXPECT_EQ(sp.ub[2], 1e20);
  EXPECT_EQ(sp.obj, before.obj);
  EXPECT_NE(sp.rhs, before.rhs);
  // Dual: only the objective changes.
  ASSERT_EQ(perturb_write_dual(h.env, lp, d.c_str(), 0.5), 0);
  snapshot sd = read_back(h.env, d);
  EXPECT_EQ(sd.lb, before.lb);
  EXPECT_EQ(sd.ub, before.ub);
  EXPECT_EQ(sd.rhs, before.rhs);
  EXPECT_NE(sd.obj, before.obj);
  // A different seed gives a different file.
  std::string q = (dir / "q.sav").string();
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_RANDOMSEED, 12345), 0);
  ASSERT_EQ(perturb_write_primal(h.env, lp, q.c_str(), 0.5), 0);
  EXPECT_NE(read_file(p), read_file(q));
  EXPECT_EQ(perturb_write_primal_dev(h.env, lp, "x.sav", nullptr, 0.5), KLVERR_NULL_POINTER);
  lp_free(h.env, &lp);
  fs::remove_all(dir);
}
