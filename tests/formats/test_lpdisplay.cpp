// Display forms of the LP section writers: index ranges, name patterns, the
// closing summaries of the bounds and the notices when nothing is selected.
#include <gtest/gtest.h>

#include <string>

#include "formats/lp_test_util.h"
#include "lp/lp.h"
#include "mip/mipext.h"

namespace {

using lp_test::env_holder;
using lp_test::load_lp;

// Columns x1 (binary), x2, x10 (integer), y, z; rows c1, c10, c11, d.
constexpr const char *MODEL =
    "Minimize\n obj: x1 + x2 + x10 + y + z\nSubject To\n c1: x1 + x2 >= 1\n c10: x10 + y <= 5\n"
    " c11: x1 - y = 0\n d: x2 + y + z <= 3\nBounds\n x2 <= 4\n -inf <= y <= 2\n"
    "Generals\n x10\nBinaries\n x1\nEnd\n";

struct display {
  env_holder h;
  klvlp *lp = nullptr;
  display() {
    int st = 0;
    lp = lp_create(h.env, &st, "d");
    EXPECT_EQ(load_lp(h.env, lp, MODEL), 0) << h.errors;
    h.clear();
  }
  ~display() { lp_free(h.env, &lp); }
  klvchannel *out() { return h.env->chan_results; }
};

TEST(LpDisplay, BoundsSummaries) {
  struct row {
    int mode, begin, end;
    const char *pattern;
    const char *summary;  // the text after the bounds lines ("" none)
    int lines;
  } table[] = {
      {1, 4, 4, nullptr, "The specified variable is >= 0.\n", 0},
      {1, 0, 4, nullptr, "All other variables in the specified range are >= 0.\n", 4},
      {1, 0, 3, nullptr, "", 4},
      {1, 0, 4, "x*", "", 3},
      {1, 0, 4, "z", "The specified variable is >= 0.\n", 0},
      {1, 0, 4, "q*", "There are no matching variables.\n", 0},
      {1, 0, 4, "*", "All other matching variables are >= 0.\n", 4},
      {1, 4, 4, "?", "The specified variable is >= 0.\n", 0},
      {2, 4, 4, nullptr, " The variable is >= 0.\n", 0},
      {2, 0, 4, nullptr, " All other variables are >= 0.\n", 4},
      {0, 0, 4, nullptr, "", 4},
  };
  for (const row &t : table) {
    display d;
    ASSERT_EQ(lpf_write_bounds(d.h.env, d.lp, t.mode, d.out(), t.begin, t.end, t.pattern), 0)
        << d.h.errors;
    const std::string &s = d.h.results;
    int lines = 0;
    size_t at = 0, end = s.size() - std::string(t.summary).size();
    ASSERT_EQ(s.substr(end), t.summary) << t.mode << " " << t.begin << " " << (t.pattern ? t.pattern : "");
    for (; at < end; at = s.find('\n', at) + 1) lines++;
    EXPECT_EQ(lines, t.lines) << s;
  }
  display d;
  EXPECT_EQ(lpf_write_bounds(d.h.env, d.lp, 1, d.out(), 0, 5, nullptr), KLVERR_INDEX_RANGE);
  EXPECT_EQ(lpf_write_bounds(d.h.env, d.lp, 1, d.out(), 3, 2, nullptr), KLVERR_INDEX_RANGE);
  d.h.clear();
  ASSERT_EQ(lpf_write_bounds(d.h.env, d.lp, 1, d.out(), 0, 1, "x?"), 0);
  EXPECT_EQ(d.h.results, " 0 <= x1 <= 1\n 0 <= x2 <= 4\n");
}

TEST(LpDisplay, RowsByPattern) {
  display d;
  ASSERT_EQ(lpf_write_rows(d.h.env, d.lp, d.out(), 0, 0, "c1*", 0), 0) << d.h.errors;
  const std::string &s = d.h.results;
  EXPECT_NE(s.find(" c1:"), std::string::npos) << s;
  EXPECT_NE(s.find(" c10:"), std::string::npos) << s;
  EXPECT_NE(s.find(" c11:"), std::string::npos) << s;
  EXPECT_EQ(s.find(" d:"), std::string::npos) << s;
  d.h.clear();
  ASSERT_EQ(lpf_write_rows(d.h.env, d.lp, d.out(), 0, 3, "e*", 0), 0);
  EXPECT_EQ(d.h.results, "No constraints match 'e*'.\n");
  d.h.clear();
  ASSERT_EQ(lpf_write_rows(d.h.env, d.lp, d.out(), 3, 3, nullptr, 0), 0);
  EXPECT_EQ(d.h.results, " d: x2 + y + z <= 3\n");
  // The range is checked even with a pattern.
  EXPECT_EQ(lpf_write_rows(d.h.env, d.lp, d.out(), 0, 4, "c1*", 0), KLVERR_INDEX_RANGE);
  EXPECT_NE(d.h.errors.find("1200"), std::string::npos);
}

TEST(LpDisplay, TypeListsAndTheirNotices) {
  display d;
  ASSERT_EQ(lpf_write_type_list(d.h.env, d.lp, d.out(), 0, 4, "x*", "IB", "Integers", "integer"), 0);
  EXPECT_EQ(d.h.results, "Integers\n x1  x10 \n");
  d.h.clear();
  ASSERT_EQ(lpf_write_type_list(d.h.env, d.lp, d.out(), 0, 4, "x1?", "B", nullptr, "binary"), 0);
  EXPECT_EQ(d.h.results, "There are no matching binary variables.\n");
  d.h.clear();
  ASSERT_EQ(lpf_write_type_list(d.h.env, d.lp, d.out(), 1, 4, nullptr, "B", "Binaries", "binary"), 0);
  EXPECT_EQ(d.h.results, "There are no binary variables in the specified range.\n");
  d.h.clear();
  ASSERT_EQ(lpf_write_type_list(d.h.env, d.lp, d.out(), 1, 4, nullptr, "S", nullptr, nullptr), 0);
  EXPECT_EQ(d.h.results, "");
}

TEST(LpDisplay, SetsByPattern) {
  display d;
  // Two sets without names (s1, s2): {x1:1, x2:2} of type 1, {y:1, z:2} of type 2.
  char types[] = {'1', '2'};
  int64_t begins[] = {0, 2, 4};
  int members[] = {0, 1, 3, 4};
  double weights[] = {1, 2, 1, 2};
  sos_store sets{2, types, begins, members, weights, nullptr};
  d.lp->data->sos = &sets;
  EXPECT_EQ(lpf_write_sos(d.h.env, d.lp, d.out(), 0, 1, "*2", "SOS", "no sets"), 0) << d.h.errors;
  EXPECT_EQ(d.h.results, "SOS\n s2: S2 ::  y : 1  z : 2\n");
  d.h.clear();
  EXPECT_EQ(lpf_write_sos(d.h.env, d.lp, d.out(), 0, 1, "u*", "SOS", "no sets"), 0);
  EXPECT_EQ(d.h.results, "No SOSs match 'u*'.\n");
  d.h.clear();
  EXPECT_EQ(lpf_write_sos(d.h.env, d.lp, d.out(), 1, 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(d.h.results, " s2: S2 ::  y : 1  z : 2\n");
  EXPECT_EQ(lpf_write_sos(d.h.env, d.lp, d.out(), 1, 2, nullptr, nullptr, nullptr), KLVERR_INDEX_RANGE);
  d.lp->data->sos = nullptr;
}

TEST(LpDisplay, PureLpHasNoTypesAndBodyEndsBoundsWithSummary) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_EQ(load_lp(h.env, lp, "min\n obj: a + b\nst\n c: a + b >= 1\nr: a - b >= -5\nend\n"), 0);
  h.clear();
  EXPECT_EQ(lpf_write_type_list(h.env, lp, h.env->chan_results, 0, 1, nullptr, "B", nullptr, nullptr),
            KLVERR_NOT_MIP);
  EXPECT_EQ(lpf_write_sos(h.env, lp, h.env->chan_results, 0, 0, nullptr, nullptr, nullptr), KLVERR_NOT_MIP);
  h.clear();
  ASSERT_EQ(lpf_write_body(h.env, lp, h.env->chan_results, 0), 0) << h.errors;
  EXPECT_NE(h.results.find("Bounds\n All variables are >= 0.\n"), std::string::npos) << h.results;
  EXPECT_EQ(h.warnings, "");  // no default-name notices on display
  char name[300];
  EXPECT_EQ(lpf_bound_column_name(lp, 1, name, sizeof name), 0);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(lpf_bound_column_name(lp, 2, name, sizeof name), KLVERR_INDEX_RANGE);
  lp_free(h.env, &lp);
}

TEST(LpDisplay, CutLists) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  ASSERT_EQ(load_lp(h.env, lp, "min\n a + b\nst\n c: a + b >= 1\nend\n"), 0) << h.errors;
  h.clear();
  double rhs[] = {3, 0};
  char sense[] = {'L', 'G'};
  int64_t begins[] = {0, 2};
  int indices[] = {0, 1, 1};
  double values[] = {1, -1, 2};
  cut_list cuts{2, 3, rhs, sense, begins, indices, values, nullptr};
  ASSERT_EQ(lpf_write_cuts(h.env, lp, h.env->chan_results, &cuts, 'u'), 0) << h.errors;
  EXPECT_EQ(h.results, " u1: a - b <= 3\n u2: 2 b >= 0\n");
  EXPECT_EQ(lpf_write_cuts(h.env, nullptr, h.env->chan_results, &cuts, 'u'), KLVERR_NO_PROBLEM);
  EXPECT_EQ(h.errors, "");  // returned unreported
  lp_free(h.env, &lp);
}

}  // namespace
