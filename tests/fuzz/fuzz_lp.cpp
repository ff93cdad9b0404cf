// Fuzz target of the LP reader: the input is read as an LP file into a
// problem.  A failed read must leave the problem as it was; a problem that
// was read is written again as LP text (for a quarter of the inputs) and the
// text must read back with the same dimensions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env/env.h"
#include "env/params.h"
#include "formats/lpfile.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "util/iodevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = [] {
    int st = 0;
    klvenv *e = env_create(&st, 1, 1, nullptr, nullptr);
    if (e) {
      e->chan_error = e->chan_warning = e->chan_results = e->chan_log = nullptr;
      // Small first capacities, so that the growth paths run.
      param_set_int(e, KLV_PARAM_ROWREADLIM, 1);
      param_set_int(e, KLV_PARAM_COLREADLIM, 1);
      param_set_long(e, KLV_PARAM_NZREADLIM, 1);
    }
    return e;
  }();
  if (!env || size == 0) return 0;
  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  st = rw_read_copy_problem_buffer(env, lp, "fuzz.lp", data, (int64_t)size, "LP");
  if (st) {
    if (lp->data->ncols != 0 || lp->data->nrows != 0) abort();
  } else if ((data[size - 1] & 3) == 0) {
    KLVIODEVICE *dev = nullptr;
    if (iodev_open_memory(nullptr, 0, 2, &dev) == 0) {
      if (lpf_write_dev(env, lp, "fuzz.lp", dev) == 0) {
        klvlp *back = lp_create(env, &st, "back");
        if (back && rw_read_copy_problem_buffer(env, back, "back.lp", iodev_memory_data(dev),
                                                (int64_t)iodev_memory_length(dev), "LP") == 0) {
          if (back->data->ncols != lp->data->ncols || back->data->nrows != lp->data->nrows) abort();
        }
        lp_free(env, &back);
      }
      iodev_close(&dev);
    }
  }
  lp_free(env, &lp);
  return 0;
}
