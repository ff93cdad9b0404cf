// Micro-benchmark of the basis factorization: factor, update and solve times
// on random sparse bases (and on a netlib model when a path is given).
// Not part of the test run.  Usage: lu_bench [rows] [model.mps.gz]; LU_FAR=k
// puts one entry in k far from the staircase (0: none).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "util/svec.h"

namespace {

using clk = std::chrono::steady_clock;
double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

template <class T> T *arr(klvenv *env, const std::vector<T> &v, size_t cap) {
  T *a = (T *)env_calloc(env, cap ? cap : 1, sizeof(T));
  for (size_t i = 0; i < v.size(); i++) a[i] = v[i];
  return a;
}

// A random problem with m rows and 3m columns, shaped like a staged model:
// each column has a strong entry in its home row and a few weaker ones in
// the next rows, and now and then one anywhere.
klvlp *random_problem(klvenv *env, int m, std::mt19937 &g) {
  int n = 3 * m;
  std::vector<double> obj((size_t)n, 0.0), lb((size_t)n, 0.0), ub((size_t)n, 1.0), val, rhs((size_t)m, 0);
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<char> sense((size_t)m, 'L');
  std::uniform_int_distribution<int> row(0, m - 1), extra(2, 6);
  std::uniform_real_distribution<double> v(-1, 1);
  for (int j = 0; j < n; j++) {
    beg.push_back((int64_t)ind.size());
    int home = j % m;
    std::vector<int> used{home};
    ind.push_back(home);
    val.push_back(4.0 + v(g));
    int k = extra(g);
    for (int t = 0; t < k; t++) {
      int far = getenv("LU_FAR") ? atoi(getenv("LU_FAR")) : 200;
      int r = (far == 0 || g() % far) ? (int)((home + 1 + (int)(g() % 30)) % m) : row(g);
      bool dup = false;
      for (int u : used) dup |= u == r;
      if (dup) continue;
      used.push_back(r);
      ind.push_back(r);
      val.push_back(v(g));
    }
    cnt.push_back((int)used.size());
  }
  int st = 0;
  char *name = arr(env, std::vector<char>{'b', 0}, 2);
  double *o = arr(env, obj, (size_t)n), *l = arr(env, lb, (size_t)n), *u = arr(env, ub, (size_t)n),
         *rh = arr(env, rhs, (size_t)m), *vv = arr(env, val, val.size());
  char *se = arr(env, sense, (size_t)m);
  int64_t *bg = arr(env, beg, (size_t)n);
  int *ct = arr(env, cnt, (size_t)n), *id = arr(env, ind, ind.size());
  double *rng = nullptr;
  char *ctype = nullptr;
  nameset *cn = nullptr, *rn = nullptr;
  return lp_construct(env, &st, &name, n, m, 1, &o, &rh, &se, &bg, &ct, &id, &vv, &l, &u, &rng, &cn,
                      &rn, n, m, (int64_t)ind.size(), &ctype);
}

void run(klvenv *env, klvlp *lp, const char *what, std::mt19937 &g) {
  lp_normalize_columns(env, lp);
  lp_build_slack_list(env, lp);
  lp_new_splx_state(env, lp, SPLX_METHOD_PRIMAL);
  const lp_data *d = lp->data;
  const int m = d->nrows;
  // Basis: the structural column of each row where one has its largest entry there.
  std::vector<int> slack((size_t)m, -1);
  for (int s = d->ncols_rng; s < d->ncols_slk; s++) slack[(size_t)d->slack_row[s - d->ncols_rng]] = s;
  std::vector<char> covered((size_t)m, 0);
  for (int i = 0; i < m; i++) lp->splx->head[i] = slack[(size_t)i] >= 0 ? slack[(size_t)i] : splx_add_artificial(lp, i);
  for (int j = 0; j < d->ncols; j++) {
    int r = -1;
    double best = 0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
      if (std::fabs(d->matval[p]) > best) {
        best = std::fabs(d->matval[p]);
        r = d->matind[p];
      }
    if (r >= 0 && !covered[(size_t)r]) {
      covered[(size_t)r] = 1;
      lp->splx->head[r] = j;
    }
  }
  double thr = 0.01;
  auto t0 = clk::now();
  int st = lu_factor_basis(env, lp, &thr, 0, nullptr, 1e-13);
  double tf = since(t0);
  std::printf("%-12s m=%7d factor %8.3f ms  status %d  nnz(B)=%lld nnz(LU)=%lld\n", what, m, tf * 1e3,
              st, (long long)lu_get_basis_nnz(lp->factor), (long long)lu_get_lu_nnz(lp->factor));
  detclock *clock = env_clock(env);
  svec_indexed out{};
  svec_indexed_alloc(env, &out, m);
  svec_packed in{};
  svec_packed_alloc(env, &in, m);
  std::vector<double> b((size_t)m), x((size_t)m);
  for (auto &v : b) v = (double)(g() % 1000) / 1000.0;
  t0 = clk::now();
  for (int k = 0; k < 20; k++) lu_ftran_dense(lp->factor, x.data(), b.data(), clock);
  std::printf("%-12s dense FTRAN %8.3f ms\n", what, since(t0) * 1e3 / 20);
  t0 = clk::now();
  for (int k = 0; k < 20; k++) lu_btran_dense(lp->factor, x.data(), b.data(), clock);
  std::printf("%-12s dense BTRAN %8.3f ms\n", what, since(t0) * 1e3 / 20);
  t0 = clk::now();
  for (int k = 0; k < 1000; k++) {
    in.len = 0;
    svec_packed_append(&in, (int)(g() % (unsigned)m), 1.0);
    lu_ftran_sparse(lp->factor, &out, &in, clock);
    svec_indexed_clear(&out, clock);
  }
  std::printf("%-12s unit FTRAN  %8.3f us\n", what, since(t0) * 1e6 / 1000);
  svec_packed pout{};
  svec_packed_alloc(env, &pout, m);
  t0 = clk::now();
  for (int k = 0; k < 1000; k++) lu_btran_unit(lp->factor, &pout, (int)(g() % (unsigned)m), clock);
  std::printf("%-12s unit BTRAN  %8.3f us\n", what, since(t0) * 1e6 / 1000);
  // Updates with random structural columns entering.
  std::vector<char> basic((size_t)d->ncols_work, 0);
  for (int p = 0; p < m; p++) basic[(size_t)lp->splx->head[p]] = 1;
  int done = 0;
  t0 = clk::now();
  for (int it = 0; it < 20000 && done < 1000; it++) {
    int q = (int)(g() % (unsigned)d->ncols);
    if (basic[(size_t)q]) continue;
    svec_packed col{};
    lp_column_view(lp, q, &col);
    lu_ftran_sparse_spike(lp->factor, &out, &col, clock);
    int r = -1;
    double best = 0;
    for (int t = 0; t < out.nnz; t++)
      if (std::fabs(out.val[out.ind[t]]) > best) {
        best = std::fabs(out.val[out.ind[t]]);
        r = out.ind[t];
      }
    double pivot = r >= 0 ? out.val[r] : 0;
    svec_indexed_clear(&out, clock);
    if (best < 1e-2) continue;
    int cst = 0;
    lu_check_update(lp, r, &col, pivot, 0, &cst, clock);
    if (cst) continue;
    int leaving = lp->splx->head[r];
    lp->splx->head[r] = q;
    basic[(size_t)leaving] = 0;
    basic[(size_t)q] = 1;
    lu_update_after_pivot(env, lp, r, leaving, pivot);
    done++;
  }
  double tu = since(t0);
  std::printf("%-12s %d updates (with their FTRAN) %8.3f us each\n", what, done, done ? tu * 1e6 / done : 0.0);
  svec_indexed_free(env, &out);
  svec_packed_free(env, &in);
  svec_packed_free(env, &pout);
}

}  // namespace

int main(int argc, char **argv) {
  int m = argc > 1 ? std::atoi(argv[1]) : 20000;
  int st = 0;
  klvenv *env = env_create(&st, 1, 1, nullptr, nullptr);
  if (!env) return 1;
  std::mt19937 g(1);
  klvlp *lp = random_problem(env, m, g);
  if (lp) {
    run(env, lp, "random", g);
    lp_free(env, &lp);
  }
  if (argc > 2) {
    klvlp *mp = lp_create(env, &st, "model");
    if (mp && rw_read_copy_problem(env, mp, argv[2], nullptr) == 0) run(env, mp, "model", g);
    if (mp) lp_free(env, &mp);
  }
  env_destroy(&env);
  return 0;
}
