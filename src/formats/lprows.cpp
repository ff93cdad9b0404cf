// LP expressions: the line parsers of linear expressions and quadratic
// brackets, and the reader of the constraint, user-cut and lazy-constraint
// sections with indicator and quadratic constraints.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/lpread_int.h"
#include "formats/readerdata.h"

namespace {

constexpr double IND_TOL = 1e-10;

struct line_view {
  lpf_reader_state &r;
  unsigned char *L;
  uint32_t cls(int64_t k) const { return r.cc.c[L[k]]; }
  bool eol(int64_t k) const { return (cls(k) & LPF_C_EOL) != 0; }
  bool sign_alone(int64_t k) const { return (cls(k) & LPF_C_SIGN) && eol(k + 1); }
};

// Length of the UTF-8 character at s whose bytes are all name bytes.
int64_t char_len(const line_view &v, int64_t k) {
  unsigned char c = v.L[k];
  int n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  for (int i = 1; i < n; i++)
    if ((v.L[k + i] & 0xC0) != 0x80) return 1;
  return n;
}

// Longest prefix of at most max bytes of the run [k, end) that does not split
// a UTF-8 character.
int64_t cut_prefix(const line_view &v, int64_t k, int64_t end, int64_t max) {
  int64_t n = 0;
  while (k + n < end) {
    int64_t c = char_len(v, k + n);
    if (n + c > max || k + n + c > end) break;
    n += c;
  }
  return n;
}

int64_t name_end(const line_view &v, int64_t k) {
  while (!(v.cls(k) & LPF_C_DELIM)) k++;
  return k;
}

// Reads a name at k into the column name set; the bytes consumed, 0 on
// failure (status set).
int64_t lpf_parse_name(lpf_reader_state &r, const line_view &v, int64_t k, int *col) {
  if (v.cls(k) & LPF_C_DELIM) {
    lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)v.L[k]);
    return 0;
  }
  int64_t end = name_end(v, k);
  int64_t n = cut_prefix(v, k, end, LPF_NAME_EXPR_MAX);
  std::memcpy(r.name, v.L + k, (size_t)n);
  r.name[n] = '\0';
  if (lpf_exponent_like(r, r.name)) {
    lpf_err(r, KLVERR_BAD_ID, (long long)r.lineno, r.name);
    return 0;
  }
  if (n < end - k) lpf_warn(r, "Warning, line %lld: '%s' truncated.\n", (long long)r.lineno, r.name);
  int st = 0;
  *col = nameset_find_or_add(r.a, r.cols, r.name, &st);
  if (st || *col < 0) {
    r.status = st ? st : KLVERR_NO_MEMORY;
    return 0;
  }
  return end - k;
}

// The coefficient run at k: number bytes, a final exponent letter given back
// when more text follows.
int64_t coef_run_end(const line_view &v, int64_t k) {
  int64_t e = k;
  while (v.cls(e) & LPF_C_NUMBER) e++;
  if (e - 1 > k && (v.cls(e - 1) & LPF_C_EXPONENT) && !v.eol(e)) e--;
  return e;
}

int convert_run(lpf_reader_state &r, const line_view &v, int64_t k, int64_t e, double *out) {
  unsigned char saved = v.L[e];
  v.L[e] = 0;
  int st = lpf_parse_number(r, (const char *)v.L + k, out);
  v.L[e] = saved;
  return st;
}

int add_term(lpf_reader_state &r, rw_rowtable *t, int col, double coef) {
  if (coef == 0) return 0;
  if (t->nnz >= t->nzspace) {
    int st = rw_rowtable_grow_nonzeros(r.env, t, nullptr, nullptr);
    if (st) return r.status = st;
  }
  t->ind[t->nnz] = col;
  t->val[t->nnz] = coef;
  t->nnz++;
  return 0;
}

int add_triplet(lpf_reader_state &r, lpf_triplets &q, int i, int j, double v) {
  if (v == 0) return 0;
  if (q.count >= q.capacity) {
    int64_t cap = q.capacity * 2 > q.capacity + 128 ? q.capacity * 2 : q.capacity + 128;
    int *a = (int *)env_realloc(r.env, q.first, (size_t)cap * sizeof(int));
    if (a) q.first = a;
    int *b = (int *)env_realloc(r.env, q.second, (size_t)cap * sizeof(int));
    if (b) q.second = b;
    double *c = (double *)env_realloc(r.env, q.value, (size_t)cap * sizeof(double));
    if (c) q.value = c;
    if (!a || !b || !c) return r.status = KLVERR_NO_MEMORY;
    q.capacity = cap;
  }
  q.first[q.count] = i;
  q.second[q.count] = j;
  q.value[q.count] = v;
  q.count++;
  return 0;
}

void fail(lpf_expr &e) { e.state = LPX_ERROR; }

}  // namespace

void lpf_parse_linear(lpf_reader_state &r, rw_rowtable *t, int objective, int special, lpf_expr &e,
                      int64_t &pos) {
  line_view v{r, (unsigned char *)r.buf};
  int64_t p = pos < 0 ? 0 : pos;
  pos = -1;
  e.bracket = 0;
  bool quad_ok = objective || special;
  double coef = 1;
  int col = -1;

  auto bracket = [&](int64_t at, char sign) {
    if (!quad_ok) {
      lpf_err(r, KLVERR_QUAD_IN_ROW, (long long)r.lineno);
      fail(e);
      return;
    }
    e.bracket = 1;
    e.qsign = sign;
    e.qstate = LPQ_OPENED;
    pos = at + 1;
  };

  // Completes the row with its right-hand side run at k (sgn from a held
  // sign).  On a line that continues after a sense the whole rest of the
  // line is the right-hand side.
  auto rhs = [&](int64_t k, double sgn, bool whole_line) {
    if (!(v.cls(k) & LPF_C_NUMBER)) {
      lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)v.L[k]);
      return fail(e);
    }
    int64_t end = k + 1;
    if (whole_line) {
      while (!v.eol(end)) end++;
    } else {
      while (v.cls(end) & LPF_C_NUMBER) {
        if ((v.cls(end) & LPF_C_SIGN) && !(v.cls(end - 1) & LPF_C_EXPONENT)) break;
        end++;
      }
    }
    if (end == k + 1 && (v.cls(k) & LPF_C_SIGN)) {
      lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)v.L[k]);
      return fail(e);
    }
    double val = 0;
    if (convert_run(r, v, k, end, &val)) return fail(e);
    t->rhs[t->rows] = val * sgn;
    t->rows++;
    e.cond_ok = 1;
    t->beg[t->rows] = t->nnz;
    if (nameset_count(t->names) < t->rows) {
      const char *ph = LPF_PLACEHOLDER;
      int st = nameset_add(r.a, t->names, 1, &ph);
      if (st) {
        r.status = st;
        return fail(e);
      }
    }
    e.state = LPX_ROW_DONE;
    e.arrow = 0;
    if (special) {
      int n = 0;
      if (v.L[end] == '<' && v.L[end + 1] == '-' && v.L[end + 2] == '>') n = 3, e.arrow = 3;
      else if (v.L[end] == '<' && v.L[end + 1] == '-') n = 2, e.arrow = 2;
      else if (v.L[end] == '-' && v.L[end + 1] == '>') n = 2, e.arrow = 1;
      if (n) {
        e.state = LPX_ARROW;
        pos = end + n;
        return;
      }
    }
    while ((v.cls(end) & LPF_C_BLANK) && !v.eol(end)) end++;
    if (!v.eol(end))
      lpf_warn(r, "Warning, line %lld: Characters after %s value are ignored.\n", (long long)r.lineno,
               "RHS");
  };

  // The sense at k and what follows it.
  auto sense = [&](int64_t k) {
    if (objective) {
      lpf_err(r, KLVERR_RHS_IN_OBJ, (long long)r.lineno);
      return fail(e);
    }
    char s;
    if (v.L[k] == '=' && v.L[k + 1] == '<') s = 'L', k += 2;
    else if (v.L[k] == '=' && v.L[k + 1] == '>') s = 'G', k += 2;
    else if (v.L[k] == '=') s = 'E', k += 1;
    else if (v.L[k] == '<') s = 'L', k += v.L[k + 1] == '=' ? 2 : 1;
    else s = 'G', k += v.L[k + 1] == '=' ? 2 : 1;
    t->sense[t->rows] = s;
    if (v.eol(k)) {
      e.state = LPX_SENSE;
      return;
    }
    if (v.sign_alone(k)) {
      e.state = LPX_SENSE_SIGN;
      e.sign = (char)v.L[k];
      return;
    }
    rhs(k, 1.0, false);
  };

  // 0: go on with the term loop at p; 1: the line is done (state set).
  auto after_term = [&]() -> int {
    if (add_term(r, t, col, coef)) {
      fail(e);
      return 1;
    }
    unsigned char c = v.L[p];
    if (v.cls(p) & LPF_C_SIGN) {
      if (v.eol(p + 1)) {
        e.state = LPX_SIGN;
        e.sign = (char)c;
        return 1;
      }
      return 0;
    }
    if (v.eol(p)) {
      e.state = LPX_TERM;
      return 1;
    }
    if (v.cls(p) & LPF_C_SENSE) {
      sense(p);
      return 1;
    }
    lpf_err(r, objective ? KLVERR_NO_OPERATOR : KLVERR_NO_OP_OR_SENSE, (long long)r.lineno, (int)c);
    fail(e);
    return 1;
  };

  // A name at p with the coefficient coef; 0 on failure.
  auto name_term = [&]() -> bool {
    int64_t n = lpf_parse_name(r, v, p, &col);
    if (!n) {
      fail(e);
      return false;
    }
    p += n;
    return true;
  };

  // A coefficient run at p, then a name or the line end; 1 when the line is done.
  auto coef_then_name = [&](double sgn) -> int {
    int64_t end = coef_run_end(v, p);
    if (convert_run(r, v, p, end, &coef)) {
      fail(e);
      return 1;
    }
    coef *= sgn;
    p = end;
    if (v.cls(p) & LPF_C_NAME) return name_term() ? 0 : 1;
    if (v.eol(p)) {
      e.state = LPX_COEF;
      e.pending = coef;
      return 1;
    }
    lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)v.L[p]);
    fail(e);
    return 1;
  };

  auto term_loop = [&]() {
    for (;;) {
      unsigned char c = v.L[p];
      if (v.cls(p) & LPF_C_SENSE) return sense(p);
      if (v.eol(p)) {
        e.state = LPX_TERM;
        return;
      }
      if ((v.cls(p) & LPF_C_SIGN) && v.L[p + 1] == '[') return bracket(p + 1, (char)c);
      if (v.cls(p) & LPF_C_NAME) {
        coef = 1;
        if (!name_term()) return;
      } else if (v.cls(p) & LPF_C_NUMBER) {
        if (coef_then_name(1.0)) return;
      } else {
        lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)c);
        return fail(e);
      }
      if (after_term()) return;
    }
  };

  switch (e.state) {
    case LPX_ROW_DONE:
      e.arrow = 0;
      if (v.L[p] == '<' && v.L[p + 1] == '-' && v.L[p + 2] == '>') e.arrow = 3;
      else if (v.L[p] == '<' && v.L[p + 1] == '-') e.arrow = 2;
      else if (v.L[p] == '-' && v.L[p + 1] == '>') e.arrow = 1;
      if (e.arrow) {
        e.state = LPX_ARROW;
        pos = p + (e.arrow == 3 ? 3 : 2);
        return;
      }
      [[fallthrough]];
    case LPX_START: {
      if (!objective && t->rows >= t->rowspace) {
        int st = rw_rowtable_grow_rows(r.env, t);
        if (st) {
          r.status = st;
          return fail(e);
        }
      }
      e.state = LPX_START;
      if (v.cls(p) & LPF_C_NAME) {
        int64_t end = name_end(v, p);
        if (v.L[end] == ':') {
          int64_t n = cut_prefix(v, p, end, LPF_NAME_ROW_MAX);
          std::memcpy(r.name, v.L + p, (size_t)n);
          r.name[n] = '\0';
          if (n < end - p)
            lpf_warn(r, "Warning, line %lld: '%s' truncated.\n", (long long)r.lineno, r.name);
          if (objective) {
            lpf_copy_text(r.objname, r.name);
            r.objnamed = 1;
          } else {
            const char *nm = r.name;
            int st = nameset_add(r.a, t->names, 1, &nm);
            if (st) {
              r.status = st;
              return fail(e);
            }
          }
          e.state = LPX_NAMED;
          p = end + 1;
        }
      } else if (v.L[p] == ':') {
        p++;
      }
      if (v.eol(p)) return;
      if (v.L[p] == '[') return bracket(p, '+');
      if (e.state == LPX_NAMED && v.sign_alone(p)) {
        e.state = LPX_SIGN;
        e.sign = (char)v.L[p];
        return;
      }
      return term_loop();
    }
    case LPX_SIGN: {
      double sgn = e.sign == '-' ? -1.0 : 1.0;
      uint32_t k = v.cls(p);
      if (k & LPF_C_SIGN) {
        lpf_err(r, KLVERR_ADJ_SIGNS, (long long)r.lineno - 1, (long long)r.lineno);
        return fail(e);
      }
      if (k & LPF_C_SENSE) {
        if (objective) lpf_err(r, KLVERR_RHS_IN_OBJ, (long long)r.lineno);
        else lpf_err(r, KLVERR_ADJ_SIGN_SENSE, (long long)r.lineno - 1, (long long)r.lineno);
        return fail(e);
      }
      if (v.L[p] == '[') return bracket(p, e.sign);
      if (k & LPF_C_OPERATOR) {
        lpf_err(r, KLVERR_ADJ_SIGN_QUAD, (long long)r.lineno - 1, (long long)r.lineno);
        return fail(e);
      }
      if (k & LPF_C_NAME) {
        coef = sgn;
        if (!name_term()) return;
      } else if (k & LPF_C_NUMBER) {
        if (coef_then_name(sgn)) return;
      } else {
        lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)v.L[p]);
        return fail(e);
      }
      if (after_term()) return;
      return term_loop();
    }
    case LPX_COEF:
      if (!(v.cls(p) & LPF_C_NAME)) {
        lpf_err(r, KLVERR_NO_ID_FIRST, (long long)r.lineno);
        return fail(e);
      }
      coef = e.pending;
      if (!name_term()) return;
      if (after_term()) return;
      return term_loop();
    case LPX_TERM:
      if (v.cls(p) & LPF_C_SIGN) {
        if (v.eol(p + 1)) {
          e.state = LPX_SIGN;
          e.sign = (char)v.L[p];
          return;
        }
        return term_loop();
      }
      if (v.cls(p) & LPF_C_SENSE) return sense(p);
      if (v.eol(p)) return;
      lpf_err(r, objective ? KLVERR_NO_OPERATOR : KLVERR_NO_OP_OR_SENSE, (long long)r.lineno,
              (int)v.L[p]);
      return fail(e);
    case LPX_SENSE:
      if (v.sign_alone(p)) {
        e.state = LPX_SENSE_SIGN;
        e.sign = (char)v.L[p];
        return;
      }
      if (!(v.cls(p) & LPF_C_NUMBER)) {
        lpf_err(r, KLVERR_NO_RHS_COEFF, (long long)r.lineno);
        return fail(e);
      }
      return rhs(p, 1.0, true);
    case LPX_SENSE_SIGN:
      if (v.cls(p) & LPF_C_SIGN) {
        lpf_err(r, KLVERR_ADJ_SIGNS, (long long)r.lineno - 1, (long long)r.lineno);
        return fail(e);
      }
      if (!(v.cls(p) & LPF_C_NUMBER)) {
        lpf_err(r, KLVERR_NO_NUMBER_FIRST, (long long)r.lineno);
        return fail(e);
      }
      return rhs(p, e.sign == '-' ? -1.0 : 1.0, true);
    case LPX_NAMED:
      if (v.eol(p)) return;
      if (v.sign_alone(p)) {
        e.state = LPX_SIGN;
        e.sign = (char)v.L[p];
        return;
      }
      if (v.L[p] == '[') return bracket(p, '+');
      return term_loop();
    case LPX_ARROW:
      e.state = LPX_TERM;
      return term_loop();
    default:
      return fail(e);
  }
}

void lpf_parse_quad(lpf_reader_state &r, lpf_triplets &q, int objective, lpf_expr &e, int64_t &pos) {
  line_view v{r, (unsigned char *)r.buf};
  int64_t p = pos < 0 ? 0 : pos;
  pos = -1;
  double bsign = e.qsign == '-' ? -1.0 : 1.0;
  auto qfail = [&]() { e.qstate = LPQ_ERROR; };
  auto first_factor = [&]() -> bool {
    int col = -1;
    int64_t n = lpf_parse_name(r, v, p, &col);
    if (!n) {
      qfail();
      return false;
    }
    p += n;
    e.qfirst = col;
    e.qstate = LPQ_FIRST;
    return true;
  };
  // Coefficient run at p (signed), then a first factor or the line end.
  auto coefficient = [&](double sgn) -> bool {
    int64_t end = coef_run_end(v, p);
    double c = 0;
    if (convert_run(r, v, p, end, &c)) {
      qfail();
      return false;
    }
    e.qcoef = c * sgn;
    p = end;
    if (v.cls(p) & LPF_C_NAME) return first_factor();
    if (v.eol(p)) {
      e.qstate = LPQ_COEF;
      return false;
    }
    lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)v.L[p]);
    qfail();
    return false;
  };
  for (;;) {
    switch (e.qstate) {
      case LPQ_OPENED:  // just opened
        if (v.eol(p)) return;
        if (v.sign_alone(p)) {
          e.qstate = LPQ_SIGN;
          e.qheld = (char)v.L[p];
          return;
        }
        e.qheld = '+';
        e.qcoef = 1;
        if (v.cls(p) & LPF_C_NAME) {
          if (!first_factor()) return;
        } else if (v.cls(p) & LPF_C_NUMBER) {
          if (!coefficient(1.0)) return;
        } else {
          lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)v.L[p]);
          return qfail();
        }
        break;
      case LPQ_SIGN: {  // sign held
        double sgn = e.qheld == '-' ? -1.0 : 1.0;
        uint32_t k = v.cls(p);
        if (k & LPF_C_SIGN) {
          lpf_err(r, KLVERR_ADJ_SIGNS, (long long)r.lineno - 1, (long long)r.lineno);
          return qfail();
        }
        if (k & LPF_C_SENSE) {
          lpf_err(r, KLVERR_RHS_IN_OBJ, (long long)r.lineno);
          return qfail();
        }
        if (k & LPF_C_OPERATOR) {
          lpf_err(r, KLVERR_ADJ_SIGN_QUAD, (long long)r.lineno - 1, (long long)r.lineno);
          return qfail();
        }
        if (k & LPF_C_NAME) {
          e.qcoef = sgn;
          if (!first_factor()) return;
        } else if (k & LPF_C_NUMBER) {
          if (!coefficient(sgn)) return;
        } else {
          lpf_err(r, (k & LPF_C_EOL) ? KLVERR_NO_ID : KLVERR_NO_NUMBER, (long long)r.lineno,
                  (int)v.L[p]);
          return qfail();
        }
        break;
      }
      case LPQ_COEF:  // coefficient held
        if (!(v.cls(p) & LPF_C_NAME)) {
          lpf_err(r, KLVERR_NO_ID_FIRST, (long long)r.lineno);
          return qfail();
        }
        if (!first_factor()) return;
        break;
      case LPQ_FIRST:  // first factor read
        if (v.eol(p)) return;
        if (v.L[p] == '^') {
          e.qstate = LPQ_CARET;
          p++;
        } else if (v.L[p] == '*') {
          e.qstate = LPQ_STAR;
          p++;
        } else {
          lpf_err(r, KLVERR_NO_QP_OPERATOR, (long long)r.lineno);
          return qfail();
        }
        break;
      case LPQ_CARET: {  // after "^"
        if (v.eol(p)) return;
        int64_t k = p;
        if (v.L[k] == '+') k++;
        int64_t d = k;
        while (v.cls(d) & LPF_C_DIGIT) d++;
        if (d == k) {
          lpf_err(r, KLVERR_NO_QUAD_EXP, (long long)r.lineno);
          return qfail();
        }
        double ex = 0;
        if (convert_run(r, v, k, d, &ex)) return qfail();
        if (ex != 2) {
          lpf_err(r, KLVERR_QUAD_EXP_NOT_2, (long long)r.lineno);
          return qfail();
        }
        p = d;
        if (add_triplet(r, q, e.qfirst, e.qfirst, e.qcoef * bsign)) return qfail();
        e.qstate = LPQ_TERM;
        break;
      }
      case LPQ_STAR: {  // after "*"
        if (v.eol(p)) return;
        if (!(v.cls(p) & LPF_C_NAME)) {
          if (v.cls(p) & LPF_C_DELIM) lpf_err(r, KLVERR_NO_ID, (long long)r.lineno, (int)v.L[p]);
          else lpf_err(r, KLVERR_NO_ID_FIRST, (long long)r.lineno);
          return qfail();
        }
        int col = -1;
        int64_t n = lpf_parse_name(r, v, p, &col);
        if (!n) return qfail();
        p += n;
        if (add_triplet(r, q, e.qfirst, col, e.qcoef * bsign)) return qfail();
        e.qstate = LPQ_TERM;
        break;
      }
      case LPQ_TERM:  // term complete
        if (v.eol(p)) return;
        if (v.L[p] == ']') {
          e.qstate = LPQ_CLOSED;
          p++;
          break;
        }
        if (v.sign_alone(p)) {
          e.qstate = LPQ_SIGN;
          e.qheld = (char)v.L[p];
          return;
        }
        if (v.cls(p) & LPF_C_SIGN) {
          e.qheld = '+';
          if (v.cls(p + 1) & LPF_C_NAME) {
            double sgn = v.L[p] == '-' ? -1.0 : 1.0;
            p++;
            e.qcoef = sgn;
            if (!first_factor()) return;
          } else if (!coefficient(1.0)) {
            return;
          }
          break;
        }
        lpf_err(r, KLVERR_NO_OPERATOR, (long long)r.lineno, (int)v.L[p]);
        return qfail();
      case LPQ_CLOSED:  // after "]"
        if (!objective) {
          e.qstate = LPQ_DONE;
          pos = p;
          return;
        }
        if (v.eol(p)) return;
        if (v.L[p] == '/') {
          e.qstate = LPQ_SLASH;
          p++;
          break;
        }
        lpf_warn(r, "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", (long long)r.lineno);
        e.qstate = LPQ_DONE;
        pos = p;
        return;
      case LPQ_SLASH: {  // after "/"
        if (v.eol(p)) return;
        if (!(v.cls(p) & LPF_C_NUMBER)) {
          lpf_err(r, KLVERR_NO_NUMBER, (long long)r.lineno, (int)v.L[p]);
          return qfail();
        }
        // The divisor ends before a sign that is no exponent sign, so that
        // the objective's constant may follow it: "] / 2 + 5".
        int64_t end = p + 1;
        while ((v.cls(end) & LPF_C_NUMBER) &&
               !((v.cls(end) & LPF_C_SIGN) && !(v.cls(end - 1) & LPF_C_EXPONENT)))
          end++;
        double d = 0;
        if (convert_run(r, v, p, end, &d)) return qfail();
        if (std::fabs(d - 2) > 1e-10) {
          lpf_err(r, KLVERR_Q_DIVISOR, (long long)r.lineno);
          return qfail();
        }
        e.qstate = LPQ_DONE;
        pos = end;
        return;
      }
      default:
        return qfail();
    }
  }
}

// ---------------------------------------------------------------------------
// Row sections

namespace {

bool ends_rows(int tok) {
  return tok == LPF_BOUNDS || (tok & 64) || tok == LPF_SOS || tok == LPF_PWL || tok == LPF_END ||
         tok == LPF_EOF;
}

// Sums repeated columns of a linear part in place; the new count.
int merge_linear(int *ind, double *val, int n) {
  int out = 0;
  for (int k = 0; k < n; k++) {
    int i = 0;
    while (i < out && ind[i] != ind[k]) i++;
    if (i < out) {
      val[i] += val[k];
    } else {
      ind[out] = ind[k];
      val[out++] = val[k];
    }
  }
  return out;
}

// A complete row with quadratic entries becomes a quadratic constraint.
int row_to_qconstraint(lpf_reader_state &r, rw_rowtable *t) {
  if (!r.qc) {
    r.qc = (rw_qc_store *)env_calloc(r.env, 1, sizeof(rw_qc_store));
    if (!r.qc) return KLVERR_NO_MEMORY;
    int st = 0;
    r.qc->names = nameset_create(r.a, 10, 100, 'q', 0, &st);
    if (!r.qc->names) return st ? st : KLVERR_NO_MEMORY;
  }
  rw_qc_store *s = r.qc;
  if (s->count >= s->capacity) {
    int cap = s->capacity * 2 + 8;
    rw_qconstr *c = (rw_qconstr *)(s->cons ? env_realloc(r.env, s->cons, (size_t)cap * sizeof(rw_qconstr))
                                           : env_alloc(r.env, (size_t)cap * sizeof(rw_qconstr)));
    if (!c) return KLVERR_NO_MEMORY;
    s->cons = c;
    s->capacity = cap;
  }
  int row = t->rows - 1;
  int64_t b = t->beg[row], e = t->nnz;
  rw_qconstr q{};
  q.sense = t->sense[row];
  q.rhs = t->rhs[row];
  int n = (int)(e - b);
  q.linind = env_alloc_array<int>(r.env, n > 0 ? n : 1);
  q.linval = env_alloc_array<double>(r.env, n > 0 ? n : 1);
  int64_t m = r.rowq->count;
  q.qrow = env_alloc_array<int>(r.env, m);
  q.qcol = env_alloc_array<int>(r.env, m);
  q.qval = env_alloc_array<double>(r.env, m);
  if (!q.linind || !q.linval || !q.qrow || !q.qcol || !q.qval) {
    for (void *p : {(void *)q.linind, (void *)q.linval, (void *)q.qrow, (void *)q.qcol, (void *)q.qval})
      env_free(r.env, p);
    return KLVERR_NO_MEMORY;
  }
  std::memcpy(q.linind, t->ind + b, (size_t)n * sizeof(int));
  std::memcpy(q.linval, t->val + b, (size_t)n * sizeof(double));
  q.linnz = merge_linear(q.linind, q.linval, n);
  std::memcpy(q.qrow, r.rowq->first, (size_t)m * sizeof(int));
  std::memcpy(q.qcol, r.rowq->second, (size_t)m * sizeof(int));
  std::memcpy(q.qval, r.rowq->value, (size_t)m * sizeof(double));
  q.qnz = q.qcap = m;
  s->cons[s->count++] = q;
  const char *nm = nameset_get(t->names, row);
  const char *given = nm && nm[0] != '*' ? nm : nullptr;
  int st = nameset_add(r.a, s->names, 1, &given);
  if (st) return st;
  r.rowq->count = 0;
  t->rows--;
  t->nnz = t->beg[t->rows];
  nameset_truncate(t->names, t->rows);
  return 0;
}

// The completed row is an indicator's condition: it moves to the indicator
// table, whose next row is opened for the indicator's constraint.
// An arrow at the start of a line refers to the row completed before it,
// which must still be the last row of the table (not one that became a
// quadratic constraint or an indicator's constraint).
int condition_to_indicator(lpf_reader_state &r, rw_rowtable *t, int special, int arrow, int cond_ok) {
  int row = t->rows - 1;
  if (!special || !cond_ok || row < 0 || r.rowq->count != 0)
    return lpf_err(r, KLVERR_BAD_INDCONSTR, (long long)r.lineno);
  int64_t b = t->beg[row];
  double rhs = t->rhs[row];
  bool ok = t->nnz - b == 1 && std::fabs(t->val[b] - 1) <= IND_TOL && t->sense[row] == 'E' &&
            (std::fabs(rhs - 1) <= IND_TOL || std::fabs(rhs) <= IND_TOL);
  if (!ok) return lpf_err(r, KLVERR_BAD_INDCONSTR, (long long)r.lineno);
  rw_rowtable *ind = r.ind;
  if (ind->rows >= ind->rowspace) {
    int st = rw_rowtable_grow_rows(r.env, ind);
    if (st) return r.status = st;
  }
  int i = ind->rows;
  ind->indvar[i] = t->ind[b];
  ind->indval[i] = 0;
  ind->indtype[i] = std::fabs(rhs) <= IND_TOL ? -arrow : arrow;
  ind->sense[i] = 'L';
  ind->rhs[i] = 0;
  const char *nm = nameset_get(t->names, row);
  int st = nameset_add(r.a, ind->names, 1, &nm);
  if (st) return r.status = st;
  t->rows--;
  t->nnz = b;
  nameset_truncate(t->names, t->rows);
  return 0;
}

}  // namespace

int lpf_read_rows(lpf_reader_state &r, int opening) {
  int kind = (opening & 32) ? opening : LPF_CONSTRAINTS;
  auto table_of = [&](int k) { return k == LPF_USERCUTS ? r.ucuts : k == LPF_LAZY ? r.lazy : r.cons; };
  lpf_expr e{};
  e.state = LPX_START;
  for (;;) {
    // A line with row content.
    while (!r.buf[0]) {
      int tok = lpf_next_line(r, 32, false);
      if (tok == LPF_ERROR || ends_rows(tok)) return tok;
      if (tok & 32) kind = tok;
    }
    // One row, over as many lines as it takes.
    rw_rowtable *t = table_of(kind);
    int special = kind == LPF_CONSTRAINTS;
    int cols_at_row = nameset_count(r.cols);
    int64_t row_begin = t->nnz;
    bool first_line = true;
    if (e.state != LPX_ROW_DONE) e.state = LPX_START;
    e.inbracket = 0;
    r.rowq->count = 0;
    for (;;) {
      int cols_at_line = nameset_count(r.cols);
      int64_t nnz_at_line = t->nnz, trip_at_line = r.rowq->count;
      lpf_expr saved = e;
      rw_rowtable *t_at_line = t;
      int rows_at_line = t->rows;
      int ind_rows = r.ind->rows, ind_names = nameset_count(r.ind->names);
      int64_t ind_nnz = r.ind->nnz;
      int64_t pos = 0;
      for (;;) {
        if (e.inbracket) {
          lpf_parse_quad(r, *r.rowq, 0, e, pos);
          if (r.status || e.qstate == LPQ_ERROR) {
            e.state = LPX_ERROR;
            break;
          }
          if (e.qstate != LPQ_DONE) break;
          e.inbracket = 0;
          e.state = LPX_TERM;
        }
        lpf_parse_linear(r, t, 0, special, e, pos);
        if (r.status || e.state == LPX_ERROR) break;
        if (e.bracket) {
          e.inbracket = 1;
          continue;
        }
        if (e.state == LPX_ARROW) {
          if (condition_to_indicator(r, t, special, e.arrow, e.cond_ok)) {
            e.state = LPX_ERROR;
            break;
          }
          t = r.ind;
          special = 0;
          e.state = LPX_NAMED;
          row_begin = t->nnz;
          continue;
        }
        break;
      }
      if (r.status || e.state == LPX_ERROR) {
        if (!r.interactive || r.status == KLVERR_NO_MEMORY || r.status == 0) {
          if (!r.status) r.status = KLVERR_NO_MEMORY;
          return LPF_ERROR;
        }
        // Interactive entry: the line is taken back.
        nameset_truncate(r.cols, cols_at_line);
        t = t_at_line;
        if (t != r.ind && t->rows < rows_at_line && nameset_count(r.ind->names) > ind_names) {
          // The line's arrow took the row of the line before as its
          // condition: that row comes back, with its name.
          const char *nm = nameset_get(r.ind->names, ind_names);
          int st = nameset_add(r.a, t->names, 1, &nm);
          if (st) {
            r.status = st;
            return LPF_ERROR;
          }
          t->rows = rows_at_line;
        }
        t->nnz = nnz_at_line;
        r.rowq->count = trip_at_line;
        r.ind->rows = ind_rows;
        r.ind->nnz = ind_nnz;
        nameset_truncate(r.ind->names, ind_names);
        e = saved;
        if (first_line) {
          t = table_of(kind);
          special = kind == LPF_CONSTRAINTS;
          nameset_truncate(t->names, t->rows);
          if (e.state != LPX_ROW_DONE) e.state = LPX_START;
        }
        lpf_prompt(r, "Please reenter last line:\n");
        r.status = 0;
      } else if (e.state == LPX_ROW_DONE) {
        break;
      }
      first_line = false;
      int tok = lpf_next_line(r, 32, false);
      if (tok == LPF_ERROR) return tok;
      if (ends_rows(tok)) {
        t->nnz = row_begin;
        nameset_truncate(t->names, t->rows);
        nameset_truncate(r.cols, cols_at_row);
        r.rowq->count = 0;
        if (e.state != LPX_ROW_DONE)
          lpf_warn(r, "Warning, line %lld: Unfinished constraint is discarded.\n", (long long)r.lineno);
        return tok;
      }
      if ((tok & 32) && !r.buf[0]) {
        // A section keyword inside an unfinished row: the row goes on.
        while (!r.buf[0]) {
          tok = lpf_next_line(r, 32, false);
          if (tok == LPF_ERROR) return tok;
          if (ends_rows(tok)) {
            t->nnz = row_begin;
            nameset_truncate(t->names, t->rows);
            nameset_truncate(r.cols, cols_at_row);
            r.rowq->count = 0;
            lpf_warn(r, "Warning, line %lld: Unfinished constraint is discarded.\n",
                     (long long)r.lineno);
            return tok;
          }
        }
      }
    }
    // A complete row.
    e.cond_ok = t == table_of(kind) && r.rowq->count == 0;
    if (r.rowq->count > 0) {
      int st = row_to_qconstraint(r, t);
      if (st) {
        r.status = st;
        return LPF_ERROR;
      }
    }
    int tok = lpf_next_line(r, 32, false);
    if (tok == LPF_ERROR || ends_rows(tok)) return tok;
    if (tok & 32) {
      kind = tok;
      e.state = LPX_START;
    }
  }
}
