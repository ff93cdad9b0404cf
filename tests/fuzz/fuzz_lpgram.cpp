// Fuzz target of the grammar-driven LP reader: the input is read into the
// reader problem data (released whatever the outcome) and then through the
// reader dispatcher into a problem, which a refused file must leave as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "env/params.h"
#include "formats/lpfile.h"
#include "formats/readerdata.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "util/chanfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = [] {
    klvenv *e = kalvo_fuzz::quiet_reader_env();
    if (e) param_set_int(e, 1152, 1);
    return e;
  }();
  if (!env || size == 0) return 0;
  chan_file *ch = nullptr;
  if (chan_open(env_allocator(env), env, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr, size,
                nullptr, "ISO-8859-1", CHAN_COMP_NONE, &ch) == 0) {
    rw_problem_data rd;
    int st = lpg_read(env, ch, &rd);
    if (st == 0 && (rd.ncols < 0 || rd.nrows < 0)) abort();
    rw_problem_data_release(env, &rd);
    chan_close(env_allocator(env), 0, &ch);
  }
  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  static const char seed[] = "min\n x\nst\n c: x >= 1\nend\n";
  if (rw_read_copy_problem_buffer(env, lp, "seed.lp", seed, sizeof seed - 1, "LP") == 0) {
    st = rw_read_copy_problem_buffer(env, lp, "fuzz.lp", data, (int64_t)size, "LP");
    if (st && (lp->data->ncols != 1 || lp->data->nrows != 1)) abort();
  }
  lp_free(env, &lp);
  return 0;
}
