// KLVkilldnorms: discards the dual pricing norms a problem keeps.
#include "api/frame.h"
#include "api_impl_decls.h"
#include "simplex/dual.h"

extern "C" {

int klvop_killdnorms(KLVENVptr env, KLVLPptr lp) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.single(lp);
  if (f.ok()) f.status = dual_kill_norms(f.env(), lp);
  return f.silent();
}

}  // extern "C"
