// Constraint-matrix compression.
#include "util/matcomp.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "util/wordlz.h"

namespace {

// Check words of the uncompressed arrays: a block that does not give back
// its array exactly is refused on restore.
uint32_t checksum(const void *data, int64_t size) {
  return (uint32_t)crc32_z(crc32_z(0L, Z_NULL, 0), (const Bytef *)data, (size_t)size);
}

// Holders are fields of several pointer types; they are read and written as
// raw pointer words.
void *holder_get(void **holder) {
  void *p;
  std::memcpy(&p, holder, sizeof p);
  return p;
}
void holder_set(void **holder, void *p) { std::memcpy(holder, &p, sizeof p); }

template <class T> void **holder_of(T *&field) { return reinterpret_cast<void **>(&field); }

// Column j of the stored matrix ends at begin + count.
int64_t col_end(const lp_data *d, int j) { return d->matbeg[j] + d->matcnt[j]; }

// Zeroes the free entries of the row-index and value arrays (gaps between
// columns and everything after the last one) and returns E, the largest
// column end.  Gaps are found only when the columns lie in ascending order;
// otherwise just the tail is zeroed.
int64_t zero_free_entries(const lp_data *d, int ncols) {
  int64_t end_max = 0;
  bool ordered = true;
  for (int j = 0; j < ncols; j++) {
    const int64_t b = d->matbeg[j], e = col_end(d, j);
    if (b < 0 || d->matcnt[j] < 0 || e > d->nzspace) return -1;  // not a matrix we can read
    if (j > 0 && b < col_end(d, j - 1)) ordered = false;
    end_max = std::max(end_max, e);
  }
  if (ordered)
    for (int j = 0; j + 1 < ncols; j++) {
      const int64_t from = col_end(d, j), to = d->matbeg[j + 1];
      if (to > from) {
        std::memset(d->matind + from, 0, (size_t)(to - from) * sizeof(int));
        std::memset(d->matval + from, 0, (size_t)(to - from) * sizeof(double));
      }
    }
  if (d->nzspace > end_max) {
    std::memset(d->matind + end_max, 0, (size_t)(d->nzspace - end_max) * sizeof(int));
    std::memset(d->matval + end_max, 0, (size_t)(d->nzspace - end_max) * sizeof(double));
  }
  return end_max;
}

constexpr double MEGABYTE = 1048576.0;

}  // namespace

void lp_matcomp_init(lp_matcomp *rec) {
  rec->count = 0;
  rec->bytes_before = 0;
  rec->bytes_after = 0;
  rec->placeholder = nullptr;
}

int64_t lp_matcomp_add_array(klvenv *env, lp_matcomp *rec, void **holder, int64_t size,
                             int64_t alloc_size) {
  void *array = holder_get(holder);
  if (!array || size <= 0) return 0;
  rec->bytes_before += (double)size;
  rec->bytes_after += (double)size;
  if (rec->count >= MATCOMP_MAX_ARRAYS) return 0;  // the record is full: keep it as it is
  void *block = env_alloc(env, (size_t)size);
  if (!block) return 0;
  int64_t packed = size + 1;
  wordlz_compress(env, size, array, &packed, block);
  if (packed >= size || packed <= 0) {
    env_free(env, block);
    return 0;
  }
  if (void *shrunk = env_realloc(env, block, (size_t)packed)) block = shrunk;
  lp_matcomp_entry &e = rec->arrays[rec->count++];
  e.holder = holder;
  e.size = size;
  e.alloc_size = alloc_size;
  e.block = block;
  e.block_size = packed;
  e.check = checksum(array, size);
  env_free(env, array);
  holder_set(holder, nullptr);
  rec->bytes_after += (double)(packed - size);
  return packed;
}

void lp_matcomp_compress(klvenv *env, klvlp *lp, lp_matcomp *rec) {
  clock_timer timer;
  timer_start(env, &timer);
  rec->count = 0;
  rec->bytes_before = 0;
  rec->bytes_after = 0;
  int st = 0;
  rec->placeholder = lp_create(env, &st, "error");
  if (!rec->placeholder) return;

  lp_data *d = lp->data;
  const int ncols = d->ncols_rng;
  int64_t nnz = d->matbeg && d->matcnt && d->matind && d->matval ? zero_free_entries(d, ncols) : -1;

  nameset_compress(env, d->colnames, rec);
  nameset_compress(env, d->rownames, rec);

  const int64_t cols = ncols, rows = d->nrows, colcap = d->colspace, rowcap = d->rowspace;
  lp_matcomp_add_array(env, rec, holder_of(d->lb), cols * 8, colcap * 8);
  lp_matcomp_add_array(env, rec, holder_of(d->ub), cols * 8, colcap * 8);
  lp_matcomp_add_array(env, rec, holder_of(d->obj), cols * 8, colcap * 8);
  lp_matcomp_add_array(env, rec, holder_of(d->rhs), rows * 8, rowcap * 8);
  if (nnz >= 0) {
    lp_matcomp_add_array(env, rec, holder_of(d->matbeg), cols * 8, colcap * 8);
    lp_matcomp_add_array(env, rec, holder_of(d->matcnt), cols * 4, colcap * 4);
    lp_matcomp_add_array(env, rec, holder_of(d->matind), nnz * 4, d->nzspace * 4);
    lp_matcomp_add_array(env, rec, holder_of(d->matval), nnz * 8, d->nzspace * 8);
  }
  if (nnz >= 0 && d->matend) {
    env_free_and_null(env, d->matend);
    rec->bytes_before += (double)colcap * 8;
  }

  if (param_int(env, KLV_PARAM_SIMDISPLAY) != 0) {
    timer_log_elapsed(env, env->chan_results, "Compression time = ", &timer, -1, "");
    msg_printf(env, env->chan_results, "Compression reduced %.2f MB A matrix to %.2f MB\n",
               rec->bytes_before / MEGABYTE, rec->bytes_after / MEGABYTE);
  }
  detclock_charge(env_clock(env), (uint64_t)ncols + (uint64_t)std::max<int64_t>(nnz, 0));
}

int lp_matcomp_restore(klvenv *env, klvlp *lp, lp_matcomp *rec) {
  if (!rec->placeholder) return 0;
  lp_data *d = lp->data;

  // Everything is rebuilt into fresh buffers first, so that a failure leaves
  // the problem and the record as they were.
  void *fresh[MATCOMP_MAX_ARRAYS] = {};
  int64_t *ends = nullptr;
  bool no_memory = false, bad_data = false;
  for (int i = 0; i < rec->count && !no_memory && !bad_data; i++) {
    const lp_matcomp_entry &e = rec->arrays[i];
    const int64_t room = std::max(e.size, e.alloc_size);
    fresh[i] = env_alloc(env, (size_t)room);
    if (!fresh[i]) {
      no_memory = true;
      break;
    }
    if (wordlz_decompress(e.block_size, e.block, e.size, fresh[i]) != 0 ||
        checksum(fresh[i], e.size) != e.check) {
      bad_data = true;
      break;
    }
    std::memset((char *)fresh[i] + e.size, 0, (size_t)(room - e.size));
  }
  if (!no_memory && !bad_data && !d->matend) {
    ends = env_alloc_array<int64_t>(env, d->colspace);
    if (!ends) no_memory = true;
  }
  if (no_memory || bad_data) {
    for (void *&p : fresh) env_free_and_null(env, p);
    env_free_and_null(env, ends);
    if (no_memory) {
      int code = KLVERR_NO_MEMORY;
      error_report(env, &code);
    }
    return KLVERR_DECOMPRESSION;
  }

  for (int i = 0; i < rec->count; i++) {
    lp_matcomp_entry &e = rec->arrays[i];
    holder_set(e.holder, fresh[i]);
    env_free_and_null(env, e.block);
  }
  const int restored = rec->count;
  rec->count = 0;
  if (ends && !(d->matbeg && d->matcnt)) env_free_and_null(env, ends);
  if (ends) {
    d->matend = ends;
    for (int j = 0; j < d->ncols_rng; j++) d->matend[j] = col_end(d, j);
  }
  nameset_restore_pointers(env, d->colnames);
  nameset_restore_pointers(env, d->rownames);
  lp_free(env, &rec->placeholder);
  detclock_charge(env_clock(env), (uint64_t)restored + (ends ? (uint64_t)d->ncols_rng : 0));
  return 0;
}

void lp_matcomp_discard(klvenv *env, klvlp *lp, lp_matcomp *rec) {
  for (int i = 0; i < rec->count; i++) env_free_and_null(env, rec->arrays[i].block);
  rec->count = 0;
  if (!rec->placeholder) return;
  lp_exchange_contents(env, lp, rec->placeholder);
  lp_free(env, &rec->placeholder);
}
