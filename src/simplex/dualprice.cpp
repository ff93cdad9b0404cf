// Dual pricing: the full part (largest infeasibility) and the steepest-edge
// part (squared infeasibility over the weight), their infeasibility arrays
// kept per basis position, the choice of the leaving row with the rejected
// marks, the dual superbasic priority and the candidate heap above 200 rows,
// the column candidates of dual phase 1, and the FTRAN of the entering
// column with the update vector of the weights.
#include "simplex/dualprice.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/dynrows.h"
#include "simplex/indexset.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

constexpr int HEAP_ROWS = 200;  // above this many rows the candidate heap is used

bool uses_steep(int rule) { return rule == 0 || (rule >= 2 && rule <= 5); }

// Tolerance of position i: the per-variable tolerance the caller lent, else
// the record's tolerance of its mode.
double position_tol(const klvlp *lp, const dual_work *dw, int i) {
  if (dw->var_tol) return dw->var_tol[lp->splx->head[i]];
  return dw->dual_mode == 1 ? dw->feas_tol_p1 : dw->feas_tol;
}

// The priced infeasibility: p_i when it is a violation beyond the position's
// tolerance, else 0 (never a candidate).
double priced_infeas(const klvlp *lp, const dual_work *dw, int i) {
  const double p = dual_position_infeas(lp, dw, i);
  return p < -position_tol(lp, dw, i) ? p : 0.0;
}

double signed_square(double p) { return std::fabs(p) < 1e75 ? p * std::fabs(p) : p; }

// Tolerance of the current mode (the pricing threshold d = -tol).
double mode_tol(const dual_work *dw) { return dw->dual_mode == 1 ? dw->feas_tol_p1 : dw->feas_tol; }

// Smallest value below `limit` among unmarked positions (lowest position on
// ties), -1 when none.
int scan_unmarked(const double *v, int m, const int *marks, double limit) {
  int best = -1;
  double bv = limit;
  for (int i = 0; i < m; i++)
    if ((!marks || marks[i] == 0) && v[i] < bv) {
      bv = v[i];
      best = i;
    }
  return best;
}

// Dual superbasic priority: the unmarked position of the dual superbasic
// set farthest from its target bound beyond tol (phase 1: largest |x_B|).
int dsuper_priority(const klvlp *lp, const int *marks, double tol, bool phase1) {
  const splx_state *s = lp->splx;
  const splx_indexset &set = s->dsuper;
  if (!set.items || set.size <= 0) return -1;
  const int m = lp->data->nrows;
  int best = -1;
  double bv = tol;
  for (int k = 0; k < set.size; k++) {
    const int i = set.items[k];
    if (i < 0 || i >= m || (marks && marks[i])) continue;
    double g;
    if (phase1)
      g = std::fabs(s->xB[i]);
    else
      g = set.values[k] < 0 ? std::fabs(s->xB[i] - s->basic_ub[i]) : std::fabs(s->basic_lb[i] - s->xB[i]);
    if (g > bv) {
      bv = g;
      best = i;
    }
  }
  return best;
}

// Column search of dual phase 1: the eligible boxed column with the most
// negative signed reduced cost below -ct, then the primal superbasic
// members.  *value receives its value (-ct when none).
int phase1_column(klvenv *env, dual_work *dw, klvlp *lp, double ct, double *value) {
  const splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  int c = -1;
  double v = -ct;
  if (s->d && dw->aux_feasible) {
    if (dw->candidates.mode == PRICE_CANDHEAP_IDLE) dw->candidates.mode = PRICE_CANDHEAP_SCAN;
    c = price_candheap_select_bounded(env, &dw->candidates, s->d, dw->aux_feasible, d->lb, d->ub, ct);
    if (c >= 0) v = s->d[c];
  }
  const splx_indexset &ps = s->psuper;
  if (s->d && ps.items) {
    const int nmat = d->ncols_rng;
    for (int k = 0; k < ps.size; k++) {
      const int j = ps.items[k];
      if (j < 0 || j >= d->ncols_work) continue;
      const double sj = s->d[j];
      if (j >= nmat) {
        if (-sj < v) {
          v = -sj;
          c = j;
        }
      } else if ((d->ub[j] < SPLX_INF && sj < v) || (d->lb[j] > -SPLX_INF && -sj < v)) {
        c = j;
        v = -std::fabs(sj);
      }
    }
  }
  *value = v;
  return c;
}

// The common frame of both rules.  `vals` are the part's stored values
// (p_i or F_i), `divisors` the weights of the steepest rule (null: full).
// `row_tol` is the threshold of the values (tol or tol^2).
void choose_common(klvenv *env, dual_work *dw, klvlp *lp, const double *vals,
                   const double *divisors, price_candheap *sel, const int *marks, double row_tol,
                   double tol, int *row, int *col) {
  const int m = lp->data->nrows;
  // The dual engine's phase 1 works on the box bounds of its auxiliary
  // problem: its rows are priced as in the phase 2.
  const bool phase1 = dw->dual_mode == 1 && !dw->engine;
  *row = -1;
  *col = -1;
  if (!phase1) dw->candidates.mode = PRICE_CANDHEAP_IDLE;
  int pr = dsuper_priority(lp, marks, tol, phase1);
  if (pr >= 0) {
    *row = pr;
    return;
  }
  // Best position by the rule.
  int I = -1;
  if (m > HEAP_ROWS) {
    I = divisors ? price_candheap_select_scaled(env, sel, vals, divisors)
                 : price_candheap_select(env, sel, vals);
    if (I >= 0 && !(vals[I] < 0)) I = -1;
  } else {
    double x = 0;
    for (int i = 0; i < m; i++) {
      if (!(vals[i] < 0)) continue;
      if (divisors ? vals[i] < x * divisors[i] : vals[i] < x) {
        x = divisors ? vals[i] / divisors[i] : vals[i];
        I = i;
      }
    }
    detclock_charge(env_clock(env), 2 * (uint64_t)m);
  }
  if (I >= 0 && marks && marks[I]) {
    // Rescan among the unmarked positions by the same rule.
    I = -1;
    double x = 0;
    for (int i = 0; i < m; i++) {
      if (marks[i] || !(vals[i] < 0)) continue;
      if (divisors ? vals[i] < x * divisors[i] : vals[i] < x) {
        x = divisors ? vals[i] / divisors[i] : vals[i];
        I = i;
      }
    }
    detclock_charge(env_clock(env), 2 * (uint64_t)m);
  }
  const bool row_ok = I >= 0 && vals[I] < -row_tol;
  if (!phase1) {
    if (row_ok) *row = I;
  } else {
    // A violation of at least 1 (p <= -1, or F <= -1) is taken at once.
    if (row_ok && vals[I] <= -1.0) {
      *row = I;
    } else if (!row_ok && tol >= 1) {
      // nothing
    } else {
      double v = 0;
      const double ct = dw->dual_tol > 0 ? dw->dual_tol : tol;
      const int c = phase1_column(env, dw, lp, ct, &v);
      if (c >= 0 && (!row_ok || v < -10 * ct)) {
        *col = c;
      } else {
        if (row_ok) *row = I;
        *col = c;
      }
    }
  }
  if (*row < 0 && *col < 0 && divisors) {
    // Fallback ignoring the weights: the largest violation beyond the tolerance.
    const int f = scan_unmarked(vals, m, marks, -row_tol);
    if (f >= 0) *row = f;
    detclock_charge(env_clock(env), (uint64_t)m);
  }
  if (*row < 0) price_candheap_invalidate(sel);
}

// One allocation for a part: the record and its arrays.
template <class Part> Part *part_alloc(klvenv *env, int m, int ndouble, double **arrays, int **list,
                                        void **heapbuf) {
  uint64_t total = 0;
  const int mm = m > 0 ? m : 1;
  if (!mem_size_add(&total, {{1, (int64_t)sizeof(Part)}, {8, (int64_t)mm * ndouble},
                             {4, (int64_t)mm + 1}, {1, price_candheap_size(mm)}}))
    return nullptr;
  // The arrays are carved one after another, each on a 16-byte boundary.
  total += 16 * (uint64_t)(ndouble + 2);
  char *b = (char *)env_calloc(env, 1, (size_t)total);
  if (!b) return nullptr;
  char *p = b + mem_round16(sizeof(Part));
  for (int k = 0; k < ndouble; k++) {
    arrays[k] = (double *)p;
    p += mem_round16(8 * (uint64_t)mm);
  }
  *list = (int *)p;
  p += mem_round16(4 * ((uint64_t)mm + 1));
  *heapbuf = p;
  Part *part = (Part *)b;
  part->block = b;
  return part;
}

}  // namespace

// ---------------------------------------------------------------- infeasibilities

double dual_position_infeas(const klvlp *lp, const dual_work *dw, int i) {
  const splx_state *s = lp->splx;
  const double x = s->xB[i], l = s->basic_lb[i], u = s->basic_ub[i];
  if (dw && dw->dual_mode == 1 && !dw->engine) {
    if (u < SPLX_INF && x > 0) return -x;
    if (l > -SPLX_INF) return x;
    return 0;
  }
  if (u < SPLX_INF && x > u) return u - x;
  if (l > -SPLX_INF) return x - l;
  return 0;
}

void dual_full_mark_rebuild(dual_price_full *full) {
  if (full) full->rebuild = 1;
}
void dual_steep_mark_rebuild(dual_price_steep *steep) {
  if (steep) steep->rebuild = 1;
}

static void full_rebuild(klvenv *env, dual_price_full *full, klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) full->infeas[i] = priced_infeas(lp, dw, i);
  price_candheap_invalidate(&full->selector);
  full->rebuild = 0;
  detclock_charge(env_clock(env), 3 * (uint64_t)m);
}

static void steep_rebuild(klvenv *env, dual_price_steep *steep, klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  const int m = lp->data->nrows;
  for (int i = 0; i < m; i++) steep->sq_infeas[i] = signed_square(priced_infeas(lp, dw, i));
  price_candheap_invalidate(&steep->selector);
  steep->rebuild = 0;
  detclock_charge(env_clock(env), 3 * (uint64_t)m);
}

void dual_full_update(klvenv *env, dual_price_full *full, klvlp *lp, int count,
                      const int *positions) {
  if (!full || full->rebuild) return;
  const dual_work *dw = lp->dual_work;
  const int m = lp->data->nrows;
  for (int k = 0; k < count; k++) {
    const int i = positions[k];
    if (i >= 0 && i < m) full->infeas[i] = priced_infeas(lp, dw, i);
  }
  if (m > HEAP_ROWS) price_candheap_update(env, &full->selector, full->infeas, count, positions);
  detclock_charge(env_clock(env), 3 * (uint64_t)(count > 0 ? count : 0));
}

void dual_steep_update(klvenv *env, dual_price_steep *steep, klvlp *lp, int count,
                       const int *positions) {
  if (!steep || steep->rebuild) return;
  const dual_work *dw = lp->dual_work;
  const int m = lp->data->nrows;
  for (int k = 0; k < count; k++) {
    const int i = positions[k];
    if (i >= 0 && i < m) steep->sq_infeas[i] = signed_square(priced_infeas(lp, dw, i));
  }
  if (m > HEAP_ROWS)
    price_candheap_update_scaled(env, &steep->selector, steep->sq_infeas, steep->norms, count,
                                 positions);
  detclock_charge(env_clock(env), 3 * (uint64_t)(count > 0 ? count : 0));
}

void dual_price_update_infeas(klvenv *env, dual_work *dw, klvlp *lp, int count,
                              const int *positions) {
  if (!dw) return;
  dynrows_note_changes(lp, count, positions);
  if (uses_steep(dw->rule)) {
    dual_steep_update(env, dw->steep_pricing, lp, count, positions);
  } else if (dw->rule == 1) {
    dual_full_update(env, dw->full_pricing, lp, count, positions);
  } else {
    dual_full_update(env, dw->full_pricing, lp, count, positions);
    dual_steep_update(env, dw->steep_pricing, lp, count, positions);
  }
}

void dual_price_update_columns(klvenv *env, dual_work *dw, klvlp *lp, int count,
                               const int *columns) {
  if (!dw || !lp->splx || !lp->splx->d || !dw->aux_feasible) return;
  price_candheap_update_bounded(env, &dw->candidates, lp->splx->d, count, columns,
                                dw->aux_feasible, dw->dual_tol, lp->data->lb, lp->data->ub);
}

void dual_price_invalidate(dual_work *dw) {
  if (!dw) return;
  price_candheap_invalidate(&dw->candidates);
  if (uses_steep(dw->rule)) {
    dual_steep_mark_rebuild(dw->steep_pricing);
  } else if (dw->rule == 1) {
    dual_full_mark_rebuild(dw->full_pricing);
  } else {
    dual_full_mark_rebuild(dw->full_pricing);
    dual_steep_mark_rebuild(dw->steep_pricing);
  }
}

// ---------------------------------------------------------------- choice

static void dual_full_choose(klvenv *env, dual_price_full *full, klvlp *lp, const int *marks,
                             int *row, int *col, double tol) {
  if (full->rebuild) full_rebuild(env, full, lp);
  choose_common(env, lp->dual_work, lp, full->infeas, nullptr, &full->selector, marks, tol, tol,
                row, col);
}

static void dual_steep_choose(klvenv *env, dual_price_steep *steep, klvlp *lp, const int *marks,
                              int *row, int *col, double tol) {
  if (steep->rebuild) steep_rebuild(env, steep, lp);
  choose_common(env, lp->dual_work, lp, steep->sq_infeas, steep->norms, &steep->selector, marks,
                tol * tol, tol, row, col);
}

int dual_price_choose_row(klvenv *env, klvlp *lp, int *row, int *col) {
  *row = -1;
  *col = -1;
  dual_work *dw = lp->dual_work;
  if (!dw) return 0;
  if (int st = dynrows_on_phase_change(env, lp)) return st;
  for (int round = 0; round < 4; round++) {
    const double tol = mode_tol(dw);
    const int *marks = dw->dual_marks;
    if (dw->rule == 1 || (dw->rule == 6 && dw->full_pricing)) {
      if (!dw->full_pricing) return 0;
      dual_full_choose(env, dw->full_pricing, lp, marks, row, col, tol);
    } else {
      if (!dw->steep_pricing) return 0;
      dual_steep_choose(env, dw->steep_pricing, lp, marks, row, col, tol);
    }
    if (*row >= 0 || *col >= 0) return 0;
    int added = 0;
    const int st = dynrows_add_when_stuck(env, lp, &added);
    if (st) return st;
    if (!added) return 0;
  }
  return 0;
}

// ---------------------------------------------------------------- FTRAN of the entering column

void dual_price_ftran(dual_work *dw, svec_indexed *alpha_q, klvlp *lp, int q,
                      const svec_packed *rho, const svec_indexed *pivot_row, detclock *clock) {
  if (dw && dw->steep_pricing && rho) {
    dual_steep_ftran(dw->steep_pricing, alpha_q, lp, q, rho, pivot_row, clock);
    return;
  }
  svec_packed col{};
  lp_column_view(lp, q, &col);
  lu_ftran_sparse_spike(lp->factor, alpha_q, &col, clock);
}

void dual_price_update_norms(dual_work *dw, int q, const svec_indexed *alpha_q, int r,
                             const svec_packed *rho, const svec_indexed *pivot_row, klvlp *lp,
                             detclock *clock) {
  if (dw && dw->steep_pricing)
    dual_steep_update_norms(dw->steep_pricing, q, alpha_q, r, rho, pivot_row, lp, clock);
}

// ---------------------------------------------------------------- set-up and release

int dual_price_full_setup(klvenv *env, klvlp *lp) {
  dual_work *dw = lp->dual_work;
  if (!dw) return KLVERR_NO_MEMORY;
  dual_price_steep_free(env, lp);
  const int m = lp->data->nrows;
  dual_price_full *f = dw->full_pricing;
  if (!f) {
    double *arrays[1];
    int *list = nullptr;
    void *hb = nullptr;
    f = part_alloc<dual_price_full>(env, m, 1, arrays, &list, &hb);
    if (!f) return KLVERR_NO_MEMORY;
    f->infeas = arrays[0];
    f->list = list;
    price_candheap_init(&f->selector, hb, m, &dw->bias.weights);
    dw->full_pricing = f;
  }
  if (param_int(env, KLV_PARAM_ADVIND) == 0) price_candheap_reset(&f->selector);
  f->rebuild = 1;
  return 0;
}

static int steep_setup(klvenv *env, klvlp *lp) {
  dual_work *dw = lp->dual_work;
  if (!dw) return KLVERR_NO_MEMORY;
  const int m = lp->data->nrows;
  dual_price_steep *s = dw->steep_pricing;
  if (!s) {
    double *arrays[3];
    int *list = nullptr;
    void *hb = nullptr;
    s = part_alloc<dual_price_steep>(env, m, 3, arrays, &list, &hb);
    if (!s) return KLVERR_NO_MEMORY;
    s->sq_infeas = arrays[0];
    s->norms = arrays[1];
    s->tau = arrays[2];
    s->list = list;
    s->norms_valid = 0;
    s->tau_clean = 1;
    s->devex = 0;
    if (m > 0) s->norms[0] = -1.0;
    price_candheap_init(&s->selector, hb, m, &dw->bias.weights);
    dw->steep_pricing = s;
  }
  if (param_int(env, KLV_PARAM_ADVIND) == 0) price_candheap_reset(&s->selector);
  s->mode = dw->rule;
  s->rebuild = 1;
  if (dw->rule == 5) {
    s->devex = 1;
  } else if (dw->rule >= 1 && dw->rule <= 4) {
    s->devex = 0;
  } else if (dw->rule == 0) {
    // The automatic rule starts with devex-style weights on the unit
    // equality structures (classes 1 and 5), where exact norms cost more
    // than they save; elsewhere the part keeps its choice.
    lp_classify_structure(lp);
    const int c = lp->data->struct_class;
    if (c == 1 || c == 5) s->devex = 1;
  }
  // The weights are the factorization's view of the dual norms: it
  // permutes them with the basis header.
  if (dw->dual_norms) {
    dw->dual_norms->norm = s->norms;
    dw->dual_norms->valid = s->norms_valid;
  }
  return 0;
}

int dual_price_steep_setup(klvenv *env, klvlp *lp) {
  dual_price_full_free(env, lp);
  return steep_setup(env, lp);
}

int dual_price_steep_setup_switch(klvenv *env, klvlp *lp) { return steep_setup(env, lp); }

void dual_price_full_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->dual_work || !lp->dual_work->full_pricing) return;
  dual_price_full *f = lp->dual_work->full_pricing;
  lp->dual_work->full_pricing = nullptr;
  env_free(env, f->block);
}

void dual_price_steep_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->dual_work || !lp->dual_work->steep_pricing) return;
  dual_work *dw = lp->dual_work;
  dual_price_steep *s = dw->steep_pricing;
  if (dw->dual_norms && dw->dual_norms->norm == s->norms) {
    dw->dual_norms->norm = nullptr;
    dw->dual_norms->valid = 0;
  }
  dw->steep_pricing = nullptr;
  env_free(env, s->block);
}

void dual_norms_invalidate(klvlp *lp) {
  if (!lp || !lp->dual_work) return;
  dual_work *dw = lp->dual_work;
  if (dw->steep_pricing) {
    dw->steep_pricing->norms_valid = 0;
    dw->steep_pricing->rebuild = 1;
  }
  if (dw->dual_norms) dw->dual_norms->valid = 0;
}
