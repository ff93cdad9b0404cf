// I/O device objects made by the library, and their exports.
#include "util/iodevice.h"

#include <cstring>

#include "env/mem.h"
#include "kalvo_constants.h"

namespace {

iodev_object *obj(KLVIODEVICE *d) { return reinterpret_cast<iodev_object *>(d); }

// Stream and file kinds.
int st_eof(KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  return (!fp || feof(fp)) ? 1 : 0;
}
int st_error(KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  return (!fp || ferror(fp)) ? 1 : 0;
}
int st_rewind(KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  if (!fp) return -1;
  rewind(fp);
  return 0;
}
int st_flush(KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  return (!fp || fflush(fp) != 0) ? -1 : 0;
}
int st_close(KLVIODEVICE *d) {
  iodev_object *o = obj(d);
  FILE *fp = o->fp;
  o->fp = nullptr;
  if (!fp) return -1;
  if (o->kind == IODEV_FILE && fclose(fp) != 0) return -1;
  return 0;
}
int st_putc(int c, KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  if (!fp) return -1;
  return fputc(c, fp) == EOF ? -1 : 1;
}
int st_puts(const char *s, KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  if (!fp) return -1;
  return fputs(s, fp);
}
size_t st_read(void *buf, size_t n, KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  return fp ? fread(buf, 1, n, fp) : 0;
}
size_t st_write(const void *buf, size_t n, KLVIODEVICE *d) {
  FILE *fp = obj(d)->fp;
  return fp ? fwrite(buf, 1, n, fp) : 0;
}

// Memory kinds.
int rd_eof(KLVIODEVICE *d) {
  iodev_object *o = obj(d);
  return o->pos >= o->capacity ? 1 : 0;
}
int wr_eof(KLVIODEVICE *) { return 0; }
int mem_error(KLVIODEVICE *d) { return obj(d)->error ? 1 : 0; }
int mem_rewind(KLVIODEVICE *d) {
  obj(d)->pos = 0;
  obj(d)->error = 0;
  return 0;
}
int mem_flush(KLVIODEVICE *d) { return obj(d)->error ? -1 : 0; }
int mem_close(KLVIODEVICE *d) { return obj(d)->error ? -1 : 0; }
size_t rd_read(void *buf, size_t n, KLVIODEVICE *d) {
  iodev_object *o = obj(d);
  if (o->error) return 0;
  uint64_t left = o->capacity > o->pos ? o->capacity - o->pos : 0;
  if ((uint64_t)n > left) n = (size_t)left;
  if (n) std::memcpy(buf, o->data + o->pos, n);
  o->pos += n;
  return n;
}

// Appends n bytes to a memory writer; false after a failed growth.
bool wr_append(iodev_object *o, const void *p, size_t n) {
  if (o->error) return false;
  if (n == 0) return true;
  if (n > UINT64_MAX - o->pos) {
    o->error = KLVERR_NO_MEMORY;
    return false;
  }
  uint64_t need = o->pos + n;
  if (need > o->capacity) {
    uint64_t cap = 1024;
    if (need >= 1024) cap = (o->capacity <= UINT64_MAX / 2 && 2 * o->capacity > need) ? 2 * o->capacity : need;
    void *nb = (cap > SIZE_MAX - 32) ? nullptr
               : o->buffer ? mem_realloc(mem_default, o->buffer, (size_t)cap)
                           : mem_alloc(mem_default, (size_t)cap);
    if (!nb) {
      o->error = KLVERR_NO_MEMORY;
      return false;
    }
    o->buffer = (unsigned char *)nb;
    o->capacity = cap;
  }
  std::memcpy(o->buffer + o->pos, p, n);
  o->pos = need;
  return true;
}
int wr_putc(int c, KLVIODEVICE *d) {
  unsigned char b = (unsigned char)c;
  return wr_append(obj(d), &b, 1) ? 0 : -1;
}
int wr_puts(const char *s, KLVIODEVICE *d) {
  return wr_append(obj(d), s, std::strlen(s)) ? 1 : -1;
}
size_t wr_write(const void *buf, size_t n, KLVIODEVICE *d) {
  return wr_append(obj(d), buf, n) ? n : 0;
}

const KLVIODEVICE stream_reader = {st_eof, st_error, st_rewind, st_flush, st_close,
                                   nullptr, nullptr, st_read, nullptr};
const KLVIODEVICE stream_writer = {st_eof, st_error, st_rewind, st_flush, st_close,
                                   st_putc, st_puts, nullptr, st_write};
const KLVIODEVICE memory_reader = {rd_eof, mem_error, mem_rewind, mem_flush, mem_close,
                                   nullptr, nullptr, rd_read, nullptr};
const KLVIODEVICE memory_writer = {wr_eof, mem_error, mem_rewind, mem_flush, mem_close,
                                   wr_putc, wr_puts, nullptr, wr_write};

// A device made here, recognised by its operations, or null for a device
// that a caller built itself.
iodev_object *library_device(KLVIODEVICE *d) {
  if (!d) return nullptr;
  if (d->klviodev_eof == st_eof || d->klviodev_eof == rd_eof || d->klviodev_eof == wr_eof)
    return obj(d);
  return nullptr;
}

bool mode_ok(int mode) {
  int bits = mode & 3;
  return bits == IODEV_MODE_READ || bits == IODEV_MODE_WRITE;
}

iodev_object *new_object(const KLVIODEVICE &ops, int kind) {
  auto *o = (iodev_object *)mem_calloc(mem_default, 1, sizeof(iodev_object));
  if (!o) return nullptr;
  o->ops = ops;
  o->kind = kind;
  return o;
}

}  // namespace

int iodev_open_stream(FILE *fp, int mode, KLVIODEVICE **out) {
  if (!fp || !out || !mode_ok(mode)) return KLVERR_BAD_ARGUMENT;
  *out = nullptr;
  iodev_object *o = new_object((mode & 3) == IODEV_MODE_READ ? stream_reader : stream_writer,
                               IODEV_STREAM);
  if (!o) return KLVERR_NO_MEMORY;
  o->fp = fp;
  *out = &o->ops;
  return 0;
}

int iodev_open_file(const char *path, int mode, KLVIODEVICE **out) {
  if (!path || !out || !mode_ok(mode)) return KLVERR_BAD_ARGUMENT;
  *out = nullptr;
  bool reading = (mode & 3) == IODEV_MODE_READ;
  FILE *fp = fopen(path, reading ? "r" : "w");
  if (!fp) return reading ? KLVERR_FAIL_OPEN_READ : KLVERR_FAIL_OPEN_WRITE;
  iodev_object *o = new_object(reading ? stream_reader : stream_writer, IODEV_FILE);
  if (!o) {
    fclose(fp);
    return KLVERR_NO_MEMORY;
  }
  o->fp = fp;
  *out = &o->ops;
  return 0;
}

int iodev_open_memory(const void *data, int64_t length, int mode, KLVIODEVICE **out) {
  if (!out || !mode_ok(mode)) return KLVERR_BAD_ARGUMENT;
  bool reading = (mode & 3) == IODEV_MODE_READ;
  if (reading && (length < 0 || (!data && length > 0))) return KLVERR_BAD_ARGUMENT;
  *out = nullptr;
  iodev_object *o = new_object(reading ? memory_reader : memory_writer,
                               reading ? IODEV_MEMORY_READER : IODEV_MEMORY_WRITER);
  if (!o) return KLVERR_NO_MEMORY;
  if (reading) {
    o->data = (const unsigned char *)data;
    o->capacity = (uint64_t)length;
  }
  *out = &o->ops;
  return 0;
}

size_t iodev_memory_length(KLVIODEVICE *dev) {
  iodev_object *o = library_device(dev);
  if (!o) return 0;
  if (o->kind == IODEV_MEMORY_READER) return (size_t)o->capacity;
  if (o->kind == IODEV_MEMORY_WRITER) return (size_t)o->pos;
  return 0;
}

const void *iodev_memory_data(KLVIODEVICE *dev) {
  iodev_object *o = library_device(dev);
  if (!o) return nullptr;
  if (o->kind == IODEV_MEMORY_READER) return o->data;
  if (o->kind == IODEV_MEMORY_WRITER) return o->buffer;
  return nullptr;
}

int iodev_close(KLVIODEVICE **holder) {
  if (!holder || !*holder) return 0;
  iodev_object *o = library_device(*holder);
  if (!o) return 0;  // not made here: the caller's to release
  if (o->ops.klviodev_close) o->ops.klviodev_close(&o->ops);
  if (o->kind == IODEV_MEMORY_WRITER) mem_free_and_null(mem_default, o->buffer);
  mem_free(mem_default, o);
  *holder = nullptr;
  return 0;
}

// Exports, identical in the three spellings.
#define KLV_IODEVICE_EXPORTS(P)                                                          \
  extern "C" KLVAPI int P##iodeviceOpenStream(KLVFILEptr stream, int mode,               \
                                              KLVIODEVICE **device_p) {                  \
    return iodev_open_stream(stream, mode, device_p);                                    \
  }                                                                                      \
  extern "C" KLVAPI int P##iodeviceOpenFile(const char *filename, int mode,              \
                                            KLVIODEVICE **device_p) {                    \
    return iodev_open_file(filename, mode, device_p);                                    \
  }                                                                                      \
  extern "C" KLVAPI int P##iodeviceOpenMemory(void const *data, KLVLONG length, int mode, \
                                              KLVIODEVICE **device_p) {                  \
    return iodev_open_memory(data, length, mode, device_p);                              \
  }                                                                                      \
  extern "C" KLVAPI size_t P##iodeviceMemoryLength(KLVIODEVICE *device) {                \
    return iodev_memory_length(device);                                                  \
  }                                                                                      \
  extern "C" KLVAPI void const *P##iodeviceMemoryData(KLVIODEVICE *device) {             \
    return iodev_memory_data(device);                                                    \
  }                                                                                      \
  extern "C" KLVAPI int P##iodeviceClose(KLVIODEVICE **device_p) { return iodev_close(device_p); }

KLV_IODEVICE_EXPORTS(KLVE)
KLV_IODEVICE_EXPORTS(KLVSE)
KLV_IODEVICE_EXPORTS(KLVLE)
