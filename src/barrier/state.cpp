// Release of a problem's barrier record.
#include "barrier/barrier.h"

#include "env/mem.h"
#include "lp/lp.h"

void barrier_free_state(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->bar) return;
  bar_state *b = lp->bar;
  env_free_and_null(env, b->view);
  env_free_and_null(env, b->iterate);
  env_free_and_null(env, b->work);
  env_free_and_null(env, b->symbolic);
  env_free_and_null(env, b->dense);
  env_free_and_null(env, lp->bar);
}
