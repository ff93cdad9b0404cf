// Primal pricing by rule: the partial rule's list size and sections, its
// choice (free variables first, the shrinking target, bound flips), the
// update of the duals and reduced costs after an iteration (immediate and
// deferred), and the devex weight update.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/solver_env.h"
#include "util/svec.h"

namespace {

using Env = kalvo_test::SolverEnv;

// min cost'x over x >= 0 with n columns and m 'L' rows of one entry each
// (column j in row j mod m): with nonnegative costs the slack basis is
// optimal at once, and the records of the primal stay on the problem.
KLVLPptr sparse_lp(KLVENVptr env, int n, int m, const std::vector<double> &cost) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, "sections");
  if (!lp) return nullptr;
  std::vector<int> beg(n), cnt(n, 1), ind(n);
  std::vector<double> val(n, 1.0), lb(n, 0.0), ub(n, 10.0), rhs(m, 5.0);
  for (int j = 0; j < n; j++) {
    beg[j] = j;
    ind[j] = j % m;
  }
  std::string sense((size_t)m, 'L');
  st = KLVcopylp(env, lp, n, m, KLV_MIN, cost.data(), rhs.data(), sense.c_str(), beg.data(),
                 cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr);
  if (st) KLVfreeprob(env, &lp);
  return lp;
}

klvlp *solved(Env &e, KLVLPptr handle) {
  EXPECT_EQ(KLVprimopt(e.env, handle), 0);
  klvlp *lp = reinterpret_cast<klvlp *>(handle);
  EXPECT_NE(lp->price_primal, nullptr);
  return lp;
}

TEST(PrimalPartialPricing, ListSizeAndSectionsFollowTheTable) {
  struct Case {
    int n, m, pricelim, keep, sections;  // keep -1: every variable
  } cases[] = {
      {50, 10, 0, 5, 10},         // 20 m > n, n < 100
      {150, 10, 0, 10, 15},       // 20 m > n, 100 <= n < 500
      {600, 40, 0, 15, 40},       // 20 m > n, 500 <= n < 1000
      {6000, 400, 0, 60, 100},    // 20 m > n, n >= 5000
      {2000, 50, 0, 10, 200},     // 20 m <= n, 1000 <= n < 10000
      {25000, 100, 0, 25, 1000},  // 20 m <= n, 20000 <= n < 30000
      {150, 10, 7, 7, 21},        // the parameter's size
      {150, 10, 100000, -1, 1},   // the parameter beyond every variable
  };
  // The automatic rule starts on the same candidate list.
  for (int rule : {PRIMAL_RULE_PARTIAL, PRIMAL_RULE_AUTO})
  for (const Case &c : cases) {
    Env e;
    KLVsetintparam(e.env, KLV_PARAM_PPRIIND, rule);
    KLVsetintparam(e.env, KLV_PARAM_PRICELIM, c.pricelim);
    KLVLPptr handle = sparse_lp(e.env, c.n, c.m, std::vector<double>((size_t)c.n, 1.0));
    ASSERT_NE(handle, nullptr);
    klvlp *lp = solved(e, handle);
    ASSERT_EQ(price_partial_setup(reinterpret_cast<klvenv *>(e.env), lp, rule), 0);
    EXPECT_EQ(lp->price_primal->ext->rule, rule);
    EXPECT_TRUE(price_primal_is_partial(lp));
    auto *pt = static_cast<price_partial_part *>(lp->price_primal->parts[0]);
    ASSERT_NE(pt, nullptr) << c.n << " rule " << rule;
    const int keep = c.keep < 0 ? lp->data->ncols_work : c.keep;
    EXPECT_EQ(pt->keep, keep) << c.n << " " << c.m;
    EXPECT_EQ(pt->target, keep) << c.n << " " << c.m;
    EXPECT_EQ(pt->sections, c.sections) << c.n << " " << c.m;
    EXPECT_GE(pt->capacity, keep + lp->data->ncols_work / c.sections + 2);
    KLVfreeprob(e.env, &handle);
  }
}

// State after a solve of sparse_lp: every structural column at its lower
// bound, slacks basic, duals 0, so each reduced cost is the column's cost.
struct PartialState {
  Env e;
  KLVLPptr handle = nullptr;
  klvlp *lp = nullptr;
  klvenv *ienv = nullptr;
  explicit PartialState(int n = 60, int m = 10) {
    KLVsetintparam(e.env, KLV_PARAM_PPRIIND, PRIMAL_RULE_PARTIAL);
    handle = sparse_lp(e.env, n, m, std::vector<double>((size_t)n, 1.0));
    lp = solved(e, handle);
    ienv = reinterpret_cast<klvenv *>(e.env);
    EXPECT_EQ(lp->price_primal->phase, 2);
    EXPECT_EQ(price_partial_setup(ienv, lp, PRIMAL_RULE_PARTIAL), 0);
  }
  ~PartialState() { KLVfreeprob(e.env, &handle); }
  price_partial_part *part() const {
    return static_cast<price_partial_part *>(lp->price_primal->parts[0]);
  }
  void set_cost(int j, double c) { lp->data->obj[j] = c; }
};

TEST(PrimalPartialPricing, FreeVariablesWithLargeReducedCostsComeFirst) {
  struct Case {
    double free_cost;  // reduced cost of the free column
    bool free_wins;
  } cases[] = {{2e-5, true}, {-2e-5, true}, {5e-6, false}};
  for (const Case &c : cases) {
    PartialState s;
    const int free_col = 7, bounded = 23;
    s.lp->splx->cstatus[free_col] = 3;
    s.set_cost(free_col, c.free_cost);
    s.set_cost(bounded, -100.0);
    const int j = price_primal_select(s.ienv, s.lp, 1e-6);
    EXPECT_EQ(j, c.free_wins ? free_col : bounded) << c.free_cost;
    // The chosen value is the signed reduced cost (free: its negated size).
    const double v = c.free_wins ? -std::fabs(c.free_cost) : -100.0;
    const double sj = price_partial_chosen_dj(s.lp);
    EXPECT_NEAR(s.lp->splx->cstatus[j] == 3 ? -std::fabs(sj) : sj, v, 1e-12);
  }
}

TEST(PrimalPartialPricing, NoCandidateLowersTheTargetDownToTwo) {
  PartialState s;
  price_partial_part *pt = s.part();
  const int keep = pt->keep;
  ASSERT_GT(keep, 2);
  for (int round = 1; round <= keep + 3; round++) {
    EXPECT_EQ(price_primal_select(s.ienv, s.lp, 1e-6), -1);
    EXPECT_EQ(pt->target, std::max(2, keep - round)) << round;
    EXPECT_EQ(pt->next_section, 0);
  }
  // A change of phase gives the target back.
  price_partial_reset_target(s.lp);
  EXPECT_EQ(pt->target, keep);
}

TEST(PrimalPartialPricing, ListSurvivesTrimmedToKeepAndBoundFlipKeepsScores) {
  PartialState s(60, 10);
  price_partial_part *pt = s.part();
  // Every third column attractive, with distinct costs.
  for (int j = 0; j < 60; j += 3) s.set_cost(j, -1.0 - j);
  const int first = price_primal_select(s.ienv, s.lp, 1e-6);
  ASSERT_GE(first, 0);
  EXPECT_LE(pt->len, pt->capacity);
  EXPECT_GT(pt->len, pt->target);
  // The list is in score order and the chosen column is its head.
  EXPECT_EQ(pt->cand[0], first);
  for (int k = 1; k < pt->len; k++) EXPECT_LE(pt->score[k - 1], pt->score[k]);
  for (int k = 0; k < pt->len; k++) EXPECT_EQ(pt->in_list[pt->cand[k]], 1);
  EXPECT_EQ(pt->rescan, 1);
  // A bound flip of the chosen column: it leaves the list and the other
  // scores stay valid.
  price_partial_update(s.ienv, s.lp, first, -1, -1, nullptr, 0.0, 0.0, s.lp->splx->y, nullptr,
                       env_clock(s.ienv));
  EXPECT_EQ(pt->in_list[first], 0);
  EXPECT_EQ(pt->rescan, 0);
  for (int k = 0; k < pt->len; k++) EXPECT_NE(pt->cand[k], first);
  // The next choice keeps at most `keep` of the old list before the scan.
  s.lp->splx->cstatus[first] = 2;
  const int second = price_primal_select(s.ienv, s.lp, 1e-6);
  EXPECT_GE(second, 0);
  EXPECT_NE(second, first);
  int listed = 0;
  for (int j = 0; j < s.lp->data->ncols_work; j++) listed += pt->in_list[j];
  EXPECT_EQ(listed, pt->len);
}

// A few iterations of devex on a packing problem leave a basis with
// structural columns in it.
struct DevexState {
  Env e;
  KLVLPptr handle = nullptr;
  klvlp *lp = nullptr;
  klvenv *ienv = nullptr;
  DevexState() {
    const int m = 12, n = 30;
    std::vector<std::vector<double>> rows((size_t)m, std::vector<double>((size_t)n, 0.0));
    std::vector<double> obj((size_t)n);
    for (int j = 0; j < n; j++) {
      obj[(size_t)j] = 1.0 + (j * 7) % 9;
      for (int i = 0; i < m; i++)
        if ((i * 5 + j * 3) % 4 == 0) rows[(size_t)i][(size_t)j] = 1.0 + (i + j) % 5;
    }
    KLVsetintparam(e.env, KLV_PARAM_PPRIIND, PRIMAL_RULE_DEVEX);
    KLVsetintparam(e.env, KLV_PARAM_ITLIM, 5);
    handle = kalvo_test::load_dense_lp(e.env, "devex", KLV_MAX, obj, std::vector<double>(m, 20.0),
                                       std::string((size_t)m, 'L').c_str(), rows,
                                       std::vector<double>(n, 0.0), std::vector<double>(n, 4.0));
    lp = solved(e, handle);
    ienv = reinterpret_cast<klvenv *>(e.env);
    price_compute_duals(lp, env_clock(ienv));
  }
  ~DevexState() { KLVfreeprob(e.env, &handle); }
};

TEST(PrimalPricingUpdate, ImmediateAndDeferredUpdatesGiveTheExactReducedCosts) {
  DevexState s;
  klvlp *lp = s.lp;
  price_primal_ext *x = lp->price_primal->ext;
  ASSERT_EQ(x->weights_on, 1);
  const int m = lp->data->nrows, nv = lp->data->ncols_work;
  const int r = 3;
  // Any nonbasic variable serves as the "entering" one: the update of the
  // duals along row r of B^-1 by theta keeps every reduced cost exact.
  int enter = -1;
  for (int j = 0; j < nv && enter < 0; j++)
    if (lp->splx->cstatus[j] != 1) enter = j;
  ASSERT_GE(enter, 0);
  const int leave = lp->splx->head[r];
  const double theta = 0.37;
  const std::vector<double> y0(lp->splx->y, lp->splx->y + m);
  const std::vector<double> d0(x->dj, x->dj + nv);
  std::vector<std::vector<double>> results;
  for (bool deferred : {false, true}) {
    std::copy(y0.begin(), y0.end(), lp->splx->y);
    std::copy(d0.begin(), d0.end(), x->dj);
    const svec_packed *rho = nullptr;
    const svec_indexed *row = nullptr;
    if (!deferred) {
      lu_btran_pivot_row(lp->factor, &x->rho, r, env_clock(s.ienv));
      price_primal_pivot_row_clear(x);
      price_primal_pivot_row(lp, &x->rho, env_clock(s.ienv));
      x->pivot_view = price_primal_pivot_row_view(x);
      rho = &x->rho;
      row = &x->pivot_view;
    }
    price_primal_update_djs(s.ienv, lp->price_primal, enter, r, leave, 0, theta, 0.0, theta,
                            nullptr, lp, lp->splx->y, rho, x->dj, row);
    EXPECT_EQ(x->deferred.len, 0);
    std::vector<double> out(lp->splx->y, lp->splx->y + m);
    for (int j = 0; j < nv; j++) {
      if (lp->splx->cstatus[j] == 1 || j == enter) continue;
      EXPECT_NEAR(x->dj[j], price_primal_exact_dj(lp, j), 1e-9) << "deferred " << deferred << " " << j;
      out.push_back(x->dj[j]);
    }
    EXPECT_EQ(x->dj[enter], 0.0);
    results.push_back(out);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (size_t k = 0; k < results[0].size(); k++) EXPECT_NEAR(results[0][k], results[1][k], 1e-12);
  double moved = 0;
  for (int i = 0; i < m; i++) moved += std::fabs(results[0][(size_t)i] - y0[(size_t)i]);
  EXPECT_GT(moved, 0.0);
}

TEST(PrimalPricingUpdate, DevexWeightsResetGrowOrUseTheSmallestPivot) {
  struct Case {
    double wq;       // entering weight before the pivot
    double pivot;    // alpha_q at the pivot position
    double other;    // a second entry of alpha_q (0: none)
    bool reset;      // every weight back to 1
    double expect_k; // weight of the pivot-row entry afterwards (row value 3)
    double expect_p; // leaving weight afterwards
  } cases[] = {
      {3.5, 0.5, 0.0, true, 1.0, 1.0},     // ||alpha_q|| < 1 and w_q > 3
      {5.0, 2.0, 0.0, false, 3.0, 1.0},    // ||alpha_q|| = 2, w_q <= 3 ||alpha_q||: e = 1
      {7.0, 2.0, 0.0, true, 1.0, 1.0},     // w_q > 3 ||alpha_q||
      {1.0, 0.0, 0.5, false, 1.5e10, 5e9}, // pivot 0: 1e-10 in the ratio
  };
  for (const Case &c : cases) {
    DevexState s;
    klvlp *lp = s.lp;
    price_primal_ext *x = lp->price_primal->ext;
    ASSERT_EQ(x->weights_on, 1);
    const int m = lp->data->nrows, nv = lp->data->ncols_work;
    const int r = 2;
    int q = -1, k = -1;
    for (int j = 0; j < nv; j++)
      if (lp->splx->cstatus[j] != 1) {
        if (q < 0)
          q = j;
        else if (k < 0)
          k = j;
      }
    ASSERT_GE(k, 0);
    const int p = lp->splx->head[r];
    for (int j = 0; j < x->nvars; j++) x->weight[j] = 1.0;
    x->weight[q] = c.wq;
    x->weight[p] = 9.0;
    std::vector<double> aq((size_t)m, 0.0);
    std::vector<int> aq_ind;
    aq[(size_t)r] = c.pivot;
    aq_ind.push_back(r);
    if (c.other != 0.0) {
      aq[(size_t)((r + 1) % m)] = c.other;
      aq_ind.push_back((r + 1) % m);
    }
    svec_indexed alpha_q{m, (int)aq_ind.size(), aq_ind.data(), aq.data()};
    std::vector<double> ar((size_t)nv, 0.0);
    int ar_ind[1] = {k};
    ar[(size_t)k] = 3.0;
    svec_indexed alpha_r{nv, 1, ar_ind, ar.data()};
    const svec_packed *rho_slot = nullptr;
    const svec_indexed *row_slot = &alpha_r;
    price_primal_update_weights(s.ienv, lp->price_primal, lp, r, p, q, &alpha_q, &rho_slot,
                                &row_slot);
    EXPECT_EQ(rho_slot, nullptr);  // nothing had to be computed
    if (c.reset) {
      for (int j = 0; j < x->nvars; j++) ASSERT_EQ(x->weight[j], 1.0) << j;
    } else {
      EXPECT_NEAR(x->weight[k], c.expect_k, 1e-6 * c.expect_k);
      EXPECT_NEAR(x->weight[p], c.expect_p, 1e-6 * c.expect_p);
      EXPECT_EQ(x->weight[q], c.wq);
    }
  }
}

}  // namespace
