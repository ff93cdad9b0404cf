// A sifting run on one problem: the initial working set, the phase changes
// between feasibility and optimality, the main loop of pricing and working
// solves, and the transfer of the last working solve to the sifted problem.
#include <cmath>
#include <cstring>

#include "api/opt_cores.h"
#include "api/trampoline.h"
#include "env/detclock.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "simplex/sift_int.h"
#include "simplex/splx.h"
#include "util/check.h"
#include "util/lputil.h"
#include "util/startcopy.h"

// Bounds implied by the rows and the other columns' bounds for every matrix
// column (lb and ub of ncols_rng entries); 0 or an error status.  The LP
// presolve provides it; builds without presolve leave the address null.
int pre_implied_bounds(klvenv *env, klvlp *lp, double *lb, double *ub) __attribute__((weak));

namespace {

constexpr int PARAM_SIMPLEX_LOG = 1043;
constexpr int PARAM_DUAL_VARIANT = 1017;

// Parameters a sifting run overrides or changes, saved at its start.
struct run_saved {
  int scaind, predual, variant, reduce, ppriind, crossover, simdisplay, bardisplay, netdisplay;
  int advind, preind, simplex_log;
  int64_t itlim;
  double objllim, objulim, epopt;
};

run_saved save_run_params(klvenv *env) {
  run_saved s;
  s.scaind = param_int(env, KLV_PARAM_SCAIND);
  s.predual = param_int(env, KLV_PARAM_PREDUAL);
  s.variant = param_int(env, PARAM_DUAL_VARIANT);
  s.reduce = param_int(env, KLV_PARAM_REDUCE);
  s.ppriind = param_int(env, KLV_PARAM_PPRIIND);
  s.crossover = param_int(env, KLV_PARAM_BARCROSSALG);
  s.simdisplay = param_int(env, KLV_PARAM_SIMDISPLAY);
  s.bardisplay = param_int(env, KLV_PARAM_BARDISPLAY);
  s.netdisplay = param_int(env, KLV_PARAM_NETDISPLAY);
  s.advind = param_int(env, KLV_PARAM_ADVIND);
  s.preind = param_int(env, KLV_PARAM_PREIND);
  s.simplex_log = param_int(env, PARAM_SIMPLEX_LOG);
  s.itlim = param_long(env, KLV_PARAM_ITLIM);
  s.objllim = param_dbl(env, KLV_PARAM_OBJLLIM);
  s.objulim = param_dbl(env, KLV_PARAM_OBJULIM);
  s.epopt = param_dbl(env, KLV_PARAM_EPOPT);
  return s;
}

void restore_run_params(klvenv *env, const run_saved &s, int scaind) {
  sift_set_param_int(env, KLV_PARAM_SCAIND, scaind);
  sift_set_param_int(env, KLV_PARAM_PREDUAL, s.predual);
  sift_set_param_int(env, PARAM_DUAL_VARIANT, s.variant);
  sift_set_param_int(env, KLV_PARAM_REDUCE, s.reduce);
  sift_set_param_int(env, KLV_PARAM_PPRIIND, s.ppriind);
  sift_set_param_int(env, KLV_PARAM_BARCROSSALG, s.crossover);
  sift_set_param_int(env, KLV_PARAM_SIMDISPLAY, s.simdisplay);
  sift_set_param_int(env, KLV_PARAM_BARDISPLAY, s.bardisplay);
  sift_set_param_int(env, KLV_PARAM_NETDISPLAY, s.netdisplay);
  sift_set_param_int(env, KLV_PARAM_ADVIND, s.advind);
  sift_set_param_int(env, KLV_PARAM_PREIND, s.preind);
  sift_set_param_int(env, PARAM_SIMPLEX_LOG, s.simplex_log);
  sift_set_param_long(env, KLV_PARAM_ITLIM, s.itlim);
  sift_set_param_dbl(env, KLV_PARAM_OBJLLIM, s.objllim);
  sift_set_param_dbl(env, KLV_PARAM_OBJULIM, s.objulim);
  sift_set_param_dbl(env, KLV_PARAM_EPOPT, s.epopt);
}

void apply_overrides(klvenv *env) {
  sift_set_param_int(env, KLV_PARAM_SCAIND, -1);
  sift_set_param_dbl(env, KLV_PARAM_OBJLLIM, -1e75);
  sift_set_param_dbl(env, KLV_PARAM_OBJULIM, 1e75);
  sift_set_param_int(env, KLV_PARAM_PREDUAL, 0);
  sift_set_param_int(env, PARAM_DUAL_VARIANT, 0);
  sift_set_param_int(env, KLV_PARAM_REDUCE, 3);
  sift_set_param_int(env, KLV_PARAM_PPRIIND, 1);
  sift_set_param_int(env, KLV_PARAM_BARCROSSALG, -1);
  if (param_int(env, KLV_PARAM_SIFTDISPLAY) < 2) {
    sift_set_param_int(env, KLV_PARAM_SIMDISPLAY, 0);
    sift_set_param_int(env, KLV_PARAM_BARDISPLAY, 0);
    sift_set_param_int(env, KLV_PARAM_NETDISPLAY, 0);
  }
}

bool has_simplex_solution(const klvlp *lp) { return lp_has_simplex_soln(lp); }


}  // namespace

// ---------------------------------------------------------------- initial working set

// An objective whose only cost sits on one column with entries in more than
// half of the rows: when the point of every column nearest to zero passes
// the row test, the column's bound towards the optimum is tightened to that
// point (a further 0.001 inwards) for the length of the pass.  The run puts
// the saved bounds back at its end and sifts once more when the bound
// mattered.
static int tighten_single_cost_column(klvenv *env, sift_work *sift) {
  klvlp *lp = sift->sifted_lp;
  lp_data *d = lp->data;
  const int m = d->nrows, nm = d->ncols_rng;
  int a = -1;
  bool single = true;
  for (int j = 0; j < nm && single; j++) {
    if (!(std::fabs(d->obj[j]) > 1e-10)) continue;
    if (a >= 0) single = false;
    a = j;
  }
  detclock_charge(env_clock(env), (uint64_t)nm);
  if (!single || a < 0 || d->matcnt[a] <= 0.5 * m) {
    sift->fix_col = -2;
    return 0;
  }
  sift->fix_col = a;
  sift->fix_lb = d->lb[a];
  sift->fix_ub = d->ub[a];
  const int delta = d->obj[a] * d->objsen > 0 ? -1 : +1;
  sift_buf<double> act(env, m);
  if (!act.p) return KLVERR_NO_MEMORY;
  auto nearest = [](double l, double u) {
    const bool lf = l > -LP_INFBOUND, uf = u < LP_INFBOUND;
    if (lf && uf) return std::fabs(u) <= std::fabs(l) ? u : l;
    if (lf) return l;
    if (uf) return u;
    return 0.0;
  };
  const double eps = param_dbl(env, KLV_PARAM_EPRHS);
  // The point of every column nearest to zero within the bounds lo, up
  // passes the row test: column a is tightened towards its own point.
  auto point_passes = [&](const double *lo, const double *up) {
    for (int i = 0; i < m; i++) act.p[i] = 0.0;
    uint64_t units = 0;
    for (int j = 0; j < nm; j++) {
      const double z = nearest(lo[j], up[j]);
      if (z == 0.0) continue;
      for (int64_t q = d->matbeg[j], e = q + d->matcnt[j]; q < e; q++)
        act.p[d->matind[q]] += d->matval[q] * z;
      units += (uint64_t)d->matcnt[j];
    }
    bool passed = true;
    for (int r = 0; r < m && passed; r++) {
      switch (d->sense[r]) {
        case 'L': passed = act.p[r] < d->rhs[r] + eps; break;
        case 'E': passed = std::fabs(act.p[r]) < d->rhs[r] + eps; break;
        case 'G':
          act.p[r] = -act.p[r];
          passed = -act.p[r] > d->rhs[r] - eps;
          break;
        default: passed = false; break;
      }
    }
    detclock_charge(env_clock(env), 2 * units + (uint64_t)m);
    if (passed) {
      const double z = nearest(lo[a], up[a]);
      if (delta < 0 && z < d->ub[a]) d->ub[a] = z;
      if (delta > 0 && z > d->lb[a]) d->lb[a] = z;
    }
    return passed;
  };
  const bool passed = point_passes(d->lb, d->ub);
  if (pre_implied_bounds) {
    // Bounds implied by the rows: when they tighten any column, column a
    // takes its implied bounds (where tighter) and, when the point did not
    // pass, the row test runs again on the implied bounds.
    sift_buf<double> L(env, nm), U(env, nm);
    if (!L.p || !U.p) return KLVERR_NO_MEMORY;
    if (int st = pre_implied_bounds(env, lp, L.p, U.p)) return st;
    bool differs = false;
    for (int j = 0; j < nm && !differs; j++)
      differs = !(L.p[j] == d->lb[j]) || !(U.p[j] == d->ub[j]);
    detclock_charge(env_clock(env), (uint64_t)nm);
    if (differs) {
      if (L.p[a] > d->lb[a]) d->lb[a] = L.p[a];
      if (U.p[a] < d->ub[a]) d->ub[a] = U.p[a];
      if (!passed) point_passes(L.p, U.p);
    }
  }
  const bool gained = delta > 0 ? d->lb[a] > sift->fix_lb : d->ub[a] < sift->fix_ub;
  if (!gained) {
    sift->fix_col = -2;
    d->lb[a] = sift->fix_lb;
    d->ub[a] = sift->fix_ub;
    return 0;
  }
  if (d->ub[a] - d->lb[a] > 0.001) {
    if (delta < 0)
      d->ub[a] -= 0.001;
    else
      d->lb[a] += 0.001;
  }
  lp_invalidate_bound_kinds(lp);
  return 0;
}

// A basis status of column j that agrees with its bounds.
static int status_within_bounds(int status, double l, double u) {
  if (status == KLV_AT_UPPER && !(u < LP_INFBOUND))
    return l > -LP_INFBOUND ? KLV_AT_LOWER : KLV_FREE_SUPER;
  if (status == KLV_AT_LOWER && !(l > -LP_INFBOUND))
    return u < LP_INFBOUND ? KLV_AT_UPPER : KLV_FREE_SUPER;
  return status;
}

// Puts back the bounds of the tightened column at the end of a pass; 1 when
// a new pass is to run.
static int restore_fixed_column(sift_work *sift) {
  klvlp *lp = sift->sifted_lp;
  lp_data *d = lp->data;
  const int a = sift->fix_col;
  d->lb[a] = sift->fix_lb;
  d->ub[a] = sift->fix_ub;
  sift->fix_col = -2;
  lp_invalidate_bound_kinds(lp);
  if (lp->warmstart && lp->warmstart->cstat)
    lp->warmstart->cstat[a] = status_within_bounds(lp->warmstart->cstat[a], d->lb[a], d->ub[a]);
  const int p = sift->col_pos ? sift->col_pos[a] : -1;
  klvlp *work = sift->work_lp;
  if (p >= 0 && work && work->warmstart && work->warmstart->cstat)
    work->warmstart->cstat[p] = status_within_bounds(work->warmstart->cstat[p], d->lb[a], d->ub[a]);
  return 1;
}

int sift_initial_working_set(klvenv *env, sift_work *sift) {
  sift->fix_lb = -LP_INFBOUND;
  sift->fix_ub = LP_INFBOUND;
  int st = sift_call_pricing(env, sift);
  if (st) return st;
  klvlp *lp = sift->sifted_lp;
  const lp_data *d = lp->data;
  if (sift->fix_col == -1 && sift->start_mode == SIFT_START_NONE &&
      sift->work_method != KLV_ALG_BARRIER) {
    int wm = 0;
    if (sift->work_lp->splx) wm = sift->work_lp->splx->method;
    if (wm != KLV_ALG_BARRIER && (st = tighten_single_cost_column(env, sift))) return st;
  }

  const int m = d->nrows, n = d->ncols;
  const int64_t saved_itlim = param_long(env, KLV_PARAM_ITLIM);
  bool itlim_saved = false;
  // The crash run leaves its basis in the sifted problem's warm-start
  // record: it is the working problem's start below; a record that was no
  // start of the caller's is dropped once it has served.
  bool caller_start = true;
  if (sift->work_count < 2 * m && lp_has_barrier_soln(lp) &&
      param_int(env, KLV_PARAM_ADVIND) != 0) {
    // An interior solution of the sifted problem: the columns it leaves
    // strictly between their bounds are the first working columns, the
    // others are held at the bound they sit on.
    sift_buf<int> list(env, n);
    sift_buf<double> x(env, n);
    if (!list.p || !x.p) return KLVERR_NO_MEMORY;
    if (n > 0 && (st = lp_get_x(env, lp, x.p, 0, n - 1))) return st;
    int count = 0;
    for (int j = 0; j < n; j++) {
      if (sift->col_pos[j] >= 0) continue;
      if (x.p[j] == d->lb[j])
        sift->col_state[j] = SIFT_AT_LOWER;
      else if (x.p[j] == d->ub[j])
        sift->col_state[j] = SIFT_AT_UPPER;
      else
        list.p[count++] = j;
    }
    detclock_charge(env_clock(env), 2 * (uint64_t)n);
    st = sift_add_columns(env, sift, list.p, count);
    if (!st) st = sift_reset_rhs(env, sift);
  } else if (sift->work_count < 2 * m) {
    sift_buf<int> list(env, n);
    if (!list.p) return KLVERR_NO_MEMORY;
    int count = 0;
    itlim_saved = true;
    sift_set_param_long(env, KLV_PARAM_ITLIM, 0);
    const int ppriind = param_int(env, KLV_PARAM_PPRIIND);
    const int preind = param_int(env, KLV_PARAM_PREIND);
    const int scaind = param_int(env, KLV_PARAM_SCAIND);
    sift_set_param_int(env, KLV_PARAM_PPRIIND, -1);
    sift_set_param_int(env, KLV_PARAM_PREIND, 0);
    sift_set_param_int(env, KLV_PARAM_SCAIND, sift->saved_scaind);
    caller_start = lp->warmstart != nullptr;
    st = opt_primopt(env, lp, nullptr);
    sift_set_param_int(env, KLV_PARAM_PPRIIND, ppriind);
    sift_set_param_int(env, KLV_PARAM_PREIND, preind);
    sift_set_param_int(env, KLV_PARAM_SCAIND, scaind);
    if (!st) {
      int soltype = 0;
      lp_solninfo(env, lp, nullptr, &soltype, nullptr, nullptr);
      sift_buf<int> crash(env, n);
      const bool basis = crash.p && sift_basis_of(lp, crash.p, nullptr) == 0;
      if (!crash.p || (!basis && lp->solstat >= KLV_STAT_OPTIMAL &&
                       lp->solstat <= KLV_STAT_OPTIMAL_INFEAS)) {
        if (!caller_start) lp_discard_warmstart(env, lp);
        sift_set_param_long(env, KLV_PARAM_ITLIM, saved_itlim);
        if (!crash.p) return KLVERR_NO_MEMORY;
        sift->sift_status = SIFT_SOLVED_DIRECTLY;
        return 0;
      }
      // A crash run that kept no basis (stopped without one) gives no first
      // columns: sifting starts from the artificial columns and finds a
      // feasible working set in its first phase.
      if (basis) sift->start_mode = SIFT_START_BASIS;
      const int *cstat = basis ? crash.p : nullptr;
      for (int j = 0; cstat && j < n; j++) {
        if (sift->col_pos[j] >= 0) continue;
        if (cstat[j] == KLV_BASIC || d->matcnt[j] == 1)
          list.p[count++] = j;
        else
          sift->col_state[j] = cstat[j] == KLV_AT_UPPER    ? SIFT_AT_UPPER
                               : cstat[j] == KLV_FREE_SUPER ? SIFT_FREE_ZERO
                                                            : SIFT_AT_LOWER;
      }
      detclock_charge(env_clock(env), 2 * (uint64_t)n);
      st = sift_add_columns(env, sift, list.p, count);
      if (!st) st = sift_reset_rhs(env, sift);
    }
  }
  if (!st) sift->phase_start = sift->work_count;

  const lp_warmstart *ws = lp->warmstart;
  const int w = sift->work_count;
  if (!st && sift->start_mode == SIFT_START_VALUES && ws && (ws->x || ws->dj)) {
    sift_buf<double> x(env, w), dj(env, w);
    if (!x.p || !dj.p) {
      st = KLVERR_NO_MEMORY;
    } else {
      for (int p = 0; p < w; p++) {
        const int j = sift->work_col[p];
        x.p[p] = (p < m || j < 0 || !ws->x) ? 0.0 : ws->x[j];
        dj.p[p] = (p < m || j < 0 || !ws->dj) ? 0.0 : ws->dj[j];
      }
      st = basis_copy_start(env, sift->work_lp, nullptr, nullptr, ws->x ? x.p : nullptr,
                            ws->x ? ws->slack : nullptr, ws->dj ? dj.p : nullptr,
                            ws->dj ? ws->pi : nullptr);
    }
  } else if (!st && sift->start_mode == SIFT_START_BASIS && ws && ws->cstat && ws->rstat) {
    sift_buf<int> cstat(env, w);
    if (!cstat.p) {
      st = KLVERR_NO_MEMORY;
    } else {
      for (int p = 0; p < w; p++) {
        const int j = sift->work_col[p];
        cstat.p[p] = (p < m || j < 0) ? KLV_AT_LOWER : ws->cstat[j];
      }
      st = basis_copy_base(env, sift->work_lp, cstat.p, ws->rstat);
    }
  }
  if (!caller_start) lp_discard_warmstart(env, lp);
  if (itlim_saved) sift_set_param_long(env, KLV_PARAM_ITLIM, saved_itlim);
  return st;
}

// ---------------------------------------------------------------- phase changes

// The residual of a point of the working columns (the artificial columns at
// zero): what each row's artificial column must carry for that point to
// satisfy the row.  The point is the working solution x moved into the
// working bounds; without a solution to measure (x null: an infeasible
// working solve that kept none) every column is held at a bound.
static void point_residual(const sift_work *sift, const double *x, double *r, klvenv *env) {
  const lp_data *wd = sift->work_lp->data;
  const int m = wd->nrows, w = sift->work_count;
  for (int i = 0; i < m; i++) r[i] = 0.0;
  uint64_t units = 0;
  for (int p = m; p < w && p < wd->ncols; p++) {
    const double l = wd->lb[p], u = wd->ub[p];
    double v = l > -LP_INFBOUND ? l : (u < LP_INFBOUND ? u : 0.0);
    if (x) v = std::fmax(l, std::fmin(u, x[p]));
    if (v == 0.0) continue;
    for (int64_t q = wd->matbeg[p], e = q + wd->matcnt[p]; q < e; q++)
      r[wd->matind[q]] += wd->matval[q] * v;
    units += (uint64_t)wd->matcnt[p];
  }
  for (int i = 0; i < m; i++) {
    const double gap = wd->rhs[i] - r[i];  // rhs minus activity
    double need = 0.0;
    switch (wd->sense[i]) {
      case 'L': need = gap < 0 ? gap : 0.0; break;
      case 'G': need = gap > 0 ? gap : 0.0; break;
      case 'R': {
        const double rng = wd->rngval ? wd->rngval[i] : 0.0;
        const double lo = rng < 0 ? rng : 0.0, hi = rng < 0 ? 0.0 : rng;
        need = gap > -lo ? gap + lo : (gap < -hi ? gap + hi : 0.0);
        break;
      }
      default: need = gap; break;
    }
    r[i] = need;
  }
  detclock_charge(env_clock(env), 2 * units + 2 * (uint64_t)m);
}

int sift_start_phase1(klvenv *env, sift_work *sift) {
  klvlp *work = sift->work_lp;
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows, w = sift->work_count;
  sift_buf<double> r(env, m), x(env, w), slack(env, m), val(env, w);
  sift_buf<int> ind(env, w);
  sift_buf<char> lu(env, w);
  if (!r.p || !x.p || !slack.p || !val.p || !ind.p || !lu.p) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) r.p[i] = 0.0;
  int st = 0;
  sift_buf<int> cst(env, w), rst(env, m);
  if (!cst.p || !rst.p) return KLVERR_NO_MEMORY;
  bool measured = false;
  if (has_simplex_solution(work) && sift_basis_of(work, cst.p, rst.p) == 0) {
    // Residual of the basic variables outside their working bounds; a basic
    // logical contributes its whole value in its row.
    if ((st = lp_get_x(env, work, x.p, 0, w - 1))) return st;
    measured = true;
    if (m > 0 && (st = lp_get_slack(env, work, slack.p, 0, m - 1))) return st;
    const lp_data *wd = work->data;
    uint64_t units = 0;
    for (int p = 0; p < w; p++) {
      if (cst.p[p] != KLV_BASIC) continue;
      const double v = x.p[p];
      double excess = 0.0;
      if (v > wd->ub[p])
        excess = v - wd->ub[p];
      else if (v < wd->lb[p])
        excess = v - wd->lb[p];
      if (excess == 0.0) continue;
      for (int64_t q = wd->matbeg[p], e = q + wd->matcnt[p]; q < e; q++)
        r.p[wd->matind[q]] += excess * wd->matval[q];
      units += (uint64_t)wd->matcnt[p];
    }
    for (int i = 0; i < m; i++)
      if (rst.p[i] == KLV_BASIC && (d->sense[i] == 'L' || d->sense[i] == 'G'))
        r.p[i] += slack.p[i];
    detclock_charge(env_clock(env), 2 * units + (uint64_t)(w + m));
  }
  if (measured) {
    // The rows whose residual this leaves short (a basic logical of an
    // equality or ranged row outside its bounds) take the residual of the
    // solution moved into the working bounds, which the artificial columns
    // can always carry: the feasibility problem then has a solution.
    sift_buf<double> need(env, m);
    if (!need.p) return KLVERR_NO_MEMORY;
    point_residual(sift, x.p, need.p, env);
    for (int i = 0; i < m; i++)
      if (d->sense[i] == 'E' || d->sense[i] == 'R' || (r.p[i] == 0.0 && need.p[i] != 0.0))
        r.p[i] = need.p[i];
  }
  bool any = false;
  for (int i = 0; i < m && !any; i++) any = r.p[i] != 0.0;
  if (!any) point_residual(sift, nullptr, r.p, env);
  int changed = 0;
  for (int i = 0; i < m; i++) {
    if (r.p[i] == 0.0) continue;
    ind.p[changed] = i;
    lu.p[changed] = r.p[i] > 0 ? 'U' : 'L';
    val.p[changed] = r.p[i] > 0 ? r.p[i] + (double)m : r.p[i] - (double)m;
    changed++;
  }
  if (changed && (st = lp_chg_bds(env, work, changed, ind.p, lu.p, val.p))) return st;
  if ((st = lp_chg_objsen(env, work, KLV_MIN))) return st;
  if (sift->sift_phase == 1) {
    for (int k = 0; k < changed; k++) val.p[k] = lu.p[k] == 'L' ? -1.0 : 1.0;
    if (changed && (st = lp_chg_obj(env, work, changed, ind.p, val.p))) return st;
  } else {
    sift_buf<int> all(env, w);
    sift_buf<double> cost(env, w);
    if (!all.p || !cost.p) return KLVERR_NO_MEMORY;
    for (int p = 0; p < w; p++) {
      all.p[p] = p;
      cost.p[p] = 0.0;
    }
    for (int k = 0; k < changed; k++) cost.p[ind.p[k]] = lu.p[k] == 'L' ? -1.0 : 1.0;
    if (w > 0 && (st = lp_chg_obj(env, work, w, all.p, cost.p))) return st;
    sift->sift_phase = 1;
  }
  sift_set_param_dbl(env, KLV_PARAM_OBJLLIM, 0.01 * param_dbl(env, KLV_PARAM_EPRHS));
  return sift_solve_work(env, sift);
}

int sift_end_phase1(klvenv *env, sift_work *sift) {
  if (sift->sift_phase == 2) return 0;
  if (sift->sift_phase == 0) {
    sift->sift_phase = 2;
    sift->phase_start = sift->work_count;
    return 0;
  }
  klvlp *work = sift->work_lp;
  int st = opt_primopt(env, work, nullptr);
  if (st) return st;
  sift->sift_status = sift_classify_status(env, sift, work->solstat);
  if (sift->sift_status == SIFT_STOPPED || sift->sift_status == SIFT_SOLVED_DIRECTLY) return 0;
  const int w = sift->work_count;
  const double eopt = param_dbl(env, KLV_PARAM_EPOPT);
  sift_buf<double> dj(env, w);
  sift_buf<int> cand(env, w);
  if (!dj.p || !cand.p) return KLVERR_NO_MEMORY;
  if (w > 0 && (st = lp_get_dj(env, work, dj.p, 0, w - 1))) return st;
  sift_buf<int> cst(env, w);
  if (!cst.p) return KLVERR_NO_MEMORY;
  int count = 0;
  if (sift_basis_of(work, cst.p, nullptr) == 0) {
    for (int p = sift->phase_start; p < w; p++) {
      const int j = sift->work_col[p];
      if (j < 0) continue;
      if ((cst.p[p] == KLV_AT_LOWER && dj.p[p] > eopt) ||
          (cst.p[p] == KLV_AT_UPPER && dj.p[p] < -eopt))
        cand.p[count++] = j;
    }
  }
  if (count > 0 && (st = sift_remove_columns(env, sift, cand.p, count))) return st;
  sift_set_param_dbl(env, KLV_PARAM_OBJLLIM, -1e75);
  sift->sift_phase = 2;
  if ((st = sift_restore_work_problem(env, sift))) return st;
  if ((st = sift_solve_work(env, sift))) return st;
  sift->sift_phase = 2;
  sift->phase_start = sift->work_count;
  return 0;
}

// ---------------------------------------------------------------- iterations

static void iteration_log(klvenv *env, sift_work *sift, double obj) {
  const int display = param_int(env, KLV_PARAM_SIFTDISPLAY);
  if (display == 0) return;
  detclock_pause_scope pause(env);
  klvchannel *ch = env->chan_results;
  if (display == 2) msg_printf(env, ch, "\n");
  msg_printf(env, ch, "Sifting iteration %4lld [%5lld]:   ", (long long)sift->iter_count,
             (long long)(sift->work_count - sift->sifted_lp->data->nrows));
  if (sift->sift_phase != 1)
    msg_printf(env, ch, "Objective     = %20.6f\n", obj);
  else if (sift->saved_scaind == -1)
    msg_printf(env, ch, "Infeasibility = %20.6f\n", obj);
  else
    msg_printf(env, ch, "Scaled infeas = %20.6f\n", obj);
  if (display == 2) msg_printf(env, ch, "\n");
}

int sift_iterate(klvenv *env, sift_work *sift) {
  const double saved_epopt = param_dbl(env, KLV_PARAM_EPOPT);
  const bool phase1 = sift->sift_phase == 1;
  if (sift->sift_status != SIFT_OPTIMAL) return 0;
  int st = 0;
  const int64_t limit = param_long(env, KLV_PARAM_SIFTITLIM);
  while (sift->iter_count < limit) {
    if ((st = sift_pert_track(env, &sift->pert_rec))) break;
    sift->cb_changed = sift->cb_added = sift->cb_deleted = 0;
    if ((st = sift_call_pricing(env, sift))) break;
    if (!sift->cb_changed) {
      if (!phase1) break;
      const double eps = param_dbl(env, KLV_PARAM_EPOPT);
      if (eps <= 1e-10) break;
      sift_set_param_dbl(env, KLV_PARAM_EPOPT, eps * 0.1);
      continue;
    }
    if ((st = sift_pert_apply(env, &sift->pert_rec))) break;
    if ((st = sift_solve_work(env, sift))) break;
    int soltype = 0;
    if ((st = lp_solninfo(env, sift->work_lp, nullptr, &soltype, nullptr, nullptr))) break;
    double obj = 1e75;
    if (soltype != KLV_NO_SOLN && (st = sift_get_objval(env, sift, &obj))) break;
    if (sift->cb_added || sift->cb_deleted) {
      if (phase1) sift->phase1_count++;
      sift->iter_count++;
      if (sift->work_method != KLV_ALG_BARRIER) {
        klvlp *work = sift->work_lp;
        sift->work_itcnt += lp_get_itcnt(env, work, nullptr);
        if (work->splx) sift->work_count3 += work->splx->itcnt3;
        sift->work_phase1cnt += lp_get_phase1cnt(env, work, nullptr);
      }
      iteration_log(env, sift, obj);
    }
    if (sift->sift_status == SIFT_INFEASIBLE ||
        (phase1 && obj <= param_dbl(env, KLV_PARAM_OBJLLIM)) ||
        sift->sift_status != SIFT_OPTIMAL)
      break;
  }
  if (!st && sift->iter_count >= limit) sift->sift_status = SIFT_STOPPED;
  sift_set_param_dbl(env, KLV_PARAM_EPOPT, saved_epopt);
  return st;
}

// Step 3 of the phase-1 loop: does the working solution lie within the
// sifted problem's bounds?
static bool within_sifted_bounds(klvenv *env, sift_work *sift, int *status) {
  const lp_data *d = sift->sifted_lp->data;
  const int w = sift->work_count;
  const double eps = param_dbl(env, KLV_PARAM_EPRHS);
  sift_buf<double> x(env, w);
  if (!x.p) {
    *status = KLVERR_NO_MEMORY;
    return false;
  }
  if ((*status = lp_get_x(env, sift->work_lp, x.p, 0, w - 1))) return false;
  for (int p = 0; p < w; p++) {
    const int j = sift->work_col[p];
    if (j < 0) {
      if (std::fabs(x.p[p]) > eps) return false;
    } else if (x.p[p] < d->lb[j] - eps || x.p[p] > d->ub[j] + eps) {
      return false;
    }
  }
  return true;
}

static int phase_loop(klvenv *env, sift_work *sift, int run_method) {
  int st = 0;
  int reentries = 0;
  while (sift->sift_status != SIFT_UNBOUNDED && sift->sift_status != SIFT_STOPPED &&
         sift->sift_status != SIFT_SOLVED_DIRECTLY) {
    if (sift->sift_phase == 1) {
      bool end_pass = false;
      while (sift->sift_status != SIFT_STOPPED && sift->sift_status != SIFT_SOLVED_DIRECTLY) {
        const int before = sift->work_count;
        if ((st = sift_iterate(env, sift))) return st;
        if (sift->sift_status == SIFT_STOPPED) return 0;
        if (sift->sift_status == SIFT_INFEASIBLE) {
          if (!has_simplex_solution(sift->work_lp)) return 0;
          if ((st = sift_start_phase1(env, sift))) return st;
          if (sift->sift_status == SIFT_INFEASIBLE) return 0;
        } else {
          if (reentries > 3 && sift->work_count == before) return 0;
          double obj = 0.0;
          if ((st = lp_get_objval(env, sift->work_lp, &obj))) return st;
          if (obj > param_dbl(env, KLV_PARAM_EPRHS)) {
            const bool inside = within_sifted_bounds(env, sift, &st);
            if (st) return st;
            if (!inside) {
              end_pass = true;
              break;
            }
          }
          if ((st = sift_end_phase1(env, sift))) return st;
        }
        if (sift->sift_phase != 1) break;
      }
      if (end_pass) return 0;
      if (sift->sift_status == SIFT_STOPPED || sift->sift_status == SIFT_SOLVED_DIRECTLY) {
        sift->work_method = KLV_ALG_PRIMAL;
        reentries++;
      }
      continue;
    }
    if (reentries < 2) sift->work_method = run_method;
    while (sift->sift_phase == 2) {
      if ((st = sift_iterate(env, sift))) return st;
      if (sift->sift_status == SIFT_OPTIMAL) {
        if (!sift_pert_active(&sift->pert_rec)) return 0;
        if ((st = sift_pert_remove(env, &sift->pert_rec))) return st;
        const int saved = sift->work_method;
        const int alg = param_int(env, KLV_PARAM_SIFTALG);
        if (saved != KLV_ALG_BARRIER && (alg == 0 || alg == 5)) sift->work_method = KLV_ALG_DUAL;
        st = sift_solve_work(env, sift);
        sift->work_method = saved;
        if (st) return st;
        continue;
      }
      if (sift->sift_status == SIFT_UNBOUNDED || sift->sift_status == SIFT_STOPPED) return 0;
      if (sift->sift_status == SIFT_INFEASIBLE && (st = sift_start_phase1(env, sift))) return st;
    }
    if (sift->sift_phase == 1) {
      sift->work_method = KLV_ALG_PRIMAL;
      reentries++;
    }
  }
  return 0;
}

int sift_run(klvenv *env, sift_work *sift) {
  const run_saved saved = save_run_params(env);
  sift->saved_scaind = saved.scaind;
  const int run_method = sift_auto_method(param_int(env, KLV_PARAM_SIFTALG));
  klvlp *lp = sift->sifted_lp;
  int st = 0;

pass:
  sift->sift_status = SIFT_STOPPED;
  lp_scale(env, lp, sift->saved_scaind);
  apply_overrides(env);
  sift_pert_init(env, &sift->pert_rec, sift);
  if (param_int(env, KLV_PARAM_SIFTDISPLAY) != 0) msg_iteration_log_header(env);

  st = sift_grow_maps(env, sift);
  if (!st) {
    sift->sift_phase = 0;
    if (!sift->work_lp) {
      st = sift_build_work_problem(env, sift);
    } else {
      st = sift_restore_work_problem(env, sift);
      if (!st) st = lp_chg_objsen(env, sift->work_lp, lp->data->objsen);
      if (!st) st = sift_reset_rhs(env, sift);
    }
  }
  if (!st) st = sift_initial_working_set(env, sift);
  if (!st && sift->sift_status != SIFT_SOLVED_DIRECTLY) {
    sift_set_param_int(env, KLV_PARAM_ADVIND, 1);
    const int method = sift->work_method;
    const int simdisplay = param_int(env, KLV_PARAM_SIMDISPLAY);
    sift_set_param_int(env, KLV_PARAM_SIMDISPLAY, 0);
    st = sift_solve_work(env, sift);
    if (!st && sift->sift_status != SIFT_STOPPED) {
      sift->work_method = method;
      int soltype = 0;
      st = lp_solninfo(env, sift->work_lp, nullptr, &soltype, nullptr, nullptr);
      if (!st && soltype == KLV_NO_SOLN) {
        const int lpmethod = param_int(env, KLV_PARAM_LPMETHOD);
        sift_set_param_int(env, KLV_PARAM_LPMETHOD, sift_auto_method(sift->work_method));
        st = opt_lpopt(env, lp, nullptr);
        sift_set_param_int(env, KLV_PARAM_LPMETHOD, lpmethod);
        sift->sift_status = SIFT_SOLVED_DIRECTLY;
      } else if (!st && sift->sift_status == SIFT_OPTIMAL) {
        st = sift_end_phase1(env, sift);
      } else if (!st && sift->sift_status == SIFT_INFEASIBLE) {
        st = sift_start_phase1(env, sift);
      }
    }
    sift->work_method = method;
    sift_set_param_int(env, KLV_PARAM_SIMDISPLAY, simdisplay);
  }
  if (!st && sift->sift_status != SIFT_UNBOUNDED && sift->sift_status != SIFT_STOPPED &&
      sift->sift_status != SIFT_SOLVED_DIRECTLY)
    st = phase_loop(env, sift, run_method);

  detclock_charge(env_clock(env), (uint64_t)sift->work_count + 1);
  sift_set_param_dbl(env, KLV_PARAM_OBJLLIM, saved.objllim);
  sift_set_param_dbl(env, KLV_PARAM_OBJULIM, saved.objulim);
  if (!st) {
    st = sift_transfer_result(env, sift);
  }
  if (st) {
    lp_discard_splx_state(env, lp);
    lu_free_factor_by_layout(env, lp);
    if (sift->work_lp) lp_free(env, &sift->work_lp);
    sift->work_count = 0;
    sift->map_capacity = 0;
    env_free_and_null(env, sift->work_col);
    sift->col_pos = sift->col_state = nullptr;
    lp->solstat = 0;
  }
  if (sift->fix_col >= 0 && restore_fixed_column(sift) && !st) goto pass;
  sift->fix_col = -1;
  env_free_and_null(env, sift->row_beg);
  env_free_and_null(env, sift->row_end);
  env_free_and_null(env, sift->row_ind);
  restore_run_params(env, saved, sift->saved_scaind);
  return st;
}

// ---------------------------------------------------------------- result transfer

static int find_row_logical(klvlp *lp, int row) {
  const lp_data *d = lp->data;
  if (!d->slack_row) return -1;
  for (int j = d->ncols_rng; j < d->ncols_work; j++)
    if (d->slack_row[j - d->ncols_rng] == row) return j;
  return -1;
}

// The sifted problem's solution from an interior working solution: values,
// slacks, duals and reduced costs without a basis, in a simplex state of the
// barrier method.
static int transfer_interior(klvenv *env, sift_work *sift) {
  klvlp *lp = sift->sifted_lp;
  klvlp *work = sift->work_lp;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  int st = lp_new_splx_state(env, lp, SPLX_METHOD_BARRIER);
  if (st) return st;
  if (!lp->warmstart && (st = lp_new_warmstart(env, lp))) return st;
  lu_invalidate_factor_by_layout(env, lp);
  env_free_and_null(env, lp->warmstart->cstat);
  env_free_and_null(env, lp->warmstart->rstat);
  splx_state *s = lp->splx;
  if (!s || !s->x || !s->slack || !s->y || !s->d) return KLVERR_NO_MEMORY;
  double obj = 0.0;
  if ((st = sift_get_objval(env, sift, &obj))) return st;
  s->objective[0] = obj;
  // The working problem has every row of the sifted one and a right-hand
  // side that carries the held columns: its slacks are the sifted slacks.
  if (m > 0 && (st = sift_get_slack(env, sift, s->slack, 0, m - 1))) return st;
  if (n > 0 && (st = sift_get_x(env, sift, s->x, 0, n - 1))) return st;
  for (int j = n; j < d->ncols_rng; j++) {
    const int i = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    s->x[j] = i >= 0 && i < m ? s->slack[i] : 0.0;
  }
  if (m > 0 && (st = lp_get_pi(env, work, s->y, 0, m - 1))) return st;
  if (n > 0 && (st = sift_get_dj(env, sift, s->d, 0, n - 1))) return st;
  if (d->objsen == -1)
    for (int j = 0; j < n; j++) s->d[j] = -s->d[j];
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)m));
  lp_mark_soln_present(lp);
  return splx_build_solution(env, lp, nullptr);
}

int sift_transfer_result(klvenv *env, sift_work *sift) {
  if (sift->sift_status == SIFT_SOLVED_DIRECTLY) return 0;
  klvlp *lp = sift->sifted_lp;
  klvlp *work = sift->work_lp;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  lp->solstat = 0;
  sift_buf<int> wc(env, sift->work_count), wr(env, m);
  if (!wc.p || !wr.p) return KLVERR_NO_MEMORY;
  const bool interior_run =
      sift->work_method == KLV_ALG_BARRIER || lp_splx_method_is_barrier(work);
  const bool have_soln = interior_run ? work->splx && work->splx->soln_present
                                      : has_simplex_solution(work);
  if (!have_soln || (!interior_run && sift_basis_of(work, wc.p, wr.p) != 0)) {
    lp_discard_splx_state(env, lp);
    lu_free_factor_by_layout(env, lp);
    lp->solstat = work->solstat;
    return 0;
  }
  int st = 0;
  const int wmethod = lp_get_method(env, work, &st);
  if (st) return st;
  const int64_t saved_itlim = param_long(env, KLV_PARAM_ITLIM);
  const int work_ray = work->splx ? work->splx->ray : -1;
  if (wmethod == KLV_ALG_BARRIER || interior_run) {
    // An interior working solution gives values without a basis.
    if ((st = transfer_interior(env, sift))) {
      lp->solstat = 0;
      return st;
    }
  } else {
    // The working basis as a basis of the sifted problem.
    sift_buf<int> cstat(env, n), rstat(env, m);
    if (!cstat.p || !rstat.p) return KLVERR_NO_MEMORY;
    for (int j = 0; j < n; j++) {
      const int p = sift->col_pos[j];
      if (p >= 0) {
        cstat.p[j] = wc.p[p];
      } else {
        const int cs = sift->col_state[j];
        cstat.p[j] = cs == SIFT_AT_UPPER ? KLV_AT_UPPER : cs == SIFT_FREE_ZERO ? KLV_FREE_SUPER
                                                                               : KLV_AT_LOWER;
      }
    }
    for (int i = 0; i < m; i++) rstat.p[i] = wr.p[i];
    for (int p = 0; p < sift->work_count && p < m; p++) {
      const int j = sift->work_col[p];
      if (j < 0 && wc.p[p] == KLV_BASIC) rstat.p[-j - 1] = KLV_BASIC;
    }
    if ((st = basis_copy_base(env, lp, cstat.p, rstat.p))) return st;

    const int saved_scaind = param_int(env, KLV_PARAM_SCAIND);
    const int saved_ppriind = param_int(env, KLV_PARAM_PPRIIND);
    if (sift->sift_status != SIFT_OPTIMAL) sift_set_param_long(env, KLV_PARAM_ITLIM, 0);
    sift_set_param_int(env, KLV_PARAM_SCAIND, sift->saved_scaind);
    sift_set_param_int(env, KLV_PARAM_PPRIIND, -1);
    if (sift->work_method == KLV_ALG_DUAL || sift->work_method == 3)
      st = opt_dualopt(env, lp, nullptr);
    else
      st = opt_primopt(env, lp, nullptr);
    sift_set_param_int(env, KLV_PARAM_PPRIIND, saved_ppriind);
    sift_set_param_int(env, KLV_PARAM_SCAIND, saved_scaind);
    if (st) {
      sift_set_param_long(env, KLV_PARAM_ITLIM, saved_itlim);
      return st;
    }
  }

  splx_state *s = lp->splx;
  switch (lp->solstat) {
    case 1: case 2: case 3: case 11: case 13: case 25: break;
    default: {
      int pf = 0, df = 0, stat = work->solstat;
      if (sift->sift_phase == 2) {
        pf = 1;
        if (sift->sift_status == SIFT_OPTIMAL) {
          df = 1;
          stat = KLV_STAT_OPTIMAL;
        } else if (sift->sift_status == SIFT_UNBOUNDED) {
          stat = KLV_STAT_UNBOUNDED;
        }
      } else if (sift->sift_phase == 1) {
        if (sift->sift_status != SIFT_STOPPED) stat = KLV_STAT_INFEASIBLE;
      } else if (sift->sift_status == SIFT_INFEASIBLE) {
        stat = KLV_STAT_INFEASIBLE;
      } else if (sift->sift_status == SIFT_UNBOUNDED) {
        stat = KLV_STAT_UNBOUNDED;
      }
      lp->solstat = stat;
      if (s) {
        s->pfeas = pf;
        s->dfeas = df;
      }
      break;
    }
  }
  if (s && work_ray >= 0 && s->ray < 0) {
    const lp_data *wd = work->data;
    int row = -1, col = -1;
    if (work_ray < wd->ncols) {
      const int j = sift->work_col[work_ray];
      if (j >= 0)
        col = j;
      else
        row = -j - 1;
    } else if (work_ray >= wd->ncols_rng && wd->slack_row && work_ray < wd->ncols_work) {
      row = wd->slack_row[work_ray - wd->ncols_rng];
    }
    if (row >= 0) {
      col = find_row_logical(lp, row);
      if (col < 0) col = splx_add_artificial(lp, row);
    }
    if (col >= 0) s->ray = col;
  }
  if (s) {
    s->sift_flag = 1;
    s->siftitcnt = sift->iter_count;
    s->siftphase1cnt = sift->phase1_count;
  }
  sift_set_param_long(env, KLV_PARAM_ITLIM, saved_itlim);
  return 0;
}
