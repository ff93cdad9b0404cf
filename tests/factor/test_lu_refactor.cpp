// The refactorization inside the factor update when no simplex method's
// records are on the problem: the new header is factored plainly, and after
// a repaired singular basis the basic values follow the repaired header and
// the repair is reported.  A pivot the stability test refuses (an exact 0
// made 1e-13) is never taken as an update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "simplex/price.h"
#include "support/patterned_lp.h"
#include "util/svec.h"

namespace {

// Value of a nonbasic variable by its status (structurals at a bound, the
// other variables at zero).
double nonbasic_value(const klvlp *lp, int j) {
  const lp_data *d = lp->data;
  if (j >= d->ncols) return 0.0;
  return lp->splx->cstatus[j] == 2 ? d->ub[j] : d->lb[j];
}

// Largest |b - B x_B - N x_N| over the rows.
double row_residual(klvlp *lp) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  std::vector<double> r(d->rhs, d->rhs + d->nrows);
  auto subtract = [&](int j, double v) {
    svec_packed col{};
    lp_column_view(lp, j, &col);
    for (int t = 0; t < col.len; t++) r[(size_t)col.ind[t]] -= v * col.val[t];
  };
  std::vector<char> basic((size_t)d->ncols_work, 0);
  for (int i = 0; i < d->nrows; i++) {
    basic[(size_t)s->head[i]] = 1;
    subtract(s->head[i], s->xB[i]);
  }
  for (int j = 0; j < d->ncols_work; j++)
    if (!basic[(size_t)j]) subtract(j, nonbasic_value(lp, j));
  double worst = 0;
  for (double v : r) worst = std::max(worst, std::fabs(v));
  return worst;
}

// Largest deviation of B^-1 a_head[i] from the unit vector e_i.
double factor_error(klvenv *env, klvlp *lp) {
  const int m = lp->data->nrows;
  svec_indexed x{};
  EXPECT_EQ(svec_indexed_alloc(env, &x, m), 0);
  double worst = 0;
  for (int i = 0; i < m; i++) {
    svec_packed col{};
    lp_column_view(lp, lp->splx->head[i], &col);
    lu_ftran_sparse(lp->factor, &x, &col, env_clock(env));
    for (int k = 0; k < m; k++) worst = std::max(worst, std::fabs(x.val[k] - (k == i ? 1.0 : 0.0)));
    svec_indexed_clear(&x, env_clock(env));
  }
  svec_indexed_free(env, &x);
  return worst;
}

TEST(LuRefactorInUpdate, RefusedUpdateFactorsPlainlyAndFollowsARepair) {
  struct Case {
    const char *what;
    int reinv;      // 1: the factor takes no update; 0: automatic
    bool singular;  // the entering column has no entry at the leaving position
    int status;
  };
  const Case cases[] = {{"regular pivot, no update", 1, false, 0},
                        {"singular pivot, no update", 1, true, LUSTAT_REPAIRED},
                        {"singular pivot, automatic", 0, true, LUSTAT_REPAIRED}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    int st = 0;
    KLVENVptr he = KLVopenKALVO(&st);
    ASSERT_NE(he, nullptr);
    KLVsetintparam(he, KLV_PARAM_REINV, k.reinv);
    KLVsetintparam(he, KLV_PARAM_SCAIND, -1);
    KLVsetintparam(he, KLV_PARAM_SIMDISPLAY, 0);
    KLVLPptr h = kalvo_test::patterned_lp(he, 9, 12, 977, 13, 15.0);
    klvenv *env = env_from_handle(he);
    klvlp *lp = static_cast<klvlp *>(static_cast<void *>(h));
    ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 1), 0);
    ASSERT_TRUE(lp->splx && lp->splx->head && lp_has_factor(lp));
    price_free_primal(env, lp);  // no method's records on the problem
    dual_free_work(env, lp);
    ASSERT_EQ(lp->dual_work, nullptr);
    ASSERT_EQ(lp->price_primal, nullptr);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    const int m = d->nrows;
    // An entering structural and a leaving position: its largest entry, or
    // a position where the column has none (the new basis is singular).
    svec_indexed alpha{};
    ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
    int q = -1, r = -1;
    for (int j = 0; j < d->ncols && r < 0; j++) {
      if (s->cstatus[j] == 1) continue;
      svec_packed col{};
      lp_column_view(lp, j, &col);
      lu_ftran_sparse(lp->factor, &alpha, &col, env_clock(env));
      double best = 1e-3;
      for (int i = 0; i < m; i++) {
        const double a = std::fabs(alpha.val[i]);
        if (k.singular ? a == 0.0 : a > best) r = i, best = k.singular ? best : a;
        if (k.singular && r >= 0) break;
      }
      if (r >= 0) q = j;
      else svec_indexed_clear(&alpha, env_clock(env));
    }
    ASSERT_GE(r, 0);
    const double pivot = k.singular ? 1e-13 : alpha.val[r];
    svec_indexed_free(env, &alpha);
    const int p = s->head[r];
    s->head[r] = q;
    s->cstatus[q] = 1;
    s->cstatus[p] = 0;
    const std::vector<int> head(s->head, s->head + m);
    const int64_t factors = lp->splx_work->factor_count;
    EXPECT_EQ(lu_update_after_pivot(env, lp, r, p, pivot), k.status);
    EXPECT_EQ(lp->factor->update_count, 0);
    EXPECT_GT(lp->splx_work->factor_count, factors);
    EXPECT_LT(factor_error(env, lp), 1e-9);
    if (k.singular) {
      EXPECT_NE(std::vector<int>(s->head, s->head + m), head) << "the repair changed the header";
      EXPECT_LT(row_residual(lp), 1e-9) << "x_B solves the rows with the repaired header";
    } else {
      EXPECT_EQ(std::vector<int>(s->head, s->head + m), head);
    }
    KLVfreeprob(he, &h);
    KLVcloseKALVO(&he);
  }
}

}  // namespace
