// The end-of-run check of rows whose duals a basis repair fixed: violations
// are reported by row, the first time the rows are freed and the run goes
// on, a second time the run ends with the best numerical solution; without
// repairs beyond the fixing level nothing happens.
#include <gtest/gtest.h>

#include <string>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

struct Solved {
  KLVENVptr env = nullptr;
  KLVLPptr h = nullptr;
  klvlp *lp = nullptr;
  std::string warnings;
  int slack_pos = -1;
  Solved() {
    int st = 0;
    env = KLVopenKALVO(&st);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    KLVCHANNELptr res, warn, err, log;
    KLVgetchannels(env, &res, &warn, &err, &log);
    KLVaddfuncdest(env, warn, &warnings, capture);
    h = KLVcreateprob(env, &st, "fixed");
    // max x + y: x + y <= 4, x <= 3, y <= 3 (the first row's slack ends basic
    // at 0 or one of the others' is basic).
    const double obj[] = {1, 1};
    KLVnewcols(env, h, 2, obj, nullptr, nullptr, nullptr, nullptr);
    KLVchgobjsen(env, h, KLV_MAX);
    const double rhs[] = {4, 3, 3};
    const char sense[] = {'L', 'L', 'L'};
    const int beg[] = {0, 2, 3};
    const int ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 1};
    KLVaddrows(env, h, 0, 3, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
    EXPECT_EQ(KLVdualopt(env, h), 0);
    lp = reinterpret_cast<klvlp *>(h);
    const lp_data *d = lp->data;
    for (int i = 0; i < d->nrows && slack_pos < 0; i++)
      if (lp->splx->head[i] >= d->ncols_rng && lp->splx->head[i] < d->ncols_slk) slack_pos = i;
  }
  ~Solved() {
    KLVfreeprob(env, &h);
    KLVcloseKALVO(&env);
  }
  // The state the check sees: repairs beyond the fixing level, the slack at
  // slack_pos marked fixed with the given value, an optimal conclusion.
  void arrange(int repairs, double value) {
    lp->splx_work->sing_repairs = repairs;
    lp->dual_work->dual_mode = 2;
    lp->dual_work->feas_tol = 1e-6;
    lp->dual_work->dual_marks[slack_pos] = 32;
    lp->splx->xB[slack_pos] = value;
    lp->solstat = KLV_STAT_OPTIMAL;
  }
};

TEST(DualFixedRows, FreedOnceThenBestNumerical) {
  Solved s;
  ASSERT_GE(s.slack_pos, 0);
  const int row = s.lp->data->slack_row[s.lp->splx->head[s.slack_pos] - s.lp->data->ncols_rng];
  const std::string name = "'c" + std::to_string(row + 1) + "'";
  int attempts = 0;
  int64_t bad = 0;
  s.arrange(1, -1e-5);
  EXPECT_EQ(dual_check_fixed_rows(reinterpret_cast<klvenv *>(s.env), s.lp, &attempts, &bad), 1);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(s.lp->solstat, 0);
  EXPECT_EQ(s.lp->dual_work->dual_marks[s.slack_pos], 0);
  EXPECT_EQ(s.lp->dual_work->refresh_pending, 2100000000);
  EXPECT_NE(s.warnings.find("Reduced cost of fixed row " + name + " -1e-05\n"), std::string::npos)
      << s.warnings;
  EXPECT_NE(s.warnings.find("Attempting to free fixed rows.\n"), std::string::npos);
  s.warnings.clear();
  s.arrange(1, -1e-5);
  EXPECT_EQ(dual_check_fixed_rows(reinterpret_cast<klvenv *>(s.env), s.lp, &attempts, &bad), 0);
  EXPECT_EQ(s.lp->solstat, KLV_STAT_NUM_BEST);
  EXPECT_EQ(s.lp->splx->pfeas, 1);
  EXPECT_NE(s.warnings.find("There are 1 violations to optimality.\n"), std::string::npos);
}

struct QuietCase {
  const char *what;
  int repairs;
  double value;
  int status;
  const char *message;  // expected on the warning channel, or null for none
  bool mark_kept;
};

TEST(DualFixedRows, OutcomesWithoutFreeing) {
  const QuietCase cases[] = {
      {"no repairs beyond the level", 0, -1e-5, KLV_STAT_OPTIMAL, nullptr, true},
      {"within the tolerance", 1, -1e-7, KLV_STAT_OPTIMAL,
       "Fixed rows satisfy optimality criteria.\n", false},
  };
  for (const QuietCase &c : cases) {
    Solved s;
    ASSERT_GE(s.slack_pos, 0);
    int attempts = 0;
    s.arrange(c.repairs, c.value);
    EXPECT_EQ(dual_check_fixed_rows(reinterpret_cast<klvenv *>(s.env), s.lp, &attempts, nullptr), 0)
        << c.what;
    EXPECT_EQ(s.lp->solstat, c.status) << c.what;
    EXPECT_EQ(attempts, 0) << c.what;
    if (c.message)
      EXPECT_NE(s.warnings.find(c.message), std::string::npos) << c.what << ": " << s.warnings;
    else
      EXPECT_EQ(s.warnings, "") << c.what;
    EXPECT_EQ(s.lp->dual_work->dual_marks[s.slack_pos] == 32, c.mark_kept) << c.what;
  }
}

TEST(DualFixedRows, FixingLevel) {
  struct Level {
    int64_t rows;
    int singlim, level;
  };
  const Level cases[] = {{9, 10, 0},     {10, 10, 1},    {999, 10, 2}, {9999, 10, 3},
                         {50000, 10, 4}, {50000, 3, 2}, {50000, 0, 4}};
  for (const Level &c : cases)
    EXPECT_EQ(dual_fixing_level(c.rows, c.singlim), c.level) << c.rows << " " << c.singlim;
}

}  // namespace
