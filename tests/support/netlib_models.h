// The netlib LPs with listed optima that the solver tests run, in order of
// size.  Models marked `big` run only when KALVO_LONG_TESTS=1.
#pragma once
#include <ostream>
#include <string>

namespace kalvo_test {

struct Model {
  const char *name;
  bool big;  // only with KALVO_LONG_TESTS=1
};

// The file of a netlib model in the shared data.
inline std::string netlib_path(const std::string &model) {
  return std::string(KALVO_SHARED_DATA) + "/netlib/" + model + ".mps.gz";
}

// Test listings show the case by name.
inline void PrintTo(const Model &m, std::ostream *os) { *os << m.name; }

inline constexpr Model kNetlibOptimal[] = {
    {"afiro", false},    {"sc50a", false},    {"sc50b", false},    {"adlittle", false},
    {"blend", false},    {"kb2", false},      {"sc105", false},    {"stocfor1", false},
    {"scagr7", false},   {"sc205", false},    {"share2b", false},  {"recipe", false},
    {"lotfi", false},    {"vtpbase", false},  {"share1b", false},  {"boeing2", false},
    {"scorpion", false}, {"bore3d", false},   {"sctap1", false},   {"scagr25", false},
    {"israel", false},   {"brandy", false},   {"scsd1", false},    {"standata", false},
    {"capri", false},    {"standgub", false}, {"grow7", false},    {"scfxm1", false},
    {"e226", false},     {"beaconfd", false}, {"standmps", false}, {"finnis", false},
    {"agg", false},      {"bandm", false},    {"forplan", false},  {"gfrd-pnc", false},
    {"degen2", false},   {"scsd6", false},    {"boeing1", false},  {"modszk1", false},
    {"scrs8", false},    {"tuff", false},     {"shell", false},    {"ship04s", false},
    {"stair", false},    {"agg3", false},     {"agg2", false},     {"fffff800", false},
    {"bnl1", false},     {"seba", false},     {"grow15", false},   {"scfxm2", false},
    {"ganges", false},   {"ship04l", false},  {"sctap2", false},   {"ship08s", false},
    {"scsd8", false},    {"ship12s", false},  {"sctap3", false},   {"fit1d", false},
    {"fit1p", false},    {"ship08l", false},  {"wood1p", false},   {"d6cube", true},
    {"80bau3b", true},   {"greenbea", true},  {"pilot", true},     {"dfl001", true},
    {"fit2p", true},     {"pilot87", true},   {"maros-r7", true},
};

}  // namespace kalvo_test
