// Helpers of the BER and SAV tests: writer streams into memory, reader
// streams over byte strings, and hex texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/ber.h"

namespace ber_test {

using bytes = std::vector<uint8_t>;

// "30 03 02 01 05" <-> bytes.
inline bytes hex(const std::string &text) {
  bytes out;
  unsigned v = 0;
  int digits = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                     : -1;
    if (d < 0) continue;
    v = v * 16 + (unsigned)d;
    if (++digits == 2) {
      out.push_back((uint8_t)v);
      v = 0;
      digits = 0;
    }
  }
  return out;
}

inline std::string to_hex(const bytes &b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); i++) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

// Collects what a writer stream hands on; can be told to fail at a call.
struct sink {
  bytes data;
  std::vector<size_t> blocks;  // size of each call
  int fail_at_call = -1;  // this call and every later one fail
  int calls = 0;
  static size_t write(const void *block, size_t size, size_t count, void *user, int *error) {
    sink *k = static_cast<sink *>(user);
    const int call = k->calls++;
    if (k->fail_at_call >= 0 && call >= k->fail_at_call) {
      *error = 1;
      return 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(block);
    k->data.insert(k->data.end(), p, p + size * count);
    k->blocks.push_back(size * count);
    return count;
  }
  static int flush(void *) { return 0; }
};

// A writer stream into a sink; finish() closes it and gives the bytes.
struct writer {
  sink k;
  ber_stream *s = ber_write_open(&k, sink::write, sink::flush);
  ~writer() {
    if (s) ber_write_close(s);
  }
  bytes finish() {
    EXPECT_EQ(ber_write_close(s), BER_OK);
    s = nullptr;
    return k.data;
  }
};

// Serves bytes to a reader stream, `chunk` at most per call; can fail.
struct source {
  bytes data;
  size_t pos = 0;
  size_t chunk = 4096;
  bool fail = false;
  static int64_t read(void *dest, size_t size, size_t count, void *user, int *error,
                      int *at_end) {
    source *src = static_cast<source *>(user);
    if (src->fail) {
      *error = 1;
      return 0;
    }
    size_t want = size * count;
    if (want > src->chunk) want = src->chunk;
    size_t n = std::min(want, src->data.size() - src->pos);
    if (n) std::memcpy(dest, src->data.data() + src->pos, n);
    src->pos += n;
    if (src->pos == src->data.size()) *at_end = 1;
    return (int64_t)n;
  }
};

// A reader stream over bytes.
struct reader {
  source src;
  ber_read_stream *s = nullptr;
  explicit reader(const bytes &b, size_t chunk = 4096) {
    src.data = b;
    src.chunk = chunk;
    s = ber_read_open(&src, source::read);
    EXPECT_NE(s, nullptr);
  }
  ~reader() { ber_read_close(s); }
  int64_t offset() const { return ber_read_offset(s); }
};

}  // namespace ber_test
