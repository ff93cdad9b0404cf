// Dispatch array: one operation table per layer and group; every exported
// dispatcher finds its operation through the environment's array.
#pragma once
#include <cstdint>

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

// Group 9 (distributed MIP) holds a record of four slots and a flags word
// instead of a table.  Every layer of every dispatch array holds the constant
// record `api_distmip_record` (flags 1: use the built-in table); the built-in
// table `distmip_local_table` holds the implementations (flags 0).
constexpr int API_DISTMIP_SLOTS = 4;
struct api_distmip_table {
  api_fn slots[API_DISTMIP_SLOTS];
  uint64_t flags;
};
extern const api_distmip_table api_distmip_record;
extern const api_distmip_table distmip_local_table;
// Group 10 of every layer: a reserved record of two words, 0 and 1.
extern const uint64_t api_reserved_record[2];

#include "api_slots.h"  // generated slot numbers

// The environment behind a handle when both magic words match, else null.
inline klvenv *api_env(const void *handle) { return env_from_handle(handle); }

inline api_fn api_slot(const klvenv *e, int index, int slot) {
  if (!e->dispatch) return nullptr;
  const api_fn *t = e->dispatch->tables[index];
  return t ? t[slot] : nullptr;
}

// Slot of a distributed-MIP operation: the record at the group-9 index, or the
// built-in table when bit 0 of the record's flags word is set.
inline api_fn api_distmip_slot(const klvenv *e, int index, int slot) {
  if (!e->dispatch || slot < 0 || slot >= API_DISTMIP_SLOTS) return nullptr;
  auto rec = reinterpret_cast<const api_distmip_table *>(e->dispatch->tables[index]);
  if (!rec) return nullptr;
  if (rec->flags & 1) rec = &distmip_local_table;
  return rec->slots[slot];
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
