// Quality measures of particular solutions and constraints: complementary
// slackness and objectives of a barrier solution, residuals and slacks of
// quadratic constraints, infeasibility of indicator constraints.
#include <algorithm>
#include <cmath>

#include "env/detclock.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"
#include "mip/gcstore.h"
#include "qp/qp.h"
#include "util/check.h"

// Services of the quadratic-constraint and general-constraint code.  While
// they are not part of the build, a problem that holds quadratic or indicator
// constraints cannot be measured (1811); one without them measures 0.
#pragma weak qcp_get_constraint
#pragma weak qcp_get_slacks
#pragma weak qcp_slacks_from_x
#pragma weak gc_num_indicators
#pragma weak gc_indicator_get

using namespace quality;

// ---------------------------------------------------------------- barrier solution

int quality_comp_slack(klvenv *env, klvlp *lp, quality_comp *out, quality_read mode) {
  quality_comp r;
  if (out) *out = r;
  if (!lp_has_barrier_soln_stat(lp)) return KLVERR_NO_BARRIER_SOLN;
  if (!lp_has_dual_soln(lp)) return KLVERR_NO_DUAL_SOLN;
  if (lp_has_qconstrs(lp)) return KLVERR_NOT_FOR_QCP;
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  scratch<double> x(env), pi(env), s(env), dj(env);
  if (!x.alloc(n) || !pi.alloc(m) || !s.alloc(m) || !dj.alloc(n)) return KLVERR_NO_MEMORY;
  int st = read_solution(env, lp, mode, x.p, pi.p, s.p, dj.p);
  if (st) return st;
  user_view v(lp);
  const double sigma = d->objsen;
  qtriple col, row;
  for (int j = 0; j < n; j++) {
    double l = v.lb(j), u = v.ub(j), xj = x[j], D = sigma * dj[j];
    if (finite_lb(l)) {
      if (D > 0.0 && xj > l) take(col, (xj - l) * D, j);
    } else if (!finite_ub(u)) {
      take(col, std::fabs(D) * std::fabs(xj), j);
    }
    if (finite_ub(u) && D < 0.0 && xj < u) take(col, (u - xj) * -D, j);
  }
  for (int i = 0; i < m; i++) {
    double P = sigma * pi[i], si = s[i];
    char sense = d->sense[i];
    if ((sense == 'L' && si > 0.0 && P < 0.0) || (sense == 'G' && si < 0.0 && P > 0.0))
      take(row, -si * P, i);
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)std::max(n, 0) + 3 * (uint64_t)std::max(m, 0));
  r.col_sum = col.sum;
  r.col_max = col.max;
  r.row_sum = row.sum;
  r.row_max = row.max;
  r.sum = col.sum + row.sum;
  if (col.max > row.max) {
    r.max = col.max;
    r.index = col.index;
  } else if (row.max > 0.0) {
    r.max = row.max;
    r.index = -row.index - 1;
  }
  if (out) *out = r;
  return 0;
}

int quality_objectives(klvenv *env, klvlp *lp, double *gap, double *primal, double *dual,
                       quality_read mode) {
  if (!lp_has_barrier_soln_stat(lp)) return KLVERR_NO_BARRIER_SOLN;
  const bool want_dual = gap || dual;
  if (want_dual) {
    if (!lp_has_dual_soln(lp)) return KLVERR_NO_DUAL_SOLN;
    if (lp_has_qconstrs(lp)) return KLVERR_NOT_FOR_QCP;
  }
  if (!gap && !primal && !dual) return 0;
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  scratch<double> x(env), pi(env), dj(env);
  if (!x.alloc(n)) return KLVERR_NO_MEMORY;
  if (want_dual && (!pi.alloc(m) || !dj.alloc(n))) return KLVERR_NO_MEMORY;
  int st = read_solution(env, lp, mode, x.p, want_dual ? pi.p : nullptr, nullptr,
                         want_dual ? dj.p : nullptr);
  if (st) return st;
  user_view v(lp);
  detclock *clock = env_clock(env);
  const double sigma = d->objsen;
  double P = 0.0, D = 0.0;
  for (int j = 0; j < n; j++) P += v.obj(j) * x[j];
  if (want_dual) {
    for (int j = 0; j < n; j++) {
      double l = v.lb(j), u = v.ub(j), dv = dj[j], sd = sigma * dv;
      if (finite_lb(l) && sd > 0.0) D += l * dv;
      if (finite_ub(u) && sd < 0.0) D += u * dv;
    }
    for (int i = 0; i < m; i++) {
      D += v.rhs(i) * pi[i];
      if (d->sense[i] == 'R') {
        double rho = v.rng(i), sp = sigma * pi[i];
        if ((rho > 0.0 && sp < 0.0) || (rho < 0.0 && sp > 0.0)) D += rho * pi[i];
      }
    }
  }
  if (has_quadratic(lp)) {
    double q = quad_form(lp, v, x.p, clock);
    P += q / 2.0;
    D -= q / 2.0;
  }
  detclock_charge(clock, 3 * (uint64_t)std::max(n, 0) + 2 * (uint64_t)std::max(m, 0));
  if (primal) *primal = P;
  if (dual) *dual = D;
  if (gap) *gap = P - D;
  return 0;
}

// ---------------------------------------------------------------- quadratic constraints

namespace {

// One quadratic constraint read through the constraint code.
struct qc_record {
  klvenv *env;
  int linnz = 0, quadnz = 0;
  double rhs = 0.0;
  char sense = 'L';
  scratch<int> linind, qrow, qcol;
  scratch<double> linval, qval;
  explicit qc_record(klvenv *e) : env(e), linind(e), qrow(e), qcol(e), linval(e), qval(e) {}

  // Reads constraint k; with `terms` false only the sense and right-hand side.
  int read(klvlp *lp, int k, bool terms) {
    int ls = 0, qs = 0;
    int st = qcp_get_constraint(env, lp, &linnz, &quadnz, &rhs, &sense, nullptr, nullptr, 0, &ls,
                                nullptr, nullptr, nullptr, 0, &qs, k);
    if (st && st != KLVERR_NEGATIVE_SURPLUS) return st;
    if (!terms) return 0;
    int nl = -ls, nq = -qs;
    if (nl < 0 || nq < 0) return KLVERR_BAD_ARGUMENT;
    if (!linind.alloc(nl) || !linval.alloc(nl) || !qrow.alloc(nq) || !qcol.alloc(nq) ||
        !qval.alloc(nq))
      return KLVERR_NO_MEMORY;
    st = qcp_get_constraint(env, lp, &linnz, &quadnz, &rhs, &sense, linind.p, linval.p, nl, &ls,
                            qrow.p, qcol.p, qval.p, nq, &qs, k);
    if (st) return st;
    linnz = std::min(linnz, nl);
    quadnz = std::min(quadnz, nq);
    return 0;
  }
};

bool qc_services(bool given_x) {
  return qcp_get_constraint && (given_x ? qcp_slacks_from_x != nullptr : qcp_get_slacks != nullptr);
}

int qc_slacks(klvenv *env, klvlp *lp, const double *x, int nq, double *s) {
  return x ? qcp_slacks_from_x(env, lp, x, s) : qcp_get_slacks(env, lp, s, 0, nq - 1);
}

}  // namespace

int quality_qc_residual(klvenv *env, klvlp *lp, const double *x, qtriple *out,
                        quality_read mode) {
  qtriple t;
  if (out) *out = t;
  klvlp *work = lp;
  if (!lp_resolve_query(lp, &work)) return KLVERR_NO_PROBLEM;
  lp = work;
  int st = problem_check(env, lp);
  if (st) return st;
  int nq = qcp_num_constraints(env, lp);
  if (nq <= 0) return 0;
  if (!qc_services(x != nullptr)) return KLVERR_UNSUPPORTED_OPERATION;
  const lp_data *d = lp->data;
  int n = d->ncols;
  scratch<double> xs(env), s(env);
  if (!x) {
    if (!xs.alloc(n)) return KLVERR_NO_MEMORY;
    if ((st = read_solution(env, lp, mode, xs.p, nullptr, nullptr, nullptr))) return st;
  }
  const double *xv = x ? x : xs.p;
  if (!s.alloc(nq)) return KLVERR_NO_MEMORY;
  if ((st = qc_slacks(env, lp, x, nq, s.p))) return st;
  uint64_t work_units = 0;
  for (int k = 0; k < nq; k++) {
    qc_record q(env);
    if ((st = q.read(lp, k, true))) return st;
    long double res = (long double)q.rhs - s[k];
    for (int e = 0; e < q.linnz; e++) {
      int j = q.linind[e];
      if (j >= 0 && j < n) res -= (long double)q.linval[e] * xv[j];
    }
    for (int e = 0; e < q.quadnz; e++) {
      int i = q.qrow[e], j = q.qcol[e];
      if (i >= 0 && i < n && j >= 0 && j < n) res -= (long double)q.qval[e] * xv[i] * xv[j];
    }
    take(t, std::fabs((double)res), k);
    work_units += 3 * (uint64_t)q.linnz + 5 * (uint64_t)q.quadnz + 3;
  }
  detclock_charge(env_clock(env), work_units);
  if (out) *out = t;
  return 0;
}

int quality_qc_slack(klvenv *env, klvlp *lp, const double *x, qtriple *abs_slack,
                     qtriple *infeas) {
  qtriple a, inf;
  if (abs_slack) *abs_slack = a;
  if (infeas) *infeas = inf;
  int nq = qcp_num_constraints(env, lp);
  if (nq <= 0) return 0;
  if (!qc_services(x != nullptr)) return KLVERR_UNSUPPORTED_OPERATION;
  scratch<double> s(env);
  if (!s.alloc(nq)) return KLVERR_NO_MEMORY;
  int st = qc_slacks(env, lp, x, nq, s.p);
  if (st) return st;
  for (int k = 0; k < nq; k++) {
    qc_record q(env);
    if ((st = q.read(lp, k, false))) return st;
    take(a, std::fabs(s[k]), k);
    double v = q.sense == 'G' ? s[k] : q.sense == 'L' ? -s[k] : 0.0;
    take(inf, v, k);
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)nq);
  if (abs_slack) *abs_slack = a;
  if (infeas) *infeas = inf;
  return 0;
}

// ---------------------------------------------------------------- indicator constraints

namespace {

// Number of indicator constraints; -1 when the problem holds general
// constraints that cannot be counted without the general-constraint code.
int indicator_count(klvenv *env, const klvlp *lp) {
  if (gc_num_indicators) return gc_num_indicators(env, lp);
  if (!lp->data->indicators && gc_num_constraints(env, lp) == 0) return 0;
  return -1;
}

}  // namespace

int quality_indicator_slack(klvenv *env, klvlp *lp, const double *x, qtriple *out,
                            quality_read mode) {
  qtriple t;
  if (out) *out = t;
  int count = indicator_count(env, lp);
  if (count == 0) return 0;
  if (count < 0 || !gc_indicator_get) return KLVERR_UNSUPPORTED_OPERATION;
  const lp_data *d = lp->data;
  int n = d->ncols;
  scratch<double> xs(env);
  if (!x) {
    if (!xs.alloc(n)) return KLVERR_NO_MEMORY;
    int st = read_solution(env, lp, mode, xs.p, nullptr, nullptr, nullptr);
    if (st) return st;
    x = xs.p;
  }
  const double eps = param_dbl(env, KLV_PARAM_EPRHS);
  uint64_t work_units = 0;
  for (int i = 0; i < count; i++) {
    gc_indicator_view g{};
    int st = gc_indicator_get(env, lp, i, &g);
    if (st) return st;
    double z = (g.indvar >= 0 && g.indvar < n) ? x[g.indvar] : 0.0;
    bool on = z > 1e-5, full = z >= 0.99999;
    long double act = 0.0L;
    for (int e = 0; e < g.nzcnt; e++) {
      int j = g.ind[e];
      if (j >= 0 && j < n) act += (long double)g.val[e] * x[j];
    }
    double gap = g.rhs - (double)act;
    double h = 0.0;
    bool forward = g.complemented ? !full : on;
    bool converse = g.complemented ? on : !full;
    if ((g.type & 1) && forward) {
      h = g.sense == 'G' ? std::max(gap, 0.0) : g.sense == 'L' ? std::max(-gap, 0.0)
                                                             : std::fabs(gap);
    }
    if ((g.type & 2) && converse) {
      if (g.sense == 'L')
        h = std::max(h, gap + eps);
      else if (g.sense == 'G')
        h = std::max(h, eps - gap);
      else
        h = std::fabs(gap) <= eps ? eps - std::fabs(gap) : 0.0;
    }
    take(t, h, i);
    work_units += 1 + 2 * (uint64_t)std::max(g.nzcnt, 0);
  }
  detclock_charge(env_clock(env), work_units);
  if (out) *out = t;
  return 0;
}
