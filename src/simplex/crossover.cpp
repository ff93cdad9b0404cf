// Primal crossover: the primal push of the superbasic variables, the dual
// set-up that turns the reduced costs of the start point into cost shifts of
// basic positions (a threshold search and a thinning bisection), and the
// dual push of those shifts.
//
// The crossover keeps its own work record: working bounds and right-hand
// side (shifted where a basic value lies outside its bounds), the reduced
// costs of the start point and the current signed reduced costs, the bound
// statuses that variables leaving the basis in the dual push take, the
// phase-1 costs of the basic positions, the dual phase-1 marks and values,
// a row-wise copy of the matrix columns for the pivot rows and the candidate
// lists of the two ratio tests.  It works on the problem's simplex state
// (header, statuses, position map, x_B, c_B, the per-position bounds of the
// ratio tests and the two superbasic sets) and on the basis factor, which it
// updates after every exchange.
//
// Reduced costs are kept signed: negated for a variable at its upper bound,
// so that a nonbasic variable is dual feasible when its value is at least 0
// (status 3: when it is 0).  The pivot row of position r is
// alpha_j = -sigma_j rho^T a_j with rho row r of B^-1 and sigma_j -1 at the
// upper bound, +1 otherwise; a dual step s changes the signed reduced costs
// by -s alpha (increase) or +s alpha (decrease).
#include "simplex/crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/callbacks.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "factor/lu_layout.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

constexpr double INF = 1e20;
constexpr double NOSTEP = 1e75;
constexpr double BASIC_DJ = 1e37;
constexpr int LP_CB_PRIMAL_CROSSOVER = 4;
constexpr int LP_CB_DUAL_CROSSOVER = 5;

bool finite_lo(double v) { return v > -INF; }
bool finite_up(double v) { return v < INF; }

// The optimality tolerance tightened one step: the tolerance of the dual
// phase-1 marks and of the dual ratio test in both crossovers.
double dual_mark_tolerance(klvenv *env) {
  double tol = param_dbl(env, KLV_PARAM_EPOPT);
  dual_tighten_tolerance(&tol);
  return tol;
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

void xover_start_djs(const klvlp *lp, double *d, detclock *clock) {
  const lp_data *dt = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->dj || !ws->pi) return;
  // The warm start keeps its duals in the solver's form (signed by the
  // objective sense, scaled with the data).
  const int n = dt->ncols, nc = dt->ncols_rng, ns = dt->ncols_slk, na = dt->ncols_work;
  for (int j = 0; j < n; j++) d[j] = ws->dj[j];
  auto logical = [&](int j, int row, double coef) {
    if (row >= 0 && row < dt->nrows) d[j] = -coef * ws->pi[row];
  };
  for (int j = n; j < nc; j++)
    if (dt->matcnt[j] > 0) logical(j, dt->matind[dt->matbeg[j]], dt->matval[dt->matbeg[j]]);
  for (int j = nc; j < ns; j++) logical(j, dt->slack_row[j - nc], dt->slack_val[j - nc]);
  const splx_state *s = lp->splx;
  for (int j = ns; j < na; j++)
    if (s && s->cstatus && s->cstatus[j] == KLV_BASIC)
      logical(j, dt->slack_row[j - nc], dt->slack_val[j - nc]);
  detclock_charge(clock, 2 * (uint64_t)(na > 0 ? na : 0));
}

void xover_primal_ratio(const svec_indexed *alpha, const double *xB, const double *lower_B,
                        const double *upper_B, int dir, int *count, double tol, double *bound,
                        int *cand_pos, double *cand_ratio, double *cand_piv, detclock *clock) {
  *count = 0;
  *bound = NOSTEP;
  if (dir != XOVER_INCREASE && dir != XOVER_DECREASE) return;
  double a = 1e-13;
  uint64_t work = 0;
  for (int scan = 0; scan < 2; scan++) {
    int c = 0;
    double biggest = 0.0;
    for (int q = 0; q < alpha->nnz; q++) {
      const int i = alpha->ind[q];
      const double al = alpha->val[i];
      double ratio, piv;
      if (al > a) {
        biggest = std::max(biggest, al);
        piv = al;
        if (dir == XOVER_INCREASE) {
          if (!finite_lo(lower_B[i])) continue;
          ratio = (xB[i] - lower_B[i]) / al;
        } else {
          if (!finite_up(upper_B[i])) continue;
          ratio = (upper_B[i] - xB[i]) / al;
        }
      } else if (al < -a) {
        biggest = std::max(biggest, -al);
        piv = -al;
        if (dir == XOVER_INCREASE) {
          if (!finite_up(upper_B[i])) continue;
          ratio = (xB[i] - upper_B[i]) / al;
        } else {
          if (!finite_lo(lower_B[i])) continue;
          ratio = (lower_B[i] - xB[i]) / al;
        }
      } else {
        continue;
      }
      cand_pos[c] = i;
      cand_ratio[c] = ratio;
      cand_piv[c] = piv;
      c++;
    }
    work += (uint64_t)(alpha->nnz > 0 ? alpha->nnz : 0);
    *count = c;
    if (scan == 1 || biggest <= 0.0) break;
    a = (0.001 * biggest + 1.0) * 1e-13;
  }
  double b = NOSTEP;
  for (int k = 0; k < *count; k++) b = std::min(b, cand_ratio[k] + tol / cand_piv[k]);
  *bound = b;
  detclock_charge(clock, 3 * work + 2 * (uint64_t)*count);
}

double xover_primal_choose(int count, double *step, int *leave_pos, const int *cand_pos,
                           const double *cand_ratio, double bound, const double *cand_piv,
                           int *pass2, int *pass2_count, detclock *clock) {
  *step = 0.0;
  *leave_pos = -1;
  int c2 = 0;
  double best = 0.0;
  for (int k = 0; k < count; k++) {
    if (cand_ratio[k] > bound) continue;
    pass2[c2++] = k;
    if (cand_piv[k] > best) {
      best = cand_piv[k];
      *step = cand_ratio[k];
      *leave_pos = cand_pos[k];
    }
  }
  *pass2_count = c2;
  detclock_charge(clock, 2 * (uint64_t)count);
  return best;
}

void xover_dual_ratio(svec_indexed *alpha, const double *d, const int *markA, const int *markB,
                      int dir, int *count, double tol, double *bound, int *cand_var,
                      double *cand_ratio, double *cand_piv, detclock *clock) {
  *count = 0;
  *bound = NOSTEP;
  double m_all = 0.0, m_c = 0.0;
  int c = 0;
  const bool inc = dir == XOVER_INCREASE, dec = dir == XOVER_DECREASE;
  for (int q = 0; q < alpha->nnz; q++) {
    const int j = alpha->ind[q];
    const double a = alpha->val[j];
    if (std::fabs(a) <= 1e-13) {
      alpha->val[j] = 0.0;
      continue;
    }
    m_all = std::max(m_all, std::fabs(a));
    double ratio;
    if (inc && ((a > 0 && markA[j]) || (a < 0 && markB[j])))
      ratio = d[j] / a;
    else if (dec && ((a > 0 && markB[j]) || (a < 0 && markA[j])))
      ratio = -d[j] / a;
    else
      continue;
    cand_var[c] = j;
    cand_piv[c] = std::fabs(a);
    cand_ratio[c] = ratio;
    m_c = std::max(m_c, std::fabs(a));
    c++;
  }
  detclock_charge(clock, 3 * (uint64_t)(alpha->nnz > 0 ? alpha->nnz : 0));
  if (c == 0) return;
  const double ptol = (m_all + 1.0) * 1e-10;
  if (m_c < ptol) return;
  double b = NOSTEP;
  for (int k = 0; k < c; k++)
    if (cand_piv[k] >= ptol) b = std::min(b, cand_ratio[k] + tol / cand_piv[k]);
  *bound = b;
  *count = c;
}

int xover_dual_choose(int count, const double *cand_ratio, const double *cand_piv,
                      const int *cand_var, int *pass2, double bound, double *step, double *piv,
                      int *pass2_count, detclock *clock) {
  int c2 = 0, choice = -1;
  double best = 0.0;
  for (int k = 0; k < count; k++) {
    if (cand_ratio[k] > bound) continue;
    pass2[c2++] = k;
    if (cand_piv[k] > best) {
      best = cand_piv[k];
      choice = k;
    }
  }
  if (choice < 0 && count > 0) choice = 0, best = 0.0;
  *pass2_count = c2;
  *piv = best;
  *step = choice >= 0 ? cand_ratio[choice] : 0.0;
  detclock_charge(clock, 2 * (uint64_t)count);
  return choice >= 0 ? cand_var[choice] : -1;
}

// ---------------------------------------------------------------- sums over the sets

double splx_shift_infeasibility(const splx_indexset *set, const int *header, const int *q,
                                int limit, detclock *clock) {
  double sum = 0.0;
  for (int k = 0; k < set->size; k++) {
    const int j = header[set->items[k]];
    if (j < 0 || j >= limit) continue;
    const double t = set->values[k];
    if (q[j] == KLV_FREE_SUPER)
      sum += std::fabs(t);
    else if (q[j] == KLV_AT_LOWER && t < 0)
      sum -= t;
    else if (q[j] == KLV_AT_UPPER && t > 0)
      sum += t;
  }
  detclock_charge(clock, 2 * (uint64_t)set->size);
  return sum;
}

double splx_shift_objective(const splx_indexset *set, const int *header, const int *q, int limit,
                            const double *lower, const double *upper, detclock *clock) {
  double sum = 0.0;
  for (int k = 0; k < set->size; k++) {
    const int j = header[set->items[k]];
    if (j < 0 || j >= limit) continue;
    // An infinite bound names no value to weigh the shift with.
    if (q[j] == KLV_AT_LOWER && finite_lo(lower[j])) sum += lower[j] * set->values[k];
    if (q[j] == KLV_AT_UPPER && finite_up(upper[j])) sum += upper[j] * set->values[k];
  }
  detclock_charge(clock, 2 * (uint64_t)set->size);
  return sum;
}

void splx_shift_write_djs(const splx_indexset *set, double *d, const int *header,
                          detclock *clock) {
  for (int k = 0; k < set->size; k++) d[header[set->items[k]]] = set->values[k];
  detclock_charge(clock, (uint64_t)set->size);
}

double splx_superbasic_objective(const splx_indexset *set, const double *costs, int limit,
                                 detclock *clock) {
  double sum = 0.0;
  for (int k = 0; k < set->size; k++)
    if (set->items[k] >= 0 && set->items[k] < limit) sum += costs[set->items[k]] * set->values[k];
  detclock_charge(clock, (uint64_t)set->size);
  return sum;
}

// ---------------------------------------------------------------- crossover record

// The work record of one crossover entry call.  The entry attaches it to the
// problem's simplex state for the duration of the call, so that the named
// steps below find it from the problem as they find the state itself.
struct xover_record {
  klvenv *env;
  klvlp *lp;
  lp_data *d;
  splx_state *s;
  detclock *clock;
  int m = 0, n = 0, nc = 0, ns = 0, na = 0;
  double sense = 1.0;
  double eprhs = 1e-6, epopt = 1e-6;
  int display = 0;
  int hidden1054 = 2;
  int64_t *counts = nullptr;  // primal pushes, primal exchanges, dual pushes, dual exchanges

  double *lo = nullptr, *up = nullptr;  // working bounds, every variable
  double *b = nullptr;                  // working right-hand side
  double *dstart = nullptr;             // reduced costs of the start point
  double *dj = nullptr;                 // signed reduced costs
  double *costs = nullptr;              // objective sense times the cost, every variable
  int *q = nullptr;                     // statuses for leaving the basis
  double *w = nullptr;                  // phase-1 cost per position
  double *wts = nullptr;                // weights of the threshold search per position
  int *cand = nullptr;
  double *crat = nullptr, *cpiv = nullptr;
  int *pass2 = nullptr;
  int *markA = nullptr, *markB = nullptr;
  double *p1 = nullptr;    // dual phase-1 value per variable
  double *rhs1 = nullptr;  // dual-mode right-hand side
  double *rho_dense = nullptr;
  int *inrow = nullptr;  // marks of the pivot row's list
  int *row_of_pos = nullptr;
  double *coef_of_row = nullptr;
  int *row_count = nullptr;
  double *rhs_tmp = nullptr;  // right-hand-side work vector of the basic solves
  double *bb = nullptr;       // dual crossover: the ordinary basic right-hand side
  bool dual_mode = false;     // the record serves the dual crossover
  // Tolerance of the dual phase-1 marks and of the dual ratio test: a
  // reduced cost down to -mark_tol counts as feasible and blocks a dual step
  // (the ratio test's relaxed bound lets it reach -mark_tol at most).  Both
  // must be the same: a reduced cost marked infeasible is not a candidate,
  // so with marks tighter than the ratio test a reduced cost a rounding error
  // below zero could be driven far below it.
  double mark_tol = 1e-7;
  // The pivot of the step in progress: entering variable, leaving variable
  // and leaving position (-1 when none).
  int enter = -1, leave = -1, leave_pos = -1;
  // Per-position values of the dual record's bias-weight record (the work
  // estimates of the rows of the basis inverse) that order the shifts of
  // the primal crossover's dual push (null: every value 1).
  const double *bias = nullptr;
  int64_t *rbeg = nullptr;
  int *rind = nullptr;
  double *rval = nullptr;
  svec_indexed alpha{};
  svec_packed rho{};
  svec_indexed prow{};
  void *block = nullptr;
  void *rblock = nullptr;
  clock_timer timer{};

  xover_record(klvenv *e, klvlp *p) : env(e), lp(p), d(p->data), s(p->splx), clock(env_clock(e)) {}
  ~xover_record() {
    svec_indexed_free(env, &alpha);
    svec_packed_free(env, &rho);
    svec_indexed_free(env, &prow);
    env_free_and_null(env, rblock);
    env_free_and_null(env, block);
  }
  xover_record(const xover_record &) = delete;
  xover_record &operator=(const xover_record &) = delete;

  lu_factor *f() const { return lp->factor; }
  double cost(int j) const { return j < n ? d->obj[j] : 0.0; }
  bool fixed(int j) const { return finite_lo(lo[j]) && finite_up(up[j]) && up[j] - lo[j] < 1e-10; }
  int status(int j) const { return s->cstatus[j]; }
  int row_of(int j) const {
    if (j < n) return -1;
    if (j < nc) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    return d->slack_row[j - nc];
  }
  double row_coef(int j) const {
    if (j < nc) return d->matcnt[j] > 0 ? d->matval[d->matbeg[j]] : -1.0;
    return d->slack_val[j - nc];
  }

  int alloc() {
    m = d->nrows;
    n = d->ncols;
    nc = d->ncols_rng;
    ns = d->ncols_slk;
    na = d->ncols_work;
    sense = d->objsen == -1 ? -1.0 : 1.0;
    eprhs = param_dbl(env, KLV_PARAM_EPRHS);
    epopt = param_dbl(env, KLV_PARAM_EPOPT);
    display = param_int(env, KLV_PARAM_SIMDISPLAY);
    hidden1054 = param_int(env, 1054);
    counts = s->cross_counts;
    const int big = std::max(m, na) + 1;
    uint64_t size = 0;
    if (!mem_size_add(&size,
                      {{8, na},  {8, na},  {8, m},   {8, na},  {8, na},  {4, na}, {8, m},  {8, m},
                       {4, big}, {8, big}, {8, big}, {4, big}, {4, na},  {4, na}, {8, na}, {8, m},
                       {8, m},   {4, na},  {4, m},   {8, m},   {4, big}, {8, m},  {8, m},  {8, na}}))
      return KLVERR_NO_MEMORY;
    auto *p = static_cast<char *>(env_alloc(env, size ? size : 16));
    if (!p) return KLVERR_NO_MEMORY;
    block = p;
    auto carve = [&p](uint64_t bytes) {
      char *r = p;
      p += mem_round16(bytes);
      return static_cast<void *>(r);
    };
    lo = (double *)carve(8 * (uint64_t)na);
    up = (double *)carve(8 * (uint64_t)na);
    b = (double *)carve(8 * (uint64_t)m);
    dstart = (double *)carve(8 * (uint64_t)na);
    dj = (double *)carve(8 * (uint64_t)na);
    q = (int *)carve(4 * (uint64_t)na);
    w = (double *)carve(8 * (uint64_t)m);
    wts = (double *)carve(8 * (uint64_t)m);
    cand = (int *)carve(4 * (uint64_t)big);
    crat = (double *)carve(8 * (uint64_t)big);
    cpiv = (double *)carve(8 * (uint64_t)big);
    pass2 = (int *)carve(4 * (uint64_t)big);
    markA = (int *)carve(4 * (uint64_t)na);
    markB = (int *)carve(4 * (uint64_t)na);
    p1 = (double *)carve(8 * (uint64_t)na);
    rhs1 = (double *)carve(8 * (uint64_t)m);
    rho_dense = (double *)carve(8 * (uint64_t)m);
    inrow = (int *)carve(4 * (uint64_t)na);
    row_of_pos = (int *)carve(4 * (uint64_t)m);
    coef_of_row = (double *)carve(8 * (uint64_t)m);
    row_count = (int *)carve(4 * (uint64_t)big);
    rhs_tmp = (double *)carve(8 * (uint64_t)m);
    bb = (double *)carve(8 * (uint64_t)m);
    costs = (double *)carve(8 * (uint64_t)na);
    for (int j = 0; j < na; j++) {
      dstart[j] = dj[j] = p1[j] = 0.0;
      q[j] = markA[j] = markB[j] = inrow[j] = 0;
      costs[j] = j < n ? sense * d->obj[j] : 0.0;
    }
    for (int i = 0; i < m; i++) rhs1[i] = rho_dense[i] = w[i] = wts[i] = 0.0;
    if (svec_indexed_alloc(env, &alpha, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    if (svec_packed_alloc(env, &rho, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    if (svec_indexed_alloc(env, &prow, na > 0 ? na : 1)) return KLVERR_NO_MEMORY;
    // Working bounds and right-hand side start as the problem's.
    reset_bounds();
    detclock_charge(clock, 7 * (uint64_t)na + 6 * (uint64_t)m);
    return basis_build_position_map(env, lp);
  }
  // Working bounds and right-hand side back to the problem's.
  void reset_bounds() {
    for (int j = 0; j < na; j++) {
      if (j < nc) {
        lo[j] = d->lb[j];
        up[j] = d->ub[j];
      } else {
        lo[j] = 0.0;
        up[j] = j < ns ? INF : 0.0;
      }
    }
    std::memcpy(b, d->rhs, sizeof(double) * (size_t)m);
  }

  // Row-wise copy of the matrix columns (basic ones included).
  int build_rows() {
    env_free_and_null(env, rblock);
    int64_t nz = 0;
    for (int j = 0; j < nc; j++) nz += d->matcnt[j];
    uint64_t size = 0;
    if (!mem_size_add(&size, {{8, (int64_t)m + 1}, {4, nz}, {8, nz}})) return KLVERR_NO_MEMORY;
    auto *p = static_cast<char *>(env_alloc(env, size ? size : 16));
    if (!p) return KLVERR_NO_MEMORY;
    rblock = p;
    rbeg = (int64_t *)p;
    rind = (int *)(p + mem_round16(8 * ((uint64_t)m + 1)));
    rval = (double *)((char *)rind + mem_round16(4 * (uint64_t)nz));
    for (int i = 0; i <= m; i++) rbeg[i] = 0;
    for (int j = 0; j < nc; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) rbeg[d->matind[k] + 1]++;
    for (int i = 0; i < m; i++) rbeg[i + 1] += rbeg[i];
    for (int j = 0; j < nc; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
        int i = d->matind[k];
        rind[rbeg[i]] = j;
        rval[rbeg[i]] = d->matval[k];
        rbeg[i]++;
      }
    for (int i = m; i > 0; i--) rbeg[i] = rbeg[i - 1];
    rbeg[0] = 0;
    detclock_charge(clock, 6 * (uint64_t)nz + 3 * (uint64_t)m);
    return 0;
  }

  void load_primal_costs() {
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      s->cB[p] = j < nc ? sense * cost(j) : 0.0;
    }
  }

  // Refactorization of the current header; a repaired basis counts as success.
  int factor(int mode) {
    splx_work *wk = lp->splx_work;
    double local = 0.1;
    double *thr = wk ? &wk->markowitz : &local;
    int st = lu_factor_basis(env, lp, thr, mode, nullptr, param_dbl(env, 1038));
    if (st != 0 && st != LUSTAT_REPAIRED) return st;
    return basis_build_position_map(env, lp);
  }
  bool factor_stale() const {
    return !lp_has_factor(lp) || (s->itcnt != 0 && lp->factor->update_count > 0);
  }

  int repairs() const { return lp->splx_work ? lp->splx_work->sing_repairs : 0; }
  int64_t factorizations() const { return lp->splx_work ? lp->splx_work->factor_count : 0; }

  // ------------------------------------------------------------ dual side

  // Basic costs (objective sense times the cost, 0 for logicals) less the
  // shifts, the duals y = c_B B^-1 and the signed reduced costs.
  void compute_duals() {
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      s->cB[p] = j < n ? sense * cost(j) : 0.0;
    }
    const splx_indexset &ds = s->dsuper;
    for (int k = 0; k < ds.size; k++) s->cB[ds.items[k]] -= ds.values[k];
    lu_btran_dense(f(), s->y, s->cB, clock);
    uint64_t work = 2 * (uint64_t)m;
    for (int j = 0; j < na; j++) {
      if (status(j) == KLV_BASIC) {
        dj[j] = 0.0;
        continue;
      }
      const double raw = sense * cost(j) - col_dot(j, s->y);
      dj[j] = status(j) == KLV_AT_UPPER ? -raw : raw;
      work += 3;
    }
    detclock_charge(clock, work + (uint64_t)d->ncols_rng);
  }
  double col_dot(int j, const double *y) const {
    if (j < nc) {
      double t = 0.0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        t += y[d->matind[k]] * d->matval[k];
      return t;
    }
    return y[d->slack_row[j - nc]] * d->slack_val[j - nc];
  }

  // End check of a crossover: the basis reached is marked primal feasible
  // when its basic values lie within EPRHS of the problem's bounds, and dual
  // feasible only when no cost shift is left and the reduced costs of the
  // true costs (dj current) are within EPOPT.  A basis that fails is not a
  // finished crossover: the calling simplex goes on from it.
  void end_check(bool djs_current) {
    int pf = 1;
    for (int p = 0; p < m && pf; p++) {
      const int j = s->head[p];
      const double x = s->xB[p];
      const double l = j < nc ? d->lb[j] : 0.0;
      const double u = j < nc ? d->ub[j] : (j < ns ? INF : 0.0);
      if ((finite_lo(l) && x < l - eprhs) || (finite_up(u) && x > u + eprhs)) pf = 0;
    }
    s->pfeas = pf;
    s->dfeas = djs_current && s->dsuper.size == 0 && dual_feasible(epopt) ? 1 : 0;
    detclock_charge(clock, 2 * (uint64_t)m);
  }

  bool dual_feasible(double tol) const {
    for (int j = 0; j < ns; j++) {
      if (status(j) == KLV_BASIC || (j < nc && fixed(j))) continue;
      if (status(j) == KLV_FREE_SUPER) {
        if (std::fabs(dj[j]) > tol) return false;
      } else if (dj[j] < -tol) {
        return false;
      }
    }
    return true;
  }

  // Dual phase-1 marks and value of one variable (tolerance tol).
  void p1_setup(int j, double tol) {
    markA[j] = markB[j] = 0;
    p1[j] = 0.0;
    if (j >= ns || status(j) == KLV_BASIC || (j < nc && fixed(j))) return;
    if (dj[j] < -tol) {
      markB[j] = 1;
      p1[j] = status(j) == KLV_AT_UPPER ? -1.0 : 1.0;
    } else if (j < nc && !finite_lo(lo[j]) && !finite_up(up[j])) {
      markA[j] = 1;
      p1[j] = -1.0;
    } else {
      markA[j] = 1;
    }
  }
  void p1_refresh(int j, double tol) {
    if (j < 0 || j >= ns) return;
    const double old = p1[j];
    p1_setup(j, tol);
    xover_rhs_subtract_column(lp, j, clock, p1[j] - old);
  }
  void p1_setup_all(double tol) {
    for (int i = 0; i < m; i++) rhs1[i] = 0.0;
    for (int j = 0; j < na; j++) {
      p1_setup(j, tol);
      xover_rhs_subtract_column(lp, j, clock, p1[j]);
    }
    detclock_charge(clock, 2 * (uint64_t)na);
  }

  void singleton_clear_column(int j) {
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, j, &col);
    for (int e = 0; e < col.len; e++) coef_of_row[col.ind[e]] = 0.0;
  }

  // rho := row r of B^-1; returns 1 when it came from a singleton row.
  int row_of_inverse(int r) {
    const int i = row_of_pos[r];
    if (i >= 0 && std::fabs(coef_of_row[i]) > 1e-13) {
      rho.ind[0] = i;
      rho.val[0] = 1.0 / coef_of_row[i];
      rho.len = 1;
      return 1;
    }
    lu_btran_pivot_row(f(), &rho, r, clock);
    return 0;
  }

  // prow := -sigma_j rho^T a_j over the nonbasic variables.
  void pivot_row() {
    for (int k = 0; k < prow.nnz; k++) {
      prow.val[prow.ind[k]] = 0.0;
      inrow[prow.ind[k]] = 0;
    }
    prow.nnz = 0;
    uint64_t work = 0;
    auto add = [&](int j, double v) {
      if (status(j) == KLV_BASIC) return;
      if (!inrow[j]) {
        inrow[j] = 1;
        prow.ind[prow.nnz++] = j;
      }
      prow.val[j] += v;
    };
    for (int k = 0; k < rho.len; k++) {
      const int i = rho.ind[k];
      const double r = rho.val[k];
      rho_dense[i] = r;
      for (int64_t e = rbeg[i]; e < rbeg[i + 1]; e++) add(rind[e], r * rval[e]);
      work += (uint64_t)(rbeg[i + 1] - rbeg[i]);
    }
    for (int j = nc; j < na; j++) {
      const double r = rho_dense[d->slack_row[j - nc]];
      if (r != 0.0) add(j, r * d->slack_val[j - nc]);
    }
    for (int k = 0; k < rho.len; k++) rho_dense[rho.ind[k]] = 0.0;
    for (int k = 0; k < prow.nnz; k++) {
      const int j = prow.ind[k];
      prow.val[j] = status(j) == KLV_AT_UPPER ? prow.val[j] : -prow.val[j];
    }
    detclock_charge(clock, 3 * work + (uint64_t)(na - nc) + 2 * (uint64_t)prow.nnz);
  }

  // ------------------------------------------------------------ push frame

  // Callback, terminate check, progress lines.  Returns 1 when the push must
  // stop (*status then holds an error to return, else 0).
  int frame(int64_t tried, int64_t left, int64_t left0, int64_t *ffix, bool primal,
            int *status_out) {
    *status_out = 0;
    int stop = 0;
    void *fn = nullptr, *handle = nullptr;
    env_get_lp_callback(env, &fn, &handle);
    if (tried % 100 == 0 && fn) {
      env_api_guard_scope guard(env);
      auto cb = reinterpret_cast<KLVLEGACYCALLBACKFUNC *>(fn);
      if (cb(env, lp, primal ? LP_CB_PRIMAL_CROSSOVER : LP_CB_DUAL_CROSSOVER, handle)) stop = 1;
      if (stop) lp->solstat = KLV_STAT_ABORT_USER;
    }
    if (!stop) {
      int t = env_check_terminate(env);
      if (t) {
        stop = 1;
        if (err_is_code(t))
          *status_out = t;
        else
          lp->solstat = t;
      }
    }
    if (stop) return 1;
    if (display && (left == 0 || left == left0 || factorizations() > *ffix)) {
      const double inf = progress_measure(primal, 1);
      const double obj = progress_measure(primal, 2);
      msg_printf(env, env->chan_results, "   %6lld %s:  Infeasibility %15.8e  Objective %15.8e\n",
                 (long long)left, primal ? "PMoves" : "DMoves", inf, obj);
      env_flush_std_channels(env);
    }
    if (display && timer_ticks_due(env, &timer, -1))
      timer_log_elapsed(env, env->chan_results, "   Elapsed crossover time = ", &timer, left,
                        primal ? "PMoves" : "DMoves");
    *ffix = factorizations();
    return 0;
  }

  // The progress measures of a push: the primal crossover's primal push
  // measures against the working bounds, the dual crossover's with its own
  // measure, the dual pushes with the dual measure.
  double progress_measure(bool primal, int mode) {
    if (!primal) return pxover_dual_measure(lp, mode, lo, up, b, q, clock);
    if (dual_mode) return dxover_primal_measure(lp, mode, costs, clock);
    return mode == 1 ? primal_infeasibility() : primal_objective();
  }

  double primal_infeasibility() const {
    double sum = 0.0;
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      const double x = s->xB[p];
      if (j < nc) {
        if (finite_lo(lo[j]) && x < lo[j]) sum += lo[j] - x;
        if (finite_up(up[j]) && x > up[j]) sum += x - up[j];
      } else if (j < ns) {
        if (x < 0) sum -= x;
      } else {
        sum += std::fabs(x);
      }
    }
    return sum;
  }
  double primal_objective() const {
    double sum = 0.0;
    for (int p = 0; p < m; p++)
      if (s->head[p] < n) sum += cost(s->head[p]) * s->xB[p];
    for (int j = 0; j < n; j++) {
      if (status(j) == KLV_AT_LOWER && finite_lo(lo[j])) sum += cost(j) * lo[j];
      if (status(j) == KLV_AT_UPPER && finite_up(up[j])) sum += cost(j) * up[j];
    }
    const splx_indexset &ps = s->psuper;
    for (int k = 0; k < ps.size; k++)
      if (ps.items[k] < n) sum += cost(ps.items[k]) * ps.values[k];
    return sum;
  }

  void load_basic_bounds() {
    for (int p = 0; p < m; p++) {
      s->basic_lb[p] = lo[s->head[p]];
      s->basic_ub[p] = up[s->head[p]];
    }
  }

  // Start value of a variable: the column start value of a structural, the
  // row start value of the row of any other.
  double start_value(int j) const {
    const lp_warmstart *ws = lp->warmstart;
    if (!ws) return 0.0;
    if (j < n) return ws->x ? ws->x[j] : 0.0;
    const int i = row_of(j);
    return (ws->slack && i >= 0) ? ws->slack[i] : 0.0;
  }

  // x_B := B^-1 times rhs less the nonbasic columns at their bounds (lower,
  // upper) and the superbasic variables at their values; every basic
  // position is classified again.
  void solve_basic(const double *lower, const double *upper, const double *rhs);
};

namespace {

xover_record &rec(const klvlp *lp) { return *lp->splx->xover; }

// Attaches a crossover record to the problem's simplex state for one entry
// call.
struct xover_attach {
  klvlp *lp;
  xover_attach(klvlp *p, xover_record *x) : lp(p) { p->splx->xover = x; }
  ~xover_attach() {
    if (lp->splx) lp->splx->xover = nullptr;
  }
  xover_attach(const xover_attach &) = delete;
  xover_attach &operator=(const xover_attach &) = delete;
};

// The state's crossover phase as it was at a crossover entry, put back when
// the entry returns.
struct xover_phase_scope {
  splx_state *s;
  int phase;
  explicit xover_phase_scope(splx_state *st) : s(st), phase(st->crossover_phase) {}
  ~xover_phase_scope() { s->crossover_phase = phase; }
  xover_phase_scope(const xover_phase_scope &) = delete;
  xover_phase_scope &operator=(const xover_phase_scope &) = delete;
};

// The simplex records of a crossover's two phases.  The phase of the other
// method takes the record of the calling method off the problem (so that
// factorizations and basis repairs in that phase serve the phase's own
// method) and makes the record of its own method; when the entry returns,
// on every path, the made record is freed and the taken one put back.
struct xover_records {
  klvenv *env;
  klvlp *lp;
  price_primal_work *primal = nullptr;
  dual_work *dual = nullptr;
  bool primal_taken = false, dual_taken = false;
  bool primal_made = false, dual_made = false;
  xover_records(klvenv *e, klvlp *p) : env(e), lp(p) {}
  ~xover_records() {
    if (dual_made) dual_free_work(env, lp);
    if (primal_made) price_free_primal(env, lp);
    if (dual_taken) lp->dual_work = dual;
    if (primal_taken) lp->price_primal = primal;
  }
  xover_records(const xover_records &) = delete;
  xover_records &operator=(const xover_records &) = delete;
  void take_primal() {
    primal = lp->price_primal;
    lp->price_primal = nullptr;
    primal_taken = true;
  }
  void take_dual() {
    dual = lp->dual_work;
    lp->dual_work = nullptr;
    dual_taken = true;
  }
  int make_dual() {
    dual_made = true;
    return dual_work_prepare(env, lp);
  }
  int make_primal() {
    primal_made = true;
    return price_primal_work_create(env, lp);
  }
};

// The bound shifts of the primal crossover's dual set-up as they go into
// the primal pricing record (nothing without one, or for a variable outside
// its working bounds): the working bound takes the shifted value, and the
// count of shifted bounds and the perturbed mark follow at commit, so that
// the primal simplex puts the problem's bounds back at its next verdict.
struct pricing_shifts {
  price_primal_ext *px;
  int64_t count = 0;
  explicit pricing_shifts(klvlp *lp)
      : px(lp->price_primal && lp->price_primal->ext && lp->price_primal->ext->lb &&
                   lp->price_primal->ext->ub
               ? lp->price_primal->ext
               : nullptr) {}
  bool holds(int j) const { return px && j >= 0 && j < px->nvars; }
  void lower(int j, double v) {
    if (!holds(j) || !(v < px->lb[j])) return;
    px->lb[j] = v;
    count++;
  }
  void upper(int j, double v) {
    if (!holds(j) || !(v > px->ub[j])) return;
    px->ub[j] = v;
    count++;
  }
  void commit() {
    if (!px || count == 0) return;
    px->perturb.n_shifts += count;
    px->perturbed = 1;
  }
};

}  // namespace

void xover_record::solve_basic(const double *lower, const double *upper, const double *rhs) {
  std::memcpy(rhs_tmp, rhs, sizeof(double) * (size_t)m);
  uint64_t work = (uint64_t)m;
  auto subtract = [&](int j, double v) {
    if (v == 0.0) return;
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, j, &col);
    for (int e = 0; e < col.len; e++) rhs_tmp[col.ind[e]] -= col.val[e] * v;
    work += 2 * (uint64_t)(col.len > 0 ? col.len : 0);
  };
  for (int j = 0; j < nc; j++) {
    if (status(j) == KLV_AT_LOWER && lower[j] != 0.0 && finite_lo(lower[j])) subtract(j, lower[j]);
    if (status(j) == KLV_AT_UPPER && finite_up(upper[j])) subtract(j, upper[j]);
  }
  const splx_indexset &ps = s->psuper;
  for (int k = 0; k < ps.size; k++) subtract(ps.items[k], ps.values[k]);
  lu_ftran_dense(f(), s->xB, rhs_tmp, clock);
  for (int p = 0; p < m; p++) xover_classify_basic(lp, p, lower, upper);
  detclock_charge(clock, work + 2 * (uint64_t)m);
}

// ---------------------------------------------------------------- basic positions

void xover_classify_basic(klvlp *lp, int p, const double *lo, const double *up) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  const int j = s->head[p];
  const double v = s->xB[p];
  double *w = x.w, *lB = s->basic_lb, *uB = s->basic_ub;
  lB[p] = -INF;
  uB[p] = INF;
  if (j < x.nc) {
    if (finite_lo(lo[j]) && lo[j] > v) {
      w[p] = -1.0;
      uB[p] = lo[j];
    } else if (finite_up(up[j]) && v > up[j]) {
      w[p] = 1.0;
      lB[p] = up[j];
    } else {
      w[p] = 0.0;
      lB[p] = lo[j];
      uB[p] = up[j];
    }
  } else if (v < 0) {
    w[p] = -1.0;
    uB[p] = 0.0;
  } else if (j < x.ns) {
    w[p] = 0.0;
    lB[p] = 0.0;
  } else if (v > 0) {
    w[p] = 1.0;
    lB[p] = 0.0;
  } else {
    w[p] = 0.0;
    lB[p] = uB[p] = 0.0;
  }
}

int pxover_basic_solution(klvenv *env, klvlp *lp, double *cB, const double *lower,
                          const double *upper, const double *rhs, int refactor_mode) {
  xover_record &x = rec(lp);
  if (x.factor_stale()) {
    if (int st = x.factor(refactor_mode)) return st;
  }
  x.solve_basic(lower, upper, rhs);
  const splx_state *s = lp->splx;
  for (int p = 0; p < x.m; p++) {
    const int j = s->head[p];
    cB[p] = j < x.nc ? x.sense * x.cost(j) : 0.0;
  }
  detclock_charge(x.clock, (uint64_t)x.m);
  return 0;
}

// ---------------------------------------------------------------- shifts and measures

int pxover_set_shifts(klvenv *env, klvlp *lp, const double *d, const double *w, double threshold,
                      double tol) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  splx_indexset_clear(&s->dsuper, x.clock);
  for (int p = 0; p < x.m; p++) {
    const int j = s->head[p];
    const double v = d[j];
    if (w[p] > threshold && std::fabs(v) > tol) {
      int st = splx_indexset_put(env, &s->dsuper, p, std::clamp(v, -1e17, 1e17));
      if (st) {
        splx_indexset_clear(&s->dsuper, x.clock);
        s->dsuper.removals = 0;
        return st;
      }
    }
  }
  detclock_charge(x.clock, 2 * (uint64_t)x.m);
  return 0;
}

double pxover_dual_measure(klvlp *lp, int mode, const double *lower, const double *upper,
                           const double *rhs, const int *q, detclock *clock) {
  xover_record &x = rec(lp);
  const splx_state *s = lp->splx;
  const splx_indexset &ds = s->dsuper;
  const int m = x.m, nc = x.nc, ns = x.ns;
  const double *dj = x.dj;
  if (mode == 1) {
    double sum = 0.0;
    for (int j = 0; j < ns; j++) {
      const int st = x.status(j);
      if (st == KLV_BASIC || (j < nc && x.fixed(j))) continue;
      if (st == KLV_FREE_SUPER)
        sum += std::fabs(dj[j]);
      else if (dj[j] < 0)
        sum -= dj[j];
    }
    sum += splx_shift_infeasibility(&ds, s->head, q, ns, clock);
    detclock_charge(clock, 2 * (uint64_t)ns);
    return sum;
  }
  // The dual objective of pi = c_B B^-1 (the costs less the shifts); pi is
  // solved into scratch space so that a progress line leaves the state's
  // duals as they are.
  double *pi = x.rhs_tmp;
  lu_btran_dense(x.f(), pi, s->cB, clock);
  double sum = 0.0;
  for (int i = 0; i < m; i++) sum += pi[i] * rhs[i];
  for (int j = 0; j < nc; j++) {
    if (x.fixed(j) || x.status(j) == KLV_BASIC) continue;
    if (x.status(j) == KLV_AT_UPPER && finite_up(upper[j])) sum -= dj[j] * upper[j];
    if (x.status(j) == KLV_AT_LOWER && finite_lo(lower[j])) sum += dj[j] * lower[j];
  }
  sum += splx_shift_objective(&ds, s->head, q, nc, lower, upper, clock);
  detclock_charge(clock, 2 * (uint64_t)m + 2 * (uint64_t)nc);
  const double offset = lp->splx_work ? lp->splx_work->objective_offset : 0.0;
  return x.sense * sum + offset;
}

void dxover_basic_rhs(klvlp *lp, const double *lower, const double *upper, const double *rhs,
                      detclock *clock) {
  xover_record &x = rec(lp);
  double *out = x.rhs_tmp;
  std::memcpy(out, rhs, sizeof(double) * (size_t)x.m);
  auto subtract = [&](int j, double v) {
    if (v == 0.0) return;
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, j, &col);
    for (int e = 0; e < col.len; e++) out[col.ind[e]] -= col.val[e] * v;
  };
  for (int j = 0; j < x.nc; j++) {
    if (x.status(j) == KLV_AT_LOWER && finite_lo(lower[j])) subtract(j, lower[j]);
    if (x.status(j) == KLV_AT_UPPER && finite_up(upper[j])) subtract(j, upper[j]);
  }
  const splx_indexset &ps = lp->splx->psuper;
  for (int k = 0; k < ps.size; k++) subtract(ps.items[k], ps.values[k]);
  detclock_charge(clock, 2 * (uint64_t)x.m + (uint64_t)x.nc);
}

double dxover_primal_measure(klvlp *lp, int mode, const double *costs, detclock *clock) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  const double *lo = x.lo, *up = x.up;
  const int m = x.m, nc = x.nc, ns = x.ns;
  double sum = 0.0;
  if (mode == 1) {
    // Bound violations of x_B; a violating value is clamped to +-1e17.
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      double &v = s->xB[p];
      if (j < nc) {
        if (finite_lo(lo[j]) && v < lo[j]) {
          v = std::max(v, -1e17);
          sum += lo[j] - v;
        } else if (finite_up(up[j]) && v > up[j]) {
          v = std::min(v, 1e17);
          sum += v - up[j];
        }
      } else if (j < ns) {
        if (v < 0) sum -= v;
      } else {
        sum += std::fabs(v);
      }
    }
    detclock_charge(clock, 2 * (uint64_t)m);
    return sum;
  }
  for (int p = 0; p < m; p++)
    if (s->head[p] < ns) sum += costs[s->head[p]] * s->xB[p];
  for (int j = 0; j < nc; j++) {
    if (x.status(j) == KLV_AT_LOWER && finite_lo(lo[j]) && lo[j] != 0.0) sum += costs[j] * lo[j];
    if (x.status(j) == KLV_AT_UPPER && finite_up(up[j]) && up[j] != 0.0) sum += costs[j] * up[j];
  }
  sum += splx_superbasic_objective(&s->psuper, costs, nc, clock);
  detclock_charge(clock, 2 * (uint64_t)m + 2 * (uint64_t)nc);
  return sum + (lp->splx_work ? lp->splx_work->objective_offset : 0.0);
}

// The primal side of the dual crossover: bound statuses q, a threshold
// search over distance-to-bound by reduced cost that decides which nonbasic
// variables stay superbasic at their start values, a thinning bisection of
// a large superbasic set, and (first call) the reduced costs cleaned to the
// dual feasible values the dual push left.
int dxover_primal_setup(klvenv *env, klvlp *lp, const double *lower, const double *upper,
                        const double *rhs, int recompute, double *d, const double *costs, int *q) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  const lp_data *dt = lp->data;
  detclock *clock = x.clock;
  const int m = x.m, n = x.n, nc = x.nc, ns = x.ns;
  if (x.factor_stale()) {
    if (int st = x.factor(recompute ? 1 : 0)) return st;
  }
  double *wv = env_alloc_array<double>(env, ns > 0 ? ns : 1);
  double *hv = env_alloc_array<double>(env, ns > 0 ? ns : 1);
  if (!wv || !hv) {
    env_free(env, wv);
    env_free(env, hv);
    return KLVERR_NO_MEMORY;
  }
  const bool scaled = lp_is_scaled(lp);
  for (int j = 0; j < ns; j++) {
    const int st = x.status(j);
    if (st == KLV_FREE_SUPER)
      q[j] = (j >= nc || lower[j] > -1e17) ? KLV_AT_LOWER
                                           : (upper[j] < 1e17 ? KLV_AT_UPPER : KLV_FREE_SUPER);
    else
      q[j] = st;
    const double sv = x.start_value(j);
    if (j < nc)
      hv[j] = st == KLV_AT_LOWER   ? std::fabs(sv - lower[j])
              : st == KLV_AT_UPPER ? std::fabs(upper[j] - sv)
                                   : std::fabs(sv);
    else
      hv[j] = std::fabs(sv);
    if (st == KLV_BASIC || (j < nc && x.fixed(j))) {
      wv[j] = 0.0;
      continue;
    }
    double delta = hv[j], g = std::fabs(d[j]);
    if (scaled) {
      if (j < n) {
        g *= dt->colscale_act[j];
        delta /= dt->colscale_act[j];
      } else if (x.row_of(j) >= 0) {
        const double r = dt->rowscale_act[x.row_of(j)];
        g /= r;
        delta *= r;
      }
    }
    wv[j] = -std::min(INF, std::max(1e-13, delta)) / std::min(INF, std::max(1e-13, g));
  }
  auto apply = [&](double E, bool by_value) {
    for (int j = 0; j < ns; j++) {
      if (x.status(j) == KLV_BASIC) continue;
      const bool super = by_value ? (E <= wv[j]) : (E >= wv[j] && hv[j] >= x.eprhs);
      s->cstatus[j] = super ? KLV_FREE_SUPER : q[j];
    }
  };
  auto rebuild = [&]() -> int {
    if (int st = basis_superbasics_from_status(env, lp)) return st;
    dxover_basic_rhs(lp, lower, upper, rhs, clock);
    lu_ftran_dense(x.f(), s->xB, x.rhs_tmp, clock);
    return 0;
  };
  auto feasible = [&]() {
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      const double v = s->xB[p];
      if (v < lower[j] - 1e-6 || v > upper[j] + 1e-6) return false;
    }
    return true;
  };
  int st = 0;
  double E = -100.0, Eprev = -100.0, F = NOSTEP, o = 0.0;
  apply(E, false);
  for (;;) {
    if ((st = rebuild())) break;
    const bool feas = feasible();
    o = dxover_primal_measure(lp, 1, costs, clock);
    const bool small = o <= 1e-5;
    const double next = E / 10.0;
    const bool last = feas || small || next >= -1e-6;
    if (o < F) {
      if (last) break;
      Eprev = E;
      F = o;
      E = next;
      apply(E, false);
      continue;
    }
    if (last) {
      apply(Eprev, false);
      st = rebuild();
      o = F;
      break;
    }
    E = next;
    apply(E, false);
  }
  splx_indexset &ps = s->psuper;
  if (!st && ps.size > 100) {
    for (int j = 0; j < ns; j++) wv[j] = 0.0;
    double C = NOSTEP, D = 0.0;
    for (int k = 0; k < ps.size; k++) {
      const int j = ps.items[k];
      if (j >= ns) continue;
      wv[j] = hv[j];
      C = std::min(C, hv[j]);
      D = std::max(D, hv[j]);
    }
    C -= 1e-10;
    int64_t nbad = 0, ngood = ps.size;
    double ref = o;
    for (;;) {
      const double M = std::sqrt(std::max(0.0, D * C));
      apply(M, true);
      if ((st = rebuild())) break;
      const bool feas = feasible();
      const double a = dxover_primal_measure(lp, 1, costs, clock);
      if (feas || a <= 1.01 * ref) {
        const int64_t now = ps.size;
        if (D > 2 * M && nbad + 100 < now) {
          C = M;
          ngood = now;
          if (feas) ref = 0.0;
          continue;
        }
        break;
      }
      D = M;
      nbad = ps.size;
      if (M > 2 * C && nbad + 100 < ngood) continue;
      apply(C, true);
      st = rebuild();
      break;
    }
  }
  env_free(env, wv);
  env_free(env, hv);
  if (st) return st;
  for (int p = 0; p < m; p++) xover_classify_basic(lp, p, lower, upper);
  if (!recompute) {
    // Reduced costs cleaned: a dual infeasible one (for the bound status
    // the variable takes) is dropped to 0.
    // Each such drop counts as one change of the dual record's costs (the
    // cost itself stays).
    const double *g = x.dj;
    dual_work *dw = lp->dual_work;
    for (int j = 0; j < ns; j++) {
      if (j < nc && x.fixed(j)) {
        d[j] = 0.0;
        continue;
      }
      bool dropped = false;
      switch (q[j]) {
        case KLV_AT_LOWER:
          dropped = g[j] < -1e-10;
          d[j] = dropped ? 0.0 : g[j];
          break;
        case KLV_AT_UPPER:
          dropped = g[j] < -1e-10;
          d[j] = dropped ? 0.0 : -g[j];
          break;
        case KLV_FREE_SUPER:
          dropped = std::fabs(g[j]) > 1e-10;
          d[j] = dropped ? 0.0 : g[j];
          break;
        default:
          break;
      }
      if (dropped && dw) dual_add_cost(&dw->perturb, lp, j, 0.0);
    }
    for (int p = 0; p < m; p++) d[s->head[p]] = 0.0;
    splx_shift_write_djs(&s->dsuper, d, s->head, clock);
  }
  detclock_charge(clock, 8 * (uint64_t)ns);
  return 0;
}


// ---------------------------------------------------------------- write-back

void xover_write_primals(klvlp *lp, detclock *clock) {
  xover_record &x = rec(lp);
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->x || !ws->slack) return;
  const int n = x.n, m = x.m;
  for (int j = 0; j < n; j++) {
    const int st = x.status(j);
    ws->x[j] = st == KLV_AT_LOWER ? d->lb[j] : st == KLV_AT_UPPER ? d->ub[j] : 0.0;
  }
  for (int i = 0; i < m; i++) ws->slack[i] = 0.0;
  for (int j = n; j < x.nc; j++) {
    const int i = x.row_of(j), st = x.status(j);
    if (i >= 0) ws->slack[i] = st == KLV_AT_LOWER ? d->lb[j] : st == KLV_AT_UPPER ? d->ub[j] : 0.0;
  }
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    if (j < n)
      ws->x[j] = s->xB[p];
    else if (x.row_of(j) >= 0)
      ws->slack[x.row_of(j)] = s->xB[p];
  }
  splx_indexset_scatter(&s->psuper, lp, ws->x, ws->slack, clock);
  detclock_charge(clock, 2 * (uint64_t)(n + m));
}

void xover_write_duals(klvlp *lp, detclock *clock) {
  xover_record &x = rec(lp);
  const splx_state *s = lp->splx;
  lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->dj || !ws->pi) return;
  const int n = x.n, m = x.m;
  for (int j = 0; j < n; j++)
    ws->dj[j] =
        x.status(j) == KLV_BASIC ? 0.0 : x.status(j) == KLV_AT_UPPER ? -x.dj[j] : x.dj[j];
  for (int i = 0; i < m; i++) ws->pi[i] = s->y[i];
  const splx_indexset &ds = s->dsuper;
  for (int k = 0; k < ds.size; k++) {
    const int j = s->head[ds.items[k]];
    const double v = ds.values[k];
    if (j < n)
      ws->dj[j] = v;
    else if (x.row_of(j) >= 0)
      ws->pi[x.row_of(j)] = v * -x.row_coef(j);
  }
  detclock_charge(clock, 2 * (uint64_t)(n + m));
}

// ---------------------------------------------------------------- primal push

namespace {

// Stable counting sort of an index set by an integer key in [0, m) of its
// items (sets of fewer than two items, or with m below 100, stay as they are).
template <class Key>
int sort_indexset_by_key(klvenv *env, splx_indexset *set, int m, detclock *clock, Key key) {
  const int T = set->size;
  if (m < 100 || T < 2) return 0;
  int *bucket = env_calloc_array<int>(env, m + 1);
  int *items = env_alloc_array<int>(env, T);
  double *vals = env_alloc_array<double>(env, T);
  int st = KLVERR_NO_MEMORY;
  if (bucket && items && vals) {
    for (int k = 0; k < T; k++) bucket[key(set->items[k]) + 1]++;
    for (int i = 0; i < m; i++) bucket[i + 1] += bucket[i];
    for (int k = 0; k < T; k++) {
      int at = bucket[key(set->items[k])]++;
      items[at] = set->items[k];
      vals[at] = set->values[k];
    }
    for (int k = 0; k < T; k++) {
      set->items[k] = items[k];
      set->values[k] = vals[k];
      set->position[items[k]] = k;
    }
    detclock_charge(clock, 6 * (uint64_t)T + 2 * (uint64_t)m);
    st = 0;
  }
  env_free(env, bucket);
  env_free(env, items);
  env_free(env, vals);
  return st;
}

}  // namespace

// Counting sort of the superbasic set by column length (longest first), so
// that the push, which starts from the last entry, takes short columns first.
int pxover_sort_superbasics(klvenv *env, klvlp *lp) {
  xover_record &x = rec(lp);
  const lp_data *d = lp->data;
  const int m = x.m;
  return sort_indexset_by_key(env, &lp->splx->psuper, m, x.clock, [&](int j) {
    int len = j < x.nc ? d->matcnt[j] : 1;
    return std::min(m - 1, std::max(0, m - len));
  });
}

void pxover_column_djs(const double *cB, const double *w, const svec_indexed *alpha, double *djs1,
                       double *dj, detclock *clock) {
  double r1 = *djs1, r2 = *dj;
  for (int k = 0; k < alpha->nnz; k++) {
    const int i = alpha->ind[k];
    r1 -= alpha->val[i] * w[i];
    r2 -= alpha->val[i] * cB[i];
  }
  *djs1 = r1;
  *dj = r2;
  detclock_charge(clock, 3 * (uint64_t)(alpha->nnz > 0 ? alpha->nnz : 0));
}

// One pass of pushes without factor updates: each superbasic variable whose
// column meets no row touched by an earlier move of the pass, and whose
// solved column meets no position changed by one, moves as far as it can
// without making the phase-1 or the objective measure worse beyond their
// tolerances; the moves use the factor of the basis at the start of the
// pass, and one refactorization ends it.
int pxover_bulk_pass(klvenv *env, klvlp *lp, double *cB, const double *lo, const double *up) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  detclock *clock = x.clock;
  const int m = x.m, na = x.na, nc = x.nc, ns = x.ns;
  if (int st = pxover_sort_superbasics(env, lp)) return st;
  splx_indexset &ps = s->psuper;
  const int T = ps.size;
  int *rowmark = env_calloc_array<int>(env, m > 0 ? m : 1);
  int *hdr = env_alloc_array<int>(env, m > 0 ? m : 1);
  int *stc = env_alloc_array<int>(env, na > 0 ? na : 1);
  int *order = env_alloc_array<int>(env, T > 0 ? T : 1);
  svec_packed row{};
  auto release = [&]() {
    env_free(env, rowmark);
    env_free(env, hdr);
    env_free(env, stc);
    env_free(env, order);
    svec_packed_free(env, &row);
  };
  if (!rowmark || !hdr || !stc || !order || svec_packed_alloc(env, &row, m > 0 ? m : 1)) {
    release();
    return KLVERR_NO_MEMORY;
  }
  std::memcpy(hdr, s->head, sizeof(int) * (size_t)m);
  for (int j = 0; j < na; j++) stc[j] = j >= ns ? KLV_BASIC : s->cstatus[j];
  for (int p = 0; p < m; p++)
    if (hdr[p] >= ns) stc[hdr[p]] = KLV_BASIC;
  for (int k = 0; k < T; k++) order[k] = ps.items[T - 1 - k];
  const double D = x.primal_infeasibility(), E = x.primal_objective();
  const double t1 = std::max(1e-10 * D, x.epopt), t2 = std::max(1e-10 * std::fabs(E), x.epopt);
  if (x.display) {
    msg_printf(env, env->chan_results, "   %6lld PMoves:  Infeasibility %15.8e  Objective %15.8e\n",
               (long long)(T - 1), D, E);
    env_flush_std_channels(env);
  }
  svec_indexed &alpha = x.alpha;
  uint64_t work = 4 * (uint64_t)m + 2 * (uint64_t)na;
  for (int k = 0; k < T; k++) {
    const int j = order[k];
    const int at = splx_indexset_find(&ps, j);
    if (at < 0) continue;
    const double v = ps.values[at];
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, j, &col);
    bool touched = false;
    for (int e = 0; e < col.len && !touched; e++) touched = rowmark[col.ind[e]] != 0;
    work += (uint64_t)(col.len > 0 ? col.len : 0);
    if (touched) continue;
    lu_ftran_sparse(x.f(), &alpha, &col, clock);
    bool stale = false;
    for (int q2 = 0; q2 < alpha.nnz && !stale; q2++) {
      const int pos = alpha.ind[q2];
      stale = hdr[pos] < ns && stc[hdr[pos]] != KLV_BASIC;
    }
    work += 2 * (uint64_t)(alpha.nnz > 0 ? alpha.nnz : 0);
    if (stale) continue;
    double r1 = 0.0, r2 = j < nc ? x.sense * x.cost(j) : 0.0;
    pxover_column_djs(cB, x.w, &alpha, &r1, &r2, clock);
    const double l = lo[j], u = up[j];
    double X = v - 1e-10 - l, Y = u - 1e-10 - v;
    int binc = -1, bdec = -1;
    const double *lB = s->basic_lb, *uB = s->basic_ub;
    for (int q2 = 0; q2 < alpha.nnz; q2++) {
      const int i = alpha.ind[q2];
      const double a = alpha.val[i];
      if (std::fabs(a) < 1e-8) continue;
      const double xb = s->xB[i];
      // Increase by Y moves x_B[i] by -Y a; decrease by X by +X a.
      const double xi = xb - Y * a;
      if (xi < lB[i]) {
        Y = (xb - lB[i]) / a;
        binc = i;
      } else if (xi > uB[i]) {
        Y = (xb - uB[i]) / a;
        binc = i;
      }
      const double xd = xb + X * a;
      if (xd < lB[i]) {
        X = (xb - lB[i]) / -a;
        bdec = i;
      } else if (xd > uB[i]) {
        X = (xb - uB[i]) / -a;
        bdec = i;
      }
    }
    const bool inc_ok = t1 > Y * r1 && t2 > Y * r2 && std::fabs(Y) < 1e19;
    const bool dec_ok = t1 > -(X * r1) && t2 > -(X * r2) && std::fabs(X) < 1e19;
    bool inc;
    if (inc_ok && dec_ok)
      inc = !(X < Y);
    else if (inc_ok || dec_ok)
      inc = inc_ok;
    else
      continue;
    const double step = inc ? Y : -X;
    const int r = inc ? binc : bdec;
    for (int q2 = 0; q2 < alpha.nnz; q2++) s->xB[alpha.ind[q2]] -= step * alpha.val[alpha.ind[q2]];
    const double nv = v + step;
    if (r < 0) {
      stc[j] = (j >= nc || u - nv > nv - l) ? KLV_AT_LOWER : KLV_AT_UPPER;
      x.counts[0]++;
    } else {
      const int kk = hdr[r];
      const double xr = s->xB[r];
      if (kk < ns)
        stc[kk] = (kk >= nc || up[kk] - xr > xr - lo[kk]) ? KLV_AT_LOWER : KLV_AT_UPPER;
      else
        stc[kk] = KLV_AT_LOWER;
      stc[j] = KLV_BASIC;
      hdr[r] = j;
      s->xB[r] = nv;
      x.w[r] = 0.0;
      s->basic_lb[r] = l;
      s->basic_ub[r] = u;
      cB[r] = j < nc ? x.sense * x.cost(j) : 0.0;
      x.counts[1]++;
      lu_btran_unit(x.f(), &row, r, clock);
      for (int e = 0; e < row.len; e++) rowmark[row.ind[e]] = 1;
      work += 2 * (uint64_t)row.len;
    }
    splx_indexset_remove(&ps, j);
    work += 4 * (uint64_t)(alpha.nnz > 0 ? alpha.nnz : 0);
  }
  std::memcpy(s->head, hdr, sizeof(int) * (size_t)m);
  std::memcpy(s->cstatus, stc, sizeof(int) * (size_t)ns);
  detclock_charge(clock, work);
  release();
  int st = basis_build_position_map(env, lp);
  if (!st) st = x.factor(1);
  if (!st) st = pxover_basic_solution(env, lp, cB, lo, up, x.b, 1);
  return st;
}

double xover_primal_choose(klvlp *lp, int count, double *step, const int *header,
                           const int *cand_pos, const double *cand_ratio, double bound,
                           const double *cand_piv, int *pass2, int *pass2_count, detclock *clock) {
  int pos = -1;
  const double best = xover_primal_choose(count, step, &pos, cand_pos, cand_ratio, bound, cand_piv,
                                          pass2, pass2_count, clock);
  if (lp && lp->splx && lp->splx->xover) {
    xover_record &x = rec(lp);
    x.leave_pos = pos;
    x.leave = pos >= 0 ? header[pos] : -1;
  }
  return best;
}

namespace {

// Moves of the entering variable (the record's) by step in direction dir:
// to its own bound when bound > dist, else the exchange at the record's
// leaving position.  cB is maintained when given.
int primal_move(klvenv *env, klvlp *lp, int dir, int *status, int *header, int *posmap, double step,
                double bound, double value, double dist, double lower, double upper, double *xB,
                const svec_indexed *alpha, const int *pass2, int count, double *cB) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  detclock *clock = x.clock;
  const int e = x.enter;
  const bool inc = dir == XOVER_INCREASE;
  if (bound > dist) {
    // Bound flip: e becomes nonbasic at the bound it reached.
    status[e] = inc ? KLV_AT_UPPER : KLV_AT_LOWER;
    splx_indexset_remove_at(&s->psuper, s->psuper.size - 1);
    const double u2 = inc ? -dist : dist;
    for (int k = 0; k < alpha->nnz; k++) xB[alpha->ind[k]] += u2 * alpha->val[alpha->ind[k]];
    detclock_charge(clock, 3 * (uint64_t)alpha->nnz);
    return 0;
  }
  // Exchange: e enters at r, the variable k there leaves.
  const int r = x.leave_pos;
  const double t = step;
  const double us = inc ? -t : t;
  const int k = header[r];
  const double z = xB[r] + us * alpha->val[r];
  const double *lo = x.lo, *up = x.up;
  if (k < x.ns) {
    int stk = KLV_AT_LOWER;
    if (k < x.nc) {
      if (!finite_up(up[k]))
        stk = KLV_AT_LOWER;
      else if (!finite_lo(lo[k]))
        stk = KLV_AT_UPPER;
      else
        stk = up[k] - z > z - lo[k] ? KLV_AT_LOWER : KLV_AT_UPPER;
    }
    status[k] = stk;
  } else {
    status[k] = KLV_AT_LOWER;
  }
  const double newval = inc ? value + t : value - t;
  const double pivot = alpha->val[r];
  if (posmap) {
    if (k < x.na) posmap[k] = -1;
    if (e < x.na) posmap[e] = r;
  }
  header[r] = e;
  xB[r] = newval;
  if (cB) cB[r] = e < x.nc ? x.sense * x.cost(e) : 0.0;
  xover_classify_basic(lp, r, lo, up);
  status[e] = KLV_BASIC;
  splx_indexset_remove_at(&s->psuper, s->psuper.size - 1);
  int st = lu_update_after_pivot(env, lp, r, k, pivot);
  if (st && st != LUSTAT_REPAIRED) return st;
  if (st == LUSTAT_REPAIRED || lp->factor->update_count == 0) {
    // Refactorized: the header may have been repaired; recompute everything.
    int s2 = basis_build_position_map(env, lp);
    if (s2) return s2;
    x.solve_basic(lo, up, x.b);
    x.load_primal_costs();
    return 0;
  }
  if (t != 0.0) {
    for (int kk = 0; kk < alpha->nnz; kk++) xB[alpha->ind[kk]] += us * alpha->val[alpha->ind[kk]];
    xB[r] = newval;
  }
  if (t > 0) {
    for (int kk = 0; kk < count; kk++) xover_classify_basic(lp, x.cand[pass2[kk]], lo, up);
  } else {
    for (int kk = 0; kk < alpha->nnz; kk++) xover_classify_basic(lp, alpha->ind[kk], lo, up);
  }
  detclock_charge(clock, 3 * (uint64_t)alpha->nnz);
  return 0;
}

// One move of the entering variable (value `value`) in direction dir after
// the first pass gave `bound` and `count` candidates: to its own bound, or
// an exchange with the blocking position of largest pivot.  A trial only
// measures the step.
int primal_step(klvenv *env, klvlp *lp, int *status, svec_indexed *alpha, int *header, int *posmap,
                double value, double bound, double *xB, int dir, int count, const int *cand_pos,
                const double *cand_ratio, const double *cand_piv, double *step, int *pass2,
                double *cB, int trial) {
  xover_record &x = rec(lp);
  const int e = x.enter;
  const bool inc = dir == XOVER_INCREASE;
  const double l = x.lo[e], u = x.up[e];
  const double g = inc ? u - value : value - l;
  auto move = [&](double stp, int c2) {
    return cB ? pxover_primal_move(env, lp, dir, status, header, posmap, stp, bound, value, g, l, u,
                                   xB, alpha, pass2, c2, cB)
              : dxover_primal_move(env, lp, dir, status, header, posmap, stp, bound, value, g, l, u,
                                   xB, alpha, pass2, c2);
  };
  if (bound > g) {
    if (inc ? !finite_up(u) : !finite_lo(l)) return SPLX_UNSTABLE;
    *step = g;
    if (trial) return 0;
    if (int st = move(g, 0)) return st;
    for (int k = 0; k < count; k++)
      if (cand_ratio[k] <= g + 1e-6) xover_classify_basic(lp, cand_pos[k], x.lo, x.up);
    detclock_charge(x.clock, 2 * (uint64_t)count);
    return 0;
  }
  if (count == 0) return SPLX_UNSTABLE;
  int c2 = 0;
  const double P = xover_primal_choose(lp, count, step, header, cand_pos, cand_ratio, bound,
                                       cand_piv, pass2, &c2, x.clock);
  const int r = x.leave_pos;
  double f_ = P;
  if (P < 0.1) {
    f_ = 0.0;
    for (int k = 0; k < count; k++) f_ = std::max(f_, cand_piv[k]);
  }
  if (r < 0 || P < 1e-8 || P / f_ < 1e-8) return SPLX_UNSTABLE;
  int st = 0;
  svec_packed col{0, nullptr, nullptr};
  lp_column_view(lp, e, &col);
  lu_check_update(lp, r, &col, alpha->val[r], trial ? 1 : 0, &st, x.clock);
  if (st) return SPLX_UNSTABLE;
  if (trial) return 0;
  return move(*step, c2);
}

}  // namespace

int pxover_primal_move(klvenv *env, klvlp *lp, int dir, int *status, int *header, int *posmap,
                       double step, double bound, double value, double dist, double lower,
                       double upper, double *xB, const svec_indexed *alpha, const int *pass2,
                       int count, double *cB) {
  return primal_move(env, lp, dir, status, header, posmap, step, bound, value, dist, lower, upper,
                     xB, alpha, pass2, count, cB);
}

int dxover_primal_move(klvenv *env, klvlp *lp, int dir, int *status, int *header, int *posmap,
                       double step, double bound, double value, double dist, double lower,
                       double upper, double *xB, const svec_indexed *alpha, const int *pass2,
                       int count) {
  return primal_move(env, lp, dir, status, header, posmap, step, bound, value, dist, lower, upper,
                     xB, alpha, pass2, count, nullptr);
}

int pxover_primal_step(klvenv *env, klvlp *lp, int *status, svec_indexed *alpha, int *header,
                       int *posmap, double value, double bound, double *xB, int dir, int count,
                       const int *cand_pos, const double *cand_ratio, const double *cand_piv,
                       double *step, int *pass2, double *cB, int trial) {
  return primal_step(env, lp, status, alpha, header, posmap, value, bound, xB, dir, count,
                     cand_pos, cand_ratio, cand_piv, step, pass2, cB, trial);
}

int dxover_primal_step(klvenv *env, klvlp *lp, int *status, svec_indexed *alpha, int *header,
                       int *posmap, double value, double bound, double *xB, int dir, int count,
                       const int *cand_pos, const double *cand_ratio, const double *cand_piv,
                       double *step, int *pass2, int trial) {
  return primal_step(env, lp, status, alpha, header, posmap, value, bound, xB, dir, count,
                     cand_pos, cand_ratio, cand_piv, step, pass2, nullptr, trial);
}


namespace {

// The push loop of both crossovers over the primal superbasic set (see
// pxover_primal_push and dxover_primal_push for the differences).
int primal_push(klvenv *env, klvlp *lp, double *cB, const double *lo, const double *up, double *d,
                const double *costs, int *q, int *stopped, bool dual) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  detclock *clock = x.clock;
  if (x.display)
    timer_start(env, &x.timer);
  else
    timer_clear(&x.timer);
  x.s->crossover_phase = 1;
  splx_indexset &ps = s->psuper;
  const int T = ps.size;
  if (x.display && T >= 1) {
    if (T == 1)
      msg_printf(env, env->chan_results, "  Primal:  Fixing 1 variable.\n");
    else
      msg_printf(env, env->chan_results, "  Primal:  Fixing %lld variables.\n", (long long)T);
    env_flush_std_channels(env);
  }
  if (!dual && x.hidden1054 >= 3 && T > 4000) {
    // Bulk passes while they stay productive.
    for (;;) {
      const int64_t before = x.counts[1];
      if (int st = pxover_bulk_pass(env, lp, cB, lo, up)) return st;
      if (x.counts[1] - before < 2000 || ps.size <= 4000) break;
    }
  }
  if (!dual && x.hidden1054 >= 2) {
    if (int st = pxover_sort_superbasics(env, lp)) return st;
  }
  auto ratio = [&](int dir, int *cnt, double *bnd) {
    xover_primal_ratio(&x.alpha, s->xB, s->basic_lb, s->basic_ub, dir, cnt, 1e-6, bnd, x.cand,
                       x.crat, x.cpiv, clock);
  };
  auto step_in = [&](int dir, double v, double bnd, int cnt, double *stp, int trial) {
    return dual ? dxover_primal_step(env, lp, s->cstatus, &x.alpha, s->head, s->head_pos, v, bnd,
                                     s->xB, dir, cnt, x.cand, x.crat, x.cpiv, stp, x.pass2, trial)
                : pxover_primal_step(env, lp, s->cstatus, &x.alpha, s->head, s->head_pos, v, bnd,
                                     s->xB, dir, cnt, x.cand, x.crat, x.cpiv, stp, x.pass2, cB,
                                     trial);
  };

  int64_t k = ps.size - 1, k0 = k, c = k;
  int rfix = x.repairs();
  int64_t ffix = x.factorizations();
  int result = 0;
  splx_work *wk = lp->splx_work;
  const double epopt = x.epopt;
  while (k >= 0 && c >= 0 && c < ps.size) {
    const int j = ps.items[c];
    const double v = ps.values[c];
    bool set_aside = false;
    if (j < x.n && wk && wk->bound_kinds_ok && wk->colmarks && j < wk->ncolmarks &&
        wk->colmarks[j] == SPLX_MARK_DUALFIX) {
      splx_indexset_swap(&ps, (int)c, (int)(c - k));
      set_aside = true;
    }
    if (!set_aside) {
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      lu_ftran_sparse_spike(x.f(), &x.alpha, &col, clock);
      // Objective and phase-1 reduced costs of j: from the basic costs in
      // the primal crossover, the given reduced costs in the dual one.
      double mred = j < x.nc ? x.sense * x.cost(j) : 0.0, sred = 0.0;
      pxover_column_djs(s->cB, x.w, &x.alpha, &sred, &mred, clock);
      if (dual) {
        mred = d[j];
        if (std::fabs(sred) < epopt) sred = 0.0;
      }
      x.enter = j;
      x.leave = -1;
      if (wk) {
        wk->enter = j;
        wk->leave = -1;
      }
      int dir;
      bool forced = false;
      const double l = lo[j], u = up[j];
      if (epopt > std::fabs(sred) && epopt > std::fabs(mred)) {
        if (j < x.nc) {
          if (!finite_lo(l) && !finite_up(u))
            dir = v < 0 ? XOVER_INCREASE : XOVER_DECREASE;
          else
            dir = v - l < u - v ? XOVER_DECREASE : XOVER_INCREASE;
        } else {
          dir = XOVER_DECREASE;
        }
      } else {
        forced = true;
        if (std::fabs(sred) < epopt) sred = 0.0;
        const double dst = d[j];
        dir = mred / 1000.0 + sred < 0 ? XOVER_INCREASE : XOVER_DECREASE;
        const int dir2 = mred / 1e10 + sred < 0 ? XOVER_INCREASE : XOVER_DECREASE;
        if (dir2 != dir) {
          double e = NOSTEP;
          if (dst > 1e-5 && j < x.nc && v - l < u - v)
            e = v - l;
          else if (dst > 1e-5 && j >= x.nc && j < x.ns)
            e = v;
          else if (dst < -1e-5 && j < x.nc && v - l > u - v)
            e = u - v;
          if (dst > 1e-5 && e < 1e-4) {
            dir = XOVER_DECREASE;
          } else if (dst < -1e-5 && e < 1e-4) {
            dir = XOVER_INCREASE;
          } else {
            int cnt = 0;
            double bnd = 0, si = 0, sd = 0;
            ratio(XOVER_INCREASE, &cnt, &bnd);
            const int ri = step_in(XOVER_INCREASE, v, bnd, cnt, &si, 1);
            ratio(XOVER_DECREASE, &cnt, &bnd);
            const int rd = step_in(XOVER_DECREASE, v, bnd, cnt, &sd, 1);
            if (ri)
              dir = XOVER_DECREASE;
            else if (rd)
              dir = XOVER_INCREASE;
            else
              dir = std::fabs(si) < std::fabs(sd) ? XOVER_INCREASE : XOVER_DECREASE;
          }
        }
      }
      int cnt = 0;
      double bnd = 0, step = 0;
      ratio(dir, &cnt, &bnd);
      result = step_in(dir, v, bnd, cnt, &step, 0);
      bool left_in_place = false;
      if (result == SPLX_UNSTABLE && forced) {
        splx_indexset_swap(&ps, (int)c, (int)(c - k));
        result = 0;
        left_in_place = true;
      } else if (result == SPLX_UNSTABLE) {
        x.leave = -1;
        if (wk) wk->leave = -1;
        const int other = dir == XOVER_INCREASE ? XOVER_DECREASE : XOVER_INCREASE;
        ratio(other, &cnt, &bnd);
        result = step_in(other, v, bnd, cnt, &step, 0);
      }
      if (!left_in_place) {
        if (result == 11 || result == 13 || result == 25) return result;
        if (result != 0) {
          splx_indexset_swap(&ps, (int)c, (int)(c - k));
          if (result == SPLX_UNSTABLE) {
            result = 0;
          } else if (x.repairs() <= rfix) {
            return result;
          } else {
            result = 0;
          }
        } else {
          // The exchange count when a basic variable left, else the push count.
          if (s->cstatus[j] == KLV_BASIC)
            x.counts[1]++;
          else
            x.counts[0]++;
          c--;
        }
      }
      if (x.repairs() > rfix) {
        int st = dual ? dxover_primal_setup(env, lp, lo, up, x.b, 1, d, costs, q)
                      : pxover_basic_solution(env, lp, cB, lo, up, x.b, 1);
        if (st) return st;
        xover_start_djs(lp, d, clock);
        const int64_t T2 = ps.size;
        k = k + T2 - c - 1;
        c = T2 - 1;
        rfix = x.repairs();
      }
    }
    int fst = 0;
    if (x.frame(k0 - k, k, k0, &ffix, true, &fst)) {
      if (lp->factor && lp->factor->update_count > 0) {
        if (int st = x.factor(1)) return st;
        x.solve_basic(lo, up, x.b);
      }
      *stopped = 1;
      if (fst) return fst;
      break;
    }
    k--;
  }
  if (x.display) {
    if (x.counts[0] + x.counts[1] > 0)
      msg_printf(env, env->chan_results, "  Primal:  Pushed %lld, exchanged %lld.\n",
                 (long long)x.counts[0], (long long)x.counts[1]);
    else
      msg_printf(env, env->chan_results, "  Primal:  Fixed no variables.\n");
    env_flush_std_channels(env);
  }
  if (*stopped) xover_write_primals(lp, clock);
  if (dual && !*stopped) {
    // The entries that could not move take their bound statuses; those
    // that go to a bound leave the set.
    for (int kk = ps.size - 1; kk >= 0; kk--) {
      const int j = ps.items[kk];
      if (j >= x.ns || q[j] == KLV_FREE_SUPER) continue;
      s->cstatus[j] = q[j];
      splx_indexset_remove_at(&ps, kk);
    }
  }
  return result;
}

}  // namespace

int pxover_primal_push(klvenv *env, klvlp *lp, double *cB, const double *lo, const double *up,
                       double *d, int *stopped) {
  return primal_push(env, lp, cB, lo, up, d, nullptr, nullptr, stopped, false);
}

int dxover_primal_push(klvenv *env, klvlp *lp, const double *lo, const double *up, double *d,
                       const double *costs, int *q, int *stopped) {
  xover_record &x = rec(lp);
  svec_indexed_clear(&x.alpha, x.clock);
  return primal_push(env, lp, lp->splx->cB, lo, up, d, costs, q, stopped, true);
}


// ---------------------------------------------------------------- dual push

void xover_singleton_rows(klvlp *lp, int *row_of_pos, double *coef_of_row, int *row_count,
                          detclock *clock) {
  const splx_state *s = lp->splx;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) row_count[i] = 0, coef_of_row[i] = 0.0;
  for (int p = 0; p < m; p++) {
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, s->head[p], &col);
    for (int e = 0; e < col.len; e++) row_count[col.ind[e]]++;
  }
  for (int p = 0; p < m; p++) {
    row_of_pos[p] = -1;
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, s->head[p], &col);
    for (int e = 0; e < col.len; e++)
      if (row_count[col.ind[e]] == 1) {
        row_of_pos[p] = col.ind[e];
        coef_of_row[col.ind[e]] = col.val[e];
        break;
      }
  }
  detclock_charge(clock, 6 * (uint64_t)m);
}

void xover_rhs_subtract_column(klvlp *lp, int j, detclock *clock, double amount) {
  if (amount == 0.0) return;
  double *rhs = rec(lp).rhs1;
  svec_packed col{0, nullptr, nullptr};
  lp_column_view(lp, j, &col);
  for (int e = 0; e < col.len; e++) rhs[col.ind[e]] -= col.val[e] * amount;
  detclock_charge(clock, 2 * (uint64_t)(col.len > 0 ? col.len : 0));
}

void xover_dual_refresh_values(klvlp *lp, int count2, int count1, detclock *clock, double step,
                               double tol) {
  xover_record &x = rec(lp);
  x.p1_refresh(x.leave, tol);
  if (x.enter < 0) {
    for (int e = 0; e < count1; e++)
      if (x.crat[e] <= step) x.p1_refresh(x.cand[e], tol);
  } else {
    x.p1_refresh(x.enter, tol);
    if (step < 0) {
      for (int e = 0; e < x.prow.nnz; e++) x.p1_refresh(x.prow.ind[e], tol);
    } else if (count2 >= 2) {
      for (int e = 0; e < count2; e++) x.p1_refresh(x.cand[x.pass2[e]], tol);
    }
  }
  detclock_charge(clock, (uint64_t)count1);
}

// Counting sort of the dual superbasic set by the per-position bias values
// (largest first; the push starts from the last entry, the smallest).
int pxover_sort_shifts(klvenv *env, klvlp *lp) {
  xover_record &x = rec(lp);
  const int m = x.m;
  return sort_indexset_by_key(env, &lp->splx->dsuper, m, x.clock, [&](int p) {
    const double v = x.bias ? x.bias[p] : 1.0;
    const double k = (double)m - std::trunc(v);
    return (int)std::clamp(k, 0.0, (double)(m - 1));
  });
}

namespace {

// Dual push (entering < 0: the shift of position r goes to zero by step) or
// dual exchange (entering enters at r) of both crossovers; q is given in the
// primal crossover (the statuses prepared for leaving variables), b in the
// dual crossover (the ordinary basic right-hand side kept current).
int dual_move(klvenv *env, klvlp *lp, int dir, int entering, int r, int *status, double step,
              double t, int *header, int *posmap, double *cB, double *lower_B, double *upper_B,
              int count2, const double *lo, const double *up, const int *q, int count1,
              int singleton, double *b) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  splx_indexset &ds = s->dsuper;
  detclock *clock = x.clock;
  const bool dual = q == nullptr;
  const int lv = header[r];
  const double tol = x.mark_tol;
  svec_indexed &prow = x.prow;
  double *dj = x.dj;
  if (entering < 0) {
    const double sstep = dir == XOVER_INCREASE ? step : -step;
    for (int e = 0; e < prow.nnz; e++) dj[prow.ind[e]] -= sstep * prow.val[prow.ind[e]];
    cB[r] = lv < x.n ? x.sense * x.cost(lv) : 0.0;
    splx_indexset_remove_at(&ds, ds.size - 1);
    xover_dual_refresh_values(lp, count2, count1, clock, step, tol);
    return 0;
  }
  const int ent = entering;
  const int ent_old = status[ent];
  const double rho_a = ent_old == KLV_AT_UPPER ? prow.val[ent] : -prow.val[ent];
  int newst = KLV_AT_LOWER;
  if (lv < x.ns) {
    if (dual) {
      newst = t < 0 ? KLV_AT_UPPER : KLV_AT_LOWER;
    } else {
      newst = q[lv];
      if (newst == KLV_FREE_SUPER) {
        // The leaving variable becomes a primal superbasic again at its
        // start value.
        const double val = x.start_value(lv);
        if (splx_indexset_put(env, &s->psuper, lv, val))
          newst = (lv >= x.nc || up[lv] - val > val - lo[lv]) ? KLV_AT_LOWER : KLV_AT_UPPER;
      }
    }
  }
  if (ent_old == KLV_FREE_SUPER) splx_indexset_remove(&s->psuper, ent);
  status[lv] = newst;
  if (posmap) {
    if (lv < x.na) posmap[lv] = -1;
    posmap[ent] = r;
  }
  status[ent] = KLV_BASIC;
  header[r] = ent;
  lower_B[r] = lo[ent];
  upper_B[r] = up[ent];
  cB[r] = ent < x.n ? x.sense * x.cost(ent) : 0.0;
  splx_indexset_remove_at(&ds, ds.size - 1);
  if (b) {
    // Keep the ordinary basic right-hand side in step with the statuses.
    auto add_column = [&](int j, double h) {
      if (h == 0.0 || j >= x.nc) return;
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      for (int e = 0; e < col.len; e++) b[col.ind[e]] += col.val[e] * h;
    };
    if (lv < x.nc)
      add_column(lv, -(newst == KLV_AT_LOWER ? lo[lv] : newst == KLV_AT_UPPER ? up[lv] : 0.0));
    if (ent < x.nc)
      add_column(ent, ent_old == KLV_AT_LOWER ? lo[ent] : ent_old == KLV_AT_UPPER ? up[ent] : 0.0);
  }
  svec_packed ecol{0, nullptr, nullptr};
  lp_column_view(lp, ent, &ecol);
  // The dual record's bias weights follow every exchange; their update
  // needs the solved entering column, which is then made with the spike.
  dual_work *dw = lp->dual_work;
  price_bias_record *bias = dw && (dw->bias.mode == 1 || dw->bias.mode == 6) &&
                                    dw->bias.count == x.m && dw->bias.weights
                                ? &dw->bias
                                : nullptr;
  if (bias)
    lu_ftran_sparse_spike(x.f(), &x.alpha, &ecol, clock);
  else
    lu_compute_spike(x.f(), &ecol, clock);
  // Row r of the inverse came from a singleton row: the leaving position's
  // row eta is the unit vector of its pivot.
  if (singleton) lu_set_unit_kept_row(x.f(), r);
  int st = lu_update_after_pivot(env, lp, r, lv, rho_a);
  if (st && st != LUSTAT_REPAIRED) return st;
  if (bias && st == 0 && lp->factor->update_count > 0)
    price_bias_update_pivot(bias, lp, r, ent, &x.alpha, x.rho.len, clock);
  if (st == LUSTAT_REPAIRED || lp->factor->update_count == 0) {
    // Refactorized (possibly with a repaired header): everything again.
    if (int s2 = basis_build_position_map(env, lp)) return s2;
    if (dual) x.load_basic_bounds();
    x.compute_duals();
    x.p1_setup_all(tol);
    if (b) {
      dxover_basic_rhs(lp, lo, up, x.b, clock);
      std::memcpy(b, x.rhs_tmp, sizeof(double) * (size_t)x.m);
    }
    if (!dual && x.hidden1054 > 1) return pxover_sort_shifts(env, lp);
    return 0;
  }
  if (step != 0.0) {
    const double u = dir == XOVER_INCREASE ? -step : step;
    for (int e = 0; e < prow.nnz; e++) dj[prow.ind[e]] += u * prow.val[prow.ind[e]];
  }
  if (lv < x.ns) {
    if (lv < x.nc && x.fixed(lv)) {
      dj[lv] = BASIC_DJ;
    } else {
      const double lval = dir == XOVER_INCREASE ? step + t : t - step;
      dj[lv] = newst == KLV_AT_UPPER ? -lval : lval;
    }
  }
  dj[ent] = 0.0;
  xover_dual_refresh_values(lp, count2, count1, clock, step, tol);
  return 0;
}

}  // namespace

int pxover_dual_move(klvenv *env, klvlp *lp, int dir, int entering, int r, int *status,
                     double step, double t, int *header, int *posmap, double *cB, double *lower_B,
                     double *upper_B, int count2, const double *lo, const double *up, const int *q,
                     int count1, int singleton) {
  return dual_move(env, lp, dir, entering, r, status, step, t, header, posmap, cB, lower_B,
                   upper_B, count2, lo, up, q, count1, singleton, nullptr);
}

int dxover_dual_move(klvenv *env, klvlp *lp, int dir, int entering, int r, int *status,
                     double step, double t, int *header, int *posmap, double *cB, double *lower_B,
                     double *upper_B, int count2, const double *lo, const double *up, int count1,
                     int singleton, double *b) {
  return dual_move(env, lp, dir, entering, r, status, step, t, header, posmap, cB, lower_B,
                   upper_B, count2, lo, up, nullptr, count1, singleton, b);
}

void xover_empty_kept_spike(lu_factor *f) {
  if (f) lu_dispatch(f, [](auto *t) { t->spike.len = 0; });
}

int dxover_dual_step(klvenv *env, klvlp *lp, int count, const double *cand_ratio,
                     const double *cand_piv, const int *cand_var, double bound, double t, int dir,
                     double *cB, double *lower_B, double *upper_B, int *status, int *header,
                     int *posmap, const double *lo, const double *up, double *step, int singleton,
                     double *b, int trial) {
  // A spike kept from an earlier solve is not this step's entering column.
  if (lp) xover_empty_kept_spike(lp->factor);
  auto move = [&](int entering, double stp, int count2) {
    xover_record &x = rec(lp);
    const int r = x.leave_pos;
    x.enter = entering;
    return x.dual_mode ? dxover_dual_move(env, lp, dir, entering, r, status, stp, t, header, posmap,
                                          cB, lower_B, upper_B, count2, lo, up, count, singleton, b)
                       : pxover_dual_move(env, lp, dir, entering, r, status, stp, t, header, posmap,
                                          cB, lower_B, upper_B, count2, lo, up, x.q, count,
                                          singleton);
  };
  const double tp = dir == XOVER_INCREASE ? t + bound : t - bound;
  if ((t >= 0 && tp <= 0) || (t <= 0 && tp >= 0)) {
    // The shift reaches zero within the bound: a dual push.
    *step = std::fabs(t);
    if (trial) return 0;
    return move(-1, std::fabs(t), 0);
  }
  if (count == 0) return SPLX_UNSTABLE;
  xover_record &x = rec(lp);
  double stp = 0, piv = 0;
  int c2 = 0;
  const int ent = xover_dual_choose(count, cand_ratio, cand_piv, cand_var, x.pass2, bound, &stp,
                                    &piv, &c2, x.clock);
  const double vmax = piv >= 0.1 ? piv : svec_indexed_max_abs(&x.prow, x.clock);
  if (ent < 0 || piv < 1e-8 || piv / vmax < 1e-8) return SPLX_UNSTABLE;
  // A candidate slightly below zero (within the tolerance) gives a negative
  // ratio; a negative step would move the shift away from zero and the other
  // reduced costs of the row against their bounds, so the step is 0 then.
  if (stp < 0.0) stp = 0.0;
  *step = stp;
  if (trial) return 0;
  return move(ent, stp, c2);
}

namespace {

// The push loop of both crossovers over the dual superbasic set (see
// pxover_dual_push and dxover_dual_push for the differences).
int dual_push(klvenv *env, klvlp *lp, const double *lo, const double *up, const int *q, double *b,
              int *stopped, bool dual) {
  xover_record &x = rec(lp);
  splx_state *s = lp->splx;
  detclock *clock = x.clock;
  if (x.display)
    timer_start(env, &x.timer);
  else
    timer_clear(&x.timer);
  s->crossover_phase = 2;
  splx_indexset &ds = s->dsuper;
  const int T = ds.size;
  if (x.display && T >= 1) {
    if (T == 1)
      msg_printf(env, env->chan_results, "  Dual:  Fixing 1 variable.\n");
    else
      msg_printf(env, env->chan_results, "  Dual:  Fixing %lld variables.\n", (long long)T);
    env_flush_std_channels(env);
  }
  // On every way out the factor keeps no spike of the push.
  struct spike_guard {
    klvlp *lp;
    ~spike_guard() { xover_empty_kept_spike(lp->factor); }
  } spike_end{lp};
  xover_singleton_rows(lp, x.row_of_pos, x.coef_of_row, x.row_count, clock);
  if (!dual && x.hidden1054 >= 2) {
    if (int st = pxover_sort_shifts(env, lp)) return st;
  }
  const double tol = x.mark_tol;
  int cnt = 0;
  double bnd = NOSTEP;
  // Pivot row of the position in the record, first pass in direction dir.
  auto first_pass = [&](int dir) {
    x.pivot_row();
    xover_dual_ratio(&x.prow, x.dj, x.markA, x.markB, dir, &cnt, tol, &bnd, x.cand, x.crat,
                     x.cpiv, clock);
  };
  auto step_in = [&](double t, int dir, double *stp, int singleton, int trial) {
    return dxover_dual_step(env, lp, cnt, x.crat, x.cpiv, x.cand, bnd, t, dir, s->cB, s->basic_lb,
                            s->basic_ub, s->cstatus, s->head, s->head_pos, lo, up, stp, singleton,
                            b, trial);
  };
  int64_t k0 = T - 1, k = k0, c = k0;
  const int r0 = x.repairs();
  int64_t ffix = x.factorizations();
  int result = 0;
  int64_t tried = 0;
  splx_work *wk = lp->splx_work;
  while (k >= 0 && c >= 0 && c < ds.size) {
    const int r = ds.items[c];
    const double t = ds.values[c];
    const int lv = s->head[r];
    const int rit = x.repairs();
    x.leave_pos = r;
    x.leave = lv;
    x.enter = -1;
    if (wk) {
      wk->leaving_pos = r;
      wk->leave = lv;
      wk->enter = -1;
    }
    const int singleton = x.row_of_inverse(r);
    int dir;
    bool free_choice;
    if (!dual) {
      double W = 0.0;
      for (int e = 0; e < x.rho.len; e++) W += x.rho.val[e] * x.rhs1[x.rho.ind[e]];
      if (lv < x.ns) {
        if (q[lv] == KLV_AT_LOWER && t < 0)
          W -= 1.0;
        else if (q[lv] == KLV_AT_UPPER && t > 0)
          W += 1.0;
        else if (q[lv] == KLV_FREE_SUPER)
          W += t < 0 ? -1.0 : t > 0 ? 1.0 : 0.0;
      }
      free_choice = x.eprhs >= std::fabs(W);
      if (free_choice)
        dir = t > 0 ? XOVER_DECREASE : XOVER_INCREASE;
      else
        dir = W > 0 ? XOVER_DECREASE : XOVER_INCREASE;
    } else {
      const double bd = t < 0 ? s->basic_ub[r] : s->basic_lb[r];
      double g = -bd, h = 0.0;
      for (int e = 0; e < x.rho.len; e++) {
        g += x.rho.val[e] * b[x.rho.ind[e]];
        h += x.rho.val[e] * x.rhs1[x.rho.ind[e]];
      }
      free_choice = x.eprhs >= std::fabs(h) && x.eprhs >= std::fabs(g);
      if (free_choice) {
        dir = t > 0 ? XOVER_DECREASE : XOVER_INCREASE;
      } else {
        double e = NOSTEP;
        const double sv = x.start_value(lv);
        if (lv >= x.nc)
          e = sv;
        else if (finite_lo(lo[lv]) || finite_up(up[lv]))
          e = std::min(finite_lo(lo[lv]) ? sv - lo[lv] : NOSTEP,
                       finite_up(up[lv]) ? up[lv] - sv : NOSTEP);
        if (std::fabs(h) < x.eprhs) h = 0.0;
        dir = g / 10000.0 + h > 0 ? XOVER_DECREASE : XOVER_INCREASE;
        const int dir2 = g / 1e10 + h > 0 ? XOVER_DECREASE : XOVER_INCREASE;
        if (dir2 != dir) {
          if (e > 1e-5 && t > 0 && t < 1e-4) {
            dir = XOVER_DECREASE;
          } else if (e > 1e-5 && t < 0 && t > -1e-4) {
            dir = XOVER_INCREASE;
          } else {
            double si = 0, sd = 0;
            first_pass(XOVER_INCREASE);
            const int ri = step_in(t, XOVER_INCREASE, &si, singleton, 1);
            first_pass(XOVER_DECREASE);
            const int rd = step_in(t, XOVER_DECREASE, &sd, singleton, 1);
            if (ri)
              dir = XOVER_DECREASE;
            else if (rd)
              dir = XOVER_INCREASE;
            else
              dir = std::fabs(si) < std::fabs(sd) ? XOVER_INCREASE : XOVER_DECREASE;
          }
        }
      }
    }
    double step = 0;
    first_pass(dir);
    result = step_in(t, dir, &step, singleton, 0);
    if (result == SPLX_UNSTABLE && free_choice) {
      x.enter = -1;
      if (wk) wk->enter = -1;
      const int other = dir == XOVER_INCREASE ? XOVER_DECREASE : XOVER_INCREASE;
      first_pass(other);
      result = step_in(t, other, &step, singleton, 0);
    }
    if (result == 11 || result == 13 || result == 25) return result;
    if (result != 0) {
      splx_indexset_swap(&ds, (int)(c - k), (int)c);
      if (result != SPLX_UNSTABLE) return result;
      result = 0;
    } else {
      const bool exchanged = x.enter >= 0;
      x.counts[exchanged ? 3 : 2]++;
      c--;
      // The rows of the entering column no longer serve as unit rows.
      if (exchanged) x.singleton_clear_column(x.enter);
    }
    tried++;
    if (!dual && x.display && tried % 1000 == 0) env_flush_std_channels(env);
    int fst = 0;
    if (x.frame(k0 - k, k, k0, &ffix, false, &fst)) {
      if (lp->factor && lp->factor->update_count > 0) {
        if (int st = x.factor(1)) return st;
      }
      *stopped = 1;
      if (fst) return fst;
      break;
    }
    if (x.repairs() > rit) {
      xover_singleton_rows(lp, x.row_of_pos, x.coef_of_row, x.row_count, clock);
      const int64_t T2 = ds.size;
      k0 = k = c = T2 - 1;
      if (x.repairs() - r0 > std::max(0.2 * (double)(T2 - 1), 100.0)) {
        msg_printf(env, env->chan_results, "Dual singularity.\n");
        break;
      }
      continue;
    }
    k--;
  }
  if (x.display) {
    if (x.counts[2] + x.counts[3] > 0)
      msg_printf(env, env->chan_results, "  Dual:  Pushed %lld, exchanged %lld.\n",
                 (long long)x.counts[2], (long long)x.counts[3]);
    else
      msg_printf(env, env->chan_results, "  Dual:  Fixed no variables.\n");
    env_flush_std_channels(env);
  }
  if (*stopped && !dual) xover_write_duals(lp, clock);
  return result;
}

}  // namespace

int pxover_dual_push(klvenv *env, klvlp *lp, const double *lo, const double *up, double *rhs,
                     const int *q, int *stopped) {
  return dual_push(env, lp, lo, up, q, nullptr, stopped, false);
}

int dxover_dual_push(klvenv *env, klvlp *lp, double *b, int *stopped) {
  xover_record &x = rec(lp);
  return dual_push(env, lp, x.lo, x.up, x.q, b, stopped, true);
}

// ---------------------------------------------------------------- primal crossover

int crossover_primal(klvenv *env, klvlp *lp, int *stopped) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus || !lp->splx->xB)
    return KLVERR_NO_PROBLEM;
  splx_state *s = lp->splx;
  const xover_phase_scope restore(s);
  xover_record x(env, lp);
  xover_attach attach(lp, &x);
  xover_records recs(env, lp);
  x.mark_tol = dual_mark_tolerance(env);
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  if (display) msg_printf(env, env->chan_results, "\nPrimal crossover.\n");
  if (splx_work *wk = lp->splx_work) {
    const double floor = param_int(env, KLV_PARAM_NUMERICALEMPHASIS) ? 0.9 : 0.1;
    if (wk->markowitz < floor) wk->markowitz = floor;
  }
  if (x.alloc()) {
    msg_printf(env, env->chan_warning, "Not enough memory for standard crossover.\n");
    env_flush_std_channels(env);
    return 0;
  }
  detclock *clock = x.clock;
  xover_start_djs(lp, x.dstart, clock);
  int st = pxover_basic_solution(env, lp, s->cB, x.lo, x.up, x.b, 0);
  if (st) return st;
  st = pxover_primal_push(env, lp, s->cB, x.lo, x.up, x.dstart, stopped);
  if (st || *stopped) {
    if (*stopped) lu_invalidate_factor(env, lp);
    return st;
  }
  if (lp->factor->update_count > 0) {
    if ((st = x.factor(1))) return st;
    x.solve_basic(x.lo, x.up, x.b);
  }
  // Dual set-up: start values of the point reached, the statuses that
  // leaving variables take, and bound shifts where a basic value lies
  // outside its bounds.
  const int n = x.n, nc = x.nc, ns = x.ns, m = x.m;
  lp_warmstart *ws = lp->warmstart;
  double *colx = ws ? ws->x : nullptr;
  double *rowx = ws ? ws->slack : nullptr;
  for (int j = 0; j < n; j++) {
    const int stj = s->cstatus[j];
    if (stj == KLV_BASIC) continue;
    const double v = stj == KLV_AT_LOWER ? x.lo[j] : stj == KLV_AT_UPPER ? x.up[j] : 0.0;
    if (colx) colx[j] = v;
    x.q[j] = stj == KLV_AT_UPPER     ? KLV_AT_UPPER
             : stj == KLV_FREE_SUPER ? KLV_FREE_SUPER
                                     : KLV_AT_LOWER;
  }
  if (rowx)
    for (int i = 0; i < m; i++) rowx[i] = 0.0;
  for (int j = n; j < nc; j++) {
    const int stj = s->cstatus[j];
    if (stj == KLV_BASIC) continue;
    const int i = x.row_of(j);
    const double v = stj == KLV_AT_LOWER ? x.lo[j] : stj == KLV_AT_UPPER ? x.up[j] : 0.0;
    if (rowx && i >= 0) rowx[i] = v;
    x.q[j] = stj == KLV_AT_UPPER     ? KLV_AT_UPPER
             : stj == KLV_FREE_SUPER ? KLV_FREE_SUPER
                                     : KLV_AT_LOWER;
  }
  for (int j = nc; j < ns; j++) x.q[j] = KLV_AT_LOWER;
  const double tq = param_dbl(env, KLV_PARAM_EPRHS) / 10.0;
  int64_t shifted = 0;
  // The shifts stay in the primal pricing record's working bounds (it keeps
  // bounds for the logicals too: a slack's shift of its row's right-hand
  // side is its own lower bound moved to its value), counted there as bound
  // shifts, for the primal simplex to take back at its next verdict.
  pricing_shifts keep(lp);
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    const double v = s->xB[p];
    if (j < nc) {
      if (j < n) {
        if (colx) colx[j] = v;
      } else if (rowx && x.row_of(j) >= 0) {
        rowx[x.row_of(j)] = v;
      }
      double &l = x.lo[j], &u = x.up[j];
      if (finite_lo(l) && v < l - 1e-10) {
        s->xB[p] = std::max(-1e17, v);
        x.q[j] = KLV_AT_LOWER;
        l = l - (l - s->xB[p]);
        shifted++;
        keep.lower(j, l);
      } else if (finite_up(u) && v > u + 1e-10) {
        s->xB[p] = std::min(1e17, v);
        x.q[j] = KLV_AT_UPPER;
        u = u + (s->xB[p] - u);
        shifted++;
        keep.upper(j, u);
      } else {
        const double a = v - l, c = u - v, dj = x.dstart[j];
        bool lower_side;
        if (dj > 0 && a <= c)
          lower_side = true;
        else if (dj < 0 && a >= c)
          lower_side = false;
        else {
          const double e = std::min(a, c);
          if (dj > 0 && dj >= e)
            lower_side = true;
          else if (dj < 0 && -dj >= e)
            lower_side = false;
          else
            lower_side = a <= c;
        }
        if (!finite_lo(l) && !finite_up(u))
          x.q[j] = KLV_FREE_SUPER;
        else if (lower_side)
          x.q[j] = tq > a ? KLV_AT_LOWER : KLV_FREE_SUPER;
        else
          x.q[j] = tq > c ? KLV_AT_UPPER : KLV_FREE_SUPER;
      }
    } else {
      const int i = x.row_of(j);
      if (rowx && i >= 0) rowx[i] = v;
      if (j < ns) {
        if (v < -1e-10) {
          x.q[j] = KLV_AT_LOWER;
          shifted++;
          if (rowx && i >= 0) rowx[i] = 0.0;
          if (i >= 0) x.b[i] -= x.row_coef(j) * v;
          keep.lower(j, std::max(-1e17, v));
        } else {
          x.q[j] = tq > v ? KLV_AT_LOWER : KLV_FREE_SUPER;
        }
      } else if (std::fabs(v) > 1e-10) {
        if (rowx && i >= 0) rowx[i] = 0.0;
        shifted++;
        if (i >= 0) x.b[i] -= x.row_coef(j) * v;
      }
    }
  }
  if (colx && rowx) splx_indexset_scatter(&s->psuper, lp, colx, rowx, clock);
  // An artificial's shift stays with the crossover's own right-hand side:
  // the primal simplex holds artificials at zero.
  (void)shifted;
  keep.commit();
  // The dual work runs on a dual record of its own: the primal pricing
  // record leaves the problem until the crossover returns.
  recs.take_primal();
  if ((st = recs.make_dual())) return st;
  // Dual work: the row-wise copy, the factor, the weights of the search.
  if ((st = x.build_rows())) return st;
  const int r1 = x.repairs();
  if (!lp_has_factor(lp) || lp->factor->update_count > 0) {
    if ((st = x.factor(1))) return st;
  }
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    const double v = s->xB[p];
    double delta;
    if (j < nc)
      delta =
          (!finite_lo(x.lo[j]) && !finite_up(x.up[j])) ? INF : std::min(v - x.lo[j], x.up[j] - v);
    else
      delta = v;
    x.wts[p] = -std::min(INF, std::max(1e-13, std::fabs(delta))) /
               std::min(INF, std::max(1e-13, std::fabs(x.dstart[j])));
  }
  // Threshold search over the cost shifts.
  const double epopt = x.epopt;
  double best = NOSTEP, best_theta = -1.0, theta = -1.0;
  bool last_best = false;
  for (;;) {
    if ((st = pxover_set_shifts(env, lp, x.dstart, x.wts, theta, epopt))) return st;
    x.compute_duals();
    const double R = pxover_dual_measure(lp, 1, x.lo, x.up, x.b, x.q, clock);
    last_best = R < best;
    if (last_best) {
      best = R;
      best_theta = theta;
    }
    if (theta <= -999999.9999999999) break;
    if (x.dual_feasible(epopt)) break;
    theta = theta > -10.0 ? theta * 3.17 : theta * 10.0;
  }
  // Thinning of a large shift set by a bisection on the shift magnitudes.
  if (!last_best) {
    if ((st = pxover_set_shifts(env, lp, x.dstart, x.wts, best_theta, epopt))) return st;
    x.compute_duals();
  }
  splx_indexset &ds = s->dsuper;
  if (ds.size > 100) {
    for (int p = 0; p < m; p++) x.wts[p] = 0.0;
    double lw = NOSTEP, hw = 0.0;
    for (int k = 0; k < ds.size; k++) {
      const double a = std::fabs(x.dstart[s->head[ds.items[k]]]);
      x.wts[ds.items[k]] = a;
      lw = std::min(lw, a);
      hw = std::max(hw, a);
    }
    // The lower end of the bisection stands just below the smallest member:
    // the sets tried are those above a value, and the set kept when every
    // step is rejected must still hold the smallest shifts.
    lw = std::max(0.0, lw - 1e-10);
    int64_t nbad = 0, ngood = ds.size;
    double P = best;
    for (;;) {
      const double sm = std::sqrt(lw * hw);
      if ((st = pxover_set_shifts(env, lp, x.dstart, x.wts, sm, epopt))) return st;
      x.compute_duals();
      const double R = pxover_dual_measure(lp, 1, x.lo, x.up, x.b, x.q, clock);
      const bool feas = x.dual_feasible(epopt);
      if (feas) P = 0.0;
      if (feas || R <= 1.01 * P) {
        lw = sm;
        ngood = ds.size;
        if (hw > 2 * sm && nbad + 100 < ngood) continue;
        break;
      }
      hw = sm;
      nbad = ds.size;
      if (sm > 2 * lw && nbad + 100 < ngood) continue;
      if ((st = pxover_set_shifts(env, lp, x.dstart, x.wts, lw, epopt))) return st;
      x.compute_duals();
      break;
    }
  }
  // The dual push, its shifts ordered by the dual record's bias weights of
  // the basis positions, computed afresh for the current factor.
  x.p1_setup_all(x.mark_tol);
  if (dual_work *dw = lp->dual_work) {
    price_bias_change_mode(&dw->bias, 0, clock);
    price_bias_init_dual(&dw->bias, lp, clock);
    if (dw->bias.count == m && dw->bias.estimates) x.bias = dw->bias.estimates;
  }
  if (x.repairs() <= r1) {
    st = pxover_dual_push(env, lp, x.lo, x.up, x.b, x.q, stopped);
    if (!st && !*stopped && lp->factor->update_count > 0) st = x.factor(1);
  }
  // Exit: the basic solution of the basis reached, duals and reduced costs
  // in the state, the shift set emptied.
  if (!st && !*stopped) {
    splx_indexset_clear(&ds, clock);
    ds.removals = 0;
    // The basic solution of the basis reached at the problem's own bounds
    // and right-hand side (the shifts of the set-up were for the dual work).
    x.reset_bounds();
    x.solve_basic(x.lo, x.up, x.b);
    x.compute_duals();
    for (int j = 0; j < x.na; j++) s->d[j] = x.dj[j];
    x.end_check(true);
  } else {
    splx_indexset_clear(&ds, clock);
    ds.removals = 0;
  }
  env_flush_std_channels(env);
  if (*stopped) lu_invalidate_factor(env, lp);
  return st;
}

// ---------------------------------------------------------------- dual crossover

int crossover_dual(klvenv *env, klvlp *lp, int *stopped) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus || !lp->splx->xB)
    return KLVERR_NO_PROBLEM;
  splx_state *s = lp->splx;
  const xover_phase_scope restore(s);
  xover_record x(env, lp);
  xover_attach attach(lp, &x);
  xover_records recs(env, lp);
  x.dual_mode = true;
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  if (display) msg_printf(env, env->chan_results, "\nDual crossover.\n");
  // The dual record's optimality tolerance, tightened one step, is the
  // tolerance of the dual marks and of the dual ratio test.
  if (dual_work *dw = lp->dual_work) {
    if (!(dw->opt_tol > 0)) dw->opt_tol = param_dbl(env, KLV_PARAM_EPOPT);
    dual_tighten_tolerance(&dw->opt_tol);
    dw->dual_tol = dw->opt_tol;
    x.mark_tol = dw->opt_tol;
  } else {
    x.mark_tol = dual_mark_tolerance(env);
  }
  if (splx_work *wk = lp->splx_work) {
    const double floor = param_int(env, KLV_PARAM_NUMERICALEMPHASIS) ? 0.9 : 0.1;
    if (wk->markowitz < floor) wk->markowitz = floor;
  }
  if (x.alloc()) {
    msg_printf(env, env->chan_warning, "Not enough memory for standard crossover.\n");
    env_flush_std_channels(env);
    return 0;
  }
  detclock *clock = x.clock;
  xover_start_djs(lp, x.dstart, clock);
  int st = x.build_rows();
  if (st) return st;
  const int r0 = x.repairs();
  if (x.factor_stale()) {
    if ((st = x.factor(0))) return st;
  }
  // The dual side: costs with the shifts of the dual superbasic set, duals,
  // reduced costs, phase-1 marks, the two right-hand sides.
  x.load_basic_bounds();
  x.compute_duals();
  x.p1_setup_all(x.mark_tol);
  dxover_basic_rhs(lp, x.lo, x.up, x.b, clock);
  std::memcpy(x.bb, x.rhs_tmp, sizeof(double) * (size_t)x.m);
  st = dxover_dual_push(env, lp, x.bb, stopped);
  if (st || *stopped) {
    if (*stopped) lu_invalidate_factor(env, lp);
    splx_indexset_clear(&s->psuper, clock);
    s->psuper.removals = 0;
    return st;
  }
  // The duals of the point reached, from a fresh factor when the pushes
  // exchanged columns (pushes without an exchange move them too).
  if (lp->factor->update_count > 0 && (st = x.factor(1))) return st;
  x.compute_duals();
  // The dual point reached goes to the warm start, and the reduced costs of
  // the primal side are read back from it.
  xover_write_duals(lp, clock);
  xover_start_djs(lp, x.dstart, clock);
  // The primal side runs on a primal pricing record of its own (working
  // bounds the problem's), freed when the crossover returns.
  if ((st = recs.make_primal())) return st;
  splx_primal_load_bounds(lp);
  if ((st = dxover_primal_setup(env, lp, x.lo, x.up, x.b, 0, x.dstart, x.costs, x.q))) return st;
  // The dual record leaves the problem while the primal push runs.
  recs.take_dual();
  splx_indexset_clear(&s->dsuper, clock);
  s->dsuper.removals = 0;
  for (int p = 0; p < x.m; p++) s->cB[p] = s->head[p] < x.n ? x.sense * x.cost(s->head[p]) : 0.0;
  st = dxover_primal_push(env, lp, x.lo, x.up, x.dstart, x.costs, x.q, stopped);
  // The basic costs of the basis reached (the push does not keep them).
  x.load_primal_costs();
  if (!st && !*stopped) {
    if (lp->factor->update_count > 0) {
      if ((st = x.factor(1)) == 0) x.solve_basic(x.lo, x.up, x.b);
    }
    if (!st && x.repairs() > r0) xover_start_djs(lp, x.dstart, clock);
  }
  if (!st && !*stopped) {
    // The reduced costs the basic variables keep become cost shifts of the
    // dual simplex that follows.
    for (int p = 0; p < x.m && !st; p++) {
      const int j = s->head[p];
      double v = x.dstart[j];
      if (j >= x.nc) {
        if (v < 0) v = 0.0;
      } else if ((v < 0 && !finite_up(x.up[j])) || (v > 0 && !finite_lo(x.lo[j]))) {
        v = 0.0;
      }
      if (std::fabs(v) > 2e-10) {
        st = splx_indexset_put(env, &s->dsuper, p, std::clamp(v, -1e17, 1e17));
        if (st) {
          splx_indexset_clear(&s->dsuper, clock);
          s->dsuper.removals = 0;
        }
      }
    }
    // Without shifts left the reduced costs of the true costs decide.
    if (!st && s->dsuper.size == 0) x.compute_duals();
    if (!st && lp->warmstart && lp->warmstart->pi)
      std::memcpy(s->y, lp->warmstart->pi, sizeof(double) * (size_t)x.m);
  }
  splx_indexset_clear(&s->psuper, clock);
  s->psuper.removals = 0;
  if (!st && !*stopped) {
    x.solve_basic(x.lo, x.up, x.b);
    x.end_check(s->dsuper.size == 0);
  }
  env_flush_std_channels(env);
  if (*stopped) lu_invalidate_factor(env, lp);
  return st;
}
