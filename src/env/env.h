// The environment: root object of the library.  Owns the allocator, the
// parameter blocks, the message channels, the clock frame and every object
// made from it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "kalvo.h"
#include "env/cbctx.h"
#include "env/detclock.h"
#include "env/mem.h"
#include "env/msg.h"

struct api_dispatch_array;
struct rec_pair;
struct mem_recycler;
struct env_limits_scope;
struct gc_kind_ops;
struct thr_worker;
struct thr_call_record;
struct thr_cpuconfig;
struct dmip_vmc;
struct param_block_general;
struct param_block_mip;
struct param_block_barrier;
struct param_block_qp;
struct param_block_network;
struct param_block_benders;
typedef struct UConverter UConverter;

constexpr uint32_t KLVENV_MAGIC1 = 0x4b6c5665u;
constexpr uint32_t KLVENV_MAGIC2 = 0x4c6f4361u;
constexpr int KLV_VERSION_NUMBER = 12080000;
constexpr const char *KLV_VERSION_TEXT = "12.8.0.0";
constexpr int KLV_BIGINT_VALUE = 2100000000;
constexpr int64_t KLV_BIGLONG_VALUE = 9223372036800000000LL;
constexpr double KLV_INFBOUND_BIG = 1e75;

// Kinds of objects on an environment's list.
enum : int { ENV_OBJ_PROBLEM = 1, ENV_OBJ_CHILD = 3, ENV_OBJ_NETWORK = 4 };

// Node of an environment's object list.  A problem or network object begins
// with its node; a child environment embeds its node.
struct env_object_node {
  void *object;
  klvenv *owner;  // root environment of the list (problems, networks); null for children
  int kind;
  env_object_node *prev;
  env_object_node *next;
};

// Foreign-thread hook set by KLVEsetJNI.
struct env_thread_hook {
  void (*attach)(env_thread_hook *hook);
  void (*detach)(env_thread_hook *hook);
};

// Presolve API work buffers.
struct pre_api_buffers {
  double *dbl;
  int *ints;
  int capacity;
};

// Environment kinds.
enum : int { ENV_KIND_ORDINARY = 0, ENV_KIND_INFOCALLBACK = 1, ENV_KIND_CHILD = 2 };

struct klvenv {
  uint32_t magic1;
  const api_dispatch_array *dispatch;
  rec_pair *recording;
  klvenv *self;
  uint32_t magic2;
  mem_allocator *allocator;      // allocator in use
  mem_allocator *raw_allocator;  // where this record's block came from
  env_thread_hook *thread_hook;
  klvenv *self2;  // compared by env_check; zeroed during destruction
  mem_recycler *recycler;

  // Parameter value blocks.
  param_block_general *pgen;
  param_block_mip *pmip;
  param_block_barrier *pbar;
  param_block_qp *pqp;
  param_block_network *pnet;
  param_block_benders *pbenders;

  // Channels: error, warning, results, log.
  klvchannel *chan_error;
  klvchannel *chan_warning;
  klvchannel *chan_results;
  klvchannel *chan_log;
  klvchannel channels[4];

  pthread_mutex_t *mutex;
  pthread_mutex_t mutex_storage;

  klvenv *parent;
  int kind;
  pthread_mutex_t *api_mutex;  // locked around user callbacks
  int thread_number;
  uint64_t random_state;
  uint64_t random_seed;
  char msgbuf[1024];
  thr_cpuconfig *cpuconfig;
  int thread_limit;
  env_object_node own_node;

  // Object list.
  env_object_node *obj_head;
  env_object_node *obj_tail;
  int64_t obj_count;
  int obj_keep;

  const char *version_text;
  char *product_tag;
  double lock_wait;
  env_limits_scope *limits;

  gc_kind_ops **gc_kinds;
  int gc_nkinds;

  // Abort hooks.
  int (*terminate_fn)(klvenv *env, void *handle);
  void *terminate_handle;
  int (*pause_fn)(klvenv *env, void *problem_holder, uint64_t counter, void *handle);
  void *pause_handle;
  void *abort_word1;
  void *abort_word2;
  void *optimizing_problem;  // problem under optimization (pause callback)

  detclock_frame *clock;
  thr_worker *current_worker;
  int nesting;
  uint64_t tick_base;

  klvcallbackcontext cbctx;

  UConverter *api_converter;
  int api_ascii;

  dmip_vmc *vmc;
  uint32_t flags;

  FILE *logfile_byname;
  char *logfile_name;

  pre_api_buffers pre_api;

  // Parameters made invisible through KLVEfixparam.
  int *fixed_params;
  int nfixed_params;

  int cap_fixed_params;  // room of fixed_params (8 first, doubled when full)

  // Thread package: the record of the outermost call (on the stack of the
  // run, null outside one) and the network under optimization.  The problem
  // under optimization is optimizing_problem.
  thr_call_record *current_call;
  void *current_network;

  // Lookup hints of the sorted-name search of the line readers (the position
  // after the last match; any value is valid).
  int mps_hint32;
  int64_t mps_hint64;

  // Set while a problem file for distributed-MIP workers is written: the MIP
  // section of SAV files then carries the MIP starts.
  int sav_ship_mipstarts;
};

// Process-wide.
void env_mark_shared_object();
int env_global_init_once();
void env_global_finit();
void gdtoa_lock(int n);
void gdtoa_unlock(int n);

// Construction and destruction.
klvenv *env_create(int *status, int top_level, int thread_safe, klvenv *parent,
                   mem_allocator *allocator);
klvenv *env_open_default(int *status);
int env_close(klvenv **holder);
void env_destroy(klvenv **holder);

// Parameter snapshots: copies of the six parameter blocks (child environments
// and clones).  Restoring re-applies the screen-output and random-seed side
// effects; discarding frees the copies and nulls the holder.
struct env_params_saved;
int env_params_save(klvenv *env, env_params_saved **holder);
void env_params_restore(klvenv *env, env_params_saved *saved);
void env_params_discard(klvenv *env, env_params_saved **holder);

// Object list.
void env_link_object(klvenv *env, env_object_node *node);
void env_unlink_object(klvenv *env, env_object_node *node);
void env_move_object(klvenv *from, env_object_node *node, klvenv *to);
void env_move_objects_by_kind(klvenv *from, int kind_mask, klvenv *to);
void env_discard_mip_searches(klvenv *env);

// Queries.
klvenv *env_from_handle(const void *handle);  // null unless both magic words match
void env_get_channels(klvenv *env, klvchannel **results, klvchannel **warning,
                      klvchannel **error, klvchannel **log);
int env_flush_std_channels(klvenv *env);
int env_version_number(klvenv *env, int *out);
klvenv *env_root(klvenv *env, int *kind_out);
bool env_is_top_level(const klvenv *env);
void env_add_nesting(klvenv *env, int delta);
int env_has_vmc(klvenv *env, int *out);
bool env_is_recording(const klvenv *env);
int env_install_recording(klvenv *env);
void env_report_api_error(KLVENVptr handle, int code);
const char *env_build_id();
int envprintf(klvenv *env, int warning, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int noprintf(klvenv *env, int warning, const char *fmt, ...);
