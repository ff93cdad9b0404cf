// Conversion of names and texts between the API encoding and NFC UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unicode/ucnv.h>

#include "env/env.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/utf8.h"

namespace {

struct Utf8Test : ::testing::Test {
  klvenv *env = nullptr;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { env_destroy(&env); }
  void use_encoding(const char *name) {
    ASSERT_EQ(param_set_str(env, KLV_PARAM_APIENCODING, name), 0) << name;
  }
  // Converts to UTF-8 and gives the result as bytes.
  std::string in(const char *text, int expect = 0) {
    const char *use = nullptr;
    char *owned = nullptr;
    EXPECT_EQ(text_to_utf8(env, text, &use, &owned), expect);
    std::string r = use ? use : "<null>";
    EXPECT_TRUE(owned == nullptr || owned == use);
    env_free(env, owned);
    return r;
  }
  // Converts a UTF-8 text into a caller buffer of the given size.
  std::string out(const char *utf8, int64_t size, int64_t *surplus, int *status,
                  int64_t keep = -1) {
    std::string buf((size_t)(size > 0 ? size : 1), '#');
    *status = text_from_utf8(env, buf.data(), size, surplus, utf8, 4 * size + 40, 0);
    return keep < 0 ? buf : buf.substr(0, (size_t)keep);
  }
};

struct UConv {
  UConverter *c;
  explicit UConv(const char *name) {
    int err = 0;
    c = text_open_converter(name, &err);
  }
  ~UConv() { text_close_converter(c); }
};

// ---------------------------------------------------------------- into UTF-8

TEST_F(Utf8Test, DefaultEncodingPassesSevenBitNamesAndConvertsLatin1) {
  ASSERT_TRUE(env->api_ascii);
  const char *name = "x1";
  const char *use = nullptr;
  char *owned = reinterpret_cast<char *>(1);
  ASSERT_EQ(text_to_utf8(env, name, &use, &owned), 0);
  EXPECT_EQ(use, name);  // the caller's own text, no copy
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(in("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(in(""), "");
  ASSERT_EQ(text_to_utf8(env, nullptr, &use, &owned), 0);
  EXPECT_EQ(use, nullptr);
  EXPECT_EQ(owned, nullptr);
}

TEST_F(Utf8Test, NormalizesToComposedForm) {
  use_encoding("UTF-8");
  EXPECT_EQ(in("e\xCC\x81t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");  // e + U+0301 becomes U+00E9
  // Ill-formed input bytes become U+FFFD, as the converter substitutes them.
  EXPECT_EQ(in("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST_F(Utf8Test, Utf16LittleEndianTextsEndAtTheFirstZeroUnit) {
  use_encoding("UTF-16LE");
  EXPECT_FALSE(env->api_ascii);
  const char text[] = {'A', 0, '\xE9', 0, 0, 0, 'Z', 0, 0, 0};  // "Aé", then "Z"
  EXPECT_EQ(in(text), "A\xC3\xA9");
  // A zero byte at an odd offset does not end the text.
  const char high[] = {0x00, 0x01, 0, 0};  // U+0100
  EXPECT_EQ(in(high), "\xC4\x80");
  int nul = 0;
  ASSERT_EQ(text_nul_bytes(env, &nul), 0);
  EXPECT_EQ(nul, 2);
}

TEST_F(Utf8Test, TerminatorWidthFollowsTheEncoding) {
  struct {
    const char *enc;
    int width;
  } cases[] = {{"ISO-8859-1", 1}, {"UTF-8", 1},    {"UTF-16", 2},   {"UTF-16BE", 2},
               {"UTF-16LE", 2},   {"UTF-32", 4},   {"UTF-32LE", 4}, {"UTF-32BE", 4},
               {"windows-1252", 1}};
  for (auto &c : cases) {
    use_encoding(c.enc);
    int nul = 0;
    ASSERT_EQ(text_nul_bytes(env, &nul), 0) << c.enc;
    EXPECT_EQ(nul, c.width) << c.enc;
    EXPECT_EQ(KLVEgetnulbytes(env, &nul), 0);
    EXPECT_EQ(nul, c.width) << c.enc;
  }
  EXPECT_EQ(text_nul_bytes(nullptr, nullptr), KLVERR_NO_ENVIRONMENT);
  EXPECT_EQ(text_nul_bytes(env, nullptr), KLVERR_NULL_POINTER);
}

TEST_F(Utf8Test, NameArraysKeepNullEntriesAndListFreesOwnedBuffers) {
  const char *names[] = {"a", nullptr, "\xE9t\xE9"};
  text_utf8_list list{};
  ASSERT_EQ(text_names_to_utf8(env, names, 3, &list), 0);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.names[0], names[0]);
  EXPECT_EQ(list.owned[0], nullptr);
  EXPECT_EQ(list.names[1], nullptr);
  EXPECT_STREQ(list.names[2], "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(list.owned[2], list.names[2]);
  text_utf8_list_free(env, &list);
  EXPECT_EQ(list.names, nullptr);
  EXPECT_EQ(list.owned, nullptr);
  text_utf8_list empty{};
  EXPECT_EQ(text_names_to_utf8(env, nullptr, 5, &empty), 0);
  EXPECT_EQ(empty.names, nullptr);
  text_utf8_list_free(env, &empty);
}

TEST_F(Utf8Test, Latin1ToUtf8AlwaysAllocates) {
  char *out = nullptr;
  ASSERT_EQ(text_latin1_to_utf8(env, "", &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "");
  env_free(env, out);
  ASSERT_EQ(text_latin1_to_utf8(env, "Gr\xFC\xDF", &out), 0);
  EXPECT_STREQ(out, "Gr\xC3\xBC\xC3\x9F");
  env_free(env, out);
  ASSERT_EQ(text_latin1_to_utf8(env, nullptr, &out), 0);
  EXPECT_STREQ(out, "");
  env_free(env, out);
}

// ---------------------------------------------------------------- out of UTF-8

TEST_F(Utf8Test, SizeRequestReportsAnEstimateWithoutWriting) {
  char buf[4] = {'#', '#', '#', '#'};
  int64_t surplus = 0;
  EXPECT_EQ(text_from_utf8(env, buf, 0, &surplus, nullptr, 40, -7), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(surplus, 0);
  EXPECT_EQ(buf[0], '#');
  // A large enough buffer with an unknown text is no error.
  EXPECT_EQ(text_from_utf8(env, buf, 1000, &surplus, nullptr, 40, 30), 0);
  EXPECT_GE(surplus, 0);
}

TEST_F(Utf8Test, Utf8EncodingCopiesDirectlyWithSurplus) {
  use_encoding("UTF-8");
  int64_t surplus = 99;
  int st = -1;
  std::string r = out("abcde", 6, &surplus, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(r, std::string("abcde\0", 6));
  r = out("abcde", 5, &surplus, &st);
  EXPECT_EQ(st, KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(r, "abcde");  // five bytes, no terminator
}

TEST_F(Utf8Test, ConvertsToLatin1AndUtf16) {
  int64_t surplus = 0;
  int st = -1;
  std::string r = out("t\xC3\xA9t\xC3\xA9", 10, &surplus, &st, 5);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(r, std::string("t\xE9t\xE9\0", 5));
  EXPECT_EQ(surplus, 10 - 1 - 4);
  r = out("t\xC3\xA9t\xC3\xA9", 4, &surplus, &st);
  EXPECT_EQ(st, KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(r, "####");  // nothing written

  use_encoding("UTF-16LE");
  r = out("A\xC3\xA9", 8, &surplus, &st, 6);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(r, std::string("A\0\xE9\0\0\0", 6));
  EXPECT_EQ(surplus, 8 - 2 - 4);
}

TEST_F(Utf8Test, UnmappableCharactersAreSubstitutedAndBadInputRefused) {
  int64_t surplus = 0;
  int st = -1;
  // The euro sign has no ISO-8859-1 byte: the converter's substitute is used.
  std::string r = out("\xE2\x82\xAC", 8, &surplus, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(surplus, 8 - 1 - 1);
  EXPECT_NE(r[0], '#');
  EXPECT_EQ(r[1], 0);
  // Ill-formed internal UTF-8 is an encoding failure.
  r = out("a\xFF", 8, &surplus, &st);
  EXPECT_EQ(st, KLVERR_ENCODING_CONVERSION);
}

TEST_F(Utf8Test, NameStoresAreConvertedWithPointers) {
  const char *internal[] = {"\xC3\xA9", "ab"};
  const char store_in[] = "\xC3\xA9\0ab";  // what an internal getter wrote: 6 bytes
  char *ptrs[2] = {nullptr, nullptr};
  char store[32];
  std::memset(store, '#', sizeof store);
  int64_t surplus = 0;
  ASSERT_EQ(text_names_from_utf8(env, ptrs, store, 32, &surplus, internal, 2, store_in, 64, 58),
            0);
  EXPECT_EQ(ptrs[0], store);
  EXPECT_EQ(ptrs[1], store + 2);
  EXPECT_EQ(std::string(store, 5), std::string("\xE9\0ab\0", 5));
  EXPECT_EQ(surplus, 32 - 5);
  // A store that is too small receives nothing.
  std::memset(store, '#', sizeof store);
  EXPECT_EQ(text_names_from_utf8(env, ptrs, store, 4, &surplus, internal, 2, store_in, 64, 58),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(store[0], '#');
  // Size request: an estimate.
  EXPECT_EQ(text_names_from_utf8(env, ptrs, nullptr, 0, &surplus, nullptr, 2, nullptr, 40, -20),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(surplus, -60);
  EXPECT_EQ(ptrs[0], nullptr);
}

TEST_F(Utf8Test, InPlaceConversionRespectsTheBufferSize) {
  char buf[16] = "caf\xC3\xA9";
  ASSERT_EQ(text_from_utf8_inplace(env, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "caf\xE9");
  use_encoding("UTF-16LE");
  char small[8] = "abcd";
  EXPECT_EQ(text_from_utf8_inplace(env, small, sizeof small), KLVERR_ENCODING_CONVERSION);
  EXPECT_STREQ(small, "abcd");  // unchanged after a failure
  char wide[16] = "abcd";
  ASSERT_EQ(text_from_utf8_inplace(env, wide, sizeof wide), 0);
  EXPECT_EQ(std::string(wide, 10), std::string("a\0b\0c\0d\0\0\0", 10));
}

// ---------------------------------------------------------------- single characters

TEST(Utf8Char, OneCharacterAtATime) {
  UConv latin1("ISO-8859-1"), utf16("UTF-16LE");
  ASSERT_NE(latin1.c, nullptr);
  char out[32];
  int64_t used = 0, written = 0;
  int unmappable = -1;
  ASSERT_EQ(text_char_from_utf8(latin1.c, "\xC3\xA9x", 3, out, &used, &unmappable, &written), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(out[0], '\xE9');
  EXPECT_EQ(unmappable, 0);
  // No mapping: substituted, flagged, still a success.
  ASSERT_EQ(text_char_from_utf8(latin1.c, "\xE2\x82\xAC", 3, out, &used, &unmappable, &written), 0);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(unmappable, 1);
  EXPECT_EQ(written, 1);
  // A lone continuation byte, a truncated sequence, nothing available.
  EXPECT_EQ(text_char_from_utf8(latin1.c, "\x80", 1, out, &used, &unmappable), KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(text_char_from_utf8(latin1.c, "\xC3\xA9", 1, out, &used, &unmappable), KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(text_char_from_utf8(latin1.c, "a", 0, out, &used, &unmappable), KLVERR_ENCODING_CONVERSION);
  // Above U+FFFF: a surrogate pair in UTF-16.
  ASSERT_EQ(text_char_from_utf8(utf16.c, "\xF0\x9F\x98\x80", 4, out, &used, &unmappable, &written), 0);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(std::string(out, 4), std::string("\x3D\xD8\x00\xDE", 4));
  // The converter's own substitution behaviour is left as it was.
  char buf[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(latin1.c, buf, sizeof buf, u"\u20AC", 1, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  EXPECT_EQ(n, 1);
}

TEST(Utf8Char, AsciiCompatibleConverters) {
  struct {
    const char *name;
    bool ascii;
  } cases[] = {{"ISO-8859-1", true}, {"UTF-8", true},     {"windows-1252", true},
               {"US-ASCII", true},   {"UTF-16LE", false}, {"UTF-32", false},
               {"cp037", false},   {"ISO-2022-JP", false}};
  for (auto &c : cases) {
    UConv conv(c.name);
    ASSERT_NE(conv.c, nullptr) << c.name;
    EXPECT_EQ(text_converter_is_ascii(conv.c), c.ascii) << c.name;
  }
  EXPECT_FALSE(text_converter_is_ascii(nullptr));
}

TEST(Utf8Bytes, CountsAndSevenBitTests) {
  EXPECT_EQ(text_utf8_count("a\xC3\xA9\xE2\x82\xAC"), 3);
  EXPECT_EQ(text_utf8_count(nullptr), 0);
  EXPECT_TRUE(text_is_ascii(nullptr));
  EXPECT_TRUE(text_is_ascii("plain"));
  EXPECT_FALSE(text_is_ascii("caf\xC3\xA9"));
  EXPECT_TRUE(text_is_ascii_n("ab\xC3", 2));
  EXPECT_FALSE(text_is_ascii_n("ab\xC3", 3));
  EXPECT_TRUE(text_is_ascii_n("\xC3", 0));
  EXPECT_TRUE(text_is_ascii_n(nullptr, 5));
}

}  // namespace
