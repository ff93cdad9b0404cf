// Plain (uncompressed) device of file channels: a path, a caller's C stream,
// a caller's memory block, a caller's text function or a caller's I/O device.
#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"

namespace {

struct plain_stream_chan {
  chan_file base;
  FILE *fp;
  int owns;  // opened by path: closed with the channel
};

struct plain_memory_chan {
  chan_file base;
  const unsigned char *mem;
  uint64_t pos;
  uint64_t len;
};

struct plain_function_chan {
  chan_file base;
  chan_text_fn fn;
  void *handle;
};

struct plain_device_chan {
  chan_file base;
  KLVIODEVICE *dev;
};

template <class T> T *as(chan_file *ch) { return reinterpret_cast<T *>(ch); }

// C stream (path or caller's stream).
int stream_eof(chan_file *ch) { return feof(as<plain_stream_chan>(ch)->fp); }
int stream_error(chan_file *ch) { return ferror(as<plain_stream_chan>(ch)->fp); }
int stream_rewind(chan_file *ch) {
  rewind(as<plain_stream_chan>(ch)->fp);
  return 0;
}
int stream_flush(chan_file *ch) { return fflush(as<plain_stream_chan>(ch)->fp); }
int stream_close(mem_allocator *a, chan_file **holder) {
  auto *c = as<plain_stream_chan>(*holder);
  int r = 0;
  if (c->owns && fclose(c->fp) != 0) r = KLVERR_FILE_IO;
  chan_device_free(a, holder);
  return r;
}
int stream_putc(int c, chan_file *ch) { return fputc(c, as<plain_stream_chan>(ch)->fp); }
int stream_puts(const char *s, chan_file *ch) { return fputs(s, as<plain_stream_chan>(ch)->fp); }
size_t stream_read(void *buf, size_t n, chan_file *ch) {
  return fread(buf, 1, n, as<plain_stream_chan>(ch)->fp);
}
size_t stream_write(const void *buf, size_t n, chan_file *ch) {
  return fwrite(buf, 1, n, as<plain_stream_chan>(ch)->fp);
}
const chan_device_ops stream_ops = {stream_eof,  stream_error, stream_rewind,
                                    stream_flush, stream_close, stream_putc,
                                    stream_puts, stream_read,  stream_write};

// Memory block.
int memory_eof(chan_file *ch) {
  auto *c = as<plain_memory_chan>(ch);
  return c->pos >= c->len;
}
int memory_error(chan_file *) { return 0; }
int memory_rewind(chan_file *ch) {
  as<plain_memory_chan>(ch)->pos = 0;
  return 0;
}
int memory_close(mem_allocator *a, chan_file **holder) {
  chan_device_free(a, holder);
  return 0;
}
size_t memory_read(void *buf, size_t n, chan_file *ch) {
  auto *c = as<plain_memory_chan>(ch);
  uint64_t left = c->len > c->pos ? c->len - c->pos : 0;
  if ((uint64_t)n > left) n = (size_t)left;
  if (n) std::memcpy(buf, c->mem + c->pos, n);
  c->pos += n;
  return n;
}
const chan_device_ops memory_ops = {memory_eof, memory_error, memory_rewind, nullptr, memory_close,
                                    nullptr,    nullptr,      memory_read,   nullptr};

// Caller's text function.
int function_flush(chan_file *) { return 0; }
int function_close(mem_allocator *a, chan_file **holder) {
  chan_device_free(a, holder);
  return 0;
}
int function_puts(const char *s, chan_file *ch) {
  auto *c = as<plain_function_chan>(ch);
  c->fn(c->handle, s);
  return 0;
}
const chan_device_ops function_ops = {nullptr, nullptr,        nullptr,       function_flush,
                                      function_close, nullptr, function_puts, nullptr,
                                      nullptr};

// Caller's I/O device: every operation forwards to the device's own.
KLVIODEVICE *devof(chan_file *ch) { return as<plain_device_chan>(ch)->dev; }
int device_eof(chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_eof ? d->klviodev_eof(d) : -1;
}
int device_error(chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_error ? d->klviodev_error(d) : 0;
}
int device_rewind(chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_rewind ? d->klviodev_rewind(d) : -1;
}
int device_flush(chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_flush ? d->klviodev_flush(d) : -1;
}
int device_close(mem_allocator *a, chan_file **holder) {
  KLVIODEVICE *d = devof(*holder);
  int r = d->klviodev_close ? d->klviodev_close(d) : KLVERR_FILE_IO;
  chan_device_free(a, holder);
  return r;
}
int device_putc(int c, chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_putc ? d->klviodev_putc(c, d) : -1;
}
int device_puts(const char *s, chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_puts ? d->klviodev_puts(s, d) : -1;
}
size_t device_read(void *buf, size_t n, chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_read ? d->klviodev_read(buf, n, d) : 0;
}
size_t device_write(const void *buf, size_t n, chan_file *ch) {
  KLVIODEVICE *d = devof(ch);
  return d->klviodev_write ? d->klviodev_write(buf, n, d) : 0;
}
const chan_device_ops device_ops = {device_eof,  device_error, device_rewind,
                                    device_flush, device_close, device_putc,
                                    device_puts, device_read,  device_write};

template <class T>
int open_record(mem_allocator *a, int64_t io_size, const chan_device_ops &ops, int source,
                chan_file **out) {
  int st = chan_device_alloc(a, sizeof(T), io_size, out);
  if (st) return st;
  (*out)->ops = ops;
  (*out)->source = source;
  (*out)->compression = CHAN_COMP_NONE;
  return 0;
}

}  // namespace

int chan_plain_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                         chan_file **out) {
  *out = nullptr;
  bool reading = mode && mode[0] == 'r';
  FILE *fp = (path && mode) ? fopen(path, mode) : nullptr;
  if (!fp) return reading ? KLVERR_FAIL_OPEN_READ : KLVERR_FAIL_OPEN_WRITE;
  int st = open_record<plain_stream_chan>(a, io_size, stream_ops, CHAN_SRC_PATH, out);
  if (st) {
    fclose(fp);
    return st;
  }
  as<plain_stream_chan>(*out)->fp = fp;
  as<plain_stream_chan>(*out)->owns = 1;
  return 0;
}

int chan_plain_open_stream(mem_allocator *a, FILE *fp, int64_t io_size, chan_file **out) {
  *out = nullptr;
  if (!fp) return KLVERR_NULL_POINTER;
  int st = open_record<plain_stream_chan>(a, io_size, stream_ops, CHAN_SRC_STREAM, out);
  if (st) return st;
  as<plain_stream_chan>(*out)->fp = fp;
  return 0;
}

int chan_plain_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                           chan_file **out) {
  *out = nullptr;
  if (!mem && len > 0) return KLVERR_NULL_POINTER;
  int st = open_record<plain_memory_chan>(a, io_size, memory_ops, CHAN_SRC_MEMORY, out);
  if (st) return st;
  auto *c = as<plain_memory_chan>(*out);
  c->mem = (const unsigned char *)mem;
  c->pos = 0;
  c->len = len;
  return 0;
}

int chan_plain_open_function(mem_allocator *a, chan_text_fn fn, void *handle, int64_t io_size,
                             chan_file **out) {
  *out = nullptr;
  if (!fn) return KLVERR_NULL_POINTER;
  int st = open_record<plain_function_chan>(a, io_size, function_ops, CHAN_SRC_FUNCTION, out);
  if (st) return st;
  as<plain_function_chan>(*out)->fn = fn;
  as<plain_function_chan>(*out)->handle = handle;
  return 0;
}

int chan_plain_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                           int writing) {
  *out = nullptr;
  if (!dev) return KLVERR_NULL_POINTER;
  int st = open_record<plain_device_chan>(a, io_size, device_ops, CHAN_SRC_DEVICE, out);
  if (st) return st;
  as<plain_device_chan>(*out)->dev = dev;
  return 0;
}

// Stream, function and device queries need the record layout of this file.
int chan_is_stdio_file(chan_file *ch, FILE *fp) {
  if (!ch || ch->compression != CHAN_COMP_NONE) return 0;
  if (ch->source != CHAN_SRC_PATH && ch->source != CHAN_SRC_STREAM) return 0;
  return as<plain_stream_chan>(ch)->fp == fp ? 1 : 0;
}

int chan_is_function_dest(chan_file *ch, void *handle, chan_text_fn fn) {
  if (!ch || ch->source != CHAN_SRC_FUNCTION) return 0;
  auto *c = as<plain_function_chan>(ch);
  return (c->fn == fn && c->handle == handle) ? 1 : 0;
}

// The C stream of a plain stream or path channel, or null.
FILE *chan_plain_stream(chan_file *ch) {
  if (!ch || ch->compression != CHAN_COMP_NONE) return nullptr;
  if (ch->source != CHAN_SRC_PATH && ch->source != CHAN_SRC_STREAM) return nullptr;
  return as<plain_stream_chan>(ch)->fp;
}
