// Starting bases built from primal (and dual) start values instead of basis
// statuses: a basis of m columns chosen from candidate lists under condition
// control, every other variable at a bound or superbasic at its start value.
#pragma once

struct klvenv;
struct klvlp;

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

// Places variables at given values as primal superbasics (status 3):
// entries are structural columns j >= 0 or rows -i-1 (the row's range
// column or slack; a row without one gets an artificial column).  The
// solution status becomes 0 and x_B is recomputed when the problem holds a
// simplex solution.  Every entry is checked first (a basic variable or an
// index outside the problem gives KLVERR_BAD_ARGUMENT and changes nothing);
// 0, 1001 or that status.
int splx_set_superbasic_values(klvenv *env, klvlp *lp, int count, const int *indices,
                               const double *values);
