// The environment's random generator for the length of a scope: it starts
// from the environment's seed, so that the draws inside (perturbations and
// the like) repeat exactly, and the caller's state comes back on every exit.
#pragma once
#include <cstdint>

#include "util/check.h"

struct random_seed_scope {
  klvenv *env;
  uint64_t saved = 0;
  explicit random_seed_scope(klvenv *e) : env(e) {
    random_get_state(env, &saved);
    random_reset(env);
  }
  ~random_seed_scope() { random_set_state(env, saved); }
  random_seed_scope(const random_seed_scope &) = delete;
  random_seed_scope &operator=(const random_seed_scope &) = delete;
};
