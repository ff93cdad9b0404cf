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

// Frees the pivot array of the problem's simplex state.
void pivot_free_aux(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- set-up and finishing

// Rebuilds the working state around the problem's current basis: scaling by
// KLV_PARAM_SCAIND, work record, simplex state (method 10 when new), factor,
// bound classes, the starting basis (basis construction under
// KLV_PARAM_ADVIND) unless the problem holds an optimal simplex solution,
// then basic costs and bounds, x_B, duals and signed reduced costs.  The
// solution status becomes 13 when the state was rebuilt.  0 or a status.
int basis_setup_for_pivot(klvenv *env, klvlp *lp, int primal, int dual);
// Ends a pivot operation: duals, reduced costs and objective value from the
// current factor, solution present, method code 10, the solution record.
int basis_pivot_finish(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- pivot API cores

// One basis change: entering index, leaving index (either may be none) and
// the status (0, 2 or 3) the leaving variable takes.
int basis_pivot(klvenv *env, klvlp *lp, int enter, int leave, int leave_status);
// Primal ratio tests of a list of entering variables (index list converted in
// place and back; every output may be null).
int basis_primal_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                       double *upratio, int *downleave, int *upleave, int *downleavestatus,
                       int *upleavestatus, int *upstatus, int *downstatus);
// Dual ratio tests of a list of basic variables.
int basis_dual_ratio(klvenv *env, klvlp *lp, int *indices, int cnt, double *downratio,
                     double *upratio, int *downenter, int *upenter, int *downstatus,
                     int *upstatus);
// Dual steps of basic structural columns leaving the basis.
int basis_mdleave(klvenv *env, klvlp *lp, const int *indices, int cnt, double *downratio,
                  double *upratio);
// Rebuilds the working state in phase 2 and finishes.
int basis_set_phase2(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- pivot-in and pivot-out

// Makes the row variables of the listed rows basic (method code 8, status 6).
int basis_pivot_in(klvenv *env, klvlp *lp, const int *rows, int cnt);
// Makes the listed fixed columns nonbasic by dual pivots (method code 9,
// status 6).
int basis_pivot_out(klvenv *env, klvlp *lp, const int *cols, int cnt);
// The body of the pivot-out from its superbasis test on, without the
// argument checks and early exits (for MIP branching).
int basis_pivot_out_fixed(klvenv *env, klvlp *lp, const int *cols, int cnt);
