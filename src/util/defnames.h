// Default names: a letter followed by a decimal number from 1 up ("%c%lld"),
// numbered so that they do not collide with default-form names already present.
#pragma once
#include <cstdint>

struct mem_allocator;

// Most significant digits a default-form number may have.
constexpr int DEFNAME_MAX_DIGITS = 11;

// With n existing names and m names in all, gives in *start the number after
// which the m - n new names are numbered, and in *width the bytes each needs
// (letter, digits and NUL; at least 3).  A usable *start (0..999999999 with
// room for the new names below 2100000000) is kept; otherwise the existing
// names are scanned for the letter followed only by ASCII digits and the
// largest such number is taken (0 when none).  1209 when such a number has
// more than 11 significant digits, or (32-bit form) when the new numbers
// would not fit a 32-bit int.
int util_default_name_start(int64_t n, int64_t m, int letter, const char *const *names,
                            int *start, int64_t *width);
int util_default_name_start64(int64_t n, int64_t m, int letter, const char *const *names,
                              int64_t *start, int64_t *width);

// Largest default-form number of the letter among the names (0 when none);
// 1209 for a number with more than 11 significant digits.
int util_default_name_max(int64_t n, int letter, const char *const *names, int64_t *out);
// The number of a name of the default form letter + digits, or -1 (also for
// numbers with more than 11 significant digits).
int64_t util_default_name_number(const char *name, int letter);

// Creates the m - n default names: frees what *names_out and *text_out hold,
// allocates a pointer array of max(min_len, m - n) entries and one text block,
// and writes the names one after the other.  *text_size (when given) receives
// the size of the block, *start the last number used.  1001 frees both.
int util_make_default_names(mem_allocator *a, int64_t n, int64_t m, char ***names_out,
                            int64_t min_len, char **text_out, int64_t *text_size, int letter,
                            const char *const *names, int *start);
