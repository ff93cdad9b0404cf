// Primal rule parts: their signed working costs follow the statuses, marks,
// phase and objective sense; the reduced costs computed from them equal the
// exact ones; the row-wise matrix the set-up makes follows the primal's
// basis changes; the candidate heap ranks by score times bias weight.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/primal_stopped.h"

namespace {

using kalvo_test::PrimalPricingRun;
using kalvo_test::Stopped;
using PrimalRuleParts = PrimalPricingRun;

struct RuleCase {
  int rule;
  int slot;
};
constexpr RuleCase kRules[] = {
    {PRIMAL_RULE_DEVEX, PRICE_PART_DEVEX},
    {PRIMAL_RULE_FULL, PRICE_PART_FULL},
    {PRIMAL_RULE_STEEP, PRICE_PART_STEEP},
};

// The signed working cost the rules keep for j.
double expected_cost(const klvlp *lp, int j) {
  const lp_data *d = lp->data;
  const int st = lp->splx->cstatus[j];
  const splx_work *w = lp->splx_work;
  if (st == 1 || j >= d->ncols_slk) return SPLX_EXCLUDED;
  if (w->colmarks && j < w->ncolmarks && w->colmarks[j] != 0) return SPLX_EXCLUDED;
  if (lp->price_primal->phase != 2 || j >= d->ncols) return 0.0;
  const double c = d->objsen == 1 ? d->obj[j] : -d->obj[j];
  return st == 2 ? -c : c;
}

void expect_costs(const klvlp *lp, const price_rule_part *pt, const char *what) {
  for (int j = 0; j < lp->data->ncols_work; j++)
    ASSERT_EQ(pt->signed_costs[j], expected_cost(lp, j)) << what << " var " << j;
}

TEST_F(PrimalRuleParts, SignedCostsFollowStatusesMarksPhaseAndSense) {
  for (const RuleCase &rc : kRules) {
    Stopped &s = stop("afiro", rc.rule, 8);
    klvlp *lp = s.lp;
    price_rule_part *pt = s.part(rc.slot);
    ASSERT_NE(pt, nullptr) << rc.rule;
    detclock *clock = env_clock(s.ienv);
    lp->price_primal->phase = 2;
    ASSERT_EQ(price_init_primal_signed_costs(lp, clock), lp->splx_work->colmarks);
    expect_costs(lp, pt, "phase 2");
    // A nonbasic structural column with a nonzero cost.
    int j = -1;
    for (int k = 0; k < lp->data->ncols && j < 0; k++)
      if (lp->splx->cstatus[k] == 0 && lp->data->obj[k] != 0) j = k;
    ASSERT_GE(j, 0);
    // Rejected: excluded; readmitted: priced again.
    lp->splx_work->colmarks[j] = SPLX_MARK_REJECTED;
    lp->splx_work->col_marks_active = 1;
    splx_refresh_signed_cost(lp, j);
    EXPECT_EQ(pt->signed_costs[j], SPLX_EXCLUDED);
    splx_readmit_rejected(lp, clock);
    EXPECT_EQ(lp->splx_work->colmarks[j], 0);
    EXPECT_EQ(pt->signed_costs[j], lp->data->obj[j]);
    // At its upper bound the cost changes sign; basic it is excluded.
    lp->splx->cstatus[j] = 2;
    splx_refresh_signed_cost(lp, j);
    EXPECT_EQ(pt->signed_costs[j], -lp->data->obj[j]);
    lp->splx->cstatus[j] = 0;
    splx_refresh_signed_cost(lp, j);
    // Maximisation: a variable at its lower bound costs -c.
    lp->data->objsen = -1;
    price_init_primal_signed_costs(lp, clock);
    expect_costs(lp, pt, "max");
    EXPECT_EQ(pt->signed_costs[j], -lp->data->obj[j]);
    lp->data->objsen = 1;
    // Phase 1: every nonbasic unmarked variable costs 0.
    lp->price_primal->phase = 1;
    price_init_primal_signed_costs(lp, clock);
    expect_costs(lp, pt, "phase 1");
    EXPECT_EQ(pt->signed_costs[j], 0.0);
    lp->price_primal->phase = 2;
  }
}

// The reduced costs the weighted rules compute from their signed costs are
// the exact ones from the duals, for variables at either bound, marked ones
// and logicals alike.
TEST_F(PrimalRuleParts, ReducedCostsEqualTheExactOnes) {
  struct Case {
    const char *model;
    int itlim;
  } cases[] = {{"afiro", 10}, {"recipe", 25}, {"scsd1", 30}};
  for (const Case &c : cases) {
    for (const RuleCase &rc : kRules) {
      Stopped &s = stop(c.model, rc.rule, c.itlim);
      klvlp *lp = s.lp;
      ASSERT_NE(s.part(rc.slot), nullptr) << c.model;
      const int n = lp->data->ncols_work;
      // One nonbasic structural column marked out of pricing.
      int marked = -1;
      for (int j = 0; j < lp->data->ncols && marked < 0; j++)
        if (lp->splx->cstatus[j] != 1 && lp->splx_work->colmarks[j] == 0) marked = j;
      ASSERT_GE(marked, 0);
      lp->splx_work->colmarks[marked] = SPLX_MARK_REJECTED;
      price_compute_duals(lp, env_clock(s.ienv));
      for (int j = 0; j < n; j++) {
        if (lp->splx->cstatus[j] == 1) {
          EXPECT_EQ(s.x()->dj[j], 0.0) << j;
          continue;
        }
        const double e = price_primal_exact_dj(lp, j);
        EXPECT_NEAR(s.x()->dj[j], e, 1e-12 * (1 + std::fabs(e)))
            << c.model << " rule " << rc.rule << " var " << j;
      }
      lp->splx_work->colmarks[marked] = 0;
    }
  }
}

// The set-up of a weighted rule makes the problem's row-wise matrix of the
// nonbasic columns; after the iterations of the run it still holds exactly
// the nonbasic columns (negated at their upper bound) and logicals.
TEST_F(PrimalRuleParts, RowMatrixFollowsThePrimalBasis) {
  for (const char *model : {"afiro", "sc50a", "recipe"}) {
    for (const RuleCase &rc : kRules) {
      Stopped &s = stop(model, rc.rule, 15);
      const klvlp *lp = s.lp;
      const lp_data *d = lp->data;
      const price_row_matrix *rm = lp->price_rowmat;
      ASSERT_NE(rm, nullptr) << model << " rule " << rc.rule;
      ASSERT_EQ(rm->valid, 1);
      ASSERT_EQ(rm->partitions, 0);
      const int *st = lp->splx->cstatus;
      const int *marks = lp->splx_work->colmarks;
      std::vector<std::set<std::pair<int, double>>> want((size_t)d->nrows);
      for (int j = 0; j < d->ncols_rng; j++) {
        if (st[j] == 1 || (marks && marks[j] == SPLX_MARK_FIXED)) continue;
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
          want[(size_t)d->matind[k]].insert({j, st[j] == 2 ? -d->matval[k] : d->matval[k]});
      }
      for (int j = d->ncols_rng; j < d->ncols_slk; j++)
        if (st[j] != 1)
          want[(size_t)d->slack_row[j - d->ncols_rng]].insert({j, d->slack_val[j - d->ncols_rng]});
      for (int i = 0; i < d->nrows; i++) {
        std::set<std::pair<int, double>> have;
        for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
          have.insert({rm->col_index[p], rm->value[p]});
        EXPECT_EQ(have, want[(size_t)i]) << model << " rule " << rc.rule << " row " << i;
      }
    }
  }
}

// The candidate heap keys the rule's scores by the bias weights: with
// uneven weights the choice is the candidate whose score times weight is
// largest, in the scan form and in the heap form.
TEST_F(PrimalRuleParts, ChoiceRanksScoresTimesBiasWeights) {
  Stopped &s = stop("scsd1", PRIMAL_RULE_FULL, 20);
  klvlp *lp = s.lp;
  price_primal_ext *x = s.x();
  price_rule_part *pt = s.part(PRICE_PART_FULL);
  ASSERT_NE(pt, nullptr);
  ASSERT_NE(x->bias.weights, nullptr);
  const int n = lp->data->ncols_work;
  const double tol = 1e-9;
  price_compute_duals(lp, env_clock(s.ienv));
  // No free variables: the heap alone decides.
  pt->nfree = 0;
  auto best_by_hand = [&]() {
    int best = -1;
    double top = 0.0;
    for (int j = 0; j < n; j++) {
      if (j >= lp->data->ncols_slk || lp->splx->cstatus[j] == 1 || lp->splx->cstatus[j] == 3)
        continue;
      if (j < lp->splx_work->ncolmarks && lp->splx_work->colmarks[j] != 0) continue;
      const double v = lp->splx->cstatus[j] == 2 ? x->dj[j] : -x->dj[j];
      if (v <= tol || x->ub[j] - x->lb[j] <= 0) continue;
      if (v * x->bias.weights[j] > top) {
        top = v * x->bias.weights[j];
        best = j;
      }
    }
    return best;
  };
  for (int form : {PRICE_CANDHEAP_SCAN, PRICE_CANDHEAP_HEAP}) {
    for (int round = 0; round < 4; round++) {
      for (int j = 0; j < n; j++) x->bias.weights[j] = 1.0 + ((j * 7 + round * 3) % 11);
      price_primal_invalidate(lp);
      pt->heap.mode = form;
      const int want = best_by_hand();
      ASSERT_GE(want, 0);
      EXPECT_EQ(price_full_select(s.ienv, lp, tol), want) << "form " << form << " round " << round;
    }
  }
  for (int j = 0; j < n; j++) x->bias.weights[j] = 1.0;
}

}  // namespace
