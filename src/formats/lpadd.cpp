// The LP reader of additions: constraints and the sections that may follow
// them, read for an existing problem whose columns the text refers to by
// name.  Nothing of the problem is changed; the additions are handed out as
// arrays and tables of exactly the sizes read.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/lpread_int.h"
#include "formats/readerdata.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/defnames.h"

namespace {

constexpr int64_t SIZE_CAP = 1152921504599999999LL;
// The first blocks stay small: every table grows with what the text holds.
constexpr int64_t FIRST_NAMES = 4096;
constexpr int64_t FIRST_ROWS = 4096;
constexpr int64_t FIRST_NZ = 16384;

template <class T> bool alloc_exact(klvenv *env, T *&p, int64_t n) {
  p = env_alloc_array<T>(env, n < 1 ? 1 : n);
  return p != nullptr;
}

template <class T> bool regrow(klvenv *env, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *q = (T *)(p ? env_realloc(env, p, (size_t)n * sizeof(T)) : env_alloc(env, (size_t)n * sizeof(T)));
  if (!q) return false;
  p = q;
  return true;
}

// The names of one kind that the problem already has.
struct existing_names {
  const nameset *set;  // null when the problem keeps no names of the kind
  int64_t count;       // objects of the kind
  int letter;
};

const nameset *usable(const nameset *s, int64_t count) {
  return s && count > 0 && nameset_count(s) >= count ? s : nullptr;
}

existing_names gc_names(const lp_data *d, int kind, int letter) {
  existing_names e{nullptr, 0, letter};
  const gc_store *g = d->gc_store;
  if (g && g->slots && g->nslots > kind) {
    e.count = g->slots[kind].count;
    e.set = usable(g->slots[kind].names, e.count);
  }
  return e;
}

// Unnamed items of s get default names numbered above every default-form
// name of the problem's items of the kind (above their count when the
// problem keeps no names for them, so that no new name meets the default
// name of an existing item); names that repeat among themselves, the first
// name or the existing names are warned about.
int finish_against(lpf_reader_state &r, nameset *s, const char *kind, const char *first,
                   const existing_names &e, bool renumber) {
  if (!s || nameset_count(s) <= 0) return 0;
  const char *const *others = nullptr;
  int64_t nothers = 0;
  if (e.set) {
    others = nameset_names(e.set);
    nothers = e.count;
  }
  int st = 0;
  if (renumber) {
    char high[NAMESET_DEFAULT_NAME_SIZE];
    const char *hp = high;
    if (others) {
      st = nameset_fill_placeholders(s, '*', first, others, nothers, r.a);
    } else if (e.count > 0) {
      std::snprintf(high, sizeof high, "%c%lld", e.letter, (long long)e.count);
      st = nameset_fill_placeholders(s, '*', first, &hp, 1, r.a);
    } else {
      st = nameset_fill_placeholders(s, '*', first, nullptr, 0, r.a);
    }
  }
  if (!st) st = nameset_warn_duplicates(s, kind, first, others, nothers, r.env);
  return st;
}

// Default names of a set made while reading continue above the problem's.
int continue_defaults(nameset *s, const existing_names &e) {
  if (!s) return 0;
  int64_t high = e.count;
  if (e.set) {
    int st = util_default_name_max(e.count, e.letter, nameset_names(e.set), &high);
    if (st) return st;
  }
  if (high > INT_MAX) return KLVERR_NAME_CREATION;
  nameset_set_default_high(s, (int)high);
  return 0;
}

// A row table handed out: repeats merged, names finished.
int hand_out(lpf_reader_state &r, rw_rowtable **table, const char *kind, const existing_names &e,
             rw_rowtable **out) {
  rw_rowtable *t = *table;
  if (!t || t->rows <= 0 || !out) return 0;  // a table not asked for is dropped
  int st = finish_against(r, t->names, kind, nullptr, e, true);
  if (st) return st;
  *out = t;
  *table = nullptr;
  return 0;
}

struct add_ctx {
  lpf_reader_state &r;
  klvlp *lp;
  lp_data *d;
  lpf_additions *out;
  int want_ind;
  int ncols0;  // columns of the problem
};

int read_sections(add_ctx &c) {
  lpf_reader_state &r = c.r;
  klvenv *env = r.env;
  lp_data *d = c.d;
  int64_t colcap = std::max<int64_t>(d->colspace, d->ncols);
  int64_t K = colcap + std::max<int64_t>(10, colcap / 10);
  int64_t rowroom = std::max<int64_t>(10, std::max<int64_t>(d->rowspace, d->nrows) / 10);
  int64_t nzroom = std::max<int64_t>(100, d->nzspace / 10);
  if (2 * K > INT_MAX || nzroom > SIZE_CAP) return KLVERR_LIMITS_TOO_BIG;
  int64_t Kroom = std::min(K, FIRST_NAMES);

  // Column names: the problem's (or the default names x1, x2, ... by which
  // the text may refer to unnamed columns), then the new ones.
  int st = 0;
  int64_t text0 = 0;
  const nameset *pc = usable(d->colnames, d->ncols);
  if (pc) text0 = nameset_text_capacity(pc);
  else text0 = 17 * (int64_t)d->ncols;
  int64_t text_room = std::min<int64_t>(text0 + 17 * Kroom, NAMESET_TEXT_LIMIT);
  r.cols = nameset_create(r.a, (int)std::min<int64_t>(INT_MAX, (int64_t)d->ncols + Kroom), text_room, 'x', 1,
                          &st);
  if (!r.cols) return st ? st : KLVERR_NO_MEMORY;
  nameset_set_name_increment(r.cols, (int)Kroom);
  nameset_set_text_increment(r.cols, 17 * Kroom);
  nameset_set_growth_mode(r.cols, 1);
  if (d->ncols > 0) {
    st = nameset_add(r.a, r.cols, d->ncols, pc ? nameset_names(pc) : nullptr);
    if (st) return st;
  }
  if (r.interactive) lpf_prompt(r, "Enter new constraints and bounds ['end' terminates]:\n");

  // Tables.
  r.cons = rw_rowtable_create(env, (int)std::min(rowroom, FIRST_ROWS), std::min(nzroom, FIRST_NZ), 'c',
                              RW_ROWS_LINEAR, &st);
  if (r.cons) r.ucuts = rw_rowtable_create(env, 100, 1000, 'u', RW_ROWS_LINEAR, &st);
  if (r.ucuts) r.lazy = rw_rowtable_create(env, 100, 1000, 'l', RW_ROWS_LINEAR, &st);
  if (r.lazy) r.ind = rw_rowtable_create(env, 100, 1000, 'i', RW_ROWS_INDICATOR, &st);
  if (!r.ind) return st ? st : KLVERR_NO_MEMORY;
  r.bounds.capacity = 2 * Kroom + 1;
  if (!regrow(env, r.bounds.col, r.bounds.capacity) || !regrow(env, r.bounds.kind, r.bounds.capacity) ||
      !regrow(env, r.bounds.value, r.bounds.capacity))
    return KLVERR_NO_MEMORY;
  r.rowq = lpf_triplets_create(r.env, &st);
  if (st) return st;
  r.qc = (rw_qc_store *)env_calloc(env, 1, sizeof(rw_qc_store));
  if (!r.qc) return KLVERR_NO_MEMORY;
  r.qc->names = nameset_create(r.a, 10, 100, 'q', 0, &st);
  if (!r.qc->names) return st ? st : KLVERR_NO_MEMORY;
  int nqc = c.lp->qcp ? qcp_num_constraints(env, c.lp) : 0;
  existing_names eq{c.lp->qcp ? usable(c.lp->qcp->names, nqc) : nullptr, nqc, 'q'};
  existing_names ei = gc_names(d, GC_KIND_INDICATOR, 'i');
  st = continue_defaults(r.qc->names, eq);
  if (!st) st = continue_defaults(r.ind->names, ei);
  if (st) return st;
  r.types.capacity = (int)Kroom + 1;
  if (!regrow(env, r.types.col, r.types.capacity) || !regrow(env, r.types.letter, r.types.capacity))
    return KLVERR_NO_MEMORY;

  // Sections.  An ordinary first line is the first constraint.
  int tok = lpf_next_line(r, 32, false);
  if (tok == LPF_LINE || (tok & 32)) tok = lpf_read_rows(r, tok);
  lpf_triplets_free(r.env, &r.rowq);
  if (tok == LPF_BOUNDS) tok = lpf_read_bounds(r);
  while (tok != LPF_ERROR && (tok & 64)) tok = lpf_read_types(r, tok);
  lpf_additions &o = *c.out;
  if (tok == LPF_SOS) {
    st = lpf_sos_lists_create(r);
    if (st) return st;
    tok = lpf_read_sos(r);
    if (tok != LPF_ERROR && r.nsos > 0) {
      r.sosbeg[r.nsos] = r.nsosnz;
      existing_names es{d->sos ? usable(d->sos->names, d->sos->count) : nullptr, d->sos ? d->sos->count : 0,
                        's'};
      st = finish_against(r, r.sosnames, "SOS", nullptr, es, true);
      if (st) return st;
      sos_default_weights(env, r.nsos, r.sosbeg, r.soswt, r.sosnames);
    }
  }
  if (tok == LPF_PWL) {
    r.pwl = lpf_pwl_create(env, 100, 1000, &st);
    if (!r.pwl) return st;
    tok = lpf_read_pwl(r);
    if (tok != LPF_ERROR && r.pwl->count > 0) {
      st = finish_against(r, r.pwl->names, "PWL", nullptr, gc_names(d, GC_KIND_PWL, 'p'), true);
      if (!st) lpf_pwl_export(env, r.pwl, r.cols, &o.npwl, &o.pwl, &st);
      if (st) return st;
    }
    lpf_pwl_free(env, &r.pwl);
  }
  if (tok == LPF_ERROR) return r.status ? r.status : KLVERR_FILE_IO;
  // A missing END draws no warning here.

  int ncols = nameset_count(r.cols);
  // Rows.
  for (rw_rowtable *t : {r.cons, r.ind, r.lazy, r.ucuts}) {
    st = rw_rowtable_merge_duplicates(env, t, ncols);
    if (st) return st;
  }
  rw_rowtable *cons = r.cons;
  int newrows = cons->rows;
  int64_t newnnz = cons->rows > 0 ? cons->nnz : 0;
  if (cons->rows > 0) {
    int m = cons->rows;
    int64_t nnz = cons->nnz;
    if (!alloc_exact(env, o.rhs, m) || !alloc_exact(env, o.sense, m) || !alloc_exact(env, o.rmatbeg, (int64_t)m + 1) ||
        !alloc_exact(env, o.rmatind, nnz) || !alloc_exact(env, o.rmatval, nnz))
      return KLVERR_NO_MEMORY;
    std::memcpy(o.rhs, cons->rhs, (size_t)m * sizeof(double));
    std::memcpy(o.sense, cons->sense, (size_t)m);
    std::memcpy(o.rmatbeg, cons->beg, (size_t)m * sizeof(int64_t));
    o.rmatbeg[m] = nnz;
    if (nnz > 0) {
      std::memcpy(o.rmatind, cons->ind, (size_t)nnz * sizeof(int));
      std::memcpy(o.rmatval, cons->val, (size_t)nnz * sizeof(double));
    }
    const char *objname = d->objname && d->objname[0] ? d->objname : nullptr;
    existing_names er{usable(d->rownames, d->nrows), d->nrows, 'c'};
    st = finish_against(r, cons->names, "Row", objname, er, true);
    int64_t bytes = 0;
    if (!st) st = lpf_pack_names(env, cons->names, 0, m, m, &o.rowname, &o.rownamestore, &bytes);
    if (st) return st;
  }

  // New columns.
  int newcols = ncols - c.ncols0;
  if (newcols > 0) {
    int64_t bytes = 0;
    st = lpf_take_colnames_from(env, &r.cols, 0, &o.colname, &o.colnamestore, &bytes, c.ncols0);
    if (st) return st;
  }
  nameset_free(r.a, &r.cols);
  rw_rowtable_free(env, &r.cons);

  // The other row tables.
  existing_names eu{d->usercuts ? usable(d->usercuts->names, d->usercuts->count) : nullptr,
                    d->usercuts ? d->usercuts->count : 0, 'u'};
  existing_names el{d->lazycons ? usable(d->lazycons->names, d->lazycons->count) : nullptr,
                    d->lazycons ? d->lazycons->count : 0, 'l'};
  st = hand_out(r, &r.ucuts, "User Cut", eu, &o.usercuts);
  if (!st) st = hand_out(r, &r.lazy, "Lazy Constraint", el, &o.lazycons);
  if (!st) st = hand_out(r, &r.ind, "Indicator", ei, c.want_ind ? &o.indicators : nullptr);
  if (!st && r.qc->count > 0) {
    st = finish_against(r, r.qc->names, "Quadratic constraint", nullptr, eq, false);
    if (!st) {
      o.qcons = r.qc;
      r.qc = nullptr;
    }
  }
  if (st) return st;

  // Bounds in the order read, then upper bound 1 for binary declarations of
  // new columns without bounds of their own.
  int64_t nbin = 0;
  for (int k = 0; k < r.types.count; k++)
    if (r.types.letter[k] == 'B') nbin++;
  if (r.bounds.count > 0 || nbin > 0) {
    int64_t n = r.bounds.count + nbin;
    if (!alloc_exact(env, o.bcol, n) || !alloc_exact(env, o.bkind, n) || !alloc_exact(env, o.bval, n))
      return KLVERR_NO_MEMORY;
    if (r.bounds.count > 0) {
      std::memcpy(o.bcol, r.bounds.col, (size_t)r.bounds.count * sizeof(int));
      std::memcpy(o.bkind, r.bounds.kind, (size_t)r.bounds.count);
      std::memcpy(o.bval, r.bounds.value, (size_t)r.bounds.count * sizeof(double));
    }
    int64_t nb = r.bounds.count;
    if (nbin > 0 && newcols > 0) {
      char *bounded = env_calloc_array<char>(env, newcols);
      if (!bounded) return KLVERR_NO_MEMORY;
      for (int64_t k = 0; k < r.bounds.count; k++)
        if (r.bounds.col[k] >= c.ncols0 && r.bounds.col[k] < ncols) bounded[r.bounds.col[k] - c.ncols0] = 1;
      for (int k = 0; k < r.types.count; k++) {
        int j = r.types.col[k];
        if (r.types.letter[k] != 'B' || j < c.ncols0 || j >= ncols || bounded[j - c.ncols0]) continue;
        bounded[j - c.ncols0] = 1;  // one entry per column
        o.bcol[nb] = j;
        o.bkind[nb] = 'U';
        o.bval[nb] = 1.0;
        nb++;
      }
      env_free(env, bounded);
    }
    o.nbounds = nb;
  }
  // Types as read.
  if (r.types.count > 0) {
    if (!alloc_exact(env, o.tcol, r.types.count) || !alloc_exact(env, o.tletter, r.types.count))
      return KLVERR_NO_MEMORY;
    std::memcpy(o.tcol, r.types.col, (size_t)r.types.count * sizeof(int));
    std::memcpy(o.tletter, r.types.letter, (size_t)r.types.count);
    o.ntypes = r.types.count;
  }
  // SOS: the reader's lists are handed out.
  if (r.nsos > 0) {
    o.nsos = r.nsos;
    o.nsosnz = r.nsosnz;
    o.sostype = r.sostype;
    o.sosbeg = r.sosbeg;
    o.sosind = r.sosind;
    o.soswt = r.soswt;
    o.sosnames = r.sosnames;
    r.sostype = nullptr, r.sosbeg = nullptr, r.sosind = nullptr, r.soswt = nullptr, r.sosnames = nullptr;
  }
  o.newcols = newcols;
  o.newrows = newrows;
  o.nnz = newnnz;
  return 0;
}

}  // namespace

void lpf_additions_release(klvenv *env, lpf_additions *o) {
  if (!env || !o) return;
  for (void *p : {(void *)o->rhs, (void *)o->sense, (void *)o->rmatbeg, (void *)o->rmatind, (void *)o->rmatval,
                  (void *)o->colname, (void *)o->colnamestore, (void *)o->rowname, (void *)o->rownamestore,
                  (void *)o->bcol, (void *)o->bkind, (void *)o->bval, (void *)o->tcol, (void *)o->tletter,
                  (void *)o->sostype, (void *)o->sosbeg, (void *)o->sosind, (void *)o->soswt})
    env_free(env, p);
  nameset_free(env_allocator(env), &o->sosnames);
  rw_rowtable_free(env, &o->usercuts);
  rw_rowtable_free(env, &o->lazycons);
  rw_rowtable_free(env, &o->indicators);
  rw_qc_store_free(env, &o->qcons);
  if (o->pwl) lpf_pwl_records_free(env, &o->pwl, o->npwl);
  std::memset(o, 0, sizeof *o);
}

int lpf_read_additions(klvenv *env, klvchannel *prompt, klvlp *lp, const char *filename,
                       chan_file *source, lpf_additions *out, int want_indicators) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  int st = 0;
  klvlp *work = lp;
  if (!out) st = KLVERR_NULL_POINTER;
  else std::memset(out, 0, sizeof *out);
  if (!st && (!lp_resolve_action(lp, &work) || !work)) st = KLVERR_NO_PROBLEM;
  if (!st) st = problem_check(env, work);
  if (!st && !source && !filename) st = KLVERR_NULL_POINTER;
  if (st) {
    error_report(env, &st);
    return st;
  }
  chan_file *ch = source;
  if (!ch) {
    st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".lp", 0,
                   nullptr, param_str(env, KLV_PARAM_FILEENCODING), CHAN_COMP_AUTO, &ch);
    if (st) {
      error_report(env, &st);
      return st;
    }
    msg_printf(env, env->chan_results, "Input file '%s' successfully opened.\n", filename);
  }
  lpf_reader_state r{};
  st = lpf_reader_open(r, env, ch, prompt, source != nullptr);
  if (!st) {
    add_ctx c{r, work, work->data, out, want_indicators, work->data->ncols};
    st = read_sections(c);
  }
  if (r.namewarn > 20) lpf_warn(r, "%d name warnings not printed.\n", r.namewarn - 20);
  lpf_reader_close(r);
  if (!source) {
    int cst = chan_close(env_allocator(env), 0, &ch);
    if (!st) st = cst;
  }
  if (st) {
    lpf_additions_release(env, out);
    error_report(env, &st);
  }
  return st;
}
