// Hand-written LP texts for the forms of the format that the other LP tests
// do not reach: keyword placement, numbers at the edges of their range,
// expressions broken across lines, lazy constraints and user cuts, the
// sections after the rows, and what the writer prints for each kind of item.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "lp/lp.h"

namespace {

using lp_test::env_holder;
using lp_test::read_result;

size_t count_of(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(LpForms, KeywordPlacement) {
  {
    // "subject to" split over two lines is no keyword: "subject" and "to"
    // are names of the objective.
    env_holder h;
    read_result r(h.env, "min x + subject\n+ to\nst\n c: x >= 1\nend\n");
    ASSERT_EQ(r.status, 0) << h.errors;
    EXPECT_GE(r.col("subject"), 0);
    EXPECT_GE(r.col("to"), 0);
    EXPECT_EQ(r.rd.nrows, 1);
  }
  {
    // The keyword and the first constraint on one line; "minimize" inside
    // the objective is a name.
    env_holder h;
    read_result r(h.env, "min x + minimize\nsubject to c1: x + minimize <= 2\nend\n");
    ASSERT_EQ(r.status, 0) << h.errors;
    ASSERT_EQ(r.rd.nrows, 1);
    EXPECT_STREQ(r.rd.rowname[0], "c1");
    EXPECT_EQ(r.coef(0, r.col("minimize")), 1);
  }
  {
    // After a type section "bounds" is an unknown name, "SOS" still opens
    // its section; "end" after a comment on the keyword line.
    env_holder h;
    read_result r(h.env,
                  "min x + y\nst\n c: x + y >= 1\ngeneral\n x\nbounds \\ late\n y\nsos\n S1:: x:1 y:2\n"
                  "end \\ done\n");
    ASSERT_EQ(r.status, 0) << h.errors;
    EXPECT_NE(h.warnings.find("Name 'bounds' does not exist"), std::string::npos) << h.warnings;
    EXPECT_EQ(r.rd.ctype[r.col("y")], 'I');  // y was declared in the general section
    EXPECT_EQ(r.rd.numsos, 1);
    EXPECT_EQ(h.warnings.find("'End' missing"), std::string::npos);
  }
  {
    // A type section ended at once by PWL.
    env_holder h;
    read_result r(h.env, "min x + y\nbinaries\npwl\n y = x 1 (0, 0) 2\nend\n");
    ASSERT_EQ(r.status, 0) << h.errors;
    EXPECT_EQ(r.rd.npwl, 1);
  }
}

TEST(LpForms, NumbersAtTheirLimits) {
  struct row {
    const char *value;
    double expect;
  } table[] = {
      {"1e308", 1e308}, {"1e-308", 0}, {"5.", 5}, {".5", 0.5}, {"1.5E+2", 150}, {"-0", 0},
      {"0.1", 0.1},     {"123456789012345678", 123456789012345678.0},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, std::string("min x\nst\n c: x >= ") + t.value + "\nend\n");
    ASSERT_EQ(r.status, 0) << t.value << h.errors;
    EXPECT_EQ(r.rd.rhs[0], t.expect) << t.value;
  }
  struct bad {
    const char *text;
    int code;
    const char *message;
  } errors[] = {
      {"min x\nst\n c: e2 x >= 1\nend\n", KLVERR_BAD_ID, "Line 3: 'e2x' not valid identifier"},
      {"min x\nst\n c: x >= 1e\nend\n", KLVERR_BAD_EXPONENT, "Exponent '1e' not ended with number"},
      {"min x\nst\n c: x >= .e5\nend\n", KLVERR_BAD_EXPONENT, "Exponent '.e5' not started with number"},
      {"min x\nst\n c: x >= 1.2.3\nend\n", KLVERR_BAD_NUMBER, "Couldn't convert '1.2.3'"},
  };
  for (const bad &t : errors) {
    env_holder h;
    read_result r(h.env, t.text);
    EXPECT_EQ(r.status, -t.code) << t.text << h.errors;
    EXPECT_NE(h.errors.find(t.message), std::string::npos) << t.text << " -> " << h.errors;
  }
}

TEST(LpForms, RowsBrokenAcrossLines) {
  env_holder h;
  read_result r(h.env,
                "min x\n"
                "st\n"
                " c1:\n"
                " x + y\n"
                " <= 4\n"
                " c2: x + y >=\n"
                " -\n"
                " 2\n"
                " c3: 3\n"
                " x\n"
                " -\n"
                " y = -\n"
                "1.5\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.nrows, 3);
  EXPECT_STREQ(r.rd.rowname[0], "c1");
  EXPECT_EQ(r.rd.rhs[0], 4);
  EXPECT_EQ(r.rd.sense[1], 'G');
  EXPECT_EQ(r.rd.rhs[1], -2);
  EXPECT_EQ(r.coef(2, r.col("x")), 3);
  EXPECT_EQ(r.coef(2, r.col("y")), -1);
  EXPECT_EQ(r.rd.rhs[2], -1.5);
  EXPECT_EQ(h.warnings, "");
  // A sense and a held sign followed by another sign, or by no number.
  struct bad {
    const char *text;
    int code;
    const char *message;
  } errors[] = {
      {"min x\nst\n c: x >= -\n + 2\nend\n", KLVERR_ADJ_SIGNS, "Lines 3,4: Adjacent signs"},
      {"min x\nst\n c: x >= -\n y\nend\n", KLVERR_NO_NUMBER_FIRST, "Line 4: Expected number first"},
      {"min x\nst\n c: x -\n <= 2\nend\n", KLVERR_ADJ_SIGN_SENSE, "Lines 3,4: Adjacent sign and sense"},
      {"min x\nst\n c: x -\n * y <= 2\nend\n", KLVERR_ADJ_SIGN_QUAD, "Lines 3,4: Adjacent sign and quad"},
      {"min x\nst\n c: x + 2\n <= 2\nend\n", KLVERR_NO_ID_FIRST, "Line 4: Expected identifier first"},
      {"min x\nst\n c: ^ x <= 2\nend\n", KLVERR_NO_NUMBER, "Line 3: Expected number, found '^'"},
      {"min x\nst\n c: x + ^ <= 2\nend\n", KLVERR_NO_ID, "Line 3: Expected identifier, found '^'"},
      {"min x * y\nend\n", KLVERR_NO_OPERATOR, "Line 1: Expected '+' or '-', found '*'"},
  };
  for (const bad &t : errors) {
    env_holder he;
    read_result e(he.env, t.text);
    EXPECT_EQ(e.status, -t.code) << t.text << he.errors;
    EXPECT_NE(he.errors.find(t.message), std::string::npos) << t.text << " -> " << he.errors;
  }
}

TEST(LpForms, ObjectiveForms) {
  struct row {
    const char *text;
    const char *objname;
    double constant;
    double xcoef;
  } table[] = {
      {"minimize\nsubject to\n c: x >= 1\nend\n", "obj", 0, 0},  // empty objective
      {"min\n cost: x\n + 2\nst\n c: x >= 1\nend\n", "cost", 2, 1},
      {"max\n cost:\n 7\nst\n c: x >= 1\nend\n", "cost", 7, 0},   // only a constant
      {"min\n : x + 1\nend\n", "obj", 1, 1},                       // a colon without a name
      {"min\n x + [ x ^ 2 ] / 2 + 3\nend\n", "obj", 3, 1},         // constant after the bracket
      {"min\n [ x ^ 2 ] / 2\n - 3 x - 4\nend\n", "obj", -4, -3},    // terms after the bracket
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, t.text);
    ASSERT_EQ(r.status, 0) << t.text << h.errors;
    EXPECT_STREQ(r.rd.objname, t.objname) << t.text;
    EXPECT_EQ(r.rd.objconst, t.constant) << t.text;
    ASSERT_EQ(r.rd.ncols, 1) << t.text;
    EXPECT_EQ(r.rd.obj[0], t.xcoef) << t.text;
    EXPECT_EQ(h.warnings, "") << t.text;
  }
  // A constraint named like the objective's default name is a repeat.
  env_holder h;
  read_result r(h.env, "min\n c1: x\nst\n x >= 1\n c1: x <= 3\nend\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_STREQ(r.rd.rowname[0], "c2");  // above the objective's c1
  EXPECT_NE(h.warnings.find("Row 'c1' repeats."), std::string::npos) << h.warnings;
}

TEST(LpForms, CutsAndLazyConstraints) {
  env_holder h;
  read_result r(h.env,
                "min x + y\n"
                "st\n c1: x + y >= 1\n"
                "lazy constraints\n x - y <= 2\n l9: x + x <= 3\n"
                "user cuts\n x + y >= 1\n"
                "subject to\n c2: x <= 5\n"
                "lazy constraints\n  x >= -1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(r.rd.nrows, 2);
  ASSERT_NE(r.rd.lazycons, nullptr);
  ASSERT_NE(r.rd.usercuts, nullptr);
  const rw_rowtable *l = r.rd.lazycons, *u = r.rd.usercuts;
  ASSERT_EQ(l->rows, 3);
  EXPECT_STREQ(nameset_get(l->names, 0), "l10");  // above the given l9
  EXPECT_STREQ(nameset_get(l->names, 1), "l9");
  EXPECT_STREQ(nameset_get(l->names, 2), "l12");
  EXPECT_EQ(l->beg[2] - l->beg[1], 1);  // x + x merged
  EXPECT_EQ(l->val[l->beg[1]], 2);
  EXPECT_EQ(l->sense[2], 'G');
  EXPECT_EQ(l->rhs[2], -1);
  ASSERT_EQ(u->rows, 1);
  EXPECT_STREQ(nameset_get(u->names, 0), "u1");
  EXPECT_STREQ(r.rd.rowname[1], "c2");
  // An arrow behind the right-hand side of a cut is text after the value.
  env_holder h2;
  read_result w(h2.env, "min x\nuser cuts\n u: b = 1 -> x <= 3\nend\n");
  ASSERT_EQ(w.status, 0) << h2.errors;
  EXPECT_NE(h2.warnings.find("Characters after RHS value are ignored"), std::string::npos);
  EXPECT_EQ(w.rd.indicators, nullptr);
}

TEST(LpForms, IndicatorForms) {
  struct row {
    const char *rows;
    int type;
    char sense;
    double rhs;
    int nnz;
  } table[] = {
      {" c: b = 1 -> x + y <= 4", 1, 'L', 4, 2},
      {" c: b = 0 <- x >= 1", -2, 'G', 1, 1},
      {" c: b = 1\n -> x\n + y\n = 2", 1, 'E', 2, 2},
      {" c: b = 1 <->\n x <= 4", 3, 'L', 4, 1},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, std::string("min x + y\nst\n") + t.rows + "\nend\n");
    ASSERT_EQ(r.status, 0) << t.rows << h.errors;
    EXPECT_EQ(r.rd.nrows, 0) << t.rows;
    ASSERT_NE(r.rd.indicators, nullptr) << t.rows;
    const rw_rowtable *ind = r.rd.indicators;
    ASSERT_EQ(ind->rows, 1);
    EXPECT_EQ(ind->indvar[0], r.col("b"));
    EXPECT_EQ(ind->indtype[0], t.type) << t.rows;
    EXPECT_EQ(ind->sense[0], t.sense) << t.rows;
    EXPECT_EQ(ind->rhs[0], t.rhs) << t.rows;
    EXPECT_EQ(ind->beg[1] - ind->beg[0], t.nnz) << t.rows;
    EXPECT_STREQ(nameset_get(ind->names, 0), "c");
  }
  struct bad {
    const char *rows;
    int code;
    const char *line;
  } errors[] = {
      {" c: b = 2 -> x <= 1", KLVERR_BAD_INDCONSTR, "Line 3"},
      {" c: b <= 1 -> x <= 1", KLVERR_BAD_INDCONSTR, "Line 3"},
      {" c: b + y = 1 -> x <= 1", KLVERR_BAD_INDCONSTR, "Line 3"},
      {" c: b = 1 -> x + [ x ^ 2 ] <= 1", KLVERR_QUAD_IN_ROW, "Line 3"},
      // An arrow at the start of a line needs the row just completed as its
      // condition: not a row that became a quadratic constraint, not an
      // indicator's own constraint, and no row at all is no condition either.
      {" q: [ b ^ 2 ] = 1\n -> x <= 1", KLVERR_BAD_INDCONSTR, "Line 4"},
      {" c1: b = 1\n q: [ b ^ 2 ] = 1\n -> x <= 1", KLVERR_BAD_INDCONSTR, "Line 5"},
      {" c1: b = 1\n i: d = 1 -> x <= 2\n -> y <= 3", KLVERR_BAD_INDCONSTR, "Line 5"},
      {" -> y <= 3", KLVERR_NO_ID, "Line 3"},
  };
  for (const bad &t : errors) {
    env_holder h;
    read_result r(h.env, std::string("min x\nst\n") + t.rows + "\nend\n");
    EXPECT_EQ(r.status, -t.code) << t.rows << h.errors;
    EXPECT_NE(h.errors.find(t.line), std::string::npos) << h.errors;
  }
}

// Terminal entry: a faulty line of an indicator is taken back whole, and the
// lines before it stay as they were.
TEST(LpForms, InteractiveIndicatorLinesTakenBack) {
  struct row {
    const char *rows;
    int reentries;
    int64_t nnz;
  } table[] = {
      // The arrow line takes the row before it as condition, then fails.
      {" c: b = 1\n -> x + <= 2\n -> x + y <= 2\n", 1, 2},
      // A later line of the indicator's constraint fails.
      {" c: b = 1 -> x +\n y <= z\n y <= 2\n", 1, 2},
      // The whole indicator on one line fails after its terms were read.
      {" c: b = 1 -> x + y <= z\n c: b = 1 -> x <= 2\n", 1, 1},
  };
  for (const row &t : table) {
    env_holder h;
    std::string text = std::string("min x + y\nst\n") + t.rows + " c2: x + y >= 1\nend\n";
    rw_problem_data rd;
    rw_problem_data_init(h.env, &rd);
    chan_file *ch = nullptr;
    ASSERT_EQ(chan_open(env_allocator(h.env), h.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                        nullptr, text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
              0);
    int st = lpf_read(h.env, h.env->chan_results, "terminal", ch, 1, &rd);
    chan_close(env_allocator(h.env), 0, &ch);
    ASSERT_EQ(st, 0) << t.rows << h.errors;
    EXPECT_EQ((int)count_of(h.results, "Please reenter last line:\n"), t.reentries) << t.rows;
    ASSERT_EQ(rd.nrows, 1) << t.rows;
    EXPECT_STREQ(rd.rowname[0], "c2");
    EXPECT_EQ(rd.matcnt[0] + rd.matcnt[1], 2) << t.rows;
    ASSERT_NE(rd.indicators, nullptr) << t.rows;
    const rw_rowtable *ind = rd.indicators;
    ASSERT_EQ(ind->rows, 1) << t.rows;
    EXPECT_EQ(ind->nnz, t.nnz) << t.rows;
    EXPECT_EQ(ind->rhs[0], 2) << t.rows;
    EXPECT_EQ(ind->indtype[0], 1);
    EXPECT_STREQ(nameset_get(ind->names, 0), "c");
    rw_problem_data_release(h.env, &rd);
  }
}

// Every prefix of a text with the row forms, and the text with one byte
// replaced, read from a file and as terminal entry: what is handed out
// refers to existing columns only, and a failure hands out nothing.
TEST(LpForms, DamagedTextsStayInBounds) {
  const std::string text =
      "max\n o: x - [ x ^ 2 + 2 x * y ] / 2 + 1\nst\n c1: x + y\n <= 4\n c2: b = 0\n -> x - y >= -2\n"
      " q: x + [ y ^ 2 ] <= 9\nlazy constraints\n x + b <= 3\nbounds\n 0 <= y <= 5\nend\n";
  const char subst[] = {'\n', ':', '[', '<', '-', '>', '0', 'e', '+'};
  auto check = [&](const std::string &in, int interactive) {
    env_holder h;
    rw_problem_data rd;
    rw_problem_data_init(h.env, &rd);
    chan_file *ch = nullptr;
    ASSERT_EQ(chan_open(env_allocator(h.env), h.env, nullptr, in.data(), nullptr, nullptr, nullptr, "rb",
                        nullptr, in.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
              0);
    int st = lpf_read(h.env, h.env->chan_results, "t", ch, interactive, &rd);
    chan_close(env_allocator(h.env), 0, &ch);
    if (st) {
      EXPECT_EQ(rd.ncols, 0) << in;
      EXPECT_EQ(rd.obj, nullptr) << in;
      return;
    }
    int n = rd.ncols;
    for (int j = 0; j < n; j++)
      for (int64_t k = rd.matbeg[j]; k < rd.matbeg[j] + rd.matcnt[j]; k++)
        ASSERT_TRUE(rd.matind[k] >= 0 && rd.matind[k] < rd.nrows) << in;
    for (const rw_rowtable *b : {rd.indicators, rd.lazycons}) {
      if (!b) continue;
      ASSERT_EQ(b->beg[b->rows], b->nnz) << in;
      for (int64_t k = 0; k < b->nnz; k++) ASSERT_TRUE(b->ind[k] >= 0 && b->ind[k] < n) << in;
    }
    if (rd.indicators)
      for (int i = 0; i < rd.indicators->rows; i++)
        ASSERT_TRUE(rd.indicators->indvar[i] >= 0 && rd.indicators->indvar[i] < n) << in;
    rw_problem_data_release(h.env, &rd);
  };
  for (int interactive = 0; interactive < 2; interactive++) {
    for (size_t cut = 0; cut <= text.size(); cut += 2) check(text.substr(0, cut), interactive);
    for (size_t at = 0; at < text.size(); at += 3)
      for (char c : subst) {
        std::string damaged = text;
        damaged[at] = c;
        check(damaged, interactive);
      }
  }
}

TEST(LpForms, QuadraticBracketsAcrossLines) {
  env_holder h;
  read_result r(h.env,
                "min x - [\n"
                " 4 x\n"
                " *\n"
                " y + x ^\n"
                " +2 -\n"
                " 2 y ^ 2 ]\n"
                " / 2\n"
                "st\n"
                " q: - [ x * y ] >= -1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(h.warnings, "");
  int x = r.col("x"), y = r.col("y");
  auto q = [&](int i, int j) {
    double v = 0;
    for (int64_t k = r.rd.qmatbeg[j]; k < r.rd.qmatbeg[j] + r.rd.qmatcnt[j]; k++)
      if (r.rd.qmatind[k] == i) v += r.rd.qmatval[k];
    return v;
  };
  // -[4xy + x^2 - 2y^2]: (x,y) -2 on each side, (x,x) -1, (y,y) 2.
  EXPECT_EQ(q(x, y), -2);
  EXPECT_EQ(q(y, x), -2);
  EXPECT_EQ(q(x, x), -1);
  EXPECT_EQ(q(y, y), 2);
  ASSERT_NE(r.rd.qcons, nullptr);
  ASSERT_EQ(r.rd.qcons->count, 1);
  EXPECT_EQ(r.rd.qcons->cons[0].qval[0], -1);  // the bracket's sign
  EXPECT_EQ(r.rd.nrows, 0);
  struct bad {
    const char *text;
    int code;
    const char *message;
  } errors[] = {
      {"min [ x ^ ] / 2\nend\n", KLVERR_NO_QUAD_EXP, "Line 1: Expected quadratic exponent"},
      {"min [ x ^\n +\n] / 2\nend\n", KLVERR_NO_QUAD_EXP, "Expected quadratic exponent"},
      {"min [ x * ] / 2\nend\n", KLVERR_NO_ID, "Line 1: Expected identifier"},
      {"min [ x ^ 2 y ^ 2 ] / 2\nend\n", KLVERR_NO_OPERATOR, "Line 1: Expected '+' or '-'"},
      {"min [ x ^ 2 +\n + y ^ 2 ] / 2\nend\n", KLVERR_ADJ_SIGNS, "Lines 1,2: Adjacent signs"},
      {"min [ 3\n ^ 2 ] / 2\nend\n", KLVERR_NO_ID_FIRST, "Line 2: Expected identifier first"},
  };
  for (const bad &t : errors) {
    env_holder he;
    read_result e(he.env, t.text);
    EXPECT_EQ(e.status, -t.code) << t.text << he.errors;
    EXPECT_NE(he.errors.find(t.message), std::string::npos) << t.text << " -> " << he.errors;
  }
}

TEST(LpForms, SetsAndPiecewiseLinear) {
  env_holder h;
  read_result r(h.env,
                "min x1 + x2 + x3 + y\n"
                "sos\n"
                " s1: S1 :: x1 : 1 x2 : - 2\n"
                " x3:3\n"
                " sos2: s2:: y:1.5e1 x1:2\n"
                "pwl\n"
                " y = x1\n"
                " -1\n"
                " (0, 0)\n"
                " 2\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.numsos, 2);
  EXPECT_EQ(r.rd.sosbeg[1], 3);
  EXPECT_EQ(r.rd.soswt[1], -2);
  EXPECT_EQ(r.rd.soswt[2], 3);
  EXPECT_EQ(r.rd.soswt[3], 15);
  EXPECT_STREQ(nameset_get(r.rd.sosname, 1), "sos2");
  ASSERT_EQ(r.rd.npwl, 1);
  EXPECT_STREQ(r.rd.pwl[0].name, "p1");
  EXPECT_EQ(r.rd.pwl[0].npoints, 1);
  EXPECT_EQ(r.rd.pwl[0].first_slope, -1);
  EXPECT_EQ(r.rd.pwl[0].last_slope, 2);
  // Unknown members are skipped with their weights.
  env_holder h2;
  read_result s(h2.env, "min x + y\nsos\n S2:: x:1 w:2 y:3\nend\n");
  ASSERT_EQ(s.status, 0) << h2.errors;
  EXPECT_NE(h2.warnings.find("Name 'w' does not exist"), std::string::npos);
  ASSERT_EQ(s.rd.numsosnz, 2);
  EXPECT_EQ(s.rd.soswt[1], 3);
}

TEST(LpForms, RoomForGrowthAndUnwantedQuadratics) {
  env_holder h;
  std::string text = "min x + [ x ^ 2 ] / 2\nst\n r1: x >= 1\n x + y <= 4\n r3: y >= 0\nend\n";
  rw_problem_data rd;
  rw_problem_data_init(h.env, &rd);
  rd.colspace = 10;
  rd.rowspace = 100;
  rd.nzspace = 5;
  rd.colnamespace = 40;
  rd.rownamespace = 0;
  rd.qnz = -1;  // no quadratic objective wanted
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(env_allocator(h.env), h.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                      nullptr, text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  int st = lpf_read(h.env, nullptr, "model.lp", ch, 0, &rd);
  chan_close(env_allocator(h.env), 0, &ch);
  ASSERT_EQ(st, 0) << h.errors;
  EXPECT_EQ(rd.ncols, 2);
  EXPECT_EQ(rd.nrows, 3);
  EXPECT_EQ(rd.colspace, 12);
  EXPECT_EQ(rd.rowspace, 103);
  EXPECT_EQ(rd.nzspace, 9);
  EXPECT_EQ(rd.colnamespace, 4 + 40);  // "x", "y" and the room asked for
  EXPECT_EQ(rd.rownamespace, 9);       // "r1", "c2", "r3"
  EXPECT_STREQ(rd.rowname[1], "c2");
  EXPECT_EQ(rd.qnz, 0);
  EXPECT_EQ(rd.qmatbeg, nullptr);
  EXPECT_EQ(h.warnings, "Problem model.lp contains quadratic objective coefficients, ignored.\n");
  rw_problem_data_release(h.env, &rd);
}

TEST(LpForms, PiecewiseLinearStore) {
  env_holder h;
  int st = -1;
  lpf_pwl_store *s = lpf_pwl_create(h.env, 100, 1000, &st);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(st, 0);
  lpf_pwl_grow_defs(h.env, s, &st);
  EXPECT_EQ(s->defcap, 220);
  lpf_pwl_grow_defs(h.env, s, &st);
  EXPECT_EQ(s->defcap, 364);
  lpf_pwl_grow_points(h.env, s, &st);
  EXPECT_EQ(s->pointcap, 1300);
  // Nothing to export: the outputs stay as they were.
  int count = -7;
  lpf_pwl_record *rec = nullptr;
  lpf_pwl_export(h.env, s, nullptr, &count, &rec, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(rec, nullptr);
  lpf_pwl_free(h.env, &s);
  EXPECT_EQ(s, nullptr);
  // Two definitions of 3 and 2 points: begins 0, 3, 5.
  read_result r(h.env, "min x + y\npwl\n y = x 0 (0, 0) (1, 1) (2, 4) 1\n q: x = y 2 (0, 1) (5, 5) 0\nend\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.npwl, 2);
  EXPECT_EQ(r.rd.pwl[0].pos, 0);
  EXPECT_EQ(r.rd.pwl[1].pos, 1);
  EXPECT_EQ(r.rd.pwl[0].npoints, 3);
  EXPECT_EQ(r.rd.pwl[1].npoints, 2);
  EXPECT_EQ(r.rd.pwl[0].y[2], 4);
  EXPECT_EQ(r.rd.pwl[1].x[1], 5);
  EXPECT_STREQ(r.rd.pwl[1].name, "q");
  EXPECT_STREQ(r.rd.pwl[1].outcol, "x");
}

// Names the format cannot carry are repaired even when hidden parameter 1105
// asks for names as they are: a file never reads back with other names.
TEST(LpForms, NamesRepairedWhateverTheSetting) {
  env_holder h;
  param_set_int(h.env, 1105, 0);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(lp_test::load_lp(h.env, lp, "min x + y\nst\n c: x + y >= 1\nend\n"), 0);
  const int j = 0;
  const char *name = "a b";
  ASSERT_EQ(lp_chg_colname(h.env, lp, 1, &j, &name), 0);
  std::string out;
  ASSERT_EQ(lp_test::write_lp(h.env, lp, &out), 0) << h.errors;
  EXPECT_NE(out.find(" obj: a_b#0 + y#1\n"), std::string::npos) << out;
  EXPECT_NE(h.warnings.find("Output names have been modified to conform to LP format."), std::string::npos);
  lp_free(h.env, &lp);
}

// Writer: each kind of item in its section, read back to the same data.
TEST(LpForms, WriterSectionsReadBack) {
  const char *text =
      "Minimize\n obj: x + 2 y + [ 2 x ^ 2 + 2 x * y ] / 2 + 5\n"
      "Subject To\n c1: x + y >= 1\n none: >= -3\n"
      " i1: b = 0 -> x + y <= 3\n"
      " q1: x + [ x ^ 2 + 2 x * y ] <= 4\n"
      "User Cuts\n u1: x + y >= 1\n"
      "Lazy Constraints\n l1: x - y <= 2\n"
      "Bounds\n -inf <= x <= 10\n y free\n 2 <= s <= 9\n"
      "Binaries\n b\n"
      "Generals\n n\n"
      "Semi-Continuous\n s\n"
      "SOS\n set1: S2:: x:1 y:2\n"
      "End\n";
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "forms");
  ASSERT_NE(lp, nullptr);
  // s and n occur nowhere before the bounds: put them in the objective.
  std::string full = text;
  full.replace(full.find(" + 5"), 4, " + 0 s + 0 n + 5");
  st = lp_test::load_lp(h.env, lp, full);
  if (st == KLVERR_UNSUPPORTED_OPERATION) {
    lp_free(h.env, &lp);
    GTEST_SKIP() << "a store of this problem is not available";
  }
  ASSERT_EQ(st, 0) << h.errors;
  std::string out;
  st = lp_test::write_lp(h.env, lp, &out);
  if (st == KLVERR_UNSUPPORTED_OPERATION) {
    lp_free(h.env, &lp);
    GTEST_SKIP() << "a store of this problem cannot be written yet";
  }
  ASSERT_EQ(st, 0) << h.errors;
  EXPECT_NE(out.find(" obj: x + 2 y + 0 s + 0 n + 0 b + [ 2 x ^2 + 2 x * y ] / 2 + 5\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" none: >= -3\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" i1: b = 0 -> x + y <= 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" q1: x + [ x ^2 + 2 x * y ] <= 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("User Cuts\n u1: x + y >= 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Lazy Constraints\n l1: x - y <= 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" -Inf <= x <= 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      y Free\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Semi-Continuous\n s \n"), std::string::npos) << out;
  EXPECT_NE(out.find("SOS\n set1: S2 ::  x : 1  y : 2\n"), std::string::npos) << out;
  klvlp *back = lp_create(h.env, &st, "back");
  ASSERT_EQ(lp_test::load_lp(h.env, back, out), 0) << h.errors << out;
  std::string again;
  ASSERT_EQ(lp_test::write_lp(h.env, back, &again), 0);
  EXPECT_EQ(out.substr(out.find("Minimize")), again.substr(again.find("Minimize")));
  lp_free(h.env, &back);
  lp_free(h.env, &lp);
}

}  // namespace
