// File channels: opening with the choice of source, compression and encoding,
// closing, and the byte-level operations.
#include "util/chanfile.h"

#include <unicode/ucnv.h>

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo_constants.h"
#include "util/utf8.h"

void chan_offer_status(chan_file *ch, int code) {
  if (!ch) return;
  if (ch->status == 0 || (!err_is_code(ch->status) && err_is_code(code))) ch->status = code;
}

void chan_set_status(chan_file *ch, int code) { chan_offer_status(ch, code); }

// ---------------------------------------------------------------------------
// Converters

UConverter *text_open_converter(const char *name, int *icu_error) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *conv = nullptr;
  if (!name || !name[0] || std::strcmp(name, "*") == 0) {
    conv = ucnv_open(nullptr, &err);
    if (U_SUCCESS(err) && conv && ucnv_getType(conv) == UCNV_US_ASCII) {
      ucnv_close(conv);
      err = U_ZERO_ERROR;
      conv = ucnv_open("ISO-8859-1", &err);
    }
  } else {
    conv = ucnv_open(name, &err);
  }
  if (U_FAILURE(err)) {
    if (conv) ucnv_close(conv);
    conv = nullptr;
  } else if (!conv) {
    err = U_MEMORY_ALLOCATION_ERROR;
  }
  if (icu_error) *icu_error = (int)err;
  return conv;
}

void text_close_converter(UConverter *conv) {
  if (conv) ucnv_close(conv);
}

// The 7-bit shortcut is only sound for converters without shift states: an
// ISO-2022 converter maps ASCII to itself but its escape sequences change the
// meaning of the bytes that follow.
int chan_ascii_flag(UConverter *conv) {
  if (!conv) return 0;
  if (ucnv_getType(conv) == UCNV_ISO_2022) return 0;
  return text_converter_is_ascii(conv) ? 1 : 0;
}

static bool encoding_is_raw(const char *name) {
  return name && std::strncmp(name, "no_encoding", 11) == 0;
}

// ---------------------------------------------------------------------------
// Device records

int chan_device_alloc(mem_allocator *a, size_t record_size, int64_t io_size, chan_file **out) {
  *out = nullptr;
  if (record_size < sizeof(chan_file)) record_size = sizeof(chan_file);
  if (io_size <= 0) io_size = CHAN_IO_SMALL;
  auto *ch = (chan_file *)mem_calloc(a, 1, record_size);
  if (!ch) return KLVERR_NO_MEMORY;
  ch->io = (unsigned char *)mem_alloc(a, (size_t)io_size);
  if (!ch->io) {
    mem_free(a, ch);
    return KLVERR_NO_MEMORY;
  }
  ch->io_size = io_size;
  ch->alloc = a;
  *out = ch;
  return 0;
}

void chan_device_free(mem_allocator *a, chan_file **holder) {
  if (!holder || !*holder) return;
  chan_file *ch = *holder;
  if (ch->alloc) a = ch->alloc;
  mem_free_and_null(a, ch->io);
  mem_free(a, ch);
  *holder = nullptr;
}

bool chan_file_has_signature(const char *path, const unsigned char *sig, size_t n) {
  FILE *f = path ? fopen(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char buf[8];
  if (n > sizeof buf) n = sizeof buf;
  bool ok = fread(buf, 1, n, f) == n && std::memcmp(buf, sig, n) == 0;
  fclose(f);
  return ok;
}

// ---------------------------------------------------------------------------
// Compression from a name

static unsigned char lower7(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

static bool ends_with_ci(const char *s, size_t n, const char *ext) {
  size_t m = std::strlen(ext);
  if (n <= m) return false;  // at least one character before the ending
  for (size_t i = 0; i < m; i++)
    if (lower7((unsigned char)s[n - m + i]) != lower7((unsigned char)ext[i])) return false;
  return true;
}

int chan_compression_from_name(const char *name, int64_t *out_len, int64_t *out_ext_len) {
  size_t n = name ? std::strlen(name) : 0;
  int kind = CHAN_COMP_NONE;
  int64_t ext = 0;
  if (name) {
    if (ends_with_ci(name, n, ".bz2")) {
      kind = CHAN_COMP_BZIP2;
      ext = 4;
    } else if (ends_with_ci(name, n, ".gz")) {
      kind = CHAN_COMP_GZIP;
      ext = 3;
    } else if (ends_with_ci(name, n, ".z")) {
      kind = CHAN_COMP_GZIP;
      ext = 2;
    }
  }
  if (out_len) *out_len = (int64_t)n;
  if (out_ext_len) *out_ext_len = ext;
  return kind;
}

// ---------------------------------------------------------------------------
// Opening

static int device_buffer_param(klvenv *env, int number) {
  return env ? param_int(env, number) : 4096;
}

// Rewinds a caller's device between automatic attempts.
static int rewind_device(KLVIODEVICE *dev) {
  if (!dev->klviodev_rewind || dev->klviodev_rewind(dev) != 0) return KLVERR_FILE_IO;
  return 0;
}

// Opens one path name with the given compression kind (1 to 4), reading.
static int open_path_read(mem_allocator *a, const char *path, const char *mode, int kind,
                          chan_file **out) {
  int st;
  switch (kind) {
    case CHAN_COMP_NONE:
      return chan_plain_open_path(a, path, mode, CHAN_IO_LARGE, out);
    case CHAN_COMP_GZIP:
      return chan_gz_open_path(a, path, mode, CHAN_IO_LARGE, out);
    case CHAN_COMP_BZIP2:
      return chan_bz_open_path(a, path, mode, CHAN_IO_LARGE, out);
    default:
      st = chan_bz_open_path(a, path, mode, CHAN_IO_LARGE, out);
      if (st == KLVERR_FAIL_OPEN_READ) st = chan_gz_open_path(a, path, mode, CHAN_IO_LARGE, out);
      if (st == KLVERR_FAIL_OPEN_READ)
        st = chan_plain_open_path(a, path, mode, CHAN_IO_LARGE, out);
      return st;
  }
}

static int open_device(mem_allocator *a, klvenv *env, const char *path, const void *mem, FILE *fp,
                       chan_text_fn fn, KLVIODEVICE *dev, const char *mode,
                       const char *default_ext, uint64_t mem_len, void *fn_handle,
                       int compression, chan_file **out, int *writing) {
  const char *m = mode ? mode : "r";
  bool has_path = path && path[0];
  int src;
  if (fn) {
    src = fp ? CHAN_SRC_STREAM : (!mem ? CHAN_SRC_FUNCTION : CHAN_SRC_MEMORY);
  } else if (fp) {
    src = CHAN_SRC_STREAM;
  } else if (mem) {
    src = CHAN_SRC_MEMORY;
  } else if (dev) {
    src = CHAN_SRC_DEVICE;
  } else if (has_path) {
    src = CHAN_SRC_PATH;
  } else {
    return KLVERR_BAD_ARGUMENT;
  }
  if (compression < CHAN_COMP_NONE || compression > CHAN_COMP_AUTO) return KLVERR_BAD_ARGUMENT;

  int st;
  switch (src) {
    case CHAN_SRC_STREAM:
      *writing = m[0] != 'r';
      return chan_plain_open_stream(a, fp, CHAN_IO_SMALL, out);
    case CHAN_SRC_FUNCTION:
      *writing = 1;
      return chan_plain_open_function(a, fn, fn_handle, CHAN_IO_SMALL, out);
    case CHAN_SRC_MEMORY:
      *writing = 0;
      switch (compression) {
        case CHAN_COMP_NONE:
          return chan_plain_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
        case CHAN_COMP_GZIP:
          return chan_gz_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
        case CHAN_COMP_BZIP2:
          return chan_bz_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
        default:
          st = chan_bz_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
          if (st == KLVERR_FAIL_OPEN_READ)
            st = chan_gz_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
          if (st == KLVERR_FAIL_OPEN_READ)
            st = chan_plain_open_memory(a, mem, mem_len, CHAN_IO_SMALL, out);
          return st;
      }
    case CHAN_SRC_DEVICE: {
      int w = m[0] == 'w';
      *writing = w;
      int64_t gzsize = device_buffer_param(env, 1141);
      int64_t bzsize = device_buffer_param(env, 1142);
      switch (compression) {
        case CHAN_COMP_NONE:
          return chan_plain_open_device(a, dev, CHAN_IO_LARGE, out, w);
        case CHAN_COMP_GZIP:
          return chan_gz_open_device(a, dev, CHAN_IO_LARGE, out, gzsize, w);
        case CHAN_COMP_BZIP2:
          return chan_bz_open_device(a, dev, CHAN_IO_LARGE, out, bzsize, w);
        default:
          st = chan_bz_open_device(a, dev, CHAN_IO_LARGE, out, bzsize, w);
          if (st == KLVERR_FAIL_OPEN_READ) {
            if ((st = rewind_device(dev)) != 0) return st;
            st = chan_gz_open_device(a, dev, CHAN_IO_LARGE, out, gzsize, w);
          }
          if (st == KLVERR_FAIL_OPEN_READ) {
            if ((st = rewind_device(dev)) != 0) return st;
            st = chan_plain_open_device(a, dev, CHAN_IO_LARGE, out, w);
          }
          return st;
      }
    }
    default:
      break;
  }

  // A path.
  if (m[0] != 'r') {
    *writing = 1;
    int kind = compression;
    if (kind == CHAN_COMP_AUTO) kind = chan_compression_from_name(path, nullptr, nullptr);
    switch (kind) {
      case CHAN_COMP_GZIP:
        return chan_gz_open_path(a, path, m, CHAN_IO_LARGE, out);
      case CHAN_COMP_BZIP2:
        return chan_bz_open_path(a, path, m, CHAN_IO_LARGE, out);
      default:
        return chan_plain_open_path(a, path, m, CHAN_IO_LARGE, out);
    }
  }
  *writing = 0;
  st = open_path_read(a, path, m, compression, out);
  char *extended = nullptr;
  if (st == KLVERR_FAIL_OPEN_READ && default_ext && default_ext[0]) {
    size_t n = std::strlen(path), e = std::strlen(default_ext);
    if (!(n >= e && std::strcmp(path + n - e, default_ext) == 0)) {
      extended = (char *)mem_alloc(a, n + e + 1);
      if (!extended) return KLVERR_NO_MEMORY;
      std::memcpy(extended, path, n);
      std::memcpy(extended + n, default_ext, e + 1);
      st = open_path_read(a, extended, m, compression, out);
    }
  }
  if (st == KLVERR_FAIL_OPEN_READ && env) {
    st = error_report_args(env, KLVERR_FAIL_OPEN_READ, path);
    if (extended) error_report_args(env, KLVERR_FAIL_OPEN_READ, extended);
  }
  mem_free(a, extended);
  return st;
}

int chan_open(mem_allocator *a, klvenv *env, const char *path, const void *mem, FILE *fp,
              chan_text_fn fn, KLVIODEVICE *dev, const char *mode, const char *default_ext,
              uint64_t mem_len, void *fn_handle, const char *encoding, int compression,
              chan_file **out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  if (!a && env) a = env_allocator(env);
  if (!a) return KLVERR_BAD_ARGUMENT;

  // 1. Converter.
  UConverter *conv = nullptr;
  int ascii = 0;
  if (!encoding_is_raw(encoding)) {
    int icu = 0;
    conv = text_open_converter(encoding, &icu);
    if (!conv) return KLVERR_ENCODING_CONVERSION;
    ascii = chan_ascii_flag(conv);
  }

  // 3-5. Source and device.
  chan_file *ch = nullptr;
  int writing = 0;
  int st = open_device(a, env, path, mem, fp, fn, dev, mode, default_ext, mem_len, fn_handle,
                       compression, &ch, &writing);
  if (st != 0 || !ch) {
    text_close_converter(conv);
    if (ch && ch->ops.close) ch->ops.close(a, &ch);
    return st != 0 ? st : KLVERR_NO_MEMORY;
  }
  ch->alloc = a;
  ch->writing = writing;

  // 6. Converter and buffers.
  ch->conv = conv;
  ch->conv_ascii = ascii;
  ch->u16 = (chan_uchar *)mem_alloc(a, CHAN_U16_SIZE * sizeof(chan_uchar));
  ch->nfc = ch->u16 ? (chan_uchar *)mem_alloc(a, CHAN_NFC_SIZE * sizeof(chan_uchar)) : nullptr;
  ch->raw = ch->nfc ? (unsigned char *)mem_alloc(a, CHAN_RAW_SIZE) : nullptr;
  ch->text_buf = ch->raw ? (char *)mem_alloc(a, CHAN_TEXT_SIZE) : nullptr;
  if (!ch->text_buf) {
    chan_close(a, KLVERR_NO_MEMORY, &ch);
    return KLVERR_NO_MEMORY;
  }
  ch->raw_count = 0;
  ch->text_cursor = ch->text_buf;
  ch->text_left = 0;
  ch->text_room = CHAN_TEXT_SIZE;
  ch->u16_carry = 0;
  ch->status = 0;
  *out = ch;
  return 0;
}

// ---------------------------------------------------------------------------
// Closing

// Writes out what a stateful converter still holds (shift back to the
// initial state) at the end of a written text stream.
static void finish_encoding(chan_file *ch) {
  if (!ch->writing || !ch->conv || !ch->raw || !ch->ops.write) return;
  if (ch->source == CHAN_SRC_FUNCTION) return;  // every text was converted whole
  UErrorCode err = U_ZERO_ERROR;
  char *target = (char *)ch->raw;
  const UChar *src = nullptr;
  ucnv_fromUnicode(ch->conv, &target, (char *)ch->raw + CHAN_RAW_SIZE, &src, nullptr, nullptr,
                   true, &err);
  size_t n = (size_t)(target - (char *)ch->raw);
  if (U_FAILURE(err)) {
    chan_offer_status(ch, KLVERR_ENCODING_CONVERSION);
  } else if (n > 0 && ch->ops.write(ch->raw, n, ch) != n) {
    chan_offer_status(ch, KLVERR_FILE_IO);
  }
}

int chan_close(mem_allocator *a, int status, chan_file **holder) {
  if (!holder || !*holder) return status;
  chan_file *ch = *holder;
  if (ch->alloc) a = ch->alloc;
  finish_encoding(ch);
  mem_free_and_null(a, ch->io);
  mem_free_and_null(a, ch->raw);
  mem_free_and_null(a, ch->text_buf);
  text_close_converter(ch->conv);
  ch->conv = nullptr;
  mem_free_and_null(a, ch->u16);
  mem_free_and_null(a, ch->nfc);
  int sticky = ch->status;
  int r;
  if (ch->ops.close) {
    r = ch->ops.close(a, holder);
  } else {
    chan_device_free(a, holder);
    r = KLVERR_FILE_IO;
  }
  *holder = nullptr;
  if (r != 0 && !err_is_code(r)) r = KLVERR_FILE_IO;  // a device's own failure answer
  if (status != 0) return status;
  if (err_is_code(sticky)) return sticky;
  return r;
}

// ---------------------------------------------------------------------------
// Byte-level operations

static void empty_buffers(chan_file *ch) {
  ch->io_pos = ch->io_end = 0;
  ch->raw_count = 0;
  ch->text_cursor = ch->text_buf;
  ch->text_left = 0;
  ch->text_room = CHAN_TEXT_SIZE;
  ch->u16_carry = 0;
}

int chan_rewind(chan_file *ch) {
  if (!ch->ops.rewind) {
    chan_offer_status(ch, KLVERR_FILE_IO);
    return KLVERR_FILE_IO;
  }
  if (ch->writing) finish_encoding(ch);
  if (ch->ops.rewind(ch) != 0) return KLVERR_FILE_IO;
  empty_buffers(ch);
  if (ch->conv) ucnv_reset(ch->conv);
  return 0;
}

int chan_flush(chan_file *ch) {
  if (ch->ops.flush && ch->ops.flush(ch) == 0) return 0;
  chan_offer_status(ch, KLVERR_FILE_IO);
  return KLVERR_FILE_IO;
}

int chan_eof(chan_file *ch, int *flag) {
  if (!ch->ops.eof) {
    *flag = 1;
    chan_offer_status(ch, KLVERR_FILE_IO);
    return KLVERR_FILE_IO;
  }
  *flag = (ch->io_pos >= ch->io_end && ch->raw_count == 0 && ch->text_left == 0 &&
           ch->u16_carry == 0 && ch->ops.eof(ch) != 0)
              ? 1
              : 0;
  return 0;
}

int chan_error(chan_file *ch, int *flag) {
  int f = ch->ops.error ? ch->ops.error(ch) : 1;
  *flag = f;
  if (f) {
    chan_offer_status(ch, KLVERR_FILE_IO);
    return KLVERR_FILE_IO;
  }
  return 0;
}

size_t chan_read(void *buf, size_t item_size, size_t count, chan_file *ch) {
  if (!ch->ops.error || ch->ops.error(ch)) {
    chan_offer_status(ch, KLVERR_FILE_IO);
    return 0;
  }
  if (item_size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / item_size) count = SIZE_MAX / item_size;
  size_t total = item_size * count;
  auto *dst = (unsigned char *)buf;
  size_t done = 0;
  while (done < total) {
    size_t avail = (size_t)(ch->io_end - ch->io_pos);
    size_t rest = total - done;
    if (avail >= rest) {
      std::memcpy(dst + done, ch->io + ch->io_pos, rest);
      ch->io_pos += (int64_t)rest;
      done = total;
      break;
    }
    // Copy the whole items buffered; keep the bytes of a started item.  An
    // item longer than the whole I/O buffer is copied in parts.
    size_t started = (done + avail) % item_size;
    if (started > avail) started = avail;
    size_t take = avail - started;
    if (take == 0 && ch->io_pos == 0 && avail == (size_t)ch->io_size) {
      take = avail;
      started = 0;
    }
    std::memcpy(dst + done, ch->io + ch->io_pos, take);
    done += take;
    ch->io_pos += (int64_t)take;
    if (started > 0 && ch->io_pos > 0)
      std::memmove(ch->io, ch->io + ch->io_pos, started);
    ch->io_pos = 0;
    ch->io_end = (int64_t)started;
    size_t got = ch->ops.read ? ch->ops.read(ch->io + started, (size_t)(ch->io_size - (int64_t)started), ch) : 0;
    if (ch->ops.error(ch)) {
      chan_offer_status(ch, KLVERR_FILE_IO);
      ch->io_pos = ch->io_end = 0;
      return 0;
    }
    if (got == 0) break;
    ch->io_end += (int64_t)got;
  }
  return done / item_size;
}

size_t chan_write(const void *buf, size_t item_size, size_t count, chan_file *ch) {
  if (item_size == 0 || count == 0 || !ch->ops.write) return 0;
  if (count > SIZE_MAX / item_size) count = SIZE_MAX / item_size;
  size_t n = ch->ops.write(buf, item_size * count, ch);
  return n / item_size;
}

const char *chan_encoding_name(chan_file *ch) {
  if (!ch || !ch->conv) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  const char *name = ucnv_getName(ch->conv, &err);
  return U_SUCCESS(err) ? name : nullptr;
}

UConverter *chan_converter(chan_file *ch) { return ch ? ch->conv : nullptr; }
int chan_converter_is_ascii(chan_file *ch) { return ch ? ch->conv_ascii : 0; }
