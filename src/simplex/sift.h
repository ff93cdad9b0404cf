// Sifting: solving an LP with many more columns than rows through a sequence
// of working problems that hold every row but only a chosen subset of the
// columns.  Every column outside the working problem is held at one of its
// bounds (or at zero when free); the working problem's right-hand side
// carries the effect of the held columns and `obj_offset` their objective.
// A pricing callback moves columns in and out between working solves.
//
// The problem object keeps its sifting record between solves, so that a
// later sifting solve continues from the last working set.
#pragma once
#include <cstdint>

#include "env/clock.h"

struct klvenv;
struct klvlp;
struct sift_work;

// Outcomes of the working solves so far (`sift_status`).
enum : int {
  SIFT_OPTIMAL = 0,          // the working problem is optimal; pricing goes on
  SIFT_INFEASIBLE = 1,       // the working problem is infeasible
  SIFT_UNBOUNDED = 2,        // the working problem is unbounded
  SIFT_STOPPED = 3,          // a limit, a failed solve or method -1 stopped sifting
  SIFT_SOLVED_DIRECTLY = 4,  // the sifted problem was solved directly
};

// States of a column of the sifted problem (`col_state`).
enum : int { SIFT_AT_LOWER = 0, SIFT_INSIDE = 1, SIFT_AT_UPPER = 2, SIFT_FREE_ZERO = 3 };

// Start of a run (`start_mode`).
enum : int { SIFT_START_NONE = 0, SIFT_START_VALUES = 1, SIFT_START_BASIS = 2 };

// Pricing callback: (environment, sifting record, where, handle) -> status.
typedef int (*sift_callback_fn)(klvenv *env, sift_work *sift, int where, void *handle);

// Stall detection and perturbation of the working columns' bounds.
struct sift_pert {
  sift_work *owner;
  int64_t stall_limit;  // stalled iterations that trigger a perturbation
  double step;          // stall threshold and size of the bound shifts
  int64_t stall_count;
  int32_t last_phase;
  double last_objective;
};

struct sift_work {
  klvlp *sifted_lp;    // the problem being sifted
  klvlp *work_lp;      // owned working problem; null until built
  int saved_scaind;    // KLV_PARAM_SCAIND at the start of the run
  int phase_start;     // working columns when the current phase began
  int work_count;      // columns of the working problem
  int map_capacity;    // length of the three maps
  int *col_pos;        // per sifted column: working position or -1
  int *col_state;      // per sifted column: SIFT_AT_LOWER .. SIFT_FREE_ZERO
  int *work_col;       // per working position: sifted column or -(i+1) for row i's artificial
  sift_pert pert_rec;
  double *pert_lb;     // perturbed bounds while a perturbation is in force (one block)
  double *pert_ub;
  sift_callback_fn price_cb;
  void *price_cb_handle;
  double rhs_drift;    // magnitude of incremental rhs updates since the last recompute
  double obj_offset;   // objective constant plus cost times held value of the columns outside
  int saved_crossover; // KLV_PARAM_BARCROSSALG when the record was made
  int work_method;     // method of the working solves (a KLV_ALG_ value; -1 stops)
  int sift_phase;      // 0 set-up, 1 feasibility, 2 optimality
  int64_t phase1_count;
  int64_t iter_count;
  int64_t work_itcnt;
  int64_t work_count3;
  int64_t work_phase1cnt;
  int cb_changed;
  int cb_added;
  int cb_deleted;
  int fix_col;         // column whose bound the initial set tightened: -1 none yet, -2 handled
  double fix_lb;
  double fix_ub;
  int64_t *row_beg;    // row-wise pattern of the sifted matrix (pricing)
  int64_t *row_end;
  int *row_ind;
  int start_mode;
  int sift_status;
  sift_work *self;     // the record itself while it exists (checked by the exported operations)
};

// ---------------------------------------------------------------- record and working problem
sift_work *sift_record_create(klvenv *env, klvlp *lp, int start_mode, int *status);
int sift_grow_maps(klvenv *env, sift_work *sift);
int sift_build_work_problem(klvenv *env, sift_work *sift);
int sift_add_columns(klvenv *env, sift_work *sift, const int *list, int n);
int sift_remove_columns(klvenv *env, sift_work *sift, int *cols, int count);
int sift_reset_rhs(klvenv *env, sift_work *sift);
int sift_restore_work_problem(klvenv *env, sift_work *sift);
int sift_solve_work(klvenv *env, sift_work *sift);
// Held value of a column outside the working problem (perturbed bounds when in force).
double sift_held_value(const sift_work *sift, int j);
// Frees the problem's record (nothing when it has none).
void sift_free_work(klvenv *env, klvlp *lp);
// Frees a record that is not on a problem and nulls the holder.
void sift_record_free(klvenv *env, sift_work **holder);
int64_t lp_get_sift_itcnt(klvenv *env, klvlp *lp, int *status);
int64_t lp_get_sift_phase1cnt(const klvlp *lp);

// ---------------------------------------------------------------- perturbation
void sift_pert_init(klvenv *env, sift_pert *pert, sift_work *sift);
void sift_pert_free(klvenv *env, sift_pert *pert);
int sift_pert_active(const sift_pert *pert);
int sift_pert_track(klvenv *env, sift_pert *pert);
int sift_pert_apply(klvenv *env, sift_pert *pert);
int sift_pert_remove(klvenv *env, sift_pert *pert);
void sift_pert_entering_bounds(klvenv *env, sift_pert *pert, int count, const int *cols,
                               double *lb, double *ub);

// ---------------------------------------------------------------- callback interface
int sift_set_callback(klvenv *env, sift_work *sift, sift_callback_fn func, void *handle);
void sift_get_callback(const sift_work *sift, sift_callback_fn *func, void **handle);
int sift_call_pricing(klvenv *env, sift_work *sift);
int sift_get_objval(klvenv *env, sift_work *sift, double *objval);
int sift_get_dj(klvenv *env, sift_work *sift, double *dj, int begin, int end);
int sift_get_x(klvenv *env, sift_work *sift, double *x, int begin, int end);
int sift_get_pi(klvenv *env, sift_work *sift, double *pi, int begin, int end);
int sift_get_slack(klvenv *env, sift_work *sift, double *slack, int begin, int end);
int sift_delcols(klvenv *env, sift_work *sift, const int *cols, int count);
int sift_addcols(klvenv *env, sift_work *sift, const int *cols, int count);
int sift_setmethod(klvenv *env, sift_work *sift, int method);

// ---------------------------------------------------------------- default pricing
struct sift_price_state {
  int32_t capacity;
  double *work_x;
  double *dj;
  double *score;
  double *weight;
  int32_t *list;
  int32_t last_phase;
};
int sift_default_callback(klvenv *env, sift_work *sift, int where, void *state);
int sift_default_price(sift_price_state *state, klvenv *env, sift_work *sift);
void sift_select_smallest(int *list, const double *key, int count, int k);
int sift_build_row_pattern(klvenv *env, sift_work *sift);

// ---------------------------------------------------------------- runs
int sift_initial_working_set(klvenv *env, sift_work *sift);
int sift_start_phase1(klvenv *env, sift_work *sift);
int sift_end_phase1(klvenv *env, sift_work *sift);
int sift_iterate(klvenv *env, sift_work *sift);
int sift_run(klvenv *env, sift_work *sift);
int sift_transfer_result(klvenv *env, sift_work *sift);
// The sifting optimizer (timer: the caller's clock_timer or null).
int sift_optimize(klvenv *env, klvlp *lp, void *timer);
bool sift_worth_first(klvenv *env, const klvlp *lp, bool need_long_column);
