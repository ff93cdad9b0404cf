// Model-assistance state of a root environment.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

constexpr int MODELASST_WARNING_CODES = 55;
constexpr int MODELASST_OBJECT_KINDS = 6;

struct modelasst_state {
  int64_t counters[MODELASST_WARNING_CODES];
  int noname_flags[MODELASST_OBJECT_KINDS];
  klvlp *problem;
};

int diag_modelasst_create(klvenv *env, void **out_state);
void diag_modelasst_free(klvenv *env, void **holder);
