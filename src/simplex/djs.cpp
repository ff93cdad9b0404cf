// Signed costs and signed reduced costs: s_j = t_j - sigma_j y^T a_j with
// t_j = sense sigma_j w_j (1e37 for basic or marked variables).
#include <algorithm>
#include <cmath>

#include "factor/lu.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

inline double dual_signed_cost(const klvlp *lp, const dual_work *dw, int j) {
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  if (s->cstatus[j] == 1) return SPLX_EXCLUDED;
  if (w && w->colmarks && j < w->ncolmarks && w->colmarks[j] != 0) return SPLX_EXCLUDED;
  if (j >= lp->data->ncols_slk) return SPLX_EXCLUDED;  // artificials never enter
  const double sense = splx_objsen(lp);
  const double sigma = s->cstatus[j] == 2 ? -1.0 : 1.0;
  return sense * sigma * dw->work_cost[j];
}

}  // namespace

void dual_init_signed_djs(klvlp *lp, detclock *clock) {
  dual_work *dw = lp->dual_work;
  if (!dw) return;
  // The record's arrays hold the variables it was prepared for.
  const int n = std::min(lp->data->ncols_work, dw->nvars);
  for (int j = 0; j < n; j++) dw->signed_djs[j] = dual_signed_cost(lp, dw, j);
  dw->signed_djs_valid = 1;
  detclock_charge(clock, 3 * (uint64_t)n);
}

namespace {

// The rule part whose signed working costs are kept: devex, else full, else
// steepest edge (null under partial pricing or without a primal record).
price_rule_part *primal_cost_part(const klvlp *lp) {
  const price_primal_work *pp = lp->price_primal;
  if (!pp) return nullptr;
  for (int slot : {PRICE_PART_DEVEX, PRICE_PART_FULL, PRICE_PART_STEEP})
    if (auto *pt = (price_rule_part *)pp->parts[slot]; pt && pt->signed_costs) return pt;
  return nullptr;
}

// Signed working cost of variable j for the primal rules: SPLX_EXCLUDED when
// j is basic, marked or artificial; 0 in phase 1 and for logicals; else the
// objective times its sense, negated at the upper bound.
double primal_signed_cost(const klvlp *lp, int j) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const splx_work *w = lp->splx_work;
  if (j >= d->ncols_slk || s->cstatus[j] == 1) return SPLX_EXCLUDED;
  if (w && w->colmarks && j < w->ncolmarks && w->colmarks[j] != 0) return SPLX_EXCLUDED;
  if (lp->price_primal->phase != 2 || j >= d->ncols) return 0.0;  // phase 1 (or none yet)
  const double c = d->objsen == 1 ? d->obj[j] : -d->obj[j];
  return s->cstatus[j] == 2 ? -c : c;
}

void refresh_primal_signed_cost(klvlp *lp, int j) {
  price_rule_part *pt = primal_cost_part(lp);
  if (pt && j < pt->nvars) pt->signed_costs[j] = primal_signed_cost(lp, j);
}

}  // namespace

int *price_init_primal_signed_costs(klvlp *lp, detclock *clock) {
  if (!lp || !lp->data || !lp->splx) return nullptr;
  int *marks = lp->splx_work ? lp->splx_work->colmarks : nullptr;
  price_rule_part *pt = primal_cost_part(lp);
  if (!pt) return marks;
  const int n = std::min(lp->data->ncols_work, pt->nvars);
  for (int j = 0; j < n; j++) pt->signed_costs[j] = primal_signed_cost(lp, j);
  for (int j = n; j < pt->nvars; j++) pt->signed_costs[j] = SPLX_EXCLUDED;
  detclock_charge(clock, 3 * (uint64_t)(pt->nvars > 0 ? pt->nvars : 0));
  return marks;
}

void splx_refresh_signed_cost(klvlp *lp, int j) {
  if (j < 0 || j >= lp->data->ncols_work) return;
  if (lp->price_primal) refresh_primal_signed_cost(lp, j);
  if (lp->dual_work && j < lp->dual_work->nvars)
    lp->dual_work->signed_djs[j] = dual_signed_cost(lp, lp->dual_work, j);
}

void price_compute_signed_djs(klvlp *lp, double *y, double *s, const double *t,
                              detclock *clock) {
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols_work;
  lu_btran_dense(lp->factor, y, y, clock);
  const price_row_matrix *rm = lp->price_rowmat;
  const int *status = lp->splx->cstatus;
  if (rm && rm->valid && rm->partitions > 0 && rm->partition_starts) {
    // Partitioned layout: acc_j = -y^T a_j over every stored column, then
    // the statuses: s_j = t_j + sigma_j acc_j, t_j for basic columns.
    long double *acc = (long double *)rm->accumulator;
    if (acc && rm->acc_len < n) acc = nullptr;
    const int P = rm->partitions;
    const int64_t *ps = rm->partition_starts;
    uint64_t units = 0;
    if (!acc)
      for (int j = 0; j < n; j++) s[j] = 0;
    for (int k = 0; k < P; k++) {
      for (int i = 0; i < m; i++) {
        const double yi = y[i];
        if (yi == 0) continue;
        const int64_t b = ps[(int64_t)k * m + i], e = ps[(int64_t)(k + 1) * m + i];
        const bool unit = rm->unit_rows && rm->unit_rows[i];
        if (acc) {
          for (int64_t p = b; p < e; p++)
            acc[rm->col_index[p]] -= unit ? (long double)yi : (long double)yi * rm->value[p];
        } else {
          for (int64_t p = b; p < e; p++) s[rm->col_index[p]] -= unit ? yi : yi * rm->value[p];
        }
        units += (uint64_t)(e - b);
      }
    }
    for (int j = 0; j < n; j++) {
      double a;
      if (acc) {
        a = (double)acc[j];
        acc[j] = 0;
      } else {
        a = s[j];
      }
      if (status[j] == 1)
        s[j] = t[j];
      else if (status[j] == 2)
        s[j] = t[j] - a;
      else
        s[j] = a + t[j];
    }
    detclock_charge(clock, 3 * units + 3 * (uint64_t)n + (uint64_t)m * (uint64_t)P);
    return;
  }
  if (rm && rm->valid) {
    long double *acc = (long double *)rm->accumulator;
    if (acc && rm->acc_len < n) acc = nullptr;
    uint64_t units = 0;
    if (acc) {
      for (int i = 0; i < m; i++) {
        const long double yi = y[i];
        if (yi == 0) continue;
        for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
          acc[rm->col_index[p]] -= yi * rm->value[p];
        units += (uint64_t)(rm->row_end[i] - rm->row_begin[i]);
      }
      for (int j = 0; j < n; j++) {
        s[j] = t[j];
        if (j < d->ncols_slk && acc[j] != 0) {
          s[j] = (double)(acc[j] + (long double)t[j]);
          acc[j] = 0;
        }
      }
    } else {
      for (int j = 0; j < n; j++) s[j] = t[j];
      for (int i = 0; i < m; i++) {
        const double yi = y[i];
        if (yi == 0) continue;
        for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
          s[rm->col_index[p]] -= yi * rm->value[p];
        units += (uint64_t)(rm->row_end[i] - rm->row_begin[i]);
      }
    }
    detclock_charge(clock, 3 * units + 2 * (uint64_t)n + (uint64_t)m);
    return;
  }
  // Without a row-wise copy: column by column.
  uint64_t units = 0;
  for (int j = 0; j < n; j++) {
    if (status[j] == 1 || t[j] >= SPLX_EXCLUDED) {
      s[j] = t[j];
      continue;
    }
    const double sigma = status[j] == 2 ? -1.0 : 1.0;
    s[j] = t[j] - sigma * splx_col_dot(lp, j, y);
    units += j < d->ncols_rng ? 3 * (uint64_t)d->matcnt[j] : 3;
  }
  detclock_charge(clock, units + (uint64_t)n);
}

void price_rowwise_product(int n, double *out, const double *start, const svec_packed *y,
                           const int64_t *row_begin, const int64_t *row_end, const int *col_index,
                           const double *value, detclock *clock) {
  for (int j = 0; j < n; j++) out[j] = start ? start[j] : 0.0;
  uint64_t units = (uint64_t)n;
  for (int k = 0; k < y->len; k++) {
    const int i = y->ind[k];
    const double yi = y->val[k];
    for (int64_t p = row_begin[i]; p < row_end[i]; p++) out[col_index[p]] -= yi * value[p];
    units += 3 * (uint64_t)(row_end[i] - row_begin[i]);
  }
  detclock_charge(clock, units);
}
