// Files for tests: a fresh temporary folder, and the whole content of a
// file written or read as bytes.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace kalvo_test {

inline bool file_exists(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

// A new folder /tmp/<prefix>XXXXXX; /tmp itself when none can be made.
inline std::string make_temp_dir(const std::string &prefix) {
  std::string tmpl = "/tmp/" + prefix + "XXXXXX";
  const char *d = mkdtemp(tmpl.data());
  return d ? d : "/tmp";
}

inline void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The bytes of the file; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace kalvo_test
