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
