// The listed optima of a model set of the shared data (`netlib`, `miplib3`):
// name -> objective value, empty when the set is absent.
#pragma once
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace kalvo_test {

inline std::map<std::string, double> read_optima(const std::string &set = "netlib") {
  std::map<std::string, double> out;
  std::ifstream f(std::string(KALVO_SHARED_DATA) + "/" + set + "/optima.csv");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    const auto c = line.find(',');
    if (c == std::string::npos) continue;
    char *end = nullptr;
    const double v = std::strtod(line.c_str() + c + 1, &end);
    if (end != line.c_str() + c + 1) out[line.substr(0, c)] = v;
  }
  return out;
}

// The listed optimum of one netlib model; NaN when it is not listed.
inline double listed_optimum(const std::string &name) {
  static const std::map<std::string, double> optima = read_optima();
  const auto it = optima.find(name);
  return it == optima.end() ? NAN : it->second;
}

}  // namespace kalvo_test
