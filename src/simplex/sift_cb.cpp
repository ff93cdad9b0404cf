// The sifting callback interface (internal forms of the queries and changes a
// pricing callback uses) and the default pricing that every sifting record
// carries.
#include <cmath>
#include <cstring>
#include <utility>

#include "env/callbacks.h"
#include "env/detclock.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "simplex/sift_int.h"
#include "util/check.h"

// ---------------------------------------------------------------- callback slot

int sift_placeholder_callback(klvenv *env, sift_work *sift, int where, void *handle) {
  (void)env, (void)sift, (void)where, (void)handle;
  return 0;
}

static void price_state_free_arrays(klvenv *env, sift_price_state *ps) {
  env_free_and_null(env, ps->work_x);
  env_free_and_null(env, ps->dj);
  env_free_and_null(env, ps->score);
  env_free_and_null(env, ps->weight);
  env_free_and_null(env, ps->list);
  ps->capacity = 0;
}

int sift_set_callback(klvenv *env, sift_work *sift, sift_callback_fn func, void *handle) {
  if (func != sift_default_callback && sift->price_cb == sift_default_callback) {
    auto *ps = (sift_price_state *)sift->price_cb_handle;
    if (ps) {
      price_state_free_arrays(env, ps);
      env_free(env, ps);
    }
    sift->price_cb = nullptr;
    sift->price_cb_handle = nullptr;
  }
  if (!func) {
    auto *ps = (sift_price_state *)env_calloc(env, 1, sizeof(sift_price_state));
    if (!ps) return KLVERR_NO_MEMORY;
    if (sift->price_cb == sift_default_callback && sift->price_cb_handle) {
      auto *old = (sift_price_state *)sift->price_cb_handle;
      price_state_free_arrays(env, old);
      env_free(env, old);
    }
    sift->price_cb = sift_default_callback;
    sift->price_cb_handle = ps;
    return 0;
  }
  sift->price_cb = func;
  sift->price_cb_handle = handle;
  return 0;
}

void sift_get_callback(const sift_work *sift, sift_callback_fn *func, void **handle) {
  if (func) *func = sift->price_cb;
  if (handle) *handle = sift->price_cb_handle;
}

int sift_call_pricing(klvenv *env, sift_work *sift) {
  if (!sift->price_cb) return 0;
  env_api_guard_scope guard(env);
  return sift->price_cb(env, sift, 0, sift->price_cb_handle);
}

// ---------------------------------------------------------------- queries

int sift_get_objval(klvenv *env, sift_work *sift, double *objval) {
  if (!sift || !objval) return KLVERR_NULL_POINTER;
  double v = 0.0;
  int st = lp_get_objval(env, sift->work_lp, &v);
  if (st) return st;
  *objval = sift->sift_phase == 1 ? v : v + sift->obj_offset;
  return 0;
}

int sift_get_dj(klvenv *env, sift_work *sift, double *dj, int begin, int end) {
  if (!sift) return KLVERR_NULL_POINTER;
  int st = env_check(env, sift->sifted_lp);
  if (st) return st;
  const lp_data *d = sift->sifted_lp->data;
  const int n = d->ncols, m = d->nrows, w = sift->work_count;
  if (!range_check(env, "KLVsiftgetdj", begin, end, 0, n)) return KLVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (!dj) return KLVERR_NULL_POINTER;
  sift_buf<double> scratch(env, (int64_t)m + w);
  if (!scratch.p) return KLVERR_NO_MEMORY;
  double *pi = scratch.p, *wdj = scratch.p + m;
  if (m > 0 && (st = lp_get_pi(env, sift->work_lp, pi, 0, m - 1))) return st;
  if (w > 0 && (st = lp_get_dj(env, sift->work_lp, wdj, 0, w - 1))) return st;
  const double f = sift->sift_phase == 1 ? 0.0 : 1.0;
  uint64_t work = 0;
  for (int j = begin; j <= end; j++) {
    const int p = sift->col_pos[j];
    if (p >= 0) {
      dj[j - begin] = wdj[p];
      continue;
    }
    double v = d->obj[j] * f;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; q++) v -= pi[d->matind[q]] * d->matval[q];
    dj[j - begin] = v;
    work += (uint64_t)(e - b);
  }
  detclock_charge(env_clock(env), 2 * work + (uint64_t)(end - begin + 1));
  return 0;
}

int sift_get_x(klvenv *env, sift_work *sift, double *x, int begin, int end) {
  if (!sift) return KLVERR_NULL_POINTER;
  const lp_data *d = sift->sifted_lp->data;
  const int n = d->ncols, w = sift->work_count;
  if (!range_check(env, "KLVsiftgetx", begin, end, 0, n)) return KLVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (!x) return KLVERR_NULL_POINTER;
  sift_buf<double> wx(env, w);
  if (!wx.p) return KLVERR_NO_MEMORY;
  int st = w > 0 ? lp_get_x(env, sift->work_lp, wx.p, 0, w - 1) : 0;
  if (st) return st;
  for (int j = begin; j <= end; j++) {
    const int p = sift->col_pos[j];
    double v;
    if (p >= 0)
      v = wx.p[p];
    else if (sift->col_state[j] == SIFT_AT_LOWER)
      v = d->lb[j];
    else if (sift->col_state[j] == SIFT_AT_UPPER)
      v = d->ub[j];
    else
      v = 0.0;
    x[j - begin] = v;
  }
  detclock_charge(env_clock(env), (uint64_t)(end - begin + 1));
  return 0;
}

// Row queries on the working problem, range-checked under the sifting name.
template <class Get>
static int row_query(klvenv *env, sift_work *sift, double *out, int begin, int end,
                     const char *name, Get get) {
  if (!sift) return KLVERR_NULL_POINTER;
  const int m = sift->sifted_lp->data->nrows;
  if (!range_check(env, name, begin, end, 0, m)) return KLVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (!out) return KLVERR_NULL_POINTER;
  return get(env, sift->work_lp, out, begin, end);
}

int sift_get_pi(klvenv *env, sift_work *sift, double *pi, int begin, int end) {
  return row_query(env, sift, pi, begin, end, "KLVsiftgetpi", lp_get_pi);
}

int sift_get_slack(klvenv *env, sift_work *sift, double *slack, int begin, int end) {
  return row_query(env, sift, slack, begin, end, "KLVsiftgetslack", lp_get_slack);
}

// ---------------------------------------------------------------- changes

int sift_delcols(klvenv *env, sift_work *sift, const int *cols, int count) {
  if (count <= 0) return 0;
  sift_buf<int> list(env, count);
  if (!list.p) return KLVERR_NO_MEMORY;
  std::memcpy(list.p, cols, sizeof(int) * (size_t)count);
  int st = sift_remove_columns(env, sift, list.p, count);
  if (st) return st;
  sift->cb_changed = 1;
  sift->cb_deleted += count;
  return 0;
}

int sift_addcols(klvenv *env, sift_work *sift, const int *cols, int count) {
  if (count <= 0) return 0;
  int st = sift_add_columns(env, sift, cols, count);
  if (st) return st;
  sift->cb_changed = 1;
  sift->cb_added += count;
  return 0;
}

int sift_setmethod(klvenv *env, sift_work *sift, int method) {
  (void)env;
  if (method != sift->work_method) {
    sift->work_method = method;
    sift->cb_changed = 1;
  }
  return 0;
}

// ---------------------------------------------------------------- default pricing

void sift_select_smallest(int *list, const double *key, int count, int k) {
  if (k <= 0 || k >= count) return;
  int lo = 0, hi = count - 1;
  for (;;) {
    const double pivot = key[list[k]];
    int i = lo, j = hi;
    while (i <= j) {
      while (i <= hi && key[list[i]] <= pivot) i++;
      while (j >= lo && key[list[j]] >= pivot) j--;
      if (j <= i) break;
      std::swap(list[i], list[j]);
      i++;
      j--;
    }
    if (i < k) {
      std::swap(list[k], list[i]);
      lo = j + 1;
      continue;
    }
    if (j < k) return;
    std::swap(list[k], list[j]);
    hi = i - 1;
  }
}

int sift_build_row_pattern(klvenv *env, sift_work *sift) {
  if (sift->row_beg) return 0;
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows, n = d->ncols;
  int64_t total = 0;
  for (int j = 0; j < n; j++) total += d->matcnt[j];
  sift->row_beg = env_calloc_array<int64_t>(env, (int64_t)m + 1);
  if (!sift->row_beg) return KLVERR_NO_MEMORY;
  sift->row_end = env_calloc_array<int64_t>(env, (int64_t)m + 1);
  if (!sift->row_end) return KLVERR_NO_MEMORY;
  sift->row_ind = env_alloc_array<int>(env, total + 1);
  if (!sift->row_ind) return KLVERR_NO_MEMORY;
  int64_t *cnt = sift->row_end;
  for (int j = 0; j < n; j++)
    for (int64_t q = d->matbeg[j], e = q + d->matcnt[j]; q < e; q++) cnt[d->matind[q]]++;
  int64_t pos = 0;
  for (int i = 0; i < m; i++) {
    sift->row_beg[i] = pos;
    pos += cnt[i];
    cnt[i] = sift->row_beg[i];
  }
  sift->row_beg[m] = pos;
  for (int j = 0; j < n; j++)
    for (int64_t q = d->matbeg[j], e = q + d->matcnt[j]; q < e; q++)
      sift->row_ind[cnt[d->matind[q]]++] = j;
  detclock_charge(env_clock(env), 3 * (uint64_t)total + 2 * (uint64_t)(m + n));
  return 0;
}

int sift_default_callback(klvenv *env, sift_work *sift, int where, void *state) {
  (void)where;
  if (!env_from_handle(env)) return KLVERR_NO_ENVIRONMENT;
  return sift_default_price((sift_price_state *)state, env, sift);
}

namespace {

int entering_limit(int n) {
  if (n < 10000) return 500;
  if (n < 100000) return 1000;
  if (n < 1000000) return 5000;
  if (n < 10000000) return 10000;
  return 20000;
}

int price_phase0(sift_price_state *ps, klvenv *env, sift_work *sift) {
  const lp_data *d = sift->sifted_lp->data;
  const int64_t N = (int64_t)d->nrows + d->ncols;
  if (N > ps->capacity) {
    if (N > 2100000000) return KLVERR_NO_MEMORY;
    double *a = env_alloc_array<double>(env, N), *b = env_alloc_array<double>(env, N),
           *c = env_alloc_array<double>(env, N), *e = env_alloc_array<double>(env, N);
    int *l = env_alloc_array<int>(env, N);
    if (!a || !b || !c || !e || !l) {
      env_free_and_null(env, a);
      env_free_and_null(env, b);
      env_free_and_null(env, c);
      env_free_and_null(env, e);
      env_free_and_null(env, l);
      return KLVERR_NO_MEMORY;
    }
    price_state_free_arrays(env, ps);
    ps->work_x = a;
    ps->dj = b;
    ps->score = c;
    ps->weight = e;
    ps->list = l;
    ps->capacity = (int)N;
  }
  for (int j = 0; j < d->ncols; j++) {
    const double a = std::fabs(d->obj[j]);
    ps->weight[j] = a > 1e-10 ? a : 1e-10;
  }
  ps->last_phase = 0;
  detclock_charge(env_clock(env), (uint64_t)d->ncols);
  return 0;
}

inline double score_of(const sift_price_state *ps, const lp_data *d, int j) {
  return -std::fabs(ps->dj[j] / ps->weight[j]) / (double)(d->matcnt[j] + 1);
}

}  // namespace

int sift_default_price(sift_price_state *ps, klvenv *env, sift_work *sift) {
  if (!ps) return KLVERR_NULL_POINTER;
  if (sift->sift_phase == 0) return price_phase0(ps, env, sift);
  const lp_data *d = sift->sifted_lp->data;
  const int m = d->nrows, n = d->ncols, w = sift->work_count;
  if ((int64_t)m + n > ps->capacity) {
    int st = price_phase0(ps, env, sift);
    if (st) return st;
  }
  const int phase = sift->sift_phase;
  const double eopt = param_dbl(env, KLV_PARAM_EPOPT);
  const double efeas = param_dbl(env, KLV_PARAM_EPRHS);
  double lo, hi;
  if (phase != 1) {
    lo = -eopt;
    hi = eopt;
  } else if (sift->iter_count <= sift->phase1_count) {
    lo = -0.001 * eopt;
    hi = 0.001 * eopt;
  } else {
    lo = hi = 1e-16 * eopt;
  }
  const double s = phase == 1 ? 1.0 : (d->objsen == -1 ? -1.0 : 1.0);

  int st = sift_get_dj(env, sift, ps->dj, 0, n - 1);
  if (st) return st;
  if (w > 0 && (st = lp_get_x(env, sift->work_lp, ps->work_x, 0, w - 1))) return st;
  const klvlp *work = sift->work_lp;
  sift_buf<int> stat(env, w);
  if (!stat.p) return KLVERR_NO_MEMORY;
  const int *status = sift_basis_of(work, stat.p, nullptr) == 0 ? stat.p : nullptr;
  const double *lb = sift->pert_lb ? sift->pert_lb : d->lb;
  const double *ub = sift->pert_ub ? sift->pert_ub : d->ub;
  const int K = entering_limit(n);
  const bool look_leave = phase != ps->last_phase;
  ps->last_phase = phase;

  int *list = ps->list;
  int E = 0, L = 0;
  for (int j = 0; j < n; j++) {
    const double dj = s * ps->dj[j];
    const int p = sift->col_pos[j];
    if (p < 0) {
      const int cs = sift->col_state[j];
      const bool at_lower = cs == SIFT_AT_LOWER || cs == SIFT_FREE_ZERO;
      const bool at_upper = cs == SIFT_AT_UPPER || cs == SIFT_FREE_ZERO;
      if ((dj < lo && at_lower) || (dj > hi && at_upper)) list[E++] = j;
      continue;
    }
    if (!look_leave || p < sift->phase_start) continue;
    bool leave;
    if (status) {
      leave = (status[p] == KLV_AT_LOWER && dj > hi) || (status[p] == KLV_AT_UPPER && dj < lo);
    } else {
      leave = (ps->work_x[p] <= lb[j] + efeas && dj > hi) ||
              (ps->work_x[p] >= ub[j] - efeas && dj < lo);
    }
    if (leave) list[n - 1 - L++] = j;
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)n);

  // Method of the next working solve; the barrier stage may end here.
  const int M = sift->work_method;
  int Mp = M;
  if (M == 0 || M == KLV_ALG_BARRIER || M == 5) {
    Mp = sift_auto_method(KLV_ALG_BARRIER);
    if (Mp == KLV_ALG_BARRIER && sift->saved_crossover != -1 && E < m / 128 + 2) {
      ps->last_phase = 0;
      return sift_setmethod(env, sift,
                            sift->saved_crossover == 0 ? KLV_ALG_PRIMAL : sift->saved_crossover);
    }
  }

  if (E > K) {
    for (int j = 0; j < n; j++) ps->score[j] = 0.0;
    if ((st = sift_build_row_pattern(env, sift))) return st;
    sift_buf<double> rowv(env, m);
    if (!rowv.p) return KLVERR_NO_MEMORY;
    double sigma = 0.0;
    for (int k = 0; k < E; k++) {
      const int j = list[k];
      ps->score[j] = score_of(ps, d, j);
      if (ps->score[j] < sigma) sigma = ps->score[j];
    }
    const double beta = sigma - efeas;
    if (m > 0) {
      if (phase == 1) {
        if ((st = sift_get_slack(env, sift, rowv.p, 0, m - 1))) return st;
      } else if ((st = lp_get_pi(env, sift->work_lp, rowv.p, 0, m - 1))) {
        return st;
      }
    }
    uint64_t work = 0;
    for (int r = 0; r < m; r++) {
      bool qualifies;
      if (phase == 1) {
        const double v = rowv.p[r], b = d->rhs[r];
        switch (d->sense[r]) {
          case 'L': qualifies = v >= b + efeas; break;
          case 'E': qualifies = std::fabs(v) >= b + efeas; break;
          case 'G':
            rowv.p[r] = -v;
            qualifies = -v <= b - efeas;
            break;
          default: qualifies = true; break;
        }
      } else {
        qualifies = std::fabs(rowv.p[r]) >= 1e-10;
      }
      if (!qualifies) continue;
      int best = -1;
      bool covered = false;
      for (int64_t q = sift->row_beg[r]; q < sift->row_beg[r + 1]; q++) {
        const int j = sift->row_ind[q];
        work++;
        if (j >= n || ps->score[j] == 0.0) continue;
        if (ps->score[j] < beta) {
          covered = true;
          break;
        }
        if (best < 0 || ps->score[j] < ps->score[best]) best = j;
      }
      if (!covered && best >= 0) ps->score[best] += beta;
    }
    detclock_charge(env_clock(env), 2 * work + (uint64_t)m + (uint64_t)n);
    sift_select_smallest(list, ps->score, E, K);
    E = K;
  }

  int Lp = 0;
  int *leave_list = list + (n - L);
  if (L >= 1) {
    Lp = (int)(0.9 * L);
    for (int k = 0; k < L; k++) ps->score[leave_list[k]] = score_of(ps, d, leave_list[k]);
    sift_select_smallest(leave_list, ps->score, L, Lp);
  }

  // Weight update.
  double theta = 1.0;
  for (int k = 0; k < E; k++) {
    const int j = list[k];
    const double g = phase == 1 ? ps->dj[j] + d->obj[j] : ps->dj[j];
    const double t = ps->weight[j] / (std::fabs(g) + ps->weight[j]);
    if (t < theta) theta = t;
  }
  for (int j = 0; j < n; j++) {
    double wj = (1.0 - theta) * ps->weight[j];
    if (sift->col_pos[j] >= 0) {
      wj += std::fabs(ps->dj[j]) * theta;
    } else {
      const double g = phase == 1 ? ps->dj[j] + d->obj[j] : ps->dj[j];
      const int cs = sift->col_state[j];
      const bool free_dir = (g < 0 && (cs == SIFT_AT_LOWER || cs == SIFT_FREE_ZERO)) ||
                            (g > 0 && (cs == SIFT_AT_UPPER || cs == SIFT_FREE_ZERO));
      wj += free_dir ? -std::fabs(g) * theta : std::fabs(g) * theta;
    }
    ps->weight[j] = wj > 1e-10 ? wj : 1e-10;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)n);

  if (Lp > 0 && (st = sift_delcols(env, sift, leave_list, Lp))) return st;
  if (E > 0 && (st = sift_addcols(env, sift, list, E))) return st;
  return sift_setmethod(env, sift, Mp);
}
