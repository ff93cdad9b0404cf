// LP sections after the rows: bounds, variable types, special ordered sets
// and piecewise-linear definitions.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/lpread_int.h"

namespace {

bool ends_bounds(int tok) {
  return tok == LPF_ERROR || (tok & 64) || tok == LPF_SOS || tok == LPF_PWL || tok == LPF_END ||
         tok == LPF_EOF;
}

template <class T> bool regrow(klvenv *env, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  T *q = (T *)(p ? env_realloc(env, p, (size_t)n * sizeof(T)) : env_alloc(env, (size_t)n * sizeof(T)));
  if (!q) return false;
  p = q;
  return true;
}

// Room for need more bound statements: 2n + 1 while n is at most 59,999,
// else n + 60,000, never beyond the size cap (KLVERR_LIMITS_TOO_BIG).
int lpf_grow_bounds(klvenv *env, lpf_bound_record &b, int64_t need) {
  if (b.count + need <= b.capacity) return 0;
  constexpr int64_t cap_limit = 1152921504599999999LL;
  int64_t n = b.capacity;
  int64_t grown = n <= 59999 ? 2 * n + 1 : n + 60000;
  if (grown < b.count + need) grown = b.count + need;
  if (grown > cap_limit) return KLVERR_LIMITS_TOO_BIG;
  if (!regrow(env, b.col, grown) || !regrow(env, b.kind, grown) || !regrow(env, b.value, grown))
    return KLVERR_NO_MEMORY;
  b.capacity = grown;
  return 0;
}

void store_bound(lpf_reader_state &r, int col, char kind, double v) {
  r.bounds.col[r.bounds.count] = col;
  r.bounds.kind[r.bounds.count] = kind;
  r.bounds.value[r.bounds.count] = v;
  r.bounds.count++;
}

bool ci_equal(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == 0 && *b == 0;
}

// A bound value: an optional sign, then INF / INFINITY or a number.
int bound_value(lpf_reader_state &r, char *text, double *v) {
  const char *s = text;
  double sgn = 1;
  if (*s == '+' || *s == '-') sgn = *s++ == '-' ? -1 : 1;
  if (ci_equal(s, "INF") || ci_equal(s, "INFINITY")) {
    *v = sgn * 1e20;
    return 0;
  }
  return lpf_parse_number(r, text, v);
}

// Sense at s: 'L', 'G' or 'E' and the bytes it takes.
int sense_at(const char *s, char *kind) {
  if (s[0] == '=' && s[1] == '<') return *kind = 'L', 2;
  if (s[0] == '=' && s[1] == '>') return *kind = 'G', 2;
  if (s[0] == '=') return *kind = 'E', 1;
  if (s[0] == '<') return *kind = 'L', s[1] == '=' ? 2 : 1;
  return *kind = 'G', s[1] == '=' ? 2 : 1;
}

int64_t next_sense(const lpf_reader_state &r, const char *s, int64_t k) {
  while (s[k] && !(r.cc.c[(unsigned char)s[k]] & LPF_C_SENSE)) k++;
  return k;
}

// One bound line without blanks: 1 when stored, else 0 (status set on errors).
int lpf_parse_bound(lpf_reader_state &r, char *L) {
  const uint32_t *cc = r.cc.c;
  int64_t len = (int64_t)std::strlen(L);
  if (cc[(unsigned char)L[0]] & LPF_C_NAME) {
    int64_t k = next_sense(r, L, 0);
    if (!L[k]) {
      if (len >= 4 && ci_equal(L + len - 4, "FREE")) {
        char saved = L[len - 4];
        L[len - 4] = 0;
        int col = nameset_find(r.cols, L);
        if (col < 0) lpf_name_warning(r, L, false);
        L[len - 4] = saved;
        if (col < 0) return 0;
        int st = lpf_grow_bounds(r.env, r.bounds, 2);
        if (st) return r.status = st, 0;
        store_bound(r, col, 'L', -1e20);
        store_bound(r, col, 'U', 1e20);
        return 1;
      }
      lpf_err(r, KLVERR_NO_BOUND_SENSE, (long long)r.lineno);
      return 0;
    }
    char saved = L[k];
    L[k] = 0;
    int col = nameset_find(r.cols, L);
    if (col < 0) lpf_name_warning(r, L, false);
    L[k] = saved;
    if (col < 0) return 0;
    char s;
    k += sense_at(L + k, &s);
    if (!L[k]) {
      lpf_err(r, KLVERR_NO_NUMBER_BOUND, (long long)r.lineno);
      return 0;
    }
    double v = 0;
    if (bound_value(r, L + k, &v)) return 0;
    int st = lpf_grow_bounds(r.env, r.bounds, 1);
    if (st) return r.status = st, 0;
    store_bound(r, col, s == 'L' ? 'U' : s == 'G' ? 'L' : 'B', v);
    return 1;
  }
  if (cc[(unsigned char)L[0]] & LPF_C_NUMBER) {
    int64_t k = next_sense(r, L, 0);
    char saved = L[k];
    L[k] = 0;
    double v1 = 0;
    int st = bound_value(r, L, &v1);
    L[k] = saved;
    if (st) return 0;
    if (!L[k]) {
      lpf_err(r, KLVERR_BAD_BOUND_SENSE, (long long)r.lineno);
      return 0;
    }
    char s1;
    k += sense_at(L + k, &s1);
    int64_t n0 = k, n1 = next_sense(r, L, k);
    saved = L[n1];
    L[n1] = 0;
    int col = nameset_find(r.cols, L + n0);
    if (col < 0) lpf_name_warning(r, L + n0, false);
    L[n1] = saved;
    if (col < 0) return 0;
    double v2 = 0;
    char s2 = 0;
    if (L[n1]) {
      k = n1 + sense_at(L + n1, &s2);
      if (s2 != s1) lpf_warn(r, "Warning, line %lld: Possible sense conflict.\n", (long long)r.lineno);
      if (!L[k]) {
        lpf_err(r, KLVERR_NO_NUMBER_BOUND, (long long)r.lineno);
        return 0;
      }
      if (bound_value(r, L + k, &v2)) return 0;
    }
    st = lpf_grow_bounds(r.env, r.bounds, 2);
    if (st) return r.status = st, 0;
    store_bound(r, col, s1 == 'L' ? 'L' : s1 == 'G' ? 'U' : 'B', v1);
    if (s2) store_bound(r, col, s2 == 'L' ? 'U' : s2 == 'G' ? 'L' : 'B', v2);
    return 1;
  }
  lpf_err(r, KLVERR_NO_NUMBER_BOUND, (long long)r.lineno);
  return 0;
}

}  // namespace

int lpf_read_bounds(lpf_reader_state &r) {
  int tok = LPF_LINE;
  if (!r.buf[0]) tok = lpf_next_line(r, 65, false);
  while (!ends_bounds(tok)) {
    if (!lpf_parse_bound(r, r.buf) && r.status) {
      if (!r.interactive || r.status == KLVERR_NO_MEMORY) return LPF_ERROR;
      lpf_prompt(r, "Please reenter last line:\n");
      r.status = 0;
    }
    tok = lpf_next_line(r, 65, false);
  }
  return tok;
}

int lpf_read_types(lpf_reader_state &r, int opening) {
  char letter = 'I';
  auto letter_of = [&](int tok) {
    letter = tok == LPF_BINARY ? 'B' : tok == LPF_GENERAL ? 'G' : tok == LPF_SEMICONT ? 'S' : 'I';
  };
  letter_of(opening);
  int tok = LPF_LINE;
  for (;;) {
    if (!r.buf[0]) {
      tok = lpf_next_line(r, 65, true);
      if (tok == LPF_ERROR || tok == LPF_END || tok == LPF_EOF || tok == LPF_SOS || tok == LPF_PWL)
        return tok;
      if (tok & 64) {
        letter_of(tok);
        continue;
      }
    }
    char *p = r.buf;
    while (*p && !r.status) {
      while (*p == ' ') p++;
      if (!*p) break;
      char *w = p;
      while (*p && *p != ' ') p++;
      char saved = *p;
      *p = 0;
      int col = nameset_find(r.cols, w);
      if (col < 0) {
        lpf_name_warning(r, w, (r.cc.c[(unsigned char)w[0]] & LPF_C_NUMBER) &&
                                   !(r.cc.c[(unsigned char)w[0]] & LPF_C_NAME));
      } else {
        if (r.types.count >= r.types.capacity) {
          if (r.types.capacity >= 2147483647) {
            r.status = KLVERR_LIMITS_TOO_BIG;
          } else {
            int64_t cap = r.types.capacity;
            int64_t grown = cap < 60000 ? 2 * cap : cap + 60000;
            if (grown <= r.types.capacity) grown = r.types.capacity + 1;
            if (grown > 2147483647) grown = 2147483647;
            if (!regrow(r.env, r.types.col, grown) || !regrow(r.env, r.types.letter, grown))
              r.status = KLVERR_NO_MEMORY;
            else r.types.capacity = (int)grown;
          }
        }
        if (!r.status) {
          r.types.col[r.types.count] = col;
          r.types.letter[r.types.count] = letter;
          r.types.count++;
        }
      }
      *p = saved;
    }
    if (r.status) {
      if (!r.interactive || r.status == KLVERR_NO_MEMORY) return LPF_ERROR;
      lpf_prompt(r, "Please reenter last line:\n");
      r.status = 0;
    }
    r.buf[0] = 0;
  }
}

// ---------------------------------------------------------------------------
// SOS

namespace {

enum sos_kind { SOS_EOL = 1, SOS_COLON = 2, SOS_DCOLON = 3, SOS_TYPE = 4, SOS_WORD = 5 };

int lpf_sos_token(const lpf_reader_state &r, char *L, int64_t *start, int64_t *cursor) {
  const uint32_t *cc = r.cc.c;
  auto cls = [&](int64_t k) { return cc[(unsigned char)L[k]]; };
  int64_t p = *cursor;
  while (L[p] == ' ') p++;
  if (cls(p) & LPF_C_EOL) {
    *start = *cursor = p;
    return SOS_EOL;
  }
  if ((cls(p) & LPF_C_SIGN) && L[p + 1] == ' ') {
    int64_t q = p + 1;
    while (L[q] == ' ') q++;
    L[q - 1] = L[p];
    L[p] = ' ';
    p = q - 1;
  }
  *start = p;
  int64_t k = p;
  if (cls(k) & LPF_C_SIGN) k++;
  if (L[k] == ':') {
    if (L[k + 1] == ':') {
      *cursor = k + 2;
      return SOS_DCOLON;
    }
    *cursor = k + 1;
    return SOS_COLON;
  }
  int64_t e = k;
  while (!(cls(e) & LPF_C_DELIM) && L[e] != ' ') e++;
  if (e == p && e == k) {
    *cursor = e + 1;
    return SOS_WORD;
  }
  if (L[e] == '+' || L[e] == '-') {
    while (cls(e) & LPF_C_NUMBER) e++;
  }
  *cursor = e;
  if (e - p == 2 && (L[p] == 'S' || L[p] == 's') && (L[p + 1] == '1' || L[p + 1] == '2')) return SOS_TYPE;
  return SOS_WORD;
}

int add_set(lpf_reader_state &r, char type, const char *name) {
  if (r.nsos + 1 >= r.soscap) {
    int64_t cap = (int64_t)r.soscap * 2 > r.soscap + 16 ? (int64_t)r.soscap * 2 : r.soscap + 16;
    if (cap > 2100000000) return KLVERR_LIMITS_TOO_BIG;
    if (!regrow(r.env, r.sostype, cap) || !regrow(r.env, r.sosbeg, cap + 1)) return KLVERR_NO_MEMORY;
    r.soscap = (int)cap;
  }
  const char *nm = name ? name : LPF_PLACEHOLDER;
  int st = nameset_add(r.a, r.sosnames, 1, &nm);
  if (st) return st;
  r.sostype[r.nsos] = type;
  r.sosbeg[r.nsos] = r.nsosnz;
  r.nsos++;
  return 0;
}

int add_member(lpf_reader_state &r, int col) {
  if (r.nsosnz >= r.sosnzcap) {
    int64_t cap = r.sosnzcap * 2 > r.sosnzcap + 128 ? r.sosnzcap * 2 : r.sosnzcap + 128;
    if (!regrow(r.env, r.sosind, cap) || !regrow(r.env, r.soswt, cap)) return KLVERR_NO_MEMORY;
    r.sosnzcap = cap;
  }
  r.sosind[r.nsosnz] = col;
  r.soswt[r.nsosnz] = 0;
  r.nsosnz++;
  return 0;
}

}  // namespace

int lpf_read_sos(lpf_reader_state &r) {
  enum { EXPECT_NAME, AFTER_MEMBER, EXPECT_WEIGHT };
  enum { ITEM_NONE, ITEM_HEADER, ITEM_MEMBER, ITEM_COLON, ITEM_WEIGHT };
  int expect = EXPECT_NAME;
  int last = ITEM_NONE;
  bool skipped = false;  // the last member was unknown
  int tok = LPF_LINE;
  int state = 16;
  if (!r.buf[0]) {
    tok = lpf_next_line(r, state, true);
    if (tok == LPF_ERROR || tok == LPF_END || tok == LPF_EOF) return tok;
  }
  state = 6;
  for (;;) {
    int sets_at_line = r.nsos;
    int64_t members_at_line = r.nsosnz;
    int names_at_line = nameset_count(r.sosnames);
    int expect_at_line = expect;
    bool skipped_at_line = skipped;
    int last_at_line = last;
    bool test_header = last == ITEM_NONE || last == ITEM_MEMBER || last == ITEM_WEIGHT;
    char *L = r.buf;
    int64_t cur = 0, s0 = 0;
    if (test_header) {
      int64_t c = 0, st1 = 0, st2 = 0, st3 = 0, st4 = 0;
      int k1 = lpf_sos_token(r, L, &st1, &c);
      int k2 = k1 == SOS_EOL ? SOS_EOL : lpf_sos_token(r, L, &st2, &c);
      int64_t after2 = c;
      if (k1 == SOS_TYPE && k2 == SOS_DCOLON) {
        int st = add_set(r, L[st1 + 1], nullptr);
        if (st) return r.status = st, LPF_ERROR;
        cur = after2;
        expect = EXPECT_NAME;
        last = ITEM_HEADER;
      } else if ((k1 == SOS_TYPE || k1 == SOS_WORD) && k2 == SOS_COLON) {
        int k3 = lpf_sos_token(r, L, &st3, &c);
        int k4 = k3 == SOS_TYPE ? lpf_sos_token(r, L, &st4, &c) : SOS_EOL;
        if (k3 == SOS_TYPE && k4 == SOS_DCOLON) {
          char type = L[st3 + 1];
          int64_t e1 = st1;
          while (!(r.cc.c[(unsigned char)L[e1]] & LPF_C_DELIM) && L[e1] != ' ') e1++;
          char saved = L[e1];
          L[e1] = 0;
          int st = add_set(r, type, L + st1);
          L[e1] = saved;
          if (st) return r.status = st, LPF_ERROR;
          cur = c;
          expect = EXPECT_NAME;
          last = ITEM_HEADER;
        }
      }
    }
    // Members and weights.
    for (;;) {
      int k = lpf_sos_token(r, L, &s0, &cur);
      if (k == SOS_EOL) break;
      if (expect == EXPECT_WEIGHT) {
        char saved = L[cur];
        L[cur] = 0;
        const char *w = L + s0;
        bool lone = w[1] == 0 && (r.cc.c[(unsigned char)w[0]] & (LPF_C_SIGN | LPF_C_SENSE));
        double v = 0;
        if (lone) lpf_err(r, KLVERR_BAD_NUMBER, (long long)r.lineno, w);
        else lpf_parse_number(r, w, &v);
        L[cur] = saved;
        if (r.status) break;
        if (!skipped && r.nsosnz > 0) r.soswt[r.nsosnz - 1] = v;
        expect = EXPECT_NAME;
        last = ITEM_WEIGHT;
        continue;
      }
      if (expect == AFTER_MEMBER && k == SOS_COLON) {
        expect = EXPECT_WEIGHT;
        last = ITEM_COLON;
        continue;
      }
      // A member name.
      if (!(r.cc.c[(unsigned char)L[s0]] & LPF_C_NAME) || k == SOS_COLON || k == SOS_DCOLON) {
        lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)(unsigned char)L[s0]);
        break;
      }
      char saved = L[cur];
      L[cur] = 0;
      int col = nameset_find(r.cols, L + s0);
      if (col < 0) lpf_name_warning(r, L + s0, false);
      L[cur] = saved;
      skipped = col < 0;
      if (!skipped && r.nsos == 0) {
        lpf_warn(r, "Warning, line %lld: Member before the first set header ignored.\n",
                 (long long)r.lineno);
        skipped = true;
      }
      if (!skipped) {
        int st = add_member(r, col);
        if (st) {
          r.status = st;
          break;
        }
      }
      expect = AFTER_MEMBER;
      last = ITEM_MEMBER;
    }
    if (r.status) {
      r.nsos = sets_at_line;
      r.nsosnz = members_at_line;
      nameset_truncate(r.sosnames, names_at_line);
      if (!r.interactive || r.status == KLVERR_NO_MEMORY) return LPF_ERROR;
      lpf_prompt(r, "Please reenter last line:\n");
      r.status = 0;
      expect = expect_at_line;
      skipped = skipped_at_line;
      last = last_at_line;
    }
    tok = lpf_next_line(r, state, true);
    if (tok == LPF_ERROR || tok == LPF_END || tok == LPF_EOF || tok == LPF_PWL) return tok;
  }
}

// ---------------------------------------------------------------------------
// PWL

namespace {

struct pwl_cursor {
  lpf_reader_state &r;
  int64_t p = 0;
  int kind = LPF_LINE;  // LPF_LINE, or LPF_END / LPF_EOF when the input ended
  uint32_t cls() const { return r.cc.c[(unsigned char)r.buf[p]]; }
  bool eol() const { return (cls() & LPF_C_EOL) != 0; }
  void blanks() {
    while ((cls() & LPF_C_BLANK) && !eol()) p++;
  }
  // Skips blanks and line ends; false (with the status set) at the end of a
  // definition's input.
  bool skip() {
    blanks();
    while (eol()) {
      kind = lpf_next_line(r, 16, true);
      p = 0;
      if (kind == LPF_ERROR) return false;
      if (kind != LPF_LINE) {
        r.status = KLVERR_ILL_DEFINED_PWL;
        return false;
      }
      blanks();
    }
    return true;
  }
};

// A name token at the cursor (after skipping); its kept text in r.name.
bool lpf_next_pwl_token(pwl_cursor &c) {
  lpf_reader_state &r = c.r;
  if (!(c.cls() & LPF_C_NAME)) {
    lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)(unsigned char)r.buf[c.p]);
    return false;
  }
  int64_t e = c.p;
  while (!(r.cc.c[(unsigned char)r.buf[e]] & LPF_C_DELIM) && r.buf[e] != ' ' && r.buf[e] != '\t') e++;
  int64_t n = e - c.p;
  if (n > LPF_NAME_ROW_MAX) {
    n = LPF_NAME_ROW_MAX;
    while (n > 0 && ((unsigned char)r.buf[c.p + n] & 0xC0) == 0x80) n--;
  }
  std::memcpy(r.name, r.buf + c.p, (size_t)n);
  r.name[n] = 0;
  if (n < e - c.p) lpf_warn(r, "Warning, line %lld: '%s' truncated.\n", (long long)r.lineno, r.name);
  c.p = e;
  return true;
}

bool pwl_number(pwl_cursor &c, double *v) {
  lpf_reader_state &r = c.r;
  if (!c.skip()) return false;
  int64_t e = c.p;
  while (r.cc.c[(unsigned char)r.buf[e]] & LPF_C_NUMBER) e++;
  if (e - 1 > c.p && (r.cc.c[(unsigned char)r.buf[e - 1]] & LPF_C_EXPONENT) &&
      !(r.cc.c[(unsigned char)r.buf[e]] & LPF_C_EOL))
    e--;
  if (e == c.p) {
    lpf_err(r, KLVERR_BAD_NUMBER, (long long)r.lineno, r.buf + c.p);
    return false;
  }
  char saved = r.buf[e];
  r.buf[e] = 0;
  int st = lpf_parse_number(r, r.buf + c.p, v);
  r.buf[e] = saved;
  c.p = e;
  return st == 0;
}

bool pwl_expect(pwl_cursor &c, char ch) {
  if (!c.skip()) return false;
  if (c.r.buf[c.p] != ch) {
    c.r.status = KLVERR_ILL_DEFINED_PWL;
    return false;
  }
  c.p++;
  return true;
}

// One definition from the cursor; 0 or a status.  *done at the end of input.
int lpf_parse_pwl(pwl_cursor &c, bool *done) {
  lpf_reader_state &r = c.r;
  lpf_pwl_store *s = r.pwl;
  *done = false;
  c.blanks();
  while (c.eol()) {
    c.kind = lpf_next_line(r, 16, true);
    c.p = 0;
    if (c.kind == LPF_ERROR) return r.status;
    if (c.kind != LPF_LINE) {
      *done = true;
      return 0;
    }
    c.blanks();
  }
  if (s->count + 1 >= s->defcap) {
    int st = 0;
    lpf_pwl_grow_defs(r.env, s, &st);
    if (st) return r.status = st;
  }
  if (!lpf_next_pwl_token(c)) return r.status;
  if (!c.skip()) return r.status;
  const char *nm = LPF_PLACEHOLDER;
  char first[256];
  std::memcpy(first, r.name, sizeof first);
  if (r.buf[c.p] == ':') {
    c.p++;
    nm = first;
    if (!c.skip() || !lpf_next_pwl_token(c)) return r.status ? r.status : (r.status = KLVERR_ILL_DEFINED_PWL);
  }
  int st = nameset_add(r.a, s->names, 1, &nm);
  if (st) return r.status = st;
  int y = nameset_find(r.cols, r.name);
  if (y < 0) return lpf_err(r, KLVERR_BAD_ID, (long long)r.lineno, r.name);
  if (!pwl_expect(c, '=')) return r.status;
  if (!c.skip() || !lpf_next_pwl_token(c)) return r.status ? r.status : (r.status = KLVERR_ILL_DEFINED_PWL);
  int x = nameset_find(r.cols, r.name);
  if (x < 0) return lpf_err(r, KLVERR_BAD_ID, (long long)r.lineno, r.name);
  double pre = 0, post = 0;
  if (!pwl_number(c, &pre)) return r.status;
  int64_t npts = 0;
  for (;;) {
    if (!c.skip()) return r.status;
    if (r.buf[c.p] != '(') break;
    c.p++;
    double px = 0, py = 0;
    if (!pwl_number(c, &px) || !pwl_expect(c, ',') || !pwl_number(c, &py) || !pwl_expect(c, ')'))
      return r.status ? r.status : (r.status = KLVERR_ILL_DEFINED_PWL);
    if (s->points + 1 >= s->pointcap) {
      lpf_pwl_grow_points(r.env, s, &st);
      if (st) return r.status = st;
    }
    s->x[s->points] = px;
    s->y[s->points] = py;
    s->points++;
    npts++;
  }
  if (npts == 0) return r.status = KLVERR_ILL_DEFINED_PWL;
  if (!pwl_number(c, &post)) return r.status;
  c.blanks();
  if (!c.eol()) {
    lpf_err(r, KLVERR_BAD_CHAR);
    lpf_warn(r,
             "      line %lld: Unexpected character after the definition\n"
             "                 of a piecewise linear constraint.\n",
             (long long)r.lineno);
    return r.status;
  }
  s->xcol[s->count] = x;
  s->ycol[s->count] = y;
  s->preslope[s->count] = pre;
  s->postslope[s->count] = post;
  s->count++;
  s->begin[s->count] = s->points;
  return 0;
}

}  // namespace

int lpf_read_pwl(lpf_reader_state &r) {
  pwl_cursor c{r};
  c.p = 0;
  // The line after the keyword is read by the first definition.
  for (;;) {
    int names = nameset_count(r.pwl->names);
    int64_t points = r.pwl->points;
    bool done = false;
    int st = lpf_parse_pwl(c, &done);
    if (st) {
      if (!r.interactive || st == KLVERR_NO_MEMORY) return LPF_ERROR;
      if (st > 0) lpf_err(r, st);
      lpf_prompt(r, "Please reenter last line:\n");
      r.status = 0;
      nameset_truncate(r.pwl->names, names);
      r.pwl->points = points;
      r.buf[c.p] = 0;
      continue;
    }
    if (done) return c.kind;
  }
}
