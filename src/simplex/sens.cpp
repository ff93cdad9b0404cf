// Sensitivity ranges of an optimal simplex basis.
//
// Right-hand sides and bounds: one sparse FTRAN per row or column gives the
// direction in which the basic values move, and a ratio test over its
// nonzero list against the box of every basic variable gives how far they
// may move.  Objective coefficients of basic columns: the row of B^-1 A of
// the column's basis position, either by one sparse BTRAN and a pass over
// the nonbasic columns per requested column, or, when many basic columns are
// asked for, by one sparse FTRAN per nonbasic column updating every
// requested position at once.
//
// The solves work on the scaled data the factor was built from; every range
// is converted to the user's units before it is stored.  A variable v of the
// scaled problem has the value g_v times its user value, where g_v is the
// column scale of a structural or range column and the reciprocal of the row
// scale of a slack or artificial column.
#include "simplex/sens.h"

#include <cmath>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "util/check.h"
#include "util/svec.h"

namespace {

constexpr double INF = 1e20;
constexpr double BIG = 1e19;  // a range end beyond it is reported as infinite
constexpr double ZERO = 1e-10;

bool finite_lo(double v) { return v > -INF; }
bool finite_up(double v) { return v < INF; }

// What an operation needs of the problem, checked in the documented order.
enum class need_kind { rhs, obj };

int check_problem(klvenv *env, klvlp *lp, need_kind kind) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_simplex_soln(lp) || lp_is_qp_type(lp) || lp_is_qcp_type(lp)) return KLVERR_NO_SOLN;
  const int stat = lp->solstat;
  const bool dual = lp_soln_is_dual_simplex(lp);
  if (kind == need_kind::rhs) {
    if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
    bool ok = stat == KLV_STAT_OPTIMAL || stat == KLV_STAT_OPTIMAL_INFEAS ||
              (!dual && (stat == KLV_STAT_UNBOUNDED || stat == KLV_STAT_INFEASIBLE));
    if (!ok) return KLVERR_NO_SENSIT;
  } else {
    bool ok = stat == KLV_STAT_OPTIMAL || stat == KLV_STAT_OPTIMAL_INFEAS ||
              (!dual && stat == KLV_STAT_UNBOUNDED);
    if (!ok) return KLVERR_NO_SENSIT;
    if (!lp_has_factor(lp)) return KLVERR_NO_LU_FACTOR;
  }
  const splx_state *s = lp->splx;
  if (!s->head || !s->xB || !s->cstatus) return KLVERR_NO_SOLN;
  return 0;
}

int check_range(klvenv *env, const char *name, int begin, int end, int count) {
  if (!range_check(env, name, begin, end, 0, count)) return KLVERR_INDEX_RANGE;
  if (end < begin) return KLVERR_INDEX_RANGE;
  return 0;
}

// Work record of one operation: the problem's records, the box of every
// basic variable and the solve vectors; everything freed by the destructor.
struct sens_work {
  klvenv *env;
  klvlp *lp;
  const lp_data *d;
  splx_state *s;
  lu_factor *f;
  detclock *clock;
  int m = 0;
  double *lo = nullptr;  // box of the basic variable at each position
  double *up = nullptr;
  int *pos = nullptr;       // basis position of each variable, -1 when nonbasic
  svec_indexed col{};       // result of an FTRAN, by basis position
  svec_packed row{};        // result of a BTRAN, by row
  double *dense = nullptr;  // m zeros between uses
  void *block = nullptr;

  sens_work(klvenv *e, klvlp *p)
      : env(e),
        lp(p),
        d(p->data),
        s(p->splx),
        f(p->factor),
        clock(env_clock(e)),
        m(p->data->nrows) {}
  ~sens_work() {
    svec_indexed_free(env, &col);
    svec_packed_free(env, &row);
    env_free_and_null(env, block);
  }
  sens_work(const sens_work &) = delete;
  sens_work &operator=(const sens_work &) = delete;

  int alloc() {
    const int nv = d->ncols_work;
    uint64_t size = 0;
    if (!mem_size_add(&size, {{8, m}, {8, m}, {4, nv}, {8, m}})) return KLVERR_NO_MEMORY;
    auto *b = static_cast<char *>(env_alloc(env, size ? size : 16));
    if (!b) return KLVERR_NO_MEMORY;
    block = b;
    auto carve = [&b](uint64_t bytes) {
      char *p = b;
      b += mem_round16(bytes);
      return static_cast<void *>(p);
    };
    lo = static_cast<double *>(carve(8 * (uint64_t)m));
    up = static_cast<double *>(carve(8 * (uint64_t)m));
    pos = static_cast<int *>(carve(4 * (uint64_t)nv));
    dense = static_cast<double *>(carve(8 * (uint64_t)m));
    if (svec_indexed_alloc(env, &col, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    if (svec_packed_alloc(env, &row, m > 0 ? m : 1)) return KLVERR_NO_MEMORY;
    for (int i = 0; i < m; i++) dense[i] = 0.0;
    for (int j = 0; j < nv; j++) pos[j] = -1;
    for (int p = 0; p < m; p++) {
      int j = s->head[p];
      if (j >= 0 && j < nv) pos[j] = p;
    }
    fill_boxes();
    detclock_charge(clock, 4 * (uint64_t)m + (uint64_t)nv);
    return 0;
  }

  // Bounds of variable j in the scaled data (slacks 0 and 1e20, artificials 0 and 0).
  void bounds(int j, double *l, double *u) const {
    if (j < d->ncols_rng) {
      *l = d->lb[j];
      *u = d->ub[j];
    } else if (j < d->ncols_slk) {
      *l = 0.0;
      *u = INF;
    } else {
      *l = 0.0;
      *u = 0.0;
    }
  }

  // The box of each basic variable; an infeasible one may only move back
  // toward its violated bound.
  void fill_boxes() {
    const bool feasible = s->pfeas != 0;
    for (int p = 0; p < m; p++) {
      const int j = s->head[p];
      const double x = s->xB[p];
      double l = -INF, u = INF;
      if (j < d->ncols_rng) {
        l = d->lb[j];
        u = d->ub[j];
        if (!feasible) {
          if (x < l) {
            u = l;
            l = -INF;
          } else if (x > u) {
            l = u;
            u = INF;
          }
        }
      } else if (j < d->ncols_slk) {
        l = 0.0;
        u = INF;
        if (!feasible && x < 0) {
          l = -INF;
          u = 0.0;
        }
      } else {
        l = u = 0.0;
        if (!feasible) {
          if (x < -ZERO)
            l = -INF;
          else if (x > ZERO)
            u = INF;
        }
      }
      lo[p] = l;
      up[p] = u;
    }
  }

  // Scale g_v of variable j (1 when the problem is not scaled).
  double scale(int j) const {
    if (!lp_is_scaled(lp)) return 1.0;
    if (j < d->ncols_rng) return d->colscale_act[j];
    int i = row_of(j);
    return i >= 0 ? 1.0 / d->rowscale_act[i] : 1.0;
  }
  double row_scale(int i) const { return lp_is_scaled(lp) ? d->rowscale_act[i] : 1.0; }

  // Row of a range, slack or artificial column (-1 for a structural column).
  int row_of(int j) const {
    if (j < d->ncols) return -1;
    if (j < d->ncols_rng) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    if (j >= d->ncols_work || !d->slack_row) return -1;
    return d->slack_row[j - d->ncols_rng];
  }
  // Coefficient of a range, slack or artificial column in its row.
  double row_coef(int j) const {
    if (j < d->ncols_rng) return d->matcnt[j] > 0 ? d->matval[d->matbeg[j]] : -1.0;
    return d->slack_val[j - d->ncols_rng];
  }

  // y = B^-1 e_i; (down, up) is the interval of moves of b_i (scaled) that
  // keep every basic variable inside its box.
  void rhs_ratio(int i, double *down_out, double *up_out) {
    int ind = i;
    double one = 1.0;
    svec_packed e{1, &ind, &one};
    lu_ftran_sparse(f, &col, &e, clock);
    double upv = INF, down = -INF;
    for (int q = 0; q < col.nnz; q++) {
      const int k = col.ind[q];
      const double y = col.val[k];
      if (y == 0.0) continue;
      const double x = s->xB[k];
      const bool fl = finite_lo(lo[k]), fu = finite_up(up[k]);
      const double K = fl ? (lo[k] - x) / y : 0.0;
      const double L = fu ? (up[k] - x) / y : 0.0;
      if (y > 0) {
        if (fu) upv = std::min(upv, L);
        if (fl) down = std::max(down, K);
      } else {
        if (fl) upv = std::min(upv, K);
        if (fu) down = std::max(down, L);
      }
    }
    detclock_charge(clock, 3 * (uint64_t)(col.nnz > 0 ? col.nnz : 0));
    *down_out = down;
    *up_out = upv;
  }

  // alpha = B^-1 a_j for a nonbasic column j; (down, up) is the interval of
  // moves of x_j (scaled) that keep every basic variable inside its box.
  void column_ratio(int j, double *down_out, double *up_out) {
    svec_packed a{0, nullptr, nullptr};
    lp_column_view(lp, j, &a);
    lu_ftran_sparse(f, &col, &a, clock);
    double upv = INF, down = -INF;
    for (int q = 0; q < col.nnz; q++) {
      const int k = col.ind[q];
      const double al = col.val[k];
      if (al == 0.0) continue;
      const double x = s->xB[k];
      const bool fl = finite_lo(lo[k]), fu = finite_up(up[k]);
      const double E = fl ? (x - lo[k]) / al : 0.0;
      const double F = fu ? (x - up[k]) / al : 0.0;
      if (al > 0) {
        if (fl) upv = std::min(upv, E);
        if (fu) down = std::max(down, F);
      } else {
        if (fu) upv = std::min(upv, F);
        if (fl) down = std::max(down, E);
      }
    }
    detclock_charge(clock, 3 * (uint64_t)(col.nnz > 0 ? col.nnz : 0));
    if (upv < 0 || std::fabs(upv) < ZERO) upv = 0.0;
    if (down > 0 || std::fabs(down) < ZERO) down = 0.0;
    *down_out = down;
    *up_out = upv;
  }
};

// A scaled step converted to user units by factor c (user = scaled * c),
// with steps beyond 1e19 in magnitude reported as infinite.
double down_user(double down, double c) { return down < -BIG ? -INF : down * c; }
double up_user(double up, double c) { return up > BIG ? INF : up * c; }
// base + step where an infinite step gives an infinite end.
double add_down(double base, double step) { return step <= -INF ? -INF : base + step; }
double add_up(double base, double step) { return step >= INF ? INF : base + step; }

}  // namespace

// ---------------------------------------------------------------- right-hand sides

int sens_rhs_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lower, double *upper) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!lower || !upper) return KLVERR_NULL_POINTER;
  int st = check_problem(env, lp, need_kind::rhs);
  if (st) return st;
  const lp_data *d = lp->data;
  if ((st = check_range(env, "KLVrhssa", begin, end, d->nrows))) return st;
  sens_work w(env, lp);
  if ((st = w.alloc())) return st;
  for (int i = begin; i <= end; i++) {
    double down, up;
    w.rhs_ratio(i, &down, &up);
    double low = d->rhs[i] + std::min(0.0, down);
    double high = d->rhs[i] + std::max(0.0, up);
    if (std::fabs(low) < ZERO) low = 0.0;
    if (std::fabs(high) < ZERO) high = 0.0;
    const double r = w.row_scale(i);
    lower[i - begin] = low < -BIG ? -INF : low * r;
    upper[i - begin] = high > BIG ? INF : high * r;
  }
  return 0;
}

// ---------------------------------------------------------------- row limits

int sens_row_limit_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lo_low,
                          double *lo_high, double *up_low, double *up_high) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!lo_low || !lo_high || !up_low || !up_high) return KLVERR_NULL_POINTER;
  int st = check_problem(env, lp, need_kind::rhs);
  if (st) return st;
  const lp_data *d = lp->data;
  if ((st = check_range(env, "KLVErangesa", begin, end, d->nrows))) return st;
  sens_work w(env, lp);
  if ((st = w.alloc())) return st;
  const splx_state *s = lp->splx;
  const int m = d->nrows;
  // Basis position of each row's range, slack or artificial column, and the
  // row's own variable (its range column, else its slack).
  int *rowpos = env_alloc_array<int>(env, 2 * (int64_t)(m > 0 ? m : 1));
  if (!rowpos) return KLVERR_NO_MEMORY;
  int *rowvar = rowpos + (m > 0 ? m : 1);
  for (int i = 0; i < m; i++) rowpos[i] = rowvar[i] = -1;
  for (int j = d->ncols_slk - 1; j >= d->ncols; j--) {
    const int i = w.row_of(j);
    if (i >= 0) rowvar[i] = j;
  }
  for (int p = 0; p < m; p++) {
    int i = w.row_of(s->head[p]);
    if (i >= 0) rowpos[i] = p;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)m);
  const double eprhs = param_dbl(env, KLV_PARAM_EPRHS);
  const int *rstat = lp->warmstart ? lp->warmstart->rstat : nullptr;
  for (int i = begin; i <= end; i++) {
    const int k = i - begin;
    const double r = w.row_scale(i);
    const double b = d->rhs[i] * r;  // user units
    const double rng = d->rngval ? d->rngval[i] : 0.0;
    const char sense = d->sense[i];
    // The row's basis status: the warm start's when it has one, else the
    // status of the row's variable in the simplex state.
    int stat;
    if (rstat)
      stat = rstat[i];
    else if (rowpos[i] >= 0)
      stat = KLV_BASIC;
    else
      stat = rowvar[i] >= 0 ? s->cstatus[rowvar[i]] : KLV_AT_LOWER;
    if (stat == KLV_BASIC) {
      double sval = 0.0;
      if (rowpos[i] >= 0) {
        const int j = s->head[rowpos[i]];
        // Row activity: b minus the coefficient times the row variable.
        sval = w.row_coef(j) * s->xB[rowpos[i]] / w.scale(j);
      }
      const double a = b - sval;
      double lim_lo = -INF, lim_up = INF;
      if (sense == 'L') {
        lim_up = b;
      } else if (sense == 'E') {
        lim_lo = lim_up = b;
      } else if (sense == 'G') {
        lim_lo = b;
      } else if (sense == 'R') {
        lim_lo = std::min(b, b + rng);
        lim_up = std::max(b, b + rng);
      }
      if (finite_lo(lim_lo) && a < lim_lo - eprhs) {
        lo_low[k] = a;
        lo_high[k] = INF;
        up_low[k] = a;
        up_high[k] = INF;
      } else if (finite_up(lim_up) && a > lim_up + eprhs) {
        lo_low[k] = -INF;
        lo_high[k] = a;
        up_low[k] = -INF;
        up_high[k] = a;
      } else {
        lo_low[k] = -INF;
        lo_high[k] = a;
        up_low[k] = a;
        up_high[k] = INF;
      }
      continue;
    }
    double down, up;
    w.rhs_ratio(i, &down, &up);
    // A ranged row lies between b + min(0, r) and b + max(0, r); at its
    // lower limit when its range column is at its lower bound.
    const double rlo = b + std::min(0.0, rng), rhi = b + std::max(0.0, rng);
    const double base = sense == 'R' ? (stat == 0 ? rlo : rhi) : b;
    const double F = down > -INF ? base + down * r : -INF;
    const double J = up < INF ? base + up * r : INF;
    switch (sense) {
      case 'L':
        lo_low[k] = -INF, lo_high[k] = b, up_low[k] = F, up_high[k] = J;
        break;
      case 'G':
        lo_low[k] = F, lo_high[k] = J, up_low[k] = b, up_high[k] = INF;
        break;
      case 'E':
        if (stat == 0)
          lo_low[k] = F, lo_high[k] = b, up_low[k] = b, up_high[k] = INF;
        else
          lo_low[k] = -INF, lo_high[k] = b, up_low[k] = b, up_high[k] = J;
        break;
      default:  // 'R'
        if (stat == 0)
          lo_low[k] = F, lo_high[k] = J, up_low[k] = F, up_high[k] = INF;
        else
          lo_low[k] = -INF, lo_high[k] = J, up_low[k] = F, up_high[k] = J;
        lo_high[k] = std::min(lo_high[k], rhi);
        up_low[k] = std::max(up_low[k], rlo);
        break;
    }
  }
  env_free(env, rowpos);
  return 0;
}

// ---------------------------------------------------------------- bounds

int sens_bound_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lb_lower,
                      double *lb_upper, double *ub_lower, double *ub_upper) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  const bool want_lb = lb_lower && lb_upper;
  const bool want_ub = ub_lower && ub_upper;
  if (!want_lb && !want_ub) return KLVERR_NULL_POINTER;
  int st = check_problem(env, lp, need_kind::rhs);
  if (st) return st;
  const lp_data *d = lp->data;
  if ((st = check_range(env, "KLVboundsa", begin, end, d->ncols))) return st;
  sens_work w(env, lp);
  if ((st = w.alloc())) return st;
  const int cnt = end - begin + 1;
  double *x = env_alloc_array<double>(env, cnt);
  if (!x) return KLVERR_NO_MEMORY;
  st = lp_read_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, begin, end);
  const splx_state *s = lp->splx;
  const bool feasible = s->pfeas != 0;
  const double t = param_dbl(env, KLV_PARAM_EPRHS);
  for (int j = begin; !st && j <= end; j++) {
    const int k = j - begin;
    const double c = 1.0 / w.scale(j);  // user = scaled * c
    const double l = d->lb[j] <= -INF ? -INF : d->lb[j] * c;
    const double u = d->ub[j] >= INF ? INF : d->ub[j] * c;
    double xj = x[k];
    if (feasible) xj = std::min(std::max(xj, l), u);
    const int status = s->cstatus[j];
    double a1 = -INF, a2 = INF, b1 = -INF, b2 = INF;
    if (status == KLV_BASIC) {
      if (xj < l - t)
        a1 = xj, a2 = INF;
      else
        a1 = -INF, a2 = xj;
      if (finite_up(u)) a2 = std::min(a2, u);
      if (xj > u + t)
        b1 = -INF, b2 = xj;
      else
        b1 = xj, b2 = INF;
      if (finite_lo(l)) b1 = std::max(b1, l);
    } else if (status == KLV_AT_LOWER || status == KLV_AT_UPPER || status == KLV_FREE_SUPER) {
      const bool need = status == KLV_FREE_SUPER || (status == KLV_AT_LOWER ? want_lb : want_ub);
      double down = 0, up = 0;
      if (need) {
        w.column_ratio(j, &down, &up);
        down = down_user(down, c);
        up = up_user(up, c);
      }
      if (status == KLV_AT_LOWER) {
        a1 = add_down(l, down), a2 = add_up(l, up);
        if (finite_up(u)) a2 = std::min(a2, u);
        b1 = l, b2 = INF;
      } else if (status == KLV_AT_UPPER) {
        a1 = -INF, a2 = u;
        b1 = add_down(u, down), b2 = add_up(u, up);
        if (finite_lo(l)) b1 = std::max(b1, l);
      } else {
        a1 = -INF, a2 = add_up(xj, up);
        if (finite_up(u)) a2 = std::min(a2, u);
        b1 = add_down(xj, down), b2 = INF;
        if (finite_lo(l)) b1 = std::max(b1, l);
      }
    } else {
      st = error_report_args(env, KLVERR_BAD_STATUS, (long long)j);
      break;
    }
    if (want_lb) lb_lower[k] = a1, lb_upper[k] = a2;
    if (want_ub) ub_lower[k] = b1, ub_upper[k] = b2;
  }
  env_free(env, x);
  return st;
}

// ---------------------------------------------------------------- objective

namespace {

// Running interval of the objective change of one basic column.
struct obj_interval {
  double down = -INF;
  double up = INF;
};

// Folds the ratio of nonbasic variable k (status, signed reduced cost delta,
// entry alpha of the basic column's row of B^-1 A, in user units) into iv.
void fold_ratio(obj_interval *iv, int status, double delta, double alpha, double sense) {
  if (std::fabs(alpha) < ZERO) return;
  const double t = sense * delta / alpha;
  const bool rising = status == KLV_AT_UPPER ? alpha < 0 : alpha > 0;
  if (rising)
    iv->up = std::min(iv->up, t);
  else
    iv->down = std::max(iv->down, t);
}

}  // namespace

int sens_obj_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lower, double *upper) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!lower || !upper) return KLVERR_NULL_POINTER;
  int st = check_problem(env, lp, need_kind::obj);
  if (st) return st;
  const lp_data *d = lp->data;
  if ((st = check_range(env, "KLVobjsa", begin, end, d->ncols))) return st;
  sens_work w(env, lp);
  if ((st = w.alloc())) return st;
  const int m = d->nrows, n = d->ncols, nvars = d->ncols_slk;
  const splx_state *s = lp->splx;
  detclock *clock = env_clock(env);
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  const int cnt = end - begin + 1;
  // Duals and reduced costs in user units, and per requested column its
  // running interval.
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, m}, {8, n}, {sizeof(obj_interval), cnt}, {4, m}}))
    return KLVERR_NO_MEMORY;
  auto *blk = static_cast<char *>(env_alloc(env, size ? size : 16));
  if (!blk) return KLVERR_NO_MEMORY;
  double *pi = reinterpret_cast<double *>(blk);
  double *dj = reinterpret_cast<double *>(blk + mem_round16(8 * (uint64_t)m));
  auto *iv = reinterpret_cast<obj_interval *>(blk + mem_round16(8 * (uint64_t)m) +
                                              mem_round16(8 * (uint64_t)n));
  int *req = reinterpret_cast<int *>(reinterpret_cast<char *>(iv) +
                                     mem_round16(sizeof(obj_interval) * (uint64_t)cnt));
  for (int k = 0; k < cnt; k++) iv[k] = obj_interval{};
  for (int p = 0; p < m; p++) req[p] = -1;
  st = lp_solution(env, lp, nullptr, nullptr, nullptr, m > 0 ? pi : nullptr, nullptr,
                   n > 0 ? dj : nullptr);
  if (st) {
    env_free(env, blk);
    return st;
  }
  auto fixed = [&](int k) {
    double l, u;
    w.bounds(k, &l, &u);
    return finite_lo(l) && finite_up(u) && std::fabs(u - l) < ZERO;
  };
  // Signed reduced cost of a nonbasic variable in user units.
  auto delta_of = [&](int k) {
    if (k < n) return dj[k];
    const int i = w.row_of(k);
    return i >= 0 ? -w.row_coef(k) * pi[i] : 0.0;
  };
  // Which nonbasic variables take part: not fixed (slacks always).
  auto takes_part = [&](int k) {
    const int status = s->cstatus[k];
    if (status == KLV_BASIC) return false;
    return k >= d->ncols_rng || !fixed(k);
  };
  int nbasic = 0;
  for (int j = begin; j <= end; j++)
    if (s->cstatus[j] == KLV_BASIC && w.pos[j] >= 0) {
      req[w.pos[j]] = j - begin;
      nbasic++;
    }
  if (nbasic > m / 4) {
    // Column traversal: one FTRAN per nonbasic variable.
    for (int k = 0; k < nvars; k++) {
      if (!takes_part(k)) continue;
      svec_packed a{0, nullptr, nullptr};
      lp_column_view(lp, k, &a);
      lu_ftran_sparse(w.f, &w.col, &a, clock);
      const double gk = w.scale(k), dk = delta_of(k);
      for (int q = 0; q < w.col.nnz; q++) {
        const int p = w.col.ind[q];
        if (req[p] < 0) continue;
        const double alpha = w.col.val[p] * gk / w.scale(s->head[p]);
        fold_ratio(&iv[req[p]], s->cstatus[k], dk, alpha, sense);
      }
      detclock_charge(clock, 2 * (uint64_t)(w.col.nnz > 0 ? w.col.nnz : 0));
    }
  } else if (nbasic > 0) {
    // Row traversal: one BTRAN per requested basic column and a pass over
    // the nonbasic columns.
    for (int j = begin; j <= end; j++) {
      if (s->cstatus[j] != KLV_BASIC || w.pos[j] < 0) continue;
      const int p = w.pos[j];
      lu_btran_unit(w.f, &w.row, p, clock);
      svec_packed_scatter(w.dense, &w.row, clock);
      const double gj = w.scale(j);
      obj_interval &it = iv[j - begin];
      uint64_t visited = 0;
      for (int k = 0; k < nvars; k++) {
        if (!takes_part(k)) continue;
        svec_packed a{0, nullptr, nullptr};
        lp_column_view(lp, k, &a);
        double alpha = 0.0;
        for (int e = 0; e < a.len; e++) alpha += w.dense[a.ind[e]] * a.val[e];
        visited += (uint64_t)(a.len > 0 ? a.len : 0);
        fold_ratio(&it, s->cstatus[k], delta_of(k), alpha * w.scale(k) / gj, sense);
      }
      for (int e = 0; e < w.row.len; e++) w.dense[w.row.ind[e]] = 0.0;
      detclock_charge(clock, 2 * visited + 2 * (uint64_t)nvars + 2 * (uint64_t)w.row.len);
    }
  }
  const bool optimal = lp->solstat == KLV_STAT_OPTIMAL || lp->solstat == KLV_STAT_OPTIMAL_INFEAS;
  for (int j = begin; j <= end; j++) {
    const int k = j - begin;
    const double cj = lp_is_scaled(lp) ? d->obj[j] * d->colscale_act[j] : d->obj[j];
    const int status = s->cstatus[j];
    if (status != KLV_BASIC) {
      double l, u;
      w.bounds(j, &l, &u);
      if (fixed(j)) {
        lower[k] = -INF, upper[k] = INF;
      } else if (!finite_lo(l) && !finite_up(u)) {
        lower[k] = cj, upper[k] = cj;
      } else {
        const double sigma = status == KLV_AT_UPPER ? -1.0 : 1.0;
        if (sigma * sense > 0)
          lower[k] = cj - dj[j], upper[k] = INF;
        else
          lower[k] = -INF, upper[k] = cj - dj[j];
      }
      continue;
    }
    double down = iv[k].down, up = iv[k].up;
    if (optimal) {
      if (up < 0) up = 0.0;
      if (down > 0) down = 0.0;
    } else if (lp->solstat == KLV_STAT_UNBOUNDED && down > up + ZERO) {
      lower[k] = INF, upper[k] = -INF;
      continue;
    }
    if (sense > 0) {
      lower[k] = down < -BIG ? -INF : cj + down;
      upper[k] = up > BIG ? INF : cj + up;
    } else {
      lower[k] = up > BIG ? -INF : cj - up;
      upper[k] = down < -BIG ? INF : cj - down;
    }
  }
  detclock_charge(clock, 4 * (uint64_t)cnt);
  env_free(env, blk);
  return 0;
}
