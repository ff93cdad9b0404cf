// Pivot-level operations on the simplex basis of a problem: the set-up of the
// working state around the problem's basis and its finishing, one pivot with
// a chosen entering or leaving variable, the primal and dual ratio tests of
// lists of variables, the dual steps of leaving columns, the switch to phase
// 2, pivoting row variables in and fixed columns out, and the pivot array of
// the simplex state.
//
// External index convention: a structural column is j, the variable of row i
// (range column, slack or artificial) is -i-1, 2100000000 means none.
// Internal statuses 9003 (unsafe pivot) and 9002 (repaired singular basis)
// are returned by the cores as KLVERR_BAD_PIVOT and KLVERR_SINGULAR.
#pragma once

struct klvenv;
struct klvlp;
struct detclock;

// Frees the pivot array of the problem's simplex state.
void pivot_free_aux(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- set-up and finishing

// Rebuilds the working state around the problem's current basis: scaling by
// KLV_PARAM_SCAIND, work record, simplex state (method 10 when new), the
// dual record (asked for, or when the state is rebuilt) with the settings of
// KLV_PARAM_DPRIIND and the optimality tolerance KLV_PARAM_EPOPT, the primal
// pricing record (asked for) with the settings of KLV_PARAM_PPRIIND and the
// problem's bounds as its working bounds, factor, bound classes, the
// starting basis (basis construction under KLV_PARAM_ADVIND) unless the
// problem holds an optimal simplex solution, then basic costs and bounds,
// x_B, duals and signed reduced costs.  The bounds and rhs are kept until
// the finishing (put back on a failure); the steepest-edge norms of the
// warm start are installed for the basis when the pricing choices ask for
// them.  The solution status becomes 13 when the state was rebuilt.  0 or a
// status.
int basis_setup_for_pivot(klvenv *env, klvlp *lp, int primal, int dual);
// The same rebuild without the scaling step, with hidden parameter 1120 held
// at -1 throughout (for the dual steps of leaving columns and MIP code).
int splx_setup_from_basis(klvenv *env, klvlp *lp, int primal, int dual);
// Ends a pivot operation: duals, reduced costs and objective value from the
// current factor, fixed columns whose bounds were modified placed at the
// bound their reduced cost favours, kept bounds restored, solution present,
// method code 10,
// the solution record (with the dual norms the dual record holds).
int basis_pivot_finish(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- basis checks

// The most dual-infeasible nonbasic variable of the problem's basis beyond
// KLV_PARAM_EPOPT into *index (2100000000 when none), after the set-up with
// the dual side and before the finishing; 0 or a status (9003 as 1267).
int basis_check_dual_feasibility(klvenv *env, klvlp *lp, int *index);
// 1 into *lpstatus when the basis is primal and dual feasible, else 0; the
// value also becomes the solution status.
int basis_check_solution(klvenv *env, klvlp *lp, int *lpstatus);
// The two scans alone on the state as it is (no set-up, no side effect).
int basis_most_primal_infeasible(klvenv *env, klvlp *lp);
int basis_most_dual_infeasible(klvenv *env, klvlp *lp);
// Both scans on the state as it is: the two feasibility flags, and the
// solution status 1 when both hold, else 0 (also the result).
int basis_check_optimality(klvenv *env, klvlp *lp);

// Before a simplex solve (method 1 primal, 2 dual) on the presolved problem
// of lp: maps the primal and dual start values of lp through its presolve
// record into a start of the presolved problem.  0 when lp has no presolve
// record or no start; 1811 (nothing changed) while the presolve services
// are not part of the build; otherwise 0 or the failing status, after which
// the caller drops the presolve record.
int basis_crush_start(klvenv *env, klvlp *lp, int method);
// Start values of a method (1 primal: column values, 2 dual: row duals)
// computed from the problem's basis (the current simplex basis, or one
// built from the warm start under KLV_PARAM_ADVIND) and stored as the
// problem's start in place of the statuses; 0 without a basis.  0, 1001,
// 9022 for contradictory bounds, or a factorization status.
int basis_start_from_basis(klvenv *env, klvlp *lp, int method);

// ---------------------------------------------------------------- pivot API cores

// One basis change: entering index, leaving index (either may be none) and
// the status (0, 2 or 3) the leaving variable takes.
int basis_pivot(klvenv *env, klvlp *lp, int enter, int leave, int leave_status);
// Primal ratio tests of a list of entering variables (every output may be
// null; the list is read, never written).  A column's down test lowers it,
// a row's lowers its activity; the steps its own bounds allow are those of
// the list operations (a column at its upper bound is not limited upwards,
// a slack only on the side where its bound is counted).  Leaving outputs
// are external indices, the entry's own index when its bound limits the
// step, 2100000000 after a failed test; statuses 0, 2 unbounded, 1267.
int basis_primal_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                       double *upratio, int *downleave, int *upleave, int *downleavestatus,
                       int *upleavestatus, int *upstatus, int *downstatus);
// Dual ratio tests of a list of basic variables: the down test makes the
// variable leave downwards (at its upper bound; a row's variable as its
// activity falls), the up test upwards.  Entering outputs are external
// indices, -1 when no variable enters.
int basis_dual_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                     double *upratio, int *downenter, int *upenter, int *downstatus,
                     int *upstatus);
// The ratio tests alone, on a state already set up (no set-up, no
// finishing; 1258 without a factor).  The primal test takes a list of
// entering variables in the external convention, with the outputs of
// basis_primal_ratio.
int basis_primal_ratio_test(klvenv *env, klvlp *lp, const int *indices, int cnt,
                            double *downratio, double *upratio, int *downleave, int *upleave,
                            int *downleavestatus, int *upleavestatus, int *upstatus,
                            int *downstatus);
// The dual test takes basis positions: a position below 0 (a nonbasic
// variable) gets 1267 in both statuses and 2100000000 as both entering
// variables; otherwise the entering variables are internal indices (-1 when
// none) and the ratios are in the user's units.  Every output may be null.
// Both run on the shared ratio tests of the simplex codes.
int basis_dual_ratio_test(klvenv *env, klvlp *lp, const int *positions, int cnt,
                          double *downratio, double *upratio, int *downenter, int *upenter,
                          int *downstatus, int *upstatus);
// The ratio test and basis change of basis_pivot on a state already set up,
// without the problem checks, set-up or finishing; 9003 for indices that
// name nothing or an unsafe pivot.
int basis_pivot_by_ratio(klvenv *env, klvlp *lp, int enter, int leave, int leave_status);
// Dual steps of basic structural columns leaving the basis.
int basis_mdleave(klvenv *env, klvlp *lp, const int *indices, int cnt, double *downratio,
                  double *upratio);
// Rebuilds the working state in phase 2 and finishes.
int basis_set_phase2(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- pivot-in and pivot-out

// Makes the row variables of the listed rows basic (method code 8, status 6).
int basis_pivot_in(klvenv *env, klvlp *lp, const int *rows, int cnt);
// The same without the argument checks and early exits (rows must lie in
// range; they are still checked, 1203 otherwise).
int basis_pivot_in_direct(klvenv *env, klvlp *lp, const int *rows, int cnt);
// Makes the listed fixed columns nonbasic by dual pivots (method code 9,
// status 6).
int basis_pivot_out(klvenv *env, klvlp *lp, const int *cols, int cnt);
// The body of the pivot-out from its superbasis test on, without the
// argument checks and early exits (for MIP branching).
int basis_pivot_out_fixed(klvenv *env, klvlp *lp, const int *cols, int cnt);

// ---------------------------------------------------------------- dual pivots outside a run

// One dual simplex basis change on the problem's own records (no simplex
// run in progress): the basic variable at position r leaves at its lower
// ('I') or upper ('D') bound, or as a dual superbasic variable says.  The
// row of B^-1, the pivot row, the dual ratio test under the dual record's
// tolerance, the work record's pivot tolerance and its long-step setting,
// with delta the leaving infeasibility (0: no bound flips); then the
// entering column, the update check and the basis change.  force takes the
// test's choice even when it asks for a refusal and skips the update check.
// 0 (also when nothing can enter: the solution status becomes infeasible),
// 9003 for a refused pivot (the step into *step), or an error.
int dual_pivot_position(klvenv *env, klvlp *lp, int r, int force, int dir, double *step,
                        double delta);
// The dual solution of the problem's basis: a factorization when there is
// none or it carries updates, the signed costs of the dual record, the basic
// costs and bounds, x_B, duals and reduced costs.  0 or a status.
int dual_setup_solution(klvenv *env, klvlp *lp);
// True when no nonbasic variable violates its reduced-cost sign by more
// than tol (fixed columns excepted; free ones by magnitude).
bool dual_check_feasible(const klvlp *lp, detclock *clock, double tol);
