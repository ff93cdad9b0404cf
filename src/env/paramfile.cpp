// Parameter files: writing the non-default parameters, the parameter display,
// and reading a file into a parameter set and into an environment.
#include <unicode/ucnv.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/msg.h"
#include "env/numparse.h"
#include "env/params.h"
#include "env/paramset.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

enum : int {
  P_SCRIND = 1035,
  P_CPUMASK = 1144,
  P_PARAMDISPLAY = 1163,
  P_MIPCBREDLP = 2055,
};

constexpr const char *HEADER_FORMAT = "KALVO Parameter File Version %s\n";
constexpr int64_t LINE_SIZE = 40040;  // reader's line buffers
constexpr size_t OUT_LINE_SIZE = 2048;  // one written line: 48 + 1 + 2 + 3 x 511 + newline
constexpr int NAME_WIDTH = 48;

// ---------------------------------------------------------------- writing

// Escapes a string value: control bytes, '"', '%', 127 and bytes of 128 and
// more as '%' and two lower-case hexadecimal digits.
void escape_value(const char *in, char *out, size_t size) {
  static const char hex[] = "0123456789abcdef";
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); *p; ++p) {
    const unsigned c = *p;
    const bool esc = c < 32 || c == '"' || c == '%' || c >= 127;
    if (n + (esc ? 3 : 1) >= size) break;
    if (esc) {
      out[n++] = '%';
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 15];
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
}

// Formats the line of one parameter: its name (the number for a hidden one)
// in 48 columns, a blank and the value.
int format_line(klvenv *env, const param_desc *d, int name_kind, char *out, size_t size) {
  char numbuf[16];
  const char *name;
  if (d->typeword & PARAM_HIDDEN) {
    snprintf(numbuf, sizeof numbuf, "%d", d->number);
    name = numbuf;
  } else {
    name = name_kind ? d->long_name : d->short_name;
  }
  switch (d->typeword & PARAM_TYPE_MASK) {
    case PARAM_TYPE_INT: {
      int v = 0;
      if (int st = param_get_int(env, d->number, &v)) return st;
      snprintf(out, size, "%-*s %-d\n", NAME_WIDTH, name, v);
      return 0;
    }
    case PARAM_TYPE_LONG: {
      int64_t v = 0;
      if (int st = param_get_long(env, d->number, &v)) return st;
      snprintf(out, size, "%-*s %-lld\n", NAME_WIDTH, name, static_cast<long long>(v));
      return 0;
    }
    case PARAM_TYPE_DOUBLE: {
      double v = 0;
      if (int st = param_get_dbl(env, d->number, &v)) return st;
      // 17 significant digits in general form, correctly rounded: reads back
      // to the same double.
      char num[64];
      snprintf(num, sizeof num, "%-.17g", v);
      snprintf(out, size, "%-*s %s\n", NAME_WIDTH, name, num);
      return 0;
    }
    case PARAM_TYPE_STRING: {
      char v[PARAM_STRING_CAPACITY];
      if (int st = param_get_str(env, d->number, v)) return st;
      char esc[3 * PARAM_STRING_CAPACITY];
      escape_value(v, esc, sizeof esc);
      snprintf(out, size, "%-*s \"%s\"\n", NAME_WIDTH, name, esc);
      return 0;
    }
  }
  return KLVERR_BAD_PARAM_NUM;
}

// Numbers of the parameters that differ from their defaults (hidden ones
// included, 1053 never), in a block of the environment's allocator.
int collect_nondefault(klvenv *env, int **numbers, int *count) {
  *numbers = nullptr;
  *count = 0;
  int stored = 0, surplus = 0;
  int st = param_list_nondefault(env, &stored, nullptr, 0, &surplus);
  if (st != 0 && st != KLVERR_NEGATIVE_SURPLUS) return st;
  const int total = -surplus;
  int *list = env_alloc_array<int>(env, total);
  if (!list) return KLVERR_NO_MEMORY;
  st = param_list_nondefault(env, &stored, list, total, &surplus);
  if (st) {
    env_free(env, list);
    return st;
  }
  *numbers = list;
  *count = stored;
  return 0;
}

// Whether a listed parameter is written (or displayed).
bool line_wanted(klvenv *env, int number) {
  if (number == P_SCRIND) return false;
  if (number == P_CPUMASK && std::strcmp(param_str(env, P_CPUMASK), "badmask") == 0) return false;
  return !param_is_fixed(env, number);
}

// Emits the line of every wanted changed parameter through `emit`.
template <class Emit>
int for_each_line(klvenv *env, int name_kind, int nskip, const int *skip, Emit emit) {
  int *numbers = nullptr, count = 0;
  int st = collect_nondefault(env, &numbers, &count);
  char line[OUT_LINE_SIZE];
  for (int k = 0; !st && k < count; ++k) {
    const int number = numbers[k];
    if (!line_wanted(env, number)) continue;
    bool skipped = false;
    for (int j = 0; skip && j < nskip && !skipped; ++j) skipped = skip[j] == number;
    if (skipped) continue;
    const param_desc *d = param_lookup(number);
    int ls = d ? format_line(env, d, name_kind, line, sizeof line) : KLVERR_BAD_PARAM_NUM;
    if (ls == KLVERR_BAD_PARAM_NUM) continue;
    if (ls) {
      st = ls;
      break;
    }
    st = emit(line);
  }
  env_free_and_null(env, numbers);
  return st;
}

// The body of the three writers: to a path with automatic compression, or to
// a caller's device with the compression its name asks for.
int write_file(klvenv *env, const char *name, klviodevice *device, bool to_device) {
  if (to_device && !device) return KLVERR_NULL_POINTER;
  if (!name || !*name) return KLVERR_NO_FILENAME;
  mem_allocator *a = env_allocator(env);
  chan_file *ch = nullptr;
  int st;
  if (to_device) {
    st = chan_open(a, env, nullptr, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr,
                   "UTF-8", chan_compression_from_name(name, nullptr, nullptr), &ch);
    if (st && st != KLVERR_NO_MEMORY && st != -KLVERR_NO_MEMORY) st = KLVERR_FAIL_OPEN_WRITE;
  } else {
    st = chan_open(a, env, name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr,
                   "UTF-8", CHAN_COMP_AUTO, &ch);
  }
  if (!st) {
    char header[128];
    snprintf(header, sizeof header, HEADER_FORMAT, env->version_text);
    st = chan_puts(a, header, ch);
  }
  if (!st)
    st = for_each_line(env, 1, 0, nullptr, [&](const char *line) { return chan_puts(a, line, ch); });
  st = chan_close(a, st, &ch);
  if (st == KLVERR_FAIL_OPEN_WRITE || st == -KLVERR_FAIL_OPEN_WRITE)
    st = error_report_args(env, KLVERR_FAIL_OPEN_WRITE, name);
  return st;
}

// ---------------------------------------------------------------- reading

// Cuts a line at its newline and at a '#' outside double quotes.
void cut_comment(char *line) {
  bool quoted = false;
  for (char *p = line; *p; ++p) {
    if (*p == '\n') {
      *p = '\0';
      return;
    }
    if (*p == '"') quoted = !quoted;
    if (*p == '#' && !quoted) {
      *p = '\0';
      return;
    }
  }
}

const char *skip_space(const char *p) {
  while (*p && text_is_space(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool is_blank(const char *p) { return *skip_space(p) == '\0'; }

// Copies the token at p (up to white space) into out; returns its length.
int64_t copy_token(const char *p, char *out, int64_t size) {
  int64_t n = 0;
  while (p[n] && !text_is_space(static_cast<unsigned char>(p[n])) && n < size - 1) {
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

// The header as a scanner reads "KALVO Parameter File Version %s" from the
// first byte: the four words, any white space between them, one token.
bool match_header(const char *line, char *version, int64_t size) {
  static const char *const words[] = {"KALVO", "Parameter", "File", "Version"};
  const char *p = line;
  for (int k = 0; k < 4; ++k) {
    if (k) p = skip_space(p);
    const size_t n = std::strlen(words[k]);
    if (std::strncmp(p, words[k], n) != 0) return false;
    p += n;
  }
  p = skip_space(p);
  return copy_token(p, version, size) > 0;
}

// A decimal integer at the start of a text as "%lld" reads it (optional sign,
// at least one digit), saturated at the ends of the 64-bit range.
bool scan_integer(const char *p, int64_t *out) {
  p = skip_space(p);
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    v = (v > (limit - digit) / 10) ? limit : v * 10 + digit;
  }
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Delimits a string value (quoted, or up to white space) and decodes its
// percent escapes into out (at least as large as the line).  false for an
// unterminated quote or a bad escape.
bool decode_string_value(const char *v, char *out) {
  const char *begin = v, *end;
  if (*v == '"') {
    begin = v + 1;
    end = std::strchr(begin, '"');
    if (!end) return false;
  } else {
    end = v;
    while (*end && !text_is_space(static_cast<unsigned char>(*end))) ++end;
  }
  size_t n = 0;
  for (const char *p = begin; p < end; ++p) {
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (end - p < 3) return false;
    const int hi = hex_digit(static_cast<unsigned char>(p[1]));
    const int lo = hex_digit(static_cast<unsigned char>(p[2]));
    if (hi < 0 || lo < 0) return false;
    out[n++] = static_cast<char>(hi * 16 + lo);
    p += 2;
  }
  out[n] = '\0';
  return true;
}

// The 1434 message with the value text cut at its first white space.
int bad_number(klvenv *env, long long line, const char *value, char *scratch) {
  copy_token(value, scratch, LINE_SIZE);
  return error_report_args(env, KLVERR_BAD_NUMBER, line, scratch);
}

// Tries an integer value on the environment and sets the old value back.
int try_int(klvenv *env, int number, int value) {
  int old = 0;
  if (int st = param_get_int(env, number, &old)) return st;
  if (int st = param_set_int(env, number, value)) return st;
  return param_set_int(env, number, old);
}
int try_long(klvenv *env, int number, int64_t value) {
  int64_t old = 0;
  if (int st = param_get_long(env, number, &old)) return st;
  if (int st = param_set_long(env, number, value)) return st;
  return param_set_long(env, number, old);
}
int try_dbl(klvenv *env, int number, double value) {
  double old = 0;
  if (int st = param_get_dbl(env, number, &old)) return st;
  if (int st = param_set_dbl(env, number, value)) return st;
  return param_set_dbl(env, number, old);
}

// Working storage of one parse: the line, the first token, the file's and
// the library's version tokens.
struct read_buffers {
  char *line, *token, *file_version, *lib_version;
};

// One setting line (after the header).
int parse_setting(klvenv *env, param_set *set, long long lineno, const char *line,
                  read_buffers &b) {
  const char *p = skip_space(line);
  const int64_t tlen = copy_token(p, b.token, LINE_SIZE);
  int number = 0;
  int64_t scanned = 0;
  if (scan_integer(b.token, &scanned)) {
    number = (scanned < INT_MIN || scanned > INT_MAX) ? 0 : static_cast<int>(scanned);
  } else if (int st = param_number_by_name(b.token, &number)) {
    return st;
  }
  if (param_is_fixed(env, number)) return KLVERR_BAD_PARAM_NUM;
  int type = 0;
  if (int st = param_type(number, &type)) return st;
  const char *value = skip_space(p + tlen);

  switch (type) {
    case PARAM_TYPE_INT:
    case PARAM_TYPE_LONG: {
      int64_t v = 0;
      if (!scan_integer(value, &v)) return bad_number(env, lineno, value, b.token);
      if (*value && (std::strchr(value + 1, '-') || std::strchr(value + 1, '.')) &&
          env->chan_warning)
        msg_printf(env, env->chan_warning,
                   "Warning, line %lld: non-integral value specified for integer parameter.\n",
                   lineno);
      if (type == PARAM_TYPE_INT) {
        const int iv = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
        if (int st = try_int(env, number, iv)) return st;
        return paramset_add_int(env, set, number, iv);
      }
      if (int st = try_long(env, number, v)) return st;
      return paramset_add_long(env, set, number, v);
    }
    case PARAM_TYPE_DOUBLE: {
      double v = 0;
      const int r = text_parse_double(env_allocator(env), value, &v);
      if (r < 0) return KLVERR_NO_MEMORY;
      if (r == 0) return bad_number(env, lineno, value, b.token);
      if (int st = try_dbl(env, number, v)) return st;
      return paramset_add_dbl(env, set, number, v);
    }
    case PARAM_TYPE_STRING: {
      if (!decode_string_value(value, b.token))
        return error_report_args(env, KLVERR_PRM_DATA, lineno);
      return paramset_add_str(env, set, number, b.token);
    }
  }
  return KLVERR_BAD_PARAM_NUM;
}

int parse(klvenv *env, const char *name, chan_file *ch, param_set *set, read_buffers &b) {
  long long lineno = 0;
  bool header = false;
  for (;;) {
    int64_t got = 0;
    if (int st = chan_gets(b.line, LINE_SIZE, &got, ch)) return st;
    if (got <= 0) return 0;  // end of the file
    ++lineno;
    cut_comment(b.line);
    if (!header) {
      if (b.line[0] == '\0') continue;
      if (!match_header(b.line, b.file_version, LINE_SIZE))
        return error_report_args(env, KLVERR_PRM_HEADER, lineno);
      copy_token(skip_space(env->version_text), b.lib_version, LINE_SIZE);
      if (std::strcmp(b.file_version, b.lib_version) != 0 && env->chan_warning)
        msg_printf(env, env->chan_warning,
                   "Warning:  KALVO version found in file %s (%s) does not match\n"
                   "          this KALVO version (%s).\n",
                   name ? name : "", b.file_version, env->version_text);
      header = true;
      continue;
    }
    if (is_blank(b.line)) continue;
    if (int st = parse_setting(env, set, lineno, b.line, b)) return st;
  }
}

// The name of the API converter, to put it back after a failed read.
void api_converter_name(klvenv *env, char *out, size_t size) {
  out[0] = '\0';
  if (!env->api_converter) return;
  UErrorCode err = U_ZERO_ERROR;
  const char *n = ucnv_getName(env->api_converter, &err);
  if (n && U_SUCCESS(err)) snprintf(out, size, "%s", n);
}

void api_converter_reinstall(klvenv *env, const char *name) {
  char now[128];
  api_converter_name(env, now, sizeof now);
  if (!name[0] || std::strcmp(now, name) == 0) return;
  int err = 0;
  UConverter *conv = text_open_converter(name, &err);
  if (!conv) return;
  if (env->api_converter) text_close_converter(env->api_converter);
  env->api_converter = conv;
  env->api_ascii = text_converter_is_ascii(conv) ? 1 : 0;
}

// Reads an open channel into the environment, replacing its configuration,
// and closes the channel.
int read_into_env(klvenv *env, const char *name, chan_file *ch) {
  mem_allocator *a = env_allocator(env);
  env_params_saved *saved = nullptr;
  char conv_name[128];
  api_converter_name(env, conv_name, sizeof conv_name);
  int st = env_params_save(env, &saved);
  if (!st) {
    const int scrind = param_int(env, P_SCRIND);
    param_reset_all(env, 1);
    param_set_int(env, P_SCRIND, scrind);
    param_set *set = nullptr;
    st = paramfile_read(env, name, ch, &set);
    if (!st) st = paramset_apply(env, set);
    if (st) {
      env_params_restore(env, saved);
      api_converter_reinstall(env, conv_name);
    }
    env_params_discard(env, &saved);
    paramset_free(env, &set);
  }
  return chan_close(a, st, &ch);
}

int open_path_for_reading(klvenv *env, const char *path, chan_file **ch) {
  return chan_open(env_allocator(env), env, path, nullptr, nullptr, nullptr, nullptr, "rb", ".prm",
                   0, nullptr, "UTF-8", CHAN_COMP_AUTO, ch);
}

}  // namespace

// ---------------------------------------------------------------- writers and display

int paramfile_write_path(klvenv *env, const char *path) {
  return write_file(env, path, nullptr, false);
}

int paramfile_write(klvenv *env, const char *path) {
  // Screen output and the reduced-LP setting of MIP callbacks are held at
  // their defaults while writing, so neither is written.
  const int held[] = {P_SCRIND, P_MIPCBREDLP};
  int saved[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    int dflt = 0;
    saved[k] = param_int(env, held[k]);
    param_info_int(env, held[k], &dflt, nullptr, nullptr);
    param_set_int(env, held[k], dflt);
  }
  const int st = write_file(env, path, nullptr, false);
  for (int k = 0; k < 2; ++k) param_set_int(env, held[k], saved[k]);
  return st;
}

int paramfile_write_dev(klvenv *env, const char *name, klviodevice *device) {
  return write_file(env, name, device, true);
}

int param_display_nondefault(klvenv *env, klvchannel *ch, int name_kind, int nskip,
                             const int *skip) {
  if (param_int(env, P_PARAMDISPLAY) == 0) return 0;
  return for_each_line(env, name_kind ? 1 : 0, nskip, skip, [&](const char *line) {
    if (ch) msg_printf(env, ch, "%s", line);
    return 0;
  });
}

// ---------------------------------------------------------------- readers

int paramfile_read(klvenv *env, const char *name, chan_file *ch, param_set **out) {
  if (!out) return KLVERR_NULL_POINTER;
  paramset_free(env, out);
  char *block = env_alloc_array<char>(env, 4 * LINE_SIZE);
  int st = 0;
  param_set *set = block ? paramset_create(env, 30, 30, &st) : nullptr;
  if (!block || !set) {
    env_free_and_null(env, block);
    return KLVERR_NO_MEMORY;
  }
  read_buffers b{block, block + LINE_SIZE, block + 2 * LINE_SIZE, block + 3 * LINE_SIZE};
  b.line[0] = b.token[0] = b.file_version[0] = b.lib_version[0] = '\0';
  st = parse(env, name, ch, set, b);
  env_free(env, block);
  if (st)
    paramset_free(env, &set);
  else
    *out = set;
  return st;
}

int paramfile_read_path(klvenv *env, const char *path) {
  chan_file *ch = nullptr;
  if (int st = open_path_for_reading(env, path, &ch)) return st;
  return read_into_env(env, path, ch);
}

int paramfile_read_buffer(klvenv *env, const char *name, const void *buffer, int64_t length) {
  static const unsigned char empty[1] = {0};
  if (length < 0) length = 0;
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  if (!buffer) buffer = empty;
  chan_file *ch = nullptr;
  if (int st = chan_open(env_allocator(env), env, nullptr, buffer, nullptr, nullptr, nullptr, "rb",
                         nullptr, static_cast<uint64_t>(length), nullptr, "UTF-8", CHAN_COMP_AUTO,
                         &ch))
    return st;
  return read_into_env(env, name, ch);
}

int paramfile_read_into_set(klvenv *env, const char *path, param_set **out) {
  if (!out) return KLVERR_NULL_POINTER;
  chan_file *ch = nullptr;
  int st = open_path_for_reading(env, path, &ch);
  if (!st) st = paramfile_read(env, path, ch, out);
  st = chan_close(env_allocator(env), st, &ch);
  if (st) paramset_free(env, out);
  return st;
}
