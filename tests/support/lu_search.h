// One selecting search as the selecting factorization runs it, over a
// problem of the factor tests: the work set `set`, the listed columns
// `list` offered while it runs, the row priorities (none when empty), and
// what the search leaves behind.
#pragma once
#include <algorithm>
#include <vector>

#include "env/mem.h"
#include "factor/lu_fixture.h"

namespace kalvo_test {

struct select_search_options {
  int layout = 0;  // bit 0: extended values; bit 1: 32-bit offsets
  int restart_allowed = 0;
  int shrink = 0;  // lu_select_intake::shrink_list
  int wide = 0;
  int level_mode = 0;
  double level = 0.0;
  const double *var_prio = nullptr;
};

struct select_search_run {
  int status = 0;
  std::vector<int> set;   // the work set, cap + 1 slots
  std::vector<int> rows;  // row marks after the search
  std::vector<char> used;
  std::vector<int> pos;   // pivoted marks of the work-set slots
  std::vector<int> upos;  // work-set slot of each pivot
  lu_select_intake in{};
};

inline select_search_run run_select_search(lu_test::basis_problem &bp, std::vector<int> set,
                                           const std::vector<int> &list,
                                           const std::vector<double> &row_prio,
                                           const select_search_options &o = {}) {
  select_search_run r;
  const int m = bp.m;
  const int cap = std::max(m, (int)(1.5 * m));
  if (!bp.lp->factor) {
    EXPECT_EQ(lu_create_factor_layout(bp.env(), bp.lp, o.layout & 1, (o.layout >> 1) & 1), 0);
  }
  const int npos = (int)set.size();
  r.set = std::move(set);
  r.set.resize((size_t)cap + 1, -1);
  r.used.assign((size_t)bp.lp->data->ncols_work + 1, 0);
  for (int k = 0; k < npos; k++) r.used[(size_t)r.set[(size_t)k]] = 1;
  r.in.header = r.set.data();
  r.in.cap = cap;
  r.in.list[0] = list.empty() ? nullptr : list.data();
  r.in.count[0] = (int)list.size();
  r.in.used = r.used.data();
  r.in.want_floor = 100;
  r.in.restart_allowed = o.restart_allowed;
  r.in.shrink_list = o.shrink;
  r.in.wide = o.wide;
  r.in.level_mode = o.level_mode;
  r.in.level = o.level;
  int *block = nullptr, *rm = nullptr, *pm = nullptr;
  lp_data *d = bp.lp->data;
  r.status = lu_factor_select_search(bp.env(), bp.lp, npos, &block, &rm, 0.01, 1e-9, 1e60, &pm,
                                     nullptr, row_prio.empty() ? nullptr : row_prio.data(),
                                     o.var_prio, &d->cfile_mul, &d->rfile_mul, -1, &r.in);
  if (rm) r.rows.assign(rm, rm + m);
  if (pm && r.in.npos >= 0 && r.in.npos <= cap) r.pos.assign(pm, pm + r.in.npos);
  lu_dispatch(bp.lp->factor, [&](auto *f) {
    for (int q = 0; q < m; q++) r.upos.push_back((int)f->upos_basis[q]);
    return 0;
  });
  env_free(bp.env(), block);
  return r;
}

// Rows the search left without a pivot.
inline int open_rows(const select_search_run &r) {
  int open = 0;
  for (int v : r.rows) open += v ? 0 : 1;
  return open;
}

}  // namespace kalvo_test
