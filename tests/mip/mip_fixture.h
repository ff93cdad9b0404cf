// A small problem for the MIP data tests: n columns named x0.. (bounds 0..10,
// objective 1..n) and one row over all of them, in an environment whose
// messages are collected.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/mps_test_util.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"

namespace mip_test {

struct MipFixture : ::testing::Test {
  fmt_test::env_holder h;
  klvlp *lp = nullptr;

  klvlp *make(int n, const char *name = "m") {
    int st = 0;
    klvlp *p = KLVcreateprob(h.env, &st, name);
    EXPECT_NE(p, nullptr) << st;
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0), val(n, 1.0);
    std::vector<std::string> names(n);
    std::vector<const char *> np(n);
    std::vector<int> ind(n);
    for (int j = 0; j < n; j++) {
      obj[j] = j + 1;
      names[j] = "x" + std::to_string(j);
      np[j] = names[j].c_str();
      ind[j] = j;
    }
    EXPECT_EQ(KLVnewcols(h.env, p, n, obj.data(), lb.data(), ub.data(), nullptr, np.data()), 0);
    const double rhs = 100;
    const int beg = 0;
    const char *rn = "r0";
    EXPECT_EQ(KLVaddrows(h.env, p, 0, 1, n, &rhs, "L", &beg, ind.data(), val.data(), nullptr, &rn), 0);
    return p;
  }
  void SetUp() override { lp = make(6); }
  void TearDown() override {
    if (lp) KLVfreeprob(h.env, &lp);
  }
  // Members and weights of set k as read back.
  std::vector<std::pair<int, double>> set(klvlp *p, int k) {
    int nz = 0, beg = 0, surplus = 0;
    char type = 0;
    std::vector<int> ind(64);
    std::vector<double> wt(64);
    EXPECT_EQ(KLVgetsos(h.env, p, &nz, &type, &beg, ind.data(), wt.data(), 64, &surplus, k, k), 0);
    std::vector<std::pair<int, double>> out;
    for (int i = 0; i < nz; i++) out.push_back({ind[i], wt[i]});
    return out;
  }
  std::string ctypes(klvlp *p) {
    int n = KLVgetnumcols(h.env, p);
    std::string t(n, '?');
    if (n > 0) {
      EXPECT_EQ(KLVgetctype(h.env, p, t.data(), 0, n - 1), 0);
    }
    return t;
  }
};

}  // namespace mip_test
