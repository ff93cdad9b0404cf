// The row-wise copy of the nonbasic columns (`price_row_matrix`, price.h) and
// the pivot row alpha_r = -sigma_j rho^T a_j formed from it over the rows
// where rho is nonzero.
#pragma once
#include <cstdint>

#include "env/detclock.h"

struct klvenv;
struct klvlp;
struct price_row_matrix;
struct svec_indexed;
struct svec_packed;

int price_row_matrix_ensure(klvenv *env, klvlp *lp);
int price_row_matrix_build(klvenv *env, price_row_matrix *rm, klvlp *lp,
                           const double *override_lower, const double *override_upper, int mode);
price_row_matrix *price_row_matrix_alloc(klvenv *env, int m, int64_t capacity, int *status);
void price_row_matrix_free_at(klvenv *env, price_row_matrix **holder);
int price_row_matrix_reset(klvenv *env, klvlp *lp, int64_t capacity);
void price_row_matrix_invalidate_all(klvenv *env, klvlp *lp);
int price_row_matrix_alloc_accumulator(klvenv *env, klvlp *lp);
void price_row_matrix_add_column(klvlp *lp, int j, detclock *clock);
void price_row_matrix_remove_column(klvlp *lp, int j, detclock *clock);
void price_row_matrix_flip_column(klvlp *lp, int j, detclock *clock);
void price_row_matrix_flip_columns(klvlp *lp, int count, const int *columns, int *marks,
                                   detclock *clock);
void price_compute_pivot_row(svec_indexed *alpha, const svec_packed *rho,
                             const price_row_matrix *rm, const int *status, int64_t *work,
                             detclock *clock);
void price_compute_pivot_row_split(int n_split, svec_indexed *alpha, const svec_packed *rho,
                                   const price_row_matrix *rm, const int *status, int *split,
                                   int64_t *work_record, detclock *clock);
// The row-wise side of disabling rows (after their structural entries moved
// behind the column ends) and of enabling them again (before the entries
// return); see rowmat.cpp.  Disable: 0 or KLVERR_NO_MEMORY.  Enable: the
// number of columns listed in touched_columns, whose entries in the enabled
// rows are counted in column_counts (both optional; the counts start at 0).
int price_row_matrix_disable_rows(klvenv *env, klvlp *lp, int count, const int *rows);
int price_row_matrix_enable_rows(klvenv *env, klvlp *lp, int count, const int *rows,
                                 int *touched_columns, int *column_counts);
