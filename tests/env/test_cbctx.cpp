#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "env/cbctx.h"
#include "env/child.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "columns_problem.h"

namespace {

using body_fn = std::function<int(KLVCALLBACKCONTEXTptr, KLVLONG)>;

int trampoline(KLVCALLBACKCONTEXTptr ctx, KLVLONG id, void *handle) {
  return (*static_cast<body_fn *>(handle))(ctx, id);
}

// An environment with a three-column MILP whose generic callback context is
// set up as the search would set it up.
class CallbackContext : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = -1;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    const double lb[] = {0, -1, -1e20}, ub[] = {1, 2, 1e20};
    lp = make_columns_problem(env, 3, lb, ub, "BIC");
    ASSERT_NE(lp, nullptr);
    ASSERT_TRUE(lp_is_mip_type(lp));
    ctx = &env->cbctx;
    ctx->problem = lp;
    ctx->threads = 4;
  }
  void TearDown() override {
    lp_free(env, &lp);
    env_destroy(&env);
  }

  int invoke_candidate(const body_fn &body, const double *x, const double *ray) {
    body_fn f = body;
    if (ray)
      return cb_invoke_candidate_ray(env, lp, nullptr, nullptr, trampoline, &f, ctx, &pending,
                                     ray, 0);
    return cb_invoke_candidate(env, lp, nullptr, nullptr, trampoline, &f, ctx, &pending, x, 0);
  }
  int invoke_relaxation(const body_fn &body, const double *x) {
    body_fn f = body;
    return cb_invoke_relaxation(env, lp, nullptr, nullptr, nullptr, nullptr, trampoline, &f, ctx,
                                &relax, x, 0);
  }
  int invoke_thread_up(const body_fn &body, int mip) {
    body_fn f = body;
    return cb_invoke_thread_up(env, trampoline, &f, ctx, mip);
  }

  klvenv *env = nullptr;
  klvlp *lp = nullptr;
  klvcallbackcontext *ctx = nullptr;
  cb_pending pending{};
  cb_relaxation relax{};
};

int noop(KLVCALLBACKCONTEXTptr, KLVLONG, void *) { return 0; }

TEST_F(CallbackContext, RegistrationStoresTheTripleOnTheProblem) {
  int tag = 0;
  EXPECT_EQ(KLVcallbacksetfunc(env, lp, 62, nullptr, &tag), 0);
  KLVLONG mask = -1;
  KLVCALLBACKFUNC *fn = noop;
  void *handle = nullptr;
  EXPECT_EQ(KLVcallbackgetfunc(env, lp, &mask, &fn, &handle), 0);
  EXPECT_EQ(mask, 0);  // no function, no mask
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, &tag);

  EXPECT_EQ(KLVScallbacksetfunc(env, lp, 0x1000 | KLV_CALLBACKCONTEXT_RELAXATION, noop, &tag), 0);
  EXPECT_EQ(KLVLcallbackgetfunc(env, lp, &mask, &fn, nullptr), 0);
  EXPECT_EQ(mask, 0x1000 | KLV_CALLBACKCONTEXT_RELAXATION);  // bits are not checked
  EXPECT_EQ(fn, noop);

  klvlp bogus{};
  bogus.owner_env = env;  // listed as this environment's, but no problem
  EXPECT_EQ(KLVcallbacksetfunc(env, &bogus, 2, noop, nullptr), KLVERR_NO_PROBLEM);
  EXPECT_EQ(KLVcallbacksetfunc(env, nullptr, 2, noop, nullptr), KLVERR_NO_PROBLEM);
  // A failed query leaves null function and handle (not the mask).
  handle = &tag;
  mask = 77;
  EXPECT_EQ(KLVcallbackgetfunc(nullptr, lp, &mask, &fn, &handle), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(mask, 77);
}

TEST_F(CallbackContext, OperationsOutsideAnInvocation) {
  EXPECT_EQ(KLVcallbackabort(ctx), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ctx->abort_flag, 0);
  EXPECT_EQ(KLVcallbackabort(nullptr), KLVERR_NO_ENVIRONMENT);
  double d = 0;
  EXPECT_EQ(KLVcallbackgetinfodbl(ctx, KLVCALLBACKINFO_TIME, &d), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVcallbackgetinfodbl(ctx, KLVCALLBACKINFO_DETTIME, &d),
            KLVERR_UNSUPPORTED_OPERATION);
  int i = 0;
  EXPECT_EQ(KLVcallbackgetinfoint(nullptr, KLVCALLBACKINFO_THREADS, &i), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVcallbackgetinfoint(ctx, KLVCALLBACKINFO_THREADS, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVcallbackgetinfoint(ctx, KLVCALLBACKINFO_THREADS, &i), 0);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(KLVcallbackgetinfoint(ctx, 99, &i), KLVERR_BAD_ARGUMENT);
  double x[3];
  EXPECT_EQ(KLVcallbackgetcandidatepoint(ctx, x, 0, 2, nullptr), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVcallbackpostheursoln(ctx, 0, nullptr, nullptr, 0, 0), KLVERR_NO_ENVIRONMENT);
}

TEST_F(CallbackContext, ThreadUpAnswersOnlyThreadQueries) {
  int status = invoke_thread_up(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG id) {
        EXPECT_EQ(id, KLV_CALLBACKCONTEXT_THREAD_UP);
        int i = -1;
        KLVLONG l = -1;
        double d = 0, x[3];
        const int ind[] = {0, 1, 2};
        const double val[] = {0, 0, 0};
        EXPECT_EQ(KLVcallbackgetinfoint(c, KLVCALLBACKINFO_THREADID, &i), 0);
        EXPECT_EQ(i, 0);
        EXPECT_EQ(KLVcallbackgetinfolong(c, KLVCALLBACKINFO_THREADS, &l), 0);
        EXPECT_EQ(l, 4);
        EXPECT_EQ(KLVcallbackgetinfoint(c, KLVCALLBACKINFO_NODECOUNT, &i),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetinfolong(c, KLVCALLBACKINFO_ITCOUNT, &l),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetinfodbl(c, KLVCALLBACKINFO_BEST_SOL, &d),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetinfodbl(c, KLVCALLBACKINFO_BEST_BND, &d),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetinfoint(c, KLVCALLBACKINFO_FEASIBLE, &i),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetincumbent(c, x, 0, 2, &d), KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetgloballb(c, x, 0, 2), KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, x, 0, 2, nullptr),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetrelaxationpoint(c, x, 0, 2, nullptr),
                  KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackpostheursoln(c, 3, ind, val, 0, 0), KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackabort(c), 0);
        return 0;
      },
      0);
  EXPECT_EQ(status, 13);
  // The context is idle again.
  EXPECT_EQ(ctx->context_id, 0);
  EXPECT_EQ(ctx->env, nullptr);
  EXPECT_EQ(ctx->abort_flag, 0);
  EXPECT_EQ(KLVcallbackabort(ctx), KLVERR_NO_ENVIRONMENT);
}

TEST_F(CallbackContext, ResultsOfTheCallback) {
  auto aborting = [](KLVCALLBACKCONTEXTptr c, KLVLONG) { return KLVcallbackabort(c); };
  auto failing = [](KLVCALLBACKCONTEXTptr c, KLVLONG) {
    KLVcallbackabort(c);
    return 1;
  };
  EXPECT_EQ(invoke_thread_up(aborting, 1), 114);
  EXPECT_EQ(invoke_thread_up(failing, 1), KLVERR_CALLBACK);
  EXPECT_EQ(invoke_relaxation(aborting, nullptr), 13);
  EXPECT_EQ(invoke_candidate(failing, nullptr, nullptr), KLVERR_CALLBACK);
  body_fn f = aborting;
  cb_invoke_thread_down(env, trampoline, &f, ctx, 1);  // result ignored
  EXPECT_EQ(ctx->context_id, 0);
}

TEST_F(CallbackContext, ThreadUpAtTheStartNeedsItsMaskBit) {
  int calls = 0;
  body_fn f = [&](KLVCALLBACKCONTEXTptr c, KLVLONG) {
    calls++;
    return KLVcallbackabort(c);
  };
  cb_set_generic(lp, trampoline, KLV_CALLBACKCONTEXT_THREAD_DOWN, &f);
  int status = -1;
  EXPECT_EQ(cb_invoke_thread_up_env(env, lp, 0, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls, 0);

  cb_set_generic(lp, trampoline, KLV_CALLBACKCONTEXT_THREAD_UP, &f);
  EXPECT_EQ(cb_invoke_thread_up_env(env, lp, 0, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lp->solstat, 13);
  EXPECT_EQ(cb_invoke_thread_up_env(env, lp, 1, &status), 1);
  EXPECT_EQ(lp->solstat, 114);  // no incumbent
  EXPECT_EQ(calls, 2);
}

TEST_F(CallbackContext, CandidatePoint) {
  const double point[] = {1, 2, 3};
  int status = invoke_candidate(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG id) {
        EXPECT_EQ(id, KLV_CALLBACKCONTEXT_CANDIDATE);
        int flag = -1;
        EXPECT_EQ(KLVcallbackcandidateispoint(c, &flag), 0);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(KLVcallbackcandidateisray(c, &flag), 0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(KLVcallbackcandidateisray(c, nullptr), KLVERR_NULL_POINTER);
        double x[3] = {0, 0, 0};
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, x + 1, 1, 2, nullptr), 0);
        EXPECT_EQ(x[1], 2);
        EXPECT_EQ(x[2], 3);
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, nullptr, 2, 1, nullptr), 0);  // empty range
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, x, -1, 1, nullptr), KLVERR_INDEX_RANGE);
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, x, 0, 3, nullptr), KLVERR_INDEX_RANGE);
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, nullptr, 0, 0, nullptr), KLVERR_NULL_POINTER);
        EXPECT_EQ(KLVcallbackgetcandidateray(c, x, 0, 2), KLVERR_CAND_NOT_RAY);
        EXPECT_EQ(KLVcallbackgetlocallb(c, x, 0, 2), KLVERR_UNSUPPORTED_OPERATION);
        double d = 0;
        EXPECT_EQ(KLVcallbackgetinfodbl(c, KLVCALLBACKINFO_BEST_SOL, &d), 0);
        EXPECT_EQ(d, 1e75);  // no search
        EXPECT_EQ(KLVcallbackgetinfodbl(c, KLVCALLBACKINFO_BEST_BND, &d), 0);
        EXPECT_EQ(d, -1e75);
        EXPECT_EQ(KLVcallbackgetinfodbl(c, KLVCALLBACKINFO_DETTIME, &d), 0);
        EXPECT_GE(d, 0);
        KLVLONG nodes = -1;
        EXPECT_EQ(KLVcallbackgetinfolong(c, KLVCALLBACKINFO_NODECOUNT, &nodes), 0);
        EXPECT_EQ(nodes, 0);
        return 0;
      },
      point, nullptr);
  EXPECT_EQ(status, 0);
}

TEST_F(CallbackContext, CandidateRejectionAndPostedSolutions) {
  const double point[] = {1, 0, 0};
  int status = invoke_candidate(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG) {
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                             nullptr),
                  0);
        const double rhs[] = {1, 4};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 2}, ind[] = {0, 2, 1};
        const double val[] = {1, 1, 5};
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 2, 3, rhs, sense, beg, ind, val), 0);
        EXPECT_EQ(KLVcallbackrejectcandidate(c, -1, 0, rhs, sense, beg, ind, val),
                  KLVERR_BAD_ARGUMENT);
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 1, 1, nullptr, sense, beg, ind, val),
                  KLVERR_NULL_POINTER);
        const int bad_beg[] = {0, 4};  // beyond the nonzero count
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 2, 3, rhs, sense, bad_beg, ind, val),
                  KLVERR_INDEX_RANGE);
        const int bad_ind[] = {0, 3, 1};
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 2, 3, rhs, sense, beg, bad_ind, val),
                  KLVERR_COL_INDEX_RANGE);
        const double lb[] = {0};
        EXPECT_EQ(KLVcallbackaddusercuts(c, 1, 0, lb, sense, beg, nullptr, nullptr, ind, ind),
                  KLVERR_UNSUPPORTED_OPERATION);

        const int all[] = {0, 1, 2, 1};
        const double vals[] = {1, 5, 7, 6};
        EXPECT_EQ(KLVcallbackpostheursoln(c, 2, all, vals, 10, KLVCALLBACKSOLUTION_CHECKFEAS),
                  KLVERR_BAD_ARGUMENT);  // a column is missing
        EXPECT_EQ(KLVcallbackpostheursoln(c, 2, all, vals, 10, KLVCALLBACKSOLUTION_PROPAGATE), 0);
        EXPECT_EQ(KLVcallbackpostheursoln(c, 4, all, vals, 11, KLVCALLBACKSOLUTION_CHECKFEAS), 0);
        EXPECT_EQ(KLVcallbackpostheursoln(c, 3, all, vals, 0, 2), KLVERR_BAD_ARGUMENT);
        EXPECT_EQ(KLVcallbackpostheursoln(c, -1, all, vals, 0, 0), KLVERR_BAD_ARGUMENT);
        EXPECT_EQ(KLVcallbackpostheursoln(c, 1, nullptr, vals, 0, 0), KLVERR_NULL_POINTER);
        const int out_of_range[] = {5};
        EXPECT_EQ(KLVcallbackpostheursoln(c, 1, out_of_range, vals, 0, 1),
                  KLVERR_COL_INDEX_RANGE);
        return 0;
      },
      point, nullptr);
  EXPECT_EQ(status, 0);

  EXPECT_EQ(pending.rejected, 1);
  ASSERT_EQ(pending.rejection_rows.count, 2);
  auto *r0 = reinterpret_cast<cb_row *>(pending.rejection_rows.head);
  auto *r1 = reinterpret_cast<cb_row *>(r0->link.next);
  EXPECT_EQ(r0->nnz, 2);
  EXPECT_EQ(r0->indices[1], 2);
  EXPECT_EQ(r0->sense, 'L');
  EXPECT_EQ(r1->nnz, 1);
  EXPECT_EQ(r1->values[0], 5);
  EXPECT_EQ(r1->rhs, 4);
  EXPECT_EQ(r1->purgeable, 0);

  ASSERT_EQ(pending.posted.count, 2);
  auto *s0 = reinterpret_cast<cb_solution *>(pending.posted.head);
  auto *s1 = reinterpret_cast<cb_solution *>(s0->link.next);
  EXPECT_EQ(s0->values[0], 1);
  EXPECT_EQ(s0->values[1], 5);
  EXPECT_TRUE(std::isnan(s0->values[2]));
  EXPECT_EQ(s0->strategy, KLVCALLBACKSOLUTION_PROPAGATE);
  EXPECT_EQ(s1->values[1], 6);  // the later value for column 1 wins
  EXPECT_EQ(s1->objective, 11);
  double crushed[3];
  EXPECT_EQ(cb_crush_solution(env, lp, s1, crushed), 0);
  EXPECT_EQ(crushed[2], 7);

  cb_drain_pending(env, &pending);
  EXPECT_EQ(pending.rejection_rows.count, 0);
  EXPECT_EQ(pending.posted.head, nullptr);
}

TEST_F(CallbackContext, PostingNeedsAMixedIntegerProblem) {
  lp->probtype = LPTYPE_LP;
  const double point[] = {1, 0, 0};
  invoke_candidate(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG) {
        const int ind[] = {0};
        const double val[] = {1};
        EXPECT_EQ(KLVcallbackpostheursoln(c, 1, ind, val, 0, 1), KLVERR_NOT_MIP);
        return 0;
      },
      point, nullptr);
  EXPECT_EQ(pending.posted.count, 0);
}

TEST_F(CallbackContext, CandidateRay) {
  const double ray[] = {0, 1, -1};
  int status = invoke_candidate(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG) {
        int flag = -1;
        EXPECT_EQ(KLVcallbackcandidateisray(c, &flag), 0);
        EXPECT_EQ(flag, 1);
        double x[3] = {9, 9, 9};
        EXPECT_EQ(KLVcallbackgetcandidatepoint(c, x, 0, 2, nullptr), KLVERR_CAND_NOT_POINT);
        EXPECT_EQ(KLVcallbackgetcandidateray(c, nullptr, 1, 0), 0);
        EXPECT_EQ(KLVcallbackgetcandidateray(c, x, 0, 2), 0);
        EXPECT_EQ(x[1], 1);
        EXPECT_EQ(x[2], -1);
        return 0;
      },
      nullptr, ray);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pending.user_ray, nullptr);  // freed with the invocation
}

TEST_F(CallbackContext, RelaxationPointCutsAndBounds) {
  const double relaxation[] = {0.5, 1.5, 2.5};
  int status = invoke_relaxation(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG id) {
        EXPECT_EQ(id, KLV_CALLBACKCONTEXT_RELAXATION);
        double x[3] = {0, 0, 0};
        EXPECT_EQ(KLVcallbackgetrelaxationpoint(c, x, 0, 2, nullptr), 0);
        EXPECT_EQ(x[0], 0.5);
        EXPECT_EQ(x[2], 2.5);
        EXPECT_EQ(KLVcallbackgetgloballb(c, x, 0, 2), 0);
        EXPECT_EQ(x[1], -1);
        EXPECT_EQ(x[2], -1e20);
        EXPECT_EQ(KLVcallbackgetglobalub(c, x, 1, 1), 0);
        EXPECT_EQ(x[0], 2);  // the array holds end - begin + 1 entries
        EXPECT_EQ(KLVcallbackgetlocallb(c, x, 0, 2), KLVERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(KLVcallbackgetlocalub(c, x, 0, 5), KLVERR_INDEX_RANGE);

        const double rhs[] = {1};
        const char sense[] = {'L'};
        const int beg[] = {0}, ind[] = {0, 1}, purge[] = {KLV_USECUT_PURGE}, local[] = {1};
        const double val[] = {1, 1};
        EXPECT_EQ(KLVcallbackaddusercuts(c, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
                  0);
        EXPECT_EQ(KLVcallbackaddusercuts(c, 1, 2, rhs, sense, beg, ind, val, nullptr, local),
                  KLVERR_NULL_POINTER);
        EXPECT_EQ(KLVcallbackaddusercuts(c, 1, 2, rhs, sense, beg, ind, val, purge, local), 0);
        const KLVLONG wide_beg[] = {1};
        EXPECT_EQ(KLVLcallbackaddusercuts(c, 1, 2, rhs, sense, wide_beg, ind, val, purge, local),
                  0);
        EXPECT_EQ(KLVScallbackaddusercuts(c, 1, 2, rhs, sense, beg, ind, val, purge, local), 0);
        EXPECT_EQ(KLVcallbackrejectcandidate(c, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                             nullptr),
                  KLVERR_UNSUPPORTED_OPERATION);
        return 0;
      },
      relaxation);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(relax.user_values, nullptr);
  ASSERT_EQ(relax.cuts.count, 3);
  auto *cut = reinterpret_cast<cb_row *>(relax.cuts.head);
  EXPECT_EQ(cut->nnz, 2);
  EXPECT_EQ(cut->purgeable, KLV_USECUT_PURGE);
  EXPECT_EQ(cut->local, 1);
  auto *second = reinterpret_cast<cb_row *>(cut->link.next);
  EXPECT_EQ(second->nnz, 1);  // entries from 1 up to the nonzero count
  EXPECT_EQ(second->indices[0], 1);
  cb_drain_relaxation(env, &relax);
  EXPECT_EQ(relax.cuts.count, 0);
}

TEST_F(CallbackContext, GlobalBoundsAreRefusedUnderBenders) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_BENDERSSTRATEGY, 1), 0);
  invoke_relaxation(
      [&](KLVCALLBACKCONTEXTptr c, KLVLONG) {
        double x[3];
        EXPECT_EQ(KLVcallbackgetgloballb(c, x, 0, 2), KLVERR_UNSUPPORTED_OPERATION);
        return 0;
      },
      nullptr);
}

TEST_F(CallbackContext, ClonesCanStartWithTheParentsContext) {
  int st = 0;
  klvenv *clone = env_clone(env, 1, 1, 1, &st);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->cbctx.problem, lp);
  EXPECT_EQ(clone->cbctx.threads, 4);
  EXPECT_EQ(clone->cbctx.env, nullptr);
  EXPECT_TRUE(std::isnan(clone->cbctx.cached_incumbent_obj));
  env_close_child(env, &clone);
}

}  // namespace
