// Rejected candidates of the primal pricing: the list lives in the rule part
// in use with the work record's limit, counts every rejection and lists what
// fits, the factorization's filter and the readmission keep the count and
// the marks in step (a scan of every mark when more were rejected than
// listed); a refused partial set-up after a refused switch is returned by
// the switch; and the feasibility test of a basis on the working bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env/env.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/log_capture.h"
#include "support/primal_record.h"
#include "support/primal_stopped.h"
#include "support/refusing_allocator.h"
#include "support/solver_env.h"

namespace {

using kalvo_test::PrimalPricingRun;
using kalvo_test::Stopped;

using PrimalRejected = PrimalPricingRun;

// The rejected list of the part in use and its room.
const int *part_list(const Stopped &s, int rule, int *room) {
  void *const *parts = s.lp->price_primal->parts;
  switch (rule) {
    case PRIMAL_RULE_PARTIAL:
      *room = PRICE_PARTIAL_REJECTED_ROOM;
      return static_cast<price_partial_part *>(parts[0])->rejected_list;
    case PRIMAL_RULE_DEVEX:
      *room = PRICE_REJECTED_ROOM;
      return s.part(PRICE_PART_DEVEX)->rejected_list;
    case PRIMAL_RULE_FULL:
      *room = PRICE_REJECTED_ROOM;
      return s.part(PRICE_PART_FULL)->rejected_list;
    default:
      *room = PRICE_REJECTED_ROOM;
      return s.part(PRICE_PART_STEEP)->rejected_list;
  }
}

TEST_F(PrimalRejected, ListLivesInThePartInUseAndStaysBounded) {
  for (int rule : {PRIMAL_RULE_PARTIAL, PRIMAL_RULE_DEVEX, PRIMAL_RULE_FULL, PRIMAL_RULE_STEEP}) {
    Stopped &s = stop("sc50a", rule, 4);
    klvlp *lp = s.lp;
    price_primal_work *pp = lp->price_primal;
    ASSERT_NE(pp, nullptr) << rule;
    int room = 0;
    const int *list = part_list(s, rule, &room);
    ASSERT_NE(list, nullptr) << rule;
    EXPECT_EQ(pp->rejected, list) << rule;
    const int limit = std::min(lp->splx_work->reject_limit, room);
    ASSERT_GT(limit, 1) << rule;
    EXPECT_EQ(pp->rejected_limit, limit) << rule;
    int *marks = lp->splx_work->colmarks;
    const int n = lp->splx_work->ncolmarks;
    std::vector<int> nonbasic;
    for (int j = 0; j < lp->data->ncols && (int)nonbasic.size() < limit + 3; j++)
      if (lp->splx->cstatus[j] != 1 && marks[j] == 0) nonbasic.push_back(j);
    ASSERT_EQ((int)nonbasic.size(), limit + 3) << rule;

    // More rejections than the list holds: all counted, the first listed.
    for (int j : nonbasic) {
      marks[j] = SPLX_MARK_REJECTED;
      price_rejected_note(lp, j);
    }
    EXPECT_EQ(pp->nrejected, limit + 3) << rule;
    ASSERT_EQ(pp->rejected_len, limit) << rule;
    for (int k = 0; k < limit; k++) EXPECT_EQ(pp->rejected[k], nonbasic[(size_t)k]) << rule;
    // One listed candidate came back some other way: the filter drops it and
    // keeps the count (some rejections are not listed).
    marks[nonbasic[1]] = 0;
    price_rejected_keep_marked(lp, marks, n);
    EXPECT_EQ(pp->rejected_len, limit - 1) << rule;
    EXPECT_EQ(pp->nrejected, limit + 3) << rule;
    // The readmission finds the unlisted ones by their marks.
    EXPECT_EQ(price_rejected_readmit(lp, marks, n, nullptr), limit + 2) << rule;
    for (int j : nonbasic) EXPECT_EQ(marks[j], 0) << rule << " var " << j;
    EXPECT_EQ(pp->nrejected, 0);
    EXPECT_EQ(pp->rejected_len, 0);

    // Within the limit the list is the whole story and the count follows it.
    for (int k = 0; k < 3; k++) {
      marks[nonbasic[(size_t)k]] = SPLX_MARK_REJECTED;
      price_rejected_note(lp, nonbasic[(size_t)k]);
    }
    marks[nonbasic[0]] = 0;
    price_rejected_keep_marked(lp, marks, n);
    EXPECT_EQ(pp->nrejected, 2) << rule;
    EXPECT_EQ(pp->rejected_len, 2) << rule;
    EXPECT_EQ(price_rejected_readmit(lp, marks, n, nullptr), 2) << rule;

    // Another rule's set-up takes the list away with the old part and
    // offers its own, empty.
    marks[nonbasic[0]] = SPLX_MARK_REJECTED;
    price_rejected_note(lp, nonbasic[0]);
    const int other = rule == PRIMAL_RULE_FULL ? PRIMAL_RULE_DEVEX : PRIMAL_RULE_FULL;
    ASSERT_EQ(price_primal_setup_rule(s.ienv, lp, other), 0) << rule;
    const int *fresh = part_list(s, other, &room);
    EXPECT_EQ(pp->rejected, fresh) << rule;
    EXPECT_EQ(pp->rejected_len, 0) << rule;
    EXPECT_EQ(pp->nrejected, 1) << rule;  // the mark still stands
    EXPECT_EQ(price_rejected_readmit(lp, marks, n, nullptr), 1) << rule;
  }
}

// A refused switch of the automatic rule falls back to partial pricing; when
// that set-up is refused too, the switch returns its status.
TEST(PrimalRuleSwitchStatus, RefusedPartialSetUpIsReturned) {
  struct Case {
    int weights;   // rule part in use before the switch (0 partial, 1 devex)
    int refusals;  // allocations refused from the switch on
    int status;
  };
  for (const Case c : {Case{0, 1, 0}, Case{0, 2, KLVERR_NO_MEMORY}, Case{1, 2, 0},
                       Case{1, 3, KLVERR_NO_MEMORY}}) {
    kalvo_test::AutoRuleRun run;
    run.start("switch");
    if (HasFatalFailure()) return;
    klvenv *env = run.env;
    klvlp *lp = run.lp;
    kalvo_test::countdown_allocator &a = run.a;
    const std::string &warnings = run.warnings;
    price_primal_ext *x = lp->price_primal->ext;
    if (c.weights == 1) {
      // Measured costs that favour steepest edge under devex.
      ASSERT_EQ(price_devex_setup(env, lp), 0);
      x->rule = PRIMAL_RULE_AUTO;
      run.measure_steepest_favoured(100);
    } else {
      lp->splx->itcnt = x->iter_at_setup + 100000;
    }
    a.fail_next = c.refusals;
    EXPECT_EQ(price_switch_primal(env, lp), c.status) << c.weights << " " << c.refusals;
    EXPECT_EQ(x->rule, PRIMAL_RULE_PARTIAL) << c.weights << " " << c.refusals;
    EXPECT_EQ(x->weights_on, 0) << c.weights << " " << c.refusals;
    EXPECT_EQ(lp->price_primal->parts[0] != nullptr, c.status == 0);
    EXPECT_EQ(kalvo_test::count_in(warnings, "Not enough memory for partial."),
              c.status ? 1 : 0)
        << warnings;
  }
}

// The basis at the optimum lies within its working bounds; one basic value
// moved past its bound (by kind of variable) makes it infeasible beyond the
// tolerance only.
TEST_F(PrimalRejected, BasisFeasibilityOnTheWorkingBounds) {
  Stopped &s = stop("afiro", PRIMAL_RULE_DEVEX, 1000);
  klvlp *lp = s.lp;
  ASSERT_EQ(lp->solstat, KLV_STAT_OPTIMAL);
  splx_state *st = lp->splx;
  const lp_data *d = lp->data;
  const price_primal_ext *x = s.x();
  detclock *clock = env_clock(s.ienv);
  ASSERT_EQ(price_basis_primal_feasible(lp, clock, 1e-6), 1);
  int structural = -1, slack = -1;
  for (int i = 0; i < d->nrows; i++) {
    const int j = st->head[i];
    if (j < d->ncols && x->lb[j] > -1e20 && structural < 0) structural = i;
    if (j >= d->ncols_rng && j < d->ncols_slk && slack < 0) slack = i;
  }
  ASSERT_GE(structural, 0);
  ASSERT_GE(slack, 0);
  const int js = st->head[structural];
  struct Case {
    int pos, head;  // position changed and the variable basic there
    double value;
    int feasible;
  } cases[] = {
      {structural, js, x->lb[js] - 1e-7, 1},
      {structural, js, x->lb[js] - 1e-5, 0},
      {slack, st->head[slack], -1e-7, 1},
      {slack, st->head[slack], -1e-5, 0},
      {slack, d->ncols_slk, 1e-7, 1},  // an artificial basic at that position
      {slack, d->ncols_slk, -1e-5, 0},
  };
  for (const Case &c : cases) {
    const double keep_x = st->xB[c.pos];
    const int keep_head = st->head[c.pos];
    st->xB[c.pos] = c.value;
    st->head[c.pos] = c.head;
    EXPECT_EQ(price_basis_primal_feasible(lp, clock, 1e-6), c.feasible) << c.pos << " " << c.value;
    st->xB[c.pos] = keep_x;
    st->head[c.pos] = keep_head;
  }
}

}  // namespace
