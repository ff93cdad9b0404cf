// Decimal text of doubles: the C conversions through text_format_double and
// the presets of the LP and MPS writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "formats/dtoa.h"
#include "formats/mpsscan.h"
#include "kalvo.h"
#include "util/chanfile.h"

namespace {

std::string fmt(const char *spec, double v, int datacheck = 0, int *status = nullptr) {
  char out[DTT_TEXT_MAX];
  std::memset(out, 'x', sizeof out);
  out[sizeof out - 1] = '\0';
  int st = text_format_double(nullptr, out, spec, datacheck, nullptr, v);
  if (status) *status = st;
  return out;
}

TEST(DoubleText, ConversionsAsPrintfGivesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    const char *spec;
    double v;
    const char *want;
  } table[] = {
      {"g", 0.5, "0.5"},
      {"g", 123456.789, "123457"},
      {"g", 1e-05, "1e-05"},
      {"-.17g", 3.141592653589793, "3.1415926535897931"},
      {"18.10e", 123.456, "  1.2345600000e+02"},
      {"18.10e", 1e-100, " 1.0000000000e-100"},
      {".3f", 0.0012, "0.001"},
      {"g", 0.0, "0"},
      {"g", -0.0, "-0"},
      {".0g", 5.0, "5e+00"},
      {".0f", 5.0, "5"},
      {".0e", 5.0, "5e+00"},
      {"g", inf, "Infinity"},
      {"g", -inf, "-Infinity"},
      {"g", std::nan(""), "NaN"},
      {"18g", 0.1234567891234567, "          0.123457"},
      {"-18.16g", 0.1234567891234567, "0.1234567891234567"},
      {"-20.16g", 0.1234567891234567, "0.1234567891234567  "},
      {".6f", 1e-09, "0.000000"},
      {"G", 1e-20, "1E-20"},
      {"E", 2.5, "2.500000E+00"},
      {"f", 1e15, "1000000000000000.000000"},
      {".2f", 2.675, "2.67"},   // the binary value lies below 2.675
      {".0f", 0.5, "0"},        // halfway: to even
      {".0f", 1.5, "2"},
      {"g", 100000.0, "100000"},
      {"g", 1000000.0, "1e+06"},
      {"g", 0.0001, "0.0001"},
      {".3g", 0.00012345, "0.000123"},
      {"g", 4.9e-324, "4.94066e-324"},
      {"-.17g", 1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const row &r : table) EXPECT_EQ(fmt(r.spec, r.v), r.want) << r.spec << " " << r.v;
  // The locale has no say: the point stays a point.
  EXPECT_EQ(fmt(".1f", 1.25), "1.2");
}

TEST(DoubleText, StatusesAndRefusals) {
  int st = 0;
  EXPECT_EQ(fmt("g", std::numeric_limits<double>::infinity(), 1, &st), "Infinity");
  EXPECT_EQ(st, KLVERR_INVALID_NUMBER);
  fmt("g", std::nan(""), 0, &st);
  EXPECT_EQ(st, 0);
  char out[DTT_TEXT_MAX] = "untouched";
  for (const char *bad : {"d", "", "+g", "#g", "lg", "gx", "5"})
    EXPECT_EQ(text_format_double(nullptr, out, bad, 0, nullptr, 1.0), -1) << bad;
  EXPECT_STREQ(out, "untouched");
  // Texts longer than the room of the output are refused, not cut.
  EXPECT_EQ(text_format_double(nullptr, out, "500g", 0, nullptr, 1.0), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(text_format_double(nullptr, out, ".400f", 0, nullptr, 1e300), KLVERR_BAD_ARGUMENT);
  EXPECT_STREQ(out, "untouched");
  // A '.' without digits keeps precision 6 and takes the next character.
  EXPECT_EQ(fmt(".f", 1.0), "1.000000");
  int len = 0;
  EXPECT_EQ(text_format_double(nullptr, out, "10.3f", 0, &len, 2.0), 0);
  EXPECT_EQ(len, 10);
}

TEST(DoubleText, WriterPresets) {
  char out[64];
  int st = 0;
  auto num15 = [&](double v) {
    dtt_format_num15(out, sizeof out, v, 0, &st);
    return std::string(out);
  };
  EXPECT_EQ(num15(1e-05), "0.00001");
  EXPECT_EQ(num15(1e+15), "1e+15");
  EXPECT_EQ(num15(123456789012.0), "123456789012");
  EXPECT_EQ(num15(-0.0), "0");
  EXPECT_EQ(num15(std::numeric_limits<double>::infinity()), "?");
  dtt_format_num15(out, sizeof out, std::nan(""), 1, &st);
  EXPECT_EQ(st, KLVERR_INVALID_NUMBER);
  auto shortmps = [&](double v) {
    dtt_format_mps_short(out, sizeof out, v, 0, &st);
    return std::string(out);
  };
  struct row {
    double v;
    const char *want;
  } table[] = {{1e-05, "1E-5"},        {1e20, "1E+20"},         {1e-100, "1E-100"},
               {12345678901.0, "12345678901"}, {1234567890123.0, "1.234568E+12"},
               {-12345678901.0, "-1.23457E+10"}, {0.001234, "0.001234"}, {1e100, "1E+100"},
               {-0.0, "-0"}, {0.5, "0.5"}, {-1.0, "-1"}};
  for (const row &r : table) {
    EXPECT_EQ(shortmps(r.v), r.want) << r.v;
    EXPECT_LE(std::strlen(out), 12u);
  }
}

TEST(DoubleText, ExactPresetReadsBackAsTheSameDouble) {
  char out[64];
  int st = 0;
  double values[] = {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 123456789.123456789, 1e22 / 7,
                     std::nextafter(1.0, 2.0), 5e-324, 1.7976931348623157e308, 0.1, 7579599.80787};
  for (double v : values) {
    dtt_format_num_exact(out, sizeof out, v, 0, &st);
    double back = 0;
    ASSERT_EQ(mps_convert_number(out, &back), 0) << out;
    if (std::fabs(v) >= 1e-307) {
      EXPECT_EQ(back, v) << out;
    }
  }
  // Values that 15 digits carry are written with 15 digits.
  dtt_format_num_exact(out, sizeof out, 0.1, 0, &st);
  EXPECT_STREQ(out, "0.1");
  dtt_format_num_exact(out, sizeof out, 7579599.80787, 0, &st);
  EXPECT_STREQ(out, "7579599.80787");
}

}  // namespace
