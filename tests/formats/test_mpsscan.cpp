// Line scanning of the line readers: classes, lines, tokens, numbers,
// sorted lookup and the writers' fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "formats/mpsscan.h"
#include "mps_test_util.h"
#include "util/chanfile.h"

using fmt_test::env_holder;

namespace {

struct MpsScanner : ::testing::Test {
  env_holder h;
  mps_char_classes cc;
  void SetUp() override { mps_init_char_classes(&cc); }
};

TEST_F(MpsScanner, NumbersConvertByTheirRules) {
  struct row {
    const char *tok;
    double want;
  } table[] = {{"", 0.0},         {"+", 1.0},        {"-", -1.0},      {".", 0.0},
               {"1e", 1.0},       {"1D3", 1000.0},   {"1e308", 1e308}, {"1e-308", 0.0},
               {"-2.5E-3", -0.0025}, {"007", 7.0},   {"0.1", 0.1},     {"123456789012345678901234", 1.2345678901234568e23},
               {"1.7976931348623157e308", 1.7976931348623157e308}, {"4.9e-324", 0.0},
               {"0.049e-307", 4.9e-309}, {"2.2250738585072011e-308", 0.0}};
  for (const row &r : table) {
    double v = -7;
    EXPECT_EQ(mps_parse_double(h.env, r.tok, &cc, 3, &v), 0) << r.tok;
    EXPECT_EQ(v, r.want) << r.tok;
  }
  double v = 0;
  EXPECT_EQ(mps_parse_double(h.env, "1e309", &cc, 3, &v), -KLVERR_BAD_EXPO_RANGE);
  EXPECT_NE(h.errors.find("KALVO Error  1435: Line 3: Exponent '1e309' out of range."), std::string::npos)
      << h.errors;
  EXPECT_EQ(mps_parse_double(h.env, "12abc", &cc, 4, &v), -KLVERR_BAD_NUMBER);
  EXPECT_EQ(v, 12.0);
  EXPECT_NE(h.errors.find("Line 4: Couldn't convert '12abc' to a number"), std::string::npos);
  // Decimal strings that need more than 15 digits are still correctly rounded.
  EXPECT_EQ(mps_parse_double(h.env, "0.30000000000000004", &cc, 1, &v), 0);
  EXPECT_EQ(v, 0.1 + 0.2);
}

TEST_F(MpsScanner, IntegersAcceptRealsWhenAllowed) {
  int i = 0;
  int64_t l = 0;
  EXPECT_EQ(mps_parse_int32(h.env, "1.9", &cc, 1, 1, &i), 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(mps_parse_int32(h.env, "007", &cc, 1, 1, &i), 0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(mps_parse_int32(h.env, "-2147483648", &cc, 1, 1, &i), 0);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(mps_parse_int32(h.env, "2147483648", &cc, 1, 1, &i), -KLVERR_BAD_NUMBER);
  EXPECT_EQ(mps_parse_int32(h.env, "1.5", &cc, 1, 0, &i), -KLVERR_BAD_NUMBER);
  EXPECT_EQ(mps_parse_int64(h.env, "9223372036854775807", &cc, 1, 1, &l), 0);
  EXPECT_EQ(l, INT64_MAX);
  EXPECT_EQ(mps_parse_int64(h.env, "1e19", &cc, 1, 1, &l), -KLVERR_BAD_NUMBER);
}

TEST_F(MpsScanner, TokensAreCutAtTheirLimitsWithCountedWarnings) {
  char name[MPS_NAME_MAX + 1], code[MPS_CODE_MAX + 1];
  int64_t trunc = 0;
  std::string longname(300, 'a');
  const char *rest = mps_scan_name(h.env, ("  " + longname + " next").c_str(), name, &cc, 9, &trunc);
  EXPECT_EQ(std::strlen(name), 255u);
  EXPECT_EQ(trunc, 1);
  EXPECT_NE(h.warnings.find("Warning, line 9:  '"), std::string::npos);
  (void)rest;
  // A cut that would split a two-byte character keeps 254 bytes.
  std::string wide = std::string(254, 'b') + "\xC3\xA9" + "tail";
  mps_scan_name(h.env, wide.c_str(), name, &cc, 9, &trunc);
  EXPECT_EQ(std::strlen(name), 254u);
  const char *p = mps_scan_code(h.env, "UPPER BND", code, &cc, 9, &trunc);
  EXPECT_STREQ(code, "UP");
  EXPECT_EQ(trunc, 3);
  EXPECT_STREQ(p, " BND");
  // Only the first 20 truncations are printed.
  trunc = 19;
  h.clear();
  mps_scan_code(h.env, "ABC", code, &cc, 1, &trunc);
  EXPECT_FALSE(h.warnings.empty());
  h.clear();
  for (int k = 0; k < 30; k++) mps_scan_code(h.env, "ABC", code, &cc, 1, &trunc);
  EXPECT_EQ(trunc, 50);
  EXPECT_TRUE(h.warnings.empty());
  char letter = 0;
  const char *after = nullptr;
  EXPECT_EQ(mps_scan_sense("  le R1", &cc, &letter, &after), 1);
  EXPECT_EQ(letter, 'L');
  EXPECT_STREQ(after, "e R1");
  EXPECT_EQ(mps_scan_sense("  X R1", &cc, &letter, &after), 0);
}

TEST_F(MpsScanner, LinesSkipCommentsAndCountEveryLine) {
  std::string text = "* comment\n\n  \t \n\x01\x02\n  * data line\nNAME\n";
  text += std::string(40038, 'x') + "\n" + std::string(40039, 'y') + "\n";
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(env_allocator(h.env), h.env, nullptr, text.data(), nullptr, nullptr, nullptr,
                      "rb", nullptr, text.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch),
            0);
  std::string buf(MPS_LINE_BUFSIZE, '\0');
  int64_t line = 0;
  int st = 0;
  ASSERT_EQ(mps_read_data_line(h.env, ch, buf.data(), &cc, &line, &st), 1);
  EXPECT_EQ(line, 5);
  EXPECT_STREQ(buf.c_str(), "  * data line\n");
  ASSERT_EQ(mps_read_data_line(h.env, ch, buf.data(), &cc, &line, &st), 1);
  EXPECT_EQ(line, 6);
  ASSERT_EQ(mps_read_data_line(h.env, ch, buf.data(), &cc, &line, &st), 1);
  EXPECT_EQ(std::strlen(buf.c_str()), 40039u);
  EXPECT_EQ(mps_read_data_line(h.env, ch, buf.data(), &cc, &line, &st), 0);
  EXPECT_EQ(st, -KLVERR_LINE_TOO_LONG);
  EXPECT_NE(h.errors.find("Line 8: Line longer than limit of 9999 bytes"), std::string::npos) << h.errors;
  chan_close(env_allocator(h.env), 0, &ch);
}

TEST_F(MpsScanner, SortedLookupUsesTheHint) {
  char a[] = "delta", b[] = "alpha", c[] = "charlie", d[] = "bravo";
  char *names[] = {a, b, c, d};
  int idx[] = {0, 1, 2, 3};
  mps_sort_names(4, names, idx, nullptr);
  EXPECT_STREQ(names[idx[0]], "alpha");
  EXPECT_STREQ(names[idx[3]], "delta");
  h.env->mps_hint32 = 0;
  for (const char *n : {"alpha", "bravo", "charlie", "delta"}) {
    int hint = h.env->mps_hint32;
    int k = mps_sorted_find(h.env, names, n, idx, 4);
    ASSERT_GE(k, 0);
    EXPECT_STREQ(names[k], n);
    EXPECT_EQ(h.env->mps_hint32, hint + 1);  // one comparison: the hint matched
  }
  EXPECT_EQ(mps_sorted_find(h.env, names, "echo", idx, 4), -1);
  EXPECT_EQ(mps_sorted_find(h.env, names, nullptr, idx, 4), -1);
  int64_t idx64[] = {0, 1, 2, 3};
  mps_sort_names64(4, names, idx64, nullptr);
  EXPECT_EQ(mps_sorted_find64(h.env, names, "charlie", idx64, 4), 2);
}

TEST_F(MpsScanner, WriterFieldsAndWidths) {
  char out[16];
  mps_copy_padded("ab", 5, out);
  EXPECT_STREQ(out, "ab   ");
  mps_copy_padded("abcdef", 4, out);
  EXPECT_STREQ(out, "abcd");
  mps_copy_padded("abc\xC3\xA9", 4, out);  // the cut character becomes a blank
  EXPECT_STREQ(out, "abc ");
  EXPECT_EQ(mps_names_width(123456789, nullptr), 10);
  EXPECT_EQ(mps_names_width(12345, nullptr), 8);
  char n1[] = "a", n2[] = "abcdefghijk";
  char *names[] = {n1, n2};
  EXPECT_EQ(mps_names_width(2, names), 11);
}

TEST_F(MpsScanner, IndicatorColumnsBecomeBinary) {
  char c0[] = "x0", c1[] = "x1", c2[] = "x2";
  char *names[] = {c0, c1, c2};
  char ctype[] = {'C', 'C', 'S'};
  double lb[] = {0, 0.5, 0.5}, ub[] = {1e20, 0.5, 1};
  int cols[] = {1, 0, -1, 2, 0};
  ASSERT_EQ(mps_fix_indicator_vars(h.env, names, cols, 5, ctype, lb, ub), 0);
  EXPECT_EQ(ctype[0], 'B');
  EXPECT_EQ(ub[0], 1.0);
  EXPECT_EQ(ctype[1], 'C');  // fixed at 0.5: kept, with a warning
  EXPECT_NE(h.warnings.find("'x1' is fixed to other than 0.0 or 1.0"), std::string::npos);
  EXPECT_EQ(ctype[2], 'B');
  EXPECT_EQ(lb[2], 0.0);
  EXPECT_EQ(mps_fix_indicator_vars(h.env, names, cols, -1, ctype, lb, ub), KLVERR_NO_MEMORY);
}

}  // namespace
