// Special ordered sets of a problem: building, appending, deleting and
// renaming the stored sets, and their queries.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/grow.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/anno.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"
#include "util/argcheck.h"
#include "util/check.h"

#pragma weak anno_delete_range
#pragma weak anno_delete_marked

namespace {

constexpr double SOS_WEIGHT_GAP = 1e-10;
constexpr int SOS_NAME_BYTES = 17;

// Sorts the members of one set by ascending weight (insertion sort keeps the
// given order of equal weights), then refuses weights closer than 1e-10.
int sort_set(int *members, double *weights, int64_t n, uint64_t *work) {
  for (int64_t i = 1; i < n; i++) {
    double w = weights[i];
    int m = members[i];
    int64_t k = i - 1;
    while (k >= 0 && weights[k] > w) {
      weights[k + 1] = weights[k];
      members[k + 1] = members[k];
      k--;
      (*work)++;
    }
    weights[k + 1] = w;
    members[k + 1] = m;
  }
  for (int64_t i = 1; i < n; i++)
    if (weights[i] - weights[i - 1] < SOS_WEIGHT_GAP) return KLVERR_UNIQUE_WEIGHTS;
  *work += (uint64_t)n;
  return 0;
}

// The checks that run whatever the data-check parameter says (the begins and
// members decide where memory is read and what the stored sets refer to),
// then the data checks.
int check_sets(klvenv *env, const klvlp *lp, int count, int64_t nz, const char *types,
               const int64_t *beg, const int *members, const double *weights,
               const char *const *names) {
  (void)names;
  const int ncols = lp->data->ncols;
  int st = check_sparse_matrix_structure(env, CHECK_KIND_COL, ncols, count, nz, beg, members);
  if (st) return st;
  if (!check_data_enabled(env)) {
    // Type letters are stored and read by the writers: refused in any case.
    for (int k = 0; k < count; k++)
      if (types[k] != '1' && types[k] != '2') return check_sos_types(env, count, types);
    return 0;
  }
  st = check_sparse_matrix(env, CHECK_KIND_COL, ncols, count, nz, beg, members, weights);
  if (!st) st = check_sos_types(env, count, types);
  return st;
}

int names_given(const char *const *names, int count) {
  if (!names) return 0;
  for (int k = 0; k < count; k++)
    if (names[k]) return 1;
  return 0;
}

// A name set for `existing` default names followed by `count` given names.
int build_names(klvenv *env, nameset **out, int existing, int count, const char *const *names,
                int with_index) {
  int st = 0;
  int total = existing + count;
  nameset *s = nameset_create(env_allocator(env), total > 0 ? total : 1,
                              (int64_t)(total > 0 ? total : 1) * SOS_NAME_BYTES, 's', with_index, &st);
  if (!s) return st ? st : KLVERR_NO_MEMORY;
  if (existing > 0) st = nameset_add(env_allocator(env), s, existing, nullptr);
  if (!st && count > 0) st = nameset_add(env_allocator(env), s, count, names);
  if (st) {
    nameset_free(env_allocator(env), &s);
    return st;
  }
  *out = s;
  return 0;
}

// Appends sets to `s` (which may be empty); the store is changed only when
// every step succeeded.
int append_sets(klvenv *env, sos_store *s, int count, int64_t nz, const char *types,
                const int64_t *beg, const int *members, const double *weights,
                const char *const *names) {
  const int n = s->count;
  const int64_t m = n > 0 ? s->begins[n] : 0;
  const int64_t add = nz - beg[0];
  const int64_t mnew = m + add > 0 ? m + add : 1;
  if (!env_grow_array(env, s->types, (int64_t)n + count) ||
      !env_grow_array(env, s->begins, (int64_t)n + count + 1) ||
      !env_grow_array(env, s->members, mnew) || !env_grow_array(env, s->weights, mnew))
    return KLVERR_NO_MEMORY;
  char *t = s->types;
  int *mem = s->members;
  double *w = s->weights;
  int64_t *b = s->begins;
  if (n == 0) b[0] = 0;
  std::memcpy(t + n, types, (size_t)count);
  if (add > 0) {
    std::memcpy(mem + m, members + beg[0], sizeof(int) * (size_t)add);
    std::memcpy(w + m, weights + beg[0], sizeof(double) * (size_t)add);
  }
  for (int k = 0; k < count; k++) b[n + k] = m + beg[k] - beg[0];
  b[n + count] = m + add;
  uint64_t work = (uint64_t)add + (uint64_t)count;
  for (int k = 0; k < count; k++) {
    int st = sort_set(mem + b[n + k], w + b[n + k], b[n + k + 1] - b[n + k], &work);
    if (st) {
      detclock_charge(env_clock(env), work);
      return st;
    }
  }
  detclock_charge(env_clock(env), work);
  if (names_given(names, count) || s->names) {
    if (!s->names) {
      int st = build_names(env, &s->names, n, count, names, 0);
      if (st) return st;
    } else {
      int st = nameset_add(env_allocator(env), s->names, count, names);
      if (st) return st;
    }
  }
  s->count = n + count;
  return 0;
}

int ensure_ctype(klvenv *env, klvlp *lp) { return lp->data->ctype ? 0 : mip_ctype_alloc(env, lp); }

}  // namespace

int sos_install(klvenv *env, klvlp *lp, int count, int64_t nz, const char *types,
                const int64_t *beg, const int *members, const double *weights,
                const char *const *names) {
  lp_data *d = lp->data;
  int st = ensure_ctype(env, lp);
  if (st || count == 0) return st;
  if ((st = mip_ext_ensure(env, lp))) return st;
  sos_store *s = env_calloc_array<sos_store>(env, 1);
  if (!s) return KLVERR_NO_MEMORY;
  st = append_sets(env, s, count, nz, types, beg, members, weights, names);
  if (st) {
    sos_store_free(env, &s);
    return st;
  }
  sos_store_free(env, &d->sos);
  d->sos = s;
  lp_set_type_from_data(lp);
  return 0;
}

int sos_copy(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
             const int64_t *beg, const int *members, const double *weights,
             const char *const *names) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  sos_store_free(env, &d->sos);
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  if (count == 0) return 0;
  if ((st = ensure_ctype(env, lp))) return st;
  if (count < 0 || nzcnt < 0) return KLVERR_BAD_ARGUMENT;
  if (!types || !beg) return KLVERR_NULL_POINTER;
  if (beg[0] < nzcnt && (!members || !weights)) return KLVERR_NULL_POINTER;
  if ((st = check_sets(env, lp, count, nzcnt, types, beg, members, weights, names))) return st;
  return sos_install(env, lp, count, nzcnt, types, beg, members, weights, names);
}

int sos_add(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
            const int64_t *beg, const int *members, const double *weights,
            const char *const *names) {
  int st = problem_check(env, lp);
  if (st || count == 0) return st;
  if (count < 0 || nzcnt < 0) return KLVERR_BAD_ARGUMENT;
  if (!types || !beg) return KLVERR_NULL_POINTER;
  if (nzcnt > 0 && (!members || !weights)) return KLVERR_NULL_POINTER;
  if ((st = check_sets(env, lp, count, nzcnt, types, beg, members, weights, names))) return st;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  if ((st = ensure_ctype(env, lp))) return st;
  if (!lp->data->sos) return sos_install(env, lp, count, nzcnt, types, beg, members, weights, names);
  return sos_append(env, lp, count, nzcnt, types, beg, members, weights, names);
}

int sos_append(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
               const int64_t *beg, const int *members, const double *weights,
               const char *const *names) {
  lp_data *d = lp->data;
  if (!d->sos) return sos_install(env, lp, count, nzcnt, types, beg, members, weights, names);
  if (count == 0) return 0;
  // The sets are appended to a copy of the store's shape: on failure the
  // store keeps its count, so the grown arrays hold nothing visible; the
  // name set is only touched as the last step.
  sos_store *s = d->sos;
  const int n = s->count;
  const bool had_names = s->names != nullptr;
  int st = append_sets(env, s, count, nzcnt, types, beg, members, weights, names);
  if (st) {
    s->count = n;
    if (!had_names) nameset_free(env_allocator(env), &s->names);
    else if (nameset_count(s->names) > n) nameset_truncate(s->names, n);
    return st;
  }
  lp_set_type_from_data(lp);
  return 0;
}

int sos_count(const klvlp *lp) {
  return (lp && lp->data && lp->data->sos) ? lp->data->sos->count : 0;
}

void sos_delete_range(klvenv *env, klvlp *lp, int first, int last) {
  lp_data *d = lp->data;
  sos_store *s = d->sos;
  if (!s || first > last || first < 0 || last >= s->count) return;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  if (first == 0 && last == s->count - 1) {
    sos_store_free(env, &d->sos);
  } else {
    if (s->names) nameset_delete_range(env_allocator(env), s->names, first, last);
    const int64_t gap = s->begins[last + 1] - s->begins[first];
    const int64_t tail = s->begins[s->count] - s->begins[last + 1];
    std::memmove(s->members + s->begins[first], s->members + s->begins[last + 1],
                 sizeof(int) * (size_t)tail);
    std::memmove(s->weights + s->begins[first], s->weights + s->begins[last + 1],
                 sizeof(double) * (size_t)tail);
    const int removed = last - first + 1;
    for (int k = last + 1; k < s->count; k++) {
      s->types[k - removed] = s->types[k];
      s->begins[k - removed] = s->begins[k] - gap;
    }
    s->count -= removed;
    s->begins[s->count] = s->begins[s->count + removed] - gap;
    detclock_charge(env_clock(env), (uint64_t)tail + (uint64_t)s->count);
  }
  if (anno_delete_range) {
    anno_delete_range(lp->anno_dbl, 3, first, last);
    anno_delete_range(lp->anno_long, 3, first, last);
  }
}

int sos_delete_set(klvenv *env, klvlp *lp, int *flags) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  sos_store *s = d->sos;
  if (!s) return 0;
  if (!flags) return KLVERR_NULL_POINTER;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  const int n = s->count;
  int kept = 0;
  int64_t w = 0;
  for (int k = 0; k < n; k++) {
    const int64_t b = s->begins[k], e = s->begins[k + 1];
    if (flags[k]) {
      flags[k] = -1;
      continue;
    }
    for (int64_t p = b; p < e; p++, w++) {
      s->members[w] = s->members[p];
      s->weights[w] = s->weights[p];
    }
    s->types[kept] = s->types[k];
    s->begins[kept] = w - (e - b);
    flags[k] = kept++;
  }
  s->begins[kept] = w;
  if (s->names) {
    for (int k = n - 1; k >= 0; k--)
      if (flags[k] < 0) nameset_delete(env_allocator(env), s->names, k);
  }
  s->count = kept;
  detclock_charge(env_clock(env), (uint64_t)n + (uint64_t)w);
  if (kept == 0) sos_store_free(env, &d->sos);
  if (anno_delete_marked) {
    anno_delete_marked(lp->anno_dbl, 3, flags);
    anno_delete_marked(lp->anno_long, 3, flags);
  }
  return 0;
}

int sos_change_names(klvenv *env, klvlp *lp, int count, const int *indices,
                     const char *const *names) {
  lp_data *d = lp->data;
  const int n = d->sos ? d->sos->count : 0;
  // The indices name the sets written to: checked in any case.
  int st = check_data_enabled(env) ? check_index_list(env, CHECK_KIND_ROW, n, count, indices)
                                   : check_index_range(env, CHECK_KIND_ROW, n, count, indices);
  if (st) return st;
  lp_discard_derived(env, lp, LPCHG_NAMES);
  if (!d->sos || count == 0) return 0;
  sos_store *s = d->sos;
  if (!s->names && (st = build_names(env, &s->names, n, 0, nullptr, 1))) return st;
  return nameset_rename(env_allocator(env), s->names, count, indices, names);
}

int sos_get(klvenv *env, klvlp *lp, int64_t *nz_out, char *types, int64_t *beg, int *members,
            double *weights, int64_t space, int64_t *surplus, int begin, int end) {
  (void)env;
  if (surplus) *surplus = 0;
  if (nz_out) *nz_out = 0;
  const sos_store *s = lp->data->sos;
  const int n = s ? s->count : 0;
  if (begin < 0 || end >= n || begin > end) return KLVERR_INDEX_RANGE;
  const int64_t base = s->begins[begin];
  const int64_t need = s->begins[end + 1] - base;
  const int64_t left = space - need;
  if (surplus) *surplus = left;
  if (left < 0 || space == 0) {
    for (int k = begin; k <= end; k++) {
      if (beg) beg[k - begin] = 0;
      if (types) types[k - begin] = s->types[k];
    }
    return left < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
  }
  if (!nz_out || !types || !beg || !members || !weights) return KLVERR_NULL_POINTER;
  *nz_out = need;
  for (int k = begin; k <= end; k++) {
    types[k - begin] = s->types[k];
    beg[k - begin] = s->begins[k] - base;
  }
  std::memcpy(members, s->members + base, sizeof(int) * (size_t)need);
  std::memcpy(weights, s->weights + base, sizeof(double) * (size_t)need);
  detclock_charge(env_clock(env), (uint64_t)need + (uint64_t)(end - begin + 1));
  return 0;
}

const char *sos_name_or_default(const klvlp *lp, int index, char *buffer, size_t size) {
  const sos_store *s = lp && lp->data ? lp->data->sos : nullptr;
  if (s && s->names && index >= 0 && index < nameset_count(s->names)) return nameset_get(s->names, index);
  std::snprintf(buffer, size, "s%lld", (long long)index + 1);
  return buffer;
}

double sos_set_infeasibility(const sos_store *s, int k, const double *x) {
  const int64_t b = s->begins[k], e = s->begins[k + 1];
  if (s->types[k] == '1') {
    double best = 0, second = 0;
    int nonzero = 0;
    for (int64_t p = b; p < e; p++) {
      double v = std::fabs(x[s->members[p]]);
      if (v == 0) continue;
      nonzero++;
      if (v > best) {
        second = best;
        best = v;
      } else if (v > second) {
        second = v;
      }
    }
    return nonzero >= 2 ? second : 0.0;
  }
  int nonzero = 0, first = -1, last = -1;
  for (int64_t p = b; p < e; p++) {
    if (x[s->members[p]] == 0) continue;
    nonzero++;
    if (first < 0) first = (int)(p - b);
    last = (int)(p - b);
  }
  const bool contiguous = nonzero == 0 || last - first + 1 == nonzero;
  if (nonzero <= 2 && contiguous) return 0.0;
  // Best and second-best neighbouring pairs.
  const int64_t len = e - b;
  auto at = [&](int64_t i) { return std::fabs(x[s->members[b + i]]); };
  int64_t bestp = -1, secp = -1;
  double bestv = -1;
  for (int64_t i = 0; i + 1 < len; i++) {
    double v = at(i) + at(i + 1);
    // Only a new best moves the old best to second place.
    if (v > bestv) {
      secp = bestp;
      bestp = i;
      bestv = v;
    }
  }
  if (secp < 0) return 0.0;
  if (secp == bestp + 1) return secp + 1 < len ? at(secp + 1) : 0.0;
  if (secp == bestp - 1) return at(secp);
  double a = at(secp), c = secp + 1 < len ? at(secp + 1) : 0.0;
  return a > c ? a : c;
}
