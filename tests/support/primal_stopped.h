// Netlib models stopped part way through a primal run under a chosen
// pricing rule, with the primal's records left on the problem, for the tests
// of the primal pricing parts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "support/netlib_models.h"
#include "support/solver_env.h"

namespace kalvo_test {

// A model stopped after `itlim` primal iterations under `rule`; the records
// of the primal stay on the problem.
struct Stopped {
  SolverEnv e;
  KLVLPptr handle = nullptr;
  klvlp *lp = nullptr;
  klvenv *ienv = nullptr;
  Stopped(const char *model, int rule, int itlim) {
    KLVsetintparam(e.env, KLV_PARAM_PPRIIND, rule);
    KLVsetintparam(e.env, KLV_PARAM_ITLIM, itlim);
    handle = e.read(netlib_path(model));
    EXPECT_EQ(KLVprimopt(e.env, handle), 0);
    lp = reinterpret_cast<klvlp *>(handle);
    ienv = reinterpret_cast<klvenv *>(e.env);
  }
  ~Stopped() { KLVfreeprob(e.env, &handle); }
  price_primal_ext *x() const { return lp->price_primal->ext; }
  price_rule_part *part(int slot) const {
    return static_cast<price_rule_part *>(lp->price_primal->parts[slot]);
  }
};

// The tests run on netlib models stopped part way (skipped without the
// models); stop() makes a new stopped run current.
class PrimalPricingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    FILE *f = std::fopen(netlib_path("afiro").c_str(), "rb");
    if (!f) GTEST_SKIP() << "netlib models not available";
    std::fclose(f);
  }
  Stopped &stop(const char *model, int rule, int itlim) {
    run_.reset();
    run_ = std::make_unique<Stopped>(model, rule, itlim);
    return *run_;
  }
  std::unique_ptr<Stopped> run_;
};

}  // namespace kalvo_test
