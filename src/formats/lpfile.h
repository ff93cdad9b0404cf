// The LP file format: the line-oriented text form of a problem (objective,
// constraints with quadratic parts and indicator conditions, user cuts, lazy
// constraints, bounds, variable types, special ordered sets and
// piecewise-linear constraints).
//
// Reading: lpf_read turns LP text from a file channel into the reader
// problem data (formats/readerdata.h), which the reader dispatcher loads into
// a problem object; lpf_read_additions reads rows, columns and the sections
// after them meant for an existing problem.  Writing: the
// lpf_write* entries print a problem in LP notation with its own, generic or
// annotated names; names that LP syntax cannot carry are repaired so that a
// file always reads back as the same problem.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct klvenv;
struct klvlp;
struct klvchannel;
struct chan_file;
struct nameset;
struct mem_allocator;
struct rw_problem_data;
struct rw_rowtable;
struct rw_qc_store;
struct lpf_pwl_record;
struct cut_list;

// ---------------------------------------------------------------------------
// Character classes of LP text (one mask per byte value).

enum : uint32_t {
  LPF_C_NAME = 0x1,        // may begin a name
  LPF_C_SENSE = 0x2,       // < = >
  LPF_C_NUMBER = 0x4,      // digits . + - E e
  LPF_C_EXPONENT = 0x8,    // E e
  LPF_C_VALID = 0x10,      // may stand in a line
  LPF_C_EOL = 0x20,        // ends the meaningful part of a line (also the comment start)
  LPF_C_DIGIT = 0x40,      // 0-9
  LPF_C_SIGN = 0x80,       // + -
  LPF_C_BLANK = 0x100,     // tab, space and control bytes
  LPF_C_DELIM = 0x200,     // ends a name
  LPF_C_OPERATOR = 0x400,  // * / [ ] ^
  LPF_C_ARROW = 0x800,     // < > -
};

struct lp_char_class {
  uint32_t c[256];
};
void lpf_init_char_classes(lp_char_class *t);

// Tokens of the tokenizer and the section readers.
enum lpf_token : int {
  LPF_MINIMIZE = 1,
  LPF_MAXIMIZE = 2,
  LPF_BOUNDS = 4,
  LPF_SOS = 5,
  LPF_PWL = 6,
  LPF_END = 16,
  LPF_LINE = 17,
  LPF_EOF = 18,
  LPF_ERROR = 19,
  LPF_CONSTRAINTS = 32,
  LPF_USERCUTS = 33,
  LPF_LAZY = 34,
  LPF_INTEGER = 65,
  LPF_BINARY = 66,
  LPF_GENERAL = 67,
  LPF_SEMICONT = 68,
};

// Sizes of the line buffer: one part for the line, one for the carried-over
// tail of a cut piece.
constexpr int LPF_LINE_PART = 40040;
// Longest name kept in an expression, and before a colon / in a PWL item.
constexpr int LPF_NAME_EXPR_MAX = 254;
constexpr int LPF_NAME_ROW_MAX = 255;
// Placeholder of an unnamed item until the default names are made.
inline constexpr const char *LPF_PLACEHOLDER = "***********";

// ---------------------------------------------------------------------------
// Piecewise-linear store of the readers.

struct lpf_pwl_store {
  int count;
  int64_t points;
  int *xcol;
  int *ycol;
  double *preslope;
  double *postslope;
  int64_t *begin;  // capacity + 1
  double *x;
  double *y;
  nameset *names;  // letter 'p'
  int defcap;
  int64_t pointcap;
};

lpf_pwl_store *lpf_pwl_create(klvenv *env, int defs, int64_t points, int *status);
void lpf_pwl_clear(lpf_pwl_store *s);
void lpf_pwl_free(klvenv *env, lpf_pwl_store **holder);
void lpf_pwl_grow_defs(klvenv *env, lpf_pwl_store *s, int *status);
void lpf_pwl_grow_points(klvenv *env, lpf_pwl_store *s, int *status);
// Self-contained records (names of the definition and of its columns, own
// coordinate arrays).  Nothing is written for an empty store.
void lpf_pwl_export(klvenv *env, const lpf_pwl_store *s, const nameset *colnames, int *count,
                    lpf_pwl_record **records, int *status);
// Frees an array of records with their coordinate arrays.
void lpf_pwl_records_free(klvenv *env, lpf_pwl_record **records, int count);

// ---------------------------------------------------------------------------
// Reading

// Reads one problem from the channel into rd.  rd carries the room hints of
// rw_problem_data_init on entry (extra columns, rows, nonzeros, name bytes,
// extra Q nonzeros; a negative qnz asks for no quadratic objective).  On
// success rd holds the problem; on failure everything is released and rd is
// zeroed.  With interactive set, prompts go to the prompt channel and faulty
// lines are asked for again.  Returns 0 or an error code (negative: already
// reported); KLVERR_NO_OBJ_SENSE is returned unreported.
int lpf_read(klvenv *env, klvchannel *prompt, const char *display_name, chan_file *ch,
             int interactive, rw_problem_data *rd);

// The grammar-driven reader (hidden parameter 1152): the stricter form of
// the format, every product coefficient kept, a line-numbered syntax error
// (KLVERR_LP_PARSE, reported, returned negated) for what it cannot read.
// rd is zeroed on entry and receives arrays of exactly the sizes read; rows
// of user cuts, lazy constraints and indicators keep a column named twice as
// two entries (only the constraint matrix sums them).  On failure what was
// handed out stays in rd, which the caller releases in every case
// (rw_problem_data_release).
int lpg_read(klvenv *env, chan_file *ch, rw_problem_data *rd);

// Additions to an existing problem read from LP text: rows (row-wise, over
// the existing columns and then the new ones in order of appearance), the
// names of the new columns and rows, bounds and type letters as read, SOS,
// user cuts, lazy, indicator and quadratic constraints and piecewise-linear
// definitions.  Everything belongs to the caller (lpf_additions_release).
struct lpf_additions {
  int newcols;
  int newrows;
  int64_t nnz;
  double *rhs;
  char *sense;
  int64_t *rmatbeg;  // newrows + 1
  int *rmatind;
  double *rmatval;
  char **colname;  // newcols pointers into colnamestore
  char *colnamestore;
  char **rowname;  // newrows pointers into rownamestore
  char *rownamestore;
  int64_t nbounds;
  int *bcol;
  char *bkind;  // 'L', 'U' or 'B'
  double *bval;
  int ntypes;
  int *tcol;
  char *tletter;  // 'I' (integer section), 'B', 'G' or 'S'
  int nsos;
  int64_t nsosnz;
  char *sostype;
  int64_t *sosbeg;  // nsos + 1
  int *sosind;
  double *soswt;
  nameset *sosnames;
  rw_rowtable *usercuts;  // null when none
  rw_rowtable *lazycons;
  rw_qc_store *qcons;
  rw_rowtable *indicators;  // null when none or not asked for
  int npwl;
  lpf_pwl_record *pwl;
};

// Reads additions for the problem from the named file (source null) or, as
// interactive entry with prompts and re-entry of faulty lines, from the
// channel.  The problem is only read.  out is overwritten (earlier contents
// must have been released).  On failure everything is released and out is
// zeroed; the failure is reported and returned.  With want_indicators
// zero, indicator constraints are read and dropped.
int lpf_read_additions(klvenv *env, klvchannel *prompt, klvlp *lp, const char *filename,
                       chan_file *source, lpf_additions *out, int want_indicators);
void lpf_additions_release(klvenv *env, lpf_additions *out);

// ---------------------------------------------------------------------------
// Writing

enum lpf_name_mode : int { LPF_NAMES_OWN = 0, LPF_NAMES_GENERIC = 1, LPF_NAMES_ANNOTATED = 2 };

int lpf_write_problem(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                      int mode, int conflict);
int lpf_write(klvenv *env, klvlp *lp, const char *filename);
int lpf_write_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);
int lpf_rewrite(klvenv *env, klvlp *lp, const char *filename);
int lpf_rewrite_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);
int lpf_write_annotated(klvenv *env, klvlp *lp, const char *filename);
int lpf_write_annotated_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);
int lpf_write_conflict(klvenv *env, klvlp *lp, const char *filename, int conflict);
int lpf_write_conflict_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                           int conflict);

// Section writers; they also serve as display routines (index range
// begin..end inclusive, optional wildcard pattern).  Each reports its own
// failure and returns the code.
int lpf_write_objective(klvenv *env, klvlp *lp, klvchannel *ch);
int lpf_write_rows(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern,
                   int comment);
int lpf_write_qconstraints(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                           const char *pattern);
// mode 0 as in a file, 1 display with a closing summary, 2 the same on the
// results channel.  Indices from the number of columns on are the range
// variables of the ranged rows in row order.
int lpf_write_bounds(klvenv *env, klvlp *lp, int mode, klvchannel *ch, int begin, int end,
                     const char *pattern);
// The name of a column or range variable as the bounds lines write it.
int lpf_bound_column_name(klvlp *lp, int j, char *buf, int64_t size);
int lpf_write_type_list(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                        const char *pattern, const char *letters, const char *heading,
                        const char *noun);
int lpf_write_sos(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern,
                  const char *heading, const char *noun);
// The rows of a user-cut or lazy-constraint list (default names of the
// letter); the failure is returned unreported.
int lpf_write_cuts(klvenv *env, klvlp *lp, klvchannel *ch, const cut_list *cuts, int letter);
// Entries 0..last of the problem's older indicator list; a notice when there
// are none; the failure is returned unreported.
int lpf_write_indicator_list(klvenv *env, klvlp *lp, klvchannel *ch, int last);
// Every section from the objective to the last, without header lines and "End".
int lpf_write_body(klvenv *env, klvlp *lp, klvchannel *ch, int conflict);

// ---------------------------------------------------------------------------
// Text primitives of the writers (also for other writers of the library).

constexpr int LPF_LINE_SIZE = 2048;
constexpr int LPF_LINE_BREAK = 79;

struct lpf_line {
  klvenv *env;
  klvchannel *channel;
  char *line;     // LPF_LINE_SIZE bytes
  char *scratch;  // 1024 bytes
  int64_t indent;
  int64_t length;
  int comment;
};

lpf_line *lpf_line_create(klvenv *env, klvchannel *ch, int64_t indent, int *status);
void lpf_line_free(klvenv *env, lpf_line **holder);
void lpf_line_set_comment(lpf_line *l, int flag);
// Appends a piece of text (at most LPF_LINE_SIZE/2 bytes) with the line-breaking rule.
void lpf_line_put(lpf_line *l, const char *piece);
// Accounts for n bytes written at the end of the line; the new end.
char *lpf_line_append(klvenv *env, lpf_line *l, int64_t n);
void lpf_line_flush(klvenv *env, lpf_line *l);
int lpf_line_put_sense_rhs(klvenv *env, lpf_line *l, int sense, double rhs, int datacheck);
// One piece per term; a column index at or beyond ncols names the row's
// range variable ("Rg" + row name).
int lpf_put_terms(klvenv *env, lpf_line *l, int ncols, const int *ind, const double *val,
                  int64_t count, const char *const *names, const char *rowname, int datacheck);
int lpf_put_term(klvenv *env, char *buf, int datacheck, const char *name, int *notfirst, int *status,
                 double coef);
int lpf_put_label(char *buf, int width, const char *name);
int lpf_copy_name(char *buf, const char *name);
// The writers' number format of |value| (at most 22 characters and NUL).
int lpf_format_number(klvenv *env, char *buf, int datacheck, int *status, double value);
int lpf_format_signed_number(klvenv *env, char *buf, int datacheck, int signcol, int *status,
                             double value);
int lpf_sense_text(char *buf, int sense);
