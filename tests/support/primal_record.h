// A small LP with the primal pricing record of its slack basis, for tests of
// the primal record's perturbation, shifts and progress watch.
//
// min -3x - 2y - z;  r0: x + y + z <= 4;  r1: x + 3y >= 2;  r2: x - z <= 3;
// 0 <= x, y, z <= 3 (r1 makes the slack basis infeasible).
#pragma once
#include <gtest/gtest.h>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include <string>

#include "env/env.h"
#include "support/log_capture.h"
#include "support/refusing_allocator.h"
#include "support/solver_env.h"

namespace kalvo_test {

struct PrimalRecordLp : ::testing::Test, SolverEnv {
  klvlp *lp = nullptr;
  void SetUp() override {
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    lp = load_dense_lp(env, "record", KLV_MIN, {-3, -2, -1}, {4, 2, 3}, "LGL",
                       {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override { KLVfreeprob(env, &lp); }
  // The records of the slack basis: a primal run stopped before its first
  // iteration, then the pricing record prepared for a loop.
  void slack_basis_records() {
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 1000000);
    lp->solstat = 0;
    ASSERT_EQ(price_primal_prepare(env, lp, 0), 0);
    ASSERT_EQ(price_choose_primal(env, lp), 0);
    ASSERT_EQ(lp->splx->method, SPLX_METHOD_PRIMAL);
  }
  price_primal_ext *ext() { return lp->price_primal->ext; }
  // Position of the basic logical of row `row`, or -1.
  int position_of_row(int row) {
    const lp_data *d = lp->data;
    for (int i = 0; i < d->nrows; i++) {
      const int j = lp->splx->head[i];
      if (j >= d->ncols_rng && j < d->ncols_slk && splx_logical_row(lp, j) == row) return i;
    }
    return -1;
  }
};

// The same LP with the automatic pricing rule prepared at its slack basis, in
// an environment whose allocator refuses on demand; the warnings are kept.
struct AutoRuleRun {
  countdown_allocator a;
  klvenv *env = nullptr;
  klvlp *lp = nullptr;
  std::string warnings;
  void start(const char *name) {
    int st = 0;
    env = env_create(&st, 1, 1, nullptr, &a.base);
    ASSERT_NE(env, nullptr) << st;
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    KLVCHANNELptr res, warn, err, log;
    ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
    KLVaddfuncdest(env, warn, &warnings, capture);
    lp = load_dense_lp(env, name, KLV_MIN, {-3, -2, -1}, {4, 2, 3}, "LGL",
                       {{1, 1, 1}, {1, 3, 0}, {1, 0, -1}}, {0, 0, 0}, {3, 3, 3});
    ASSERT_NE(lp, nullptr);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 0);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    KLVsetlongparam(env, KLV_PARAM_ITLIM, 1000000);
    lp->solstat = 0;
    ASSERT_EQ(price_primal_prepare(env, lp, PRIMAL_RULE_AUTO), 0);
  }
  // Pricing statistics, measured as if `iters` iterations had run since the
  // set-up, that favour steepest edge over devex.
  void measure_steepest_favoured(int64_t iters) {
    price_primal_ext *x = lp->price_primal->ext;
    lp->splx->itcnt = x->iter_at_setup + iters;
    for (int k = 0; k < 10; k++) {
      price_stat_a(x, 50.0, 0.0);
      price_stat_fill(x, 3.0);
      price_stat_c(x, 4.0, 0.0);
    }
  }
  ~AutoRuleRun() {
    if (lp) KLVfreeprob(env, &lp);
    if (env) KLVcloseKALVO(&env);
  }
};

}  // namespace kalvo_test
