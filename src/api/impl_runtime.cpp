// Exported operations of the runtime services: times, the processor count,
// terminate flags and hooks, the asynchronous MIP progress, and the spin lock.
#include "api/frame.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/limits.h"
#include "env/thread.h"

// The MIP search record a problem's optimization runs (through its presolved
// problem when there is one).  Problems carry no MIP search records in this
// build, so every problem answers that it has none.
static mip_search *async_find_search(KLVLPptr lp) {
  (void)lp;
  return nullptr;
}

extern "C" {

// ---------------------------------------------------------------- dispatched operations

int klvop_gettime(KLVCENVptr env, double *timestamp_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e, true);
  if (!st && !timestamp_p) st = KLVERR_NULL_POINTER;
  if (!st) st = clock_get_time(e, timestamp_p);
  return api_silent(st);
}

int klvop_getdettime(KLVCENVptr env, double *dettimestamp_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e, true);
  if (!st && !dettimestamp_p) st = KLVERR_NULL_POINTER;
  if (!st) st = detclock_total_ticks(e, dettimestamp_p);
  return api_silent(st);
}

int klvop_getnumcores(KLVCENVptr env, int *numcores_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e, true);
  if (!st && !numcores_p) st = KLVERR_NULL_POINTER;
  if (!st) st = thr_num_cores(e, numcores_p);
  return api_silent(st);
}

int klvop_setterminate(KLVENVptr env, volatile int *terminate_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  if (!st) st = cb_set_terminate(e, terminate_p);
  return api_silent(st);
}

int klvop_Esetasyncterminate(KLVENVptr env, volatile int *terminate_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  if (!st) st = env_set_async_terminate(e, terminate_p);
  return api_reported(e, st);
}

int klvop_Esetpyterminate(KLVENVptr env, volatile int *terminate_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  if (!st) st = env_set_py_terminate(e, terminate_p);
  return api_reported(e, st);
}

// ---------------------------------------------------------------- direct exports

KLVAPI void KLVEsetterminatefunc(KLVENVptr env, KLVTERMINATEFUNC *terminatefunc, void *handle) {
  klvenv *e = env_from_handle(env);
  if (!e) return;
  e->terminate_fn = reinterpret_cast<int (*)(klvenv *, void *)>(terminatefunc);
  e->terminate_handle = handle;
}

KLVAPI void KLVEsetpausecallbackfunc(KLVENVptr env, KLVPAUSEFUNC *pausefunc, void *handle) {
  klvenv *e = env_from_handle(env);
  if (!e) return;
  e->pause_fn = reinterpret_cast<int (*)(klvenv *, void *, uint64_t, void *)>(pausefunc);
  e->pause_handle = handle;
}

KLVAPI int KLVEgetasyncmipprogress(KLVENVptr env, KLVLPptr *lp_p, int xlen,
                                   KLVASYNCMIPPROGRESS *progress, double threshold) {
  (void)xlen;
  (void)threshold;
  klvenv *e = env_from_handle(env);
  if (!e) return KLVERR_NO_ENVIRONMENT;
  if (!lp_p || !progress) return KLVERR_NULL_POINTER;
  mip_search *search = *lp_p ? async_find_search(*lp_p) : nullptr;
  if (!search) {
    progress->nodes = 0;
    progress->searchcounter = 0;
    progress->searchvalue = 0.0;
    progress->nodesleft = 0;
    progress->incumbent = 1e75;
    progress->bestbound = -1e75;
    progress->xcount = 0;
    return 0;
  }
  return KLVERR_UNSUPPORTED_OPERATION;
}

KLVAPI int KLVEasyncprogressinject(KLVENVptr env, KLVLPptr *lp_p, double value) {
  (void)value;
  klvenv *e = env_from_handle(env);
  if (!e) return KLVERR_NO_ENVIRONMENT;
  if (!lp_p || !async_find_search(*lp_p)) return KLVERR_NAME_NOT_FOUND;
  return KLVERR_UNSUPPORTED_OPERATION;
}

static inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

KLVAPI int KLVEgeneric_lock(volatile int *lock) {
  if (!lock) return KLVERR_NULL_POINTER;
  for (;;) {
    int expected = 0;
    if (__atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      return 0;
    while (__atomic_load_n(lock, __ATOMIC_RELAXED) != 0) spin_pause();
  }
}

KLVAPI void KLVEgeneric_unlock(volatile int *lock) {
  if (lock) __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

}  // extern "C"
