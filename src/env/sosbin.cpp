// Tests on the special ordered sets of a problem.
#include "env/sosbin.h"

#include <cstdint>

#include "env/detclock.h"
#include "lp/lp.h"
#include "mip/mipext.h"

int sos_has_binary_sos1(const klvlp *lp, detclock *clock) {
  if (!lp || !lp->data || !lp->data->sos) return 0;
  const lp_data *d = lp->data;
  const sos_store *sos = d->sos;
  const char *ctype = d->ctype;
  uint64_t work = 0;
  int found = 0;
  for (int s = 0; s < sos->count && !found; s++) {
    if (sos->types[s] == '1') {
      int64_t p = sos->begins[s], end = sos->begins[s + 1];
      // A member that names no column counts as not binary.
      for (; p < end; p++) {
        work += 2;
        int j = sos->members[p];
        if (!ctype || j < 0 || j >= d->ncols || ctype[j] != 'B') break;
      }
      if (p >= end) found = 1;
    }
    if (!found) work += 2;
  }
  detclock_charge(clock, work);
  return found;
}
