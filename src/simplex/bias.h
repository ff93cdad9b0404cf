// Pricing bias weights: per-candidate factors by which the pricing rules
// multiply their scores.  The primal favours sparse columns; the dual favours
// positions whose basic column is dense and whose row of the basis inverse is
// cheap.  A small state machine switches the bias on and off.
#pragma once
#include <cstdint>

#include "env/detclock.h"

struct klvenv;
struct klvlp;
struct svec_indexed;

struct price_bias_record {
  int mode;        // 0 waiting, 1 dual on, 2 primal on, 3 off, 4 off for good, 5..7 fall-back
  int count;       // entries
  double base;     // additive constant of the weights
  double cap;      // 0.2 m: ceiling of the dual work estimates
  double *weights; // 1.0 while off
  double *estimates;
  double *counts;
};

struct price_bias_saved {
  int mode;
  double *weights;  // owned copy, or null
};

int64_t price_bias_size(int n);
void price_bias_init(price_bias_record *b, void *block, int n, int m, int n_s, int off,
                     detclock *clock);
void price_bias_init_dual(price_bias_record *b, klvlp *lp, detclock *clock);
void price_bias_init_primal(price_bias_record *b, klvlp *lp, detclock *clock);
// After a factor update in the dual: the pivot is the one the simplex work
// record names (leaving position, entering variable, FTRANed entering
// column) with the dual record's BTRAN row; nothing when the record names no
// pivot of the current basis.
void price_bias_update(price_bias_record *b, klvlp *lp, detclock *clock);
// The same for a pivot given explicitly: position r, entering variable q,
// the nonzero list of the FTRANed entering column (nnz < 0 or null: not
// kept, only the estimate of r changes) and the nonzero count of rho_r.
void price_bias_update_pivot(price_bias_record *b, const klvlp *lp, int r, int q,
                             const svec_indexed *alpha, int rho_count, detclock *clock);
void price_bias_fallback_mode(price_bias_record *b);
void price_bias_set_mode(price_bias_record *b, int mode, detclock *clock);
// Sets the mode; a move to mode 0, 3 or 4 from another mode puts every
// weight back to 1.0.
void price_bias_change_mode(price_bias_record *b, int mode, detclock *clock);
int price_bias_save(klvenv *env, price_bias_record *b, price_bias_saved *saved);
void price_bias_restore(klvenv *env, price_bias_record *b, price_bias_saved *saved);
