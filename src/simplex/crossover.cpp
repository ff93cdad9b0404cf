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
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/indexset.h"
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
  if (tol > 1.000001e-7)
    tol = std::max(1e-7, tol / 10.0);
  else if (tol > 1.0001e-9)
    tol = std::max(1e-9, tol / 4.64);
  else if (tol > 1.01e-11)
    tol = tol / 2.0 + 5e-12;
  else
    tol = tol / 1.01;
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

// ---------------------------------------------------------------- work record

namespace {

struct xover {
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
  double *rhs_tmp = nullptr;
  double *bb = nullptr;    // dual crossover: the ordinary basic right-hand side
  bool dual_mode = false;  // the record serves the dual crossover
  // Tolerance of the dual phase-1 marks and of the dual ratio test: a
  // reduced cost down to -mark_tol counts as feasible and blocks a dual step
  // (the ratio test's relaxed bound lets it reach -mark_tol at most).  Both
  // must be the same: a reduced cost marked infeasible is not a candidate,
  // so with marks tighter than the ratio test a reduced cost a rounding error
  // below zero could be driven far below it.
  double mark_tol = 1e-7;
  int64_t *rbeg = nullptr;
  int *rind = nullptr;
  double *rval = nullptr;
  svec_indexed alpha{};
  svec_packed rho{};
  svec_indexed prow{};
  void *block = nullptr;
  void *rblock = nullptr;
  clock_timer timer{};

  xover(klvenv *e, klvlp *p) : env(e), lp(p), d(p->data), s(p->splx), clock(env_clock(e)) {}
  ~xover() {
    svec_indexed_free(env, &alpha);
    svec_packed_free(env, &rho);
    svec_indexed_free(env, &prow);
    env_free_and_null(env, rblock);
    env_free_and_null(env, block);
  }
  xover(const xover &) = delete;
  xover &operator=(const xover &) = delete;

  lu_factor *f() const { return lp->factor; }
  double cost(int j) const { return j < n ? d->obj[j] : 0.0; }
  bool is_column(int j) const { return j < nc; }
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
  int pos(int j) const { return s->head_pos && j < na ? s->head_pos[j] : -1; }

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
                       {8, m},   {4, na},  {4, m},   {8, m},   {4, big}, {8, m},  {8, m}}))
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
    for (int j = 0; j < na; j++) {
      dstart[j] = dj[j] = p1[j] = 0.0;
      q[j] = markA[j] = markB[j] = inrow[j] = 0;
    }
    for (int i = 0; i < m; i++) rhs1[i] = rho_dense[i] = w[i] = wts[i] = 0.0;
    if (svec_indexed_alloc(env, &alpha, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    if (svec_packed_alloc(env, &rho, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    if (svec_indexed_alloc(env, &prow, na > 0 ? na : 1)) return KLVERR_NO_MEMORY;
    // Working bounds and right-hand side start as the problem's.
    reset_bounds();
    detclock_charge(clock, 6 * (uint64_t)na + 6 * (uint64_t)m);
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

  // ------------------------------------------------------------ basic solution

  void classify(int p) {
    const int j = s->head[p];
    const double x = s->xB[p];
    double *lB = s->basic_lb, *uB = s->basic_ub;
    lB[p] = -INF;
    uB[p] = INF;
    if (j < nc) {
      if (finite_lo(lo[j]) && lo[j] > x) {
        w[p] = -1.0;
        uB[p] = lo[j];
      } else if (finite_up(up[j]) && x > up[j]) {
        w[p] = 1.0;
        lB[p] = up[j];
      } else {
        w[p] = 0.0;
        lB[p] = lo[j];
        uB[p] = up[j];
      }
    } else if (x < 0) {
      w[p] = -1.0;
      uB[p] = 0.0;
    } else if (j < ns) {
      w[p] = 0.0;
      lB[p] = 0.0;
    } else if (x > 0) {
      w[p] = 1.0;
      lB[p] = 0.0;
    } else {
      w[p] = 0.0;
      lB[p] = uB[p] = 0.0;
    }
  }

  // rhs_tmp := b minus the nonbasic columns at their bounds and the
  // superbasic variables at their values; x_B := B^-1 rhs_tmp.
  void recompute_xB() {
    std::memcpy(rhs_tmp, b, sizeof(double) * (size_t)m);
    uint64_t work = (uint64_t)m;
    auto subtract = [&](int j, double v) {
      if (v == 0.0) return;
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      for (int e = 0; e < col.len; e++) rhs_tmp[col.ind[e]] -= col.val[e] * v;
      work += 2 * (uint64_t)(col.len > 0 ? col.len : 0);
    };
    for (int j = 0; j < nc; j++) {
      if (status(j) == KLV_AT_LOWER && lo[j] != 0.0 && finite_lo(lo[j])) subtract(j, lo[j]);
      if (status(j) == KLV_AT_UPPER && finite_up(up[j])) subtract(j, up[j]);
    }
    const splx_indexset &ps = s->psuper;
    for (int k = 0; k < ps.size; k++) subtract(ps.items[k], ps.values[k]);
    lu_ftran_dense(f(), s->xB, rhs_tmp, clock);
    for (int p = 0; p < m; p++) classify(p);
    detclock_charge(clock, work + 2 * (uint64_t)m);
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

  int primal_basic_solution(int mode) {
    if (factor_stale()) {
      int st = factor(mode);
      if (st) return st;
    }
    recompute_xB();
    load_primal_costs();
    return 0;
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

  // Mode 1: dual infeasibility of the nonbasic variables plus that of the
  // shifts by their prepared statuses; other modes: the dual objective.
  double dual_measure(int mode) const {
    if (mode == 1) {
      double sum = 0.0;
      for (int j = 0; j < ns; j++) {
        const int st = status(j);
        if (st == KLV_BASIC || (j < nc && fixed(j))) continue;
        if (st == KLV_FREE_SUPER)
          sum += std::fabs(dj[j]);
        else if (dj[j] < 0)
          sum -= dj[j];
      }
      const splx_indexset &ds = s->dsuper;
      for (int k = 0; k < ds.size; k++) {
        const int j = s->head[ds.items[k]];
        if (j >= ns) continue;
        const double t = ds.values[k];
        if (q[j] == KLV_FREE_SUPER)
          sum += std::fabs(t);
        else if (q[j] == KLV_AT_LOWER && t < 0)
          sum -= t;
        else if (q[j] == KLV_AT_UPPER && t > 0)
          sum += t;
      }
      return sum;
    }
    double sum = 0.0;
    for (int i = 0; i < m; i++) sum += s->y[i] * b[i];
    for (int j = 0; j < nc; j++) {
      if (fixed(j) || status(j) == KLV_BASIC) continue;
      if (status(j) == KLV_AT_UPPER && finite_up(up[j])) sum -= dj[j] * up[j];
      if (status(j) == KLV_AT_LOWER && finite_lo(lo[j])) sum += dj[j] * lo[j];
    }
    const splx_indexset &ds = s->dsuper;
    for (int k = 0; k < ds.size; k++) {
      const int j = s->head[ds.items[k]];
      if (j >= nc) continue;
      if (q[j] == KLV_AT_LOWER && finite_lo(lo[j])) sum += lo[j] * ds.values[k];
      if (q[j] == KLV_AT_UPPER && finite_up(up[j])) sum += up[j] * ds.values[k];
    }
    return sense * sum;
  }

  // Refills the dual superbasic set with the positions whose weight is above
  // the threshold and whose start reduced cost is above the tolerance.
  int set_shifts(double threshold, double tol, const double *weight) {
    splx_indexset_clear(&s->dsuper, clock);
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      const double v = dstart[j];
      if (weight[p] > threshold && std::fabs(v) > tol) {
        int st = splx_indexset_put(env, &s->dsuper, p, std::clamp(v, -1e17, 1e17));
        if (st) {
          splx_indexset_clear(&s->dsuper, clock);
          s->dsuper.removals = 0;
          return st;
        }
      }
    }
    detclock_charge(clock, 2 * (uint64_t)m);
    return 0;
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
  void rhs_subtract_column(int j, double amount) {
    if (amount == 0.0) return;
    svec_packed col{0, nullptr, nullptr};
    lp_column_view(lp, j, &col);
    for (int e = 0; e < col.len; e++) rhs1[col.ind[e]] -= col.val[e] * amount;
    detclock_charge(clock, 2 * (uint64_t)(col.len > 0 ? col.len : 0));
  }
  void p1_refresh(int j, double tol) {
    if (j < 0 || j >= ns) return;
    const double old = p1[j];
    p1_setup(j, tol);
    rhs_subtract_column(j, p1[j] - old);
  }
  void p1_setup_all(double tol) {
    for (int i = 0; i < m; i++) rhs1[i] = 0.0;
    for (int j = 0; j < na; j++) {
      p1_setup(j, tol);
      rhs_subtract_column(j, p1[j]);
    }
    detclock_charge(clock, 2 * (uint64_t)na);
  }

  // Singleton rows of the basis: a row in which exactly one basic variable
  // has an entry gives the row of B^-1 at that variable's position directly.
  void singleton_rows() {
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
      const double inf = primal ? primal_infeasibility() : dual_measure(1);
      const double obj = primal ? primal_objective() : dual_measure(2);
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

  void write_primals();
  void write_duals();
  int primal_push(int *stopped);
  int primal_step(int dir, int e, double v, double bound, int count, double *step, bool trial);
  int dual_push(int *stopped);
  int dual_step(int r, double t, int dir, bool trial, double *step_out, bool *exchanged);
  void sort_superbasics();
  int primal_setup_dual(int recompute);
  int bulk_pass();
  double dual_primal_measure();
  void load_basic_bounds() {
    for (int p = 0; p < m; p++) {
      s->basic_lb[p] = lo[s->head[p]];
      s->basic_ub[p] = up[s->head[p]];
    }
  }
  // bb := b minus the nonbasic columns at their bounds and the superbasic
  // variables at their values.
  void basic_rhs(double *out) {
    std::memcpy(out, b, sizeof(double) * (size_t)m);
    auto subtract = [&](int j, double v) {
      if (v == 0.0) return;
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      for (int e = 0; e < col.len; e++) out[col.ind[e]] -= col.val[e] * v;
    };
    for (int j = 0; j < nc; j++) {
      if (status(j) == KLV_AT_LOWER && finite_lo(lo[j])) subtract(j, lo[j]);
      if (status(j) == KLV_AT_UPPER && finite_up(up[j])) subtract(j, up[j]);
    }
    const splx_indexset &ps = s->psuper;
    for (int k = 0; k < ps.size; k++) subtract(ps.items[k], ps.values[k]);
    detclock_charge(clock, 2 * (uint64_t)m + (uint64_t)nc);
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
};

// ---------------------------------------------------------------- write-back

void xover::write_primals() {
  lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->x || !ws->slack) return;
  for (int j = 0; j < n; j++) {
    const int st = status(j);
    ws->x[j] = st == KLV_AT_LOWER ? d->lb[j] : st == KLV_AT_UPPER ? d->ub[j] : 0.0;
  }
  for (int i = 0; i < m; i++) ws->slack[i] = 0.0;
  for (int j = n; j < nc; j++) {
    const int i = row_of(j), st = status(j);
    if (i >= 0) ws->slack[i] = st == KLV_AT_LOWER ? d->lb[j] : st == KLV_AT_UPPER ? d->ub[j] : 0.0;
  }
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    if (j < n)
      ws->x[j] = s->xB[p];
    else if (row_of(j) >= 0)
      ws->slack[row_of(j)] = s->xB[p];
  }
  splx_indexset_scatter(&s->psuper, lp, ws->x, ws->slack, clock);
  detclock_charge(clock, 2 * (uint64_t)(n + m));
}

void xover::write_duals() {
  lp_warmstart *ws = lp->warmstart;
  if (!ws || !ws->dj || !ws->pi) return;
  for (int j = 0; j < n; j++)
    ws->dj[j] = status(j) == KLV_BASIC ? 0.0 : status(j) == KLV_AT_UPPER ? -dj[j] : dj[j];
  for (int i = 0; i < m; i++) ws->pi[i] = s->y[i];
  const splx_indexset &ds = s->dsuper;
  for (int k = 0; k < ds.size; k++) {
    const int j = s->head[ds.items[k]];
    const double v = ds.values[k];
    if (j < n)
      ws->dj[j] = v;
    else if (row_of(j) >= 0)
      ws->pi[row_of(j)] = v * -row_coef(j);
  }
  detclock_charge(clock, 2 * (uint64_t)(n + m));
}

// ---------------------------------------------------------------- primal push

// Counting sort of the superbasic set by column length (longest first), so
// that the push, which starts from the last entry, takes short columns first.
void xover::sort_superbasics() {
  splx_indexset &ps = s->psuper;
  const int T = ps.size;
  if (m < 100 || T < 2) return;
  int *bucket = env_calloc_array<int>(env, m + 1);
  int *items = env_alloc_array<int>(env, T);
  double *vals = env_alloc_array<double>(env, T);
  if (bucket && items && vals) {
    auto key = [&](int j) {
      int len = j < nc ? d->matcnt[j] : 1;
      return std::min(m - 1, std::max(0, m - len));
    };
    for (int k = 0; k < T; k++) bucket[key(ps.items[k]) + 1]++;
    for (int i = 0; i < m; i++) bucket[i + 1] += bucket[i];
    for (int k = 0; k < T; k++) {
      int at = bucket[key(ps.items[k])]++;
      items[at] = ps.items[k];
      vals[at] = ps.values[k];
    }
    for (int k = 0; k < T; k++) {
      ps.items[k] = items[k];
      ps.values[k] = vals[k];
      ps.position[items[k]] = k;
    }
    detclock_charge(clock, 6 * (uint64_t)T + 2 * (uint64_t)m);
  }
  env_free(env, bucket);
  env_free(env, items);
  env_free(env, vals);
}

// One pass of pushes without factor updates: each superbasic variable whose
// column meets no row touched by an earlier move of the pass, and whose
// solved column meets no position changed by one, moves as far as it can
// without making the phase-1 or the objective measure worse beyond their
// tolerances; the moves use the factor of the basis at the start of the
// pass, and one refactorization ends it.
int xover::bulk_pass() {
  sort_superbasics();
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
  const double D = primal_infeasibility(), E = primal_objective();
  const double t1 = std::max(1e-10 * D, epopt), t2 = std::max(1e-10 * std::fabs(E), epopt);
  if (display) {
    msg_printf(env, env->chan_results, "   %6lld PMoves:  Infeasibility %15.8e  Objective %15.8e\n",
               (long long)(T - 1), D, E);
    env_flush_std_channels(env);
  }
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
    lu_ftran_sparse(f(), &alpha, &col, clock);
    bool stale = false;
    for (int q2 = 0; q2 < alpha.nnz && !stale; q2++) {
      const int pos = alpha.ind[q2];
      stale = hdr[pos] < ns && stc[hdr[pos]] != KLV_BASIC;
    }
    work += 2 * (uint64_t)(alpha.nnz > 0 ? alpha.nnz : 0);
    if (stale) continue;
    double r1 = 0.0, r2 = j < nc ? sense * cost(j) : 0.0;
    for (int q2 = 0; q2 < alpha.nnz; q2++) {
      const int i = alpha.ind[q2];
      r1 -= alpha.val[i] * w[i];
      r2 -= alpha.val[i] * s->cB[i];
    }
    const double l = lo[j], u = up[j];
    double X = v - 1e-10 - l, Y = u - 1e-10 - v;
    int binc = -1, bdec = -1;
    const double *lB = s->basic_lb, *uB = s->basic_ub;
    for (int q2 = 0; q2 < alpha.nnz; q2++) {
      const int i = alpha.ind[q2];
      const double a = alpha.val[i];
      if (std::fabs(a) < 1e-8) continue;
      const double x = s->xB[i];
      // Increase by Y moves x_B[i] by -Y a; decrease by X by +X a.
      const double xi = x - Y * a;
      if (xi < lB[i]) {
        Y = (x - lB[i]) / a;
        binc = i;
      } else if (xi > uB[i]) {
        Y = (x - uB[i]) / a;
        binc = i;
      }
      const double xd = x + X * a;
      if (xd < lB[i]) {
        X = (x - lB[i]) / -a;
        bdec = i;
      } else if (xd > uB[i]) {
        X = (x - uB[i]) / -a;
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
      counts[0]++;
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
      w[r] = 0.0;
      s->basic_lb[r] = l;
      s->basic_ub[r] = u;
      s->cB[r] = j < nc ? sense * cost(j) : 0.0;
      counts[1]++;
      lu_btran_unit(f(), &row, r, clock);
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
  if (!st) st = factor(1);
  if (!st) {
    recompute_xB();
    load_primal_costs();
  }
  return st;
}

// One move of the entering variable e (value v) in direction dir after the
// first pass gave `bound` and `count` candidates: to its own bound, or an
// exchange with the blocking position of largest pivot.  A trial only
// measures the step.
int xover::primal_step(int dir, int e, double v, double bound, int count, double *step,
                       bool trial) {
  const bool inc = dir == XOVER_INCREASE;
  const double l = lo[e], u = up[e];
  const double g = inc ? u - v : v - l;
  if (bound > g) {
    if (inc ? !finite_up(u) : !finite_lo(l)) return SPLX_UNSTABLE;
    *step = g;
    if (trial) return 0;
    // Bound flip: e becomes nonbasic at the bound it reached.
    s->cstatus[e] = inc ? KLV_AT_UPPER : KLV_AT_LOWER;
    splx_indexset_remove_at(&s->psuper, s->psuper.size - 1);
    const double u2 = inc ? -g : g;
    for (int k = 0; k < alpha.nnz; k++) s->xB[alpha.ind[k]] += u2 * alpha.val[alpha.ind[k]];
    for (int k = 0; k < count; k++)
      if (crat[k] <= g + 1e-6) classify(cand[k]);
    detclock_charge(clock, 3 * (uint64_t)alpha.nnz + 2 * (uint64_t)count);
    return 0;
  }
  if (count == 0) return SPLX_UNSTABLE;
  int r = -1, c2 = 0;
  const double P = xover_primal_choose(count, step, &r, cand, crat, bound, cpiv, pass2, &c2, clock);
  double f_ = P;
  if (P < 0.1) {
    f_ = 0.0;
    for (int k = 0; k < count; k++) f_ = std::max(f_, cpiv[k]);
  }
  if (r < 0 || P < 1e-8 || P / f_ < 1e-8) return SPLX_UNSTABLE;
  int st = 0;
  svec_packed col{0, nullptr, nullptr};
  lp_column_view(lp, e, &col);
  lu_check_update(lp, r, &col, alpha.val[r], trial ? 1 : 0, &st, clock);
  if (st) return SPLX_UNSTABLE;
  if (trial) return 0;
  // Exchange: e enters at r, the variable k there leaves.
  const double t = *step;
  const double us = inc ? -t : t;
  const int k = s->head[r];
  const double z = s->xB[r] + us * alpha.val[r];
  if (k < ns) {
    int stk = KLV_AT_LOWER;
    if (k < nc) {
      if (!finite_up(up[k]))
        stk = KLV_AT_LOWER;
      else if (!finite_lo(lo[k]))
        stk = KLV_AT_UPPER;
      else
        stk = up[k] - z > z - lo[k] ? KLV_AT_LOWER : KLV_AT_UPPER;
    }
    s->cstatus[k] = stk;
  } else {
    s->cstatus[k] = KLV_AT_LOWER;
  }
  const double newval = inc ? v + t : v - t;
  const double pivot = alpha.val[r];
  if (s->head_pos) {
    if (k < na) s->head_pos[k] = -1;
    if (e < na) s->head_pos[e] = r;
  }
  s->head[r] = e;
  s->xB[r] = newval;
  s->cB[r] = e < nc ? sense * cost(e) : 0.0;
  classify(r);
  s->cstatus[e] = KLV_BASIC;
  splx_indexset_remove_at(&s->psuper, s->psuper.size - 1);
  st = lu_update_after_pivot(env, lp, r, k, pivot);
  if (st && st != LUSTAT_REPAIRED) return st;
  if (st == LUSTAT_REPAIRED || lp->factor->update_count == 0) {
    // Refactorized: the header may have been repaired; recompute everything.
    int s2 = basis_build_position_map(env, lp);
    if (s2) return s2;
    recompute_xB();
    load_primal_costs();
    return 0;
  }
  if (t != 0.0) {
    for (int kk = 0; kk < alpha.nnz; kk++) s->xB[alpha.ind[kk]] += us * alpha.val[alpha.ind[kk]];
    s->xB[r] = newval;
  }
  if (t > 0) {
    for (int kk = 0; kk < c2; kk++) classify(cand[pass2[kk]]);
  } else {
    for (int kk = 0; kk < alpha.nnz; kk++) classify(alpha.ind[kk]);
  }
  detclock_charge(clock, 3 * (uint64_t)alpha.nnz);
  return 0;
}

int xover::primal_push(int *stopped) {
  if (display)
    timer_start(env, &timer);
  else
    timer_clear(&timer);
  splx_indexset &ps = s->psuper;
  const int T = ps.size;
  if (display && T >= 1) {
    if (T == 1)
      msg_printf(env, env->chan_results, "  Primal:  Fixing 1 variable.\n");
    else
      msg_printf(env, env->chan_results, "  Primal:  Fixing %lld variables.\n", (long long)T);
    env_flush_std_channels(env);
  }
  if (!dual_mode && hidden1054 >= 3 && T > 4000) {
    // Bulk passes while they stay productive.
    for (;;) {
      const int64_t before = counts[1];
      if (int st = bulk_pass()) return st;
      if (counts[1] - before < 2000 || ps.size <= 4000) break;
    }
  }
  if (!dual_mode && hidden1054 >= 2) sort_superbasics();

  int64_t k = ps.size - 1, k0 = k, c = k;
  int rfix = repairs();
  int64_t ffix = factorizations();
  int result = 0;
  splx_work *wk = lp->splx_work;
  while (k >= 0 && c >= 0 && c < ps.size) {
    const int j = ps.items[c];
    const double v = ps.values[c];
    bool set_aside = false;
    if (j < n && wk && wk->bound_kinds_ok && wk->colmarks && j < wk->ncolmarks &&
        wk->colmarks[j] == SPLX_MARK_DUALFIX) {
      splx_indexset_swap(&ps, (int)c, (int)(c - k));
      set_aside = true;
    }
    if (!set_aside) {
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      lu_ftran_sparse_spike(f(), &alpha, &col, clock);
      // Objective and phase-1 reduced costs of j: from the basic costs in
      // the primal crossover, the given reduced costs in the dual one.
      double mred = j < nc ? sense * cost(j) : 0.0, sred = 0.0;
      for (int kk = 0; kk < alpha.nnz; kk++) {
        const int i = alpha.ind[kk];
        mred -= alpha.val[i] * s->cB[i];
        sred -= alpha.val[i] * w[i];
      }
      if (dual_mode) {
        mred = dstart[j];
        if (std::fabs(sred) < epopt) sred = 0.0;
      }
      detclock_charge(clock, 3 * (uint64_t)alpha.nnz);
      if (wk) {
        wk->enter = j;
        wk->leave = -1;
      }
      int dir;
      bool forced = false;
      const double l = lo[j], u = up[j];
      if (epopt > std::fabs(sred) && epopt > std::fabs(mred)) {
        if (j < nc) {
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
        const double dst = dstart[j];
        dir = mred / 1000.0 + sred < 0 ? XOVER_INCREASE : XOVER_DECREASE;
        const int dir2 = mred / 1e10 + sred < 0 ? XOVER_INCREASE : XOVER_DECREASE;
        if (dir2 != dir) {
          double e = NOSTEP;
          if (dst > 1e-5 && j < nc && v - l < u - v)
            e = v - l;
          else if (dst > 1e-5 && j >= nc && j < ns)
            e = v;
          else if (dst < -1e-5 && j < nc && v - l > u - v)
            e = u - v;
          if (dst > 1e-5 && e < 1e-4) {
            dir = XOVER_DECREASE;
          } else if (dst < -1e-5 && e < 1e-4) {
            dir = XOVER_INCREASE;
          } else {
            int cnt = 0;
            double bnd = 0, si = 0, sd = 0;
            xover_primal_ratio(&alpha, s->xB, s->basic_lb, s->basic_ub, XOVER_INCREASE, &cnt, 1e-6,
                               &bnd, cand, crat, cpiv, clock);
            const int ri = primal_step(XOVER_INCREASE, j, v, bnd, cnt, &si, true);
            xover_primal_ratio(&alpha, s->xB, s->basic_lb, s->basic_ub, XOVER_DECREASE, &cnt, 1e-6,
                               &bnd, cand, crat, cpiv, clock);
            const int rd = primal_step(XOVER_DECREASE, j, v, bnd, cnt, &sd, true);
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
      xover_primal_ratio(&alpha, s->xB, s->basic_lb, s->basic_ub, dir, &cnt, 1e-6, &bnd, cand, crat,
                         cpiv, clock);
      result = primal_step(dir, j, v, bnd, cnt, &step, false);
      bool left_in_place = false;
      if (result == SPLX_UNSTABLE && forced) {
        splx_indexset_swap(&ps, (int)c, (int)(c - k));
        result = 0;
        left_in_place = true;
      } else if (result == SPLX_UNSTABLE) {
        if (wk) wk->leave = -1;
        const int other = dir == XOVER_INCREASE ? XOVER_DECREASE : XOVER_INCREASE;
        xover_primal_ratio(&alpha, s->xB, s->basic_lb, s->basic_ub, other, &cnt, 1e-6, &bnd, cand,
                           crat, cpiv, clock);
        result = primal_step(other, j, v, bnd, cnt, &step, false);
      }
      if (!left_in_place) {
        if (result == 11 || result == 13 || result == 25) return result;
        if (result != 0) {
          splx_indexset_swap(&ps, (int)c, (int)(c - k));
          if (result == SPLX_UNSTABLE) {
            result = 0;
          } else if (repairs() <= rfix) {
            return result;
          } else {
            result = 0;
          }
        } else {
          // The exchange count when a basic variable left, else the push count.
          if (s->cstatus[j] == KLV_BASIC)
            counts[1]++;
          else
            counts[0]++;
          c--;
        }
      }
      if (repairs() > rfix) {
        int st = dual_mode ? primal_setup_dual(1) : primal_basic_solution(1);
        if (st) return st;
        xover_start_djs(lp, dstart, clock);
        const int64_t T2 = ps.size;
        k = k + T2 - c - 1;
        c = T2 - 1;
        rfix = repairs();
      }
    }
    int fst = 0;
    if (frame(k0 - k, k, k0, &ffix, true, &fst)) {
      if (lp->factor && lp->factor->update_count > 0) {
        int st = factor(1);
        if (st) return st;
        recompute_xB();
      }
      *stopped = 1;
      if (fst) return fst;
      break;
    }
    k--;
  }
  if (display) {
    if (counts[0] + counts[1] > 0)
      msg_printf(env, env->chan_results, "  Primal:  Pushed %lld, exchanged %lld.\n",
                 (long long)counts[0], (long long)counts[1]);
    else
      msg_printf(env, env->chan_results, "  Primal:  Fixed no variables.\n");
    env_flush_std_channels(env);
  }
  if (*stopped) write_primals();
  if (dual_mode && !*stopped) {
    // The entries that could not move take their bound statuses; those
    // that go to a bound leave the set.
    for (int kk = ps.size - 1; kk >= 0; kk--) {
      const int j = ps.items[kk];
      if (j >= ns || q[j] == KLV_FREE_SUPER) continue;
      s->cstatus[j] = q[j];
      splx_indexset_remove_at(&ps, kk);
    }
  }
  return result;
}

// ---------------------------------------------------------------- dual push

// One attempt on shift entry (r, t) in direction dir with rho already
// holding row r of B^-1: the pivot row, the first pass, then a dual push
// (the shift reaches zero first) or a dual exchange.  A trial only measures
// the step.  Returns 0, 9003 (cannot move now) or a failure status.
int xover::dual_step(int r, double t, int dir, bool trial, double *step_out, bool *exchanged) {
  splx_indexset &ds = s->dsuper;
  const int lv = s->head[r];
  const double tol = mark_tol, rtol = mark_tol;
  *exchanged = false;
  pivot_row();
  int cnt = 0;
  double bnd = NOSTEP;
  xover_dual_ratio(&prow, dj, markA, markB, dir, &cnt, tol, &bnd, cand, crat, cpiv, clock);
  const double tp = dir == XOVER_INCREASE ? t + bnd : t - bnd;
  if ((t >= 0 && tp <= 0) || (t <= 0 && tp >= 0)) {
    *step_out = std::fabs(t);
    if (trial) return 0;
    const double sstep = dir == XOVER_INCREASE ? std::fabs(t) : -std::fabs(t);
    for (int e = 0; e < prow.nnz; e++) dj[prow.ind[e]] -= sstep * prow.val[prow.ind[e]];
    s->cB[r] = lv < n ? sense * cost(lv) : 0.0;
    splx_indexset_remove_at(&ds, ds.size - 1);
    p1_refresh(lv, rtol);
    for (int e = 0; e < cnt; e++)
      if (crat[e] <= std::fabs(t)) p1_refresh(cand[e], rtol);
    return 0;
  }
  if (cnt == 0) return SPLX_UNSTABLE;
  double step = 0, piv = 0;
  int c2 = 0;
  const int ent = xover_dual_choose(cnt, crat, cpiv, cand, pass2, bnd, &step, &piv, &c2, clock);
  const double vmax = piv >= 0.1 ? piv : svec_indexed_max_abs(&prow, clock);
  if (ent < 0 || piv < 1e-8 || piv / vmax < 1e-8) return SPLX_UNSTABLE;
  // A candidate slightly below zero (within the tolerance) gives a negative
  // ratio; a negative step would move the shift away from zero and the other
  // reduced costs of the row against their bounds, so the step is 0 then.
  if (step < 0.0) step = 0.0;
  *step_out = step;
  if (trial) return 0;
  // Dual exchange: ent enters at r, lv leaves.
  const int ent_old = status(ent);
  const double rho_a = ent_old == KLV_AT_UPPER ? prow.val[ent] : -prow.val[ent];
  int newst = KLV_AT_LOWER;
  if (lv < ns) {
    if (dual_mode) {
      newst = t < 0 ? KLV_AT_UPPER : KLV_AT_LOWER;
    } else {
      newst = q[lv];
      if (newst == KLV_FREE_SUPER) {
        const double val = start_value(lv);
        if (splx_indexset_put(env, &s->psuper, lv, val))
          newst = (lv >= nc || up[lv] - val > val - lo[lv]) ? KLV_AT_LOWER : KLV_AT_UPPER;
      }
    }
  }
  if (ent_old == KLV_FREE_SUPER) splx_indexset_remove(&s->psuper, ent);
  s->cstatus[lv] = newst;
  if (s->head_pos) {
    if (lv < na) s->head_pos[lv] = -1;
    s->head_pos[ent] = r;
  }
  s->cstatus[ent] = KLV_BASIC;
  s->head[r] = ent;
  s->basic_lb[r] = lo[ent];
  s->basic_ub[r] = up[ent];
  s->cB[r] = ent < n ? sense * cost(ent) : 0.0;
  splx_indexset_remove_at(&ds, ds.size - 1);
  if (dual_mode) {
    // Keep the ordinary basic right-hand side in step with the statuses.
    auto add_column = [&](int j, double h) {
      if (h == 0.0 || j >= nc) return;
      svec_packed col{0, nullptr, nullptr};
      lp_column_view(lp, j, &col);
      for (int e = 0; e < col.len; e++) bb[col.ind[e]] += col.val[e] * h;
    };
    if (lv < nc)
      add_column(lv, -(newst == KLV_AT_LOWER ? lo[lv] : newst == KLV_AT_UPPER ? up[lv] : 0.0));
    if (ent < nc)
      add_column(ent, ent_old == KLV_AT_LOWER ? lo[ent] : ent_old == KLV_AT_UPPER ? up[ent] : 0.0);
  }
  svec_packed ecol{0, nullptr, nullptr};
  lp_column_view(lp, ent, &ecol);
  lu_compute_spike(f(), &ecol, clock);
  int st = lu_update_after_pivot(env, lp, r, lv, rho_a);
  if (st && st != LUSTAT_REPAIRED) return st;
  *exchanged = true;
  singleton_clear_column(ent);
  if (st == LUSTAT_REPAIRED || lp->factor->update_count == 0) {
    // Refactorized (possibly with a repaired header): everything again.
    if (int s2 = basis_build_position_map(env, lp)) return s2;
    if (dual_mode) load_basic_bounds();
    compute_duals();
    p1_setup_all(rtol);
    if (dual_mode) basic_rhs(bb);
    return 0;
  }
  if (step != 0.0) {
    const double u = dir == XOVER_INCREASE ? -step : step;
    for (int e = 0; e < prow.nnz; e++) dj[prow.ind[e]] += u * prow.val[prow.ind[e]];
  }
  if (lv < ns) {
    if (lv < nc && fixed(lv)) {
      dj[lv] = BASIC_DJ;
    } else {
      const double lval = dir == XOVER_INCREASE ? step + t : t - step;
      dj[lv] = newst == KLV_AT_UPPER ? -lval : lval;
    }
  }
  dj[ent] = 0.0;
  p1_refresh(lv, rtol);
  p1_refresh(ent, rtol);
  if (step < 0) {
    for (int e = 0; e < prow.nnz; e++) p1_refresh(prow.ind[e], rtol);
  } else if (c2 >= 2) {
    for (int e = 0; e < c2; e++) p1_refresh(cand[pass2[e]], rtol);
  }
  return 0;
}

int xover::dual_push(int *stopped) {
  if (display)
    timer_start(env, &timer);
  else
    timer_clear(&timer);
  splx_indexset &ds = s->dsuper;
  const int T = ds.size;
  if (display && T >= 1) {
    if (T == 1)
      msg_printf(env, env->chan_results, "  Dual:  Fixing 1 variable.\n");
    else
      msg_printf(env, env->chan_results, "  Dual:  Fixing %lld variables.\n", (long long)T);
    env_flush_std_channels(env);
  }
  singleton_rows();
  int64_t k0 = T - 1, k = k0, c = k0;
  const int r0 = repairs();
  int64_t ffix = factorizations();
  int result = 0;
  int64_t tried = 0;
  splx_work *wk = lp->splx_work;
  while (k >= 0 && c >= 0 && c < ds.size) {
    const int r = ds.items[c];
    const double t = ds.values[c];
    const int lv = s->head[r];
    const int rit = repairs();
    if (wk) {
      wk->leaving_pos = r;
      wk->leave = lv;
      wk->enter = -1;
    }
    row_of_inverse(r);
    int dir;
    bool free_choice;
    if (!dual_mode) {
      double W = 0.0;
      for (int e = 0; e < rho.len; e++) W += rho.val[e] * rhs1[rho.ind[e]];
      if (lv < ns) {
        if (q[lv] == KLV_AT_LOWER && t < 0)
          W -= 1.0;
        else if (q[lv] == KLV_AT_UPPER && t > 0)
          W += 1.0;
        else if (q[lv] == KLV_FREE_SUPER)
          W += t < 0 ? -1.0 : t > 0 ? 1.0 : 0.0;
      }
      free_choice = eprhs >= std::fabs(W);
      if (free_choice)
        dir = t > 0 ? XOVER_DECREASE : XOVER_INCREASE;
      else
        dir = W > 0 ? XOVER_DECREASE : XOVER_INCREASE;
    } else {
      const double bnd = t < 0 ? s->basic_ub[r] : s->basic_lb[r];
      double g = -bnd, h = 0.0;
      for (int e = 0; e < rho.len; e++) {
        g += rho.val[e] * bb[rho.ind[e]];
        h += rho.val[e] * rhs1[rho.ind[e]];
      }
      free_choice = eprhs >= std::fabs(h) && eprhs >= std::fabs(g);
      if (free_choice) {
        dir = t > 0 ? XOVER_DECREASE : XOVER_INCREASE;
      } else {
        double e = NOSTEP;
        const double sv = start_value(lv);
        if (lv >= nc)
          e = sv;
        else if (finite_lo(lo[lv]) || finite_up(up[lv]))
          e = std::min(finite_lo(lo[lv]) ? sv - lo[lv] : NOSTEP,
                       finite_up(up[lv]) ? up[lv] - sv : NOSTEP);
        if (std::fabs(h) < eprhs) h = 0.0;
        dir = g / 10000.0 + h > 0 ? XOVER_DECREASE : XOVER_INCREASE;
        const int dir2 = g / 1e10 + h > 0 ? XOVER_DECREASE : XOVER_INCREASE;
        if (dir2 != dir) {
          if (e > 1e-5 && t > 0 && t < 1e-4) {
            dir = XOVER_DECREASE;
          } else if (e > 1e-5 && t < 0 && t > -1e-4) {
            dir = XOVER_INCREASE;
          } else {
            double si = 0, sd = 0;
            bool ex = false;
            const int ri = dual_step(r, t, XOVER_INCREASE, true, &si, &ex);
            const int rd = dual_step(r, t, XOVER_DECREASE, true, &sd, &ex);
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
    bool exchanged = false;
    result = dual_step(r, t, dir, false, &step, &exchanged);
    if (result == SPLX_UNSTABLE && free_choice) {
      if (wk) wk->enter = -1;
      const int other = dir == XOVER_INCREASE ? XOVER_DECREASE : XOVER_INCREASE;
      result = dual_step(r, t, other, false, &step, &exchanged);
    }
    if (result == 11 || result == 13 || result == 25) return result;
    if (result != 0) {
      splx_indexset_swap(&ds, (int)(c - k), (int)c);
      if (result != SPLX_UNSTABLE) return result;
      result = 0;
    } else {
      counts[exchanged ? 3 : 2]++;
      c--;
    }
    tried++;
    if (!dual_mode && display && tried % 1000 == 0) env_flush_std_channels(env);
    int fst = 0;
    if (frame(k0 - k, k, k0, &ffix, false, &fst)) {
      if (lp->factor && lp->factor->update_count > 0) {
        int st = factor(1);
        if (st) return st;
      }
      *stopped = 1;
      if (fst) return fst;
      break;
    }
    if (repairs() > rit) {
      singleton_rows();
      const int64_t T2 = ds.size;
      k0 = k = c = T2 - 1;
      if (repairs() - r0 > std::max(0.2 * (double)(T2 - 1), 100.0)) {
        msg_printf(env, env->chan_results, "Dual singularity.\n");
        break;
      }
      continue;
    }
    k--;
  }
  if (display) {
    if (counts[2] + counts[3] > 0)
      msg_printf(env, env->chan_results, "  Dual:  Pushed %lld, exchanged %lld.\n",
                 (long long)counts[2], (long long)counts[3]);
    else
      msg_printf(env, env->chan_results, "  Dual:  Fixed no variables.\n");
    env_flush_std_channels(env);
  }
  if (*stopped && !dual_mode) write_duals();
  return result;
}

// ---------------------------------------------------------------- dual crossover helpers

// Sum of the bound violations of x_B against the problem's bounds; x_B is
// clamped to +-1e17 where it violates.
double xover::dual_primal_measure() {
  double sum = 0.0;
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    double &x = s->xB[p];
    if (j < nc) {
      if (finite_lo(lo[j]) && x < lo[j]) {
        x = std::max(x, -1e17);
        sum += lo[j] - x;
      } else if (finite_up(up[j]) && x > up[j]) {
        x = std::min(x, 1e17);
        sum += x - up[j];
      }
    } else if (j < ns) {
      if (x < 0) sum -= x;
    } else {
      sum += std::fabs(x);
    }
  }
  detclock_charge(clock, 2 * (uint64_t)m);
  return sum;
}

// The primal side of the dual crossover: bound statuses q, a threshold
// search over distance-to-bound by reduced cost that decides which nonbasic
// variables stay superbasic at their start values, a thinning bisection of
// a large superbasic set, and (first call) the reduced costs cleaned to the
// dual feasible values the dual push left.
int xover::primal_setup_dual(int recompute) {
  if (factor_stale()) {
    if (int st = factor(recompute ? 1 : 0)) return st;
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
    const int st = status(j);
    if (st == KLV_FREE_SUPER)
      q[j] = (j >= nc || lo[j] > -1e17) ? KLV_AT_LOWER
                                        : (up[j] < 1e17 ? KLV_AT_UPPER : KLV_FREE_SUPER);
    else
      q[j] = st;
    const double sv = start_value(j);
    if (j < nc)
      hv[j] = st == KLV_AT_LOWER   ? std::fabs(sv - lo[j])
              : st == KLV_AT_UPPER ? std::fabs(up[j] - sv)
                                   : std::fabs(sv);
    else
      hv[j] = std::fabs(sv);
    if (st == KLV_BASIC || (j < nc && fixed(j))) {
      wv[j] = 0.0;
      continue;
    }
    double delta = hv[j], g = std::fabs(dstart[j]);
    if (scaled) {
      if (j < n) {
        g *= d->colscale_act[j];
        delta /= d->colscale_act[j];
      } else if (row_of(j) >= 0) {
        const double r = d->rowscale_act[row_of(j)];
        g /= r;
        delta *= r;
      }
    }
    wv[j] = -std::min(INF, std::max(1e-13, delta)) / std::min(INF, std::max(1e-13, g));
  }
  auto apply = [&](double E, bool by_value) {
    for (int j = 0; j < ns; j++) {
      if (status(j) == KLV_BASIC) continue;
      const bool super = by_value ? (E <= wv[j]) : (E >= wv[j] && hv[j] >= eprhs);
      s->cstatus[j] = super ? KLV_FREE_SUPER : q[j];
    }
  };
  auto rebuild = [&]() -> int {
    if (int st = basis_superbasics_from_status(env, lp)) return st;
    basic_rhs(rhs_tmp);
    lu_ftran_dense(f(), s->xB, rhs_tmp, clock);
    return 0;
  };
  auto feasible = [&]() {
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      const double x = s->xB[p];
      if (x < lo[j] - 1e-6 || x > up[j] + 1e-6) return false;
    }
    return true;
  };
  int st = 0;
  double E = -100.0, Eprev = -100.0, F = NOSTEP, o = 0.0;
  apply(E, false);
  for (;;) {
    if ((st = rebuild())) break;
    const bool feas = feasible();
    o = dual_primal_measure();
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
      const double a = dual_primal_measure();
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
  for (int p = 0; p < m; p++) classify(p);
  if (!recompute) {
    for (int j = 0; j < ns; j++) {
      if (j < nc && fixed(j)) {
        dstart[j] = 0.0;
        continue;
      }
      const double g = dj[j];
      switch (q[j]) {
        case KLV_AT_LOWER:
          dstart[j] = g >= -1e-10 ? g : 0.0;
          break;
        case KLV_AT_UPPER:
          dstart[j] = g >= -1e-10 ? -g : 0.0;
          break;
        case KLV_FREE_SUPER:
          dstart[j] = std::fabs(g) <= 1e-10 ? g : 0.0;
          break;
        default:
          break;
      }
    }
    for (int p = 0; p < m; p++) dstart[s->head[p]] = 0.0;
    const splx_indexset &ds = s->dsuper;
    for (int k = 0; k < ds.size; k++) dstart[s->head[ds.items[k]]] = ds.values[k];
  }
  detclock_charge(clock, 8 * (uint64_t)ns);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- primal crossover

int crossover_primal(klvenv *env, klvlp *lp, int *stopped) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus || !lp->splx->xB)
    return KLVERR_NO_PROBLEM;
  splx_state *s = lp->splx;
  xover x(env, lp);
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
  int st = x.primal_basic_solution(0);
  if (st) return st;
  st = x.primal_push(stopped);
  if (st || *stopped) {
    if (*stopped) lu_invalidate_factor(env, lp);
    return st;
  }
  if (lp->factor->update_count > 0) {
    if ((st = x.factor(1))) return st;
    x.recompute_xB();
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
      } else if (finite_up(u) && v > u + 1e-10) {
        s->xB[p] = std::min(1e17, v);
        x.q[j] = KLV_AT_UPPER;
        u = u + (s->xB[p] - u);
        shifted++;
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
  (void)shifted;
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
    if ((st = x.set_shifts(theta, epopt, x.wts))) return st;
    x.compute_duals();
    const double R = x.dual_measure(1);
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
    if ((st = x.set_shifts(best_theta, epopt, x.wts))) return st;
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
      if ((st = x.set_shifts(sm, epopt, x.wts))) return st;
      x.compute_duals();
      const double R = x.dual_measure(1);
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
      if ((st = x.set_shifts(lw, epopt, x.wts))) return st;
      x.compute_duals();
      break;
    }
  }
  // The dual push.
  x.p1_setup_all(x.mark_tol);
  if (x.repairs() <= r1) {
    st = x.dual_push(stopped);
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
    x.recompute_xB();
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
  xover x(env, lp);
  x.dual_mode = true;
  const int display = param_int(env, KLV_PARAM_SIMDISPLAY);
  if (display) msg_printf(env, env->chan_results, "\nDual crossover.\n");
  x.mark_tol = dual_mark_tolerance(env);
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
  x.basic_rhs(x.bb);
  st = x.dual_push(stopped);
  if (st || *stopped) {
    if (*stopped) lu_invalidate_factor(env, lp);
    splx_indexset_clear(&s->psuper, clock);
    s->psuper.removals = 0;
    return st;
  }
  if (lp->factor->update_count > 0) {
    if ((st = x.factor(1))) return st;
    x.compute_duals();
  }
  // The dual point reached goes to the warm start, and the reduced costs of
  // the primal side are read back from it.
  x.write_duals();
  xover_start_djs(lp, x.dstart, clock);
  if ((st = x.primal_setup_dual(0))) return st;
  splx_indexset_clear(&s->dsuper, clock);
  s->dsuper.removals = 0;
  for (int p = 0; p < x.m; p++) s->cB[p] = s->head[p] < x.n ? x.sense * x.cost(s->head[p]) : 0.0;
  st = x.primal_push(stopped);
  if (!st && !*stopped) {
    if (lp->factor->update_count > 0) {
      if ((st = x.factor(1)) == 0) x.recompute_xB();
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
    x.recompute_xB();
    x.end_check(s->dsuper.size == 0);
  }
  env_flush_std_channels(env);
  if (*stopped) lu_invalidate_factor(env, lp);
  return st;
}
