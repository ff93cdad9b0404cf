// Fuzz target of the record-format SAV reader: the input is read into the
// reader problem data; a failed read must leave the record empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "formats/readerdata.h"
#include "formats/savrec.h"
#include "util/chanfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::env_without_warnings();
  if (!env || size == 0) return 0;
  chan_file *ch = nullptr;
  if (chan_open(env_allocator(env), env, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr, size,
                nullptr, "no_encoding", CHAN_COMP_NONE, &ch) != 0)
    return 0;
  rw_problem_data rd;
  int st = savrec_read_problem(env, "fuzz.sav", ch, &rd);
  if (st && (rd.obj || rd.ncols || rd.colname || rd.usercuts || rd.indicators || rd.qcons)) abort();
  rw_problem_data_release(env, &rd);
  chan_close(env_allocator(env), 0, &ch);
  return 0;
}
