// Records a problem keeps between solves besides its warm start: the simplex
// state (the solution of the last solve by method, with its basis, in one
// block of arrays) and the simplex work record.  The simplex engines fill and
// use them; this layer creates, resets and frees them.
#pragma once
#include <cstdint>

#include "simplex/indexset.h"
#include "util/svec.h"

struct klvenv;
struct klvlp;

// Methods a simplex state is made for (the KLV_ALG_ numbers).
enum : int {
  SPLX_METHOD_PRIMAL = 1,
  SPLX_METHOD_DUAL = 2,
  SPLX_METHOD_BARRIER = 4,
  SPLX_METHOD_PIVOTIN = 8,
  SPLX_METHOD_PIVOTOUT = 9,
  SPLX_METHOD_PIVOT = 10,
  SPLX_METHOD_FEASOPT = 11,
  SPLX_METHOD_BENDERS = 13,
  SPLX_METHOD_ROBUST = 14,
};

struct splx_state {
  void *block;       // the single allocation holding the method's arrays
  int current;       // stored values valid
  int soln_present;  // the state holds a solution
  int flag3;
  int method;
  // Words cleared together at (re)initialisation, up to the marker.
  int pfeas;
  int dfeas;
  int costs_loaded;
  int duals_stale;
  int sift_flag;
  int leave;
  int ray;
  int marker;  // -1 at (re)initialisation
  double objective[5];
  // Counters of the last solve.
  int64_t itcnt;
  int64_t phase1cnt;
  int64_t baritcnt;
  int64_t siftitcnt;
  int64_t siftphase1cnt;
  int64_t cross_counts[4];
  // Arrays inside block, by method (null when the method has none).
  int *cstatus;
  double *x;
  double *slack;
  double *y;
  double *d;
  int *head;
  double *cB;
  double *xB;
  double *basic_lb;
  double *basic_ub;
  int *head_pos;  // owned: variable-to-position map of the header, rebuilt on demand
  splx_indexset psuper;
  splx_indexset dsuper;
  void *pivot_aux;  // owned
  svec_packed *cones;  // owned, one slot per cone
  int ncones;
  // Simplex run results beside the counters above.
  int64_t itcnt3;   // third iteration counter
  int64_t degcnt;   // degenerate iterations
  double pinf;         // largest primal infeasibility, user scale
  double pinf_scaled;  // the same in the solver's scale
  double dinf;         // largest dual infeasibility, user scale
  double dinf_scaled;  // the same in the solver's scale
  // Crossover: the record of the crossover entry running on this state
  // (null outside one) and the phase flag (1 primal push, 2 dual push).
  struct xover_record *xover;
  int crossover_phase;
};

struct splx_work {
  int dim;
  int *colmarks;  // ncols_slk entries
  int bound_kinds_ok;
  double *rhs_work;  // nrows entries
  int aux_ok;
  int *basis_int1;
  int *basis_int2;
  double *basis_dbl1;
  double *basis_dbl2;
  double *basis_dbl3;
  int *basis_int3;
  svec_indexed work_vec;
  int enter;
  int leave;
  int index3;
  int index4;
  double markowitz;
  double pivot_tol;
  double second_tol;
  int64_t counters[4];
  double sums[2];
  // Bound-kind bookkeeping, valid while bound_kinds_ok: colmarks[j] is the
  // bound kind of column j (2 fixed, 0 other); the number of fixed columns,
  // of free columns (both bounds infinite) and the nonzeros of the columns
  // that are not fixed.
  int fixed_count;
  int free_count;
  int64_t active_nonzeros;
  int ncolmarks;  // entries of colmarks
  // Singular bases and factorizations of the run (the factorization entry).
  int sing_repairs;      // singular bases met (0 when the record is set up)
  int sing_limit;        // KLV_PARAM_SINGLIM copied at the start of a run
  int sing_fix_after;    // repairs after which leaving columns are fixed
  int col_marks_active;  // colmarks holds rejected marks (33)
  int64_t factor_count;
  double dual_since_factor;
  double primal_since_factor;
  // Limits and run bookkeeping of the simplex drivers (set per run).
  int64_t itlim;          // iteration limit
  double timelim;         // time limit (seconds)
  double objlim;          // objective limit in minimization form (1e75 none)
  double obj_adjust;      // objective adjustment of perturbed/shifted costs
  double objective_offset;       // objective constant of the simplex objective
  int64_t log_counter;    // factorization count at the last log line
  double infeas_thresh;   // a basic variable is pivoted out only beyond this
  double opt_thresh;      // optimality error threshold
  double sing_tol;        // singularity tolerance of the factorization
  int leaving_pos;        // basis position of the last pivot, -1 for a flip
  int last_pass_mode;     // dual mode at the last pivot pass
  int64_t last_fallback;  // iteration of the last fall-back to dual phase 1
  int conclude_count;     // tolerance changes at a conclusion
  int p1tol_count;        // phase-1 feasibility tolerance changes
  int numdiff;            // numerically difficult factorizations seen
  int reject_limit;       // rejected candidates allowed (5..35 by rows)
  int flip_pending;       // boxed dual-infeasible columns flip at the next pass
  int64_t perturb_counter;
  // Fixed columns shifted to zero for a run (simplex utilities).
  int fixed_shifted;
  int saved_capacity;
  int *saved_index;
  double *saved_lower;
  double *saved_upper;
  double *saved_rhs;
  // Phase of the last pivot-batch entry of the solve (-1 after the reset at
  // its start); the driver enters only while it is below the current phase.
  int pivot_batch_phase;
  // Bounds kept unshifted by the set-up from a basis: the first saved_count
  // entries of saved_index/saved_lower/saved_upper and saved_rows entries of
  // saved_rhs are the caller's values, put back when the operation ends.
  int bounds_saved;
  int saved_count;
  int saved_rows;
  // The set-up from a basis made the row-wise nonbasic matrix itself (it is
  // dropped when the operation ends), and it installed primal steepest-edge
  // norms for the basis (the solution record of a pivot operation keeps them).
  int setup_made_rowmat;
  int setup_pnorms;
};

int lp_new_splx_state(klvenv *env, klvlp *lp, int method);
void lp_discard_splx_state(klvenv *env, klvlp *lp);
void lp_mark_soln_present(klvlp *lp);
void lp_mark_soln_absent(klvlp *lp);
void lp_copy_soln_flag(klvlp *lp, const splx_state *other);
void lp_clear_splx_current(klvlp *lp);
int lp_init_splx_work(klvenv *env, klvlp *lp, int dim, double markowitz);
void lp_discard_splx_work(klvenv *env, klvlp *lp);
// Starts the iteration count of the simplex state at base for a new run.
// The factorization's mark of its last basis-header sort restarts with it,
// so that the run's sort schedule does not depend on the runs before it.
void lp_restart_splx_count(klvlp *lp, int64_t base);
void lp_invalidate_bound_kinds(klvlp *lp);
void lp_invalidate_splx_work_aux(klvlp *lp);
int env_get_refactor_interval(klvenv *env, int *interval, int *automatic);

// Rebuilds the variable-to-position map (head_pos) of the simplex state from
// its basis header, allocating it on first use; 0 or 1001.
int basis_build_position_map(klvenv *env, klvlp *lp);
// Appends an artificial unit column (coefficient 1.0) for the row at index
// ncols_work; its status becomes 0 when a simplex state exists.  Returns the
// new index, or -1 when the slack list has no room.
int splx_add_artificial(klvlp *lp, int row);
// Clears the rejected marks (33) of the columns and of the dual's rows and
// empties the rejected list of the primal pricing record.
void splx_readmit_rejected(klvlp *lp, detclock *clock);
