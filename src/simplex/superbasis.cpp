// Basis selection from candidate lists, the primal and dual superbases.
//
// The primal superbasis measures how well the start point satisfies the
// rows and bounds, ranks every variable by its distance to its nearer bound
// (divided by its reduced cost when dual start values exist), lets the
// selecting factorization choose m basis columns among the far ones, and
// then sends each nonbasic variable to a bound or keeps it superbasic at its
// start value by a threshold on the same ranking, trying a decreasing series
// of thresholds and keeping the one whose basic solution is least infeasible.
//
// Start values are read from the warm start in the solver's form (scaled
// with the data, slacks as the values of the slack variables, duals signed
// by the objective sense).
#include "simplex/superbasis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/crossover.h"
#include "simplex/dual.h"
#include "simplex/indexset.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/sort.h"

namespace {

constexpr double INF = 1e20;
constexpr double NOSTEP = 1e75;

bool finite_lo(double v) { return v > -INF; }
bool finite_up(double v) { return v < INF; }

// Owned array freed on every path.
template <class T>
struct owned {
  klvenv *env;
  T *p = nullptr;
  explicit owned(klvenv *e) : env(e) {}
  ~owned() { env_free_and_null(env, p); }
  owned(const owned &) = delete;
  owned &operator=(const owned &) = delete;
  bool alloc(int64_t n, bool zero = true) {
    p = zero ? env_calloc_array<T>(env, n > 0 ? n : 1) : env_alloc_array<T>(env, n > 0 ? n : 1);
    return p != nullptr;
  }
  T &operator[](int64_t i) { return p[i]; }
};

// The work arrays of one step carved from one zeroed block: the sizes are
// summed with mem_size_add (16-byte pieces), then the arrays are taken in
// the same order.  Freed on every path.
struct carved_block {
  klvenv *env;
  char *base = nullptr, *at = nullptr;
  explicit carved_block(klvenv *e) : env(e) {}
  ~carved_block() { env_free_and_null(env, base); }
  carved_block(const carved_block &) = delete;
  carved_block &operator=(const carved_block &) = delete;
  bool alloc(std::initializer_list<mem_size_pair> pieces) {
    uint64_t size = 0;
    if (!mem_size_add(&size, pieces)) return false;
    base = static_cast<char *>(env_calloc(env, size ? (size_t)size : 16, 1));
    at = base;
    return base != nullptr;
  }
  template <class T>
  T *take(int64_t count) {
    T *p = reinterpret_cast<T *>(at);
    at += mem_round16(sizeof(T) * (uint64_t)count);
    return p;
  }
};

int column_nnz(const lp_data *d, int j) { return j < d->ncols_rng ? d->matcnt[j] : 1; }

// The feasibility tolerance the primal simplex works with (its pricing
// record's), else KLV_PARAM_EPRHS.
double working_feas_tol(klvenv *env, const klvlp *lp) {
  const price_primal_work *pp = lp->price_primal;
  if (pp && pp->ext && pp->ext->feas_tol > 0) return pp->ext->feas_tol;
  return param_dbl(env, KLV_PARAM_EPRHS);
}

// The factor's solve mode (the order in which its factorizations take
// singletons) is cleared while a construction runs; a failed construction
// puts the value it found back.
struct solve_mode_guard {
  klvlp *lp;
  int saved = -1;
  explicit solve_mode_guard(klvlp *p) : lp(p) {
    if (lp->factor) {
      saved = lp->factor->singleton_order;
      lp->factor->singleton_order = 0;
    }
  }
  void restore() const {
    if (saved >= 0 && lp->factor) lp->factor->singleton_order = saved;
  }
};

}  // namespace

// ---------------------------------------------------------------- basis selection

int basis_select_from_candidates(klvenv *env, klvlp *lp, int *npref, int *pref, int nsec, int *sec,
                                 double tau_sel, const double *row_values,
                                 const double *col_values) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !npref || !pref) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  splx_state *s = lp->splx;
  const int m = d->nrows, N = d->ncols_slk, n = d->ncols;
  const int64_t space = (int64_t)N + m;
  detclock *clock = env_clock(env);
  // Sort keys with the columns they carry, weights and the position map.
  carved_block work(env);
  if (!work.alloc({{8, m}, {8, space}, {4, space}, {4, m}})) return KLVERR_NO_MEMORY;
  double *keys = work.take<double>(m), *weight = work.take<double>(space);
  int *posmap = work.take<int>(space), *keyidx = work.take<int>(m);
  for (int64_t j = 0; j < space; j++) weight[j] = 1.0;
  // Leftover basic marks go back to a bound (or free) unless the variable
  // is boxed, by the primal simplex's working bounds when it has a record.
  const double *lb = d->lb, *ub = d->ub;
  if (const price_primal_work *pp = lp->price_primal;
      pp && pp->ext && pp->ext->lb && pp->ext->ub && pp->ext->nvars >= d->ncols_rng) {
    lb = pp->ext->lb;
    ub = pp->ext->ub;
  }
  for (int j = 0; j < N; j++) {
    if (s->cstatus[j] != KLV_BASIC) continue;
    if (j >= d->ncols_rng) {
      s->cstatus[j] = KLV_AT_LOWER;
      continue;
    }
    const bool fl = finite_lo(lb[j]), fu = finite_up(ub[j]);
    if (!fl && !fu)
      s->cstatus[j] = KLV_FREE_SUPER;
    else if (fl && !fu)
      s->cstatus[j] = KLV_AT_LOWER;
    else if (!fl && fu)
      s->cstatus[j] = KLV_AT_UPPER;
  }
  const double kmax = std::max(1e8, 1e10 / std::max(tau_sel, 1e-6));
  double tau_c = 1e-4, mu = 0.01;
  int first = 1;
  int c = *npref + nsec;
  for (;;) {
    for (int64_t j = 0; j < space; j++) posmap[j] = -1;
    for (int k = 0; k < *npref; k++)
      if (pref[k] >= 0 && pref[k] < space) posmap[pref[k]] = k;
    int kept = 0;
    for (int k = 0; k < nsec; k++) {
      const int j = sec[k];
      if (j < 0 || j >= space || posmap[j] >= 0) continue;
      posmap[j] = *npref + kept;
      sec[kept++] = j;
    }
    nsec = kept;
    detclock_charge(clock, (uint64_t)space + 2 * (uint64_t)(*npref + nsec));
    int rank = 0;
    double ratio = 0.0;
    // The weights go with every attempt: a barred column (1e75) is not
    // taken again, and the chosen columns come back with the growth figures
    // of their pivots, which rank them for barring.
    int st = lu_factor_select_dispatch(env, lp, npref, pref, &nsec, sec, 1.5, tau_c, 0.0, 0,
                                       nullptr, weight, &rank, row_values, col_values, &mu, 0,
                                       &ratio, first, -1);
    if (st) return st;
    int L = 0;
    for (int p = 0; p < m; p++) {
      s->head[p] = pref[p];
      if (pref[p] < n) L++;
    }
    double kappa = 0.0;
    if ((st = lu_estimate_condition(env, lp, &kappa, 1e16))) return st;
    if (kappa <= kmax || c <= 0) break;
    // Bar about a tenth of the structural columns: the heaviest outside the
    // leading triangular part first, then those inside it.
    for (int p = 0; p < m; p++) {
      const int j = pref[p];
      posmap[j] = p;
      keys[p] = weight[j] + 1e-13 * (j < n ? (double)column_nnz(d, j) : 1.0);
      keyidx[p] = j;
    }
    const int W = std::min(m, lu_get_triangular_size(lp->factor));
    for (int p = 0; p < W; p++) keys[p] = -keys[p];
    sort_double_desc_with_int(m, keys, keyidx, clock);
    const int X = std::max(0, (int)(0.9 * L));
    for (int p = 0; p < m && L > X && keys[p] > 0; p++) {
      const int j = keyidx[p];
      if (j < n && posmap[j] >= 0) {
        posmap[j] = -1;
        weight[j] = NOSTEP;
        L--;
      }
    }
    for (int p = m - 1; p >= 0 && L > X && keys[p] < 0; p--) {
      const int j = keyidx[p];
      if (j < n && posmap[j] >= 0) {
        posmap[j] = -1;
        weight[j] = NOSTEP;
        L--;
      }
    }
    int cnt = 0, structurals = 0;
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      if (j < n && weight[j] >= NOSTEP) continue;
      pref[cnt++] = j;
      if (j < n) structurals++;
    }
    *npref = cnt;
    nsec = 0;
    c = structurals;
    tau_c = std::max(0.01, 10 * tau_c);
    // Raised for the next attempt, but kept inside the Markowitz threshold's
    // valid range: above 1 no entry could pass the threshold test.
    mu = std::max(0.4, 1.5 * mu);
    first = 0;
    detclock_charge(clock, 6 * (uint64_t)m);
  }
  return 0;
}

namespace {

struct sb_build {
  klvenv *env;
  klvlp *lp;
  lp_data *d;
  splx_state *s;
  detclock *clock;
  int m, n, nc, N;
  const double *x = nullptr;   // column start values
  const double *sl = nullptr;  // row start values (slack or range variable)
  const double *dj = nullptr;  // reduced-cost start values
  const double *pi = nullptr;  // dual start values
  bool scaled;

  sb_build(klvenv *e, klvlp *p)
      : env(e),
        lp(p),
        d(p->data),
        s(p->splx),
        clock(env_clock(e)),
        m(p->data->nrows),
        n(p->data->ncols),
        nc(p->data->ncols_rng),
        N(p->data->ncols_slk),
        scaled(lp_is_scaled(p)) {
    const lp_warmstart *ws = lp->warmstart;
    if (ws) {
      x = ws->x;
      sl = ws->slack;
      dj = ws->dj;
      pi = ws->pi;
    }
  }

  bool fixed(int j) const {
    const splx_work *w = lp->splx_work;
    if (w && w->bound_kinds_ok && w->colmarks && j < w->ncolmarks)
      return w->colmarks[j] == SPLX_MARK_FIXED;
    return j < nc && finite_lo(d->lb[j]) && finite_up(d->ub[j]) && d->ub[j] - d->lb[j] < 1e-10;
  }
  int row_of(int j) const {
    if (j < n) return -1;
    if (j < nc) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    return d->slack_row[j - nc];
  }
  double coef(int j) const {
    return j < nc ? (d->matcnt[j] > 0 ? d->matval[d->matbeg[j]] : -1.0) : d->slack_val[j - nc];
  }
  // Start value of a structural or range column.
  double value(int j) const {
    if (j < n) return x[j];
    const int i = row_of(j);
    return i >= 0 ? sl[i] : 0.0;
  }
  double rscale(int i) const { return scaled ? d->rowscale_act[i] : 1.0; }
  double cscale(int j) const { return scaled ? d->colscale_act[j] : 1.0; }
};

}  // namespace

// ---------------------------------------------------------------- start measures

int basis_primal_start_measures(klvenv *env, klvlp *lp, double *rp, double *ip) {
  const lp_data *d = lp->data;
  const int m = d->nrows;
  if (m < 0) return KLVERR_NO_MEMORY;
  sb_build b(env, lp);
  if (!b.x || !b.sl) return 9001;
  owned<double> w(env);
  if (!w.alloc(m, false)) return KLVERR_NO_MEMORY;
  const int nc = b.nc, N = b.N;
  for (int i = 0; i < m; i++) {
    w[i] = d->rhs[i];
    if (d->sense[i] == 'G')
      w[i] += b.sl[i];
    else if (d->sense[i] == 'L')
      w[i] -= b.sl[i];
  }
  double inf = 0.0;
  for (int j = 0; j < nc; j++) {
    if (b.fixed(j)) continue;
    const double v = b.value(j);
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      w[d->matind[k]] -= d->matval[k] * v;
    if (v < d->lb[j])
      inf += d->lb[j] - v;
    else if (v > d->ub[j])
      inf += v - d->ub[j];
  }
  for (int j = nc; j < N; j++) {
    const double v = b.sl[b.row_of(j)];
    if (v < 0) inf -= v;
  }
  double res = 0.0;
  for (int i = 0; i < m; i++) res += std::fabs(w[i]);
  *rp = res;
  *ip = inf;
  detclock_charge(b.clock, 3 * (uint64_t)m + 2 * (uint64_t)N);
  return 0;
}

int basis_dual_start_measures(klvenv *env, klvlp *lp, double *rd, double *id) {
  sb_build b(env, lp);
  if (!b.dj || !b.pi) return 9001;
  const lp_data *d = b.d;
  const int n = b.n, nc = b.nc, N = b.N;
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  double res = 0.0, inf = 0.0;
  auto infeas = [&](int j, double v) {
    const bool fl = finite_lo(d->lb[j]), fu = finite_up(d->ub[j]);
    if (fl && fu) return 0.0;
    if (!fl && !fu) return std::fabs(v);
    if (!fu) return v < 0 ? -v : 0.0;
    return v > 0 ? v : 0.0;
  };
  for (int j = 0; j < n; j++) {
    if (b.fixed(j)) continue;
    double r = b.dj[j] - sense * d->obj[j];
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      r += b.pi[d->matind[k]] * d->matval[k];
    res += std::fabs(r);
    inf += infeas(j, b.dj[j]);
  }
  for (int j = n; j < nc; j++) inf += infeas(j, -b.coef(j) * b.pi[b.row_of(j)]);
  for (int j = nc; j < N; j++) {
    const double v = -b.coef(j) * b.pi[b.row_of(j)];
    if (v < 0) inf -= v;
  }
  *rd = res;
  *id = inf;
  detclock_charge(b.clock, 3 * (uint64_t)N);
  return 0;
}

// A column's distance to its bounds and its reduced-cost magnitude moved from
// the scaled problem to the user's units (a range column by its row's scale).
static void scale_measures(const sb_build &b, int j, double *dist, double *mag) {
  if (j < b.n) {
    if (*dist < INF) *dist /= b.cscale(j);
    *mag *= b.cscale(j);
  } else {
    const double r = b.rscale(b.row_of(j));
    if (*dist < INF) *dist *= r;
    *mag /= r;
  }
}

void basis_start_distances(klvenv *env, klvlp *lp, double *row_values, double *row_duals,
                           double *col_values, double *col_duals) {
  sb_build b(env, lp);
  const lp_data *d = b.d;
  const int m = b.m, n = b.n, nc = b.nc, N = b.N;
  const bool primal = b.x && b.sl, dual = b.dj && b.pi;
  for (int i = 0; i < m; i++) {
    if (primal) row_values[i] = std::fabs(b.sl[i]) * b.rscale(i);
    if (dual) row_duals[i] = std::fabs(b.pi[i]) / b.rscale(i);
  }
  for (int j = 0; j < nc; j++) {
    if (b.fixed(j)) {
      col_values[j] = col_duals[j] = 0.0;
      continue;
    }
    double dist = 0.0, mag = 0.0;
    if (primal) {
      const double xv = b.value(j), l = d->lb[j], u = d->ub[j];
      dist = (!finite_lo(l) && !finite_up(u)) ? INF : std::fabs(std::min(xv - l, u - xv));
    }
    if (dual) mag = j < n ? std::fabs(b.dj[j]) : std::fabs(b.coef(j) * b.pi[b.row_of(j)]);
    scale_measures(b, j, &dist, &mag);
    col_values[j] = dist;
    col_duals[j] = mag;
  }
  for (int j = nc; j < N; j++) {
    col_values[j] = row_values[b.row_of(j)];
    col_duals[j] = row_duals[b.row_of(j)];
  }
  detclock_charge(b.clock, 3 * (uint64_t)N + 2 * (uint64_t)m);
}

void basis_start_ratios(klvenv *env, klvlp *lp, double *ratio) {
  sb_build b(env, lp);
  const lp_data *d = b.d;
  const int n = b.n, nc = b.nc, N = b.N;
  for (int j = 0; j < N; j++) {
    double dist, mag;
    if (j < nc) {
      const double xv = b.value(j), l = d->lb[j], u = d->ub[j];
      dist = b.fixed(j)                         ? 0.0
             : (!finite_lo(l) && !finite_up(u)) ? INF
                                                : std::fabs(std::min(xv - l, u - xv));
      mag = j < n ? std::fabs(b.dj[j]) : std::fabs(b.coef(j) * b.pi[b.row_of(j)]);
      scale_measures(b, j, &dist, &mag);
    } else {
      const int i = b.row_of(j);
      dist = std::fabs(b.sl[i]) * b.rscale(i);
      mag = std::fabs(b.pi[i]) / b.rscale(i);
    }
    ratio[j] = dist == 0.0 ? 0.0 : mag == 0.0 ? NOSTEP : dist / mag;
  }
  detclock_charge(b.clock, 4 * (uint64_t)N);
}

int basis_slack_fallback(klvenv *env, klvlp *lp, int *status, int *head) {
  lp_data *d = lp->data;
  const int m = d->nrows, nc = d->ncols_rng, N = d->ncols_slk;
  for (int j = 0; j < N; j++) status[j] = KLV_AT_LOWER;
  splx_remove_artificials(lp);
  owned<int> rowslack(env);
  if (!rowslack.alloc(m, false)) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) rowslack[i] = -1;
  for (int j = nc; j < N; j++) rowslack[d->slack_row[j - nc]] = j;
  for (int i = 0; i < m; i++) {
    int j = rowslack[i];
    if (j < 0 || d->sense[i] == 'E' || d->sense[i] == 'R') j = splx_add_artificial(lp, i);
    if (j < 0) return KLVERR_NO_MEMORY;
    head[i] = j;
  }
  double thr = lp->splx_work ? lp->splx_work->markowitz : 0.01;
  const int st = lu_factor_basis(env, lp, &thr, 0, nullptr, param_dbl(env, 1038));
  if (st && st != LUSTAT_REPAIRED) return st;
  for (int i = 0; i < m; i++) status[head[i]] = KLV_BASIC;
  if (basis_build_position_map(env, lp)) return KLVERR_NO_MEMORY;
  detclock_charge(env_clock(env), 3 * (uint64_t)m + (uint64_t)N);
  return 0;
}

// ---------------------------------------------------------------- primal superbasis

int basis_eval_primal_threshold(klvenv *env, klvlp *lp, int *status, const double *v, double t,
                                double *rhs, double *measure) {
  sb_build b(env, lp);
  splx_state *s = lp->splx;
  const lp_data *d = b.d;
  const int m = b.m, n = b.n, nc = b.nc, N = b.N;
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
  // The primal simplex's working feasibility tolerance decides superbasic
  // distances and the feasibility of the basic solution.
  const double c = working_feas_tol(env, lp);
  for (int j = 0; j < nc; j++) {
    if (status[j] == KLV_BASIC) continue;
    if (b.fixed(j)) {
      status[j] = KLV_AT_LOWER;
      continue;
    }
    const double xv = b.value(j), l = d->lb[j], u = d->ub[j];
    const bool fl = finite_lo(l), fu = finite_up(u);
    double delta;
    if (u - xv > xv - l && fl)
      delta = xv - l;
    else if (u - xv <= xv - l && fu)
      delta = u - xv;
    else
      delta = std::fabs(xv);
    if ((!fl && !fu) || (v[j] > t && delta > c))
      status[j] = KLV_FREE_SUPER;
    else if (fu && (!fl || u - xv <= xv - l))
      status[j] = KLV_AT_UPPER;
    else
      status[j] = KLV_AT_LOWER;
  }
  for (int j = nc; j < N; j++) {
    if (status[j] == KLV_BASIC) continue;
    status[j] = (v[j] > t && b.sl[b.row_of(j)] > c) ? KLV_FREE_SUPER : KLV_AT_LOWER;
  }
  splx_indexset_clear(&s->psuper, b.clock);
  for (int j = 0; j < N; j++) {
    if (status[j] != KLV_FREE_SUPER) continue;
    const double xv = b.value(j);
    if (j < n) {
      const bool finite = finite_lo(d->lb[j]) || finite_up(d->ub[j]);
      if (!finite && std::fabs(xv) <= eprhs) continue;
      double val = xv;
      if (std::fabs(xv) > 1e17) {
        if (d->lb[j] >= 0) {
          status[j] = KLV_AT_LOWER;
          continue;
        }
        if (d->ub[j] <= 0) {
          status[j] = KLV_AT_UPPER;
          continue;
        }
        val = 0.0;
      }
      if (int e = splx_indexset_put(env, &s->psuper, j, val)) return e;
    } else {
      const double val = j < nc ? b.value(j) : b.sl[b.row_of(j)];
      if (std::fabs(val) > 1e17) continue;
      if (int e = splx_indexset_put(env, &s->psuper, j, val)) return e;
    }
  }
  splx_compute_basic_rhs(lp, rhs, b.clock);
  lu_ftran_dense(lp->factor, s->xB, rhs, b.clock);
  double sum = 0.0;
  bool feasible = true;
  for (int p = 0; p < m; p++) {
    const int j = s->head[p];
    const double xv = s->xB[p];
    double l = 0.0, u = j < N ? INF : 0.0;
    if (j < nc) l = d->lb[j], u = d->ub[j];
    double viol = 0.0;
    if (finite_lo(l) && xv < l) viol = l - xv;
    if (finite_up(u) && xv > u) viol = xv - u;
    if (viol > c) feasible = false;
    sum += viol;
  }
  detclock_charge(b.clock, 4 * (uint64_t)N + 3 * (uint64_t)m);
  *measure = sum;
  return feasible ? 2 : 1;
}

int basis_build_primal_superbasis(klvenv *env, klvlp *lp, int *status, int *head) {
  if (!lp_is_valid(lp) || !lp->splx || !status || !head) return KLVERR_NO_PROBLEM;
  sb_build b(env, lp);
  splx_state *s = lp->splx;
  int st = 0;
  const solve_mode_guard mode(lp);
  auto fail = [&](int code) {
    lp_discard_warmstart(env, lp);
    splx_indexset_clear(&s->psuper, b.clock);
    msg_printf(env, env->chan_warning, "Primal superbasis not built.\n");
    mode.restore();
    return code;
  };
  if (!b.x || !b.sl) return fail(9001);
  splx_remove_artificials(lp);
  const int m = b.m, n = b.n, nc = b.nc, N = b.N;
  const int64_t space = std::max<int64_t>((int64_t)N + m, 3 * (int64_t)m);
  // One block: candidate marks, preferred and secondary lists, column
  // values and dual magnitudes, row values and dual magnitudes, and the
  // right-hand side of the threshold evaluations.
  carved_block work(env);
  if (!work.alloc({{4, space}, {4, space}, {4, space}, {8, space}, {8, space}, {8, m}, {8, m},
                   {8, m}}))
    return fail(KLVERR_NO_MEMORY);
  int *marks = work.take<int>(space), *pref = work.take<int>(space), *sec = work.take<int>(space);
  double *colval = work.take<double>(space), *coldual = work.take<double>(space);
  double *rowval = work.take<double>(m), *rowdual = work.take<double>(m), *w = work.take<double>(m);
  owned<double> v(env);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS), epopt = param_dbl(env, KLV_PARAM_EPOPT);
  const bool dual = b.dj && b.pi;
  double rp = 0, ip = 0;
  if ((st = basis_primal_start_measures(env, lp, &rp, &ip))) return fail(st);
  const double tau_sel = std::max({ip, rp, eprhs, epopt});
  // Distances to the nearer bound and dual magnitudes.
  basis_start_distances(env, lp, rowval, rowdual, colval, coldual);
  double tau_p = std::max(1e-10, std::min({rp, ip, eprhs, 1e-8}));
  double tau_d = std::max(1e-10, std::min(epopt, 1e-8));
  if (dual) {
    double rd = 0, id = 0;
    if ((st = basis_dual_start_measures(env, lp, &rd, &id))) return fail(st);
    tau_d = std::max(1e-10, std::min({std::max(rd, id), epopt, 1e-8}));
  }
  for (int j = 0; j < N; j++) status[j] = KLV_AT_LOWER;
  int np = 0, ns2 = 0;
  if (!dual) {
    for (int j = 0; j < N; j++)
      if (colval[j] > tau_p) pref[np++] = j;
  } else {
    for (int j = 0; j < N; j++) {
      const double qj = (tau_p + colval[j]) / (coldual[j] + tau_d);
      if (colval[j] > tau_p && qj > 1.5) {
        pref[np++] = j;
        marks[j] = 1;
      }
    }
    for (int j = 0; j < N; j++) {
      const double qj = (tau_p + colval[j]) / (coldual[j] + tau_d);
      if (!marks[j] && qj > 1.5) sec[ns2++] = j;
      colval[j] = qj;
    }
    for (int i = 0; i < m; i++) rowval[i] = (tau_p + rowval[i]) / (rowdual[i] + tau_d);
  }
  if ((st = basis_select_from_candidates(env, lp, &np, pref, ns2, sec, tau_sel, rowval,
                                         colval)))
    return fail(st);
  for (int i = 0; i < m; i++) {
    head[i] = pref[i];
    status[pref[i]] = KLV_BASIC;
  }
  if (basis_build_position_map(env, lp)) return fail(KLVERR_NO_MEMORY);
  double rp2 = 0, ip2 = 0;
  if ((st = basis_primal_start_measures(env, lp, &rp2, &ip2))) return fail(st);
  const int na = lp->data->ncols_work;
  if (!v.alloc((int64_t)na + m)) return fail(KLVERR_NO_MEMORY);
  // Decision values: the start ratio with a dual start, else the scaled
  // distance of the start value to its nearer bound.
  if (dual) {
    basis_start_ratios(env, lp, v.p);
  } else {
    for (int j = 0; j < nc; j++) {
      const double xv = b.value(j), l = lp->data->lb[j], u = lp->data->ub[j];
      double dist;
      if (b.fixed(j))
        dist = 0.0;
      else if (!finite_lo(l) && !finite_up(u))
        dist = std::fabs(xv);
      else
        dist = std::min(xv - (finite_lo(l) ? l : -INF), (finite_up(u) ? u : INF) - xv);
      v[j] = j < n ? dist / b.cscale(j) : dist * b.rscale(b.row_of(j));
    }
    for (int j = nc; j < N; j++) {
      const int i = b.row_of(j);
      v[j] = std::fabs(b.sl[i]) * b.rscale(i);
    }
  }
  double M = 0.0;
  int ev = basis_eval_primal_threshold(env, lp, status, v.p, -NOSTEP, w, &M);
  if (ev != 1 && ev != 2) return fail(ev);
  // The threshold series: from 100 (1e-4 without a dual start) down by
  // factors of 10 while the basic solution stays infeasible and worse than
  // the start.
  auto series = [&](double *best, double *bestT, bool *last_improved) -> int {
    double t = dual ? 100.0 : 1e-4;
    *best = NOSTEP;
    *bestT = NOSTEP;
    for (;;) {
      double Mt = 0.0;
      const int r = basis_eval_primal_threshold(env, lp, status, v.p, t, w, &Mt);
      if (r != 1 && r != 2) return r;
      *last_improved = Mt < *best;
      if (*last_improved) {
        *best = Mt;
        *bestT = t;
      }
      t /= 10.0;
      if (!(r == 1 && (Mt > rp2 || Mt > ip2) && Mt > 0.001 && t > 1e-6)) break;
    }
    return 0;
  };
  double B = NOSTEP, T = NOSTEP;
  bool improved = true;
  if ((st = series(&B, &T, &improved))) return fail(st);
  if (B > 1 && B > 1e6 * rp2) {
    if ((st = basis_slack_fallback(env, lp, status, head))) return fail(st);
    if ((st = series(&B, &T, &improved))) return fail(st);
  }
  if (!improved) {
    double Mt = 0.0;
    const int r = basis_eval_primal_threshold(env, lp, status, v.p, T, w, &Mt);
    if (r != 1 && r != 2) return fail(9001);
  }
  // Superbasic values outside the primal simplex's working bounds widen
  // those bounds (for the simplex to restore).
  if (s->psuper.size > 0) splx_shift_bounds_to_superbasics(lp->price_primal, lp, b.clock);
  return 0;
}

int64_t splx_shift_bounds_to_superbasics(price_primal_work *pp, klvlp *lp, detclock *clock) {
  if (!pp || !pp->ext || !lp_is_valid(lp) || !lp->splx || !lp->splx->cstatus) return 0;
  price_primal_ext *x = pp->ext;
  splx_state *s = lp->splx;
  splx_indexset &ps = s->psuper;
  const int limit = std::min(x->nvars, lp->data->ncols_work);
  int64_t shifts = 0;
  // From the last entry down: a removal moves the last entry into the
  // freed slot, which has been looked at already.
  for (int k = ps.size - 1; k >= 0; k--) {
    const int j = ps.items[k];
    if (j < 0 || j >= limit) continue;
    const double v = ps.values[k];
    int to;
    if (v < x->lb[j]) {
      x->lb[j] = v;
      to = KLV_AT_LOWER;
    } else if (v > x->ub[j]) {
      x->ub[j] = v;
      to = KLV_AT_UPPER;
    } else {
      continue;
    }
    splx_indexset_remove_at(&ps, k);
    s->cstatus[j] = to;
    if (to == KLV_AT_UPPER) price_row_matrix_flip_column(lp, j, clock);
    shifts++;
  }
  if (shifts > 0) {
    // The working bounds now differ from the problem's: the primal simplex
    // takes the problem's bounds back at its next verdict.
    x->shift_count += shifts;
    x->perturbed = 1;
  }
  detclock_charge(clock, 2 * (uint64_t)(ps.size + shifts) + 1);
  return shifts;
}

// ---------------------------------------------------------------- dual superbasis

void basis_start_reduced_costs(klvenv *env, klvlp *lp, double *X) {
  const lp_data *d = lp->data;
  const int na = d->ncols_work, nc = d->ncols_rng, N = d->ncols_slk;
  detclock *clock = env_clock(env);
  for (int j = 0; j < na; j++) X[j] = 0.0;
  xover_start_djs(lp, X, clock);
  for (int j = 0; j < nc; j++)
    if ((X[j] < 0 && !finite_up(d->ub[j])) || (X[j] > 0 && !finite_lo(d->lb[j]))) X[j] = 0.0;
  for (int j = nc; j < N; j++) X[j] = std::max(0.0, X[j]);
  detclock_charge(clock, (uint64_t)na + (uint64_t)N);
}

int basis_eval_dual_threshold(klvenv *env, klvlp *lp, int *status, const int *head,
                              const double *G, const double *X, double t, int by_position,
                              double *measure) {
  sb_build b(env, lp);
  splx_state *s = lp->splx;
  splx_indexset &ds = s->dsuper;
  const lp_data *d = b.d;
  const int m = b.m, n = b.n, nc = b.nc, N = b.N;
  const bool primal = b.x && b.sl;
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  const double epopt = param_dbl(env, KLV_PARAM_EPOPT);
  double *z = s->d;
  auto lower = [&](int j) { return j < nc ? d->lb[j] : 0.0; };
  auto upper = [&](int j) { return j < nc ? d->ub[j] : (j < N ? INF : 0.0); };
  splx_indexset_clear(&ds, b.clock);
  for (int h = 0; h < m; h++) {
    const int j = head[h];
    const double dv = X[j];
    double ratio;
    if (by_position)
      ratio = G[h];
    else if (!primal)
      ratio = dv == 0.0 ? NOSTEP : 1.0 / std::fabs(dv);
    else
      ratio = j < N ? G[j] : (dv == 0.0 ? 1.0 : 1e-13 / std::fabs(dv));
    if (t > ratio && std::fabs(dv) > 1e-8 && std::fabs(dv) <= 1e17) {
      if (int e = splx_indexset_put(env, &ds, h, dv)) {
        splx_indexset_clear(&ds, b.clock);
        return e;
      }
    }
  }
  for (int h = 0; h < m; h++) {
    const int j = head[h];
    s->cB[h] = j < n ? sense * d->obj[j] : 0.0;
  }
  for (int k = 0; k < ds.size; k++) s->cB[ds.items[k]] -= ds.values[k];
  lu_btran_dense(lp->factor, s->y, s->cB, b.clock);
  for (int j = 0; j < N; j++) status[j] = KLV_AT_LOWER;
  for (int h = 0; h < m; h++) status[head[h]] = KLV_BASIC;
  for (int j = 0; j < N; j++) {
    if (status[j] == KLV_BASIC) {
      z[j] = 0.0;
      continue;
    }
    if (j < nc) {
      double dot = 0.0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        dot += s->y[d->matind[k]] * d->matval[k];
      z[j] = (j < n ? sense * d->obj[j] : 0.0) - dot;
      const double l = lower(j), u = upper(j), Xj = X[j];
      int stj;
      if (primal && finite_lo(l) && finite_up(u)) {
        const double xv = b.value(j);
        stj = (Xj > 1e-10 || (Xj >= -1e-10 && xv - l < u - xv)) ? KLV_AT_LOWER : KLV_AT_UPPER;
      } else if (!finite_lo(l) && !finite_up(u)) {
        stj = KLV_FREE_SUPER;
      } else if (!finite_up(u) || (finite_lo(l) && Xj >= 0)) {
        stj = KLV_AT_LOWER;
      } else {
        stj = KLV_AT_UPPER;
      }
      status[j] = stj;
      if (stj == KLV_AT_UPPER) z[j] = -z[j];
    } else {
      z[j] = -s->y[b.row_of(j)] * b.coef(j);
    }
  }
  double sum = 0.0;
  bool feasible = true;
  for (int j = 0; j < N; j++) {
    if (status[j] == KLV_BASIC || (j < nc && b.fixed(j))) continue;
    double v = 0.0;
    if (status[j] == KLV_FREE_SUPER)
      v = std::fabs(z[j]);
    else if (z[j] < 0)
      v = -z[j];
    sum += v;
    if (v > epopt) feasible = false;
  }
  detclock_charge(b.clock, 4 * (uint64_t)N + 4 * (uint64_t)m + (uint64_t)nc);
  *measure = sum;
  return feasible ? 2 : 1;
}

int basis_complete_dual_superbasis(klvenv *env, klvlp *lp, int *status, int *head, double rd,
                                   double id) {
  sb_build b(env, lp);
  const int m = b.m, n = b.n, nc = b.nc, N = b.N;
  const bool primal = b.x && b.sl;
  const lp_data *d = b.d;
  const int na = d->ncols_work;
  owned<double> g(env), xv(env);
  if (!g.alloc((int64_t)N + m) || !xv.alloc((int64_t)na + m)) return KLVERR_NO_MEMORY;
  double *G = g.p;
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS), epopt = param_dbl(env, KLV_PARAM_EPOPT);
  const double tau_sel = std::max({id, rd, eprhs, epopt});
  // Decision values: the start ratios with a primal start, else the
  // reciprocal dual magnitudes.
  for (int i = 0; i < m; i++) G[N + i] = 0.0;
  if (primal) {
    basis_start_ratios(env, lp, G);
  } else {
    for (int j = 0; j < N; j++) {
      if (j < nc && b.fixed(j)) {
        G[j] = j < n ? 0.0 : NOSTEP;
        continue;
      }
      double gj;
      if (j < n) {
        gj = std::fabs(b.dj[j]) * b.cscale(j);
      } else {
        const int i = b.row_of(j);
        gj = std::fabs(b.coef(j) * b.pi[i]) / b.rscale(i);
      }
      G[j] = gj == 0.0 ? NOSTEP : 1.0 / gj;
      if (j >= n) G[N + b.row_of(j)] = G[j];
    }
  }
  basis_start_reduced_costs(env, lp, xv.p);
  auto evaluate = [&](double t, int by_position, double *M) {
    return basis_eval_dual_threshold(env, lp, status, head, G, xv.p, t, by_position, M);
  };
  double M = 0.0;
  int r = evaluate(NOSTEP, 0, &M);
  if (r != 1 && r != 2) return r;
  // The threshold series: from 0.01 (1000 without a primal start) up by
  // factors of 10 while the duals stay infeasible and worse than the start.
  auto series = [&](double *best, double *bestT, bool *last_improved) -> int {
    double t = primal ? 0.01 : 1000.0;
    const double limit = primal ? 1e7 : 1e9;
    *best = NOSTEP;
    *bestT = -NOSTEP;
    for (;;) {
      double Mt = 0.0;
      const int rr = evaluate(t, 0, &Mt);
      if (rr != 1 && rr != 2) return rr;
      *last_improved = Mt < *best;
      if (*last_improved) {
        *best = Mt;
        *bestT = t;
      }
      if (!(rr == 1 && (Mt > rd || Mt > id) && Mt > 1e-5 && 10 * t < limit)) break;
      t *= 10.0;
    }
    return 0;
  };
  double B = NOSTEP, T = -NOSTEP;
  bool improved = true;
  if (int st = series(&B, &T, &improved)) return st;
  if (B > 1 && B > 1e6 * rd) {
    // Slack fallback and a selection from the slack header.
    if (int st = basis_slack_fallback(env, lp, status, head)) return st;
    owned<int> pref(env);
    if (!pref.alloc(std::max<int64_t>((int64_t)N + m, 3 * (int64_t)m))) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) {
      pref[i] = head[i];
      status[head[i]] = KLV_AT_LOWER;
    }
    int np = m;
    if (int st =
            basis_select_from_candidates(env, lp, &np, pref.p, 0, nullptr, tau_sel, G + N, G))
      return st;
    for (int i = 0; i < m; i++) {
      head[i] = pref[i];
      status[pref[i]] = KLV_BASIC;
    }
    if (int st = basis_build_position_map(env, lp)) return st;
    owned<double> xv2(env);
    if (!xv2.alloc((int64_t)d->ncols_work + m)) return KLVERR_NO_MEMORY;
    std::swap(xv.p, xv2.p);
    basis_start_reduced_costs(env, lp, xv.p);
    if (int st = series(&B, &T, &improved)) return st;
  }
  if (!improved) {
    r = evaluate(T, 0, &M);
    if (r != 1 && r != 2) return r;
  }
  // Thinning of a large shift set: a bisection on the threshold by basis
  // position.
  splx_indexset &ds = b.s->dsuper;
  if (ds.size > 100) {
    int64_t s0 = ds.size;
    for (int h = 0; h < m; h++) G[h] = NOSTEP;
    double hi = 0.0, lo = NOSTEP;
    for (int k = 0; k < ds.size; k++) {
      const int h = ds.items[k];
      const double a = std::fabs(xv[head[h]]);
      G[h] = a == 0.0 ? NOSTEP : 1.0 / a;
      hi = std::max(hi, G[h]);
      lo = std::min(lo, G[h]);
    }
    hi += 1e-10;
    int64_t rejected_size = 0;
    for (;;) {
      const double mid = std::sqrt(hi * lo);
      r = evaluate(mid, 1, &M);
      if (r != 1 && r != 2) return r;
      if (r == 2) B = 0.0;
      if (r == 2 || M <= 1.01 * B) {
        if (mid / lo <= 2 || ds.size <= rejected_size + 100) break;
        hi = mid;
        s0 = ds.size;
        continue;
      }
      rejected_size = ds.size;
      if (hi / mid > 2 && rejected_size + 100 < s0) {
        lo = mid;
        continue;
      }
      r = evaluate(hi, 1, &M);
      if (r != 1 && r != 2) return r;
      break;
    }
  }
  return 0;
}

int basis_build_dual_superbasis(klvenv *env, klvlp *lp, int *status, int *head) {
  if (!lp_is_valid(lp) || !lp->splx || !status || !head) return KLVERR_NO_PROBLEM;
  splx_state *s = lp->splx;
  splx_remove_artificials(lp);
  sb_build b(env, lp);
  const solve_mode_guard mode(lp);
  auto fail = [&](int code) {
    lp_discard_warmstart(env, lp);
    splx_indexset_clear(&s->dsuper, b.clock);
    msg_printf(env, env->chan_warning, "Dual superbasis not built.\n");
    mode.restore();
    return code;
  };
  if (!b.dj || !b.pi) return fail(9001);
  const int m = b.m, N = b.N;
  const bool primal = b.x && b.sl;
  const int64_t space = std::max<int64_t>((int64_t)N + m, 3 * (int64_t)m);
  // One block: candidate marks, preferred and secondary lists, column
  // values and dual magnitudes, row values and dual magnitudes.
  carved_block work(env);
  if (!work.alloc({{4, space}, {4, space}, {4, space}, {8, space}, {8, space}, {8, m}, {8, m}}))
    return fail(KLVERR_NO_MEMORY);
  int *marks = work.take<int>(space), *pref = work.take<int>(space), *sec = work.take<int>(space);
  double *colval = work.take<double>(space), *coldual = work.take<double>(space);
  double *rowval = work.take<double>(m), *rowdual = work.take<double>(m);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS), epopt = param_dbl(env, KLV_PARAM_EPOPT);
  double rd = 0, id = 0;
  int st = basis_dual_start_measures(env, lp, &rd, &id);
  if (st) return fail(st);
  const double tau_sel = std::max({id, rd, eprhs, epopt});
  basis_start_distances(env, lp, rowval, rowdual, colval, coldual);
  for (int j = 0; j < N; j++) status[j] = KLV_AT_LOWER;
  const double tau_d = std::max(1e-10, std::min({id, rd, epopt, 1e-8}));
  double tau_p = std::max(1e-10, std::min(eprhs, 1e-8));
  if (primal) {
    double rp = 0, ip = 0;
    if ((st = basis_primal_start_measures(env, lp, &rp, &ip))) return fail(st);
    tau_p = std::max(1e-10, std::min({std::max(rp, ip), eprhs, 1e-8}));
  }
  int np = 0, ns2 = 0;
  if (primal) {
    for (int j = 0; j < N; j++) {
      const double qj = (tau_p + colval[j]) / (coldual[j] + tau_d);
      if (colval[j] > tau_p && qj > 1.5) {
        pref[np++] = j;
        marks[j] = 1;
      }
    }
    for (int j = 0; j < N; j++) {
      const double qj = (tau_p + colval[j]) / (coldual[j] + tau_d);
      if (!marks[j] && qj > 1.5) sec[ns2++] = j;
      colval[j] = qj;
    }
    for (int i = 0; i < m; i++) rowval[i] = (tau_p + rowval[i]) / (rowdual[i] + tau_d);
  } else {
    for (int j = 0; j < N; j++)
      if (coldual[j] < tau_d) sec[ns2++] = j;
  }
  st = basis_select_from_candidates(env, lp, &np, pref, ns2, sec, tau_sel, rowval, colval);
  if (st) return fail(st);
  for (int i = 0; i < m; i++) {
    head[i] = pref[i];
    status[pref[i]] = KLV_BASIC;
  }
  if (basis_build_position_map(env, lp)) return fail(KLVERR_NO_MEMORY);
  if ((st = basis_complete_dual_superbasis(env, lp, status, head, rd, id))) return fail(st);
  return 0;
}

// ---------------------------------------------------------------- superbasic values

int splx_set_superbasic_values(klvenv *env, klvlp *lp, int count, const int *indices,
                               const double *values) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->cstatus) return KLVERR_NO_PROBLEM;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  if (count > 0 && (!indices || !values)) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  const int m = d->nrows, n = d->ncols;
  // Every entry names a nonbasic structural column or a row before anything
  // changes.
  int rows = 0;
  for (int k = 0; k < count; k++) {
    const int e = indices[k];
    if (e >= n || e < -m) return KLVERR_BAD_ARGUMENT;
    if (e < 0)
      rows++;
    else if (s->cstatus[e] == KLV_BASIC)
      return KLVERR_BAD_ARGUMENT;
  }
  auto make_superbasic = [&](int j, double v) {
    if (int st = splx_indexset_put(env, &s->psuper, j, v)) return st;
    if (s->cstatus[j] == KLV_AT_UPPER) price_row_matrix_flip_column(lp, j, clock);
    s->cstatus[j] = KLV_FREE_SUPER;
    return 0;
  };
  int *var = nullptr;
  if (rows > 0) {
    // The variable of each row: its range column, else its slack, else -1.
    var = env_alloc_array<int>(env, m);
    if (!var) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) var[i] = -1;
    const int nc = d->ncols_rng, ns = d->ncols_slk;
    for (int j = nc; j < ns; j++) {
      const int i = d->slack_row[j - nc];
      if (i >= 0 && i < m) var[i] = j;
    }
    for (int j = n; j < nc; j++)
      if (d->matcnt[j] > 0) {
        const int i = d->matind[d->matbeg[j]];
        if (i >= 0 && i < m) var[i] = j;
      }
    detclock_charge(clock, (uint64_t)m + 2 * (uint64_t)(ns - n));
    for (int k = 0; k < count; k++) {
      const int i = -indices[k] - 1;
      if (indices[k] < 0 && var[i] >= 0 && s->cstatus[var[i]] == KLV_BASIC) {
        env_free_and_null(env, var);
        return KLVERR_BAD_ARGUMENT;
      }
    }
  }
  int st = 0;
  for (int k = 0; k < count && !st; k++)
    if (indices[k] >= 0) st = make_superbasic(indices[k], values[k]);
  detclock_charge(clock, 2 * (uint64_t)count);
  for (int k = 0; k < count && !st && var; k++) {
    if (indices[k] >= 0) continue;
    // A row without a variable gets an artificial unit column.
    const int i = -indices[k] - 1;
    if (var[i] < 0) {
      var[i] = splx_add_artificial(lp, i);
      if (var[i] < 0) st = KLVERR_NO_MEMORY;
    }
    if (!st) st = make_superbasic(var[i], values[k]);
  }
  env_free_and_null(env, var);
  if (st) return st;
  lp->solstat = 0;
  if (lp_has_simplex_soln(lp) && lp_has_factor(lp) && s->xB && lp->splx_work &&
      lp->splx_work->rhs_work) {
    splx_compute_basic_rhs(lp, lp->splx_work->rhs_work, clock);
    lu_ftran_dense(lp->factor, s->xB, lp->splx_work->rhs_work, clock);
  }
  // The dual record reloads its working costs from the objective.
  dual_clear_work_flag(lp);
  return 0;
}
