// Sensitivity ranges of an optimal simplex basis: for right-hand sides, row
// limits, bounds and objective coefficients, the interval over which each may
// vary while the basis stays optimal.  Every range costs one sparse solve
// with the basis factor; values are reported in the user's units.
#pragma once

struct klvenv;
struct klvlp;

// Range of the right-hand side of rows begin..end (core of KLVrhssa).
int sens_rhs_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lower, double *upper);
// For rows begin..end: the range of the row's lower limit (lo_low, lo_high)
// and of its upper limit (up_low, up_high) (core of KLVErangesa).
int sens_row_limit_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lo_low,
                          double *lo_high, double *up_low, double *up_high);
// For columns begin..end: the range of the lower bound and of the upper
// bound; a pair with a null array is not computed (core of KLVboundsa).
int sens_bound_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lb_lower,
                      double *lb_upper, double *ub_lower, double *ub_upper);
// Range of the objective coefficient of columns begin..end (core of KLVobjsa).
int sens_obj_ranges(klvenv *env, klvlp *lp, int begin, int end, double *lower, double *upper);
