// Crossover: from a primal-dual point that is not basic (typically an
// interior point) to a simplex basis.  The starting basis comes with the
// primal superbasic set (nonbasic variables held strictly between their
// bounds); the primal push moves each of them to a bound or exchanges it into
// the basis, then the basic variables whose reduced cost at the start point
// is not zero become cost shifts of their positions (the dual superbasic set)
// and the dual push moves each shift to zero or exchanges its variable out of
// the basis.  The calling simplex finishes the solve from the basis left on
// the problem.
#pragma once

struct klvenv;
struct klvlp;
struct svec_indexed;
struct detclock;
struct xover_record;
struct splx_indexset;

// Primal crossover, entered by the primal simplex right after the starting
// basis was built.  Returns 0 (also when it was skipped for lack of memory
// for its entry arrays) or the status of a failing step; *stopped becomes 1
// when a push ended on a stop request (the solution status then holds it).
int crossover_primal(klvenv *env, klvlp *lp, int *stopped);
// Dual crossover, entered by the dual simplex: the dual push of the shifts
// of the dual superbasic set first, then the primal side (superbasic
// variables chosen by a threshold search, pushed to bounds or into the
// basis); the reduced costs the basic variables keep are left as cost shifts
// in the dual superbasic set and the start duals as the state's duals.
int crossover_dual(klvenv *env, klvlp *lp, int *stopped);

// ---------------------------------------------------------------- shared helpers

// Direction codes of the pushes and ratio tests.
enum : int { XOVER_INCREASE = 73, XOVER_DECREASE = 68 };

// Reduced costs of the start point in the solver's minimisation form: the
// start value of a structural column, minus the coefficient times the row's
// start dual for a range, slack or basic artificial column.  d has room for
// every variable; other entries are left as they are.
void xover_start_djs(const klvlp *lp, double *d, detclock *clock);

// First pass of the primal ratio test: the entering variable moves by t >= 0
// in direction dir, x_B by -t alpha (increase) or +t alpha (decrease).
// Candidates are the positions with a finite bound in the way; *bound is the
// smallest relaxed ratio (ratio + tol / |alpha|), 1e75 without candidates.
void xover_primal_ratio(const svec_indexed *alpha, const double *xB, const double *lower_B,
                        const double *upper_B, int dir, int *count, double tol, double *bound,
                        int *cand_pos, double *cand_ratio, double *cand_piv, detclock *clock);
// Second pass: among the candidates within the bound, the one with the
// largest pivot; returns its |alpha| (0 when none) with its ratio in *step
// and its position in *leave_pos, and lists the candidates within the bound.
double xover_primal_choose(int count, double *step, int *leave_pos, const int *cand_pos,
                           const double *cand_ratio, double bound, const double *cand_piv,
                           int *pass2, int *pass2_count, detclock *clock);
// The same inside a crossover: the leaving position and the leaving variable
// (header[position], -1 when none) go to the crossover record of lp.
double xover_primal_choose(klvlp *lp, int count, double *step, const int *header,
                           const int *cand_pos, const double *cand_ratio, double bound,
                           const double *cand_piv, int *pass2, int *pass2_count, detclock *clock);

// First pass of the dual ratio test over a pivot row alpha (signed by the
// nonbasic status) with the signed reduced costs d and the phase-1 marks.
// Entries of magnitude at most 1e-13 are zeroed in the pivot row.
void xover_dual_ratio(svec_indexed *alpha, const double *d, const int *markA, const int *markB,
                      int dir, int *count, double tol, double *bound, int *cand_var,
                      double *cand_ratio, double *cand_piv, detclock *clock);
// Second pass: the candidate of largest pivot within the bound (the first
// candidate with piv 0 when none qualifies); returns the chosen variable.
int xover_dual_choose(int count, const double *cand_ratio, const double *cand_piv,
                      const int *cand_var, int *pass2, double bound, double *step, double *piv,
                      int *pass2_count, detclock *clock);

// Sums over the dual superbasic set (entries: basis position, shift) for
// the entries whose basic variable header[position] lies below limit, by
// the status q it takes when it leaves the basis: the shift infeasibility
// (|shift| for 3, -shift for 0 with a negative shift, shift for 2 with a
// positive one) and the shift objective (lower times shift for 0, upper
// times shift for 2, finite bounds only).
double splx_shift_infeasibility(const splx_indexset *set, const int *header, const int *q,
                                int limit, detclock *clock);
double splx_shift_objective(const splx_indexset *set, const int *header, const int *q, int limit,
                            const double *lower, const double *upper, detclock *clock);
// d[header[position]] := shift for every entry of the dual superbasic set.
void splx_shift_write_djs(const splx_indexset *set, double *d, const int *header,
                          detclock *clock);
// Sum of cost times value over the entries of the primal superbasic set
// below limit.
double splx_superbasic_objective(const splx_indexset *set, const double *costs, int limit,
                                 detclock *clock);

// ---------------------------------------------------------------- steps of a crossover
//
// The steps below run inside a crossover entry: they find the entry's work
// record (phase-1 costs, signed reduced costs, dual phase-1 marks, candidate
// lists, pivot row, the pivot in progress) through the problem's simplex
// state.  Variables: structural columns [0, n), range columns [n, n_c),
// slacks [n_c, n_s), artificials from n_s; lo and up are bounds over every
// variable (the working bounds of the primal crossover, the problem's own in
// the dual crossover), cB, x_B, lower_B and upper_B are per basis position.

// Primal crossover: factorizes when needed (refactor_mode 0 on the first
// call), x_B := B^-1 (rhs less the nonbasic columns at their bounds and the
// superbasic values), every position classified, c_B filled.
int pxover_basic_solution(klvenv *env, klvlp *lp, double *cB, const double *lower,
                          const double *upper, const double *rhs, int refactor_mode);
// Refills the dual superbasic set: the positions p with w[p] > threshold
// whose basic variable's d is above tol in magnitude, with d clamped to
// +-1e17.  1001 (the set emptied) when the set cannot grow.
int pxover_set_shifts(klvenv *env, klvlp *lp, const double *d, const double *w, double threshold,
                      double tol);
// Mode 1: dual infeasibility of the nonbasic variables and of the shifts by
// the prepared statuses q; other modes: the dual objective.
double pxover_dual_measure(klvlp *lp, int mode, const double *lower, const double *upper,
                           const double *rhs, const int *q, detclock *clock);
// Dual crossover, primal side: bound statuses q, the superbasic threshold
// search and its thinning, the basic solution; on the first call
// (recompute 0) the reduced costs d cleaned for the bound statuses.
int dxover_primal_setup(klvenv *env, klvlp *lp, const double *lower, const double *upper,
                        const double *rhs, int recompute, double *d, const double *costs, int *q);
// The right-hand-side work vector := rhs less the nonbasic columns at their
// bounds and the superbasic variables at their values.
void dxover_basic_rhs(klvlp *lp, const double *lower, const double *upper, const double *rhs,
                      detclock *clock);
// Mode 1: bound violation of x_B against the problem's bounds (violating
// values clamped to +-1e17); other modes: the objective with costs.
double dxover_primal_measure(klvlp *lp, int mode, const double *costs, detclock *clock);

// Phase-1 cost and ratio-test bounds of basis position p against lo, up.
void xover_classify_basic(klvlp *lp, int p, const double *lo, const double *up);
// Primal pushes of the superbasic set: pxover_ in the primal crossover
// (reduced costs from cB, working bounds, sort and bulk passes by hidden
// parameter 1054), dxover_ in the dual crossover (reduced costs d, the
// problem's bounds, the set-aside entries take their statuses q).  0 or a
// failure status; *stopped becomes 1 on a stop request.
int pxover_primal_push(klvenv *env, klvlp *lp, double *cB, const double *lo, const double *up,
                       double *d, int *stopped);
int dxover_primal_push(klvenv *env, klvlp *lp, const double *lo, const double *up, double *d,
                       const double *costs, int *q, int *stopped);
// One step of the record's entering variable from value in direction dir
// with the first pass's bound and candidates: a bound flip or an exchange
// (a trial only measures *step).  0, 9003 or a failure status.
int pxover_primal_step(klvenv *env, klvlp *lp, int *status, svec_indexed *alpha, int *header,
                       int *posmap, double value, double bound, double *xB, int dir, int count,
                       const int *cand_pos, const double *cand_ratio, const double *cand_piv,
                       double *step, int *pass2, double *cB, int trial);
int dxover_primal_step(klvenv *env, klvlp *lp, int *status, svec_indexed *alpha, int *header,
                       int *posmap, double value, double bound, double *xB, int dir, int count,
                       const int *cand_pos, const double *cand_ratio, const double *cand_piv,
                       double *step, int *pass2, int trial);
// The move of a step: to the own bound when bound > dist, else the exchange
// at the record's leaving position (factor updated); count is the pass-2
// list's length.
int pxover_primal_move(klvenv *env, klvlp *lp, int dir, int *status, int *header, int *posmap,
                       double step, double bound, double value, double dist, double lower,
                       double upper, double *xB, const svec_indexed *alpha, const int *pass2,
                       int count, double *cB);
int dxover_primal_move(klvenv *env, klvlp *lp, int dir, int *status, int *header, int *posmap,
                       double step, double bound, double value, double dist, double lower,
                       double upper, double *xB, const svec_indexed *alpha, const int *pass2,
                       int count);
// Pushes without factor updates over independent columns, one
// refactorization at the end.
int pxover_bulk_pass(klvenv *env, klvlp *lp, double *cB, const double *lo, const double *up);
// Counting sort of the primal superbasic set by column length, longest
// first (only with 100 rows or more).  0 or 1001.
int pxover_sort_superbasics(klvenv *env, klvlp *lp);
// *djs1 -= sum alpha w (phase-1) and *dj -= sum alpha cB over alpha's list.
void pxover_column_djs(const double *cB, const double *w, const svec_indexed *alpha, double *djs1,
                       double *dj, detclock *clock);
// Start values := the point reached (nonbasic at their bounds, basic at x_B,
// superbasic at their values).
void xover_write_primals(klvlp *lp, detclock *clock);

// Dual pushes of the shifts of the dual superbasic set: pxover_ in the
// primal crossover (direction from one phase-1 measure; leaving variables
// take their prepared statuses q), dxover_ in the dual crossover (b is the
// ordinary basic right-hand side, kept current).
int pxover_dual_push(klvenv *env, klvlp *lp, const double *lo, const double *up, double *rhs,
                     const int *q, int *stopped);
int dxover_dual_push(klvenv *env, klvlp *lp, double *b, int *stopped);
// Empties the factor's kept column spike (the solved entering column that
// its next update would take); nothing without a factor.  A dual step starts
// with it and a dual push ends with it.
struct lu_factor;
void xover_empty_kept_spike(lu_factor *f);
// One dual step on the shift t of the record's leaving position after the
// pivot row and the first pass (count candidates, bound): a dual push when
// the shift reaches zero within the bound, else a dual exchange with the
// candidate of largest pivot; 9003 when it cannot move.  b is null in the
// primal crossover.
int dxover_dual_step(klvenv *env, klvlp *lp, int count, const double *cand_ratio,
                     const double *cand_piv, const int *cand_var, double bound, double t, int dir,
                     double *cB, double *lower_B, double *upper_B, int *status, int *header,
                     int *posmap, const double *lo, const double *up, double *step, int singleton,
                     double *b, int trial);
// The move of a dual step (entering < 0: a dual push).
int pxover_dual_move(klvenv *env, klvlp *lp, int dir, int entering, int r, int *status,
                     double step, double t, int *header, int *posmap, double *cB, double *lower_B,
                     double *upper_B, int count2, const double *lo, const double *up, const int *q,
                     int count1, int singleton);
int dxover_dual_move(klvenv *env, klvlp *lp, int dir, int entering, int r, int *status,
                     double step, double t, int *header, int *posmap, double *cB, double *lower_B,
                     double *upper_B, int count2, const double *lo, const double *up, int count1,
                     int singleton, double *b);
// Dual phase-1 marks and values of the variables a dual step touched, with
// the right-hand-side work vector kept current.
void xover_dual_refresh_values(klvlp *lp, int count2, int count1, detclock *clock, double step,
                               double tol);
// The right-hand-side work vector less amount times column j.
void xover_rhs_subtract_column(klvlp *lp, int j, detclock *clock, double amount);
// For each basis position the row in which its variable is the only basic
// one (-1 when none) and that entry by row; row_count has room for m.
void xover_singleton_rows(klvlp *lp, int *row_of_pos, double *coef_of_row, int *row_count,
                          detclock *clock);
// Dual start values := the dual point reached, the shifts included.
void xover_write_duals(klvlp *lp, detclock *clock);
// Counting sort of the dual superbasic set by the per-position bias values
// (only with 100 rows or more).  0 or 1001.
int pxover_sort_shifts(klvenv *env, klvlp *lp);
