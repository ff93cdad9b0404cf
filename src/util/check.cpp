// Environment checks and random numbers.
#include "util/check.h"

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "presolve/presolve.h"
#include "simplex/disabled.h"
#include "util/cache.h"

bool env_is_valid(const klvenv *env) { return env && env->pgen && env->self2 == env; }

int env_check(klvenv *env, const void *object) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  int kind = 0;
  klvenv *root = env_root(env, &kind);
  if (object && ((const env_owned_object_head *)object)->owner != root)
    return KLVERR_LP_NOT_IN_ENVIRONMENT;
  if (kind == ENV_KIND_INFOCALLBACK) return KLVERR_IN_INFOCALLBACK;
  return 0;
}

int range_check(klvenv *env, const char *api_name, int64_t begin, int64_t end, int64_t low,
                int64_t high) {
  int ok = 1;
  if (begin < low) {
    ok = 0;
    if (env_is_valid(env))
      error_report_args(env, KLVERR_INDEX_RANGE_LOW, api_name, (long long)begin, (long long)low);
  }
  if (end >= high) {
    ok = 0;
    if (env_is_valid(env))
      error_report_args(env, KLVERR_INDEX_RANGE_HIGH, api_name, (long long)end,
                        (long long)(high - 1));
  }
  return ok;
}

const char *util_colname_or_default(char **names, int64_t count, int64_t j, char *buffer) {
  if (j < 0 || j >= count) return "";
  if (names) return names[j];
  snprintf(buffer, 21, "x%lld", (long long)(j + 1));
  return buffer;
}

const char *util_rowname_or_default(char **names, int64_t count, int64_t i, char *buffer) {
  if (i < 0 || i >= count) return "";
  if (names) return names[i];
  snprintf(buffer, 22, "c%lld%c", (long long)(i + 1), 0);
  return buffer;
}

// ---------------------------------------------------------------- random numbers

static inline double unit31(uint64_t s) { return (double)((s >> 32) & 0x7fffffffu) * 0x1p-31; }

double random_next(klvenv *env) {
  env->random_state = random_step(env->random_state);
  return unit31(env->random_state);
}

void random_fill(klvenv *env, int64_t n, double *values) {
  if (n <= 0) return;
  detclock_charge(env_clock(env), (uint64_t)n);
  uint64_t s = env->random_state;
  int64_t i = 0;
  if (n >= 7) {
    // Pairs through the two-step map (the square of the one-step map); the
    // sequence equals n single steps.
    const uint64_t A2 = 0x685f98a2018fade9ULL, C2 = 0x1a08ee1184ba6d32ULL;
    for (; i + 1 < n; i += 2) {
      uint64_t a = random_step(s);
      uint64_t b = s * A2 + C2;
      values[i] = unit31(a);
      values[i + 1] = unit31(b);
      s = b;
    }
  }
  for (; i < n; i++) {
    s = random_step(s);
    values[i] = unit31(s);
  }
  env->random_state = s;
}

int random_state_next_int31(uint64_t *state) {
  *state = random_step(*state);
  return (int)((*state >> 32) & 0x7fffffffu);
}

int random_next_int31(klvenv *env) { return random_state_next_int31(&env->random_state); }

int64_t random_state_next_int62(uint64_t *state) {
  // Two steps joined into a 62-bit value.
  int64_t hi = random_state_next_int31(state);
  int64_t lo = random_state_next_int31(state);
  return (hi << 31) | lo;
}

int64_t random_next_int62(klvenv *env) { return random_state_next_int62(&env->random_state); }

int random_state_next_15bit(uint64_t *state) {
  *state = *state * 1103515245ULL + 12345ULL;
  return (int)((*state >> 16) & 0x7fff);
}

uint64_t random_get_state(klvenv *env, uint64_t *out) {
  if (out) *out = env->random_state;
  return env->random_state;
}
void random_set_state(klvenv *env, uint64_t word) { env->random_state = word; }
void random_reset(klvenv *env) { env->random_state = env->random_seed; }

// ---------------------------------------------------------------- problem checks

int env_check_lp_change(klvenv *env, const klvlp *lp) {
  int st = env_check(env, lp);
  if (st && st != KLVERR_IN_INFOCALLBACK) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  return st;
}

int env_check_lp_query(klvenv *env, const klvlp *lp, klvlp **out) {
  int st = env_check(env, lp);
  if (st && st != KLVERR_IN_INFOCALLBACK) return st;
  if (!lp_resolve_query(lp, out)) return KLVERR_NO_PROBLEM;
  return st;
}

int problem_check(klvenv *env, klvlp *lp) {
  while (lp) {
    lp_data *d = lp->data;
    if (!d) return KLVERR_NO_PROBLEM;
    pre_record *pre = lp_has_presolve(lp) ? lp->presolve : nullptr;
    const lp_pending *pending = d->pending;
    bool flush = pending && !pending->empty;
    bool work = flush || d->rng_pending > 0 || !d->slacks_valid;
    bool protect = pre && pre->state != PRE_STATE_NONE && pre->presolved && work;
    int saved = 0;
    if (protect) {
      saved = pre->state;
      pre->state = PRE_STATE_KEEP;
    }
    int st = 0;
    if (flush) {
      splx_disabled_rows_drop_saved(env, lp);
      st = cache_flush(env, lp, 1);
    }
    if (!st && d->rng_pending > 0) st = lp_build_range_cols(env, lp);
    if (!st && !d->slacks_valid) st = lp_build_slack_list(env, lp);
    if (protect && lp->presolve) lp->presolve->state = saved;
    if (st) return st;
    lp = (lp->presolve && lp->presolve->presolved) ? lp->presolve->presolved : nullptr;
  }
  return 0;
}
