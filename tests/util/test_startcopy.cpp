#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp_fixture.h"
#include "util/startcopy.h"

// Present when the presolve services are linked in.
int lp_slack_from_x(klvenv *env, klvlp *lp, const double *x, double *slack, int flag)
    __attribute__((weak));

namespace {

using lp_fixture::build;
using lp_fixture::simple;

template <class T> std::vector<T> first(const T *a, int n) {
  return a ? std::vector<T>(a, a + n) : std::vector<T>();
}

struct StartCopyTest : ::testing::Test {
  klvenv *env = nullptr;
  std::string err;
  std::vector<klvlp *> lps;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &err, lp_fixture::capture), 0);
  }
  void TearDown() override {
    for (klvlp *&lp : lps) lp_free(env, &lp);
    env_destroy(&env);
  }
  klvlp *make(const char *senses, int ncols, int objsen = 1) {
    klvlp *lp = build(env, simple(senses, ncols, objsen));
    lps.push_back(lp);
    return lp;
  }
  void datacheck(int v) { ASSERT_EQ(param_set_int(env, KLV_PARAM_DATACHECK, v), 0); }
  // Scale factors in force on a problem (rows, columns).
  void scale(klvlp *lp, const std::vector<double> &rs, const std::vector<double> &cs) {
    lp_data *d = lp->data;
    d->rowscale = d->rowscale_act = lp_fixture::env_array(env, rs, d->rowspace);
    d->colscale = d->colscale_act = lp_fixture::env_array(env, cs, d->colspace);
  }
};

const int cstat4[] = {1, 0, 2, 3};
const int rstat3[] = {0, 1, 1};
const double x4[] = {1, 2, 3, 4};
const double slack3[] = {0.5, 2, -1};
const double dj4[] = {0.25, -1, 2, 0};
const double pi3[] = {3, -4, 5};

TEST_F(StartCopyTest, StartIsStoredByTheStorageConvention) {
  for (int objsen : {1, -1}) {
    klvlp *lp = make("LGE", 4, objsen);
    ASSERT_EQ(KLVcopystart(env, lp, cstat4, rstat3, x4, slack3, dj4, pi3), 0);
    const lp_warmstart *ws = lp->warmstart;
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(first(ws->cstat, 4), first(cstat4, 4));
    EXPECT_EQ(first(ws->rstat, 3), first(rstat3, 3));
    EXPECT_EQ(first(ws->x, 4), first(x4, 4));
    EXPECT_EQ(first(ws->slack, 3), (std::vector<double>{0.5, -2, -1}));  // 'G' slack negated
    const double s = objsen;
    EXPECT_EQ(first(ws->pi, 3), (std::vector<double>{3 * s, -4 * s, 5 * s}));
    EXPECT_EQ(first(ws->dj, 4), (std::vector<double>{0.25 * s, -1 * s, 2 * s, 0}));
    EXPECT_TRUE(lp_has_basis(lp) && lp_has_primal_start(lp) && lp_has_dual_start(lp));
  }
  EXPECT_EQ(err, "");
}

TEST_F(StartCopyTest, ScaledStorageAndCopyBetweenProblems) {
  klvlp *scaled = make("LGE", 4, -1);
  klvlp *plain = make("LGE", 4, -1);
  scale(scaled, {2, 4, 8}, {0.5, 1, 2, 4});
  ASSERT_EQ(KLVcopystart(env, scaled, cstat4, rstat3, x4, slack3, dj4, pi3), 0);
  const lp_warmstart *ws = scaled->warmstart;
  EXPECT_EQ(first(ws->x, 4), (std::vector<double>{0.5, 2, 6, 16}));
  EXPECT_EQ(first(ws->slack, 3), (std::vector<double>{0.25, -0.5, -0.125}));
  EXPECT_EQ(first(ws->pi, 3), (std::vector<double>{-6, 16, -40}));
  EXPECT_EQ(first(ws->dj, 4), (std::vector<double>{-0.5, 1, -1, 0}));

  // Into an unscaled problem: unscaled, no sign change.
  ASSERT_EQ(basis_copy_start_from(env, scaled, plain), 0);
  const lp_warmstart *pw = plain->warmstart;
  EXPECT_EQ(first(pw->cstat, 4), first(cstat4, 4));
  EXPECT_EQ(first(pw->x, 4), first(x4, 4));
  EXPECT_EQ(first(pw->slack, 3), (std::vector<double>{0.5, -2, -1}));
  EXPECT_EQ(first(pw->pi, 3), (std::vector<double>{-3, 4, -5}));
  EXPECT_EQ(first(pw->dj, 4), (std::vector<double>{-0.25, 1, -2, 0}));
}

TEST_F(StartCopyTest, PartsOfAStart) {
  klvlp *lp = make("LGE", 4);
  // The basis alone.
  ASSERT_EQ(KLVcopystart(env, lp, cstat4, rstat3, nullptr, slack3, nullptr, nullptr), 0);
  EXPECT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp->warmstart->slack, nullptr);  // slacks without column values are ignored
  EXPECT_FALSE(lp_has_primal_start(lp));
  // Values alone replace the whole start.
  ASSERT_EQ(KLVcopystart(env, lp, nullptr, rstat3, x4, slack3, nullptr, nullptr), 0);
  EXPECT_FALSE(lp_has_basis(lp));
  EXPECT_TRUE(lp_has_primal_start(lp));
  ASSERT_EQ(KLVcopybase(env, lp, cstat4, rstat3), 0);
  EXPECT_TRUE(lp_has_basis(lp));
  EXPECT_FALSE(lp_has_primal_start(lp));
}

TEST_F(StartCopyTest, MissingSlacksAreComputedWhenPostsolveIsLinked) {
  klvlp *lp = make("LGE", 4);
  const int st = KLVcopystart(env, lp, nullptr, nullptr, x4, nullptr, nullptr, nullptr);
  if (lp_slack_from_x) {
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(lp_has_primal_start(lp));
  } else {
    EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
  }
}

struct api_case {
  const char *name;
  int datacheck;
  std::function<int(klvenv *, klvlp *)> call;
  int status;
  const char *message;
};

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const int bad_rstat3[] = {0, 4, 1};

const api_case copy_cases[] = {
    {"statuses only partly given", 0,
     [](klvenv *e, klvlp *lp) { return KLVcopystart(e, lp, cstat4, nullptr, nullptr, slack3, dj4, nullptr); },
     1004, "KALVO Error  1004: Null pointer for required data.\n"},
    {"bad status unchecked", 0,
     [](klvenv *e, klvlp *lp) { return KLVcopybase(e, lp, cstat4, bad_rstat3); }, 0, ""},
    {"bad status checked", 1,
     [](klvenv *e, klvlp *lp) { return KLVcopybase(e, lp, cstat4, bad_rstat3); }, 1253,
     "KALVO Error  1253: Invalid status entry 1 for basis specification.\n"},
    {"bad status in a start", 2,
     [](klvenv *e, klvlp *lp) { return KLVcopystart(e, lp, cstat4, bad_rstat3, x4, slack3, nullptr, nullptr); },
     1253, "KALVO Error  1253: Invalid status entry 1 for basis specification.\n"},
    {"nan value checked", 1,
     [](klvenv *e, klvlp *lp) {
       static const double x[] = {1, nan_, 3, 4};
       return KLVcopystart(e, lp, nullptr, nullptr, x, slack3, nullptr, nullptr);
     },
     1225, "KALVO Error  1225: Numeric entry is not a double precision number (NaN).\n"},
    {"infinite dual checked", 1,
     [](klvenv *e, klvlp *lp) {
       static const double pi[] = {1, 2, -inf};
       return KLVcopystart(e, lp, nullptr, nullptr, nullptr, nullptr, dj4, pi);
     },
     1233, "KALVO Error  1233: Numeric entry is \"-inf\".\n"},
    {"base without rows", 0,
     [](klvenv *e, klvlp *lp) { return KLVcopybase(e, lp, cstat4, nullptr); }, 1004,
     "KALVO Error  1004: Null pointer for required data.\n"},
    {"no problem", 0,
     [](klvenv *e, klvlp *) { return KLVcopybase(e, nullptr, cstat4, rstat3); }, 1009,
     "KALVO Error  1009: No problem exists.\n"},
    {"no environment", 0,
     [](klvenv *, klvlp *lp) { return KLVcopybase(nullptr, lp, cstat4, rstat3); }, 1002, ""},
    {"dual norms without basis", 0,
     [](klvenv *e, klvlp *lp) {
       static const double n[] = {1, 1, 1};
       static const int h[] = {0, 1, 2};
       return KLVcopydnorms(e, lp, n, h, 3);
     },
     1262, "KALVO Error  1262: No basis exists.\n"},
    {"primal norms without basis", 0,
     [](klvenv *e, klvlp *lp) { return KLVcopypnorms(e, lp, x4, slack3, 2); }, 1262,
     "KALVO Error  1262: No basis exists.\n"},
};

TEST_F(StartCopyTest, CopyErrorsAreReportedOnce) {
  for (const api_case &c : copy_cases) {
    klvlp *lp = make("LGE", 4);
    datacheck(c.datacheck);
    err.clear();
    EXPECT_EQ(c.call(env, lp), c.status) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
}

TEST_F(StartCopyTest, NormCopiesCheckLengthsAndHeads) {
  const double norms[] = {1, 2, 3, 4};
  const int heads_ok[] = {0, -1, 3};
  const int heads_col[] = {0, 4, 1};
  const int heads_row[] = {-3, -4, 1};
  const api_case cases[] = {
      {"dual norms, count = rows", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopydnorms(e, lp, norms, heads_ok, 3); }, 0, ""},
      {"dual norms, count = rows + 1", 0,
       [&](klvenv *e, klvlp *lp) {
         static const int h[] = {0, 1, 2, 3};
         return KLVcopydnorms(e, lp, norms, h, 4);
       },
       1208, "KALVO Error  1208: Array length too long.\n"},
      {"head beyond the columns, unchecked data", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopydnorms(e, lp, norms, heads_col, 3); }, 1201,
       "KALVO Error  1201: Column index 1 out of range.\n"},
      {"head beyond the rows", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopydnorms(e, lp, norms, heads_row, 3); }, 1203,
       "KALVO Error  1203: Row index 1 out of range.\n"},
      {"negative count", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopydnorms(e, lp, norms, heads_ok, -1); }, 1003,
       "KALVO Error  1003: Bad argument to Callable Library routine.\n"},
      {"null heads", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopydnorms(e, lp, norms, nullptr, 1); }, 1004,
       "KALVO Error  1004: Null pointer for required data.\n"},
      {"infinite dual norm checked", 1,
       [&](klvenv *e, klvlp *lp) {
         static const double n[] = {1, inf};
         return KLVcopydnorms(e, lp, n, heads_ok, 2);
       },
       1233, "KALVO Error  1233: Numeric entry is \"inf\".\n"},
      {"primal norms, count = columns", 0,
       [&](klvenv *e, klvlp *lp) { return KLVcopypnorms(e, lp, norms, slack3, 4); }, 0, ""},
      {"primal norms, count = columns + 1", 0,
       [&](klvenv *e, klvlp *lp) {
         static const double c[] = {1, 2, 3, 4, 5};
         return KLVcopypnorms(e, lp, c, slack3, 5);
       },
       1208, "KALVO Error  1208: Array length too long.\n"},
      {"nan row norm checked", 1,
       [&](klvenv *e, klvlp *lp) {
         static const double r[] = {1, 1, nan_};
         return KLVcopypnorms(e, lp, norms, r, 1);
       },
       1225, "KALVO Error  1225: Numeric entry is not a double precision number (NaN).\n"},
  };
  for (const api_case &c : cases) {
    klvlp *lp = make("LGE", 4);
    ASSERT_EQ(KLVcopybase(env, lp, cstat4, rstat3), 0);
    datacheck(c.datacheck);
    err.clear();
    EXPECT_EQ(c.call(env, lp), c.status) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
    if (c.status) {
      EXPECT_FALSE(lp_has_dnorms(lp) && lp->warmstart->ndnorm) << c.name;
    }
  }
}

TEST_F(StartCopyTest, NormRoundTrips) {
  klvlp *lp = make("LGE", 4);
  ASSERT_EQ(KLVcopybase(env, lp, cstat4, rstat3), 0);
  const double dn[] = {4, 5};
  const int heads[] = {-2, 3};
  ASSERT_EQ(KLVcopydnorms(env, lp, dn, heads, 2), 0);
  const lp_warmstart *ws = lp->warmstart;
  EXPECT_EQ(ws->ndnorm, 2);
  EXPECT_EQ(first(ws->dnorm, 2), first(dn, 2));
  EXPECT_EQ(first(ws->dnorm_head, 2), first(heads, 2));
  ASSERT_EQ(KLVcopypnorms(env, lp, x4, slack3, 3), 0);
  EXPECT_EQ(ws->npnorm, 3);
  EXPECT_EQ(first(ws->cpnorm, 3), first(x4, 3));
  EXPECT_EQ(first(ws->rpnorm, 3), first(slack3, 3));
  EXPECT_TRUE(lp_has_basis(lp));  // the norm copies keep the rest of the start
  // Internal callers get the head check too; the stored norms stay.
  const int bad_head[] = {7};
  err.clear();
  EXPECT_EQ(basis_copy_dnorms(env, lp, dn, bad_head, 1), -KLVERR_COL_INDEX_RANGE);
  EXPECT_EQ(err, "KALVO Error  1201: Column index 0 out of range.\n");
  EXPECT_EQ(ws->ndnorm, 2);

  // Everything travels to a problem of the same size.
  klvlp *other = make("LGE", 4);
  ASSERT_EQ(basis_copy_start_from(env, lp, other), 0);
  const lp_warmstart *ow = other->warmstart;
  EXPECT_EQ(first(ow->cstat, 4), first(cstat4, 4));
  EXPECT_EQ(ow->ndnorm, 2);
  EXPECT_EQ(first(ow->dnorm_head, 2), first(heads, 2));
  EXPECT_EQ(ow->npnorm, 3);
  EXPECT_EQ(first(ow->rpnorm, 3), first(slack3, 3));
}

TEST_F(StartCopyTest, BaseWithDualNormsDerivesTheHeads) {
  klvlp *lp = make("LLLL", 7);
  const int cstat[] = {0, 1, 0, 2, 1, 3, 1};
  const int rstat[] = {0, 0, 1, 0};
  const double norms[] = {1.5, 2.5, 3.5, 4.5};
  ASSERT_EQ(KLVcopybasednorms(env, lp, cstat, rstat, norms), 0);
  const lp_warmstart *ws = lp->warmstart;
  EXPECT_EQ(first(ws->dnorm_head, 4), (std::vector<int>{1, 4, 6, -3}));
  EXPECT_EQ(first(ws->dnorm, 4), first(norms, 4));
  EXPECT_EQ(ws->ndnorm, 4);

  const int rstat5[] = {1, 0, 1, 0};  // five basic entries for four rows
  err.clear();
  EXPECT_EQ(KLVcopybasednorms(env, lp, cstat, rstat5, norms), KLVERR_NO_BASIS);
  EXPECT_EQ(err, "KALVO Error  1262: No basis exists.\n");
  EXPECT_EQ(first(lp->warmstart->rstat, 4), first(rstat5, 4));  // statuses stay stored
  EXPECT_FALSE(lp_has_dnorms(lp));
  const int rstat3b[] = {0, 0, 0, 0};  // three basic entries
  EXPECT_EQ(KLVcopybasednorms(env, lp, cstat, rstat3b, norms), KLVERR_NO_BASIS);
  EXPECT_EQ(KLVcopybasednorms(env, lp, cstat, rstat, nullptr), KLVERR_NULL_POINTER);
}

TEST_F(StartCopyTest, CopyBetweenDifferentSizesChangesNothing) {
  klvlp *src = make("LGE", 4);
  klvlp *dst = make("LG", 4);
  klvlp *bare = make("LGE", 4);
  ASSERT_EQ(KLVcopybase(env, src, cstat4, rstat3), 0);
  const int rstat2[] = {1, 1};
  ASSERT_EQ(KLVcopybase(env, dst, cstat4, rstat2), 0);
  const lp_warmstart *before = dst->warmstart;
  EXPECT_EQ(basis_copy_start_from(env, src, dst), LPSTAT_DIM_MISMATCH);
  EXPECT_EQ(dst->warmstart, before);
  EXPECT_EQ(first(dst->warmstart->rstat, 2), first(rstat2, 2));
  EXPECT_EQ(basis_copy_start_from(env, bare, src), LPSTAT_NO_SOURCE_START);
  EXPECT_EQ(basis_copy_start_from(env, nullptr, src), KLVERR_NO_PROBLEM);
}

}  // namespace
