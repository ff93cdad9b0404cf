// The environment object: process-wide start-up, construction, the object
// list, destruction and the small environment queries.
#include "env/env.h"

#include <unicode/uclean.h>
#include <unicode/ucnv.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "api/dispatch.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/params.h"
#include "env/pool.h"
#include "env/thread.h"
#include "lp/lp.h"
#include "env/callbacks.h"
#include "mip/gckinds.h"
#include "tools/modelasst.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/utf8.h"

// ---------------------------------------------------------------- process-wide state

static int sharedobject = 0;
static int globalInitResult = 0;
static pthread_once_t klvonce_globalInit_control = PTHREAD_ONCE_INIT;
static pthread_mutex_t lckgdtoa[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

void env_mark_shared_object() { sharedobject = 1; }

static void env_global_finit_atexit() { env_global_finit(); }

static void env_global_init() {
  if (!sharedobject && std::atexit(env_global_finit_atexit) != 0) globalInitResult = KLVERR_SYSCALL;
  if (tls_allocator_key_create() != 0) globalInitResult = KLVERR_SYSCALL;
  if (thr_cpu_config_init() != 0) globalInitResult = KLVERR_SYSCALL;
}

int env_global_init_once() {
  pthread_once(&klvonce_globalInit_control, env_global_init);
  return globalInitResult;
}

void env_global_finit() {
  u_cleanup();
  // The BLAS in use keeps no per-thread buffers that need releasing.
  tls_allocator_key_delete();
}

void gdtoa_lock(int n) {
  if (n == 0 || n == 1) pthread_mutex_lock(&lckgdtoa[n]);
}
void gdtoa_unlock(int n) {
  if (n == 0 || n == 1) pthread_mutex_unlock(&lckgdtoa[n]);
}

// Library constructor and destructor lists.
__attribute__((constructor)) static void KLVPinitsolib() { env_mark_shared_object(); }
__attribute__((destructor)) static void KLVPfinitsolib() {
  if (sharedobject) env_global_finit();
}

// ---------------------------------------------------------------- construction

klvenv *env_from_handle(const void *handle) {
  const klvenv *e = (const klvenv *)handle;
  if (!e || e->magic1 != KLVENV_MAGIC1 || e->magic2 != KLVENV_MAGIC2) return nullptr;
  return e->self;
}

// Values a child takes from its parent after its own reset.
static const int child_inherited_params[] = {
    1006 /* clock type */, 1124 /* random seed */, 1109 /* parallel mode */, 1067 /* threads */,
    2014, 3026, 3041, 2189, 2200, 1145, 1504, 1505, 1506, 2213};

klvenv *env_create(int *status, int top_level, int thread_safe, klvenv *parent,
                   mem_allocator *allocator) {
  int st = env_global_init_once();
  if (st) {
    if (status) *status = st;
    return nullptr;
  }
  if (!status) return nullptr;

  // 3. One block: the record, an embedded allocator for a top-level
  // environment, and the clock frame.
  uint64_t size = 0;
  bool embed = parent == nullptr;
  size_t embedded_size = allocator ? sizeof(mem_counting_allocator) : sizeof(mem_allocator);
  bool ok = mem_size_add(&size, {{sizeof(klvenv), 1}}) &&
            (!embed || mem_size_add(&size, {{embedded_size, 1}})) &&
            mem_size_add(&size, {{sizeof(detclock_frame), 1}});
  mem_allocator *raw;
  if (allocator)
    raw = allocator;
  else if (parent)
    raw = parent->allocator;
  else
    raw = mem_default;
  void *block = ok ? mem_alloc(raw, size) : nullptr;
  if (!block) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  std::memset(block, 0, size);
  auto *env = (klvenv *)block;
  unsigned char *tail = (unsigned char *)block + mem_round16(sizeof(klvenv));
  if (embed) {
    if (allocator) {
      auto *wrap = (mem_counting_allocator *)tail;
      mem_counting_allocator_init(wrap, allocator);
      env->allocator = &wrap->base;
    } else {
      auto *own = (mem_allocator *)tail;
      mem_allocator_init(own);
      env->allocator = own;
    }
    tail += mem_round16(embedded_size);
  } else {
    env->allocator = parent->allocator;
    env->flags = parent->flags;
  }
  env->raw_allocator = raw;

  // 4. Fill in the record.
  env->magic1 = KLVENV_MAGIC1;
  env->magic2 = KLVENV_MAGIC2;
  env->self = env;
  env->self2 = env;
  env->dispatch = &api_local_array;
  env->recording = nullptr;
  env->random_state = 1;
  env->random_seed = 1;
  env->clock = (detclock_frame *)tail;
  env->clock->current = detclock_get_dummy();
  env->tick_base = 0;
  env->cbctx.cached_incumbent_obj = std::numeric_limits<double>::quiet_NaN();
  env->version_text = KLV_VERSION_TEXT;

  klvenv *holder = env;
  auto fail = [&](int code) -> klvenv * {
    env_destroy(&holder);
    *status = code;
    return nullptr;
  };

  // 5. Environment mutex.
  if (thread_safe) {
    if (pthread_mutex_init(&env->mutex_storage, nullptr) != 0) return fail(KLVERR_THREAD_FAILED);
    env->mutex = &env->mutex_storage;
  }

  // 6. API-encoding converter.
  {
    const char *enc = parent ? param_str(parent, KLV_PARAM_APIENCODING) : "ISO-8859-1";
    int uerr = 0;
    env->api_converter = text_open_converter(enc, &uerr);
    if (!env->api_converter || uerr > 0) return fail(KLVERR_ENCODING_CONVERSION);
    env->api_ascii = text_converter_is_ascii(env->api_converter) ? 1 : 0;
  }

  // 7. Product tag.
  env->product_tag = (char *)env_calloc(env, 1, 32);
  if (!env->product_tag) return fail(KLVERR_NO_MEMORY);
  snprintf(env->product_tag, 32, "%s %6d", "KALVOMIPQCQ", KLV_VERSION_NUMBER);

  // 8. Block recycler.
  if ((st = mem_recycler_create(env, &env->recycler))) return fail(st);

  // 9. Parameter blocks.
  env->pgen = (param_block_general *)env_calloc(env, 1, sizeof(param_block_general));
  env->pmip = env->pgen ? (param_block_mip *)env_calloc(env, 1, sizeof(param_block_mip)) : nullptr;
  env->pnet = env->pmip ? (param_block_network *)env_calloc(env, 1, sizeof(param_block_network))
                        : nullptr;
  env->pbar = env->pnet ? (param_block_barrier *)env_calloc(env, 1, sizeof(param_block_barrier))
                        : nullptr;
  env->pqp = env->pbar ? (param_block_qp *)env_calloc(env, 1, sizeof(param_block_qp)) : nullptr;
  env->pbenders =
      env->pqp ? (param_block_benders *)env_calloc(env, 1, sizeof(param_block_benders)) : nullptr;
  if (!env->pbenders) {
    // env_is_valid needs the general block: drop it so nothing half-made is used.
    return fail(KLVERR_NO_MEMORY);
  }

  // 10. Channels.
  if (thread_safe) {
    for (int i = 0; i < 4; i++) msg_channel_init(env, &env->channels[i]);
    env->chan_error = &env->channels[0];
    env->chan_warning = &env->channels[1];
    env->chan_results = &env->channels[2];
    env->chan_log = &env->channels[3];
  }

  // 11. Processors and thread limit.
  env->cpuconfig = thr_cpu_config();
  env->thread_limit = parent ? parent->thread_limit : KLV_BIGINT_VALUE;

  // 12. Parameters.
  if (parent) {
    env->api_mutex = parent->api_mutex;
    env->current_worker = parent->current_worker;
    env->nesting = parent->nesting;
    env->tick_base = parent->tick_base;
    env->thread_hook = parent->thread_hook;
    if ((st = param_reset_all(env, 1))) return fail(st);
    for (int number : child_inherited_params) param_copy_value(env, parent, number);
    if (param_int(parent, KLV_PARAM_AUXROOTTHREADS) == -1)
      *param_int_slot(env, param_lookup(KLV_PARAM_AUXROOTTHREADS)) = -1;
    if (param_int(parent, 2177) == 0) *param_int_slot(env, param_lookup(2177)) = 0;
  } else {
    if ((st = param_reset_all(env, 1))) return fail(st);
    void *state = nullptr;
    if ((st = diag_modelasst_create(env, &state))) return fail(st);
    // The reporter comes with the model checks; until then the hook has no
    // function, which tells the checks that model assistance is unavailable.
    env_set_modelasst_hook(env, nullptr, state);
  }

  // 13. Objects are listed from now on.
  env->obj_keep = 1;

  // 14. Override parameter file.
  if (top_level) {
    const char *path = std::getenv("NEVO_KALVO_PARAMETER_FILE");
    if (path && *path) {
      int rs = paramfile_read_path(env, path);
      if (rs < 0) rs = -rs;
      if (rs == 0)
        fprintf(stderr, "Reading override parameter file '%s' succeeded.\n", path);
      else
        fprintf(stderr, "Reading override parameter file '%s' failed (%d).\n", path, rs);
      fflush(stderr);
    }
  }

  // 15. Kinds of general constraints.
  if ((st = gc_register_kinds(env))) return fail(st);

  // 16. Clock frame.
  if ((st = detclock_frame_init(env, env->clock, parent ? parent->clock : nullptr)))
    return fail(st);

  // 17. First limits scope.
  if ((st = env_limits_push(env))) return fail(st);

  // 18. Child specifics.
  if (parent) {
    env->random_state = env->random_seed = (uint64_t)param_int(env, KLV_PARAM_RANDOMSEED);
    std::strcpy(param_str_slot(env, param_lookup(KLV_PARAM_CPUMASK)), "badmask");
    env_copy_limits(env, parent);
  }

  *status = 0;
  return env;
}

klvenv *env_open_default(int *status) {
  int st = 0;
  klvenv *env = env_create(&st, 1, 1, nullptr, nullptr);
  if (status) *status = st < 0 ? -st : st;
  return env;
}

// ---------------------------------------------------------------- object list

void env_link_object(klvenv *env, env_object_node *node) {
  if (!env->obj_keep) return;
  node->prev = env->obj_tail;
  node->next = nullptr;
  if (env->obj_tail)
    env->obj_tail->next = node;
  else
    env->obj_head = node;
  env->obj_tail = node;
  env->obj_count++;
}

static bool node_is_listed(klvenv *env, env_object_node *node) {
  return node->prev || node->next || env->obj_head == node;
}

void env_unlink_object(klvenv *env, env_object_node *node) {
  if (!node_is_listed(env, node)) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    env->obj_head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    env->obj_tail = node->prev;
  node->prev = node->next = nullptr;
  env->obj_count--;
}

void env_move_object(klvenv *from, env_object_node *node, klvenv *to) {
  env_unlink_object(from, node);
  env_link_object(to, node);
  if (node->kind == ENV_OBJ_CHILD) {
    auto *child = (klvenv *)node->object;
    if (child && child->magic1 == KLVENV_MAGIC1 && child->magic2 == KLVENV_MAGIC2)
      child->parent = to;
  } else {
    node->owner = env_root(to, nullptr);
  }
}

void env_move_objects_by_kind(klvenv *from, int kind_mask, klvenv *to) {
  for (env_object_node *n = from->obj_head; n;) {
    env_object_node *next = n->next;
    if (kind_mask & (1 << n->kind)) env_move_object(from, n, to);
    n = next;
  }
}

void env_discard_mip_searches(klvenv *env) {
  // Problems carry no MIP search records yet.
  (void)env;
}

// ---------------------------------------------------------------- destruction

int env_close(klvenv **holder) {
  klvenv *env = holder ? *holder : nullptr;
  int st = env_check(env, nullptr);
  if (st) return st;
  if (env->parent) return KLVERR_CANT_CLOSE_CHILD;
  env_destroy(holder);
  return 0;
}

static void pre_api_buffer_free(klvenv *env, pre_api_buffers *b) {
  env_free_and_null(env, b->dbl);
  env_free_and_null(env, b->ints);
  b->capacity = 0;
}

void env_destroy(klvenv **holder) {
  if (!holder || !*holder) return;
  klvenv *env = *holder;
  if (env->parent) {
    env->parent->flags |= env->flags;
    env->parent->lock_wait += env->lock_wait;
    env->lock_wait = 0;
  }
  if (!env->parent && env->pgen) diag_modelasst_free(env, env_modelasst_state_holder(env));
  // Every scope still open goes back, also one that only counts reuses after a refused push whose
  // caller never popped it.
  while (env->recycler && env->limits) {
    env->limits->reuse = 0;
    env_limits_pop(env);
  }
  pre_api_buffer_free(env, &env->pre_api);
  mem_recycler_destroy(env, &env->recycler);
  while (env->obj_count > 0 && env->obj_head) {
    env_object_node *n = env->obj_head;
    env->obj_head = n->next;
    if (env->obj_head)
      env->obj_head->prev = nullptr;
    else
      env->obj_tail = nullptr;
    n->prev = n->next = nullptr;
    env->obj_count--;
    switch (n->kind) {
      case ENV_OBJ_CHILD: {
        auto *child = (klvenv *)n->object;
        env_destroy(&child);
        break;
      }
      case ENV_OBJ_PROBLEM: {
        auto *lp = (klvlp *)n->object;
        lp_free(env, &lp);
        break;
      }
      default:
        break;
    }
  }
  if (env->chan_error || env->chan_warning || env->chan_results || env->chan_log) {
    for (int i = 0; i < 4; i++) msg_channel_clear(env, &env->channels[i]);
  }
  env_free_and_null(env, env->product_tag);
  env_free_and_null(env, env->pgen);
  env_free_and_null(env, env->pmip);
  env_free_and_null(env, env->pbar);
  env_free_and_null(env, env->pqp);
  env_free_and_null(env, env->pnet);
  env_free_and_null(env, env->pbenders);
  if (env->api_converter) text_close_converter(env->api_converter);
  env->api_converter = nullptr;
  env->self2 = nullptr;
  gc_unregister_kinds(env);
  if (env->clock) detclock_frame_release(env, env->clock);
  if (env->logfile_byname) fclose(env->logfile_byname);
  env->logfile_byname = nullptr;
  env_free_and_null(env, env->logfile_name);
  env_free_and_null(env, env->fixed_params);
  if (env->mutex) pthread_mutex_destroy(env->mutex);
  env->mutex = nullptr;
  env->magic1 = env->magic2 = 0;
  mem_allocator *raw = env->raw_allocator;
  mem_free(raw, env);
  *holder = nullptr;
}

// ---------------------------------------------------------------- queries

void env_get_channels(klvenv *env, klvchannel **results, klvchannel **warning,
                      klvchannel **error, klvchannel **log) {
  if (results) *results = env->chan_results;
  if (warning) *warning = env->chan_warning;
  if (error) *error = env->chan_error;
  if (log) *log = env->chan_log;
}

int env_flush_std_channels(klvenv *env) {
  msg_flush(env->chan_results);
  msg_flush(env->chan_log);
  msg_flush(env->chan_error);
  msg_flush(env->chan_warning);
  return 0;
}

int env_version_number(klvenv *, int *out) {
  *out = KLV_VERSION_NUMBER;
  return 0;
}

klvenv *env_root(klvenv *env, int *kind_out) {
  int kind = 0;
  if (!env) {
    if (kind_out) *kind_out = 0;
    return nullptr;
  }
  for (;;) {
    if (env->kind > kind) kind = env->kind;
    if (!env->parent) break;
    env = env->parent;
  }
  if (kind_out) *kind_out = kind;
  return env;
}

bool env_is_top_level(const klvenv *env) { return env && env->nesting == 0; }
void env_add_nesting(klvenv *env, int delta) { env->nesting += delta; }

int env_has_vmc(klvenv *env, int *out) {
  *out = env->vmc ? 1 : 0;
  return 0;
}

bool env_is_recording(const klvenv *env) { return env->recording != nullptr; }

void env_report_api_error(KLVENVptr handle, int code) {
  if (!handle) return;
  klvenv *e = (klvenv *)handle;
  using geterrorstring_t = const char *(*)(KLVCENVptr, int, char *);
  using getchannels_t = int (*)(KLVCENVptr, KLVCHANNELptr *, KLVCHANNELptr *, KLVCHANNELptr *,
                                KLVCHANNELptr *);
  using msgstr_t = int (*)(KLVENVptr, KLVCHANNELptr, const char *);
  const int main = API_LAYER_PLAIN + API_GROUP_MAIN;
  auto ges = reinterpret_cast<geterrorstring_t>(api_slot(e, main, API_SLOT_main_geterrorstring));
  auto gch = reinterpret_cast<getchannels_t>(api_slot(e, main, API_SLOT_main_getchannels));
  auto mst = reinterpret_cast<msgstr_t>(api_slot(e, main, API_SLOT_main_msgstr));
  if (!ges || !gch || !mst) return;
  char buf[1024];
  if (!ges(handle, code, buf)) return;
  KLVCHANNELptr errch = nullptr;
  if (gch(handle, nullptr, nullptr, &errch, nullptr) || !errch) return;
  mst(handle, errch, buf);
}

const char *env_build_id() { return "kalvo 12.8.0.0 (" __DATE__ ")"; }

int envprintf(klvenv *env, int warning, const char *fmt, ...) {
  klvchannel *ch = warning ? env->chan_warning : env->chan_results;
  if (!ch) return 0;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  msg_printf(env, ch, "%s", buf);
  return msg_flush(ch);
}

int noprintf(klvenv *, int, const char *, ...) { return 0; }

int env_install_recording(klvenv *env) {
  // The recording array is not part of this build.
  (void)env;
  return KLVERR_UNSUPPORTED_OPERATION;
}
