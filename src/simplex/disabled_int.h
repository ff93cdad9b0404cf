// Inside the disabled-row code: the column partition and the row-wise copy's
// side of disabling and enabling rows.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct lp_data;
struct detclock;
struct splx_disabled_rows;

// Moves the entries of disabled rows of structural column j behind its
// active part (entries begin .. full_end-1); sets matend[j] and matcnt[j].
// Returns the number of entries moved.
uint64_t splx_disabled_partition_column(lp_data *d, const int *position, int j, int64_t full_end);
// The same for every structural column, over begin .. its saved end.
void splx_disabled_partition_all(lp_data *d, splx_disabled_rows *r, detclock *clock);

// The row-wise copy of the nonbasic columns records newly disabled rows /
// takes re-enabled rows back (no-ops without a valid copy).
int splx_rowmat_disable_rows(klvenv *env, klvlp *lp, int count, const int *rows);
int splx_rowmat_enable_rows(klvenv *env, klvlp *lp, int count, const int *rows, int *touched,
                            int *col_counts);
