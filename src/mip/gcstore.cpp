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
#include "mip/mipsos.h"
#include "qp/qp.h"
#include "util/check.h"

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

// Normalizes n breakpoints with the end slopes into the record's point list;
// S, when given, holds the slope after each breakpoint (else computed).
int pwl_build(gc_pwl *p, int n, const double *X, const double *Y, const double *S, double pre,
              double post) {
  pwl_builder b{p};
  if (pre != GC_INF && X[0] > -GC_INF) {
    if (p->npoints != 0) return KLVERR_ILL_DEFINED_PWL;
    double v = pre > 0 ? -GC_INF : pre < 0 ? GC_INF : Y[0];
    if (!b.append(-GC_INF, v, pre)) return KLVERR_ILL_DEFINED_PWL;
    b.note(v);
  }
  for (int k = 0; k < n; k++) {
    double s;
    if (S)
      s = S[k];
    else if (k < n - 1)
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

// The store's indicator constraints or, when it holds none, the older list's.
int gc_num_indicators(klvenv *, const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  if (int n = gc_indicator_count(lp->data->gc_store); n > 0) return n;
  return lp->data->indicators ? lp->data->indicators->count : 0;
}

int gc_indicator_has_names(const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  if (gc_indicator_count(lp->data->gc_store) > 0)
    return gc_slot_names(lp->data->gc_store, GC_KIND_INDICATOR) != nullptr;
  const gc_indicator_list *l = lp->data->indicators;
  return l && l->count > 0 && l->names != nullptr;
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
  out->aux_value = g->aux_value;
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

namespace {

// The columns of a new piecewise-linear constraint: columns still pending in
// the problem are moved in first, so that the store names only columns the
// problem holds.
int pwl_check_cols(klvenv *env, klvlp *lp, int ycol, int xcol) {
  const int shown = lp_get_numcols(env, lp);
  if (ycol < 0 || ycol >= shown || xcol < 0 || xcol >= shown) return KLVERR_INDEX_RANGE;
  if (ycol >= lp->data->ncols || xcol >= lp->data->ncols) {
    int st = problem_check(env, lp);
    if (st) return st;
    if (ycol >= lp->data->ncols || xcol >= lp->data->ncols) return KLVERR_INDEX_RANGE;
  }
  return 0;
}

bool finite_end(double v) { return std::fabs(v) < GC_INF; }

// A record with room for `cap` points (and `cap2` slopes), empty list.
gc_pwl *pwl_alloc(klvenv *env, int ycol, int xcol, int cap, int cap2) {
  const int room = cap > cap2 ? cap : cap2;
  char *rest = nullptr;
  auto *p = block_alloc<gc_pwl>(env, {{sizeof(double), room}, {sizeof(double), room}, {sizeof(double), room}},
                                &rest);
  if (!p) return nullptr;
  const uint64_t arr = mem_round16(sizeof(double) * (uint64_t)room);
  p->px = (double *)rest;
  p->py = (double *)(rest + arr);
  p->pslope = (double *)(rest + 2 * arr);
  p->ycol = ycol;
  p->xcol = xcol;
  p->capacity = room;
  p->capacity2 = room;
  p->ymin = GC_INF;
  p->ymax = -GC_INF;
  return p;
}

// Builds the record and hands it to the store (which owns it on success).
int pwl_finish(klvenv *env, klvlp *lp, gc_pwl *p, int n, const double *X, const double *Y, const double *S,
               double pre, double post, const char *name) {
  int st = pwl_build(p, n, X, Y, S, pre, post);
  if (!st) st = store_add(env, lp, p, GC_KIND_PWL, name);
  if (st) env_free(env, p);
  detclock_charge(env_clock(env), (uint64_t)n + 1);
  return st;
}

// Function values at the breakpoints of a function given by its slopes and
// one point (a, b): vals[0] before the first breakpoint, vals[k] between
// breakpoints k-1 and k (the jump at two equal breakpoints), vals[n] after
// the last.  1213 when the point sits on a jump.
int pwl_values_from_slopes(int n, const double *X, const double *vals, double a, double b, double *Y) {
  for (int k = 1; k < n; k++)
    if (X[k] == X[k - 1] && X[k] == a) return KLVERR_ILL_DEFINED_PWL;
  int c = 0;
  while (c < n && !(a < X[c])) c++;
  double v = b, x = a;
  for (int k = c; k < n; k++) {
    if (k == 0 || X[k] != X[k - 1]) v += (X[k] - x) * vals[k];
    else v += vals[k];
    Y[k] = v;
    x = X[k];
  }
  v = b;
  x = a;
  for (int k = c - 1; k >= 0; k--) {
    if (k == n - 1 || X[k] != X[k + 1]) v -= (x - X[k]) * vals[k + 1];
    else v -= vals[k + 1];
    Y[k] = v;
    x = X[k];
  }
  return 0;
}

bool has_nan(const double *v, int n) {
  for (int k = 0; k < n; k++)
    if (std::isnan(v[k])) return true;
  return false;
}

}  // namespace

int gc_add_pwl(klvenv *env, klvlp *lp, int ycol, int xcol, double preslope, double postslope,
               int nbreaks, const double *x, const double *y, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (nbreaks < 1) return KLVERR_ILL_DEFINED_PWL;
  int st = pwl_check_cols(env, lp, ycol, xcol);
  if (st) return st;
  if (!finite_end(preslope) || !finite_end(postslope)) return KLVERR_INVALID_NUMBER;
  if (!x || !y) return KLVERR_NULL_POINTER;
  if (has_nan(x, nbreaks) || has_nan(y, nbreaks)) return KLVERR_ILL_DEFINED_PWL;
  if (nbreaks > INT32_MAX - 2) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  gc_pwl *p = pwl_alloc(env, ycol, xcol, nbreaks + 2, nbreaks + 2);
  if (!p) return KLVERR_NO_MEMORY;
  return pwl_finish(env, lp, p, nbreaks, x, y, nullptr, preslope, postslope, name);
}

int gc_add_pwl_ext(klvenv *env, klvlp *lp, int ycol, int nbreaks, const double *x, int nvals,
                   const double *vals, double d1, double d2, int xcol, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = pwl_check_cols(env, lp, ycol, xcol);
  if (st) return st;
  if (!finite_end(d1) || !finite_end(d2)) return KLVERR_INVALID_NUMBER;
  // A straight line through (d1, d2) with slope vals[0].
  if (nbreaks == 0) {
    if (nvals < 1) return KLVERR_ILL_DEFINED_PWL;
    if (!vals) return KLVERR_NULL_POINTER;
    const double line[2] = {vals[0], vals[0]};
    return gc_add_pwl_ext(env, lp, ycol, 1, &d1, 2, line, d1, d2, xcol, name);
  }
  // The slope form reads nbreaks + 1 slopes: any other count is refused.
  const bool slopes = nvals != nbreaks;
  if (nbreaks < 0 || (slopes && nvals != nbreaks + 1)) return KLVERR_ILL_DEFINED_PWL;
  if (!x || !vals) return KLVERR_NULL_POINTER;
  if (has_nan(x, nbreaks) || has_nan(vals, nvals)) return KLVERR_ILL_DEFINED_PWL;
  if (nvals > INT32_MAX - 2) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_SPECIAL);
  gc_pwl *p = pwl_alloc(env, ycol, xcol, nbreaks + 2, nvals + 2);
  if (!p) return KLVERR_NO_MEMORY;
  p->slopeform = slopes ? 1 : 0;
  if (!slopes) return pwl_finish(env, lp, p, nbreaks, x, vals, nullptr, d1, d2, name);
  // The values at the breakpoints, computed from the slopes and the point.
  double *Y = env_alloc_array<double>(env, nbreaks);
  if (!Y) {
    env_free(env, p);
    return KLVERR_NO_MEMORY;
  }
  st = pwl_values_from_slopes(nbreaks, x, vals, d1, d2, Y);
  if (st) env_free(env, p);
  else st = pwl_finish(env, lp, p, nbreaks, x, Y, vals + 1, vals[0], vals[nvals - 1], name);
  env_free(env, Y);
  return st;
}

int gc_add_abs(klvenv *env, klvlp *lp, int ycol, int xcol, const char *name) {
  const double zero = 0.0, slopes[2] = {-1.0, 1.0};
  return gc_add_pwl_ext(env, lp, ycol, 1, &zero, 2, slopes, 0.0, 0.0, xcol, name);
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
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  if (!slot) return KLVERR_INDEX_RANGE;
  if (!range_check(env, "KLVPgcGetData", index, index, 0, slot->count)) return KLVERR_INDEX_RANGE;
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

// ---------------------------------------------------------------- names

int gc_pwl_has_names(const klvlp *lp) {
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  return slot && slot->names ? 1 : 0;
}

int gc_pwl_name(klvenv *env, klvlp *lp, char *buf, int64_t size, int64_t *surplus, int which) {
  if (surplus) *surplus = 0;
  int st = problem_check(env, lp);
  if (st) return st;
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  if (!slot || !slot->names) return KLVERR_NO_NAMES;
  if (!range_check(env, "KLVgetpwlname", which, which, 0, slot->count)) return KLVERR_INDEX_RANGE;
  return nameset_copy_name(slot->names, buf, size, surplus, which);
}

int gc_pwl_index(klvenv *env, klvlp *lp, const char *name, int *index) {
  if (index) *index = -1;
  int st = problem_check(env, lp);
  if (st) return st;
  if (!name || !index) return KLVERR_NULL_POINTER;
  const gc_kind_slot *slot = slot_of(lp, GC_KIND_PWL);
  const int k = slot && slot->names ? nameset_find(slot->names, name) : -1;
  if (k < 0 || k >= slot->count) return KLVERR_NAME_NOT_FOUND;
  *index = k;
  return 0;
}

// ---------------------------------------------------------------- deletion

namespace {

// Frees one entry with its kind object (a single block for every kind held).
void entry_free(klvenv *env, gc_entry *&e) {
  if (!e) return;
  env_free_and_null(env, e->object);
  env_free_and_null(env, e);
}

// The store goes when its last entry went.
void store_drop_if_empty(klvenv *env, klvlp *lp) {
  gc_store *&s = lp->data->gc_store;
  if (s && s->total <= 0) gc_store_free(env, &s);
}

}  // namespace

void gc_delete_range_core(klvenv *env, klvlp *lp, int kind, int begin, int end) {
  gc_store *s = lp->data->gc_store;
  if (!s || kind < 1 || kind >= s->nslots || end < begin) return;
  gc_kind_slot &slot = s->slots[kind];
  if (begin < 0 || end >= slot.count) return;
  const int n = end - begin + 1;
  for (int i = begin; i <= end; i++) entry_free(env, slot.entries[i]);
  if (slot.names) nameset_delete_range(env_allocator(env), slot.names, begin, end);
  for (int i = end + 1; i < slot.count; i++) slot.entries[i - n] = slot.entries[i];
  slot.count -= n;
  s->total -= n;
  detclock_charge(env_clock(env), (uint64_t)slot.count + 1);
  store_drop_if_empty(env, lp);
}

int gc_delete_range(klvenv *env, klvlp *lp, int kind, int begin, int end) {
  int st = 0;
  if (kind == 3) {
    st = lp_del_rows(env, lp, begin, end);
  } else if (kind == 4) {
    return KLVERR_UNSUPPORTED_OPERATION;  // the quadratic-constraint deletion is not built
  } else if (kind == 5) {
    const int n = sos_count(lp);
    if (!range_check(env, "KLVdelgconstrs", begin, end, 0, n)) return KLVERR_INDEX_RANGE;
    int *flags = env_alloc_array<int>(env, n > 0 ? n : 1);
    if (!flags) return KLVERR_NO_MEMORY;
    for (int i = 0; i < n; i++) flags[i] = i >= begin && i <= end;
    st = sos_delete_set(env, lp, flags);
    env_free(env, flags);
  } else {
    const gc_kind_slot *slot = slot_of(lp, kind);
    if (!slot) return KLVERR_INDEX_RANGE;
    if (!range_check(env, "KLVdelgconstrs", begin, end, 0, slot->count)) return KLVERR_INDEX_RANGE;
    gc_delete_range_core(env, lp, kind, begin, end);
    lp_discard_derived(env, lp, LPCHG_SPECIAL);
  }
  if (!st) solpool_note_change(env, lp, 1);
  return st;
}

int gc_delete_range_api(klvenv *env, klvlp *lp, int kind, int begin, int end) {
  if (kind < 1 || kind >= GC_KIND_SLOTS) return KLVERR_BAD_ARGUMENT;
  if (end < begin) return 0;
  return gc_delete_range(env, lp, kind, begin, end);
}

int gc_delete_set(klvenv *env, klvlp *lp, int kind, int *flags) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  if (!flags) return KLVERR_NULL_POINTER;
  if (kind < 1 || kind >= GC_KIND_SLOTS) return KLVERR_BAD_ARGUMENT;
  int st = 0;
  if (kind == 3) {
    st = lp_del_setrows(env, lp, flags);
  } else if (kind == 4) {
    st = 0;  // quadratic constraints are not deleted through this call
  } else if (kind == 5) {
    st = sos_delete_set(env, lp, flags);
  } else {
    if (!slot_of(lp, kind)) return KLVERR_INDEX_RANGE;
    gc_store *s = lp->data->gc_store;
    gc_kind_slot &slot = s->slots[kind];
    const int count = slot.count;
    int kept = 0;
    for (int i = 0; i < count; i++) {
      if (flags[i] == 0) {
        slot.entries[kept] = slot.entries[i];
        flags[i] = kept++;
      } else {
        entry_free(env, slot.entries[i]);
        flags[i] = -1;
        s->total--;
      }
    }
    if (slot.names && kept < count)
      for (int i = count - 1; i >= 0; i--)
        if (flags[i] < 0) nameset_delete(env_allocator(env), slot.names, i);
    slot.count = kept;
    detclock_charge(env_clock(env), (uint64_t)count + 1);
    lp_discard_derived(env, lp, LPCHG_SPECIAL);
    store_drop_if_empty(env, lp);
  }
  if (!st) solpool_note_change(env, lp, 1);
  return st;
}

// ---------------------------------------------------------------- column deletion

namespace {

// Renumbers the column references of every indicator and piecewise-linear
// constraint through newcol (new index, or -1 for a deleted column): a
// deleted indicator or piecewise-linear column becomes -1 (none), a deleted
// column of a linear part leaves the part.
template <class Map> void store_renumber(klvenv *env, gc_store *s, Map newcol) {
  uint64_t work = 0;
  if (s->nslots > GC_KIND_INDICATOR)
    for (int i = 0; i < s->slots[GC_KIND_INDICATOR].count; i++) {
      auto *g = (gc_indicator *)s->slots[GC_KIND_INDICATOR].entries[i]->object;
      if (g->indcol >= 0) g->indcol = newcol(g->indcol);
      int kept = 0;
      for (int k = 0; k < g->nz; k++) {
        const int j = newcol(g->ind[k]);
        if (j < 0) continue;
        g->ind[kept] = j;
        g->val[kept++] = g->val[k];
      }
      work += (uint64_t)g->nz + 1;
      g->nz = kept;
    }
  if (s->nslots > GC_KIND_PWL)
    for (int i = 0; i < s->slots[GC_KIND_PWL].count; i++) {
      auto *p = (gc_pwl *)s->slots[GC_KIND_PWL].entries[i]->object;
      if (p->ycol >= 0) p->ycol = newcol(p->ycol);
      if (p->xcol >= 0) p->xcol = newcol(p->xcol);
      work++;
    }
  detclock_charge(env_clock(env), work);
}

}  // namespace

void gc_store_del_cols(klvenv *env, klvlp *lp, int begin, int end) {
  if (!lp || !lp->data || !lp->data->gc_store || end < begin) return;
  const int n = end - begin + 1;
  store_renumber(env, lp->data->gc_store,
                 [=](int j) { return j < begin ? j : j > end ? j - n : -1; });
}

int gc_store_del_setcols(klvenv *env, klvlp *lp, const int *status) {
  if (!lp || !lp->data || !lp->data->gc_store) return 0;
  if (!status) return KLVERR_NULL_POINTER;
  const int ncols = lp->data->ncols;
  store_renumber(env, lp->data->gc_store,
                 [=](int j) { return j >= 0 && j < ncols && status[j] >= 0 ? status[j] : -1; });
  return 0;
}

// ---------------------------------------------------------------- the problem the writers write

#pragma weak gc_linearize_all

namespace {

// Entries of the store whose kind the LP format cannot state directly.
int64_t entries_to_linearize(const klvlp *lp) {
  const gc_store *s = lp->data ? lp->data->gc_store : nullptr;
  int64_t n = 0;
  for (int k = GC_KIND_INDICATOR; s && s->slots && k < s->nslots; k++)
    if (k != GC_KIND_INDICATOR && k != GC_KIND_PWL) n += s->slots[k].count;
  return n;
}

// Turns the presolve switch off for the life of the scope and puts the saved
// value back on every path.
struct presolve_off_scope {
  klvenv *env;
  int saved;
  explicit presolve_off_scope(klvenv *e) : env(e), saved(param_int(e, KLV_PARAM_PREIND)) {
    param_set_int(env, KLV_PARAM_PREIND, 0);
  }
  ~presolve_off_scope() { param_set_int(env, KLV_PARAM_PREIND, saved); }
  presolve_off_scope(const presolve_off_scope &) = delete;
  presolve_off_scope &operator=(const presolve_off_scope &) = delete;
};

}  // namespace

int gc_problem_for_writing(klvenv *env, klvlp *lp, klvlp **out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  int st = problem_check(env, lp);
  if (st) return st;
  if (gc_num_constraints(env, lp) == 0 && !lp_has_semicont(env, lp)) {
    *out = lp;
    return 0;
  }
  const bool need_linearization = entries_to_linearize(lp) > 0;
  if (need_linearization && !gc_linearize_all) return KLVERR_UNSUPPORTED_OPERATION;
  klvlp *copy = lp_clone_full(env, lp, 0, &st);
  if (!copy) return st ? st : KLVERR_NO_MEMORY;
  if (!st && gc_linearize_all) {
    presolve_off_scope off(env);
    const uint64_t options[2] = {0, 0};
    st = gc_linearize_all(env, copy, GC_LINEARIZE_KEEP_INDICATORS | GC_LINEARIZE_KEEP_PWL, options);
  }
  if (st) {
    lp_free(env, &copy);
    return st;
  }
  *out = copy;
  return 0;
}

void gc_problem_for_writing_free(klvenv *env, klvlp *lp, klvlp **written) {
  if (!written) return;
  if (*written && *written != lp) lp_free(env, written);
  *written = nullptr;
}
