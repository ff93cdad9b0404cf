// The dual simplex engine: solves the problem's LP in its simplex form
// (structural and range columns, slacks, artificials) from a slack or a
// stored basis by the bounded dual simplex with dual steepest-edge pricing,
// the bound-flipping ratio test with Harris tolerances and cost shifting,
// the box-method dual phase 1 and Forrest-Tomlin updates of the LU factor,
// and leaves basis, values, duals and status on the problem.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Outcome of an engine run beside the problem's solution status.
struct dual_run_result {
  int64_t iterations;    // all iterations
  int64_t phase1_iters;  // iterations of the dual phase 1
  int status;            // solution status set on the problem (KLV_STAT_*)
  int shifts;            // cost shifts made
  int perturbations;     // perturbations started
  int refactors;         // factorizations
  int primal_cleanup;    // the run ended (status 0) for a primal clean-up from its basis
};

// Runs the dual simplex on the problem (which must be an LP).  Returns 0 or
// an error code; the solution status is left in lp->solstat and, when given,
// in *out.
int dual_engine_solve(klvenv *env, klvlp *lp, dual_run_result *out);
// Rows of the problem left or came back while a run is in progress (the
// dynamic rows inside a pass): the run's row-wise copy, right-hand side,
// factor and values follow.  With factor_follows (rows that left, at the
// start of the dual's refactorization) the factorization under way makes
// the factor and the duals.  0, an error, or KLVERR_UNSUPPORTED_OPERATION
// when no run is in progress on the problem.
int dual_engine_rows_changed(klvenv *env, klvlp *lp, bool factor_follows = false);
// Phase (1 or 2) of the run in progress on the problem, 0 when none.
int dual_engine_phase(const klvlp *lp);
// Working cost (shifted or perturbed) of variable j in the run in progress
// on the problem, 0 when none.
double dual_engine_cost(const klvlp *lp, int j);
// The refactorization of the dual (dual_refactor) brackets its
// factorization with these when a run is in progress on the problem: begin
// (true when there is one) keeps the run's weights by variable; end, with
// the factorization's status (0, LUSTAT_REPAIRED or an error), makes the
// run's positions, statuses and weights follow the header and recomputes
// its duals and reduced costs from its working costs; after a repair the
// basic bounds are its working ones again and its stall control starts
// afresh.  end returns 0 or the error.
bool dual_engine_factor_begin(klvenv *env, klvlp *lp);
int dual_engine_factor_end(klvenv *env, klvlp *lp, int st);

struct clock_timer;
// The LP simplex driver behind the primal and dual optimize operations and
// the Benders LP route: method 1 primal, 2 dual, 13 Benders.  Presolves when
// presolve is part of the build (else solves the problem as it is), runs
// the method, uncrushes and cleans up on the original problem.  0 or an
// error code; the outcome is the problem's solution status.
int lp_simplex_solve(klvenv *env, klvlp *lp, int method, clock_timer *timer);
