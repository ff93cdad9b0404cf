// Plain, gzip and bzip2 devices of file channels, and the I/O device objects.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/mem.h"
#include "kalvo.h"
#include "support/files.h"
#include "util/chanfile.h"
#include "util/iodevice.h"

namespace {

std::string make_temp_dir() { return kalvo_test::make_temp_dir("klvdev"); }
using kalvo_test::read_file;
using kalvo_test::write_file;

// Sample text: many lines, compressible but not trivially so.
std::string sample(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) s += "ROW" + std::to_string(i * 7919 % 10007) + " 1.5 x" + std::to_string(i) + "\n";
  return s;
}

// zlib forms: wbits 31 gzip, 15 zlib, -15 raw deflate.
std::string deflate_bytes(const std::string &in, int wbits) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, wbits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, in.size()) + 64, '\0');
  s.next_in = (Bytef *)in.data();
  s.avail_in = (uInt)in.size();
  s.next_out = (Bytef *)out.data();
  s.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string gunzip(const std::string &in) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, 47), Z_OK);
  std::string out;
  char buf[8192];
  s.next_in = (Bytef *)in.data();
  s.avail_in = (uInt)in.size();
  int r;
  do {
    s.next_out = (Bytef *)buf;
    s.avail_out = sizeof buf;
    r = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof buf - s.avail_out);
  } while (r == Z_OK);
  EXPECT_EQ(r, Z_STREAM_END);
  inflateEnd(&s);
  return out;
}

std::string bzip2_bytes(const std::string &in) {
  std::string out(in.size() + in.size() / 100 + 700, '\0');
  unsigned len = (unsigned)out.size();
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(in.data()),
                                     (unsigned)in.size(), 9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

std::string bunzip2(const std::string &in) {
  std::string out(1 << 22, '\0');
  unsigned len = (unsigned)out.size();
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &len, const_cast<char *>(in.data()),
                                       (unsigned)in.size(), 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

// Reads a whole channel with chan_gets; the status of the first failing call.
int read_all(chan_file *ch, std::string *out) {
  char buf[512];
  for (;;) {
    int64_t n = 0;
    int st = chan_gets(buf, sizeof buf, &n, ch);
    if (st) return st;
    if (n == 0) return 0;
    out->append(buf, (size_t)n);
  }
}

class Dev : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  int open_path(const std::string &p, const char *mode, int kind, chan_file **ch,
                const char *ext = nullptr) {
    return chan_open(mem_default, nullptr, p.c_str(), nullptr, nullptr, nullptr, nullptr, mode, ext,
                     0, nullptr, "UTF-8", kind, ch);
  }
  int open_memory(const std::string &bytes, int kind, chan_file **ch) {
    return chan_open(mem_default, nullptr, nullptr, bytes.data(), nullptr, nullptr, nullptr, "r",
                     nullptr, bytes.size(), nullptr, "UTF-8", kind, ch);
  }
  // Writes text to a path with the given kind and returns the file's bytes.
  std::string write_path(const std::string &name, int kind, const std::string &text) {
    chan_file *ch = nullptr;
    EXPECT_EQ(open_path(path(name), "w", kind, &ch), 0);
    if (!ch) return "";
    EXPECT_EQ(chan_puts(mem_default, text.c_str(), ch), 0);
    EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
    return read_file(path(name));
  }
  std::string read_path(const std::string &name, int kind, int *compression = nullptr,
                        const char *ext = nullptr) {
    chan_file *ch = nullptr;
    EXPECT_EQ(open_path(path(name), "r", kind, &ch, ext), 0) << name;
    std::string out;
    if (!ch) return out;
    if (compression) *compression = ch->compression;
    EXPECT_EQ(read_all(ch, &out), 0);
    EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
    return out;
  }
  std::string dir;
};

TEST_F(Dev, WritingPicksCompressionByEnding) {
  const std::string text = sample(2000);
  struct {
    const char *name;
    int compression;
  } cases[] = {{"a.gz", CHAN_COMP_GZIP},  {"a.Z", CHAN_COMP_GZIP},  {"a.BZ2", CHAN_COMP_BZIP2},
               {"a.bz2", CHAN_COMP_BZIP2}, {"a.txt", CHAN_COMP_NONE}};
  for (auto &c : cases) {
    std::string bytes = write_path(c.name, CHAN_COMP_AUTO, text);
    switch (c.compression) {
      case CHAN_COMP_GZIP:
        ASSERT_GE(bytes.size(), 2u) << c.name;
        EXPECT_EQ((unsigned char)bytes[0], 0x1f) << c.name;
        EXPECT_EQ(gunzip(bytes), text) << c.name;
        break;
      case CHAN_COMP_BZIP2:
        EXPECT_EQ(bytes.substr(0, 3), "BZh") << c.name;
        EXPECT_EQ(bunzip2(bytes), text) << c.name;
        break;
      default:
        EXPECT_EQ(bytes, text) << c.name;
    }
    int comp = 0;
    EXPECT_EQ(read_path(c.name, CHAN_COMP_AUTO, &comp), text) << c.name;
    EXPECT_EQ(comp, c.compression == CHAN_COMP_NONE ? CHAN_COMP_GZIP : c.compression) << c.name;
  }
}

TEST_F(Dev, ExplicitKindsRoundTrip) {
  const std::string text = sample(50000);  // larger than one 1 MiB I/O buffer
  for (int kind : {CHAN_COMP_NONE, CHAN_COMP_GZIP, CHAN_COMP_BZIP2}) {
    std::string name = "k" + std::to_string(kind);
    write_path(name, kind, text);
    EXPECT_EQ(read_path(name, kind), text) << kind;
    EXPECT_EQ(read_path(name, CHAN_COMP_AUTO), text) << kind;
  }
}

TEST_F(Dev, MissingFileFoundUnderCompressionEnding) {
  const std::string text = sample(100);
  write_file(path("x.mps.gz"), deflate_bytes(text, 31));
  EXPECT_EQ(read_path("x.mps", CHAN_COMP_AUTO), text);
  EXPECT_EQ(read_path("x.mps", CHAN_COMP_GZIP), text);
  // With both forms present the bzip2 file wins; the default extension is
  // appended before the compression ending.
  write_file(path("model.lp.bz2"), bzip2_bytes("bzip2 copy\n"));
  write_file(path("model.lp.gz"), deflate_bytes("gzip copy\n", 31));
  EXPECT_EQ(read_path("model.lp", CHAN_COMP_AUTO), "bzip2 copy\n");
  EXPECT_EQ(read_path("model", CHAN_COMP_AUTO, nullptr, ".lp"), "bzip2 copy\n");
}

TEST_F(Dev, FreshCompressedChannelIsNotAtEnd) {
  write_path("f.gz", CHAN_COMP_GZIP, "abc\n");
  write_path("f.bz2", CHAN_COMP_BZIP2, "abc\n");
  for (const char *name : {"f.gz", "f.bz2"}) {
    chan_file *ch = nullptr;
    ASSERT_EQ(open_path(path(name), "r", CHAN_COMP_AUTO, &ch), 0);
    int eof = -1;
    EXPECT_EQ(chan_eof(ch, &eof), 0);
    EXPECT_EQ(eof, 0) << name;
    std::string out;
    EXPECT_EQ(read_all(ch, &out), 0);
    EXPECT_EQ(chan_eof(ch, &eof), 0);
    EXPECT_EQ(eof, 1) << name;
    EXPECT_EQ(chan_rewind(ch), 0);
    out.clear();
    EXPECT_EQ(read_all(ch, &out), 0);
    EXPECT_EQ(out, "abc\n") << name;
    EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  }
}

TEST_F(Dev, EmptyFileIsNoBzip2) {
  write_file(path("empty"), "");
  chan_file *ch = nullptr;
  EXPECT_EQ(open_path(path("empty"), "r", CHAN_COMP_BZIP2, &ch), KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(read_path("empty", CHAN_COMP_AUTO), "");
}

TEST_F(Dev, ConcatenatedBzip2StreamsAreReadWhole) {
  write_file(path("two.bz2"), bzip2_bytes("first\n") + bzip2_bytes("second\n"));
  EXPECT_EQ(read_path("two.bz2", CHAN_COMP_AUTO), "first\nsecond\n");
}

TEST_F(Dev, RewindingABzip2WriterStartsOver) {
  chan_file *ch = nullptr;
  ASSERT_EQ(open_path(path("r.bz2"), "w", CHAN_COMP_AUTO, &ch), 0);
  EXPECT_EQ(chan_puts(mem_default, "lost\n", ch), 0);
  EXPECT_EQ(chan_rewind(ch), 0);
  EXPECT_EQ(chan_puts(mem_default, "kept\n", ch), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(bunzip2(read_file(path("r.bz2"))), "kept\n");
}

// Damaged compressed data: an error code at open or while reading, never a
// crash, never garbage taken as plain text.
TEST_F(Dev, DamagedCompressedFilesGiveErrors) {
  const std::string text = sample(3000);
  std::string gz = deflate_bytes(text, 31), bz = bzip2_bytes(text);
  std::string gz_corrupt = gz, bz_corrupt = bz;
  for (size_t i = gz.size() / 3; i < gz.size() / 3 + 40; i++) gz_corrupt[i] ^= 0x5a;
  for (size_t i = bz.size() / 3; i < bz.size() / 3 + 40; i++) bz_corrupt[i] ^= 0x5a;
  struct {
    const char *name;
    std::string bytes;
  } cases[] = {{"trunc.gz", gz.substr(0, gz.size() / 2)},
               {"corrupt.gz", gz_corrupt},
               {"trunc.bz2", bz.substr(0, bz.size() / 2)},
               {"corrupt.bz2", bz_corrupt},
               {"header.bz2", bz.substr(0, 10)}};
  for (auto &c : cases) {
    write_file(path(c.name), c.bytes);
    for (int kind : {(int)CHAN_COMP_AUTO, c.name[std::strlen(c.name) - 1] == 'z' ? (int)CHAN_COMP_GZIP
                                                                                 : (int)CHAN_COMP_BZIP2}) {
      chan_file *ch = nullptr;
      int st = open_path(path(c.name), "r", kind, &ch);
      if (st == 0) {
        std::string out;
        st = read_all(ch, &out);
        EXPECT_NE(out, text);
        EXPECT_EQ(chan_close(mem_default, 0, &ch), st);
      }
      EXPECT_TRUE(st == KLVERR_FILE_IO || st == KLVERR_FAIL_OPEN_READ) << c.name << " " << st;
      if (kind == CHAN_COMP_AUTO) {
        EXPECT_EQ(st, KLVERR_FILE_IO) << c.name;
      }
    }
  }
}

TEST_F(Dev, MemoryBlocksInEveryForm) {
  const std::string text = sample(500);
  struct {
    const char *what;
    std::string bytes;
    int kind;
    int compression;
  } cases[] = {{"gzip", deflate_bytes(text, 31), CHAN_COMP_GZIP, CHAN_COMP_GZIP},
               {"zlib", deflate_bytes(text, 15), CHAN_COMP_GZIP, CHAN_COMP_GZIP},
               {"raw deflate", deflate_bytes(text, -15), CHAN_COMP_GZIP, CHAN_COMP_GZIP},
               {"bzip2", bzip2_bytes(text), CHAN_COMP_BZIP2, CHAN_COMP_BZIP2},
               {"plain", text, CHAN_COMP_NONE, CHAN_COMP_NONE}};
  for (auto &c : cases) {
    for (int kind : {c.kind, (int)CHAN_COMP_AUTO}) {
      chan_file *ch = nullptr;
      ASSERT_EQ(open_memory(c.bytes, kind, &ch), 0) << c.what;
      EXPECT_EQ(ch->compression, c.compression) << c.what;
      std::string out;
      EXPECT_EQ(read_all(ch, &out), 0) << c.what;
      EXPECT_EQ(out, text) << c.what;
      EXPECT_EQ(chan_rewind(ch), 0);
      out.clear();
      EXPECT_EQ(read_all(ch, &out), 0);
      EXPECT_EQ(out, text) << c.what << " after rewind";
      EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
    }
  }
  chan_file *ch = nullptr;
  EXPECT_EQ(open_memory("not gzip", CHAN_COMP_BZIP2, &ch), KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(ch, nullptr);
}

TEST_F(Dev, DamagedMemoryBlocks) {
  const std::string text = sample(3000);
  for (const std::string &bytes :
       {deflate_bytes(text, 31).substr(0, 300), bzip2_bytes(text).substr(0, 300),
        bzip2_bytes(text).substr(0, bzip2_bytes(text).size() - 20)}) {
    chan_file *ch = nullptr;
    int st = open_memory(bytes, CHAN_COMP_AUTO, &ch);
    if (st == 0) {
      std::string out;
      st = read_all(ch, &out);
      EXPECT_EQ(chan_close(mem_default, 0, &ch), st);
    }
    EXPECT_EQ(st, KLVERR_FILE_IO);
  }
}

// A caller's device that records what it is given.
struct recorder {
  KLVIODEVICE dev;
  std::string bytes;
  int writes = 0;
  bool fail_writes = false;
};
size_t rec_write(const void *p, size_t n, KLVIODEVICE *d) {
  auto *r = reinterpret_cast<recorder *>(d);
  if (r->fail_writes) return 0;
  r->bytes.append((const char *)p, n);
  r->writes++;
  return n;
}
int rec_rewind(KLVIODEVICE *d) {
  reinterpret_cast<recorder *>(d)->bytes.clear();
  return 0;
}
int rec_zero(KLVIODEVICE *) { return 0; }

TEST_F(Dev, CompressingToACallersDevice) {
  const std::string text = sample(4000);
  for (int kind : {CHAN_COMP_GZIP, CHAN_COMP_BZIP2}) {
    recorder r{};
    r.dev.klviodev_write = rec_write;
    r.dev.klviodev_rewind = rec_rewind;
    r.dev.klviodev_close = rec_zero;
    chan_file *ch = nullptr;
    ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, &r.dev, "w",
                        nullptr, 0, nullptr, "UTF-8", kind, &ch),
              0);
    EXPECT_EQ(chan_puts(mem_default, "0123456789", ch), 0);
    EXPECT_EQ(r.writes, 0);  // staged until the buffer fills or the channel closes
    EXPECT_EQ(chan_flush(ch), 0);
    EXPECT_EQ(chan_rewind(ch), 0);  // starts over
    EXPECT_EQ(chan_puts(mem_default, text.c_str(), ch), 0);
    EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
    EXPECT_EQ(kind == CHAN_COMP_GZIP ? gunzip(r.bytes) : bunzip2(r.bytes), text) << kind;
  }
}

TEST_F(Dev, FailingCallersDeviceIsReportedAtClose) {
  recorder r{};
  r.dev.klviodev_write = rec_write;
  r.fail_writes = true;
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, &r.dev, "w",
                      nullptr, 0, nullptr, "UTF-8", CHAN_COMP_GZIP, &ch),
            0);
  EXPECT_EQ(chan_puts(mem_default, "data", ch), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_FILE_IO);
}

TEST_F(Dev, CallersDeviceReadingAndMissingOperations) {
  std::string text = "line one\nline two\n";
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(KLVEiodeviceOpenMemory(text.data(), (KLVLONG)text.size(), 1, &dev), 0);
  chan_file *ch = nullptr;
  for (int kind : {CHAN_COMP_GZIP, CHAN_COMP_BZIP2, CHAN_COMP_AUTO}) {
    EXPECT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, dev, "r", nullptr,
                        0, nullptr, "UTF-8", kind, &ch),
              KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ch, nullptr);
  }
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, dev, "r", nullptr, 0,
                      nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  std::string out;
  EXPECT_EQ(read_all(ch, &out), 0);
  EXPECT_EQ(out, text);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), 0);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
  EXPECT_EQ(dev, nullptr);
  // A device without a close operation: the wrapper is freed, the close says 1426.
  recorder r{};
  r.dev.klviodev_write = rec_write;
  ASSERT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, &r.dev, "w",
                      nullptr, 0, nullptr, "UTF-8", CHAN_COMP_NONE, &ch),
            0);
  EXPECT_EQ(chan_puts(mem_default, "x", ch), 0);
  EXPECT_EQ(chan_close(mem_default, 0, &ch), KLVERR_FILE_IO);
  EXPECT_EQ(r.bytes, "x");
  EXPECT_EQ(chan_open(mem_default, nullptr, nullptr, nullptr, nullptr, nullptr, &r.dev, "w", nullptr,
                      0, nullptr, "UTF-8", CHAN_COMP_GZIP, &ch),
            0);
  chan_close(mem_default, 0, &ch);
}

TEST(IoDevice, ModesAndArguments) {
  KLVIODEVICE *dev = nullptr;
  for (int mode : {0, 3, 4}) EXPECT_EQ(KLVEiodeviceOpenMemory(nullptr, 0, mode, &dev), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVSEiodeviceOpenMemory(nullptr, 5, 1, &dev), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVLEiodeviceOpenMemory("abc", -1, 1, &dev), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVEiodeviceOpenMemory("abc", 3, 1, nullptr), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVEiodeviceOpenStream(nullptr, 2, &dev), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVEiodeviceOpenFile(nullptr, 1, &dev), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVEiodeviceOpenFile("/nonexistent/dir/x", 1, &dev), KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(KLVEiodeviceOpenFile("/nonexistent/dir/x", 2, &dev), KLVERR_FAIL_OPEN_WRITE);
  // Mode 5: only the two low bits count, so it reads.
  ASSERT_EQ(KLVEiodeviceOpenMemory("abc", 3, 5, &dev), 0);
  EXPECT_NE(dev->klviodev_read, nullptr);
  EXPECT_EQ(dev->klviodev_write, nullptr);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);  // null variable: nothing
  EXPECT_EQ(KLVEiodeviceClose(nullptr), 0);
}

TEST(IoDevice, MemoryWriterGrowsAndRewinds) {
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(KLVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  EXPECT_EQ(KLVEiodeviceMemoryData(dev), nullptr);
  EXPECT_EQ(dev->klviodev_puts("abc", dev), 1);
  auto *o = reinterpret_cast<iodev_object *>(dev);
  EXPECT_EQ(o->capacity, 1024u);
  std::string big(2000, 'z');
  EXPECT_EQ(dev->klviodev_write(big.data(), big.size(), dev), 2000u);
  EXPECT_EQ(o->capacity, 2048u);
  EXPECT_EQ(dev->klviodev_putc('!', dev), 0);
  ASSERT_EQ(KLVSEiodeviceMemoryLength(dev), 2004u);
  std::string got((const char *)KLVLEiodeviceMemoryData(dev), 2004);
  EXPECT_EQ(got, "abc" + big + "!");
  EXPECT_EQ(dev->klviodev_eof(dev), 0);
  EXPECT_EQ(dev->klviodev_rewind(dev), 0);
  EXPECT_EQ(KLVEiodeviceMemoryLength(dev), 0u);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
}

TEST(IoDevice, MemoryReaderDeliversInPieces) {
  const char data[] = "0123456789";
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(KLVEiodeviceOpenMemory(data, 10, 1, &dev), 0);
  char buf[4];
  const char *expect[] = {"0123", "4567", "89"};
  for (const char *e : expect) {
    size_t n = dev->klviodev_read(buf, 4, dev);
    EXPECT_EQ(std::string(buf, n), e);
  }
  EXPECT_EQ(dev->klviodev_read(buf, 4, dev), 0u);
  EXPECT_EQ(dev->klviodev_eof(dev), 1);
  EXPECT_EQ(KLVEiodeviceMemoryLength(dev), 10u);
  EXPECT_EQ(KLVEiodeviceMemoryData(dev), (const void *)data);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
}

TEST(IoDevice, StreamAndFileKinds) {
  char tmpl[] = "/tmp/klviodevXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(KLVEiodeviceOpenFile(tmpl, 2, &dev), 0);
  EXPECT_EQ(KLVEiodeviceMemoryData(dev), nullptr);
  EXPECT_EQ(KLVEiodeviceMemoryLength(dev), 0u);
  EXPECT_EQ(dev->klviodev_puts("ab", dev) >= 0, true);
  EXPECT_EQ(dev->klviodev_putc('c', dev), 1);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);  // closes the file
  ASSERT_EQ(KLVEiodeviceOpenFile(tmpl, 1, &dev), 0);
  EXPECT_EQ(dev->klviodev_putc, nullptr);  // a reading device cannot write
  EXPECT_EQ(dev->klviodev_puts, nullptr);
  EXPECT_EQ(dev->klviodev_write, nullptr);
  char buf[8];
  EXPECT_EQ(dev->klviodev_read(buf, 8, dev), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);

  FILE *f = fopen(tmpl, "a");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(KLVEiodeviceOpenStream(f, 2, &dev), 0);
  EXPECT_EQ(dev->klviodev_write("de", 2, dev), 2u);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
  EXPECT_GE(fputs("f", f), 0);  // the caller's stream stays open
  fclose(f);
  EXPECT_EQ(read_file(tmpl), "abcdef");
  unlink(tmpl);
}

TEST(IoDevice, CallerBuiltDevicesAreNotTouched) {
  recorder r{};
  KLVIODEVICE *dev = &r.dev;
  EXPECT_EQ(KLVEiodeviceMemoryLength(dev), 0u);
  EXPECT_EQ(KLVEiodeviceMemoryData(dev), nullptr);
  EXPECT_EQ(KLVEiodeviceClose(&dev), 0);
  EXPECT_EQ(dev, &r.dev);  // not ours to free
}

TEST(BzFile, CharacterAndLineFunctions) {
  char tmpl[] = "/tmp/klvbzfXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  bzfile *h = bzfile_open(mem_default, tmpl, "w");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bzfile_putc(h, 'a'), 'a');
  EXPECT_EQ(bzfile_puts(h, "bc\nsecond line\n"), 15);
  EXPECT_EQ(bzfile_puts(h, ""), 0);
  EXPECT_EQ(bzfile_eof(h), 1);     // a writing handle
  EXPECT_EQ(bzfile_getc(h), -1);   // sequence error
  EXPECT_EQ(bzfile_close_status(h), 0);
  h = bzfile_open(mem_default, tmpl, "r");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bzfile_putc(h, 'x'), -1);
  EXPECT_EQ(bzfile_getc(h), 'a');
  char line[32];
  EXPECT_STREQ(bzfile_gets(h, line, sizeof line), "bc\n");
  EXPECT_STREQ(bzfile_gets(h, line, 7), "second");
  EXPECT_STREQ(bzfile_gets(h, line, 1), "");
  EXPECT_STREQ(bzfile_gets(h, line, sizeof line), " line\n");
  EXPECT_EQ(bzfile_getc(h), -1);
  EXPECT_EQ(bzfile_eof(h), 1);
  EXPECT_EQ(bzfile_close_status(h), 0);
  EXPECT_EQ(bzfile_close_status(nullptr), 0);
  EXPECT_EQ(bzfile_eof(nullptr), 1);
  EXPECT_EQ(bzfile_putc(nullptr, 'a'), -1);
  unlink(tmpl);
}

}  // namespace
