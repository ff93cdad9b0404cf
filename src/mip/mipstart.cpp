// The MIP start store of a problem: adding, merging, reading back, deleting
// and naming starts, and keeping them consistent when columns are deleted.
#include "mip/mipstart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/grow.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/argcheck.h"
#include "util/check.h"

// Part of the MIP data code; absent from a build, adding answers
// KLVERR_UNSUPPORTED_OPERATION.
int mip_ext_ensure(klvenv *env, klvlp *lp);
#pragma weak mip_ext_ensure

namespace {

mipstart_store *store_of(const klvlp *lp) { return lp && lp->mip ? lp->mip->starts : nullptr; }

void free_start(klvenv *env, mipstart_store *s, int k) {
  env_free_and_null(env, s->indices[k]);
  env_free_and_null(env, s->values[k]);
  s->entries[k] = 0;
  s->entry_cap[k] = 0;
}

// Grows the per-start arrays to hold `want` starts (capacity rule: 2m+1 for a
// new store, else twice the new count).  Content is kept; 1810, 1001.
int grow_starts(klvenv *env, mipstart_store *s, int64_t want, int64_t m) {
  if (want <= s->capacity) return 0;
  const int64_t cap = s->capacity == 0 ? 2 * m + 1 : 2 * want;
  if (cap > INT32_MAX || want > INT32_MAX) return KLVERR_OVERFLOW;
  const int old = s->capacity;
  auto grow = [&](auto *&array) {
    using T = std::remove_reference_t<decltype(*array)>;
    if (!env_grow_array(env, array, cap)) return false;
    std::memset((void *)(array + old), 0, (size_t)(cap - old) * sizeof(T));
    return true;
  };
  if (!grow(s->effort) || !grow(s->indices) || !grow(s->values) || !grow(s->entries) ||
      !grow(s->entry_cap))
    return KLVERR_NO_MEMORY;
  s->capacity = (int)cap;
  return 0;
}

// Dense work arrays of one merge call: a mark per column (kept all zero
// between starts), a value per column and the list of marked columns.
struct merge_work {
  klvenv *env;
  int n = 0;
  int *mark = nullptr;
  double *value = nullptr;
  int *list = nullptr;
  explicit merge_work(klvenv *e) : env(e) {}
  ~merge_work() {
    env_free(env, mark);
    env_free(env, value);
    env_free(env, list);
  }
  merge_work(const merge_work &) = delete;
  merge_work &operator=(const merge_work &) = delete;
  int init(int ncols) {
    n = ncols;
    mark = env_calloc_array<int>(env, n);
    value = env_alloc_array<double>(env, n);
    list = env_alloc_array<int>(env, n);
    return mark && value && list ? 0 : KLVERR_NO_MEMORY;
  }
  // Merges the start's old entries with e new ones (later ones win) into the
  // arrays ind/val of room at least min(old + e, n); returns the new count.
  int merge(int old, const int *oind, const double *oval, int64_t e, const int *nind,
            const double *nval, int *ind, double *val) {
    int used = 0;
    auto put = [&](int j, double v) {
      if (!mark[j]) {
        mark[j] = 1;
        list[used++] = j;
      }
      value[j] = v;
    };
    for (int p = 0; p < old; p++) put(oind[p], oval[p]);
    for (int64_t p = 0; p < e; p++) put(nind[p], nval[p]);
    std::sort(list, list + used);
    for (int p = 0; p < used; p++) {
      const int j = list[p];
      ind[p] = j;
      val[p] = value[j];
      mark[j] = 0;
    }
    detclock_charge(env_clock(env), 2 * (uint64_t)(old + e) + (uint64_t)used);
    return used;
  }
};

// Entries of new vector j of a begin array (the last one up to nnz-1).
int64_t entries_of(int j, int m, int64_t nnz, const int64_t *beg) {
  if (nnz <= 0) return 0;
  return (j + 1 < m ? beg[j + 1] : nnz) - beg[j];
}

// The sparse data of m vectors over ncols columns: the structure always (it
// decides where memory is read), values and repeats with the data check.
int check_vectors(klvenv *env, int ncols, int m, int64_t nnz, const int64_t *beg, const int *ind,
                  const double *val) {
  if (nnz <= 0) return 0;
  if (check_data_enabled(env))
    return check_sparse_matrix_dupok(env, CHECK_KIND_COL, ncols, m, nnz, beg, ind, val);
  return check_sparse_matrix_structure(env, CHECK_KIND_COL, ncols, m, nnz, beg, ind);
}

mipstart_store *store_new(klvenv *env) { return env_calloc_array<mipstart_store>(env, 1); }

// Appends m starts to a store over ncols columns; the arguments are checked.
// On failure the store holds what it held before.
int store_append(klvenv *env, mipstart_store *s, int ncols, int m, int64_t nnz,
                 const int64_t *beg, const int *ind, const double *val, const int *effort,
                 bool keep_effort) {
  const int old = s->count;
  if (int st = grow_starts(env, s, (int64_t)old + m, m)) return st;
  merge_work w(env);
  if (nnz > 0)
    if (int st = w.init(ncols)) return st;
  for (int j = 0; j < m; j++) {
    const int k = old + j;
    const int64_t e = entries_of(j, m, nnz, beg);
    const int cap = (int)std::min<int64_t>(e, ncols);
    s->effort[k] = -1;
    s->entries[k] = 0;
    s->entry_cap[k] = cap;
    s->indices[k] = nullptr;
    s->values[k] = nullptr;
    if (cap > 0) {
      s->indices[k] = env_alloc_array<int>(env, cap);
      s->values[k] = env_alloc_array<double>(env, cap);
    }
    if (cap > 0 && (!s->indices[k] || !s->values[k])) {
      for (int i = 0; i <= j; i++) free_start(env, s, old + i);
      return KLVERR_NO_MEMORY;
    }
  }
  for (int j = 0; j < m; j++) {
    const int k = old + j;
    const int64_t e = entries_of(j, m, nnz, beg);
    if (e > 0)
      s->entries[k] = w.merge(0, nullptr, nullptr, e, ind + beg[j], val + beg[j],
                              s->indices[k], s->values[k]);
    const int level = effort ? effort[j] : 0;
    s->effort[k] = keep_effort || level != -1 ? level : 0;
  }
  s->count = old + m;
  return 0;
}

// Names of m starts appended after `old` ones; on failure the set is as it was.
int append_names(klvenv *env, mipstart_store *s, int old, int m, const char *const *names) {
  bool any = false;
  for (int j = 0; names && j < m; j++) any = any || names[j] != nullptr;
  mem_allocator *a = env_allocator(env);
  if (!s->names) {
    if (!any) return 0;
    int st = 0;
    nameset *set = nameset_create(a, old + m, 17 * (int64_t)(old + m) + 1, 'm', 0, &st);
    if (!set) return st ? st : KLVERR_NO_MEMORY;
    if (!st && old > 0) st = nameset_add(a, set, old, nullptr);
    if (!st) st = nameset_add(a, set, m, names);
    if (st) {
      nameset_free(a, &set);
      return st;
    }
    s->names = set;
    return 0;
  }
  int st = nameset_add(a, s->names, m, names);
  if (st) nameset_truncate(s->names, old);
  return st;
}

void drop_last(klvenv *env, mipstart_store *s, int old) {
  for (int k = old; k < s->count; k++) free_start(env, s, k);
  s->count = old;
}

}  // namespace

// ---------------------------------------------------------------- store

void mipstart_store_free(klvenv *env, mipstart_store **holder) {
  if (!holder || !*holder) return;
  mipstart_store *s = *holder;
  for (int k = 0; k < s->capacity; k++) {
    if (s->indices) env_free_and_null(env, s->indices[k]);
    if (s->values) env_free_and_null(env, s->values[k]);
  }
  env_free_and_null(env, s->effort);
  env_free_and_null(env, s->indices);
  env_free_and_null(env, s->values);
  env_free_and_null(env, s->entries);
  env_free_and_null(env, s->entry_cap);
  nameset_free(env_allocator(env), &s->names);
  env_free_and_null(env, *holder);
}

int mipstart_store_create_empty(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return KLVERR_NULL_POINTER;
  mipstart_store *s = store_new(env);
  if (!s) return KLVERR_NO_MEMORY;
  mipstart_store_free(env, &lp->mip->starts);
  lp->mip->starts = s;
  return 0;
}

int mipstart_set_nameset(klvenv *env, mipstart_store *store, nameset **names) {
  mem_allocator *a = env_allocator(env);
  if (!store) {
    nameset_free(a, names);
    return KLVERR_NULL_POINTER;
  }
  if (names && *names && nameset_count(*names) != store->count) {
    nameset_free(a, names);
    return KLVERR_BAD_ARGUMENT;
  }
  nameset_free(a, &store->names);
  if (names) {
    store->names = *names;
    *names = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------- adding and changing

int mipstart_store_append(klvenv *env, mipstart_store *store, int ncols, int m, int64_t nnz,
                          const int64_t *beg, const int *ind, const double *val,
                          const int *effort) {
  if (!store) return KLVERR_NULL_POINTER;
  if (m < 0 || nnz < 0 || ncols < 0) return KLVERR_BAD_ARGUMENT;
  if (m == 0) return 0;
  if (nnz > 0 && (!beg || !ind || !val)) return KLVERR_NULL_POINTER;
  if (int st = check_vectors(env, ncols, m, nnz, beg, ind, val)) return st;
  return store_append(env, store, ncols, m, nnz, beg, ind, val, effort, true);
}

int mipstart_add(klvenv *env, klvlp *lp, int m, int64_t nnz, const int64_t *beg,
                 const int *ind, const double *val, const int *effort,
                 const char *const *names) {
  if (int st = problem_check(env, lp)) return st;
  if (m < 0 || nnz < 0) return KLVERR_BAD_ARGUMENT;
  if (m > 0) {
    if (nnz > 0 && (!beg || !ind || !val)) return KLVERR_BAD_ARGUMENT;
    if (!effort && !beg && !ind && !val) return KLVERR_BAD_ARGUMENT;
  }
  const int n = lp->data->ncols;
  if (m > 0)
    if (int st = check_vectors(env, n, m, nnz, beg, ind, val)) return st;
  if (!mip_ext_ensure) return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = mip_ext_ensure(env, lp)) return st;
  bool created = false;
  if (!lp->mip->starts) {
    lp->mip->starts = store_new(env);
    if (!lp->mip->starts) return KLVERR_NO_MEMORY;
    created = true;
  }
  if (m == 0) return 0;
  mipstart_store *s = lp->mip->starts;
  const int old = s->count;
  int st = store_append(env, s, n, m, nnz, beg, ind, val, effort, false);
  if (!st) {
    st = append_names(env, s, old, m, names);
    if (st) drop_last(env, s, old);
  }
  if (st && created) mipstart_store_free(env, &lp->mip->starts);
  return st;
}

int mipstart_change(klvenv *env, klvlp *lp, int m, const int *starts, int64_t nnz,
                    const int64_t *beg, const int *ind, const double *val, const int *effort) {
  mipstart_store *s = store_of(lp);
  if (!s) return KLVERR_NO_MIPSTART;
  if (m == 0) return 0;
  if (m < 0 || nnz < 0 || !starts) return KLVERR_BAD_ARGUMENT;
  if (nnz > 0 && (!beg || !ind || !val)) return KLVERR_BAD_ARGUMENT;
  if (!effort && !beg && !ind && !val) return KLVERR_BAD_ARGUMENT;
  if (int st = problem_check(env, lp)) return st;
  const int n = lp->data->ncols;
  // Start indices: inside the store and not repeated (a repeat would merge
  // twice into arrays sized once).
  if (int st = check_index_list(env, CHECK_KIND_MIPSTART, s->count, m, starts)) return st;
  if (int st = check_vectors(env, n, m, nnz, beg, ind, val)) return st;
  merge_work w(env);
  int **nind = env_calloc_array<int *>(env, m);
  double **nval = env_calloc_array<double *>(env, m);
  int st = nind && nval ? 0 : KLVERR_NO_MEMORY;
  if (!st && nnz > 0) st = w.init(n);
  // Every array that must grow is allocated before any start changes.
  for (int j = 0; !st && j < m; j++) {
    const int k = starts[j];
    const int64_t need = std::min<int64_t>(s->entries[k] + entries_of(j, m, nnz, beg), n);
    if (need <= s->entry_cap[k]) continue;
    nind[j] = env_alloc_array<int>(env, need);
    nval[j] = env_alloc_array<double>(env, need);
    if (!nind[j] || !nval[j]) st = KLVERR_NO_MEMORY;
  }
  for (int j = 0; !st && j < m; j++) {
    const int k = starts[j];
    const int64_t e = entries_of(j, m, nnz, beg);
    if (e > 0) {
      const int need = (int)std::min<int64_t>(s->entries[k] + e, n);
      int *ti = nind[j] ? nind[j] : s->indices[k];
      double *tv = nval[j] ? nval[j] : s->values[k];
      s->entries[k] = w.merge(s->entries[k], s->indices[k], s->values[k], e, ind + beg[j],
                              val + beg[j], ti, tv);
      if (nind[j]) {
        env_free(env, s->indices[k]);
        env_free(env, s->values[k]);
        s->indices[k] = nind[j];
        s->values[k] = nval[j];
        s->entry_cap[k] = need;
        nind[j] = nullptr;
        nval[j] = nullptr;
      }
    }
    if (effort) s->effort[k] = effort[j] == -1 ? 0 : effort[j];
  }
  for (int j = 0; nind && j < m; j++) env_free(env, nind[j]);
  for (int j = 0; nval && j < m; j++) env_free(env, nval[j]);
  env_free(env, nind);
  env_free(env, nval);
  return st;
}

int mipstart_replace_with_one(klvenv *env, klvlp *lp, int nnz, const int *ind,
                              const double *val) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!mip_ext_ensure) return KLVERR_UNSUPPORTED_OPERATION;
  if (int st = mip_ext_ensure(env, lp)) return st;
  mipstart_store_free(env, &lp->mip->starts);
  const int64_t zero = 0;
  const int auto_level = KLV_MIPSTART_AUTO;
  return mipstart_add(env, lp, 1, nnz, &zero, ind, val, &auto_level, nullptr);
}

// ---------------------------------------------------------------- reading back

int mipstart_get(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *begin, int *indices,
                 double *values, int *effort, int64_t space, int64_t *surplus, int first,
                 int last) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  const mipstart_store *s = store_of(lp);
  if (!s) return KLVERR_NO_MIPSTART;
  if (!range_check(env, "KLVgetmipstarts", first, last, 0, s->count)) return KLVERR_INDEX_RANGE;
  const int given = (begin != nullptr) + (indices != nullptr) + (values != nullptr);
  if (!surplus || !nzcnt || (given != 0 && given != 3)) return KLVERR_NULL_POINTER;
  int64_t need = 0;
  for (int k = first; k <= last; k++) need += s->entries[k];
  *surplus = space - need;
  if (*surplus < 0) return KLVERR_NEGATIVE_SURPLUS;
  for (int k = first; effort && k <= last; k++) effort[k - first] = s->effort[k] < 0 ? 0 : s->effort[k];
  if (given == 3 && need > 0) {
    int64_t at = 0;
    for (int k = first; k <= last; k++) {
      begin[k - first] = at;
      const int e = s->entries[k];
      if (e > 0) {
        std::memcpy(indices + at, s->indices[k], (size_t)e * sizeof(int));
        std::memcpy(values + at, s->values[k], (size_t)e * sizeof(double));
      }
      at += e;
    }
  } else if (given == 3) {
    for (int k = first; k <= last; k++) begin[k - first] = 0;
  }
  detclock_charge(env_clock(env), (uint64_t)need + (uint64_t)(last >= first ? last - first + 1 : 0));
  *nzcnt = need;
  return 0;
}

int mipstart_count_checked(klvenv *env, klvlp *lp, int *status) {
  int st = problem_check(env, lp);
  if (status) *status = st;
  return st ? 0 : mipstart_store_count(store_of(lp));
}

// ---------------------------------------------------------------- deleting

int mipstart_delete_range(klvenv *env, klvlp *lp, int first, int last) {
  mipstart_store *s = store_of(lp);
  if (!s) return KLVERR_NO_MIPSTART;
  if (first < 0 || first > last || last >= s->count) return KLVERR_INDEX_RANGE;
  for (int k = first; k <= last; k++) free_start(env, s, k);
  const int gone = last - first + 1, rest = s->count - last - 1;
  auto shift = [&](auto *array) {
    std::memmove((void *)(array + first), (const void *)(array + last + 1),
                 (size_t)rest * sizeof(*array));
    std::memset((void *)(array + s->count - gone), 0, (size_t)gone * sizeof(*array));
  };
  shift(s->effort);
  shift(s->indices);
  shift(s->values);
  shift(s->entries);
  shift(s->entry_cap);
  s->count -= gone;
  if (s->names) nameset_delete_range(env_allocator(env), s->names, first, last);
  detclock_charge(env_clock(env), (uint64_t)gone + (uint64_t)rest);
  return 0;
}

int mipstart_delete_set(klvenv *env, klvlp *lp, int *status) {
  mipstart_store *s = store_of(lp);
  if (!s) return KLVERR_NO_MIPSTART;
  if (s->count == 0) return 0;
  if (!status) return KLVERR_NULL_POINTER;
  const int count = s->count;
  int kept = 0;
  for (int k = 0; k < count; k++) {
    if (status[k]) {
      free_start(env, s, k);
      status[k] = -1;
      continue;
    }
    s->effort[kept] = s->effort[k];
    s->indices[kept] = s->indices[k];
    s->values[kept] = s->values[k];
    s->entries[kept] = s->entries[k];
    s->entry_cap[kept] = s->entry_cap[k];
    status[k] = kept++;
  }
  for (int k = kept; k < count; k++) {
    s->indices[k] = nullptr;
    s->values[k] = nullptr;
    s->entries[k] = s->entry_cap[k] = 0;
  }
  s->count = kept;
  if (s->names) {
    for (int k = count - 1; k >= 0; k--)
      if (status[k] < 0) nameset_delete(env_allocator(env), s->names, k);
  }
  detclock_charge(env_clock(env), (uint64_t)count);
  if (kept == 0) mipstart_store_free(env, &lp->mip->starts);
  return 0;
}

// ---------------------------------------------------------------- names

int mipstart_get_names(klvenv *env, klvlp *lp, char **names, char *store, int64_t store_size,
                       int64_t *surplus, int first, int last) {
  (void)env;
  if (surplus) *surplus = 0;
  const mipstart_store *s = store_of(lp);
  if (!s || !s->names) return KLVERR_NO_NAMES;
  if (first < 0 || last >= s->count) return KLVERR_INDEX_RANGE;
  return nameset_copy_range(s->names, names, store, store_size, surplus, first, last);
}

int mipstart_find_name(klvenv *env, klvlp *lp, const char *name, int *index) {
  (void)env;
  const mipstart_store *s = store_of(lp);
  if (!s) return KLVERR_NO_MIPSTART;
  if (!s->names) return KLVERR_NO_NAMES;
  if (!name || !index) return KLVERR_NULL_POINTER;
  const int k = nameset_find(s->names, name);
  if (k < 0 || k >= s->count) return KLVERR_NAME_NOT_FOUND;
  *index = k;
  return 0;
}

const char *mipstart_log_name(const mipstart_store *store, int k, char *buffer, int size) {
  if (store && store->names && k >= 0 && k < nameset_count(store->names))
    return nameset_get(store->names, k);
  if (buffer && size > 0) std::snprintf(buffer, (size_t)size, "m%lld", (long long)k + 1);
  return buffer;
}

const char *mipstart_name_or_default(const klvlp *lp, int k, char *buffer) {
  return mipstart_log_name(store_of(lp), k, buffer, 32);
}

// ---------------------------------------------------------------- accessors

int mipstart_store_count(const mipstart_store *store) { return store ? store->count : 0; }

int mipstart_entry_count(const mipstart_store *store, int k) {
  return store && k >= 0 && k < store->count ? store->entries[k] : 0;
}

int mipstart_effort_level(const mipstart_store *store, int k) {
  return store && k >= 0 && k < store->count ? store->effort[k] : -1;
}

void mipstart_set_effort(mipstart_store *store, int k, int effort) {
  if (store && k >= 0 && k < store->count) store->effort[k] = effort;
}

int mipstart_has_names(const mipstart_store *store) { return store && store->names ? 1 : 0; }

int mipstart_set_refine_mode(mipstart_store *store, int mode) {
  if (!store) return 0;
  const int before = store->refine_mode;
  store->refine_mode = mode;
  return before;
}

// ---------------------------------------------------------------- column deletion

namespace {

// Rewrites each entry's column through `to` (-1 drops it), keeping the order.
template <class Map> void remap_entries(mipstart_store *s, Map to) {
  if (!s) return;
  for (int k = 0; k < s->count; k++) {
    int kept = 0;
    for (int p = 0; p < s->entries[k]; p++) {
      const int j = to(s->indices[k][p]);
      if (j < 0) continue;
      s->indices[k][kept] = j;
      s->values[k][kept] = s->values[k][p];
      kept++;
    }
    s->entries[k] = kept;
  }
}

}  // namespace

void mip_starts_del_cols(mipstart_store *starts, int begin, int end) {
  if (begin > end) return;
  const int gone = end - begin + 1;
  remap_entries(starts, [&](int j) { return j < begin ? j : j > end ? j - gone : -1; });
}

void mip_starts_del_setcols(mipstart_store *starts, const int *status, const int *map) {
  (void)status;
  if (!map) return;
  remap_entries(starts, [&](int j) { return map[j]; });
}
