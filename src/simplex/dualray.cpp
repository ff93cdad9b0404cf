// The unbounded direction after a dual simplex run that ended dual
// infeasible.  The dual's phase 1 solves the auxiliary box problem
//   min c'x  subject to  Ax = 0,  x_j in [0,1] (only a lower bound),
//   [-1,0] (only an upper bound), [-1,1] (free), [0,0] (both bounds),
// and ends dual infeasible when that problem keeps a negative optimum.  Its
// solution is then a direction of the recession cone along which the
// objective decreases: the ray.  The solution is rebuilt from the final
// basis (the last basis of the phase 1): nonbasic variables at the box bound
// their reduced cost asks for, x_B = -B^-1 N x_N.  The direction is checked
// before it is handed out.
#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/advance.h"
#include "simplex/splx.h"
#include "util/check.h"
#include "util/svec.h"

namespace {

// Relative tolerance of the checks on the rebuilt direction.
constexpr double RAY_TOL = 1e-9;

struct dense_scratch {
  klvenv *env;
  double *p = nullptr;
  explicit dense_scratch(klvenv *e) : env(e) {}
  ~dense_scratch() { env_free_and_null(env, p); }
  bool alloc(int n) {
    p = (double *)env_calloc(env, (size_t)(n > 0 ? n : 1), sizeof(double));
    return p != nullptr;
  }
  dense_scratch(const dense_scratch &) = delete;
  dense_scratch &operator=(const dense_scratch &) = delete;
};

// Bounds of a variable in the solver's numbering (slacks 0 and infinity,
// artificials fixed at 0).
void var_bounds(const lp_data *d, int j, double *l, double *u) {
  if (j < d->ncols_rng) {
    *l = d->lb[j];
    *u = d->ub[j];
  } else if (j < d->ncols_slk) {
    *l = 0.0;
    *u = SPLX_INF;
  } else {
    *l = *u = 0.0;
  }
}

// Box interval of the auxiliary problem for the bounds l, u.
void box_of(double l, double u, double *lo, double *up) {
  const bool fl = l > -SPLX_INF, fu = u < SPLX_INF;
  *lo = fl ? 0.0 : -1.0;
  *up = fu ? 0.0 : 1.0;
}

inline double min_cost(const lp_data *d, int j) {
  return j < d->ncols ? (d->objsen == -1 ? -d->obj[j] : d->obj[j]) : 0.0;
}

}  // namespace

int splx_dual_ray(klvenv *env, klvlp *lp, double *z) {
  if (int st = problem_check(env, lp)) return st;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  if (!s || !s->head || !s->cstatus) return KLVERR_NO_SOLN;
  if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  const int m = d->nrows, n = d->ncols, nvars = d->ncols_work;
  detclock *clock = env_clock(env);
  // Basic flags from the header (the header is what the factor holds).
  dense_scratch xv(env), y(env), cb(env), r(env), xb(env);
  if (!xv.alloc(nvars) || !y.alloc(m) || !cb.alloc(m) || !r.alloc(m) || !xb.alloc(m))
    return KLVERR_NO_MEMORY;
  double *x = xv.p;
  for (int j = 0; j < nvars; j++) x[j] = 0.0;
  for (int k = 0; k < m; k++) {
    const int v = s->head[k];
    if (v < 0 || v >= nvars) return KLVERR_NO_SOLN;
    cb.p[k] = min_cost(d, v);
  }
  // Duals of the true costs and the box values of the nonbasic variables.
  lu_btran_dense(lp->factor, y.p, cb.p, clock);
  uint64_t units = 3 * (uint64_t)m;
  svec_packed col{};
  for (int j = 0; j < nvars; j++) {
    if (s->cstatus[j] == 1) continue;
    lp_column_view(lp, j, &col);
    double dj = min_cost(d, j);
    for (int k = 0; k < col.len; k++) dj -= y.p[col.ind[k]] * col.val[k];
    units += 2 * (uint64_t)col.len + 2;
    double l, u, lo, up;
    var_bounds(d, j, &l, &u);
    box_of(l, u, &lo, &up);
    x[j] = dj >= 0 ? lo : up;
    if (x[j] == 0.0) continue;
    for (int k = 0; k < col.len; k++) r.p[col.ind[k]] -= col.val[k] * x[j];
  }
  // x_B = B^-1 (-N x_N).
  lu_ftran_dense(lp->factor, xb.p, r.p, clock);
  double scale = 1.0;
  for (int k = 0; k < m; k++) {
    x[s->head[k]] = xb.p[k];
    scale = std::fmax(scale, std::fabs(xb.p[k]));
  }
  // The direction must lie in the recession cone and lower the objective.
  const double tol = RAY_TOL * scale;
  double slope = 0.0;
  for (int j = 0; j < nvars; j++) {
    double l, u;
    var_bounds(d, j, &l, &u);
    if (l > -SPLX_INF && x[j] < -tol) return KLVERR_NO_SOLN;
    if (u < SPLX_INF && x[j] > tol) return KLVERR_NO_SOLN;
    // Round-off on the sides the bounds close.
    if ((l > -SPLX_INF && x[j] < 0) || (u < SPLX_INF && x[j] > 0)) x[j] = 0.0;
    slope += min_cost(d, j) * x[j];
  }
  units += 3 * (uint64_t)nvars;
  if (!(slope < -tol)) {
    detclock_charge(clock, units);
    return KLVERR_NO_SOLN;
  }
  const double *C = lp_is_scaled(lp) ? d->colscale_act : nullptr;
  for (int j = 0; j < n; j++) z[j] = C ? x[j] / C[j] : x[j];
  detclock_charge(clock, units + (uint64_t)n);
  return 0;
}
