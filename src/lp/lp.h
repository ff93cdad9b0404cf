// The problem object `klvlp` and its data record `lp_data`.
//
// A problem owns its data and every piece of data derived from it.  Column
// layout of the matrix: structural columns 0..ncols-1, then one range column
// per ranged row (ncols..ncols_rng-1, a single entry -1 in its row), then one
// slack column per 'L' or 'G' row (ncols_rng..ncols_slk-1, kept only in the
// slack list), then artificial columns up to ncols_work.  Column j occupies
// matind/matval positions matbeg[j] .. matend[j]-1; gaps between columns are
// free room.  Values of magnitude 1e20 or more are infinite; bounds are kept
// clamped into [-1e20, 1e20].
#pragma once
#include <cstddef>
#include <cstdint>

#include "env/env.h"
#include "kalvo.h"

struct nameset;
struct lp_pending;
struct lp_warmstart;
struct splx_state;
struct splx_work;
struct splx_disabled_rows;
struct lu_factor;
struct price_primal_work;
struct price_row_matrix;
struct dual_work;
struct sift_work;
struct pre_record;
struct lp_attach_node;
struct mip_ext;
struct mip_bb_stats;
struct lp_nodelp_link;
struct solpool_store;
struct solpool_filterset;
struct bar_state;
struct qp_data;
struct qp_objscale;
struct qp_splx_work;
struct qcp_store;
struct miqp_kkt;
struct benders_record;
struct refiner_block;
struct anno_store;
struct cut_list;
struct sos_store;
struct gc_store;
struct gc_indicator_list;

// Infinity of bounds and right-hand sides.
constexpr double LP_INFBOUND = 1e20;

// Internal statuses without an error text.
enum : int {
  LPSTAT_NOT_OWN_ARRAY = 9020,   // an array handed to a growth is not the problem's own
  LPSTAT_BAD_CAPACITY = 9021,    // a requested capacity below 1
  LPSTAT_NO_RANGE_ROOM = 9023,   // no room for the range columns
  LPSTAT_RUN_FAILED = 9024,      // a run of the permutation variability run failed
  LPSTAT_NO_SOURCE_START = 9007, // start copy: the source has no start
  LPSTAT_DIM_MISMATCH = 9008,    // start copy: different dimensions
};

// Problem types (the public KLVPROB_ values; 13 is the internal fixed MIQCP).
enum : int {
  LPTYPE_LP = 0,
  LPTYPE_MILP = 1,
  LPTYPE_FIXEDMILP = 3,
  LPTYPE_NODELP = 4,
  LPTYPE_QP = 5,
  LPTYPE_MIQP = 7,
  LPTYPE_FIXEDMIQP = 8,
  LPTYPE_NODEQP = 9,
  LPTYPE_QCP = 10,
  LPTYPE_MIQCP = 11,
  LPTYPE_NODEQCP = 12,
  LPTYPE_FIXEDMIQCP = 13,
};

// Kinds of change: each modification, and each solver run that replaces derived
// data, names one of these; lp_discard_derived frees exactly what it makes stale.
enum lp_change : int {
  LPCHG_NZSPACE = 1,
  LPCHG_COLSPACE = 2,
  LPCHG_ROBUST = 3,
  LPCHG_BOUNDS = 4,
  LPCHG_NODEBOUNDS = 5,
  LPCHG_COEF = 6,
  LPCHG_CTYPE = 7,
  LPCHG_RHS = 8,
  LPCHG_CTYPEINIT = 9,
  LPCHG_SPARE10 = 10,
  LPCHG_SPECIAL = 11,
  LPCHG_OBJSEN = 12,
  LPCHG_OBJOFFSET = 13,
  LPCHG_SPARE14 = 14,
  LPCHG_SPARE15 = 15,
  LPCHG_OBJ = 16,
  LPCHG_COPY = 17,
  LPCHG_ADDROWS = 18,
  LPCHG_SPARE19 = 19,
  LPCHG_DELROWS = 20,
  LPCHG_SPARE21 = 21,
  LPCHG_SPARE22 = 22,
  LPCHG_DELSETROWS = 23,
  LPCHG_NAMES = 24,
  LPCHG_QUAD = 25,
  LPCHG_SPARE26 = 26,
  LPCHG_QPCOEF = 27,
  LPCHG_PROBTYPE = 28,
  LPCHG_ADDCOLS = 29,
  LPCHG_FLUSHCOLS = 30,
  LPCHG_SPARE31 = 31,
  LPCHG_DELCOLS = 32,
  LPCHG_DELSETCOLS = 33,
  LPCHG_SENSE = 34,
  LPCHG_COEFLIST = 35,
  LPCHG_SPARE36 = 36,
  LPCHG_PRIMOPT = 37,
  LPCHG_PIVOT = 38,
  LPCHG_DUALOPT = 39,
  LPCHG_BARSOLN = 40,
  LPCHG_NETSOLN = 41,
  LPCHG_MIPTEMP = 42,
  LPCHG_START = 43,
  LPCHG_UNCRUSHSTART = 44,
  LPCHG_DNORMS = 45,
  LPCHG_STRONGBR = 46,
  LPCHG_PRIMSOLVE = 47,
  LPCHG_SPARE48 = 48,
  LPCHG_DUALSOLVE = 49,
  LPCHG_CROSSOVER = 50,
  LPCHG_NETOPT = 51,
  LPCHG_SCALING = 52,
  LPCHG_MIPOPT = 53,
  LPCHG_PIVOTS = 54,
  LPCHG_PERTURB = 55,
  LPCHG_FACTOR = 56,
  LPCHG_OPTSTART = 57,
  LPCHG_OPTEND = 58,
  LPCHG_RNGVAL = 59,
  LPCHG_SPARE60 = 60,
  LPCHG_PROBTYPE2 = 61,
  LPCHG_QPOPT = 62,
  LPCHG_QCONSTR = 63,
  LPCHG_SPARE64 = 64,
  LPCHG_BENDERSSOLVE = 65,
  LPCHG_NOSTART = 66,
  LPCHG_DISABLE = 67,
  LPCHG_DISABLEVAL = 68,
  // Other names of the same kinds.
  LPCHG_CACHECOLS = LPCHG_FLUSHCOLS,
  LPCHG_STARTCOPY = LPCHG_START,
  LPCHG_STARTINSTALL = LPCHG_UNCRUSHSTART,
};
constexpr int LPCHG_COUNT = 68;

// Generic callback of a problem: function, context mask, user handle.
struct lp_gcb_triple {
  KLVCALLBACKFUNC *gcb_func;
  int64_t gcb_mask;
  void *gcb_handle;
};

// The problem data record.  Zero-filled at creation; every array is owned.
struct lp_data {
  char *name;
  int nrows;
  int ncols;
  int rowspace;
  int colspace;
  int64_t nzspace;
  int objsen;  // 1 minimize, -1 maximize
  double *obj;
  double *rhs;
  char *sense;
  char *objname;
  nameset *rownames;  // letter 'c'
  nameset *colnames;  // letter 'x'
  int64_t *matbeg;
  int *matcnt;
  int *matind;
  double *matval;
  double *lb;
  double *ub;
  double *rngval;
  splx_disabled_rows *disabled;
  char *ctype;
  cut_list *usercuts;
  cut_list *lazycons;
  sos_store *sos;
  struct gc_store *gc_store;
  gc_indicator_list *indicators;
  int *orig_row;
  int *orig_col;
  int ncols_rng;
  int ncols_slk;
  int ncols_work;
  int rng_pending;
  int slacks_valid;
  int nint;
  int struct_class;
  int64_t *matend;
  double *lb_aux;
  double *ub_aux;
  int *slack_row;
  double *slack_val;
  int scale_mode;  // -1 unscaled
  double *rowscale_act;
  double *colscale_act;
  double *rowscale;
  double *colscale;
  double rfile_mul;
  double cfile_mul;
  double objoffset;
  int64_t eta_cap;
  int64_t eta_cap2;
  int tol_adaptive;
  double ptol_set;
  double dtol_set;
  double ptol;
  double dtol;
  lp_pending *pending;
};

// The problem object.  It begins with its node on the environment's object
// list: the first five words have the layout of env_object_node, and the list
// links are used only through lp_node.
struct klvlp {
  klvlp *self;
  klvenv *owner_env;  // root environment of the creating environment
  int obj_kind;       // ENV_OBJ_PROBLEM
  env_object_node *list_prev;
  env_object_node *list_next;
  klvlp *root_lp;
  klvlp *home_lp;
  int solstat;
  int probtype;
  anno_store *anno_dbl;
  anno_store *anno_long;
  lp_data *data;
  lp_warmstart *warmstart;
  struct lp_start_extra *start_extra;
  splx_state *splx;
  solpool_filterset *pool_filters;
  solpool_store *pool;
  lu_factor *factor;
  struct splx_work *splx_work;
  price_primal_work *price_primal;
  struct qp_splx_work *qp_splx_work;
  struct lp_aux_arrays *aux_arrays;
  struct refiner_block *refiner_block;
  struct dual_work *dual_work;
  price_row_matrix *price_rowmat;
  pre_record *presolve;
  int derived_kind;
  lp_attach_node *attach_head;
  lp_attach_node *attach_tail;
  mip_ext *mip;
  mip_bb_stats *mip_stats;
  klvlp *fixed_lp;
  klvlp *mip_copy;
  lp_nodelp_link *node_link;
  bar_state *bar;
  qp_data *qp;
  qp_objscale *objscale;
  sift_work *sift;
  qcp_store *qcp;
  klvlp *node_qcp;
  miqp_kkt *kkt;
  klvlp *indef_qp;
  benders_record *benders;
  lp_gcb_triple gcb_own;
  lp_gcb_triple *gcb;  // the triple in force
  int swap_keep;
  int run_count;  // optimizer trampolines running on this problem (API layer)
};

static_assert(offsetof(klvlp, self) == offsetof(env_object_node, object));
static_assert(offsetof(klvlp, owner_env) == offsetof(env_object_node, owner));
static_assert(offsetof(klvlp, obj_kind) == offsetof(env_object_node, kind));
static_assert(offsetof(klvlp, list_prev) == offsetof(env_object_node, prev));
static_assert(offsetof(klvlp, list_next) == offsetof(env_object_node, next));

// The problem as a node of its environment's object list.
inline env_object_node *lp_node(klvlp *lp) { return reinterpret_cast<env_object_node *>(lp); }

// A small record holding one owned array (its content belongs to the start code).
struct lp_start_extra {
  double *values;
};
// The simplex's record of four owned arrays.
struct lp_aux_arrays {
  void *arrays[4];
};

// Warm-start record.  Column arrays have colspace entries, row arrays rowspace.
struct lp_warmstart {
  int *cstat;
  int *rstat;
  double *x;
  double *slack;
  double *dj;
  double *pi;
  int work_flag;
  double *work_col1;
  double *work_col2;
  double *work_row;
  double *cpnorm;
  double *rpnorm;
  int npnorm;
  double *dnorm;
  int *dnorm_head;
  int ndnorm;
};

// ---------------------------------------------------------------- object (lpcreate.cpp)

klvlp *lp_create(klvenv *env, int *status, const char *name);
// Builds a problem around the caller's arrays; on success every array taken
// over is nulled in the caller's variable.  Arrays not taken over on failure
// stay with the caller, those taken over are freed with the partial object.
klvlp *lp_construct(klvenv *env, int *status, char **name, int ncols, int nrows, int objsen,
                    double **obj, double **rhs, char **sense, int64_t **matbeg, int **matcnt,
                    int **matind, double **matval, double **lb, double **ub, double **rngval,
                    nameset **colnames, nameset **rownames, int colspace, int rowspace,
                    int64_t nzspace, char **ctype);
void lp_free(klvenv *env, klvlp **holder);
void lp_destroy(klvenv *env, klvlp **holder, int free_object);
void lp_exchange_contents(klvenv *env, klvlp *target, klvlp *backup);
// Takes a problem off the object list that holds it (nothing when it is on none).
void lp_unlink(klvenv *env, klvlp *lp);
int lp_store_handle(klvenv *env, klvserializer *s, const klvlp *lp);
int lp_load_handle(klvenv *env, klvdeserializer *d, klvlp **out);

// Counts seen by users: stored plus pending.
int lp_get_numcols(klvenv *env, const klvlp *lp);
int lp_get_numrows(klvenv *env, const klvlp *lp);
int64_t lp_get_numnz(klvenv *env, klvlp *lp, int *status);

// ---------------------------------------------------------------- predicates (lppred.cpp)

bool lp_is_valid(const klvlp *lp);
bool lp_is_mip_type(const klvlp *lp);
int lp_check_mip_type(const klvlp *lp);
bool lp_is_qp_type(const klvlp *lp);
bool lp_is_qcp_type(const klvlp *lp);
bool lp_is_single(const klvlp *lp);
bool lp_is_fixed_type(int probtype);
bool lp_is_node_type(int probtype);
bool lp_is_milp_or_fixed(const klvlp *lp);
bool lp_is_qp(const klvlp *lp);
bool lp_is_miqp_or_fixed(const klvlp *lp);
bool lp_is_miqcp_or_fixed(const klvlp *lp);
bool lp_has_qp_data(const klvlp *lp);
bool lp_is_diagonal_qp(const klvlp *lp);
bool lp_has_miqp_data(const klvlp *lp);
bool lp_has_node_qcp(const klvlp *lp);
bool lp_has_qconstrs(const klvlp *lp);
bool lp_obj_is_zero(klvenv *env, const klvlp *lp);
bool lp_has_semicont(klvenv *env, const klvlp *lp);
bool lp_is_scaled(const klvlp *lp);
bool lp_has_scale_factors(const klvlp *lp);
bool lp_has_colnames(const klvlp *lp);
bool lp_has_rownames(const klvlp *lp);
bool lp_has_presolve(const klvlp *lp);
bool lp_has_factor(const klvlp *lp);
bool lp_has_factor_alt(const klvlp *lp);
bool lp_has_pricing_data(const klvlp *lp);
bool lp_dual_norms_valid(const klvlp *lp);
bool lp_has_bound_kinds(const klvlp *lp);
bool lp_splx_aux_ok(const klvlp *lp);
bool lp_has_warmstart(const klvlp *lp);
bool lp_has_basis(const klvlp *lp);
bool lp_has_primal_start(const klvlp *lp);
bool lp_has_dual_start(const klvlp *lp);
bool lp_has_pnorms(const klvlp *lp);
bool lp_has_dnorms(const klvlp *lp);
bool lp_has_splx_state(const klvlp *lp);
bool lp_splx_is_simplex_method(const klvlp *lp);
bool lp_splx_is_qp_simplex_method(const klvlp *lp);
bool lp_splx_method_is_barrier(const klvlp *lp);
bool lp_splx_method_is_robust(const klvlp *lp);
bool lp_splx_method_is_feasopt(const klvlp *lp);
bool lp_splx_method_is_benders(const klvlp *lp);
bool lp_splx_third_flag(const klvlp *lp);
bool lp_soln_is_primal_simplex(const klvlp *lp);
bool lp_soln_is_dual_simplex(const klvlp *lp);
bool lp_soln_is_primal_feasible(const klvlp *lp);
bool lp_soln_is_dual_feasible(const klvlp *lp);
bool lp_has_simplex_soln(const klvlp *lp);
bool lp_has_simplex_soln_stat(const klvlp *lp);
bool lp_has_qp_simplex_soln(const klvlp *lp);
bool lp_has_qp_simplex_soln_stat(const klvlp *lp);
bool lp_has_barrier_soln(const klvlp *lp);
bool lp_has_barrier_soln_stat(const klvlp *lp);
bool lp_has_feasopt_soln(const klvlp *lp);
bool lp_has_feasopt_soln_stat(const klvlp *lp);
bool lp_has_robust_soln(const klvlp *lp);
bool lp_has_benders_soln(const klvlp *lp);
bool lp_has_benders_soln_stat(const klvlp *lp);
bool lp_soln_infeasible_for_method(const klvlp *lp);
bool lp_has_dual_soln(const klvlp *lp);
bool lp_has_primal_superbasics(const klvlp *lp);
bool lp_has_dual_superbasics(const klvlp *lp);
bool lp_has_soln(const klvlp *lp);
bool lp_has_optimal_soln(const klvlp *lp);
bool lp_is_optimal(const klvlp *lp);
bool lp_stat_is_unbounded(const klvlp *lp);
bool lp_stat_is_obj_limit(const klvlp *lp);
bool lp_stat_is_abort_user(const klvlp *lp);
bool lp_stat_is_it_lim(const klvlp *lp);
bool lp_stat_is_time_lim(const klvlp *lp);
bool lp_stat_is_dettime_lim(const klvlp *lp);
bool lp_stat_not_final(const klvlp *lp);
bool lp_stat_allows_continue(const klvlp *lp, int lenient);
bool lp_presolve_start_available(const klvlp *lp);
bool lp_presolve_is_current(klvenv *env, const klvlp *lp, int code);
// Problem reached after moving from a fixed type to its fixed sub-problem.
int lp_resolve_action(klvlp *lp, klvlp **out);
int lp_resolve_query(const klvlp *lp, klvlp **out);
bool env_has_user_callbacks(const klvenv *env);
bool env_has_mip_progress_callback(const klvenv *env);
bool env_opttarget_nonconvex(const klvenv *env);

// ---------------------------------------------------------------- kinds of change (lpchange.cpp)

void lp_discard_derived(klvenv *env, klvlp *lp, int kind);
void lp_discard_all_derived(klvenv *env, klvlp *lp, int with_fixed);
void lp_discard_fixed_problem(klvenv *env, klvlp *lp);
void lp_discard_mip_copy(klvenv *env, klvlp *lp);
void lp_discard_node_qcp(klvenv *env, klvlp *lp);
void lp_discard_indef_qp(klvenv *env, klvlp *lp);
void lp_discard_index_maps(klvenv *env, klvlp *lp);
void lp_discard_aux_arrays(klvenv *env, klvlp *lp);
void lp_discard_start_extra(klvenv *env, klvlp *lp);
void lp_discard_col_ends(klvenv *env, klvlp *lp);
void lp_discard_presolve_and_warmstart(klvenv *env, klvlp *lp);
void lp_discard_sub_records(klvenv *env, klvlp *lp);
void lp_discard_unused_start(klvenv *env, klvlp *lp);
void lp_clear_structure_class(klvlp *lp);
void lp_clear_status(klvlp *lp);

// ---------------------------------------------------------------- space (lpspace.cpp)

int lp_grow_space(klvenv *env, klvlp *lp, double **obj, double **rhs, char **sense,
                  int64_t **matbeg, int **matcnt, int **matind, double **matval, double **lb,
                  double **ub, double **rngval, char **ctype, int new_colspace, int new_rowspace,
                  int64_t new_nzspace);
int lp_warmstart_grow(klvenv *env, lp_warmstart *ws, int old_cols, int old_rows, int new_cols,
                      int new_rows);
int lp_normalize_columns(klvenv *env, klvlp *lp);
int lp_build_range_cols(klvenv *env, klvlp *lp);
void lp_drop_range_cols(klvlp *lp, int n);
int lp_build_slack_list(klvenv *env, klvlp *lp);
void lp_invalidate_slack_list(klvlp *lp);
inline void splx_remove_artificials(klvlp *lp) { lp->data->ncols_work = lp->data->ncols_slk; }

// ---------------------------------------------------------------- warm start (warmstart.cpp)

int lp_new_warmstart(klvenv *env, klvlp *lp);
void lp_discard_warmstart(klvenv *env, klvlp *lp);
void lp_warmstart_free(klvenv *env, lp_warmstart **holder);

// ---------------------------------------------------------------- scaling (lpscale.cpp)

// Brings scaled data back to the user's values and frees the factors.
void lp_drop_scaling(klvenv *env, klvlp *lp);
// Scaling state: scale_mode -1 (no factors), -2 (examined, well scaled), 0 or
// 1 (factors of that mode).  Stored values while scaled: matrix a/(r c), rhs
// b/r, objective c_j/c, bounds and column values times c, row values / r,
// row duals times r, reduced costs / c.  Range values are never scaled.
struct detclock;
// Brings the data into the scaled form of a mode: -1 none, 0 equilibration,
// 1 geometric-mean passes followed by one equilibration pass.
void lp_scale(klvenv *env, klvlp *lp, int mode);
// Scaled data back to user values; the factors are kept for a later lp_scale.
void lp_unscale_data(klvenv *env, klvlp *lp);
// Core of KLVunscaleprob: problem_check, then lp_drop_scaling.
int lp_unscale_prob(klvenv *env, klvlp *lp);
// Apply or remove the factors on the problem arrays (start values apart);
// they neither read nor change scale_mode or the active pointers.
void lp_scale_arrays(klvlp *lp, detclock *clock);
void lp_unscale_arrays(klvlp *lp, detclock *clock);
// The same on the start values of the warm start and the barrier iterate.
void lp_scale_start(klvlp *lp, detclock *clock);
void lp_unscale_start(klvlp *lp, detclock *clock);
// Factor computations into fresh owned arrays; 0 or KLVERR_NO_MEMORY.
int lp_scale_equilibrate(klvenv *env, klvlp *lp);
int lp_scale_geometric(klvenv *env, klvlp *lp);
// Geometric-mean passes stop after this many passes even when the ratio of
// the largest to the smallest entry has not settled.
constexpr int LP_SCALE_GEOMETRIC_PASSES = 20;
// lp_scale_geometric with a pass limit; *passes (optional) receives the passes run.
int lp_scale_geometric_limited(klvenv *env, klvlp *lp, int max_passes, int *passes);
// The power of two 2^k with v / 2^k in [0.75, 1.5] (v cut to 1e75 first).
double lp_scale_round_pow2(double v);
// Holds the problem arrays in the user's units for the length of a scope when
// the problem is scaled, and puts the factors back on every path.
struct lp_user_units {
  klvlp *lp;
  detclock *clock;
  bool active;
  lp_user_units(klvenv *env, klvlp *p);
  ~lp_user_units();
  lp_user_units(const lp_user_units &) = delete;
  lp_user_units &operator=(const lp_user_units &) = delete;
};
// Make the name set hold exactly one name per existing row (column).
int lp_fit_rownames(klvenv *env, klvlp *lp);
int lp_fit_colnames(klvenv *env, klvlp *lp);

// ---------------------------------------------------------------- adding (lpadd.cpp)

int lp_new_rows(klvenv *env, klvlp *lp, int count, const double *rhs, const char *sense,
                const double *rngval, const char *const *names);
int lp_new_cols(klvenv *env, klvlp *lp, int count, const double *obj, const double *lb,
                const double *ub, const char *ctype, const char *const *names);
int lp_rows_fit_in_place(const klvlp *lp, int count, int64_t nnz, const char *sense,
                         const int64_t *rmatbeg, const int *rmatind);
int lp_append_rows(klvenv *env, klvlp *lp, int count, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int from_api);
int lp_append_cols(klvenv *env, klvlp *lp, int count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names);
void splx_note_new_cols(klvlp *lp, int old_ncols, int old_ncols_slk, int count,
                        const double *lb, const double *ub);
// Problem type after column types were given.
void lp_type_after_ctypes(klvlp *lp);

// ---------------------------------------------------------------- merging (lpmerge.cpp)

int lp_insert_coef_triplets(klvenv *env, klvlp *lp, int64_t count, const int *rows,
                            const int *cols, const double *vals);
int lp_insert_row_coefs(klvenv *env, klvlp *lp, int first_row, int nrows, int64_t nnz,
                        const int64_t *rbeg, const int *cind, const double *vals,
                        int room_known);
int lp_fill_new_cols(klvenv *env, klvlp *lp, int first_col, int ncols, int64_t nnz,
                     const int64_t *cbeg, const int *rind, const double *vals);
void ws_dual_start_new_cols(klvenv *env, klvlp *lp, int first_col);
void ws_primal_start_new_rows(klvenv *env, klvlp *lp, int first_row);

// ---------------------------------------------------------------- copying in (lpcopy.cpp)

// Replaces the whole linear data of a problem by copies of the caller's
// arrays; column j holds the entries matbeg[j] .. matbeg[j] + matcnt[j] - 1.
// Null names leave the problem without names.  All or nothing: after a
// failure the problem, its start and its solution are as before.
int lp_copy_lp(klvenv *env, klvlp *lp, int ncols, int nrows, int objsen, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int *matcnt,
               const int *matind, const double *matval, const double *lb, const double *ub,
               const double *rngval, const char *const *colnames, const char *const *rownames);
// A null name removes the objective name.
int lp_copy_objname(klvenv *env, klvlp *lp, const char *name);
// A null name gives the empty name.
int lp_chg_probname(klvenv *env, klvlp *lp, const char *name);

// ---------------------------------------------------------------- deleting (lpdelete.cpp)
// Ranges are inclusive; begin = end + 1 is an empty range (it changes no data
// but signals its kind of change).  The status forms take one entry per row
// (structural column): 1 deletes; on return -1 for a deleted item and the new
// index of a kept one.  Everything indexed by row or column follows.

int lp_del_rows(klvenv *env, klvlp *lp, int begin, int end);
int lp_del_cols(klvenv *env, klvlp *lp, int begin, int end);
int lp_del_setrows(klvenv *env, klvlp *lp, int *status);
int lp_del_setcols(klvenv *env, klvlp *lp, int *status);

// ---------------------------------------------------------------- adding with coefficients (lpaddcoef.cpp)
// Begin arrays are begin-only: item k holds the entries begin[k] ..
// begin[k+1]-1, the last one up to the nonzero count minus one.  All or
// nothing: a failed addition leaves the problem as it was.

// Column indices may name the ccnt new empty columns (from the present column count on).
int lp_add_rows(klvenv *env, klvlp *lp, int ccnt, int rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int *rmatind,
                const double *rmatval, const char *const *colnames,
                const char *const *rownames);
int lp_add_cols(klvenv *env, klvlp *lp, int ccnt, int64_t nzcnt, const double *obj,
                const int64_t *cmatbeg, const int *cmatind, const double *cmatval,
                const double *lb, const double *ub, const char *const *colnames);
// Rows rewritten on the columns presolve kept, so that a presolved problem
// kept in step can take them too.
int lp_pre_add_rows(klvenv *env, klvlp *lp, int rcnt, int64_t nzcnt, const double *rhs,
                    const char *sense, const int64_t *rmatbeg, const int *rmatind,
                    const double *rmatval, const char *const *rownames);

struct detclock;

// ---------------------------------------------------------------- changing data
// (lpbounds.cpp, lpobj.cpp, lpnames.cpp, lpcoef.cpp)
// List changes apply their entries in list order; entries of pending rows and
// columns go to the pending-additions record; the kind of change is signalled
// once, before the first stored item is touched.  Indices are checked before
// anything is changed.

int lp_chg_bds(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const char *lu,
               const double *bd);
int lp_tighten_bds(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const char *lu,
                   const double *bd);
int lp_chg_rhs(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const double *values);
int lp_chg_sense(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const char *sense);
int lp_chg_rngval(klvenv *env, klvlp *lp, int64_t cnt, const int *indices,
                  const double *values);
// Copies bounds over those of the first n columns (scaled while the problem
// is); no change kind, no checks beyond n.
void lp_load_bounds(klvlp *lp, int n, const double *lb, const double *ub, detclock *clock);

int lp_chg_obj(klvenv *env, klvlp *lp, int64_t cnt, const int *indices, const double *values);
int lp_pre_chg_obj(klvenv *env, klvlp *lp, int64_t cnt, const int *indices,
                   const double *values);
int lp_zero_obj(klvenv *env, klvlp *lp);
int lp_chg_objsen(klvenv *env, klvlp *lp, int sense);
int lp_chg_objoffset(klvenv *env, klvlp *lp, double offset);
int lp_kill_pnorms(klvenv *env, klvlp *lp);

int lp_chg_name(klvenv *env, klvlp *lp, int key, int index, const char *name);
int lp_chg_rowname(klvenv *env, klvlp *lp, int cnt, const int *indices,
                   const char *const *names);
int lp_chg_colname(klvenv *env, klvlp *lp, int cnt, const int *indices,
                   const char *const *names);
int lp_del_names(klvenv *env, klvlp *lp);

// Row -1 is the objective row, column -1 the rhs column, column -2 the range column.
int lp_chg_coef(klvenv *env, klvlp *lp, int i, int j, double v);
int lp_chg_coeflist(klvenv *env, klvlp *lp, int64_t cnt, const int *rows, const int *cols,
                    const double *values);

// ---------------------------------------------------------------- keyed lists (keyedlist.cpp)
// Key k >= 0 names column k, k < 0 row -k-1; ranges are inclusive.

void keyed_list_drop_rows(int *keys, void **ptrs, int *count, int first, int last,
                          detclock *clock);
void keyed_list_drop_cols(int *keys, void **ptrs, int *count, int first, int last,
                          detclock *clock);
void ptr_array_cut(void **ptrs, int *count, int first, int last, detclock *clock);
void ptr_array_cut_clipped(void **ptrs, int *count, int first, int last, detclock *clock);

// ---------------------------------------------------------------- clones (lpclone.cpp)

klvlp *lp_clone_data(klvenv *env, klvlp *src, int *status);
klvlp *lp_clone(klvenv *env, klvlp *lp, int *status);
klvlp *lp_clone_full(klvenv *env, klvlp *src, int share_callback, int *status);

// ---------------------------------------------------------------- type and structure (lptype.cpp)

// Problem type from the column types and the quadratic records present.
void lp_set_type_from_data(klvlp *lp);
void lp_classify_structure(klvlp *lp);

// ---------------------------------------------------------------- cleanup (lpcleanup.cpp)

int lp_cleanup(klvenv *env, klvlp *lp, double eps);
void sparse_drop_small(int *count, double *values, int *indices, double eps);
void dense_zero_small(int64_t n, double *values, double eps);

// ---------------------------------------------------------------- permutation (lppermute.cpp)

int lp_permute(klvenv *env, klvlp *lp);
void lp_perturb(klvenv *env, klvlp *lp);
int lp_permutation_variability(klvenv *env, klvlp *lp, double *variability_out);
// The same with the solve of each run given (lp_permutation_variability
// solves by problem type through the optimizers' internal bodies).
int lp_permutation_variability_with(klvenv *env, klvlp *lp, double *variability_out,
                                    int (*solve)(klvenv *env, klvlp *lp));
