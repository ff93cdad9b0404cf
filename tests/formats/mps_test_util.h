// Helpers of the file-format tests: an environment whose messages are
// collected, reading MPS text from memory into the reader data or into a
// problem, and a comparable snapshot of a problem.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsread.h"
#include "formats/readerdata.h"
#include "formats/rwchoice.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/chanfile.h"
#include "support/log_capture.h"
#include "support/lp_snapshot.h"

namespace fmt_test {

using kalvo_test::capture;

struct env_holder {
  klvenv *env = nullptr;
  std::string errors, warnings, results;
  env_holder() {
    int st = 0;
    env = env_create(&st, 1, 1, nullptr, nullptr);
    EXPECT_NE(env, nullptr) << st;
    if (!env) return;
    channel_add_func(env, env->chan_error, &errors, capture);
    channel_add_func(env, env->chan_warning, &warnings, capture);
    channel_add_func(env, env->chan_results, &results, capture);
  }
  ~env_holder() {
    if (env) env_destroy(&env);
  }
  void clear() { errors.clear(), warnings.clear(), results.clear(); }
};

// Reads MPS text from memory into rd (initialized with the environment's
// hints); returns the reader's status.
inline int read_mps_text(klvenv *env, const std::string &text, rw_problem_data *rd,
                         int layout = MPS_LAYOUT_AUTO) {
  rw_problem_data_init(env, rd);
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                     nullptr, text.size(), nullptr, "ISO-8859-1", CHAN_COMP_NONE, &ch);
  if (st) return st;
  st = mps_read_problem(env, "test.mps", ch, rd, layout);
  return chan_close(env_allocator(env), st, &ch);
}

// What a problem holds, for comparisons.
struct snapshot {
  int nrows = 0, ncols = 0, objsen = 0;
  double objoffset = 0;
  std::string objname;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::string sense, ctype;
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<std::string> rownames, colnames;

  static snapshot of(const klvlp *lp) {
    snapshot s;
    const lp_data *d = lp->data;
    kalvo_test::copy_problem_arrays(d, s);
    s.objoffset = d->objoffset;
    s.objname = d->objname ? d->objname : "";
    for (int i = 0; d->rownames && i < d->nrows; i++) s.rownames.push_back(nameset_get(d->rownames, i));
    for (int j = 0; d->colnames && j < d->ncols; j++) s.colnames.push_back(nameset_get(d->colnames, j));
    return s;
  }
  int64_t nnz() const {
    int64_t n = 0;
    for (auto &c : cols) n += (int64_t)c.size();
    return n;
  }
};

// Bit-for-bit equality of doubles (a negative zero counts as zero).
inline bool same_double(double a, double b) {
  a += 0.0;
  b += 0.0;
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline ::testing::AssertionResult same_problem(const snapshot &a, const snapshot &b) {
  auto fail = [](const std::string &what) { return ::testing::AssertionFailure() << what; };
  if (a.nrows != b.nrows || a.ncols != b.ncols) return fail("dimensions differ");
  if (a.objsen != b.objsen) return fail("objective sense differs");
  if (!same_double(a.objoffset, b.objoffset)) return fail("objective constant differs");
  if (a.sense != b.sense) return fail("senses differ");
  if (a.ctype != b.ctype) return fail("column types differ");
  if (a.rownames != b.rownames) return fail("row names differ");
  if (a.colnames != b.colnames) return fail("column names differ");
  auto vec = [&](const std::vector<double> &x, const std::vector<double> &y, const char *what)
      -> ::testing::AssertionResult {
    if (x.size() != y.size()) return fail(std::string(what) + " sizes differ");
    for (size_t k = 0; k < x.size(); k++)
      if (!same_double(x[k], y[k]))
        return fail(std::string(what) + " differ at " + std::to_string(k) + ": " +
                    std::to_string(x[k]) + " vs " + std::to_string(y[k]));
    return ::testing::AssertionSuccess();
  };
  if (auto r = vec(a.obj, b.obj, "objectives"); !r) return r;
  if (auto r = vec(a.lb, b.lb, "lower bounds"); !r) return r;
  if (auto r = vec(a.ub, b.ub, "upper bounds"); !r) return r;
  if (auto r = vec(a.rhs, b.rhs, "right-hand sides"); !r) return r;
  if (auto r = vec(a.rng, b.rng, "ranges"); !r) return r;
  for (int j = 0; j < a.ncols; j++) {
    if (a.cols[j].size() != b.cols[j].size()) return fail("column " + std::to_string(j) + " counts differ");
    for (size_t k = 0; k < a.cols[j].size(); k++)
      if (a.cols[j][k].first != b.cols[j][k].first || !same_double(a.cols[j][k].second, b.cols[j][k].second))
        return fail("column " + std::to_string(j) + " entries differ");
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fmt_test
