// Quality of a member of the solution pool: the member's column values are
// read into a work array, and the double- or integer-valued quality getter
// measures them (position -1: the present solution).  Measures that take no
// primal vector describe the present solution also for a pool member.
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/quality.h"
#include "mip/mipext.h"

// The solution pool's reader belongs to the MIP code, which may be absent
// from a build: no problem then holds a usable pool.
#pragma weak solpool_get_x

namespace {

// Runs a pool member through a getter that takes the member's values as x;
// the work array is freed on every path.
template <class Getter>
int with_pool_member(klvenv *env, klvlp *lp, int soln, Getter getter) {
  int n = lp_get_numcols(env, lp);
  if (n < 0) return KLVERR_NO_MEMORY;
  double *x = env_alloc_array<double>(env, n > 0 ? n : 1);
  if (!x) return KLVERR_NO_MEMORY;
  int st;
  if (solpool_get_x)
    st = solpool_get_x(env, lp, soln, x, 0, n - 1);
  else
    st = lp_is_mip_type(lp) ? KLVERR_NO_SOLNPOOL : KLVERR_NOT_MIP;
  if (!st) st = getter(x);
  env_free_and_null(env, x);
  return st;
}

}  // namespace

int lp_get_solnpool_dbl_quality(klvenv *env, klvlp *lp, int soln, double *out, int code) {
  if (soln == -1) return lp_get_dbl_quality(env, lp, out, code, nullptr);
  return with_pool_member(env, lp, soln, [&](const double *x) {
    return lp_get_dbl_quality(env, lp, out, code, x);
  });
}

int lp_get_solnpool_int_quality(klvenv *env, klvlp *lp, int soln, int *out, int code) {
  if (soln == -1) return lp_get_int_quality(env, lp, out, code, nullptr);
  return with_pool_member(env, lp, soln, [&](const double *x) {
    return lp_get_int_quality(env, lp, out, code, x);
  });
}
