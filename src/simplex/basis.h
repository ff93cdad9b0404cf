// Basis services of the simplex code: the starting basis of a simplex run
// (kept basis, advanced basis from stored statuses, crash bases, slack basis
// with artificials), the variable-to-position map, and the queries of the
// basis that the problem getters use.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct lp_data;
struct detclock;

// B^-1 times matrix column j (j < 0: the slack of row -j-1), unscaled, into a
// dense array of nrows values; j is range-checked under the given operation
// name (1200); 1258 without a factor, 1009 for an unusable problem.
int basis_binv_acol(klvenv *env, klvlp *lp, int j, double *out, const char *opname);
// The basis header (structural column j, or -i-1 for the slack of row i) and
// optionally the basic values; 1217 without a basis.
int basis_get_head(klvenv *env, klvlp *lp, int *head, double *x);

// ---------------------------------------------------------------- starting basis

// Row record of the triangular crash.
struct basis_crash_row {
  double threshold;  // largest magnitude a later column may have in the row once it is taken
  int touched;       // chosen columns with an entry in the row
  int taken;         // the row has its pivot
};

// Gives the problem a starting basis: status per variable and one basic
// variable per row.  advance is KLV_PARAM_ADVIND (0 ignores stored bases).
void basis_construct(klvenv *env, klvlp *lp, int *status, int *head, int advance);
// The simplex drivers' name of the same entry; always 0.
int basis_install_start(klvenv *env, klvlp *lp, int *status, int *head, int advance);
void basis_free_position_map(klvenv *env, klvlp *lp);
// The most primal-infeasible basic variable of the problem's basis beyond
// KLV_PARAM_EPRHS (a column index, -row-1 for a slack) or 2100000000 when
// the basis is feasible, into *index; 0 or an error code.
int basis_check_primal_feasibility(klvenv *env, klvlp *lp, int *index);
// Advanced basis from the warm start's statuses: 0 built and factored, 9001
// no full basis, 1001, or a factorization status.
int basis_build_advanced(klvenv *env, klvlp *lp, int *status, int *head);
// Default nonbasic status of variable j from its bounds.
void basis_default_status(const lp_data *d, int j, int *status);
// Nonbasic status from the bounds and the sign of values[j].
void basis_status_by_sign(const lp_data *d, int j, int *status, const double *values);
// Triangular crash over the candidates; appends chosen variables to head
// (*count entries so far).  Returns the number of candidates examined.
int basis_crash_triangular(klvlp *lp, int *status, int *head, int *count, const int *cand,
                           int ncand, basis_crash_row *rows, const int *exclude,
                           detclock *clock);
// Superbasic set from statuses 3 and the primal start values; 0 or 1001.
int basis_superbasics_from_status(klvenv *env, klvlp *lp);
// Crash bases: 0 built and factored, 9001 not, 1001.  sort_mode is the value
// of hidden parameter 1120 in force (-1 inside the construction entry): the
// primal crash sorts its basis list above 0, the dual crash from 0.
int basis_crash_primal(klvenv *env, klvlp *lp, int *status, int *head, int sort_mode);
int basis_crash_dual(klvenv *env, klvlp *lp, int *status, int *head, int sort_mode);

// Variable helpers over the simplex numbering (structural, range, slack,
// artificial).
void basis_var_bounds(const lp_data *d, int j, double *lower, double *upper);
// Row of a variable that is not structural (-1 for a structural column).
int basis_var_row(const lp_data *d, int j);
