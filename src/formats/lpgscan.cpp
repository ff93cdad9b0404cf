// Scanner of the grammar-driven LP reader.  Every rule is matched at the
// current position; the longest match wins and on equal lengths the earlier
// rule.  Rules that end in "skip" swallow the blanks, line feeds and comments
// after their text; that tail only counts when lengths are compared and is
// then consumed without being kept in the buffer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/errors.h"
#include "env/mem.h"
#include "formats/lpgram_int.h"
#include "util/chanfile.h"

// Longest token kept in the input buffer (a longer one is a fatal error).
constexpr int64_t LPG_MAX_TOKEN = (int64_t)1 << 28;
constexpr int LPG_NEAR_MAX = 48;

struct lpg_scanner {
  lpg_context *ctx;
  chan_file *ch;
  unsigned char *buf;
  int64_t cap, start, end;
  bool eof;
  int second;  // after SOS or PWL
  int64_t line;
  int64_t token_line;  // line on which the last token began
  char *namebuf;       // the name of the token being built
  int64_t namecap;
  char *numbuf;  // NUL-terminated copy of a number for the conversion
  int64_t numcap;
  char near_text[LPG_NEAR_MAX + 8];  // start of the last token's text
};

namespace {

// One token as matched, before its value is built.
struct lpg_token {
  int code;
  double v1;  // number, coefficient, weight or x
  double v2;  // y of a point
  int ival;   // objective sense; 1 when an indicator is complemented
  int arrow;  // indicator arrow kind 1 "->", 2 "<-", 3 "<->"
  int bad;    // a number could not be converted
  char *name;  // name of a term, label, entry or indicator (NUL-terminated)
  int64_t namelen;
};

constexpr int64_t PIECE = 8192;
constexpr int64_t FIRST_BUFFER = 16384;

bool blank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r'; }
bool digit(int c) { return c >= '0' && c <= '9'; }
bool name_start(int c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c > 0 && c < 128 && std::strchr("!\"#$%&'(),;?@_`{}~", c) != nullptr;
}
bool name_char(int c) { return name_start(c) || digit(c) || c == '.'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// A block of the given size: a fresh one when there is none yet, else the old
// one resized.
void *resize_block(lpg_scanner &s, void *block, size_t size) {
  return block ? lpg_realloc(s.ctx, block, size) : lpg_alloc(s.ctx, size);
}

void set_fatal(lpg_scanner &s, const char *msg) { lpg_lex_fatal(msg, &s); }
bool fatal(const lpg_scanner &s) { return s.ctx->fatal != 0; }

bool refill(lpg_scanner &s) {
  if (s.start > 0) {
    std::memmove(s.buf, s.buf + s.start, (size_t)(s.end - s.start));
    s.end -= s.start;
    s.start = 0;
  }
  if (s.cap - s.end < PIECE + 1) {
    if (s.cap >= LPG_MAX_TOKEN) {
      set_fatal(s, "fatal error - scanner input buffer overflow");
      return false;
    }
    int64_t cap = s.cap > 0 ? s.cap * 2 : FIRST_BUFFER;
    auto *nb = (unsigned char *)resize_block(s, s.buf, (size_t)cap);
    if (!nb) {
      set_fatal(s, "out of dynamic memory in yy_get_next_buffer()");
      return false;
    }
    s.buf = nb;
    s.cap = cap;
  }
  int64_t n = 0;
  int st = chan_read_text((char *)s.buf + s.end, PIECE + 1, &n, s.ch, -1);
  if (st) {
    if (!s.ctx->status) s.ctx->status = st;
    s.eof = true;
  }
  if (n <= 0) {
    s.eof = true;
    return false;
  }
  s.end += n;
  return true;
}

// Byte at offset i from the token start, or -1 at the end of the input.
int at(lpg_scanner &s, int64_t i) {
  while (s.start + i >= s.end) {
    if (s.eof || fatal(s) || !refill(s)) return -1;
  }
  return s.buf[s.start + i];
}

int64_t spaces(lpg_scanner &s, int64_t i) {
  while (at(s, i) == ' ') i++;
  return i;
}

// End of the skip tail that starts at i, looking no further than limit.
int64_t skip_end(lpg_scanner &s, int64_t i, int64_t limit) {
  while (i < limit) {
    int c = at(s, i);
    if (blank(c) || c == '\n') {
      i++;
    } else if (c == '\\') {
      i++;
      while (i < limit && (c = at(s, i)) >= 0 && c != '\n') i++;
    } else {
      break;
    }
  }
  return i;
}

// Consumes a skip tail at the token start (lines counted, nothing kept).
void consume_skip(lpg_scanner &s) {
  for (;;) {
    int c = at(s, 0);
    if (blank(c)) {
      s.start++;
    } else if (c == '\n') {
      s.line++;
      s.start++;
    } else if (c == '\\') {
      while ((c = at(s, 0)) >= 0 && c != '\n') s.start++;
    } else {
      return;
    }
  }
}

// End of the longest alternative matched case-insensitively at i, or -1.
int64_t keyword(lpg_scanner &s, int64_t i, std::initializer_list<const char *> words) {
  int64_t best = -1;
  for (const char *w : words) {
    int64_t k = 0;
    while (w[k] && lower(at(s, i + k)) == w[k]) k++;
    if (!w[k] && i + k > best) best = i + k;
  }
  return best;
}

int64_t name_end(lpg_scanner &s, int64_t i) {
  if (!name_start(at(s, i))) return -1;
  i++;
  while (name_char(at(s, i))) i++;
  return i;
}

// Longest number at i (-1 when none); *mantissa receives the end of an
// accepted prefix that is followed by an exponent letter, else -1.
int64_t number_end(lpg_scanner &s, int64_t i, int64_t *mantissa) {
  enum { S0, D, DD, F, P, E, ES, X } st = S0;
  int64_t last = -1;
  if (mantissa) *mantissa = -1;
  for (int64_t k = i;; k++) {
    int c = at(s, k);
    bool acc = st == D || st == DD || st == F || st == X;
    if (acc) last = k;
    if (acc && (c == 'e' || c == 'E') && mantissa) *mantissa = k;
    switch (st) {
      case S0: st = digit(c) ? D : c == '.' ? P : X; if (!digit(c) && c != '.') return last; break;
      case D:
        if (digit(c)) break;
        if (c == '.') { st = DD; break; }
        if (c == 'e' || c == 'E') { st = E; break; }
        return last;
      case DD:
      case F:
        if (digit(c)) { st = F; break; }
        if (c == 'e' || c == 'E') { st = E; break; }
        return last;
      case P:
        if (digit(c)) { st = F; break; }
        return last;
      case E:
        if (c == '+' || c == '-') { st = ES; break; }
        if (digit(c)) { st = X; break; }
        return last;
      case ES:
        if (digit(c)) { st = X; break; }
        return last;
      case X:
        if (digit(c)) break;
        return last;
    }
  }
}

int64_t number_only(lpg_scanner &s, int64_t i) { return number_end(s, i, nullptr); }

// Value of the number text [a, b); sets bad when it cannot be converted.
double convert(lpg_scanner &s, int64_t a, int64_t b, int *bad) {
  int64_t n = b - a;
  if (n + 1 > s.numcap) {
    char *nb = (char *)resize_block(s, s.numbuf, (size_t)(n + 1));
    if (!nb) {
      set_fatal(s, "out of dynamic memory in yy_get_next_buffer()");
      *bad = 1;
      return 0;
    }
    s.numbuf = nb;
    s.numcap = n + 1;
  }
  std::memcpy(s.numbuf, s.buf + s.start + a, (size_t)n);
  s.numbuf[n] = 0;
  errno = 0;
  char *endp = nullptr;
  double v = std::strtod(s.numbuf, &endp);
  if (errno != 0 || endp == s.numbuf) {
    *bad = 1;
    return 0;
  }
  return v;
}

void take_name(lpg_scanner &s, lpg_token &t, int64_t a, int64_t b) {
  int64_t n = b - a;
  if (n + 1 > s.namecap) {
    int64_t cap = n + 1 > 2 * s.namecap ? n + 1 : 2 * s.namecap;
    char *nb = (char *)resize_block(s, s.namebuf, (size_t)cap);
    if (!nb) {
      set_fatal(s, "out of dynamic memory in yy_get_next_buffer()");
      return;
    }
    s.namebuf = nb;
    s.namecap = cap;
  }
  std::memcpy(s.namebuf, s.buf + s.start + a, (size_t)n);
  s.namebuf[n] = 0;
  t.name = s.namebuf;
  t.namelen = n;
}

struct match {
  int code = LPT_BAD_CHAR;
  int rule = 48;
  int64_t core = 1;  // end of the text proper
  bool skip = false;
  int64_t eff = 1;   // length compared (with the skip tail)
  // Pieces for the value.
  int64_t a = 0, b = 0, c = 0, d = 0;
  int ival = 0, arrow = 0;
};

}  // namespace

// The token at the current position into t: its code, 0 at the end of the
// input, LPT_FATAL after a fatal error.
static int scan_token(lpg_scanner &s, lpg_token &t) {
  t.name = nullptr;
  t.namelen = 0;
  t.bad = 0;
  t.v1 = t.v2 = 0;
  t.ival = t.arrow = 0;
  // Blanks and comments outside tokens.
  for (;;) {
    int c = at(s, 0);
    if (blank(c)) {
      s.start++;
    } else if (c == '\\') {
      while ((c = at(s, 0)) >= 0 && c != '\n') s.start++;
    } else {
      break;
    }
  }
  s.token_line = s.line;
  s.near_text[0] = 0;
  if (fatal(s)) return t.code = LPT_FATAL;
  int c0 = at(s, 0);
  if (c0 < 0) return t.code = fatal(s) ? LPT_FATAL : LPT_EOF;

  match best;
  match cand[20];
  int n = 0;
  auto add = [&](int rule, int code, int64_t core, bool skip) -> match * {
    if (core <= 0 || n >= 20) return nullptr;
    match &m = cand[n++];
    m = match{};
    m.rule = rule;
    m.code = code;
    m.core = core;
    m.skip = skip;
    return &m;
  };
  const bool second = s.second != 0;
  if (match *m = add(3, LPT_OBJSENSE, keyword(s, 0, {"min", "minimum", "minimize"}), true)) m->ival = 1;
  if (match *m = add(4, LPT_OBJSENSE, keyword(s, 0, {"max", "maximum", "maximize"}), true)) m->ival = -1;
  add(5, LPT_END, keyword(s, 0, {"end"}), false);
  add(6, LPT_SUBJECT_TO, keyword(s, 0, {"subject to"}), true);
  add(7, LPT_SUBJECT_TO, keyword(s, 0, {"st", "s.t."}), true);
  add(8, LPT_SUBJECT_TO, keyword(s, 0, {"such that"}), true);
  add(9, LPT_LAZY, keyword(s, 0, {"lazy constraints"}), true);
  add(10, LPT_USERCUTS, keyword(s, 0, {"user cuts"}), true);
  add(11, LPT_BOUNDS, keyword(s, 0, {"bound", "bounds"}), false);
  add(12, LPT_GENERAL, keyword(s, 0, {"gen", "general", "generals"}), false);
  add(13, LPT_GENERAL, keyword(s, 0, {"int", "integer", "integers"}), false);
  add(14, LPT_BINARY, keyword(s, 0, {"bin", "binary", "binaries"}), false);
  add(15, LPT_SEMI, keyword(s, 0, {"semi", "semis", "semi-continuous"}), false);
  add(16, LPT_SOS, keyword(s, 0, {"sos"}), false);
  if (c0 == 'S' && (at(s, 1) == '1' || at(s, 1) == '2')) {
    int64_t k = spaces(s, 2);
    if (at(s, k) == ':' && at(s, k + 1) == ':') add(at(s, 1) == '1' ? 17 : 18, at(s, 1) == '1' ? LPT_S1 : LPT_S2, k + 2, false);
  }
  add(19, LPT_FREE, keyword(s, 0, {"free"}), false);
  add(20, LPT_INF, c0 == '+' ? keyword(s, 1, {"inf", "infinity"}) : keyword(s, 0, {"inf", "infinity"}), false);
  if (c0 == '-') add(21, LPT_NEGINF, keyword(s, 1, {"inf", "infinity"}), false);
  if (digit(c0) || c0 == '.') {
    int64_t mant = -1;
    int64_t e = number_end(s, 0, &mant);
    if (match *m = add(22, LPT_NUMBER, e, false)) m->b = e;
    if (!second && e > 0) {
      // number, spaces, name: the split with the longest text, then the longest number.
      int64_t bestend = -1, bnum = -1, bname = -1;
      for (int64_t ne : {e, mant}) {
        if (ne <= 0) continue;
        int64_t k = spaces(s, ne), ke = name_end(s, k);
        if (ke > bestend) bestend = ke, bnum = ne, bname = k;
      }
      if (match *m = add(23, LPT_TERM, bestend, false)) m->b = bnum, m->c = bname, m->d = bestend;
    }
  }
  int64_t ne = name_end(s, 0);
  if (second && ne > 0) {
    int64_t k = spaces(s, ne);
    if (at(s, k) == ':') {
      k = spaces(s, k + 1);
      int64_t a = k;
      if (at(s, k) == '-') k++;
      int64_t e = number_only(s, k);
      if (e > 0)
        if (match *m = add(24, LPT_SOS_ENTRY, e, true)) m->a = ne, m->b = a, m->c = e;
    }
  }
  add(25, LPT_PWL, keyword(s, 0, {"pwl"}), false);
  if (second && c0 == '(') {
    int64_t k = spaces(s, 1), x0 = k, x1 = number_only(s, k);
    if (x1 > 0) {
      k = spaces(s, x1);
      if (at(s, k) == ',') {
        int64_t y0 = spaces(s, k + 1), y1 = number_only(s, y0);
        if (y1 > 0) {
          k = spaces(s, y1);
          if (at(s, k) == ')')
            if (match *m = add(26, LPT_POINT, k + 1, true)) m->a = x0, m->b = x1, m->c = y0, m->d = y1;
        }
      }
    }
  }
  if (ne > 0) {
    int64_t k = spaces(s, ne);
    if (at(s, k) == ':') add(27, LPT_LABEL, k + 1, true);
    if (at(s, k) == '=') {
      k = spaces(s, k + 1);
      int compl_ = 1;
      if (at(s, k) == '0') k++;
      else if (at(s, k) == '1') compl_ = 0, k++;
      k = spaces(s, k);
      int arrow = 0;
      if (at(s, k) == '<' && at(s, k + 1) == '-' && at(s, k + 2) == '>') arrow = 3;
      else if (at(s, k) == '<' && at(s, k + 1) == '-') arrow = 2;
      else if (at(s, k) == '-' && at(s, k + 1) == '>') arrow = 1;
      if (arrow) {
        static const int rule[2][4] = {{0, 29, 33, 31}, {0, 28, 32, 30}};
        if (match *m = add(rule[compl_][arrow], LPT_INDICATOR, k + (arrow == 3 ? 3 : 2), true))
          m->ival = compl_, m->arrow = arrow;
      }
    }
    add(34, LPT_NAME, ne, false);
  }
  switch (c0) {
    case '=':
      add(35, LPT_EQ, 1, false);
      if (at(s, 1) == '<') add(44, LPT_LE, 2, false);
      if (at(s, 1) == '>') add(46, LPT_GE, 2, false);
      break;
    case '-': add(36, LPT_MINUS, 1, false); break;
    case '+': add(37, LPT_PLUS, 1, false); break;
    case '*': add(38, LPT_TIMES, 1, false); break;
    case '[': add(39, LPT_LBRACKET, 1, true); break;
    case ']': {
      add(40, LPT_RBRACKET, 1, true);
      int64_t k = spaces(s, 1);
      if (at(s, k) == '/') {
        k = spaces(s, k + 1);
        if (at(s, k) == '2') add(41, LPT_RBRACKET_HALF, k + 1, true);
      }
      break;
    }
    case '^': {
      int64_t k = spaces(s, 1);
      if (at(s, k) == '2') add(42, LPT_SQUARE, k + 1, false);
      break;
    }
    case '<': add(43, LPT_LE, at(s, 1) == '=' ? 2 : 1, false); break;
    case '>': add(45, LPT_GE, at(s, 1) == '=' ? 2 : 1, false); break;
    case '\n': add(47, LPT_NEWLINE, 1, false); break;
    default: break;
  }
  if (fatal(s)) return t.code = LPT_FATAL;
  // The winner: lengths with the skip tails, which need looking no further
  // than one byte past the longest text.
  int64_t maxcore = 1;
  for (int i = 0; i < n; i++)
    if (cand[i].core > maxcore) maxcore = cand[i].core;
  for (int i = 0; i < n; i++) {
    match &m = cand[i];
    m.eff = m.skip ? skip_end(s, m.core, maxcore + 1) : m.core;
    if (m.eff > best.eff || (m.eff == best.eff && m.rule < best.rule)) best = m;
  }
  if (fatal(s)) return t.code = LPT_FATAL;

  // Value.
  switch (best.code) {
    case LPT_OBJSENSE: t.ival = best.ival; break;
    case LPT_NUMBER: t.v1 = convert(s, 0, best.b, &t.bad); break;
    case LPT_TERM:
      t.v1 = convert(s, 0, best.b, &t.bad);
      take_name(s, t, best.c, best.d);
      break;
    case LPT_SOS_ENTRY:
      take_name(s, t, 0, best.a);
      t.v1 = convert(s, best.b, best.c, &t.bad);
      break;
    case LPT_POINT:
      t.v1 = convert(s, best.a, best.b, &t.bad);
      t.v2 = convert(s, best.c, best.d, &t.bad);
      break;
    case LPT_LABEL:
    case LPT_INDICATOR:
    case LPT_NAME: take_name(s, t, 0, ne); break;
    default: break;
  }
  t.ival = best.code == LPT_INDICATOR || best.code == LPT_OBJSENSE ? best.ival : t.ival;
  t.arrow = best.arrow;
  {
    int64_t k = best.core < LPG_NEAR_MAX ? best.core : LPG_NEAR_MAX;
    std::memcpy(s.near_text, s.buf + s.start, (size_t)k);
    s.near_text[k] = 0;
  }
  if (fatal(s)) return t.code = LPT_FATAL;
  s.start += best.core;
  if (best.code == LPT_NEWLINE) s.line++;
  if (best.skip) consume_skip(s);
  if (best.code == LPT_SOS || best.code == LPT_PWL) s.second = 1;
  return t.code = best.code;
}

int lpg_lex_init_extra(lpg_context *ctx, lpg_scanner **out) {
  if (!out) {
    errno = EINVAL;
    return 1;
  }
  *out = nullptr;
  auto *s = (lpg_scanner *)lpg_alloc(ctx, sizeof(lpg_scanner));
  if (!s) {
    errno = ENOMEM;
    return 1;
  }
  std::memset(s, 0, sizeof *s);
  s->ctx = ctx;
  s->ch = ctx->source;
  s->line = 1;
  s->token_line = 1;
  s->buf = (unsigned char *)lpg_alloc(ctx, FIRST_BUFFER);
  if (!s->buf) {
    lpg_free(ctx, s);
    errno = ENOMEM;
    return 1;
  }
  s->cap = FIRST_BUFFER;
  *out = s;
  return 0;
}

void lpg_lex_destroy(lpg_scanner *s) {
  if (!s) return;
  lpg_context *ctx = s->ctx;
  lpg_free(ctx, s->buf);
  lpg_free(ctx, s->namebuf);
  lpg_free(ctx, s->numbuf);
  lpg_free(ctx, s);
}

void lpg_lex_fatal(const char *message, lpg_scanner *s) {
  lpg_context *ctx = s->ctx;
  if (ctx->fatal) return;
  ctx->fatal = 1;
  std::snprintf(ctx->fatal_message, sizeof ctx->fatal_message, "%s", message);
}

lpg_context *lpg_lex_get_extra(const lpg_scanner *s) { return s->ctx; }
int64_t lpg_lex_get_lineno(const lpg_scanner *s) { return s->token_line; }
const char *lpg_lex_get_text(const lpg_scanner *s) { return s->near_text; }

int lpg_lex(lpg_value *value, lpg_scanner *s) {
  lpg_context *ctx = s->ctx;
  lpg_token t{};
  int code = scan_token(*s, t);
  value->num[0] = value->num[1] = 0;
  if (code == LPT_FATAL || ctx->fatal) return -1;
  // A number that cannot be converted: status 1427, the value 0 or null.
  if (t.bad && !ctx->status) ctx->status = KLVERR_LP_PARSE;
  switch (code) {
    case LPT_OBJSENSE: value->ival = t.ival; break;
    case LPT_NUMBER: value->num[0] = t.bad ? 0 : t.v1; break;
    case LPT_POINT:
      value->num[0] = t.v1;
      value->num[1] = t.v2;
      break;
    case LPT_NAME:
    case LPT_LABEL: value->text = lpg_strndup(ctx, t.name, (size_t)t.namelen); break;
    case LPT_TERM:
    case LPT_SOS_ENTRY: {
      value->term = nullptr;
      if (t.bad) break;
      auto *term = (lpg_term *)lpg_alloc(ctx, sizeof(lpg_term));
      char *name = term ? lpg_strndup(ctx, t.name, (size_t)t.namelen) : nullptr;
      if (!name) {
        lpg_free(ctx, term);
        break;
      }
      term->coef = t.v1;
      term->name = name;
      term->namelen = t.namelen;
      value->term = term;
      break;
    }
    case LPT_INDICATOR: {
      value->head = nullptr;
      auto *h = (lpg_indicator_head *)lpg_alloc(ctx, sizeof(lpg_indicator_head));
      char *name = h ? lpg_strndup(ctx, t.name, (size_t)t.namelen) : nullptr;
      if (!name) {
        lpg_free(ctx, h);
        break;
      }
      h->name = name;
      h->namelen = t.namelen;
      h->complemented = t.ival;
      h->arrow = t.arrow;
      value->head = h;
      break;
    }
    default: break;
  }
  return code;
}
