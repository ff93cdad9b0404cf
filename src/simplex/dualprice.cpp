// Dual pricing records: release and invalidation of the full and the
// steepest-edge parts and of the weights they keep.
#include "simplex/dualprice.h"

#include "env/mem.h"
#include "lp/lp.h"
#include "simplex/dual.h"

void dual_price_full_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->dual_work || !lp->dual_work->full_pricing) return;
  dual_price_full *f = lp->dual_work->full_pricing;
  env_free_and_null(env, f->block);
  env_free_and_null(env, lp->dual_work->full_pricing);
}

void dual_price_steep_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->dual_work || !lp->dual_work->steep_pricing) return;
  dual_work *dw = lp->dual_work;
  dual_price_steep *s = dw->steep_pricing;
  if (dw->dual_norms && dw->dual_norms->norm == s->norms) {
    dw->dual_norms->norm = nullptr;
    dw->dual_norms->valid = 0;
  }
  env_free_and_null(env, s->block);
  env_free_and_null(env, dw->steep_pricing);
}

void dual_norms_invalidate(klvlp *lp) {
  if (!lp || !lp->dual_work) return;
  dual_work *dw = lp->dual_work;
  if (dw->steep_pricing) {
    dw->steep_pricing->norms_valid = 0;
    dw->steep_pricing->rebuild = 1;
  }
  if (dw->dual_norms) dw->dual_norms->valid = 0;
}
