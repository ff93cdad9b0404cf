// Creation of the MIP extension of a problem and of an empty priority order.
#include "mip/mipext.h"

#include "env/env.h"
#include "env/mem.h"
#include "env/thread.h"
#include "kalvo.h"
#include "lp/lp.h"

int mip_ext_alloc(klvenv *env, mip_ext **out, int nthreads) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  mip_ext *m = env_calloc_array<mip_ext>(env, 1);
  if (!m) return KLVERR_NO_MEMORY;
  m->nthreads = nthreads;
  *out = m;
  return 0;
}

int mip_ext_create(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NULL_POINTER;
  mip_ext_free(env, lp);
  mip_ext *m = nullptr;
  int st = mip_ext_alloc(env, &m, thr_team_thread_count(env));
  if (st) return st;
  lp->mip = m;
  return 0;
}

int mip_ext_ensure(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NULL_POINTER;
  return lp->mip ? 0 : mip_ext_create(env, lp);
}

int mip_order_create(klvenv *env, mip_order **out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = env_calloc_array<mip_order>(env, 1);
  return *out ? 0 : KLVERR_NO_MEMORY;
}
