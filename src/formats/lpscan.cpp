// LP text: character classes, messages, the line tokenizer with its section
// keywords, the number converter and the reader state's memory.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/numparse.h"
#include "formats/lpread_int.h"
#include "formats/mpsscan.h"
#include "formats/readerdata.h"
#include "util/chanfile.h"

void lpf_init_char_classes(lp_char_class *t) {
  for (int b = 0; b < 256; b++) {
    uint32_t m = 0;
    if (b == 0 || b == '\n' || b == '\f' || b == '\r') m = LPF_C_EOL | LPF_C_DELIM | LPF_C_BLANK;
    else if (b == '\t') m = LPF_C_BLANK | LPF_C_VALID;
    else if (b == ' ') m = LPF_C_BLANK | LPF_C_VALID | LPF_C_DELIM;
    else if (b < 32 || b == 127) m = LPF_C_BLANK;
    else if (b == '\\') m = LPF_C_EOL | LPF_C_DELIM;
    else if (b >= '0' && b <= '9') m = LPF_C_DIGIT | LPF_C_NUMBER | LPF_C_VALID;
    else if (b == 'E' || b == 'e') m = LPF_C_NAME | LPF_C_NUMBER | LPF_C_EXPONENT | LPF_C_VALID;
    else if (b == '.') m = LPF_C_NUMBER | LPF_C_VALID;
    else if (b == '+') m = LPF_C_NUMBER | LPF_C_VALID | LPF_C_SIGN | LPF_C_DELIM;
    else if (b == '-') m = LPF_C_NUMBER | LPF_C_VALID | LPF_C_SIGN | LPF_C_DELIM | LPF_C_ARROW;
    else if (b == '<' || b == '>') m = LPF_C_SENSE | LPF_C_VALID | LPF_C_DELIM | LPF_C_ARROW;
    else if (b == '=') m = LPF_C_SENSE | LPF_C_VALID | LPF_C_DELIM;
    else if (b == ':' || b == '|') m = LPF_C_VALID | LPF_C_DELIM;
    else if (b == '*' || b == '/' || b == '[' || b == ']' || b == '^')
      m = LPF_C_OPERATOR | LPF_C_VALID | LPF_C_DELIM;
    else m = LPF_C_NAME | LPF_C_VALID;  // other printable ASCII and 128-255
    t->c[b] = m;
  }
}

// ---------------------------------------------------------------------------
// Messages

int lpf_err(lpf_reader_state &r, int code, ...) {
  const char *text = error_text(code);
  char fmt[1024];
  snprintf(fmt, sizeof fmt, "KALVO Error %5d: %s.\n", code, text ? text : "Unknown error code");
  va_list ap;
  va_start(ap, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  mps_vprintf(r.env, MPS_CH_ERROR, fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  r.status = -code;
  return -code;
}

void lpf_warn(lpf_reader_state &r, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  mps_vprintf(r.env, MPS_CH_WARNING, fmt, ap);
  va_end(ap);
}

void lpf_prompt(lpf_reader_state &r, const char *text) {
  if (!r.prompt) return;
  msg_puts(r.env, r.prompt, text);
  msg_flush(r.prompt);
}

bool lpf_exponent_like(const lpf_reader_state &r, const char *name) {
  const unsigned char *s = (const unsigned char *)name;
  return (r.cc.c[s[0]] & LPF_C_EXPONENT) && (s[1] == 0 || (r.cc.c[s[1]] & LPF_C_DIGIT));
}

void lpf_name_warning(lpf_reader_state &r, const char *name, bool number_start) {
  if (r.namewarn++ >= 20) return;
  if (number_start || lpf_exponent_like(r, name))
    lpf_warn(r, "Warning, line %lld: '%s' not valid identifier.\n", (long long)r.lineno, name);
  else
    lpf_warn(r, "Warning, line %lld: Name '%s' does not exist.\n", (long long)r.lineno, name);
}

int lpf_finish_names(klvenv *env, nameset *s, const char *kind, const char *first,
                     const char *const *others, int64_t nothers) {
  if (!s || nameset_count(s) <= 0) return 0;
  int st = nameset_fill_placeholders(s, '*', first, others, nothers, env_allocator(env));
  if (!st) st = nameset_warn_duplicates(s, kind, first, others, nothers, env);
  return st;
}

// ---------------------------------------------------------------------------
// Tokenizer

namespace {

bool word_is(const char *w, int64_t n, const char *kw) {
  if ((int64_t)std::strlen(kw) != n) return false;
  for (int64_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)w[i], k = (unsigned char)kw[i];
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    if (c != k) return false;
  }
  return true;
}

// The word is a prefix (of at least min letters) of the lower-case keyword.
bool word_prefix(const char *w, int64_t n, const char *kw, int64_t min) {
  if (n < min || n > (int64_t)std::strlen(kw)) return false;
  for (int64_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)w[i];
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
    if (c != (unsigned char)kw[i]) return false;
  }
  return true;
}

constexpr int TWO_WORD = 1000;

// Token of a first word in the tokenizer state; TWO_WORD + token for the
// first word of a two-word keyword; LPF_LINE for none.
int keyword_of(const char *w, int64_t n, int state) {
  bool all = state == 0 || state == 1 || state == 2;
  bool rows = all || state == 32 || state == 33 || state == 34;
  bool bounds = rows || state == 4;
  bool types = bounds || (state >= 65 && state <= 68);
  bool sos = types || state == 5;
  bool pwl = sos || state == 6;
  bool end = pwl || state == 16;
  if (all && state != 2 && word_prefix(w, n, "minimize", 3)) return LPF_MINIMIZE;
  if (all && word_prefix(w, n, "maximize", 3)) return LPF_MAXIMIZE;
  if (rows) {
    if (word_is(w, n, "ST") || word_is(w, n, "ST.") || word_is(w, n, "S.T") || word_is(w, n, "S.T."))
      return LPF_CONSTRAINTS;
    if (word_is(w, n, "SUCH") || word_is(w, n, "SUBJECT")) return TWO_WORD + LPF_CONSTRAINTS;
    if (word_is(w, n, "USER")) return TWO_WORD + LPF_USERCUTS;
    if (word_is(w, n, "LAZY")) return TWO_WORD + LPF_LAZY;
  }
  if (bounds && word_prefix(w, n, "bounds", 4)) return LPF_BOUNDS;
  if (types) {
    for (const char *k : {"INT", "INTS", "INTEGERS", "INTEGER"})
      if (word_is(w, n, k)) return LPF_INTEGER;
    for (const char *k : {"BIN", "BINS", "BINARIES", "BINARY"})
      if (word_is(w, n, k)) return LPF_BINARY;
    for (const char *k : {"GEN", "GENS", "GENERALS", "GENERAL"})
      if (word_is(w, n, k)) return LPF_GENERAL;
    for (const char *k : {"SEMI", "SEMIS", "SEMI-CONTINUOUS"})
      if (word_is(w, n, k)) return LPF_SEMICONT;
  }
  if (sos && word_is(w, n, "SOS")) return LPF_SOS;
  if (pwl && word_is(w, n, "PWL")) return LPF_PWL;
  if (end && word_is(w, n, "END")) return LPF_END;
  return LPF_LINE;
}

int joined_keyword(const char *w, int64_t n) {
  if (word_is(w, n, "SUCHTHAT") || word_is(w, n, "SUBJECTTO")) return LPF_CONSTRAINTS;
  if (word_is(w, n, "USERCUTS")) return LPF_USERCUTS;
  if (word_is(w, n, "LAZYCONSTRAINTS")) return LPF_LAZY;
  return LPF_LINE;
}

bool starts_end(const char *s) {
  return (s[0] == 'E' || s[0] == 'e') && (s[1] == 'N' || s[1] == 'n') && (s[2] == 'D' || s[2] == 'd');
}

}  // namespace

int lpf_next_line(lpf_reader_state &r, int state, bool keep) {
  char *line = r.buf;
  char *carry = r.buf + LPF_LINE_PART;
  const uint32_t *cc = r.cc.c;
  auto cls = [&](int64_t k) { return cc[(unsigned char)line[k]]; };
  for (;;) {
    int64_t start = 0;
    if (carry[0]) {
      start = (int64_t)strnlen(carry, LPF_LINE_PART - 1);
      std::memmove(line, carry, (size_t)start);
      carry[0] = '\0';
    }
    int64_t count = 0;
    int st = chan_gets(line + start, LPF_LINE_PART - start, &count, r.ch);
    if (st) {
      line[0] = '\0';
      if (st == KLVERR_FILE_IO || st == KLVERR_ENCODING_CONVERSION) lpf_err(r, st);
      else r.status = st;
      return LPF_ERROR;
    }
    if (count < 0) count = 0;
    int64_t len = start + count;
    line[len] = '\0';
    if (len == 0) {
      r.lineno++;
      return LPF_EOF;
    }
    if (line[len - 1] == '\n') {
      r.lineno++;
    } else if (len < LPF_LINE_PART - 1 || count == 0) {
      r.lineno++;  // the last line of the input, without a line end
    } else if (len >= 3 && starts_end(line)) {
      r.lineno++;
    } else {
      int64_t cut = -1;
      for (int64_t k = len - 1; k >= 1 && cut < 0; k--)
        if (cls(k) & LPF_C_SIGN) cut = k;
      if (cut < 0) {
        line[0] = '\0';
        lpf_err(r, KLVERR_NAME_TOO_LONG, (long long)r.lineno + 1);
        return LPF_ERROR;
      }
      std::memcpy(carry, line + cut, (size_t)(len - cut));
      carry[len - cut] = '\0';
      line[cut] = '\0';
    }
    // Leading blanks.
    int64_t p = 0;
    auto skip_blanks = [&]() {
      while ((cls(p) & LPF_C_BLANK) && !(cls(p) & LPF_C_EOL)) {
        if (!(cls(p) & LPF_C_VALID))
          lpf_warn(r, "Warning, line %lld: Unexpected character code %d skipped.\n",
                   (long long)r.lineno, (int)(unsigned char)line[p]);
        p++;
      }
    };
    skip_blanks();
    if (cls(p) & LPF_C_EOL) continue;  // empty line or comment
    // The first word, moved to the start of the buffer.
    int64_t w = 0;
    while (!(cls(p) & (LPF_C_BLANK | LPF_C_EOL))) line[w++] = line[p++];
    int tok = keyword_of(line, w, state);
    bool colon_ended = false;
    if (tok >= TWO_WORD) {
      skip_blanks();
      int64_t first = w;
      while (!(cls(p) & (LPF_C_BLANK | LPF_C_EOL)) && line[p] != ':') line[w++] = line[p++];
      tok = w > first ? joined_keyword(line, w) : LPF_LINE;
      if (line[p] == ':') {
        colon_ended = true;
        p++;
      }
    }
    int64_t kept = 0;
    bool stays = tok == LPF_BOUNDS || tok == LPF_SOS || tok == LPF_PWL || tok == LPF_END ||
                 (tok & 64) != 0;
    if (tok == LPF_LINE) {
      kept = w;
      if (colon_ended) line[kept++] = ':';
    } else if (stays) {
      kept = w;
    }
    int64_t keyword_end = kept;
    while (!(cls(p) & LPF_C_EOL)) {
      if (cls(p) & LPF_C_BLANK) {
        if (!(cls(p) & LPF_C_VALID))
          lpf_warn(r, "Warning, line %lld: Unexpected character code %d skipped.\n",
                   (long long)r.lineno, (int)(unsigned char)line[p]);
        else if (keep)
          line[kept++] = ' ';
        p++;
        continue;
      }
      line[kept++] = line[p++];
    }
    line[kept] = '\0';
    if (stays) {
      for (int64_t k = keyword_end; k < kept; k++)
        if (line[k] != ' ') return LPF_LINE;
      line[0] = '\0';
    }
    return tok;
  }
}

// ---------------------------------------------------------------------------
// Numbers

int lpf_parse_number(lpf_reader_state &r, const char *text, double *value) {
  const uint32_t *cc = r.cc.c;
  const unsigned char *s = (const unsigned char *)text;
  const unsigned char *p = s;
  *value = 0;
  if (!*p) return 0;
  double sign = 1;
  if (*p == '+' || *p == '-') {
    sign = *p == '-' ? -1 : 1;
    p++;
  }
  if (!*p) {
    *value = sign;
    return 0;
  }
  int digits = 0;
  while (cc[*p] & LPF_C_DIGIT) digits++, p++;
  if (*p == '.') {
    p++;
    while (cc[*p] & LPF_C_DIGIT) digits++, p++;
  }
  bool tiny = false;
  if (cc[*p] & LPF_C_EXPONENT) {
    if (digits == 0) return lpf_err(r, KLVERR_BAD_EXPONENT, (long long)r.lineno, text, "started");
    p++;
    if (!*p || !(cc[*p] & LPF_C_NUMBER))
      return lpf_err(r, KLVERR_BAD_EXPONENT, (long long)r.lineno, text, "ended");
    int esign = 1;
    if (*p == '+' || *p == '-') esign = *p++ == '-' ? -1 : 1;
    int64_t ex = 0;
    int ed = 0;
    while (cc[*p] & LPF_C_DIGIT) {
      if (ex < 100000) ex = ex * 10 + (*p - '0');
      ed++, p++;
    }
    if (ed == 0 || *p) return lpf_err(r, KLVERR_BAD_NUMBER, (long long)r.lineno, text);
    if (esign > 0 && ex > 308) return lpf_err(r, KLVERR_BAD_EXPO_RANGE, (long long)r.lineno, text);
    if (esign < 0 && ex > 307) tiny = true;
  } else if (*p) {
    return lpf_err(r, KLVERR_BAD_NUMBER, (long long)r.lineno, text);
  }
  if (digits == 0) return lpf_err(r, KLVERR_BAD_NUMBER, (long long)r.lineno, text);
  if (tiny) return 0;
  const char *end = nullptr;
  int range = 0;
  double v = text_strtod(text, &end, &range);
  if (!std::isfinite(v)) return lpf_err(r, KLVERR_BAD_EXPO_RANGE, (long long)r.lineno, text);
  *value = v;
  return 0;
}

// ---------------------------------------------------------------------------
// Reader state

lpf_triplets *lpf_triplets_create(klvenv *env, int *status) {
  lpf_triplets *t = env_calloc_array<lpf_triplets>(env, 1);
  if (t) {
    t->first = env_alloc_array<int>(env, 20);
    t->second = env_alloc_array<int>(env, 20);
    t->value = env_alloc_array<double>(env, 20);
    t->capacity = 20;
  }
  if (!t || !t->first || !t->second || !t->value) {
    lpf_triplets_free(env, &t);
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  *status = 0;
  return t;
}

void lpf_triplets_free(klvenv *env, lpf_triplets **holder) {
  if (!holder || !*holder) return;
  lpf_triplets *t = *holder;
  env_free_and_null(env, t->first);
  env_free_and_null(env, t->second);
  env_free_and_null(env, t->value);
  env_free(env, t);
  *holder = nullptr;
}

int lpf_sos_lists_create(lpf_reader_state &r) {
  int ncols = nameset_count(r.cols);
  int s = ncols / 5 > 100 ? ncols / 5 : 100;
  int st = 0;
  r.sosnames = nameset_create(r.a, s, 17 * (int64_t)s, 's', 0, &st);
  if (!r.sosnames) return st ? st : KLVERR_NO_MEMORY;
  r.sostype = env_alloc_array<char>(r.env, s);
  r.sosbeg = env_alloc_array<int64_t>(r.env, (int64_t)s + 1);
  r.sosind = env_alloc_array<int>(r.env, 10 * (int64_t)s);
  r.soswt = env_alloc_array<double>(r.env, 10 * (int64_t)s);
  if (!r.sostype || !r.sosbeg || !r.sosind || !r.soswt) return KLVERR_NO_MEMORY;
  r.soscap = s;
  r.sosnzcap = 10 * (int64_t)s;
  r.nsos = 0;
  r.nsosnz = 0;
  return 0;
}

int lpf_reader_open(lpf_reader_state &r, klvenv *env, chan_file *ch, klvchannel *prompt, int interactive) {
  r.env = env;
  r.a = env_allocator(env);
  r.ch = ch;
  r.prompt = prompt;
  r.interactive = interactive;
  r.buf = (char *)env_calloc(env, 2, LPF_LINE_PART);
  if (!r.buf) return KLVERR_NO_MEMORY;
  lpf_init_char_classes(&r.cc);
  lpf_set_default_names(r.rhsname, r.objname);
  return 0;
}

void lpf_reader_close(lpf_reader_state &r) {
  klvenv *env = r.env;
  if (!env) return;
  env_free_and_null(env, r.buf);
  nameset_free(r.a, &r.cols);
  rw_rowtable_free(env, &r.cons);
  rw_rowtable_free(env, &r.ucuts);
  rw_rowtable_free(env, &r.lazy);
  rw_rowtable_free(env, &r.ind);
  lpf_triplets_free(r.env, &r.objq);
  lpf_triplets_free(r.env, &r.rowq);
  rw_qc_store_free(env, &r.qc);
  env_free_and_null(env, r.bounds.col);
  env_free_and_null(env, r.bounds.kind);
  env_free_and_null(env, r.bounds.value);
  env_free_and_null(env, r.types.col);
  env_free_and_null(env, r.types.letter);
  env_free_and_null(env, r.sostype);
  env_free_and_null(env, r.sosbeg);
  env_free_and_null(env, r.sosind);
  env_free_and_null(env, r.soswt);
  nameset_free(r.a, &r.sosnames);
  lpf_pwl_free(env, &r.pwl);
}
