#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <memory>

#include "env/callbacks.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/check.h"
#include "support/env_fixture.h"

namespace {

using kalvo_test::env_ptr;
using kalvo_test::open_env;

int legacy_a(KLVCENVptr, void *, int, void *) { return 0; }
int prof_a(KLVCENVptr, int, void *) { return 0; }

using setter_t = int (*)(KLVENVptr, KLVLEGACYCALLBACKFUNC *, void *);
using getter_t = int (*)(KLVCENVptr, KLVLEGACYCALLBACKFUNC **, void **);

struct legacy_kind {
  const char *name;
  setter_t set;
  getter_t get;
};
const legacy_kind legacy_kinds[] = {
    {"lp", KLVsetlpcallbackfunc, KLVgetlpcallbackfunc},
    {"net", KLVsetnetcallbackfunc, KLVgetnetcallbackfunc},
    {"tuning", KLVsettuningcallbackfunc, KLVgettuningcallbackfunc},
    {"mip", KLVsetmipcallbackfunc, KLVgetmipcallbackfunc},
    {"info", KLVsetinfocallbackfunc, KLVgetinfocallbackfunc},
    {"S lp", KLVSsetlpcallbackfunc, KLVSgetlpcallbackfunc},
    {"L info", KLVLsetinfocallbackfunc, KLVLgetinfocallbackfunc},
};

TEST(LegacyCallbacks, SetAndGetEveryKind) {
  env_ptr env = open_env();
  int tag = 0;
  for (const legacy_kind &k : legacy_kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.set(env.get(), legacy_a, &tag), 0);
    KLVLEGACYCALLBACKFUNC *fn = nullptr;
    void *handle = nullptr;
    EXPECT_EQ(k.get(env.get(), &fn, &handle), 0);
    EXPECT_EQ(fn, legacy_a);
    EXPECT_EQ(handle, &tag);
    EXPECT_EQ(k.get(env.get(), nullptr, &handle), 0);  // null outputs are skipped
    EXPECT_EQ(k.set(env.get(), nullptr, nullptr), 0);
    EXPECT_EQ(k.get(env.get(), &fn, &handle), 0);
    EXPECT_EQ(fn, nullptr);
  }
  EXPECT_EQ(KLVsetprofcallbackfunc(env.get(), prof_a, &tag), 0);
  EXPECT_EQ(env->pgen->prof_callback.fn, reinterpret_cast<void *>(prof_a));
}

TEST(LegacyCallbacks, GettersNullTheOutputsOfAnInvalidEnvironment) {
  env_ptr env = open_env();
  klvenv bogus{};  // magic words do not match
  for (const legacy_kind &k : legacy_kinds) {
    SCOPED_TRACE(k.name);
    auto fn = reinterpret_cast<KLVLEGACYCALLBACKFUNC *>(legacy_a);
    void *handle = &fn;
    EXPECT_EQ(k.get(&bogus, &fn, &handle), KLVERR_NO_ENVIRONMENT);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(handle, nullptr);
    fn = legacy_a;
    handle = &fn;
    EXPECT_EQ(k.get(nullptr, &fn, &handle), KLVERR_NO_ENVIRONMENT);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(k.set(nullptr, legacy_a, nullptr), KLVERR_NO_ENVIRONMENT);
  }
}

TEST(LegacyCallbacks, InformationalKindRefusesCallsAndInstallingResetsIt) {
  env_ptr env = open_env();
  int st = 0;
  klvenv *child = env_create(&st, 0, 1, env.get(), nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = env.get();
  child->own_node = {child, nullptr, ENV_OBJ_CHILD, nullptr, nullptr};
  env_link_object(env.get(), &child->own_node);

  env->kind = ENV_KIND_INFOCALLBACK;  // as while an informational callback runs
  EXPECT_EQ(env_check(env.get(), nullptr), KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(env_check(child, nullptr), KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(KLVsetlpcallbackfunc(env.get(), legacy_a, nullptr), KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(env->pgen->lp_callback.fn, nullptr);  // nothing stored
  env->kind = ENV_KIND_ORDINARY;

  // Installing an informational callback makes a kind-2 environment ordinary.
  child->kind = ENV_KIND_CHILD;
  EXPECT_EQ(KLVsetinfocallbackfunc(child, nullptr, nullptr), 0);
  EXPECT_EQ(child->kind, ENV_KIND_CHILD);
  EXPECT_EQ(KLVsetinfocallbackfunc(child, legacy_a, nullptr), 0);
  EXPECT_EQ(child->kind, ENV_KIND_ORDINARY);
}

TEST(LegacyCallbacks, PredicatesAndRemoval) {
  env_ptr env = open_env();
  klvenv *e = env.get();
  void *fn = reinterpret_cast<void *>(legacy_a);
  EXPECT_EQ(cb_any_lp_callback(e), 0);
  EXPECT_EQ(cb_any_mip_callback(e), 0);
  cb_set_info(e, fn, nullptr);
  cb_set_tuning(e, fn, nullptr);
  EXPECT_EQ(cb_any_lp_callback(e), 0);  // informational and tuning do not count
  cb_set_net(e, fn, nullptr);
  EXPECT_EQ(cb_any_lp_callback(e), 1);
  e->pmip->delete_node.words[0] = fn;
  EXPECT_EQ(cb_any_mip_callback(e), 1);
  cb_set_prof(e, fn, nullptr);

  EXPECT_EQ(env_clear_callbacks(e), 1);
  EXPECT_EQ(e->pnet->net_callback.fn, nullptr);
  EXPECT_EQ(e->pgen->prof_callback.fn, nullptr);
  EXPECT_EQ(e->pmip->delete_node.words[0], nullptr);
  EXPECT_EQ(e->pmip->info_callback.fn, fn);
  EXPECT_EQ(e->pgen->tuning_callback.fn, fn);
  EXPECT_EQ(env_clear_callbacks(e), 0);

  e->pmip->heuristic.fn = fn;
  EXPECT_EQ(cb_any_mip_callback(e), 1);
  cb_set_mip_internal(e, fn, nullptr);
  cb_clear_info_callbacks(e);
  EXPECT_EQ(e->pmip->info_callback.fn, nullptr);
  EXPECT_EQ(e->pmip->mip_internal.fn, nullptr);
  EXPECT_EQ(e->pmip->heuristic.fn, fn);
  EXPECT_EQ(e->kind, ENV_KIND_CHILD);
  cb_clear_legacy_callbacks(e);
  EXPECT_EQ(cb_any_mip_callback(e), 0);
  EXPECT_EQ(e->pgen->modelasst.fn, nullptr);
  EXPECT_EQ(e->pgen->tuning_callback.fn, fn);
}

TEST(LegacyCallbacks, GenericCallbackMixIsRefusedOnlyWithAMask) {
  env_ptr env = open_env();
  int st = 0;
  klvlp *lp = lp_create(env.get(), &st, "p");
  ASSERT_NE(lp, nullptr);
  void *fn = reinterpret_cast<void *>(legacy_a);
  auto gfn = +[](KLVCALLBACKCONTEXTptr, KLVLONG, void *) { return 0; };
  cb_set_mip(env.get(), fn, nullptr);
  ASSERT_EQ(KLVcallbacksetfunc(env.get(), lp, 0, gfn, nullptr), 0);
  EXPECT_EQ(env_check_callback_mix(env.get(), lp), 0);
  ASSERT_EQ(KLVcallbacksetfunc(env.get(), lp, KLV_CALLBACKCONTEXT_CANDIDATE, gfn, nullptr), 0);
  EXPECT_EQ(env_check_callback_mix(env.get(), lp), KLVERR_CALLBACK_INCONSISTENT);
  cb_set_mip(env.get(), nullptr, nullptr);
  cb_set_info(env.get(), fn, nullptr);
  cb_set_prof(env.get(), fn, nullptr);
  EXPECT_EQ(env_check_callback_mix(env.get(), lp), 0);
  EXPECT_EQ(env_check_callback_mix(env.get(), nullptr), 0);
  lp_free(env.get(), &lp);
}

// ---------------------------------------------------------------- API guard

struct guard_probe {
  pthread_mutex_t *mutex;
  int trylock;
  klvenv *env;
};

int probing_callback(KLVCENVptr, void *cbdata, int, void *) {
  auto *p = static_cast<guard_probe *>(cbdata);
  p->trylock = pthread_mutex_trylock(p->mutex);
  if (p->trylock == 0) pthread_mutex_unlock(p->mutex);
  env_clock_pause(p->env);  // a callback that leaves the clock paused
  return 5;
}

TEST(ApiGuard, LocksTheApiMutexAroundACallbackAndRestoresTheClock) {
  env_ptr env = open_env();
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  env->api_mutex = &m;
  detclock *clock = env_clock(env.get());
  cb_set_lp(env.get(), reinterpret_cast<void *>(probing_callback), nullptr);
  guard_probe probe{&m, -1, env.get()};
  EXPECT_EQ(cb_call_legacy(env.get(), &env->pgen->lp_callback, &probe, 1), 5);
  EXPECT_EQ(probe.trylock, EBUSY);
  EXPECT_EQ(env_clock(env.get()), clock);
  EXPECT_EQ(pthread_mutex_trylock(&m), 0);  // released
  pthread_mutex_unlock(&m);

  env->api_mutex = nullptr;
  env_api_guard guard;
  env_api_enter(&guard, env.get());
  EXPECT_EQ(guard.not_locked & 1, 1);
  EXPECT_EQ(guard.saved_clock, clock);
  env_api_leave(&guard);
  EXPECT_EQ(cb_call_legacy(env.get(), &env->pnet->net_callback, &probe, 3), 0);  // none set
}

// ---------------------------------------------------------------- callback information

TEST(CallbackInfo, WhereFromAndItemChecks) {
  env_ptr env = open_env();
  double d = 0;
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_MIP_DELETENODE,
                               KLV_CALLBACK_INFO_BEST_INTEGER, &d),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, 11, KLV_CALLBACK_INFO_ENDTIME, &d),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(cb_get_callback_info(nullptr, nullptr, 0, 1, &d), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(cb_get_callback_info(nullptr, nullptr, KLV_CALLBACK_TUNING, 18, &d),
            KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_NETWORK, 1, &d), KLVERR_CALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_TUNING, 18, nullptr),
            KLVERR_NULL_POINTER);
}

TEST(CallbackInfo, TuningRecordAnswersProgressAndTimes) {
  env_ptr env = open_env();
  tune_progress rec{0.5, 10.0, 20.0, 1.0, 2.0};
  const struct {
    int which;
    double value;
  } cases[] = {{KLV_CALLBACK_INFO_TUNING_PROGRESS, 0.5}, {KLV_CALLBACK_INFO_ENDTIME, 10.0},
               {KLV_CALLBACK_INFO_ENDDETTIME, 20.0},     {KLV_CALLBACK_INFO_STARTTIME, 1.0},
               {KLV_CALLBACK_INFO_STARTDETTIME, 2.0}};
  for (const auto &c : cases) {
    double d = -1;
    EXPECT_EQ(KLVgetcallbackinfo(env.get(), &rec, KLV_CALLBACK_TUNING, c.which, &d), 0);
    EXPECT_EQ(d, c.value) << c.which;
  }
  double d = 0;
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), &rec, KLV_CALLBACK_TUNING,
                               KLV_CALLBACK_INFO_PRIMAL_OBJ, &d),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_TUNING, 18, &d), KLVERR_CALLBACK);
}

TEST(CallbackInfo, ProblemWhereFromCodes) {
  env_ptr env = open_env();
  int st = 0;
  klvlp *lp = lp_create(env.get(), &st, "p");
  ASSERT_NE(lp, nullptr);
  void *user = nullptr;
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_PRIMAL, KLV_CALLBACK_INFO_USER_PROBLEM,
                               &user),
            0);
  EXPECT_EQ(user, lp);
  // Time items from the current limits scope of the problem's environment.
  double end = 0, start = -1;
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_BARRIER, KLV_CALLBACK_INFO_ENDTIME,
                               &end),
            0);
  EXPECT_EQ(end, env->limits->deadline);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_DUAL, KLV_CALLBACK_INFO_STARTDETTIME,
                               &start),
            0);
  EXPECT_EQ(start, detclock_ticks(env->limits->start_counter) + detclock_ticks(env->tick_base));
  // Quantities of solver records the problem does not hold.
  double d = 0;
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_PRIMAL, KLV_CALLBACK_INFO_PRIMAL_OBJ,
                               &d),
            KLVERR_CALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_PRESOLVE,
                               KLV_CALLBACK_INFO_PRESOLVE_COLSGONE, &d),
            KLVERR_CALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_QPSIMPLEX,
                               KLV_CALLBACK_INFO_PRIMAL_INFMEAS, &d),
            KLVERR_NOT_FOR_QP);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), lp, KLV_CALLBACK_PRIMAL, KLV_CALLBACK_INFO_DUAL_OBJ, &d),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_PRIMAL,
                               KLV_CALLBACK_INFO_ITCOUNT, &d),
            KLVERR_CALLBACK);
  lp_free(env.get(), &lp);
}

TEST(CallbackInfo, InformationalCallbackMayReadMipAndTimeItemsOnly) {
  env_ptr env = open_env();
  env->kind = ENV_KIND_INFOCALLBACK;
  tune_progress rec{};
  double d = 0;
  // The informational where-from codes pass the environment check for time
  // and MIP items (the MIP data is missing here, hence 1006).
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_MIP,
                               KLV_CALLBACK_INFO_BEST_INTEGER, &d),
            KLVERR_CALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_MIP_INCUMBENT_MIPSTART,
                               KLV_CALLBACK_INFO_ENDTIME, &d),
            KLVERR_CALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_MIP_BRANCH,
                               KLV_CALLBACK_INFO_BEST_INTEGER, &d),
            KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), nullptr, KLV_CALLBACK_MIP,
                               KLV_CALLBACK_INFO_USER_PROBLEM, &d),
            KLVERR_IN_INFOCALLBACK);
  EXPECT_EQ(KLVgetcallbackinfo(env.get(), &rec, KLV_CALLBACK_TUNING,
                               KLV_CALLBACK_INFO_TUNING_PROGRESS, &d),
            KLVERR_IN_INFOCALLBACK);
  env->kind = ENV_KIND_ORDINARY;
}

}  // namespace
