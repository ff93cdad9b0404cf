// Pivot batches of the primal simplex on large sparse problems.
//
// Right after a fresh factorization of the basis one pricing pass ranks every
// attractive entering candidate, and a batch of exact pivots is then made
// against that same factorization without updating it: a candidate whose
// column meets a row touched by an earlier exchange of the batch, or whose
// solved column is nonzero at a position pivoted earlier, is passed over.
// One refactorization ends the batch; batches repeat while they stay
// productive.  The driver enters at most once per phase of a solve: the
// work record's pivot-batch phase mark (splx_work::pivot_batch_phase) is -1
// after dopivot_reset and holds the phase of the last entry.
#pragma once
#include <cstdint>

#include "env/clock.h"

struct klvenv;
struct klvlp;
struct ratio_work;
struct detclock;
struct svec_indexed;

// Sizes of the batch rules.
constexpr int64_t DOPIVOT_SIZE_RATIO = 500;   // rows per (nonzeros per column + 1)
constexpr int DOPIVOT_MIN_CANDIDATES = 200;   // fewer candidates: no batch
constexpr int DOPIVOT_REPEAT_PIVOTS = 2000;   // pivots of a batch that asks for another
constexpr int DOPIVOT_LOG_EVERY = 8;          // pivots per counted iteration

// Sets the pivot-batch phase mark of the problem's simplex work record to -1
// (nothing without a problem or work record).  Called at the start of a solve.
void dopivot_reset(klvenv *env, klvlp *lp);

// The size test of the primal entry: m / (nz / (n + 1) + 1) >= 500 in
// 64-bit integer arithmetic.
bool dopivot_primal_size_ok(int64_t m, int64_t n, int64_t nz);

// The size test of the dual entry: n <= m + 1 and
// n / (nz / (m + 1) + 1) >= 500 in 64-bit integer arithmetic.  The dual
// batches themselves work on the dual engine's own data and live with it.
bool dopivot_dual_size_ok(int64_t m, int64_t n, int64_t nz);

// The pivot row of a dual batch as the dual engine keeps it: the variables
// where it is nonzero, its entries rho^T a_j by variable, the reduced costs
// (>= 0 dual feasible at a lower bound, <= 0 at an upper bound), the
// statuses (0 lower, 1 basic, 2 upper, 3 free) and the working bounds (the
// boxes of the auxiliary problem in phase 1).
struct dopivot_dual_row {
  const int *list;
  int len;
  const double *entry;
  const double *dj;
  const int *status;
  const double *lower;
  const double *upper;
};

// The ratio test of a dual batch in phase 1, through the shared dual
// phase-1 test (ratio_dual_phase1) on the dual record's ratio record `rw`.
// `dir` is +1 when the leaving variable lies above its upper bound, -1 below
// its lower bound; `infeas` is the size of its infeasibility, `bound_tol`
// the Harris tolerance.  The row goes over signed by bound status
// (alpha_j = -sigma_j rho^T a_j, reduced costs sigma_j d_j with sigma_j = -1
// at an upper bound, else 1) in `scratch` (a vector over the variables, empty
// between uses) and the state's signed reduced costs; every nonbasic,
// non-fixed variable of the row may raise the dual step, a free one lower it
// as well.  Those entries, and the may-increase and may-decrease flags of the
// dual record, are zero again at the return (the dual engine keeps the
// state's signed reduced costs zero between such uses), and the record's
// tolerances and perturbation link are put back.  Flipping follows the
// record's switch as the caller set it.  Returns 0 with *enter the entering
// variable and *step the dual step (>= -1e-10 / |pivot|), otherwise non-zero
// (no entering variable, no record, an unstable pivot): the row is passed
// over.
int dopivot_dual_phase1_ratio(klvenv *env, klvlp *lp, ratio_work *rw, svec_indexed *scratch,
                              const dopivot_dual_row &row, int dir, double infeas,
                              double bound_tol, detclock *clock, int *enter, double *step);

// The primal entry, called by the primal driver at the top of an iteration
// right after a refactorization.  0 when it declines, when the batches end
// normally or when a batch stopped on the callback, the iteration limit, a
// terminate request or the objective limit (the driver then sees the
// condition itself); KLV_STAT_ABORT_DETTIME_LIM (25) or 9034 on the
// deterministic time limit; otherwise the status of the failing step.
int dopivot_primal(klvenv *env, klvlp *lp, clock_timer *timer);
// One primal batch; *repeat becomes 1 when another batch should follow.
int dopivot_primal_batch(klvenv *env, klvlp *lp, clock_timer *timer, int *repeat);
// 1 when the batch must stop (the LP callback asked for it, the iteration
// limit is reached or a terminate request is pending), else 0.  The callback
// is consulted only when the iteration count grew beyond last_iterations.
int dopivot_primal_stop(klvenv *env, klvlp *lp, int64_t last_iterations);
