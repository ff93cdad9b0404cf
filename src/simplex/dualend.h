// End of a dual simplex run: the quality of the solution in both scales, the
// re-solve on the unscaled problem when the unscaled solution violates the
// tolerances, the choice of the method that cleans up after a perturbation,
// and the one-time tightening of loosened tolerances.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct dual_run_result;

// Largest primal and dual infeasibilities of the problem's simplex solution
// in the solver's and the user's scale; an optimal solution that violates
// KLV_PARAM_EPRHS or KLV_PARAM_EPOPT in either scale becomes
// KLV_STAT_OPTIMAL_INFEAS.  Fixed columns (marked in the work record) do not
// count as dual infeasible.
void dual_end_measure(klvenv *env, klvlp *lp);

// After a dual run on the problem in its current scaling (res holds its
// outcome): measures the solution and, when an optimal solution of a scaled
// problem violates the tolerances unscaled, solves the problem once more
// without scaling from the basis reached.  When that re-solve stops at a
// limit or on a singular basis, the scaled problem is solved once more from
// where it stopped and *retry becomes 0.  res is updated to the final run
// (iterations add up).  Nothing of this runs when hidden parameter 1017 is
// set and the working tolerances are the user's.  0 or an error code.
int dual_end_resolve(klvenv *env, klvlp *lp, dual_run_result *res, int *retry);

// Iteration limit of the unscaled re-solve: the run's iterations times 1.025
// plus 20 when the basis is badly conditioned for the objective's size
// (kappa * (|objective| + 1) >= 1e11) and that is below the caller's limit,
// else the caller's limit.
int64_t dual_resolve_itlim(int64_t iterations, double objective, double kappa, int64_t itlim);

// Counts of the clean-up choice after the perturbation is removed.
struct dual_cleanup_counts {
  int64_t dual_infeasible;  // nonbasic variables with a reduced cost beyond the tolerance
  int64_t zero_cost;        // nonbasic variables with a reduced cost within the tolerance
  int64_t fixed;            // fixed matrix columns
  int64_t degenerate;       // basis positions at (within the tolerance of) a bound
  int64_t rows;
  int64_t variables;        // structural, range and slack variables
};

// Counts over the problem's simplex solution (signed reduced costs: a
// negative value is dual infeasible; fixed columns from the work record's
// marks when those are valid).
void dual_cleanup_count(klvenv *env, klvlp *lp, double opt_tol, double feas_tol,
                        dual_cleanup_counts *out);

// Who cleans up: 1 the primal simplex, 0 the dual.  choice is hidden
// parameter 1096 (-1 dual, 1 primal once, 0 by degeneracy); *counter is the
// run's decision counter (-1 when the primal may no longer be chosen), which
// grows by one for every decision by degeneracy and becomes -1 when the
// primal is chosen.  The primal is chosen by degeneracy when
//   rows * (zero-cost - 10)  >  degenerate / counter * (variables - rows - fixed).
int dual_cleanup_choose(int choice, const dual_cleanup_counts *c, int *counter);

// Fixing level of the basis repairs: the number of repairs after which the
// LU repair starts fixing duals, by the row count (0 below 10 rows, 1 below
// 100, 2 below 1000, 3 below 10000, else 4), or singlim - 1 when the
// singularity limit is set and not above that level.
int dual_fixing_level(int64_t rows, int singlim);

// Rows whose duals a basis repair fixed (mark 32 at their basis position),
// checked when the run concluded optimal or unbounded after more repairs
// than the fixing level.  The marks are cleared.  A basic logical of such a
// row violates optimality when its value lies beyond the tolerance on the
// side of a finite bound; each violation is reported on the warning channel
// (with KLV_PARAM_SIMDISPLAY on).  The first time violations are found
// (*attempts 0) the rows are freed: *attempts becomes 1, the solution
// status 0 and the run must go on (result 1); after an attempt the status
// becomes KLV_STAT_NUM_BEST (result 0).  *violations (optional) receives
// their number.
int dual_check_fixed_rows(klvenv *env, klvlp *lp, int *attempts, int64_t *violations);
