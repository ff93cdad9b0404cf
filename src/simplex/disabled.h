// Disabled rows of an LP: the set of rows hidden from the simplex while an
// exclusion is in force, with everything needed to hide them and bring them
// back.  One record hangs off the problem data (null until first needed).
//
// While an exclusion is open (nesting > 0) the problem data's active column
// ends and counts (matend, matcnt) are working copies kept in the record's
// saved block, the entries of disabled rows lie behind each structural
// column's active end, and every disabled row's right-hand side reads 0 (its
// value is kept in saved_rhs).
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct detclock;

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
  int rows_len;  // rows for which position and row_work were sized
  int cols_len;  // structural columns for which col_work was sized
  int block_m;   // dimensions the saved block was laid out for
  int block_n;
  int block_N;
};

// Creates an empty record sized for the problem's present counts (pending
// items included).
int splx_disabled_rows_create(klvenv *env, klvlp *lp, splx_disabled_rows **out);
// Frees the record of the problem data with all its arrays.
void splx_disabled_rows_free(klvenv *env, klvlp *lp);
// Disables in a fresh clone the rows disabled in the source record; 0 or 1001.
int splx_disabled_rows_copy(klvenv *env, klvlp *clone, const splx_disabled_rows *source);
// Forgets the saved values (frees the saved block).
void splx_disabled_rows_drop_saved(klvenv *env, klvlp *lp);
// Resize after the problem grew; 0 or KLVERR_NO_MEMORY.
int splx_disabled_rows_cols_added(klvenv *env, klvlp *lp);
int splx_disabled_rows_rows_added(klvenv *env, klvlp *lp);
// Follow a row deletion: rows begin..end were removed (the later rows move
// down), or, for the flag form, map gives per old row its new index or -1.
// Deleted rows leave the list; the others are renumbered.  m_old is the row
// count before the deletion.
int splx_disabled_rows_rows_deleted(klvenv *env, klvlp *lp, int begin, int end, int m_old);
int splx_disabled_rows_setrows_deleted(klvenv *env, klvlp *lp, const int *map, int m_old);
// The row ends: per disabled row its end in the row-wise copy of the nonbasic
// columns, where the copy keeps the row's entries while the row is out.
// Allocated zeroed when the record exists and the array is missing (0 or
// 1001); dropped whenever the row-wise copy is rebuilt or freed.
int splx_disabled_rows_alloc_row_ends(klvenv *env, klvlp *lp);
void splx_disabled_rows_free_row_ends(klvenv *env, klvlp *lp);
bool splx_has_disabled_rows(const klvlp *lp);
// The rows of the record (null and 0 without one).
const int *splx_disabled_rows_list(const klvlp *lp, int *count);
// Edits of the list while no exclusion is open, for a caller that keeps the
// problem's derived data consistent itself: the dual simplex's dynamic rows
// take out only rows whose logical is basic, so the basis of the problem
// stays a basis whichever rows are out.  The problem's data and derived data
// are left as they are (the next apply hides the listed rows).  Rows outside
// 0..m-1 and rows already listed (or not listed) are skipped; 0, 1001, or
// KLVERR_BAD_ARGUMENT while an exclusion is open.
int splx_disabled_rows_list_add(klvenv *env, klvlp *lp, int count, const int *rows);
int splx_disabled_rows_list_remove(klvenv *env, klvlp *lp, int count, const int *rows);
// Opens / closes one level of exclusion.
int splx_disable_rows_apply(klvenv *env, klvlp *lp);
void splx_disable_rows_restore(klvenv *env, klvlp *lp);
// The active column ends and the saved ones while rows are disabled, else nulls.
void splx_disabled_col_ends(const klvlp *lp, int64_t **active, int64_t **saved);
// The row-wise copy's row ends, the record's row ends and the position map
// (nulls without a record or a valid row-wise copy).
void price_disabled_row_arrays(const klvlp *lp, int64_t **rowmat_end, int64_t **row_ends,
                               int **position);
// Apply or remove the scale factors on the entries of disabled rows (beyond
// the shortened column ends) and on the record's saved per-row values.
void splx_disabled_rows_rescale(klvlp *lp, detclock *clock);
void splx_disabled_rows_unscale(klvlp *lp, detclock *clock);

// ---------------------------------------------------------------- during a solve
// While a dual run keeps fixed columns shifted to zero, the rows that leave
// or come back keep the right-hand side the shift puts back in step (0 for a
// row that is out), and a row that comes back takes the shift of its
// entries in the fixed columns.

// Disables the rows of the non-structural basic variables at the given basis
// positions; 0 or the row-wise copy's failure.
int splx_disable_rows_at(klvenv *env, klvlp *lp, int count, const int *positions);
// Enables the rows of the non-structural basic variables at the given
// positions; values gives the logical's value by row.
int splx_enable_rows_at(klvenv *env, klvlp *lp, int count, const int *positions,
                        const double *values);
// Corrects reduced costs and basic costs for rows newly disabled.
void splx_disabled_rows_fix_duals(klvenv *env, klvlp *lp, int count, const int *rows);
// Values of the logicals of all rows (disabled rows computed from their
// hidden entries); rows whose logical is nonbasic get nothing.
void splx_disabled_rows_slack_values(klvenv *env, klvlp *lp, double *out);
// Value of the logical v of one disabled row from the column values;
// *maxabs (optional) receives the largest magnitude of the row's entries.
double splx_disabled_row_slack(klvenv *env, klvlp *lp, int v, const double *values,
                               double *maxabs);
