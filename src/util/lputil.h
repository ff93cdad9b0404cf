// Problem utilities shared by the problem-modification code, the readers and
// writers: making room in a problem's arrays, packing and searching the
// column-wise matrix, names for writing, transposing with summed duplicates.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct lp_data;
struct detclock;

// Makes the problem's arrays large enough for a columns, b rows (r of them
// ranged) and z nonzeros, and creates the pieces the addition needs: the
// column (row) name set when names are given, the range-value array when
// ranged rows come, the type array when types are given.  0, 1810 or 1001.
int lp_reserve_space(klvenv *env, klvlp *lp, int a, int b, int r, int64_t z,
                     const char *const *colnames, const char *const *rownames,
                     const char *ctype);
// Grows the capacities to at least the totals (growth flag: 1.2 x total plus
// room, else total plus room).
int lp_reserve_dims(klvenv *env, klvlp *lp, int64_t cols, int64_t rows, int64_t nzs, int growth);
// New capacity for a need under a room parameter (-1 automatic).
int64_t lp_grown_capacity(int64_t need, int64_t room, int growth, int64_t extra, int64_t cap);

// Packs the matrix columns one after the other from position 0.
void lp_compact_matrix(lp_data *d, detclock *clock);
// Looks for row in column col: found 1 with its position, else 0 with the column's end.
void lp_col_find_row(const lp_data *d, int row, int col, int *found, int64_t *pos,
                     detclock *clock);

// 1 when some of the first n pointers is non-null.
int util_any_nonnull(const void *const *array, int64_t n);

// Names for writing a file: the given names, or count default names letter1,
// letter2, ... (announced on the warning channel) that the caller frees with
// env_free (*names_out, then *text_out) when *created is 1.
int util_names_or_default(klvenv *env, char **names, int64_t count, int letter,
                          const char *kind, char ***names_out, char **text_out,
                          int64_t *longest, int *created);

// Transpose of s source vectors over t target indices, summing the duplicate
// entries of one source vector.  Outputs are allocated here (tlen target
// slots, cap entries); on failure what was allocated stays in the outputs.
int util_transpose_sum(klvenv *env, const int64_t *sbeg, const int64_t *send, const int *sind,
                       const double *sval, int t, int s, int64_t tlen, int64_t cap,
                       int64_t **tbeg, int **tcnt, int **tind, double **tval);
// Merges repeated indices of first..end-1 (values summed into the first
// occurrence) and moves the kept entries to dest..; work is indexed by index
// value and needs no initial content.  Returns the number kept.
int64_t util_sum_duplicates(int *ind, double *val, int64_t first, int64_t end, int64_t dest,
                            int64_t *work, detclock *clock);

// Prints the header of the iteration log on the results channel.
void msg_iteration_log_header(klvenv *env);
