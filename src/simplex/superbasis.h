// Starting bases built from primal (and dual) start values instead of basis
// statuses: a basis of m columns chosen from candidate lists under condition
// control, every other variable at a bound or superbasic at its start value.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct detclock;
struct price_primal_work;

// Chooses and factors a basis from the preferred candidates (in/out: on
// success the m chosen variables in basis order, also copied into the
// simplex state's header) and the secondary candidates, repeating with the
// most suspicious structural columns barred while the condition estimate of
// the basis is above max(1e8, 1e10 / max(tau_sel, 1e-6)).  The preferred
// array needs room for max(N + m, 3 m) entries.  0 or a failure status.
int basis_select_from_candidates(klvenv *env, klvlp *lp, int *npref, int *pref, int nsec, int *sec,
                                 double tau_sel, const double *row_values,
                                 const double *col_values);

// Primal superbasis from the warm start's primal start values (and its dual
// start values when present): 0 when it was built and left in the simplex
// state (statuses, header, factor, x_B and the primal superbasic set), else
// the failure status; a failure discards the warm start and prints
// "Primal superbasis not built.\n" on the warning channel.
int basis_build_primal_superbasis(klvenv *env, klvlp *lp, int *status, int *head);

// Dual superbasis from the warm start's dual start values (and its primal
// start values when present): 0 when it was built and left in the simplex
// state (statuses, header, factor, duals, reduced costs and the dual
// superbasic set of cost shifts), else the failure status; a failure
// discards the warm start and prints "Dual superbasis not built.\n".
int basis_build_dual_superbasis(klvenv *env, klvlp *lp, int *status, int *head);

// Steps of the two constructions (start values in the solver's form from
// the warm start; variables j < N are the columns, range columns and
// slacks, N + m entries where a row part follows).
// Residual r_p and bound infeasibility i_p of the primal start (9001
// without one, 1001 when the work vector cannot be allocated).
int basis_primal_start_measures(klvenv *env, klvlp *lp, double *rp, double *ip);
// Residual r_d and dual infeasibility i_d of the dual start (9001 without).
int basis_dual_start_measures(klvenv *env, klvlp *lp, double *rd, double *id);
// Row values |s_i| and row dual magnitudes |pi_i|, column distances to the
// nearer bound (1e20 for a free column) and column dual magnitudes, scaled;
// distances only with a primal start, magnitudes only with a dual start.
void basis_start_distances(klvenv *env, klvlp *lp, double *row_values, double *row_duals,
                           double *col_values, double *col_duals);
// Start ratio distance / dual magnitude of every variable j < N (0 for a
// zero distance, 1e75 for a zero magnitude); both start pairs required.
void basis_start_ratios(klvenv *env, klvlp *lp, double *ratio);
// Slack basis with an artificial column for every 'E' or 'R' row, factored;
// the header variables get status 1.  0 or the failure status.
int basis_slack_fallback(klvenv *env, klvlp *lp, int *status, int *head);
// Nonbasic statuses and the primal superbasic set for threshold t on the
// decision values v, then the basic solution (rhs is an m-vector of work
// space): 2 when it is primal feasible, 1 when not (*measure: the sum of the
// bound violations), any other value is a failure status.
int basis_eval_primal_threshold(klvenv *env, klvlp *lp, int *status, const double *v, double t,
                                double *rhs, double *measure);
// Start reduced costs of every variable, signs cleared where a bound is
// infinite (X has room for every variable).
void basis_start_reduced_costs(klvenv *env, klvlp *lp, double *X);
// The dual superbasic set for threshold t (decision values G by variable,
// or by basis position), the duals, reduced costs and nonbasic statuses:
// 2 when dual feasible, 1 when not (*measure: the dual infeasibility), any
// other value is a failure status.
int basis_eval_dual_threshold(klvenv *env, klvlp *lp, int *status, const int *head,
                              const double *G, const double *X, double t, int by_position,
                              double *measure);
// Completion of a dual superbasis around the chosen, factored basis: the
// threshold series, the slack fallback and the thinning of a large set.
int basis_complete_dual_superbasis(klvenv *env, klvlp *lp, int *status, int *head, double rd,
                                   double id);

// Every member of the primal superbasic set whose value lies outside the
// primal simplex's working bounds (of the pricing record pp) moves that
// bound to its value and leaves the set at that bound (status 0 or 2); the
// shifts are counted in the record, whose bounds then count as perturbed.
// Returns the number of shifts.
int64_t splx_shift_bounds_to_superbasics(price_primal_work *pp, klvlp *lp, detclock *clock);

// Places variables at given values as primal superbasics (status 3):
// entries are structural columns j >= 0 or rows -i-1 (the row's range
// column or slack; a row without one gets an artificial column).  The
// solution status becomes 0 and x_B is recomputed when the problem holds a
// simplex solution.  Every entry is checked first (a basic variable or an
// index outside the problem gives KLVERR_BAD_ARGUMENT and changes nothing);
// 0, 1001 or that status.
int splx_set_superbasic_values(klvenv *env, klvlp *lp, int count, const int *indices,
                               const double *values);
