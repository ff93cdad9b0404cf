// Pricing records a problem keeps between simplex runs: the primal pricing
// record and the row-wise copy of the nonbasic columns.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Primal pricing record: one allocation (the record and the arrays of its
// weight store); its parts are allocated on their own.
struct price_primal_work {
  int phase;           // 1 or 2
  int dj_stale;        // reduced costs must be recomputed
  int marker;          // 2100000000 while unset
  int pricing_stored;  // non-zero while stored pricing information is kept
  void *parts[4];      // partial, full, devex and steepest-edge parts (owned)
  int *rejected;       // owned list of rejected columns
  int nrejected;
  struct price_primal_ext *ext;  // the primal simplex's working data (owned, simplex/primal.h)
};

// Row-wise copy of the nonbasic columns.  The record and its four main arrays
// are one allocation; the partition table, the unit-row marks and the
// accumulator are separate ones.
struct price_row_matrix {
  int valid;  // 1 while the contents match the current statuses
  int64_t capacity;
  int rows;
  int partitions;
  int64_t *partition_starts;
  unsigned char *unit_rows;
  int64_t *row_begin;
  int64_t *row_end;
  int *col_index;
  double *value;
  void *accumulator;
  int64_t acc_len;  // entries of the accumulator (0 without one)
};

void price_free_primal(klvenv *env, klvlp *lp);
// Candidate heap of the devex, steepest-edge and full rules.  After each pivot
// the primal iteration reports the variables whose reduced cost, weight or
// status changed (the pivot row's nonzeros, then the entering and leaving
// variables); from the first report on, the choice takes the heap's top
// instead of scanning every variable.  Invalidation makes the next choice
// recompute every key (after the duals or the weights were recomputed).
void price_primal_note_changed(klvenv *env, klvlp *lp, int count, const int *list);
void price_primal_invalidate(klvlp *lp);
void price_free_row_matrix(klvenv *env, klvlp *lp);
// Marks the copy invalid and frees the disabled-row ends.
void price_invalidate_row_matrix(klvenv *env, klvlp *lp);
// When the problem has a row-wise copy, replaces its accumulator by a zeroed
// array of one extended value (16-byte slot) per problem column; 0 or 1001.
int price_row_matrix_alloc_ext_acc(klvenv *env, klvlp *lp);
// The same, and the marker of the node-LP link record becomes -1.
void price_reset_row_matrix(klvenv *env, klvlp *lp);
