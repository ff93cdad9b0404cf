// The grammar-driven LP reader: an LALR(1) parser, its tables generated from
// lpgram.grammar by tools/gen_lalr.py, over the tokens of lpgscan.cpp.  It
// accepts the stricter form of the LP format (fixed section order, line feeds
// ending statements, END required); the grammar actions fill the tables of
// the parse context while it parses, and the problem is handed over in the
// reader problem data, as the hand-written reader does.
#include <algorithm>
#include <cerrno>
#include <climits>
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
#include "lpgram_tables.inc"
#include "util/check.h"
#include "util/text.h"

namespace {

constexpr int64_t SIZE_CAP = 1152921504599999999LL;

// New capacity after the growth rule (1.2 n + 100, at most INT_MAX); 0 when
// it would not be larger.
int grown_capacity(int old) {
  double want = 1.2 * (double)old + 100;
  int64_t c = want > 2147483647.0 ? 2147483647 : (int64_t)want;
  return c > old ? (int)c : 0;
}

// One array of a table resized to cap entries, the new ones set to fill.
template <class T> int resize_array(klvenv *env, T *&p, int old, int cap, T fill) {
  size_t bytes = (size_t)cap * sizeof(T);
  T *q = (T *)(p ? env_realloc(env, p, bytes) : env_alloc(env, bytes));
  if (!q) return KLVERR_NO_MEMORY;
  p = q;
  for (int k = old; k < cap; k++) p[k] = fill;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

lpg_coltable *lpg_coltable_create(klvenv *env, int room, int *status) {
  int cap = std::max(room, 1);
  auto *t = (lpg_coltable *)env_calloc(env, 1, sizeof(lpg_coltable));
  int st = 0;
  if (t) {
    t->capacity = cap;
    t->obj = env_calloc_array<double>(env, cap);
    t->lb = env_calloc_array<double>(env, cap);
    t->ub = env_alloc_array<double>(env, cap);
    t->type = env_alloc_array<char>(env, cap);
    t->names = nameset_create(env_allocator(env), cap, 17 * (int64_t)cap, '?', 1, &st);
  }
  if (!t || !t->obj || !t->lb || !t->ub || !t->type || !t->names) {
    lpg_coltable_free(env, &t);
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  for (int j = 0; j < cap; j++) {
    t->ub[j] = LPG_INFINITY;
    t->type[j] = 'C';
  }
  nameset_set_name_increment(t->names, 60000);
  nameset_set_text_increment(t->names, 1020000);
  nameset_set_growth_mode(t->names, 0);
  *status = 0;
  return t;
}

void lpg_coltable_free(klvenv *env, lpg_coltable **holder) {
  if (!holder || !*holder) return;
  lpg_coltable *t = *holder;
  env_free(env, t->obj);
  env_free(env, t->lb);
  env_free(env, t->ub);
  env_free(env, t->type);
  nameset_free(env_allocator(env), &t->names);
  env_free(env, t);
  *holder = nullptr;
}

int lpg_coltable_grow(klvenv *env, lpg_coltable *t) {
  int cap = grown_capacity(t->capacity);
  if (!cap) return KLVERR_LIMITS_TOO_BIG;
  int old = t->capacity;
  if (resize_array(env, t->obj, old, cap, 0.0) || resize_array(env, t->lb, old, cap, 0.0) ||
      resize_array(env, t->ub, old, cap, LPG_INFINITY) || resize_array(env, t->type, old, cap, 'C'))
    return KLVERR_NO_MEMORY;
  t->capacity = cap;
  return 0;
}

void lpg_coltable_take(klvenv *env, lpg_coltable **holder, int *count, double **obj, double **lb,
                       double **ub, char **type, nameset **names) {
  lpg_coltable *t = *holder;
  if (count) *count = t->count;
  if (obj) obj[0] = t->obj, t->obj = nullptr;
  if (lb) lb[0] = t->lb, t->lb = nullptr;
  if (ub) ub[0] = t->ub, t->ub = nullptr;
  if (type) type[0] = t->type, t->type = nullptr;
  if (names) names[0] = t->names, t->names = nullptr;
  lpg_coltable_free(env, holder);
}

#define LPG_BUFFER_OPS(kind, FREE_ARRAYS, ALLOC_ARRAYS, GROW_ARRAYS)                      \
  void lpg_##kind##_free(klvenv *env, lpg_##kind **holder) {                              \
    if (!holder || !*holder) return;                                                      \
    lpg_##kind *b = *holder;                                                              \
    FREE_ARRAYS;                                                                          \
    env_free(env, b);                                                                     \
    *holder = nullptr;                                                                    \
  }                                                                                       \
  lpg_##kind *lpg_##kind##_create(klvenv *env, int *status) {                             \
    auto *b = (lpg_##kind *)env_calloc(env, 1, sizeof(lpg_##kind));                       \
    if (b) {                                                                              \
      b->capacity = 100;                                                                  \
      ALLOC_ARRAYS;                                                                       \
    }                                                                                     \
    if (!b || *status) {                                                                  \
      lpg_##kind##_free(env, &b);                                                         \
      *status = KLVERR_NO_MEMORY;                                                         \
      return nullptr;                                                                     \
    }                                                                                     \
    return b;                                                                             \
  }                                                                                       \
  void lpg_##kind##_clear(lpg_##kind *b) { b->count = 0; }                                \
  int lpg_##kind##_grow(klvenv *env, lpg_##kind *b) {                                     \
    int cap = grown_capacity(b->capacity);                                                \
    if (!cap) return KLVERR_LIMITS_TOO_BIG;                                               \
    int old = b->capacity;                                                                \
    if (GROW_ARRAYS) return KLVERR_NO_MEMORY;                                             \
    b->capacity = cap;                                                                    \
    return 0;                                                                             \
  }

#define LPG_ALLOC(field, T) \
  if (!(b->field = env_calloc_array<T>(env, b->capacity))) *status = KLVERR_NO_MEMORY
LPG_BUFFER_OPS(termbuf, (env_free(env, b->cols), env_free(env, b->vals)),
               { *status = 0; LPG_ALLOC(cols, int); LPG_ALLOC(vals, double); },
               resize_array(env, b->cols, old, cap, 0) || resize_array(env, b->vals, old, cap, 0.0))
LPG_BUFFER_OPS(quadbuf, (env_free(env, b->cols1), env_free(env, b->cols2), env_free(env, b->vals)),
               { *status = 0; LPG_ALLOC(cols1, int); LPG_ALLOC(cols2, int); LPG_ALLOC(vals, double); },
               resize_array(env, b->cols1, old, cap, 0) || resize_array(env, b->cols2, old, cap, 0) ||
                   resize_array(env, b->vals, old, cap, 0.0))
LPG_BUFFER_OPS(pointbuf, (env_free(env, b->x), env_free(env, b->y)),
               { *status = 0; LPG_ALLOC(x, double); LPG_ALLOC(y, double); },
               resize_array(env, b->x, old, cap, 0.0) || resize_array(env, b->y, old, cap, 0.0))
#undef LPG_ALLOC
#undef LPG_BUFFER_OPS

// ---------------------------------------------------------------------------
// Memory of the scanner and the parser.

void *lpg_alloc(lpg_context *ctx, size_t size) { return mem_alloc(&ctx->parse_alloc.base, size ? size : 1); }
void *lpg_realloc(lpg_context *ctx, void *block, size_t size) {
  return block ? mem_realloc(&ctx->parse_alloc.base, block, size ? size : 1) : lpg_alloc(ctx, size);
}
void lpg_free(lpg_context *ctx, void *block) {
  if (block) mem_free(&ctx->parse_alloc.base, block);
}
char *lpg_strndup(lpg_context *ctx, const char *text, size_t n) {
  if (!text) return nullptr;
  char *p = (char *)lpg_alloc(ctx, n + 1);
  if (!p) return nullptr;
  std::memcpy(p, text, n);
  p[n] = 0;
  return p;
}
char *lpg_strdup(lpg_context *ctx, const char *text) {
  return text ? lpg_strndup(ctx, text, std::strlen(text)) : nullptr;
}

// ---------------------------------------------------------------------------
// Grammar actions.

namespace {

// Column of a name, found or added; the column table grows to hold it.
int find_column(lpg_context *ctx, const char *name, int *j) {
  int st = 0;
  *j = nameset_find_or_add(env_allocator(ctx->env), ctx->columns->names, name, &st);
  if (*j < 0) return st ? st : KLVERR_NO_MEMORY;
  while (ctx->columns->capacity <= *j)
    if ((st = lpg_coltable_grow(ctx->env, ctx->columns))) return st;
  return 0;
}

int append_term(lpg_context *ctx, int col, double v) {
  lpg_termbuf *b = ctx->terms;
  if (b->count >= b->capacity) {
    int st = lpg_termbuf_grow(ctx->env, b);
    if (st) return st;
  }
  b->cols[b->count] = col;
  b->vals[b->count++] = v;
  return 0;
}

// Appends the term buffer as a row of the table, with its sense (or set
// type), right-hand side and the pending name; empties the buffer and frees
// the pending name.
int table_row(lpg_context *ctx, rw_rowtable *b, char sense, double rhs) {
  klvenv *env = ctx->env;
  int st = 0;
  if (b->rows >= b->rowspace && (st = rw_rowtable_grow_rows(env, b))) return st;
  const lpg_termbuf *t = ctx->terms;
  for (int k = 0; k < t->count; k++) {
    if (b->nnz >= b->nzspace && (st = rw_rowtable_grow_nonzeros(env, b, nullptr, nullptr))) return st;
    b->ind[b->nnz] = t->cols[k];
    b->val[b->nnz++] = t->vals[k];
  }
  int i = b->rows;
  if (b->kind == RW_ROWS_SETS) {
    b->settype[i] = sense;
  } else {
    b->sense[i] = sense;
    b->rhs[i] = rhs;
  }
  if (b->kind == RW_ROWS_INDICATOR) b->indval[i] = 0;
  b->rows++;
  b->beg[b->rows] = b->nnz;
  const char *nm = ctx->pending_name;
  st = nameset_add(env_allocator(env), b->names, 1, &nm);
  env_free_and_null(env, ctx->pending_name);
  lpg_termbuf_clear(ctx->terms);
  return st;
}

// The quadratic constraint of the two buffers into the caller's store.
int qc_row(lpg_context *ctx, char sense, double rhs) {
  klvenv *env = ctx->env;
  rw_qc_store *&qc = *ctx->qc_cell;
  if (!qc) {
    qc = (rw_qc_store *)env_calloc(env, 1, sizeof(rw_qc_store));
    if (!qc) return KLVERR_NO_MEMORY;
    int st = 0;
    qc->names = nameset_create(env_allocator(env), 10, 100, 'q', 0, &st);
    if (!qc->names) return st ? st : KLVERR_NO_MEMORY;
  }
  if (qc->count >= qc->capacity) {
    int64_t cap = (int64_t)qc->capacity * 2 + 8;
    if (cap > INT_MAX) return KLVERR_LIMITS_TOO_BIG;
    size_t bytes = (size_t)cap * sizeof(rw_qconstr);
    auto *c = (rw_qconstr *)(qc->cons ? env_realloc(env, qc->cons, bytes) : env_alloc(env, bytes));
    if (!c) return KLVERR_NO_MEMORY;
    qc->cons = c;
    qc->capacity = (int)cap;
  }
  const lpg_termbuf *t = ctx->terms;
  const lpg_quadbuf *qb = ctx->quad;
  rw_qconstr q{};
  q.sense = sense;
  q.rhs = rhs;
  int n = t->count, m = qb->count;
  q.linind = env_alloc_array<int>(env, std::max(n, 1));
  q.linval = env_alloc_array<double>(env, std::max(n, 1));
  q.qrow = env_alloc_array<int>(env, m);
  q.qcol = env_alloc_array<int>(env, m);
  q.qval = env_alloc_array<double>(env, m);
  if (!q.linind || !q.linval || !q.qrow || !q.qcol || !q.qval) {
    for (void *p : {(void *)q.linind, (void *)q.linval, (void *)q.qrow, (void *)q.qcol, (void *)q.qval})
      env_free(env, p);
    return KLVERR_NO_MEMORY;
  }
  int lin = 0;
  for (int k = 0; k < n; k++) {  // repeated columns summed
    int i = 0;
    while (i < lin && q.linind[i] != t->cols[k]) i++;
    if (i < lin) {
      q.linval[i] += t->vals[k];
    } else {
      q.linind[lin] = t->cols[k];
      q.linval[lin++] = t->vals[k];
    }
  }
  q.linnz = lin;
  for (int k = 0; k < m; k++) q.qrow[k] = qb->cols1[k], q.qcol[k] = qb->cols2[k], q.qval[k] = qb->vals[k];
  q.qnz = q.qcap = m;
  qc->cons[qc->count++] = q;
  const char *nm = ctx->pending_name;
  int st = nameset_add(env_allocator(env), qc->names, 1, &nm);
  env_free_and_null(env, ctx->pending_name);
  lpg_termbuf_clear(ctx->terms);
  lpg_quadbuf_clear(ctx->quad);
  return st;
}

// The table of the current row kind.
rw_rowtable *kind_table(lpg_context *ctx) {
  return ctx->row_kind == 1 ? *ctx->lazy_cell : ctx->row_kind == 2 ? *ctx->usercuts_cell : ctx->constraints;
}

// A column named in the bounds section; a name met there for the first time
// (often a misspelling) still becomes a column, with a warning.
int bound_column(lpg_context *ctx, const char *name, int64_t line, int *j) {
  int before = nameset_count(ctx->columns->names);
  int st = find_column(ctx, name, j);
  if (!st && *j >= before)
    mps_printf(ctx->env, MPS_CH_WARNING, "Warning, line %lld: Bound on '%s' creates a new variable.\n",
               (long long)line, name);
  return st;
}

void apply_bound(lpg_coltable *t, int j, char sense, double v) {
  if (sense != 'G') t->ub[j] = v;
  if (sense != 'L') t->lb[j] = v;
}
char flip(char sense) { return sense == 'L' ? 'G' : sense == 'G' ? 'L' : 'E'; }

}  // namespace

int lpg_set_objsense(lpg_context *ctx, int sense) {
  *ctx->objsense_out = sense;
  return 0;
}

int lpg_add_term(lpg_context *ctx, const lpg_term *term) {
  int j = 0;
  int st = find_column(ctx, term->name, &j);
  return st ? st : append_term(ctx, j, term->coef);
}

int lpg_add_name_term(lpg_context *ctx, const char *name) {
  int j = 0;
  int st = find_column(ctx, name, &j);
  return st ? st : append_term(ctx, j, 1.0);
}

int lpg_add_quad_term(lpg_context *ctx, const lpg_product *p) {
  int a = 0, b = 0;
  int st = find_column(ctx, p->first.name, &a);
  if (st) return st;
  if (p->second.name == p->first.name) {
    b = a;
  } else if ((st = find_column(ctx, p->second.name, &b))) {
    return st;
  }
  lpg_quadbuf *q = ctx->quad;
  if (q->count >= q->capacity && (st = lpg_quadbuf_grow(ctx->env, q))) return st;
  q->cols1[q->count] = a;
  q->cols2[q->count] = b;
  // Every coefficient written counts: 3 x * 2 y is 6 x y.
  q->vals[q->count++] = p->first.coef * p->second.coef;
  return 0;
}

int lpg_negate_quad(lpg_context *ctx, int sign) {
  if (sign == '-')
    for (int k = 0; k < ctx->quad->count; k++) ctx->quad->vals[k] = -ctx->quad->vals[k];
  return 0;
}

int lpg_set_objconst(lpg_context *ctx, double value) {
  *ctx->objconst_out = value;
  return 0;
}

int lpg_set_pending_name(lpg_context *ctx, const char *name) {
  env_free_and_null(ctx->env, ctx->pending_name);
  if (!name) return 0;
  ctx->pending_name = text_dup(env_allocator(ctx->env), name);
  return ctx->pending_name ? 0 : KLVERR_NO_MEMORY;
}

int lpg_finish_objective(lpg_context *ctx) {
  klvenv *env = ctx->env;
  if (ctx->pending_name) {
    env_free(env, *ctx->objname_out);
    *ctx->objname_out = ctx->pending_name;
    ctx->pending_name = nullptr;
  }
  lpg_coltable *c = ctx->columns;
  int n = nameset_count(c->names);
  int st = 0;
  while (c->capacity < n)
    if ((st = lpg_coltable_grow(env, c))) return st;
  c->count = n;
  for (int k = 0; k < ctx->terms->count; k++) c->obj[ctx->terms->cols[k]] += ctx->terms->vals[k];
  lpg_termbuf_clear(ctx->terms);
  const lpg_quadbuf *q = ctx->quad;
  if (q->count > 0) {
    ctx->objq_first = env_alloc_array<int>(env, q->count);
    ctx->objq_second = env_alloc_array<int>(env, q->count);
    ctx->objq_values = env_alloc_array<double>(env, q->count);
    if (!ctx->objq_first || !ctx->objq_second || !ctx->objq_values) return KLVERR_NO_MEMORY;
    std::memcpy(ctx->objq_first, q->cols1, (size_t)q->count * sizeof(int));
    std::memcpy(ctx->objq_second, q->cols2, (size_t)q->count * sizeof(int));
    std::memcpy(ctx->objq_values, q->vals, (size_t)q->count * sizeof(double));
    ctx->objq_count = q->count;
  }
  lpg_quadbuf_clear(ctx->quad);
  return 0;
}

int lpg_set_row_kind(lpg_context *ctx, int kind) {
  ctx->row_kind = kind;
  return 0;
}

int lpg_add_row(lpg_context *ctx, const lpg_rhs *rhs) {
  return table_row(ctx, kind_table(ctx), rhs->sense, rhs->value);
}

int lpg_set_indicator_head(lpg_context *ctx, const lpg_indicator_head *head) {
  int j = 0;
  int st = find_column(ctx, head->name, &j);
  if (st) return st;
  rw_rowtable *b = *ctx->indicator_cell;
  if (b->rows >= b->rowspace && (st = rw_rowtable_grow_rows(ctx->env, b))) return st;
  b->indvar[b->rows] = j;
  b->indtype[b->rows] = head->complemented ? -head->arrow : head->arrow;
  return 0;
}

int lpg_add_indicator_row(lpg_context *ctx, const lpg_rhs *rhs) {
  if (ctx->row_kind != 0) {
    env_free_and_null(ctx->env, ctx->pending_name);
    return KLVERR_BAD_INDCONSTR;
  }
  return table_row(ctx, *ctx->indicator_cell, rhs->sense, rhs->value);
}

int lpg_add_quad_row(lpg_context *ctx, int sign, const lpg_rhs *rhs) {
  if (ctx->row_kind != 0) {
    env_free_and_null(ctx->env, ctx->pending_name);
    return KLVERR_QUAD_IN_ROW;
  }
  if (ctx->quad->count == 0) return table_row(ctx, ctx->constraints, rhs->sense, rhs->value);
  lpg_negate_quad(ctx, sign);
  return qc_row(ctx, rhs->sense, rhs->value);
}

int lpg_bound_name_first(lpg_context *ctx, const char *name, int64_t line, char sense, double value) {
  int j = 0;
  int st = bound_column(ctx, name, line, &j);
  if (!st) apply_bound(ctx->columns, j, sense, value);
  return st;
}

int lpg_bound_value_first(lpg_context *ctx, double value, char sense, const char *name, int64_t line) {
  return lpg_bound_name_first(ctx, name, line, flip(sense), value);
}

int lpg_bound_range(lpg_context *ctx, double left, char sense1, const char *name, int64_t line,
                    char sense2, double right) {
  int st = lpg_bound_value_first(ctx, left, sense1, name, line);
  if (!st) apply_bound(ctx->columns, nameset_find(ctx->columns->names, name), sense2, right);
  return st;
}

int lpg_set_types(lpg_context *ctx, char letter) {
  for (int k = 0; k < ctx->terms->count; k++) ctx->columns->type[ctx->terms->cols[k]] = letter;
  lpg_termbuf_clear(ctx->terms);
  return 0;
}

int lpg_set_sos_type(lpg_context *ctx, char type) {
  rw_rowtable *b = ctx->sos;
  int st = 0;
  if (b->rows >= b->rowspace && (st = rw_rowtable_grow_rows(ctx->env, b))) return st;
  b->settype[b->rows] = type;
  return 0;
}

int lpg_add_sos(lpg_context *ctx) {
  rw_rowtable *b = ctx->sos;
  return table_row(ctx, b, b->settype[b->rows], 0);
}

int lpg_add_point(lpg_context *ctx, double x, double y) {
  lpg_pointbuf *b = ctx->points;
  if (b->count >= b->capacity) {
    int st = lpg_pointbuf_grow(ctx->env, b);
    if (st) return st;
  }
  b->x[b->count] = x;
  b->y[b->count++] = y;
  return 0;
}

int lpg_add_pwl(lpg_context *ctx, const char *yname, const char *xname, double before, double after,
                int64_t line) {
  klvenv *env = ctx->env;
  // The exported records hold names of at most 255 bytes; a cut name could
  // name another column, so a longer one is refused.
  for (const char *nm : {(const char *)ctx->pending_name, yname, xname})
    if (nm && std::strlen(nm) > 255) return error_report_args(env, KLVERR_NAME_TOO_LONG, (long long)line);
  lpf_pwl_store *s = ctx->pwl;
  int st = 0;
  const char *nm = ctx->pending_name;
  st = nameset_add(env_allocator(env), s->names, 1, &nm);
  env_free_and_null(env, ctx->pending_name);
  if (st) return st;
  int x = 0, y = 0;
  if ((st = find_column(ctx, xname, &x)) || (st = find_column(ctx, yname, &y))) return st;
  if (s->count + 1 >= s->defcap) {
    lpf_pwl_grow_defs(env, s, &st);
    if (st) return st;
  }
  const lpg_pointbuf *p = ctx->points;
  for (int k = 0; k < p->count; k++) {
    if (s->points + 1 >= s->pointcap) {
      lpf_pwl_grow_points(env, s, &st);
      if (st) return st;
    }
    s->x[s->points] = p->x[k];
    s->y[s->points++] = p->y[k];
  }
  s->xcol[s->count] = x;
  s->ycol[s->count] = y;
  s->preslope[s->count] = before;
  s->postslope[s->count] = after;
  s->count++;
  s->begin[s->count] = s->points;
  lpg_pointbuf_clear(ctx->points);
  return 0;
}

int lpg_finish_columns(lpg_context *ctx) {
  lpg_coltable *c = ctx->columns;
  int n = nameset_count(c->names);
  int st = 0;
  while (c->capacity < n)
    if ((st = lpg_coltable_grow(ctx->env, c))) return st;
  c->count = n;
  return 0;
}

// ---------------------------------------------------------------------------
// Parser.

void lpg_error_hook(lpg_scanner *s, lpg_context *ctx, const char *) {
  if (ctx->fatal) return;
  int st = ctx->status;
  if (st == 0 || st == KLVERR_LP_PARSE) {
    char fmt[1100];
    std::snprintf(fmt, sizeof fmt, "%s", error_format_text(ctx->env, KLVERR_LP_PARSE));
    int64_t line = lpg_lex_get_lineno(s);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    mps_printf(ctx->env, MPS_CH_ERROR, fmt, (int)std::min<int64_t>(line, INT_MAX), lpg_lex_get_text(s));
#pragma GCC diagnostic pop
    ctx->status = -KLVERR_LP_PARSE;
  } else if (st == KLVERR_BAD_INDCONSTR || st == KLVERR_QUAD_IN_ROW) {
    ctx->status = error_report_args(ctx->env, st, (long long)(lpg_lex_get_lineno(s) - 1));
  }
}

namespace {

// One entry of the parser's stacks.
struct lpg_slot {
  int state;
  int symbol;  // terminal number, or LPG_NTERMS + nonterminal number
  int64_t line;  // line of the symbol's first token
  lpg_value value;
};

void free_term(lpg_context *ctx, lpg_term *t) {
  if (!t) return;
  lpg_free(ctx, t->name);
  lpg_free(ctx, t);
}
void free_product(lpg_context *ctx, lpg_product *p) {
  if (!p) return;
  if (p->second.name != p->first.name) lpg_free(ctx, p->second.name);
  lpg_free(ctx, p->first.name);
  lpg_free(ctx, p);
}

enum value_kind { V_NONE, V_TEXT, V_TERM, V_PRODUCT, V_RHS, V_HEAD };

value_kind kind_of(int symbol) {
  switch (symbol) {
    case lpg_translate[LPT_NAME]:
    case lpg_translate[LPT_LABEL]:
    case LPG_NTERMS + LPGN_var_name:
    case LPG_NTERMS + LPGN_label:
    case LPG_NTERMS + LPGN_name_lines:
      return V_TEXT;
    case lpg_translate[LPT_TERM]:
    case lpg_translate[LPT_SOS_ENTRY]:
    case LPG_NTERMS + LPGN_linear_term:
      return V_TERM;
    case LPG_NTERMS + LPGN_quad_term: return V_PRODUCT;
    case LPG_NTERMS + LPGN_rhs: return V_RHS;
    case lpg_translate[LPT_INDICATOR]: return V_HEAD;
    default: return V_NONE;
  }
}

// Frees the value of a symbol that an action did not consume.
void free_value(lpg_context *ctx, int symbol, lpg_value &v) {
  switch (kind_of(symbol)) {
    case V_TEXT: lpg_free(ctx, v.text); break;
    case V_TERM: free_term(ctx, v.term); break;
    case V_PRODUCT: free_product(ctx, v.product); break;
    case V_RHS: lpg_free(ctx, v.rhs); break;
    case V_HEAD:
      if (v.head) lpg_free(ctx, v.head->name);
      lpg_free(ctx, v.head);
      break;
    default: break;
  }
  v.text = nullptr;
}

double signed_value(const lpg_value &sign, double v) { return sign.ival == '-' ? -v : v; }

// Runs the action of rule r over its right-hand side rhs[0..n); the value
// of the left side goes to *out.  Values consumed are freed and nulled.
// Returns 0, or 1 when the parse ends with success (END).
int run_action(lpg_context *ctx, int r, lpg_slot *rhs, int n, lpg_value *out) {
  int st = 0;
  auto take_text = [&](int k) {
    char *t = rhs[k].value.text;
    rhs[k].value.text = nullptr;
    return t;
  };
  auto need = [&](const void *p) {
    if (!p && !ctx->status) ctx->status = KLVERR_NO_MEMORY;
    return p != nullptr;
  };
  auto new_rhs = [&](char sense, double v) {
    auto *x = (lpg_rhs *)lpg_alloc(ctx, sizeof(lpg_rhs));
    if (need(x)) x->sense = sense, x->value = v;
    out->rhs = x;
  };
  switch (lpg_rule_action[r]) {
    case LPGA_NONE: break;
    case LPGA_SET_OBJSENSE: st = lpg_set_objsense(ctx, rhs[0].value.ival); break;
    case LPGA_FINISH_OBJECTIVE: st = lpg_finish_objective(ctx); break;
    case LPGA_LABEL_NAME: {
      char *t = take_text(0);
      if (!need(t)) break;
      st = lpg_set_pending_name(ctx, t);
      lpg_free(ctx, t);
      break;
    }
    case LPGA_NO_NAME: st = lpg_set_pending_name(ctx, nullptr); break;
    case LPGA_NEGATE_QUAD: st = lpg_negate_quad(ctx, rhs[1].value.ival); break;
    case LPGA_OBJCONST: st = lpg_set_objconst(ctx, rhs[0].value.num[0]); break;
    case LPGA_SIGNED_OBJCONST: st = lpg_set_objconst(ctx, signed_value(rhs[0].value, rhs[1].value.num[0])); break;
    case LPGA_ADD_QUAD_TERM:
    case LPGA_ADD_SIGNED_QUAD_TERM: {
      lpg_product *p = rhs[n - 1].value.product;
      rhs[n - 1].value.product = nullptr;
      if (lpg_rule_action[r] == LPGA_ADD_SIGNED_QUAD_TERM) p->first.coef = signed_value(rhs[n - 2].value, p->first.coef);
      st = lpg_add_quad_term(ctx, p);
      free_product(ctx, p);
      break;
    }
    case LPGA_PRODUCT:
    case LPGA_SQUARE: {
      auto *p = (lpg_product *)lpg_alloc(ctx, sizeof(lpg_product));
      out->product = p;
      if (!need(p)) break;
      lpg_term *a = rhs[0].value.term;
      p->first = *a;
      lpg_free(ctx, a);
      rhs[0].value.term = nullptr;
      if (lpg_rule_action[r] == LPGA_SQUARE) {
        p->second = p->first;
        p->second.coef = 1.0;
      } else {
        lpg_term *b = rhs[2].value.term;
        p->second = *b;
        lpg_free(ctx, b);
        rhs[2].value.term = nullptr;
      }
      break;
    }
    case LPGA_ADD_TERM:
    case LPGA_ADD_SIGNED_TERM:
    case LPGA_ADD_SOS_MEMBER: {
      lpg_term *t = rhs[n - 1].value.term;
      rhs[n - 1].value.term = nullptr;
      if (!t) {  // a failed conversion (status set) or memory
        need(t);
        break;
      }
      if (lpg_rule_action[r] == LPGA_ADD_SIGNED_TERM) t->coef = signed_value(rhs[n - 2].value, t->coef);
      st = lpg_add_term(ctx, t);
      free_term(ctx, t);
      break;
    }
    case LPGA_NAME_TERM: {
      auto *t = (lpg_term *)lpg_alloc(ctx, sizeof(lpg_term));
      out->term = t;
      if (!need(t)) break;
      t->coef = 1.0;
      t->name = take_text(0);
      t->namelen = (int64_t)std::strlen(t->name);
      break;
    }
    case LPGA_TERM_TOKEN:
      out->term = rhs[0].value.term;
      rhs[0].value.term = nullptr;
      need(out->term);
      break;
    case LPGA_SECOND: *out = rhs[1].value; break;
    case LPGA_MINUS: out->ival = '-'; break;
    case LPGA_PLUS: out->ival = '+'; break;
    case LPGA_ROWS_CONSTRAINTS: st = lpg_set_row_kind(ctx, 0); break;
    case LPGA_ROWS_LAZY: st = lpg_set_row_kind(ctx, 1); break;
    case LPGA_ROWS_USERCUTS: st = lpg_set_row_kind(ctx, 2); break;
    case LPGA_ADD_ROW: st = lpg_add_row(ctx, rhs[1].value.rhs); break;
    case LPGA_ADD_EMPTY_ROW: st = lpg_add_row(ctx, rhs[0].value.rhs); break;
    case LPGA_ADD_INDICATOR_ROW: st = lpg_add_indicator_row(ctx, rhs[2].value.rhs); break;
    case LPGA_ADD_INDICATOR_ROW_EMPTY: st = lpg_add_indicator_row(ctx, rhs[1].value.rhs); break;
    case LPGA_ADD_QUAD_ROW_PLUS: st = lpg_add_quad_row(ctx, '+', rhs[1].value.rhs); break;
    case LPGA_ADD_QUAD_ROW_SIGNED: st = lpg_add_quad_row(ctx, rhs[1].value.ival, rhs[3].value.rhs); break;
    case LPGA_SET_INDICATOR_HEAD: {
      lpg_indicator_head *h = rhs[0].value.head;
      if (!need(h)) break;
      st = lpg_set_indicator_head(ctx, h);
      free_value(ctx, lpg_translate[LPT_INDICATOR], rhs[0].value);
      break;
    }
    case LPGA_RHS: new_rhs((char)rhs[0].value.ival, rhs[1].value.num[0]); break;
    case LPGA_SIGNED_RHS: new_rhs((char)rhs[0].value.ival, signed_value(rhs[1].value, rhs[2].value.num[0])); break;
    case LPGA_SENSE_LE: out->ival = 'L'; break;
    case LPGA_SENSE_GE: out->ival = 'G'; break;
    case LPGA_SENSE_EQ: out->ival = 'E'; break;
    case LPGA_BOUND_RANGE:
      st = lpg_bound_range(ctx, rhs[0].value.num[0], (char)rhs[1].value.ival, rhs[2].value.text, rhs[2].line,
                           (char)rhs[3].value.ival, rhs[4].value.num[0]);
      break;
    case LPGA_BOUND_VALUE_FIRST:
      st = lpg_bound_value_first(ctx, rhs[0].value.num[0], (char)rhs[1].value.ival, rhs[2].value.text,
                                 rhs[2].line);
      break;
    case LPGA_BOUND_NAME_FIRST:
      st = lpg_bound_name_first(ctx, rhs[0].value.text, rhs[0].line, (char)rhs[1].value.ival,
                                rhs[2].value.num[0]);
      break;
    case LPGA_BOUND_FREE:
      st = lpg_bound_range(ctx, -LPG_INFINITY, 'L', rhs[0].value.text, rhs[0].line, 'L', LPG_INFINITY);
      break;
    case LPGA_SIGNED_VALUE: out->num[0] = signed_value(rhs[0].value, rhs[1].value.num[0]); break;
    case LPGA_PLUS_INFINITY: out->num[0] = LPG_INFINITY; break;
    case LPGA_MINUS_INFINITY: out->num[0] = -LPG_INFINITY; break;
    case LPGA_NUMBER: out->num[0] = rhs[0].value.num[0]; break;
    case LPGA_TYPES_BINARY: st = lpg_set_types(ctx, 'B'); break;
    case LPGA_TYPES_GENERAL: st = lpg_set_types(ctx, 'I'); break;
    case LPGA_TYPES_SEMI: st = lpg_set_types(ctx, 'S'); break;
    case LPGA_ADD_NAME_TERM: st = lpg_add_name_term(ctx, rhs[n - 1].value.text); break;
    case LPGA_VAR_NAME:
      out->text = take_text(0);
      need(out->text);
      break;
    case LPGA_SOS_TYPE1: st = lpg_set_sos_type(ctx, '1'); break;
    case LPGA_SOS_TYPE2: st = lpg_set_sos_type(ctx, '2'); break;
    case LPGA_ADD_SOS: st = lpg_add_sos(ctx); break;
    case LPGA_ADD_POINT:
      if (!ctx->status) st = lpg_add_point(ctx, rhs[n - 1].value.num[0], rhs[n - 1].value.num[1]);
      break;
    case LPGA_ADD_PWL:
      st = lpg_add_pwl(ctx, rhs[0].value.text, rhs[2].value.text, rhs[3].value.num[0], rhs[5].value.num[0],
                       rhs[0].line);
      break;
    case LPGA_FINISH_COLUMNS:
      st = lpg_finish_columns(ctx);
      if (!st) return 1;
      break;
    default: break;
  }
  if (st && !ctx->status) ctx->status = st;
  return 0;
}

}  // namespace

int lpg_parse(lpg_scanner *s, lpg_context *ctx) {
  lpg_slot initial[LPG_STACK_INITIAL];
  lpg_slot *stack = initial;
  int room = LPG_STACK_INITIAL;
  int top = 0;
  stack[0] = lpg_slot{0, -1, 1, {}};
  int lookahead = -1;  // terminal number, -1 when none read
  lpg_value lval{};
  int64_t lline = 1;
  int result = 0;
  for (;;) {
    int state = stack[top].state;
    int act = 0;
    if (!lpg_needs_token[state]) {
      act = -(lpg_default_rule[state] + 1);
    } else {
      if (lookahead < 0) {
        int code = lpg_lex(&lval, s);
        lline = lpg_lex_get_lineno(s);
        // A fatal scanner error ends the input; the parse then gives up.
        lookahead = code <= 0 ? 0 : code > LPG_MAX_TOKEN_CODE ? LPG_UNDEFINED_TERM : lpg_translate[code];
      }
      act = lpg_action[state][lookahead];
    }
    if (act == 0) {
      lpg_error_hook(s, ctx, "syntax error");
      result = 1;
      break;
    }
    int r = act < 0 ? -act - 1 : 0;
    if (top + 1 >= room && (act > 0 || lpg_rule_length[r] == 0)) {
      // The stacks double, up to their limit.
      int grown = room * 2 > LPG_STACK_LIMIT ? LPG_STACK_LIMIT : room * 2;
      auto *bigger = grown > room ? (lpg_slot *)lpg_alloc(ctx, (size_t)grown * sizeof(lpg_slot)) : nullptr;
      if (!bigger) {
        lpg_error_hook(s, ctx, "memory exhausted");
        result = 2;
        break;
      }
      std::memcpy(bigger, stack, (size_t)(top + 1) * sizeof(lpg_slot));
      if (stack != initial) lpg_free(ctx, stack);
      stack = bigger;
      room = grown;
    }
    if (act > 0) {  // shift
      stack[++top] = lpg_slot{act - 1, lookahead, lline, lval};
      lval = lpg_value{};
      lookahead = -1;
      if (act - 1 == LPG_FINAL_STATE) break;  // accepted at the end of the input
      continue;
    }
    int n = lpg_rule_length[r];
    lpg_slot *rhs = stack + top - n + 1;
    lpg_value out{};
    if (n > 0) out = rhs[0].value;  // the value of the first symbol
    int64_t line = n > 0 ? rhs[0].line : lline;
    int action = lpg_rule_action[r];
    if (action != LPGA_NONE) out = lpg_value{};
    int done = run_action(ctx, r, rhs, n, &out);
    // Values not consumed (a rule without action passes its first one on).
    for (int k = action != LPGA_NONE ? 0 : 1; k < n; k++) free_value(ctx, rhs[k].symbol, rhs[k].value);
    if (done) {
      top -= n;
      break;
    }
    top -= n;
    int lhs = lpg_rule_lhs[r];
    stack[top + 1] = lpg_slot{lpg_goto[stack[top].state][lhs], LPG_NTERMS + lhs, line, out};
    top++;
    if (action != LPGA_NONE && ctx->status) {
      lpg_error_hook(s, ctx, "syntax error");
      result = 1;
      break;
    }
  }
  // Values left on the stacks.
  for (int k = 1; k <= top; k++) free_value(ctx, stack[k].symbol, stack[k].value);
  if (lookahead >= 0) free_value(ctx, lookahead, lval);
  if (stack != initial) lpg_free(ctx, stack);
  return result;
}

// ---------------------------------------------------------------------------
// Reading a problem.

namespace {

// Column-major Q of the objective's entries: (i, i, v) gives v at (i, i);
// (i, j, v) gives v/2 at (i, j) and at (j, i); repeats summed.
int build_q(klvenv *env, const lpg_context &c, int ncols, rw_problem_data *rd) {
  int64_t m = 0;
  for (int k = 0; k < c.objq_count; k++) m += c.objq_first[k] == c.objq_second[k] ? 1 : 2;
  if (m > SIZE_CAP) return KLVERR_LIMITS_TOO_BIG;
  int nc = ncols > 0 ? ncols : 1;
  rd->qmatbeg = env_calloc_array<int64_t>(env, (int64_t)nc + 1);
  rd->qmatcnt = env_calloc_array<int>(env, nc);
  rd->qmatind = env_alloc_array<int>(env, m > 0 ? m : 1);
  rd->qmatval = env_alloc_array<double>(env, m > 0 ? m : 1);
  int *colof = env_alloc_array<int>(env, m > 0 ? m : 1);
  int64_t *work = env_alloc_array<int64_t>(env, nc);
  int st = 0;
  if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind || !rd->qmatval || !colof || !work) st = KLVERR_NO_MEMORY;
  if (!st) {
    int64_t t = 0;
    auto put = [&](int i, int j, double v) {
      rd->qmatind[t] = i;
      colof[t] = j;
      rd->qmatval[t++] = v;
    };
    for (int k = 0; k < c.objq_count; k++) {
      int i = c.objq_first[k], j = c.objq_second[k];
      double v = c.objq_values[k];
      if (i == j) {
        put(i, i, v);
      } else {
        put(i, j, v / 2);
        put(j, i, v / 2);
      }
    }
    st = qp_triplets_to_columns(env, m, ncols, rd->qmatbeg, rd->qmatcnt, rd->qmatind, rd->qmatval, colof, work,
                                nullptr, "objective", 0);
    rd->qnz = m;
  }
  env_free(env, colof);
  env_free(env, work);
  return st;
}

// The constraint table into the column-wise matrix (a column written twice
// in a row gets one entry with the sum), senses, right-hand sides and names.
int take_rows(klvenv *env, rw_rowtable **holder, int ncols, rw_problem_data *rd) {
  rw_rowtable *c = *holder;
  int st = lp_rows_to_columns(env, c->beg, nullptr, c->ind, c->val, ncols, c->rows, ncols, c->nnz, &rd->matbeg,
                              &rd->matcnt, &rd->matind, &rd->matval);
  if (st) return st;
  rd->nzspace = c->nnz;
  detclock_charge(env_clock(env), 2 * (uint64_t)c->nnz + (uint64_t)ncols);
  nameset *names = nullptr;
  rw_rowtable_take(env, holder, &rd->nrows, nullptr, nullptr, nullptr, nullptr, &rd->sense, &rd->rhs, nullptr,
                   nullptr, nullptr, nullptr, &names, nullptr, nullptr);
  rd->rowspace = rd->nrows;
  nameset_release_arrays(env_allocator(env), &names, &rd->rowname, &rd->rownamestore, nullptr, nullptr, nullptr,
                         nullptr, &rd->rownamespace);
  return 0;
}

// A caller's table with rows is kept with its rows as written (a column
// named twice in a row keeps both entries); an empty one is freed and its
// cell nulled.
void keep_table(klvenv *env, rw_rowtable **cell) {
  if (*cell && (*cell)->rows > 0) return;
  rw_rowtable_free(env, cell);
}

int assemble(lpg_context &c, rw_problem_data *rd) {
  klvenv *env = c.env;
  lpg_coltable *cols = c.columns;
  int ncols = cols->count;
  // 1. An objective that is all zero is minimized.
  bool zero = true;
  for (int j = 0; j < ncols && zero; j++) zero = cols->obj[j] == 0;
  for (int k = 0; k < c.objq_count && zero; k++) zero = c.objq_values[k] == 0;
  if (zero) rd->objsense = 1;
  // 2. Types only when some column is not continuous.
  bool typed = false;
  for (int j = 0; j < ncols && !typed; j++) typed = cols->type[j] != 'C';
  // 3. Columns.
  nameset *colnames = nullptr;
  rd->ncols = 0;
  if (ncols > 0) {
    lpg_coltable_take(env, &c.columns, &rd->ncols, &rd->obj, &rd->lb, &rd->ub, typed ? &rd->ctype : nullptr,
                      &colnames);
    rd->colspace = rd->ncols;
  }
  // 4. Rows.
  int st = 0;
  if (c.constraints->rows > 0) {
    st = take_rows(env, &c.constraints, ncols, rd);
  } else {
    rd->nrows = rd->rowspace = 0;
    rd->nzspace = 0;
  }
  // 5. SOS.
  if (!st && c.sos->rows > 0)
    rw_rowtable_take(env, &c.sos, &rd->numsos, &rd->numsosnz, &rd->sosbeg, &rd->sosind, &rd->soswt,
                        nullptr, nullptr, nullptr, nullptr, nullptr, &rd->sostype, &rd->sosname, nullptr, nullptr);
  // 6. Q of the objective.
  rd->qnz = 0;
  if (!st && c.objq_count > 0) st = build_q(env, c, ncols, rd);
  // Rows of the caller's tables.
  for (rw_rowtable **cell : {c.usercuts_cell, c.lazy_cell, c.indicator_cell}) keep_table(env, cell);
  // 7. PWL.
  if (!st && c.pwl->count > 0) lpf_pwl_export(env, c.pwl, colnames, &rd->npwl, &rd->pwl, &st);
  // 8. Names.
  if (!st && ncols > 0)
    nameset_release_arrays(env_allocator(env), &colnames, &rd->colname, &rd->colnamestore, nullptr, nullptr,
                           nullptr, nullptr, &rd->colnamespace);
  nameset_free(env_allocator(env), &colnames);
  return st;
}

// Read limits, the context's tables and the caller's, in order.
int make_tables(lpg_context &c, rw_problem_data *rd) {
  klvenv *env = c.env;
  int64_t R = std::max(1, param_int(env, KLV_PARAM_ROWREADLIM));
  int64_t C = std::max(1, param_int(env, KLV_PARAM_COLREADLIM));
  int64_t Z = std::max<int64_t>(1, param_long(env, KLV_PARAM_NZREADLIM));
  // The limits give the first sizes only; every table grows with the file.
  if (Z > SIZE_CAP || C >= (1LL << 30)) return KLVERR_LIMITS_TOO_BIG;
  int st = 0;
  if (!(c.columns = lpg_coltable_create(env, (int)C, &st))) return st;
  if (!(c.terms = lpg_termbuf_create(env, &st))) return st;
  if (!(c.quad = lpg_quadbuf_create(env, &st))) return st;
  if (!(c.points = lpg_pointbuf_create(env, &st))) return st;
  if (!(c.constraints = rw_rowtable_create(env, (int)R, Z, 'c', RW_ROWS_LINEAR, &st))) return st;
  if (!(rd->indicators = rw_rowtable_create(env, 100, 1000, 'i', RW_ROWS_INDICATOR, &st))) return st;
  if (!(rd->lazycons = rw_rowtable_create(env, 100, 1000, 'l', RW_ROWS_LINEAR, &st))) return st;
  if (!(rd->usercuts = rw_rowtable_create(env, 100, 1000, 'u', RW_ROWS_LINEAR, &st))) return st;
  if (!(c.sos = rw_rowtable_create(env, 100, 1000, 's', RW_ROWS_SETS, &st))) return st;
  rw_qc_store_free(env, &rd->qcons);
  if (!(c.pwl = lpf_pwl_create(env, 100, 1000, &st))) return st;
  return 0;
}

void release_context(lpg_context &c, rw_problem_data *rd) {
  klvenv *env = c.env;
  for (rw_rowtable **cell : {&rd->usercuts, &rd->lazycons, &rd->indicators})
    if (*cell && (*cell)->rows <= 0) rw_rowtable_free(env, cell);
  if (rd->qcons && rd->qcons->count <= 0) rw_qc_store_free(env, &rd->qcons);
  lpg_coltable_free(env, &c.columns);
  lpg_termbuf_free(env, &c.terms);
  lpg_quadbuf_free(env, &c.quad);
  lpg_pointbuf_free(env, &c.points);
  rw_rowtable_free(env, &c.constraints);
  rw_rowtable_free(env, &c.sos);
  lpf_pwl_free(env, &c.pwl);
  env_free_and_null(env, c.pending_name);
  env_free_and_null(env, c.objq_first);
  env_free_and_null(env, c.objq_second);
  env_free_and_null(env, c.objq_values);
  mem_autoclean_free_all(&c.parse_alloc);
}

}  // namespace

int lpg_read(klvenv *env, chan_file *ch, rw_problem_data *rd) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !rd) return KLVERR_NULL_POINTER;
  std::memset(rd, 0, sizeof *rd);
  rd->objsense = 1;
  lpg_context c{};
  mem_autoclean_allocator_init(&c.parse_alloc, env_allocator(env));
  c.row_kind = -1;
  c.env = env;
  c.source = ch;
  c.objsense_out = &rd->objsense;
  c.objconst_out = &rd->objconst;
  c.objname_out = &rd->objname;
  c.usercuts_cell = &rd->usercuts;
  c.lazy_cell = &rd->lazycons;
  c.qc_cell = &rd->qcons;
  c.indicator_cell = &rd->indicators;
  int st = make_tables(c, rd);
  lpg_scanner *scanner = nullptr;
  if (!st) {
    errno = 0;
    if (lpg_lex_init_extra(&c, &scanner)) st = errno == ENOMEM ? KLVERR_NO_MEMORY : errno == EINVAL ? KLVERR_SYSCALL : errno ? errno : KLVERR_NO_MEMORY;
  }
  if (!st) {
    int result = lpg_parse(scanner, &c);
    if (c.fatal) {
      mps_printf(env, MPS_CH_ERROR, "Fatal error in LP reader: '%s'\n", c.fatal_message);
      st = KLVERR_NO_MEMORY;
    } else if (result == 2) {
      st = KLVERR_NO_MEMORY;
    } else if (result == 1) {
      st = c.status ? c.status : -KLVERR_LP_PARSE;
    }
    if (!st) st = assemble(c, rd);
  }
  lpg_lex_destroy(scanner);
  release_context(c, rd);
  return st;
}
