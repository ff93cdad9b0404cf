// Piecewise-linear constraints in LP files: both readers load them into the
// problem's general-constraint store, the writer writes them back, and a
// file read, written and read again gives the same problem.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "lp/lp.h"
#include "mip/gcstore.h"

namespace {

using lp_test::env_holder;

// A problem read from LP text with the hand-written (0) or grammar (1) reader.
struct loaded {
  env_holder h;
  klvlp *lp = nullptr;
  int status = 0;
  loaded(int grammar, const std::string &text) {
    param_set_int(h.env, 1152, grammar);
    lp = lp_create(h.env, &status, "p");
    if (lp) status = lp_test::load_lp(h.env, lp, text);
  }
  ~loaded() { lp_free(h.env, &lp); }
  std::string text() {
    std::string out;
    EXPECT_EQ(lp_test::write_lp(h.env, lp, &out), 0) << h.errors;
    return out;
  }
  // Constraint k as "name: y = x pre (x, y)... post" with column names.
  std::string pwl(int k) {
    int y = -1, x = -1, nb = 0;
    double pre = 0, post = 0;
    const double *px = nullptr, *py = nullptr;
    gc_pwl_view(h.env, lp, k, &y, &x, &pre, &post, &nb, &px, &py);
    char **cn = nameset_names(lp->data->colnames);
    char **pn = gc_kind_names(lp->data->gc_store, GC_KIND_PWL);
    std::ostringstream s;
    s << (pn ? pn[k] : "?") << ": " << cn[y] << " = " << cn[x] << " " << pre;
    for (int i = 0; i < nb; i++) s << " (" << px[i] << "," << py[i] << ")";
    s << " " << post;
    return s.str();
  }
};

const char *const kModels[] = {
    // Named and unnamed definitions, a jump, a definition over three lines.
    "Minimize\n obj: x + y + z\nSubject To\n c1: x + y + z >= 1\nBounds\n x <= 4\n"
    "PWL\n f: y = x 0 (0, 0) (1, 2) 1\n z = x -1 (2, 3) (2, 5) 0.5\n"
    " g: z = y\n 2 (1, 1)\n -3\nEnd\n",
    // A mixed-integer problem whose only breakpoint sits at 0, a comment
    // after the definition.
    "Maximize\n obj: 2 a - b\nSubject To\n r: a - b <= 3\nGenerals\n a\n"
    "Pwl\n abs: b = a -1 (0, 0) 1 \\ b = |a|\nEnd\n",
};

TEST(LpPwl, BothReadersLoadTheDefinitions) {
  for (int grammar = 0; grammar < 2; grammar++) {
    loaded m(grammar, kModels[0]);
    ASSERT_EQ(m.status, 0) << grammar << m.h.errors;
    ASSERT_EQ(gc_num_pwl(m.h.env, m.lp), 3);
    EXPECT_EQ(m.pwl(0), "f: y = x 0 (0,0) (1,2) 1") << grammar;
    EXPECT_EQ(m.pwl(1).substr(m.pwl(1).find(':')), ": z = x -1 (2,3) (2,5) 0.5") << grammar;
    EXPECT_EQ(m.pwl(2), "g: z = y 2 (1,1) -3") << grammar;
    EXPECT_EQ(m.lp->probtype, KLVPROB_MILP) << grammar;
  }
}

TEST(LpPwl, WrittenFilesReadBackAsTheSameProblem) {
  for (const char *model : kModels)
    for (int grammar = 0; grammar < 2; grammar++) {
      loaded first(grammar, model);
      ASSERT_EQ(first.status, 0) << model << first.h.errors;
      const std::string once = first.text();
      EXPECT_NE(once.find("\nPwl\n"), std::string::npos) << once;
      loaded second(grammar, once);
      ASSERT_EQ(second.status, 0) << once << second.h.errors;
      EXPECT_EQ(second.text(), once) << grammar;
      ASSERT_EQ(gc_num_pwl(second.h.env, second.lp), gc_num_pwl(first.h.env, first.lp));
      for (int k = 0; k < gc_num_pwl(first.h.env, first.lp); k++) EXPECT_EQ(second.pwl(k), first.pwl(k));
    }
}

// A problem with columns y and x built directly, constraints added to it.
struct built {
  env_holder h;
  klvlp *lp = nullptr;
  built() {
    int st = 0;
    lp = lp_create(h.env, &st, "test.lp");
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    const char *names[] = {"y", "x"};
    EXPECT_EQ(lp_copy_lp(h.env, lp, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb,
                         ub, nullptr, (char **)names, nullptr),
              0);
  }
  ~built() { lp_free(h.env, &lp); }
};

TEST(LpPwl, SectionTextAndDefaultNames) {
  built b;
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(gc_add_pwl(b.h.env, b.lp, 0, 1, 0, 1, 2, x, y, nullptr), 0);
  std::string out;
  ASSERT_EQ(lp_test::write_lp(b.h.env, b.lp, &out), 0) << b.h.errors;
  EXPECT_NE(out.find("\nPwl\n p1: y = x 0 (0, 0) (1, 2) 1\nEnd\n"), std::string::npos) << out;
  EXPECT_NE(b.h.warnings.find("Default piecewise linear names p1, p2 ... being created.\n"), std::string::npos)
      << b.h.warnings;
}

TEST(LpPwl, LongDefinitionsBreakAndReadBack) {
  built b;
  std::vector<double> x, y;
  for (int k = 0; k < 40; k++) x.push_back(k), y.push_back((k % 3) * 1.25);
  ASSERT_EQ(gc_add_pwl(b.h.env, b.lp, 0, 1, 0.5, -2, (int)x.size(), x.data(), y.data(), "wave"), 0);
  std::string out;
  ASSERT_EQ(lp_test::write_lp(b.h.env, b.lp, &out), 0) << b.h.errors;
  const std::string section = out.substr(out.find("Pwl\n") + 4);
  std::istringstream lines(section);
  std::string line;
  int count = 0;
  while (std::getline(lines, line) && line != "End") {
    EXPECT_LT(line.size(), 80u) << line;
    if (count++ > 0) {
      EXPECT_EQ(line.substr(0, 7), "       ") << line;  // label width 7
    }
  }
  EXPECT_GT(count, 2);
  for (int grammar = 0; grammar < 2; grammar++) {
    loaded back(grammar, out);
    ASSERT_EQ(back.status, 0) << back.h.errors;
    EXPECT_EQ(back.text(), out);
  }
}

TEST(LpPwl, DisplayByRangeAndPattern) {
  loaded m(0, kModels[0]);
  ASSERT_EQ(m.status, 0) << m.h.errors;
  klvchannel *out = m.h.env->chan_results;
  struct {
    int begin, end;
    const char *pattern;
    const char *text;
  } cases[] = {
      {2, 2, nullptr, "Pwl\n g: z = y 2 (1, 1) -3\n"},
      {0, 2, "f", "Pwl\n f: y = x 0 (0, 0) (1, 2) 1\n"},
      {1, 2, "f", "No piecewise linear constraints match 'f'.\n"},
  };
  for (auto &c : cases) {
    m.h.clear();
    ASSERT_EQ(gc_write_pwl_lp(m.h.env, m.lp, out, c.begin, c.end, c.pattern), 0) << m.h.errors;
    EXPECT_EQ(m.h.results, c.text);
  }
  EXPECT_EQ(gc_write_pwl_lp(m.h.env, m.lp, out, 0, 3, nullptr), KLVERR_INDEX_RANGE);
  built b;
  b.h.clear();
  ASSERT_EQ(gc_write_pwl_lp(b.h.env, b.lp, b.h.env->chan_results, 0, 0, nullptr), 0);
  EXPECT_EQ(b.h.results, "There are no piecewise linear constraints.\n");
  b.h.clear();
  ASSERT_EQ(gc_write_indicators_lp(b.h.env, b.lp, b.h.env->chan_results, 0, 0, nullptr), 0);
  EXPECT_EQ(b.h.results, "There are no indicator constraints.\n");
}

TEST(LpPwl, IndicatorDisplayByRangeAndPattern) {
  loaded m(0,
           "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\n on: b = 1 -> x + y <= 3\n"
           " off: b = 0 -> x >= 2\nBinaries\n b\nEnd\n");
  ASSERT_EQ(m.status, 0) << m.h.errors;
  klvchannel *out = m.h.env->chan_results;
  m.h.clear();
  ASSERT_EQ(gc_write_indicators_lp(m.h.env, m.lp, out, 0, 1, "of*"), 0) << m.h.errors;
  EXPECT_EQ(m.h.results, " off: b = 0 -> x >= 2\n");
  m.h.clear();
  ASSERT_EQ(gc_write_indicators_lp(m.h.env, m.lp, out, 1, 1, "on"), 0);
  EXPECT_EQ(m.h.results, "No indicator constraints match 'on'.\n");
  EXPECT_EQ(gc_write_indicators_lp(m.h.env, m.lp, out, -1, 0, nullptr), KLVERR_INDEX_RANGE);
}

// The file written from the writer's temporary clone against the body of
// the problem itself (no header lines, no "End"), written on a channel of
// the test.
std::string body_of(klvenv *env, klvlp *lp) {
  std::string text;
  klvchannel ch;
  msg_channel_init(env, &ch);
  channel_add_func(env, &ch, &text, fmt_test::capture);
  EXPECT_EQ(lpf_write_body(env, lp, &ch, 0), 0);
  msg_channel_clear(env, &ch);
  return text;
}

std::string strip_file(const std::string &file) {
  size_t at = file.find("\n\n");  // end of the two header lines
  if (at == std::string::npos || file.size() < at + 2 + 4) return "?" + file;
  std::string body = file.substr(at + 2);
  if (body.compare(body.size() - 4, 4, "End\n") != 0) return "?" + file;
  return body.substr(0, body.size() - 4);
}

TEST(LpPwl, GeneralConstraintsAreWrittenFromAFaithfulClone) {
  const char *const models[] = {
      // Indicators of both activations and arrows, named and unnamed
      // piecewise-linear constraints, user cuts, lazy constraints.
      "Maximize\n obj: x + 2 y - z\nSubject To\n c1: x + y + z <= 10\n"
      " on: b = 1 -> x + y <= 3\n b = 0 -> x - z >= -2\n both: b = 1 <-> y <= 4\n"
      "User Cuts\n u1: x + y <= 9\nLazy Constraints\n l1: x - y >= -5\n"
      "Bounds\n -3 <= x <= 4\nBinaries\n b\n"
      "PWL\n f: y = x 0 (0, 0) (1, 2) 1\n z = x -1 (2, 3) (2, 5) 0.5\nEnd\n",
      // No general constraints, but semi-continuous and semi-integer columns,
      // and an SOS.
      "Minimize\n obj: s + t + u\nSubject To\n r: s + t + u >= 2\n rg: s - u >= -4\n"
      "Bounds\n 1 <= s <= 5\n 2 <= t <= 9\n u <= 3\nGenerals\n t\nSemi-Continuous\n s\n t\n"
      "SOS\n s1: S1:: s:1 u:2\nEnd\n",
  };
  for (const char *model : models) {
    loaded m(0, model);
    ASSERT_EQ(m.status, 0) << model << m.h.errors;
    klvlp *target = nullptr;
    ASSERT_EQ(gc_problem_for_writing(m.h.env, m.lp, &target), 0);
    EXPECT_NE(target, m.lp);
    gc_problem_for_writing_free(m.h.env, m.lp, &target);
    EXPECT_EQ(target, nullptr);

    const std::string before = body_of(m.h.env, m.lp);
    for (const char *type : {"LP", "RLP", "ALP"}) {
      std::string file;
      ASSERT_EQ(lp_test::write_lp(m.h.env, m.lp, &file, type), 0) << type << m.h.errors;
      if (std::string(type) == "LP") {
        EXPECT_EQ(strip_file(file), before) << model;
        EXPECT_NE(file.find("\\Problem name: test.lp\n\n"), std::string::npos) << file;
      }
    }
    EXPECT_EQ(body_of(m.h.env, m.lp), before);  // the problem itself is unchanged
  }
}

TEST(LpPwl, NormalizedFunctionsSurviveTheClone) {
  built b;
  // A jump at 0 reached from (-1, 0), a line with no breakpoint, y = |x|.
  const double xj[] = {0, 0}, sj[] = {1, 3, 1}, two = 2;
  ASSERT_EQ(gc_add_pwl_ext(b.h.env, b.lp, 0, 2, xj, 3, sj, -1, 0, 1, "jump"), 0);
  ASSERT_EQ(gc_add_pwl_ext(b.h.env, b.lp, 1, 0, nullptr, 1, &two, 1, 5, 0, nullptr), 0);
  ASSERT_EQ(gc_add_abs(b.h.env, b.lp, 0, 1, "abs"), 0);
  const std::string before = body_of(b.h.env, b.lp);
  std::string file;
  ASSERT_EQ(lp_test::write_lp(b.h.env, b.lp, &file), 0) << b.h.errors;
  EXPECT_EQ(strip_file(file), before);
  EXPECT_NE(before.find(" jump: y = x 1 (0, 1) (0, 4) 1\n"), std::string::npos) << before;
}

}  // namespace
