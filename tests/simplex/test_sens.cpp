// Sensitivity ranges on a small production model whose ranges are known in
// closed form, in both objective senses and with the data scaled or not, and
// the refusals of the four operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/sens.h"

namespace {

constexpr double INF = 1e20;

// max 3 x1 + 5 x2 + x3
//   r0: x1                  <= 4
//   r1:        2 x2 +   x3  <= 12
//   r2: 3 x1 + 2 x2 + 2 x3  <= 18
//   r3:   x1 +   x2 +   x3  <= 100
//   x3 <= 10
// Optimum x = (2, 6, 0), duals (0, 1.5, 1, 0), reduced cost of x3 -2.5; the
// basis holds x1, x2 and the slacks of r0 and r3.  minimise is the same
// model with the objective negated (min -3 x1 - 5 x2 - x3).
struct Case {
  const char *name;
  int objsen;
  bool scaled;  // row r2 is multiplied by 1000 and the data scaled
};

struct Sens : ::testing::TestWithParam<Case> {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  std::string errors;

  static int capture(void *h, const char *s) {
    *static_cast<std::string *>(h) += s;
    return 0;
  }

  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &errors, capture), 0);
    lp = KLVcreateprob(env, &st, "wyndor");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }

  void load(int objsen, bool scaled, int solstat = KLV_STAT_OPTIMAL, int method = 2,
            bool with_basis = true) {
    const double f = objsen == KLV_MAX ? 1.0 : -1.0;
    const double r2 = scaled ? 1000.0 : 1.0;
    double obj[] = {3 * f, 5 * f, 1 * f};
    double rhs[] = {4, 12, 18 * r2, 100};
    char sense[] = "LLLL";
    int beg[] = {0, 3, 6}, cnt[] = {3, 3, 3};
    int ind[] = {0, 2, 3, 1, 2, 3, 1, 2, 3};
    double val[] = {1, 3 * r2, 1, 2, 2 * r2, 1, 1, 2 * r2, 1};
    double lb[] = {0, 0, 0}, ub[] = {INF, INF, 10};
    ASSERT_EQ(
        KLVcopylp(env, lp, 3, 4, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    if (scaled) {
      lp_scale(env, lp, 1);
      ASSERT_TRUE(lp_is_scaled(lp));
    }
    if (!with_basis) return;
    ASSERT_TRUE(kalvo_test::install_basis(env, lp, {1, 1, 0}, {1, 0, 0, 1}, solstat, method));
  }
};

void expect_pairs(const std::vector<double> &lo, const std::vector<double> &hi,
                  const std::vector<std::pair<double, double>> &want) {
  ASSERT_EQ(lo.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_NEAR(lo[k], want[k].first, 1e-9 * std::max(1.0, std::fabs(want[k].first)))
        << "entry " << k;
    EXPECT_NEAR(hi[k], want[k].second, 1e-9 * std::max(1.0, std::fabs(want[k].second)))
        << "entry " << k;
  }
}

TEST_P(Sens, RangesMatchTheClosedForm) {
  const Case c = GetParam();
  load(c.objsen, c.scaled);
  const double r2 = c.scaled ? 1000.0 : 1.0;
  std::vector<double> lo(4), hi(4);
  ASSERT_EQ(KLVrhssa(env, lp, 0, 3, lo.data(), hi.data()), 0);
  expect_pairs(lo, hi, {{2, INF}, {6, 18}, {12 * r2, 24 * r2}, {8, INF}});

  std::vector<double> a(4), b(4), e(4), g(4);
  ASSERT_EQ(KLVErangesa(env, lp, 0, 3, a.data(), b.data(), e.data(), g.data()), 0);
  expect_pairs(a, b, {{-INF, 2}, {-INF, 12}, {-INF, 18 * r2}, {-INF, 8}});
  expect_pairs(e, g, {{2, INF}, {6, 18}, {12 * r2, 24 * r2}, {8, INF}});

  std::vector<double> l1(3), l2(3), u1(3), u2(3);
  ASSERT_EQ(KLVboundsa(env, lp, 0, 2, l1.data(), l2.data(), u1.data(), u2.data()), 0);
  expect_pairs(l1, l2, {{-INF, 2}, {-INF, 6}, {-6, 6}});
  expect_pairs(u1, u2, {{2, INF}, {6, INF}, {0, INF}});

  std::vector<double> ol(3), oh(3);
  ASSERT_EQ(KLVobjsa(env, lp, 0, 2, ol.data(), oh.data()), 0);
  if (c.objsen == KLV_MAX)
    expect_pairs(ol, oh, {{0, 7.5}, {2, INF}, {-INF, 3.5}});
  else
    expect_pairs(ol, oh, {{-7.5, 0}, {-INF, -2}, {-3.5, INF}});
  EXPECT_EQ(errors, "");
}

// One basic column is ranged by a row of the inverse, two by one solve per
// nonbasic column (more than a quarter of the rows); both give one answer.
TEST_P(Sens, ObjectiveTraversalsAgree) {
  const Case c = GetParam();
  load(c.objsen, c.scaled);
  std::vector<double> lo(2), hi(2), l0(1), h0(1), l1(1), h1(1);
  ASSERT_EQ(KLVobjsa(env, lp, 0, 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(KLVobjsa(env, lp, 0, 0, l0.data(), h0.data()), 0);
  ASSERT_EQ(KLVobjsa(env, lp, 1, 1, l1.data(), h1.data()), 0);
  EXPECT_NEAR(lo[0], l0[0], 1e-12);
  EXPECT_NEAR(hi[0], h0[0], 1e-12);
  EXPECT_NEAR(lo[1], l1[0], 1e-12);
  EXPECT_NEAR(hi[1], h1[0], 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Models, Sens,
                         ::testing::Values(Case{"max", KLV_MAX, false}, Case{"min", KLV_MIN, false},
                                           Case{"max_scaled", KLV_MAX, true},
                                           Case{"min_scaled", KLV_MIN, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SensRefusals : Sens {};

TEST_F(SensRefusals, OnlyTheUpperPairWritesNothingElse) {
  load(KLV_MAX, false);
  double u1[3], u2[3];
  ASSERT_EQ(KLVboundsa(env, lp, 0, 2, nullptr, nullptr, u1, u2), 0);
  EXPECT_DOUBLE_EQ(u1[2], 0);
  EXPECT_DOUBLE_EQ(u2[2], INF);
  double half[3] = {-7, -7, -7};
  // A pair with one null array is not computed.
  ASSERT_EQ(KLVboundsa(env, lp, 0, 2, half, nullptr, u1, u2), 0);
  EXPECT_DOUBLE_EQ(half[0], -7);
}

TEST_F(SensRefusals, ChecksInOrder) {
  double lo[4], hi[4], x[4];
  // No solution yet.
  load(KLV_MAX, false, 0, 2, false);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, lo, hi), KLVERR_NO_SOLN);
  EXPECT_EQ(KLVobjsa(env, lp, 0, 0, lo, hi), KLVERR_NO_SOLN);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, nullptr, hi), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVErangesa(env, lp, 0, 0, lo, hi, x, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVboundsa(env, lp, 0, 0, lo, nullptr, nullptr, hi), KLVERR_NULL_POINTER);

  load(KLV_MAX, false);
  // One past the last row or column, and an empty interval.
  errors.clear();
  EXPECT_EQ(KLVrhssa(env, lp, 0, 4, lo, hi), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVobjsa(env, lp, 1, 3, lo, hi), KLVERR_INDEX_RANGE);
  EXPECT_EQ(KLVboundsa(env, lp, 2, 1, lo, hi, x, x), KLVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("Index is outside range"), std::string::npos);
  // An unbounded solution of the dual simplex has no ranges; one of the
  // primal simplex keeps them.
  load(KLV_MAX, false, KLV_STAT_UNBOUNDED, 2);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, lo, hi), KLVERR_NO_SENSIT);
  EXPECT_EQ(KLVobjsa(env, lp, 0, 0, lo, hi), KLVERR_NO_SENSIT);
  load(KLV_MAX, false, KLV_STAT_UNBOUNDED, 1);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, lo, hi), 0);
  EXPECT_EQ(KLVobjsa(env, lp, 0, 0, lo, hi), 0);
  // An infeasible one is ranged only on the right-hand side.
  load(KLV_MAX, false, KLV_STAT_INFEASIBLE, 1);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, lo, hi), 0);
  EXPECT_EQ(KLVobjsa(env, lp, 0, 0, lo, hi), KLVERR_NO_SENSIT);
  // Without a factor.
  load(KLV_MAX, false);
  lu_invalidate_factor(env, lp);
  EXPECT_EQ(KLVrhssa(env, lp, 0, 0, lo, hi), KLVERR_NO_LU_FACTOR);
}

}  // namespace

namespace {

// Row limits of a ranged row with a negative range value (the row lies
// between b + r and b) at its lower limit, beside 'L' and 'G' rows:
//   min 2 x1 - x2
//   r0: x1 + x2 <= 10;  r1: x2 - x1 <= 2;  r2: 1 <= x1 <= 5 (b 5, range -4);
//   r3: x1 + x2 >= 1
// Optimum x = (1, 3): r1 and the lower limit of r2 are tight.
TEST_F(SensRefusals, NegativeRangeRowLimits) {
  double obj[] = {2, -1};
  double rhs[] = {10, 2, 5, 1};
  char sense[] = "LLRG";
  double rng[] = {0, 0, -4, 0};
  int beg[] = {0, 4}, cnt[] = {4, 3};
  int ind[] = {0, 1, 2, 3, 0, 1, 3};
  double val[] = {1, -1, 1, 1, 1, 1, 1};
  double lb[] = {0, 0}, ub[] = {INF, INF};
  ASSERT_EQ(KLVcopylp(env, lp, 2, 4, KLV_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
  ASSERT_TRUE(kalvo_test::install_basis(env, lp, {1, 1}, {1, 0, 0, 1}, KLV_STAT_OPTIMAL, 2));
  std::vector<double> a(4), b(4), e(4), g(4);
  ASSERT_EQ(KLVErangesa(env, lp, 0, 3, a.data(), b.data(), e.data(), g.data()), 0);
  expect_pairs(a, b, {{-INF, 4}, {-INF, 2}, {0, 4}, {-INF, 4}});
  expect_pairs(e, g, {{4, INF}, {-1, 8}, {1, INF}, {4, INF}});
  std::vector<double> lo(4), hi(4);
  ASSERT_EQ(KLVrhssa(env, lp, 0, 3, lo.data(), hi.data()), 0);
  expect_pairs(lo, hi, {{4, INF}, {-1, 8}, {4, 8}, {-INF, 4}});
}

}  // namespace
