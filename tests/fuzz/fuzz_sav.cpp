// Fuzz target of the SAV reader: the input is read as a SAV file into a
// problem; a failed read must leave the problem as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "formats/savfile.h"
#include "lp/lp.h"
#include "util/chanfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::env_without_warnings();
  if (!env || size == 0) return 0;
  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  chan_file *ch = nullptr;
  if (chan_open(env_allocator(env), env, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr,
                size, nullptr, "no_encoding", CHAN_COMP_NONE, &ch) == 0) {
    st = sav_container_read(env, lp, ch);
    chan_close(env_allocator(env), st, &ch);
    if (st && (lp->data->ncols != 0 || lp->data->nrows != 0)) abort();
  }
  lp_free(env, &lp);
  return 0;
}
