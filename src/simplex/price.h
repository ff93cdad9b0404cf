// Pricing records a problem keeps between simplex runs: the primal pricing
// record and the row-wise copy of the nonbasic columns.
#pragma once
#include <cstdint>

#include "env/detclock.h"
#include "util/heap.h"
#include "util/svec.h"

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
  // Rejected candidates: nrejected counts the variables marked rejected (33)
  // since the last readmission; the first rejected_limit of them are listed
  // in the rule part in use (rejected points into that part, null while no
  // part holds a list; rejected_len entries listed).
  int *rejected;
  int nrejected;
  int rejected_limit;
  int rejected_len;
  struct price_primal_ext *ext;  // the primal simplex's working data (owned, simplex/primal.h)
};

// Room of the rejected-candidate list in a rule part (full, devex, steepest
// edge) and in the partial part.
constexpr int PRICE_REJECTED_ROOM = 36;
constexpr int PRICE_PARTIAL_REJECTED_ROOM = 35;

// Points the record's rejected-candidate list at a part's list of `room`
// entries, empty, with the work record's limit (at most room).
void price_rejected_attach(klvlp *lp, int *list, int room);
// A candidate rejected by the pivot step: counted, and listed while the list
// has room.  The caller marks it (33).
void price_rejected_note(klvlp *lp, int j);
// Keeps the listed candidates whose mark (marks, n entries) is still 33;
// returns the work done.  The count follows when every rejection was listed.
uint64_t price_rejected_keep_marked(klvlp *lp, const int *marks, int n);
// Clears the mark 33 of every rejected candidate (the listed ones, and a
// scan of all marks when more were rejected than listed) and empties the
// list; returns the number of marks cleared.
int price_rejected_readmit(klvlp *lp, int *marks, int n, detclock *clock);
// 1 when every basic variable lies within tol of its working bounds (the
// primal pricing record's when it has them, else the basic bounds of the
// simplex state): slacks not below -tol, artificials within tol of 0.
int price_basis_primal_feasible(const klvlp *lp, detclock *clock, double tol);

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

// The parts of the weighted primal rules, one block each, in the record's
// slots parts[1] (full), parts[2] (devex) and parts[3] (steepest edge); the
// partial part (slot 0) is declared with the primal simplex (primal.h).
enum : int { PRICE_PART_FULL = 1, PRICE_PART_DEVEX = 2, PRICE_PART_STEEP = 3 };

struct price_rule_part {
  int kind;         // PRICE_PART_FULL, _DEVEX or _STEEP
  int nvars;        // variables the per-variable arrays cover
  int nrows;        // m the row arrays are made for
  int nfree;        // free nonbasic variables listed
  int *free_list;   // nvars + 1: the nonbasic free variables at set-up, dropped lazily
  int *marks;       // nvars, zero between uses: membership in the part's pivot row
  int *rejected_list;  // PRICE_REJECTED_ROOM entries: the record's rejected candidates
  double *weights;  // devex weights / steepest-edge norms: the record's weight array
                    // (read by the warm-start store), null for full pricing
  // Signed working costs (nvars): the phase's cost of each variable (the
  // objective times its sense in phase 2, 0 in phase 1 and for logicals),
  // negated at the upper bound; SPLX_EXCLUDED for basic, marked and
  // artificial variables (price_init_primal_signed_costs).
  double *signed_costs;
  svec_packed rho;          // row r of B^-1 computed by the weight update
  svec_indexed pivot_row;   // its pivot row (nvars)
  int pivot_split;          // entries of pivot_row's list that are matrix columns
  // Scores of the candidates (nvars): minus the rule's score of an attractive
  // variable (reduced-cost infeasibility, over the devex weight, or squared
  // over the norm; free variables beyond 1e-5 scaled up by 1e3), 0 for any
  // other.  The candidate heap keys them by the bias weights.
  double *scores;
  int stale;          // every score must be rebuilt before the next choice
  int score_mode;     // scoring the scores were made for (0 plain, 1 devex, 2 steepest edge)
  double score_tol;   // tolerance the scores were made for
  price_candheap heap;
  // Steepest edge only: column work vector (max(m, nvars)), the update
  // vector v = B^-T alpha_q (max(m, nvars)) and the reference framework
  // (variable marks, nvars, then position marks, m; null without one).
  svec_indexed colwork;
  double *v;
  int *fw_var;
  int *fw_pos;
};
struct price_full_part : price_rule_part {};
struct price_devex_part : price_rule_part {};
struct price_steep_part : price_rule_part {};

// Steepest edge: the reference framework of rule 3 (every variable nonbasic
// now is in it; no basis position is) in the part's block; 0, 1001 when its
// size overflows.  The norm initialisation (from stored norms when use_stored
// and the problem holds them, for a slack basis from the columns, else
// column by column or, with more than twice as many variables as rows, row
// by row through m BTRANs); norms above 1e8 are capped.  With `stop` the
// loops check for termination after each computed norm and set it to 1.
int price_steep_alloc_framework(klvenv *env, klvlp *lp);
void price_steep_init_norms(klvenv *env, klvlp *lp, int *stop, int use_stored);
// Row-wise norms 1 + sum_h (e_h' B^-1 a_j)^2 into norms; 0 or 1001.
int price_steep_init_norms_rowwise(klvenv *env, klvlp *lp, double *norms, int *stop);
// Samples of the automatic rule's statistics from a weight update that
// computed its own vectors: the work of the joint BTRAN (pivot row, second
// vector) and the work and length of the pivot row.
void price_work_note_btran(klvlp *lp, uint64_t work1, uint64_t work2);
void price_work_note_row(klvlp *lp, uint64_t work, int64_t length);

void price_free_primal(klvenv *env, klvlp *lp);
// Fills the signed working costs of the rule part in use (the devex part,
// else the full part, else the steepest-edge part) for every variable from
// the statuses, the work record's marks and the phase; nothing without a
// part.  Returns the work record's per-variable marks (or null).
int *price_init_primal_signed_costs(klvlp *lp, detclock *clock);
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
