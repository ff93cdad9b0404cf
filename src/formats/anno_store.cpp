// Annotation stores: creation, deletion, lookup, values and compaction after
// objects leave the problem.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/anno.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/check.h"

namespace {
// Reallocation that also serves a first allocation.
void *grow_block(klvenv *env, void *block, size_t size) {
  return block ? env_realloc(env, block, size) : env_alloc(env, size);
}
}  // namespace

// ---------------------------------------------------------------- objects

namespace {

// The name table of a kind (null without names).
const nameset *kind_names(const klvlp *lp, int kind) {
  const lp_data *d = lp ? lp->data : nullptr;
  if (!d) return nullptr;
  switch (kind) {
    case ANNO_COLUMNS: return d->colnames;
    case ANNO_ROWS: return d->rownames;
    case ANNO_SOS: return d->sos ? d->sos->names : nullptr;
    case ANNO_INDICATORS:
      if (d->gc_store && d->gc_store->nslots > 6 && d->gc_store->slots)
        return d->gc_store->slots[6].names;
      return d->indicators ? d->indicators->names : nullptr;
    case ANNO_QCONSTRS: return lp->qcp ? lp->qcp->names : nullptr;
    default: return nullptr;
  }
}

}  // namespace

int anno_object_count(klvenv *env, const klvlp *lp, int kind) {
  const lp_data *d = lp ? lp->data : nullptr;
  switch (kind) {
    case ANNO_OBJECTIVE: return 1;
    case ANNO_COLUMNS: return lp ? lp_get_numcols(env, lp) : 0;
    case ANNO_ROWS: return lp ? lp_get_numrows(env, lp) : 0;
    case ANNO_SOS: return d && d->sos ? d->sos->count : 0;
    case ANNO_INDICATORS:
      if (d && d->gc_store && d->gc_store->nslots > 6 && d->gc_store->slots)
        return (int)d->gc_store->slots[6].count;
      return d && d->indicators ? d->indicators->count : 0;
    case ANNO_QCONSTRS: return lp && lp->qcp ? lp->qcp->count : 0;
    default: return -1;
  }
}

bool anno_object_has_names(const klvlp *lp, int kind) {
  if (kind == ANNO_OBJECTIVE)
    return lp && lp->data && lp->data->objname && lp->data->objname[0];
  return nameset_count(kind_names(lp, kind)) > 0;
}

const char *anno_object_name(const klvlp *lp, int kind, int64_t i) {
  if (i < 0) return nullptr;
  if (kind == ANNO_OBJECTIVE)
    return i == 0 && anno_object_has_names(lp, kind) ? lp->data->objname : nullptr;
  const nameset *s = kind_names(lp, kind);
  if (i >= nameset_count(s)) return nullptr;
  return nameset_get(s, i);
}

// ---------------------------------------------------------------- store

namespace {

void entry_release(klvenv *env, anno_entry &e) {
  env_free_and_null(env, e.name);
  for (anno_object_values &v : e.objs) env_free_and_null(env, v.values);
}

anno_store *store_of(const klvlp *lp, int type) {
  if (!lp) return nullptr;
  return type == ANNO_LONG ? lp->anno_long : lp->anno_dbl;
}

anno_entry *entry_of(const klvlp *lp, int type, int index) {
  anno_store *s = store_of(lp, type);
  if (!s || index < 0 || index >= s->count) return nullptr;
  return &s->entries[index];
}

}  // namespace

int anno_store_add(klvenv *env, anno_store *store, const char *name, int type,
                   anno_value defval) {
  if (!store) return KLVERR_NULL_POINTER;
  if (!name) name = "";
  if (param_int(env, KLV_PARAM_DATACHECK) != 0 && anno_store_find(store, name) >= 0)
    return KLVERR_DUP_ENTRY;
  if (store->count >= store->capacity) {
    if (store->capacity > (1 << 29)) return KLVERR_NO_MEMORY;
    int cap = store->capacity ? 2 * store->capacity : 1;
    auto *grown = static_cast<anno_entry *>(
        grow_block(env, store->entries, (size_t)cap * sizeof(anno_entry)));
    if (!grown) return KLVERR_NO_MEMORY;
    store->entries = grown;
    store->capacity = cap;
  }
  size_t len = std::strlen(name);
  char *copy = static_cast<char *>(env_alloc(env, len + 1));
  if (!copy) return KLVERR_NO_MEMORY;
  std::memcpy(copy, name, len + 1);
  anno_entry &e = store->entries[store->count];
  std::memset(&e, 0, sizeof e);
  e.name = copy;
  e.type = type;
  e.defval = defval;
  store->count++;
  return 0;
}

void anno_store_delete(klvenv *env, anno_store *store, int begin, int end) {
  if (!store || begin < 0 || end >= store->count || end < begin) return;
  for (int i = begin; i <= end; i++) entry_release(env, store->entries[i]);
  int removed = end - begin + 1;
  std::memmove(store->entries + begin, store->entries + end + 1,
               (size_t)(store->count - end - 1) * sizeof(anno_entry));
  store->count -= removed;
}

void anno_store_free(klvenv *env, anno_store **holder) {
  if (!holder || !*holder) return;
  anno_store *s = *holder;
  for (int i = 0; s->entries && i < s->count; i++) entry_release(env, s->entries[i]);
  env_free_and_null(env, s->entries);
  env_free_and_null(env, *holder);
}

int anno_store_find(const anno_store *store, const char *name) {
  if (!store || !name) return -1;
  for (int i = store->count - 1; i >= 0; i--)
    if (std::strcmp(store->entries[i].name, name) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------- cores

namespace {

int new_annotation(klvenv *env, klvlp *lp, const char *name, int type, anno_value defval) {
  if (!lp) return KLVERR_NO_PROBLEM;
  anno_store *&holder = type == ANNO_LONG ? lp->anno_long : lp->anno_dbl;
  bool created = false;
  if (!holder) {
    holder = static_cast<anno_store *>(env_calloc(env, 1, sizeof(anno_store)));
    if (!holder) return KLVERR_NO_MEMORY;
    created = true;
  }
  int st = anno_store_add(env, holder, name, type, defval);
  if (st && created) anno_store_free(env, &holder);
  return st;
}

int find(const klvlp *lp, int type, const char *name, int *index) {
  int i = anno_store_find(store_of(lp, type), name);
  if (index) *index = i;
  return i < 0 ? KLVERR_NAME_NOT_FOUND : 0;
}

// Checks every index, grows the value array to the largest one (gaps take
// the default) and stores the values in the given order.
template <class T>
int set_values(klvenv *env, klvlp *lp, int type, int index, int kind, int count,
               const int *indices, const T *values) {
  anno_entry *e = entry_of(lp, type, index);
  if (!e) return KLVERR_INDEX_RANGE;
  if (kind < 0 || kind >= ANNO_NKINDS) return KLVERR_BAD_ARGUMENT;
  if (count <= 0) return 0;
  if (!indices || !values) return KLVERR_NULL_POINTER;
  const int n = anno_object_count(env, lp, kind);
  int m = -1;
  for (int j = 0; j < count; j++) {
    if (indices[j] < 0 || indices[j] >= n) return KLVERR_INDEX_RANGE;
    if (indices[j] > m) m = indices[j];
  }
  anno_object_values &v = e->objs[kind];
  if (v.capacity < m + 1) {
    int64_t cap = v.capacity ? v.capacity : 1;
    while (cap < m + 1) cap *= 2;
    auto *grown = static_cast<anno_value *>(
        grow_block(env, v.values, (size_t)cap * sizeof(anno_value)));
    if (!grown) return KLVERR_NO_MEMORY;
    v.values = grown;
    v.capacity = (int)std::min<int64_t>(cap, INT32_MAX);
  }
  for (int i = v.count; i <= m; i++) v.values[i] = e->defval;
  if (v.count < m + 1) v.count = m + 1;
  for (int j = 0; j < count; j++) {
    if constexpr (std::is_floating_point_v<T>)
      v.values[indices[j]].d = values[j];
    else
      v.values[indices[j]].l = values[j];
  }
  return 0;
}

template <class T>
int get_values(klvenv *env, const klvlp *lp, int type, int index, int kind, T *out, int begin,
               int end, const char *opname) {
  const anno_entry *e = entry_of(lp, type, index);
  if (!e) return KLVERR_INDEX_RANGE;
  if (kind < 0 || kind >= ANNO_NKINDS) return KLVERR_BAD_ARGUMENT;
  const int n = anno_object_count(env, lp, kind);
  if (!range_check(env, opname, begin, end, 0, n)) return KLVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (!out) return KLVERR_NULL_POINTER;
  const anno_object_values &v = e->objs[kind];
  for (int i = begin; i <= end; i++) {
    const anno_value &x = i < v.count ? v.values[i] : e->defval;
    if constexpr (std::is_floating_point_v<T>)
      out[i - begin] = x.d;
    else
      out[i - begin] = x.l;
  }
  return 0;
}

}  // namespace

int anno_new_long(klvenv *env, klvlp *lp, const char *name, int64_t defval) {
  anno_value v;
  v.l = defval;
  return new_annotation(env, lp, name, ANNO_LONG, v);
}
int anno_new_dbl(klvenv *env, klvlp *lp, const char *name, double defval) {
  anno_value v;
  v.d = defval;
  return new_annotation(env, lp, name, ANNO_DOUBLE, v);
}
int anno_del_long(klvenv *env, klvlp *lp, int index) {
  anno_store_delete(env, store_of(lp, ANNO_LONG), index, index);
  return 0;
}
int anno_del_dbl(klvenv *env, klvlp *lp, int index) {
  anno_store_delete(env, store_of(lp, ANNO_DOUBLE), index, index);
  return 0;
}
int anno_del_long_range(klvenv *env, klvlp *lp, int begin, int end) {
  anno_store_delete(env, store_of(lp, ANNO_LONG), begin, end);
  return 0;
}
int anno_del_dbl_range(klvenv *env, klvlp *lp, int begin, int end) {
  anno_store_delete(env, store_of(lp, ANNO_DOUBLE), begin, end);
  return 0;
}
int anno_find_long(klvenv *, const klvlp *lp, const char *name, int *index) {
  return find(lp, ANNO_LONG, name, index);
}
int anno_find_dbl(klvenv *, const klvlp *lp, const char *name, int *index) {
  return find(lp, ANNO_DOUBLE, name, index);
}
int anno_get_long_default(klvenv *, const klvlp *lp, int index, int64_t *defval) {
  const anno_entry *e = entry_of(lp, ANNO_LONG, index);
  if (e && defval) *defval = e->defval.l;
  return 0;
}
int anno_get_dbl_default(klvenv *, const klvlp *lp, int index, double *defval) {
  const anno_entry *e = entry_of(lp, ANNO_DOUBLE, index);
  if (e && defval) *defval = e->defval.d;
  return 0;
}
int anno_num_long(klvenv *, const klvlp *lp) {
  const anno_store *s = store_of(lp, ANNO_LONG);
  return s ? s->count : 0;
}
int anno_num_dbl(klvenv *, const klvlp *lp) {
  const anno_store *s = store_of(lp, ANNO_DOUBLE);
  return s ? s->count : 0;
}
const char *anno_long_name(const klvlp *lp, int index) {
  const anno_entry *e = entry_of(lp, ANNO_LONG, index);
  return e ? e->name : nullptr;
}
const char *anno_dbl_name(const klvlp *lp, int index) {
  const anno_entry *e = entry_of(lp, ANNO_DOUBLE, index);
  return e ? e->name : nullptr;
}
int anno_set_long_values(klvenv *env, klvlp *lp, int index, int kind, int count,
                         const int *indices, const int64_t *values) {
  return set_values(env, lp, ANNO_LONG, index, kind, count, indices, values);
}
int anno_set_dbl_values(klvenv *env, klvlp *lp, int index, int kind, int count,
                        const int *indices, const double *values) {
  return set_values(env, lp, ANNO_DOUBLE, index, kind, count, indices, values);
}
int anno_get_long_values(klvenv *env, const klvlp *lp, int index, int kind, int64_t *out,
                         int begin, int end) {
  return get_values(env, lp, ANNO_LONG, index, kind, out, begin, end, "KLVgetlongannotations");
}
int anno_get_dbl_values(klvenv *env, const klvlp *lp, int index, int kind, double *out,
                        int begin, int end) {
  // The operation's name carries a trailing blank in its messages.
  return get_values(env, lp, ANNO_DOUBLE, index, kind, out, begin, end,
                    "KLVgetdblannotations ");
}

// ---------------------------------------------------------------- compaction

void anno_delete_range(anno_store *store, int kind, int begin, int end) {
  if (!store || kind < 0 || kind >= ANNO_NKINDS || begin < 0 || end < begin) return;
  for (int i = 0; i < store->count; i++) {
    anno_object_values &v = store->entries[i].objs[kind];
    if (begin >= v.count) continue;
    int tail = end + 1 < v.count ? v.count - end - 1 : 0;
    if (tail > 0)
      std::memmove(v.values + begin, v.values + end + 1, (size_t)tail * sizeof(anno_value));
    v.count = begin + tail;
  }
}

void anno_delete_marked(anno_store *store, int kind, const int *map) {
  if (!store || !map || kind < 0 || kind >= ANNO_NKINDS) return;
  for (int i = 0; i < store->count; i++) {
    anno_object_values &v = store->entries[i].objs[kind];
    int kept = 0;
    for (int j = 0; j < v.count; j++)
      if (map[j] >= 0) v.values[kept++] = v.values[j];
    v.count = kept;
  }
}
