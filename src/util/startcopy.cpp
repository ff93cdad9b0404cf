// Start, basis and norm copies.
#include "util/startcopy.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "presolve/presolve.h"
#include "util/argcheck.h"
#include "util/check.h"

// Services of presolve and postsolve (presolve/presolve.h).  While they are
// not linked in, a start whose missing half has to be computed cannot be
// copied (1811), and starts are not mirrored into a presolved problem.
#pragma weak lp_slack_from_x
#pragma weak lp_dj_from_pi
#pragma weak pre_crush_x
#pragma weak pre_crush_pi

namespace {

enum : int { BASIS_BASIC = 1 };

// Owned temporary array through the environment's allocator.
template <class T> struct temp_array {
  klvenv *env;
  T *data = nullptr;
  explicit temp_array(klvenv *e) : env(e) {}
  bool alloc(int64_t n) { return (data = env_alloc_array<T>(env, n)) != nullptr; }
  ~temp_array() { env_free_and_null(env, data); }
  temp_array(const temp_array &) = delete;
  temp_array &operator=(const temp_array &) = delete;
};

// Zero-filled array of cap entries holding a copy of the first n of src.
template <class T> T *new_copy(klvenv *env, int64_t cap, const T *src, int64_t n) {
  T *a = env_calloc_array<T>(env, cap < 1 ? 1 : cap);
  if (a && n > 0) std::memcpy(a, src, (size_t)n * sizeof(T));
  return a;
}

// Scale factors in force, or null for an unscaled problem.
const double *row_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->rowscale_act : nullptr;
}
const double *col_factors(const klvlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
}

// The four conversions of the storage convention, one value at a time.
// mul: the factor multiplies when storing (column primal, row dual); else it divides.
double to_stored(double v, const double *f, int64_t k, bool mul) {
  if (!f) return v;
  return mul ? v * f[k] : v / f[k];
}
double from_stored(double v, const double *f, int64_t k, bool mul) {
  if (!f) return v;
  return mul ? v / f[k] : v * f[k];
}

// Stores values in a fresh array: scaled, 'G' slacks negated (senses given),
// all negated when sign is -1.
double *store_values(klvenv *env, int64_t cap, const double *src, int64_t n, const double *f,
                     bool mul, const char *senses, double sign) {
  double *a = env_calloc_array<double>(env, cap < 1 ? 1 : cap);
  if (!a) return nullptr;
  for (int64_t k = 0; k < n; k++) {
    double v = to_stored(src[k], f, k, mul);
    if (senses && senses[k] == 'G') v = -v;
    a[k] = sign * v;
  }
  return a;
}

// Values from one problem's storage into another's (equal counts); no sign change.
double *restore_values(klvenv *env, int64_t cap, const double *src, int64_t n,
                       const double *from, const double *to, bool mul) {
  double *a = env_calloc_array<double>(env, cap < 1 ? 1 : cap);
  if (!a) return nullptr;
  for (int64_t k = 0; k < n; k++) a[k] = to_stored(from_stored(src[k], from, k, mul), to, k, mul);
  return a;
}

void notify(klvenv *env, klvlp *lp, int mode) {
  if (mode == STARTCOPY_NOTIFY_COPY) lp_discard_derived(env, lp, LPCHG_STARTCOPY);
  else if (mode == STARTCOPY_NOTIFY_INSTALL) lp_discard_derived(env, lp, LPCHG_STARTINSTALL);
}

// Both norm arrays of a pair, kept when both exist, otherwise made afresh.
template <class A, class B>
bool ensure_pair(klvenv *env, A *&a, int64_t acap, B *&b, int64_t bcap, int *count) {
  if (a && b) return true;
  env_free_and_null(env, a);
  env_free_and_null(env, b);
  *count = 0;
  a = env_calloc_array<A>(env, acap < 1 ? 1 : acap);
  b = env_calloc_array<B>(env, bcap < 1 ? 1 : bcap);
  if (a && b) return true;
  env_free_and_null(env, a);
  env_free_and_null(env, b);
  return false;
}

}  // namespace

int basis_copy_start_data(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                          const double *x, const double *slack, const double *dj,
                          const double *pi, int mode) {
  const bool basis = cstat && rstat;
  if (!basis && !x && !pi) return KLVERR_NULL_POINTER;
  if (int st = lp_new_warmstart(env, lp)) return st;
  lp_data *d = lp->data;
  lp_warmstart *ws = lp->warmstart;
  const int m = d->nrows, n = d->ncols;
  const bool checking = check_data_enabled(env);
  const double *rf = row_factors(lp), *cf = col_factors(lp);
  temp_array<double> computed_slack(env), computed_dj(env);
  int st = 0;

  if (basis) {
    if (checking && ((st = check_basis_status(env, m, rstat)) ||
                     (st = check_basis_status(env, n, cstat))))
      return st;
    ws->cstat = new_copy(env, d->colspace, cstat, n);
    ws->rstat = new_copy(env, d->rowspace, rstat, m);
    if (!ws->cstat || !ws->rstat) goto no_memory;
  }

  if (x) {
    if (!slack) {
      if (!lp_slack_from_x) return KLVERR_UNSUPPORTED_OPERATION;
      if (!computed_slack.alloc(m)) goto no_memory;
      if ((st = lp_slack_from_x(env, lp, x, computed_slack.data, 0))) return st;
      slack = computed_slack.data;
    }
    if (checking && ((st = check_doubles_finite(env, m, slack)) ||
                     (st = check_doubles_finite(env, n, x))))
      return st;
    ws->x = store_values(env, d->colspace, x, n, cf, true, nullptr, 1.0);
    ws->slack = store_values(env, d->rowspace, slack, m, rf, false, d->sense, 1.0);
    if (!ws->x || !ws->slack) goto no_memory;
  }

  if (pi) {
    if (!dj) {
      if (!lp_dj_from_pi) return KLVERR_UNSUPPORTED_OPERATION;
      if (!computed_dj.alloc(n)) goto no_memory;
      if ((st = lp_dj_from_pi(env, lp, pi, computed_dj.data))) return st;
      dj = computed_dj.data;
    }
    if (checking && ((st = check_doubles_finite(env, m, pi)) ||
                     (st = check_doubles_finite(env, n, dj))))
      return st;
    const double sign = d->objsen == -1 ? -1.0 : 1.0;
    ws->pi = store_values(env, d->rowspace, pi, m, rf, true, nullptr, sign);
    ws->dj = store_values(env, d->colspace, dj, n, cf, false, nullptr, sign);
    if (!ws->pi || !ws->dj) goto no_memory;
  }

  notify(env, lp, mode);
  return 0;

no_memory:
  lp_discard_warmstart(env, lp);
  return KLVERR_NO_MEMORY;
}

int basis_copy_start(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                     const double *x, const double *slack, const double *dj, const double *pi) {
  if (int st = problem_check(env, lp)) return st;

  // Mirror the column values and row duals into an active presolved problem.
  // Failures here only reset the presolve state.
  pre_record *pre = lp_has_presolve(lp) ? lp->presolve : nullptr;
  if (pre && pre->state != PRE_STATE_NONE && pre->presolved) {
    klvlp *red = pre->presolved;
    bool failed = false, mapped = false;
    temp_array<double> px(env), ppi(env);
    if (x) {
      failed = !pre_crush_x || !px.alloc(red->data->ncols) ||
               pre_crush_x(env, lp, x, px.data) != 0;
      mapped = !failed;
    }
    if (pi && !failed) {
      failed = !pre_crush_pi || !ppi.alloc(red->data->nrows) ||
               pre_crush_pi(env, lp, pi, ppi.data) != 0;
      mapped = !failed;
    }
    if (mapped && !failed)
      failed = basis_copy_start_data(env, red, nullptr, nullptr, px.data, nullptr, nullptr,
                                     ppi.data, STARTCOPY_NOTIFY_COPY) != 0;
    pre->state = failed ? PRE_STATE_NONE : PRE_STATE_KEEP;
  }

  const int st = basis_copy_start_data(env, lp, cstat, rstat, x, slack, dj, pi,
                                       STARTCOPY_NOTIFY_COPY);
  pre = lp_has_presolve(lp) ? lp->presolve : nullptr;
  if (pre && pre->state != PRE_STATE_NONE) {
    pre->state = PRE_STATE_VALID;
    if (st) pre_free_record(env, lp);
  }
  return st;
}

int basis_copy_base(klvenv *env, klvlp *lp, const int *cstat, const int *rstat) {
  if (int st = problem_check(env, lp)) return st;
  if (!cstat || !rstat) return KLVERR_NULL_POINTER;
  return basis_copy_start_data(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                               STARTCOPY_NOTIFY_COPY);
}

int basis_copy_base_dnorms(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                           const double *norms) {
  if (int st = problem_check(env, lp)) return st;
  if (!cstat || !rstat || !norms) return KLVERR_NULL_POINTER;
  if (int st = basis_copy_start_data(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr,
                                     STARTCOPY_NOTIFY_COPY))
    return st;

  const int m = lp->data->nrows, n = lp->data->ncols;
  temp_array<int> heads(env);
  if (!heads.alloc(m)) return KLVERR_NO_MEMORY;
  int k = 0;
  for (int j = 0; j < n; j++)
    if (cstat[j] == BASIS_BASIC) {
      if (k == m) return KLVERR_NO_BASIS;
      heads.data[k++] = j;
    }
  for (int i = 0; i < m; i++)
    if (rstat[i] == BASIS_BASIC) {
      if (k == m) return KLVERR_NO_BASIS;
      heads.data[k++] = -i - 1;
    }
  if (k != m) return KLVERR_NO_BASIS;
  if (check_data_enabled(env))
    if (int st = check_doubles_finite(env, m, norms)) return st;
  return basis_copy_dnorms(env, lp, norms, heads.data, m);
}

int basis_copy_dnorms(klvenv *env, klvlp *lp, const double *norms, const int *heads, int n) {
  lp_data *d = lp->data;
  if (n > d->nrows) return KLVERR_ARRAY_TOO_LONG;
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  if (!norms || !heads) return KLVERR_NULL_POINTER;
  // The heads name the variables whose data the simplex reads and writes.
  if (int st = check_index_between(env, CHECK_KIND_COL, -(int64_t)d->nrows - 1, d->ncols, n, heads))
    return st;
  if (!lp->warmstart)
    if (int st = lp_new_warmstart(env, lp)) return st;
  lp_warmstart *ws = lp->warmstart;
  if (!ensure_pair(env, ws->dnorm, d->rowspace, ws->dnorm_head, d->rowspace, &ws->ndnorm))
    return KLVERR_NO_MEMORY;
  ws->ndnorm = 0;
  if (n > 0) {
    std::memcpy(ws->dnorm, norms, (size_t)n * sizeof(double));
    std::memcpy(ws->dnorm_head, heads, (size_t)n * sizeof(int));
  }
  ws->ndnorm = n;
  lp_discard_derived(env, lp, LPCHG_DNORMS);
  return 0;
}

int basis_copy_pnorms(klvenv *env, klvlp *lp, const double *cnorms, const double *rnorms, int n) {
  lp_data *d = lp->data;
  if (n > d->ncols) return KLVERR_ARRAY_TOO_LONG;
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  if (!cnorms || !rnorms) return KLVERR_NULL_POINTER;
  if (!lp->warmstart)
    if (int st = lp_new_warmstart(env, lp)) return st;
  lp_warmstart *ws = lp->warmstart;
  if (!ensure_pair(env, ws->cpnorm, d->colspace, ws->rpnorm, d->rowspace, &ws->npnorm))
    return KLVERR_NO_MEMORY;
  ws->npnorm = 0;
  if (n > 0) std::memcpy(ws->cpnorm, cnorms, (size_t)n * sizeof(double));
  if (d->nrows > 0) std::memcpy(ws->rpnorm, rnorms, (size_t)d->nrows * sizeof(double));
  ws->npnorm = n;
  return 0;
}

int basis_copy_start_from(klvenv *env, klvlp *source, klvlp *target) {
  if (!lp_is_valid(source) || !lp_is_valid(target)) return KLVERR_NO_PROBLEM;
  if (!source->warmstart) return LPSTAT_NO_SOURCE_START;
  if (int st = problem_check(env, target)) return st;
  const lp_data *sd = source->data;
  lp_data *td = target->data;
  if (sd->nrows != td->nrows || sd->ncols != td->ncols) return LPSTAT_DIM_MISMATCH;
  const int m = td->nrows, n = td->ncols;
  // Read from the source's record before the target's is replaced (a problem
  // may be copied onto itself).
  const lp_warmstart *src = source->warmstart;
  const bool basis = lp_has_basis(source), primal = lp_has_primal_start(source),
             dual = lp_has_dual_start(source), dnorms = lp_has_dnorms(source),
             pnorms = lp_has_pnorms(source) && src->npnorm <= n;
  if (source == target) return 0;

  if (int st = lp_new_warmstart(env, target)) return st;
  lp_warmstart *ws = target->warmstart;
  const double *srf = row_factors(source), *scf = col_factors(source);
  const double *trf = row_factors(target), *tcf = col_factors(target);
  if (basis) {
    ws->cstat = new_copy(env, td->colspace, src->cstat, n);
    ws->rstat = new_copy(env, td->rowspace, src->rstat, m);
    if (!ws->cstat || !ws->rstat) goto no_memory;
  }
  if (primal) {
    ws->x = restore_values(env, td->colspace, src->x, n, scf, tcf, true);
    ws->slack = restore_values(env, td->rowspace, src->slack, m, srf, trf, false);
    if (!ws->x || !ws->slack) goto no_memory;
  }
  if (dual) {
    ws->pi = restore_values(env, td->rowspace, src->pi, m, srf, trf, true);
    ws->dj = restore_values(env, td->colspace, src->dj, n, scf, tcf, false);
    if (!ws->pi || !ws->dj) goto no_memory;
  }
  if (dnorms) basis_copy_dnorms(env, target, src->dnorm, src->dnorm_head, src->ndnorm);
  if (pnorms && ensure_pair(env, ws->cpnorm, td->colspace, ws->rpnorm, td->rowspace, &ws->npnorm)) {
    ws->npnorm = 0;
    if (src->npnorm > 0)
      std::memcpy(ws->cpnorm, src->cpnorm, (size_t)src->npnorm * sizeof(double));
    if (m > 0) std::memcpy(ws->rpnorm, src->rpnorm, (size_t)m * sizeof(double));
    ws->npnorm = src->npnorm;
  }
  lp_discard_derived(env, target, LPCHG_STARTCOPY);
  return 0;

no_memory:
  lp_discard_warmstart(env, target);
  return KLVERR_NO_MEMORY;
}
