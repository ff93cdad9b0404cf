// Primal pricing parts and norms: steepest-edge norms after their
// initialisation equal the exact column norms of the basis reached (every
// path: slack basis, column by column, row by row), the quick-start rule's
// reference framework follows a pivot, the norm update's floors, the devex
// weights' reset and set-up, and the precedence of free variables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "support/log_capture.h"
#include "support/primal_stopped.h"
#include "support/solver_env.h"
#include "util/svec.h"

namespace {

using kalvo_test::PrimalPricingRun;
using kalvo_test::Stopped;

// A run stopped under a weighted rule, with the rule's part and its kind of
// weights (1 devex, 2 steepest edge) in place.
class PrimalRulePart : public PrimalPricingRun {
 protected:
  void stop_with_part(const char *model, int rule, int itlim, int slot, int weights) {
    Stopped &st = stop(model, rule, itlim);
    s = &st;
    lp = st.lp;
    ASSERT_NE(lp->price_primal, nullptr) << model;
    x = st.x();
    ASSERT_EQ(x->weights_on, weights) << model;
    pt = st.part(slot);
    ASSERT_NE(pt, nullptr) << model;
  }
  Stopped *s = nullptr;
  klvlp *lp = nullptr;
  price_primal_ext *x = nullptr;
  price_rule_part *pt = nullptr;
};

using PrimalSteepNorms = PrimalRulePart;
using PrimalDevexPart = PrimalRulePart;

// 1 + ||B^-1 a_j||^2 by a sparse FTRAN of column j.
double exact_norm(klvlp *lp, klvenv *env, svec_indexed *work, int j) {
  svec_packed col{};
  lp_column_view(lp, j, &col);
  lu_ftran_sparse(lp->factor, work, &col, env_clock(env));
  return 1.0 + svec_indexed_sumsq(work, env_clock(env));
}

TEST_F(PrimalSteepNorms, InitialisedNormsEqualExactColumnNorms) {
  struct Case {
    const char *model;
    int itlim;
  } cases[] = {
      {"afiro", 0},   // slack basis: the norms of the columns themselves
      {"afiro", 12},  // 2m >= ntotal: column by column
      {"sc50a", 20},
      {"scsd1", 0},
      {"scsd1", 40},  // more than twice as many variables as rows: row by row
  };
  for (const Case &c : cases) {
    ASSERT_NO_FATAL_FAILURE(
        stop_with_part(c.model, PRIMAL_RULE_STEEP, c.itlim, PRICE_PART_STEEP, 2));
    Stopped &s = *this->s;
    ASSERT_TRUE(lp_has_factor(lp));
    const int m = lp->data->nrows, nt = lp->data->ncols_work;
    price_steep_init_norms(s.ienv, lp, nullptr, 0);
    svec_indexed work{};
    ASSERT_EQ(svec_indexed_alloc(s.ienv, &work, m > 0 ? m : 1), 0);
    std::vector<double> rowwise((size_t)s.x()->nvars, 0.0);
    const bool wide = 2 * m < nt;
    if (wide) ASSERT_EQ(price_steep_init_norms_rowwise(s.ienv, lp, rowwise.data(), nullptr), 0);
    int checked = 0;
    for (int j = 0; j < nt && j < lp->data->ncols_slk; j++) {
      if (lp->splx->cstatus[j] == 1) continue;
      if (lp->splx_work->colmarks && lp->splx_work->colmarks[j] == SPLX_MARK_FIXED) continue;
      const double g = std::fmin(exact_norm(lp, s.ienv, &work, j), 1e8);
      EXPECT_NEAR(s.x()->weight[j], g, 1e-9 * g) << c.model << " it " << c.itlim << " var " << j;
      if (wide) EXPECT_NEAR(rowwise[(size_t)j], g, 1e-9 * g) << c.model << " var " << j;
      checked++;
    }
    EXPECT_GT(checked, 0) << c.model;
    svec_indexed_free(s.ienv, &work);
  }
}

// Rule 3: unit norms over the framework of the variables nonbasic at the
// initialisation; after a pivot the position takes the entering variable's
// mark and the leaving variable the norm gamma_q / alpha_rq^2.  The update
// computes rho and the pivot row itself (one joint BTRAN) and hands them on.
TEST_F(PrimalSteepNorms, QuickStartFrameworkFollowsAPivot) {
  ASSERT_NO_FATAL_FAILURE(stop_with_part("afiro", PRIMAL_RULE_STEEPQSTART, 6, PRICE_PART_STEEP, 2));
  Stopped &s = *this->s;
  x->rule = PRIMAL_RULE_STEEPQSTART;
  price_steep_init_norms(s.ienv, lp, nullptr, 0);
  ASSERT_NE(pt->fw_var, nullptr);
  const int m = lp->data->nrows, nt = lp->data->ncols_work;
  for (int j = 0; j < nt; j++) {
    const bool basic = lp->splx->cstatus[j] == 1;
    EXPECT_EQ(pt->fw_var[j], basic ? 0 : 1) << j;
    EXPECT_EQ(x->weight[j], basic ? 0.0 : 1.0) << j;
  }
  for (int i = 0; i < m; i++) EXPECT_EQ(pt->fw_pos[i], 0) << i;
  // A nonbasic structural column with a usable entry in its FTRAN.
  svec_indexed alpha_q{};
  ASSERT_EQ(svec_indexed_alloc(s.ienv, &alpha_q, m), 0);
  int q = -1, r = -1;
  for (int j = 0; j < lp->data->ncols && q < 0; j++) {
    if (lp->splx->cstatus[j] == 1) continue;
    svec_packed col{};
    lp_column_view(lp, j, &col);
    lu_ftran_sparse(lp->factor, &alpha_q, &col, env_clock(s.ienv));
    for (int k = 0; k < alpha_q.nnz; k++)
      if (std::fabs(alpha_q.val[alpha_q.ind[k]]) > 0.1) {
        q = j;
        r = alpha_q.ind[k];
        break;
      }
  }
  ASSERT_GE(q, 0);
  const int p = lp->splx->head[r];
  const double arq = alpha_q.val[r];
  // Row r of B^-1 for the expected pivot-row values.
  svec_packed rho{};
  ASSERT_EQ(svec_packed_alloc(s.ienv, &rho, m), 0);
  lu_btran_unit(lp->factor, &rho, r, env_clock(s.ienv));
  std::vector<double> rho_dense((size_t)m, 0.0);
  for (int k = 0; k < rho.len; k++) rho_dense[(size_t)rho.ind[k]] = rho.val[k];
  std::vector<double> before(x->weight, x->weight + nt);
  const svec_packed *rho_slot = nullptr;
  const svec_indexed *row_slot = nullptr;
  // A sampling iteration of the automatic rule: the joint BTRAN counts its
  // work and the samples reach the statistics.
  x->ppriind = PRIMAL_RULE_AUTO;
  lp->splx->itcnt = 23 * 5;
  const int64_t a0 = x->stat_a_count, c0 = x->stat_c_count;
  price_primal_update_weights(s.ienv, lp->price_primal, lp, r, p, q, &alpha_q, &rho_slot,
                              &row_slot);
  ASSERT_NE(rho_slot, nullptr);
  ASSERT_NE(row_slot, nullptr);
  EXPECT_EQ(x->stat_a_count, a0 + 1);
  EXPECT_EQ(x->stat_c_count, c0 + 1);
  EXPECT_GT(x->stat_c1, 0.0);
  EXPECT_EQ(x->stat_a2 > 0.0, row_slot->nnz > 0);
  EXPECT_EQ(pt->fw_pos[r], 1);
  // No framework position yet: gamma_q = mark_q = 1 and v = 0.
  EXPECT_NEAR(x->weight[p], std::fmax(1e-4, 1.0 / (arq * arq)), 1e-12 / (arq * arq));
  int seen = 0;
  for (int k = 0; k < row_slot->nnz; k++) {
    const int j = row_slot->ind[k];
    if (j == q) continue;
    const double arj = splx_col_dot(lp, j, rho_dense.data());
    EXPECT_NEAR(row_slot->val[j], arj, 1e-10 * (1 + std::fabs(arj))) << j;
    const double ratio = arj / arq;
    double g = before[(size_t)j] + ratio * ratio;
    if (g < 1e-4 || g < pt->fw_var[j]) g = std::fmax(1e-4, arj * arj + pt->fw_var[j]);
    EXPECT_NEAR(x->weight[j], g, 1e-9 * g) << j;
    seen++;
  }
  EXPECT_GT(seen, 0);
  svec_packed_free(s.ienv, &rho);
  svec_indexed_free(s.ienv, &alpha_q);
}

// Exact-norm rule: a norm the update would drive below 1 becomes
// 1 + alpha_rj^2; a zero pivot counts as 1e-10; the leaving norm is
// gamma_q / alpha_rq^2, at least 1e-4.
TEST_F(PrimalSteepNorms, UpdateFloorsAndTinyPivot) {
  struct Case {
    double pivot;   // alpha_q at the pivot position (its only entry)
    double gamma_k; // norm of the pivot-row entry before
    double arj;     // its pivot-row value
  } cases[] = {
      {2.0, 0.5, 1e-3},  // stays below 1: floor
      {0.0, 0.5, 1e-12}, // zero pivot: ratio over 1e-10
      {1e3, 7.0, 1.0},   // ordinary update
  };
  for (const Case &c : cases) {
    ASSERT_NO_FATAL_FAILURE(stop_with_part("afiro", PRIMAL_RULE_STEEP, 6, PRICE_PART_STEEP, 2));
    Stopped &s = *this->s;
    const int m = lp->data->nrows, nt = lp->data->ncols_work;
    const int r = 1, p = lp->splx->head[r];
    int q = -1, k = -1;
    for (int j = 0; j < nt; j++)
      if (lp->splx->cstatus[j] != 1 && j < lp->data->ncols_slk) {
        if (q < 0)
          q = j;
        else if (k < 0)
          k = j;
      }
    ASSERT_GE(k, 0);
    std::vector<double> aq((size_t)m, 0.0);
    int aq_ind[1] = {r};
    aq[(size_t)r] = c.pivot;
    svec_indexed alpha_q{m, 1, aq_ind, aq.data()};
    std::vector<double> ar((size_t)x->nvars, 0.0);
    int ar_ind[1] = {k};
    ar[(size_t)k] = c.arj;
    svec_indexed alpha_r{x->nvars, 1, ar_ind, ar.data()};
    x->weight[k] = c.gamma_k;
    // v = B^-T alpha_q and w_k = a_k' v, as the update sees them.
    std::vector<double> v((size_t)m, 0.0);
    lu_btran_dense(lp->factor, v.data(), aq.data(), env_clock(s.ienv));
    const double wk = splx_col_dot(lp, k, v.data());
    const double arq = std::fabs(c.pivot) < 1e-10 ? 1e-10 : c.pivot;
    const double gq = 1.0 + c.pivot * c.pivot;
    const double ratio = c.arj / arq;
    double expect_k = c.gamma_k - 2 * ratio * wk + ratio * ratio * gq;
    if (expect_k < 1.0) expect_k = 1.0 + c.arj * c.arj;
    const svec_packed *rho_slot = nullptr;
    const svec_indexed *row_slot = &alpha_r;
    price_primal_update_weights(s.ienv, lp->price_primal, lp, r, p, q, &alpha_q, &rho_slot,
                                &row_slot);
    EXPECT_EQ(rho_slot, nullptr);  // nothing had to be computed
    EXPECT_NEAR(x->weight[k], expect_k, 1e-9 * expect_k) << c.pivot;
    if (c.gamma_k == 0.5 && c.arj < 1e-2) EXPECT_GE(x->weight[k], 1.0);
    EXPECT_NEAR(x->weight[p], std::fmax(1e-4, gq / (arq * arq)), 1e-9 * gq / (arq * arq));
  }
}

// Devex: the set-up leaves the weights alone and keeps its selector's
// statistics unless KLV_PARAM_ADVIND is 0; the reset brings every weight
// back to 1 and makes the scores stale.
TEST_F(PrimalDevexPart, ResetAndSetUp) {
  ASSERT_NO_FATAL_FAILURE(stop_with_part("afiro", PRIMAL_RULE_DEVEX, 5, PRICE_PART_DEVEX, 1));
  Stopped &s = *this->s;
  EXPECT_EQ(s.part(PRICE_PART_FULL), nullptr);
  EXPECT_EQ(s.part(PRICE_PART_STEEP), nullptr);
  for (int j = 0; j < x->nvars; j++) x->weight[j] = 5.0;
  pt->heap.selections = 7;
  pt->heap.changes = 3;
  pt->heap.mode = PRICE_CANDHEAP_HEAP;
  ASSERT_EQ(price_devex_setup(s.ienv, lp), 0);
  EXPECT_EQ(s.part(PRICE_PART_DEVEX), pt);  // reused
  EXPECT_EQ(pt->heap.selections, 7);
  EXPECT_EQ(pt->heap.mode, PRICE_CANDHEAP_HEAP);
  EXPECT_EQ(pt->stale, 1);
  for (int j = 0; j < x->nvars; j++) ASSERT_EQ(x->weight[j], 5.0) << j;
  KLVsetintparam(s.e.env, KLV_PARAM_ADVIND, 0);
  ASSERT_EQ(price_devex_setup(s.ienv, lp), 0);
  EXPECT_EQ(pt->heap.selections, 0);
  EXPECT_EQ(pt->heap.mode, PRICE_CANDHEAP_SCAN);
  pt->stale = 0;
  price_reset_devex_weights(lp, env_clock(s.ienv));
  for (int j = 0; j < x->nvars; j++) ASSERT_EQ(x->weight[j], 1.0) << j;
  EXPECT_EQ(pt->stale, 1);
  // Another rule's set-up takes the devex part away.
  ASSERT_EQ(price_full_setup(s.ienv, lp), 0);
  EXPECT_EQ(s.part(PRICE_PART_DEVEX), nullptr);
  EXPECT_NE(s.part(PRICE_PART_FULL), nullptr);
  EXPECT_EQ(x->weights_on, 0);
}

// Free nonbasic variables: the first listed one with |d_j| > 1e-5 enters
// before any heap candidate; one with a smaller |d_j| only when the heap
// offers nothing below -tol.
TEST_F(PrimalDevexPart, FreeVariablesGoFirst) {
  for (int rule : {PRIMAL_RULE_DEVEX, PRIMAL_RULE_FULL, PRIMAL_RULE_STEEP}) {
    Stopped &s = stop("afiro", rule, 3);
    klvlp *lp = s.lp;
    price_primal_ext *x = s.x();
    const int nt = lp->data->ncols_work;
    std::vector<int> nonbasic;
    for (int j = 0; j < lp->data->ncols; j++)
      if (lp->splx->cstatus[j] != 1) nonbasic.push_back(j);
    ASSERT_GE(nonbasic.size(), 3u);
    const int f1 = nonbasic[0], f2 = nonbasic[1], b = nonbasic[2];
    lp->splx->cstatus[f1] = lp->splx->cstatus[f2] = 3;
    lp->splx->cstatus[b] = 0;
    ASSERT_EQ(price_primal_setup_rule(s.ienv, lp, rule), 0);
    for (int j = 0; j < nt; j++) {
      x->dj[j] = 0.0;
      x->weight[j] = 1.0;
    }
    auto choose = [&]() {
      price_primal_invalidate(lp);
      return rule == PRIMAL_RULE_DEVEX  ? price_devex_select(s.ienv, lp, 1e-9)
             : rule == PRIMAL_RULE_FULL ? price_full_select(s.ienv, lp, 1e-9)
                                        : price_steep_select(s.ienv, lp, 1e-9);
    };
    x->dj[b] = -100.0;
    x->dj[f1] = 2e-5;
    x->dj[f2] = -3e-5;
    EXPECT_EQ(choose(), f1) << rule;  // first in the list, despite b and f2
    x->dj[f1] = 5e-6;
    x->dj[f2] = -6e-6;
    EXPECT_EQ(choose(), b) << rule;  // small free values wait for the heap
    x->dj[b] = 0.0;
    EXPECT_EQ(choose(), f2) << rule;  // nothing else: the largest free one
    lp->splx->cstatus[f1] = 0;  // no longer free: dropped from the list
    x->dj[f2] = 0.0;
    x->dj[f1] = 0.0;
    EXPECT_EQ(choose(), -1) << rule;
  }
}

// Stored norms for fewer columns than the problem has: the stored ones are
// taken (slack columns from their rows), the others computed and counted in
// one "Computed ... new norms." line.
TEST_F(PrimalSteepNorms, StoredNormsForFewerColumnsComputeTheRest) {
  ASSERT_NO_FATAL_FAILURE(stop_with_part("afiro", PRIMAL_RULE_STEEP, 6, PRICE_PART_STEEP, 2));
  Stopped &s = *this->s;
  const int n = lp->data->ncols, m = lp->data->nrows, K = n - 4;
  std::vector<double> cn((size_t)K), rn((size_t)m);
  for (int j = 0; j < K; j++) cn[(size_t)j] = 2.0 + j;
  for (int i = 0; i < m; i++) rn[(size_t)i] = 100.0 + i;
  ASSERT_EQ(KLVcopypnorms(s.e.env, s.handle, cn.data(), rn.data(), K), 0);
  ASSERT_NE(lp->price_primal, nullptr);
  ASSERT_EQ(s.x()->weights_on, 2);
  std::string out;
  KLVCHANNELptr res, wch, err, log;
  KLVgetchannels(s.e.env, &res, &wch, &err, &log);
  KLVaddfuncdest(s.e.env, res, &out, kalvo_test::capture);
  KLVsetintparam(s.e.env, KLV_PARAM_SIMDISPLAY, 1);
  price_steep_init_norms(s.ienv, lp, nullptr, 1);
  KLVsetintparam(s.e.env, KLV_PARAM_SIMDISPLAY, 0);
  KLVdelfuncdest(s.e.env, res, &out, kalvo_test::capture);
  svec_indexed work{};
  ASSERT_EQ(svec_indexed_alloc(s.ienv, &work, m), 0);
  const double *g = s.x()->weight;
  int computed = 0;
  for (int j = 0; j < K; j++) EXPECT_EQ(g[j], cn[(size_t)j]) << j;
  for (int j = K; j < n; j++) {
    const bool fixed = lp->splx_work->colmarks && lp->splx_work->colmarks[j] == SPLX_MARK_FIXED;
    if (lp->splx->cstatus[j] == 1 || fixed) {
      EXPECT_EQ(g[j], 1.0) << j;
      continue;
    }
    const double e = exact_norm(lp, s.ienv, &work, j);
    EXPECT_NEAR(g[j], e, 1e-9 * e) << j;
    computed++;
  }
  for (int j = lp->data->ncols_rng; j < lp->data->ncols_slk; j++)
    EXPECT_EQ(g[j], rn[(size_t)lp->data->slack_row[j - lp->data->ncols_rng]]) << j;
  EXPECT_EQ(kalvo_test::count_in(out, "Reinitializing primal norms . . .\n"), 1) << out;
  ASSERT_GT(computed, 0);
  EXPECT_EQ(kalvo_test::count_in(out, "Computed " + std::to_string(computed) + " new norms.\n"), 1)
      << out;
  svec_indexed_free(s.ienv, &work);
}

}  // namespace
