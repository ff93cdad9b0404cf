// Text utilities: name tests, lengths, decimal formatting, lines, wildcards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "env/detclock.h"
#include "env/env.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/text.h"
#include "support/env_fixture.h"

namespace {

using TextEnvTest = kalvo_test::EnvTest;

TEST(TextNames, ControlCharactersAreRefused) {
  EXPECT_EQ(text_is_printable(nullptr), 0);
  EXPECT_EQ(text_is_printable("x1"), 0);
  EXPECT_EQ(text_is_printable("caf\xC3\xA9"), 0);  // bytes >= 128 pass
  EXPECT_EQ(text_is_printable("a\tb"), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(text_is_printable("a\x7f"), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(text_is_printable("\n"), KLVERR_CNTRL_IN_NAME);
  const char *ok[] = {"a", nullptr, "b"};
  const char *bad[] = {"a", "b\x01"};
  EXPECT_EQ(text_names_are_printable(ok, 3), 0);
  EXPECT_EQ(text_names_are_printable(bad, 2), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(text_names_are_printable(nullptr, 7), 0);
}

TEST(TextNames, LengthsOfNarrowAndWideTexts) {
  EXPECT_EQ(text_strlen_or_zero(nullptr), 0);
  EXPECT_EQ(text_strlen("abc"), 3);
  const char u16[] = {'a', 0, 0, 'b', 0, 0};  // zero byte at an odd offset does not end it
  EXPECT_EQ(text_utf16_bytes(u16), 4);
  const char u32[] = {'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0};
  EXPECT_EQ(text_utf32_bytes(u32), 8);
  const char e32[] = {0, 0, 0, 0};
  EXPECT_EQ(text_utf32_bytes(e32), 0);
}

TEST(TextNames, SuffixTest) {
  EXPECT_TRUE(text_ends_with("file.gz", ".gz"));
  EXPECT_FALSE(text_ends_with("gz", ".gz"));
  EXPECT_TRUE(text_ends_with("anything", ""));
  EXPECT_FALSE(text_ends_with(nullptr, ""));
  EXPECT_FALSE(text_ends_with("a", nullptr));
  EXPECT_FALSE(text_ends_with("file.GZ", ".gz"));
}

TEST(TextNames, DuplicationUsesTheAllocator) {
  char *copy = text_dup(mem_default, "name");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "name");
  mem_free(mem_default, copy);
  EXPECT_EQ(text_dup(mem_default, nullptr), nullptr);
}

TEST(TextDecimal, UnsignedAndSignedExtremes) {
  char buf[TEXT_DEC_BUFFER_SIZE];
  EXPECT_EQ(text_uint64_to_dec(buf, 0), 1);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(text_uint64_to_dec(buf, UINT64_MAX), 20);
  EXPECT_STREQ(buf, "18446744073709551615");
  EXPECT_EQ(text_int64_to_dec(buf, INT64_MIN), 20);
  EXPECT_STREQ(buf, "-9223372036854775808");
  EXPECT_EQ(text_int64_to_dec(buf, -7), 2);
  EXPECT_STREQ(buf, "-7");
  EXPECT_EQ(text_int64_to_dec(buf, 1234), 4);
  EXPECT_STREQ(buf, "1234");
}

TEST(TextSpace, PrefixAndTokenLengths) {
  EXPECT_EQ(text_space_prefix_len(" \t\r\n\v\fx y"), 6);
  EXPECT_EQ(text_token_len("abc def"), 3);
  EXPECT_EQ(text_token_len("\xA0\xA0 x"), 2);  // bytes >= 128 are never white space
  EXPECT_EQ(text_space_prefix_len(""), 0);
  EXPECT_EQ(text_token_len(""), 0);
  EXPECT_EQ(KLVtolowerlookup['Q'], 'q');
  EXPECT_EQ(KLVtolowerlookup[0xC9], 0xC9);
}

TEST(TextWildcard, Matching) {
  struct {
    const char *text, *pattern;
    bool match;
  } cases[] = {
      {"x", "x*", true},      {"x17", "x*", true},   {"y17", "x*", false},  {"x1", "x?", true},
      {"x12", "x?", false},   {"", "*", true},       {"abc", "abc\n", true}, {"", "", true},
      {"a", "", false},       {"", "?", false},      {"abc", "a*c", true},  {"abbbc", "a*b*c", true},
      {"abcbd", "a*b?", true}, {"ab", "a*b*", true}, {"ac", "a*b*", false}, {"Abc", "abc", false},
      {"a*b", "a\\*b", false}, {"a*b", "a*b", true},  {"ab\nz", "ab", false},
  };
  for (auto &c : cases)
    EXPECT_EQ(text_wildcard_match(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  // Many stars on a long text stay fast (no exponential backtracking).
  std::string text(5000, 'a'), pattern;
  for (int k = 0; k < 30; ++k) pattern += "*a";
  pattern += "*b";
  EXPECT_FALSE(text_wildcard_match(text.c_str(), pattern.c_str()));
  EXPECT_TRUE(text_has_wildcard("x?"));
  EXPECT_TRUE(text_has_wildcard("*"));
  EXPECT_FALSE(text_has_wildcard("x1"));
  EXPECT_FALSE(text_has_wildcard(nullptr));
}

TEST_F(TextEnvTest, NameSelectionFlagsFirstAndLast) {
  int64_t first = 5, last = 5;
  int *flags = nullptr;
  ASSERT_EQ(util_match_problem_names(env, nullptr, nullptr, 0, 'c', "x*", &first, &last, &flags), 0);
  EXPECT_NE(flags, nullptr);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  env_free(env, flags);

  ASSERT_EQ(util_match_problem_names(env, nullptr, nullptr, 4, 'r', nullptr, &first, &last, &flags), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);
  env_free(env, flags);

  // Default column names x1..x12: "x1?" selects x10, x11, x12.
  uint64_t before = env_clock(env)->counter;
  ASSERT_EQ(util_match_problem_names(env, nullptr, nullptr, 12, 'c', "x1?", &first, &last, &flags), 0);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(last, 11);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(flags[i], i >= 9 ? 1 : 0) << i;
  EXPECT_GT(env_clock(env)->counter, before);
  env_free(env, flags);

  const char *names[] = {"cost", "c2", nullptr, "cap"};
  ASSERT_EQ(util_match_problem_names(env, nullptr, names, 4, 'i', "c*", &first, &last, &flags), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(flags[2], 0);
  env_free(env, flags);
  ASSERT_EQ(util_match_mip_names(env, nullptr, names, 4, 'f', "?2", &first, &last, &flags), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
  env_free(env, flags);
}

TEST(TextAscii, HostConversionsAreCopies) {
  char text[] = "HEADER";
  EXPECT_EQ(ascii_native_to_ascii(text), text);
  EXPECT_EQ(ascii_ascii_to_native_n(text, 3), text);
  char dest[200];
  EXPECT_EQ(ascii_copy_to_ascii(dest, "abc"), dest);
  EXPECT_STREQ(dest, "abc");
  std::string big(150, 'q');
  ascii_copy_to_native_n(dest, big.c_str(), 150);
  EXPECT_EQ(std::string(dest, 150), big);
  // Overlapping copy runs byte by byte from the front.
  char over[] = "abcdef";
  ascii_copy_to_ascii_n(over + 1, over, 4);
  EXPECT_STREQ(over, "aaaaaf");
}

// ---------------------------------------------------------------- whole lines

struct LineTest : TextEnvTest {
  chan_file *ch = nullptr;
  std::string data;
  void open(const std::string &content) {
    data = content;
    ASSERT_EQ(chan_open(env_allocator(env), env, nullptr, data.data(), nullptr, nullptr, nullptr,
                        "r", nullptr, data.size(), nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
              0);
  }
  void TearDown() override {
    if (ch) chan_close(env_allocator(env), 0, &ch);
    TextEnvTest::TearDown();
  }
};

TEST_F(LineTest, LongLinesGrowTheBuffer) {
  std::string line(20000, 'z');
  open(line + "\nshort\nlast");
  char *buf = nullptr;
  int64_t cap = 0, len = 0;
  ASSERT_EQ(text_read_line(env, ch, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 20001);
  EXPECT_GT(cap, len);
  EXPECT_EQ(std::string(buf, (size_t)len), line + "\n");
  ASSERT_EQ(text_read_line(env, ch, &buf, &cap, &len), 0);
  EXPECT_STREQ(buf, "short\n");
  ASSERT_EQ(text_read_line(env, ch, &buf, &cap, &len), 0);
  EXPECT_STREQ(buf, "last");  // the last line without a newline
  EXPECT_EQ(len, 4);
  ASSERT_EQ(text_read_line(env, ch, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  env_free(env, buf);
}

TEST_F(LineTest, EmptyInputWithoutBufferGivesAnEmptyLine) {
  open("");
  char *buf = nullptr;
  int64_t cap = 0, len = 7;
  ASSERT_EQ(text_read_line(env, ch, &buf, &cap, &len), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  env_free(env, buf);
}

}  // namespace
