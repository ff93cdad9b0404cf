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
