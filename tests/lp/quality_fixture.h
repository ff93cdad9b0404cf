// Small problems with solutions set directly in their solution records, for
// the tests of the quality measures, listings, report and metrics.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/detclock.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "lp_model.h"
#include "lp_test_util.h"
#include "mip/mipext.h"
#include "util/check.h"

namespace qfix {

// A problem given densely: row i is sense[i], rhs[i], rng[i] (ranged rows),
// a[i][j]; columns obj, lb, ub; ctype empty for an LP.
struct lp_desc {
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::string sense;
  std::vector<double> rhs, rng;
  std::vector<std::vector<double>> a;
  std::string ctype;
  std::vector<std::string> colnames, rownames;  // empty: no names
};

// The model refers to the names of `p`, which must outlive it.
inline lp_model::model to_model(const lp_desc &p) {
  lp_model::model m;
  for (const std::string &n : p.colnames) m.colnames.push_back(n.c_str());
  for (const std::string &n : p.rownames) m.rownames.push_back(n.c_str());
  m.ncols = (int)p.obj.size();
  m.nrows = (int)p.sense.size();
  m.objsen = p.objsen;
  m.obj = p.obj;
  m.lb = p.lb;
  m.ub = p.ub;
  m.sense = p.sense;
  m.rhs = p.rhs;
  m.rng = p.rng;
  for (int j = 0; j < m.ncols; j++) {
    m.beg.push_back((int64_t)m.ind.size());
    int cnt = 0;
    for (int i = 0; i < m.nrows; i++) {
      if (p.a[i][j] == 0.0) continue;
      m.ind.push_back(i);
      m.val.push_back(p.a[i][j]);
      cnt++;
    }
    m.cnt.push_back(cnt);
  }
  return m;
}

// Rows: r0 x0 + x1 <= 10, r1 x0 - x2 >= 1, r2 x1 + 2 x2 = 3, r3 2 <= x0 + x2 <= 5;
// x0 in [0, 10], x1 >= 0, x2 free.
inline lp_desc four_rows() {
  lp_desc p;
  p.obj = {1, 2, 3};
  p.lb = {0, 0, -1e20};
  p.ub = {10, 1e20, 1e20};
  p.sense = "LGER";
  p.rhs = {10, 1, 3, 2};
  p.rng = {0, 0, 0, 3};
  p.a = {{1, 1, 0}, {1, 0, -1}, {0, 1, 2}, {1, 0, 1}};
  return p;
}
// x = (11, 1, 2): activities 12, 9, 5, 13.
inline const std::vector<double> X4 = {11, 1, 2};
inline const std::vector<double> S4 = {-2, -8, -2, 11};
inline const std::vector<double> PI4 = {1, -3, 5, 0.5};
inline const std::vector<double> DJ4 = {4, -2, 0.5};

// r0: x0 + x1 <= 4; r1: 1 <= x0 + x2 <= 3; x0 in [0,4], x1 in [0,3], x2 in [0,5].
inline lp_desc ranged_pair() {
  lp_desc p;
  p.obj = {-1, 0, 0};
  p.lb = {0, 0, 0};
  p.ub = {4, 3, 5};
  p.sense = "LR";
  p.rhs = {4, 1};
  p.rng = {0, 2};
  p.a = {{1, 1, 0}, {1, 0, 1}};
  return p;
}

struct quality_test : ::testing::Test {
  lp_test::env_holder h;
  klvenv *env = nullptr;
  std::string results, log, warnings;
  klvlp *lp = nullptr;

  void SetUp() override {
    env = h.env;
    ASSERT_NE(env, nullptr);
    channel_add_func(env, env->chan_results, &results, lp_test::capture);
    channel_add_func(env, env->chan_log, &log, lp_test::capture);
    channel_add_func(env, env->chan_warning, &warnings, lp_test::capture);
  }
  void TearDown() override {
    if (lp) lp_free(env, &lp);
  }

  void make(const lp_desc &p) {
    if (lp) lp_free(env, &lp);
    lp = lp_model::make(env, to_model(p));
    ASSERT_NE(lp, nullptr);
    if (!p.ctype.empty()) {
      lp_data *d = lp->data;
      char *ct = env_calloc_array<char>(env, d->colspace);
      ASSERT_NE(ct, nullptr);
      for (int j = 0; j < d->ncols; j++) ct[j] = p.ctype[j];
      ASSERT_EQ(mip_set_ctype_array(env, lp, &ct), 0);
      EXPECT_TRUE(lp_is_mip_type(lp));
    }
  }

  // Holds the data scaled by the given powers of two (one per row, one per
  // structural column; a range column gets 1/r of its row).
  void scale(const std::vector<double> &r, const std::vector<double> &c) {
    lp_data *d = lp->data;
    d->rowscale = env_alloc_array<double>(env, d->rowspace);
    d->colscale = env_alloc_array<double>(env, d->colspace);
    ASSERT_TRUE(d->rowscale && d->colscale);
    for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = i < d->nrows ? r[i] : 1.0;
    for (int j = 0; j < d->colspace; j++) d->colscale[j] = j < d->ncols ? c[j] : 1.0;
    for (int k = d->ncols; k < d->ncols_rng; k++)
      d->colscale[k] = 1.0 / r[d->matind[d->matbeg[k]]];
    lp_scale_arrays(lp, env_clock(env));
    d->rowscale_act = d->rowscale;
    d->colscale_act = d->colscale;
    d->scale_mode = 0;
  }

  double rf(int i) const { return lp_is_scaled(lp) ? lp->data->rowscale_act[i] : 1.0; }
  double cf(int j) const { return lp_is_scaled(lp) ? lp->data->colscale_act[j] : 1.0; }
  int range_row(int k) const { return lp->data->matind[lp->data->matbeg[k]]; }

  // A solution that keeps its vectors (barrier 4, feasibility relaxation 11,
  // robust 14), given in the user's terms; pi and dj only for the barrier.
  void stored_solution(int method, const std::vector<double> &x, const std::vector<double> &slack,
                       const std::vector<double> &pi = {}, const std::vector<double> &dj = {}) {
    ASSERT_EQ(lp_new_splx_state(env, lp, method), 0);
    splx_state *s = lp->splx;
    const lp_data *d = lp->data;
    for (int j = 0; j < d->ncols; j++) s->x[j] = x[j] * cf(j);
    for (int i = 0; i < d->nrows; i++)
      s->slack[i] = (d->sense[i] == 'G' ? -slack[i] : slack[i]) / rf(i);
    for (int k = d->ncols; k < d->ncols_rng; k++) s->x[k] = slack[range_row(k)] * cf(k);
    if (!pi.empty())
      for (int i = 0; i < d->nrows; i++) s->y[i] = d->objsen * pi[i] * rf(i);
    if (!dj.empty())
      for (int j = 0; j < d->ncols; j++) s->d[j] = d->objsen * dj[j] / cf(j);
    s->soln_present = 1;
    s->pfeas = s->dfeas = 1;
    lp->solstat = 1;
  }

  // A simplex solution (method 1 or 2) from the state's own arrays: statuses
  // of the structural and range columns, basis header, basic values, basic
  // costs, row duals and reduced costs as the simplex keeps them.
  void simplex_solution(int method, const std::vector<int> &cstatus, const std::vector<int> &head,
                        const std::vector<double> &xB, const std::vector<double> &cB,
                        const std::vector<double> &y, const std::vector<double> &d) {
    ASSERT_EQ(lp_new_splx_state(env, lp, method), 0);
    splx_state *s = lp->splx;
    for (size_t j = 0; j < cstatus.size(); j++) s->cstatus[j] = cstatus[j];
    for (size_t k = 0; k < head.size(); k++) {
      s->head[k] = head[k];
      s->xB[k] = xB[k];
      s->cB[k] = cB[k];
    }
    for (size_t i = 0; i < y.size(); i++) s->y[i] = y[i];
    for (size_t j = 0; j < d.size(); j++) s->d[j] = d[j];
    s->soln_present = 1;
    s->pfeas = s->dfeas = 1;
    lp->solstat = 1;
  }

  // The basic solution of ranged_pair: x0 basic at 3, the slack of r0 basic
  // at 1, x1 and x2 at lower, the range column of r1 at its upper bound 2;
  // pi (0, 1), dj (0, 1, -2).
  void ranged_pair_solution() {
    simplex_solution(SPLX_METHOD_PRIMAL, {1, 0, 0, 2}, {0, 4}, {3, 1}, {-1, 0}, {0, 1},
                     {0, 1, -2});
  }

  double dbl(int code, const double *x = nullptr, int expect_status = 0) {
    double v = -12345.0;
    EXPECT_EQ(lp_get_dbl_quality(env, lp, &v, code, x), expect_status) << "code " << code;
    return v;
  }
  int idx(int code, const double *x = nullptr, int expect_status = 0) {
    int v = -12345;
    EXPECT_EQ(lp_get_int_quality(env, lp, &v, code, x), expect_status) << "code " << code;
    return v;
  }
};

}  // namespace qfix
