// State of one MPS read, shared by the section readers (mpsread.cpp,
// mpsbounds.cpp, mpsspecial.cpp).
#pragma once
#include <cstdint>

#include "formats/mpsscan.h"
#include "formats/readerdata.h"

struct klvenv;
struct chan_file;
struct mem_allocator;
struct detclock;
struct nameset;

// Marks of rows without an indicator in the indicator marks.
constexpr int MPS_NO_INDICATOR = -2100000000;

struct mps_pwl_point {
  int64_t name;  // offset into the point-name text
  double x;
  double y;
  int pos;
};

struct mps_reader {
  klvenv *env;
  mem_allocator *a;
  chan_file *ch;
  detclock *clock;
  char *line;  // MPS_LINE_BUFSIZE bytes
  mps_char_classes cc;
  int64_t lineno;
  int64_t trunc;
  int rstatus;
  int fixed;  // fields by column positions
  int selected_msgs;
  int empty_field;

  // Token buffers.
  char t1[MPS_NAME_MAX + 1], t2[MPS_NAME_MAX + 1], t3[MPS_NAME_MAX + 1], t4[MPS_NAME_MAX + 1];
  char f1[MPS_NAME_MAX + 1], f2[MPS_NAME_MAX + 1];

  // Names of the header sections.
  char *probname, *objname, *refrow, *rhsname, *rngname, *bndname;
  int objsense;
  double objconst;

  // Rows, in file order (the objective row removed after the row sections).
  int nrows, rowcap;
  char *sense;
  nameset *rownames;
  int nrows_rows;  // rows of ROWS
  int uc_begin, uc_end, lc_begin, lc_end;
  double *rhs, *rng;
  int *rowmap;
  int nranges;

  // Columns and the matrix.
  int ncols, colcap;
  double *obj, *lb, *ub;
  char *ctype;
  int64_t *matbeg;
  nameset *colnames;
  int64_t nnz, nzcap;
  int *matind;
  double *matval;

  // Special ordered sets.
  int nsos, soscap;
  char *sostype;
  int64_t *sosbeg;
  int64_t nsosnz, sosnzcap;
  int *sosind;
  double *soswt;
  nameset *sosnames;

  // Indicator marks per row (allocated by the INDICATORS section).
  int *indcol, *indtype;
  int nind;

  // Quadratic objective triplets and quadratic constraints.
  int want_quad;
  int64_t nq, qcap;
  int *qi, *qj;
  double *qv;
  rw_qc_store *qc;

  // Piecewise-linear records.
  int npwl;
  lpf_pwl_record *pwl;

  // Space hints (extra room asked by the caller).
  int row_hint, col_hint;
  int64_t nz_hint;
};

// Reading lines.  Returns 1 with a line, 0 at the end or on failure (status
// in r->rstatus).
int mps_next_line(mps_reader *r);
inline bool mps_is_header(const mps_reader *r) {
  return r->line[0] != '\0' && !mps_is_space((unsigned char)r->line[0]);
}
inline bool mps_header_is(const mps_reader *r, const char *kw) {
  return mps_is_header(r) && mps_keyword(r->line, kw);
}
// Field k (1..6) of the fixed layout, trimmed, into dst (256 bytes); 0 or the
// negated code of a field that overruns its columns.
int mps_fixed_field(mps_reader *r, int k, char *dst);
// Name, numeric-field and code tokens of the free layout.
const char *mps_tok_name(mps_reader *r, const char *p, char *dst);
const char *mps_tok_number(mps_reader *r, const char *p, char *dst);
// A number field converted (empty: 0 with the empty-field flag when counted).
int mps_number(mps_reader *r, const char *tok, double *out, bool count_empty);
// Rows by name: the row's index, or -1.
int mps_find_row(mps_reader *r, const char *name);
int mps_find_col(mps_reader *r, const char *name);
// Growth of a capacity: below `step`, 2n + 1; from it, n + step; capped.
int64_t mps_grow_capacity(int64_t n, int64_t step, int64_t cap);
template <class T> bool mps_regrow(mps_reader *r, T *&p, int64_t n);

// Special ordered sets: a new set (its begin is the member count) and a
// member of the last set.
int mps_add_sos_set(mps_reader *r, char type, const char *name);
int mps_add_sos_member(mps_reader *r, int col, double weight);

// Section readers of the other files.
int mps_read_bounds(mps_reader *r);
int mps_read_sos(mps_reader *r);
int mps_read_quadratic(mps_reader *r);
int mps_read_indicators(mps_reader *r);
int mps_read_pwl(mps_reader *r);
// Completion steps moving rows out of the linear rows; the row map is
// updated (-1 for rows that leave).
int mps_complete_special_rows(mps_reader *r, rw_problem_data *rd);

#include "env/mem.h"

template <class T> inline bool mps_regrow(mps_reader *r, T *&p, int64_t n) {
  if (n < 1) n = 1;
  if ((uint64_t)n > (SIZE_MAX - 16) / sizeof(T)) return false;
  size_t bytes = (size_t)n * sizeof(T);
  T *q = (T *)(p ? env_realloc(r->env, p, bytes) : env_alloc(r->env, bytes));
  if (!q) return false;
  p = q;
  return true;
}
