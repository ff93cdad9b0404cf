// Column views of a problem's working matrix.  See svec.h.
#include "lp/lp.h"
#include "util/svec.h"

// ---------------------------------------------------------------------------
// Column views of a problem.

namespace {
// Fills the view and tells whether column j is stored in the matrix.
bool column_view(const lp_data *d, int j, svec_packed *out) {
  if (j < d->ncols_rng) {
    int64_t begin = d->matbeg[j];
    out->len = (int)(d->matend[j] - begin);
    out->ind = d->matind + begin;
    out->val = d->matval + begin;
    return true;
  }
  out->len = 1;
  out->ind = d->slack_row + (j - d->ncols_rng);
  out->val = d->slack_val + (j - d->ncols_rng);
  return false;
}
}  // namespace

void lp_column_view(const klvlp *lp, int j, svec_packed *out) { column_view(lp->data, j, out); }

void lp_columns_neg_combine(const klvlp *lp, svec_packed *out, const svec_packed *in, int *mark,
                            detclock *clock) {
  const lp_data *d = lp->data;
  svec_columns_neg_combine(out, in, mark, clock,
                           [d](int j, svec_packed *view) { return column_view(d, j, view); });
}
