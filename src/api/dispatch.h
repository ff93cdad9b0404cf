// Dispatch array: one operation table per layer and group; every exported
// dispatcher finds its operation through the environment's array.
#pragma once
#include "env/env.h"
#include "kalvo.h"

typedef void (*api_fn)();

constexpr int API_LAYER_PLAIN = 0, API_LAYER_S = 12, API_LAYER_L = 24;
constexpr int API_GROUP_EXTENDED = 0, API_GROUP_BARRIER = 1, API_GROUP_MAIN = 2,
              API_GROUP_HANDLES = 3, API_GROUP_GCONSTR = 4, API_GROUP_MIP = 5,
              API_GROUP_NETWORK = 6, API_GROUP_QP = 7, API_GROUP_QCP = 8, API_GROUP_DISTMIP = 9;
constexpr int API_DISPATCH_SIZE = 108;

struct api_dispatch_array {
  const api_fn *tables[API_DISPATCH_SIZE];
};

extern const api_dispatch_array api_local_array;

#include "api_slots.h"  // generated slot numbers

// The environment behind a handle when both magic words match, else null.
inline klvenv *api_env(const void *handle) { return env_from_handle(handle); }

inline api_fn api_slot(const klvenv *e, int index, int slot) {
  if (!e->dispatch) return nullptr;
  const api_fn *t = e->dispatch->tables[index];
  return t ? t[slot] : nullptr;
}

// Owner environments of channels and problems (the first words of the records).
inline const void *api_channel_owner(const void *channel) {
  return channel ? *(void *const *)channel : nullptr;
}
inline const void *api_problem_owner(const void *problem) {
  if (!problem) return nullptr;
  void *const *w = (void *const *)problem;
  return w[0] == problem ? w[1] : nullptr;
}
