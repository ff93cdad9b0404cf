// State of one LP reading, shared by the tokenizer, the line parsers, the
// section readers and the two drivers (whole problems and additions).
#pragma once
#include <cstdint>

#include "formats/lpfile.h"

struct klvenv;
struct mem_allocator;
struct chan_file;
struct klvchannel;
struct nameset;
struct rw_rowtable;
struct rw_qc_store;

// Quadratic entries (first column, second column, value).
struct lpf_triplets {
  int *first;
  int *second;
  double *value;
  int64_t count;
  int64_t capacity;
};

// Bound statements in the order read: column, kind ('L' lower, 'U' upper,
// 'B' both) and value.
struct lpf_bound_record {
  int *col;
  char *kind;
  double *value;
  int64_t count;
  int64_t capacity;
};

// Type declarations in the order read: column and letter ('I' from an
// integer section, 'B' binary, 'G' general, 'S' semi-continuous).
struct lpf_type_record {
  int *col;
  char *letter;
  int count;
  int capacity;
};

// Where an expression continues on the next line.
enum lpf_expr_state : int {
  LPX_START = 0,
  LPX_SIGN = 2,
  LPX_COEF = 3,
  LPX_TERM = 4,
  LPX_SENSE = 5,
  LPX_ROW_DONE = 6,
  LPX_ERROR = 7,
  LPX_SENSE_SIGN = 9,
  LPX_NAMED = 10,
  LPX_ARROW = 11,
};

// Where a quadratic bracket continues on the next line.
enum lpf_quad_state : int {
  LPQ_DONE = 0,     // bracket finished, back to the expression
  LPQ_OPENED = 1,   // just opened
  LPQ_SIGN = 2,     // after a sign
  LPQ_COEF = 3,     // after a coefficient
  LPQ_FIRST = 4,    // after the first factor
  LPQ_TERM = 5,     // after a complete term
  LPQ_CARET = 6,    // after "^"
  LPQ_ERROR = 7,
  LPQ_STAR = 8,     // after "*"
  LPQ_CLOSED = 9,   // after "]"
  LPQ_SLASH = 10,   // after "/"
};

// Expression and bracket state carried from line to line.
struct lpf_expr {
  int state;
  char sign;       // held sign
  double pending;  // held coefficient
  int arrow;       // arrow kind of the last completed row (0 none)
  int bracket;     // set when a bracket was opened on this call
  int inbracket;   // a bracket is open
  int qstate;      // lpf_quad_state
  char qsign;      // sign before the bracket
  char qheld;      // sign held for the next quadratic term
  double qcoef;    // held quadratic coefficient
  int qfirst;      // first factor of the current quadratic term
  int deprecated;  // objective bracket closed without "/ 2"
  int cond_ok;     // the last completed row is a linear row of its kind's table
};

// The state of one reading.  It lives for one call; everything in it is
// released before the call returns, except what is handed to the caller.
struct lpf_reader_state {
  klvenv *env;
  mem_allocator *a;
  chan_file *ch;
  klvchannel *prompt;
  int interactive;
  char *buf;        // 2 * LPF_LINE_PART: line part, then the carried tail
  char name[256];   // name scratch
  lp_char_class cc;
  int64_t lineno;
  int namewarn;
  int status;
  nameset *cols;  // column names, with an index

  rw_rowtable *cons, *ucuts, *lazy, *ind;
  lpf_triplets *objq;  // objective quadratic entries
  lpf_triplets *rowq;  // quadratic part of the row being read
  rw_qc_store *qc;

  lpf_bound_record bounds;
  lpf_type_record types;

  int nsos, soscap;
  int64_t nsosnz, sosnzcap;
  char *sostype;
  int64_t *sosbeg;
  int *sosind;
  double *soswt;
  nameset *sosnames;

  lpf_pwl_store *pwl;

  // Objective.
  char rhsname[256];
  char objname[256];
  int objnamed;
  double objconst;
};

// Messages.
int lpf_err(lpf_reader_state &r, int code, ...);  // prints the code's message, status = -code
void lpf_warn(lpf_reader_state &r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Tokenizer and converters.
int lpf_next_line(lpf_reader_state &r, int state, bool keep_blanks);
int lpf_parse_number(lpf_reader_state &r, const char *text, double *value);
// Row sections (constraints, user cuts, lazy constraints), bounds, types,
// SOS and PWL; each returns the token that ended its section.
int lpf_read_rows(lpf_reader_state &r, int opening);
int lpf_read_bounds(lpf_reader_state &r);
int lpf_read_types(lpf_reader_state &r, int opening);
int lpf_read_sos(lpf_reader_state &r);
int lpf_read_pwl(lpf_reader_state &r);
// One line of an expression (objective: quadratic entries to objq; rows:
// to rowq).  pos in and out; -1 when the line is used up.
void lpf_parse_linear(lpf_reader_state &r, rw_rowtable *t, int objective, int special, lpf_expr &e,
                      int64_t &pos);
void lpf_parse_quad(lpf_reader_state &r, lpf_triplets &q, int objective, lpf_expr &e, int64_t &pos);

// Lists.
// Room for 20 entries; null with KLVERR_NO_MEMORY (nothing left allocated).
lpf_triplets *lpf_triplets_create(klvenv *env, int *status);
void lpf_triplets_free(klvenv *env, lpf_triplets **holder);
int lpf_sos_lists_create(lpf_reader_state &r);
// Unknown-name warnings of the bounds, type and SOS sections.
void lpf_name_warning(lpf_reader_state &r, const char *name, bool number_start);
bool lpf_exponent_like(const lpf_reader_state &r, const char *name);
// Replaces placeholder names by default names and warns about repeats.
int lpf_finish_names(klvenv *env, nameset *s, const char *kind, const char *first,
                     const char *const *others, int64_t nothers);
// The names first..first+count-1 of a set packed into one text block with a
// pointer per name (at least room pointers); the block has extra bytes of
// room behind the names, and *bytes is its size.
int lpf_pack_names(klvenv *env, const nameset *s, int first, int count, int64_t room, char ***ptrs,
                   char **text, int64_t *bytes, int64_t extra = 0);
// Hands the names of a column name set out (pointer array with room for the
// names plus extra, text block with the bytes they need plus *bytes in, the
// block size in *bytes) and frees the set in every case.  No names, or no
// bytes: null outputs and 0.  _from hands out only the names from position
// first on.
int lpf_take_colnames(klvenv *env, nameset **set, int64_t extra, char ***ptrs, char **text,
                      int64_t *bytes);
int lpf_take_colnames_from(klvenv *env, nameset **set, int64_t extra, char ***ptrs, char **text,
                           int64_t *bytes, int first);
// Copies a zero-terminated text (an empty one for null) into the buffer; its length.
int64_t lpf_copy_text(char *buffer, const char *text);
// The two 256-byte name buffers of a reading: "rhs" and "obj".
void lpf_set_default_names(char *rhsname, char *objname);
// Reader state memory.
int lpf_reader_open(lpf_reader_state &r, klvenv *env, chan_file *ch, klvchannel *prompt, int interactive);
void lpf_reader_close(lpf_reader_state &r);
void lpf_prompt(lpf_reader_state &r, const char *text);
