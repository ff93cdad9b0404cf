// The sections of a SAV file that hold a problem's own data: the objective
// name [APPLICATION 3], the LP data [APPLICATION 4] and the start information
// [APPLICATION 25].
//
// The writer never changes the problem: scaled data is written unscaled on
// the fly, and the matrix is written compactly (column begins as running sums
// of the counts), so that storage gaps left by deletions carry nothing into
// the file.  The reader loads into a fresh problem that the container installs
// only when the whole file has been read.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/savfile.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/startcopy.h"

namespace {

constexpr int TAG_OBJNAME = 3, TAG_LP = 4, TAG_PAIR = 10, TAG_CTYPE = 15, TAG_RANGES = 16,
              TAG_ROWNAMES = 22, TAG_COLNAMES = 23, TAG_START = 25;

// A SEQUENCE whose items body() produces through emit(value).
template <class Emit, class Body> int write_seq(sav_stream *s, Emit emit, Body body) {
  ber_stream *w = sav_writer(s);
  int64_t mark = 0;
  if (int st = ber_begin_element(w, BER_UNIVERSAL, BER_TAG_SEQUENCE, &mark)) return sav_status(st);
  if (int st = body([&](auto v) { return emit(w, v); })) return sav_status(st);
  return sav_status(ber_end_element(w, mark));
}

int emit_real(ber_stream *w, double v) { return ber_write_real_f64(w, v); }
int emit_int(ber_stream *w, int32_t v) { return ber_write_integer_int(w, v); }
int emit_int64(ber_stream *w, int64_t v) { return ber_write_integer_int64(w, v); }

// Names of a set as written: n entries, defaults for missing ones.
int write_names(sav_stream *s, const nameset *set, int n, int tag) {
  const int have = nameset_count(set);
  char **names = nameset_names(set);
  if (have >= n) return nameset_write_array_sav(s, n, names, 0, nullptr, tag);
  klvenv *env = s->env;
  const char **list = env_alloc_array<const char *>(env, n);
  char *defaults = env_alloc_array<char>(env, (int64_t)(n - have) * NAMESET_DEFAULT_NAME_SIZE);
  int st = 0;
  if (!list || !defaults) {
    st = KLVERR_NO_MEMORY;
  } else {
    for (int i = 0; i < n; i++)
      list[i] = i < have ? names[i]
                         : nameset_get_or_default(
                               set, i, defaults + (int64_t)(i - have) * NAMESET_DEFAULT_NAME_SIZE);
    st = nameset_write_array_sav(s, n, list, 0, nullptr, tag);
  }
  env_free(env, list);
  env_free(env, defaults);
  return st;
}

}  // namespace

// ---------------------------------------------------------------- writers

int sav_write_objname_section(sav_stream *s, klvlp *lp) {
  if (int st = sav_begin_element(s, TAG_OBJNAME)) return st;
  const char *name = lp && lp->data ? lp->data->objname : nullptr;
  if (int st = sav_write_string(s, name)) return st;
  return sav_end_element(s, TAG_OBJNAME);
}

int sav_write_lp_section(sav_stream *s, klvlp *lp) {
  const lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int64_t nnz = 0;
  for (int j = 0; j < n; j++) nnz += d->matcnt[j];
  const bool scaled = lp_is_scaled(lp);
  const double *rs = scaled ? d->rowscale_act : nullptr;
  const double *cs = scaled ? d->colscale_act : nullptr;
  const double objmul = scaled && lp->objscale && lp->objscale->applied != 0.0
                            ? lp->objscale->applied
                            : 1.0;
  auto row_factor = [&](int i) { return i >= 0 && i < m ? rs[i] : 1.0; };

  if (int st = sav_begin_element(s, TAG_LP)) return st;
  int st = sav_write_int(s, n);
  if (!st) st = sav_write_int(s, m);
  if (!st) st = sav_write_int(s, d->objsen);
  if (!st) st = sav_write_int(s, n);
  if (!st) st = sav_write_int(s, m);
  if (!st) st = sav_write_int64(s, nnz);
  if (st) return st;

  if (scaled) {
    st = write_seq(s, emit_real, [&](auto emit) {
      for (int j = 0; j < n; j++)
        if (int e = emit(d->obj[j] * cs[j])) return e;
      return 0;
    });
    if (!st) st = write_seq(s, emit_real, [&](auto emit) {
      for (int i = 0; i < m; i++)
        if (int e = emit(d->rhs[i] * rs[i])) return e;
      return 0;
    });
    if (!st) st = write_seq(s, emit_real, [&](auto emit) {
      for (int j = 0; j < n; j++)
        if (int e = emit(d->lb[j] > -LP_INFBOUND ? d->lb[j] / cs[j] : d->lb[j])) return e;
      return 0;
    });
    if (!st) st = write_seq(s, emit_real, [&](auto emit) {
      for (int j = 0; j < n; j++)
        if (int e = emit(d->ub[j] < LP_INFBOUND ? d->ub[j] / cs[j] : d->ub[j])) return e;
      return 0;
    });
  } else {
    st = sav_write_double_array(s, n, d->obj, -1);
    if (!st) st = sav_write_double_array(s, m, d->rhs, -1);
    if (!st) st = sav_write_double_array(s, n, d->lb, -1);
    if (!st) st = sav_write_double_array(s, n, d->ub, -1);
  }
  if (st) return st;

  // The matrix, column by column without the storage gaps.
  st = write_seq(s, emit_real, [&](auto emit) {
    for (int j = 0; j < n; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
        const double v = scaled ? d->matval[k] * row_factor(d->matind[k]) * cs[j] : d->matval[k];
        if (int e = emit(v)) return e;
      }
    return 0;
  });
  if (!st) st = write_seq(s, emit_int, [&](auto emit) {
    for (int j = 0; j < n; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (int e = emit(d->matind[k])) return e;
    return 0;
  });
  if (!st) st = write_seq(s, emit_int64, [&](auto emit) {
    int64_t at = 0;
    for (int j = 0; j < n; j++) {
      if (int e = emit(at)) return e;
      at += d->matcnt[j];
    }
    return 0;
  });
  if (!st) st = sav_write_int_array(s, n, d->matcnt);
  if (!st) st = sav_write_char_array(s, m, d->sense, -1);
  if (!st && d->ctype) st = sav_write_char_array(s, n, d->ctype, TAG_CTYPE);
  if (!st && d->rngval) st = sav_write_double_array(s, m, d->rngval, TAG_RANGES);
  if (!st && d->colnames) st = write_names(s, d->colnames, n, TAG_COLNAMES);
  if (!st && d->rownames) st = write_names(s, d->rownames, m, TAG_ROWNAMES);
  const double objconst = d->objoffset * objmul;
  if (!st && !(objconst == 0.0)) st = sav_write_double(s, objconst);
  if (st) return st;
  return sav_end_element(s, TAG_LP);
}

int sav_write_start_section(sav_stream *s, klvlp *lp) {
  if (int st = sav_begin_element(s, TAG_START)) return st;
  if (lp_has_basis(lp) && param_int(s->env, KLV_PARAM_ADVIND) != 0) {
    const lp_warmstart *ws = lp->warmstart;
    if (int st = sav_write_int_array_pair(s, lp->data->ncols, ws->cstat, lp->data->nrows,
                                          ws->rstat))
      return st;
  }
  return sav_end_element(s, TAG_START);
}

// ---------------------------------------------------------------- readers

int sav_read_objname_section(sav_stream *s, klvlp *lp) {
  if (int st = sav_read_begin_element(s, TAG_OBJNAME)) return st;
  char *name = nullptr;
  int st = sav_read_string(s, &name);
  if (!st) st = sav_read_end_element(s, TAG_OBJNAME);
  if (st) {
    env_free_and_null(s->env, name);
    return st;
  }
  env_free_and_null(s->env, lp->data->objname);
  lp->data->objname = name;
  return 0;
}

namespace {

// Arrays of the LP data section while it is being read; freed by the
// destructor unless handed to the new problem.
struct lp_arrays {
  klvenv *env;
  double *obj = nullptr, *rhs = nullptr, *lb = nullptr, *ub = nullptr, *val = nullptr,
         *rng = nullptr;
  int32_t *ind = nullptr, *cnt = nullptr;
  int64_t *beg = nullptr;
  char *sense = nullptr, *ctype = nullptr, *name = nullptr;
  nameset *colnames = nullptr, *rownames = nullptr;
  explicit lp_arrays(klvenv *e) : env(e) {}
  ~lp_arrays() {
    env_free(env, obj);
    env_free(env, rhs);
    env_free(env, lb);
    env_free(env, ub);
    env_free(env, val);
    env_free(env, rng);
    env_free(env, ind);
    env_free(env, cnt);
    env_free(env, beg);
    env_free(env, sense);
    env_free(env, ctype);
    env_free(env, name);
    nameset_free(env_allocator(env), &colnames);
    nameset_free(env_allocator(env), &rownames);
  }
};

// Enlarges an array of `have` entries to `want` (zero-filled); false on refusal.
template <class T> bool widen(klvenv *env, T *&a, int64_t have, int64_t want) {
  if (want <= have) return true;
  if ((uint64_t)want > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *b = (T *)env_realloc(env, a, (size_t)want * sizeof(T));
  if (!b) return false;
  for (int64_t i = have < 0 ? 0 : have; i < want; i++) b[i] = T{};
  a = b;
  return true;
}

int read_names(sav_stream *s, int tag, int needed, int letter, nameset **out) {
  int count = 0;
  char **names = nullptr;
  char *text = nullptr;
  int64_t used = 0;
  int st = nameset_read_array_sav(s, &count, &names, &used, &text, tag);
  if (st) return st;
  if (count < needed) {
    env_free(s->env, names);
    env_free(s->env, text);
    return KLVERR_SAV_FILE_DATA;
  }
  nameset *set = nameset_adopt(env_allocator(s->env), &names, &text, count < 1 ? 1 : count, count,
                               used < 1 ? 1 : used, used, letter, &st);
  env_free(s->env, names);
  env_free(s->env, text);
  if (!set) return st ? st : KLVERR_NO_MEMORY;
  set->packed = 1;
  set->dead_bytes = 0;
  nameset_truncate(set, needed);
  *out = set;
  return 0;
}

bool valid_sense(char c) { return c == 'L' || c == 'E' || c == 'G' || c == 'R'; }
bool valid_ctype(char c) { return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N'; }

}  // namespace

int sav_read_lp_section(sav_stream *s, klvlp *lp) {
  klvenv *env = s->env;
  if (int st = sav_read_begin_element(s, TAG_LP)) return st;
  int32_t n = 0, m = 0, objsen = 0;
  int64_t c = 0, m2 = 0, slots = 0;
  int st = sav_read_int(s, &n);
  if (!st) st = sav_read_int(s, &m);
  if (!st) st = sav_read_int(s, &objsen);
  if (!st) st = sav_read_int64(s, &c);
  if (!st) st = sav_read_int64(s, &m2);
  if (!st) st = sav_read_int64(s, &slots);
  if (st) return st;
  // The arrays are sized by the storage counts and filled by n and m.
  if (n < 0 || m < 0 || c < n || m2 < m || slots < 0) return KLVERR_SAV_FILE_DATA;
  if (objsen != 1 && objsen != -1) return KLVERR_SAV_FILE_VALUE;

  lp_arrays a(env);
  st = sav_read_alloc_double_array(s, n, -1, &a.obj);
  if (!st) st = sav_read_alloc_double_array(s, m, -1, &a.rhs);
  if (!st) st = sav_read_alloc_double_array(s, n, -1, &a.lb);
  if (!st) st = sav_read_alloc_double_array(s, n, -1, &a.ub);
  if (!st) st = sav_read_alloc_double_array(s, slots, -1, &a.val);
  if (!st) st = sav_read_alloc_int_array(s, slots, -1, &a.ind);
  if (!st) st = sav_read_alloc_int64_array(s, n, -1, &a.beg);
  if (!st) st = sav_read_alloc_int_array(s, n, -1, &a.cnt);
  if (!st) st = sav_read_alloc_char_array(s, m, -1, 0, &a.sense);
  int found = 0;
  double objconst = 0.0;
  if (!st) st = sav_read_peek_tag(s, TAG_CTYPE, &found);
  if (!st && found) st = sav_read_alloc_char_array(s, n, TAG_CTYPE, 0, &a.ctype);
  if (!st) st = sav_read_peek_tag(s, TAG_RANGES, &found);
  if (!st && found) st = sav_read_alloc_double_array(s, m, TAG_RANGES, &a.rng);
  if (!st) st = sav_read_peek_tag(s, TAG_COLNAMES, &found);
  if (!st && found) st = read_names(s, TAG_COLNAMES, n, 'x', &a.colnames);
  if (!st) st = sav_read_peek_tag(s, TAG_ROWNAMES, &found);
  if (!st && found) st = read_names(s, TAG_ROWNAMES, m, 'c', &a.rownames);
  if (!st) st = sav_read_peek_tag(s, BER_TAG_REAL, &found);
  if (!st && found) st = sav_read_double(s, &objconst);
  if (!st) st = sav_read_end_element(s, TAG_LP);
  if (st) return st;

  // The data must describe a problem: columns within the slots, row indices
  // within the rows, known senses and column types.
  int64_t nnz = 0;
  bool compact = true;
  for (int j = 0; j < n; j++) {
    const int64_t b = a.beg[j];
    const int32_t k = a.cnt[j];
    if (b < 0 || k < 0 || b > slots || k > slots - b) return KLVERR_SAV_FILE_DATA;
    if (b != nnz) compact = false;
    nnz += k;
    for (int64_t p = b; p < b + k; p++)
      if (a.ind[p] < 0 || a.ind[p] >= m) return KLVERR_SAV_FILE_DATA;
  }
  int ranged = 0;
  for (int i = 0; i < m; i++) {
    if (!valid_sense(a.sense[i])) return KLVERR_SAV_FILE_VALUE;
    if (a.sense[i] == 'R') ranged++;
  }
  if (a.ctype)
    for (int j = 0; j < n; j++)
      if (!valid_ctype(a.ctype[j])) return KLVERR_SAV_FILE_VALUE;
  for (int j = 0; j < n; j++) {
    if (a.lb[j] < -LP_INFBOUND) a.lb[j] = -LP_INFBOUND;
    if (a.ub[j] > LP_INFBOUND) a.ub[j] = LP_INFBOUND;
  }
  if (!compact) {
    // Gathered into fresh arrays in column order.
    int32_t *ind = env_alloc_array<int32_t>(env, nnz);
    double *val = env_alloc_array<double>(env, nnz);
    if (!ind || !val) {
      env_free(env, ind);
      env_free(env, val);
      return KLVERR_NO_MEMORY;
    }
    int64_t at = 0;
    for (int j = 0; j < n; j++) {
      const int64_t b = a.beg[j];
      for (int64_t p = b; p < b + a.cnt[j]; p++, at++) {
        ind[at] = a.ind[p];
        val[at] = a.val[p];
      }
      a.beg[j] = at - a.cnt[j];
    }
    env_free(env, a.ind);
    env_free(env, a.val);
    a.ind = ind;
    a.val = val;
    slots = nnz;
  }
  if (ranged && !a.rng && !(a.rng = env_calloc_array<double>(env, m))) return KLVERR_NO_MEMORY;

  // Room for the range columns that the problem adds behind the structural ones.
  const int64_t colspace = (int64_t)n + ranged > 0 ? (int64_t)n + ranged : 1;
  const int64_t rowspace = m > 0 ? m : 1;
  const int64_t nzspace = nnz + ranged > 0 ? nnz + ranged : 1;
  if (colspace > INT32_MAX) return KLVERR_SAV_FILE_DATA;
  if (!widen(env, a.obj, n, colspace) || !widen(env, a.lb, n, colspace) ||
      !widen(env, a.ub, n, colspace) || !widen(env, a.beg, n, colspace) ||
      !widen(env, a.cnt, n, colspace) || (a.ctype && !widen(env, a.ctype, n, colspace)) ||
      !widen(env, a.ind, slots, nzspace) || !widen(env, a.val, slots, nzspace) ||
      !widen(env, a.rhs, m, rowspace) || !widen(env, a.sense, m, rowspace) ||
      (a.rng && !widen(env, a.rng, m, rowspace)))
    return KLVERR_NO_MEMORY;

  const char *old_name = lp->data->name ? lp->data->name : "";
  const size_t name_len = strlen(old_name);
  if (!(a.name = env_alloc_array<char>(env, (int64_t)name_len + 1))) return KLVERR_NO_MEMORY;
  memcpy(a.name, old_name, name_len + 1);
  klvlp *fresh = lp_construct(env, &st, &a.name, n, m, objsen, &a.obj, &a.rhs, &a.sense, &a.beg,
                              &a.cnt, &a.ind, &a.val, &a.lb, &a.ub, &a.rng, &a.colnames,
                              &a.rownames, (int)colspace, (int)rowspace, nzspace, &a.ctype);
  if (!fresh) return st ? st : KLVERR_NO_MEMORY;
  fresh->data->objoffset = objconst;
  fresh->data->objname = lp->data->objname;
  lp->data->objname = nullptr;
  lp_exchange_contents(env, lp, fresh);
  lp_free(env, &fresh);
  return 0;
}

int sav_read_start_section(sav_stream *s, klvlp *lp) {
  int found = 0;
  if (int st = sav_read_peek_tag(s, TAG_START, &found)) return st;
  if (!found) return 0;
  if (int st = sav_read_begin_element(s, TAG_START)) return st;
  int32_t p = 0, q = 0;
  int32_t *cstat = nullptr, *rstat = nullptr;
  int st = sav_read_peek_tag(s, TAG_PAIR, &found);
  if (!st && found) st = sav_read_int_array_pair(s, &p, &cstat, &q, &rstat);
  if (!st && p > 0 && q > 0) {
    klvenv *env = s->env;
    const lp_data *d = lp->data;
    // Statuses of another shape than the problem's cannot be loaded.
    const bool fits = p == d->ncols && q == d->nrows;
    if (!fits || basis_copy_base(env, lp, cstat, rstat) != 0) {
      msg_printf(env, env->chan_warning, "Warning:  File contains basis.  Basis not loaded.\n");
    } else {
      msg_printf(env, env->chan_warning, "Warning:  File contains basis.  Basis is loaded.\n");
      if (param_int(env, KLV_PARAM_ADVIND) == 0)
        msg_printf(env, env->chan_warning, "Warning:  Advanced indicator is not set.\n");
    }
  }
  if (!st) st = sav_read_end_element(s, TAG_START);
  env_free(s->env, cstat);
  env_free(s->env, rstat);
  return st;
}
