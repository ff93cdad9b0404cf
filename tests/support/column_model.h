// A problem given column by column, with optional names, range values and
// column types, and the problem built from it through the problem's own
// copy-in.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env/mem.h"
#include "lp/lp.h"
#include "mip/mipext.h"

namespace kalvo_test {

struct column_model {
  int objsen = 1;
  std::vector<double> obj, lb, ub, rhs, rng;  // rng empty: no range values
  std::string sense, ctype;                   // ctype empty: no column types
  std::vector<std::vector<std::pair<int, double>>> cols;  // (row, value) lists
  std::vector<std::string> rownames, colnames;             // empty: no names
};

// A new problem named `name` holding the model; failures are test failures.
inline klvlp *build_column_model(klvenv *env, const column_model &m, const char *name) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, name);
  EXPECT_NE(lp, nullptr) << st;
  if (!lp) return nullptr;
  const int n = (int)m.obj.size(), rows = (int)m.rhs.size();
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<double> val;
  for (auto &c : m.cols) {
    beg.push_back((int64_t)ind.size());
    cnt.push_back((int)c.size());
    for (auto [i, v] : c) ind.push_back(i), val.push_back(v);
  }
  ind.push_back(0), val.push_back(0);
  std::vector<const char *> rn, cn;
  for (auto &s : m.rownames) rn.push_back(s.c_str());
  for (auto &s : m.colnames) cn.push_back(s.c_str());
  EXPECT_EQ(lp_copy_lp(env, lp, n, rows, m.objsen, m.obj.data(), m.rhs.data(), m.sense.data(),
                       beg.data(), cnt.data(), ind.data(), val.data(), m.lb.data(), m.ub.data(),
                       m.rng.empty() ? nullptr : m.rng.data(), cn.empty() ? nullptr : cn.data(),
                       rn.empty() ? nullptr : rn.data()),
            0);
  if (!m.ctype.empty()) {
    char *t = env_alloc_array<char>(env, lp->data->colspace);
    EXPECT_NE(t, nullptr);
    if (!t) return lp;
    EXPECT_EQ((int)m.ctype.size(), n);
    std::memcpy(t, m.ctype.data(), std::min(m.ctype.size(), (size_t)n));
    EXPECT_EQ(mip_set_ctype_array(env, lp, &t), 0);
    env_free_and_null(env, t);
  }
  return lp;
}

}  // namespace kalvo_test
