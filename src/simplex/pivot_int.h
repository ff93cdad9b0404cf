// Working context of the pivot operations: index conversion between the
// external convention and the simplex numbering, the solved column and row,
// and the primal and dual ratio tests on the problem's simplex state.
#pragma once
#include <cstdint>

#include "util/svec.h"

struct klvenv;
struct klvlp;
struct lp_data;
struct splx_state;
struct detclock;

struct ratio_work;

// Result of a ratio test: the step, the leaving position (primal; -1 when the
// entering variable's own bound limits the step) or the entering variable
// (dual), and the status the leaving or moving variable takes.
struct pivot_result {
  double ratio;
  int index;
  int status;
};

// The pivot operations run the shared ratio tests of the simplex codes
// (ratio_primal, ratio_dual) on the records of the primal pricing record and
// of the dual record, with these settings for the length of one test: no
// bound flipping, no bound or cost shifting, pivot tolerance 1e-8, Harris
// tolerance KLV_PARAM_EPRHS.  The tests keep the checks of a simplex
// iteration on the predicted objective change and on negative steps (a step
// that worsens the objective beyond the tolerance is refused as unsafe),
// unless accept_small is set: then a pivot large enough in absolute and
// relative terms is taken without them (pivot-in, whose row variables enter
// whatever the objective does).
struct pivot_ctx {
  klvenv *env;
  klvlp *lp;
  detclock *clock;
  lp_data *d = nullptr;
  splx_state *s = nullptr;
  int m = 0, n = 0, nmat = 0, nslk = 0, nv = 0;
  double feas_tol = 1e-6;  // KLV_PARAM_EPRHS
  int accept_small = 0;    // 1: no objective or negative-step checks in the tests
  svec_indexed alpha{};  // B^-1 a_k of the last solve_column
  svec_packed rho{};     // row of B^-1 of the last dual test
  svec_indexed prow{};   // signed pivot row of the last dual test (emptied after it)
  double *rho_dense = nullptr;
  int *row_var = nullptr;  // variable of each row (range column, slack or artificial), -1 none
  int *pattern = nullptr;  // scratch: columns of a pivot row
  int capacity = 0;
  void *block = nullptr;

  pivot_ctx(klvenv *e, klvlp *p);
  ~pivot_ctx();
  pivot_ctx(const pivot_ctx &) = delete;
  pivot_ctx &operator=(const pivot_ctx &) = delete;

  // Sizes from the problem, scratch and the row map; 0 or 1001.  Run again
  // after the state was rebuilt or variables were appended.
  int prepare();
  void map_rows();
  // Row of a variable that is not structural (-1 for a structural column).
  int row_of(int j) const;
  // External index to variable (-1 when it names nothing) and back.
  int to_internal(int e) const;
  int to_external(int j) const;
  // Basis position of a basic variable, -1 when it is not in the header.
  int position_of(int j) const;
  // alpha := B^-1 a_k with its nonzero list.
  void solve_column(int k);
  // Steps in the user's units: primal steps of variable k, dual steps.
  double user_step(int k, double t) const;
  double user_dual_step(int k, double t) const;
  // The ratio-test records of the primal pricing record and of the dual
  // record (null when absent); need_records makes the missing ones as the
  // set-up does.  0 or a status.
  ratio_work *primal_record() const;
  ratio_work *dual_record() const;
  int need_records(bool primal, bool dual);
  // Primal ratio test (ratio_primal) of the solved column of nonbasic k
  // moving in direction dir ('I' increase, 'D' decrease) with own-bound step
  // own (1e75: none): 0, 2 unbounded, 9003 unsafe.  The step is never below
  // 0; res->status is the status of the leaving variable, or of k when its
  // own bound limits the step.
  int primal_test(int k, int dir, double own, pivot_result *res);
  // Dual ratio test (ratio_dual) of basis position r: its variable leaves at
  // its lower bound ('I') or at its upper bound ('D'); res->index is the
  // entering variable.  0, 2 none, 9003 unsafe; the step is never below 0.
  int dual_test(int r, int dir, pivot_result *res);
  // rho := row r of B^-1 and prow := the signed pivot row of rho (below);
  // clear_pivot_row empties prow again.
  void pivot_row_of(int r);
  void clear_pivot_row();

 private:
  // prow := the pivot row of rho over the nonbasic variables that can move,
  // signed by their bound status (-sigma_j rho'a_j, sigma_j = -1 at the
  // upper bound), in index order.
  void signed_pivot_row();
};

// ---------------------------------------------------------------- ratio tests of lists

// The tests of the list operations in the simplex numbering, on a prepared
// context (with need_records made), for every entry writing a code (0, 2
// unbounded or none, 9003 unsafe, or for an entry the tests do not take:
// 9003 with index -1 and no test) and a result in the working units.  A
// null pair of outputs skips that test.
//  - primal: nonbasic variables; the down and up tests of the list
//    operations (a logical moves with its row activity); the column solved
//    for the last entry stays in c.alpha;
//  - dual: basis positions; the down test makes the variable leave at its
//    upper bound (a logical with a positive coefficient: at its lower
//    bound), the up test at the other; the row of B^-1 of the last entry
//    stays in c.rho.
void basis_primal_ratio_test(pivot_ctx &c, const int *vars, int cnt, pivot_result *down,
                             int *downcode, pivot_result *up, int *upcode);
void basis_dual_ratio_test(pivot_ctx &c, const int *positions, int cnt, pivot_result *down,
                           int *downcode, pivot_result *up, int *upcode);

// ---------------------------------------------------------------- set-up services

// The problem's row-wise copy of the nonbasic columns for the statuses of
// the state (afresh, or only when it is absent or invalid), noted on the
// work record when the set-up made it; the drop frees a copy so made (the
// engines keep their own).  0 or a status.
int splx_setup_row_matrix(klvenv *env, klvlp *lp, bool afresh);
void splx_drop_setup_row_matrix(klvenv *env, klvlp *lp);

// The start of a simplex set-up on a prepared state and work record: the
// bound classes into the work record's marks (any failure, contradictory
// bounds 9022 included, clears the work record's two counters and is
// returned), the caller's bounds kept (splx_save_bounds) and the starting
// basis built under advind (basis_construct).  0 or a status.
int splx_bounds_and_basis(klvenv *env, klvlp *lp, int advind);

// Keeps the caller's bounds of the fixed columns (marks 2 of the work
// record) and the rhs until splx_restore_kept_bounds, with the objective
// constant of the run; nothing is copied while a run's shift holds them.
// 0 or 1001.
int splx_save_bounds(klvenv *env, klvlp *lp, const double *lower, const double *upper,
                     const double *rhs, double objective_constant);
// Puts the kept (or shifted) bounds and rhs back; mode is hidden parameter 1017.
void splx_restore_kept_bounds(klvlp *lp, int mode, detclock *clock);
// Reduced costs of the basic variables become 0; those of the kept fixed
// columns become 0 (flag 1), or are recomputed from the state's duals with
// the column placed at the bound its sign favours and the magnitude stored
// (flag 0).
void dual_refresh_djs(klvlp *lp, double *dj, int flag, detclock *clock);
// Steepest-edge norms of the dual record (its pricing mode) and of the
// primal pricing record (rule 2 or 3) for the current basis and factor: the
// warm start's stored norms when advind is non-zero, missing ones computed;
// otherwise the initialisation of the mode.  0 or 1001.
int splx_setup_dual_norms(klvenv *env, klvlp *lp, int advind);
int splx_setup_primal_norms(klvenv *env, klvlp *lp, int advind, int rule);
