// Checked read-write locks with lock-wait accounting, and turn rings: a fixed
// cyclic order in which parallel workers take turns, handing their
// deterministic counters on from one to the next.
#pragma once
#include <cstdint>
#include <pthread.h>

#include "env/thread.h"

struct klvenv;

constexpr uint64_t LOCK_RW_CREATING = 0xdeadbeefULL;  // being created, or creation failed
constexpr uint64_t LOCK_RW_LIVE = 0xcafebabeULL;
constexpr uint64_t LOCK_RW_DESTROYED = 0xfee1deadULL;

struct lock_rw {
  pthread_rwlock_t lock;
  klvenv *owner;  // root of the creating environment's chain
  uint64_t state;
};

int lock_rw_init(klvenv *env, lock_rw *l);
// Destroys the lock: the platform's result for a live lock, 0xdeadbeef for
// one whose creation failed, 0xcafebabe for any other state; the state
// becomes 0xfee1dead and the old one is stored in *old_state (optional).
int64_t lock_rw_destroy(lock_rw *l, uint64_t *old_state);
// Try first; a blocking wait is timed and added to the environment's total.
void lock_rw_rdlock_timed(klvenv *env, lock_rw *l);
void lock_rw_wrlock_timed(klvenv *env, lock_rw *l);
void lock_rw_unlock(lock_rw *l);

// Seconds of wall-clock time the environment's threads spent blocked.
double env_lock_wait_get(const klvenv *env);
void env_lock_wait_reset(klvenv *env);

struct lock_turn_ring {
  pthread_mutex_t mutex;
  lock_event *events;        // one per slot
  uint64_t *wait_counter;    // the waiter's counter when it began to wait
  uint64_t *pass_counter;    // the counter with which the slot last passed its turn
  klvenv **waiter;           // the waiting environment or none
  void *block;               // one allocation for the four arrays
  klvenv *owner;
  int n;
  int has_mutex;
};

int lock_turn_ring_init(klvenv *env, lock_turn_ring *ring, int n);
void lock_turn_ring_destroy(klvenv *env, lock_turn_ring *ring);
// Returns when the slot has the turn; the seconds waited and the
// environment's new total go to the optional outputs.
void lock_turn_wait(lock_turn_ring *ring, int slot, klvenv *env, double *waited, double *total);
void lock_turn_pass(lock_turn_ring *ring, int slot, klvenv *env);
