// Child environments, clones, clone arrays and parameter snapshots.
#include "env/child.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "env/callbacks.h"
#include "env/cbctx.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"

// ---------------------------------------------------------------- parameter blocks

namespace {

// Applies f(to_block, from_block, size) to each of the six blocks in order.
template <class To, class From, class F> void for_each_block(To *to, From *from, F f) {
  f(to->pgen, from->pgen, sizeof(param_block_general));
  f(to->pmip, from->pmip, sizeof(param_block_mip));
  f(to->pbar, from->pbar, sizeof(param_block_barrier));
  f(to->pqp, from->pqp, sizeof(param_block_qp));
  f(to->pnet, from->pnet, sizeof(param_block_network));
  f(to->pbenders, from->pbenders, sizeof(param_block_benders));
}

// The numerical settings that travel together (simplex, MIP, barrier and
// network tolerances, scaling and numerical emphasis).
const int tolerance_params[] = {
    KLV_PARAM_NUMERICALEMPHASIS, 1055, KLV_PARAM_EPOPT, KLV_PARAM_EPRHS, 1049, 1050,
    KLV_PARAM_EPMRK, KLV_PARAM_SCAIND, 2087, KLV_PARAM_EPINT, 2170, KLV_PARAM_EPRELAX,
    2068, 3028, 3032, 3037, KLV_PARAM_NETEPOPT, KLV_PARAM_NETEPRHS};

}  // namespace

void env_copy_params(klvenv *to, const klvenv *from) {
  for_each_block(to, from, [](void *t, const void *f, size_t n) { std::memcpy(t, f, n); });
}

void env_copy_tolerances(klvenv *to, const klvenv *from) {
  for (int number : tolerance_params) param_copy_value(to, from, number);
}

// Six block copies in order: general, MIP, barrier, QP, network, Benders.
struct env_params_saved {
  param_block_general *pgen;
  param_block_mip *pmip;
  param_block_barrier *pbar;
  param_block_qp *pqp;
  param_block_network *pnet;
  param_block_benders *pbenders;
};

void env_params_discard(klvenv *env, env_params_saved **holder) {
  if (!holder || !*holder) return;
  env_params_saved *s = *holder;
  env_free_and_null(env, s->pgen);
  env_free_and_null(env, s->pmip);
  env_free_and_null(env, s->pbar);
  env_free_and_null(env, s->pqp);
  env_free_and_null(env, s->pnet);
  env_free_and_null(env, s->pbenders);
  env_free(env, s);
  *holder = nullptr;
}

int env_params_save(klvenv *env, env_params_saved **holder) {
  auto *s = (env_params_saved *)env_calloc(env, 1, sizeof(env_params_saved));
  if (!s) return KLVERR_NO_MEMORY;
  bool ok = true;
  for_each_block(s, env, [&](auto *&copy, const void *block, size_t n) {
    if (!ok) return;
    copy = static_cast<std::remove_reference_t<decltype(copy)>>(env_alloc(env, n));
    if (!copy) {
      ok = false;
      return;
    }
    std::memcpy(copy, block, n);
  });
  if (!ok) {
    env_params_discard(env, &s);
    return KLVERR_NO_MEMORY;
  }
  *holder = s;
  return 0;
}

void env_params_restore(klvenv *env, env_params_saved *saved) {
  if (!saved) return;
  detclock_pause_scope pause(env);
  for_each_block(env, saved, [](void *t, const void *f, size_t n) { std::memcpy(t, f, n); });
  cb_set_info(env, env->pmip->info_callback.fn, env->pmip->info_callback.handle);
  // Their side effects (screen destinations, random state) follow the values.
  param_set_int(env, KLV_PARAM_SCRIND, param_int(env, KLV_PARAM_SCRIND));
  param_set_int(env, KLV_PARAM_RANDOMSEED, param_int(env, KLV_PARAM_RANDOMSEED));
}

// ---------------------------------------------------------------- children

// Links a freshly created child to its parent: its own node on the parent's
// list (when the parent keeps one), its parent pointer and kind 2.
static void child_link(klvenv *parent, klvenv *child) {
  child->own_node.object = child;
  child->own_node.owner = nullptr;
  child->own_node.kind = ENV_OBJ_CHILD;
  env_link_object(parent, &child->own_node);
  child->parent = parent;
  child->kind = ENV_KIND_CHILD;
}

klvenv *env_create_child(klvenv *parent, int thread_safe, int *status) {
  if (!parent) {
    if (status) *status = KLVERR_NO_ENVIRONMENT;
    return nullptr;
  }
  int st = 0;
  klvenv *child = env_create(&st, 0, thread_safe, parent, nullptr);
  if (!child) {
    // env_create destroyed whatever it had built.
    // Reported on the parent here; the status comes back negated (printed).
    if (st == 0) st = KLVERR_NO_MEMORY;
    error_report(parent, &st);
    if (status) *status = -st;
    return nullptr;
  }
  child_link(parent, child);
  if (status) *status = 0;
  return child;
}

void env_close_child(klvenv *parent, klvenv **holder) {
  if (!holder || !*holder) return;
  if (parent) env_unlink_object(parent, &(*holder)->own_node);
  env_destroy(holder);
}

klvenv *env_clone(klvenv *parent, int keep_callbacks, int thread_safe, int copy_context,
                  int *status) {
  klvenv *clone = env_create_child(parent, thread_safe, status);
  if (!clone) return nullptr;
  env_copy_params(clone, parent);
  if (keep_callbacks)
    clone->kind = ENV_KIND_ORDINARY;
  else
    cb_clear_legacy_callbacks(clone);
  env_copy_limits_start(clone, parent);
  if (copy_context) cb_copy_env_context(clone, parent);
  return clone;
}

// ---------------------------------------------------------------- clone arrays

// A clone of a parallel solve gets a clock of its own, starting at the
// parent's counter (a parent paused on the dummy clock gives 0).
static int clone_own_clock(klvenv *parent, klvenv *clone) {
  detclock_frame_release(clone, clone->clock);
  if (int st = detclock_frame_init(clone, clone->clock, nullptr)) return st;
  detclock *pc = env_clock(parent);
  clone->clock->current->counter = pc == detclock_get_dummy() ? 0 : pc->counter;
  return 0;
}

// Worker i's random seed: the parent's seed plus i, wrapped into the
// parameter's range so that every worker keeps a seed of its own.
static int worker_seed(const klvenv *clone, int i) {
  int64_t range = (int64_t)param_lookup(KLV_PARAM_RANDOMSEED)->imax + 1;
  return (int)(((int64_t)param_int(clone, KLV_PARAM_RANDOMSEED) + i) % range);
}

static int make_worker_clone(klvenv *parent, int i, klvenv **out) {
  int st = 0;
  klvenv *clone = env_create_child(parent, 1, &st);
  if (!clone) return st;
  env_copy_params(clone, parent);
  clone->kind = ENV_KIND_ORDINARY;
  env_copy_limits_start(clone, parent);
  cb_copy_env_context(clone, parent);
  *out = clone;
  if (i > 0) cb_clear_info_callbacks(clone);
  if ((st = clone_own_clock(parent, clone))) return st;
  if ((st = param_set_int(clone, KLV_PARAM_THREADS, 1))) return st;
  // Under one thread the automatic clock type would measure CPU time; the
  // workers of a parallel run measure wall time like their parent.
  if (param_int(parent, KLV_PARAM_CLOCKTYPE) == 0 && param_int(parent, KLV_PARAM_THREADS) > 1 &&
      (st = param_set_int(clone, KLV_PARAM_CLOCKTYPE, 2)))
    return st;
  clone->thread_number = i;
  clone->pgen->logfile = nullptr;
  if ((st = param_set_int(clone, KLV_PARAM_RANDOMSEED, worker_seed(clone, i)))) return st;
  clone->pause_fn = parent->pause_fn;
  clone->pause_handle = parent->pause_handle;
  clone->abort_word1 = parent->abort_word1;
  clone->abort_word2 = parent->abort_word2;
  return 0;
}

int env_clone_array(klvenv *parent, int count, env_clone_set **holder) {
  if (*holder) env_free_clone_array(parent, holder);
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(env_clone_set), 1}, {sizeof(klvenv *), count}}))
    return KLVERR_NO_MEMORY;
  auto *set = (env_clone_set *)env_alloc(parent, size);
  if (!set) return KLVERR_NO_MEMORY;
  set->clones = (klvenv **)((char *)set + mem_round16(sizeof(env_clone_set)));
  set->count = count;
  for (int i = 0; i < count; i++) set->clones[i] = nullptr;
  int st = 0;
  for (int i = 0; i < count && st == 0; i++) st = make_worker_clone(parent, i, &set->clones[i]);
  if (st) {
    env_free_clone_array(parent, &set);
    detclock_charge(env_clock(parent), (uint64_t)count);
    return st;
  }
  *holder = set;
  detclock_charge(env_clock(parent), 4 * (uint64_t)count);
  return 0;
}

void env_free_clone_array(klvenv *parent, env_clone_set **holder) {
  if (!holder || !*holder) return;
  env_clone_set *set = *holder;
  detclock *dummy = detclock_get_dummy();
  uint64_t largest = 0;
  bool any = false;
  for (int i = 0; i < set->count; i++) {
    klvenv *clone = set->clones[i];
    if (!clone) continue;
    detclock *c = env_clock(clone);
    if (c != dummy && (!any || c->counter > largest)) {
      largest = c->counter;
      any = true;
    }
    FILE *log = nullptr;
    if (env_get_log_file(clone, &log) == 0 && log) {
      env_set_log_file(clone, nullptr);
      std::fflush(log);
      std::fclose(log);
    }
    env_close_child(parent, &set->clones[i]);
  }
  detclock *pc = env_clock(parent);
  if (pc != dummy && any && largest > pc->counter) pc->counter = largest;
  int count = set->count;
  env_free(parent, set);
  *holder = nullptr;
  detclock_charge(pc, (uint64_t)count);
}
