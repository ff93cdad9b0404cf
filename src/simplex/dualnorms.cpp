// Dual norm upkeep outside the pricing: the norms a problem keeps between
// runs (by basic variable, in the warm-start data) are discarded here.
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/dual.h"

int dual_norms_kill(klvenv *env, klvlp *lp) {
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  dual_invalidate_norms(lp);
  if (lp_has_dnorms(lp)) {
    lp_warmstart *ws = lp->warmstart;
    env_free_and_null(env, ws->dnorm);
    env_free_and_null(env, ws->dnorm_head);
    ws->ndnorm = 0;
  }
  return 0;
}
