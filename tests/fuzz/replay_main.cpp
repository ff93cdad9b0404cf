// A short, deterministic run of a fuzz target without libFuzzer: every file
// of the corpus directories given on the command line is passed to the
// target as it is, then as a fixed series of damaged copies (bytes changed,
// cut short, a stretch repeated or dropped).  The ordinary test build runs
// it under the sanitizers; a crash or a sanitizer report fails the test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(s >> 33);
  }
  size_t below(size_t n) { return n ? next() % n : 0; }
};

void run(const std::vector<uint8_t> &v) {
  // A copy of exactly the input's size, so that reads past the end are seen.
  std::vector<uint8_t> copy(v);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

std::vector<uint8_t> damaged(const std::vector<uint8_t> &in, Lcg &g) {
  std::vector<uint8_t> v(in);
  if (v.empty()) return v;
  switch (g.next() % 5) {
    case 0:  // a few bytes changed
      for (int k = 0, n = 1 + (int)g.below(4); k < n; k++) v[g.below(v.size())] = (uint8_t)g.next();
      break;
    case 1:  // cut short
      v.resize(g.below(v.size()));
      break;
    case 2: {  // a stretch repeated
      const size_t a = g.below(v.size()), len = 1 + g.below(std::min<size_t>(64, v.size() - a));
      v.insert(v.begin() + (std::ptrdiff_t)a, in.begin() + (std::ptrdiff_t)a,
               in.begin() + (std::ptrdiff_t)(a + len));
      break;
    }
    case 3: {  // a stretch dropped
      const size_t a = g.below(v.size()), len = 1 + g.below(std::min<size_t>(64, v.size() - a));
      v.erase(v.begin() + (std::ptrdiff_t)a, v.begin() + (std::ptrdiff_t)(a + len));
      break;
    }
    default:  // a digit or a byte swapped for an extreme one
      v[g.below(v.size())] = "09\xff\x80-+.eE\n "[g.below(11)];
      break;
  }
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  const int variants = 1000;
  size_t files = 0;
  for (int a = 1; a < argc; a++) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(argv[a])) {
      for (const auto &e : std::filesystem::directory_iterator(argv[a]))
        if (e.is_regular_file()) paths.push_back(e.path());
    } else {
      paths.emplace_back(argv[a]);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto &p : paths) {
      std::ifstream f(p, std::ios::binary);
      std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      run(in);
      Lcg g{0x9e3779b97f4a7c15ull ^ (uint64_t)in.size()};
      for (int k = 0; k < variants; k++) run(damaged(in, g));
      files++;
    }
  }
  std::printf("%zu inputs, %d damaged copies each\n", files, variants);
  return files ? 0 : 1;
}
