// Release of the conflict refiner's block.
#include "tools/refiner.h"

#include "env/mem.h"

void refiner_free_block(klvenv *env, refiner_block **holder) {
  if (!holder || !*holder) return;
  env_free_and_null(env, (*holder)->groups);
  env_free_and_null(env, (*holder)->values);
  env_free_and_null(env, *holder);
}
