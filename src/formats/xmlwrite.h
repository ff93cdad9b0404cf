// XML output: the element writers of annotation files (start tags with typed
// attributes in single quotes, end tags) and the writer record of solution
// and MIP-start files (declaration, indentation level, escaping, double
// attributes, closing with the collected status).
//
// Every text that goes into a document is checked first: invalid UTF-8 gives
// KLVERR_ENCODING_CONVERSION (1235), a control character that XML 1.0 cannot
// carry gives KLVERR_CNTRL_IN_NAME (1236).  The five markup characters are
// written as entities, and tab, line feed and carriage return as character
// references, so that a parser gives back exactly the text written.
#pragma once
#include <cstdint>

struct klvenv;
struct chan_file;

// Declaration lines.  Solution and MIP-start files carry the first,
// annotation files the second.
extern const char XMLW_DECL_SOLUTION[];
extern const char XMLW_DECL_ANNOTATION[];

// The entity of one of the five markup characters, else null.
const char *xmlw_entity(int c);
// Length in bytes of the character at p when it is a character that a
// document may hold (valid UTF-8 of a code point that XML 1.0 allows, tab,
// line feed and carriage return included), else 0.  n: bytes available.
int xmlw_char_length(const unsigned char *p, int64_t n);
// 0 when every character of the text can be written, else 1235 or 1236.
int xmlw_check_text(const char *text);

// Kinds of attribute values.
enum xmlw_attr_kind : int { XMLW_TEXT = 0, XMLW_INT = 1, XMLW_LONG = 2, XMLW_DOUBLE = 3 };

struct xmlw_attr {
  int kind;
  const char *name;
  const char *text;  // XMLW_TEXT; null writes an empty value
  int64_t ival;      // XMLW_INT, XMLW_LONG
  double dval;       // XMLW_DOUBLE
};
inline xmlw_attr xmlw_text(const char *name, const char *v) { return {XMLW_TEXT, name, v, 0, 0.0}; }
inline xmlw_attr xmlw_int(const char *name, int v) { return {XMLW_INT, name, nullptr, v, 0.0}; }
inline xmlw_attr xmlw_long(const char *name, int64_t v) { return {XMLW_LONG, name, nullptr, v, 0.0}; }
inline xmlw_attr xmlw_double(const char *name, double v) {
  return {XMLW_DOUBLE, name, nullptr, 0, v};
}

// "<name a='v' ...>\n" (or "/>\n" when self_closing).  Every piece is written
// whole or the call fails with KLVERR_FILE_IO (1426); a text that cannot be
// written fails before anything of the tag is written.
int xmlw_open_element(klvenv *env, chan_file *ch, int self_closing, const char *element, int n,
                      const xmlw_attr *attrs);
// "</name>\n"; 1426 on a short write.
int xmlw_close_element(klvenv *env, chan_file *ch, const char *element);

// ---------------------------------------------------------------- writer record

struct xml_writer {
  klvenv *env;
  chan_file *ch;
  char *buf;       // escaped text of the last xml_writer_escape
  int64_t bufcap;  // bytes allocated for buf
  char *filename;  // copy of the name given to xml_writer_open
  int level;       // indentation level
  int status;      // first failure of the element helpers below
};

// Opens the output (on the device when one is given, else the named file;
// compression by the name's ending) and writes the declaration line.  Null
// with *status 1421 (no name), -1422 after the message, 1001 or the channel's
// status.
xml_writer *xml_writer_open(klvenv *env, const char *filename, void *device, int *status);
// The escaped text in w->buf (whole, never shortened); 0, 1001, 1235 or 1236.
int xml_writer_escape(xml_writer *w, const char *text);
// Closes the channel and frees the record; returns the running status when it
// is not 0, else the writer's own failure, else the channel's.
int xml_writer_close(klvenv *env, int status, xml_writer **holder);

// Layout helpers of the solution and MIP-start documents.  Each returns the
// writer's status (0, or the first failure, which also stays in the record).
// "<name" at the current indentation; the level rises by one.
int xml_writer_begin(xml_writer *w, const char *element);
// Ends a start tag: ">\n" when children follow, else "/>\n" (the level falls
// by one).
int xml_writer_end_start(xml_writer *w, int has_children);
// "</name>\n" after the level falls by one.
int xml_writer_end(xml_writer *w, const char *element);
// Attributes on the element's line (separate false) or each on a line of its
// own at the current indentation (separate true).
int xml_writer_text_attr(xml_writer *w, const char *name, const char *value, bool separate);
int xml_writer_long_attr(xml_writer *w, const char *name, int64_t value, bool separate);
int xml_writer_double_attr(xml_writer *w, const char *name, double value, bool separate);
