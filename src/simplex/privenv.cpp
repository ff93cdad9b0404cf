// Private environments of the solve drivers.
#include "simplex/privenv.h"

#include "env/child.h"
#include "env/env.h"
#include "env/msg.h"
#include "util/check.h"

void splx_env_borrow_channels(klvenv *env, klvenv *from, klvchannel *own[4]) {
  own[0] = env->chan_error;
  own[1] = env->chan_warning;
  own[2] = env->chan_results;
  own[3] = env->chan_log;
  env->chan_error = from->chan_error;
  env->chan_warning = from->chan_warning;
  env->chan_results = from->chan_results;
  env->chan_log = from->chan_log;
}

void splx_env_return_channels(klvenv *env, klvchannel *const own[4]) {
  env->chan_error = own[0];
  env->chan_warning = own[1];
  env->chan_results = own[2];
  env->chan_log = own[3];
}

int splx_private_env_open(klvenv *parent, splx_private_env *p) {
  p->parent = parent;
  p->env = nullptr;
  if (!env_is_valid(parent)) return KLVERR_NO_ENVIRONMENT;
  int st = 0;
  klvenv *clone = env_clone(parent, 1, 1, 1, &st);
  if (!clone) return st ? st : -KLVERR_NO_MEMORY;
  // The clone counts its work on the caller's clock and runs at the caller's
  // level with the caller's abort hooks.
  clone->pause_fn = parent->pause_fn;
  clone->pause_handle = parent->pause_handle;
  clone->abort_word1 = parent->abort_word1;
  clone->abort_word2 = parent->abort_word2;
  clone->optimizing_problem = parent->optimizing_problem;
  clone->random_state = parent->random_state;
  clone->random_seed = parent->random_seed;
  clone->thread_number = parent->thread_number;
  splx_env_borrow_channels(clone, parent, p->own);
  p->env = clone;
  return 0;
}

void splx_private_env_close(splx_private_env *p) {
  if (!p || !p->env) return;
  klvenv *clone = p->env;
  // Problems made on the clone (a presolved problem, say) belong to the
  // caller's problems from now on.
  env_move_objects_by_kind(clone, 1 << ENV_OBJ_PROBLEM, p->parent);
  splx_env_return_channels(clone, p->own);
  env_close_child(p->parent, &p->env);
}
