// The LP writer on a problem whose indicator constraints are held only in
// the older indicator list: the lines of each entry, names and label width,
// the display form with its notice and range check, and the round trip
// through the LP reader into the general-constraint store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/nameset.h"
#include "env/params.h"
#include "formats/lp_test_util.h"
#include "lp/lp.h"
#include "mip/gcstore.h"

namespace {

using lp_test::env_holder;
using lp_test::write_lp;

// Columns y (binary) and x, z (continuous), one row.
struct listed {
  env_holder h;
  klvlp *lp = nullptr;
  explicit listed(bool names = true) {
    int st = 0;
    lp = lp_create(h.env, &st, "ind");
    const double obj[] = {0, 1, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1e20, 1e20}, rhs[] = {1};
    const int64_t beg[] = {0, 0, 1};
    const int cnt[] = {0, 1, 1}, ind[] = {0, 0};
    const double val[] = {1, 1};
    const char *cn[] = {"y", "x", "z"}, *rn[] = {"r"};
    EXPECT_EQ(lp_copy_lp(h.env, lp, 3, 1, 1, obj, rhs, "G", beg, cnt, ind, val, lb, ub, nullptr,
                         names ? (char **)cn : nullptr, names ? (char **)rn : nullptr),
              0);
  }
  ~listed() { lp_free(h.env, &lp); }
  // Attaches a list of the given entries (state as stored, not only +-1).
  struct entry {
    int indcol, boundcol, state;
    char sense;
    double rhs;
    const char *name;
  };
  void attach(const std::vector<entry> &entries) {
    gc_indicator_list *l = nullptr;
    ASSERT_EQ(gc_indlist_create(h.env, (int)entries.size(), &l), 0);
    for (const entry &e : entries) {
      ASSERT_EQ(gc_indlist_append(h.env, l, e.indcol, e.boundcol, e.state < 0, e.sense, e.rhs, -1, e.name),
                0);
      l->entry_state[l->count - 1] = e.state;
    }
    lp->data->indicators = l;
  }
  std::string file() {
    std::string out;
    EXPECT_EQ(write_lp(h.env, lp, &out), 0) << h.errors;
    return out;
  }
  // The lines of the indicator entries in the written file.
  std::string section() {
    std::string f = file();
    size_t b = f.find(" r:");
    b = f.find('\n', b) + 1;
    return f.substr(b, f.find("Bounds\n") - b);
  }
};

TEST(LpWriteIndicatorList, EntryLinesByStateSenseAndColumns) {
  struct row {
    listed::entry e;
    const char *line;
  } table[] = {
      {{0, 1, 1, 'L', 5, nullptr}, " i1: y = 1 -> x <= 5\n"},
      {{0, 1, -1, 'G', 2, nullptr}, " i1: y = 0 -> x >= 2\n"},
      {{0, 2, 2, 'E', 3, nullptr}, " i1: y = 1 <- z  = 3\n"},
      {{0, 1, 3, 'L', -1.5, nullptr}, " i1: y = 1 <-> x <= -1.5\n"},
      {{0, 1, -3, 'G', 0, nullptr}, " i1: y = 0 <-> x >= 0\n"},
      {{0, 1, -2, 'L', 4, nullptr}, " i1: y = 0 <- x <= 4\n"},
      {{0, 1, 0, 'L', 4, nullptr}, " i1: y = 0 ? x <= 4\n"},
      {{0, 1, 4, 'L', 4, nullptr}, " i1: y = 1 ? x <= 4\n"},
      {{-1, 1, 1, 'L', 7, nullptr}, " i1:  = 1 -> x <= 7\n"},
  };
  for (const row &t : table) {
    listed p;
    p.attach({t.e});
    EXPECT_EQ(p.section(), t.line) << t.line;
  }
}

TEST(LpWriteIndicatorList, WholeFileWithDefaultNames) {
  listed p;
  p.attach({{0, 1, 1, 'L', 5, nullptr}, {0, 2, -1, 'G', 2, nullptr}});
  EXPECT_EQ(gc_num_indicators(p.h.env, p.lp), 2);
  EXPECT_EQ(gc_indicator_has_names(p.lp), 0);
  EXPECT_EQ(p.file(),
            "\\ENCODING=ISO-8859-1\n"
            "\\Problem name: ind\n"
            "\n"
            "Minimize\n"
            " obj: 0 y + x + z\n"
            "Subject To\n"
            " r: x + z >= 1\n"
            " i1: y = 1 -> x <= 5\n"
            " i2: y = 0 -> z >= 2\n"
            "Bounds\n"
            " 0 <= y <= 1\n"
            "End\n");
  EXPECT_NE(p.h.warnings.find("Default indicator names i1, i2 ... being created.\n"), std::string::npos)
      << p.h.warnings;
}

// The width counts the names of all entries; an entry appended without a
// name before the first named one gets a default name.
TEST(LpWriteIndicatorList, NamesAndWidth) {
  listed p;
  p.attach({{0, 1, 1, 'L', 5, nullptr}, {0, 2, -1, 'G', 2, "long_entry_name"}, {0, 1, 1, 'G', 1, "on"}});
  EXPECT_EQ(gc_indicator_has_names(p.lp), 1);
  EXPECT_EQ(p.section(),
            " i1:              y = 1 -> x <= 5\n"
            " long_entry_name: y = 0 -> z >= 2\n"
            " on:              y = 1 -> x >= 1\n");
  EXPECT_EQ(p.h.warnings.find("Default indicator names"), std::string::npos) << p.h.warnings;
  // Generic names replace the list's own.
  std::string out;
  ASSERT_EQ(write_lp(p.h.env, p.lp, &out, "RLP"), 0) << p.h.errors;
  EXPECT_NE(out.find(" i3: x1 = 1 -> x2 >= 1\n"), std::string::npos) << out;
}

// A name the format cannot carry is repaired like the other groups.
TEST(LpWriteIndicatorList, NamesAreConformed) {
  listed p;
  p.attach({{0, 1, 1, 'L', 5, "a b"}});
  EXPECT_NE(p.section().find(" a_b#0: y = 1 -> x <= 5\n"), std::string::npos);
  EXPECT_NE(p.h.warnings.find("Output names have been modified"), std::string::npos) << p.h.warnings;
}

TEST(LpWriteIndicatorList, DisplayNoticeAndRange) {
  listed p;
  klvchannel *out = p.h.env->chan_results;
  EXPECT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, 0), 0);
  EXPECT_EQ(p.h.results, "There are no indicator constraints.\n");
  p.attach({});
  p.h.clear();
  EXPECT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, 0), 0);
  EXPECT_EQ(p.h.results, "There are no indicator constraints.\n");
  gc_indlist_free(p.h.env, &p.lp->data->indicators);

  p.attach({{0, 1, 1, 'L', 5, nullptr}, {0, 2, -1, 'G', 2, "second"}});
  p.h.clear();
  ASSERT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, 0), 0) << p.h.errors;
  EXPECT_EQ(p.h.results, " i1:     y = 1 -> x <= 5\n");  // width of "second"
  p.h.clear();
  ASSERT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, 1), 0);
  EXPECT_EQ(p.h.results, " i1:     y = 1 -> x <= 5\n second: y = 0 -> z >= 2\n");
  for (int last : {2, -1}) {
    p.h.clear();
    EXPECT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, last), KLVERR_INDEX_RANGE);
    EXPECT_EQ(p.h.results, "");
    EXPECT_EQ(p.h.errors, "");  // returned unreported
  }
  EXPECT_EQ(lpf_write_indicator_list(p.h.env, nullptr, out, 0), KLVERR_NO_PROBLEM);
}

// Columns outside the problem and a count beyond the arrays are refused
// instead of read.
TEST(LpWriteIndicatorList, BadEntriesAreRefused) {
  struct row {
    listed::entry e;
  } table[] = {{{3, 1, 1, 'L', 5, nullptr}}, {{-2, 1, 1, 'L', 5, nullptr}}, {{0, 3, 1, 'L', 5, nullptr}},
               {{0, -1, 1, 'L', 5, nullptr}}};
  for (const row &t : table) {
    listed p;
    p.attach({t.e});
    std::string out;
    EXPECT_EQ(write_lp(p.h.env, p.lp, &out), KLVERR_INDEX_RANGE);
    EXPECT_EQ(lpf_write_indicator_list(p.h.env, p.lp, p.h.env->chan_results, 0), KLVERR_INDEX_RANGE);
  }
  listed p;
  p.attach({{0, 1, 1, 'L', 5, nullptr}});
  p.lp->data->indicators->count = 2;  // beyond its capacity of 1
  EXPECT_EQ(lpf_write_indicator_list(p.h.env, p.lp, p.h.env->chan_results, 1), KLVERR_BAD_ARGUMENT);
}

// What the store holds is written instead of the list; the list's own
// display still shows the list.
TEST(LpWriteIndicatorList, StoreIndicatorsTakePrecedence) {
  listed p;
  p.attach({{0, 1, 1, 'L', 5, "old"}});
  const int ind[] = {2};
  const double val[] = {1};
  ASSERT_EQ(gc_add_indicator(p.h.env, p.lp, 0, 0, 1, 'L', 9, 0, ind, val, 1, "new"), 0);
  EXPECT_EQ(gc_num_indicators(p.h.env, p.lp), 1);
  klvchannel *out = p.h.env->chan_results;
  ASSERT_EQ(lpf_write_body(p.h.env, p.lp, out, 0), 0) << p.h.errors;
  EXPECT_NE(p.h.results.find(" r: x + z >= 1\n new: y = 1 -> z <= 9\nBounds\n"), std::string::npos)
      << p.h.results;
  p.h.clear();
  ASSERT_EQ(lpf_write_indicator_list(p.h.env, p.lp, out, 0), 0);
  EXPECT_EQ(p.h.results, " old: y = 1 -> x <= 5\n");
}

// The file reads back as the same indicator constraints, now in the store.
TEST(LpWriteIndicatorList, RoundTripIntoTheStore) {
  listed p;
  p.attach({{0, 1, 1, 'L', 5, "a"}, {0, 2, -1, 'G', 2, "b"}, {0, 1, 3, 'E', 1.25, "c"},
            {0, 2, 2, 'L', 3, "d"}});
  const std::string text = p.file();
  for (int grammar = 0; grammar < 2; grammar++) {
    env_holder h;
    param_set_int(h.env, 1152, grammar);
    int st = 0;
    klvlp *back = lp_create(h.env, &st, "back");
    ASSERT_EQ(lp_test::load_lp(h.env, back, text), 0) << h.errors << text;
    ASSERT_EQ(gc_num_indicators(h.env, back), 4);
    struct want {
      int complemented, type, col;
      char sense;
      double rhs;
      const char *name;
    } wants[] = {{0, 1, 1, 'L', 5, "a"}, {1, 1, 2, 'G', 2, "b"}, {0, 3, 1, 'E', 1.25, "c"},
                 {0, 2, 2, 'L', 3, "d"}};
    char **names = gc_kind_names(back->data->gc_store, GC_KIND_INDICATOR);
    ASSERT_NE(names, nullptr);
    for (int k = 0; k < 4; k++) {
      gc_indicator_view v{};
      ASSERT_EQ(gc_indicator_get(h.env, back, k, &v), 0);
      EXPECT_EQ(v.indvar, 0) << k;
      EXPECT_EQ(v.complemented, wants[k].complemented) << k;
      EXPECT_EQ(v.type, wants[k].type) << k;
      EXPECT_EQ(v.sense, wants[k].sense) << k;
      EXPECT_EQ(v.rhs, wants[k].rhs) << k;
      ASSERT_EQ(v.nzcnt, 1) << k;
      EXPECT_EQ(v.ind[0], wants[k].col) << k;
      EXPECT_EQ(v.val[0], 1.0) << k;
      EXPECT_STREQ(names[k], wants[k].name);
    }
    lp_free(h.env, &back);
  }
}

}  // namespace
