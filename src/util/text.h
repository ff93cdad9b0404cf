// Small text routines shared across the library: the control-character test
// of names, lengths of 8-, 16- and 32-bit texts, duplication, decimal
// formatting of 64-bit integers, reading whole lines from a channel, white
// space scanning, wildcard matching of names, and the host/ASCII character-set
// conversions (identities on the ASCII hosts the library runs on).
#pragma once
#include <cstddef>
#include <cstdint>

struct klvenv;
struct klvlp;
struct chan_file;
struct mem_allocator;

// Byte classes: white space (tab, newline, vertical tab, form feed, carriage
// return, blank; never a byte >= 128) and 7-bit lower-casing (A-Z to a-z,
// every other byte unchanged).
struct text_byte_table {
  unsigned char v[256];
  constexpr unsigned char operator[](size_t c) const { return v[c & 255]; }
};
constexpr text_byte_table text_make_space_table() {
  text_byte_table t{};
  for (int c = 0; c < 256; ++c)
    t.v[c] = (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') ? 1 : 0;
  return t;
}
constexpr text_byte_table text_make_lower_table() {
  text_byte_table t{};
  for (int c = 0; c < 256; ++c) t.v[c] = (unsigned char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return t;
}
inline constexpr text_byte_table KLVisspacelookup = text_make_space_table();
inline constexpr text_byte_table KLVtolowerlookup = text_make_lower_table();
inline bool text_is_space(unsigned char c) { return KLVisspacelookup[c] != 0; }
inline unsigned char text_tolower7(unsigned char c) { return KLVtolowerlookup[c]; }

// Names and lengths.
int text_is_printable(const char *text);  // 0, or 1236 for a byte < 32 or == 127
int text_names_are_printable(const char *const *names, int64_t n);
int64_t text_strlen(const char *text);
int64_t text_strlen_or_zero(const char *text);
int64_t text_utf16_bytes(const char *text);  // bytes before the first zero 16-bit unit
int64_t text_utf32_bytes(const char *text);  // bytes before the first zero 32-bit unit
char *text_dup(mem_allocator *a, const char *text);
bool text_ends_with(const char *text, const char *suffix);

// Decimal digits and a NUL; the buffer needs 21 bytes (22 for the signed form).
constexpr int TEXT_DEC_BUFFER_SIZE = 22;
int text_uint64_to_dec(char *buffer, uint64_t value);  // number of digits
int text_int64_to_dec(char *buffer, int64_t value);    // length including the sign

// Reads one whole line of any length.  *buffer (a block of the environment's
// allocator, or null) and *capacity are grown as needed; *length receives the
// bytes read, the newline included.  The line is NUL-terminated.
int text_read_line(klvenv *env, chan_file *ch, char **buffer, int64_t *capacity,
                   int64_t *length);

// White space.
int64_t text_space_prefix_len(const char *text);
int64_t text_token_len(const char *text);

// Wildcards: '*' any run (also none), '?' one byte, every other byte itself.
// The pattern ends at its NUL or at a newline.
bool text_wildcard_match(const char *text, const char *pattern);
bool text_has_wildcard(const char *text);

// Tests the names of n objects against a pattern (null matches all).  *flags
// receives a block of n ints of the environment's allocator (the caller frees
// it), 1 per matching object; *first and *last the smallest and largest
// matching index or -1.  Kinds without a name array: 'c' columns ("x" and
// i + 1), 'r' rows ("c" and i + 1); 'i', 'q' and 's' take the names of the
// problem's indicator, quadratic and SOS constraints.
int util_match_problem_names(klvenv *env, klvlp *lp, const char *const *names, int64_t n,
                             int kind, const char *pattern, int64_t *first, int64_t *last,
                             int **flags);
// The same for the MIP objects: 'f' pool filters, 'p' pool solutions, 'm' MIP starts.
int util_match_mip_names(klvenv *env, klvlp *lp, const char *const *names, int64_t n, int kind,
                         const char *pattern, int64_t *first, int64_t *last, int **flags);

// Host character set and ASCII.
char *ascii_native_to_ascii(char *text);
const char *ascii_native_to_ascii_const(const char *text);
char *ascii_ascii_to_native(char *text);
char *ascii_ascii_to_native_n(char *text, int64_t n);
char *ascii_copy_to_ascii(char *dest, const char *src);
char *ascii_copy_to_native(char *dest, const char *src);
char *ascii_copy_to_ascii_n(char *dest, const char *src, int64_t n);
char *ascii_copy_to_native_n(char *dest, const char *src, int64_t n);
