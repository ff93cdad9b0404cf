// Release and invalidation of the simplex, pricing, dual and sifting records
// that a problem keeps between runs.
#include "env/mem.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "mip/mipext.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "simplex/primal.h"
#include "simplex/price.h"

void price_free_primal(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_primal) return;
  price_primal_work *p = lp->price_primal;
  // The rejected-candidate list lies in a part.
  p->rejected = nullptr;
  for (void *&part : p->parts) env_free_and_null(env, part);
  price_primal_ext_free(env, &p->ext);
  env_free_and_null(env, lp->price_primal);
}

void price_free_row_matrix(klvenv *env, klvlp *lp) {
  if (!lp || !lp->price_rowmat) return;
  price_row_matrix *r = lp->price_rowmat;
  env_free_and_null(env, r->partition_starts);
  env_free_and_null(env, r->unit_rows);
  env_free_and_null(env, r->accumulator);
  env_free_and_null(env, lp->price_rowmat);
  splx_disabled_rows_free_row_ends(env, lp);
}

void price_invalidate_row_matrix(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->price_rowmat) return;
  lp->price_rowmat->valid = 0;
  splx_disabled_rows_free_row_ends(env, lp);
}

void price_reset_row_matrix(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->price_rowmat) return;
  price_invalidate_row_matrix(env, lp);
  if (lp->node_link) lp->node_link->marker = -1;
}

void pivot_free_aux(klvenv *env, klvlp *lp) {
  if (lp && lp->splx) env_free_and_null(env, lp->splx->pivot_aux);
}
