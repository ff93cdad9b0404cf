// XML input: the document reader with its encoding detection and prolog
// decoders, the typed attribute readers, and the block reader of the solution
// and MIP-start files.
#include "formats/xmlread.h"

#include <expat.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/numparse.h"
#include "kalvo.h"
#include "util/chanfile.h"

namespace {

const XML_Memory_Handling_Suite kSuite = {mem_tls_malloc, mem_tls_realloc, mem_tls_free};

const char kTooDeep[] = "elements nested too deeply";
const char kNoEntities[] = "entity declarations are not allowed";

// Installs an allocator as the thread's current one for a scope.
struct tls_allocator_scope {
  mem_allocator *saved;
  explicit tls_allocator_scope(mem_allocator *a) : saved(mem_tls_allocator_swap(a)) {}
  ~tls_allocator_scope() { mem_tls_allocator_set(saved); }
  tls_allocator_scope(const tls_allocator_scope &) = delete;
  tls_allocator_scope &operator=(const tls_allocator_scope &) = delete;
};

bool parser_has_byte_chars() {
  for (const XML_Feature *f = XML_GetFeatureList(); f && f->feature != XML_FEATURE_END; f++)
    if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR) return f->value == 1;
  return false;
}

int utf8_encode(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = (char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (char)(0xC0 | (cp >> 6));
    out[1] = (char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (cp >> 18));
  out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (char)(0x80 | (cp & 0x3F));
  return 4;
}

// ---------------------------------------------------------------- prolog decoders

enum decoder_form : int {
  DEC_UTF8,
  DEC_UTF16BE,
  DEC_UTF16LE,
  DEC_UCS4_1234,
  DEC_UCS4_4321,
  DEC_UCS4_2143,
  DEC_UCS4_3412,
  DEC_EBCDIC,
};

struct prolog_decoder {
  unsigned char look[4];
  int pos = 0;
  int size = 4;
  chan_file *ch = nullptr;
  int form = DEC_UTF8;
  UConverter *ebcdic = nullptr;
  ~prolog_decoder() {
    if (ebcdic) ucnv_close(ebcdic);
  }
  // The next byte, or -1 at the end of the input.
  int byte() {
    if (pos < size) return look[pos++];
    unsigned char b;
    return chan_read(&b, 1, 1, ch) == 1 ? b : -1;
  }
};

// Result of one decoding step.
enum : int { DEC_END = 0, DEC_CHAR = 1, DEC_INVALID = 2 };

int decode_utf8(prolog_decoder &d, uint32_t *cp) {
  int b = d.byte();
  if (b < 0) return DEC_END;
  int more;
  if (b < 0x80) {
    *cp = (uint32_t)b;
    return DEC_CHAR;
  } else if (b >= 0xC0 && b <= 0xDF) {
    more = 1;
    *cp = (uint32_t)b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    *cp = (uint32_t)b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF7) {
    more = 3;
    *cp = (uint32_t)b & 0x07;
  } else {
    return DEC_INVALID;
  }
  for (int k = 0; k < more; k++) {
    int c = d.byte();
    if (c < 0 || (c & 0xC0) != 0x80) return DEC_INVALID;
    *cp = (*cp << 6) | ((uint32_t)c & 0x3F);
  }
  return DEC_CHAR;
}

int decode_utf16(prolog_decoder &d, bool big, uint32_t *cp) {
  auto unit = [&](uint32_t *u) {
    int a = d.byte();
    if (a < 0) return DEC_END;
    int b = d.byte();
    if (b < 0) return DEC_INVALID;
    *u = big ? (uint32_t)(a << 8 | b) : (uint32_t)(b << 8 | a);
    return DEC_CHAR;
  };
  uint32_t u;
  int r = unit(&u);
  if (r != DEC_CHAR) return r;
  if (u >= 0xDC00 && u <= 0xDFFF) return DEC_INVALID;
  if (u >= 0xD800 && u <= 0xDBFF) {
    uint32_t lo;
    if (unit(&lo) != DEC_CHAR || lo < 0xDC00 || lo > 0xDFFF) return DEC_INVALID;
    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
  }
  *cp = u;
  return DEC_CHAR;
}

int decode_ucs4(prolog_decoder &d, const int order[4], uint32_t *cp) {
  int b[4];
  for (int k = 0; k < 4; k++) {
    b[k] = d.byte();
    if (b[k] < 0) return k == 0 ? DEC_END : DEC_INVALID;
  }
  // order[k]: significance of byte k (3 most significant).
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) v |= (uint32_t)b[k] << (8 * order[k]);
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return DEC_INVALID;
  *cp = v;
  return DEC_CHAR;
}

int decode_ebcdic(prolog_decoder &d, uint32_t *cp) {
  int b = d.byte();
  if (b < 0) return DEC_END;
  if (!d.ebcdic) {
    UErrorCode err = U_ZERO_ERROR;
    d.ebcdic = ucnv_open("cp037", &err);
    if (U_FAILURE(err)) d.ebcdic = nullptr;
  }
  if (!d.ebcdic) return DEC_INVALID;
  char in = (char)b;
  UChar out[4];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(d.ebcdic, out, 4, &in, 1, &err);
  if (U_FAILURE(err) || n != 1) return DEC_INVALID;
  *cp = out[0];
  return DEC_CHAR;
}

int decode(prolog_decoder &d, uint32_t *cp) {
  static const int o1234[4] = {3, 2, 1, 0}, o4321[4] = {0, 1, 2, 3}, o2143[4] = {2, 3, 0, 1},
                   o3412[4] = {1, 0, 3, 2};
  switch (d.form) {
    case DEC_UTF16BE: return decode_utf16(d, true, cp);
    case DEC_UTF16LE: return decode_utf16(d, false, cp);
    case DEC_UCS4_1234: return decode_ucs4(d, o1234, cp);
    case DEC_UCS4_4321: return decode_ucs4(d, o4321, cp);
    case DEC_UCS4_2143: return decode_ucs4(d, o2143, cp);
    case DEC_UCS4_3412: return decode_ucs4(d, o3412, cp);
    case DEC_EBCDIC: return decode_ebcdic(d, cp);
    default: return decode_utf8(d, cp);
  }
}

struct detection_row {
  uint32_t value;
  uint32_t mask;
  int form;
  int skip;
  const char *name;
};

// XML 1.0, Appendix F, tried in this order.
const detection_row kDetection[] = {
    {0x0000FEFF, 0xFFFFFFFF, DEC_UCS4_1234, 4, "UTF-32BE"},
    {0xFFFE0000, 0xFFFFFFFF, DEC_UCS4_4321, 4, "UTF-32LE"},
    {0x0000FFFE, 0xFFFFFFFF, DEC_UCS4_2143, 4, "UNKNON"},
    {0xFEFF0000, 0xFFFFFFFF, DEC_UCS4_3412, 4, "UNKNON"},
    {0xFEFF0000, 0xFFFF0000, DEC_UTF16BE, 2, "UTF-16BE"},
    {0xFFFE0000, 0xFFFF0000, DEC_UTF16LE, 2, "UTF-16LE"},
    {0xEFBBBF00, 0xFFFFFF00, DEC_UTF8, 3, "UTF-8"},
    {0x0000003C, 0xFFFFFFFF, DEC_UCS4_1234, 0, "UTF-32BE"},
    {0x00003C00, 0xFFFFFFFF, DEC_UCS4_2143, 0, "UNKNON"},
    {0x003C0000, 0xFFFFFFFF, DEC_UCS4_3412, 0, "UNKNON"},
    {0x3C000000, 0xFFFFFFFF, DEC_UCS4_4321, 0, "UTF-32LE"},
    {0x003C003F, 0xFFFFFFFF, DEC_UTF16BE, 0, "UTF-16BE"},
    {0x3C003F00, 0xFFFFFFFF, DEC_UTF16LE, 0, "UTF-16LE"},
    {0x3C3F786D, 0xFFFFFFFF, DEC_UTF8, 0, "UTF-8"},
    {0x4C6FA794, 0xFFFFFFFF, DEC_EBCDIC, 0, "UNKNON"},
};

bool same_nocase(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

// ---------------------------------------------------------------- document reader

struct xml_doc_context {
  XML_Parser parser = nullptr;
  int settled = 0;
  chan_file *ch = nullptr;
  int status = 0;
  const char *detected = "UTF-8";
  xml_doc_handlers *h = nullptr;
  int depth = 0;
  bool stopped = false;
  const char *stop_message = nullptr;
};

namespace {

// Stops the parse once: a status (a callback's result, a failed encoding
// switch) becomes the result; a message alone (a refused document) goes to
// the error callback in place of "parse error".
void stop(xml_doc_context *c, int status, const char *message) {
  if (c->stopped) return;
  c->stopped = true;
  if (!c->status) c->status = status;
  if (!c->stop_message) c->stop_message = message;
  XML_StopParser(c->parser, XML_FALSE);
}

// The encoding named in a declaration, with the byte order that detection
// found when the name leaves it open (the byte-order mark is gone by then).
const char *switch_name(const xml_doc_context *c, const char *declared) {
  if (!declared || !declared[0]) return c->detected;
  if ((same_nocase(declared, "UTF-16") || same_nocase(declared, "UTF16")) &&
      std::strncmp(c->detected, "UTF-16", 6) == 0)
    return c->detected;
  if ((same_nocase(declared, "UTF-32") || same_nocase(declared, "UCS-4") ||
       same_nocase(declared, "ISO-10646-UCS-4")) &&
      std::strncmp(c->detected, "UTF-32", 6) == 0)
    return c->detected;
  return declared;
}

int settle(xml_doc_context *c, const char *name) {
  int st = chan_set_encoding(c->ch, name, 0);
  if (st) {
    stop(c, st, nullptr);
    return st;
  }
  c->settled = 1;
  return 0;
}

void XMLCALL on_xmldecl(void *ud, const XML_Char *version, const XML_Char *encoding, int) {
  auto *c = static_cast<xml_doc_context *>(ud);
  if (!version || c->settled || c->stopped) return;
  settle(c, switch_name(c, encoding));
}

void XMLCALL on_start(void *ud, const XML_Char *name, const XML_Char **attrs) {
  auto *c = static_cast<xml_doc_context *>(ud);
  if (c->stopped) return;
  if (++c->depth > XML_MAX_DEPTH) {
    stop(c, 0, kTooDeep);
    return;
  }
  if (!c->settled && settle(c, c->detected)) return;
  if (std::strncmp(name, "kalvo:", 6) == 0) name += 6;
  int r = c->h->start(c, c->h->user, name, attrs);
  if (r) stop(c, r, nullptr);
}

void XMLCALL on_end(void *ud, const XML_Char *name) {
  auto *c = static_cast<xml_doc_context *>(ud);
  c->depth--;
  if (c->stopped || !c->h->end) return;
  int r = c->h->end(c, c->h->user, name);
  if (r) stop(c, r, nullptr);
}

void XMLCALL on_text(void *ud, const XML_Char *s, int len) {
  auto *c = static_cast<xml_doc_context *>(ud);
  if (c->stopped || !c->h->text) return;
  int r = c->h->text(c, c->h->user, s, len);
  if (r) stop(c, r, nullptr);
}

void XMLCALL on_entity_decl(void *ud, const XML_Char *, int, const XML_Char *, int,
                            const XML_Char *, const XML_Char *, const XML_Char *,
                            const XML_Char *) {
  auto *c = static_cast<xml_doc_context *>(ud);
  stop(c, 0, kNoEntities);
}

int XMLCALL utf8_convert(void *, const char *s) {
  auto *p = (const unsigned char *)s;
  int b = p[0], more;
  uint32_t cp;
  if (b < 0x80) return b;
  if (b >= 0xC0 && b <= 0xDF) {
    more = 1;
    cp = (uint32_t)b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    cp = (uint32_t)b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF7) {
    more = 3;
    cp = (uint32_t)b & 0x07;
  } else {
    return -1;
  }
  for (int k = 1; k <= more; k++) {
    if ((p[k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  return cp > 0x10FFFF ? -1 : (int)cp;
}

int XMLCALL on_unknown_encoding(void *ud, const XML_Char *name, XML_Encoding *info) {
  auto *c = static_cast<xml_doc_context *>(ud);
  if (c->settled) return XML_STATUS_ERROR;
  int st = chan_set_encoding(c->ch, switch_name(c, name), 0);
  if (st) {
    if (!c->status) c->status = st;
    return XML_STATUS_ERROR;
  }
  for (int b = 0; b < 256; b++)
    info->map[b] = b < 0x80 ? b : b >= 0xC0 && b <= 0xDF ? -2 : b >= 0xE0 && b <= 0xEF ? -3
                                : b >= 0xF0 && b <= 0xF7 ? -4 : -1;
  info->data = nullptr;
  info->convert = utf8_convert;
  info->release = nullptr;
  c->settled = 1;
  return XML_STATUS_OK;
}

}  // namespace

int64_t xml_doc_line(const xml_doc_context *ctx) {
  return ctx && ctx->parser ? (int64_t)XML_GetCurrentLineNumber(ctx->parser) : 0;
}

int xml_doc_report_error(int64_t line, int code, const char *message, void *data) {
  if (code <= 0) return code;
  return error_report_args(static_cast<klvenv *>(data), code, (long long)line, message);
}

int xml_doc_pass_error(int64_t, int code, const char *, void *) { return code; }

int xml_doc_parse(mem_allocator *a, klvenv *env, chan_file *ch, xml_doc_handlers *h) {
  if (!h || !h->start || !ch) return KLVERR_NULL_POINTER;
  if (!parser_has_byte_chars()) return KLVERR_BAD_ARGUMENT;
  // The caller's record is put back as it was on every return.
  auto *const saved_error = h->error;
  void *const saved_data = h->error_data;
  struct restore {
    xml_doc_handlers *h;
    int (*error)(int64_t, int, const char *, void *);
    void *data;
    ~restore() {
      h->error = error;
      h->error_data = data;
    }
  } restore_record{h, saved_error, saved_data};
  if (!h->error) {
    h->error = env ? xml_doc_report_error : xml_doc_pass_error;
    h->error_data = env;
  }

  tls_allocator_scope scope(a ? a : env ? env_allocator(env) : nullptr);
  xml_doc_context c;
  c.ch = ch;
  c.h = h;
  c.parser = XML_ParserCreate_MM("UTF-8", &kSuite, nullptr);
  if (!c.parser) return KLVERR_NO_MEMORY;
  struct parser_free {
    XML_Parser p;
    ~parser_free() { XML_ParserFree(p); }
  } free_parser{c.parser};
  XML_SetUserData(c.parser, &c);
  XML_SetUnknownEncodingHandler(c.parser, on_unknown_encoding, &c);
  XML_SetXmlDeclHandler(c.parser, on_xmldecl);
  XML_SetStartElementHandler(c.parser, on_start);
  XML_SetEndElementHandler(c.parser, on_end);
  if (h->text) XML_SetCharacterDataHandler(c.parser, on_text);
  XML_SetEntityDeclHandler(c.parser, on_entity_decl);

  prolog_decoder d;
  d.ch = ch;
  if (chan_read(d.look, 1, 4, ch) != 4) return KLVERR_FILE_IO;
  uint32_t first = (uint32_t)d.look[0] << 24 | (uint32_t)d.look[1] << 16 |
                   (uint32_t)d.look[2] << 8 | d.look[3];
  for (const detection_row &r : kDetection) {
    if ((first & r.mask) == r.value) {
      d.form = r.form;
      d.pos = r.skip;
      c.detected = r.name;
      break;
    }
  }

  auto rejected = [&]() {
    const char *message = c.stop_message ? c.stop_message : "parse error";
    int r = env ? h->error(xml_doc_line(&c), KLVERR_XMLPARSE, message, h->error_data)
                : KLVERR_XMLPARSE;
    return c.status ? c.status : r;
  };

  // Prolog: one character at a time until the encoding is settled.
  bool done = false;
  while (!c.settled) {
    uint32_t cp = 0;
    int k = decode(d, &cp);
    if (k == DEC_END) {
      done = true;
      if (XML_Parse(c.parser, "", 0, 1) == XML_STATUS_ERROR) return rejected();
      break;
    }
    char piece[4];
    int n;
    if (k == DEC_CHAR) {
      n = utf8_encode(cp, piece);
    } else {
      piece[0] = (char)0xFF;  // never part of UTF-8: the parser rejects it
      n = 1;
    }
    if (XML_Parse(c.parser, piece, n, 0) == XML_STATUS_ERROR) return rejected();
  }
  if (done) return c.status;
  // A start tag that ended inside the first four bytes leaves some of them
  // unread: they go to the parser before the blocks.
  while (d.pos < d.size) {
    uint32_t cp = 0;
    int k = decode(d, &cp);
    if (k == DEC_END) break;
    char piece[4];
    int n = k == DEC_CHAR ? utf8_encode(cp, piece) : (piece[0] = (char)0xFF, 1);
    if (XML_Parse(c.parser, piece, n, 0) == XML_STATUS_ERROR) return rejected();
  }

  // The rest in blocks of converted text.
  for (;;) {
    void *buf = XML_GetBuffer(c.parser, 4096);
    if (!buf) return KLVERR_NO_MEMORY;
    int64_t got = 0;
    int st = chan_read_text(static_cast<char *>(buf), 4096, &got, ch, -1);
    if (st) return st;
    if (XML_ParseBuffer(c.parser, (int)got, got == 0) == XML_STATUS_ERROR) return rejected();
    if (got == 0) break;
  }
  return c.status;
}

int64_t xml_doc_lookup_tag(const char *name, const xml_doc_keyword *table) {
  if (!table) return 0;
  if (name && std::strncmp(name, "kalvo:", 6) == 0) name += 6;
  const xml_doc_keyword *row = table;
  for (; row->name; row++)
    if (name && std::strcmp(row->name, name) == 0) return row->code;
  return row->code;
}

const char *xml_doc_attr(const char *name, const char *def, const char **attrs) {
  if (!name || !attrs) return def;
  for (int i = 0; attrs[i] && attrs[i + 1]; i += 2)
    if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
  return def;
}

// ---------------------------------------------------------------- typed attributes

char *xml_doc_expand(mem_allocator *a, const char *text) {
  if (!text) text = "";
  size_t cap = std::strlen(text) + 1;
  char *out = (char *)mem_alloc(a, cap);
  if (!out) return nullptr;
  size_t used = 0;
  auto append = [&](const char *s, size_t n) {
    if (used + n + 1 > cap) {
      size_t want = cap;
      while (used + n + 1 > want) want *= 2;
      char *b = (char *)mem_realloc(a, out, want);
      if (!b) return false;
      out = b;
      cap = want;
    }
    std::memcpy(out + used, s, n);
    used += n;
    return true;
  };
  const char *p = text;
  while (*p) {
    if (*p != '$') {
      if (!append(p++, 1)) goto fail;
      continue;
    }
    if (p[1] == '$') {
      if (!append("$", 1)) goto fail;
      p += 2;
      continue;
    }
    if (p[1] != '(') {
      if (!append("$", 1)) goto fail;
      p++;
      continue;
    }
    {
      const char *close = std::strchr(p + 2, ')');
      if (!close) {
        if (!append(p, std::strlen(p))) goto fail;
        break;
      }
      size_t len = (size_t)(close - (p + 2));
      char *name = (char *)mem_alloc(a, len + 1);
      if (!name) goto fail;
      std::memcpy(name, p + 2, len);
      name[len] = '\0';
      const char *value = std::getenv(name);
      mem_free(a, name);
      if (value && *value && !append(value, std::strlen(value))) goto fail;
      p = close + 1;
    }
  }
  out[used] = '\0';
  return out;
fail:
  mem_free(a, out);
  return nullptr;
}

char *xml_doc_attr_string(mem_allocator *a, const char *text, int expand) {
  if (expand) return xml_doc_expand(a, text);
  if (!text) text = "";
  size_t n = std::strlen(text);
  char *out = (char *)mem_alloc(a, n + 1);
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

int xml_doc_attr_int(mem_allocator *a, const char *text, int base, int expand, int *ok,
                     int64_t *value) {
  *ok = 0;
  *value = 0;
  char *own = nullptr;
  if (expand) {
    own = xml_doc_expand(a, text);
    if (!own) return KLVERR_NO_MEMORY;
    text = own;
  }
  if (!text) text = "";
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(text, &end, base);
  *value = v;
  *ok = end && *end == '\0' && end != text && *text != '\0' && errno != ERANGE;
  if (own) mem_free(a, own);
  return 0;
}

int xml_doc_attr_double(mem_allocator *a, const char *text, int expand, int *ok, double *value) {
  *ok = 0;
  *value = 0;
  char *own = nullptr;
  if (expand) {
    own = xml_doc_expand(a, text);
    if (!own) return KLVERR_NO_MEMORY;
    text = own;
  }
  if (!text) text = "";
  const char *end = text;
  int range = 0;
  *value = text_strtod(text, &end, &range);
  *ok = *end == '\0' && end != text && *text != '\0' && !range;
  if (own) mem_free(a, own);
  return 0;
}

// ---------------------------------------------------------------- block reader

struct xml_sax {
  XML_Parser parser = nullptr;
  const xml_sax_handlers *h = nullptr;
  int status = 0;
  int depth = 0;
  bool stopped = false;
  const char *stop_message = nullptr;
};

namespace {

void sax_stop(xml_sax *s, int status, const char *message) {
  if (s->stopped) return;
  s->stopped = true;
  if (!s->status) s->status = status;
  if (!s->stop_message) s->stop_message = message;
  XML_StopParser(s->parser, XML_FALSE);
}

void XMLCALL sax_start(void *ud, const XML_Char *name, const XML_Char **attrs) {
  auto *s = static_cast<xml_sax *>(ud);
  if (s->stopped) return;
  if (++s->depth > XML_MAX_DEPTH) {
    sax_stop(s, 0, kTooDeep);
    return;
  }
  if (!s->h->start) return;
  int r = s->h->start(s, s->h->user, name, attrs);
  if (r) sax_stop(s, r, nullptr);
}

void XMLCALL sax_end(void *ud, const XML_Char *name) {
  auto *s = static_cast<xml_sax *>(ud);
  s->depth--;
  if (s->stopped || !s->h->end) return;
  int r = s->h->end(s, s->h->user, name);
  if (r) sax_stop(s, r, nullptr);
}

void XMLCALL sax_entity_decl(void *ud, const XML_Char *, int, const XML_Char *, int,
                             const XML_Char *, const XML_Char *, const XML_Char *,
                             const XML_Char *) {
  sax_stop(static_cast<xml_sax *>(ud), 0, kNoEntities);
}

}  // namespace

int64_t xml_sax_line(const xml_sax *s) {
  return s && s->parser ? (int64_t)XML_GetCurrentLineNumber(s->parser) : 0;
}

int xml_sax_read(klvenv *env, chan_file *ch, const xml_sax_handlers *h) {
  if (!env || !ch || !h) return KLVERR_NULL_POINTER;
  constexpr size_t kBlock = 10000;
  char *buf = (char *)env_alloc(env, kBlock);
  if (!buf) return KLVERR_NO_MEMORY;
  int result = 0;
  {
    tls_allocator_scope scope(env_allocator(env));
    xml_sax s;
    s.h = h;
    s.parser = XML_ParserCreate_MM(nullptr, &kSuite, nullptr);
    if (!s.parser) {
      env_free(env, buf);
      return KLVERR_NO_MEMORY;
    }
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, sax_start, sax_end);
    XML_SetEntityDeclHandler(s.parser, sax_entity_decl);
    for (;;) {
      size_t n = chan_read(buf, 1, kBlock, ch);
      int flag = 0;
      int st = chan_error(ch, &flag);
      if (!st && flag) st = KLVERR_FILE_IO;
      int eof = 0;
      if (!st) st = chan_eof(ch, &eof);
      if (st) {
        result = st;
        break;
      }
      bool final = eof || n == 0;
      if (XML_Parse(s.parser, buf, (int)n, final) == XML_STATUS_ERROR) {
        if (s.status) {
          result = s.status;
        } else {
          const char *message = s.stop_message
                                    ? s.stop_message
                                    : XML_ErrorString(XML_GetErrorCode(s.parser));
          result = error_report_args(env, KLVERR_XMLPARSE, (long long)xml_sax_line(&s),
                                     message ? message : "parse error");
        }
        break;
      }
      if (final) break;
    }
    XML_ParserFree(s.parser);
  }
  env_free(env, buf);
  return result;
}
