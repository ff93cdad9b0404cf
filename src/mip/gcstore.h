// The general-constraint store of a problem's data (constraints of kinds 6 to
// 26 with their names, by kind) and the older indicator list.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;
struct klvchannel;

// Kinds held in the store (the others are the problem's own objects).
enum : int { GC_KIND_INDICATOR = 6, GC_KIND_PWL = 9, GC_KIND_SLOTS = 27 };

// One general constraint: its kind object (one block owned by the entry) and
// the heads of its three term-list chains (index lists, linear expressions,
// linear rows); the term lists live inside the kind object.
struct gc_entry {
  void *object;
  void *lists[3];
};

struct gc_kind_slot {
  int count;
  int capacity;
  gc_entry **entries;  // owned, index order
  int lin_count;
  int lin_done;
  nameset *names;  // owned; when present one name per entry
};

struct gc_store {
  int linearized;
  int reduce;
  int lin_cols;
  int lin_rows;
  int lin_qcs;
  int lin_sos;
  int64_t total;  // entries of all kinds
  int nslots;
  gc_kind_slot *slots;  // owned, nslots entries indexed by kind
  int *colmap;          // owned pending column renumbering
  int colmap_cap;
  int colmap_len;  // -1 when no renumbering is pending
  int ncnt;
  int64_t *refcount;     // owned, with indrefcount in the same block
  int64_t *indrefcount;
};

// Kind object of an indicator constraint (kind 6): one block holding the
// record and its term arrays.
struct gc_indicator {
  int indcol;  // -1 when there is none
  int nz;
  int *ind;
  double *val;
  double rhs;
  char sense;  // 'L', 'G' or 'E'
  double aux_value;
  int work_index;
  int work_flags;
  int complemented;
  int type;  // 1, 2 or 3
};

// Kind object of a piecewise-linear constraint y = f(x) (kind 9): one block
// holding the record and its normalized point list (x non-decreasing, -1e20
// and 1e20 for the ends; slope to the right of each point, or the jump at a
// repeated x).
struct gc_pwl {
  int ycol;
  int xcol;
  int slopeform;
  int capacity;
  int npoints;
  double *px;
  double *py;
  int capacity2;
  int npoints2;
  double *pslope;
  int nseg;
  double ymin;
  double ymax;
};

// The older indicator list of a problem's data: entry k states that when the
// indicator column takes its active value, the bounded column satisfies the
// entry's sense and right-hand side.  The per-entry arrays hold `capacity`
// entries, of which the first `count` are in use; the list owns every array.
struct gc_indicator_list {
  int count;
  int capacity;
  char *sense;       // 'L' (at most rhs), 'E' or 'G' (at least rhs)
  double *rhs;
  int *indcol;       // indicator column, -1 when there is none
  int *boundcol;     // bounded column
  int *linkrow;      // row that linearizes the entry with a big-M coefficient, or -1
  int *entry_state;  // 1 active at 1, -1 active at 0 (the sign says which; a
                     // magnitude of 2 or 3 is the converse or both directions),
                     // 4 forced, 5 dropped
  nameset *names;    // may be null; default letter 'i'
  int from_user;     // 1 for a list made by gc_indlist_create
  int *applied;      // may be null: nonzero once the entry no longer needs applying
  int *byind_begin;  // index by indicator column: columns + 2 starts ...
  int *byind_list;   // ... into count entry numbers
  int *bybound_begin;  // index by bounded column, the same layout
  int *bybound_list;
  double *viol_scale;  // may be null
};

// Status of an append to a list that is full.
enum : int { GC_INDLIST_FULL = 9016 };

void gc_store_free(klvenv *env, gc_store **holder);
// An empty list with room for capacity entries (from_user 1); 1001 when an
// allocation fails (nothing is left allocated and *out is null).
int gc_indlist_create(klvenv *env, int capacity, gc_indicator_list **out);
// Appends one entry (state -1 when complemented, else 1); GC_INDLIST_FULL
// when the list is full, 1003 for a sense other than 'L', 'E', 'G'.  A name
// creates the name set at the first named entry, with default names for the
// entries before it; once the set exists an entry without a name gets a
// default name.  A failure of the names is returned with the entry kept.
int gc_indlist_append(klvenv *env, gc_indicator_list *list, int indcol, int boundcol,
                      int complemented, char sense, double rhs, int linkrow, const char *name);
// Frees the list with every array and its name set; nulls the holder.
void gc_indlist_free(klvenv *env, gc_indicator_list **holder);
// Whether the indicator constraints counted by gc_num_indicators have names.
int gc_indicator_has_names(const klvlp *lp);
int64_t gc_num_constraints(klvenv *env, const klvlp *lp);
// Core of KLVaddindconstraints: appends indicator constraints (kind 6);
// constraint k has the linear entries linbeg[k] .. linbeg[k+1]-1 (the last
// up to nzcnt-1); type, complemented and names may be null.
int gc_add_indicators(klvenv *env, klvlp *lp, int count, const int *type, const int *indvar,
                      const int *complemented, int64_t nzcnt, const double *rhs,
                      const char *sense, const int64_t *linbeg, const int *linind,
                      const double *linval, const char *const *names);
// Treats the coefficients of magnitude below eps of every general constraint as 0.
void gc_drop_small_coefs(klvenv *env, klvlp *lp, gc_store *store, double eps);
// Number of objects of a kind: 1 and 2 columns, 3 rows, 4 quadratic
// constraints, 5 SOS, 6 and up the count kept per kind in the store.
int64_t gc_count_by_kind(klvenv *env, const klvlp *lp, const gc_store *store, int kind);
// Indicator constraints: their number; one of them (with space 0 the surplus
// receives minus its linear nonzero count); the smallest and largest absolute
// nonzero linear coefficient and right-hand side over all of them (index -1
// when none; 0, 1001 or a reading error); piecewise-linear constraints.
int gc_num_indicators(klvenv *env, const klvlp *lp);
int gc_read_indicator(klvenv *env, klvlp *lp, int *indvar, int *complemented, int *nzcnt,
                      double *rhs, char *sense, int *linind, double *linval, int space,
                      int *surplus, int index);
int gc_indicator_ranges(klvenv *env, klvlp *lp, double *coef_min, int *coef_min_index,
                        double *coef_max, int *coef_max_index, double *rhs_min,
                        int *rhs_min_index, double *rhs_max, int *rhs_max_index);
int gc_num_pwl(klvenv *env, const klvlp *lp);
// Adds one piecewise-linear constraint y = f(x) through the breakpoints
// (x[k], y[k]) with the slopes before the first and after the last one; 1213
// for fewer than 1 breakpoint or an ill-defined function, 1200 for a column
// outside the problem, 1650 for a slope at or beyond 1e20 in magnitude.
int gc_add_pwl(klvenv *env, klvlp *lp, int ycol, int xcol, double preslope, double postslope,
               int nbreaks, const double *x, const double *y, const char *name);
// The extended add: with nvals equal to nbreaks, vals are the function
// values and (d1, d2) the end slopes; otherwise vals are nbreaks + 1 slopes
// (before the first breakpoint, between breakpoints or the jump at two equal
// ones, after the last) and (d1, d2) a point of the function.  nbreaks 0 is
// the line of slope vals[0] through (d1, d2).  1200, 1650 for d1 or d2 at or
// beyond 1e20, 1213 for an ill-defined function or the point on a jump.
int gc_add_pwl_ext(klvenv *env, klvlp *lp, int ycol, int nbreaks, const double *x, int nvals,
                   const double *vals, double d1, double d2, int xcol, const char *name);
// y = |x| as one breakpoint (0, 0) with slopes -1 and 1.
int gc_add_abs(klvenv *env, klvlp *lp, int ycol, int xcol, const char *name);
// Names of the piecewise-linear constraints: whether they have a name set;
// name `which` (1219 without names, 1200 after the range message); the index
// of a name (-1 and 1210 when it is not there).
int gc_pwl_has_names(const klvlp *lp);
int gc_pwl_name(klvenv *env, klvlp *lp, char *buf, int64_t size, int64_t *surplus, int which);
int gc_pwl_index(klvenv *env, klvlp *lp, const char *name, int *index);
// Deletion of general constraints of a kind (3 rows, 5 SOS, 6 and up the
// store's; quadratic constraints answer 1811).  The api form refuses a kind
// outside 1..26 (1003) and accepts an empty range; the range is checked with
// the range message of "KLVdelgconstrs" (1200, also without a store).  The
// set form deletes the entries whose flag is nonzero and writes each kept
// entry's new index and -1 for a deleted one into the flags.  The store is
// freed with its last entry.
int gc_delete_range_api(klvenv *env, klvlp *lp, int kind, int begin, int end);
int gc_delete_range(klvenv *env, klvlp *lp, int kind, int begin, int end);
void gc_delete_range_core(klvenv *env, klvlp *lp, int kind, int begin, int end);
int gc_delete_set(klvenv *env, klvlp *lp, int kind, int *flags);
// Display of the piecewise-linear constraints begin..end (those whose names
// match the pattern when one is given) in LP form under the heading "Pwl",
// with a notice when there are none or none match; failures are returned
// unreported.  Written with the LP writer's primitives.
int gc_write_pwl_lp(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end, const char *pattern);
// The same for the indicator constraints of the store (no heading).
int gc_write_indicators_lp(klvenv *env, klvlp *lp, klvchannel *ch, int begin, int end,
                           const char *pattern);
// Piecewise-linear constraint i as breakpoints and end slopes: the arrays
// point into the store; an end without a point at infinity has the slope
// 1e20.  Nothing is set for an index outside the store.
void gc_pwl_view(klvenv *env, const klvlp *lp, int i, int *ycol, int *xcol, double *preslope,
                 double *postslope, int *nbreaks, const double **x, const double **y);
// One indicator constraint with every attribute (the file readers' add):
// 1003 for a negative count, a sense other than 'L', 'G', 'E' or a null
// array, 1216 for a type other than 1, 2, 3, 1200 for a column outside the
// problem.
int gc_add_indicator(klvenv *env, klvlp *lp, int indvar, int complemented, int nzcnt, char sense,
                     double rhs, double aux_value, const int *linind, const double *linval,
                     int type, const char *name);
// Name array of the constraints of a kind held in the store (null without
// names), and the kind's entry count.
char **gc_kind_names(const gc_store *store, int kind);
nameset *gc_slot_names(const gc_store *store, int kind);
int gc_indicator_count(const gc_store *store);
int gc_get_pwl(klvenv *env, klvlp *lp, int index, int *resvar, int *argvar, double *preslope,
               double *postslope, int *nbreaks, double *xval, double *yval, int space,
               int *surplus);
// Renumbering after deletions.  The range forms take inclusive ranges; the
// status forms an array with -1 for a deleted item and the new index of a kept one.
void gc_store_del_cols(klvenv *env, klvlp *lp, int begin, int end);
int gc_store_del_setcols(klvenv *env, klvlp *lp, const int *status);
// After columns were appended: applies a pending renumbering of the store.
void gc_store_note_new_cols(klvenv *env, klvlp *lp);
// Row references inside the range become -1, later ones move down.
void gc_indlist_del_rows(gc_indicator_list *list, int begin, int end);
// Every row reference that is not negative takes its status entry.
void gc_indlist_del_setrows(gc_indicator_list *list, const int *status);

// Indicator constraints as the quality measures read them (general-constraint
// code), in the order of the problem's store.
struct gc_indicator_view {
  int indvar;        // indicator variable; negative when there is none
  int complemented;  // the constraint is active when the indicator variable is 0
  int type;          // bit 0 the implication (KLV_INDICATOR_IF), bit 1 its converse
  char sense;        // 'L', 'E' or 'G'
  double rhs;
  int nzcnt;  // linear part
  const int *ind;
  const double *val;
  double aux_value;  // the value stored with the constraint (kept by copies and files)
};
int gc_num_indicators(klvenv *env, const klvlp *lp);
// The view points into the store; 0, or 1200 for an index outside the store.
int gc_indicator_get(klvenv *env, const klvlp *lp, int index, gc_indicator_view *out);

// Slacks of the linear parts of indicator constraints begin..end at the
// vector x (one value per column), or at the present solution when x is null.
int gc_get_indicator_slacks(klvenv *env, klvlp *lp, const double *x, double *slack, int begin,
                            int end);

// The problem the file writers write: the problem itself, or, when its store
// holds general constraints or it is a mixed-integer problem with
// semi-continuous or semi-integer columns, a full clone in which every
// general constraint of a kind other than indicators and piecewise-linear
// constraints is replaced by its linearization (with presolve switched off
// meanwhile); semi-continuous columns, indicators and piecewise-linear
// constraints stay as they are.  On failure *out is null and the status of
// the check, the clone or the linearization is returned (1811 while the
// linearization of such kinds is not linked in).  The _free form frees a
// clone and leaves the problem itself alone.
int gc_problem_for_writing(klvenv *env, klvlp *lp, klvlp **out);
void gc_problem_for_writing_free(klvenv *env, klvlp *lp, klvlp **written);

// Linearization of a problem's general constraints (and, without the keep
// bits, of its semi-continuous columns), run on a private copy; options are
// two words handed on to the indicator reformulation.  Provided by the
// general-constraint linearization code.
enum : int { GC_LINEARIZE_KEEP_INDICATORS = 1, GC_LINEARIZE_KEEP_PWL = 2 };
int gc_linearize_all(klvenv *env, klvlp *lp, int mode, const uint64_t options[2]);
