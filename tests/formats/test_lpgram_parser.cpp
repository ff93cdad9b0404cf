// The grammar-driven LP reader's parser: the tables made by the LALR(1)
// generator, the language edge cases with what each builds, the parse
// tables and buffers, and real models written as LP and read back through
// both LP readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "formats/lpgram_int.h"
#include "formats/readerdata.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lpgram_tables.inc"
#include "formats/rwchoice.h"
#include "support/lp_optimality.h"
#include "support/refusing_allocator.h"

namespace {

using lp_test::env_holder;

using lp_test::gram_result;

TEST(LpGramTables, GeneratorCountsAndTheOneConflict) {
  // Terminals: the end, error and undefined symbols and the codes 258..293.
  EXPECT_EQ(LPG_NTERMS, 39);
  // The rules as written, with the start rule and symbol.
  EXPECT_EQ(LPG_NRULES, 135);
  EXPECT_EQ(LPG_NNONTERMS, 62);
  EXPECT_EQ(LPG_NSTATES, 217);
  // One state has a shift/reduce conflict: a constraint keyword right after
  // the objective (on each of the three keywords); nothing else conflicts.
  EXPECT_EQ(LPG_SR_CONFLICTS, 1);
  EXPECT_EQ(LPG_SR_CONFLICT_TOKENS, 3);
  EXPECT_EQ(LPG_RR_CONFLICTS, 0);
  EXPECT_STREQ(lpg_symbol_name[LPG_NTERMS + lpg_rule_lhs[1]], "lp_file");
  EXPECT_EQ(lpg_translate[LPT_END], 3);
  EXPECT_EQ(lpg_translate[LPT_BAD_CHAR], LPT_BAD_CHAR - 255);
  // The state after END reduces without reading another token.
  int after_end = -1;
  for (int s = 0; s < LPG_NSTATES; s++)
    for (int t = 0; t < LPG_NTERMS; t++)
      if (t == lpg_translate[LPT_END] && lpg_action[s][t] > 0) after_end = lpg_action[s][t] - 1;
  ASSERT_GE(after_end, 0);
  EXPECT_EQ(lpg_needs_token[after_end], 0);
}

// Language edge cases: accepted or refused, and what is built.
TEST(LpGramParser, EdgeCasesOfTheLanguage) {
  using check = std::function<void(const gram_result &)>;
  struct row {
    const char *text;
    bool accepted;
    check facts;
  } table[] = {
      {"min\nx\nend\n", true, [](const gram_result &r) { EXPECT_EQ(r.rd.obj[r.col("x")], 1); }},
      {"min\n minx\nend\n", true, [](const gram_result &r) { EXPECT_GE(r.col("minx"), 0); }},
      {"minimise\n x\nend\n", false, nullptr},
      {"min\n x\nsubject to c1: x + y <= 4\nend\n", true,
       [](const gram_result &r) {
         ASSERT_EQ(r.rd.nrows, 1);
         EXPECT_STREQ(r.rd.rowname[0], "c1");
       }},
      {"min\n x\nst\n c1: x + y\n>= 2\nend\n", true,
       [](const gram_result &r) {
         ASSERT_EQ(r.rd.nrows, 1);
         EXPECT_EQ(r.rd.sense[0], 'G');
         EXPECT_EQ(r.coef(0, r.col("y")), 1);
       }},
      {"min\n obj: x + 3\nend\n", true, [](const gram_result &r) { EXPECT_EQ(r.rd.objconst, 3); }},
      {"min\n obj: 3\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.objconst, 3);
         EXPECT_EQ(r.rd.ncols, 0);
         EXPECT_STREQ(r.rd.objname, "obj");
       }},
      // Repeated objective terms are summed, no extra column.
      {"max\n obj: 2 x + 3 y + 5 x\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.ncols, 2);
         EXPECT_EQ(r.rd.obj[r.col("x")], 7);
         EXPECT_EQ(r.rd.obj[r.col("y")], 3);
         EXPECT_EQ(r.rd.objsense, -1);
       }},
      // An objective keyword followed by a section: zero objective, no name.
      {"maximize\nsubject to\n c: x >= 1\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.objname, nullptr);
         EXPECT_EQ(r.rd.objsense, 1);
         EXPECT_EQ(r.rd.obj[0], 0);
       }},
      {"min\n obj:\nst\n c: x >= 1\nend\n", true, [](const gram_result &r) { EXPECT_STREQ(r.rd.objname, "obj"); }},
      // Types: none kept when all are continuous, the full array otherwise.
      {"min\n x + y\nend\n", true, [](const gram_result &r) { EXPECT_EQ(r.rd.ctype, nullptr); }},
      {"min\n x + y\nbinary\n y\nend\n", true,
       [](const gram_result &r) {
         ASSERT_NE(r.rd.ctype, nullptr);
         EXPECT_EQ(r.rd.ctype[r.col("x")], 'C');
         EXPECT_EQ(r.rd.ctype[r.col("y")], 'B');
       }},
      // Names first met in bounds or types become columns.
      {"min\n x\nbounds\n x free\n z <= 5\ngeneral\n w\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.ncols, 3);
         EXPECT_EQ(r.rd.lb[r.col("x")], -1e20);
         EXPECT_EQ(r.rd.ub[r.col("x")], 1e20);
         EXPECT_EQ(r.rd.ub[r.col("z")], 5);
         EXPECT_EQ(r.rd.ctype[r.col("w")], 'I');
         EXPECT_EQ(r.rd.lb[r.col("w")], 0);
         EXPECT_EQ(r.rd.ub[r.col("w")], 1e20);
       }},
      // A quadratic objective, closed by "] / 2" or by "]": the same Q.
      {"min\n obj: [ 2 x ^ 2 + 4 x * y ] / 2\nend\n", true,
       [](const gram_result &r) {
         int x = r.col("x"), y = r.col("y");
         EXPECT_EQ(r.rd.qnz, 3);
         EXPECT_EQ(r.q(x, x), 2);
         EXPECT_EQ(r.q(x, y), 2);
         EXPECT_EQ(r.q(y, x), 2);
       }},
      {"min\n obj: [ 2 x ^ 2 + 4 x * y ]\nend\n", true, [](const gram_result &r) { EXPECT_EQ(r.rd.qnz, 3); }},
      {"min\n obj: z - [ x * x ] + 4\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.q(r.col("x"), r.col("x")), -1);
         EXPECT_EQ(r.rd.objconst, 4);
       }},
      // An empty bracket in a constraint leaves a linear row.
      {"min\n x\nst\n c: x + [ ] <= 3\nend\n", true,
       [](const gram_result &r) {
         ASSERT_EQ(r.rd.nrows, 1);
         EXPECT_EQ(r.rd.rhs[0], 3);
         EXPECT_EQ(r.rd.qcons, nullptr);
       }},
      // A quadratic constraint; the sign before the bracket applies to it.
      {"min\n x\nst\n q1: 2 x - [ x ^ 2 - 3 x * y ] >= -1\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.nrows, 0);
         ASSERT_NE(r.rd.qcons, nullptr);
         ASSERT_EQ(r.rd.qcons->count, 1);
         const rw_qconstr &c = r.rd.qcons->cons[0];
         EXPECT_EQ(c.sense, 'G');
         EXPECT_EQ(c.rhs, -1);
         ASSERT_EQ(c.linnz, 1);
         EXPECT_EQ(c.linval[0], 2);
         ASSERT_EQ(c.qnz, 2);
         EXPECT_EQ(c.qval[0], -1);
         EXPECT_EQ(c.qval[1], 3);
       }},
      // Lazy constraints and user cuts go to their own tables.
      {"min\n x\nlazy constraints\n l1: x + y <= 2\nuser cuts\n u1: x >= 1\n u2: y >= 0\nend\n", true,
       [](const gram_result &r) {
         EXPECT_EQ(r.rd.nrows, 0);
         ASSERT_NE(r.rd.lazycons, nullptr);
         ASSERT_NE(r.rd.usercuts, nullptr);
         EXPECT_EQ(r.rd.lazycons->rows, 1);
         EXPECT_EQ(r.rd.usercuts->rows, 2);
         EXPECT_EQ(r.rd.indicators, nullptr);
       }},
      // SOS members and weights, a set without members.
      {"min\n x\nsos\n s1: S1:: x1:1 x2:2\n S2:: y:-3\n s3: S1::\nend\n", true,
       [](const gram_result &r) {
         ASSERT_EQ(r.rd.numsos, 3);
         EXPECT_EQ(r.rd.sosbeg[1] - r.rd.sosbeg[0], 2);
         EXPECT_EQ(r.rd.soswt[2], -3);
         EXPECT_EQ(r.rd.numsosnz, 3);
       }},
      {"min\n x\nsos\n s1: S1:: x1:+1\nend\n", false, nullptr},
      {"min\n x\nbinary\n x\nbinary\n y\nend\n", false, nullptr},
      {"min\n obj: x\nst\n c: x >= 1\nbounds\n x <= 3\nbounds\n x >= 1\nend\n", false, nullptr},
      {"min\n x\nst\n c: x >= inf\nend\n", false, nullptr},
      {"min\n x\nst\n c: 3 x >= 2 y\nend\n", false, nullptr},
      {"min\n x\nend", true, nullptr},
      {"\\ comment\n\nmin\n x\nend\n", true, nullptr},
  };
  for (const row &t : table) {
    env_holder h;
    gram_result r(h.env, t.text);
    SCOPED_TRACE(t.text);
    if (!t.accepted) {
      EXPECT_EQ(r.status, -KLVERR_LP_PARSE);
      EXPECT_NE(h.errors.find("LP syntax error on line"), std::string::npos) << h.errors;
      continue;
    }
    ASSERT_EQ(r.status, 0) << h.errors;
    EXPECT_EQ(h.errors, "");
    if (t.facts) t.facts(r);
  }
}

TEST(LpGramParser, LongStatementsAndManyColumnsGrowTheTables) {
  // One row of 5,000 terms and 5,000 columns: the buffers, the column table
  // and its name set grow past their first room (100 and the read limit).
  env_holder h;
  param_set_int(h.env, KLV_PARAM_COLREADLIM, 10);
  std::string text = "min\n obj: x0\nst\n big:";
  for (int j = 0; j < 5000; j++) text += " + " + std::to_string(j % 7 + 1) + " x" + std::to_string(j) + "\n";
  text += " <= 10\nbounds\n";
  for (int j = 0; j < 5000; j += 1000) text += " x" + std::to_string(j) + " <= " + std::to_string(j + 1) + "\n";
  text += "end\n";
  gram_result r(h.env, text);
  ASSERT_EQ(r.status, 0) << h.errors;
  ASSERT_EQ(r.rd.ncols, 5000);
  ASSERT_EQ(r.rd.nrows, 1);
  EXPECT_EQ(r.coef(0, r.col("x4999")), 4999 % 7 + 1);
  EXPECT_EQ(r.rd.ub[r.col("x4000")], 4001);
  EXPECT_EQ(r.rd.ub[r.col("x4001")], 1e20);
}

TEST(LpGramParser, BuffersFollowTheGrowthRule) {
  env_holder h;
  int st = -1;
  lpg_termbuf *b = lpg_termbuf_create(h.env, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 100);
  b->count = 100;
  b->cols[99] = 7;
  ASSERT_EQ(lpg_termbuf_grow(h.env, b), 0);
  EXPECT_EQ(b->capacity, 220);
  EXPECT_EQ(b->cols[99], 7);
  EXPECT_EQ(b->cols[219], 0);
  lpg_termbuf_clear(b);
  EXPECT_EQ(b->count, 0);
  lpg_termbuf_free(h.env, &b);
  EXPECT_EQ(b, nullptr);
  lpg_coltable *c = lpg_coltable_create(h.env, 0, &st);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->capacity, 1);
  ASSERT_EQ(lpg_coltable_grow(h.env, c), 0);
  EXPECT_EQ(c->capacity, 101);
  EXPECT_EQ(c->ub[100], 1e20);
  EXPECT_EQ(c->type[100], 'C');
  EXPECT_EQ(c->lb[100], 0);
  // At the largest capacity there is no room to grow.
  c->capacity = 2147483647;
  EXPECT_EQ(lpg_coltable_grow(h.env, c), KLVERR_LIMITS_TOO_BIG);
  c->capacity = 101;
  lpg_coltable_free(h.env, &c);
  EXPECT_EQ(c, nullptr);
}

// A refused allocation anywhere in a reading ends it with KLVERR_NO_MEMORY
// (and the fatal-error message when the scanner's buffers were refused),
// never with a syntax error, and leaves nothing behind.
TEST(LpGramParser, RefusedMemoryEndsTheReadingCleanly) {
  const std::string text =
      "max\n obj: 3 x + 2 y + [ x ^ 2 + 2 x * y ] / 2 + 1\nsubject to\n c1: x + y <= 4\n"
      " c2: b = 1 -> x - y >= -2\n q: x + [ y ^ 2 ] <= 9\n r: >= 0\nlazy constraints\n l: x <= 3\n"
      "user cuts\n u: y <= 3\nbounds\n -2 <= x <= 5\n y free\nbinary\n b\ngeneral\n z\n"
      "sos\n s: S1:: x:1 y:2\npwl\n p: y = x 0.5 (0,0) (1,1) 2\nend\n";
  kalvo_test::one_refusal_allocator alloc;
  int st = 0;
  klvenv *env = KLVEopenKALVOallocator(alloc.api(), &st);
  ASSERT_NE(env, nullptr);
  std::string errors;
  channel_add_func(env, env->chan_error, &errors, kalvo_test::capture);
  bool succeeded = false;
  int fatal = 0;  // readings ended by the scanner's fatal error
  for (long left = 0; left < 5000 && !succeeded; left++) {
    errors.clear();
    chan_file *ch = nullptr;
    ASSERT_EQ(chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                        text.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
              0);
    rw_problem_data rd{};
    alloc.refused = false;
    alloc.left = left;
    st = lpg_read(env, ch, &rd);
    alloc.left = -1;
    chan_close(env_allocator(env), 0, &ch);
    if (!alloc.refused) {
      EXPECT_EQ(st, 0) << errors;
      EXPECT_EQ(rd.ncols, 4);
      EXPECT_EQ(rd.nrows, 2);  // c1 and r; c2 is an indicator, q quadratic
      EXPECT_GT(left, 50);  // every request before this one was refused in turn
      succeeded = true;
    } else {
      EXPECT_EQ(st, KLVERR_NO_MEMORY) << left << " " << errors;
      if (!errors.empty()) {
        EXPECT_EQ(errors.find("Fatal error in LP reader: 'out of dynamic memory"), 0u) << errors;
        fatal++;
      }
    }
    rw_problem_data_release(env, &rd);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(fatal, 0);
  KLVcloseKALVO(&env);
}

// Every small netlib model (all with KALVO_LONG_TESTS=1), written as LP, is
// read back by both LP readers into the same problem.
TEST(LpGramParser, NetlibModelsReadBackTheSameThroughBothReaders) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KALVO_SHARED_DATA) / "netlib";
  if (!fs::exists(dir)) GTEST_SKIP() << "no data in " << dir;
  const bool all = kalvo_test::long_tests_enabled();
  {
    // The grammar reader is the one chosen: it refuses a file without END.
    env_holder g;
    param_set_int(g.env, 1152, 1);
    int st = 0;
    klvlp *lp = lp_create(g.env, &st, "p");
    EXPECT_EQ(lp_test::load_lp(g.env, lp, "min\n x\n"), -KLVERR_LP_PARSE);
    lp_free(g.env, &lp);
  }
  int done = 0;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 7 || name.substr(name.size() - 7) != ".mps.gz") continue;
    if (!all && fs::file_size(e.path()) >= 20000) continue;
    SCOPED_TRACE(name);
    // The reader is chosen by the environment the problem is made in.
    env_holder h, g;
    param_set_int(h.env, 1086, 1);  // every column in the objective keeps the order
    param_set_int(h.env, 1152, 0);
    param_set_int(g.env, 1152, 1);
    int st = 0;
    klvlp *src = lp_create(h.env, &st, "m"), *hand = lp_create(h.env, &st, "h"),
          *gram = lp_create(g.env, &st, "g");
    ASSERT_EQ(rw_read_copy_problem(h.env, src, e.path().c_str(), "MPS"), 0) << h.errors;
    std::string text;
    ASSERT_EQ(lp_test::write_lp(h.env, src, &text), 0);
    ASSERT_EQ(lp_test::load_lp(h.env, hand, text), 0) << h.errors;
    ASSERT_EQ(lp_test::load_lp(g.env, gram, text), 0) << g.errors;
    EXPECT_TRUE(fmt_test::same_problem(fmt_test::snapshot::of(hand), fmt_test::snapshot::of(gram)));
    EXPECT_EQ(g.errors + g.warnings, "");
    lp_free(h.env, &src);
    lp_free(h.env, &hand);
    lp_free(g.env, &gram);
    done++;
  }
  EXPECT_GT(done, 0);
}

}  // namespace
