// The user-cut and lazy-constraint lists of a problem: extra rows on the
// problem's columns that a MIP solve uses as cuts or checks at candidate
// solutions.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/grow.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"
#include "util/argcheck.h"
#include "util/check.h"

namespace {

constexpr int CUT_NAME_BYTES = 17;

template <class T> int grow(klvenv *env, T *&array, int64_t n) {
  return env_grow_array(env, array, n > 0 ? n : 1) ? 0 : KLVERR_NO_MEMORY;
}

int check_rows(klvenv *env, const klvlp *lp, int count, int64_t nnz, const double *rhs,
               const char *sense, const int64_t *beg, const int *ind, const double *val) {
  const lp_data *d = lp->data;
  const int ncols = d->ncols;
  // Where entries are read and what the stored rows refer to: in any case.
  int st = check_sparse_matrix_structure(env, CHECK_KIND_COL, ncols, count, nnz, beg, ind);
  if (st || !check_data_enabled(env)) return st;
  if ((st = check_senses(env, count, sense))) return st;
  if ((st = check_doubles_finite(env, count, rhs))) return st;
  if ((st = check_sparse_matrix(env, CHECK_KIND_COL, ncols, count, nnz, beg, ind, val))) return st;
  for (int k = 0; k < count; k++)
    if (sense[k] == 'R') return error_report_args(env, KLVERR_BAD_SENSE, (long long)k);
  return 0;
}

int add_rows(klvenv *env, klvlp *lp, bool lazy, int count, int64_t nnz, const double *rhs,
             const char *sense, const int64_t *beg, const int *ind, const double *val,
             const char *const *names) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (lazy) lp_discard_derived(env, lp, LPCHG_ADDROWS);
  // Rows refer to the columns added so far, pending ones included.
  int st = problem_check(env, lp);
  if (st) return st;
  if (count == 0) return 0;
  if (!beg) return KLVERR_NULL_POINTER;
  if (count > 0 && nnz == beg[0]) return 0;
  lp_data *d = lp->data;
  return cut_append_rows(env, lp, lazy ? &d->lazycons : &d->usercuts, count, nnz, rhs, sense, beg,
                         ind, val, names, lazy ? 'l' : 'u');
}

int names_given(const char *const *names, int count) {
  if (!names) return 0;
  for (int k = 0; k < count; k++)
    if (names[k]) return 1;
  return 0;
}

}  // namespace

int cut_append_rows(klvenv *env, klvlp *lp, cut_list **slot, int count, int64_t nnz,
                    const double *rhs, const char *sense, const int64_t *beg, const int *ind,
                    const double *val, const char *const *names, int letter) {
  if (!rhs || !sense || !beg || !ind || !val) return KLVERR_NULL_POINTER;
  if (count < 0 || nnz < beg[0]) return KLVERR_BAD_ARGUMENT;
  int st = check_rows(env, lp, count, nnz, rhs, sense, beg, ind, val);
  if (st) return st;
  if (!*slot) {
    *slot = env_calloc_array<cut_list>(env, 1);
    if (!*slot) return KLVERR_NO_MEMORY;
  }
  cut_list *c = *slot;
  const int n = c->count;
  const int64_t m = n > 0 ? c->begins[n] : 0;
  const int64_t add = nnz - beg[0];
  if ((st = grow(env, c->rhs, (int64_t)n + count))) return st;
  if ((st = grow(env, c->sense, (int64_t)n + count))) return st;
  if ((st = grow(env, c->begins, (int64_t)n + count + 1))) return st;
  if ((st = grow(env, c->indices, m + add))) return st;
  if ((st = grow(env, c->values, m + add))) return st;
  if (n == 0) c->begins[0] = 0;
  std::memcpy(c->rhs + n, rhs, sizeof(double) * (size_t)count);
  std::memcpy(c->sense + n, sense, (size_t)count);
  if (add > 0) {
    std::memcpy(c->indices + m, ind + beg[0], sizeof(int) * (size_t)add);
    std::memcpy(c->values + m, val + beg[0], sizeof(double) * (size_t)add);
  }
  for (int k = 0; k < count; k++) c->begins[n + k] = m + beg[k] - beg[0];
  mem_allocator *a = env_allocator(env);
  if (c->names) {
    st = nameset_add(a, c->names, count, names);
  } else if (names_given(names, count)) {
    nameset *s = nameset_create(a, n + count, (int64_t)(n + count) * CUT_NAME_BYTES, letter, 0, &st);
    if (!s) return st ? st : KLVERR_NO_MEMORY;
    if (n > 0) st = nameset_add(a, s, n, nullptr);
    if (!st) st = nameset_add(a, s, count, names);
    if (st) nameset_free(a, &s);
    else c->names = s;
  }
  if (st) {
    if (c->names && nameset_count(c->names) > n) nameset_truncate(c->names, n);
    return st;
  }
  c->count = n + count;
  c->begins[c->count] = m + add;
  c->nnz = m + add;
  detclock_charge(env_clock(env), (uint64_t)count + (uint64_t)add);
  return 0;
}

int cut_add_user_cuts(klvenv *env, klvlp *lp, int count, int64_t nnz, const double *rhs,
                      const char *sense, const int64_t *beg, const int *ind, const double *val,
                      const char *const *names) {
  return add_rows(env, lp, false, count, nnz, rhs, sense, beg, ind, val, names);
}

int cut_add_lazy_constraints(klvenv *env, klvlp *lp, int count, int64_t nnz, const double *rhs,
                             const char *sense, const int64_t *beg, const int *ind,
                             const double *val, const char *const *names) {
  return add_rows(env, lp, true, count, nnz, rhs, sense, beg, ind, val, names);
}

int cut_num_user_cuts(const klvlp *lp) {
  return lp && lp->data && lp->data->usercuts ? lp->data->usercuts->count : 0;
}

int cut_num_lazy_constraints(const klvlp *lp) {
  return lp && lp->data && lp->data->lazycons ? lp->data->lazycons->count : 0;
}

void cut_free_user_cuts(klvenv *env, klvlp *lp) {
  if (lp_is_valid(lp)) cut_list_free(env, &lp->data->usercuts);
}

void cut_free_lazy_constraints(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return;
  lp_discard_derived(env, lp, LPCHG_DELROWS);
  cut_list_free(env, &lp->data->lazycons);
}

int cut_row_name(klvenv *env, klvlp *lp, bool lazy, char *buffer, int64_t size, int64_t *surplus,
                 int which) {
  (void)env;
  if (surplus) *surplus = 0;
  const cut_list *c = lazy ? lp->data->lazycons : lp->data->usercuts;
  const int n = c ? c->count : 0;
  if (which < 0 || which >= n) return KLVERR_INDEX_RANGE;
  if (!c->names) return KLVERR_NO_NAMES;
  if (size > 0 && !buffer) return KLVERR_NULL_POINTER;
  return nameset_copy_name(c->names, buffer, size, surplus, which);
}

void cut_rows_drop_small(cut_list *rows, double eps) {
  if (!rows) return;
  int64_t w = 0;
  for (int i = 0; i < rows->count; i++) {
    if (std::fabs(rows->rhs[i]) < eps) rows->rhs[i] = 0.0;
    const int64_t b = rows->begins[i], e = rows->begins[i + 1];
    rows->begins[i] = w;
    for (int64_t p = b; p < e; p++) {
      if (std::fabs(rows->values[p]) < eps) continue;
      rows->indices[w] = rows->indices[p];
      rows->values[w] = rows->values[p];
      w++;
    }
  }
  if (rows->begins) rows->begins[rows->count] = w;
  rows->nnz = w;
}
