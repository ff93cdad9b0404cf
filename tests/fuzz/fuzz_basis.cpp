// Fuzz target of the basis-file reader: the input is read in both modes
// against a small set of names.
#include <cstddef>
#include <cstdint>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "env/mem.h"
#include "formats/basisfile.h"
#include "util/chanfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::env_without_warnings();
  if (!env) return 0;
  static char *const cols[3] = {(char *)"x1", (char *)"x2", (char *)"x3"};
  static char *const rows[2] = {(char *)"c1", (char *)"c2"};
  for (int mode : {'b', 'x'}) {
    chan_file *ch = nullptr;
    if (chan_open(env_allocator(env), env, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr, size,
                  nullptr, "ISO-8859-1", CHAN_COMP_NONE, &ch) != 0)
      return 0;
    int cstat[3], rstat[2];
    double *x = nullptr, *r = nullptr;
    basis_file_read(env, ch, 3, 2, cols, rows, cstat, rstat, &x, &r, "LG", mode);
    env_free(env, x);
    env_free(env, r);
    chan_close(env_allocator(env), 0, &ch);
  }
  return 0;
}
