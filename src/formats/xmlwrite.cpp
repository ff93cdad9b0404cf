// XML output helpers: checked and escaped texts, the element writers of
// annotation files and the writer record of solution and MIP-start files.
#include "formats/xmlwrite.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "formats/dtoa.h"
#include "kalvo.h"
#include "util/chanfile.h"

const char XMLW_DECL_SOLUTION[] = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const char XMLW_DECL_ANNOTATION[] = "<?xml version='1.0' encoding='utf-8'?>";

const char *xmlw_entity(int c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

namespace {

// The entity or character reference that replaces a one-byte character, or
// null when the byte is written as it is.
const char *replacement(unsigned char c) {
  switch (c) {
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return xmlw_entity(c);
  }
}

inline bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

int xmlw_char_length(const unsigned char *p, int64_t n) {
  if (n <= 0) return 0;
  unsigned char b = p[0];
  if (b < 0x80) return (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') ? 1 : 0;
  if (b >= 0xC2 && b <= 0xDF) return n >= 2 && cont(p[1]) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (n < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (b == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    if (b == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (n < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (b == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (b == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

int xmlw_check_text(const char *text) {
  if (!text) return 0;
  const unsigned char *p = (const unsigned char *)text;
  int64_t n = (int64_t)std::strlen(text);
  while (n > 0) {
    int len = xmlw_char_length(p, n);
    if (!len) return *p < 0x20 ? KLVERR_CNTRL_IN_NAME : KLVERR_ENCODING_CONVERSION;
    p += len;
    n -= len;
  }
  return 0;
}

// ---------------------------------------------------------------- element writers

namespace {

int put(chan_file *ch, const char *s, size_t n) {
  if (n == 0) return 0;
  return chan_write(s, 1, n, ch) == n ? 0 : KLVERR_FILE_IO;
}
int put(chan_file *ch, const char *s) { return put(ch, s, std::strlen(s)); }

// A text value through a 128-byte buffer: pieces are gathered and the buffer
// written before it would reach 128 bytes.  The text has been checked.
int put_escaped(chan_file *ch, const char *text) {
  char buf[128];
  size_t used = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    const char *rep = replacement(*p);
    const char *piece = rep ? rep : (const char *)p;
    size_t len = rep ? std::strlen(rep) : 1;
    if (used + len >= sizeof buf) {
      if (put(ch, buf, used)) return KLVERR_FILE_IO;
      used = 0;
      if (put(ch, piece, len)) return KLVERR_FILE_IO;
      continue;
    }
    std::memcpy(buf + used, piece, len);
    used += len;
  }
  return put(ch, buf, used);
}

int put_value(klvenv *env, chan_file *ch, const xmlw_attr &a) {
  char num[32];
  switch (a.kind) {
    case XMLW_TEXT: return a.text ? put_escaped(ch, a.text) : 0;
    case XMLW_INT: std::snprintf(num, sizeof num, "%d", (int)a.ival); return put(ch, num);
    case XMLW_LONG: std::snprintf(num, sizeof num, "%lld", (long long)a.ival); return put(ch, num);
    case XMLW_DOUBLE: {
      if (!text_format_double) return KLVERR_UNSUPPORTED_OPERATION;
      char text[DTT_TEXT_MAX];
      int st = text_format_double(env ? env_allocator(env) : nullptr, text, ".17g", 0, nullptr,
                                  a.dval);
      if (st) return st;
      return put(ch, text);
    }
    default: return KLVERR_BAD_ARGUMENT;
  }
}

}  // namespace

int xmlw_open_element(klvenv *env, chan_file *ch, int self_closing, const char *element, int n,
                      const xmlw_attr *attrs) {
  if (!ch || !element || n < 0 || (n > 0 && !attrs)) return KLVERR_NULL_POINTER;
  int st = xmlw_check_text(element);
  for (int i = 0; !st && i < n; i++) {
    st = xmlw_check_text(attrs[i].name);
    if (!st && attrs[i].kind == XMLW_TEXT) st = xmlw_check_text(attrs[i].text);
  }
  if (st) return st;
  if (put(ch, "<") || put(ch, element)) return KLVERR_FILE_IO;
  for (int i = 0; i < n; i++) {
    if (put(ch, " ") || put(ch, attrs[i].name) || put(ch, "='")) return KLVERR_FILE_IO;
    if ((st = put_value(env, ch, attrs[i]))) return st;
    if (put(ch, "'")) return KLVERR_FILE_IO;
  }
  return put(ch, self_closing ? "/>\n" : ">\n");
}

int xmlw_close_element(klvenv *env, chan_file *ch, const char *element) {
  (void)env;
  if (!ch || !element) return KLVERR_NULL_POINTER;
  if (int st = xmlw_check_text(element)) return st;
  if (put(ch, "</") || put(ch, element) || put(ch, ">\n")) return KLVERR_FILE_IO;
  return 0;
}

// ---------------------------------------------------------------- writer record

namespace {

void writer_free(klvenv *env, xml_writer **holder) {
  xml_writer *w = *holder;
  if (!w) return;
  env_free_and_null(env, w->buf);
  env_free_and_null(env, w->filename);
  env_free_and_null(env, *holder);
}

int fail(xml_writer *w, int st) {
  if (st && !w->status) w->status = st;
  return w->status;
}

}  // namespace

xml_writer *xml_writer_open(klvenv *env, const char *filename, void *device, int *status) {
  int st = 0;
  if (!filename || !filename[0]) {
    if (status) *status = KLVERR_NO_FILENAME;
    return nullptr;
  }
  size_t len = std::strlen(filename);
  xml_writer *w = (xml_writer *)env_calloc(env, 1, sizeof(xml_writer));
  if (w) {
    w->env = env;
    w->bufcap = 1024;
    w->buf = (char *)env_alloc(env, (size_t)w->bufcap);
    w->filename = (char *)env_alloc(env, len + 1);
  }
  if (!w || !w->buf || !w->filename) {
    writer_free(env, &w);
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(w->filename, filename, len + 1);
  w->buf[0] = '\0';
  // Every text is checked before it is written, so the bytes go out as they
  // are: a converter could only change them (normalization).
  KLVIODEVICE *dev = static_cast<KLVIODEVICE *>(device);
  if (dev)
    st = chan_open(env_allocator(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr,
                   0, nullptr, "no_encoding", chan_compression_from_name(filename, nullptr, nullptr),
                   &w->ch);
  else
    st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "w",
                   nullptr, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, &w->ch);
  if (st) {
    if (st == KLVERR_FAIL_OPEN_WRITE) st = error_report_args(env, KLVERR_FAIL_OPEN_WRITE, filename);
    writer_free(env, &w);
    if (status) *status = st;
    return nullptr;
  }
  chan_puts(env_allocator(env), XMLW_DECL_SOLUTION, w->ch);
  chan_puts(env_allocator(env), "\n", w->ch);
  if (status) *status = 0;
  return w;
}

int xml_writer_escape(xml_writer *w, const char *text) {
  if (!text) text = "";
  if (int st = xmlw_check_text(text)) return st;
  int64_t need = 1;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    const char *rep = replacement(*p);
    need += rep ? (int64_t)std::strlen(rep) : 1;
  }
  if (need > w->bufcap) {
    char *b = (char *)env_realloc(w->env, w->buf, (size_t)need);
    if (!b) return KLVERR_NO_MEMORY;
    w->buf = b;
    w->bufcap = need;
  }
  char *o = w->buf;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (const char *rep = replacement(*p)) {
      size_t l = std::strlen(rep);
      std::memcpy(o, rep, l);
      o += l;
    } else {
      *o++ = (char)*p;
    }
  }
  *o = '\0';
  return 0;
}

int xml_writer_close(klvenv *env, int status, xml_writer **holder) {
  xml_writer *w = holder ? *holder : nullptr;
  if (!w) return status;
  int st = status ? status : w->status;
  st = chan_close(env_allocator(env), st, &w->ch);
  writer_free(env, holder);
  return st;
}

namespace {

int indent(xml_writer *w) {
  if (w->level > 0) fail(w, chan_put_codepoint(w->ch, ' ', w->level));
  return w->status;
}

// The frame of an attribute: a blank, or a newline and the indentation.
int attr_lead(xml_writer *w, const char *name, bool separate) {
  if (int st = xmlw_check_text(name)) return fail(w, st);
  if (separate) {
    fail(w, chan_puts(w->env ? env_allocator(w->env) : nullptr, "\n", w->ch));
    indent(w);
  }
  return fail(w, chan_printf(env_allocator(w->env), w->ch, " %s=\"", name));
}

}  // namespace

int xml_writer_begin(xml_writer *w, const char *element) {
  if (int st = xmlw_check_text(element)) return fail(w, st);
  indent(w);
  fail(w, chan_printf(env_allocator(w->env), w->ch, "<%s", element));
  w->level++;
  return w->status;
}

int xml_writer_end_start(xml_writer *w, int has_children) {
  fail(w, chan_puts(env_allocator(w->env), has_children ? ">\n" : "/>\n", w->ch));
  if (!has_children) w->level--;
  return w->status;
}

int xml_writer_end(xml_writer *w, const char *element) {
  if (int st = xmlw_check_text(element)) return fail(w, st);
  w->level--;
  indent(w);
  return fail(w, chan_printf(env_allocator(w->env), w->ch, "</%s>\n", element));
}

int xml_writer_text_attr(xml_writer *w, const char *name, const char *value, bool separate) {
  if (int st = xml_writer_escape(w, value)) return fail(w, st);
  if (attr_lead(w, name, separate)) return w->status;
  fail(w, chan_puts(env_allocator(w->env), w->buf, w->ch));
  return fail(w, chan_puts(env_allocator(w->env), "\"", w->ch));
}

int xml_writer_long_attr(xml_writer *w, const char *name, int64_t value, bool separate) {
  if (attr_lead(w, name, separate)) return w->status;
  return fail(w, chan_printf(env_allocator(w->env), w->ch, "%lld\"", (long long)value));
}

int xml_writer_double_attr(xml_writer *w, const char *name, double value, bool separate) {
  if (attr_lead(w, name, separate)) return w->status;
  fail(w, chan_write_double(w->env, w->ch, ".17g", value));
  return fail(w, chan_puts(env_allocator(w->env), "\"", w->ch));
}
