// Queries of the final basis of a simplex solve (cores of the advanced basis
// operations of the exported interface) and the certificates of infeasible
// and unbounded results.  Column indices in the user's numbering: structural
// column j, or -i-1 for the slack of row i.  All indices are range-checked.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

int basis_binv_row(klvenv *env, klvlp *lp, int i, double *y);
int basis_binv_col(klvenv *env, klvlp *lp, int j, double *x);
int basis_binv_arow(klvenv *env, klvlp *lp, int i, double *z);
int basis_ftran(klvenv *env, klvlp *lp, double *x);
int basis_btran(klvenv *env, klvlp *lp, double *y);
// Basis position of the slack of row i (j < 0) or of column j (i < 0).
int basis_get_ijrow(klvenv *env, klvlp *lp, int i, int j, int *row);
// Dual steepest-edge weights (rule 2 or 3) of rows about to be added.
int basis_get_weight(klvenv *env, klvlp *lp, int rcnt, const int64_t *rmatbeg,
                     const int *rmatind, const double *rmatval, double *weight, int dpriind);
// Complete starting basis from a partial one (rows, then columns).
int basis_copy_partial(klvenv *env, klvlp *lp, int rcnt, const int *rindices, const int *rstat,
                       int ccnt, const int *cindices, const int *cstat);
// Farkas certificate of a dual simplex result that is infeasible (the
// recorded infeasible basic variable), or at a given basic variable.
int splx_dual_farkas(klvenv *env, klvlp *lp, double *y, double *proof);
int splx_dual_farkas_at(klvenv *env, klvlp *lp, int var, double *y, double *proof);
// Unbounded direction over the structural columns.
int splx_get_ray(klvenv *env, klvlp *lp, double *z);
// The direction after a dual simplex run that ended dual infeasible, rebuilt
// from the final basis as the solution of the dual's auxiliary box problem
// (simplex/dualray.cpp); 1217 when the basis yields no improving direction.
int splx_dual_ray(klvenv *env, klvlp *lp, double *z);
