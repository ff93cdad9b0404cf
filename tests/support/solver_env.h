// An environment for solver tests: presolve off, a fixed thread count and no
// simplex log, closed when the object goes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvo.h"
#include "support/netlib_models.h"

namespace kalvo_test {

struct SolverEnv {
  KLVENVptr env = nullptr;
  explicit SolverEnv(int threads = 1) {
    int st = 0;
    env = KLVopenKALVO(&st);
    EXPECT_NE(env, nullptr);
    KLVsetintparam(env, KLV_PARAM_PREIND, 0);
    KLVsetintparam(env, KLV_PARAM_THREADS, threads);
    KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, 0);
  }
  ~SolverEnv() { KLVcloseKALVO(&env); }
  SolverEnv(const SolverEnv &) = delete;
  SolverEnv &operator=(const SolverEnv &) = delete;

  // A new problem named `name` read from the file at `path`.
  KLVLPptr read(const std::string &path, const char *name = "model") {
    int st = 0;
    KLVLPptr lp = KLVcreateprob(env, &st, name);
    EXPECT_EQ(KLVreadcopyprob(env, lp, path.c_str(), nullptr), 0) << path;
    return lp;
  }
  // The netlib model `model` of the shared data as a new problem.
  KLVLPptr read_netlib(const std::string &model, const char *name = "model") {
    return read(netlib_path(model), name);
  }
};

// A new problem from dense rows of A: min or max (`objsense`) obj'x subject to
// rows x (sense) rhs, lb <= x <= ub; null when it cannot be built.
inline KLVLPptr load_dense_lp(KLVENVptr env, const char *name, int objsense,
                              const std::vector<double> &obj, const std::vector<double> &rhs,
                              const char *sense, const std::vector<std::vector<double>> &rows,
                              const std::vector<double> &lb, const std::vector<double> &ub) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(env, &st, name);
  if (!lp) return nullptr;
  const int m = (int)rows.size(), n = (int)obj.size();
  std::vector<int> beg(n), cnt(n), ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    beg[j] = (int)ind.size();
    for (int i = 0; i < m; i++)
      if (rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(rows[i][j]);
      }
    cnt[j] = (int)ind.size() - beg[j];
  }
  st = KLVcopylp(env, lp, n, m, objsense, obj.data(), rhs.data(), sense, beg.data(), cnt.data(),
                 ind.data(), val.data(), lb.data(), ub.data(), nullptr);
  if (st) KLVfreeprob(env, &lp);
  return lp;
}

}  // namespace kalvo_test
