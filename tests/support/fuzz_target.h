// What the fuzz targets share: their environments, and the body of the
// problem-file targets.  There the input is read as a file of one type into
// a problem.  A failed read must leave the problem as it was; a problem that
// was read is written again (for a quarter of the inputs) and what was
// written must read back with the same dimensions.  Any breach aborts,
// which the fuzzer reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "env/env.h"
#include "env/params.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "util/iodevice.h"

namespace kalvo_fuzz {

// An environment that prints nothing.
inline klvenv *quiet_env() {
  int st = 0;
  klvenv *e = env_create(&st, 1, 1, nullptr, nullptr);
  if (e) e->chan_error = e->chan_warning = e->chan_results = e->chan_log = nullptr;
  return e;
}

// An environment that prints no warnings.
inline klvenv *env_without_warnings() {
  int st = 0;
  klvenv *e = env_create(&st, 1, 1, nullptr, nullptr);
  if (e) e->chan_warning = nullptr;
  return e;
}

// A silent environment whose readers start with the smallest capacities,
// so that the growth paths run.
inline klvenv *quiet_reader_env() {
  klvenv *e = quiet_env();
  if (e) {
    param_set_int(e, KLV_PARAM_ROWREADLIM, 1);
    param_set_int(e, KLV_PARAM_COLREADLIM, 1);
    param_set_long(e, KLV_PARAM_NZREADLIM, 1);
  }
  return e;
}

using write_to_device = int (*)(klvenv *, klvlp *, const char *, KLVIODEVICE *);

// `type` is the reader's file type ("LP", "MPS"), `ext` the file ending
// that goes with it, `write` the writer of that type.
inline int read_and_write_back(klvenv *env, const uint8_t *data, size_t size, const char *type,
                               const char *ext, write_to_device write) {
  if (!env || size == 0) return 0;
  const std::string name = std::string("fuzz") + ext, back_name = std::string("back") + ext;
  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  st = rw_read_copy_problem_buffer(env, lp, name.c_str(), data, (int64_t)size, type);
  if (st) {
    if (lp->data->ncols != 0 || lp->data->nrows != 0) abort();
  } else if ((data[size - 1] & 3) == 0) {
    // Writing back costs a device buffer: done for a quarter of the inputs.
    KLVIODEVICE *dev = nullptr;
    if (iodev_open_memory(nullptr, 0, 2, &dev) == 0) {
      if (write(env, lp, name.c_str(), dev) == 0) {
        klvlp *back = lp_create(env, &st, "back");
        if (back && rw_read_copy_problem_buffer(env, back, back_name.c_str(),
                                                iodev_memory_data(dev),
                                                (int64_t)iodev_memory_length(dev), type) == 0) {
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

}  // namespace kalvo_fuzz
