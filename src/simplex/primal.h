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
  int tol_raised;     // a dual-residual raise was made in phase 1
  int multi_price;    // candidates tried per iteration before a refactorization
  int64_t iter_at_setup;
  int64_t recheck_iter;  // iteration of the last verdict re-check
  int64_t degen_iters;   // consecutive iterations without objective progress
  double last_obj;
  int perturbed;         // bound perturbation in force
  splx_perturb perturb;  // perturbation and shift record (primal_perturb_record)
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
  svec_indexed col;  // FTRAN of the entering column, by basis position
  svec_packed rho;   // row r of B^-1, by row
  svec_packed unit;  // scratch packed vector of m entries
  svec_indexed aux;  // scratch indexed vector of m entries
  // Row-wise copy of the matrix columns (every column, basic ones included).
  int64_t *rbeg;  // m + 1
  int *rind;
  double *rval;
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
  // Hidden parameter 1017 above 2: an iteration found that its step passes
  // the objective limit and stored the objective it reaches instead of
  // changing the basis; the loop's objective-limit test stops the run.
  int objlim_reached;
  // Deferred update of the duals: (row, step) pairs whose BTRAN is still to
  // be applied (m entries).
  svec_packed deferred;
  // The pivot row as an indexed vector (a view of acc and touched) handed
  // through the slots of the weight updates.
  svec_indexed pivot_view;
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
// Phase 2: the basic costs (objective times its sense, logicals 0) and the
// working bounds of every basic position, the dual superbasic adjustments.
void splx_set_phase2_costs(klvlp *lp, detclock *clock);
// Phase-1 cost and bounds of one basic position; returns 1 when its cost changed.
int splx_phase1_row(klvlp *lp, int pos);
// y = B^-T c_B and the reduced costs of every nonbasic variable.
void price_compute_duals(klvlp *lp, detclock *clock);
// Reduced cost of one variable from the duals.
double price_primal_exact_dj(const klvlp *lp, int j);
// Value of a nonbasic variable of the primal: at its working bound, a free or
// superbasic one at its value in the primal superbasic set.
double primal_nonbasic_value(const klvlp *lp, const price_primal_ext *x, int j);
// Stop codes 10, 11, 13 and 25 as the solution status (0), others unchanged.
int splx_abort_status(klvlp *lp, int code);
// Removal of the bound perturbation (started by primal_perturb_start): the
// problem's bounds back, the basic values and the phase recomputed.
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
// The automatic choice inside the loop (rule 0 only); 0 or the status of
// the partial set-up it fell back to.
int price_switch_primal(klvenv *env, klvlp *lp);
int price_primal_phase(const klvlp *lp);

// ---------------------------------------------------------------- iteration and driver
// One iteration: the pricing step, then the pivot step with the entering
// column, again while the pivot step answers SPLX_UNSTABLE.  0 or an error;
// the solution status may be set (optimal, unbounded, infeasible).
int splx_primal_iterate(klvenv *env, klvlp *lp);
// The entering column of the rule in use (*entering, -1 when none).  Phase 1
// whose sum of infeasibilities is below rows x F with every basic value
// within t of its bounds counts as finding none.  Without
// one, the verdict is re-checked on a fresh factorization with the rejected
// columns readmitted, the working tolerances are raised to cover the primal
// and dual residuals (a loosening step when they keep changing without
// growing), and only then does the status become optimal or infeasible.
// 0 or an error.
int splx_pricing_step(klvenv *env, klvlp *lp, int *entering);
// The leaving variable and the basis change for the entering column c (and,
// when c is refused, for the next candidates of pricing): 0, SPLX_UNSTABLE
// (iterate again) or an error.
int splx_pivot_step(klvenv *env, klvlp *lp, int c);
// Result of splx_ratio_pivot that sends the iteration back to pricing after
// a refactorization or a re-check (the candidate is not rejected).
constexpr int SPLX_PIVOT_RETRY = -9003;
// The ratio test of the phase and the basis change for the entering column
// of the work record moving in `direction` ('I' up, 'D' down) with reduced
// cost dj; *step receives the step length.  splx_ratio_pivot refuses a
// pivot that is tiny beside its column's largest entry while the step is
// huge or that the factor update would not take stably (the factor's update
// lists are then emptied), and does not take a step that passes the objective limit (hidden
// parameter 1017 above 2; the objective it reaches goes to the state);
// splx_ratio_pivot_nocheck pivots on whatever the test chose.  0 (pivot,
// bound flip or verdict), SPLX_UNSTABLE, SPLX_PIVOT_RETRY or an error.
int splx_ratio_pivot(klvenv *env, klvlp *lp, int direction, double *step, double dj);
int splx_ratio_pivot_nocheck(klvenv *env, klvlp *lp, int direction, double *step, double dj);
// Direction ('I' or 'D') and rate of entering column j from its reduced cost
// in the pricing record: at lower bound up, at upper bound down, a basic or
// free one against the sign of its reduced cost (rate -d when it goes down
// with d > 0, else d).
void splx_entering_direction(const klvlp *lp, int j, int *direction, double *rate);
// How far column j can move in `direction` before it meets its other bound:
// a free or superbasic one from its value, others the width of their working
// bounds; 1e75 where that side is infinite (and for an unknown direction).
void splx_entering_range(const klvlp *lp, int j, int direction, double *range);
// Signed reduced costs (negated at upper bound) into out (ncols_work
// entries) from the duals of the state.  All of them when partial pricing is
// in force or (flag 0) the status is not optimal; a fixed column whose
// reduced cost comes out negative changes bound (and sign).  Otherwise only
// the basic entries are zeroed and, with flag 0, the fixed columns
// recomputed (with flag 1 zeroed).
void splx_compute_reduced_costs(klvlp *lp, double *out, int flag, detclock *clock);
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
// Degeneracy watch of the primal pricing record (its progress record):
// set up, note the phase, iteration count and objective at a loop start, and
// once per iteration decide whether the run stalls and perturb (0 or the
// error of the recomputation after a perturbation).
void price_degen_init(klvenv *env, klvlp *lp);
void price_degen_mark(klvenv *env, klvlp *lp);
int price_degen_check(klvenv *env, klvlp *lp);
// The driver's services under their names: the problem's tolerance memory
// noted at the start of a solve and adapted at its end (splx_tol_sync,
// splx_tol_adapt), the test that the working tolerances are the user's, the
// removal of the bound perturbation (the objective limit of the work record
// back at the parameters' value) and the two log lines.
void splx_tol_memory_start(int64_t *first_end, klvenv *env, klvlp *lp);
void splx_tol_memory_update(int64_t first_end, klvenv *env, klvlp *lp);
int splx_tolerances_met(klvenv *env, klvlp *lp);
void price_remove_perturbation(klvenv *env, klvlp *lp);
void splx_log_line(klvenv *env, klvlp *lp);
void splx_log_detail(klvenv *env, klvlp *lp);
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

// ---------------------------------------------------------------- updates after an iteration
// Pivot row alpha_r = rho' N over the nonbasic variables, into the record's
// accumulator and its nonzero list (row-wise over the rows where rho is
// nonzero; logicals from rho itself).  price_primal_pivot_row_view gives it
// as an indexed vector (values by variable); price_primal_pivot_row_clear
// zeroes the accumulator and its marks and keeps the list.
void price_primal_pivot_row(klvlp *lp, const svec_packed *rho, detclock *clock);
svec_indexed price_primal_pivot_row_view(const price_primal_ext *x);
void price_primal_pivot_row_clear(price_primal_ext *x);
// Duals and reduced costs after an iteration (the primal iteration calls it
// for a pivot before the basis change, so that the change sees the entering
// reduced cost at zero, and rescores p and q after it; for a bound flip
// after the change): q entering (-1 none), r pivot position (-1: bound flip of q), p leaving (-1
// none), q_status q's status before the iteration, theta_d the dual step,
// d_leave the reduced cost the leaving variable takes (the record recomputes
// it exactly from the duals), theta_unit the step along row r of B^-1 when
// rho or alpha_r is missing, deferred the deferred-update vector (null: the
// record's own, emptied first), y the duals, rho row r of B^-1 (or null), dj
// the record's reduced costs (plain d_j in the costs of the phase, so a bound
// flip changes none) and alpha_r the pivot row (or null).  Under partial
// pricing the whole update is price_partial_update.  The rule in use is told
// about every changed reduced cost.
void price_primal_update_djs(klvenv *env, price_primal_work *pp, int q, int r, int p, int q_status,
                             double theta_d, double d_leave, double theta_unit,
                             svec_packed *deferred, klvlp *lp, double *y, const svec_packed *rho,
                             double *dj, const svec_indexed *alpha_r);
// Weights after a pivot in position r (p leaves, q enters, alpha_q the
// FTRANed entering column by position): steepest-edge norms, then devex
// weights, whichever the record keeps.  The slots hold rho and alpha_r; an
// empty slot is filled by the first rule that computes the vector.
void price_primal_update_weights(klvenv *env, price_primal_work *pp, klvlp *lp, int r, int p, int q,
                                 const svec_indexed *alpha_q, const svec_packed **rho_slot,
                                 const svec_indexed **alpha_r_slot);
void price_devex_update_weights(klvenv *env, klvlp *lp, int r, int p, int q,
                                const svec_indexed *alpha_q, const svec_packed **rho_slot,
                                const svec_indexed **alpha_r_slot);
void price_steep_update_norms(klvenv *env, klvlp *lp, int r, int p, int q,
                              const svec_indexed *alpha_q, const svec_packed **rho_slot,
                              const svec_indexed **alpha_r_slot);

// ---------------------------------------------------------------- per-rule entries
// The partial part (parts[0] of the pricing record): a short list of
// attractive candidates that survives from one choice to the next (its best
// `keep` members), topped up section by section; section k holds the
// variables k, k + S, k + 2S, ...  Membership is kept in the part's own
// byte per variable, so the work record's marks (fixed, dropped, rejected)
// keep their meaning for every other user.
struct price_bias_record;
struct price_partial_part {
  int keep;          // candidates that survive a choice
  int target;        // list length beyond which the section scan stops
  int sections;      // S
  int next_section;  // where the next scan starts
  int len;           // list length
  int capacity;      // L = keep + nvars / S + 2
  int nvars;         // variables the membership bytes cover
  int rescan;        // the duals changed since the scores were computed
  double found;      // signed reduced cost of the last choice
  price_bias_record *bias;
  int *rejected_list;      // PRICE_PARTIAL_REJECTED_ROOM entries: the record's rejected candidates
  unsigned char *in_list;  // 1 for the listed variables (nvars)
  int *perm;               // sort permutation of the list positions
  int *cand;               // candidate variables
  char *dir;               // 'I' to increase, 'D' to decrease
  double *score;           // candidate scores (most negative is best)
};

// Free one rule's data (the partial part, or the selector of the weighted
// rules when that rule is in use).
void price_partial_free(klvenv *env, klvlp *lp);
void price_devex_free(klvenv *env, klvlp *lp);
void price_steep_free(klvenv *env, klvlp *lp);
void price_full_free(klvenv *env, klvlp *lp);
// Recomputation after a refactorization: devex, steepest edge and full
// recompute the duals and every reduced cost and mark their scores stale;
// partial pricing recomputes only the duals y = B^-T c_B and rescans.
// price_primal_recompute calls the one of the rule in use.
void price_devex_recompute(klvlp *lp, detclock *clock);
void price_steep_recompute(klvlp *lp, detclock *clock);
void price_full_recompute(klvlp *lp, detclock *clock);
void price_partial_recompute(klvlp *lp, double *y, detclock *clock);
void price_primal_recompute(klvlp *lp, detclock *clock);
// Scores out of date (weighted rules: every key is recomputed at the next
// choice; partial: the list is scored afresh).
void price_devex_invalidate(klvlp *lp);
void price_steep_invalidate(klvlp *lp);
void price_full_invalidate(klvlp *lp);
void price_partial_invalidate(klvlp *lp);
void price_partial_note_changed(klvlp *lp);
// Signed reduced cost of the variable the last partial choice returned.
double price_partial_chosen_dj(const klvlp *lp);
// The target length back to the keep count (at a change of phase).
void price_partial_reset_target(klvlp *lp);
// Duals after an iteration under partial pricing: q entering (-1 none), r
// pivot position, p leaving (-1: bound flip of q, which leaves the list and
// keeps the scores valid), deferred vector (applied when not empty), theta_d
// with rho, or theta_unit along row r of B^-1 without it.
void price_partial_update(klvenv *env, klvlp *lp, int q, int r, int p, svec_packed *deferred,
                          double theta_d, double theta_unit, double *y, const svec_packed *rho,
                          detclock *clock);
// Changed reduced costs told to the rule in use (devex, steepest edge and
// full share one candidate selector).
void price_devex_note_changed(klvenv *env, klvlp *lp, int count, const int *list);
void price_steep_note_changed(klvenv *env, klvlp *lp, int count, const int *list);
void price_full_note_changed(klvenv *env, klvlp *lp, int count, const int *list);
// 1 on an iteration that samples the work of the automatic rule.
int price_work_sample_due(const klvlp *lp);
// Phase 1 or 2 from the basic values (splx_set_phase); a change of phase
// gives the partial list its keep count as target again.
void primal_phase_check(klvlp *lp, int flag, detclock *clock, double tol);
