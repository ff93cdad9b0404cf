// Locale-independent, correctly rounded number reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "env/mem.h"
#include "env/numparse.h"

namespace {

struct parse_case {
  const char *text;
  double value;
  int used;  // bytes read
  int range;
};

const double inf = std::numeric_limits<double>::infinity();

TEST(NumParse, StrtodCompatibleCases) {
  const parse_case cases[] = {
      {"1.5", 1.5, 3, 0},
      {"  -2.25e2x", -225.0, 9, 0},
      {"+7", 7.0, 2, 0},
      {".5", 0.5, 2, 0},
      {"5.", 5.0, 2, 0},
      {"1e", 1.0, 1, 0},
      {"1e+", 1.0, 1, 0},
      {"3.0e-2abc", 0.03, 6, 0},
      {"0x1p3", 8.0, 5, 0},
      {"-0X1.8P1", -3.0, 8, 0},
      {"0x", 0.0, 1, 0},
      {"0xg", 0.0, 1, 0},
      {"1e400", inf, 5, 1},
      {"-1e400", -inf, 6, 1},
      {"0x1p2000", inf, 8, 1},
      {"123456789e301", inf, 13, 1},
      {"1e-400", 0.0, 6, 1},
      {"0.0001e-320", 0.0, 11, 1},
      {"0x1p-1100", 0.0, 9, 1},
      {"4.9e-324", 4.9406564584124654e-324, 8, 0},  // smallest subnormal
      {"1.7976931348623157e308", 1.7976931348623157e308, 22, 0},
      {"inf", inf, 3, 0},
      {"-Infinity", -inf, 9, 0},
      {"infinit", inf, 3, 0},
  };
  for (const auto &c : cases) {
    const char *end = nullptr;
    int range = -1;
    double v = text_strtod(c.text, &end, &range);
    EXPECT_EQ(end - c.text, c.used) << c.text;
    EXPECT_EQ(range, c.range) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
  }
  // Underflow keeps the sign of the zero.
  EXPECT_TRUE(std::signbit(text_strtod("-1e-999", nullptr, nullptr)));
}

TEST(NumParse, NotANumber) {
  for (const char *t : {"nan", "NaN", "-nan", "nan(123)x"}) {
    const char *end = nullptr;
    double v = text_strtod(t, &end, nullptr);
    EXPECT_TRUE(std::isnan(v)) << t;
    EXPECT_EQ(*end == 0 || *end == 'x', true) << t;
  }
}

TEST(NumParse, NothingRead) {
  for (const char *t : {"abc", "", "-", "+-1", "--1", ".", "e5", " "}) {
    const char *end = reinterpret_cast<const char *>(1);
    EXPECT_EQ(text_strtod(t, &end, nullptr), 0.0) << t;
    EXPECT_EQ(end, t) << t;
  }
  const char *end = nullptr;
  EXPECT_EQ(text_strtod(nullptr, &end, nullptr), 0.0);
  EXPECT_EQ(end, nullptr);
}

TEST(NumParse, ParseDoubleReportsWhetherTextWasRead) {
  double v = -1;
  EXPECT_EQ(text_parse_double(mem_default, "letters", &v), 0);
  EXPECT_EQ(v, 0.0);  // still stored
  EXPECT_EQ(text_parse_double(mem_default, "2.5e3kg", &v), 1);
  EXPECT_EQ(v, 2500.0);
  // The shortest text that names a double converts to exactly that double.
  EXPECT_EQ(text_parse_double(mem_default, "0.1", &v), 1);
  EXPECT_EQ(v, 0.1);
  EXPECT_EQ(text_parse_double(mem_default, "5e-324", &v), 1);
  EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
  // Ties round to even: 2^53 + 1 lies halfway between two doubles.
  EXPECT_EQ(text_parse_double(mem_default, "9007199254740993", &v), 1);
  EXPECT_EQ(v, 9007199254740992.0);
}

}  // namespace
