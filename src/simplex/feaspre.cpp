// The zero-objective start of the primal simplex: a feasible basis found on
// the problem with its objective replaced by zeros (presolved when presolve
// is part of the build, else the problem as it is), from which the primal
// simplex then continues with the real objective.
#include <cmath>
#include <cstring>

#include "api/opt_cores.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "presolve/presolve.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/privenv.h"
#include "simplex/splx.h"
#include "util/matcomp.h"

// The LP presolve and the mapping of a presolved result back: while they are
// not part of the build the feasibility step runs on the problem itself
// (with hidden parameter 1097 at 2) or is left out.
#pragma weak pre_presolve_problem
int post_uncrush(klvenv *env, klvlp *lp, int mode) __attribute__((weak));

namespace {

constexpr int PARAM_FEAS_START = 1097;
constexpr int PARAM_PRESOLVE_HINT = 1043;
constexpr double INF = 1e20;

// Outcome codes of presolve that make the step give up quietly.
bool quiet_presolve_outcome(int st) {
  return st == KLVERR_PRESLV_INForUNBD || st == KLVERR_PRESLV_ABORT || st == KLVERR_PRESLV_INF ||
         st == KLVERR_PRESLV_UNBD || st == KLVERR_PRESLV_TIME_LIM ||
         st == KLVERR_PRESLV_DETTIME_LIM;
}

}  // namespace

// Whether the trivial start of the problem is plainly infeasible: every
// non-singleton column held at one value (its bound nearest to zero), the
// singletons free to move within their bounds, and some row out of reach.
int primal_feasibility_worth(klvenv *env, const klvlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  const lp_data *d = lp->data;
  const int m = d->nrows, nmat = d->ncols_rng;
  if (m < 2000) return 0;
  bool any_cost = false;
  for (int j = 0; j < d->ncols && !any_cost; j++) any_cost = d->obj[j] != 0.0;
  if (!any_cost) return 0;
  double *lo = env_calloc_array<double>(env, m);
  double *hi = env_calloc_array<double>(env, m);
  if (!lo || !hi) {
    env_free(env, lo);
    env_free(env, hi);
    return -KLVERR_NO_MEMORY;
  }
  int64_t singletons = 0, one_sided = 0;
  uint64_t units = 0;
  for (int j = 0; j < nmat; j++) {
    const int64_t b = d->matbeg[j], cnt = d->matcnt[j];
    if (cnt <= 0) continue;
    const double l = d->lb[j], u = d->ub[j];
    units += 2 * (uint64_t)cnt;
    if (cnt == 1) {
      const int i = d->matind[b];
      const double a = d->matval[b];
      if (i < 0 || i >= m) continue;
      // An infinite side makes the row's side infinite; later additions
      // are simply added to it.
      const bool lo_inf = l <= -INF, up_inf = u >= INF;
      if (a > 0) {
        lo[i] = lo_inf ? -INF : lo[i] + a * l;
        hi[i] = up_inf ? INF : hi[i] + a * u;
      } else {
        hi[i] = lo_inf ? INF : hi[i] + a * l;
        lo[i] = up_inf ? -INF : lo[i] + a * u;
      }
      singletons++;
      continue;
    }
    double v;
    if (l > -INF && l >= 0)
      v = l;
    else if (l <= -INF)
      v = u < INF ? u : 0.0;
    else
      v = u > -l ? l : u;
    int up = 0, down = 0;
    bool scanned = true;
    for (int64_t k = b; k < b + cnt; k++) {
      const int i = d->matind[k];
      if (i < 0 || i >= m) continue;
      const double a = d->matval[k];
      const char sense = d->sense[i];
      if (sense == 'L') {
        (a > 0 ? up : down)++;
      } else if (sense == 'G') {
        (a > 0 ? down : up)++;
      } else {
        scanned = false;
        break;
      }
      lo[i] += a * v;
      hi[i] += a * v;
    }
    if (scanned && (up == 0 || down == 0)) one_sided++;
  }
  int worth = 0;
  if (singletons > 0 || one_sided > 0) {
    const double eps = param_dbl(env, KLV_PARAM_EPRHS);
    for (int i = 0; i < m && !worth; i++) {
      const char sense = d->sense[i];
      const double r = d->rhs[i];
      if (sense == 'L') {
        worth = lo[i] > r + eps;
      } else {
        worth = r - eps > hi[i];
        if (!worth && (sense == 'E' || sense == 'R')) worth = lo[i] > r + eps;
      }
    }
    units += 3 * (uint64_t)m;
  }
  detclock_charge(env_clock(env), units + (uint64_t)nmat);
  env_free(env, lo);
  env_free(env, hi);
  return worth;
}

int primal_feasibility_compress_wanted(klvenv *env, const klvlp *lp) {
  if (!lp_is_valid(lp) || lp_is_node_type(lp->probtype)) return 0;
  const int choice = splx_param_int(env, 1066);
  if (choice > 0) return 1;
  if (choice < 0) return 0;
  return param_int(env, KLV_PARAM_MEMORYEMPHASIS) != 0 ? 1 : 0;
}

namespace {

// The structural objective in the caller's terms, its replacement by zeros
// and its restoration.
struct saved_objective {
  klvenv *env = nullptr;
  int n = 0;
  double *user = nullptr;  // the values in the caller's terms
  int *index = nullptr;
  double *zero = nullptr;
  bool zeroed = false;
  ~saved_objective() {
    env_free(env, user);
    env_free(env, index);
    env_free(env, zero);
  }
  int clear(klvenv *e, klvlp *lp) {
    env = e;
    n = lp->data->ncols;
    if (n <= 0) return 0;
    user = env_alloc_array<double>(env, n);
    index = env_alloc_array<int>(env, n);
    zero = env_calloc_array<double>(env, n);
    if (!user || !index || !zero) return KLVERR_NO_MEMORY;
    for (int j = 0; j < n; j++) index[j] = j;
    int st = lp_get_obj(env, lp, user, 0, n - 1);
    if (st) return st;
    st = lp_chg_obj(env, lp, n, index, zero);
    if (st) return st;
    zeroed = true;
    return 0;
  }
  int restore(klvlp *lp) {
    if (!zeroed) return 0;
    zeroed = false;
    return lp_chg_obj(env, lp, n, index, user);
  }
};

// The rule a later run continues with: devex when the run built devex
// weights, else the rule recorded in the pricing record.
int rule_left(const klvlp *lp, int fallback) {
  if (!lp->price_primal || !lp->price_primal->ext) return fallback;
  const price_primal_ext *x = lp->price_primal->ext;
  if (x->weights_on == 1) return PRIMAL_RULE_DEVEX;
  return x->rule;
}

}  // namespace

int primal_feasibility_presolve(klvenv *env, klvlp *lp, int *pricing, int *aborted,
                                int64_t *phase1_count, double *markowitz, int *done) {
  if (!lp_is_valid(lp) || !pricing || !aborted || !phase1_count || !done)
    return KLVERR_NULL_POINTER;
  const int mode = splx_param_int(env, PARAM_FEAS_START);
  if (mode < 0) return 0;
  // Without presolve only the explicit request runs, on the problem itself.
  const bool have_presolve = pre_presolve_problem != nullptr && post_uncrush != nullptr;
  if (!have_presolve && mode != 2) return 0;
  bool clear_hint = false;
  if (mode == 0) {
    const int w = primal_feasibility_worth(env, lp);
    if (w < 0) return -w;
    if (w == 0) return 0;
    clear_hint = true;
  }

  // The inner work runs on private settings: no second zero-objective start,
  // no dualization, presolve on, no dependency check.
  splx_private_scope priv(env);
  if (priv.status) return priv.status < 0 ? -priv.status : priv.status;
  klvenv *pe = priv.env();
  param_set_int(pe, PARAM_FEAS_START, -1);
  param_set_int(pe, KLV_PARAM_PREDUAL, -1);
  param_set_int(pe, KLV_PARAM_PREIND, 1);
  param_set_int(pe, KLV_PARAM_DEPIND, 0);
  if (clear_hint) param_set_int(pe, PARAM_PRESOLVE_HINT, 0);
  const int rule = param_int(env, KLV_PARAM_PPRIIND);

  clock_timer timer;
  timer_init(&timer);
  timer_start(env, &timer);
  saved_objective obj;
  int result = obj.clear(env, lp);
  klvlp *target = nullptr;
  if (!result && have_presolve) {
    if (!lp->presolve) result = pre_presolve_problem(pe, lp, nullptr, 1);
    if (!result && lp->presolve) target = lp->presolve->presolved;
    if (!result && !lp->presolve) {
      result = obj.restore(lp);
      return result;
    }
  } else if (!result) {
    target = lp;  // the problem itself: crush and uncrush are identities
  }
  if (!result && target) {
    // While the presolved problem is solved, the original one may be held
    // compressed (never the problem the run works on).
    const bool compress = target != lp && primal_feasibility_compress_wanted(env, lp) != 0;
    lp_matcomp comp;
    lp_matcomp_init(&comp);
    if (compress) lp_matcomp_compress(env, lp, &comp);
    int retry = 0;
    int st = primal_simplex_main(pe, target, 0, 0, 0, &timer, rule, markowitz, *aborted, &retry, 0);
    if (compress) {
      const int cs = lp_matcomp_restore(env, lp, &comp);
      if (cs) {
        // The compressed data cannot come back: the problem becomes a usable
        // empty problem rather than one with missing arrays.
        lp_matcomp_discard(env, lp, &comp);
        obj.zeroed = false;
        pre_free_record(env, lp);
        return cs;
      }
    }
    if (st && st != KLVERR_NO_MEMORY) result = st;
    if (!result) {
      *aborted = target->solstat == KLV_STAT_ABORT_USER;
      *pricing = rule_left(target, *pricing);
      if (target->splx) *phase1_count = target->splx->phase1cnt;
      if (target != lp) {
        if (target->solstat != 0) lp_discard_derived(pe, target, LPCHG_OPTEND);
        if (lp_has_simplex_soln_stat(target)) {
          result = post_uncrush(pe, lp, -1);
          if (!result) *done = 1;
        } else {
          lp_discard_splx_state(env, lp);
          *done = 1;
        }
      } else {
        *done = lp->splx && lp->splx->head ? 1 : 0;
      }
    }
  } else if (!result && have_presolve) {
    // Presolve solved the feasibility problem.
    result = post_uncrush(pe, lp, -1);
    if (!result) *done = 1;
  }
  const int rs = obj.restore(lp);
  if (rs && !result) result = rs;
  if (quiet_presolve_outcome(result)) result = 0;
  if (have_presolve) pre_free_record(env, lp);
  return result;
}
