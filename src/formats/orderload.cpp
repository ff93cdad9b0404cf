// Loading priority-order files into a problem.
#include "formats/orderload.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "util/chanfile.h"
#include "util/check.h"

namespace {

int load_order(klvenv *env, klvlp *lp, const char *filename, const void *buffer, int64_t length) {
  int st = problem_check(env, lp);
  if (st) return st;
  const lp_data *d = lp->data;
  const int n = d->ncols;
  if (!d->colnames || nameset_count(d->colnames) < n) return KLVERR_NO_NAMES;
  // Both the reader and the store belong to the MIP data; without them
  // nothing is read.
  if (!ord_read_channel || !mip_copy_order) return KLVERR_UNSUPPORTED_OPERATION;
  mem_allocator *a = env_allocator(env);
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  chan_file *ch = nullptr;
  static const char empty = 0;
  if (filename)
    st = chan_open(a, env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".ord", 0, nullptr,
                   encoding, CHAN_COMP_AUTO, &ch);
  else
    st = chan_open(a, env, nullptr, buffer ? buffer : &empty, nullptr, nullptr, nullptr, "rb", nullptr,
                   (uint64_t)(length > 0 ? length : 0), nullptr, encoding, CHAN_COMP_AUTO, &ch);
  if (st) return st;
  int *ind = env_alloc_array<int>(env, n > 0 ? n : 1);
  int *pri = env_alloc_array<int>(env, n > 0 ? n : 1);
  int *dir = env_alloc_array<int>(env, n > 0 ? n : 1);
  int count = 0;
  if (!ind || !pri || !dir) st = KLVERR_NO_MEMORY;
  if (!st) st = ord_read_channel(env, ch, n, nameset_names(d->colnames), &count, ind, pri, dir);
  // The reader's count is checked before the arrays are used.
  if (!st && (count < 0 || count > n)) st = KLVERR_BAD_ARGUMENT;
  for (int k = 0; !st && k < count; k++)
    if (ind[k] < 0 || ind[k] >= n) st = KLVERR_INDEX_RANGE;
  if (!st) st = mip_copy_order(env, lp, count, ind, pri, dir);
  if (!st && count == 0)
    msg_printf(env, env->chan_warning, "Warning:  No priority order values read or loaded.\n");
  env_free_and_null(env, ind);
  env_free_and_null(env, pri);
  env_free_and_null(env, dir);
  return chan_close(a, st, &ch);
}

}  // namespace

int rw_read_copy_order(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NULL_POINTER;
  return load_order(env, lp, filename, nullptr, 0);
}

int rw_read_copy_order_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length) {
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  return load_order(env, lp, nullptr, buffer, length);
}
