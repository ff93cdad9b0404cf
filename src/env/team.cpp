// Thread teams, workers, jobs and the ordered team lock.
//
// Counters of other workers are read without a lock: a reader relies only on
// their growth, rescans when the pool's membership-change counter moves, and
// waits while a worker is between leaving the ordering and its release (the
// pool's transition counter).  A worker's counter is all ones whenever it does
// not take part in the ordering (idle, blocked outside the package, or
// suspended), which is larger than every other counter.
#include <sched.h>
#include <time.h>

#include <cstring>

#include "env/mem.h"
#include "env/thread.h"
#include "kalvo.h"

static constexpr uint64_t OUT_OF_ORDER = ~uint64_t(0);

// ---------------------------------------------------------------- small helpers

static inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

static inline uint64_t load64(const uint64_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline void store64(uint64_t *p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static inline uint64_t ctr(const thr_worker *w) { return load64(&w->ordering->counter); }
static inline void set_ctr(thr_worker *w, uint64_t v) { store64(&w->ordering->counter, v); }
static inline bool owns(const thr_worker *w, const thr_team *t) {
  return __atomic_load_n(&t->owner, __ATOMIC_ACQUIRE) == w;
}
static inline void set_owner(thr_team *t, thr_worker *w) {
  __atomic_store_n(&t->owner, w, __ATOMIC_RELEASE);
}
static inline bool before(uint64_t c1, uint32_t n1, uint64_t c2, uint32_t n2) {
  return c1 < c2 || (c1 == c2 && n1 < n2);
}

static bool chain_cancelled(const thr_worker *w) {
  for (const thr_team *t = w ? w->team : nullptr; t; t = t->parent)
    if (__atomic_load_n(&t->cancelled, __ATOMIC_ACQUIRE)) return true;
  return false;
}

// Sets a worker's counter from outside its own work: under the pool mutex,
// with the membership-change counter raised so that scanners rescan.
static void set_ctr_outside(thr_pool *pool, thr_worker *w, uint64_t v) {
  pthread_mutex_lock(&pool->mutex);
  set_ctr(w, v);
  store64(&pool->membership, load64(&pool->membership) + 1);
  pthread_mutex_unlock(&pool->mutex);
}

// Idle lists.
static void idle_append(thr_team *t, thr_worker *w) {
  w->idle_next = nullptr;
  w->idle_prev = t->idle_tail;
  if (t->idle_tail)
    t->idle_tail->idle_next = w;
  else
    t->idle_head = w;
  t->idle_tail = w;
  t->idle_count++;
}

static void idle_unlink(thr_team *t, thr_worker *w) {
  if (w->idle_prev)
    w->idle_prev->idle_next = w->idle_next;
  else
    t->idle_head = w->idle_next;
  if (w->idle_next)
    w->idle_next->idle_prev = w->idle_prev;
  else
    t->idle_tail = w->idle_prev;
  w->idle_prev = w->idle_next = nullptr;
  t->idle_count--;
}

static thr_worker *idle_pop_head(thr_team *t) {
  thr_worker *w = t->idle_head;
  if (w) idle_unlink(t, w);
  return w;
}

static bool idle_contains(const thr_team *t, const thr_worker *w) {
  for (const thr_worker *x = t->idle_head; x; x = x->idle_next)
    if (x == w) return true;
  return false;
}

// Sorts an idle list by thread number (insertion sort; lists are short).
static void idle_sort(thr_team *t) {
  thr_worker *sorted = nullptr;  // singly linked through idle_next while sorting
  while (thr_worker *w = t->idle_head) {
    t->idle_head = w->idle_next;
    thr_worker **pp = &sorted;
    while (*pp && (*pp)->number < w->number) pp = &(*pp)->idle_next;
    w->idle_next = *pp;
    *pp = w;
  }
  t->idle_head = t->idle_tail = nullptr;
  int count = 0;
  thr_worker *prev = nullptr;
  for (thr_worker *w = sorted; w; w = w->idle_next) {
    w->idle_prev = prev;
    prev = w;
    count++;
  }
  t->idle_head = sorted;
  t->idle_tail = prev;
  t->idle_count = count;
}

// Gives the idle workers of a sub-team (other than keep) back to the tail of
// the parent's idle list, sorted by thread number.
static void return_workers(thr_team *sub, thr_team *parent, thr_worker *keep) {
  idle_sort(sub);
  while (thr_worker *x = idle_pop_head(sub)) {
    if (x == keep) continue;
    x->team = parent;
    x->flags &= ~(uint32_t)(THR_WF_DET | THR_WF_OPP);
    if (!(sub->flags & THR_TEAM_DET)) set_ctr(x, OUT_OF_ORDER);
    idle_append(parent, x);
  }
}

static void post_task(thr_thread *rec, thr_task_fn fn, void *arg, int flag, thr_worker *w) {
  rec->task_fn = fn;
  rec->task_arg = arg;
  rec->task_flag = flag;
  rec->task_worker = w;
  lock_event_signal(&rec->task_event);
}

static void post_stop(thr_thread *rec) { post_task(rec, nullptr, nullptr, THR_TASK_PIECE, nullptr); }

// ---------------------------------------------------------------- thread records and the pool

static thr_thread *thread_record_new(mem_allocator *a, int *status) {
  auto *rec = (thr_thread *)mem_calloc(a, 1, sizeof(thr_thread));
  if (!rec) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  if ((*status = lock_event_init(&rec->task_event)) != 0) {
    mem_free(a, rec);
    return nullptr;
  }
  if ((*status = lock_event_init(&rec->done_event)) != 0) {
    lock_event_destroy(&rec->task_event);
    mem_free(a, rec);
    return nullptr;
  }
  rec->allocator = a;
  rec->processor = -1;
  return rec;
}

static void thread_record_free(mem_allocator *a, thr_thread *rec) {
  lock_event_destroy(&rec->task_event);
  lock_event_destroy(&rec->done_event);
  mem_free(a, rec);
}

void *thr_worker_start(void *arg) {
  auto *rec = (thr_thread *)arg;
  if (thr_bind_processor(rec->processor) != 0) {
    rec->start_error = KLVERR_CPUBINDING_FAILURE;
  } else {
    rec->clock = detclock_new(rec->allocator, nullptr);
    if (!rec->clock) rec->start_error = KLVERR_NO_MEMORY;
  }
  int failed = rec->start_error;
  lock_event_signal(&rec->done_event);  // started
  if (!failed) thr_worker_loop(rec);
  // The math library of this build keeps no per-thread buffers to release.
  detclock_free(rec->allocator, &rec->clock);
  return nullptr;
}

static int make_thread(mem_allocator *a, int processor, int index, thr_thread **out) {
  int st = 0;
  thr_thread *rec = thread_record_new(a, &st);
  if (!rec) return st;
  rec->kind = THR_THREAD_MADE;
  rec->processor = processor;
  rec->index = index;
  st = thr_create_system_scope(&rec->id, thr_worker_start, rec);
  if (st) {
    thread_record_free(a, rec);
    return st;
  }
  lock_event_wait(&rec->done_event);
  if (rec->start_error) {
    st = rec->start_error;
    thr_join(rec->id);
    thread_record_free(a, rec);
    return st;
  }
  *out = rec;
  return 0;
}

int thr_pool_get_thread(mem_allocator *a, thr_pool *pool, const pthread_t *caller, int processor,
                        int index, thr_thread **out) {
  *out = nullptr;
  thr_thread *rec = nullptr;
  pthread_mutex_lock(&pool->mutex);
  if (caller) {
    if (pool->free_tail && pool->free_tail->kind == THR_THREAD_PLACEHOLDER) {
      rec = pool->free_tail;
      pool->free_tail = rec->prev;
      if (pool->free_tail)
        pool->free_tail->next = nullptr;
      else
        pool->free_head = nullptr;
      pool->free_count--;
    }
    pthread_mutex_unlock(&pool->mutex);
    if (!rec) {
      int st = 0;
      rec = thread_record_new(a, &st);
      if (!rec) return st;
    }
    rec->prev = rec->next = nullptr;
    rec->kind = THR_THREAD_PLACEHOLDER;
    rec->id = *caller;
    rec->index = index;
    *out = rec;
    return 0;
  }
  if (pool->free_head && pool->free_head->kind == THR_THREAD_MADE) {
    rec = pool->free_head;
    pool->free_head = rec->next;
    if (pool->free_head)
      pool->free_head->prev = nullptr;
    else
      pool->free_tail = nullptr;
    pool->free_count--;
    pthread_mutex_unlock(&pool->mutex);
    rec->prev = rec->next = nullptr;
    *out = rec;
    return 0;
  }
  if (pool->made >= pool->max_made) {
    pthread_mutex_unlock(&pool->mutex);
    return THR_NOT_ENOUGH_THREADS;
  }
  pool->made++;  // reserved
  pthread_mutex_unlock(&pool->mutex);
  int st = make_thread(a, processor, index, &rec);
  if (st) {
    pthread_mutex_lock(&pool->mutex);
    pool->made--;
    pthread_mutex_unlock(&pool->mutex);
    return st;
  }
  *out = rec;
  return 0;
}

void thr_pool_put_thread(thr_pool *pool, thr_thread *rec) {
  lock_event_clear(&rec->task_event);
  lock_event_clear(&rec->done_event);
  pthread_mutex_lock(&pool->mutex);
  if (rec->kind == THR_THREAD_MADE) {
    rec->prev = nullptr;
    rec->next = pool->free_head;
    if (pool->free_head)
      pool->free_head->prev = rec;
    else
      pool->free_tail = rec;
    pool->free_head = rec;
  } else {
    std::memset((void *)&rec->id, 0, sizeof rec->id);
    rec->next = nullptr;
    rec->prev = pool->free_tail;
    if (pool->free_tail)
      pool->free_tail->next = rec;
    else
      pool->free_head = rec;
    pool->free_tail = rec;
  }
  pool->free_count++;
  pthread_mutex_unlock(&pool->mutex);
}

// ---------------------------------------------------------------- team creation and destruction

static thr_worker *worker_new(mem_allocator *a, int *status) {
  auto *w = (thr_worker *)mem_alloc_aligned(a, THR_CACHE_LINE, sizeof(thr_worker));
  if (!w) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  std::memset((void *)w, 0, sizeof *w);
  w->own.counter = OUT_OF_ORDER;
  w->priv.counter = OUT_OF_ORDER;
  w->ordering = &w->own;
  w->current = &w->priv;
  if ((*status = lock_event_init(&w->event)) != 0) {
    mem_free(a, w);
    return nullptr;
  }
  w->flags |= THR_WF_EVENT;
  return w;
}

static int make_primitives(thr_team *team) {
  if (pthread_mutex_init(&team->mutex, nullptr) != 0) return KLVERR_SYNCPRIM_CREATE;
  team->flags |= THR_TEAM_HAS_MUTEX;
  if (pthread_mutex_init(&team->wait_mutex, nullptr) != 0) return KLVERR_SYNCPRIM_CREATE;
  team->flags |= THR_TEAM_HAS_WAIT_MUTEX;
  if (lock_event_init(&team->done_event) != 0) return KLVERR_SYNCPRIM_CREATE;
  team->flags |= THR_TEAM_HAS_DONE_EVENT;
  if (pthread_mutex_init(&team->done_mutex, nullptr) != 0) return KLVERR_SYNCPRIM_CREATE;
  team->flags |= THR_TEAM_HAS_DONE_MUTEX;
  if (lock_event_init(&team->cancel_done) != 0) return KLVERR_SYNCPRIM_CREATE;
  team->flags |= THR_TEAM_HAS_CANCEL_EVENT;
  return 0;
}

static int make_top_workers(mem_allocator *a, thr_team *team, const thr_cpuconfig *cfg,
                            const char *mask, int n, pthread_t caller) {
  int *procs = (int *)mem_alloc(a, (size_t)n * sizeof(int));
  if (!procs) return KLVERR_NO_MEMORY;
  int st = thr_cpu_mask_parse(a, cfg, mask ? mask : "auto", n, procs);
  if (st) {
    mem_free(a, procs);
    return st;
  }
  auto *pool = (thr_pool *)mem_calloc(a, 1, sizeof(thr_pool));
  if (!pool) {
    mem_free(a, procs);
    return KLVERR_NO_MEMORY;
  }
  if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
    mem_free(a, pool);
    mem_free(a, procs);
    return KLVERR_SYNCPRIM_CREATE;
  }
  pool->max_made = n - 1;
  pool->top = team;
  team->pool = pool;
  for (int i = 0; i < n && !st; i++) {
    thr_worker *w = worker_new(a, &st);
    if (!w) break;
    thr_thread *rec = nullptr;
    st = thr_pool_get_thread(a, pool, i == 0 ? &caller : nullptr, procs[i], i, &rec);
    if (st) {
      lock_event_destroy(&w->event);
      mem_free(a, w);
      break;
    }
    w->thread = rec;
    if (rec->clock) {
      rec->clock->counter = OUT_OF_ORDER;
      rec->clock->shift = 0;
      w->ordering = rec->clock;
    }
    w->team = team;
    w->number = (uint32_t)i;
    idle_append(team, w);
    team->members[i] = w;
  }
  if (!st && procs[0] >= 0) st = thr_bind_processor(procs[0]);
  mem_free(a, procs);
  return st;
}

int thr_team_create(mem_allocator *a, thr_team *team, thr_team *parent, const thr_cpuconfig *cfg,
                    const char *mask, int caller_included, int n, uint32_t flags, int level_inc,
                    void *user, const thr_wait_cfg *wait, pthread_t caller) {
  std::memset((void *)team, 0, sizeof *team);
  team->parent = parent;
  team->nthreads = n;
  int need = caller_included ? n - 1 : n;
  if (n < 1 || (parent && parent->idle_count < need)) return THR_NOT_ENOUGH_THREADS;
  team->members = (thr_worker **)mem_calloc(a, (size_t)n, sizeof(thr_worker *));
  if (!team->members) return KLVERR_NO_MEMORY;
  team->nmembers = n;
  team->wait = wait ? *wait : thr_wait_cfg{5, 100000, 100000};
  int level = (parent ? parent->level : 0) + (level_inc > 0 ? level_inc : 0);
  team->level = level < THR_MAX_LEVEL ? level : THR_MAX_LEVEL;
  team->flags = flags & ~(uint32_t)THR_TEAM_PRIMITIVE_BITS;
  team->user = user;
  int st = 0;
  if (!parent)
    st = make_top_workers(a, team, cfg, mask, n, caller);
  else
    team->pool = parent->pool;
  if (!st) st = make_primitives(team);
  if (st) {
    thr_team_destroy(a, team);
    return st;
  }
  if (parent) {
    for (int k = caller_included ? 1 : 0; k < n; k++) {
      thr_worker *w = idle_pop_head(parent);
      w->team = team;
      idle_append(team, w);
      team->members[k] = w;
    }
  }
  pthread_mutex_lock(&team->pool->mutex);
  team->sequence = team->pool->team_seq++;
  pthread_mutex_unlock(&team->pool->mutex);
  return 0;
}

void thr_team_destroy(mem_allocator *a, thr_team *team) {
  if (!team) return;
  thr_pool *pool = team->pool;
  if (!team->parent) {
    while (thr_worker *w = idle_pop_head(team)) {
      if (w->thread && pool) thr_pool_put_thread(pool, w->thread);
      if (w->flags & THR_WF_EVENT) lock_event_destroy(&w->event);
      mem_free(a, w);
    }
  }
  if (team->flags & THR_TEAM_HAS_CANCEL_EVENT) lock_event_destroy(&team->cancel_done);
  if (team->flags & THR_TEAM_HAS_DONE_MUTEX) pthread_mutex_destroy(&team->done_mutex);
  if (team->flags & THR_TEAM_HAS_DONE_EVENT) lock_event_destroy(&team->done_event);
  if (team->flags & THR_TEAM_HAS_WAIT_MUTEX) pthread_mutex_destroy(&team->wait_mutex);
  if (team->flags & THR_TEAM_HAS_MUTEX) pthread_mutex_destroy(&team->mutex);
  if (!team->parent && pool && pool->top == team) {
    thr_thread *rec = pool->free_head;
    while (rec) {
      thr_thread *next = rec->next;
      if (rec->kind == THR_THREAD_MADE) {
        post_stop(rec);
        lock_event_wait(&rec->done_event);
        thr_join(rec->id);
      }
      thread_record_free(a, rec);
      rec = next;
    }
    pthread_mutex_destroy(&pool->mutex);
    mem_free(a, pool);
  }
  mem_free(a, team->members);
  std::memset((void *)team, 0, sizeof *team);
}

// ---------------------------------------------------------------- ordered acquisition

namespace {
struct wait_ctx {
  thr_worker *w;
  thr_team *t;
  uint64_t d;
  uint32_t m;
  bool own;
};
}  // namespace

static bool cancel_counts(const wait_ctx &cx) { return !cx.own && chain_cancelled(cx.w); }

static void wait_list_insert(thr_team *t, thr_worker *w) {
  thr_worker *x = t->wait_head;
  while (x && before(x->wait_key, x->number, w->wait_key, w->number)) x = x->wait_next;
  w->wait_next = x;
  w->wait_prev = x ? x->wait_prev : t->wait_tail;
  if (w->wait_prev)
    w->wait_prev->wait_next = w;
  else
    t->wait_head = w;
  if (x)
    x->wait_prev = w;
  else
    t->wait_tail = w;
  w->enlisted = 1;
  t->wait_count++;
}

// Removes a waiter; returns the new head when the waiter was the head.
static thr_worker *wait_list_remove(thr_team *t, thr_worker *w) {
  bool was_head = t->wait_head == w;
  if (w->wait_prev)
    w->wait_prev->wait_next = w->wait_next;
  else
    t->wait_head = w->wait_next;
  if (w->wait_next)
    w->wait_next->wait_prev = w->wait_prev;
  else
    t->wait_tail = w->wait_prev;
  w->wait_prev = w->wait_next = nullptr;
  w->enlisted = 0;
  t->wait_count--;
  return was_head ? t->wait_head : nullptr;
}

static void wait_list_leave(thr_team *t, thr_worker *w) {
  pthread_mutex_lock(&t->wait_mutex);
  if (w->enlisted) {
    thr_worker *head = wait_list_remove(t, w);
    if (head) lock_event_signal(&head->event);
  }
  pthread_mutex_unlock(&t->wait_mutex);
}

// Waits until member o's counter reaches the target, by the team's waiting
// modes: the condition wait while the gap is large, then the sleeping wait,
// then spinning.
static int wait_for_counter(const wait_ctx &cx, const thr_worker *o, uint64_t target) {
  if (ctr(o) >= target) return 0;
  thr_worker *w = cx.w;
  thr_team *t = cx.t;
  const thr_wait_cfg cfg = t->wait;
  if (cfg.mode & THR_WAIT_CONDITION) {
    int st = 0;
    unsigned rounds = 0;
    for (;;) {
      uint64_t c = ctr(o);
      if (c >= target || (int64_t)(target - c) <= (int64_t)cfg.cond_threshold) break;
      pthread_mutex_lock(&t->wait_mutex);
      if (!w->enlisted) {
        w->wait_key = cx.d;
        wait_list_insert(t, w);
      }
      bool head = t->wait_head == w;
      bool cancel = cancel_counts(cx);
      pthread_mutex_unlock(&t->wait_mutex);
      if (cancel) {
        st = THR_CANCELLED;
        break;
      }
      if (head) {
        // The head re-reads instead of sleeping.
        cpu_pause();
        if (++rounds % 256 == 0) sched_yield();
      } else {
        lock_event_wait(&w->event);
      }
    }
    if (w->enlisted) wait_list_leave(t, w);
    if (st) return st;
  }
  if (cfg.mode & THR_WAIT_SLEEP) {
    for (;;) {
      uint64_t c = ctr(o);
      if (c >= target || (int64_t)(target - c) <= (int64_t)cfg.sleep_threshold) break;
      struct timespec ts = {0, 1000};
      nanosleep(&ts, nullptr);
      if (cancel_counts(cx)) return THR_CANCELLED;
    }
  }
  unsigned k = 0;
  while (ctr(o) < target) {
    cpu_pause();
    if (++k % 100 == 0) {
      if (cancel_counts(cx)) return THR_CANCELLED;
      // Be kind to an oversubscribed machine: the awaited worker may need
      // this processor.
      if (k % 1000 == 0) sched_yield();
    }
  }
  return 0;
}

// One scan of the members: each member before (d, m) must pass it.
static int scan_members(const wait_ctx &cx) {
  thr_team *t = cx.t;
  int n = t->nmembers;
  if (n <= 0) return 0;
  int start = (t->wait.mode & THR_WAIT_OWN_START) ? (int)(cx.m % (uint32_t)n) : 0;
  for (int k = 0; k < n; k++) {
    const thr_worker *o = t->members[(start + k) % n];
    if (!o || o == cx.w) continue;
    uint64_t target = o->number < cx.m ? cx.d + 1 : cx.d;
    if (int st = wait_for_counter(cx, o, target)) return st;
  }
  return 0;
}

int thr_lock_acquire(thr_worker *w, thr_team *t) {
  bool own = t == w->team;
  if (!own && chain_cancelled(w)) return THR_CANCELLED;
  if (t->flags & THR_TEAM_DET) {
    thr_pool *pool = t->pool;
    for (;;) {
      wait_ctx cx{w, t, ctr(w), w->number, own};
      uint64_t mc = load64(&pool->membership);
      if (int st = scan_members(cx)) return st;
      pthread_mutex_lock(&pool->mutex);
      bool again = load64(&pool->transition) != 0 || load64(&pool->membership) != mc;
      pthread_mutex_unlock(&pool->mutex);
      if (again) {
        cpu_pause();
        continue;
      }
      if (!own && chain_cancelled(w)) return THR_CANCELLED;
      if (pthread_mutex_trylock(&t->mutex) == 0) {
        if (t->last_release < cx.d) break;
        set_ctr(w, t->last_release);
        pthread_mutex_unlock(&t->mutex);
      }
      set_ctr(w, ctr(w) + 1);
    }
  } else {
    pthread_mutex_lock(&t->mutex);
  }
  set_owner(t, w);
  if (!own && chain_cancelled(w)) {
    thr_lock_release(w, t);
    return THR_CANCELLED;
  }
  return 0;
}

void thr_lock_release(thr_worker *w, thr_team *t) {
  uint64_t c = ctr(w);
  if (w->cancelling) store64(&w->release_mark, c + 1);
  set_owner(t, nullptr);
  if (t->flags & THR_TEAM_DET) t->last_release = c;
  pthread_mutex_unlock(&t->mutex);
  set_ctr(w, c + 1);
}

// Release that leaves the ordering: the counter becomes all ones and the
// release records the counter the worker had.
static void release_leave(thr_worker *w, thr_team *t) {
  thr_pool *pool = t->pool;
  uint64_t c = ctr(w);
  __atomic_add_fetch(&pool->transition, 1, __ATOMIC_SEQ_CST);
  set_ctr(w, OUT_OF_ORDER);
  if (w->cancelling) store64(&w->release_mark, c + 1);
  set_owner(t, nullptr);
  if (t->flags & THR_TEAM_DET) t->last_release = c;
  pthread_mutex_unlock(&t->mutex);
  __atomic_sub_fetch(&pool->transition, 1, __ATOMIC_SEQ_CST);
}

int thr_team_lock_own(thr_worker *w) { return thr_lock_acquire(w, w->team); }
void thr_team_unlock_own(thr_worker *w) { thr_lock_release(w, w->team); }

int thr_cancel_requested(const thr_worker *w) { return chain_cancelled(w) ? 1 : 0; }

// ---------------------------------------------------------------- the worker loop

// Bookkeeping after a team job returned on worker w.
static void job_finished(thr_worker *w) {
  thr_team *t = w->team;
  thr_pool *pool = t->pool;
  thr_lock_acquire(w, t);
  if (t->outstanding > 1) {
    if (t->parent && thr_lock_acquire(w, t->parent) == 0) thr_lock_release(w, t->parent);
    uint64_t c = ctr(w);
    if (c > t->max_counter) t->max_counter = c;
    idle_append(t, w);
    t->outstanding--;
    release_leave(w, t);
    return;
  }
  // The last job of the team.
  thr_lock_release(w, t);
  while (load64(&pool->transition) != 0) cpu_pause();
  pthread_mutex_lock(&pool->mutex);
  pthread_mutex_unlock(&pool->mutex);
  t->outstanding = 0;
  idle_append(t, w);
  if (!t->parent) {
    post_stop(t->leader->thread);
    lock_event_signal(&t->done_event);
    return;
  }
  thr_team *p = t->parent;
  pthread_mutex_lock(&t->done_mutex);
  if (thr_lock_acquire(w, p) == THR_CANCELLED) {
    pthread_mutex_lock(&p->mutex);
    set_owner(p, w);
    thr_worker *cw = __atomic_load_n(&t->canceller, __ATOMIC_ACQUIRE);
    if (cw) {
      uint64_t mark = load64(&cw->release_mark);
      if (mark > t->max_counter) t->max_counter = mark;
      set_ctr(w, t->max_counter);
    } else if (ctr(w) > t->max_counter) {
      t->max_counter = ctr(w);
    }
  } else if (ctr(w) > t->max_counter) {
    t->max_counter = ctr(w);
  }
  thr_worker *lead = t->leader;
  if (lead) {
    uint64_t v = t->max_counter > t->leader_join_counter ? t->max_counter : t->leader_join_counter;
    uint64_t lc = ctr(lead);
    if (lc != OUT_OF_ORDER && lc > v) v = lc;
    set_ctr_outside(pool, lead, v + 1);
  } else {
    __atomic_store_n(&t->finished, 1, __ATOMIC_RELEASE);
  }
  if ((t->flags & THR_TEAM_LEADER_RUNS) && lead) post_stop(lead->thread);
  if (w != lead)
    release_leave(w, p);
  else
    thr_lock_release(w, p);
  lock_event_signal(&t->cancel_done);
  if (!__atomic_load_n(&t->canceller, __ATOMIC_ACQUIRE)) lock_event_signal(&t->done_event);
  pthread_mutex_unlock(&t->done_mutex);
}

void thr_worker_loop(thr_thread *rec) {
  for (;;) {
    lock_event_wait(&rec->task_event);
    thr_task_fn fn = rec->task_fn;
    void *arg = rec->task_arg;
    int flag = rec->task_flag;
    thr_worker *w = rec->task_worker;
    if (fn) fn(w, arg);
    if (flag == THR_TASK_PIECE) {
      // A finished loop piece no longer takes part in the ordering.
      if (w) set_ctr(w, OUT_OF_ORDER);
      lock_event_signal(&rec->done_event);
      if (!fn && !arg) return;
      continue;
    }
    job_finished(w);
  }
}

// ---------------------------------------------------------------- top teams

int thr_top_team_run(mem_allocator *a, const thr_task *task, int n, uint32_t flags,
                     const thr_cpuconfig *cfg, const char *mask, const thr_wait_cfg *wait) {
  if (n < 1) return THR_NOT_ENOUGH_THREADS;
  // The calling thread is bound to thread 0's processor while the team lives
  // when the mask binds; its binding is given back afterwards.
  bool binds = mask && !((mask[0] == 'a' && mask[1] == 'u') || mask[0] == 'o');
  thr_binding_save *save = nullptr;
  if (binds) {
    int st = thr_binding_save_current(a, &save);
    if (st) return st;
  }
  thr_team team;
  int st = thr_team_create(a, &team, nullptr, cfg, mask, 0, n, flags & ~(uint32_t)1, 0, nullptr,
                           wait, pthread_self());
  if (!st) {
    thr_worker *w0 = idle_pop_head(&team);
    team.outstanding = 1;
    w0->flags |= (team.flags & THR_TEAM_DET) ? THR_WF_DET : THR_WF_OPP;
    w0->current = w0->ordering;
    pthread_mutex_lock(&team.pool->mutex);
    w0->ordering->shift = team.level;
    set_ctr(w0, 1);
    store64(&team.pool->membership, load64(&team.pool->membership) + 1);
    pthread_mutex_unlock(&team.pool->mutex);
    team.leader = w0;
    thr_thread *rec = w0->thread;
    post_task(rec, task->fn, task->arg, THR_TASK_JOB, w0);
    thr_worker_loop(rec);
    lock_event_wait(&team.done_event);
    pthread_mutex_lock(&team.done_mutex);
    pthread_mutex_unlock(&team.done_mutex);
    lock_event_clear(&rec->done_event);
    thr_team_destroy(a, &team);
  }
  int rs = thr_restore_binding(a, &save);
  if (rs && !st) st = rs;
  return st;
}

// ---------------------------------------------------------------- jobs

int thr_team_start_job_envs(mem_allocator *a, thr_worker *w, const thr_task *tasks, int runners,
                            int nthreads, int flags, void *user, int level_inc, thr_team **out) {
  if (out) *out = nullptr;
  if (!w || !tasks) return KLVERR_BAD_ARGUMENT;
  if (nthreads < 1 || runners < 1 || runners > nthreads) return THR_NOT_ENOUGH_THREADS;
  if (w->flags & THR_WF_LOOP) return THR_WORKER_BUSY;
  const bool included = flags & THR_JOB_CALLER_INCLUDED;
  const bool one_task = flags & THR_JOB_ONE_TASK;
  auto *sub = (thr_team *)mem_calloc(a, 1, sizeof(thr_team));
  if (!sub) return KLVERR_NO_MEMORY;
  thr_team *t = w->team;
  thr_pool *pool = t->pool;
  const bool owned = owns(w, t);
  if (!owned) thr_lock_acquire(w, t);  // own team: never cancelled
  const uint64_t c = ctr(w);
  uint32_t subflags = (included ? (uint32_t)THR_TEAM_LEADER_RUNS : 0u) | (t->flags & THR_TEAM_DET);
  int st = thr_team_create(a, sub, t, nullptr, nullptr, included, nthreads, subflags, level_inc,
                           user, &t->wait, pthread_t());
  thr_thread *ph = nullptr;
  if (!st && included) {
    pthread_t self = pthread_self();
    st = thr_pool_get_thread(a, pool, &self, -1, (int)w->number, &ph);
    if (st) return_workers(sub, t, nullptr);
    else sub->members[0] = w;
  }
  if (st) {
    thr_team_destroy(a, sub);
    mem_free(a, sub);
    if (!owned) thr_lock_release(w, t);
    return st;
  }
  sub->outstanding = runners;

  // The runners other than the caller, chained through idle_next.
  thr_worker *chain = nullptr, **tail = &chain;
  for (int i = included ? 1 : 0; i < runners; i++) {
    thr_worker *r = idle_pop_head(sub);
    *tail = r;
    tail = &r->idle_next;
  }
  const uint32_t member_flag = (sub->flags & THR_TEAM_DET) ? THR_WF_DET : THR_WF_OPP;
  // Every runner enters the ordering just after the starter, while the
  // starter holds its team's lock, so the start is one ordered event.
  pthread_mutex_lock(&pool->mutex);
  for (thr_worker *r = chain; r; r = r->idle_next) {
    r->current = r->ordering;
    r->ordering->shift = sub->level;
    r->flags |= member_flag;
    set_ctr(r, c + 1);
  }
  store64(&pool->membership, load64(&pool->membership) + 1);
  pthread_mutex_unlock(&pool->mutex);

  thr_thread *saved_rec = nullptr;
  const int saved_shift = w->ordering->shift;
  const uint32_t saved_flags = w->flags & (THR_WF_DET | THR_WF_OPP);
  if (included) {
    saved_rec = w->thread;
    w->thread = ph;
    w->team = sub;
    sub->leader = w;
    w->current = w->ordering;
    w->flags = (w->flags & ~(uint32_t)(THR_WF_DET | THR_WF_OPP)) | member_flag;
  }
  // The starter's release puts it at c + 1 beside its runners.
  if (!owned || included) thr_lock_release(w, t);
  if (included) w->ordering->shift = sub->level;

  int i = included ? 1 : 0;
  for (thr_worker *r = chain; r;) {
    thr_worker *next = r->idle_next;
    r->idle_next = nullptr;
    const thr_task &tk = tasks[one_task ? 0 : i];
    post_task(r->thread, tk.fn, tk.arg, THR_TASK_JOB, r);
    r = next;
    i++;
  }
  if (!included) {
    if (out) *out = sub;
    return 0;
  }

  // The caller runs task 0 itself and then helps as a worker of the sub-team
  // until the last job of the team stops it.
  lock_event_clear(&ph->task_event);
  lock_event_clear(&ph->done_event);
  post_task(ph, tasks[0].fn, tasks[0].arg, THR_TASK_JOB, w);
  thr_worker_loop(ph);
  lock_event_wait(&sub->done_event);
  pthread_mutex_lock(&sub->done_mutex);
  pthread_mutex_unlock(&sub->done_mutex);
  lock_event_clear(&saved_rec->done_event);
  w->team = t;
  w->thread = saved_rec;
  w->ordering->shift = saved_shift;
  w->flags = (w->flags & ~(uint32_t)(THR_WF_DET | THR_WF_OPP)) | saved_flags;
  thr_pool_put_thread(pool, ph);
  thr_lock_acquire(w, t);
  if (idle_contains(sub, w)) idle_unlink(sub, w);
  return_workers(sub, t, w);
  if (!owned) thr_lock_release(w, t);
  thr_team_destroy(a, sub);
  mem_free(a, sub);
  return 0;
}

int thr_team_start_job(mem_allocator *a, thr_worker *w, const thr_task *task, int nthreads,
                       int flags, void *user, int level_inc, thr_team **out) {
  if (out) *out = nullptr;
  if (nthreads < 1) return THR_NOT_ENOUGH_THREADS;
  return thr_team_start_job_envs(a, w, task, 1, nthreads, flags & THR_JOB_CALLER_INCLUDED, user,
                                 level_inc, out);
}

int thr_team_start_job_all(mem_allocator *a, thr_worker *w, const thr_task *task, int runners,
                           int flags, void *user, int level_inc, thr_team **out) {
  return thr_team_start_job_envs(a, w, task, runners, runners,
                                 (flags & THR_JOB_CALLER_INCLUDED) | THR_JOB_ONE_TASK, user,
                                 level_inc, out);
}

int thr_team_start_task(thr_worker *w, const thr_task *task) {
  if (!w || !task) return KLVERR_BAD_ARGUMENT;
  thr_team *t = w->team;
  const bool owned = owns(w, t);
  if (!owned) thr_lock_acquire(w, t);
  thr_worker *r = idle_pop_head(t);
  if (!r) {
    if (!owned) thr_lock_release(w, t);
    return THR_NOT_ENOUGH_THREADS;
  }
  t->outstanding++;
  r->flags |= (t->flags & THR_TEAM_DET) ? THR_WF_DET : THR_WF_OPP;
  r->current = r->ordering;
  pthread_mutex_lock(&t->pool->mutex);
  r->ordering->shift = t->level;
  set_ctr(r, ctr(w) + 1);
  store64(&t->pool->membership, load64(&t->pool->membership) + 1);
  pthread_mutex_unlock(&t->pool->mutex);
  if (!owned) thr_lock_release(w, t);
  post_task(r->thread, task->fn, task->arg, THR_TASK_JOB, r);
  return 0;
}

int thr_team_wait_job(mem_allocator *a, thr_worker *w, thr_team *sub) {
  if (!sub) return 0;
  if (!w) return KLVERR_BAD_ARGUMENT;
  thr_team *t = w->team;
  const bool owned = owns(w, t);
  if (!owned) thr_lock_acquire(w, t);
  const uint64_t a0 = ctr(w);
  if (__atomic_load_n(&sub->finished, __ATOMIC_ACQUIRE)) {
    // Every worker of the sub-team is idle in its list by now; the last
    // finisher only signals once it has left the parent's lock.
    uint64_t m = sub->max_counter > a0 ? sub->max_counter : a0;
    set_ctr(w, m + 1);
    return_workers(sub, t, w);
    if (!owned) thr_lock_release(w, t);
    // Wait until the finisher is out of the sub-team before it goes away.
    lock_event_wait(&sub->done_event);
    pthread_mutex_lock(&sub->done_mutex);
    pthread_mutex_unlock(&sub->done_mutex);
  } else {
    sub->leader_join_counter = a0;
    sub->leader = w;
    release_leave(w, t);
    lock_event_wait(&sub->done_event);
    pthread_mutex_lock(&sub->done_mutex);
    pthread_mutex_unlock(&sub->done_mutex);
    // The last finisher put this worker back into the ordering beyond the
    // sub-team's largest counter; the workers go back under the lock.
    thr_lock_acquire(w, t);
    return_workers(sub, t, w);
    if (!owned) thr_lock_release(w, t);
  }
  thr_team_destroy(a, sub);
  mem_free(a, sub);
  return 0;
}

// ---------------------------------------------------------------- parallel loops

int thr_team_parallel_loop(thr_worker *w, const thr_task *tasks, int count, int det) {
  if (count < 1) return THR_NOT_ENOUGH_THREADS;
  if (!w || !tasks) return KLVERR_BAD_ARGUMENT;
  if (w->flags & THR_WF_LOOP) return THR_WORKER_BUSY;
  thr_team *t = w->team;
  const int k1 = count - 1;
  thr_worker *helpers_head = nullptr, **tail = &helpers_head;
  if (k1 > 0) {
    const bool owned = owns(w, t);
    if (!owned) thr_lock_acquire(w, t);
    if (t->idle_count < k1) {
      if (!owned) thr_lock_release(w, t);
      return THR_NOT_ENOUGH_THREADS;
    }
    for (int j = 0; j < k1; j++) {
      thr_worker *h = idle_pop_head(t);
      h->flags |= THR_WF_LOOP;
      *tail = h;
      tail = &h->idle_next;
    }
    t->outstanding += k1;
    if (!owned) thr_lock_release(w, t);
  }
  w->flags |= THR_WF_LOOP;
  if (k1 > 0) {
    if (det) {
      pthread_mutex_lock(&t->pool->mutex);
      uint64_t start = ctr(w) + 1;
      for (thr_worker *h = helpers_head; h; h = h->idle_next) {
        h->current = h->ordering;
        h->ordering->shift = t->level;
        set_ctr(h, start);
      }
      store64(&t->pool->membership, load64(&t->pool->membership) + 1);
      pthread_mutex_unlock(&t->pool->mutex);
    } else {
      for (thr_worker *h = helpers_head; h; h = h->idle_next) h->current = &h->priv;
    }
    int j = 1;
    for (thr_worker *h = helpers_head; h; h = h->idle_next, j++)
      post_task(h->thread, tasks[j].fn, tasks[j].arg, THR_TASK_PIECE, h);
  }
  if (tasks[0].fn) tasks[0].fn(w, tasks[0].arg);
  for (thr_worker *h = helpers_head; h; h = h->idle_next) {
    lock_event_wait(&h->thread->done_event);
    set_ctr(h, OUT_OF_ORDER);
  }
  w->flags &= ~(uint32_t)THR_WF_LOOP;
  if (k1 > 0) {
    const bool owned = owns(w, t);
    if (!owned) thr_lock_acquire(w, t);
    for (thr_worker *h = helpers_head; h;) {
      thr_worker *next = h->idle_next;
      h->flags &= ~(uint32_t)THR_WF_LOOP;
      idle_append(t, h);
      h = next;
    }
    t->outstanding -= k1;
    if (!owned) thr_lock_release(w, t);
  }
  return 0;
}

// ---------------------------------------------------------------- cancellation

static void mark_cancelled(thr_worker *w, thr_team *x) {
  pthread_mutex_lock(&x->wait_mutex);
  __atomic_store_n(&x->canceller, w, __ATOMIC_RELEASE);
  __atomic_store_n(&x->cancelled, 1, __ATOMIC_RELEASE);
  for (int i = 0; i < x->nmembers; i++)
    if (x->members[i]) lock_event_signal(&x->members[i]->event);
  pthread_mutex_unlock(&x->wait_mutex);
}

static void finish_cancel(thr_worker *w, thr_team **teams, int count, const thr_task *notify) {
  if (notify && notify->fn) notify->fn(w, notify->arg);
  for (int i = 0; i < count; i++) {
    if (!teams[i]) continue;
    lock_event_wait(&teams[i]->cancel_done);
    lock_event_signal(&teams[i]->done_event);
  }
  store64(&w->release_mark, 0);
  w->cancelling = 0;
}

int thr_team_cancel(thr_worker *w, thr_team **teams, int count, const thr_task *notify) {
  if (!w || count <= 0 || !teams) return 0;
  w->cancelling = 1;
  thr_team *t = w->team;
  const bool owned = owns(w, t);
  if (!owned) thr_lock_acquire(w, t);
  for (int i = 0; i < count; i++)
    if (teams[i]) mark_cancelled(w, teams[i]);
  if (!owned) thr_lock_release(w, t);
  finish_cancel(w, teams, count, notify);
  return 0;
}

int thr_team_cancel_in_parent(thr_worker *w, thr_team **teams, int count, const thr_task *notify) {
  if (!w || count <= 0 || !teams) return 0;
  thr_team *p = w->team->parent;
  if (!p) return THR_NO_PARENT;
  w->cancelling = 1;
  if (int st = thr_lock_acquire(w, p)) {
    w->cancelling = 0;
    return st;
  }
  for (int i = 0; i < count; i++)
    if (teams[i]) mark_cancelled(w, teams[i]);
  thr_lock_release(w, p);
  finish_cancel(w, teams, count, notify);
  return 0;
}

// ---------------------------------------------------------------- counters

uint64_t thr_team_min_counter(thr_worker *w, thr_team *t, uint32_t *number) {
  thr_pool *pool = t->pool;
  uint64_t best;
  uint32_t best_number;
  for (;;) {
    uint64_t mc = load64(&pool->membership);
    best = ctr(w);
    best_number = w->number;
    bool after_w = false;
    for (int i = 0; i < t->nmembers; i++) {
      const thr_worker *o = t->members[i];
      if (!o) continue;
      if (o == w) {
        after_w = true;
        continue;
      }
      uint64_t c = ctr(o);
      if (c < best || (after_w && c == best)) {
        best = c;
        best_number = o->number;
      }
    }
    if (load64(&pool->transition) == 0 && load64(&pool->membership) == mc) break;
    cpu_pause();
  }
  if (number) *number = best_number;
  return best;
}

uint64_t thr_clock_suspend(thr_worker *w) {
  uint64_t old = ctr(w);
  w->flags |= THR_WF_SUSPENDED;
  w->saved_counter = old;
  set_ctr(w, OUT_OF_ORDER);
  return old;
}

void thr_clock_resume(thr_worker *w, uint64_t counter) {
  w->flags &= ~(uint32_t)THR_WF_SUSPENDED;
  w->saved_counter = 0;
  set_ctr_outside(w->team->pool, w, counter);
}

// ---------------------------------------------------------------- accessors

uint32_t thr_worker_index(const thr_worker *w) { return w ? w->number : 0; }
thr_team *thr_worker_team(const thr_worker *w) { return w ? w->team : nullptr; }
detclock *thr_worker_clock(const thr_worker *w) { return w ? w->current : nullptr; }
int *thr_wait_point(thr_worker *w) { return w ? &w->wait_point : nullptr; }
uint64_t thr_worker_counter(const thr_worker *w) { return w ? ctr(w) : OUT_OF_ORDER; }
thr_team *thr_team_parent(const thr_team *t) { return t ? t->parent : nullptr; }
uint64_t thr_team_sequence(const thr_team *t) { return t ? t->sequence : 0; }
uint32_t thr_team_flags(const thr_team *t) {
  return t ? t->flags & ~(uint32_t)THR_TEAM_PRIMITIVE_BITS : 0;
}
int thr_team_is_det(const thr_team *t) { return t && (t->flags & THR_TEAM_DET) ? 1 : 0; }
int thr_team_idle_count(const thr_team *t) { return t ? t->idle_count : 0; }
void *thr_team_user_data(const thr_team *t) { return t ? t->user : nullptr; }
int thr_team_nthreads(const thr_team *t) { return t ? t->nthreads : 0; }
int thr_team_outstanding(const thr_team *t) { return t ? t->outstanding : 0; }
