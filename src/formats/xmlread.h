// XML input.
//
// The document reader (xml_doc_parse) reads one document from a file channel
// opened on raw bytes: it detects the character encoding from the first four
// bytes, feeds the prolog to the parser character by character until the
// encoding is settled (XML declaration or first start tag), switches the
// channel to that encoding and feeds the rest in 4096-byte blocks of UTF-8.
// Element, end and text events go to the caller's callbacks; typed attribute
// readers help the callbacks.
//
// The block reader (xml_sax_read) runs the parser with its own encoding
// detection over a raw channel in 10000-byte blocks; the solution and
// MIP-start readers use it.
//
// Both treat their input as untrusted: elements nest at most
// XML_MAX_DEPTH deep, entity declarations are refused (no entity expansion
// beyond the predefined ones), and a rejected document ends the read with
// KLVERR_XMLPARSE (1425) and the parser's line and message.
//
// References to environment variables, "$(NAME)" in an attribute value,
// are expanded by the typed attribute readers only when their caller asks
// for it; none of the file kinds read here does.
#pragma once
#include <cstdint>

struct klvenv;
struct mem_allocator;
struct chan_file;
struct xml_doc_context;
struct xml_sax;

constexpr int XML_MAX_DEPTH = 256;

struct xml_doc_handlers {
  void *user;
  // Start tag (required): the element name without a leading "kalvo:", the
  // attribute list (name, value, name, value, ..., null).
  int (*start)(xml_doc_context *ctx, void *user, const char *name, const char **attrs);
  int (*end)(xml_doc_context *ctx, void *user, const char *name);  // may be null
  int (*text)(xml_doc_context *ctx, void *user, const char *text, int len);  // may be null
  // Called for a rejected document with (line, 1425, message, error data);
  // null: xml_doc_report_error with the environment when one is given.
  int (*error)(int64_t line, int code, const char *message, void *data);
  void *error_data;
};

// A callback result other than 0 stops the parse; it becomes the result.
int xml_doc_parse(mem_allocator *a, klvenv *env, chan_file *ch, xml_doc_handlers *h);
// Line of the event being reported.
int64_t xml_doc_line(const xml_doc_context *ctx);

struct xml_doc_keyword {
  const char *name;  // null ends the table; that row's code means "not found"
  int64_t code;
};
int64_t xml_doc_lookup_tag(const char *name, const xml_doc_keyword *table);
const char *xml_doc_attr(const char *name, const char *def, const char **attrs);

// Typed attribute readers.  ok is 1 when the whole (non-empty) text is a
// number without range error.  Returns 0, or 1001 (ok 0).
int xml_doc_attr_int(mem_allocator *a, const char *text, int base, int expand, int *ok,
                     int64_t *value);
int xml_doc_attr_double(mem_allocator *a, const char *text, int expand, int *ok, double *value);
// A copy of the text (references expanded when expand is non-zero), owned by
// the caller; null when memory runs out.
char *xml_doc_attr_string(mem_allocator *a, const char *text, int expand);
// The text with "$(NAME)" replaced by the variable's value (nothing when
// unset or empty), "$$" by "$"; null when memory runs out.
char *xml_doc_expand(mem_allocator *a, const char *text);

// Default error callbacks: print the message of the code with the line and
// the message on the environment's error channel and return the code negated;
// or return the code.
int xml_doc_report_error(int64_t line, int code, const char *message, void *env);
int xml_doc_pass_error(int64_t line, int code, const char *message, void *data);

// ---------------------------------------------------------------- block reader

struct xml_sax_handlers {
  void *user;
  // A result other than 0 stops the read and becomes its status (a handler
  // that printed its message returns the code negated).
  int (*start)(xml_sax *s, void *user, const char *name, const char **attrs);
  int (*end)(xml_sax *s, void *user, const char *name);
};
// Reads the whole channel (raw bytes).  0, a handler's status, -1425 after
// the message of a rejected document, the channel's status, 1001.
int xml_sax_read(klvenv *env, chan_file *ch, const xml_sax_handlers *h);
int64_t xml_sax_line(const xml_sax *s);
