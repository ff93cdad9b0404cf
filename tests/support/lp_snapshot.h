// The part of a comparable snapshot of a problem's stored data that every
// snapshot of the tests holds: dimensions, objective sense, the column and
// row vectors, and the columns with their entries sorted by row.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "lp/lp.h"

namespace kalvo_test {

// `Snapshot` has members of these names and types: int nrows, ncols,
// objsen; std::vector<double> obj, lb, ub, rhs, rng; std::string sense,
// ctype; std::vector<std::vector<std::pair<int, double>>> cols.
template <class Snapshot>
void copy_problem_arrays(const lp_data *d, Snapshot &s) {
  s.nrows = d->nrows;
  s.ncols = d->ncols;
  s.objsen = d->objsen;
  s.obj.assign(d->obj, d->obj + d->ncols);
  s.lb.assign(d->lb, d->lb + d->ncols);
  s.ub.assign(d->ub, d->ub + d->ncols);
  s.rhs.assign(d->rhs, d->rhs + d->nrows);
  if (d->rngval) s.rng.assign(d->rngval, d->rngval + d->nrows);
  s.sense.assign(d->sense, d->sense + d->nrows);
  if (d->ctype) s.ctype.assign(d->ctype, d->ctype + d->ncols);
  for (int j = 0; j < d->ncols; j++) {
    std::vector<std::pair<int, double>> c;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
      c.emplace_back(d->matind[p], d->matval[p]);
    std::sort(c.begin(), c.end());
    s.cols.push_back(c);
  }
}

}  // namespace kalvo_test
