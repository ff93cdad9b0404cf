// The SAV-file sections of the general-constraint store: indicator
// constraints [APPLICATION 7] and piecewise-linear constraints
// [APPLICATION 30].
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "formats/savvalue.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"

namespace {

constexpr int TAG_INDICATORS = 7, TAG_NAMES = 20, TAG_PWL_ONE = 29, TAG_PWL = 30, TAG_AUX = 31;

// Arrays of a section while it is read or written; freed on every path.
struct scratch {
  klvenv *env;
  int32_t *indcol = nullptr, *type = nullptr, *ind = nullptr;
  int64_t *beg = nullptr, *end = nullptr;
  double *rhs = nullptr, *val = nullptr, *aux = nullptr, *x = nullptr, *y = nullptr;
  char *sense = nullptr;
  char **names = nullptr;
  char *text = nullptr;
  int nnames = 0;
  explicit scratch(klvenv *e) : env(e) {}
  ~scratch() {
    for (void *p : {(void *)indcol, (void *)type, (void *)ind, (void *)beg, (void *)end, (void *)rhs,
                    (void *)val, (void *)aux, (void *)x, (void *)y, (void *)sense, (void *)names, (void *)text})
      env_free(env, p);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

int read_names(sav_stream *s, scratch &a) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_NAMES, &found);
  if (st || !found) return st;
  int64_t used = 0;
  return nameset_read_array_sav(s, &a.nnames, &a.names, &used, &a.text, TAG_NAMES);
}

const char *name_at(const scratch &a, int i) { return a.names && i < a.nnames ? a.names[i] : nullptr; }

}  // namespace

// ---------------------------------------------------------------- indicators

int gc_sav_write_indicators(sav_stream *s, klvlp *lp) {
  const int n = gc_indicator_count(lp && lp->data ? lp->data->gc_store : nullptr);
  if (n <= 0) return 0;
  klvenv *env = s->env;
  scratch a(env);
  int64_t nz = 0;
  for (int i = 0; i < n; i++) {
    gc_indicator_view v{};
    if (int st = gc_indicator_get(env, lp, i, &v)) return st;
    nz += v.nzcnt;
  }
  a.indcol = env_alloc_array<int32_t>(env, n);
  a.type = env_alloc_array<int32_t>(env, n);
  a.rhs = env_alloc_array<double>(env, n);
  a.aux = env_alloc_array<double>(env, n);
  a.sense = env_alloc_array<char>(env, n);
  a.beg = env_alloc_array<int64_t>(env, n);
  a.end = env_alloc_array<int64_t>(env, n);
  a.ind = env_alloc_array<int32_t>(env, nz);
  a.val = env_alloc_array<double>(env, nz);
  if (!a.indcol || !a.type || !a.rhs || !a.aux || !a.sense || !a.beg || !a.end || !a.ind || !a.val)
    return KLVERR_NO_MEMORY;
  const gc_kind_slot &slot = lp->data->gc_store->slots[GC_KIND_INDICATOR];
  int64_t at = 0;
  for (int i = 0; i < n; i++) {
    const auto *g = (const gc_indicator *)slot.entries[i]->object;
    a.indcol[i] = g->indcol;
    a.type[i] = g->complemented ? -g->type : g->type;
    a.rhs[i] = g->rhs;
    a.aux[i] = g->aux_value;
    a.sense[i] = g->sense;
    a.beg[i] = at;
    if (g->nz > 0) {
      std::memcpy(a.ind + at, g->ind, sizeof(int32_t) * (size_t)g->nz);
      std::memcpy(a.val + at, g->val, sizeof(double) * (size_t)g->nz);
    }
    at += g->nz;
    a.end[i] = at;
  }
  int st = sav_begin_element(s, TAG_INDICATORS);
  if (!st) st = sav_write_int(s, n);
  if (!st) st = sav_write_int64(s, nz);
  if (!st) st = sav_write_int_array(s, n, a.indcol);
  if (!st) st = sav_write_int_array(s, n, a.type);
  if (!st) st = sav_write_double_array(s, n, a.rhs, -1);
  if (!st) st = sav_write_char_array(s, n, a.sense, -1);
  if (!st) st = sav_write_int64_array(s, n, a.beg);
  if (!st) st = sav_write_int64_array(s, n, a.end);
  if (!st) st = sav_write_int_array(s, nz, a.ind);
  if (!st) st = sav_write_double_array(s, nz, a.val, -1);
  if (!st && slot.names)
    st = nameset_write_array_sav(s, n, (const char *const *)nameset_names(slot.names), 0, nullptr, TAG_NAMES);
  if (!st) st = sav_write_double_array(s, n, a.aux, TAG_AUX);
  if (!st) st = sav_end_element(s, TAG_INDICATORS);
  return st;
}

int gc_sav_read_indicators(sav_stream *s, klvlp *lp) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_INDICATORS, &found);
  if (st || !found) return st;
  klvenv *env = s->env;
  scratch a(env);
  int32_t n = 0;
  int64_t nz = 0;
  st = sav_read_begin_element(s, TAG_INDICATORS);
  if (!st) st = sav_read_int(s, &n);
  if (!st) st = sav_read_int64(s, &nz);
  if (!st && (n < 0 || nz < 0)) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_int_array(s, n, -1, &a.indcol);
  if (!st) st = sav_read_alloc_int_array(s, n, -1, &a.type);
  if (!st) st = sav_read_alloc_double_array(s, n, -1, &a.rhs);
  if (!st) st = sav_read_alloc_char_array(s, n, -1, 0, &a.sense);
  if (!st) st = sav_read_alloc_int64_array(s, n, -1, &a.beg);
  if (!st) st = sav_read_alloc_int64_array(s, n, -1, &a.end);
  if (!st) st = sav_read_alloc_int_array(s, nz, -1, &a.ind);
  if (!st) st = sav_read_alloc_double_array(s, nz, -1, &a.val);
  if (!st) st = read_names(s, a);
  if (!st) st = sav_read_peek_tag(s, TAG_AUX, &found);
  if (!st && found) st = sav_read_alloc_double_array(s, n, TAG_AUX, &a.aux);
  if (st) return st;
  // Linear parts must lie within the entries read.
  for (int i = 0; i < n; i++)
    if (a.beg[i] < 0 || a.end[i] < a.beg[i] || a.end[i] > nz || a.end[i] - a.beg[i] > INT32_MAX)
      return KLVERR_SAV_FILE_DATA;
  for (int i = 0; i < n && !st; i++) {
    const int t = a.type[i];
    st = gc_add_indicator(env, lp, a.indcol[i], t <= 0, (int)(a.end[i] - a.beg[i]), a.sense[i], a.rhs[i],
                          a.aux ? a.aux[i] : 0.0, a.ind + a.beg[i], a.val + a.beg[i], t < 0 ? -t : t,
                          name_at(a, i));
  }
  if (st) return st;
  lp_set_type_from_data(lp);
  return sav_read_end_element(s, TAG_INDICATORS);
}

// ---------------------------------------------------------------- piecewise linear

namespace {

int write_one_pwl(sav_stream *s, int64_t k, void *user) {
  klvlp *lp = static_cast<klvlp *>(user);
  int y = -1, x = -1, nb = 0;
  double pre = 0, post = 0;
  const double *px = nullptr, *py = nullptr;
  gc_pwl_view(s->env, lp, (int)k, &y, &x, &pre, &post, &nb, &px, &py);
  int st = sav_begin_element(s, TAG_PWL_ONE);
  if (!st) st = sav_write_int(s, y);
  if (!st) st = sav_write_int(s, x);
  if (!st) st = sav_write_double(s, pre);
  if (!st) st = sav_write_double(s, post);
  if (!st) st = sav_write_int(s, nb);
  if (!st) st = sav_write_double_array(s, nb, px, -1);
  if (!st) st = sav_write_double_array(s, nb, py, -1);
  if (!st) st = sav_end_element(s, TAG_PWL_ONE);
  return st;
}

struct pwl_reading {
  klvlp *lp;
  const scratch *names;
  int status;  // first failure of an add
};

int read_one_pwl(sav_stream *s, int64_t k, void *user) {
  auto *r = static_cast<pwl_reading *>(user);
  klvenv *env = s->env;
  scratch a(env);
  int32_t y = -1, x = -1, m = 0;
  double pre = 0, post = 0;
  int st = sav_read_begin_element(s, TAG_PWL_ONE);
  if (!st) st = sav_read_int(s, &y);
  if (!st) st = sav_read_int(s, &x);
  if (!st) st = sav_read_double(s, &pre);
  if (!st) st = sav_read_double(s, &post);
  if (!st) st = sav_read_int(s, &m);
  if (!st && m < 0) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_double_array(s, m, -1, &a.x);
  if (!st) st = sav_read_alloc_double_array(s, m, -1, &a.y);
  if (!st) st = sav_read_end_element(s, TAG_PWL_ONE);
  if (st) return st;
  if (r->status) return 0;  // an earlier add failed: the rest is only passed over
  r->status = gc_add_pwl(env, r->lp, y, x, pre, post, m, a.x, a.y, name_at(*r->names, (int)k));
  return 0;
}

}  // namespace

int gc_sav_write_section(sav_stream *s, klvlp *lp) {
  const int n = gc_num_pwl(s->env, lp);
  if (n <= 0) return 0;
  const nameset *names = gc_slot_names(lp->data->gc_store, GC_KIND_PWL);
  int st = sav_begin_element(s, TAG_PWL);
  if (!st) st = sav_write_int(s, n);
  if (!st && names)
    st = nameset_write_array_sav(s, n, (const char *const *)nameset_names(names), 0, nullptr, TAG_NAMES);
  if (!st) st = sav_write_seq_of(s, n, write_one_pwl, lp);
  if (!st) st = sav_end_element(s, TAG_PWL);
  return st;
}

int gc_sav_read_section(sav_stream *s, klvlp *lp) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_PWL, &found);
  if (st || !found) return st;
  scratch a(s->env);
  int32_t n = 0;
  st = sav_read_begin_element(s, TAG_PWL);
  if (!st) st = sav_read_int(s, &n);
  if (!st && n < 0) st = KLVERR_NO_MEMORY;
  if (!st) st = read_names(s, a);
  pwl_reading r{lp, &a, 0};
  if (!st) st = sav_read_seq_of(s, n, read_one_pwl, &r);
  if (!st) st = r.status;
  if (!st) st = sav_read_end_element(s, TAG_PWL);
  return st;
}
