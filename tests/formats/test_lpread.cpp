// The LP reader: sections, keywords, expressions, default names, warnings
// and the errors of the format with their line numbers.
#include <gtest/gtest.h>

#include <string>

#include "formats/lp_test_util.h"

namespace {

using lp_test::env_holder;
using lp_test::read_result;

TEST(LpRead, WholeFileWithEverySection) {
  env_holder h;
  read_result r(h.env,
                "\\ a comment line\n"
                "Maximize\n"
                " profit: 3 x + 2 y - z + 4\n"
                "Subject To\n"
                " c1: x + y + z <= 10\n"
                " c2: x - y >= -2\n"
                " -z + 2 x\n"
                "   = 1\n"
                "Bounds\n"
                " x <= 4\n"
                " -inf <= z <= 5\n"
                " y free\n"
                "Generals\n"
                " x\n"
                "End\n"
                "ignored text\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  const rw_problem_data &d = r.rd;
  ASSERT_EQ(d.ncols, 3);
  ASSERT_EQ(d.nrows, 3);
  EXPECT_EQ(d.objsense, -1);
  EXPECT_EQ(d.objconst, 4);
  EXPECT_STREQ(d.objname, "profit");
  int x = r.col("x"), y = r.col("y"), z = r.col("z");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(z, 2);
  EXPECT_EQ(d.obj[x], 3);
  EXPECT_EQ(d.obj[z], -1);
  EXPECT_EQ(std::string(d.sense, 3), "LGE");
  EXPECT_EQ(d.rhs[1], -2);
  EXPECT_EQ(r.coef(2, x), 2);
  EXPECT_EQ(r.coef(2, z), -1);
  EXPECT_STREQ(d.rowname[0], "c1");
  EXPECT_STREQ(d.rowname[2], "c5");  // position + 1 + the largest number in use
  EXPECT_EQ(d.ub[x], 4);
  EXPECT_EQ(d.lb[z], -1e20);
  EXPECT_EQ(d.ub[z], 5);
  EXPECT_EQ(d.lb[y], -1e20);
  EXPECT_EQ(d.ub[y], 1e20);
  EXPECT_EQ(d.ctype[x], 'I');
  EXPECT_EQ(h.warnings, "");
}

TEST(LpRead, Keywords) {
  struct row {
    const char *text;
    int status;
    int sense;
  } table[] = {
      {"MIN\n x\nend\n", 0, 1},
      {"Maxi\n x\nend\n", 0, -1},
      {"maximize x\nend\n", 0, -1},
      {"text before\nminimum\nmin x\nend\n", 0, 1},  // "minimum" is no keyword
      {"minimise\n x\nend\n", KLVERR_NO_OBJ_SENSE, 0},
      {"mi\n x\nend\n", KLVERR_NO_OBJ_SENSE, 0},
      {"min: x\nend\n", KLVERR_NO_OBJ_SENSE, 0},
      {"subject to\n x <= 1\nend\n", KLVERR_NO_OBJ_SENSE, 0},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, t.text);
    EXPECT_EQ(r.status, t.status) << t.text;
    if (!t.status) {
      EXPECT_EQ(r.rd.objsense, t.sense) << t.text;
    }
  }
}

TEST(LpRead, SectionKeywordsNeedTheirForm) {
  env_holder h;
  // "bounds x <= 4" is a constraint line; "subject to:" with its colon is the
  // keyword; "SUBJECTTO" as one word is a name.
  read_result r(h.env,
                "min x + boundsx\n"
                "subject to:\n"
                " bounds x <= 4\n"
                "st\n"
                " c: SUBJECTTO + x >= 1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.nrows, 2);
  EXPECT_EQ(r.rd.ncols, 3);
  EXPECT_EQ(r.coef(0, r.col("boundsx")), 1);
  EXPECT_GE(r.col("SUBJECTTO"), 0);
}

TEST(LpRead, ExpressionTerms) {
  struct row {
    const char *objective;
    const char *name;
    double coef;
    double constant;
  } table[] = {
      {"2 x y", "xy", 2, 0},
      {"2ex", "ex", 2, 0},
      {"2e3x", "x", 2000, 0},
      {"x + x - 0.5 x", "x", 1.5, 0},
      {"- x + 3", "x", -1, 3},
      {"obj: 1.5e-2 x", "x", 0.015, 0},
      {"x + 2\n y", "y", 2, 0},  // a coefficient ending a line applies to the next name
      {"x -\n y", "y", -1, 0},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, std::string("minimize\n") + t.objective + "\nend\n");
    ASSERT_EQ(r.status, 0) << t.objective << h.errors;
    int j = r.col(t.name);
    ASSERT_GE(j, 0) << t.objective;
    EXPECT_DOUBLE_EQ(r.rd.obj[j], t.coef) << t.objective;
    EXPECT_EQ(r.rd.objconst, t.constant) << t.objective;
  }
}

TEST(LpRead, Errors) {
  struct row {
    const char *text;
    int code;  // reported, returned negated
    const char *message;
  } table[] = {
      {"min\n obj: 3 + x\nend\n", KLVERR_BAD_NUMBER, "Line 2: Couldn't convert '3+'"},
      {"min x\nst\n c: x <= 1e309\nend\n", KLVERR_BAD_EXPO_RANGE, "Line 3: Exponent '1e309'"},
      {"min x\nst\n c: x +\n - y <= 3\nend\n", KLVERR_ADJ_SIGNS, "Lines 3,4: Adjacent signs"},
      {"min e1\nend\n", KLVERR_BAD_ID, "Line 1: 'e1' not valid identifier"},
      {"min x >= 2\nend\n", KLVERR_RHS_IN_OBJ, "Line 1: RHS sense in objective"},
      {"min x\nst\n c: 2 b = 1 -> x <= 3\nend\n", KLVERR_BAD_INDCONSTR, "Line 3: Illegal indicator"},
      {"min x\nuser cuts\n u: x = 1\n -> x <= 3\nend\n", KLVERR_BAD_INDCONSTR, "Line 4"},
      {"min x\nst\n c: [ x ^ 3 ] <= 2\nend\n", KLVERR_QUAD_EXP_NOT_2, "Line 3: Quadratic exponent"},
      {"min x\nst\n c: [ x y ] <= 2\nend\n", KLVERR_NO_QP_OPERATOR, "Line 3: Expected ^ or *"},
      {"min x\nuser cuts\n u: [ x ^ 2 ] <= 2\nend\n", KLVERR_QUAD_IN_ROW, "Line 3"},
      {"min [ x ^ 2 ] / 3\nend\n", KLVERR_Q_DIVISOR, "Line 1: Missing or incorrect divisor"},
      {"min x\nst\n c: x + 2 <= 3\nend\n", KLVERR_NO_ID, "Line 3: Expected identifier, found '<'"},
      {"min x\nst\n c: x * 2 <= 3\nend\n", KLVERR_NO_OP_OR_SENSE, "found '*'"},
      {"min x\nst\n c: x <=\n y\nend\n", KLVERR_NO_RHS_COEFF, "Line 4"},
      {"min x\nbounds\n x 5\nend\n", KLVERR_NO_BOUND_SENSE, "Line 3: No bound sense"},
      {"min x\nbounds\n 5\nend\n", KLVERR_BAD_BOUND_SENSE, "Line 3: Invalid bound sense"},
      {"min x\nbounds\n 5 x\nend\n", KLVERR_BAD_NUMBER, "Line 3"},
      {"min x\nbounds\n x <=\nend\n", KLVERR_NO_NUMBER_BOUND, "Line 3: Missing bound number"},
      {"min x + y\nsos\n s1: S1:: x:1 y:+\nend\n", KLVERR_BAD_NUMBER, "Line 3"},
      {"min x\nsos\n S3:: x:1\nend\n", KLVERR_NO_ID, "Line 3: Expected identifier"},
      {"min x + y\npwl\n p: y = x 0 (0, 0) (1, 2) 1 z\nend\n", KLVERR_BAD_CHAR, "Illegal character"},
      {"min x + y\npwl\n p: y = w 0 (0, 0) 1\nend\n", KLVERR_BAD_ID, "'w' not valid identifier"},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, t.text);
    EXPECT_EQ(r.status, -t.code) << t.text;
    EXPECT_NE(h.errors.find(t.message), std::string::npos) << t.text << " -> " << h.errors;
    EXPECT_EQ(r.rd.ncols, 0);
    EXPECT_EQ(r.rd.obj, nullptr);
  }
}

TEST(LpRead, PwlStructureErrorsAreReturnedForTheCaller) {
  for (const char *text : {"min x + y\npwl\n p: y = x 0 0.5\nend\n",
                           "min x + y\npwl\n p: y x 0 (0, 0) 1\nend\n",
                           "min x + y\npwl\n p: y = x 0 (0, 0\nend\n(1, 1) 1\n"}) {
    env_holder h;
    read_result r(h.env, text);
    EXPECT_EQ(r.status, KLVERR_ILL_DEFINED_PWL) << text;
  }
}

TEST(LpRead, Warnings) {
  struct row {
    const char *text;
    const char *warning;
  } table[] = {
      {"min x\nst\n c: x <= 2\n", "Warning: 'End' missing."},
      {"min x\nst\n c1: x + y\nbounds\nend\n", "Warning, line 4: Unfinished constraint is discarded."},
      {"min [ x ^ 2 ]\nend\n", "Deprecated format, expecting '] / 2'"},
      {"min x +\nst\nend\n", "Objective ended unexpectedly"},
      {"min x\nbounds\n 0 <= x >= 2\nend\n", "Warning, line 3: Possible sense conflict."},
      {"min x\nst\n c: x <= 2 y\nend\n", "Characters after RHS value are ignored"},
      {"min x\nbounds\n y <= 2\nend\n", "Warning, line 3: Name 'y' does not exist."},
      {"min x\nbinary\n x 1x\nend\n", "'1x' not valid identifier"},
      {"min x\nbounds\n 0 <= x <= 3\nbinary\n x\nend\n", "Binary variables declared with bounds other"},
      {"min x\nst\n c: x \x01<= 2\nend\n", "Unexpected character code 1 skipped"},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, t.text);
    EXPECT_EQ(r.status, 0) << t.text << h.errors;
    EXPECT_NE(h.warnings.find(t.warning), std::string::npos) << t.text << " -> " << h.warnings;
  }
}

TEST(LpRead, NameWarningsAreCounted) {
  env_holder h;
  std::string text = "min x\nbounds\n";
  for (int k = 0; k < 25; k++) text += " u" + std::to_string(k) + " <= 1\n";
  text += "end\n";
  read_result r(h.env, text);
  ASSERT_EQ(r.status, 0);
  size_t n = 0;
  for (size_t p = h.warnings.find("does not exist"); p != std::string::npos;
       p = h.warnings.find("does not exist", p + 1))
    n++;
  EXPECT_EQ(n, 20u);
  EXPECT_NE(h.warnings.find("5 name warnings not printed."), std::string::npos);
}

TEST(LpRead, BoundsInTheOrderRead) {
  struct row {
    const char *bound;
    double lb, ub;
  } table[] = {
      {"x free", -1e20, 1e20},        {"x FREE", -1e20, 1e20},
      {"-inf <= x <= 5", -1e20, 5},   {"x >= -infinity", -1e20, 1e20},
      {"5 >= x", 0, 5},               {"0 <= x >= 2", 2, 1e20},
      {"x = 3", 3, 3},                {"-2 <= x <= +INF", -2, 1e20},
      {"x <= 4\n x <= 6", 0, 6},      {"x => 1", 1, 1e20},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, std::string("min x\nbounds\n ") + t.bound + "\nend\n");
    ASSERT_EQ(r.status, 0) << t.bound << h.errors;
    EXPECT_EQ(r.rd.lb[0], t.lb) << t.bound;
    EXPECT_EQ(r.rd.ub[0], t.ub) << t.bound;
  }
}

TEST(LpRead, TypeDeclarations) {
  struct row {
    const char *text;
    char type;
    double lb, ub;
  } table[] = {
      {"integer\n x", 'B', 0, 1},
      {"bounds\n x <= 10\nintegers\n x", 'I', 0, 10},
      {"bounds\n 0 <= x <= 1\nint\n x", 'B', 0, 1},
      {"binary\n x", 'B', 0, 1},
      {"bounds\n x = 1\nbin\n x", 'B', 1, 1},
      {"semi-continuous\n x\ngeneral\n x", 'N', 0, 1e20},
      {"gen\n x\nsemis\n x", 'N', 0, 1e20},
      {"semi\n x", 'S', 0, 1e20},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, std::string("min x\n") + t.text + "\nend\n");
    ASSERT_EQ(r.status, 0) << t.text << h.errors;
    EXPECT_EQ(r.rd.ctype[0], t.type) << t.text;
    EXPECT_EQ(r.rd.lb[0], t.lb) << t.text;
    EXPECT_EQ(r.rd.ub[0], t.ub) << t.text;
    EXPECT_EQ(h.warnings, "") << t.text;
  }
}

TEST(LpRead, IndicatorConstraints) {
  env_holder h;
  read_result r(h.env,
                "min x + y\n"
                "st\n"
                " c1: x + y >= 1\n"
                " on: b = 0 -> x + y <= 3\n"
                " c5: d = 1\n"
                " <-> 2 x - y >= 1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(r.rd.nrows, 1);
  const rw_rowtable *ind = r.rd.indicators;
  ASSERT_NE(ind, nullptr);
  ASSERT_EQ(ind->rows, 2);
  EXPECT_EQ(ind->indvar[0], r.col("b"));
  EXPECT_EQ(ind->indtype[0], -1);  // acts when b is 0
  EXPECT_EQ(ind->indtype[1], 3);
  EXPECT_EQ(ind->sense[0], 'L');
  EXPECT_EQ(ind->rhs[0], 3);
  EXPECT_EQ(ind->beg[1] - ind->beg[0], 2);
  EXPECT_STREQ(nameset_get(ind->names, 0), "on");
  EXPECT_STREQ(nameset_get(ind->names, 1), "c5");
  // Indicator variables become binary.
  EXPECT_EQ(r.rd.ctype[r.col("b")], 'B');
  EXPECT_EQ(r.rd.ub[r.col("d")], 1);
}

TEST(LpRead, QuadraticParts) {
  env_holder h;
  read_result r(h.env,
                "min x + [ 2 x ^ 2 + 2 x * y\n"
                " - y ^2 ] / 2\n"
                "st\n"
                " q1: x + [ x ^ 2 + 2 x * y ] <= 4\n"
                " c1: x + y >= 1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(r.rd.nrows, 1);  // the quadratic row is no linear row
  ASSERT_NE(r.rd.qcons, nullptr);
  ASSERT_EQ(r.rd.qcons->count, 1);
  EXPECT_EQ(r.rd.qcons->cons[0].qnz, 2);
  EXPECT_EQ(r.rd.qcons->cons[0].linnz, 1);
  EXPECT_STREQ(nameset_get(r.rd.qcons->names, 0), "q1");
  // Q: (x,x) 2, (x,y) = (y,x) 1, (y,y) -1.
  ASSERT_NE(r.rd.qmatbeg, nullptr);
  int x = r.col("x"), y = r.col("y");
  EXPECT_EQ(r.rd.qmatcnt[x], 2);
  EXPECT_EQ(r.rd.qmatind[r.rd.qmatbeg[x]], x);
  EXPECT_EQ(r.rd.qmatval[r.rd.qmatbeg[x]], 2);
  EXPECT_EQ(r.rd.qmatval[r.rd.qmatbeg[x] + 1], 1);
  EXPECT_EQ(r.rd.qmatval[r.rd.qmatbeg[y] + 1], -1);
}

TEST(LpRead, SpecialOrderedSets) {
  env_holder h;
  read_result r(h.env,
                "min x + y + z\n"
                "sos\n"
                " s1: S1:: x:1 y:\n"
                "  2\n"
                " S2:: x y z\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.numsos, 2);
  EXPECT_EQ(r.rd.numsosnz, 5);
  EXPECT_EQ(r.rd.sostype[0], '1');
  EXPECT_EQ(r.rd.sostype[1], '2');
  EXPECT_EQ(r.rd.soswt[1], 2);  // weight on the next line
  EXPECT_EQ(r.rd.sosbeg[1], 2);
  EXPECT_EQ(r.rd.soswt[4], 3);  // default weights 1, 2, 3
  EXPECT_STREQ(nameset_get(r.rd.sosname, 0), "s1");
  EXPECT_STREQ(nameset_get(r.rd.sosname, 1), "s3");
}

TEST(LpRead, PiecewiseLinear) {
  env_holder h;
  read_result r(h.env,
                "min x + y\n"
                "pwl\n"
                " p1: y = x 0 (0, 0)\n"
                "  (1,\n"
                "  2) (3, 3) 0.5\n"
                " y = x -1 (5, 5) 1\n"
                "end\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.npwl, 2);
  const lpf_pwl_record &p = r.rd.pwl[0];
  EXPECT_STREQ(p.name, "p1");
  EXPECT_STREQ(p.outcol, "y");
  EXPECT_STREQ(p.incol, "x");
  ASSERT_EQ(p.npoints, 3);
  EXPECT_EQ(p.x[1], 1);
  EXPECT_EQ(p.y[1], 2);
  EXPECT_EQ(p.last_slope, 0.5);
  EXPECT_STREQ(r.rd.pwl[1].name, "p3");
  EXPECT_EQ(r.rd.pwl[1].first_slope, -1);
}

TEST(LpRead, DefaultRowNamesAvoidGivenOnes) {
  env_holder h;
  read_result r(h.env, "min x\nst\n c1: x >= 1\n x <= 5\n x >= 0\n c1: x >= 2\nend\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_STREQ(r.rd.rowname[1], "c3");
  EXPECT_STREQ(r.rd.rowname[2], "c4");
  EXPECT_NE(h.warnings.find("Row 'c1' repeats."), std::string::npos);
}

TEST(LpRead, LongLines) {
  env_holder h;
  std::string text = "min\n";
  for (int k = 0; k < 12000; k++) text += " + x" + std::to_string(k % 500);
  text += "\nend\n";
  read_result r(h.env, text);
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(r.rd.ncols, 500);
  EXPECT_EQ(r.rd.obj[0], 24);

  env_holder h2;
  read_result bad(h2.env, "min\n x" + std::string(50000, 'a') + "\nend\n");
  EXPECT_EQ(bad.status, -KLVERR_NAME_TOO_LONG);
  EXPECT_NE(h2.errors.find("Identifier/name too long"), std::string::npos);
}

TEST(LpRead, LongNamesAreCut) {
  env_holder h;
  std::string longname(300, 'v');
  read_result r(h.env, "min " + longname + "\nst\n " + std::string(300, 'r') + ": " + longname +
                           " >= 1\nend\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(std::strlen(r.rd.colname[0]), 254u);
  EXPECT_EQ(std::strlen(r.rd.rowname[0]), 255u);
  EXPECT_NE(h.warnings.find("truncated"), std::string::npos);
}

TEST(LpRead, LoadsIntoAProblem) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(lp_test::load_lp(h.env, lp, "max 2 a + b\nst\n r: a + b <= 3\nbounds\n a <= 2\nend\n"), 0)
      << h.errors;
  EXPECT_EQ(lp->data->ncols, 2);
  EXPECT_EQ(lp->data->objsen, -1);
  EXPECT_EQ(lp->data->ub[0], 2);
  // A failed read leaves the problem as it was.
  EXPECT_NE(lp_test::load_lp(h.env, lp, "max a\nst\n r: a <= 1e999\nend\n"), 0);
  EXPECT_EQ(lp->data->ncols, 2);
  lp_free(h.env, &lp);
}

}  // namespace

namespace {

// Interactive entry: prompts on the prompt channel, faulty lines asked for again.
int read_interactive(lp_test::env_holder &h, const std::string &text, rw_problem_data *rd) {
  rw_problem_data_init(h.env, rd);
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(h.env), h.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                     nullptr, text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch);
  if (st) return st;
  st = lpf_read(h.env, h.env->chan_results, "terminal", ch, 1, rd);
  return chan_close(env_allocator(h.env), st, &ch);
}

size_t count_of(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(LpRead, InteractiveEntryTakesFaultyLinesBack) {
  lp_test::env_holder h;
  rw_problem_data rd{};
  int st = read_interactive(h,
                            "min\n x + 3 + y\n x + y\nst\n c: x + <= 2\n c: x + y <= 2\n"
                            "bounds\n x 5\n x <= 5\nend\n",
                            &rd);
  ASSERT_EQ(st, 0) << h.errors;
  EXPECT_EQ(count_of(h.results, "Enter new problem ['end' on a separate line terminates]:\n"), 1u);
  EXPECT_EQ(count_of(h.results, "Please reenter last line:\n"), 3u) << h.results;
  EXPECT_NE(h.errors.find("Line 2"), std::string::npos) << h.errors;
  EXPECT_NE(h.errors.find("Line 5"), std::string::npos) << h.errors;
  EXPECT_NE(h.errors.find("Line 8"), std::string::npos) << h.errors;
  ASSERT_EQ(rd.ncols, 2);
  ASSERT_EQ(rd.nrows, 1);
  EXPECT_EQ(rd.obj[0], 1);
  EXPECT_EQ(rd.obj[1], 1);
  EXPECT_EQ(rd.ub[0], 5);
  EXPECT_EQ(rd.matcnt[0] + rd.matcnt[1], 2);
  rw_problem_data_release(h.env, &rd);

  // The first line of a terminal entry must be the objective keyword.
  lp_test::env_holder h2;
  EXPECT_EQ(read_interactive(h2, "text\nmin\n x\nend\n", &rd), KLVERR_NO_OBJ_SENSE);
  EXPECT_EQ(rd.ncols, 0);
  rw_problem_data_release(h2.env, &rd);
}

}  // namespace
