// Deterministic synchronisation points.
//
// The records that move at a point (incumbents, column bounds, best bounds,
// search counters, cuts and pending solutions) belong to the MIP search; the
// point orders the searches, decides when they meet and moves the values
// that the context itself holds.  The exchanges of MIP search records join in
// when the search record exists in this build.
#include "env/detsync.h"

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/thread.h"
#include "kalvo.h"

static const mipsync_settings settings_template = {
    MIPSYNC_GIVE | MIPSYNC_TAKE,
    MIPSYNC_INCUMBENTS | MIPSYNC_COLUMN_BOUNDS | MIPSYNC_BEST_BOUND | MIPSYNC_COUNTERS,
    0,
    0,
    0,
    0,
    0,
    0,
    nullptr};

mipsync_ctx *mipsync_ctx_create(klvenv *env, klvlp *shared_problem, thr_team *lock,
                                mip_search *main_search, int *status) {
  int st = 0;
  auto *ctx = env ? (mipsync_ctx *)env_calloc(env, 1, sizeof(mipsync_ctx)) : nullptr;
  if (!env) {
    st = KLVERR_NO_ENVIRONMENT;
  } else if (!ctx) {
    st = KLVERR_NO_MEMORY;
  } else {
    ctx->env = env;
    ctx->problem = shared_problem;
    ctx->lock = lock;
    ctx->slot_a = -1e75;
    ctx->slot_b = -1e75;
    ctx->abort = 0;
    // The shared search record, its tree statistics and the shared cut pool
    // are copies of the main search's; they come with the MIP search record.
    (void)main_search;
  }
  if (status) *status = st;
  return st ? nullptr : ctx;
}

void mipsync_ctx_free(klvenv *env, mipsync_ctx **holder) {
  if (!holder || !*holder) return;
  env_free(env, *holder);
  *holder = nullptr;
}

mipsync_settings *mipsync_settings_create(klvenv *env, klvlp *problem, int *status) {
  (void)problem;
  auto *s = env ? (mipsync_settings *)env_alloc(env, sizeof(mipsync_settings)) : nullptr;
  if (s) *s = settings_template;
  if (status) *status = !env ? KLVERR_NO_ENVIRONMENT : (s ? 0 : KLVERR_NO_MEMORY);
  return s;
}

void mipsync_settings_free(klvenv *env, mipsync_settings **holder) {
  if (!holder || !*holder) return;
  env_free(env, *holder);
  *holder = nullptr;
}

int mipsync_get_items(const mipsync_settings *s) { return s->items; }
void mipsync_set_items(mipsync_settings *s, int items) { s->items = items; }
void mipsync_set_force(mipsync_settings *s, int force) { s->force = force; }
void mipsync_set_aux_side(mipsync_settings *s, int value) { s->aux_side = value; }
void mipsync_set_main_side(mipsync_settings *s, int value) { s->main_side = value; }
void mipsync_set_first_cut(mipsync_settings *s, int value) { s->first_cut = value; }
void mipsync_set_interval(mipsync_settings *s, uint64_t interval) { s->interval = interval; }

void mipsync_take_partner_value(const mipsync_ctx *ctx, const mipsync_settings *s,
                                double *partner) {
  if (!(s->direction & MIPSYNC_TAKE) || !(s->items & MIPSYNC_BEST_BOUND)) return;
  if (s->main_side)
    *partner = ctx->slot_b;
  else if (s->aux_side)
    *partner = ctx->slot_a;
}

void mipsync_give_own_value(mipsync_ctx *ctx, const mipsync_settings *s, double own) {
  if (!(s->direction & MIPSYNC_GIVE) || !(s->items & MIPSYNC_BEST_BOUND)) return;
  if (s->main_side)
    ctx->slot_a = own;
  else if (s->aux_side)
    ctx->slot_b = own;
}

int mipsync_point(klvenv *env, mipsync_ctx *ctx, mip_search *search, klvlp *search_problem,
                  void *heur_node_ctx, mipsync_settings *settings, klvlp *orig_problem,
                  int abort_request) {
  (void)search_problem;
  (void)heur_node_ctx;
  (void)orig_problem;
  const detclock *t = env_clock(env);
  if (!ctx || !search || !settings || !settings->direction || !settings->items) return 0;
  const uint64_t counter = t->counter;
  if (settings->interval) {
    const uint64_t due = settings->last + settings->interval;
    if (due >= settings->last && counter < due) return 0;  // an overflowing sum is never due
  }
  if (int st = lock_det_acquire(env, ctx->lock)) return st;
  // Under the lock the searches meet one at a time, in the order of their
  // counters and thread numbers.  The exchanges of the search records
  // (incumbents, column bounds, best bounds and slots, counters, cuts, the
  // global-progress callback and pending solutions) take place here.
  settings->last = t->counter;  // the counter with which this search met the others
  ctx->abort |= abort_request ? 1 : 0;
  int result = ctx->abort ? MIPSYNC_ABORT : 0;
  lock_det_release(env, ctx->lock);
  return result;
}
