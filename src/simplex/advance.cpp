// Queries of the final basis: the basis header, rows and columns of B^-1 and
// of B^-1 A, solves with caller vectors, the basis position of a variable,
// dual steepest-edge weights of rows about to be added, the partial starting
// basis, the Farkas certificate of an infeasible dual simplex result and the
// unbounded direction of an unbounded one.
//
// When the problem is scaled (stored matrix A_s = R^-1 A C^-1 with row
// factors R and column factors C), the factor holds B_s = R^-1 B E with
// E(k) = 1/C_v for a matrix column v basic at position k and R_row(v) for a
// logical; every answer is brought back to the user's units.
#include <cmath>
#include <cstring>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "simplex/advance.h"
#include "simplex/basis.h"
#include "simplex/dual.h"
#include "simplex/splx.h"
#include "util/argcheck.h"
#include "util/check.h"
#include "util/startcopy.h"
#include "util/svec.h"

namespace {

// Dual pricing rules whose weights KLVgetweight computes (KLV_PARAM_DPRIIND values).
constexpr int DPRICE_STEEP = 2;
constexpr int DPRICE_FULLSTEEP = 3;

// Scratch arrays freed on every path.
template <class T> struct scratch {
  klvenv *env;
  T *p = nullptr;
  explicit scratch(klvenv *e) : env(e) {}
  ~scratch() { env_free_and_null(env, p); }
  bool alloc(int64_t n) {
    p = (T *)env_calloc(env, (size_t)(n > 0 ? n : 1), sizeof(T));
    return p != nullptr;
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

struct packed_scratch {
  klvenv *env;
  svec_packed v{};
  explicit packed_scratch(klvenv *e) : env(e) {}
  ~packed_scratch() { svec_packed_free(env, &v); }
  bool alloc(int n) { return svec_packed_alloc(env, &v, n > 0 ? n : 1) == 0; }
};

struct indexed_scratch {
  klvenv *env;
  svec_indexed v{};
  explicit indexed_scratch(klvenv *e) : env(e) {}
  ~indexed_scratch() { svec_indexed_free(env, &v); }
  bool alloc(int n) { return svec_indexed_alloc(env, &v, n > 0 ? n : 1) == 0; }
};

const double *row_scale(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->rowscale_act : nullptr;
}
const double *col_scale(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
}

// Row of a variable that is not structural.
int var_row(const lp_data *d, int v) {
  if (v < d->ncols_rng) return d->matcnt[v] > 0 ? d->matind[d->matbeg[v]] : -1;
  return d->slack_row[v - d->ncols_rng];
}

// E(k): the user value of a unit at basis position k.
double unit_value(const klvlp *lp, int k) {
  const double *R = row_scale(lp), *C = col_scale(lp);
  if (!R || !C) return 1.0;
  const lp_data *d = lp->data;
  const int v = lp->splx->head[k];
  if (v < d->ncols_rng) return 1.0 / C[v];
  const int r = var_row(d, v);
  return r >= 0 ? R[r] : 1.0;
}

int need_factor(klvenv *env, klvlp *lp) {
  if (int st = problem_check(env, lp)) return st;
  if (!lp_has_factor(lp) || !lp->splx || !lp->splx->head) return KLVERR_NO_LU_FACTOR;
  return 0;
}

bool has_basic_simplex_soln(const klvlp *lp) {
  const splx_state *s = lp->splx;
  if (!s || !s->head || !s->soln_present || lp_is_qp_type(lp)) return false;
  return s->method == SPLX_METHOD_PRIMAL || s->method == SPLX_METHOD_DUAL ||
         s->method == SPLX_METHOD_PIVOTIN || s->method == SPLX_METHOD_PIVOTOUT ||
         s->method == SPLX_METHOD_PIVOT;
}

// Row i of B^-1 in the solver's scale, times E(i), into a packed vector.
void binv_row_scaled(klvlp *lp, int i, svec_packed *z, detclock *clock) {
  z->ind[0] = i;
  z->val[0] = unit_value(lp, i);
  z->len = 1;
  lu_btran_sparse(lp->factor, z, z, clock);
}

}  // namespace

// ---------------------------------------------------------------- header

int basis_get_head(klvenv *env, klvlp *lp, int *head, double *x) {
  if (int st = problem_check(env, lp)) return st;
  if (!has_basic_simplex_soln(lp)) return KLVERR_NO_SOLN;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows;
  for (int k = 0; head && k < m; k++) {
    const int v = s->head[k];
    head[k] = v < d->ncols ? v : -var_row(d, v) - 1;
  }
  for (int k = 0; x && k < m; k++) x[k] = s->xB[k] * unit_value(lp, k);
  detclock_charge(env_clock(env), (uint64_t)m * ((head ? 1 : 0) + (x ? 1 : 0)));
  return 0;
}

// ---------------------------------------------------------------- rows and columns of B^-1

int basis_binv_row(klvenv *env, klvlp *lp, int i, double *y) {
  if (int st = need_factor(env, lp)) return st;
  const int m = lp->data->nrows;
  if (i < 0 || i >= m) return KLVERR_INDEX_RANGE;
  packed_scratch z(env);
  if (!z.alloc(m)) return KLVERR_NO_MEMORY;
  detclock *clock = env_clock(env);
  binv_row_scaled(lp, i, &z.v, clock);
  const double *R = row_scale(lp);
  for (int r = 0; r < m; r++) y[r] = 0.0;
  for (int k = 0; k < z.v.len; k++) {
    const int r = z.v.ind[k];
    y[r] = R ? z.v.val[k] / R[r] : z.v.val[k];
  }
  detclock_charge(clock, (uint64_t)m + (uint64_t)z.v.len);
  return 0;
}

namespace {
// B^-1 times the packed right-hand side (solver scale), times s and E(k).
int ftran_to_user(klvenv *env, klvlp *lp, const svec_packed *rhs, double s, double *out) {
  const int m = lp->data->nrows;
  indexed_scratch z(env);
  if (!z.alloc(m)) return KLVERR_NO_MEMORY;
  detclock *clock = env_clock(env);
  lu_ftran_sparse(lp->factor, &z.v, rhs, clock);
  for (int k = 0; k < m; k++) out[k] = 0.0;
  if (z.v.nnz >= 0) {
    for (int q = 0; q < z.v.nnz; q++) {
      const int k = z.v.ind[q];
      out[k] = s * z.v.val[k] * unit_value(lp, k);
    }
  } else {
    for (int k = 0; k < m; k++)
      if (z.v.val[k] != 0.0) out[k] = s * z.v.val[k] * unit_value(lp, k);
  }
  detclock_charge(clock, 2 * (uint64_t)m);
  return 0;
}
}  // namespace

int basis_binv_col(klvenv *env, klvlp *lp, int j, double *x) {
  if (int st = need_factor(env, lp)) return st;
  const int m = lp->data->nrows;
  if (j < 0 || j >= m) return KLVERR_INDEX_RANGE;
  const double *R = row_scale(lp);
  int ind = j;
  double val = R ? 1.0 / R[j] : 1.0;
  svec_packed unit{1, &ind, &val};
  return ftran_to_user(env, lp, &unit, 1.0, x);
}

int basis_binv_acol(klvenv *env, klvlp *lp, int j, double *out, const char *opname) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (int st = need_factor(env, lp)) return st;
  const lp_data *d = lp->data;
  const char *name = opname ? opname : "KLVbinvacol";
  if (j < 0) {
    if (!range_check(env, name, -(int64_t)j - 1, -(int64_t)j - 1, 0, d->nrows))
      return -KLVERR_INDEX_RANGE;
    int ind = -j - 1;
    double one = 1.0;
    const double *R = row_scale(lp);
    svec_packed unit{1, &ind, &one};
    return ftran_to_user(env, lp, &unit, R ? 1.0 / R[ind] : 1.0, out);
  }
  if (!range_check(env, name, j, j, 0, d->ncols)) return -KLVERR_INDEX_RANGE;
  svec_packed col{};
  lp_column_view(lp, j, &col);
  const double *C = col_scale(lp);
  return ftran_to_user(env, lp, &col, C ? C[j] : 1.0, out);
}

int basis_binv_arow(klvenv *env, klvlp *lp, int i, double *z) {
  if (int st = need_factor(env, lp)) return st;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, n = d->ncols;
  if (i < 0 || i >= m) return KLVERR_INDEX_RANGE;
  scratch<double> y(env);
  packed_scratch rho(env);
  if (!y.alloc(m) || !rho.alloc(m)) return KLVERR_NO_MEMORY;
  detclock *clock = env_clock(env);
  binv_row_scaled(lp, i, &rho.v, clock);
  for (int k = 0; k < rho.v.len; k++) y.p[rho.v.ind[k]] = rho.v.val[k];
  const double *C = col_scale(lp);
  uint64_t units = (uint64_t)m;
  for (int j = 0; j < n; j++) {
    if (s->cstatus[j] == 1) {
      z[j] = 0.0;
      continue;
    }
    double v = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) v += y.p[d->matind[k]] * d->matval[k];
    units += (uint64_t)(e - b);
    z[j] = C ? v * C[j] : v;
  }
  const int hv = s->head[i];
  if (hv < n) z[hv] = 1.0;
  detclock_charge(clock, units + (uint64_t)n);
  return 0;
}

// ---------------------------------------------------------------- caller vectors

int basis_ftran(klvenv *env, klvlp *lp, double *x) {
  if (int st = need_factor(env, lp)) return st;
  const int m = lp->data->nrows;
  const double *R = row_scale(lp);
  scratch<double> b(env);
  if (!b.alloc(m)) return KLVERR_NO_MEMORY;
  for (int r = 0; r < m; r++) b.p[r] = R ? x[r] / R[r] : x[r];
  detclock *clock = env_clock(env);
  lu_ftran_dense(lp->factor, x, b.p, clock);
  if (R)
    for (int k = 0; k < m; k++) x[k] *= unit_value(lp, k);
  detclock_charge(clock, 2 * (uint64_t)m);
  return 0;
}

int basis_btran(klvenv *env, klvlp *lp, double *y) {
  if (int st = need_factor(env, lp)) return st;
  const int m = lp->data->nrows;
  const double *R = row_scale(lp);
  scratch<double> c(env);
  if (!c.alloc(m)) return KLVERR_NO_MEMORY;
  for (int k = 0; k < m; k++) c.p[k] = R ? y[k] * unit_value(lp, k) : y[k];
  detclock *clock = env_clock(env);
  lu_btran_dense(lp->factor, y, c.p, clock);
  if (R)
    for (int r = 0; r < m; r++) y[r] /= R[r];
  detclock_charge(clock, 2 * (uint64_t)m);
  return 0;
}

// ---------------------------------------------------------------- position of a variable

int basis_get_ijrow(klvenv *env, klvlp *lp, int i, int j, int *row) {
  if (int st = problem_check(env, lp)) return st;
  if (row) *row = -1;
  if (!has_basic_simplex_soln(lp) || lp->solstat == 0) return KLVERR_NO_SOLN;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, n = d->ncols;
  if ((i >= 0 && j >= 0) || j >= n || i >= m) return KLVERR_INDEX_RANGE;
  if (!row) return KLVERR_NULL_POINTER;
  for (int k = 0; k < m; k++) {
    const int v = s->head[k];
    const bool hit = j < 0 ? (v >= n && i >= 0 && var_row(d, v) == i) : v == j;
    if (hit) {
      *row = k;
      detclock_charge(env_clock(env), (uint64_t)k + 1);
      return 0;
    }
  }
  detclock_charge(env_clock(env), (uint64_t)m);
  return KLVERR_INDEX_NOT_BASIC;
}

// ---------------------------------------------------------------- weights of new rows

int basis_get_weight(klvenv *env, klvlp *lp, int rcnt, const int64_t *rmatbeg,
                     const int *rmatind, const double *rmatval, double *weight, int dpriind) {
  if (int st = problem_check(env, lp)) return st;
  if (rcnt < 0) return KLVERR_BAD_ARGUMENT;
  if (rcnt == 0) {
    msg_printf(env, env->chan_warning, "Warning:  No weights computed.\n");
    return 0;
  }
  if (dpriind != DPRICE_STEEP && dpriind != DPRICE_FULLSTEEP) return KLVERR_PRIIND;
  if (int st = need_factor(env, lp)) return st;
  if (!rmatbeg || !rmatind || !rmatval || !weight) return KLVERR_NULL_POINTER;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, n = d->ncols, nmat = d->ncols_rng, nv = d->ncols_work;
  const double *C = col_scale(lp);
  detclock *clock = env_clock(env);
  // The row entries name structural columns; any other index is refused.
  for (int l = 0; l < rcnt; l++) {
    if (rmatbeg[l] < 0 || rmatbeg[l + 1] < rmatbeg[l]) return KLVERR_BAD_ARGUMENT;
    for (int64_t k = rmatbeg[l]; k < rmatbeg[l + 1]; k++)
      if (rmatind[k] < 0 || rmatind[k] >= n) return KLVERR_INDEX_RANGE;
  }
  scratch<int> pos(env);
  scratch<double> g(env), u(env);
  if (!pos.alloc(nv) || !g.alloc(m) || !u.alloc(m)) return KLVERR_NO_MEMORY;
  for (int v = 0; v < nv; v++) pos.p[v] = -1;
  for (int k = 0; k < m; k++)
    if (s->head[k] >= 0 && s->head[k] < nv) pos.p[s->head[k]] = k;
  if (dpriind == DPRICE_STEEP) {
    for (int l = 0; l < rcnt; l++) {
      for (int k = 0; k < m; k++) g.p[k] = 0.0;
      for (int64_t k = rmatbeg[l]; k < rmatbeg[l + 1]; k++) {
        const int v = rmatind[k];
        if (pos.p[v] >= 0) g.p[pos.p[v]] = C ? rmatval[k] / C[v] : rmatval[k];
      }
      lu_btran_dense(lp->factor, u.p, g.p, clock);
      double w = 1.0;
      for (int r = 0; r < m; r++)
        if (u.p[r] != 0.0) w += u.p[r] * u.p[r];
      weight[l] = w;
      detclock_charge(clock, 3 * (uint64_t)m);
    }
    return 0;
  }
  // Full steepest edge: w = 1 + ||u||^2 + ||alpha||^2 with u the BTRAN of
  // the row's basic part and alpha the row's nonbasic part after the
  // elimination of the basic columns (nonbasic columns whose bounds differ).
  scratch<double> a(env), alpha(env);
  if (!a.alloc(nv) || !alpha.alloc(nv)) return KLVERR_NO_MEMORY;
  auto movable = [&](int v) {
    if (s->cstatus[v] == 1) return false;
    if (v < nmat) return d->ub[v] - d->lb[v] >= 1e-10;
    return true;
  };
  uint64_t units = 0;
  for (int l = 0; l < rcnt; l++) {
    for (int64_t k = rmatbeg[l]; k < rmatbeg[l + 1]; k++) {
      const int v = rmatind[k];
      a.p[v] = C ? rmatval[k] / C[v] : rmatval[k];
    }
    for (int k = 0; k < m; k++) {
      const int v = s->head[k];
      g.p[k] = 0.0;
      if (v < nmat) {
        g.p[k] = a.p[v];
        a.p[v] = 0.0;
      }
    }
    lu_btran_dense(lp->factor, u.p, g.p, clock);
    double w = 2.0;
    for (int r = 0; r < m; r++) w += u.p[r] * u.p[r];
    for (int v = 0; v < nv; v++) {
      if (!movable(v)) continue;
      double t = v < n ? a.p[v] : 0.0;
      t -= splx_col_dot(lp, v, u.p);
      if (t != 0.0) w += t * t;
    }
    units += 3 * (uint64_t)m + 2 * (uint64_t)nv;
    for (int64_t k = rmatbeg[l]; k < rmatbeg[l + 1]; k++) a.p[rmatind[k]] = 0.0;
    weight[l] = w;
  }
  detclock_charge(clock, units);
  return 0;
}

// ---------------------------------------------------------------- partial starting basis

int basis_copy_partial(klvenv *env, klvlp *lp, int rcnt, const int *rindices, const int *rstat,
                       int ccnt, const int *cindices, const int *cstat) {
  if (rcnt < 0 || ccnt < 0) return KLVERR_BAD_ARGUMENT;
  if ((rcnt > 0 && (!rindices || !rstat)) || (ccnt > 0 && (!cindices || !cstat)))
    return KLVERR_NULL_POINTER;
  if (int st = problem_check(env, lp)) return st;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (param_int(env, KLV_PARAM_DATACHECK) != 0) {
    int st;
    if ((st = check_index_list(env, 'c', n, ccnt, cindices))) return st;
    if ((st = check_basis_status(env, ccnt, cstat))) return st;
    if ((st = check_index_list(env, 'r', m, rcnt, rindices))) return st;
    if ((st = check_basis_status(env, rcnt, rstat))) return st;
  } else {
    // Indices are used to write arrays: out-of-range ones are refused whatever
    // the data-check setting.
    for (int k = 0; k < ccnt; k++)
      if (cindices[k] < 0 || cindices[k] >= n) return KLVERR_INDEX_RANGE;
    for (int k = 0; k < rcnt; k++)
      if (rindices[k] < 0 || rindices[k] >= m) return KLVERR_INDEX_RANGE;
  }
  scratch<int> cs(env), rs(env);
  if (!cs.alloc(n) || !rs.alloc(m)) return KLVERR_NO_MEMORY;
  for (int j = 0; j < n; j++) cs.p[j] = -1;
  for (int k = 0; k < ccnt; k++) cs.p[cindices[k]] = cstat[k];
  for (int j = 0; j < n; j++) {
    if (cs.p[j] != -1) continue;
    if (d->lb[j] > -1e17)
      cs.p[j] = KLV_AT_LOWER;
    else if (d->ub[j] < 1e17)
      cs.p[j] = KLV_AT_UPPER;
    else
      cs.p[j] = KLV_FREE_SUPER;
  }
  for (int i = 0; i < m; i++) rs.p[i] = KLV_BASIC;
  for (int k = 0; k < rcnt; k++) rs.p[rindices[k]] = rstat[k];
  detclock_charge(env_clock(env), 2 * (uint64_t)(n + m + ccnt + rcnt));
  return basis_copy_start_data(env, lp, cs.p, rs.p, nullptr, nullptr, nullptr, nullptr,
                               STARTCOPY_NOTIFY_COPY);
}

// ---------------------------------------------------------------- Farkas certificate

int splx_dual_farkas_at(klvenv *env, klvlp *lp, int var, double *y, double *proof) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head) return KLVERR_NOT_DUAL_UNBOUNDED;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows;
  int h = -1;
  for (int k = 0; k < m && h < 0; k++)
    if (s->head[k] == var) h = k;
  if (h < 0) return KLVERR_NOT_DUAL_UNBOUNDED;
  scratch<double> tmp(env);
  if (!y) {
    if (!tmp.alloc(m)) return KLVERR_NO_MEMORY;
    y = tmp.p;
  }
  if (int st = need_factor(env, lp)) return st;
  packed_scratch z(env);
  if (!z.alloc(m)) return KLVERR_NO_MEMORY;
  detclock *clock = env_clock(env);
  binv_row_scaled(lp, h, &z.v, clock);
  const double *R = row_scale(lp);
  for (int r = 0; r < m; r++) y[r] = 0.0;
  for (int k = 0; k < z.v.len; k++) {
    const int r = z.v.ind[k];
    y[r] = R ? z.v.val[k] / R[r] : z.v.val[k];
  }
  const double lower = var < d->ncols_rng ? d->lb[var] : 0.0;
  if (lower > s->xB[h])
    for (int r = 0; r < m; r++) y[r] = -y[r];
  for (int r = 0; r < m; r++) {
    if (d->sense[r] == 'L' && y[r] > 0) y[r] = 0.0;
    if (d->sense[r] == 'G' && y[r] < 0) y[r] = 0.0;
  }
  uint64_t units = 3 * (uint64_t)m;
  if (proof) {
    lp_user_units user(env, lp);
    double w = 0;
    for (int r = 0; r < m; r++) w += y[r] * d->rhs[r];
    bool warned = false;
    for (int j = 0; j < d->ncols_rng; j++) {
      double sj = 0;
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) sj += y[d->matind[k]] * d->matval[k];
      units += (uint64_t)(e - b);
      if (std::fabs(sj) <= 1e-13) continue;
      if ((sj > 0 && d->ub[j] >= 1e20) || (sj < 0 && d->lb[j] <= -1e20)) {
        if (std::fabs(sj) > 1e-8 && !warned) {
          msg_printf(env, env->chan_warning, "Warning in Dual Farkas: possible scaling problem\n");
          warned = true;
        }
        continue;
      }
      w -= sj > 0 ? sj * d->ub[j] : sj * d->lb[j];
    }
    *proof = w;
  }
  detclock_charge(clock, units);
  return 0;
}

int splx_dual_farkas(klvenv *env, klvlp *lp, double *y, double *proof) {
  if (!lp_is_valid(lp) || !lp->splx || lp->splx->method != SPLX_METHOD_DUAL ||
      lp->solstat != KLV_STAT_INFEASIBLE)
    return KLVERR_NOT_DUAL_UNBOUNDED;
  if (lp->data->nrows == 0) return KLVERR_NOT_DUAL_UNBOUNDED;
  return splx_dual_farkas_at(env, lp, lp->splx->ray, y, proof);
}

// ---------------------------------------------------------------- unbounded direction

int splx_get_ray(klvenv *env, klvlp *lp, double *z) {
  int status = 0;
  const int method = lp_get_method(env, lp, &status);
  if (status) return status;
  // The dual simplex reports its dual infeasible end as infeasible or unbounded.
  if (lp->solstat != KLV_STAT_UNBOUNDED &&
      !(method == KLV_ALG_DUAL && lp->solstat == KLV_STAT_INForUNBD))
    return KLVERR_NOT_UNBOUNDED;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int n = d->ncols, m = d->nrows;
  for (int j = 0; j < n; j++) z[j] = 0.0;
  if (method == KLV_ALG_DUAL) return splx_dual_ray(env, lp, z);
  if (method != KLV_ALG_PRIMAL) return KLVERR_BAD_METHOD;
  int idiv = -1, jdiv = -1;
  if (int st = lp_get_ijdiv(env, lp, &idiv, &jdiv)) return st;
  const int W = s->ray;
  scratch<double> dvec(env);
  if (!dvec.alloc(m)) return KLVERR_NO_MEMORY;
  int st = W < n ? basis_binv_acol(env, lp, W, dvec.p, "KLVbinvacol")
                 : basis_binv_col(env, lp, idiv, dvec.p);
  if (st) return st;
  bool negative;
  if (W < n) {
    double dj = 0;
    if ((st = lp_get_dj(env, lp, &dj, W, W))) return st;
    negative = dj * d->objsen < 0;
  } else if (W < d->ncols_rng) {
    double pi = 0;
    if ((st = lp_get_pi(env, lp, &pi, idiv, idiv))) return st;
    negative = !(pi * d->objsen > 0);
  } else {
    negative = d->slack_val[W - d->ncols_rng] > 0;
  }
  const double sgn = negative ? -1.0 : 1.0;
  for (int k = 0; k < m; k++) {
    const int v = s->head[k];
    if (v < n) z[v] = sgn * dvec.p[k];
  }
  if (W < n) z[W] = -sgn;
  detclock_charge(env_clock(env), (uint64_t)(n + 2 * m));
  return 0;
}
