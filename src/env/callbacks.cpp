// Legacy callbacks, hooks, the callback information query and the API guard.
#include "env/callbacks.h"

#include <pthread.h>

#include <initializer_list>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/params.h"
#include "lp/lp.h"
#include "util/check.h"

// ---------------------------------------------------------------- hooks

void env_set_modelasst_hook(klvenv *env, void *fn, void *state) {
  env->pgen->modelasst.fn = fn;
  env->pgen->modelasst.handle = state;
}

void **env_modelasst_state_holder(klvenv *env) { return &env->pgen->modelasst.handle; }

// ---------------------------------------------------------------- setters and getters

static void set_pair(cb_funcpair *pair, void *fn, void *handle) {
  pair->fn = fn;
  pair->handle = handle;
}

static void get_pair(const cb_funcpair *pair, void **fn, void **handle) {
  if (fn) *fn = pair->fn;
  if (handle) *handle = pair->handle;
}

void cb_set_lp(klvenv *env, void *fn, void *handle) { set_pair(&env->pgen->lp_callback, fn, handle); }
void cb_set_net(klvenv *env, void *fn, void *handle) {
  set_pair(&env->pnet->net_callback, fn, handle);
}
void cb_set_tuning(klvenv *env, void *fn, void *handle) {
  set_pair(&env->pgen->tuning_callback, fn, handle);
}
void cb_set_prof(klvenv *env, void *fn, void *handle) {
  set_pair(&env->pgen->prof_callback, fn, handle);
}
void cb_set_mip(klvenv *env, void *fn, void *handle) { set_pair(&env->pmip->mip_callback, fn, handle); }
void cb_set_mip_internal(klvenv *env, void *fn, void *handle) {
  set_pair(&env->pmip->mip_internal, fn, handle);
}
void cb_set_info(klvenv *env, void *fn, void *handle) {
  set_pair(&env->pmip->info_callback, fn, handle);
  if (fn) env->kind = ENV_KIND_ORDINARY;
}

void env_get_lp_callback(klvenv *env, void **fn, void **handle) {
  get_pair(&env->pgen->lp_callback, fn, handle);
}
void cb_get_net(klvenv *env, void **fn, void **handle) { get_pair(&env->pnet->net_callback, fn, handle); }
void cb_get_tuning(klvenv *env, void **fn, void **handle) {
  get_pair(&env->pgen->tuning_callback, fn, handle);
}
void cb_get_mip(klvenv *env, void **fn, void **handle) { get_pair(&env->pmip->mip_callback, fn, handle); }
void cb_get_info_callback(klvenv *env, void **fn, void **handle) {
  get_pair(&env->pmip->info_callback, fn, handle);
}

// ---------------------------------------------------------------- predicates

// Applies f to each MIP control callback kept as a function and handle pair.
template <class Block, class F> static void for_each_mip_pair(Block *m, F f) {
  f(m->branch);
  f(m->branch_nosoln);
  f(m->lazy);
  f(m->usercut);
  f(m->heuristic);
  f(m->incumbent);
  f(m->solve);
}

static bool any_mip_control(const param_block_mip *m) {
  bool any = false;
  for_each_mip_pair(m, [&](const cb_funcpair &p) { any = any || p.fn != nullptr; });
  // A node hook record is installed when its first word (the function the
  // search calls) is set.
  return any || m->node.words[0] != nullptr || m->delete_node.words[0] != nullptr;
}

int cb_any_lp_callback(const klvenv *env) {
  return env->pgen->lp_callback.fn || env->pnet->net_callback.fn || env->pmip->mip_callback.fn;
}

int cb_any_mip_callback(const klvenv *env) { return any_mip_control(env->pmip) ? 1 : 0; }

int env_check_callback_mix(klvenv *env, klvlp *lp) {
  if (!env || !lp || !env->pgen) return 0;
  const lp_gcb_triple *rec = lp->gcb;
  if (!rec || rec->gcb_mask == 0) return 0;
  if (cb_any_lp_callback(env) || any_mip_control(env->pmip)) return KLVERR_CALLBACK_INCONSISTENT;
  return 0;
}

// ---------------------------------------------------------------- removal

void cb_clear_info_callbacks(klvenv *env) {
  env->pmip->info_callback.fn = nullptr;
  env->pmip->mip_internal.fn = nullptr;
  env->kind = ENV_KIND_CHILD;
}

static void clear_mip_control(param_block_mip *m) {
  for_each_mip_pair(m, [](cb_funcpair &p) { p.fn = nullptr; });
  m->node = cb_node_record{};
  m->delete_node = cb_node_record{};
}

void cb_clear_legacy_callbacks(klvenv *env) {
  env->pgen->lp_callback.fn = nullptr;
  env->pgen->prof_callback.fn = nullptr;
  env->pgen->modelasst.fn = nullptr;
  env->pnet->net_callback.fn = nullptr;
  env->pmip->mip_callback.fn = nullptr;
  env->pmip->info_callback.fn = nullptr;
  env->pmip->mip_internal.fn = nullptr;
  clear_mip_control(env->pmip);
  env->kind = ENV_KIND_CHILD;
}

int env_clear_callbacks(klvenv *env) {
  int had = env->pgen->lp_callback.fn || env->pnet->net_callback.fn ||
            env->pmip->mip_callback.fn || any_mip_control(env->pmip);
  env->pgen->lp_callback.fn = nullptr;
  env->pgen->prof_callback.fn = nullptr;
  env->pnet->net_callback.fn = nullptr;
  env->pmip->mip_callback.fn = nullptr;
  clear_mip_control(env->pmip);
  return had ? 1 : 0;
}

// ---------------------------------------------------------------- API guard

void env_api_enter(env_api_guard *guard, klvenv *env) {
  guard->env = env;
  guard->saved_clock = env_clock(env);
  guard->not_locked = 0;
  if (env->api_mutex)
    pthread_mutex_lock(env->api_mutex);
  else
    guard->not_locked |= 1;
}

void env_api_leave(env_api_guard *guard) {
  klvenv *env = guard->env;
  if (!(guard->not_locked & 1)) pthread_mutex_unlock(env->api_mutex);
  if (env->clock) env->clock->current = guard->saved_clock;
}

int cb_call_legacy(klvenv *env, const cb_funcpair *pair, void *cbdata, int wherefrom) {
  if (!pair->fn) return 0;
  auto fn = reinterpret_cast<cb_legacy_fn>(pair->fn);
  env_api_guard_scope guard(env);
  return fn(env, cbdata, wherefrom, pair->handle);
}

void cb_call_prof(klvenv *env, int event) {
  const cb_funcpair &pair = env->pgen->prof_callback;
  if (!pair.fn) return;
  auto fn = reinterpret_cast<cb_prof_fn>(pair.fn);
  env_api_guard_scope guard(env);
  fn(env, event, pair.handle);
}

// ---------------------------------------------------------------- information

namespace {

bool is_time_item(int which) {
  return which == KLV_CALLBACK_INFO_ENDTIME || which == KLV_CALLBACK_INFO_ENDDETTIME ||
         which == KLV_CALLBACK_INFO_STARTTIME || which == KLV_CALLBACK_INFO_STARTDETTIME;
}

bool is_mip_item(int which) {
  return (which >= KLV_CALLBACK_INFO_BEST_INTEGER && which <= KLV_CALLBACK_INFO_SOLNPOOLCUT_COUNT) ||
         (which >= KLV_CALLBACK_INFO_NODE_COUNT_LONG &&
          which <= KLV_CALLBACK_INFO_MIP_ITERATIONS_LONG);
}

bool is_mip_wherefrom(int wherefrom) {
  return wherefrom >= KLV_CALLBACK_MIP && wherefrom <= KLV_CALLBACK_MIP_INCUMBENT_MIPSTART &&
         wherefrom != KLV_CALLBACK_MIP_DELETENODE;
}

// Where-from codes with which the informational callback is called: an
// informational callback may read time and MIP items from them.
bool is_info_wherefrom(int wherefrom) {
  switch (wherefrom) {
    case KLV_CALLBACK_MIP:
    case KLV_CALLBACK_MIP_PROBE:
    case KLV_CALLBACK_MIP_FRACCUT:
    case KLV_CALLBACK_MIP_DISJCUT:
    case KLV_CALLBACK_MIP_FLOWMIR:
    case KLV_CALLBACK_MIP_INCUMBENT_NODESOLN:
    case KLV_CALLBACK_MIP_INCUMBENT_HEURSOLN:
    case KLV_CALLBACK_MIP_INCUMBENT_USERSOLN:
    case KLV_CALLBACK_MIP_INCUMBENT_MIPSTART:
      return true;
    default:
      return false;
  }
}

void put_dbl(void *result, double v) { *static_cast<double *>(result) = v; }

// The time items from the current limits scope of an environment.
void time_item(const klvenv *env, int which, void *result) {
  const env_limits_scope *s = env ? env->limits : nullptr;
  double base = env ? detclock_ticks(env->tick_base) : 0.0;
  switch (which) {
    case KLV_CALLBACK_INFO_ENDTIME: put_dbl(result, s ? s->deadline : KLV_INFBOUND_BIG); break;
    case KLV_CALLBACK_INFO_STARTTIME: put_dbl(result, s ? s->start_time : 0.0); break;
    case KLV_CALLBACK_INFO_ENDDETTIME:
      put_dbl(result, detclock_ticks(s ? s->tick_limit : DETCLOCK_INFINITE) + base);
      break;
    case KLV_CALLBACK_INFO_STARTDETTIME:
      put_dbl(result, detclock_ticks(s ? s->start_counter : 0) + base);
      break;
  }
}

// Which record items each LP-side where-from code answers (besides the user
// problem and the time items).
bool lp_side_answers(int wherefrom, int which) {
  auto in = [which](std::initializer_list<int> items) {
    for (int i : items)
      if (i == which) return true;
    return false;
  };
  switch (wherefrom) {
    case KLV_CALLBACK_PRIMAL: return in({1, 3, 4, 5, 7, 20});
    case KLV_CALLBACK_DUAL: return in({2, 3, 4, 6, 7, 20});
    case KLV_CALLBACK_NETWORK: return in({1, 3, 5, 7, 20});
    case KLV_CALLBACK_PRIMAL_CROSSOVER:
    case KLV_CALLBACK_DUAL_CROSSOVER: return in({8, 9, 10, 11, 12, 21, 22, 23, 24});
    case KLV_CALLBACK_BARRIER:
    case KLV_CALLBACK_QPBARRIER: return in({1, 2, 3, 4, 5, 6, 7, 20});
    case KLV_CALLBACK_PRESOLVE: return in({13, 14, 15, 16, 25, 26});
    case KLV_CALLBACK_QPSIMPLEX: return in({1, 2, 3, 4, 5, 6, 7, 20});
    default: return false;
  }
}

// Whether the problem holds the solver record that a where-from code reads.
bool lp_has_record(const klvlp *lp, int wherefrom) {
  switch (wherefrom) {
    case KLV_CALLBACK_PRIMAL: return lp->splx && lp->price_primal;
    case KLV_CALLBACK_DUAL: return lp->splx && lp->dual_work;
    case KLV_CALLBACK_PRIMAL_CROSSOVER:
    case KLV_CALLBACK_DUAL_CROSSOVER: return lp->splx != nullptr;
    case KLV_CALLBACK_BARRIER:
    case KLV_CALLBACK_QPBARRIER: return lp->bar != nullptr;
    case KLV_CALLBACK_PRESOLVE: return lp->presolve != nullptr;
    case KLV_CALLBACK_QPSIMPLEX: return lp->splx && lp->qp;
    default: return false;
  }
}

int lp_side_info(klvenv *env, klvlp *lp, int wherefrom, int which, void *result) {
  if (int st = env_check(env, lp)) return st;
  if (!lp_is_valid(lp)) return KLVERR_CALLBACK;
  if (which == KLV_CALLBACK_INFO_USER_PROBLEM) {
    // A problem derived for a solve (presolved, node) names the user's
    // problem it stands for as its root; a user's problem is its own root.
    *static_cast<void **>(result) = lp->root_lp ? lp->root_lp : lp;
    return 0;
  }
  if (is_time_item(which)) {
    time_item(lp->owner_env, which, result);
    return 0;
  }
  if (!lp_side_answers(wherefrom, which)) return KLVERR_BAD_ARGUMENT;
  if (wherefrom == KLV_CALLBACK_QPSIMPLEX && (which == KLV_CALLBACK_INFO_PRIMAL_INFMEAS ||
                                               which == KLV_CALLBACK_INFO_DUAL_INFMEAS))
    return KLVERR_NOT_FOR_QP;
  if (!lp_has_record(lp, wherefrom)) return KLVERR_CALLBACK;
  // The simplex, barrier and presolve records are read by their own
  // subsystems, which are not part of this build.
  return KLVERR_UNSUPPORTED_OPERATION;
}

int network_info(klvenv *env, void *net, int which, void *result) {
  if (int st = env_check(env, nullptr)) return st;
  if (!net) return KLVERR_CALLBACK;
  if (is_time_item(which)) {
    time_item(env, which, result);
    return 0;
  }
  if (!lp_side_answers(KLV_CALLBACK_NETWORK, which)) return KLVERR_BAD_ARGUMENT;
  // The network object is read by the network simplex, not part of this build.
  return KLVERR_UNSUPPORTED_OPERATION;
}

int tuning_info(klvenv *env, const tune_progress *rec, int which, void *result) {
  if (int st = env_check(env, nullptr)) return st;
  if (!rec) return KLVERR_CALLBACK;
  switch (which) {
    case KLV_CALLBACK_INFO_TUNING_PROGRESS: put_dbl(result, rec->progress); return 0;
    case KLV_CALLBACK_INFO_ENDTIME: put_dbl(result, rec->end_time); return 0;
    case KLV_CALLBACK_INFO_ENDDETTIME: put_dbl(result, rec->end_ticks); return 0;
    case KLV_CALLBACK_INFO_STARTTIME: put_dbl(result, rec->start_time); return 0;
    case KLV_CALLBACK_INFO_STARTDETTIME: put_dbl(result, rec->start_ticks); return 0;
    default: return KLVERR_BAD_ARGUMENT;
  }
}

}  // namespace

int cb_get_mip_callback_info(klvenv *env, void *cbdata, int which, void *result) {
  if (which != KLV_CALLBACK_INFO_USER_PROBLEM && !is_time_item(which) && !is_mip_item(which))
    return KLVERR_BAD_ARGUMENT;
  if (!cbdata) return KLVERR_CALLBACK;
  // The MIP callback data, its search and its callback record belong to the
  // MIP search, which is not part of this build.
  return KLVERR_UNSUPPORTED_OPERATION;
}

int cb_get_callback_info(klvenv *env, void *cbdata, int wherefrom, int which, void *result) {
  bool mip = is_mip_wherefrom(wherefrom);
  if (!mip && (wherefrom < KLV_CALLBACK_PRIMAL || wherefrom > KLV_CALLBACK_TUNING))
    return KLVERR_BAD_ARGUMENT;
  if (!result) return KLVERR_NULL_POINTER;
  if (mip) {
    int st = env_check(env, nullptr);
    if (st == KLVERR_IN_INFOCALLBACK && is_info_wherefrom(wherefrom) &&
        (is_time_item(which) || is_mip_item(which)))
      st = 0;
    if (st) return st;
    return cb_get_mip_callback_info(env, cbdata, which, result);
  }
  switch (wherefrom) {
    case KLV_CALLBACK_NETWORK: return network_info(env, cbdata, which, result);
    case KLV_CALLBACK_TUNING:
      return tuning_info(env, static_cast<const tune_progress *>(cbdata), which, result);
    default: return lp_side_info(env, static_cast<klvlp *>(cbdata), wherefrom, which, result);
  }
}
