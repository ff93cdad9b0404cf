// MIP data a problem holds: the MIP extension with its search record, the
// solution pool and its filters, branch-and-bound statistics, the node-LP
// link, user cuts and lazy constraints, and special ordered sets.
#pragma once
#include <pthread.h>

#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;

struct mip_search {
  int status;
  void *incumbent;  // owned
  void *tree;       // owned
};

struct mip_order {
  int count;
  int *indices;     // owned
  int *priorities;  // owned, optional
  int *directions;  // owned, optional
};

// The MIP starts of a problem (src/mip/mipstart.h has the operations).  Start
// k holds entries[k] (column, value) pairs in indices[k] and values[k], in
// ascending column order without repeats, in arrays of entry_cap[k] items.
struct mipstart_store {
  int count;
  int capacity;      // items of each per-start array below
  int *effort;       // owned; -1: made by the system, not by the user
  int **indices;     // owned, each owned
  double **values;   // owned, each owned
  int *entries;      // owned
  int *entry_cap;    // owned
  int refine_mode;
  nameset *names;    // owned; null until some start was given a name
};

// Search data shared between the threads of one search.
struct mip_shared {
  pthread_mutex_t mutex;
  int users;
};

struct mip_ext {
  mip_search *search;  // first word
  void *work;          // owned working record
  void *fixlist;       // owned fixing-list record
  mip_order *order;
  mipstart_store *starts;
  int nthreads;
  mip_shared *shared;  // shared search data, or null
  void *own_list;      // owned list used when nothing is shared
  void *symmetry;      // shared symmetry link (not owned)
};

// Flags of mip_ext_free_parts.
enum : int { MIP_KEEP_ORDER = 1, MIP_KEEP_STARTS = 2 };

struct mip_bb_stats {
  int64_t counters[8];
  double bounds[2];
};

struct lp_nodelp_link {
  int ncols;
  int marker;  // -1 after the pricing row copy was reset
  void *priv;  // owned
  void *shared;
};

struct solpool_store {
  int enabled;
  int usable;     // 0 once a positive modification level was recorded
  int mod_level;  // highest modification level recorded
  int count;
  void *members;  // owned
};

struct solpool_filterset {
  int count;
  void *entries;  // owned
  nameset *names; // owned
};

struct cut_list {
  int count;
  int64_t nnz;
  double *rhs;
  char *sense;
  int64_t *begins;
  int *indices;
  double *values;
  nameset *names;
};

struct sos_store {
  int count;
  char *types;
  int64_t *begins;
  int *members;
  double *weights;
  nameset *names;
};

// Creation of the extension: mip_ext_create replaces the problem's extension
// by a fresh one (1004 for an invalid problem, 1001), mip_ext_ensure creates
// one only when the problem has none, mip_ext_alloc makes a detached one.
int mip_ext_create(klvenv *env, klvlp *lp);
int mip_ext_ensure(klvenv *env, klvlp *lp);
int mip_ext_alloc(klvenv *env, mip_ext **out, int nthreads);
// An empty priority order (count 0, no arrays); 1001.
int mip_order_create(klvenv *env, mip_order **out);
void mip_ext_free(klvenv *env, klvlp *lp);
void mip_ext_free_parts(klvenv *env, klvlp *lp, int flags);
void mip_search_discard(klvenv *env, klvlp *lp);
void mip_release_shared(klvenv *env, mip_ext *ext);
void mip_stats_free(klvenv *env, klvlp *lp);
void mip_free_node_link(klvenv *env, klvlp *lp);
// Frees the SOS, general constraints, indicators, user cuts, lazy constraints
// and column types held in the problem data; the count of non-continuous
// columns becomes 0.
void mip_free_problem_data(klvenv *env, klvlp *lp);
void cut_list_free(klvenv *env, cut_list **holder);
// Cores of KLVaddlazyconstraints and KLVaddusercuts: append rows to the list
// (row k has the entries beg[k] .. beg[k+1]-1, the last up to nnz-1).
int cut_add_lazy_constraints(klvenv *env, klvlp *lp, int count, int64_t nnz, const double *rhs,
                             const char *sense, const int64_t *beg, const int *ind,
                             const double *val, const char *const *names);
int cut_add_user_cuts(klvenv *env, klvlp *lp, int count, int64_t nnz, const double *rhs,
                      const char *sense, const int64_t *beg, const int *ind, const double *val,
                      const char *const *names);
// Core of KLVcopysos: replaces the problem's SOS (set k has the members
// beg[k] .. beg[k+1]-1, the last up to nzcnt-1).
int sos_copy(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
             const int64_t *beg, const int *members, const double *weights,
             const char *const *names);
// Core of KLVcopyctype: the types of all columns.
int mip_copy_ctype(klvenv *env, klvlp *lp, const char *ctype);
// Simplex iterations of the last MIP solve of the problem.
int64_t mip_get_itcnt(klvenv *env, klvlp *lp);
// Sets right-hand sides below eps in magnitude to 0 and removes row
// coefficients below eps, keeping the order of the others (null: nothing).
void cut_rows_drop_small(cut_list *rows, double eps);
void sos_store_free(klvenv *env, sos_store **holder);
// Takes the column-type array over, counts its non-continuous entries, writes
// 'C' for the range columns, signals LPCHG_CTYPEINIT and sets the problem type.
int mip_set_ctype_array(klvenv *env, klvlp *lp, char **ctype);

// Changes the problem type (signalling LPCHG_PROBTYPE and LPCHG_PROBTYPE2);
// to an LP type the column types and MIP data go, from a QP to an LP or an
// MIQP to a MILP the quadratic objective goes.  ctype may be null.
int mip_chg_probtype(klvenv *env, klvlp *lp, int type, const char *ctype);
// Copies column types, indicators, SOS with names, general constraints, user
// cuts and lazy constraints of src into dst; 0 at once unless src has a
// mixed-integer type.
int mip_copy_from_problem(klvenv *env, klvlp *dst, const klvlp *src);

// The incumbent of a MIP search (problem resolved as queries are): present,
// holding column values; its objective value, column values and row slacks
// (rhs minus activity, ranged rows activity minus rhs) in user terms over
// row_begin..row_end and col_begin..col_end, each output optional.
int mip_has_incumbent(const klvlp *lp) __attribute__((weak));  // absent: check the address first
int incumbent_has_x(const void *incumbent);
int mip_read_incumbent(klvenv *env, klvlp *lp, double *objval, double *x, double *slack,
                       int row_begin, int row_end, int col_begin, int col_end);
// The MIP search record with a status; its incumbent feasible (status not a
// relaxation status 120..127), proven optimal, or a feasibility-relaxation result.
int mip_has_search(const klvlp *lp);
int mip_soln_is_feasible(const klvlp *lp);
int mip_soln_dual_feasible(const klvlp *lp);
int mip_soln_is_relaxed(const klvlp *lp);

// Solution pool.
// Column values begin..end of pool member `position` (-1: the present
// solution); 3003 for a problem of no MIP type, 3024 without a usable pool,
// 1200 for a position or range outside the pool ("KLVgetsolnpoolx").
int solpool_get_x(klvenv *env, klvlp *lp, int position, double *x, int begin, int end);
void solpool_note_change(klvenv *env, klvlp *lp, int level);
void solpool_free(klvenv *env, klvlp *lp);
void solpool_free_filters(klvenv *env, klvlp *lp);
void solpool_filters_clear(klvenv *env, klvlp *lp);
// Renumbering after column deletions (inclusive ranges; status arrays hold -1
// for a deleted column and the new index of a kept one, map the same).
void mip_starts_del_cols(mipstart_store *starts, int begin, int end);
void mip_starts_del_setcols(mipstart_store *starts, const int *status, const int *map);
void solpool_filters_del_cols(klvenv *env, klvlp *lp, int begin, int end);
void solpool_filters_del_setcols(klvenv *env, klvlp *lp, const int *status, const int *map);

// Solution pool members as the quality report names them: the number of
// solutions (0 without a usable pool; the problem check's status through the
// optional pointer) and the name of member `index` (a text written into the
// buffer of at least 32 bytes, or the stored name).
int solpool_num_solns(klvenv *env, klvlp *lp, int *status);
const char *solpool_soln_name(const klvlp *lp, int index, char *buffer);

// Condition-number statistics of a MIP search (MIP driver): the largest
// condition number, the stable, suspicious, unstable and ill-posed fractions
// and the attention level (outputs optional, 0 on failure); 3003 for a
// problem that is not mixed-integer, 1269 without statistics or without a
// measured basis.  kappa_stats_print writes their summary on the results
// channel (nothing without measured bases).
int kappa_stats_get(klvenv *env, klvlp *lp, double *max, double *stable, double *suspicious,
                    double *unstable, double *illposed, double *attention);
void kappa_stats_print(klvenv *env, klvlp *lp);

// Objective value of solution pool member `index` (0 or an error code).
int solpool_get_objval(klvenv *env, klvlp *lp, int index, double *objval);
// Branch-and-bound nodes of the last MIP solve of the problem.
int64_t mip_get_node_count(klvenv *env, klvlp *lp);
// MIP starts of the problem's start store: their number (0 for a null
// store), the effort level of one (-1 when none was given), its name (or
// "m<index+1>" written into the buffer of at least 32 bytes), and the
// entries of starts first..last (64-bit begins; space entries at most).
int mipstart_store_count(const mipstart_store *store);
int mipstart_effort_level(const mipstart_store *store, int index);
const char *mipstart_name_or_default(const klvlp *lp, int index, char *buffer);
int mipstart_get(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *begin, int *indices,
                 double *values, int *effort, int64_t space, int64_t *surplus, int first,
                 int last);
// Adding and deleting MIP starts (start k has the entries beg[k] ..
// beg[k+1]-1, the last up to nnz-1; effort levels and names may be null).
int mipstart_add(klvenv *env, klvlp *lp, int count, int64_t nnz, const int64_t *beg,
                 const int *indices, const double *values, const int *effort,
                 const char *const *names);
int mipstart_delete_range(klvenv *env, klvlp *lp, int first, int last);
// Frees a MIP start store and nulls the pointer (null is ignored).
void mipstart_store_free(klvenv *env, mipstart_store **holder);

// Priority orders (MIP data code; weak until it is part of the build, so a
// caller answers KLVERR_UNSUPPORTED_OPERATION and changes nothing while no
// definition is linked).  mip_copy_order stores an order of count entries
// (priorities and directions optional) on the problem; ord_read_channel reads
// an order file against the column names into the caller's arrays of ncols
// ints and gives the number of entries read.
struct chan_file;
int mip_copy_order(klvenv *env, klvlp *lp, int count, const int *indices, const int *priorities,
                   const int *directions) __attribute__((weak));
int ord_read_channel(klvenv *env, chan_file *ch, int ncols, char *const *colnames, int *count,
                     int *indices, int *priorities, int *directions) __attribute__((weak));
