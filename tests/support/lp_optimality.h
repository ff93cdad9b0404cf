// Checks of an LP solution read through the public interface against the
// problem's own data: primal feasibility of x and the row activities, the
// reduced costs against c - A^T pi with their signs, the row duals' signs,
// and complementarity.  Every measure is relative to the magnitudes it
// involves; a correct optimal solution scores below 1e-6 in each.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kalvo.h"

namespace kalvo_test {

struct lp_violations {
  double primal = 0;  // bounds and rows
  double dual = 0;    // reduced costs and row duals, and their consistency
  double comp = 0;    // complementarity of x and the reduced costs
};

inline bool long_tests_enabled() {
  const char *v = std::getenv("KALVO_LONG_TESTS");
  return v && std::string(v) == "1";
}

inline lp_violations lp_check_solution(KLVENVptr env, KLVLPptr lp) {
  const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
  std::vector<double> x(n), pi(m), slack(m), dj(n), lb(n), ub(n), obj(n), rhs(m), rng(m, 0.0);
  std::vector<char> sense(m);
  int stat = 0;
  double z = 0;
  lp_violations v;
  EXPECT_EQ(KLVsolution(env, lp, &stat, &z, x.data(), pi.data(), slack.data(), dj.data()), 0);
  KLVgetlb(env, lp, lb.data(), 0, n - 1);
  KLVgetub(env, lp, ub.data(), 0, n - 1);
  KLVgetobj(env, lp, obj.data(), 0, n - 1);
  if (m > 0) {
    KLVgetrhs(env, lp, rhs.data(), 0, m - 1);
    KLVgetsense(env, lp, sense.data(), 0, m - 1);
    KLVgetrngval(env, lp, rng.data(), 0, m - 1);
  }
  int nz = 0, surplus = 0;
  KLVgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  const int space = -surplus;
  std::vector<int> beg(n + 1), ind(space > 0 ? space : 1);
  std::vector<double> val(space > 0 ? space : 1);
  EXPECT_EQ(KLVgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
  beg[n] = nz;
  // Minimisation form: costs and duals times the objective sense.
  const double sen = KLVgetobjsen(env, lp) == KLV_MAX ? -1.0 : 1.0;
  std::vector<double> ax(m, 0.0), size(m, 1.0), red(n), dsize(n, 1.0);
  for (int j = 0; j < n; j++) {
    red[j] = sen * obj[j];
    dsize[j] = std::fmax(1.0, std::fabs(obj[j]));
    for (int k = beg[j]; k < beg[j + 1]; k++) {
      const int i = ind[k];
      ax[i] += val[k] * x[j];
      size[i] = std::fmax(size[i], std::fabs(val[k] * x[j]));
      red[j] -= sen * pi[i] * val[k];
      dsize[j] = std::fmax(dsize[j], std::fabs(pi[i] * val[k]));
    }
  }
  auto worse = [](double &slot, double value) { slot = std::fmax(slot, value); };
  for (int j = 0; j < n; j++) {
    const double bs = std::fmax(1.0, std::fabs(x[j]));
    if (lb[j] > -1e20) worse(v.primal, (lb[j] - x[j]) / bs);
    if (ub[j] < 1e20) worse(v.primal, (x[j] - ub[j]) / bs);
    const double d = sen * dj[j];
    worse(v.dual, std::fabs(d - red[j]) / dsize[j]);
    const bool at_lb = lb[j] > -1e20 && x[j] <= lb[j] + 1e-6 * std::fmax(1.0, std::fabs(lb[j]));
    const bool at_ub = ub[j] < 1e20 && x[j] >= ub[j] - 1e-6 * std::fmax(1.0, std::fabs(ub[j]));
    if (!at_lb) worse(v.dual, d / dsize[j]);
    if (!at_ub) worse(v.dual, -d / dsize[j]);
    const double gap = std::fmin(lb[j] > -1e20 ? x[j] - lb[j] : 1e30, ub[j] < 1e20 ? ub[j] - x[j] : 1e30);
    if (gap < 1e30) worse(v.comp, std::fabs(d) * std::fmax(gap, 0.0) / (dsize[j] * bs));
  }
  for (int i = 0; i < m; i++) {
    const double t = std::fmax(size[i], std::fabs(rhs[i]));
    double lo = rhs[i], hi = rhs[i];
    if (sense[i] == 'L') lo = -1e30;
    if (sense[i] == 'G') hi = 1e30;
    if (sense[i] == 'R') {
      lo = rng[i] >= 0 ? rhs[i] : rhs[i] + rng[i];
      hi = rng[i] >= 0 ? rhs[i] + rng[i] : rhs[i];
    }
    worse(v.primal, (lo - ax[i]) / t);
    worse(v.primal, (ax[i] - hi) / t);
    // The slack is rhs - activity on every row but a ranged one.
    if (sense[i] != 'R') worse(v.primal, std::fabs(rhs[i] - ax[i] - slack[i]) / t);
    // Row duals of the minimisation form: <= 0 on a row at its upper side,
    // >= 0 at its lower side, zero where the row is not tight.
    const double y = sen * pi[i];
    const double pt = std::fmax(1.0, std::fabs(y));
    const bool tight_lo = ax[i] <= lo + 1e-6 * t;
    const bool tight_hi = ax[i] >= hi - 1e-6 * t;
    if (!tight_lo) worse(v.dual, y / pt);
    if (!tight_hi) worse(v.dual, -y / pt);
  }
  return v;
}

}  // namespace kalvo_test
