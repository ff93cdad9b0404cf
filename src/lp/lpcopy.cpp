// Copying whole linear data into an existing problem, and the names of the
// problem and of its objective.
//
// A copy is built in two phases.  First everything that can fail is done on
// the side: the checks, new arrays of the final capacities holding the new
// data, the name sets, growth of the arrays that survive the copy, and the
// change of the problem type.  Then the new arrays are put in place, which
// cannot fail.  So a failed copy leaves the problem, its start and its
// solution as they were.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "util/argcheck.h"
#include "util/cache.h"
#include "util/check.h"
#include "util/lputil.h"

// The problem-type change of the MIP data.  While it is not linked in, the
// copy drops column types, MIP data and quadratic data itself.
#pragma weak mip_chg_probtype

namespace {

constexpr int64_t INT32_LIMIT = 2147483647;
constexpr int64_t INT64_LIMIT = INT64_MAX;

double clamp_lb(double v) { return v < -LP_INFBOUND ? -LP_INFBOUND : v; }
double clamp_ub(double v) { return v > LP_INFBOUND ? LP_INFBOUND : v; }

// Bytes of the given names, each with its terminating NUL; -1 on overflow.
int64_t names_bytes(const char *const *names, int n) {
  if (!names) return 0;
  int64_t sum = 0;
  for (int i = 0; i < n; i++) {
    int64_t len = names[i] ? (int64_t)strlen(names[i]) + 1 : 1;
    if (sum > NAMESET_TEXT_LIMIT - len) return -1;
    sum += len;
  }
  return sum;
}

// A name set of the given capacity holding the n names (null or empty ones
// get default names).  Its text has room for the names plus 17 bytes for each
// slot not yet used, rounded up to a multiple of 4.
int make_names(klvenv *env, nameset **out, const char *const *names, int n, int capacity,
               int letter) {
  int64_t bytes = names_bytes(names, n);
  int64_t spare = (int64_t)(capacity - n) * 17;
  if (bytes < 0 || bytes > NAMESET_TEXT_LIMIT - spare - 4) return KLVERR_NO_MEMORY;
  int64_t text = (bytes + spare + 3) / 4 * 4;
  mem_allocator *a = env_allocator(env);
  int st = 0;
  nameset *s = nameset_create(a, capacity, text, letter, 0, &st);
  if (!s) return st ? st : KLVERR_NO_MEMORY;
  if ((st = nameset_add(a, s, n, names))) {
    nameset_free(a, &s);
    return st;
  }
  *out = s;
  return 0;
}

// Reallocates an array that survives the copy to a larger capacity; the
// block stays valid (and the problem consistent) when this fails.
template <class T> bool grow_kept(klvenv *env, T *&array, int64_t n) {
  if (!array) return true;
  T *p = (T *)env_realloc(env, array, (size_t)n * sizeof(T));
  if (!p) return false;
  array = p;
  return true;
}

// The new arrays of a copy; whatever is not handed to the problem is freed.
struct copy_arrays {
  klvenv *env;
  double *obj = nullptr, *rhs = nullptr, *lb = nullptr, *ub = nullptr, *rngval = nullptr;
  double *matval = nullptr;
  char *sense = nullptr;
  int64_t *matbeg = nullptr, *matend = nullptr;
  int *matcnt = nullptr, *matind = nullptr;
  nameset *colnames = nullptr, *rownames = nullptr;
  explicit copy_arrays(klvenv *e) : env(e) {}
  ~copy_arrays() {
    env_free_and_null(env, obj);
    env_free_and_null(env, rhs);
    env_free_and_null(env, lb);
    env_free_and_null(env, ub);
    env_free_and_null(env, rngval);
    env_free_and_null(env, matval);
    env_free_and_null(env, sense);
    env_free_and_null(env, matbeg);
    env_free_and_null(env, matend);
    env_free_and_null(env, matcnt);
    env_free_and_null(env, matind);
    nameset_free(env_allocator(env), &colnames);
    nameset_free(env_allocator(env), &rownames);
  }
  copy_arrays(const copy_arrays &) = delete;
  copy_arrays &operator=(const copy_arrays &) = delete;

  bool allocate(int colspace, int rowspace, int64_t nzspace, bool ranges) {
    obj = env_alloc_array<double>(env, colspace);
    lb = env_alloc_array<double>(env, colspace);
    ub = env_alloc_array<double>(env, colspace);
    matbeg = env_alloc_array<int64_t>(env, colspace);
    matend = env_alloc_array<int64_t>(env, colspace);
    matcnt = env_alloc_array<int>(env, colspace);
    rhs = env_alloc_array<double>(env, rowspace);
    sense = env_alloc_array<char>(env, rowspace);
    if (ranges) rngval = env_calloc_array<double>(env, rowspace);
    matind = env_alloc_array<int>(env, nzspace);
    matval = env_alloc_array<double>(env, nzspace);
    return obj && lb && ub && matbeg && matend && matcnt && rhs && sense && (rngval || !ranges) &&
           matind && matval;
  }
};

// Hands an array of the copy to the problem, freeing the problem's old one.
template <class T> void install(klvenv *env, T *&field, T *&fresh) {
  env_free_and_null(env, field);
  field = fresh;
  fresh = nullptr;
}

void install_names(klvenv *env, nameset *&field, nameset *&fresh) {
  nameset_free(env_allocator(env), &field);
  field = fresh;
  fresh = nullptr;
}

// Drops what a problem that becomes an LP loses: column types, MIP data and
// quadratic data.  Used while the problem-type change is not linked in.
void drop_to_lp(klvenv *env, klvlp *lp) {
  mip_ext_free(env, lp);
  mip_free_problem_data(env, lp);
  qp_free_data(env, lp);
  qcp_free_problem_constraints(env, lp);
  lp->probtype = LPTYPE_LP;
}

// The data checks, in their order.  Matrix structure is checked in any case
// (it decides where entries are read and stored); values, letters and
// repeats only when the data-check parameter asks for them.
int check_copy_data(klvenv *env, int ncols, int nrows, int objsen, const double *obj,
                    const double *rhs, const char *sense, const int64_t *matbeg,
                    const int *matcnt, const int *matind, const double *matval, const double *lb,
                    const double *ub, const double *rngval) {
  bool matrix = ncols > 0 && nrows > 0;
  if (!check_data_enabled(env))
    return matrix ? check_sparse_matrix_cnt_structure(env, CHECK_KIND_ROW, nrows, ncols, matbeg,
                                                      matcnt, matind)
                  : 0;
  int st = 0;
  if ((st = check_objsen(objsen)) || (st = check_doubles_finite(env, ncols, obj)) ||
      (st = check_doubles_finite(env, nrows, rhs)) || (st = check_senses(env, nrows, sense)) ||
      (st = check_range_values_given(env, nrows, sense, rngval)))
    return st;
  if (matrix && (st = check_sparse_matrix_cnt(env, CHECK_KIND_ROW, nrows, ncols, matbeg, matcnt,
                                              matind, matval)))
    return st;
  if ((st = check_doubles_nan(env, ncols, lb)) || (st = check_doubles_nan(env, ncols, ub)) ||
      (st = check_finite_values(env, nrows, rngval)))
    return st;
  return 0;
}

int64_t new_capacity(int64_t need, int64_t have, int64_t room, int64_t extra, int64_t limit) {
  if (need <= have) return have;
  return lp_grown_capacity(need, room, 0, extra, limit);
}

}  // namespace

int lp_copy_lp(klvenv *env, klvlp *lp, int ncols, int nrows, int objsen, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int *matcnt,
               const int *matind, const double *matval, const double *lb, const double *ub,
               const double *rngval, const char *const *colnames,
               const char *const *rownames) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (ncols < 0 || nrows < 0) return KLVERR_BAD_ARGUMENT;
  bool matrix = ncols > 0 && nrows > 0;
  if ((nrows > 0 && (!rhs || !sense)) || (ncols > 0 && (!obj || !lb || !ub)) ||
      (matrix && (!matbeg || !matcnt || !matind || !matval)))
    return KLVERR_NULL_POINTER;
  if ((st = check_copy_data(env, ncols, nrows, objsen, obj, rhs, sense, matbeg, matcnt, matind,
                            matval, lb, ub, rngval)))
    return st;
  // With the checks off the sign decides: negative maximizes, anything else minimizes.
  objsen = objsen < 0 ? -1 : 1;

  lp_data *d = lp->data;
  const bool node = lp_is_node_type(lp->probtype);
  int64_t nzend = matrix ? matbeg[ncols - 1] + matcnt[ncols - 1] : 0;
  int ranged = 0;
  for (int i = 0; i < nrows; i++)
    if (sense[i] == 'R') ranged++;
  if ((int64_t)ncols + ranged > INT32_LIMIT) return KLVERR_NO_MEMORY;
  // Capacities only grow; a short one becomes the need plus the room
  // parameter, or plus 100 columns or rows and 500 nonzeros.
  int64_t need_cols = ncols + ranged > 1 ? ncols + ranged : 1;
  int64_t need_rows = nrows > 1 ? nrows : 1;
  int64_t need_nzs = nzend + ranged > 1 ? nzend + ranged : 1;
  int colspace = (int)new_capacity(need_cols, d->colspace, param_int(env, 1047), 100, INT32_LIMIT);
  int rowspace = (int)new_capacity(need_rows, d->rowspace, param_int(env, 1046), 100, INT32_LIMIT);
  int64_t nzspace = new_capacity(need_nzs, d->nzspace, param_long(env, 1048), 500, INT64_LIMIT);

  // A node problem keeps its quadratic objective, which cannot lose columns.
  if (node && lp_has_qp_data(lp) && ncols < d->ncols) return KLVERR_UNSUPPORTED_OPERATION;

  // ---------------------------------------------------------------- on the side
  copy_arrays fresh(env);
  if (!fresh.allocate(colspace, rowspace, nzspace, rngval != nullptr)) return KLVERR_NO_MEMORY;
  if (colnames && (st = make_names(env, &fresh.colnames, colnames, ncols, colspace, 'x')))
    return st;
  if (rownames && (st = make_names(env, &fresh.rownames, rownames, nrows, rowspace, 'c')))
    return st;
  if (!d->pending && (st = cache_create(env, &d->pending, d->ncols, d->nrows))) return st;
  // Arrays that stay with the problem follow the new column capacity.
  if (colspace > d->colspace) {
    if (!grow_kept(env, d->lb_aux, colspace) || !grow_kept(env, d->ub_aux, colspace) ||
        (node && !grow_kept(env, d->ctype, colspace)))
      return KLVERR_NO_MEMORY;
    if (node && lp_has_qp_data(lp) && (st = qp_grow_columns(env, lp, colspace))) return st;
  }
  // The new data.
  uint64_t work = 0;
  for (int i = 0; i < nrows; i++) {
    fresh.rhs[i] = rhs[i];
    fresh.sense[i] = sense[i];
    if (fresh.rngval) fresh.rngval[i] = rngval[i];
  }
  work += 3 * (uint64_t)nrows;
  bool any_entry = false;
  for (int j = 0; j < ncols; j++) {
    fresh.obj[j] = obj[j];
    fresh.lb[j] = clamp_lb(lb[j]);
    fresh.ub[j] = clamp_ub(ub[j]);
    if (!matrix) {
      fresh.matbeg[j] = 0;
      fresh.matcnt[j] = 0;
      continue;
    }
    // Each column in its own range from its start; exact zeros are dropped
    // and leave free room before the next column.
    int64_t beg = matbeg[j], pos = beg;
    for (int64_t p = beg; p < beg + matcnt[j]; p++) {
      if (matval[p] == 0.0) continue;
      fresh.matind[pos] = matind[p];
      fresh.matval[pos] = matval[p];
      pos++;
    }
    fresh.matbeg[j] = beg;
    fresh.matcnt[j] = (int)(pos - beg);
    if (pos > beg) any_entry = true;
    work += 2 * (uint64_t)matcnt[j];
  }
  work += 5 * (uint64_t)ncols;
  detclock_charge(env_clock(env), work);

  // The problem type: every kind but the node types becomes an LP.
  if (!node) {
    if (mip_chg_probtype) {
      if (lp->probtype != LPTYPE_LP && (st = mip_chg_probtype(env, lp, LPTYPE_LP, nullptr)))
        return st;
      // Cut lists and sets an LP may still hold go with the old data.
      mip_free_problem_data(env, lp);
    }
  }

  // ---------------------------------------------------------------- in place
  if (!node && !mip_chg_probtype) drop_to_lp(env, lp);
  lp_discard_derived(env, lp, LPCHG_COPY);
  // Records tied to the old rows go with them.
  splx_disabled_rows_free(env, lp);
  if (rowspace > d->rowspace) {
    env_free_and_null(env, d->slack_row);
    env_free_and_null(env, d->slack_val);
  }
  install_names(env, d->colnames, fresh.colnames);
  install_names(env, d->rownames, fresh.rownames);
  install(env, d->obj, fresh.obj);
  install(env, d->lb, fresh.lb);
  install(env, d->ub, fresh.ub);
  install(env, d->matbeg, fresh.matbeg);
  install(env, d->matend, fresh.matend);
  install(env, d->matcnt, fresh.matcnt);
  install(env, d->matind, fresh.matind);
  install(env, d->matval, fresh.matval);
  install(env, d->rhs, fresh.rhs);
  install(env, d->sense, fresh.sense);
  install(env, d->rngval, fresh.rngval);
  d->colspace = colspace;
  d->rowspace = rowspace;
  d->nzspace = nzspace;
  int old_ncols = d->ncols;
  d->objsen = objsen;
  d->ncols = ncols;
  d->nrows = nrows;
  d->ncols_rng = d->ncols_slk = ncols;
  d->nint = 0;
  d->objoffset = 0.0;
  d->eta_cap = d->eta_cap2 = 1;
  splx_remove_artificials(lp);
  if (d->ctype)
    for (int j = 0; j < ncols; j++) d->ctype[j] = 'C';
  if (node && lp_has_qp_data(lp) && ncols > old_ncols) qp_add_cols(lp, ncols);
  lp_normalize_columns(env, lp);  // the ends array exists: cannot fail
  d->rng_pending = ranged;
  d->ncols_rng = ncols;
  lp_invalidate_slack_list(lp);
  cache_reset(env, d->pending);
  // A node problem keeps its type; any other takes the type of its data.
  if (!node) lp_set_type_from_data(lp);
  if (!any_entry) lp_drop_scaling(env, lp);
  return 0;
}

int lp_copy_objname(klvenv *env, klvlp *lp, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  if (!name) {
    env_free_and_null(env, d->objname);
    return 0;
  }
  size_t len = strlen(name);
  char *copy = (char *)env_alloc(env, len + 1);
  if (!copy) return KLVERR_NO_MEMORY;
  memcpy(copy, name, len + 1);
  env_free_and_null(env, d->objname);
  d->objname = copy;
  return 0;
}

int lp_chg_probname(klvenv *env, klvlp *lp, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  size_t len = name ? strlen(name) : 0;
  char *p = (char *)(d->name ? env_realloc(env, d->name, len + 1) : env_alloc(env, len + 1));
  if (!p) return KLVERR_NO_MEMORY;
  if (len) memcpy(p, name, len);
  p[len] = 0;
  d->name = p;
  return 0;
}
