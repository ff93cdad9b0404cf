// Services shared by the simplex codes: run settings that a driver holds for
// the length of a solve, the bound classification and the shift of fixed
// columns, artificial and logical variables, the basic right-hand side, the
// solution record, the tolerance schedules and the solution quality measures,
// signed costs and reduced costs.
//
// Variable numbering: structural columns 0..ncols-1, range columns
// ncols..ncols_rng-1 (matrix columns), slacks ncols_rng..ncols_slk-1,
// artificials ncols_slk..ncols_work-1.  Statuses: 0 at lower bound, 1 basic,
// 2 at upper bound, 3 free or superbasic.
#pragma once
#include <cstdint>

#include <cstddef>

#include "env/clock.h"
#include "env/detclock.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

struct klvenv;
struct klvlp;
struct svec_indexed;
struct svec_packed;

// Internal statuses of the simplex codes (never returned to a user).
enum : int {
  SPLX_REPAIRED = 9002,      // a singular basis was repaired (success)
  SPLX_UNSTABLE = 9003,      // unstable pivot, step or update: price again or refactor
  SPLX_CONTRADICTORY = 9022, // contradictory bounds: the run ends infeasible
  SPLX_TEAM_STOP = 9034,     // the worker team was asked to stop
};

constexpr double SPLX_INF = 1e20;      // bounds at or beyond are infinite
constexpr double SPLX_NOSTEP = 1e75;   // an unlimited step
constexpr double SPLX_EXCLUDED = 1e37; // signed reduced cost of basic or excluded variables
constexpr int SPLX_BI = 2100000000;
constexpr int64_t SPLX_BL = 9223372036800000000LL;

// Marks of the simplex work record (var_marks) and of the dual record's rows.
enum : int { SPLX_MARK_PARTIAL = 1, SPLX_MARK_FIXED = 2, SPLX_MARK_DUALFIX = 32, SPLX_MARK_REJECTED = 33 };

// ---------------------------------------------------------------- run settings
// A simplex driver never writes an environment parameter during a solve.
// Values that a driver overrides for the length of a call (the advanced-start
// indicator for a clean-up run, the perturbation indicator, hidden settings)
// are held in a scope on the calling thread; the simplex code reads
// parameters through splx_param_int, which sees the innermost override of
// the environment.
struct splx_settings_scope {
  klvenv *env;
  int number[8];
  int value[8];
  int count;
  splx_settings_scope *prev;
  explicit splx_settings_scope(klvenv *e);
  ~splx_settings_scope();
  splx_settings_scope(const splx_settings_scope &) = delete;
  splx_settings_scope &operator=(const splx_settings_scope &) = delete;
  // Overrides an int parameter inside this scope.
  void set(int num, int v);
};
int splx_param_int(klvenv *env, int number);

// ---------------------------------------------------------------- problem sizes
inline int splx_nrows(const klvlp *lp) { return lp->data->nrows; }
inline int splx_ncols(const klvlp *lp) { return lp->data->ncols; }
inline int splx_nmat(const klvlp *lp) { return lp->data->ncols_rng; }
inline int splx_nvars(const klvlp *lp) { return lp->data->ncols_slk; }
inline int splx_nvars_art(const klvlp *lp) { return lp->data->ncols_work; }
// Row of a logical (slack or artificial) variable j >= nmat.
inline int splx_logical_row(const klvlp *lp, int j) {
  return lp->data->slack_row[j - lp->data->ncols_rng];
}
inline double splx_logical_coef(const klvlp *lp, int j) {
  return lp->data->slack_val[j - lp->data->ncols_rng];
}
// Bounds of any variable (slacks 0 and 1e20, artificials 0 and 0).
inline double splx_lower(const klvlp *lp, int j) {
  return j < lp->data->ncols_rng ? lp->data->lb[j] : 0.0;
}
inline double splx_upper(const klvlp *lp, int j) {
  if (j < lp->data->ncols_rng) return lp->data->ub[j];
  return j < lp->data->ncols_slk ? SPLX_INF : 0.0;
}
inline double splx_objsen(const klvlp *lp) { return lp->data->objsen == 1 ? 1.0 : -1.0; }
// y^T a_j for any variable.
double splx_col_dot(const klvlp *lp, int j, const double *y);

// ---------------------------------------------------------------- utilities
int splx_classify_bounds(klvenv *env, klvlp *lp, int *marks);
int splx_shift_fixed_columns(klvenv *env, klvlp *lp, double *lower, double *upper, double *rhs,
                             double objective_constant);
void splx_restore_saved_bounds(klvlp *lp, int mode, detclock *clock);
int splx_row_logical(klvlp *lp, int row, detclock *clock);
int splx_find_row_logical(const klvlp *lp, int row, detclock *clock);
// rhs := b minus the nonbasic columns at their bounds (status 0 lower, 2
// upper) minus the superbasic columns at their values; FTRAN gives x_B.
void splx_compute_basic_rhs(klvlp *lp, double *rhs, detclock *clock);
// Objective of the current basic solution (mode 1: sum of primal infeasibilities).
double splx_objective_value(klvlp *lp, int in_solver_scale, int mode, detclock *clock);

// ---------------------------------------------------------------- solution record
int splx_build_solution(klvenv *env, klvlp *lp, const double *dual_norms);
int splx_save_simplex_solution(klvenv *env, klvlp *lp, const double *dual_norms, int keep_values);
int splx_save_dual_norms(klvenv *env, klvlp *lp, const double *dual_norms);
int splx_save_unit_dual_norms(klvenv *env, klvlp *lp);
int splx_install_start_values(klvenv *env, klvlp *lp);
// The start values (primal and dual) as the solution: the simplex state and
// factor give way to a state of method 4 that holds them.  0 or an error.
int splx_keep_start_solution(klvenv *env, klvlp *lp);
// splx_build_solution for a run that keeps its start values as the solution
// (a crossover from them stopped): the record takes the basis reached, the
// start values survive it and are installed by splx_keep_start_solution,
// whose error goes to *keep_status.
int splx_build_solution_keeping_start(klvenv *env, klvlp *lp, const double *dual_norms,
                                      int *keep_status);
// 0 installed; 1 memory emphasis off; -1 no optimal presolved solution or a failed check.
int splx_take_presolved_basis(klvenv *env, klvlp *lp, int method);

// ---------------------------------------------------------------- tolerances and quality
void splx_tol_tighten(double *t);
void splx_tol_tighten_opt(double *t);
// One tightening step of a dual record's optimality tolerance (the schedule
// of splx_tol_tighten_opt).
inline void dual_tighten_tolerance(double *t) { splx_tol_tighten_opt(t); }
void splx_tol_relax(double *t);
void splx_adjust_opt_tol(klvlp *lp, double *t, detclock *clock);
void splx_adjust_feas_tol(klvlp *lp, double *t, detclock *clock);
// The schedules under their names (splx_tol_tighten, splx_tol_relax) and the
// raises that cover twice the largest dual residual |c_B - B'y| or primal
// residual |b - Ax| of the basic solution of the method in progress (at most
// tenfold, at most 1e-6 from below 1e-6); splx_adjust_opt_tol and
// splx_adjust_feas_tol are the same raises.
void splx_tol_decrease(double *t);
void splx_tol_increase(double *t);
void splx_dual_residual_tol(klvlp *lp, double *t, detclock *clock);
void splx_primal_residual_tol(klvlp *lp, double *t, detclock *clock);
void splx_compute_infeasibilities(klvenv *env, klvlp *lp);
double splx_primal_degeneracy(klvenv *env, klvlp *lp);
double splx_dual_degeneracy(klvenv *env, klvlp *lp);
int splx_tolerances_at_user_level(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- signed costs
void dual_init_signed_djs(klvlp *lp, detclock *clock);
void splx_refresh_signed_cost(klvlp *lp, int j);
void price_compute_signed_djs(klvlp *lp, double *y, double *s, const double *t, detclock *clock);
void price_rowwise_product(int n, double *out, const double *start, const svec_packed *y,
                           const int64_t *row_begin, const int64_t *row_end, const int *col_index,
                           const double *value, detclock *clock);
// Signed reduced cost convention: s_j < 0 attractive; 1e37 basic/excluded.
// Perturbation in force in any simplex record of the problem.
int splx_perturbation_active(const klvlp *lp);

// ---------------------------------------------------------------- superbasic clean-up and files
int sbclean_primal(klvenv *env, klvlp *lp, clock_timer *timer, double min_step);
int sbclean_dual(klvenv *env, klvlp *lp, clock_timer *timer, double min_step);
void splx_file_base_name(char *buffer, size_t size, const char *name);
int splx_write_basis_file(klvenv *env, klvlp *lp, int kind);
// The basis recovery file of the simplex state, written in the working
// directory under the last path component of filename.
int basis_write_recovery_file(klvenv *env, klvlp *lp, const char *filename);
