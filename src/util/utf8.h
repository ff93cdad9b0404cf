// Conversion of names and texts between the API encoding and normalized
// (NFC) UTF-8, and small UTF-8 helpers.
#pragma once
#include <cstdint>

struct klvenv;
typedef struct UConverter UConverter;

struct text_utf8_list {
  const char **names;  // texts to use
  char **owned;        // per entry the buffer to free, or null
  int64_t count;       // entries converted so far
};

// Size of the message buffers of the error and status string getters.
constexpr int64_t TEXT_MESSAGE_BUFFER_SIZE = 1024;

// API encoding to internal NFC UTF-8.  *out_text is the text to use; *out_owned
// the block to free with env_free (null when the input itself is handed back).
int text_to_utf8(klvenv *env, const char *text, const char **out_text, char **out_owned);
// Converts n names into a list that the caller has set empty (all zero); null
// entries stay null.  Free the list with text_utf8_list_free in every case.
int text_names_to_utf8(klvenv *env, const char *const *names, int64_t n, text_utf8_list *list);
void text_utf8_list_free(klvenv *env, text_utf8_list *list);

// Internal UTF-8 to the API encoding, into caller buffers.  scratch_size and
// internal_surplus describe the scratch buffer that the internal getter
// filled (its size and the surplus it reported).
int text_from_utf8(klvenv *env, char *dest, int64_t dest_size, int64_t *surplus,
                   const char *utf8, int64_t scratch_size, int64_t internal_surplus);
int text_names_from_utf8(klvenv *env, char **out_names, char *store, int64_t store_size,
                         int64_t *surplus, const char *const *internal_names, int64_t n,
                         const char *internal_store, int64_t internal_store_size,
                         int64_t internal_surplus);
// Converts a UTF-8 text in place; the result (with its terminator) must fit in
// buffer_size bytes, and at most 4096.
int text_from_utf8_inplace(klvenv *env, char *buffer,
                           int64_t buffer_size = TEXT_MESSAGE_BUFFER_SIZE);

// ISO-8859-1 text to a new NFC UTF-8 block of the environment's allocator.
int text_latin1_to_utf8(klvenv *env, const char *text, char **out);

// Converts the first UTF-8 character of a text (at most avail bytes are read)
// into the converter's encoding.  The 32-byte output area is zero-filled
// first; *written (when given) receives the number of bytes produced.
int text_char_from_utf8(UConverter *conv, const char *text, int64_t avail, char out[32],
                        int64_t *used, int *unmappable, int64_t *written = nullptr);

// True when the converter maps the 128 seven-bit characters exactly as
// US-ASCII and has no shift states (so a 7-bit text is plain ASCII in it).
bool text_converter_is_ascii(UConverter *conv);
// Number of zero bytes that end a text in the converter's encoding (2 for the
// UTF-16 forms, 4 for UTF-32, else 1; 1 for a null converter).
int text_converter_nul_bytes(UConverter *conv);
// Byte length of an API text whose terminator is nul_bytes zero bytes wide.
int64_t text_api_length(const char *text, int nul_bytes);
// Core of KLVEgetnulbytes.
int text_nul_bytes(klvenv *env, int *out);

// Number of UTF-8 characters of a text (bytes other than 0x80..0xBF); 0 for null.
int64_t text_utf8_count(const char *text);
// True for a null text or one without a byte >= 128.
bool text_is_ascii(const char *text);
// The same over at most n bytes or up to the NUL (true for null or n <= 0).
bool text_is_ascii_n(const char *text, int64_t n);
