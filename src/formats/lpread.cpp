// The LP reader: the order of the sections, the objective, and the assembly
// of the reader problem data with default names, merged repeats, bounds and
// types applied in the order read.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/lpread_int.h"
#include "formats/mpsscan.h"
#include "formats/readerdata.h"
#include "util/check.h"

namespace {

constexpr int64_t SIZE_CAP = 1152921504599999999LL;

template <class T> bool regrow(klvenv *env, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *q = (T *)(p ? env_realloc(env, p, (size_t)n * sizeof(T)) : env_alloc(env, (size_t)n * sizeof(T)));
  if (!q) return false;
  p = q;
  return true;
}

// A zeroed scratch array of the environment's allocator.
template <class T> struct scratch {
  klvenv *env;
  T *p;
  scratch(klvenv *e, int64_t n) : env(e), p(env_calloc_array<T>(e, n < 1 ? 1 : n)) {}
  ~scratch() { env_free(env, p); }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  T &operator[](int64_t i) { return p[i]; }
};

char *dup_text(klvenv *env, const char *s) {
  size_t n = std::strlen(s);
  char *d = env_alloc_array<char>(env, (int64_t)n + 1);
  if (d) std::memcpy(d, s, n + 1);
  return d;
}

// Reads the objective; the token that ended it.
int read_objective(lpf_reader_state &r, int *deprecated, bool *unexpected) {
  lpf_expr e{};
  e.state = LPX_START;
  rw_rowtable *t = r.cons;
  bool first = true;
  int tok = LPF_LINE;
  for (;;) {
    if (r.buf[0]) {
      int cols = nameset_count(r.cols);
      int64_t nnz = t->nnz, nq = r.objq->count;
      lpf_expr saved = e;
      int64_t pos = 0;
      for (;;) {
        if (e.inbracket) {
          lpf_parse_quad(r, *r.objq, 1, e, pos);
          if (r.status || e.qstate == LPQ_ERROR) {
            e.state = LPX_ERROR;
            break;
          }
          if (e.qstate != LPQ_DONE) break;
          if (e.qstate == LPQ_DONE) e.deprecated = 0;
          e.inbracket = 0;
          e.state = LPX_TERM;
        }
        lpf_parse_linear(r, t, 1, 0, e, pos);
        if (r.status || e.state == LPX_ERROR) break;
        if (e.bracket) {
          e.inbracket = 1;
          continue;
        }
        if (e.state == LPX_ARROW) {
          lpf_err(r, KLVERR_BAD_INDCONSTR, (long long)r.lineno);
          e.state = LPX_ERROR;
        }
        break;
      }
      if (r.status || e.state == LPX_ERROR) {
        if (!r.status) r.status = -KLVERR_BAD_INDCONSTR;
        if (!r.interactive || first || r.status == KLVERR_NO_MEMORY) return LPF_ERROR;
        nameset_truncate(r.cols, cols);
        t->nnz = nnz;
        r.objq->count = nq;
        e = saved;
        lpf_prompt(r, "Please reenter last line:\n");
        r.status = 0;
      }
    }
    first = false;
    tok = lpf_next_line(r, 32, false);
    if (tok != LPF_LINE) break;
  }
  if (tok == LPF_ERROR) return tok;
  if (e.state == LPX_COEF) {
    r.objconst = e.pending;
    return tok;
  }
  if (e.inbracket && e.qstate == LPQ_CLOSED) *deprecated = 1;
  else if (e.state == LPX_SIGN || (e.inbracket && e.qstate != LPQ_DONE)) *unexpected = true;
  return tok;
}

// Column-major Q of the objective entries: (i, i, v) gives v at (i, i);
// (i, j, v) gives v/2 at (i, j) and at (j, i); each column sorted by row,
// repeats summed.
int build_q(lpf_reader_state &r, rw_problem_data *rd, int ncols, int colspace, int64_t extra) {
  klvenv *env = r.env;
  const lpf_triplets &t = *r.objq;
  int64_t m = 0;
  for (int64_t k = 0; k < t.count; k++) m += t.first[k] == t.second[k] ? 1 : 2;
  if (m > SIZE_CAP - extra) return KLVERR_LIMITS_TOO_BIG;
  int64_t total = std::max<int64_t>(1, m + extra);
  rd->qmatbeg = env_calloc_array<int64_t>(env, (int64_t)colspace + 1);
  rd->qmatcnt = env_calloc_array<int>(env, colspace);
  rd->qmatind = env_alloc_array<int>(env, total);
  rd->qmatval = env_alloc_array<double>(env, total);
  scratch<int> colof(env, m);
  scratch<int64_t> work(env, ncols);
  if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind || !rd->qmatval || !colof.p || !work.p)
    return KLVERR_NO_MEMORY;
  int64_t n = 0;
  for (int64_t k = 0; k < t.count; k++) {
    int i = t.first[k], j = t.second[k];
    double v = i == j ? t.value[k] : t.value[k] / 2;
    rd->qmatind[n] = i;
    rd->qmatval[n] = v;
    colof[n++] = j;
    if (i != j) {
      rd->qmatind[n] = j;
      rd->qmatval[n] = v;
      colof[n++] = i;
    }
  }
  int st = qp_triplets_to_columns(env, n, ncols, rd->qmatbeg, rd->qmatcnt, rd->qmatind, rd->qmatval,
                                  colof.p, work.p, nullptr, "objective", 0);
  if (st) return st;
  rd->qnz = total;
  return 0;
}

}  // namespace

// The names first..first+count-1 of a set packed into one text block with a
// pointer per name (room pointers at least).
int lpf_pack_names(klvenv *env, const nameset *s, int first, int count, int64_t room, char ***ptrs,
                   char **text, int64_t *bytes, int64_t extra) {
  int64_t need = 0;
  for (int i = 0; i < count; i++) need += (int64_t)std::strlen(nameset_get(s, first + i)) + 1;
  if (extra < 0) extra = 0;
  if (extra > 9223372036799999999LL - need) return KLVERR_LIMITS_TOO_BIG;
  *ptrs = env_calloc_array<char *>(env, room > count ? room : (count > 0 ? count : 1));
  *text = env_alloc_array<char>(env, need + extra > 0 ? need + extra : 1);
  if (!*ptrs || !*text) return KLVERR_NO_MEMORY;
  int64_t pos = 0;
  for (int i = 0; i < count; i++) {
    const char *nm = nameset_get(s, first + i);
    size_t n = std::strlen(nm) + 1;
    std::memcpy(*text + pos, nm, n);
    (*ptrs)[i] = *text + pos;
    pos += (int64_t)n;
  }
  *bytes = need + extra;
  return 0;
}

int lpf_take_colnames_from(klvenv *env, nameset **set, int64_t extra, char ***ptrs, char **text,
                           int64_t *bytes, int first) {
  *ptrs = nullptr;
  *text = nullptr;
  int64_t extra_bytes = *bytes < 0 ? 0 : *bytes;
  *bytes = 0;
  int count = nameset_count(*set) - first;
  int st = 0;
  if (count > 0) {
    if (extra < 0) extra = 0;
    st = lpf_pack_names(env, *set, first, count, (int64_t)count + extra, ptrs, text, bytes, extra_bytes);
    if (st) {
      env_free_and_null(env, *ptrs);
      env_free_and_null(env, *text);
      *bytes = 0;
    } else if (*bytes == 0) {
      env_free_and_null(env, *ptrs);
      env_free_and_null(env, *text);
    }
  }
  nameset_free(env_allocator(env), set);
  return st;
}

int lpf_take_colnames(klvenv *env, nameset **set, int64_t extra, char ***ptrs, char **text,
                      int64_t *bytes) {
  return lpf_take_colnames_from(env, set, extra, ptrs, text, bytes, 0);
}

int64_t lpf_copy_text(char *buffer, const char *text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  std::memcpy(buffer, text, n + 1);
  return (int64_t)n;
}

void lpf_set_default_names(char *rhsname, char *objname) {
  lpf_copy_text(rhsname, "rhs");
  lpf_copy_text(objname, "obj");
}

namespace {

// Hands a row table out when it has rows (repeats merged, names finished).
int finish_table(lpf_reader_state &r, rw_rowtable **table, const char *kind, int ncols, rw_rowtable **out) {
  rw_rowtable *t = *table;
  if (!t || t->rows <= 0) {
    rw_rowtable_free(r.env, table);
    return 0;
  }
  int st = rw_rowtable_merge_duplicates(r.env, t, ncols);
  if (!st) st = lpf_finish_names(r.env, t->names, kind, nullptr, nullptr, 0);
  if (st) return st;
  *out = t;
  *table = nullptr;
  return 0;
}

int assemble(lpf_reader_state &r, rw_problem_data *rd, bool maximize, const char *display) {
  klvenv *env = r.env;
  int ncols = nameset_count(r.cols);
  rw_rowtable *cons = r.cons;
  int nrows = cons->rows;
  int64_t xc = rd->colspace < 0 ? 0 : rd->colspace, xr = rd->rowspace < 0 ? 0 : rd->rowspace;
  int64_t xz = rd->nzspace < 0 ? 0 : rd->nzspace;
  int64_t xq = rd->qnz;
  int64_t xcb = rd->colnamespace < 0 ? 0 : rd->colnamespace;
  int64_t xrb = rd->rownamespace < 0 ? 0 : rd->rownamespace;
  rd->colnamespace = rd->rownamespace = 0;
  // Sizes.
  if ((int64_t)ncols + xc > INT_MAX || (int64_t)nrows + xr > INT_MAX || cons->nnz > SIZE_CAP - xz)
    return KLVERR_LIMITS_TOO_BIG;
  if (ncols > 2100000000) return KLVERR_TOO_MANY_COLS;
  if (nrows > 2100000000) return KLVERR_TOO_MANY_ROWS;
  int colspace = (int)std::max<int64_t>(1, ncols + xc);
  int rowspace = (int)std::max<int64_t>(1, nrows + xr);
  int64_t nzspace = std::max<int64_t>(1, cons->nnz + xz);
  rd->ncols = ncols;
  rd->nrows = nrows;
  rd->objsense = maximize ? -1 : 1;
  rd->objconst = r.objconst;
  rd->colspace = colspace;
  rd->rowspace = rowspace;
  rd->nzspace = nzspace;

  // Right-hand sides and senses, then the matrix by columns (a column written
  // twice in one row gets the sum).
  rd->rhs = env_alloc_array<double>(env, rowspace);
  rd->sense = env_alloc_array<char>(env, rowspace);
  if (!rd->rhs || !rd->sense) return KLVERR_NO_MEMORY;
  if (nrows > 0) {
    std::memcpy(rd->rhs, cons->rhs, (size_t)nrows * sizeof(double));
    std::memcpy(rd->sense, cons->sense, (size_t)nrows);
  }
  int st = lp_rows_to_columns(env, cons->beg, nullptr, cons->ind, cons->val, ncols, nrows, colspace,
                              nzspace, &rd->matbeg, &rd->matcnt, &rd->matind, &rd->matval);
  if (st) return st;

  // Row names; unnamed rows are numbered above an objective named "c<n>".
  if (nrows > 0) {
    st = lpf_finish_names(env, cons->names, "Row", r.objname, nullptr, 0);
    if (!st) st = lpf_pack_names(env, cons->names, 0, nrows, rowspace, &rd->rowname, &rd->rownamestore,
                                 &rd->rownamespace, xrb);
    if (st) return st;
    if (rd->rownamespace == 0) {
      env_free_and_null(env, rd->rowname);
      env_free_and_null(env, rd->rownamestore);
    }
  }
  rw_rowtable_free(env, &r.cons);

  // User cuts, lazy constraints, indicators.
  st = finish_table(r, &r.ucuts, "User Cut", ncols, &rd->usercuts);
  if (!st) st = finish_table(r, &r.lazy, "Lazy Constraint", ncols, &rd->lazycons);
  if (!st) st = finish_table(r, &r.ind, "Indicator", ncols, &rd->indicators);
  if (st) return st;

  // Bounds in the order read; columns named there are marked 'O' for the
  // integer-section rule.
  rd->lb = env_alloc_array<double>(env, colspace);
  rd->ub = env_alloc_array<double>(env, colspace);
  rd->ctype = env_alloc_array<char>(env, colspace);
  if (!rd->lb || !rd->ub || !rd->ctype) return KLVERR_NO_MEMORY;
  for (int j = 0; j < ncols; j++) {
    rd->lb[j] = 0;
    rd->ub[j] = 1e20;
    rd->ctype[j] = 'C';
  }
  const lpf_bound_record &bd = r.bounds;
  for (int64_t k = 0; k < bd.count; k++) {
    int j = bd.col[k];
    if (bd.kind[k] != 'U') rd->lb[j] = bd.value[k];
    if (bd.kind[k] != 'L') rd->ub[j] = bd.value[k];
    rd->ctype[j] = 'O';
  }
  // Types in the order declared.
  bool binwarn = false;
  const lpf_type_record &ty = r.types;
  for (int k = 0; k < ty.count; k++) {
    int j = ty.col[k];
    char &t = rd->ctype[j];
    bool given = t == 'O';
    switch (ty.letter[k]) {
      case 'G': t = t == 'S' ? 'N' : 'I'; break;
      case 'S': t = t == 'I' ? 'N' : 'S'; break;
      case 'B':
        t = 'B';
        if (std::fabs(rd->ub[j] - rd->lb[j]) < 1e-10) {
          if (rd->ub[j] != 0 && rd->ub[j] != 1) binwarn = true;
        } else if (!given) {
          rd->lb[j] = 0;
          rd->ub[j] = 1;
        } else if (rd->lb[j] != 0 || rd->ub[j] != 1) {
          binwarn = true;
        }
        break;
      default:  // integer section
        if (given) {
          t = rd->lb[j] == 0 && rd->ub[j] == 1 ? 'B' : 'I';
        } else {
          rd->ub[j] = 1;
          t = 'B';
        }
        break;
    }
  }
  for (int j = 0; j < ncols; j++)
    if (rd->ctype[j] == 'O') rd->ctype[j] = 'C';
  if (binwarn) lpf_warn(r, "Warning:  Binary variables declared with bounds other than 0 and 1.\n");

  // SOS.
  if (r.nsos > 0) {
    rd->numsos = r.nsos;
    rd->numsosnz = r.nsosnz;
    rd->sostype = r.sostype;
    rd->sosbeg = r.sosbeg;
    rd->sosind = r.sosind;
    rd->soswt = r.soswt;
    rd->sosname = r.sosnames;
    r.sostype = nullptr, r.sosbeg = nullptr, r.sosind = nullptr, r.soswt = nullptr, r.sosnames = nullptr;
  }
  // Quadratic constraints.
  if (r.qc && r.qc->count > 0) {
    st = nameset_warn_duplicates(r.qc->names, "Quadratic constraint", nullptr, nullptr, 0, env);
    if (st) return st;
    rd->qcons = r.qc;
    r.qc = nullptr;
  }
  // Q.
  if (xq >= 0 && r.objq->count > 0) {
    st = build_q(r, rd, ncols, colspace, xq);
    if (st) return st;
  } else {
    rd->qnz = 0;
  }
  // Column names.
  rd->colnamespace = xcb;
  st = lpf_take_colnames(env, &r.cols, (int64_t)colspace - ncols, &rd->colname, &rd->colnamestore,
                         &rd->colnamespace);
  if (st) return st;
  // Indicator variables become binary.
  if (rd->indicators) {
    st = mps_fix_indicator_vars(env, rd->colname, rd->indicators->indvar, rd->indicators->rows,
                                    rd->ctype, rd->lb, rd->ub);
    if (st) return st;
  }
  if (xq < 0 && r.objq->count > 0)
    lpf_warn(r, "Problem %s contains quadratic objective coefficients, ignored.\n",
             display ? display : "<stdin>");
  rd->objname = dup_text(env, r.objname);
  rd->rhsname = dup_text(env, r.rhsname);
  if (!rd->objname || !rd->rhsname) return KLVERR_NO_MEMORY;
  return 0;
}

int read_all(lpf_reader_state &r, const char *display, rw_problem_data *rd) {
  klvenv *env = r.env;
  int64_t C = std::max(1, param_int(env, KLV_PARAM_COLREADLIM));
  int64_t R = std::max(1, param_int(env, KLV_PARAM_ROWREADLIM));
  int64_t Z = std::max<int64_t>(1, param_long(env, KLV_PARAM_NZREADLIM));
  int64_t QZ = std::max<int64_t>(1, param_long(env, KLV_PARAM_QPNZREADLIM));
  // The limits give the first sizes only: every table grows with the file.
  if (C >= (1LL << 30) || Z >= SIZE_CAP + 1 || QZ >= SIZE_CAP + 1) return KLVERR_LIMITS_TOO_BIG;
  if (r.interactive) lpf_prompt(r, "Enter new problem ['end' on a separate line terminates]:\n");
  int st = 0;
  r.cons = rw_rowtable_create(env, (int)R, Z, 'c', RW_ROWS_LINEAR, &st);
  if (r.cons) r.ucuts = rw_rowtable_create(env, 100, 1000, 'u', RW_ROWS_LINEAR, &st);
  if (r.ucuts) r.lazy = rw_rowtable_create(env, 100, 1000, 'l', RW_ROWS_LINEAR, &st);
  if (r.lazy) r.ind = rw_rowtable_create(env, 100, 1000, 'i', RW_ROWS_INDICATOR, &st);
  if (!r.ind) return st ? st : KLVERR_NO_MEMORY;
  r.bounds.capacity = 2 * C + 1;
  r.types.capacity = (int)C + 1;
  if (!regrow(env, r.bounds.col, r.bounds.capacity) || !regrow(env, r.bounds.kind, r.bounds.capacity) ||
      !regrow(env, r.bounds.value, r.bounds.capacity) || !regrow(env, r.types.col, r.types.capacity) ||
      !regrow(env, r.types.letter, r.types.capacity))
    return KLVERR_NO_MEMORY;
  r.objq = lpf_triplets_create(r.env, &st);
  if (!st) r.rowq = lpf_triplets_create(r.env, &st);
  if (st) return st;
  r.cols = nameset_create(r.a, (int)C, 17 * C, 'x', 1, &st);
  if (!r.cols) return st ? st : KLVERR_NO_MEMORY;
  nameset_set_name_increment(r.cols, 60000);
  nameset_set_text_increment(r.cols, 1020000);
  nameset_set_growth_mode(r.cols, 0);

  // First keyword.
  int tok;
  do {
    tok = lpf_next_line(r, 0, false);
  } while (tok == LPF_LINE && !r.interactive);
  if (tok == LPF_ERROR) return r.status ? r.status : KLVERR_FILE_IO;
  if (tok != LPF_MINIMIZE && tok != LPF_MAXIMIZE) return KLVERR_NO_OBJ_SENSE;
  bool maximize = tok == LPF_MAXIMIZE;
  int deprecated = 0;
  bool unexpected = false;
  tok = read_objective(r, &deprecated, &unexpected);
  if (tok == LPF_ERROR) return r.status;
  if (deprecated)
    lpf_warn(r, "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", (long long)r.lineno);
  else if (unexpected)
    lpf_warn(r, "Warning, line %lld: Objective ended unexpectedly.\n", (long long)r.lineno);
  // Dense objective: the objective's entries summed per column.
  int ncols0 = nameset_count(r.cols);
  scratch<double> obj(env, ncols0);
  if (!obj.p) return KLVERR_NO_MEMORY;
  for (int64_t k = 0; k < r.cons->nnz; k++) obj[r.cons->ind[k]] += r.cons->val[k];
  rw_rowtable_clear(r.cons);

  if (tok & 32) tok = lpf_read_rows(r, tok);
  lpf_triplets_free(r.env, &r.rowq);
  if (tok == LPF_BOUNDS) tok = lpf_read_bounds(r);
  while (tok & 64) tok = lpf_read_types(r, tok);
  if (tok == LPF_SOS) {
    st = lpf_sos_lists_create(r);
    if (st) return st;
    tok = lpf_read_sos(r);
    if (tok != LPF_ERROR && r.nsos > 0) {
      r.sosbeg[r.nsos] = r.nsosnz;
      st = lpf_finish_names(env, r.sosnames, "SOS", nullptr, nullptr, 0);
      if (st) return st;
      sos_default_weights(env, r.nsos, r.sosbeg, r.soswt, r.sosnames);
    }
  }
  if (tok == LPF_PWL) {
    r.pwl = lpf_pwl_create(env, 100, 1000, &st);
    if (!r.pwl) return st;
    tok = lpf_read_pwl(r);
    if (tok != LPF_ERROR && r.pwl->count > 0) {
      st = lpf_finish_names(env, r.pwl->names, "PWL", nullptr, nullptr, 0);
      if (!st) lpf_pwl_export(env, r.pwl, r.cols, &rd->npwl, &rd->pwl, &st);
      if (st) return st;
    }
  }
  if (tok == LPF_ERROR) return r.status ? r.status : KLVERR_FILE_IO;
  if (tok != LPF_END) lpf_warn(r, "Warning: 'End' missing.\n");

  st = assemble(r, rd, maximize, display);
  if (st) return st;
  // The objective, with room for the extra columns.
  rd->obj = env_calloc_array<double>(env, rd->colspace);
  if (!rd->obj) return KLVERR_NO_MEMORY;
  for (int j = 0; j < ncols0 && j < rd->ncols; j++) rd->obj[j] = obj[j];
  return 0;
}

}  // namespace

int lpf_read(klvenv *env, klvchannel *prompt, const char *display_name, chan_file *ch,
             int interactive, rw_problem_data *rd) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !rd) return KLVERR_NULL_POINTER;
  lpf_reader_state r{};
  int st = lpf_reader_open(r, env, ch, prompt, interactive);
  // Room hints of the caller.
  rw_problem_data hints = *rd;
  std::memset(rd, 0, sizeof *rd);
  rd->colspace = hints.colspace;
  rd->rowspace = hints.rowspace;
  rd->nzspace = hints.nzspace;
  rd->qnz = hints.qnz;
  rd->colnamespace = hints.colnamespace;
  rd->rownamespace = hints.rownamespace;
  if (!st) st = read_all(r, display_name, rd);
  if (r.namewarn > 20) lpf_warn(r, "%d name warnings not printed.\n", r.namewarn - 20);
  lpf_reader_close(r);
  if (st) rw_problem_data_release(env, rd);
  return st;
}
