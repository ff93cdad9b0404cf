// Message channels: lists of destinations written under their own locks,
// the screen destination, printing with UTF-8 repair, and the log files.
#include "env/msg.h"

#include <unicode/utf8.h>

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo_constants.h"
#include "util/chanfile.h"
#include "util/utf8.h"

namespace {

// Node and mutex of an allocated destination, one block.
struct msg_dest_block {
  msg_dest dest;
  pthread_mutex_t mutex;
};

mem_allocator *channel_allocator(klvchannel *ch, mem_allocator *fallback) {
  if (ch && ch->owner) return env_allocator(ch->owner);
  return fallback ? fallback : mem_default;
}

struct dest_lock {
  pthread_mutex_t *m;
  explicit dest_lock(pthread_mutex_t *mutex) : m(mutex) {
    if (m) pthread_mutex_lock(m);
  }
  ~dest_lock() {
    if (m) pthread_mutex_unlock(m);
  }
  dest_lock(const dest_lock &) = delete;
  dest_lock &operator=(const dest_lock &) = delete;
};

void unlink_dest(klvchannel *ch, msg_dest *d) {
  for (msg_dest **p = &ch->head; *p; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      break;
    }
  }
}

// Removes a destination: closes an owned output, unlinks it, and frees it
// (allocated destination) or resets it (screen destination).  Returns the
// close result.
int remove_dest(klvchannel *ch, msg_dest *d) {
  mem_allocator *a = channel_allocator(ch, nullptr);
  int r = 0;
  if ((d->flags & MSG_DEST_OWNS_OUTPUT) && d->output) r = chan_close(a, 0, &d->output);
  d->output = nullptr;
  unlink_dest(ch, d);
  if (d->flags & MSG_DEST_OWN_MUTEX) {
    pthread_mutex_destroy(d->mutex);
    mem_free(a, d);
  } else {
    d->owner = nullptr;
    d->next = nullptr;
    d->flags = 0;
  }
  return r;
}

// Allocates a destination with its own mutex and pushes it at the head.
int push_dest(klvenv *env, klvchannel *ch, msg_dest **out) {
  *out = nullptr;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(msg_dest), 1}, {sizeof(pthread_mutex_t), 1}}))
    return KLVERR_NO_MEMORY;
  mem_allocator *a = env ? env_allocator(env) : channel_allocator(ch, nullptr);
  auto *blk = (unsigned char *)mem_calloc(a, 1, (size_t)size);
  if (!blk) return KLVERR_NO_MEMORY;
  auto *d = (msg_dest *)blk;
  d->mutex = (pthread_mutex_t *)(blk + mem_round16(sizeof(msg_dest)));
  if (pthread_mutex_init(d->mutex, nullptr) != 0) {
    mem_free(a, blk);
    return KLVERR_THREAD_FAILED;
  }
  d->owner = ch;
  d->flags = MSG_DEST_OWN_MUTEX;
  d->next = ch->head;
  ch->head = d;
  *out = d;
  return 0;
}

// Adds a destination whose owned output is a new file channel.
int add_owned(klvenv *env, klvchannel *ch, FILE *fp, void *handle, chan_text_fn fn,
              const char *encoding) {
  msg_dest *d = nullptr;
  int st = push_dest(env, ch, &d);
  if (st) return st;
  st = chan_open(env_allocator(env), env, nullptr, nullptr, fp, fn, nullptr, "w", nullptr, 0,
                 handle, encoding, CHAN_COMP_NONE, &d->output);
  if (st) {
    remove_dest(ch, d);
    return st;
  }
  d->flags |= MSG_DEST_OWNS_OUTPUT;
  return 0;
}

// Writes a text to every destination of a channel.
void write_all(mem_allocator *a, klvchannel *ch, const char *text) {
  if (!ch) return;
  for (msg_dest *d = ch->head; d; d = d->next) {
    dest_lock lock(d->mutex);
    if (!d->output) {
      // A screen destination opens standard output at its first message,
      // through the allocator of the channel's environment, which outlives
      // the destination.
      if (chan_open(channel_allocator(ch, a), nullptr, nullptr, nullptr, stdout, nullptr,
                    nullptr, "w", nullptr, 0, nullptr, nullptr, CHAN_COMP_NONE,
                    &d->output) != 0)
        continue;
      d->flags |= MSG_DEST_OWNS_OUTPUT;
    }
    chan_puts(a, text, d->output);
  }
}

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

int print_repaired(mem_allocator *a, klvchannel *ch, const char *fmt, va_list ap) {
  char buf[2048];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) buf[0] = '\0';
  msg_repair_utf8(buf);
  write_all(a, ch, buf);
  return (int)text_utf8_count(buf);
}

int print_plain(mem_allocator *a, klvchannel *ch, const char *fmt, va_list ap) {
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) buf[0] = '\0';
  write_all(a, ch, buf);
  return (int)text_utf8_count(buf);
}

mem_allocator *env_alloc_or_default(klvenv *env) { return env ? env_allocator(env) : mem_default; }

}  // namespace

// ---------------------------------------------------------------------------
// Channel lifecycle

void msg_channel_init(klvenv *env, klvchannel *ch) {
  if (!ch) return;
  std::memset(ch, 0, sizeof *ch);
  ch->owner = env;
  ch->screen.mutex = env ? env->mutex : nullptr;
}

int msg_channel_remove_all(klvenv *env, klvchannel *ch) {
  if (!ch) return 0;
  int first = 0;
  while (ch->head) {
    msg_dest *d = ch->head;
    int r = msg_dest_flush(d);
    if (first == 0) first = r;
    remove_dest(ch, d);
  }
  return first;
}

void msg_channel_clear(klvenv *env, klvchannel *ch) {
  if (!ch) return;
  msg_channel_remove_all(env, ch);
  std::memset(ch, 0, sizeof *ch);
}

void msg_channel_attach_screen(klvchannel *ch) {
  if (!ch || (ch->screen.flags & MSG_DEST_ATTACHED)) return;
  msg_dest *d = &ch->screen;
  d->owner = ch;
  d->output = nullptr;
  d->flags = MSG_DEST_ATTACHED;
  d->next = ch->head;
  ch->head = d;
}

void msg_channel_detach_screen(klvchannel *ch) {
  if (!ch || !(ch->screen.flags & MSG_DEST_ATTACHED)) return;
  msg_dest *d = &ch->screen;
  {
    dest_lock lock(d->mutex);
    d->flags &= ~MSG_DEST_ATTACHED;
  }
  remove_dest(ch, d);
}

// ---------------------------------------------------------------------------
// Destinations

int channel_add_file(klvenv *env, klvchannel *ch, FILE *fp) {
  if (!ch) return KLVERR_MSG_NO_CHANNEL;
  if (!fp) return KLVERR_MSG_NO_FILEPTR;
  const char *enc = nullptr;
  if (fp != stdout && fp != stderr && env) enc = param_str(env, KLV_PARAM_FILEENCODING);
  return add_owned(env, ch, fp, nullptr, nullptr, enc);
}

int channel_del_file(klvenv *env, klvchannel *ch, FILE *fp) {
  if (!ch) return KLVERR_MSG_NO_CHANNEL;
  for (msg_dest *d = ch->head; d; d = d->next) {
    if (d->output && (d->flags & MSG_DEST_OWNS_OUTPUT) && chan_is_stdio_file(d->output, fp))
      return remove_dest(ch, d);
  }
  return KLVERR_MSG_NO_FILEPTR;
}

int channel_add_func(klvenv *env, klvchannel *ch, void *handle,
                     int (*fn)(void *, const char *)) {
  if (!ch) return KLVERR_MSG_NO_CHANNEL;
  if (!fn) return KLVERR_MSG_NO_FUNCTION;
  const char *enc = nullptr;
  if (env) {
    enc = param_str(env, 1134);
    if (!enc || !enc[0]) enc = param_str(env, KLV_PARAM_APIENCODING);
  }
  return add_owned(env, ch, nullptr, handle, fn, enc);
}

int channel_del_func(klvenv *env, klvchannel *ch, void *handle,
                     int (*fn)(void *, const char *)) {
  if (!ch) return KLVERR_MSG_NO_CHANNEL;
  for (msg_dest *d = ch->head; d; d = d->next) {
    if (d->output && (d->flags & MSG_DEST_OWNS_OUTPUT) &&
        chan_is_function_dest(d->output, handle, fn))
      return remove_dest(ch, d);
  }
  return KLVERR_MSG_NO_FUNCTION;
}

int channel_add_chan(klvenv *env, klvchannel *ch, chan_file *out) {
  if (!ch) return KLVERR_MSG_NO_CHANNEL;
  if (!out) return KLVERR_NULL_POINTER;
  msg_dest *d = nullptr;
  int st = push_dest(env, ch, &d);
  if (st) return st;
  d->output = out;
  return 0;
}

int channel_del_chan(klvenv *env, klvchannel *ch, chan_file *out) {
  if (!ch) return 0;
  for (msg_dest *d = ch->head; d; d = d->next) {
    if (d->output == out && !(d->flags & MSG_DEST_OWNS_OUTPUT)) {
      remove_dest(ch, d);
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Printing

size_t msg_repair_utf8(char *text) {
  if (!text) return 0;
  auto *s = (unsigned char *)text;
  size_t n = std::strlen(text), r = 0, w = 0;
  while (r < n) {
    unsigned char b = s[r];
    size_t len = 0;
    if (b < 0x80) {
      len = 1;
    } else if (b >= 0xE1 && b <= 0xEC && r + 2 < n && is_cont(s[r + 1]) && is_cont(s[r + 2])) {
      len = 3;
    } else if (b >= 0xC2 && b <= 0xDF && r + 1 < n && is_cont(s[r + 1])) {
      len = 2;
    } else if ((b >= 0x80 && b <= 0xBF) || b >= 0xFE) {
      r++;  // stray continuation byte, or a byte that never occurs in UTF-8
      continue;
    } else {
      // Strict decoding of every other lead byte: ill-formed sequences,
      // overlong forms, surrogates and values above U+10FFFF are dropped.
      int32_t window = (int32_t)(n - r < 8 ? n - r : 8);
      int32_t i = 1;
      UChar32 c = utf8_nextCharSafeBody(s + r, &i, window, b, -1);
      if (c < 0) {
        r += (size_t)i;
        continue;
      }
      len = (size_t)i;
    }
    if (w != r) std::memmove(s + w, s + r, len);
    w += len;
    r += len;
  }
  s[w] = '\0';
  return w;
}

int msg_printf(klvenv *env, klvchannel *ch, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = print_repaired(env_alloc_or_default(env), ch, fmt, ap);
  va_end(ap);
  return n;
}

int msg_printf_alloc(mem_allocator *a, klvchannel *ch, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = print_repaired(a ? a : mem_default, ch, fmt, ap);
  va_end(ap);
  return n;
}

int msg_vprintf(klvenv *env, klvchannel *ch, const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = print_plain(env_alloc_or_default(env), ch, fmt, copy);
  va_end(copy);
  return n;
}

int msg_vprintf_alloc(mem_allocator *a, klvchannel *ch, const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = print_plain(a ? a : mem_default, ch, fmt, copy);
  va_end(copy);
  return n;
}

int msg_puts(klvenv *env, klvchannel *ch, const char *text) {
  if (!text) return 0;
  write_all(env_alloc_or_default(env), ch, text);
  return (int)text_utf8_count(text);
}

int msg_puts_alloc(mem_allocator *a, klvchannel *ch, const char *text) {
  if (!text) return 0;
  write_all(a ? a : mem_default, ch, text);
  return (int)text_utf8_count(text);
}

// ---------------------------------------------------------------------------
// Flushing

int msg_dest_flush(msg_dest *d) {
  if (!d) return 0;
  dest_lock lock(d->mutex);
  return d->output ? chan_flush(d->output) : 0;
}

int msg_flush(klvchannel *ch) {
  if (!ch) return 0;
  int first = 0;
  for (msg_dest *d = ch->head; d; d = d->next) {
    int r = msg_dest_flush(d);
    if (first == 0) first = r;
  }
  return first;
}

// ---------------------------------------------------------------------------
// Log files

namespace {

klvchannel *log_channels(klvenv *env, int k) {
  switch (k) {
    case 0:
      return env->chan_results;
    case 1:
      return env->chan_warning;
    case 2:
      return env->chan_error;
    default:
      return env->chan_log;
  }
}

void del_file_everywhere(klvenv *env, FILE *fp, int upto) {
  for (int k = 0; k < upto; k++) {
    klvchannel *ch = log_channels(env, k);
    if (ch) channel_del_file(env, ch, fp);
  }
}

// Adds a stream to the results, warning, error and log channels; on failure
// removes it again from those already done.
int add_file_everywhere(klvenv *env, FILE *fp) {
  for (int k = 0; k < 4; k++) {
    int st = channel_add_file(env, log_channels(env, k), fp);
    if (st) {
      del_file_everywhere(env, fp, k);
      return st;
    }
  }
  return 0;
}

}  // namespace

int env_set_log_file_name(klvenv *env, const char *path, const char *mode) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  env_free_and_null(env, env->logfile_name);
  if (env->logfile_byname) {
    del_file_everywhere(env, env->logfile_byname, 4);
    fclose(env->logfile_byname);
    env->logfile_byname = nullptr;
  }
  if (!path) return 0;
  if (!mode) return KLVERR_NULL_POINTER;
  size_t n = std::strlen(path);
  char *name = (char *)env_alloc(env, n + 1);
  if (!name) return KLVERR_NO_MEMORY;
  std::memcpy(name, path, n + 1);
  FILE *fp = fopen(path, mode);
  if (!fp) {
    env_free(env, name);
    return error_report_args(env, KLVERR_FAIL_OPEN_WRITE, path);
  }
  int st = add_file_everywhere(env, fp);
  if (st) {
    env_free(env, name);
    fclose(fp);
    return st;
  }
  env->logfile_byname = fp;
  env->logfile_name = name;
  return 0;
}

int env_get_log_file_name(klvenv *env, char *buf, int64_t len, int64_t *surplus) {
  if (surplus) *surplus = 0;
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (len > 0 && !buf) return KLVERR_NULL_POINTER;
  if (len < 0) len = 0;
  const char *name = env->logfile_name ? env->logfile_name : "";
  int64_t need = (int64_t)std::strlen(name) + 1;
  int64_t k = need < len ? need : len;
  if (k > 0) {
    std::memcpy(buf, name, (size_t)k);
    if (k < need) buf[k - 1] = '\0';  // cut texts stay terminated
  }
  if (surplus) *surplus = len - need;
  return len >= need ? 0 : KLVERR_NEGATIVE_SURPLUS;
}

int env_set_log_file(klvenv *env, FILE *fp) {
  if (!env || !env->pgen) return KLVERR_NO_ENVIRONMENT;
  if (env->pgen->logfile) {
    del_file_everywhere(env, env->pgen->logfile, 4);
    env->pgen->logfile = nullptr;
  }
  if (!fp) return 0;
  env->pgen->logfile = fp;
  int st = add_file_everywhere(env, fp);
  if (st) env->pgen->logfile = nullptr;
  return st;
}

int env_get_log_file(klvenv *env, FILE **out) {
  if (!env || !env->pgen) return KLVERR_NO_ENVIRONMENT;
  if (!out) return KLVERR_NULL_POINTER;
  *out = env->pgen->logfile;
  return 0;
}
