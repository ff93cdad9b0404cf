// Conversion of names and texts between the API encoding and normalized
// (NFC) UTF-8.
#include "util/utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/text.h"

namespace {

// The 128 seven-bit characters in order.
constexpr struct ascii7_table {
  char v[128];
  constexpr ascii7_table() : v() {
    for (int c = 0; c < 128; ++c) v[c] = (char)c;
  }
} ascii7char{};

// Longest text ICU takes in one call from these routines.
constexpr int64_t MAX_IN_LENGTH = 0x1fffffff;
constexpr int64_t MAX_OUT_LENGTH = 0x3ffffffe;

// Scratch blocks of the environment's allocator, freed on scope exit.
struct env_block {
  klvenv *env;
  void *p = nullptr;
  explicit env_block(klvenv *e) : env(e) {}
  env_block(const env_block &) = delete;
  env_block &operator=(const env_block &) = delete;
  ~env_block() {
    if (p) env_free(env, p);
  }
  // n elements of elem bytes; false on overflow or refusal.
  bool alloc(int64_t n, uint64_t elem) {
    uint64_t size = 0;
    if (n < 0 || !mem_size_add(&size, {{elem, n}})) return false;
    p = env_alloc(env, size ? (size_t)size : 1);
    return p != nullptr;
  }
  void *release() {
    void *q = p;
    p = nullptr;
    return q;
  }
};

inline UConverter *api_converter(const klvenv *env) { return env ? env->api_converter : nullptr; }
inline bool api_ascii(const klvenv *env) { return env && env->api_ascii; }

inline bool is_utf8_converter(UConverter *conv) {
  return conv && ucnv_getType(conv) == UCNV_UTF8;
}

inline int64_t max_char_size(UConverter *conv) {
  // Without a converter the texts stay UTF-8: at most 4 bytes per character.
  return conv ? (int64_t)ucnv_getMaxCharSize(conv) : 4;
}

// Flags characters that the converter substitutes because they have no
// mapping, and substitutes them as ICU's default action does.
void flag_unmappable_cb(const void *context, UConverterFromUnicodeArgs *args,
                               const UChar *units, int32_t length, UChar32 cp,
                               UConverterCallbackReason reason, UErrorCode *err) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
    *(int *)const_cast<void *>(context) = 1;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, cp, reason, err);
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte tests and terminator widths

int64_t text_utf8_count(const char *text) {
  if (!text) return 0;
  int64_t n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    if (*p < 0x80 || *p > 0xBF) ++n;
  return n;
}

bool text_is_ascii(const char *text) {
  if (!text) return true;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    if (*p >= 128) return false;
  return true;
}

bool text_is_ascii_n(const char *text, int64_t n) {
  if (!text) return true;
  for (int64_t k = 0; k < n && text[k]; ++k)
    if ((unsigned char)text[k] >= 128) return false;
  return true;
}

int text_converter_nul_bytes(UConverter *conv) {
  if (!conv) return 1;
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

int64_t text_api_length(const char *text, int nul_bytes) {
  if (nul_bytes == 2) return text_utf16_bytes(text);
  if (nul_bytes == 4) return text_utf32_bytes(text);
  return text_strlen_or_zero(text);
}

bool text_converter_is_ascii(UConverter *conv) {
  if (!conv) return false;
  // In an encoding with shift states (ISO-2022) the escape sequences are
  // 7-bit bytes that change the meaning of what follows: a 7-bit text is not
  // necessarily ASCII there.
  if (ucnv_getType(conv) == UCNV_ISO_2022) return false;
  UErrorCode err = U_ZERO_ERROR;
  const char *name = ucnv_getName(conv, &err);
  if (U_FAILURE(err) || !name) return false;
  char out[999];
  int32_t n = ucnv_convert(name, "US-ASCII", out, (int32_t)sizeof out, ascii7char.v, 128, &err);
  return U_SUCCESS(err) && n == 128 && std::memcmp(out, ascii7char.v, 128) == 0;
}

int text_nul_bytes(klvenv *env, int *out) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!out) return KLVERR_NULL_POINTER;
  *out = text_converter_nul_bytes(api_converter(env));
  return 0;
}

// ---------------------------------------------------------------------------
// API encoding to NFC UTF-8

// Converts L bytes of text in the converter's encoding to a new NFC UTF-8
// block of the environment's allocator.
static int convert_to_utf8(klvenv *env, UConverter *conv, const char *text, int64_t L,
                           char **out) {
  *out = nullptr;
  if (L > MAX_IN_LENGTH) return KLVERR_OVERFLOW;
  if (!conv) return KLVERR_ENCODING_CONVERSION;
  const int64_t ucap = 2 * L + 1, bcap = 4 * L + 1;
  env_block u16(env), nfc(env), utf8(env);
  if (!u16.alloc(ucap, sizeof(UChar)) || !nfc.alloc(ucap, sizeof(UChar)) ||
      !utf8.alloc(bcap, 1))
    return KLVERR_NO_MEMORY;
  UErrorCode err = U_ZERO_ERROR;
  int32_t U = ucnv_toUChars(conv, (UChar *)u16.p, (int32_t)ucap, text, (int32_t)L, &err);
  if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
  const UNormalizer2 *norm = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
  int32_t N = unorm2_normalize(norm, (UChar *)u16.p, U, (UChar *)nfc.p, (int32_t)ucap, &err);
  if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
  int32_t len = 0;
  u_strToUTF8((char *)utf8.p, (int32_t)bcap, &len, (UChar *)nfc.p, N, &err);
  if (U_FAILURE(err) || len >= bcap) return KLVERR_ENCODING_CONVERSION;
  ((char *)utf8.p)[len] = 0;
  *out = (char *)utf8.release();
  return 0;
}

int text_to_utf8(klvenv *env, const char *text, const char **out_text, char **out_owned) {
  *out_text = nullptr;
  *out_owned = nullptr;
  if (!text) return 0;
  if (api_ascii(env) && text_is_ascii(text)) {
    *out_text = text;
    return 0;
  }
  UConverter *conv = api_converter(env);
  int64_t L = text_api_length(text, text_converter_nul_bytes(conv));
  char *buf = nullptr;
  int st = convert_to_utf8(env, conv, text, L, &buf);
  if (st) return st;
  *out_text = buf;
  *out_owned = buf;
  return 0;
}

int text_names_to_utf8(klvenv *env, const char *const *names, int64_t n, text_utf8_list *list) {
  if (!names) return 0;
  if (n < 0) return KLVERR_INDEX_RANGE;
  list->count = 0;
  list->names = env_calloc_array<const char *>(env, n);
  list->owned = env_calloc_array<char *>(env, n);
  if (!list->names || !list->owned) return KLVERR_NO_MEMORY;
  for (int64_t i = 0; i < n; ++i) {
    int st = text_to_utf8(env, names[i], &list->names[i], &list->owned[i]);
    if (st) return st;
    list->count = i + 1;
  }
  return 0;
}

void text_utf8_list_free(klvenv *env, text_utf8_list *list) {
  if (!list) return;
  if (list->owned)
    for (int64_t i = 0; i < list->count; ++i) env_free_and_null(env, list->owned[i]);
  env_free_and_null(env, list->owned);
  env_free_and_null(env, list->names);
  list->count = 0;
}

int text_latin1_to_utf8(klvenv *env, const char *text, char **out) {
  *out = nullptr;
  int icu = 0;
  UConverter *conv = text_open_converter("ISO-8859-1", &icu);
  if (!conv) return KLVERR_ENCODING_CONVERSION;
  struct closer {
    UConverter *c;
    ~closer() { text_close_converter(c); }
  } close_conv{conv};

  const int64_t n = text_strlen_or_zero(text);
  if (n > MAX_IN_LENGTH) return KLVERR_OVERFLOW;
  const int64_t bcap = 4 * n + 1, ucap = 2 * n + 2;
  env_block result(env), u16(env), nfc(env);
  if (!result.alloc(bcap, 1)) return KLVERR_NO_MEMORY;
  char *res = (char *)result.p;
  res[0] = 0;
  if (n > 0) {
    if (!u16.alloc(ucap, sizeof(UChar)) || !nfc.alloc(ucap, sizeof(UChar)))
      return KLVERR_NO_MEMORY;
    // The longest prefix that converts is kept (ISO-8859-1 maps every byte,
    // so in practice the whole text).
    for (int64_t k = n; k >= 1; --k) {
      UErrorCode err = U_ZERO_ERROR;
      int32_t U = ucnv_toUChars(conv, (UChar *)u16.p, (int32_t)ucap, text, (int32_t)k, &err);
      const UNormalizer2 *norm = unorm2_getNFCInstance(&err);
      int32_t N = U_SUCCESS(err) ? unorm2_normalize(norm, (UChar *)u16.p, U, (UChar *)nfc.p,
                                                    (int32_t)ucap, &err)
                                 : 0;
      int32_t len = 0;
      if (U_SUCCESS(err)) u_strToUTF8(res, (int32_t)bcap, &len, (UChar *)nfc.p, N, &err);
      if (U_SUCCESS(err) && len < bcap) {
        res[len] = 0;
        break;
      }
      res[0] = 0;
    }
  }
  *out = (char *)result.release();
  return 0;
}

// ---------------------------------------------------------------------------
// NFC UTF-8 to the API encoding

int text_from_utf8(klvenv *env, char *dest, int64_t dest_size, int64_t *surplus,
                   const char *utf8, int64_t scratch_size, int64_t internal_surplus) {
  if (surplus) *surplus = 0;
  if (dest_size < 0) dest_size = 0;
  UConverter *conv = api_converter(env);
  const int64_t maxc = max_char_size(conv);
  int64_t s;

  if (!utf8 || internal_surplus < 0) {
    // Size request, or the scratch buffer was short: an estimate that gives
    // room for every UTF-8 byte as a whole character, 9 more and a terminator.
    s = dest_size - ((scratch_size - internal_surplus) + 9) * maxc - 1;
    if (surplus) *surplus = s;
    return s < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
  }
  const int64_t n = text_strlen(utf8);
  if (n > MAX_OUT_LENGTH) return KLVERR_OVERFLOW;
  if (dest_size > 0 && !dest) return KLVERR_NULL_POINTER;

  if (!conv || is_utf8_converter(conv) || (api_ascii(env) && text_is_ascii(utf8))) {
    if (dest_size < n + 1) {
      if (dest_size > 0) std::memcpy(dest, utf8, (size_t)dest_size);
    } else {
      std::memcpy(dest, utf8, (size_t)n + 1);
    }
    s = dest_size - n - 1;
  } else {
    const int tw = text_converter_nul_bytes(conv);
    env_block u16(env), out(env);
    if (!u16.alloc(2 * n + 2, sizeof(UChar))) return KLVERR_NO_MEMORY;
    UErrorCode err = U_ZERO_ERROR;
    int32_t U = 0;
    u_strFromUTF8((UChar *)u16.p, (int32_t)(2 * n + 2), &U, utf8, (int32_t)n, &err);
    if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
    const int64_t ocap = ((int64_t)U + 10) * maxc + tw;
    if (ocap > INT32_MAX) return KLVERR_OVERFLOW;
    if (!out.alloc(ocap, 1)) return KLVERR_NO_MEMORY;
    int32_t m = ucnv_fromUChars(conv, (char *)out.p, (int32_t)ocap, (UChar *)u16.p, U, &err);
    if (U_FAILURE(err) || m < 0 || m > ocap) return KLVERR_ENCODING_CONVERSION;
    if ((int64_t)m + tw <= dest_size) {
      std::memcpy(dest, out.p, (size_t)m);
      std::memset(dest + m, 0, (size_t)tw);
    }
    s = dest_size - tw - m;
  }
  if (surplus) *surplus = s;
  return s < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int text_names_from_utf8(klvenv *env, char **out_names, char *store, int64_t store_size,
                         int64_t *surplus, const char *const *internal_names, int64_t n,
                         const char *internal_store, int64_t internal_store_size,
                         int64_t internal_surplus) {
  if (n < 0) return KLVERR_INDEX_RANGE;
  if (out_names)
    for (int64_t i = 0; i < n; ++i) out_names[i] = nullptr;
  if (store_size < 0) store_size = 0;
  UConverter *conv = api_converter(env);
  const int64_t maxc = max_char_size(conv);
  const int tw = text_converter_nul_bytes(conv);

  // Room for every internal byte as a whole character and 10 more per name
  // (terminators and byte-order marks).
  const int64_t C = ((internal_store_size + 10 * n) - internal_surplus) * maxc;
  if (!internal_names || !internal_store || internal_surplus < 0) {
    int64_t s = store_size - C;
    if (surplus) *surplus = s;
    return KLVERR_NEGATIVE_SURPLUS;
  }
  if (store_size > 0 && !store) return KLVERR_NULL_POINTER;
  if (C < 0) return KLVERR_OVERFLOW;

  int64_t longest = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t len = text_strlen_or_zero(internal_names[i]);
    if (len > INT32_MAX) return KLVERR_OVERFLOW;
    longest = std::max(longest, len);
  }
  if (longest > MAX_OUT_LENGTH) return KLVERR_OVERFLOW;

  env_block scratch(env), u16(env);
  if (!scratch.alloc(C, 1) || !u16.alloc(2 * longest + 4, sizeof(UChar))) return KLVERR_NO_MEMORY;
  char *sc = (char *)scratch.p;
  int64_t pos = 0;
  for (int64_t i = 0; i < n; ++i) {
    const char *name = internal_names[i] ? internal_names[i] : "";
    int64_t len = text_strlen(name);
    UErrorCode err = U_ZERO_ERROR;
    int32_t U = 0;
    u_strFromUTF8((UChar *)u16.p, (int32_t)(2 * longest + 4), &U, name, (int32_t)len, &err);
    if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
    const int64_t room = std::min<int64_t>(C - pos, INT32_MAX);
    int32_t m = 0;
    if (is_utf8_converter(conv) || !conv) {
      if (len > room) return KLVERR_ENCODING_CONVERSION;
      std::memcpy(sc + pos, name, (size_t)len);
      m = (int32_t)len;
    } else {
      m = ucnv_fromUChars(conv, sc + pos, (int32_t)room, (UChar *)u16.p, U, &err);
      if (U_FAILURE(err) || m < 0 || m > room) return KLVERR_ENCODING_CONVERSION;
    }
    if ((int64_t)m + tw > C - pos) return KLVERR_ENCODING_CONVERSION;
    if (out_names) out_names[i] = store + pos;
    std::memset(sc + pos + m, 0, (size_t)tw);
    pos += m + tw;
  }
  const int64_t used = pos;
  if (used <= store_size && used > 0) std::memcpy(store, sc, (size_t)used);
  int64_t s = store_size - used;
  if (surplus) *surplus = s;
  return s < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int text_from_utf8_inplace(klvenv *env, char *buffer, int64_t buffer_size) {
  UConverter *conv = api_converter(env);
  if (!buffer || !conv || is_utf8_converter(conv)) return 0;
  if (api_ascii(env) && text_is_ascii(buffer)) return 0;
  const int64_t n = text_strlen(buffer);
  if (n > INT32_MAX) return KLVERR_OVERFLOW;
  constexpr int32_t AREA = 4096;
  UChar u16[AREA];
  UErrorCode err = U_ZERO_ERROR;
  int32_t U = 0;
  u_strFromUTF8(u16, AREA, &U, buffer, (int32_t)n, &err);
  if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
  const int tw = text_converter_nul_bytes(conv);
  const int64_t cap = std::min<int64_t>(AREA, buffer_size) - tw;
  if (cap < 0) return KLVERR_ENCODING_CONVERSION;
  // Converted into a separate area first so that a failure leaves the
  // caller's text as it was.
  char out[AREA];
  int32_t m = ucnv_fromUChars(conv, out, (int32_t)cap, u16, U, &err);
  if (U_FAILURE(err) || m < 0 || m > cap) return KLVERR_ENCODING_CONVERSION;
  std::memcpy(buffer, out, (size_t)m);
  std::memset(buffer + m, 0, (size_t)tw);
  return 0;
}

// ---------------------------------------------------------------------------
// One character at a time

int text_char_from_utf8(UConverter *conv, const char *text, int64_t avail, char out[32],
                        int64_t *used, int *unmappable, int64_t *written) {
  std::memset(out, 0, 32);
  if (used) *used = 0;
  if (unmappable) *unmappable = 0;
  if (written) *written = 0;
  if (!conv || !text || avail <= 0) return KLVERR_ENCODING_CONVERSION;
  const uint8_t *s = (const uint8_t *)text;
  const int32_t length = (int32_t)std::min<int64_t>(avail, 4);
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  if (c < 0) return KLVERR_ENCODING_CONVERSION;

  UChar units[2];
  int32_t nunits = 0;
  UBool bad = false;
  U16_APPEND(units, nunits, 2, c, bad);
  if (bad) return KLVERR_ENCODING_CONVERSION;

  int flagged = 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverterFromUCallback old_action = nullptr;
  const void *old_context = nullptr;
  ucnv_setFromUCallBack(conv, flag_unmappable_cb, &flagged, &old_action, &old_context,
                        &err);
  if (U_FAILURE(err)) return KLVERR_ENCODING_CONVERSION;
  ucnv_resetFromUnicode(conv);
  char *target = out;
  const UChar *source = units;
  // The last four bytes stay zero: a terminator of any width.
  ucnv_fromUnicode(conv, &target, out + 28, &source, units + nunits, nullptr, true, &err);
  UErrorCode restore_err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv, old_action, old_context, nullptr, nullptr, &restore_err);
  if (U_FAILURE(err)) {
    std::memset(out, 0, 32);
    return KLVERR_ENCODING_CONVERSION;
  }
  if (used) *used = i;
  if (unmappable) *unmappable = flagged;
  if (written) *written = target - out;
  return 0;
}
