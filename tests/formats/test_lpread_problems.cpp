// The LP reader end to end: hand-written files of every section and syntax
// form read to the intended problem, malformed files that leave a loaded
// problem as it was, and the reader tables (rows to columns, quadratic
// entries to columns, default SOS weights, column-name hand-over).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "env/mem.h"
#include "env/nameset.h"
#include "formats/lp_test_util.h"
#include "formats/lpread_int.h"
#include "formats/readerdata.h"
#include "lp/lp.h"

namespace {

using lp_test::env_holder;
using lp_test::read_result;

std::string num(double v) {
  if (v >= 1e20) return "inf";
  if (v <= -1e20) return "-inf";
  char b[64];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

std::string terms(const rw_problem_data &d, const int *ind, const double *val, int64_t b, int64_t e) {
  std::vector<std::pair<int, double>> t;
  for (int64_t k = b; k < e; k++) t.push_back({ind[k], val[k]});
  std::stable_sort(t.begin(), t.end(), [](auto &x, auto &y) { return x.first < y.first; });
  std::string s;
  for (auto &[j, v] : t) s += " " + num(v) + d.colname[j];
  return s;
}

std::string rows_of(const rw_problem_data &d, const char *tag, const rw_rowtable *t) {
  std::string s;
  for (int i = 0; t && i < t->rows; i++) {
    s += std::string(tag) + " " + nameset_get(t->names, i) + ":";
    if (t->kind == RW_ROWS_INDICATOR) {
      s += " " + std::string(d.colname[t->indvar[i]]) + (t->indtype[i] < 0 ? "=0" : "=1") + " " +
           std::to_string(t->indtype[i] < 0 ? -t->indtype[i] : t->indtype[i]) + " ->";
    }
    s += terms(d, t->ind, t->val, t->beg[i], t->beg[i + 1]) + " " + t->sense[i] + " " + num(t->rhs[i]) + "\n";
  }
  return s;
}

// The whole problem as text: sense and objective, rows, other row tables,
// quadratic parts, bounds and types that differ from the defaults, SOS and
// piecewise-linear definitions.
std::string dump(const rw_problem_data &d) {
  std::string s = std::string(d.objsense < 0 ? "max" : "min") + " " + d.objname + ":";
  for (int j = 0; j < d.ncols; j++)
    if (d.obj[j] != 0) s += " " + num(d.obj[j]) + d.colname[j];
  if (d.objconst != 0) s += " + " + num(d.objconst);
  s += "\n";
  for (int j = 0; j < d.ncols && d.qnz > 0; j++)
    for (int64_t k = d.qmatbeg[j]; k < d.qmatbeg[j] + d.qmatcnt[j]; k++)
      s += std::string("Q ") + d.colname[d.qmatind[k]] + "," + d.colname[j] + " " + num(d.qmatval[k]) + "\n";
  for (int i = 0; i < d.nrows; i++) {
    s += std::string("row ") + d.rowname[i] + ":";
    for (int j = 0; j < d.ncols; j++)
      for (int64_t k = d.matbeg[j]; k < d.matbeg[j] + d.matcnt[j]; k++)
        if (d.matind[k] == i) s += " " + num(d.matval[k]) + d.colname[j];
    s += std::string(" ") + d.sense[i] + " " + num(d.rhs[i]) + "\n";
  }
  s += rows_of(d, "cut", d.usercuts) + rows_of(d, "lazy", d.lazycons) + rows_of(d, "ind", d.indicators);
  for (int q = 0; d.qcons && q < d.qcons->count; q++) {
    const rw_qconstr &c = d.qcons->cons[q];
    s += std::string("qc ") + nameset_get(d.qcons->names, q) + ":" +
         terms(d, c.linind, c.linval, 0, c.linnz) + " +";
    for (int64_t k = 0; k < c.qnz; k++)
      s += std::string(" [") + num(c.qval[k]) + d.colname[c.qrow[k]] + "*" + d.colname[c.qcol[k]] + "]";
    s += std::string(" ") + c.sense + " " + num(c.rhs) + "\n";
  }
  for (int j = 0; j < d.ncols; j++)
    if (d.lb[j] != 0 || d.ub[j] < 1e20 || d.ctype[j] != 'C')
      s += std::string("col ") + d.colname[j] + " [" + num(d.lb[j]) + "," + num(d.ub[j]) + "] " + d.ctype[j] +
           "\n";
  for (int k = 0; k < d.numsos; k++) {
    s += std::string("sos ") + nameset_get(d.sosname, k) + " S" + d.sostype[k] + ":";
    int64_t e = k + 1 < d.numsos ? d.sosbeg[k + 1] : d.numsosnz;
    for (int64_t m = d.sosbeg[k]; m < e; m++)
      s += std::string(" ") + d.colname[d.sosind[m]] + ":" + num(d.soswt[m]);
    s += "\n";
  }
  for (int k = 0; k < d.npwl; k++) {
    const lpf_pwl_record &p = d.pwl[k];
    s += std::string("pwl ") + p.name + ": " + p.outcol + " = f(" + p.incol + ") " + num(p.first_slope);
    for (int m = 0; m < p.npoints; m++) s += " (" + num(p.x[m]) + "," + num(p.y[m]) + ")";
    s += " " + num(p.last_slope) + "\n";
  }
  return s;
}

TEST(LpReadProblems, EverySectionAndFormReadsToTheIntendedProblem) {
  struct row {
    const char *what;
    const char *text;
    const char *problem;
  } table[] = {
      {"empty objective, text before the first keyword ignored",
       "anything here\nminimize\nst\n x + y >= 1\nend\n",
       "min obj:\nrow c1: 1x 1y G 1\n"},
      {"objective name, constant and a repeated variable; blanks inside names",
       "MAX\n cost: 2 x + 3 y y - x + 7\nend\n",
       "max cost: 1x 3yy + 7\n"},
      {"coefficient forms: exponent names, signs alone, split lines",
       "min\n 2ex + 2e3x - y\n + 3\n z\nsubject to\n c: x +\n y\n <=\n -\n 4\nend\n",
       "min obj: 2ex 2000x -1y 3z\nrow c: 1x 1y L -4\n"},
      {"senses and right-hand sides on the next line",
       "min x\nst\n a: x =< 1\n b: x => 2\n c: x < 3\n d: x > 4\n e: x = 5\n f: x <=\n 6\nend\n",
       "min obj: 1x\nrow a: 1x L 1\nrow b: 1x G 2\nrow c: 1x L 3\nrow d: 1x G 4\nrow e: 1x E 5\n"
       "row f: 1x L 6\n"},
      {"a variable twice in a row, a zero term that still creates its variable",
       "min x\nst\n r: x + 2 y + 3 x + 0 z >= 1\nend\n",
       "min obj: 1x\nrow r: 4x 2y G 1\n"},
      {"unnamed rows numbered above the names in use, objective named like a default",
       "min c2: x\nst\n x >= 1\n c7: x <= 9\n x <= 8\nend\n",
       "min c2: 1x\nrow c8: 1x G 1\nrow c7: 1x L 9\nrow c10: 1x L 8\n"},
      {"user cuts and lazy constraints switch back and forth",
       "min x + y\nst\n a: x >= 0\nuser cuts\n x + y <= 5\nlazy constraints\n l1: x - y >= -1\n"
       "subject to\n b: y >= 0\nend\n",
       "min obj: 1x 1y\nrow a: 1x G 0\nrow b: 1y G 0\ncut u1: 1x 1y L 5\nlazy l1: 1x -1y G -1\n"},
      {"indicator constraints with both conditions and all arrows",
       "min x\nst\n i1: b = 1 -> x + y <= 2\n i2: b = 0 <- x >= 1\n b = 1\n <-> y <= 3\nend\n",
       "min obj: 1x\nind i1: b=1 1 -> 1x 1y L 2\nind i2: b=0 2 -> 1x G 1\nind i5: b=1 3 -> 1y L 3\n"
       "col b [0,1] B\n"},
      {"quadratic objective over two lines and a quadratic constraint",
       "min x + [ 4 x ^ 2 + 2 x * y\n - y * y ] / 2\nst\n q: x + [ x ^ 2 + 3 x * y ] <= 5\nend\n",
       "min obj: 1x\nQ x,x 4\nQ y,x 1\nQ x,y 1\nQ y,y -1\nqc q: 1x + [1x*x] [3x*y] L 5\n"},
      {"bounds of every form, later statements replacing earlier ones",
       "min a + b + c + d + f\nbounds\n a free\n -inf <= b <= 5\n 3 >= c\n -2 <= d <= +INF\n"
       " f = 4\n c <= 6\nend\n",
       "min obj: 1a 1b 1c 1d 1f\ncol a [-inf,inf] C\ncol b [-inf,5] C\ncol c [0,6] C\ncol d [-2,inf] C\n"
       "col f [4,4] C\n"},
      {"type sections: integer without bounds is binary, general, semi, semi-integer",
       "min a + b + c + d + f\nbounds\n b <= 10\n c <= 7\n d <= 3\n f <= 4\nint\n a b\ngenerals\n c\n"
       "semi-continuous\n d f\ngeneral\n f\nend\n",
       "min obj: 1a 1b 1c 1d 1f\ncol a [0,1] B\ncol b [0,10] I\ncol c [0,7] I\ncol d [0,3] S\n"
       "col f [0,4] N\n"},
      {"special ordered sets: named, unnamed, with and without weights, over two lines",
       "min x + y + z\nsos\n s1: S1:: x:1 y:\n 2\n S2:: y z\nend\n",
       "min obj: 1x 1y 1z\nsos s1 S1: x:1 y:2\nsos s3 S2: y:1 z:2\n"},
      {"piecewise-linear definitions: named, unnamed, broken over lines",
       "min x + y\npwl\n p: y = x 0 (0, 0) (1, 2) 0.5\n y = x\n -1 (\n 0 ,\n 1 ) 2\nend\n",
       "min obj: 1x 1y\npwl p: y = f(x) 0 (0,0) (1,2) 0.5\npwl p2: y = f(x) -1 (0,1) 2\n"},
      {"comments and blank lines never end a section or a row",
       "min x \\ the objective\n\n\\ whole-line comment\nst\n c: x\n\n \\ note\n >= 2\nend\n",
       "min obj: 1x\nrow c: 1x G 2\n"},
      {"keyword words used as names where their keyword is not recognized",
       "min bounds + minimize\nst\n c: bounds + minimize >= 1\nbounds\n bounds <= 3\nend\n",
       "min obj: 1bounds 1minimize\nrow c: 1bounds 1minimize G 1\ncol bounds [0,3] C\n"},
  };
  for (const row &t : table) {
    env_holder h;
    read_result r(h.env, t.text);
    ASSERT_EQ(r.status, 0) << t.what << "\n" << h.errors;
    EXPECT_EQ(dump(r.rd), t.problem) << t.what;
    EXPECT_EQ(h.errors, "") << t.what;
  }
}

// A file that fails to read names the line, and the problem it was read
// into stays exactly as it was.
TEST(LpReadProblems, MalformedFilesLeaveTheProblemUnchanged) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(lp_test::load_lp(h.env, lp,
                             "max 2 a + b\nst\n r: a + b <= 3\n s: a - b >= -1\nbounds\n a <= 2\n"
                             "general\n b\nend\n"),
            0)
      << h.errors;
  std::string before;
  ASSERT_EQ(lp_test::write_lp(h.env, lp, &before), 0);
  struct row {
    const char *text;
    const char *message;
  } table[] = {
      {"min x\nst\n c: x + y <=\n 3 z\nend\n", "Line 4: Couldn't convert '3z'"},
      {"min x\nst\n c: x ++ y <= 1\nend\n", "Line 3"},
      {"min x\nst\n c1: x + y <= 1\n c2: x y -\n <= 2\nend\n", "Lines 4,5: Adjacent sign and sense"},
      {"min x\nst\n c: x + [ x ^ ] <= 1\nend\n", "Line 3: Expected quadratic exponent"},
      {"min x\nst\n\n\n c: 3 x * <= 1\nend\n", "Line 5"},
      {"min x\nbounds\n x <= 1\n x >=\nend\n", "Line 4: Missing bound number"},
      {"min x + y\nsos\n s: S1:: x:1 : y\nend\n", "Line 3"},
      {"min x\nst\n c: x <= 1\nuser cuts\n u: b = 1\n -> x <= 2\nend\n", "Line 6: Illegal indicator"},
      {"min x\n obj2: x + y : z\nend\n", "Line 2"},
      {"min x + y\npwl\n p: y = x 0 (0, 0) (1, 1) 1 2\nend\n", "Illegal character"},
  };
  for (const row &t : table) {
    h.clear();
    EXPECT_NE(lp_test::load_lp(h.env, lp, t.text), 0) << t.text;
    EXPECT_NE(h.errors.find(t.message), std::string::npos) << t.text << " -> " << h.errors;
    std::string after;
    ASSERT_EQ(lp_test::write_lp(h.env, lp, &after), 0);
    EXPECT_EQ(after, before) << t.text;
  }
  // The same holds for failures without a line: no objective sense, and a
  // piecewise-linear definition without breakpoints.
  for (const char *text : {"st\n c: x <= 1\nend\n", "min x + y\npwl\n p: y = x 0 1\nend\n"}) {
    EXPECT_NE(lp_test::load_lp(h.env, lp, text), 0) << text;
    std::string after;
    ASSERT_EQ(lp_test::write_lp(h.env, lp, &after), 0);
    EXPECT_EQ(after, before) << text;
  }
  lp_free(h.env, &lp);
}

TEST(LpReadProblems, DefaultSosWeightsAreAnnounced) {
  env_holder h;
  std::string text = "min";
  for (int k = 0; k < 7; k++) text += " + x" + std::to_string(k);
  text += "\nsos\n";
  for (int k = 0; k < 7; k++) text += " S1:: x" + std::to_string(k) + "\n";
  text += " named: S2:: x0:0 x1:0\n weighted: S2:: x0:2 x1:3\nend\n";
  read_result r(h.env, text);
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.numsos, 9);
  EXPECT_EQ(r.rd.soswt[7], 1);  // "named": all zero
  EXPECT_EQ(r.rd.soswt[8], 2);
  EXPECT_EQ(r.rd.soswt[9], 2);  // "weighted" keeps its own
  EXPECT_EQ(h.warnings,
            "Default weights 1, 2,... generated for set 's1'\n"
            "Default weights 1, 2,... generated for set 's2'\n"
            "Default weights 1, 2,... generated for set 's3'\n"
            "Default weights 1, 2,... generated for set 's4'\n"
            "Default weights 1, 2,... generated for set 's5'\n"
            "Default weight warnings in excess of 5 not printed.\n");
}

TEST(LpReadProblems, RowsToColumnsSumsRepeatsInRowOrder) {
  env_holder h;
  // Rows: r0 = 1 x0 + 2 x2 + 3 x0;  r1 = 4 x2;  r2 = 5 x1 + 6 x1 + 7 x0.
  const int64_t beg[] = {0, 3, 4, 7};
  const int ind[] = {0, 2, 0, 2, 1, 1, 0};
  const double val[] = {1, 2, 3, 4, 5, 6, 7};
  int64_t *cb = nullptr;
  int *cc = nullptr, *ri = nullptr;
  double *rv = nullptr;
  ASSERT_EQ(lp_rows_to_columns(h.env, beg, nullptr, ind, val, 3, 3, 5, 10, &cb, &cc, &ri, &rv), 0);
  EXPECT_EQ(std::vector<int64_t>(cb, cb + 6), (std::vector<int64_t>{0, 2, 3, 5, 5, 5}));
  EXPECT_EQ(std::vector<int>(cc, cc + 3), (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(std::vector<int>(ri, ri + 5), (std::vector<int>{0, 2, 2, 0, 1}));
  EXPECT_EQ(std::vector<double>(rv, rv + 5), (std::vector<double>{4, 7, 11, 2, 4}));
  for (void *p : {(void *)cb, (void *)cc, (void *)ri, (void *)rv}) env_free(h.env, p);
  // Row ends given separately; an index out of range hands nothing out.
  const int64_t end[] = {1, 4, 5};
  ASSERT_EQ(lp_rows_to_columns(h.env, beg, end, ind, val, 3, 3, 3, 0, &cb, &cc, &ri, &rv), 0);
  EXPECT_EQ(std::vector<int>(cc, cc + 3), (std::vector<int>{1, 1, 1}));
  for (void *p : {(void *)cb, (void *)cc, (void *)ri, (void *)rv}) env_free(h.env, p);
  const int bad[] = {0, 3, 0, 2, 1, 1, 0};
  EXPECT_EQ(lp_rows_to_columns(h.env, beg, nullptr, bad, val, 3, 3, 3, 7, &cb, &cc, &ri, &rv),
            KLVERR_INDEX_RANGE);
  EXPECT_EQ(cb, nullptr);
  EXPECT_EQ(rv, nullptr);
}

TEST(LpReadProblems, QuadraticEntriesToColumns) {
  env_holder h;
  // Entries (row, column, value) in input order, with (1, 0) twice.
  int rows[] = {1, 0, 1, 0, 2};
  double vals[] = {1, 2, 3, 4, 5};
  const int cols[] = {0, 2, 0, 0, 2};
  int64_t beg[4], work[3];
  int cnt[3];
  ASSERT_EQ(
      qp_triplets_to_columns(h.env, 5, 3, beg, cnt, rows, vals, cols, work, nullptr, "objective", 0), 0);
  EXPECT_EQ(std::vector<int64_t>(beg, beg + 4), (std::vector<int64_t>{0, 2, 2, 4}));
  EXPECT_EQ(std::vector<int>(cnt, cnt + 3), (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(std::vector<int>(rows, rows + 4), (std::vector<int>{0, 1, 0, 2}));
  EXPECT_EQ(std::vector<double>(vals, vals + 4), (std::vector<double>{4, 4, 2, 5}));
  // Reported repeats name the pair.
  int rows2[] = {1, 1};
  double vals2[] = {1, 2};
  const int cols2[] = {0, 0};
  EXPECT_EQ(qp_triplets_to_columns(h.env, 2, 2, beg, cnt, rows2, vals2, cols2, work, nullptr, "Q", 1),
            -KLVERR_Q_DUP_ENTRY);
  EXPECT_NE(h.errors.find("Duplicate entry for pair 'x2' and 'x1'"), std::string::npos) << h.errors;
}

TEST(LpReadProblems, ColumnNamesHandedOverWithRoom) {
  env_holder h;
  mem_allocator *a = env_allocator(h.env);
  int st = 0;
  nameset *s = nameset_create(a, 4, 32, 'x', 1, &st);
  ASSERT_NE(s, nullptr);
  const char *names[] = {"alpha", "b", "gamma"};
  ASSERT_EQ(nameset_add(a, s, 3, names), 0);
  char **ptrs = nullptr;
  char *text = nullptr;
  int64_t bytes = 10;  // extra bytes asked for
  ASSERT_EQ(lpf_take_colnames_from(h.env, &s, 2, &ptrs, &text, &bytes, 1), 0);
  EXPECT_EQ(s, nullptr);
  ASSERT_NE(ptrs, nullptr);
  EXPECT_STREQ(ptrs[0], "b");
  EXPECT_STREQ(ptrs[1], "gamma");
  EXPECT_EQ(bytes, 2 + 6 + 10);
  env_free(h.env, ptrs);
  env_free(h.env, text);
  // A set without names beyond the first position hands nothing out.
  s = nameset_create(a, 4, 32, 'x', 1, &st);
  ASSERT_EQ(nameset_add(a, s, 1, names), 0);
  bytes = 5;
  ASSERT_EQ(lpf_take_colnames_from(h.env, &s, 0, &ptrs, &text, &bytes, 1), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(ptrs, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(bytes, 0);
  // Triplet lists: made with room for 20, freed and nulled.
  lpf_triplets *t = lpf_triplets_create(h.env, &st);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(t->capacity, 20);
  EXPECT_EQ(t->count, 0);
  lpf_triplets_free(h.env, &t);
  EXPECT_EQ(t, nullptr);
  lpf_triplets_free(h.env, &t);  // a null record is ignored
}

}  // namespace
