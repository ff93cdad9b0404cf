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
};

// Runs the dual simplex on the problem (which must be an LP).  Returns 0 or
// an error code; the solution status is left in lp->solstat and, when given,
// in *out.
int dual_engine_solve(klvenv *env, klvlp *lp, dual_run_result *out);
