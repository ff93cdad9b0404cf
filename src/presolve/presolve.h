// The presolve record of a problem and the list of records attached to a
// problem by presolve.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Keep-in-step states of the presolve record.
enum : int { PRE_STATE_NONE = 0, PRE_STATE_VALID = 1, PRE_STATE_KEEP = 2 };
// Reduction classes a presolve record can keep a presolved problem in step under
// (the values of KLV_PARAM_REDUCE).
enum : int { PRE_REDUCE_PRIMAL_ONLY = 1, PRE_REDUCE_DUAL_ONLY = 2 };

struct pre_record {
  int state;         // PRE_STATE_*; the record is not freed while it is PRE_STATE_KEEP
  int reduction;     // KLV_PARAM_REDUCE when presolve ran
  int mip_mark;      // the presolved problem is of a mixed-integer type
  klvlp *presolved;  // owned (on the environment's object list)
  int start_stored;  // a start for the presolved problem is stored
  int code;          // code of the presolve run that made the record
  // Parameter values the record was made under.
  int preind, prepass, aggind, depind, predual, reduce, prelinear;
  int64_t aggfill;
  int qp_1126, qtolinind, opttarget, hidden_1125;
  double bar_3031;
  // Column maps (one capacity for all of them).
  int orig_ncols;
  int col_capacity;
  int *col_map;
  int *col_map2;
  int *col_back;
  unsigned char *col_bytes;
  int *col_state;
  int waive_col_test;
  // Row map.
  int orig_nrows;
  int row_capacity;
  int *row_map;
  double objoffset;
  int dualized;  // 1: the presolved problem is the dual of the original
};

// A record attached to a problem; its operations free the payload.
struct lp_attach_ops {
  void (*free)(klvenv *env, void *payload);
};
struct lp_attach_node {
  lp_attach_node *next;
  const lp_attach_ops *ops;
  void *payload;
};

// Frees the problem's presolve record unless it is marked kept.
void pre_free_record(klvenv *env, klvlp *lp);
// Applies each attached node's free operation, frees the nodes, empties the list.
void pre_free_attachments(klvenv *env, klvlp *lp);

// Start values between the original and the presolved problem, and the
// missing half of a start.  Inputs and outputs are in the user's terms
// (unscaled, unsigned); 0 or an error status.
// Maps column values of the original problem into the presolved columns.
int pre_crush_x(klvenv *env, klvlp *lp, const double *x, double *px);
// Maps row dual values of the original problem into the presolved rows.
int pre_crush_pi(klvenv *env, klvlp *lp, const double *pi, double *ppi);
// Row slacks (right-hand side minus activity, by sense, ranged rows included)
// of the column values.
int lp_slack_from_x(klvenv *env, klvlp *lp, const double *x, double *slack, int flag);
// Reduced costs c - A'pi of the row dual values.
int lp_dj_from_pi(klvenv *env, klvlp *lp, const double *pi, double *dj);

// Column state map of the record (negative: the original column is not in
// the presolved problem), built and kept on first use; 0 or 1001.
int pre_get_column_map(klvenv *env, klvlp *lp, const int **map, void *unused);
// Rewrites a linear form on original columns onto the presolved problem
// (mode 1: presolved column indices; mode 0: original indices of kept
// columns) plus a constant; the outputs hold at most as many entries as the
// larger of the two column counts.  1121 when an entry cannot be expressed.
int pre_crush_form(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const double *values,
                   int64_t *count_out, double *constant_out, int *ind_out, double *val_out,
                   int mode);
// pre_crush_form with mode 0.
int pre_reduce_form(klvenv *env, klvlp *lp, int64_t cnt, const int *indices,
                    const double *values, int64_t *count_out, double *constant_out,
                    int *ind_out, double *val_out);
// Objective value (linear part in the user's units plus the quadratic part)
// of one value per structural column.
struct detclock;
double lp_objective_of_x(klvlp *lp, const double *x, detclock *clock) __attribute__((weak));  // absent: check the address first
