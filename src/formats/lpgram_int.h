// The grammar-driven LP reader: its parse context, the growable tables that
// the grammar actions fill, the values that the scanner and the parser pass
// around, and the scanner and parser entry points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "env/mem.h"

struct klvenv;
struct chan_file;
struct nameset;
struct rw_rowtable;
struct rw_qc_store;
struct lpf_pwl_store;

enum lpg_token_code : int {
  LPT_EOF = 0,
  LPT_END = 258,
  LPT_SUBJECT_TO = 259,
  LPT_LAZY = 260,
  LPT_USERCUTS = 261,
  LPT_BOUNDS = 262,
  LPT_GENERAL = 263,
  LPT_BINARY = 264,
  LPT_SEMI = 265,
  LPT_SOS = 266,
  LPT_S1 = 267,
  LPT_S2 = 268,
  LPT_PWL = 269,
  LPT_NEWLINE = 270,
  LPT_LE = 271,
  LPT_GE = 272,
  LPT_INF = 273,
  LPT_NEGINF = 274,
  LPT_FREE = 275,
  LPT_EQ = 276,
  LPT_MINUS = 277,
  LPT_PLUS = 278,
  LPT_TIMES = 279,
  LPT_LBRACKET = 280,
  LPT_RBRACKET_HALF = 281,
  LPT_RBRACKET = 282,
  LPT_SQUARE = 283,
  LPT_BAD_CHAR = 284,
  LPT_OBJSENSE = 285,
  LPT_NUMBER = 286,
  LPT_NAME = 287,
  LPT_LABEL = 288,
  LPT_TERM = 289,
  LPT_SOS_ENTRY = 290,
  LPT_INDICATOR = 291,
  LPT_POINT = 292,
  LPT_FATAL = -1,
};

constexpr double LPG_INFINITY = 1e20;

// Column table: column j is the j-th name of the name set.
struct lpg_coltable {
  int count;
  double *obj;
  double *lb;
  double *ub;
  char *type;
  nameset *names;
  int capacity;
};

struct lpg_termbuf {
  int count;
  int *cols;
  double *vals;
  int capacity;
};

struct lpg_quadbuf {
  int count;
  int *cols1;
  int *cols2;
  double *vals;
  int capacity;
};

struct lpg_pointbuf {
  int count;
  double *x;
  double *y;
  int capacity;
};

// Values built by the scanner and the grammar (parse allocator).
struct lpg_term {
  double coef;
  char *name;
  int64_t namelen;
};
// A square holds the same term twice (one name, second coefficient 1).
struct lpg_product {
  lpg_term first;
  lpg_term second;
};
struct lpg_rhs {
  char sense;  // 'L', 'E' or 'G'
  double value;
};
struct lpg_indicator_head {
  char *name;
  int64_t namelen;
  int complemented;  // 1 when the value written is 0 or missing
  int arrow;         // 1 "->", 2 "<-", 3 "<->"
};

// One token or symbol value: two doubles or a pointer.
union lpg_value {
  double num[2];
  int ival;
  char *text;
  lpg_term *term;
  lpg_product *product;
  lpg_rhs *rhs;
  lpg_indicator_head *head;
};

struct lpg_scanner;

// Parse context, one per reading.  A fatal scanner error returns through the
// scanner's ordinary returns (no jump across frames).
struct lpg_context {
  int row_kind;  // 0 constraints, 1 lazy constraints, 2 user cuts, -1 before any
  int status;    // first error raised by an action, a conversion or a read
  lpg_coltable *columns;
  rw_rowtable *constraints;  // letter 'c'
  char *pending_name;         // environment's allocator
  rw_rowtable *sos;          // letter 's'
  lpg_termbuf *terms;
  lpg_quadbuf *quad;
  int objq_count;
  int *objq_first;
  int *objq_second;
  double *objq_values;
  lpg_pointbuf *points;
  lpf_pwl_store *pwl;
  klvenv *env;
  chan_file *source;
  int *objsense_out;
  double *objconst_out;
  char **objname_out;
  rw_rowtable **usercuts_cell;  // letter 'u'
  rw_rowtable **lazy_cell;      // letter 'l'
  rw_qc_store **qc_cell;
  rw_rowtable **indicator_cell;  // letter 'i'
  int fatal;
  char fatal_message[128];
  mem_autoclean_allocator parse_alloc;
};

// Tables (status out: KLVERR_NO_MEMORY, KLVERR_LIMITS_TOO_BIG).
lpg_coltable *lpg_coltable_create(klvenv *env, int room, int *status);
void lpg_coltable_free(klvenv *env, lpg_coltable **holder);
int lpg_coltable_grow(klvenv *env, lpg_coltable *t);
void lpg_coltable_take(klvenv *env, lpg_coltable **holder, int *count, double **obj, double **lb,
                       double **ub, char **type, nameset **names);
lpg_termbuf *lpg_termbuf_create(klvenv *env, int *status);
void lpg_termbuf_free(klvenv *env, lpg_termbuf **holder);
void lpg_termbuf_clear(lpg_termbuf *b);
int lpg_termbuf_grow(klvenv *env, lpg_termbuf *b);
lpg_quadbuf *lpg_quadbuf_create(klvenv *env, int *status);
void lpg_quadbuf_free(klvenv *env, lpg_quadbuf **holder);
void lpg_quadbuf_clear(lpg_quadbuf *b);
int lpg_quadbuf_grow(klvenv *env, lpg_quadbuf *b);
lpg_pointbuf *lpg_pointbuf_create(klvenv *env, int *status);
void lpg_pointbuf_free(klvenv *env, lpg_pointbuf **holder);
void lpg_pointbuf_clear(lpg_pointbuf *b);
int lpg_pointbuf_grow(klvenv *env, lpg_pointbuf *b);

// Memory of the scanner and the parser (the context's parse allocator).
void *lpg_alloc(lpg_context *ctx, size_t size);
void *lpg_realloc(lpg_context *ctx, void *block, size_t size);
void lpg_free(lpg_context *ctx, void *block);
char *lpg_strdup(lpg_context *ctx, const char *text);
char *lpg_strndup(lpg_context *ctx, const char *text, size_t n);

// Grammar actions: 0 or an error code.
int lpg_set_objsense(lpg_context *ctx, int sense);
int lpg_add_term(lpg_context *ctx, const lpg_term *term);
int lpg_add_name_term(lpg_context *ctx, const char *name);
int lpg_add_quad_term(lpg_context *ctx, const lpg_product *p);
int lpg_negate_quad(lpg_context *ctx, int sign);
int lpg_set_objconst(lpg_context *ctx, double value);
int lpg_set_pending_name(lpg_context *ctx, const char *name);
int lpg_finish_objective(lpg_context *ctx);
int lpg_set_row_kind(lpg_context *ctx, int kind);
int lpg_add_row(lpg_context *ctx, const lpg_rhs *rhs);
int lpg_set_indicator_head(lpg_context *ctx, const lpg_indicator_head *head);
int lpg_add_indicator_row(lpg_context *ctx, const lpg_rhs *rhs);
int lpg_add_quad_row(lpg_context *ctx, int sign, const lpg_rhs *rhs);
// Bounds; line is that of the name (a name new here is warned about).
int lpg_bound_name_first(lpg_context *ctx, const char *name, int64_t line, char sense, double value);
int lpg_bound_value_first(lpg_context *ctx, double value, char sense, const char *name, int64_t line);
int lpg_bound_range(lpg_context *ctx, double left, char sense1, const char *name, int64_t line,
                    char sense2, double right);
int lpg_set_types(lpg_context *ctx, char letter);
int lpg_set_sos_type(lpg_context *ctx, char type);
int lpg_add_sos(lpg_context *ctx);
int lpg_add_point(lpg_context *ctx, double x, double y);
int lpg_add_pwl(lpg_context *ctx, const char *yname, const char *xname, double before, double after,
                int64_t line);
int lpg_finish_columns(lpg_context *ctx);

// Scanner.
int lpg_lex_init_extra(lpg_context *ctx, lpg_scanner **out);
int lpg_lex(lpg_value *value, lpg_scanner *s);
void lpg_lex_destroy(lpg_scanner *s);
void lpg_lex_fatal(const char *message, lpg_scanner *s);
lpg_context *lpg_lex_get_extra(const lpg_scanner *s);
int64_t lpg_lex_get_lineno(const lpg_scanner *s);  // line on which the last token began
const char *lpg_lex_get_text(const lpg_scanner *s);  // start of the last token's text

// Parser: 0 accepted at END, 1 gave up, 2 out of memory.
int lpg_parse(lpg_scanner *s, lpg_context *ctx);
void lpg_error_hook(lpg_scanner *s, lpg_context *ctx, const char *text);
// Stack room of the parser, for the tests.
constexpr int LPG_STACK_INITIAL = 200;
constexpr int LPG_STACK_LIMIT = 10000;
