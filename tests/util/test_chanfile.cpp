// File channels: opening choices, byte-level operations and the text layer.
#include <gtest/gtest.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "env/env.h"
#include "env/mem.h"
#include "kalvo.h"
#include "support/files.h"
#include "util/chanfile.h"

namespace {

std::string make_temp_dir() { return kalvo_test::make_temp_dir("klvchan"); }
using kalvo_test::read_file;
using kalvo_test::write_file;

class Chan : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const char *name) const { return dir + "/" + name; }

  // Opens a memory block for reading with an encoding.
  // The block is kept by the fixture: the channel reads the caller's memory.
  chan_file *memory(const std::string &text, const char *enc, int comp = CHAN_COMP_NONE) {
    blocks.push_back(text);
    const std::string &bytes = blocks.back();
    chan_file *ch = nullptr;
    int st = chan_open(mem_default, nullptr, nullptr, bytes.data(), nullptr, nullptr, nullptr, "r",
                       nullptr, bytes.size(), nullptr, enc, comp, &ch);
    EXPECT_EQ(st, 0);
    return ch;
  }
  // Writes UTF-8 texts to a file through an encoding and returns its bytes.
  std::string written(const char *enc, std::initializer_list<const char *> texts) {
    std::string p = path("w.txt");
    chan_file *ch = nullptr;
    EXPECT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                        nullptr, 0, nullptr, enc, CHAN_COMP_NONE, &ch),
              0);
    if (!ch) return "";
    for (const char *t : texts) EXPECT_EQ(chan_puts(mem_default, t, ch), 0);
    EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
    EXPECT_EQ(ch, nullptr);
    return read_file(p);
  }
  std::string dir;
  std::list<std::string> blocks;
};

// Reads every line of a channel.
std::string all_lines(chan_file *ch, int64_t size = 256) {
  std::string out;
  std::string buf(size, '\0');
  for (;;) {
    int64_t n = -1;
    EXPECT_EQ(chan_gets(buf.data(), size, &n, ch), 0);
    if (n <= 0) break;
    EXPECT_EQ((int64_t)std::strlen(buf.c_str()), n);
    out.append(buf.data(), (size_t)n);
  }
  return out;
}

TEST(ChanName, CompressionFromName) {
  struct {
    const char *name;
    int kind;
    int64_t ext;
  } cases[] = {{"a.gz", 2, 3},   {"a.bz2", 3, 4},  {"a.z", 2, 2},       {"gz", 1, 0},
               {".gz", 1, 0},    {"M.BZ2", 3, 4},  {"x.Z", 2, 2},       {"x.GZ", 2, 3},
               {"model.lp", 1, 0}, {"x.tgz", 1, 0}, {"a.bz2.gz", 2, 3}, {"", 1, 0}};
  for (auto &c : cases) {
    int64_t len = -1, ext = -1;
    EXPECT_EQ(chan_compression_from_name(c.name, &len, &ext), c.kind) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
    EXPECT_EQ(len, (int64_t)std::strlen(c.name));
  }
  int64_t len = -1, ext = -1;
  EXPECT_EQ(chan_compression_from_name(nullptr, &len, &ext), 1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(ext, 0);
  EXPECT_EQ(chan_compression_from_name("a.gz", nullptr, nullptr), 2);
}

TEST(ChanConverter, DefaultAndNamed) {
  int err = 0;
  UConverter *c = text_open_converter("ISO-8859-1", &err);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(err, 0);
  text_close_converter(c);
  for (const char *name : {(const char *)nullptr, "", "*"}) {
    c = text_open_converter(name, &err);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(ucnv_getType(c), UCNV_US_ASCII);  // never plain US-ASCII
    text_close_converter(c);
  }
  EXPECT_EQ(text_open_converter("no-such-encoding-xyz", &err), nullptr);
  EXPECT_GT(err, 0);
  text_close_converter(nullptr);
}

TEST_F(Chan, OpenFailures) {
  chan_file *ch = reinterpret_cast<chan_file *>(1);
  EXPECT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "r",
                      nullptr, 0, nullptr, nullptr, CHAN_COMP_NONE, &ch),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(chan_open(mem_default, nullptr, "x", "abc", nullptr, nullptr, nullptr, "r", nullptr, 3,
                      nullptr, "no-such-encoding-xyz", CHAN_COMP_NONE, &ch),
            KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(ch, nullptr);
  // Writing into a directory that does not exist.
  std::string p = path("none/x.txt");
  EXPECT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                      nullptr, 0, nullptr, nullptr, CHAN_COMP_AUTO, &ch),
            KLVERR_FAIL_OPEN_WRITE);
  EXPECT_EQ(ch, nullptr);
}

TEST_F(Chan, MissingFileReportsOncePerNameWithEnvironment) {
  std::string p = path("model");
  chan_file *ch = nullptr;
  // Without an environment: 1423, nothing printed.
  EXPECT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "r",
                      ".lp", 0, nullptr, nullptr, CHAN_COMP_AUTO, &ch),
            KLVERR_FAIL_OPEN_READ);
  int st = 0;
  klvenv *env = env_open_default(&st);
  ASSERT_NE(env, nullptr);
  std::string log = path("err.log");
  FILE *lf = fopen(log.c_str(), "w");
  ASSERT_NE(lf, nullptr);
  ASSERT_EQ(channel_add_file(env, env->chan_error, lf), 0);
  EXPECT_EQ(chan_open(nullptr, env, p.c_str(), nullptr, nullptr, nullptr, nullptr, "r", ".lp", 0,
                      nullptr, nullptr, CHAN_COMP_AUTO, &ch),
            -KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(channel_del_file(env, env->chan_error, lf), 0);
  fclose(lf);
  std::string text = read_file(log);
  EXPECT_NE(text.find("Could not open file '" + p + "' for reading"), std::string::npos);
  EXPECT_NE(text.find("Could not open file '" + p + ".lp' for reading"), std::string::npos);
  env_destroy(&env);
}

TEST_F(Chan, DefaultExtensionIsAppended) {
  write_file(path("model.lp"), "Minimize\n");
  std::string p = path("model");
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "r",
                      ".lp", 0, nullptr, nullptr, CHAN_COMP_NONE, &ch),
            0);
  EXPECT_EQ(all_lines(ch), "Minimize\n");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, RawChannelPassesBytes) {
  std::string bytes = "a\xff\xfe\x01z\n";
  chan_file *ch = memory(bytes, "no_encoding");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(chan_encoding_name(ch), nullptr);
  EXPECT_EQ(chan_converter(ch), nullptr);
  EXPECT_EQ(all_lines(ch), bytes);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  // Writing raw: the bytes go out unchanged.
  EXPECT_EQ(written("no_encoding", {"\xe9t\xe9\n"}), "\xe9t\xe9\n");
}

TEST_F(Chan, MemoryBytesEofRewindAndItems) {
  std::string bytes = "0123456789";
  chan_file *ch = memory(bytes, "no_encoding");
  ASSERT_NE(ch, nullptr);
  int eof = -1;
  EXPECT_EQ(chan_eof(ch, &eof), 0);
  EXPECT_EQ(eof, 0);
  char buf[16] = {};
  EXPECT_EQ(chan_read(buf, 4, 3, ch), 2u);  // 2 whole items of 4 from 10 bytes
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_EQ(chan_read(buf, 1, 4, ch), 2u);  // the 2 bytes of the started item stay
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(chan_eof(ch, &eof), 0);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(chan_rewind(ch), 0);
  EXPECT_EQ(chan_read(buf, 1, 16, ch), 10u);
  EXPECT_EQ(std::string(buf, 10), bytes);
  int err = -1;
  EXPECT_EQ(chan_error(ch, &err), 0);
  EXPECT_EQ(err, 0);
  // A memory channel has no flush: 1426, kept as the sticky status.
  EXPECT_EQ(chan_flush(ch), KLVERR_FILE_IO);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_FILE_IO);
}

TEST_F(Chan, EmptyMemoryIsAtEndAtOnce) {
  chan_file *ch = memory("", "UTF-8");
  ASSERT_NE(ch, nullptr);
  int eof = 0;
  EXPECT_EQ(chan_eof(ch, &eof), 0);
  EXPECT_EQ(eof, 1);
  char buf[8];
  int64_t n = -1;
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, ItemLargerThanTheIoBuffer) {
  std::string bytes(20000, 'x');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)('a' + i % 26);
  chan_file *ch = memory(bytes, "no_encoding");
  ASSERT_NE(ch, nullptr);
  std::string buf(20000, '\0');
  EXPECT_EQ(chan_read(buf.data(), 10000, 2, ch), 2u);
  EXPECT_EQ(buf, bytes);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, CloseStatusRules) {
  chan_file *ch = memory("abc", "UTF-8");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(chan_close(mem_default, 1234, &ch), 1234);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(chan_close(mem_default, 77, &ch), 77);  // null channel: the argument
  ch = memory("abc", "UTF-8");
  chan_set_status(ch, 5);                       // not an error code
  chan_set_status(ch, KLVERR_ENCODING_CONVERSION);  // replaces it
  chan_set_status(ch, KLVERR_FILE_IO);          // the first error stays
  chan_set_status(ch, 0);
  EXPECT_EQ(ch->status, KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_ENCODING_CONVERSION);
}

TEST_F(Chan, LongLinesComeInPiecesAtCharacterBoundaries) {
  // 10 two-byte characters and a newline; buffer of 6 bytes holds 5.
  std::string line;
  for (int i = 0; i < 10; i++) line += "\xc3\xa9";
  line += "\nlast";
  chan_file *ch = memory(line, "UTF-8");
  ASSERT_NE(ch, nullptr);
  char buf[6];
  int64_t n = 0;
  std::string got;
  int pieces = 0;
  for (;;) {
    ASSERT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);
    if (n == 0) break;
    EXPECT_LE(n, 5);
    EXPECT_NE((unsigned char)buf[n - 1], 0xc3);  // never ends inside a character
    got.append(buf, (size_t)n);
    pieces++;
  }
  EXPECT_EQ(got, line);  // the last line without its newline comes back as it is
  EXPECT_GE(pieces, 6);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, TooSmallBuffers) {
  chan_file *ch = memory("\xe2\x82\xac\n", "UTF-8");
  ASSERT_NE(ch, nullptr);
  char buf[4] = {'x', 'x', 'x', 'x'};
  int64_t n = -1;
  EXPECT_EQ(chan_gets(buf, 1, &n, ch), 0);  // nothing read, untouched
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buf[0], 'x');
  // A buffer that cannot hold the 3-byte character: an error, not a false end.
  EXPECT_EQ(chan_gets(buf, 3, &n, ch), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_BAD_ARGUMENT);
}

TEST_F(Chan, Latin1AndNfcDecoding) {
  chan_file *ch = memory("caf\xe9\n", "ISO-8859-1");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(all_lines(ch), "caf\xc3\xa9\n");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  // e followed by a combining acute accent comes back composed.
  ch = memory("e\xcc\x81!", "UTF-8");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(all_lines(ch), "\xc3\xa9!");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, CompositionAcrossDecodingChunks) {
  // The base letter is the last byte of the first 4096-byte chunk and the
  // combining mark starts the next one: still composed.
  std::string text(4095, 'a');
  text += "e\xcc\x81";
  text += "b\n";
  chan_file *ch = memory(text, "UTF-8");
  ASSERT_NE(ch, nullptr);
  std::string expect(4095, 'a');
  expect += "\xc3\xa9" "b\n";
  EXPECT_EQ(all_lines(ch, 100000), expect);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, LongRunsOfCombiningMarks) {
  std::string text = "a";
  for (int i = 0; i < 9000; i++) text += "\xcc\x81";
  text += "\n";
  chan_file *ch = memory(text, "UTF-8");
  ASSERT_NE(ch, nullptr);
  std::string got = all_lines(ch, 4096);
  EXPECT_EQ(got.substr(0, 2), "\xc3\xa1");  // the first mark composes with the letter
  EXPECT_EQ(got.size(), text.size() - 1);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, Utf16FileWithMultibyteBoundaries) {
  // UTF-16LE with a byte-order mark; 3000 lines cross many 4096-byte chunks.
  std::string utf8, bytes = "\xff\xfe";
  for (int i = 0; i < 3000; i++) utf8 += "l\xc3\xadnea " + std::to_string(i) + "\n";
  UErrorCode err = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 16, '\0');
  int32_t m = ucnv_convert("UTF-16LE", "UTF-8", out.data(), (int32_t)out.size(), utf8.data(),
                           (int32_t)utf8.size(), &err);
  ASSERT_TRUE(U_SUCCESS(err));
  bytes.append(out.data(), (size_t)m);
  write_file(path("u16.txt"), bytes);
  std::string p = path("u16.txt");
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "r",
                      nullptr, 0, nullptr, "UTF-16", CHAN_COMP_AUTO, &ch),
            0);
  EXPECT_EQ(all_lines(ch), utf8);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, GetcDecodesCodePoints) {
  chan_file *ch = memory("\xc3\xa9", "UTF-8");
  ASSERT_NE(ch, nullptr);
  int cp = 0;
  EXPECT_EQ(chan_getc(ch, &cp), 0);
  EXPECT_EQ(cp, 233);
  EXPECT_EQ(chan_getc(ch, &cp), 0);
  EXPECT_EQ(cp, -1);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  ch = memory("x\xe2\x82\xac\xf0\x9f\x98\x80", "UTF-8");
  ASSERT_NE(ch, nullptr);
  const int expect[] = {'x', 0x20ac, 0x1f600, -1};
  for (int e : expect) {
    EXPECT_EQ(chan_getc(ch, &cp), 0);
    EXPECT_EQ(cp, e);
  }
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, ReadTextBlocksAndDelimiters) {
  chan_file *ch = memory("ab;cd;ef", "UTF-8");
  ASSERT_NE(ch, nullptr);
  char buf[16];
  int64_t n = 0;
  EXPECT_EQ(chan_read_text(buf, sizeof buf, &n, ch, ';'), 0);
  EXPECT_STREQ(buf, "ab;");
  EXPECT_EQ(chan_read_text(buf, sizeof buf, &n, ch, -1), 0);
  EXPECT_STREQ(buf, "cd;ef");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
}

TEST_F(Chan, SetEncodingRereadsBufferedBytes) {
  std::string doc = "<?xml encoding=\"ISO-8859-1\"?>\n<a>\xe9t\xe9</a>\n";
  chan_file *ch = memory(doc, "no_encoding");
  ASSERT_NE(ch, nullptr);
  char buf[64];
  int64_t n = 0;
  ASSERT_EQ(chan_read_text(buf, 10, &n, ch, '>'), 0);  // a raw piece of the declaration
  EXPECT_EQ(n, 9);
  EXPECT_EQ(chan_set_encoding(ch, "ISO-8859-1", 0), 0);
  EXPECT_EQ(chan_set_encoding(ch, "UTF-8", 0), KLVERR_BAD_ARGUMENT);  // only once
  std::string rest = all_lines(ch);
  EXPECT_EQ(std::string(buf) + rest,
            "<?xml encoding=\"ISO-8859-1\"?>\n<a>\xc3\xa9t\xc3\xa9</a>\n");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_BAD_ARGUMENT);  // the refusal stays
}

TEST_F(Chan, WritingThroughEncodings) {
  EXPECT_EQ(written("ISO-8859-1", {"caf\xc3\xa9\n"}), "caf\xe9\n");
  // A malformed sequence writes nothing for it.
  EXPECT_EQ(written("ISO-8859-1", {"a\xc3(b\xff\n"}), "a(b\n");
  EXPECT_EQ(written("UTF-8", {"a\xed\xa0\x80z\xc3\xa9"}), "az\xc3\xa9");
  // UTF-16 with a byte-order mark: written once, even over several texts.
  EXPECT_EQ(written("UTF-16LE", {"a", "\xc3\xa9"}), std::string("a\0\xe9\0", 4));
  std::string u16 = written("UTF-16", {"a", "b"});
  ASSERT_EQ(u16.size(), 6u);
  EXPECT_TRUE(u16.substr(0, 2) == "\xff\xfe" || u16.substr(0, 2) == "\xfe\xff");
  // Characters outside the BMP become surrogate pairs.
  EXPECT_EQ(written("UTF-16BE", {"\xf0\x9f\x98\x80"}), std::string("\xd8\x3d\xde\x00", 4));
}

TEST_F(Chan, PutCodepoint) {
  std::string p = path("cp.txt");
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                      nullptr, 0, nullptr, "ISO-8859-1", CHAN_COMP_NONE, &ch),
            0);
  EXPECT_EQ(chan_put_codepoint(ch, ' ', 5), 0);
  EXPECT_EQ(chan_put_codepoint(ch, 0xe9, 2), 0);
  EXPECT_EQ(chan_put_codepoint(ch, 256, 3), 0);  // no Latin-1 form: substitution bytes
  EXPECT_EQ(chan_put_codepoint(ch, 'x', 0), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(read_file(p), "     \xe9\xe9\x1a\x1a\x1a");

  ASSERT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                      nullptr, 0, nullptr, "UTF-16", CHAN_COMP_NONE, &ch),
            0);
  EXPECT_EQ(chan_put_codepoint(ch, '\n', 3), 0);  // one byte-order mark only
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(read_file(p).size(), 8u);
}

TEST_F(Chan, PrintfLongTextsAreWrittenWhole) {
  std::string p = path("pf.txt");
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                      nullptr, 0, nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  std::string big(3000, 'q');
  EXPECT_EQ(chan_printf(mem_default, ch, "%d:%s\n", 42, big.c_str()), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(read_file(p), "42:" + big + "\n");
}

TEST_F(Chan, FunctionSourceGetsWholeConvertedTexts) {
  struct sink {
    std::string text;
    int calls = 0;
  } s;
  auto fn = [](void *h, const char *t) -> int {
    auto *k = static_cast<sink *>(h);
    k->text += t;
    k->calls++;
    return 0;
  };
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, fn, nullptr, "w", nullptr, 0,
                      &s, "ISO-8859-1", CHAN_COMP_NONE, &ch),
            0);
  EXPECT_TRUE(chan_is_function_dest(ch, &s, fn));
  EXPECT_FALSE(chan_is_function_dest(ch, nullptr, fn));
  EXPECT_EQ(chan_puts(mem_default, "plain ", ch), 0);
  EXPECT_EQ(chan_puts(mem_default, "caf\xc3\xa9", ch), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(s.text, "plain caf\xe9");
  EXPECT_EQ(s.calls, 2);
}

TEST_F(Chan, CallerStreamStaysOpen) {
  std::string p = path("s.txt");
  FILE *f = fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, "ignored", nullptr, f, nullptr, nullptr, "w", nullptr,
                      0, nullptr, "UTF-8", CHAN_COMP_BZIP2, &ch),
            0);  // a caller's stream is always plain
  EXPECT_TRUE(chan_is_stdio_file(ch, f));
  EXPECT_FALSE(chan_is_stdio_file(ch, stdin));
  EXPECT_EQ(chan_puts(mem_default, "hello\n", ch), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_GE(fputs("still open\n", f), 0);  // the caller's stream stays open
  fclose(f);
  EXPECT_EQ(read_file(p), "hello\nstill open\n");
}

TEST_F(Chan, StandardInputPathReadsWithoutReadAhead) {
  std::string p = path("in.txt");
  write_file(p, "l\xc3\xadnea uno\ndos\n");
  FILE *saved = stdin;
  FILE *f = fopen(p.c_str(), "r");
  ASSERT_NE(f, nullptr);
  stdin = f;
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, stdin, nullptr, nullptr, "r", nullptr,
                      0, nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  char buf[64];
  int64_t n = 0;
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);
  EXPECT_STREQ(buf, "l\xc3\xadnea uno\n");
  EXPECT_EQ(ftell(f), 11);  // nothing read beyond the line
  // A character that does not fit waits for the next call.
  EXPECT_EQ(chan_gets(buf, 3, &n, ch), 0);
  EXPECT_STREQ(buf, "do");
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);
  EXPECT_STREQ(buf, "s\n");
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  stdin = saved;
  fclose(f);
}

TEST_F(Chan, StandardInputRejectsMalformedUtf8) {
  std::string p = path("bad.txt");
  write_file(p, "a\xc3(rest\nnext\n");
  FILE *saved = stdin;
  FILE *f = fopen(p.c_str(), "r");
  ASSERT_NE(f, nullptr);
  stdin = f;
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, stdin, nullptr, nullptr, "r", nullptr,
                      0, nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  char buf[64];
  int64_t n = 0;
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(chan_gets(buf, sizeof buf, &n, ch), 0);  // the rest of the line was dropped
  EXPECT_STREQ(buf, "next\n");
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_ENCODING_CONVERSION);
  stdin = saved;
  fclose(f);
}

TEST(ChanText, ConvertToUtf8) {
  char *out = nullptr;
  int64_t len = 0;
  EXPECT_EQ(text_convert_to_utf8(mem_default, "ISO-8859-1", "\xe9t\xe9", 3, &out, &len), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(len, 5);
  mem_free(mem_default, out);
  EXPECT_EQ(text_convert_to_utf8(mem_default, "no-such-encoding-xyz", "a", 1, &out, &len),
            KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(out, nullptr);
}

TEST(ChanText, EncodeRoundtrip) {
  int err = 0;
  UConverter *c = text_open_converter("ISO-8859-1", &err);
  ASSERT_NE(c, nullptr);
  char *enc = nullptr, *dec = nullptr;
  int64_t elen = 0, dlen = 0;
  const char *in = "a%41\xc3\xa9";
  EXPECT_EQ(text_encode_roundtrip(mem_default, c, 1, in, (int64_t)std::strlen(in), &enc, &elen,
                                  &dec, &dlen),
            0);
  EXPECT_EQ(std::string(enc, (size_t)elen), "aA\xe9");
  EXPECT_EQ(std::string(dec, (size_t)dlen), "aA\xc3\xa9");
  mem_free(mem_default, enc);
  mem_free(mem_default, dec);
  // Bad escapes, stray continuation bytes and cut sequences are refused.
  for (const char *bad : {"%4", "%zz", "\x80", "\xc3", "\xf8\x80\x80\x80"}) {
    EXPECT_EQ(text_encode_roundtrip(mem_default, c, 1, bad, (int64_t)std::strlen(bad), &enc,
                                    &elen, &dec, &dlen),
              KLVERR_ENCODING_CONVERSION)
        << bad;
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(elen, 0);
  }
  text_close_converter(c);
}

}  // namespace
