// Problem data queries: counts, vectors of a range, matrix columns and rows,
// single coefficients, names and name look-ups, basis and norms, the counters
// of the simplex state, the diverging variable and basis gradients.  Values
// come back in the user's units also while the problem is held scaled.
#include <cstring>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "qp/qp.h"
#include "simplex/basis.h"
#include "util/cache.h"
#include "util/check.h"
#include "util/lputil.h"

#pragma weak basis_binv_acol
#pragma weak basis_get_head

namespace {

bool pending_nonempty(const lp_data *d) { return d->pending && !d->pending->empty; }

// Active scale factors, or null while the data is unscaled.
const double *row_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->rowscale_act : nullptr;
}
const double *col_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
}

// User value of a stored quantity.
double user_obj(const lp_data *d, const double *c, int j) { return c ? d->obj[j] * c[j] : d->obj[j]; }
double user_rhs(const lp_data *d, const double *r, int i) { return r ? d->rhs[i] * r[i] : d->rhs[i]; }
double user_lb(const lp_data *d, const double *c, int j) {
  double v = d->lb[j];
  return c && v > -LP_INFBOUND ? v / c[j] : v;
}
double user_ub(const lp_data *d, const double *c, int j) {
  double v = d->ub[j];
  return c && v < LP_INFBOUND ? v / c[j] : v;
}
double user_entry(const double *r, const double *c, int i, int j, double v) {
  return r ? v * r[i] * c[j] : v;
}
// The objective constant in the user's units (an objective factor of the
// quadratic code may be applied to it).
double user_objoffset(const klvlp *lp) {
  double v = lp->data->objoffset;
  return lp->objscale ? v * lp->objscale->applied : v;
}

enum class kind { rows, cols };

// Shared frame of the range getters: null output, up to date (always, or
// only with pending additions), range, then fill(k, item).
template <class T, class Fill>
int range_getter(klvenv *env, klvlp *lp, T *out, int begin, int end, const char *name, kind k,
                 bool always_check, Fill fill) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!out) return KLVERR_NULL_POINTER;
  if (always_check || pending_nonempty(lp->data)) {
    int st = problem_check(env, lp);
    if (st) return st;
  }
  const lp_data *d = lp->data;
  int n = k == kind::rows ? d->nrows : d->ncols;
  if (!range_check(env, name, begin, end, 0, n)) return KLVERR_INDEX_RANGE;
  for (int i = begin; i <= end; i++) out[i - begin] = fill(d, i);
  if (end >= begin) detclock_charge(env_clock(env), 3 * (uint64_t)(end - begin + 1));
  return 0;
}

// Copy of a name into a caller's buffer of bufspace bytes: characters while
// they fit, the terminator only when it fits too.
int copy_one_name(const char *name, char *buf, int64_t bufspace, int64_t *surplus) {
  int64_t len = (int64_t)strlen(name);
  if (bufspace > 0) {
    if (!buf || !surplus) return KLVERR_NULL_POINTER;
    memcpy(buf, name, (size_t)(len < bufspace ? len : bufspace));
    if (len < bufspace) buf[len] = 0;
  } else if (!surplus) {
    return KLVERR_NULL_POINTER;
  }
  *surplus = (bufspace > 0 ? bufspace : 0) - (len + 1);
  return *surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

// Environment, query resolution and up to date for the name getters.
int name_frame(klvenv *env, klvlp *lp, klvlp **work) {
  int st = env_check(env, lp);
  if (st) return st;
  *work = lp;
  if (!lp_resolve_query(lp, work)) return KLVERR_NO_PROBLEM;
  return problem_check(env, *work);
}

int range_names(klvenv *env, klvlp *lp, char **names, char *store,
                int64_t storespace, int64_t *surplus, int begin, int end, bool rows) {
  if (surplus) *surplus = 0;
  klvlp *w = nullptr;
  int st = name_frame(env, lp, &w);
  if (st) return st;
  const lp_data *d = w->data;
  int n = rows ? d->nrows : d->ncols;
  if (!range_check(env, rows ? "KLVgetrowname" : "KLVgetcolname", begin, end, 0, n))
    return KLVERR_INDEX_RANGE;
  const nameset *s = rows ? d->rownames : d->colnames;
  if (!s) return KLVERR_NO_NAMES;
  char dflt[NAMESET_DEFAULT_NAME_SIZE];
  if (storespace > 0) {
    if (!names || !store || !surplus) return KLVERR_NULL_POINTER;
  } else {
    if (!surplus) return KLVERR_NULL_POINTER;
    storespace = 0;
  }
  int64_t pos = 0;
  for (int i = begin; i <= end; i++) {
    const char *nm = nameset_get_or_default(s, i, dflt);
    int64_t len = (int64_t)strlen(nm) + 1;
    if (storespace > 0) {
      names[i - begin] = pos < storespace ? store + pos : nullptr;
      if (pos < storespace) {
        int64_t room = storespace - pos;
        memcpy(store + pos, nm, (size_t)(len < room ? len : room));
      }
    } else if (names) {
      names[i - begin] = nullptr;
    }
    pos += len;
  }
  if (end >= begin) detclock_charge(env_clock(env), 2 * (uint64_t)pos / 8 + (uint64_t)(end - begin + 1));
  *surplus = storespace - pos;
  return *surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int name_index(klvenv *env, klvlp *lp, const char *name, int *index, bool rows) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!name || !index) return KLVERR_NULL_POINTER;
  int st = problem_check(env, lp);
  if (st) return st;
  nameset *s = rows ? lp->data->rownames : lp->data->colnames;
  if (!s) return KLVERR_NAME_NOT_FOUND;
  if ((st = nameset_build_index(env_allocator(env), s))) return st;
  int i = nameset_find(s, name);
  if (i < 0) return KLVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

// Counter frame: resolve, up to date, then the condition on the solution.
template <class Need, class Read>
int64_t counter(klvenv *env, klvlp *lp, int *status, int missing, Need need, Read read) {
  if (status) *status = 0;
  klvlp *w = lp;
  int st = 0;
  if (!lp_resolve_query(lp, &w)) st = KLVERR_NO_PROBLEM;
  if (!st) st = problem_check(env, w);
  if (!st && !need(w)) st = missing;
  if (st) {
    if (status) *status = st;
    return 0;
  }
  return read(w);
}

bool simplex_or_barrier(const klvlp *lp) {
  return lp_has_simplex_soln(lp) || lp_has_qp_simplex_soln(lp) || lp_has_barrier_soln(lp);
}

}  // namespace

// ---------------------------------------------------------------- counts

int64_t lp_get_numrownz(klvenv *env, klvlp *lp, const int *rowflags) {
  if (!lp_is_valid(lp) || problem_check(env, lp)) return -1;
  const lp_data *d = lp->data;
  if (!rowflags) return 0;
  int64_t n = 0;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      if (i >= 0 && i < d->nrows && rowflags[i]) n++;
    }
    work += (uint64_t)d->matcnt[j];
  }
  detclock_charge(env_clock(env), 3 * work);
  return n;
}

// ---------------------------------------------------------------- vectors of a range

int lp_get_obj(klvenv *env, klvlp *lp, double *obj, int begin, int end) {
  const double *c = col_factors(lp);
  return range_getter(env, lp, obj, begin, end, "KLVgetobj", kind::cols, true,
                      [c](const lp_data *d, int j) { return user_obj(d, c, j); });
}

int lp_get_rhs(klvenv *env, klvlp *lp, double *rhs, int begin, int end) {
  return range_getter(env, lp, rhs, begin, end, "KLVgetrhs", kind::rows, false,
                      [lp](const lp_data *d, int i) { return user_rhs(d, row_factors(lp), i); });
}

int lp_get_sense(klvenv *env, klvlp *lp, char *sense, int begin, int end) {
  return range_getter(env, lp, sense, begin, end, "KLVgetsense", kind::rows, false,
                      [](const lp_data *d, int i) { return d->sense[i]; });
}

int lp_get_lb(klvenv *env, klvlp *lp, double *lb, int begin, int end) {
  return range_getter(env, lp, lb, begin, end, "KLVgetlb", kind::cols, true,
                      [lp](const lp_data *d, int j) { return user_lb(d, col_factors(lp), j); });
}

int lp_get_ub(klvenv *env, klvlp *lp, double *ub, int begin, int end) {
  return range_getter(env, lp, ub, begin, end, "KLVgetub", kind::cols, true,
                      [lp](const lp_data *d, int j) { return user_ub(d, col_factors(lp), j); });
}

int lp_get_rngval(klvenv *env, klvlp *lp, double *rngval, int begin, int end) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!rngval) return KLVERR_NULL_POINTER;
  if (pending_nonempty(lp->data)) {
    int st = problem_check(env, lp);
    if (st) return st;
  }
  const lp_data *d = lp->data;
  if (end < begin) return 0;
  // The caller has checked the range against the count it shows; the arrays
  // are read only inside the stored rows.
  if (begin < 0 || end >= d->nrows) return KLVERR_INDEX_RANGE;
  for (int i = begin; i <= end; i++) rngval[i - begin] = d->rngval ? d->rngval[i] : 0.0;
  detclock_charge(env_clock(env), 2 * (uint64_t)(end - begin + 1));
  return 0;
}

int lp_get_objoffset(klvenv *env, klvlp *lp, double *offset) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!offset) return KLVERR_NULL_POINTER;
  int st = problem_check(env, lp);
  if (st) return st;
  *offset = user_objoffset(lp);
  return 0;
}

// ---------------------------------------------------------------- matrix columns and rows

int lp_get_cols(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *cmatbeg, int *cmatind,
                double *cmatval, int64_t cmatspace, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  const lp_data *d = lp->data;
  if (end >= begin && (begin < 0 || end >= d->ncols)) return KLVERR_INDEX_RANGE;
  const double *r = row_factors(lp), *c = col_factors(lp);
  if (cmatspace == 0 && surplus) {
    int64_t need = 0;
    for (int j = begin; j <= end; j++) {
      need += d->matcnt[j];
      if (cmatbeg) cmatbeg[j - begin] = 0;
    }
    *surplus = -need;
    return need > 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
  }
  if (!nzcnt || !cmatbeg || !cmatind || !cmatval || !surplus) return KLVERR_NULL_POINTER;
  int64_t p = 0;
  for (int j = begin; j <= end; j++) {
    cmatbeg[j - begin] = p;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++, p++) {
      if (p >= cmatspace) continue;
      int i = d->matind[k];
      cmatind[p] = i;
      cmatval[p] = user_entry(r, c, i, j, d->matval[k]);
    }
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)p + (uint64_t)(end >= begin ? end - begin + 1 : 0));
  *surplus = cmatspace - p;
  *nzcnt = *surplus < 0 ? (cmatspace > 0 ? cmatspace : 0) : p;
  return *surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int lp_get_rows(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *rmatbeg, int *rmatind,
                double *rmatval, int64_t rmatspace, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  const lp_data *d = lp->data;
  if (end >= begin && (begin < 0 || end >= d->nrows)) return KLVERR_INDEX_RANGE;
  const double *r = row_factors(lp), *c = col_factors(lp);
  const bool single = begin == end;
  auto in_range = [&](int i) { return i >= begin && i <= end; };
  // The first entry of column j in the single row, or -1.
  auto single_entry = [&](int j) -> int64_t {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      if (d->matind[k] == begin) return k;
    return -1;
  };
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; j++) work += (uint64_t)d->matcnt[j];
  detclock_charge(env_clock(env), 3 * work);
  if (end < begin) {
    if (rmatspace == 0 && surplus) return 0;
    if (!nzcnt || !rmatbeg || !rmatind || !rmatval || !surplus) return KLVERR_NULL_POINTER;
    *surplus = rmatspace;
    return 0;
  }
  if (rmatspace == 0 && surplus) {
    int64_t need = 0;
    for (int j = 0; j < d->ncols; j++) {
      if (single) {
        if (single_entry(j) >= 0) need++;
        continue;
      }
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (in_range(d->matind[k])) need++;
    }
    if (rmatbeg)
      for (int i = begin; i <= end; i++) rmatbeg[i - begin] = 0;
    *surplus = -need;
    return need > 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
  }
  if (!nzcnt || !rmatbeg || !rmatind || !rmatval || !surplus) return KLVERR_NULL_POINTER;
  int64_t a = 0;
  if (single) {
    for (int j = 0; j < d->ncols; j++)
      if (single_entry(j) >= 0) a++;
    if (a <= rmatspace) {
      int64_t p = 0;
      for (int j = 0; j < d->ncols; j++) {
        int64_t k = single_entry(j);
        if (k < 0) continue;
        rmatind[p] = j;
        rmatval[p] = user_entry(r, c, begin, j, d->matval[k]);
        p++;
      }
      rmatbeg[0] = 0;
    }
  } else {
    const int n = end - begin + 1;
    for (int k = 0; k < n; k++) rmatbeg[k] = 0;
    for (int j = 0; j < d->ncols; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (in_range(d->matind[k])) rmatbeg[d->matind[k] - begin]++;
    for (int k = 0; k < n; k++) {
      int64_t cnt = rmatbeg[k];
      rmatbeg[k] = a;
      a += cnt;
    }
    if (a <= rmatspace) {
      // rmatbeg[k] is the next free position of row begin + k.
      for (int j = 0; j < d->ncols; j++)
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
          int i = d->matind[k];
          if (!in_range(i)) continue;
          int64_t p = rmatbeg[i - begin]++;
          rmatind[p] = j;
          rmatval[p] = user_entry(r, c, i, j, d->matval[k]);
        }
      for (int k = n - 1; k > 0; k--) rmatbeg[k] = rmatbeg[k - 1];
      rmatbeg[0] = 0;
    }
  }
  *surplus = rmatspace - a;
  *nzcnt = *surplus < 0 ? (rmatspace > 0 ? rmatspace : 0) : a;
  return *surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int lp_get_coef(klvenv *env, klvlp *lp, int i, int j, double *value) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!value) return KLVERR_NULL_POINTER;
  int st = problem_check(env, lp);
  if (st) return st;
  const lp_data *d = lp->data;
  if (i < -1 || i >= d->nrows || j < -2 || j >= d->ncols) return KLVERR_INDEX_RANGE;
  const double *r = row_factors(lp), *c = col_factors(lp);
  if (i == -1) {
    if (j == -2) return KLVERR_INDEX_RANGE;
    *value = j == -1 ? user_objoffset(lp) : user_obj(d, c, j);
    return 0;
  }
  if (j == -1) {
    *value = user_rhs(d, r, i);
  } else if (j == -2) {
    *value = d->rngval ? d->rngval[i] : 0.0;
  } else {
    int found = 0;
    int64_t pos = 0;
    lp_col_find_row(d, i, j, &found, &pos, env_clock(env));
    *value = found ? user_entry(r, c, i, j, d->matval[pos]) : 0.0;
  }
  return 0;
}

// ---------------------------------------------------------------- names

int lp_get_probname(klvenv *env, klvlp *lp, char *buf, int64_t bufspace, int64_t *surplus) {
  if (surplus) *surplus = 0;
  if (buf && bufspace > 0) buf[0] = 0;
  klvlp *w = nullptr;
  int st = name_frame(env, lp, &w);
  if (st) return st;
  const char *name = w->data->name;
  if (!name || !*name) {
    if (!surplus) return KLVERR_NULL_POINTER;
    if (bufspace > 0) {
      *surplus = bufspace;
      return KLVERR_NO_NAMES;
    }
    *surplus = 0;
    return KLVERR_NEGATIVE_SURPLUS;
  }
  return copy_one_name(name, buf, bufspace, surplus);
}

int lp_get_objname(klvenv *env, klvlp *lp, char *buf, int64_t bufspace, int64_t *surplus) {
  if (surplus) *surplus = 0;
  if (buf && bufspace > 0) buf[0] = 0;
  klvlp *w = nullptr;
  int st = name_frame(env, lp, &w);
  if (st) return st;
  const char *name = w->data->objname;
  if (!name) return KLVERR_NO_NAMES;
  return copy_one_name(name, buf, bufspace, surplus);
}

int lp_get_colname(klvenv *env, klvlp *lp, char **names, char *store, int64_t storespace,
                   int64_t *surplus, int begin, int end) {
  return range_names(env, lp, names, store, storespace, surplus, begin, end, false);
}

int lp_get_rowname(klvenv *env, klvlp *lp, char **names, char *store, int64_t storespace,
                   int64_t *surplus, int begin, int end) {
  return range_names(env, lp, names, store, storespace, surplus, begin, end, true);
}

int lp_get_colindex(klvenv *env, klvlp *lp, const char *name, int *index) {
  return name_index(env, lp, name, index, false);
}

int lp_get_rowindex(klvenv *env, klvlp *lp, const char *name, int *index) {
  return name_index(env, lp, name, index, true);
}

// ---------------------------------------------------------------- basis and norms

int lp_get_base(klvenv *env, klvlp *lp, int *cstat, int *rstat) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_basis(lp)) return KLVERR_NO_BASIS;
  const lp_data *d = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  if (cstat) memcpy(cstat, ws->cstat, sizeof(int) * (size_t)d->ncols);
  if (rstat) memcpy(rstat, ws->rstat, sizeof(int) * (size_t)d->nrows);
  detclock_charge(env_clock(env), 2 * ((uint64_t)d->ncols + (uint64_t)d->nrows));
  return 0;
}

int lp_get_basednorms(klvenv *env, klvlp *lp, int *cstat, int *rstat, double *dnorm) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_basis(lp)) return KLVERR_NO_BASIS;
  const lp_data *d = lp->data;
  const lp_warmstart *ws = lp->warmstart;
  const int n = d->ncols, m = d->nrows;
  if (dnorm && (ws->ndnorm != m || !ws->dnorm || !ws->dnorm_head)) return KLVERR_NO_NORMS;
  if (cstat) memcpy(cstat, ws->cstat, sizeof(int) * (size_t)n);
  if (rstat) memcpy(rstat, ws->rstat, sizeof(int) * (size_t)m);
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)m));
  if (!dnorm) return 0;
  int *map = env_alloc_array<int>(env, (int64_t)n + m > 0 ? (int64_t)n + m : 1);
  if (!map) return KLVERR_NO_MEMORY;
  for (int64_t k = 0; k < (int64_t)n + m; k++) map[k] = -1;
  for (int i = 0; i < m; i++) {
    int h = ws->dnorm_head[i];
    int64_t slot = h >= 0 ? h : (int64_t)n - h - 1;
    if (slot >= 0 && slot < (int64_t)n + m) map[slot] = i;
  }
  int written = 0;
  st = 0;
  auto take = [&](int64_t slot) {
    if (map[slot] < 0 || written >= m) return false;
    dnorm[written++] = ws->dnorm[map[slot]];
    return true;
  };
  for (int j = 0; j < n && !st; j++)
    if (ws->cstat[j] == KLV_BASIC && !take(j)) st = KLVERR_NO_BASIS;
  for (int i = 0; i < m && !st; i++)
    if (ws->rstat[i] == KLV_BASIC && !take((int64_t)n + i)) st = KLVERR_NO_BASIS;
  if (!st && written < m) st = KLVERR_NO_BASIS;
  detclock_charge(env_clock(env), 3 * ((uint64_t)n + (uint64_t)m));
  env_free_and_null(env, map);
  return st;
}

int lp_get_dnorms(klvenv *env, klvlp *lp, double *norm, int *head, int *len) {
  if (len) *len = 0;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_dnorms(lp)) return KLVERR_NO_NORMS;
  const lp_warmstart *ws = lp->warmstart;
  int k = ws->ndnorm;
  if (k < 0 || k > lp->data->rowspace) return KLVERR_NO_NORMS;
  if (len) *len = k;
  if (norm) memcpy(norm, ws->dnorm, sizeof(double) * (size_t)k);
  if (head) memcpy(head, ws->dnorm_head, sizeof(int) * (size_t)k);
  detclock_charge(env_clock(env), 4 * (uint64_t)k);
  return 0;
}

int lp_get_pnorms(klvenv *env, klvlp *lp, double *cnorm, double *rnorm, int *len) {
  if (len) *len = 0;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_pnorms(lp)) return KLVERR_NO_NORMS;
  const lp_warmstart *ws = lp->warmstart;
  int k = ws->npnorm;
  if (k < 0 || k > lp->data->colspace) return KLVERR_NO_NORMS;
  if (len) *len = k;
  if (cnorm) memcpy(cnorm, ws->cpnorm, sizeof(double) * (size_t)k);
  if (rnorm) memcpy(rnorm, ws->rpnorm, sizeof(double) * (size_t)lp->data->nrows);
  detclock_charge(env_clock(env), 2 * ((uint64_t)k + (uint64_t)lp->data->nrows));
  return 0;
}

int lp_can_get_base(klvenv *env, klvlp *lp, int *status) {
  int st = env_check(env, lp);
  if (status) *status = st;
  if (st) return 0;
  return lp_has_basis(lp) ? 1 : 0;
}

// ---------------------------------------------------------------- counters

int64_t lp_get_itcnt(klvenv *env, klvlp *lp, int *status) {
  return counter(env, lp, status, KLVERR_NO_SOLN, simplex_or_barrier,
                 [](const klvlp *w) { return w->splx->itcnt; });
}

int64_t lp_get_baritcnt(klvenv *env, klvlp *lp, int *status) {
  return counter(env, lp, status, KLVERR_NO_SOLN, simplex_or_barrier,
                 [](const klvlp *w) { return w->splx->baritcnt; });
}

int64_t lp_get_phase1cnt(klvenv *env, klvlp *lp, int *status) {
  return counter(
      env, lp, status, KLVERR_NO_SOLN,
      [](const klvlp *w) { return lp_has_simplex_soln(w) || lp_has_qp_simplex_soln(w); },
      [](const klvlp *w) { return w->splx->phase1cnt; });
}

int64_t lp_get_splx_counter(klvenv *env, klvlp *lp, int which, int *status) {
  auto read = [which](const klvlp *w) -> int64_t {
    const splx_state *s = w->splx;
    switch (which) {
      case 0: return s->siftitcnt;
      case 1: return s->siftphase1cnt;
      default: return which >= 2 && which <= 5 ? s->cross_counts[which - 2] : 0;
    }
  };
  if (which == 0 || which == 1)
    return counter(env, lp, status, KLVERR_NO_SOLN,
                   [](const klvlp *w) { return lp_has_splx_state(w); }, read);
  return counter(
      env, lp, status, KLVERR_NO_SOLN,
      [](const klvlp *w) { return lp_has_simplex_soln(w) || lp_has_barrier_soln(w); }, read);
}

int lp_get_psbcnt(klvenv *env, klvlp *lp, int *status) {
  return (int)counter(env, lp, status, KLVERR_SBASE_INCOMPAT, lp_has_primal_superbasics,
                      [](const klvlp *w) { return (int64_t)w->splx->psuper.size; });
}

int lp_get_dsbcnt(klvenv *env, klvlp *lp, int *status) {
  return (int)counter(env, lp, status, KLVERR_SBASE_INCOMPAT, lp_has_dual_superbasics,
                      [](const klvlp *w) { return (int64_t)w->splx->dsuper.size; });
}

// ---------------------------------------------------------------- diverging variable, gradient

int lp_get_ijdiv(klvenv *env, klvlp *lp, int *idiv, int *jdiv) {
  if (idiv) *idiv = -1;
  if (jdiv) *jdiv = -1;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!lp_has_simplex_soln_stat(lp)) return KLVERR_NO_SOLN;
  const splx_state *s = lp->splx;
  if (s->method == SPLX_METHOD_PRIMAL && lp->solstat != KLV_STAT_UNBOUNDED)
    return KLVERR_NOT_UNBOUNDED;
  if (s->method == SPLX_METHOD_DUAL && lp->solstat != KLV_STAT_INFEASIBLE)
    return KLVERR_NOT_DUAL_UNBOUNDED;
  if (!idiv || !jdiv) return KLVERR_NULL_POINTER;
  const lp_data *d = lp->data;
  // The simplex keeps the diverging variable in matrix column numbering.
  int v = s->ray;
  if (v < 0) return KLVERR_NO_SOLN;
  if (v < d->ncols) {
    *jdiv = v;
  } else if (v < d->ncols_rng) {
    if (d->matcnt[v] < 1) return KLVERR_NO_SOLN;
    *idiv = d->matind[d->matbeg[v]];
  } else if (v - d->ncols_rng < d->ncols_slk - d->ncols_rng && d->slack_row) {
    *idiv = d->slack_row[v - d->ncols_rng];
  } else {
    return KLVERR_NO_SOLN;
  }
  return 0;
}

int lp_get_grad(klvenv *env, klvlp *lp, int j, int *head, double *y) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (y) {
    if (!basis_binv_acol) return KLVERR_UNSUPPORTED_OPERATION;
    int st = basis_binv_acol(env, lp, j, y, "KLVgetgrad");
    if (st) return st;
  }
  if (head) {
    if (!basis_get_head) return KLVERR_UNSUPPORTED_OPERATION;
    return basis_get_head(env, lp, head, nullptr);
  }
  return 0;
}
