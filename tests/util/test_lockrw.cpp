#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "env/child.h"
#include "env/clock.h"
#include "env/env.h"
#include "env/thread.h"
#include "kalvo.h"
#include "util/lockrw.h"

namespace {

class LockRw : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override { env_destroy(&env); }
  klvenv *env = nullptr;
};

TEST_F(LockRw, States) {
  lock_rw l;
  ASSERT_EQ(lock_rw_init(env, &l), 0);
  EXPECT_EQ(l.state, LOCK_RW_LIVE);
  EXPECT_EQ(l.owner, env);
  uint64_t old = 0;
  EXPECT_EQ(lock_rw_destroy(&l, &old), 0);
  EXPECT_EQ(old, LOCK_RW_LIVE);
  EXPECT_EQ(l.state, LOCK_RW_DESTROYED);
  // Destroying twice is harmless and says so.
  EXPECT_EQ(lock_rw_destroy(&l, &old), (int64_t)LOCK_RW_LIVE);
  EXPECT_EQ(old, LOCK_RW_DESTROYED);
  lock_rw failed;
  failed.state = LOCK_RW_CREATING;
  EXPECT_EQ(lock_rw_destroy(&failed, nullptr), (int64_t)LOCK_RW_CREATING);
  EXPECT_EQ(failed.state, LOCK_RW_DESTROYED);
  // A child's lock belongs to the root of its chain.
  int st = 0;
  klvenv *child = env_create_child(env, 1, &st);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(lock_rw_init(child, &l), 0);
  EXPECT_EQ(l.owner, env);
  lock_rw_destroy(&l, nullptr);
  env_close_child(env, &child);
}

TEST_F(LockRw, UncontendedAcquisitionCostsNothing) {
  lock_rw l;
  ASSERT_EQ(lock_rw_init(env, &l), 0);
  env_lock_wait_reset(env);
  lock_rw_rdlock_timed(env, &l);
  lock_rw_rdlock_timed(env, &l);  // readers share
  lock_rw_unlock(&l);
  lock_rw_unlock(&l);
  lock_rw_wrlock_timed(env, &l);
  lock_rw_unlock(&l);
  EXPECT_EQ(env_lock_wait_get(env), 0.0);
  lock_rw_destroy(&l, nullptr);
}

TEST_F(LockRw, WriterIsPreferredAndItsWaitIsCounted) {
  lock_rw l;
  ASSERT_EQ(lock_rw_init(env, &l), 0);
  int st = 0;
  klvenv *wenv = env_create_child(env, 1, &st);
  ASSERT_NE(wenv, nullptr);
  env_lock_wait_reset(wenv);
  lock_rw_rdlock_timed(env, &l);
  std::atomic<int> wrote{0};
  std::thread writer([&] {
    lock_rw_wrlock_timed(wenv, &l);
    wrote = 1;
    lock_rw_unlock(&l);
  });
  // Once the writer waits, a new reader must not get in before it.
  bool writer_queued = false;
  double t0 = clock_wall();
  while (!writer_queued && clock_wall() - t0 < 20.0) {
    if (pthread_rwlock_tryrdlock(&l.lock) == 0) {
      pthread_rwlock_unlock(&l.lock);
      std::this_thread::yield();
    } else {
      writer_queued = true;
    }
  }
  EXPECT_TRUE(writer_queued);
  EXPECT_EQ(wrote.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(wrote.load(), 0);
  lock_rw_unlock(&l);
  writer.join();
  EXPECT_EQ(wrote.load(), 1);
  EXPECT_GT(env_lock_wait_get(wenv), 0.0);
  // A child hands its lock-wait time to its parent.
  double waited = env_lock_wait_get(wenv);
  env_lock_wait_reset(env);
  env_close_child(env, &wenv);
  EXPECT_DOUBLE_EQ(env_lock_wait_get(env), waited);
  lock_rw_destroy(&l, nullptr);
}

TEST_F(LockRw, TurnRingOfOneSlot) {
  lock_turn_ring ring;
  detclock *c = env_clock(env);
  uint64_t before = c->counter;
  ASSERT_EQ(lock_turn_ring_init(env, &ring, 1), 0);
  EXPECT_EQ(c->counter, before + 1);  // one unit per slot
  for (int round = 0; round < 3; round++) {
    uint64_t own = c->counter;
    lock_turn_wait(&ring, 0, env, nullptr, nullptr);
    EXPECT_EQ(c->counter, own + 1);
    detclock_charge(c, 10);
    lock_turn_pass(&ring, 0, env);
  }
  lock_turn_ring_destroy(env, &ring);
  EXPECT_EQ(ring.n, 0);
  EXPECT_EQ(lock_turn_ring_init(env, &ring, 0), KLVERR_BAD_ARGUMENT);
}

TEST_F(LockRw, TurnRingHandsCountersOn) {
  // Three environments with clocks of their own take turns 0, 1, 2, 0, ...
  int st = 0;
  klvenv *e[3];
  for (klvenv *&x : e) {
    x = env_create(&st, 1, 1, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
  }
  lock_turn_ring ring;
  ASSERT_EQ(lock_turn_ring_init(env, &ring, 3), 0);
  env_clock(e[0])->counter = 100;
  env_clock(e[1])->counter = 5;
  env_clock(e[2])->counter = 1000;
  double waited = -1, total = -1;
  lock_turn_wait(&ring, 0, e[0], &waited, &total);
  EXPECT_EQ(env_clock(e[0])->counter, 101u);  // predecessor (slot 2) passed nothing yet
  EXPECT_GE(waited, 0.0);
  EXPECT_EQ(total, e[0]->lock_wait);
  lock_turn_pass(&ring, 0, e[0]);
  // Slot 1 arrives after its turn was passed: continues beyond its predecessor.
  lock_turn_wait(&ring, 1, e[1], nullptr, nullptr);
  EXPECT_EQ(env_clock(e[1])->counter, 102u);
  lock_turn_pass(&ring, 1, e[1]);
  lock_turn_wait(&ring, 2, e[2], nullptr, nullptr);
  EXPECT_EQ(env_clock(e[2])->counter, 1001u);
  // Slot 0 waits for its next turn; passing from the last slot wakes it.
  std::thread t0([&] { lock_turn_wait(&ring, 0, e[0], nullptr, nullptr); });
  while (__atomic_load_n(&ring.waiter[0], __ATOMIC_ACQUIRE) == nullptr) std::this_thread::yield();
  lock_turn_pass(&ring, 2, e[2]);
  t0.join();
  EXPECT_EQ(env_clock(e[0])->counter, 1002u);  // max(1001, 101) + 1
  EXPECT_EQ(ring.waiter[0], nullptr);
  EXPECT_GE(e[0]->lock_wait, 0.0);
  lock_turn_ring_destroy(env, &ring);
  for (klvenv *&x : e) env_destroy(&x);
}

}  // namespace
