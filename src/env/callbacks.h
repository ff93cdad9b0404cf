// Legacy callbacks, the hooks kept in the parameter blocks, the callback
// information query and the API guard around every legacy callback call.
//
// Every legacy callback is a function and a handle kept in one of the
// environment's parameter blocks (so clones copy them with the parameters):
// the LP, tuning, profiling callbacks and the model-assistance reporter in the
// general block, the network callback in the network block, the MIP,
// informational and internal MIP callbacks and the MIP control callbacks in
// the MIP block.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct detclock;
struct cb_funcpair;

// Form of the LP, network, tuning, MIP and informational callbacks: a non-zero
// result asks the caller to stop.
typedef int (*cb_legacy_fn)(const klvenv *env, void *cbdata, int wherefrom, void *handle);
// Form of the profiling callback; its result is ignored.
typedef int (*cb_prof_fn)(const klvenv *env, int event, void *handle);

// Profiling events: begin and end pairs.
enum : int {
  CB_PROF_MIPOPT = 0,      // 0, 1
  CB_PROF_LPSOLVE = 2,     // 2, 3
  CB_PROF_PRESOLVE = 4,    // 4, 5
  CB_PROF_HEURISTIC = 6,   // 6, 7
  CB_PROF_PROBING = 8,     // 8, 9
  CB_PROF_NODEPRESOLVE = 10,
  CB_PROF_TREESEARCH = 12,
  CB_PROF_SUBTREE = 14,
  CB_PROF_NODECUTS = 16,
  CB_PROF_NODE = 18,
  CB_PROF_RUNSEEDS = 20,
};

// The progress record the tuning tool hands to its callback.
struct tune_progress {
  double progress;
  double end_time;
  double end_ticks;
  double start_time;
  double start_ticks;
};

// ---------------------------------------------------------------- hooks

// Installs the model-assistance reporter and its state (null function: model
// assistance unavailable).
void env_set_modelasst_hook(klvenv *env, void *fn, void *state);
// The slot holding the model-assistance state.
void **env_modelasst_state_holder(klvenv *env);

// ---------------------------------------------------------------- setters and getters

void cb_set_lp(klvenv *env, void *fn, void *handle);
void cb_set_net(klvenv *env, void *fn, void *handle);
void cb_set_tuning(klvenv *env, void *fn, void *handle);
void cb_set_prof(klvenv *env, void *fn, void *handle);
void cb_set_mip(klvenv *env, void *fn, void *handle);
void cb_set_mip_internal(klvenv *env, void *fn, void *handle);
// Also makes the environment ordinary again (kind 0) when fn is not null.
void cb_set_info(klvenv *env, void *fn, void *handle);

// Copy the pair into the non-null outputs.
void env_get_lp_callback(klvenv *env, void **fn, void **handle);
void cb_get_net(klvenv *env, void **fn, void **handle);
void cb_get_tuning(klvenv *env, void **fn, void **handle);
void cb_get_mip(klvenv *env, void **fn, void **handle);
void cb_get_info_callback(klvenv *env, void **fn, void **handle);

// ---------------------------------------------------------------- predicates

// 1 when an LP, network or MIP callback is installed.
int cb_any_lp_callback(const klvenv *env);
// 1 when any MIP control callback is installed.
int cb_any_mip_callback(const klvenv *env);
// 1060 when the problem's generic callback in force has a non-zero context
// mask while the environment has an LP, network, MIP or MIP control callback;
// else 0 (also for a null problem or environment).
int env_check_callback_mix(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- removal

// Removes the informational callback and the internal MIP hook; kind 2.
void cb_clear_info_callbacks(klvenv *env);
// Removes the functions of every legacy callback and hook; kind 2.
void cb_clear_legacy_callbacks(klvenv *env);
// 1 when an LP, network or MIP control callback (MIP callback included) was
// installed, else 0; in both cases removes them and the profiling callback.
// The informational and tuning callbacks stay.
int env_clear_callbacks(klvenv *env);

// ---------------------------------------------------------------- information

// Core of KLVgetcallbackinfo: the result is written as a double, a 32-bit int,
// a 64-bit int or a pointer according to `which`.
int cb_get_callback_info(klvenv *env, void *cbdata, int wherefrom, int which, void *result);
// The MIP where-from codes (101-111, 113-119).
int cb_get_mip_callback_info(klvenv *env, void *cbdata, int which, void *result);

// ---------------------------------------------------------------- API guard

// Lives on the caller's stack for one callback call.
struct env_api_guard {
  klvenv *env;
  detclock *saved_clock;
  int not_locked;  // bit 0: nothing was locked
};
// Locks the environment's API-call mutex when it has one (env not null).
void env_api_enter(env_api_guard *guard, klvenv *env);
// Unlocks what enter locked and puts the environment's current clock back.
void env_api_leave(env_api_guard *guard);

// RAII form of the guard.
struct env_api_guard_scope {
  env_api_guard guard;
  explicit env_api_guard_scope(klvenv *env) { env_api_enter(&guard, env); }
  ~env_api_guard_scope() { env_api_leave(&guard); }
  env_api_guard_scope(const env_api_guard_scope &) = delete;
  env_api_guard_scope &operator=(const env_api_guard_scope &) = delete;
};

// Calls a legacy callback pair under the guard; 0 when no function is set,
// else the callback's result.
int cb_call_legacy(klvenv *env, const cb_funcpair *pair, void *cbdata, int wherefrom);
// Calls the profiling callback, when set, under the guard.
void cb_call_prof(klvenv *env, int event);
