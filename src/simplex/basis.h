// Basis services of the simplex code used by the problem getters.
#pragma once

struct klvenv;
struct klvlp;

// B^-1 times matrix column j (j < 0: the slack of row -j-1), unscaled, into a
// dense array of nrows values; j is range-checked under the given operation
// name (1200); 1258 without a factor, 1009 for an unusable problem.
int basis_binv_acol(klvenv *env, klvlp *lp, int j, double *out, const char *opname);
// The basis header (structural column j, or -i-1 for the slack of row i) and
// optionally the basic values; 1217 without a basis.
int basis_get_head(klvenv *env, klvlp *lp, int *head, double *x);
