// Reading a problem back in the user's terms: its data (counts, vectors,
// matrix rows and columns, coefficients, names, basis and norms, counters),
// the texts of solution statuses, the present solution, the integer and
// solution-pool quality getters, and the problem statistics.
//
// Conventions shared by the getters:
// - values are unscaled while the problem is held scaled; row duals and
//   reduced costs carry the sign of the user's objective sense; a 'G' row's
//   slack is rhs minus activity and a ranged row's activity minus rhs;
// - a range begin..end (inclusive) is checked with range_check under the
//   operation's exported name (1205/1206 printed, 1200 returned); end < begin
//   is an empty range that succeeds and writes nothing; element k of an
//   output belongs to item begin + k;
// - buffers of unknown size take their space and return a surplus (space
//   minus the space needed); a negative surplus returns 1207 with only what
//   fits stored; space 0 is a size query;
// - most getters bring the problem up to date first (problem_check) and so
//   may merge pending additions.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// ---------------------------------------------------------------- problem data (lpquery.cpp)

// Entries whose row has a non-zero flag (one int per row); -1 when bringing
// the problem up to date fails.
int64_t lp_get_numrownz(klvenv *env, klvlp *lp, const int *rowflags);

// Vectors of a range; the problem is brought up to date and the range checked
// under the names "KLVgetobj", "KLVgetrhs", ...
int lp_get_obj(klvenv *env, klvlp *lp, double *obj, int begin, int end);
int lp_get_rhs(klvenv *env, klvlp *lp, double *rhs, int begin, int end);
int lp_get_sense(klvenv *env, klvlp *lp, char *sense, int begin, int end);
int lp_get_lb(klvenv *env, klvlp *lp, double *lb, int begin, int end);
int lp_get_ub(klvenv *env, klvlp *lp, double *ub, int begin, int end);
// Range values as stored (0 without range values); the caller checks the
// environment and the range.
int lp_get_rngval(klvenv *env, klvlp *lp, double *rngval, int begin, int end);
int lp_get_objoffset(klvenv *env, klvlp *lp, double *offset);

// Matrix columns and rows of a range already checked by the caller.
int lp_get_cols(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *cmatbeg, int *cmatind,
                double *cmatval, int64_t cmatspace, int64_t *surplus, int begin, int end);
int lp_get_rows(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *rmatbeg, int *rmatind,
                double *rmatval, int64_t rmatspace, int64_t *surplus, int begin, int end);
// i -1: objective (j -1 the objective constant); j -1: rhs; j -2: range value.
int lp_get_coef(klvenv *env, klvlp *lp, int i, int j, double *value);

// Names (UTF-8).
int lp_get_probname(klvenv *env, klvlp *lp, char *buf, int64_t bufspace, int64_t *surplus);
int lp_get_objname(klvenv *env, klvlp *lp, char *buf, int64_t bufspace, int64_t *surplus);
int lp_get_colname(klvenv *env, klvlp *lp, char **names, char *store, int64_t storespace,
                   int64_t *surplus, int begin, int end);
int lp_get_rowname(klvenv *env, klvlp *lp, char **names, char *store, int64_t storespace,
                   int64_t *surplus, int begin, int end);
int lp_get_colindex(klvenv *env, klvlp *lp, const char *name, int *index);
int lp_get_rowindex(klvenv *env, klvlp *lp, const char *name, int *index);

// Basis and norms.
int lp_get_base(klvenv *env, klvlp *lp, int *cstat, int *rstat);
int lp_get_basednorms(klvenv *env, klvlp *lp, int *cstat, int *rstat, double *dnorm);
int lp_get_dnorms(klvenv *env, klvlp *lp, double *norm, int *head, int *len);
int lp_get_pnorms(klvenv *env, klvlp *lp, double *cnorm, double *rnorm, int *len);
int lp_can_get_base(klvenv *env, klvlp *lp, int *status);

// Counters of the simplex state; the status (optional) receives 0 or the error.
int64_t lp_get_itcnt(klvenv *env, klvlp *lp, int *status);
int64_t lp_get_baritcnt(klvenv *env, klvlp *lp, int *status);
int64_t lp_get_phase1cnt(klvenv *env, klvlp *lp, int *status);
int lp_get_psbcnt(klvenv *env, klvlp *lp, int *status);
int lp_get_dsbcnt(klvenv *env, klvlp *lp, int *status);
// Counters of the present solution read without further conditions (sifting)
// or with a simplex or barrier solution (crossover); which: 0 sifting
// iterations, 1 sifting phase-I, 2..5 crossover primal pushes, primal
// exchanges, dual pushes, dual exchanges.
int64_t lp_get_splx_counter(klvenv *env, klvlp *lp, int which, int *status);

int lp_get_ijdiv(klvenv *env, klvlp *lp, int *idiv, int *jdiv);
int lp_get_grad(klvenv *env, klvlp *lp, int j, int *head, double *y);

// ---------------------------------------------------------------- status texts (lpstatstr.cpp)

// The long (at most 54 characters) or short (at most 27) text of a solution
// status copied into a buffer of at least 55 bytes; for a code without a text
// "Unknown status value" (short: "Unknown stat value") and null.
char *lp_stat_string(int code, char *buffer);
char *lp_stat_string_short(int code, char *buffer);

// ---------------------------------------------------------------- solution (lpsoln.cpp)

// The present solution of a resolved, up-to-date problem that holds one, in
// user terms; every output optional.
int lp_read_solution(klvenv *env, klvlp *lp, int *stat, double *objval, double *x, double *pi,
                     double *slack, double *dj, int row_begin, int row_end, int col_begin,
                     int col_end);
int lp_solution(klvenv *env, klvlp *lp, int *stat, double *objval, double *x, double *pi,
                double *slack, double *dj);
int lp_get_objval(klvenv *env, klvlp *lp, double *objval);
int lp_get_x(klvenv *env, klvlp *lp, double *x, int begin, int end);
int lp_get_pi(klvenv *env, klvlp *lp, double *pi, int begin, int end);
int lp_get_slack(klvenv *env, klvlp *lp, double *slack, int begin, int end);
int lp_get_dj(klvenv *env, klvlp *lp, double *dj, int begin, int end);
int lp_solninfo(klvenv *env, klvlp *lp, int *method, int *soltype, int *pfeas, int *dfeas);
int lp_get_method(klvenv *env, klvlp *lp, int *status);
int lp_get_ax(klvenv *env, klvlp *lp, double *ax, int begin, int end);
// x: null (the present solution) or one value per structural column.
int lp_get_rowinfeas(klvenv *env, klvlp *lp, const double *x, double *infeas, int begin, int end);
int lp_get_colinfeas(klvenv *env, klvlp *lp, const double *x, double *infeas, int begin, int end);
int lp_get_qconstr_dslack(klvenv *env, klvlp *lp, int q, int *nz, int *ind, double *val,
                          int space, int *surplus);
// Row slacks (rhs minus activity; ranged rows activity minus rhs) of all rows
// for one value per structural column, in user terms, into a caller's array.
int lp_slacks_of_x(klvenv *env, klvlp *lp, const double *x, double *slack);

// ---------------------------------------------------------------- quality getters

// The index (column j, row -i-1 where a row part and a column part are
// joined) of a largest-value measure (quality.cpp).
int lp_get_int_quality(klvenv *env, klvlp *lp, int *out, int code, const double *x);
// Both kinds for a pool member (soln -1: the present solution) (lpintqual.cpp).
int lp_get_solnpool_dbl_quality(klvenv *env, klvlp *lp, int soln, double *out, int code);
int lp_get_solnpool_int_quality(klvenv *env, klvlp *lp, int soln, int *out, int code);

// ---------------------------------------------------------------- statistics (lpstats.cpp)

// Counts and ranges of KLVEgetprobstats; the array positions are the
// operation's argument numbers 3..86 (counts in ints64 as counted, ranges in
// dbl); lp_stats_is_double tells which.
struct lp_prob_stats {
  int64_t count[87];
  double value[87];
  int valid_from;  // first argument holding a result: 3 all, 66 only 66..86, 87 none
};
bool lp_stats_is_double(int arg);
// 0; 1 when bringing the problem up to date fails (reported) or the indicator
// ranges cannot be gathered (silent).
int lp_get_prob_stats(klvenv *env, klvlp *lp, lp_prob_stats *out);
// Histogram of the nonzero counts of rows ('r', columns + 1 entries) or
// columns ('c', rows + 1 entries), fixed columns left out; 0, or 1 on failure
// (only the problem check's error reported).
int lp_get_hist(klvenv *env, klvlp *lp, int key, int *hist);
