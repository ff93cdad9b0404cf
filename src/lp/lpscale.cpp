// Dropping the scaling of a problem's data, and fitting the name sets to the
// stored rows and columns.
#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"

namespace {

bool infinite(double v) { return v >= LP_INFBOUND || v <= -LP_INFBOUND; }

// Stored values are the user's values with these factors applied: matrix
// entries a / (r c), objective c_j / c, bounds and column values times c,
// right-hand sides, ranges and row values divided by r, row duals times r,
// reduced costs divided by c.
void unscale_in_place(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  const double *r = d->rowscale_act, *c = d->colscale_act;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_rng; j++) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      if (i >= 0 && i < d->nrows) d->matval[k] *= r[i] * c[j];
    }
    work += (uint64_t)d->matcnt[j];
    d->obj[j] *= c[j];
    if (!infinite(d->lb[j])) d->lb[j] /= c[j];
    if (!infinite(d->ub[j])) d->ub[j] /= c[j];
    if (d->lb_aux && !infinite(d->lb_aux[j])) d->lb_aux[j] /= c[j];
    if (d->ub_aux && !infinite(d->ub_aux[j])) d->ub_aux[j] /= c[j];
  }
  for (int i = 0; i < d->nrows; i++) {
    if (!infinite(d->rhs[i])) d->rhs[i] *= r[i];
    if (d->rngval && !infinite(d->rngval[i])) d->rngval[i] *= r[i];
  }
  if (lp->qp) qp_unscale_q(lp, c, env_clock(env));
  if (lp->objscale) {
    d->objoffset *= lp->objscale->applied;
    lp->objscale->applied = 1.0;
  }
  if (lp_warmstart *ws = lp->warmstart) {
    int n = d->ncols, m = d->nrows;
    for (int j = 0; j < n; j++) {
      if (ws->x) ws->x[j] /= c[j];
      if (ws->dj) ws->dj[j] *= c[j];
    }
    for (int i = 0; i < m; i++) {
      if (ws->slack) ws->slack[i] *= r[i];
      if (ws->pi) ws->pi[i] /= r[i];
    }
  }
  detclock_charge(env_clock(env), 2 * work + 4 * (uint64_t)d->ncols_rng + 2 * (uint64_t)d->nrows);
}

int fit_names(klvenv *env, nameset **holder, int count, int capacity, int letter) {
  mem_allocator *a = env_allocator(env);
  if (!*holder) {
    int st = 0;
    *holder = nameset_create(a, capacity, (int64_t)capacity * 8, letter, 0, &st);
    if (!*holder) return st ? st : KLVERR_NO_MEMORY;
  }
  nameset *s = *holder;
  int have = nameset_count(s);
  if (have < count) return nameset_add(a, s, count - have, nullptr);
  if (have > count) nameset_truncate(s, count);
  return 0;
}

}  // namespace

void lp_drop_scaling(klvenv *env, klvlp *lp) {
  if (!lp || !lp->data) return;
  lp_data *d = lp->data;
  if (lp_is_scaled(lp)) {
    lp_discard_derived(env, lp, LPCHG_SCALING);
    unscale_in_place(env, lp);
  }
  d->rowscale_act = d->colscale_act = nullptr;
  env_free_and_null(env, d->rowscale);
  env_free_and_null(env, d->colscale);
  d->scale_mode = -1;
}

int lp_fit_rownames(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  return fit_names(env, &d->rownames, d->nrows, d->rowspace, 'c');
}

int lp_fit_colnames(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  return fit_names(env, &d->colnames, d->ncols, d->colspace, 'x');
}
