// The general-constraint store of a problem's data (constraints of kinds 6 to
// 26 with their names, by kind) and the older indicator list.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;

struct gc_kind_slot {
  int64_t count;
  void **records;  // owned records of this kind
  nameset *names;  // owned
};

struct gc_store {
  int nkinds;
  gc_kind_slot *slots;  // owned, nkinds entries
};

struct gc_indicator_list {
  int count;
  void *records;  // owned
  nameset *names; // owned
};

void gc_store_free(klvenv *env, gc_store **holder);
void gc_indicators_free(klvenv *env, gc_indicator_list **holder);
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
};
int gc_num_indicators(klvenv *env, const klvlp *lp);
// The view points into the store; 0, or 1200 for an index outside the store.
int gc_indicator_get(klvenv *env, const klvlp *lp, int index, gc_indicator_view *out);

// Slacks of the linear parts of indicator constraints begin..end at the
// vector x (one value per column), or at the present solution when x is null.
int gc_get_indicator_slacks(klvenv *env, klvlp *lp, const double *x, double *slack, int begin,
                            int end);
