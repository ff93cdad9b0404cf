// Ratio tests of the simplex codes: the dual tests of phase 1 and phase 2
// (Harris groups, bound flipping, the long-step variant by selection) and the
// primal tests of phase 1 and phase 2 (Harris bound, preference weights,
// bound shifting).  One `ratio_work` record per simplex record.
#pragma once
#include <cstdint>

#include "env/detclock.h"

struct klvenv;
struct klvlp;
struct svec_indexed;
struct svec_packed;
struct splx_perturb;
struct splx_primal_view;

struct ratio_work {
  int capacity;              // candidate slots (one per variable)
  int flip_enabled;          // 1: bound flipping allowed
  uint32_t no_safety_checks; // non-zero: a large enough pivot is accepted without further checks
  int64_t select_until_iter; // the long-step variant is used below this iteration count
  int weighted_count;        // variables below it get the column-count weight; -1 off
  const int *col_counts;     // borrowed: nonzero count of each structural column
  double pivot_tol;          // pivot tolerance of the dual tests
  double feas_tol;           // Harris tolerance
  int ncand;
  int nkeep;
  int *cand_index;
  double *cand_ratio;
  double *cand_alpha;
  int flip_len;
  int flip_start;
  int *flip_list;
  int *flip_cols;
  int *cand_mark;
  int primal_flips;
  int result_index;  // entering column (dual) or leaving position (primal); -1 none
  double step;
  double harris_bound;
  double obj_change;
  double max_alpha;
  int leave_bound;  // status the leaving variable takes: 0, 2 or 3; 1 until decided
  // Context set by the owner before a test.
  double scale_tol;      // the owner's scale tolerance (zero-pivot threshold)
  double eps;            // the tolerance parameter the scale tolerance is compared with
  int64_t work;          // work of the last test (entries scanned and candidates handled)
  splx_perturb *perturb; // perturbation record of the owner (shifts), or null
  const splx_primal_view *primal; // primal tests: working bounds of the primal record, or null
  const double *p1cost;  // primal phase 1: phase-1 cost per basis position, or null
};

// The settings an operation changes on a ratio record for its own tests,
// kept on entry and put back when the scope ends.
struct ratio_settings_keep {
  ratio_work *rw;
  int flip;
  uint32_t no_checks;
  double pivot_tol, feas_tol;
  struct splx_perturb *perturb;
  const double *p1cost;
  explicit ratio_settings_keep(ratio_work *r)
      : rw(r), flip(r->flip_enabled), no_checks(r->no_safety_checks), pivot_tol(r->pivot_tol),
        feas_tol(r->feas_tol), perturb(r->perturb), p1cost(r->p1cost) {}
  ~ratio_settings_keep() {
    rw->flip_enabled = flip;
    rw->no_safety_checks = no_checks;
    rw->pivot_tol = pivot_tol;
    rw->feas_tol = feas_tol;
    rw->perturb = perturb;
    rw->p1cost = p1cost;
  }
  ratio_settings_keep(const ratio_settings_keep &) = delete;
  ratio_settings_keep &operator=(const ratio_settings_keep &) = delete;
};

// Creation and release of a record with n candidate slots; 0 or 1001.
int ratio_work_create(klvenv *env, ratio_work **out, int n);
void ratio_work_free(klvenv *env, ratio_work **holder);
// Set-up for a run: no result, column-count preference (off when hidden
// parameter 1068 is 1), pivot tolerance 1e-8, the given Harris tolerance.
void ratio_work_reset(klvenv *env, ratio_work *rw, klvlp *lp, double feas_tol);
// The set-up of a primal record (Harris tolerance KLV_PARAM_EPRHS) and of a
// dual record (KLV_PARAM_EPOPT); 0, or KLVERR_NULL_POINTER without a record.
int ratio_init_primal_record(klvenv *env, ratio_work *rw, klvlp *lp);
int ratio_init_dual_record(klvenv *env, ratio_work *rw, klvlp *lp);

int ratio_dual_phase1(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_packed *rho,
                      svec_indexed *alpha, double theta_max, double delta, detclock *clock);
int ratio_dual(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_packed *rho,
               svec_indexed *alpha, double theta_max, double delta, detclock *clock);
// Phase-2 candidates of the pivot row (see ratio.cpp); the number collected.
int ratio_dual_collect(int dir, const svec_indexed *pivot_row, klvlp *lp, int *cand_index,
                       double *cand_ratio, double *cand_alpha, double feas_tol,
                       double *max_cand_alpha, double *max_alpha, double *harris, int *nkeep,
                       detclock *clock, int capacity);
int ratio_dual_bfrt_select(klvenv *env, ratio_work *rw, klvlp *lp, int dir,
                           svec_indexed *alpha, double theta_max, double delta);
int ratio_primal_phase1(klvenv *env, ratio_work *rw, klvlp *lp, int dir,
                        const svec_indexed *ftran_col, double slope, double theta_max);
int ratio_primal(klvenv *env, ratio_work *rw, klvlp *lp, int dir, const svec_indexed *ftran_col,
                 int entering, double slope, double theta_max);

int ratio_flip_columns(const ratio_work *rw, int *dst, detclock *clock);
int ratio_dual_flip_positions(const ratio_work *rw, int *dst, detclock *clock);
int ratio_primal_flip_list(const ratio_work *rw, int *dst, detclock *clock);
