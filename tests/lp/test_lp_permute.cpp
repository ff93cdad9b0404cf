// Permuting and perturbing a problem, and the permutation variability run
// driven by a stand-in solve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../util/lp_fixture.h"
#include "env/nameset.h"
#include "env/params.h"
#include "lp/lpstate.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "lp_test_util.h"
#include "util/cache.h"
#include "util/check.h"

namespace {

using lp_test::snapshot;

struct Permute : ::testing::Test {
  lp_test::env_holder h;
  std::string warnings, results;
  void SetUp() override {
    channel_add_func(h.env, h.env->chan_warning, &warnings, lp_test::capture);
    channel_add_func(h.env, h.env->chan_results, &results, lp_test::capture);
  }
  // Rows L, E, G, R with names; columns with names, types and two entries each.
  klvlp *model() {
    lp_fixture::problem_data p = lp_fixture::simple("LEGL", 5);
    for (int j = 0; j < 5; j++) {
      p.matcnt[j] = 2;
      p.matbeg[j] = 2 * j;
    }
    p.matind.clear();
    p.matval.clear();
    for (int j = 0; j < 5; j++) {
      p.matind.push_back(j % 4);
      p.matval.push_back(j + 1.0);
      p.matind.push_back((j + 1) % 4);
      p.matval.push_back(-(j + 1.0) / 2);
    }
    p.nzspace = 16;
    klvlp *lp = lp_fixture::build(h.env, p);
    int r = 3;
    char s = 'R';
    double rv = 2.0;
    EXPECT_EQ(lp_chg_sense(h.env, lp, 1, &r, &s), 0);
    EXPECT_EQ(lp_chg_rngval(h.env, lp, 1, &r, &rv), 0);
    for (int i = 0; i < 4; i++) {
      std::string n = "row" + std::to_string(i);
      const char *np = n.c_str();
      EXPECT_EQ(lp_chg_rowname(h.env, lp, 1, &i, &np), 0);
    }
    for (int j = 0; j < 5; j++) {
      std::string n = "col" + std::to_string(j);
      const char *np = n.c_str();
      EXPECT_EQ(lp_chg_colname(h.env, lp, 1, &j, &np), 0);
    }
    EXPECT_EQ(lp_chg_objoffset(h.env, lp, 3.5), 0);
    EXPECT_EQ(lp_copy_objname(h.env, lp, "cost"), 0);
    EXPECT_EQ(problem_check(h.env, lp), 0);
    return lp;
  }
};

// Row i of the permuted problem is some old row: find it by name.
int old_index(const std::vector<std::string> &names, const std::string &name) {
  for (size_t k = 0; k < names.size(); k++)
    if (names[k] == name) return (int)k;
  return -1;
}

TEST_F(Permute, RowsAndColumnsCarryTheirDataAndNames) {
  klvlp *lp = model();
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, 1088, 7), 0);
  uint64_t state = random_get_state(h.env, nullptr);
  ASSERT_EQ(lp_permute(h.env, lp), 0);
  EXPECT_EQ(random_get_state(h.env, nullptr), state);  // the generator is given back
  snapshot after = snapshot::of(lp);
  ASSERT_EQ(after.nrows, before.nrows);
  ASSERT_EQ(after.ncols, before.ncols);
  EXPECT_NE(after.colnames, before.colnames);  // seed 7 moves something
  std::vector<int> row_of(4);
  for (int p = 0; p < 4; p++) {
    int i = old_index(before.rownames, after.rownames[p]);
    ASSERT_GE(i, 0);
    row_of[i] = p;
    EXPECT_EQ(after.rhs[p], before.rhs[i]);
    EXPECT_EQ(after.sense[p], before.sense[i]);
    EXPECT_EQ(after.rng[p], before.rng[i]);
  }
  for (int q = 0; q < 5; q++) {
    int j = old_index(before.colnames, after.colnames[q]);
    ASSERT_GE(j, 0);
    EXPECT_EQ(after.obj[q], before.obj[j]);
    EXPECT_EQ(after.ub[q], before.ub[j]);
    std::vector<std::pair<int, double>> mapped;
    for (auto [i, v] : before.cols[j]) mapped.emplace_back(row_of[i], v);
    std::sort(mapped.begin(), mapped.end());
    EXPECT_EQ(after.cols[q], mapped);
  }
  EXPECT_EQ(lp->data->objoffset, 3.5);
  EXPECT_STREQ(lp->data->objname, "cost");
  lp_free(h.env, &lp);
}

TEST_F(Permute, SameSeedSameResultAndASecondPermutationDrawsAgain) {
  ASSERT_EQ(param_set_int(h.env, 1088, 99), 0);
  klvlp *a = model(), *b = model();
  ASSERT_EQ(lp_permute(h.env, a), 0);
  ASSERT_EQ(lp_permute(h.env, b), 0);
  EXPECT_TRUE(snapshot::of(a) == snapshot::of(b));
  snapshot once = snapshot::of(a);
  ASSERT_EQ(lp_permute(h.env, a), 0);
  ASSERT_EQ(lp_permute(h.env, b), 0);
  EXPECT_TRUE(snapshot::of(a) == snapshot::of(b));
  EXPECT_FALSE(snapshot::of(a) == once);  // the same draws applied once more
  lp_free(h.env, &a);
  lp_free(h.env, &b);
}

TEST_F(Permute, ColumnTypesFollowAndTheTypeStays) {
  klvlp *lp = model();
  ASSERT_EQ(cache_new_cols(h.env, lp, 1, nullptr, nullptr, nullptr, "I", nullptr), 0);
  ASSERT_EQ(problem_check(h.env, lp), 0);
  ASSERT_EQ(lp->probtype, LPTYPE_MILP);
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, 1088, 3), 0);
  ASSERT_EQ(lp_permute(h.env, lp), 0);
  snapshot after = snapshot::of(lp);
  EXPECT_EQ(lp->probtype, LPTYPE_MILP);
  ASSERT_EQ(after.ctype.size(), before.ctype.size());
  int q = old_index(after.colnames, before.colnames[5]);
  ASSERT_GE(q, 0);
  EXPECT_EQ(after.ctype[q], 'I');
  EXPECT_EQ(lp->data->nint, 1);
  lp_free(h.env, &lp);
}

TEST_F(Permute, NothingToDoWithoutRowsOrColumns) {
  lp_fixture::problem_data p = lp_fixture::simple("", 3);
  klvlp *lp = lp_fixture::build(h.env, p);
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, 1088, 5), 0);
  ASSERT_EQ(lp_permute(h.env, lp), 0);
  EXPECT_TRUE(snapshot::of(lp) == before);
  lp_free(h.env, &lp);
}

TEST_F(Permute, LazyConstraintsTravelWithThePermutation) {
  klvlp *lp = model();
  const int64_t beg = 0;
  const int ind[] = {0, 1};
  const double val[] = {1, 1}, rhs = 1;
  ASSERT_EQ(cut_add_lazy_constraints(h.env, lp, 1, 2, &rhs, "L", &beg, ind, val, nullptr), 0);
  ASSERT_EQ(param_set_int(h.env, 1088, 7), 0);
  EXPECT_EQ(lp_permute(h.env, lp), 0);
  ASSERT_NE(lp->data->lazycons, nullptr);
  EXPECT_EQ(lp->data->lazycons->count, 1);
  lp_free(h.env, &lp);
}

TEST_F(Permute, PerturbationMovesNonzerosUpByATinyAmount) {
  klvlp *lp = model();
  lp_data *d = lp->data;
  d->rhs[0] = 1.0;
  d->rhs[1] = 0.0;
  d->rhs[2] = 5e-14;
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, 1108, 11), 0);
  uint64_t state = random_get_state(h.env, nullptr);
  lp_perturb(h.env, lp);
  EXPECT_EQ(random_get_state(h.env, nullptr), state);
  snapshot after = snapshot::of(lp);
  EXPECT_EQ(after.rhs[1], 0.0);
  EXPECT_EQ(after.rhs[2], 5e-14);
  EXPECT_GE(after.rhs[0], 1.0);
  EXPECT_LE(after.rhs[0] - 1.0, 2e-15);
  bool moved = false;
  for (int j = 0; j < d->ncols; j++) {
    EXPECT_GE(after.obj[j], before.obj[j]);
    EXPECT_LE(after.obj[j] - before.obj[j], (std::fabs(before.obj[j]) + 1) * 1e-15);
    moved = moved || after.obj[j] != before.obj[j];
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(after.lb, before.lb);
  EXPECT_EQ(after.ub, before.ub);
  EXPECT_EQ(after.rng, before.rng);
  // The same seed gives the same perturbation.
  klvlp *twin = model();
  twin->data->rhs[0] = 1.0;
  twin->data->rhs[1] = 0.0;
  twin->data->rhs[2] = 5e-14;
  lp_perturb(h.env, twin);
  EXPECT_TRUE(snapshot::of(twin) == after);
  lp_free(h.env, &lp);
  lp_free(h.env, &twin);
}

// ---------------------------------------------------------------- variability run

// Stand-in solves: each run takes the next status and iteration count.
struct script {
  std::vector<int> stats, itcnts, codes;
  int run = 0;
};
script *current = nullptr;

int scripted_solve(klvenv *env, klvlp *lp) {
  script &s = *current;
  int k = s.run++;
  if (lp_new_splx_state(env, lp, SPLX_METHOD_DUAL)) return KLVERR_NO_MEMORY;
  lp->splx->itcnt = s.itcnts[k];
  lp->splx->soln_present = 1;
  lp->solstat = s.stats[k];
  return s.codes.empty() ? 0 : s.codes[k];
}

int unsupported_solve(klvenv *, klvlp *) { return KLVERR_UNSUPPORTED_OPERATION; }

struct Variability : Permute {
  klvlp *lp = nullptr;
  script s;
  void SetUp() override {
    Permute::SetUp();
    lp = model();
    current = &s;
    ASSERT_EQ(param_set_int(h.env, 1123, 1), 0);  // iteration counts
    ASSERT_EQ(param_set_int(h.env, 1088, 4), 0);
  }
  void TearDown() override {
    lp_free(h.env, &lp);
    current = nullptr;
  }
};

TEST_F(Variability, TwoRunsGiveTheRelativeDeviation) {
  ASSERT_EQ(param_set_int(h.env, 1121, 2), 0);
  s = {{1, 1}, {10, 30}, {}};
  double var = 0;
  ASSERT_EQ(lp_permutation_variability_with(h.env, lp, &var, scripted_solve), 0);
  EXPECT_DOUBLE_EQ(var, 0.5);
  EXPECT_EQ(results,
            "\n run:    itcnt    solution status\n\n"
            "   1:       10            optimal\n"
            "   2:       30            optimal\n\n");
  EXPECT_EQ(h.env->obj_count, 1);  // the clone is gone
}

TEST_F(Variability, LimitsCountAsFailedAndAnAbortEndsTheSeries) {
  ASSERT_EQ(param_set_int(h.env, 1121, 5), 0);
  ASSERT_EQ(param_set_dbl(h.env, KLV_PARAM_TILIM, 100.0), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_SIMDISPLAY, 2), 0);
  s = {{1, 10, 1, 13, 1}, {20, 99, 20, 5, 7}, {}};
  double var = -1;
  EXPECT_EQ(lp_permutation_variability_with(h.env, lp, &var, scripted_solve), LPSTAT_RUN_FAILED);
  EXPECT_EQ(s.run, 4);  // the abort in run 4 ends the series
  // Mean over the five runs asked for: w = 40 / 5; both values 20 give 1.5.
  EXPECT_DOUBLE_EQ(var, 1.5);
  EXPECT_NE(results.find("   2:       -1"), std::string::npos) << results;
  EXPECT_NE(results.find("   4:       -1"), std::string::npos) << results;
  EXPECT_EQ(results.find("   5:"), std::string::npos);
  // Parameters as they were.
  EXPECT_EQ(param_dbl(h.env, KLV_PARAM_TILIM), 100.0);
  EXPECT_EQ(param_int(h.env, KLV_PARAM_SIMDISPLAY), 2);
  EXPECT_EQ(param_int(h.env, KLV_PARAM_ADVIND), 1);
}

TEST_F(Variability, NoDisplayPrintsNothing) {
  ASSERT_EQ(param_set_int(h.env, 1121, 3), 0);
  ASSERT_EQ(param_set_int(h.env, 1122, 0), 0);
  s = {{1, 1, 1}, {4, 4, 4}, {}};
  double var = -1;
  ASSERT_EQ(lp_permutation_variability_with(h.env, lp, &var, scripted_solve), 0);
  EXPECT_EQ(results, "");
  EXPECT_DOUBLE_EQ(var, 0.0);
}

TEST_F(Variability, WithoutAnOptimizerTheRunAnswersUnsupported) {
  double var = 0;
  EXPECT_EQ(lp_permutation_variability_with(h.env, lp, &var, unsupported_solve),
            KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(var, 1e75);
  EXPECT_EQ(h.env->obj_count, 1);
  EXPECT_EQ(lp_permutation_variability_with(h.env, lp, nullptr, scripted_solve),
            KLVERR_NULL_POINTER);
  klvlp bogus{};
  EXPECT_EQ(lp_permutation_variability_with(h.env, &bogus, &var, scripted_solve),
            KLVERR_NO_PROBLEM);
  EXPECT_EQ(var, 1e75);
}

}  // namespace

// Entries of the older indicator list hold column indices that a permutation
// would leave behind: the problem is refused and stays as it was, whatever
// the store holds next to it.
TEST_F(Permute, AnOlderIndicatorListIsRefusedAndLeftAsItWas) {
  klvlp *lp = model();
  const int ind[] = {1};
  const double val[] = {1.0};
  const int64_t beg[] = {0};
  const int indvar[] = {0};
  const double rhs[] = {4.0};
  const char sense[] = {'L'};
  const char *names[] = {"link"};
  ASSERT_EQ(gc_add_indicators(h.env, lp, 1, nullptr, indvar, nullptr, 1, rhs, sense, beg, ind, val,
                              names),
            0);
  gc_indicator_list *list = nullptr;
  ASSERT_EQ(gc_indlist_create(h.env, 2, &list), 0);
  ASSERT_EQ(gc_indlist_append(h.env, list, 2, 3, 0, 'G', 1.0, 0, "old"), 0);
  lp->data->indicators = list;
  snapshot before = snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, 1088, 7), 0);
  EXPECT_EQ(lp_permute(h.env, lp), KLVERR_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(snapshot::of(lp) == before);
  ASSERT_EQ(lp->data->indicators, list);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->indcol[0], 2);
  EXPECT_EQ(list->boundcol[0], 3);
  EXPECT_EQ(gc_num_indicators(h.env, lp), 1);
  gc_indicator_view v{};
  ASSERT_EQ(gc_indicator_get(h.env, lp, 0, &v), 0);
  EXPECT_EQ(v.indvar, 0);
  lp_free(h.env, &lp);
}
