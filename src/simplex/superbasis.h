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
