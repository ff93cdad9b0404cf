// Sifting: the working problem's right-hand side and offset carry the held
// columns exactly; the partial selection keeps the smallest keys; the
// exported callback operations check their arguments; and sifting solves
// wide netlib models to their listed optima (skipped without the data).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "simplex/privenv.h"
#include "simplex/sift.h"
#include "util/startcopy.h"
#include "support/env_fixture.h"
#include "support/lp_optimality.h"
#include "support/optima.h"
#include "support/files.h"
#include "support/solver_env.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA);

using kalvo_test::file_exists;

// Two rows, four columns:  min x0 + 2 x1 - x2 + 3 x3
//   row 0:  x0 + x1 + 2 x2        <= 10
//   row 1:  x0 - x1        + x3   >= 1
// bounds: x0 in [1, 4], x1 in [-1e20, 3] (held at upper), x2 free, x3 in [2, 5].
struct SiftRecordTest : kalvo_test::EnvTest {
  klvlp *lp = nullptr;
  sift_work *sift = nullptr;
  void SetUp() override {
    EnvTest::SetUp();
    int st = 0;
    lp = lp_create(env, &st, "wide");
    ASSERT_NE(lp, nullptr);
    const double obj[] = {1, 2, -1, 3}, rhs[] = {10, 1}, lb[] = {1, -1e20, -1e20, 2},
                 ub[] = {4, 3, 1e20, 5};
    const char sense[] = {'L', 'G'};
    const int64_t beg[] = {0, 2, 4, 5};
    const int cnt[] = {2, 2, 1, 1}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1, 2, 1};
    ASSERT_EQ(lp_copy_lp(env, lp, 4, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                         nullptr, nullptr),
              0);
    sift = sift_record_create(env, lp, SIFT_START_NONE, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(sift_grow_maps(env, sift), 0);
    ASSERT_EQ(sift_build_work_problem(env, sift), 0);
  }
  void TearDown() override {
    sift_record_free(env, &sift);
    lp_free(env, &lp);
    EnvTest::TearDown();
  }
  std::vector<double> work_rhs() {
    std::vector<double> r(2);
    EXPECT_EQ(lp_get_rhs(env, sift->work_lp, r.data(), 0, 1), 0);
    return r;
  }
};

TEST_F(SiftRecordTest, HeldColumnsMoveIntoRhsAndOffsetExactly) {
  // Outside states: x0 at lower 1, x1 at upper 3, x2 free (0), x3 at lower 2.
  EXPECT_EQ(sift->col_state[0], SIFT_AT_LOWER);
  EXPECT_EQ(sift->col_state[1], SIFT_AT_UPPER);
  EXPECT_EQ(sift->col_state[2], SIFT_FREE_ZERO);
  EXPECT_EQ(sift->col_state[3], SIFT_AT_LOWER);
  EXPECT_EQ(sift->work_count, 2);  // the two artificial columns
  // rhs0 = 10 - 1*1 - 1*3 = 6; rhs1 = 1 - 1*1 + 1*3 - 1*2 = 1; offset 1 + 6 + 6.
  EXPECT_EQ(work_rhs(), (std::vector<double>{6, 1}));
  EXPECT_DOUBLE_EQ(sift->obj_offset, 13.0);

  struct Case {
    int col;
    std::vector<double> rhs;
    double offset;
  } cases[] = {
      {1, {9, -2}, 7.0},   // x1 enters: its column times 3 comes back, 2*3 leaves the offset
      {2, {9, -2}, 7.0},   // the free column held at zero changes nothing
      {3, {9, 0}, 1.0},    // x3 enters from its lower bound 2
  };
  for (const Case &c : cases) {
    ASSERT_EQ(sift_add_columns(env, sift, &c.col, 1), 0) << c.col;
    EXPECT_EQ(sift->col_state[c.col], SIFT_INSIDE);
    EXPECT_EQ(sift->work_col[sift->col_pos[c.col]], c.col);
    EXPECT_EQ(work_rhs(), c.rhs) << c.col;
    EXPECT_DOUBLE_EQ(sift->obj_offset, c.offset) << c.col;
  }
  // A full recomputation agrees with the incremental updates.
  ASSERT_EQ(sift_reset_rhs(env, sift), 0);
  EXPECT_EQ(work_rhs(), (std::vector<double>{9, 0}));
  EXPECT_DOUBLE_EQ(sift->obj_offset, 1.0);
  EXPECT_EQ(sift->work_lp->data->ncols, 5);
}

// A column held at its upper bound enters a stored working basis nonbasic at
// that bound: the right-hand side assumed that value, so the working basis
// stays as feasible as it was (at its lower bound the basic values would move).
TEST_F(SiftRecordTest, ColumnHeldAtUpperEntersTheStoredBasisAtUpper) {
  const int cstat[] = {KLV_BASIC, KLV_BASIC}, rstat[] = {KLV_AT_LOWER, KLV_AT_LOWER};
  ASSERT_EQ(basis_copy_base(env, sift->work_lp, cstat, rstat), 0);
  sift->col_state[0] = SIFT_AT_UPPER;  // x0 in [1, 4] held at 4
  ASSERT_EQ(sift_reset_rhs(env, sift), 0);
  const int cols[] = {0, 3};
  ASSERT_EQ(sift_add_columns(env, sift, cols, 2), 0);
  const lp_warmstart *ws = sift->work_lp->warmstart;
  ASSERT_TRUE(ws && ws->cstat);
  EXPECT_EQ(ws->cstat[sift->col_pos[0]], KLV_AT_UPPER);
  EXPECT_EQ(ws->cstat[sift->col_pos[3]], KLV_AT_LOWER);
  // Nothing outside holds a value but x1 at 3: rhs = b - column 1 times 3.
  EXPECT_EQ(work_rhs(), (std::vector<double>{7, 4}));
}

// The crash basis that picks the first working columns is also the working
// problem's start: its basic columns are the working set's, the artificial
// columns sit at zero, and the sifted problem keeps no start it was not given.
TEST_F(SiftRecordTest, CrashBasisStartsTheWorkingProblem) {
  ASSERT_EQ(sift_initial_working_set(env, sift), 0);
  ASSERT_NE(sift->sift_status, SIFT_SOLVED_DIRECTLY);
  EXPECT_EQ(sift->start_mode, SIFT_START_BASIS);
  EXPECT_EQ(sift->phase_start, sift->work_count);
  EXPECT_EQ(lp->warmstart, nullptr);
  const lp_warmstart *ws = sift->work_lp->warmstart;
  ASSERT_TRUE(ws && ws->cstat && ws->rstat);
  const int m = 2, w = sift->work_count;
  ASSERT_EQ(sift->work_lp->data->ncols, w);
  int basic = 0;
  for (int p = 0; p < w; p++) {
    if (p < m) EXPECT_EQ(ws->cstat[p], KLV_AT_LOWER) << p;
    basic += ws->cstat[p] == KLV_BASIC;
  }
  for (int i = 0; i < m; i++) basic += ws->rstat[i] == KLV_BASIC;
  EXPECT_EQ(basic, m);
  EXPECT_GT(w, m);
}

// Default pricing that then asks for interior working solves.
int interior_pricing(klvenv *env, sift_work *sift, int where, void *state) {
  const int st = sift_default_callback(env, sift, where, state);
  sift->work_method = KLV_ALG_BARRIER;
  return st;
}

// A run whose working solves count as interior ones hands the sifted problem
// values without a basis: the optimum, a state of the barrier method, no
// basis statuses.
struct SiftInterior : kalvo_test::EnvTest {};
TEST_F(SiftInterior, WorkingSolutionWithoutBasisReachesTheSiftedProblem) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "interior");
  ASSERT_NE(lp, nullptr);
  // min x0 + 2 x1 + 3 x2 + 4 x3 + 5 x4 + 6 x5, x0 + ... + x5 = 4, x in [0, 3].
  const int n = 6;
  const double obj[] = {1, 2, 3, 4, 5, 6}, rhs[] = {4}, lb[] = {0, 0, 0, 0, 0, 0},
               ub[] = {3, 3, 3, 3, 3, 3}, val[] = {1, 1, 1, 1, 1, 1};
  const char sense[] = {'E'};
  const int64_t beg[] = {0, 1, 2, 3, 4, 5};
  const int cnt[] = {1, 1, 1, 1, 1, 1}, ind[] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(lp_copy_lp(env, lp, n, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                       nullptr, nullptr),
            0);
  sift_work *sift = sift_record_create(env, lp, SIFT_START_NONE, &st);
  ASSERT_EQ(st, 0);
  sift->price_cb = interior_pricing;  // keeps the default pricing's state
  EXPECT_EQ(sift_run(env, sift), 0);
  EXPECT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  EXPECT_TRUE(lp_splx_method_is_barrier(lp));
  EXPECT_FALSE(lp_has_basis(lp));
  double z = 0;
  std::vector<double> x(n);
  ASSERT_EQ(lp_get_objval(env, lp, &z), 0);
  EXPECT_NEAR(z, 5.0, 1e-9);
  ASSERT_EQ(lp_get_x(env, lp, x.data(), 0, n - 1), 0);
  EXPECT_NEAR(x[0], 3.0, 1e-9);
  EXPECT_NEAR(x[1], 1.0, 1e-9);
  for (int j = 2; j < n; j++) EXPECT_NEAR(x[j], 0.0, 1e-9) << j;
  sift->price_cb = sift_default_callback;
  sift_record_free(env, &sift);
  lp_free(env, &lp);
}

TEST_F(SiftRecordTest, ExportedOperationsCheckTheirArguments) {
  KLVCENVptr e = env;
  void *s = sift;
  // Counts: -1 on any failure.
  EXPECT_EQ(KLVsiftgetnumcols(e, s), 4);
  EXPECT_EQ(KLVsiftgetnumrows(e, s), 2);
  EXPECT_EQ(KLVsiftgetphase(e, s), 0);
  EXPECT_EQ(KLVsiftgetnumcols(nullptr, s), -1);
  EXPECT_EQ(KLVsiftgetphase(e, nullptr), -1);
  int not_a_record[16] = {};
  EXPECT_EQ(KLVsiftgetnumrows(e, not_a_record), -1);

  double v[8];
  EXPECT_EQ(KLVsiftgetobjval(nullptr, s, v), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVsiftgetobjval(e, s, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVsiftgetdj(e, s, v, 0, 4), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVsiftgetdj(e, s, v, -1, 2), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVsiftgetdj(e, s, nullptr, 0, -1), 0);
  EXPECT_EQ(KLVsiftgetdj(e, s, nullptr, 0, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVsiftgetx(e, s, v, 4, 3), 0);
  EXPECT_EQ(KLVsiftgetpi(e, s, v, 0, 2), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVsiftgetslack(e, s, v, -1, 0), KLVERR_INDEX_RANGE);
  EXPECT_EQ(sift->work_count, 2);

  struct Change {
    std::vector<int> cols;
    int add_status;
  } changes[] = {
      {{4}, KLVERR_COL_INDEX_RANGE},
      {{-1}, KLVERR_COL_INDEX_RANGE},
      {{1, 1}, KLVERR_BAD_ARGUMENT},  // listed twice
      {{0, 2}, 0},
      {{2}, KLVERR_BAD_ARGUMENT},     // already inside
  };
  for (const Change &c : changes) {
    sift->cb_changed = sift->cb_added = 0;
    EXPECT_EQ(KLVsiftaddcols(e, s, c.cols.data(), (int)c.cols.size()), c.add_status);
    EXPECT_EQ(sift->cb_changed, c.add_status == 0 ? 1 : 0);
    EXPECT_EQ(sift->cb_added, c.add_status == 0 ? (int)c.cols.size() : 0);
    for (int j = 0; j < 4; j++) EXPECT_GE(sift->col_state[j], 0);  // marks undone
  }
  EXPECT_EQ(sift->work_count, 4);
  EXPECT_EQ(KLVsiftaddcols(e, s, nullptr, 1), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVsiftaddcols(e, s, nullptr, 0), 0);
  const int outside = 3;
  EXPECT_EQ(KLVsiftdelcols(e, s, &outside, 1), KLVERR_BAD_ARGUMENT);

  sift->cb_changed = 0;
  EXPECT_EQ(KLVsiftsetmethod(e, s, sift->work_method), 0);
  EXPECT_EQ(sift->cb_changed, 0);
  EXPECT_EQ(KLVsiftsetmethod(e, s, KLV_ALG_DUAL), 0);
  EXPECT_EQ(sift->cb_changed, 1);
  EXPECT_EQ(sift->work_method, KLV_ALG_DUAL);
}

TEST_F(SiftRecordTest, PerturbationShiftsWorkingBoundsAndComesOff) {
  const int inside[] = {0, 2};
  ASSERT_EQ(sift_add_columns(env, sift, inside, 2), 0);
  sift_pert *pert = &sift->pert_rec;
  pert->stall_count = 1;
  ASSERT_EQ(sift_pert_apply(env, pert), 0);  // not stalled long enough
  EXPECT_FALSE(sift_pert_active(pert));
  pert->stall_count = pert->stall_limit;
  ASSERT_EQ(sift_pert_apply(env, pert), 0);
  ASSERT_TRUE(sift_pert_active(pert));
  EXPECT_DOUBLE_EQ(pert->step, 5e-7);
  EXPECT_EQ(pert->stall_limit, 4);
  EXPECT_EQ(pert->stall_count, 0);
  // Inside columns move outwards by less than the step, infinite bounds stay,
  // outside columns keep their bounds until they enter.
  EXPECT_LT(sift->pert_lb[0], 1.0);
  EXPECT_GT(sift->pert_lb[0], 1.0 - 1e-6);
  EXPECT_GT(sift->pert_ub[0], 4.0);
  EXPECT_EQ(sift->pert_lb[2], -1e20);
  EXPECT_EQ(sift->pert_ub[2], 1e20);
  EXPECT_EQ(sift->pert_lb[3], 2.0);
  const lp_data *wd = sift->work_lp->data;
  EXPECT_EQ(wd->lb[sift->col_pos[0]], sift->pert_lb[0]);
  EXPECT_EQ(wd->ub[sift->col_pos[0]], sift->pert_ub[0]);
  const int enter = 3;
  ASSERT_EQ(sift_add_columns(env, sift, &enter, 1), 0);
  EXPECT_LT(sift->pert_lb[3], 2.0);
  EXPECT_EQ(wd->lb[sift->col_pos[3]], sift->pert_lb[3]);

  ASSERT_EQ(sift_pert_remove(env, pert), 0);
  EXPECT_FALSE(sift_pert_active(pert));
  EXPECT_DOUBLE_EQ(pert->step, 2.5e-7);
  EXPECT_EQ(pert->stall_limit, 8);
  EXPECT_EQ(wd->lb[sift->col_pos[0]], 1.0);
  EXPECT_EQ(wd->ub[sift->col_pos[0]], 4.0);
  EXPECT_EQ(wd->lb[sift->col_pos[3]], 2.0);
  EXPECT_EQ(wd->lb[0], 0.0);  // artificial columns fixed at zero outside phase 1
  EXPECT_EQ(wd->ub[0], 0.0);
}

TEST(SiftSelect, FirstKEntriesCarryTheKSmallestKeys) {
  std::mt19937 gen(7);
  for (int count : {1, 2, 3, 10, 57, 400}) {
    for (int trial = 0; trial < 20; trial++) {
      std::vector<double> key(count);
      std::uniform_int_distribution<int> small(0, trial % 2 ? 3 : 1000);  // ties
      for (double &k : key) k = small(gen);
      std::vector<int> list(count);
      for (int i = 0; i < count; i++) list[i] = i;
      std::shuffle(list.begin(), list.end(), gen);
      const int k = count > 1 ? (int)(gen() % (unsigned)count) : 0;
      sift_select_smallest(list.data(), key.data(), count, k);
      std::vector<int> sorted = list;
      std::sort(sorted.begin(), sorted.end());
      for (int i = 0; i < count; i++) ASSERT_EQ(sorted[i], i);  // a permutation
      double top = -1e300, rest = 1e300;
      for (int i = 0; i < k; i++) top = std::max(top, key[list[i]]);
      for (int i = k; i < count; i++) rest = std::min(rest, key[list[i]]);
      EXPECT_LE(top, rest) << "count " << count << " k " << k;
    }
  }
}

// ---------------------------------------------------------------- end to end

// Netlib models by name, each problem named after its model.
struct Env : kalvo_test::SolverEnv {
  KLVLPptr read(const std::string &name) { return read_netlib(name, name.c_str()); }
};

TEST(SiftOpt, RefusesMixedIntegerProblems) {
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "mip");
  const double obj = 1, lb = 0, ub = 1;
  const char ctype = 'I';
  ASSERT_EQ(KLVnewcols(e.env, lp, 1, &obj, &lb, &ub, &ctype, nullptr), 0);
  EXPECT_EQ(KLVsiftopt(e.env, lp), KLVERR_NOT_FOR_MIP);
  KLVfreeprob(e.env, &lp);
}

// Wide models (many more columns than rows) and small square ones, through
// KLVsiftopt and through KLVlpopt with the sifting method.  On scsd8 the
// primal working solves of the feasibility phase meet nearly singular bases
// (huge basic values after a pivot on a tiny entry): they must be repaired,
// not end the run with a singular-basis error.  adlittle, scagr7 and share2b
// start from working sets whose solve leaves the logical of an equality row
// basic outside its bounds: the feasibility problem must take that residual
// (else it is itself infeasible and the feasible model is called infeasible).
// On bore3d and pilot87 the phase-2 pivots of a working solve need bound
// shifts whose removal leaves the basis just infeasible again: the run must
// not go round between the two phases until it gives up (bore3d and grow15
// also keep an artificial variable in the working basis just above zero,
// whose bound a shift cannot move for good: it must leave instead).  On grow15 a
// working solve meets a leaving variable a few 1e-9 outside its bound over a
// small pivot entry: the pivot goes ahead with a step of zero instead of
// being refused until the basis is declared singular.
TEST(SiftOpt, NetlibModelsReachTheirOptima) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  const auto optima = kalvo_test::read_optima();
  struct Case {
    const char *name;
    bool through_lpopt;
    bool big;  // only with KALVO_LONG_TESTS=1
  } cases[] = {{"afiro", false, false},   {"sc50a", true, false},    {"scsd1", false, false},
               {"scsd6", true, false},    {"ship04s", false, false}, {"ship08s", true, false},
               {"sctap2", false, false},  {"fit1p", false, false},   {"scsd8", false, false},
               {"adlittle", false, false}, {"scagr7", true, false},   {"share2b", false, false},
               {"bore3d", false, false},   {"grow15", false, false},  {"pilot87", false, true}};
  for (const Case &c : cases) {
    if (c.big && !kalvo_test::long_tests_enabled()) continue;
    SCOPED_TRACE(c.name);
    Env e;
    KLVLPptr lp = e.read(c.name);
    int st;
    if (c.through_lpopt) {
      KLVsetintparam(e.env, KLV_PARAM_LPMETHOD, KLV_ALG_SIFTING);
      st = KLVlpopt(e.env, lp);
    } else {
      st = KLVsiftopt(e.env, lp);
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
    const double want = optima.at(c.name);
    EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want)));
    const auto v = kalvo_test::lp_check_solution(e.env, lp);
    EXPECT_LT(v.primal, 1e-6);
    EXPECT_LT(v.dual, 1e-6);
    EXPECT_LT(v.comp, 1e-6);
    // The caller's settings are as they were.
    int scaind = 0;
    KLVgetintparam(e.env, KLV_PARAM_SCAIND, &scaind);
    EXPECT_EQ(scaind, 0);
    KLVfreeprob(e.env, &lp);
  }
}

}  // namespace

namespace {

// A second sifting solve of an unchanged problem continues from the stored
// working problem: it needs no more pricing rounds than the first; with the
// advanced start off it starts over.
TEST(SiftOpt, SecondSolveContinuesFromTheStoredWorkingSet) {
  if (!file_exists(kData + "/netlib/optima.csv")) GTEST_SKIP() << "no netlib data";
  const double want = kalvo_test::read_optima().at("scsd1");
  Env e;
  KLVLPptr lp = e.read("scsd1");
  long long rounds[3];
  for (int run = 0; run < 3; run++) {
    if (run == 2) KLVsetintparam(e.env, KLV_PARAM_ADVIND, 0);
    ASSERT_EQ(KLVsiftopt(e.env, lp), 0);
    double z = 0;
    ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
    EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want)));
    rounds[run] = KLVgetsiftitcnt(e.env, lp);
  }
  EXPECT_GT(rounds[0], 1);
  EXPECT_LT(rounds[1], rounds[0]);
  EXPECT_EQ(rounds[2], rounds[0]);
  KLVfreeprob(e.env, &lp);
}

}  // namespace

namespace {

// An objective whose only cost sits on a column in every row: its bound is
// tightened for a first pass, the user's bounds come back, and the answer is
// the optimum of the problem as given.
TEST(SiftOpt, TemporaryBoundOfASingleCostColumnLeavesTheOptimumAlone) {
  Env e;
  int st = 0;
  KLVLPptr lp = KLVcreateprob(e.env, &st, "single");
  const int m = 4, ny = 8;
  std::vector<double> obj(1 + ny, 0.0), lb(1 + ny, 0.0), ub(1 + ny, 1.0), rhs(m, 5.0);
  obj[0] = -1.0;
  lb[0] = -10.0;
  ub[0] = 3.0;
  std::vector<char> sense(m, 'L');
  ASSERT_EQ(KLVnewrows(e.env, lp, m, rhs.data(), sense.data(), nullptr, nullptr), 0);
  ASSERT_EQ(KLVnewcols(e.env, lp, 1 + ny, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  for (int i = 0; i < m; i++) {
    ASSERT_EQ(KLVchgcoef(e.env, lp, i, 0, 1.0), 0);
    ASSERT_EQ(KLVchgcoef(e.env, lp, i, 1 + i, 1.0), 0);
    ASSERT_EQ(KLVchgcoef(e.env, lp, i, 1 + m + i, 2.0), 0);
  }
  ASSERT_EQ(KLVsiftopt(e.env, lp), 0);
  EXPECT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
  double z = 0, x0 = 0, l0 = 0;
  ASSERT_EQ(KLVgetobjval(e.env, lp, &z), 0);
  EXPECT_NEAR(z, -3.0, 1e-9);
  ASSERT_EQ(KLVgetx(e.env, lp, &x0, 0, 0), 0);
  EXPECT_NEAR(x0, 3.0, 1e-9);
  ASSERT_EQ(KLVgetlb(e.env, lp, &l0, 0, 0), 0);
  EXPECT_EQ(l0, -10.0);
  const auto v = kalvo_test::lp_check_solution(e.env, lp);
  EXPECT_LT(v.primal, 1e-6);
  EXPECT_LT(v.dual, 1e-6);
  KLVfreeprob(e.env, &lp);
}

}  // namespace
