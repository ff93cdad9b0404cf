// Lists that refer to rows and columns by index, brought in step with the
// deletion of a range of rows or columns: keyed pair lists (a key k >= 0 is
// column k, a key k < 0 is row -k-1) and plain pointer arrays.
#include <cstring>

#include "env/detclock.h"
#include "lp/lp.h"

namespace {

// One compacting pass: pairs for which `keep` answers false are dropped, the
// others move down with their pointer and get the key `keep` stored.
template <class Keep>
void compact_pairs(int *keys, void **ptrs, int *count, Keep keep) {
  int w = 0;
  for (int r = 0; r < *count; r++) {
    int key = keys[r];
    if (!keep(key)) continue;
    keys[w] = key;
    ptrs[w] = ptrs[r];
    w++;
  }
  *count = w;
}

}  // namespace

void keyed_list_drop_rows(int *keys, void **ptrs, int *count, int first, int last,
                          detclock *clock) {
  if (!keys || !ptrs || !count || *count <= 0 || last < first) return;
  int n = *count;
  int64_t width = (int64_t)last - first + 1;
  compact_pairs(keys, ptrs, count, [&](int &key) {
    if (key >= 0) return true;
    int64_t row = -(int64_t)key - 1;
    if (row < first) return true;
    if (row <= last) return false;
    key = (int)(-(row - width) - 1);
    return true;
  });
  if (clock) detclock_charge(clock, 5 * (uint64_t)n);
}

void keyed_list_drop_cols(int *keys, void **ptrs, int *count, int first, int last,
                          detclock *clock) {
  if (!keys || !ptrs || !count || *count <= 0 || last < first) return;
  int n = *count;
  int width = last - first + 1;
  compact_pairs(keys, ptrs, count, [&](int &key) {
    if (key < first) return true;
    if (key <= last) return false;
    key -= width;
    return true;
  });
  if (clock) detclock_charge(clock, 4 * (uint64_t)n);
}

void ptr_array_cut(void **ptrs, int *count, int first, int last, detclock *clock) {
  if (!ptrs || !count || first < 0 || last < first || last >= *count) return;
  int moved = *count - last - 1;
  if (moved > 0) std::memmove(ptrs + first, ptrs + last + 1, (size_t)moved * sizeof(void *));
  *count -= last - first + 1;
  if (clock) detclock_charge(clock, 2 * (uint64_t)(moved > 0 ? moved : 0));
}

void ptr_array_cut_clipped(void **ptrs, int *count, int first, int last, detclock *clock) {
  if (!ptrs || !count || first < 0 || last < first || first >= *count) return;
  if (last >= *count) {
    *count = first;
    return;
  }
  ptr_array_cut(ptrs, count, first, last, clock);
}
