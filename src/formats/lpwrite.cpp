// The LP writer: text primitives (line breaking, numbers, terms, labels),
// the section writers, the preparation of names and the writer entries.
//
// The writer never changes the problem: the names it writes are gathered
// into name views of its own (the problem's names, default names, repaired
// names or annotated column names) for the time of the call.
#include <unicode/ucnv.h>

#include <array>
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
#include "formats/lpfile.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/text.h"
#include "util/utf8.h"

// Services of the owners of quadratic, indicator and piecewise-linear
// constraints; while one is not linked in, a problem holding such
// constraints cannot be written.
#pragma weak qcp_get_constraint
#pragma weak gc_num_indicators
#pragma weak gc_indicator_get
#pragma weak gc_num_pwl
#pragma weak gc_get_pwl

namespace {

constexpr int NAME_MAX_WRITE = 254;  // longest name that reads back whole
constexpr int P_ALL_OBJ = 1086;

// ---------------------------------------------------------------------------
// Small helpers

size_t utf8_cut(const char *s, size_t len, size_t n) {
  if (len <= n) return len;
  while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text primitives

lpf_line *lpf_line_create(klvenv *env, klvchannel *ch, int64_t indent, int *status) {
  auto *l = (lpf_line *)env_calloc(env, 1, sizeof(lpf_line));
  if (l) {
    l->line = (char *)env_alloc(env, LPF_LINE_SIZE);
    l->scratch = (char *)env_alloc(env, 1024);
  }
  if (!l || !l->line || !l->scratch) {
    lpf_line_free(env, &l);
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  l->env = env;
  l->channel = ch;
  l->indent = indent < 0 ? 0 : indent > 64 ? 64 : indent;
  l->line[0] = 0;
  if (status) *status = 0;
  return l;
}

void lpf_line_free(klvenv *env, lpf_line **holder) {
  if (!holder || !*holder) return;
  env_free_and_null(env, (*holder)->line);
  env_free_and_null(env, (*holder)->scratch);
  env_free(env, *holder);
  *holder = nullptr;
}

void lpf_line_set_comment(lpf_line *l, int flag) {
  if (l) l->comment = flag;
}

static void print_line(klvenv *env, lpf_line *l, int64_t n) {
  char saved = l->line[n];
  l->line[n] = 0;
  msg_printf(env, l->channel, "%s%s\n", l->comment ? "\\" : "", l->line);
  l->line[n] = saved;
}

char *lpf_line_append(klvenv *env, lpf_line *l, int64_t n) {
  int64_t L = l->length;
  if (L + n <= LPF_LINE_BREAK || L <= l->indent) {
    l->length = L + n;
    return l->line + l->length;
  }
  int64_t cut = L;
  while (cut > 0 && ((unsigned char)l->line[cut] & 0xC0) == 0x80) cut--;
  print_line(env, l, cut);
  int64_t rest = L + n - cut;
  std::memmove(l->line + l->indent, l->line + cut, (size_t)rest);
  std::memset(l->line, ' ', (size_t)l->indent);
  l->length = l->indent + rest;
  return l->line + l->length;
}

void lpf_line_put(lpf_line *l, const char *piece) {
  size_t n = std::strlen(piece);
  if (n > LPF_LINE_SIZE / 2) n = LPF_LINE_SIZE / 2;
  if (l->length + (int64_t)n >= LPF_LINE_SIZE - 1) lpf_line_flush(l->env, l);
  std::memcpy(l->line + l->length, piece, n);
  lpf_line_append(l->env, l, (int64_t)n);
}

void lpf_line_flush(klvenv *env, lpf_line *l) {
  if (!l || l->length <= 0) return;
  print_line(env, l, l->length);
  l->length = 0;
}

int lpf_format_number(klvenv *env, char *buf, int datacheck, int *status, double value) {
  (void)env;
  int st = 0;
  // The shortest of 15, 16 and 17 significant digits that reads back as the
  // same double, so that a file holds the problem's exact values.
  int n = dtt_format_num_exact(buf, 32, std::fabs(value), datacheck, &st);
  if (st == KLVERR_BAD_ARGUMENT) st = KLVERR_NO_MEMORY;
  if (status) *status = st;
  return n;
}

int lpf_format_signed_number(klvenv *env, char *buf, int datacheck, int signcol, int *status,
                             double value) {
  int k = 0;
  if (value < 0) buf[k++] = '-';
  else if (signcol) buf[k++] = ' ';
  return k + lpf_format_number(env, buf + k, datacheck, status, value);
}

int lpf_sense_text(char *buf, int sense) {
  const char *t = "  ? ";
  switch (sense) {
    case 'E':
    case 'R': t = "  = "; break;
    case 'G': t = " >= "; break;
    case 'L': t = " <= "; break;
    case 'g': t = " => "; break;
    case 'l': t = " =< "; break;
    default: break;
  }
  std::memcpy(buf, t, 5);
  return 4;
}

int lpf_copy_name(char *buf, const char *name) {
  size_t len = name ? std::strlen(name) : 0;
  size_t n = utf8_cut(name, len, 255);
  if (n) std::memcpy(buf, name, n);
  buf[n] = 0;
  return (int)n;
}

int lpf_put_label(char *buf, int width, const char *name) {
  int k = 0;
  buf[k++] = ' ';
  k += lpf_copy_name(buf + k, name);
  buf[k++] = ':';
  buf[k] = 0;
  int chars = (int)text_utf8_count(buf);
  while (chars < width && k < 300) buf[k++] = ' ', chars++;
  buf[k] = 0;
  return k;
}

int lpf_line_put_sense_rhs(klvenv *env, lpf_line *l, int sense, double rhs, int datacheck) {
  char piece[64];
  int k = lpf_sense_text(piece, sense);
  int st = 0;
  if (rhs == 0) {
    piece[k++] = '0';
    piece[k] = 0;
  } else {
    if (rhs < 0) piece[k++] = '-';
    lpf_format_number(env, piece + k, datacheck, &st, rhs);
    if (st) return st;
  }
  lpf_line_put(l, piece);
  return 0;
}

int lpf_put_term(klvenv *env, char *buf, int datacheck, const char *name, int *notfirst, int *status,
                 double coef) {
  int k = 0;
  *status = 0;
  bool neg = coef < 0 || std::isnan(coef);
  if (neg) buf[k++] = ' ', buf[k++] = '-';
  else if (*notfirst) buf[k++] = ' ', buf[k++] = '+';
  *notfirst = 1;
  if (std::isnan(coef) || std::fabs(std::fabs(coef) - 1) > 1e-13) {
    buf[k++] = ' ';
    k += lpf_format_number(env, buf + k, datacheck, status, coef);
    if (*status) return 0;
  }
  buf[k++] = ' ';
  k += lpf_copy_name(buf + k, name);
  return k;
}

int lpf_put_terms(klvenv *env, lpf_line *l, int ncols, const int *ind, const double *val,
                  int64_t count, const char *const *names, const char *rowname, int datacheck) {
  char piece[600];
  char rg[300];
  int notfirst = 0;
  for (int64_t k = 0; k < count; k++) {
    const char *name;
    if (ind[k] >= 0 && ind[k] < ncols && names && names[ind[k]]) {
      name = names[ind[k]];
    } else {
      snprintf(rg, sizeof rg, "Rg%s", rowname ? rowname : "");
      name = rg;
    }
    int st = 0;
    lpf_put_term(env, piece, datacheck, name, &notfirst, &st, val[k]);
    if (st) return st;
    lpf_line_put(l, piece);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Names of the sections

namespace {

// The names of one group as written (pointers into the problem's sets or
// into the view's own text).
struct name_group {
  int count = 0;
  const char **name = nullptr;
  char *text = nullptr;
  bool generated = false;  // default names (the notice is printed)
};

struct write_ctx {
  klvenv *env;
  klvlp *lp;
  lp_data *d;
  klvchannel *ch;
  int datacheck;
  bool scaled;
  const double *rs;
  const double *cs;
  name_group cols, rows, sos, ucuts, lazy, qcs, inds, pwls;
  name_group ilist;  // the older indicator list
  const char *objname;  // null: "obj"
  char *objtext;
  int nrng;  // ranged rows
  bool display;  // display forms: the names as they are, no notices
};

void group_free(klvenv *env, name_group &g) {
  env_free_and_null(env, g.name);
  env_free_and_null(env, g.text);
  g.count = 0;
}

// Default names letter + (i + 1).
int group_defaults(klvenv *env, name_group &g, int count, char letter) {
  group_free(env, g);
  g.count = count;
  g.generated = true;
  if (count <= 0) return 0;
  g.name = env_calloc_array<const char *>(env, count);
  g.text = env_alloc_array<char>(env, (int64_t)count * 14 + 1);
  if (!g.name || !g.text) return KLVERR_NO_MEMORY;
  int64_t at = 0;
  for (int i = 0; i < count; i++) {
    int n = snprintf(g.text + at, 14, "%c%d", letter, i + 1);
    g.name[i] = g.text + at;
    at += n + 1;
  }
  return 0;
}

// The names of a set, or default names when the set is missing or short.
int group_from_set(klvenv *env, name_group &g, const nameset *s, int count, char letter) {
  if (!s || nameset_count(s) < count) return group_defaults(env, g, count, letter);
  group_free(env, g);
  g.count = count;
  g.generated = false;
  if (count <= 0) return 0;
  g.name = env_calloc_array<const char *>(env, count);
  if (!g.name) return KLVERR_NO_MEMORY;
  for (int i = 0; i < count; i++) g.name[i] = nameset_get(s, i);
  return 0;
}

// Character classes of name bytes (ASCII only; other bytes are judged by
// the file encoding).
enum : unsigned char {
  LPF_NAME_NOT_ALLOWED = 0x1,  // cannot stand in a name
  LPF_NAME_START = 0x2,        // may begin a name
  LPF_NAME_EXPONENT = 0x4,     // would read as the exponent of a number at the start
};

constexpr std::array<unsigned char, 128> make_name_char_class() {
  std::array<unsigned char, 128> t{};
  for (int b = 0; b < 128; b++) {
    unsigned char f = 0;
    if (b < 32 || b == 127) f |= LPF_NAME_NOT_ALLOWED;
    for (const char *p = " +-*/:<=>[]^|\\"; *p; p++)
      if (*p == b) f |= LPF_NAME_NOT_ALLOWED;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) f |= LPF_NAME_START;
    for (const char *p = "!\"#$%&'(),;?@_`{}~"; *p; p++)
      if (*p == b) f |= LPF_NAME_START;
    if (b == 'E' || b == 'e') f |= LPF_NAME_EXPONENT;
    t[(size_t)b] = f;
  }
  return t;
}
constexpr std::array<unsigned char, 128> lpf_name_char_class = make_name_char_class();

// The byte written in place of each byte of a name: every byte that cannot
// stand in a name becomes one that can.
constexpr std::array<unsigned char, 256> make_name_char_map() {
  std::array<unsigned char, 256> m{};
  for (int b = 0; b < 256; b++) m[(size_t)b] = (unsigned char)b;
  for (int b = 0; b < 32; b++) m[(size_t)b] = '_';
  m[127] = m[' '] = m['\\'] = '_';
  const char *from = "[]*|^/=><-+:", *to = "()abcdeglmp.";
  for (int k = 0; from[k]; k++) m[(unsigned char)from[k]] = (unsigned char)to[k];
  return m;
}
constexpr std::array<unsigned char, 256> lpf_name_char_map = make_name_char_map();

static_assert([] {
  for (int b = 0; b < 128; b++)
    if (lpf_name_char_class[lpf_name_char_map[(size_t)b]] & LPF_NAME_NOT_ALLOWED) return false;
  return true;
}());

// From-Unicode callback of the writer's converter: it does nothing, so a
// character the file encoding cannot represent ends the conversion with an
// error instead of being substituted.
void lpf_stop_on_unmappable(const void *, UConverterFromUnicodeArgs *, const UChar *, int32_t, UChar32,
                            UConverterCallbackReason, UErrorCode *) {}

// Whether a name must get "_" in front: it begins with an ASCII byte that may
// not begin a name, or with an exponent letter.
bool bad_start(const unsigned char *s) {
  return s[0] < 128 && (!(lpf_name_char_class[s[0]] & LPF_NAME_START) ||
                        (lpf_name_char_class[s[0]] & LPF_NAME_EXPONENT));
}

// One UTF-8 character at s (at most avail bytes): its length in *n and
// whether the file encoding represents it; 1235 for a malformed sequence.
int char_encodable(UConverter *conv, const unsigned char *s, int64_t avail, int *n, bool *ok) {
  char out[32];
  int64_t used = 0;
  int unmappable = 0;
  int st = text_char_from_utf8(conv, (const char *)s, avail, out, &used, &unmappable);
  *n = (int)used;
  *ok = !unmappable;
  return st;
}

// Words that a column name must not be: alone on a line of a type section
// they would read as a keyword, and in the bounds section INF and INFINITY
// read as numbers.
bool keyword_like(const char *s) {
  static const char *const words[] = {"INT", "INTS", "INTEGER", "INTEGERS", "BIN", "BINS", "BINARY",
                                      "BINARIES", "GEN", "GENS", "GENERAL", "GENERALS", "SEMI", "SEMIS",
                                      "SEMI-CONTINUOUS", "SOS", "PWL", "END", "INF", "INFINITY"};
  for (const char *w : words) {
    size_t k = 0;
    for (; s[k] && w[k]; k++) {
      char a = s[k];
      if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
      if (a != w[k]) break;
    }
    if (!s[k] && !w[k]) return true;
  }
  return false;
}

// Whether a group must be rewritten (a name is null or empty, holds a byte
// that cannot stand in a name or a character the file encoding cannot
// represent, begins badly, is too long to read back whole, or, for columns,
// reads as a keyword or repeats another name); names longer than max_len
// bytes cannot be read back whole.  *total receives the bytes of all names.
// 1235 for malformed UTF-8.
int lpf_names_need_conforming(klvenv *env, UConverter *conv, const name_group &g, bool columns,
                              int64_t max_len, bool *need, int64_t *total) {
  *need = false;
  *total = 0;
  for (int i = 0; i < g.count; i++) {
    const auto *s = (const unsigned char *)g.name[i];
    if (!s || !s[0]) {
      *need = true;
      continue;
    }
    if (bad_start(s)) *need = true;
    const int64_t len = (int64_t)std::strlen((const char *)s);
    for (int64_t k = 0; k < len;) {
      if (s[k] < 128) {
        if (lpf_name_char_class[s[k]] & LPF_NAME_NOT_ALLOWED) *need = true;
        k++;
        continue;
      }
      int n = 0;
      bool ok = true;
      if (char_encodable(conv, s + k, len - k, &n, &ok) || n <= 0) return KLVERR_ENCODING_CONVERSION;
      if (!ok) *need = true;
      k += n;
    }
    *total += len;
    if (len > max_len) *need = true;
    if (columns && keyword_like((const char *)s)) *need = true;
  }
  if (!*need && columns && g.count > 1) {
    // Repeated column names would read back as one column.
    int st = 0;
    mem_allocator *a = env_allocator(env);
    nameset *seen = nameset_create(a, g.count, 16 * (int64_t)g.count, 'x', 1, &st);
    if (!seen) return st ? st : KLVERR_NO_MEMORY;
    for (int i = 0; i < g.count && !*need; i++) {
      int before = nameset_count(seen);
      int j = nameset_find_or_add(a, seen, g.name[i], &st);
      if (st) break;
      if (j < before) *need = true;
    }
    nameset_free(a, &seen);
    if (st) return st;
  }
  detclock_charge(env_clock(env), (uint64_t)*total + (uint64_t)g.count);
  return 0;
}

// Rewrites every name of the group into one text block of total + 14 bytes
// per name: "_" first when the name begins badly, each ASCII byte through
// the character map, each other character copied when the file encoding
// represents it and "_" otherwise, then "#" and the position.  A name is
// kept to max_len bytes with its suffix, so that it reads back whole.
int lpf_conform_names(klvenv *env, UConverter *conv, name_group &g, int64_t max_len, int64_t total) {
  char *text = env_alloc_array<char>(env, total + 14 * (int64_t)g.count + 1);
  const char **names = env_calloc_array<const char *>(env, g.count > 0 ? g.count : 1);
  if (!text || !names) {
    env_free(env, text);
    env_free(env, names);
    return KLVERR_NO_MEMORY;
  }
  int64_t at = 0;
  for (int i = 0; i < g.count; i++) {
    const auto *s = (const unsigned char *)(g.name[i] ? g.name[i] : "");
    const int64_t len = (int64_t)std::strlen((const char *)s);
    char suffix[16];
    const int sl = snprintf(suffix, sizeof suffix, "#%d", i);
    char *out = text + at;
    int64_t k = 0;
    const int64_t limit = max_len - sl;
    if (s[0] && bad_start(s)) out[k++] = '_';
    for (int64_t p = 0; p < len;) {
      if (s[p] < 128) {
        if (k + 1 > limit) break;
        out[k++] = (char)lpf_name_char_map[s[p++]];
        continue;
      }
      int n = 0;
      bool ok = false;
      if (char_encodable(conv, s + p, len - p, &n, &ok) || n <= 0) n = 1, ok = false;
      if (k + (ok ? n : 1) > limit) break;
      if (ok) std::memcpy(out + k, s + p, (size_t)n), k += n;
      else out[k++] = '_';
      p += n;
    }
    std::memcpy(out + k, suffix, (size_t)sl + 1);
    names[i] = out;
    at += k + sl + 1;
  }
  env_free(env, g.name);
  env_free(env, g.text);
  g.name = names;
  g.text = text;
  detclock_charge(env_clock(env), (uint64_t)total + (uint64_t)g.count);
  return 0;
}

// One group: tested and, when needed, rewritten whole; *changed is set then.
int lpf_conform_nameset(klvenv *env, UConverter *conv, name_group &g, bool columns, int64_t max_len,
                        bool *changed) {
  bool need = false;
  int64_t total = 0;
  int st = lpf_names_need_conforming(env, conv, g, columns, max_len, &need, &total);
  if (st || !need) return st;
  st = lpf_conform_names(env, conv, g, max_len, total);
  if (!st) *changed = true;
  return st;
}

// Annotated column names "%c%lld(%s,%s)".
int annotate_columns(write_ctx &w) {
  lp_data *d = w.d;
  int n = d->ncols;
  group_free(w.env, w.cols);
  w.cols.count = n;
  w.cols.generated = true;
  if (n <= 0) return 0;
  w.cols.name = env_calloc_array<const char *>(w.env, n);
  w.cols.text = env_alloc_array<char>(w.env, (int64_t)n * 64);
  if (!w.cols.name || !w.cols.text) return KLVERR_NO_MEMORY;
  auto bound = [&](double v, char *out) -> int {
    if (v <= -1e20) return snprintf(out, 16, "~Inf"), 0;
    if (v >= 1e20) return snprintf(out, 16, "Inf"), 0;
    char num[64];
    int st = text_format_double(env_allocator(w.env), num, ".6g", w.datacheck, nullptr, v);
    if (st) return st;
    int k = 0;
    for (const char *p = num; *p && k < 13; p++) {
      if (*p == '+') continue;
      out[k++] = *p == '-' ? '~' : *p;
    }
    out[k] = 0;
    return 0;
  };
  int64_t at = 0;
  for (int j = 0; j < n; j++) {
    char lo[16], up[16];
    double l = d->lb[j], u = d->ub[j];
    if (w.scaled) {
      if (l > -1e20) l /= w.cs[j];
      if (u < 1e20) u /= w.cs[j];
    }
    int st = bound(l, lo);
    if (!st) st = bound(u, up);
    if (st) return st;
    char t = d->ctype ? d->ctype[j] : 'C';
    int k = snprintf(w.cols.text + at, 64, "%c%lld(%s,%s)", t, (long long)j + 1, lo, up);
    w.cols.name[j] = w.cols.text + at;
    at += k + 1;
  }
  return 0;
}

// Indicator constraints of the store, and entries of the older indicator list
// (written only when the store holds no indicator constraints).
int num_indicators(write_ctx &w) { return gc_indicator_count(w.d->gc_store); }
int num_list_indicators(const write_ctx &w) {
  return w.d->indicators && w.d->indicators->count > 0 ? w.d->indicators->count : 0;
}
int num_pwl(write_ctx &w) { return gc_num_pwl ? gc_num_pwl(w.env, w.lp) : 0; }
int num_qcs(write_ctx &w) { return w.lp->qcp ? qcp_num_constraints(w.env, w.lp) : 0; }

// Problem parts this build cannot read back out of the problem object.
bool unreadable_parts(write_ctx &w) {
  lp_data *d = w.d;
  if (num_qcs(w) > 0 && !qcp_get_constraint) return true;
  if (d->gc_store && !gc_num_indicators) return true;
  if (num_indicators(w) > 0 && !gc_indicator_get) return true;
  if (num_pwl(w) > 0 && !gc_get_pwl) return true;
  return false;
}

// Repair of the own names that LP syntax cannot carry.  Parameter 1105
// (conform names) is not consulted: a name that would read back as another
// name is never written.
int conform_own_names(write_ctx &w, bool *changed) {
  klvenv *env = w.env;
  lp_data *d = w.d;
  int icu = 0;
  UConverter *conv = text_open_converter(param_str(env, KLV_PARAM_FILEENCODING), &icu);
  if (!conv) return KLVERR_ENCODING_CONVERSION;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv, lpf_stop_on_unmappable, nullptr, nullptr, nullptr, &err);
  int st = U_FAILURE(err) ? KLVERR_ENCODING_CONVERSION : problem_check(env, w.lp);
  name_group *groups[] = {&w.cols, &w.rows, &w.sos, &w.qcs, &w.inds, &w.ilist, &w.pwls, &w.ucuts, &w.lazy};
  for (name_group *g : groups) {
    if (st) break;
    if (g->generated) continue;
    // Range variables are named "Rg" and their row's name: repeated row names
    // would give one variable for several rows, and the whole name must read
    // back.
    const bool ranged = g == &w.rows && w.nrng > 0;
    const int64_t max_len = NAME_MAX_WRITE - (ranged ? 2 : 0);
    st = lpf_conform_nameset(env, conv, *g, g == &w.cols || ranged, max_len, changed);
  }
  if (!st && w.objname) {
    name_group one;
    one.count = 1;
    one.name = env_calloc_array<const char *>(env, 1);
    if (!one.name) {
      st = KLVERR_NO_MEMORY;
    } else {
      one.name[0] = w.objname;
      bool objchanged = false;
      st = lpf_conform_nameset(env, conv, one, false, NAME_MAX_WRITE, &objchanged);
      if (!st && objchanged) {
        w.objtext = one.text;
        w.objname = one.name[0];
        one.text = nullptr;
        *changed = true;
      }
      group_free(env, one);
    }
  }
  // A range variable must not meet a column of the same name.
  if (!st && w.nrng > 0 && !w.cols.generated) {
    mem_allocator *a = env_allocator(env);
    nameset *cn = nameset_create(a, w.cols.count > 0 ? w.cols.count : 1, 16 * (int64_t)w.cols.count + 16, 'x',
                                 1, &st);
    if (cn) {
      st = nameset_add(a, cn, w.cols.count, w.cols.name);
      char rg[300];
      bool clash = false;
      for (int i = 0; i < d->nrows && !st && !clash; i++) {
        if (d->sense[i] != 'R') continue;
        snprintf(rg, sizeof rg, "Rg%s", w.rows.name[i]);
        clash = nameset_find(cn, rg) >= 0;
      }
      nameset_free(a, &cn);
      if (!st && clash) {
        int64_t total = 0;
        for (int j = 0; j < w.cols.count; j++) total += (int64_t)std::strlen(w.cols.name[j]);
        st = lpf_conform_names(env, conv, w.cols, NAME_MAX_WRITE, total);
        *changed = true;
      }
    }
  }
  text_close_converter(conv);
  return st;
}

int prepare_names(write_ctx &w, int mode, bool *changed) {
  klvenv *env = w.env;
  lp_data *d = w.d;
  int nsos = d->sos ? d->sos->count : 0;
  int nuc = d->usercuts ? d->usercuts->count : 0, nlz = d->lazycons ? d->lazycons->count : 0;
  bool own = mode == LPF_NAMES_OWN;
  int st = group_from_set(env, w.cols, own ? d->colnames : nullptr, d->ncols, 'x');
  if (!st) st = group_from_set(env, w.rows, own ? d->rownames : nullptr, d->nrows, 'c');
  if (!st) st = group_from_set(env, w.sos, own && d->sos ? d->sos->names : nullptr, nsos, 's');
  if (!st) st = group_from_set(env, w.qcs, own && w.lp->qcp ? w.lp->qcp->names : nullptr, num_qcs(w), 'q');
  if (!st) st = group_from_set(env, w.inds, own ? gc_slot_names(d->gc_store, GC_KIND_INDICATOR) : nullptr,
                               num_indicators(w), 'i');
  // The older list's names are prepared for a file only when its entries are
  // written, that is when the store holds no indicator constraints.
  if (!st) st = group_from_set(env, w.ilist, own && d->indicators ? d->indicators->names : nullptr,
                               w.display || w.inds.count == 0 ? num_list_indicators(w) : 0, 'i');
  if (!st) st = group_from_set(env, w.pwls, own ? gc_slot_names(d->gc_store, GC_KIND_PWL) : nullptr, num_pwl(w), 'p');
  if (!st) st = group_from_set(env, w.ucuts, own && d->usercuts ? d->usercuts->names : nullptr, nuc, 'u');
  if (!st) st = group_from_set(env, w.lazy, own && d->lazycons ? d->lazycons->names : nullptr, nlz, 'l');
  if (st) return st;
  w.objname = own && d->objname && d->objname[0] ? d->objname : nullptr;
  if (w.display) return 0;
  if (own) {
    st = conform_own_names(w, changed);
    if (st) return st;
    if (*changed)
      msg_printf(env, env->chan_warning, "Warning:  Output names have been modified to conform to LP format.\n");
  }
  if (mode == LPF_NAMES_ANNOTATED) {
    st = annotate_columns(w);
    if (st) return st;
  }
  // Notices about default names.
  struct notice {
    const name_group *g;
    bool present;
    const char *text;
  } notices[] = {
      {&w.cols, true, "Default variable names x1, x2 ... being created.\n"},
      {&w.rows, true, "Default row names c1, c2 ... being created.\n"},
      {&w.sos, nsos > 0, "Default sos names s1, s2 ... being created.\n"},
      {&w.qcs, w.qcs.count > 0, "Default quadratic constraint names q1, q2 ... being created.\n"},
      {&w.inds, w.inds.count > 0, "Default indicator names i1, i2 ... being created.\n"},
      {&w.ilist, w.ilist.count > 0, "Default indicator names i1, i2 ... being created.\n"},
      {&w.pwls, w.pwls.count > 0, "Default piecewise linear names p1, p2 ... being created.\n"},
      {&w.ucuts, nuc > 0, "Default user cut names u1, u2 ... being created.\n"},
      {&w.lazy, nlz > 0, "Default lazy constraint names l1, l2 ... being created.\n"},
  };
  for (const notice &n : notices)
    if (n.present && n.g->generated && (n.g != &w.cols || mode != LPF_NAMES_ANNOTATED))
      msg_printf(env, env->chan_warning, "%s", n.text);
  return 0;
}

// ---------------------------------------------------------------------------
// Sections

double col_scale(const write_ctx &w, int j) { return w.scaled ? w.cs[j] : 1.0; }
double row_scale(const write_ctx &w, int i) { return w.scaled ? w.rs[i] : 1.0; }

// Items selected by a name pattern (null: every item of the range).
bool selected(const name_group &g, int i, const char *pattern) {
  return !pattern || text_wildcard_match(g.name[i], pattern);
}

int width_of(const name_group &g, int begin, int end, const char *pattern = nullptr) {
  int64_t m = 0;
  for (int i = begin; i <= end && i < g.count; i++) {
    if (!selected(g, i, pattern)) continue;
    int64_t n = text_utf8_count(g.name[i]);
    if (n > m) m = n;
  }
  m += 2;
  return m > 32 ? 32 : (int)m;
}

int section_objective(write_ctx &w) {
  lp_data *d = w.d;
  klvenv *env = w.env;
  msg_printf(env, w.ch, "%s\n", d->objsen < 0 ? "Maximize" : "Minimize");
  char label[320];
  int width = 5;
  if (w.objname) width = (int)text_utf8_count(w.objname) + 2;
  int st = 0;
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  lpf_put_label(label, width, w.objname ? w.objname : "obj");
  lpf_line_put(l, label);
  int notfirst = 0;
  bool items = false;
  bool all = param_int(env, P_ALL_OBJ) == 1;
  char piece[600];
  for (int j = 0; j < d->ncols && !st; j++) {
    double c = d->obj[j];
    if (!(all || c != 0 || std::isnan(c) || d->matcnt[j] < 1)) continue;
    // A zero coefficient is written too, so that the variable occurs.
    lpf_put_term(env, piece, w.datacheck, w.cols.name[j], &notfirst, &st, c * col_scale(w, j));
    if (st) break;
    lpf_line_put(l, piece);
    items = true;
  }
  // Quadratic part.
  const qp_qmatrix *q = w.lp->qp ? &w.lp->qp->q : nullptr;
  // A separable Q holds only its diagonal.
  const bool sep = q && (q->separable || !q->cnt);
  bool hasq = false;
  if (q && (sep ? q->diag != nullptr : q->cnt != nullptr))
    for (int j = 0; j < d->ncols && j < q->colspace && !hasq; j++)
      hasq = sep ? q->diag[j] != 0.0 : q->cnt[j] > 0;
  if (!st && hasq) {
    bool first = true;
    int nf = 0;
    for (int j = 0; j < d->ncols && j < q->colspace && !st; j++) {
      const int64_t kb = sep ? 0 : q->beg[j], ke = sep ? (q->diag[j] != 0.0 ? 1 : 0) : q->beg[j] + q->cnt[j];
      for (int64_t k = kb; k < ke && !st; k++) {
        int i = sep ? j : q->ind[k];
        if (i < j || i >= d->ncols) continue;
        double v = (sep ? q->diag[j] : q->val[k]) * (i > j ? 2.0 : 1.0);
        if (w.scaled) v *= w.cs[i] * w.cs[j];
        int pk = 0;
        if (first) pk += snprintf(piece, sizeof piece, "%s [", items ? " +" : "");
        int n = lpf_put_term(env, piece + pk, w.datacheck, w.cols.name[j], &nf, &st, v);
        if (st) break;
        pk += n;
        if (i == j) pk += snprintf(piece + pk, sizeof piece - (size_t)pk, " ^2");
        else pk += snprintf(piece + pk, sizeof piece - (size_t)pk, " * %.255s", w.cols.name[i]);
        lpf_line_put(l, piece);
        first = false;
      }
    }
    if (!st && !first) {
      lpf_line_put(l, " ] / 2");
      items = true;
    }
  }
  if (!st && (d->objoffset != 0 || std::isnan(d->objoffset))) {
    int k = 0;
    bool neg = d->objoffset < 0 || std::isnan(d->objoffset);
    if (neg) k += snprintf(piece, sizeof piece, " -");
    else if (items) k += snprintf(piece, sizeof piece, " +");
    piece[k++] = ' ';
    lpf_format_number(env, piece + k, w.datacheck, &st, d->objoffset);
    if (!st) lpf_line_put(l, piece);
  }
  lpf_line_flush(env, l);
  lpf_line_free(env, &l);
  return st;
}

int section_rows(write_ctx &w, int begin, int end, int comment, const char *pattern = nullptr) {
  lp_data *d = w.d;
  klvenv *env = w.env;
  int m = d->nrows;
  if (m <= 0) return 0;
  // Row-wise copy over the structural columns and the range variables.
  int64_t nnz = 0;
  for (int j = 0; j < d->ncols; j++) nnz += d->matcnt[j];
  int64_t *beg = env_calloc_array<int64_t>(env, (int64_t)m + 1);
  int *ind = env_alloc_array<int>(env, nnz + m + 1);
  double *val = env_alloc_array<double>(env, nnz + m + 1);
  int st = 0;
  lpf_line *l = nullptr;
  if (!beg || !ind || !val) st = KLVERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < d->ncols; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
        int i = d->matind[k];
        if (i < 0 || i >= m) {
          st = KLVERR_INDEX_RANGE;
          break;
        }
        beg[i + 1]++;
      }
    for (int i = 0; i < m; i++) beg[i + 1] += beg[i] + (d->sense[i] == 'R' ? 1 : 0);
  }
  if (!st) {
    int64_t *fill = env_alloc_array<int64_t>(env, m);
    if (!fill) st = KLVERR_NO_MEMORY;
    for (int i = 0; i < m && fill; i++) fill[i] = beg[i];
    for (int j = 0; j < d->ncols && fill; j++)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
        int i = d->matind[k];
        ind[fill[i]] = j;
        val[fill[i]++] = d->matval[k] * row_scale(w, i) * col_scale(w, j);
      }
    for (int i = 0; i < m && fill; i++)
      if (d->sense[i] == 'R') {
        ind[fill[i]] = d->ncols;  // the row's range variable
        val[fill[i]++] = -1;
      }
    env_free(env, fill);
    detclock_charge(env_clock(env), 2 * (uint64_t)nnz + (uint64_t)m);
  }
  if (!st) {
    int width = width_of(w.rows, begin, end, pattern);
    l = lpf_line_create(env, w.ch, width, &st);
    if (l) lpf_line_set_comment(l, comment);
    char label[320];
    for (int i = begin; i <= end && !st; i++) {
      if (!selected(w.rows, i, pattern)) continue;
      lpf_put_label(label, width, w.rows.name[i]);
      lpf_line_put(l, label);
      st = lpf_put_terms(env, l, d->ncols, ind + beg[i], val + beg[i], beg[i + 1] - beg[i], w.cols.name,
                         w.rows.name[i], w.datacheck);
      if (!st) st = lpf_line_put_sense_rhs(env, l, d->sense[i], d->rhs[i] * row_scale(w, i), w.datacheck);
      lpf_line_flush(env, l);
    }
  }
  lpf_line_free(env, &l);
  env_free(env, beg);
  env_free(env, ind);
  env_free(env, val);
  return st;
}

int section_cuts(write_ctx &w, const cut_list *c, const name_group &g) {
  klvenv *env = w.env;
  if (!c || c->count <= 0) return 0;
  int st = 0;
  int width = width_of(g, 0, c->count - 1);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320];
  for (int i = 0; i < c->count && !st; i++) {
    int64_t b = c->begins[i], e = i + 1 < c->count ? c->begins[i + 1] : c->nnz;
    if (b < 0 || e < b || e > c->nnz) {
      st = KLVERR_BAD_ARGUMENT;
      break;
    }
    lpf_put_label(label, width, g.name[i]);
    lpf_line_put(l, label);
    st = lpf_put_terms(env, l, w.d->ncols, c->indices + b, c->values + b, e - b, w.cols.name, g.name[i],
                       w.datacheck);
    if (!st) st = lpf_line_put_sense_rhs(env, l, c->sense[i], c->rhs[i], w.datacheck);
    lpf_line_flush(env, l);
  }
  lpf_line_free(env, &l);
  return st;
}

int section_qconstraints(write_ctx &w, int begin, int end, const char *pattern) {
  klvenv *env = w.env;
  int n = w.qcs.count;
  if (n <= 0) return 0;
  int st = 0;
  int width = width_of(w.qcs, begin, end, pattern);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320], piece[800];
  for (int k = begin; k <= end && k < n && !st; k++) {
    if (!selected(w.qcs, k, pattern)) continue;
    int linnz = 0, quadnz = 0, ls = 0, qs = 0;
    double rhs = 0;
    char sense = 'L';
    qcp_get_constraint(env, w.lp, &linnz, &quadnz, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr,
                       nullptr, nullptr, 0, &qs, k);
    linnz = -ls;
    quadnz = -qs;
    int *li = env_alloc_array<int>(env, linnz + 1);
    double *lv = env_alloc_array<double>(env, linnz + 1);
    int *qr = env_alloc_array<int>(env, quadnz + 1);
    int *qc = env_alloc_array<int>(env, quadnz + 1);
    double *qv = env_alloc_array<double>(env, quadnz + 1);
    if (!li || !lv || !qr || !qc || !qv) st = KLVERR_NO_MEMORY;
    if (!st)
      st = qcp_get_constraint(env, w.lp, &linnz, &quadnz, &rhs, &sense, li, lv, linnz, &ls, qr, qc, qv,
                              quadnz, &qs, k);
    if (!st) {
      lpf_put_label(label, width, w.qcs.name[k]);
      lpf_line_put(l, label);
      st = lpf_put_terms(env, l, w.d->ncols, li, lv, linnz, w.cols.name, w.qcs.name[k], w.datacheck);
      int nf = 0;
      for (int t = 0; t < quadnz && !st; t++) {
        int pk = 0;
        if (t == 0) pk += snprintf(piece, sizeof piece, "%s [", linnz > 0 ? " +" : "");
        if (qr[t] < 0 || qr[t] >= w.d->ncols || qc[t] < 0 || qc[t] >= w.d->ncols) {
          st = KLVERR_INDEX_RANGE;
          break;
        }
        int nn = lpf_put_term(env, piece + pk, w.datacheck, w.cols.name[qr[t]], &nf, &st, qv[t]);
        if (st) break;
        pk += nn;
        if (qr[t] == qc[t]) pk += snprintf(piece + pk, sizeof piece - (size_t)pk, " ^2");
        else pk += snprintf(piece + pk, sizeof piece - (size_t)pk, " * %.255s", w.cols.name[qc[t]]);
        if (t == quadnz - 1) snprintf(piece + pk, sizeof piece - (size_t)pk, " ]");
        lpf_line_put(l, piece);
      }
      if (!st) st = lpf_line_put_sense_rhs(env, l, sense, rhs, w.datacheck);
      lpf_line_flush(env, l);
    }
    for (void *p : {(void *)li, (void *)lv, (void *)qr, (void *)qc, (void *)qv}) env_free(env, p);
  }
  lpf_line_free(env, &l);
  return st;
}

// The indicator constraints begin..end (those whose names match the pattern
// when one is given).
int section_indicators(write_ctx &w, int begin, int end, const char *pattern = nullptr) {
  klvenv *env = w.env;
  int n = w.inds.count;
  if (n <= 0) return 0;
  if (end >= n) end = n - 1;
  int st = 0;
  int width = width_of(w.inds, begin, end, pattern);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320], piece[600];
  for (int k = begin; k <= end && !st; k++) {
    if (!selected(w.inds, k, pattern)) continue;
    gc_indicator_view v{};
    st = gc_indicator_get(env, w.lp, k, &v);
    if (st) break;
    if (v.indvar < 0 || v.indvar >= w.d->ncols) {
      st = KLVERR_INDEX_RANGE;
      break;
    }
    int type = v.type & 3;
    const char *arrow = type == 1 ? "->" : type == 2 ? "<-" : type == 3 ? "<->" : "?";
    lpf_put_label(label, width, w.inds.name[k]);
    lpf_line_put(l, label);
    snprintf(piece, sizeof piece, " %.255s = %d %s", w.cols.name[v.indvar], v.complemented ? 0 : 1, arrow);
    lpf_line_put(l, piece);
    st = lpf_put_terms(env, l, w.d->ncols, v.ind, v.val, v.nzcnt, w.cols.name, w.inds.name[k], w.datacheck);
    if (!st) st = lpf_line_put_sense_rhs(env, l, v.sense, v.rhs, w.datacheck);
    lpf_line_flush(env, l);
  }
  lpf_line_free(env, &l);
  return st;
}

// Entries 0..last of the older indicator list: the label, the indicator
// column (only the blank without one) with the value that activates the
// entry, the arrow of its direction, then the bounded column with coefficient
// 1, the sense and the right-hand side: " i1: y = 1 -> x <= 5".
int section_indicator_list(write_ctx &w, int last) {
  klvenv *env = w.env;
  const gc_indicator_list *list = w.d->indicators;
  const int n = w.ilist.count;
  if (!list || n <= 0 || last < 0) return 0;
  if (last >= n) last = n - 1;
  // Only a list whose arrays hold its entries is read.
  if (list->capacity < n || !list->sense || !list->rhs || !list->indcol || !list->boundcol ||
      !list->entry_state)
    return KLVERR_BAD_ARGUMENT;
  int st = 0;
  const int width = width_of(w.ilist, 0, n - 1);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320], piece[600];
  static const char *const arrows[] = {"?", "->", "<-", "<->"};
  for (int k = 0; k <= last && !st; k++) {
    const int z = list->indcol[k], x = list->boundcol[k], kind = list->entry_state[k];
    if (z < -1 || z >= w.d->ncols || x < 0 || x >= w.d->ncols) {
      st = KLVERR_INDEX_RANGE;
      break;
    }
    const int64_t mag = kind < 0 ? -(int64_t)kind : kind;
    lpf_put_label(label, width, w.ilist.name[k]);
    lpf_line_put(l, label);
    snprintf(piece, sizeof piece, " %.255s = %d %s", z >= 0 ? w.cols.name[z] : "", kind >= 1 ? 1 : 0,
             arrows[mag <= 3 ? mag : 0]);
    lpf_line_put(l, piece);
    int notfirst = 0;
    lpf_put_term(env, piece, w.datacheck, w.cols.name[x], &notfirst, &st, 1.0);
    if (!st) lpf_line_put(l, piece);
    if (!st) st = lpf_line_put_sense_rhs(env, l, list->sense[k], list->rhs[k], w.datacheck);
    lpf_line_flush(env, l);
  }
  lpf_line_free(env, &l);
  return st;
}

bool bounds_needed(write_ctx &w) {
  lp_data *d = w.d;
  if (lp_has_primal_superbasics(w.lp) || w.nrng > 0 || d->ctype) return true;
  for (int j = 0; j < d->ncols; j++)
    if (d->lb[j] != 0 || std::isnan(d->lb[j]) || d->ub[j] < 1e20) return true;
  return false;
}

const char *bound_name(write_ctx &w, int j, char *buf) {
  if (j < w.d->ncols) return w.cols.name[j];
  snprintf(buf, 300, "Rg%s", w.rows.name[j - w.d->ncols]);
  return buf;
}

int bound_line(write_ctx &w, lpf_line *l, const char *name, double lb, double ub, char type) {
  klvenv *env = w.env;
  char piece[800], a[40], b[40];
  int st = 0;
  bool lfree = lb <= -1e20, ufree = ub >= 1e20;
  auto num = [&](double v, char *out) {
    if (v == 0) return (void)snprintf(out, 40, "0");
    int k = 0;
    if (v < 0) out[k++] = '-';
    lpf_format_number(env, out + k, w.datacheck, &st, v);
  };
  if (lfree && ufree) {
    snprintf(piece, sizeof piece, "      %s Free", name);
  } else if (type == 'B' && ufree) {
    num(lb, a);
    snprintf(piece, sizeof piece, "%s%s <= %s <= Inf", a[0] == '-' ? "" : " ", a, name);
  } else if (ufree) {
    num(lb, a);
    snprintf(piece, sizeof piece, "      %s >= %s", name, a);
  } else if (lfree) {
    num(ub, b);
    snprintf(piece, sizeof piece, " -Inf <= %s <= %s", name, b);
  } else if (lb == ub) {
    num(lb, a);
    snprintf(piece, sizeof piece, "      %s = %s", name, a);
  } else {
    num(lb, a);
    num(ub, b);
    snprintf(piece, sizeof piece, "%s%s <= %s <= %s", a[0] == '-' ? "" : " ", a, name, b);
  }
  if (st) return st;
  lpf_line_put(l, piece);
  lpf_line_flush(env, l);
  return 0;
}

// The range variable of index ncols + k belongs to the k-th ranged row.
int ranged_row(const write_ctx &w, int k) {
  for (int i = 0; i < w.d->nrows; i++)
    if (w.d->sense[i] == 'R' && k-- == 0) return i;
  return -1;
}

// Bounds lines of the indices begin..end (columns, then range variables);
// *lines and *matches count the lines written and the names that matched.
int section_bounds(write_ctx &w, int begin, int end, const char *pattern, int64_t *lines,
                   int64_t *matches) {
  lp_data *d = w.d;
  int st = 0;
  *lines = *matches = 0;
  lpf_line *l = lpf_line_create(w.env, w.ch, 0, &st);
  if (!l) return st;
  char buf[300];
  int row = -1;  // ranged row of the last range variable
  for (int j = begin; j <= end && !st; j++) {
    double lb, ub;
    char t = 'C';
    const char *name;
    if (j < d->ncols) {
      lb = d->lb[j], ub = d->ub[j];
      if (w.scaled) {
        if (lb > -1e20) lb /= w.cs[j];
        if (ub < 1e20) ub /= w.cs[j];
      }
      if (d->ctype) t = d->ctype[j];
      name = w.cols.name[j];
    } else {
      if (row < 0) {
        row = ranged_row(w, j - d->ncols);
      } else {
        while (++row < d->nrows && d->sense[row] != 'R') {
        }
      }
      if (row < 0 || row >= d->nrows) break;
      double r = d->rngval ? d->rngval[row] * row_scale(w, row) : 0;
      lb = r >= 0 ? 0 : r, ub = r >= 0 ? r : 0;
      name = bound_name(w, d->ncols + row, buf);
    }
    if (pattern) {
      if (!text_wildcard_match(name, pattern)) continue;
      ++*matches;
    }
    if (j < d->ncols &&
        !(lb != 0 || std::isnan(lb) || ub < 1e20 || std::isnan(ub) || t == 'I' || t == 'B'))
      continue;
    st = bound_line(w, l, name, lb, ub, t);
    if (!st) ++*lines;
  }
  lpf_line_free(w.env, &l);
  return st;
}

// The closing notice of the display forms of the bounds.
void bounds_summary(write_ctx &w, int mode, int begin, int end, const char *pattern, int64_t k,
                    int64_t m) {
  const char *text = nullptr;
  if (mode == 1) {
    if (k == 0 && (begin == end || m == 1)) text = "The specified variable is >= 0.\n";
    else if (pattern) {
      if (m == 0) text = "There are no matching variables.\n";
      else if (k == 0) text = "All matching variables are >= 0.\n";
      else if (k < m) text = "All other matching variables are >= 0.\n";
    } else if (k == 0) {
      text = "All variables in the specified range are >= 0.\n";
    } else if (k <= (int64_t)end - begin) {
      text = "All other variables in the specified range are >= 0.\n";
    }
  } else if (mode == 2) {
    if (k == 0 && (begin == end || m == 1)) text = " The variable is >= 0.\n";
    else if (k == 0) text = " All variables are >= 0.\n";
    else if (k <= (int64_t)end - begin) text = " All other variables are >= 0.\n";
  }
  if (text) msg_printf(w.env, w.ch, "%s", text);
}

// Columns begin..end whose type letter is among the letters (range
// variables have none); *taken counts the items written.
int section_types(write_ctx &w, int begin, int end, const char *pattern, const char *letters,
                  const char *heading, int64_t *taken) {
  lp_data *d = w.d;
  *taken = 0;
  if (!d->ctype) return 0;
  int st = 0;
  lpf_line *l = nullptr;
  char piece[320];
  for (int j = begin; j <= end && j < d->ncols && !st; j++) {
    if (!d->ctype[j] || !std::strchr(letters, d->ctype[j])) continue;
    if (pattern && !text_wildcard_match(w.cols.name[j], pattern)) continue;
    if (!l) {
      if (heading) msg_printf(w.env, w.ch, "%s\n", heading);
      l = lpf_line_create(w.env, w.ch, 0, &st);
      if (!l) break;
    }
    snprintf(piece, sizeof piece, " %.255s ", w.cols.name[j]);
    lpf_line_put(l, piece);
    ++*taken;
  }
  if (l) lpf_line_flush(w.env, l);
  lpf_line_free(w.env, &l);
  return st;
}

// Sets begin..end (those whose names match the pattern); *written counts them.
int section_sos(write_ctx &w, int begin, int end, const char *pattern, const char *heading,
                int64_t *written) {
  const sos_store *s = w.d->sos;
  *written = 0;
  if (!s || s->count <= 0) return 0;
  klvenv *env = w.env;
  int st = 0;
  int width = width_of(w.sos, 0, s->count - 1);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320], piece[400], num[40];
  for (int k = begin; k <= end && k < s->count && !st; k++) {
    if (!selected(w.sos, k, pattern)) continue;
    if (*written == 0 && heading) msg_printf(env, w.ch, "%s\n", heading);
    ++*written;
    lpf_put_label(label, width, w.sos.name[k]);
    lpf_line_put(l, label);
    snprintf(piece, sizeof piece, " S%c ::", s->types[k]);
    lpf_line_put(l, piece);
    int64_t b = s->begins[k];
    int64_t e = s->begins[k + 1];
    for (int64_t m = b; m < e && !st; m++) {
      int j = s->members[m];
      if (j < 0 || j >= w.d->ncols) {
        st = KLVERR_INDEX_RANGE;
        break;
      }
      double wt = s->weights[m];
      int n = 0;
      if (wt < 0) num[n++] = '-';
      if (wt == 0) snprintf(num, sizeof num, "0");
      else lpf_format_number(env, num + n, w.datacheck, &st, wt);
      snprintf(piece, sizeof piece, "  %.255s : %s", w.cols.name[j], num);
      lpf_line_put(l, piece);
    }
    lpf_line_flush(env, l);
  }
  lpf_line_free(env, &l);
  return st;
}

// The piecewise-linear constraints begin..end (those whose names match the
// pattern when one is given) under the heading "Pwl".
int section_pwl(write_ctx &w, int begin, int end, const char *pattern = nullptr) {
  int n = w.pwls.count;
  if (n <= 0) return 0;
  if (end >= n) end = n - 1;
  klvenv *env = w.env;
  msg_printf(env, w.ch, "Pwl\n");
  int st = 0;
  const int width = width_of(w.pwls, begin, end, pattern);
  lpf_line *l = lpf_line_create(env, w.ch, width, &st);
  if (!l) return st;
  char label[320], piece[800], a[40], b[40];
  for (int k = begin; k <= end && !st; k++) {
    if (!selected(w.pwls, k, pattern)) continue;
    int res = 0, arg = 0, nb = 0, surplus = 0;
    double pre = 0, post = 0;
    gc_get_pwl(env, w.lp, k, &res, &arg, &pre, &post, &nb, nullptr, nullptr, 0, &surplus);
    nb = -surplus;
    double *x = env_alloc_array<double>(env, nb + 1), *y = env_alloc_array<double>(env, nb + 1);
    if (!x || !y) st = KLVERR_NO_MEMORY;
    if (!st) st = gc_get_pwl(env, w.lp, k, &res, &arg, &pre, &post, &nb, x, y, nb, &surplus);
    if (!st) {
      // A column that is gone (deleted with the problem's columns) has no name.
      auto col = [&](int j) { return j >= 0 && j < w.d->ncols ? w.cols.name[j] : ""; };
      lpf_put_label(label, width, w.pwls.name[k]);
      lpf_line_put(l, label);
      lpf_format_signed_number(env, a, w.datacheck, 0, &st, pre);
      snprintf(piece, sizeof piece, " %.255s = %.255s %s", col(res), col(arg), a);
      lpf_line_put(l, piece);
      for (int p = 0; p < nb && !st; p++) {
        lpf_format_signed_number(env, a, w.datacheck, 0, &st, x[p]);
        lpf_format_signed_number(env, b, w.datacheck, 0, &st, y[p]);
        snprintf(piece, sizeof piece, " (%s, %s)", a, b);
        lpf_line_put(l, piece);
      }
      lpf_format_signed_number(env, a, w.datacheck, 0, &st, post);
      snprintf(piece, sizeof piece, " %s", a);
      lpf_line_put(l, piece);
      lpf_line_flush(env, l);
    }
    env_free(env, x);
    env_free(env, y);
  }
  lpf_line_free(env, &l);
  return st;
}

int write_sections(write_ctx &w, int conflict, bool file) {
  lp_data *d = w.d;
  klvenv *env = w.env;
  int st = problem_check(env, w.lp);
  if (!st) st = section_objective(w);
  if (st) return st;
  // The older indicator list stands in for the store's indicator constraints
  // when the store holds none.
  const bool list = w.inds.count == 0 && w.ilist.count > 0;
  if (d->nrows > 0 || w.qcs.count > 0 || w.inds.count > 0 || list) msg_printf(env, w.ch, "Subject To\n");
  if (d->nrows > 0) {
    if (conflict && d->nrows > 0) {
      if (d->nrows > 1) st = section_rows(w, 0, d->nrows - 2, 0);
      if (!st) {
        msg_printf(env, w.ch, "\\Sum of equality rows in the conflict:\n");
        st = section_rows(w, d->nrows - 1, d->nrows - 1, 1);
      }
    } else {
      st = section_rows(w, 0, d->nrows - 1, 0);
    }
  }
  if (!st && w.qcs.count > 0) st = section_qconstraints(w, 0, w.qcs.count - 1, nullptr);
  if (!st && list) st = section_indicator_list(w, w.ilist.count - 1);
  else if (!st) st = section_indicators(w, 0, w.inds.count - 1);
  if (!st && d->usercuts && d->usercuts->count > 0) {
    msg_printf(env, w.ch, "User Cuts\n");
    st = section_cuts(w, d->usercuts, w.ucuts);
  }
  if (!st && d->lazycons && d->lazycons->count > 0) {
    msg_printf(env, w.ch, "Lazy Constraints\n");
    st = section_cuts(w, d->lazycons, w.lazy);
  }
  if (!st && (d->ncols > 0 || w.nrng > 0) && (bounds_needed(w) || !file)) {
    msg_printf(env, w.ch, "Bounds\n");
    int64_t k = 0, m = 0;
    int last = d->ncols + w.nrng - 1;
    st = section_bounds(w, 0, last, nullptr, &k, &m);
    if (!st) bounds_summary(w, file ? 0 : 2, 0, last, nullptr, k, m);
  }
  if (!st && d->ctype && d->ncols > 0) {
    int64_t taken = 0;
    st = section_types(w, 0, d->ncols - 1, nullptr, "B", "Binaries", &taken);
    if (!st) st = section_types(w, 0, d->ncols - 1, nullptr, "IN", "Generals", &taken);
    if (!st) st = section_types(w, 0, d->ncols - 1, nullptr, "SN", "Semi-Continuous", &taken);
  }
  if (!st && d->sos && d->sos->count > 0) {
    int64_t written = 0;
    st = section_sos(w, 0, d->sos->count - 1, nullptr, "SOS", &written);
  }
  if (!st) st = section_pwl(w, 0, w.pwls.count - 1);
  return st;
}

void ctx_free(write_ctx &w) {
  for (name_group *g : {&w.cols, &w.rows, &w.sos, &w.ucuts, &w.lazy, &w.qcs, &w.inds, &w.ilist, &w.pwls})
    group_free(w.env, *g);
  env_free_and_null(w.env, w.objtext);
}

void ctx_init(write_ctx &w, klvenv *env, klvlp *lp, klvchannel *ch) {
  w.env = env;
  w.lp = lp;
  w.d = lp->data;
  w.ch = ch;
  w.datacheck = param_int(env, KLV_PARAM_DATACHECK) != 0;
  w.scaled = lp_is_scaled(lp) && w.d->rowscale_act && w.d->colscale_act;
  w.rs = w.d->rowscale_act;
  w.cs = w.d->colscale_act;
  w.nrng = 0;
  for (int i = 0; i < w.d->nrows; i++)
    if (w.d->sense[i] == 'R') w.nrng++;
}

// Checks shared by the display forms of the section writers.
int display_ctx(klvenv *env, klvlp *lp, klvchannel *ch, write_ctx &w, klvlp **work) {
  *work = lp;  // a problem of a fixed type gives its fixed sub-problem
  if (!lp_resolve_query(lp, work) || !*work) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, *work);
  if (st) return st;
  ctx_init(w, env, *work, ch);
  w.display = true;
  if (unreadable_parts(w)) return KLVERR_UNSUPPORTED_OPERATION;
  bool changed = false;
  return prepare_names(w, LPF_NAMES_OWN, &changed);
}

int reported(klvenv *env, int st) {
  if (st > 0) error_report(env, &st);
  return st;
}

// The first and last item whose name matches the pattern, -1 when none.
void match_range(const name_group &g, const char *pattern, int *first, int *last) {
  *first = *last = -1;
  for (int i = 0; i < g.count; i++)
    if (text_wildcard_match(g.name[i], pattern)) {
      if (*first < 0) *first = i;
      *last = i;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Display forms of the section writers

int lpf_write_objective(klvenv *env, klvlp *lp, klvchannel *ch) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st) st = section_objective(w);
  ctx_free(w);
  return reported(env, st);
}

int lpf_write_rows(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern,
                   int comment) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && w.d->nrows <= 0) {
    msg_printf(env, ch, "There are no constraints.\n");
    ctx_free(w);
    return 0;
  }
  if (!st && (begin < 0 || end < begin || end >= w.d->nrows)) st = KLVERR_INDEX_RANGE;
  if (!st && pattern) {
    match_range(w.rows, pattern, &begin, &end);
    if (begin < 0) {
      msg_printf(env, ch, "No constraints match '%s'.\n", pattern);
      ctx_free(w);
      return 0;
    }
  }
  if (!st) st = section_rows(w, begin, end, comment, pattern);
  ctx_free(w);
  return reported(env, st);
}

int lpf_write_qconstraints(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                           const char *pattern) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && w.qcs.count <= 0) {
    msg_printf(env, ch, "There are no quadratic constraints.\n");
    ctx_free(w);
    return 0;
  }
  if (!st && (begin < 0 || end < begin || end >= w.qcs.count)) st = KLVERR_INDEX_RANGE;
  if (!st && pattern) {
    match_range(w.qcs, pattern, &begin, &end);
    if (begin < 0) {
      msg_printf(env, ch, "No quadratic constraints match '%s'.\n", pattern);
      ctx_free(w);
      return 0;
    }
  }
  if (!st) st = section_qconstraints(w, begin, end, pattern);
  ctx_free(w);
  return reported(env, st);
}

int lpf_write_bounds(klvenv *env, klvlp *lp, int mode, klvchannel *ch, int begin, int end,
                     const char *pattern) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && (begin < 0 || end < begin || end >= w.d->ncols + w.nrng)) st = KLVERR_INDEX_RANGE;
  if (!st && mode == 2) w.ch = env->chan_results;
  int64_t k = 0, m = 0;
  if (!st) st = section_bounds(w, begin, end, pattern, &k, &m);
  if (!st) bounds_summary(w, mode, begin, end, pattern, k, m);
  ctx_free(w);
  return reported(env, st);
}

int lpf_bound_column_name(klvlp *lp, int j, char *buf, int64_t size) {
  if (!buf || size < 1) return KLVERR_NULL_POINTER;
  buf[0] = 0;
  klvlp *work = lp;
  if (!lp_resolve_query(lp, &work) || !work) return KLVERR_NO_PROBLEM;
  const lp_data *d = work->data;
  if (j < 0) return KLVERR_INDEX_RANGE;
  char dflt[NAMESET_DEFAULT_NAME_SIZE];
  if (j < d->ncols) {
    const char *nm = d->colnames && nameset_count(d->colnames) > j ? nameset_get(d->colnames, j) : nullptr;
    if (nm) snprintf(buf, (size_t)size, "%.255s", nm);
    else snprintf(buf, (size_t)size, "x%lld", (long long)j + 1);
    return 0;
  }
  int k = j - d->ncols;
  for (int i = 0; i < d->nrows; i++) {
    if (d->sense[i] != 'R' || k-- != 0) continue;
    const char *nm = d->rownames && nameset_count(d->rownames) > i ? nameset_get(d->rownames, i) : nullptr;
    if (!nm) {
      snprintf(dflt, sizeof dflt, "c%lld", (long long)i + 1);
      nm = dflt;
    }
    snprintf(buf, (size_t)size, "Rg%.255s", nm);
    return 0;
  }
  return KLVERR_INDEX_RANGE;
}

int lpf_write_type_list(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                        const char *pattern, const char *letters, const char *heading,
                        const char *noun) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && (!lp_is_mip_type(work) || !w.d->ctype)) st = KLVERR_NOT_MIP;
  if (!st && (begin < 0 || end < begin || end >= w.d->ncols + w.nrng)) st = KLVERR_INDEX_RANGE;
  int64_t taken = 0;
  if (!st) st = section_types(w, begin, end, pattern, letters ? letters : "", heading, &taken);
  if (!st && taken == 0 && noun) {
    if (pattern) msg_printf(env, ch, "There are no matching %s variables.\n", noun);
    else msg_printf(env, ch, "There are no %s variables in the specified range.\n", noun);
  }
  ctx_free(w);
  return reported(env, st);
}

int lpf_write_sos(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern,
                  const char *heading, const char *noun) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && (!lp_is_mip_type(work) || !w.d->ctype)) st = KLVERR_NOT_MIP;
  int n = w.d && w.d->sos ? w.d->sos->count : 0;
  if (!st && (begin < 0 || end < begin || end >= n)) st = KLVERR_INDEX_RANGE;
  if (!st && pattern) {
    match_range(w.sos, pattern, &begin, &end);
    if (begin < 0) {
      msg_printf(env, ch, "No SOSs match '%s'.\n", pattern);
      ctx_free(w);
      return 0;
    }
  }
  int64_t written = 0;
  if (!st) st = section_sos(w, begin, end, pattern, heading, &written);
  if (!st && written == 0 && noun) msg_printf(env, ch, "%s\n", noun);
  ctx_free(w);
  return reported(env, st);
}

namespace {

// Display of a general-constraint section over a range and a name pattern,
// with the notices for no constraints and no match; failures unreported.
template <class Section>
int gc_display(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern,
               name_group write_ctx::*group, const char *noun, Section section) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  const name_group &g = w.*group;
  const int n = st ? 0 : g.count;
  if (!st && n == 0) {
    msg_printf(env, ch, "There are no %s constraints.\n", noun);
  } else if (!st && (begin < 0 || end < begin || end >= n)) {
    st = KLVERR_INDEX_RANGE;
  } else if (!st) {
    int matches = 0;
    for (int k = begin; k <= end; k++) matches += selected(g, k, pattern);
    if (matches == 0)
      msg_printf(env, ch, "No %s constraints match '%s'.\n", noun, pattern);
    else
      st = section(w, begin, end, pattern);
  }
  ctx_free(w);
  return st;
}

}  // namespace

int gc_write_pwl_lp(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern) {
  return gc_display(env, lp, ch, begin, end, pattern, &write_ctx::pwls, "piecewise linear",
                    [](write_ctx &w, int b, int e, const char *p) { return section_pwl(w, b, e, p); });
}

int gc_write_indicators_lp(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                           const char *pattern) {
  return gc_display(env, lp, ch, begin, end, pattern, &write_ctx::inds, "indicator",
                    [](write_ctx &w, int b, int e, const char *p) { return section_indicators(w, b, e, p); });
}

int lpf_write_indicator_list(klvenv *env, klvlp *lp, klvchannel *ch, int last) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st && w.ilist.count <= 0) msg_printf(env, ch, "There are no indicator constraints.\n");
  else if (!st && (last < 0 || last >= w.ilist.count)) st = KLVERR_INDEX_RANGE;
  else if (!st) st = section_indicator_list(w, last);
  ctx_free(w);
  return st;  // unreported
}

int lpf_write_cuts(klvenv *env, klvlp *lp, klvchannel *ch, const cut_list *cuts, int letter) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  name_group g;
  if (!st && cuts && cuts->count > 0) {
    st = group_from_set(env, g, cuts->names, cuts->count, (char)letter);
    if (!st) st = section_cuts(w, cuts, g);
  }
  group_free(env, g);
  ctx_free(w);
  return st;  // unreported
}

int lpf_write_body(klvenv *env, klvlp *lp, klvchannel *ch, int conflict) {
  write_ctx w{};
  klvlp *work = nullptr;
  int st = display_ctx(env, lp, ch, w, &work);
  if (!st) st = write_sections(w, conflict, ch != env->chan_results);
  ctx_free(w);
  return reported(env, st);
}

// ---------------------------------------------------------------------------
// The writer

int lpf_write_problem(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev, int mode,
                      int conflict) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  klvlp *work = lp;  // a problem of a fixed type gives its fixed sub-problem
  if (!lp_resolve_query(lp, &work) || !work) return KLVERR_NO_PROBLEM;
  // General constraints the format cannot state are written linearized, from
  // a temporary clone that is freed on every path.
  klvlp *target = nullptr;
  int st = gc_problem_for_writing(env, work, &target);
  if (st) return st;
  struct target_guard {
    klvenv *env;
    klvlp *problem;
    klvlp **target;
    ~target_guard() { gc_problem_for_writing_free(env, problem, target); }
  } guard{env, work, &target};
  write_ctx w{};
  ctx_init(w, env, target, nullptr);
  if (unreadable_parts(w)) return KLVERR_UNSUPPORTED_OPERATION;
  if (!filename || !filename[0]) return KLVERR_NO_FILENAME;
  mem_allocator *a = env_allocator(env);
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  chan_file *file = nullptr;
  if (dev)
    st = chan_open(a, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0, nullptr, encoding,
                   chan_compression_from_name(filename, nullptr, nullptr), &file);
  else
    st = chan_open(a, env, filename, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr, encoding,
                   CHAN_COMP_AUTO, &file);
  if (st) {
    if (st == KLVERR_FAIL_OPEN_WRITE) {
      error_report_args(env, KLVERR_FAIL_OPEN_WRITE, filename);
      return -KLVERR_FAIL_OPEN_WRITE;
    }
    return st;
  }
  klvchannel out;
  msg_channel_init(env, &out);
  st = channel_add_chan(env, &out, file);
  w.ch = &out;
  bool changed = false;
  if (!st) st = prepare_names(w, mode, &changed);
  if (!st) {
    const char *enc = chan_encoding_name(file);
    msg_printf(env, &out, "\\ENCODING=%s\n", enc ? enc : "UTF-8");
    char pname[256];
    lpf_copy_name(pname, w.d->name ? w.d->name : "");
    for (char *p = pname; *p; p++)
      if ((unsigned char)*p < 0x20) *p = ' ';
    msg_printf(env, &out, "\\Problem name: %s\n\n", pname);
    st = write_sections(w, conflict, true);
    if (st > 0) error_report(env, &st);
    msg_printf(env, &out, "End\n");
  }
  ctx_free(w);
  channel_del_chan(env, &out, file);
  msg_channel_clear(env, &out);
  return chan_close(a, st, &file);
}

int lpf_write(klvenv *env, klvlp *lp, const char *filename) {
  return lpf_write_problem(env, lp, filename, nullptr, LPF_NAMES_OWN, 0);
}
int lpf_write_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_OWN, 0);
}
int lpf_rewrite(klvenv *env, klvlp *lp, const char *filename) {
  return lpf_write_problem(env, lp, filename, nullptr, LPF_NAMES_GENERIC, 0);
}
int lpf_rewrite_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_GENERIC, 0);
}
int lpf_write_annotated(klvenv *env, klvlp *lp, const char *filename) {
  int st = env_check(env, lp);
  if (st) return st;
  return lpf_write_problem(env, lp, filename, nullptr, LPF_NAMES_ANNOTATED, 0);
}
int lpf_write_annotated_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!dev) return KLVERR_NULL_POINTER;
  return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_ANNOTATED, 0);
}
int lpf_write_conflict(klvenv *env, klvlp *lp, const char *filename, int conflict) {
  return lpf_write_problem(env, lp, filename, nullptr, LPF_NAMES_OWN, conflict);
}
int lpf_write_conflict_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                           int conflict) {
  if (!dev) return KLVERR_NULL_POINTER;
  return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_OWN, conflict);
}
