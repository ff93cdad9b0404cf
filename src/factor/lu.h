// The LU factor object of a problem's simplex basis and everything done with
// it: factorization (threshold Markowitz with a dense kernel, singularity
// repair), forward and backward solves (dense and hypersparse), Forrest-Tomlin
// updates with an eta file of row etas, the condition estimate and the small
// queries.
//
// The object exists in four compiled layouts: double or x87 extended values
// (in 16-byte slots), 64-bit or 32-bit offsets into its files.  Every layout
// begins with this common part, so the two layout flags can be read before
// anything else.  The engine is written once (src/factor/lu_*.h, templates over
// a layout trait) and instantiated per layout; the functions declared here
// take the common part, read the flags and run the code of the object's
// layout.  Vectors at these boundaries are doubles in every layout.
#pragma once
#include <cstdint>

#include "util/heap.h"

struct klvenv;
struct klvlp;
struct detclock;
struct svec_packed;
struct svec_indexed;

// Statuses of the factor family beside the error table.
enum : int {
  LUSTAT_DENSE_NO_MEMORY = 9000,  // the dense kernel could not get its array
  LUSTAT_REPAIRED = 9002,         // factored after a singularity repair
  LUSTAT_UPDATE_UNSTABLE = 9003,  // an update failed its stability test
  LUSTAT_UNSTABLE = 9009,         // element growth or pivot ratio too large
  LUSTAT_OFFSET_OVERFLOW = 9023,  // an offset or count overflows the layout
};

// Common part of every layout (the typed rest is lu_factor_t<L>, lu_layout.h).
struct lu_factor {
  int is_extended;      // 1: extended values
  int is_offset32;      // 1: 32-bit offsets
  int has_factor;       // non-zero while the object holds a usable factorization
  int kept_has_factor;  // copy of has_factor taken by lu_keep_factor_flag
  int dim;              // rows when created or last reset
  void *work_block;     // owned: every m-sized array of the factor
  double dense_threshold;
  int files_compressed;
  int l_rows_absent;  // 1: no row-wise copy of L
  int col_singleton_count;
  int row_singleton_count;
  int u_empty_count;
  double op_estimate;
  int kept_row_pos;        // basis position of the kept row, -1 when none
  int64_t sorted_at_iter;  // iteration count at the last basis-header sort
  int update_count;        // updates since the last factorization
  int advice_count;     // advice of lu_refactor_advised given so far
  int prev_update_count;
  int singleton_order;  // 1: column singletons first
  double solve_cost;
  double total_nnz;
  double factor_nnz;
  heap_int heap;
  // Int arrays of m entries carved from work_block.
  int *row_pivot;    // row -> pivot position
  int *u_row_count;  // entries per U row (pivot position)
  int *pivot_row;    // pivot position -> row
  int *upos_basis;   // U position -> basis position
  int *upos_pivot;   // U position -> pivot position
  int *basis_upos;   // basis position -> U position
  int *pivot_upos;   // pivot position -> U position
  int *u_col_count;  // entries per U column (basis position)
  int *marks;
  int *heap_marks;
  // While set, the sparse solves add to it the factor entries they apply
  // (1 + the length of every L column, eta row, U column or row applied).
  int64_t *op_count;
  // While set (m doubles), a factorization stores per pivot position the
  // growth figure of its pivot: 1 for a column singleton, otherwise the
  // largest of max(|p|, 1/|p|) wherever a multiplier was formed from an
  // entry above the pivot tolerance, of the magnitude ratios of updated
  // entries (above the tolerance before and after, up to the row's first
  // cancellation) and of max(|v|, 1/|v|) for fill-ins above the tolerance.
  double *pivot_growth;
};

// ---------------------------------------------------------------- lifecycle

// Layout flags the problem's factor has, or a new one would get.
void lu_get_variant_flags(klvenv *env, klvlp *lp, int *extended, int *offset32);
// Makes sure the problem holds a freshly reset factor object.
int lu_prepare_factor(klvenv *env, klvlp *lp);
// Create (or reset) an object of the named layout; the existing object, when
// there is one, must be of that layout.
int lu_create_factor(klvenv *env, klvlp *lp);
int lu_create_factor_ddim(klvenv *env, klvlp *lp);
int lu_create_factor_qnnz(klvenv *env, klvlp *lp);
int lu_create_factor_qdim(klvenv *env, klvlp *lp);
// Create or reset an object of the given layout flags.
int lu_create_factor_layout(klvenv *env, klvlp *lp, int extended, int offset32);

// Free / invalidate / drop / keep (any layout; the object's flags decide).
void lu_free_factor(klvenv *env, klvlp *lp);
void lu_invalidate_factor(klvenv *env, klvlp *lp);
void lu_drop_factor(klvenv *env, klvlp *lp);
void lu_keep_factor_flag(klvlp *lp);
// Names kept for the problem layer.
void lu_free_factor_by_layout(klvenv *env, klvlp *lp);
void lu_invalidate_factor_by_layout(klvenv *env, klvlp *lp);

int lu_switch_to_extended(klvenv *env, klvlp *lp);
int lu_switch_to_64bit_offsets(klvenv *env, klvlp *lp);
int lu_switch_to_double(klvenv *env, klvlp *lp);
int lu_switch_to_32bit_offsets(klvenv *env, klvlp *lp);
void lu_set_update_limits(klvenv *env, klvlp *lp);
// 1 when a refactorization is advised after numerical trouble (randomised
// from the environment's generator; the advice counter damps it).
int lu_refactor_advised(klvenv *env, klvlp *lp);
void lu_set_unit_kept_row(lu_factor *f, int r);
// Threshold raise after instability: below 0.1 -> 0.1, else +0.1, cap 0.99999.
void lu_raise_markowitz(double *threshold);

// Makes the problem's factor a deep copy of src (any layout).
int lu_copy_factor(klvenv *env, klvlp *lp, const lu_factor *src);
// Takes the factor off the problem (the caller owns it) / frees a detached one.
lu_factor *lu_detach_factor(klvlp *lp);
void lu_free_detached(klvenv *env, lu_factor **holder);

// ---------------------------------------------------------------- factorization

// The one door to a fresh factorization of the problem's current basis.
// Returns 0, 9002 (repaired), 1256, 1001, 9009, 9000, stop statuses.
int lu_factor_basis(klvenv *env, klvlp *lp, double *threshold, int solving, double *ratio_out,
                    double tol);
// Markowitz factorization of a header of npos positions (see lu_markowitz.h).
int lu_factor_markowitz(klvenv *env, klvlp *lp, const int *header, int npos, int **mark_block,
                        int **row_marks, double u, double tol, double growth, int **pos_marks,
                        int analyse_only, const int *row_mask, double *ratio, double *col_file_mul,
                        double *row_file_mul);
// The analysing factorization of the selecting factorization: as
// lu_factor_markowitz with analyse_only set, with the singleton pivots
// chosen among the singletons of their row (column singletons: larger
// variable priority per column id wins) or column (row singletons: smaller
// row priority wins) by a relative threshold.  Priorities may be null.
// With a tick limit (absolute clock reading, -1 none) the pivot loop stops
// with 25 once its projected work passes the limit.  Over a wide work set
// (`wide` nonzero) under a row mask the pivot loop keeps no U rows: only the
// pivot sequence, L and the marks are the result.
int lu_factor_select_analyse(klvenv *env, klvlp *lp, const int *header, int npos,
                             int **mark_block, int **row_marks, double u, double tol,
                             double growth, int **pos_marks, const int *row_mask,
                             const double *row_prio, const double *var_prio,
                             double *col_file_mul, double *row_file_mul, int64_t tick_limit,
                             int wide = 0);
// Column intake of the selecting search.  When the pivot search runs dry
// with rows still open, the search takes in further columns of the two
// candidate lists (in the order given) while it runs: each column is carried
// through the eliminations made so far and joins the active part when one
// of its transformed entries in an open row is usable.  A covering selection
// first picks listed columns for the rows no work-set column touches (the
// three covering passes when it finds none); a large selection (more than
// max(100, a tenth of the work set) columns, or many entries) is not
// transformed but appended untransformed and handed back (restart), so that
// the caller starts the search again over the larger set.  Then the listed
// columns with an entry in an open row come in, and a row repair search
// looks, row by row, for listed columns with a usable entry in the
// transformed open row (e_r times the inverse of L), fewest entries first
// (in the wide work set the search runs before the listed columns).
struct lu_select_intake {
  int *header;            // the work set; room for cap entries
  int cap;                // column slots of the work set
  const int *list[2];     // candidate lists in the order they are offered
  int count[2];
  char *used;             // per column id: 1 once offered to the search
  int want_floor;         // least columns one intake may take (100, 1000 wide)
  int restart_allowed;    // a large selection may be handed back
  // Outputs.
  int npos;               // size of the work set after the search
  int admitted;           // columns taken in while the search ran
  int restart;            // 1: the work set grew untransformed; search again
  int shrink_list;        // 1 + index in list[] of the pool that the intake by
                          // shrinkage draws from; 0: no such intake
  int wide;               // wide work set: no forced rows in the covering
                          // selection; the row repair search runs before the
                          // remaining listed columns are offered
  int64_t entries;        // out: problem entries of the work set plus the
                          // fill of the search when it ended
  int level_mode;         // admission takes only columns with an entry in a
  double level;           // row whose priority is below `level`
};
// The selecting search with intake: as lu_factor_select_analyse over
// intake->header[0..npos), taking in columns while it runs.
int lu_factor_select_search(klvenv *env, klvlp *lp, int npos, int **mark_block, int **row_marks,
                            double u, double tol, double growth, int **pos_marks,
                            const int *row_mask, const double *row_prio, const double *var_prio,
                            double *col_file_mul, double *row_file_mul, int64_t tick_limit,
                            lu_select_intake *intake);
// Singularity repair of the simplex basis (layout independent).
int lu_repair_singular_basis(klvenv *env, klvlp *lp, const int *row_marks, const int *pos_marks,
                             int solving);
// Rank analysis: which positions of a column list and which masked rows can
// carry pivots together.  0, 9002 (rank deficient), or a failure status.
int lu_analyse_rank(klvenv *env, klvlp *lp, int npos, const int *columns, int *pos_marks,
                    int *row_marks, double threshold, double tol, const int *row_mask);
// Dependent equality rows by rank analysis (presolve's dependency check).
int lu_dependency_rank_check(klvenv *env, klvlp *lp, int *count, int *row_flags, double *residual,
                             double tol);

// ---------------------------------------------------------------- selecting factorization

// Row-wise view of the listed columns (pool, basis list, second list, in
// that order) restricted to the masked rows.  Entries with |a| < tol hold
// the complement of their column id.
struct lu_select_rows {
  int m;
  int ncols;            // entries of col_listed
  int *row_in;          // m: 1 for a masked row
  int *col_listed;      // per column id: 1 when on a list
  int64_t *row_begin;   // m + 1
  int *row_count;       // m: entries in use
  int *row_pending;     // m: entries behind them still to be partitioned
  int *ent_col;         // null when there are no entries
  double *ent_val;
};
int lu_select_rows_build(klvenv *env, klvlp *lp, int nb, const int *blist, int t0, const int *t1,
                         double tol, int nc, const int *clist, const int *row_mask,
                         lu_select_rows **out, detclock *clock);
void lu_select_rows_free(klvenv *env, lu_select_rows **holder);
// Drops from the pending part of row r the entries of flagged columns (of
// columns no longer listed when flags is null) and counts the rest.
void lu_select_rows_partition(lu_select_rows *rows, int r, const int *flags, detclock *clock);
void lu_select_rows_partition_span(lu_select_rows *rows, int r, int64_t end, const int *flags,
                                   detclock *clock);

// Chooses a basis of m columns out of the basis list (nb, blist), the
// candidate pool (t0, t1) and the second-intake list (nc, clist) and factors
// it.  Rows no candidate covers get a single-entry matrix column, their
// slack or a new artificial.  On 0 (no row mask) blist holds the m chosen
// columns in basis order, nb = m, and the simplex header (when there is one)
// is set to them.  With a row mask only the rank and the row marks are the
// result (1256 when a masked row has no pivot); blist then holds the
// analysed columns, whose positions the factor's row file names.  blist
// must have room for max(nb, m) entries, and for up to 1.5 m (2.5 m wide)
// when a pool or second list is given.  var_growth (per column id) receives
// max(1, |p|, 1/|p|) of each chosen column's pivot.  Before each attempt a
// basis list above m with variable priorities keeps its covering crash
// behind the best priorities (at most 1.5 m; a wide masked list is always
// rebuilt that way), and an over-full list (above 1.5 m, 2.5 m wide) sends
// its columns below the trim weight and of lowest variable priority into
// the pool; in wide mode
// with a row mask the hundredth of the rows of largest row priority waits
// until the other rows are covered.  With a second-intake list and no mask,
// rows still open below the completion threshold may take short structural
// columns (first intake only, within a nonzero budget); the open rows
// those do not reach take unit columns first.
// Statuses: 0, 1001, 9009, 9023, 9002 (QP
// simplex), 1256 (final, not retried), 25 and the other stop statuses.
int lu_factor_select(klvenv *env, klvlp *lp, int *nb, int *blist, int *nc, int *clist,
                     double completion, double tol, double trim_weight, int t0, int *t1,
                     double *var_growth, const int *row_mask, int *rank, int *row_marks,
                     const double *row_prio, const double *var_prio, double *threshold,
                     int repair_counting, double *ratio, int first_intake, int wide,
                     int64_t tick_limit);
// lu_factor_select for the factor's layout, moving a 32-bit-offset factor to
// 64-bit offsets when its offsets overflow.
int lu_factor_select_dispatch(klvenv *env, klvlp *lp, int *nb, int *blist, int *nc, int *clist,
                              double completion, double tol, double trim_weight, int t0, int *t1,
                              double *var_growth, int *rank, const double *row_prio,
                              const double *var_prio, double *threshold, int repair_counting,
                              double *ratio, int first_intake, int64_t tick_limit);
// Gathering of short columns for rows that stay open: the structural
// columns (below the problem's column count) that are not fixed (simplex
// column mark 2; equal bounds when the problem has no simplex marks), not
// taken (`taken` per column id; without it: not among set[0..nset)), whose
// growth figure is below 1e75 (when given), with c entries, 0 < c <
// min(0.1 m, 50), and an entry in an open row with 0.01 < |a| < 1e4 whose
// row weight is below min(column weight / c, level) (all strict; weights
// absent count 0 for rows, the level for columns).  The columns go to out
// (room for the column count), their number to *nout.  Returns the work
// units: half the column count, one per set entry, one per column and two
// per matrix entry scanned.
struct lu_short_gather {
  const char *open = nullptr;         // per row: 1 when the row is open
  const char *taken = nullptr;        // per column id (may be null)
  const double *row_weight = nullptr; // per row (may be null)
  const double *col_weight = nullptr; // per column id (may be null)
  const double *col_growth = nullptr; // per column id (may be null)
  double level = 1e75;
};
uint64_t lu_gather_short_columns(klvlp *lp, const lu_short_gather &g, const int *set, int nset,
                                 int *out, int *nout);
// Selecting factorization restricted to a row mask (wide work set): 0 when
// every masked row got a pivot, 9002 when some did not; row marks copied.
int lu_select_masked(klvenv *env, klvlp *lp, int nb, int *blist, const double *row_prio,
                     const double *var_prio, double threshold, double tol, int *row_marks,
                     const int *row_mask, int64_t tick_limit);
// Dependent equality rows after settling singletons, by the masked
// selecting factorization (presolve's dependency check).
int lu_dependency_select_check(klvenv *env, klvlp *lp, int *count, int *row_flags,
                               double *residual, int64_t tick_limit, double tol);
int lu_dependency_select_dispatch(klvenv *env, klvlp *lp, int *count, int *row_flags,
                                  double *residual, int64_t tick_limit, double tol);

// ---------------------------------------------------------------- solves

void lu_ftran_dense(lu_factor *f, double *x, const double *b, detclock *clock);
void lu_ftran_sparse(lu_factor *f, svec_indexed *out, const svec_packed *in, detclock *clock);
void lu_ftran_sparse_spike(lu_factor *f, svec_indexed *out, const svec_packed *in,
                           detclock *clock);
void lu_compute_row_eta(lu_factor *f, int p, detclock *clock);
void lu_compute_spike(lu_factor *f, const svec_packed *column, detclock *clock);
void lu_btran_dense(lu_factor *f, double *y, const double *c, detclock *clock);
void lu_btran_sparse(lu_factor *f, svec_packed *out, const svec_packed *in, detclock *clock);
void lu_btran_unit(lu_factor *f, svec_packed *out, int p, detclock *clock);
void lu_btran_pivot_row(lu_factor *f, svec_packed *out, int p, detclock *clock);
void lu_btran_row_add(lu_factor *f, double *y, int p, detclock *clock, double t);
int lu_estimate_condition(klvenv *env, klvlp *lp, double *estimate, double limit);
// Sparse FTRAN keeping the spike, with the number of factor entries it
// applied (1 + length per L column, eta row and U column; overwritten).
void lu_ftran_sparse_spike_count(lu_factor *f, svec_indexed *out, const svec_packed *in,
                                 int64_t *count, detclock *clock);
// Paired FTRAN: out = B^-1 col (spike kept); dst[p] = (B^-1 second)[p] at the
// basis positions p listed in out, 0 elsewhere (dst zero on entry).
void lu_ftran_pair(lu_factor *f, svec_indexed *out, const svec_packed *col, double *dst,
                   const svec_packed *second, detclock *clock);
// The second vector dense by row in v (v may be dst; it is then consumed).
// _pack takes every nonzero entry when v is dst, _dense (and _pack with v
// apart) the entries above the drop tolerance.
void lu_ftran_pair_pack(lu_factor *f, double *dst, double *v, svec_indexed *out,
                        const svec_packed *col, detclock *clock);
void lu_ftran_pair_dense(lu_factor *f, double *dst, double *v, svec_indexed *out,
                         const svec_packed *col, detclock *clock);
// lu_ftran_pair adding the entries applied for each vector to the counters.
void lu_ftran_pair_count(lu_factor *f, svec_indexed *out, const svec_packed *col, double *dst,
                         const svec_packed *second, int64_t *count_col, int64_t *count_second,
                         detclock *clock);
// Paired BTRAN: out = row p of B^-1 (packed by row); y2 = BTRAN of x2 (x2 by
// basis position, y2 dense by row, cleared first).
void lu_btran_row_pair(lu_factor *f, svec_packed *out, int p, double *y2, const svec_indexed *x2,
                       detclock *clock);
// The same with the entries read per vector (both counters set, not added).
void lu_btran_row_pair_count(lu_factor *f, svec_packed *out, int p, double *y2,
                             const svec_indexed *x2, uint64_t *count1, uint64_t *count2,
                             detclock *clock);
// Ceiling of the offsets of the 32-bit layouts (2147483647; tests lower it to
// exercise the move to 64-bit offsets).  Returns the previous ceiling.
int64_t lu_set_offset32_limit(int64_t limit);

// ---------------------------------------------------------------- update

// Stability test of a pending basis change (9003 through *status).
void lu_check_update(klvlp *lp, int leave_pos, const svec_packed *entering, double pivot,
                     int discard, int *status, detclock *clock);
// Forrest-Tomlin update of the factor for the basis change just made: the
// header at leave_pos names the entering variable, `leaving_var` the variable
// that left.  Refactorizes instead when the update refuses (also a pivot of
// at most 1e-13) with the refactorization of the QP, dual or primal records
// present, or when the cost rule says so with that of the running method;
// without such records a plain factorization, which recomputes x_B after a
// repair.  Returns 0, 9002 when a refactorization repaired a singular basis
// (the caller's header changed), or the refactorization's error.
int lu_update_after_pivot(klvenv *env, klvlp *lp, int leave_pos, int leaving_var, double pivot);
// True while the factor update of the problem refactorizes (on this thread):
// the basis change around it is not complete yet.
bool lu_refactor_in_update(const klvlp *lp);
// Nonzeros of the matrix columns that are not fixed, as the refactorization
// cost rule counts them (the simplex work record keeps the figure).
double lu_cost_matrix_nnz(const klvlp *lp);
// Weight of a refactorization against one solve in the cost rule (10, 12 or
// 20 by the pricing in use).
double lu_cost_weight(const klvlp *lp);
// The update proper: 0 done, 1 refactorize.
int lu_ft_update(klvenv *env, lu_factor *f, int r, int64_t *u_room_hint, double *row_file_mul,
                 double pivot);

// Re-enabled rows: the basis stays, the k rows (whose basic logicals pivot
// them) come back with the entries that the basic structural columns gained
// in them, placed by the caller as the last gained[v] entries of each
// column v.  The factor is brought up to date, or marked invalid when it
// cannot be (no room, a factor with updates, entries it cannot keep
// triangular); the kept row eta is dropped either way.
void lu_add_enabled_rows(klvenv *env, klvlp *lp, int k, const int *rows, const int *gained);

// ---------------------------------------------------------------- queries

int lu_get_triangular_size(const lu_factor *f);
int lu_get_nontriangular_size(const lu_factor *f);
int64_t lu_get_basis_nnz(const lu_factor *f);
int64_t lu_get_lu_nnz(const lu_factor *f);
void lu_get_orders(const lu_factor *f, int **pivot_row, int **upos_basis, int **basis_upos);
void lu_get_pivots_by_position(lu_factor *f, double *d, detclock *clock);
void lu_count_paths(lu_factor *f, double *out, const double *in, detclock *clock);
// Number of stored eta entries and etas (for tests and statistics).
int64_t lu_eta_entries(const lu_factor *f);
int lu_eta_count(const lu_factor *f);

// ---------------------------------------------------------------- covering selection

// Brings the row-wise view to the column set of the k listed columns: the
// listed flags follow the list, rows leave the view when `excluded` holds a
// nonzero or `eligible` a zero for them (rows outside the view count 0
// entries), and every changed or re-entered row is re-partitioned.
int lu_select_rows_refresh(klvenv *env, klvlp *lp, int k, const int *list, const int *eligible,
                           const int *excluded, lu_select_rows *rows, detclock *clock);
// Re-partitions the whole span of row r against the listed flags.
void lu_select_rows_repartition(lu_select_rows *rows, int r, detclock *clock);

// Options of the covering selection.  A row counts as covered when
// `row_covered` flags it (or its weight exceeds `row_threshold`, tested only
// with `row_covered` given), `row_mark` holds 1 for it, a column of
// `cover_cols` has an entry in it, or `row_allowed` holds 0 for it.  Small
// row weights and large column scores are preferred (null: all 0).
struct lu_cover_opts {
  const int *cover_cols = nullptr;
  int ncover = 0;
  const double *row_weight = nullptr;
  const double *col_score = nullptr;
  int *row_covered = nullptr;
  int *row_allowed = nullptr;
  const int *row_mark = nullptr;
  double row_threshold = 1e75;
  double abs_tol = 0.0;
  int ratio_test = 0;   // refuse a column whose count x row weight exceeds its score
  int phase_b = 0;      // row singletons after the column singletons
  int best_ratio = 0;   // force rows by keeping their best score per entry
  int64_t budget = INT64_MAX;  // nonzeros the chosen columns may bring
  int stop = 0;         // most columns chosen
  int64_t tick_limit = -1;
};
// One covering pass over the columns of `source` (the view is refreshed to
// them first): column singletons among the uncovered rows, then (phase_b)
// row singletons.  Chosen columns are appended to chosen[0..*nchosen) (reset
// to 0 first), their rows to rows_out when given, and leave `source`;
// rejected columns stay.  Statuses 0, 25 (tick limit), 1001.
int lu_cover_rows(klvenv *env, klvlp *lp, int *chosen, int *nchosen, int64_t *nnz_used,
                  int *source, int *nsource, const lu_cover_opts &opts, int *rows_out,
                  int *nrows_out, lu_select_rows *rows, detclock *clock);
// Three covering passes (row singletons; forced rows; column singletons
// only), the rows of each pass kept out of the next ones through
// `row_allowed` (use_allowed) or `row_covered`, given back at the end.
// Chosen columns are appended behind chosen[0..*nchosen); nnz_used grows.
int lu_crash_select(klvenv *env, klvlp *lp, int *chosen, int *nchosen, int64_t *nnz_used,
                    int *source, int *nsource, const lu_cover_opts &opts, int use_allowed,
                    lu_select_rows *rows, detclock *clock);
// Shapes the initial column lists of a selection: `cand` (the work set)
// and `reserve` (room for both lists each).  Plain mode trims a list above
// 1.2 m by `score_limit`, then keeps the crash columns behind the best
// scoring rest, at most trunc(1.5 m) in all (with `band` set, the rest
// beyond m - crash only while its score reaches 0.8 of that rank's).
// Flagged mode (row_flag required) rebuilds `cand` from the crash over both
// lists and the best reserve columns up to min(2.5 m, 2 x flagged rows);
// with `row_mark` the hundredth of flagged rows of largest weight is marked
// when the weights spread by more than a fifth.  Statuses 0, 25, 1001.
int lu_choose_initial_candidates(klvenv *env, klvlp *lp, int *ncand, int *cand, int *nreserve,
                                 int *reserve, double score_limit, double abs_tol,
                                 const double *row_weight, const double *col_score,
                                 int *row_flag, int *row_mark, int flagged_mode, int band,
                                 int64_t tick_limit);
