// The LP reader of additions: rows and sections read for an existing
// problem, names continued above the problem's, bounds and types as read,
// line-numbered errors that leave nothing behind and the problem unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "formats/lp_test_util.h"
#include "lp/lp.h"
#include "mip/mipext.h"

namespace {

using lp_test::env_holder;
using lp_test::load_lp;

constexpr const char *BASE =
    "Minimize\n obj: x + y\nSubject To\n c7: x + y <= 4\n r: x - y >= -1\nEnd\n";

struct additions {
  env_holder h;
  klvlp *lp = nullptr;
  lpf_additions a{};
  int status = 0;
  explicit additions(const char *base = BASE) {
    int st = 0;
    lp = lp_create(h.env, &st, "base");
    EXPECT_NE(lp, nullptr);
    if (lp && base) {
      EXPECT_EQ(load_lp(h.env, lp, base), 0) << h.errors;
    }
    h.clear();
  }
  ~additions() {
    lpf_additions_release(h.env, &a);
    lp_free(h.env, &lp);
  }
  // Reads from memory as interactive entry (prompts on the results channel).
  int read(const std::string &text, int want_ind = 1) {
    lpf_additions_release(h.env, &a);
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(h.env), h.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                       nullptr, text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch);
    if (st) return st;
    status = lpf_read_additions(h.env, h.env->chan_results, lp, nullptr, ch, &a, want_ind);
    chan_close(env_allocator(h.env), 0, &ch);
    return status;
  }
  double coef(int i, int j) const {
    double v = 0;
    for (int64_t k = a.rmatbeg[i]; k < a.rmatbeg[i + 1]; k++)
      if (a.rmatind[k] == j) v += a.rmatval[k];
    return v;
  }
};

bool zeroed(const lpf_additions &a) {
  lpf_additions z{};
  return std::memcmp(&a, &z, sizeof a) == 0;
}

TEST(LpAdditions, RowsWithoutKeywordAndNewColumns) {
  additions t;
  ASSERT_EQ(t.read(" x + 2 z <= 3\nadd2: y - z = 1\nbounds\n z <= 8\n-1 <= x\nend\n"), 0) << t.h.errors;
  const lpf_additions &a = t.a;
  ASSERT_EQ(a.newrows, 2);
  ASSERT_EQ(a.newcols, 1);
  EXPECT_STREQ(a.colname[0], "z");
  EXPECT_EQ(a.nnz, 4);
  EXPECT_EQ(std::string(a.sense, 2), "LE");
  EXPECT_EQ(a.rhs[0], 3);
  EXPECT_EQ(t.coef(0, 0), 1);  // existing column x
  EXPECT_EQ(t.coef(0, 2), 2);  // new column z after the problem's two
  EXPECT_EQ(t.coef(1, 2), -1);
  EXPECT_STREQ(a.rowname[0], "c8");  // above the problem's c7
  EXPECT_STREQ(a.rowname[1], "add2");
  ASSERT_EQ(a.nbounds, 2);
  EXPECT_EQ(a.bcol[0], 2);
  EXPECT_EQ(a.bkind[0], 'U');
  EXPECT_EQ(a.bval[0], 8);
  EXPECT_EQ(a.bcol[1], 0);
  EXPECT_EQ(a.bkind[1], 'L');
  EXPECT_NE(t.h.results.find("Enter new constraints and bounds ['end' terminates]:\n"), std::string::npos);
  EXPECT_EQ(t.h.warnings, "");  // no objective, no 'End' warning needed
  EXPECT_EQ(t.lp->data->ncols, 2);  // the problem is only read
  EXPECT_EQ(t.lp->data->nrows, 2);
}

TEST(LpAdditions, UnnamedColumnsGoByDefaultNames) {
  additions t;
  ASSERT_EQ(lp_del_names(t.h.env, t.lp), 0);
  ASSERT_EQ(t.read("subject to\n x1 + x2 + z >= 1\nend\n"), 0) << t.h.errors;
  ASSERT_EQ(t.a.newcols, 1);
  EXPECT_STREQ(t.a.colname[0], "z");
  EXPECT_EQ(t.coef(0, 0), 1);
  EXPECT_EQ(t.coef(0, 1), 1);
  EXPECT_EQ(t.coef(0, 2), 1);
  // The problem's rows have the default names c1 and c2: a new row is not
  // given one of them.
  EXPECT_STREQ(t.a.rowname[0], "c3");
}

TEST(LpAdditions, TypesAsReadAndBinaryBounds) {
  additions t;
  ASSERT_EQ(t.read("c: w + v + x + n <= 9\nbounds\n v <= 3\nbinaries\n w x v\ngenerals\n n\n"
                   "integers\n x\nend\n"),
            0)
      << t.h.errors;
  const lpf_additions &a = t.a;
  ASSERT_EQ(a.newcols, 3);  // w v n
  ASSERT_EQ(a.ntypes, 5);
  EXPECT_EQ(std::string(a.tletter, 5), "BBBGI");
  // The bound of v as read, then w's upper bound 1; nothing for x (existing)
  // nor for v (bounded in the text).
  ASSERT_EQ(a.nbounds, 2);
  EXPECT_EQ(a.bcol[1], 2);
  EXPECT_EQ(a.bkind[1], 'U');
  EXPECT_EQ(a.bval[1], 1.0);
  EXPECT_EQ(t.h.warnings, "");
}

TEST(LpAdditions, OtherSectionsContinueTheProblemsNames) {
  additions t;
  ASSERT_EQ(t.read("c7: x <= 2\nobj: y >= 0\nq1: [ x ^2 ] <= 4\n [ y ^2 ] <= 5\nuser cuts\n x + y <= 3\n"
                   "lazy constraints\n x - y <= 1\nsos\n S1:: x:1 y:2\n set: S2:: x:0 y:0\nend\n"),
            0)
      << t.h.errors;
  const lpf_additions &a = t.a;
  EXPECT_EQ(a.newrows, 2);
  EXPECT_NE(t.h.warnings.find("'c7' repeats"), std::string::npos) << t.h.warnings;
  EXPECT_NE(t.h.warnings.find("'obj' repeats"), std::string::npos) << t.h.warnings;
  ASSERT_NE(a.usercuts, nullptr);
  EXPECT_EQ(a.usercuts->rows, 1);
  EXPECT_STREQ(nameset_get(a.usercuts->names, 0), "u1");
  ASSERT_NE(a.lazycons, nullptr);
  EXPECT_EQ(a.lazycons->rows, 1);
  ASSERT_NE(a.qcons, nullptr);
  ASSERT_EQ(a.qcons->count, 2);
  EXPECT_STREQ(nameset_get(a.qcons->names, 0), "q1");
  EXPECT_STREQ(nameset_get(a.qcons->names, 1), "q2");
  ASSERT_EQ(a.nsos, 2);
  EXPECT_EQ(a.nsosnz, 4);
  EXPECT_EQ(a.sosbeg[2], 4);
  EXPECT_STREQ(nameset_get(a.sosnames, 0), "s1");
  EXPECT_STREQ(nameset_get(a.sosnames, 1), "set");
  EXPECT_EQ(a.soswt[2], 1);  // all-zero weights become 1, 2
  EXPECT_EQ(a.soswt[3], 2);
  EXPECT_EQ(a.indicators, nullptr);
}

TEST(LpAdditions, IndicatorsOnlyWhenAskedFor) {
  additions t;
  const char *text = "subject to\n b = 1 -> x + y <= 2\nend\n";
  ASSERT_EQ(t.read(text), 0) << t.h.errors;
  ASSERT_NE(t.a.indicators, nullptr);
  EXPECT_EQ(t.a.indicators->rows, 1);
  EXPECT_EQ(t.a.newcols, 1);
  EXPECT_EQ(t.a.newrows, 0);
  ASSERT_EQ(t.read(text, 0), 0) << t.h.errors;
  EXPECT_EQ(t.a.indicators, nullptr);
}

// Faulty texts: a line-numbered error, nothing handed out, the problem as it was.
TEST(LpAdditions, ErrorsLeaveNothingBehind) {
  struct row {
    const char *text;
    int code;
    const char *message;
  } table[] = {
      {"c: x + 3 + y <= 2\nend\n", KLVERR_BAD_NUMBER, "Line 1: Couldn't convert '+3+'"},
      {"c: x + <= 2\nend\n", KLVERR_NO_ID, "Line 1: Expected identifier"},
      {" x + y <= 2\n c2: x <= 1e999\nend\n", KLVERR_BAD_EXPO_RANGE, "Line 2: Exponent"},
      {"st\n c: x <= 1\nbounds\n x 5\nend\n", KLVERR_NO_BOUND_SENSE, "Line 4: No bound sense"},
      {"st\n c: 2 b = 1 -> x <= 3\nend\n", KLVERR_BAD_INDCONSTR, "Line 2: Illegal indicator"},
      {"st\n c: z <= 1\nsos\n S3:: x:1\nend\n", KLVERR_NO_ID, "Line 4"},
  };
  for (const row &r : table) {
    additions t;
    fmt_test::snapshot before = fmt_test::snapshot::of(t.lp);
    // Read from a file: no re-entry, the reading stops at the error.
    char path[] = "/tmp/kalvo_lpadd_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << r.text;
    int st = lpf_read_additions(t.h.env, nullptr, t.lp, path, nullptr, &t.a, 1);
    std::remove(path);
    EXPECT_EQ(st, r.code) << r.text;
    EXPECT_NE(t.h.errors.find(r.message), std::string::npos) << r.text << " -> " << t.h.errors;
    EXPECT_TRUE(zeroed(t.a)) << r.text;
    fmt_test::snapshot after = fmt_test::snapshot::of(t.lp);
    EXPECT_EQ(after.ncols, before.ncols);
    EXPECT_EQ(after.nrows, before.nrows);
    EXPECT_EQ(after.colnames, before.colnames);
    EXPECT_EQ(after.rownames, before.rownames);
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_EQ(after.rhs, before.rhs);
  }
}

TEST(LpAdditions, FileOpenedByName) {
  additions t;
  char path[] = "/tmp/kalvo_lpadd_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string name = std::string(path) + ".lp";
  std::rename(path, name.c_str());
  std::ofstream(name) << "c: x + y + z >= 1\nend\n";
  // The default extension is tried when the name alone does not open.
  int st = lpf_read_additions(t.h.env, nullptr, t.lp, path, nullptr, &t.a, 1);
  std::remove(name.c_str());
  ASSERT_EQ(st, 0) << t.h.errors;
  EXPECT_EQ(t.a.newcols, 1);
  EXPECT_NE(t.h.results.find("successfully opened"), std::string::npos) << t.h.results;
  EXPECT_EQ(t.h.results.find("Enter new constraints"), std::string::npos);  // not interactive

  lpf_additions_release(t.h.env, &t.a);
  int bad = lpf_read_additions(t.h.env, nullptr, t.lp, "/nonexistent/dir/x.lp", nullptr, &t.a, 1);
  EXPECT_NE(bad, 0);
  EXPECT_TRUE(zeroed(t.a));
}

TEST(LpAdditions, InteractiveEntryAsksAgainForAFaultyLine) {
  additions t;
  ASSERT_EQ(t.read("c: x + 3 + y <= 2\nc: x + y <= 2\nend\n"), 0) << t.h.errors;
  EXPECT_NE(t.h.results.find("Please reenter last line:\n"), std::string::npos) << t.h.results;
  EXPECT_NE(t.h.errors.find("Line 1"), std::string::npos);
  EXPECT_EQ(t.a.newrows, 1);
  EXPECT_EQ(t.a.newcols, 0);
}

TEST(LpAdditions, RefusesAMissingProblem) {
  env_holder h;
  lpf_additions a{};
  EXPECT_EQ(lpf_read_additions(h.env, nullptr, nullptr, "x.lp", nullptr, &a, 1), KLVERR_NO_PROBLEM);
  EXPECT_NE(h.errors.find("1009"), std::string::npos);
  EXPECT_TRUE(zeroed(a));
}

// Every prefix of a text with every section, and the text with one byte
// replaced: whatever is handed out refers only to existing or new columns,
// and a failure hands out nothing.
TEST(LpAdditions, DamagedTextsStayInBounds) {
  const std::string text =
      "c: x + 2 z - [ x ^2 + y * z ] >= -1\n b = 1 -> y + w <= 2\nuser cuts\n x + w <= 4\n"
      "lazy constraints\n z - y >= 0\nbounds\n -2 <= w <= 3\n z free\nbinaries\n b\n"
      "generals\n w\nsos\n S1:: x:1 z:2\npwl\n p: y = x 1 (0, 0) (1, 2) 0\nend\n";
  const char subst[] = {'\n', ':', '[', '<', '-', '0', 'e', ' ', '\xff'};
  additions t;
  char path[] = "/tmp/kalvo_lpadd_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  bool from_file = false;
  auto check = [&](const std::string &in) {
    t.h.clear();
    int st;
    if (from_file) {
      std::ofstream(path, std::ios::trunc) << in;
      lpf_additions_release(t.h.env, &t.a);
      st = lpf_read_additions(t.h.env, nullptr, t.lp, path, nullptr, &t.a, 1);
    } else {
      st = t.read(in);
    }
    const lpf_additions &a = t.a;
    if (st) {
      EXPECT_TRUE(zeroed(a)) << in;
      return;
    }
    int n = 2 + a.newcols;
    for (int64_t k = 0; k < a.nnz; k++) ASSERT_TRUE(a.rmatind[k] >= 0 && a.rmatind[k] < n) << in;
    for (int64_t k = 0; k < a.nbounds; k++) ASSERT_TRUE(a.bcol[k] >= 0 && a.bcol[k] < n) << in;
    for (int k = 0; k < a.ntypes; k++) ASSERT_TRUE(a.tcol[k] >= 0 && a.tcol[k] < n) << in;
    for (int64_t k = 0; k < a.nsosnz; k++) ASSERT_TRUE(a.sosind[k] >= 0 && a.sosind[k] < n) << in;
    if (a.newrows > 0) ASSERT_EQ(a.rmatbeg[a.newrows], a.nnz);
  };
  for (int pass = 0; pass < 2; pass++) {
    from_file = pass == 1;  // interactive entry retakes faulty lines; a file stops at them
    for (size_t cut = 0; cut <= text.size(); cut++) check(text.substr(0, cut));
    for (size_t at = 0; at < text.size(); at += 4)
      for (char c : subst) {
        std::string damaged = text;
        damaged[at] = c;
        check(damaged);
      }
  }
  std::remove(path);
  EXPECT_EQ(t.lp->data->ncols, 2);
}

TEST(LpAdditions, EmptyTextAddsNothing) {
  additions t;
  ASSERT_EQ(t.read(""), 0) << t.h.errors;
  EXPECT_TRUE(zeroed(t.a));
}

}  // namespace
