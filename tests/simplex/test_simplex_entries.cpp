// The feature masks under a Benders partition and the checks of the
// strong-branching entry.
#include <gtest/gtest.h>

#include <string>

#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/benders.h"
#include "simplex/featmask.h"
#include "support/env_fixture.h"
#include "support/log_capture.h"

namespace {

struct MaskTest : kalvo_test::EnvTest {};

TEST_F(MaskTest, PartitionWidensBothMasksAndKeepsTheOtherBits) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "masks");
  ASSERT_NE(lp, nullptr);
  struct Case {
    bool partition;
    int64_t p0, p1;  // the pair of parameters in force
  } cases[] = {
      {false, 0, 0},
      {false, 0x1234, (int64_t)0x9B81020},
      {true, 0, 0},
      {true, 0x20, (int64_t)0x9B81020},
  };
  for (const Case &c : cases) {
    const int n0 = c.partition ? 1505 : 2189, n1 = c.partition ? 1506 : 2200;
    *param_long_slot(env, param_lookup(n0)) = c.p0;
    *param_long_slot(env, param_lookup(n1)) = c.p1;
    benders_record rec{};
    lp->benders = c.partition ? &rec : nullptr;
    uint64_t pair[2], word;
    mip_feature_masks(env, lp, pair, &word);
    lp->benders = nullptr;
    if (!c.partition) {
      EXPECT_EQ(pair[0], (uint64_t)c.p0);
      EXPECT_EQ(pair[1], (uint64_t)c.p1);
      EXPECT_EQ(word, 0u);
      continue;
    }
    EXPECT_TRUE(pair[1] & (1u << 7));  // dominated columns stay off
    EXPECT_EQ(pair[1] & 0x9B81020u, (uint64_t)c.p1 & 0x9B81020u);
    EXPECT_EQ(pair[0], (uint64_t)c.p0 | MIP_MASK_BENDERS_PAIR0);
    EXPECT_EQ(word & 0x76FFCu, 0u);
    EXPECT_EQ(word, MIP_MASK_BENDERS_WORD);
  }
  lp_free(env, &lp);
}

using kalvo_test::capture;

TEST(StrongBranch, ChecksComeBeforeAnySolve) {
  int st = 0;
  KLVENVptr env = KLVopenKALVO(&st);
  ASSERT_NE(env, nullptr);
  KLVsetintparam(env, KLV_PARAM_SCRIND, 0);
  KLVCHANNELptr res, warn, err, log;
  ASSERT_EQ(KLVgetchannels(env, &res, &warn, &err, &log), 0);
  std::string warnings;
  KLVaddfuncdest(env, warn, &warnings, capture);
  KLVLPptr lp = KLVcreateprob(env, &st, "sb");
  const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(KLVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  double down[2] = {-7, -7}, up[2] = {-7, -7};
  const int idx[] = {0, 5};
  EXPECT_EQ(KLVstrongbranch(env, lp, idx, 0, down, up, 10), 0);
  EXPECT_NE(warnings.find("Variable list empty"), std::string::npos);
  EXPECT_EQ(KLVstrongbranch(env, lp, idx, -1, down, up, 10), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVstrongbranch(env, lp, idx, 2, down, up, 10), KLVERR_COL_INDEX_RANGE);
  EXPECT_EQ(down[0], -7);
  KLVLPptr mip = KLVcreateprob(env, &st, "sbmip");
  const char ctype[] = {'B', 'C'};
  ASSERT_EQ(KLVnewcols(env, mip, 2, obj, lb, ub, ctype, nullptr), 0);
  EXPECT_EQ(KLVstrongbranch(env, mip, idx, 1, down, up, 10), KLVERR_NOT_FOR_MIP);
  KLVfreeprob(env, &mip);
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
}

}  // namespace
