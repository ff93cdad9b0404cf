// Priority orders of a mixed-integer problem: storing, reporting and
// generating one from the objective or the bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"
#include "util/argcheck.h"
#include "util/check.h"

namespace {

void order_release(klvenv *env, mip_order **holder) {
  if (!*holder) return;
  env_free_and_null(env, (*holder)->indices);
  env_free_and_null(env, (*holder)->priorities);
  env_free_and_null(env, (*holder)->directions);
  env_free_and_null(env, *holder);
}

int copy_ints(klvenv *env, int **out, const int *in, int n) {
  *out = nullptr;
  if (!in) return 0;
  *out = env_alloc_array<int>(env, n);
  if (!*out) return KLVERR_NO_MEMORY;
  std::memcpy(*out, in, sizeof(int) * (size_t)n);
  return 0;
}

bool scaled(const lp_data *d) { return d->scale_mode >= 0 && d->colscale; }

// Types 1 and 3: priorities by objective magnitude (per coefficient for 3).
void cost_priorities(const lp_data *d, const char *t, int type, int *prio, klvenv *env) {
  const int n = d->ncols;
  double *value = env_calloc_array<double>(env, n);
  int *sorted = env_alloc_array<int>(env, n);
  if (!value || !sorted) {
    env_free_and_null(env, value);
    env_free_and_null(env, sorted);
    return;
  }
  int k = 0;
  for (int j = 0; j < n; j++) {
    prio[j] = 0;
    sorted[j] = j;
    if (t[j] == 'C') continue;
    double c = d->obj ? d->obj[j] : 0.0;
    if (std::fabs(c) > 1e-10) {
      double v = std::fabs(c);
      if (scaled(d)) v *= d->colscale[j];
      if (type == 3) v = d->matcnt && d->matcnt[j] > 0 ? v / d->matcnt[j] : 0.0;
      value[j] = v;
      k++;
    }
  }
  if (k > 0) {
    std::stable_sort(sorted, sorted + n, [&](int a, int b) { return value[a] < value[b]; });
    double lo = value[sorted[0]], hi = value[sorted[n - 1]];
    double step = 0.25 * (hi - lo) / k;
    int level = 1, first = 1;
    double prev = 0;
    for (int i = 0; i < n; i++) {
      int j = sorted[i];
      if (t[j] == 'C') continue;
      if (!first && value[j] - prev > step) level++;
      first = 0;
      prio[j] = level;
      prev = value[j];
    }
    if (type == 3)
      for (int j = 0; j < n; j++)
        if (prio[j] != 0) prio[j] = level - prio[j] + 1;
  } else {
    for (int j = 0; j < n; j++)
      if (t[j] != 'C') prio[j] = 1;
  }
  detclock_charge(env_clock(env), (uint64_t)n * 4);
  env_free_and_null(env, value);
  env_free_and_null(env, sorted);
}

// Type 2: priorities by bound range.
void bound_priorities(const lp_data *d, const char *t, int *prio) {
  const int n = d->ncols;
  double R = 0;
  auto col_range = [&](int j) -> double {
    const char c = t[j];
    if (c == 'B' || c == 'S') return 1.0;
    if (c != 'I' && c != 'N') return 0.0;
    double l = d->lb[j], u = d->ub[j];
    if (l <= -1e20 || u >= 1e20) return 1e20;
    if (scaled(d)) {
      l /= d->colscale[j];
      u /= d->colscale[j];
    }
    if (l < -2.1e9) l = -1.05e9;
    if (u > 2.1e9) u = 1.05e9;
    return std::floor(u - l);
  };
  for (int j = 0; j < n; j++) {
    const char c = t[j];
    if (c != 'I' && c != 'N') continue;
    double r = col_range(j);
    if (r < 1e20 && r > R) R = r;
  }
  for (int j = 0; j < n; j++) {
    const char c = t[j];
    if (c == 'B' || c == 'S') {
      prio[j] = (int)(R + 2);
    } else if (c == 'I' || c == 'N') {
      double r = col_range(j);
      prio[j] = r < 1e17 ? (int)(R + 2 - r) : 1;
    } else {
      prio[j] = 0;
    }
  }
}

}  // namespace

int mip_copy_order(klvenv *env, klvlp *lp, int count, const int *indices, const int *priorities,
                   const int *directions) {
  int st = problem_check(env, lp);
  if (st) return st;
  if ((st = mip_ext_ensure(env, lp))) return st;
  order_release(env, &lp->mip->order);
  if (count == 0) return 0;
  if (!indices) return KLVERR_NULL_POINTER;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  const int n = lp->data->ncols;
  // The indices name the columns the order refers to: checked in any case.
  if (check_data_enabled(env)) {
    if ((st = check_index_list(env, CHECK_KIND_COL, n, count, indices))) return st;
    if ((st = check_priorities(env, priorities ? count : 0, priorities))) return st;
    if ((st = check_directions(env, directions ? count : 0, directions))) return st;
  } else if ((st = check_index_range(env, CHECK_KIND_COL, n, count, indices))) {
    return st;
  }
  mip_order *o = nullptr;
  if ((st = mip_order_create(env, &o))) return st;
  st = copy_ints(env, &o->indices, indices, count);
  if (!st) st = copy_ints(env, &o->priorities, priorities, count);
  if (!st) st = copy_ints(env, &o->directions, directions, count);
  if (st) {
    order_release(env, &o);
    return st;
  }
  o->count = count;
  lp->mip->order = o;
  detclock_charge(env_clock(env), (uint64_t)count);
  return 0;
}

int mip_order_generate(klvenv *env, klvlp *lp, int type, int *count, int **indices,
                       int **priorities, int **directions) {
  *count = 0;
  *indices = *priorities = *directions = nullptr;
  if (type < 1 || type > 3) return KLVERR_BAD_ARGUMENT;
  const lp_data *d = lp->data;
  const int n = d->ncols;
  char *t = env_alloc_array<char>(env, n);
  int *prio = env_alloc_array<int>(env, n);
  if (!t || !prio) {
    env_free_and_null(env, t);
    env_free_and_null(env, prio);
    return KLVERR_NO_MEMORY;
  }
  for (int j = 0; j < n; j++) t[j] = d->ctype ? d->ctype[j] : 'C';
  if (type != 2 && d->sos) {
    // Continuous SOS members count as non-continuous for the cost rule.
    const sos_store *s = d->sos;
    for (int64_t p = 0; p < s->begins[s->count]; p++)
      if (t[s->members[p]] == 'C') t[s->members[p]] = 'c';
  }
  if (type == 2) bound_priorities(d, t, prio);
  else cost_priorities(d, t, type, prio, env);
  int k = 0;
  for (int j = 0; j < n; j++)
    if (prio[j] != 0) k++;
  int *ind = env_alloc_array<int>(env, k);
  int *pr = env_alloc_array<int>(env, k);
  int *dir = env_calloc_array<int>(env, k);
  int st = 0;
  if (!ind || !pr || !dir) {
    st = KLVERR_NO_MEMORY;
    env_free_and_null(env, ind);
    env_free_and_null(env, pr);
    env_free_and_null(env, dir);
  } else {
    int w = 0;
    for (int j = 0; j < n; j++)
      if (prio[j] != 0) {
        ind[w] = j;
        pr[w++] = prio[j];
      }
    *count = k;
    *indices = ind;
    *priorities = pr;
    *directions = dir;
    if (param_int(env, KLV_PARAM_MIPDISPLAY) != 0)
      msg_printf(env, env->chan_results, "Generated priority order by %s",
                 type == 1   ? "decreasing cost.\n"
                 : type == 3 ? "increasing cost per coefficient count.\n"
                             : "increasing bound range.\n");
  }
  env_free_and_null(env, t);
  env_free_and_null(env, prio);
  detclock_charge(env_clock(env), (uint64_t)n);
  return st;
}

int mip_get_order(klvenv *env, klvlp *lp, int *count, int *indices, int *priorities,
                  int *directions, int space, int *surplus) {
  if (count) *count = 0;
  if (surplus) *surplus = 0;
  if (!lp_is_mip_type(lp)) return KLVERR_NOT_MIP;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!surplus) return KLVERR_NULL_POINTER;
  const mip_order *o = lp->mip ? lp->mip->order : nullptr;
  mip_order generated{};
  const int type = param_int(env, KLV_PARAM_MIPORDTYPE);
  if (!o) {
    if (type == 0) return KLVERR_NO_ORDER;
    st = mip_order_generate(env, lp, type, &generated.count, &generated.indices,
                            &generated.priorities, &generated.directions);
    if (st) return st;
    o = &generated;
  }
  *surplus = space - o->count;
  if (*surplus < 0) {
    st = KLVERR_NEGATIVE_SURPLUS;
  } else if (space > 0) {
    if (!indices || !count) {
      st = KLVERR_NULL_POINTER;
    } else {
      *count = o->count;
      std::memcpy(indices, o->indices, sizeof(int) * (size_t)o->count);
      for (int k = 0; k < o->count; k++) {
        if (priorities) priorities[k] = o->priorities ? o->priorities[k] : 0;
        if (directions) directions[k] = o->directions ? o->directions[k] : 0;
      }
    }
  }
  env_free_and_null(env, generated.indices);
  env_free_and_null(env, generated.priorities);
  env_free_and_null(env, generated.directions);
  return st;
}
