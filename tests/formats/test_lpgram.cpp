// The grammar-driven LP reader: agreement with the hand-written reader on
// the common form of the format, its stricter refusals, products,
// line-numbered errors and what it builds from each section.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "lp/lp.h"

namespace {

using lp_test::env_holder;

using lp_test::gram_result;

// LP text of the problem read by the reader that hidden parameter 1152 selects.
std::string through(int grammar, const std::string &text, int *status) {
  env_holder h;
  param_set_int(h.env, 1152, grammar);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  std::string out;
  *status = lp_test::load_lp(h.env, lp, text);
  if (!*status) *status = lp_test::write_lp(h.env, lp, &out);
  lp_free(h.env, &lp);
  return out;
}

TEST(LpGrammar, BothReadersBuildTheSameProblem) {
  const char *texts[] = {
      "Maximize\n obj: 3 x + 2 y - z + 4\nSubject To\n c1: x + y + z <= 10\n c2: x - y >= -2\n"
      " c3: -z + 2 x\n   = 1\nBounds\n x <= 4\n -inf <= z <= 5\n y free\nGenerals\n x\nEnd\n",
      "min\n cost: 2 a + 3 b + 2 a\nst\n r1: a + b >= 1\n r2: 3 a - b + a <= 4\n r3: >= -3\nEnd\n",
      "MINIMIZE\n o: x1 + 1.5e1 x2\n\\ a comment\nSUBJECT TO\n k1: x1 +\n x2\n >= 2\n"
      "BOUNDS\n 1 <= x1 <= 3\n x2 >= -1\nEND\n",
      "max\n obj: x + y\ns.t.\n c1: x + y <= 3 \\ tail comment\n c2: x - y = 0\n"
      "bounds\n x <= 1e20\nEnd\n",
  };
  for (const char *text : texts) {
    int s0 = -1, s1 = -1;
    std::string hand = through(0, text, &s0), gram = through(1, text, &s1);
    ASSERT_EQ(s0, 0) << text;
    ASSERT_EQ(s1, 0) << text;
    EXPECT_EQ(hand, gram) << text;
  }
}

TEST(LpGrammar, StricterRefusals) {
  // Each text is read by the hand-written reader (with warnings at most) but
  // refused here with the syntax error on the line given.
  struct row {
    const char *text;
    int line;
    const char *near_text;
  } table[] = {
      {"min\n x\nst\n c1: x <= 1\n", 5, ""},                          // END missing
      {"text\nmin\n x\nend\n", 1, "text"},                              // text before the objective
      {"min\n x\nsubject  to\n c: x <= 1\nend\n", 3, "subject"},        // two spaces
      {"min\n x\nsubject to:\n c: x <= 1\nend\n", 3, ":"},              // colon after the keyword
      {"min\n x\nst\n c1: x + y >=\n 2\nend\n", 4, "\n"},               // sense ends its line
      {"min\n x\nst\n c1: 2 x + 3 y <= 10 End\n", 4, "10 End"},         // End read as a term
      {"min\n obj: 3 + x\nst\n c: x <= 1\nend\n", 2, "+"},              // constant before a term
      {"min\n x\nst\n c: x <= 1\ngeneral\n x\nbinary\n x\nend\n", 7, "binary"},  // type order
      {"min\n x\nst\n c: x <= 1\nbounds\n x <= + inf\nend\n", 6, "inf"},
      {"min\n x\nst\n c: x <= 1e400\nend\n", 4, "1e400"},                // range error
      {"min\n x\nst\n c: b = 1\t-> x <= 1\nend\n", 4, "-"},              // tab in an indicator head
      {"min\n x\nsos\n s1: s1:: x1:1\nend\n", 4, "s1:"},
      {"min\n x\npwl\n p: y = x 0.5 (-1,0) 2\nend\n", 4, "("},
      {"min\n x y\nend\n", 2, "y"},                                     // blanks never join
      {"min\n - [ x ^ 2 ] / 2\nend\n", 2, "["},
  };
  for (const row &t : table) {
    env_holder h;
    gram_result r(h.env, t.text);
    EXPECT_EQ(r.status, -KLVERR_LP_PARSE) << t.text;
    char want[200];
    snprintf(want, sizeof want, "KALVO Error  1427: LP syntax error on line %d near '%s'.\n", t.line,
             t.near_text);
    EXPECT_EQ(h.errors, want) << t.text;
  }
}

TEST(LpGrammar, TokensOfTermsKeywordsAndNumbers) {
  env_holder h;
  gram_result r(h.env,
                "maximize\n obj: 3e1 x + 3 e1 + 0x1 + 2e + 2e3y + 4 free + minx\n"
                "subject to c1: x + e1 <= 4\n"
                "End\nnot read ( at all\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  const rw_problem_data &d = r.rd;
  EXPECT_EQ(d.ncols, 7);
  EXPECT_EQ(d.obj[r.col("x")], 30);
  EXPECT_EQ(d.obj[r.col("e1")], 3);
  EXPECT_EQ(d.obj[r.col("x1")], 0);
  EXPECT_EQ(d.obj[r.col("e")], 2);
  EXPECT_EQ(d.obj[r.col("y")], 2000);
  EXPECT_EQ(d.obj[r.col("free")], 4);
  EXPECT_EQ(d.obj[r.col("minx")], 1);
  EXPECT_EQ(d.objsense, -1);
  ASSERT_EQ(d.nrows, 1);
  EXPECT_STREQ(d.rowname[0], "c1");
  EXPECT_EQ(d.rhs[0], 4);
  EXPECT_EQ(h.errors + h.warnings, "");
}

TEST(LpGrammar, ProductsKeepEveryCoefficient) {
  env_holder h;
  gram_result r(h.env,
                "min\n obj: x + [ 3 x * 2 y + 2 x ^ 2 - y * y\n + 4 y * x ] / 2\n"
                "st\n c: x >= 1\nEnd\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  const rw_problem_data &d = r.rd;
  int x = r.col("x"), y = r.col("y");
  ASSERT_EQ(d.ncols, 2);
  // (x,y,6) + (y,x,4) give 5 on each side; (x,x,2); (y,y,-1).
  auto q = [&](int i, int j) {
    double v = 0;
    for (int64_t k = d.qmatbeg[j]; k < d.qmatbeg[j] + d.qmatcnt[j]; k++)
      if (d.qmatind[k] == i) v += d.qmatval[k];
    return v;
  };
  EXPECT_EQ(q(x, x), 2);
  EXPECT_EQ(q(x, y), 5);
  EXPECT_EQ(q(y, x), 5);
  EXPECT_EQ(q(y, y), -1);
}

TEST(LpGrammar, SectionsBuildAsDeclared) {
  env_holder h;
  gram_result r(h.env,
                "maximize\n obj: 0 x\n"
                "subject to\n c: x + y - x <= 3\n r: [ ] >= -2\n"
                " i1: b = 0 -> x + y <= 4\n b = 1 <-> y >= 1\n"
                "bounds\n x <= 4\n x <= 6\n -inf <= y <= 5\n newb >= 1\n"
                "binary\n b\ngenerals\n y\n z\nsemi-continuous\n y\n"
                "sos\n s1: S1:: x:1 y:2\n S2 :: z:-3\npwl\n p1: y = x 0.5 (0,0) (1, 1) 2\nEnd\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  const rw_problem_data &d = r.rd;
  int x = r.col("x"), y = r.col("y"), b = r.col("b"), z = r.col("z"), nb = r.col("newb");
  ASSERT_GE(x, 0);
  ASSERT_GE(nb, 0);
  EXPECT_EQ(d.objsense, 1);  // an all-zero objective is minimized
  ASSERT_EQ(d.nrows, 2);
  EXPECT_EQ(r.coef(0, x), 0);  // x - x summed
  EXPECT_EQ(r.coef(0, y), 1);
  EXPECT_EQ(d.sense[1], 'G');
  EXPECT_EQ(d.rhs[1], -2);
  EXPECT_EQ(d.ub[x], 6);
  EXPECT_EQ(d.lb[y], -1e20);
  EXPECT_EQ(d.ub[y], 5);
  EXPECT_EQ(d.lb[nb], 1);
  // A name first met in the bounds (a misspelling, often) is warned about.
  EXPECT_EQ(h.warnings, "Warning, line 12: Bound on 'newb' creates a new variable.\n");
  EXPECT_EQ(d.ub[b], 1e20);  // binary columns keep their bounds as read
  ASSERT_NE(d.ctype, nullptr);
  EXPECT_EQ(d.ctype[b], 'B');
  EXPECT_EQ(d.ctype[y], 'S');  // the last declaration wins
  EXPECT_EQ(d.ctype[z], 'I');
  ASSERT_NE(d.indicators, nullptr);
  ASSERT_EQ(d.indicators->rows, 2);
  EXPECT_EQ(d.indicators->indvar[0], b);
  EXPECT_EQ(d.indicators->indtype[0], -1);
  EXPECT_EQ(d.indicators->indtype[1], 3);
  ASSERT_EQ(d.numsos, 2);
  EXPECT_EQ(d.sostype[0], '1');
  EXPECT_EQ(d.sostype[1], '2');
  EXPECT_EQ(d.soswt[2], -3);
  ASSERT_EQ(d.npwl, 1);
  EXPECT_STREQ(d.pwl[0].name, "p1");
  EXPECT_STREQ(d.pwl[0].incol, "x");
  EXPECT_STREQ(d.pwl[0].outcol, "y");
  EXPECT_EQ(d.pwl[0].npoints, 2);
  EXPECT_EQ(d.pwl[0].last_slope, 2);
  EXPECT_EQ(d.usercuts, nullptr);
  EXPECT_EQ(d.lazycons, nullptr);
}

TEST(LpGrammar, SpecialRowsOutsideConstraintsCiteTheirLine) {
  struct row {
    const char *text;
    int code;
    const char *message;
  } table[] = {
      {"min\n x\nlazy constraints\n c: x <= 1\n b = 1 -> x <= 2\nend\n", KLVERR_BAD_INDCONSTR,
       "KALVO Error  1439: Line 5: Illegal indicator constraint.\n"},
      {"min\n x\nuser cuts\n\n c: x + [ x ^ 2 ] <= 2\nend\n", KLVERR_QUAD_IN_ROW,
       "KALVO Error  1605: Line 5: Illegal quadratic term in a constraint.\n"},
  };
  for (const row &t : table) {
    env_holder h;
    gram_result r(h.env, t.text);
    EXPECT_EQ(r.status, -t.code);
    EXPECT_EQ(h.errors, t.message);
  }
}

TEST(LpGrammar, IndicatorHeadsAndObjectiveConstants) {
  env_holder h;
  gram_result r(h.env,
                "max\n obj: 3\n"
                "st\n a: b = -> x <= 1\n c: b=0<->x<=1\n d: b = 1 -> >= 2\nEnd\n");
  ASSERT_EQ(r.status, 0) << h.errors;
  EXPECT_EQ(r.rd.objconst, 3);
  ASSERT_NE(r.rd.indicators, nullptr);
  const rw_rowtable *ind = r.rd.indicators;
  ASSERT_EQ(ind->rows, 3);
  EXPECT_EQ(ind->indtype[0], -1);  // an omitted value means 0
  EXPECT_EQ(ind->indtype[1], -3);
  EXPECT_EQ(ind->indtype[2], 1);
  EXPECT_EQ(ind->beg[3] - ind->beg[2], 0);  // an empty linear part
  EXPECT_EQ(ind->sense[2], 'G');
  EXPECT_EQ(ind->rhs[2], 2);
}

TEST(LpGrammar, PiecewiseLinearNamesBeyondTheRecordAreRefused) {
  // A definition record holds names of 255 bytes; a longer one is refused
  // rather than cut to a name that could be another column's.
  std::string longname(300, 'v');
  env_holder h;
  gram_result r(h.env, "min\n x + " + longname + "\npwl\n p: " + longname + " = x 0 (0,0) 1\nEnd\n");
  EXPECT_EQ(r.status, -KLVERR_NAME_TOO_LONG);
  EXPECT_EQ(h.errors, "KALVO Error  1464: Line 4: Identifier/name too long to process.\n");
  env_holder h2;
  gram_result ok(h2.env, "min\n x + " + longname.substr(0, 255) + "\npwl\n p: " + longname.substr(0, 255) +
                             " = x 0 (0,0) 1\nEnd\n");
  ASSERT_EQ(ok.status, 0) << h2.errors;
  ASSERT_EQ(ok.rd.npwl, 1);
  EXPECT_EQ(std::strlen(ok.rd.pwl[0].outcol), 255u);
}

TEST(LpGrammar, DispatcherLoadsThroughTheGrammarReader) {
  env_holder h;
  param_set_int(h.env, 1152, 1);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_EQ(lp_test::load_lp(h.env, lp, "min\n x + y\nst\n c: x + y >= 1\nend\n"), 0);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 2);
  // A refused file leaves the problem as it was.
  EXPECT_EQ(lp_test::load_lp(h.env, lp, "min\n x + y z\nst\n c: x >= 1\nend\n"), -KLVERR_LP_PARSE);
  EXPECT_EQ(lp_get_numcols(h.env, lp), 2);
  EXPECT_EQ(lp_get_numrows(h.env, lp), 1);
  lp_free(h.env, &lp);
}

// Rows of user cuts, lazy constraints and indicators that name a column
// twice: the grammar reader hands them out as written, the hand-written
// reader summed, and the dispatcher loads the same problem from either, also
// when the data check refuses repeated entries.
TEST(LpGrammar, RepeatedColumnsInSpecialRows) {
  const std::string text =
      "min\n x + y + b\nst\n c: x + y >= 1\n i: b = 1 -> x + y + x <= 2\n"
      "user cuts\n u: x + 2 y + x <= 3\nlazy constraints\n l: y - x + y >= 0\nbounds\n b <= 1\n"
      "binary\n b\nend\n";
  env_holder h;
  gram_result g(h.env, text);
  lp_test::read_result r(h.env, text);
  ASSERT_EQ(g.status, 0) << h.errors;
  ASSERT_EQ(r.status, 0) << h.errors;
  struct row {
    const char *what;
    rw_rowtable *gram, *hand;
    std::vector<double> written;  // the grammar reader's values, in order
    std::vector<double> summed;   // the hand-written reader's
  } table[] = {
      {"user cut", g.rd.usercuts, r.rd.usercuts, {1, 2, 1}, {2, 2}},
      {"lazy constraint", g.rd.lazycons, r.rd.lazycons, {1, -1, 1}, {2, -1}},
      {"indicator", g.rd.indicators, r.rd.indicators, {1, 1, 1}, {2, 1}},
  };
  for (const row &t : table) {
    ASSERT_NE(t.gram, nullptr) << t.what;
    ASSERT_NE(t.hand, nullptr) << t.what;
    ASSERT_EQ(t.gram->rows, 1) << t.what;
    ASSERT_EQ(t.hand->rows, 1) << t.what;
    EXPECT_EQ(std::vector<double>(t.gram->val, t.gram->val + t.gram->beg[1]), t.written) << t.what;
    EXPECT_EQ(std::vector<double>(t.hand->val, t.hand->val + t.hand->beg[1]), t.summed) << t.what;
  }
  for (int check : {0, 1}) {
    std::string out[2];
    for (int grammar : {0, 1}) {
      env_holder e;
      param_set_int(e.env, 1152, grammar);
      param_set_int(e.env, KLV_PARAM_DATACHECK, check);
      int st = 0;
      klvlp *lp = lp_create(e.env, &st, "p");
      ASSERT_EQ(lp_test::load_lp(e.env, lp, text), 0) << e.errors;
      ASSERT_EQ(lp_test::write_lp(e.env, lp, &out[grammar]), 0);
      lp_free(e.env, &lp);
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_NE(out[1].find("u: 2 x + 2 y <= 3"), std::string::npos) << out[1];
    EXPECT_NE(out[1].find("l: 2 y - x >= 0"), std::string::npos) << out[1];
    EXPECT_NE(out[1].find("b = 1 -> 2 x + y <= 2"), std::string::npos) << out[1];
  }
}

}  // namespace
