// Loading priority-order files: the checks made before anything is read, and
// that a load that cannot be done leaves the problem as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "env/mem.h"
#include "formats/orderload.h"
#include "kalvo.h"
#include "mip/mipext.h"
#include "mps_test_util.h"

using fmt_test::env_holder;

namespace {

// Two columns, one row; names and column types optional.
klvlp *problem(klvenv *env, bool names, bool mip) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "o");
  double obj[2] = {1, 1}, rhs[1] = {4}, lb[2] = {0, 0}, ub[2] = {10, 10};
  int64_t beg[2] = {0, 1};
  int cnt[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, 1};
  const char *cn[2] = {"a", "b"}, *rn[1] = {"r"};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr,
                       names ? cn : nullptr, names ? rn : nullptr),
            0);
  if (mip) {
    char *t = env_alloc_array<char>(env, lp->data->colspace);
    std::memcpy(t, "IC", 2);
    EXPECT_EQ(mip_set_ctype_array(env, lp, &t), 0);
    env_free_and_null(env, t);
  }
  return lp;
}

const char kOrder[] = "NAME o\n    a 5\nENDATA\n";

TEST(OrderLoad, RefusalsLeaveTheProblemAsItWas) {
  env_holder h;
  klvlp *lp = problem(h.env, true, true);
  klvlp *unnamed = problem(h.env, false, true);
  klvlp *lp_only = problem(h.env, true, false);
  const int unsupported = (ord_read_channel && mip_copy_order) ? 0 : KLVERR_UNSUPPORTED_OPERATION;
  struct row {
    const char *what;
    int status;
    int got;
  } table[] = {
      {"file name required", KLVERR_NULL_POINTER, KLVreadcopyorder(h.env, lp, nullptr)},
      {"memory form: name required", KLVERR_NULL_POINTER,
       KLVEreadcopyorder(h.env, lp, nullptr, (const KLVBYTE *)kOrder, (KLVLONG)sizeof kOrder - 1)},
      {"continuous problem", KLVERR_NOT_MIP, KLVreadcopyorder(h.env, lp_only, "x.ord")},
      {"memory form: type before name", KLVERR_NOT_MIP, KLVEreadcopyorder(h.env, lp_only, nullptr, nullptr, 0)},
      {"no column names", KLVERR_NO_NAMES, rw_read_copy_order(h.env, unnamed, "x.ord")},
      {"no problem", KLVERR_NO_PROBLEM, KLVreadcopyorder(h.env, nullptr, "x.ord")},
  };
  for (const row &r : table) EXPECT_EQ(r.got, r.status) << r.what;
  if (unsupported) {
    // The order reader and store belong to the MIP data: until they are part
    // of the build nothing is read and the problem keeps no order.
    EXPECT_EQ(rw_read_copy_order_buffer(h.env, lp, kOrder, (int64_t)sizeof kOrder - 1), unsupported);
    EXPECT_EQ(KLVEreadcopyorder(h.env, lp, "mem", (const KLVBYTE *)kOrder, -5), unsupported);
    EXPECT_TRUE(!lp->mip || !lp->mip->order);
  }
  lp_free(h.env, &lp);
  lp_free(h.env, &unnamed);
  lp_free(h.env, &lp_only);
}

}  // namespace
