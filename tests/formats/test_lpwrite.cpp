// The LP writer: the text of each section, numbers and line breaking, name
// repair, generic and annotated names, compressed files and round trips.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "env/params.h"
#include "formats/lp_test_util.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"

namespace {

using lp_test::env_holder;
using lp_test::load_lp;
using lp_test::write_lp;

// A problem made from columns with names (any bytes) and rows.
struct problem {
  env_holder h;
  klvlp *lp = nullptr;
  problem() {
    int st = 0;
    lp = lp_create(h.env, &st, "example");
    EXPECT_NE(lp, nullptr);
  }
  ~problem() { lp_free(h.env, &lp); }
  // Dense matrix by rows.
  int copy(int objsen, std::vector<double> obj, std::vector<std::vector<double>> a, std::string sense,
           std::vector<double> rhs, std::vector<double> lb, std::vector<double> ub,
           std::vector<const char *> cn = {}, std::vector<const char *> rn = {},
           std::vector<double> rng = {}) {
    int n = (int)obj.size(), m = (int)rhs.size();
    std::vector<int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back((int64_t)ind.size());
      for (int i = 0; i < m; i++)
        if (a[i][j] != 0) ind.push_back(i), val.push_back(a[i][j]);
      cnt.push_back((int)(ind.size() - beg.back()));
    }
    return lp_copy_lp(h.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(), beg.data(),
                      cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                      rng.empty() ? nullptr : rng.data(), cn.empty() ? nullptr : (char **)cn.data(),
                      rn.empty() ? nullptr : (char **)rn.data());
  }
  std::string text(const char *type = "LP") {
    std::string out;
    EXPECT_EQ(write_lp(h.env, lp, &out, type), 0) << h.errors;
    return out;
  }
};

TEST(LpWrite, SmallProblemText) {
  problem p;
  ASSERT_EQ(p.copy(-1, {1, 2, 3}, {{-1, 1, 1}, {1, -3, 1}}, "LL", {20, 30}, {0, 0, 0}, {40, 1e20, 1e20},
                   {"x1", "x2", "x3"}, {"c1", "c2"}),
            0);
  EXPECT_EQ(p.text(),
            "\\ENCODING=ISO-8859-1\n"
            "\\Problem name: example\n"
            "\n"
            "Maximize\n"
            " obj: x1 + 2 x2 + 3 x3\n"
            "Subject To\n"
            " c1: - x1 + x2 + x3 <= 20\n"
            " c2: x1 - 3 x2 + x3 <= 30\n"
            "Bounds\n"
            " 0 <= x1 <= 40\n"
            "End\n");
}

TEST(LpWrite, NumberFormat) {
  env_holder h;
  struct row {
    double v;
    const char *text;
  } table[] = {{1, "1"},          {0.5, "0.5"},         {100, "100"},
               {2.25, "2.25"},    {1e-6, "0.000001"},   {1.5e-7, "1.5e-7"},
               {9.9e-7, "9.9e-7"}, {123456789012345, "123456789012345"},
               {1e15, "1e+15"},   {1e100, "1e+100"},    {1e20, "1e+20"},
               {-3.5, "3.5"},     {0, "0"},             {-0.0, "0"},
               {999999999999999.0, "999999999999999"},   {1e-5, "0.00001"},
               {1e16, "1e+16"},   {123.456, "123.456"}, {3e-300, "3e-300"}};
  for (const row &t : table) {
    char buf[40];
    int st = -1;
    lpf_format_number(h.env, buf, 0, &st, t.v);
    EXPECT_EQ(st, 0);
    EXPECT_STREQ(buf, t.text) << t.v;
  }
  // Values that 15 digits would not carry keep the digits that read back.
  char buf[40];
  int st = 0;
  lpf_format_number(h.env, buf, 0, &st, 2.0 / 3.0);
  EXPECT_EQ(std::strtod(buf, nullptr), 2.0 / 3.0);
  lpf_format_number(h.env, buf, 0, &st, INFINITY);
  EXPECT_STREQ(buf, "?");
  EXPECT_EQ(st, 0);
  lpf_format_number(h.env, buf, 1, &st, INFINITY);
  EXPECT_EQ(st, KLVERR_INVALID_NUMBER);
}

TEST(LpWrite, TermsAndLabels) {
  env_holder h;
  char buf[600];
  int nf = 0, st = 0;
  lpf_put_term(h.env, buf, 0, "x", &nf, &st, 1 + 1e-14);
  EXPECT_STREQ(buf, " x");
  lpf_put_term(h.env, buf, 0, "y", &nf, &st, 1 + 1e-12);
  EXPECT_STREQ(buf, " + 1.000000000001 y");
  lpf_put_term(h.env, buf, 0, "z", &nf, &st, -3.5);
  EXPECT_STREQ(buf, " - 3.5 z");
  lpf_put_label(buf, 6, "c1");
  EXPECT_STREQ(buf, " c1:  ");
  std::string longname(300, 'a');
  longname.replace(254, 2, "\xc3\xa9");  // a two-byte character across byte 256
  EXPECT_EQ(lpf_copy_name(buf, longname.c_str()), 254);
}

TEST(LpWrite, LongRowsBreakBeforeAPiece) {
  problem p;
  std::vector<double> obj(30, 1), lb(30, 0), ub(30, 1e20);
  std::vector<std::vector<double>> a(1, std::vector<double>(30, 2));
  ASSERT_EQ(p.copy(1, obj, a, "G", {5}, lb, ub), 0);
  std::string t = p.text();
  size_t at = t.find("Subject To\n") + 11;
  size_t end = t.find("Bounds");
  if (end == std::string::npos) end = t.find("End");
  std::string rows = t.substr(at, end - at);
  int lines = 0;
  for (size_t b = 0, e; b < rows.size(); b = e + 1, lines++) {
    e = rows.find('\n', b);
    std::string line = rows.substr(b, e - b);
    EXPECT_LT(line.size(), 80u) << line;
    if (lines > 0) {
      EXPECT_EQ(line.substr(0, 5), "     ") << line;  // indent = label width
      EXPECT_NE(line[5], ' ') << line;
    }
  }
  EXPECT_GT(lines, 2);
}

TEST(LpWrite, BoundLines) {
  struct row {
    double lb, ub;
    char type;
    const char *line;
  } table[] = {
      {0, 10, 'C', " 0 <= v <= 10\n"},       {-5, 10, 'C', "-5 <= v <= 10\n"},
      {3, 1e20, 'C', "      v >= 3\n"},       {-1e20, 5, 'C', " -Inf <= v <= 5\n"},
      {2, 2, 'C', "      v = 2\n"},          {-1e20, 1e20, 'C', "      v Free\n"},
      {0, 1, 'B', " 0 <= v <= 1\n"},         {0, 1e20, 'I', "      v >= 0\n"},
  };
  for (const row &t : table) {
    problem p;
    ASSERT_EQ(p.copy(1, {1}, {{1}}, "G", {0}, {t.lb}, {t.ub}, {"v"}), 0);
    if (t.type != 'C') {
      char *types = env_alloc_array<char>(p.h.env, p.lp->data->colspace);
      types[0] = t.type;
      ASSERT_EQ(mip_set_ctype_array(p.h.env, p.lp, &types), 0);
      env_free(p.h.env, types);
    }
    std::string text = p.text();
    EXPECT_NE(text.find("Bounds\n" + std::string(t.line)), std::string::npos) << text;
  }
  problem plain;
  ASSERT_EQ(plain.copy(1, {1}, {{1}}, "G", {0}, {0}, {1e20}, {"v"}), 0);
  EXPECT_EQ(plain.text().find("Bounds"), std::string::npos);
}

TEST(LpWrite, ZeroObjectiveColumnsAndConstant) {
  problem p;
  ASSERT_EQ(p.copy(1, {0, 0, 2}, {{1, 0, 1}}, "L", {4}, {0, 0, 0}, {1e20, 1e20, 1e20},
                   {"a", "b", "c"}),
            0);
  p.lp->data->objoffset = 5;
  std::string t = p.text();
  // b occurs in no row: written with coefficient 0 so that it exists.
  EXPECT_NE(t.find(" obj: 0 b + 2 c + 5\n"), std::string::npos) << t;
}

TEST(LpWrite, RangedRowsUseARangeVariable) {
  problem p;
  ASSERT_EQ(p.copy(1, {1, 1}, {{1, 1}}, "R", {4}, {0, 0}, {1e20, 1e20}, {"x1", "x2"}, {"r1"}, {6}), 0);
  std::string t = p.text();
  EXPECT_NE(t.find(" r1: x1 + x2 - Rgr1  = 4\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" 0 <= Rgr1 <= 6\n"), std::string::npos) << t;
  // Reading back gives the same feasible set with the range variable.
  problem back;
  ASSERT_EQ(load_lp(back.h.env, back.lp, t), 0) << back.h.errors;
  EXPECT_EQ(back.lp->data->ncols, 3);
  EXPECT_EQ(back.lp->data->ub[2], 6);
}

// A range variable is named "Rg" and its row's name: a row name that would
// make it too long to read back whole is repaired.
TEST(LpWrite, RangeVariableNamesReadBackWhole) {
  const std::string row(253, 'r');
  problem p;
  ASSERT_EQ(p.copy(1, {1, 1}, {{1, 1}}, "R", {4}, {0, 0}, {1e20, 1e20}, {"x1", "x2"}, {row.c_str()}, {6}),
            0);
  std::string t = p.text();
  const std::string rg = "Rg" + std::string(250, 'r') + "#0";
  EXPECT_NE(t.find(" - " + rg + "\n"), std::string::npos) << t;  // the sense and 4 follow on the next line
  EXPECT_NE(t.find(" 0 <= " + rg + " <= 6\n"), std::string::npos) << t;
  problem back;
  ASSERT_EQ(load_lp(back.h.env, back.lp, t), 0) << back.h.errors;
  EXPECT_EQ(back.h.warnings.find("truncated"), std::string::npos) << back.h.warnings;
  ASSERT_EQ(back.lp->data->ncols, 3);
  EXPECT_STREQ(nameset_get(back.lp->data->colnames, 2), rg.c_str());
  EXPECT_EQ(back.lp->data->ub[2], 6);
}

TEST(LpWrite, NameRepair) {
  struct row {
    std::vector<const char *> names;
    std::vector<const char *> written;
  } table[] = {
      {{"x", "a b"}, {"x#0", "a_b#1"}},
      {{"ex", "y"}, {"_ex#0", "y#1"}},
      {{"2a", "E1"}, {"_2a#0", "_E1#1"}},
      {{"p:q", "r[1]"}, {"p.q#0", "r(1)#1"}},
      {{"\xce\xb1", "x"}, {"_#0", "x#1"}},  // Greek alpha: not in ISO-8859-1
      {{"dup", "dup"}, {"dup#0", "dup#1"}},
      {{"int", "x"}, {"int#0", "x#1"}},  // alone on a type line it would read as a keyword
      {{"inf", "y"}, {"inf#0", "y#1"}},  // in the bounds section it would read as a number
      {{"x", "INFINITY"}, {"x#0", "INFINITY#1"}},
      {{".5", "y"}, {"_.5#0", "y#1"}},
      {{"caf\xc3\xa9", "y"}, {"caf\xe9", "y"}},  // e-acute is in ISO-8859-1: written as it is
      {{"good", "x"}, {"good", "x"}},
  };
  for (const row &t : table) {
    problem p;
    ASSERT_EQ(p.copy(1, {1, 1}, {{1, 1}}, "G", {1}, {0, 0}, {1e20, 1e20}, t.names), 0);
    std::string text = p.text();
    bool changed = std::string(t.written[1]) != t.names[1];  // a rewritten group: every name has its suffix
    EXPECT_EQ(p.h.warnings.find("Output names have been modified") != std::string::npos, changed)
        << t.names[0];
    for (const char *w : t.written)
      EXPECT_NE(text.find(std::string(" ") + w), std::string::npos) << w << "\n" << text;
    // The problem keeps its names, and the file reads back with distinct columns.
    EXPECT_STREQ(nameset_get(p.lp->data->colnames, 1), t.names[1]);
    problem back;
    ASSERT_EQ(load_lp(back.h.env, back.lp, text), 0) << back.h.errors << text;
    EXPECT_EQ(back.lp->data->ncols, 2) << text;
  }
}

TEST(LpWrite, MalformedNameFails) {
  // A stray byte, a cut sequence, an overlong form and a UTF-16 surrogate.
  for (const char *name : {"bad\xff", "x\xc3", "\xc0\xafx", "a\xed\xa0\x80"}) {
    problem p;
    ASSERT_EQ(p.copy(1, {1}, {{1}}, "G", {1}, {0}, {1e20}, {name}), 0);
    std::string out;
    EXPECT_EQ(write_lp(p.h.env, p.lp, &out), KLVERR_ENCODING_CONVERSION) << name;
    EXPECT_STREQ(nameset_get(p.lp->data->colnames, 0), name);
  }
}

// Names that need repair in every group the writer names, and names too long
// to read back whole: the file reads back as the same problem.
TEST(LpWrite, RepairedNamesReadBack) {
  const std::string longname(300, 'n');
  std::string longrow(298, 'r');
  longrow += "\xc3\xa9";  // a two-byte character across the cut
  problem p;
  ASSERT_EQ(p.copy(-1, {1, 2, 3}, {{1, 1, 0}, {0, 1, 1}}, "LG", {4, 1}, {0, -3, 0}, {5, 1e20, 1e20},
                   {"inf", longname.c_str(), "z"}, {longrow.c_str(), "c 2"}),
            0);
  ASSERT_EQ(lp_copy_objname(p.h.env, p.lp, "my cost"), 0);
  std::string t = p.text();
  EXPECT_NE(t.find(" my_cost#0: inf#0\n            + 2 " + std::string(252, 'n') + "#1\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find(" c_2#1:"), std::string::npos) << t;
  EXPECT_NE(t.find(" 0 <= inf#0 <= 5\n"), std::string::npos) << t;
  // The repair warning comes once, before any default-name notice.
  EXPECT_EQ(p.h.warnings, "Warning:  Output names have been modified to conform to LP format.\n");
  problem back;
  ASSERT_EQ(load_lp(back.h.env, back.lp, t), 0) << back.h.errors;
  EXPECT_EQ(back.h.warnings.find("truncated"), std::string::npos) << back.h.warnings;
  auto a = fmt_test::snapshot::of(p.lp), b = fmt_test::snapshot::of(back.lp);
  for (auto *s : {&a, &b}) s->rownames.clear(), s->colnames.clear(), s->objname.clear();
  EXPECT_TRUE(fmt_test::same_problem(a, b)) << t;
  // The problem keeps its own names.
  EXPECT_EQ(std::string(nameset_get(p.lp->data->colnames, 1)), longname);
  EXPECT_STREQ(p.lp->data->objname, "my cost");
}

TEST(LpWrite, NoticesFollowTheRepairWarning) {
  problem p;
  ASSERT_EQ(p.copy(1, {1, 1}, {{1, 1}}, "G", {1}, {0, 0}, {1e20, 1e20}, {"a b", "y"}), 0);
  p.text();
  EXPECT_EQ(p.h.warnings,
            "Warning:  Output names have been modified to conform to LP format.\n"
            "Default row names c1, c2 ... being created.\n");
}

// An older indicator list whose arrays do not hold its entries is refused
// instead of read (the entries themselves: test_lpwrite_indlist.cpp).
TEST(LpWrite, OlderIndicatorListWithoutItsArraysIsRefused) {
  problem p;
  ASSERT_EQ(p.copy(1, {1}, {{1}}, "G", {1}, {0}, {1e20}, {"x"}), 0);
  auto *list = env_calloc_array<gc_indicator_list>(p.h.env, 1);
  ASSERT_NE(list, nullptr);
  list->count = 1;
  p.lp->data->indicators = list;
  std::string out;
  EXPECT_EQ(write_lp(p.h.env, p.lp, &out), KLVERR_BAD_ARGUMENT);
  list->count = 0;
  EXPECT_EQ(write_lp(p.h.env, p.lp, &out), 0);
}

TEST(LpWrite, GenericAndAnnotatedNames) {
  problem p;
  ASSERT_EQ(p.copy(1, {1, 1}, {{1, 1}}, "G", {1}, {0, -5}, {1e20, 1e7}, {"alpha", "beta"}, {"row"}), 0);
  std::string g = p.text("RLP");
  EXPECT_NE(g.find(" c1: x1 + x2 >= 1"), std::string::npos) << g;
  EXPECT_NE(p.h.warnings.find("Default variable names x1, x2 ... being created."), std::string::npos);
  EXPECT_NE(p.h.warnings.find("Default row names c1, c2 ... being created."), std::string::npos);
  EXPECT_STREQ(nameset_get(p.lp->data->colnames, 0), "alpha");
  std::string a = p.text("ALP");
  EXPECT_NE(a.find("C1(0,Inf) + C2(~5,1e07)"), std::string::npos) << a;
}

TEST(LpWrite, Types) {
  problem p;
  ASSERT_EQ(p.copy(1, {1, 1, 1, 1}, {{1, 1, 1, 1}}, "G", {1}, {0, 0, 0, 0}, {1, 5, 3, 4},
                   {"b", "i", "s", "n"}),
            0);
  char *types = env_alloc_array<char>(p.h.env, p.lp->data->colspace);
  std::memcpy(types, "BISN", 4);
  ASSERT_EQ(mip_set_ctype_array(p.h.env, p.lp, &types), 0);
  env_free(p.h.env, types);
  std::string t = p.text();
  EXPECT_NE(t.find("Binaries\n b \nGenerals\n i  n \nSemi-Continuous\n s  n \nEnd\n"), std::string::npos)
      << t;
  problem back;
  ASSERT_EQ(load_lp(back.h.env, back.lp, t), 0) << back.h.errors;
  EXPECT_EQ(std::string(back.lp->data->ctype, 4), "BISN");
  EXPECT_EQ(back.lp->data->ub[2], 3);
}

TEST(LpWrite, ConflictFormCommentsTheLastRow) {
  problem p;
  ASSERT_EQ(p.copy(1, {1}, {{1}}, "E", {2}, {0}, {1e20}, {"x"}, {"sum"}), 0);
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(lpf_write_conflict_dev(p.h.env, p.lp, "c.lp", dev, 1), 0);
  std::string t((const char *)iodev_memory_data(dev), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_NE(t.find("Subject To\n\\Sum of equality rows in the conflict:\n\\ sum: x  = 2\n"),
            std::string::npos)
      << t;
}

TEST(LpWrite, CompressedFilesRoundTrip) {
  char dir[] = "/tmp/lpwXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char *ext : {".lp.gz", ".LP.GZ", ".lp.bz2"}) {
    problem p;
    ASSERT_EQ(p.copy(-1, {1, 2}, {{1, 1}}, "L", {3}, {0, 0}, {1e20, 2}, {"x", "y"}, {"r"}), 0);
    std::string path = std::string(dir) + "/m" + ext;
    ASSERT_EQ(rw_write_problem(p.h.env, p.lp, path.c_str(), nullptr), 0) << p.h.errors;
    std::ifstream f(path, std::ios::binary);
    unsigned char head[2] = {0, 0};
    f.read((char *)head, 2);
    if (std::string(ext).find("bz2") != std::string::npos) EXPECT_EQ(head[0], 'B');
    else EXPECT_EQ(head[0], 0x1f);
    problem back;
    ASSERT_EQ(rw_read_copy_problem(back.h.env, back.lp, path.c_str(), nullptr), 0) << back.h.errors;
    EXPECT_TRUE(fmt_test::same_problem(fmt_test::snapshot::of(p.lp), fmt_test::snapshot::of(back.lp)));
    std::remove(path.c_str());
  }
  rmdir(dir);
}

TEST(LpWrite, ApiEntries) {
  problem p;
  ASSERT_EQ(p.copy(1, {1}, {{1}}, "G", {1}, {0}, {1e20}, {"x"}), 0);
  EXPECT_EQ(lpf_write(p.h.env, p.lp, ""), KLVERR_NO_FILENAME);
  EXPECT_EQ(lpf_write_dev(p.h.env, p.lp, "a.lp", nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(lpf_write(p.h.env, p.lp, "/nonexistent-dir/x.lp"), -KLVERR_FAIL_OPEN_WRITE);
  EXPECT_NE(p.h.errors.find("Could not open file '/nonexistent-dir/x.lp' for writing"), std::string::npos);
}

// Every netlib model: read as MPS, written as LP, read back: the same problem.
TEST(LpWrite, NetlibRoundTrip) {
  const char *dir = "/work/shared/data/netlib";
  struct stat sb;
  if (stat(dir, &sb) != 0) GTEST_SKIP() << "no netlib data";
  std::vector<std::string> models = {"afiro", "adlittle", "blend", "sc50a", "share2b", "stocfor1",
                                     "kb2",   "israel",   "agg",   "bandm", "scfxm1",  "ship04s"};
  if (std::getenv("KALVO_LONG_TESTS")) models.insert(models.end(), {"pilot", "d2q06c", "80bau3b", "fit2p"});
  int tested = 0;
  for (const std::string &m : models) {
    std::string path = std::string(dir) + "/" + m + ".mps.gz";
    if (stat(path.c_str(), &sb) != 0) continue;
    problem p;
    ASSERT_EQ(rw_read_copy_problem(p.h.env, p.lp, path.c_str(), "MPS"), 0) << m;
    if (p.lp->data->rngval) continue;  // ranged rows come back with range variables
    // All columns in the objective keeps the column order.
    param_set_int(p.h.env, 1086, 1);
    std::string text = p.text();
    problem back;
    ASSERT_EQ(load_lp(back.h.env, back.lp, text), 0) << m << back.h.errors;
    auto a = fmt_test::snapshot::of(p.lp), b = fmt_test::snapshot::of(back.lp);
    if (p.h.warnings.find("modified to conform to LP format") != std::string::npos) {
      // Names that LP syntax cannot carry were repaired: the structure must agree.
      for (auto *s : {&a, &b}) s->rownames.clear(), s->colnames.clear();
    }
    EXPECT_TRUE(fmt_test::same_problem(a, b)) << m;
    tested++;
  }
  EXPECT_GT(tested, 0);
}

}  // namespace
