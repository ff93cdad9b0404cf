#include <gtest/gtest.h>

#include <atomic>

#include "env/child.h"
#include "env/detsync.h"
#include "env/env.h"
#include "env/thread.h"
#include "kalvo.h"

namespace {

class DetSync : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = -1;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ctx = mipsync_ctx_create(env, nullptr, nullptr, nullptr, &st);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(st, 0);
    set = mipsync_settings_create(env, nullptr, &st);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override {
    mipsync_settings_free(env, &set);
    EXPECT_EQ(set, nullptr);
    mipsync_ctx_free(env, &ctx);
    EXPECT_EQ(ctx, nullptr);
    env_destroy(&env);
  }
  int point(int abort = 0) {
    return mipsync_point(env, ctx, search, nullptr, nullptr, set, nullptr, abort);
  }
  klvenv *env = nullptr;
  mipsync_ctx *ctx = nullptr;
  mipsync_settings *set = nullptr;
  // The search record is only passed through by the point itself.
  mip_search *search = reinterpret_cast<mip_search *>(&search_storage);
  long search_storage = 0;
};

TEST_F(DetSync, NewRecords) {
  EXPECT_EQ(ctx->slot_a, -1e75);
  EXPECT_EQ(ctx->slot_b, -1e75);
  EXPECT_EQ(ctx->abort, 0);
  EXPECT_EQ(ctx->env, env);
  EXPECT_EQ(set->direction, MIPSYNC_GIVE | MIPSYNC_TAKE);
  EXPECT_EQ(mipsync_get_items(set), 15);
  EXPECT_EQ(set->interval, 0u);
  EXPECT_EQ(set->last, 0u);
  mipsync_set_items(set, 95);
  mipsync_set_force(set, -1);
  mipsync_set_aux_side(set, 1);
  mipsync_set_main_side(set, 0);
  mipsync_set_first_cut(set, 12);
  mipsync_set_interval(set, 500);
  EXPECT_EQ(mipsync_get_items(set), 95);
  EXPECT_EQ(set->force, -1);
  EXPECT_EQ(set->aux_side, 1);
  EXPECT_EQ(set->first_cut, 12);
  EXPECT_EQ(set->interval, 500u);
  int st = -1;
  EXPECT_EQ(mipsync_ctx_create(nullptr, nullptr, nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_ENVIRONMENT);
}

TEST_F(DetSync, IntervalDecidesWhenSearchesMeet) {
  detclock *c = env_clock(env);
  detclock_charge(c, 50);
  EXPECT_EQ(point(), 0);
  EXPECT_EQ(set->last, c->counter);  // interval 0: every call
  detclock_charge(c, 1);
  EXPECT_EQ(point(), 0);
  EXPECT_EQ(set->last, c->counter);
  mipsync_set_interval(set, 1000);
  uint64_t last = set->last;
  detclock_charge(c, 999);
  EXPECT_EQ(point(), 0);
  EXPECT_EQ(set->last, last);
  detclock_charge(c, 1);
  EXPECT_EQ(point(), 0);
  EXPECT_EQ(set->last, last + 1000);
}

TEST_F(DetSync, NothingToExchangeIsANoOperation) {
  detclock_charge(env_clock(env), 10);
  set->direction = 0;
  EXPECT_EQ(point(1), 0);
  EXPECT_EQ(set->last, 0u);
  set->direction = 3;
  mipsync_set_items(set, 0);
  EXPECT_EQ(point(1), 0);
  EXPECT_EQ(set->last, 0u);
  EXPECT_EQ(ctx->abort, 0);
  mipsync_set_items(set, 15);
  EXPECT_EQ(mipsync_point(env, ctx, nullptr, nullptr, nullptr, set, nullptr, 1), 0);
  EXPECT_EQ(mipsync_point(env, nullptr, search, nullptr, nullptr, set, nullptr, 1), 0);
}

TEST_F(DetSync, AbortReachesEveryLaterPoint) {
  EXPECT_EQ(point(0), 0);
  EXPECT_EQ(point(1), MIPSYNC_ABORT);
  EXPECT_EQ(point(0), MIPSYNC_ABORT);
  int st = 0;
  mipsync_settings *other = mipsync_settings_create(env, nullptr, &st);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(mipsync_point(env, ctx, search, nullptr, nullptr, other, nullptr, 0), MIPSYNC_ABORT);
  mipsync_settings_free(env, &other);
}

TEST_F(DetSync, ExchangeSlots) {
  int st = 0;
  mipsync_settings *aux = mipsync_settings_create(env, nullptr, &st);
  ASSERT_NE(aux, nullptr);
  mipsync_set_main_side(set, 1);
  mipsync_set_aux_side(aux, 1);
  double partner = 0;
  mipsync_take_partner_value(ctx, set, &partner);
  EXPECT_EQ(partner, -1e75);
  mipsync_give_own_value(ctx, set, 3.5);
  mipsync_give_own_value(ctx, aux, 7.25);
  EXPECT_EQ(ctx->slot_a, 3.5);
  EXPECT_EQ(ctx->slot_b, 7.25);
  mipsync_take_partner_value(ctx, set, &partner);
  EXPECT_EQ(partner, 7.25);
  mipsync_take_partner_value(ctx, aux, &partner);
  EXPECT_EQ(partner, 3.5);
  // Without the best-bound item or the direction nothing moves.
  aux->direction = MIPSYNC_TAKE;
  mipsync_give_own_value(ctx, aux, 99.0);
  EXPECT_EQ(ctx->slot_b, 7.25);
  mipsync_set_items(set, MIPSYNC_INCUMBENTS);
  partner = 0;
  mipsync_take_partner_value(ctx, set, &partner);
  EXPECT_EQ(partner, 0.0);
  mipsync_settings_free(env, &aux);
}

// Points taken from the workers of a deterministic team go through the
// team's ordered lock.
struct TeamPoints {
  mipsync_ctx *ctx;
  klvenv *envs[3];
  std::atomic<int> ok{0};
  long search_storage = 0;
};

void team_points(thr_worker *w, void *arg) {
  auto *tp = static_cast<TeamPoints *>(arg);
  klvenv *e = tp->envs[thr_worker_index(w)];
  e->current_worker = w;
  detclock *saved = e->clock->current;
  e->clock->current = thr_worker_clock(w);
  int st = 0;
  mipsync_settings *s = mipsync_settings_create(e, nullptr, &st);
  auto *search = reinterpret_cast<mip_search *>(&tp->search_storage);
  bool good = s != nullptr;
  for (int i = 0; good && i < 20; i++) {
    detclock_charge(thr_worker_clock(w), 100 * (thr_worker_index(w) + 1));
    good = mipsync_point(e, tp->ctx, search, nullptr, nullptr, s, nullptr, 0) == 0 &&
           s->last == thr_worker_counter(w) - 1;  // the release moved the counter on by one
  }
  if (good) tp->ok++;
  mipsync_settings_free(e, &s);
  e->clock->current = saved;
  e->current_worker = nullptr;
}

TEST_F(DetSync, PointsInADeterministicTeam) {
  TeamPoints tp;
  int st = 0;
  for (klvenv *&e : tp.envs) {
    e = env_create_child(env, 1, &st);
    ASSERT_NE(e, nullptr);
  }
  tp.ctx = ctx;
  thr_task task = {team_points, &tp};
  thr_task top = {[](thr_worker *w, void *arg) {
                    auto *t = static_cast<thr_task *>(arg);
                    auto *tpp = static_cast<TeamPoints *>(t->arg);
                    tpp->ctx->lock = w->team;
                    EXPECT_EQ(thr_team_start_job_all(mem_default, w, t, 3, THR_JOB_CALLER_INCLUDED,
                                                     nullptr, 0, nullptr),
                              0);
                  },
                  &task};
  thr_wait_cfg wait = {5, 100000, 100000};
  EXPECT_EQ(thr_top_team_run(mem_default, &top, 3, THR_TEAM_DET, thr_cpu_config(), "auto", &wait),
            0);
  EXPECT_EQ(tp.ok.load(), 3);
  for (klvenv *&e : tp.envs) env_close_child(env, &e);
}

}  // namespace
