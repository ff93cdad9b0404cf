// Ratio tests of the simplex codes.
//
// Dual tests work on the pivot row alpha_r, whose entries are already signed
// by the bound status of each column (alpha_j = -sigma_j rho^T a_j), and on
// the signed reduced costs of the simplex state (d_j >= 0 dual feasible).
// For direction 'I' a breakpoint is an entry alpha_j > 0 with ratio
// d_j / alpha_j; 'D' mirrors it.  Candidates are collected in the record's
// slot arrays, the Harris bound H = min (r_k + tol / a_k) decides which
// breakpoints form a group, and groups of boxed columns are passed (their
// bounds flip) while the slope of the dual objective stays positive.
//
// Primal tests work on the FTRAN'd entering column by basis position and on
// the basic values and bounds of the simplex state.
#include "simplex/ratio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/perturb.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "simplex/splx.h"
#include "util/svec.h"

// Single-variable shifts of the perturbation code; a test treats a missing
// definition as a refused shift.
#pragma weak dual_shift_cost
#pragma weak primal_shift_bound

int ratio_work_create(klvenv *env, ratio_work **out, int n) {
  *out = nullptr;
  if (n < 1) n = 1;
  auto *rw = (ratio_work *)env_calloc(env, 1, sizeof(ratio_work));
  if (!rw) return KLVERR_NO_MEMORY;
  rw->capacity = n;
  rw->cand_index = env_alloc_array<int>(env, n);
  rw->cand_ratio = env_alloc_array<double>(env, n);
  rw->cand_alpha = env_alloc_array<double>(env, n);
  rw->flip_list = env_alloc_array<int>(env, n);
  rw->flip_cols = env_alloc_array<int>(env, n);
  rw->cand_mark = env_calloc_array<int>(env, n);
  if (!rw->cand_index || !rw->cand_ratio || !rw->cand_alpha || !rw->flip_list || !rw->flip_cols ||
      !rw->cand_mark) {
    ratio_work_free(env, &rw);
    return KLVERR_NO_MEMORY;
  }
  rw->flip_enabled = 1;
  rw->weighted_count = -1;
  rw->pivot_tol = 1e-8;
  rw->feas_tol = 1e-6;
  rw->result_index = -1;
  rw->leave_bound = 1;
  rw->step = SPLX_NOSTEP;
  rw->harris_bound = SPLX_NOSTEP;
  *out = rw;
  return 0;
}

void ratio_work_free(klvenv *env, ratio_work **holder) {
  if (!holder || !*holder) return;
  ratio_work *rw = *holder;
  env_free_and_null(env, rw->cand_index);
  env_free_and_null(env, rw->cand_ratio);
  env_free_and_null(env, rw->cand_alpha);
  env_free_and_null(env, rw->flip_list);
  env_free_and_null(env, rw->flip_cols);
  env_free_and_null(env, rw->cand_mark);
  env_free_and_null(env, *holder);
}

void ratio_work_reset(klvenv *env, ratio_work *rw, klvlp *lp, double feas_tol) {
  rw->result_index = -1;
  rw->leave_bound = 1;
  rw->ncand = rw->nkeep = 0;
  rw->flip_len = rw->flip_start = rw->primal_flips = 0;
  const lp_data *d = lp && lp->data ? lp->data : nullptr;
  const bool off = env && param_int(env, 1068) == 1;
  rw->weighted_count = (!d || off) ? -1 : d->ncols;
  rw->col_counts = d ? d->matcnt : nullptr;
  rw->pivot_tol = 1e-8;
  rw->feas_tol = feas_tol;
}

int ratio_init_primal_record(klvenv *env, ratio_work *rw, klvlp *lp) {
  if (!env || !rw) return KLVERR_NULL_POINTER;
  ratio_work_reset(env, rw, lp, param_dbl(env, KLV_PARAM_EPRHS));
  return 0;
}

int ratio_init_dual_record(klvenv *env, ratio_work *rw, klvlp *lp) {
  if (!env || !rw) return KLVERR_NULL_POINTER;
  ratio_work_reset(env, rw, lp, param_dbl(env, KLV_PARAM_EPOPT));
  return 0;
}

namespace {

constexpr double BIG = SPLX_NOSTEP;     // unlimited step / no bound
constexpr double PASSED = SPLX_EXCLUDED;  // ratio of a passed candidate
constexpr int DIR_I = 'I';

struct view {
  const lp_data *d = nullptr;
  splx_state *s = nullptr;
  const splx_work *w = nullptr;
  int nvars = 0, nmat = 0, ncols = 0, nrows = 0;
  bool free_or_super = false;  // free columns classified, or superbasics present
  bool has_super = false;
};

bool make_view(const ratio_work *rw, klvlp *lp, view *v) {
  if (!rw || !lp || !lp->data || !lp->splx || !lp->splx->cstatus) return false;
  v->d = lp->data;
  v->s = lp->splx;
  v->w = lp->splx_work;
  v->nvars = std::min(v->d->ncols_slk, rw->capacity);
  v->nmat = v->d->ncols_rng;
  v->ncols = v->d->ncols;
  v->nrows = v->d->nrows;
  v->has_super = v->s->psuper.size > 0;
  v->free_or_super = v->has_super || (v->w && v->w->bound_kinds_ok && v->w->free_count > 0);
  return true;
}

void charge(klvenv *env, detclock *clock, uint64_t units) {
  detclock_charge(clock ? clock : env_clock(env), units);
}

// Common start of every test.
void begin_test(ratio_work *rw, const klvlp *lp) {
  const splx_work *w = lp ? lp->splx_work : nullptr;
  if (w && (w->markowitz >= 0.1 || w->numdiff != 0)) rw->weighted_count = -1;
  rw->result_index = -1;
  rw->leave_bound = 1;
  rw->step = BIG;
  rw->harris_bound = BIG;
  rw->obj_change = 0;
  rw->flip_len = 0;
  rw->flip_start = 0;
  rw->ncand = 0;
  rw->nkeep = 0;
  rw->max_alpha = 0;
  rw->work = 0;
}

// Zero-pivot threshold 1e-9 (or 1e-13 for the relative test) scaled by the
// owner's scale tolerance against its tolerance parameter.
double zero_threshold(const ratio_work *rw, double base) {
  if (rw->eps > 0 && rw->scale_tol > rw->eps) return base * (rw->scale_tol / rw->eps);
  return base;
}

// Preference weights.
double dual_weight(const ratio_work *rw, const lp_data *d, int j, bool with_type) {
  if (j < rw->weighted_count && rw->col_counts) {
    double w = std::min(50.0, rw->col_counts[j] - 0.5);
    if (with_type && d->ctype) w *= d->ctype[j] == 'C' ? (2.1 - 1.0) : 2.1;
    return w;
  }
  return 0.4999;
}
double primal_weight(const ratio_work *rw, int j) {
  if (j >= 0 && j < rw->weighted_count && rw->col_counts)
    return std::min(50.0, rw->col_counts[j] - 0.5);
  return 0.4999;
}

// Iterates the nonzeros of an indexed vector (its list, or every slot when
// it keeps none), bounded by `limit`.
template <class F> uint64_t for_each_entry(const svec_indexed *v, int limit, F f) {
  const int dim = std::min(v->dim, limit);
  if (v->nnz >= 0) {
    const int n = std::min(v->nnz, v->dim);
    for (int k = 0; k < n; k++) {
      const int j = v->ind[k];
      if (j < 0 || j >= dim) continue;
      const double a = v->val[j];
      if (a != 0) f(j, a);
    }
    return (uint64_t)n;
  }
  for (int j = 0; j < dim; j++)
    if (v->val[j] != 0) f(j, v->val[j]);
  return (uint64_t)dim;
}

// Harris bound over slots [0, n) with magnitude above ptol (and, with a mark
// array, unmarked); also reports the magnitude of the defining candidate.
double harris(const ratio_work *rw, int n, double ptol, const int *marks, double *def_mag,
              int *passing) {
  double H = BIG, ha = 0;
  int cnt = 0;
  const double ft = rw->feas_tol;
  for (int k = 0; k < n; k++) {
    if (marks && marks[k]) continue;
    const double a = rw->cand_alpha[k], r = rw->cand_ratio[k];
    if (a <= ptol || r >= PASSED) continue;
    cnt++;
    if (ft < (H - r) * a) {
      H = ft / a + r;
      ha = a;
    }
  }
  if (def_mag) *def_mag = ha;
  if (passing) *passing = cnt;
  return H;
}

double signed_dj(const view &v, int j) { return v.s->d ? v.s->d[j] : 0.0; }

// Builds the pivot row from the BTRAN result when the caller left it empty.
void ensure_pivot_row(klvlp *lp, const svec_packed *rho, svec_indexed *alpha, ratio_work *rw,
                      detclock *clock) {
  if (!rho || alpha->nnz != 0 || rho->len == 0) return;
  const price_row_matrix *rm = lp->price_rowmat;
  if (!rm || !rm->valid) return;
  price_compute_pivot_row(alpha, rho, rm, lp->splx->cstatus, &rw->work, clock);
}

double primal_tol_of_dual(const klvlp *lp, const ratio_work *rw) {
  return lp->dual_work ? lp->dual_work->feas_tol : rw->feas_tol;
}

}  // namespace

// ============================================================ dual phase 1

int ratio_dual_phase1(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_packed *rho,
                      svec_indexed *alpha, double theta_max, double delta, detclock *clock) {
  view v;
  if (!make_view(rw, lp, &v) || !alpha) return SPLX_UNSTABLE;
  if (!clock) clock = env_clock(env);
  begin_test(rw, lp);
  ensure_pivot_row(lp, rho, alpha, rw, clock);
  const dual_work *dw = lp->dual_work;
  const int *may_inc = dw ? dw->aux_feasible : nullptr;
  const int *may_dec = dw ? dw->aux_infeasible : nullptr;
  const int *st = v.s->cstatus;
  const double sgn = dir == DIR_I ? 1.0 : -1.0;
  int *mark = rw->cand_mark;

  // Candidates: one or two passes over the row.
  double t = 0, T = 0, H = BIG, Ha = 0;
  auto collect = [&](double tol) {
    int n = 0;
    double tmax = 0, h = BIG, ha = 0;
    const double ft = rw->feas_tol;
    rw->work += (int64_t)for_each_entry(alpha, v.nvars, [&](int j, double a0) {
      const double a = sgn * a0;
      const double mag = std::fabs(a);
      if (mag > T) T = mag;
      if (st[j] == 1) return;
      bool cand = false;
      if (a > tol)
        cand = may_inc && may_inc[j];
      else if (a < -tol)
        cand = may_dec && may_dec[j];
      if (!cand) return;
      const double r = signed_dj(v, j) / a;
      rw->cand_index[n] = j;
      rw->cand_ratio[n] = r;
      rw->cand_alpha[n] = mag;
      n++;
      if (mag > tmax) tmax = mag;
      if (ft < (h - r) * mag) {
        h = ft / mag + r;
        ha = mag;
      }
    });
    t = tmax;
    H = h;
    Ha = ha;
    return n;
  };
  int n = collect(1e-13);
  if (H < BIG && Ha < 1e-10 * t) {
    // A tiny pivot defines the bound: retry with a tolerance relative to
    // the largest candidate, keeping the first pass when nothing is left.
    const int n2 = collect(1e-13 * 1000 * t);
    n = n2 == 0 ? collect(1e-13) : n2;
  }
  rw->ncand = rw->nkeep = n;
  uint64_t units = 6 * (uint64_t)rw->work + 3 * (uint64_t)n;

  if (n == 0 || t < zero_threshold(rw, 1e-9)) {
    rw->obj_change = delta * theta_max;
    rw->max_alpha = t;
    charge(env, clock, units);
    if (theta_max >= BIG) return 2;
    rw->step = theta_max;
    return 0;
  }

  // Group loop.
  double step_v = 0, b = delta, w = 0;
  int groups = 0, enter = -1;
  const bool dbl_free = v.free_or_super;
  auto build_group = [&](double bound, double *use) {
    int best = -1;
    double bmag = -1;
    rw->flip_start = rw->flip_len;
    *use = 0;
    for (int k = 0; k < n; k++) {
      if (mark[k] || rw->cand_ratio[k] > bound) continue;
      mark[k] = 1;
      rw->flip_list[rw->flip_len] = k;
      rw->flip_cols[rw->flip_len] = rw->cand_index[k];
      rw->flip_len++;
      const double a = rw->cand_alpha[k];
      *use += (dbl_free && st[rw->cand_index[k]] == 3) ? 2 * a : a;
      if (a > bmag) {
        bmag = a;
        best = k;
      }
    }
    units += 3 * (uint64_t)n;
    return best;
  };
  for (;;) {
    if (H >= BIG || theta_max < H) break;
    double use = 0;
    const int N = build_group(H, &use);
    if (N < 0) break;
    groups++;
    enter = N;
    if (b - use <= 1e-6 || !rw->flip_enabled || groups > 1000) break;
    w += b * (H - step_v);
    b -= use;
    step_v = H;
    H = harris(rw, n, 1e-11 * t, mark, nullptr, nullptr);
    units += 2 * (uint64_t)n;
  }
  bool done_no_enter = false;
  if (enter < 0) {
    // The step limit comes first.
    w += (theta_max - step_v) * b;
    done_no_enter = true;
  } else if (dw && rw->perturb && dual_shift_cost) {
    // Shifting a slightly wrong-signed entering cost.
    int guard = 0;
    while (guard++ < 2 * n + 8 && splx_shift_possible(rw->perturb)) {
      const int q = rw->cand_index[enter];
      const double dq = signed_dj(v, q);
      if (!(rw->cand_ratio[enter] < -1e-10 && dq > -rw->feas_tol && dq < 0 && may_inc &&
            may_inc[q]))
        break;
      if (!dual_shift_cost(rw->perturb, lp, q)) break;
      // Recompute the ratio of q, release the last group, new bound.
      const double a = sgn * alpha->val[q];
      rw->cand_ratio[enter] = signed_dj(v, q) / a;
      for (int k = rw->flip_start; k < rw->flip_len; k++) mark[rw->flip_list[k]] = 0;
      rw->flip_len = rw->flip_start;
      H = harris(rw, n, 1e-11 * t, mark, nullptr, nullptr);
      if (theta_max < H) {
        w += (theta_max - step_v) * b;
        done_no_enter = true;
        enter = -1;
        break;
      }
      double use = 0;
      const int N = build_group(H, &use);
      if (N < 0) {
        w += (theta_max - step_v) * b;
        done_no_enter = true;
        enter = -1;
        break;
      }
      enter = N;
    }
  }
  int status = 0;
  if (done_no_enter) {
    rw->step = theta_max;
    // A step limit ends the test with no entering group: the collected
    // groups were all passed.
    rw->flip_start = rw->flip_len;
  } else {
    const double a = rw->cand_alpha[enter];
    const double r = rw->cand_ratio[enter];
    w += b * (r - step_v);
    if (w < -100 || a < 0.1 || t < 0.1) t = std::max(t, svec_indexed_max_abs(alpha, clock));
    if (rw->pivot_tol > a / t || a < rw->pivot_tol)
      status = SPLX_UNSTABLE;
    else if (rw->no_safety_checks)
      status = 0;
    else if (w < -1e-6 || w < -10 * rw->feas_tol || r < -10 * rw->feas_tol)
      status = SPLX_UNSTABLE;
    rw->step = r;
    rw->result_index = rw->cand_index[enter];
  }
  for (int k = 0; k < rw->flip_len; k++) mark[rw->flip_list[k]] = 0;
  rw->harris_bound = H;
  rw->obj_change = w;
  rw->max_alpha = t;
  units += 2 * (uint64_t)rw->flip_len;
  charge(env, clock, units);
  return status;
}

// ============================================================ dual phase 2

int ratio_dual_collect(int dir, const svec_indexed *pivot_row, klvlp *lp, int *cand_index,
                       double *cand_ratio, double *cand_alpha, double feas_tol,
                       double *max_cand_alpha, double *max_alpha, double *harris_out,
                       int *nkeep, detclock *clock, int capacity) {
  *max_cand_alpha = 0;
  *max_alpha = 0;
  *harris_out = BIG;
  *nkeep = 0;
  if (!lp || !lp->data || !lp->splx || !lp->splx->cstatus || !pivot_row) return 0;
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int limit = std::min(d->ncols_slk, capacity);
  const splx_work *w = lp->splx_work;
  const bool free_ok = s->psuper.size > 0 || (w && w->bound_kinds_ok && w->free_count > 0);
  const double sgn = dir == DIR_I ? 1.0 : -1.0;
  double T = 0, t = 0, H = BIG, Ha = 0;
  uint64_t scanned = 0;
  auto collect = [&](double tol) {
    int n = 0;
    double tmax = 0, h = BIG, ha = 0;
    scanned += for_each_entry(pivot_row, limit, [&](int j, double a0) {
      const double a = sgn * a0;
      const double mag = std::fabs(a);
      if (mag > T) T = mag;
      const int st = s->cstatus[j];
      if (st == 1) return;
      const double dj = s->d ? s->d[j] : 0.0;
      if (dj >= SPLX_EXCLUDED) return;
      if (!(a > tol || (a < -tol && free_ok && st == 3))) return;
      const double r = dj / a;
      cand_index[n] = j;
      cand_ratio[n] = r;
      cand_alpha[n] = mag;
      n++;
      if (mag > tmax) tmax = mag;
      if (feas_tol < (h - r) * mag) {
        h = feas_tol / mag + r;
        ha = mag;
      }
    });
    t = tmax;
    H = h;
    Ha = ha;
    return n;
  };
  int n = collect(1e-13);
  if (H < BIG && Ha < 1e-10 * t) {
    const int n2 = collect(1e-13 * 1000 * t);
    if (n2 == 0) n = collect(1e-13);
    else n = n2;
  }
  int keep = n;
  if (n >= 128) {
    // Candidates within the bound first, the others behind them.
    int front = 0;
    for (int k = 0; k < n; k++) {
      if (cand_ratio[k] <= H) {
        std::swap(cand_index[k], cand_index[front]);
        std::swap(cand_ratio[k], cand_ratio[front]);
        std::swap(cand_alpha[k], cand_alpha[front]);
        front++;
      }
    }
    keep = front;
  }
  *max_cand_alpha = t;
  *max_alpha = T;
  *harris_out = H;
  *nkeep = keep;
  if (clock) detclock_charge(clock, 6 * scanned + 3 * (uint64_t)n);
  return n;
}

namespace {

struct fallback {
  int slot = -1;
  int flips = 0;
  double step = 0, obj = 0, mag = 0;
};

// Harris bound of the remaining (not passed) candidates with pivot tolerance
// 1e-11 T, retried with 1e-13 when none passes.
double dual_rebound(const ratio_work *rw, int n, double T) {
  int cnt = 0;
  double H = harris(rw, n, 1e-11 * T, nullptr, nullptr, &cnt);
  if (cnt == 0) H = harris(rw, n, 1e-13, nullptr, nullptr, nullptr);
  return H;
}

// Objective adjustment of a cost shift of column j by c (the change that
// dual_shift_cost makes) and the shift itself, used by the long-step test to
// move a negative reduced cost to exactly zero.
bool shift_to_zero(ratio_work *rw, klvlp *lp, const view &v, int j) {
  dual_work *dw = lp->dual_work;
  if (!dw || !dw->work_cost || !v.s->d) return false;
  const double dj = v.s->d[j];
  if (std::fabs(dj) > 1000) return false;
  const double c = splx_objsen(lp) * dj;
  splx_work *w = lp->splx_work;
  const int st = v.s->cstatus[j];
  if (st == 2) {
    dw->work_cost[j] += c;
    if (w) w->obj_adjust -= splx_upper(lp, j) * c;
  } else {
    dw->work_cost[j] -= c;
    if (w) {
      if (st == 0 && j < v.nmat) w->obj_adjust += splx_lower(lp, j) * c;
      if (st == 3) {
        const int p = splx_indexset_find(&v.s->psuper, j);
        if (p >= 0) w->obj_adjust += v.s->psuper.values[p] * c;
      }
    }
  }
  v.s->d[j] = 0;
  splx_refresh_signed_cost(lp, j);
  rw->perturb->n_shifts++;
  return true;
}

}  // namespace

int ratio_dual(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_packed *rho,
               svec_indexed *alpha, double theta_max, double delta, detclock *clock) {
  view v;
  if (!make_view(rw, lp, &v) || !alpha) return SPLX_UNSTABLE;
  if (!clock) clock = env_clock(env);
  begin_test(rw, lp);
  ensure_pivot_row(lp, rho, alpha, rw, clock);
  if (rw->flip_enabled && v.s->itcnt < rw->select_until_iter) {
    const int64_t before = rw->work;
    const int st = ratio_dual_bfrt_select(env, rw, lp, dir, alpha, theta_max, delta);
    rw->work += before;
    return st;
  }
  double t = 0, T = 0, H = BIG;
  int nk = 0;
  const int n = ratio_dual_collect(dir, alpha, lp, rw->cand_index, rw->cand_ratio, rw->cand_alpha,
                                   rw->feas_tol, &t, &T, &H, &nk, clock, rw->capacity);
  rw->ncand = n;
  rw->nkeep = nk;
  uint64_t units = 0;
  const double sgn = dir == DIR_I ? 1.0 : -1.0;
  const double ft = rw->feas_tol;
  if (n == 0 || t < zero_threshold(rw, 1e-9)) {
    rw->obj_change = delta * theta_max;
    rw->max_alpha = T;
    if (theta_max >= BIG) return 2;
    rw->step = theta_max;
    return 0;
  }
  const bool shifts = rw->perturb && dual_shift_cost && lp->dual_work;
  double slope = delta, K = 0;
  double prev_step = 0, prev_obj = 0;
  bool any_flipped = false;
  fallback fb1, fb2;
  int enter = -1;
  double enter_step = 0, enter_obj = 0;
  bool limit_hit = false, unbounded = false;
  int guard = 0;
  const int guard_max = 4 * n + 16;
  while (guard++ < guard_max) {
    if (H < 0) {
      H = 0;
      nk = n;
    }
    if (H > theta_max) {
      limit_hit = true;
      break;
    }
    if (H >= PASSED) {
      if (!any_flipped) unbounded = true;
      break;
    }
    // The group and its preferred candidate.
    int V = -1;
    double best = -1;
    for (int k = 0; k < n; k++) {
      if (rw->cand_ratio[k] > H) continue;
      const double sc = rw->cand_alpha[k] / dual_weight(rw, v.d, rw->cand_index[k], true);
      if (V < 0 || sc > best) {
        best = sc;
        V = k;
      }
    }
    units += 3 * (uint64_t)n;
    if (V < 0) {
      if (!any_flipped) unbounded = true;
      break;
    }
    const int group_start = rw->flip_len;
    const bool can_flip = slope >= 1e-6 && rw->flip_enabled && !v.has_super;
    double use = 0, gpart = 0;
    if (can_flip) {
      for (int k = 0; k < n; k++) {
        if (rw->cand_ratio[k] > H) continue;
        const int j = rw->cand_index[k];
        const double lo = splx_lower(lp, j), up = splx_upper(lp, j);
        if (j >= v.nmat || lo <= -SPLX_INF || up >= SPLX_INF) {
          use = BIG;
          break;
        }
        if (rw->flip_len < rw->capacity) {
          rw->flip_list[rw->flip_len] = k;
          rw->flip_cols[rw->flip_len] = j;
          rw->flip_len++;
        }
        use += rw->cand_alpha[k] * (up - lo);
        gpart += signed_dj(v, j) * (up - lo);
      }
    }
    const double new_slope = slope - use * 0.9999999999999997;
    const bool to_flip = can_flip && new_slope > 0;
    const double rV = rw->cand_ratio[V];
    const double est = to_flip ? new_slope * rV + K + gpart : slope * rV + K;
    if (shifts && splx_shift_possible(rw->perturb) &&
        (rV < -10 * ft || est < -10 * ft || est < -1e-6)) {
      const int q = rw->cand_index[V];
      bool refused = !dual_shift_cost(rw->perturb, lp, q);
      if (!refused && (K < -1e-6 || K < -10 * ft)) {
        for (int f = group_start; f < rw->flip_len && !refused; f++) {
          const int k = rw->flip_list[f];
          const int j = rw->cand_index[k];
          if (signed_dj(v, j) < 0) {
            if (!dual_shift_cost(rw->perturb, lp, j))
              refused = true;
            else
              rw->cand_ratio[k] = signed_dj(v, j) / (sgn * alpha->val[j]);
          }
        }
      }
      if (refused) {
        rw->flip_len = group_start;
        enter = V;
        enter_step = prev_step;
        enter_obj = prev_obj;
        break;
      }
      rw->cand_ratio[V] = signed_dj(v, q) / (sgn * alpha->val[q]);
      rw->flip_len = group_start;
      H = dual_rebound(rw, n, T);
      units += 2 * (uint64_t)n;
      continue;
    }
    if (!to_flip) {
      rw->flip_len = group_start;
      enter = V;
      enter_step = rV;
      enter_obj = est;
      break;
    }
    // Pass the group: its boxed columns flip.
    const double magV = rw->cand_alpha[V];
    const double obj_if_enter = slope * rV + K;
    if (magV >= 1e-6) {
      fb1.slot = V;
      fb1.flips = group_start;
      fb1.step = rV;
      fb1.obj = obj_if_enter;
      fb1.mag = magV;
    } else if (fb1.slot < 0 && magV > fb2.mag) {
      fb2.slot = V;
      fb2.flips = group_start;
      fb2.step = rV;
      fb2.obj = obj_if_enter;
      fb2.mag = magV;
    }
    for (int f = group_start; f < rw->flip_len; f++) rw->cand_ratio[rw->flip_list[f]] = PASSED;
    rw->flip_start = rw->flip_len;
    any_flipped = true;
    slope = new_slope;
    K += gpart;
    prev_step = rV;
    prev_obj = est;
    int cnt = 0;
    H = harris(rw, n, 1e-11 * T, nullptr, nullptr, &cnt);
    if (cnt == 0) H = harris(rw, n, 1e-13, nullptr, nullptr, nullptr);
    if (n > 127) {
      int within = 0;
      for (int k = 0; k < n; k++)
        if (rw->cand_ratio[k] <= H) within++;
      nk = within;
    }
    units += 4 * (uint64_t)n;
  }
  rw->nkeep = nk;
  int status = 0;
  if (limit_hit) {
    rw->flip_len = rw->flip_start;
    rw->step = theta_max;
    rw->obj_change = K + slope * theta_max;
    rw->harris_bound = H;
    rw->max_alpha = T;
    charge(env, clock, units);
    return 0;
  }
  if (enter < 0) {
    // No group left: a remembered candidate enters, or the row is unbounded.
    if (fb1.slot >= 0) {
      enter = fb1.slot;
      rw->flip_len = rw->flip_start = fb1.flips;
      enter_step = fb1.step;
      enter_obj = fb1.obj;
    } else if (fb2.slot >= 0) {
      enter = fb2.slot;
      rw->flip_len = rw->flip_start = fb2.flips;
      enter_step = fb2.step;
      enter_obj = fb2.obj;
    } else {
      unbounded = true;
    }
  }
  if (unbounded || enter < 0) {
    rw->flip_len = rw->flip_start = 0;
    rw->step = BIG;
    rw->harris_bound = H;
    rw->obj_change = BIG;
    rw->max_alpha = T;
    charge(env, clock, units);
    return 2;
  }
  if (rw->cand_alpha[enter] < 1e-6) {
    if (fb1.slot >= 0 && fb1.slot != enter) {
      enter = fb1.slot;
      rw->flip_len = rw->flip_start = fb1.flips;
      enter_step = fb1.step;
      enter_obj = fb1.obj;
    } else if (fb2.slot >= 0 && fb2.mag > rw->cand_alpha[enter]) {
      enter = fb2.slot;
      rw->flip_len = rw->flip_start = fb2.flips;
      enter_step = fb2.step;
      enter_obj = fb2.obj;
    }
  }
  rw->flip_len = rw->flip_start;
  const double a = rw->cand_alpha[enter];
  if ((enter_obj < -100 || a < 0.1 || t < 0.1) && t / T < zero_threshold(rw, 1e-13)) {
    status = 2;
  } else if (a / T < rw->pivot_tol || a < rw->pivot_tol) {
    status = SPLX_UNSTABLE;
  } else if (!rw->no_safety_checks &&
             (enter_obj < -1e-6 || enter_obj < -10 * ft || enter_step < -10 * ft)) {
    status = SPLX_UNSTABLE;
  }
  rw->result_index = rw->cand_index[enter];
  rw->step = enter_step;
  rw->obj_change = enter_obj;
  rw->harris_bound = H;
  rw->max_alpha = T;
  charge(env, clock, units);
  return status;
}

// ============================================================ long step by selection

int ratio_dual_bfrt_select(klvenv *env, ratio_work *rw, klvlp *lp, int dir, svec_indexed *alpha,
                           double theta_max, double delta) {
  view v;
  if (!make_view(rw, lp, &v) || !alpha) return SPLX_UNSTABLE;
  begin_test(rw, lp);
  detclock *clock = env_clock(env);
  const double sgn = dir == DIR_I ? 1.0 : -1.0;
  const double ft = rw->feas_tol;
  const int *st = v.s->cstatus;
  // Candidates with their slope contributions (cand_alpha).
  int n = 0;
  double t = 0, T = 0;
  rw->work += (int64_t)for_each_entry(alpha, v.nvars, [&](int j, double a0) {
    const double a = sgn * a0;
    const double mag = std::fabs(a);
    if (mag > T) T = mag;
    if (st[j] == 1) return;
    const double dj = signed_dj(v, j);
    if (dj >= SPLX_EXCLUDED) return;
    const bool neg_free = a < -1e-13 && v.free_or_super && st[j] == 3;
    if (!(a > 1e-13 || neg_free)) return;
    const double lo = splx_lower(lp, j), up = splx_upper(lp, j);
    double c;
    if (neg_free || j >= v.nmat || lo <= -SPLX_INF || up >= SPLX_INF)
      c = BIG;
    else
      c = mag * (up - lo);
    rw->cand_index[n] = j;
    rw->cand_ratio[n] = dj / a;
    rw->cand_alpha[n] = c;
    n++;
    if (mag > t) t = mag;
  });
  rw->ncand = rw->nkeep = n;
  uint64_t units = 6 * (uint64_t)rw->work + 3 * (uint64_t)n;
  auto mag_of = [&](int k) { return std::fabs(alpha->val[rw->cand_index[k]]); };
  auto swap_slots = [&](int a, int b) {
    std::swap(rw->cand_index[a], rw->cand_index[b]);
    std::swap(rw->cand_ratio[a], rw->cand_ratio[b]);
    std::swap(rw->cand_alpha[a], rw->cand_alpha[b]);
  };
  if (n == 0 || t < zero_threshold(rw, 1e-9)) {
    rw->obj_change = theta_max * delta;
    rw->max_alpha = T;
    charge(env, clock, units);
    if (theta_max >= BIG) return 2;
    rw->step = theta_max;
    return 0;
  }
  // Selection of the breakpoint k* at which the slope turns non-negative.
  double s = -delta;
  int lo = 0, hi = n, kstar = -1;
  while (lo < hi) {
    const double p = rw->cand_ratio[lo];
    // Three-way partition of [lo, hi): below p, equal to p, above p.
    int lt = lo, i = lo, gt = hi;
    while (i < gt) {
      const double r = rw->cand_ratio[i];
      if (r < p)
        swap_slots(lt++, i++);
      else if (r > p)
        swap_slots(i, --gt);
      else
        i++;
    }
    units += 3 * (uint64_t)(hi - lo);
    double sum_lt = 0, sum_eq = 0;
    for (int k = lo; k < lt; k++) sum_lt += rw->cand_alpha[k];
    for (int k = lt; k < gt; k++) sum_eq += rw->cand_alpha[k];
    if (s + sum_lt >= 0) {
      hi = lt;  // k* lies among the smaller ratios
    } else if (s + sum_lt + sum_eq >= 0) {
      s += sum_lt;
      for (int k = lt; k < gt; k++) {
        if (s + rw->cand_alpha[k] >= 0) {
          kstar = k;
          s += rw->cand_alpha[k];
          break;
        }
        s += rw->cand_alpha[k];
      }
      break;
    } else {
      s += sum_lt + sum_eq;
      lo = gt;
    }
  }
  // Passed breakpoints are the slots before k* (or all when none is left).
  const int npassed = kstar >= 0 ? kstar : n;
  if (kstar < 0 && theta_max >= BIG && s < -primal_tol_of_dual(lp, rw)) {
    rw->max_alpha = T;
    rw->obj_change = BIG;
    charge(env, clock, units);
    return 2;
  }
  auto set_flips = [&](double step) {
    // Passed breakpoints with ratio below the step flip; returns the objective change.
    rw->flip_len = 0;
    double part = 0, use = 0;
    for (int k = 0; k < npassed; k++) {
      if (!(rw->cand_ratio[k] < step || (step == theta_max && rw->cand_ratio[k] <= step))) continue;
      if (rw->cand_alpha[k] >= BIG) continue;
      const int j = rw->cand_index[k];
      rw->flip_list[rw->flip_len] = k;
      rw->flip_cols[rw->flip_len] = j;
      rw->flip_len++;
      part += (splx_upper(lp, j) - splx_lower(lp, j)) * signed_dj(v, j);
      use += rw->cand_alpha[k];
    }
    rw->flip_start = rw->flip_len;
    units += 2 * (uint64_t)npassed;
    return part + (delta - use) * step;
  };
  if (kstar < 0 || theta_max <= rw->cand_ratio[kstar]) {
    rw->obj_change = set_flips(theta_max);
    rw->step = theta_max;
    rw->max_alpha = T;
    charge(env, clock, units);
    return 0;
  }
  // The group: k* and later breakpoints strictly below the Harris bound.
  double H = BIG;
  for (int k = kstar; k < n; k++) {
    const double a = mag_of(k), r = rw->cand_ratio[k];
    if (a > 0 && ft < (H - r) * a) H = ft / a + r;
  }
  int enter = -1;
  double best = -1;
  for (int k = kstar; k < n; k++) {
    if (!(rw->cand_ratio[k] < H) && k != kstar) continue;
    const double sc = mag_of(k) / dual_weight(rw, v.d, rw->cand_index[k], false);
    if (enter < 0 || sc > best) {
      best = sc;
      enter = k;
    }
  }
  units += 4 * (uint64_t)(n - kstar);
  if (mag_of(enter) < 1e-6) {
    int alt = -1;
    double am = -1;
    for (int k = 0; k < npassed; k++)
      if (mag_of(k) > am) {
        am = mag_of(k);
        alt = k;
      }
    for (int k = kstar; k < n; k++)
      if ((rw->cand_ratio[k] < H || k == kstar) && mag_of(k) > am) {
        am = mag_of(k);
        alt = k;
      }
    if (alt >= 0) enter = alt;
  }
  double r = rw->cand_ratio[enter];
  double obj = set_flips(r);
  // Shift check.
  if (rw->perturb && splx_shift_possible(rw->perturb) && lp->dual_work) {
    const int q = rw->cand_index[enter];
    const double dq = signed_dj(v, q);
    if (dq > -1000 && (r < -10 * ft || obj < -10 * ft || obj < -1e-6)) {
      if (dq < 0 && shift_to_zero(rw, lp, v, q)) {
        rw->cand_ratio[enter] = 0;
        r = 0;
        obj = set_flips(r);
      }
      if ((obj < -10 * ft || obj < -1e-6) && dual_shift_cost) {
        for (int k = 0; k < npassed; k++) {
          const int j = rw->cand_index[k];
          if (signed_dj(v, j) < 0 && splx_shift_possible(rw->perturb))
            dual_shift_cost(rw->perturb, lp, j);
          rw->cand_ratio[k] = signed_dj(v, j) / (sgn * alpha->val[j]);
        }
        // Keep the breakpoints whose reduced cost is at most |alpha| step.
        rw->flip_len = 0;
        double part = 0, use = 0;
        for (int k = 0; k < npassed; k++) {
          const int j = rw->cand_index[k];
          if (rw->cand_alpha[k] >= BIG || signed_dj(v, j) > mag_of(k) * r) continue;
          rw->flip_list[rw->flip_len] = k;
          rw->flip_cols[rw->flip_len] = j;
          rw->flip_len++;
          part += (splx_upper(lp, j) - splx_lower(lp, j)) * signed_dj(v, j);
          use += rw->cand_alpha[k];
        }
        rw->flip_start = rw->flip_len;
        obj = part + (delta - use) * r;
      }
    }
  }
  // Checks.
  const double a = mag_of(enter);
  int status = 0;
  if (obj < -100 || a < 0.1 || t < 0.1) T = std::max(t, svec_indexed_max_abs(alpha, clock));
  if ((obj < -100 || a < 0.1 || t < 0.1) && t / T < zero_threshold(rw, 1e-13)) {
    status = 2;
  } else if (a / T < rw->pivot_tol || a < rw->pivot_tol) {
    status = SPLX_UNSTABLE;
  } else if (!rw->no_safety_checks && (obj < -1e-6 || obj < -10 * ft || r < -10 * ft)) {
    status = SPLX_UNSTABLE;
  }
  rw->result_index = rw->cand_index[enter];
  rw->step = r;
  rw->obj_change = obj;
  rw->harris_bound = H;
  rw->max_alpha = T;
  charge(env, clock, units);
  return status;
}

// ============================================================ primal tests

namespace {

struct primal_ctx {
  view v;
  const double *xB, *lB, *uB;
  const int *head;
  double sgn;
};

bool make_primal(const ratio_work *rw, klvlp *lp, int dir, primal_ctx *c) {
  if (!make_view(rw, lp, &c->v)) return false;
  const splx_state *s = lp->splx;
  if (!s->xB || !s->basic_lb || !s->basic_ub || !s->head) return false;
  c->xB = s->xB;
  c->lB = s->basic_lb;
  c->uB = s->basic_ub;
  c->head = s->head;
  c->sgn = dir == DIR_I ? 1.0 : -1.0;
  return true;
}

// Ratio of position i for the signed entry a (0 when no bound applies).
bool primal_ratio_of(const primal_ctx &c, int i, double a, double *r) {
  if (a > 0) {
    if (c.lB[i] <= -SPLX_INF) return false;
    *r = (c.xB[i] - c.lB[i]) / a;
    return true;
  }
  if (c.uB[i] >= SPLX_INF) return false;
  *r = (c.xB[i] - c.uB[i]) / a;
  return true;
}

// Candidates of the primal tests; returns their number.
int primal_collect(ratio_work *rw, const primal_ctx &c, const svec_indexed *col, double *tmax,
                   double *Tmax) {
  int n = 0;
  double t = 0, T = 0;
  const int limit = std::min(c.v.nrows, rw->capacity);
  rw->work += (int64_t)for_each_entry(col, limit, [&](int i, double a0) {
    const double a = c.sgn * a0;
    const double mag = std::fabs(a);
    if (mag > T) T = mag;
    if (mag <= 1e-13) return;
    double r;
    if (!primal_ratio_of(c, i, a, &r)) return;
    rw->cand_index[n] = i;
    rw->cand_ratio[n] = r;
    rw->cand_alpha[n] = mag;
    rw->cand_mark[n] = 0;
    n++;
    if (mag > t) t = mag;
  });
  *tmax = t;
  *Tmax = T;
  return n;
}

double signed_entry(const primal_ctx &c, const svec_indexed *col, int i) {
  return c.sgn * col->val[i];
}

// Working bounds of a variable for the primal tests.
double work_lower(const ratio_work *rw, const klvlp *lp, int j) {
  if (rw->primal && rw->primal->lower && j < lp->data->ncols_rng) return rw->primal->lower[j];
  return splx_lower(lp, j);
}
double work_upper(const ratio_work *rw, const klvlp *lp, int j) {
  if (rw->primal && rw->primal->upper && j < lp->data->ncols_rng) return rw->primal->upper[j];
  return splx_upper(lp, j);
}

// Whether the bound of the basic variable j may be shifted.  An artificial
// variable is fixed at zero for good (its working bounds go back to zero at
// every factorization, which would undo a shift and let the run alternate
// between the phases): one just beyond zero leaves with a step of zero.
bool bound_shiftable(const klvlp *lp, int j) { return j >= 0 && j < lp->data->ncols_slk; }

int primal_leave_bound_none(const ratio_work *rw, const klvlp *lp, int dir, int entering) {
  if (entering >= 0 && entering < lp->data->ncols_rng && work_lower(rw, lp, entering) <= -SPLX_INF &&
      work_upper(rw, lp, entering) >= SPLX_INF)
    return 3;
  return dir == DIR_I ? 2 : 0;
}

}  // namespace

int ratio_primal_phase1(klvenv *env, ratio_work *rw, klvlp *lp, int dir,
                        const svec_indexed *ftran_col, double slope, double theta_max) {
  primal_ctx c;
  if (!ftran_col || !make_primal(rw, lp, dir, &c)) return SPLX_UNSTABLE;
  begin_test(rw, lp);
  rw->primal_flips = 0;
  detclock *clock = env_clock(env);
  double t = 0, T = 0;
  const int n = primal_collect(rw, c, ftran_col, &t, &T);
  rw->ncand = rw->nkeep = n;
  uint64_t units = 6 * (uint64_t)rw->work + 3 * (uint64_t)n;
  const double ft = rw->feas_tol;
  const int nvars = c.v.d->ncols_slk;
  int *mark = rw->cand_mark;
  auto finish_none = [&](double P, double a, double obj) {
    rw->step = theta_max;
    rw->obj_change = obj + (theta_max - P) * a;
    rw->leave_bound = dir == DIR_I ? 2 : 0;
    rw->primal_flips = rw->flip_len;
    rw->flip_start = rw->flip_len;
    for (int k = 0; k < n; k++) mark[k] = 0;
    rw->max_alpha = T;
    charge(env, clock, units);
    return theta_max >= BIG ? 2 : 0;
  };
  if (n == 0 || t < zero_threshold(rw, 1e-9)) {
    rw->step = theta_max;
    rw->obj_change = slope * theta_max;
    rw->leave_bound = dir == DIR_I ? 2 : 0;
    rw->max_alpha = T;
    for (int k = 0; k < n; k++) mark[k] = 0;
    charge(env, clock, units);
    return theta_max >= BIG ? 2 : 0;
  }
  const double ptol = (0.001 * T + 1) * 1e-13;
  // Preference choice among the slots with ratio <= bound (unmarked 2).
  auto choose = [&](double bound) {
    int best = -1;
    double bv = -1;
    for (int k = 0; k < n; k++) {
      if (mark[k] == 2 || rw->cand_ratio[k] > bound) continue;
      const int j = c.head[rw->cand_index[k]];
      const double a = rw->cand_alpha[k];
      if (j < rw->weighted_count && rw->col_counts) {
        const double val = a * primal_weight(rw, j);
        if (best < 0 || val > bv) {
          bv = val;
          best = k;
        }
      } else if (best < 0 || 0.4999 * a > bv ||
                 (0.4999 * (double)j > (double)nvars && a > bv - 1e-10)) {
        bv = a;
        best = k;
      }
    }
    units += 3 * (uint64_t)n;
    return best;
  };
  double P = 0, a_sl = slope, obj = 0;
  int leave = -1, last_group_best = -1;
  double last_best_ratio = 0;
  double H = BIG;
  int guard = 0;
  while (guard++ < 2 * n + 4) {
    H = harris(rw, n, ptol, nullptr, nullptr, nullptr);
    // Excluded slots (mark 2) carry their exclusion in the ratio below.
    if (H >= BIG) {
      // Nothing left: the preferred member of the last passed group leaves
      // at its first breakpoint.
      leave = last_group_best;
      if (leave >= 0) rw->cand_ratio[leave] = last_best_ratio;
      break;
    }
    if (theta_max < H) break;
    double inc = 0;
    for (int k = 0; k < n; k++) {
      if (mark[k] == 2 || rw->cand_ratio[k] > H) continue;
      const int j = c.head[rw->cand_index[k]];
      inc += j >= nvars ? 2 * rw->cand_alpha[k] : rw->cand_alpha[k];
    }
    const double new_slope = a_sl + inc;
    if (new_slope >= -1e-6 || !rw->flip_enabled) {
      leave = choose(H);
      break;
    }
    last_group_best = choose(H);
    if (last_group_best >= 0) last_best_ratio = rw->cand_ratio[last_group_best];
    for (int k = 0; k < n; k++) {
      if (mark[k] == 2 || rw->cand_ratio[k] > H) continue;
      const int i = rw->cand_index[k];
      const int j = c.head[i];
      if (mark[k] == 0 && rw->flip_len < rw->capacity) rw->flip_list[rw->flip_len++] = i;
      const bool p1zero = rw->p1cost && rw->p1cost[i] == 0;
      const double other = c.lB[i] <= -SPLX_INF ? work_upper(rw, lp, j) : work_lower(rw, lp, j);
      if (mark[k] == 1 || j >= c.v.nmat || p1zero || std::fabs(other) >= SPLX_INF) {
        mark[k] = 2;
        rw->cand_ratio[k] = PASSED;
        continue;
      }
      mark[k] = 1;
      rw->cand_ratio[k] = std::fabs(other - c.xB[i]) / rw->cand_alpha[k];
    }
    units += 4 * (uint64_t)n;
    obj += a_sl * (H - P);
    P = H;
    a_sl = new_slope;
  }
  if (leave < 0) return finish_none(P, a_sl, obj);
  // Shifting a leaving variable with a slightly negative ratio.
  if (rw->perturb && rw->primal && primal_shift_bound) {
    int g = 0;
    while (g++ < n + 4 && splx_shift_possible(rw->perturb) && rw->cand_ratio[leave] < -1e-10) {
      const int i = rw->cand_index[leave];
      if (!(c.xB[i] >= c.lB[i] - ft && c.xB[i] <= c.uB[i] + ft)) break;
      if (!(rw->p1cost && rw->p1cost[i] == 0)) break;
      if (!bound_shiftable(lp, c.head[i])) break;
      if (!primal_shift_bound(rw->perturb, lp, rw->primal, i)) break;
      double r;
      if (primal_ratio_of(c, i, signed_entry(c, ftran_col, i), &r)) rw->cand_ratio[leave] = r;
      H = harris(rw, n, ptol, nullptr, nullptr, nullptr);
      if (theta_max < H) return finish_none(P, a_sl, obj);
      int best = -1;
      for (int k = 0; k < n; k++)
        if (mark[k] != 2 && rw->cand_ratio[k] <= H && (best < 0 || rw->cand_alpha[k] > rw->cand_alpha[best]))
          best = k;
      if (best < 0) break;
      leave = best;
    }
  }
  const double a = rw->cand_alpha[leave];
  double r = rw->cand_ratio[leave];
  // A leaving variable outside its bound by no more than the feasibility
  // tolerance leaves with a step of zero: the sign of a tiny step over a small
  // pivot is no reason to refuse the pivot.
  if (r < -10 * ft && -r * a <= ft && P <= 0) r = rw->cand_ratio[leave] = 0.0;
  obj += a_sl * (r - P);
  int status = 0;
  if (a < 1e-8 || a / T < 1e-8)
    status = SPLX_UNSTABLE;
  else if (rw->no_safety_checks)
    status = 0;
  else if (obj > 1e-6 || obj > 10 * ft || r < -10 * ft)
    status = SPLX_UNSTABLE;
  const int i = rw->cand_index[leave];
  const int j = c.head[i];
  rw->leave_bound = 0;
  if (j < c.v.nmat) {
    const double u = work_upper(rw, lp, j), l = work_lower(rw, lp, j);
    if (u < SPLX_INF) {
      const double x_new = c.xB[i] - r * signed_entry(c, ftran_col, i);
      if (l <= -SPLX_INF || std::fabs(u - x_new) <= std::fabs(x_new - l)) rw->leave_bound = 2;
    }
  }
  rw->result_index = i;
  rw->step = r;
  rw->obj_change = obj;
  rw->harris_bound = H;
  rw->max_alpha = T;
  rw->primal_flips = rw->flip_len;
  rw->flip_start = rw->flip_len;
  for (int k = 0; k < n; k++) mark[k] = 0;
  charge(env, clock, units);
  return status;
}

int ratio_primal(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_indexed *ftran_col,
                 int entering, double slope, double theta_max) {
  primal_ctx c;
  if (!ftran_col || !make_primal(rw, lp, dir, &c)) return SPLX_UNSTABLE;
  begin_test(rw, lp);
  rw->primal_flips = 0;
  detclock *clock = env_clock(env);
  double t = 0, T = 0;
  const int n = primal_collect(rw, c, ftran_col, &t, &T);
  rw->ncand = rw->nkeep = n;
  uint64_t units = 6 * (uint64_t)rw->work + 3 * (uint64_t)n;
  const double ft = rw->feas_tol;
  for (int k = 0; k < n; k++) rw->cand_mark[k] = 0;
  if (n == 0 || t < zero_threshold(rw, 1e-9)) {
    rw->step = theta_max;
    rw->obj_change = slope * theta_max;
    rw->harris_bound = BIG;
    rw->leave_bound = primal_leave_bound_none(rw, lp, dir, entering);
    rw->max_alpha = T;
    charge(env, clock, units);
    return theta_max >= BIG ? 2 : 0;
  }
  int leave = -1;
  double H = BIG, obj = 0;
  const splx_work *w = c.v.w;
  int guard = 0;
  for (;;) {
    int cnt = 0;
    H = harris(rw, n, (T + 1) * 1e-13, nullptr, nullptr, &cnt);
    if (cnt == 0) H = harris(rw, n, 1e-13 * (1 + 0.001 * T), nullptr, nullptr, nullptr);
    if (H < 0) H = 0;
    units += 4 * (uint64_t)n;
    if (theta_max < H) {
      leave = -1;
      break;
    }
    leave = -1;
    double best = -1;
    for (int k = 0; k < n; k++) {
      if (rw->cand_ratio[k] > H) continue;
      const double val = rw->cand_alpha[k] * primal_weight(rw, c.head[rw->cand_index[k]]);
      if (leave < 0 || val > best) {
        best = val;
        leave = k;
      }
    }
    if (leave < 0) break;
    const double r = rw->cand_ratio[leave];
    obj = slope * r;
    const int i = rw->cand_index[leave];
    const int j = c.head[i];
    const bool fixed = w && w->colmarks && j >= 0 && j < w->ncolmarks && w->colmarks[j] == SPLX_MARK_FIXED;
    if (guard++ < n + 4 && rw->perturb && rw->primal && primal_shift_bound &&
        splx_shift_possible(rw->perturb) && !fixed && bound_shiftable(lp, j) &&
        (r < -10 * ft || obj > 10 * ft || obj > 1e-6)) {
      if (primal_shift_bound(rw->perturb, lp, rw->primal, i)) {
        double r2;
        if (primal_ratio_of(c, i, signed_entry(c, ftran_col, i), &r2)) rw->cand_ratio[leave] = r2;
        continue;
      }
    }
    break;
  }
  if (leave < 0) {
    rw->step = theta_max;
    rw->obj_change = slope * theta_max;
    rw->harris_bound = H;
    rw->leave_bound = primal_leave_bound_none(rw, lp, dir, entering);
    rw->max_alpha = T;
    charge(env, clock, units);
    return 0;
  }
  const double a = rw->cand_alpha[leave];
  double r = rw->cand_ratio[leave];
  // A leaving variable outside its bound by no more than the feasibility
  // tolerance leaves with a step of zero (see the phase-1 test).
  if ((r < -10 * ft || obj > 10 * ft || obj > 1e-6) && r < 0 && -r * a <= ft) {
    r = rw->cand_ratio[leave] = 0.0;
    obj = 0.0;
  }
  int status = 0;
  if ((obj > 100 || a < 0.1 || t < 0.1) && t / T < zero_threshold(rw, 1e-13))
    status = 2;
  else if (a < 1e-8 || a / T < 1e-8)
    status = SPLX_UNSTABLE;
  else if (rw->no_safety_checks)
    status = 0;
  else if (obj > 1e-6 || obj > 10 * ft || r < -10 * ft)
    status = SPLX_UNSTABLE;
  const int i = rw->cand_index[leave];
  const double x_new = c.xB[i] - r * signed_entry(c, ftran_col, i);
  const double du = c.uB[i] >= SPLX_INF ? INFINITY : std::fabs(c.uB[i] - x_new);
  const double dl = c.lB[i] <= -SPLX_INF ? INFINITY : std::fabs(x_new - c.lB[i]);
  rw->leave_bound = du < dl ? 2 : 0;
  rw->result_index = i;
  rw->step = r;
  rw->obj_change = obj;
  rw->harris_bound = H;
  rw->max_alpha = T;
  charge(env, clock, units);
  return status;
}

// ============================================================ flip lists

int ratio_flip_columns(const ratio_work *rw, int *dst, detclock *clock) {
  const int n = std::min(rw->flip_len, rw->capacity);
  for (int k = 0; k < n; k++) dst[k] = rw->flip_cols[k];
  if (clock) detclock_charge(clock, 2 * (uint64_t)n);
  return n;
}

int ratio_dual_flip_positions(const ratio_work *rw, int *dst, detclock *clock) {
  if (!rw->flip_enabled) return 0;
  const int n = std::min(rw->flip_start, rw->capacity);
  for (int k = 0; k < n; k++) dst[k] = rw->flip_list[k];
  if (clock) detclock_charge(clock, (uint64_t)n);
  return n;
}

int ratio_primal_flip_list(const ratio_work *rw, int *dst, detclock *clock) {
  const int n = std::min(rw->primal_flips, rw->capacity);
  for (int k = 0; k < n; k++) dst[k] = rw->flip_list[k];
  if (clock) detclock_charge(clock, (uint64_t)n);
  return n;
}
