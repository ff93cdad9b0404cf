// The permutation variability run: a clone of the problem is solved a number
// of times, permuted at random before every solve after the first; the
// relative standard deviation of the solve times (or iteration counts) tells
// how much the solve depends on the order of rows and columns.
#include <cmath>
#include <cstring>

#include "api/trampoline.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/errors.h"
#include "env/params.h"
#include "lp/lpmodify.h"
#include "lp/lpquery.h"
#include "mip/mipext.h"

// MIP iteration counts come from the MIP subsystem (mip/mipext.h).
#pragma weak mip_get_itcnt

namespace {

constexpr int RUNS = 1121, DISPLAY = 1122, MEASURE = 1123;
constexpr double NO_VALUE = 1e75;

// Parameters the run changes, saved for the length of the call and restored
// on every path.
struct saved_params {
  klvenv *env;
  static constexpr int INTS[] = {KLV_PARAM_ADVIND,      KLV_PARAM_SIMDISPLAY,
                                 KLV_PARAM_SIFTDISPLAY, KLV_PARAM_TUNINGDISPLAY,
                                 KLV_PARAM_BARDISPLAY,  KLV_PARAM_CONFLICTDISPLAY,
                                 KLV_PARAM_MIPDISPLAY};
  int ints[sizeof INTS / sizeof INTS[0]];
  double tilim, dettilim;
  char prefix[KLV_STR_PARAM_MAX + 1] = {};
  explicit saved_params(klvenv *e) : env(e) {
    if (!env) return;
    for (size_t k = 0; k < sizeof INTS / sizeof INTS[0]; k++) ints[k] = param_int(env, INTS[k]);
    tilim = param_dbl(env, KLV_PARAM_TILIM);
    dettilim = param_dbl(env, KLV_PARAM_DETTILIM);
    param_get_str(env, KLV_PARAM_INTSOLFILEPREFIX, prefix);
  }
  ~saved_params() {
    if (!env) return;
    for (size_t k = 0; k < sizeof INTS / sizeof INTS[0]; k++) param_set_int(env, INTS[k], ints[k]);
    param_set_dbl(env, KLV_PARAM_TILIM, tilim);
    param_set_dbl(env, KLV_PARAM_DETTILIM, dettilim);
    param_set_str(env, KLV_PARAM_INTSOLFILEPREFIX, prefix);
  }
  saved_params(const saved_params &) = delete;
  saved_params &operator=(const saved_params &) = delete;
};

// Solve by problem type through the optimizers' internal bodies.
int solve_by_type(klvenv *env, klvlp *lp) {
  switch (lp->probtype) {
    case LPTYPE_LP: return opt_lpopt(env, lp);
    case LPTYPE_QP: return opt_qpopt(env, lp);
    case LPTYPE_QCP: return opt_baropt(env, lp);
    default: return opt_mipopt(env, lp);
  }
}

bool is_presolve_outcome(int st) {
  return st == KLVERR_PRESLV_INForUNBD || st == KLVERR_PRESLV_INF || st == KLVERR_PRESLV_UNBD;
}

// Statuses that stop a run short of a result: iteration, objective, solution,
// node and memory limits and error terminations.
bool is_limit_status(int s) {
  switch (s) {
    case 10: case 12: case 104: case 105: case 106: case 109: case 110: case 111: case 112:
    case 116: case 117: case 126: case 203: case 204:
      return true;
    default:
      return false;
  }
}
bool is_abort_status(int s) { return s == 13 || s == 113 || s == 114; }

double iteration_count(klvenv *env, klvlp *lp) {
  if (lp_is_mip_type(lp) && mip_get_itcnt) return (double)mip_get_itcnt(env, lp);
  if (lp_splx_method_is_barrier(lp)) return (double)lp_get_baritcnt(env, lp, nullptr);
  return (double)lp_get_itcnt(env, lp, nullptr);
}

}  // namespace

int lp_permutation_variability_with(klvenv *env, klvlp *lp, double *variability_out,
                                    int (*solve)(klvenv *env, klvlp *lp)) {
  saved_params saved(env_is_valid(env) ? env : nullptr);
  double variability = NO_VALUE;
  klvlp *clone = nullptr;
  klvlp *work = lp;
  int st = env_check(env, nullptr);
  if (!st) {
    param_set_str(env, KLV_PARAM_INTSOLFILEPREFIX, "");
    if (!lp_resolve_query(lp, &work))
      st = KLVERR_NO_PROBLEM;
    else if (!variability_out)
      st = KLVERR_NULL_POINTER;
    else
      st = problem_check(env, work);
  }
  if (!st) clone = lp_clone_full(env, work, 0, &st);
  int runs = st ? 0 : param_int(env, RUNS);
  if (!st && runs < 1) st = KLVERR_BAD_ARGUMENT;
  lpmod::work_array<double> values(env);
  if (!st && !values.alloc(runs)) st = KLVERR_NO_MEMORY;
  int result = 0, made = 0;
  if (!st) {
    int display = param_int(env, DISPLAY), measure = param_int(env, MEASURE);
    param_set_int(env, KLV_PARAM_ADVIND, 0);
    if (saved.tilim < NO_VALUE) param_set_dbl(env, KLV_PARAM_TILIM, saved.tilim / runs);
    if (saved.dettilim < NO_VALUE) param_set_dbl(env, KLV_PARAM_DETTILIM, saved.dettilim / runs);
    if (display >= 1)
      msg_printf(env, env->chan_results, "\n%4s: %8s %18s\n\n", "run",
                 measure == 0 ? "time" : "itcnt", "solution status");
    if (display < 2)
      for (int p : {KLV_PARAM_MIPDISPLAY, KLV_PARAM_SIMDISPLAY, KLV_PARAM_CONFLICTDISPLAY,
                    KLV_PARAM_SIFTDISPLAY, KLV_PARAM_TUNINGDISPLAY, KLV_PARAM_BARDISPLAY})
        param_set_int(env, p, 0);
    for (int m = 1; m <= runs; m++) {
      if (m > 1 && (st = lp_permute(env, clone))) break;
      clock_timer timer;
      timer_init(&timer);
      timer_start(env, &timer);
      int solved = solve(env, clone);
      timer_stop(env, &timer);
      solved = solved < 0 ? -solved : solved;
      if (solved == KLVERR_UNSUPPORTED_OPERATION) {
        // No optimizer for this problem in the build: nothing to measure.
        st = solved;
        break;
      }
      double value = -1.0;
      if (solved >= 1000 && !is_presolve_outcome(solved)) {
        result = LPSTAT_RUN_FAILED;
      }
      int stat = clone->solstat;
      bool aborted = false;
      if (is_limit_status(stat)) {
        value = -1.0;
      } else if (is_abort_status(stat)) {
        value = -1.0;
        result = LPSTAT_RUN_FAILED;
        aborted = true;
      } else {
        value = measure == 0 ? timer_elapsed(env, &timer) : iteration_count(env, clone);
      }
      values[m - 1] = value;
      made = m;
      if (display >= 1) {
        char text[64];
        lp_stat_string(stat, text);
        if (measure == 0)
          msg_printf(env, env->chan_results, "%4d: %8.2g %18s\n", m, value, text);
        else
          msg_printf(env, env->chan_results, "%4d: %8d %18s\n", m, (int)value, text);
      }
      if (aborted) {
        for (int r = m; r < runs; r++) values[r] = -1.0;
        made = runs;
        break;
      }
    }
    if (display >= 1) msg_printf(env, env->chan_results, "\n");
  }
  if (made > 0) {
    double sum = 0.0;
    int k = 0;
    for (int r = 0; r < made; r++) {
      if (values[r] >= 0.0) {
        sum += values[r];
        k++;
      } else {
        result = LPSTAT_RUN_FAILED;
      }
    }
    double w = sum / runs;
    if (k > 0) {
      double sq = 0.0;
      for (int r = 0; r < made; r++)
        if (values[r] >= 0.0 && w != 0.0) sq += (1.0 - values[r] / w) * (1.0 - values[r] / w);
      variability = std::sqrt(sq / k);
    }
    detclock_charge(env_clock(env), 3 * (uint64_t)made);
  }
  if (clone) lp_free(env, &clone);
  if (variability_out) *variability_out = variability;
  if (!st) st = result;
  if (st && env_is_valid(env)) error_report(env, &st);
  return st < 0 ? -st : st;
}

int lp_permutation_variability(klvenv *env, klvlp *lp, double *variability_out) {
  return lp_permutation_variability_with(env, lp, variability_out, solve_by_type);
}
