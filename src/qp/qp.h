// Quadratic objective data, the objective-scaling record, quadratic
// constraints and the mixed-integer quadratic record a problem may hold.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct detclock;
struct nameset;

// The quadratic objective matrix Q, column-wise over the structural columns.
struct qp_qmatrix {
  int nquad;         // columns with quadratic entries
  int *quad_cols;    // their indices
  int separable;     // diagonal-only matrix
  double *diag;      // diagonal value per column
  int colspace;      // length of the per-column arrays
  int64_t *beg;
  int *cnt;
  int *ind;
  double *val;
  int64_t nzspace;
};

struct qp_data {
  qp_qmatrix q;
  klvlp *sub;           // auxiliary problem of the QP simplex (on the object list)
  void *factor_parts[2];  // owned factor parts of the QP simplex
};

struct qp_objscale {
  double applied;  // objective factor applied to the data; 1 while unscaled
  double target;
  int mark;
};

struct qp_splx_work {
  int pricing_stored;
  void *arrays[4];  // owned
};

struct qcp_store {
  int count;
  void **constraints;  // owned records (qcp_constr, one block each)
  nameset *names;      // owned; when present, one name per constraint
  void *cones;         // owned cone structure
  int capacity;        // room of `constraints`
};

// One quadratic constraint: linear part + sum of quadval[k] x[quadrow[k]]
// x[quadcol[k]] (sense) rhs.  The record and its five arrays are one block
// of the environment's allocator.
struct qcp_constr {
  int linnz;
  int64_t quadnz;
  double rhs;
  char sense;  // 'L', 'G' or 'E'
  int *linind;
  double *linval;
  int *quadrow;
  int *quadcol;
  double *quadval;
};

// Quadratic constraint `index` of the problem, or null.
const qcp_constr *qcp_constraint_at(const klvlp *lp, int index);

struct miqp_kkt {
  klvlp *kkt;  // the problem named "kkt" (on the object list)
  int count1;
  int count2;
  int *index1;  // owned
  int *index2;  // owned
};

void qp_free_data(klvenv *env, klvlp *lp);
void qp_free_objscale(klvenv *env, klvlp *lp);
void qp_free_subproblem(klvenv *env, klvlp *lp);
void qp_free_factor(klvenv *env, klvlp *lp);
void qp_subproblem_note_start(klvenv *env, klvlp *lp);
void qp_subproblem_mark(klvlp *lp);
void qp_free_splx_work(klvenv *env, klvlp *lp);
// Gives the structural columns from the present count up to new_ncols empty
// columns of Q.
void qp_add_cols(klvlp *lp, int new_ncols);
// Reallocates the per-column arrays of Q to a new column capacity.
int qp_grow_columns(klvenv *env, klvlp *lp, int new_colspace);
// Adds (row, column, value) terms to the quadratic objective.
int qp_add_terms(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                 const double *vals);
// Multiplies every coefficient q_jk by c_j c_k.
void qp_unscale_q(klvlp *lp, const double *colscale, detclock *clock);
// Divides every coefficient q_jk by c_j c_k (the diagonal copy in step).
void qp_scale_q(klvlp *lp, const double *colscale, detclock *clock);
// Drops any scaling and computes row and column factors of a problem that
// carries an objective-scaling record; 0 or KLVERR_NO_MEMORY.
int qp_scale_factors(klvenv *env, klvlp *lp);

// Replaces the quadratic objective by a column-wise matrix over the
// structural columns (every count 0: an empty quadratic objective).
int qp_copy_quad(klvenv *env, klvlp *lp, const int64_t *beg, const int *cnt, const int *ind,
                 const double *val);
// Copies the quadratic objective of src into dst (nothing when src has none).
int qp_copy_from_problem(klvenv *env, klvlp *dst, const klvlp *src);

void qcp_free_problem_constraints(klvenv *env, klvlp *lp);
// Adds one quadratic constraint at the end (name may be null).
int qcp_add_constraint(klvenv *env, klvlp *lp, int linnz, int quadnz, double rhs, int sense,
                       const int *linind, const double *linval, const int *quadrow,
                       const int *quadcol, const double *quadval, const char *name);
// For every quadratic constraint: removes the linear coefficients and the
// quadratic terms of magnitude below eps, keeping the order of the others.
void qcp_drop_small_coefs(klvenv *env, klvlp *lp, double eps);
int qcp_num_constraints(klvenv *env, const klvlp *lp);
// Quadratic constraint `index`; with both spaces 0 the surpluses receive
// minus its linear and minus its quadratic nonzero counts.
int qcp_get_constraint(klvenv *env, klvlp *lp, int *linnz, int *quadnz, double *rhs, char *sense,
                       int *linind, double *linval, int linspace, int *linsurplus, int *quadrow,
                       int *quadcol, double *quadval, int quadspace, int *quadsurplus,
                       int index);
void miqp_free_kkt(klvenv *env, klvlp *lp);
// Copies the quadratic constraints of src into dst (with their names when
// with_names is nonzero).
int qcp_copy_constraints(klvenv *env, klvlp *dst, const klvlp *src, int with_names);
// When src has an "indefqp" sub-problem, dst gets a copy of src's KKT record;
// otherwise dst's KKT record is freed.
int miqp_clone_kkt(klvenv *env, klvlp *dst, const klvlp *src);
// Renumbering after column deletions (inclusive ranges; status arrays hold -1
// for a deleted column and the new index of a kept one, map the same).
void qp_del_cols(klvlp *lp, int begin, int end);
void qp_del_setcols(klvlp *lp, const int *status, const int *map);
void qcp_del_cols(klvenv *env, klvlp *lp, int begin, int end);
void qcp_del_setcols(klvenv *env, klvlp *lp, const int *status, const int *map);

// Quadratic constraints as the quality measures read them (quadratic
// constraint code).  qcp_get_constraint reads constraint `which`: counts,
// right-hand side, sense ('L' or 'G'), linear part and quadratic terms (row,
// column, value); with both spaces 0 the surpluses receive minus the linear
// and minus the quadratic nonzero counts.  qcp_get_slacks gives the slacks
// rhs - (linear + quadratic activity) of constraints first..last at the
// present solution, qcp_slacks_from_x those of all constraints at a vector.
int qcp_get_constraint(klvenv *env, klvlp *lp, int *linnz, int *quadnz, double *rhs, char *sense,
                       int *linind, double *linval, int linspace, int *linsurplus, int *quadrow,
                       int *quadcol, double *quadval, int quadspace, int *quadsurplus, int which);
int qcp_get_slacks(klvenv *env, klvlp *lp, double *slack, int first, int last);
int qcp_slacks_from_x(klvenv *env, klvlp *lp, const double *x, double *slack);

// ---------------------------------------------------------------- the store of Q
// Q is kept with both triangles, symmetric exactly, without 0.0 entries, rows
// ascending within a column; in separable form only the diagonal is kept.
// While the problem is scaled the stored Q(i,j) is the user's value divided
// by c_i c_j (column factors); every operation that takes or returns user
// values converts.

// Creates the holder from arrays whose ownership passes now (the caller's
// pointers are nulled; a given diagonal means separable form): frees the old
// holder, reports LPCHG_QUAD, computes the column list and diagonal, goes to
// separable form when Q is diagonal, scales when the problem is scaled and
// sets the problem type.  0 or KLVERR_NO_MEMORY.
int qp_data_create(klvenv *env, klvlp *lp, int64_t **beg, int **cnt, int **ind, double **val,
                   int64_t nzspace, double **diag);
// Sorts each column, refuses repeated rows (1222) and an asymmetric Q
// (5012, printed, -5012), then qp_data_create.  On a refusal the problem is
// left without Q and the caller keeps its arrays.
int qp_install_q(klvenv *env, klvlp *lp, int64_t **beg, int **cnt, int **ind, double **val,
                 int64_t nzspace);
// Separable Q from a diagonal of the column capacity (ownership passes).
int qp_install_diagonal(klvenv *env, klvlp *lp, double **diag);
// An empty Q with room for the read-limit number of entries.
int qp_install_empty(klvenv *env, klvlp *lp);
// Replaces Q by the diagonal matrix of the values of the structural columns.
int qp_copy_separable(klvenv *env, klvlp *lp, const double *diag);
// Stored entries (both triangles; separable form: nonzero diagonal values).
int64_t qp_num_nonzeros(klvenv *env, klvlp *lp, int *status);
// Columns with at least one entry.
int qp_num_quad_columns(klvenv *env, klvlp *lp, int *status);
// Q(i,j) in user values, 0.0 without an entry; 1200 outside the stored columns.
int qp_get_coef(klvenv *env, klvlp *lp, int i, int j, double *coef);
// Columns begin..end of Q (begin arrays, indices and values may be null);
// 1207 with a negative surplus when space is too small.
int qp_get_quad(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *qbeg, int *qind, double *qval,
                int64_t space, int64_t *surplus, int begin, int end);
// Sets Q(i,j) and Q(j,i) (columns may be pending); a new pair waits in the
// pending additions until they are merged.
int qp_chg_coef(klvenv *env, klvlp *lp, int i, int j, double value);
// Smallest and largest |Q(i,j)| over one triangle with their positions (any
// pointer may be null); without entries 1e75, 0.0 and positions -1.
void qp_coef_range(const klvlp *lp, double *minval, int *minrow, int *mincol, double *maxval,
                   int *maxrow, int *maxcol);
// Rebuilds the quadratic-column list and the diagonal from the entries.
void qp_refresh_columns(klvlp *lp);
