// Basis files: reader, writers, restart basis and loading into a problem.
#include "formats/basisfile.h"

#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsscan.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/defnames.h"
#include "util/startcopy.h"

namespace {

constexpr int NAME_LIMIT = 255;

// Owned arrays of one read, released on every path.
struct read_work {
  klvenv *env;
  char *line = nullptr;
  int *csort = nullptr;
  int *rsort = nullptr;
  double *x = nullptr;
  double *r = nullptr;
  explicit read_work(klvenv *e) : env(e) {}
  ~read_work() {
    env_free_and_null(env, line);
    env_free_and_null(env, csort);
    env_free_and_null(env, rsort);
    env_free_and_null(env, x);
    env_free_and_null(env, r);
  }
};

bool names_complete(char *const *names, int n) {
  if (!names) return n == 0;
  for (int i = 0; i < n; i++)
    if (!names[i]) return false;
  return true;
}

// Skips one white-space separated word.
const char *skip_word(const char *p) {
  while (mps_is_space((unsigned char)*p)) p++;
  while (*p && !mps_is_space((unsigned char)*p)) p++;
  return p;
}

// A decimal number at p (after white space): 1 and the value, 0 when there
// is none, -1 when it is outside the int range.
int header_number(const char *p, int *out) {
  while (mps_is_space((unsigned char)*p)) p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  int64_t v = 0;
  bool over = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > (int64_t)INT32_MAX + 1) over = true, v = (int64_t)INT32_MAX + 1;
  }
  if (neg) v = -v;
  if (over || v > INT32_MAX || v < INT32_MIN) return -1;
  *out = (int)v;
  return 1;
}

}  // namespace

int basis_file_read(klvenv *env, chan_file *ch, int ncols, int nrows, char *const *colnames,
                    char *const *rownames, int *cstat, int *rstat, double **xvals,
                    double **rowvals, const char *sense, int mode) {
  if (xvals) *xvals = nullptr;
  if (rowvals) *rowvals = nullptr;
  if (env_check(env, nullptr)) return KLVERR_NO_ENVIRONMENT;
  if (!cstat || !rstat || !xvals || !rowvals || !ch) return KLVERR_NULL_POINTER;
  if (ncols < 0 || nrows < 0) return KLVERR_BAD_ARGUMENT;
  if (!names_complete(colnames, ncols) || !names_complete(rownames, nrows)) return KLVERR_NO_NAMES;
  const bool strict = mode == BASIS_READ_STRICT;

  read_work w(env);
  w.line = (char *)env_alloc(env, MPS_LINE_BUFSIZE);
  w.csort = env_alloc_array<int>(env, ncols > 0 ? ncols : 1);
  w.rsort = env_alloc_array<int>(env, nrows > 0 ? nrows : 1);
  w.x = env_calloc_array<double>(env, ncols > 0 ? ncols : 1);
  w.r = env_calloc_array<double>(env, nrows > 0 ? nrows : 1);
  if (!w.line || !w.csort || !w.rsort || !w.x || !w.r) return KLVERR_NO_MEMORY;
  mps_char_classes cc;
  mps_init_char_classes(&cc);
  char ind[MPS_CODE_MAX + 1], n1[MPS_NAME_MAX + 1], n2[MPS_NAME_MAX + 1], num[MPS_NUMBER_MAX + 1];

  for (int j = 0; j < ncols; j++) cstat[j] = KLV_AT_LOWER, w.csort[j] = j;
  for (int i = 0; i < nrows; i++) rstat[i] = KLV_BASIC, w.rsort[i] = i;
  detclock *clock = env_clock(env);
  mps_sort_names(ncols, colnames, w.csort, clock);
  mps_sort_names(nrows, rownames, w.rsort, clock);

  int64_t line = 0, warnings = 0;
  int64_t nbasicvals = 0, nsuper = 0;
  int st = 0;
  auto warn = [&](const char *fmt, const char *name) {
    if (warnings < MPS_WARN_LIMIT) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      mps_printf(env, MPS_CH_WARNING, fmt, (long long)line, name);
#pragma GCC diagnostic pop
    }
    warnings++;
  };
  // The value arrays go to the caller only when superbasic values were read.
  auto finish = [&](int status) {
    if (nsuper > 0) {
      *xvals = w.x;
      *rowvals = w.r;
      w.x = nullptr;
      w.r = nullptr;
    }
    return status;
  };

  int got = mps_read_data_line(env, ch, w.line, &cc, &line, &st);
  if (st) return finish(st);
  if (!got || !mps_keyword(w.line, "NAME"))
    return finish(mps_error(env, KLVERR_NO_NAME_SECTION, (long long)line));
  if (strict) {
    const char *p = w.line;
    for (int k = 0; k < 5; k++) p = skip_word(p);
    int hrows = 0, hcols = 0;
    int r1 = header_number(p, &hrows);
    const char *q = p;
    for (int k = 0; k < 2; k++) q = skip_word(q);
    int r2 = r1 != 0 ? header_number(q, &hcols) : 0;
    if (r1 == 0 || r2 == 0) return finish(mps_error(env, KLVERR_FILE_ENTRIES, (long long)line));
    if (r1 < 0 || r2 < 0) return finish(KLVERR_LIMITS_TOO_BIG);
    if (hrows != nrows || hcols != ncols) return finish(BASIS_COUNTS_DIFFER);
  }

  for (;;) {
    got = mps_read_data_line(env, ch, w.line, &cc, &line, &st);
    if (st) return finish(st);
    if (!got) {
      w.line[0] = '\0';
      break;
    }
    unsigned char first = (unsigned char)w.line[0];
    if (first >= 128 || !mps_is_space(first)) break;
    const char *p = mps_scan_code(env, w.line, ind, &cc, line, &warnings);
    p = mps_scan_name(env, p, n1, &cc, line, &warnings);
    n2[0] = '\0';
    num[0] = '\0';
    bool one_name = !std::strcmp(ind, "SC") || !std::strcmp(ind, "BR") || !std::strcmp(ind, "SR");
    if (one_name) {
      if (!sense) return finish(KLVERR_SBASE_ILLEGAL);
    } else {
      p = mps_scan_name(env, p, n2, &cc, line, &warnings);
    }
    mps_scan_number_field(env, p, num, &cc, line, &warnings);
    if (!ind[0] || !n1[0]) return finish(mps_error(env, KLVERR_FILE_ENTRIES, (long long)line));
    bool has_value = num[0] != '\0';
    double value = 0;
    if (has_value) {
      st = mps_parse_double(env, num, &cc, line, &value);
      if (st) return finish(st);
    }
    for (char &c : ind)
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    const char *missing_value = "Line %lld: Missing basic value.\n%.0s";
    const char *not_var = "Warning, line %lld: '%.255s' is not a variable.\n";
    const char *not_row = "Warning, line %lld: '%.255s' is not a row.\n";
    auto find_col = [&](const char *name) { return mps_sorted_find(env, colnames, name, w.csort, ncols); };
    auto find_row = [&](const char *name) { return mps_sorted_find(env, rownames, name, w.rsort, nrows); };
    auto row_value = [&](int i) { return sense && sense[i] == 'G' ? -value : value; };
    if ((ind[0] == 'X' && (ind[1] == 'U' || ind[1] == 'L')) && !ind[2]) {
      int j = find_col(n1);
      if (j < 0) {
        if (strict) return finish(BASIS_UNKNOWN_COLUMN);
        warn(not_var, n1);
      } else {
        cstat[j] = KLV_BASIC;
        if (has_value) {
          w.x[j] = value;
          nbasicvals++;
        }
      }
      int i = find_row(n2);
      if (i < 0) {
        if (strict) return finish(BASIS_UNKNOWN_COLUMN);
        warn(not_row, n2);
      } else {
        rstat[i] = ind[1] == 'U' ? KLV_AT_UPPER : KLV_AT_LOWER;
      }
    } else if (!std::strcmp(ind, "BS") || !std::strcmp(ind, "UL") || !std::strcmp(ind, "LL") ||
               !std::strcmp(ind, "SC")) {
      int j = find_col(n1);
      if (j < 0) {
        if (strict) return finish(BASIS_UNKNOWN_COLUMN);
        warn(not_var, n1);
        continue;
      }
      if (ind[0] == 'B') cstat[j] = KLV_BASIC;
      else if (ind[0] == 'U') cstat[j] = KLV_AT_UPPER;
      else if (ind[0] == 'L') cstat[j] = KLV_AT_LOWER;
      else if (has_value) {
        cstat[j] = KLV_FREE_SUPER;
        w.x[j] = value;
        nsuper++;
      } else {
        warn(missing_value, "");
      }
    } else if (!std::strcmp(ind, "SR") || !std::strcmp(ind, "BR")) {
      int i = find_row(n1);
      if (i < 0) {
        if (strict) return finish(BASIS_UNKNOWN_ROW);
        warn(not_row, n1);
        continue;
      }
      if (!has_value) {
        warn(missing_value, "");
        continue;
      }
      w.r[i] = row_value(i);
      if (ind[0] == 'S') {
        rstat[i] = KLV_FREE_SUPER;
        nsuper++;
      } else {
        nbasicvals++;
      }
    } else {
      return finish(mps_error(env, KLVERR_BAD_INDICATOR, (long long)line, ind));
    }
  }

  if (w.line[0] && nsuper > 0 && nbasicvals < nrows) return finish(KLVERR_BAS_FILE_SHORT);
  if (strict) {
    int64_t basic = 0;
    for (int j = 0; j < ncols; j++) basic += cstat[j] == KLV_BASIC;
    for (int i = 0; i < nrows; i++) basic += rstat[i] == KLV_BASIC;
    if (basic < nrows) return finish(KLVERR_BAS_FILE_SHORT);
  }
  if (warnings > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld warnings not printed.\n",
               (long long)(warnings - MPS_WARN_LIMIT));
  if (!mps_keyword(w.line, "ENDATA")) {
    if (strict) return finish(KLVERR_NO_ENDATA);
    mps_printf(env, MPS_CH_WARNING, "Warning: 'ENDATA' missing.\n");
  }
  return finish(0);
}

int basis_file_read_reported(klvenv *env, chan_file *ch, int ncols, int nrows,
                             char *const *colnames, char *const *rownames, int *cstat, int *rstat,
                             double **xvals, double **rowvals, const char *sense) {
  int st = basis_file_read(env, ch, ncols, nrows, colnames, rownames, cstat, rstat, xvals, rowvals,
                           sense, BASIS_READ_TOLERANT);
  if (st) error_report(env, &st);
  return st;
}

int basis_file_read_net(klvenv *env, chan_file *ch, int narcs, int nnodes, char *const *arcnames,
                        char *const *nodenames, int *astat, int *nstat) {
  int st = env_check(env, nullptr);
  if (st) return st;
  double *x = nullptr, *r = nullptr;
  st = basis_file_read(env, ch, narcs, nnodes, arcnames, nodenames, astat, nstat, &x, &r, nullptr,
                       BASIS_READ_TOLERANT);
  env_free_and_null(env, x);
  env_free_and_null(env, r);
  return st;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Names of one class as written: the problem's, or default names.
struct name_list {
  char **names = nullptr;  // problem's array, or own
  char **own = nullptr;
  char *text = nullptr;
};

void free_names(klvenv *env, name_list &n) {
  env_free_and_null(env, n.own);
  env_free_and_null(env, n.text);
}

int default_names(klvenv *env, int count, int letter, name_list &out) {
  int start = 0;
  int st = util_make_default_names(env_allocator(env), 0, count, &out.own, count > 0 ? count : 1,
                                   &out.text, nullptr, letter, nullptr, &start);
  if (st) return st;
  out.names = out.own;
  return 0;
}

// A name must read back as itself: one token of name bytes, at most 255 of
// them, that the file encoding holds.
int check_name(klvenv *env, chan_file *ch, const char *name) {
  size_t len = std::strlen(name);
  bool wide = false;
  bool ok = len > 0 && len <= (size_t)NAME_LIMIT;
  for (size_t k = 0; ok && k < len; k++) {
    unsigned char c = (unsigned char)name[k];
    if (c < 0x21 || c == 0x7F) ok = false;
    if (c >= 0x80) wide = true;
  }
  UConverter *conv = chan_converter(ch);
  if (ok && wide && conv) {
    char *enc = nullptr, *back = nullptr;
    int64_t elen = 0, blen = 0;
    int s = text_encode_roundtrip(env_allocator(env), conv, 0, name, (int64_t)len, &enc, &elen,
                                  &back, &blen);
    ok = s == 0 && back && (size_t)blen == len && std::memcmp(back, name, len) == 0 &&
         std::memchr(enc, 0x1A, (size_t)elen) == nullptr;
    env_free(env, enc);
    env_free(env, back);
  }
  if (ok) return 0;
  mps_printf(env, MPS_CH_ERROR, "Name '%.255s' cannot be written to a basis file.\n", name);
  return -KLVERR_BAD_ARGUMENT;
}

struct bas_writer {
  klvenv *env;
  mem_allocator *a;
  chan_file *ch;
  klvlp *lp;
  lp_data *d;
  name_list cols, rows;
  int colw = 8, roww = 8;
  char *nb1 = nullptr, *nb2 = nullptr;
  const double *cs = nullptr, *rs = nullptr;  // scale factors when scaled
  ~bas_writer() {
    free_names(env, cols);
    free_names(env, rows);
    env_free_and_null(env, nb1);
    env_free_and_null(env, nb2);
  }

  double col_value(int j, double v) const { return cs ? v / cs[j] : v; }
  double row_value(int i, double v) const {
    if (rs) v *= rs[i];
    return d->sense[i] == 'G' ? -v : v;
  }
  int value(double v) {
    int st = chan_puts(a, "  ", ch);
    if (!st) st = chan_write_double(env, ch, "23.15e", v);
    return st;
  }
  int pair(bool upper, int j, int i, const double *v) {
    mps_copy_padded(cols.names[j], colw, nb1);
    mps_copy_padded(rows.names[i], roww, nb2);
    int st = chan_printf(a, ch, " %s %.255s  %.255s", upper ? "XU" : "XL", nb1, nb2);
    if (!st && v) st = value(*v);
    if (!st) st = chan_puts(a, "\n", ch);
    return st;
  }
  int single(const char *ind, const char *name) {
    return chan_printf(a, ch, " %s %.255s\n", ind, name);
  }
  int valued(const char *ind, const char *name, double v) {
    mps_copy_padded(name, colw + roww + 2, nb1);
    int st = chan_printf(a, ch, " %s %.255s", ind, nb1);
    if (!st) st = value(v);
    if (!st) st = chan_puts(a, "\n", ch);
    return st;
  }
};

// The problem name of the header as one token (it is not matched on reading,
// but the strict reader counts the words of the header).
void header_name(const char *name, char *out) {
  size_t len = name ? std::strlen(name) : 0;
  size_t n = len > NAME_LIMIT ? NAME_LIMIT : len;
  while (n > 0 && n < len && (((unsigned char)name[n]) & 0xC0) == 0x80) n--;
  for (size_t k = 0; k < n; k++) {
    unsigned char c = (unsigned char)name[k];
    out[k] = (c < 0x21 || c == 0x7F) ? '_' : (char)c;
  }
  if (n == 0) out[n++] = '_';
  out[n] = '\0';
}

int open_for_write(klvenv *env, const char *filename, KLVIODEVICE *dev, chan_file **ch) {
  if (!filename || !filename[0]) {
    if (!dev) return KLVERR_NO_FILENAME;
  }
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  int st;
  if (dev)
    st = chan_open(env_allocator(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0,
                   nullptr, encoding, chan_compression_from_name(filename, nullptr, nullptr), ch);
  else
    st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "w", nullptr,
                   0, nullptr, encoding, CHAN_COMP_AUTO, ch);
  if (st == KLVERR_FAIL_OPEN_WRITE) return mps_error(env, KLVERR_FAIL_OPEN_WRITE, filename ? filename : "");
  return st;
}

int prepare(bas_writer &wr, bool full_header, int64_t itcnt) {
  lp_data *d = wr.d;
  int st = 0;
  if (d->colnames && nameset_count(d->colnames) >= d->ncols) wr.cols.names = nameset_names(d->colnames);
  else st = default_names(wr.env, d->ncols, 'x', wr.cols);
  if (!st && d->rownames && nameset_count(d->rownames) >= d->nrows) wr.rows.names = nameset_names(d->rownames);
  else if (!st) st = default_names(wr.env, d->nrows, 'c', wr.rows);
  if (st) return st;
  for (int j = 0; j < d->ncols && !st; j++) st = check_name(wr.env, wr.ch, wr.cols.names[j]);
  for (int i = 0; i < d->nrows && !st; i++) st = check_name(wr.env, wr.ch, wr.rows.names[i]);
  if (st) return st;
  wr.colw = mps_names_width(d->ncols, wr.cols.names);
  wr.roww = mps_names_width(d->nrows, wr.rows.names);
  wr.nb1 = (char *)env_alloc(wr.env, (size_t)wr.colw + (size_t)wr.roww + 3);
  wr.nb2 = (char *)env_alloc(wr.env, (size_t)wr.roww + 1);
  if (!wr.nb1 || !wr.nb2) return KLVERR_NO_MEMORY;
  if (lp_is_scaled(wr.lp) && d->colscale_act && d->rowscale_act) {
    wr.cs = d->colscale_act;
    wr.rs = d->rowscale_act;
  }
  const char *enc = chan_encoding_name(wr.ch);
  st = chan_printf(wr.a, wr.ch, "* ENCODING=%s\n", enc ? enc : "UTF-8");
  char pname[NAME_LIMIT + 2];
  header_name(d->name, pname);
  if (!st && full_header)
    st = chan_printf(wr.a, wr.ch, "NAME          %s  Iterations %lld  Rows %lld  Cols %lld\n", pname,
                     (long long)itcnt, (long long)d->nrows, (long long)d->ncols);
  else if (!st)
    st = chan_printf(wr.a, wr.ch, "NAME          %s\n", pname);
  detclock_charge(env_clock(wr.env), (uint64_t)d->ncols + (uint64_t)d->nrows);
  return st;
}

// The row of a slack or range column of the working form, or -1.
int row_of_variable(const lp_data *d, int v) {
  if (v >= d->ncols && v < d->ncols_rng) {
    int64_t b = d->matbeg[v];
    return d->matcnt[v] > 0 ? d->matind[b] : -1;
  }
  if (v >= d->ncols_rng && v < d->ncols_slk && d->slack_row) return d->slack_row[v - d->ncols_rng];
  return -1;
}

int write_soln_body(bas_writer &wr) {
  lp_data *d = wr.d;
  const splx_state *s = wr.lp->splx;
  const int m = d->nrows, n = d->ncols;
  if (!s->head || !s->cstatus) return KLVERR_NO_BASIS;
  const bool values = s->psuper.size > 0 && s->xB;
  int *rbasic = env_calloc_array<int>(wr.env, m > 0 ? m : 1);
  if (!rbasic) return KLVERR_NO_MEMORY;
  // Rows whose slack or range column is basic are basic; a row still
  // nonbasic takes the status of its range column.
  for (int v = n; v < d->ncols_slk; v++) {
    int i = row_of_variable(d, v);
    if (i >= 0 && i < m && s->cstatus[v] == KLV_BASIC) rbasic[i] = 1;
  }
  int *rstatus = env_alloc_array<int>(wr.env, m > 0 ? m : 1);
  if (!rstatus) {
    env_free(wr.env, rbasic);
    return KLVERR_NO_MEMORY;
  }
  for (int i = 0; i < m; i++) rstatus[i] = rbasic[i] ? KLV_BASIC : KLV_AT_LOWER;
  for (int v = n; v < d->ncols_rng; v++) {
    int i = row_of_variable(d, v);
    if (i >= 0 && i < m && !rbasic[i]) rstatus[i] = s->cstatus[v];
  }
  int st = 0, next = 0;
  for (int p = 0; p < m && !st; p++) {
    int v = s->head[p];
    if (v < 0 || v >= n) continue;
    while (next < m && rstatus[next] == KLV_BASIC) next++;
    if (next >= m) {
      st = chan_printf(wr.a, wr.ch, " BS %.255s\n", wr.cols.names[v]);
      continue;
    }
    double val = values ? wr.col_value(v, s->xB[p]) : 0;
    st = wr.pair(d->sense[next] == 'G' || rstatus[next] == KLV_AT_UPPER, v, next, values ? &val : nullptr);
    next++;
  }
  for (int j = 0; j < n && !st; j++)
    if (s->cstatus[j] == KLV_AT_UPPER) st = wr.single("UL", wr.cols.names[j]);
  if (values) {
    for (int p = 0; p < m && !st; p++) {
      int v = s->head[p];
      int i = row_of_variable(d, v);
      if (i < 0 || i >= m) continue;
      st = wr.valued("BR", wr.rows.names[i], wr.row_value(i, s->xB[p]));
    }
    for (int k = 0; k < s->psuper.size && !st; k++) {
      int v = s->psuper.items[k];
      double val = s->psuper.values ? s->psuper.values[k] : 0;
      if (v >= 0 && v < n) {
        st = wr.valued("SC", wr.cols.names[v], wr.col_value(v, val));
      } else {
        int i = row_of_variable(d, v);
        if (i >= 0 && i < m) st = wr.valued("SR", wr.rows.names[i], wr.row_value(i, val));
      }
    }
  }
  detclock_charge(env_clock(wr.env), 2 * ((uint64_t)n + (uint64_t)m));
  env_free(wr.env, rbasic);
  env_free(wr.env, rstatus);
  return st;
}

int write_start_body(bas_writer &wr) {
  lp_data *d = wr.d;
  const lp_warmstart *ws = wr.lp->warmstart;
  const int m = d->nrows, n = d->ncols;
  const bool values = lp_has_primal_start(wr.lp) && ws->x && ws->slack;
  int st = 0, next = 0;
  for (int i = 0; i < m && !st; i++) {
    if (ws->rstat[i] == KLV_BASIC) continue;
    while (next < n && ws->cstat[next] != KLV_BASIC) next++;
    if (next >= n) break;
    double val = values ? wr.col_value(next, ws->x[next]) : 0;
    st = wr.pair(d->sense[i] == 'G' || ws->rstat[i] == KLV_AT_UPPER, next, i, values ? &val : nullptr);
    next++;
  }
  for (int j = next; j < n && !st; j++)
    if (ws->cstat[j] == KLV_BASIC) st = wr.single("BS", wr.cols.names[j]);
  for (int j = 0; j < n && !st; j++)
    if (ws->cstat[j] == KLV_AT_UPPER) st = wr.single("UL", wr.cols.names[j]);
  if (values) {
    for (int i = 0; i < m && !st; i++)
      st = wr.valued(ws->rstat[i] == KLV_BASIC ? "BR" : "SR", wr.rows.names[i],
                     wr.row_value(i, ws->slack[i]));
    for (int j = 0; j < n && !st; j++)
      if (ws->cstat[j] != KLV_BASIC) st = wr.valued("SC", wr.cols.names[j], wr.col_value(j, ws->x[j]));
  }
  detclock_charge(env_clock(wr.env), 2 * ((uint64_t)n + (uint64_t)m));
  return st;
}

int write_basis(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev, bool from_soln) {
  if (!filename || !filename[0]) {
    if (!dev) return KLVERR_NO_FILENAME;
  }
  lp_data *d = lp->data;
  if (!from_soln) {
    const lp_warmstart *ws = lp->warmstart;
    if (!ws || !ws->cstat || !ws->rstat) return KLVERR_NO_BASIS;
    int64_t basic = 0;
    for (int j = 0; j < d->ncols; j++) basic += ws->cstat[j] == KLV_BASIC;
    for (int i = 0; i < d->nrows; i++) basic += ws->rstat[i] == KLV_BASIC;
    if (basic < d->nrows) return mps_error(env, KLVERR_BAS_FILE_SIZE, (long long)(d->nrows - basic), "too few");
    if (basic > d->nrows && !lp_has_qp_data(lp))
      return mps_error(env, KLVERR_BAS_FILE_SIZE, (long long)(basic - d->nrows), "extra");
  }
  chan_file *ch = nullptr;
  int st = open_for_write(env, filename, dev, &ch);
  if (st) return st;
  bas_writer wr{env, env_allocator(env), ch, lp, d, {}, {}};
  bool full = from_soln || lp->splx;
  st = prepare(wr, full, lp->splx ? lp->splx->itcnt : 0);
  if (!st) st = from_soln ? write_soln_body(wr) : write_start_body(wr);
  if (!st) st = chan_puts(wr.a, "ENDATA\n", ch);
  return chan_close(wr.a, st, &ch);
}

}  // namespace

int basis_file_write_soln(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  if (!lp->splx) return KLVERR_NO_BASIS;
  return write_basis(env, lp, filename, dev, true);
}

int basis_file_write_start(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  return write_basis(env, lp, filename, dev, false);
}

namespace {

int mbasewrite(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  int st = problem_check(env, lp);
  if (st) return st;
  bool soln = lp_has_simplex_soln(lp);
  if (!soln && !lp_has_basis(lp)) return KLVERR_NO_BASIS;
  if (!lp_has_colnames(lp))
    msg_printf(env, env->chan_warning, "Default variable names x1, x2 ... to be created.\n");
  if (!lp_has_rownames(lp))
    msg_printf(env, env->chan_warning, "Default row names c1, c2 ... to be created.\n");
  return soln ? basis_file_write_soln(env, lp, filename, dev) : basis_file_write_start(env, lp, filename, dev);
}

}  // namespace

int basis_mbasewrite(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename || !filename[0]) return KLVERR_NO_FILENAME;
  return mbasewrite(env, lp, filename, nullptr);
}

int basis_mbasewrite_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  return mbasewrite(env, lp, filename, dev);
}

// ---------------------------------------------------------------------------
// Reading into a problem

namespace {

// The problem's names of a class, or default names made for the call.
int names_for_read(klvenv *env, const nameset *set, int count, int letter, name_list &out) {
  if (set && nameset_count(set) >= count) {
    out.names = nameset_names(set);
    return 0;
  }
  return default_names(env, count, letter, out);
}

struct read_arrays {
  klvenv *env;
  int *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *r = nullptr;
  name_list cols, rows;
  explicit read_arrays(klvenv *e) : env(e) {}
  ~read_arrays() {
    env_free_and_null(env, cstat);
    env_free_and_null(env, rstat);
    env_free_and_null(env, x);
    env_free_and_null(env, r);
    free_names(env, cols);
    free_names(env, rows);
  }
};

int load_base(klvenv *env, klvlp *lp, chan_file *ch) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (n == 0 && m == 0) return 0;
  read_arrays ra(env);
  st = names_for_read(env, d->colnames, n, 'x', ra.cols);
  if (!st) st = names_for_read(env, d->rownames, m, 'c', ra.rows);
  if (st) return st;
  ra.cstat = env_alloc_array<int>(env, n > 0 ? n : 1);
  ra.rstat = env_alloc_array<int>(env, m > 0 ? m : 1);
  if (!ra.cstat || !ra.rstat) return KLVERR_NO_MEMORY;
  st = basis_file_read_reported(env, ch, n, m, ra.cols.names, ra.rows.names, ra.cstat, ra.rstat,
                                &ra.x, &ra.r, d->sense);
  if (st) return -st;
  if (ra.x && ra.r) {
    // Values of nonbasic columns from the bounds (in user units).
    const double *cs = lp_is_scaled(lp) ? d->colscale_act : nullptr;
    for (int j = 0; j < n; j++) {
      int s = ra.cstat[j];
      if (s == KLV_BASIC || s == KLV_FREE_SUPER) continue;
      double l = d->lb[j], u = d->ub[j];
      if (cs) {
        if (l > -LP_INFBOUND) l /= cs[j];
        if (u < LP_INFBOUND) u /= cs[j];
      }
      if (s == KLV_AT_LOWER && l > -LP_INFBOUND) {
        ra.x[j] = l;
      } else if (s == KLV_AT_UPPER && u < LP_INFBOUND) {
        ra.x[j] = u;
      } else if (l > -LP_INFBOUND) {
        ra.cstat[j] = KLV_AT_LOWER, ra.x[j] = l;
      } else if (u < LP_INFBOUND) {
        ra.cstat[j] = KLV_AT_UPPER, ra.x[j] = u;
      } else {
        ra.cstat[j] = KLV_FREE_SUPER, ra.x[j] = 0;
      }
    }
    // The reader gives 'G' rows with their sign changed; the start takes
    // slacks in the user's sign.
    for (int i = 0; i < m; i++)
      if (d->sense[i] == 'G') ra.r[i] = -ra.r[i];
    detclock_charge(env_clock(env), (uint64_t)n + (uint64_t)m);
    return basis_copy_start(env, lp, ra.cstat, ra.rstat, ra.x, ra.r, nullptr, nullptr);
  }
  return basis_copy_start(env, lp, ra.cstat, ra.rstat, nullptr, nullptr, nullptr, nullptr);
}

int open_for_read(klvenv *env, const char *filename, const void *mem, int64_t len, const char *ext,
                  const char *encoding, chan_file **ch) {
  if (len < 0) len = 0;
  static const char empty[1] = {0};
  if (!filename && !mem) mem = empty;
  return chan_open(env_allocator(env), env, mem ? nullptr : filename, mem, nullptr, nullptr, nullptr, "rb",
                   mem ? nullptr : ext, mem ? (uint64_t)len : 0, nullptr, encoding, CHAN_COMP_AUTO, ch);
}

}  // namespace

int rw_read_copy_base(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NULL_POINTER;
  chan_file *ch = nullptr;
  int st = open_for_read(env, filename, nullptr, 0, ".bas", param_str(env, KLV_PARAM_FILEENCODING), &ch);
  if (st) return st;
  st = load_base(env, lp, ch);
  return chan_close(env_allocator(env), st, &ch);
}

int rw_read_copy_base_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length) {
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  chan_file *ch = nullptr;
  int st = open_for_read(env, nullptr, buffer, length, nullptr, param_str(env, KLV_PARAM_FILEENCODING), &ch);
  if (st) return st;
  st = load_base(env, lp, ch);
  return chan_close(env_allocator(env), st, &ch);
}

// ---------------------------------------------------------------------------
// Restart basis

int basis_load_restart(klvenv *env, klvlp *lp, int mode) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  read_arrays ra(env);
  char *path = nullptr;
  chan_file *ch = nullptr;
  st = names_for_read(env, d->colnames, d->ncols, 'x', ra.cols);
  if (!st) st = names_for_read(env, d->rownames, d->nrows, 'c', ra.rows);
  if (!st) {
    const char *name = d->name ? d->name : "";
    size_t len = std::strlen(name);
    path = (char *)env_alloc(env, len + 8);
    ra.cstat = env_alloc_array<int>(env, d->ncols > 0 ? d->ncols : 1);
    ra.rstat = env_alloc_array<int>(env, d->nrows > 0 ? d->nrows : 1);
    if (!path || !ra.cstat || !ra.rstat) st = KLVERR_NO_MEMORY;
  }
  if (!st) {
    // The name without its compression suffix and last extension.
    const char *name = d->name ? d->name : "";
    int64_t len = 0, suffix = 0;
    chan_compression_from_name(name, &len, &suffix);
    int64_t base = len - suffix;
    int64_t cut = base;
    for (int64_t k = base - 1; k >= 0; k--) {
      if (name[k] == '/' || name[k] == '\\') break;
      if (name[k] == '.') {
        cut = k;
        break;
      }
    }
    std::memcpy(path, name, (size_t)cut);
    std::memcpy(path + cut, ".xxx", 5);
    st = open_for_read(env, path, nullptr, 0, ".bas", param_str(env, KLV_PARAM_FILEENCODING), &ch);
  }
  if (!st)
    st = basis_file_read(env, ch, d->ncols, d->nrows, ra.cols.names, ra.rows.names, ra.cstat, ra.rstat,
                         &ra.x, &ra.r, d->sense, BASIS_READ_STRICT);
  if (!st) {
    if (ra.x && ra.r) {
      if (mode == 2) {
        st = KLVERR_SBASE_ILLEGAL;
      } else {
        for (int i = 0; i < d->nrows; i++)
          if (d->sense[i] == 'G') ra.r[i] = -ra.r[i];
        st = basis_copy_start(env, lp, ra.cstat, ra.rstat, ra.x, ra.r, nullptr, nullptr);
      }
    } else {
      st = basis_copy_start(env, lp, ra.cstat, ra.rstat, nullptr, nullptr, nullptr, nullptr);
    }
  }
  st = chan_close(env_allocator(env), st, &ch);
  env_free_and_null(env, path);
  msg_printf(env, env->chan_results, st ? "Load of restart from file failed.\n"
                                        : "Load of restart from file succeeded.\n");
  return st;
}
