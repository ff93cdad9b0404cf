// Helpers of the LP file tests: reading LP text into the reader data or a
// problem, and writing a problem as LP text into memory.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "formats/lpfile.h"
#include "formats/mps_test_util.h"
#include "util/chanfile.h"
#include "util/iodevice.h"

namespace lp_test {

using fmt_test::env_holder;

inline int read_lp(klvenv *env, const std::string &text, rw_problem_data *rd,
                   const char *encoding = "UTF-8") {
  rw_problem_data_init(env, rd);
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                     nullptr, text.size(), nullptr, encoding, CHAN_COMP_NONE, &ch);
  if (st) return st;
  st = lpf_read(env, nullptr, "test.lp", ch, 0, rd);
  return chan_close(env_allocator(env), st, &ch);
}

// Reader data released at the end of a test.
struct reader_data {
  klvenv *env;
  rw_problem_data rd{};
  int status = 0;
  explicit reader_data(klvenv *e) : env(e) {}
  ~reader_data() { rw_problem_data_release(env, &rd); }
  reader_data(const reader_data &) = delete;
  reader_data &operator=(const reader_data &) = delete;
  int col(const char *name) const {
    for (int j = 0; j < rd.ncols; j++)
      if (std::string(rd.colname[j]) == name) return j;
    return -1;
  }
  // Coefficient of column j in row i (summed).
  double coef(int i, int j) const {
    double v = 0;
    for (int64_t k = rd.matbeg[j]; k < rd.matbeg[j] + rd.matcnt[j]; k++)
      if (rd.matind[k] == i) v += rd.matval[k];
    return v;
  }
};

// LP text read by the hand-written reader.
struct read_result : reader_data {
  read_result(klvenv *e, const std::string &text) : reader_data(e) {
    status = read_lp(e, text, &rd);
  }
};

// LP text read by the grammar-driven reader into rd.
inline int read_lp_grammar(klvenv *env, const std::string &text, rw_problem_data *rd) {
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                     text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch);
  if (st) return st;
  st = lpg_read(env, ch, rd);
  return chan_close(env_allocator(env), st, &ch);
}

// LP text read by the grammar-driven reader.
struct gram_result : reader_data {
  gram_result(klvenv *e, const std::string &text) : reader_data(e) { status = read_lp_grammar(e, text, &rd); }
  // Quadratic objective coefficient of columns i and j (summed).
  double q(int i, int j) const {
    double v = 0;
    for (int64_t k = rd.qmatbeg[j]; k < rd.qmatbeg[j] + rd.qmatcnt[j]; k++)
      if (rd.qmatind[k] == i) v += rd.qmatval[k];
    return v;
  }
};

// A problem read from LP text (through the reader dispatcher).
inline int load_lp(klvenv *env, klvlp *lp, const std::string &text) {
  return rw_read_copy_problem_buffer(env, lp, "test.lp", text.data(), (int64_t)text.size(), "LP");
}

// Writes the problem as LP text (type "LP", "RLP" or "ALP"; the name chooses
// the compression); 0 and the bytes written, or the status.
inline int write_lp(klvenv *env, klvlp *lp, std::string *out, const char *type = "LP",
                    const char *name = "out.lp") {
  KLVIODEVICE *dev = nullptr;
  int st = iodev_open_memory(nullptr, 0, 2, &dev);
  if (st) return st;
  st = rw_write_problem_dev(env, lp, name, dev, type);
  if (!st) out->assign((const char *)iodev_memory_data(dev), (size_t)iodev_memory_length(dev));
  iodev_close(&dev);
  return st;
}

}  // namespace lp_test
