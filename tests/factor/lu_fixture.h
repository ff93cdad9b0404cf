// Problems with a chosen basis for the factor tests: random sparse matrices,
// the basis matrix formed densely for reference, and residual checks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "../lp/lp_test_util.h"
#include "../util/lp_fixture.h"
#include "env/detclock.h"
#include "env/params.h"
#include "formats/rwchoice.h"
#include "factor/lu.h"
#include "factor/lu_layout.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "util/svec.h"

namespace lu_test {

// Columns as (row, value) lists.
using column = std::vector<std::pair<int, double>>;

struct basis_problem {
  lp_test::env_holder h;
  klvlp *lp = nullptr;
  int m = 0;
  std::vector<column> cols;  // structural columns

  ~basis_problem() {
    if (lp) lp_free(h.env, &lp);
  }
  klvenv *env() { return h.env; }

  // Builds the problem: every row 'L' (so each row has a slack) unless
  // `senses` says otherwise.
  void build(int rows, const std::vector<column> &c, const std::string &senses = "") {
    m = rows;
    cols = c;
    lp_fixture::problem_data p;
    p.nrows = m;
    p.ncols = (int)c.size();
    p.rowspace = m + 1;
    p.colspace = p.ncols + 1;
    int64_t nz = 0;
    for (auto &col : c) nz += (int64_t)col.size();
    p.nzspace = nz + 1;
    for (int i = 0; i < m; i++) {
      p.sense.push_back(senses.empty() ? 'L' : senses[(size_t)i]);
      p.rhs.push_back(0.0);
    }
    int64_t at = 0;
    for (auto &col : c) {
      p.obj.push_back(0.0);
      p.lb.push_back(0.0);
      p.ub.push_back(1.0);
      p.matbeg.push_back(at);
      p.matcnt.push_back((int)col.size());
      for (auto &e : col) {
        p.matind.push_back(e.first);
        p.matval.push_back(e.second);
      }
      at += (int64_t)col.size();
    }
    lp = lp_fixture::build(h.env, p);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lp_normalize_columns(h.env, lp), 0);
    ASSERT_EQ(lp_build_slack_list(h.env, lp), 0);
    ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
  }
  // Reads a problem file; false when it cannot be used here (ranged rows).
  bool load(const std::string &path) {
    int st = 0;
    lp = lp_create(h.env, &st, "netlib");
    EXPECT_EQ(st, 0);
    if (!lp) return false;
    st = rw_read_copy_problem(h.env, lp, path.c_str(), nullptr);
    EXPECT_EQ(st, 0) << path;
    if (st) return false;
    const lp_data *d = lp->data;
    for (int i = 0; i < d->nrows; i++)
      if (d->sense[i] == 'R') return false;
    m = d->nrows;
    EXPECT_EQ(lp_normalize_columns(h.env, lp), 0);
    EXPECT_EQ(lp_build_slack_list(h.env, lp), 0);
    EXPECT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
    return true;
  }
  // The slack of the row, or a new artificial when the row has none.
  int unit_for_row(int row) {
    int s = slack(row);
    return s >= 0 ? s : splx_add_artificial(lp, row);
  }
  int slack(int row) {
    const lp_data *d = lp->data;
    if (slack_of.empty()) {
      slack_of.assign((size_t)m, -1);
      for (int s = d->ncols_rng; s < d->ncols_slk; s++) slack_of[(size_t)d->slack_row[s - d->ncols_rng]] = s;
    }
    return slack_of[(size_t)row];
  }
  std::vector<int> slack_of;
  int *head() { return lp->splx->head; }
  std::vector<int> head_vector() const { return std::vector<int>(lp->splx->head, lp->splx->head + m); }
  // The header, and the statuses: basic for its variables, at lower otherwise.
  void set_head(const std::vector<int> &hd) {
    const lp_data *d = lp->data;
    for (int j = 0; j < d->colspace + 3 * m; j++) lp->splx->cstatus[j] = 0;
    for (int i = 0; i < m; i++) {
      lp->splx->head[i] = hd[(size_t)i];
      lp->splx->cstatus[hd[(size_t)i]] = 1;
    }
  }
  // Column of variable j of the working matrix.
  column var_column(int j) const {
    const lp_data *d = lp->data;
    if (j < d->ncols_rng) {
      column c;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
        c.emplace_back(d->matind[p], d->matval[p]);
      return c;
    }
    return {{d->slack_row[j - d->ncols_rng], d->slack_val[j - d->ncols_rng]}};
  }
  // B times x (x by basis position), and B transposed times y (y by row).
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> r((size_t)m, 0.0);
    for (int p = 0; p < m; p++)
      for (auto &e : var_column(lp->splx->head[p])) r[(size_t)e.first] += e.second * x[(size_t)p];
    return r;
  }
  std::vector<double> times_t(const std::vector<double> &y) const {
    std::vector<double> r((size_t)m, 0.0);
    for (int p = 0; p < m; p++)
      for (auto &e : var_column(lp->splx->head[p])) r[(size_t)p] += e.second * y[(size_t)e.first];
    return r;
  }
  int factor(int solving = 0, double threshold = 0.01) {
    double thr = threshold;
    return lu_factor_basis(h.env, lp, &thr, solving, nullptr, 1e-13);
  }
  lu_factor *f() { return lp->factor; }
  uint64_t units() const {
    detclock *c = env_clock(h.env);
    return c->counter >> (c->shift & 63);
  }
};

// One of the four factor layouts: extended values or doubles, 64- or 32-bit
// offsets.
struct layout {
  int extended, offset64;
};
inline void PrintTo(const layout &l, std::ostream *os) {
  *os << (l.extended ? "extended" : "double") << (l.offset64 ? "/64" : "/32");
}
inline const layout kLayouts[] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
// The layout the next factorization of a problem of `env` gets.
inline void set_layout(klvenv *env, layout l) {
  ASSERT_EQ(param_api_set_int(env, 1093, l.extended ? 1 : -1), 0);
  ASSERT_EQ(param_api_set_int(env, 1133, l.offset64 ? 1 : 0), 0);
}

inline double rel_residual(const std::vector<double> &ax, const std::vector<double> &b) {
  double num = 0, den = 0;
  for (size_t i = 0; i < b.size(); i++) {
    num += (ax[i] - b[i]) * (ax[i] - b[i]);
    den += b[i] * b[i];
  }
  return den > 0 ? std::sqrt(num / den) : std::sqrt(num);
}

// Random sparse columns with a strong entry in a row of their own (so that
// the matrix has full structural rank) and a few weaker ones, most of them
// near the strong one.
// `staircase`: the near entries lie below the strong one only (block
// staircase structure, nearly triangular bases); otherwise on both sides
// (banded bases with much fill).
inline std::vector<column> random_columns(std::mt19937 &g, int m, int n, int extra_min,
                                          int extra_max, const std::vector<int> &home,
                                          bool staircase = false) {
  std::uniform_int_distribution<int> row(0, m - 1), cnt(extra_min, extra_max);
  std::uniform_real_distribution<double> val(-1.0, 1.0), big(2.0, 6.0);
  std::vector<column> cols((size_t)n);
  for (int j = 0; j < n; j++) {
    std::vector<int> used;
    column c;
    int hr = home[(size_t)j];
    c.emplace_back(hr, (g() & 1 ? 1 : -1) * big(g));
    used.push_back(hr);
    int k = cnt(g);
    for (int t = 0; t < k; t++) {
      // Mostly near the home row (as in staged and network-like models),
      // now and then anywhere.
      int near = staircase ? 1 + (int)(g() % 30) : (int)(g() % 61) - 30;
      int r = g() % 32 ? (int)((hr + near + 31 * (int64_t)m) % m) : row(g);
      if (std::find(used.begin(), used.end(), r) != used.end()) continue;
      used.push_back(r);
      c.emplace_back(r, val(g));
    }
    std::sort(c.begin(), c.end());
    cols[(size_t)j] = c;
  }
  return cols;
}

}  // namespace lu_test
