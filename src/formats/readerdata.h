// Reader problem data: what the problem-file readers fill before the reader
// dispatcher loads it into a problem object, with the growable row tables of
// user cuts, lazy constraints and indicator constraints, the quadratic
// constraints and the piecewise-linear records.  Every pointer field holds
// one block of the environment's allocator owned by the record, or null.
#pragma once
#include <cstdint>

struct klvenv;
struct nameset;

// A growable table of sparse rows in which the readers collect rows: plain
// rows (sense and right-hand side), indicator rows (with the indicator
// column, the signed arrow kind and one extra value) or rows without sense
// and right-hand side carrying one type byte each (special ordered sets).
enum : int { RW_ROWS_LINEAR = 0, RW_ROWS_INDICATOR = 1, RW_ROWS_SETS = 2 };

struct rw_rowtable {
  int rows;
  int64_t nnz;
  int64_t *beg;     // rowspace + 1; beg[rows] ends the last row
  int *ind;         // nzspace
  double *val;      // nzspace
  char *sense;      // kinds 0 and 1
  double *rhs;      // kinds 0 and 1
  int *indvar;      // kind 1: indicator column or -1
  int *indtype;     // kind 1: type 1..3, zero or negative when complemented
  double *indval;   // kind 1
  char *settype;    // kind 2
  int kind;
  nameset *names;
  int rowspace;
  int64_t nzspace;
};

rw_rowtable *rw_rowtable_create(klvenv *env, int rowspace, int64_t nzspace, int letter, int kind,
                                 int *status);
void rw_rowtable_clear(rw_rowtable *b);
void rw_rowtable_free(klvenv *env, rw_rowtable **holder);
// New row capacity 1.2 n + 100 (at most 2^31 - 1); KLVERR_LIMITS_TOO_BIG
// when it cannot grow, KLVERR_NO_MEMORY.
int rw_rowtable_grow_rows(klvenv *env, rw_rowtable *b);
// Grows the entry arrays to 1.2 n + 100; *ind_at and *val_at receive the
// places of entry nnz.
int rw_rowtable_grow_nonzeros(klvenv *env, rw_rowtable *b, int **ind_at, double **val_at);
int rw_rowtable_merge_duplicates(klvenv *env, rw_rowtable *b, int ncols);
// Hands the arrays asked for (non-null outputs) to the caller and frees the
// rest with the table.
void rw_rowtable_take(klvenv *env, rw_rowtable **holder, int *rows, int64_t *nnz,
                         int64_t **beg, int **ind, double **val, char **sense, double **rhs,
                         int **indvar, int **indtype, double **indval, char **settype,
                         nameset **names, int *rowspace, int64_t *nzspace);

// Column-wise copy of a row-wise matrix: row i holds the entries beg[i] up
// to end[i] (beg[i + 1] when end is null) of ind and val.  Allocates the
// column begins (colroom + 1 entries) and counts (colroom), and the row
// indices and values (nzroom, at least the entries); within a column the
// entries come in row order, and a column written several times in one row
// gets one entry with the sum of the values.  Column indices outside
// 0..ncols-1 are KLVERR_INDEX_RANGE.  On failure nothing is handed out.
int lp_rows_to_columns(klvenv *env, const int64_t *beg, const int64_t *end, const int *ind,
                       const double *val, int ncols, int nrows, int colroom, int64_t nzroom,
                       int64_t **colbeg, int **colcnt, int **rowind, double **rowval);

// Column-major Q from n entries given in input order: on entry rowind[k],
// value[k] and colof[k] describe entry k; on return begins (ncols + 1
// entries), counts, rowind and value hold the columns one after another, each
// sorted by row, with repeated (row, column) pairs summed.  work has room for
// ncols entries.  With report set a repeated pair is KLVERR_Q_DUP_ENTRY,
// printed with the two column names (default names when colnames is null);
// what names the matrix for the caller's messages.
int qp_triplets_to_columns(klvenv *env, int64_t n, int ncols, int64_t *begins, int *counts,
                           int *rowind, double *value, const int *colof, int64_t *work,
                           const nameset *colnames, const char *what, int report);

// Every set whose weights are all of magnitude at most 1e-13 (an empty set
// too) gets the weights 1, 2, ..., n in member order; the first five such
// sets are named in a warning, and a sixth draws one more line.  begins has
// one entry per set and one after the last; names may be null.
void sos_default_weights(klvenv *env, int nsets, const int64_t *begins, double *weights,
                         const nameset *names);

// One piecewise-linear definition as read, self-contained: the names of the
// definition and of its two columns, its position among the definitions, the
// two slopes and its own copies of the breakpoints.
struct lpf_pwl_record {
  char name[256];
  char incol[256];   // argument variable
  char outcol[256];  // result variable
  int64_t pos;       // number of the record in its section
  double first_slope;
  double last_slope;
  double *x;  // owned
  double *y;  // owned
  int64_t npoints;  // breakpoints in x and y
};

// One quadratic constraint as read: linear part over columns, quadratic
// terms as (column, column, value) triplets.
struct rw_qconstr {
  char sense;
  double rhs;
  int linnz;
  int *linind;
  double *linval;
  int64_t qnz;
  int64_t qcap;  // room of the three quadratic arrays
  int *qrow;
  int *qcol;
  double *qval;
};

// The quadratic constraints of a file, named after their rows.
struct rw_qc_store {
  int count;
  int capacity;
  rw_qconstr *cons;
  nameset *names;
};
void rw_qc_store_free(klvenv *env, rw_qc_store **holder);

struct rw_problem_data {
  int ncols;
  int nrows;
  int objsense;
  double objconst;
  double *obj;
  double *rhs;
  char *sense;
  int64_t *matbeg;
  int *matcnt;
  int *matind;
  double *matval;
  double *lb;
  double *ub;
  double *rngval;
  char **colname;
  char *colnamestore;
  char **rowname;
  char *rownamestore;
  char *probname;
  char *objname;
  char *rhsname;
  char *rngname;
  char *bndname;
  int colspace;
  int rowspace;
  int64_t nzspace;
  int64_t colnamespace;
  int64_t rownamespace;
  char *ctype;
  int numsos;
  int64_t numsosnz;
  char *sostype;
  int64_t *sosbeg;
  int *sosind;
  double *soswt;
  nameset *sosname;
  int *sosextra;
  int64_t *qmatbeg;
  int *qmatcnt;
  int *qmatind;
  double *qmatval;
  int64_t qnz;
  rw_rowtable *usercuts;
  rw_rowtable *lazycons;
  rw_rowtable *indicators;
  rw_qc_store *qcons;
  int npwl;
  lpf_pwl_record *pwl;
  int *cstat;
  int *rstat;
  int nsets;
  int setspace;
  int64_t setnzspace;
  int64_t setnamespace;
  char **setname;
  char *setnamestore;
  int *setmark;
  int *setkind;
  int64_t *setbeg;
  int *setcnt;
  int *setind;
  double *setval;
};

// Every field 0 or null, then the capacity hints of the environment (hidden
// parameters 1046, 1047, 1048 and 4002).
void rw_problem_data_init(klvenv *env, rw_problem_data *rd);
// Frees everything the record holds and leaves it zeroed.
void rw_problem_data_release(klvenv *env, rw_problem_data *rd);
