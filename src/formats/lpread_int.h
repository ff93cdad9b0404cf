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
struct rw_row_block;
struct rw_qc_store;

// Quadratic entries (first column, second column, value).
struct lpf_triplets {
  int *first;
  int *second;
  double *value;
  int64_t count;
  int64_t capacity;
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

// Expression and bracket state carried from line to line.
struct lpf_expr {
  int state;
  char sign;       // held sign
  double pending;  // held coefficient
  int arrow;       // arrow kind of the last completed row (0 none)
  int bracket;     // set when a bracket was opened on this call
  int inbracket;   // a bracket is open
  int qstate;      // quadratic parser state
  char qsign;      // sign before the bracket
  char qheld;      // sign held for the next quadratic term
  double qcoef;    // held quadratic coefficient
  int qfirst;      // first factor of the current quadratic term
  int deprecated;  // objective bracket closed without "/ 2"
  int cond_ok;     // the last completed row is a linear row of its kind's table
};

struct lpf_reader {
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

  rw_row_block *cons, *ucuts, *lazy, *ind;
  lpf_triplets objq, rowq;
  rw_qc_store *qc;

  int64_t nbounds, boundcap;
  int *bcol;
  char *bkind;
  double *bval;

  int ntypes, typecap;
  int *tcol;
  char *tletter;

  int nsos, soscap;
  int64_t nsosnz, sosnzcap;
  char *sostype;
  int64_t *sosbeg;
  int *sosind;
  double *soswt;
  nameset *sosnames;

  lpf_pwl_store *pwl;

  // Objective.
  char objname[256];
  int objnamed;
  double objconst;
};

// Messages.
int lpf_err(lpf_reader &r, int code, ...);  // prints the code's message, status = -code
void lpf_warn(lpf_reader &r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Tokenizer and converters.
int lpf_next_line(lpf_reader &r, int state, bool keep_blanks);
int lpf_parse_number(lpf_reader &r, const char *text, double *value);
// Row sections (constraints, user cuts, lazy constraints), bounds, types,
// SOS and PWL; each returns the token that ended its section.
int lpf_read_rows(lpf_reader &r, int opening);
int lpf_read_bounds(lpf_reader &r);
int lpf_read_types(lpf_reader &r, int opening);
int lpf_read_sos(lpf_reader &r);
int lpf_read_pwl(lpf_reader &r);
// One line of an expression (objective: quadratic entries to objq; rows:
// to rowq).  pos in and out; -1 when the line is used up.
void lpf_parse_linear(lpf_reader &r, rw_row_block *t, int objective, int special, lpf_expr &e,
                      int64_t &pos);
void lpf_parse_quad(lpf_reader &r, lpf_triplets &q, int objective, lpf_expr &e, int64_t &pos);

// Lists.
int lpf_triplets_init(lpf_reader &r, lpf_triplets &t);
void lpf_triplets_release(lpf_reader &r, lpf_triplets &t);
int lpf_sos_lists_create(lpf_reader &r);
// Unknown-name warnings of the bounds, type and SOS sections.
void lpf_name_warning(lpf_reader &r, const char *name, bool number_start);
bool lpf_exponent_like(const lpf_reader &r, const char *name);
// Replaces placeholder names by default names and warns about repeats.
int lpf_finish_names(klvenv *env, nameset *s, const char *kind, const char *first,
                     const char *const *others, int64_t nothers);
// The names first..first+count-1 of a set packed into one text block with a
// pointer per name (at least room pointers); the block has extra bytes of
// room behind the names, and *bytes is its size.
int lpf_pack_names(klvenv *env, const nameset *s, int first, int count, int64_t room, char ***ptrs,
                   char **text, int64_t *bytes, int64_t extra = 0);
// Sets whose weights are all zero get the weights 1, 2, 3, ...
void lpf_sos_default_weights(lpf_reader &r);
// Reader state memory.
int lpf_reader_open(lpf_reader &r, klvenv *env, chan_file *ch, klvchannel *prompt, int interactive);
void lpf_reader_close(lpf_reader &r);
void lpf_prompt(lpf_reader &r, const char *text);
