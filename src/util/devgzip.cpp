// Gzip device of file channels through zlib: a path (gz file functions, read
// and write), a memory block (inflate, read) and a caller's I/O device
// (deflate, write).
#include <zlib.h>

#include <climits>
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"
#include "util/devstream.h"

namespace {

const unsigned char gzip_signature[2] = {0x1f, 0x8b};

// ---------------------------------------------------------------------------
// Path

struct gz_path_chan {
  chan_file base;
  gzFile gz;
};

gzFile gzof(chan_file *ch) { return reinterpret_cast<gz_path_chan *>(ch)->gz; }

int gzp_eof(chan_file *ch) { return gzeof(gzof(ch)); }
int gzp_error(chan_file *ch) {
  int errnum = 0;
  gzerror(gzof(ch), &errnum);
  return errnum == Z_STREAM_END ? 0 : errnum;
}
int gzp_rewind(chan_file *ch) { return gzrewind(gzof(ch)); }
int gzp_flush(chan_file *ch) { return gzflush(gzof(ch), Z_SYNC_FLUSH); }
int gzp_close(mem_allocator *a, chan_file **holder) {
  int r = gzclose(gzof(*holder)) != Z_OK ? KLVERR_FILE_IO : 0;
  chan_device_free(a, holder);
  return r;
}
int gzp_putc(int c, chan_file *ch) { return gzputc(gzof(ch), c); }
int gzp_puts(const char *s, chan_file *ch) { return gzputs(gzof(ch), s); }
size_t gzp_read(void *buf, size_t n, chan_file *ch) {
  if (n > INT_MAX) n = INT_MAX;
  int r = gzread(gzof(ch), buf, (unsigned)n);
  return r > 0 ? (size_t)r : 0;
}
size_t gzp_write(const void *buf, size_t n, chan_file *ch) {
  size_t done = 0;
  while (done < n) {
    size_t k = n - done;
    if (k > (size_t)INT_MAX) k = (size_t)INT_MAX;
    int r = gzwrite(gzof(ch), (const char *)buf + done, (unsigned)k);
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done;
}
const chan_device_ops gz_path_ops = {gzp_eof,  gzp_error, gzp_rewind, gzp_flush, gzp_close,
                                     gzp_putc, gzp_puts,  gzp_read,   gzp_write};

// ---------------------------------------------------------------------------
// Memory block

struct gz_memory_chan {
  chan_file base;
  z_stream strm;
  int status;
  const unsigned char *mem;
  uint64_t len;
  int wbits;
  mem_allocator *alloc;
};

gz_memory_chan *gzm(chan_file *ch) { return reinterpret_cast<gz_memory_chan *>(ch); }

int gzm_init(gz_memory_chan *c, int wbits) {
  std::memset(&c->strm, 0, sizeof(c->strm));
  c->strm.zalloc = [](voidpf o, uInt items, uInt size) -> voidpf {
    return devstream_alloc(o, items, size);
  };
  c->strm.zfree = [](voidpf o, voidpf p) { devstream_free(o, p); };
  c->strm.opaque = c->alloc;
  c->strm.next_in = const_cast<Bytef *>(c->mem);
  c->strm.avail_in = (uInt)c->len;
  return inflateInit2(&c->strm, wbits);
}

// Raw deflate data carry no header by which they could be told from other
// bytes: the block is taken for raw deflate only when it inflates to a
// complete stream.
bool raw_deflate_complete(gz_memory_chan *c) {
  if (gzm_init(c, -15) != Z_OK) return false;
  unsigned char scratch[4096];
  int r;
  do {
    c->strm.next_out = scratch;
    c->strm.avail_out = sizeof scratch;
    r = inflate(&c->strm, Z_NO_FLUSH);
  } while (r == Z_OK);
  inflateEnd(&c->strm);
  return r == Z_STREAM_END;
}

size_t gzm_step(gz_memory_chan *c, void *buf, size_t n) {
  if (n > UINT_MAX) n = UINT_MAX;
  c->strm.next_out = (Bytef *)buf;
  c->strm.avail_out = (uInt)n;
  int r = inflate(&c->strm, Z_SYNC_FLUSH);
  c->status = r == Z_NEED_DICT ? Z_DATA_ERROR : r;
  if (r == Z_OK || r == Z_STREAM_END) return n - c->strm.avail_out;
  return 0;
}

int gzm_eof(chan_file *ch) { return gzm(ch)->status == Z_STREAM_END; }
int gzm_error(chan_file *ch) {
  int s = gzm(ch)->status;
  return s != Z_OK && s != Z_STREAM_END;
}
int gzm_rewind(chan_file *ch) {
  gz_memory_chan *c = gzm(ch);
  if (inflateEnd(&c->strm) != Z_OK) return 1;
  if (gzm_init(c, c->wbits) != Z_OK) return 1;
  ch->io_pos = ch->io_end = 0;
  return 0;
}
int gzm_close(mem_allocator *a, chan_file **holder) {
  int r = inflateEnd(&gzm(*holder)->strm) != Z_OK ? 1 : 0;
  chan_device_free(a, holder);
  return r;
}
size_t gzm_read(void *buf, size_t n, chan_file *ch) { return gzm_step(gzm(ch), buf, n); }
const chan_device_ops gz_memory_ops = {gzm_eof, gzm_error, gzm_rewind, nullptr, gzm_close,
                                       nullptr, nullptr,   gzm_read,   nullptr};

// ---------------------------------------------------------------------------
// Caller's device (deflate with a gzip header and trailer)

struct deflate_traits {
  using stream = z_stream;
  static constexpr int run_ok = Z_OK;
  static constexpr int finish_more = Z_OK;
  static constexpr int finish_done = Z_STREAM_END;
  static int init(z_stream &s, mem_allocator *a) {
    std::memset(&s, 0, sizeof(s));
    s.zalloc = [](voidpf o, uInt items, uInt size) -> voidpf {
      return devstream_alloc(o, items, size);
    };
    s.zfree = [](voidpf o, voidpf p) { devstream_free(o, p); };
    s.opaque = a;
    return deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  }
  static int compress(z_stream &s, bool finish) { return deflate(&s, finish ? Z_FINISH : Z_NO_FLUSH); }
  static int end(z_stream &s) {
    int r = deflateEnd(&s);
    return (r == Z_OK || r == Z_DATA_ERROR) ? 0 : r;  // Z_DATA_ERROR: freed before the end
  }
  static void set_input(z_stream &s, unsigned char *p, size_t n) {
    s.next_in = p;
    s.avail_in = (uInt)n;
  }
  static size_t input_left(z_stream &s) { return s.avail_in; }
  static void set_output(z_stream &s, unsigned char *p, size_t n) {
    s.next_out = p;
    s.avail_out = (uInt)n;
  }
  static size_t output_left(z_stream &s) { return s.avail_out; }
};

}  // namespace

int chan_gz_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                      chan_file **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  int fail = reading ? KLVERR_FAIL_OPEN_READ : KLVERR_FAIL_OPEN_WRITE;
  if (!path || !mode) return fail;
  chan_file *ch = nullptr;
  int st = chan_device_alloc(a, sizeof(gz_path_chan), io_size, &ch);
  if (st) return st;
  size_t n = std::strlen(path);
  char *name = (char *)mem_alloc(a, n + 4);
  if (!name) {
    chan_device_free(a, &ch);
    return KLVERR_NO_MEMORY;
  }
  static const char *const endings[] = {"", ".gz", ".GZ", ".z", ".Z"};
  gzFile gz = nullptr;
  for (const char *e : endings) {
    std::memcpy(name, path, n);
    std::memcpy(name + n, e, std::strlen(e) + 1);
    gz = gzopen(name, mode);
    if (gz) break;
  }
  if (!gz) {
    mem_free(a, name);
    chan_device_free(a, &ch);
    return fail;
  }
  reinterpret_cast<gz_path_chan *>(ch)->gz = gz;
  ch->ops = gz_path_ops;
  ch->source = CHAN_SRC_PATH;
  ch->compression = CHAN_COMP_GZIP;
  if (reading) {
    size_t got = gzp_read(ch->io, (size_t)ch->io_size, ch);
    ch->io_pos = 0;
    ch->io_end = (int64_t)got;
    if (gzp_error(ch) != 0) {
      gzclose(gz);
      chan_device_free(a, &ch);
      // A damaged gzip stream is an input error, not a file of another kind.
      bool damaged = chan_file_has_signature(name, gzip_signature, 2);
      mem_free(a, name);
      return damaged ? KLVERR_FILE_IO : KLVERR_FAIL_OPEN_READ;
    }
  }
  mem_free(a, name);
  *out = ch;
  return 0;
}

int chan_gz_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                        chan_file **out) {
  *out = nullptr;
  if (len > 4294967295ULL) return KLVERR_OVERFLOW;
  if (!mem && len > 0) return KLVERR_NULL_POINTER;
  static const unsigned char empty[1] = {0};
  chan_file *ch = nullptr;
  int st = chan_device_alloc(a, sizeof(gz_memory_chan), io_size, &ch);
  if (st) return st;
  gz_memory_chan *c = gzm(ch);
  c->mem = mem ? (const unsigned char *)mem : empty;
  c->len = len;
  c->alloc = a;
  ch->ops = gz_memory_ops;
  ch->source = CHAN_SRC_MEMORY;
  ch->compression = CHAN_COMP_GZIP;
  static const int wbits[] = {47, 0, -15};
  for (int w : wbits) {
    if (w < 0 && !raw_deflate_complete(c)) continue;
    if (gzm_init(c, w) != Z_OK) continue;
    size_t got = gzm_step(c, ch->io, (size_t)ch->io_size);
    if (c->status == Z_OK || c->status == Z_STREAM_END) {
      c->wbits = w;
      ch->io_pos = 0;
      ch->io_end = (int64_t)got;
      *out = ch;
      return 0;
    }
    inflateEnd(&c->strm);
  }
  chan_device_free(a, &ch);
  return chan_block_has_signature(mem, len, gzip_signature, 2) ? KLVERR_FILE_IO
                                                               : KLVERR_FAIL_OPEN_READ;
}

int chan_gz_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                        int64_t buffer_size, int writing) {
  return devstream<deflate_traits>::open(a, dev, io_size, out, buffer_size, writing,
                                         CHAN_COMP_GZIP);
}
