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
int read_objective(lpf_reader &r, int *deprecated, bool *unexpected) {
  lpf_expr e{};
  e.state = LPX_START;
  rw_row_block *t = r.cons;
  bool first = true;
  int tok = LPF_LINE;
  for (;;) {
    if (r.buf[0]) {
      int cols = nameset_count(r.cols);
      int64_t nnz = t->nnz, nq = r.objq.count;
      lpf_expr saved = e;
      int64_t pos = 0;
      for (;;) {
        if (e.inbracket) {
          lpf_parse_quad(r, r.objq, 1, e, pos);
          if (r.status || e.qstate == 7) {
            e.state = LPX_ERROR;
            break;
          }
          if (e.qstate != 0) break;
          if (e.qstate == 0) e.deprecated = 0;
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
        r.objq.count = nq;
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
  if (e.inbracket && e.qstate == 9) *deprecated = 1;
  else if (e.state == LPX_SIGN || (e.inbracket && e.qstate != 0)) *unexpected = true;
  return tok;
}

// Column-major Q of the objective entries (i, i, v) -> v at (i, i); (i, j, v)
// -> v/2 at (i, j) and (j, i); each column sorted by row, repeats summed.
int build_q(lpf_reader &r, rw_problem_data *rd, int ncols, int colspace, int64_t extra) {
  klvenv *env = r.env;
  const lpf_triplets &t = r.objq;
  int64_t m = 0;
  for (int64_t k = 0; k < t.count; k++) m += t.first[k] == t.second[k] ? 1 : 2;
  if (m > SIZE_CAP - extra) return KLVERR_LIMITS_TOO_BIG;
  int64_t total = m + extra;
  if (total < 1) total = 1;
  rd->qmatbeg = env_calloc_array<int64_t>(env, (int64_t)colspace + 1);
  rd->qmatcnt = env_calloc_array<int>(env, colspace);
  rd->qmatind = env_alloc_array<int>(env, total);
  rd->qmatval = env_alloc_array<double>(env, total);
  int64_t *fill = env_alloc_array<int64_t>(env, (int64_t)ncols + 1);
  if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind || !rd->qmatval || !fill) {
    env_free(env, fill);
    return KLVERR_NO_MEMORY;
  }
  int64_t *beg = rd->qmatbeg;
  for (int64_t k = 0; k < t.count; k++) {
    beg[t.first[k] + 1]++;
    if (t.first[k] != t.second[k]) beg[t.second[k] + 1]++;
  }
  for (int j = 0; j < ncols; j++) beg[j + 1] += beg[j];
  for (int j = 0; j < ncols; j++) fill[j] = beg[j];
  for (int64_t k = 0; k < t.count; k++) {
    int i = t.first[k], j = t.second[k];
    double v = t.value[k];
    if (i == j) {
      rd->qmatind[fill[j]] = i;
      rd->qmatval[fill[j]++] = v;
    } else {
      rd->qmatind[fill[j]] = i;
      rd->qmatval[fill[j]++] = v / 2;
      rd->qmatind[fill[i]] = j;
      rd->qmatval[fill[i]++] = v / 2;
    }
  }
  env_free(env, fill);
  // Sort each column by row and sum repeats, compacting.
  scratch<std::pair<int, double>> col(env, m);
  if (!col.p) return KLVERR_NO_MEMORY;
  int64_t out = 0;
  for (int j = 0; j < ncols; j++) {
    int64_t n = 0;
    for (int64_t k = beg[j]; k < beg[j + 1]; k++) col[n++] = {rd->qmatind[k], rd->qmatval[k]};
    std::sort(col.p, col.p + n, [](auto &a, auto &b) { return a.first < b.first; });
    int64_t start = out;
    for (int64_t k = 0; k < n; k++) {
      if (out > start && rd->qmatind[out - 1] == col[k].first) {
        rd->qmatval[out - 1] += col[k].second;
      } else {
        rd->qmatind[out] = col[k].first;
        rd->qmatval[out++] = col[k].second;
      }
    }
    beg[j] = start;
    rd->qmatcnt[j] = (int)(out - start);
  }
  beg[ncols] = out;
  rd->qnz = total;
  detclock_charge(env_clock(env), 4 * (uint64_t)t.count);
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

void lpf_sos_default_weights(lpf_reader &r) {
  // Sets whose weights are all zero get 1, 2, 3, ...
  for (int s = 0; s < r.nsos; s++) {
    bool zero = true;
    for (int64_t k = r.sosbeg[s]; k < r.sosbeg[s + 1] && zero; k++) zero = r.soswt[k] == 0;
    if (zero)
      for (int64_t k = r.sosbeg[s]; k < r.sosbeg[s + 1]; k++) r.soswt[k] = (double)(k - r.sosbeg[s] + 1);
  }
}

namespace {

// Hands a row table out when it has rows (repeats merged, names finished).
int finish_table(lpf_reader &r, rw_row_block **table, const char *kind, int ncols, rw_row_block **out) {
  rw_row_block *t = *table;
  if (!t || t->rows <= 0) {
    rw_rowblock_free(r.env, table);
    return 0;
  }
  int st = rw_rowblock_merge_duplicates(r.env, t, ncols);
  if (!st) st = lpf_finish_names(r.env, t->names, kind, nullptr, nullptr, 0);
  if (st) return st;
  *out = t;
  *table = nullptr;
  return 0;
}

int assemble(lpf_reader &r, rw_problem_data *rd, bool maximize, const char *display) {
  klvenv *env = r.env;
  int ncols = nameset_count(r.cols);
  rw_row_block *cons = r.cons;
  int nrows = cons->rows;
  int64_t xc = rd->colspace < 0 ? 0 : rd->colspace, xr = rd->rowspace < 0 ? 0 : rd->rowspace;
  int64_t xz = rd->nzspace < 0 ? 0 : rd->nzspace;
  int64_t xq = rd->qnz;
  int64_t xcb = rd->colnamespace < 0 ? 0 : rd->colnamespace;
  int64_t xrb = rd->rownamespace < 0 ? 0 : rd->rownamespace;
  rd->colnamespace = rd->rownamespace = 0;
  if ((int64_t)ncols + xc > INT_MAX || (int64_t)nrows + xr > INT_MAX || cons->nnz > SIZE_CAP - xz)
    return KLVERR_LIMITS_TOO_BIG;
  if (ncols > 2100000000) return KLVERR_TOO_MANY_COLS;
  if (nrows > 2100000000) return KLVERR_TOO_MANY_ROWS;
  int colspace = (int)std::max<int64_t>(1, ncols + xc);
  int rowspace = (int)std::max<int64_t>(1, nrows + xr);
  int st = rw_rowblock_merge_duplicates(env, cons, ncols);
  if (st) return st;
  int64_t nnz = cons->nnz;
  int64_t nzspace = std::max<int64_t>(1, nnz + xz);

  rd->ncols = ncols;
  rd->nrows = nrows;
  rd->objsense = maximize ? -1 : 1;
  rd->objconst = r.objconst;
  rd->colspace = colspace;
  rd->rowspace = rowspace;
  rd->nzspace = nzspace;

  // Objective (entries were summed into r's dense objective by the driver).
  // Right-hand sides and senses.
  rd->rhs = env_alloc_array<double>(env, rowspace);
  rd->sense = env_alloc_array<char>(env, rowspace);
  rd->matbeg = env_calloc_array<int64_t>(env, (int64_t)colspace + 1);
  rd->matcnt = env_calloc_array<int>(env, colspace);
  rd->matind = env_alloc_array<int>(env, nzspace);
  rd->matval = env_alloc_array<double>(env, nzspace);
  rd->lb = env_alloc_array<double>(env, colspace);
  rd->ub = env_alloc_array<double>(env, colspace);
  rd->ctype = env_alloc_array<char>(env, colspace);
  if (!rd->rhs || !rd->sense || !rd->matbeg || !rd->matcnt || !rd->matind || !rd->matval || !rd->lb ||
      !rd->ub || !rd->ctype)
    return KLVERR_NO_MEMORY;
  if (nrows > 0) {
    std::memcpy(rd->rhs, cons->rhs, (size_t)nrows * sizeof(double));
    std::memcpy(rd->sense, cons->sense, (size_t)nrows);
  }
  // Rows to columns.
  for (int64_t k = 0; k < nnz; k++) rd->matcnt[cons->ind[k]]++;
  int64_t at = 0;
  for (int j = 0; j < ncols; j++) {
    rd->matbeg[j] = at;
    at += rd->matcnt[j];
  }
  rd->matbeg[ncols] = at;
  {
    int64_t *fill = env_alloc_array<int64_t>(env, ncols > 0 ? ncols : 1);
    if (!fill) return KLVERR_NO_MEMORY;
    for (int j = 0; j < ncols; j++) fill[j] = rd->matbeg[j];
    for (int i = 0; i < nrows; i++)
      for (int64_t k = cons->beg[i]; k < cons->beg[i + 1]; k++) {
        int j = cons->ind[k];
        rd->matind[fill[j]] = i;
        rd->matval[fill[j]++] = cons->val[k];
      }
    env_free(env, fill);
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)nnz + (uint64_t)ncols);

  // Row names.
  if (nrows > 0) {
    st = lpf_finish_names(env, cons->names, "Row", r.objname, nullptr, 0);
    if (!st) st = lpf_pack_names(env, cons->names, 0, nrows, rowspace, &rd->rowname, &rd->rownamestore,
                             &rd->rownamespace, xrb);
    if (st) return st;
  }

  // Bounds in the order read.
  scratch<char> given(env, ncols);
  if (!given.p) return KLVERR_NO_MEMORY;
  for (int j = 0; j < ncols; j++) {
    rd->lb[j] = 0;
    rd->ub[j] = 1e20;
    rd->ctype[j] = 'C';
  }
  for (int64_t k = 0; k < r.nbounds; k++) {
    int j = r.bcol[k];
    if (r.bkind[k] != 'U') rd->lb[j] = r.bval[k];
    if (r.bkind[k] != 'L') rd->ub[j] = r.bval[k];
    given[j] = 1;
  }
  // Types in the order declared.
  bool binwarn = false;
  for (int k = 0; k < r.ntypes; k++) {
    int j = r.tcol[k];
    char &t = rd->ctype[j];
    switch (r.tletter[k]) {
      case 'G': t = t == 'S' ? 'N' : 'I'; break;
      case 'S': t = t == 'I' ? 'N' : 'S'; break;
      case 'B':
        t = 'B';
        if (std::fabs(rd->ub[j] - rd->lb[j]) < 1e-10) {
          if (rd->ub[j] != 0 && rd->ub[j] != 1) binwarn = true;
        } else if (!given[j]) {
          rd->lb[j] = 0;
          rd->ub[j] = 1;
        } else if (rd->lb[j] != 0 || rd->ub[j] != 1) {
          binwarn = true;
        }
        break;
      default:  // integer section
        if (given[j]) {
          t = rd->lb[j] == 0 && rd->ub[j] == 1 ? 'B' : 'I';
        } else {
          rd->ub[j] = 1;
          t = 'B';
        }
        break;
    }
  }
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
  if (xq >= 0 && r.objq.count > 0) {
    st = build_q(r, rd, ncols, colspace, xq);
    if (st) return st;
  } else {
    rd->qnz = 0;
  }
  // Column names.
  st = lpf_pack_names(env, r.cols, 0, ncols, colspace, &rd->colname, &rd->colnamestore, &rd->colnamespace,
                      xcb);
  if (st) return st;
  // Other row tables.
  st = finish_table(r, &r.ucuts, "User Cut", ncols, &rd->usercuts);
  if (!st) st = finish_table(r, &r.lazy, "Lazy Constraint", ncols, &rd->lazycons);
  if (!st) st = finish_table(r, &r.ind, "Indicator", ncols, &rd->indicators);
  if (st) return st;
  if (rd->indicators) {
    st = mps_make_indicators_binary(env, rd->colname, rd->indicators->indvar, rd->indicators->rows,
                                    rd->ctype, rd->lb, rd->ub);
    if (st) return st;
  }
  if (xq < 0 && r.objq.count > 0)
    lpf_warn(r, "Problem %s contains quadratic objective coefficients, ignored.\n",
             display ? display : "<stdin>");
  rd->objname = dup_text(env, r.objname);
  rd->rhsname = dup_text(env, "rhs");
  if (!rd->objname || !rd->rhsname) return KLVERR_NO_MEMORY;
  return 0;
}

int read_all(lpf_reader &r, const char *display, rw_problem_data *rd) {
  klvenv *env = r.env;
  int64_t C = std::max(1, param_int(env, KLV_PARAM_COLREADLIM));
  int64_t R = std::max(1, param_int(env, KLV_PARAM_ROWREADLIM));
  int64_t Z = std::max<int64_t>(1, param_long(env, KLV_PARAM_NZREADLIM));
  if (C >= (1LL << 30) || Z >= SIZE_CAP) return KLVERR_LIMITS_TOO_BIG;
  // The first blocks stay small: every table grows with what the file holds.
  C = std::min<int64_t>(C, 4096);
  R = std::min<int64_t>(R, 4096);
  Z = std::min<int64_t>(Z, 16384);
  if (r.interactive) lpf_prompt(r, "Enter new problem ['end' on a separate line terminates]:\n");
  int st = 0;
  r.cons = rw_rowblock_create(env, (int)R, Z, 'c', RW_ROWS_LINEAR, &st);
  if (r.cons) r.ucuts = rw_rowblock_create(env, 100, 1000, 'u', RW_ROWS_LINEAR, &st);
  if (r.ucuts) r.lazy = rw_rowblock_create(env, 100, 1000, 'l', RW_ROWS_LINEAR, &st);
  if (r.lazy) r.ind = rw_rowblock_create(env, 100, 1000, 'i', RW_ROWS_INDICATOR, &st);
  if (!r.ind) return st ? st : KLVERR_NO_MEMORY;
  r.boundcap = 2 * C + 1;
  r.typecap = (int)C + 1;
  if (!regrow(env, r.bcol, r.boundcap) || !regrow(env, r.bkind, r.boundcap) ||
      !regrow(env, r.bval, r.boundcap) || !regrow(env, r.tcol, r.typecap) ||
      !regrow(env, r.tletter, r.typecap))
    return KLVERR_NO_MEMORY;
  st = lpf_triplets_init(r, r.objq);
  if (!st) st = lpf_triplets_init(r, r.rowq);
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
  rw_rowblock_clear(r.cons);

  if (tok & 32) tok = lpf_read_rows(r, tok);
  lpf_triplets_release(r, r.rowq);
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
      lpf_sos_default_weights(r);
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
  lpf_reader r{};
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
