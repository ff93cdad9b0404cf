// Text layer of file channels: decoding a channel's bytes into normalized
// UTF-8 text (lines, blocks, characters) and encoding UTF-8 text into the
// channel's encoding.
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdarg>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"

static_assert(sizeof(chan_uchar) == sizeof(UChar), "UTF-16 unit size");

namespace {

UChar *u16of(chan_file *ch) { return reinterpret_cast<UChar *>(ch->u16); }
UChar *nfcof(chan_file *ch) { return reinterpret_cast<UChar *>(ch->nfc); }

int fail(chan_file *ch, int code) {
  chan_offer_status(ch, code);
  return code;
}

bool all_ascii(const unsigned char *p, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (p[i] >= 0x80) return false;
  return true;
}

bool all_ascii(const char *s) {
  for (; *s; s++)
    if ((unsigned char)*s >= 0x80) return false;
  return true;
}

int terminator_width(UConverter *conv) {
  switch (ucnv_getType(conv)) {
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
      return 2;
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
      return 4;
    default:
      return 1;
  }
}

bool is_utf8_converter(UConverter *conv) { return ucnv_getType(conv) == UCNV_UTF8; }

const UNormalizer2 *nfc_instance(UErrorCode *err) { return unorm2_getNFCInstance(err); }

// Writes one code point as UTF-8; returns its length (0 for an invalid one).
int put_utf8(char *out, UChar32 c) {
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) return 0;
  int32_t i = 0;
  UBool err = false;
  U8_APPEND((uint8_t *)out, i, 4, c, err);
  return err ? 0 : i;
}

// ---------------------------------------------------------------------------
// Reading: moving bytes from the I/O buffer into the raw buffer and decoding.

// Moves bytes from the I/O buffer into the raw buffer until it holds `limit`
// bytes, reading the device whenever the I/O buffer is empty.  *ended is set
// when the device delivered nothing.
int fill_raw(chan_file *ch, int64_t limit, bool *ended) {
  *ended = false;
  while (ch->raw_count < limit) {
    if (ch->io_pos >= ch->io_end) {
      ch->io_pos = ch->io_end = 0;
      size_t n = ch->ops.read ? ch->ops.read(ch->io, (size_t)ch->io_size, ch) : 0;
      if (!ch->ops.error || ch->ops.error(ch)) {
        ch->io_pos = ch->io_end = 0;
        return fail(ch, KLVERR_FILE_IO);
      }
      if (n == 0) {
        *ended = true;
        break;
      }
      ch->io_end = (int64_t)n;
    }
    int64_t k = limit - ch->raw_count;
    if (k > ch->io_end - ch->io_pos) k = ch->io_end - ch->io_pos;
    std::memcpy(ch->raw + ch->raw_count, ch->io + ch->io_pos, (size_t)k);
    ch->raw_count += k;
    ch->io_pos += k;
  }
  return 0;
}

void text_reset(chan_file *ch) {
  ch->text_cursor = ch->text_buf;
  ch->text_left = 0;
  ch->text_room = CHAN_TEXT_SIZE;
}

int32_t pending_bytes(UConverter *conv) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUCountPending(conv, &err);
  return U_SUCCESS(err) ? n : 0;
}

// Position in u[0..n) from which the text is held back for the next step, so
// that a character is normalized together with the combining marks that
// follow it in the next chunk.  n when no suitable boundary exists.
int64_t normalization_cut(const UNormalizer2 *norm, const UChar *u, int64_t n) {
  for (int64_t i = n - 1; i > 0; i--) {
    if (U16_IS_TRAIL(u[i])) continue;
    UChar32 c = u[i];
    if (U16_IS_LEAD(u[i]) && i + 1 < n && U16_IS_TRAIL(u[i + 1]))
      c = U16_GET_SUPPLEMENTARY(u[i], u[i + 1]);
    if (unorm2_hasBoundaryBefore(norm, c)) return i;
  }
  return n;
}

// Decodes the raw buffer into the (empty) text buffer.  With `at_end` the
// input has ended: the converter is flushed and nothing is held back.
int decode_raw(chan_file *ch, bool at_end) {
  text_reset(ch);
  if (!ch->conv) {
    std::memcpy(ch->text_buf, ch->raw, (size_t)ch->raw_count);
    ch->text_left = ch->raw_count;
    ch->raw_count = 0;
    return 0;
  }
  if (ch->conv_ascii && ch->u16_carry == 0 && all_ascii(ch->raw, ch->raw_count) &&
      pending_bytes(ch->conv) == 0) {
    // 7-bit text needs no decoding; a last printable character is held back
    // while more input may follow, since a combining mark may come next.
    int64_t n = ch->raw_count;
    if (!at_end && n > 1 && ch->raw[n - 1] >= 0x20) n--;
    std::memcpy(ch->text_buf, ch->raw, (size_t)n);
    ch->text_left = n;
    if (n < ch->raw_count) ch->raw[0] = ch->raw[n];
    ch->raw_count -= n;
    return 0;
  }
  UErrorCode err = U_ZERO_ERROR;
  UChar *u = u16of(ch);
  UChar *target = u + ch->u16_carry;
  const char *src = (const char *)ch->raw;
  ucnv_toUnicode(ch->conv, &target, target + CHAN_U16_STEP, &src,
                 (const char *)ch->raw + ch->raw_count, nullptr, at_end, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) err = U_ZERO_ERROR;
  if (U_FAILURE(err)) return fail(ch, KLVERR_ENCODING_CONVERSION);
  int64_t consumed = src - (const char *)ch->raw;
  if (consumed < ch->raw_count)
    std::memmove(ch->raw, ch->raw + consumed, (size_t)(ch->raw_count - consumed));
  ch->raw_count -= consumed;
  int64_t n = target - u;

  const UNormalizer2 *norm = nfc_instance(&err);
  if (U_FAILURE(err)) return fail(ch, KLVERR_ENCODING_CONVERSION);
  bool more = !at_end || ch->raw_count > 0;
  int64_t cut = more ? normalization_cut(norm, u, n) : n;
  if (n - cut > CHAN_U16_STEP) cut = n;  // the held-back part must leave room for a step
  int32_t m = unorm2_normalize(norm, u, (int32_t)cut, nfcof(ch), (int32_t)CHAN_NFC_SIZE, &err);
  if (U_FAILURE(err)) return fail(ch, KLVERR_ENCODING_CONVERSION);
  int32_t len = 0;
  u_strToUTF8(ch->text_buf, (int32_t)CHAN_TEXT_SIZE, &len, nfcof(ch), m, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  if (len < 0 || len > CHAN_TEXT_SIZE) return fail(ch, KLVERR_ENCODING_CONVERSION);
  ch->text_left = len;
  if (cut < n) std::memmove(u, u + cut, (size_t)(n - cut) * sizeof(UChar));
  ch->u16_carry = n - cut;
  return 0;
}

// Refills the raw buffer up to `limit` bytes and decodes it.  *eof is set when
// the input has ended and nothing is left anywhere.
int refill(chan_file *ch, int64_t limit, bool *eof) {
  *eof = false;
  bool ended = false;
  int st = fill_raw(ch, limit, &ended);
  if (st) return st;
  if (ended && ch->raw_count == 0 && ch->u16_carry == 0 &&
      (!ch->conv || pending_bytes(ch->conv) == 0)) {
    *eof = true;
    return 0;
  }
  int64_t before = ch->raw_count;
  st = decode_raw(ch, ended);
  if (st) return st;
  if (ended && ch->text_left == 0 && ch->raw_count == before && before > 0)
    return fail(ch, KLVERR_ENCODING_CONVERSION);  // bytes that cannot be decoded
  return 0;
}

// ---------------------------------------------------------------------------
// Standard-input path: one character at a time, without reading ahead.

// One byte: from the I/O buffer while it has any, then from the stream.
// Returns 0 with *byte set, 0 with *byte = -1 at the end, or 1426.
int direct_byte(chan_file *ch, int *byte) {
  if (ch->io_pos < ch->io_end) {
    *byte = ch->io[ch->io_pos++];
    return 0;
  }
  FILE *fp = chan_plain_stream(ch);
  if (!fp) {
    *byte = -1;
    return 0;
  }
  int c = fgetc(fp);
  if (c == EOF) {
    *byte = -1;
    return ferror(fp) ? fail(ch, KLVERR_FILE_IO) : 0;
  }
  *byte = c;
  return 0;
}

// Puts bytes back in front of the unread part of the I/O buffer.
void push_back(chan_file *ch, const unsigned char *p, int n) {
  if (n <= 0) return;
  int64_t unread = ch->io_end - ch->io_pos;
  if (ch->io_pos < n) {
    if (unread + n > ch->io_size) return;
    std::memmove(ch->io + n, ch->io + ch->io_pos, (size_t)unread);
    ch->io_pos = n;
    ch->io_end = n + unread;
  }
  ch->io_pos -= n;
  std::memcpy(ch->io + ch->io_pos, p, (size_t)n);
}

// One character by the standard-input path; the bytes it took are copied
// into `taken` (up to 8) so that they can be put back.
int getc_direct(chan_file *ch, int *nbytes, int *cp, unsigned char taken[8], int *ntaken) {
  *nbytes = 0;
  *cp = -1;
  *ntaken = 0;
  int b;
  int st = direct_byte(ch, &b);
  if (st) return st;
  if (b < 0) return 0;
  taken[(*ntaken)++] = (unsigned char)b;
  if (!ch->conv || (ch->conv_ascii && b < 0x80)) {
    *cp = b;
    *nbytes = 1;
    return 0;
  }
  if (is_utf8_converter(ch->conv)) {
    int more = (b >= 0xC0 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF7) ? 3 : -1;
    if (b < 0x80) more = 0;
    if (more < 0) return fail(ch, KLVERR_ENCODING_CONVERSION);
    uint8_t seq[4] = {(uint8_t)b, 0, 0, 0};
    for (int k = 1; k <= more; k++) {
      int c;
      if ((st = direct_byte(ch, &c)) != 0) return st;
      if (c < 0 || (c & 0xC0) != 0x80) return fail(ch, KLVERR_ENCODING_CONVERSION);
      seq[k] = (uint8_t)c;
      taken[(*ntaken)++] = (unsigned char)c;
    }
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(seq, i, more + 1, c);
    if (c < 0 || i != more + 1) return fail(ch, KLVERR_ENCODING_CONVERSION);
    *cp = c;
    *nbytes = more + 1;
    return 0;
  }
  // Any other converter: feed bytes until a character comes out.
  UChar u[8];
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    UChar *t = u;
    const char *s = (const char *)&taken[*ntaken - 1];
    ucnv_toUnicode(ch->conv, &t, u + 8, &s, s + 1, nullptr, false, &err);
    if (U_FAILURE(err)) {
      ucnv_resetToUnicode(ch->conv);
      return fail(ch, KLVERR_ENCODING_CONVERSION);
    }
    if (t > u) {
      UChar norm[16];
      const UNormalizer2 *nf = nfc_instance(&err);
      int32_t m = U_SUCCESS(err) ? unorm2_normalize(nf, u, (int32_t)(t - u), norm, 16, &err) : 0;
      if (U_FAILURE(err) || m <= 0) return fail(ch, KLVERR_ENCODING_CONVERSION);
      UChar32 c;
      int32_t i = 0;
      U16_NEXT(norm, i, m, c);
      char tmp[4];
      int len = put_utf8(tmp, c);
      if (len == 0) return fail(ch, KLVERR_ENCODING_CONVERSION);
      *cp = c;
      *nbytes = len;
      return 0;
    }
    if (*ntaken >= 8) {
      ucnv_resetToUnicode(ch->conv);
      return fail(ch, KLVERR_ENCODING_CONVERSION);
    }
    int c;
    if ((st = direct_byte(ch, &c)) != 0) return st;
    if (c < 0) {
      ucnv_resetToUnicode(ch->conv);
      return fail(ch, KLVERR_ENCODING_CONVERSION);
    }
    taken[(*ntaken)++] = (unsigned char)c;
  }
}

// Reads and drops input up to the delimiter or the end, after a failure.
void drain_line(chan_file *ch, int delim) {
  for (;;) {
    int b;
    if (direct_byte(ch, &b) != 0 || b < 0) return;
    if (delim >= 0 && b == delim) return;
  }
}

bool is_stdin(chan_file *ch) { return chan_is_stdio_file(ch, stdin) != 0; }

// General path of line and block reading.
int read_delimited(char *buf, int64_t size, int64_t *count, chan_file *ch, int delim) {
  int64_t stored = 0;
  while (stored < size - 1) {
    if (ch->text_left > 0) {
      int64_t room = size - 1 - stored;
      int64_t look = ch->text_left < room ? ch->text_left : room;
      const char *hit =
          delim >= 0 ? (const char *)std::memchr(ch->text_cursor, delim, (size_t)look) : nullptr;
      if (hit) {
        int64_t k = hit - ch->text_cursor + 1;
        std::memcpy(buf + stored, ch->text_cursor, (size_t)k);
        stored += k;
        ch->text_cursor += k;
        ch->text_left -= k;
        break;
      }
      if (ch->text_left <= room) {
        std::memcpy(buf + stored, ch->text_cursor, (size_t)ch->text_left);
        stored += ch->text_left;
        ch->text_cursor += ch->text_left;
        ch->text_left = 0;
      } else {
        int64_t cut = room;
        while (cut > 0 && ((unsigned char)ch->text_cursor[cut] & 0xC0) == 0x80) cut--;
        if (cut == 0 && stored == 0) {
          // The buffer cannot hold even one character.
          buf[0] = '\0';
          *count = 0;
          return fail(ch, KLVERR_BAD_ARGUMENT);
        }
        std::memcpy(buf + stored, ch->text_cursor, (size_t)cut);
        stored += cut;
        ch->text_cursor += cut;
        ch->text_left -= cut;
        break;
      }
      continue;
    }
    bool eof = false;
    int st = refill(ch, CHAN_RAW_SIZE, &eof);
    if (st) {
      buf[stored] = '\0';
      *count = stored;
      return st;
    }
    if (eof) break;
  }
  buf[stored] = '\0';
  *count = stored;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

int chan_getc_direct(chan_file *ch, int *nbytes, int *codepoint) {
  unsigned char taken[8];
  int ntaken = 0;
  return getc_direct(ch, nbytes, codepoint, taken, &ntaken);
}

int chan_read_direct(char *buf, int64_t size, int64_t *count, chan_file *ch, int delim) {
  *count = 0;
  if (size < 2) return 0;
  int64_t stored = 0;
  for (;;) {
    if (ch->conv) {
      unsigned char taken[8];
      int ntaken = 0, nb = 0, cp = -1;
      int st = getc_direct(ch, &nb, &cp, taken, &ntaken);
      if (st) {
        drain_line(ch, delim);
        buf[stored] = '\0';
        *count = stored;
        return st;
      }
      if (cp < 0) break;
      char tmp[4];
      int len = put_utf8(tmp, cp);
      if (stored + len > size - 1) {
        push_back(ch, taken, ntaken);  // kept for the next call
        break;
      }
      std::memcpy(buf + stored, tmp, (size_t)len);
      stored += len;
      if (delim >= 0 && cp == delim) break;
    } else {
      int b;
      int st = direct_byte(ch, &b);
      if (st) {
        drain_line(ch, delim);
        buf[stored] = '\0';
        *count = stored;
        return st;
      }
      if (b < 0) break;
      buf[stored++] = (char)b;
      if ((delim >= 0 && b == delim) || stored >= size - 1) break;
    }
  }
  buf[stored] = '\0';
  *count = stored;
  return 0;
}

int chan_read_text(char *buf, int64_t size, int64_t *count, chan_file *ch, int delim) {
  *count = 0;
  if (size < 2 || !buf) return 0;
  if (is_stdin(ch)) return chan_read_direct(buf, size, count, ch, delim);
  return read_delimited(buf, size, count, ch, delim);
}

int chan_gets(char *buf, int64_t size, int64_t *count, chan_file *ch) {
  return chan_read_text(buf, size, count, ch, '\n');
}

int chan_getc(chan_file *ch, int *codepoint) {
  *codepoint = -1;
  if (is_stdin(ch)) {
    int nb = 0;
    return chan_getc_direct(ch, &nb, codepoint);
  }
  while (ch->text_left == 0) {
    bool eof = false;
    int64_t limit = ch->raw_count + 6;
    if (limit > CHAN_RAW_SIZE) limit = CHAN_RAW_SIZE;
    int st = refill(ch, limit, &eof);
    if (st) return st;
    if (eof) return 0;
  }
  auto *p = (const unsigned char *)ch->text_cursor;
  int c = p[0];
  int64_t len = 1;
  if (c >= 0xC0 && c <= 0xF4) {
    int trail = U8_COUNT_TRAIL_BYTES(c);
    int cp = c & ((1 << (6 - trail)) - 1);
    for (int k = 1; k <= trail && k < ch->text_left; k++) {
      cp = (cp << 6) | (p[k] & 0x3F);
      len = k + 1;
    }
    c = cp;
  }
  ch->text_cursor += len;
  ch->text_left -= len;
  *codepoint = c;
  return 0;
}

int chan_set_encoding(chan_file *ch, const char *name, int) {
  if (!ch || ch->conv || !name) return fail(ch, KLVERR_BAD_ARGUMENT);
  if (std::strncmp(name, "no_encoding", 11) == 0) return 0;
  int64_t back = ch->text_left + ch->raw_count;
  int64_t unread = ch->io_end - ch->io_pos;
  if (back + unread > ch->io_size) return fail(ch, KLVERR_BAD_ARGUMENT);
  if (back > 0) {
    std::memmove(ch->io + back, ch->io + ch->io_pos, (size_t)unread);
    std::memcpy(ch->io, ch->text_cursor, (size_t)ch->text_left);
    std::memcpy(ch->io + ch->text_left, ch->raw, (size_t)ch->raw_count);
    ch->io_pos = 0;
    ch->io_end = back + unread;
  }
  text_reset(ch);
  ch->raw_count = 0;
  ch->u16_carry = 0;
  int icu = 0;
  UConverter *conv = text_open_converter(name, &icu);
  if (!conv) return fail(ch, KLVERR_ENCODING_CONVERSION);
  ch->conv = conv;
  ch->conv_ascii = chan_ascii_flag(conv);
  return 0;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

int write_bytes(chan_file *ch, const void *p, size_t n) {
  if (n == 0) return 0;
  if (!ch->ops.write || ch->ops.write(p, n, ch) != n) return KLVERR_FILE_IO;
  return 0;
}

// Encodes UTF-16 units through the channel's converter into the raw buffer,
// handing each filled part to the write operation.  The converter keeps its
// state between texts (a byte-order mark is written once); the channel
// flushes it when it is closed.
int encode_units(chan_file *ch, const UChar *u, int64_t n) {
  const UChar *src = u, *end = u + n;
  for (;;) {
    char *t = (char *)ch->raw;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(ch->conv, &t, (char *)ch->raw + CHAN_RAW_SIZE, &src, end, nullptr, false,
                     &err);
    bool overflow = err == U_BUFFER_OVERFLOW_ERROR;
    if (U_FAILURE(err) && !overflow) return KLVERR_ENCODING_CONVERSION;
    if (write_bytes(ch, ch->raw, (size_t)(t - (char *)ch->raw))) return KLVERR_FILE_IO;
    if (!overflow) return 0;
  }
}

// A text for a caller's text function, which takes whole texts.
int write_text_function(mem_allocator *a, const char *text, int64_t n, chan_file *ch) {
  if (!ch->ops.puts) return KLVERR_FILE_IO;
  if (ch->conv_ascii && all_ascii(text)) {
    ch->ops.puts(text, ch);
    return 0;
  }
  if (is_utf8_converter(ch->conv)) {
    char *buf = (char *)mem_alloc(a, (size_t)n + 1);
    if (!buf) return KLVERR_NO_MEMORY;
    int64_t k = 0;
    for (int64_t i = 0; i < n;) {
      int64_t start = i;
      UChar32 c;
      U8_NEXT(text, i, n, c);
      if (c >= 0) {
        std::memcpy(buf + k, text + start, (size_t)(i - start));
        k += i - start;
      }
    }
    buf[k] = '\0';
    ch->ops.puts(buf, ch);
    mem_free(a, buf);
    return 0;
  }
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(UChar), n + 1}})) return KLVERR_NO_MEMORY;
  auto *u = (UChar *)mem_alloc(a, (size_t)size);
  if (!u) return KLVERR_NO_MEMORY;
  int64_t units = 0;
  for (int64_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(text, i, n, c);
    if (c >= 0) U16_APPEND_UNSAFE(u, units, c);
  }
  int maxc = ucnv_getMaxCharSize(ch->conv);
  int term = terminator_width(ch->conv);
  uint64_t osize = 0;
  if (!mem_size_add(&osize, {{(uint64_t)maxc, units + 10}, {1, term}}) || osize > INT32_MAX) {
    mem_free(a, u);
    return KLVERR_NO_MEMORY;
  }
  char *out = (char *)mem_alloc(a, (size_t)osize);
  if (!out) {
    mem_free(a, u);
    return KLVERR_NO_MEMORY;
  }
  ucnv_resetFromUnicode(ch->conv);
  UErrorCode err = U_ZERO_ERROR;
  char *t = out;
  const UChar *s = u;
  ucnv_fromUnicode(ch->conv, &t, out + osize - term, &s, u + units, nullptr, true, &err);
  int st = 0;
  if (U_FAILURE(err)) {
    st = KLVERR_ENCODING_CONVERSION;
  } else {
    std::memset(t, 0, (size_t)term);
    ch->ops.puts(out, ch);
  }
  mem_free(a, out);
  mem_free(a, u);
  return st;
}

int write_text_bytes(const char *text, int64_t n, chan_file *ch) {
  if (ch->conv_ascii && all_ascii(text)) return write_bytes(ch, text, (size_t)n);
  if (is_utf8_converter(ch->conv)) {
    // Well-formed characters only; a character takes at most 4 bytes.
    int64_t used = 0;
    for (int64_t i = 0; i < n;) {
      int64_t start = i;
      UChar32 c;
      U8_NEXT(text, i, n, c);
      if (c < 0) continue;
      if (used + (i - start) > CHAN_RAW_SIZE) {
        if (write_bytes(ch, ch->raw, (size_t)used)) return KLVERR_FILE_IO;
        used = 0;
      }
      std::memcpy(ch->raw + used, text + start, (size_t)(i - start));
      used += i - start;
    }
    return write_bytes(ch, ch->raw, (size_t)used);
  }
  UChar *u = u16of(ch);
  int64_t k = 0;
  for (int64_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(text, i, n, c);
    if (c < 0) continue;
    if (k >= CHAN_U16_SIZE - 2) {
      int st = encode_units(ch, u, k);
      if (st) return st;
      k = 0;
    }
    U16_APPEND_UNSAFE(u, k, c);
  }
  return encode_units(ch, u, k);
}

}  // namespace

int chan_write_text(mem_allocator *a, const char *text, chan_file *ch) {
  if (!ch) return KLVERR_NULL_POINTER;
  if (!text) return fail(ch, KLVERR_NULL_POINTER);
  if (!a) a = ch->alloc;
  if (!ch->conv) {
    int st = (ch->ops.puts && ch->ops.puts(text, ch) != -1) ? 0 : KLVERR_FILE_IO;
    if (st) chan_offer_status(ch, st);
    return st;
  }
  int64_t n = (int64_t)std::strlen(text);
  if (n == 0) return 0;
  int st = ch->source == CHAN_SRC_FUNCTION ? write_text_function(a, text, n, ch)
                                           : write_text_bytes(text, n, ch);
  if (st) chan_offer_status(ch, st);
  return st;
}

int chan_puts(mem_allocator *a, const char *text, chan_file *ch) {
  return chan_write_text(a, text, ch);
}

int chan_printf(mem_allocator *a, chan_file *ch, const char *fmt, ...) {
  if (!ch) return KLVERR_NULL_POINTER;
  if (!a) a = ch->alloc;
  size_t size = 1024;
  char *buf = (char *)mem_alloc(a, size);
  if (!buf) return fail(ch, KLVERR_NO_MEMORY);
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  if (n < 0) {
    mem_free(a, buf);
    return fail(ch, KLVERR_FILE_IO);
  }
  if ((size_t)n >= size) {  // longer than the usual buffer: format again in full
    mem_free(a, buf);
    size = (size_t)n + 1;
    buf = (char *)mem_alloc(a, size);
    if (!buf) return fail(ch, KLVERR_NO_MEMORY);
    va_start(ap, fmt);
    vsnprintf(buf, size, fmt, ap);
    va_end(ap);
  }
  int st = chan_puts(a, buf, ch);
  chan_offer_status(ch, st);
  mem_free(a, buf);
  return st;
}

int chan_put_codepoint(chan_file *ch, int codepoint, int64_t count) {
  if (!ch) return KLVERR_NULL_POINTER;
  if (count <= 0) return 0;
  if (codepoint < 0 || codepoint > 0x10FFFF || U_IS_SURROGATE(codepoint))
    return fail(ch, KLVERR_ENCODING_CONVERSION);
  if (!ch->conv || (ch->conv_ascii && codepoint < 0x80)) {
    for (int64_t k = 0; k < count; k++)
      if (!ch->ops.putc || ch->ops.putc(codepoint, ch) == -1) return fail(ch, KLVERR_FILE_IO);
    return 0;
  }
  UChar u[2];
  int32_t un = 0;
  U16_APPEND_UNSAFE(u, un, codepoint);
  // The first conversion may carry a byte-order mark or a shift sequence;
  // the repeated form is the second conversion.
  char first[16] = {}, again[16] = {};
  int64_t nfirst = 0, nagain = 0;
  for (int pass = 0; pass < (count > 1 ? 2 : 1); pass++) {
    UErrorCode err = U_ZERO_ERROR;
    char *out = pass == 0 ? first : again;
    char *t = out;
    const UChar *s = u;
    ucnv_fromUnicode(ch->conv, &t, out + 8, &s, u + un, nullptr, false, &err);
    if (U_FAILURE(err)) return fail(ch, KLVERR_ENCODING_CONVERSION);
    (pass == 0 ? nfirst : nagain) = t - out;
  }
  if (write_bytes(ch, first, (size_t)nfirst)) return fail(ch, KLVERR_FILE_IO);
  for (int64_t k = 1; k < count; k++)
    if (write_bytes(ch, again, (size_t)nagain)) return fail(ch, KLVERR_FILE_IO);
  return 0;
}

static int write_double(klvenv *env, chan_file *ch, const char *spec, double value,
                        int datacheck) {
  if (!ch) return KLVERR_NULL_POINTER;
  if (!text_format_double) return fail(ch, KLVERR_UNSUPPORTED_OPERATION);
  mem_allocator *a = env ? env_allocator(env) : ch->alloc;
  char buf[400];
  buf[0] = '\0';
  int fst = text_format_double(a, buf, spec, datacheck, nullptr, value);
  buf[sizeof(buf) - 1] = '\0';
  chan_offer_status(ch, fst);
  int st = fst == -1 ? 0 : chan_puts(a, buf, ch);
  return fst != 0 ? fst : st;
}

int chan_write_double(klvenv *env, chan_file *ch, const char *spec, double value) {
  return write_double(env, ch, spec, value, env ? param_int(env, KLV_PARAM_DATACHECK) : 0);
}

int chan_write_double_unchecked(klvenv *env, chan_file *ch, const char *spec, double value) {
  return write_double(env, ch, spec, value, 0);
}

// ---------------------------------------------------------------------------
// Whole-text conversions

int text_convert_to_utf8(mem_allocator *a, const char *encoding, const char *text, int64_t len,
                         char **out, int64_t *out_len) {
  if (out) *out = nullptr;
  if (out_len) *out_len = 0;
  if (!out || !out_len || (!text && len > 0) || len < 0) return KLVERR_NULL_POINTER;
  if (len > 2147483647) return KLVERR_OVERFLOW;
  UErrorCode err = U_ZERO_ERROR;
  int32_t need = ucnv_convert("UTF-8", encoding, nullptr, 0, text ? text : "", (int32_t)len, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  if (U_FAILURE(err) || need < 0) return KLVERR_ENCODING_CONVERSION;
  char *buf = (char *)mem_alloc(a, (size_t)need + 1);
  if (!buf) return KLVERR_NO_MEMORY;
  int32_t got = ucnv_convert("UTF-8", encoding, buf, need + 1, text ? text : "", (int32_t)len, &err);
  if (U_FAILURE(err) || got != need) {
    mem_free(a, buf);
    return KLVERR_ENCODING_CONVERSION;
  }
  buf[got] = '\0';
  *out = buf;
  *out_len = got;
  return 0;
}

static int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int text_encode_roundtrip(mem_allocator *a, UConverter *conv, int escape, const char *utf8,
                          int64_t len, char **out_enc, int64_t *out_enc_len, char **out_utf8,
                          int64_t *out_utf8_len) {
  *out_enc = nullptr;
  *out_utf8 = nullptr;
  *out_enc_len = 0;
  *out_utf8_len = 0;
  if (len < 0 || (!utf8 && len > 0)) return KLVERR_BAD_ARGUMENT;
  if (len > 268435455) return KLVERR_OVERFLOW;
  UConverter *own = nullptr;
  if (!conv) {
    int icu = 0;
    conv = own = text_open_converter(nullptr, &icu);
    if (!conv) return KLVERR_ENCODING_CONVERSION;
  }
  int st = 0;
  int maxc = ucnv_getMaxCharSize(conv);
  int term = terminator_width(conv);
  bool ascii = chan_ascii_flag(conv) != 0;
  uint64_t esize = (uint64_t)(len + 10) * (uint64_t)maxc + (uint64_t)term;
  char *enc = (char *)mem_alloc(a, (size_t)esize);
  char *dec = nullptr;
  int64_t elen = 0, dlen = 0;
  if (!enc) st = KLVERR_NO_MEMORY;
  for (int64_t i = 0; st == 0 && i < len;) {
    auto b = (unsigned char)utf8[i];
    int64_t room = (int64_t)esize - term - elen;
    if (escape && b == '%') {
      int h = i + 2 < len ? hexval((unsigned char)utf8[i + 1]) : -1;
      int l = i + 2 < len ? hexval((unsigned char)utf8[i + 2]) : -1;
      if (h < 0 || l < 0 || room < 1) {
        st = KLVERR_ENCODING_CONVERSION;
        break;
      }
      enc[elen++] = (char)(h * 16 + l);
      i += 3;
      continue;
    }
    int k = b < 0x80 ? 1 : (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF7) ? 4 : 0;
    if (k == 0 || i + k > len) {
      st = KLVERR_ENCODING_CONVERSION;
      break;
    }
    if (k == 1 && ascii) {
      if (room < 1) {
        st = KLVERR_ENCODING_CONVERSION;
        break;
      }
      enc[elen++] = (char)b;
      i += 1;
      continue;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t m = ucnv_fromAlgorithmic(conv, UCNV_UTF8, enc + elen, (int32_t)(room > INT32_MAX ? INT32_MAX : room),
                                     utf8 + i, k, &err);
    if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
    if (U_FAILURE(err) || m < 0 || m > room) {
      st = KLVERR_ENCODING_CONVERSION;
      break;
    }
    elen += m;
    i += k;
  }
  if (st == 0) {
    std::memset(enc + elen, 0, (size_t)term);
    uint64_t dsize = (uint64_t)elen * 4 + 41;
    dec = (char *)mem_alloc(a, (size_t)dsize);
    if (!dec) {
      st = KLVERR_NO_MEMORY;
    } else {
      UErrorCode err = U_ZERO_ERROR;
      int32_t m = ucnv_toAlgorithmic(UCNV_UTF8, conv, dec, (int32_t)dsize, enc, (int32_t)elen, &err);
      if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
      if (U_FAILURE(err) || m < 0 || (uint64_t)m >= dsize) st = KLVERR_ENCODING_CONVERSION;
      else {
        dec[m] = '\0';
        dlen = m;
      }
    }
  }
  if (own) text_close_converter(own);
  if (st != 0) {
    mem_free(a, enc);
    mem_free(a, dec);
    return st;
  }
  *out_enc = enc;
  *out_enc_len = elen;
  *out_utf8 = dec;
  *out_utf8_len = dlen;
  return 0;
}
