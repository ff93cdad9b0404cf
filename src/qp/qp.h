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
  void **constraints;  // owned records
  nameset *names;      // owned
  void *cones;         // owned cone structure
};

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

void qcp_free_problem_constraints(klvenv *env, klvlp *lp);
int qcp_num_constraints(klvenv *env, const klvlp *lp);
void miqp_free_kkt(klvenv *env, klvlp *lp);
