// A row-file multiplier so large that no offset can size the files: the
// factorization compresses its files once and the solve goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "formats/mps_test_util.h"
#include "kalvo.h"
#include "support/optima.h"

namespace {

TEST(LuFileMultiplier, FilesTooLargeForAnyOffsetAreCompressed) {
  const std::string path = std::string(KALVO_SHARED_DATA) + "/netlib/afiro.mps.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no netlib data";
  fmt_test::env_holder h;
  KLVsetintparam(h.env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(h.env, KLV_PARAM_SIMDISPLAY, 0);
  KLVsetdblparam(h.env, KLV_PARAM_RFILEMUL, 1e75);
  int st = 0;
  KLVLPptr lp = KLVcreateprob(h.env, &st, "afiro");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(KLVreadcopyprob(h.env, lp, path.c_str(), nullptr), 0);
  EXPECT_EQ(KLVlpopt(h.env, lp), 0) << h.errors;
  EXPECT_EQ(KLVgetstat(h.env, lp), KLV_STAT_OPTIMAL);
  double z = 0;
  KLVgetobjval(h.env, lp, &z);
  EXPECT_NEAR(z, kalvo_test::listed_optimum("afiro"), 1e-6 * std::fabs(z));
  EXPECT_NE(h.warnings.find("Compressing row and column files.\n"), std::string::npos);
  KLVfreeprob(h.env, &lp);
}

}  // namespace
