// Fuzz target of the LP reader of additions: the input is read as additions
// to a small problem, from a file (errors end the reading) or as terminal
// entry (faulty lines are taken back), chosen by the last byte.  Whatever is
// handed out must refer only to existing or new columns; a failure hands out
// nothing; the problem is never changed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "formats/lpfile.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "util/chanfile.h"

namespace {

void check(const lpf_additions &a, int ncols) {
  int n = ncols + a.newcols;
  for (int64_t k = 0; k < a.nnz; k++)
    if (a.rmatind[k] < 0 || a.rmatind[k] >= n) abort();
  for (int64_t k = 0; k < a.nbounds; k++)
    if (a.bcol[k] < 0 || a.bcol[k] >= n) abort();
  for (int k = 0; k < a.ntypes; k++)
    if (a.tcol[k] < 0 || a.tcol[k] >= n) abort();
  for (int64_t k = 0; k < a.nsosnz; k++)
    if (a.sosind[k] < 0 || a.sosind[k] >= n) abort();
  if (a.newrows > 0 && a.rmatbeg[a.newrows] != a.nnz) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::quiet_env();
  static const char base[] = "min\n obj: x + y\nst\n c1: x + y <= 4\nend\n";
  if (!env || size == 0) return 0;
  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  if (rw_read_copy_problem_buffer(env, lp, "base.lp", base, (int64_t)sizeof base - 1, "LP") == 0) {
    lpf_additions a{};
    if (data[size - 1] & 1) {
      chan_file *ch = nullptr;
      if (chan_open(env_allocator(env), env, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr, size,
                    nullptr, "UTF-8", CHAN_COMP_NONE, &ch) == 0) {
        st = lpf_read_additions(env, nullptr, lp, nullptr, ch, &a, 1);
        chan_close(env_allocator(env), 0, &ch);
      }
    } else {
      char path[] = "/tmp/fuzz_lpadd_XXXXXX";
      int fd = mkstemp(path);
      if (fd >= 0) {
        ssize_t w = write(fd, data, size);
        close(fd);
        st = w == (ssize_t)size ? lpf_read_additions(env, nullptr, lp, path, nullptr, &a, 1) : 1;
        std::remove(path);
      }
    }
    lpf_additions z{};
    if (st && std::memcmp(&a, &z, sizeof a) != 0) abort();
    if (!st) check(a, 2);
    lpf_additions_release(env, &a);
    if (lp->data->ncols != 2 || lp->data->nrows != 1) abort();
  }
  lp_free(env, &lp);
  return 0;
}
