// Reader problem data: what the problem-file readers fill before the reader
// dispatcher loads it into a problem object, with the growable row blocks of
// user cuts, lazy constraints and indicator constraints, the quadratic
// constraints and the piecewise-linear records.  Every pointer field holds
// one block of the environment's allocator owned by the record, or null.
#pragma once
#include <cstdint>

struct klvenv;
struct nameset;

// A growable set of sparse rows.
enum : int { RW_ROWS_LINEAR = 0, RW_ROWS_INDICATOR = 1, RW_ROWS_SETS = 2 };

struct rw_row_block {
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

rw_row_block *rw_rowblock_create(klvenv *env, int rowspace, int64_t nzspace, int letter, int kind,
                                 int *status);
void rw_rowblock_clear(rw_row_block *b);
void rw_rowblock_free(klvenv *env, rw_row_block **holder);
int rw_rowblock_grow_rows(klvenv *env, rw_row_block *b);
// Grows the entry arrays; *ind_at and *val_at receive the places of entry nnz.
int rw_rowblock_grow_nz(klvenv *env, rw_row_block *b, int **ind_at, double **val_at);
int rw_rowblock_merge_duplicates(klvenv *env, rw_row_block *b, int ncols);
// Hands the arrays asked for (non-null outputs) to the caller and frees the
// rest with the block.
void rw_rowblock_release(klvenv *env, rw_row_block **holder, int *rows, int64_t *nnz,
                         int64_t **beg, int **ind, double **val, char **sense, double **rhs,
                         int **indvar, int **indtype, double **indval, char **settype,
                         nameset **names, int *rowspace, int64_t *nzspace);

// One piecewise-linear constraint as read.
struct mps_pwl_record {
  char name[256];
  char incol[256];   // argument variable
  char outcol[256];  // result variable
  int pos;           // number of the record in its section
  double first_slope;
  double last_slope;
  double *x;  // owned
  double *y;  // owned
  int npoints;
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
  rw_row_block *usercuts;
  rw_row_block *lazycons;
  rw_row_block *indicators;
  rw_qc_store *qcons;
  int npwl;
  mps_pwl_record *pwl;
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
