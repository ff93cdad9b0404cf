// I/O device objects made by the library for callers: over a caller's C
// stream, over a file opened by path, over a growing memory buffer (writing)
// and over a caller's memory block (reading).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kalvo.h"

// Kinds of library-made devices.
enum : int {
  IODEV_STREAM = 0,
  IODEV_FILE = 1,
  IODEV_MEMORY_WRITER = 2,
  IODEV_MEMORY_READER = 3,
};

// Mode bits of the open functions (only the two low bits count).
enum : int { IODEV_MODE_READ = 1, IODEV_MODE_WRITE = 2 };

struct iodev_object {
  KLVIODEVICE ops;
  FILE *fp;                   // stream and file kinds
  const unsigned char *data;  // memory reader: the caller's block
  unsigned char *buffer;      // memory writer: its buffer
  uint64_t pos;               // bytes written (writer) or read position (reader)
  uint64_t capacity;          // buffer capacity (writer) or block length (reader)
  int error;                  // 0, or 1001 after a failed buffer growth
  int kind;
};

int iodev_open_stream(FILE *fp, int mode, KLVIODEVICE **out);
int iodev_open_file(const char *path, int mode, KLVIODEVICE **out);
int iodev_open_memory(const void *data, int64_t length, int mode, KLVIODEVICE **out);
size_t iodev_memory_length(KLVIODEVICE *dev);
const void *iodev_memory_data(KLVIODEVICE *dev);
int iodev_close(KLVIODEVICE **holder);
