// Bzip2 device of file channels through libbz2: a path (a bzip2 file handle
// of our own over bzip2's stdio interface, read and write), a memory block
// (decompression, read) and a caller's I/O device (compression, write).
#include <bzlib.h>

#include <climits>
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"
#include "util/devstream.h"

// ---------------------------------------------------------------------------
// bzip2 file handle

struct bzfile {
  mem_allocator *alloc;
  FILE *fp;
  BZFILE *b;
  int writing;
  int last;             // last bzip2 answer (BZ_OK, BZ_STREAM_END or an error)
  int small;
  int write_failed;      // a write failed: the stream cannot be finished
  int rstate;            // reading: BZ_OK, BZ_STREAM_END or the error that ended it
  int64_t streams_done;  // complete streams read so far
  int64_t stream_bytes;  // bytes delivered from the current stream
  char unused[BZ_MAX_UNUSED];
};

static constexpr int BZFILE_PIECE = 16777216;

bzfile *bzfile_open(mem_allocator *a, const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  bool writing = false, small = false;
  int block = 9;
  for (const char *m = mode; *m; m++) {
    if (*m == 'w') writing = true;
    else if (*m == 's') small = true;
    else if (*m >= '1' && *m <= '9') block = *m - '0';
  }
  FILE *fp = fopen(path, writing ? "wb" : "rb");
  if (!fp) return nullptr;
  auto *h = (bzfile *)mem_calloc(a, 1, sizeof(bzfile));
  if (!h) {
    fclose(fp);
    return nullptr;
  }
  h->alloc = a;
  h->fp = fp;
  h->writing = writing ? 1 : 0;
  h->small = small ? 1 : 0;
  int e = BZ_OK;
  h->b = writing ? BZ2_bzWriteOpen(&e, fp, block, 0, 0)
                 : BZ2_bzReadOpen(&e, fp, 0, h->small, nullptr, 0);
  if (e != BZ_OK || !h->b) {
    if (h->b) {
      if (writing) BZ2_bzWriteClose(&e, h->b, 1, nullptr, nullptr);
      else BZ2_bzReadClose(&e, h->b);
    }
    fclose(fp);
    mem_free(a, h);
    return nullptr;
  }
  h->last = BZ_OK;
  return h;
}

int bzfile_close_status(bzfile *h) {
  if (!h) return 0;
  int r = 0, e = BZ_OK;
  if (h->writing) {
    if (ferror(h->fp)) {
      h->last = BZ_IO_ERROR;
      BZ2_bzWriteClose(&e, h->b, 1, nullptr, nullptr);
      r = -1;
    } else if (h->write_failed) {
      // An earlier failure: the stream cannot be finished soundly.
      BZ2_bzWriteClose(&e, h->b, 1, nullptr, nullptr);
      r = -1;
    } else {
      BZ2_bzWriteClose(&e, h->b, 0, nullptr, nullptr);  // finishes and flushes
      if (e != BZ_OK) {
        h->last = BZ_IO_ERROR;
        r = -1;
      } else if (fflush(h->fp) != 0 || ferror(h->fp)) {
        h->last = BZ_IO_ERROR;
        r = -1;
      }
    }
  } else if (h->b) {
    BZ2_bzReadClose(&e, h->b);
  }
  h->b = nullptr;
  if (h->fp != stdin && h->fp != stdout && fclose(h->fp) != 0) r = -1;
  mem_free(h->alloc, h);
  return r;
}

// Ends the current stream and starts the next one when more input follows
// (files made of several concatenated bzip2 streams).  Returns true when a
// new stream was started.
static bool bzfile_next_stream(bzfile *h) {
  int e = BZ_OK;
  void *unused = nullptr;
  int nunused = 0;
  BZ2_bzReadGetUnused(&e, h->b, &unused, &nunused);
  if (e != BZ_OK || nunused < 0 || nunused > BZ_MAX_UNUSED) nunused = 0;
  if (nunused > 0) std::memmove(h->unused, unused, (size_t)nunused);
  BZ2_bzReadClose(&e, h->b);
  h->b = nullptr;
  h->streams_done++;
  h->stream_bytes = 0;
  if (nunused == 0) {
    int c = fgetc(h->fp);
    if (c == EOF) return false;
    ungetc(c, h->fp);
  }
  h->b = BZ2_bzReadOpen(&e, h->fp, 0, h->small, nunused ? h->unused : nullptr, nunused);
  if (e != BZ_OK || !h->b) {
    h->b = nullptr;
    h->rstate = e != BZ_OK ? e : BZ_MEM_ERROR;
    return false;
  }
  return true;
}

int bzfile_read(bzfile *h, void *buf, int len, int *bzstatus) {
  if (!h) return -1;
  int got = 0;
  if (h->writing) {
    h->last = BZ_SEQUENCE_ERROR;
  } else {
    while (got < len && h->rstate == BZ_OK && h->b) {
      int e = BZ_OK;
      int n = BZ2_bzRead(&e, h->b, (char *)buf + got, len - got);
      if (e == BZ_OK || e == BZ_STREAM_END) {
        if (n > 0) {
          got += n;
          h->stream_bytes += n;
        }
        if (e == BZ_STREAM_END && !bzfile_next_stream(h) && h->rstate == BZ_OK)
          h->rstate = BZ_STREAM_END;
      } else if (e == BZ_DATA_ERROR_MAGIC && h->streams_done > 0 && h->stream_bytes == 0) {
        // Bytes after the last stream that are no bzip2 stream: ignored.
        BZ2_bzReadClose(&e, h->b);
        h->b = nullptr;
        h->rstate = BZ_STREAM_END;
      } else {
        h->rstate = e;
        got = 0;
      }
    }
    h->last = h->rstate;
  }
  if (bzstatus) *bzstatus = h->last;
  return h->last < 0 ? 0 : got;
}

int bzfile_write(bzfile *h, const void *buf, int len) {
  if (!h) return -1;
  if (!h->writing) {
    h->last = BZ_SEQUENCE_ERROR;
    return -1;
  }
  if (ferror(h->fp)) {
    h->last = BZ_IO_ERROR;
    h->write_failed = 1;
    return -1;
  }
  if (len <= 0) return 0;
  int e = BZ_OK;
  BZ2_bzWrite(&e, h->b, const_cast<void *>(buf), len);
  if (e != BZ_OK) {
    h->last = e;
    h->write_failed = 1;
    return -1;
  }
  h->last = BZ_OK;
  return len;
}

int bzfile_error(bzfile *h) {
  if (!h) return BZ_PARAM_ERROR;
  if (h->writing) return h->write_failed ? (h->last < 0 ? h->last : BZ_IO_ERROR) : 0;
  return h->rstate < 0 ? h->rstate : 0;
}

int bzfile_putc(bzfile *h, int c) {
  if (!h) return -1;
  unsigned char b = (unsigned char)c;
  return bzfile_write(h, &b, 1) == 1 ? (int)b : -1;
}

int bzfile_puts(bzfile *h, const char *text) {
  if (!h || !text) return -1;
  size_t n = std::strlen(text);
  if (n == 0) return 0;
  size_t done = 0;
  while (done < n) {
    size_t k = n - done;
    if (k > (size_t)BZFILE_PIECE) k = (size_t)BZFILE_PIECE;
    if (bzfile_write(h, text + done, (int)k) != (int)k) return -1;
    done += k;
  }
  return n > (size_t)INT_MAX ? INT_MAX : (int)n;
}

int bzfile_eof(bzfile *h) {
  if (!h) return 1;
  return (h->writing || h->rstate == BZ_STREAM_END) ? 1 : 0;
}

int bzfile_getc(bzfile *h) {
  if (!h) return -1;
  if (!h->writing && h->rstate == BZ_STREAM_END) return -1;
  if (h->writing) {
    h->last = BZ_SEQUENCE_ERROR;
    return -1;
  }
  unsigned char b = 0;
  int st = 0;
  return bzfile_read(h, &b, 1, &st) == 1 ? (int)b : -1;
}

char *bzfile_gets(bzfile *h, char *buf, int size) {
  if (!h || !buf) return nullptr;
  if (size < 2) {
    if (size == 1) buf[0] = '\0';
    return buf;
  }
  int n = 0;
  while (n < size - 1) {
    int c = bzfile_getc(h);
    if (c < 0) break;
    buf[n++] = (char)c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  if (h->rstate < 0) return nullptr;
  return buf;
}

namespace {

// ---------------------------------------------------------------------------
// Path

struct bz_path_chan {
  chan_file base;
  bzfile *h;
  int status;
  char *name;
  char *mode;
};

bz_path_chan *bzp(chan_file *ch) { return reinterpret_cast<bz_path_chan *>(ch); }

int bzp_eof(chan_file *ch) { return bzp(ch)->status == BZ_STREAM_END; }
int bzp_error(chan_file *ch) { return bzfile_error(bzp(ch)->h); }
int bzp_rewind(chan_file *ch) {
  bz_path_chan *c = bzp(ch);
  int r = bzfile_close_status(c->h);
  c->h = nullptr;
  if (r != 0) return 1;
  c->status = 0;
  c->h = bzfile_open(ch->alloc, c->name, c->mode);
  if (!c->h) return 1;
  if (c->mode[0] == 'r') {
    ch->io_pos = ch->io_end = 0;
    if (bzfile_error(c->h) != 0) return 1;
  }
  return 0;
}
int bzp_flush(chan_file *ch) {
  bz_path_chan *c = bzp(ch);
  if (!c->h) return -1;
  return c->h->writing ? (fflush(c->h->fp) == 0 ? 0 : -1) : 0;
}
int bzp_close(mem_allocator *a, chan_file **holder) {
  bz_path_chan *c = bzp(*holder);
  int r = (c->h && bzfile_close_status(c->h) != 0) ? KLVERR_FILE_IO : 0;
  c->h = nullptr;
  mem_free_and_null(a, c->name);
  mem_free_and_null(a, c->mode);
  chan_device_free(a, holder);
  return r;
}
int bzp_putc(int ch_, chan_file *ch) { return bzfile_putc(bzp(ch)->h, ch_); }
int bzp_puts(const char *s, chan_file *ch) { return bzfile_puts(bzp(ch)->h, s); }
size_t bzp_read(void *buf, size_t n, chan_file *ch) {
  bz_path_chan *c = bzp(ch);
  if (c->status == BZ_STREAM_END || !c->h) return 0;
  if (n > (size_t)INT_MAX) n = (size_t)INT_MAX;
  int r = bzfile_read(c->h, buf, (int)n, &c->status);
  return r > 0 ? (size_t)r : 0;
}
size_t bzp_write(const void *buf, size_t n, chan_file *ch) {
  bz_path_chan *c = bzp(ch);
  size_t done = 0;
  while (done < n) {
    size_t k = n - done;
    if (k > (size_t)BZFILE_PIECE) k = (size_t)BZFILE_PIECE;
    if (bzfile_write(c->h, (const char *)buf + done, (int)k) != (int)k) break;
    done += k;
  }
  return done;
}
const chan_device_ops bz_path_ops = {bzp_eof,  bzp_error, bzp_rewind, bzp_flush, bzp_close,
                                     bzp_putc, bzp_puts,  bzp_read,   bzp_write};

// ---------------------------------------------------------------------------
// Memory block

struct bz_memory_chan {
  chan_file base;
  bz_stream strm;
  int status;
  const char *mem;
  uint64_t len;
  mem_allocator *alloc;
};

bz_memory_chan *bzm(chan_file *ch) { return reinterpret_cast<bz_memory_chan *>(ch); }

int bzm_init(bz_memory_chan *c) {
  std::memset(&c->strm, 0, sizeof(c->strm));
  c->strm.bzalloc = [](void *o, int items, int size) -> void * {
    if (items < 0 || size < 0) return nullptr;
    return devstream_alloc(o, (size_t)items, (size_t)size);
  };
  c->strm.bzfree = [](void *o, void *p) { devstream_free(o, p); };
  c->strm.opaque = c->alloc;
  int r = BZ2_bzDecompressInit(&c->strm, 0, 0);
  c->strm.next_in = const_cast<char *>(c->mem);
  c->strm.avail_in = (unsigned)c->len;
  return r;
}

size_t bzm_step(bz_memory_chan *c, void *buf, size_t n) {
  if (c->status == BZ_STREAM_END) return 0;  // bzip2 refuses calls after the end
  if (n > UINT_MAX) n = UINT_MAX;
  c->strm.next_out = (char *)buf;
  c->strm.avail_out = (unsigned)n;
  int r = BZ2_bzDecompress(&c->strm);
  size_t got = n - c->strm.avail_out;
  // No input left and nothing made, yet the stream has not ended: the block
  // ends inside the compressed stream.
  if (r == BZ_OK && got == 0 && c->strm.avail_in == 0 && n > 0) r = BZ_UNEXPECTED_EOF;
  c->status = r;
  return (r == BZ_OK || r == BZ_STREAM_END) ? got : 0;
}

int bzm_eof(chan_file *ch) { return bzm(ch)->status == BZ_STREAM_END; }
int bzm_error(chan_file *ch) {
  int s = bzm(ch)->status;
  return s != BZ_OK && s != BZ_STREAM_END;
}
int bzm_rewind(chan_file *ch) {
  bz_memory_chan *c = bzm(ch);
  if (BZ2_bzDecompressEnd(&c->strm) != BZ_OK) return 1;
  if (bzm_init(c) != BZ_OK) return 1;
  ch->io_pos = ch->io_end = 0;
  if (c->status == BZ_STREAM_END) c->status = BZ_OK;  // the new stream has not ended
  if (c->status != BZ_OK) {
    BZ2_bzDecompressEnd(&c->strm);
    BZ2_bzDecompressInit(&c->strm, 0, 0);
    return 1;
  }
  return 0;
}
int bzm_close(mem_allocator *a, chan_file **holder) {
  int r = BZ2_bzDecompressEnd(&bzm(*holder)->strm) != BZ_OK ? 1 : 0;
  chan_device_free(a, holder);
  return r;
}
size_t bzm_read(void *buf, size_t n, chan_file *ch) { return bzm_step(bzm(ch), buf, n); }
const chan_device_ops bz_memory_ops = {bzm_eof, bzm_error, bzm_rewind, nullptr, bzm_close,
                                       nullptr, nullptr,   bzm_read,   nullptr};

// ---------------------------------------------------------------------------
// Caller's device

struct bzcompress_traits {
  using stream = bz_stream;
  static constexpr int run_ok = BZ_RUN_OK;
  static constexpr int finish_more = BZ_FINISH_OK;
  static constexpr int finish_done = BZ_STREAM_END;
  static int init(bz_stream &s, mem_allocator *a) {
    std::memset(&s, 0, sizeof(s));
    s.bzalloc = [](void *o, int items, int size) -> void * {
      if (items < 0 || size < 0) return nullptr;
      return devstream_alloc(o, (size_t)items, (size_t)size);
    };
    s.bzfree = [](void *o, void *p) { devstream_free(o, p); };
    s.opaque = a;
    return BZ2_bzCompressInit(&s, 5, 0, 0);
  }
  static int compress(bz_stream &s, bool finish) {
    return BZ2_bzCompress(&s, finish ? BZ_FINISH : BZ_RUN);
  }
  static int end(bz_stream &s) { return BZ2_bzCompressEnd(&s); }
  static void set_input(bz_stream &s, unsigned char *p, size_t n) {
    s.next_in = (char *)p;
    s.avail_in = (unsigned)n;
  }
  static size_t input_left(bz_stream &s) { return s.avail_in; }
  static void set_output(bz_stream &s, unsigned char *p, size_t n) {
    s.next_out = (char *)p;
    s.avail_out = (unsigned)n;
  }
  static size_t output_left(bz_stream &s) { return s.avail_out; }
};

// "BZh" and a block size digit.
bool bz_block_signature(const void *mem, uint64_t len) {
  static const unsigned char sig[3] = {'B', 'Z', 'h'};
  return chan_block_has_signature(mem, len, sig, 3) && ((const unsigned char *)mem)[3] >= '1' &&
         ((const unsigned char *)mem)[3] <= '9';
}
bool bz_signature(const char *path) {
  unsigned char buf[4];
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  bool ok = fread(buf, 1, 4, f) == 4;
  fclose(f);
  return ok && bz_block_signature(buf, 4);
}

char *copy_text(mem_allocator *a, const char *s) {
  size_t n = std::strlen(s);
  char *p = (char *)mem_alloc(a, n + 1);
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

}  // namespace

int chan_bz_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                      chan_file **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  int fail = reading ? KLVERR_FAIL_OPEN_READ : KLVERR_FAIL_OPEN_WRITE;
  if (!path || !mode) return fail;
  chan_file *ch = nullptr;
  int st = chan_device_alloc(a, sizeof(bz_path_chan), io_size, &ch);
  if (st) return st;
  bz_path_chan *c = bzp(ch);
  size_t n = std::strlen(path);
  c->name = (char *)mem_alloc(a, n + 5);
  c->mode = copy_text(a, mode);
  ch->ops = bz_path_ops;
  ch->source = CHAN_SRC_PATH;
  ch->compression = CHAN_COMP_BZIP2;
  if (!c->name || !c->mode) {
    bzp_close(a, &ch);
    return KLVERR_NO_MEMORY;
  }
  static const char *const endings[] = {"", ".bz2", ".BZ2"};
  for (const char *e : endings) {
    std::memcpy(c->name, path, n);
    std::memcpy(c->name + n, e, std::strlen(e) + 1);
    c->h = bzfile_open(a, c->name, mode);
    if (c->h) break;
  }
  if (!c->h) {
    bzp_close(a, &ch);
    return fail;
  }
  if (reading) {
    c->status = 0;
    size_t got = bzp_read(ch->io, (size_t)ch->io_size, ch);
    ch->io_pos = 0;
    ch->io_end = (int64_t)got;
    if (bzfile_error(c->h) != 0) {
      // A damaged bzip2 stream is an input error, not a file of another kind.
      int code = bz_signature(c->name) ? KLVERR_FILE_IO : KLVERR_FAIL_OPEN_READ;
      bzp_close(a, &ch);
      return code;
    }
  }
  *out = ch;
  return 0;
}

int chan_bz_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                        chan_file **out) {
  *out = nullptr;
  if (len > 4294967295ULL) return KLVERR_OVERFLOW;
  if (!mem && len > 0) return KLVERR_NULL_POINTER;
  static const char empty[1] = {0};
  chan_file *ch = nullptr;
  int st = chan_device_alloc(a, sizeof(bz_memory_chan), io_size, &ch);
  if (st) return st;
  bz_memory_chan *c = bzm(ch);
  c->mem = mem ? (const char *)mem : empty;
  c->len = len;
  c->alloc = a;
  int r = bzm_init(c);
  if (r != BZ_OK) {
    chan_device_free(a, &ch);
    return r == BZ_MEM_ERROR ? KLVERR_NO_MEMORY : KLVERR_FAIL_OPEN_READ;
  }
  ch->ops = bz_memory_ops;
  ch->source = CHAN_SRC_MEMORY;
  ch->compression = CHAN_COMP_BZIP2;
  size_t got = bzm_step(c, ch->io, (size_t)ch->io_size);
  if (c->status != BZ_OK && c->status != BZ_STREAM_END) {
    int s = c->status;
    BZ2_bzDecompressEnd(&c->strm);
    chan_device_free(a, &ch);
    if (s == BZ_MEM_ERROR) return KLVERR_NO_MEMORY;
    return bz_block_signature(mem, len) ? KLVERR_FILE_IO : KLVERR_FAIL_OPEN_READ;
  }
  ch->io_pos = 0;
  ch->io_end = (int64_t)got;
  *out = ch;
  return 0;
}

int chan_bz_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                        int64_t buffer_size, int writing) {
  return devstream<bzcompress_traits>::open(a, dev, io_size, out, buffer_size, writing,
                                            CHAN_COMP_BZIP2);
}
