// All-or-nothing additions: a log of what an addition changed in a problem's
// stored data, so that a failure part-way can be taken back.
//
// Additions only append: new rows and columns after the stored ones, new
// entries at the end of a column's entries; the one in-place change is a
// coefficient set again at a position that is already stored (its old value
// is logged).  Taking back therefore means restoring the counts, truncating
// the logged columns to their old counts and restoring logged values.
// Derived data discarded by the change notices of the addition stay
// discarded; they are rebuilt on demand.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;

struct lp_merge_col {
  int col;
  int old_count;
};
struct lp_merge_val {
  int col;
  int64_t pos;
  double old_value;
};

struct lp_merge_log {
  // Counts when the log began.
  int nrows, ncols, ncols_rng, ncols_slk, ncols_work, rng_pending, slacks_valid, nint, probtype;
  int rownames_count;  // -1 without a set
  int colnames_count;
  bool had_ctype, had_rngval;
  // Columns that received entries, with their counts before.
  lp_merge_col *cols;
  int64_t ncols_logged, cols_cap;
  // Stored coefficients set again, with their values before.
  lp_merge_val *vals;
  int64_t nvals_logged, vals_cap;
  bool zero_written;  // some stored coefficient was set to 0
};

void lp_merge_begin(const klvlp *lp, lp_merge_log *log);
// Room for more entries in the log (taken before the data are touched).
int lp_merge_reserve(klvenv *env, lp_merge_log *log, int64_t more_cols, int64_t more_vals);
// Takes back everything logged and frees the log.
void lp_merge_rollback(klvenv *env, klvlp *lp, lp_merge_log *log);
// Keeps the changes: stored coefficients set to 0 are removed; frees the log.
void lp_merge_commit(klvenv *env, klvlp *lp, lp_merge_log *log);

// Coefficient mergers with a log (null: the call is its own transaction).
int lp_insert_coef_triplets_log(klvenv *env, klvlp *lp, int64_t count, const int *rows,
                                const int *cols, const double *vals, lp_merge_log *log);
int lp_insert_row_coefs_log(klvenv *env, klvlp *lp, int first_row, int nrows, int64_t nnz,
                            const int64_t *rbeg, const int *cind, const double *vals,
                            int room_known, lp_merge_log *log);
