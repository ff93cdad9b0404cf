// Primal pricing: every rule of KLV_PARAM_PPRIIND reaches the optimum of a
// few small LPs, and the candidate heap of the weighted rules gives the same
// entering variable as a choice from freshly computed keys after a sequence
// of reported changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/solver_env.h"

namespace {

struct SmallLp {
  const char *name;
  int objsense;
  std::vector<double> obj, rhs;
  const char *sense;
  // Dense rows of A.
  std::vector<std::vector<double>> rows;
  std::vector<double> lb, ub;
  double optimum;
};

// A deterministic generator for the larger instances.
struct Lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(s >> 11) / 9007199254740992.0;
  }
};

SmallLp random_packing(int m, int n, uint64_t seed) {
  SmallLp p{"packing", KLV_MAX, {}, {}, nullptr, {}, {}, {}, NAN};
  Lcg g{seed};
  p.obj.resize(n);
  for (double &c : p.obj) c = 1.0 + std::floor(9.0 * g.next());
  p.rows.assign(m, std::vector<double>(n, 0.0));
  for (auto &r : p.rows)
    for (double &a : r)
      if (g.next() < 0.3) a = 1.0 + std::floor(5.0 * g.next());
  p.rhs.assign(m, 20.0);
  static std::string senses;
  senses.assign(m, 'L');
  p.sense = senses.c_str();
  p.lb.assign(n, 0.0);
  p.ub.assign(n, 4.0);
  return p;
}

const SmallLp kCases[] = {
    // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: (3, 1) gives 11.
    {"corner", KLV_MAX, {3, 2}, {4, 6}, "LL", {{1, 1}, {1, 3}}, {0, 0}, {3, KLV_INFBOUND}, 11},
    // min x + y with x + 2y >= 4, 3x + y >= 6 and a free z tied to x - y: 2.8 at (1.6, 1.2).
    {"free var",
     KLV_MIN,
     {1, 1, 0},
     {4, 6, 0},
     "GGE",
     {{1, 2, 0}, {3, 1, 0}, {1, -1, -1}},
     {0, 0, -KLV_INFBOUND},
     {KLV_INFBOUND, KLV_INFBOUND, KLV_INFBOUND},
     2.8},
    // Degenerate vertex: min -x - y, x + y <= 2, x - y <= 0, -x + y <= 0, x <= 1: -2.
    {"degenerate",
     KLV_MIN,
     {-1, -1},
     {2, 0, 0},
     "LLL",
     {{1, 1}, {1, -1}, {-1, 1}},
     {0, 0},
     {1, KLV_INFBOUND},
     -2},
    // Ranged and equality rows with boxed variables: min x - y, x + y = 3, 1 <= y <= 2: -1.
    {"boxed", KLV_MIN, {1, -1}, {3}, "E", {{1, 1}}, {0, 1}, {5, 2}, -1},
};

KLVLPptr load(KLVENVptr env, const SmallLp &c) {
  return kalvo_test::load_dense_lp(env, c.name, c.objsense, c.obj, c.rhs, c.sense, c.rows, c.lb, c.ub);
}

using Env = kalvo_test::SolverEnv;

double solve(KLVENVptr env, const SmallLp &c, int rule, int *solstat) {
  KLVsetintparam(env, KLV_PARAM_PPRIIND, rule);
  KLVLPptr lp = load(env, c);
  double obj = NAN;
  *solstat = -1;
  if (lp && KLVprimopt(env, lp) == 0) {
    *solstat = KLVgetstat(env, lp);
    KLVgetobjval(env, lp, &obj);
  }
  KLVfreeprob(env, &lp);
  return obj;
}

TEST(PrimalPricing, EveryRuleReachesTheOptimum) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  // Reference optimum of the generated packing problem from the dual simplex.
  SmallLp packing = random_packing(25, 70, 7);
  {
    KLVLPptr lp = load(e.env, packing);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(KLVdualopt(e.env, lp), 0);
    ASSERT_EQ(KLVgetstat(e.env, lp), KLV_STAT_OPTIMAL);
    KLVgetobjval(e.env, lp, &packing.optimum);
    KLVfreeprob(e.env, &lp);
  }
  std::vector<const SmallLp *> cases;
  for (const SmallLp &c : kCases) cases.push_back(&c);
  cases.push_back(&packing);
  for (int rule : {PRIMAL_RULE_PARTIAL, PRIMAL_RULE_AUTO, PRIMAL_RULE_DEVEX, PRIMAL_RULE_STEEP,
                   PRIMAL_RULE_STEEPQSTART, PRIMAL_RULE_FULL}) {
    for (const SmallLp *c : cases) {
      int solstat = 0;
      const double obj = solve(e.env, *c, rule, &solstat);
      EXPECT_EQ(solstat, KLV_STAT_OPTIMAL) << c->name << " rule " << rule;
      EXPECT_NEAR(obj, c->optimum, 1e-7 * (1 + std::fabs(c->optimum))) << c->name << " rule " << rule;
    }
  }
}

TEST(PrimalPricing, HeapChoiceMatchesFreshChoiceAfterUpdates) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  SmallLp packing = random_packing(30, 200, 11);
  KLVsetintparam(e.env, KLV_PARAM_PPRIIND, PRIMAL_RULE_DEVEX);
  KLVsetintparam(e.env, KLV_PARAM_ITLIM, 4);
  KLVLPptr handle = load(e.env, packing);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, handle), 0);
  klvlp *lp = reinterpret_cast<klvlp *>(handle);
  ASSERT_NE(lp->price_primal, nullptr);
  ASSERT_NE(lp->price_primal->ext, nullptr);
  ASSERT_NE(lp->splx, nullptr);
  price_primal_ext *x = lp->price_primal->ext;
  ASSERT_EQ(x->weights_on, 1);
  klvenv *ienv = reinterpret_cast<klvenv *>(e.env);
  price_compute_duals(lp, env_clock(ienv));
  const int nv = lp->data->ncols_work;
  // Reports arrive from here on: the choice runs over the heap, which switches
  // from scanning to heap mode once few entries change per choice.
  int none = -1;
  price_primal_note_changed(e.env, lp, 0, &none);
  Lcg g{5};
  int compared = 0;
  // Most rounds only report changes and choose; every 25th round the choice
  // is compared with one from freshly computed keys (rare enough that the
  // selector stays in heap mode).
  for (int round = 1; round <= 200; round++) {
    int changed[2];
    int count = 0;
    for (int k = 0; k < 2; k++) {
      const int j = (int)(g.next() * nv) % nv;
      if (lp->splx->cstatus[j] == 1) continue;
      x->weight[j] = 1.0 + 50.0 * g.next();
      changed[count++] = j;
    }
    price_primal_note_changed(e.env, lp, count, changed);
    const int choice = price_primal_select(e.env, lp, x->opt_tol);
    ASSERT_GE(choice, -1) << "round " << round;
    if (round % 25 != 0) continue;
    price_primal_invalidate(lp);
    const int fresh = price_primal_select(e.env, lp, x->opt_tol);
    EXPECT_EQ(choice, fresh) << "round " << round;
    compared += choice >= 0;
  }
  EXPECT_GT(compared, 0);
  KLVfreeprob(e.env, &handle);
}

// Among equal scores the lowest variable wins, whether the selector scans
// its keys or answers from its heap: the choice never depends on the form.
TEST(PrimalPricing, EqualScoresGoToTheLowestVariableInBothForms) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  // Equal objective coefficients: with zero duals every nonbasic column at
  // its lower bound has the same reduced cost.
  SmallLp packing = random_packing(30, 200, 13);
  for (double &c : packing.obj) c = 2.0;
  KLVsetintparam(e.env, KLV_PARAM_PPRIIND, PRIMAL_RULE_DEVEX);
  KLVsetintparam(e.env, KLV_PARAM_ITLIM, 3);
  KLVLPptr handle = load(e.env, packing);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(KLVprimopt(e.env, handle), 0);
  klvlp *lp = reinterpret_cast<klvlp *>(handle);
  ASSERT_NE(lp->price_primal, nullptr);
  price_primal_ext *x = lp->price_primal->ext;
  ASSERT_NE(x, nullptr);
  const int nv = lp->data->ncols_work;
  // Nonbasic structural columns at their lower bounds.
  std::vector<int> at_lower;
  for (int j = 0; j < lp->data->ncols; j++)
    if (lp->splx->cstatus[j] == 0) at_lower.push_back(j);
  ASSERT_GE(at_lower.size(), 6u);
  ASSERT_EQ(lp->price_primal->phase, 2);
  for (int i = 0; i < lp->data->nrows; i++) lp->splx->y[i] = 0.0;
  auto equal_scores = [&](int from) {
    // Every weight alike; the tied candidates are every other column at its
    // lower bound (the rest are marked out of pricing).
    for (int j = 0; j < nv; j++) {
      x->dj[j] = price_primal_exact_dj(lp, j);
      x->weight[j] = 1.0;
    }
    for (size_t k = 0; k < at_lower.size(); k++)
      lp->splx_work->colmarks[at_lower[k]] = (int)(k % 2) == from ? 0 : SPLX_MARK_REJECTED;
    price_primal_invalidate(lp);
  };
  for (int from : {0, 1}) {
    equal_scores(from);
    // Scan form (fresh keys).
    EXPECT_EQ(price_primal_select(e.env, lp, 1e-6), at_lower[(size_t)from]);
    // Many selections with few reported changes move the selector to its
    // heap; the tie is then broken from the heap.
    for (int round = 0; round < 120; round++) {
      const int j = at_lower[(size_t)from];
      price_primal_note_changed(e.env, lp, 1, &j);
      ASSERT_EQ(price_primal_select(e.env, lp, 1e-6), at_lower[(size_t)from]) << round;
    }
    // The lowest one leaves the candidates: the next tied one wins.
    const int first = at_lower[(size_t)from];
    lp->splx_work->colmarks[first] = SPLX_MARK_REJECTED;
    price_primal_note_changed(e.env, lp, 1, &first);
    EXPECT_EQ(price_primal_select(e.env, lp, 1e-6), at_lower[(size_t)from + 2]);
    // Back among the candidates after a later tied one was reported: the
    // lower one wins again.
    lp->splx_work->colmarks[first] = 0;
    const int last = at_lower[at_lower.size() - 1 - (size_t)(1 - from)];
    price_primal_note_changed(e.env, lp, 1, &last);
    price_primal_note_changed(e.env, lp, 1, &first);
    EXPECT_EQ(price_primal_select(e.env, lp, 1e-6), first);
  }
  for (size_t k = 0; k < at_lower.size(); k++) lp->splx_work->colmarks[at_lower[k]] = 0;
  KLVfreeprob(e.env, &handle);
}

}  // namespace
