// Compressing channel device over a caller's I/O device, shared by the gzip
// (deflate) and bzip2 forms.  Bytes are staged in a buffer; whenever it is
// full (and at flush and close) they are compressed into an output buffer
// whose contents go to the device's write operation.  The compressor is given
// by a traits type:
//   stream                      the library's stream record
//   run_ok, finish_more, finish_done   answers of the compress call
//   init(stream&, mem_allocator*) -> library answer, 0 on success
//   compress(stream&, bool finish) -> library answer
//   end(stream&) -> library answer, 0 on success
//   set_input(stream&, unsigned char*, size_t), input_left(stream&)
//   set_output(stream&, unsigned char*, size_t), output_left(stream&)
#pragma once
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"

template <class Traits> struct devstream_chan {
  chan_file base;
  KLVIODEVICE *dev;
  typename Traits::stream strm;
  unsigned char *stage;
  unsigned char *out;
  uint32_t staged;
  int64_t bufsize;
  int writing;
  int error;  // library answer or -1; 0 while healthy
  int inited;
  mem_allocator *alloc;
};

template <class Traits> struct devstream {
  using rec = devstream_chan<Traits>;
  static rec *of(chan_file *ch) { return reinterpret_cast<rec *>(ch); }

  // One compress step over the staged bytes.  Returns 0 or -1.
  static int step(rec *c, bool finish) {
    if (c->staged == 0 && !finish) return 0;  // nothing to compress
    size_t staged = c->staged;
    Traits::set_input(c->strm, c->stage, staged);
    for (;;) {
      Traits::set_output(c->strm, c->out, (size_t)c->bufsize);
      int r = Traits::compress(c->strm, finish);
      bool last;
      if (!finish) {
        if (r != Traits::run_ok) {
          c->error = r;
          return -1;
        }
        last = Traits::output_left(c->strm) != 0;
      } else {
        if (r == Traits::finish_done) {
          last = true;
        } else if (r == Traits::finish_more) {
          last = false;
        } else {
          c->error = r;
          return -1;
        }
      }
      size_t produced = (size_t)c->bufsize - Traits::output_left(c->strm);
      if (last && staged > 0 && Traits::input_left(c->strm) == staged) {
        c->error = -1;
        return -1;
      }
      size_t done = 0;
      while (done < produced) {
        size_t n = c->dev->klviodev_write ? c->dev->klviodev_write(c->out + done, produced - done, c->dev) : 0;
        if (n == 0 || n > produced - done) {
          c->error = -1;
          return -1;
        }
        done += n;
      }
      if (last) break;
    }
    size_t left = Traits::input_left(c->strm);
    if (left > 0) std::memmove(c->stage, c->stage + (staged - left), left);
    c->staged = (uint32_t)left;
    return 0;
  }

  // Appends bytes to the staging buffer, compressing whenever it is full.
  static bool append(rec *c, const unsigned char *p, size_t n) {
    while (n > 0) {
      size_t room = (size_t)c->bufsize - c->staged;
      size_t k = n < room ? n : room;
      std::memcpy(c->stage + c->staged, p, k);
      c->staged += (uint32_t)k;
      p += k;
      n -= k;
      if ((int64_t)c->staged == c->bufsize && step(c, false) != 0) return false;
    }
    return true;
  }

  static int eof(chan_file *ch) {
    rec *c = of(ch);
    return (c->error != 0 || !c->writing) ? 1 : 0;
  }
  static int error(chan_file *ch) { return of(ch)->error != 0 ? 1 : 0; }
  static int putc(int ch_, chan_file *ch) {
    rec *c = of(ch);
    if (c->error) return -1;
    unsigned char b = (unsigned char)ch_;
    return append(c, &b, 1) ? (int)b : -1;
  }
  static int puts(const char *s, chan_file *ch) {
    rec *c = of(ch);
    if (c->error) return -1;
    size_t n = std::strlen(s);
    if (n == 0) return 1;
    return append(c, (const unsigned char *)s, n) ? 1 : -1;
  }
  static size_t write(const void *buf, size_t n, chan_file *ch) {
    rec *c = of(ch);
    if (c->error || n == 0) return 0;
    return append(c, (const unsigned char *)buf, n) ? n : 0;
  }
  static int flush(chan_file *ch) {
    rec *c = of(ch);
    if (c->error) return -1;
    if (!c->writing) return 0;
    return step(c, false);
  }
  static int rewind(chan_file *ch) {
    rec *c = of(ch);
    if (c->error || !c->writing) return -1;
    int r = c->dev->klviodev_rewind ? c->dev->klviodev_rewind(c->dev) : -1;
    if (c->inited) Traits::end(c->strm);
    c->inited = 0;
    c->staged = 0;
    if (r != 0) {
      c->error = r;
      return -1;
    }
    c->error = 0;
    int s = Traits::init(c->strm, c->alloc);
    if (s != 0) {
      c->error = s;
      return -1;
    }
    c->inited = 1;
    return 0;
  }
  static int close(mem_allocator *a, chan_file **holder) {
    rec *c = of(*holder);
    *holder = nullptr;
    int finish_failed = 0;
    if (c->writing) {
      if (c->error)
        finish_failed = 1;
      else if (c->inited && step(c, true) != 0)
        finish_failed = 1;
    }
    int end_failed = 0;
    if (c->inited && Traits::end(c->strm) != 0) end_failed = 1;
    c->inited = 0;
    chan_file *base = &c->base;
    chan_device_free(a, &base);
    return (finish_failed || end_failed) ? -1 : 0;
  }

  static constexpr chan_device_ops ops = {eof, error, rewind, flush, close,
                                          putc, puts, nullptr, write};

  // Opener: buffer size, device, writing flag, compressor start.
  static int open(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                  int64_t buffer_size, int writing, int compression) {
    *out = nullptr;
    if (buffer_size <= 0 || buffer_size > 2100000000) return KLVERR_BAD_ARGUMENT;
    if (!dev) return KLVERR_NULL_POINTER;
    if (!writing) return KLVERR_UNSUPPORTED_OPERATION;
    uint64_t size = 0;
    if (!mem_size_add(&size, {{sizeof(rec), 1}, {1, buffer_size}, {1, buffer_size}}))
      return KLVERR_NO_MEMORY;
    chan_file *ch = nullptr;
    int st = chan_device_alloc(a, (size_t)size, io_size, &ch);
    if (st) return st;
    rec *c = of(ch);
    c->stage = (unsigned char *)c + mem_round16(sizeof(rec));
    c->out = c->stage + mem_round16((uint64_t)buffer_size);
    c->bufsize = buffer_size;
    c->dev = dev;
    c->writing = 1;
    c->alloc = a;
    if (Traits::init(c->strm, a) != 0) {
      chan_device_free(a, &ch);
      return KLVERR_FAIL_OPEN_WRITE;
    }
    c->inited = 1;
    ch->ops = ops;
    ch->source = CHAN_SRC_DEVICE;
    ch->compression = compression;
    *out = ch;
    return 0;
  }
};

// Allocation hooks of the compression libraries through an allocator object.
inline void *devstream_alloc(void *opaque, size_t items, size_t size) {
  if (size != 0 && items > SIZE_MAX / size) return nullptr;
  size_t n = items * size;
  return mem_alloc((mem_allocator *)opaque, n ? n : 1);
}
inline void devstream_free(void *opaque, void *p) { mem_free((mem_allocator *)opaque, p); }
