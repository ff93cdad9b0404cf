// Test support: installs a given basis on a problem as a finished simplex
// solve leaves it (statuses, header, factor, basic values, duals and reduced
// costs in the solver's minimisation form), so that the operations working on
// an optimal basis can be tested on small models with known answers.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"

namespace kalvo_test {

// The simplex records of a problem without a basis: range and slack
// columns, a simplex state of the method, the work record and a factor object.
inline bool prepare_state(klvenv *env, klvlp *lp, int method) {
  EXPECT_EQ(lp_build_range_cols(env, lp), 0);
  EXPECT_EQ(lp_build_slack_list(env, lp), 0);
  EXPECT_EQ(lp_new_splx_state(env, lp, method), 0);
  EXPECT_EQ(lp_init_splx_work(env, lp, lp->data->nrows, 0.01), 0);
  EXPECT_EQ(lu_prepare_factor(env, lp), 0);
  return lp->splx && lp->splx_work && lp->factor;
}

// cstat per structural column and rstat per row in the public statuses; the
// row variable of a row is its range column, else its slack.  Returns false
// (with a test failure) when something cannot be installed.
inline bool install_basis(klvenv *env, klvlp *lp, const std::vector<int> &cstat,
                          const std::vector<int> &rstat, int solstat, int method) {
  EXPECT_EQ(lp_build_range_cols(env, lp), 0);
  EXPECT_EQ(lp_build_slack_list(env, lp), 0);
  lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  EXPECT_EQ(lp_new_splx_state(env, lp, method), 0);
  EXPECT_EQ(lp_init_splx_work(env, lp, m, 0.01), 0);
  if (!lp->splx || !lp->splx_work) return false;
  splx_state *s = lp->splx;
  std::vector<int> rowvar(m, -1);
  for (int j = n; j < d->ncols_rng; j++) rowvar[d->matind[d->matbeg[j]]] = j;
  for (int j = d->ncols_rng; j < d->ncols_slk; j++)
    if (rowvar[d->slack_row[j - d->ncols_rng]] < 0) rowvar[d->slack_row[j - d->ncols_rng]] = j;
  for (int j = 0; j < d->ncols_work; j++) s->cstatus[j] = 0;
  for (int j = 0; j < n; j++) s->cstatus[j] = cstat[j];
  for (int i = 0; i < m; i++)
    if (rowvar[i] >= 0) s->cstatus[rowvar[i]] = rstat[i];
  int count = 0;
  for (int j = 0; j < d->ncols_slk; j++)
    if (s->cstatus[j] == KLV_BASIC) {
      if (count == m) return false;
      s->head[count++] = j;
    }
  EXPECT_EQ(count, m);
  if (count != m) return false;
  EXPECT_EQ(lu_prepare_factor(env, lp), 0);
  double thr = 0.01;
  EXPECT_EQ(lu_factor_basis(env, lp, &thr, 0, nullptr, 1e-13), 0);
  detclock *clock = env_clock(env);
  std::vector<double> rhs(m);
  for (int i = 0; i < m; i++) rhs[i] = d->rhs[i];
  for (int j = 0; j < d->ncols_rng; j++) {
    int st = s->cstatus[j];
    if (st != KLV_AT_LOWER && st != KLV_AT_UPPER) continue;
    double v = st == KLV_AT_LOWER ? d->lb[j] : d->ub[j];
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      rhs[d->matind[k]] -= d->matval[k] * v;
  }
  lu_ftran_dense(lp->factor, s->xB, rhs.data(), clock);
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  for (int p = 0; p < m; p++) s->cB[p] = s->head[p] < n ? sense * d->obj[s->head[p]] : 0.0;
  lu_btran_dense(lp->factor, s->y, s->cB, clock);
  for (int j = 0; j < d->ncols_slk; j++) {
    double c = j < n ? sense * d->obj[j] : 0.0, dot = 0.0;
    if (j < d->ncols_rng) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        dot += s->y[d->matind[k]] * d->matval[k];
    } else {
      dot = s->y[d->slack_row[j - d->ncols_rng]] * d->slack_val[j - d->ncols_rng];
    }
    double dj = s->cstatus[j] == KLV_BASIC ? 0.0 : c - dot;
    s->d[j] = s->cstatus[j] == KLV_AT_UPPER ? -dj : dj;
  }
  s->pfeas = s->dfeas = 1;
  s->soln_present = 1;
  lp->solstat = solstat;
  return true;
}

}  // namespace kalvo_test
