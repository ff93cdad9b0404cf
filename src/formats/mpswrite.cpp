// The MPS writer.
#include "formats/mpswrite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/dtoa.h"
#include "formats/mpsscan.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/chanfile.h"
#include "util/check.h"

namespace {

constexpr int NAME_LIMIT = 255;
constexpr int SUFFIX_ROOM = 240;  // a repaired name keeps this much before "_<n>"
constexpr int REPAIR_WARNINGS = 20;
// Groups of rows beyond the linear rows, in the order of the file.
enum : int { GRP_QC = 0, GRP_IND = 1, GRP_UCUT = 2, GRP_LAZY = 3, ROW_GROUPS = 4 };

// Names of one kind of object as written: the problem's name, or a repaired
// or default name kept in the writer's text (off[i] >= 0).
struct name_class {
  const char *word;
  char letter;
  int count;
  char **given;  // the problem's names, or null
  int64_t *off;  // offsets into the text, -1 for the problem's own name
};

struct writer {
  klvenv *env;
  mem_allocator *a;
  chan_file *ch;
  klvlp *lp;
  lp_data *d;
  int w;
  bool longnum;
  int datacheck;
  bool pair;
  bool scaled;
  const double *rs;
  const double *cs;
  name_class cols, rows, qcs, inds, pwls, ucuts, lazy;
  int64_t obj_off;  // objective row name in the text
  char *text;
  int64_t tlen, tcap;
  int64_t repairs;
  char *nb[3];  // padded name buffers
  // Column-wise coefficients of the linear parts of quadratic constraints,
  // of indicator constraints, of user cuts and of lazy constraints.
  int64_t *cbeg[ROW_GROUPS];
  int *crow[ROW_GROUPS];
  double *cval[ROW_GROUPS];
  const char *rhs_set;  // name of the RHS set; null: "rhs"
};

const char *name_at(const writer &wr, const name_class &c, int i) {
  if (c.off && c.off[i] >= 0) return wr.text + c.off[i];
  return c.given ? c.given[i] : "";
}

int64_t keep_text(writer &wr, const char *s) {
  int64_t n = (int64_t)std::strlen(s) + 1;
  if (wr.tlen + n > wr.tcap) {
    int64_t c = wr.tcap ? wr.tcap : 4096;
    while (c < wr.tlen + n) c *= 2;
    char *t = (char *)(wr.text ? env_realloc(wr.env, wr.text, (size_t)c) : env_alloc(wr.env, (size_t)c));
    if (!t) return -1;
    wr.text = t;
    wr.tcap = c;
  }
  std::memcpy(wr.text + wr.tlen, s, (size_t)n);
  int64_t at = wr.tlen;
  wr.tlen += n;
  return at;
}

// Length of the longest prefix of at most n bytes that ends on a UTF-8
// character boundary.
size_t utf8_prefix(const char *s, size_t len, size_t n) {
  if (len <= n) return len;
  while (n > 0 && (((unsigned char)s[n]) & 0xC0) == 0x80) n--;
  return n;
}

// A name as a single token that reads back as itself; true when changed.
bool repair_name(const char *s, char *out, bool row, UConverter *conv, mem_allocator *a) {
  size_t len = std::strlen(s);
  size_t n = utf8_prefix(s, len, NAME_LIMIT);
  bool changed = n != len;
  std::memcpy(out, s, n);
  out[n] = '\0';
  bool wide = false;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)out[i];
    if (c < 0x21 || c == 0x7F) {
      out[i] = '_';
      changed = true;
    }
    if (c >= 0x80) wide = true;
  }
  if (n == 0) {
    std::strcpy(out, "_");
    changed = true;
  }
  if (out[0] == '$' || (row && std::strlen(out) >= 8 && std::memcmp(out, "'MARKER'", 8) == 0)) {
    out[0] = '_';
    changed = true;
  }
  if (wide && conv) {
    // Characters that the file encoding cannot hold would read back as others.
    char *enc = nullptr, *back = nullptr;
    int64_t elen = 0, blen = 0;
    int st = text_encode_roundtrip(a, conv, 0, out, (int64_t)std::strlen(out), &enc, &elen, &back,
                                   &blen);
    bool same = st == 0 && back && (size_t)blen == std::strlen(out) &&
                std::memcmp(back, out, (size_t)blen) == 0 && std::memchr(enc, 0x1A, (size_t)elen) == nullptr;
    mem_free(a, enc);
    mem_free(a, back);
    if (!same) {
      size_t k = 0;
      for (size_t i = 0; out[i];) {
        unsigned char c = (unsigned char)out[i];
        if (c < 0x80) {
          out[k++] = out[i++];
          continue;
        }
        out[k++] = '_';
        i++;
        while ((((unsigned char)out[i]) & 0xC0) == 0x80) i++;
      }
      out[k] = '\0';
      changed = true;
    }
  }
  return changed;
}

// Settles the names of the classes of one kind (rows or columns) in order,
// with the objective row name last for rows.
int settle_names(writer &wr, name_class *const *classes, int nclasses, const char *objname,
                 bool rows, bool generic) {
  UConverter *conv = chan_converter(wr.ch);
  int64_t total = rows ? 1 : 0;
  for (int k = 0; k < nclasses; k++) total += classes[k]->count;
  int st = 0;
  nameset *seen = nameset_create(wr.a, total > INT_MAX ? INT_MAX : (int)total, 16 * total + 16, '?', 1, &st);
  if (!seen) return st ? st : KLVERR_NO_MEMORY;
  int64_t suffix = 0;
  char cand[NAME_LIMIT + 32], base[NAME_LIMIT + 1];
  auto settle = [&](const char *s, bool is_default, int64_t *off) -> int {
    bool changed = repair_name(s, cand, rows, conv, wr.a);
    if (nameset_find(seen, cand) >= 0) {
      size_t n = utf8_prefix(cand, std::strlen(cand), SUFFIX_ROOM);
      std::memcpy(base, cand, n);
      base[n] = '\0';
      do snprintf(cand, sizeof cand, "%s_%lld", base, (long long)++suffix);
      while (nameset_find(seen, cand) >= 0);
      changed = true;
    }
    const char *c = cand;
    int s2 = nameset_add(wr.a, seen, 1, &c);
    if (s2) return s2;
    if (changed && !is_default) {
      if (wr.repairs < REPAIR_WARNINGS)
        msg_printf(wr.env, wr.env->chan_warning, "Warning:  Name '%.255s' written as '%s'.\n", s, cand);
      wr.repairs++;
    }
    if (changed || is_default) {
      *off = keep_text(wr, cand);
      if (*off < 0) return KLVERR_NO_MEMORY;
    } else {
      *off = -1;
    }
    return 0;
  };
  char dflt[NAMESET_DEFAULT_NAME_SIZE + 4];
  for (int k = 0; k < nclasses && !st; k++) {
    name_class &c = *classes[k];
    if (generic) c.given = nullptr;
    if (c.count <= 0) continue;
    c.off = env_alloc_array<int64_t>(wr.env, c.count);
    if (!c.off) {
      st = KLVERR_NO_MEMORY;
      break;
    }
    if (!c.given)
      msg_printf(wr.env, wr.env->chan_warning, "Default %-6s names %c1, %c2 ... being created.\n",
                 c.word, c.letter, c.letter);
    for (int i = 0; i < c.count && !st; i++) {
      if (c.given && c.given[i]) {
        st = settle(c.given[i], false, &c.off[i]);
      } else {
        snprintf(dflt, sizeof dflt, "%c%lld", c.letter, (long long)i + 1);
        st = settle(dflt, true, &c.off[i]);
      }
    }
    detclock_charge(env_clock(wr.env), (uint64_t)c.count);
  }
  if (!st && rows) {
    bool given = !generic && objname && objname[0];
    st = settle(given ? objname : "obj", !given, &wr.obj_off);
    if (!st && wr.obj_off < 0) {
      wr.obj_off = keep_text(wr, objname);
      if (wr.obj_off < 0) st = KLVERR_NO_MEMORY;
    }
  }
  nameset_free(wr.a, &seen);
  return st;
}

// ---------------------------------------------------------------------------
// Output

int fmt_number(writer &wr, double v, char *out, size_t size) {
  char num[64];
  int st = 0;
  if (wr.longnum) {
    char *p = num;
    if (v < 0) *p++ = '-';
    dtt_format_num_exact(p, sizeof num - 1, v < 0 ? -v : v, wr.datacheck, &st);
    snprintf(out, size, "%23s", num);
  } else {
    dtt_format_mps_short(num, sizeof num, v, wr.datacheck, &st);
    snprintf(out, size, "%12s", num);
  }
  return st;
}

const char *padded(writer &wr, int slot, const char *name) {
  mps_copy_padded(name, wr.w, wr.nb[slot]);
  return wr.nb[slot];
}

// Entries that may pair two to a line.
struct entry_group {
  bool open = false;
};

int put_entry(writer &wr, entry_group &g, const char *first, const char *row, double v) {
  char num[64];
  int st = fmt_number(wr, v, num, sizeof num);
  if (st) return st;
  const char *r = padded(wr, 1, row);
  if (wr.pair && g.open) {
    g.open = false;
    return chan_printf(wr.a, wr.ch, "   %.255s  %s\n", r, num);
  }
  const char *f = padded(wr, 0, first);
  if (wr.pair) {
    g.open = true;
    return chan_printf(wr.a, wr.ch, "    %.255s  %.255s  %s", f, r, num);
  }
  return chan_printf(wr.a, wr.ch, "    %.255s  %.255s  %s\n", f, r, num);
}

int end_group(writer &wr, entry_group &g) {
  if (!g.open) return 0;
  g.open = false;
  return chan_puts(wr.a, "\n", wr.ch);
}

const char *objective_name(const writer &wr) { return wr.text + wr.obj_off; }

char row_sense(const writer &wr, int i) {
  char s = wr.d->sense[i];
  if (s == 'R' && wr.d->rngval) s = wr.d->rngval[i] >= 0 ? 'G' : 'L';
  return s;
}

// One row of a group: its linear part, sense and right-hand side.
struct group_row {
  int64_t nz = 0;
  const int *ind = nullptr;
  const double *val = nullptr;
  double rhs = 0;
  char sense = 'E';
};

name_class &group_names(writer &wr, int g) {
  switch (g) {
    case GRP_QC: return wr.qcs;
    case GRP_IND: return wr.inds;
    case GRP_UCUT: return wr.ucuts;
    default: return wr.lazy;
  }
}

// Row i of group g (0 or an error for data that does not hold together).
int row_of_group(writer &wr, int g, int i, group_row *r) {
  if (g == GRP_QC) {
    const qcp_constr *c = qcp_constraint_at(wr.lp, i);
    if (!c) return KLVERR_INDEX_RANGE;
    *r = group_row{c->linnz, c->linind, c->linval, c->rhs, c->sense};
    return 0;
  }
  if (g == GRP_IND) {
    gc_indicator_view v{};
    int st = gc_indicator_get(wr.env, wr.lp, i, &v);
    if (st) return st;
    *r = group_row{v.nzcnt, v.ind, v.val, v.rhs, v.sense};
    return 0;
  }
  const cut_list *c = g == GRP_UCUT ? wr.d->usercuts : wr.d->lazycons;
  if (!c || i < 0 || i >= c->count) return KLVERR_INDEX_RANGE;
  int64_t nnz = c->count > 0 ? c->begins[c->count] : 0;
  if (nnz < 0 || nnz > c->nnz) nnz = c->nnz;
  int64_t b = c->begins[i], e = i + 1 < c->count ? c->begins[i + 1] : nnz;
  if (b < 0 || e < b || e > nnz) return KLVERR_BAD_ARGUMENT;
  *r = group_row{e - b, c->indices + b, c->values + b, c->rhs[i], c->sense[i]};
  return 0;
}

int write_rows(writer &wr) {
  int st = chan_puts(wr.a, "ROWS\n", wr.ch);
  if (!st) st = chan_printf(wr.a, wr.ch, " N  %.255s\n", padded(wr, 0, objective_name(wr)));
  for (int i = 0; i < wr.d->nrows && !st; i++)
    st = chan_printf(wr.a, wr.ch, " %c  %.255s\n", row_sense(wr, i),
                     padded(wr, 0, name_at(wr, wr.rows, i)));
  for (int g = 0; g < ROW_GROUPS && !st; g++) {
    name_class &cls = group_names(wr, g);
    if (cls.count <= 0) continue;
    if (g == GRP_UCUT || g == GRP_LAZY)
      st = chan_printf(wr.a, wr.ch, "%s\n", g == GRP_UCUT ? "USERCUTS" : "LAZYCONS");
    for (int i = 0; i < cls.count && !st; i++) {
      group_row r;
      st = row_of_group(wr, g, i, &r);
      if (!st) st = chan_printf(wr.a, wr.ch, " %c  %.255s\n", r.sense, padded(wr, 0, name_at(wr, cls, i)));
    }
  }
  return st;
}

// Transposes the rows of group g into column-wise form.
int transpose_group(writer &wr, int g) {
  const int n = wr.d->ncols;
  const int count = group_names(wr, g).count;
  int64_t nnz = 0;
  group_row r;
  for (int i = 0; i < count; i++) {
    int st = row_of_group(wr, g, i, &r);
    if (st) return st;
    for (int64_t q = 0; q < r.nz; q++)
      if (r.ind[q] < 0 || r.ind[q] >= n) return KLVERR_INDEX_RANGE;
    nnz += r.nz;
  }
  wr.cbeg[g] = env_calloc_array<int64_t>(wr.env, (int64_t)n + 1);
  wr.crow[g] = env_alloc_array<int>(wr.env, nnz > 0 ? nnz : 1);
  wr.cval[g] = env_alloc_array<double>(wr.env, nnz > 0 ? nnz : 1);
  int64_t *fill = env_alloc_array<int64_t>(wr.env, n > 0 ? n : 1);
  int st = wr.cbeg[g] && wr.crow[g] && wr.cval[g] && fill ? 0 : KLVERR_NO_MEMORY;
  for (int i = 0; i < count && !st; i++) {
    row_of_group(wr, g, i, &r);
    for (int64_t q = 0; q < r.nz; q++) wr.cbeg[g][r.ind[q] + 1]++;
  }
  for (int j = 0; j < n && !st; j++) wr.cbeg[g][j + 1] += wr.cbeg[g][j];
  for (int j = 0; j < n && !st; j++) fill[j] = wr.cbeg[g][j];
  for (int i = 0; i < count && !st; i++) {
    row_of_group(wr, g, i, &r);
    for (int64_t q = 0; q < r.nz; q++) {
      int j = r.ind[q];
      wr.crow[g][fill[j]] = i;
      wr.cval[g][fill[j]++] = r.val[q];
    }
  }
  env_free(wr.env, fill);
  detclock_charge(env_clock(wr.env), 2 * (uint64_t)nnz + (uint64_t)n);
  return st;
}

int write_columns(writer &wr) {
  lp_data *d = wr.d;
  int st = chan_puts(wr.a, "COLUMNS\n", wr.ch);
  int64_t marker = 0;
  bool in_block = false;
  const char *last = nullptr;
  auto put_marker = [&](const char *kw) {
    char name[32];
    do {
      int64_t printed = marker >= 9999 ? 0 : marker;
      marker = printed + 1;
      snprintf(name, sizeof name, "MARK%04lld", (long long)printed);
      // A marker named like the column before it would read as its entries.
    } while (last && std::strcmp(name, last) == 0);
    return chan_printf(wr.a, wr.ch, "    %s  'MARKER'                 %s\n", name, kw);
  };
  for (int j = 0; j < d->ncols && !st; j++) {
    const char *col = name_at(wr, wr.cols, j);
    if (d->ctype) {
      char t = d->ctype[j];
      bool integer = t != 'C' && t != 'S';
      if (integer && !in_block) {
        st = put_marker("'INTORG'");
        in_block = true;
      } else if (!integer && in_block) {
        st = put_marker("'INTEND'");
        in_block = false;
      }
      if (st) break;
    }
    double cscale = wr.scaled ? wr.cs[j] : 1.0;
    entry_group g;
    int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    double c = d->obj[j];
    if (std::fabs(c) > 0 || e == b) st = put_entry(wr, g, col, objective_name(wr), c * d->objsen * cscale);
    for (int64_t k = b; k < e && !st; k++) {
      int i = d->matind[k];
      if (i < 0 || i >= d->nrows) {
        st = KLVERR_INDEX_RANGE;
        break;
      }
      double v = d->matval[k];
      if (wr.scaled) v *= wr.rs[i] * cscale;
      st = put_entry(wr, g, col, name_at(wr, wr.rows, i), v);
    }
    if (!st) st = end_group(wr, g);
    for (int k = 0; k < ROW_GROUPS && !st; k++) {
      if (!wr.cbeg[k]) continue;
      entry_group h;
      name_class &cls = group_names(wr, k);
      for (int64_t q = wr.cbeg[k][j]; q < wr.cbeg[k][j + 1] && !st; q++)
        st = put_entry(wr, h, col, name_at(wr, cls, wr.crow[k][q]), wr.cval[k][q]);
      if (!st) st = end_group(wr, h);
    }
    last = col;
  }
  if (!st && in_block) st = put_marker("'INTEND'");
  return st;
}

int write_rhs(writer &wr) {
  lp_data *d = wr.d;
  int st = chan_puts(wr.a, "RHS\n", wr.ch);
  entry_group g;
  const char *set = wr.rhs_set ? wr.rhs_set : "rhs";
  if (!st && d->objoffset != 0)  // NaN too
    st = put_entry(wr, g, set, objective_name(wr), -(d->objsen * d->objoffset));
  for (int i = 0; i < d->nrows && !st; i++) {
    double v = d->rhs[i];
    if (wr.scaled) v *= wr.rs[i];
    if (v != 0) st = put_entry(wr, g, set, name_at(wr, wr.rows, i), v);
  }
  for (int k = 0; k < ROW_GROUPS && !st; k++) {
    name_class &cls = group_names(wr, k);
    for (int i = 0; i < cls.count && !st; i++) {
      group_row r;
      st = row_of_group(wr, k, i, &r);
      if (!st && r.rhs != 0) st = put_entry(wr, g, set, name_at(wr, cls, i), r.rhs);
    }
  }
  if (!st) st = end_group(wr, g);
  return st;
}

int write_ranges(writer &wr) {
  lp_data *d = wr.d;
  if (!d->rngval) return 0;
  int st = chan_puts(wr.a, "RANGES\n", wr.ch);
  entry_group g;
  for (int i = 0; i < d->nrows && !st; i++)
    if (d->sense[i] == 'R') st = put_entry(wr, g, "rng", name_at(wr, wr.rows, i), std::fabs(d->rngval[i]));
  if (!st) st = end_group(wr, g);
  return st;
}

int write_bounds(writer &wr) {
  lp_data *d = wr.d;
  bool needed = lp_has_primal_superbasics(wr.lp);
  for (int i = 0; i < d->nrows && !needed; i++)
    if (d->sense[i] == 'R') needed = true;
  for (int j = 0; j < d->ncols && !needed; j++) {
    if (d->lb[j] != 0 || d->ub[j] < 1e20) needed = true;
    if (d->ctype && (d->ctype[j] == 'I' || d->ctype[j] == 'S' || d->ctype[j] == 'N')) needed = true;
  }
  if (!needed) return 0;
  int st = chan_puts(wr.a, "BOUNDS\n", wr.ch);
  const char *bnd = "bnd";
  auto line = [&](const char *type, const char *col, const double *v, const char *literal) {
    const char *s = padded(wr, 0, bnd);
    const char *c = padded(wr, 1, col);
    if (literal) return chan_printf(wr.a, wr.ch, " %s %.255s  %.255s  %s\n", type, s, c, literal);
    if (!v) return chan_printf(wr.a, wr.ch, " %s %.255s  %.255s\n", type, s, c);
    char num[64];
    int s2 = fmt_number(wr, *v, num, sizeof num);
    if (s2) return s2;
    return chan_printf(wr.a, wr.ch, " %s %.255s  %.255s  %s\n", type, s, c, num);
  };
  for (int j = 0; j < d->ncols && !st; j++) {
    const char *col = name_at(wr, wr.cols, j);
    double l = d->lb[j], u = d->ub[j];
    if (wr.scaled) {
      if (l > -1e20) l /= wr.cs[j];
      if (u < 1e20) u /= wr.cs[j];
    }
    char t = d->ctype ? d->ctype[j] : 'C';
    bool semi = t == 'S' || t == 'N';
    if (l == 0 && u >= 1e20) {
      if (t == 'I') {
        st = line("LI", col, nullptr, "0");
        continue;
      }
      if (!semi) continue;
    }
    bool u_inf = u >= 1e20;
    if (semi) {
      double sc = u_inf ? 1e20 : u;
      st = line("SC", col, &sc, nullptr);
      if (st) break;
      u_inf = true;
    }
    bool l_inf = l <= -1e20;
    if (l_inf && u_inf) {
      st = line("FR", col, nullptr, nullptr);
    } else if (l_inf) {
      st = line("MI", col, nullptr, nullptr);
      if (!st) st = line("UP", col, &u, nullptr);
    } else if (u_inf) {
      st = line("LO", col, &l, nullptr);
    } else if (l == u && !semi) {
      st = line("FX", col, &l, nullptr);
    } else {
      // A lower bound of 0 is written where reading would otherwise change
      // it: for a negative upper bound and for semi-continuous columns.
      if (l != 0 || u < 0 || semi) st = line("LO", col, &l, nullptr);
      if (!st) st = line("UP", col, &u, nullptr);
    }
  }
  return st;
}

// Special ordered sets: a header line per set with its type and name, then
// one line per member with its weight.
int write_sos(writer &wr) {
  const sos_store *sos = wr.d->sos;
  if (!sos || sos->count <= 0) return 0;
  int st = chan_puts(wr.a, "SOS\n", wr.ch);
  UConverter *conv = chan_converter(wr.ch);
  char name[NAME_LIMIT + 32], dflt[NAMESET_DEFAULT_NAME_SIZE + 4];
  const int n = wr.d->ncols;
  for (int s = 0; s < sos->count && !st; s++) {
    const char *given = sos->names && s < nameset_count(sos->names) ? nameset_get(sos->names, s) : nullptr;
    if (!given || !given[0]) {
      snprintf(dflt, sizeof dflt, "s%lld", (long long)s + 1);
      given = dflt;
    }
    repair_name(given, name, false, conv, wr.a);
    st = chan_printf(wr.a, wr.ch, " S%c %s\n", sos->types[s], name);
    for (int64_t k = sos->begins[s]; k < sos->begins[s + 1] && !st; k++) {
      int j = sos->members[k];
      if (j < 0 || j >= n) return KLVERR_INDEX_RANGE;
      char num[64];
      st = fmt_number(wr, sos->weights ? sos->weights[k] : (double)(k - sos->begins[s] + 1), num, sizeof num);
      if (!st)
        st = chan_printf(wr.a, wr.ch, "    %.255s  %s\n", padded(wr, 0, name_at(wr, wr.cols, j)), num);
    }
  }
  return st;
}

// The quadratic objective, in the terms of a minimization.
int write_qmatrix(writer &wr) {
  const qp_data *qp = wr.lp->qp;
  if (!qp || qp->q.nquad <= 0 || !qp->q.quad_cols) return 0;
  const qp_qmatrix &q = qp->q;
  const int n = wr.d->ncols;
  const double sense = wr.d->objsen;
  int st = chan_puts(wr.a, "QMATRIX\n", wr.ch);
  char num[64];
  for (int t = 0; t < q.nquad && !st; t++) {
    int j = q.quad_cols[t];
    if (j < 0 || j >= n) return KLVERR_INDEX_RANGE;
    double cj = wr.scaled ? wr.cs[j] : 1.0;
    const char *col = padded(wr, 0, name_at(wr, wr.cols, j));
    if (q.separable) {
      if (!q.diag) return KLVERR_INDEX_RANGE;
      st = fmt_number(wr, q.diag[j] * sense * cj * cj, num, sizeof num);
      if (!st) st = chan_printf(wr.a, wr.ch, "    %.255s  %.255s  %s\n", col, col, num);
      continue;
    }
    for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j] && !st; k++) {
      int i = q.ind[k];
      if (i < 0 || i >= n) return KLVERR_INDEX_RANGE;
      double v = q.val[k] * sense * (wr.scaled ? cj * wr.cs[i] : 1.0);
      st = fmt_number(wr, v, num, sizeof num);
      if (!st)
        st = chan_printf(wr.a, wr.ch, "    %.255s  %.255s  %s\n", col, padded(wr, 1, name_at(wr, wr.cols, i)), num);
    }
  }
  return st;
}

// Column-wise full symmetric matrix of a quadratic constraint's terms: a
// term (i, i, v) is v in column i, a term (i, j, v) with i != j gives v/2 at
// row i of column j and v/2 at row j of column i; the terms' order is kept
// within each column.  The four arrays are kept between constraints and grown.
struct qc_columns {
  int64_t *beg = nullptr;  // n + 1
  int *cnt = nullptr;      // n
  int *ind = nullptr;
  double *val = nullptr;
  int64_t cap = 0;
};

int qc_symmetric_columns(klvenv *env, const qcp_constr *c, int n, qc_columns *m, int64_t *total) {
  if (!m->beg) {
    m->beg = env_alloc_array<int64_t>(env, (int64_t)n + 1);
    m->cnt = env_alloc_array<int>(env, n > 0 ? n : 1);
    if (!m->beg || !m->cnt) return KLVERR_NO_MEMORY;
  }
  for (int j = 0; j < n; j++) m->cnt[j] = 0;
  int64_t need = 0;
  for (int64_t k = 0; k < c->quadnz; k++) {
    int i = c->quadrow[k], j = c->quadcol[k];
    if (i < 0 || i >= n || j < 0 || j >= n) return KLVERR_INDEX_RANGE;
    m->cnt[j]++;
    need++;
    if (i != j) {
      m->cnt[i]++;
      need++;
    }
  }
  if (need > m->cap) {
    env_free_and_null(env, m->ind);
    env_free_and_null(env, m->val);
    m->cap = 0;
    m->ind = env_alloc_array<int>(env, need);
    m->val = env_alloc_array<double>(env, need);
    if (!m->ind || !m->val) return KLVERR_NO_MEMORY;
    m->cap = need;
  }
  m->beg[0] = 0;
  for (int j = 0; j < n; j++) m->beg[j + 1] = m->beg[j] + m->cnt[j];
  for (int j = 0; j < n; j++) m->cnt[j] = 0;
  auto put = [&](int col, int row, double v) {
    int64_t at = m->beg[col] + m->cnt[col]++;
    m->ind[at] = row;
    m->val[at] = v;
  };
  for (int64_t k = 0; k < c->quadnz; k++) {
    int i = c->quadrow[k], j = c->quadcol[k];
    double v = c->quadval[k];
    if (i == j) {
      put(j, i, v);
    } else {
      put(j, i, v / 2);
      put(i, j, v / 2);
    }
  }
  *total = need;
  detclock_charge(env_clock(env), 2 * (uint64_t)c->quadnz + (uint64_t)n);
  return 0;
}

// One QCMATRIX section per quadratic constraint, without sense or scaling.
int write_qcmatrix(writer &wr) {
  const int n = wr.d->ncols;
  qc_columns m;
  int st = 0;
  char num[64];
  for (int q = 0; q < wr.qcs.count && !st; q++) {
    const qcp_constr *c = qcp_constraint_at(wr.lp, q);
    if (!c) {
      st = KLVERR_INDEX_RANGE;
      break;
    }
    int64_t total = 0;
    st = qc_symmetric_columns(wr.env, c, n, &m, &total);
    if (!st) st = chan_printf(wr.a, wr.ch, "QCMATRIX   %.255s\n", name_at(wr, wr.qcs, q));
    for (int j = 0; j < n && !st && total > 0; j++) {
      for (int64_t k = m.beg[j]; k < m.beg[j + 1] && !st; k++) {
        st = fmt_number(wr, m.val[k], num, sizeof num);
        if (!st)
          st = chan_printf(wr.a, wr.ch, "    %.255s  %.255s  %s\n", padded(wr, 0, name_at(wr, wr.cols, j)),
                           padded(wr, 1, name_at(wr, wr.cols, m.ind[k])), num);
      }
    }
  }
  env_free_and_null(wr.env, m.beg);
  env_free_and_null(wr.env, m.cnt);
  env_free_and_null(wr.env, m.ind);
  env_free_and_null(wr.env, m.val);
  return st;
}

// The indicator constraints: type, constraint name, indicator column (blank
// field when it has none) and the value of that column that activates the
// constraint.  Written whenever the problem has a general-constraint store.
int write_indicators(writer &wr) {
  if (!wr.d->gc_store) return 0;
  int st = chan_puts(wr.a, "INDICATORS\n", wr.ch);
  char num[64];
  for (int i = 0; i < wr.inds.count && !st; i++) {
    gc_indicator_view v{};
    st = gc_indicator_get(wr.env, wr.lp, i, &v);
    if (st) break;
    if (v.indvar >= wr.d->ncols) {
      st = KLVERR_INDEX_RANGE;
      break;
    }
    const char *type = v.type == 1 ? "IF" : v.type == 2 ? "OI" : v.type == 3 ? "FF" : "??";
    st = fmt_number(wr, v.complemented ? 0.0 : 1.0, num, sizeof num);
    if (!st)
      st = chan_printf(wr.a, wr.ch, " %s %.255s  %.255s  %s\n", type, padded(wr, 0, name_at(wr, wr.inds, i)),
                       padded(wr, 1, v.indvar >= 0 ? name_at(wr, wr.cols, v.indvar) : ""), num);
  }
  return st;
}

// Numbers of the piecewise-linear sections: always the long form.
int fmt_long(writer &wr, double v, char *out, size_t size) {
  const bool keep = wr.longnum;
  wr.longnum = true;
  int st = fmt_number(wr, v, out, size);
  wr.longnum = keep;
  return st;
}

int write_pwl(writer &wr) {
  if (wr.pwls.count <= 0) return 0;
  const int n = wr.d->ncols;
  int st = chan_puts(wr.a, "PWLNAM\n", wr.ch);
  char a[64], b[64];
  for (int k = 0; k < wr.pwls.count && !st; k++) {
    int y = -1, x = -1, nb = 0;
    double pre = 0, post = 0;
    gc_pwl_view(wr.env, wr.lp, k, &y, &x, &pre, &post, &nb, nullptr, nullptr);
    if (y >= n || x >= n) return KLVERR_INDEX_RANGE;
    st = fmt_long(wr, pre, a, sizeof a);
    if (!st) st = fmt_long(wr, post, b, sizeof b);
    if (!st)
      st = chan_printf(wr.a, wr.ch, " %.255s %.255s %.255s %s %s\n", padded(wr, 0, name_at(wr, wr.pwls, k)),
                       y >= 0 ? padded(wr, 1, name_at(wr, wr.cols, y)) : "",
                       x >= 0 ? padded(wr, 2, name_at(wr, wr.cols, x)) : "", a, b);
  }
  if (!st) st = chan_puts(wr.a, "PWLCON\n", wr.ch);
  for (int k = 0; k < wr.pwls.count && !st; k++) {
    int nb = 0;
    const double *px = nullptr, *py = nullptr;
    gc_pwl_view(wr.env, wr.lp, k, nullptr, nullptr, nullptr, nullptr, &nb, &px, &py);
    const char *name = padded(wr, 0, name_at(wr, wr.pwls, k));
    for (int p = 0; p < nb && !st; p++) {
      st = fmt_long(wr, px[p], a, sizeof a);
      if (!st) st = fmt_long(wr, py[p], b, sizeof b);
      if (!st) st = chan_printf(wr.a, wr.ch, " %.255s %s %s\n", name, a, b);
    }
  }
  return st;
}

// Indicator constraints held only in the older indicator list cannot be
// read back from it in this build.
bool has_unwritable_parts(klvenv *, const klvlp *lp) {
  const lp_data *d = lp->data;
  return !d->gc_store && d->indicators && d->indicators->count > 0;
}

void free_writer(writer &wr) {
  for (name_class *c : {&wr.cols, &wr.rows, &wr.qcs, &wr.inds, &wr.pwls, &wr.ucuts, &wr.lazy})
    env_free_and_null(wr.env, c->off);
  env_free_and_null(wr.env, wr.text);
  for (int k = 0; k < 3; k++) env_free_and_null(wr.env, wr.nb[k]);
  for (int k = 0; k < ROW_GROUPS; k++) {
    env_free_and_null(wr.env, wr.cbeg[k]);
    env_free_and_null(wr.env, wr.crow[k]);
    env_free_and_null(wr.env, wr.cval[k]);
  }
}

// Settles the names of every class (objective row name last), then the name
// width (at least min_width), the padded name buffers and the number form.
int settle_and_measure(writer &wr, const char *objname, bool generic, int min_width) {
  name_class *colk[1] = {&wr.cols};
  name_class *rowk[5] = {&wr.rows, &wr.qcs, &wr.inds, &wr.ucuts, &wr.lazy};
  name_class *pwlk[1] = {&wr.pwls};
  int st = settle_names(wr, colk, 1, nullptr, false, generic);
  if (!st) st = settle_names(wr, rowk, 5, objname, true, generic);
  if (!st) st = settle_names(wr, pwlk, 1, nullptr, false, generic);
  if (st) return st;
  if (wr.repairs > REPAIR_WARNINGS)
    msg_printf(wr.env, wr.env->chan_warning, "%lld name repair warnings not printed.\n",
               (long long)(wr.repairs - REPAIR_WARNINGS));
  wr.w = min_width;
  for (name_class *c : {&wr.cols, &wr.rows, &wr.qcs, &wr.inds, &wr.pwls, &wr.ucuts, &wr.lazy})
    for (int i = 0; i < c->count; i++) {
      int n = (int)std::strlen(name_at(wr, *c, i));
      if (n > wr.w) wr.w = n;
    }
  int n = (int)std::strlen(objective_name(wr));
  if (n > wr.w) wr.w = n;
  if (wr.rhs_set && (n = (int)std::strlen(wr.rhs_set)) > wr.w) wr.w = n;
  for (int k = 0; k < 3; k++) {
    wr.nb[k] = (char *)env_alloc(wr.env, (size_t)wr.w + 1);
    if (!wr.nb[k]) return KLVERR_NO_MEMORY;
  }
  wr.longnum = param_int(wr.env, KLV_PARAM_MPSLONGNUM) != 0;
  wr.pair = wr.longnum ? 3 * wr.w + 92 <= 74 : 3 * wr.w + 48 <= 74;
  return 0;
}

int write_all(writer &wr, const char *name, bool generic) {
  lp_data *d = wr.d;
  // Names.
  wr.cols = name_class{"column", 'x', d->ncols, d->colnames ? nameset_names(d->colnames) : nullptr, nullptr};
  wr.rows = name_class{"row", 'c', d->nrows, d->rownames ? nameset_names(d->rownames) : nullptr, nullptr};
  wr.ucuts = name_class{"user cut", 'u', d->usercuts ? d->usercuts->count : 0,
                        d->usercuts && d->usercuts->names ? nameset_names(d->usercuts->names) : nullptr,
                        nullptr};
  wr.lazy = name_class{"lazy constraints", 'l', d->lazycons ? d->lazycons->count : 0,
                       d->lazycons && d->lazycons->names ? nameset_names(d->lazycons->names) : nullptr,
                       nullptr};
  const qcp_store *qs = wr.lp->qcp;
  const int nqc = qcp_num_constraints(wr.env, wr.lp);
  wr.qcs = name_class{"quadratic constraint", 'q', nqc, qs && qs->names ? nameset_names(qs->names) : nullptr,
                      nullptr};
  if (qs && qs->names && nameset_count(qs->names) < nqc) wr.qcs.given = nullptr;
  const int nind = d->gc_store ? gc_num_indicators(wr.env, wr.lp) : 0;
  wr.inds = name_class{"indicator constraint", 'i', nind, gc_kind_names(d->gc_store, GC_KIND_INDICATOR), nullptr};
  const int npwl = gc_num_pwl(wr.env, wr.lp);
  wr.pwls = name_class{"piecewise linear constraint", 'p', npwl, gc_kind_names(d->gc_store, GC_KIND_PWL), nullptr};
  if (d->colnames && nameset_count(d->colnames) < d->ncols) wr.cols.given = nullptr;
  if (d->rownames && nameset_count(d->rownames) < d->nrows) wr.rows.given = nullptr;
  if (d->usercuts && d->usercuts->names && nameset_count(d->usercuts->names) < wr.ucuts.count)
    wr.ucuts.given = nullptr;
  if (d->lazycons && d->lazycons->names && nameset_count(d->lazycons->names) < wr.lazy.count)
    wr.lazy.given = nullptr;
  int st = settle_and_measure(wr, d->objname, generic, 8);
  if (st) return st;
  for (int g = 0; g < ROW_GROUPS && !st; g++)
    if (group_names(wr, g).count > 0) st = transpose_group(wr, g);
  if (st) return st;

  // Header lines.
  const char *enc = chan_encoding_name(wr.ch);
  st = chan_printf(wr.a, wr.ch, "* ENCODING=%s\n", enc ? enc : "UTF-8");
  if (st) return st;
  char probname[NAME_LIMIT + 1];
  const char *pn = d->name ? d->name : "";
  size_t pl = utf8_prefix(pn, std::strlen(pn), NAME_LIMIT);
  std::memcpy(probname, pn, pl);
  probname[pl] = '\0';
  for (size_t i = 0; i < pl; i++)
    if ((unsigned char)probname[i] < 0x20 || probname[i] == 0x7F) probname[i] = '_';
  (void)name;
  st = chan_printf(wr.a, wr.ch, "NAME          %s\n", probname);
  if (!st) st = write_rows(wr);
  if (!st) st = write_columns(wr);
  if (!st) st = write_rhs(wr);
  if (!st) st = write_ranges(wr);
  if (!st) st = write_bounds(wr);
  if (!st) st = write_sos(wr);
  if (!st) st = write_qmatrix(wr);
  if (!st) st = write_qcmatrix(wr);
  if (!st) st = write_indicators(wr);
  if (!st) st = write_pwl(wr);
  if (!st) st = chan_puts(wr.a, "ENDATA\n", wr.ch);
  return st;
}

}  // namespace

int mps_write_problem(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, int generic) {
  klvlp *work = lp;  // a problem of a fixed type gives its fixed sub-problem
  if (!lp_resolve_query(lp, &work) || !work) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, work);
  if (st) return st;
  if (has_unwritable_parts(env, work)) return KLVERR_UNSUPPORTED_OPERATION;
  if (!name || !name[0]) return KLVERR_NO_FILENAME;
  mem_allocator *a = env_allocator(env);
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  chan_file *ch = nullptr;
  if (dev)
    st = chan_open(a, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0, nullptr, encoding,
                   chan_compression_from_name(name, nullptr, nullptr), &ch);
  else
    st = chan_open(a, env, name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr, encoding,
                   CHAN_COMP_AUTO, &ch);
  if (st) {
    if (st == KLVERR_FAIL_OPEN_WRITE) return mps_error(env, KLVERR_FAIL_OPEN_WRITE, name);
    return st;
  }
  writer wr{};
  wr.env = env;
  wr.a = a;
  wr.ch = ch;
  wr.lp = work;
  wr.d = work->data;
  wr.datacheck = param_int(env, KLV_PARAM_DATACHECK);
  wr.scaled = lp_is_scaled(work) && wr.d->rowscale_act && wr.d->colscale_act;
  wr.rs = wr.d->rowscale_act;
  wr.cs = wr.d->colscale_act;
  st = write_all(wr, name, generic != 0);
  free_writer(wr);
  return chan_close(a, st, &ch);
}

int mps_write_file(klvenv *env, klvlp *lp, const char *path) {
  return mps_write_problem(env, lp, path, nullptr, 0);
}
int mps_write_generic_file(klvenv *env, klvlp *lp, const char *path) {
  return mps_write_problem(env, lp, path, nullptr, 1);
}
int mps_write_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  return mps_write_problem(env, lp, name, dev, 0);
}
int mps_write_generic_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  return mps_write_problem(env, lp, name, dev, 1);
}

// ---------------------------------------------------------------------------
// The dual problem
//
// Primal (working form, ranged rows as equalities with their range column):
// optimize c x subject to A x (<=, =, >=) b, l <= x <= u.  With sigma = -1 for
// a minimization and +1 for a maximization, the dual written as a
// minimization has one row per column that is not fixed (sense 'G' for a
// lower bound of 0, else 'E'; right-hand side sigma c_j), one column per
// primal row (objective b_i less the fixed columns' share; sign changed for
// 'G' rows; free for equality rows), and one column per finite nonzero lower
// bound (entry -1, objective -l_j) and per finite upper bound (entry +1,
// objective u_j).

namespace {

struct dual_problem {
  klvenv *env;
  int nrows = 0;     // dual rows (kept primal columns)
  int ncols = 0;     // dual columns
  int *rowof = nullptr;  // per primal column: its dual row, or -1 when fixed
  double *obj = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  int *cnt = nullptr, *ind = nullptr;
  double *val = nullptr;
  unsigned char *is_free = nullptr;
  char **rownames = nullptr, **colnames = nullptr;
  char *text = nullptr;  // default, lower and upper bound names
  explicit dual_problem(klvenv *e) : env(e) {}
  ~dual_problem() {
    env_free_and_null(env, rowof);
    env_free_and_null(env, obj);
    env_free_and_null(env, rhs);
    env_free_and_null(env, sense);
    env_free_and_null(env, beg);
    env_free_and_null(env, cnt);
    env_free_and_null(env, ind);
    env_free_and_null(env, val);
    env_free_and_null(env, is_free);
    env_free_and_null(env, rownames);
    env_free_and_null(env, colnames);
    env_free_and_null(env, text);
  }
  dual_problem(const dual_problem &) = delete;
  dual_problem &operator=(const dual_problem &) = delete;
};

int digits(int64_t v) {
  int k = 1;
  while (v >= 10) v /= 10, k++;
  return k;
}

bool is_fixed(double l, double u) { return l > -LP_INFBOUND && u < LP_INFBOUND && l == u; }

// Forms the dual; *shift receives the objective shift and *min_width the
// width that default names ask for.
int form_dual(klvenv *env, klvlp *lp, dual_problem &dp, double *shift, int *min_width) {
  lp_data *d = lp->data;
  const int m = d->nrows;
  int n = d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols;
  if (n > d->colspace) n = d->colspace;
  const bool scaled = lp_is_scaled(lp) && d->rowscale_act && d->colscale_act;
  const double *rs = scaled ? d->rowscale_act : nullptr;
  const double *cs = scaled ? d->colscale_act : nullptr;
  const double sigma = d->objsen == 1 ? -1.0 : 1.0;

  // Classify the columns.
  dp.rowof = env_alloc_array<int>(env, n > 0 ? n : 1);
  if (!dp.rowof) return KLVERR_NO_MEMORY;
  int64_t nlow = 0, nup = 0;
  for (int j = 0; j < n; j++) {
    double l = d->lb[j], u = d->ub[j];
    if (is_fixed(l, u)) {
      dp.rowof[j] = -1;
      continue;
    }
    dp.rowof[j] = dp.nrows++;
    if (l > -LP_INFBOUND && l != 0) nlow++;
    if (u < LP_INFBOUND) nup++;
  }
  const int64_t ncols = (int64_t)m + nlow + nup;
  if (ncols > INT_MAX) return KLVERR_LIMITS_TOO_BIG;
  dp.ncols = (int)ncols;
  const int nr = dp.nrows, nc = dp.ncols;

  // Names.
  const bool own_colnames = d->colnames && nameset_count(d->colnames) >= d->ncols && n == d->ncols;
  const bool own_rownames = d->rownames && nameset_count(d->rownames) >= m;
  int64_t defaults = (own_colnames ? 0 : nr) + (own_rownames ? 0 : m) + nlow + nup;
  dp.rownames = env_alloc_array<char *>(env, nr > 0 ? nr : 1);
  dp.colnames = env_alloc_array<char *>(env, nc > 0 ? nc : 1);
  dp.text = (char *)env_alloc(env, (size_t)(defaults > 0 ? defaults : 1) * 24);
  if (!dp.rownames || !dp.colnames || !dp.text) return KLVERR_NO_MEMORY;
  char *tp = dp.text;
  auto make = [&tp](char letter, int64_t k) {
    char *at = tp;
    int len = snprintf(at, 24, "%c%lld", letter, (long long)k);
    tp += len + 1;
    return at;
  };
  if (!own_colnames) msg_printf(env, env->chan_warning, "Default row names x1, x2 ... being created.\n");
  for (int j = 0; j < n; j++) {
    if (dp.rowof[j] < 0) continue;
    dp.rownames[dp.rowof[j]] = own_colnames ? nameset_names(d->colnames)[j] : make('x', (int64_t)j + 1);
  }
  if (!own_rownames)
    msg_printf(env, env->chan_warning, "Default variable names c1, c2 ... being created.\n");
  for (int i = 0; i < m; i++) dp.colnames[i] = own_rownames ? nameset_names(d->rownames)[i] : make('c', (int64_t)i + 1);
  int w = 8;
  if (!own_colnames) w = std::max(w, 1 + digits(n));
  if (!own_rownames) w = std::max(w, 1 + digits((int64_t)m + 1));
  if (nlow + nup > 0) w = std::max(w, 1 + digits(n));
  *min_width = w;

  // Right-hand sides and senses of the dual rows; objective of the first
  // group and the shift from the fixed columns.
  dp.obj = env_calloc_array<double>(env, nc > 0 ? nc : 1);
  dp.rhs = env_alloc_array<double>(env, nr > 0 ? nr : 1);
  dp.sense = env_alloc_array<char>(env, nr > 0 ? nr : 1);
  dp.is_free = env_calloc_array<unsigned char>(env, nc > 0 ? nc : 1);
  dp.cnt = env_calloc_array<int>(env, nc > 0 ? nc : 1);
  dp.beg = env_alloc_array<int64_t>(env, (int64_t)nc + 1);
  if (!dp.obj || !dp.rhs || !dp.sense || !dp.is_free || !dp.cnt || !dp.beg) return KLVERR_NO_MEMORY;
  for (int i = 0; i < m; i++) dp.obj[i] = d->rhs[i];
  double sum = 0;
  int64_t nnz = 0;
  for (int j = 0; j < n; j++) {
    int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++)
      if (d->matind[k] < 0 || d->matind[k] >= m) return KLVERR_INDEX_RANGE;
    int r = dp.rowof[j];
    if (r < 0) {
      double l = d->lb[j];
      for (int64_t k = b; k < e; k++) dp.obj[d->matind[k]] -= d->matval[k] * l;
      sum += d->obj[j] * l;
      continue;
    }
    dp.sense[r] = d->lb[j] == 0 ? 'G' : 'E';
    dp.rhs[r] = sigma * d->obj[j] * (cs ? cs[j] : 1.0);
    for (int64_t k = b; k < e; k++) dp.cnt[d->matind[k]]++;
    nnz += e - b;
  }
  *shift = sigma * sum;

  // The matrix, column by column in the order of the dual rows.
  nnz += nlow + nup;
  dp.ind = env_alloc_array<int>(env, nnz > 0 ? nnz : 1);
  dp.val = env_alloc_array<double>(env, nnz > 0 ? nnz : 1);
  if (!dp.ind || !dp.val) return KLVERR_NO_MEMORY;
  for (int c = m; c < nc; c++) dp.cnt[c] = 1;
  dp.beg[0] = 0;
  for (int c = 0; c < nc; c++) dp.beg[c + 1] = dp.beg[c] + dp.cnt[c];
  for (int c = 0; c < nc; c++) dp.cnt[c] = 0;
  for (int j = 0; j < n; j++) {
    int r = dp.rowof[j];
    if (r < 0) continue;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      int64_t at = dp.beg[i] + dp.cnt[i]++;
      dp.ind[at] = r;
      dp.val[at] = d->matval[k] * (rs ? rs[i] * cs[j] : 1.0);
    }
  }
  int c = m;
  for (int pass = 0; pass < 2; pass++) {
    for (int j = 0; j < n; j++) {
      int r = dp.rowof[j];
      if (r < 0) continue;
      double l = d->lb[j], u = d->ub[j];
      bool take = pass == 0 ? (l > -LP_INFBOUND && l != 0) : u < LP_INFBOUND;
      if (!take) continue;
      dp.ind[dp.beg[c]] = r;
      dp.val[dp.beg[c]] = pass == 0 ? -1.0 : 1.0;
      dp.obj[c] = (pass == 0 ? -l : u) / (cs ? cs[j] : 1.0);
      dp.cnt[c] = 1;
      dp.colnames[c] = make(pass == 0 ? 'l' : 'u', (int64_t)j + 1);
      c++;
    }
  }

  // Senses of the primal rows, then the row scale factors.
  for (int i = 0; i < m; i++) {
    char s = d->sense[i];
    if (s == 'E' || s == 'R') {
      dp.is_free[i] = 1;
    } else if (s == 'G') {
      dp.obj[i] = -dp.obj[i];
      for (int64_t k = dp.beg[i]; k < dp.beg[i + 1]; k++) dp.val[k] = -dp.val[k];
    }
    if (rs) dp.obj[i] *= rs[i];
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)nnz + 2 * (uint64_t)n + (uint64_t)m);
  return 0;
}

// The problem whose dual is written, or the reason why there is none.
int dual_source(klvenv *env, klvlp *lp, klvlp **work) {
  *work = lp;
  if (!lp_resolve_query(lp, work) || !*work) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, *work);
  if (st) return st;
  if (lp_is_mip_type(*work)) return KLVERR_NOT_FOR_MIP;
  if (lp_is_qp_type(*work) || ((*work)->qp && (*work)->qp->q.nquad > 0)) return KLVERR_NOT_FOR_QP;
  if (lp_is_qcp_type(*work) || lp_has_qconstrs(*work)) return KLVERR_NOT_FOR_QCP;
  return 0;
}

}  // namespace

int mps_write_dual(klvenv *env, klvlp *lp, chan_file *ch, double *objshift) {
  if (!objshift) return KLVERR_NULL_POINTER;
  klvlp *work = nullptr;
  int st = dual_source(env, lp, &work);
  if (st) return st;
  lp_data *d = work->data;
  dual_problem dp(env);
  double shift = 0;
  int min_width = 8;
  st = form_dual(env, work, dp, &shift, &min_width);
  if (st) return st;
  *objshift = shift;

  // The dual as problem data for the section writers.
  lp_data dd{};
  dd.nrows = dp.nrows;
  dd.ncols = dp.ncols;
  dd.objsen = 1;
  dd.obj = dp.obj;
  dd.rhs = dp.rhs;
  dd.sense = dp.sense;
  dd.matbeg = dp.beg;
  dd.matcnt = dp.cnt;
  dd.matind = dp.ind;
  dd.matval = dp.val;
  writer wr{};
  wr.env = env;
  wr.a = env_allocator(env);
  wr.ch = ch;
  wr.lp = work;
  wr.d = &dd;
  wr.datacheck = param_int(env, KLV_PARAM_DATACHECK);
  wr.cols = name_class{"column", 'c', dd.ncols, dp.colnames, nullptr};
  wr.rows = name_class{"row", 'x', dd.nrows, dp.rownames, nullptr};
  wr.ucuts = name_class{"user cut", 'u', 0, nullptr, nullptr};
  wr.lazy = name_class{"lazy constraints", 'l', 0, nullptr, nullptr};
  // The RHS set is named after the primal's objective row.
  char set[NAME_LIMIT + 32];
  repair_name(d->objname && d->objname[0] ? d->objname : "obj", set, false, chan_converter(ch), wr.a);
  wr.rhs_set = set;
  st = settle_and_measure(wr, "rhs", false, min_width);
  if (!st) {
    const char *pn = d->name ? d->name : "";
    size_t pl = std::strlen(pn);
    char *probname = (char *)env_alloc(env, pl + 1);
    if (!probname) {
      st = KLVERR_NO_MEMORY;
    } else {
      for (size_t i = 0; i <= pl; i++)
        probname[i] = (i < pl && ((unsigned char)pn[i] < 0x20 || pn[i] == 0x7F)) ? '_' : pn[i];
      if (shift != 0 || std::isnan(shift)) {
        st = chan_printf(wr.a, ch, "NAME          %s.dual (objshift = ", probname);
        if (!st) st = chan_write_double(env, ch, "18.10e", shift);
        if (!st) st = chan_puts(wr.a, ")\n", ch);
      } else {
        st = chan_printf(wr.a, ch, "NAME          %s.dual\n", probname);
      }
      env_free(env, probname);
    }
  }
  if (!st) st = write_rows(wr);
  if (!st) st = write_columns(wr);
  if (!st) st = write_rhs(wr);
  bool bounds = false;
  for (int i = 0; i < d->nrows && !bounds; i++) bounds = d->sense[i] == 'E' || d->sense[i] == 'R';
  if (!st && bounds) {
    st = chan_puts(wr.a, "BOUNDS\n", ch);
    for (int c = 0; c < dd.ncols && !st; c++) {
      if (!dp.is_free[c] || (dp.obj[c] == 0 && dp.cnt[c] == 0)) continue;
      const char *b = padded(wr, 0, "BOUND");
      st = chan_printf(wr.a, ch, " FR %.255s  %.255s\n", b, padded(wr, 1, name_at(wr, wr.cols, c)));
    }
  }
  if (!st) st = chan_puts(wr.a, "ENDATA\n", ch);
  wr.d = nullptr;
  free_writer(wr);
  return st;
}

namespace {

int dual_write(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double *objshift) {
  if (!objshift) return KLVERR_NULL_POINTER;
  // A problem without a dual leaves no file behind.
  klvlp *work = nullptr;
  if (int st = dual_source(env, lp, &work)) return st;
  mem_allocator *a = env_allocator(env);
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  chan_file *ch = nullptr;
  int st;
  if (dev) {
    st = chan_open(a, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0, nullptr, encoding,
                   name ? chan_compression_from_name(name, nullptr, nullptr) : CHAN_COMP_NONE, &ch);
    if (st) return KLVERR_FAIL_OPEN_WRITE;
  } else {
    st = chan_open(a, env, name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr, encoding,
                   CHAN_COMP_AUTO, &ch);
    if (st == KLVERR_FAIL_OPEN_WRITE) return mps_error(env, KLVERR_FAIL_OPEN_WRITE, name);
    if (st) return st;
  }
  st = mps_write_dual(env, lp, ch, objshift);
  return chan_close(a, st, &ch);
}

}  // namespace

int mps_dual_write_file(klvenv *env, klvlp *lp, const char *path, double *objshift) {
  if (!path || !path[0]) return KLVERR_NO_FILENAME;
  return dual_write(env, lp, path, nullptr, objshift);
}

int mps_dual_write_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double *objshift) {
  if (!dev) return KLVERR_NULL_POINTER;
  return dual_write(env, lp, name, dev, objshift);
}
