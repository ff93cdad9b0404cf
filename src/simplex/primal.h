// The primal simplex: its working record (tolerances, phase, pricing rule
// and the data of the rule in use, the entering column and the pivot row),
// the basic-solution routines of the composite method, the pricing rules
// (partial, devex, steepest edge, full), the iteration and the driver.
//
// Variable numbering is the simplex state's: matrix columns, then slacks,
// then artificials (splx.h).  The reduced costs kept here are plain,
// d_j = c_j - y'a_j in the costs of the phase (phase 1: 0 for nonbasic
// variables and the infeasibility costs of the basic positions; phase 2: the
// objective times its sense); the simplex state receives the signed form at
// the end of a run.
#pragma once
#include <cstdint>

#include "env/clock.h"
#include "env/detclock.h"
#include "simplex/bias.h"
#include "simplex/perturb.h"
#include "util/svec.h"

struct klvenv;
struct klvlp;
struct price_primal_work;

// Primal pricing rules (the values of KLV_PARAM_PPRIIND).
enum : int {
  PRIMAL_RULE_PARTIAL = -1,
  PRIMAL_RULE_AUTO = 0,
  PRIMAL_RULE_DEVEX = 1,
  PRIMAL_RULE_STEEP = 2,
  PRIMAL_RULE_STEEPQSTART = 3,
  PRIMAL_RULE_FULL = 4,
};

struct price_primal_ext {
  int nrows;  // m the arrays are made for
  int nvars;  // variables (with room for an artificial per row)
  int rule;   // rule in use (-1..4); 0 runs partial pricing until it switches
  int ppriind;     // KLV_PARAM_PPRIIND at set-up
  int no_switch;   // the automatic choice is frozen
  int weights_on;  // weight holds devex weights (1) or steepest-edge norms (2); 0 none
  double feas_tol;    // F: feasibility tolerance in use
  double p1_tol;      // first phase-1 tolerance
  double p1_tol2;     // t: tolerance of the phase-1 cost table
  double opt_tol;     // O: optimality tolerance in use
  double p1_opt_tol;  // P: pricing tolerance of phase 1
  int tol_changes;    // tolerance changes at conclusions
  int multi_price;    // candidates tried per iteration before a refactorization
  int64_t iter_at_setup;
  int64_t recheck_iter;  // iteration of the last verdict re-check
  int64_t degen_iters;   // consecutive iterations without objective progress
  double last_obj;
  int perturbed;         // bound perturbation in force
  int n_perturb;         // perturbations started in this run
  uint64_t seed;         // state of the perturbation's generator
  double *dj;      // reduced costs (nvars)
  double *weight;  // devex weights or steepest-edge norms (nvars)
  double *lb;      // working bounds of every variable (nvars; perturbed copies)
  double *ub;
  double *dense_m;  // scratch of m doubles (zero between uses)
  double *dense_m2;
  double *acc;      // accumulator of the pivot row (nvars, zero between uses)
  int *touched;     // pivot-row nonzero list (nvars)
  char *mark;       // 1 for the variables listed in touched (nvars, zero between uses)
  int ntouched;
  int *rejected;    // rejected candidates (mark 33)
  int nrejected;
  int rejected_cap;
  svec_indexed col;  // FTRAN of the entering column, by basis position
  svec_packed rho;   // row r of B^-1, by row
  svec_packed unit;  // scratch packed vector of m entries
  svec_indexed aux;  // scratch indexed vector of m entries
  // Row-wise copy of the matrix columns (every column, basic ones included).
  int64_t *rbeg;  // m + 1
  int *rind;
  double *rval;
  // Partial pricing: the section the next scan starts at.
  int part_next;
  int part_size;
  // Bias weights of the pricing scores (one per variable; 1.0 while off)
  // and the block that holds their arrays.
  price_bias_record bias;
  void *bias_block;
  // The shared ratio test's record (one slot per variable), the view of the
  // working bounds it reads, and the mark of a basis change made by the
  // primal iteration (whose reduced costs and duals the iteration keeps).
  struct ratio_work *ratio;
  splx_primal_view view;
  int in_iteration;
  // Leaving bounds are no longer shifted in this run (the verdicts on
  // shifted bounds kept coming back after the bounds were restored).
  int no_bound_shifts;
  // Readmission of rejected candidates inside a pivot step: allowed while the
  // perturbation is adaptive and its shift count has reached the interval.
  int perturb_adaptive;
  int64_t shift_count;
  int64_t perturb_interval;
  // Iteration of the last phase-2 feasibility check of the pivot step.
  int64_t feas_check_iter;
  // Set by a pivot step that found no candidate with a pivot on a fresh
  // factorization (the last candidate tried), else -1.
  int stuck_candidate;
  // Measured costs of the pricing rules that the automatic choice weighs
  // (sums and counts, rescaled to a window as they age): A the choice work
  // and the pivot-row length of an iteration, B the fill of sampled FTRANs,
  // C the work of the BTRAN and of the pivot row.
  int64_t stat_a_count;
  double stat_a1, stat_a2;
  int64_t stat_b_count;
  double stat_b1;
  int64_t stat_c_count;
  double stat_c1, stat_c2;
  // Work of the last pricing choice (for statistics A).
  int64_t last_select_work;
  // The fused loop of the dual driver stops as soon as the phase is 1.
  int stop_in_phase1;
  // Progress watch of the fused loop.
  splx_progress progress;
};

// Perturbation interval at set-up (readmission inside a pivot step off).
constexpr int64_t PRIMAL_INTERVAL_NEVER = 9223372036800000000LL;

void price_primal_ext_free(klvenv *env, price_primal_ext **holder);

// ---------------------------------------------------------------- record and limits
// Creates or resets the problem's primal pricing record; 0 or 1001.
int price_primal_work_create(klvenv *env, klvlp *lp);
// Limits of the work record and tolerances of the pricing record from the
// parameters; `rule` becomes the rule in use.
void price_primal_setup_limits(klvenv *env, klvlp *lp, int rule);
// Sets up the data of the rule in use (1257 for a rule outside -1..4, 1001).
int price_primal_setup_rule(klvenv *env, klvlp *lp, int rule);
// Devex weights back to 1 / steepest-edge norms initialised (exact for rule
// 2, reference framework for rule 3).
void price_reset_devex_weights(klvlp *lp, detclock *clock);
int price_init_primal_norms(klvenv *env, klvlp *lp);
// Pricing choice at a loop start: factor when needed, basic values, phase,
// and the automatic rule choice.
int price_choose_primal(klvenv *env, klvlp *lp);
// Resets loosened tolerances once after a verdict; 1 when it reset.
int price_reset_tolerances(klvenv *env, klvlp *lp, int *counter, int pending);

// ---------------------------------------------------------------- basic solution
// Working bounds of every variable from the problem (slacks 0 and +infinity,
// artificials 0 and 0).
void splx_primal_load_bounds(klvlp *lp);
// Cost and bounds of one basic position in the present phase.
void splx_primal_basic_row(klvlp *lp, int pos);
int splx_refactor_primal(klvenv *env, klvlp *lp);
// x_B := B^-1 (b - N x_N) with the working bounds.
void splx_primal_basic_values(klvlp *lp, detclock *clock);
// Feasibility of the basic values within tol (table of the phases).
bool splx_basic_feasible(klvlp *lp, double tol, detclock *clock);
// Phase from the basic values (phase 2 when feasible within tol); loads the
// costs and bounds of every basic position.
void splx_set_phase(klvlp *lp, int flag, double tol, detclock *clock);
// Phase-1 cost and bounds of one basic position; returns 1 when its cost changed.
int splx_phase1_row(klvlp *lp, int pos);
// y = B^-T c_B and the reduced costs of every nonbasic variable.
void price_compute_duals(klvlp *lp, detclock *clock);
// Reduced cost of one variable from the duals.
double price_primal_exact_dj(const klvlp *lp, int j);
// Stop codes 10, 11, 13 and 25 as the solution status (0), others unchanged.
int splx_abort_status(klvlp *lp, int code);
// Bound perturbation against stalling: the working bounds of the basic
// variables move outward by small random amounts; the removal puts the
// problem's bounds back and recomputes the basic values and the phase.
void splx_primal_perturb(klvenv *env, klvlp *lp);
void splx_primal_unperturb(klvenv *env, klvlp *lp);
// Sum of basic infeasibilities (phase 1) or the objective (phase 2).
double splx_primal_objective(klvlp *lp, detclock *clock);
// Signed reduced costs of the state (basic 0, negated at upper bound).
void splx_store_signed_djs(klvlp *lp, detclock *clock);

// ---------------------------------------------------------------- pricing
// Entering variable (or -1) of the rule in use with tolerance tol.
// -2: the candidate failed its exact check and the duals must be recomputed.
int price_primal_select(klvenv *env, klvlp *lp, double tol);
// Partial pricing in force (rule -1, or 0 before the automatic switch).
bool price_primal_is_partial(const klvlp *lp);
// The automatic choice inside the loop (rule 0 only).
void price_switch_primal(klvenv *env, klvlp *lp);
int price_primal_phase(const klvlp *lp);

// ---------------------------------------------------------------- iteration and driver
int splx_primal_iterate(klvenv *env, klvlp *lp);
// Columns that a singular basis made the factorization drop from pricing
// (mark 32), at the end of a loop that concluded optimal or infeasible (the
// duals current): all are readmitted and their reduced costs checked; with
// violations the status becomes 0 the first time (*reinclusions counts it,
// the loop runs again) and KLV_STAT_NUM_BEST after that.
void splx_primal_check_dropped(klvenv *env, klvlp *lp, int *reinclusions);
// The iteration log lines of the primal simplex (the summary line and the
// detailed line with the entering and leaving variables of the work record).
void splx_primal_log_line(klvenv *env, klvlp *lp);
void splx_primal_log_detail(klvenv *env, klvlp *lp);
int primal_simplex_main(klvenv *env, klvlp *lp, int64_t base_itcnt, int64_t base_phase1_cnt,
                        int64_t base_aux_cnt, clock_timer *timer, int pricing, double *markowitz,
                        int abort_flag, int *retry_unscaled, int extended_lu);
// End of a primal run (the problem holds its outcome): measures the solution
// and, when an optimal solution of a scaled problem violates the tolerances
// unscaled and *retry_unscaled allows it, solves once more without scaling
// from the basis reached, under the iteration limit of dual_resolve_itlim.
// When that re-solve stops at a limit or on a singular basis, the problem is
// solved once more in the caller's scaling from where it stopped and
// *retry_unscaled becomes 0.  0 or an error code.
int primal_end_resolve(klvenv *env, klvlp *lp, clock_timer *timer, int pricing, double *markowitz,
                       int abort_flag, int *retry_unscaled, int extended_lu);
// Zero-objective start: a feasible basis of the problem with its objective
// replaced by zeros (hidden parameter 1097: -1 never, 0 when the trivial start
// is plainly infeasible on a large problem, 1 and 2 always; without presolve
// only 2, on the problem itself).  *done becomes 1 when a start was left on
// the problem; *pricing then holds the rule to continue with and
// *phase1_count the iterations spent.  0 or an error code.
int primal_feasibility_presolve(klvenv *env, klvlp *lp, int *pricing, int *aborted,
                                int64_t *phase1_count, double *markowitz, int *done);
// The check of hidden parameter 1097 = 0: 1 when the problem has 2000 rows or
// more, a nonzero objective and a row that the trivial start (columns at
// their bound nearest zero, singleton columns free within their bounds)
// cannot reach; 0 otherwise; an error code negated.
int primal_feasibility_worth(klvenv *env, const klvlp *lp);
// Whether the zero-objective start holds the original problem compressed
// while the presolved problem is solved: never for node problems; hidden
// parameter 1066 at 1 always, at -1 never, at 0 when KLV_PARAM_MEMORYEMPHASIS
// is set.
int primal_feasibility_compress_wanted(klvenv *env, const klvlp *lp);

// ---------------------------------------------------------------- pricing rules by name
// Set-up of one rule's data in the pricing record (the rule in use becomes
// `rule`, the other rules' data is dropped): partial pricing (rules -1 and
// 0), devex (1), steepest edge (2 exact norms, 3 unit norms over the
// reference framework) and full pricing (4).  0 or an error code.
int price_partial_setup(klvenv *env, klvlp *lp, int rule);
int price_devex_setup(klvenv *env, klvlp *lp);
int price_steep_setup(klvenv *env, klvlp *lp, int rule);
int price_full_setup(klvenv *env, klvlp *lp);
// The choice of one rule: the attractive variable with the best score
// (partial: within the next sections that hold one) or -1.  The candidate
// is not yet checked against its exact reduced cost (price_primal_select
// does that).
int price_partial_select(klvenv *env, klvlp *lp, double tol);
int price_devex_select(klvenv *env, klvlp *lp, double tol);
int price_steep_select(klvenv *env, klvlp *lp, double tol);
int price_full_select(klvenv *env, klvlp *lp, double tol);
// The automatic choice between the rules (rule 0): partial pricing moves to
// devex or steepest edge, devex to steepest edge, from the measured costs.
// 1 when the rule changed.
int price_primal_auto_switch(klvenv *env, klvlp *lp);
// Observations for the automatic choice: A (choice work, pivot-row length),
// B (fill of a sampled FTRAN), C (BTRAN work, pivot-row work).
void price_stat_a(price_primal_ext *x, double v1, double v2);
void price_stat_fill(price_primal_ext *x, double fill);
void price_stat_c(price_primal_ext *x, double v1, double v2);
// Whether the FTRAN of this iteration is a density sample: only under the
// automatic rule, every 23rd iteration with steepest-edge norms and every
// 101st with devex weights.
bool price_density_sample_due(const klvlp *lp);
// Pricing record for the primal clean-up of the dual driver: creates or
// resets it, copies limits, working bounds, sets up `rule` (1257 outside
// -1..4) and resets the ratio-test record.  0 or an error code.
int price_primal_prepare(klvenv *env, klvlp *lp, int rule);

// ---------------------------------------------------------------- fused loop
// The primal iteration loop for the dual driver's primal clean-up, on a
// problem whose pricing record was prepared (price_primal_prepare) and whose
// basis is factored.  Stops at optimality, infeasibility, unboundedness, the
// objective limit (phase 2), the limits, a terminate request, the callback,
// *abort_flag, or (when the record's stop_in_phase1 is set) in phase 1.
// Limits become the solution status; on return rejected and dropped columns
// are readmitted and, when any was or the phase is 1, the dual's signed
// reduced costs, basic costs and duals are recomputed.  0 or an error code.
int splx_primal_loop(klvenv *env, klvlp *lp, clock_timer *timer, int *abort_flag);
