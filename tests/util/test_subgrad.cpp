#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/subgrad.h"
#include "support/env_fixture.h"

namespace {

using Subgrad = kalvo_test::EnvTest;

// f(x) = -sum (x_j - c_j)^2, whose gradient is a subgradient.
struct Quadratic {
  std::vector<double> c;
  int calls = 0;
};
int eval_quadratic(void *data, int n, const double *x, const char *, double *g, double *v,
                   detclock *) {
  auto *q = (Quadratic *)data;
  q->calls++;
  double s = 0;
  for (int j = 0; j < n; j++) {
    g[j] = -2 * (x[j] - q->c[j]);
    s += (x[j] - q->c[j]) * (x[j] - q->c[j]);
  }
  *v = -s;
  return 0;
}

struct Scripted {
  std::vector<double> values;  // value at each call (repeats the last)
  std::vector<double> grad;
  int calls = 0;
  int fail_at = -1;
};
int eval_scripted(void *data, int n, const double *, const char *, double *g, double *v,
                  detclock *) {
  auto *s = (Scripted *)data;
  if (s->calls == s->fail_at) return 4242;
  size_t k = std::min<size_t>((size_t)s->calls, s->values.size() - 1);
  *v = s->values[k];
  for (int j = 0; j < n; j++) g[j] = s->grad[j];
  s->calls++;
  return 0;
}

}  // namespace

TEST_F(Subgrad, ZeroIterationsChangeNothing) {
  Quadratic q{{1.0, 2.0}};
  double x[2] = {5.0, 6.0}, best = 0, factor = 0.3;
  EXPECT_EQ(subgradient_ascent(env, eval_quadratic, &q, 2, x, "FF", 0.0, &best, &factor, 0), 0);
  EXPECT_EQ(best, -1e75);
  EXPECT_EQ(x[0], 5.0);
  EXPECT_EQ(x[1], 6.0);
  EXPECT_EQ(q.calls, 0);
  EXPECT_EQ(factor, 0.3);
}

TEST_F(Subgrad, ZeroSubgradientStopsAfterOneEvaluation) {
  Scripted s{{3.0}, {0.0, 0.0}};
  double x[2] = {1.0, 1.0}, best = 0;
  EXPECT_EQ(subgradient_ascent(env, eval_scripted, &s, 2, x, nullptr, 10.0, &best, nullptr, 100), 0);
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(best, 3.0);
}

TEST_F(Subgrad, ClimbsTowardsTheMaximum) {
  Quadratic q{{1.0, -2.0, 0.5}};
  double x[3] = {0, 0, 0}, best = 0, factor = 0.1;
  uint64_t before = env_clock(env)->counter;
  EXPECT_EQ(subgradient_ascent(env, eval_quadratic, &q, 3, x, "FFF", 0.0, &best, &factor, 500), 0);
  EXPECT_GT(best, -0.05);
  EXPECT_NEAR(x[0], 1.0, 0.2);
  EXPECT_NEAR(x[1], -2.0, 0.2);
  EXPECT_GT(env_clock(env)->counter - before, 0u);
}

TEST_F(Subgrad, SignRulesHoldTheBound) {
  // The maximum lies at negative x0 and positive x1, but x0 must stay >= 0 and
  // x1 <= 0: both stay at 0.
  Quadratic q{{-1.0, 1.0, 2.0}};
  double x[3] = {0.0, 0.0, 0.0}, best = 0;
  EXPECT_EQ(subgradient_ascent(env, eval_quadratic, &q, 3, x, "PNF", 0.0, &best, nullptr, 200), 0);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(x[2], 2.0, 0.2);
}

TEST_F(Subgrad, StepFactorFollowsTheOscillation) {
  struct Case {
    std::vector<double> values;
    double factor_in, factor_out;
  } cases[] = {
      {{0.0, -10.0, 0.0, -10.0}, 0.08, 0.04},  // varies by more than 10 %: halved
      {{5.0}, 0.02, 0.03},                     // steady: raised by half
      {{5.0}, 0.09, 0.1},                      // ... but never above 0.1
      {{10.0, 9.95}, 0.02, 0.02},              // in between: kept
  };
  for (const auto &c : cases) {
    std::vector<double> values;
    for (int k = 0; k < 21; k++) values.push_back(c.values[k % c.values.size()]);
    Scripted s{values, {1.0}};
    double x[1] = {0.0}, best = 0, factor = c.factor_in;
    EXPECT_EQ(subgradient_ascent(env, eval_scripted, &s, 1, x, "F", 100.0, &best, &factor, 21), 0);
    EXPECT_EQ(s.calls, 21);
    EXPECT_DOUBLE_EQ(factor, c.factor_out);
  }
}

TEST_F(Subgrad, EvaluationErrorEndsTheRun) {
  Scripted s{{1.0, 2.0}, {1.0}};
  s.fail_at = 2;
  double x[1] = {0.0}, best = 0;
  EXPECT_EQ(subgradient_ascent(env, eval_scripted, &s, 1, x, "F", 100.0, &best, nullptr, 50), 4242);
  EXPECT_EQ(best, 2.0);  // the best found so far is given back
  EXPECT_NE(x[0], 0.0);
}

TEST_F(Subgrad, TerminateFlagStopsWithMipStatus) {
  volatile int flag = 1;
  env->pgen->terminate_flag = &flag;
  Scripted s{{1.0}, {1.0}};
  double x[1] = {0.0}, best = 0;
  EXPECT_EQ(subgradient_ascent(env, eval_scripted, &s, 1, x, "F", 100.0, &best, nullptr, 50),
            114);  // the MIP status of an abort without an integer solution
  EXPECT_EQ(s.calls, 0);
  env->pgen->terminate_flag = nullptr;
}

TEST_F(Subgrad, NoMemoryBeforeAnyEvaluation) {
  Scripted s{{1.0}, {1.0}};
  double x[1] = {4.0}, best = 0;
  EXPECT_EQ(subgradient_ascent(env, eval_scripted, &s, -1, x, "F", 1.0, &best, nullptr, 5),
            KLVERR_NO_MEMORY);
  EXPECT_EQ(best, -1e75);
  EXPECT_EQ(x[0], 4.0);
  EXPECT_EQ(s.calls, 0);
}
