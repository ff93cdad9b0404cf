// The general-constraint store of a problem, with the indicator (kind 6) and
// piecewise-linear (kind 9) constraints: adding, counting and reading them.
#include "mip/gcstore.h"

#include <cmath>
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

namespace {

constexpr double GC_INF = 1e20;

// Makes sure the problem has a store (and column types, all 'C' when new).
int store_init(klvenv *env, klvlp *lp, bool *created) {
  *created = false;
  lp_data *d = lp->data;
  if (d->gc_store) return 0;
  auto *s = (gc_store *)env_calloc(env, 1, sizeof(gc_store));
  if (!s) return KLVERR_NO_MEMORY;
  s->slots = (gc_kind_slot *)env_calloc(env, GC_KIND_SLOTS, sizeof(gc_kind_slot));
  if (!s->slots) {
    env_free(env, s);
    return KLVERR_NO_MEMORY;
  }
  s->nslots = GC_KIND_SLOTS;
  s->colmap_len = -1;
  s->lin_cols = -1;
  s->reduce = param_int(env, KLV_PARAM_REDUCE);
  if (!d->ctype) {
    int64_t space = d->colspace > d->ncols ? d->colspace : d->ncols;
    char *types = env_alloc_array<char>(env, space > 0 ? space : 1);
    int st = types ? 0 : KLVERR_NO_MEMORY;
    if (types) {
      std::memset(types, 'C', (size_t)(space > 0 ? space : 1));
      st = mip_set_ctype_array(env, lp, &types);
      env_free_and_null(env, types);
    }
    if (st) {
      gc_store_free(env, &s);
      return st;
    }
  }
  d->gc_store = s;
  *created = true;
  return 0;
}

// Frees the entries of a slot from `keep` on and shortens its names.
void slot_truncate(klvenv *env, gc_store *s, int kind, int keep) {
  gc_kind_slot &slot = s->slots[kind];
  for (int i = keep; i < slot.count; i++) {
    env_free_and_null(env, slot.entries[i]->object);
    env_free_and_null(env, slot.entries[i]);
    s->total--;
  }
  if (slot.names && nameset_count(slot.names) > keep) nameset_truncate(slot.names, keep);
  if (slot.count > keep) slot.count = keep;
}

// Adds a kind object to the store; the store owns it on success, the caller
// still owns it on failure.
int store_add(klvenv *env, klvlp *lp, void *object, int kind, const char *name) {
  bool created = false;
  int st = store_init(env, lp, &created);
  if (st) return st;
  gc_store *s = lp->data->gc_store;
  if (kind < 1 || kind >= s->nslots) return KLVERR_BAD_ARGUMENT;
  gc_kind_slot &slot = s->slots[kind];
  mem_allocator *a = env_allocator(env);
  auto *e = (gc_entry *)env_calloc(env, 1, sizeof(gc_entry));
  const bool had_names = slot.names != nullptr;
  if (!e) st = KLVERR_NO_MEMORY;
  if (!st && slot.count == slot.capacity) {
    int64_t cap = slot.capacity == 0 ? 32
                  : slot.capacity < 1073741823 ? 2 * (int64_t)slot.capacity
                  : slot.capacity < 2147483519 ? (int64_t)slot.capacity + 128
                                               : (int64_t)slot.count + 1;
    if (cap > INT32_MAX) st = KLVERR_NO_MEMORY;
    auto *p = st ? nullptr
                 : (gc_entry **)(slot.entries ? env_realloc(env, slot.entries, (size_t)cap * sizeof(void *))
                                              : env_alloc(env, (size_t)cap * sizeof(void *)));
    if (!p) st = KLVERR_NO_MEMORY;
    else {
      slot.entries = p;
      slot.capacity = (int)cap;
    }
  }
  const bool named = name && name[0];
  if (!st && named && !slot.names) {
    int letter = kind == GC_KIND_INDICATOR ? 'i' : kind == GC_KIND_PWL ? 'p' : 'G';
    slot.names = nameset_create(a, slot.capacity, 16 * (int64_t)slot.capacity, letter, 1, &st);
    if (!slot.names && !st) st = KLVERR_NO_MEMORY;
    if (!st && slot.count > 0) st = nameset_add(a, slot.names, slot.count, nullptr);
  }
  if (!st && slot.names) st = nameset_add(a, slot.names, 1, named ? &name : nullptr);
  if (st) {
    if (!had_names) nameset_free(a, &slot.names);
    else if (nameset_count(slot.names) > slot.count) nameset_truncate(slot.names, slot.count);
    env_free(env, e);
    if (created) gc_store_free(env, &lp->data->gc_store);
    return st;
  }
  e->object = object;
  slot.entries[slot.count++] = e;
  s->total++;
  solpool_note_change(env, lp, 1);
  return 0;
}

const gc_kind_slot *slot_of(const klvlp *lp, int kind) {
  if (!lp || !lp->data || !lp->data->gc_store) return nullptr;
  const gc_store *s = lp->data->gc_store;
  if (kind < 1 || kind >= s->nslots || !s->slots) return nullptr;
  return &s->slots[kind];
}

const gc_indicator *indicator_at(const klvlp *lp, int i) {
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_INDICATOR);
  if (!slot || i < 0 || i >= slot->count) return nullptr;
  return (const gc_indicator *)slot->entries[i]->object;
}

const gc_pwl *pwl_at(const klvlp *lp, int i) {
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  if (!slot || i < 0 || i >= slot->count) return nullptr;
  return (const gc_pwl *)slot->entries[i]->object;
}

// Layout of one block: the record, then arrays each on a 16-byte boundary.
template <class R> R *block_alloc(klvenv *env, std::initializer_list<mem_size_pair> parts, char **rest) {
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(R), 1}}) || !mem_size_add(&size, parts)) return nullptr;
  auto *base = (char *)env_calloc(env, 1, (size_t)size);
  if (!base) return nullptr;
  *rest = base + mem_round16(sizeof(R));
  return (R *)base;
}

// ---------------------------------------------------------------- piecewise linear

struct pwl_builder {
  gc_pwl *p;
  bool append(double x, double v, double slope) {
    if (p->npoints >= p->capacity) return false;
    p->px[p->npoints] = x;
    p->py[p->npoints] = v;
    p->pslope[p->npoints] = slope;
    p->npoints++;
    p->npoints2 = p->npoints;
    return true;
  }
  void set_last(double x, double v, double slope) {
    int l = p->npoints - 1;
    p->px[l] = x;
    p->py[l] = v;
    p->pslope[l] = slope;
  }
  void note(double v) {
    if (v < p->ymin) p->ymin = v;
    if (v > p->ymax) p->ymax = v;
  }
  // The last point lies on the straight line from its predecessor.
  bool last_is_inner(double h) const {
    int l = p->npoints - 1;
    return l >= 1 && p->px[l - 1] < p->px[l] && p->px[l] < h && p->pslope[l - 1] == p->pslope[l];
  }
};

// Normalizes n breakpoints with the end slopes into the record's point list.
int pwl_build(gc_pwl *p, int n, const double *X, const double *Y, double pre, double post) {
  pwl_builder b{p};
  if (pre != GC_INF && X[0] > -GC_INF) {
    if (p->npoints != 0) return KLVERR_ILL_DEFINED_PWL;
    double v = pre > 0 ? -GC_INF : pre < 0 ? GC_INF : Y[0];
    if (!b.append(-GC_INF, v, pre)) return KLVERR_ILL_DEFINED_PWL;
    b.note(v);
  }
  for (int k = 0; k < n; k++) {
    double s;
    if (k < n - 1)
      s = X[k + 1] != X[k] ? (Y[k + 1] - Y[k]) / (X[k + 1] - X[k]) : Y[k + 1] - Y[k];
    else
      s = post;
    double h = X[k], v = Y[k];
    const int l = p->npoints - 1;
    if (l >= 0 && h < p->px[l]) return KLVERR_ILL_DEFINED_PWL;
    if (h <= -GC_INF) {
      if (l >= 0) return KLVERR_ILL_DEFINED_PWL;
      if (s > 0) v = -GC_INF;
      else if (s < 0) v = GC_INF;
    } else if (h >= GC_INF) {
      if (l >= 0 && p->px[l] >= GC_INF) return KLVERR_ILL_DEFINED_PWL;
      if (s < 0) v = -GC_INF;
      else if (s > 0) v = GC_INF;
    }
    if (l >= 0 && h == p->px[l] && v == p->py[l]) {
      p->pslope[l] = s;
      continue;
    }
    if (l >= 1 && p->px[l] == h && p->px[l - 1] == h) return KLVERR_ILL_DEFINED_PWL;
    if (b.last_is_inner(h) && !(h >= GC_INF && p->npoints == 2)) b.set_last(h, v, s);
    else if (!b.append(h, v, s)) return KLVERR_ILL_DEFINED_PWL;
    b.note(v);
  }
  if (post != GC_INF && X[n - 1] < GC_INF) {
    double v = Y[n - 1];
    if (post < 0) v = -GC_INF;
    else if (post > 0) v = GC_INF;
    if (p->npoints > 0 && p->px[p->npoints - 1] >= GC_INF) return KLVERR_ILL_DEFINED_PWL;
    if (b.last_is_inner(GC_INF) && p->npoints != 2) b.set_last(GC_INF, v, post);
    else if (!b.append(GC_INF, v, post)) return KLVERR_ILL_DEFINED_PWL;
    b.note(v);
  }
  return 0;
}

// The breakpoints of a record without its points at infinity.
void pwl_breaks(const gc_pwl *p, double *pre, double *post, int *first, int *count) {
  int f = 0, n = p->npoints;
  *pre = GC_INF;
  *post = GC_INF;
  if (n > 0 && p->px[0] <= -GC_INF) {
    *pre = p->pslope[0];
    f = 1;
  }
  if (n > f && p->px[n - 1] >= GC_INF) {
    *post = p->pslope[n - 1];
    n--;
  }
  *first = f;
  *count = n - f;
}

}  // namespace

// ---------------------------------------------------------------- counts and names

int gc_indicator_count(const gc_store *store) {
  if (!store || !store->slots || store->nslots <= GC_KIND_INDICATOR) return 0;
  return store->slots[GC_KIND_INDICATOR].count;
}

nameset *gc_slot_names(const gc_store *store, int kind) {
  if (!store || !store->slots || kind < 1 || kind >= store->nslots) return nullptr;
  return store->slots[kind].names;
}

char **gc_kind_names(const gc_store *store, int kind) {
  if (!store || !store->slots || kind < 1 || kind >= store->nslots) return nullptr;
  return store->slots[kind].names ? nameset_names(store->slots[kind].names) : nullptr;
}

int64_t gc_count_by_kind(klvenv *env, const klvlp *lp, const gc_store *store, int kind) {
  if (!lp_is_valid(lp) || kind < 1) return 0;
  const lp_data *d = lp->data;
  switch (kind) {
    case 1:  // column lower bounds
    case 2:  // column upper bounds
      return d->ncols;
    case 3: return d->nrows;
    case 4: return qcp_num_constraints(env, lp);
    case 5: return d->sos ? d->sos->count : 0;
    default: break;
  }
  if (!store || !store->slots || kind >= store->nslots) return 0;
  return store->slots[kind].count;
}

int gc_num_indicators(klvenv *, const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  if (lp->data->gc_store) return gc_indicator_count(lp->data->gc_store);
  return lp->data->indicators ? lp->data->indicators->count : 0;
}

int gc_num_pwl(klvenv *, const klvlp *lp) {
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  return slot ? slot->count : 0;
}

// ---------------------------------------------------------------- indicators

int gc_add_indicator(klvenv *env, klvlp *lp, int indvar, int complemented, int nzcnt, char sense,
                     double rhs, double aux_value, const int *linind, const double *linval,
                     int type, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (nzcnt < 0) return KLVERR_BAD_ARGUMENT;
  if (nzcnt > 0 && (!linind || !linval)) return KLVERR_NULL_POINTER;
  if (type < 1 || type > 3) return KLVERR_BAD_INDTYPE;
  if (sense != 'L' && sense != 'G' && sense != 'E') return KLVERR_BAD_ARGUMENT;
  const int n = lp->data->ncols;
  if (indvar < -1 || indvar >= n) return KLVERR_INDEX_RANGE;
  int kept = 0;
  for (int k = 0; k < nzcnt; k++) {
    if (linind[k] < 0 || linind[k] >= n) return KLVERR_INDEX_RANGE;
    if (linval[k] != 0) kept++;
  }
  char *rest = nullptr;
  auto *g = block_alloc<gc_indicator>(env, {{sizeof(int), kept}, {sizeof(double), kept}}, &rest);
  if (!g) return KLVERR_NO_MEMORY;
  g->ind = kept ? (int *)rest : nullptr;
  g->val = kept ? (double *)(rest + mem_round16(sizeof(int) * (uint64_t)kept)) : nullptr;
  for (int k = 0; k < nzcnt; k++) {
    if (linval[k] == 0) continue;
    g->ind[g->nz] = linind[k];
    g->val[g->nz++] = linval[k];
  }
  g->indcol = indvar;
  g->rhs = rhs;
  g->sense = sense;
  g->aux_value = aux_value;
  g->work_index = -1;
  g->complemented = complemented ? 1 : 0;
  g->type = type;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  int st = store_add(env, lp, g, GC_KIND_INDICATOR, name);
  if (st) env_free(env, g);
  detclock_charge(env_clock(env), (uint64_t)nzcnt + 1);
  return st;
}

int gc_add_indicators(klvenv *env, klvlp *lp, int count, const int *type, const int *indvar,
                      const int *complemented, int64_t nzcnt, const double *rhs,
                      const char *sense, const int64_t *linbeg, const int *linind,
                      const double *linval, const char *const *names) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (nzcnt > 0 && (!linbeg || !linind || !linval)) return KLVERR_NULL_POINTER;
  for (int i = 0; nzcnt > 0 && i < count; i++) {
    int64_t b = linbeg[i], e = i + 1 < count ? linbeg[i + 1] : nzcnt;
    if (b < 0 || e < b || e > nzcnt || e - b > INT32_MAX) return KLVERR_BAD_ARGUMENT;
  }
  const int before = gc_indicator_count(lp->data->gc_store);
  const bool had_store = lp->data->gc_store != nullptr;
  int st = 0;
  for (int i = 0; i < count && !st; i++) {
    int64_t b = nzcnt > 0 ? linbeg[i] : 0, e = nzcnt > 0 ? (i + 1 < count ? linbeg[i + 1] : nzcnt) : 0;
    st = gc_add_indicator(env, lp, indvar ? indvar[i] : -1, complemented ? complemented[i] : 0,
                          (int)(e - b), sense ? sense[i] : 'E', rhs ? rhs[i] : 0.0, 0.0,
                          e > b ? linind + b : nullptr, e > b ? linval + b : nullptr,
                          type ? type[i] : 1, names ? names[i] : nullptr);
  }
  if (st && lp->data->gc_store) {
    // Nothing of a failed call stays.
    slot_truncate(env, lp->data->gc_store, GC_KIND_INDICATOR, before);
    if (!had_store) gc_store_free(env, &lp->data->gc_store);
  }
  return st;
}

int gc_indicator_get(klvenv *, const klvlp *lp, int index, gc_indicator_view *out) {
  const gc_indicator *g = indicator_at(lp, index);
  if (!g || !out) return KLVERR_INDEX_RANGE;
  out->indvar = g->indcol;
  out->complemented = g->complemented;
  out->type = g->type;
  out->sense = g->sense;
  out->rhs = g->rhs;
  out->nzcnt = g->nz;
  out->ind = g->ind;
  out->val = g->val;
  return 0;
}

int gc_read_indicator(klvenv *env, klvlp *lp, int *indvar, int *complemented, int *nzcnt,
                      double *rhs, char *sense, int *linind, double *linval, int space,
                      int *surplus, int index) {
  const gc_indicator *g = indicator_at(lp, index);
  if (!g) return KLVERR_INDEX_RANGE;
  if (indvar) *indvar = g->indcol;
  if (complemented) *complemented = g->complemented;
  if (nzcnt) *nzcnt = g->nz;
  if (rhs) *rhs = g->rhs;
  if (sense) *sense = g->sense;
  if (space < 0) space = 0;
  if (surplus) *surplus = space - g->nz;
  if (space < g->nz) return KLVERR_NEGATIVE_SURPLUS;
  if (g->nz > 0 && linind) std::memcpy(linind, g->ind, sizeof(int) * (size_t)g->nz);
  if (g->nz > 0 && linval) std::memcpy(linval, g->val, sizeof(double) * (size_t)g->nz);
  detclock_charge(env_clock(env), (uint64_t)g->nz + 1);
  return 0;
}

// ---------------------------------------------------------------- piecewise linear

int gc_add_pwl(klvenv *env, klvlp *lp, int ycol, int xcol, double preslope, double postslope,
               int nbreaks, const double *x, const double *y, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (nbreaks < 1) return KLVERR_ILL_DEFINED_PWL;
  if (!x || !y) return KLVERR_NULL_POINTER;
  const int n = lp->data->ncols;
  if (ycol < 0 || ycol >= n || xcol < 0 || xcol >= n) return KLVERR_INDEX_RANGE;
  if (!(std::fabs(preslope) < GC_INF) || !(std::fabs(postslope) < GC_INF)) return KLVERR_INVALID_NUMBER;
  for (int k = 0; k < nbreaks; k++)
    if (std::isnan(x[k]) || std::isnan(y[k])) return KLVERR_ILL_DEFINED_PWL;
  if (nbreaks > INT32_MAX - 2) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  const int cap = nbreaks + 2;
  char *rest = nullptr;
  auto *p = block_alloc<gc_pwl>(env, {{sizeof(double), cap}, {sizeof(double), cap}, {sizeof(double), cap}}, &rest);
  if (!p) return KLVERR_NO_MEMORY;
  const uint64_t arr = mem_round16(sizeof(double) * (uint64_t)cap);
  p->px = (double *)rest;
  p->py = (double *)(rest + arr);
  p->pslope = (double *)(rest + 2 * arr);
  p->ycol = ycol;
  p->xcol = xcol;
  p->capacity = cap;
  p->capacity2 = cap;
  p->ymin = GC_INF;
  p->ymax = -GC_INF;
  int st = pwl_build(p, nbreaks, x, y, preslope, postslope);
  if (!st) st = store_add(env, lp, p, GC_KIND_PWL, name);
  if (st) env_free(env, p);
  detclock_charge(env_clock(env), (uint64_t)nbreaks + 1);
  return st;
}

void gc_pwl_view(klvenv *, const klvlp *lp, int i, int *ycol, int *xcol, double *preslope,
                 double *postslope, int *nbreaks, const double **x, const double **y) {
  const gc_pwl *p = pwl_at(lp, i);
  if (!p) return;
  double pre, post;
  int first, count;
  pwl_breaks(p, &pre, &post, &first, &count);
  if (ycol) *ycol = p->ycol;
  if (xcol) *xcol = p->xcol;
  if (preslope) *preslope = pre;
  if (postslope) *postslope = post;
  if (nbreaks) *nbreaks = count;
  if (x) *x = p->px + first;
  if (y) *y = p->py + first;
}

int gc_get_pwl(klvenv *env, klvlp *lp, int index, int *resvar, int *argvar, double *preslope,
               double *postslope, int *nbreaks, double *xval, double *yval, int space,
               int *surplus) {
  const gc_pwl *p = pwl_at(lp, index);
  if (!p) return KLVERR_INDEX_RANGE;
  double pre, post;
  int first, count;
  pwl_breaks(p, &pre, &post, &first, &count);
  if (resvar) *resvar = p->ycol;
  if (argvar) *argvar = p->xcol;
  if (preslope) *preslope = pre;
  if (postslope) *postslope = post;
  if (nbreaks) *nbreaks = count;
  if (space < 0) space = 0;
  if (surplus) *surplus = space - count;
  if (space < count) return KLVERR_NEGATIVE_SURPLUS;
  if (count > 0 && xval) std::memcpy(xval, p->px + first, sizeof(double) * (size_t)count);
  if (count > 0 && yval) std::memcpy(yval, p->py + first, sizeof(double) * (size_t)count);
  detclock_charge(env_clock(env), (uint64_t)count + 1);
  return 0;
}
