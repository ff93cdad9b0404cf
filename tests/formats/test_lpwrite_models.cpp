// Real models written as LP files and read back: the same problem (rows,
// columns, bounds, senses, coefficients, types, names) and, for the LPs with a
// known optimum, that optimum; MIPs the same optimum of their relaxation.  The small models run always, all of them
// with KALVO_LONG_TESTS=1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "formats/rwchoice.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/lp_optimality.h"
#include "support/optima.h"

namespace {

namespace fs = std::filesystem;
using lp_test::env_holder;

const fs::path kData = fs::path(KALVO_SHARED_DATA);

std::vector<fs::path> models(const char *set) {
  std::vector<fs::path> out;
  fs::path dir = kData / set;
  if (!fs::exists(dir)) return out;
  const bool all = kalvo_test::long_tests_enabled();
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 7 || name.substr(name.size() - 7) != ".mps.gz") continue;
    if (all || fs::file_size(e.path()) < 20000) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct holder {
  klvenv *env;
  klvlp *lp = nullptr;
  explicit holder(klvenv *e) : env(e) {
    int st = 0;
    lp = lp_create(e, &st, "model");
  }
  ~holder() { lp_free(env, &lp); }
};

double solve(klvenv *env, klvlp *lp, int *stat) {
  double z = 0;
  EXPECT_EQ(KLVlpopt(env, lp), 0);
  *stat = KLVgetstat(env, lp);
  EXPECT_EQ(KLVgetobjval(env, lp, &z), 0);
  return z;
}

// One set of models: each read as MPS, written as LP, read back.
void round_trip_set(const char *set) {
  auto files = models(set);
  if (files.empty()) GTEST_SKIP() << "no data in " << (kData / set);
  const auto optima = kalvo_test::read_optima(set);
  int solved = 0;
  env_holder h;
  KLVsetintparam(h.env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(h.env, KLV_PARAM_THREADS, 1);
  KLVsetintparam(h.env, KLV_PARAM_SIMDISPLAY, 0);
  // Every column in the objective: the column order survives the file.
  param_set_int(h.env, 1086, 1);
  const fs::path tmp = fs::temp_directory_path() / ("kalvo_lpmodels_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const std::string lpfile = (tmp / "model.lp").string();
  for (const fs::path &path : files) {
    const std::string name = path.filename().string().substr(0, path.filename().string().size() - 7);
    SCOPED_TRACE(name);
    holder a(h.env), b(h.env);
    ASSERT_EQ(rw_read_copy_problem(h.env, a.lp, path.c_str(), "MPS"), 0) << h.errors;
    h.clear();
    ASSERT_EQ(rw_write_problem(h.env, a.lp, lpfile.c_str(), "LP"), 0) << h.errors;
    const bool repaired = h.warnings.find("modified to conform to LP format") != std::string::npos;
    ASSERT_EQ(rw_read_copy_problem(h.env, b.lp, lpfile.c_str(), "LP"), 0) << h.errors;
    auto sa = fmt_test::snapshot::of(a.lp), sb = fmt_test::snapshot::of(b.lp);
    if (repaired) {
      // Names that LP syntax cannot carry were written repaired.
      for (auto *s : {&sa, &sb}) s->rownames.clear(), s->colnames.clear();
    }
    // The objective name is not part of an LP file's model.
    sa.objname = sb.objname;
    if (sa.rng.empty()) {
      EXPECT_TRUE(fmt_test::same_problem(sa, sb));
    } else {
      // Ranged rows come back as equality rows with a range variable each,
      // appended after the structural columns.
      int ranged = 0;
      for (double r : sa.rng) ranged += r != 0;
      ASSERT_EQ(sb.nrows, sa.nrows);
      ASSERT_EQ(sb.ncols, sa.ncols + ranged);
      for (int j = 0; j < sa.ncols; j++) {
        EXPECT_EQ(sa.cols[j], sb.cols[j]) << "column " << j;
        EXPECT_EQ(sa.obj[j], sb.obj[j]) << "column " << j;
        EXPECT_EQ(sa.lb[j], sb.lb[j]) << "column " << j;
        EXPECT_EQ(sa.ub[j], sb.ub[j]) << "column " << j;
      }
      for (int j = sa.ncols; j < sb.ncols; j++) {
        ASSERT_EQ(sb.cols[j].size(), 1u) << "range variable " << j;
        EXPECT_EQ(sb.cols[j][0].second, -1.0) << "range variable " << j;
      }
    }
    // The same optimum for the LPs with a listed one.
    auto it = optima.find(name);
    if (a.lp->data->ctype == nullptr && it != optima.end()) {
      int stat_a = 0, stat_b = 0;
      const double za = solve(h.env, a.lp, &stat_a), zb = solve(h.env, b.lp, &stat_b);
      EXPECT_EQ(stat_a, KLV_STAT_OPTIMAL);
      EXPECT_EQ(stat_b, KLV_STAT_OPTIMAL);
      const double tol = 1e-6 * std::max(1.0, std::fabs(it->second));
      EXPECT_LE(std::fabs(za - it->second), tol);
      EXPECT_LE(std::fabs(zb - it->second), tol);
      solved++;
    }
    // A MIP: the same relaxation optimum, on the models that solve quickly.
    if (a.lp->data->ctype != nullptr && fs::file_size(path) < 60000) {
      ASSERT_EQ(KLVchgprobtype(h.env, a.lp, KLVPROB_LP), 0);
      ASSERT_EQ(KLVchgprobtype(h.env, b.lp, KLVPROB_LP), 0);
      int stat_a = 0, stat_b = 0;
      const double za = solve(h.env, a.lp, &stat_a), zb = solve(h.env, b.lp, &stat_b);
      EXPECT_EQ(stat_a, KLV_STAT_OPTIMAL);
      EXPECT_EQ(stat_b, stat_a);
      EXPECT_LE(std::fabs(za - zb), 1e-6 * std::max(1.0, std::fabs(za)));
      solved++;
    }
    h.clear();
  }
  fs::remove_all(tmp);
  EXPECT_GT(solved, 0);
}

TEST(LpWriteModels, NetlibModelsRoundTripWithTheirOptima) { round_trip_set("netlib"); }

TEST(LpWriteModels, Miplib3ModelsRoundTrip) { round_trip_set("miplib3"); }

}  // namespace
