// Dual pricing: the choice of the leaving row (and of a column in dual phase
// 1), its two parts (full: largest infeasibility; steepest: infeasibility
// squared over the weight), the weights (norms) with their initialisation and
// update, and the FTRAN of the entering column with the update vector.
#pragma once
#include <cstdint>

#include "env/detclock.h"
#include "util/heap.h"

struct klvenv;
struct klvlp;
struct dual_work;
struct svec_indexed;
struct svec_packed;

struct dual_price_full {
  int rebuild;
  double *infeas;  // p_i per basis position
  int *list;       // m + 1
  price_candheap selector;
  void *block;
};

struct dual_price_steep {
  int mode;       // copy of the pricing mode
  int rebuild;
  double *sq_infeas;  // F_i
  int norms_valid;
  int tau_clean;
  int *list;
  double *norms;  // H_i
  double *tau;
  price_candheap selector;
  int devex;
  // Cost samples of the automatic mode.
  int64_t samples, btran_samples, ratio_samples;
  int64_t col_work, tau_work, btran_work, ratio_test_work, row_nnz;
  double cost_ratios[3];
  int cost_pos;
  int cost_full;
  void *block;
};

// Infeasibility p_i of basis position i (negative beyond the bounds).
double dual_position_infeas(const klvlp *lp, const dual_work *dw, int i);

int dual_price_choose_row(klvenv *env, klvlp *lp, int *row, int *col);
void dual_price_ftran(dual_work *dw, svec_indexed *alpha_q, klvlp *lp, int q,
                      const svec_packed *rho, const svec_indexed *pivot_row, detclock *clock);
void dual_price_update_infeas(klvenv *env, dual_work *dw, klvlp *lp, int count,
                              const int *positions);
void dual_price_update_columns(klvenv *env, dual_work *dw, klvlp *lp, int count,
                               const int *columns);
// The pivot row given to the FTRAN and the weight update holds rho^T a_j by
// variable (dense values with a list).
void dual_price_update_norms(dual_work *dw, int q, const svec_indexed *alpha_q, int r,
                             const svec_packed *rho, const svec_indexed *pivot_row, klvlp *lp,
                             detclock *clock);
void dual_price_invalidate(dual_work *dw);
void dual_full_mark_rebuild(dual_price_full *full);
void dual_steep_mark_rebuild(dual_price_steep *steep);
void dual_full_update(klvenv *env, dual_price_full *full, klvlp *lp, int count,
                      const int *positions);
void dual_steep_update(klvenv *env, dual_price_steep *steep, klvlp *lp, int count,
                       const int *positions);

// Set-up, release and weights.
int dual_price_full_setup(klvenv *env, klvlp *lp);
int dual_price_steep_setup(klvenv *env, klvlp *lp);
int dual_price_steep_setup_switch(klvenv *env, klvlp *lp);
void dual_price_full_free(klvenv *env, klvlp *lp);
void dual_price_steep_free(klvenv *env, klvlp *lp);
void dual_norms_invalidate(klvlp *lp);
void dual_norms_init(klvenv *env, klvlp *lp, int *terminated, int use_stored);
// Full-space weights 1 + ||rho_i||^2 + ||alpha_i||^2 of every position into
// norms: rows covered by one basic column directly from the row, the others
// by a BTRAN and a pivot row each (termination checked after each when
// terminated is given).
void dual_norms_init_fullsteep(klvenv *env, klvlp *lp, double *norms, int *terminated);
void dual_steep_ftran(dual_price_steep *steep, svec_indexed *alpha_q, klvlp *lp, int q,
                      const svec_packed *rho, const svec_indexed *pivot_row, detclock *clock);
void dual_steep_update_norms(dual_price_steep *steep, int q, const svec_indexed *alpha_q, int r,
                             const svec_packed *rho, const svec_indexed *pivot_row, klvlp *lp,
                             detclock *clock);
void dual_steep_update_weights(dual_price_steep *steep, const svec_indexed *alpha_q, int r,
                               const svec_packed *rho, klvlp *lp, detclock *clock);
// Whether the current iteration is one whose work the automatic mode samples.
int dual_use_counting_btran(const klvlp *lp);

// Upkeep: ||e_i^T B^-1||^2 through the packed work vector (1e-13 when 0), and
// the weights of positions whose basic variable changed outside an iteration.
double dual_norm_of_row(klvlp *lp, int i, svec_packed *work, detclock *clock);
void dual_norms_repair_rows(klvenv *env, klvlp *lp, int count, const int *positions);
