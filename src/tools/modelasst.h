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
// Model-assistance warnings that apply before and after an optimization, run
// while KLV_PARAM_DATACHECK is 2 (with the deterministic clock paused); 0 or a
// failure status.  Called by the optimizer frame of the API layer.
int diag_check_model_before_solve(klvenv *env, klvlp *lp);
int diag_check_model_after_solve(klvenv *env, klvlp *lp);
