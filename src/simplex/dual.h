// The dual simplex record of a problem and the records of sifting that a
// problem keeps between runs, with the dual simplex's entry points.
#pragma once
#include <cstdint>

#include "env/clock.h"
#include "simplex/bias.h"
#include "simplex/perturb.h"
#include "util/heap.h"
#include "util/svec.h"

struct klvenv;
struct klvlp;
struct ratio_work;
struct dual_price_full;
struct dual_price_steep;
struct dual_dynrows;

// Dual pricing norms as the factorization sees them (it permutes and repairs
// them with the basis header): `norm` is the steepest-edge part's weight
// array (owned by that part), valid while `valid` is set.
struct dual_norm_record {
  int valid;
  int recheck;
  double *norm;    // per basis position (borrowed from the steepest part)
  double *second;  // unused, kept null
};

// The working data of the dual engine, lent to the basis update
// (simplex/update.h) for the length of one pivot: while `lower` is set, the
// update takes the bounds, costs and plain reduced costs from here instead
// of the problem's bounds, the objective and the state's duals, and leaves
// the reduced costs to the engine, which moves them along its pivot row.
struct dual_engine_view {
  const double *lower;  // working bounds per variable (the box bounds in phase 1)
  const double *upper;
  const double *cost;   // working costs in the minimisation form
  const double *dj;     // reduced costs d_j = cost_j - y'a_j (0 for basic variables)
  int spike_col;        // column whose spike the factor holds from the pricing FTRAN (-1 none)
};

// The dual record (one per problem, kept between runs).
struct dual_work {
  int dual_mode;       // 0 undecided, 1 dual phase 1 (auxiliary box problem), 2 phase 2
  int work_flag;       // cleared when the data it was built for change
  int pricing_stored;  // non-zero while stored pricing information is kept
  dual_norm_record *dual_norms;  // view of the steepest part's weights (owned record)
  void *aux;                     // unused
  int *dual_marks;     // per basis position: 0, 32 dual fixed by a repair, 33 rejected
  int cleanup_run;     // 1 in a clean-up run started by the primal simplex
  int rule;            // dual pricing rule of the run (0..5, or 6)
  int rejected_count;  // rows carrying mark 33
  int refresh_hold;    // a pending x_B recomputation is deferred while non-zero
  int refresh_pending; // 2100000000 when x_B must be recomputed before pricing
  double feas_tol;     // primal feasibility tolerance of phase 2
  double feas_tol_p1;  // primal feasibility tolerance of phase 1
  int feas_adjusted;   // set by the residual-based feasibility adjustment
  double opt_tol;      // optimality tolerance (the ratio tests' scale tolerance)
  double dual_tol_base;
  double dual_tol;     // Harris tolerance and phase-1 box tolerance
  int signed_djs_valid;
  int64_t factor_count_seen;
  int rejected_capacity;
  int *rejected_list;  // rows rejected during the current iteration (owned here)
  ratio_work *ratio;
  svec_indexed pivot_row;  // alpha_r over all variables
  double *work_cost;       // working cost per variable
  double *signed_djs;      // signed costs t_j (1e37 basic or excluded)
  double *aux_value;       // phase-1 box value (-1, 0, +1) per variable
  int *aux_feasible;
  int *aux_infeasible;
  int *work_ints;          // zero between uses (max(rows, variables))
  double *col_scratch;     // per-variable scratch, zero between uses
  svec_packed btran_row;   // rho_r of the current pivot
  int long_step_mode;      // hidden parameter 1051
  svec_packed flip_list;   // bound flips of the last phase-2 ratio test (columns)
  splx_perturb perturb;
  splx_progress progress;
  svec_packed flip_column;  // combined column of the flips (rows)
  svec_indexed flip_ftran;  // its FTRAN (rows)
  int norms_reset;          // stored dual norms may not be used
  dual_price_full *full_pricing;
  dual_price_steep *steep_pricing;
  price_bias_record bias;
  price_candheap candidates;  // column candidates of dual phase 1 (matrix columns)
  dual_dynrows *dynrows;
  void *block;              // bias and selector arrays
  double obj_offset;        // copy of the simplex objective offset
  int nrows;                // dimensions the arrays were made for
  int nvars;
  int advanced_start;       // a warm start with KLV_PARAM_ADVIND set
  int64_t counter_a;        // counter pair reset by the perturbation removal
  int64_t counter_b;
  // Per-variable primal tolerances lent by the running engine (null: the
  // record's tolerance of its mode); a basis position is priced only when
  // its violation exceeds the tolerance of its basic variable.
  const double *var_tol;
  int64_t factor_count_switch;  // factorization count at the last automatic norm switch
  // The engine of the dual simplex run in progress on the problem (null
  // between runs); the iteration entries below act on it.
  void *engine;
  // Set once the run in progress (or the last one) installed its start on
  // the simplex state: from then on the state holds a basis worth keeping.
  int start_installed;
  // Lent by the engine to the basis update during a pivot (null fields
  // otherwise).
  dual_engine_view engine_view;
};

void dual_free_work(klvenv *env, klvlp *lp);
void dual_clear_work_flag(klvlp *lp);
void dual_invalidate_norms(klvlp *lp);
void dual_free_aux_record(klvenv *env, klvlp *lp);
void dual_invalidate_signed_djs(klvlp *lp);
int dual_work_prepare(klvenv *env, klvlp *lp);
void dual_set_limits(klvenv *env, klvlp *lp, int rule);

// The sifting record (simplex/sift.h) is freed with the problem.
void sift_free_work(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- the dual simplex
// The optimizer: solves the problem's LP from its start and leaves the
// solution, basis, status and counters on the problem (0 or an error code).
int dual_simplex_main(klvenv *env, klvlp *lp, int64_t itbase, int64_t p1base, int64_t base3,
                      clock_timer *timer, int rule, double *markowitz, int *aborted,
                      int *retry, int extended);
// Out of memory in a run that installed its start: the simplex work record,
// the dual record and the LU factor are freed to give the memory back, the
// basis reached is stored as the solution (without norms) and, with hidden
// parameter 1004 set, the basis recovery file is written.  Returns 1001.
int dual_recover_from_no_memory(klvenv *env, klvlp *lp);
// Stop codes 10, 11, 13, 25 become solution statuses (result 0).
int dual_status_from_stop(klvlp *lp, int code);
void dual_refresh_xb(klvlp *lp, detclock *clock);
void dual_price_fixed_columns(klvlp *lp, double *d, int mode, detclock *clock);

// Iteration (one turn of the loop) and row pivot.
int dual_iterate(klvenv *env, klvlp *lp);
int dual_price_or_conclude(klvenv *env, klvlp *lp, int *row, int *col);
int dual_choose_and_pivot(klvenv *env, klvlp *lp, int row, int col);
// These act on the run in progress on the problem (from its optimize
// callback, for instance); without one they answer
// KLVERR_UNSUPPORTED_OPERATION.  The row pivot takes the direction and the
// infeasibility from the row's current value (dir and delta are not read).
int dual_iterate_row(klvenv *env, klvlp *lp, int row, int force, int dir, double *step,
                     double delta);
int dual_leave_status(const klvlp *lp, int row, int dir, double *theta_max);
void dual_row_infeasibility(const klvlp *lp, int row, int *dir, double *delta);

// Utilities.
int dual_prepare_pass(klvenv *env, klvlp *lp);
int dual_choose_phase(klvenv *env, klvlp *lp, int keep, double tol);
void dual_set_phase2(klvlp *lp, detclock *clock);
int dual_is_dual_feasible(const klvlp *lp, detclock *clock, double tol);
void dual_aux_classify(klvlp *lp, int j, double tol);
void dual_compute_basic_rhs(const klvlp *lp, double *rhs, detclock *clock);
double dual_objective_value(klvlp *lp, int in_solver_scale, int mode, detclock *clock);
void splx_load_basic_costs(klvlp *lp, const double *lb, const double *ub, detclock *clock);
int dual_refactor(klvenv *env, klvlp *lp);
void splx_recompute_duals(klvlp *lp, double *d, double *y, detclock *clock);
void dual_try_steepest_edge(klvenv *env, klvlp *lp);
void dual_norms_auto_switch(klvenv *env, klvlp *lp);
void dual_log_line(klvenv *env, klvlp *lp);
void dual_log_detail(klvenv *env, klvlp *lp);
// x_B := B^-1 rhs (work record's vector) and the dual's bookkeeping.
void splx_ftran_xb(klvlp *lp, double *rhs, detclock *clock);

// Clean-up run for the primal simplex.
int dual_cleanup_prepare(klvenv *env, klvlp *lp, int rule);
int dual_cleanup_run(klvenv *env, klvlp *lp, int64_t itbase, clock_timer *timer, int *aborted);
int dual_tighten_and_restart(klvenv *env, klvlp *lp, int *count, int code);

// The pivot pass of the run in progress right after a factorization: a
// batch of dual pivots against one factorization (dual_batches).  0, a stop
// status (10, 11, 13, 25) or an error; KLVERR_UNSUPPORTED_OPERATION without
// a run in progress.
int dopivot_dual(klvenv *env, klvlp *lp, clock_timer *timer);

// Dual norm upkeep.
int dual_kill_norms(klvenv *env, klvlp *lp);

// Pivot batches of the dual simplex: under the automatic pricing rule a batch
// is due only on large problems that are not much wider than tall, on every
// 23rd iteration with steepest-edge weights or every 101st with devex-style
// weights (the iterations whose work the automatic rule samples).
int dual_bulk_due(const klvlp *lp);
// After a batch moved the basis without the weight updates, the weights by
// position are estimates: the norms record stops claiming exact norms.
void dual_norms_clear_mark(klvlp *lp);
// Dynamic rows around a batch: suspend brings every held-out row back when
// no engine pass runs (inside a pass the rows it excludes come back at its
// end) and keeps rows from leaving or returning until setup resumes the
// handling.  Dynamic rows start between engine passes (dynrows.h), so setup
// only resumes a suspended record.  0 or an error.
int dual_dynrows_suspend(klvenv *env, klvlp *lp);
int dual_dynrows_setup(klvenv *env, klvlp *lp);
