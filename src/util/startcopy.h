// Start, basis and norm copies: fill a problem's warm-start record from caller
// arrays or from another problem.
//
// Stored values follow the problem's storage convention: on a scaled problem a
// column value is multiplied by its column factor, a slack divided by its row
// factor, a row dual multiplied by its row factor and a reduced cost divided
// by its column factor; then the slack of a 'G' row is negated, and on a
// maximization problem every dual value is negated.
//
// Row and column counts are those of the problem's stored data; the arrays of
// the record are sized by the capacities.
#pragma once

struct klvenv;
struct klvlp;

// Change notice issued by basis_copy_start_data on success.
enum : int {
  STARTCOPY_NOTIFY_COPY = 0,     // LPCHG_STARTCOPY: API, readers, most internal users
  STARTCOPY_NOTIFY_INSTALL = 1,  // LPCHG_STARTINSTALL: postsolve and the pivot operations
  STARTCOPY_NOTIFY_NONE = 2,     // no notice: MIP-start processing
};

// Replaces the problem's start by the given data; every array may be null.
// 1004 unless both statuses, the column values or the row duals are given.
// A missing slack (reduced-cost) array is computed from the column values
// (row duals).  With data checking on the statuses and values are checked.
int basis_copy_start_data(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                          const double *x, const double *slack, const double *dj,
                          const double *pi, int notify);
// Core of KLVcopystart: brings the problem up to date, mirrors the column
// values and row duals into an active presolved problem, then copies.
int basis_copy_start(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                     const double *x, const double *slack, const double *dj, const double *pi);
// Core of KLVcopybase.
int basis_copy_base(klvenv *env, klvlp *lp, const int *cstat, const int *rstat);
// Core of KLVcopybasednorms: the basis, then one dual norm per row with the
// basis heads derived from the statuses (basic columns by index, then basic
// rows as -i-1).  1262 when the basis has not exactly one basic entry per row.
int basis_copy_base_dnorms(klvenv *env, klvlp *lp, const int *cstat, const int *rstat,
                           const double *norms);
// Core of KLVcopydnorms: n dual norms with their heads (n at most the rows).
int basis_copy_dnorms(klvenv *env, klvlp *lp, const double *norms, const int *heads, int n);
// Core of KLVcopypnorms: n column norms (n at most the columns) and one norm per row.
int basis_copy_pnorms(klvenv *env, klvlp *lp, const double *cnorms, const double *rnorms, int n);
// Copies the source's whole start into the target (equal dimensions), from
// the source's scaling to the target's.
int basis_copy_start_from(klvenv *env, klvlp *source, klvlp *target);
