// Message channels: an environment has four (error, warning, results, log);
// each is a list of destinations written under their own locks.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

struct klvenv;
struct chan_file;
struct mem_allocator;
struct klvchannel;

enum : int {
  MSG_DEST_OWNS_OUTPUT = 1,  // closes its output on removal
  MSG_DEST_OWN_MUTEX = 2,    // allocated with its own mutex
  MSG_DEST_ATTACHED = 4,     // screen destination is linked
};

struct msg_dest {
  klvchannel *owner;
  msg_dest *next;
  pthread_mutex_t *mutex;
  chan_file *output;
  int flags;
};

struct klvchannel {
  klvenv *owner;
  msg_dest *head;
  msg_dest screen;
};

void msg_channel_init(klvenv *env, klvchannel *ch);
void msg_channel_clear(klvenv *env, klvchannel *ch);
int msg_channel_remove_all(klvenv *env, klvchannel *ch);
void msg_channel_attach_screen(klvchannel *ch);
void msg_channel_detach_screen(klvchannel *ch);

int channel_add_file(klvenv *env, klvchannel *ch, FILE *fp);
int channel_del_file(klvenv *env, klvchannel *ch, FILE *fp);
int channel_add_func(klvenv *env, klvchannel *ch, void *handle,
                     int (*fn)(void *, const char *));
int channel_del_func(klvenv *env, klvchannel *ch, void *handle,
                     int (*fn)(void *, const char *));
int channel_add_chan(klvenv *env, klvchannel *ch, chan_file *out);
int channel_del_chan(klvenv *env, klvchannel *ch, chan_file *out);

int msg_printf(klvenv *env, klvchannel *ch, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int msg_printf_alloc(mem_allocator *a, klvchannel *ch, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int msg_vprintf(klvenv *env, klvchannel *ch, const char *fmt, va_list ap);
int msg_vprintf_alloc(mem_allocator *a, klvchannel *ch, const char *fmt, va_list ap);
int msg_puts(klvenv *env, klvchannel *ch, const char *text);
int msg_puts_alloc(mem_allocator *a, klvchannel *ch, const char *text);
// Repairs a NUL-terminated text in place to valid UTF-8 (ill-formed
// sequences dropped); returns the new length.
size_t msg_repair_utf8(char *text);

int msg_dest_flush(msg_dest *d);
int msg_flush(klvchannel *ch);

int env_set_log_file_name(klvenv *env, const char *path, const char *mode);
int env_get_log_file_name(klvenv *env, char *buf, int64_t len, int64_t *surplus);
int env_set_log_file(klvenv *env, FILE *fp);
int env_get_log_file(klvenv *env, FILE **out);
