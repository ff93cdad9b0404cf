// Perturbation and shifting of the simplex codes, and progress and stall
// control.  The dual record, the primal pricing record and the QP simplex
// record each embed one `splx_perturb` and one `splx_progress`.
//
// The primal-side operations work on the primal pricing record's working
// bounds, right-hand sides and tolerances, which that record hands over as a
// `splx_primal_view` (pointers into its own arrays and fields).
#pragma once
#include <cstdint>

#include "env/detclock.h"

struct klvenv;
struct klvlp;

struct splx_perturb {
  int perturbed;          // 1 while a perturbation is in force
  uint64_t n_perturb;     // perturbations started in this run
  uint32_t shift_enabled; // 1: shifts allowed
  int64_t n_shifts;       // shifts since set-up or the last removal
  int64_t shift_limit;    // shifts allowed; 9223372036800000000 unlimited
  double magnitude;       // perturbation size
  double saved_objective; // objective adjustment given back at the dual removal
};

struct splx_progress {
  double best;          // reference value the measure must beat
  int64_t last_check;   // iteration count at the last progress check
  int64_t reset_iter;   // iteration count at the last reset
  uint32_t mode;        // phase of the active record at the last reset
  int allowance;        // iterations granted after a reset
  int64_t period;       // progress check period
  double rate;          // improvement per iteration at the last check
  double value;         // the measure at the last evaluation (oriented: larger is better)
};

// The primal pricing record's working data that the primal-side operations
// change (all pointers borrowed from that record).  A logical variable is
// widened through its row's working right-hand side when the record keeps
// one (`rhs`); a record that keeps working bounds for its logicals as well
// (`nbounds` beyond the matrix columns, `rhs` null) has the logical's own
// bound moved instead, which moves the row's activity range the same way.
struct splx_primal_view {
  double *lower;        // working lower bound per variable (below nbounds)
  double *upper;        // working upper bound per variable (below nbounds)
  double *rhs;          // working right-hand side per row, or null
  double *scale_tol;    // scale tolerance
  double *base_tol;     // base primal tolerance
  double *cur_tol;      // current primal tolerance
  double *dual_tol;     // dual-side tolerance
  int *phase;           // 1 phase 1, 2 phase 2
  int64_t *counter_a;   // counter pair reset by the removal (to 0 and 2100000000)
  int64_t *counter_b;
  int nbounds;          // variables with working bounds in lower/upper (0: matrix columns)
  int *bounds_moved;    // set to 1 when a shift moves a working bound (optional)
};

inline bool splx_shift_possible(const splx_perturb *r) {
  return r->shift_enabled == 1 && r->n_shifts < r->shift_limit;
}

void splx_perturb_init(splx_perturb *rec, klvenv *env);
void splx_perturb_set_shifting(splx_perturb *rec, int value);

// Dual side (the dual record's working costs and tolerances).
double dual_add_cost(splx_perturb *rec, klvlp *lp, int j, double x);
int dual_shift_cost(splx_perturb *rec, klvlp *lp, int j);
void dual_shift_all(splx_perturb *rec, klvlp *lp, detclock *clock);
void dual_perturb_start(splx_perturb *rec, klvenv *env, klvlp *lp);
double dual_perturb_column(splx_perturb *rec, klvenv *env, klvlp *lp, int j);
void dual_perturb_remove(splx_perturb *rec, klvenv *env, klvlp *lp);

// Primal side.  primal_shift_bound shifts the bound of the basic variable at
// position i by its infeasibility (at least 10 times the current primal
// tolerance for a non-artificial); the shift is counted even when it is
// refused (magnitude above 1000).  1 done, 0 refused.
int primal_shift_bound(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv, int i);
void primal_shift_all(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv, detclock *clock);
void primal_absorb_superbasics(splx_perturb *rec, klvlp *lp, const splx_primal_view *pv,
                               detclock *clock);
void primal_perturb_start(splx_perturb *rec, klvenv *env, klvlp *lp, const splx_primal_view *pv);
void primal_perturb_variable(splx_perturb *rec, klvenv *env, klvlp *lp,
                             const splx_primal_view *pv, int j, int pos);
void primal_perturb_remove(splx_perturb *rec, klvenv *env, klvlp *lp, const splx_primal_view *pv);

// Removes the perturbation of the active method and resets the objective limit.
void splx_perturb_remove(klvenv *env, klvlp *lp);

// Progress and stall control.
void splx_progress_init(splx_progress *rec, klvenv *env, klvlp *lp, int method);
void splx_progress_reset(splx_progress *rec, klvlp *lp);
double splx_progress_fraction(const splx_progress *rec, const klvlp *lp);
int splx_progress_check(splx_progress *rec, klvlp *lp, detclock *clock);
int splx_progress_step(splx_progress *rec, klvenv *env, klvlp *lp);
void splx_tol_sync(int64_t *slot, klvenv *env, klvlp *lp);
void splx_note_iter_once(int64_t *slot, int64_t iter);
void splx_tol_adapt(int64_t first_iter, klvenv *env, klvlp *lp);

// Stall control of a loop with a measure of its own: fn(ctx) is the measure,
// rising 1 when the phase must raise it (a dual objective), 0 when it must
// lower it.
struct splx_measure {
  double (*fn)(void *ctx);
  void *ctx;
  int rising;
};
enum splx_stall_action {
  SPLX_STALL_NONE = 0,     // go on
  SPLX_STALL_PERTURB = 1,  // stalling: start a perturbation
  SPLX_STALL_STUCK = 2,    // stalling although perturbed: move tolerances, shift
};
// Resets the record at iteration n in the given phase (evaluates the measure).
void splx_progress_start(splx_progress *rec, int64_t n, int phase, const splx_measure *m);
// The decision of iteration n; the caller acts on PERTURB or STUCK and then
// calls splx_progress_after_action.
int splx_progress_next(splx_progress *rec, const splx_perturb *pert, int64_t n, int phase,
                       const splx_measure *m);
void splx_progress_after_action(splx_progress *rec, const splx_perturb *pert, int action,
                                int64_t n, int phase, const splx_measure *m);
// Starts a perturbation on the record: counts it, moves the magnitude down
// tenfold from the second one on (at most 1e-6), and lowers the base and
// current tolerances to magnitude / factor when the magnitude is below
// factor times the current one (both may be null).  Returns the magnitude.
double splx_perturb_next(splx_perturb *rec, double factor, double *base_tol, double *cur_tol);
// The perturbation and the shifts were taken back.
void splx_perturb_cleared(splx_perturb *rec);

// The primal pricing record as seen by the perturbation and the stall
// control: its phase (0 without a record), the recomputation after a
// perturbation start (the phase from the basic values and the duals; 0 or an
// error), its perturbation record (null without a record) and the view of its
// working bounds and tolerances (all null without a record).
int primal_progress_phase(const klvlp *lp);
int primal_recompute_after_perturb(klvenv *env, klvlp *lp);
splx_perturb *primal_perturb_record(klvlp *lp);
splx_primal_view primal_view(klvlp *lp);
