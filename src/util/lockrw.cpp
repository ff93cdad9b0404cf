// Read-write locks with lock-wait accounting, and turn rings.
#include "util/lockrw.h"

#include <cstring>

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"

int lock_rw_init(klvenv *env, lock_rw *l) {
  l->state = LOCK_RW_CREATING;
  l->owner = nullptr;
  if (lock_rw_init_attr(&l->lock) != 0) return KLVERR_SYNCPRIM_CREATE;
  l->state = LOCK_RW_LIVE;
  l->owner = env_root(env, nullptr);
  return 0;
}

int64_t lock_rw_destroy(lock_rw *l, uint64_t *old_state) {
  const uint64_t old = l->state;
  int64_t result;
  if (old == LOCK_RW_LIVE)
    result = pthread_rwlock_destroy(&l->lock);
  else if (old == LOCK_RW_CREATING)
    result = (int64_t)LOCK_RW_CREATING;
  else
    result = (int64_t)LOCK_RW_LIVE;
  l->state = LOCK_RW_DESTROYED;
  if (old_state) *old_state = old;
  return result;
}

template <int (*TRY)(pthread_rwlock_t *), int (*BLOCK)(pthread_rwlock_t *)>
static void lock_timed(klvenv *env, lock_rw *l) {
  if (TRY(&l->lock) == 0) return;
  const double t0 = clock_wall();
  BLOCK(&l->lock);
  if (env) env->lock_wait += clock_wall_since(t0);
}

void lock_rw_rdlock_timed(klvenv *env, lock_rw *l) {
  lock_timed<pthread_rwlock_tryrdlock, pthread_rwlock_rdlock>(env, l);
}

void lock_rw_wrlock_timed(klvenv *env, lock_rw *l) {
  lock_timed<pthread_rwlock_trywrlock, pthread_rwlock_wrlock>(env, l);
}

void lock_rw_unlock(lock_rw *l) { pthread_rwlock_unlock(&l->lock); }

double env_lock_wait_get(const klvenv *env) { return env ? env->lock_wait : 0; }
void env_lock_wait_reset(klvenv *env) {
  if (env) env->lock_wait = 0;
}

// ---------------------------------------------------------------- turn rings

int lock_turn_ring_init(klvenv *env, lock_turn_ring *ring, int n) {
  std::memset((void *)ring, 0, sizeof *ring);
  if (n < 1) return KLVERR_BAD_ARGUMENT;
  detclock *c = env_clock(env);
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(lock_event), n},
                            {sizeof(uint64_t), n},
                            {sizeof(uint64_t), n},
                            {sizeof(klvenv *), n}}))
    return KLVERR_NO_MEMORY;
  auto *block = (unsigned char *)env_alloc(env, (size_t)size);
  if (!block) return KLVERR_NO_MEMORY;
  std::memset(block, 0, (size_t)size);
  ring->block = block;
  ring->events = (lock_event *)block;
  block += mem_round16(sizeof(lock_event) * (uint64_t)n);
  ring->wait_counter = (uint64_t *)block;
  block += mem_round16(sizeof(uint64_t) * (uint64_t)n);
  ring->pass_counter = (uint64_t *)block;
  block += mem_round16(sizeof(uint64_t) * (uint64_t)n);
  ring->waiter = (klvenv **)block;
  for (int i = 0; i < n; i++) {
    if (int st = lock_event_init(&ring->events[i])) {
      for (int j = 0; j < i; j++) lock_event_destroy(&ring->events[j]);
      env_free(env, ring->block);
      std::memset((void *)ring, 0, sizeof *ring);
      return st;
    }
  }
  ring->n = n;
  ring->owner = env_root(env, nullptr);
  lock_event_signal(&ring->events[0]);  // slot 0 has the first turn
  if (pthread_mutex_init(&ring->mutex, nullptr) != 0) {
    for (int j = 0; j < n; j++) lock_event_destroy(&ring->events[j]);
    env_free(env, ring->block);
    std::memset((void *)ring, 0, sizeof *ring);
    return KLVERR_THREAD_FAILED;
  }
  ring->has_mutex = 1;
  detclock_charge(c, (uint64_t)n);
  return 0;
}

void lock_turn_ring_destroy(klvenv *env, lock_turn_ring *ring) {
  if (!ring || !ring->block) return;
  const int n = ring->n;
  ring->owner = nullptr;
  if (ring->has_mutex) pthread_mutex_destroy(&ring->mutex);
  for (int i = 0; i < n; i++) lock_event_destroy(&ring->events[i]);
  env_free(env, ring->block);
  std::memset((void *)ring, 0, sizeof *ring);
  detclock_charge(env_clock(env), (uint64_t)(n > 0 ? n : 0));
}

void lock_turn_wait(lock_turn_ring *ring, int slot, klvenv *env, double *waited, double *total) {
  if (!ring || slot < 0 || slot >= ring->n) return;
  const double t0 = clock_wall();
  detclock *k = env_clock(env);
  const uint64_t c = k->counter;
  const int n = ring->n;
  pthread_mutex_lock(&ring->mutex);
  if (lock_event_test_and_clear(&ring->events[slot])) {
    const uint64_t prev = ring->pass_counter[(slot + n - 1) % n];
    k->counter = (c > prev ? c : prev) + 1;
    pthread_mutex_unlock(&ring->mutex);
  } else {
    ring->waiter[slot] = env;
    ring->wait_counter[slot] = c;
    // Out of the deterministic ordering while waiting, so that ordered waits
    // of others do not wait for this worker.
    thr_env_clock_suspend(env);
    pthread_mutex_unlock(&ring->mutex);
    lock_event_wait(&ring->events[slot]);
  }
  const double w = clock_wall_since(t0);
  if (env) env->lock_wait += w;
  if (waited) *waited = w;
  if (total) *total = env ? env->lock_wait : w;
}

void lock_turn_pass(lock_turn_ring *ring, int slot, klvenv *env) {
  if (!ring || slot < 0 || slot >= ring->n) return;
  const uint64_t c = env_clock(env)->counter;
  const int j = (slot + 1) % ring->n;
  pthread_mutex_lock(&ring->mutex);
  ring->pass_counter[slot] = c;
  if (klvenv *w = ring->waiter[j]) {
    const uint64_t wc = ring->wait_counter[j];
    const uint64_t v = (c > wc ? c : wc) + 1;
    if (w->current_worker) {
      thr_env_clock_resume(w, v);
    } else {
      detclock *k = env_clock(w);
      if (k != detclock_get_dummy()) k->counter = v;
    }
    ring->waiter[j] = nullptr;
  }
  lock_event_signal(&ring->events[j]);
  pthread_mutex_unlock(&ring->mutex);
}
