// Generic callback: registration, the context operations and the invocation
// protocol.
//
// Values handed to the user are in the space of the user's problem.  The
// search may work on a presolved or node problem below the user's problem;
// vectors and rows then pass through the presolve levels between the two.
// This build carries no presolve levels and no MIP search records: where an
// operation needs one of them it answers KLVERR_UNSUPPORTED_OPERATION.
#include "env/cbctx.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "env/thread.h"
#include "lp/lp.h"
#include "util/argcheck.h"
#include "util/check.h"

// Objective value of a point of a problem (linear part with the unscaled
// coefficients plus the quadratic part), provided by the presolve and
// postsolve services; while they are not linked in, objectives of points
// cannot be computed.
double lp_objective_of_x(klvlp *lp, const double *x, detclock *clock) __attribute__((weak));

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBig = 1e75;

// Statuses of a stop asked by the callback.
constexpr int STAT_ABORT_USER = 13;
constexpr int MIP_ABORT_INFEAS = 114;

bool is_thread_context(int64_t id) {
  return id == KLV_CALLBACKCONTEXT_THREAD_UP || id == KLV_CALLBACKCONTEXT_THREAD_DOWN;
}

// True when the search works on the user's problem itself, so that vectors
// and rows need no mapping through presolve levels.
bool same_space(const klvcallbackcontext *ctx) {
  return !ctx->working_problem || ctx->working_problem == ctx->problem;
}

int user_ncols(const klvcallbackcontext *ctx) {
  return ctx->problem && lp_is_valid(ctx->problem) ? ctx->problem->data->ncols : 0;
}

int user_sense(const klvcallbackcontext *ctx) {
  return ctx->problem && lp_is_valid(ctx->problem) ? ctx->problem->data->objsen : 1;
}

// Range rule of the array queries: end < begin asks for nothing.
int range_rule(const klvcallbackcontext *ctx, const void *array, int begin, int end) {
  if (end < begin) return 0;
  if (begin < 0 || end >= user_ncols(ctx)) return KLVERR_INDEX_RANGE;
  if (!array) return KLVERR_NULL_POINTER;
  return 0;
}

void copy_range(double *out, const double *src, int begin, int end) {
  if (end >= begin) std::memcpy(out, src + begin, (size_t)(end - begin + 1) * sizeof(double));
}

// Objective of a point in the user's columns, computed once into *cache.
int point_objective(const klvcallbackcontext *ctx, const double *x, double *cache,
                    double *out) {
  if (std::isnan(*cache)) {
    if (!lp_objective_of_x || !ctx->problem) return KLVERR_UNSUPPORTED_OPERATION;
    *cache = lp_objective_of_x(ctx->problem, x, detclock_get_dummy());
  }
  *out = *cache;
  return 0;
}

// The checks common to the operations that take an environment from the
// context: the environment check, then the context itself.
int context_check(klvcallbackcontext *ctx) {
  if (int st = env_check(cb_context_env(ctx), nullptr)) return st;
  return ctx ? 0 : KLVERR_NULL_POINTER;
}

void list_append(cb_list *list, cb_link *item) {
  item->prev = list->tail;
  item->next = nullptr;
  if (list->tail)
    list->tail->next = item;
  else
    list->head = item;
  list->tail = item;
  list->count++;
}

cb_link *list_take_head(cb_list *list) {
  cb_link *item = list->head;
  if (!item) return nullptr;
  list->head = item->next;
  if (list->head)
    list->head->prev = nullptr;
  else
    list->tail = nullptr;
  list->count--;
  item->prev = item->next = nullptr;
  return item;
}

void free_list(klvenv *env, cb_list *list) {
  while (cb_link *item = list_take_head(list)) env_free(env, item);
  *list = cb_list{};
}

}  // namespace

// ---------------------------------------------------------------- registration

void cb_set_generic(klvlp *lp, KLVCALLBACKFUNC *fn, int64_t mask, void *handle) {
  lp->gcb_own.gcb_func = fn;
  lp->gcb_own.gcb_mask = fn ? mask : 0;
  lp->gcb_own.gcb_handle = handle;
}

void cb_get_generic(const klvlp *lp, int64_t *mask, KLVCALLBACKFUNC **fn, void **handle) {
  if (mask) *mask = lp->gcb_own.gcb_mask;
  if (fn) *fn = lp->gcb_own.gcb_func;
  if (handle) *handle = lp->gcb_own.gcb_handle;
}

// ---------------------------------------------------------------- information

klvenv *cb_context_env(const klvcallbackcontext *ctx) { return ctx ? ctx->env : nullptr; }

int cbctx_abort(klvcallbackcontext *ctx) {
  if (int st = env_check(cb_context_env(ctx), nullptr)) return st;
  ctx->abort_flag = 1;
  return 0;
}

int cbctx_get_info_long(klvcallbackcontext *ctx, int what, int64_t *out) {
  if (!ctx || !out) return KLVERR_NULL_POINTER;
  switch (what) {
    case KLVCALLBACKINFO_THREADID:
      // Outside an invocation the context has no environment and no thread.
      if (!ctx->env) return KLVERR_BAD_ARGUMENT;
      *out = thr_worker_index(ctx->env->current_worker);
      return 0;
    case KLVCALLBACKINFO_THREADS:
      *out = ctx->threads;
      return 0;
    case KLVCALLBACKINFO_NODECOUNT:
    case KLVCALLBACKINFO_ITCOUNT:
      if (is_thread_context(ctx->context_id)) return KLVERR_UNSUPPORTED_OPERATION;
      if (!ctx->worker_search && !ctx->search) {
        *out = 0;
        return 0;
      }
      // The counters are kept by the MIP search.
      return KLVERR_UNSUPPORTED_OPERATION;
    case KLVCALLBACKINFO_FEASIBLE:
      // Needs the search's incumbent store.
      return KLVERR_UNSUPPORTED_OPERATION;
    default:
      return KLVERR_BAD_ARGUMENT;
  }
}

int cbctx_get_info_int(klvcallbackcontext *ctx, int what, int *out) {
  if (!ctx || !out) return KLVERR_NULL_POINTER;
  int64_t v = 0;
  if (int st = cbctx_get_info_long(ctx, what, &v)) return st;
  return util_int64_to_int(v, out);
}

int cbctx_get_info_dbl(klvcallbackcontext *ctx, int what, double *out) {
  if (!ctx || !out) return KLVERR_NULL_POINTER;
  klvenv *env = ctx->env;
  switch (what) {
    case KLVCALLBACKINFO_TIME:
      if (!env) return KLVERR_BAD_ARGUMENT;
      return clock_get_time(env, out);
    case KLVCALLBACKINFO_DETTIME:
      if (!env) return KLVERR_UNSUPPORTED_OPERATION;
      if (env_clock(env) == detclock_get_dummy()) {
        *out = std::numeric_limits<double>::infinity();
        return 0;
      }
      return detclock_total_ticks(env, out);
    case KLVCALLBACKINFO_BEST_SOL:
      if (is_thread_context(ctx->context_id)) return KLVERR_UNSUPPORTED_OPERATION;
      if (!ctx->search) {
        *out = kBig * user_sense(ctx);
        return 0;
      }
      return KLVERR_UNSUPPORTED_OPERATION;  // the incumbent store of the search
    case KLVCALLBACKINFO_BEST_BND:
      if (is_thread_context(ctx->context_id)) return KLVERR_UNSUPPORTED_OPERATION;
      if (!ctx->search && !ctx->worker_search) {
        *out = -kBig * user_sense(ctx);
        return 0;
      }
      return KLVERR_UNSUPPORTED_OPERATION;  // the best-bound store of the search
    default:
      return KLVERR_BAD_ARGUMENT;
  }
}

// ---------------------------------------------------------------- candidate

static int candidate_record(klvcallbackcontext *ctx, cb_pending **rec) {
  if (ctx->context_id != KLV_CALLBACKCONTEXT_CANDIDATE || !ctx->context_record)
    return KLVERR_UNSUPPORTED_OPERATION;
  *rec = static_cast<cb_pending *>(ctx->context_record);
  return 0;
}

static int candidate_kind(klvcallbackcontext *ctx, int *out, bool want_ray) {
  if (int st = context_check(ctx)) return st;
  if (!out) return KLVERR_NULL_POINTER;
  cb_pending *rec = nullptr;
  if (int st = candidate_record(ctx, &rec)) return st;
  *out = (rec->ray != nullptr) == want_ray ? 1 : 0;
  return 0;
}

int cbctx_candidate_is_point(klvcallbackcontext *ctx, int *out) {
  return candidate_kind(ctx, out, false);
}
int cbctx_candidate_is_ray(klvcallbackcontext *ctx, int *out) {
  return candidate_kind(ctx, out, true);
}

int cbctx_get_candidate_point(klvcallbackcontext *ctx, double *x, int begin, int end,
                              double *obj) {
  if (int st = context_check(ctx)) return st;
  cb_pending *rec = nullptr;
  if (int st = candidate_record(ctx, &rec)) return st;
  if (rec->ray || !rec->values) return KLVERR_CAND_NOT_POINT;
  if (int st = range_rule(ctx, x, begin, end)) return st;
  detclock_pause_scope pause(ctx->env);
  copy_range(x, rec->values, begin, end);
  return obj ? point_objective(ctx, rec->values, &rec->cached_obj, obj) : 0;
}

int cbctx_get_candidate_ray(klvcallbackcontext *ctx, double *ray, int begin, int end) {
  if (int st = context_check(ctx)) return st;
  cb_pending *rec = nullptr;
  if (int st = candidate_record(ctx, &rec)) return st;
  if (!rec->ray) return KLVERR_CAND_NOT_RAY;
  if (int st = range_rule(ctx, ray, begin, end)) return st;
  klvenv *env = ctx->env;
  detclock_pause_scope pause(env);
  if (!rec->user_ray) {
    // The user-space ray is U(2r) - U(r) with U the affine map through the
    // presolve levels; without levels U is the identity.
    if (!same_space(ctx)) return KLVERR_UNSUPPORTED_OPERATION;
    int n = user_ncols(ctx);
    rec->user_ray = env_alloc_array<double>(env, n);
    if (!rec->user_ray) return KLVERR_NO_MEMORY;
    copy_range(rec->user_ray, rec->ray, 0, n - 1);
  }
  copy_range(ray, rec->user_ray, begin, end);
  return 0;
}

// ---------------------------------------------------------------- incumbent and relaxation

int cbctx_get_incumbent(klvcallbackcontext *ctx, double *x, int begin, int end, double *obj) {
  if (int st = context_check(ctx)) return st;
  if (!ctx->search) return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = range_rule(ctx, x, begin, end)) return st;
  // The incumbent lives in the search's incumbent store.
  return KLVERR_UNSUPPORTED_OPERATION;
}

int cbctx_get_relaxation_point(klvcallbackcontext *ctx, double *x, int begin, int end,
                               double *obj) {
  if (int st = context_check(ctx)) return st;
  if (ctx->context_id != KLV_CALLBACKCONTEXT_RELAXATION || !ctx->context_record)
    return KLVERR_UNSUPPORTED_OPERATION;
  auto *rec = static_cast<cb_relaxation *>(ctx->context_record);
  if (int st = range_rule(ctx, x, begin, end)) return st;
  klvenv *env = ctx->env;
  detclock_pause_scope pause(env);
  if (!rec->user_values) {
    if (!rec->values || !same_space(ctx)) return KLVERR_UNSUPPORTED_OPERATION;
    int n = user_ncols(ctx);
    rec->user_values = env_alloc_array<double>(env, n);
    if (!rec->user_values) return KLVERR_NO_MEMORY;
    copy_range(rec->user_values, rec->values, 0, n - 1);
  }
  copy_range(x, rec->user_values, begin, end);
  return obj ? point_objective(ctx, rec->user_values, &rec->cached_obj, obj) : 0;
}

// ---------------------------------------------------------------- bounds

static bool benders_in_use(const klvcallbackcontext *ctx) {
  if (param_int(ctx->env, KLV_PARAM_BENDERSSTRATEGY) > 0) return true;
  return ctx->problem && ctx->problem->benders;
}

// Global bounds of the search problem in the user's columns, cached in the
// context for the rest of the invocation.
static int global_bounds(klvcallbackcontext *ctx, double *out, int begin, int end, bool upper) {
  if (int st = context_check(ctx)) return st;
  if (is_thread_context(ctx->context_id) || benders_in_use(ctx))
    return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = range_rule(ctx, out, begin, end)) return st;
  klvenv *env = ctx->env;
  detclock_pause_scope pause(env);
  double *&cache = upper ? ctx->cached_global_ub : ctx->cached_global_lb;
  if (!cache) {
    // Mapping bounds through presolve levels needs the presolve records.
    if (!same_space(ctx)) return KLVERR_UNSUPPORTED_OPERATION;
    const klvlp *lp = ctx->problem;
    int n = user_ncols(ctx);
    cache = env_alloc_array<double>(env, n);
    if (!cache) return KLVERR_NO_MEMORY;
    const double *src = upper ? lp->data->ub : lp->data->lb;
    const double *scale = lp_is_scaled(lp) ? lp->data->colscale_act : nullptr;
    for (int j = 0; j < n; j++) {
      double v = src[j];
      if (scale && v > -LP_INFBOUND && v < LP_INFBOUND) v /= scale[j];
      cache[j] = v;
    }
  }
  copy_range(out, cache, begin, end);
  return 0;
}

int cbctx_get_global_lb(klvcallbackcontext *ctx, double *lb, int begin, int end) {
  return global_bounds(ctx, lb, begin, end, false);
}
int cbctx_get_global_ub(klvcallbackcontext *ctx, double *ub, int begin, int end) {
  return global_bounds(ctx, ub, begin, end, true);
}

static int local_bounds(klvcallbackcontext *ctx, double *out, int begin, int end) {
  if (int st = context_check(ctx)) return st;
  if (ctx->context_id != KLV_CALLBACKCONTEXT_RELAXATION) return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = range_rule(ctx, out, begin, end)) return st;
  // The node's bounds come from the node data of the MIP search.
  return KLVERR_UNSUPPORTED_OPERATION;
}

int cbctx_get_local_lb(klvcallbackcontext *ctx, double *lb, int begin, int end) {
  return local_bounds(ctx, lb, begin, end);
}
int cbctx_get_local_ub(klvcallbackcontext *ctx, double *ub, int begin, int end) {
  return local_bounds(ctx, ub, begin, end);
}

// ---------------------------------------------------------------- posted solutions

int cbctx_post_heur_soln(klvcallbackcontext *ctx, int cnt, const int *ind, const double *val,
                         double obj, int strategy) {
  if (int st = context_check(ctx)) return st;
  if (cnt < 0) return KLVERR_BAD_ARGUMENT;
  if (!ctx->solution_list) return KLVERR_UNSUPPORTED_OPERATION;
  if (cnt > 0 && (!ind || !val)) return KLVERR_NULL_POINTER;
  if (strategy != KLVCALLBACKSOLUTION_CHECKFEAS && strategy != KLVCALLBACKSOLUTION_PROPAGATE)
    return KLVERR_BAD_ARGUMENT;
  klvlp *lp = ctx->problem;
  if (!lp || !lp_is_valid(lp) || !lp_is_mip_type(lp)) return KLVERR_NOT_MIP;
  if (benders_in_use(ctx)) return KLVERR_UNSUPPORTED_OPERATION;
  klvenv *env = ctx->env;
  int n = lp->data->ncols;
  // The indices decide where the values are stored: always in range.
  if (int st = check_index_range(env, CHECK_KIND_COL, n, cnt, ind)) return st;
  if (check_data_enabled(env)) {
    if (int st = check_index_list(env, CHECK_KIND_COL, n, cnt, ind)) return st;
    if (int st = check_finite_values(env, cnt, val)) return st;
  }
  detclock_pause_scope pause(env);
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(cb_solution), 1}, {sizeof(double), n}}))
    return KLVERR_NO_MEMORY;
  auto *sol = (cb_solution *)env_alloc(env, size);
  if (!sol) return KLVERR_NO_MEMORY;
  *sol = cb_solution{};
  sol->values = (double *)((char *)sol + mem_round16(sizeof(cb_solution)));
  for (int j = 0; j < n; j++) sol->values[j] = kNaN;
  int set = 0;
  for (int k = 0; k < cnt; k++) {
    if (std::isnan(val[k])) continue;
    if (std::isnan(sol->values[ind[k]])) set++;
    sol->values[ind[k]] = val[k];
  }
  if (strategy == KLVCALLBACKSOLUTION_CHECKFEAS && set < n) {
    env_free(env, sol);
    return KLVERR_BAD_ARGUMENT;
  }
  sol->objective = obj;
  sol->strategy = strategy;
  sol->problem = lp;
  list_append(ctx->solution_list, &sol->link);
  return 0;
}

// ---------------------------------------------------------------- rows

namespace {

// Structural checks of a block of rows; row i takes begins[i] .. begins[i+1]-1,
// the last row up to nnz.
int check_rows(klvenv *env, int n, int rcnt, int64_t nnz, const int64_t *begins, const int *ind,
               const double *val) {
  for (int i = 0; i < rcnt; i++) {
    int64_t b = begins[i], e = i + 1 < rcnt ? begins[i + 1] : nnz;
    if (b < 0 || b > e || e > nnz) return KLVERR_INDEX_RANGE;
  }
  if (nnz == 0) return 0;
  if (int st = check_index_range(env, CHECK_KIND_COL, n, nnz - begins[0], ind + begins[0]))
    return st;
  if (check_data_enabled(env))
    return check_sparse_matrix(env, CHECK_KIND_COL, n, rcnt, nnz, begins, ind, val);
  return 0;
}

// Appends one row per entry to the list, in the working problem's columns.
int queue_rows(klvcallbackcontext *ctx, cb_list *list, int rcnt, int64_t nnz, const double *rhs,
               const char *sense, const int64_t *begins, const int *ind, const double *val,
               const int *purgeable, const int *local) {
  klvenv *env = ctx->env;
  // Rows given in the user's columns go into the presolved space through the
  // presolve levels.
  if (!same_space(ctx)) return KLVERR_UNSUPPORTED_OPERATION;
  detclock_pause_scope pause(env);
  for (int i = 0; i < rcnt; i++) {
    int64_t b = begins[i], e = i + 1 < rcnt ? begins[i + 1] : nnz;
    int64_t cnt = e - b;
    uint64_t size = 0;
    if (!mem_size_add(&size, {{sizeof(cb_row), 1}, {sizeof(int), cnt}, {sizeof(double), cnt}}))
      return KLVERR_NO_MEMORY;
    auto *row = (cb_row *)env_alloc(env, size);
    if (!row) return KLVERR_NO_MEMORY;
    *row = cb_row{};
    char *p = (char *)row + mem_round16(sizeof(cb_row));
    row->indices = (int *)p;
    row->values = (double *)(p + mem_round16((uint64_t)cnt * sizeof(int)));
    if (cnt > 0) {
      std::memcpy(row->indices, ind + b, (size_t)cnt * sizeof(int));
      std::memcpy(row->values, val + b, (size_t)cnt * sizeof(double));
    }
    row->nnz = (int)cnt;
    row->rhs = rhs[i];
    row->sense = sense[i];
    row->purgeable = purgeable ? purgeable[i] : 0;
    row->local = local ? local[i] : 0;
    list_append(list, &row->link);
  }
  return 0;
}

}  // namespace

int cbctx_add_user_cuts(klvcallbackcontext *ctx, int rcnt, int64_t nnz, const double *rhs,
                        const char *sense, const int64_t *begins, const int *ind,
                        const double *val, const int *purgeable, const int *local) {
  if (int st = context_check(ctx)) return st;
  if (rcnt < 0 || nnz < 0) return KLVERR_BAD_ARGUMENT;
  if (ctx->context_id != KLV_CALLBACKCONTEXT_RELAXATION || !ctx->context_record)
    return KLVERR_UNSUPPORTED_OPERATION;
  if (rcnt == 0) return 0;
  if (!rhs || !sense || !begins || !purgeable || !local) return KLVERR_NULL_POINTER;
  if (nnz > 0 && (!ind || !val)) return KLVERR_NULL_POINTER;
  if (int st = check_rows(ctx->env, user_ncols(ctx), rcnt, nnz, begins, ind, val)) return st;
  auto *rec = static_cast<cb_relaxation *>(ctx->context_record);
  return queue_rows(ctx, &rec->cuts, rcnt, nnz, rhs, sense, begins, ind, val, purgeable, local);
}

int cbctx_reject_candidate(klvcallbackcontext *ctx, int rcnt, int64_t nnz, const double *rhs,
                           const char *sense, const int64_t *begins, const int *ind,
                           const double *val) {
  if (int st = context_check(ctx)) return st;
  if (rcnt < 0 || nnz < 0) return KLVERR_BAD_ARGUMENT;
  cb_pending *rec = nullptr;
  if (int st = candidate_record(ctx, &rec)) return st;
  rec->rejected = 1;
  if (rcnt == 0) return 0;
  if (!rhs || !sense || !begins) return KLVERR_NULL_POINTER;
  if (nnz > 0 && (!ind || !val)) return KLVERR_NULL_POINTER;
  if (int st = check_rows(ctx->env, user_ncols(ctx), rcnt, nnz, begins, ind, val)) return st;
  return queue_rows(ctx, &rec->rejection_rows, rcnt, nnz, rhs, sense, begins, ind, val, nullptr,
                    nullptr);
}

// ---------------------------------------------------------------- invocation

namespace {

// Frees the caches an invocation filled; the context is idle afterwards.
void release_caches(klvenv *env, klvcallbackcontext *ctx) {
  ctx->context_id = 0;
  ctx->env = nullptr;
  env_free_and_null(env, ctx->cached_incumbent);
  env_free_and_null(env, ctx->cached_global_lb);
  env_free_and_null(env, ctx->cached_global_ub);
  ctx->cached_incumbent_obj = kNaN;
  ctx->abort_flag = 0;
}

// Calls the function: 1006 when it failed, 13 when it asked to abort, else 0.
int call(klvenv *env, KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx, int64_t id) {
  ctx->context_id = id;
  ctx->env = env;
  ctx->cached_incumbent_obj = kNaN;
  ctx->abort_flag = 0;
  int rc = fn(ctx, id, handle);
  int status = rc ? KLVERR_CALLBACK : ctx->abort_flag ? STAT_ABORT_USER : 0;
  release_caches(env, ctx);
  return status;
}

// The common protocol of the contexts with a search.
int invoke(klvenv *env, KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx, int64_t id,
           klvlp *working, void *node_data, void *record, cb_list *solutions,
           mip_search *search, mip_search *post_search, int mip) {
  ctx->working_problem = working;
  ctx->node_data = node_data;
  ctx->context_record = record;
  ctx->solution_list = solutions;
  ctx->search = search;
  int status = call(env, fn, handle, ctx, id);
  ctx->context_record = nullptr;
  ctx->solution_list = nullptr;
  ctx->search = nullptr;
  if (mip && status == STAT_ABORT_USER) {
    status = MIP_ABORT_INFEAS;
  } else if (status == 0 && post_search && solutions && solutions->count > 0) {
    // Posted solutions go to the incumbent store of the MIP search; they stay
    // on the list for the caller to drain.
    status = KLVERR_UNSUPPORTED_OPERATION;
  }
  ctx->working_problem = nullptr;
  ctx->node_data = nullptr;
  return status;
}

}  // namespace

int cb_invoke_thread_up(klvenv *env, KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                        int mip) {
  int status = call(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_THREAD_UP);
  return mip && status == STAT_ABORT_USER ? MIP_ABORT_INFEAS : status;
}

void cb_invoke_thread_down(klvenv *env, KLVCALLBACKFUNC *fn, void *handle,
                           klvcallbackcontext *ctx, int mip) {
  call(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_THREAD_DOWN);
}

int cb_invoke_thread_up_env(klvenv *env, klvlp *lp, int mip, int *status) {
  *status = 0;
  const lp_gcb_triple *rec = lp->gcb;
  if (!rec || !rec->gcb_func || !(rec->gcb_mask & KLV_CALLBACKCONTEXT_THREAD_UP)) return 0;
  int st = call(env, rec->gcb_func, rec->gcb_handle, &env->cbctx, KLV_CALLBACKCONTEXT_THREAD_UP);
  if (st != STAT_ABORT_USER) {
    *status = st;
    return 0;
  }
  if (!mip) {
    lp->solstat = STAT_ABORT_USER;
  } else if (!lp->mip) {
    lp->solstat = MIP_ABORT_INFEAS;
  } else {
    // Whether the search holds an incumbent (status 113) or not (114) is
    // known to the MIP search only.
    *status = KLVERR_UNSUPPORTED_OPERATION;
    return 0;
  }
  return 1;
}

int cb_invoke_local_progress(klvenv *env, klvlp *working, mip_search *post_search,
                             mip_search *search, KLVCALLBACKFUNC *fn, void *handle,
                             klvcallbackcontext *ctx, cb_list *solutions, int mip) {
  return invoke(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_LOCAL_PROGRESS, working, nullptr,
                solutions, solutions, search, post_search, mip);
}

int cb_invoke_global_progress(klvenv *env, klvlp *working, mip_search *post_search,
                              mip_search *search, KLVCALLBACKFUNC *fn, void *handle,
                              klvcallbackcontext *ctx, cb_list *solutions, int mip) {
  return invoke(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_GLOBAL_PROGRESS, working, nullptr,
                solutions, solutions, search, post_search, mip);
}

static int invoke_candidate(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                            KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                            cb_pending *rec, const double *x, const double *ray, int mip) {
  rec->values = x;
  rec->ray = ray;
  rec->user_ray = nullptr;
  rec->cached_obj = kNaN;
  rec->rejected = 0;
  int status = invoke(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_CANDIDATE, working, node_data,
                      rec, &rec->posted, search, search, mip);
  if (ray) {
    env_free_and_null(env, rec->user_ray);
    rec->values = nullptr;
    rec->ray = nullptr;
  }
  return status;
}

int cb_invoke_candidate(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                        KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                        cb_pending *rec, const double *x, int mip) {
  return invoke_candidate(env, working, search, node_data, fn, handle, ctx, rec, x, nullptr, mip);
}

int cb_invoke_candidate_ray(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                            KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                            cb_pending *rec, const double *ray, int mip) {
  return invoke_candidate(env, working, search, node_data, fn, handle, ctx, rec, nullptr, ray,
                          mip);
}

int cb_invoke_relaxation(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                         void *node_bounds, void *node_lp, KLVCALLBACKFUNC *fn, void *handle,
                         klvcallbackcontext *ctx, cb_relaxation *rec, const double *x, int mip) {
  rec->values = x;
  rec->user_values = nullptr;
  rec->cached_obj = kNaN;
  rec->node_bounds = node_bounds;
  rec->node_lp = node_lp;
  int status = invoke(env, fn, handle, ctx, KLV_CALLBACKCONTEXT_RELAXATION, working, node_data,
                      rec, &rec->posted, search, search, mip);
  env_free_and_null(env, rec->user_values);
  rec->values = nullptr;
  rec->node_bounds = nullptr;
  rec->node_lp = nullptr;
  return status;
}

// ---------------------------------------------------------------- draining

void cb_drain_list(klvenv *env, cb_list *list) {
  detclock_pause_scope pause(env);
  free_list(env, list);
}

void cb_drain_pending(klvenv *env, cb_pending *rec) {
  detclock_pause_scope pause(env);
  free_list(env, &rec->rejection_rows);
  free_list(env, &rec->posted);
  env_free_and_null(env, rec->user_ray);
  *rec = cb_pending{};
  rec->cached_obj = kNaN;
}

void cb_drain_relaxation(klvenv *env, cb_relaxation *rec) {
  detclock_pause_scope pause(env);
  free_list(env, &rec->posted);
  free_list(env, &rec->cuts);
  env_free_and_null(env, rec->user_values);
  *rec = cb_relaxation{};
  rec->cached_obj = kNaN;
}

// ---------------------------------------------------------------- copies

void cb_copy_env_context(klvenv *to, const klvenv *from) {
  const klvcallbackcontext &s = from->cbctx;
  klvcallbackcontext &d = to->cbctx;
  d = klvcallbackcontext{};
  d.reserved = s.reserved;
  d.problem = s.problem;
  d.threads = s.threads;
  d.search = s.search;
  d.worker_search = s.worker_search;
  d.cached_incumbent_obj = kNaN;
}

int cb_crush_solution(klvenv *env, klvlp *working, const cb_solution *sol, double *out) {
  if (!sol->problem || !lp_is_valid(sol->problem)) return KLVERR_NO_PROBLEM;
  // Without presolve levels the working problem is the user's problem.
  if (working && working != sol->problem) return KLVERR_UNSUPPORTED_OPERATION;
  std::memcpy(out, sol->values, (size_t)sol->problem->data->ncols * sizeof(double));
  return 0;
}
