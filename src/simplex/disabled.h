// Disabled rows of an LP: the set of rows hidden from the simplex while an
// exclusion is in force, with everything needed to hide them and bring them
// back.  One record hangs off the problem data (null until first needed).
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

struct splx_disabled_rows {
  int capacity;       // length of rows (0 until first allocated)
  int count;          // disabled rows
  int *rows;          // the disabled rows in list order
  int *position;      // per row its index in the list, -1 when enabled
  int *row_work;      // scratch by row
  int *col_work;      // scratch by structural column
  int nesting;        // open applies
  void *saved_block;  // column counts, touched columns, scratch, saved rhs/ranges/ends/counts
  int64_t *row_ends;  // per disabled row its end in the row-wise copy (with that copy)
  int *col_counts;
  int *touched_cols;
  double *scratch;
  double *saved_rhs;
  double *saved_rng;
  int64_t *saved_ends;
  int *saved_counts;
};

// Creates an empty record sized for the problem's present counts (pending
// items included).
int splx_disabled_rows_create(klvenv *env, klvlp *lp, splx_disabled_rows **out);
// Frees the record of the problem data with all its arrays.
void splx_disabled_rows_free(klvenv *env, klvlp *lp);
// Forgets the saved values (frees the saved block).
void splx_disabled_rows_drop_saved(klvenv *env, klvlp *lp);
// Resize after the problem grew; 0 or KLVERR_NO_MEMORY.
int splx_disabled_rows_cols_added(klvenv *env, klvlp *lp);
int splx_disabled_rows_rows_added(klvenv *env, klvlp *lp);
int splx_disabled_rows_rows_deleted(klvenv *env, klvlp *lp);
int splx_disabled_rows_setrows_deleted(klvenv *env, klvlp *lp);
int splx_disabled_rows_alloc_row_ends(klvenv *env, klvlp *lp);
void splx_disabled_rows_free_row_ends(klvenv *env, klvlp *lp);
bool splx_has_disabled_rows(const klvlp *lp);
// Apply or remove the scale factors on the entries of disabled rows (beyond
// the shortened column ends) and on the record's saved per-row values.
struct detclock;
void splx_disabled_rows_scale(klvlp *lp, detclock *clock);
void splx_disabled_rows_unscale(klvlp *lp, detclock *clock);
