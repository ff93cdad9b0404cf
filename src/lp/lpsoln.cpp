// Solution access: the present solution of a problem (or a MIP's incumbent)
// read back in the user's terms — objective value, x, row duals, slacks,
// reduced costs, solution information, method, row activities and the signed
// infeasibilities of rows and columns — and the dual slacks of quadratic
// constraints.
//
// Internal conventions undone here: a 'G' row's slack and the reduced cost of
// a column at its upper bound are stored negated; a ranged row's slack is the
// value of its range column; duals are stored for minimization; every vector
// is scaled while the problem is.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "mip/mipext.h"
#include "util/cache.h"
#include "util/check.h"

// Services of the MIP and factorization code that may be absent from a build;
// without them a problem holds no incumbent and no factor.
#pragma weak mip_has_incumbent
#pragma weak incumbent_has_x
#pragma weak mip_read_incumbent
#pragma weak mip_has_search
#pragma weak mip_soln_is_feasible
#pragma weak mip_soln_dual_feasible
#pragma weak mip_soln_is_relaxed
#pragma weak lu_btran_dense

namespace {

bool has_incumbent(const klvlp *lp) { return mip_has_incumbent && mip_has_incumbent(lp); }
bool incumbent_values(const klvlp *lp) {
  if (!incumbent_has_x || !lp->mip || !lp->mip->search) return false;
  return incumbent_has_x(lp->mip->search->incumbent) != 0;
}
bool has_search(const klvlp *lp) { return mip_has_search && mip_has_search(lp); }
bool relaxed(const klvlp *lp) { return mip_soln_is_relaxed && mip_soln_is_relaxed(lp); }

const double *row_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->rowscale_act : nullptr;
}
const double *col_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
}
bool finite(double v) { return v > -LP_INFBOUND && v < LP_INFBOUND; }

// Sign of the stored duals in the user's terms.
double dual_factor(const klvlp *lp) {
  return lp_soln_infeasible_for_method(lp) ? 1.0 : (double)lp->data->objsen;
}

// Row of range column k (its single entry).
int range_row(const lp_data *d, int k) {
  return d->matcnt[k] > 0 ? d->matind[d->matbeg[k]] : -1;
}

// Resolution of a problem handle for the cores that do it themselves.
int resolve(klvenv *env, klvlp *lp, klvlp **work, bool check_env) {
  if (check_env) {
    int st = env_check(env, lp);
    if (st) return st;
  }
  *work = lp;
  if (!lp_resolve_query(lp, work)) return KLVERR_NO_PROBLEM;
  return 0;
}

// Recomputes the row duals by one backward solve when the factor has been
// updated since its factorization and hidden parameter 1017 asks for it.
void refresh_duals(klvenv *env, klvlp *lp) {
  const splx_state *s = lp->splx;
  if (!lu_btran_dense || !lp_has_factor(lp) || lp->factor->update_count < 1 || !s->head ||
      !s->cB || !s->y)
    return;
  int mode = param_int(env, 1017);
  if (mode == 3 || (mode == 2 && lp->solstat != KLV_STAT_ABORT_OBJ_LIM))
    lu_btran_dense(lp->factor, s->y, s->cB, env_clock(env));
}

// x over col_begin..col_end (non-empty, inside the structural columns).
int read_x(const klvlp *lp, double *x, int cb, int ce) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const double *c = col_factors(lp);
  if (s->x) {
    for (int j = cb; j <= ce; j++) x[j - cb] = c && finite(s->x[j]) ? s->x[j] / c[j] : s->x[j];
    return 0;
  }
  if (!s->cstatus || !s->head || !s->xB) return KLVERR_NULL_POINTER;
  for (int j = cb; j <= ce; j++) {
    int st = s->cstatus[j];
    x[j - cb] = st == KLV_AT_LOWER ? d->lb[j] : st == KLV_AT_UPPER ? d->ub[j] : 0.0;
  }
  for (int i = 0; i < d->nrows; i++) {
    int h = s->head[i];
    if (h >= cb && h <= ce) x[h - cb] = s->xB[i];
  }
  const splx_indexset &ps = s->psuper;
  for (int k = 0; ps.items && k < ps.size; k++) {
    int h = ps.items[k];
    if (h >= cb && h <= ce) x[h - cb] = ps.values ? ps.values[k] : 0.0;
  }
  if (c)
    for (int j = cb; j <= ce; j++)
      if (finite(x[j - cb])) x[j - cb] /= c[j];
  return 0;
}

// Slack of one row from a variable of the basis or the superbasic set:
// range column h or slack column h (numbered after the range columns).
void place_slack(const lp_data *d, const double *c, int h, double v, double *slack, int rb,
                 int re) {
  if (h < d->ncols) return;
  if (h < d->ncols_rng) {
    int i = range_row(d, h);
    if (i >= rb && i <= re) slack[i - rb] = c ? v / c[h] : v;
    return;
  }
  int k = h - d->ncols_rng;
  if (!d->slack_row || k >= d->ncols_slk - d->ncols_rng) return;
  int i = d->slack_row[k];
  if (i >= rb && i <= re) slack[i - rb] = d->sense[i] == 'G' ? -v : v;
}

int read_slack(const klvlp *lp, double *slack, int rb, int re) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const double *r = row_factors(lp), *c = col_factors(lp);
  const bool ranged = d->ncols_rng > d->ncols;
  if (s->slack) {
    if (ranged && !s->x) return KLVERR_NULL_POINTER;
    for (int i = rb; i <= re; i++) {
      double v = d->sense[i] == 'G' ? -s->slack[i] : s->slack[i];
      slack[i - rb] = r ? v * r[i] : v;
    }
    // A ranged row's slack is the value of its range column, in that
    // column's units.
    for (int k = d->ncols; k < d->ncols_rng; k++) {
      int i = range_row(d, k);
      if (i >= rb && i <= re) slack[i - rb] = c ? s->x[k] / c[k] : s->x[k];
    }
    return 0;
  }
  if (!s->cstatus || !s->head || !s->xB) return KLVERR_NULL_POINTER;
  for (int i = rb; i <= re; i++) slack[i - rb] = 0.0;
  for (int k = d->ncols; k < d->ncols_rng; k++) {
    int i = range_row(d, k);
    if (i < rb || i > re) continue;
    int st = s->cstatus[k];
    double v = st == KLV_AT_LOWER ? d->lb[k] : st == KLV_AT_UPPER ? d->ub[k] : 0.0;
    slack[i - rb] = c ? v / c[k] : v;
  }
  for (int i = 0; i < d->nrows; i++) place_slack(d, c, s->head[i], s->xB[i], slack, rb, re);
  const splx_indexset &ps = s->psuper;
  for (int k = 0; ps.items && k < ps.size; k++)
    place_slack(d, c, ps.items[k], ps.values ? ps.values[k] : 0.0, slack, rb, re);
  if (r)
    for (int i = rb; i <= re; i++)
      if (d->sense[i] != 'R') slack[i - rb] *= r[i];
  return 0;
}

// The kind of read a getter makes, for its solution conditions.
enum class need { primal, dual, objective };

// Conditions on the present solution (problem resolved and up to date).
int solution_available(const klvlp *lp, need what) {
  if (lp_is_mip_type(lp)) {
    if (what == need::dual) return KLVERR_NOT_FOR_MIP;
    if (!has_incumbent(lp)) return KLVERR_NO_SOLN;
    if (what == need::primal && !incumbent_values(lp)) return KLVERR_NO_INT_X;
    return 0;
  }
  if (!lp_has_soln(lp)) return KLVERR_NO_SOLN;
  if (what == need::dual && !lp_has_dual_soln(lp)) return KLVERR_NO_DUAL_SOLN;
  return 0;
}

// Frame of KLVgetx, KLVgetpi and KLVgetdj: environment, resolution, null,
// up to date, range over the stored count, solution conditions.
template <class Read>
int range_solution_getter(klvenv *env, klvlp *lp, double *out, int begin, int end,
                          const char *name, bool rows, need what, Read read) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, true);
  if (st) return st;
  if (!out) return KLVERR_NULL_POINTER;
  if ((st = problem_check(env, w))) return st;
  int n = rows ? w->data->nrows : w->data->ncols;
  if (!range_check(env, name, begin, end, 0, n)) return KLVERR_INDEX_RANGE;
  if ((st = solution_available(w, what))) return st;
  if (end < begin) return 0;
  return read(w);
}

}  // namespace

// ---------------------------------------------------------------- the reader

int lp_read_solution(klvenv *env, klvlp *lp, int *stat, double *objval, double *x, double *pi,
                     double *slack, double *dj, int row_begin, int row_end, int col_begin,
                     int col_end) {
  if (stat) *stat = lp->solstat;
  if (lp_is_mip_type(lp)) {
    if (!mip_read_incumbent) return KLVERR_UNSUPPORTED_OPERATION;
    return mip_read_incumbent(env, lp, objval, x, slack, row_begin, row_end, col_begin, col_end);
  }
  const lp_data *d = lp->data;
  splx_state *s = lp->splx;
  if (!s) return KLVERR_NO_SOLN;
  // Ranges outside the stored rows and columns are read as empty.
  const bool rows = row_begin <= row_end && row_begin >= 0 && row_end < d->nrows;
  const bool cols = col_begin <= col_end && col_begin >= 0 && col_end < d->ncols;
  if ((row_begin <= row_end && !rows) || (col_begin <= col_end && !cols))
    return KLVERR_INDEX_RANGE;
  int st = 0;
  if (objval) *objval = s->objective[0];
  if (x && cols && (st = read_x(lp, x, col_begin, col_end))) return st;
  const double f = dual_factor(lp);
  if (pi && rows) {
    if (!s->y) return KLVERR_NULL_POINTER;
    refresh_duals(env, lp);
    const double *r = row_factors(lp);
    for (int i = row_begin; i <= row_end; i++)
      pi[i - row_begin] = r ? f * s->y[i] / r[i] : f * s->y[i];
  }
  if (slack && rows && (st = read_slack(lp, slack, row_begin, row_end))) return st;
  if (dj && cols) {
    if (!s->d) return KLVERR_NULL_POINTER;
    const double *c = col_factors(lp);
    for (int j = col_begin; j <= col_end; j++) {
      double v = c ? f * c[j] * s->d[j] : f * s->d[j];
      if (s->cstatus && s->cstatus[j] == KLV_AT_UPPER) v = -v;
      dj[j - col_begin] = v;
    }
  }
  uint64_t items = (uint64_t)(rows ? row_end - row_begin + 1 : 0) +
                   (uint64_t)(cols ? col_end - col_begin + 1 : 0);
  detclock_charge(env_clock(env), 3 * items);
  return 0;
}

// ---------------------------------------------------------------- getters

int lp_solution(klvenv *env, klvlp *lp, int *stat, double *objval, double *x, double *pi,
                double *slack, double *dj) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  if ((st = problem_check(env, w))) return st;
  const lp_data *d = w->data;
  if (lp_is_mip_type(w)) {
    if (pi || dj) return KLVERR_NOT_FOR_MIP;
    if (!has_incumbent(w)) return KLVERR_NO_SOLN;
    if ((x || slack) && !incumbent_values(w)) return KLVERR_NO_INT_X;
  } else {
    if (!lp_has_soln(w)) return KLVERR_NO_SOLN;
    if ((pi || dj) && !lp_has_dual_soln(w)) return KLVERR_NO_DUAL_SOLN;
  }
  return lp_read_solution(env, w, stat, objval, x, pi, slack, dj, 0, d->nrows - 1, 0,
                          d->ncols - 1);
}

int lp_get_objval(klvenv *env, klvlp *lp, double *objval) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st || (st = problem_check(env, w))) return st;
  if ((st = solution_available(w, need::objective))) return st;
  if (!objval) return 0;
  return lp_read_solution(env, w, nullptr, objval, nullptr, nullptr, nullptr, nullptr, 0, -1, 0,
                          -1);
}

int lp_get_x(klvenv *env, klvlp *lp, double *x, int begin, int end) {
  return range_solution_getter(env, lp, x, begin, end, "KLVgetx", false, need::primal,
                               [&](klvlp *w) {
                                 return lp_read_solution(env, w, nullptr, nullptr, x, nullptr,
                                                         nullptr, nullptr, 0, -1, begin, end);
                               });
}

int lp_get_pi(klvenv *env, klvlp *lp, double *pi, int begin, int end) {
  return range_solution_getter(env, lp, pi, begin, end, "KLVgetpi", true, need::dual,
                               [&](klvlp *w) {
                                 return lp_read_solution(env, w, nullptr, nullptr, nullptr, pi,
                                                         nullptr, nullptr, begin, end, 0, -1);
                               });
}

int lp_get_dj(klvenv *env, klvlp *lp, double *dj, int begin, int end) {
  return range_solution_getter(env, lp, dj, begin, end, "KLVgetdj", false, need::dual,
                               [&](klvlp *w) {
                                 return lp_read_solution(env, w, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, dj, 0, -1, begin, end);
                               });
}

int lp_get_slack(klvenv *env, klvlp *lp, double *slack, int begin, int end) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  if (!slack) return KLVERR_NULL_POINTER;
  if ((st = problem_check(env, w))) return st;
  if ((st = solution_available(w, need::primal))) return st;
  if (end < begin) return 0;
  return lp_read_solution(env, w, nullptr, nullptr, nullptr, nullptr, slack, nullptr, begin, end,
                          0, -1);
}

int lp_get_ax(klvenv *env, klvlp *lp, double *ax, int begin, int end) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  if (!ax) return KLVERR_NULL_POINTER;
  if (!lp_has_soln(w) && !(lp_is_mip_type(w) && has_incumbent(w))) return KLVERR_NO_SOLN;
  if ((st = lp_get_slack(env, w, ax, begin, end))) return st;
  const lp_data *d = w->data;
  const double *r = row_factors(w);
  for (int i = begin; i <= end; i++) {
    double b = r ? d->rhs[i] * r[i] : d->rhs[i];
    ax[i - begin] = d->sense[i] == 'R' ? b + ax[i - begin] : b - ax[i - begin];
  }
  return 0;
}

int lp_solninfo(klvenv *env, klvlp *lp, int *method, int *soltype, int *pfeas, int *dfeas) {
  int m = KLV_ALG_NONE, t = KLV_NO_SOLN, p = 0, dd = 0;
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (!st) st = problem_check(env, w);
  if (!st) {
    if (lp_is_mip_type(w)) {
      if (has_incumbent(w)) {
        t = KLV_PRIMAL_SOLN;
        if (mip_soln_is_feasible && mip_soln_is_feasible(w)) {
          p = 1;
          dd = mip_soln_dual_feasible && mip_soln_dual_feasible(w) ? 1 : 0;
        }
      }
      if (relaxed(w))
        m = KLV_ALG_FEASOPT;
      else if (w->mip && w->mip->search)
        m = KLV_ALG_MIP;
    } else if (lp_has_soln(w)) {
      const splx_state *s = w->splx;
      m = s->method;
      p = s->pfeas;
      dd = s->dfeas;
      if (lp_has_dual_soln(w))
        t = lp_has_basis(w) ? KLV_BASIC_SOLN : KLV_NONBASIC_SOLN;
      else
        t = KLV_PRIMAL_SOLN;
    }
  }
  if (method) *method = m;
  if (soltype) *soltype = t;
  if (pfeas) *pfeas = p;
  if (dfeas) *dfeas = dd;
  return st;
}

int lp_get_method(klvenv *env, klvlp *lp, int *status) {
  if (status) *status = 0;
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  int method = 0;
  if (!st) {
    if (lp_is_mip_type(w)) {
      if (has_search(w))
        method = relaxed(w) ? KLV_ALG_FEASOPT : KLV_ALG_MIP;
      else
        st = KLVERR_NO_SOLN;
    } else if (w->splx) {
      method = w->splx->method;
    } else {
      st = KLVERR_NO_SOLN;
    }
  }
  if (status) *status = st;
  return st ? 0 : method;
}

// ---------------------------------------------------------------- infeasibilities

int lp_slacks_of_x(klvenv *env, klvlp *lp, const double *x, double *slack) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!x || !slack) return KLVERR_NULL_POINTER;
  const lp_data *d = lp->data;
  const double *r = row_factors(lp), *c = col_factors(lp);
  for (int i = 0; i < d->nrows; i++) slack[i] = 0.0;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) {
    if (x[j] == 0.0) continue;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      if (i < 0 || i >= d->nrows) continue;
      double a = r ? d->matval[k] * r[i] * c[j] : d->matval[k];
      slack[i] += a * x[j];
    }
    work += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < d->nrows; i++) {
    double b = r ? d->rhs[i] * r[i] : d->rhs[i];
    slack[i] = d->sense[i] == 'R' ? slack[i] - b : b - slack[i];
  }
  detclock_charge(env_clock(env), 3 * work + 3 * (uint64_t)d->nrows);
  return 0;
}

int lp_get_rowinfeas(klvenv *env, klvlp *lp, const double *x, double *infeas, int begin,
                     int end) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  if (!infeas) return KLVERR_NULL_POINTER;
  if ((st = problem_check(env, w))) return st;
  const lp_data *d = w->data;
  if (end < begin) return 0;
  if (begin < 0 || end >= d->nrows) return KLVERR_INDEX_RANGE;
  if (x) {
    double *all = env_alloc_array<double>(env, d->nrows > 0 ? d->nrows : 1);
    if (!all) return KLVERR_NO_MEMORY;
    st = lp_slacks_of_x(env, w, x, all);
    if (!st) memcpy(infeas, all + begin, sizeof(double) * (size_t)(end - begin + 1));
    env_free_and_null(env, all);
  } else {
    st = lp_get_slack(env, w, infeas, begin, end);
  }
  if (st) return st;
  for (int i = begin; i <= end; i++) {
    double s = infeas[i - begin], v = 0.0;
    switch (d->sense[i]) {
      case 'E': v = -s; break;
      case 'L': v = s > 0 ? 0.0 : -s; break;
      case 'G': v = s < 0 ? 0.0 : -s; break;
      case 'R': {
        double rv = d->rngval ? d->rngval[i] : 0.0;
        if (rv > 0)
          v = s > rv ? s - rv : s < 0 ? s : 0.0;
        else
          v = s < rv ? s - rv : s > 0 ? s : 0.0;
        break;
      }
      default: break;
    }
    infeas[i - begin] = v;
  }
  return 0;
}

int lp_get_colinfeas(klvenv *env, klvlp *lp, const double *x, double *infeas, int begin,
                     int end) {
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  if (!infeas) return KLVERR_NULL_POINTER;
  if ((st = problem_check(env, w))) return st;
  const lp_data *d = w->data;
  if (end < begin) return 0;
  if (begin < 0 || end >= d->ncols) return KLVERR_INDEX_RANGE;
  const int n = end - begin + 1;
  double *v = env_alloc_array<double>(env, n);
  if (!v) return KLVERR_NO_MEMORY;
  if (x)
    memcpy(v, x + begin, sizeof(double) * (size_t)n);
  else
    st = lp_get_x(env, w, v, begin, end);
  if (!st) {
    const double *c = col_factors(w);
    for (int j = begin; j <= end; j++) {
      double l = d->lb[j], u = d->ub[j];
      if (c) {
        if (l > -LP_INFBOUND) l /= c[j];
        if (u < LP_INFBOUND) u /= c[j];
      }
      double xv = v[j - begin], r = 0.0;
      char t = d->ctype ? d->ctype[j] : 'C';
      if (t == 'S' || t == 'N') {
        if ((xv >= l && xv <= u) || xv <= 0)
          r = 0.0;
        else if (xv > u)
          r = xv - u;
        else
          r = xv - l;
      } else if (xv < l) {
        r = xv - l;
      } else if (xv > u) {
        r = xv - u;
      }
      infeas[j - begin] = r;
    }
    detclock_charge(env_clock(env), 4 * (uint64_t)n);
  }
  env_free_and_null(env, v);
  return st;
}

// ---------------------------------------------------------------- quadratic constraints

int lp_get_qconstr_dslack(klvenv *env, klvlp *lp, int q, int *nz, int *ind, double *val,
                          int space, int *surplus) {
  if (nz) *nz = 0;
  if (surplus) *surplus = 0;
  klvlp *w = nullptr;
  int st = resolve(env, lp, &w, false);
  if (st) return st;
  int check = problem_check(env, w);
  if (lp_is_mip_type(w)) return KLVERR_NOT_FOR_MIP;
  if (!lp_has_soln(w)) return KLVERR_NO_SOLN;
  const splx_state *s = w->splx;
  if (!s->cones || !s->y || !s->d) return KLVERR_NO_DUAL_SOLN;
  if (q < 0 || q >= s->ncones) return KLVERR_INDEX_RANGE;
  if (space > 0 && (!ind || !val)) return KLVERR_NULL_POINTER;
  const svec_packed &v = s->cones[q];
  const int count = v.len > 0 ? v.len : 0;
  const int n = space > 0 ? (space < count ? space : count) : 0;
  const double f = dual_factor(w);
  for (int k = 0; k < n; k++) {
    val[k] = f * v.val[k];
    ind[k] = v.ind[k];
  }
  if (nz) *nz = n;
  if (surplus) *surplus = space < count ? space - count : 0;
  if (space < count) return KLVERR_NEGATIVE_SURPLUS;
  return check;
}
