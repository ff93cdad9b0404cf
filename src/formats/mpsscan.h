// Line scanning of the line-oriented text readers (MPS, basis, order and
// filter files): a byte-class table, a reader of meaningful lines, token
// scanners of fixed maximal widths, number converters, a sorted-name lookup,
// small sorts, and the padded fields and name widths of the writers.
//
// Errors found here are printed at once on the environment's error channel
// with the line number and returned negated (already reported).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct klvenv;
struct klvlp;
struct chan_file;
struct klvchannel;
struct detclock;

// Byte classes (a byte may carry several).
enum : unsigned char {
  MPS_CC_EXPONENT = 0x01,  // e E d D
  MPS_CC_DIGIT = 0x02,     // 0-9
  MPS_CC_SKIP = 0x04,      // '*', 0x00-0x08, 0x0E-0x1F, 0x7F: a line that begins with one is skipped
  MPS_CC_NAME = 0x08,      // 0x21-0x7E and 0x80-0xFF
  MPS_CC_SENSE = 0x10,     // E e L l G g N n
};

struct mps_char_classes {
  unsigned char c[256];
};

// Limits.  A destination buffer is one byte longer than its limit.
constexpr int MPS_LINE_BUFSIZE = 40040;  // a line holds at most 40038 bytes before its newline
constexpr int MPS_NAME_MAX = 255;
constexpr int MPS_NUMBER_MAX = 25;
constexpr int MPS_CODE_MAX = 2;
constexpr int MPS_WARN_LIMIT = 20;

void mps_init_char_classes(mps_char_classes *t);

inline bool mps_is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Reads the next line that is neither a comment nor blank into buf
// (MPS_LINE_BUFSIZE bytes).  Returns 1 with a line, 0 at the end of the input
// or on failure (*status: 0 at the end, the channel's code, or -1465 for a
// line that is too long).  *line counts every physical line.
int mps_read_data_line(klvenv *env, chan_file *ch, char *buf, const mps_char_classes *cc,
                       int64_t *line, int *status);

// Skips white space; returns 1 and the upper-cased sense letter with the
// position after it, or 0 when the next byte is no sense letter.
int mps_scan_sense(const char *p, const mps_char_classes *cc, char *letter, const char **after);

// Token scanners: skip white space, copy at most the limit of name bytes
// (never ending inside a UTF-8 character for names and numbers), skip the
// rest of the token with a counted truncation warning, return the position
// after the token.  Destinations hold 3, 256 and 26 bytes.
const char *mps_scan_code(klvenv *env, const char *p, char *dst, const mps_char_classes *cc,
                          int64_t line, int64_t *trunc);
const char *mps_scan_name(klvenv *env, const char *p, char *dst, const mps_char_classes *cc,
                          int64_t line, int64_t *trunc);
const char *mps_scan_number_field(klvenv *env, const char *p, char *dst,
                                  const mps_char_classes *cc, int64_t line, int64_t *trunc);

// Number conversion of a whole token: 0, or the negated code after printing
// "Couldn't convert" (1434) or "Exponent out of range" (1435) with the line.
int mps_parse_double(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                     double *out);
int mps_parse_int32(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                    int allow_real, int *out);
int mps_parse_int64(klvenv *env, const char *tok, const mps_char_classes *cc, int64_t line,
                    int allow_real, int64_t *out);
// The conversion without a report: 0, KLVERR_BAD_NUMBER or KLVERR_BAD_EXPO_RANGE
// (positive); *out as mps_parse_double leaves it.
int mps_convert_number(const char *tok, double *out);

// Lookup of a name through an index array sorted by name (strcmp order),
// starting at the environment's hint; the name's index or -1.
int mps_sorted_find(klvenv *env, char *const *names, const char *name, const int *sorted,
                    int count);
int64_t mps_sorted_find64(klvenv *env, char *const *names, const char *name,
                          const int64_t *sorted, int64_t count);
void mps_sort_names(int count, char *const *names, int *index, detclock *clock);
void mps_sort_names64(int64_t count, char *const *names, int64_t *index, detclock *clock);
// Sorts int keys ascending, moving 8-byte items along.
void mps_sort_int_pairs(int64_t n, int *keys, uint64_t *items, detclock *clock);

// Copies at most width bytes, pads with blanks to exactly width bytes and
// ends with a NUL at position width; an incomplete UTF-8 character at the cut
// becomes blanks too.
void mps_copy_padded(const char *text, int width, char *dst);
// Field width of a name class: 8 or the longest name; without names 8, or
// the digits of count plus 1 when that is more.
int mps_names_width(int64_t count, char *const *names);
void mps_problem_name_widths(klvenv *env, const klvlp *lp, int *colw, int *roww);

// Makes the columns of freshly read indicator constraints binary (see the
// reader); 0 or KLVERR_NO_MEMORY.
int mps_fix_indicator_vars(klvenv *env, char *const *colnames, const int *indcols, int count,
                               char *ctype, double *lb, double *ub);

// Prints the message of a row/column error or of a repeated bound (with the
// line and, for 1448/1449, the name); returns the code negated.
int mps_report_error(klvenv *env, int code, const char *name, int64_t line);

// Keyword at the beginning of a text: each text byte equals the keyword's
// byte or its lower-case form; nothing is required after the keyword.
bool mps_keyword(const char *text, const char *keyword);

// ---------------------------------------------------------------------------
// Messages of the readers.  While a message deferral is active on the
// calling thread for the environment, messages are kept (bounded) instead of
// printed, and printed or dropped when it ends.
enum mps_channel : int { MPS_CH_ERROR = 0, MPS_CH_WARNING = 1, MPS_CH_RESULTS = 2, MPS_CH_LOG = 3 };
void mps_printf(klvenv *env, int channel, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void mps_vprintf(klvenv *env, int channel, const char *fmt, va_list ap);
// Prints the error table's message line of a code with its arguments and
// returns the code negated.
int mps_error(klvenv *env, int code, ...);

struct mps_deferral {
  klvenv *env;
  char *buf;        // records: channel byte, text, NUL
  size_t len, cap;
  int64_t dropped;  // messages left out once the buffer reached its limit
  mps_deferral *outer;
};
// Starts deferring the messages for env on this thread (nested deferrals stack).
void mps_defer_begin(mps_deferral *d, klvenv *env);
// Ends the deferral; prints the kept messages when print is set; frees them.
void mps_defer_end(mps_deferral *d, bool print);
