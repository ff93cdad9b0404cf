// Pending-addition caches: columns, rows, coefficients and quadratic objective
// terms added to a problem that cannot take them in place wait in the
// problem's `lp_pending` record and are merged in one pass (cache_flush).
// The problem's counts include pending items.  Pending column k is problem
// column col_base + k, pending row k is problem row row_base + k.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;
struct detclock;

// Coefficient modes.
enum : int { CACHE_COEF_NONE = 0, CACHE_COEF_ROWS = 1, CACHE_COEF_COLS = 2, CACHE_COEF_TRIPLETS = 3 };

struct lp_pending {
  int col_base;
  int row_base;
  int64_t nz_base;
  int empty;  // 1: nothing pending; the bases are re-read at the next addition
  // Columns.
  int ncols;
  int colcap;
  double *obj;
  double *lb;
  double *ub;
  char *ctype;
  nameset *colnames;
  // Rows.
  int nrows;
  int rowcap;
  double *rhs;
  char *sense;
  double *rngval;
  nameset *rownames;
  // Coefficients.
  int coef_mode;
  int first_vec;  // problem index of the first vector of a row or column block; -1 none
  int vecs_added;
  int64_t nnz;
  int64_t nzcap;
  int *trip_row;
  int *trip_col;
  int nvec;
  int veccap;
  int64_t *vecbeg;
  int *vecind;
  double *val;
  // Quadratic objective terms (symmetric form).
  int64_t nqterms;
  int64_t qcap;
  int *qrow;
  int *qcol;
  double *qval;
};

int cache_create(klvenv *env, lp_pending **slot, int col_base, int row_base);
void cache_destroy(klvenv *env, lp_pending **slot);
void cache_reset(klvenv *env, lp_pending *rec);
lp_pending *cache_get(klvenv *env, const klvlp *lp);

int cache_new_cols(klvenv *env, klvlp *lp, int n, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names);
int cache_new_rows(klvenv *env, klvlp *lp, int n, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names);
int cache_new_nzs(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                  const double *vals);
// Coefficients of consecutive pending columns (rows) from `first` on; vector j
// holds begins[j] .. begins[j+1]-1, the last one up to nzend-1.
int cache_new_col_coefs(klvenv *env, klvlp *lp, int first, int k, int64_t nzend,
                        const int64_t *begins, const int *rows, const double *vals);
int cache_new_row_coefs(klvenv *env, klvlp *lp, int first, int k, int64_t nzend,
                        const int64_t *begins, const int *cols, const double *vals);
int cache_to_triplets(klvenv *env, lp_pending *rec);
int cache_new_qterms(klvenv *env, klvlp *lp, int64_t count, const int *rows, const int *cols,
                     const double *vals);

// Merges everything pending into the problem, with change notices when
// notify is set.  The merge is all or nothing: after a failure the problem's
// stored data are as before and the pending items stay pending (items whose
// indices can never be merged are dropped; the status then is
// KLVERR_INDEX_RANGE).
int cache_flush(klvenv *env, klvlp *lp, int notify);
int cache_needs_flush(const lp_pending *rec);

// Setters of pending items (problem indices); a null record is ignored.
double cache_set_bounds(lp_pending *rec, int col, int which, double value);
void cache_set_obj(lp_pending *rec, int col, double value);
int cache_set_ctype(klvenv *env, lp_pending *rec, int col, int type);
void cache_set_rhs(lp_pending *rec, int row, double value);
void cache_set_rngval(lp_pending *rec, int row, double value);
void cache_set_sense(lp_pending *rec, int row, int sense);
int cache_rename_cols(klvenv *env, klvlp *lp, lp_pending *rec, int ncols_stored,
                      const nameset *stored, int count, const int *indices,
                      const char *const *names);
int cache_rename_rows(klvenv *env, klvlp *lp, lp_pending *rec, int nrows_stored,
                      const nameset *stored, int count, const int *indices,
                      const char *const *names);
int cache_count_int(const lp_pending *rec, detclock *clock);
int cache_count_bin(const lp_pending *rec, detclock *clock);
int cache_count_semicont(const lp_pending *rec, detclock *clock);
int cache_count_semiint(const lp_pending *rec, detclock *clock);

// A mark of the record's fill state; restoring it takes back everything
// recorded since (columns, rows, their names and coefficients).  Used to undo
// a failed addition.
struct cache_mark {
  int empty;
  int ncols;
  int nrows;
  int colnames;  // names in the column name set, -1 without a set
  int rownames;
  int coef_mode;
  int first_vec;
  int vecs_added;
  int nvec;
  int64_t nnz;
  int64_t nqterms;
};
cache_mark cache_mark_take(const lp_pending *rec);
void cache_mark_restore(lp_pending *rec, const cache_mark &mark);
