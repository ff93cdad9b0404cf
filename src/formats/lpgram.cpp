// The grammar-driven LP reader: a recursive-descent parser over the tokens
// of lpgscan.cpp with one token of lookahead.  It accepts the stricter form
// of the LP format (fixed section order, line feeds ending statements, END
// required), builds its tables while it parses and hands the problem over in
// the reader problem data, as the hand-written reader does.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/lpfile.h"
#include "formats/lpgram_int.h"
#include "formats/mpsscan.h"
#include "formats/readerdata.h"
#include "util/check.h"

namespace {

constexpr double INF = 1e20;
constexpr int64_t SIZE_CAP = 1152921504599999999LL;

// A growable array of the environment's allocator (growth 1.2 n + 100).
template <class T> struct gvec {
  klvenv *env;
  T *p = nullptr;
  int64_t n = 0, cap = 0;
  explicit gvec(klvenv *e) : env(e) {}
  ~gvec() { env_free(env, p); }
  gvec(const gvec &) = delete;
  gvec &operator=(const gvec &) = delete;
  int push(const T &v) {
    if (n >= cap) {
      double want = 1.2 * (double)cap + 100;
      int64_t c = want > 2147483647.0 ? 2147483647 : (int64_t)want;
      if (c <= cap) return KLVERR_LIMITS_TOO_BIG;
      T *q = (T *)(p ? env_realloc(env, p, (size_t)c * sizeof(T)) : env_alloc(env, (size_t)c * sizeof(T)));
      if (!q) return KLVERR_NO_MEMORY;
      p = q;
      cap = c;
    }
    p[n++] = v;
    return 0;
  }
  T &operator[](int64_t i) { return p[i]; }
};

struct term {
  int col;
  double val;
};
struct qterm {
  int a, b;
  double val;
};
struct point {
  double x, y;
};

// An owned copy of a text of the environment's allocator.
struct owned_text {
  klvenv *env;
  char *p = nullptr;
  explicit owned_text(klvenv *e) : env(e) {}
  ~owned_text() { env_free(env, p); }
  owned_text(const owned_text &) = delete;
  owned_text &operator=(const owned_text &) = delete;
  int set(const char *s, int64_t n) {
    env_free_and_null(env, p);
    if (!s) return 0;
    p = env_alloc_array<char>(env, n + 1);
    if (!p) return KLVERR_NO_MEMORY;
    std::memcpy(p, s, (size_t)n);
    p[n] = 0;
    return 0;
  }
  char *take() {
    char *q = p;
    p = nullptr;
    return q;
  }
};

struct parser {
  klvenv *env;
  mem_allocator *a;
  lpg_scanner sc{};
  lpg_token t{};
  int status = 0;  // negative: reported
  int rowkind = -1;
  nameset *cols = nullptr;
  gvec<double> obj, lb, ub;
  gvec<char> type;
  gvec<term> terms;
  gvec<qterm> quad, objq;
  gvec<point> points;
  rw_row_block *cons = nullptr, *ucuts = nullptr, *lazy = nullptr, *ind = nullptr, *sos = nullptr;
  rw_qc_store *qc = nullptr;
  lpf_pwl_store *pwl = nullptr;
  owned_text pending, objname;
  int objsense = 1;
  double objconst = 0;

  explicit parser(klvenv *e)
      : env(e), a(env_allocator(e)), obj(e), lb(e), ub(e), type(e), terms(e), quad(e), objq(e),
        points(e), pending(e), objname(e) {}
  ~parser() {
    lpg_scan_free(sc);
    nameset_free(a, &cols);
    for (rw_row_block **b : {&cons, &ucuts, &lazy, &ind, &sos}) rw_rowblock_free(env, b);
    rw_qc_store_free(env, &qc);
    lpf_pwl_free(env, &pwl);
  }

  // --- messages and tokens ---------------------------------------------
  int syntax_error() {
    if (status) return status;
    if (t.code == LPT_FATAL || sc.fatal) return status = KLVERR_NO_MEMORY;
    const char *text = error_text(KLVERR_LP_PARSE);
    char fmt[256];
    std::snprintf(fmt, sizeof fmt, "KALVO Error %5d: %s.\n", KLVERR_LP_PARSE, text ? text : "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    mps_printf(env, MPS_CH_ERROR, fmt, (int)std::min<int64_t>(t.line, INT_MAX), t.near_text);
#pragma GCC diagnostic pop
    return status = -KLVERR_LP_PARSE;
  }
  int line_error(int code, int64_t line) {
    const char *text = error_text(code);
    char fmt[256];
    std::snprintf(fmt, sizeof fmt, "KALVO Error %5d: %s.\n", code, text ? text : "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    mps_printf(env, MPS_CH_ERROR, fmt, (long long)line);
#pragma GCC diagnostic pop
    return status = -code;
  }
  int fail(int st) { return status = st; }
  int next() {
    lpg_scan_next(sc, t);
    if (t.code == LPT_FATAL) return status = KLVERR_NO_MEMORY;
    if (sc.read_status) return status = sc.read_status;
    if (t.bad) return syntax_error();
    return 0;
  }
  bool is(int code) const { return t.code == code; }
  bool is_sign() const { return t.code == LPT_PLUS || t.code == LPT_MINUS; }
  bool is_sense() const { return t.code == LPT_LE || t.code == LPT_GE || t.code == LPT_EQ; }
  int expect(int code) { return is(code) ? next() : syntax_error(); }
  // One or more line feeds.
  int newlines() {
    if (!is(LPT_NEWLINE)) return syntax_error();
    while (is(LPT_NEWLINE))
      if (next()) return status;
    return 0;
  }
  // A sign with the line feeds after it: +1 or -1 in *s.
  int sign(double *s) {
    *s = is(LPT_MINUS) ? -1 : 1;
    if (next()) return status;
    while (is(LPT_NEWLINE))
      if (next()) return status;
    return 0;
  }

  // --- columns ---------------------------------------------------------
  int column(const char *name, int *j) {
    int st = 0;
    *j = nameset_find_or_add(a, cols, name, &st);
    if (*j < 0) return fail(st ? st : KLVERR_NO_MEMORY);
    while (obj.n <= *j) {
      if ((st = obj.push(0)) || (st = lb.push(0)) || (st = ub.push(INF)) || (st = type.push('C')))
        return fail(st);
    }
    return 0;
  }

  // A column named in the bounds section; a name met there for the first
  // time (often a misspelling) still becomes a column, with a warning.
  int bound_column(int *j) {
    int before = nameset_count(cols);
    if (column(t.name, j)) return status;
    if (*j >= before)
      mps_printf(env, MPS_CH_WARNING, "Warning, line %lld: Bound on '%s' creates a new variable.\n",
                 (long long)t.line, t.name);
    return 0;
  }

  // A name or a term: its column and coefficient.
  int linear_term(int *col, double *coef) {
    if (!is(LPT_NAME) && !is(LPT_TERM)) return syntax_error();
    *coef = is(LPT_TERM) ? t.v1 : 1.0;
    if (column(t.name, col)) return status;
    return next();
  }
  int add_term(int col, double v) {
    if (v == 0) return 0;
    int st = terms.push({col, v});
    return st ? fail(st) : 0;
  }

  // --- expressions -----------------------------------------------------
  // Quadratic terms up to and with the closing bracket.
  int bracket(bool objective) {
    if (next()) return status;  // "["
    bool first = true;
    for (;;) {
      if (is(LPT_RBRACKET) || (objective && is(LPT_RBRACKET_HALF))) return next();
      if (is(LPT_NEWLINE) && !first) {
        if (next()) return status;
        continue;
      }
      double s = 1;
      if (is_sign()) {
        if (sign(&s)) return status;
      } else if (!first) {
        return syntax_error();
      }
      first = false;
      int c1 = 0, c2 = 0;
      double v1 = 0, v2 = 1;
      if (linear_term(&c1, &v1)) return status;
      if (is(LPT_TIMES)) {
        if (next() || linear_term(&c2, &v2)) return status;
      } else if (is(LPT_SQUARE)) {
        c2 = c1;
        if (next()) return status;
      } else {
        return syntax_error();
      }
      double v = s * v1 * v2;
      if (v != 0) {
        int st = quad.push({c1, c2, v});
        if (st) return fail(st);
      }
    }
  }

  // Linear terms after an optional leading sign; stops at the first token
  // that does not continue the expression, or at a sign that is followed by
  // a number or "[" (*held then holds that sign).
  int linear_expr(double *held, bool *has_held) {
    *has_held = false;
    bool first = true;
    for (;;) {
      if (is(LPT_NEWLINE) && !first) {
        if (next()) return status;
        continue;
      }
      double s = 1;
      if (is_sign()) {
        if (sign(&s)) return status;
        if (first && is(LPT_LBRACKET)) return syntax_error();  // a bracket follows terms
        if (is(LPT_NUMBER) || is(LPT_LBRACKET)) {
          *held = s;
          *has_held = true;
          return 0;
        }
      } else if (!first) {
        return 0;
      }
      int col = 0;
      double v = 0;
      if (linear_term(&col, &v) || add_term(col, s * v)) return status;
      first = false;
    }
  }

  // --- objective -------------------------------------------------------
  int signed_constant(double s) {
    if (!is(LPT_NUMBER)) return syntax_error();
    objconst = s * t.v1;
    if (next()) return status;
    return newlines();
  }
  int objective() {
    objsense = t.ival;
    if (next()) return status;
    bool body = false;
    if (is(LPT_LABEL)) {
      if (pending.set(t.name, t.namelen)) return fail(KLVERR_NO_MEMORY);
      if (next()) return status;
      body = true;
    }
    if (is(LPT_NAME) || is(LPT_TERM) || is_sign() || is(LPT_NUMBER) || is(LPT_LBRACKET)) {
      body = true;
      if (is(LPT_NUMBER)) {
        if (signed_constant(1)) return status;
      } else if (is(LPT_LBRACKET)) {
        if (bracket(true)) return status;
        if (is_sign()) {
          double s = 1;
          if (sign(&s) || signed_constant(s)) return status;
        }
      } else {
        double s = 1;
        bool held = false;
        if (linear_expr(&s, &held)) return status;
        if (held && is(LPT_NUMBER)) {
          if (signed_constant(s)) return status;
        } else if (held) {  // "[" after a sign
          int64_t q0 = quad.n;
          if (bracket(true)) return status;
          if (s < 0)
            for (int64_t k = q0; k < quad.n; k++) quad[k].val = -quad[k].val;
          if (is_sign()) {
            double c = 1;
            if (sign(&c) || signed_constant(c)) return status;
          }
        }
      }
    }
    if (!body) return 0;
    // The end of the objective: its name, coefficients and quadratic part.
    if (pending.p) objname.p = pending.take();
    for (int64_t k = 0; k < terms.n; k++) obj[terms[k].col] += terms[k].val;
    terms.n = 0;
    for (int64_t k = 0; k < quad.n; k++) {
      int st = objq.push(quad[k]);
      if (st) return fail(st);
    }
    quad.n = 0;
    return 0;
  }

  // --- constraints -----------------------------------------------------
  int table_row(rw_row_block *b, char sense, double rhs, int indcol, int arrow) {
    int st = 0;
    if (b->rows >= b->rowspace && (st = rw_rowblock_grow_rows(env, b))) return fail(st);
    for (int64_t k = 0; k < terms.n; k++) {
      if (b->nnz >= b->nzspace && (st = rw_rowblock_grow_nz(env, b, nullptr, nullptr))) return fail(st);
      b->ind[b->nnz] = terms[k].col;
      b->val[b->nnz++] = terms[k].val;
    }
    int i = b->rows;
    if (b->kind == RW_ROWS_SETS) {
      b->settype[i] = sense;
    } else {
      b->sense[i] = sense;
      b->rhs[i] = rhs;
    }
    if (b->kind == RW_ROWS_INDICATOR) {
      b->indvar[i] = indcol;
      b->indtype[i] = arrow;
      b->indval[i] = 0;
    }
    b->rows++;
    b->beg[b->rows] = b->nnz;
    const char *nm = pending.p;
    st = nameset_add(a, b->names, 1, &nm);
    pending.set(nullptr, 0);
    terms.n = 0;
    return st ? fail(st) : 0;
  }

  int qc_row(char sense, double rhs) {
    if (!qc) {
      qc = (rw_qc_store *)env_calloc(env, 1, sizeof(rw_qc_store));
      if (!qc) return fail(KLVERR_NO_MEMORY);
      int st = 0;
      qc->names = nameset_create(a, 10, 100, 'q', 0, &st);
      if (!qc->names) return fail(st ? st : KLVERR_NO_MEMORY);
    }
    if (qc->count >= qc->capacity) {
      int64_t cap = (int64_t)qc->capacity * 2 + 8;
      if (cap > INT_MAX) return fail(KLVERR_LIMITS_TOO_BIG);
      size_t bytes = (size_t)cap * sizeof(rw_qconstr);
      auto *c = (rw_qconstr *)(qc->cons ? env_realloc(env, qc->cons, bytes) : env_alloc(env, bytes));
      if (!c) return fail(KLVERR_NO_MEMORY);
      qc->cons = c;
      qc->capacity = (int)cap;
    }
    rw_qconstr q{};
    q.sense = sense;
    q.rhs = rhs;
    int64_t n = terms.n, m = quad.n;
    q.linind = env_alloc_array<int>(env, n > 0 ? n : 1);
    q.linval = env_alloc_array<double>(env, n > 0 ? n : 1);
    q.qrow = env_alloc_array<int>(env, m);
    q.qcol = env_alloc_array<int>(env, m);
    q.qval = env_alloc_array<double>(env, m);
    if (!q.linind || !q.linval || !q.qrow || !q.qcol || !q.qval) {
      for (void *p : {(void *)q.linind, (void *)q.linval, (void *)q.qrow, (void *)q.qcol, (void *)q.qval})
        env_free(env, p);
      return fail(KLVERR_NO_MEMORY);
    }
    int lin = 0;
    for (int64_t k = 0; k < n; k++) {  // repeated columns summed
      int i = 0;
      while (i < lin && q.linind[i] != terms[k].col) i++;
      if (i < lin) {
        q.linval[i] += terms[k].val;
      } else {
        q.linind[lin] = terms[k].col;
        q.linval[lin++] = terms[k].val;
      }
    }
    q.linnz = lin;
    for (int64_t k = 0; k < m; k++) q.qrow[k] = quad[k].a, q.qcol[k] = quad[k].b, q.qval[k] = quad[k].val;
    q.qnz = q.qcap = m;
    qc->cons[qc->count++] = q;
    const char *nm = pending.p;
    int st = nameset_add(a, qc->names, 1, &nm);
    pending.set(nullptr, 0);
    terms.n = 0;
    quad.n = 0;
    return st ? fail(st) : 0;
  }

  int rhs(char *sense, double *value) {
    if (!is_sense()) return syntax_error();
    *sense = is(LPT_LE) ? 'L' : is(LPT_GE) ? 'G' : 'E';
    if (next()) return status;
    double s = 1;
    if (is_sign() && sign(&s)) return status;
    if (!is(LPT_NUMBER)) return syntax_error();
    *value = s * t.v1;
    if (next()) return status;
    return newlines();
  }

  int constraint() {
    if (is(LPT_LABEL)) {
      if (pending.set(t.name, t.namelen)) return fail(KLVERR_NO_MEMORY);
      if (next()) return status;
    } else {
      pending.set(nullptr, 0);
    }
    rw_row_block *table = rowkind == 1 ? lazy : rowkind == 2 ? ucuts : cons;
    char sense = 'L';
    double value = 0;
    if (is(LPT_INDICATOR)) {
      if (rowkind != 0) return line_error(KLVERR_BAD_INDCONSTR, t.line);
      int col = 0;
      int arrow = t.ival ? -t.arrow : t.arrow;
      if (column(t.name, &col) || next()) return status;
      if (!is_sense()) {
        double s = 1;
        bool held = false;
        if (linear_expr(&s, &held)) return status;
        if (held) return syntax_error();
      }
      if (rhs(&sense, &value)) return status;
      return table_row(ind, sense, value, col, arrow);
    }
    bool quadratic = false;
    if (is(LPT_LBRACKET)) {
      if (rowkind != 0) return line_error(KLVERR_QUAD_IN_ROW, t.line);
      if (bracket(false)) return status;
      quadratic = true;
    } else if (!is_sense()) {
      double s = 1;
      bool held = false;
      if (linear_expr(&s, &held)) return status;
      if (held) {
        if (!is(LPT_LBRACKET)) return syntax_error();
        if (rowkind != 0) return line_error(KLVERR_QUAD_IN_ROW, t.line);
        int64_t q0 = quad.n;
        if (bracket(false)) return status;
        if (s < 0)
          for (int64_t k = q0; k < quad.n; k++) quad[k].val = -quad[k].val;
        quadratic = true;
      }
    }
    if (rhs(&sense, &value)) return status;
    if (quadratic && quad.n > 0) return qc_row(sense, value);
    return table_row(table, sense, value, -1, 0);
  }

  int constraint_section() {
    rowkind = is(LPT_SUBJECT_TO) ? 0 : is(LPT_LAZY) ? 1 : 2;
    if (next()) return status;
    while (is(LPT_LABEL) || is(LPT_NAME) || is(LPT_TERM) || is_sign() || is(LPT_INDICATOR) ||
           is(LPT_LBRACKET) || is_sense())
      if (constraint()) return status;
    return 0;
  }

  // --- bounds and types ------------------------------------------------
  int bound_value(double *v) {
    if (is(LPT_INF)) *v = INF;
    else if (is(LPT_NEGINF)) *v = -INF;
    else {
      double s = 1;
      if (is_sign() && sign(&s)) return status;
      if (!is(LPT_NUMBER)) return syntax_error();
      *v = s * t.v1;
    }
    return next();
  }
  // "name sense value"; value_first turns the sense around.
  void apply_bound(int j, char sense, double v, bool value_first) {
    if (value_first && sense != 'E') sense = sense == 'L' ? 'G' : 'L';
    if (sense != 'G') ub[j] = v;
    if (sense != 'L') lb[j] = v;
  }
  int sense_of(char *s) {
    if (!is_sense()) return syntax_error();
    *s = is(LPT_LE) ? 'L' : is(LPT_GE) ? 'G' : 'E';
    return next();
  }
  int bounds() {
    if (next() || newlines()) return status;
    while (is(LPT_NAME) || is(LPT_NUMBER) || is_sign() || is(LPT_INF) || is(LPT_NEGINF)) {
      int j = 0;
      char s1 = 0, s2 = 0;
      double v1 = 0, v2 = 0;
      if (is(LPT_NAME)) {
        if (bound_column(&j) || next()) return status;
        if (is(LPT_FREE)) {
          if (next() || newlines()) return status;
          lb[j] = -INF;
          ub[j] = INF;
          continue;
        }
        if (sense_of(&s1) || bound_value(&v1) || newlines()) return status;
        apply_bound(j, s1, v1, false);
        continue;
      }
      if (bound_value(&v1) || sense_of(&s1)) return status;
      if (!is(LPT_NAME)) return syntax_error();
      if (bound_column(&j) || next()) return status;
      if (is_sense()) {
        if (sense_of(&s2) || bound_value(&v2) || newlines()) return status;
        apply_bound(j, s1, v1, true);
        apply_bound(j, s2, v2, false);
      } else {
        if (newlines()) return status;
        apply_bound(j, s1, v1, true);
      }
    }
    return 0;
  }
  int types(char letter) {
    if (next() || newlines()) return status;
    while (is(LPT_NAME) || is(LPT_NEWLINE)) {
      if (is(LPT_NAME)) {
        int j = 0;
        if (column(t.name, &j)) return status;
        type[j] = letter;
      }
      if (next()) return status;
    }
    return 0;
  }

  // --- SOS and PWL -----------------------------------------------------
  int sets() {
    if (next() || newlines()) return status;
    while (is(LPT_LABEL) || is(LPT_S1) || is(LPT_S2)) {
      if (is(LPT_LABEL)) {
        if (pending.set(t.name, t.namelen) || next()) return status ? status : fail(KLVERR_NO_MEMORY);
      } else {
        pending.set(nullptr, 0);
      }
      if (!is(LPT_S1) && !is(LPT_S2)) return syntax_error();
      char st = is(LPT_S1) ? '1' : '2';
      if (next()) return status;
      if (is(LPT_NEWLINE)) {
        if (newlines()) return status;
      } else {
        if (!is(LPT_SOS_ENTRY)) return syntax_error();
        while (is(LPT_SOS_ENTRY)) {
          int j = 0;
          if (column(t.name, &j)) return status;
          int e = terms.push({j, t.v1});
          if (e) return fail(e);
          if (next()) return status;
        }
      }
      if (table_row(sos, st, 0, -1, 0)) return status;
    }
    return 0;
  }
  int slope(double *v) {
    double s = 1;
    if (is_sign() && sign(&s)) return status;
    if (!is(LPT_NUMBER)) return syntax_error();
    *v = s * t.v1;
    return next();
  }
  int pwl_defs() {
    if (next() || newlines()) return status;
    while (is(LPT_LABEL) || is(LPT_NAME)) {
      if (is(LPT_LABEL)) {
        if (pending.set(t.name, t.namelen) || next()) return status ? status : fail(KLVERR_NO_MEMORY);
      } else {
        pending.set(nullptr, 0);
      }
      if (!is(LPT_NAME)) return syntax_error();
      // The records of a definition hold names of at most 255 bytes; a cut
      // name could name another column, so a longer one is refused.
      auto too_long = [&](int64_t n) { return n > 255 ? line_error(KLVERR_NAME_TOO_LONG, t.line) : 0; };
      if (pending.p && too_long((int64_t)std::strlen(pending.p))) return status;
      if (too_long(t.namelen)) return status;
      owned_text yname(env);
      if (yname.set(t.name, t.namelen)) return fail(KLVERR_NO_MEMORY);
      if (next() || expect(LPT_EQ)) return status;
      if (!is(LPT_NAME)) return syntax_error();
      if (too_long(t.namelen)) return status;
      int x = 0, y = 0;
      if (column(t.name, &x) || column(yname.p, &y) || next()) return status;
      while (is(LPT_NEWLINE))
        if (next()) return status;
      double pre = 0, post = 0;
      if (slope(&pre)) return status;
      while (is(LPT_NEWLINE))
        if (next()) return status;
      if (!is(LPT_POINT)) return syntax_error();
      points.n = 0;
      while (is(LPT_POINT)) {
        int e = points.push({t.v1, t.v2});
        if (e) return fail(e);
        if (next()) return status;
      }
      if (slope(&post) || newlines()) return status;
      // Into the store.
      lpf_pwl_store *s = pwl;
      int st = 0;
      const char *nm = pending.p;
      if ((st = nameset_add(a, s->names, 1, &nm))) return fail(st);
      pending.set(nullptr, 0);
      if (s->count + 1 >= s->defcap) {
        lpf_pwl_grow_defs(env, s, &st);
        if (st) return fail(st);
      }
      for (int64_t k = 0; k < points.n; k++) {
        if (s->points + 1 >= s->pointcap) {
          lpf_pwl_grow_points(env, s, &st);
          if (st) return fail(st);
        }
        s->x[s->points] = points[k].x;
        s->y[s->points++] = points[k].y;
      }
      s->xcol[s->count] = x;
      s->ycol[s->count] = y;
      s->preslope[s->count] = pre;
      s->postslope[s->count] = post;
      s->count++;
      s->begin[s->count] = s->points;
    }
    return 0;
  }

  // --- the file --------------------------------------------------------
  int file() {
    if (next()) return status;
    while (is(LPT_NEWLINE))
      if (next()) return status;
    if (!is(LPT_OBJSENSE)) return syntax_error();
    if (objective()) return status;
    while (is(LPT_SUBJECT_TO) || is(LPT_LAZY) || is(LPT_USERCUTS))
      if (constraint_section()) return status;
    if (is(LPT_BOUNDS) && bounds()) return status;
    if (is(LPT_BINARY) && types('B')) return status;
    if (is(LPT_GENERAL) && types('I')) return status;
    if (is(LPT_SEMI) && types('S')) return status;
    if (is(LPT_SOS) && sets()) return status;
    if (is(LPT_PWL) && pwl_defs()) return status;
    if (!is(LPT_END)) return syntax_error();
    return 0;  // nothing after END is read
  }
};

int pack_names(klvenv *env, const nameset *s, int count, char ***ptrs, char **text, int64_t *bytes) {
  int64_t need = 0;
  for (int i = 0; i < count; i++) need += (int64_t)std::strlen(nameset_get(s, i)) + 1;
  *ptrs = env_calloc_array<char *>(env, count > 0 ? count : 1);
  *text = env_alloc_array<char>(env, need > 0 ? need : 1);
  if (!*ptrs || !*text) return KLVERR_NO_MEMORY;
  int64_t pos = 0;
  for (int i = 0; i < count; i++) {
    const char *nm = nameset_get(s, i);
    size_t n = std::strlen(nm) + 1;
    std::memcpy(*text + pos, nm, n);
    (*ptrs)[i] = *text + pos;
    pos += (int64_t)n;
  }
  *bytes = need;
  return 0;
}

// Column-major Q: (i, i, v) gives v at (i, i); (i, j, v) gives v/2 at (i, j)
// and at (j, i); each column sorted by row with repeats summed.
int build_q(klvenv *env, gvec<qterm> &q, int ncols, rw_problem_data *rd) {
  int64_t m = 0;
  for (int64_t k = 0; k < q.n; k++) m += q[k].a == q[k].b ? 1 : 2;
  if (m > SIZE_CAP) return KLVERR_LIMITS_TOO_BIG;
  int nc = ncols > 0 ? ncols : 1;
  rd->qmatbeg = env_calloc_array<int64_t>(env, (int64_t)nc + 1);
  rd->qmatcnt = env_calloc_array<int>(env, nc);
  rd->qmatind = env_alloc_array<int>(env, m > 0 ? m : 1);
  rd->qmatval = env_alloc_array<double>(env, m > 0 ? m : 1);
  gvec<std::pair<int, double>> col(env);
  if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind || !rd->qmatval) return KLVERR_NO_MEMORY;
  // Entries per column, then filled and sorted column by column.
  int64_t *beg = rd->qmatbeg;
  for (int64_t k = 0; k < q.n; k++) {
    beg[q[k].b + 1]++;
    if (q[k].a != q[k].b) beg[q[k].a + 1]++;
  }
  for (int j = 0; j < ncols; j++) beg[j + 1] += beg[j];
  int64_t *fill = env_alloc_array<int64_t>(env, nc);
  if (!fill) return KLVERR_NO_MEMORY;
  for (int j = 0; j < ncols; j++) fill[j] = beg[j];
  for (int64_t k = 0; k < q.n; k++) {
    int i = q[k].a, j = q[k].b;
    double v = q[k].val;
    if (i == j) {
      rd->qmatind[fill[j]] = i, rd->qmatval[fill[j]++] = v;
    } else {
      rd->qmatind[fill[j]] = i, rd->qmatval[fill[j]++] = v / 2;
      rd->qmatind[fill[i]] = j, rd->qmatval[fill[i]++] = v / 2;
    }
  }
  env_free(env, fill);
  int64_t out = 0;
  for (int j = 0; j < ncols; j++) {
    col.n = 0;
    for (int64_t k = beg[j]; k < beg[j + 1]; k++)
      if (col.push({rd->qmatind[k], rd->qmatval[k]})) return KLVERR_NO_MEMORY;
    std::sort(col.p, col.p + col.n, [](auto &x, auto &y) { return x.first < y.first; });
    int64_t start = out;
    for (int64_t k = 0; k < col.n; k++) {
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
  rd->qnz = m;
  return 0;
}

// A row table with rows is handed out (repeats merged); an empty one freed.
int hand_table(klvenv *env, rw_row_block **table, int ncols, rw_row_block **out) {
  if (!*table || (*table)->rows <= 0) {
    rw_rowblock_free(env, table);
    return 0;
  }
  int st = rw_rowblock_merge_duplicates(env, *table, ncols);
  if (st) return st;
  *out = *table;
  *table = nullptr;
  return 0;
}

int assemble(parser &p, rw_problem_data *rd) {
  klvenv *env = p.env;
  int ncols = nameset_count(p.cols);
  if (ncols > 2100000000) return KLVERR_TOO_MANY_COLS;
  int nc = ncols > 0 ? ncols : 1;
  bool zero = true;
  for (int j = 0; j < ncols && zero; j++) zero = p.obj[j] == 0;
  for (int64_t k = 0; k < p.objq.n && zero; k++) zero = p.objq[k].val == 0;
  rd->objsense = zero ? 1 : p.objsense;
  rd->objconst = p.objconst;
  rd->ncols = ncols;
  rd->colspace = nc;
  rd->obj = env_alloc_array<double>(env, nc);
  rd->lb = env_alloc_array<double>(env, nc);
  rd->ub = env_alloc_array<double>(env, nc);
  if (!rd->obj || !rd->lb || !rd->ub) return KLVERR_NO_MEMORY;
  bool typed = false;
  for (int j = 0; j < ncols; j++) {
    rd->obj[j] = p.obj[j];
    rd->lb[j] = p.lb[j];
    rd->ub[j] = p.ub[j];
    typed = typed || p.type[j] != 'C';
  }
  if (typed) {
    rd->ctype = env_alloc_array<char>(env, nc);
    if (!rd->ctype) return KLVERR_NO_MEMORY;
    std::memcpy(rd->ctype, p.type.p, (size_t)ncols);
  }
  // Rows to columns, repeated columns of a row summed.
  rw_row_block *c = p.cons;
  int st = rw_rowblock_merge_duplicates(env, c, ncols);
  if (st) return st;
  int nrows = c->rows;
  int64_t nnz = c->nnz;
  int nr = nrows > 0 ? nrows : 1;
  rd->nrows = nrows;
  rd->rowspace = nr;
  rd->nzspace = nnz > 0 ? nnz : 1;
  rd->rhs = env_alloc_array<double>(env, nr);
  rd->sense = env_alloc_array<char>(env, nr);
  rd->matbeg = env_calloc_array<int64_t>(env, (int64_t)nc + 1);
  rd->matcnt = env_calloc_array<int>(env, nc);
  rd->matind = env_alloc_array<int>(env, rd->nzspace);
  rd->matval = env_alloc_array<double>(env, rd->nzspace);
  if (!rd->rhs || !rd->sense || !rd->matbeg || !rd->matcnt || !rd->matind || !rd->matval)
    return KLVERR_NO_MEMORY;
  if (nrows > 0) {
    std::memcpy(rd->rhs, c->rhs, (size_t)nrows * sizeof(double));
    std::memcpy(rd->sense, c->sense, (size_t)nrows);
  }
  for (int64_t k = 0; k < nnz; k++) rd->matcnt[c->ind[k]]++;
  for (int j = 0; j < ncols; j++) rd->matbeg[j + 1] = rd->matbeg[j] + rd->matcnt[j];
  {
    int64_t *fill = env_alloc_array<int64_t>(env, nc);
    if (!fill) return KLVERR_NO_MEMORY;
    for (int j = 0; j < ncols; j++) fill[j] = rd->matbeg[j];
    for (int i = 0; i < nrows; i++)
      for (int64_t k = c->beg[i]; k < c->beg[i + 1]; k++) {
        int j = c->ind[k];
        rd->matind[fill[j]] = i;
        rd->matval[fill[j]++] = c->val[k];
      }
    env_free(env, fill);
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)nnz + (uint64_t)ncols);
  if (nrows > 0) {
    st = pack_names(env, c->names, nrows, &rd->rowname, &rd->rownamestore, &rd->rownamespace);
    if (st) return st;
  }
  // SOS.
  if (p.sos->rows > 0) {
    rw_rowblock_release(env, &p.sos, &rd->numsos, &rd->numsosnz, &rd->sosbeg, &rd->sosind, &rd->soswt,
                        nullptr, nullptr, nullptr, nullptr, nullptr, &rd->sostype, &rd->sosname, nullptr,
                        nullptr);
  }
  // Q of the objective.
  if (p.objq.n > 0) {
    st = build_q(env, p.objq, ncols, rd);
    if (st) return st;
  } else {
    rd->qnz = 0;
  }
  // Other row tables, quadratic constraints, PWL.
  st = hand_table(env, &p.ucuts, ncols, &rd->usercuts);
  if (!st) st = hand_table(env, &p.lazy, ncols, &rd->lazycons);
  if (!st) st = hand_table(env, &p.ind, ncols, &rd->indicators);
  if (st) return st;
  if (p.qc && p.qc->count > 0) {
    rd->qcons = p.qc;
    p.qc = nullptr;
  }
  if (p.pwl->count > 0) {
    lpf_pwl_export(env, p.pwl, p.cols, &rd->npwl, &rd->pwl, &st);
    if (st) return st;
  }
  if (ncols > 0) {
    st = pack_names(env, p.cols, ncols, &rd->colname, &rd->colnamestore, &rd->colnamespace);
    if (st) return st;
  }
  rd->objname = p.objname.take();
  return 0;
}

}  // namespace

int lpg_read(klvenv *env, chan_file *ch, rw_problem_data *rd) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !rd) return KLVERR_NULL_POINTER;
  std::memset(rd, 0, sizeof *rd);
  int64_t R = std::max(1, param_int(env, KLV_PARAM_ROWREADLIM));
  int64_t C = std::max(1, param_int(env, KLV_PARAM_COLREADLIM));
  int64_t Z = std::max<int64_t>(1, param_long(env, KLV_PARAM_NZREADLIM));
  if (Z > SIZE_CAP || C >= (1LL << 30)) return KLVERR_LIMITS_TOO_BIG;
  // First sizes stay small; every table grows with what the file holds.
  C = std::min<int64_t>(C, 4096);
  R = std::min<int64_t>(R, 4096);
  Z = std::min<int64_t>(Z, 16384);
  parser p(env);
  int st = 0;
  p.cols = nameset_create(p.a, (int)C, 17 * C, '?', 1, &st);
  if (!p.cols) return st ? st : KLVERR_NO_MEMORY;
  nameset_set_name_increment(p.cols, 60000);
  nameset_set_text_increment(p.cols, 1020000);
  nameset_set_growth_mode(p.cols, 0);
  p.cons = rw_rowblock_create(env, (int)R, Z, 'c', RW_ROWS_LINEAR, &st);
  if (p.cons) p.ind = rw_rowblock_create(env, 100, 1000, 'i', RW_ROWS_INDICATOR, &st);
  if (p.ind) p.lazy = rw_rowblock_create(env, 100, 1000, 'l', RW_ROWS_LINEAR, &st);
  if (p.lazy) p.ucuts = rw_rowblock_create(env, 100, 1000, 'u', RW_ROWS_LINEAR, &st);
  if (p.ucuts) p.sos = rw_rowblock_create(env, 100, 1000, 's', RW_ROWS_SETS, &st);
  if (!p.sos) return st ? st : KLVERR_NO_MEMORY;
  p.pwl = lpf_pwl_create(env, 100, 1000, &st);
  if (!p.pwl) return st ? st : KLVERR_NO_MEMORY;
  st = lpg_scan_init(p.sc, env, ch);
  if (st) return st;
  st = p.file();
  if (!st && p.sc.fatal) st = KLVERR_NO_MEMORY;
  if (p.sc.fatal) mps_printf(env, MPS_CH_ERROR, "Fatal error in LP reader: '%s'\n", p.sc.fatal_msg);
  if (!st) st = assemble(p, rd);
  return st;
}
