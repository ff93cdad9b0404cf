// A message destination that appends every line a channel sends to the
// std::string its handle points at (KLVaddfuncdest(env, channel, &text,
// capture)), and a count of the reports in such a text.
#pragma once
#include <string>

namespace kalvo_test {

inline int capture(void *handle, const char *text) {
  *static_cast<std::string *>(handle) += text;
  return 0;
}

// How often `what` stands in `text`.
inline int count_in(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

}  // namespace kalvo_test
