// Crossover on netlib models from the optimal point that KLVlpopt finds: a
// superbasis from the start values, then crossover; the basis reached is
// optimal (its basic solution feasible with the optimal objective, its
// reduced costs dual feasible).  Skipped without the shared data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basis_fixture.h"
#include "env/detclock.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/superbasis.h"
#include "support/solver_env.h"

namespace {

const std::string kData = std::string(KALVO_SHARED_DATA) + "/netlib/";

struct Case {
  const char *model;
  bool dual;  // dual superbasis and dual crossover, else the primal ones
};

struct CrossoverNetlib : ::testing::TestWithParam<Case>, kalvo_test::SolverEnv {};

// An optimal primal-dual point of a model: column values, row duals, row
// values (slacks) and reduced costs, with the objective.
struct Point {
  std::vector<double> x, pi, slack, dj;
  double obj = 0;
};

// What crossover left on the problem, measured at the problem's own bounds
// and unshifted costs: the largest bound violation of the basic solution,
// the largest dual infeasibility of a nonbasic variable, the objective of the
// basic solution, and the state's two feasibility flags.
struct Outcome {
  double pinf = 0, dinf = 0, objective = 0;
  int pfeas = -1, dfeas = -1;
  int superbasics = 0;
  bool ok = false;
};

Outcome measure(KLVENVptr env, KLVLPptr lp2) {
  Outcome o;
  splx_state *s = lp2->splx;
  const lp_data *d = lp2->data;
  const int m = d->nrows, n = d->ncols;
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  std::vector<double> v(d->ncols_work, 0.0), rhs(m), xb(m), cb(m), y(m);
  auto lower = [&](int j) { return j < d->ncols_rng ? d->lb[j] : 0.0; };
  auto upper = [&](int j) { return j < d->ncols_rng ? d->ub[j] : (j < d->ncols_slk ? 1e20 : 0.0); };
  for (int j = 0; j < d->ncols_work; j++) {
    if (s->cstatus[j] == KLV_AT_LOWER) v[j] = lower(j);
    if (s->cstatus[j] == KLV_AT_UPPER) v[j] = upper(j);
    if (s->cstatus[j] == KLV_FREE_SUPER) {
      // A superbasic variable stands at its value in the superbasic set.
      o.superbasics++;
      const int k = splx_indexset_find(&s->psuper, j);
      if (k >= 0) v[j] = s->psuper.values[k];
    }
  }
  auto column = [&](int j, auto &&f) {
    if (j < d->ncols_rng) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        f(d->matind[k], d->matval[k]);
    } else {
      f(d->slack_row[j - d->ncols_rng], d->slack_val[j - d->ncols_rng]);
    }
  };
  for (int i = 0; i < m; i++) rhs[i] = d->rhs[i];
  for (int j = 0; j < d->ncols_work; j++)
    if (s->cstatus[j] != KLV_BASIC && v[j] != 0.0)
      column(j, [&](int i, double a) { rhs[i] -= a * v[j]; });
  lu_ftran_dense(lp2->factor, xb.data(), rhs.data(), env_clock(env));
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    v[j] = xb[p];
    o.pinf = std::max({o.pinf, lower(j) - xb[p], xb[p] - upper(j)});
    cb[p] = j < n ? sense * d->obj[j] : 0.0;
  }
  for (int j = 0; j < n; j++) o.objective += d->obj[j] * v[j];
  lu_btran_dense(lp2->factor, y.data(), cb.data(), env_clock(env));
  for (int j = 0; j < d->ncols_slk; j++) {
    const int st = s->cstatus[j];
    if (st == KLV_BASIC || upper(j) - lower(j) < 1e-10) continue;
    double dj = j < n ? sense * d->obj[j] : 0.0;
    column(j, [&](int i, double a) { dj -= y[i] * a; });
    if (st == KLV_AT_UPPER) dj = -dj;
    o.dinf = std::max(o.dinf, -dj);
  }
  double offset = 0.0;
  KLVgetobjoffset(env, lp2, &offset);
  o.objective += offset;
  o.pfeas = s->pfeas;
  o.dfeas = s->dfeas;
  o.ok = true;
  return o;
}

// The optimal point found by an optimizer (KLVlpopt, KLVprimopt or KLVdualopt).
bool solve(kalvo_test::SolverEnv &se, const std::string &path,
           int (*opt)(KLVCENVptr, KLVLPptr), Point *pt) {
  KLVLPptr lp = se.read(path);
  const bool ok = opt(se.env, lp) == 0 && KLVgetstat(se.env, lp) == KLV_STAT_OPTIMAL;
  const int m = KLVgetnumrows(se.env, lp), n = KLVgetnumcols(se.env, lp);
  pt->x.assign(n, 0);
  pt->dj.assign(n, 0);
  pt->pi.assign(m, 0);
  pt->slack.assign(m, 0);
  int stat = 0;
  const bool got = ok && KLVsolution(se.env, lp, &stat, &pt->obj, pt->x.data(), pt->pi.data(),
                                     pt->slack.data(), pt->dj.data()) == 0;
  KLVfreeprob(se.env, &lp);
  return got;
}

// Superbasis from the point and crossover (primal or dual) on a new copy of
// the model, with the simplex record of the calling method in place as its
// driver has it; the outcome is measured on the basis reached.  Crossover
// gives the problem back with the caller's record and without the record of
// the other method that its second phase ran on.
Outcome cross(kalvo_test::SolverEnv &se, const std::string &path, const Point &pt, bool dual) {
  KLVLPptr lp2 = se.read(path);
  Outcome o;
  EXPECT_EQ(KLVcopystart(se.env, lp2, nullptr, nullptr, pt.x.data(), pt.slack.data(),
                         pt.dj.data(), pt.pi.data()),
            0);
  if (!kalvo_test::prepare_state(se.env, lp2, dual ? 2 : 1)) {
    KLVfreeprob(se.env, &lp2);
    return o;
  }
  splx_state *s = lp2->splx;
  int stopped = 0;
  int st;
  if (dual) {
    EXPECT_EQ(dual_work_prepare(se.env, lp2), 0);
    dual_work *own = lp2->dual_work;
    EXPECT_EQ(basis_build_dual_superbasis(se.env, lp2, s->cstatus, s->head), 0);
    st = crossover_dual(se.env, lp2, &stopped);
    EXPECT_EQ(lp2->dual_work, own);
    EXPECT_EQ(lp2->price_primal, nullptr);
  } else {
    EXPECT_EQ(price_primal_work_create(se.env, lp2), 0);
    price_primal_work *own = lp2->price_primal;
    if (own) {
      price_primal_setup_limits(se.env, lp2, 0);
      splx_primal_load_bounds(lp2);
    }
    EXPECT_EQ(basis_build_primal_superbasis(se.env, lp2, s->cstatus, s->head), 0);
    st = crossover_primal(se.env, lp2, &stopped);
    EXPECT_EQ(lp2->price_primal, own);
    EXPECT_EQ(lp2->dual_work, nullptr);
  }
  EXPECT_EQ(st, 0);
  EXPECT_EQ(stopped, 0);
  if (st == 0) o = measure(se.env, lp2);
  KLVfreeprob(se.env, &lp2);
  return o;
}

TEST_P(CrossoverNetlib, OptimalPointGivesAnOptimalBasis) {
  const Case c = GetParam();
  const std::string path = kData + c.model + ".mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  Point pt;
  ASSERT_TRUE(solve(*this, path, KLVlpopt, &pt));
  const Outcome o = cross(*this, path, pt, c.dual);
  ASSERT_TRUE(o.ok);
  // The basis reached: its basic solution (every nonbasic variable at a
  // bound) is feasible and has the optimal objective, and its reduced costs
  // at the unshifted costs are dual feasible.
  EXPECT_EQ(o.superbasics, 0);
  EXPECT_NEAR(o.objective, pt.obj, 1e-6 * (1 + std::fabs(pt.obj)));
  EXPECT_LE(o.pinf, 1e-6);
  EXPECT_LE(o.dinf, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Models, CrossoverNetlib,
    ::testing::Values(
        Case{"afiro", false}, Case{"afiro", true}, Case{"sc50a", false}, Case{"sc50a", true},
        Case{"adlittle", false}, Case{"adlittle", true}, Case{"blend", false}, Case{"blend", true},
        Case{"share2b", false}, Case{"share2b", true}, Case{"boeing2", false},
        Case{"boeing2", true}, Case{"sc105", false}, Case{"sc105", true}, Case{"stocfor1", false},
        Case{"stocfor1", true}, Case{"scagr7", false}, Case{"scagr7", true}, Case{"recipe", false},
        Case{"recipe", true}, Case{"lotfi", false}, Case{"lotfi", true}, Case{"vtpbase", false},
        Case{"vtpbase", true}, Case{"share1b", false}, Case{"share1b", true},
        Case{"scorpion", false}, Case{"scorpion", true}, Case{"bore3d", false},
        Case{"bore3d", true}, Case{"israel", false}, Case{"israel", true}, Case{"brandy", false},
        Case{"brandy", true}, Case{"capri", false}, Case{"capri", true}, Case{"e226", false},
        Case{"e226", true}, Case{"agg", false}, Case{"agg", true}, Case{"bandm", false},
        Case{"bandm", true}, Case{"degen2", false}, Case{"degen2", true}, Case{"finnis", false},
        Case{"finnis", true}, Case{"kb2", false}, Case{"kb2", true}),
    [](const auto &info) {
      return std::string(info.param.model) + (info.param.dual ? "_dual" : "_primal");
    });

}  // namespace

namespace {

// degen2 has many optimal vertices.  Crossover from the vertices that the
// primal and the dual simplex reach, from points between them (optimal too,
// but not basic) and from pairs of the primal values of one with the duals of
// the other reaches an optimal basis, and the state's feasibility flags say
// so.  From a start whose duals are not optimal the basis reached is not dual
// feasible (nor, after the exchanges of the dual push, always primal
// feasible); the flags say what it is, and the simplex that follows
// crossover finishes the solve.
struct CrossoverDegenerate : ::testing::Test, kalvo_test::SolverEnv {};

TEST_F(CrossoverDegenerate, EveryOptimalStartOfDegen2GivesAnOptimalBasis) {
  const std::string path = kData + "degen2.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  Point vp, vd;
  ASSERT_TRUE(solve(*this, path, KLVprimopt, &vp));
  ASSERT_TRUE(solve(*this, path, KLVdualopt, &vd));
  auto mix = [](const Point &a, const Point &b, double t) {
    Point r = a;
    auto blend = [t](std::vector<double> &u, const std::vector<double> &v) {
      for (size_t k = 0; k < u.size(); k++) u[k] = (1 - t) * u[k] + t * v[k];
    };
    blend(r.x, b.x);
    blend(r.pi, b.pi);
    blend(r.slack, b.slack);
    blend(r.dj, b.dj);
    return r;
  };
  // Any primal optimum with any dual optimum is an optimal pair.
  auto pair = [](const Point &primal, const Point &duals) {
    Point r = primal;
    r.pi = duals.pi;
    r.dj = duals.dj;
    return r;
  };
  const struct {
    const char *name;
    Point pt;
  } points[] = {{"primal vertex", vp},
                {"dual vertex", vd},
                {"midpoint", mix(vp, vd, 0.5)},
                {"quarter", mix(vp, vd, 0.25)},
                {"primal values, dual duals", pair(vp, vd)},
                {"dual values, primal duals", pair(vd, vp)}};
  for (const auto &p : points)
    for (bool dual : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (dual ? ", dual crossover" : ", primal crossover"));
      const Outcome o = cross(*this, path, p.pt, dual);
      ASSERT_TRUE(o.ok);
      EXPECT_EQ(o.superbasics, 0);
      EXPECT_NEAR(o.objective, vp.obj, 1e-6 * (1 + std::fabs(vp.obj)));
      EXPECT_LE(o.pinf, 1e-6);
      EXPECT_LE(o.dinf, 1e-6);
      EXPECT_EQ(o.pfeas, 1);
      EXPECT_EQ(o.dfeas, 1);
    }
}

TEST_F(CrossoverDegenerate, DualInfeasibleBasisIsReportedAndFinishedBySimplex) {
  const std::string path = kData + "degen2.mps.gz";
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) GTEST_SKIP() << "no " << path;
  Point vp;
  ASSERT_TRUE(solve(*this, path, KLVprimopt, &vp));
  // The optimal values with zero duals: reduced costs are the costs, some
  // of them negative at columns on their lower bound.
  Point start = vp;
  KLVLPptr lp = read(path);
  ASSERT_EQ(KLVgetobj(env, lp, start.dj.data(), 0, (int)start.dj.size() - 1), 0);
  KLVfreeprob(env, &lp);
  std::fill(start.pi.begin(), start.pi.end(), 0.0);
  const Outcome o = cross(*this, path, start, false);
  ASSERT_TRUE(o.ok);
  // The flags tell what the basis is.
  EXPECT_GT(o.dinf, 1e-6);
  EXPECT_EQ(o.dfeas, 0);
  EXPECT_EQ(o.pfeas, o.pinf <= 1e-6 ? 1 : 0);
  // Through the primal simplex: crossover, then the simplex from its basis.
  lp = read(path);
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, nullptr, start.x.data(), start.slack.data(),
                         start.dj.data(), start.pi.data()),
            0);
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  EXPECT_EQ(KLVgetstat(env, lp), KLV_STAT_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(KLVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, vp.obj, 1e-6 * (1 + std::fabs(vp.obj)));
  KLVfreeprob(env, &lp);
}

}  // namespace
