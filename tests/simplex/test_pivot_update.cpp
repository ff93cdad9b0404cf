// The shared basis change: after a sequence of pivots (with and without bound
// flips, with and without a refactorization inside the factor update) the
// factor, x_B, the duals and the signed reduced costs agree with a fresh
// factorization of the basis reached; a bound move changes only the status
// and the sign of the reduced cost.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/detclock.h"
#include "env/env.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/pivot.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "support/patterned_lp.h"
#include "util/svec.h"

namespace {

struct Env {
  KLVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = KLVopenKALVO(&st);
    KLVsetintparam(env, KLV_PARAM_SCAIND, -1);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  }
  ~Env() { KLVcloseKALVO(&env); }
  klvenv *internal() const { return env_from_handle(env); }
};

// A dense deterministic LP: m rows ('L', 'G' and 'E'), n boxed columns.
KLVLPptr make_lp(KLVENVptr env, int m, int n) {
  return kalvo_test::patterned_lp(env, m, n, 12345, 17, 20.0);
}

struct Snapshot {
  std::vector<double> xB, y, d;
};

Snapshot snapshot(const klvlp *lp) {
  const splx_state *s = lp->splx;
  const int m = lp->data->nrows, nv = lp->data->ncols_work;
  Snapshot r;
  r.xB.assign(s->xB, s->xB + m);
  r.y.assign(s->y, s->y + m);
  r.d.assign(s->d, s->d + nv);
  return r;
}

// x_B, y and d recomputed from a fresh factorization of the header.
Snapshot fresh(klvenv *env, klvlp *lp) {
  double thr = 0.01;
  EXPECT_EQ(lu_factor_basis(env, lp, &thr, 0, nullptr, 1e-13), 0);
  detclock *clock = env_clock(env);
  std::vector<double> rhs(lp->data->nrows);
  splx_load_basic_costs(lp, clock);
  splx_ftran_xb(lp, rhs.data(), clock);
  splx_compute_duals_djs(lp, clock);
  return snapshot(lp);
}

void expect_close(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++)
    EXPECT_NEAR(a[i], b[i], 1e-7 * (1.0 + std::fabs(b[i]))) << what << "[" << i << "]";
}

// A nonbasic variable and the position of its largest solved entry.
bool choose_pivot(klvenv *env, klvlp *lp, int start, int *q, int *r, svec_indexed *alpha) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  for (int t = 0; t < d->ncols_slk; t++) {
    const int j = (start + t) % d->ncols_slk;
    if (s->cstatus[j] == 1) continue;
    svec_packed col{};
    lp_column_view(lp, j, &col);
    lu_ftran_sparse(lp->factor, alpha, &col, env_clock(env));
    double best = 0.0;
    int pos = -1;
    for (int i = 0; i < d->nrows; i++)
      if (std::fabs(alpha->val[i]) > best) {
        best = std::fabs(alpha->val[i]);
        pos = i;
      }
    if (best > 0.1) {
      *q = j;
      *r = pos;
      return true;
    }
  }
  return false;
}

struct PivotUpdate : ::testing::Test {
  Env e;
  KLVLPptr handle = nullptr;
  klvlp *lp = nullptr;
  klvenv *env = nullptr;
  void SetUp() override {
    handle = make_lp(e.env, 8, 12);
    env = e.internal();
    lp = static_cast<klvlp *>(static_cast<void *>(handle));
    ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 1), 0);
    ASSERT_TRUE(lp->splx && lp->splx->head && lp_has_factor(lp));
  }
  void TearDown() override { KLVfreeprob(e.env, &handle); }
};

TEST_F(PivotUpdate, SequenceOfPivotsAgreesWithFreshFactorization) {
  const int m = lp->data->nrows;
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
  int done = 0;
  for (int step = 0; step < 25; step++) {
    int q = -1, r = -1;
    if (!choose_pivot(env, lp, 3 * step + 1, &q, &r, &alpha)) break;
    // Structural leaving variables alternate between their bounds.
    const int st = splx_basis_update(env, lp, r, step % 2 == 0 ? 0 : 2, q, nullptr, nullptr,
                                     &alpha, nullptr, nullptr);
    ASSERT_TRUE(st == 0 || st == SPLX_REPAIRED) << st;
    EXPECT_EQ(lp->splx->head[r], q);
    EXPECT_EQ(lp->splx->cstatus[q], 1);
    done++;
  }
  svec_indexed_free(env, &alpha);
  EXPECT_GE(done, 10);
  EXPECT_EQ(lp->splx->itcnt, done);
  const Snapshot updated = snapshot(lp);
  const Snapshot ref = fresh(env, lp);
  expect_close(updated.xB, ref.xB, "xB");
  expect_close(updated.y, ref.y, "y");
  expect_close(updated.d, ref.d, "d");
}

TEST_F(PivotUpdate, PivotWithFlipsAgreesWithFreshFactorization) {
  const int m = lp->data->nrows;
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, m), 0);
  int q = -1, r = -1;
  ASSERT_TRUE(choose_pivot(env, lp, 0, &q, &r, &alpha));
  // Two boxed structural columns at a bound flip with the pivot.
  std::vector<int> flip;
  for (int j = 0; j < lp->data->ncols && flip.size() < 2; j++)
    if (j != q && (lp->splx->cstatus[j] == 0 || lp->splx->cstatus[j] == 2)) flip.push_back(j);
  ASSERT_EQ(flip.size(), 2u);
  const int before0 = lp->splx->cstatus[flip[0]];
  double vals[2] = {0, 0};
  svec_packed flips{2, flip.data(), vals};
  ASSERT_EQ(splx_basis_update(env, lp, r, 0, q, &flips, nullptr, &alpha, nullptr, nullptr), 0);
  svec_indexed_free(env, &alpha);
  EXPECT_EQ(lp->splx->cstatus[flip[0]], 2 - before0);
  const Snapshot updated = snapshot(lp);
  const Snapshot ref = fresh(env, lp);
  expect_close(updated.xB, ref.xB, "xB");
  expect_close(updated.d, ref.d, "d");
}

TEST_F(PivotUpdate, BoundMoveKeepsHeaderAndFactor) {
  splx_state *s = lp->splx;
  int q = -1;
  for (int j = 0; j < lp->data->ncols; j++)
    if (s->cstatus[j] == 0) {
      q = j;
      break;
    }
  ASSERT_GE(q, 0);
  const std::vector<int> head(s->head, s->head + lp->data->nrows);
  const int updates = lp->factor->update_count;
  const double dq = s->d[q];
  ASSERT_EQ(splx_basis_update(env, lp, -1, 2, q, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s->cstatus[q], 2);
  EXPECT_NEAR(s->d[q], -dq, 1e-12);
  EXPECT_EQ(std::vector<int>(s->head, s->head + lp->data->nrows), head);
  EXPECT_EQ(lp->factor->update_count, updates);
  // x_B follows the move of q by its full range.
  const Snapshot updated = snapshot(lp);
  const Snapshot ref = fresh(env, lp);
  expect_close(updated.xB, ref.xB, "xB");
}

TEST(PivotUpdateRefactor, RefactorizationInsideTheUpdateRecomputes) {
  // With a refactorization interval of 1 every second update refactorizes;
  // x_B and the reduced costs are then recomputed, not updated.
  Env e;
  KLVsetintparam(e.env, KLV_PARAM_REINV, 1);
  KLVLPptr handle = make_lp(e.env, 8, 12);
  klvenv *env = e.internal();
  klvlp *lp = static_cast<klvlp *>(static_cast<void *>(handle));
  ASSERT_EQ(basis_setup_for_pivot(env, lp, 1, 1), 0);
  svec_indexed alpha{};
  ASSERT_EQ(svec_indexed_alloc(env, &alpha, lp->data->nrows), 0);
  int fresh_count = 0;
  for (int step = 0; step < 6; step++) {
    int q = -1, r = -1;
    if (!choose_pivot(env, lp, 2 * step, &q, &r, &alpha)) break;
    ASSERT_EQ(splx_basis_update(env, lp, r, 0, q, nullptr, nullptr, &alpha, nullptr, nullptr), 0);
    if (lp->factor->update_count == 0) fresh_count++;
  }
  svec_indexed_free(env, &alpha);
  EXPECT_GE(fresh_count, 1);
  const Snapshot updated = snapshot(lp);
  const Snapshot ref = fresh(env, lp);
  expect_close(updated.xB, ref.xB, "xB");
  expect_close(updated.d, ref.d, "d");
  KLVfreeprob(e.env, &handle);
}

TEST_F(PivotUpdate, BadArgumentsChangeNothing) {
  splx_state *s = lp->splx;
  const int m = lp->data->nrows, nv = lp->data->ncols_work;
  const std::vector<int> status(s->cstatus, s->cstatus + nv);
  const int basic = s->head[0];
  struct Case {
    int r, ls, q;
  } cases[] = {{m, 0, 0}, {-2, 0, 0}, {0, 0, nv}, {-1, 0, -1}, {0, 1, 0}, {-1, 3, 0},
               {0, 0, basic}};
  for (const Case &c : cases)
    EXPECT_EQ(splx_basis_update(env, lp, c.r, c.ls, c.q, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              KLVERR_BAD_ARGUMENT)
        << c.r << " " << c.ls << " " << c.q;
  EXPECT_EQ(std::vector<int>(s->cstatus, s->cstatus + nv), status);
}

}  // namespace
