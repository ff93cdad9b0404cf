// Bottom layer of the thread package: synchronisation primitives that map
// every failure to a library code, thread creation, the processor
// configuration, CPU masks and processor binding.
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "env/thread.h"
#include "kalvo.h"

// ---------------------------------------------------------------- mutex pairs and events

int lock_condmutex_init(lock_condmutex *cm) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return KLVERR_SYNCPRIM_CREATE;
  if (pthread_mutex_init(&cm->mutex, &attr) != 0) {
    pthread_mutexattr_destroy(&attr);
    return KLVERR_SYNCPRIM_CREATE;
  }
  if (pthread_cond_init(&cm->cond, nullptr) != 0) {
    pthread_mutex_destroy(&cm->mutex);
    pthread_mutexattr_destroy(&attr);
    return KLVERR_SYNCPRIM_CREATE;
  }
  pthread_mutexattr_destroy(&attr);
  return 0;
}

int lock_condmutex_destroy(lock_condmutex *cm) {
  pthread_cond_destroy(&cm->cond);
  return pthread_mutex_destroy(&cm->mutex);
}

int lock_event_init(lock_event *ev) {
  ev->flags = 0;
  if (pthread_mutex_init(&ev->mutex, nullptr) != 0) return KLVERR_SYNCPRIM_CREATE;
  ev->flags |= LOCK_EVENT_MUTEX;
  if (pthread_cond_init(&ev->cond, nullptr) != 0) {
    pthread_mutex_destroy(&ev->mutex);
    ev->flags = 0;
    return KLVERR_SYNCPRIM_CREATE;
  }
  ev->flags |= LOCK_EVENT_COND;
  return 0;
}

void lock_event_destroy(lock_event *ev) {
  if (ev->flags & LOCK_EVENT_COND) pthread_cond_destroy(&ev->cond);
  if (ev->flags & LOCK_EVENT_MUTEX) pthread_mutex_destroy(&ev->mutex);
  ev->flags = 0;
}

void lock_event_signal(lock_event *ev) {
  pthread_mutex_lock(&ev->mutex);
  ev->flags |= LOCK_EVENT_SIGNALLED;
  pthread_cond_signal(&ev->cond);
  pthread_mutex_unlock(&ev->mutex);
}

void lock_event_wait(lock_event *ev) {
  pthread_mutex_lock(&ev->mutex);
  while (!(ev->flags & LOCK_EVENT_SIGNALLED)) pthread_cond_wait(&ev->cond, &ev->mutex);
  ev->flags &= ~LOCK_EVENT_SIGNALLED;
  pthread_mutex_unlock(&ev->mutex);
}

int lock_event_test_and_clear(lock_event *ev) {
  pthread_mutex_lock(&ev->mutex);
  int was = (ev->flags & LOCK_EVENT_SIGNALLED) ? 1 : 0;
  ev->flags &= ~LOCK_EVENT_SIGNALLED;
  pthread_mutex_unlock(&ev->mutex);
  return was;
}

void lock_event_clear(lock_event *ev) {
  pthread_mutex_lock(&ev->mutex);
  ev->flags &= ~LOCK_EVENT_SIGNALLED;
  pthread_mutex_unlock(&ev->mutex);
}

int lock_rw_init_attr(pthread_rwlock_t *lock) {
  pthread_rwlockattr_t attr;
  if (pthread_rwlockattr_init(&attr) != 0) return KLVERR_SYNCPRIM_CREATE;
  int st = 0;
  // Writers first: a steady stream of readers must not starve a writer.
  if (pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) != 0 ||
      pthread_rwlock_init(lock, &attr) != 0)
    st = KLVERR_SYNCPRIM_CREATE;
  pthread_rwlockattr_destroy(&attr);
  return st;
}

// ---------------------------------------------------------------- threads

int thr_create_system_scope(pthread_t *id, void *(*start)(void *), void *arg) {
  pthread_attr_t attr;
  int st = pthread_attr_init(&attr);
  if (st != 0) return st;
  if (pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) != 0 ||
      pthread_create(id, &attr, start, arg) != 0)
    st = KLVERR_THREAD_FAILED;
  pthread_attr_destroy(&attr);
  return st;
}

int thr_join(pthread_t id) { return pthread_join(id, nullptr); }

pthread_t thr_self() { return pthread_self(); }

// ---------------------------------------------------------------- processors

static thr_cpuconfig cpuconfig = {1, -1};

int thr_cpu_config_init() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  cpuconfig.nprocs = n < 1 ? 1 : (n > 0x7fffffffL ? 0x7fffffff : (int32_t)n);
  cpuconfig.reserved = -1;
  return 0;
}

thr_cpuconfig *thr_cpu_config() { return &cpuconfig; }

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int thr_cpu_mask_check(const char *mask) {
  if (!mask) return KLVERR_BAD_ARGUMENT;
  if (std::strcmp(mask, "off") == 0 || std::strcmp(mask, "auto") == 0) return 0;
  for (const char *p = mask; *p; p++)
    if (hex_value(*p) < 0) return KLVERR_BAD_ARGUMENT;
  return 0;
}

// "auto" and "off" (and anything read like them) leave threads unbound.
static bool mask_is_unbound(const char *mask) {
  return mask && ((mask[0] == 'a' && mask[1] == 'u') || mask[0] == 'o');
}

int thr_cpu_mask_parse(mem_allocator *a, const thr_cpuconfig *cfg, const char *mask, int n,
                       int *out) {
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  if (mask_is_unbound(mask)) {
    for (int i = 0; i < n; i++) out[i] = -1;
    return 0;
  }
  if (!mask || !*mask || n == 0) return KLVERR_CPUBINDING_FAILURE;
  int64_t procs = cfg && cfg->nprocs > 0 ? cfg->nprocs : 1;
  int64_t cap = n < procs ? n : procs;
  int *list = (int *)mem_alloc(a, (size_t)cap * sizeof(int));
  if (!list) return KLVERR_NO_MEMORY;
  int64_t len = 0;
  size_t chars = std::strlen(mask);
  for (size_t j = 0; j < chars && len < cap; j++) {
    int v = hex_value(mask[chars - 1 - j]);
    if (v < 0) continue;
    for (int b = 0; b < 4 && len < cap; b++) {
      if (!(v & (1 << b))) continue;
      uint64_t k = 4 * (uint64_t)j + (uint64_t)b;
      if (k < (uint64_t)procs) list[len++] = (int)k;
    }
  }
  if (len == 0) {
    mem_free(a, list);
    return KLVERR_CPUBINDING_FAILURE;
  }
  for (int i = 0; i < n; i++) out[i] = list[i % len];
  mem_free(a, list);
  return 0;
}

static constexpr size_t CPUSET_BYTES = THR_CPUSET_BITS / 8;

int thr_bind_processor(int processor) {
  if (processor < 0 || processor >= THR_CPUSET_BITS) return 0;
  unsigned long set[THR_CPUSET_BITS / (8 * sizeof(unsigned long))] = {};
  const size_t bits = 8 * sizeof(unsigned long);
  set[(size_t)processor / bits] |= 1UL << ((size_t)processor % bits);
  if (pthread_setaffinity_np(pthread_self(), CPUSET_BYTES, (const cpu_set_t *)set) != 0)
    return KLVERR_CPUBINDING_FAILURE;
  return 0;
}

int thr_binding_save_current(mem_allocator *a, thr_binding_save **holder) {
  *holder = nullptr;
  auto *s = (thr_binding_save *)mem_calloc(a, 1, sizeof(thr_binding_save));
  if (!s) return KLVERR_NO_MEMORY;
  if (pthread_getaffinity_np(pthread_self(), CPUSET_BYTES, (cpu_set_t *)s->set) != 0) {
    mem_free(a, s);
    return KLVERR_CPUBINDING_FAILURE;
  }
  s->saved = 1;
  *holder = s;
  return 0;
}

int thr_bind_single(mem_allocator *a, const thr_cpuconfig *cfg, const char *mask,
                    thr_binding_save **holder) {
  *holder = nullptr;
  if (mask_is_unbound(mask)) return 0;
  thr_binding_save *s = nullptr;
  int st = thr_binding_save_current(a, &s);
  if (st) return st;
  int processor = -1;
  st = thr_cpu_mask_parse(a, cfg, mask, 1, &processor);
  if (!st) st = thr_bind_processor(processor);
  if (st) {
    pthread_setaffinity_np(pthread_self(), CPUSET_BYTES, (const cpu_set_t *)s->set);
    mem_free(a, s);
    return st;
  }
  *holder = s;
  return 0;
}

int thr_restore_binding(mem_allocator *a, thr_binding_save **holder) {
  if (!holder || !*holder) return 0;
  thr_binding_save *s = *holder;
  int st = 0;
  if (s->saved &&
      pthread_setaffinity_np(pthread_self(), CPUSET_BYTES, (const cpu_set_t *)s->set) != 0)
    st = KLVERR_CPUBINDING_FAILURE;
  mem_free(a, s);
  *holder = nullptr;
  return st;
}

void thr_print_config(FILE *fp) {
  const char *rule = "+-------------------------------------------+\n";
  fputs(rule, fp);
  fputs("| Configuration of multi-threading package: |\n", fp);
  fprintf(fp, "|    cachesize:         %-8d            |\n", THR_CACHE_LINE);
  fprintf(fp, "|    assert caller:     %-8s            |\n", "disabled");
  fprintf(fp, "|    debug messages:    %-8s            |\n", "disabled");
  fprintf(fp, "|    spinning mode:     %-8s            |\n", "pause");
  fputs(rule, fp);
}

thr_wait_cfg thr_wait_cfg_from_env(const klvenv *env) {
  thr_wait_cfg w;
  w.mode = param_int(env, 1149);
  w.cond_threshold = param_int(env, 1150);
  w.sleep_threshold = param_int(env, 1151);
  return w;
}
