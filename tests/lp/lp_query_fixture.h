// Models for the tests of the getters, scaling and statistics: column-wise
// data built into a problem with lp_construct (names optional), and the
// netlib model afiro read from its compressed MPS file.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "lp/lp.h"
#include "support/log_capture.h"

namespace lp_query_test {

using kalvo_test::capture;

// A top-level environment whose error and warning lines are collected.
struct env_holder {
  klvenv *env = nullptr;
  std::string errors, warnings;
  explicit env_holder(mem_allocator *a = nullptr) {
    int st = 0;
    env = env_create(&st, 1, 1, nullptr, a);
    EXPECT_NE(env, nullptr) << st;
    if (!env) return;
    channel_add_func(env, env->chan_error, &errors, capture);
    channel_add_func(env, env->chan_warning, &warnings, capture);
  }
  ~env_holder() {
    if (env) env_destroy(&env);
  }
  int count(const std::string &what) const {
    int n = 0;
    for (size_t p = errors.find(what); p != std::string::npos; p = errors.find(what, p + 1)) n++;
    return n;
  }
};

struct model {
  std::string name = "model";
  int nrows = 0, ncols = 0, objsen = 1;
  std::vector<double> obj, rhs, lb, ub, rng;  // rng empty: no range values
  std::string sense, ctype;                  // ctype empty: all continuous
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<std::string> colnames, rownames;  // empty: no names

  int64_t nnz() const {
    int64_t n = 0;
    for (auto &c : cols) n += (int64_t)c.size();
    return n;
  }
  int add_row(char s, double b, double r = 0.0) {
    sense += s;
    rhs.push_back(b);
    rng.push_back(r);
    return nrows++;
  }
  int add_col(double c, double l, double u, std::vector<std::pair<int, double>> entries) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    cols.push_back(std::move(entries));
    return ncols++;
  }
};

template <class T> T *copy_array(klvenv *env, const T *v, size_t n, size_t cap) {
  T *a = env_calloc_array<T>(env, (int64_t)(cap > 0 ? cap : 1));
  if (a && n) std::memcpy(a, v, n * sizeof(T));
  return a;
}

inline nameset *make_names(klvenv *env, const std::vector<std::string> &names, int letter,
                           int capacity) {
  if (names.empty()) return nullptr;
  int st = 0;
  nameset *s = nameset_create(env_allocator(env), capacity, 64, letter, 0, &st);
  EXPECT_NE(s, nullptr);
  std::vector<const char *> p;
  for (auto &n : names) p.push_back(n.c_str());
  EXPECT_EQ(nameset_add(env_allocator(env), s, (int)p.size(), p.data()), 0);
  return s;
}

// The problem built from the model with some spare capacity.
inline klvlp *build(klvenv *env, const model &m) {
  const int colspace = m.ncols + m.nrows + 2, rowspace = m.nrows + 2;
  const int64_t nzspace = m.nnz() + m.nrows + 4;
  std::vector<int64_t> beg;
  std::vector<int> cnt, ind;
  std::vector<double> val;
  for (auto &c : m.cols) {
    beg.push_back((int64_t)ind.size());
    cnt.push_back((int)c.size());
    for (auto &e : c) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
  }
  bool ranged = m.sense.find('R') != std::string::npos;
  char *name = copy_array(env, m.name.c_str(), m.name.size() + 1, m.name.size() + 1);
  double *obj = copy_array(env, m.obj.data(), m.ncols, colspace);
  double *lb = copy_array(env, m.lb.data(), m.ncols, colspace);
  double *ub = copy_array(env, m.ub.data(), m.ncols, colspace);
  double *rhs = copy_array(env, m.rhs.data(), m.nrows, rowspace);
  double *rng = ranged ? copy_array(env, m.rng.data(), m.nrows, rowspace) : nullptr;
  char *sense = copy_array(env, m.sense.data(), m.nrows, rowspace);
  int64_t *mb = copy_array(env, beg.data(), beg.size(), colspace);
  int *mc = copy_array(env, cnt.data(), cnt.size(), colspace);
  int *mi = copy_array(env, ind.data(), ind.size(), nzspace);
  double *mv = copy_array(env, val.data(), val.size(), nzspace);
  char *ctype = m.ctype.empty() ? nullptr : copy_array(env, m.ctype.data(), m.ncols, colspace);
  nameset *cn = make_names(env, m.colnames, 'x', colspace);
  nameset *rn = make_names(env, m.rownames, 'c', rowspace);
  int st = 0;
  klvlp *lp = lp_construct(env, &st, &name, m.ncols, m.nrows, m.objsen, &obj, &rhs, &sense, &mb,
                           &mc, &mi, &mv, &lb, &ub, &rng, &cn, &rn, colspace, rowspace, nzspace,
                           &ctype);
  EXPECT_EQ(st, 0);
  return lp;
}

// A model in free MPS form (NAME, ROWS, COLUMNS, RHS, RANGES, BOUNDS), read
// from a gzip-compressed file; false when the file cannot be read.
inline bool read_mps_gz(const std::string &path, model &m) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  gzclose(f);
  std::istringstream in(text);
  std::string line, section, objrow;
  std::map<std::string, int> rows, cols;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '*') continue;
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) continue;
    if (line[0] != ' ') {
      section = w[0];
      if (section == "NAME" && w.size() > 1) m.name = w[1];
      continue;
    }
    if (section == "ROWS") {
      if (w[0] == "N") {
        if (objrow.empty()) objrow = w[1];
        continue;
      }
      rows[w[1]] = m.add_row(w[0][0], 0.0);
      m.rownames.push_back(w[1]);
    } else if (section == "COLUMNS") {
      auto it = cols.find(w[0]);
      int j;
      if (it == cols.end()) {
        j = m.add_col(0.0, 0.0, 1e20, {});
        cols[w[0]] = j;
        m.colnames.push_back(w[0]);
      } else {
        j = it->second;
      }
      for (size_t k = 1; k + 1 < w.size(); k += 2) {
        double v = std::stod(w[k + 1]);
        if (w[k] == objrow)
          m.obj[j] = v;
        else
          m.cols[j].push_back({rows.at(w[k]), v});
      }
    } else if (section == "RHS") {
      for (size_t k = 1; k + 1 < w.size(); k += 2)
        if (w[k] != objrow) m.rhs[rows.at(w[k])] = std::stod(w[k + 1]);
    } else if (section == "RANGES") {
      for (size_t k = 1; k + 1 < w.size(); k += 2) {
        int i = rows.at(w[k]);
        m.rng[i] = std::stod(w[k + 1]);
        m.sense[i] = 'R';
      }
    } else if (section == "BOUNDS" && w.size() >= 3) {
      int j = cols.at(w[2]);
      double v = w.size() > 3 ? std::stod(w[3]) : 0.0;
      if (w[0] == "UP") m.ub[j] = v;
      if (w[0] == "LO") m.lb[j] = v;
      if (w[0] == "FX") m.lb[j] = m.ub[j] = v;
      if (w[0] == "FR") m.lb[j] = -1e20;
      if (w[0] == "MI") m.lb[j] = -1e20;
    }
  }
  return m.nrows > 0;
}

inline std::string afiro_path() { return std::string(KALVO_SHARED_DATA) + "/netlib/afiro.mps.gz"; }

// A small model with every sense, a ranged row, a free and a fixed column,
// names, and coefficients spread enough to be scaled.
inline model small_model() {
  model m;
  m.name = "small";
  m.add_row('L', 4.0);
  m.add_row('G', -3.0);
  m.add_row('E', 12.0);
  m.add_row('R', 2.0, 5.0);
  m.add_col(1.0, 0.0, 10.0, {{0, 2.0}, {2, 40.0}});
  m.add_col(-3.0, -1e20, 1e20, {{1, 0.05}, {3, 1.0}});
  m.add_col(0.5, 2.0, 1e20, {{0, 300.0}, {1, -7.0}, {2, 1.5}});
  m.add_col(0.0, -5.0, 8.0, {{2, 0.25}, {3, -16.0}});
  m.add_col(2.0, 3.0, 3.0, {{0, 1.0}});
  m.colnames = {"a", "b", "c", "d", "e"};
  m.rownames = {"r1", "r2", "r3", "r4"};
  return m;
}

// An environment and the problems a test builds from models, freed after it.
struct ModelTest : ::testing::Test {
  env_holder h;
  std::vector<klvlp *> lps;
  klvenv *env() { return h.env; }
  klvlp *make(const model &m) {
    klvlp *lp = build(env(), m);
    lps.push_back(lp);
    return lp;
  }
  void TearDown() override {
    for (klvlp *lp : lps) lp_free(env(), &lp);
  }
};

}  // namespace lp_query_test
