// Small services of the simplex records that the basis factorization uses:
// the variable-to-position map, artificial unit columns and the re-admission
// of rejected candidates.
#include <algorithm>

#include "env/mem.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/splx.h"

int basis_build_position_map(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head) return KLVERR_NO_PROBLEM;
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  int64_t n = (int64_t)d->colspace + 3 * (int64_t)d->nrows;
  if (!s->head_pos) {
    s->head_pos = env_alloc_array<int>(env, n);
    if (!s->head_pos) return KLVERR_NO_MEMORY;
  }
  for (int64_t j = 0; j < n; j++) s->head_pos[j] = -1;
  for (int i = 0; i < d->nrows; i++) {
    int v = s->head[i];
    if (v >= 0 && v < n) s->head_pos[v] = i;
  }
  detclock_charge(env_clock(env), (uint64_t)n + 2 * (uint64_t)d->nrows);
  return 0;
}

int splx_add_artificial(klvlp *lp, int row) {
  if (!lp_is_valid(lp)) return -1;
  lp_data *d = lp->data;
  if (row < 0 || row >= d->nrows || !d->slack_row || !d->slack_val) return -1;
  int slot = d->ncols_work - d->ncols_rng;
  if (slot < 0 || slot >= d->rowspace) return -1;
  d->slack_row[slot] = row;
  d->slack_val[slot] = 1.0;
  int j = d->ncols_work++;
  if (lp->splx && lp->splx->cstatus) lp->splx->cstatus[j] = 0;
  return j;
}

void splx_readmit_rejected(klvlp *lp, detclock *clock) {
  if (!lp_is_valid(lp)) return;
  uint64_t units = 0;
  if (splx_work *w = lp->splx_work; w && w->colmarks && w->col_marks_active) {
    // A re-admitted variable prices again: its signed costs (the primal
    // rule's and the dual record's) are refreshed from its status.
    const int n = std::min(lp->data->ncols_slk, w->ncolmarks);
    int readmitted = 0;
    for (int j = 0; j < n; j++)
      if (w->colmarks[j] == 33) {
        w->colmarks[j] = 0;
        if (lp->splx && lp->splx->cstatus) splx_refresh_signed_cost(lp, j);
        readmitted++;
      }
    units += (uint64_t)(n > 0 ? n : 0) + 3 * (uint64_t)readmitted;
  }
  if (dual_work *dw = lp->dual_work; dw && dw->dual_marks) {
    int m = lp->data->nrows;
    if (dw->rejected_count != 0) {
      for (int i = 0; i < m; i++)
        if (dw->dual_marks[i] == 33) dw->dual_marks[i] = 0;
      units += (uint64_t)(m > 0 ? m : 0);
      dw->rejected_count = 0;
    }
  }
  if (lp->price_primal) lp->price_primal->nrejected = lp->price_primal->rejected_len = 0;
  if (clock) detclock_charge(clock, units);
}
