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

// Result of a ratio test: the step, the leaving position (primal; -1 when the
// entering variable's own bound limits the step) or the entering variable
// (dual), and the status the leaving or moving variable takes.
struct pivot_result {
  double ratio;
  int index;
  int status;
};

struct pivot_ctx {
  klvenv *env;
  klvlp *lp;
  detclock *clock;
  lp_data *d = nullptr;
  splx_state *s = nullptr;
  int m = 0, n = 0, nmat = 0, nslk = 0, nv = 0;
  svec_indexed alpha{};  // B^-1 a_k of the last solve_column
  svec_packed rho{};     // row of B^-1 of the last dual test
  svec_indexed prow{};   // pattern of the pivot row (matrix and slack columns)
  double *rho_dense = nullptr;
  int *row_var = nullptr;  // variable of each row (range column, slack or artificial), -1 none
  int *cand = nullptr;
  double *cand_ratio = nullptr;
  double *cand_piv = nullptr;
  int *pass2 = nullptr;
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
  // Distance of nonbasic k to its bound in direction dir (1e75 none).
  double own_step(int k, int dir) const;
  // Primal ratio test of the solved column of entering k in direction dir
  // (73 increase, 68 decrease): 0, 2 unbounded, 9003 unsafe.
  // own >= 0 replaces k's own bound step (1e75: no own bound).
  int primal_test(int k, int dir, double tol, pivot_result *res, double own = -1.0);
  // Dual ratio test of position r whose variable leaves decreasing to its
  // lower bound (68) or increasing to its upper bound (73): 0, 2 none, 9003.
  int dual_test(int r, int dir, double tol, pivot_result *res);
};

// ---------------------------------------------------------------- set-up services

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
