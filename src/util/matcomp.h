// Constraint-matrix compression.  While a solve works on the presolved problem
// the unpresolved problem's bounds, objective, right-hand sides, matrix arrays
// and name texts are held compressed with the word-oriented coder; a record on
// the caller's stack remembers what was compressed until it is restored.
//
// Between lp_matcomp_compress and a successful lp_matcomp_restore the
// compressed arrays of the problem are null and must not be used.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

constexpr int MATCOMP_MAX_ARRAYS = 30;

// One array held compressed.
struct lp_matcomp_entry {
  void **holder;       // the field that pointed to the array
  int64_t size;        // uncompressed size in bytes
  int64_t alloc_size;  // bytes to allocate on restore (the capacity)
  void *block;         // compressed data
  int64_t block_size;  // compressed size in bytes
  uint32_t check;      // CRC-32 of the uncompressed array
};

struct lp_matcomp {
  int count;
  double bytes_before;  // total size of the arrays considered
  double bytes_after;   // the same after compression
  lp_matcomp_entry arrays[MATCOMP_MAX_ARRAYS];
  klvlp *placeholder;  // empty problem "error", made at compression
};

void lp_matcomp_init(lp_matcomp *rec);
// Compresses what it can; never fails (an array that does not compress, or
// for which memory is short, stays as it is).
void lp_matcomp_compress(klvenv *env, klvlp *lp, lp_matcomp *rec);
// Compresses one array of `size` bytes held in *holder: on success the array
// is freed, the holder nulled and the compressed size returned; otherwise the
// array stays and the result is 0.
int64_t lp_matcomp_add_array(klvenv *env, lp_matcomp *rec, void **holder, int64_t size,
                             int64_t alloc_size);
// Brings every compressed array back, all or nothing.  0 on success (the
// record is then empty).  On a failure (no memory: 1001 is reported; or data
// that does not decode) the result is KLVERR_DECOMPRESSION and neither the
// problem nor the record has changed: the restore can be tried again, or the
// compressed data given up with lp_matcomp_discard.
int lp_matcomp_restore(klvenv *env, klvlp *lp, lp_matcomp *rec);
// Gives up the compressed data of a record whose restore failed: the buffers
// are freed and the problem's contents are exchanged with the empty
// placeholder, so that the problem becomes a usable empty problem.
void lp_matcomp_discard(klvenv *env, klvlp *lp, lp_matcomp *rec);
