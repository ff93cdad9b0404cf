// Argument and data checks.
#include "util/argcheck.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "util/sort.h"

// Provided by the general-constraint subsystem (mip/gcstore.h).  While that is
// not linked in, groups cannot be checked (1811).
#pragma weak gc_count_by_kind

namespace {

// Position of the first entry that `ok` refuses, or -1.
template <class T, class Ok> int64_t first_refused(int64_t n, const T *a, Ok ok) {
  for (int64_t i = 0; i < n; i++)
    if (!ok(a[i])) return i;
  return -1;
}

// A check of one array whose refusal prints the code's line with the position.
template <class T, class Ok>
int check_entries(klvenv *env, int code, int64_t n, const T *a, Ok ok) {
  if (!a) return 0;
  const int64_t p = first_refused(n, a, ok);
  return p < 0 ? 0 : error_report_args(env, code, (long long)p);
}

bool is_finite_value(double x) { return x >= -DBL_MAX && x <= DBL_MAX; }

// The NaN line has no conversions; the infinity line names the sign.
int nan_scan(klvenv *env, int64_t n, const double *values) {
  if (first_refused(n, values, [](double x) { return !std::isnan(x); }) < 0) return 0;
  return error_report_args(env, KLVERR_NAN);
}

int infinity_scan(klvenv *env, int64_t n, const double *values) {
  const int64_t p = first_refused(n, values, is_finite_value);
  if (p < 0) return 0;
  return error_report_args(env, KLVERR_DBL_MAX, values[p] < 0 ? "\"-inf\"" : "\"inf\"");
}

int finite_scan(klvenv *env, int64_t n, const double *values) {
  if (int st = nan_scan(env, n, values)) return st;
  return infinity_scan(env, n, values);
}

// True when the n indices contain a repeat; scratch holds at least n ints.
bool has_repeat(int *scratch, const int *indices, int64_t n) {
  if (n < 2) return false;
  std::memcpy(scratch, indices, (size_t)n * sizeof(int));
  sort_int_asc(n, scratch, detclock_get_dummy());
  for (int64_t i = 1; i < n; i++)
    if (scratch[i] == scratch[i - 1]) return true;
  return false;
}

// First position k + 1 at which begin[k] > begin[k + 1], or -1.
int64_t first_descent(int64_t count, const int64_t *begin) {
  for (int64_t k = 0; k + 1 < count; k++)
    if (begin[k] > begin[k + 1]) return k + 1;
  return -1;
}

int check_ascending(klvenv *env, int64_t count, const int64_t *begin) {
  const int64_t p = first_descent(count, begin);
  return p < 0 ? 0 : error_report_args(env, KLVERR_ARRAY_NOT_ASCENDING, (long long)p);
}

// Owned scratch array of ints through the environment's allocator.
struct int_scratch {
  klvenv *env;
  int *data = nullptr;
  int_scratch(klvenv *e, int64_t n) : env(e) { data = env_alloc_array<int>(env, n < 1 ? 1 : n); }
  ~int_scratch() { env_free_and_null(env, data); }
  int_scratch(const int_scratch &) = delete;
  int_scratch &operator=(const int_scratch &) = delete;
};

// values false: the structure alone (no value or duplicate scan, no value array needed).
int sparse_matrix(klvenv *env, int kind, int64_t dimension, int64_t count, int64_t nnz,
                  const int64_t *begin, const int *index, const double *value, bool duplicates,
                  bool values = true) {
  if (!begin || !index || (values && !value) || nnz <= 0 || count <= 0) return 0;
  if (int st = check_ascending(env, count, begin)) return st;
  if (begin[0] < 0 || begin[count - 1] > nnz) return KLVERR_INDEX_RANGE;
  const int64_t first = begin[0];
  for (int64_t p = first; p < nnz; p++)
    if (index[p] < 0 || index[p] >= dimension) return check_index_failure(env, kind, p);
  if (!values) return 0;
  if (int st = finite_scan(env, nnz - first, value + first)) return st;
  if (!duplicates) return 0;

  int64_t longest = nnz - begin[count - 1];
  for (int64_t k = 0; k + 1 < count; k++)
    if (begin[k + 1] - begin[k] > longest) longest = begin[k + 1] - begin[k];
  int_scratch scratch(env, longest);
  if (!scratch.data) return 0;
  for (int64_t k = 0; k < count; k++) {
    const int64_t end = k + 1 < count ? begin[k + 1] : nnz;
    if (has_repeat(scratch.data, index + begin[k], end - begin[k])) return KLVERR_DUP_ENTRY;
  }
  return 0;
}

// Mark arrays of the group check, one per object kind.
constexpr int GROUP_KINDS = 26;
constexpr int GROUP_MEMBER_KIND_MAX = 9;
constexpr int GROUP_DEFAULT_KIND = 3;  // rows

}  // namespace

bool check_data_enabled(const klvenv *env) {
  return param_int(env, KLV_PARAM_DATACHECK) != 0;
}

int check_index_failure(klvenv *env, int kind, int64_t position) {
  switch (kind) {
    case CHECK_KIND_COL:
      return error_report_args(env, KLVERR_COL_INDEX_RANGE, (long long)position);
    case CHECK_KIND_ROW:
      return error_report_args(env, KLVERR_ROW_INDEX_RANGE, (long long)position);
    case CHECK_KIND_NODE:
      return error_report_args(env, KLVERR_NODE_INDEX_RANGE,
                               position > INT_MAX ? INT_MAX : (int)position);
    case CHECK_KIND_ARC:
      return error_report_args(env, KLVERR_ARC_INDEX_RANGE, (long long)position);
    default:
      return KLVERR_INDEX_RANGE;
  }
}

// ---------------------------------------------------------------- simple checks

int check_array_noop(klvenv *, int64_t, const void *) { return 0; }

int check_objsen(int objsen) {
  return objsen == 1 || objsen == -1 ? 0 : KLVERR_BAD_ARGUMENT;
}

int check_doubles_nan(klvenv *env, int64_t n, const double *values) {
  return values ? nan_scan(env, n, values) : 0;
}

int check_finite_values(klvenv *env, int64_t n, const double *values) {
  return values ? infinity_scan(env, n, values) : 0;
}

int check_doubles_finite(klvenv *env, int64_t n, const double *values) {
  return values ? finite_scan(env, n, values) : 0;
}

int check_bound_types(klvenv *env, int64_t n, const char *kinds) {
  return check_entries(env, KLVERR_BAD_LUB, n, kinds,
                       [](char c) { return c == 'L' || c == 'U' || c == 'B'; });
}

int check_ctypes(klvenv *env, int64_t n, const char *types) {
  return check_entries(env, KLVERR_BAD_CTYPE, n, types, [](char c) {
    return c == 'B' || c == 'C' || c == 'I' || c == 'N' || c == 'S';
  });
}

int check_senses(klvenv *env, int64_t n, const char *senses) {
  return check_entries(env, KLVERR_BAD_SENSE, n, senses,
                       [](char c) { return c == 'E' || c == 'G' || c == 'L' || c == 'R'; });
}

int check_range_values_given(klvenv *env, int64_t n, const char *senses, const double *ranges) {
  if (!senses || ranges) return 0;
  if (first_refused(n, senses, [](char c) { return c != 'R'; }) < 0) return 0;
  return error_report_args(env, KLVERR_BAD_ARGUMENT);
}

int check_sos_types(klvenv *env, int64_t n, const char *types) {
  return check_entries(env, KLVERR_ARRAY_BAD_SOS_TYPE, n, types,
                       [](char c) { return c == '1' || c == '2'; });
}

int check_priorities(klvenv *env, int64_t n, const int *priorities) {
  return check_entries(env, KLVERR_BAD_PRIORITY, n, priorities, [](int v) { return v >= 0; });
}

int check_directions(klvenv *env, int64_t n, const int *directions) {
  return check_entries(env, KLVERR_ORDER_BAD_DIRECTION, n, directions,
                       [](int v) { return v >= -1 && v <= 1; });
}

int check_basis_status(klvenv *env, int64_t n, const int *statuses) {
  return check_entries(env, KLVERR_BAD_STATUS, n, statuses,
                       [](int v) { return v >= 0 && v <= 3; });
}

// ---------------------------------------------------------------- index checks

int check_index_range(klvenv *env, int kind, int64_t n, int64_t count, const int *indices) {
  if (!indices) return 0;
  const int64_t p = first_refused(count, indices, [n](int i) { return i >= 0 && i < n; });
  return p < 0 ? 0 : check_index_failure(env, kind, p);
}

int check_index_list(klvenv *env, int kind, int64_t n, int64_t count, const int *indices) {
  if (!indices || count <= 0) return 0;
  if (int st = check_index_range(env, kind, n, count, indices)) return st;
  int_scratch scratch(env, count);
  if (scratch.data && has_repeat(scratch.data, indices, count)) return KLVERR_DUP_ENTRY;
  return 0;
}

int check_index_between(klvenv *env, int kind, int64_t low, int64_t high, int64_t count,
                        const int *indices) {
  if (!indices) return 0;
  const int64_t p =
      first_refused(count, indices, [low, high](int i) { return i > low && i < high; });
  if (p < 0) return 0;
  if (kind == CHECK_KIND_COL && indices[p] < 0)
    return check_index_failure(env, CHECK_KIND_ROW, p);
  return check_index_failure(env, kind, p);
}

// ---------------------------------------------------------------- matrix checks

int check_sparse_matrix(klvenv *env, int kind, int64_t dimension, int64_t count, int64_t nnz,
                        const int64_t *begin, const int *index, const double *value) {
  return sparse_matrix(env, kind, dimension, count, nnz, begin, index, value, true);
}

int check_sparse_matrix_dupok(klvenv *env, int kind, int64_t dimension, int64_t count,
                              int64_t nnz, const int64_t *begin, const int *index,
                              const double *value) {
  return sparse_matrix(env, kind, dimension, count, nnz, begin, index, value, false);
}

int check_sparse_matrix_structure(klvenv *env, int kind, int64_t dimension, int64_t count,
                                  int64_t nnz, const int64_t *begin, const int *index) {
  return sparse_matrix(env, kind, dimension, count, nnz, begin, index, nullptr, false, false);
}

namespace {
// values false: the structure alone (no value or duplicate scan).
int sparse_matrix_cnt(klvenv *env, int kind, int64_t dimension, int64_t count,
                      const int64_t *begin, const int *cnt, const int *index, const double *value,
                      bool values) {
  if (!begin || !cnt || !index || (values && !value) || count <= 0) return 0;
  if (int st = check_ascending(env, count, begin)) return st;
  if (begin[0] < 0 || begin[count - 1] > CHECK_MAX_POSITION) return KLVERR_INDEX_RANGE;

  // Counts: within 0..dimension, and no vector reaching into the next one.
  // The begins are ascending and within 0..CHECK_MAX_POSITION here, so the
  // differences below cannot overflow.
  int overlap = 0;
  int64_t longest = 1;
  for (int64_t j = 0; j < count; j++) {
    if (cnt[j] < 0 || cnt[j] > dimension)
      return error_report_args(env, KLVERR_COUNT_RANGE, (long long)j);
    if (cnt[j] > longest) longest = cnt[j];
    if (j + 1 < count && cnt[j] > begin[j + 1] - begin[j])
      overlap = error_report_args(env, KLVERR_COUNT_OVERLAP, (long long)j);
  }
  if (cnt[count - 1] > CHECK_MAX_POSITION - begin[count - 1])
    overlap = error_report_args(env, KLVERR_COUNT_OVERLAP, (long long)count);
  if (overlap) return overlap;

  // Vector by vector.  Without scratch memory only the duplicate test is
  // left out: the index ranges decide where the data may later be stored.
  int_scratch scratch(env, longest);
  for (int64_t j = 0; j < count; j++) {
    const int64_t b = begin[j], n = cnt[j];
    for (int64_t p = b; p < b + n; p++)
      if (index[p] < 0 || index[p] >= dimension) return check_index_failure(env, kind, p);
    if (!values) continue;
    if (scratch.data && has_repeat(scratch.data, index + b, n)) return KLVERR_DUP_ENTRY;
    if (int st = finite_scan(env, n, value + b)) return st;
  }
  return 0;
}
}  // namespace

int check_sparse_matrix_cnt(klvenv *env, int kind, int64_t dimension, int64_t count,
                            const int64_t *begin, const int *cnt, const int *index,
                            const double *value) {
  return sparse_matrix_cnt(env, kind, dimension, count, begin, cnt, index, value, true);
}

int check_sparse_matrix_cnt_structure(klvenv *env, int kind, int64_t dimension, int64_t count,
                                      const int64_t *begin, const int *cnt, const int *index) {
  return sparse_matrix_cnt(env, kind, dimension, count, begin, cnt, index, nullptr, false);
}

// ---------------------------------------------------------------- group check

int check_groups(klvenv *env, klvlp *lp, int64_t count, int64_t total, const int64_t *begin,
                 const int *indices, const char *kinds) {
  if (begin && count > 0) {
    if (int st = check_ascending(env, count, begin)) return st;
    if (begin[0] < 0 || begin[count - 1] > total) return KLVERR_INDEX_RANGE;
  }
  if (kinds && total > 0) {
    const int64_t p = first_refused(total, kinds, [](char k) {
      return k >= 1 && k <= GROUP_MEMBER_KIND_MAX;
    });
    if (p >= 0) return error_report_args(env, KLVERR_UNSUPPORTED_CONSTRAINT_TYPE);
  }
  // The members cannot be delimited without begins and indices.
  if (!begin || !indices || count <= 0) return 0;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!gc_count_by_kind) return KLVERR_UNSUPPORTED_OPERATION;

  int64_t counts[GROUP_KINDS + 1] = {};
  int *marks[GROUP_KINDS + 1] = {};
  bool marked = true;
  for (int k = 1; k <= GROUP_KINDS; k++) {
    counts[k] = gc_count_by_kind(env, lp, lp->data->gc_store, k);
    if (counts[k] > 0 && marked) {
      marks[k] = env_calloc_array<int>(env, counts[k]);
      if (!marks[k]) marked = false;
    }
  }
  // Without mark arrays the repeat test is left out, not the range test.
  int st = 0;
  for (int64_t i = 0; i < count && !st; i++) {
    const int64_t end = i + 1 < count ? begin[i + 1] : total;
    for (int64_t p = begin[i]; p < end; p++) {
      const int k = kinds ? kinds[p] : GROUP_DEFAULT_KIND;
      const int64_t j = indices[p];
      if (j < 0 || j >= counts[k]) {
        st = KLVERR_INDEX_RANGE;
        break;
      }
      if (!marked) continue;
      if (marks[k][j]) {
        st = KLVERR_DUP_ENTRY;
        break;
      }
      marks[k][j] = 1;
    }
  }
  for (int k = 1; k <= GROUP_KINDS; k++) env_free_and_null(env, marks[k]);
  return st;
}
