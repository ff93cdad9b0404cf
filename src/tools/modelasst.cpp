// Model-assistance state.
#include "tools/modelasst.h"

#include "env/env.h"
#include "kalvo.h"

int diag_modelasst_create(klvenv *env, void **out_state) {
  *out_state = env_calloc(env, 1, sizeof(modelasst_state));
  return *out_state ? 0 : KLVERR_NO_MEMORY;
}

void diag_modelasst_free(klvenv *env, void **holder) {
  if (holder) env_free_and_null(env, *holder);
}
