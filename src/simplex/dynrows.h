// Dynamic rows of the dual simplex: on problems with many more rows than
// columns the dual simplex works on a subset of the rows.  Rows whose
// logical is basic well inside its bounds are taken out through the
// problem's disabled-row record, the values their logicals would take are
// watched, rows whose logical violates a bound come back, and every row is
// back before the run ends.
//
// A pass of the dual simplex engine runs on the active rows with the
// exclusion of the disabled-row record open.  Inside a pass rows leave at
// the engine's refactorizations and come back when the pricing finds no
// leaving row, at a change of phase and at a full check, through the
// disabled-row operations at basis positions; the engine then refills its
// row-wise copy and reloads its right-hand side (dual_engine_rows_changed).
// Rows that leave have their logical basic with a zero working cost (a
// logical that carries a perturbation or a shift stays), so the duals and
// the other basic values do not change and the refactorization under way
// is the only one; rows that come back make the engine refactor and
// recompute its duals and basic values.  After a
// pass the logicals of the rows that are out are evaluated from the pass's
// column values, violated rows come back, more rows may go out, and the
// next pass continues from the basis reached.  The last pass runs on every
// row, so the solution left on the problem is the full problem's.  Rows the
// problem itself holds out (its disabled-row record) stay out in every pass
// and are never touched; the record lists them again after the run.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct dual_run_result;

struct dual_dynrows {
  int state;                   // 4 created, 3 taken out but not in force, 1 active
  int busy;                    // 0 idle, 1 re-admitting, -1 disabling or a closed pass runs
  int phase_seen;              // dual mode at the last phase-change check
  int last_added;              // rows re-admitted by the last re-admission (-1 initially)
  int64_t last_add_iter;       // iteration count at that moment
  int disabled;                // rows disabled by dynamic rows
  int active;                  // rows active
  int violated_last;           // violated active rows at the last check
  int64_t last_check_iter;     // iteration count at the last check
  int floor;                   // max(n/8, 16)
  int target;                  // wanted number of active rows
  int cap;                     // max(2n + 2, 256)
  int batch;                   // rows re-admitted per check
  int raise_flag;              // set by a re-admission when stuck
  int64_t stats_passes;        // statistics passes and change notifications
  int64_t stats_iter;          // iteration count at the last statistics pass
  int violated_active;         // from the last statistics pass (-1 before the first)
  int violated_all;            // from the last statistics pass (-1 before the first)
  int m;                       // rows the arrays were made for
  int own_record;              // the disabled-row record was created by dynamic rows
  int64_t iter;                // iteration count of the run so far (all passes)
  int64_t passes;              // engine passes of the current run
  int64_t total_disabled;      // rows taken out during the current run (statistics)
  int *row_state;              // 1 active, -1 disabled by dynamic rows, 0 neither
  int *list;                   // scratch list of rows
  double *keys;                // per-row key for re-admission
  int *row_count;              // active nonzeros of each row in the structural columns
  double *average;             // moving average of minus the bound distance
  double *values;              // value of each row's basic logical (0 for the others)
  int *logical;                // per row its basic logical variable, or -1
  double *lo;                  // bounds of that logical
  double *up;
  int suspended;               // 1 while a pivot batch holds the handling
  int state_before_suspend;    // state to resume
  int pass_open;               // 1 while a pass runs with the exclusion open
  int64_t pass_out;            // rows taken out inside passes during the current run
  int64_t pass_back;           // rows brought back inside passes during the current run
  int64_t update_out;          // of pass_out, rows taken out after a refactorization
                               // made inside the factor update
  int64_t iter_base;           // iterations of the run's earlier passes
  int *position;               // per row the basis position of its logical (inside a pass)
  int own_level;               // 1 while the start holds the problem's own disabled rows out
  int paused;                  // levels of the exclusion closed between passes
  int pass_started;            // the pass has made a basis change
};

// Starts dynamic rows for a run when KLV_PARAM_DYNAMICROWS asks for them (or
// the automatic rule picks them: at least 256 rows and fewer columns than
// half the rows) and no advanced start is in force; 0 or an error.  The
// dual record must exist.
int dynrows_start(klvenv *env, klvlp *lp);
// State of the record (0 when there is none).
int dynrows_state(const klvlp *lp);
int dynrows_is_active(const klvlp *lp);
// Takes rows out: rows whose logical is basic at least the feasibility
// tolerance inside its bounds, beyond the target number of active rows;
// *out (optional) receives the number taken out.  Runs between passes and
// at the dual's refactorizations inside a pass.
int dynrows_remove(klvenv *env, klvlp *lp, int *out);
// The removal after a refactorization the dual made inside its factor
// update, where the run's positions and row-wise copy are mid-change: run
// once the pass's engine has followed the new factor and completed the
// pivot.  *out (optional) receives the number taken out; when rows left,
// the engine has followed the smaller matrix and must factor it (the
// refactorization then takes nothing more out).
int dynrows_remove_after_update(klvenv *env, klvlp *lp, int *out);
// The full check after a pass: statistics, re-admission of violated rows
// and, when none is violated in phase 2, the return of every row.
int dynrows_check(klvenv *env, klvlp *lp);
// Inside a pass, after every basis change of the engine: the check.  Its
// count of violated active rows reads the engine's basic values; only its
// full statistics pass evaluates every row.
int dynrows_basis_changed(klvenv *env, klvlp *lp);
int dynrows_on_phase_change(klvenv *env, klvlp *lp);
int dynrows_add_when_stuck(klvenv *env, klvlp *lp, int *added);
void dynrows_note_changes(klvlp *lp, int count, const int *positions);
// Brings every row back; the number that were out.
int dynrows_readmit_all(klvenv *env, klvlp *lp);
int dynrows_finish(klvenv *env, klvlp *lp);
void dynrows_end(klvenv *env, klvlp *lp);
void dynrows_free(klvenv *env, klvlp *lp);

// Internal steps, exposed for the tests.
void dynrows_update_stats(klvenv *env, klvlp *lp);
int dynrows_add_violated(klvenv *env, klvlp *lp, int max, int *listed, int *status);
// Moves the k entries of the row list with the smallest re-admission keys
// (`keys` of their rows) to its front, as the sifting selection does.
void dynrows_select(const dual_dynrows *r, int *list, int count, int k);
// Values of the basic logicals of every row from the simplex state's column
// values (before the first pass: from the slack basis with the columns at
// the bound their cost asks for); false without a state to read.
bool dynrows_logical_values(klvenv *env, klvlp *lp);

// The dual simplex with dynamic rows: passes of the engine as described
// above, or a single engine run when dynamic rows do not start.  res
// receives the outcome with the iterations of all passes.
int dynrows_dual_solve(klvenv *env, klvlp *lp, dual_run_result *res);
