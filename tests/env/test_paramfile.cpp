// Parameter files: writing, reading, compression, bad input and the override
// file read when an environment opens.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "env/paramset.h"
#include "kalvo.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

using kalvo_test::read_file;
using kalvo_test::write_file;

// Every parameter's value as comparable text (doubles by their bits).
std::vector<std::string> snapshot(klvenv *env) {
  std::vector<std::string> out;
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc *d = &param_table[k];
    char buf[PARAM_STRING_CAPACITY + 32];
    switch (d->typeword & PARAM_TYPE_MASK) {
      case PARAM_TYPE_INT: snprintf(buf, sizeof buf, "%d", param_int(env, d->number)); break;
      case PARAM_TYPE_LONG:
        snprintf(buf, sizeof buf, "%lld", (long long)param_long(env, d->number));
        break;
      case PARAM_TYPE_DOUBLE: {
        double v = param_dbl(env, d->number);
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        snprintf(buf, sizeof buf, "%016llx", (unsigned long long)bits);
        break;
      }
      default: snprintf(buf, sizeof buf, "%s", param_str(env, d->number));
    }
    out.push_back(std::to_string(d->number) + "=" + buf);
  }
  return out;
}

const std::string HEADER = "KALVO Parameter File Version 12.8.0.0\n";

struct ParamFileTest : ::testing::Test {
  klvenv *env = nullptr;
  std::string dir, errors, warnings, results;
  void SetUp() override {
    char tmpl[] = "/tmp/kalvo_prmXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &errors, capture), 0);
    ASSERT_EQ(channel_add_func(env, env->chan_warning, &warnings, capture), 0);
    ASSERT_EQ(channel_add_func(env, env->chan_results, &results, capture), 0);
  }
  void TearDown() override {
    env_destroy(&env);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const char *name) { return dir + "/" + name; }
  // Reads a file text through the path reader.
  int read_text(const std::string &text, const char *name = "in.prm") {
    write_file(path(name), text);
    return paramfile_read_path(env, path(name).c_str());
  }
  // Sets values of every type that are hard to round-trip.
  void set_awkward_values() {
    ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(param_set_int(env, 2083, -32), 0);  // hidden
    ASSERT_EQ(param_set_long(env, KLV_PARAM_MIPINTERVAL, -KLV_BIGLONG), 0);
    ASSERT_EQ(param_set_long(env, 1145, INT64_MIN), 0);  // hidden, full range
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_EPMRK, 0.1), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_EPGAP, 1.0 / 3.0), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_OBJDIF, 4.9406564584124654e-324), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_CUTLO, -1.7976931348623157e308), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_OBJLLIM, -HUGE_VAL), 0);
    ASSERT_EQ(param_set_dbl(env, KLV_PARAM_WORKMEM, 1234.5678901234567), 0);
    ASSERT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, "a b\"c%d#e\x01\x7f\xc3\xa9 "), 0);
    ASSERT_EQ(param_set_str(env, 2208, "x"), 0);
    ASSERT_EQ(param_set_str(env, KLV_PARAM_CPUMASK, "off"), 0);
  }
};

// ---------------------------------------------------------------- round trips

TEST_F(ParamFileTest, RoundTripIsExactForEveryCompression) {
  set_awkward_values();
  const auto before = snapshot(env);
  for (const char *name : {"p.prm", "p.prm.gz", "p.prm.bz2"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(paramfile_write_path(env, path(name).c_str()), 0);
    param_reset_all(env, 1);
    ASSERT_EQ(paramfile_read_path(env, path(name).c_str()), 0);
    EXPECT_EQ(snapshot(env), before);
  }
  const std::string gz = read_file(path("p.prm.gz")), bz = read_file(path("p.prm.bz2"));
  ASSERT_GE(gz.size(), 3u);
  EXPECT_EQ((unsigned char)gz[0], 0x1f);
  EXPECT_EQ((unsigned char)gz[1], 0x8b);
  EXPECT_EQ(bz.substr(0, 3), "BZh");
  EXPECT_EQ(errors, "");
}

TEST_F(ParamFileTest, WrittenLines) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 1), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_MIPCBREDLP, 0), 0);
  ASSERT_EQ(param_set_int(env, 1017, 2), 0);
  ASSERT_EQ(param_set_dbl(env, KLV_PARAM_EPOPT, 0.1), 0);
  ASSERT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, "a b"), 0);
  ASSERT_EQ(paramfile_write_path(env, path("w.prm").c_str()), 0);
  EXPECT_EQ(read_file(path("w.prm")),
            HEADER + "KLVPARAM_Simplex_Tolerances_Optimality" + std::string(10, ' ') +
                " 0.10000000000000001\n" + "1017" + std::string(44, ' ') + " 2\n" +
                "KLVPARAM_WorkDir" + std::string(32, ' ') + " \"a b\"\n" +
                "KLVPARAM_MIP_Strategy_CallbackReducedLP" + std::string(9, ' ') + " 0\n");
  // The extended writer holds the reduced-LP setting at its default.
  ASSERT_EQ(paramfile_write(env, path("e.prm").c_str()), 0);
  const std::string e = read_file(path("e.prm"));
  EXPECT_EQ(e.find("CallbackReducedLP"), std::string::npos);
  EXPECT_EQ(e.find("ScreenOutput"), std::string::npos);
  EXPECT_EQ(param_int(env, KLV_PARAM_MIPCBREDLP), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_SCRIND), 1);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 0), 0);
}

TEST_F(ParamFileTest, DeviceWriterAndMemoryReader) {
  set_awkward_values();
  const auto before = snapshot(env);
  for (const char *name : {"dev.prm", "dev.prm.gz", "dev.prm.bz2"}) {
    SCOPED_TRACE(name);
    KLVIODEVICE *dev = nullptr;
    ASSERT_EQ(KLVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
    ASSERT_EQ(paramfile_write_dev(env, name, dev), 0);
    std::string bytes((const char *)KLVEiodeviceMemoryData(dev), KLVEiodeviceMemoryLength(dev));
    KLVEiodeviceClose(&dev);
    param_reset_all(env, 1);
    ASSERT_EQ(paramfile_read_buffer(env, name, bytes.data(), (int64_t)bytes.size()), 0);
    EXPECT_EQ(snapshot(env), before);
  }
  EXPECT_EQ(paramfile_read_buffer(env, "none", nullptr, 5), KLVERR_NULL_POINTER);
  EXPECT_EQ(paramfile_read_buffer(env, "empty", nullptr, 0), 0);
}

TEST_F(ParamFileTest, DisplayOfChangedParameters) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_DEPIND, 1), 0);
  const int skip[] = {KLV_PARAM_DEPIND};
  EXPECT_EQ(param_display_nondefault(env, env->chan_results, 0, 1, skip), 0);
  EXPECT_EQ(results, "KLV_PARAM_ADVIND" + std::string(32, ' ') + " 2\n");
  results.clear();
  ASSERT_EQ(param_set_int(env, KLV_PARAM_PARAMDISPLAY, 0), 0);
  EXPECT_EQ(param_display_nondefault(env, env->chan_results, 1, 0, nullptr), 0);
  EXPECT_EQ(results, "");
}

// ---------------------------------------------------------------- reading

TEST_F(ParamFileTest, HeaderOnlyOrEmptyFilesResetEverything) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 2), 0);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_DEPIND, 1), 0);
  ASSERT_EQ(param_fix(env, KLV_PARAM_DEPIND), 0);
  EXPECT_EQ(read_text("# comment\n\n" + HEADER + "   \n# more\n"), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 1);
  EXPECT_EQ(param_int(env, KLV_PARAM_DEPIND), 1);  // fixed ones keep their values
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 2), 0);
  EXPECT_EQ(read_text(""), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 1);
}

TEST_F(ParamFileTest, ScreenOutputIsKeptAcrossTheReset) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 1), 0);
  EXPECT_EQ(read_text(HEADER), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_SCRIND), 1);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 0), 0);
}

TEST_F(ParamFileTest, NumbersShortAndLongNamesSetTheSameParameter) {
  for (const char *first : {"1035", "KLV_PARAM_SCRIND", "KLVPARAM_ScreenOutput"}) {
    SCOPED_TRACE(first);
    ASSERT_EQ(read_text(HEADER + first + "  1\n"), 0);
    EXPECT_EQ(param_int(env, KLV_PARAM_SCRIND), 1);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_SCRIND, 0), 0);
  }
}

TEST_F(ParamFileTest, VersionMismatchWarnsAndApplies) {
  EXPECT_EQ(read_text("KALVO  Parameter\tFile Version 11.0\nKLVPARAM_Advance 2\n", "v.prm"), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  EXPECT_EQ(warnings, "Warning:  KALVO version found in file " + path("v.prm") +
                          " (11.0) does not match\n          this KALVO version (12.8.0.0).\n");
}

TEST_F(ParamFileTest, IntegerValues) {
  EXPECT_EQ(read_text(HEADER + "KLVPARAM_Advance 2.5\n"), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
  EXPECT_EQ(warnings, "Warning, line 2: non-integral value specified for integer parameter.\n");
  warnings.clear();
  EXPECT_EQ(read_text(HEADER + "KLVPARAM_Preprocessing_Dependency -1\n"), 0);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(read_text(HEADER + "KLVPARAM_MIP_Limits_Nodes 9223372036800000000\n"), 0);
  EXPECT_EQ(param_long(env, KLV_PARAM_NODELIM), KLV_BIGLONG);
}

TEST_F(ParamFileTest, StringValues) {
  struct {
    const char *line;
    const char *value;
  } cases[] = {
      {"KLVPARAM_WorkDir \"a%20b\"\n", "a b"},
      {"KLVPARAM_WorkDir a%20b trailing\n", "a b"},
      {"KLVPARAM_WorkDir \"x # y\" # comment\n", "x # y"},
      {"KLVPARAM_WorkDir w # comment\n", "w"},
      {"KLVPARAM_WorkDir\n", ""},
      {"KLVPARAM_WorkDir \"%C3%a9\"\n", "\xc3\xa9"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(read_text(HEADER + c.line), 0);
    EXPECT_STREQ(param_str(env, KLV_PARAM_WORKDIR), c.value);
  }
}

// A bad line gives its error and changes nothing.
TEST_F(ParamFileTest, BadLinesChangeNothing) {
  struct {
    std::string text;
    int status;
    const char *message;
  } cases[] = {
      {"KLVPARAM_Advance 2\n", -KLVERR_PRM_HEADER, "Line 1:  Missing or invalid header"},
      {" " + HEADER, -KLVERR_PRM_HEADER, "Line 1:  Missing or invalid header"},
      {"\n\n" + HEADER + "KLVPARAM_NoSuchName 1\n", KLVERR_BAD_PARAM_NAME, nullptr},
      {HEADER + "1011 1\n", KLVERR_BAD_PARAM_NUM, nullptr},
      {HEADER + "1001 1\n1002 x\n", -KLVERR_BAD_NUMBER, "Line 3: Couldn't convert 'x' to a number"},
      {HEADER + "1014 abc def\n", -KLVERR_BAD_NUMBER, "Line 2: Couldn't convert 'abc' to a number"},
      {HEADER + "KLVPARAM_Advance\n", -KLVERR_BAD_NUMBER, "Line 2: Couldn't convert '' to a number"},
      {HEADER + "KLVPARAM_WorkDir \"open\n", -KLVERR_PRM_DATA, "Line 2:  Not enough entries"},
      {HEADER + "KLVPARAM_WorkDir a%4\n", -KLVERR_PRM_DATA, "Line 2:  Not enough entries"},
      {HEADER + "KLVPARAM_WorkDir a%zz\n", -KLVERR_PRM_DATA, "Line 2:  Not enough entries"},
      {HEADER + "KLVPARAM_Advance 3\n", KLVERR_PARAM_TOO_BIG, nullptr},
      {HEADER + "KLVPARAM_Advance -1\n", KLVERR_PARAM_TOO_SMALL, nullptr},
      {HEADER + "KLVPARAM_Advance 99999999999\n", KLVERR_PARAM_TOO_BIG, nullptr},
      {HEADER + "KLVPARAM_Simplex_Tolerances_Optimality 1\n", KLVERR_PARAM_TOO_BIG, nullptr},
      {HEADER + "KLVPARAM_Tune_TimeLimit 5\nKLVPARAM_Tune_DetTimeLimit 5\n",
       KLVERR_PARAM_INCOMPATIBLE, nullptr},
      {HEADER + "KLVPARAM_WorkDir " + std::string(600, 'x') + "\n", KLVERR_STR_PARAM_TOO_LONG,
       nullptr},
      {HEADER + "KLVPARAM_Read_APIEncoding UTF-16\nKLVPARAM_CPUmask zz\n", KLVERR_BAD_ARGUMENT,
       nullptr},
  };
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(param_set_str(env, KLV_PARAM_WORKDIR, "/keep"), 0);
  ASSERT_EQ(param_fix(env, 1017), 0);
  const auto before = snapshot(env);
  UConverter *conv = env->api_converter;
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    errors.clear();
    EXPECT_EQ(read_text(c.text), c.status);
    EXPECT_EQ(snapshot(env), before);
    if (c.message) {
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
  }
  EXPECT_EQ(read_text(HEADER + "1017 1\n"), KLVERR_BAD_PARAM_NUM);  // fixed
  EXPECT_EQ(snapshot(env), before);
  // The API converter is put back after a failed encoding change.
  ASSERT_NE(env->api_converter, nullptr);
  EXPECT_EQ(env->api_ascii, 1);
  UErrorCode err = U_ZERO_ERROR;
  EXPECT_STREQ(ucnv_getName(env->api_converter, &err), "ISO-8859-1");
  (void)conv;
}

TEST_F(ParamFileTest, GarbageAndOverlongLinesNeverCrash) {
  ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
  const auto before = snapshot(env);
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    std::string text = round % 2 ? HEADER : "";
    const int n = 1 + (int)(rng() % 3000);
    for (int k = 0; k < n; ++k) text += (char)(rng() % 256);
    if (read_text(text) != 0) {
      EXPECT_EQ(snapshot(env), before);
    } else {  // nothing but blank and comment lines: a reset
      EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 1);
      ASSERT_EQ(param_set_int(env, KLV_PARAM_ADVIND, 0), 0);
    }
  }
  // A line far longer than the reader's buffer, and NUL bytes in a line.
  std::string huge = HEADER + "KLVPARAM_WorkDir \"" + std::string(100000, 'y') + "\"\n";
  EXPECT_NE(read_text(huge), 0);
  EXPECT_EQ(snapshot(env), before);
  std::string nul = HEADER + "KLVPARAM_Advance 2";
  nul += '\0';
  nul += "junk\n";
  EXPECT_EQ(read_text(nul), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
}

TEST_F(ParamFileTest, MissingFilesAndDefaultExtension) {
  errors.clear();
  EXPECT_EQ(paramfile_read_path(env, path("nothing").c_str()), -KLVERR_FAIL_OPEN_READ);
  EXPECT_NE(errors.find("Could not open file"), std::string::npos);
  write_file(path("ext.prm"), HEADER + "KLVPARAM_Advance 2\n");
  EXPECT_EQ(paramfile_read_path(env, path("ext").c_str()), 0);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 2);
}

TEST_F(ParamFileTest, ReadIntoSetAppliesNothing) {
  write_file(path("s.prm"), HEADER + "KLVPARAM_Advance 2\nKLVPARAM_WorkDir \"q\"\n");
  param_set *set = nullptr;
  ASSERT_EQ(paramfile_read_into_set(env, path("s.prm").c_str(), &set), 0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(param_int(env, KLV_PARAM_ADVIND), 1);
  int v = 0;
  EXPECT_TRUE(paramset_find_int(set, KLV_PARAM_ADVIND, &v));
  EXPECT_EQ(v, 2);
  EXPECT_STREQ(set->str_val[0], "q");
  paramset_free(env, &set);
  write_file(path("bad.prm"), "junk\n");
  EXPECT_EQ(paramfile_read_into_set(env, path("bad.prm").c_str(), &set), -KLVERR_PRM_HEADER);
  EXPECT_EQ(set, nullptr);
}

// ---------------------------------------------------------------- override file at open

struct OverrideFile : ParamFileTest {
  void TearDown() override {
    unsetenv("NEVO_KALVO_PARAMETER_FILE");
    ParamFileTest::TearDown();
  }
};

TEST_F(OverrideFile, ReadWhenAnEnvironmentOpens) {
  write_file(path("o.prm"), HEADER + "KLVPARAM_Advance 0\n");
  setenv("NEVO_KALVO_PARAMETER_FILE", path("o.prm").c_str(), 1);
  testing::internal::CaptureStderr();
  int st = -1;
  klvenv *e = env_open_default(&st);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(param_int(e, KLV_PARAM_ADVIND), 0);
  EXPECT_EQ(err, "Reading override parameter file '" + path("o.prm") + "' succeeded.\n");
  env_destroy(&e);

  write_file(path("bad.prm"), HEADER + "KLVPARAM_Advance 7\n");
  setenv("NEVO_KALVO_PARAMETER_FILE", path("bad.prm").c_str(), 1);
  testing::internal::CaptureStderr();
  e = env_open_default(&st);
  const std::string err2 = testing::internal::GetCapturedStderr();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(param_int(e, KLV_PARAM_ADVIND), 1);
  EXPECT_EQ(err2, "Reading override parameter file '" + path("bad.prm") + "' failed (1015).\n");
  env_destroy(&e);
}

}  // namespace
