// The problem type derived from the data a problem holds, and the cached
// structure class of a continuous, unscaled LP.
#include "env/detclock.h"
#include "lp/lp.h"
#include "util/cache.h"

void lp_set_type_from_data(klvlp *lp) {
  if (!lp_is_valid(lp)) return;
  const lp_data *d = lp->data;
  const lp_pending *p = d->pending;
  bool mip = d->ctype || (p && !p->empty && p->ctype);
  bool qcp = lp->qcp != nullptr;
  bool qp = lp->qp != nullptr;
  if (mip)
    lp->probtype = qcp ? LPTYPE_MIQCP : qp ? LPTYPE_MIQP : LPTYPE_MILP;
  else
    lp->probtype = qcp ? LPTYPE_QCP : qp ? LPTYPE_QP : LPTYPE_LP;
}

namespace {

// Structure classes.
enum : int {
  STRUCT_GENERAL = 0,
  STRUCT_UNIT_EQ = 1,       // 'E' rows, rhs in {0, +-1} with both kinds, entries +-1
  STRUCT_UNIT_EQ_ZERO = 2,  // 'E' rows, rhs 0, entries +-1
  STRUCT_COLS_2 = 3,        // every column at most 2 entries
  STRUCT_COLS_3 = 4,        // largest column 3 entries
  STRUCT_UNIT_EQ_4 = 5,     // as 1, columns of 4 entries and one common count
};

// Classes 1, 2 and 5, or -1 when the rows or values do not qualify.
int unit_equality_class(const lp_data *d) {
  if (d->nrows < 1) return -1;
  int unit_rows = 0;
  bool zero_row = false;
  for (int i = 0; i < d->nrows; i++) {
    double b = d->rhs[i];
    if (d->sense[i] != 'E' || (b != 0.0 && b != 1.0 && b != -1.0)) return -1;
    if (b == 0.0)
      zero_row = true;
    else
      unit_rows++;
  }
  if (!zero_row) return -1;
  bool four = false;
  int common = 0;
  for (int j = 0; j < d->ncols; j++) {
    int64_t beg = d->matbeg[j];
    int64_t end = d->matend ? d->matend[j] : beg + d->matcnt[j];
    for (int64_t p = beg; p < end; p++)
      if (d->matval[p] != 1.0 && d->matval[p] != -1.0) return -1;
    int n = (int)(end - beg);
    if (n == 4) {
      four = true;
    } else if (common >= 0) {
      if (common == 0)
        common = n;
      else if (n != common)
        common = -1;
    }
  }
  if (four) {
    if (unit_rows == 0) return STRUCT_UNIT_EQ_ZERO;
    return common == unit_rows ? STRUCT_UNIT_EQ_4 : STRUCT_UNIT_EQ;
  }
  return unit_rows > 0 ? STRUCT_UNIT_EQ : STRUCT_UNIT_EQ_ZERO;
}

}  // namespace

void lp_classify_structure(klvlp *lp) {
  if (!lp_is_valid(lp)) return;
  lp_data *d = lp->data;
  if (d->struct_class != -1) return;
  d->struct_class = STRUCT_GENERAL;
  if (d->ctype || lp->node_link || lp->qp || lp->qcp || d->scale_mode == 0 || d->scale_mode == 1)
    return;
  int c = unit_equality_class(d);
  if (c >= 0) {
    d->struct_class = c;
    return;
  }
  int longest = 0;
  for (int j = 0; j < d->ncols && longest <= 3; j++)
    if (d->matcnt[j] > longest) longest = d->matcnt[j];
  if (longest > 3)
    d->struct_class = STRUCT_GENERAL;
  else
    d->struct_class = longest == 3 ? STRUCT_COLS_3 : STRUCT_COLS_2;
}
