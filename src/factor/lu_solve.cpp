// Entry points of the solves, the update, the condition estimate and the
// queries: each reads the object's layout flags and runs that layout's code.
#include <algorithm>
#include <cmath>

#include "env/params.h"
#include "factor/lu_update.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "util/check.h"

#define LU_TYPED(f, body) lu_dispatch((f), [&](auto *t) { body; })

void lu_ftran_dense(lu_factor *f, double *x, const double *b, detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_dense(t, x, b, clock));
}
void lu_ftran_sparse(lu_factor *f, svec_indexed *out, const svec_packed *in, detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_sparse(t, out, in, clock, false));
}
void lu_ftran_sparse_spike(lu_factor *f, svec_indexed *out, const svec_packed *in,
                           detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_sparse(t, out, in, clock, true));
}
void lu_compute_row_eta(lu_factor *f, int p, detclock *clock) {
  if (p < 0 || p >= f->dim) return;
  LU_TYPED(f, lu_sv::compute_row_eta(t, p, clock));
}
void lu_compute_spike(lu_factor *f, const svec_packed *column, detclock *clock) {
  LU_TYPED(f, lu_sv::compute_spike(t, column, clock));
}
void lu_btran_dense(lu_factor *f, double *y, const double *c, detclock *clock) {
  LU_TYPED(f, lu_sv::btran_dense(t, y, c, clock));
}
void lu_btran_sparse(lu_factor *f, svec_packed *out, const svec_packed *in, detclock *clock) {
  LU_TYPED(f, lu_sv::btran_sparse(t, out, in->ind, in->val, in->len, clock));
}
void lu_btran_unit(lu_factor *f, svec_packed *out, int p, detclock *clock) {
  if (p < 0 || p >= f->dim) {
    out->len = 0;
    return;
  }
  out->ind[0] = p;
  out->val[0] = 1.0;
  out->len = 1;
  LU_TYPED(f, lu_sv::btran_sparse(t, out, out->ind, out->val, 1, clock));
}
void lu_btran_pivot_row(lu_factor *f, svec_packed *out, int p, detclock *clock) {
  if (p < 0 || p >= f->dim) {
    out->len = 0;
    return;
  }
  LU_TYPED(f, lu_sv::btran_pivot_row(t, out, p, clock));
}
void lu_btran_row_add(lu_factor *f, double *y, int p, detclock *clock, double t) {
  if (p < 0 || p >= f->dim) return;
  lu_dispatch(f, [&](auto *ft) { lu_sv::btran_row_add(ft, y, p, clock, t); });
}
void lu_ftran_sparse_spike_count(lu_factor *f, svec_indexed *out, const svec_packed *in,
                                 int64_t *count, detclock *clock) {
  int64_t c = 0;
  f->op_count = &c;
  LU_TYPED(f, lu_sv::ftran_sparse(t, out, in, clock, true));
  f->op_count = nullptr;
  if (count) *count = c;
}
void lu_ftran_pair(lu_factor *f, svec_indexed *out, const svec_packed *col, double *dst,
                   const svec_packed *second, detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_pair(t, out, col, dst, second, clock, nullptr, nullptr));
}
void lu_ftran_pair_pack(lu_factor *f, double *dst, double *v, svec_indexed *out,
                        const svec_packed *col, detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_pair_from_dense(t, dst, v, out, col, clock, true));
}
void lu_ftran_pair_dense(lu_factor *f, double *dst, double *v, svec_indexed *out,
                         const svec_packed *col, detclock *clock) {
  LU_TYPED(f, lu_sv::ftran_pair_from_dense(t, dst, v, out, col, clock, false));
}
void lu_ftran_pair_count(lu_factor *f, svec_indexed *out, const svec_packed *col, double *dst,
                         const svec_packed *second, int64_t *count_col, int64_t *count_second,
                         detclock *clock) {
  int64_t c1 = 0, c2 = 0;
  LU_TYPED(f, lu_sv::ftran_pair(t, out, col, dst, second, clock, &c1, &c2));
  if (count_col) *count_col += c1;
  if (count_second) *count_second += c2;
}
void lu_btran_row_pair(lu_factor *f, svec_packed *out, int p, double *y2, const svec_indexed *x2,
                       detclock *clock) {
  if (p < 0 || p >= f->dim) {
    out->len = 0;
    for (int i = 0; i < f->dim; i++) y2[i] = 0;
    return;
  }
  LU_TYPED(f, lu_sv::btran_row_pair(t, out, p, y2, x2, clock, nullptr, nullptr));
}
void lu_btran_row_pair_count(lu_factor *f, svec_packed *out, int p, double *y2,
                             const svec_indexed *x2, uint64_t *count1, uint64_t *count2,
                             detclock *clock) {
  uint64_t c1 = 0, c2 = 0;
  if (p < 0 || p >= f->dim) {
    out->len = 0;
    for (int i = 0; i < f->dim; i++) y2[i] = 0;
  } else {
    LU_TYPED(f, lu_sv::btran_row_pair(t, out, p, y2, x2, clock, &c1, &c2));
  }
  if (count1) *count1 = c1;
  if (count2) *count2 = c2;
}
int64_t lu_set_offset32_limit(int64_t limit) {
  int64_t old = lu_detail::offset32_limit();
  if (limit > 2147483647) limit = 2147483647;
  if (limit < 1024) limit = 1024;
  lu_detail::offset32_limit() = limit;
  return old;
}
void lu_count_paths(lu_factor *f, double *out, const double *in, detclock *clock) {
  LU_TYPED(f, lu_sv::count_paths(t, out, in, clock));
}

// ---------------------------------------------------------------- queries

int lu_get_triangular_size(const lu_factor *f) {
  return std::max(f->col_singleton_count, f->row_singleton_count);
}
int lu_get_nontriangular_size(const lu_factor *f) {
  int s = f->dim - lu_get_triangular_size(f);
  return s > 0 ? s : 0;
}
int64_t lu_get_basis_nnz(const lu_factor *f) {
  return lu_dispatch(const_cast<lu_factor *>(f), [](auto *t) { return (int64_t)t->basis_nnz; });
}
int64_t lu_get_lu_nnz(const lu_factor *f) {
  return lu_dispatch(const_cast<lu_factor *>(f), [](auto *t) { return (int64_t)t->lu_nnz; });
}
void lu_get_orders(const lu_factor *f, int **pivot_row, int **upos_basis, int **basis_upos) {
  if (pivot_row) *pivot_row = f->pivot_row;
  if (upos_basis) *upos_basis = f->upos_basis;
  if (basis_upos) *basis_upos = f->basis_upos;
}
void lu_get_pivots_by_position(lu_factor *f, double *d, detclock *clock) {
  const int n = f->dim;
  for (int i = 0; i < n; i++) d[i] = 0;
  LU_TYPED(f, for (int i = 0; i < n; i++) d[t->upos_basis[i]] = (double)t->pivot_inv[i]);
  detclock_charge(clock, 4 * (uint64_t)n);
}
int64_t lu_eta_entries(const lu_factor *f) {
  return lu_dispatch(const_cast<lu_factor *>(f), [](auto *t) { return lu_detail::eta_entries(*t); });
}
int lu_eta_count(const lu_factor *f) {
  return lu_dispatch(const_cast<lu_factor *>(f), [](auto *t) { return t->eta_file.count; });
}

// ---------------------------------------------------------------- update

// Solves one refactorization is worth in the cost rule: 10 under primal
// steepest edge alone, 12 under dual steepest edge in its first mode, else 20.
// Only records that the current run rebuilds count (the factor's own norm
// marks stay set between runs, so a second run would see other weights).
double lu_cost_weight(const klvlp *lp) {
  if (const price_primal_work *pp = lp->price_primal)
    return (pp->parts[3] && !pp->parts[0] && !pp->parts[1] && !pp->parts[2]) ? 10.0 : 20.0;
  if (const dual_work *dw = lp->dual_work)
    if (!dw->aux && dw->steep_pricing && dw->steep_pricing->mode == 0) return 12.0;
  return 20.0;
}

double lu_cost_matrix_nnz(const klvlp *lp) {
  const splx_work *sw = lp->splx_work;
  if (sw && sw->bound_kinds_ok) return (double)sw->active_nonzeros;
  const lp_data *d = lp->data;
  double nz = 0;
  for (int j = 0; j < d->ncols_rng; j++) nz += d->matcnt[j];
  return nz;
}

void lu_check_update(klvlp *lp, int leave_pos, const svec_packed *entering, double pivot,
                     int discard, int *status, detclock *clock) {
  if (!lp || !lp->factor || leave_pos < 0 || leave_pos >= lp->factor->dim) {
    *status = LUSTAT_UPDATE_UNSTABLE;
    return;
  }
  LU_TYPED(lp->factor, lu_up::check_update(t, leave_pos, entering, pivot, discard, status, clock));
}

int lu_ft_update(klvenv *env, lu_factor *f, int r, int64_t *u_room_hint, double *row_file_mul,
                 double pivot) {
  if (r < 0 || r >= f->dim) return 1;
  return lu_dispatch(f, [&](auto *t) { return lu_up::ft_update(env, t, r, u_room_hint, row_file_mul, pivot); });
}

// The refactorizations of the simplex methods.  The factor code calls them
// through weak references: a build without a method's code factors plainly.
int qp_factor_basis_with_repair(klvenv *env, klvlp *lp) __attribute__((weak));
int dual_refactor(klvenv *env, klvlp *lp) __attribute__((weak));
int splx_refactor_primal(klvenv *env, klvlp *lp) __attribute__((weak));
void dual_init_signed_djs(klvlp *lp, detclock *clock) __attribute__((weak));
void splx_load_basic_costs(klvlp *lp, const double *lb, const double *ub, detclock *clock)
    __attribute__((weak));
void splx_compute_basic_rhs(klvlp *lp, double *rhs, detclock *clock) __attribute__((weak));

namespace {

// The refactorizations a method offers, each only when its records are
// there to act on.
bool qp_refactor_available(const klvlp *lp) {
  return qp_factor_basis_with_repair != nullptr && lp->qp_splx_work != nullptr;
}
bool dual_refactor_available(const klvlp *lp) {
  return dual_refactor != nullptr && lp->dual_work != nullptr && lp->splx_work != nullptr;
}
bool primal_refactor_available(const klvlp *lp) {
  const price_primal_work *pp = lp->price_primal;
  return splx_refactor_primal != nullptr && lp->splx_work != nullptr && pp && pp->ext &&
         pp->ext->lb && pp->ext->ub;
}

// A factorization of the basis outside any method's refactorization; after
// a repaired singularity (9002) the basic costs and values follow the new
// header.
int refactor_plain(klvenv *env, klvlp *lp) {
  splx_work *w = lp->splx_work;
  double local = 0.01;
  double *thr = w ? &w->markowitz : &local;
  const double tol = w && w->sing_tol > 0 ? w->sing_tol : param_dbl(env, KLV_PARAM_SINGTOL);
  const int st = lu_factor_basis(env, lp, thr, 1, nullptr, tol);
  if (st != LUSTAT_REPAIRED) return st;
  detclock *clock = env_clock(env);
  if (lp->dual_work && dual_init_signed_djs && splx_load_basic_costs) {
    dual_init_signed_djs(lp, clock);
    splx_load_basic_costs(lp, lp->data->lb, lp->data->ub, clock);
  }
  if (w && w->rhs_work && splx_compute_basic_rhs && lp->splx->xB) {
    splx_compute_basic_rhs(lp, w->rhs_work, clock);
    lu_ftran_dense(lp->factor, lp->splx->xB, w->rhs_work, clock);
  }
  return LUSTAT_REPAIRED;
}

// The problem whose factor update is refactorizing on this thread.
thread_local const klvlp *refactoring_in_update = nullptr;

struct in_update_scope {
  const klvlp *saved;
  explicit in_update_scope(const klvlp *lp) : saved(refactoring_in_update) {
    refactoring_in_update = lp;
  }
  ~in_update_scope() { refactoring_in_update = saved; }
  in_update_scope(const in_update_scope &) = delete;
  in_update_scope &operator=(const in_update_scope &) = delete;
};

// The update was refused: the refactorization of the records present.
int refactor_refused(klvenv *env, klvlp *lp) {
  if (qp_refactor_available(lp)) return qp_factor_basis_with_repair(env, lp);
  if (dual_refactor_available(lp)) return dual_refactor(env, lp);
  if (primal_refactor_available(lp)) return splx_refactor_primal(env, lp);
  return refactor_plain(env, lp);
}

// The cost rule asks for a fresh factor: the refactorization of the running
// method.
int refactor_by_method(klvenv *env, klvlp *lp) {
  const int method = lp->splx->method;
  const bool simplex = method == SPLX_METHOD_PRIMAL || method == SPLX_METHOD_DUAL;
  if (simplex && lp_is_qp_type(lp) && qp_refactor_available(lp))
    return qp_factor_basis_with_repair(env, lp);
  if (method == SPLX_METHOD_DUAL && dual_refactor_available(lp)) return dual_refactor(env, lp);
  if (method == SPLX_METHOD_PRIMAL && primal_refactor_available(lp))
    return splx_refactor_primal(env, lp);
  return refactor_plain(env, lp);
}

// A refactorization in place of the update (refused, or asked for by the
// cost rule).  The methods' refactorizations answer 0 after repairing a
// singular basis; the repair is reported all the same (9002, seen in the
// work record's count of repairs): the header changed under the caller.
int refactor_in_update(klvenv *env, klvlp *lp, bool refused) {
  in_update_scope scope(lp);
  const splx_work *w = lp->splx_work;
  const int repairs = w ? w->sing_repairs : 0;
  const int st = refused ? refactor_refused(env, lp) : refactor_by_method(env, lp);
  if (st == 0 && lp->splx_work && lp->splx_work->sing_repairs != repairs) return LUSTAT_REPAIRED;
  return st;
}

int64_t column_count(const lp_data *d, int j) {
  if (j < 0) return 0;
  return j < d->ncols_rng ? d->matcnt[j] : 1;
}

}  // namespace

bool lu_refactor_in_update(const klvlp *lp) { return lp && refactoring_in_update == lp; }

int lu_update_after_pivot(klvenv *env, klvlp *lp, int r, int leaving_var, double pivot) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head) return KLVERR_NO_PROBLEM;
  // A pivot the stability test refuses (at most 1e-13, as an exact 0 the
  // basis change replaced) cannot make a meaningful update.
  if (!lp_has_factor(lp) || r < 0 || r >= lp->factor->dim || !(std::fabs(pivot) > 1e-13))
    return refactor_in_update(env, lp, true);
  lp_data *d = lp->data;
  detclock *clock = env_clock(env);
  detclock_charge(clock, 1);
  int entering = lp->splx->head[r];
  svec_packed col{};
  lp_column_view(lp, entering, &col);
  // 0: go on with the update; 2: the cost rule asks for a refactorization.
  int decision = lu_dispatch(lp->factor, [&](auto *f) {
    lu_sv::compute_row_eta(f, r, clock);
    if (f->spike.len == 0) lu_sv::compute_spike(f, &col, clock);
    int ir = f->upos_pivot[f->basis_upos[r]];
    int64_t ucol = (int64_t)f->u_col_end[r] - (int64_t)f->u_col_begin[r];
    int64_t urow = (int64_t)f->u_row_end[ir] - (int64_t)f->u_row_begin[ir];
    f->total_nnz += (double)f->kept_row.len - (double)ucol - (double)urow + (double)f->spike.len;
    if (f->eta_file.auto_interval) {
      const double w = lu_cost_weight(lp);
      // Size a fresh factorization of the basis before this pivot would have.
      double bn = (double)f->basis_nnz > 0 ? (double)f->basis_nnz : 1.0;
      double est = 2.0 * d->nrows + (double)f->cur_basis_nnz * (double)f->lu_nnz / bn;
      double tt = 0.1 * lu_cost_matrix_nnz(lp);
      int64_t cur = (int64_t)f->cur_basis_nnz;
      cur += column_count(d, entering) - column_count(d, leaving_var);
      f->cur_basis_nnz = (decltype(f->cur_basis_nnz))std::max<int64_t>(cur, 0);
      double avg = (w * (est + tt) + f->factor_nnz) / (double)(f->update_count + 1);
      double prev = f->solve_cost;
      f->solve_cost = avg;
      if (avg > prev && f->update_count > 60) return 2;
      f->factor_nnz += f->total_nnz;
    }
    return 0;
  });
  if (decision == 2) return refactor_in_update(env, lp, false);
  int st = lu_dispatch(lp->factor, [&](auto *f) {
    int s = lu_up::ft_update(env, f, r, &d->eta_cap2, &d->rfile_mul, pivot);
    d->eta_cap = (int64_t)f->eta_file.entry_capacity;
    if (s == 0) {
      f->kept_row.len = 0;
      f->spike.len = 0;
      f->kept_row_pos = -1;
    }
    return s;
  });
  if (st == 1) return refactor_in_update(env, lp, true);
  // The dual pricing's bias weights follow the updated factor; the simplex
  // work record names the pivot (only a pivot at this position counts).
  if (dual_work *dw = lp->dual_work; dw && lp->splx_work && lp->splx_work->leaving_pos == r)
    price_bias_update(&dw->bias, lp, clock);
  return 0;
}

// ---------------------------------------------------------------- condition estimate

namespace {

template <class L>
int estimate_condition(klvenv *env, klvlp *lp, lu_factor_t<L> *f, double *estimate, double limit) {
  using V = typename L::value;
  const lp_data *d = lp->data;
  const int n = f->dim;
  detclock *clock = env_clock(env);
  V *a = lu_eta::grow_array<V>(env, nullptr, n);
  double *b = lu_eta::grow_array<double>(env, nullptr, n);
  if (!a || !b) {
    env_free_and_null(env, a);
    env_free_and_null(env, b);
    *estimate = -1;
    return KLVERR_NO_MEMORY;
  }
  uint64_t units = 2 * (uint64_t)n;
  for (int i = 0; i < n; i++) a[i] = 0;
  const int *head = lp->splx->head;
  for (int p = 0; p < n; p++) {
    int j = head[p];
    if (j < d->ncols_rng) {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; q++) {
        a[d->matind[q]] += std::fabs((V)d->matval[q]);
        units += 3;
      }
    } else {
      a[d->slack_row[j - d->ncols_rng]] += 1;
    }
    units += 2;
  }
  double normB = 0;
  for (int i = 0; i < n; i++) normB = std::max(normB, (double)a[i]);
  V *s = f->work_sparse;
  bool over = false;
  for (int l = 0; l < n && !over; l++) {
    int p = f->upos_basis[l];
    int k = f->upos_pivot[l];
    V sigma = s[p];
    V xp = 1 - sigma, xm = -1 - sigma;
    V Sp = lu_detail::vabs(xp), Sm = lu_detail::vabs(xm);
    for (int64_t q = (int64_t)f->u_row_begin[k]; q < (int64_t)f->u_row_end[k]; q++) {
      int pp = f->row_file_index[q];
      V u = f->row_file_value[q];
      Sp += lu_detail::vabs(xp * u + s[pp]);
      Sm += lu_detail::vabs(s[pp] + u * xm);
    }
    V x = Sp >= Sm ? xp : xm;
    if ((double)lu_detail::vabs(x) > limit) {
      over = true;
      break;
    }
    for (int64_t q = (int64_t)f->u_row_begin[k]; q < (int64_t)f->u_row_end[k]; q++)
      s[f->row_file_index[q]] += f->row_file_value[q] * x;
    a[k] = x;
  }
  for (int i = 0; i < n; i++) s[i] = 0;
  if (over) {
    units += (uint64_t)n;
  } else {
    units += (uint64_t)n + 8 * (uint64_t)n + lu_detail::est(6, lu_detail::nnz_u(*f), 1, 1);
    lu_eta::btran_dense(f->eta_file, a, clock);
    const int sL = f->col_singleton_count;
    const V *dinv = f->pivot_inv;
    int k = n - 1;
    while (k >= 0 && !(a[k] != 0)) {
      b[f->pivot_row[k]] = 0;
      k--;
    }
    int k0 = k;
    V *rs = f->work_aux3;  // row-space values in the layout's precision
    for (int i = k0 + 1; i < n; i++) rs[f->pivot_row[i]] = 0;
    int q = 0;
    if (f->l_rows_absent) {
      for (k = k0; k >= sL && !over; k--) {
        q++;
        V tv = a[k] * dinv[k];
        for (int64_t z = (int64_t)f->l_col_begin[k]; z < (int64_t)f->l_col_end[k]; z++)
          tv += f->l_value[z] * rs[f->l_index[z]];
        if ((double)lu_detail::vabs(tv) > limit) over = true;
        rs[f->pivot_row[k]] = tv;
      }
    } else {
      for (k = k0; k >= sL; k--) a[k] *= dinv[k];
      for (k = k0; k >= sL && !over; k--) {
        q++;
        V tv = a[k];
        rs[f->pivot_row[k]] = tv;
        if (tv != 0) {
          if ((double)lu_detail::vabs(tv) > limit) over = true;
          for (int64_t z = (int64_t)f->l_row_begin[k]; z < (int64_t)f->l_row_end[k]; z++)
            a[f->l_row_index[z]] += f->l_row_value[z] * tv;
        }
      }
    }
    if (over) {
      units += 3 * (uint64_t)(n - 1 - k0);
    } else {
      int lim = std::min(sL, k0 + 1);
      for (k = 0; k < lim; k++) rs[f->pivot_row[k]] = a[k] * dinv[k];
      for (int i = 0; i < n; i++)
        if (f->row_pivot[i] <= k0) b[i] = (double)rs[i];
      units += 3 * (uint64_t)(n - 1 - k0) + 6 * (uint64_t)q + lu_detail::est(3, lu_detail::nnz_l(*f), q, n) +
               1 + 4 * (uint64_t)sL;
      double floor_y = L::drop;
      double ynorm = floor_y;
      for (int i = 0; i < n; i++) ynorm = std::max(ynorm, std::fabs(b[i]));
      detclock_charge(clock, units + (uint64_t)n);
      units = 0;
      lu_sv::ftran_dense(f, b, b, clock);
      double znorm = 0;
      for (int i = 0; i < n; i++) znorm = std::max(znorm, std::fabs(b[i]));
      units += (uint64_t)n;
      *estimate = normB * (znorm / ynorm);
    }
  }
  if (over) *estimate = 1e75;
  detclock_charge(clock, units);
  env_free(env, a);
  env_free(env, b);
  return 0;
}

}  // namespace

int lu_estimate_condition(klvenv *env, klvlp *lp, double *estimate, double limit) {
  if (int st = problem_check(env, lp)) {
    *estimate = -1;
    return st;
  }
  if (!(lp_has_factor(lp) || lp_has_factor_alt(lp)) || !lp->splx || !lp->splx->head) {
    *estimate = -1;
    return KLVERR_NO_LU_FACTOR;
  }
  return lu_dispatch(lp->factor, [&](auto *f) { return estimate_condition(env, lp, f, estimate, std::fabs(limit)); });
}
