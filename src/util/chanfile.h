// File channels: the one road by which the library reads and writes files and
// file-like streams.  A channel hides where the bytes come from or go to (a
// path, a caller's C stream, memory block, text function or I/O device),
// whether they are compressed (none, gzip, bzip2) and in which encoding text
// is stored (converted from and to normalized UTF-8 through ICU).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kalvo.h"

struct klvenv;
struct mem_allocator;
struct chan_file;
typedef struct UConverter UConverter;
typedef uint16_t chan_uchar;  // one UTF-16 unit (ICU's UChar)

// Source kinds.
enum : int {
  CHAN_SRC_PATH = 1,
  CHAN_SRC_STREAM = 2,
  CHAN_SRC_MEMORY = 3,
  CHAN_SRC_FUNCTION = 4,
  CHAN_SRC_DEVICE = 5,
};

// Compression kinds.
enum : int {
  CHAN_COMP_NONE = 1,
  CHAN_COMP_GZIP = 2,
  CHAN_COMP_BZIP2 = 3,
  CHAN_COMP_AUTO = 4,
};

// Buffer sizes.
constexpr int64_t CHAN_RAW_SIZE = 4096;
constexpr int64_t CHAN_TEXT_SIZE = 0x18000;  // 98304
constexpr int64_t CHAN_U16_SIZE = 8192;
constexpr int64_t CHAN_NFC_SIZE = 24576;
constexpr int64_t CHAN_U16_STEP = 4096;      // UTF-16 units decoded per step
constexpr int64_t CHAN_NFC_STEP = 12288;     // NFC output units per step
constexpr int64_t CHAN_IO_SMALL = 6144;      // caller's stream, memory, function
constexpr int64_t CHAN_IO_LARGE = 0x100000;  // path, caller's device

// Text function of a caller: called as fn(handle, text) for each text written.
typedef int (*chan_text_fn)(void *handle, const char *text);

// Operations a device fills in; the order is that of klviodevice.  A slot may
// be null when the device cannot do the operation.
struct chan_device_ops {
  int (*eof)(chan_file *ch);
  int (*error)(chan_file *ch);
  int (*rewind)(chan_file *ch);
  int (*flush)(chan_file *ch);
  int (*close)(mem_allocator *a, chan_file **holder);
  int (*putc)(int c, chan_file *ch);
  int (*puts)(const char *text, chan_file *ch);
  size_t (*read)(void *buf, size_t n, chan_file *ch);
  size_t (*write)(const void *buf, size_t n, chan_file *ch);
};

// The channel record.  A device allocates it as the first part of a larger
// record whose tail holds the device's own state.
struct chan_file {
  chan_device_ops ops;
  int source;       // CHAN_SRC_*
  int compression;  // CHAN_COMP_NONE, _GZIP or _BZIP2

  // Bytes taken from the I/O buffer, not yet decoded (reading), or encoded
  // bytes waiting for the write operation (writing).
  unsigned char *raw;
  int64_t raw_count;

  // Decoded UTF-8 text waiting to be handed out.
  char *text_cursor;
  int64_t text_left;
  int64_t text_room;
  char *text_buf;

  UConverter *conv;  // null for a raw channel
  int conv_ascii;    // the converter maps the 7-bit characters as US-ASCII

  chan_uchar *u16;  // UTF-16 work buffer (CHAN_U16_SIZE units)
  chan_uchar *nfc;  // NFC work buffer (CHAN_NFC_SIZE units)

  int status;  // sticky status

  // I/O buffer: bytes read from the device and not yet taken.
  unsigned char *io;
  int64_t io_pos;
  int64_t io_end;
  int64_t io_size;

  // Bookkeeping of the channel layer.
  mem_allocator *alloc;  // allocator that the channel was opened with
  int writing;           // 1 for a channel that writes
  int64_t u16_carry;     // decoded UTF-16 units held back for normalization
};

// Offers a code to the sticky status: stored when the status is 0, or when
// the status is not an error code and the offered code is one.
void chan_offer_status(chan_file *ch, int code);

// Opening and closing.
int chan_open(mem_allocator *a, klvenv *env, const char *path, const void *mem, FILE *fp,
              chan_text_fn fn, KLVIODEVICE *dev, const char *mode, const char *default_ext,
              uint64_t mem_len, void *fn_handle, const char *encoding, int compression,
              chan_file **out);
int chan_close(mem_allocator *a, int status, chan_file **holder);
int chan_compression_from_name(const char *name, int64_t *out_len, int64_t *out_ext_len);

// Byte-level operations.
int chan_rewind(chan_file *ch);
int chan_flush(chan_file *ch);
int chan_eof(chan_file *ch, int *flag);
int chan_error(chan_file *ch, int *flag);
size_t chan_read(void *buf, size_t item_size, size_t count, chan_file *ch);
size_t chan_write(const void *buf, size_t item_size, size_t count, chan_file *ch);

const char *chan_encoding_name(chan_file *ch);
UConverter *chan_converter(chan_file *ch);
int chan_converter_is_ascii(chan_file *ch);
int chan_is_stdio_file(chan_file *ch, FILE *fp);
int chan_is_function_dest(chan_file *ch, void *handle, chan_text_fn fn);
// The C stream of an uncompressed path or stream channel, or null.
FILE *chan_plain_stream(chan_file *ch);

// Converters: a null or empty name or "*" opens ICU's default converter
// (replaced by "ISO-8859-1" when the default is US-ASCII).  The error code
// receives ICU's status (a UErrorCode).
UConverter *text_open_converter(const char *name, int *icu_error);
void text_close_converter(UConverter *conv);
// The channel's 7-bit flag for a converter: text_converter_is_ascii, except for
// converters with shift states, whose 7-bit bytes are not always characters.
int chan_ascii_flag(UConverter *conv);

// Text layer: reading.
int chan_gets(char *buf, int64_t size, int64_t *count, chan_file *ch);
int chan_read_text(char *buf, int64_t size, int64_t *count, chan_file *ch, int delim);
int chan_getc(chan_file *ch, int *codepoint);
int chan_getc_direct(chan_file *ch, int *nbytes, int *codepoint);
int chan_read_direct(char *buf, int64_t size, int64_t *count, chan_file *ch, int delim);
int chan_set_encoding(chan_file *ch, const char *name, int unused);

// Text layer: writing.
int chan_puts(mem_allocator *a, const char *text, chan_file *ch);
int chan_write_text(mem_allocator *a, const char *text, chan_file *ch);
int chan_printf(mem_allocator *a, chan_file *ch, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int chan_put_codepoint(chan_file *ch, int codepoint, int64_t count);
int chan_write_double(klvenv *env, chan_file *ch, const char *spec, double value);
int chan_write_double_unchecked(klvenv *env, chan_file *ch, const char *spec, double value);
void chan_set_status(chan_file *ch, int code);

// Decimal text of a double in the manner of a C conversion ("-.17g",
// "23.15e", ...; no percent sign), correctly rounded.  Provided with the
// number writers of the file formats; declared weak so that the channel layer
// answers KLVERR_UNSUPPORTED_OPERATION while it is absent.
int text_format_double(mem_allocator *a, char *out, const char *spec, int datacheck,
                       void *unused, double value) __attribute__((weak));

// Conversions that work on whole texts.
int text_convert_to_utf8(mem_allocator *a, const char *encoding, const char *text, int64_t len,
                         char **out, int64_t *out_len);
int text_encode_roundtrip(mem_allocator *a, UConverter *conv, int escape, const char *utf8,
                          int64_t len, char **out_enc, int64_t *out_enc_len, char **out_utf8,
                          int64_t *out_utf8_len);

// Device openers (plain, gzip, bzip2).  Each allocates the channel record and
// its I/O buffer from the allocator and leaves *out null on failure.
int chan_plain_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                         chan_file **out);
int chan_plain_open_stream(mem_allocator *a, FILE *fp, int64_t io_size, chan_file **out);
int chan_plain_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                           chan_file **out);
int chan_plain_open_function(mem_allocator *a, chan_text_fn fn, void *handle, int64_t io_size,
                             chan_file **out);
int chan_plain_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                           int writing);
int chan_gz_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                      chan_file **out);
int chan_gz_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                        chan_file **out);
int chan_gz_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                        int64_t buffer_size, int writing);
int chan_bz_open_path(mem_allocator *a, const char *path, const char *mode, int64_t io_size,
                      chan_file **out);
int chan_bz_open_memory(mem_allocator *a, const void *mem, uint64_t len, int64_t io_size,
                        chan_file **out);
int chan_bz_open_device(mem_allocator *a, KLVIODEVICE *dev, int64_t io_size, chan_file **out,
                        int64_t buffer_size, int writing);

// Allocates a zeroed channel record of `record_size` bytes (at least
// sizeof(chan_file)) with an I/O buffer of io_size bytes; 1001 on refusal.
int chan_device_alloc(mem_allocator *a, size_t record_size, int64_t io_size, chan_file **out);
// Frees a record made by chan_device_alloc (its I/O buffer is freed by
// chan_close before) and nulls the holder.
void chan_device_free(mem_allocator *a, chan_file **holder);

// True when the file begins with the given signature bytes.
bool chan_file_has_signature(const char *path, const unsigned char *sig, size_t n);
// True when a memory block begins with the given signature bytes.
inline bool chan_block_has_signature(const void *mem, uint64_t len, const unsigned char *sig,
                                     size_t n) {
  if (!mem || len < n) return false;
  for (size_t i = 0; i < n; i++)
    if (((const unsigned char *)mem)[i] != sig[i]) return false;
  return true;
}

// bzip2 file handle with status-reporting close and character I/O.
struct bzfile;
bzfile *bzfile_open(mem_allocator *a, const char *path, const char *mode);
int bzfile_close_status(bzfile *h);
int bzfile_putc(bzfile *h, int c);
int bzfile_puts(bzfile *h, const char *text);
int bzfile_eof(bzfile *h);
int bzfile_getc(bzfile *h);
char *bzfile_gets(bzfile *h, char *buf, int size);
int bzfile_read(bzfile *h, void *buf, int len, int *bzstatus);
int bzfile_write(bzfile *h, const void *buf, int len);
int bzfile_error(bzfile *h);
