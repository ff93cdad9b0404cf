// Dynamic rows of the dual simplex.
//
// Taking rows out needs the disabled-row machinery of the problem data
// (splx_disable_rows_apply, splx_disable_rows_add, splx_enable_rows), which
// is declared weak: while it is absent, dynamic rows stay inactive and the
// dual simplex works on every row.
#include "simplex/dynrows.h"

#include "env/mem.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "simplex/dual.h"

int splx_disable_rows_apply(klvenv *env, klvlp *lp);
int splx_disable_rows_add(klvenv *env, klvlp *lp, int count, const int *positions);
int splx_enable_rows(klvenv *env, klvlp *lp, int count, const int *positions,
                     const double *values);
#pragma weak splx_disable_rows_apply
#pragma weak splx_disable_rows_add
#pragma weak splx_enable_rows

int dynrows_start(klvenv *env, klvlp *lp) {
  if (!lp->dual_work) return 0;
  const int p = param_int(env, KLV_PARAM_DYNAMICROWS);
  if (p == 0) return 0;
  const int m = lp->data->nrows, n = lp->data->ncols;
  if (p == -1 && !(m >= 256 && n < 0.5 * m)) return 0;
  // Without the disabled-row machinery no row can be taken out.
  if (!splx_disable_rows_apply || !splx_disable_rows_add || !splx_enable_rows) return 0;
  return 0;
}

int dynrows_is_active(const klvlp *lp) {
  return lp && lp->dual_work && lp->dual_work->dynrows && lp->dual_work->dynrows->state == 1;
}

void dynrows_end(klvenv *, klvlp *lp) {
  if (lp && lp->dual_work && lp->dual_work->dynrows) lp->dual_work->dynrows->state = 4;
}

void dynrows_free(klvenv *env, klvlp *lp) {
  if (lp && lp->dual_work) env_free_and_null(env, lp->dual_work->dynrows);
}

int dynrows_remove(klvenv *, klvlp *, int *count) {
  if (count) *count = 0;
  return 0;
}
void dynrows_note_changes(klvlp *, int, const int *) {}
int dynrows_on_phase_change(klvenv *, klvlp *) { return 0; }
int dynrows_add_when_stuck(klvenv *, klvlp *, int *added) {
  if (added) *added = 0;
  return 0;
}
int dynrows_update(klvenv *, klvlp *) { return 0; }
