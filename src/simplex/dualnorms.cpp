// Dual pricing weights: their initial values (kept from a warm start, unit,
// or computed with the one-column-per-row shortcut and a BTRAN per
// position), the FTRAN of the entering column together with the update
// vector, the steepest-edge, devex-style and full-space updates with their
// resets, the automatic choice between steepest edge and devex-style
// weights, the switch from full pricing to steepest edge, the repair after
// outside basis changes and the discarding of kept norms.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

constexpr double ZERO_NORM = 1e-13;  // a computed weight of 0 is stored as this

bool display_on(klvenv *env) { return param_int(env, KLV_PARAM_SIMDISPLAY) != 0; }

void say(klvenv *env, const char *text) {
  msg_printf(env, env->chan_results, "%s", text);
  msg_flush(env->chan_results);
}

// Entry of variable j in the row of B^-1 given densely by row (rho^T a_j).
double row_dot(const klvlp *lp, int j, const double *rho) {
  const lp_data *d = lp->data;
  if (j >= d->ncols_rng) return rho[d->slack_row[j - d->ncols_rng]] * d->slack_val[j - d->ncols_rng];
  double t = 0;
  for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) t += d->matval[k] * rho[d->matind[k]];
  return t;
}

// ||alpha_i||^2 over the nonbasic variables for the row rho (packed).
double pivot_row_norm2(const klvlp *lp, const svec_packed *rho, double *dense, detclock *clock) {
  const lp_data *d = lp->data;
  const int *st = lp->splx->cstatus;
  for (int k = 0; k < rho->len; k++) dense[rho->ind[k]] = rho->val[k];
  double sum = 0;
  uint64_t units = 0;
  for (int j = 0; j < d->ncols_work; j++) {
    if (st[j] == 1) continue;
    const double a = row_dot(lp, j, dense);
    sum += a * a;
    units += j < d->ncols_rng ? (uint64_t)d->matcnt[j] + 1 : 1;
  }
  for (int k = 0; k < rho->len; k++) dense[rho->ind[k]] = 0;
  detclock_charge(clock, units + 2 * (uint64_t)rho->len);
  return sum;
}

double norm2(const svec_packed *v) {
  double s = 0;
  for (int k = 0; k < v->len; k++) s += v->val[k] * v->val[k];
  return s;
}

// The row-wise matrix when it matches the statuses, else null.
const price_row_matrix *valid_rowmat(const klvlp *lp) {
  const price_row_matrix *pm = lp->price_rowmat;
  return pm && pm->valid && pm->row_begin && pm->row_end && pm->rows == lp->data->nrows ? pm
                                                                                        : nullptr;
}

// ||alpha||^2 of the pivot row of rho formed through the row-wise matrix into
// alpha (left empty again).
double rowwise_pivot_norm2(const klvlp *lp, const price_row_matrix *pm, const svec_packed *rho,
                           svec_indexed *alpha, detclock *clock) {
  price_compute_pivot_row(alpha, rho, pm, lp->splx->cstatus, nullptr, clock);
  double sum = 0;
  for (int k = 0; k < alpha->nnz; k++) {
    const int j = alpha->ind[k];
    sum += alpha->val[j] * alpha->val[j];
    alpha->val[j] = 0;
  }
  detclock_charge(clock, 2 * (uint64_t)(alpha->nnz > 0 ? alpha->nnz : 0));
  alpha->nnz = 0;
  return sum;
}

// Weight of position i by the rule of the mode (steepest edge: ||rho_i||^2;
// full space: 1 + ||rho_i||^2 + ||alpha_i||^2, alpha_i through the row-wise
// matrix into alpha when it is valid, else column by column with the dense
// row scratch).
double computed_weight(klvlp *lp, int mode, int i, svec_packed *rho, svec_indexed *alpha,
                       double *dense, detclock *clock) {
  lu_btran_unit(lp->factor, rho, i, clock);
  double h = norm2(rho);
  if (mode == 3) {
    const price_row_matrix *pm = valid_rowmat(lp);
    if (pm && alpha && alpha->ind)
      h += 1.0 + rowwise_pivot_norm2(lp, pm, rho, alpha, clock);
    else
      h += 1.0 + (dense ? pivot_row_norm2(lp, rho, dense, clock) : 0.0);
  }
  return h == 0 ? ZERO_NORM : h;
}

// Sum of the squared coefficients of the nonbasic entries of row r (the
// row-wise matrix when valid; else column by column through the dense row
// scratch, which stays zero).
double nonbasic_row_sq(const klvlp *lp, int r, double *dense, detclock *clock) {
  const lp_data *d = lp->data;
  const int *st = lp->splx->cstatus;
  double sum = 0;
  if (const price_row_matrix *pm = valid_rowmat(lp)) {
    for (int64_t k = pm->row_begin[r]; k < pm->row_end[r]; k++) {
      if (pm->partitions > 0 && st[pm->col_index[k]] == 1) continue;
      sum += pm->value[k] * pm->value[k];
    }
    detclock_charge(clock, 2 * (uint64_t)(pm->row_end[r] - pm->row_begin[r]) + 2);
    return sum;
  }
  if (!dense) return 0.0;
  dense[r] = 1.0;
  for (int j = 0; j < d->ncols_work; j++) {
    if (st[j] == 1) continue;
    const double a = row_dot(lp, j, dense);
    sum += a * a;
  }
  dense[r] = 0;
  detclock_charge(clock, (uint64_t)d->ncols_work + 1);
  return sum;
}

// Rows covered by exactly one basic column: per row the number of basic
// columns with an entry in it, the last such position and its coefficient
// (a basic slack counts with 1.0).  ok() is false when an array is missing.
struct row_singletons {
  klvenv *env;
  int *count = nullptr;
  int *last = nullptr;
  double *value = nullptr;
  row_singletons(klvenv *e, const klvlp *lp, detclock *clock) : env(e) {
    const lp_data *d = lp->data;
    const int m = d->nrows, nmat = d->ncols_rng;
    const int *head = lp->splx->head;
    count = env_calloc_array<int>(env, m > 0 ? m : 1);
    last = env_alloc_array<int>(env, m > 0 ? m : 1);
    value = env_alloc_array<double>(env, m > 0 ? m : 1);
    if (!ok()) return;
    for (int i = 0; i < m; i++) {
      const int j = head[i];
      if (j >= nmat) {
        const int r = d->slack_row[j - nmat];
        if (r < 0 || r >= m) continue;
        count[r]++;
        last[r] = i;
        value[r] = 1.0;
      } else {
        for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) {
          const int r = d->matind[k];
          count[r]++;
          last[r] = i;
          value[r] = d->matval[k];
        }
      }
    }
    detclock_charge(clock, 4 * (uint64_t)m);
  }
  ~row_singletons() {
    env_free(env, count);
    env_free(env, last);
    env_free(env, value);
  }
  row_singletons(const row_singletons &) = delete;
  row_singletons &operator=(const row_singletons &) = delete;
  bool ok() const { return count && last && value; }
  // The single position of row r with its coefficient, or false.
  bool single(int r, int *pos, double *v) const {
    if (count[r] != 1 || value[r] == 0) return false;
    *pos = last[r];
    *v = value[r];
    return true;
  }
};

// Iterations at which the automatic mode samples the cost of the update vector.
// Unit-equality structures (classes 1 and 5) are never sampled, nor is a
// weight kind other than steepest edge (0) and devex (1).
bool sampled_iteration(const klvlp *lp, const dual_price_steep *s) {
  if (s->mode != 0 || (s->devex != 0 && s->devex != 1) || !lp->splx) return false;
  const int cls = lp->data->struct_class;
  if (cls == 1 || cls == 5) return false;
  const double m = lp->data->nrows;
  if (m + 1e-10 < 5000 || lp->data->ncols / (m + 1e-10) > 10) return false;
  const int64_t it = lp->splx->itcnt;
  return it % (s->devex ? 101 : 23) == 0;
}

// Forms the full-space right-hand side w = rho + sum over the nonbasic
// variables of (rho^T a_j) a_j into tau (dense by row).
void form_fullspace_rhs(dual_price_steep *s, const klvlp *lp, const svec_packed *rho,
                        const svec_indexed *pivot_row, detclock *clock) {
  const lp_data *d = lp->data;
  const int m = d->nrows;
  double *w = s->tau;
  for (int k = 0; k < rho->len; k++) w[rho->ind[k]] += rho->val[k];
  uint64_t units = (uint64_t)rho->len;
  auto add = [&](int j, double t) {
    if (j >= d->ncols_rng) {
      w[d->slack_row[j - d->ncols_rng]] += t * d->slack_val[j - d->ncols_rng];
      units++;
      return;
    }
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) w[d->matind[k]] += t * d->matval[k];
    units += (uint64_t)d->matcnt[j];
  };
  if (pivot_row && pivot_row->nnz >= 0) {
    for (int k = 0; k < pivot_row->nnz; k++) {
      const int j = pivot_row->ind[k];
      const double t = pivot_row->val[j];
      if (t != 0) add(j, t);
    }
  } else if (pivot_row) {
    for (int j = 0; j < d->ncols_work && j < pivot_row->dim; j++)
      if (pivot_row->val[j] != 0) add(j, pivot_row->val[j]);
  }
  (void)m;
  detclock_charge(clock, units);
}

void clear_tau_at(dual_price_steep *s, const svec_indexed *alpha_q, int m) {
  if (alpha_q->nnz >= 0) {
    for (int k = 0; k < alpha_q->nnz; k++) s->tau[alpha_q->ind[k]] = 0;
  } else {
    std::memset(s->tau, 0, sizeof(double) * (size_t)m);
  }
  s->tau_clean = 1;
}

void reset_all(dual_price_steep *s, int m) {
  for (int i = 0; i < m; i++) s->norms[i] = 1.0;
  price_candheap_invalidate(&s->selector);
}

template <class F> void for_nonzeros(const svec_indexed *v, int m, F f) {
  if (v->nnz >= 0) {
    for (int k = 0; k < v->nnz; k++) {
      const int i = v->ind[k];
      if (v->val[i] != 0) f(i, v->val[i]);
    }
  } else {
    for (int i = 0; i < m; i++)
      if (v->val[i] != 0) f(i, v->val[i]);
  }
}

}  // namespace

// ---------------------------------------------------------------- initial weights

void dual_norms_init(klvenv *env, klvlp *lp, int *terminated, int use_stored) {
  dual_work *dw = lp->dual_work;
  if (terminated) *terminated = 0;
  if (!dw || !dw->steep_pricing || dw->steep_pricing->norms_valid) return;
  dual_price_steep *s = dw->steep_pricing;
  const lp_data *d = lp->data;
  const int m = d->nrows, nmat = d->ncols_rng;
  const int *head = lp->splx->head;
  double *H = s->norms;
  detclock *clock = env_clock(env);
  const int mode = s->mode;
  double *dense = nullptr;  // row scratch of the full-space weights
  if (mode == 3) dense = env_calloc_array<double>(env, m > 0 ? m : 1);
  auto finish = [&]() {
    env_free_and_null(env, dense);
    if (!terminated || *terminated == 0) s->norms_valid = 1;
    if (dw->dual_norms) dw->dual_norms->valid = s->norms_valid;
    price_candheap_invalidate(&s->selector);
    s->rebuild = 1;
  };
  auto btran_missing = [&](double below) -> int64_t {
    int64_t count = 0;
    for (int i = 0; i < m; i++) {
      if (!(H[i] < below)) continue;
      count++;
      if (mode == 1 || mode == 6) continue;
      H[i] = computed_weight(lp, mode, i, &dw->btran_row, &dw->pivot_row, dense, clock);
      if (terminated) {
        *terminated = env_check_terminate(env);
        if (*terminated) break;
      }
    }
    dw->btran_row.len = 0;
    return count;
  };
  const lp_warmstart *ws = lp->warmstart;
  if (use_stored && lp_has_dnorms(lp)) {
    if (display_on(env) && lp->splx->itcnt == 0) say(env, "Reinitializing dual norms . . .\n");
    // Stored values by column (h >= 0) and by row of a logical (h < 0).
    double *bycol = dw->col_scratch;
    double *byrow = env_calloc_array<double>(env, m > 0 ? m : 1);
    if (byrow) {
      for (int k = 0; k < ws->ndnorm; k++) {
        const int h = ws->dnorm_head[k];
        const double v = ws->dnorm[k];
        if (!std::isfinite(v)) continue;
        if (h >= 0 && h < d->ncols)
          bycol[h] = v;
        else if (h < 0 && -(int64_t)h - 1 < m)
          byrow[-h - 1] = v;
      }
      for (int i = 0; i < m; i++) {
        const int j = head[i];
        double v = 0;
        if (j < d->ncols) {
          v = bycol[j];
        } else if (j >= nmat) {
          const int r = d->slack_row[j - nmat];
          if (j < d->ncols_slk && r >= 0 && r < m) v = byrow[r];
        } else if (d->matcnt[j] > 0) {
          v = byrow[d->matind[d->matbeg[j]]];
        }
        H[i] = v;
      }
      for (int k = 0; k < ws->ndnorm; k++) {
        const int h = ws->dnorm_head[k];
        if (h >= 0 && h < d->ncols) bycol[h] = 0;
      }
      env_free(env, byrow);
    } else {
      for (int i = 0; i < m; i++) H[i] = 0;
    }
    detclock_charge(clock, 3 * (uint64_t)ws->ndnorm + 3 * (uint64_t)m);
    const int64_t computed = btran_missing(1e-10);
    if (computed > 0 && display_on(env))
      msg_printf(env, env->chan_results, "Computed %lld new norms.\n", (long long)computed);
    finish();
    return;
  }
  if (mode == 4 || ((mode == 0 || mode == 5) && dw->advanced_start)) {
    for (int i = 0; i < m; i++) H[i] = 1.0;
    finish();
    return;
  }
  bool all_slack = true;
  for (int i = 0; i < m && all_slack; i++)
    if (head[i] < nmat) all_slack = false;
  if (mode == 0 || mode == 2 || mode == 5) {
    if (all_slack) {
      for (int i = 0; i < m; i++) H[i] = 1.0;
      finish();
      return;
    }
    if (display_on(env) && !dw->cleanup_run) say(env, "Initializing dual steep norms . . .\n");
    // Rows covered by exactly one basic column: that position's row of B^-1
    // is the unit vector of the row over the coefficient.
    for (int i = 0; i < m; i++) H[i] = -1.0;
    {
      row_singletons rs(env, lp, clock);
      int pos;
      double v;
      if (rs.ok())
        for (int r = 0; r < m; r++)
          if (rs.single(r, &pos, &v)) H[pos] = 1.0 / (v * v);
    }
    btran_missing(0.0);
    finish();
    return;
  }
  if (mode == 3) {
    if (all_slack) {
      // Slack position: 1 + 1 (its row of B^-1) + the squared nonbasic entries of its row.
      for (int i = 0; i < m; i++) {
        const int r = d->slack_row[head[i] - nmat];
        H[i] = 2.0;
        if (r >= 0 && r < m) H[i] += nonbasic_row_sq(lp, r, dense, clock);
      }
    } else {
      dual_norms_init_fullsteep(env, lp, H, terminated);
    }
    finish();
    return;
  }
  finish();
}

void dual_norms_init_fullsteep(klvenv *env, klvlp *lp, double *norms, int *terminated) {
  dual_work *dw = lp->dual_work;
  if (!dw || !norms || !lp->splx || !lp->factor) return;
  const int m = lp->data->nrows;
  detclock *clock = env_clock(env);
  if (display_on(env)) say(env, "Initializing dual full norms . . .\n");
  // Dense row scratch for the column-by-column products without a valid
  // row-wise matrix.
  double *dense = valid_rowmat(lp) ? nullptr : env_calloc_array<double>(env, m > 0 ? m : 1);
  for (int i = 0; i < m; i++) norms[i] = 0.0;
  {
    // A row covered by one basic column a (coefficient v): rho = e_r / v and
    // alpha = the row's nonbasic entries over v, so the weight is
    // (1 + the row's squared nonbasic entries) / v^2 + 1.
    row_singletons rs(env, lp, clock);
    int pos;
    double v;
    if (rs.ok())
      for (int r = 0; r < m; r++)
        if (rs.single(r, &pos, &v))
          norms[pos] = (1.0 + nonbasic_row_sq(lp, r, dense, clock)) / (v * v) + 1.0;
  }
  for (int i = 0; i < m; i++) {
    if (!(norms[i] < 1.0)) continue;
    norms[i] = computed_weight(lp, 3, i, &dw->btran_row, &dw->pivot_row, dense, clock);
    if (terminated) {
      *terminated = env_check_terminate(env);
      if (*terminated) break;
    }
  }
  dw->btran_row.len = 0;
  env_free(env, dense);
}

// ---------------------------------------------------------------- FTRAN and update vector

void dual_steep_ftran(dual_price_steep *s, svec_indexed *alpha_q, klvlp *lp, int q,
                      const svec_packed *rho, const svec_indexed *pivot_row, detclock *clock) {
  const int m = lp->data->nrows;
  svec_packed col{};
  lp_column_view(lp, q, &col);
  lu_factor *f = lp->factor;
  if (!s->tau_clean && !s->devex) std::memset(s->tau, 0, sizeof(double) * (size_t)m);
  if (sampled_iteration(lp, s)) {
    if (s->devex) std::memset(s->tau, 0, sizeof(double) * (size_t)m);
    int64_t wc = 0, wt = 0;
    lu_ftran_pair_count(f, alpha_q, &col, s->tau, rho, &wc, &wt, clock);
    s->col_work += wc;
    s->tau_work += wt;
    s->samples++;
    s->tau_clean = 0;
    return;
  }
  if ((s->mode == 0 || s->mode == 5) && s->devex) {
    lu_ftran_sparse_spike(f, alpha_q, &col, clock);
    return;
  }
  if (s->mode == 3) {
    form_fullspace_rhs(s, lp, rho, pivot_row, clock);
    lu_ftran_pair_pack(f, s->tau, s->tau, alpha_q, &col, clock);
  } else {
    lu_ftran_pair(f, alpha_q, &col, s->tau, rho, clock);
  }
  s->tau_clean = 0;
}

void dual_steep_update_weights(dual_price_steep *s, const svec_indexed *alpha_q, int r,
                               const svec_packed *rho, klvlp *lp, detclock *clock) {
  const int m = lp->data->nrows;
  double *H = s->norms;
  const double arq = alpha_q->val[r];
  const double b = std::min(norm2(rho), 1e37);
  if (!s->devex) {
    if (H[r] > 1000 * b) {
      reset_all(s, m);
    } else {
      for_nonzeros(alpha_q, m, [&](int i, double a) {
        if (i == r) return;
        const double g = a / arq;
        H[i] = std::max(1e-4, b * g * g - 2 * g * s->tau[i] + H[i]);
      });
      H[r] = std::max(1e-4, b / (arq * arq));
    }
    clear_tau_at(s, alpha_q, m);
  } else {
    if (H[r] > 10 * b) {
      reset_all(s, m);
    } else {
      const double bp = std::min(b / (arq * arq), 1e37);
      for_nonzeros(alpha_q, m, [&](int i, double a) {
        if (i != r) H[i] = std::max(H[i], bp * a * a);
      });
      H[r] = std::max(1e-4, bp);
    }
    if (!s->tau_clean) clear_tau_at(s, alpha_q, m);
  }
  detclock_charge(clock, 4 * (uint64_t)(alpha_q->nnz >= 0 ? alpha_q->nnz : m) + (uint64_t)rho->len);
}

void dual_steep_update_norms(dual_price_steep *s, int q, const svec_indexed *alpha_q, int r,
                             const svec_packed *rho, const svec_indexed *pivot_row, klvlp *lp,
                             detclock *clock) {
  const lp_data *d = lp->data;
  const int m = d->nrows;
  bool dense_solve = false;
  if (s->tau_clean && !s->devex) {
    // No joint solve ran: tau = B^-1 rho (or B^-1 w) now.
    if (s->mode == 3)
      form_fullspace_rhs(s, lp, rho, pivot_row, clock);
    else
      for (int k = 0; k < rho->len; k++) s->tau[rho->ind[k]] = rho->val[k];
    lu_ftran_dense(lp->factor, s->tau, s->tau, clock);
    dense_solve = true;
  }
  if (s->mode != 3) {
    dual_steep_update_weights(s, alpha_q, r, rho, lp, clock);
  } else {
    double dq = pivot_row && q >= 0 && q < pivot_row->dim ? pivot_row->val[q] : alpha_q->val[r];
    if (std::fabs(dq) < 1e-10) dq = dq < 0 ? -1e-10 : 1e-10;
    const double e = 1.0 / dq, f = e * e;
    double an = 0;
    if (pivot_row) for_nonzeros(pivot_row, pivot_row->dim, [&](int, double a) { an += a * a; });
    // Called before the basis change: the leaving variable still heads row r.
    const int leaving = lp->splx->head[r];
    double g = (an + norm2(rho) + (leaving >= 0 && leaving < d->ncols_slk ? 1.0 : 0.0)) * f;
    g = std::min(std::max(g, 1.0), 1e37);
    double *H = s->norms;
    const bool sparse = alpha_q->nnz >= 0 && alpha_q->nnz < 0.5 * m;
    for_nonzeros(alpha_q, m, [&](int i, double a) {
      if (i == r) return;
      H[i] = H[i] + g * a * a - 2 * e * a * s->tau[i];
      if (sparse && H[i] < 1) H[i] = f * a * a + 1;
    });
    H[r] = g;
    if (!sparse)
      for_nonzeros(alpha_q, m, [&](int i, double a) {
        if (i != r && H[i] < 1) H[i] = f * a * a + 1;
      });
    clear_tau_at(s, alpha_q, m);
  }
  if (dense_solve) {
    std::memset(s->tau, 0, sizeof(double) * (size_t)m);
    s->tau_clean = 1;
  }
}

int dual_use_counting_btran(const klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  return dw && dw->steep_pricing && sampled_iteration(lp, dw->steep_pricing);
}

int dual_bulk_due(const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  return dual_use_counting_btran(lp);
}

void dual_norms_clear_mark(klvlp *lp) {
  if (lp && lp->dual_work && lp->dual_work->dual_norms) lp->dual_work->dual_norms->valid = 0;
}

// ---------------------------------------------------------------- switches

void dual_norms_auto_switch(klvenv *env, klvlp *lp) {
  (void)env;
  dual_work *dw = lp->dual_work;
  if (!dw || !dw->steep_pricing || dw->steep_pricing->mode != 0) return;
  dual_price_steep *s = dw->steep_pricing;
  const int64_t t = s->devex ? 15 : 50;
  if (s->ratio_samples < t || s->samples < t || s->btran_samples < t) return;
  const double n = (double)s->samples;
  const double r = ((0.2 * (double)s->col_work + (double)s->tau_work) / n) /
                   ((double)s->col_work / n + 1e-10 + (double)s->btran_work / (double)s->btran_samples +
                    (double)s->ratio_test_work / (double)s->ratio_samples +
                    (double)s->row_nnz / (double)s->ratio_samples);
  s->cost_ratios[s->cost_pos] = r;
  if (s->cost_pos < 2) {
    s->cost_pos++;
  } else {
    s->cost_pos = 0;
    s->cost_full = 1;
  }
  if (s->devex) {
    if (s->cost_ratios[0] < 0.5 && s->cost_ratios[1] < 0.5 && s->cost_ratios[2] < 0.5) {
      s->devex = 0;
      std::memset(s->tau, 0, sizeof(double) * (size_t)lp->data->nrows);
      s->tau_clean = 1;
    }
  } else if (s->cost_full && s->cost_ratios[0] > 1.35 && s->cost_ratios[1] > 1.35 &&
             s->cost_ratios[2] > 1.35) {
    s->devex = 1;
  }
  s->samples = s->btran_samples = s->ratio_samples = 0;
  s->col_work = s->tau_work = s->btran_work = s->ratio_test_work = s->row_nnz = 0;
}

void dual_try_steepest_edge(klvenv *env, klvlp *lp) {
  dual_work *dw = lp->dual_work;
  if (!dw || dw->rule != 6 || !dw->full_pricing) return;
  dw->rule = 4;
  dual_price_full *full = dw->full_pricing;
  dw->full_pricing = nullptr;
  const int st = dual_price_steep_setup_switch(env, lp);
  dw->full_pricing = full;
  if (st) {
    if (st == KLVERR_NO_MEMORY)
      msg_printf(env, env->chan_warning, "Not enough memory for steepest-edge.\n");
    dual_price_steep_free(env, lp);
    dw->rule = 1;
    return;
  }
  dual_price_full_free(env, lp);
  dual_price_steep *s = dw->steep_pricing;
  for (int i = 0; i < lp->data->nrows; i++) s->norms[i] = 1.0;
  dw->refresh_pending = SPLX_BI;
  dw->refresh_hold = 0;
  s->norms_valid = 1;
  if (dw->dual_norms) dw->dual_norms->valid = 1;
  if (display_on(env) && lp->splx && lp->splx->itcnt != 0)
    say(env, "Switched to steepest-edge.\n");
}

// ---------------------------------------------------------------- upkeep

double dual_norm_of_row(klvlp *lp, int i, svec_packed *work, detclock *clock) {
  lu_btran_unit(lp->factor, work, i, clock);
  const double h = norm2(work);
  work->len = 0;
  return h == 0 ? ZERO_NORM : h;
}

void dual_norms_repair_rows(klvenv *env, klvlp *lp, int count, const int *positions) {
  if (!lp_dual_norms_valid(lp)) return;
  dual_work *dw = lp->dual_work;
  dual_price_steep *s = dw->steep_pricing;
  if (!s) return;
  const int m = lp->data->nrows;
  const int mode = s->mode;
  const double reset = (mode == 1 || mode == 4 || mode == 5) ? 1.0 : 0.0;
  for (int k = 0; k < count; k++)
    if (positions[k] >= 0 && positions[k] < m) s->norms[positions[k]] = reset;
  if (mode != 0 && mode != 2 && mode != 3 && mode != 4 && mode != 5) return;
  detclock *clock = env_clock(env);
  double *dense = mode == 3 ? env_calloc_array<double>(env, m > 0 ? m : 1) : nullptr;
  for (int i = 0; i < m; i++)
    if (s->norms[i] < 1e-10)
      s->norms[i] = computed_weight(lp, mode, i, &dw->btran_row, &dw->pivot_row, dense, clock);
  dw->btran_row.len = 0;
  env_free(env, dense);
  price_candheap_invalidate(&s->selector);
}

int dual_kill_norms(klvenv *env, klvlp *lp) {
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (lp->dual_work && lp->dual_work->steep_pricing) lp->dual_work->steep_pricing->norms_valid = 0;
  if (lp->dual_work && lp->dual_work->dual_norms) lp->dual_work->dual_norms->valid = 0;
  if (lp_has_dnorms(lp)) {
    lp_warmstart *ws = lp->warmstart;
    env_free_and_null(env, ws->dnorm);
    env_free_and_null(env, ws->dnorm_head);
    ws->ndnorm = 0;
  }
  return 0;
}
