// The basis change of the simplex codes: one pivot (an entering variable, a
// leaving basis position, bound flips) carried out on the simplex state of a
// problem: statuses, basis header and position map, basic costs and bounds,
// the factor, x_B, the duals and the signed reduced costs, the superbasic
// sets, the counters and the objective value.  Also the full recomputation of
// the basic solution from the factor that the pivot operations and the
// update fall back on after a fresh refactorization.
//
// Signed reduced costs in the simplex state: d_j for a variable at its lower
// bound or free/superbasic, -d_j at its upper bound (so a negative value is a
// dual infeasibility), 0 for a basic variable; d_j = sense * c_j - y'a_j.
#pragma once

struct klvenv;
struct klvlp;
struct detclock;
struct svec_indexed;
struct svec_packed;
struct lu_factor;

// Empties the factor's two per-pivot work lists (the spike and the kept row
// of the pending update), as after a refused update check.
void splx_clear_pivot_lists(lu_factor *f);

// One basis change.
//   r            leaving basis position, -1 for none (the entering variable
//                only moves to the bound named by leave_status);
//   leave_status status the leaving variable takes (0, 2 or 3), or with r = -1
//                the bound (0 or 2) the entering variable moves to;
//   q            entering variable, -1 for none (with r >= 0 only the basic
//                cost of position r is reloaded);
//   flips        columns that flip between their bounds (ind, len), or null;
//   obj_change   objective change predicted by a ratio test, or null;
//   alpha_q      B^-1 a_q by position (computed here when null; the entry at
//                r is replaced by 1e-13 when it is exactly 0);
//   rho_r        row r of B^-1 (computed here when null);
//   alpha_r      rho_r' a_j by variable (computed here when null).
// In a dual run whose engine lent its working data (the dual record's
// engine view), the view's bounds and costs stand for the problem's, the
// entering reduced cost is the view's, the signed reduced costs, the
// row-wise matrix and the recomputation after a fresh factor are left to the
// engine.
// Returns 0, 9002 when the refactorization inside the factor update repaired
// a singular basis (the state then matches the repaired basis),
// KLVERR_BAD_ARGUMENT for indices outside the state (nothing changed),
// KLVERR_NO_LU_FACTOR without a factor, 1001, or the failing status of the
// factor update or of its refactorization.
int splx_basis_update(klvenv *env, klvlp *lp, int r, int leave_status, int q,
                      const svec_packed *flips, const double *obj_change, svec_indexed *alpha_q,
                      const svec_packed *rho_r, const svec_indexed *alpha_r);

// Value of a nonbasic variable in the state (its bound, its superbasic value,
// 0 for a free variable outside the superbasic set); x_B for a basic one.
double splx_nonbasic_value(const klvlp *lp, int j);
// Bounds of variable j as the state's method sees them (the primal pricing
// record's working bounds in a primal run, otherwise the problem's).
void splx_working_bounds(const klvlp *lp, int j, double *lower, double *upper);
// Basic costs (objective times its sense; 0 for logicals) and basic bounds of
// every position from the working bounds.
void splx_load_basic_costs(klvlp *lp, detclock *clock);
// x_B := B^-1 (b - N x_N) with the factor in place (rhs: m doubles of scratch).
void splx_ftran_xb(klvlp *lp, double *rhs, detclock *clock);
// y := B^-T c_B and the signed reduced costs of every variable.
void splx_compute_duals_djs(klvlp *lp, detclock *clock);

// ---------------------------------------------------------------- steps of the update
// The steps below are those splx_basis_update carries out; crossover and the
// pivot operations may call them on their own.

// Sorts the columns of a list of bound flips ascending and stores for each
// its value change from the status it now holds: upper minus lower bound at
// its upper bound, lower minus upper at its lower bound (0 for a column
// without two finite bounds).
void splx_flip_deltas(svec_packed *list, const klvlp *lp, detclock *clock);
// x_B += theta_p * alpha_q (over alpha_q's list when it keeps one), x_B[r] :=
// x_q_new (r >= 0), then x_B -= B^-1 sum_j a_j delta_j over the flips (ind:
// column, val: its value change as from splx_flip_deltas).  alpha_q may be
// null (flips only).  In a dual run the dual pricing is told the changed
// positions (all of them when they reach a third of the rows).  0,
// KLVERR_BAD_ARGUMENT for an index outside the problem (nothing changed) or
// KLVERR_NO_MEMORY.
int splx_update_xb(klvenv *env, klvlp *lp, const svec_indexed *alpha_q, int r,
                   const svec_packed *flips, double theta_p, double x_q_new);
// Update of the duals and signed reduced costs (signed_djs, or the state's
// when null) after the statuses of the pivot were set.  Without a leaving
// position (r < 0) the entering variable q takes its plain reduced cost d_q
// signed by its new status (a free variable that did not go to its upper
// bound keeps the sign); with one, y += theta_d * rho_r and every nonbasic
// reduced cost moves by -theta_d * (its signed pivot-row entry: alpha_r by
// variable, or rho_r'a_j when alpha_r is null), q gets 0 and the leaving
// variable `leaving` its plain reduced cost d_leave_new signed by its status
// (0 when marked fixed).  The flipped columns change sign.  In the primal
// iteration the primal pricing keeps its own reduced costs (nothing done
// with r >= 0).  changed (room for every variable, may be null) receives
// the touched columns; in dual phase 1 their auxiliary box state is
// re-derived.  Returns the number of touched columns listed.
int splx_update_signed_djs(klvenv *env, klvlp *lp, int q, const svec_packed *flips, int r,
                           int leaving, double theta_d, double d_leave_new, double d_q,
                           int q_old_status, int *changed, const svec_packed *rho_r,
                           double *signed_djs, const svec_indexed *alpha_r);
// Recomputation of the reduced costs after a fresh factorization: by the
// dual utilities when the dual record keeps valid signed costs and the
// method is not the primal; otherwise the primal pricing's own (outside the
// primal iteration, which recomputes itself), clearing its stale flag; and
// y := B^-T c_B with the state's signed reduced costs into duals and
// signed_djs (the state's arrays when null).
void splx_pricing_recompute(klvlp *lp, double *signed_djs, double *duals, detclock *clock);
// Dual phase 1: re-derives the auxiliary box state of column `position`
// (the leaving column) and, with an entering column q >= 0, of q and then of
// every column of the dual record's pivot row when step < -10 * tol, else of
// every column of its flip list (sorted ascending).  Every change of a
// column's auxiliary value is appended to list as (column, change); list
// needs room for every variable (each column is listed at most once).
// Returns the number of entries appended (0 without a dual record).
int dual_aux_refresh(svec_packed *list, klvlp *lp, int q, int position, detclock *clock,
                     double step, double tol);
